// The R-Series collector against the appliance simulator: connection and
// session, statistics requests, preparation (status, databases with the data
// cache, icons) and the collection of one source. Each test starts its own
// simulator on a leased loopback address with ports of the kernel's choice,
// which the collector learns through its port map.

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CollectorFixture.h"
#include "ReportDump.h"
#include "collectors/CollectorFactory.h"
#include "collectors/KVFNetworkDataCollector.h"
#include "report/ErrorReportDataItem.h"
#include "collectors/RSeriesReplies.h"
#include "core/ApplianceConfigItem.h"
#include "core/CustomizationConfigItem.h"
#include "core/DocumentConfigItem.h"
#include "core/DocumentSourceNode.h"
#include "report/PDFReportWorker.h"
#include "core/Logger.h"
#include "core/ReportConfigItem.h"
#include "support/KVVersion.h"
#include "report/CachedDataHelper.h"
#include "report/IPSRulesTable.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/SortedReportDataCollection.h"
#include "rsim/RsimProcess.h"
#include "testpeer/LoopbackAddress.h"
#include "tlspeer/TestPki.h"
#include "transobj7/AppDB.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The application statistics item (answered with "stat2").
void SetApplicationStatsItem(CReportConfigItem& item) {
    item.SetId("22");
    item.SetType(2);
    item.SetCount(EReportCount::Application, 5);
}

// Test environment: the test CA as the trust setting, a cache folder of its
// own, UTC and a fixed "now" for the report windows, a captured log.
class RSeriesTest : public RSeriesSimTest {
protected:
    RSeriesTest() : RSeriesSimTest("rseries") {}

    // Reads the transcript of the simulator running now. Each StartSim() brings a new one, so the
    // counts below start from zero again after it.
    std::vector<RsimLine> Transcript() const { return RsimTranscript(*m_sim); }
    // What the collector sent, one "service: line" per line received.
    std::vector<std::string> Sent() const {
        std::vector<std::string> sent;
        for (const RsimLine& entry : Transcript()) {
            if (entry.direction == "in") sent.push_back(entry.service + ": " + entry.line);
        }
        return sent;
    }
    std::vector<std::string> SentCommands() const {
        std::vector<std::string> commands;
        for (const RsimLine& entry : Transcript()) {
            if (entry.direction != "in") continue;
            std::string line = entry.line;
            // The line feed goes before the word is cut out, or a command without arguments would
            // keep it. "login admin ***\n" gives "login", and a line of just "\n" gives an empty
            // word.
            if (!line.empty() && line.back() == '\n') line.pop_back();
            const std::string word = line.substr(0, line.find(' '));
            commands.push_back(word);
        }
        return commands;
    }
    // Matches the start of the line, so a caller ends the prefix with a space to tell "stat " from
    // "stat2 ".
    int Count(const std::string& prefix) const {
        int count = 0;
        for (const RsimLine& entry : Transcript()) {
            if (entry.direction == "in" && entry.line.rfind(prefix, 0) == 0) ++count;
        }
        return count;
    }
    // The exchange without the simulator's own events, one line per line sent
    // or received: connection, service, direction, the line with "\n" shown.
    std::string TranscriptText() const {
        std::string text;
        for (const RsimLine& entry : Transcript()) {
            if (entry.direction == "event") continue;
            text += std::to_string(entry.connection) + " " + entry.service + " " + entry.direction + " " +
                    ReplaceAll(entry.line, "\n", "\\n") + "\n";
        }
        // The leased address differs from run to run; replacing it with ADDR keeps the text fit
        // for a golden file.
        return ReplaceAll(text, m_address.Text(), "ADDR");
    }
    fs::path CachedDBs() const { return m_dir / "cache" / "Veltrane" / "VeltraneTabulon" / "CachedDBs"; }
};

// ---------------------------------------------------------------------------
// Short replies read as values

TEST(RSeriesReplies, ValuesOfShortReplies) {
    struct StampCase {
        const char* text;
        bool ok;
        uint64_t stamp;
    };
    // Leading blanks are skipped and text after the digits is ignored. 18446744073709551615 is the
    // largest 64-bit value and still counts; one more is an error, not a wrapped number, and so is
    // a sign.
    const StampCase stamps[] = {{" 1000\n", true, 1000},          {"\t42abc", true, 42},
                                {"abc", false, 0},                {"", false, 0},
                                {"18446744073709551615", true, UINT64_MAX}, {"18446744073709551616", false, 0},
                                {"-5", false, 0}};
    for (const StampCase& c : stamps) {
        SCOPED_TRACE(c.text);
        uint64_t stamp = 0;
        EXPECT_EQ(ParseFileStamp(c.text, stamp), c.ok);
        EXPECT_EQ(stamp, c.stamp);
    }
    struct SerialCase {
        const char* reply;
        bool ok;
        uint32_t serial;
    };
    // Both the "+" and a number that fits 32 bits are needed: 4294967296 is one too many and
    // leaves the serial at 0.
    const SerialCase serials[] = {{"+ 12\n", true, 12}, {"+ 7", true, 7},          {"+ x\n", false, 0},
                                  {"+", false, 0},       {"+ 4294967296", false, 0}, {"- no\n", false, 0}};
    for (const SerialCase& c : serials) {
        SCOPED_TRACE(c.reply);
        uint32_t serial = 0;
        EXPECT_EQ(ParseIconSerial(c.reply, serial), c.ok);
        EXPECT_EQ(serial, c.serial);
    }
    struct LevelCase {
        const char* reply;
        bool ok;
        int level;
    };
    // The level starts at 5 so that a refused reply can be seen to leave it alone, while a "+"
    // without a number counts as success and sets 0.
    const LevelCase levels[] = {{"+\n", true, 0}, {"+ 12\n", true, 12}, {"+ x", true, 0}, {"- no\n", false, 5},
                                {"", false, 5}};
    for (const LevelCase& c : levels) {
        SCOPED_TRACE(c.reply);
        int level = 5;
        EXPECT_EQ(ParseFeatureLevel(c.reply, level), c.ok);
        EXPECT_EQ(level, c.level);
    }
    // The name stops at the second "=", and blanks and line ends around it are cut. A line with
    // nothing after the first "=" gives an empty name, not an error.
    EXPECT_EQ(ParseNameLine("NAME=rsim-appliance=unit\n"), "rsim-appliance");
    EXPECT_EQ(ParseNameLine("NAME= edge one \r\n"), "edge one");
    EXPECT_EQ(ParseNameLine("NAME="), "");
}

