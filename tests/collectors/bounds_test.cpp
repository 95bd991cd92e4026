// Appliances that send more than was asked for: every reply is bounded in
// size, depth and rows, a refused reply becomes an error entry naming why,
// and the collection stays small in memory.

#include "collectors/KVFNetworkDataCollector.h"
#include "collectors/ReplyRowBound.h"
#include "collectors/VFWNetworkDataCollector.h"
#include "core/ApplianceConfigItem.h"
#include "core/ReportConfigItem.h"
#include "report/CollectorClock.h"
#include "report/ErrorReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/SortedReportDataCollection.h"
#include "CollectorFixture.h"
#include "TSeriesPeer.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// Peak resident size of this process so far, in MB.
long PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}
constexpr long kPeakLimitMb = 300;

// An item asking for `apps` applications and, when `atd` is set, that many
// threat-detection files; no other table.
void AskOnly(CReportConfigItem& item, int apps, int atd = 0) {
    for (const ReportCountField& field : kReportCountFields) item.SetCount(field.count, 0);
    item.SetCount(EReportCount::Application, apps);
    item.SetCount(EReportCount::Atd, atd);
    item.SetType(2);
    item.SetCategory(5);
}

// The texts of every error entry of the report: status text and reply text.
std::string ErrorTexts(const CSortedReportDataCollection& report) {
    std::string texts;
    for (const auto& [kind, subReport] : report.SubReports()) {
        if (subReport->GetTypeCode() != kReportDataTypeErrors) continue;
        for (const auto& item : subReport->Items()) {
            const auto& row = static_cast<const CErrorReportDataItem&>(*item);
            texts += std::string(row.GetStatus().Text().CStr()) + " / " + row.GetText() + "\n";
        }
    }
    return texts;
}

size_t LargestTable(const CSortedReportDataCollection& report) {
    size_t largest = 0;
    for (const auto& [kind, subReport] : report.SubReports()) {
        if (subReport->GetTypeCode() != kReportDataTypeErrors) largest = std::max(largest, subReport->ItemCount());
    }
    return largest;
}

TEST(ReplyRowBound, KeepsTheRowsEachTableAskedFor) {
    CReplyRowBound bound("stat2 days 0 1 tables app 2 user 1 filter user YWxp", ' ', true);
    EXPECT_EQ(bound.Asked("app"), 2u);
    EXPECT_EQ(bound.Asked("user"), 1u);
    EXPECT_EQ(bound.Asked("filter"), 0u);
    const std::string overlong(CReplyRowBound::kMaxRowLength, 'x');
    struct Line {
        std::string text;
        bool kept;
    } lines[] = {
        {"--app\n", true},   {"a|1|1\n", true},   {overlong, false}, {overlong, false}, {"tail|1|1\n", false},
        {"b|1|1\n", true},   {"c|1|1\n", false},  {"--USER--\n", true}, {"u|1|1\n", true}, {"v|1|1\n", false},
        {"--app\n", false},  {"d|1|1\n", false},  {"$. note\n", true}, {".\n", true},
    };
    for (const Line& line : lines) EXPECT_EQ(bound.Keep(line.text), line.kept) << line.text.substr(0, 20);
    EXPECT_EQ(bound.DroppedRows(), 4u);  // c, v, the repeated heading and d
    EXPECT_EQ(bound.OverlongRows(), 1u);

    // A line too long for the line reader fails its reads until its end
    // comes as a last piece: drained and counted once.
    CReplyRowBound drained("stat2 days 0 1 tables app 5", ' ', true);
    EXPECT_TRUE(drained.Keep("--app\n"));
    const CStatus overflow(2, "IOPassStream: Buffer overflow (max size=32768)");
    EXPECT_TRUE(drained.DrainOverlong(overflow));
    EXPECT_TRUE(drained.DrainOverlong(overflow));
    EXPECT_FALSE(drained.Keep("tail|1|1\n"));
    EXPECT_TRUE(drained.Keep("a|1|1\n"));
    EXPECT_FALSE(drained.DrainOverlong(CStatus(15)));
    EXPECT_FALSE(drained.DrainOverlong(CStatus(2, "IOSocket: Receive: TIMEOUT")));
    EXPECT_EQ(drained.OverlongRows(), 1u);

    // Without pieces (a body split at "\\n") a long row is one line.
    CReplyRowBound whole("stat2,days,0,1,tables,app,1", ',', false);
    EXPECT_TRUE(whole.Keep("--app"));
    EXPECT_FALSE(whole.Keep(std::string(CReplyRowBound::kMaxRowLength + 1, 'x')));
    EXPECT_TRUE(whole.Keep("a|1|1"));
    EXPECT_FALSE(whole.Keep("b|1|1"));
    EXPECT_TRUE(whole.Keep(""));
}

