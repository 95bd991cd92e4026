// Rule sets, rule lists and object sets: sections, lookups, membership,
// object ids, renaming, feature levels and teardown.

#include "transobj7/appobj7.h"
#include "transobj7/connobj7.h"
#include "transobj7/netobj7.h"
#include "transobj7/proxyarpobj7.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/srvobj7.h"
#include "transobj7/userobj7.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Installed through T7SetOidClock so that generated ids are predictable. The value needs more than
// 32 bits on purpose: the tests expect 7 as the third id number, so only the low half reaches the
// id.
int64_t FixedClock() { return 0x100000007LL; }  // low 32 bits: 7

// The caller owns the result. A failed rename is recorded as a test failure but does not stop the
// test, so the object comes back either way. With no owner there is no map in which the name could
// already be taken.
template <typename T>
std::unique_ptr<T> Named(const char* name, CT7RuleSet* owner = nullptr) {
    auto object = std::make_unique<T>(owner);
    EXPECT_TRUE(object->Rename(name).IsOk());
    return object;
}

// Adds a clone of a fresh object of that name; returns the stored one.
template <typename T, typename Add>
T* AddNamed(CT7RuleSet& set, const char* name, Add add) {
    // The position 1 << 30 lies far past the end and so appends, and the final 0 asks for a clone.
    // The local object dies on return, which is why callers must keep only the returned pointer.
    // If the name is already in the section, that pointer is the older object.
    auto object = Named<T>(name);
    return (set.*add)(object.get(), 1 << 30, 0);
}

TEST(T7Containers, FreshRuleSetHasItsDefaultsAndIsItsOwnOwner) {
    CT7RuleSet set;
    EXPECT_EQ(set.m_pOwner, &set);
    EXPECT_EQ(set.m_incid, 1);
    EXPECT_EQ(set.m_allowAppNoRuleMatch, 1);
    for (int value : {set.m_objrenamed, set.m_baseid, set.m_featureLevel, set.m_useAppRules, set.m_allowRID,
                      set.m_localCascade, set.m_allowAppRules, set.m_forceAppCFWGlobal, set.m_isAppRuleList,
                      set.m_writeUsage, set.m_extAsSet, set.m_printGlobal, set.m_rebound})
        EXPECT_EQ(value, 0);
    // Lengths cannot be negative, so a zero sum proves that all four strings are empty.
    EXPECT_EQ(set.m_creator.Length() + set.m_id.Length() + set.m_rulesettype.Length() + set.m_loadsets.Length(), 0);
    // The conversions are called through the base class, as code holding a plain CT7Obj would do.
    // The casts in the expectations apply any pointer adjustment between the base classes before
    // comparing.
    CT7Obj& root = set;
    EXPECT_EQ(root.AsRuleSet(), &set);
    EXPECT_EQ(root.AsRuleList(), static_cast<CT7RuleList*>(&set));
    EXPECT_EQ(root.AsObjectSet(), static_cast<CT7ObjectSet*>(&set));
    EXPECT_EQ(root.GetType(), T7RuleSet);

    // An empty rule set resolves, checks clean and gives no ids.
    set.Resolve();
    EXPECT_TRUE(set.ResolveRefs().IsOk());
    set.AssignOids(0);
    // The set itself draws no number: with no members the sequence stays at its starting value of
    // 1.
    EXPECT_EQ(set.m_incid, 1);

    // Stand-alone object sets have no owner; a new rule set owns itself.
    std::unique_ptr<CT7Obj> objects(CT7ObjectSet().NewInstance(&set));
    // The rule set passed to NewInstance is ignored here, whereas the rule list created further
    // down does take it as its owner.
    EXPECT_EQ(objects->m_pOwner, nullptr);
    EXPECT_EQ(objects->AsRuleSet(), nullptr);
    std::unique_ptr<CT7Obj> another(set.NewInstance(&set));
    // The owner is the new set and not the one passed in, so its members will later take ids and
    // settings from it.
    EXPECT_EQ(another->m_pOwner, another->AsRuleSet());
    std::unique_ptr<CT7Obj> list(CT7RuleList().NewInstance(&set));
    EXPECT_EQ(list->m_pOwner, &set);
    EXPECT_EQ(list->AsObjectSet(), nullptr);
}

