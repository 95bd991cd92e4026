/*
 * Builds the surroundings a collector test runs in and turns what a collector gathered into text
 * fit for comparison with a golden file. SetUp prepares folder, environment, zone and clock, and
 * the derived fixture adds an appliance item. The simulator must be started before a collector is
 * requested, because the collector takes its ports from that process. CollectAndDump then fills a
 * collection, dumps it and masks the address, so ExpectGolden can compare the result between runs.
 */
#include "CollectorFixture.h"

#include <rapidjson/document.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "ReportDump.h"
#include "core/Logger.h"
#include "report/ReportCollection.h"
#include "status/Status.h"
#include "tlspeer/TestPki.h"

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string, not an error; ExpectGolden relies on this
// to detect a missing golden file.
std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void ExpectGolden(const std::string& name, const std::string& actual) {
    const std::string path = std::string(TABULON_COLLECTORS_GOLDEN) + "/" + name;
    if (const char* update = std::getenv("TABULON_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << actual;
        return;
    }
    const std::string expected = ReadText(path);
    ASSERT_FALSE(expected.empty()) << path << " is missing";
    EXPECT_EQ(actual, expected) << "golden file " << path;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains `from` is not
    // replaced again: "aa" with "a" to "aa" ends as "aaaa". `from` must not be empty.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string Text(const CStatus& status) { return status.Text().CStr(); }

struct tm CollectorTestReportTime() {
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 5 mean June 2024.
    struct tm time = {};
    time.tm_year = 124;
    time.tm_mon = 5;
    time.tm_mday = 1;
    time.tm_hour = 12;
    return time;
}

// The list borrows what `items` owns. Each item has its own heap allocation, so these pointers
// stay valid when the vector grows, but `items` must outlive the list.
CReportConfigItem* AddReportItem(std::vector<std::unique_ptr<CReportConfigItem>>& items,
                                 std::vector<CReportConfigItem*>& list, const char* id, int type) {
    auto item = std::make_unique<CReportConfigItem>();
    item->SetId(id);
    item->SetDescription((std::string("Item ") + id).c_str());
    item->SetType(type);
    item->SetCount(EReportCount::Application, 5);
    items.push_back(std::move(item));
    list.push_back(items.back().get());
    return list.back();
}

void CollectorTest::SetUp() {
    // Process id and test name keep parallel test processes apart; leftovers under the same name
    // are removed first.
    m_dir = fs::temp_directory_path() / (m_prefix + "-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "cache");
    setenv("XDG_CACHE_HOME", (m_dir / "cache").c_str(), 1);
    setenv("TABULON_CA_FILE", tlspeer::TestPki().caFile.c_str(), 1);
    m_zone = std::make_unique<ScopedTimeZone>("UTC0");
    m_clock = std::make_unique<ScopedCollectorClock>(kCollectorTestNow);
    CLogger::Open((m_dir / "test.log").c_str());
}

void CollectorTest::TearDown() {
    CLogger::Close();
    m_clock.reset();
    m_zone.reset();
    unsetenv("XDG_CACHE_HOME");
    unsetenv("TABULON_CA_FILE");
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(m_dir, ignored);
}

void StartRsim(rsim::RsimProcess& sim, const std::string& address, const std::string& scenario) {
    rsim::RsimProcess::Options options;
    options.address = address;
    options.scenario = scenario;
    options.realPorts = false;
    options.idleSeconds = 20;
    std::string error;
    // The assertion returns from this helper only; the calling code carries on with the test
    // already marked as failed.
    ASSERT_TRUE(sim.Start(TABULON_RSIM, options, error)) << error;
}

RSeriesPorts RsimPorts(const rsim::RsimProcess& sim) {
    RSeriesPorts ports;
    ports.spoe = sim.Port(rsim::Service::kSpoe);
    ports.appId = sim.Port(rsim::Service::kFwl);
    ports.status = sim.Port(rsim::Service::kCtl);
    ports.vpn = sim.Port(rsim::Service::kVpn);
    ports.atd = sim.Port(rsim::Service::kAvd);
    return ports;
}

std::vector<RsimLine> RsimTranscript(const rsim::RsimProcess& sim) {
    std::vector<RsimLine> lines;
    for (const std::string& json : sim.TranscriptLines()) {
        // Lines that are not JSON objects are skipped. An object must hold all four members with
        // the types read here.
        rapidjson::Document document;
        document.Parse(json.c_str());
        if (document.HasParseError() || !document.IsObject()) continue;
        lines.push_back({document["conn"].GetInt(), document["service"].GetString(), document["dir"].GetString(),
                         document["line"].GetString()});
    }
    return lines;
}

void RSeriesSimTest::ResetAppliance() {
    m_appliance = std::make_unique<CApplianceConfigItem>();
    m_appliance->SetId("7");
    m_appliance->SetDescription("Edge");
    m_appliance->SetAddress(m_address.Text().c_str());
    (void)m_appliance->SetUsername("admin");
    (void)m_appliance->SetPassword("secret");
    m_appliance->SetShortTimeout(2);
    m_appliance->SetLongTimeout(3);
}

void RSeriesSimTest::StartSim(const std::string& scenario, const std::string& address) {
    // The assignment destroys an earlier simulator object before the new one starts, so a test can
    // restart on the same address.
    m_sim = std::make_unique<rsim::RsimProcess>();
    StartRsim(*m_sim, address.empty() ? m_address.Text() : address, scenario);
}

// Needs a started simulator. The collector borrows the appliance item, so it must be gone before
// ResetAppliance replaces that item.
std::unique_ptr<CKVFNetworkDataCollector> RSeriesSimTest::NewCollector() {
    auto collector = std::make_unique<CKVFNetworkDataCollector>();
    collector->SetPorts(Ports());
    collector->m_pApplianceConfig = m_appliance.get();
    return collector;
}

std::string RSeriesSimTest::CollectAndDump(const std::vector<CReportConfigItem*>& list) {
    CReportCollection collection;
    collection.SetReportTime(CollectorTestReportTime());
    auto collector = NewCollector();
    collector->m_pReportConfigList = &list;
    collector->AddCollectData(&collection);
    // The collector is destroyed before the dump, so its destructor has finished when the
    // collection is read.
    collector.reset();
    return ReplaceAll(DumpReportCollection(collection), m_address.Text(), "ADDR");
}
