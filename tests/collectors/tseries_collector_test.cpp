// The T-Series collector against the T-Series simulator: the choice of
// channel, the request dispatcher, the statistics requests, the databases
// with the program-folder fallback, the icons and one whole source.

#include "collectors/CollectorFactory.h"
#include "collectors/KVFNetworkDataCollector.h"
#include "collectors/VFWNetworkDataCollector.h"
#include "core/ApplianceConfigItem.h"
#include "core/Logger.h"
#include "core/ReportConfigItem.h"
#include "report/CachedDataHelper.h"
#include "report/CollectorClock.h"
#include "report/ErrorReportDataItem.h"
#include "report/IPSRulesTable.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/SortedReportDataCollection.h"
#include "transobj7/AppDB.h"
#include "testpeer/Loopback.h"
#include "ReportDump.h"
#include "TSeriesPeer.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <png++/png.hpp>

#include <chrono>
#include <map>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One record without a heading line, so a database read from it counts 1 application. Its number
// 1001 is also the first one in the "app" table below.
const char* kAppIdFile = "1001|web-browsing|1|2|3|0|0\n";

// The basic appliance, returned by value so that a test can change its own copy. The icon serial
// "0" is not newer than an empty cache, which keeps icon downloads out of tests that are about
// something else.
tsim::Scenario Appliance() {
    tsim::Scenario scenario;
    scenario.files["files/appid.csv"] = kAppIdFile;
    scenario.files["files/ipsrules.csv"] = "id|name|severity\n1|rule one|3\n";
    scenario.tables["app"] = "1001|50|20\n1002|5|2\n";
    scenario.tables["risk"] = "3|10|0\n";
    scenario.iconSerial = "0";
    return scenario;
}

// Time zone, cache variable, current directory and collector clock belong to the whole process, so
// two of these tests cannot run at once in one process. TearDown clears them again; TZ and the
// cache variable end up unset, whatever they held before.
class TSeriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        SetCollectorNowForTest(1714953600);  // 2024-05-06 00:00:00 UTC
        // The process id keeps test processes running side by side out of each other's folders.
        m_folder = fs::path(testing::TempDir()) / ("tseries-" + std::to_string(getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "cache");
        setenv("XDG_CACHE_HOME", (m_folder / "cache").c_str(), 1);
        // Remembered before the change of directory, because TearDown has to leave the test folder
        // before it deletes it.
        m_oldFolder = fs::current_path();
        // The fallback databases are looked for relative to the current directory, so "AppDB"
        // below this folder is where a test puts them.
        fs::current_path(m_folder);  // the program folder
        m_appliance.SetDescription("Edge");
        EXPECT_TRUE(m_appliance.SetUsername("tsim-key").IsOk());
        EXPECT_TRUE(m_appliance.SetPassword("tsim-secret").IsOk());
    }
    void TearDown() override {
        fs::current_path(m_oldFolder);
        fs::remove_all(m_folder);
        unsetenv("XDG_CACHE_HOME");
        SetCollectorNowForTest(std::nullopt);
        unsetenv("TZ");
        tzset();
    }

    // Replaces the simulator and points the fixture's appliance and collector at the new one. The
    // address has to be set again since the port changes with each simulator. A test that uses its
    // own appliance item or collector must set that one up itself.
    void Start(const tsim::Scenario& scenario) {
        m_pPeer.reset();  // its trust setting goes back before the next one's is set
        m_pPeer = std::make_unique<TSeriesPeer>(scenario);
        m_appliance.SetAddress(m_pPeer->Host().c_str());
        m_collector.m_pApplianceConfig = &m_appliance;
    }
    // Requests() and Transcript() read the running simulator, so they may be called only after
    // Start() and not after the peer has been reset. The count starts anew with each Start().
    size_t Requests() const { return m_pPeer->Server().RequestCount(); }
    std::string Transcript() const { return m_pPeer->Text(); }

    fs::path m_folder;
    fs::path m_oldFolder;
    // Declared before the collector, which keeps a plain pointer to it. Members are destroyed in
    // reverse order, so the item outlives its user.
    CApplianceConfigItem m_appliance;
    std::unique_ptr<TSeriesPeer> m_pPeer;
    CVFWNetworkDataCollector m_collector;
};

// Connecting over REST takes two requests: the box information, which serves as the login check,
// and the feature level. A level that is no number or is answered with 404 counts as 0 and does
// not fail the connection. Level 3 asks for the application file as "appfile", levels 0 and 1 as
// "file".
TEST_F(TSeriesTest, RestChannelAndFeatureLevel) {
    struct Case {
        std::string reply;
        int level;
        const char* fileWord;
    };
    for (const Case& c : {Case{"3", 3, "appfile"}, Case{"1", 1, "file"}, Case{"abc", 0, "file"},
                          Case{"404", 0, "file"}}) {
        tsim::Scenario scenario = Appliance();
        scenario.featureLevel = c.reply;
        Start(scenario);
        // A new collector for each reply, so that neither the channel nor the level of the case
        // before can carry over.
        CVFWNetworkDataCollector collector;
        collector.m_pApplianceConfig = &m_appliance;
        const CStatus status = collector.DoConnect();
        EXPECT_EQ(status.Code(), 0) << c.reply;
        EXPECT_TRUE(collector.m_bUseRestApi);
        EXPECT_EQ(collector.AppIdFeatureLevel, c.level) << c.reply;
        std::string reply;
        EXPECT_TRUE(collector.SendApiRequest(CVFWNetworkDataCollector::kRequestAppFile, "files/appid.csv", reply))
            << c.reply << "\n" << Transcript();
        EXPECT_EQ(reply, kAppIdFile);
        const auto transcript = m_pPeer->Server().Transcript();
        // Fatal, because the lines below index the transcript. Three requests are the two of the
        // connection and the one for the file.
        ASSERT_EQ(transcript.size(), 3u);
        EXPECT_EQ(transcript[0].path, "/restapi/v1/appstat/boxinfo");
        EXPECT_EQ(transcript[1].path, "/restapi/v1/appstat/appidfeaturelevel");
        EXPECT_EQ(transcript[2].path, std::string("/restapi/v1/appstat/") + c.fileWord);
        EXPECT_EQ(transcript[2].query, "api_params=files/appid.csv");
        // The web interface must stay unused as long as REST accepts the login, even when the
        // feature level request failed.
        EXPECT_EQ(Transcript().find("/cgi-mod"), std::string::npos);
    }
}

