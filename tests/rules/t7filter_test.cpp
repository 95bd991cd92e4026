// Filter objects: entries, filters with their service reference, filter
// groups and references: text format, binding, copies, descriptions, diff.

#include "T7SrvTest.h"

#include "transobj7/t7diff.h"

#include <string>

using namespace t7srvtest;

namespace {

std::string Entry(const char* name, const std::string& tags) { return Obj("FilterEntry", name, tags); }

TEST(Filter, EntryDefaultsAndText) {
    CT7RuleSet owner;
    CT7FilterEntry fresh;
    // A new entry starts with oe 1024, whereas text without the tag gives 0, as the first case
    // shows. Reading therefore overwrites the constructor's value and does not leave it standing.
    EXPECT_EQ(fresh.m_oe, 1024);
    struct Case {
        std::string tags;
        int dir, type, action, os, oe;
        const char* patt;
        bool printsAction;
    };
    // Absent dir and type read as 1, and absent action and os as 0. Printing leaves out an action
    // of 0, so the third case, which spells out action={0}, loses the tag when printed.
    const Case cases[] = {
        {"", 1, 1, 0, 0, 0, "", false},  // "oe" absent reads as 0
        {"\tdir={2}\n\ttype={3}\n\taction={4}\n\tos={5}\n\toe={6}\n\tpatt={GET /}\n", 2, 3, 4, 5, 6, "GET /", true},
        {"\taction={0}\n\toe={1024}\n", 1, 1, 0, 0, 1024, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tags);
        auto entry = ReadAs<CT7FilterEntry>(Entry("e", c.tags), &owner);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->m_dir, c.dir);
        EXPECT_EQ(entry->m_type, c.type);
        EXPECT_EQ(entry->m_action, c.action);
        EXPECT_EQ(entry->m_os, c.os);
        EXPECT_EQ(entry->m_oe, c.oe);
        EXPECT_STREQ(entry->m_patt.CStr(), c.patt);
        const std::string printed = Printed(*entry);
        EXPECT_EQ(printed.find("action=") != std::string::npos, c.printsAction);
        auto again = ReadAs<CT7FilterEntry>(printed, &owner);
        EXPECT_EQ(Printed(*again), printed);
        // The copy starts with oe 1024, so in the first case CopyTo has to carry the 0 across.
        CT7FilterEntry copy;
        entry->CopyTo(&copy);
        EXPECT_EQ(Printed(copy), printed);
    }
}

TEST(Filter, FilterTextKeepsOnlyEntriesAndChecksTheServiceType) {
    CT7RuleSet owner;
    AddSet(owner, "web");
    // A known type that does not belong in the list is dropped: three objects go in and two
    // entries come out, with b moving up to index 1.
    const std::string entries = Entry("a", "\tpatt={x}\n") + Obj("ServiceRef", "stray", "\tref={web}\n") +
                                Entry("b", "\tpatt={y}\n");
    const std::string srv = "\tsrv={\n" + Obj("ServiceRef", "f:srv", "\tref={web}\n") + "}\n";
    auto filter = ReadAs<CT7Filter>(Obj("Filter", "f", "\tpattlist={\n" + entries + "}\n" + srv + "\taction={2}\n"),
                                    &owner);
    ASSERT_NE(filter, nullptr);
    ASSERT_EQ(filter->m_pattlist.Count(), 2);
    EXPECT_STREQ(filter->m_pattlist.GetAt(1)->m_patt.CStr(), "y");
    EXPECT_EQ(filter->m_pattlist.GetAt(0)->m_pParent, filter.get());
    EXPECT_EQ(filter->m_srv.GetTarget(), owner.FindService("web"));
    EXPECT_EQ(filter->m_action, 2);
    EXPECT_EQ(Described(*filter), "f for web");
    const std::string printed = Printed(*filter);
    auto again = ReadAs<CT7Filter>(printed, &owner);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Printed(*again), printed);

    struct Bad {
        std::string tags;
        int code;
        const char* message;
    };
    // Two things are errors here, unlike the stray object above: a wrong reference type under srv
    // and a type name that does not exist.
    const Bad bad[] = {
        {"\tsrv={\n" + Obj("NetRef", "n", "\tref={web}\n") + "}\n", 7, "(pos=%) type mismatch NetRef!=ServiceRef"},
        {"\tpattlist={\n" + Entry("a", "") + "Nothing{}\n}\n", 2, "object of type 'Nothing' does not exist"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.tags);
        CStatus status(0);
        EXPECT_EQ(Read(Obj("Filter", "f", b.tags), &owner, &status), nullptr);
        EXPECT_EQ(status.Code() == 7 || status.Code() == 2, true);
        std::string first = FirstMessage(status);
        const std::string want = b.message;
        // The expected text is split at %, which stands for a position: the message must begin
        // with "(pos=" and contain ") type mismatch NetRef!=ServiceRef" somewhere. Without a % the
        // whole message must match.
        const size_t wild = want.find('%');
        if (wild == std::string::npos) {
            EXPECT_EQ(first, want);
        } else {
            EXPECT_EQ(first.substr(0, wild), want.substr(0, wild));
            EXPECT_NE(first.find(want.substr(wild + 1)), std::string::npos) << first;
        }
    }
    // Without "srv" the filter is unbound and describes itself by name.
    auto plain = ReadAs<CT7Filter>(Obj("Filter", "p", ""), &owner);
    EXPECT_EQ(plain->m_srv.GetTarget(), nullptr);
    EXPECT_EQ(Described(*plain), "p");
}

