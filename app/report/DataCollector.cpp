/*
 * Finds the busiest users of a report item and turns their names into filter values.
 * QueryTopEntries sends a reduced query through the virtual AddDataToCollection and picks the
 * users table out of a temporary report. ApplyTopDataFilter is a separate static step, so it works
 * equally on entries that came from another source, such as a merged list.
 */
#include "report/DataCollector.h"

#include "core/ReportConfigItem.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/SortedReportDataCollection.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {
constexpr int32_t kNodeTypeUserActivity = 2;
}

CDataCollector::CDataCollector() : m_skippedColumns(8) { m_skippedColumns.max_load_factor(1.0f); }

CDataCollector::~CDataCollector() = default;

std::unique_ptr<IDirectoryClient> CDataCollector::CreateDirectoryClient(bool) { return nullptr; }

// The cast gives null for a null row as well as for another row class, so both count as ordinary
// entries here and have an empty name in GetItemName.
bool CDataCollector::IsPlaceholderItem(const std::shared_ptr<CReportDataItem>& row) {
    const auto* statistics = dynamic_cast<const CKVFReportDataItem*>(row.get());
    return statistics != nullptr && statistics->GetName() == "#";
}

std::string CDataCollector::GetItemName(const std::shared_ptr<CReportDataItem>& row) {
    const auto* statistics = dynamic_cast<const CKVFReportDataItem*>(row.get());
    if (statistics == nullptr) return std::string();
    return std::string(statistics->GetName().CStr());
}

TopEntryList CDataCollector::QueryTopEntries(CReportConfigItem* item, bool merging) {
    TopEntryList result;
    if (item == nullptr) return result;
    const int32_t top = item->GetTopDataFilter();
    // A negative count means no top filter as well; it would ask for billions of users.
    if (top <= 0 || item->GetCategory() != kNodeTypeUserActivity) return result;

    // Only the time window and the user count matter; the default tables
    // come back too and are thrown away.
    CReportConfigItem query;
    query.SetTimeUnit(item->GetTimeUnit());
    query.SetTimeOffset(item->GetTimeOffset());
    query.SetTimeSpan(item->GetTimeSpan());
    // The stored count is unchecked: sum in 64 bits and carry at most what the count field holds.
    const auto excluded = static_cast<int64_t>(item->GetExcludeList().size());
    // Excluded users are asked for on top, since they are removed only later and would otherwise
    // leave too few names. A top count of 10 with 3 exclusions asks for 13 users, or 103 when
    // merging. The larger request matters there because a user outside one member's top 10 can
    // still be in the top 10 of the merged list.
    const int64_t users = static_cast<int64_t>(top) * (merging ? 10 : 1) + excluded;
    query.SetCount(EReportCount::User,
                   static_cast<int32_t>(std::min<int64_t>(users, std::numeric_limits<int32_t>::max())));

    auto report = std::make_shared<CSortedReportDataCollection>();
    CReportCollection collection;
    // A failed request leaves no users table, so the item goes without a top filter.
    (void)AddDataToCollection(false, &query, std::string(), report, &collection);

    auto found = report->SubReports().find(kKindUsers);
    if (found == report->SubReports().end() || !found->second) return result;
    // The rows are shared pointers, so they outlive the temporary report that is dropped on
    // return.
    for (const auto& row : found->second->GetItems()) {
        if (!IsPlaceholderItem(row)) result.push_back(row);
    }
    return result;
}

void CDataCollector::QueryTopDataFilter(CReportConfigItem* item, std::vector<std::string>& filterValues) {
    TopEntryList entries = QueryTopEntries(item, false);
    ApplyTopDataFilter(entries, item, filterValues);
}

void CDataCollector::ApplyTopDataFilter(const TopEntryList& entries, const CReportConfigItem* item,
                                        std::vector<std::string>& filterValues) {
    if (item == nullptr) return;
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const auto& entry : entries) names.push_back(GetItemName(entry));

    if (!names.empty() && names.front() == "#") names.erase(names.begin());

    const std::vector<std::string> excludes = item->GetExcludeList();
    // Exclusion has to come before the cut. For the names A, B, C with A excluded and a top count
    // of 2, this order leaves B and C; cutting first would leave only B.
    std::erase_if(names, [&](const std::string& name) {
        return std::find(excludes.begin(), excludes.end(), name) != excludes.end();
    });

    const int32_t top = item->GetTopDataFilter();
    const size_t limit = top > 0 ? static_cast<size_t>(top) : 0;
    if (names.size() > limit) names.resize(limit);

    // The empty value is removed only when names replace it. If there are none it stays, and the
    // item is still requested without a filter.
    if (!names.empty() && !filterValues.empty() && filterValues.front().empty()) {
        filterValues.erase(filterValues.begin());
    }
    filterValues.insert(filterValues.end(), names.begin(), names.end());
}