// With REST refused, DoConnect logs in to the web interface and leaves the feature level at 0.
// Requests that have no counterpart there are turned down before anything is sent.
TEST_F(TSeriesTest, WebFallbackRefusesRestOnlyRequestsWithoutTraffic) {
    tsim::Scenario scenario = Appliance();
    scenario.rest = false;
    scenario.user = "tsim-key";
    scenario.password = "tsim-secret";
    Start(scenario);
    ASSERT_EQ(m_collector.DoConnect().Code(), 0);
    EXPECT_FALSE(m_collector.m_bUseRestApi);
    EXPECT_EQ(m_collector.AppIdFeatureLevel, 0);
    const size_t before = Requests();  // REST check, login page, login
    EXPECT_EQ(before, 3u) << Transcript();
    for (int request : {CVFWNetworkDataCollector::kRequestIpsFile, CVFWNetworkDataCollector::kRequestFeatureLevel,
                        CVFWNetworkDataCollector::kRequestAtdDetails}) {
        // A text that no reply would contain, to prove that a refused request does not even clear
        // the caller's string.
        std::string reply = "untouched";
        EXPECT_FALSE(m_collector.SendApiRequest(request, "x", reply)) << request;
        EXPECT_EQ(reply, "untouched");
    }
    EXPECT_EQ(Requests(), before);
    std::string reply;
    ASSERT_TRUE(m_collector.SendApiRequest(CVFWNetworkDataCollector::kRequestAppFile, "files/appid.csv", reply));
    EXPECT_EQ(reply, kAppIdFile);
    const auto last = m_pPeer->Server().Transcript().back();
    EXPECT_EQ(last.path, "/cgi-mod/index.cgi");
    // The same request kind that goes to its own REST path here becomes a set of query fields:
    // api_action carries the word for the request, and api_params the file name, as on the REST
    // channel.
    EXPECT_EQ(last.query,
              "auth_type=Local&et=1700000000&ajax_action=appstat_api&api_action=showappfile&api_params=files/appid.csv");
    EXPECT_TRUE(last.cookie);
}

// REST is off in both cases, so the error reported is that of the web login, the last channel
// tried. The two messages tell a refused password from a missing login page.
TEST_F(TSeriesTest, ConnectionFailures) {
    struct Case {
        const char* name;
        bool web;
        std::string password;
        std::string message;
    };
    const Case cases[] = {
        {"web login refused", true, "wrong", "Authentication FAILED"},
        {"no web interface", false, "tsim-secret", "Login page not received, status 404 Not Found"},
    };
    for (const Case& c : cases) {
        tsim::Scenario scenario = Appliance();
        scenario.rest = false;
        scenario.web = c.web;
        scenario.user = "tsim-key";
        // The collector sends the password from SetUp in both cases. The refusal comes from the
        // simulator expecting a different one, not from the password field of the case.
        scenario.password = c.password == "wrong" ? "another" : "tsim-secret";
        Start(scenario);
        CVFWNetworkDataCollector collector;
        collector.m_pApplianceConfig = &m_appliance;
        const CStatus status = collector.DoConnect();
        EXPECT_EQ(status.Code(), 2) << c.name;
        EXPECT_STREQ(status.Text().CStr(), c.message.c_str()) << c.name;
    }
}

// Types 0 and 3 have no network collector and give null. dynamic_cast of a null pointer is null
// again, so the two casts need no check of their own.
TEST_F(TSeriesTest, FactoryMakesTheCollectorOfEachModelLine) {
    for (const int32_t type : {0, 1, 2, 3}) {
        m_appliance.SetType(type);
        const auto collector = CreateNetworkCollector(m_appliance);
        EXPECT_EQ(collector != nullptr, type == 1 || type == 2) << type;
        EXPECT_EQ(dynamic_cast<CKVFNetworkDataCollector*>(collector.get()) != nullptr, type == 1) << type;
        EXPECT_EQ(dynamic_cast<CVFWNetworkDataCollector*>(collector.get()) != nullptr, type == 2) << type;
    }
}

// No simulator is started here: these calls have to answer by themselves. Reading gives a fixed
// text, sending is accepted without effect, and disconnecting succeeds although nothing was
// connected.
TEST_F(TSeriesTest, RawCommandSlotsAndDisconnect) {
    std::string reply;
    EXPECT_EQ(m_collector.ReadResponse(reply, true).Code(), 0);
    EXPECT_EQ(reply, "- unknown command");
    EXPECT_EQ(m_collector.SendCommand("stat2").Code(), 0);
    EXPECT_TRUE(m_collector.DoDisconnect());
    EXPECT_FALSE(m_collector.m_bConnected);
}

