// The comparison of rules, rule lists and rule sets.

#include "T7ObjTest.h"

#include "base/RunProgram.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/t7diff.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The macro is wrapped in std::string so that + joins strings, and the trailing slash is needed
// because file names are appended as they are.
const std::string kDiffDir = std::string(TABULON_RULES_FIXTURES) + "/ruleset/diff/";

using t7objtest::ReadAll;

// The registration runs from the constructor of a namespace-scope object, before main starts the
// tests, so no test body has to register the types itself.
struct Registered {
    Registered() { T7RegisterTypes(); }
};
const Registered kRegistered;

// A section without children gives null here instead of a call through a null pointer, so a test
// can assert on a missing section.
CT7DiffSection* Child(CT7DiffSection& parent, const char* key) {
    return parent.m_pFirstChild != nullptr ? parent.m_pFirstChild->FindByKey(key) : nullptr;
}

// The keys come in sibling order, so comparing the whole vector checks which sections exist, their
// order and that there are no extra ones. A section without children gives an empty vector.
std::vector<std::string> ChildKeys(const CT7DiffSection& parent) {
    std::vector<std::string> keys;
    for (const CT7DiffSection* child = parent.m_pFirstChild; child != nullptr; child = child->m_pNext)
        keys.emplace_back(child->m_key.CStr());
    return keys;
}

// A rule set with two network sets, a service set, a time object and two rules.
struct Fixture {
    // The set has to stay declared before the rules: members are initialised in declaration order
    // and both rules take its address. Destruction runs in reverse, so the rules go before the set
    // they point to.
    CT7RuleSet set;
    CT7NetSet* n1;
    CT7NetSet* n2;
    CT7ServiceSet* s1;
    CT7Rule a{&set};
    CT7Rule b{&set};

    // Both rules get the same name, references and action, so they start out equal and a test sees
    // only the difference it makes itself.
    Fixture() {
        n1 = Add<CT7NetSet>("n1", &CT7ObjectSet::AddNet);
        n2 = Add<CT7NetSet>("n2", &CT7ObjectSet::AddNet);
        s1 = Add<CT7ServiceSet>("s1", &CT7ObjectSet::AddService);
        for (CT7Rule* rule : {&a, &b}) {
            EXPECT_TRUE(rule->Rename("r").IsOk());
            (void)rule->SetSrcRef(n1);
            (void)rule->SetDstRef(n2);
            (void)rule->SetSrvRef(s1);
            // This block dies at the end of the iteration while tests read the rule's action
            // later, so the fixture relies on SetAction with 0 not keeping the pointer.
            CT7ActionBlock block(&set);
            rule->SetAction(&block, 0);
        }
    }
    // T is deduced from the member function pointer, which lets one helper serve both AddNet and
    // AddService. The caller gets the pointer the set returned, since the local object is gone
    // after the return.
    template <typename T>
    T* Add(const char* name, T* (CT7ObjectSet::*add)(T*, int, int)) {
        T object(&set);
        EXPECT_TRUE(object.Rename(name).IsOk());
        return (set.*add)(&object, 1 << 30, 0);
    }
};

TEST(T7RuleDiff, EqualRulesAnswerZero) {
    Fixture f;
    // A null section asks for the answer alone, with nowhere to record details.
    EXPECT_EQ(f.a.Diff(nullptr, &f.b, 0), 0);
}

TEST(T7RuleDiff, SourceReferencesCompareByTargetName) {
    Fixture f;
    (void)f.b.SetSrcRef(f.n2);
    CT7DiffSection root;
    EXPECT_EQ(f.a.Diff(&root, &f.b, 0), 1);
    // Destination, service and action are still equal, and equal parts must leave no section
    // behind, not even an empty one.
    EXPECT_EQ(ChildKeys(root), std::vector<std::string>{"Source"});
    CT7DiffSection* source = Child(root, "Source");
    ASSERT_EQ(source->m_actions.Count(), 1);
    EXPECT_EQ(source->m_changed, 1);
    EXPECT_EQ(source->m_actions.GetAt(0).m_kind, 1);
    EXPECT_EQ(source->m_actions.GetAt(0).m_firstText, CBasicString("Ref: n1"));
    EXPECT_EQ(source->m_actions.GetAt(0).m_secondText, CBasicString("Ref: n2"));
}

