// Sub-reports, reports and the report collection: the order of sub-reports,
// merging rows by key (checked against a plain first-match search), sorting,
// keep-the-larger for the application database and the IPS rules table,
// copying attributes and the heading texts.

#include "TestLocales.h"

#include "report/ErrorReportDataItem.h"
#include "report/HeadlineReportDataItem.h"
#include "report/IPSRulesTable.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/SortedReportDataCollection.h"
#include "report/VpnTunnelAvailabilityReportDataItem.h"
#include "transobj7/AppDB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The part before the first bar acts as the key and the two numbers as counters: merging "bob|3|4"
// into "bob|10|20" leaves "bob|13|24". Each call gives a fresh object, which matters because
// merging changes the held row in place.
std::shared_ptr<CKVFReportDataItem> Row(const char* line) {
    auto row = std::make_shared<CKVFReportDataItem>();
    row->SetText(line);
    return row;
}

// Builds a row whose key has an id as well as a name, which the plain text form of Row cannot
// give. The cast to long long makes the argument fit %lld on platforms where int64_t is another
// type.
std::shared_ptr<CKVFReportDataItem> IdRow(int id, const std::string& name, int64_t counter1) {
    auto row = std::make_shared<CKVFReportDataItem>();
    row->ParseIdNameRanges(CBasicString("1;%d|%s;%lld-0;1-0", id, name.c_str(), static_cast<long long>(counter1)));
    return row;
}

// The rows as "text" strings, in order.
std::vector<std::string> Texts(const CReportData& report) {
    std::vector<std::string> texts;
    for (const auto& row : report.GetItems()) {
        // The cast is unchecked, so this helper is only for reports whose rows are all
        // CKVFReportDataItem or derived from it. The text is built from the current counters, so
        // it shows the effect of earlier merges.
        texts.push_back(std::static_pointer_cast<CKVFReportDataItem>(row)->GetText().CStr());
    }
    return texts;
}

using Lines = std::vector<std::string>;

// Kinds 9, 5, 9, 3 must come out as 3, 5, 9, 9, with the two nines in the order they were added.
// By index into the added list that is 3, 1, 0, 2.
TEST(ReportContainers, SubReportsByKindThenInsertion) {
    CSortedReportDataCollection report;
    // Set before the sub-reports are added, because the loop below expects each of them to have
    // received 42 from the collection.
    report.SetIconSerial(42);
    std::vector<std::shared_ptr<CReportData>> added;
    for (int kind : {9, 5, 9, 3}) {
        auto subReport = std::make_shared<CReportData>(2);
        subReport->SetKind(kind);
        report.Add(subReport);
        added.push_back(subReport);
    }
    // A null sub-report must leave no entry. If it did, the loop below would dereference it.
    report.Add(nullptr);
    std::vector<CReportData*> order;
    for (const auto& [kind, subReport] : report.SubReports()) {
        EXPECT_EQ(kind, subReport->GetKind());
        EXPECT_EQ(subReport->GetIconSerial(), 42);
        order.push_back(subReport.get());
    }
    EXPECT_EQ(order, (std::vector<CReportData*>{added[3].get(), added[1].get(), added[0].get(), added[2].get()}));
}

// The objects are const, so this also holds the getters to being callable on a const report. Most
// defaults are zero, null or empty, but the appliance type starts at 1.
TEST(ReportContainers, NewObjectsStartEmpty) {
    const CReportCollection collection;
    EXPECT_TRUE(collection.Reports().empty());
    EXPECT_EQ(collection.GetLayout(), nullptr);
    EXPECT_EQ(collection.GetDirectoryServer(), nullptr);
    EXPECT_EQ(collection.GetReportTime().tm_year, 0);
    EXPECT_EQ(collection.GetApplicationRiskReport(), 0);
    EXPECT_EQ(collection.GetApplianceType(), 1);
    EXPECT_EQ(collection.GetPreparedBy(), "");

    const CSortedReportDataCollection report;
    EXPECT_TRUE(report.SubReports().empty());
    EXPECT_EQ(report.GetIconSerial(), 0);
    EXPECT_EQ(report.GetReportConfigItem(), nullptr);
    EXPECT_TRUE(report.GetFirstText().IsEmpty());

    const CReportData subReport(12);
    EXPECT_EQ(subReport.GetTypeCode(), 12);
    EXPECT_EQ(subReport.GetKind(), 0);
    // This form of boost::get throws when the variant holds its other type, so the line also
    // checks that a new heading is a string and not an IntStringPair.
    EXPECT_EQ(boost::get<std::string>(subReport.GetHeading()), "");
    EXPECT_EQ(subReport.GetEntryCount(), 0);
    EXPECT_FALSE(subReport.GetAnonymize());
    EXPECT_FALSE(subReport.IsNotSupported());
    EXPECT_EQ(subReport.GetApplicationDatabase(), nullptr);
    EXPECT_EQ(subReport.GetIpsRulesTable(), nullptr);
    EXPECT_EQ(subReport.GetMaliciousFiles(), nullptr);
    EXPECT_EQ(subReport.ItemCount(), 0u);
}