TEST_F(TSeriesTest, ParametersAreEscapedAndLineBreaksRefused) {
    Start(Appliance());
    ASSERT_EQ(m_collector.DoConnect().Code(), 0);
    const size_t before = Requests();
    std::string reply = "untouched";
    // A line break in the parameter would end the request line and turn "X: y" into a header of
    // its own, so the request is refused before it is sent.
    EXPECT_FALSE(m_collector.SendApiRequest(CVFWNetworkDataCollector::kRequestData, "stat2\r\nX: y", reply));
    EXPECT_EQ(reply, "untouched");
    EXPECT_EQ(Requests(), before);
    // False because the simulator has no file of that name, not because of the characters: this
    // request does go out. The blank becomes %20 and the ampersand %26, which would otherwise
    // start a new query field; the slash stays as it is.
    EXPECT_FALSE(m_collector.SendApiRequest(CVFWNetworkDataCollector::kRequestAppFile, "files/a b&c.csv", reply));
    EXPECT_EQ(m_pPeer->Server().Transcript().back().query, "api_params=files/a%20b%26c.csv");
}

// The application database comes from the appliance or else from the program folder, and both it
// and the IPS rules are kept on the appliance item. The row counts tell the source: the
// appliance's file has 1 application, the one in the folder has 2.
TEST_F(TSeriesTest, DatabasesOncePerApplianceWithProgramFolderFallback) {
    struct Case {
        const char* name;
        bool rest;
        bool applianceFile;
        bool folderFile;
        int appCount;  // -1: no database stored
        size_t ipsRows;
    };
    const Case cases[] = {
        {"REST, files from the appliance", true, true, false, 1, 1},
        {"REST, appid from the program folder", true, false, true, 2, 1},
        {"REST, no appid anywhere", true, false, false, -1, 1},
        {"web, no IPS rules asked", false, true, false, 1, 0},
    };
    for (const Case& c : cases) {
        // A folder left by the case before would serve as fallback in the case that expects no
        // database at all.
        fs::remove_all(m_folder / "AppDB");
        if (c.folderFile) {
            fs::create_directories(m_folder / "AppDB");
            // The unnamed stream is closed at the end of this statement, so the file is complete
            // before the collector reads it.
            std::ofstream(m_folder / "AppDB" / "appid.csv") << "2001|mail|1|2|3|0|0\n2002|chat|1|2|3|0|0\n";
        }
        tsim::Scenario scenario = Appliance();
        scenario.rest = c.rest;
        scenario.user = "tsim-key";
        scenario.password = "tsim-secret";
        if (!c.applianceFile) scenario.files.erase("files/appid.csv");
        Start(scenario);
        // An item of its own for each case, because the databases stay on it and the fixture's
        // item would bring those of the case before.
        CApplianceConfigItem appliance;
        appliance.SetAddress(m_pPeer->Host().c_str());
        EXPECT_TRUE(appliance.SetUsername("tsim-key").IsOk());
        EXPECT_TRUE(appliance.SetPassword("tsim-secret").IsOk());
        CVFWNetworkDataCollector collector;
        collector.m_pApplianceConfig = &appliance;
        // DoConnect is not called first: the query has to open the connection itself. A database
        // found nowhere is not an error, so the code is 0 in each case.
        EXPECT_EQ(collector.QueryApplicationDataBaseInformation().Code(), 0) << c.name;
        if (c.appCount < 0) {
            EXPECT_FALSE(appliance.IsApplicationDatabaseLearnt()) << c.name;
        } else {
            ASSERT_TRUE(appliance.GetApplicationDatabase()) << c.name;
            EXPECT_EQ(appliance.GetApplicationDatabase()->Count(), c.appCount) << c.name;
            EXPECT_EQ(appliance.GetApplicationDatabaseTimeStamp(), 0u);
        }
        // The rules table exists on the web channel too, but with no rows, since that channel has
        // no request for it. Over REST it has 1 row, because the heading line of the file is not
        // counted.
        ASSERT_TRUE(appliance.GetIpsRulesTable()) << c.name;
        EXPECT_EQ(appliance.GetIpsRulesTable()->RowCount(), c.ipsRows) << c.name;
        EXPECT_EQ(Transcript().find("ipsfile") != std::string::npos, c.rest) << Transcript();

        // A later collection in the same process asks for nothing more.
        const size_t before = Requests();
        CVFWNetworkDataCollector later;
        later.m_pApplianceConfig = &appliance;
        later.m_bConnected = true;  // the connection of the source serves it
        EXPECT_EQ(later.QueryApplicationDataBaseInformation().Code(), 0);
        // Without a stored database nothing marks the item as done, so the number of requests is
        // left unchecked in that case.
        if (c.appCount >= 0) {
            EXPECT_EQ(Requests(), before) << c.name;
        }
        // Cleared again, as this collector never opened a connection of its own.
        later.m_bConnected = false;
    }
}

// One row of tiles, 16 pixels high: a width of 32 gives two icons. The width has to stay at 256 or
// below for the column number to fit the red byte.
std::string SpriteBytes(unsigned width) {
    png::image<png::rgba_pixel> sprite(width, 16);
    for (unsigned y = 0; y < 16; ++y) {
        for (unsigned x = 0; x < width; ++x) sprite.set_pixel(x, y, png::rgba_pixel(x, y, 0, 255));
    }
    std::ostringstream out;
    sprite.write_stream(out);
    return out.str();
}

