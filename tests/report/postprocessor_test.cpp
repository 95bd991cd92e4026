// The post-processors: security summaries and severity lists, file-content
// categories, empty-report reduction, VPN version texts and the reputation
// split.

#include "core/ReportConfigItem.h"
#include "report/HeadlineReportDataItem.h"
#include "report/IPSRulesTable.h"
#include "report/KVFReportDataItem.h"
#include "report/PostProcessor.h"
#include "report/PostProcessorEmptyReports.h"
#include "report/PostProcessorFileContent.h"
#include "report/PostProcessorReputation.h"
#include "report/PostProcessorSecurityReport.h"
#include "report/PostProcessorVpnReport.h"
#include "report/SortedReportDataCollection.h"
#include "report/VpnUsageReportDataItem.h"
#include "transobj7/AppDB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <memory>
#include <regex>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// Rows are filled through SetText, so a test states a row as its plain text, with fields separated
// by '|'. The same helper serves the security, file-content, empty-report and reputation tests;
// the VPN tests need another row type and have their own.
std::shared_ptr<CReportData> SubReport(int typeCode, int kind, const Texts& rows = {}) {
    auto report = std::make_shared<CReportData>(typeCode);
    report->SetKind(kind);
    for (const std::string& text : rows) {
        auto row = std::make_shared<CKVFReportDataItem>();
        row->SetText(CBasicString(text.c_str()));
        report->AddItem(row);
    }
    return report;
}

// Row texts in row order.
Texts RowTexts(const CReportData& report) {
    Texts texts;
    for (const auto& row : report.Items()) {
        // A row of another type is skipped rather than reported, so a missing text can also mean a
        // row of the wrong class.
        if (const auto* kvf = dynamic_cast<const CKVFReportDataItem*>(row.get())) texts.push_back(kvf->GetText().CStr());
    }
    return texts;
}

