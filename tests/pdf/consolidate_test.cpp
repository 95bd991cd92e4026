/*
 * Feeds raw rows of the form key|counter|counter through the consolidation step of the report
 * renderer and compares the finished ';'-separated rows as plain strings. SmallDatabase and
 * SmallRules build the lookup tables, each case attaches them to a fresh report, Consolidate
 * rewrites that report in place, and Texts reads the rows back. The later tests call the name
 * helpers directly, or hold the icon memo and the row splitter against the plain walk and the
 * tokenizer, whose answers they must reproduce.
 */
#include "pdf/renderers/AppIdReportRenderer.h"
#include "pdf/renderers/KVFListReportRenderer.h"

#include "report/IPSRulesTable.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportData.h"
#include "transobj7/AppDB.h"
#include "transobj7/GeoCountryTable.h"
#include "transobj7/UrlCategoryTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Renderers::CAppIdReportRenderer;

// Two applications are enough to tell a lookup from a miss. The cases rely on the next-to-last
// field: Facebook's 3 and Dropbox's 2 reappear behind the name in kind 5 rows. The ';' in
// "Dropbox; Sync" must come out as a comma, because a ';' would split the finished row.
std::shared_ptr<CT7AppDB> SmallDatabase() {
    auto database = std::make_shared<CT7AppDB>();
    for (const char* line : {"90001|0|0|0|0|0|Facebook|16|3|1", "90002|0|0|0|0|0|Dropbox; Sync|9|2|0"}) {
        CBasicString text(line);
        // EXPECT rather than ASSERT, as a fatal assertion cannot be used in a function that
        // returns a value. A line that fails to parse is reported and the load goes on.
        EXPECT_EQ(database->ParseLine(text).Code(), 0) << line;
    }
    database->LinkHierarchy();
    return database;
}

// The header names the columns before the first row is added, and the index is built after the
// last one. Rule 2001 has a ';' in its name and in its category, so the kind 24 case shows both
// turned into commas.
std::shared_ptr<IPSRulesTable> SmallRules() {
    auto rules = std::make_shared<IPSRulesTable>();
    rules->ParseHeader("Rule_ID|Name|Severity|Category|Reference");
    rules->AddRow("2001|SQL injection; union|4|Web; Attack|CVE-2021-44228");
    rules->BuildRuleIndex();
    return rules;
}

// Copies the row texts in report order. The cast is unchecked, so call this only on reports whose
// rows are CKVFReportDataItem objects.
std::vector<std::string> Texts(const CReportData& report) {
    std::vector<std::string> texts;
    for (const auto& row : report.Items()) {
        texts.emplace_back(static_cast<const CKVFReportDataItem&>(*row).GetText().CStr());
    }
    return texts;
}

// One input report and the rows it must turn into. With database false the report gets no
// application table, so kind 5 shows the bare key without a name or the number behind it. A
// rowLimit of 0 cuts nothing off.
struct ConsolidateCase {
    const char* name;
    int kind;
    std::vector<std::string> rows;
    bool database;
    std::vector<std::string> expected;
    int rowLimit = 0;
    int type = kReportDataTypeAppId;
};