// The comparison is not symmetric in its details: both directions answer 1 with one record, but
// the direction decides whether the explicit set's values are listed below it.
TEST(T7RuleDiff, ExplicitAgainstReferenceListsOnlyFromTheExplicitSide) {
    Fixture f;
    CT7NetSet own(&f.set);
    f.a.SetSrc(&own, 0);
    CT7DiffSection forward;
    EXPECT_EQ(f.a.Diff(&forward, &f.b, 0), 1);
    CT7DiffSection* source = Child(forward, "Source");
    ASSERT_NE(source, nullptr);
    // One record for the pair; the explicit set's own values follow below it.
    ASSERT_EQ(source->m_actions.Count(), 1);
    EXPECT_EQ(source->m_actions.GetAt(0).m_secondText, CBasicString("Ref: n1"));

    CT7DiffSection backward;
    EXPECT_EQ(f.b.Diff(&backward, &f.a, 0), 1);
    source = Child(backward, "Source");
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->m_actions.Count(), 1);
    EXPECT_EQ(source->m_actions.GetAt(0).m_firstText, CBasicString("Ref: n1"));
    // Here the reference is on the first side, so nothing of the explicit set on the second side
    // may be listed below the record.
    EXPECT_EQ(source->m_pFirstChild, nullptr);
    EXPECT_EQ(ChildKeys(backward), std::vector<std::string>{"Source"});
}

TEST(T7RuleDiff, RuleOnOneSideListsItsSections) {
    Fixture f;
    // The set holds no object named "x", and each of the six setters answers code 6. The rule must
    // still have something to list for each of them, because their sections are expected below.
    for (auto setter : {&CT7Rule::SetAppByName, &CT7Rule::SetUserByName, &CT7Rule::SetContentPolicyByName,
                        &CT7Rule::SetAgentPolicyByName, &CT7Rule::SetUrlCatPolicyByName,
                        &CT7Rule::SetUrlCatCondByName})
        EXPECT_EQ((f.a.*setter)("x").Code(), 6);
    CT7DiffSection root;
    // With no second rule the flag tells which side the rule is on, and each section's record must
    // carry that same kind.
    EXPECT_EQ(f.a.Diff(&root, nullptr, T7DiffFirstOnly), 1);
    for (const char* label : {"Source", "Destination", "Service", "App", "User", "ContentPolicy", "AgentPolicy",
                              "urlCatPolicy", "urlCatCond", "Action"}) {
        // The loop runs the same assertions for ten labels, so the trace is what tells in a
        // failure which section was missing or wrong.
        SCOPED_TRACE(label);
        CT7DiffSection* section = Child(root, label);
        ASSERT_NE(section, nullptr);
        ASSERT_EQ(section->m_actions.Count(), 1);
        EXPECT_EQ(section->m_actions.GetAt(0).m_kind, T7DiffFirstOnly);
    }
    EXPECT_EQ(Child(root, "Action")->m_actions.GetAt(0).m_firstText, CBasicString("Block"));
}

// Actions of different classes have no common properties to pair up. One record holds both
// descriptions, and below it each property is listed for the side that has it: "serverity" from
// the block on the first side, "bothWays" from the pass on the second.
TEST(T7RuleDiff, ActionsOfAnotherClassAreListedSideBySide) {
    Fixture f;
    CT7ActionPass pass(&f.set);
    f.b.SetAction(&pass, 0);
    CT7DiffSection root;
    EXPECT_EQ(f.a.Diff(&root, &f.b, 0), 1);
    CT7DiffSection* action = Child(root, "Action");
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->m_actions.Count(), 1);
    EXPECT_EQ(action->m_actions.GetAt(0).m_kind, 1);
    EXPECT_EQ(action->m_actions.GetAt(0).m_firstText, CBasicString("Block"));
    EXPECT_EQ(action->m_actions.GetAt(0).m_secondText, CBasicString("Pass ()"));
    CT7DiffSection* severity = Child(*action, "serverity");
    ASSERT_NE(severity, nullptr);
    EXPECT_EQ(severity->m_actions.GetAt(0).m_kind, T7DiffFirstOnly);
    CT7DiffSection* ways = Child(*action, "bothWays");
    ASSERT_NE(ways, nullptr);
    EXPECT_EQ(ways->m_actions.GetAt(0).m_kind, T7DiffSecondOnly);
}

// One pair of rules is compared in both directions. With firstHasIt 1 the rule with the action
// comes first and the kind is T7DiffFirstOnly; with 0 the same pair is swapped and the kind is
// T7DiffSecondOnly.
TEST(T7RuleDiff, MissingActionCountsOnEitherSide) {
    Fixture f;
    f.b.SetAction(nullptr, 0);
    for (int firstHasIt : {1, 0}) {
        SCOPED_TRACE(firstHasIt);
        CT7Rule& first = firstHasIt != 0 ? f.a : f.b;
        CT7Rule& second = firstHasIt != 0 ? f.b : f.a;
        // The call without a section is checked separately, so that a missing action also counts
        // when nothing is recorded.
        EXPECT_EQ(first.Diff(nullptr, &second, 0), 1);
        CT7DiffSection root;
        EXPECT_EQ(first.Diff(&root, &second, 0), 1);
        CT7DiffSection* action = Child(root, "Action");
        ASSERT_NE(action, nullptr);
        ASSERT_EQ(action->m_actions.Count(), 1);
        EXPECT_EQ(action->m_actions.GetAt(0).m_kind, firstHasIt != 0 ? T7DiffFirstOnly : T7DiffSecondOnly);
    }
}

