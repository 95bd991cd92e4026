// The VPN queries and the threat-detection look-ups of both collectors: the
// R-Series collector against the appliance simulator's VPN and threat-
// detection services, the T-Series collector without a command channel and
// against the T-Series simulator.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "CollectorFixture.h"
#include "ReportDump.h"
#include "collectors/AtdClient.h"
#include "collectors/AtdReply.h"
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

// The report window of every test: 2024-06-01 12:00:00 UTC, seven days back
// from yesterday's end: "now - from" 648000, "to - from + 1" 604800.
constexpr int64_t kNow = kCollectorTestNow;
// The window ends at midnight, 12 hours or 43200 seconds before "now"; with seven days of 86400
// seconds that makes 604800 + 43200 = 648000. The trailing space belongs to the text: the
// accounting command adds one more and so has two in a row, the availability command does not.
constexpr const char* kTimeRange = "seconds 648000 604800 ";

// An R-Series appliance simulator on a loopback address of the test's own,
// the test CA as the trust setting, UTC and a fixed "now", a captured log.
class RSeriesVpnAtdTest : public RSeriesSimTest {
protected:
    RSeriesVpnAtdTest() : RSeriesSimTest("vpnatd") {}

    // The lines the collector sent to one service, "\n" included.
    std::vector<std::string> Sent(const std::string& service) const {
        std::vector<std::string> sent;
        for (const RsimLine& entry : RsimTranscript(*m_sim)) {
            if (entry.direction != "in") continue;
            if (service != entry.service) continue;
            sent.push_back(entry.line);
        }
        return sent;
    }
    // Counts accepted connections, including those on which no line was ever exchanged, which
    // Sent() could not show.
    int Connections(const std::string& service) const {
        int count = 0;
        for (const RsimLine& entry : RsimTranscript(*m_sim)) {
            if (entry.direction == "event" && entry.line == "accepted" && service == entry.service) ++count;
        }
        return count;
    }
    // Waits until the simulator has recorded the end of every connection, so
    // that lines the collector sent last are in the transcript.
    void Settle() const {
        // At most 500 rounds of 10 ms, about five seconds, and then it returns without an error,
        // leaving the verdict to the checks that follow. The collector must be gone before the
        // call: a connection it still holds open keeps the two counts apart for the full time.
        for (int round = 0; round < 500; ++round) {
            int accepted = 0;
            int closed = 0;
            for (const RsimLine& entry : RsimTranscript(*m_sim)) {
                if (entry.direction != "event") continue;
                accepted += entry.line == "accepted";
                closed += entry.line == "closed";
            }
            if (closed >= accepted) return;
            usleep(10000);
        }
    }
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
    // The kinds in these tests are 66 for tunnels, 67 for availability, 68 for users, 69 for
    // operating systems and 70 for clients. The order of the text is therefore not the order of
    // VpnItem()'s parameters.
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
    // The four usage sections share one command, in a fixed order and without those whose count is
    // 0, while availability has a command of its own. With nothing asked for, the command level is
    // still requested but no query follows.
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
        // Destroying the collector closes its connections, which Settle() waits for; in the
        // opposite order it would run into its time limit.
        collector.reset();
        Settle();
        std::vector<std::string> sent = Sent("vpn");
        // Drops the lines that set up the connection, namely empty lines, the TLS request and the
        // login, so that the comparison sees just the queries.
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
    // The beginning of a rule that replaces the simulator's answer to the accounting command. It
    // is no complete JSON text: each case that uses it puts "{" in front and adds the reply list
    // and the closing brackets.
    const std::string usage = R"("rules": [{"service": "vpn", "match": "^getaccountinginfo", "reply": )";
    // A command level of 0, a bare "+" and a "+" with a word count alike: the requested sections
    // are marked as not supported and the status stays good. A refused accounting query ends the
    // collection with one error row and no availability, whereas a refused availability query
    // keeps the four usage sections already collected.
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
        // Ten entries are requested per section, more than the simulator supplies, so the row
        // counts in the shapes come from the replies and not from the limit.
        auto item = VpnItem(10, 10, 10, 10, 10);
        CSortedReportDataCollection report;
        const CStatus status = collector->CollectVpnData(false, item.get(), &report);
        EXPECT_EQ(status.Code(), c.code) << Text(status);
        // In "bad rows skipped", two of the four client rows and one of the two availability rows
        // are unusable, which leaves 70:2 and 67:1. In "foreign header", the row before the first
        // header and the row under "--other" are dropped, which leaves one client and one tunnel.
        EXPECT_EQ(Shape(report), c.shape);
        for (const auto& [kind, subReport] : report.SubReports()) {
            // The error sub-report is created by the failure and not by the item, so the item's
            // type and entry count are not expected on it.
            if (kind == kKindErrors) continue;
            EXPECT_EQ(subReport->GetTypeCode(), kReportTypeVpn);
            // This is the requested number, not the number of rows received; it is 10 even for a
            // section without rows.
            EXPECT_EQ(subReport->GetEntryCount(), 10);
        }
        if (!c.logged.empty()) {
            EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        }
        // The command level has to be the last line sent: without a usable level, no query may
        // follow it.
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
    // The user "alice" appears twice in one reply on purpose, to show the difference between
    // appending and merging.
    StartSim(R"({"vpn": {"c2susers": ["alice|2400|2|600|1200", "bob|1800|3|410|820", "alice|100|1|1|1"],
                         "availability": ["HQ|99500", "Lab|5"]}})");
    auto collector = NewCollector();
    ASSERT_TRUE(collector->DoConnect(kReportTypeVpn).IsOk());
    auto item = VpnItem(0, 0, 10, 0, 10);
    CSortedReportDataCollection report;
    // Collected as a single source, rows are appended as they come, so both "alice" rows stay and
    // the users section has 3 rows.
    ASSERT_TRUE(collector->CollectVpnData(false, item.get(), &report).IsOk());
    ASSERT_EQ(Shape(report), "67:2 68:3");
    // A second member of a consolidation group merges into the same sub-reports.
    ASSERT_TRUE(collector->CollectVpnData(true, item.get(), &report).IsOk());
    ASSERT_EQ(Shape(report), "67:2 68:3");
    // The local copy of the result has to stay in scope, because the pointer taken from its first
    // element below does not own the row. Using find() without a check is fine after the shape was
    // asserted.
    const auto users = report.SubReports().find(68)->second->Items();
    const auto* alice = dynamic_cast<const CVpnUsageReportDataItem*>(users.front().get());
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(alice->GetName(), "alice");
    // Appended once each by the single source, then both of the member's
    // "alice" rows merged into the first.
    EXPECT_EQ(alice->GetDuration(), 2400 + 2400 + 100);
    // Counter 1 is the sum of a row's last two columns, 600 + 1200 = 1800 for the first "alice"
    // row and 1 + 1 = 2 for the second; counter 2 is the column before them.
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
    // The list holds plain pointers, so the item has to outlive the collection.
    std::vector<CReportConfigItem*> list = {item.get()};
    ExpectGolden("rseries_collect_vpn.txt", CollectAndDump(list));
}

