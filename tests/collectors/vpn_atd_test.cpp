// The VPN queries and the threat-detection look-ups of both collectors: the
// R-Series collector against the appliance simulator's VPN and threat-
// detection services, the T-Series collector without a command channel and
// against the T-Series simulator.

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Harness.h"
#include "ReportDump.h"
#include "collectors/KVFNetworkDataCollector.h"
#include "collectors/VFWNetworkDataCollector.h"
#include "collectors/VpnDataCollector.h"
#include "core/ApplianceConfigItem.h"
#include "core/Logger.h"
#include "core/ReportConfigItem.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/SortedReportDataCollection.h"
#include "report/VpnTunnelAvailabilityReportDataItem.h"
#include "report/VpnUsageReportDataItem.h"
#include "rsim/RsimProcess.h"
#include "testpeer/LoopbackAddress.h"
#include "tlspeer/TestPki.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

void ExpectGolden(const std::string& name, const std::string& actual) {
    const std::string path = std::string(TABULON_COLLECTORS_GOLDEN) + "/" + name;
    if (const char* update = std::getenv("TABULON_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << actual;
        return;
    }
    const std::string expected = ReadFile(path);
    ASSERT_FALSE(expected.empty()) << path << " is missing";
    EXPECT_EQ(actual, expected) << "golden file " << path;
}

std::string Text(const CStatus& status) { return status.Text().CStr(); }

// The report window of every test: 2024-06-01 12:00:00 UTC, seven days back
// from yesterday's end: "now - from" 648000, "to - from + 1" 604800.
constexpr int64_t kNow = 1717243200;
constexpr const char* kTimeRange = "seconds 648000 604800 ";

// An R-Series appliance simulator on a loopback address of the test's own,
// the test CA as the trust setting, UTC and a fixed "now", a captured log.
class RSeriesVpnAtdTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("vpnatd-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "cache");
        setenv("XDG_CACHE_HOME", (m_dir / "cache").c_str(), 1);
        setenv("TABULON_CA_FILE", tlspeer::TestPki().caFile.c_str(), 1);
        m_zone = std::make_unique<ScopedTimeZone>("UTC0");
        m_clock = std::make_unique<ScopedCollectorClock>(kNow);
        CLogger::Open((m_dir / "test.log").c_str());
        ResetAppliance();
    }
    void TearDown() override {
        CLogger::Close();
        m_clock.reset();
        m_zone.reset();
        unsetenv("XDG_CACHE_HOME");
        unsetenv("TABULON_CA_FILE");
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    void ResetAppliance() {
        m_appliance = std::make_unique<CApplianceConfigItem>();
        m_appliance->SetId("7");
        m_appliance->SetDescription("Edge");
        m_appliance->SetAddress(m_address.Text().c_str());
        (void)m_appliance->SetUsername("admin");
        (void)m_appliance->SetPassword("secret");
        m_appliance->SetShortTimeout(2);
        m_appliance->SetLongTimeout(3);
    }

    void StartSim(const std::string& scenario) {
        rsim::RsimProcess::Options options;
        options.address = m_address.Text();
        options.scenario = scenario;
        options.realPorts = false;
        options.idleSeconds = 20;
        std::string error;
        m_sim = std::make_unique<rsim::RsimProcess>();
        ASSERT_TRUE(m_sim->Start(TABULON_RSIM, options, error)) << error;
    }

    RSeriesPorts Ports() const {
        RSeriesPorts ports;
        ports.spoe = m_sim->Port(rsim::Service::kSpoe);
        ports.appId = m_sim->Port(rsim::Service::kFwl);
        ports.status = m_sim->Port(rsim::Service::kCtl);
        ports.vpn = m_sim->Port(rsim::Service::kVpn);
        ports.atd = m_sim->Port(rsim::Service::kAvd);
        return ports;
    }

    std::unique_ptr<CKVFNetworkDataCollector> NewCollector() {
        auto collector = std::make_unique<CKVFNetworkDataCollector>();
        collector->SetPorts(Ports());
        collector->m_pApplianceConfig = m_appliance.get();
        return collector;
    }

    // The lines the collector sent to one service, "\n" included.
    std::vector<std::string> Sent(const std::string& service) const {
        std::vector<std::string> sent;
        for (const std::string& json : m_sim->TranscriptLines()) {
            rapidjson::Document document;
            document.Parse(json.c_str());
            if (document.HasParseError() || !document.IsObject()) continue;
            if (std::string(document["dir"].GetString()) != "in") continue;
            if (service != document["service"].GetString()) continue;
            sent.push_back(document["line"].GetString());
        }
        return sent;
    }
    int Connections(const std::string& service) const {
        int count = 0;
        for (const std::string& json : m_sim->TranscriptLines()) {
            rapidjson::Document document;
            document.Parse(json.c_str());
            if (document.HasParseError() || !document.IsObject()) continue;
            if (std::string(document["dir"].GetString()) == "event" &&
                std::string(document["line"].GetString()) == "accepted" && service == document["service"].GetString()) {
                ++count;
            }
        }
        return count;
    }
    std::string Log() const { return ReadFile(m_dir / "test.log"); }

    testpeer::LoopbackAddress m_address;
    std::unique_ptr<rsim::RsimProcess> m_sim;
    std::unique_ptr<CApplianceConfigItem> m_appliance;
    fs::path m_dir;
    std::unique_ptr<ScopedTimeZone> m_zone;
    std::unique_ptr<ScopedCollectorClock> m_clock;
};

// A VPN report data item with the given section counts (clients, operating
// systems, users, tunnels, availability).
std::unique_ptr<CReportConfigItem> VpnItem(int clients, int oses, int users, int tunnels, int availability) {
    auto item = std::make_unique<CReportConfigItem>();
    item->SetId("61");
    item->SetDescription("VPN use");
    item->SetType(kReportTypeVpn);
    item->SetVpnSection(EVpnSection::C2SPeerClients, clients);
    item->SetVpnSection(EVpnSection::C2SPeerOSes, oses);
    item->SetVpnSection(EVpnSection::C2SUsers, users);
    item->SetVpnSection(EVpnSection::S2STunnels, tunnels);
    item->SetVpnSection(EVpnSection::S2STunnelsAvailability, availability);
    return item;
}

// "kind:rows" per sub-report, with "!" for a not-supported one, in kind order.
std::string Shape(const CSortedReportDataCollection& report) {
    std::string shape;
    for (const auto& [kind, subReport] : report.SubReports()) {
        if (!shape.empty()) shape += " ";
        shape += std::to_string(kind) + ":" + std::to_string(subReport->ItemCount());
        if (subReport->IsNotSupported()) shape += "!";
    }
    return shape;
}

// ---------------------------------------------------------------------------
// VPN queries

TEST_F(RSeriesVpnAtdTest, VpnCommandTexts) {
    struct Case {
        const char* name;
        int counts[5];  // clients, oses, users, tunnels, availability
        std::vector<std::string> sent;
    };
    const std::string range = kTimeRange;
    const Case cases[] = {
        {"clients and tunnels",
         {10, 0, 0, 5, 0},
         {"getcommandlevel\n", "getaccountinginfo " + range + " c2sclients 10 s2stunnels 5\n"}},
        {"every section",
         {10, 9, 8, 7, 6},
         {"getcommandlevel\n", "getaccountinginfo " + range + " c2sclients 10 c2soses 9 c2susers 8 s2stunnels 7\n",
          "gets2savailability " + range + "limit 6\n"}},
        {"availability only", {0, 0, 0, 0, 4}, {"getcommandlevel\n", "gets2savailability " + range + "limit 4\n"}},
        {"nothing asked", {0, 0, 0, 0, 0}, {"getcommandlevel\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim("{}");
        auto collector = NewCollector();
        ASSERT_TRUE(collector->DoConnect(kReportTypeVpn).IsOk());
        auto item = VpnItem(c.counts[0], c.counts[1], c.counts[2], c.counts[3], c.counts[4]);
        CSortedReportDataCollection report;
        const CStatus status = collector->CollectVpnData(false, item.get(), &report);
        EXPECT_TRUE(status.IsOk()) << Text(status);
        collector.reset();
        std::vector<std::string> sent = Sent("vpn");
        sent.erase(std::remove_if(sent.begin(), sent.end(),
                                  [](const std::string& line) {
                                      return line == "\n" || line == "dosslcompress\n" || line.rfind("login ", 0) == 0;
                                  }),
                   sent.end());
        EXPECT_EQ(sent, c.sent);
        if (std::string(c.name) == "nothing asked") {
            EXPECT_TRUE(report.SubReports().empty());
        }
    }
}

TEST_F(RSeriesVpnAtdTest, VpnReplies) {
    struct Case {
        const char* name;
        std::string scenario;
        int code;
        std::string shape;
        std::string logged;  // a text the log must hold, or ""
    };
    const std::string usage = R"("rules": [{"service": "vpn", "match": "^getaccountinginfo", "reply": )";
    const Case cases[] = {
        {"all sections", "{}", 0, "66:2 67:2 68:2 69:2 70:2", ""},
        {"command level 0", R"({"commandLevel": 0})", 0, "66:0! 67:0! 68:0! 69:0! 70:0!", ""},
        {"plus without a number",
         R"({"rules": [{"service": "vpn", "match": "^getcommandlevel$", "reply": ["+"]}]})", 0,
         "66:0! 67:0! 68:0! 69:0! 70:0!", ""},
        {"plus and a word",
         R"({"rules": [{"service": "vpn", "match": "^getcommandlevel$", "reply": ["+ abc"]}]})", 0,
         "66:0! 67:0! 68:0! 69:0! 70:0!", ""},
        {"closing line failed", R"({"vpnClosing": "- failed"})", 0, "67:0", ""},
        {"bad rows skipped",
         R"({"vpn": {"c2sclients": ["Client 1|10|1|5|5", "no fields", "Client 2|x|1|1|1", "Client 3|1|1|1|1"],
                     "availability": ["HQ|99500", "HQ|abc|1"]}})",
         0, "66:2 67:1 68:2 69:2 70:2", "Invalid data format in QueryVpnUsageData '"},
        {"foreign header",
         "{" + usage + R"(["+ ok", "preamble|1|1|1|1", "--c2sclients", "A|1|1|1|1", "--other", "Z|1|1|1|1",
                     "--s2stunnels", "T|1|1|1|1", ".", "+ ok"]}]})",
         0, "66:1 67:2 70:1", ""},
        {"usage refused", "{" + usage + R"(["- no accounting"]}]})", 2, "2:1", ""},
        {"availability refused",
         R"({"rules": [{"service": "vpn", "match": "^gets2savailability", "reply": ["- no"]}]})", 2,
         "2:1 66:2 68:2 69:2 70:2", "Error: - no\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim(c.scenario);
        CLogger::Open((m_dir / "test.log").c_str());
        auto collector = NewCollector();
        ASSERT_TRUE(collector->DoConnect(kReportTypeVpn).IsOk());
        auto item = VpnItem(10, 10, 10, 10, 10);
        CSortedReportDataCollection report;
        const CStatus status = collector->CollectVpnData(false, item.get(), &report);
        EXPECT_EQ(status.Code(), c.code) << Text(status);
        EXPECT_EQ(Shape(report), c.shape);
        for (const auto& [kind, subReport] : report.SubReports()) {
            if (kind == kKindErrors) continue;
            EXPECT_EQ(subReport->GetTypeCode(), kReportTypeVpn);
            EXPECT_EQ(subReport->GetEntryCount(), 10);
        }
        if (!c.logged.empty()) {
            EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        }
        if (std::string(c.name) == "command level 0" || std::string(c.name) == "plus without a number") {
            EXPECT_EQ(Sent("vpn").back(), "getcommandlevel\n");
        }
        if (std::string(c.name) == "usage refused") {
            EXPECT_EQ(Text(status), "- no accounting");
        }
    }
}