TEST(T7Containers, MembersWriteUsageWhenTheirRuleSetAsks) {
    // Must run before Print: without the registered answer a member has no way to learn what its
    // rule set wants.
    T7RegisterTypes();  // installs the rule set's answer
    CT7RuleSet set;
    CT7NetSet* net = AddNamed<CT7NetSet>(set, "n", &CT7RuleSet::AddNet);
    net->m_usage = 3;
    // The same object is printed with the setting off and then on, each time into a fresh string,
    // so the flag has to be read at print time and not when the member was added.
    for (int writes : {0, 1}) {
        set.m_writeUsage = writes;
        CBasicString out;
        net->Print(out, 0, 0);
        EXPECT_EQ(std::string(out.CStr()).find("usage={3}") != std::string::npos, writes == 1);
    }
}

TEST(T7Containers, SectionAddsAreUniqueByNameAndTakeOrClone) {
    CT7RuleSet set;
    auto first = Named<CT7NetSet>("lan");
    CT7NetSet* stored = set.AddNet(first.get(), 1 << 30, 1);
    // Take-as-is (last argument 1) stores the very object that was passed. The assertion comes
    // before release() because on a refusal the unique_ptr must still delete it.
    ASSERT_EQ(stored, first.get());
    first.release();  // the set holds it now
    EXPECT_EQ(stored->m_pOwner, &set);
    EXPECT_EQ(stored->m_pParent, static_cast<CT7Obj*>(&set));

    // A second object of that name: the first stays, the section is unchanged
    // and the offered object is still the caller's.
    auto second = Named<CT7NetSet>("lan");
    // Take-as-is was asked for, but the name is in use, so nothing is taken over. There is no
    // release() here: the unique_ptr deletes the refused object, and position 0 has no effect on
    // the stored one.
    EXPECT_EQ(set.AddNet(second.get(), 0, 1), stored);
    EXPECT_EQ(set.m_net.Count(), 1);
    EXPECT_EQ(set.GetNetAt(0), stored);

    // Without take-as-is a clone for the set's owner goes in.
    auto third = Named<CT7NetESet>("dmz");
    CT7NetSet* clone = set.AddNet(third.get(), 0, 0);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, third.get());
    // The object was offered as a CT7NetSet, yet the clone keeps the derived type.
    EXPECT_EQ(clone->GetType(), T7NetESet);
    EXPECT_EQ(clone->m_pOwner, &set);
    EXPECT_EQ(set.GetNetAt(0), clone);  // position 0: front
    EXPECT_EQ(set.FindNet("dmz"), clone);
    // The section holds dmz and lan, so 2 is the first index past the end. Out-of-range indexes,
    // negative ones included, give null.
    EXPECT_EQ(set.GetNetAt(2), nullptr);
    EXPECT_EQ(set.GetNetAt(-1), nullptr);

    // Test objects are not unique.
    auto test = Named<CT7TestObj>("t");
    // The same object is offered twice and still belongs to the unique_ptr afterwards, so the two
    // stored entries are separate clones.
    EXPECT_NE(set.AddTestObj(test.get()), nullptr);
    EXPECT_NE(set.AddTestObj(test.get()), nullptr);
    EXPECT_EQ(set.m_testObjs.Count(), 2);

    // Rules know their list; a second rule of a name is refused the same way.
    CT7Rule* rule = AddNamed<CT7Rule>(set, "r1", &CT7RuleSet::AddRule);
    ASSERT_NE(rule, nullptr);
    // The rule points back at the list part of the set, hence the cast to CT7RuleList.
    EXPECT_EQ(rule->m_pRuleList, static_cast<CT7RuleList*>(&set));
    EXPECT_EQ(AddNamed<CT7Rule>(set, "r1", &CT7RuleSet::AddRule), rule);
    EXPECT_EQ(set.GetRuleAt(0), rule);
    EXPECT_EQ(set.GetRuleAt(1), nullptr);

    // Custom applications: the same id copies into the stored one.
    CT7CustomApp app;
    app.m_info.m_nId = 42;
    app.m_info.m_strName = "first";
    CT7CustomApp* storedApp = set.AddCustomApp(&app, 0);
    ASSERT_NE(storedApp, nullptr);
    app.m_info.m_strName = "second";
    // Unlike the named sections, where the first object wins unchanged, a repeated id 42
    // overwrites the stored contents. The address stays the same, so pointers to the stored
    // application remain valid.
    EXPECT_EQ(set.AddCustomApp(&app, 0), storedApp);
    EXPECT_STREQ(storedApp->m_info.m_strName.CStr(), "second");
    EXPECT_EQ(set.FindCustomApp(42), storedApp);
}

