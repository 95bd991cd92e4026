// The reply parser: statistics replies as the appliances send them, read line
// by line the way the data requests read them, dumped and compared with
// golden files; the merge rules; tables the appliance could not deliver; the
// communication-error sub-report.

#include "core/ApplianceConfigItem.h"
#include "core/ConsolidationConfigItem.h"
#include "core/ReportConfigItem.h"
#include "report/ErrorReportDataItem.h"
#include "report/SortedReportDataCollection.h"
#include "TestWinCollector.h"

#include <boost/variant/get.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kFixtures = std::string(TABULON_COLLECTOR_FIXTURES) + "/replies/";

// Reads the bytes unchanged, so a "\r" in a reply reaches the parser. A file that cannot be opened
// gives an empty text, which then differs from a dump that has tables.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// struct tm counts years from 1900 and months from 0, so a zeroed time prints as "1900-01-00
// 00:00:00". Such a line in a golden file means that no range was set.
std::string Day(const struct tm& time) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.tm_year + 1900, time.tm_mon + 1,
                  time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
    return text;
}

// Every sub-report of the report with its labels and rows.
std::string Dump(const CSortedReportDataCollection& report) {
    std::ostringstream out;
    for (const auto& [kind, subReport] : report.SubReports()) {
        // The pointer form of boost::get gives null when the heading holds another type; the dump
        // then shows "?" instead of throwing.
        const auto* heading = boost::get<std::string>(&subReport->GetHeading());
        out << "kind " << kind << " type " << subReport->GetTypeCode() << " entries "
            << subReport->GetEntryCount() << (subReport->IsNotSupported() ? " not-supported" : "")
            << (subReport->GetAnonymize() ? " anonymize" : "") << "\n"
            << "  heading '" << (heading != nullptr ? *heading : std::string("?")) << "' second '"
            << subReport->GetSecondText() << "'\n"
            << "  time " << Day(subReport->GetFromTime()) << " .. " << Day(subReport->GetToTime()) << "\n";
        for (const auto& row : subReport->Items()) {
            // The cast is unchecked, so Dump() is meant for reports whose rows are all statistics
            // rows. The communication-error table has another row class and is checked field by
            // field in its own test.
            const auto& statistics = static_cast<const CKVFReportDataItem&>(*row);
            out << "  row kind " << row->GetKind() << " '" << statistics.GetText().CStr() << "' name '"
                << statistics.GetName().CStr() << "' " << row->GetCounter1() << " " << row->GetCounter2() << "\n";
        }
    }
    return out.str();
}

// Holds one appliance, one report item and one report per test. Feed() adds to the same m_report
// on each call, so a test can play several group members one after the other, and a table-driven
// test has to clear it between cases.
class ReplyParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The zone is fixed before a test builds its CTime values, so the golden files hold the
        // same dates on each machine; TearDown() gives the zone back.
        setenv("TZ", "UTC", 1);
        tzset();
        m_appliance.SetAddress("10.0.0.1");
        m_appliance.SetDescription("Edge");
        m_collector.m_pApplianceConfig = &m_appliance;
        m_item.SetType(2);
        m_item.SetCount(EReportCount::Application, 25);
        m_item.SetCount(EReportCount::User, 15);
        m_item.SetCount(EReportCount::Atd, 5);
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }

    // Feeds a reply the way the data requests do. R-Series lines keep their
    // "\n"; T-Series lines are the body cut at "\n".
    void Feed(const std::string& reply, bool rSeries, bool merging, int pass = 0) {
        const CTime from(2024, 5, 1, 0, 0, 0);
        const CTime to(2024, 5, 7, 23, 59, 59);
        bool ended = false;
        // The iterator starts at the keywords set before this call, and the parser moves it on by
        // reference. SetSkippedColumns() therefore has to come before Feed(), not during it.
        SkippedColumnIterator skipped = m_collector.SkippedColumns().begin();
        int kind = 0;
        std::shared_ptr<CReportData> current;
        std::istringstream lines(reply);
        std::string line;
        while (!ended && std::getline(lines, line)) {
            // getline sets eof when the last piece had no line feed behind it. So "a\nb" arrives
            // as "a\n" and "b", just as it was sent.
            if (rSeries && !lines.eof()) line += "\n";
            m_collector.AddDataToCollection(line, ended, skipped, kind, pass, m_item, current, m_report, merging,
                                            from, to);
        }
        // Keywords still left after the reply are handed over with an empty line each time. The
        // parser has to move skipped on during these calls, or the loop would not end.
        while (skipped != m_collector.SkippedColumns().end()) {
            line.clear();
            m_collector.AddDataToCollection(line, ended, skipped, kind, pass, m_item, current, m_report, merging,
                                            from, to);
        }
        // The table being filled when the reply stops is still held in current; without this step
        // the last table would be missing from the report.
        if (current) m_collector.AddSubReport(m_item, m_report, current);
    }

    // Declared before the collector, which keeps a pointer to it; members are destroyed in reverse
    // order, so the appliance outlives the collector.
    CApplianceConfigItem m_appliance;
    TestWinCollector m_collector;
    CReportConfigItem m_item;
    CSortedReportDataCollection m_report;
};