TEST(Consolidate, RawRowsBecomeTableRows) {
    // Built with the same functions that format the links elsewhere, so the IPS case checks that
    // the links reach the row, not how they are written.
    const std::string cve = IPSRulesTable::FormatCveLinks(IPSRulesTable::ExtractCveIds("CVE-2021-44228"));
    // The names are read from the tables, so rewording an entry does not break the cases. The
    // index is the id used in the input row: 2 here, 242 below.
    const std::string urlCategory = T7UrlCategoryTable[2].name;
    const std::string privateRange = GeoCountryTable[242].name;
    std::vector<std::string> many;
    // The counts fall from 100 to 76, so the input already stands in descending order. They add up
    // to 2200, and the second counters to 25.
    for (int i = 0; i < 25; ++i) many.push_back("host" + std::to_string(i) + "|" + std::to_string(100 - i) + "|1");
    std::vector<std::string> firstTen;
    // The totals still cover the 15 rows that the limit cuts off: host0 becomes
    // "1;host0;100-2200;1-25".
    for (int i = 0; i < 10; ++i) {
        firstTen.push_back(std::to_string(i + 1) + ";host" + std::to_string(i) + ";" + std::to_string(100 - i) +
                           "-2200;1-25");
    }
    // A field such as 5-15 is the row's own count followed by the total. Being left out does not
    // mean being uncounted: the unknown id 12345 still adds its 5 to reach 15, and "Consolidated"
    // gives 9 + 5 = 14, whereas the zero key is shown but adds nothing. The ids beyond 32 bits are
    // a known id plus 2^32, such as 4295057297 = 4294967296 + 90001, so a lookup that truncated
    // them would find Facebook.
    const std::vector<ConsolidateCase> cases = {
        {"known application", 5, {"90001|5000|10"}, true, {"1;90001|Facebook;3;5000-5000;10-10"}},
        {"no database: the key, made safe", 5, {"a;b|5|1", "c|5|1"}, false, {"1;a,b;5-10;1-2", "2;c;5-10;1-2"}},
        {"unknown ids leave no gap", 5, {"90001|5|1", "12345|5|1", "90002|5|1"}, true,
         {"1;90001|Facebook;3;5-15;1-3", "2;90002|Dropbox, Sync;2;5-15;1-3"}},
        {"context: known and unknown with detail", 12, {"90001-Chat|3|1", "42-a;b|7|1"}, true,
         {"1;90001|Facebook-Chat;3-10;1-2", "2;42|a,b;7-10;1-2"}},
        {"user agents: unknown id dropped", 22, {"42-Mozilla (X11; Linux)|7|1", "90001-Agent|3|1"}, true,
         {"1;90001|Facebook-Agent;3-10;1-2"}},
        {"file content outside the security report", 62, {"90001|3|1"}, true, {"1;90001|Facebook;3-3"}},
        {"countries up to 242", 14, {"3|10|1", "242|5|1", "250|1|1"}, false,
         {"1;3|Andorra;10-16;1-3", "2;242|" + privateRange + ";5-16;1-3"}},
        {"URL categories 98 and 100 left out", 10, {"2|10|1", "98|1|1", "100|1|1"}, false,
         {"1;" + urlCategory + ";10-12;1-3"}},
        {"application categories up to 19", 7, {"14|10|1", "20|5|1"}, false, {"1;14|Web Browsing;10-15;1-2"}},
        {"IPS rule found and unknown", 24, {"2001|0|5", "7777|0|1", "|0|1"}, false,
         {"1;4;SQL injection, union;Web, Attack;" + cve + ";5", "2;0;7777;---;---;1"}},
        {"malware families", 23, {"tr/a;b|0|3", "Generic|0|1"}, false,
         {"1;tr/a,b;Trojan;3-4", "2;Generic;Malware;1-4"}},
        {"malware: a row without counters drops the first row", 23, {"TR/x|0|3", "Worm/y|0"}, false,
         {"1;Worm/y;Worm;0-3"}},
        {"threat details and a deleted file", 25, {"abc|0|3", "gone|0|1"}, false,
         {"1;3;http://bad.example/x,y;first;exe;mail.example;3-4", "2;0;---;Deleted ATD File;---;---;1-4"}},
        {"spyware name and detail", 65, {"Gator (adware)|100|7"}, false, {"1;Gator;Adware;100-100;7-7"}},
        {"a zero key is emitted but not counted", 9, {"0|5|1", "bob|5|1"}, false, {"1;0;5-5;1-1", "2;bob;5-5;1-1"}},
        {"consolidated rows are left out", 11, {"Consolidated|9|9", "www|5|1"}, false, {"1;www;5-14;1-10"}},
        {"row limit 10 of 25", 11, many, false, firstTen, 10},
        {"a negative count shows as 0, not as its digits", 11, {"a|-5|1", "b|10|1"}, false,
         {"1;a;0-10;1-2", "2;b;10-10;1-2"}},
        {"counters that are no numbers show as 0", 11, {"a|x|", "b|10|1"}, false, {"1;a;0-10;0-1", "2;b;10-10;1-1"}},
        {"totals past 2^63-1 stop there", 11, {"a|9223372036854775807|1", "b|1|1"}, false,
         {"1;a;9223372036854775807-9223372036854775807;1-2", "2;b;1-9223372036854775807;1-2"}},
        {"an application id beyond 32 bits is not another application", 5, {"4295057297|5|1", "90002|5|1"}, true,
         {"1;90002|Dropbox, Sync;2;5-10;1-2"}},
        {"a country id beyond 32 bits is not another country", 14, {"4294967299|5|1", "3|10|1"}, false,
         {"1;3|Andorra;10-15;1-2"}},
    };
    // Declared before the loop because the reports are handed its address, so it has to outlive
    // them. "abc" is found in it, while "gone" has no entry and gives the deleted-file row.
    MaliciousFileTable threats;
    CMaliciousFileRecord record;
    record.m_nSeverity = 3;
    // The ';' must arrive as a comma, or the finished row would gain a field.
    record.m_strOriginalUrl = "http://bad.example/x;y";
    record.m_strFirstOccurrence = "first";
    record.m_strFileType = "exe";
    record.m_strOrigin = "mail.example";
    threats["abc"] = record;

    // One renderer serves the whole table of cases, so state carried over from one case to the
    // next could show up as a wrong row.
    CAppIdReportRenderer renderer;
    for (const ConsolidateCase& c : cases) {
        SCOPED_TRACE(c.name);
        CReportData report(c.type);
        report.SetKind(c.kind);
        report.SetEntryCount(c.rowLimit);
        if (c.database) report.SetApplicationDatabase(SmallDatabase(), 1);
        // Rules and threats are attached whatever the kind, so the expected rows also show that
        // the other kinds pick nothing up from them.
        report.SetIpsRulesTable(SmallRules(), 1);
        report.SetMaliciousFiles(&threats);
        for (const std::string& text : c.rows) {
            auto row = std::make_shared<CKVFReportDataItem>();
            row->SetText(CBasicString(text.c_str()));
            row->SetKind(c.kind);
            report.AddItem(row);
        }
        renderer.Consolidate(&report);
        EXPECT_EQ(Texts(report), c.expected);
    }
}