TEST(T7Containers, LookupFallsBackToACompleteIdAndReportsTheRename) {
    struct Call {
        std::string kind, wanted, current;
    };
    // Declared before the set, so it outlives the set that holds its address as callback context.
    // The lambda captures nothing and reaches the vector through that pointer.
    std::vector<Call> calls;
    CT7RuleSet set;
    set.SetRenameCallback(
        [](const char* kind, const char* wanted, const char* current, void* context) {
            static_cast<std::vector<Call>*>(context)->push_back({kind, wanted, current});
        },
        &calls);
    CT7NetSet* net = AddNamed<CT7NetSet>(set, "now", &CT7RuleSet::AddNet);
    CT7Filter* filter = AddNamed<CT7Filter>(set, "f", &CT7RuleSet::AddFilter);
    CT7PARP* parp = AddNamed<CT7PARP>(set, "p", &CT7RuleSet::AddPARP);
    const int32_t oid[3] = {1, 2, 3};
    // Three objects in different sections share one id. A lookup must therefore search its own
    // section only: FindFilter with this id gives the filter, not the net set.
    for (CT7Obj* object : {static_cast<CT7Obj*>(net), static_cast<CT7Obj*>(filter), static_cast<CT7Obj*>(parp)})
        std::copy(oid, oid + 3, object->m_oid);
    // A single zero makes the id incomplete, and an incomplete id is not used for lookup even
    // though the other two numbers match.
    const int32_t incomplete[3] = {1, 0, 3};

    EXPECT_EQ(set.FindNet("now", oid), net);  // by name: no callback
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(set.FindNet("before", incomplete), nullptr);
    EXPECT_EQ(set.FindNet("before"), nullptr);
    // No member is called "before", so the id 1, 2, 3 decides and finds the object now named
    // "now". The callback receives the section kind, the name asked for and the current name.
    EXPECT_EQ(set.FindNet("before", oid), net);
    EXPECT_EQ(set.FindFilter("g", oid), filter);
    EXPECT_EQ(set.FindPARP("q", oid), parp);
    EXPECT_EQ(set.FindService("s", oid), nullptr);  // empty section
    // Just the three id hits are reported; name hits and misses are silent. This has to be an
    // assertion because the lines below index into the vector.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, "Net");
    EXPECT_EQ(calls[0].wanted, "before");
    EXPECT_EQ(calls[0].current, "now");
    EXPECT_EQ(calls[1].kind, "Filter");
    EXPECT_EQ(calls[2].kind, "PARP");
}

TEST(T7Containers, AnIdLookupBatchAnswersLikeTheWalk) {
    CT7RuleSet set;
    int calls = 0;
    set.SetRenameCallback([](const char*, const char*, const char*, void* count) { ++*static_cast<int*>(count); },
                          &calls);
    CT7NetSet* first = AddNamed<CT7NetSet>(set, "first", &CT7RuleSet::AddNet);
    CT7NetSet* second = AddNamed<CT7NetSet>(set, "second", &CT7RuleSet::AddNet);
    const int32_t oid[3] = {4, 5, 6}, other[3] = {4, 5, 7};
    std::copy(oid, oid + 3, first->m_oid);
    std::copy(oid, oid + 3, second->m_oid);  // the same id twice: the first in list order wins
    {
        // The index lives only as long as this object. Once the inner scope ends, the section's
        // oidIndex is null again and lookups walk the list.
        CT7OidLookupBatch batch(set);
        EXPECT_EQ(set.FindNet("x", oid), first);
        // Differs from the stored id in the last number only; all three must match.
        EXPECT_EQ(set.FindNet("x", other), nullptr);
        // A change drops the index; the next lookup sees the new member.
        auto front = Named<CT7NetSet>("front");
        // Goes in front of two members that will share its id, so the next lookup shows whether
        // list order still decides.
        CT7NetSet* added = set.AddNet(front.get(), 0, 0);
        std::copy(oid, oid + 3, added->m_oid);  // a copy does not take the id
        EXPECT_EQ(set.FindNet("x", oid), added);
        // Removes just the front entry. An index kept across this call would still lead to the
        // deleted object.
        set.RemoveNetSets(0, 1);
        EXPECT_EQ(set.FindNet("x", oid), first);
    }
    EXPECT_EQ(set.m_net.oidIndex, nullptr);
    EXPECT_EQ(set.FindNet("x", oid), first);
    // Four id hits: first, added, first again, and first once more after the batch has ended. The
    // miss on the other id adds nothing.
    EXPECT_EQ(calls, 4);
}