// Icons are fetched when the appliance's serial is newer than the cached one. The appliance item
// then remembers that they were dealt with, so later collectors of the same item ask nothing more.
TEST_F(TSeriesTest, IconsOncePerApplianceOnBothChannels) {
    struct Case {
        const char* name;
        bool rest;
        std::string serial;
        bool downloaded;
        uint32_t itemSerial;
    };
    const Case cases[] = {
        {"REST, newer icons", true, "7", true, 7},
        {"web, newer icons", false, "7", true, 7},
        {"REST, serial not a number", true, "abc", false, 0},
    };
    for (const Case& c : cases) {
        // The first case leaves serial 7 in the cache. Kept, it would make the 7 of the second
        // case no longer newer, and nothing would be downloaded.
        fs::remove_all(m_folder / "cache");
        fs::create_directories(m_folder / "cache");
        tsim::Scenario scenario = Appliance();
        scenario.rest = c.rest;
        scenario.user = "tsim-key";
        scenario.password = "tsim-secret";
        scenario.iconSerial = c.serial;
        // One icon name per line, in the order of the tiles: the first 16 columns of the sprite
        // become 000001.png, the next 16 become 000002.png.
        scenario.files["files/pngidreference"] = "000001\n000002\n";
        scenario.spriteBase64 = tsim::Base64(SpriteBytes(32));
        Start(scenario);
        CApplianceConfigItem appliance;
        appliance.SetAddress(m_pPeer->Host().c_str());
        EXPECT_TRUE(appliance.SetUsername("tsim-key").IsOk());
        EXPECT_TRUE(appliance.SetPassword("tsim-secret").IsOk());
        CVFWNetworkDataCollector collector;
        collector.m_pApplianceConfig = &appliance;
        ASSERT_EQ(collector.DoConnect().Code(), 0);
        // Set by the test, so that the query uses the connection just opened instead of making
        // one.
        collector.m_bConnected = true;
        const CStatus icons = collector.QueryFavIconImageList();
        EXPECT_EQ(icons.Code(), 0) << c.name << ": " << icons.Text().CStr() << "\n" << Transcript();
        // Holds for the unreadable serial "abc" as well: it counts as 0, nothing is downloaded,
        // and the icons are still marked as dealt with.
        EXPECT_TRUE(appliance.AreIconsPresent()) << c.name;
        EXPECT_EQ(appliance.GetIconSerial(), c.itemSerial) << c.name;
        const std::string folder = GetIconCacheFolder();
        EXPECT_EQ(fs::exists(fs::path(folder) / "000001.png"), c.downloaded) << c.name;
        EXPECT_EQ(fs::exists(fs::path(folder) / "000002.png"), c.downloaded) << c.name;
        EXPECT_EQ(ReadCachedIconSerial(), c.downloaded ? 7u : 0u) << c.name;

        const size_t before = Requests();
        CVFWNetworkDataCollector later;
        later.m_pApplianceConfig = &appliance;
        // This collector is not marked as connected. That no request follows shows that the query
        // looks at the appliance item before it thinks of connecting.
        EXPECT_EQ(later.QueryFavIconImageList().Code(), 0);
        EXPECT_EQ(Requests(), before) << c.name;
    }
}

// Two ways of reporting a failure are told apart. A reply that is not data puts an error report of
// its own into the collection and takes the caller's report away. A request that was refused or
// got no answer adds an error entry to the caller's report and leaves the collection to the
// caller.
TEST_F(TSeriesTest, StatisticsRequestFailures) {
    CReportConfigItem item;
    item.SetType(2);
    item.SetCategory(5);
    {
        tsim::Scenario scenario = Appliance();
        // A web page where table data was expected. The request itself succeeds, so the content
        // has to give it away.
        scenario.dataBody = "<!DOCTYPE html>\n<html>login</html>\n";
        Start(scenario);
        CReportCollection collection;
        auto report = std::make_shared<CSortedReportDataCollection>();
        const CStatus status = m_collector.AddDataToCollection(false, &item, "", report, &collection);
        EXPECT_EQ(status.Code(), 2);
        // The pointer is passed by reference and cleared, which tells the caller that there is no
        // report left to add to the collection.
        EXPECT_EQ(report, nullptr);
        ASSERT_EQ(collection.Reports().size(), 1u);
        const auto& subReports = collection.Reports().front()->SubReports();
        ASSERT_EQ(subReports.size(), 1u);
        EXPECT_EQ(subReports.begin()->second->GetTypeCode(), kReportDataTypeErrors);
        // The cast is unchecked and holds only because the sub-report has the type code for
        // errors, compared just above.
        const auto& row = static_cast<const CErrorReportDataItem&>(*subReports.begin()->second->Items().front());
        EXPECT_EQ(row.GetCategory(), kErrorInvalidResponse);
        EXPECT_EQ(row.GetText(), "Edge");
        // The blocks share this collector, so it must drop its connection before the next
        // simulator takes the place of this one.
        m_collector.DoDisconnect();
    }
    {
        Start(Appliance());
        // The login has to succeed first. REST is switched off after it, so the failure hits the
        // statistics request and not the connection.
        ASSERT_EQ(m_collector.DoConnect().Code(), 0);
        m_collector.m_bConnected = true;
        m_pPeer->Server().Update([](tsim::Scenario& s) { s.rest = false; });  // now every request answers 401
        CReportCollection collection;
        auto report = std::make_shared<CSortedReportDataCollection>();
        const CStatus status = m_collector.AddDataToCollection(false, &item, "", report, &collection);
        EXPECT_EQ(status.Code(), 2);
        EXPECT_STREQ(status.Text().CStr(), "Unauthorized");
        // The report survives with the error entry inside, and the collection stays empty because
        // adding the report is up to the caller.
        ASSERT_NE(report, nullptr);
        ASSERT_EQ(report->SubReports().size(), 1u);
        const auto& row = static_cast<const CErrorReportDataItem&>(*report->SubReports().begin()->second->Items().front());
        EXPECT_STREQ(row.GetStatus().Text().CStr(), "Unauthorized");
        EXPECT_TRUE(collection.Reports().empty());
    }
    {
        // A reason phrase with a backslash and a control byte is escaped once.
        Start(Appliance());
        ASSERT_EQ(m_collector.DoConnect().Code(), 0);
        m_collector.m_bConnected = true;
        m_pPeer->Server().Update([](tsim::Scenario& s) {
            s.rest = false;
            s.refusedReason = "Denied\\here\x1B";
        });
        CReportCollection collection;
        auto report = std::make_shared<CSortedReportDataCollection>();
        const CStatus status = m_collector.AddDataToCollection(false, &item, "", report, &collection);
        EXPECT_EQ(status.Code(), 2);
        // The backslash is doubled and the control byte becomes the four characters \x1B. A second
        // escaping would give four backslashes and two before the x.
        EXPECT_STREQ(status.Text().CStr(), "Denied\\\\here\\x1B");
        ASSERT_NE(report, nullptr);
        ASSERT_EQ(report->SubReports().size(), 1u);
        const auto& row = static_cast<const CErrorReportDataItem&>(*report->SubReports().begin()->second->Items().front());
        // The row must hold the same text as the returned status: the text is escaped before it
        // gets there and not again when it is stored.
        EXPECT_STREQ(row.GetStatus().Text().CStr(), "Denied\\\\here\\x1B");
    }
    {
        // No answer at all: the error says what the HTTP client met.
        Start(Appliance());
        ASSERT_EQ(m_collector.DoConnect().Code(), 0);
        m_collector.m_bConnected = true;
        // Ends the simulator while the collector still believes it is connected, so the next
        // request meets a closed port. Requests() and Transcript() must not be called from here
        // on.
        m_pPeer.reset();
        CReportCollection collection;
        auto report = std::make_shared<CSortedReportDataCollection>();
        const CStatus status = m_collector.AddDataToCollection(false, &item, "", report, &collection);
        EXPECT_EQ(status.Code(), 2);
        const std::string text = status.Text().CStr();
        // rfind with position 0 tests for a prefix. The rest of the text depends on the HTTP
        // client, so it is searched for one phrase and not compared as a whole.
        EXPECT_EQ(text.rfind("HTTPClient::get() FAILED, Error ", 0), 0u) << text;
        EXPECT_NE(text.find("connection refused"), std::string::npos) << text;
        ASSERT_NE(report, nullptr);
        ASSERT_EQ(report->SubReports().size(), 1u);
        const auto& row = static_cast<const CErrorReportDataItem&>(*report->SubReports().begin()->second->Items().front());
        EXPECT_EQ(row.GetStatus().Text().CStr(), text);
    }
}

