// URL-category conditions and policies: text form, references, descriptions
// and the conversions from and to the T-Series variables.

#include "T7ObjTest.h"

#include "transobj7/VfwVarMap.h"
#include "transobj7/ruleobj7.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class T7UrlCat : public ::testing::Test {
protected:
    // Runs once before the first test of this suite, so its tests can rely on the types being
    // registered.
    static void SetUpTestSuite() { T7RegisterTypes(); }
};

// Puts the given tags into a complete object text and reads it into an existing object. The object
// is not replaced, so a test can preset fields and see which ones the reader touches. The name
// always becomes "u" and the comment empty; each tag has to be a full line with its tab and line
// break.
CStatus ParseInto(CT7Obj& object, const std::string& tags) {
    const std::string text = std::string(object.GetTypeName()) + "{\n\tname={u}\n\tcomment={}\n" + tags + "}\n";
    CBasicString source(text.c_str());
    int pos = 0;
    return T7ReadTypedObject(source, pos, &object);
}

using t7objtest::Described;

std::string Printed(const CT7Obj& object) { return t7objtest::PrintedTo(object); }

// Shows a category set as its four 32-bit words, lowest first, so a set with ids 1 and 2 reads
// "6,0,0,0". The pointer must lead to at least four words.
std::string Words(const uint32_t* set) {
    return std::to_string(set[0]) + "," + std::to_string(set[1]) + "," + std::to_string(set[2]) + "," +
           std::to_string(set[3]);
}

TEST_F(T7UrlCat, ConditionCategoriesTag) {
    struct Case {
        const char* tags;
        const char* expected;
    };
    // A set has room for four words: a fifth number is dropped, missing ones become 0, and so do
    // "x" and "-1". The largest 32-bit value is kept whole.
    const Case cases[] = {
        {"\tcategories={5}\n", "5,0,0,0"},
        {"\tcategories={}\n", "0,0,0,0"},
        {"", "9,9,9,9"},  // without the tag the set stays
        {"\tcategories={1,2,3,4,5}\n", "1,2,3,4"},
        {"\tcategories={x,-1,4294967295}\n", "0,0,4294967295,0"},
    };
    for (const Case& c : cases) {
        CT7UrlCatCond cond;
        // The preset 9 separates "not touched" from "set to zero": an empty tag clears the words,
        // while a missing tag leaves the 9s.
        for (uint32_t& word : cond.m_categories) word = 9;
        ASSERT_TRUE(ParseInto(cond, c.tags).IsOk()) << c.tags;
        EXPECT_EQ(Words(cond.m_categories), c.expected) << c.tags;
    }
    CT7UrlCatCond cond;
    ASSERT_TRUE(cond.Rename("u").IsOk());
    // Category id n is bit n % 32 of word n / 32. Bits 1 and 3 of word 0 are ids 1 and 3; bit 3 of
    // word 3 is 3 * 32 + 3.
    cond.m_categories[0] = (1u << 1) | (1u << 3);
    cond.m_categories[3] = 1u << 3;  // 99
    EXPECT_EQ(Described(cond), "Streaming Media,Advertisement/Popups,Uncategorized");
    const std::string text = Printed(cond);
    CT7UrlCatCond back;
    // Cuts the tags out of the printed text, from "readOnly" up to but not including the closing
    // bracket of the object, because ParseInto writes the head itself. The prints can be equal
    // only because the object was named "u" and has no comment.
    ASSERT_TRUE(ParseInto(back, text.substr(text.find("\treadOnly"), text.rfind('}') - text.find("\treadOnly")))
                    .IsOk());
    EXPECT_EQ(Printed(back), text);
}