// The rows of one section, their names and counters.
TEST_F(RSeriesVpnAtdTest, VpnRowsAndMerging) {
    StartSim(R"({"vpn": {"c2susers": ["alice|2400|2|600|1200", "bob|1800|3|410|820", "alice|100|1|1|1"],
                         "availability": ["HQ|99500", "Lab|5"]}})");
    auto collector = NewCollector();
    ASSERT_TRUE(collector->DoConnect(kReportTypeVpn).IsOk());
    auto item = VpnItem(0, 0, 10, 0, 10);
    CSortedReportDataCollection report;
    ASSERT_TRUE(collector->CollectVpnData(false, item.get(), &report).IsOk());
    ASSERT_EQ(Shape(report), "67:2 68:3");
    // A second member of a consolidation group merges into the same sub-reports.
    ASSERT_TRUE(collector->CollectVpnData(true, item.get(), &report).IsOk());
    ASSERT_EQ(Shape(report), "67:2 68:3");
    const auto users = report.SubReports().find(68)->second->Items();
    const auto* alice = dynamic_cast<const CVpnUsageReportDataItem*>(users.front().get());
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(alice->GetName(), "alice");
    // Appended once each by the single source, then both of the member's
    // "alice" rows merged into the first.
    EXPECT_EQ(alice->GetDuration(), 2400 + 2400 + 100);
    EXPECT_EQ(alice->GetCounter1(), 1800 + 1800 + 2);
    EXPECT_EQ(alice->GetCounter2(), 2 + 2 + 1);
    const auto tunnels = report.SubReports().find(67)->second->Items();
    const auto* hq = dynamic_cast<const CVpnTunnelAvailabilityReportDataItem*>(tunnels.front().get());
    ASSERT_NE(hq, nullptr);
    EXPECT_EQ(hq->GetName(), "HQ");
}

