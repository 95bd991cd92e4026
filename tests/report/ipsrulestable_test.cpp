// Delimited tables and the IPS rules table: the line split, the rule index,
// known columns, CVE ids and links, severity names.

#include "TestLocales.h"

#include "report/IPSRulesTable.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::string>;

// Each delimiter ends a field, so a line that ends in one gets no extra empty field: "||||" gives
// four fields, not five. Lines with fewer fields than the header's three are padded with empty
// ones, while longer lines keep their surplus. Blanks and a final "\r" stay in the field.
TEST(IpsRulesTableDataTable, SplitLine) {
    DataTable table('|');
    table.ParseHeader("a|b|c");
    ASSERT_EQ(table.GetColumnNames(), (Fields{"a", "b", "c"}));
    struct Case {
        const char* line;
        Fields fields;
    } cases[] = {
        {"word", {"word", "", ""}},
        {"w1|w2|w3|w4", {"w1", "w2", "w3", "w4"}},
        {"|word", {"", "word", ""}},
        {"word|", {"word", "", ""}},
        {"a||b", {"a", "", "b"}},
        {"", {"", "", ""}},
        {"||||", {"", "", "", ""}},
        {" a |b\r", {" a ", "b\r", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Starts with content so that a SplitLine that appended instead of replacing would fail.
        Fields fields{"left over"};
        table.SplitLine(fields, c.line);
        EXPECT_EQ(fields, c.fields);
        // The same line goes through AddRow as well, so the stored row must be padded and split
        // exactly as SplitLine does it.
        table.AddRow(c.line);
        EXPECT_EQ(table.GetRows().back(), c.fields);
    }
    // The empty line counts as a row; the header and the SplitLine calls do not.
    EXPECT_EQ(table.RowCount(), std::size(cases));
}

// Before any header there is no column count to pad to, so a line yields just the fields it holds.
TEST(IpsRulesTableDataTable, HeaderReplacesTheColumnNames) {
    DataTable table(';');
    Fields fields;
    table.SplitLine(fields, "x;");
    EXPECT_EQ(fields, Fields{"x"});
    // `fields` still holds "x" from the call above; an empty line has to clear it.
    table.SplitLine(fields, "");
    EXPECT_TRUE(fields.empty());

    table.ParseHeader("one;two;three;four");
    // Shorter than the header before it, so a name left over from the first would show. This table
    // splits at ';', which makes "b|c" a single name.
    table.ParseHeader("a;b|c");
    EXPECT_EQ(table.GetColumnNames(), (Fields{"a", "b|c"}));
    table.ParseHeader("");
    EXPECT_TRUE(table.GetColumnNames().empty());
}

// Header and rules as an appliance sends them.
const char* const kRulesFile[] = {
    "Rule_ID|Name|Severity|Category|Reference|Extra",
    "100|Old duplicate|2|Web|CVE-2014-0160",
    "200|Heartbleed|5|Exploit|see CVE-2014-0160, CVE-2013-12345",
    "|No id|3|Misc|",
    "100|New duplicate|4|Web|none",
    "abc|Letters|1|Misc|",
    " 300|Spaced|1|Scan|",
};

// Takes the first line as the header and the others as rows. The index is built last because it
// has to cover the rows already added. An empty list gives a table with neither header nor rows,
// but still with a built index.
IPSRulesTable LoadRules(const std::vector<const char*>& lines) {
    IPSRulesTable table;
    if (!lines.empty()) table.ParseHeader(lines.front());
    for (size_t i = 1; i < lines.size(); ++i) table.AddRow(lines[i]);
    table.BuildRuleIndex();
    return table;
}

TEST(IpsRulesTable, FindRule) {
    const IPSRulesTable table = LoadRules({std::begin(kRulesFile), std::end(kRulesFile)});
    // Seven lines less the header: the rows with an empty or a non-numeric id are kept, though no
    // id leads to them.
    ASSERT_EQ(table.RowCount(), 6u);
    struct Case {
        uint32_t id;
        int row;  // -1: not found
    } cases[] = {
        {100, 3},  // the later of two rows wins
        {200, 1},
        {300, 5},  // rows without an id still count for positions
        {0, -1},
        {400, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto [found, row] = table.FindRule(c.id);
        if (c.row < 0) {
            EXPECT_EQ(found, nullptr);
            EXPECT_EQ(row, nullptr);
        } else {
            // Addresses are compared, not contents: rows 0 and 3 both carry id 100, and only the
            // address tells which one was found.
            EXPECT_EQ(found, &table);
            EXPECT_EQ(row, &table.GetRows()[c.row]);
        }
    }
    const auto [found, row] = table.FindRule(200);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(found->GetField(*row, EIpsColumn::Name), "Heartbleed");
    EXPECT_EQ(found->GetField(*row, EIpsColumn::Severity), "5");
    EXPECT_EQ(found->GetField(*row, EIpsColumn::Category), "Exploit");
    EXPECT_EQ(found->GetField(*row, EIpsColumn::Reference), "see CVE-2014-0160, CVE-2013-12345");
    // Two ids are extracted but a single link comes out. Here it is the second id, although its
    // year is the earlier one; the FormatCveLinks test pins down the choice.
    EXPECT_EQ(IPSRulesTable::FormatCveLinks(IPSRulesTable::ExtractCveIds(found->GetField(*row, EIpsColumn::Reference))),
              "CVE-2013-12345 https://cve.mitre.org/cgi-bin/cvename.cgi?name=CVE-2013-12345");
}

// The id is read the way strtoul reads a number: leading white space and a sign are accepted, and
// reading stops at the first other character, so "12abc" is 12. "-1" wraps to 4294967295. A value
// that needs more than 32 bits, or a field without a leading number, leaves the row out of the
// index.
TEST(IpsRulesTable, RuleIdForms) {
    struct Case {
        const char* field;
        bool indexed;
        uint32_t id;
    } cases[] = {
        {"7", true, 7},
        {"+7", true, 7},
        {" \t7", true, 7},
        {"12abc", true, 12},
        {"4294967295", true, 4294967295u},
        {"-1", true, 4294967295u},
        {"4294967296", false, 0},
        {"99999999999999999999999", false, 0},
        {"", false, 0},
        {"x1", false, 0},
        {"- 1", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const std::string line = std::string(c.field) + "|rule";
        const IPSRulesTable table = LoadRules({"Rule_ID|Name", line.c_str()});
        if (c.indexed) {
            EXPECT_EQ(table.FindRule(c.id).second, &table.GetRows()[0]);
        } else {
            // These are the ids a rejected field would most likely land on by mistake: 0 for a
            // failed conversion or for 4294967296 cut to 32 bits, 1 for "x1" or "- 1", and the
            // maximum for a clamped overflow.
            for (uint32_t id : {0u, 1u, 4294967295u}) EXPECT_EQ(table.FindRule(id).second, nullptr);
        }
    }
}

TEST(IpsRulesTable, KnownColumns) {
    struct Case {
        const char* what;
        const char* header;
        std::vector<int32_t> positions;  // Rule_ID, Name, Severity, Category, Reference
        const char* row;
        Fields texts;  // GetField of the five columns for the row
        // False where the header has no column named exactly "Rule_ID", since the index has no ids
        // to read then.
        bool findable;
    } cases[] = {
        {"all five", "Rule_ID|Name|Severity|Category|Reference", {0, 1, 2, 3, 4}, "9|n|5|c|r",
         {"9", "n", "5", "c", "r"}, true},
        {"other order", "Severity|Reference|Rule_ID|Name|Category", {2, 3, 0, 4, 1}, "5|r|9|n|c",
         {"9", "n", "5", "c", "r"}, true},
        {"missing columns are absent", "Rule_ID|Name|Category", {0, 1, -1, 2, -1}, "9|n|c", {"9", "n", "", "c", ""},
         true},
        {"first of two equal names", "Rule_ID|Name|Name", {0, 1, -1, -1, -1}, "9|first|second",
         {"9", "first", "", "", ""}, true},
        {"names are case-sensitive", "rule_id|name", {-1, -1, -1, -1, -1}, "9|n", {"", "", "", "", ""}, false},
        {"no header", "", {-1, -1, -1, -1, -1}, "9|n", {"", "", "", "", ""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty header selects the empty list, so ParseHeader is not called at all and no row
        // is added.
        const IPSRulesTable table = *c.header != '\0' ? LoadRules({c.header, c.row}) : LoadRules({});
        for (int column = 0; column < kIpsColumnCount; ++column) {
            // The loop number is cast to the enum, so `positions` and `texts` must list the
            // columns in the order of EIpsColumn.
            EXPECT_EQ(table.GetColumnPosition(static_cast<EIpsColumn>(column)), c.positions[column]);
        }
        const auto [found, row] = table.FindRule(9);
        EXPECT_EQ(row != nullptr, c.findable);
        DataTable::Row fields;
        // The row is split again here rather than taken from FindRule, so GetField is also checked
        // for tables in which the rule cannot be found.
        table.SplitLine(fields, c.row);
        for (int column = 0; column < kIpsColumnCount; ++column) {
            EXPECT_EQ(table.GetField(fields, static_cast<EIpsColumn>(column)), c.texts[column]);
        }
    }
    // Rows without a header cannot be found.
    IPSRulesTable table;
    // Unlike the "no header" case above, this table does hold a row; it is the missing Rule_ID
    // position that keeps it out of the index.
    table.AddRow("9|n");
    table.BuildRuleIndex();
    EXPECT_EQ(table.FindRule(9).first, nullptr);
    // A field beyond a short row reads empty.
    const IPSRulesTable full = LoadRules({"Rule_ID|Name|Severity|Category|Reference"});
    // The row is built by hand and so is not padded to five fields. Reference is at position 4,
    // beyond its single field, and GetField must check the row's size before it reads.
    EXPECT_EQ(full.GetField(DataTable::Row{"9"}, EIpsColumn::Reference), "");
}

// The rule index against a plain search of the rows from the end (a later
// row of an id wins): ids crowded into few slots, repeated ids, rows without
// id or shorter than the severity and category columns.
TEST(IpsRulesTable, IndexAgreesWithAPlainSearch) {
    // The fixed seed gives the same rows in each run, so a failure can be repeated.
    std::mt19937 random(35);
    for (const int rows : {0, 1, 7, 100, 3000}) {
        SCOPED_TRACE(rows);
        IPSRulesTable table;
        table.ParseHeader("Rule_ID|Name|Severity|Category");
        for (int i = 0; i < rows; ++i) {
            // Multiples of 4096 share their low bits; small ids repeat.
            const uint32_t id = random() % 3 == 0 ? static_cast<uint32_t>(random() % 50) * 4096u
                                                  : static_cast<uint32_t>(random() % (rows + 1));
            // About one row in 17 gets "x" as its id, which must not be indexed but still takes up
            // a position.
            std::string line = random() % 17 == 0 ? std::string("x") : std::to_string(id);
            line += "|rule " + std::to_string(i);
            // Severity and category are dropped independently. With only the severity missing,
            // "c2" moves into the Severity column; that does no harm, as both sides of the
            // comparison go by position.
            if (random() % 9 != 0) line += "|" + std::to_string(random() % 6);
            if (random() % 9 != 0) line += "|c" + std::to_string(random() % 4);
            table.AddRow(line);
        }
        table.BuildRuleIndex();
        const auto& all = table.GetRows();
        // Comparing text is enough here because the ids were written by to_string, without signs,
        // blanks or leading zeros. The loop tests r before lowering it, so it ends properly at row
        // 0 with an unsigned counter.
        auto plain = [&](uint32_t id) -> const DataTable::Row* {
            const std::string text = std::to_string(id);
            for (size_t r = all.size(); r-- > 0;) {
                if (!all[r].empty() && all[r][0] == text) return &all[r];
            }
            return nullptr;
        };
        std::vector<uint32_t> ids = {0u, 4294967295u};
        // Small ids run from 0 to `rows`, so rows + 1 is a sure miss just past them.
        for (uint32_t id = 0; id <= static_cast<uint32_t>(rows) + 1; ++id) ids.push_back(id);
        // The same 50 multiples the rows draw from. In small tables most of them are absent, which
        // tests misses among crowded slots.
        for (uint32_t k = 0; k < 50; ++k) ids.push_back(k * 4096u);
        for (const uint32_t id : ids) {
            SCOPED_TRACE(id);
            const DataTable::Row* expected = plain(id);
            const auto found = table.FindRule(id);
            const IPSRulesTable::RuleEntry* entry = table.FindRuleEntry(id);
            EXPECT_EQ(found.second, expected);
            ASSERT_EQ(entry != nullptr, expected != nullptr);
            // The assertion above has shown both pointers to be null or both set, so `expected`
            // can be dereferenced after this line.
            if (entry == nullptr) continue;
            // An entry holds the row's position, and its severity and category are read through
            // RuleText. All three must lead to the same data as the row itself.
            EXPECT_EQ(&all[entry->row], expected);
            EXPECT_EQ(table.RuleText(entry->severity), table.GetField(*expected, EIpsColumn::Severity));
            EXPECT_EQ(table.RuleText(entry->category), table.GetField(*expected, EIpsColumn::Category));
        }
    }
}

// An id is upper-case "CVE-", four digits, a dash and four to seven digits. Longer numbers are cut
// after the seventh digit, letters directly around an id do not matter, and repeated ids are kept
// in text order.
TEST(IpsRulesTable, ExtractCveIds) {
    struct Case {
        const char* text;
        Fields ids;
    } cases[] = {
        {"CVE-2014-0160, CVE-2015-1234 and cve-2016-1111", {"CVE-2014-0160", "CVE-2015-1234"}},
        {"CVE-14-1234", {}},
        {"CVE-2014-123", {}},
        {"CVE-2014-12345678", {"CVE-2014-1234567"}},
        {"CVE-2014-0160 CVE-2014-0160", {"CVE-2014-0160", "CVE-2014-0160"}},
        {"xCVE-2020-00001y", {"CVE-2020-00001"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(IPSRulesTable::ExtractCveIds(c.text), c.ids) << c.text;
}

// Of several ids one is linked. Among ids of equal length the greatest text wins wherever it
// stands: 2012-0002 beats both 2010-0001 and 2011-0003. For CVE-2014-0160 and the longer
// CVE-2013-12345 the order decides, and the one listed last wins. An empty list gives dashes and a
// trailing blank.
TEST(IpsRulesTable, FormatCveLinks) {
    auto link = [](const char* id) {
        return std::string(id) + " https://cve.mitre.org/cgi-bin/cvename.cgi?name=" + id;
    };
    struct Case {
        Fields ids;
        std::string text;
    } cases[] = {
        {{}, "--- "},
        {{"CVE-2014-0160"}, link("CVE-2014-0160")},
        {{"CVE-2014-0160", "CVE-2013-12345"}, link("CVE-2013-12345")},
        {{"CVE-2013-12345", "CVE-2014-0160"}, link("CVE-2014-0160")},
        {{"CVE-2014-0160", "CVE-2015-0001"}, link("CVE-2015-0001")},
        {{"CVE-2015-0001", "CVE-2014-0160"}, link("CVE-2015-0001")},
        {{"CVE-2014-0160", "CVE-2014-0160"}, link("CVE-2014-0160")},
        {{"CVE-2010-0001", "CVE-2012-0002", "CVE-2011-0003"}, link("CVE-2012-0002")},
    };
    for (const Case& c : cases) EXPECT_EQ(IPSRulesTable::FormatCveLinks(c.ids), c.text);
}

// "50" is Critical while "6" is Unknown, so the leading digit counts and not the numeric value.
// The byte "\xff" is negative where char is signed and must still end as Unknown.
TEST(IpsRulesTable, SeverityNames) {
    const std::locale japanese = ReportTestLocale("ja_JP.UTF-8");
    struct Case {
        const char* text;
        const char* english;
        const char* japanese;
    } cases[] = {
        {"1", "Informational", "情報"}, {"2", "Low", "低"},       {"3", "Medium", "中"},
        {"4", "High", "高"},            {"5", "Critical", "重大"}, {"50", "Critical", "重大"},
        {"0", "Unknown", "不明"},       {"6", "Unknown", "不明"},  {"x", "Unknown", "不明"},
        {"", "Unknown", "不明"},        {"\xff", "Unknown", "不明"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IPSRulesTable::GetSeverityNameFromText(c.text, std::locale::classic()), c.english);
        EXPECT_EQ(IPSRulesTable::GetSeverityNameFromText(c.text, japanese), c.japanese);
    }
    EXPECT_EQ(IPSRulesTable::GetSeverityName(5, japanese), "重大");
    // A number below the range is Unknown too, and the call without a locale is expected to give
    // the English name.
    EXPECT_EQ(IPSRulesTable::GetSeverityName(-3), "Unknown");
}

}  // namespace