TEST(Consolidate, PropertyAndCategoryTables) {
    CAppIdReportRenderer renderer;
    CReportData properties(kReportDataTypeAppId);
    properties.SetKind(61);
    for (const char* text : {"1|10|1", "2|5|1"}) {
        auto row = std::make_shared<CKVFReportDataItem>();
        row->SetText(text);
        properties.AddItem(row);
    }
    renderer.Consolidate(&properties);
    // Fatal, because the next check reads element 0.
    ASSERT_FALSE(properties.Items().empty());
    EXPECT_THAT(Texts(properties)[0], testing::StartsWith("1;1|Bandwidth Consuming;10-15;"));

    CReportData categories(kReportDataTypeAppId);
    categories.SetKind(7);
    for (const char* text : {"14|10|1", "25|5|1", "no bar", "4294967310|1|1"}) {
        auto row = std::make_shared<CKVFReportDataItem>();
        row->SetText(text);
        categories.AddItem(row);
    }
    // Called directly, this treats unknown ids differently from kind 7 in the table above: there
    // 20 is left out, here 25 stays as "Unknown". The row without a bar adds nothing. 4294967310
    // is 2^32 + 14 and must not be taken for 14, yet it still counts: 10 + 5 + 1 = 16.
    Renderers::ConsolidateCategoryRows(&categories);
    EXPECT_EQ(Texts(categories), (std::vector<std::string>{"1;14|Web Browsing;10-16;1-3", "2;25|Unknown;5-16;1-3"}));
}

TEST(Consolidate, NamesOfMalwareAndSpyware) {
    CAppIdReportRenderer renderer;
    // The part before the '/' decides, whatever its case: "TR" and "tr" are both Trojan. An
    // unlisted prefix, a missing slash and an empty name fall back to "Malware".
    const std::vector<std::pair<std::string, std::string>> families = {
        {"TR/Agent", "Trojan"}, {"tr/x", "Trojan"}, {"Worm/Mydoom", "Worm"}, {"PUA/Toolbar", "Potentially Unwanted Application"},
        {"spy/x", "Spyware"},   {"Other/x", "Malware"}, {"NoSlash", "Malware"}, {"", "Malware"}};
    for (const auto& [name, family] : families) EXPECT_EQ(renderer.TranslateMalwareName(name), family) << name;

    // The last pair of parentheses holds the detail, which is trimmed and capitalised: "a (b) (c)"
    // gives "a (b)" and "C". Empty or unclosed parentheses leave the text whole.
    const std::vector<std::tuple<std::string, std::string, std::string>> splits = {
        {"Gator (adware)", "Gator", "Adware"}, {"  Name ( spy ) ", "Name", "Spy"}, {"No detail", "No detail", ""},
        {"Empty ()", "Empty ()", ""},         {"Open (only", "Open (only", ""}, {"a (b) (c)", "a (b)", "C"}};
    for (const auto& [text, name, detail] : splits) {
        EXPECT_EQ(Renderers::SplitNameDetail(text), std::make_pair(name, detail)) << text;
    }
    EXPECT_EQ(Renderers::MakeKeySafe("a;b;;c"), "a,b,,c");
}

