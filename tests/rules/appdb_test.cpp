// The application database: reading lines and files, updates of repeated
// ids, name lookup, and the links and maps built from the parent ids.

#include "transobj7/AppDB.h"
#include "transobj7/LeadingInt.h"

#include "base/RunProgram.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Tests the application database from single fields up to whole files and the dump program. Most
// tests fill a fresh CT7AppDB, through ParseLine or Load, and then compare its records as text.
// Load links the records after a successful read, whereas lines parsed one by one stay unlinked
// until LinkHierarchy is called. Links and AllLinks turn the resulting pointers and maps into
// strings, so a whole hierarchy is compared at once. The last tests copy records, destroy the
// database and check what the copies still hold.
const std::string kFixtures = TABULON_RULES_FIXTURES;

std::string Fixture(const char* name) { return kFixtures + "/" + name; }

// A folder of its own for the files a test writes; removed afterwards.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/appdb_test.XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer. On failure m_path stays empty, which the tests can check through Path().
        if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~TempDir() {
        // The overload with an error code keeps remove_all from throwing out of the destructor.
        // The empty check skips the removal when no folder was made.
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    std::string Write(const std::string& name, const std::string& content) const {
        const std::string path = m_path + "/" + name;
        // Binary mode keeps CR LF pairs as given. The unnamed stream is closed at the end of this
        // statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// A line of the file with the fields that the links read; the rest are 0.
std::string Line(int id, int parent, const std::string& name = "App", const std::string& relations = "") {
    // Gives all sixteen fields: category and risk are 1, properties 0, the fifteenth field is
    // empty. The name and relations go in unescaped, so a bar inside them would shift the fields
    // after it.
    return std::to_string(id) + "|" + std::to_string(parent) + "|0|0|0|0|" + name + "|1|1|0|" + relations +
           "|Description|0|0||0";
}

CStatus Parse(CT7AppDB& db, const std::string& text) {
    CBasicString line;
    // ParseLine may strip line ends from the string it is given, so it works on a copy here and
    // the caller's text stays as it was.
    line.Assign(text.data(), 0, static_cast<int>(text.size()));
    return db.ParseLine(line);
}

std::string Id(const CT7AppRecord* r) { return r != nullptr ? std::to_string(r->m_nId) : "-"; }

// Everything LinkHierarchy builds for one record, in one line.
std::string Links(const CT7AppDB& db, int id) {
    // Short names in the result: p parent, fc first child, ns next sibling, next the following
    // record, ch children, desc descendants, nb named-by, rng ranges. An id of "-" means a null
    // pointer. An exclamation mark after an entry means that its record pointer disagrees with its
    // id, so no expected text contains one.
    const CT7AppRecord* r = db.AppMap().Lookup(id);
    if (r == nullptr) return "absent";
    std::string out = "p=" + Id(r->m_pParent) + " fc=" + Id(r->m_pFirstChild) + " ns=" + Id(r->m_pNextSibling) +
                      " next=" + Id(r->m_pNext) + " ch=[";
    for (int i = 0; i < r->m_children.Count(); ++i) out += (i > 0 ? "," : "") + std::to_string(r->m_children.GetAt(i));
    out += "] desc=[";
    for (auto* n = r->m_descendants.First(); n != nullptr; n = r->m_descendants.Next(n)) {
        out += (n != r->m_descendants.First() ? "," : "") + std::to_string(n->Id());
        if (n->Record() != db.AppMap().Lookup(n->Id())) out += "!";
    }
    out += "] nb=[";
    for (auto* n = r->m_namedBy.First(); n != nullptr; n = r->m_namedBy.Next(n)) {
        out += (n != r->m_namedBy.First() ? "," : "") + std::to_string(n->Id());
        if (n->Record() != db.AppMap().Lookup(n->Id())) out += "!";
    }
    out += "] rng=[";
    for (auto* n = r->m_ranges.First(); n != nullptr; n = r->m_ranges.Next(n)) {
        out += "(" + std::to_string(n->First()) + "," + std::to_string(n->Last()) + ")";
        // A range node points to the record at its upper end, so (1,3) must lead to record 3.
        if (n->Record() == nullptr || n->Record()->m_nId != n->Last()) out += "!";
    }
    return out + "]";
}

std::string AllLinks(const CT7AppDB& db) {
    std::string out;
    // Walks the map in its own order, which is ascending by id with negative ids first, whatever
    // order the lines were read in.
    for (const CT7AppMapNode* n = db.AppMap().First(); n != nullptr; n = db.AppMap().Next(n)) {
        out += std::to_string(n->Id()) + ": " + Links(db, n->Id()) + "\n";
    }
    return out;
}

std::string Relations(const CT7AppRecord& r) {
    std::string out;
    for (auto* n = r.m_relations.First(); n != nullptr; n = r.m_relations.Next(n)) {
        out += (out.empty() ? "" : " ") + std::string(n->Name().CStr()) + "=" + std::to_string(n->Code());
    }
    return out;
}

// Takes the stored length instead of stopping at a zero byte, so a wrong length shows up in the
// comparison.
std::string Text(const CBasicString& s) { return std::string(s.CStr(), static_cast<size_t>(s.Length())); }

}  // namespace

// The number is read from the front: blanks, one sign, then digits up to the first other
// character. The sign must touch the digits, so "- 5" gives 0. Values out of range stop at INT_MAX
// or INT_MIN instead of wrapping.
TEST(t7_appdb, LeadingInt) {
    const struct {
        const char* text;
        int length;  // -1: up to the terminator
        int expected;
    } cases[] = {
        {"12", -1, 12},
        {"  -7x", -1, -7},
        {"+3", -1, 3},
        {"\t\n\v\f\r 5", -1, 5},
        {"", -1, 0},
        {"abc", -1, 0},
        {"- 5", -1, 0},
        {"--5", -1, 0},
        {"007", -1, 7},
        {"2147483647", -1, INT_MAX},
        {"2147483648", -1, INT_MAX},
        {"99999999999999999999999", -1, INT_MAX},
        {"-2147483648", -1, INT_MIN},
        {"-2147483649", -1, INT_MIN},
        {"-99999999999999999999999", -1, INT_MIN},
        {"1234", 2, 12},
        {"  9", 2, 0},
        {"12|34", 2, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The bounded form must not look past its end: "1234" with length 2 gives 12, and in "  9"
        // with length 2 the blanks use up the range, which leaves 0.
        const int got = c.length < 0 ? T7LeadingInt(c.text) : T7LeadingInt(c.text, c.text + c.length);
        EXPECT_EQ(got, c.expected);
    }
    EXPECT_EQ(T7LeadingInt(nullptr), 0);
}

// Three outcomes are told apart: a skipped line (empty or starting with #) is a success without a
// record, an id that reads as 0 is error 2, and any other id makes a record, negative ones
// included. Line ends are stripped at both ends before the test for #, but blanks are not, so " #
// 1" is an error and no comment.
TEST(t7_appdb, ParseLineResults) {
    const struct {
        const char* name;
        std::string line;
        int code;
        std::string text;   // status text on failure
        int id;             // the record made, 0 for none
        std::string after;  // the line as ParseLine leaves it
    } cases[] = {
        {"empty", "", 0, "", 0, ""},
        {"only line ends", "\r\n\r\n", 0, "", 0, ""},
        {"comment", "# 1|0|Commented out", 0, "", 0, "# 1|0|Commented out"},
        {"comment after line ends", "\r\n#x\r\n", 0, "", 0, "#x"},
        {"blank before hash is no comment", " # 1|0|x", 2, "zero appid:  # 1|0|x", 0, " # 1|0|x"},
        {"zero id", "0|0|Zero", 2, "zero appid: 0|0|Zero", 0, "0|0|Zero"},
        {"word as id", "word|0|x", 2, "zero appid: word|0|x", 0, "word|0|x"},
        {"empty first field", "|12|0|0|0|0|Shifted", 2, "zero appid: |12|0|0|0|0|Shifted", 0,
         "|12|0|0|0|0|Shifted"},
        {"error text is trimmed", "\r\n0|1\r\n", 2, "zero appid: 0|1", 0, "0|1"},
        {"only an id", "12", 0, "", 12, "12"},
        {"id with trailing text", " 12abc|0|x", 0, "", 12, " 12abc|0|x"},
        {"negative id", "-4|0|Negative", 0, "", -4, "-4|0|Negative"},
        {"line ends at both ends", "\n\r12|0|x\r", 0, "", 12, "12|0|x"},
        {"inner CR stays", "12|0|a\rb", 0, "", 12, "12|0|a\rb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CT7AppDB db;
        CBasicString line(c.line.c_str());
        const CStatus status = db.ParseLine(line);
        EXPECT_EQ(status.Code(), c.code);
        if (c.code != 0) {
            EXPECT_EQ(Text(status.Text()), c.text);
        }
        EXPECT_EQ(db.Count(), c.id != 0 ? 1 : 0);
        if (c.id != 0) {
            EXPECT_NE(db.AppMap().Lookup(c.id), nullptr);
        }
        // The stripping is done on the caller's string and stays visible after the call, also when
        // the line is refused or skipped.
        EXPECT_EQ(Text(line), c.after);
    }
}

// Missing fields read as 0 or empty, and anything after the sixteenth field is ignored. In the
// description each backslash followed by n becomes CR LF; with two backslashes before the n the
// first one stays, so a\\nb turns into a\, a line break and b.
TEST(t7_appdb, FieldsOfALine) {
    const struct {
        const char* name;
        std::string line;
        int numbers[11];  // id, parent, third, fourth, fifth, sixth, category, risk, properties, 13th, 14th
        int sixteenth;
        std::string appName, underscored, relations, description, fifteenth;
    } cases[] = {
        {"all sixteen fields, text after them ignored",
         "7|3|33|44|55|66|Foo  Bar |12|4|1536|a:1|x\\ny|130|140|fifteen|160|extra|17",
         {7, 3, 44, 33, 55, 66, 12, 4, 1536, 130, 140},
         160,
         "Foo  Bar ",
         "Foo__Bar_",
         "a:1",
         "x\r\ny",
         "fifteen"},
        {"missing trailing fields read as empty",
         "8|2|1",
         {8, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0},
         0,
         "",
         "",
         "",
         "",
         ""},
        {"empty fields keep their place",
         "9||||||Name||||||||t|",
         {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         0,
         "Name",
         "Name",
         "",
         "",
         "t"},
        {"numbers read from their leading digits",
         "10| -1|3x|x3|+5|-0|N|19z| 2|0x10|||-13|14 15|f|16|",
         {10, -1, 0, 3, 5, 0, 19, 2, 0, -13, 14},
         16,
         "N",
         "N",
         "",
         "",
         "f"},
        {"backslash sequences of the description",
         "11|0|0|0|0|0|N|0|0|0||\\n\\n|0|0||0",
         {11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         0,
         "N",
         "N",
         "",
         "\r\n\r\n",
         ""},
        {"double backslash before n",
         "12|0|0|0|0|0|N|0|0|0||a\\\\nb\\|0|0||0",
         {12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         0,
         "N",
         "N",
         "",
         "a\\\r\nb\\",
         ""},
        {"tab is no blank", "13|0|0|0|0|0|A\tB C|0", {13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, "A\tB C", "A\tB_C", "", "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CT7AppDB db;
        ASSERT_TRUE(Parse(db, c.line).IsOk());
        const CT7AppRecord* r = db.AppMap().Lookup(c.numbers[0]);
        ASSERT_NE(r, nullptr);
        // The order here follows the members, not the line: the line's third field lands in
        // m_nFourth and its fourth in m_nThird. In the first case 33|44 therefore appears as 44,
        // 33 in the table.
        const int got[11] = {r->m_nId,       r->m_nParentId, r->m_nThird, r->m_nFourth,      r->m_nFifth,      r->m_nSixth,
                             r->m_nCategory, r->m_nRisk,     r->m_nProperties, r->m_nThirteenth, r->m_nFourteenth};
        for (int i = 0; i < 11; ++i) EXPECT_EQ(got[i], c.numbers[i]) << "number " << i;
        EXPECT_EQ(r->m_nSixteenth, c.sixteenth);
        EXPECT_EQ(Text(r->m_strName), c.appName);
        EXPECT_EQ(Text(r->m_strNameUnderscored), c.underscored);
        EXPECT_EQ(Text(r->m_strRelations), c.relations);
        EXPECT_EQ(Text(r->m_strDescription), c.description);
        EXPECT_EQ(Text(r->m_strFifteenth), c.fifteenth);
        EXPECT_EQ(r->m_versions.Count(), 0);
        // The database keeps its texts in its own memory; a record parsed on
        // its own reads the same.
        CT7AppRecord own;
        // Parses the same bytes without a database behind the record. Differences between the two
        // ways of storing text would show in the comparisons below.
        own.Parse(c.line.data(), static_cast<int>(c.line.size()));
        EXPECT_EQ(Text(own.m_strName), Text(r->m_strName));
        EXPECT_EQ(Text(own.m_strNameUnderscored), Text(r->m_strNameUnderscored));
        EXPECT_EQ(Text(own.m_strLowerName), Text(r->m_strLowerName));
        EXPECT_EQ(Text(own.m_strRelations), Text(r->m_strRelations));
        EXPECT_EQ(Text(own.m_strDescription), Text(r->m_strDescription));
        EXPECT_EQ(Text(own.m_strFifteenth), Text(r->m_strFifteenth));
        EXPECT_EQ(Relations(own), Relations(*r));
    }
}

// Pairs are separated by commas and kept in order of name. Entries without a colon or without a
// name are dropped, and of two equal names the first wins: "b:2,a:1,b:9" gives a=1 b=2. Names are
// neither trimmed nor folded, and a missing number counts as 0.
TEST(t7_appdb, Relations) {
    const struct {
        const char* field;
        const char* expected;
    } cases[] = {
        {"a:1,,b:3,:4,c", "a=1 b=3"},
        {"b:2,a:1,b:9", "a=1 b=2"},
        {"x:", "x=0"},
        {"n:1:2", "n=1"},
        {"Mail:3,mail:4", "Mail=3 mail=4"},
        {" sp : 7", " sp =7"},
        {"", ""},
        {",,,", ""},
        {":::", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        CT7AppDB db;
        ASSERT_TRUE(Parse(db, Line(1, 0, "App", c.field)).IsOk());
        EXPECT_EQ(Relations(*db.AppMap().Lookup(1)), c.expected);
    }
}

TEST(t7_appdb, RepeatedIdUpdates) {
    // A second line with the same id can change three fields of this record: category and risk
    // when the new number is above zero, the description when the new text is not empty.
    const std::string first = "12|0|0|0|0|0|Foo Bar|3|2|0|a:3|Old text|0|0||0";
    const struct {
        const char* name;
        std::string again;
        int category, risk;
        std::string description;
    } cases[] = {
        {"category only", "12|7|9|9|9|9|Other|5|0|0|z:3||1|1|t|1", 5, 2, "Old text"},
        {"risk only", "12|0|0|0|0|0||0|4|0|||0|0||0", 3, 4, "Old text"},
        {"description only", "12|0|0|0|0|0||0|0|0||New\\ntext|0|0||0", 3, 2, "New\r\ntext"},
        {"all three", "12|0|0|0|0|0||6|1|0||Both|0|0||0", 6, 1, "Both"},
        {"nothing above zero", "12|0|0|0|0|0||-1|-2|0|||0|0||0", 3, 2, "Old text"},
        {"id alone", "12", 3, 2, "Old text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CT7AppDB db;
        ASSERT_TRUE(Parse(db, first).IsOk());
        ASSERT_TRUE(Parse(db, c.again).IsOk());
        ASSERT_EQ(db.Count(), 1);
        const CT7AppRecord* r = db.AppMap().Lookup(12);
        EXPECT_EQ(r->m_nCategory, c.category);
        EXPECT_EQ(r->m_nRisk, c.risk);
        EXPECT_EQ(Text(r->m_strDescription), c.description);
        // Nothing else of the repeated line is taken.
        EXPECT_EQ(Text(r->m_strName), "Foo Bar");
        EXPECT_EQ(r->m_nParentId, 0);
        EXPECT_EQ(r->m_nThirteenth, 0);
        EXPECT_EQ(Relations(*r), "a=3");
        // The repeated line's name must not reach the name index either, or a lookup for "Other"
        // would find a record that is called something else.
        EXPECT_EQ(db.FindByName("Other"), nullptr);
        EXPECT_EQ(db.FindByName("foo bar"), r);
    }
}

TEST(t7_appdb, FindByName) {
    CT7AppDB db;
    // Records 12 and 13, and likewise 15 and 16, have names that are equal once folded. The first
    // one read owns the name, so the later ones can be reached by id only.
    for (const std::string& line : {Line(12, 0, "Foo Bar"), Line(13, 0, "FOO BAR"), Line(14, 0, "\xC3\x84pfel Mail"),
                                    Line(15, 0, "Zed"), Line(16, 0, "zed"), Line(17, 0, "")}) {
        ASSERT_TRUE(Parse(db, line).IsOk());
    }
    const struct {
        const char* name;
        int id;  // 0: none
    } cases[] = {
        {"foo bar", 12},
        {"FOO BAR", 12},
        {"Foo Bar", 12},
        {"fOO bAR", 12},
        {"foo_bar", 0},
        {"foo bar ", 0},
        {"foo", 0},
        {"ZED", 15},
        // Only ASCII letters fold: the upper-case umlaut stays as it is.
        {"\xC3\x84PFEL MAIL", 14},
        {"\xC3\xA4pfel mail", 0},
        {"", 17},
        {nullptr, 0},
    };
    // Blanks and underscores are different characters in a lookup, so "foo_bar" finds nothing. An
    // empty name finds the record whose name is empty, while a null name finds none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        const CT7AppRecord* r = db.FindByName(c.name);
        EXPECT_EQ(r != nullptr ? r->m_nId : 0, c.id);
    }
    // The record read second stays reachable by its id.
    EXPECT_EQ(Text(db.AppMap().Lookup(13)->m_strName), "FOO BAR");
}

TEST(t7_appdb, LoadResults) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    // Much longer than a usual line buffer. If a reader cut the line into pieces, the rest would
    // be parsed as a line of its own and change the count or the status.
    const std::string longText(10000, 'd');
    const struct {
        const char* name;
        std::string path;
        int code;
        std::string text;  // the status text; "%p" stands for the path
        int count;         // records afterwards
    } cases[] = {
        {"basic", Fixture("appid_basic.csv"), 0, "", 6},
        {"edges", Fixture("appid_edges.csv"), 0, "", 5},
        {"cycles", Fixture("appid_cycles.csv"), 0, "", 8},
        {"zero id on line 3", Fixture("appid_bad_zero.csv"), 2, "Line 3: zero appid: 0|0|0|0|0|0|Zero|1|1|0||No id|0|0||0",
         2},
        {"missing file", dir.Path() + "/absent.csv", 2, "File %p not found", 0},
        {"a directory", dir.Path(), 2, "File %p not found", 0},
        {"empty file", dir.Write("empty.csv", ""), 0, "", 0},
        {"only comments and blank lines", dir.Write("comments.csv", "# one\n\n#two\r\n\r\n"), 0, "", 0},
        {"comment and blank lines count", dir.Write("count.csv", "# c\n\n\nword|0|x\n"), 2,
         "Line 4: zero appid: word|0|x", 0},
        {"empty first field", dir.Write("bar.csv", Line(1, 0) + "\n|2|0|0|0|0|Shifted\n"), 2,
         "Line 2: zero appid: |2|0|0|0|0|Shifted", 1},
        {"no line end at the end", dir.Write("noeol.csv", Line(1, 0) + "\n" + Line(2, 1)), 0, "", 2},
        {"long line read whole",
         dir.Write("long.csv", "1|0|0|0|0|0|Long|1|2|3|r:3|" + longText + "|13|14|fifteen|16\n" + Line(2, 1) + "\n"), 0,
         "", 2},
        {"tail of a long line is no line",
         dir.Write("longdigits.csv", Line(1, 0) + "\n5|0|0|0|0|0|Long|1|1|0||" + std::string(5000, 'x') +
                                          std::string(200, '7') + "|0|0||0\n"),
         0, "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CT7AppDB db;
        const CStatus status = db.Load(c.path.c_str());
        EXPECT_EQ(status.Code(), c.code);
        std::string expected = c.text;
        // The path of a temporary file differs from run to run, so it is put into the expected
        // text here.
        if (const size_t at = expected.find("%p"); at != std::string::npos) expected.replace(at, 2, c.path);
        if (c.code != 0) {
            EXPECT_EQ(Text(status.Text()), expected);
        }
        EXPECT_EQ(db.Count(), c.count);
    }
}

TEST(t7_appdb, LongLineKeepsItsLastFields) {
    TempDir dir;
    const std::string path = dir.Write(
        "long.csv", "1|0|0|0|0|0|Long|1|2|3|r:3|" + std::string(10000, 'd') + "|13|14|fifteen|16\n" + Line(2, 1) + "\n");
    CT7AppDB db;
    ASSERT_TRUE(db.Load(path.c_str()).IsOk());
    const CT7AppRecord* r = db.AppMap().Lookup(1);
    ASSERT_NE(r, nullptr);
    // The description must arrive in full and the four fields behind it must still be found, which
    // a count of records alone would not show.
    EXPECT_EQ(r->m_strDescription.Length(), 10000);
    EXPECT_EQ(r->m_nThirteenth, 13);
    EXPECT_EQ(r->m_nFourteenth, 14);
    EXPECT_EQ(Text(r->m_strFifteenth), "fifteen");
    EXPECT_EQ(r->m_nSixteenth, 16);
    EXPECT_EQ(db.AppMap().Lookup(2)->m_pParent, r);
}

TEST(t7_appdb, FailedLoadKeepsRecordsUnlinked) {
    CT7AppDB db;
    // The bad line is the third. Records 1 and 2 are kept and record 2 knows its parent's id, but
    // linking is left out after an error, so its parent pointer is null.
    EXPECT_EQ(db.Load(Fixture("appid_bad_zero.csv").c_str()).Code(), 2);
    ASSERT_EQ(db.Count(), 2);
    EXPECT_EQ(db.AppMap().Lookup(2)->m_nParentId, 1);
    EXPECT_EQ(db.AppMap().Lookup(2)->m_pParent, nullptr);
    EXPECT_EQ(db.AppMap().Lookup(4), nullptr);
}

TEST(t7_appdb, BasicFile) {
    CT7AppDB db;
    ASSERT_TRUE(db.Load(Fixture("appid_basic.csv").c_str()).IsOk());
    // Record 10 is named by 2 because the relation Mail=3 has code 3. The relation of the same
    // record to "Web Browsing Base" has code 1 and leaves no entry at record 1.
    EXPECT_EQ(AllLinks(db),
              "1: p=- fc=2 ns=10 next=2 ch=[2] desc=[2,3] nb=[] rng=[(1,3)]\n"
              "2: p=1 fc=3 ns=- next=3 ch=[3] desc=[3] nb=[] rng=[(2,3)]\n"
              "3: p=2 fc=- ns=- next=10 ch=[] desc=[] nb=[] rng=[(3,3)]\n"
              "10: p=- fc=11 ns=- next=11 ch=[11,12] desc=[11,12] nb=[2] rng=[(10,12)]\n"
              "11: p=10 fc=- ns=12 next=12 ch=[] desc=[] nb=[12] rng=[(11,11)]\n"
              "12: p=10 fc=- ns=- next=- ch=[] desc=[] nb=[] rng=[(12,12)]\n");
    // CR LF line ends are gone; the description's "\n" pair became CR LF.
    const CT7AppRecord* mail = db.FindByName("MAIL");
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(Text(mail->m_strDescription), "Mail protocols\r\nand web mail");
    EXPECT_EQ(Text(db.AppMap().Lookup(3)->m_strDescription), "Tunnel through the proxy");
    EXPECT_EQ(db.AppMap().Lookup(12)->m_nSixteenth, 11);
    // Lookup by id and the node search with a key object agree; absent ids give none.
    for (int id : {-1, 0, 1, 4, 9, 10, 12, 13}) {
        const CT7AppRecord* r = db.AppMap().Lookup(id);
        // Find works with a key object and returns a general node, hence the cast. Lookup has to
        // give the address of the very record inside that node, not a copy of it.
        const auto* node = static_cast<const CT7AppMapNode*>(db.AppMap().Find(CT7AppMapKey(id)));
        EXPECT_EQ(r, node != nullptr ? &node->Record() : nullptr) << id;
        EXPECT_EQ(r != nullptr, id == 1 || id == 10 || id == 12) << id;
    }
    EXPECT_EQ(Relations(*db.AppMap().Lookup(2)), "Mail=3 Web Browsing Base=1");
}

TEST(t7_appdb, EdgesFile) {
    CT7AppDB db;
    ASSERT_TRUE(db.Load(Fixture("appid_edges.csv").c_str()).IsOk());
    const CT7AppRecord* foo = db.AppMap().Lookup(20);
    ASSERT_NE(foo, nullptr);
    EXPECT_EQ(Text(foo->m_strNameUnderscored), "Foo_Bar");
    EXPECT_EQ(db.FindByName("foo bar"), foo);
    EXPECT_EQ(db.FindByName("FOO BAR"), foo);
    // The repeated line changed the category only.
    EXPECT_EQ(foo->m_nCategory, 5);
    EXPECT_EQ(foo->m_nRisk, 2);
    EXPECT_EQ(Text(foo->m_strDescription), "x\r\ny");
    EXPECT_EQ(Text(foo->m_strName), "Foo Bar");
    EXPECT_EQ(Relations(*foo), "a=1 b=3");
    // A child read before its parent is linked all the same.
    EXPECT_EQ(db.AppMap().Lookup(5)->m_pParent, foo);
    // The parent is missing: no link, no sibling, no ranges.
    EXPECT_EQ(Links(db, 30), "p=- fc=- ns=- next=31 ch=[] desc=[] nb=[] rng=[]");
    EXPECT_STREQ(T7AppCategoryName(db.AppMap().Lookup(30)->m_nCategory), "Unknown");
    EXPECT_STREQ(T7AppCategoryName(db.AppMap().Lookup(31)->m_nCategory), "Unknown");
}

// Ranges cover a record and those below it. Ids without a record do not break a range: 1, 2, 3 and
// 7 give (1,7), but a foreign record 5 splits it into (1,3) and (7,7). They are built along the
// sibling chain that starts at the smallest id, so records outside that chain and its subtrees
// have none.
TEST(t7_appdb, Hierarchy) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
        const char* links;  // AllLinks afterwards
    } cases[] = {
        {"children in id order, siblings chained",
         {Line(1, 0), Line(4, 1), Line(2, 1), Line(3, 4)},
         "1: p=- fc=2 ns=- next=2 ch=[2,4] desc=[2,4] nb=[] rng=[(1,4)]\n"
         "2: p=1 fc=- ns=4 next=3 ch=[] desc=[] nb=[] rng=[(2,2)]\n"
         "3: p=4 fc=- ns=- next=4 ch=[] desc=[] nb=[] rng=[(3,3)]\n"
         "4: p=1 fc=3 ns=- next=- ch=[3] desc=[3] nb=[] rng=[(3,4)]\n"},
        {"top-level chain in id order, negative ids included",
         {Line(3, 0), Line(1, 0), Line(-2, -1)},
         "-2: p=- fc=- ns=1 next=1 ch=[] desc=[] nb=[] rng=[(-2,-2)]\n"
         "1: p=- fc=- ns=3 next=3 ch=[] desc=[] nb=[] rng=[(1,1)]\n"
         "3: p=- fc=- ns=- next=- ch=[] desc=[] nb=[] rng=[(3,3)]\n"},
        {"ranges merge across a gap in the numbering",
         {Line(1, 0), Line(2, 1), Line(3, 1), Line(7, 2)},
         "1: p=- fc=2 ns=- next=2 ch=[2,3] desc=[2,3,7] nb=[] rng=[(1,7)]\n"
         "2: p=1 fc=7 ns=3 next=3 ch=[7] desc=[7] nb=[] rng=[(2,2)(7,7)]\n"
         "3: p=1 fc=- ns=- next=7 ch=[] desc=[] nb=[] rng=[(3,3)]\n"
         "7: p=2 fc=- ns=- next=- ch=[] desc=[] nb=[] rng=[(7,7)]\n"},
        {"a record in between splits the range",
         {Line(1, 0), Line(2, 1), Line(3, 1), Line(7, 2), Line(5, 0)},
         "1: p=- fc=2 ns=5 next=2 ch=[2,3] desc=[2,3,7] nb=[] rng=[(1,3)(7,7)]\n"
         "2: p=1 fc=7 ns=3 next=3 ch=[7] desc=[7] nb=[] rng=[(2,2)(7,7)]\n"
         "3: p=1 fc=- ns=- next=5 ch=[] desc=[] nb=[] rng=[(3,3)]\n"
         "5: p=- fc=- ns=- next=7 ch=[] desc=[] nb=[] rng=[(5,5)]\n"
         "7: p=2 fc=- ns=- next=- ch=[] desc=[] nb=[] rng=[(7,7)]\n"},
        {"smallest id is a child: ranges for its sibling chain only",
         {Line(1, 4), Line(2, 4), Line(4, 0), Line(6, 0)},
         "1: p=4 fc=- ns=2 next=2 ch=[] desc=[] nb=[] rng=[(1,1)]\n"
         "2: p=4 fc=- ns=- next=4 ch=[] desc=[] nb=[] rng=[(2,2)]\n"
         "4: p=- fc=1 ns=6 next=6 ch=[1,2] desc=[1,2] nb=[] rng=[]\n"
         "6: p=- fc=- ns=- next=- ch=[] desc=[] nb=[] rng=[]\n"},
        {"parent with a higher id reaches further ancestors only when linked first",
         {Line(1, 0), Line(3, 5), Line(5, 1), Line(6, 1), Line(7, 6)},
         "1: p=- fc=5 ns=- next=3 ch=[5,6] desc=[5,6,7] nb=[] rng=[(1,7)]\n"
         "3: p=5 fc=- ns=- next=5 ch=[] desc=[] nb=[] rng=[(3,3)]\n"
         "5: p=1 fc=3 ns=6 next=6 ch=[3] desc=[3] nb=[] rng=[(3,5)]\n"
         "6: p=1 fc=7 ns=- next=7 ch=[7] desc=[7] nb=[] rng=[(6,7)]\n"
         "7: p=6 fc=- ns=- next=- ch=[] desc=[] nb=[] rng=[(7,7)]\n"},
        {"missing parent: unlinked, but its own children hang below it",
         {Line(1, 0), Line(2, 9), Line(3, 2)},
         "1: p=- fc=- ns=- next=2 ch=[] desc=[] nb=[] rng=[(1,1)]\n"
         "2: p=- fc=3 ns=- next=3 ch=[3] desc=[3] nb=[] rng=[]\n"
         "3: p=2 fc=- ns=- next=- ch=[] desc=[] nb=[] rng=[]\n"},
        {"named-by for relation code 3, names folded",
         {Line(1, 0, "Alpha", "beta:3,gamma:1,Missing:3"), Line(2, 0, "Beta", "ALPHA:3,beta:3"), Line(3, 0, "Gamma")},
         "1: p=- fc=- ns=2 next=2 ch=[] desc=[] nb=[2] rng=[(1,1)]\n"
         "2: p=- fc=- ns=3 next=3 ch=[] desc=[] nb=[1,2] rng=[(2,2)]\n"
         "3: p=- fc=- ns=- next=- ch=[] desc=[] nb=[] rng=[(3,3)]\n"},
        {"a link that would close a cycle is refused",
         {Line(1, 0), Line(5, 5), Line(6, 7), Line(7, 6), Line(8, 9), Line(9, 10), Line(10, 8), Line(11, 6)},
         "1: p=- fc=- ns=- next=5 ch=[] desc=[] nb=[] rng=[(1,1)]\n"
         "5: p=- fc=- ns=- next=6 ch=[] desc=[] nb=[] rng=[]\n"
         "6: p=7 fc=11 ns=- next=7 ch=[11] desc=[11] nb=[] rng=[]\n"
         "7: p=- fc=6 ns=- next=8 ch=[6] desc=[6,11] nb=[] rng=[]\n"
         "8: p=9 fc=- ns=- next=9 ch=[] desc=[] nb=[] rng=[]\n"
         "9: p=10 fc=8 ns=- next=10 ch=[8] desc=[8] nb=[] rng=[]\n"
         "10: p=- fc=9 ns=- next=11 ch=[9] desc=[9] nb=[] rng=[]\n"
         "11: p=6 fc=- ns=- next=- ch=[] desc=[] nb=[] rng=[]\n"},
    };
    // Records are linked in order of id. In a ring the last link is therefore the refused one: 8
    // goes below 9 and 9 below 10, and then 10 below 8 would close the circle. For the same reason
    // 3 is missing from the descendants of 1 when its parent 5 is not yet below 1, although the
    // range (1,7) spans it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CT7AppDB db;
        for (const std::string& line : c.lines) ASSERT_TRUE(Parse(db, line).IsOk()) << line;
        db.LinkHierarchy();
        EXPECT_EQ(AllLinks(db), c.links);
        // Linking again rebuilds the same links and maps.
        db.LinkHierarchy();
        EXPECT_EQ(AllLinks(db), c.links);
    }
}

TEST(t7_appdb, DeepChainLinksOnASmallStack) {
    // Every record the child of the one before, linked on a thread whose
    // stack is far too small for a walk that recurses once per level.
    constexpr int kDepth = 1000;
    CT7AppDB db;
    for (int id = 1; id <= kDepth; ++id) ASSERT_TRUE(Parse(db, Line(id, id - 1)).IsOk());
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 64 KiB for 1000 levels leaves about 65 bytes per level, less than a recursive call could
    // live on.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
    pthread_t thread;
    auto link = [](void* p) -> void* {
        static_cast<CT7AppDB*>(p)->LinkHierarchy();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, link, &db), 0);
    // The join has to come before the checks: it ends the thread's use of the database and makes
    // its results visible here.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);

    const CT7AppRecord* root = db.AppMap().Lookup(1);
    // Record 1 has the other 999 below it, and since the ids follow each other without a foreign
    // record they form the one range (1,1000).
    EXPECT_EQ(root->m_descendants.Count(), kDepth - 1);
    ASSERT_EQ(root->m_ranges.Count(), 1);
    EXPECT_EQ(root->m_ranges.First()->Last(), kDepth);
    int depth = 0;
    // The walk up from the deepest record counts both ends, so 1000 steps prove that no link of
    // the chain was refused or left out.
    for (const CT7AppRecord* r = db.AppMap().Lookup(kDepth); r != nullptr; r = r->m_pParent) ++depth;
    EXPECT_EQ(depth, kDepth);
}

TEST(t7_appdb, LoadAgainUpdatesAndRelinks) {
    TempDir dir;
    CT7AppDB db;
    ASSERT_TRUE(db.Load(Fixture("appid_basic.csv").c_str()).IsOk());
    const std::string more = dir.Write("more.csv", Line(4, 3, "Deeper") + "\n1|0|0|0|0|0|Ignored|9|0|0|||0|0||0\n");
    // The second load adds to the database instead of replacing it: six records become seven. The
    // links are rebuilt over old and new records together, so record 1 gains descendant 4 and its
    // range grows from (1,3) to (1,4).
    ASSERT_TRUE(db.Load(more.c_str()).IsOk());
    EXPECT_EQ(db.Count(), 7);
    EXPECT_EQ(Links(db, 1), "p=- fc=2 ns=10 next=2 ch=[2] desc=[2,3,4] nb=[] rng=[(1,4)]");
    EXPECT_EQ(db.AppMap().Lookup(1)->m_nCategory, 9);
    EXPECT_EQ(Text(db.AppMap().Lookup(1)->m_strName), "Web Browsing Base");
}

TEST(t7_appdb, RecordCopyIsDeep) {
    CT7AppDB db;
    ASSERT_TRUE(db.Load(Fixture("appid_basic.csv").c_str()).IsOk());
    const CT7AppRecord& original = *db.AppMap().Lookup(10);
    CT7AppRecord copy(original);
    CT7AppRecord assigned;
    assigned = original;
    for (const CT7AppRecord* r : {&copy, &assigned}) {
        EXPECT_EQ(Text(r->m_strDescription), Text(original.m_strDescription));
        EXPECT_EQ(r->m_children.Count(), 2);
        EXPECT_EQ(r->m_descendants.Count(), 2);
        // The copy has map nodes of its own, as the differing range nodes show, but the record
        // pointers in them and m_pFirstChild still lead to records of the database. They must not
        // be followed once it is gone.
        EXPECT_EQ(r->m_namedBy.First()->Record(), original.m_namedBy.First()->Record());
        EXPECT_NE(r->m_ranges.First(), original.m_ranges.First());
        EXPECT_EQ(r->m_pFirstChild, original.m_pFirstChild);
        EXPECT_EQ(Text(r->m_strLowerName), "mail");
    }
}

TEST(t7_appdb, RecordCopyOutlivesTheDatabase) {
    auto db = std::make_unique<CT7AppDB>();
    ASSERT_TRUE(db->Load(Fixture("appid_basic.csv").c_str()).IsOk());
    const CT7AppRecord& original = *db->AppMap().Lookup(10);
    CT7AppRecord copy(original);
    CBasicString moved(CBasicString(original.m_strName));
    CBasicString name = original.m_strName;
    CBasicString description;
    // The cast permits moving out of a record that the map hands out as const. The text taken this
    // way must survive the database as well, even if its buffer came from there.
    description = std::move(const_cast<CT7AppRecord&>(original).m_strDescription);
    const std::string expectDescription = Text(description);
    // From here on the reference to the original record dangles, so the checks use the copies and
    // the text saved beforehand.
    db.reset();
    EXPECT_EQ(Text(copy.m_strLowerName), "mail");
    EXPECT_EQ(Text(name), Text(copy.m_strName));
    EXPECT_EQ(Text(moved), Text(copy.m_strName));
    EXPECT_EQ(Text(description), expectDescription);
    // Changes the string in place after the database is gone, which needs a buffer that belongs to
    // the string itself.
    name.ToLower();
    EXPECT_EQ(Text(name), "mail");
}

// The nodes a database links into its records' maps use keys held by other
// records' nodes; a copied record holds keys of its own and stays readable
// when the database is gone and its memory serves another one.
TEST(t7_appdb, RecordCopyKeepsItsMapsWithoutTheDatabase) {
    // Prints ids and range bounds but does not touch the record pointers, because those lead into
    // the database that is destroyed before the second use.
    auto maps = [](const CT7AppRecord& r) {
        std::string out = "desc=[";
        for (auto* n = r.m_descendants.First(); n != nullptr; n = r.m_descendants.Next(n))
            out += std::to_string(n->Id()) + ";";
        out += "] nb=[";
        for (auto* n = r.m_namedBy.First(); n != nullptr; n = r.m_namedBy.Next(n)) out += std::to_string(n->Id()) + ";";
        out += "] rng=[";
        for (auto* n = r.m_ranges.First(); n != nullptr; n = r.m_ranges.Next(n))
            out += "(" + std::to_string(n->First()) + "," + std::to_string(n->Last()) + ")";
        return out + "]";
    };
    // Builds the same small tree at a chosen offset: base+2 and base+4 below base+1, base+5 below
    // base+4. Record base+3 is outside the tree, which splits the range of base+1, and its
    // relation "one:3" puts it into the named-by map of "One".
    auto fill = [](CT7AppDB& db, int base) {
        for (const std::string& line : {Line(base + 1, 0, "One"), Line(base + 2, base + 1, "Two"),
                                        Line(base + 3, 0, "Three", "one:3"), Line(base + 4, base + 1, "Four"),
                                        Line(base + 5, base + 4, "Five")}) {
            ASSERT_TRUE(Parse(db, line).IsOk()) << line;
        }
        db.LinkHierarchy();
    };
    const char* expected = "desc=[2;4;5;] nb=[3;] rng=[(1,2)(4,5)]";
    auto db = std::make_unique<CT7AppDB>();
    fill(*db, 0);
    const CT7AppRecord& original = *db->AppMap().Lookup(1);
    ASSERT_EQ(maps(original), expected);
    CT7AppRecord copy(original);
    CT7AppRecord assigned;
    assigned = original;
    db.reset();
    std::vector<std::unique_ptr<CT7AppDB>> others;
    // Fifty more databases are likely to take over the freed memory. Their ids start at 1001, so a
    // copy that still used an old key would show a foreign number instead of 2, 4 or 5.
    for (int i = 0; i < 50; ++i) {
        others.push_back(std::make_unique<CT7AppDB>());
        fill(*others.back(), 1000 * (i + 1));
    }
    for (const CT7AppRecord* r : {&copy, &assigned}) {
        EXPECT_EQ(maps(*r), expected);
        // Searching compares keys along the way, so these lookups test the copied keys themselves
        // and not just the order of the nodes. Id 3 lies between existing keys and must not be
        // found.
        ASSERT_NE(r->m_descendants.Find(5), nullptr);
        EXPECT_EQ(r->m_descendants.Find(5)->Id(), 5);
        EXPECT_EQ(r->m_descendants.Find(3), nullptr);
        ASSERT_NE(r->m_ranges.Find(4, 5), nullptr);
        EXPECT_EQ(r->m_ranges.Find(4, 5)->Last(), 5);
    }
    EXPECT_EQ(maps(*others.back()->AppMap().Lookup(50001)),
              "desc=[50002;50004;50005;] nb=[50003;] rng=[(50001,50002)(50004,50005)]");
}

// Runs the built program as a separate process. Exit code 0 comes with the tree on standard
// output, 2 with the load error and 1 with the usage line, and both failures leave standard output
// empty.
TEST(t7_appdb, DumpTool) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string err;
    } cases[] = {
        {"tree of the basic file",
         {Fixture("appid_basic.csv")},
         0,
         "records=6 top=2\n"
         "1 Web Browsing Base [Web Browsing]\n"
         "  2 HTTP Proxy [Proxies and Anonymizers]\n"
         "    3 Proxy Tunnel [Tunneling]\n"
         "10 Mail [EMail]\n"
         "  11 IMAP [EMail]\n"
         "  12 SMTP [EMail]\n",
         ""},
        {"cycles are listed as unlinked",
         {Fixture("appid_cycles.csv")},
         0,
         "records=8 top=1\n"
         "unlinked=3\n"
         "1 Root [Standard Network]\n"
         "5 Self Parent [Standard Network] (parent 5 not linked)\n"
         "7 Cycle B [Standard Network] (parent 6 not linked)\n"
         "  6 Cycle A [Standard Network]\n"
         "    11 Below Cycle [Standard Network]\n"
         "10 Ring C [Standard Network] (parent 8 not linked)\n"
         "  9 Ring B [Standard Network]\n"
         "    8 Ring A [Standard Network]\n",
         ""},
        {"zero id", {Fixture("appid_bad_zero.csv")}, 2, "", "Line 3: zero appid: 0|0|0|0|0|0|Zero|1|1|0||No id|0|0||0\n"},
        {"missing file", {"/nonexistent/appid.csv"}, 2, "", "File /nonexistent/appid.csv not found\n"},
        {"no argument", {}, 1, "", "usage: " + std::string(TABULON_APPDB_DUMP) + " APPID_FILE\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The program's own path comes first, as argv[0], and the usage line repeats it. In the
        // cycle case the three unlinked records 5, 7 and 10 are printed as extra roots, so all
        // eight records still appear.
        std::vector<std::string> argv{TABULON_APPDB_DUMP};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const testutil::ProgramResult result = testutil::RunProgram(argv);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}