// Every report data item whose statistics request failed keeps its headline
// and gets its error entry, also when it is the last one.
TEST_F(TSeriesTest, EveryFailedItemKeepsItsErrorEntry) {
    struct Case {
        const char* name;
        int answered;  // data requests answered before the appliance refuses the rest
        size_t failed;
    };
    // The last case switches REST off after the third statistics answer, when no item is left to
    // fail. It shows that the refusal alone adds no error entry.
    for (const Case& c : {Case{"all three fail", 0, 3}, Case{"only the last fails", 2, 1}, Case{"none fails", 3, 0}}) {
        SCOPED_TRACE(c.name);
        Start(Appliance());
        int data = 0;
        tsim::Server& server = m_pPeer->Server();
        auto refuse = [&server] { server.Update([](tsim::Scenario& s) { s.rest = false; }); };
        server.OnEntry([&](const tsim::TranscriptEntry& entry) {
            // The feature level is the last request of the connection. Refusing from there on lets
            // the login pass and makes the first statistics request fail already.
            if (c.answered == 0 && entry.path == "/restapi/v1/appstat/appidfeaturelevel") refuse();
            // The change applies from the next request on. With answered at 2, the second
            // statistics request still gets its data and the third is refused, which makes one
            // failure.
            if (entry.path == "/restapi/v1/appstat/data" && ++data == c.answered) refuse();
        });
        // The collector works with plain pointers, so this list keeps the items alive for the
        // whole run. Growing it moves the owning pointers but not the items, so the addresses in
        // the second list stay valid.
        std::vector<std::unique_ptr<CReportConfigItem>> owned;
        std::vector<CReportConfigItem*> items;
        for (const char* id : {"1", "2", "3"}) {
            owned.push_back(std::make_unique<CReportConfigItem>());
            owned.back()->SetId(id);
            owned.back()->SetType(2);
            owned.back()->SetCategory(5);
            items.push_back(owned.back().get());
        }
        CVFWNetworkDataCollector collector;
        collector.m_pApplianceConfig = &m_appliance;
        collector.m_pReportConfigList = &items;
        CReportCollection collection;
        collector.AddCollectData(&collection);
        // The callback holds references to locals of this loop pass, so it is taken off before
        // they go out of scope.
        server.OnEntry(nullptr);

        size_t headlines = 0;
        size_t errors = 0;
        for (const auto& report : collection.Reports()) {
            for (const auto& [kind, subReport] : report->SubReports()) {
                if (subReport->GetTypeCode() == kReportDataTypeHeadline) ++headlines;
                for (const auto& row : subReport->Items()) {
                    const auto* error = dynamic_cast<const CErrorReportDataItem*>(row.get());
                    // Counts error rows of the fetching kind alone, so that errors of other
                    // categories in the collection do not blur the number.
                    if (error == nullptr || error->GetCategory() != kErrorFetchingData) continue;
                    ++errors;
                    EXPECT_STREQ(error->GetStatus().Text().CStr(), "Unauthorized");
                }
            }
        }
        // Three headlines in each case: an item whose data failed must still appear in the report
        // under its own heading.
        EXPECT_EQ(headlines, 3u) << DumpReportCollection(collection);
        EXPECT_EQ(errors, c.failed) << DumpReportCollection(collection);
    }
}

