// The reference classes: binding both sides, release, the two copy forms,
// descriptions and what a destroyed target leaves behind.

#include "transobj7/ruleobj7.h"
#include "T7ObjTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Add is deduced as a whole member pointer type, because the Add methods take different parameter
// types: AddConn, for one, works on the base class CT7ConnBase while T is CT7ConnStd. The caller
// gets a plain CT7Obj pointer and must not delete it.
template <typename T, typename Add>
CT7Obj* Put(CT7RuleSet& set, const char* name, Add add) {
    auto* object = new T(&set);
    EXPECT_TRUE(object->Rename(name).IsOk());
    // With 1 as the last argument the set keeps the passed object itself, so the pointer that
    // comes back must be the one that went in. The object then lives as long as the set does.
    CT7Obj* stored = (set.*add)(object, 1 << 30, 1);
    EXPECT_EQ(stored, object);
    return stored;
}

// Gives each constructor the same plain function signature, so that it fits both the std::function
// in RefCase and the raw function pointer in the second table below. The caller owns the new
// object.
template <typename R>
CT7Obj* Make(CT7RuleSet* owner) {
    return new R(owner);
}

// One row pairs a reference class with the class it points to: make builds an unbound reference
// that the test owns, put builds a named target that the given set owns.
struct RefCase {
    const char* name;
    std::function<CT7Obj*(CT7RuleSet*)> make;
    std::function<CT7Obj*(CT7RuleSet&, const char*)> put;
    // Selects what CopyTo must do with an unbound source that still has a name: true expects the
    // copy to look that name up in its own owner, false expects a copy with neither target nor
    // name.
    bool byName;
    // The classes differ in how they show an unresolved name: directly after "<empty>", after a
    // blank, or not at all. The exact text therefore has to stand in each row.
    const char* unboundDescription;  // with the stored name "a"
};

// The first column is more than a label: it is compared with GetTypeName() and passed to
// T7TypeId(), so it must be the exact type name of the reference class in that row.
const RefCase kCases[] = {
    {"NetRef", Make<CT7NetRef>, [](CT7RuleSet& s, const char* n) { return Put<CT7NetSet>(s, n, &CT7RuleSet::AddNet); }, true, "Ref: <empty>a"},
    {"ServiceRef", Make<CT7ServiceRef>, [](CT7RuleSet& s, const char* n) { return Put<CT7ServiceSet>(s, n, &CT7RuleSet::AddService); }, true, "Ref: <empty>a"},
    {"UserRef", Make<CT7UserRef>, [](CT7RuleSet& s, const char* n) { return Put<CT7UserSet>(s, n, &CT7RuleSet::AddUser); }, true, "Ref: <empty> a"},
    {"AppRef", Make<CT7AppRef>, [](CT7RuleSet& s, const char* n) { return Put<CT7AppSet>(s, n, &CT7RuleSet::AddApp); }, true, "Ref: <empty>a"},
    {"ContentRef", Make<CT7ContentRef>, [](CT7RuleSet& s, const char* n) { return Put<CT7ContentSet>(s, n, &CT7RuleSet::AddContent); }, true, "Ref: <empty>a"},
    {"ProtoRef", Make<CT7ProtoRef>, [](CT7RuleSet& s, const char* n) { return Put<CT7ProtoSet>(s, n, &CT7RuleSet::AddProto); }, true, "Ref: <empty>a"},
    {"UrlCatPolicyRef", Make<CT7UrlCatPolicyRef>, [](CT7RuleSet& s, const char* n) { return Put<CT7UrlCatPolicy>(s, n, &CT7RuleSet::AddUrlCatPolicy); }, true, "Ref: <empty> a"},
    {"UrlCatCondRef", Make<CT7UrlCatCondRef>, [](CT7RuleSet& s, const char* n) { return Put<CT7UrlCatCond>(s, n, &CT7RuleSet::AddUrlCatCond); }, true, "Ref: <empty> a"},
    {"ContentPolicyRef", Make<CT7ContentPolicyRef>, [](CT7RuleSet& s, const char* n) { return Put<CT7ContentPolicy>(s, n, &CT7RuleSet::AddContentPolicy); }, true, "Ref: <empty> a"},
    {"AgentPolicyRef", Make<CT7AgentPolicyRef>, [](CT7RuleSet& s, const char* n) { return Put<CT7AgentPolicy>(s, n, &CT7RuleSet::AddAgentPolicy); }, true, "Ref: <empty> a"},
    {"FilterRef", Make<CT7FilterRef>, [](CT7RuleSet& s, const char* n) { return Put<CT7Filter>(s, n, &CT7RuleSet::AddFilter); }, true, "Ref: <empty> a"},
    {"FilterGroupRef", Make<CT7FilterGroupRef>, [](CT7RuleSet& s, const char* n) { return Put<CT7FilterGroup>(s, n, &CT7RuleSet::AddFilterGroup); }, true, "Ref: <empty> a"},
    {"ConnRef", Make<CT7ConnRef>, [](CT7RuleSet& s, const char* n) { return Put<CT7ConnStd>(s, n, &CT7RuleSet::AddConn); }, true, "Ref: <empty>"},
    {"PARPRef", Make<CT7PARPRef>, [](CT7RuleSet& s, const char* n) { return Put<CT7PARP>(s, n, &CT7RuleSet::AddPARP); }, true, "Ref: <empty>a"},
    {"DevGroupRef", Make<CT7DevGroupRef>, [](CT7RuleSet& s, const char* n) { return Put<CT7DevGroup>(s, n, &CT7RuleSet::AddDevGroup); }, true, "Ref: <empty>"},
    {"ICMPParamRef", Make<CT7ICMPParamRef>, [](CT7RuleSet& s, const char* n) { return Put<CT7ICMPParam>(s, n, &CT7RuleSet::AddICMPParam); }, true, "Ref: <empty>"},
    {"TimeParamRef", Make<CT7TimeParamRef>, [](CT7RuleSet& s, const char* n) { return Put<CT7TimeParam>(s, n, &CT7RuleSet::AddTimeParam); }, true, "Ref: <empty>"},
};