TEST(T7Containers, ObjectIdsComeFromTheOwner) {
    T7SetOidClock(FixedClock);
    CT7RuleSet set;
    // Becomes the first number of a generated id; the second comes from m_incid and the third from
    // the clock.
    set.m_baseid = 9;
    CT7NetSet* kept = AddNamed<CT7NetSet>(set, "kept", &CT7RuleSet::AddNet);
    CT7NetSet* renewed = AddNamed<CT7NetSet>(set, "renewed", &CT7RuleSet::AddNet);
    CT7Rule* rule = AddNamed<CT7Rule>(set, "r", &CT7RuleSet::AddRule);
    kept->m_oid[0] = 1, kept->m_oid[1] = 2, kept->m_oid[2] = 3;
    // The zero in the middle makes the id incomplete, so the whole id is replaced, including the 1
    // and the 3.
    renewed->m_oid[0] = 1, renewed->m_oid[1] = 0, renewed->m_oid[2] = 3;
    auto sub = Named<CT7RuleList>("sub");
    CT7RuleList* list = set.AddSubList(sub.get(), 0);
    ASSERT_NE(list, nullptr);

    // With 0, complete ids are left alone and draw no number. The sequence starts at 1, so renewed
    // gets 1, the rule 2 and the sub list 3, which leaves m_incid at 4. Net sets come before
    // rules, and rules before sub lists.
    set.AssignOids(0);
    EXPECT_TRUE(kept->HasOid(1, 2, 3));
    EXPECT_TRUE(renewed->HasOid(9, 1, 7));
    EXPECT_TRUE(rule->HasOid(9, 2, 7));
    EXPECT_TRUE(list->HasOid(9, 3, 7));
    EXPECT_EQ(set.m_incid, 4);

    // A nonzero argument renews complete ids too. The net set kept is first in line and takes the
    // next number, 4.
    set.AssignOids(1);
    EXPECT_TRUE(kept->HasOid(9, 4, 7));

    // The sequence number wraps to 1, never negative.
    set.m_incid = INT_MAX;
    // The current number is used before it is advanced, so INT_MAX itself is still handed out.
    // Going on to 1 also skips 0, which would make the next id incomplete.
    kept->AssignOid();
    EXPECT_EQ(kept->m_oid[1], INT_MAX);
    EXPECT_EQ(set.m_incid, 1);

    CT7NetSet loose;  // no owner: nothing
    loose.AssignOid();
    EXPECT_FALSE(loose.HasCompleteOid());
    // The clock is shared by the whole process, so the fixed one must not stay behind for other
    // tests.
    T7SetOidClock(nullptr);
}

