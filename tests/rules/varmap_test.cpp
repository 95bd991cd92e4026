// The T-Series variable map: keys, value rules and variable files.

#include "transobj7/LeadingUInt.h"
#include "transobj7/VfwVarMap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An import key is "|" plus the name, an export key the 13 characters of the prefix plus the same
// name. The length constant must follow the prefix text, or cutting it off would damage the name.
TEST(VarMap, KeysAndExportPrefix) {
    EXPECT_EQ(kT7VfwExportPrefixLength, 13);
    EXPECT_EQ(std::string(kT7VfwExportPrefix), "| global | | ");
    EXPECT_STREQ(T7VfwImportKey("fw_net_obj_name", 3).CStr(), "|fw_net_obj_name[3]");
    EXPECT_STREQ(T7VfwImportKey("fw_appid2_mode").CStr(), "|fw_appid2_mode");
    EXPECT_STREQ(T7VfwExportKey("fw_net_obj_name", 3).CStr(), "| global | | fw_net_obj_name[3]");
    EXPECT_STREQ(T7VfwExportKey("fw_appid2_mode").CStr(), "| global | | fw_appid2_mode");
    // Index 0 is written out like any other; only leaving the argument away drops the brackets.
    EXPECT_STREQ(T7VfwExportKey("v", 0).CStr(), "| global | | v[0]");
}

TEST(VarMap, ValueRules) {
    struct Case {
        const char* value;
        bool isYes;
        int number;
        uint32_t unsignedNumber;
    };
    // Numbers are read from the leading digits and held at the limits of their type: 4294967295
    // fits the unsigned result but becomes 2147483647 as an int, and "-7" gives 0 unsigned. The
    // smallest int is written as a subtraction because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {"yes", true, 0, 0},          {"Yes", false, 0, 0},          {"YES", false, 0, 0},
        {"yes ", false, 0, 0},        {"12abc", false, 12, 12},      {"abc", false, 0, 0},
        {" -7", false, -7, 0},        {"+8", false, 8, 8},           {"", false, 0, 0},
        {"99999999999", false, 2147483647, 4294967295u},             {"-99999999999", false, -2147483647 - 1, 0},
        {"4294967295", false, 2147483647, 4294967295u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(T7VfwIsTrue(c.value), c.isYes);
        EXPECT_EQ(T7VfwInt(c.value), c.number);
        EXPECT_EQ(T7VfwUInt(c.value), c.unsignedNumber);
    }
    // The second argument replaces the accepted word, so "Yes" counts here though the table above
    // rejects it.
    EXPECT_TRUE(T7VfwIsTrue("Yes", "Yes"));
    EXPECT_FALSE(T7VfwIsTrue(nullptr));
}

TEST(VarMap, ListsSkipEmptyItems) {
    mp2list items;
    T7VfwSplitList(",incobj^a,,incip^10.0.0.1,", items);
    ASSERT_EQ(items.Count(), 2);
    EXPECT_STREQ(items.GetAt(0).CStr(), "incobj^a");
    EXPECT_STREQ(items.GetAt(1).CStr(), "incip^10.0.0.1");
    // Splitting appends to the list and does not clear it, so the two items survive these calls,
    // which add nothing.
    T7VfwSplitList("", items);
    T7VfwSplitList(",,", items);
    EXPECT_EQ(items.Count(), 2);

    mp2map vars;
    T7VfwPutList(vars, "l", 1, items);
    // The empty items are gone for good: the joined text is shorter than the one that was split.
    EXPECT_STREQ(vars.Find("| global | | l[1]")->GetValue().CStr(), "incobj^a,incip^10.0.0.1");
}

TEST(VarMap, ExportKeepsTheFirstValueAndImportReadsItBack) {
    mp2map vars;
    T7VfwPut(vars, "fw_net_obj_name", 0, "first");
    T7VfwPut(vars, "fw_net_obj_name", 0, "second");
    T7VfwPutBool(vars, "fw_net_obj_ro", 0, true);
    T7VfwPutBool(vars, "fw_access_rule_log", 0, false, "Yes", "No");
    T7VfwPutInt(vars, "fw_net_obj_refs", 0, -3);
    vars.Add("|already_import", "x");
    // Six values were put, but the second one for fw_net_obj_name found its key taken and was
    // ignored, which leaves five.
    EXPECT_EQ(vars.Count(), 5);
    EXPECT_STREQ(vars.Find(T7VfwExportKey("fw_net_obj_name", 0))->GetValue().CStr(), "first");

    mp2map imported;
    // Export prefixes are turned into the import form, while "|already_import" has that form
    // already and passes unchanged. The count of five shows that no entry is lost and no two keys
    // collide.
    T7VfwExportToImportKeys(vars, imported);
    EXPECT_EQ(imported.Count(), 5);
    ASSERT_NE(T7VfwFind(imported, "fw_net_obj_name", 0), nullptr);
    EXPECT_STREQ(T7VfwFind(imported, "fw_net_obj_name", 0)->CStr(), "first");
    EXPECT_TRUE(T7VfwIsTrue(T7VfwFind(imported, "fw_net_obj_ro", 0)->CStr()));
    EXPECT_STREQ(T7VfwFind(imported, "fw_access_rule_log", 0)->CStr(), "No");
    EXPECT_EQ(T7VfwInt(T7VfwFind(imported, "fw_net_obj_refs", 0)->CStr()), -3);
    EXPECT_NE(T7VfwFind(imported, "already_import"), nullptr);
    EXPECT_EQ(T7VfwFind(imported, "fw_net_obj_name", 1), nullptr);
}

