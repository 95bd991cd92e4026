/*
 * Walks the error pages of a finished collection and picks, for each appliance, the first error
 * that means its data could not be queried. The same error rows are turned into translated text by
 * a separate function, which chooses a message by category and fills in the row's status and
 * texts. Rows are shared with the collection, not copied.
 */
#include "report/SourceFailures.h"

#include "report/DataCollector.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/ReportMessages.h"
#include "report/SortedReportDataCollection.h"

#include <boost/locale/format.hpp>

#include <algorithm>

namespace {

// A null `second` means the message has only "{1}".
std::string Format(const char* id, const std::string& first, const std::string* second, const std::locale& locale) {
    boost::locale::format text(TranslateReportMessage(id, locale));
    text % first;
    if (second != nullptr) text % *second;
    return text.str(locale);
}

bool MeansNotQueried(int category) {
    return category == kErrorConnectionFailed || category == kErrorRequestRefused ||
           category == kErrorFetchingData || category == kErrorInvalidResponse;
}

}  // namespace

std::vector<SourceFailure> FindSourceFailures(const CReportCollection& collection) {
    std::vector<SourceFailure> failures;
    for (const auto& report : collection.Reports()) {
        if (!report) continue;
        const auto range = report->SubReports().equal_range(kKindErrors);
        for (auto entry = range.first; entry != range.second; ++entry) {
            const CReportData& errors = *entry->second;
            const auto* source = boost::get<IntStringPair>(&errors.GetHeading());
            // Error pages of other sources, such as directory servers, are passed over here.
            if (source == nullptr || source->m_nNumber != kErrorSourceAppliance) continue;
            const std::string& appliance = source->m_strText;
            const bool known = std::any_of(failures.begin(), failures.end(),
                                           [&](const SourceFailure& failure) { return failure.appliance == appliance; });
            // Only appliances already in the result are skipped. If an appliance's first page held
            // nothing but icon errors, a later page of the same appliance is still searched.
            if (known) continue;
            for (const auto& row : errors.Items()) {
                auto error = std::dynamic_pointer_cast<const CErrorReportDataItem>(row);
                if (error == nullptr || !MeansNotQueried(error->GetCategory())) continue;
                failures.push_back({appliance, std::move(error)});
                // One row per appliance is enough, and `error` has been moved from.
                break;
            }
        }
    }
    return failures;
}

std::string ErrorRowText(const CErrorReportDataItem& error, const std::locale& locale) {
    std::string status = error.GetStatus().Text().CStr();
    // This status is itself a message id, so it needs translating before it goes into the
    // sentence; other statuses are inserted as they are.
    if (status == kNoApplianceAddress) status = TranslateReportMessage(kNoApplianceAddress, locale);
    switch (error.GetCategory()) {
        case kErrorConnectionFailed:
            return Format(MessageId("CONNECTION FAILED: {1}"), status, nullptr, locale);
        case kErrorRequestRefused:
            return Format(MessageId("Request(\"{1}\") FAILED, Response = \"{2}\""), error.GetText(),
                          &error.GetSecondText(), locale);
        case kErrorIconsFailed:
            return Format(MessageId("Loading of FavIcons failed \"{1}\""), status, nullptr, locale);
        case kErrorFetchingData:
            // With status code 0 the row's text alone carries the reason. Otherwise the status is
            // shown, followed by the text if there is one.
            if (error.GetStatus().Code() == 0) {
                return Format(MessageId("Error fetching data: {1}"), error.GetText(), nullptr, locale);
            }
            if (error.GetText().empty()) return Format(MessageId("Error fetching data: {1}"), status, nullptr, locale);
            return Format(MessageId("Error fetching data: {1} - {2}"), status, &error.GetText(), locale);
        case kErrorInvalidResponse:
            return Format(MessageId("INVALID RESPONSE FROM APPLIANCE \"{1}\""), error.GetText(), nullptr, locale);
        case kErrorOwnMessage:
            return error.GetText();
        default:
            return TranslateReportMessage("Error", locale);
    }
}