TEST(T7Containers, RenameRekeysTheOwnersMapAndRefusesAUsedName) {
    CT7RuleSet set;
    CT7NetSet* a = AddNamed<CT7NetSet>(set, "a", &CT7RuleSet::AddNet);
    CT7NetSet* b = AddNamed<CT7NetSet>(set, "b", &CT7RuleSet::AddNet);
    // Back references are keyed by type and name, so a rename has to move this entry along with
    // the section's map key.
    set.m_fileBackRefs.GetOrAdd("NetSet::a").Add("file", "x");

    // A refused rename must leave both the name and the map as they were; the lookups below check
    // both.
    const CStatus used = a->Rename("b");
    EXPECT_EQ(used.Code(), 2);
    EXPECT_STREQ(used.Text().CStr(), "name 'b' is already used");
    EXPECT_STREQ(a->GetName(), "a");
    EXPECT_EQ(set.FindNet("a"), a);
    EXPECT_EQ(set.FindNet("b"), b);

    ASSERT_TRUE(a->Rename("c").IsOk());
    EXPECT_EQ(set.FindNet("a"), nullptr);
    EXPECT_EQ(set.FindNet("c"), a);
    // Still two entries: the old key was removed, not left beside the new one.
    EXPECT_EQ(set.m_net.map.Count(), 2);
    EXPECT_EQ(set.m_fileBackRefs.Find("NetSet::a"), nullptr);
    EXPECT_NE(set.m_fileBackRefs.Find("NetSet::c"), nullptr);

    // An object in no map takes any name; the Add then keeps the first.
    CT7NetSet loose(&set);
    ASSERT_TRUE(loose.Rename("b").IsOk());
    // Refused despite take-as-is, which matters here: loose is on the stack and must not end up in
    // a set that deletes its members.
    EXPECT_EQ(set.AddNet(&loose, 0, 1), b);

    // Sub lists and sub sets are keyed in their holder.
    auto sub = Named<CT7RuleSet>("inner");
    CT7RuleSet* inner = set.AddSubSet(sub.get(), 0);
    ASSERT_NE(inner, nullptr);
    // An inner rule set owns itself, so its owner does not lead to the map that holds its name.
    // The parent does, and the rename below depends on that link.
    EXPECT_EQ(inner->m_pOwner, inner);
    EXPECT_EQ(inner->m_pParent, static_cast<CT7Obj*>(&set));
    ASSERT_TRUE(inner->Rename("outer").IsOk());
    EXPECT_EQ(set.FindSubSet("outer"), inner);
    EXPECT_EQ(set.FindSubSet("inner"), nullptr);

    // A rule's embedded members follow its name.
    CT7Rule* rule = AddNamed<CT7Rule>(set, "r", &CT7RuleSet::AddRule);
    CT7ActionBlock block;
    // The 0 makes the rule keep its own copy, as does SetDst below; both arguments are stack
    // objects.
    rule->SetAction(&block, 0);
    CT7NetSet explicitDst;
    rule->SetDst(&explicitDst, 0);
    // Embedded members are named after the rule plus a suffix, so renaming r to s turns its source
    // into "s:src". The heap-held destination and action must follow as well as the direct
    // members.
    ASSERT_TRUE(rule->Rename("s").IsOk());
    EXPECT_EQ(set.FindRule("s"), rule);
    EXPECT_STREQ(rule->m_src.GetName(), "s:src");
    EXPECT_STREQ(rule->m_pDstExplicit->GetName(), "s:dst");
    EXPECT_STREQ(rule->m_urlcatcond.GetName(), "s:urlcatcond");
    EXPECT_STREQ(rule->m_pAction->GetName(), "s:action");
    EXPECT_EQ(rule->m_pAction->m_pParent, rule);
}

TEST(T7Containers, SubListsInNameOrderAndRangesRemoved) {
    CT7RuleSet set;
    // Added in reverse so that the index order checked below can only come from sorting by name,
    // not from insertion.
    for (const char* name : {"b", "a"}) {
        auto list = Named<CT7RuleList>(name);
        ASSERT_NE(set.AddSubList(list.get(), 0), nullptr);
    }
    auto again = Named<CT7RuleList>("a");
    EXPECT_EQ(set.AddSubList(again.get(), 1), set.FindSubList("a"));
    EXPECT_STREQ(set.GetSubListAt(0)->GetName(), "a");
    EXPECT_STREQ(set.GetSubListAt(1)->GetName(), "b");
    EXPECT_EQ(set.GetSubListAt(set.SubListCount()), nullptr);
    EXPECT_EQ(set.GetSubListAt(-1), nullptr);

    for (const char* name : {"n0", "n1", "n2", "n3"}) AddNamed<CT7NetSet>(set, name, &CT7RuleSet::AddNet);
    // A count of -1 means up to the end: of n0 to n3, the entries from index 2 on go and n0 and n1
    // stay. The name map must shrink with the list, or FindNet would return deleted objects.
    set.RemoveNetSets(2, -1);
    EXPECT_EQ(set.m_net.Count(), 2);
    EXPECT_EQ(set.m_net.map.Count(), 2);
    EXPECT_EQ(set.FindNet("n2"), nullptr);
    EXPECT_NE(set.FindNet("n1"), nullptr);
    set.RemoveNetSets(0, 1);
    EXPECT_STREQ(set.GetNetAt(0)->GetName(), "n1");
}

// Records the feature-level changes it is told about.
class CT7LevelProbe : public CT7NetSet {
public:
    using CT7NetSet::CT7NetSet;
    // Adding with a clone must store another probe and not a plain CT7NetSet; the dynamic_cast in
    // the test relies on it.
    CT7Obj* NewInstance(CT7RuleSet* owner) const override { return new CT7LevelProbe(owner); }
    void ChangeFeatureLevel(int oldLevel, int newLevel) override {
        m_old = oldLevel;
        m_new = newLevel;
    }
    // The value -1 means not told yet and cannot be confused with the levels used in the test.
    int m_old = -1, m_new = -1;
};