TEST(ReportContainers, MergeItemAddsIntoTheRowOfTheSameKey) {
    CReportData report(2);
    for (const char* line : {"alice|5|7", "bob|10|20", "carol|1|1"}) report.MergeItem(Row(line));
    // The key is already held, so the counters are added into that row, 10 + 3 and 20 + 4, and the
    // row keeps its place in the middle. An unknown key, like dave below, is appended at the end.
    report.MergeItem(Row("bob|3|4"));
    EXPECT_EQ(Texts(report), (Lines{"alice|5|7", "bob|13|24", "carol|1|1"}));
    report.MergeItem(Row("dave|9|9"));
    EXPECT_EQ(Texts(report), (Lines{"alice|5|7", "bob|13|24", "carol|1|1", "dave|9|9"}));
    // Null rows are ignored by both ways of adding, so the count stays at four.
    report.MergeItem(nullptr);
    report.AddItem(nullptr);
    EXPECT_EQ(report.ItemCount(), 4u);
}

TEST(ReportContainers, MergeItemTakesTheFirstRowOfTheKey) {
    CReportData report(2);
    report.AddItem(Row("alice|1|1"));
    report.AddItem(Row("bob|1|1"));
    // AddItem never merges, so two alice rows can stand side by side. The merge that follows must
    // pick the earlier one, giving 1 + 1 = 2, and leave the 100 alone.
    report.AddItem(Row("alice|100|100"));
    report.MergeItem(Row("alice|1|1"));
    EXPECT_EQ(Texts(report), (Lines{"alice|2|2", "bob|1|1", "alice|100|100"}));

    // The id is part of the key.
    CReportData ids(2);
    ids.MergeItem(IdRow(1, "mail", 10));
    ids.MergeItem(IdRow(2, "mail", 10));
    // The name "mail" alone would match the row with id 1. Only the row with id 2 may take the 5,
    // which makes its counter 10 + 5 = 15.
    ids.MergeItem(IdRow(2, "mail", 5));
    ASSERT_EQ(ids.ItemCount(), 2u);
    EXPECT_EQ(ids.Items().back()->GetCounter1(), 15);
}

// Rows are shared pointers that callers may still change after adding them, so a key remembered at
// the time of adding can be out of date. MergeItem has to find rows by the key they have at the
// moment of the merge.
TEST(ReportContainers, MergeItemSeesRowsFilledInAfterTheyWereAdded) {
    CReportData report(2);
    report.MergeItem(Row("zed|1|1"));
    auto row = std::make_shared<CKVFReportDataItem>();
    report.AddItem(row);
    row->SetText("alice|1|1");
    report.MergeItem(Row("alice|2|2"));
    EXPECT_EQ(Texts(report), (Lines{"zed|1|1", "alice|3|3"}));

    // A key changed through the row list counts from then on.
    std::static_pointer_cast<CKVFReportDataItem>(report.GetItems().front())->SetText("bob|1|1");
    // The former zed row now answers to bob and becomes 1 + 1 = 2. The zed row merged next finds
    // no match under the old key and is appended as a new row.
    report.MergeItem(Row("bob|1|1"));
    report.MergeItem(Row("zed|1|1"));
    EXPECT_EQ(Texts(report), (Lines{"bob|2|2", "alice|3|3", "zed|1|1"}));
}

// A row whose class gives no key hash: the sub-report falls back to a plain search.
class CUnhashedRow : public CKVFReportDataItem {
public:
    std::optional<std::size_t> KeyHash() const override { return std::nullopt; }
};

// Rows with and without a hash are mixed in both directions: a hashed bob meets an unhashed held
// row, and an unhashed alice meets a hashed one. Alice ends at 1 + 5 + 1 and 1 + 5 + 0, so
// "alice|7|6".
TEST(ReportContainers, MergeItemWithoutKeyHashes) {
    CReportData report(2);
    report.MergeItem(Row("alice|1|1"));
    auto unhashed = std::make_shared<CUnhashedRow>();
    unhashed->SetText("bob|1|1");
    report.MergeItem(unhashed);
    report.MergeItem(Row("bob|5|5"));
    report.MergeItem(Row("alice|5|5"));
    auto unhashedAlice = std::make_shared<CUnhashedRow>();
    unhashedAlice->SetText("alice|1|0");
    report.MergeItem(unhashedAlice);
    EXPECT_EQ(Texts(report), (Lines{"alice|7|6", "bob|6|6"}));
}