// A new policy and a policy read from text start from different values: the constructor sets both
// actions to 1, while reading a text without these tags sets them to 0.
TEST_F(T7UrlCat, PolicyTextDefaultsAndExplicitUrls) {
    CT7UrlCatPolicy fresh;
    EXPECT_EQ(fresh.m_defaultAction, 1);
    EXPECT_EQ(fresh.m_naAction, 1);
    CT7UrlCatPolicy policy;
    // Reading has to replace this value with 10 although the text has no time-out tag. That
    // differs from the categories of a condition, which stay as they are.
    policy.m_warnTimeout = 99;
    // "a.com" comes twice with different codes. The first entry wins, so two URLs remain and
    // "a.com" keeps code 2.
    ASSERT_TRUE(ParseInto(policy, "\tactionblock={8}\n\tcustomlist={a.com|2,a.com|1,b.org|1}\n").IsOk());
    EXPECT_EQ(policy.m_defaultAction, 0);
    EXPECT_EQ(policy.m_naAction, 0);
    EXPECT_EQ(policy.m_warnTimeout, 10);
    EXPECT_EQ(Words(policy.m_sets[CT7UrlCatPolicy::kBlock]), "8,0,0,0");
    ASSERT_EQ(policy.m_customList.Count(), 2);
    EXPECT_EQ(policy.m_customList.Find(CBasicString("a.com"))->m_value, 2);

    const std::string text = Printed(policy);
    EXPECT_NE(text.find("\tcustomlist={a.com|2,b.org|1}\n"), std::string::npos);
    CT7UrlCatPolicy back;
    ASSERT_TRUE(ParseInto(back, text.substr(text.find("\treadOnly"), text.rfind('}') - text.find("\treadOnly")))
                    .IsOk());
    EXPECT_EQ(Printed(back), text);

    // An empty list is still written as a tag, not left out.
    CT7UrlCatPolicy empty;
    EXPECT_NE(Printed(empty).find("\tcustomlist={}\n"), std::string::npos);

    // The clone belongs to the caller. Comparing the prints covers the fields that are written,
    // the URL list among them.
    std::unique_ptr<CT7Obj> copy(policy.Clone(nullptr));
    EXPECT_EQ(Printed(*copy), text);
}

TEST_F(T7UrlCat, PolicyDescriptions) {
    struct Case {
        int defaultAction, naAction;
        int allow, block, warn;  // one category id each, -1 none
        bool urls;
        const char* expected;
    };
    // The set that matches the default action is not described: with default ALLOW the allowed
    // category 1 is missing from the text, with default BLOCK the blocked category 3 is. An action
    // for unavailable categories of 0 or 1 reads FAIL-OPEN, 2 reads FAIL-CLOSE.
    const Case cases[] = {
        {1, 1, 1, 3, -1, false, "Default: ALLOW ;  BLOCK Advertisement/Popups   (FAIL-OPEN)"},
        {2, 2, 1, 3, 12, false, "Default: BLOCK ;  ALLOW Streaming Media WARN-AND-CONTINUE Chat   (FAIL-CLOSE)"},
        {5, 0, -1, -1, -1, true, "Default: ALERT ;  EXPLICIT-BLOCK: bad.com|2 EXPLICIT-ALLOW: a.com|1,z.com|1   (FAIL-OPEN)"},
    };
    for (const Case& c : cases) {
        CT7UrlCatPolicy policy;
        policy.m_defaultAction = c.defaultAction;
        policy.m_naAction = c.naAction;
        if (c.allow >= 0) CT7UrlCatPolicy::SetCategory(c.allow, policy.m_sets[CT7UrlCatPolicy::kAllow], true);
        if (c.block >= 0) CT7UrlCatPolicy::SetCategory(c.block, policy.m_sets[CT7UrlCatPolicy::kBlock], true);
        if (c.warn >= 0) CT7UrlCatPolicy::SetCategory(c.warn, policy.m_sets[CT7UrlCatPolicy::kWarn], true);
        if (c.urls) {
            // Inserted out of order on purpose: the description lists blocked URLs before allowed
            // ones, and the allowed ones by name, "a.com" before "z.com".
            policy.m_customList.Insert("z.com", 1);
            policy.m_customList.Insert("bad.com", 2);
            policy.m_customList.Insert("a.com", 1);
        }
        EXPECT_EQ(Described(policy), c.expected);
    }
    CT7UrlCatPolicy policy;
    // Ids outside the set are ignored without an error: 100 would still fit into the 128 bits of
    // the four words, but 99 is the last id accepted.
    CT7UrlCatPolicy::SetCategory(100, policy.m_sets[0], true);
    CT7UrlCatPolicy::SetCategory(-1, policy.m_sets[0], true);
    EXPECT_EQ(Words(policy.m_sets[0]), "0,0,0,0");
    ASSERT_TRUE(policy.SetComment("why").IsOk());
    mp2map descriptions;
    CT7UrlCatPolicyRef ref(nullptr, &policy);
    // Describing the reference and then the policy leaves a single entry, with the policy's
    // description as key and its comment as value.
    ref.AddDescription(descriptions, nullptr);
    policy.AddDescription(descriptions, nullptr);
    ASSERT_EQ(descriptions.Count(), 1);
    EXPECT_STREQ(descriptions.Find(Described(policy).c_str())->GetValue().CStr(), "why");
}