TEST(T7Containers, FeatureLevelChangeReachesNestedSubSets) {
    CT7RuleSet set;
    auto nested = Named<CT7RuleSet>("nested");
    CT7RuleSet* inner = set.AddSubSet(nested.get(), 0);
    ASSERT_NE(inner, nullptr);
    CT7LevelProbe probe;
    ASSERT_TRUE(probe.Rename("p").IsOk());
    auto* stored = dynamic_cast<CT7LevelProbe*>(inner->AddNet(&probe, 0, 0));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->m_pOwner, inner);
    // Called on the outer set only, while the probe sits in the inner one, so the change has to
    // travel down through the sub set.
    set.ChangeFeatureLevel(12, 14);
    EXPECT_EQ(stored->m_old, 12);
    EXPECT_EQ(stored->m_new, 14);
    EXPECT_EQ(set.m_featureLevel, 0);  // the caller sets the setting
}

TEST(T7Containers, CollectRefsStopsAfterElevenLevels) {
    std::vector<std::unique_ptr<CT7NetSet>> chain;
    for (int i = 0; i < 14; ++i) chain.push_back(std::make_unique<CT7NetSet>());
    // Links 14 sets into a single chain, longer than the depth limit, so that the cut-off shows.
    for (int i = 0; i + 1 < 14; ++i) chain[i]->AddReference(chain[i + 1].get());
    CT7ObjPList list;
    list.Add(chain[0].get());
    // The list is seeded with the starting object, yet the result begins with chain[1], so the
    // start does not stay in it. Depths 0 to 10 each add one set, giving chain[1] to chain[11];
    // the last two are never reached.
    chain[0]->CollectRefs(list, 0);
    ASSERT_EQ(list.Count(), 11);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(list.GetAt(i), chain[i + 1].get());
}

TEST(T7Containers, ClearKeepsThePolicySectionsTimeAndIcmpObjects) {
    CT7RuleSet set;
    set.m_featureLevel = 14;
    // Deleted by Clear.
    AddNamed<CT7NetSet>(set, "n", &CT7RuleSet::AddNet);
    AddNamed<CT7ServiceSet>(set, "s", &CT7RuleSet::AddService);
    AddNamed<CT7AppSet>(set, "a", &CT7RuleSet::AddApp);
    AddNamed<CT7UserSet>(set, "us", &CT7RuleSet::AddUser);
    AddNamed<CT7Rule>(set, "r", &CT7RuleSet::AddRule);
    // The temporary lives until the end of the full expression, long enough for AddConn to clone
    // it.
    ASSERT_NE(set.AddConn(Named<CT7ConnStd>("conn").get(), 1 << 30, 0), nullptr);
    AddNamed<CT7PARP>(set, "p", &CT7RuleSet::AddPARP);
    AddNamed<CT7DevGroup>(set, "d", &CT7RuleSet::AddDevGroup);
    // Kept.
    AddNamed<CT7ContentSet>(set, "c", &CT7RuleSet::AddContent);
    AddNamed<CT7ProtoSet>(set, "pr", &CT7RuleSet::AddProto);
    AddNamed<CT7ContentPolicy>(set, "cp", &CT7RuleSet::AddContentPolicy);
    AddNamed<CT7UrlCatPolicy>(set, "u", &CT7RuleSet::AddUrlCatPolicy);
    AddNamed<CT7UrlCatCond>(set, "uc", &CT7RuleSet::AddUrlCatCond);
    AddNamed<CT7AgentPolicy>(set, "ag", &CT7RuleSet::AddAgentPolicy);
    AddNamed<CT7ICMPParam>(set, "i", &CT7RuleSet::AddICMPParam);
    AddNamed<CT7TimeParam>(set, "t", &CT7RuleSet::AddTimeParam);

    set.Clear();
    // Counts cannot be negative, so a zero sum means that all eight sections are empty.
    EXPECT_EQ(set.m_net.Count() + set.m_srv.Count() + set.m_app.Count() + set.m_user.Count() + set.RuleCount() +
                  set.m_conn.Count() + set.m_parp.Count() + set.m_devGroup.Count(),
              0);
    // The name maps must be emptied with the lists; a leftover key would lead to a deleted object.
    EXPECT_EQ(set.FindNet("n"), nullptr);
    EXPECT_EQ(set.FindPARP("p"), nullptr);
    EXPECT_NE(set.FindContent("c"), nullptr);
    EXPECT_NE(set.FindProto("pr"), nullptr);
    EXPECT_NE(set.FindContentPolicy("cp"), nullptr);
    EXPECT_NE(set.FindUrlCatPolicy("u"), nullptr);
    EXPECT_NE(set.FindUrlCatCond("uc"), nullptr);
    EXPECT_NE(set.FindAgentPolicy("ag"), nullptr);
    EXPECT_NE(set.FindICMPParam("i"), nullptr);
    EXPECT_EQ(set.m_timeParam.Count(), 1);
    // Clear removes members but leaves this setting alone.
    EXPECT_EQ(set.m_featureLevel, 14);

    // A stand-alone object set keeps the same sections.
    CT7ObjectSet objects;
    std::unique_ptr<CT7ContentSet> content = Named<CT7ContentSet>("c");
    std::unique_ptr<CT7NetSet> net = Named<CT7NetSet>("n");
    // Ownership passes at the call: release() gives up the pointer and the final 1 makes the set
    // keep that same object.
    ASSERT_NE(objects.AddContent(content.release(), 0, 1), nullptr);
    ASSERT_NE(objects.AddNet(net.release(), 0, 1), nullptr);
    objects.Clear();
    EXPECT_EQ(objects.m_net.Count(), 0);
    EXPECT_NE(objects.FindContent("c"), nullptr);
}

