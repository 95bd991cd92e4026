// User objects: wildcard patterns, entry and set matching, the text form,
// descriptions, references and the T-Series conversion.

#include "T7ObjTest.h"

#include "transobj7/VfwVarMap.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/t7diff.h"
#include "transobj7/userobj7.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// T7RegisterTypes comes first because the reader must know the type names it meets. A failed read
// is only reported by EXPECT and the test runs on, so callers assert the pointer before using it.
// The caller owns the object: passing an owner does not add it to that rule set.
std::unique_ptr<CT7Obj> Read(const char* text, CT7RuleSet* owner) {
    T7RegisterTypes();
    CBasicString value(text);
    int pos = 0;
    CT7Obj* object = nullptr;
    const CStatus status = T7ReadObject(value, pos, object, owner);
    EXPECT_TRUE(status.IsOk()) << status.Text().CStr();
    return std::unique_ptr<CT7Obj>(object);
}

std::string Printed(const CT7Obj& object) {
    CBasicString out;
    object.PrintTo(out, 0, 1);
    return out.CStr();
}

// Every message of a status chain, newest first.
using t7objtest::MessageLines;

using t7objtest::Described;

// The matching tests put addresses of these values into lists of pointers, so a returned user must
// be kept in a local variable that outlives the match.
CT7UserInfo User(const char* name, std::initializer_list<const char*> groups = {},
                 std::initializer_list<const char*> roles = {}) {
    CT7UserInfo user;
    user.m_user = name;
    for (const char* g : groups) user.m_groups.Add(g);
    for (const char* r : roles) user.m_policyroles.Add(r);
    return user;
}

// The name is given before the set joins the rule set, since references look sets up by name. The
// rule set holds the set afterwards; callers get a plain pointer and must not delete it.
CT7UserSet* AddUserSet(CT7RuleSet& rules, const char* name) {
    auto* set = new CT7UserSet(&rules);
    EXPECT_TRUE(set->Rename(name).IsOk());
    EXPECT_EQ(rules.AddUser(set, 1 << 30, 1), set);
    return set;
}

}  // namespace