// ---------------------------------------------------------------------------
// Connection and session

TEST_F(RSeriesTest, RSeriesConnectStatisticsServiceExchange) {
    StartSim("{}");
    auto collector = NewCollector();
    const CStatus status = collector->DoConnect(2);
    ASSERT_TRUE(status.IsOk()) << Text(status);
    EXPECT_EQ(collector->ConnectedService(), 1);
    EXPECT_EQ(collector->AppIdFeatureLevel(), 3);
    // Asked again: nothing goes out.
    const size_t before = Sent().size();
    // Types 2 and 12 use the same service, so the open connection serves both. The count taken
    // before this call must still hold at the end of the test, which also shows that disconnecting
    // sends no line.
    ASSERT_TRUE(collector->DoConnect(12).IsOk());
    collector->DoDisconnect();
    EXPECT_EQ(collector->ConnectedService(), 0);
    // Two statistics connections are opened one after the other, each through its own CMDVER and
    // FWL exchange. The first logs in and sends flushappstat; the second names itself with an
    // empty line and appstat2 before its handshake, and its login has two spaces that masking
    // keeps.
    const std::vector<std::string> expected = {
        "spoe: CMDVER",        "spoe: FWL",        "fwl: dosslcompress\n", "fwl: login admin ***\n",
        "fwl: flushappstat\n", "spoe: CMDVER",     "spoe: FWL",            "fwl: \n",
        "fwl: appstat2\n",
        "fwl: dosslcompress\n", "fwl: login admin  ***\n", "fwl: getfeaturelevel\n",
    };
    EXPECT_EQ(Sent(), expected);
    EXPECT_EQ(Sent().size(), before);
}

