/*
 * Scans the sub-reports of a report and stops at the first one with data, leaving the report
 * untouched. Only when none is found does it change anything: it erases the kinds other than
 * status and headline, then flags headline lines. Application risk reports are exempt.
 */
#include "report/PostProcessorEmptyReports.h"

#include "core/ReportConfigItem.h"
#include "report/HeadlineReportDataItem.h"
#include "report/KVFReportDataItem.h"
#include "report/SortedReportDataCollection.h"

#include <iterator>

namespace {

constexpr int kStatusKind = 1;
constexpr int kHeadlineKind = 3;
constexpr int kRiskRatingKind = 4;
constexpr const char* kNoRiskText = "0.0";

// A risk rating with rows is judged by its first row alone: "0.0" is empty, "3.2" is data. One
// without rows falls through to the later tests. A not-supported sub-report counts as data,
// whatever other kind it has, so its report is kept whole.
bool IsEmptySubReport(int kind, const CReportData& subReport) {
    if (kind == kRiskRatingKind && subReport.ItemCount() > 0) {
        const auto* rating = dynamic_cast<const CKVFReportDataItem*>(subReport.Items().front().get());
        return rating != nullptr && rating->GetText() == kNoRiskText;
    }
    if (subReport.IsNotSupported()) return false;
    if (kind == kStatusKind || kind == kHeadlineKind) return true;
    return subReport.ItemCount() == 0;
}

}  // namespace

void CPostProcessorEmptyReports::Process(CSortedReportDataCollection* report) {
    if (report == nullptr) return;
    const CReportConfigItem* item = report->GetReportConfigItem();
    if (item == nullptr) return;
    if (item->GetType() == kReportTypeApplicationRisk) return;

    auto& subReports = report->SubReports();
    for (const auto& [kind, subReport] : subReports) {
        if (subReport != nullptr && !IsEmptySubReport(kind, *subReport)) return;
    }

    for (auto it = subReports.begin(); it != subReports.end();) {
        if (it->first != kStatusKind && it->first != kHeadlineKind)
            it = subReports.erase(it);
        else
            ++it;
    }

    // lower_bound may land on a higher kind, hence the second comparison.
    const auto headline = subReports.lower_bound(kHeadlineKind);
    if (headline == subReports.end() || headline->first != kHeadlineKind || headline->second == nullptr) return;
    const CReportData::RowList& rows = headline->second->Items();
    // A headline of several lines keeps its title line unflagged.
    auto row = rows.begin();
    if (rows.size() > 1) ++row;
    for (; row != rows.end(); ++row) {
        if (auto* line = dynamic_cast<CHeadlineReportDataItem*>(row->get())) line->SetEmpty(true);
    }
}