TEST_F(T7UrlCat, ImportFromVariables) {
    mp2map vars;
    vars[T7VfwImportKey("urlcat_policy_description", 3)] = "policy text";
    // A policy lists category ids, not words. Id 3 gives 8, 250 is out of range and ignored, and
    // "x" counts as id 0 and gives 1, so the first word becomes 9.
    vars[T7VfwImportKey("urlcat_policy_categories_allow", 3)] = "3,250,x";
    // Id 40 is bit 8 of the second word, which is 256.
    vars[T7VfwImportKey("urlcat_policy_categories_alert", 3)] = "40";
    vars[T7VfwImportKey("urlcat_policy_action_unavailable", 3)] = "Block";
    // The empty entry between the two commas is skipped. "a.com" is also in the block list below,
    // and the allow list wins, so three URLs remain and "a.com" has code 1.
    vars[T7VfwImportKey("urlcat_policy_urls_allow", 3)] = "a.com,,b.com";
    vars[T7VfwImportKey("urlcat_policy_urls_block", 3)] = "a.com,c.com";
    // This key has no index: the override time is one value for the whole firewall, and the policy
    // takes it as its warn time-out.
    vars[T7VfwImportKey("urlcat_policy_override_time")] = "30";
    CT7UrlCatPolicy policy;
    // A value other than 1 shows that the import sets the default action itself instead of leaving
    // it alone.
    policy.m_defaultAction = 4;
    ASSERT_TRUE(policy.ConvertFromVfw(vars, 3).IsOk());
    EXPECT_STREQ(policy.GetComment(), "policy text");
    EXPECT_EQ(Words(policy.m_sets[CT7UrlCatPolicy::kAllow]), "9,0,0,0");
    EXPECT_EQ(Words(policy.m_sets[CT7UrlCatPolicy::kAlert]), "0,256,0,0");
    EXPECT_EQ(policy.m_defaultAction, 1);
    EXPECT_EQ(policy.m_naAction, 2);
    EXPECT_EQ(policy.m_warnTimeout, 30);
    ASSERT_EQ(policy.m_customList.Count(), 3);
    EXPECT_EQ(policy.m_customList.Find(CBasicString("a.com"))->m_value, 1);
    EXPECT_EQ(policy.m_customList.Find(CBasicString("c.com"))->m_value, 2);

    struct Refusal {
        const char* variable;
        const char* value;
    };
    // These values contain characters of the text form: "|" stands between a URL and its code, and
    // brackets enclose a tag's value. The import refuses them with code 2, because printed as they
    // are they would change the structure of the text.
    for (const Refusal& r : {Refusal{"urlcat_policy_urls_block", "x.com|1"}, Refusal{"urlcat_policy_urls_allow", "a{"},
                             Refusal{"urlcat_policy_description", "}name={y"}}) {
        mp2map bad;
        bad[T7VfwImportKey(r.variable, 0)] = r.value;
        CT7UrlCatPolicy refused;
        EXPECT_EQ(refused.ConvertFromVfw(bad, 0).Code(), 2) << r.value;
    }

    mp2map condVars;
    // A condition stores whole words here, unlike the policy's lists of ids: "7,8" fills the first
    // two words as they stand and clears the others.
    condVars[T7VfwImportKey("fw_urlcatcond_obj_categories", 1)] = "7,8";
    CT7UrlCatCond cond;
    ASSERT_TRUE(cond.ConvertFromVfw(condVars, 1).IsOk());
    EXPECT_EQ(Words(cond.m_categories), "7,8,0,0");
    // A missing variable is no error, and it empties the set instead of keeping the words of the
    // previous import.
    ASSERT_TRUE(cond.ConvertFromVfw(condVars, 2).IsOk());
    EXPECT_EQ(Words(cond.m_categories), "0,0,0,0");
}

