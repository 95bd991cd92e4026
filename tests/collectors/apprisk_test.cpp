// The application-risk report on both model lines: the five statistics
// queries with their fixed filter terms, the four reports they fill, and the
// failures that end the collection (each shown in the report it hit).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "CollectorFixture.h"
#include "ReportDump.h"
#include "TSeriesPeer.h"
#include "collectors/KVFNetworkDataCollector.h"
#include "collectors/VFWNetworkDataCollector.h"
#include "core/ApplianceConfigItem.h"
#include "core/Logger.h"
#include "core/ReportConfigItem.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/SortedReportDataCollection.h"
#include "rsim/RsimProcess.h"
#include "testpeer/LoopbackAddress.h"
#include "tlspeer/TestPki.h"

namespace {

namespace fs = std::filesystem;

// Unit days, offset 7, span 7, ten applications and ten risks, nothing else.
void MakeRiskItem(CReportConfigItem& item) {
    item.SetId("61");
    item.SetDescription("Risk");
    item.SetType(kReportTypeApplicationRisk);
    // Sets all counts to zero first, so that only the two set afterwards ask for a table. In the
    // other order this loop would wipe them.
    for (const auto& field : kReportCountFields) item.SetCount(field.count, 0);
    item.SetCount(EReportCount::Application, 10);
    item.SetCount(EReportCount::Risk, 10);
    item.SetTimeUnit(1);
    // Unit, offset and span appear in the expected queries as "days 7 7".
    item.SetTimeOffset(7);
    item.SetTimeSpan(7);
    item.SetReportPrepBy("Network team");
    item.SetReportPrepFor("Board");
}

// Returns the rows of one kind in list order, as text. A report without that kind gives an empty
// list, so a missing table and an empty one look alike here; rows of other classes are skipped.
std::vector<std::string> StatRows(const CSortedReportDataCollection& report, int kind) {
    std::vector<std::string> rows;
    const auto found = report.SubReports().find(kind);
    if (found == report.SubReports().end()) return rows;
    for (const auto& row : found->second->Items()) {
        if (const auto* stats = dynamic_cast<const CKVFReportDataItem*>(row.get())) rows.push_back(stats->GetText().CStr());
    }
    return rows;
}

// Both model lines go through the same steps: a collect method points the appliance at its
// simulator, runs AddCollectData() into m_collection and then keeps the statistics queries from
// the transcript in m_requests. The tests compare the queries, the rows and a dump of the whole
// collection. Reports pile up in m_collection, so a test that collects more than once has to clear
// it in between.
class AppRiskTest : public CollectorTest {
protected:
    AppRiskTest() : CollectorTest("apprisk") {}
    void SetUp() override {
        CollectorTest::SetUp();
        MakeRiskItem(m_item);
        // The list holds a pointer to the member, so a count that a test changes later still
        // reaches the collector.
        m_list.push_back(&m_item);
        m_appliance.SetId("7");
        m_appliance.SetDescription("Edge");
        m_appliance.SetShortTimeout(2);
        m_appliance.SetLongTimeout(3);
    }

