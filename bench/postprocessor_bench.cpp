// Security post-processor hot path: 65 540 IPS rows against a 50 000-rule
// table. A row should cost a hand scan, one rule lookup and two total
// updates (tens of ns); a std::regex match per row would cost microseconds,
// which the scan-versus-regex pair below shows.

#include "core/ReportConfigItem.h"
#include "report/IPSRulesTable.h"
#include "report/KVFReportDataItem.h"
#include "report/PostProcessorSecurityReport.h"
#include "report/SortedReportDataCollection.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kIpsRows = 65540;
constexpr int kRules = 50000;

std::shared_ptr<IPSRulesTable> MakeRules() {
    auto table = std::make_shared<IPSRulesTable>();
    table->ParseHeader("Rule_ID|Name|Severity|Category|Reference");
    for (int id = 1; id <= kRules; ++id) {
        table->AddRow(std::to_string(id) + "|Rule " + std::to_string(id) + "|" + std::to_string(1 + id % 5) +
                      "|category " + std::to_string(id % 40) + "|CVE-2020-" + std::to_string(1000 + id));
    }
    table->BuildRuleIndex();
    return table;
}

std::vector<std::string> MakeTexts() {
    std::mt19937 random(17);
    std::uniform_int_distribution<int> rule(1, kRules + kRules / 10);  // some ids unknown
    std::uniform_int_distribution<int> amount(1, 100000);
    std::vector<std::string> texts;
    texts.reserve(kIpsRows);
    texts.push_back("|" + std::to_string(kIpsRows) + "|123456789");
    for (int i = 1; i < kIpsRows; ++i)
        texts.push_back(std::to_string(rule(random)) + "|" + std::to_string(i % 7) + "|" + std::to_string(amount(random)));
    return texts;
}

std::shared_ptr<CReportData> MakeIpsList() {
    auto ips = std::make_shared<CReportData>(kReportDataTypeSecurity);
    ips->SetKind(24);
    for (const std::string& text : MakeTexts()) {
        auto row = std::make_shared<CKVFReportDataItem>();
        row->SetText(CBasicString(text.c_str()));
        ips->AddItem(std::move(row));
    }
    ips->SetIpsRulesTable(MakeRules(), 1);
    return ips;
}

// range(0): 1 also splits the list by severity (a new row per IPS row).
void BM_SecurityProcess(benchmark::State& state) {
    static const std::shared_ptr<CReportData> ips = MakeIpsList();
    CReportConfigItem item;
    item.SetType(kReportTypeSecurity);
    item.SetCount(EReportCount::Ips, 10);
    item.SectionFlags().m_bIpsSeverities = true;
    item.SectionFlags().m_bIpsCategories = true;
    item.SectionFlags().m_bIpsDetailsBySeverity = state.range(0) != 0;
    CPostProcessorSecurityReport processor;
    for (auto _ : state) {
        CSortedReportDataCollection report;
        report.SetReportConfigItem(&item);
        report.Add(ips);
        processor.Process(&report);
        benchmark::DoNotOptimize(report.SubReports().size());
    }
    state.SetItemsProcessed(state.iterations() * kIpsRows);
}
BENCHMARK(BM_SecurityProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RowScan(benchmark::State& state) {
    static const std::vector<std::string> texts = MakeTexts();
    for (auto _ : state) {
        int rules = 0;
        for (const std::string& text : texts) {
            std::string_view first, third;
            rules += CPostProcessorSecurityReport::ScanRow(text, first, third) ==
                     CPostProcessorSecurityReport::ERowShape::Rule;
        }
        benchmark::DoNotOptimize(rules);
    }
    state.SetItemsProcessed(state.iterations() * kIpsRows);
}
BENCHMARK(BM_RowScan)->Unit(benchmark::kMillisecond);

// The cost the scan avoids.
void BM_RowRegex(benchmark::State& state) {
    static const std::vector<std::string> texts = MakeTexts();
    const CPostProcessorSecurityReport processor;
    for (auto _ : state) {
        int rules = 0;
        std::smatch match;
        for (const std::string& text : texts) rules += std::regex_match(text, match, processor.RuleRowPattern());
        benchmark::DoNotOptimize(rules);
    }
    state.SetItemsProcessed(state.iterations() * kIpsRows);
}
BENCHMARK(BM_RowRegex)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