// Matching ignores case and covers the whole text, and a leading "!" reverses the answer. For
// "abcbd" with "a*b*d" the first star takes nothing, the second takes "cb", and the d closes the
// match; "abcbe" has no final d and gives 0.
TEST(UserObj, PatternTable) {
    struct Case {
        const char* text;
        const char* pattern;
        int expected;
    } const cases[] = {
        {"alice", "alice", 1},
        {"ALICE", "alice", 1},
        {"alice", "!alice", 0},
        {"bob", "!alice", 1},
        {"ax", "[a-c]x", 1},
        {"bx", "[a-c]x", 1},
        {"cx", "[a-c]x", 1},
        {"dx", "[a-c]x", 0},
        {"dx", "[^a-c]x", 1},
        {"x", "[a-c]x", 0},
        {"anna", "A*", 1},
        {"Anna", "A*", 1},
        {"bert", "A*", 0},
        {"", "*", 1},
        {"", "", 1},
        {"a", "", 0},
        {"abc", "a?c", 1},
        {"ac", "a?c", 0},
        {"abcbd", "a*b*d", 1},
        {"abcbe", "a*b*d", 0},
        {"xaaab", "*a*a*a*b", 1},
        // A set that never closes ends at the pattern's end.
        {"a", "[ab", 1},
        {"ab", "[ab", 0},
        {"c", "[", 0},
        {"", "[a-", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(T7MatchPattern(c.text, c.pattern), c.expected) << c.text << " ~ " << c.pattern;

    // Many stars against a long text that cannot match stay fast.
    const std::string many(10000, 'a');
    // The six letters a could be placed in more than 10^21 ways, so a matcher that tried them all
    // would never finish. No time is measured here; such a matcher would show up as a hanging run.
    EXPECT_EQ(T7MatchPattern(many.c_str(), "*a*a*a*a*a*a*b"), 0);
}

TEST(UserObj, EntryMatchingTable) {
    struct Case {
        const char* name;
        std::function<void(CT7UserEntry&)> setup;
        const CT7UserInfo* user;  // null: no users
        int expected;
    };
    // The table below stores pointers to these users, so they are named locals that live until the
    // loop has ended.
    const CT7UserInfo staffAdmin = User("carl", {"staff", "admins"});
    const CT7UserInfo guest = User("gus", {"guests"});
    const CT7UserInfo loner = User("lou");
    const CT7UserInfo staffOnly = User("sam", {"staff"});
    const CT7UserInfo roleUser = User("rita", {}, {"auditor", "ops"});
    CT7UserInfo certUser = User("cert");
    certUser.m_x509subject.Add("CN", "a/b");
    certUser.m_x509subject.Add("O", "x");
    CT7UserInfo vpnUser = User("vic");
    vpnUser.m_VPNgroup = "road";

    // A negated pattern still needs a group to test. Carl passes because "staff" is not "guests",
    // gus fails on his only group, and lou fails because he has no group at all.
    auto notGuests = [](CT7UserEntry& e) { e.SplitGroups("!guests", "|"); };
    // With m_groupsOR at 0 each pattern must find a group: sam has "staff" but nothing for
    // "admins", so he gets 0, while carl has both.
    auto both = [](CT7UserEntry& e) {
        e.SplitGroups("staff|admins", "|");
        e.m_groupsOR = 0;
    };
    auto either = [](CT7UserEntry& e) {
        e.SplitGroups("staff|admins", "|");
        e.m_groupsOR = 1;
    };
    // Rita satisfies "ops" with her role ops, and "!guest" with a role that is not guest. Lou has
    // no roles, so neither pattern can hold.
    auto roles = [](CT7UserEntry& e) {
        e.SplitPolicyRoles("ops|!guest", "|");
        e.m_rolesOR = 0;
    };
    // Commas part the attributes and "=" parts key from value, so the slash stays inside the CN
    // value and equals the "a/b" stored for certUser.
    auto subject = [](CT7UserEntry& e) { e.ParseX509Subject("CN=a/b,O=x"); };
    // An entry without patterns restricts nothing and accepts even a missing user list, whereas
    // one with a user pattern answers 0 when there is no user to compare.
    auto none = [](CT7UserEntry&) {};
    const Case cases[] = {
        {"!guests staff", notGuests, &staffAdmin, 1},
        {"!guests guest", notGuests, &guest, 0},
        {"!guests no groups", notGuests, &loner, 0},
        {"groupsOR 0 needs both", both, &staffOnly, 0},
        {"groupsOR 0 has both", both, &staffAdmin, 1},
        {"groupsOR 1 needs one", either, &staffOnly, 1},
        {"groupsOR 1 none", either, &guest, 0},
        {"roles all satisfied", roles, &roleUser, 1},
        {"roles missing", roles, &loner, 0},
        {"x509 subject", subject, &certUser, 1},
        {"x509 subject absent", subject, &loner, 0},
        {"user pattern", [](CT7UserEntry& e) { e.m_identity.m_user = "c*"; }, &staffAdmin, 1},
        {"user pattern other", [](CT7UserEntry& e) { e.m_identity.m_user = "c*"; }, &guest, 0},
        {"user pattern no users", [](CT7UserEntry& e) { e.m_identity.m_user = "c*"; }, nullptr, 0},
        {"vpn group", [](CT7UserEntry& e) { e.m_identity.m_VPNgroup = "ro*"; }, &vpnUser, 1},
        {"no pattern, no users", none, nullptr, 1},
        {"no pattern, a user", none, &guest, 1},
    };
    for (const Case& c : cases) {
        // A fresh entry for each row keeps patterns set by one setup from leaking into the next.
        CT7UserEntry entry;
        c.setup(entry);
        // MatchUsers takes an array of pointers ended by null. For a row without users the array
        // itself is replaced by a null pointer.
        const CT7UserInfo* list[] = {c.user, nullptr};
        EXPECT_EQ(entry.MatchUsers(c.user != nullptr ? list : nullptr, 0, 0), c.expected) << c.name;
    }
}

TEST(UserObj, SetsAndReferences) {
    CT7RuleSet rules;
    CT7UserSet* team = AddUserSet(rules, "team");
    auto* entry = new CT7UserEntry(&rules);
    entry->m_identity.m_user = "alice";
    team->AddMember(entry, 0, 1);
    const CT7UserInfo alice = User("alice");
    const CT7UserInfo bob = User("bob");
    const CT7UserInfo* aliceList[] = {&alice, nullptr};
    const CT7UserInfo* bobList[] = {&bob, nullptr};

    // An empty set accepts everybody.
    CT7UserSet empty(&rules);
    // Bob is let in only because the set has no members. A set holding nothing but an unbound
    // reference is not empty in this sense and turns users away, as "broken" does below.
    EXPECT_EQ(empty.MatchUsers(bobList, 0, 0), 1);

    // A counted match grows the usage and stamps the time; the counting flag
    // keeps the set from answering yes.
    EXPECT_EQ(team->MatchUsers(aliceList, 0, 1234), 1);
    EXPECT_EQ(team->m_usage, 1);
    EXPECT_EQ(team->m_lastUsage, 1234);
    // Alice matched in the call before, so the 1 in the second argument alone accounts for this 0.
    // Bob gets 0 with the flag off because no entry names him.
    EXPECT_EQ(team->MatchUsers(aliceList, 1, 99), 0);
    EXPECT_EQ(team->MatchUsers(bobList, 0, 0), 0);

    // Bound reference forwards; an unbound one answers no and is reported.
    CT7UserSet* outer = AddUserSet(rules, "outer");
    auto* ref = new CT7UserRef(&rules);
    // The lookup goes through the rule set given to the constructor, so "team" must have been
    // added before this call for the reference to bind at once.
    EXPECT_TRUE(ref->SetRef("team", nullptr).IsOk());
    outer->AddMember(ref, 0, 1);
    EXPECT_EQ(outer->MatchUsers(aliceList, 0, 0), 1);
    EXPECT_EQ(Described(*outer), "Ref: team");

    CT7UserSet* broken = AddUserSet(rules, "broken");
    auto* missing = new CT7UserRef(&rules);
    // The failed lookup still leaves the name in the reference. That is why the description can
    // show "nosuch" after "<empty>" and a later Resolve knows what to look for.
    EXPECT_EQ(missing->SetRef("nosuch", nullptr).Code(), 6);
    broken->AddMember(missing, 0, 1);
    EXPECT_EQ(broken->MatchUsers(aliceList, 0, 0), 0);
    EXPECT_EQ(Described(*broken), "Ref: <empty> nosuch");
    // ResolveRefs reports the open reference with code 2 and the name of the set that holds it,
    // while Resolve passes on the lookup's own code 6, the same one SetRef gave.
    const CStatus unresolved = broken->ResolveRefs();
    EXPECT_EQ(unresolved.Code(), 2);
    EXPECT_STREQ(unresolved.Text().CStr(), "Service broken: Reference to user object nosuch is unresolved");
    const CStatus notFound = broken->Resolve();
    EXPECT_EQ(notFound.Code(), 6);
    EXPECT_STREQ(notFound.Text().CStr(), "user object 'nosuch' not found");

    // A set that is read later binds on Resolve.
    CT7UserSet* late = AddUserSet(rules, "nosuch");
    (void)late;
    // Resolve has to come first: it repeats the lookup by name, which now succeeds, and leaves
    // ResolveRefs nothing to report.
    EXPECT_TRUE(broken->Resolve().IsOk());
    EXPECT_TRUE(broken->ResolveRefs().IsOk());
}

// Two sets refer to each other. Matching follows a to b and back to a, so without a stop in that
// path the calls would nest until the stack ran out; the expected result is a plain 0.
TEST(UserObj, ReferenceCycleAnswersNo) {
    CT7RuleSet rules;
    auto text = [](const char* name, const char* other) {
        return std::string("UserSet{\n\tname={") + name + "}\n\tcomment={}\n\tlist={\n\t\tUserRef{\n\t\t\tname={}\n" +
               "\t\t\tcomment={}\n\t\t\tref={" + other + "}\n\t\t}\n\t}\n}\n";
    };
    // At this point b does not exist, so the reference in a cannot bind while it is read. Reading
    // still succeeds, and the binding is left to rules.Resolve() once both sets are in.
    auto a = Read(text("a", "b").c_str(), &rules);
    auto b = Read(text("b", "a").c_str(), &rules);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(rules.AddUser(a->AsUserSet(), 1 << 30, 1), a.get());
    ASSERT_EQ(rules.AddUser(b->AsUserSet(), 1 << 30, 1), b.get());
    // The rule set holds both objects now. Without the two releases the unique_ptrs would delete
    // them a second time.
    a.release();
    b.release();
    rules.Resolve();
    const CT7UserInfo user = User("x");
    const CT7UserInfo* users[] = {&user, nullptr};
    EXPECT_EQ(rules.FindUser("a")->MatchUsers(users, 0, 5), 0);
}

TEST(UserObj, TextFormAndDescription) {
    CT7RuleSet rules;
    auto object = Read("UserSet{\n\tname={staff}\n\tcomment={}\n\tlist={\n"
                       "\t\tUserEntry{\n\t\t\tname={e1}\n\t\t\tcomment={shared}\n\t\t\tuser={al*}\n"
                       "\t\t\tgroups={staff|!guests}\n\t\t\tx509subject={CN=a,O=x,CN=b,=y,junk}\n"
                       "\t\t\tx509policy={1.2.3}\n\t\t\tgroupsOR={0}\n\t\t}\n\t}\n}\n",
                       &rules);
    ASSERT_TRUE(object);
    CT7UserSet* set = object->AsUserSet();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->m_list.Count(), 1);
    CT7UserEntry* entry = set->GetMember(0)->AsUserEntry();
    ASSERT_NE(entry, nullptr);
    CBasicString subject;
    entry->FormatX509Subject(subject);
    // Values of one key are brought together, so CN=b moves ahead of O=x. The items "=y", which
    // has no key, and "junk", which has no "=", are dropped.
    EXPECT_STREQ(subject.CStr(), "CN=a,CN=b,O=x");
    EXPECT_STREQ(entry->GetComment(), "shared");
    EXPECT_STREQ(entry->m_entryComment.CStr(), "shared");
    EXPECT_EQ(entry->m_groupsOR, 0);
    // The description joins groups with ";" although the text form uses "|", and each part ends in
    // a blank, hence the blank at the end. The entry's name, comment and groupsOR do not appear.
    EXPECT_EQ(Described(*entry), "user=al* groups=staff;!guests X509Subject=CN=a,CN=b,O=x X509Policy=1.2.3 ");

    // Print, read, print gives the same text.
    const std::string once = Printed(*set);
    auto again = Read(once.c_str(), &rules);
    ASSERT_TRUE(again);
    // Print is compared with print, not with the text read at the start, because that text held
    // subject items which reading drops.
    EXPECT_EQ(Printed(*again), once);

    // Errors: a missing list, a foreign member.
    T7RegisterTypes();
    // These texts go to T7ReadObject directly, as the Read helper would count the expected failure
    // as a failed test.
    for (const auto& [text, message] : {
             std::pair{"UserSet{\n\tname={s}\n\tcomment={}\n}\n", "key 'list' not found in UserSet"},
             std::pair{"UserSet{\n\tname={s}\n\tcomment={}\n\tlist={\n\t\tNetSet{\n\t\t\tname={n}\n\t\t\tcomment={}\n"
                       "\t\t\tlist={}\n\t\t\tneglist={}\n\t\t}\n\t}\n}\n",
                       "illegal object of type 'NetSet' in UserSet"},
             std::pair{"UserRef{\n\tname={r}\n\tcomment={}\n}\n", "key 'ref' not found in UserRef"}}) {
        CBasicString value(text);
        int pos = 0;
        CT7Obj* read = nullptr;
        const CStatus status = T7ReadObject(value, pos, read, &rules);
        EXPECT_EQ(status.Code(), 2) << text;
        // The wanted message may sit anywhere in the status chain, so all of its lines are
        // searched, not just the newest.
        EXPECT_NE(MessageLines(status).find(message), std::string::npos) << MessageLines(status);
        // A failed read hands out no half-built object, so there is nothing to delete.
        EXPECT_EQ(read, nullptr);
    }
}

// Commas separate entries and ";" separates group patterns within one. A name gives two entries,
// one for the user pattern and one for the certificate's CN. With names "a,b" and groups "g" the
// import stops after a, since the group list has no second item.
TEST(UserObj, ImportTable) {
    struct Case {
        const char* name;
        const char* names;   // null: variable absent
        const char* groups;  // null: variable absent
        const char* expected;  // Describe of the set
    } const cases[] = {
        {"user pattern and cert name", "alice", "staff", "user=alice groups=staff  , groups=staff X509Subject=CN=alice "},
        {"escaped comma", "admin///ops", nullptr, "user=admin,ops  , "},
        {"group only", "", "staff;admins", "groups=staff;admins "},
        {"empty items skip", "a,,b", nullptr,
         "user=a  , X509Subject=CN=a  , user=b  , X509Subject=CN=b "},
        {"shorter list ends", "a,b", "g", "user=a groups=g  , groups=g X509Subject=CN=a "},
        {"reference", "Ref:team", nullptr, "Ref: team"},
        {"nothing", nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        CT7RuleSet rules;
        // "team" must exist in each row's rule set, or the row "Ref:team" would be described as
        // unbound.
        AddUserSet(rules, "team");
        CT7UserSet set(&rules);
        mp2map vars;
        // The index 3 in the keys must equal the one passed to ConvertFromVfw. A null leaves the
        // variable out, which is a different case from adding it with an empty value.
        if (c.names != nullptr) vars.Add("|fw_user_pattern_name[3]", c.names);
        if (c.groups != nullptr) vars.Add("|fw_user_pattern_group_match_patterns[3]", c.groups);
        vars.Add("|fw_user_obj_desc[3]", "imported");
        ASSERT_TRUE(set.ConvertFromVfw(vars, 3).IsOk()) << c.name;
        EXPECT_EQ(Described(set), c.expected) << c.name;
        EXPECT_STREQ(set.GetComment(), "imported");
    }
}

TEST(UserObj, ImportRefusesBracketsItCouldNotStore) {
    // "{a,b}" balances as a whole, but its items would not.
    CT7RuleSet rules;
    CT7UserSet set(&rules);
    mp2map vars;
    // Splitting at commas gives "ok", "{a" and "b}". Values stand between braces in the text form,
    // so the lone "{" in the second item would upset the nesting when read back.
    vars.Add("|fw_user_pattern_name[0]", "ok,{a,b}");
    const CStatus status = set.ConvertFromVfw(vars, 0);
    EXPECT_EQ(status.Code(), 2);
    EXPECT_STREQ(status.Text().CStr(), "brackets in user item '{a' cannot be stored");
    // Both entries come from "ok": its user pattern and its certificate name. A failed import is
    // not rolled back.
    EXPECT_EQ(set.m_list.Count(), 2);  // what was read before stays

    // Group patterns are joined with "|" in the text form.
    CT7UserSet groups(&rules);
    mp2map groupVars;
    groupVars.Add("|fw_user_pattern_group_match_patterns[0]", "a|b");
    // Stored as it is, "a|b" would be read back as the two patterns a and b.
    EXPECT_STREQ(groups.ConvertFromVfw(groupVars, 0).Text().CStr(), "'|' in user group item 'a|b' cannot be stored");
}

TEST(UserObj, ExportWritesPatternsAndRefusesReferences) {
    CT7RuleSet rules;
    CT7UserSet* set = AddUserSet(rules, "staff");
    auto* first = new CT7UserEntry(&rules);
    first->m_identity.m_user = "alice";
    first->SplitGroups("g1|g2", "|");
    // The position 1 << 30 is far past the end of the list, so each member is appended and the
    // exported order is first, empty, third.
    set->AddMember(first, 1 << 30, 1);
    set->AddMember(new CT7UserEntry(&rules), 1 << 30, 1);  // nothing to write
    auto* third = new CT7UserEntry(&rules);
    third->SplitGroups("g3", "|");
    set->AddMember(third, 1 << 30, 1);

    mp2map vars;
    ASSERT_TRUE(set->ConvertToVfw(vars, 0).IsOk());
    // Each entry keeps its place in both lists, even if it has nothing to write. Three entries
    // give two commas, so "alice" stays paired with "g1;g2", and "g3" with the empty third name.
    EXPECT_STREQ(vars.Find("| global | | fw_user_pattern_name[0]")->GetValue().CStr(), "alice,,");
    EXPECT_STREQ(vars.Find("| global | | fw_user_pattern_group_match_patterns[0]")->GetValue().CStr(), "g1;g2,,g3");
    EXPECT_STREQ(vars.Find("| global | | fw_user_obj_readonly[0]")->GetValue().CStr(), "yes");
    EXPECT_STREQ(vars.Find("| global | | fw_user_obj_refcount[0]")->GetValue().CStr(), "0");

    // Re-imported empty, a reference-only set would accept every user.
    auto* ref = new CT7UserRef(&rules);
    (void)ref->SetRef("staff", nullptr);
    CT7UserSet* holder = AddUserSet(rules, "holder");
    holder->AddMember(ref, 0, 1);
    mp2map refused;
    const CStatus status = holder->ConvertToVfw(refused, 1);
    EXPECT_EQ(status.Code(), 2);
    EXPECT_STREQ(status.Text().CStr(), "No velt conversion for user sets containing references obj = holder");
    // The refusal comes before anything is written, so the caller is not left with half of a set
    // in the map.
    EXPECT_EQ(refused.Count(), 0);
}

TEST(UserObj, DiffLeavesKeysAsTheyWere) {
    CT7RuleSet rules;
    CT7UserSet mine(&rules), theirs(&rules);
    auto* a = new CT7UserEntry(&rules);
    a->Rename("a").IsOk();
    a->m_identity.m_user = "alice";
    mine.AddMember(a, 0, 1);
    auto* b = new CT7UserEntry(&rules);
    b->Rename("b").IsOk();
    b->m_identity.m_user = "bob";
    theirs.AddMember(b, 0, 1);
    CBasicString x, y;
    CT7DiffSection root;
    // The property is called "list", but its differences are filed under a child section with the
    // key "Match List". The result is 1 when the lists differ.
    EXPECT_EQ(mine.DiffProperty(&root, &theirs, "list", &x, &y, 0), 1);
    CT7DiffSection* child = root.FindByKey("Match List");
    // With no child section this compares an empty string and stops the test, which protects the
    // uses of m_pFirstChild below.
    ASSERT_EQ(root.m_pFirstChild != nullptr ? root.m_pFirstChild->m_key : CBasicString(), CBasicString("Match List"));
    (void)child;
    ASSERT_GE(root.m_pFirstChild->m_actions.Count(), 1);
    // The entries have different names, yet the first action is a change and not a removal or an
    // addition, so a and b are taken as one pair.
    EXPECT_EQ(root.m_pFirstChild->m_actions.GetAt(0).m_kind, T7DiffChanged);
    // Both keys must still be the names given by Rename, whatever the comparison does to pair the
    // entries.
    EXPECT_STREQ(a->GetKey().CStr(), "a");
    EXPECT_STREQ(b->GetKey().CStr(), "b");
    // Without a section the call only answers whether the lists differ, and a set compared with
    // itself gives 0.
    EXPECT_EQ(mine.DiffProperty(nullptr, &mine, "list", &x, &y, 0), 0);
}