// A cast to a reference type throws std::bad_cast when the object is no reference class, so a
// wrong row ends the test there instead of passing on a null pointer.
CT7RefInterface& Ref(const std::unique_ptr<CT7Obj>& object) { return dynamic_cast<CT7RefInterface&>(*object); }

using t7objtest::Described;

TEST(T7Refs, EveryReferenceClassBindsReleasesAndCopies) {
    for (const RefCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The first set sits on the heap because the test destroys it while ref is still alive.
        // The other two are locals declared before the references made for them, so they outlive
        // those references.
        auto firstSet = std::make_unique<CT7RuleSet>();
        CT7RuleSet& first = *firstSet;
        CT7RuleSet second, third;
        CT7Obj* target = c.put(first, "a");
        // Three different non-zero parts make a copied id recognisable: after binding, part 1 of
        // the reference's id must read 2.
        target->m_oid[0] = 1, target->m_oid[1] = 2, target->m_oid[2] = 3;
        // The same name exists in the second set but not in the third. The copies further down
        // depend on this to tell rebinding from keeping a bare name.
        CT7Obj* twin = c.put(second, "a");

        // The owner given here is the set that SetRef searches later, which is why the name "a"
        // leads to target and not to twin.
        std::unique_ptr<CT7Obj> ref(c.make(&first));
        EXPECT_STREQ(ref->GetTypeName(), c.name);
        EXPECT_EQ(ref->GetType(), T7TypeId(c.name));
        EXPECT_EQ(Ref(ref).GetTarget(), nullptr);

        // Both sides of the link, name and id copied.
        ASSERT_TRUE(Ref(ref).SetTarget(target).IsOk());
        EXPECT_TRUE(ref->References().Contains(target));
        EXPECT_TRUE(target->Referrers().Contains(ref.get()));
        EXPECT_STREQ(Ref(ref).GetRefName(), "a");
        EXPECT_EQ(Ref(ref).GetRefOid()[1], 2);
        EXPECT_EQ(Described(*ref), "Ref: a");

        // Release empties name and id.
        ref->ReleaseRefs();
        EXPECT_EQ(Ref(ref).GetTarget(), nullptr);
        EXPECT_STREQ(Ref(ref).GetRefName(), "");
        // The bitwise OR of the three parts is zero only when each part is zero.
        EXPECT_EQ(Ref(ref).GetRefOid()[0] | Ref(ref).GetRefOid()[1] | Ref(ref).GetRefOid()[2], 0);
        EXPECT_FALSE(target->Referrers().Contains(ref.get()));
        EXPECT_EQ(ref->References().Count(), 0);

        // By name in the owner; an unknown name stays with its id.
        EXPECT_TRUE(Ref(ref).SetRef("a", nullptr).IsOk());
        EXPECT_EQ(Ref(ref).GetTarget(), target);
        const int32_t oid[3] = {7, 8, 9};
        // A failed lookup still changes the reference: it returns code 6, drops the old link on
        // both sides and stores the new name and id, so the reference can be resolved later.
        const CStatus missing = Ref(ref).SetRef("zz", oid);
        EXPECT_EQ(missing.Code(), 6);
        EXPECT_STREQ(missing.Text().CStr(), "Object zz not found");
        EXPECT_STREQ(Ref(ref).GetRefName(), "zz");
        EXPECT_EQ(Ref(ref).GetRefOid()[2], 9);
        EXPECT_FALSE(target->Referrers().Contains(ref.get()));
        EXPECT_TRUE(Ref(ref).SetRef("", nullptr).IsOk());
        EXPECT_STREQ(Ref(ref).GetRefName(), "");

        // A bound source: the copy binds to the same name in its own owner,
        // or keeps the name unbound where there is none.
        (void)Ref(ref).SetTarget(target);
        // NewInstance gives an empty object of the same class for another owner, and the test owns
        // it. CopyTo then goes by the name in that owner, so the copy ends at twin although the
        // source points to target.
        std::unique_ptr<CT7Obj> inSecond(ref->NewInstance(&second));
        ref->CopyTo(inSecond.get());
        EXPECT_EQ(Ref(inSecond).GetTarget(), twin);
        std::unique_ptr<CT7Obj> inThird(ref->NewInstance(&third));
        ref->CopyTo(inThird.get());
        EXPECT_EQ(Ref(inThird).GetTarget(), nullptr);
        EXPECT_STREQ(Ref(inThird).GetRefName(), "a");

        // An unbound source that keeps a name: by name binds, bound-only empties.
        std::unique_ptr<CT7Obj> loose(c.make(&third));
        EXPECT_EQ(Ref(loose).SetRef("a", nullptr).Code(), 6);
        EXPECT_EQ(Described(*loose), c.unboundDescription);
        std::unique_ptr<CT7Obj> copy(loose->NewInstance(&second));
        loose->CopyTo(copy.get());
        EXPECT_EQ(Ref(copy).GetTarget(), c.byName ? twin : nullptr);
        EXPECT_STREQ(Ref(copy).GetRefName(), c.byName ? "a" : "");

        // A target that goes away unbinds its referrers and leaves the name
        // (Clear keeps some sections; the rule set's end takes them all).
        firstSet.reset();
        EXPECT_EQ(Ref(ref).GetTarget(), nullptr);
        EXPECT_STREQ(Ref(ref).GetRefName(), "a");
        EXPECT_EQ(ref->References().Count(), 0);
    }
}