// Sorts a copy by byte value. Digits come before letters and '|' comes after both, so "34|1"
// stands before "7|11", and a row with an empty first field stands last in the expected lists.
Texts Sorted(Texts texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The sub-reports are keyed by kind, so the result is in ascending order whatever the order of the
// Add calls, and a kind held twice appears twice.
std::vector<int> Kinds(const CSortedReportDataCollection& report) {
    std::vector<int> kinds;
    for (const auto& entry : report.SubReports()) kinds.push_back(entry.first);
    return kinds;
}

// lower_bound stops at the first entry whose kind is not smaller, so asking for 25 could land on
// 26. The second check turns that into a null pointer.
std::shared_ptr<CReportData> FirstOfKind(const CSortedReportDataCollection& report, int kind) {
    auto it = report.SubReports().lower_bound(kind);
    if (it == report.SubReports().end() || it->first != kind) return nullptr;
    return it->second;
}

// The pointer form of boost::get gives null instead of throwing when the heading holds its other
// alternative; "<pair>" then makes the comparison fail with a readable text.
std::string HeadingText(const CReportData& report) {
    const auto* text = boost::get<std::string>(&report.GetHeading());
    return text != nullptr ? *text : std::string("<pair>");
}

// The header comes first because it names the columns of the rows, and the index is built once,
// after the last row is in.
std::shared_ptr<IPSRulesTable> Rules(const Texts& rows) {
    auto table = std::make_shared<IPSRulesTable>();
    table->ParseHeader("Rule_ID|Name|Severity|Category|Reference");
    for (const std::string& row : rows) table->AddRow(row);
    table->BuildRuleIndex();
    return table;
}

// Severities outside 1 to 5 are here on purpose: rule 3 has 7, rule 4 has none, rule 5 has 0 and
// rule 6 has 34. The totals keep these texts as they are, while the severity lists have to place
// them in one of five.
const Texts kRuleRows = {
    "1|one|1|web|",  "2|two|3|dos|",   "3|three|7|web|", "4|four||scan|",
    "5|five|0|scan|", "6|six|34|dos|",
};

// ---- security post-processor ---------------------------------------------

struct SwitchCase {
    const char* what;
    int type;
    bool severities, categories, bySeverity;
    int ipsCount, virusCount;
    std::vector<int> kinds;  // of the report afterwards
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.what; }

// Each case starts with kinds 3, 23 and 24. A virus count of 0 drops 23 and an IPS count of 0
// drops 24; the switches add 26 for severities, 27 for categories and 28 to 32 for the severity
// lists. In the first case the IPS list is dropped and the summaries are still made from it.
const SwitchCase kSwitchCases[] = {
    {"IpsCount 0, every switch", 12, true, true, true, 0, 0, {3, 26, 27, 28, 29, 30, 31, 32}},
    {"IpsCount 0, no switch", 12, false, false, false, 0, 0, {3}},
    {"IPS list asked for, virus list too", 12, false, false, false, 10, 5, {3, 23, 24}},
    {"severities only", 12, true, false, false, 10, 0, {3, 24, 26}},
    {"categories only", 12, false, true, false, 0, 0, {3, 27}},
    {"severity lists only", 12, false, false, true, 0, 0, {3, 28, 29, 30, 31, 32}},
    {"another report type makes no severity lists", 2, false, false, true, 0, 0, {3}},
    {"another report type still drops the lists", 2, false, false, false, 0, 0, {3}},
};

class PostSecuritySwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(PostSecuritySwitches, AddsAndRemovesSubReports) {
    const SwitchCase& c = GetParam();
    CReportConfigItem item;
    item.SetType(c.type);
    item.SectionFlags().m_bIpsSeverities = c.severities;
    item.SectionFlags().m_bIpsCategories = c.categories;
    item.SectionFlags().m_bIpsDetailsBySeverity = c.bySeverity;
    item.SetCount(EReportCount::Ips, c.ipsCount);
    item.SetCount(EReportCount::Virus, c.virusCount);

    CSortedReportDataCollection report;
    report.SetReportConfigItem(&item);
    report.Add(SubReport(8, 3));
    report.Add(SubReport(12, 23, {"virus|1|1"}));
    auto ips = SubReport(12, 24, {"1|0|5", "2|0|7"});
    // The test keeps its own pointer to the IPS list, because the pass may take the list out of
    // the report and its rules table is still needed for the comparison below.
    ips->SetIpsRulesTable(Rules(kRuleRows), 42);
    report.Add(ips);

    CPostProcessorSecurityReport().Process(&report);
    EXPECT_EQ(Kinds(report), c.kinds) << c.what;
    for (int kind : {26, 27, 28, 29, 30, 31, 32}) {
        if (auto added = FirstOfKind(report, kind)) {
            EXPECT_EQ(added->GetTypeCode(), 12) << c.what << " kind " << kind;
            // The summaries and the severity lists with rows share the IPS list's table; a
            // severity list without rows has none. Rule 1 has severity 1 and rule 2 has severity
            // 3, so kinds 28 and 30 carry the table, and 29, 31 and 32 have a null pointer.
            EXPECT_EQ(added->GetIpsRulesTable(), kind >= 28 && added->ItemCount() == 0 ? nullptr : ips->GetIpsRulesTable())
                << c.what << " kind " << kind;
        }
    }
}

// No name generator is given: the case texts hold blanks and commas, which test names may not
// contain. The tests are numbered instead, and PrintTo shows which case ran.
INSTANTIATE_TEST_SUITE_P(Cases, PostSecuritySwitches, ::testing::ValuesIn(kSwitchCases));

struct TotalsCase {
    const char* what;
    bool bySeverity;
    Texts rows;
    Texts severityRows;  // sorted
    Texts categoryRows;  // sorted
    std::map<int, Texts> buckets;  // severity list 1..5 to its rows in order
    const char* firstSummaryRow = nullptr;  // the total row both summaries open with
};

void PrintTo(const TotalsCase& c, std::ostream* os) { *os << c.what; }

// The totals add up a row's third field, not its second: "3|9|11" and "1|0|4" are both web and
// give "web|15". The id 4294967297 is 2^32 + 1 and would turn into rule 1 if it were cut to 32
// bits. Of several total rows the last one counts, so "|30|40" replaces "|10|20".
const TotalsCase kTotalsCases[] = {
    {"severity 7 counts under 7 and lands in list 5",
     true,
     {"3|9|11", "1|0|4"},
     {"1|4", "7|11"},
     {"web|15"},
     {{1, {"1|0|4"}}, {5, {"3|9|11"}}}},
    {"empty and 0 severities clamp to list 1, \"34\" is list 3",
     true,
     {"4|0|2", "5|0|3", "6|0|1"},
     {"0|3", "34|1", "|2"},
     {"dos|1", "scan|5"},
     {{1, {"4|0|2", "5|0|3"}}, {3, {"6|0|1"}}}},
    {"no lists without the switch, totals keep the text",
     false,
     {"3|0|11", "6|0|1"},
     {"34|1", "7|11"},
     {"dos|1", "web|11"},
     {}},
    {"rows with names, blanks or other shapes are ignored",
     true,
     {"rule 1|0|5", "1|0|5 ", "1|0", "1||5", "1|0|5|6", "-1|0|5", "x|y|z", ""},
     {},
     {},
     {}},
    {"unknown rule and out-of-range numbers add nothing",
     true,
     {"77|0|5", "99999999999999999999|0|5", "1|0|99999999999999999999", "4294967297|0|5", "2|0|8"},
     {"3|8"},
     {"dos|8"},
     {{3, {"2|0|8"}}}},
    {"totals are 64-bit",
     false,
     {"1|0|4000000000", "1|0|4000000000", "3|0|9000000000"},
     {"1|8000000000", "7|9000000000"},
     {"web|17000000000"},
     {}},
    {"a total row goes first once there are totals",
     false,
     {"|10|20", "1|0|3", "|30|40"},
     {"1|3", "|30|40"},
     {"web|3", "|30|40"},
     {},
     "|30|40"},
    {"a total row alone gives summaries without rows", true, {"|10|20"}, {}, {}, {}},
};

class PostSecurityTotals : public ::testing::TestWithParam<TotalsCase> {};

TEST_P(PostSecurityTotals, SumsAndSplitsRows) {
    const TotalsCase& c = GetParam();
    CReportConfigItem item;
    item.SetType(kReportTypeSecurity);
    item.SectionFlags().m_bIpsSeverities = true;
    item.SectionFlags().m_bIpsCategories = true;
    item.SectionFlags().m_bIpsDetailsBySeverity = c.bySeverity;
    // Any count other than 0 keeps the IPS list in the report, which the last check of this test
    // relies on.
    item.SetCount(EReportCount::Ips, 10);

    CSortedReportDataCollection report;
    report.SetReportConfigItem(&item);
    auto ips = SubReport(12, 24, c.rows);
    ips->SetIpsRulesTable(Rules(kRuleRows), 1);
    report.Add(ips);

    CPostProcessorSecurityReport().Process(&report);
    auto severity = FirstOfKind(report, 26);
    auto category = FirstOfKind(report, 27);
    ASSERT_NE(severity, nullptr);
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(HeadingText(*severity), "Severity");
    EXPECT_EQ(HeadingText(*category), "Category");
    // The order of the summary rows is left open, so both sides are compared sorted. Only the
    // place of a total row is fixed, and that is checked separately below.
    EXPECT_EQ(Sorted(RowTexts(*severity)), c.severityRows) << c.what;
    EXPECT_EQ(Sorted(RowTexts(*category)), c.categoryRows) << c.what;
    if (c.firstSummaryRow != nullptr) {
        EXPECT_EQ(RowTexts(*severity).front(), c.firstSummaryRow) << c.what;
        EXPECT_EQ(RowTexts(*category).front(), c.firstSummaryRow) << c.what;
    }
    for (int s = 1; s <= 5; ++s) {
        // Severity list s has kind 27 + s, so list 1 is kind 28 and list 5 is kind 32.
        auto bucket = FirstOfKind(report, 27 + s);
        if (!c.bySeverity) {
            EXPECT_EQ(bucket, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(bucket, nullptr) << c.what << " list " << s;
        auto expected = c.buckets.find(s);
        // With the switch on, all five lists must exist even when they are empty. Their rows are
        // compared unsorted, because they must keep the order of the IPS rows.
        EXPECT_EQ(RowTexts(*bucket), expected == c.buckets.end() ? Texts{} : expected->second) << c.what << " list " << s;
    }
    // Compares pointers: the list must still be the same object, not a rebuilt copy.
    EXPECT_EQ(FirstOfKind(report, 24), ips);
}

INSTANTIATE_TEST_SUITE_P(Cases, PostSecurityTotals, ::testing::ValuesIn(kTotalsCases));

// Each list's rows are looked up in that list's own rules table. Rule 1 counts 5 under severity 1
// and web in the first list, then 2 under severity 2 and mail in the second. Rule 8 adds 3 to web,
// which makes 8. For the tables and time stamps stored in the summaries, the later list's values
// replace the earlier ones.
TEST(PostSecurityTwoLists, TotalsSpanBothAndTheLaterTablesWin) {
    CReportConfigItem item;
    item.SetType(kReportTypeSecurity);
    item.SectionFlags().m_bIpsSeverities = true;
    item.SectionFlags().m_bIpsCategories = true;
    item.SetCount(EReportCount::Ips, 0);

    CSortedReportDataCollection report;
    report.SetReportConfigItem(&item);
    // The total row stands in the first list only, and both summaries must still show it although
    // the second list has none.
    auto first = SubReport(12, 24, {"1|0|5", "|1|1"});
    first->SetIpsRulesTable(Rules(kRuleRows), 10);
    auto firstDb = std::make_shared<CT7AppDB>();
    first->SetApplicationDatabase(firstDb, 11);
    // The later list's rules table re-classifies rule 1 and knows rule 8.
    auto second = SubReport(12, 24, {"1|0|2", "8|0|3"});
    // The flag is set on the later list only, and both summaries must carry it.
    second->SetNotSupported(true);
    second->SetIpsRulesTable(Rules({"1|one|2|mail|", "8|eight|5|web|"}), 20);
    auto secondDb = std::make_shared<CT7AppDB>();
    second->SetApplicationDatabase(secondDb, 21);
    // Not of type 12: not read.
    report.Add(first);
    report.Add(second);
    report.Add(SubReport(2, 24, {"1|0|100"}));

    CPostProcessorSecurityReport().Process(&report);
    auto severity = FirstOfKind(report, 26);
    auto category = FirstOfKind(report, 27);
    ASSERT_NE(severity, nullptr);
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(Sorted(RowTexts(*severity)), (Texts{"1|5", "2|2", "5|3", "|1|1"}));
    EXPECT_EQ(Sorted(RowTexts(*category)), (Texts{"mail|2", "web|8", "|1|1"}));
    for (const auto& summary : {severity, category}) {
        EXPECT_EQ(summary->GetIpsRulesTable(), second->GetIpsRulesTable());
        EXPECT_EQ(summary->GetIpsRulesTimeStamp(), 20);
        EXPECT_EQ(summary->GetApplicationDatabase(), secondDb);
        EXPECT_EQ(summary->GetApplicationDatabaseTimeStamp(), 21);
        EXPECT_TRUE(summary->IsNotSupported());
    }
    // An IPS count of 0 removes every sub-report of kind 24, including the one of type 2 whose
    // rows were not read.
    EXPECT_EQ(FirstOfKind(report, 24), nullptr);
}

// A severity list's row is what a new row made from the IPS row's text holds,
// whatever happened to the IPS row after it was parsed, and never the IPS row
// itself.
TEST(PostSecurityBuckets, RowsAreWhatTheirTextMakes) {
    struct Case {
        const char* what;
        std::function<void(CKVFReportDataItem&)> make;
    };
    // Each maker leaves the source row in a different state, several of them with fields changed
    // after the text was parsed. Rule ids stay readable as rule 1 throughout, "0001" included, so
    // that each row ends up in the same severity list.
    const Case cases[] = {
        {"parsed as a statistics row", [](CKVFReportDataItem& r) { r.SetText("1|2|3"); }},
        {"kind and counter 3 set later",
         [](CKVFReportDataItem& r) {
             r.SetText("1|2|3");
             r.SetKind(4);
             r.SetCounter3(9);
         }},
        {"counter 4 set later",
         [](CKVFReportDataItem& r) {
             r.SetText("1|2|3");
             r.SetCounter4(1);
         }},
        {"counter 1 changed later",
         [](CKVFReportDataItem& r) {
             r.SetText("1|2|3");
             r.SetCounter1(7);
         }},
        {"parsed by another parser", [](CKVFReportDataItem& r) { r.ParseIdNameValues("1|0|4"); }},
        {"a counter too large for its field", [](CKVFReportDataItem& r) { r.SetText("1|99999999999999999999|3"); }},
        {"leading zeros", [](CKVFReportDataItem& r) { r.SetText("0001|02|3"); }},
    };
    CReportConfigItem item;
    item.SetType(kReportTypeSecurity);
    item.SectionFlags().m_bIpsDetailsBySeverity = true;
    item.SetCount(EReportCount::Ips, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto source = std::make_shared<CKVFReportDataItem>();
        c.make(*source);
        auto ips = SubReport(12, 24);
        ips->AddItem(source);
        ips->SetIpsRulesTable(Rules(kRuleRows), 1);
        CSortedReportDataCollection report;
        report.SetReportConfigItem(&item);
        report.Add(ips);
        CPostProcessorSecurityReport().Process(&report);
        auto bucket = FirstOfKind(report, 28);  // rule 1 has severity 1
        ASSERT_NE(bucket, nullptr);
        ASSERT_EQ(bucket->ItemCount(), 1u);
        const auto& row = bucket->Items().front();
        EXPECT_NE(row.get(), source.get());
        // The exact type is asserted before the static_cast, so a class derived from the row type
        // would fail here too.
        ASSERT_EQ(typeid(*row), typeid(CKVFReportDataItem));
        const auto& got = static_cast<const CKVFReportDataItem&>(*row);
        CKVFReportDataItem want;
        // The expected row is made from the text the source holds now, after its maker ran. The
        // comparison therefore holds whether or not a setter also rewrites the text.
        want.SetText(source->GetText());
        EXPECT_STREQ(got.GetText().CStr(), want.GetText().CStr());
        // Even the reserved size of the text must match that of a row filled the ordinary way, so
        // a change to how bucket rows get their text can show up here.
        EXPECT_EQ(got.GetText().Capacity(), want.GetText().Capacity());
        EXPECT_STREQ(got.GetName().CStr(), want.GetName().CStr());
        EXPECT_EQ(got.GetId(), want.GetId());
        EXPECT_EQ(got.GetNumber(), want.GetNumber());
        EXPECT_EQ(got.GetKind(), want.GetKind());
        EXPECT_EQ(got.IsNameIpAddress(), want.IsNameIpAddress());
        EXPECT_EQ(got.GetCounter1(), want.GetCounter1());
        EXPECT_EQ(got.GetCounter2(), want.GetCounter2());
        EXPECT_EQ(got.GetCounter3(), want.GetCounter3());
        EXPECT_EQ(got.GetCounter4(), want.GetCounter4());
    }
}

// Bucket rows share memory with each other: each must stay readable and
// changeable on its own after the report and the IPS rows are gone.
TEST(PostSecurityBuckets, RowsOutliveTheReportAndChangeAlone) {
    CReportConfigItem item;
    item.SetType(kReportTypeSecurity);
    item.SectionFlags().m_bIpsDetailsBySeverity = true;
    // A count of 0 makes the pass remove the IPS list, so together with the reset below nothing in
    // this test keeps the IPS rows alive.
    item.SetCount(EReportCount::Ips, 0);
    std::vector<std::shared_ptr<CReportDataItem>> rows;
    {
        // Rule 11 is not in the table, so only the first two rows reach the list of severity 1.
        auto ips = SubReport(12, 24, {"1|2|3", "1|4|5", "11|6|7"});
        ips->SetIpsRulesTable(Rules(kRuleRows), 1);
        CSortedReportDataCollection report;
        report.SetReportConfigItem(&item);
        report.Add(ips);
        ips.reset();
        CPostProcessorSecurityReport().Process(&report);
        auto bucket = FirstOfKind(report, 28);
        ASSERT_NE(bucket, nullptr);
        // Only the row pointers are copied out; the report, the list and the IPS rows' owner end
        // with this block, and the checks after it work on what the rows own or share.
        for (const auto& row : bucket->Items()) rows.push_back(row);
    }
    ASSERT_GE(rows.size(), 2u);
    auto& first = static_cast<CKVFReportDataItem&>(*rows[0]);
    auto& second = static_cast<CKVFReportDataItem&>(*rows[1]);
    EXPECT_STREQ(first.GetText().CStr(), "1|2|3");
    EXPECT_STREQ(second.GetText().CStr(), "1|4|5");
    // Merge adds the counters: 2 + 4 = 6 and 3 + 5 = 8, with the name kept. The second row must
    // not change, and the later SetText on it must not show in the first.
    first.Merge(&second);
    EXPECT_STREQ(first.GetText().CStr(), "1|6|8");
    EXPECT_STREQ(first.GetName().CStr(), "1");
    EXPECT_STREQ(second.GetText().CStr(), "1|4|5");
    second.SetText("2|0|1");
    EXPECT_STREQ(second.GetName().CStr(), "2");
    EXPECT_STREQ(first.GetText().CStr(), "1|6|8");
}

// Without a rules table no row can be assigned to a severity, so there are no totals. The summary
// and the five lists are still made, but empty, and the total row "|1|2" is not taken over. Kind
// 27 is missing because its switch is off.
TEST(PostSecurityNoRules, SummariesWithoutRowsAndEmptyLists) {
    CReportConfigItem item;
    item.SetType(kReportTypeSecurity);
    item.SectionFlags().m_bIpsSeverities = true;
    item.SectionFlags().m_bIpsDetailsBySeverity = true;
    CSortedReportDataCollection report;
    report.SetReportConfigItem(&item);
    // Rows up to the collectors' bound of 32 767 bytes are scanned like any other.
    const std::string digits(32760, '7');
    report.Add(SubReport(12, 24, {"1|0|5", "|1|2", "|" + digits + "|1", digits + "|1|2"}));
    CPostProcessorSecurityReport().Process(&report);
    EXPECT_EQ(Kinds(report), (std::vector<int>{26, 28, 29, 30, 31, 32}));
    for (const auto& entry : report.SubReports()) EXPECT_EQ(entry.second->ItemCount(), 0u) << entry.first;
}

// Without a config item the pass has no switches or counts to go by and must neither add nor drop
// a sub-report. The kinds come out ascending although 24 was added first.
TEST(PostSecurityNoItem, LeavesTheReportAlone) {
    CSortedReportDataCollection report;
    report.Add(SubReport(12, 24, {"1|0|5"}));
    report.Add(SubReport(12, 23));
    CPostProcessorSecurityReport().Process(&report);
    EXPECT_EQ(Kinds(report), (std::vector<int>{23, 24}));
}

// The scanner must give the patterns' verdict on every text.
TEST(PostSecurityScanner, AgreesWithThePatterns) {
    const CPostProcessorSecurityReport processor;
    // Near misses around the two shapes: blanks or a line break at either end, empty fields, a
    // fourth field, letters, and a digit outside ASCII.
    const char* texts[] = {"1|2|3",   "123|0|456", "|1|2",     "|1|2|3", "1|2|",    "|1|",     "||",
                           "",        "1",         "1|2|3\n",  " 1|2|3", "a1|2|3",  "1|2|3a",  "1||3",
                           "|12|345", "0|0|0",     "1|2|3|4",  "|a|b",   "١|2|3",   "1|2|3 ",  "|"};
    for (const char* text : texts) {
        std::string_view first, third;
        const auto shape = CPostProcessorSecurityReport::ScanRow(text, first, third);
        std::cmatch rule;
        // regex_match requires the whole text to fit the pattern, so anything left over at the end
        // makes it fail. The scanner has to be equally strict.
        const bool isRule = std::regex_match(text, rule, processor.RuleRowPattern());
        EXPECT_EQ(shape == CPostProcessorSecurityReport::ERowShape::Rule, isRule) << text;
        EXPECT_EQ(shape == CPostProcessorSecurityReport::ERowShape::Total,
                  std::regex_match(text, processor.TotalRowPattern()))
            << text;
        // The first and third fields are compared only for a rule row, the one shape for which the
        // test expects the scanner to fill them.
        if (isRule) {
            EXPECT_EQ(first, rule.str(1)) << text;
            EXPECT_EQ(third, rule.str(3)) << text;
        }
    }
}

// The empty-report pass comes after the security and file-content passes, so it judges the
// sub-reports those two have left or added. Inserting or moving a pass changes what the later ones
// see.
TEST(PostSecurityOrder, FivePassesInTheJobsOrder) {
    const auto passes = CreatePostProcessors();
    ASSERT_EQ(passes.size(), 5u);
    EXPECT_EQ(typeid(*passes[0]), typeid(CPostProcessorSecurityReport));
    EXPECT_EQ(typeid(*passes[1]), typeid(CPostProcessorFileContent));
    EXPECT_EQ(typeid(*passes[2]), typeid(CPostProcessorEmptyReports));
    EXPECT_EQ(typeid(*passes[3]), typeid(CPostProcessorVpnReport));
    EXPECT_EQ(typeid(*passes[4]), typeid(CPostProcessorReputation));
}

// ---- file content ----------------------------------------------------------

// Applications (id, parent): 10 and 20 top-level; 11 and 12 under 10, 13
// under 11; 21 under 20.
std::shared_ptr<CT7AppDB> ContentDB(const std::vector<std::pair<int, int>>& apps) {
    auto db = std::make_shared<CT7AppDB>();
    for (const auto& [id, parent] : apps) {
        CBasicString line("%d|%d|0|0|0|0|App %d", id, parent, id);
        // EXPECT is used because GoogleTest's fatal ASSERT macros cannot stand in a function that
        // returns a value.
        EXPECT_TRUE(db->ParseLine(line).IsOk());
    }
    // Parents are linked once all lines are in, so a child's line may come before its parent's.
    db->LinkHierarchy();
    return db;
}

const std::vector<std::pair<int, int>> kContentApps = {{10, 0}, {11, 10}, {12, 10}, {13, 11}, {20, 0}, {21, 20}};

struct FileContentCase {
    const char* what;
    int contentCount, categoriesCount;
    bool withDatabase;
    Texts rows;
    Texts categoryRows;  // sorted; empty: no kind 63
    bool listKept;
};

void PrintTo(const FileContentCase& c, std::ostream* os) { *os << c.what; }

// Every row is counted under the topmost parent of its application: 13 leads over 11 to 10, so 10
// gets 100 + 50 + 1 = 151 and 2 + 1 + 1 = 4. The sum 18400000000000000000 is above the signed
// 64-bit limit and below the unsigned one. A third field of 99999999999 drops the whole row, which
// is why 20 is missing in the second case.
const FileContentCase kFileContentCases[] = {
    {"sums by top-level category",
     0, 5, true,
     {"11|100|2", "13|50|1", "21|7|3", "10|1|1"},
     {"10|151|4", "20|7|3"},
     false},
    {"missing fields count 0, unknown and bad rows are left out",
     3, 5, true,
     {"12", "12|5", "99|1|1", "abc|1|1", "12|x|1", "20|1|99999999999", "|||"},
     {"10|5|0"},
     true},
    {"first total is 64-bit", 3, 5, true, {"20|18000000000000000000|1", "21|400000000000000000|1"}, {"20|18400000000000000000|2"}, true},
    {"no categories asked for: nothing changes", 0, 0, true, {"11|1|1"}, {}, true},
    {"no database: nothing changes", 0, 5, false, {"11|1|1"}, {}, true},
    {"no totals: the list still goes when not asked for", 0, 5, true, {"99|1|1"}, {}, false},
};

class PostOtherFileContent : public ::testing::TestWithParam<FileContentCase> {};

TEST_P(PostOtherFileContent, SumsCategories) {
    const FileContentCase& c = GetParam();
    CReportConfigItem item;
    item.SetCount(EReportCount::FileContent, c.contentCount);
    item.SetCount(EReportCount::FileContentCategories, c.categoriesCount);
    CSortedReportDataCollection report;
    report.SetReportConfigItem(&item);
    auto list = SubReport(2, 62, c.rows);
    list->SetSecondText("second");
    if (c.withDatabase) list->SetApplicationDatabase(ContentDB(kContentApps), 7);
    report.Add(list);
    // If this list were read, its 1000s would show up in the sums under 10.
    report.Add(SubReport(2, 62, {"10|1000|1000"}));  // a later list is not read

    CPostProcessorFileContent().Process(&report);
    auto categories = FirstOfKind(report, 63);
    if (c.categoryRows.empty()) {
        EXPECT_EQ(categories, nullptr) << c.what;
    } else {
        ASSERT_NE(categories, nullptr) << c.what;
        EXPECT_EQ(Sorted(RowTexts(*categories)), c.categoryRows) << c.what;
        EXPECT_EQ(HeadingText(*categories), "File Content Categories");
        EXPECT_EQ(categories->GetEntryCount(), c.categoriesCount);
        EXPECT_EQ(categories->GetSecondText(), "second");
        EXPECT_EQ(categories->GetApplicationDatabaseTimeStamp(), 7);
        EXPECT_EQ(categories->GetTypeCode(), 2);
    }
    // Both lists have kind 62, so the count is 2 when they are kept and 0 when they go; one of
    // them alone is never the expected result.
    EXPECT_EQ(report.SubReports().count(62), c.listKept ? 2u : 0u) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, PostOtherFileContent, ::testing::ValuesIn(kFileContentCases));

TEST(PostOtherFileContentCycle, ACyclicDatabaseFinishes) {
    // The loader refuses parent cycles, so the cycle is closed by hand, as a
    // damaged database could present it.
    auto db = ContentDB({{1, 0}, {2, 1}, {3, 0}, {4, 3}, {5, 0}});
    // The map hands out const records, so the cast is needed to bend the parent pointers after
    // loading.
    auto* one = const_cast<CT7AppRecord*>(db->AppMap().Lookup(1));
    auto* two = const_cast<CT7AppRecord*>(db->AppMap().Lookup(2));
    auto* three = const_cast<CT7AppRecord*>(db->AppMap().Lookup(3));
    ASSERT_TRUE(one && two && three);
    one->m_pParent = two;       // 1 <-> 2
    three->m_pParent = three;   // 3 -> 3, so 4 -> 3 -> 3 ...

    CReportConfigItem item;
    item.SetCount(EReportCount::FileContentCategories, 5);
    item.SetCount(EReportCount::FileContent, 5);
    CSortedReportDataCollection report;
    report.SetReportConfigItem(&item);
    // The walk from 1 and 2 goes round between them, and 3 and 4 end up at 3 again and again. None
    // of them reaches a top-level application, so they add no row, and only 5 does. A walk up the
    // parents without a bound would not return here.
    auto list = SubReport(2, 62, {"1|1|1", "2|1|1", "4|1|1", "3|1|1", "5|9|9"});
    list->SetApplicationDatabase(db, 1);
    report.Add(list);
    CPostProcessorFileContent().Process(&report);
    auto categories = FirstOfKind(report, 63);
    ASSERT_NE(categories, nullptr);
    EXPECT_EQ(RowTexts(*categories), (Texts{"5|9|9"}));
}

// ---- empty reports ---------------------------------------------------------

struct SubReportFixture {
    int kind;
    Texts rows;
    bool notSupported = false;
};

struct EmptyCase {
    const char* what;
    int type;
    std::vector<SubReportFixture> subReports;
    int headlineRows;  // headline sub-report with this many rows; -1: none
    std::vector<int> kinds;
    std::vector<bool> headlineFlags;
};

void PrintTo(const EmptyCase& c, std::ostream* os) { *os << c.what; }

// In the first case the "status" row of kind 1 and the 0.0 risk rating of kind 4 do not count as
// data: kind 1 stays, and the other tables are removed. Of the headline rows the first stays
// unflagged and the rest are flagged, unless it is the only one. Being not supported keeps an
// ordinary table but not a 0.0 rating.
const EmptyCase kEmptyCases[] = {
    {"nothing but empty tables and a zero risk",
     2, {{1, {"status|1|1"}}, {4, {"0.0"}}, {7, {}}, {9, {}}}, 3, {1, 3}, {false, true, true}},
    {"a one-line headline is flagged", 2, {{7, {}}}, 1, {3}, {true}},
    {"no headline: only the removal", 4, {{5, {}}, {1, {}}}, -1, {1}, {}},
    {"a table with rows keeps the report", 2, {{7, {"a|1|1"}}, {8, {}}}, 2, {3, 7, 8}, {false, false}},
    {"a risk rating above zero keeps it", 2, {{4, {"2.5"}}}, 2, {3, 4}, {false, false}},
    {"a not-supported table keeps it", 2, {{7, {}, true}}, 2, {3, 7}, {false, false}},
    {"a risk rating without rows is empty", 2, {{4, {}}}, 2, {3}, {false, true}},
    {"a not-supported risk rating of 0.0 is empty", 2, {{4, {"0.0"}, true}}, 2, {3}, {false, true}},
    {"application-risk reports are left alone", 10, {{7, {}}}, 2, {3, 7}, {false, false}},
};

class PostOtherEmptyReports : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(PostOtherEmptyReports, ReducesReportsWithoutData) {
    const EmptyCase& c = GetParam();
    CReportConfigItem item;
    item.SetType(c.type);
    CSortedReportDataCollection report;
    report.SetReportConfigItem(&item);
    std::shared_ptr<CReportData> headline;
    if (c.headlineRows >= 0) {
        headline = SubReport(8, 3);
        // The first headline row is made from a number and the others from text. It is included in
        // headlineRows, which is why the loop starts at 1.
        headline->AddItem(std::make_shared<CHeadlineReportDataItem>(5));
        for (int i = 1; i < c.headlineRows; ++i)
            headline->AddItem(std::make_shared<CHeadlineReportDataItem>("line " + std::to_string(i), kHeadlineText));
        report.Add(headline);
    }
    for (const SubReportFixture& part : c.subReports) {
        auto sub = SubReport(2, part.kind, part.rows);
        sub->SetNotSupported(part.notSupported);
        report.Add(sub);
    }

    CPostProcessorEmptyReports().Process(&report);
    EXPECT_EQ(Kinds(report), c.kinds) << c.what;
    if (headline != nullptr) {
        std::vector<bool> flags;
        // The static_cast relies on the rows added above: every one of them was made as a headline
        // row.
        for (const auto& row : headline->Items())
            flags.push_back(static_cast<const CHeadlineReportDataItem*>(row.get())->IsEmpty());
        EXPECT_EQ(flags, c.headlineFlags) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PostOtherEmptyReports, ::testing::ValuesIn(kEmptyCases));

// ---- VPN version texts -------------------------------------------------------

struct TextCase {
    const char* text;
    const char* expected;
};

const TextCase kClientCases[] = {
    {"Veltrane Waypoint Agent #1234 (3.6.1.2)", "Veltrane Waypoint Agent 3.6"},
    {"VeltraneWaypointAgent#7(10.12.0.99)  ", "Veltrane Waypoint Agent 10.12"},
    {"Veltrane Waypoint Agent #17 (Hotfix #3) (4.0.2.1)", "Veltrane Waypoint Agent 4.0 - Hotfix 17"},
    {"Veltrane Waypoint Agent #1234 (3.6.1)", ""},
    {"Veltrane Waypoint Agent 3.6.1.2", ""},
    {"x Veltrane Waypoint Agent #1 (3.6.1.2)", ""},
    {"", ""},
};

// Reply texts up to the collectors' row bound are left as they are.
TEST(PostOtherVpnTexts, LongTextsAreLeftAlone) {
    // Two trailing blanks are accepted in the client cases above, but with 32,700 of them the same
    // kind of text must give an empty result.
    const std::string tail(32700, ' ');
    EXPECT_EQ(NormalizeVpnClientVersion("Veltrane Waypoint Agent #1 (3.6.1.2)" + tail), "");
    EXPECT_EQ(NormalizeWindowsVersion("Windows " + std::string(32700, 'x')), "");
    EXPECT_EQ(NormalizeWindowsVersion("Windows 7(x64) - Spac: " + tail), "");
}

TEST(PostOtherVpnTexts, ClientVersions) {
    for (const TextCase& c : kClientCases) EXPECT_EQ(NormalizeVpnClientVersion(c.text), c.expected) << c.text;
}

// The adapter suffix is cut only in the two known spellings, and "Service Pack 3" becomes "SP3". A
// blank before "(x64)" is enough to prevent a match, which the merge test below uses as well.
const TextCase kWindowsCases[] = {
    {"Windows 7(x64)", "Windows 7(x64)"},
    {"Windows 7(x64) - Spac: 1.2 build 7", "Windows 7(x64)"},
    {"Windows 10 - Direct virtual Adapter", "Windows 10"},
    {"Windows 7 (x64)", ""},
    {"Windows XP Service Pack 3", "Windows XP SP3"},
    {"Windows XP(x86) Service Pack 2 - Direct virtual Adapter", "Windows XP(x86) SP2"},
    {"Windows 8(arm)", ""},
    {"Linux 5.10", ""},
    {"Windows 10 - other adapter", ""},
};

TEST(PostOtherVpnTexts, WindowsVersions) {
    for (const TextCase& c : kWindowsCases) EXPECT_EQ(NormalizeWindowsVersion(c.text), c.expected) << c.text;
}

std::shared_ptr<CReportData> VpnSubReport(int typeCode, int kind, const Texts& lines) {
    auto report = std::make_shared<CReportData>(typeCode);
    report->SetKind(kind);
    for (const std::string& line : lines) report->AddItem(std::make_shared<CVpnUsageReportDataItem>(line));
    return report;
}

// Returns names and durations in row order, unsorted, so the tests also fix which row remains
// after a merge. The duration is the field right after the name.
std::vector<std::pair<std::string, int64_t>> VpnRows(const CReportData& report) {
    std::vector<std::pair<std::string, int64_t>> rows;
    for (const auto& row : report.Items()) {
        const auto* usage = static_cast<const CVpnUsageReportDataItem*>(row.get());
        rows.emplace_back(usage->GetName(), usage->GetDuration());
    }
    return rows;
}

// Client texts are shortened in kind 70 and Windows texts in kind 69, and rows that then have the
// same name are merged: 10 + 5 = 15 and 1 + 2 = 3. Names without a short form stay as they are.
// Kind 71, and kind 69 under type 2, must not change.
TEST(PostOtherVpnReport, ShortensAndMergesVersions) {
    CReportConfigItem item;
    item.SetType(kReportTypeVpn);
    CSortedReportDataCollection report;
    report.SetReportConfigItem(&item);
    auto clients = VpnSubReport(11, 70,
                                {"Veltrane Waypoint Agent #1 (3.6.1.2)|10|1|100|0",
                                 "Veltrane Waypoint Agent #1 (3.6.4.0)|5|1|300|0", "Other client|1|1|1|0"});
    auto systems = VpnSubReport(11, 69,
                                {"Windows 7(x64) - Spac: a|1|1|10|0", "Windows 7(x64) - Direct virtual Adapter|2|1|20|0",
                                 "Windows 7 (x64)|4|1|1|0"});
    auto untouched = VpnSubReport(11, 71, {"Windows 7(x64) - Spac: a|1|1|10|0"});
    auto wrongType = VpnSubReport(2, 69, {"Windows 7(x64) - Spac: a|1|1|10|0"});
    for (const auto& sub : {clients, systems, untouched, wrongType}) report.Add(sub);

    CPostProcessorVpnReport().Process(&report);
    using Rows = std::vector<std::pair<std::string, int64_t>>;
    // Read through the test's own pointers, so the pass has to change the sub-reports in place;
    // putting new ones into the report would fail here.
    EXPECT_EQ(VpnRows(*clients), (Rows{{"Veltrane Waypoint Agent 3.6", 15}, {"Other client", 1}}));
    EXPECT_EQ(VpnRows(*systems), (Rows{{"Windows 7(x64)", 3}, {"Windows 7 (x64)", 4}}));
    EXPECT_EQ(VpnRows(*untouched), (Rows{{"Windows 7(x64) - Spac: a", 1}}));
    EXPECT_EQ(VpnRows(*wrongType), (Rows{{"Windows 7(x64) - Spac: a", 1}}));

    // Only VPN reports are touched.
    item.SetType(kReportTypeAppId);
    auto other = VpnSubReport(11, 69, {"Windows 7(x64) - Spac: a|1|1|10|0"});
    CSortedReportDataCollection otherReport;
    otherReport.SetReportConfigItem(&item);
    otherReport.Add(other);
    CPostProcessorVpnReport().Process(&otherReport);
    EXPECT_EQ(VpnRows(*other), (Rows{{"Windows 7(x64) - Spac: a", 1}}));
}

// ---- reputation ----------------------------------------------------------------

struct ReputationCase {
    const char* what;
    int botnetCount, spywareCount;
    Texts rows;
    bool botnetList, spywareList;  // whether kinds 64 / 65 are there afterwards
    Texts botnetRows, spywareRows;
};

void PrintTo(const ReputationCase& c, std::ostream* os) { *os << c.what; }

// The tag is found in either letter case and cut from itself up to the next field, while the blank
// before it stays: "evil.example |12|3". The rows "0|1|1", "|5|5" and "ab" end up in neither list.
// A count of 0 removes its list only if the other count is set; with both at 0 even the old
// spyware list stays.
const ReputationCase kReputationCases[] = {
    {"the tag is cut, other rows are spyware",
     5, 5,
     {"evil.example (Command and Control)|12|3", "bad.example|4|1", "0|1|1", "|5|5", "ab", "  x.example|2|2  "},
     true, true,
     {"evil.example |12|3"},
     {"bad.example|4|1", "  x.example|2|2  "}},
    {"empty fields after the tag go",
     5, 5,
     {"c2 (command and control) more||7|1"},
     true, true,
     {"c2 |7|1"},
     {}},
    {"botnet only: the spyware list goes", 5, 0, {"a (command and control)|1|1", "b|1|1"}, true, false, {"a |1|1"}, {}},
    {"spyware only: the reputation list goes", 0, 5, {"a (command and control)|1|1", "b|1|1"}, false, true, {}, {"b|1|1"}},
    {"both counts 0: nothing changes", 0, 0, {"b|1|1"}, true, true, {"b|1|1"}, {"old|1|1"}},
};

class PostOtherReputation : public ::testing::TestWithParam<ReputationCase> {};

TEST_P(PostOtherReputation, SplitsTheList) {
    const ReputationCase& c = GetParam();
    CReportConfigItem item;
    item.SetCount(EReportCount::ReputationBotnet, c.botnetCount);
    item.SetCount(EReportCount::ReputationSpyware, c.spywareCount);
    CSortedReportDataCollection report;
    report.SetReportConfigItem(&item);
    auto collected = SubReport(4, 64, c.rows);
    collected->SetSecondText("period");
    // Marks the collected rows, so the check below can tell that the new botnet rows take over the
    // kind of the rows they come from.
    for (const auto& row : collected->Items()) row->SetKind(9);
    report.Add(collected);
    // An older spyware list is already there. When the pass runs it must be replaced or removed,
    // not joined by a second one, which the count of 1 and the row comparison check.
    report.Add(SubReport(4, 65, {"old|1|1"}));

    CPostProcessorReputation().Process(&report);
    EXPECT_EQ(report.SubReports().count(64), c.botnetList ? 1u : 0u) << c.what;
    EXPECT_EQ(report.SubReports().count(65), c.spywareList ? 1u : 0u) << c.what;
    if (c.botnetCount + c.spywareCount == 0) {
        // With nothing asked for, the collected list must still be the same object.
        EXPECT_EQ(FirstOfKind(report, 64), collected);
        return;
    }
    if (auto botnet = FirstOfKind(report, 64)) {
        EXPECT_EQ(RowTexts(*botnet), c.botnetRows) << c.what;
        EXPECT_EQ(HeadingText(*botnet), "Botnet Entries");
        EXPECT_EQ(botnet->GetEntryCount(), c.botnetCount);
        EXPECT_EQ(botnet->GetSecondText(), "period");
        EXPECT_EQ(botnet->GetTypeCode(), 4);
        for (const auto& row : botnet->Items()) EXPECT_EQ(row->GetKind(), 9);
    }
    if (auto spyware = FirstOfKind(report, 65)) {
        EXPECT_EQ(RowTexts(*spyware), c.spywareRows) << c.what;
        EXPECT_EQ(HeadingText(*spyware), "Spyware Entries");
        EXPECT_EQ(spyware->GetEntryCount(), c.spywareCount);
        EXPECT_EQ(spyware->GetSecondText(), "period");
        // Spyware rows are the collected rows themselves.
        for (const auto& row : spyware->Items())
            EXPECT_NE(std::find(collected->Items().begin(), collected->Items().end(), row), collected->Items().end());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PostOtherReputation, ::testing::ValuesIn(kReputationCases));

// These kinds are ones that the empty-report, file-content and reputation passes act on in the
// tests above. Without a config item none of them may add or remove a sub-report.
TEST(PostOtherNoItem, EveryPassLeavesTheReportAlone) {
    CSortedReportDataCollection report;
    report.Add(SubReport(2, 7));
    report.Add(SubReport(2, 62, {"1|1|1"}));
    report.Add(SubReport(2, 64, {"a|1|1"}));
    for (const auto& pass : CreatePostProcessors()) pass->Process(&report);
    EXPECT_EQ(Kinds(report), (std::vector<int>{7, 62, 64}));
}

}  // namespace
