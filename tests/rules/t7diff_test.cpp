// The diff engine: the list-order diff, the section diff, tag comparison,
// the builders that rename or re-key for a comparison, and the tool's dump.

#include "T7ObjTest.h"

#include "base/RunProgram.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/t7diff.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Device groups serve as simple members: their key is their name.
class Members {
public:
    // Builds a list with one group per character, in order, so "abc" gives members a, b and c and
    // "" gives an empty list. The list receives plain pointers while this object keeps ownership.
    // The returned reference stays valid when later calls grow the vector, because the vector
    // moves the owning pointers and not the lists.
    CT7ObjPList& List(const std::string& names) {
        auto list = std::make_unique<CT7ObjPList>();
        for (char name : names) {
            auto object = std::make_unique<CT7DevGroup>();
            const char text[2] = {name, '\0'};
            EXPECT_TRUE(object->Rename(text).IsOk());
            list->Add(object.get());
            m_objects.push_back(std::move(object));
        }
        m_lists.push_back(std::move(list));
        return *m_lists.back();
    }

private:
    // Members are destroyed in reverse order of declaration, so the lists go before the groups
    // they point to. Swapping these two fields would leave the lists with dangling pointers during
    // destruction.
    std::vector<std::unique_ptr<CT7DevGroup>> m_objects;
    std::vector<std::unique_ptr<CT7ObjPList>> m_lists;
};

std::string Key(const CBasicString& text) { return text.Length() == 0 ? "-" : text.CStr(); }

// One record as "kind fpos spos fprev fnext sprev snext [first>second]".
std::string Shown(const CT7DiffAction& r) {
    // For "abc" against "bca", the member a gives "4 0 2 - b c -": kind 4, place 0 in the first
    // list and 2 in the second, nothing before it and b after it in the first, c before it and
    // nothing after it in the second.
    std::string out = std::to_string(r.m_kind) + " " + std::to_string(r.m_firstPos) + " " +
                      std::to_string(r.m_secondPos) + " " + Key(r.m_firstPrevKey) + " " + Key(r.m_firstNextKey) + " " +
                      Key(r.m_secondPrevKey) + " " + Key(r.m_secondNextKey);
    if (r.m_kind == T7DiffReplaced) out += " " + Key(r.m_firstText) + ">" + Key(r.m_replacementKey);
    if (r.m_kind == T7DiffSecondOnly) out += " +" + Key(r.m_addedKey);
    return out;
}

TEST(DiffListOrder, EveryListCase) {
    struct Case {
        const char* first;
        const char* second;
        // With 1, a moved member is no difference, and a one-sided member has -1 as the place on
        // its own side: b missing from "ac" gives "2 -1 0" where the ordered diff gives "2 1 0".
        int ignoreOrder;
        int answer;
        std::vector<std::string> records;
    };
    // The first records belong to the first list's members in order, with kind 0 for a member that
    // has nothing to report. Members found solely in the second list follow. For "ac" against
    // "abc" that means two zero records and then kind 3 for b. A second-side member used as a
    // replacement gets no record of its own: "xz" against "y" gives x>y and kind 2 for z.
    const Case cases[] = {
        {"abc", "bca", 0, 1, {"4 0 2 - b c -", "0 0 0 - - - -", "0 0 0 - - - -"}},
        {"ab", "ba", 0, 1, {"4 0 1 - b b -", "0 0 0 - - - -"}},
        {"abcde", "aebcd", 0, 1, {"0 0 0 - - - -", "0 0 0 - - - -", "0 0 0 - - - -", "0 0 0 - - - -", "4 4 1 d - a b"}},
        {"abc", "cab", 0, 1, {"0 0 0 - - - -", "0 0 0 - - - -", "4 2 0 b - - a"}},
        {"abc", "ac", 0, 1, {"0 0 0 - - - -", "2 1 0 a c - -", "0 0 0 - - - -"}},
        {"abc", "ac", 1, 1, {"0 0 0 - - - -", "2 -1 0 a c - -", "0 0 0 - - - -"}},
        {"ac", "abc", 0, 1, {"0 0 0 - - - -", "0 0 0 - - - -", "3 0 1 - - a c +b"}},
        {"ac", "abc", 1, 1, {"0 0 0 - - - -", "0 0 0 - - - -", "3 0 -1 - - a c +b"}},
        {"axc", "ayc", 0, 1, {"0 0 0 - - - -", "5 0 0 - - - - x>y", "0 0 0 - - - -"}},
        {"xz", "y", 0, 1, {"5 0 0 - - - - x>y", "2 1 0 x - - -"}},
        {"xz", "y", 1, 1, {"5 0 0 - - - - x>y", "2 -1 0 x - - -"}},
        {"abc", "cba", 1, 0, {"0 0 0 - - - -", "0 0 0 - - - -", "0 0 0 - - - -"}},
        {"abc", "abc", 0, 0, {"0 0 0 - - - -", "0 0 0 - - - -", "0 0 0 - - - -"}},
        {"", "", 0, 0, {}},
        {"", "ab", 0, 1, {"3 0 0 - - - b +a", "3 0 1 - - a - +b"}},
        {"ab", "", 0, 1, {"2 0 0 - b - -", "2 1 0 a - - -"}},
        // A reversed list: one block jumps at a time, every member but the last reported.
        {"abcd", "dcba", 0, 1, {"4 0 3 - b b -", "4 1 2 a c c a", "4 2 1 b d d b", "0 0 0 - - - -"}},
    };
    for (const Case& c : cases) {
        // Both lists are built from separate objects, so equal names meet by key and not by
        // address.
        Members members;
        CT7ObjPList& first = members.List(c.first);
        CT7ObjPList& second = members.List(c.second);
        CT7ObjMap firstMap;
        CT7ObjMap secondMap;
        CT7DiffActionList records;
        const int answer = T7DiffListOrder(records, first, firstMap, second, secondMap, c.ignoreOrder);
        std::vector<std::string> shown;
        for (int i = 0; i < records.Count(); ++i) shown.push_back(Shown(records.GetAt(i)));
        EXPECT_EQ(answer, c.answer) << c.first << "/" << c.second << " ignore " << c.ignoreOrder;
        EXPECT_EQ(shown, c.records) << c.first << "/" << c.second << " ignore " << c.ignoreOrder;
    }
}