    // R-Series: the collection through AddCollectData, which hands a source
    // with one application-risk item to CollectMarketingReportData.
    void CollectRSeries(const std::string& scenario, bool reachable = true) {
        rsim::RsimProcess sim;
        RSeriesPorts ports;
        // An unreachable appliance is made by not starting the simulator at all; the ports then
        // keep their default values.
        if (reachable) {
            // Stops only this method when the simulator does not start. The calling test goes on
            // and fails at its own checks.
            ASSERT_NO_FATAL_FAILURE(StartRsim(sim, m_address.Text(), scenario));
            ports.spoe = sim.Port(rsim::Service::kSpoe);
            ports.appId = sim.Port(rsim::Service::kFwl);
            ports.status = sim.Port(rsim::Service::kCtl);
        }
        m_appliance.SetAddress(m_address.Text().c_str());
        (void)m_appliance.SetUsername("admin");
        (void)m_appliance.SetPassword("secret");
        CKVFNetworkDataCollector collector;
        // The ports have to be set before AddCollectData(), which makes the connections.
        collector.SetPorts(ports);
        collector.m_pApplianceConfig = &m_appliance;
        collector.m_pReportConfigList = &m_list;
        collector.AddCollectData(&m_collection);
        m_requests.clear();
        // Without a simulator there is no transcript to read, and m_requests stays empty.
        if (!reachable) return;
        for (const RsimLine& entry : RsimTranscript(sim)) {
            // Keeps what the appliance received and only the statistics queries, so logins and
            // other commands do not disturb the comparison. The lines retain their newline, which
            // the expected texts therefore carry too.
            if (entry.direction == "in" && entry.line.rfind("stat2", 0) == 0) m_requests.push_back(entry.line);
        }
    }
    void CollectTSeries(TSeriesPeer& peer) {
        // The address already contains the port, so unlike the R-Series collector this one needs
        // no separate port setting.
        m_appliance.SetAddress(peer.Host().c_str());
        (void)m_appliance.SetUsername("tsim-key");
        (void)m_appliance.SetPassword("tsim-secret");
        CVFWNetworkDataCollector collector;
        collector.m_pApplianceConfig = &m_appliance;
        collector.m_pReportConfigList = &m_list;
        collector.AddCollectData(&m_collection);
        m_requests.clear();
        for (const auto& entry : peer.Server().Transcript()) {
            // Only data requests count. The query itself travels in the api_params parameter, and
            // a data request without it is passed over.
            if (entry.path.find("/data") == std::string::npos) continue;
            const auto query = tsim::ParseQuery(entry.query);
            const auto params = query.find("api_params");
            if (params != query.end()) m_requests.push_back(params->second);
        }
    }
    // The address can differ from run to run, so it is replaced by a fixed word before the text is
    // compared with a golden file.
    std::string Dump(const std::string& address) const {
        return ReplaceAll(DumpReportCollection(m_collection), address, "ADDR");
    }

    testpeer::LoopbackAddress m_address;
    CApplianceConfigItem m_appliance;
    CReportConfigItem m_item;
    std::vector<CReportConfigItem*> m_list;
    CReportCollection m_collection;
    std::vector<std::string> m_requests;
};

const char* const kRSeriesScenario = R"({
  "tables": {"app": ["Proxy Tunnel|40|1", "Mail|30|2"], "risk": ["4|400|10", "2|20|1"],
             "domain": ["example.com|9|1", "10.0.0.5|8|1", "2001:db8::1|7|1", "example.org|6|1"]},
  "filters": {
    "risk 4": {"app": ["Proxy Tunnel|400|10"], "risk": ["4|400|10"]},
    "risk 3": {"app": ["HTTP Proxy|300|8", "Proxy Tunnel|5|1"], "risk": ["3|300|8"]},
    "proto 1007": {"app": ["Drive Sync|50|2"]},
    "appProp 4096": {"appProp": ["4096|800|20"], "app": ["File Sharing|800|20"]}
  }
})";

TEST_F(AppRiskTest, AppRiskRSeriesFiveQueriesFourReports) {
    CollectRSeries(kRSeriesScenario);
    // The part that all five queries share. The item asks for ten rows of each table but the query
    // requests 15. The two spaces before "proto" belong to the expected text.
    const std::string base = "stat2 days 7 7 tables app 15 risk 15 ";
    EXPECT_EQ(m_requests, (std::vector<std::string>{base + "filter risk 4 \n", base + "filter risk 3 \n", base + "\n",
                                                    base + "filter  proto 1007 \n", base + "filter appProp 4096 \n"}));
    EXPECT_EQ(m_collection.GetApplicationRiskReport(), 1);
    EXPECT_EQ(m_collection.GetPreparedBy(), "Network team");
    EXPECT_EQ(m_collection.GetPreparedFor(), "Board");
    // Five queries fill four reports because the first two share one. Proxy Tunnel is in both of
    // their replies, so its counters are added: 400 + 5 is 405 and 10 + 1 is 11.
    ASSERT_EQ(m_collection.Reports().size(), 4u);
    // The second reply's rows merge into the first report's tables.
    EXPECT_EQ(StatRows(*m_collection.Reports().front(), 5),
              (std::vector<std::string>{"Proxy Tunnel|405|11", "HTTP Proxy|300|8"}));
    EXPECT_EQ(m_collection.Reports().front()->GetIconSerial(), 7);
    ExpectGolden("apprisk_rseries.txt", Dump(m_address.Text()));
}

