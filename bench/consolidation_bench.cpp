// Merging the members of a consolidation group: three members, each with
// one statistics table of n rows (half of the names shared with the member
// before), parsed line by line and merged into the group's report as the
// collectors do it. The key index keeps this linear in the rows (about 3 us
// a row in a Debug build, 3 x 20 000 rows in about 200 ms); a row-by-row
// search would grow with the square of the rows.

#include "collectors/ConsolidationMerge.h"
#include "collectors/StubWinCollector.h"
#include "core/ApplianceConfigItem.h"
#include "core/ConsolidationConfigItem.h"
#include "core/ReportConfigItem.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/SortedReportDataCollection.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kMembers = 3;

// A collector whose statistics request answers a canned reply through the
// real reply parser; nothing goes over the network.
class CannedCollector : public StubWinCollector {
public:
    explicit CannedCollector(const std::vector<std::string>& reply) : m_reply(reply) {}

    CStatus AddDataToCollection(bool merging, CReportConfigItem* item, const std::string&,
                                std::shared_ptr<CSortedReportDataCollection>& report, CReportCollection*) override {
        SkippedColumnIterator skipped = SkippedColumns().begin();
        int kind = 0;
        bool ended = false;
        std::shared_ptr<CReportData> current;
        CTime from;
        CTime to;
        for (const std::string& text : m_reply) {
            std::string line = text;
            AddDataToCollection(line, ended, skipped, kind, 0, *item, current, *report, merging, from, to);
            if (ended) break;
        }
        if (current) AddSubReport(*item, *report, current);
        return CStatus(0);
    }
    using CWinDataCollector::AddDataToCollection;

private:
    const std::vector<std::string>& m_reply;
};

std::vector<std::string> MakeReply(int member, int rows) {
    std::vector<std::string> reply = {"--app"};
    reply.reserve(rows + 2);
    for (int i = 0; i < rows; ++i) {
        reply.push_back("application-" + std::to_string(member * rows / 2 + i) + "|" + std::to_string(1000 + i) + "|" +
                        std::to_string(i % 17) + "\n");
    }
    reply.push_back(".\n");
    return reply;
}

void BM_MergeGroupMembers(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    std::vector<std::vector<std::string>> replies;
    for (int m = 0; m < kMembers; ++m) replies.push_back(MakeReply(m, rows));
    std::vector<std::unique_ptr<CApplianceConfigItem>> appliances;
    CConsolidationConfigItem group;
    for (int m = 0; m < kMembers; ++m) {
        appliances.push_back(std::make_unique<CApplianceConfigItem>());
        appliances.back()->SetDescription(("Member " + std::to_string(m)).c_str());
        group.AddAppliance(appliances.back().get());
    }
    CReportConfigItem item;
    item.SetId("1");
    item.SetType(kReportTypeAppId);
    item.SetCount(EReportCount::Application, rows);
    const std::vector<CReportConfigItem*> items = {&item};

    size_t merged = 0;
    for (auto _ : state) {
        CReportCollection collection;
        for (int m = 0; m < kMembers; ++m) {
            CannedCollector collector(replies[m]);
            collector.m_pApplianceConfig = appliances[m].get();
            collector.m_pConsolidationConfig = &group;
            collector.m_pReportConfigList = &items;
            bool connected = false;
            MergeMemberOps ops;
            ops.connected = [&] { return connected; };
            ops.connect = [&](int) {
                connected = true;
                return CStatus(0);
            };
            ops.disconnect = [&] { connected = false; };
            MergeConsolidationMember(collector, &collection, m == 0, ops);
        }
        merged = collection.Reports().back()->SubReports().find(5)->second->ItemCount();
        benchmark::DoNotOptimize(merged);
    }
    state.counters["rows"] = static_cast<double>(merged);
    state.SetComplexityN(rows);
    state.SetItemsProcessed(state.iterations() * kMembers * rows);
}
BENCHMARK(BM_MergeGroupMembers)->Arg(5000)->Arg(10000)->Arg(20000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