TEST(T7Refs, ConnectionStateCustomApplicationsAndEmbeddedOwners) {
    CT7RuleSet set;
    CT7ConnRef conn(&set);
    // A connection reference answers -1 while it has no target and 0 once it is bound to this
    // default connection.
    EXPECT_EQ(conn.GetRefState(), -1);
    CT7ConnStd target(&set);
    (void)conn.SetTarget(&target);
    EXPECT_EQ(conn.GetRefState(), 0);
    (void)conn.SetTarget(nullptr);

    CT7CustomAppRef app(&set);
    // Custom applications are looked up by number instead of by name. The number stays after the
    // failed lookup and shows up in the description.
    EXPECT_EQ(app.SetRef(42).Code(), 6);
    EXPECT_EQ(Described(app), "Ref: <empty>-42");
    CT7CustomApp custom;
    custom.m_info.m_nId = 42;
    ASSERT_TRUE(custom.Rename("mine").IsOk());
    // The reference is later compared with the pointer returned here and not with the address of
    // the local custom, since the returned object is the one the set holds.
    CT7CustomApp* stored = set.AddCustomApp(&custom, 0);
    ASSERT_TRUE(app.SetRef(42).IsOk());
    EXPECT_EQ(app.m_pTarget, stored);
    EXPECT_EQ(Described(app), "Ref: mine");
    EXPECT_EQ(app.GetKey(), CBasicString("Ref: mine"));

    // A rule's references belong to the rule and its owner.
    CT7Rule rule(&set);
    EXPECT_EQ(rule.m_src.m_pParent, &rule);
    EXPECT_EQ(rule.m_timeParam.m_pOwner, &set);
    EXPECT_EQ(rule.m_src.GetRefState(), 0);  // only connection references answer a state
}

}  // namespace

