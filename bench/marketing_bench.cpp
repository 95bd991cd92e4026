// The merge of the application-risk technology page: the application and
// protocol rows of all traffic become one row per kind and name, with the
// protocol rows that application rows already stand for left out, sorted
// largest first (CMarketingReport::MergeTechnologyRows). Measured in each
// iteration beside a lower bound over the same rows: copying every row's
// kind, name, id and counters into a vector and sorting it the same way,
// with no merging. Rows: n applications and n / 4 protocols (half of them
// also application rows), every application name twice in the table (as a
// consolidation group gives it). Reported: ns per row of each and their
// ratio; a merge that stays linear keeps the ratio flat from 400 to 40 000
// rows (a search per row grows it tenfold per tenfold rows); the label says
// whether it stays within 3 at each size. The copy's own time per row grows
// with the rows too (the rows lie scattered over the heap). Release build,
// quiet machine: ratio 2.2, 1.2, 2.1 for 400, 4 000 and 40 000 rows (0.15,
// 4.6 and 104 ms). In a Debug build on a busy machine the search per row
// that the index replaced gave 2.8, 7.1 and 40.5 (8.5 s for 40 000 rows
// against 0.5 s with the index).

#include "core/CustomizationConfigItem.h"
#include "pdf/marketing/MarketingReport.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "transobj7/AppDB.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Tables {
    CReportCollection collection;
    std::shared_ptr<CReportData> applications;
    std::shared_ptr<CReportData> protocols;
};

void Fill(Tables& tables, CMarketingReport& report, int rows) {
    auto db = std::make_shared<CT7AppDB>();
    const int distinct = rows / 2 + 1;
    for (int id = 1; id <= distinct + rows / 4; ++id) {
        CBasicString line("%d|0|0|0|0|0|Application %d|%d|3|%d", id, id, 1 + id % 19, (id % 3) * 0x200);
        (void)db->ParseLine(line);
    }
    db->LinkHierarchy();
    auto all = std::make_shared<CSortedReportDataCollection>();
    tables.applications = std::make_shared<CReportData>(kReportDataTypeApplicationRisk);
    tables.applications->SetKind(5);
    tables.applications->SetApplicationDatabase(db, 1);
    tables.protocols = std::make_shared<CReportData>(kReportDataTypeApplicationRisk);
    tables.protocols->SetKind(6);
    tables.protocols->SetApplicationDatabase(db, 1);
    for (int i = 0; i < rows; ++i) {
        auto row = std::make_shared<CKVFReportDataItem>();
        const std::string text = std::to_string(1 + i % distinct) + "|" + std::to_string(1000000 - i) + "|" +
                                 std::to_string(1 + i % 97);
        row->SetText(CBasicString(text.c_str()));
        tables.applications->AddItem(row);
    }
    for (int i = 0; i < rows / 4; ++i) {
        auto row = std::make_shared<CKVFReportDataItem>();
        // Even protocols are also applications, odd ones are not.
        const int id = i % 2 == 0 ? 1 + i % distinct : distinct + 1 + i;
        const std::string text = std::to_string(id) + "|" + std::to_string(500000 - i) + "|7";
        row->SetText(CBasicString(text.c_str()));
        tables.protocols->AddItem(row);
    }
    all->Add(tables.applications);
    all->Add(tables.protocols);
    tables.collection.Reports().push_back(std::make_shared<CSortedReportDataCollection>());
    tables.collection.Reports().push_back(all);
    ConsolidateMarketingData(&tables.collection, &report.m_applicationIds);
}

// The lower bound: every row copied once and sorted, nothing merged.
std::vector<TechnologyRow> CopyAndSort(const CReportData& applications, const CReportData& protocols) {
    std::vector<TechnologyRow> rows;
    for (const CReportData* source : {&applications, &protocols}) {
        for (const auto& row : source->GetItems()) {
            const auto* kvf = dynamic_cast<const CKVFReportDataItem*>(row.get());
            if (kvf == nullptr) continue;
            rows.push_back(TechnologyRow{source, kvf->GetKind(), kvf->GetName().CStr(), kvf->GetId(),
                                         kvf->GetCounter1(), kvf->GetCounter2()});
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TechnologyRow& a, const TechnologyRow& b) { return a.traffic > b.traffic; });
    return rows;
}

void BM_TechnologyMerge(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    CCustomizationConfigItem layout;
    CMarketingReport report;
    report.Init(&layout);
    Tables tables;
    Fill(tables, report, rows);
    double ours = 0;
    double bound = 0;
    size_t merged = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const std::vector<TechnologyRow> result = report.MergeTechnologyRows(tables.applications.get(),
                                                                            tables.protocols.get());
        ours += std::chrono::duration<double>(Clock::now() - start).count();
        merged = result.size();
        benchmark::DoNotOptimize(result.data());
        start = Clock::now();
        const std::vector<TechnologyRow> copied = CopyAndSort(*tables.applications, *tables.protocols);
        bound += std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(copied.data());
    }
    const double n = static_cast<double>(state.iterations());
    const double input = static_cast<double>(rows + rows / 4);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(input));
    state.counters["ns_per_row"] = ours * 1e9 / n / input;
    state.counters["bound_ns_per_row"] = bound * 1e9 / n / input;
    state.counters["ratio"] = bound > 0 ? ours / bound : 0;
    state.counters["merged_rows"] = static_cast<double>(merged);
    // A search per row grows the ratio with the rows; an indexed merge keeps it
    // near the copy's at every size.
    const bool linear = bound > 0 && ours <= 3 * bound;
    state.SetLabel(std::string("goal: linear in rows (within 3x of copying and sorting them): ") +
                   (linear ? "met" : "NOT met"));
}
BENCHMARK(BM_TechnologyMerge)->Arg(400)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