TEST_F(T7UrlCat, ExportWritesGlobalKeysAndReadsBack) {
    CT7RuleSet set;
    auto* cond = new CT7UrlCatCond(&set);
    ASSERT_TRUE(cond->Rename("c1").IsOk());
    cond->m_categories[0] = 6;
    ASSERT_EQ(set.AddUrlCatCond(cond, 1 << 30, 1), cond);
    // This reference is what makes the exported reference count of the condition 1; the policy has
    // no user and exports 0.
    CT7UrlCatCondRef user(&set, cond);
    auto* policy = new CT7UrlCatPolicy(&set);
    ASSERT_TRUE(policy->Rename("p1").IsOk());
    ASSERT_TRUE(policy->SetComment("note").IsOk());
    // Bit 0 of the second word is id 32, and bit 0 of the first word in the next line is id 0.
    // These are the numbers expected in the exported lists.
    policy->m_sets[CT7UrlCatPolicy::kBlockReport][1] = 1;
    policy->m_sets[CT7UrlCatPolicy::kOverride][0] = 1;
    policy->m_customList.Insert("b.com", 2);
    policy->m_customList.Insert("a.com", 1);
    ASSERT_EQ(set.AddUrlCatPolicy(policy, 1 << 30, 1), policy);

    mp2map vars;
    ASSERT_TRUE(cond->ConvertToVfw(vars, 0).IsOk());
    ASSERT_TRUE(policy->ConvertToVfw(vars, 0).IsOk());
    // Conditions export their four words, policies export ids. A set without categories is still
    // exported, with an empty value. The URL list is split by code, 1 to the allow variable and 2
    // to the block variable.
    const struct {
        const char* variable;
        const char* value;
    } expected[] = {
        {"fw_urlcatcond_obj_name", "c1"},           {"fw_urlcatcond_obj_readonly", "yes"},
        {"fw_urlcatcond_obj_refcount", "1"},        {"fw_urlcatcond_obj_categories", "6,0,0,0"},
        // The policy under the variables the import reads.
        {"urlcat_policy_name", "p1"},                   {"urlcat_policy_disabled", "no"},
        {"urlcat_policy_description", "note"},          {"fw_urlcatpol_obj_readonly", "yes"},
        {"fw_urlcatpol_obj_refcount", "0"},             {"urlcat_policy_categories_allow", ""},
        {"urlcat_policy_categories_block_report", "32"}, {"urlcat_policy_categories_url_override", "0"},
        {"urlcat_policy_action_unavailable", "Allow"},  {"urlcat_policy_urls_allow", "a.com"},
        {"urlcat_policy_urls_block", "b.com"},
    };
    for (const auto& e : expected) {
        // The lookup uses the export form of the key, which differs from the form the import
        // reads.
        const mp2mapNode* node = vars.Find(T7VfwExportKey(e.variable, 0));
        ASSERT_NE(node, nullptr) << e.variable;
        EXPECT_STREQ(node->GetValue().CStr(), e.value) << e.variable;
        // A search backwards from position 0 can match only at the start, so this tests the prefix
        // of the key.
        EXPECT_EQ(std::string(node->GetKey().CStr()).rfind("| global | | ", 0), 0u);
    }
    EXPECT_EQ(vars.Count(), 19);  // five of the condition, fourteen of the policy

    // The export can be read back by the import.
    mp2map imported;
    // The import looks for its variables under other keys, so exported ones have to be converted
    // before they can be read.
    T7VfwExportToImportKeys(vars, imported);
    CT7UrlCatCond again;
    ASSERT_TRUE(again.ConvertFromVfw(imported, 0).IsOk());
    EXPECT_EQ(Words(again.m_categories), "6,0,0,0");
    // The reference points to an object in the set, so it lets go before the set is cleared.
    user.ReleaseRefs();
    set.Clear();
}