// Runs DoConnect() against one disturbance per case. The columns say how the error text starts,
// whether a login went out at all and which line the log must hold; an empty error means that the
// connection succeeds in spite of the disturbance.
TEST_F(RSeriesTest, RSeriesConnectOutcomes) {
    struct Case {
        const char* name;
        const char* scenario;
        int type;
        const char* password;
        const char* error;  // empty: connects
        bool loginSent;
        const char* logged;  // a line the log must hold, or ""
    };
    const Case cases[] = {
        {"no single point of entry", R"({"listen": {"spoe": "off"}})", 1, "secret", "", true,
         "1st connection attempt failed - trying without SPoE...\n"},
        {"greeting without compress", R"({"greeting": {"fwl": "100 ready"}})", 2, "secret", "", true, ""},
        {"greeting without 100", R"({"greeting": {"fwl": "200 busy compress"}})", 2, "secret", "", true,
         "Response: Connnection refused"},
        {"dosslcompress refused", R"({"sslReply": {"ctl": "- no"}})", 1, "secret", "SSL Handshake failed", false,
         "No SSL Handshake\n"},
        {"dosslcompress closed", R"({"sslReply": {"ctl": "close"}})", 1, "secret", "SSL Handshake failed", false,
         ""},
        {"dosslcompress unexpected", R"({"sslReply": {"ctl": "hello"}})", 1, "secret",
         "Connection to Firewall Control refused", false, "Connection to Firewall Control REFUSED\n"},
        {"no answer to dosslcompress",
         R"({"listen": {"spoe": "off", "ctl": "silent"}})", 1, "secret",
         "SSL Handshake failed", false, ""},
        {"untrusted certificate", R"({"certificate": "self-signed"})", 1, "secret",
         "SSL Plugin failed: the certificate of 127.", false, ""},
        {"certificate for another host", R"({"certificate": "other-name"})", 1, "secret",
         "SSL Plugin failed: the certificate of 127.", false, ""},
        {"login refused, statistics", R"({"loginReply": {"fwl": "- denied"}})", 2, "secret",
         "Connection to Firewall Control REFUSED", true, ""},
        {"login refused, status", R"({"loginReply": {"ctl": "- denied"}})", 1, "secret",
         "Connection to Firewall Control REFUSED", true, ""},
        {"login refused, VPN", R"({"loginReply": {"vpn": "- denied"}})", 11, "secret",
         "Connection to VPN Control REFUSED", true, ""},
        {"wrong password", "{}", 1, "wrong", "Connection to Firewall Control REFUSED", true, ""},
        {"password with a line feed", "{}", 1, "secret\nshutdown", "Connection to Firewall Control REFUSED", false,
         ""},
        {"unknown report type", "{}", 3, "secret", "Invalid Report Type Configuration", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim(c.scenario);
        // A fresh appliance item for each case, so neither the password nor a session of the case
        // before carries over.
        ResetAppliance();
        (void)m_appliance->SetPassword(c.password);
        CLogger::Open((m_dir / "test.log").c_str());
        auto collector = NewCollector();
        const CStatus status = collector->DoConnect(c.type);
        if (*c.error == '\0') {
            EXPECT_TRUE(status.IsOk()) << Text(status);
            EXPECT_NE(collector->ConnectedService(), 0);
        } else {
            EXPECT_EQ(status.Code(), 2);
            // The expected text is compared as a beginning, because the certificate errors go on
            // with the leased address, which changes between runs.
            EXPECT_EQ(Text(status).rfind(c.error, 0), 0u) << Text(status);
            EXPECT_EQ(collector->ConnectedService(), 0);
        }
        // The collector is destroyed before the transcript is counted, so its connections are
        // closed and it can send nothing more.
        collector.reset();
        // The login carries the password, so a failed handshake or certificate check has to stop
        // the exchange before it. A refused login, in contrast, shows up in the transcript as
        // sent.
        EXPECT_EQ(Count("login ") > 0, c.loginSent);
        if (std::string(c.name) == "unknown report type") {
            EXPECT_TRUE(Sent().empty());
        }
        if (std::string(c.name) == "password with a line feed") {
            // The password is "secret", a line feed and "shutdown". Sent as it is, its second half
            // would reach the appliance as a command line of its own, so the connection has to
            // fail before the login.
            EXPECT_EQ(Count("shutdown"), 0);
        }
        if (std::string(c.name) == "certificate for another host") {
            // The two certificate cases begin with the same error text; what follows the address
            // tells a wrong name from an unknown issuer.
            EXPECT_NE(Text(status).find(" names another host (IP address mismatch)"), std::string::npos) << Text(status);
        }
        if (std::string(c.name) == "untrusted certificate") {
            EXPECT_NE(Text(status).find(" is not trusted (self-signed certificate)"), std::string::npos) << Text(status);
        }
        if (*c.logged != '\0') {
            EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        }
    }
}

// A host name is connected to at its address, and the certificate must name
// the host as configured; a port given with the name is the one used.
TEST_F(RSeriesTest, RSeriesConnectByHostName) {
    struct Case {
        const char* certificate;
        bool withPort;
        bool ok;
    };
    const Case cases[] = {{"loopback", false, true}, {"other-name", false, false}, {"loopback", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + (c.withPort ? " with port" : ""));
        StartSim(std::string(R"({"certificate": ")") + c.certificate + "\"}", "127.0.0.1");
        const std::string address = c.withPort ? "localhost:" + std::to_string(Ports().spoe) : "localhost";
        m_appliance->SetAddress(address.c_str());
        auto collector = NewCollector();
        // Only the configured port leads to the simulator.
        if (c.withPort) collector->SetPorts(RSeriesPorts{1, 1, 1, 1, 1});
        const CStatus status = collector->DoConnect(1);
        EXPECT_EQ(status.IsOk(), c.ok) << Text(status);
        // With the "other-name" certificate the TCP connection still comes about, but the name
        // check fails and no login may follow.
        EXPECT_EQ(Count("login "), c.ok ? 1 : 0);
    }
}

TEST_F(RSeriesTest, RSeriesConnectFeatureLevelReplies) {
    struct Case {
        const char* reply;
        int level;
        bool notAvailable;
    };
    // A refused getfeaturelevel does not fail the connection: the level becomes 0 and the log says
    // so. A bare "+" also gives 0 but leaves no such message, which is how the two differ.
    const Case cases[] = {{"+", 0, false}, {"+ 12", 12, false}, {"- no", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        StartSim(std::string(R"({"rules": [{"match": "^getfeaturelevel$", "reply": [")") + c.reply + "\"]}]}");
        CLogger::Open((m_dir / "test.log").c_str());
        auto collector = NewCollector();
        ASSERT_TRUE(collector->DoConnect(2).IsOk());
        EXPECT_EQ(collector->AppIdFeatureLevel(), c.level);
        EXPECT_EQ(Log().find("getfeaturelevel command not available\n") != std::string::npos, c.notAvailable);
    }
}

// The delays of 2.5 seconds lie between the short time-out of 1 second and the long one of 4, so
// the same wait passes with one and fails with the other.
TEST_F(RSeriesTest, RSeriesConnectSwitchesServiceAndLongReadRestoresShortTimeout) {
    // The first status reply comes late, within the long time-out; a later
    // short read times out, and the long read after it still works.
    StartSim(R"({"rules": [
        {"service": "ctl", "match": "^boxinfo$", "nth": 1, "delayMs": 2500},
        {"service": "ctl", "match": "^showinfo$", "delayMs": 2500}]})");
    m_appliance->SetShortTimeout(1);
    m_appliance->SetLongTimeout(4);
    auto collector = NewCollector();
    ASSERT_TRUE(collector->DoConnect(2).IsOk());
    // Type 1 belongs to another service, so the collector leaves the statistics connection and
    // opens one for the status; ConnectedService() goes from 1 to 2.
    ASSERT_TRUE(collector->DoConnect(1).IsOk());
    EXPECT_EQ(collector->ConnectedService(), 2);
    ASSERT_TRUE(collector->SendCommand("boxinfo\n").IsOk());
    std::string line;
    // The flag asks for the long time-out, which outlasts the 2.5 seconds the first boxinfo reply
    // takes.
    ASSERT_TRUE(collector->ReadResponse(line, true).IsOk());
    EXPECT_EQ(line, "+ ok\n");
    while (line != ".\n") ASSERT_TRUE(collector->ReadResponse(line, false).IsOk());
    // The same wait with the short time-out, which the long read set again, fails.
    ASSERT_TRUE(collector->SendCommand("showinfo\n").IsOk());
    EXPECT_FALSE(collector->ReadResponse(line, false).IsOk());
    // A failed read must clear the line, or the caller would take the "." left from the previous
    // reply for new data.
    EXPECT_EQ(line, "");
    const std::vector<std::string> commands = SentCommands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "flushappstat"), 1);
    // Two of the three exchanges belong to the pair of statistics connections and one to the
    // status. The single flushappstat shows that the statistics were connected just once.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "CMDVER"), 3);
}

// A run opens several connections to each service of an appliance: only the
// first of each makes a full TLS handshake, the later ones resume its session.
TEST_F(RSeriesTest, RSeriesConnectResumesTheSessionOfEachService) {
    StartSim("{}");
    auto collector = NewCollector();
    ASSERT_TRUE(collector->DoConnect(2).IsOk());  // two statistics connections
    ASSERT_TRUE(collector->DoConnect(1).IsOk());  // status
    collector->DoDisconnect();
    ASSERT_TRUE(collector->DoConnect(1).IsOk());  // status again
    ASSERT_TRUE(collector->DoConnect(11).IsOk());  // VPN
    // Five connections in all: two for statistics, two for status and one for VPN. The first of
    // each service makes a full handshake, which gives 3, and the second statistics and second
    // status connections resume, which gives 2.
    collector->DoDisconnect();
    (void)m_sim->Stop();
    // The summary is looked for after Stop(), when the process has ended and its output is
    // complete.
    EXPECT_NE(m_sim->Output().find("tls: 3 full handshakes, 2 resumed\n"), std::string::npos) << m_sim->Output();
}

