/*
 * Turns a headline row into the text shown for it, chosen by the row's content form: form 1 is a
 * numbered line, form 0 a template kind looked up in a title table. Any other form gives an empty
 * text. The no-data wording is wrapped around the result last, so it applies whatever the form.
 */
#include "pdf/ReportTitles.h"

#include "report/HeadlineReportDataItem.h"
#include "report/ReportMessages.h"

namespace {

struct TitleOfKind {
    int templateKind;
    const char* id;
};

// Kinds 1 and 9 have no row, so GetReportTitleId falls back to "Report" for them, as for any other
// unlisted number.
constexpr TitleOfKind kReportTitles[] = {
    {2, MessageId("User Activity Report")},
    {3, MessageId("URL Category")},
    {4, MessageId("Application Category Report")},
    {5, MessageId("Application Usage Report")},
    {6, MessageId("MARKETING_REPORT_TITLE")},
    {7, MessageId("Address Activity Report")},
    {8, MessageId("VPN Usage Report")},
    {10, MessageId("Application Property Report")},
};
constexpr const char* kDefaultTitle = MessageId("Report");

std::string LineText(const IntStringPair& line, const std::locale& locale) {
    switch (line.m_nNumber) {
        case kHeadlineText:
            return line.m_strText;
        case kHeadlinePreparedFor:
            return FormatReportMessage("for {1}", line.m_strText, locale);
        case kHeadlinePreparedBy:
            return FormatReportMessage("Prepared by {1}", line.m_strText, locale);
        default:
            // An unknown line number gives an empty text, not an error.
            return {};
    }
}

}  // namespace

const char* GetReportTitleId(int templateKind) {
    for (const TitleOfKind& title : kReportTitles) {
        if (title.templateKind == templateKind) return title.id;
    }
    return kDefaultTitle;
}

bool IsBlankHeadlineLine(const CHeadlineReportDataItem& row) {
    if (row.GetContentForm() != 1) return false;
    // The pointer form of boost::get yields null on a type mismatch, so this test does not throw
    // where GetHeadlineText would.
    const auto* line = boost::get<IntStringPair>(&row.GetContent());
    return line != nullptr && line->m_strText.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string GetHeadlineText(const CHeadlineReportDataItem& row, const std::locale& locale) {
    std::string text;
    if (row.GetContentForm() == 1) {
        text = LineText(boost::get<IntStringPair>(row.GetContent()), locale);
    } else if (row.GetContentForm() == 0) {
        text = TranslateReportMessage(GetReportTitleId(boost::get<int>(row.GetContent())), locale);
    }
    if (row.IsEmpty()) text = FormatReportMessage("headline section empty", "{1} - no data available", text, locale);
    return text;
}