TEST_F(ReplyParserTest, GoldenTranscripts) {
    struct Case {
        const char* reply;
        bool rSeries;
        std::vector<std::string> skipped;
        const char* golden;
    } cases[] = {
        // A row before any table is dropped; "$." lines are skipped; "."
        // ends the reply.
        {"rseries.reply", true, {}, "rseries.golden"},
        // An empty line ends a T-Series body; a "\r" stays part of its line.
        {"tseries.reply", false, {}, "tseries.golden"},
        // Nothing but the end: one empty, not-supported table per skipped keyword.
        {"unsupported.reply", true, {"virus", "atd"}, "unsupported.golden"},
        {"rseries.reply", true, {"target"}, "rseries-skipped.golden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        m_report.SubReports().clear();
        m_collector.SetSkippedColumns(c.skipped);
        Feed(ReadFile(kFixtures + c.reply), c.rSeries, false);
        const std::string dump = Dump(m_report);
        // With the variable set, the golden file is written from the new dump first, so the
        // comparison after it holds by construction. Read the changed files before keeping them.
        if (std::getenv("TABULON_UPDATE_GOLDEN") != nullptr) std::ofstream(kFixtures + c.golden) << dump;
        EXPECT_EQ(dump, ReadFile(kFixtures + c.golden));
    }
}

TEST_F(ReplyParserTest, MergeIntoEarlierRows) {
    // What an earlier member of the group left in the report.
    Feed("--app\n1001|50|20\n--target\n9|1|1\n.\n", true, false);
    // Merging is on for this second reply, so rows and tables can go into what the first call left
    // in m_report instead of starting afresh.
    Feed(ReadFile(kFixtures + "merge.reply"), true, true);
    const std::string dump = Dump(m_report);
    if (std::getenv("TABULON_UPDATE_GOLDEN") != nullptr) std::ofstream(kFixtures + "merge.golden") << dump;
    EXPECT_EQ(dump, ReadFile(kFixtures + "merge.golden"));
    // Reopened tables are filed once.
    EXPECT_EQ(m_report.SubReports().count(5), 1u);
    // SubReports() can hold several tables of one kind, as the count shows; a reopened table filed
    // again would give 2 here.
    EXPECT_EQ(m_report.SubReports().count(12), 1u);
}

TEST_F(ReplyParserTest, MergeRules) {
    struct Case {
        const char* header;
        const char* line;
        bool merging;
        bool mergeMultiFilter;
        size_t rows;  // rows of the table after the line
    } cases[] = {
        {"--app", "0|5|5", true, false, 0},    // kind 5: a zero row is dropped
        {"--risk", "0|5|5", true, false, 1},   // kind 8 keeps it
        {"--target", "0|5|5", true, false, 1}, // kind 12 keeps it
        {"--app", "|5|5", true, false, 0},
        {"--risk", "|5|5", true, false, 0},
        {"--app", "1001|5|5", true, false, 1},
        {"--app", "0|5|5", false, false, 1},   // only merging drops
        {"--app", "|5|5", false, false, 1},
        {"--app", "0|5|5", false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.header) + " " + c.line + (c.merging ? " merging" : ""));
        m_report.SubReports().clear();
        m_item.SetMergeMultiFilter(c.mergeMultiFilter);
        Feed(std::string(c.header) + "\n" + c.line + "\n.\n", true, c.merging);
        // The table itself is there in each case, also when its single row was dropped; the number
        // of rows is what the merge rules change.
        ASSERT_EQ(m_report.SubReports().size(), 1u);
        EXPECT_EQ(m_report.SubReports().begin()->second->ItemCount(), c.rows);
    }
}

