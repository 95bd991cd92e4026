// Report data hot paths.
//
// Merging rows into a sub-report finds the first row of the same key through
// a hash index: merging n rows should scale linearly (a few ms for 65 540
// rows), where a row-by-row search would take seconds. Loading a 50 000-line
// IPS rules file (about 10 MB) should take tens of ms, and a rule lookup one
// hash probe.

#include "report/IPSRulesTable.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportData.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kMaxRows = 65540;
constexpr int kRuleLines = 50000;

std::vector<std::shared_ptr<CKVFReportDataItem>> MakeRows(int count, bool distinct) {
    std::vector<std::shared_ptr<CKVFReportDataItem>> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto row = std::make_shared<CKVFReportDataItem>();
        row->SetText(CBasicString("user%d.example.com|%d|%d", distinct ? i : 0, 1000 + i, i % 17));
        rows.push_back(std::move(row));
    }
    return rows;
}

// A sub-report of n rows, then n rows of the same keys (in reverse order)
// merged into it.
void BM_MergeDistinctRows(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto held = MakeRows(n, true);
    const auto merged = MakeRows(n, true);
    for (auto _ : state) {
        CReportData report(2);
        for (const auto& row : held) report.AddItem(row);
        for (auto it = merged.rbegin(); it != merged.rend(); ++it) report.MergeItem(*it);
        benchmark::DoNotOptimize(report.ItemCount());
    }
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MergeDistinctRows)->RangeMultiplier(4)->Range(1024, kMaxRows)->Arg(kMaxRows)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// n rows of one key merged into an empty sub-report.
void BM_MergeEqualKeys(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto rows = MakeRows(n, false);
    for (auto _ : state) {
        CReportData report(2);
        for (const auto& row : rows) report.MergeItem(row);
        benchmark::DoNotOptimize(report.ItemCount());
    }
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MergeEqualKeys)->RangeMultiplier(4)->Range(1024, kMaxRows)->Arg(kMaxRows)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// n distinct rows merged into an empty sub-report: every merge appends.
void BM_MergeNewRows(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto rows = MakeRows(n, true);
    for (auto _ : state) {
        CReportData report(2);
        for (const auto& row : rows) report.MergeItem(row);
        benchmark::DoNotOptimize(report.ItemCount());
    }
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MergeNewRows)->RangeMultiplier(4)->Range(1024, kMaxRows)->Arg(kMaxRows)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// A generated rules file: the header and 50 000 rules of about 200 bytes.
class RulesFile {
public:
    RulesFile() {
        const char* base = std::getenv("TMPDIR");
        m_path = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ipsrules_50k.XXXXXX";
        const int fd = mkstemp(m_path.data());
        if (fd < 0) std::abort();
        close(fd);
        std::ofstream out(m_path, std::ios::binary);
        out << "Rule_ID|Name|Severity|Category|Reference|Description\n";
        std::mt19937 random(15);
        for (int i = 0; i < kRuleLines; ++i) {
            out << (100000 + i) << "|Rule number " << i << " against an attack on a web application|"
                << (1 + random() % 5) << "|Category " << (random() % 40) << "|CVE-20" << (10 + random() % 14) << '-'
                << (1000 + random() % 90000) << ", CVE-2021-" << (1000 + random() % 9000)
                << "|Detects a crafted request that exploits a flaw in the request parser of the product\n";
        }
    }
    ~RulesFile() { std::remove(m_path.c_str()); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

const RulesFile& SharedRulesFile() {
    static const RulesFile file;
    return file;
}

std::shared_ptr<IPSRulesTable> LoadRules(const std::string& path) {
    auto table = std::make_shared<IPSRulesTable>();
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (std::getline(in, line)) table->ParseHeader(line);
    while (std::getline(in, line)) table->AddRow(line);
    table->BuildRuleIndex();
    return table;
}

void BM_LoadIpsRules(benchmark::State& state) {
    const std::string& path = SharedRulesFile().Path();
    for (auto _ : state) {
        auto table = LoadRules(path);
        benchmark::DoNotOptimize(table->RowCount());
    }
    state.SetItemsProcessed(state.iterations() * kRuleLines);
}
BENCHMARK(BM_LoadIpsRules)->Unit(benchmark::kMillisecond);

void BM_FindRule(benchmark::State& state) {
    const auto table = LoadRules(SharedRulesFile().Path());
    std::mt19937 random(16);
    std::vector<uint32_t> ids(65536);
    for (uint32_t& id : ids) id = 100000 + static_cast<uint32_t>(random() % (kRuleLines + kRuleLines / 4));
    for (auto _ : state) {
        size_t found = 0;
        for (uint32_t id : ids) found += table->FindRule(id).second != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}
BENCHMARK(BM_FindRule)->Unit(benchmark::kMicrosecond);

// The report's sub-reports are read 10 times by the post-processors and
// renderers: without a copy of the row list.
void BM_IterateRows(benchmark::State& state) {
    CReportData report(2);
    for (const auto& row : MakeRows(kMaxRows, true)) report.AddItem(row);
    for (auto _ : state) {
        int64_t total = 0;
        for (int pass = 0; pass < 10; ++pass) {
            for (const auto& row : report.Items()) total += row->GetCounter1();
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_IterateRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