// An appliance answers each query with the traffic its filter term selects
// (the simulator's default application file: 2 risk 3, 3 and 21 risk 4,
// 10 risk 2, 21 SaaS): the first report holds each risky application once,
// the second all of them, the third what SSL carries, the fourth SaaS.
TEST_F(AppRiskTest, AppRiskReportsHoldWhatEachFilterSelects) {
    CollectRSeries(R"({
      "tables": {"app": ["2|600|6", "3|300|3", "10|200|2", "21|100|1"],
                 "risk": ["3|600|6", "4|400|4", "2|200|2"]},
      "protocols": {"1007": [2, 10]}
    })");
    ASSERT_EQ(m_collection.Reports().size(), 4u);
    auto report = m_collection.Reports().begin();
    // The rows keep the order of the replies and are not sorted by size: first the two
    // applications of risk 4, then "2|600|6" of risk 3, although its count is the largest.
    EXPECT_EQ(StatRows(**report, 5), (std::vector<std::string>{"3|300|3", "21|100|1", "2|600|6"}));
    EXPECT_EQ(StatRows(**report, 8), (std::vector<std::string>{"4|400|4", "3|600|6"}));
    ++report;
    EXPECT_EQ(StatRows(**report, 5), (std::vector<std::string>{"2|600|6", "3|300|3", "10|200|2", "21|100|1"}));
    ++report;
    // Only the applications listed under protocol 1007 in the scenario, 2 and 10, are left.
    EXPECT_EQ(StatRows(**report, 5), (std::vector<std::string>{"2|600|6", "10|200|2"}));
    ++report;
    EXPECT_EQ(StatRows(**report, 5), (std::vector<std::string>{"21|100|1"}));
}

// The domain rows of the third reply lose the ones named by an address;
// other tables and other replies keep theirs.
TEST_F(AppRiskTest, AppRiskThirdReplyDropsAddressDomains) {
    // The shared item leaves this count at 0. Setting it here, before the collection, is what
    // brings the domain rows into the reports.
    m_item.SetCount(EReportCount::URL, 10);
    CollectRSeries(kRSeriesScenario);
    ASSERT_EQ(m_collection.Reports().size(), 4u);
    // The third reply belongs to the second report, since the first two replies went into the
    // first.
    auto second = std::next(m_collection.Reports().begin());
    // Of the four domain rows the IPv4 and the IPv6 one are gone, and the two names keep their
    // order and counters.
    EXPECT_EQ(StatRows(**second, 11), (std::vector<std::string>{"example.com|9|1", "example.org|6|1"}));
}

