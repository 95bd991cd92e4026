// FormatHeadlineContent: the heading text of a sub-report.

#include "report/ReportData.h"
#include "report/ReportMessages.h"

namespace {

struct ErrorHeading {
    int source;
    const char* message;
    bool withName;
};

// The flag has to agree with the message: only texts with a {1} are given the name to fill in.
constexpr ErrorHeading kErrorHeadings[] = {
    {kErrorSourceNone, MessageId("Unknown Error"), false},
    {kErrorSourceAppliance, MessageId("Error Message from Appliance \"{1}\""), true},
    {kErrorSourceDirectoryServer, MessageId("Error Message from AD Server \"{1}\""), true},
};

}  // namespace

// A heading held as a string is returned as it stands, untranslated; a pair is looked up by its
// number, and its text becomes the name in the message.
std::string FormatHeadlineContent(const CReportData& report, const std::locale& locale) {
    const CReportData::Heading& heading = report.GetHeading();
    if (const std::string* text = boost::get<std::string>(&heading)) return *text;
    const IntStringPair& source = boost::get<IntStringPair>(heading);
    for (const ErrorHeading& entry : kErrorHeadings) {
        if (entry.source != source.m_nNumber) continue;
        return entry.withName ? FormatReportMessage(entry.message, source.m_strText, locale)
                              : TranslateReportMessage(entry.message, locale);
    }
    // A source number that the table does not list gives an empty heading.
    return {};
}