// A user name with capitals costs a second statistics request. A name already in small letters,
// and an empty one, take a single request.
TEST_F(TSeriesTest, UserActivityEntryIsAskedTwiceWhenItsCaseDiffers) {
    Start(Appliance());
    CReportConfigItem item;
    item.SetType(2);
    item.SetCategory(2);
    for (const auto& [entry, requests] : std::vector<std::pair<std::string, size_t>>{{"Alice", 2}, {"alice", 1}, {"", 1}}) {
        const size_t before = Requests();
        CReportCollection collection;
        auto report = std::make_shared<CSortedReportDataCollection>();
        m_collector.m_bConnected = true;
        EXPECT_TRUE(m_collector.DoConnect().IsOk());
        // The requests of the connection are counted apart and subtracted below, so the expected
        // number covers the statistics requests alone, however many the login takes.
        const size_t connect = Requests() - before;
        EXPECT_EQ(m_collector.AddDataToCollection(false, &item, entry, report, &collection).Code(), 0);
        EXPECT_EQ(Requests() - before - connect, requests) << entry << "\n" << Transcript();
    }
}

// Runs a complete source on both channels and compares a text dump of the whole collection with a
// stored file. A wanted change of the report content therefore needs new golden files for both
// channels.
TEST_F(TSeriesTest, WholeSource) {
    struct Case {
        const char* name;
        bool rest;
        const char* golden;
    };
    for (const Case& c : {Case{"REST", true, "tseries_source_rest.txt"}, Case{"web", false, "tseries_source_web.txt"}}) {
        tsim::Scenario scenario = Appliance();
        scenario.rest = c.rest;
        scenario.user = "tsim-key";
        scenario.password = "tsim-secret";
        scenario.boxinfo = "MODEL=T-100\nNAME= tsim-fw \nFIRMWARE=GWAY-8.2.1\n";
        scenario.iconSerial = "5";  // newer than the empty cache, but no tile list: an icon error row
        Start(scenario);
        CApplianceConfigItem appliance;
        appliance.SetId("7");
        appliance.SetDescription("Edge");
        appliance.SetAddress(m_pPeer->Host().c_str());
        EXPECT_TRUE(appliance.SetUsername("tsim-key").IsOk());
        EXPECT_TRUE(appliance.SetPassword("tsim-secret").IsOk());
        CReportConfigItem apps;
        apps.SetId("11");
        apps.SetType(2);
        apps.SetCategory(5);
        // The semicolon separates two filter entries. This item gives one report per entry, while
        // the second item, with the same filter but merging switched on, gives one report for
        // both.
        apps.SetFilterString("a;b");
        CReportConfigItem merged;
        merged.SetId("12");
        merged.SetType(2);
        merged.SetCategory(5);
        merged.SetFilterString("a;b");
        merged.SetMergeMultiFilter(true);
        const std::vector<CReportConfigItem*> items = {&apps, &merged};
        CVFWNetworkDataCollector collector;
        collector.m_pApplianceConfig = &appliance;
        collector.m_pReportConfigList = &items;
        CReportCollection collection;
        struct tm time {};
        // tm_year counts from 1900 and tm_mon from 0, so this is 6 May 2024, the same day as the
        // fixed collector clock. A moving date would change the dump.
        time.tm_year = 124;
        time.tm_mon = 4;
        time.tm_mday = 6;
        collection.SetReportTime(time);
        collector.AddCollectData(&collection);
        // AddCollectData opens the connection itself and has to close it again before it returns.
        EXPECT_FALSE(collector.m_bConnected);
        // status report, two reports for "a" and "b", one merged report
        EXPECT_EQ(collection.Reports().size(), 4u) << c.name;
        const std::string path = std::string(TABULON_COLLECTORS_GOLDEN) + "/" + c.golden;
        std::string actual = DumpReportCollection(collection);
        // The simulator's port changes from run to run.
        for (size_t at; (at = actual.find(m_pPeer->Host())) != std::string::npos;) {
            // The search starts from the beginning after each replacement. It ends because the
            // placeholder does not contain the address.
            actual.replace(at, m_pPeer->Host().size(), "<appliance>");
        }
        // With the variable set to exactly "1" the dump is written as the new golden file and not
        // compared, so such a run says nothing about correctness. Look through the changed files
        // afterwards.
        if (const char* update = std::getenv("TABULON_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << actual;
            continue;
        }
        // A golden file that is missing reads as empty, so the comparison fails and prints the
        // whole dump.
        std::ifstream file(path, std::ios::binary);
        std::ostringstream expected;
        expected << file.rdbuf();
        EXPECT_EQ(actual, expected.str()) << c.name << ": golden file " << path;
    }
}

// A request answered a byte at a time ends at its deadline (the long
// time-out for statistics, the short one for the rest, the login check
// included), counted from the request, and the run goes on.
TEST_F(TSeriesTest, DrippedRepliesEndInTime) {
    struct Case {
        const char* name;
        // Keyed by the request word to slow down. Requests not named here are answered at once,
        // which leaves the time limit to the dripped ones.
        std::map<std::string, int> drip;
        int deadlines;              // the deadlines of the dripped requests, added up
        std::string logged;         // the client's reason in the log
        bool statusError;           // an error entry in the status report
    };
    const Case cases[] = {
        // The REST login check fails in time; the web interface takes over,
        // and its box information request drips as well.
        {"login check and box information", {{"boxinfo", 100}}, 1 + 1,
         "HTTPClient::get() FAILED, Error no complete reply within 1 second", true},
        {"statistics", {{"data", 100}}, 2, "HTTPClient::get() FAILED, Error no complete reply within 2 seconds",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tsim::Scenario scenario = Appliance();
        scenario.user = "tsim-key";
        scenario.password = "tsim-secret";
        scenario.drip = c.drip;
        Start(scenario);
        // In seconds. The two values differ so that the log text shows which of them ended the
        // request: 1 for the box information, 2 for the statistics.
        m_appliance.SetShortTimeout(1);
        m_appliance.SetLongTimeout(2);
        CReportConfigItem item;
        item.SetId("11");
        item.SetType(2);
        item.SetCategory(5);
        const std::vector<CReportConfigItem*> items = {&item};
        CVFWNetworkDataCollector collector;
        collector.m_pApplianceConfig = &m_appliance;
        collector.m_pReportConfigList = &items;
        CReportCollection collection;
        const std::string log = (m_folder / "test.log").string();
        CLogger::Open(log.c_str());
        // A steady clock, since a correction of the system time during the run would falsify the
        // measured time.
        const auto begin = std::chrono::steady_clock::now();
        collector.AddCollectData(&collection);
        const auto elapsed = std::chrono::steady_clock::now() - begin;
        // Closed before the file is read back, so that the last lines have reached it.
        CLogger::Close();
        // One second is left for everything else, which makes the limit 3 seconds in both cases: 1
        // + 1 + 1 and 2 + 1. A time-out that started again with each byte received would run past
        // it.
        EXPECT_LT(elapsed, std::chrono::seconds(c.deadlines + 1));
        std::ifstream file(log);
        std::ostringstream text;
        text << file.rdbuf();
        EXPECT_NE(text.str().find(c.logged), std::string::npos) << text.str();
        // The status report first, then the item's, whatever failed.
        ASSERT_GE(collection.Reports().size(), 1u);
        // Failed box information is reported in the status report. Failed statistics belong to the
        // item's report and must leave the status report without errors.
        EXPECT_EQ(collection.Reports().front()->SubReports().count(kKindErrors), c.statusError ? 1u : 0u);
        // The run went on to the statistics request, on either channel.
        EXPECT_NE(Transcript().find("tables"), std::string::npos) << Transcript();
    }
}

TEST_F(TSeriesTest, UnreachableApplianceGivesTheConnectionErrorReport) {
    testpeer::ClosedPort closed;
    // Start() is not used, as there is no simulator. Address, appliance and item list are
    // therefore set by hand.
    m_appliance.SetAddress(("127.0.0.1:" + std::to_string(closed.Port())).c_str());
    CReportConfigItem item;
    item.SetType(2);
    const std::vector<CReportConfigItem*> items = {&item};
    m_collector.m_pApplianceConfig = &m_appliance;
    m_collector.m_pReportConfigList = &items;
    CReportCollection collection;
    m_collector.AddCollectData(&collection);
    ASSERT_EQ(collection.Reports().size(), 1u);
    const auto& subReports = collection.Reports().front()->SubReports();
    // The status part is present even though no connection came about, and the errors follow it in
    // the order of their keys. The item itself gets no report.
    ASSERT_EQ(subReports.size(), 2u);
    EXPECT_EQ(subReports.begin()->second->GetTypeCode(), kReportDataTypeStatus);
    const auto& errors = std::next(subReports.begin())->second;
    EXPECT_EQ(errors->GetTypeCode(), kReportDataTypeErrors);
    const auto& row = static_cast<const CErrorReportDataItem&>(*errors->Items().front());
    EXPECT_EQ(row.GetCategory(), kErrorConnectionFailed);
}

// An empty list is found to be invalid by itself: the result is a single errors part, with no
// status part beside it as there is for an unreachable appliance.
TEST_F(TSeriesTest, EmptyItemListGivesTheInvalidConfigurationReport) {
    const std::vector<CReportConfigItem*> items;
    m_collector.m_pApplianceConfig = &m_appliance;
    m_collector.m_pReportConfigList = &items;
    CReportCollection collection;
    m_collector.AddCollectData(&collection);
    ASSERT_EQ(collection.Reports().size(), 1u);
    const auto& subReports = collection.Reports().front()->SubReports();
    ASSERT_EQ(subReports.size(), 1u);
    EXPECT_EQ(subReports.begin()->second->GetTypeCode(), kReportDataTypeErrors);
}

}  // namespace

namespace {

// Builds a row whose text has the file's key in front, up to the first semicolon or bar. The
// caller must hold the returned pointer for as long as the query uses the row.
std::shared_ptr<CKVFReportDataItem> AtdRow(const char* text) {
    auto row = std::make_shared<CKVFReportDataItem>();
    row->SetText(CBasicString(text));
    return row;
}

TEST_F(TSeriesTest, AtdMaliciousFileDetails) {
    // Name, address and first occurrence arrive in Base64, the counts as numbers. The odd
    // spellings "blockedOccurenceCount" and "firstOcurrence" are the keys the collector looks up,
    // so correcting them here would leave those fields empty.
    const std::string good =
        R"({"maliciouslist":[{"blockedOccurenceCount":2,"deliveredOccurrenceCount":1,"filename":"ZXZpbC5leGU=",)"
        R"("filetype":"exe","origin":"mail","originalUrl":"aHR0cDovL3gudGVzdC9h","filePolicy":1,"severity":4,)"
        R"("starttime":1700000000123,"firstOcurrence":"MjAyNC0wNS0wMQ=="}]})";
    struct Case {
        const char* name;
        std::string reply;
        int code;
        std::string fileName;
        int32_t blocked;
        std::string start;
    };
    // A field of the wrong type costs that field alone: the counts given as "2" and the start time
    // given as "x" fall back to 0 and an empty text, and the record is still stored. A reply
    // without a usable first record is an error.
    const Case cases[] = {
        {"full record", good, 0, "evil.exe", 2, "1700000000123"},
        {"string in a number field", R"({"maliciouslist":[{"blockedOccurenceCount":"2","starttime":"x"}]})", 0, "", 0, ""},
        {"empty list", R"({"maliciouslist":[]})", 2, "", 0, ""},
        {"not JSON", "maliciouslist", 2, "", 0, ""},
        {"first element not an object", R"({"maliciouslist":[1]})", 2, "", 0, ""},
    };
    for (const Case& c : cases) {
        tsim::Scenario scenario = Appliance();
        scenario.atdReply = c.reply;
        Start(scenario);
        CVFWNetworkDataCollector collector;
        collector.m_pApplianceConfig = &m_appliance;
        ASSERT_EQ(collector.DoConnect().Code(), 0);
        MaliciousFileTable table;
        auto row = AtdRow("abc123;evil|3|1");
        EXPECT_EQ(collector.QueryMaliciousFileDetails(&table, row.get()).Code(), c.code) << c.name;
        // The name after the semicolon and the numbers after the bars stay behind:
        // "abc123;evil|3|1" asks for abc123, which is also the key in the table.
        EXPECT_EQ(m_pPeer->Server().Transcript().back().query, "api_params=abc123") << c.name;
        // A failed query must not leave a half-filled record behind, so the table is expected to
        // be empty.
        if (c.code != 0) {
            EXPECT_TRUE(table.empty()) << c.name;
            continue;
        }
        // Fatal and checked with count, because the index operator in the next line would create a
        // missing record and hide the failure.
        ASSERT_EQ(table.count("abc123"), 1u) << c.name;
        const CMaliciousFileRecord& record = table["abc123"];
        EXPECT_EQ(record.m_strFileName, c.fileName) << c.name;
        // The count is added to what the record holds, and a new record starts at 0, so the first
        // query gives the 2 of the reply.
        EXPECT_EQ(record.m_nBlockedCount, c.blocked) << c.name;
        // Kept as text: 1700000000123 does not fit into 32 bits.
        EXPECT_EQ(record.m_strStartTime, c.start) << c.name;
        if (c.code == 0 && c.blocked == 2) {
            EXPECT_EQ(record.m_strOriginalUrl, "http://x.test/a");
            EXPECT_EQ(record.m_strFirstOccurrence, "2024-05-01");
            EXPECT_EQ(record.m_nSeverity, 4);
            // The same file again: asked again, counts added up.
            EXPECT_EQ(collector.QueryMaliciousFileDetails(&table, row.get()).Code(), 0);
            // 2 from the first reply and 2 from the second; the delivered count grows from 1 to 2
            // in the same way. The repeated query updates the record under its key and adds no
            // second one.
            EXPECT_EQ(table["abc123"].m_nBlockedCount, 4);
            EXPECT_EQ(table["abc123"].m_nDeliveredCount, 2);
        }
    }
}

TEST_F(TSeriesTest, AtdNotAskedOverTheWebInterface) {
    tsim::Scenario scenario = Appliance();
    scenario.rest = false;
    scenario.user = "tsim-key";
    scenario.password = "tsim-secret";
    Start(scenario);
    ASSERT_EQ(m_collector.DoConnect().Code(), 0);
    const size_t before = Requests();
    MaliciousFileTable table;
    // This request exists on the REST channel alone, so the query fails here. The row built in the
    // call lives until the end of the statement, long enough for the plain pointer passed on.
    EXPECT_EQ(m_collector.QueryMaliciousFileDetails(&table, AtdRow("abc123|3|1").get()).Code(), 2);
    // A row without a key has nothing to ask for. That is a success on either channel, so the code
    // differs from the line above.
    EXPECT_EQ(m_collector.QueryMaliciousFileDetails(&table, AtdRow("|3|1").get()).Code(), 0);
    EXPECT_EQ(Requests(), before);
    EXPECT_TRUE(table.empty());
}

}  // namespace

namespace {

// A VPN item of a T-Series appliance: nothing is asked of the appliance for
// it, and each section asked for is reported as not supported.
TEST_F(TSeriesTest, VpnItemGivesNotSupportedSectionsWithoutTraffic) {
    Start(Appliance());
    CReportConfigItem vpn;
    vpn.SetId("21");
    vpn.SetType(kReportTypeVpn);
    // A number above 0 asks for a section and 0 leaves it out. Of the five set here, those with
    // 10, 5 and 3 are asked for, and they give the three marked parts expected below.
    vpn.SetVpnSection(EVpnSection::C2SPeerClients, 10);
    vpn.SetVpnSection(EVpnSection::C2SPeerOSes, 0);
    vpn.SetVpnSection(EVpnSection::C2SUsers, 5);
    vpn.SetVpnSection(EVpnSection::S2STunnels, 0);
    vpn.SetVpnSection(EVpnSection::S2STunnelsAvailability, 3);
    const std::vector<CReportConfigItem*> items = {&vpn};
    m_collector.m_pReportConfigList = &items;
    CReportCollection collection;
    m_collector.AddCollectData(&collection);
    // Looks for the statistics path alone: the source still connects and asks for its box
    // information.
    EXPECT_EQ(Transcript().find("/data"), std::string::npos) << Transcript();
    // The status report of the source comes first and the item's report last, which is why the
    // parts are read from the back.
    ASSERT_EQ(collection.Reports().size(), 2u);
    std::string shape;
    for (const auto& [kind, subReport] : collection.Reports().back()->SubReports()) {
        // Each part adds its kind number, with an exclamation mark when it is flagged as not
        // supported. One string thus checks the number of parts, their order and their flags
        // together; kind 3 is the one part without the mark.
        shape += std::to_string(kind) + (subReport->IsNotSupported() ? "! " : " ");
    }
    EXPECT_EQ(shape, "3 67! 68! 70! ");
}

}  // namespace