TEST_F(AppRiskTest, AppRiskFailures) {
    struct Case {
        const char* name;
        const char* scenario;
        bool reachable;
        size_t reports;
        const char* golden;  // or ""
    };
    // The number of reports shows how far the collection came. The pattern of the last row ends
    // right after "risk 15 ", so only the query without a filter is refused; that is the third
    // query, which fills report 2, and the count is 2.
    const Case cases[] = {
        {"appliance unreachable", "{}", false, 1, "apprisk_rseries_unreachable.txt"},
        {"statistics login refused", R"({"loginReply": {"fwl": "- denied"}})", true, 1, ""},
        {"third query unknown",
         R"({"rules": [{"service": "fwl", "match": "^stat2 days 7 7 tables app 15 risk 15 $", "reply": ["- Unknown Command"]}]})",
         true, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the reports, the report flag and the icon number of the
        // previous case are cleared. Otherwise old reports would be counted and an old flag could
        // satisfy the check below.
        m_collection.Reports().clear();
        m_collection.SetApplicationRiskReport(0);
        m_appliance.SetIconSerial(0);
        CollectRSeries(c.scenario, c.reachable);
        // The collection is marked as an application-risk report even when the appliance was not
        // reached.
        EXPECT_EQ(m_collection.GetApplicationRiskReport(), 1);
        ASSERT_EQ(m_collection.Reports().size(), c.reports);
        const auto& last = *m_collection.Reports().back();
        // The error stands in the last report, the one being filled when the collection stopped.
        EXPECT_EQ(last.SubReports().count(kKindErrors), 1u);
        if (*c.golden != '\0') ExpectGolden(c.golden, Dump(m_address.Text()));
    }
}

TEST_F(AppRiskTest, AppRiskTSeriesFiveQueriesFourReports) {
    tsim::Scenario scenario;
    // The tables answer a query without a filter; the bodies below answer by filter term. A body
    // may leave out a table that was asked for, as the one for risk 3 does with the risk table.
    scenario.tables["app"] = "Proxy Tunnel|40|1\nMail|30|2\n";
    scenario.tables["risk"] = "4|400|10\n";
    scenario.filterBodies["risk,4"] = "--app\nProxy Tunnel|400|10\n--risk\n4|400|10\n";
    scenario.filterBodies["risk,3"] = "--app\nHTTP Proxy|300|8\nProxy Tunnel|5|1\n";
    scenario.filterBodies["proto,1007"] = "--app\nDrive Sync|50|2\n";
    scenario.filterBodies["appProp,4096"] = "--appProp\n4096|800|20\n";
    TSeriesPeer peer(scenario);
    CollectTSeries(peer);
    // The same five queries in the same order as for the R-Series, with commas for blanks. The
    // empty field before "appProp" is part of the expected text.
    const std::string base = "stat2,days,7,7,tables,app,15,risk,15";
    EXPECT_EQ(m_requests, (std::vector<std::string>{base + ",filter,risk,4", base + ",filter,risk,3", base,
                                                    base + ",filter,proto,1007", base + ",filter,,appProp,4096"}));
    // The value also tells the model line: 2 here, 1 for the R-Series.
    EXPECT_EQ(m_collection.GetApplicationRiskReport(), 2);
    ASSERT_EQ(m_collection.Reports().size(), 4u);
    EXPECT_EQ(StatRows(*m_collection.Reports().front(), 5),
              (std::vector<std::string>{"Proxy Tunnel|405|11", "HTTP Proxy|300|8"}));
    ExpectGolden("apprisk_tseries.txt", Dump(peer.Host()));
}

// An error page instead of the fourth reply: the invalid-response sub-report
// in the third report; the reports before it keep what they got.
TEST_F(AppRiskTest, AppRiskTSeriesErrorPage) {
    tsim::Scenario scenario;
    scenario.tables["app"] = "Mail|30|2\n";
    scenario.filterBodies["proto,1007"] = "<!DOCTYPE html>\n<html>busy</html>\n";
    TSeriesPeer peer(scenario);
    CollectTSeries(peer);
    // The bad fourth reply ends the collection, so the fifth query is never sent.
    EXPECT_EQ(m_requests.size(), 4u);
    // The fourth query fills the third report, which is therefore the last and holds the error.
    ASSERT_EQ(m_collection.Reports().size(), 3u);
    EXPECT_EQ(m_collection.Reports().back()->SubReports().count(kKindErrors), 1u);
    ExpectGolden("apprisk_tseries_error_page.txt", Dump(peer.Host()));
}

// A T-Series appliance that refuses both channels: report 1 holds the
// status and appliance-error sub-reports, and the report stays an
// application-risk report of the T-Series line.
TEST_F(AppRiskTest, AppRiskTSeriesConnectionRefused) {
    tsim::Scenario scenario;
    // With both channels off no login can succeed, so the run ends before the first statistics
    // query.
    scenario.rest = false;
    scenario.web = false;
    TSeriesPeer peer(scenario);
    CollectTSeries(peer);
    EXPECT_TRUE(m_requests.empty());
    EXPECT_EQ(m_collection.GetApplicationRiskReport(), 2);
    ASSERT_EQ(m_collection.Reports().size(), 1u);
    const auto& report = *m_collection.Reports().front();
    EXPECT_EQ(report.SubReports().count(kKindStatus), 1u);
    EXPECT_EQ(report.SubReports().count(kKindErrors), 1u);
    // Nothing was collected, so the report has no headline part beside its status and its errors.
    EXPECT_EQ(report.SubReports().count(kKindHeadline), 0u);
}

}  // namespace