TEST(TSeriesVpn, VpnWithoutCommandChannelReportsNotSupported) {
    ScopedCollectorClock clock(kNow);
    // Declared before the collector, which keeps just its address, so that it is destroyed after
    // it.
    CApplianceConfigItem appliance;
    appliance.SetDescription("T edge");
    appliance.SetAddress("127.0.0.1:1");
    CVFWNetworkDataCollector collector;
    collector.m_pApplianceConfig = &appliance;
    auto item = VpnItem(10, 0, 3, 0, 5);
    CSortedReportDataCollection report;
    // No connection is made first, and this still succeeds: lacking the channel is a property of
    // the appliance, not a failure. The two sections with count 0 do not appear at all, while the
    // other three appear marked and empty.
    EXPECT_TRUE(collector.CollectVpnData(false, item.get(), &report).IsOk());
    EXPECT_EQ(Shape(report), "67:0! 68:0! 70:0!");
}

// Fills in the two hooks that otherwise depend on a concrete collector, the time range of the
// query and that of the report, so that the VPN collector can be tested alone.
struct ProbeVpnCollector : CVpnDataCollector {
    using CVpnDataCollector::CVpnDataCollector;
    std::string GetQueryTimeRange(const CReportConfigItem&) override { return kTimeRange; }
    void SetReportTimeRange(const CReportConfigItem&, CReportData&) override {}
};