// Random merges, adds, sorts and clears, checked against the plain
// first-match search over the same rows.
TEST(ReportContainers, MergeItemAgreesWithAPlainSearch) {
    // The fixed seed makes a failure repeatable. The engine's numbers are set by the C++ standard,
    // and taking remainders avoids the distribution classes, whose results differ between
    // libraries.
    std::mt19937 random(7);
    CReportData report(2);
    std::vector<std::shared_ptr<CKVFReportDataItem>> model;
    for (int step = 0; step < 8000; ++step) {
        const int action = static_cast<int>(random() % 100);
        // One number gives both parts of the key: 234 becomes id 2 and name "n34". With 100 names
        // under each of three ids, equal names with different ids are common.
        const int key = static_cast<int>(random() % 300);
        const std::string name = "n" + std::to_string(key % 100);
        auto row = IdRow(key / 100, name, static_cast<int64_t>(random() % 50));
        // The model needs its own object. If both sides shared one row, a merge in the report
        // would change the model too and hide a difference.
        auto copy = IdRow(key / 100, name, row->GetCounter1());
        // Out of 100 draws about 80 merge, 15 add, 4 sort and 1 clears. The plain adds matter
        // because they create duplicate keys, for which the choice of the first match counts.
        if (action < 80) {
            report.MergeItem(row);
            bool merged = false;
            for (auto& held : model) {
                if (held->IsSameKey(copy.get())) {
                    held->Merge(copy.get());
                    merged = true;
                    break;
                }
            }
            if (!merged) model.push_back(copy);
        } else if (action < 95) {
            report.AddItem(row);
            model.push_back(copy);
        } else if (action < 99) {
            report.Sort();
            // The sort must be stable, as the report's own is expected to be. Otherwise rows with
            // equal counters could change places and later merges would hit a different first
            // match.
            std::stable_sort(model.begin(), model.end(),
                             [](const auto& a, const auto& b) { return a->IsLess(b.get()); });
        } else {
            report.Clear();
            model.clear();
        }
    }
    // The two sides are compared once, after the last step, in content and order. Rows from before
    // the last clear are gone from both by then.
    std::vector<std::string> expected;
    for (const auto& row : model) expected.push_back(row->GetText().CStr());
    EXPECT_EQ(Texts(report), expected);
}

TEST(ReportContainers, SortIsStableLargestFirst) {
    CReportData report(2);
    // Only the first counter decides: b stays before e at 9 although e has the larger second
    // counter, and a stays before c at 5 for the same reason.
    for (const char* line : {"a|5|0", "b|9|0", "c|5|1", "d|1|0", "e|9|1"}) report.AddItem(Row(line));
    report.Sort();
    EXPECT_EQ(Texts(report), (Lines{"b|9|0", "e|9|1", "a|5|0", "c|5|1", "d|1|0"}));
}