// The three rows share the key 1001, so they end as one. The first counter is 5 + 1 + 10 = 16, the
// second 5 + 2 + 0 = 7. Merging stays off in both calls, so the item's own setting does this.
TEST_F(ReplyParserTest, MergeMultiFilterMergesRows) {
    m_item.SetMergeMultiFilter(true);
    Feed("--app\n1001|5|5\n1001|1|2\n.\n", true, false);
    Feed("--app\n1001|10|0\n.\n", true, false);
    ASSERT_EQ(m_report.SubReports().size(), 1u);
    const auto& table = *m_report.SubReports().begin()->second;
    ASSERT_EQ(table.ItemCount(), 1u);
    EXPECT_EQ(table.Items().front()->GetCounter1(), 16);
    EXPECT_EQ(table.Items().front()->GetCounter2(), 7);
}

TEST_F(ReplyParserTest, ThreatDetectionRowsAskForFileDetails) {
    CConsolidationConfigItem group;
    Feed("--atd\naa;x.exe|1|0\n.\n", true, false);
    // The first reply was read without a group, so its row went to the appliance's table. From
    // here on a group is set, and the next row must ask for the group's table.
    m_collector.m_pConsolidationConfig = &group;
    Feed("--atd\nbb;y.exe|1|0\n.\n", true, true);
    ASSERT_EQ(m_collector.fileQueries.size(), 2u);
    EXPECT_EQ(m_collector.fileQueries[0].table, &m_appliance.MaliciousFiles());
    EXPECT_EQ(m_collector.fileQueries[0].text, "aa;x.exe|1|0");
    EXPECT_EQ(m_collector.fileQueries[1].table, &group.MaliciousFiles()) << "a group's rows go to its table";
}

// Feed() passes a range from 1 to 7 May 2024, but a time unit of -1 must leave the table's times
// zeroed: day 0 and year 0 can't come from that range.
TEST_F(ReplyParserTest, AllUnitRangeIsZero) {
    m_item.SetTimeUnit(-1);
    Feed("--app\n1|1|1\n.\n", true, false);
    ASSERT_EQ(m_report.SubReports().size(), 1u);
    EXPECT_EQ(m_report.SubReports().begin()->second->GetFromTime().tm_mday, 0);
    EXPECT_EQ(m_report.SubReports().begin()->second->GetToTime().tm_year, 0);
}

TEST_F(ReplyParserTest, CommunicationErrorReport) {
    const std::shared_ptr<CReportData> errors =
        m_collector.MakeCommunicationErrorReport("- Unknown Command\n", CStatus(12, "Timeout reading"));
    EXPECT_EQ(errors->GetTypeCode(), 9);
    EXPECT_EQ(errors->GetKind(), 2);
    EXPECT_EQ(boost::get<IntStringPair>(errors->GetHeading()), IntStringPair(1, "Edge"));
    ASSERT_EQ(errors->ItemCount(), 1u);
    const auto& row = static_cast<const CErrorReportDataItem&>(*errors->Items().front());
    EXPECT_EQ(row.GetCategory(), 3);
    EXPECT_EQ(row.GetStatus().Code(), 12);
    // The reply's trailing line feed is cut from the row's text, while the status keeps its own
    // code 12 beside it.
    EXPECT_EQ(row.GetText(), "- Unknown Command");
}

}  // namespace