TEST_F(T7UrlCat, ReferencesParseResolveAndReport) {
    CT7RuleSet set;
    CT7Rule rule(&set);
    ASSERT_TRUE(rule.Rename("r").IsOk());
    // The name is stored although no such object exists yet; the target stays null until Resolve
    // finds it. Two ids are given, and the remaining places are 0.
    ASSERT_TRUE(ParseInto(rule.m_urlcatcond, "\tref={later}\n\trefid={4,5}\n").IsOk());
    EXPECT_EQ(rule.m_urlcatcond.GetTarget(), nullptr);
    EXPECT_EQ(rule.m_urlcatcond.m_refOid[0], 4);
    EXPECT_EQ(rule.m_urlcatcond.m_refOid[2], 0);
    // ResolveRefs reports a reference without a target, and Resolve searches the set by name. They
    // fail with different codes, 2 and 6, so callers can tell them apart.
    CStatus check = rule.m_urlcatcond.ResolveRefs();
    EXPECT_EQ(check.Code(), 2);
    // The message says "Rule u" although the rule is called "r": the name comes from the
    // reference, which ParseInto has named "u".
    EXPECT_STREQ(check.Text().CStr(), "Rule u: Reference to urlcatcond object later is unresolved");
    CStatus resolved = rule.m_urlcatcond.Resolve();
    EXPECT_EQ(resolved.Code(), 6);
    EXPECT_STREQ(resolved.Text().CStr(), "urlcatcond object 'later' not found");

    auto* cond = new CT7UrlCatCond(&set);
    ASSERT_TRUE(cond->Rename("later").IsOk());
    ASSERT_EQ(set.AddUrlCatCond(cond, 1 << 30, 1), cond);
    // Adding the object does not bind the reference by itself. Resolve has to run first; after
    // that ResolveRefs has nothing to report.
    EXPECT_TRUE(rule.m_urlcatcond.Resolve().IsOk());
    EXPECT_EQ(rule.m_urlcatcond.GetTarget(), cond);
    EXPECT_TRUE(rule.m_urlcatcond.ResolveRefs().IsOk());
    EXPECT_EQ(Described(rule.m_urlcatcond), "Ref: later");

    // A reference text needs its "ref" tag; without it reading is refused.
    EXPECT_EQ(ParseInto(rule.m_urlcatpolicy, "").Code(), 2);
    (void)rule.m_urlcatpolicy.SetRef("gone", nullptr);
    EXPECT_STREQ(rule.m_urlcatpolicy.Resolve().Text().CStr(), "urlcatpolicy object 'gone' not found");
    // An unbound reference is described with "<empty>" before the name, where a bound one shows
    // the name alone.
    EXPECT_EQ(Described(rule.m_urlcatpolicy), "Ref: <empty> gone");
    // The rule still refers to the condition, so its references are released before the set is
    // cleared.
    rule.ReleaseRefs();
    set.Clear();
}

// A section that holds only global objects (which a rule set does not write)
// is left out, so the text reads back to the same text.
TEST_F(T7UrlCat, SectionOfGlobalObjectsOnlyIsLeftOut) {
    CT7RuleSet set;
    ASSERT_TRUE(set.Rename("s").IsOk());
    auto* cond = new CT7UrlCatCond(&set);
    ASSERT_TRUE(cond->Rename("shared").IsOk());
    // Marks the condition as global, which keeps it out of the printed rule set while
    // m_printGlobal is not set.
    cond->m_global = 1;
    ASSERT_EQ(set.AddUrlCatCond(cond, 1 << 30, 1), cond);
    const std::string once = Printed(set);
    EXPECT_EQ(once.find("urlcatcondobj"), std::string::npos);
    // Reading adds the default device groups, so the second print is the
    // fixed point to compare with.
    auto reprint = [](const std::string& printed) {
        CBasicString text(printed.c_str());
        int pos = 0;
        CT7Obj* raw = nullptr;
        // EXPECT is used because ASSERT would need a function without a return value. If reading
        // fails and leaves the pointer null, the lambda returns an empty string.
        EXPECT_TRUE(T7ReadObject(text, pos, raw, nullptr).IsOk());
        std::unique_ptr<CT7Obj> back(raw);
        return back != nullptr ? Printed(*back) : std::string();
    };
    // The second print contains what reading added; printing it once more must change nothing.
    const std::string twice = reprint(once);
    EXPECT_EQ(reprint(twice), twice);
    // With this switch the same set writes the section, so the condition was only left out of the
    // print and not lost.
    set.m_printGlobal = 1;
    EXPECT_NE(Printed(set).find("urlcatcondobj"), std::string::npos);
}

}  // namespace