TEST(Filter, ServiceByNameAndCopies) {
    CT7RuleSet first, second;
    AddSet(first, "web");
    // Both rule sets have their own service set named web, which lets the test tell a rebound copy
    // from one that still points into the first set.
    CT7ServiceSet* otherWeb = AddSet(second, "web");
    CT7Filter filter(&first);
    ASSERT_TRUE(filter.Rename("f").IsOk());
    EXPECT_TRUE(filter.SetServiceByName("web").IsOk());
    const CStatus missing = filter.SetServiceByName("nope");
    EXPECT_EQ(missing.Code(), 6);
    EXPECT_EQ(Message(missing), "Object nope not found");
    // A failed lookup also drops the earlier binding to web, so the name has to be set again
    // before the copy.
    EXPECT_EQ(filter.m_srv.GetTarget(), nullptr);
    EXPECT_TRUE(filter.SetServiceByName("web").IsOk());
    auto* entry = new CT7FilterEntry(&first);
    entry->m_patt = "x";
    filter.AddEntry(entry, 0, 1);
    filter.m_action = 3;

    std::unique_ptr<CT7Obj> copy(filter.Clone(&second));
    CT7Filter* f = copy->AsFilter();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_srv.GetTarget(), otherWeb);
    ASSERT_EQ(f->m_pattlist.Count(), 1);
    EXPECT_NE(f->m_pattlist.GetAt(0), entry);
    EXPECT_EQ(f->m_action, 3);
    // An empty name succeeds and unbinds. f was bound by the clone, so the copy below must clear
    // an existing target and not just skip an empty one.
    EXPECT_TRUE(filter.SetServiceByName("").IsOk());
    filter.CopyTo(f);
    EXPECT_EQ(f->m_srv.GetTarget(), nullptr);
}

TEST(Filter, GroupsAddCopyAndResolve) {
    CT7RuleSet owner;
    CT7Filter* a = owner.AddFilter(new CT7Filter(&owner), 1 << 30, 1);
    ASSERT_TRUE(a->Rename("a").IsOk());
    CT7Filter* b = new CT7Filter(&owner);
    ASSERT_TRUE(b->Rename("b").IsOk());
    owner.AddFilter(b, 1 << 30, 1);
    CT7FilterGroup group(&owner);
    // Position 9 in an empty group simply appends. b then goes in front of a, and a name that the
    // owner does not know adds nothing, so the order is b, a.
    group.AddFilterByName("a", 9);
    group.AddFilterByName("b", 0);  // front
    group.AddFilterByName("none", 0);
    ASSERT_EQ(group.m_list.Count(), 2);
    EXPECT_EQ(group.m_list.GetAt(0)->GetTarget(), b);
    EXPECT_EQ(group.m_list.GetAt(1)->m_pParent, &group);

    // Read from text: an unbound reference and a dropped stray object.
    auto read = ReadAs<CT7FilterGroup>(
        Obj("FilterGroup", "g",
            "\tlist={\n" + Obj("FilterRef", "r", "\tref={a}\n") + Obj("FilterEntry", "x", "") +
                Obj("FilterRef", "r", "\tref={later}\n\trefid={4,5,6}\n") + "}\n"),
        &owner);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->m_list.Count(), 2);
    EXPECT_EQ(read->m_list.GetAt(0)->GetTarget(), a);
    // The owner has no filter named "later" yet. The reference is kept with its name and refid and
    // printed again unchanged, so it can be bound once such a filter exists.
    EXPECT_EQ(read->m_list.GetAt(1)->GetTarget(), nullptr);
    EXPECT_EQ(Described(*read->m_list.GetAt(1)), "Ref: <empty> later");
    EXPECT_STREQ(read->m_list.GetAt(1)->GetKey().CStr(), "Ref: <empty> later");
    const std::string printed = Printed(*read);
    EXPECT_NE(printed.find("\t\t\tref={later}\n\t\t\trefid={4,5,6}\n"), std::string::npos);
    EXPECT_EQ(Printed(*ReadAs<CT7FilterGroup>(printed, &owner)), printed);

    // A copy skips the unbound reference.
    std::unique_ptr<CT7Obj> copy(read->Clone(&owner));
    ASSERT_EQ(copy->AsFilterGroup()->m_list.Count(), 1);
    EXPECT_EQ(copy->AsFilterGroup()->m_list.GetAt(0)->GetTarget(), a);

    // Resolve reports through the reference only.
    const CStatus missing = read->m_list.GetAt(1)->Resolve();
    EXPECT_EQ(missing.Code(), 6);
    EXPECT_EQ(Message(missing), "filter object 'later' not found");
    CT7Filter* later = owner.AddFilter(new CT7Filter(&owner), 1 << 30, 1);
    ASSERT_TRUE(later->Rename("later").IsOk());
    // Resolving the group goes through its references; "later" now exists in the owner, so the
    // second one gets its target.
    read->Resolve();
    EXPECT_EQ(read->m_list.GetAt(1)->GetTarget(), later);

    CT7FilterGroupRef groupRef(&owner);
    (void)groupRef.SetRef("g", nullptr);
    EXPECT_EQ(Message(groupRef.Resolve()), "filterGroup object 'g' not found");
    CT7RuleSet elsewhere;
    CT7FilterGroup* far = elsewhere.AddFilterGroup(new CT7FilterGroup(&elsewhere), 1 << 30, 1);
    ASSERT_TRUE(far->Rename("g").IsOk());
    // The owner has no group g, so the lookup falls to this hook. It captures nothing and finds
    // the other rule set through the context pointer, which must point to a CT7RuleSet for the
    // cast to hold.
    owner.m_resolver = [](CT7Obj*, const char* name, void* context) -> CT7Obj* {
        return static_cast<CT7RuleSet*>(context)->FindFilterGroup(name);
    };
    owner.m_pResolverContext = &elsewhere;
    EXPECT_TRUE(groupRef.Resolve().IsOk());
    // elsewhere is declared after groupRef and so is destroyed first; the reference is unbound
    // next, before the set with its target goes away.
    EXPECT_EQ(groupRef.GetTarget(), far);
    (void)groupRef.SetTarget(nullptr);

    struct Missing {
        const char* type;
        const char* message;
    };
    // A reference without ref is refused, whereas a filter without srv is accepted as unbound.
    for (const Missing& m : {Missing{"FilterRef", "key 'ref' not found in FilterRef"},
                             Missing{"FilterGroupRef", "key 'ref' not found in FilterGroupRef"}}) {
        CStatus status(0);
        EXPECT_EQ(Read(Obj(m.type, "r", ""), &owner, &status), nullptr);
        EXPECT_EQ(FirstMessage(status), m.message);
    }
    // Release empties the group.
    group.ReleaseRefs();
    EXPECT_EQ(group.m_list.Count(), 0);
}