TEST_F(RSeriesTest, RSeriesConnectCryptoContainer) {
    CKVFNetworkDataCollector collector;
    EXPECT_STREQ(collector.Crypto().ProviderName().CStr(), CCrypto2::kFallbackProvider);
    EXPECT_STREQ(collector.Crypto().ContainerName().CStr(), "MY");
    EXPECT_EQ(collector.Crypto().ProviderType(), 1);
    // A new collector already knows its provider, container and type, but it holds no context.
    EXPECT_FALSE(collector.Crypto().HasContext());
}


// ---------------------------------------------------------------------------
// Statistics requests

bool HasErrors(const CSortedReportDataCollection& report) {
    // Communication errors are filed under a kind of their own beside the statistics tables, so
    // one lookup tells whether a request failed.
    return report.SubReports().count(kKindErrors) > 0;
}

TEST_F(RSeriesTest, RSeriesStatsUserActivityVariants) {
    struct Case {
        const char* entry;
        int requests;
    };
    // The first two entries differ just in the capital letter, and only the capital one takes a
    // second request. An empty entry stands for no filter and takes one.
    const Case cases[] = {{"Carol", 2}, {"carol", 1}, {"", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        StartSim("{}");
        CReportConfigItem item;
        item.SetId("21");
        item.SetType(2);
        item.SetCategory(2);
        item.SetCount(EReportCount::Application, 5);
        auto collector = NewCollector();
        auto report = std::make_shared<CSortedReportDataCollection>();
        CReportCollection collection;
        const CStatus status = collector->AddDataToCollection(false, &item, c.entry, report, &collection);
        EXPECT_TRUE(status.IsOk()) << Text(status);
        EXPECT_EQ(Count("stat2 "), c.requests);
        EXPECT_FALSE(HasErrors(*report));
        EXPECT_FALSE(report->SubReports().empty());
    }
}

// Follows one statistics request through refusals and lost connections, and checks the returned
// status, the requests sent, the rows kept and the error tables separately, since they don't move
// together.
TEST_F(RSeriesTest, RSeriesStatsFailures) {
    struct Case {
        const char* name;
        const char* scenario;
        // Zero asks for success; another value asks for a failure, whose number is not compared
        // here.
        int code;
        int stat2;
        int stat;
        bool rows;            // the application table arrived (in part)
        size_t errorReports;  // communication-error sub-reports
        bool stillConnected;
    };
    // An old appliance that does not know stat2 is asked again with stat. A plain refusal such as
    // "- bad query" is final and brings no second request. A reply that breaks off after some rows
    // counts as success with an error table, so the rows received are kept.
    const Case cases[] = {
        {"accepted", "{}", 0, 1, 0, true, 0, true},
        {"old appliance, stat accepted", R"({"legacy": "stat2"})", 0, 1, 1, true, 0, true},
        {"old appliance, stat refused", R"({"legacy": "both"})", 2, 1, 1, false, 1, true},
        {"refused", R"({"rules": [{"service": "fwl", "match": "^stat2 ", "reply": ["- bad query"]}]})", 2, 1, 0,
         false, 1, true},
        {"connection drops after three rows",
         R"({"rules": [{"service": "fwl", "match": "^stat2 ", "closeAfter": 5}]})", 0, 1, 0, true, 1, true},
        {"statistics service unreachable", R"({"listen": {"spoe": "off", "fwl": "off"}})", 2, 0, 0, false, 1,
         false},
        {"no status line", R"({"rules": [{"service": "fwl", "match": "^stat2 ", "silent": true}]})", 11, 1, 0,
         false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim(c.scenario);
        CReportConfigItem item;
        SetApplicationStatsItem(item);
        auto collector = NewCollector();
        auto report = std::make_shared<CSortedReportDataCollection>();
        CReportCollection collection;
        const CStatus status = collector->AddDataToCollection(false, &item, "", report, &collection);
        if (c.code == 0) {
            EXPECT_TRUE(status.IsOk()) << Text(status);
        } else {
            EXPECT_FALSE(status.IsOk());
        }
        EXPECT_EQ(Count("stat2 "), c.stat2);
        // The blank in the prefix keeps stat2 lines out of this count.
        EXPECT_EQ(Count("stat "), c.stat);
        size_t rows = 0;
        size_t errors = 0;
        // Error tables are counted apart from rows, so an error entry can't pass for statistics
        // data.
        for (const auto& [kind, sub] : report->SubReports()) {
            if (kind == kKindErrors) {
                errors += 1;
            } else {
                rows += sub->ItemCount();
            }
        }
        EXPECT_EQ(rows > 0, c.rows);
        EXPECT_EQ(errors, c.errorReports);
        if (std::string(c.name) == "connection drops after three rows") {
            EXPECT_EQ(rows, 3u);
            // The broken connection was let go: the next request opens a new
            // one (whose reply breaks off as well) instead of meeting the old.
            const CStatus again = collector->AddDataToCollection(false, &item, "", report, &collection);
            EXPECT_TRUE(again.IsOk()) << Text(again);
            EXPECT_EQ(Count("stat2 "), 2);
            // Error tables are not merged: the second broken reply files another one under the
            // same kind.
            EXPECT_EQ(report->SubReports().count(kKindErrors), 2u);
            EXPECT_EQ(collector->ConnectedService(), 0);
            // The broken-off replies are named for what happened.
            EXPECT_NE(Log().find("Unexpected EOF observed"), std::string::npos);
            // The end of the connection must be named as such in the log and not fall back to a
            // general socket text.
            EXPECT_EQ(Log().find("unknown socket error"), std::string::npos);
        } else {
            // Service 1 is the statistics service. After a refusal the connection can still be
            // used and stays open; after a time-out a late reply could be taken for the next one,
            // so it must be closed.
            EXPECT_EQ(collector->ConnectedService() == 1, c.stillConnected);
        }
        if (std::string(c.name) == "old appliance, stat refused") {
            EXPECT_EQ(Text(status).rfind("- Unknown Command", 0), 0u) << Text(status);
        }
    }
}


// A garbled status line (control and bidi characters) reaches neither the log
// nor the report as raw bytes, and the error says what failed.
TEST_F(RSeriesTest, RSeriesStatsGarbledStatusLineIsShownEscaped) {
    StartSim(R"({"rules": [{"service": "fwl", "match": "^stat2 ", "reply": ["\u001b[2J\u202egarbled\u0007 reply"]}]})");
    CReportConfigItem item;
    SetApplicationStatsItem(item);
    auto collector = NewCollector();
    auto report = std::make_shared<CSortedReportDataCollection>();
    CReportCollection collection;
    const CStatus status = collector->AddDataToCollection(false, &item, "", report, &collection);
    // The doubled backslashes make this plain visible text: the escape byte is shown as \x1B, the
    // bidi character as its three UTF-8 bytes and the bell as \x07. Printable characters stay as
    // they are.
    const std::string shown = "\\x1B[2J\\xE2\\x80\\xAEgarbled\\x07 reply";
    EXPECT_EQ(status.Code(), 2);
    EXPECT_EQ(Text(status), shown);
    ASSERT_EQ(report->SubReports().count(kKindErrors), 1u);
    const auto& rows = report->SubReports().find(kKindErrors)->second->Items();
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = static_cast<const CErrorReportDataItem&>(*rows.front());
    // The row keeps the two facts apart: its text is the escaped reply, while its status says in
    // words what went wrong.
    EXPECT_EQ(row.GetText(), shown);
    EXPECT_EQ(row.GetStatus().Code(), 2);
    EXPECT_EQ(Text(row.GetStatus()), "Unexpected reply from the appliance");
    const std::string log = Log();
    EXPECT_NE(log.find("resp=" + shown), std::string::npos) << log;
    // Looks for the raw bytes themselves, since the escaped form found above would not rule out a
    // second, unescaped copy in the log.
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    EXPECT_EQ(log.find("\xE2\x80\xAE"), std::string::npos);
    EXPECT_EQ(log.find("No error"), std::string::npos);
}

// A security item whose tables need three passes: three requests, the user
// passes with their flags; a refusal in the second pass keeps the first's tables.
TEST_F(RSeriesTest, RSeriesStatsSecurityPasses) {
    struct Case {
        const char* name;
        const char* scenario;
        int requests;
        bool ok;
    };
    const Case cases[] = {
        {"three passes", "{}", 3, true},
        {"second pass refused", R"({"rules": [{"service": "fwl", "match": "^stat2 ", "nth": 2, "reply": ["- no"]}]})",
         2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim(c.scenario);
        CReportConfigItem item;
        item.SetId("23");
        item.SetType(12);
        item.SetCategory(9);
        // Clears the default counts first, so that the IPS count and the two user settings below
        // decide alone which tables are requested.
        for (const auto& field : kReportCountFields) item.SetCount(field.count, 0);
        item.SetCount(EReportCount::Ips, 10);
        item.SectionFlags().m_nIpsUsers = 5;
        item.SectionFlags().m_virus.m_nUsers = 5;
        auto collector = NewCollector();
        auto report = std::make_shared<CSortedReportDataCollection>();
        CReportCollection collection;
        const CStatus status = collector->AddDataToCollection(false, &item, "", report, &collection);
        EXPECT_EQ(status.IsOk(), c.ok) << Text(status);
        EXPECT_EQ(Count("stat2 "), c.requests);
        // Both cases send this first request; the refusal is tied to the second stat2 line by
        // "nth": 2. The blank before the line feed is part of the command.
        EXPECT_EQ(Count("stat2 days 7 7 tables ips 15 \n"), 1) << ::testing::PrintToString(Sent());
        if (c.ok) {
            // The two user passes ask for the same table and differ in the last flag, 64 or 8. The
            // refused case ends at its second request, so the pair is checked for the complete run
            // alone.
            EXPECT_EQ(Count("stat2 days 7 7 tables user 5 filter flags active flags blocked flags 7 flags 64 \n"), 1);
            EXPECT_EQ(Count("stat2 days 7 7 tables user 5 filter flags active flags blocked flags 7 flags 8 \n"), 1);
        }
        // Holds for the refused run too, where the tables of the first pass stay in the report
        // beside the one error table.
        EXPECT_FALSE(report->SubReports().empty());
        EXPECT_EQ(report->SubReports().count(kKindErrors), c.ok ? 0u : 1u);
    }
}

// ---------------------------------------------------------------------------
// Preparation: status, databases with the data cache, icons

class RSeriesPrepareTest : public RSeriesTest {
protected:
    // The commands after the handshakes, without their line feeds.
    std::vector<std::string> Commands() const {
        // The empty word stands for the lone line feed that opens the second statistics
        // connection. Words not listed, such as flushappstat or getfeaturelevel, stay in the
        // result when statistics are connected.
        static const char* const kHandshake[] = {"CMDVER", "CTL", "FWL", "dosslcompress", "login", ""};
        std::vector<std::string> commands;
        for (const std::string& word : SentCommands()) {
            if (std::find(std::begin(kHandshake), std::end(kHandshake), word) == std::end(kHandshake)) {
                commands.push_back(word);
            }
        }
        return commands;
    }
    // The three preparatory queries, as a source's collection makes them.
    void Prepare(CSortedReportDataCollection& statusReport) {
        auto collector = NewCollector();
        EXPECT_TRUE(collector->QueryApplicationDataBaseInformation().IsOk());
        EXPECT_TRUE(collector->QueryFavIconImageList().IsOk());
        EXPECT_TRUE(collector->QueryApplianceStatus(statusReport).IsOk());
        EXPECT_EQ(collector->ConnectedService(), 0);
    }
    // The cache file names the appliance's address, which changes with the lease, so it is
    // replaced before the text is compared with a golden file.
    std::string CacheFile(const char* name) const {
        return ReplaceAll(ReadText(CachedDBs() / name), m_address.Text(), "ADDR");
    }
};

TEST_F(RSeriesPrepareTest, RSeriesPrepareDownloadsOnceAndReusesTheCache) {
    StartSim("{}");
    auto statusReport = std::make_shared<CSortedReportDataCollection>();
    Prepare(*statusReport);
    // Each stamp is asked for before its file, so the file can be left out when the cached copy is
    // current. The showappfile command comes twice: once for the application database, and once
    // more between the icon serial and the icons.
    const std::vector<std::string> first = {"showappfilestamp", "showappfile",       "showipsfilestamp",
                                            "showipsfile",      "showappiconserial", "showappfile",
                                            "showapppngs",      "boxinfo",           "showinfo"};
    EXPECT_EQ(Commands(), first);
    ExpectGolden("rseries_AppDB.csv", CacheFile("AppDB_7.csv"));
    ExpectGolden("rseries_IpsRulesDB.csv", CacheFile("IpsRulesDB_7.csv"));
    ASSERT_NE(m_appliance->GetApplicationDatabase(), nullptr);
    EXPECT_EQ(m_appliance->GetApplicationDatabaseTimeStamp(), 1000u);
    ASSERT_NE(m_appliance->GetIpsRulesTable(), nullptr);
    EXPECT_EQ(m_appliance->GetIpsRulesTimeStamp(), 2000u);
    EXPECT_TRUE(m_appliance->AreIconsPresent());
    EXPECT_EQ(m_appliance->GetIconSerial(), 7u);
    EXPECT_EQ(ReadCachedIconSerial(), 7u);
    EXPECT_TRUE(fs::exists(fs::path(GetIconCacheFolder()) / "000010.png"));
    EXPECT_TRUE(m_appliance->IsFirmwareAtLeast(CKVVersion(6, 2, 0, 1)));
    EXPECT_FALSE(m_appliance->IsFirmwareAtLeast(CKVVersion(6, 2, 0, 2)));
    CReportCollection collection;
    collection.Reports().push_back(statusReport);
    ExpectGolden("rseries_status.txt", ReplaceAll(DumpReportCollection(collection), m_address.Text(), "ADDR"));

    // A new process: a fresh appliance item, the same cache.
    const int appSize = m_appliance->GetApplicationDatabase()->Count();
    ResetAppliance();
    StartSim("{}");
    CSortedReportDataCollection again;
    Prepare(again);
    // Stamps and serial are still asked for, since they decide whether the cache is current, but
    // no file and no icon is transferred. The status is not cached, so boxinfo and showinfo go out
    // again.
    const std::vector<std::string> second = {"showappfilestamp", "showipsfilestamp", "showappiconserial", "boxinfo",
                                             "showinfo"};
    EXPECT_EQ(Commands(), second);
    ASSERT_NE(m_appliance->GetApplicationDatabase(), nullptr);
    EXPECT_EQ(m_appliance->GetApplicationDatabase()->Count(), appSize);
    ASSERT_NE(m_appliance->GetIpsRulesTable(), nullptr);
    EXPECT_EQ(m_appliance->GetIpsRulesTable()->RowCount(), 8u);
    EXPECT_TRUE(m_appliance->AreIconsPresent());

    // The same process again: the item's copies are current, the icons already here.
    StartSim("{}");
    // The appliance item was not reset this time, so it still has its icons marked as present. The
    // icon query then sends nothing at all, not even the serial request.
    auto collector = NewCollector();
    EXPECT_TRUE(collector->QueryApplicationDataBaseInformation().IsOk());
    EXPECT_TRUE(collector->QueryFavIconImageList().IsOk());
    EXPECT_EQ(Commands(), (std::vector<std::string>{"showappfilestamp", "showipsfilestamp"}));
}

// A first run fills the cache from the default simulator, then the second run meets a changed
// stamp or an edited cache file. Just a newer stamp, or a cached copy that is older or belongs to
// another address, may cause a download.
TEST_F(RSeriesPrepareTest, RSeriesPrepareDownloadDecisions) {
    struct Case {
        const char* name;
        const char* secondScenario;
        const char* cacheHeader;  // replaces the application file's header line, or ""
        bool appDownloaded;
        bool ipsDownloaded;
    };
    const Case cases[] = {
        {"newer application file", R"({"appStamp": 1001})", "", true, false},
        {"older appliance stamp", R"({"appStamp": 999, "ipsStamp": 5})", "", false, false},
        {"cached copy for another address", "{}", "1000|192.0.2.1\n", true, false},
        {"cached copy older", "{}", "5|ADDR\n", true, false},
        {"stamp reply error", R"({"rules": [{"match": "^showappfilestamp", "reply": ["- no"]}]})", "", false,
         false},
        {"stamp not a number", R"({"rules": [{"match": "^showappfilestamp", "reply": ["+ abc"]}]})", "", false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_dir / "cache");
        ResetAppliance();
        StartSim("{}");
        CSortedReportDataCollection status;
        Prepare(status);
        if (*c.cacheHeader != '\0') {
            const fs::path file = CachedDBs() / "AppDB_7.csv";
            std::string text = ReadText(file);
            text = ReplaceAll(c.cacheHeader, "ADDR", m_address.Text()) + text.substr(text.find('\n') + 1);
            std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        }
        // Without a fresh item the second run would find the databases in memory, and the decision
        // would not rest on the cache file.
        ResetAppliance();
        StartSim(c.secondScenario);
        auto collector = NewCollector();
        EXPECT_TRUE(collector->QueryApplicationDataBaseInformation().IsOk());
        const std::vector<std::string> commands = Commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "showappfile"), c.appDownloaded ? 1 : 0);
        // The two files are decided on separately: a download of the application file does not
        // bring one of the rules file with it.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "showipsfile"), c.ipsDownloaded ? 1 : 0);
        // Both tables have to be loaded whether they came over the network or from the cache.
        EXPECT_NE(m_appliance->GetApplicationDatabase(), nullptr);
        EXPECT_NE(m_appliance->GetIpsRulesTable(), nullptr);
    }
}

TEST_F(RSeriesPrepareTest, RSeriesPrepareCutTransferIsNotCurrentNextRun) {
    StartSim(R"({"rules": [{"service": "ctl", "match": "^showappfile files/appid", "closeAfter": 4}]})");
    auto collector = NewCollector();
    (void)collector->QueryApplicationDataBaseInformation();
    // Destroys the collector before looking at the folder, so nothing it still held open can
    // affect the check.
    collector.reset();
    // A transfer that broke off must leave no file under the final name, or the next run would
    // read its stamp and take the partial data for current.
    EXPECT_FALSE(fs::exists(CachedDBs() / "AppDB_7.csv"));

    ResetAppliance();
    StartSim("{}");
    collector = NewCollector();
    EXPECT_TRUE(collector->QueryApplicationDataBaseInformation().IsOk());
    const std::vector<std::string> commands = Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "showappfile"), 1);
    // The same golden file as after an undisturbed first run, so nothing of the cut transfer is
    // left in the data.
    ExpectGolden("rseries_AppDB.csv", CacheFile("AppDB_7.csv"));
}