TEST(VarMap, TextForTheModelMustBalance) {
    mp2map vars;
    vars["|fw_net_obj_desc[0]"] = "ok {nested}";
    // This value has one bracket of each kind, so counting them would not be enough. The "}" comes
    // before any "{" and would close the surrounding value early.
    vars["|fw_net_obj_desc[1]"] = "x}name={y";
    CBasicString out("unchanged");
    bool present = true;
    // An absent variable is no error: the status is OK, present turns false and out is left alone.
    // Both start with the opposite or a marked value so that this shows.
    EXPECT_TRUE(T7VfwGetText(vars, "fw_net_obj_desc", 2, out, present).IsOk());
    EXPECT_FALSE(present);
    EXPECT_STREQ(out.CStr(), "unchanged");
    EXPECT_TRUE(T7VfwGetText(vars, "fw_net_obj_desc", 0, out, present).IsOk());
    EXPECT_TRUE(present);
    EXPECT_STREQ(out.CStr(), "ok {nested}");
    const CStatus status = T7VfwGetText(vars, "fw_net_obj_desc", 1, out, present);
    EXPECT_EQ(status.Code(), 2);
    EXPECT_STREQ(status.Text().CStr(), "unbalanced brackets in value of |fw_net_obj_desc[1]");
    // A refused value does not reach out, which still holds the text of the last good call.
    EXPECT_STREQ(out.CStr(), "ok {nested}");
}

TEST(VarMap, VariableFileRoundTrip) {
    mp2map vars;
    vars["|plain[0]"] = "value with blanks";
    vars["|tabs"] = "a\tb\t";
    vars["|lines"] = "one\ntwo\n";
    // Here a backslash is followed by the letter n. Unless the dump doubles the backslash, reading
    // would turn the pair into a newline.
    vars["|back\\slash"] = "c:\\dir\\n not a newline";
    vars["#hash key"] = "#value";
    vars["| global | | empty"] = "";
    vars["|cr"] = "carriage\rreturn";
    const CBasicString text = T7DumpVars(vars);
    const std::string dumped(text.CStr());
    EXPECT_NE(dumped.find("\n|lines\tone\\ntwo\\n\n"), std::string::npos) << dumped;
    // A "#" at the start of a line opens a comment, so the key's is escaped while the value's can
    // stay. This key was put in fifth but is dumped first, so the order is not that of insertion.
    EXPECT_EQ(dumped.rfind("\\#hash key\t#value\n", 0), 0u) << dumped;
    mp2map back;
    ASSERT_TRUE(T7ParseVars(text.CStr(), static_cast<size_t>(text.Length()), back).IsOk());
    EXPECT_STREQ(T7DumpVars(back).CStr(), text.CStr());
    ASSERT_EQ(back.Count(), vars.Count());
    // Equal dumps alone could hide a fault that writing repeats, so each value is also compared
    // with the original map. The const_cast is there because StepForward takes a non-const node.
    for (auto* node = static_cast<const mp2mapNode*>(vars.GetFirst()); node != nullptr;
         node = static_cast<const mp2mapNode*>(vars.StepForward(const_cast<mp2mapNode*>(node), 1))) {
        ASSERT_NE(back.Find(node->GetKey()), nullptr) << node->GetKey().CStr();
        EXPECT_STREQ(back.Find(node->GetKey())->GetValue().CStr(), node->GetValue().CStr());
    }
}

TEST(VarMap, VariableFileErrors) {
    struct Case {
        // A std::string with its length is needed for the last case, whose 12 characters include a
        // NUL that would end a plain C string.
        std::string text;
        int code;
        const char* message;
        int count;
    };
    const Case cases[] = {
        {"", 0, "", 0},
        {"# comment\n\n|a\t1\n|b\t\\t\n", 0, "", 2},
        {"|a\t1", 0, "", 1},
        {"|a\t1\n|b 2\n", 2, "line 2: no tab between key and value", 1},
        {"|a\t1\\x\n", 2, "line 1: bad escape (only \\\\, \\t, \\n and \\# are known)", 0},
        {"|a\t1\\", 2, "line 1: bad escape (only \\\\, \\t, \\n and \\# are known)", 0},
        {"|a\t1\n|a\t2\n", 2, "line 2: duplicate key", 1},
        {std::string("|a\t1\n|b\t2\0x\n", 12), 2, "line 2: NUL byte", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        mp2map vars;
        const CStatus status = T7ParseVars(c.text.data(), c.text.size(), vars);
        EXPECT_EQ(status.Code(), c.code);
        if (c.code != 0) {
            EXPECT_STREQ(status.Text().CStr(), c.message);
        }
        EXPECT_EQ(vars.Count(), c.count);
    }
    mp2map vars;
    const CStatus missing = T7LoadVars("/nonexistent/vars.txt", vars);
    EXPECT_EQ(missing.Code(), 2);
    EXPECT_STREQ(missing.Text().CStr(), "File /nonexistent/vars.txt not found");
    // A directory exists but holds no variables to read, so it must give an error and not an empty
    // map.
    EXPECT_EQ(T7LoadVars("/", vars).Code(), 2);
}

}  // namespace