TEST(T7Containers, CopyingIntoAFilledRuleSetReplacesWhatClearKeeps) {
    // Clear keeps content and time objects; a copy must not let the target's
    // own objects of the same name stand in for the source's.
    CT7RuleSet source;
    AddNamed<CT7ContentSet>(source, "c", &CT7RuleSet::AddContent);
    AddNamed<CT7TimeParam>(source, "t", &CT7RuleSet::AddTimeParam);
    // Source and target use the same names, so the comment text is what tells a copied object from
    // one the target already had.
    ASSERT_TRUE(source.FindContent("c")->SetComment("from the source").IsOk());
    ASSERT_TRUE(source.m_timeParam.At(0)->SetComment("source time").IsOk());
    CT7RuleSet target;
    AddNamed<CT7ContentSet>(target, "c", &CT7RuleSet::AddContent);
    // Exists in the target only. It must vanish, which shows that the copy replaces the section
    // and does not merge into it.
    AddNamed<CT7ContentSet>(target, "stale", &CT7RuleSet::AddContent);
    AddNamed<CT7TimeParam>(target, "t", &CT7RuleSet::AddTimeParam);
    source.CopyTo(&target);
    EXPECT_STREQ(target.FindContent("c")->GetComment(), "from the source");
    EXPECT_EQ(target.FindContent("stale"), nullptr);
    // Adding the source's object without removing the target's would give two here.
    ASSERT_EQ(target.m_timeParam.Count(), 1);
    EXPECT_STREQ(target.m_timeParam.At(0)->GetComment(), "source time");
}

// A rule set whose members reference each other across every section.
struct Populated {
    // Owns everything the pointers below refer to. They are plain observers and dangle once the
    // matching section is cleared, so a test must read what it needs before that.
    CT7RuleSet set;
    CT7NetSet* net;
    CT7UserSet* user;
    CT7Filter* filter;
    CT7ConnStd* conn;
    CT7PARP* parp;
    CT7Rule* rule;
    CT7RuleSet* inner;

    Populated() {
        net = AddNamed<CT7NetSet>(set, "net", &CT7RuleSet::AddNet);
        user = AddNamed<CT7UserSet>(set, "users", &CT7RuleSet::AddUser);
        auto* entry = new CT7NetEntry(&set);
        entry->m_pUserRef = new CT7UserRef(&set, user);
        // Position 0 matters: the teardown test fetches this entry by index to watch its user
        // reference.
        net->AddMember(entry, 0, 1);
        auto* member = new CT7NetRef(&set);
        (void)member->SetRef("net", nullptr);  // a set that names itself
        net->AddMember(member, 1, 1);
        AddNamed<CT7ServiceSet>(set, "srv", &CT7RuleSet::AddService);
        filter = AddNamed<CT7Filter>(set, "f", &CT7RuleSet::AddFilter);
        (void)filter->SetServiceRef(set.FindService("srv"));
        CT7FilterGroup* group = AddNamed<CT7FilterGroup>(set, "fg", &CT7RuleSet::AddFilterGroup);
        group->m_list.Add(new CT7FilterRef(&set, filter));
        auto* app = AddNamed<CT7AppSet>(set, "apps", &CT7RuleSet::AddApp);
        app->AddMember(new CT7ContentRef(&set), 0, 1);
        AddNamed<CT7ContentSet>(set, "content", &CT7RuleSet::AddContent);
        parp = AddNamed<CT7PARP>(set, "parp", &CT7RuleSet::AddPARP);
        auto connection = Named<CT7ConnStd>("conn");
        // AddConn returns a more general type than CT7ConnStd, hence the cast and the direct call
        // in place of AddNamed.
        conn = static_cast<CT7ConnStd*>(set.AddConn(connection.get(), 1 << 30, 0));
        (void)conn->m_parp.SetTarget(parp);
        (void)conn->m_netRef.SetTarget(net);
        rule = AddNamed<CT7Rule>(set, "r", &CT7RuleSet::AddRule);
        (void)rule->SetSrcRef(net);
        (void)rule->SetUserRef(user);
        (void)rule->SetPARPRef(parp);
        (void)rule->m_filtergroup.SetTarget(group);
        auto* pass = new CT7ActionPass(&set);
        (void)pass->SetConnRef(conn);
        // The action came from new and is handed over with 1, so the rule deletes it. Its
        // connection reference must then be unbound along with it.
        rule->SetAction(pass, 1);
        auto nested = Named<CT7RuleSet>("inner");
        inner = set.AddSubSet(nested.get(), 0);
        // The same name as in the outer set, but in a separate section, so the two do not clash.
        AddNamed<CT7NetSet>(*inner, "net", &CT7RuleSet::AddNet);
    }
};

