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

#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Counts the leading row as well: MakeTexts writes one row with an empty first field and 65 539
// rule rows.
constexpr int kIpsRows = 65540;
constexpr int kRules = 50000;

// The header is parsed before the first row is added, and the index is built once, after the last.
// The numbers in a row follow from its id, so MakePlainRules can give the same answers without the
// table: id 7 becomes "7|Rule 7|3|category 7|CVE-2020-1007".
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

// The fixed seed makes every call return the same rows, which keeps the list given to the
// post-processor and the texts given to PlainPass comparable.
std::vector<std::string> MakeTexts() {
    std::mt19937 random(17);
    // Ids run up to 55 000 while the rules stop at 50 000, so about one row in eleven takes the
    // path where the lookup finds nothing.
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

// The plain pass the security post-processor is measured against: the
// same rule rows split by hand, one std::unordered_map lookup giving the
// severity and category numbers, totals in arrays.
struct PlainRule {
    // From 1 to 5; used without a check as an index into severityTotals.
    int severity;
    // From 0 to 39; used without a check as an index into categoryTotals.
    int category;
};

// Repeats the formulas of MakeRules and must change with them, or the two passes would total
// different groups. Id 12 gives severity 3 and category 12 in both.
std::unordered_map<uint32_t, PlainRule> MakePlainRules() {
    std::unordered_map<uint32_t, PlainRule> rules;
    for (int id = 1; id <= kRules; ++id) rules[static_cast<uint32_t>(id)] = PlainRule{1 + id % 5, id % 40};
    return rules;
}

// For "12|3|456" the first from_chars reads 12 and stops at the bar, memchr finds the second bar,
// and 456 is added to severityTotals[3] and categoryTotals[12]. A row that doesn't parse, or whose
// id has no rule, adds nothing.
uint64_t PlainPass(const std::vector<std::string>& texts, const std::unordered_map<uint32_t, PlainRule>& rules) {
    // Six slots let the severity be the index as it stands; slot 0 stays zero.
    uint64_t severityTotals[6] = {};
    uint64_t categoryTotals[40] = {};
    for (const std::string& text : texts) {
        const char* p = text.data();
        const char* end = p + text.size();
        uint32_t id = 0;
        const auto first = std::from_chars(p, end, id);
        // An empty first field fails in from_chars, which drops the leading row. The test against
        // end must come before the dereference, and it also keeps the memchr length below from
        // wrapping round.
        if (first.ec != std::errc() || first.ptr == end || *first.ptr != '|') continue;
        const char* bar = static_cast<const char*>(std::memchr(first.ptr + 1, '|', static_cast<size_t>(end - first.ptr - 1)));
        if (bar == nullptr) continue;
        uint64_t amount = 0;
        if (std::from_chars(bar + 1, end, amount).ec != std::errc()) continue;
        const auto found = rules.find(id);
        if (found == rules.end()) continue;
        severityTotals[found->second.severity] += amount;
        categoryTotals[found->second.category] += amount;
    }
    // A matched row counts once in each array, so the sum is twice the matched amounts. Reading
    // both arrays keeps the compiler from dropping either one as unused work.
    uint64_t sum = 0;
    for (uint64_t t : severityTotals) sum += t;
    for (uint64_t t : categoryTotals) sum += t;
    return sum;
}

using Clock = std::chrono::steady_clock;

// range(0): 1 also splits the list by severity (a new row per IPS row).
// Each iteration runs the plain pass too; reported: ns_per_row of the
// post-processor, plain_ns_per_row and ratio_to_plain (our time / plain time).
void BM_SecurityProcess(benchmark::State& state) {
    // Built on the first call and kept, so repeated calls and both arguments share one list and
    // its cost stays out of the loop.
    static const std::shared_ptr<CReportData> ips = MakeIpsList();
    CReportConfigItem item;
    item.SetType(kReportTypeSecurity);
    item.SetCount(EReportCount::Ips, 10);
    item.SectionFlags().m_bIpsSeverities = true;
    item.SectionFlags().m_bIpsCategories = true;
    item.SectionFlags().m_bIpsDetailsBySeverity = state.range(0) != 0;
    CPostProcessorSecurityReport processor;
    static const std::vector<std::string> texts = MakeTexts();
    static const std::unordered_map<uint32_t, PlainRule> plainRules = MakePlainRules();
    double ours = 0;
    double plain = 0;
    for (auto _ : state) {
        // The time the library itself reports also covers the plain pass and the building and
        // freeing of the report; only these two stopwatches tell the passes apart.
        Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(PlainPass(texts, plainRules));
        plain += std::chrono::duration<double>(Clock::now() - start).count();

        // A new collection for each iteration, so Process doesn't start from the results of the
        // one before. It is filled before the clock restarts and freed after the clock is read.
        auto report = std::make_unique<CSortedReportDataCollection>();
        report->SetReportConfigItem(&item);
        report->Add(ips);
        start = Clock::now();
        processor.Process(report.get());
        ours += std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(report->SubReports().size());
        report.reset();
    }
    const double rows = static_cast<double>(state.iterations()) * kIpsRows;
    state.SetItemsProcessed(state.iterations() * kIpsRows);
    // Seconds to nanoseconds, spread over the rows of all iterations: one iteration of 0.0006554 s
    // gives 10 ns per row.
    state.counters["ns_per_row"] = ours * 1e9 / rows;
    state.counters["plain_ns_per_row"] = plain * 1e9 / rows;
    state.counters["ratio_to_plain"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(BM_SecurityProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Uses the same rows and the same item count as BM_RowRegex, so the items per second of the two
// compare directly.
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
        // Declared outside the row loop so that its storage can be reused from row to row.
        std::smatch match;
        for (const std::string& text : texts) rules += std::regex_match(text, match, processor.RuleRowPattern());
        benchmark::DoNotOptimize(rules);
    }
    state.SetItemsProcessed(state.iterations() * kIpsRows);
}
BENCHMARK(BM_RowRegex)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