TEST_F(RSeriesPrepareTest, RSeriesPrepareFailures) {
    struct Case {
        const char* name;
        const char* scenario;
        // Picks the one query each case makes, so the error can be traced to that step and the
        // others can't hide it.
        int query;  // 0 databases, 1 icons, 2 status
        const char* error;
        bool iconsPresent;
    };
    const Case cases[] = {
        {"application file refused", R"({"rules": [{"match": "^showappfile files/appid", "reply": ["- no file"]}]})",
         0, "- no file\n", false},
        {"icon serial refused", R"({"rules": [{"match": "^showappiconserial", "reply": ["- no"]}]})", 1, "- no\n",
         false},
        {"icons current", "{}", 1, "", true},
        {"boxinfo refused", R"({"rules": [{"match": "^boxinfo", "reply": ["- busy"]}]})", 2, "- busy\n", false},
        {"status service unreachable", R"({"listen": {"spoe": "off", "ctl": "off"}})", 2, "Could not connect to",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        StartSim(c.scenario);
        if (std::string(c.name) == "icons current") {
            std::string folder = GetIconCacheFolder();
            fs::create_directories(folder);
            // Serial 7 is what the simulator reports, so the icons count as present although the
            // folder holds none and none are fetched.
            std::ofstream(GetIconVersionFilePath()) << "7";
        }
        auto collector = NewCollector();
        CSortedReportDataCollection status;
        // Starts as success and is replaced by exactly one of the three calls below.
        CStatus result(0);
        if (c.query == 0) result = collector->QueryApplicationDataBaseInformation();
        if (c.query == 1) result = collector->QueryFavIconImageList();
        if (c.query == 2) result = collector->QueryApplianceStatus(status);
        if (*c.error == '\0') {
            EXPECT_TRUE(result.IsOk()) << Text(result);
        } else {
            EXPECT_EQ(result.Code(), 2);
            // Compared as a beginning: a refusal is passed on as the appliance sent it, line feed
            // included, while a failed connection goes on with further detail.
            EXPECT_EQ(Text(result).rfind(c.error, 0), 0u) << Text(result);
        }
        EXPECT_EQ(m_appliance->AreIconsPresent(), c.iconsPresent);
        // No case loads a database: the first is refused, and the others don't ask for one.
        // Likewise a failed status query may not leave a half-filled table behind.
        EXPECT_EQ(m_appliance->GetApplicationDatabase(), nullptr);
        EXPECT_TRUE(status.SubReports().empty());
        const std::vector<std::string> commands = Commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "showapppngs"), 0);
    }
}