// Sorting happens only when something was merged. In the third case b has the larger counter but
// stays behind a, while in the second the merged sums 1 + 5 = 6 and 1 + 1 + 1 = 3 put b first.
TEST(ReportContainers, MergeEqualRows) {
    struct Case {
        const char* what;
        std::vector<const char*> lines;
        Lines expected;
    } cases[] = {
        {"merged and sorted", {"a|1|1", "b|5|5", "a|10|1"}, {"a|11|2", "b|5|5"}},
        {"several keys, merges in order", {"a|1|0", "b|1|0", "a|1|0", "b|5|0", "a|1|0"}, {"b|6|0", "a|3|0"}},
        {"nothing merged keeps the order", {"a|1|1", "b|5|5"}, {"a|1|1", "b|5|5"}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CReportData report(2);
        // The rows go in through AddItem, since MergeItem would already join equal keys and leave
        // MergeEqualRows nothing to do.
        for (const char* line : c.lines) report.AddItem(Row(line));
        report.MergeEqualRows();
        EXPECT_EQ(Texts(report), c.expected);
    }
}

TEST(ReportContainers, MergeEqualRowsOfTunnelsAndHeadlines) {
    CReportData tunnels(11);
    // Tunnel rows do not add up. The text is in thousandths of a percent, and the lowest value
    // that is not zero remains: 99, 0 and 97 give 97, and 50 and 60 give 50.
    for (const char* line : {"t1|99000", "t2|50000", "t1|0", "t1|97000", "t2|60000"}) {
        tunnels.AddItem(std::make_shared<CVpnTunnelAvailabilityReportDataItem>(line));
    }
    tunnels.MergeEqualRows();
    ASSERT_EQ(tunnels.ItemCount(), 2u);
    std::vector<float> availability;
    for (const auto& row : tunnels.Items()) {
        availability.push_back(std::static_pointer_cast<CVpnTunnelAvailabilityReportDataItem>(row)->GetAvailability());
    }
    // Comparing floats exactly works here because whole numbers of this size have an exact float
    // form.
    EXPECT_EQ(availability, (std::vector<float>{97.0f, 50.0f}));

    // Headline rows alone are merged but not sorted.
    CReportData headline(8);
    auto first = std::make_shared<CHeadlineReportDataItem>("for Acme", kHeadlinePreparedFor);
    auto second = std::make_shared<CHeadlineReportDataItem>(5);
    second->SetEmpty(true);
    headline.AddItem(first);
    headline.AddItem(second);
    headline.AddItem(std::make_shared<CHeadlineReportDataItem>("for Acme", kHeadlinePreparedFor));
    headline.MergeEqualRows();
    ASSERT_EQ(headline.ItemCount(), 2u);
    // These compare pointers, not texts: the row that remains after the merge is the very object
    // added first, and the later equal one is dropped.
    EXPECT_EQ(headline.Items().front(), first);
    EXPECT_EQ(headline.Items().back(), second);
}

std::shared_ptr<CT7AppDB> AppDB(int applications) {
    auto db = std::make_shared<CT7AppDB>();
    for (int id = 1; id <= applications; ++id) {
        CBasicString line("%d|0|0|0|0|0|App %d", id, id);
        // An ASSERT macro cannot be used here because it returns without a value, so a line that
        // fails to parse is reported and the database is still returned.
        EXPECT_TRUE(db->ParseLine(line).IsOk());
    }
    // Linking comes after the last line is parsed, when all applications are present.
    db->LinkHierarchy();
    return db;
}

std::shared_ptr<IPSRulesTable> RulesTable(int rows) {
    auto table = std::make_shared<IPSRulesTable>();
    table->ParseHeader("Rule_ID|Name");
    for (int i = 0; i < rows; ++i) table->AddRow(std::to_string(i) + "|rule");
    // The index is built once all rows are in the table; the header has to come before them
    // because it names the columns.
    table->BuildRuleIndex();
    return table;
}

// Size decides, not the time stamp: 900 applications lose to 1000 even with the later stamp 20. An
// offer of equal size or a null one also leaves the held database, and the stamp always stays with
// the database it came with.
TEST(ReportContainers, KeepsTheLargerApplicationDatabase) {
    const auto held = AppDB(1000);
    struct Case {
        std::shared_ptr<CT7AppDB> offered;
        bool taken;
    } cases[] = {
        {AppDB(900), false},
        {AppDB(1200), true},
        {AppDB(1000), false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        CReportData report(2);
        report.SetApplicationDatabase(held, 10);
        ASSERT_EQ(report.GetApplicationDatabase(), held);
        report.SetApplicationDatabase(c.offered, 20);
        EXPECT_EQ(report.GetApplicationDatabase(), c.taken ? c.offered : held);
        EXPECT_EQ(report.GetApplicationDatabaseTimeStamp(), c.taken ? 20 : 10);
    }
    // An empty database still fills an empty sub-report.
    CReportData report(2);
    const auto empty = std::make_shared<CT7AppDB>();
    // Holding no database differs from holding an empty one, so zero applications are enough to
    // fill the gap. The negative time stamp is stored as given.
    report.SetApplicationDatabase(empty, -1);
    EXPECT_EQ(report.GetApplicationDatabase(), empty);
    EXPECT_EQ(report.GetApplicationDatabaseTimeStamp(), -1);
}

TEST(ReportContainers, KeepsTheLargerIpsRulesTable) {
    const auto held = RulesTable(10);
    struct Case {
        std::shared_ptr<IPSRulesTable> offered;
        bool taken;
    } cases[] = {
        {RulesTable(9), false},
        {RulesTable(12), true},
        {RulesTable(10), false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        CReportData report(12);
        report.SetIpsRulesTable(held, 10);
        // The same rule as for the application database, counted in rows: 12 replaces 10, while 9,
        // another 10 or null does not.
        report.SetIpsRulesTable(c.offered, 20);
        EXPECT_EQ(report.GetIpsRulesTable(), c.taken ? c.offered : held);
        EXPECT_EQ(report.GetIpsRulesTimeStamp(), c.taken ? 20 : 10);
    }
}

TEST(ReportContainers, CopyAttributesCopiesAllButTheRows) {
    // The reports keep only a pointer to this table, so it is declared before them and outlives
    // both.
    MaliciousFileTable files;
    CReportData source(12);
    source.SetKind(62);
    source.SetHeading(IntStringPair(1, "fw"));
    source.SetSecondText("Report Type: App-ID");
    struct tm from {};
    from.tm_year = 120;
    struct tm to {};
    to.tm_mday = 3;
    source.SetTimeRange(from, to);
    source.SetAnonymize(true);
    source.SetEntryCount(25);
    source.SetApplicationDatabase(AppDB(3), 5);
    source.SetIpsRulesTable(RulesTable(2), 6);
    source.SetIconSerial(77);
    source.SetNotSupported(true);
    source.SetMaliciousFiles(&files);
    // Gives the source a row, so that the count of zero on the copy at the end proves that rows
    // stay behind.
    source.AddItem(Row("a|1|1"));

    // Type 0 differs from the source's 12, and the source's other values differ from the defaults
    // as well, so an attribute that is not copied shows up.
    CReportData copy(0);
    copy.CopyAttributes(source);
    EXPECT_EQ(copy.GetTypeCode(), 12);
    EXPECT_EQ(copy.GetKind(), 62);
    EXPECT_TRUE(copy.GetHeading() == source.GetHeading());
    EXPECT_EQ(copy.GetSecondText(), "Report Type: App-ID");
    EXPECT_EQ(copy.GetFromTime().tm_year, 120);
    EXPECT_EQ(copy.GetToTime().tm_mday, 3);
    EXPECT_TRUE(copy.GetAnonymize());
    EXPECT_EQ(copy.GetEntryCount(), 25);
    // The pointers are equal, so the copy shares the database with its source and does not clone
    // it. The rules table below is shared in the same way.
    EXPECT_EQ(copy.GetApplicationDatabase(), source.GetApplicationDatabase());
    EXPECT_EQ(copy.GetApplicationDatabaseTimeStamp(), 5);
    EXPECT_EQ(copy.GetIpsRulesTable(), source.GetIpsRulesTable());
    EXPECT_EQ(copy.GetIpsRulesTimeStamp(), 6);
    EXPECT_EQ(copy.GetIconSerial(), 77);
    EXPECT_TRUE(copy.IsNotSupported());
    EXPECT_EQ(copy.GetMaliciousFiles(), &files);
    EXPECT_EQ(copy.ItemCount(), 0u);
}

TEST(ReportContainers, HeadingTexts) {
    const std::locale english = ReportTestLocale("en_US.UTF-8");
    const std::locale japanese = ReportTestLocale("ja_JP.UTF-8");
    // A plain string is shown as it is in every language. In a pair the number picks the sentence:
    // 0 drops the name, 1 and 2 put it in quotes, and unknown numbers such as 7 or -1 give an
    // empty text. A name that looks like placeholders, "{2} {1}", must come through unchanged.
    struct Case {
        CReportData::Heading heading;
        const char* english;
        const char* japanese;
    } cases[] = {
        {std::string("Appliance 10.0.0.1"), "Appliance 10.0.0.1", "Appliance 10.0.0.1"},
        {IntStringPair(0, "ignored"), "Unknown Error", "不明なエラー"},
        {IntStringPair(1, "fw-east"), "Error Message from Appliance \"fw-east\"", "アプライアンス「fw-east」からのエラーメッセージ"},
        {IntStringPair(2, "dc1"), "Error Message from AD Server \"dc1\"", "ADサーバー「dc1」からのエラーメッセージ"},
        {IntStringPair(1, "{2} {1}"), "Error Message from Appliance \"{2} {1}\"", "アプライアンス「{2} {1}」からのエラーメッセージ"},
        {IntStringPair(7, "x"), "", ""},
        {IntStringPair(-1, "x"), "", ""},
    };
    for (const Case& c : cases) {
        CReportData report(9);
        report.SetHeading(std::string());
        report.SetTypeCode(9);
        // The pointer form of boost::get returns null when the other type is held, so it serves as
        // the test. The reference form in the else branch would throw on a string.
        if (const auto* text = boost::get<std::string>(&c.heading)) {
            report.SetHeading(*text);
        } else {
            report.SetHeading(boost::get<IntStringPair>(c.heading));
        }
        EXPECT_EQ(FormatHeadlineContent(report, english), c.english);
        EXPECT_EQ(FormatHeadlineContent(report, japanese), c.japanese);
        // Without a catalogue the English texts stay.
        EXPECT_EQ(FormatHeadlineContent(report, std::locale::classic()), c.english);
    }
}

}  // namespace