// The remembered icon resolution gives the plain walk's answers, checking
// each record's icon file once: the program folder holds favicons 1 and 2.
TEST(Consolidate, RememberedIconResolutionMatchesTheWalk) {
    auto database = std::make_shared<CT7AppDB>();
    for (const char* line : {"1|0|0|0|0|0|HTTP|14|1|0", "10|1|0|0|0|0|HTTP child|14|1|0",
                             "11|10|0|0|0|0|HTTP grandchild|14|1|0", "2|0|0|0|0|0|HTTPS|14|1|0",
                             "20|2|0|0|0|0|HTTPS child|14|1|0", "30|0|0|0|0|0|No icon|14|1|0"}) {
        CBasicString text(line);
        ASSERT_EQ(database->ParseLine(text).Code(), 0) << line;
    }
    database->LinkHierarchy();
    // The order explains the count of checks below: 10 looks at records 10 and 1, 11 then adds
    // just itself because the rest is remembered, 20 adds 20 and 2, and 30 adds itself. Without an
    // icon on its path, an id resolves to itself.
    const std::pair<int, int> cases[] = {{10, 1}, {11, 1}, {10, 1}, {20, 2}, {30, 30}, {1, 1}, {11, 1}, {999, 999}};
    Renderers::CIconApplicationMemo memo;
    for (const auto& [id, icon] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Renderers::ResolveIconApplication(database.get(), id, 0), icon);
        EXPECT_EQ(memo.Resolve(database.get(), id, 0), icon);
    }
    // Records 10, 1, 11, 20, 2 and 30, each once; the unknown id has none.
    EXPECT_EQ(memo.FileChecks(), 6u);
    // Too few misses to list the folder.
    EXPECT_EQ(memo.FolderListings(), 0u);
    // Another database or icon source starts afresh.
    EXPECT_EQ(memo.Resolve(nullptr, 11, 0), 11);
    // The counter went back to zero with the change of database, and a null database costs no
    // check: the id is handed back as it came.
    EXPECT_EQ(memo.FileChecks(), 0u);
}

// A long table of applications without icons of their own: past the misses
// that make the memo list the icon folder, the answers stay the walk's, and
// the icons that exist (favicons 1 and 2) are still found.
TEST(Consolidate, ListedIconFolderGivesTheWalksAnswers) {
    auto database = std::make_shared<CT7AppDB>();
    std::vector<std::string> lines = {"1|0|0|0|0|0|HTTP|14|1|0", "2|0|0|0|0|0|HTTPS|14|1|0"};
    // A third of the applications has parent 1, a third parent 2 and a third none. As they have no
    // icon files of their own, the run goes well past the threshold for listing the folder.
    const int count = 3 * Renderers::CIconApplicationMemo::kListAfterMisses;
    for (int i = 0; i < count; ++i) {
        const int parent = i % 3 == 0 ? 1 : i % 3 == 1 ? 2 : 0;
        lines.push_back(std::to_string(100 + i) + "|" + std::to_string(parent) + "|0|0|0|0|App " + std::to_string(i) +
                        "|14|1|0");
    }
    for (const std::string& line : lines) {
        CBasicString text(line.c_str());
        ASSERT_EQ(database->ParseLine(text).Code(), 0) << line;
    }
    database->LinkHierarchy();
    Renderers::CIconApplicationMemo memo;
    // Resolved ahead of the children, which must then find both icons through the remembered
    // answers.
    for (int id : {1, 2}) EXPECT_EQ(memo.Resolve(database.get(), id, 0), id);
    for (int i = 0; i < count; ++i) {
        const int id = 100 + i;
        SCOPED_TRACE(id);
        const int expected = i % 3 == 0 ? 1 : i % 3 == 1 ? 2 : id;
        EXPECT_EQ(Renderers::ResolveIconApplication(database.get(), id, 0), expected);
        EXPECT_EQ(memo.Resolve(database.get(), id, 0), expected);
    }
    EXPECT_EQ(memo.FolderListings(), 1u);
    // One check per record, the two parents included. The figure goes on counting after the folder
    // is listed, and a parent is not counted again for its many children.
    EXPECT_EQ(memo.FileChecks(), static_cast<size_t>(count + 2));
}

// A table row's fields are the in-house tokenizer's: ';' separates and
// empty fields are left out, so the fields after an empty one move left.
TEST(Consolidate, RowFieldsAsTheTokenizerCutsThem) {
    // Empty fields stand at the start, in the middle and at the end, and one input has blanks
    // around a field. The expectation comes from the tokenizer itself, so a change in its cutting
    // must be followed by SplitRowFields.
    for (const char* text : {"a;b;c", "a;;c", ";a;", "", ";;", "a", "a;b;", "  ; x ;;y"}) {
        SCOPED_TRACE(text);
        CBasicString tokens(text);
        tokens.SetDelimiters(";");
        std::vector<std::string> expected;
        // NextToken returns 0 as long as it delivers a field, so an input without fields leaves
        // the expected list empty.
        for (CBasicString field; tokens.NextToken(field, false) == 0;) expected.emplace_back(field.CStr());
        std::vector<std::string> got;
        for (const CBasicString& field : Renderers::SplitRowFields(CBasicString(text))) got.emplace_back(field.CStr());
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