TEST(VpnCollector, RefusesNullPointers) {
    // A missing parent collector is refused at construction, a missing item or report when
    // collecting. Each call below passes one null pointer and is otherwise valid, so the exception
    // can be traced to that argument.
    EXPECT_THROW(ProbeVpnCollector(nullptr, ' '), std::invalid_argument);
    CVFWNetworkDataCollector collector;
    ProbeVpnCollector vpn(&collector, ' ');
    CSortedReportDataCollection report;
    auto item = VpnItem(1, 1, 1, 1, 1);
    EXPECT_THROW((void)vpn.Collect(false, nullptr, &report), std::invalid_argument);
    EXPECT_THROW((void)vpn.Collect(false, item.get(), nullptr), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Threat-detection look-ups

TEST(AtdReply, DataLinesToRecordMembers) {
    // "report.pdf", "2026-01-01", "http://example.com/r" in Base64.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        const char* key;
        const char* fileName;
        int32_t severity;
        const char* start;
        int32_t blocked;
        int32_t delivered;
        const char* type;
        int32_t policy;
        const char* first;
        const char* url;
        const char* origin;
    };
    // A line holds key, file name, severity, start time, blocked, delivered, type, policy, first
    // occurrence, URL and origin; file name, first occurrence and URL are in Base64. The name "x"
    // therefore decodes to nothing, while "eA==" gives "x". The line ending is not part of the
    // origin.
    const Case cases[] = {
        {"eleven fields",
         {"f1|cmVwb3J0LnBkZg==|3|1700000000|2|5|pdf|1|MjAyNi0wMS0wMQ==|aHR0cDovL2V4YW1wbGUuY29tL3I=|mail\r\n"},
         "f1", "report.pdf", 3, "1700000000", 2, 5, "pdf", 1, "2026-01-01", "http://example.com/r", "mail"},
        {"empty first occurrence and URL", {"f1|cmVwb3J0LnBkZg==|3|9|2|5|pdf|1|||web"},
         "f1", "report.pdf", 3, "9", 2, 5, "pdf", 1, "", "", "web"},
        {"a word in a number field keeps the earlier value",
         {"f1|x|3|9|7|5|pdf|1|||web", "f1|x|4|9|many|6|pdf|2|||web"},
         "f1", "", 4, "9", 7, 6, "pdf", 2, "", "", "web"},
        {"a shorter second line keeps the rest of the first",
         {"f1|cmVwb3J0LnBkZg==|3|9|2|5|pdf|1|MjAyNi0wMS0wMQ==|aHR0cDovL2V4YW1wbGUuY29tL3I=|mail", "f2|eA==|8"},
         "f2", "x", 8, "9", 2, 5, "pdf", 1, "2026-01-01", "http://example.com/r", "mail"},
        {"fields after the eleventh ignored", {"f1||1|2|3|4|exe|5|||mail|extra|more"},
         "f1", "", 1, "2", 3, 4, "exe", 5, "", "", "mail"},
        {"number beyond 32 bits", {"f1||4294967296|2|-3|4|exe|5|||mail"},
         "f1", "", 0, "2", -3, 4, "exe", 5, "", "", "mail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAtdQuarantineReply reply(8);
        // The status line has to come first: data is taken over only after the "+".
        EXPECT_TRUE(reply.Feed("+ ok\n"));
        // Several data lines write into the same record. A later line replaces the fields it
        // carries and leaves the others, so after "f2|eA==|8" the key, name and severity are new
        // and the rest still stems from "f1".
        for (const std::string& line : c.lines) EXPECT_TRUE(reply.Feed(line));
        EXPECT_EQ(reply.Result(CStatus(0)).Code(), 0);
        const CMaliciousFileRecord& r = reply.Record();
        EXPECT_EQ(r.m_strKey, c.key);
        EXPECT_EQ(r.m_strFileName, c.fileName);
        // The severity 4294967296, which is 2 to the power of 32, ends up as 0 and is not cut to
        // the largest 32-bit value.
        EXPECT_EQ(r.m_nSeverity, c.severity);
        EXPECT_EQ(r.m_strStartTime, c.start);
        EXPECT_EQ(r.m_nBlockedCount, c.blocked);
        EXPECT_EQ(r.m_nDeliveredCount, c.delivered);
        EXPECT_EQ(r.m_strFileType, c.type);
        EXPECT_EQ(r.m_nFilePolicy, c.policy);
        EXPECT_EQ(r.m_strFirstOccurrence, c.first);
        EXPECT_EQ(r.m_strOriginalUrl, c.url);
        EXPECT_EQ(r.m_strOrigin, c.origin);
    }
}

TEST(AtdReply, StatusLinesAndKeys) {
    struct Case {
        const char* name;
        int protValue;
        std::vector<std::string> lines;
        bool goesOn;  // Feed of the last line
        int code;
    };
    // Feed() returns whether the caller should go on reading. With protocol value 8 a refusal ends
    // the reply at once; with 7 the reader continues, but whatever follows the refusal must not
    // reach the record.
    const Case cases[] = {
        {"found", 8, {"+ ok\n", "f1|||||||||"}, true, 0},
        {"refused, protocol value 8 ends at once", 8, {"- not found\n"}, false, 2},
        {"refused, protocol value 7 reads on", 7, {"- not found\n"}, true, 2},
        {"lines before the status line skipped", 8, {"noise\n", "+ ok\n"}, true, 0},
        {"no status line", 8, {}, true, 2},
        {"data after a refusal ignored", 7, {"- no\n", "f1|x|1"}, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAtdQuarantineReply reply(c.protValue);
        // Keeps its initial value when a case feeds no line; such a reply without a status line
        // still ends in code 2.
        bool goesOn = true;
        for (const std::string& line : c.lines) goesOn = reply.Feed(line);
        EXPECT_EQ(goesOn, c.goesOn);
        // The argument is the outcome of the read. With 0, the reply's own verdict decides; a
        // failed read takes precedence, as the code 12 below shows.
        EXPECT_EQ(reply.Result(CStatus(0)).Code(), c.code);
        if (c.code != 0) {
            EXPECT_EQ(reply.Record().m_strKey, "");
        }
    }
    // A failed read is the outcome, with what was parsed so far.
    CAtdQuarantineReply cut(8);
    cut.Feed("+ ok\n");
    // A line cut off after its fourth field: the start time is already "4", while the blocked
    // count was not reached and stays 0.
    cut.Feed("f1|||4");
    EXPECT_EQ(cut.Result(CStatus(12)).Code(), 12);
    EXPECT_EQ(cut.Record().m_nBlockedCount, 0);
    EXPECT_EQ(cut.Record().m_strStartTime, "4");

    // The key is the first non-empty part between semicolons, so a leading semicolon is skipped
    // and ";f1;x" still gives "f1". Without such a part the key is empty.
    const std::pair<const char*, const char*> keys[] = {
        {"f1;report.pdf", "f1"}, {";f1;x", "f1"}, {"f1", "f1"}, {"", ""}, {";", ""}};
    for (const auto& [name, key] : keys) EXPECT_EQ(MaliciousFileKey(name), key) << name;

    MaliciousFileTable table;
    CMaliciousFileRecord record;
    record.m_strKey = "f1";
    record.m_strFileName = "first";
    // One below the limit, so that adding 5 would overflow; the sum has to stop at INT32_MAX.
    record.m_nBlockedCount = INT32_MAX - 1;
    record.m_nDeliveredCount = 1;
    MergeMaliciousFileRecord(table, record);
    record.m_strFileName = "second";
    record.m_nBlockedCount = 5;
    // The same record is merged again under the key "f1": the counters are added, 1 + 1 = 2 for
    // the delivered ones, whereas the file name of the first record is kept.
    MergeMaliciousFileRecord(table, record);
    EXPECT_EQ(table["f1"].m_strFileName, "first");
    EXPECT_EQ(table["f1"].m_nBlockedCount, INT32_MAX);
    EXPECT_EQ(table["f1"].m_nDeliveredCount, 2);
}

// Builds an alert row as the look-up reads it: the text before the first "|" names the file, so
// "f1;report.pdf|3|1" leads to a query for "f1" and "|1|1" to none.
std::shared_ptr<CKVFReportDataItem> AtdRow(const char* text) {
    auto row = std::make_shared<CKVFReportDataItem>();
    row->SetKind(25);
    row->SetText(CBasicString(text));
    return row;
}

TEST_F(RSeriesVpnAtdTest, AtdQueriesAgainstTheService) {
    struct Case {
        const char* name;
        std::string scenario;
        std::vector<const char*> rows;
        std::vector<int> codes;
        int queries;
        std::vector<std::string> stored;  // keys in the table afterwards
    };
    // A rule for the file query, to be completed by the case that uses it in the same way as the
    // accounting rule in VpnReplies.
    const std::string only = R"("rules": [{"service": "avd", "match": "^atdquarantinefilequery", "reply": )";
    // A found file is stored, so a second row with its key needs no query; a failure is not stored
    // and is asked again. A record under another key than the one asked for counts as not found.
    // In the last case, the "." left unread after the refusal is taken for the answer to "f1",
    // which therefore fails as well.
    const Case cases[] = {
        {"same key twice: one query", "{}", {"f1;report.pdf|3|1", "f1;copy.pdf|1|1"}, {0, 0}, 1, {"f1"}},
        {"row without a file", "{}", {"|1|1"}, {0}, 0, {}},
        {"unknown file", "{}", {"f9;x|1|1", "f9;x|1|1"}, {2, 2}, 2, {}},
        {"reply for another file", R"({"atd": {"f2": "other|eA==|1|2|3|4|exe|5|||mail"}})",
         {"f2;x|1|1", "f2;x|1|1"}, {2, 2}, 2, {}},
        {"reply ends before its status line", "{" + only + R"(["."]}]})", {"f1;x|1|1"}, {2}, 1, {}},
        {"protocol value 7 reads to the end", R"({"protValue": 7})", {"f9;x|1|1", "f1;x|1|1"}, {2, 0}, 2, {"f1"}},
        {"protocol value 8 stops at the refusal",
         R"({"protValue": 8, "rules": [{"service": "avd", "match": "^atdquarantinefilequery f9", "reply": ["- no"]}]})",
         {"f9;x|1|1", "f1;x|1|1"}, {2, 0}, 2, {"f1"}},
        {"protocol value 8 leaves the rest unread",
         R"({"protValue": 8, "rules": [{"service": "avd", "match": "^atdquarantinefilequery f9", "reply": ["- no", "."]}]})",
         {"f9;x|1|1", "f1;x|1|1"}, {2, 2}, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim(c.scenario);
        // One collector serves all rows of a case, because connection and unread input carry over
        // from one row to the next.
        auto collector = NewCollector();
        MaliciousFileTable table;
        for (size_t k = 0; k < c.rows.size(); ++k) {
            // The row is a temporary, but it lives until the end of this statement and thus for
            // the whole call.
            const CStatus status = collector->QueryMaliciousFileDetails(&table, AtdRow(c.rows[k]).get());
            EXPECT_EQ(status.Code(), c.codes[k]) << k << " " << Text(status);
        }
        collector.reset();
        Settle();
        int queries = 0;
        for (const std::string& line : Sent("avd")) queries += line.rfind("atdquarantinefilequery ", 0) == 0;
        EXPECT_EQ(queries, c.queries);
        std::vector<std::string> stored;
        for (const auto& [key, record] : table) stored.push_back(key);
        // Sorted so that the comparison does not depend on the order in which the table is walked.
        std::sort(stored.begin(), stored.end());
        EXPECT_EQ(stored, c.stored);
        if (std::string(c.name) == "same key twice: one query") {
            const CMaliciousFileRecord& r = table["f1"];
            EXPECT_EQ(r.m_strFileName, "report.pdf");
            EXPECT_EQ(r.m_nSeverity, 3);
            EXPECT_EQ(r.m_strStartTime, "1700000000");
            EXPECT_EQ(r.m_nBlockedCount, 2);
            EXPECT_EQ(r.m_nDeliveredCount, 5);
            EXPECT_EQ(r.m_strOriginalUrl, "http://example.com/r");
            // Both rows are covered by one exchange with the first service. Its lines are recorded
            // without a line break, unlike those of the other services.
            EXPECT_EQ(Connections("spoe"), 1);
            EXPECT_EQ(Sent("spoe"), (std::vector<std::string>{"CMDVER", "AVD"}));
        }
        if (std::string(c.name) == "row without a file") {
            // A row without a file must be settled before a connection is attempted, so neither
            // service may have seen one.
            EXPECT_EQ(Connections("spoe") + Connections("avd"), 0);
        }
    }
}

// The service cannot be reached: the first row learns why, the later ones
// get code 2 without a second attempt.
TEST_F(RSeriesVpnAtdTest, AtdServiceUnreachableIsTriedOnce) {
    // The first service accepts and hangs up, the second does not listen. The expected text names
    // the second one's port, so the failure of the first does not end the attempt.
    StartSim(R"({"listen": {"spoe": "close", "avd": "off"}})");
    auto collector = NewCollector();
    MaliciousFileTable table;
    const CStatus first = collector->QueryMaliciousFileDetails(&table, AtdRow("f1;a|1|1").get());
    EXPECT_EQ(first.Code(), 2);
    const std::string expected =
        "Could not connect to " + m_address.Text() + ":" + std::to_string(m_sim->Port(rsim::Service::kAvd)) + ": ";
    // Only the beginning is compared, as the reason given by the system follows it.
    EXPECT_EQ(Text(first).rfind(expected, 0), 0u) << Text(first);
    const CStatus second = collector->QueryMaliciousFileDetails(&table, AtdRow("f2;b|1|1").get());
    collector.reset();
    Settle();
    EXPECT_EQ(second.Code(), 2);
    // The second row gets just the standard text for code 2. The detailed reason belongs to the
    // attempt itself, which the collector remembers as failed and does not repeat.
    EXPECT_EQ(Text(second), CStatus(2).Text().CStr());
    EXPECT_EQ(Connections("spoe"), 1);
    EXPECT_TRUE(table.empty());
}

TEST_F(RSeriesVpnAtdTest, AtdLoginOutcomes) {
    struct Case {
        const char* name;
        const char* scenario;
        const char* error;  // empty: logged in
        int protValue;
    };
    // An empty error text marks the cases that must log in, and the protocol value is compared for
    // those alone. A login reply without such a value is accepted and counts as 0.
    const Case cases[] = {
        {"protocol value from the login reply", R"({"protValue": 7})", "", 7},
        {"login reply without a protocol value", R"({"loginReply": {"avd": "+ ok"}})", "", 0},
        {"login refused", R"({"loginReply": {"avd": "- denied"}})", "Connection to ATDProtectionUI REFUSED", 0},
        {"TLS refused", R"({"sslReply": {"avd": "- no"}})", "SSL Handshake failed", 0},
        {"unexpected answer to dosslcompress", R"({"sslReply": {"avd": "hello"}})",
         "Connection to ATD Protection UI refused", 0},
        {"untrusted certificate", R"({"certificate": "self-signed"})",
         "SSL Plugin failed: the certificate of 127.0.0.* is not trusted (self-signed certificate)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim(c.scenario);
        CAtdClient client(m_appliance.get(), m_sim->Port(rsim::Service::kSpoe), m_sim->Port(rsim::Service::kAvd));
        const CStatus status = client.Connect(m_address.Text());
        if (*c.error == '\0') {
            EXPECT_TRUE(status.IsOk()) << Text(status);
            EXPECT_TRUE(client.IsConnected());
            EXPECT_EQ(client.ProtValue(), c.protValue);
        } else {
            // The test's loopback address is replaced by a fixed pattern, so that the expected
            // text does not depend on which address was picked.
            EXPECT_EQ(ReplaceAll(Text(status), m_address.Text(), "127.0.0.*"), c.error);
            EXPECT_FALSE(client.IsConnected());
            // After a failed login a query has to report code 2 by itself, so callers need not ask
            // IsConnected() first.
            EXPECT_EQ(client.QueryQuarantineFiles("f1").first.Code(), 2);
        }
    }
}

// A name that did not resolve is no address: nothing is connected to (it
// used to go to 255.255.255.255).
TEST_F(RSeriesVpnAtdTest, AtdUnresolvedNameConnectsNowhere) {
    StartSim("{}");
    // The simulator is running and both ports are real, which leaves the unresolved name as the
    // sole cause of the failure.
    CAtdClient client(m_appliance.get(), m_sim->Port(rsim::Service::kSpoe), m_sim->Port(rsim::Service::kAvd));
    const CStatus status = client.Connect("edge");
    const std::string endpoint = "edge:" + std::to_string(m_sim->Port(rsim::Service::kAvd));
    EXPECT_EQ(Text(status), "Could not connect to " + endpoint + ": Invalid IP-Address: '" + endpoint + "'");
    EXPECT_FALSE(client.IsConnected());
}

// A security item with threat-detection alerts, collected as one source:
// the alert rows' files land in the appliance's table.
TEST_F(RSeriesVpnAtdTest, AtdCollectOneSource) {
    StartSim("{}");
    auto item = std::make_unique<CReportConfigItem>();
    item->SetId("62");
    item->SetType(kReportTypeSecurity);
    item->SetCount(EReportCount::Atd, 10);
    std::vector<CReportConfigItem*> list = {item.get()};
    CReportCollection collection;
    auto collector = NewCollector();
    // The collector keeps only the address of the list, and the list that of the item, so both are
    // declared before it and outlive it.
    collector->m_pReportConfigList = &list;
    collector->AddCollectData(&collection);
    // The results can still be read after this, since the table belongs to the appliance and not
    // to the collector.
    collector.reset();
    Settle();
    // Asserted and not just expected, because at() below throws if the key is missing.
    ASSERT_EQ(m_appliance->MaliciousFiles().count("f1"), 1u);
    EXPECT_EQ(m_appliance->MaliciousFiles().at("f1").m_strFileName, "report.pdf");
    int queries = 0;
    for (const std::string& line : Sent("avd")) queries += line.rfind("atdquarantinefilequery ", 0) == 0;
    EXPECT_EQ(queries, 1);
}

}  // namespace