std::string Dump(const CT7DiffSection& root) {
    CBasicString text;
    T7DumpDiffTree(root, text);
    return text.CStr();
}

TEST(DiffListOrder, SectionDiffAgreesWithoutASectionAndLeavesNoTree) {
    struct Case {
        const char* first;
        const char* second;
        int ignoreOrder;
        std::string dump;
    };
    // Members with kind 0 leave no trace in the dump, so "abc" against "bca" shows a alone. A
    // section is named by type and key; for a replacement the key is the first side's, with y
    // given as the second text.
    const Case cases[] = {
        {"abc", "bca", 0, "DevGroup::a\n  kind=4 first=- second=- fpos=0 spos=2 fprev=- fnext=b sprev=c snext=-\n"},
        {"abc", "cba", 1, ""},
        {"axc", "ayc", 0, "DevGroup::x\n  kind=5 first=x second=y fpos=0 spos=0 fprev=- fnext=- sprev=- snext=-\n"},
        {"ab", "a", 0, "DevGroup::b\n  kind=2 first=- second=- fpos=1 spos=0 fprev=a fnext=- sprev=- snext=-\n"},
        {"a", "ba", 1, "DevGroup::b\n  kind=3 first=- second=- fpos=0 spos=-1 fprev=- fnext=- sprev=a snext=-\n"},
    };
    for (const Case& c : cases) {
        Members members;
        CT7ObjPList& first = members.List(c.first);
        CT7ObjPList& second = members.List(c.second);
        CT7DiffSection root;
        const int with = T7DiffObjLists(&root, first, second, 0, c.ignoreOrder);
        const int without = T7DiffObjLists(nullptr, first, second, 0, c.ignoreOrder);
        EXPECT_EQ(with, without) << c.first << "/" << c.second;
        EXPECT_EQ(Dump(root), c.dump) << c.first << "/" << c.second;
    }
}