namespace {

// The unresolved-reference check names the holder's type; a reference on
// its own has no holder and its message begins with a blank.
TEST(T7RefCheck, UnresolvedMessageNamesTheHolderOrNothing) {
    // kind is the word the message uses for the target. It differs from the type name and cannot
    // be derived from it: AgentPolicyRef, for example, reports "user agent".
    struct Row {
        const char* type;
        const char* kind;
        CT7Obj* (*make)(CT7RuleSet*);
    } rows[] = {
        {"UrlCatCondRef", "urlcatcond", Make<CT7UrlCatCondRef>},
        {"UrlCatPolicyRef", "urlcatpolicy", Make<CT7UrlCatPolicyRef>},
        {"AgentPolicyRef", "user agent", Make<CT7AgentPolicyRef>},
        {"ContentPolicyRef", "filecontentpolicy", Make<CT7ContentPolicyRef>},
        {"ConnRef", "connection", Make<CT7ConnRef>},
        {"NetRef", "network", Make<CT7NetRef>},
        {"ServiceRef", "service", Make<CT7ServiceRef>},
        {"UserRef", "user", Make<CT7UserRef>},
        {"TimeParamRef", "time", Make<CT7TimeParamRef>},
    };
    T7RegisterTypes();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        CT7RuleSet set;
        std::unique_ptr<CT7Obj> ref(row.make(&set));
        ASSERT_NE(ref, nullptr);
        ASSERT_TRUE(ref->Rename("r").IsOk());
        auto* binder = dynamic_cast<CT7RefInterface*>(ref.get());
        ASSERT_NE(binder, nullptr);
        // The lookup has to fail here. It leaves "x" as the stored name, which ResolveRefs then
        // reports as unresolved.
        EXPECT_EQ(binder->SetRef("x", nullptr).Code(), 6);
        EXPECT_EQ(t7objtest::NewestMessage(ref->ResolveRefs()),
                  std::string(" r: Reference to ") + row.kind + " object x is unresolved");
        CT7Rule holder(&set);
        ASSERT_TRUE(holder.Rename("h").IsOk());
        // The parent is set by hand to act as holder. It adds its type "Rule" to the message,
        // while the name shown remains the reference's own "r" and not the holder's "h".
        ref->m_pParent = &holder;
        EXPECT_EQ(t7objtest::NewestMessage(ref->ResolveRefs()),
                  std::string("Rule r: Reference to ") + row.kind + " object x is unresolved");
        // holder is declared after ref and so is destroyed first; clearing the pointer keeps ref
        // from pointing at a dead parent.
        ref->m_pParent = nullptr;
    }
}

}  // namespace