// ---------------------------------------------------------------------------
// R-Series: the rows asked for, whatever the appliance sends.

class RSeriesBoundsTest : public RSeriesSimTest {
protected:
    RSeriesBoundsTest() : RSeriesSimTest("rbounds") {}
};

TEST_F(RSeriesBoundsTest, StatisticsReplyKeepsTheRowsAskedFor) {
    struct Case {
        const char* name;
        const char* scenario;
        size_t rows;  // kept in the table
    } cases[] = {
        {"oversized: a million rows", R"({"oversized": {"rows": 1000000}})", 10},
        {"oversized: a 100 MB row first", R"({"oversized": {"rows": 3, "lineBytes": 100000000}})", 2},
        {"bomb: 1 MB rows, a few hundred KB on the wire", R"({"bomb": {"rows": 400, "rowBytes": 1048576}})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim(c.scenario);
        // Draining a million rows takes seconds on a busy machine; the
        // deadline is not what this test is about.
        m_appliance->SetLongTimeout(60);
        CReportConfigItem item;
        AskOnly(item, 5);  // asks for 10 rows
        auto collector = NewCollector();
        auto report = std::make_shared<CSortedReportDataCollection>();
        CReportCollection collection;
        const CStatus status = collector->AddDataToCollection(false, &item, "", report, &collection);
        EXPECT_TRUE(status.IsOk()) << Text(status);
        EXPECT_EQ(ErrorTexts(*report), "");
        // Long rows are drained: the reply still ends in step with the appliance.
        EXPECT_EQ(LargestTable(*report), c.rows);
        EXPECT_THAT(Log(), HasSubstr("[WARNING] The appliance sent more than the query asked for"));
        EXPECT_LT(PeakMegabytes(), kPeakLimitMb);
    }
}

// ---------------------------------------------------------------------------
// T-Series: header, body, inflated body and JSON depth are bounded; a refused
// reply is an error entry that says why.

class TSeriesBoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        SetCollectorNowForTest(1714953600);
        m_folder = fs::path(testing::TempDir()) / ("tbounds-" + std::to_string(getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "cache");
        setenv("XDG_CACHE_HOME", (m_folder / "cache").c_str(), 1);
        m_appliance.SetDescription("Edge");
        EXPECT_TRUE(m_appliance.SetUsername("tsim-key").IsOk());
        EXPECT_TRUE(m_appliance.SetPassword("tsim-secret").IsOk());
    }
    void TearDown() override {
        fs::remove_all(m_folder);
        unsetenv("XDG_CACHE_HOME");
        SetCollectorNowForTest(std::nullopt);
        unsetenv("TZ");
        tzset();
    }

    fs::path m_folder;
    CApplianceConfigItem m_appliance;
};

TEST_F(TSeriesBoundsTest, RefusedRepliesBecomeErrorEntries) {
    struct Case {
        const char* name;
        const char* misbehave;
        const char* word;
        uint64_t bytes;
        bool rest;
        const char* text;
    } cases[] = {
        {"oversized body without a length", "oversized", "data", 100000000, true,
         "Response body: larger than 16 MiB"},
        {"oversized body over the web interface", "oversized", "appstat", 40000000, false,
         "Response body: larger than 16 MiB"},
        {"oversized header", "oversized-header", "data", 2000000, true, "Response header: longer than 64 KiB"},
        {"gzip bomb", "bomb", "data", uint64_t(64) << 20, true,
         "Compressed body: inflates to more than 16 MiB"},
        {"nested JSON of a file's details", "nested", "atddetails", 200000, true,
         "atddetails abc123: JSON reply nested deeper than 32 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tsim::Scenario scenario;
        scenario.rest = c.rest;
        scenario.user = "tsim-key";
        scenario.password = "tsim-secret";
        scenario.tables["app"] = "1001|50|20\n";
        scenario.tables["atd"] = "abc123;evil.exe|3|1\n";
        scenario.misbehave = c.misbehave;
        scenario.misbehaveWord = c.word;
        scenario.misbehaveBytes = c.bytes;
        TSeriesPeer peer(scenario);
        m_appliance.SetAddress(peer.Host().c_str());
        CVFWNetworkDataCollector collector;
        collector.m_pApplianceConfig = &m_appliance;
        CReportConfigItem item;
        AskOnly(item, 5, 5);
        auto report = std::make_shared<CSortedReportDataCollection>();
        CReportCollection collection;
        (void)collector.AddDataToCollection(false, &item, "", report, &collection);
        ASSERT_NE(report, nullptr);
        EXPECT_THAT(ErrorTexts(*report), HasSubstr(c.text)) << peer.Text();
        EXPECT_LT(PeakMegabytes(), kPeakLimitMb);
    }
}

}  // namespace