// ---------------------------------------------------------------------------
// Collection of one source

class RSeriesCollectTest : public RSeriesPrepareTest {
protected:
    // The item is owned by m_items, while m_list holds plain pointers in the order of collection.
    // A test that starts over has to clear both, or the list would point to destroyed items.
    CReportConfigItem* AddItem(const char* id, int type) { return AddReportItem(m_items, m_list, id, type); }
    std::string Collect() { return CollectAndDump(m_list); }

    std::vector<std::unique_ptr<CReportConfigItem>> m_items;
    std::vector<CReportConfigItem*> m_list;
};

TEST_F(RSeriesCollectTest, RSeriesCollectOneSource) {
    StartSim("{}");
    // Two filter entries in one item, which are not merged here because the merge setting is not
    // switched on.
    AddItem("31", 2)->SetFilterString("alice;bob");
    AddItem("32", 12);
    AddItem("33", 4);
    ExpectGolden("rseries_collect.txt", Collect());
    // The first golden file pins the result and this one the exchange that led to it, so a change
    // in the order or number of requests shows even when the report stays the same.
    ExpectGolden("rseries_collect_transcript.txt", TranscriptText());
    const std::vector<std::string> commands = Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "stat2"), 3);
    // Both belong to the preparation, as in the first run with an empty cache; the three items
    // don't fetch the files again.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "showappfile"), 2);
}

