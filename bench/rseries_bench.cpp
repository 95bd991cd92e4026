// The R-Series collector against a bulk simulator in this process: the
// application-id file downloaded through TLS and deflate into the data cache
// and the database, the same file read back from the cache on a later run,
// and a large statistics reply parsed into sub-reports. bench_rsim measures
// the bare reader's floor for the same replies.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "BulkRsim.h"
#include "collectors/KVFNetworkDataCollector.h"
#include "core/ApplianceConfigItem.h"
#include "core/ReportConfigItem.h"
#include "report/ReportCollection.h"
#include "report/SortedReportDataCollection.h"
#include "tlspeer/TestPki.h"
#include "transobj7/AppDB.h"

namespace {

namespace fs = std::filesystem;

// A bulk simulator on 127.0.0.1 with kernel-chosen ports, a cache folder of
// its own and the test CA as the trust setting.
struct BulkAppliance {
    BulkAppliance(int rows, int megabytes) : sim(rows, megabytes) {
        error = sim.error;
        if (!sim.opened) return;
        cache = fs::temp_directory_path() / ("rseries-bench-" + std::to_string(::getpid()));
        fs::create_directories(cache);
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        setenv("TABULON_CA_FILE", tlspeer::TestPki().caFile.c_str(), 1);
        ports.spoe = sim.Port(rsim::Service::kSpoe);
        ports.appId = sim.Port(rsim::Service::kFwl);
        ports.status = sim.Port(rsim::Service::kCtl);
    }
    ~BulkAppliance() {
        std::error_code ignored;
        fs::remove_all(cache, ignored);
    }
    // A fresh appliance item, as a new process has it.
    std::unique_ptr<CApplianceConfigItem> NewAppliance() const {
        auto appliance = std::make_unique<CApplianceConfigItem>();
        appliance->SetId("1");
        appliance->SetAddress("127.0.0.1");
        (void)appliance->SetUsername("admin");
        (void)appliance->SetPassword("secret");
        return appliance;
    }
    std::unique_ptr<CKVFNetworkDataCollector> NewCollector(CApplianceConfigItem* appliance) const {
        auto collector = std::make_unique<CKVFNetworkDataCollector>();
        collector->SetPorts(ports);
        collector->m_pApplianceConfig = appliance;
        return collector;
    }

    BulkRsim sim;
    RSeriesPorts ports;
    fs::path cache;
    std::string error;
};

// Arg 0: the cached copy is removed before every run (download); 1: it stays (cache read).
void ApplicationFile(benchmark::State& state) {
    BulkAppliance appliance(0, 20);
    if (!appliance.error.empty()) {
        state.SkipWithError(appliance.error.c_str());
        return;
    }
    const bool fromCache = state.range(0) != 0;
    const fs::path cached = appliance.cache / "Veltrane" / "VeltraneTabulon" / "CachedDBs" / "AppDB_1.csv";
    if (fromCache) {
        auto item = appliance.NewAppliance();
        (void)appliance.NewCollector(item.get())->QueryApplicationDataBaseInformation();
    }
    int applications = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!fromCache) fs::remove(cached);
        auto item = appliance.NewAppliance();
        auto collector = appliance.NewCollector(item.get());
        state.ResumeTiming();
        if (!collector->QueryApplicationDataBaseInformation().IsOk()) {
            state.SkipWithError("the query failed");
            break;
        }
        applications = item->GetApplicationDatabase() ? item->GetApplicationDatabase()->Count() : 0;
    }
    state.counters["applications"] = applications;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(fs::exists(cached) ? fs::file_size(cached) : 0));
}
BENCHMARK(ApplicationFile)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// One statistics request whose reply holds `rows` rows in each of two tables.
void StatisticsReply(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    BulkAppliance appliance(rows, 0);
    if (!appliance.error.empty()) {
        state.SkipWithError(appliance.error.c_str());
        return;
    }
    auto item = appliance.NewAppliance();
    auto collector = appliance.NewCollector(item.get());
    CReportConfigItem report;
    report.SetType(2);
    for (const auto& field : kReportCountFields) report.SetCount(field.count, 0);
    report.SetCount(EReportCount::Application, rows);
    report.SetCount(EReportCount::User, rows);
    CReportCollection collection;
    for (auto _ : state) {
        auto working = std::make_shared<CSortedReportDataCollection>();
        if (!collector->AddDataToCollection(false, &report, "", working, &collection).IsOk()) {
            state.SkipWithError("the request failed");
            break;
        }
        benchmark::DoNotOptimize(working->SubReports().size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2 * rows);
}
BENCHMARK(StatisticsReply)->Arg(1000)->Arg(65530)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