TEST(T7Containers, TeardownInAnyOrderLeavesNoDanglingTarget) {
    {
        Populated p;  // the destructor alone
        // References are linked both ways: the net set lists the address of the rule's embedded
        // source. These back links let a dying target unbind those that point at it.
        EXPECT_TRUE(p.net->Referrers().Contains(&p.rule->m_src));
    }
    {
        // Targets before referrers: each reference is unbound and keeps its name.
        Populated p;
        auto* entry = static_cast<CT7NetEntry*>(p.net->m_list.GetAt(0));
        // Deletes the target while a net entry and the rule still refer to it. Both must lose the
        // pointer but keep the name "users".
        p.set.ClearUsers();
        EXPECT_EQ(entry->m_pUserRef->GetTarget(), nullptr);
        EXPECT_STREQ(entry->m_pUserRef->GetRefName(), "users");
        EXPECT_STREQ(p.rule->m_user.GetRefName(), "users");
        p.set.RemoveNetSets(0, -1);
        EXPECT_EQ(p.rule->m_src.GetTarget(), nullptr);
        EXPECT_STREQ(p.rule->m_src.GetRefName(), "net");
        EXPECT_EQ(p.conn->m_netRef.GetTarget(), nullptr);
        EXPECT_STREQ(p.conn->m_netRef.GetRefName(), "net");
        // The filter group still holds a reference to this filter, so the group outlives its
        // target until the destructor runs.
        p.set.RemoveFilters(0, -1);
        p.set.m_subSets.DeleteValues();
    }
    {
        // Referrers before targets.
        Populated p;
        // Rules go first because they refer to the connection, net set, users and PARP; the
        // connection in turn refers to the PARP and net set.
        p.set.ClearRules();
        p.set.ClearConns();
        EXPECT_FALSE(p.parp->Referrers().Contains(&p.conn->m_parp));
        // The rule and the connection were its two referrers, and both had to sign off as they
        // were deleted.
        EXPECT_EQ(p.parp->Referrers().Count(), 0);
        p.set.RemoveFilterGroups(0, -1);
        // The group held the only reference to the filter.
        EXPECT_EQ(p.filter->Referrers().Count(), 0);
    }
    {
        Populated p;  // cleared, then refilled and destroyed
        p.set.Clear();
        EXPECT_EQ(p.set.RuleCount() + p.set.m_net.Count() + p.set.SubSetCount(), 0);
        // Reuses a name from before the Clear, so a stale map entry would get in the way here.
        AddNamed<CT7NetSet>(p.set, "net", &CT7RuleSet::AddNet);
    }
    {
        // A stand-alone object and the set it belongs to, either way round.
        auto set = std::make_unique<CT7RuleSet>();
        CT7NetSet* net = AddNamed<CT7NetSet>(*set, "net", &CT7RuleSet::AddNet);
        // Belongs to the set as owner but is held outside it, so destroying the set does not
        // delete it.
        auto loose = std::make_unique<CT7NetRef>(set.get(), net);
        // The set and its net set die first. The surviving reference must be unbound on the way,
        // or its own destructor would reach into freed memory.
        set.reset();
        EXPECT_EQ(loose->GetTarget(), nullptr);
        EXPECT_STREQ(loose->GetRefName(), "net");
    }
}

}  // namespace
