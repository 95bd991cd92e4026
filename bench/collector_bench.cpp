// The collector's per-request work: building a query, and ordering the users
// that a directory filter finds (thousands for a large group).

#include "core/ADServerConfigItem.h"
#include "core/ReportConfigItem.h"
#include "report/DataCollector.h"
#include "report/ReportCollection.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Times two pieces of a collector's work with no network behind them: building the text of a
// statistics query with its filter, and matching the users a directory search returns.
// BenchCollector stubs the virtual steps to do nothing or succeed at once, and its
// CreateDirectoryClient supplies a PageDirectory that makes up the requested number of users in
// memory. The user count has to be set on the collector before the match runs.
class PageDirectory : public IDirectoryClient {
public:
    explicit PageDirectory(int users) : m_users(users) {}
    HRESULT Connect(const std::string&, int, const std::string&, const std::string&) override { return 0; }
    HRESULT FindUsers(const std::string&, ADEntryMap& entries) override {
        entries.clear();
        for (int i = 0; i < m_users; ++i) {
            // 7919 is prime and divides neither 100 nor 5000, so the step visits every number
            // once, out of order: with 5000 users, i = 0, 1, 2 gives user0, user2919, user838. A
            // count of 7919 would collapse them all to user0.
            const std::string name = "user" + std::to_string((i * 7919) % m_users);
            entries[name].sAMAccountName = name;
        }
        // The whole result goes out in this first page, so the code already says that no rows
        // follow.
        return kHrAdsNoMoreRows;
    }
    HRESULT ContinueSearch(ADEntryMap& entries) override {
        entries.clear();
        return kHrAdsNoMoreRows;
    }
    void Disconnect() override {}

private:
    int m_users;
};

class BenchCollector : public CDataCollector {
public:
    int users = 0;
    void AddCollectData(CReportCollection*) override {}
    void MergeCollectData(CReportCollection*, bool) override {}
    void CollectMarketingReportData(CReportCollection*) override {}
    CStatus SendCommand(const std::string&) override { return CStatus(0); }
    CStatus ReadResponse(std::string&, bool) override { return CStatus(0); }
    void Log(const CBasicString&) override {}
    void SetTopDataFilter(TopDataMap* topData) override { m_pTopDataFilter = topData; }
    CStatus AddDataToCollection(bool, CReportConfigItem*, const std::string&,
                                std::shared_ptr<CSortedReportDataCollection>&, CReportCollection*) override {
        return CStatus(0);
    }

protected:
    std::unique_ptr<IDirectoryClient> CreateDirectoryClient(bool) override {
        // The client copies the count here, so a later change of users reaches only clients made
        // afterwards.
        return std::make_unique<PageDirectory>(users);
    }
};

void BM_BuildUserQuery(benchmark::State& state) {
    BenchCollector collector;
    CReportConfigItem item;
    item.SetCategory(2);
    item.SetFlag(3);
    const std::string value = "someone@example.test";
    for (auto _ : state) {
        int pass = 0;
        int next = 0;
        std::string query = collector.BuildStatQuery(item, "days 7 7 ", ' ', 3, pass, next);
        query += collector.BuildQueryFilter(item, value, nullptr, ' ', 3, pass);
        benchmark::DoNotOptimize(query);
    }
}
BENCHMARK(BM_BuildUserQuery);

void BM_MatchDirectoryUsers(benchmark::State& state) {
    BenchCollector collector;
    collector.users = static_cast<int>(state.range(0));
    CADServerConfigItem server;
    CReportConfigItem item;
    for (auto _ : state) {
        std::vector<std::string> values;
        benchmark::DoNotOptimize(collector.MatchActiveDirectoryUsers(server, item, "(cn=*)", values));
        benchmark::DoNotOptimize(values.data());
    }
    // Counts users, not calls, so the rates for 100 and 5000 users compare directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MatchDirectoryUsers)->Arg(100)->Arg(5000);

}  // namespace

BENCHMARK_MAIN();
