/*
 * Sums pairs of amounts per property bit in a caller's map, then turns the finished map into
 * ranked table rows. AddPropertyRows works on the map as it stands, so all counting has to come
 * first. An application with several bits set counts in full under each of them, so the overall
 * totals can exceed the sum over the applications.
 */
#include "report/AppPropertyRows.h"

#include "report/KVFReportDataItem.h"
#include "report/ReportData.h"
#include "report/WireNumbers.h"
#include "transobj7/AppPropertyNames.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kPropertyBits = 19;

void AddTo(std::pair<int64_t, int64_t>& total, int64_t first, int64_t second) {
    total.first = SaturatingAdd(total.first, first);
    total.second = SaturatingAdd(total.second, second);
}

}  // namespace

void AddPropertyCounters(AppPropertyTotals& totals, uint32_t mask, int64_t first, int64_t second) {
    if (mask == 0) {
        AddTo(totals[0], first, second);
        return;
    }
    // Mask 5 has bits 0 and 2 set, so both amounts go to numbers 1 and 3.
    for (int number = 1; number <= kPropertyBits; ++number) {
        if ((mask & (1u << (number - 1))) != 0) AddTo(totals[number], first, second);
    }
}

void AddPropertyRows(const AppPropertyTotals& totals, CReportData& report) {
    using Entry = std::pair<int, std::pair<int64_t, int64_t>>;
    std::vector<Entry> entries(totals.begin(), totals.end());
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // The map has no defined order and std::sort is not stable, so equal totals need the
        // number as a tie-break to come out the same each time.
        if (a.second.first != b.second.first) return a.second.first > b.second.first;
        return a.first < b.first;
    });
    int64_t overallFirst = 0;
    int64_t overallSecond = 0;
    // This needs a pass of its own, because even the first row carries the final totals. Entries
    // without a name are included here and skipped only below.
    for (const Entry& entry : entries) {
        overallFirst = SaturatingAdd(overallFirst, entry.second.first);
        overallSecond = SaturatingAdd(overallSecond, entry.second.second);
    }
    int index = 1;
    for (const auto& [number, total] : entries) {
        if (number < 0 || number >= kT7AppPropertyCount) continue;
        auto row = std::make_shared<CKVFReportDataItem>();
        row->SetKind(kAppPropertyTableKind);
        const CBasicString line("%d;%d|%s;%lld-%lld;%lld-%lld", index, number, T7AppPropertyNames[number],
                                static_cast<long long>(total.first), static_cast<long long>(overallFirst),
                                static_cast<long long>(total.second), static_cast<long long>(overallSecond));
        row->ParseIdNameRanges(line);
        report.AddItem(std::move(row));
        // Counts written rows only, so skipped numbers leave no gap in the positions.
        ++index;
    }
}