namespace {

// A policy goes out under the variables the rule-set import reads and comes
// back whole; the default action and the warn time-out have no variable of
// a policy and come back as the import sets them (1, and 10 unless the
// firewall-wide override time is given).
TEST(T7UrlCatVfw, PolicyComesBackThroughTheRuleSetImport) {
    CT7RuleSet set;
    auto* policy = new CT7UrlCatPolicy(&set);
    ASSERT_TRUE(policy->Rename("office").IsOk());
    ASSERT_TRUE(policy->SetComment("office hours").IsOk());
    // Row k fills action set k. The ids touch each of the four words, including both ends of the
    // range, 0 and 99, and some pairs are in descending order.
    const int ids[CT7UrlCatPolicy::kActionCount][2] = {{1, 2}, {57, 62}, {74, 0}, {46, 99}, {75, 33}, {99, 13}};
    for (int k = 0; k < CT7UrlCatPolicy::kActionCount; ++k)
        for (int id : ids[k]) CT7UrlCatPolicy::SetCategory(id, policy->m_sets[k], true);
    policy->m_naAction = 2;
    CUrlCatCustomList urls;
    urls.Insert("intranet.example", 1);
    urls.Insert("bad.example", 2);
    // Hands over the complete list in one call instead of inserting into the policy's own list.
    policy->SetCustomList(urls);
    ASSERT_EQ(set.AddUrlCatPolicy(policy, 1 << 30, 1), policy);

    mp2map exported, vars;
    // Exports through the rule set, so the test also covers that the set passes its policies on.
    ASSERT_TRUE(set.ConvertToVfw(exported, 0).IsOk());
    T7VfwExportToImportKeys(exported, vars);
    EXPECT_STREQ(T7VfwFind(vars, "urlcat_policy_name", 0)->CStr(), "office");
    EXPECT_STREQ(T7VfwFind(vars, "urlcat_policy_disabled", 0)->CStr(), "no");
    EXPECT_STREQ(T7VfwFind(vars, "urlcat_policy_categories_block", 0)->CStr(), "57,62");
    // The ids were set as 99 and 13, but they are written in ascending order because the set keeps
    // bits and not the order of the calls.
    EXPECT_STREQ(T7VfwFind(vars, "urlcat_policy_categories_url_override", 0)->CStr(), "13,99");
    EXPECT_STREQ(T7VfwFind(vars, "urlcat_policy_action_unavailable", 0)->CStr(), "Block");
    EXPECT_STREQ(T7VfwFind(vars, "urlcat_policy_urls_block", 0)->CStr(), "bad.example");

    CT7RuleSet back;
    const CStatus status = back.ConvertFromVfw(vars, 0);
    ASSERT_TRUE(status.IsOk()) << status.Text().CStr();
    const CT7UrlCatPolicy* read = back.FindUrlCatPolicy("office");
    ASSERT_NE(read, nullptr);
    // Comparing prints covers name, comment, sets, actions and URLs at once. The default action
    // agrees because the policy still has the 1 from its constructor, which is also what the
    // import sets.
    EXPECT_EQ(Printed(*read), Printed(*policy));
}

// What exports wrote before ("fw_urlcatpol_obj_" variables, the action sets
// as words, URLs as "url*code") still reads.
TEST(T7UrlCatVfw, EarlierExportsStillRead) {
    mp2map vars;
    ASSERT_TRUE(T7LoadVars((std::string(TABULON_RULES_FIXTURES) + "/ruleset/earlier_urlcat_export.vars").c_str(),
                           vars)
                    .IsOk());
    mp2map imported;
    // Old exports take the same way as new ones: keys are converted first, and the import then has
    // to recognise the old variable names.
    T7VfwExportToImportKeys(vars, imported);
    CT7RuleSet set;
    const CStatus status = set.ConvertFromVfw(imported, 0);
    ASSERT_TRUE(status.IsOk()) << status.Text().CStr();
    const CT7UrlCatPolicy* policy = set.FindUrlCatPolicy("office");
    ASSERT_NE(policy, nullptr);
    // The words are taken over as bits and not as ids: 6 is ids 1 and 2, 8 is id 3, and 4096 is id
    // 12. Read as a list of ids, "6" would have given 64.
    EXPECT_EQ(Words(policy->m_sets[CT7UrlCatPolicy::kAllow]), "6,0,0,0");
    EXPECT_EQ(Words(policy->m_sets[CT7UrlCatPolicy::kBlock]), "8,0,0,0");
    EXPECT_EQ(Words(policy->m_sets[CT7UrlCatPolicy::kWarn]), "4096,0,0,0");
    EXPECT_EQ(policy->m_defaultAction, 1);
    EXPECT_EQ(policy->m_naAction, 2);
    std::string urls;
    // Writes the list out as one string, so a single comparison covers URLs, codes, order and the
    // absence of further entries.
    for (auto* node = policy->m_customList.First(); node != nullptr; node = policy->m_customList.Next(node))
        urls += std::string(node->GetKey().CStr()) + "=" + std::to_string(node->m_value) + ";";
    EXPECT_EQ(urls, "a.com=1;bad.example=2;");
    // The same file also holds a condition, found under its name with its comment intact.
    const CT7UrlCatCond* condition = set.FindUrlCatCond("social");
    ASSERT_NE(condition, nullptr);
    EXPECT_STREQ(condition->GetComment(), "social sites");
}

}  // namespace