TEST_F(RSeriesCollectTest, RSeriesCollectEdgeCases) {
    struct Case {
        const char* name;
        const char* scenario;
        const char* golden;
    };
    // The two "bad query" cases share a scenario and differ in the item list: in one the failing
    // request is the last item, in the other a status item follows it and has to be collected all
    // the same.
    const Case cases[] = {
        {"statistics refused at the second item", R"({"loginReply": {"fwl": "- denied"}})",
         "rseries_collect_refused.txt"},
        {"last request fails", R"({"rules": [{"service": "fwl", "match": "^stat2 ", "reply": ["- bad query"]}]})",
         "rseries_collect_last_fails.txt"},
        {"a request fails before the last item",
         R"({"rules": [{"service": "fwl", "match": "^stat2 ", "reply": ["- bad query"]}]})",
         "rseries_collect_fails_then_status.txt"},
        {"merged filter entries", "{}", "rseries_collect_merged.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_dir / "cache");
        ResetAppliance();
        // The list goes stale at this point and is cleared in the next step, before anything reads
        // it.
        m_items.clear();
        m_list.clear();
        StartSim(c.scenario);
        if (std::string(c.name) == "merged filter entries") {
            CReportConfigItem* item = AddItem("41", 2);
            item->SetFilterString("alice;bob");
            // With this setting the tables of alice and bob go into one report instead of one for
            // each entry.
            item->SetMergeMultiFilter(true);
        } else {
            AddItem("41", 1);
            AddItem("42", 2);
            if (std::string(c.name) != "last request fails") AddItem("43", 1);
        }
        ExpectGolden(c.golden, Collect());
    }
}

// A reply dripped a byte at a time keeps every single wait short; the
// request's deadline (the long time-out for statistics, the short one for
// the rest) ends it all the same, and the run goes on. Statistics failures
// are error entries; status failures only reach the log.
TEST_F(RSeriesCollectTest, RSeriesCollectDrippedRepliesEndInTime) {
    struct Case {
        const char* name;
        const char* scenario;
        int deadline;
        const char* logged;
        // Its quotes carry backslashes because the dump escapes them, while the log line of the
        // same case has them plain.
        const char* errorEntry;  // null: none
    };
    const Case cases[] = {
        {"statistics reply", R"({"rules": [{"service": "fwl", "match": "^stat2 ", "dripMs": 100}]})", 2,
         R"(status=Statistics request for "Item 61": IOStreamSock: no complete reply within 2 seconds (12))",
         R"(Statistics request for \"Item 61\": IOStreamSock: no complete reply within 2 seconds)"},
        {"box information", R"({"rules": [{"service": "ctl", "match": "^boxinfo", "dripMs": 100}]})", 1,
         "Response: FAILED, Code = 0xc (12)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_dir / "cache");
        ResetAppliance();
        // A byte each 100 milliseconds never lets a single wait reach one second, so just a limit
        // on the whole reply can end it: 2 seconds for statistics and 1 for boxinfo.
        m_appliance->SetShortTimeout(1);
        m_appliance->SetLongTimeout(2);
        m_items.clear();
        m_list.clear();
        StartSim(c.scenario);
        AddItem("61", 2);
        const auto begin = std::chrono::steady_clock::now();
        const std::string dump = Collect();
        const auto elapsed = std::chrono::steady_clock::now() - begin;
        // One second is allowed on top of the deadline for the rest of the run, so the statistics
        // case has to finish within 3 seconds and the boxinfo case within 2.
        EXPECT_LT(elapsed, std::chrono::seconds(c.deadline + 1));
        EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        // Checks both directions: the statistics failure must appear in the report, and the status
        // failure must not.
        EXPECT_EQ(dump.find("no complete reply") != std::string::npos, c.errorEntry != nullptr) << dump;
        if (c.errorEntry != nullptr) { EXPECT_NE(dump.find(c.errorEntry), std::string::npos) << dump; }
        // The statistics request came after the status: the run went on.
        EXPECT_EQ(Count("stat2 "), 1);
    }
}

TEST_F(RSeriesCollectTest, RSeriesCollectWithoutItemsOpensNoConnection) {
    StartSim("{}");
    const std::string dump = Collect();
    ExpectGolden("rseries_collect_empty.txt", dump);
    // The golden file alone could not show a connection that was opened for nothing; the empty
    // transcript does.
    EXPECT_TRUE(Sent().empty());
}


// The report job with the program's collector factory: an R-Series appliance
// on the network is collected for real.
TEST_F(RSeriesCollectTest, RSeriesCollectThroughTheReportJob) {

    StartSim("{}");
    m_appliance->SetConnection(1);
    m_appliance->SetType(1);
    CReportConfigItem* item = AddItem("51", 2);
    CCustomizationConfigItem layout;
    CDocumentConfigItem document;
    document.SetCustomization(&layout);
    auto node = std::make_unique<CDocumentSourceNode>();
    node->SetAppliance(m_appliance.get());
    node->AddReport(item);
    // The node moves into the document, but the appliance and the item stay with the fixture. The
    // layout and the document are locals declared before the job, so they outlive it.
    document.AddSourceNode(std::move(node));

    ReportJobSeams seams;
    // The program's own factory makes the collector, and the seam adds just the simulator's ports,
    // which the kernel may have chosen and the collector can't know.
    seams.createCollector = [this](CApplianceConfigItem& appliance) {
        std::unique_ptr<CDataCollector> collector = CreateNetworkCollector(appliance);
        RSeriesPorts ports;
        ports.spoe = m_sim->Port(rsim::Service::kSpoe);
        ports.appId = m_sim->Port(rsim::Service::kFwl);
        ports.status = m_sim->Port(rsim::Service::kCtl);
        // Gives null for another kind of collector, which then keeps its ports; the stat2 count at
        // the end would show that the simulator was never asked.
        if (auto* rSeries = dynamic_cast<CKVFNetworkDataCollector*>(collector.get())) rSeries->SetPorts(ports);
        return collector;
    };
    size_t reports = 0;
    std::string statusHeading;
    // Takes the place of the PDF output. It copies what the checks need while the job still holds
    // the collection, and returns null so that no document is produced.
    seams.createPdfDocument = [&](CReportCollection* collection, const char*) -> HPDF_Doc {
        reports = collection->Reports().size();
        const auto& first = collection->Reports().front()->SubReports();
        // The status is expected in the first report. If it is not there the heading stays empty,
        // and the comparison after the job fails instead of a lookup going wrong in here.
        if (first.count(kKindStatus) > 0) {
            const auto& heading = first.find(kKindStatus)->second->GetHeading();
            if (const auto* text = boost::get<std::string>(&heading)) statusHeading = *text;
        }
        return nullptr;
    };
    CPDFReportWorker job(&document, std::move(seams));
    job.ProcessDocument();
    // One report for the status and one for item 51. The heading "rsim-appliance" can't come from
    // the configuration of this test, so it shows that the simulator's own reply was read.
    EXPECT_EQ(reports, 2u);
    EXPECT_EQ(statusHeading, "rsim-appliance");
    EXPECT_EQ(Count("stat2 "), 1);
}

}  // namespace