TEST(Diff, TagComparison) {
    CT7TestObj a;
    CT7TestObj b;
    ASSERT_TRUE(a.Rename("a").IsOk());
    ASSERT_TRUE(b.Rename("b").IsOk());
    b.m_global = 1;
    b.m_readOnly = 1;
    CT7DiffSection root;
    // Only name, global and readOnly differ: equal.
    EXPECT_EQ(a.Diff(&root, &b, 0), 0);
    // Equal objects must add no child. The same root is used again below, so a leftover here would
    // also appear in the dump that follows.
    EXPECT_EQ(root.m_pFirstChild, nullptr);

    // A tag only the second side prints is reported with an empty first text.
    b.m_srvName = "dns";
    b.m_comment = "x";
    EXPECT_EQ(a.Diff(nullptr, &b, 0), 1);
    EXPECT_EQ(a.Diff(&root, &b, 0), 1);
    EXPECT_EQ(Dump(root),
              "comment [changed]\n  kind=1 first=- second=x fpos=-1 spos=-1 fprev=- fnext=- sprev=- snext=-\n"
              "srvName [changed]\n  kind=1 first=- second=dns fpos=-1 spos=-1 fprev=- fnext=- sprev=- snext=-\n");

    // Compared with nothing as first-side-only: every non-empty value but the three.
    CT7DiffSection alone;
    // With no second object, T7DiffFirstOnly makes the tags kind 2. The test leaves proto unset,
    // yet its value prints as -1, which is text and therefore reported.
    EXPECT_EQ(b.Diff(&alone, nullptr, T7DiffFirstOnly), 1);
    const std::string dump = Dump(alone);
    EXPECT_NE(dump.find("proto [changed]\n  kind=2 first=-1 second=- fpos=-1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("srvName [changed]\n  kind=2 first=dns"), std::string::npos) << dump;
    // b has readOnly set to 1, so its absence comes from the tag being left out of the comparison
    // and not from an empty value.
    EXPECT_EQ(dump.find("readOnly"), std::string::npos);
    EXPECT_EQ(dump.find("indev"), std::string::npos);  // empty value
}

TEST(Diff, ObjectSetListsUnderTheirLabels) {
    CT7ObjectSet a;
    CT7ObjectSet b;
    auto* net = new CT7NetSet(nullptr);
    ASSERT_TRUE(net->Rename("n").IsOk());
    a.AddNet(net, 1 << 30, 1);
    auto* filter = new CT7Filter(nullptr);
    ASSERT_TRUE(filter->Rename("f").IsOk());
    b.AddFilter(filter, 1 << 30, 1);
    b.m_comment = "set comments are not compared";
    CT7DiffSection root;
    // The net exists on the first side, giving kind 2, and the filter on the second, giving kind
    // 3; the label sections above them are kind 1. The tags under the added filter show their
    // values as first text even though the filter belongs to the second side.
    EXPECT_EQ(a.Diff(&root, &b, 0), 1);
    EXPECT_EQ(Dump(root),
              "Network Objects\n  kind=1 first=- second=- fpos=-1 spos=-1 fprev=- fnext=- sprev=- snext=-\n"
              "  NetSet::n\n    kind=2 first=- second=- fpos=-1 spos=0 fprev=- fnext=- sprev=- snext=-\n"
              "Filter Objects\n  kind=1 first=- second=- fpos=-1 spos=-1 fprev=- fnext=- sprev=- snext=-\n"
              "  Filter::f\n    kind=3 first=- second=- fpos=0 spos=-1 fprev=- fnext=- sprev=- snext=-\n"
              "    srv [changed]\n      kind=3 first=Ref: <empty> second=- fpos=-1 spos=-1 fprev=- fnext=- sprev=- "
              "snext=-\n"
              "    action [changed]\n      kind=3 first=0 second=- fpos=-1 spos=-1 fprev=- fnext=- sprev=- snext=-\n");
    // Against an object of another class the object set answers 0.
    CT7TestObj other;
    EXPECT_EQ(a.Diff(nullptr, &other, 0), 0);
}

TEST(Diff, ComparisonLeavesNamesAndKeysAsItFoundThem) {
    CT7CT7ExtDefList first;
    CT7CT7ExtDefList second;
    CT7ExtDef x, y, z;
    ASSERT_TRUE(x.Rename("hosts").IsOk());
    ASSERT_TRUE(y.Rename("nets").IsOk());
    ASSERT_TRUE(z.Rename("other").IsOk());
    x.m_comment = "same";
    z.m_comment = "same";
    first.Add(&x);
    first.Add(&y);
    second.Add(&z);
    // Paired by place: hosts with other (equal apart from the name), nets alone.
    CT7DiffSection root;
    // Keys by place make hosts and other both number 1, and with equal comments they match. nets
    // is number 2 and has no partner, so the first section is "ExtDef::#2". The 15 compared
    // characters stop inside the word kind, which leaves the rest of the record open.
    EXPECT_EQ(T7DiffExtDefList(&root, first, second, 0), 1);
    EXPECT_EQ(Dump(root).substr(0, 15), "ExtDef::#2\n  ki");
    EXPECT_STREQ(x.GetName(), "hosts");
    EXPECT_STREQ(y.GetName(), "nets");
    EXPECT_STREQ(z.GetName(), "other");

    CT7UserBaseList users1;
    CT7UserBaseList users2;
    CT7UserEntry u1, u2;
    ASSERT_TRUE(u1.Rename("alice").IsOk());
    ASSERT_TRUE(u2.Rename("bob").IsOk());
    // One user starts with a key text and one without, so both a lost text and a text left behind
    // by the comparison would show.
    u1.m_keyText = "kept";
    users1.Add(&u1);
    users2.Add(&u2);
    (void)T7DiffUserBaseList(nullptr, users1, users2, 0);
    EXPECT_STREQ(u1.m_keyText.CStr(), "kept");
    EXPECT_STREQ(u2.m_keyText.CStr(), "");
}

using t7objtest::ReadAll;

TEST(DiffTool, CommittedPairsGiveTheirDumps) {
    const std::string dir = std::string(TABULON_RULES_FIXTURES) + "/ruleset/diff/";
    struct Case {
        const char* first;
        const char* second;
        const char* expected;
        int exitCode;
    };
    const Case cases[] = {
        {"objectset_a.t7", "objectset_b.t7", "objectset.expected", 1},
        {"testobj_a.t7", "testobj_b.t7", "testobj.expected", 1},
        {"testobj_a.t7", "testobj_same.t7", nullptr, 0},
    };
    for (const Case& c : cases) {
        const testutil::ProgramResult result =
            testutil::RunProgram({TABULON_T7TOOL, "diff", dir + c.first, dir + c.second});
        // The exit code tells the outcome: 1 for the pairs that differ and 0 for the equal pair.
        EXPECT_EQ(result.exitCode, c.exitCode) << c.first << " " << result.err;
        EXPECT_EQ(result.out, c.expected != nullptr ? ReadAll(dir + c.expected) : std::string()) << c.first;
    }
}

}  // namespace