TEST(Filter, DiffOfEntriesServiceAndReferences) {
    CT7RuleSet owner;
    AddSet(owner, "web");
    AddSet(owner, "mail");
    CT7Filter one(&owner), two(&owner);
    ASSERT_TRUE(one.SetServiceByName("web").IsOk());
    ASSERT_TRUE(two.SetServiceByName("mail").IsOk());
    // Both texts start with a placeholder; for srv the call replaces them with the descriptions of
    // the references.
    CBasicString mine("printed"), theirs("printed");
    CT7DiffSection root;
    EXPECT_EQ(one.DiffProperty(&root, &two, "srv", &mine, &theirs, 0), 1);
    EXPECT_STREQ(mine.CStr(), "Ref: web");
    EXPECT_STREQ(theirs.CStr(), "Ref: mail");
    EXPECT_EQ(one.DiffProperty(nullptr, &two, "pattlist", &mine, &theirs, 0), 0);
    auto* entry = new CT7FilterEntry(&owner);
    ASSERT_TRUE(entry->Rename("e").IsOk());
    one.AddEntry(entry, 0, 1);
    EXPECT_EQ(one.DiffProperty(&root, &two, "pattlist", &mine, &theirs, 3), 1);
    CT7DiffSection* child = nullptr;
    // The root was also passed to the srv comparison, so the section is searched by its label
    // "Pattern List" and not taken as the first child. The 3 passed to the call comes back as its
    // kind.
    for (CT7DiffSection* s = root.m_pFirstChild; s != nullptr; s = s->m_pNext)
        if (s->m_key == "Pattern List") child = s;
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->m_actions.GetAt(0).m_kind, 3);
    EXPECT_EQ(one.DiffProperty(nullptr, nullptr, "pattlist", &mine, &theirs, 2), 1);

    CT7Filter* a = owner.AddFilter(new CT7Filter(&owner), 1 << 30, 1);
    ASSERT_TRUE(a->Rename("a").IsOk());
    CT7FilterGroup g1(&owner), g2(&owner);
    g1.AddFilterByName("a", 0);
    EXPECT_EQ(g1.DiffProperty(nullptr, &g2, "list", &mine, &theirs, 0), 1);
    // The two groups hold separate reference objects to the same filter, and the answer turns to
    // 0, so references are not matched by their own address.
    g2.AddFilterByName("a", 0);
    EXPECT_EQ(g1.DiffProperty(nullptr, &g2, "list", &mine, &theirs, 0), 0);
    EXPECT_EQ(g1.DiffProperty(nullptr, &one, "list", &mine, &theirs, 0), 1);  // not a group: empty list
}

}  // namespace