TEST(T7RuleDiff, SingleReferencesCompareByDescription) {
    Fixture f;
    f.set.m_featureLevel = 14;
    CT7TimeParam office(&f.set);
    ASSERT_TRUE(office.Rename("office").IsOk());
    // The references below take the pointers the set returned, not the addresses of the locals
    // passed in.
    CT7TimeParam* stored = f.set.AddTimeParam(&office, 1 << 30, 0);
    CT7TimeParam late(&f.set);
    ASSERT_TRUE(late.Rename("late").IsOk());
    CT7TimeParam* other = f.set.AddTimeParam(&late, 1 << 30, 0);
    (void)f.a.SetTimeParamRef(stored);
    (void)f.b.SetTimeParamRef(other);
    CT7DiffSection root;
    EXPECT_EQ(f.a.Diff(&root, &f.b, 0), 1);
    CT7DiffSection* time = Child(root, "timeParam");
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->m_actions.GetAt(0).m_firstText, CBasicString("Ref: office"));
    EXPECT_EQ(time->m_actions.GetAt(0).m_secondText, CBasicString("Ref: late"));
}

TEST(T7RuleDiff, MovedRuleIsRecordedUnderRules) {
    CT7RuleSet first;
    CT7RuleSet second;
    for (CT7RuleSet* set : {&first, &second}) {
        // The second set holds the same three rules as r2, r3, r1. Since r2 and r3 keep their
        // relative order, moving r1 alone explains the difference.
        const bool moved = set == &second;
        for (const char* name : moved ? std::vector<const char*>{"r2", "r3", "r1"}
                                      : std::vector<const char*>{"r1", "r2", "r3"}) {
            CT7Rule rule(set);
            EXPECT_TRUE(rule.Rename(name).IsOk());
            CT7ActionBlock block(set);
            rule.SetAction(&block, 0);
            ASSERT_NE(set->AddRule(&rule, 1 << 30, 0), nullptr);
        }
    }
    CT7DiffSection root;
    // The cast selects DiffProperty of the rule list base, so only the lists are compared here.
    // The name passed is "rules", while the section is found under "Rules".
    EXPECT_EQ(static_cast<CT7RuleList&>(first).DiffProperty(&root, &second, "rules", nullptr, nullptr, 0), 1);
    CT7DiffSection* rules = Child(root, "Rules");
    ASSERT_NE(rules, nullptr);
    ASSERT_EQ(rules->m_actions.Count(), 1);
    EXPECT_EQ(rules->m_actions.GetAt(0).m_kind, 1);
    CT7DiffSection* r1 = Child(*rules, "Rule::r1");
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(r1->m_actions.GetAt(0).m_kind, T7DiffMoved);

    // Creator and id are not compared.
    CT7RuleSet a;
    CT7RuleSet b;
    a.m_creator = "me";
    a.m_id = "1";
    b.m_creator = "you";
    b.m_id = "2";
    CT7DiffSection none;
    // The answer 0 alone would not show a leftover section, so the missing first child is checked
    // as well.
    EXPECT_EQ(a.Diff(&none, &b, 0), 0);
    EXPECT_EQ(none.m_pFirstChild, nullptr);
}

// The tool on two rule sets: a renamed source, explicit against reference, a
// moved rule, an action of another class, a rule on one side only and the
// parameter-object sections; creator and id alone make no difference.
TEST(T7RuleDiff, ToolDumpsTheRuleSetPair) {
    // The exit code follows the comparison: 1 for a difference and 0 for none. With a null
    // expected file the tool must print nothing at all.
    struct Case {
        const char* first;
        const char* second;
        int exitCode;
        const char* expected;  // file with the dump, or null for none
    } cases[] = {
        {"diff_a.t7", "diff_b.t7", 1, "diff_ab.expected.txt"},
        {"diff_a.t7", "diff_a_creator.t7", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        const testutil::ProgramResult result =
            testutil::RunProgram({TABULON_T7TOOL, "diff", kDiffDir + c.first, kDiffDir + c.second});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.out, c.expected != nullptr ? ReadAll(kDiffDir + c.expected) : std::string());
    }
    // The two inputs of the dump must also pass the tool's own strict round trip, so the expected
    // dump rests on files the tool can read and write back.
    for (const char* file : {"diff_a.t7", "diff_b.t7"}) {
        const testutil::ProgramResult result =
            testutil::RunProgram({TABULON_T7TOOL, "roundtrip", kDiffDir + file, "--strict"});
        EXPECT_EQ(result.exitCode, 0) << file << result.err;
    }
}

}  // namespace