// A VPN item collected as one source: status report, then the item's report
// with its headline, the VPN sub-reports and the risk rating.
TEST_F(RSeriesVpnAtdTest, VpnCollectOneSource) {
    StartSim("{}");
    auto item = VpnItem(10, 10, 10, 10, 10);
    std::vector<CReportConfigItem*> list = {item.get()};
    CReportCollection collection;
    struct tm time = {};
    time.tm_year = 124;
    time.tm_mon = 5;
    time.tm_mday = 1;
    time.tm_hour = 12;
    collection.SetReportTime(time);
    auto collector = NewCollector();
    collector->m_pReportConfigList = &list;
    collector->AddCollectData(&collection);
    collector.reset();
    ExpectGolden("rseries_collect_vpn.txt",
                 ReplaceAll(DumpReportCollection(collection), m_address.Text(), "ADDR"));
}

TEST(TSeriesVpn, VpnWithoutCommandChannelReportsNotSupported) {
    ScopedCollectorClock clock(kNow);
    CApplianceConfigItem appliance;
    appliance.SetDescription("T edge");
    appliance.SetAddress("127.0.0.1:1");
    CVFWNetworkDataCollector collector;
    collector.m_pApplianceConfig = &appliance;
    auto item = VpnItem(10, 0, 3, 0, 5);
    CSortedReportDataCollection report;
    EXPECT_TRUE(collector.CollectVpnData(false, item.get(), &report).IsOk());
    EXPECT_EQ(Shape(report), "67:0! 68:0! 70:0!");
}

struct ProbeVpnCollector : CVpnDataCollector {
    using CVpnDataCollector::CVpnDataCollector;
    std::string GetQueryTimeRange(const CReportConfigItem&) override { return kTimeRange; }
    void SetReportTimeRange(const CReportConfigItem&, CReportData&) override {}
};

TEST(VpnCollector, RefusesNullPointers) {
    EXPECT_THROW(ProbeVpnCollector(nullptr, ' '), std::invalid_argument);
    CVFWNetworkDataCollector collector;
    ProbeVpnCollector vpn(&collector, ' ');
    CSortedReportDataCollection report;
    auto item = VpnItem(1, 1, 1, 1, 1);
    EXPECT_THROW((void)vpn.Collect(false, nullptr, &report), std::invalid_argument);
    EXPECT_THROW((void)vpn.Collect(false, item.get(), nullptr), std::invalid_argument);
}

}  // namespace
