// The root object: reference links, usage, copies, base answers; the typed
// lists and maps.

#include "rules/T7Probe.h"
#include "transobj7/ruleobj7.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(T7Root, ReferenceLinksAreTwoSidedAndIdempotent) {
    CT7Probe a, b, stranger;
    a.AddReference(&b);
    // Adding the same link again, or adding null, changes nothing: both sides still count one
    // entry afterwards.
    a.AddReference(&b);
    a.AddReference(nullptr);
    EXPECT_EQ(a.References().Count(), 1);
    EXPECT_TRUE(a.References().Contains(&b));
    EXPECT_EQ(b.Referrers().Count(), 1);
    EXPECT_TRUE(b.Referrers().Contains(&a));

    // Removing an object that was never linked must leave both the existing link and the stranger
    // untouched, and null is accepted as well.
    a.RemoveReference(&stranger);
    a.RemoveReference(nullptr);
    EXPECT_EQ(a.References().Count(), 1);
    EXPECT_EQ(b.Referrers().Count(), 1);
    EXPECT_EQ(stranger.Referrers().Count(), 0);

    a.RemoveReference(&b);
    EXPECT_EQ(a.References().Count(), 0);
    EXPECT_EQ(b.Referrers().Count(), 0);
}

TEST(T7Root, DestroyingEitherSideDropsTheLink) {
    // Target destroyed first: the referrer forgets it and unbinds.
    auto referrer = std::make_unique<CT7Probe>();
    // Both objects are on the heap so that the test decides which side goes first, instead of
    // leaving it to the order of the locals.
    auto target = std::make_unique<CT7Probe>();
    referrer->SetTarget(target.get());
    target.reset();
    EXPECT_EQ(referrer->m_pTarget, nullptr);
    EXPECT_EQ(referrer->References().Count(), 0);

    // Referrer destroyed first: the target's referrer set empties.
    target = std::make_unique<CT7Probe>();
    CT7Probe second;
    referrer->SetTarget(target.get());
    second.SetTarget(target.get());
    // Two probes refer to the target at this point. Destroying one may take away just its own
    // link, so the count goes from 2 to 1 and second stays in the set.
    referrer.reset();
    EXPECT_EQ(target->Referrers().Count(), 1);
    EXPECT_TRUE(target->Referrers().Contains(&second));
    second.SetTarget(nullptr);
    EXPECT_EQ(target->Referrers().Count(), 0);
}

TEST(T7Root, UsageGoesToTheGlobalOrLocalMapByKey) {
    // The key is built from the type name, "::", the prefix with a colon when there is one, and
    // the object name: "sub" and "r1" give "Probe::sub:r1". A null prefix and an empty one give
    // the same key. The global flag picks the map, and a usage of 0 or -1 is not saved.
    struct Case {
        int global;
        const char* prefix;
        int usage;
        const char* key;  // null: nothing saved
        bool inGlobal;
    };
    const Case cases[] = {
        {0, nullptr, 3, "Probe::r1", false},
        {1, nullptr, 3, "Probe::r1", true},
        {0, "", 2, "Probe::r1", false},
        {0, "sub", 2, "Probe::sub:r1", false},
        {1, "sub", 7, "Probe::sub:r1", true},
        {0, nullptr, 0, nullptr, false},
        {1, nullptr, -1, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key != nullptr ? c.key : "(none)");
        CT7Probe object;
        ASSERT_TRUE(object.Rename("r1").IsOk());
        object.m_global = c.global;
        object.m_usage = c.usage;
        // The value does not fit in 32 bits, so a narrower type anywhere on the way through save
        // and load would change it.
        object.m_lastUsage = 5000000000LL;
        CT7UsageMap local, global;
        object.SaveUsage(local, global, c.prefix);
        if (c.key == nullptr) {
            EXPECT_EQ(local.Count() + global.Count(), 0);
            // Rows without a key end here, because the lookups below need a key to search for.
            continue;
        }
        const CT7UsageMap& where = c.inGlobal ? global : local;
        const CT7UsageMap& other = c.inGlobal ? local : global;
        ASSERT_NE(where.Find(c.key), nullptr);
        EXPECT_EQ(other.Count(), 0);
        EXPECT_EQ(where.Find(c.key)->m_value.usage, c.usage);
        EXPECT_EQ(where.Find(c.key)->m_value.lastUsage, 5000000000LL);

        // Load finds it whichever map holds it, whatever the flag says now.
        CT7Probe loaded;
        ASSERT_TRUE(loaded.Rename("r1").IsOk());
        // The flag is turned round on purpose, 0 to 1 and 1 to 0, so the load cannot succeed by
        // looking just in the map the flag names.
        loaded.m_global = 1 - c.global;
        loaded.LoadUsage(local, global, c.prefix);
        EXPECT_EQ(loaded.m_usage, c.usage);
        EXPECT_EQ(loaded.m_lastUsage, 5000000000LL);
    }
}

TEST(T7Root, LoadUsagePrefersTheLocalMapAndDefaultsToZero) {
    CT7UsageMap local, global;
    // Both maps hold the key with different numbers, so the result shows which one was read: 4 and
    // 40 come from the local map, 9 and 90 would come from the global one.
    local.GetOrAdd("Probe::x") = CT7Usage{4, 40};
    global.GetOrAdd("Probe::x") = CT7Usage{9, 90};
    CT7Probe object;
    ASSERT_TRUE(object.Rename("x").IsOk());
    object.LoadUsage(local, global, nullptr);
    EXPECT_EQ(object.m_usage, 4);
    EXPECT_EQ(object.m_lastUsage, 40);
    // The object still carries 4 and 40 from the first load. With no entry for "y" the load must
    // overwrite them with zeros and not leave the old numbers standing.
    ASSERT_TRUE(object.Rename("y").IsOk());
    object.LoadUsage(local, global, nullptr);
    EXPECT_EQ(object.m_usage, 0);
    EXPECT_EQ(object.m_lastUsage, 0);
}

TEST(T7Root, CloneCopiesTheBaseFieldsButNotIdUsageOrLinks) {
    CT7Probe source, target;
    ASSERT_TRUE(source.Rename("web").IsOk());
    ASSERT_TRUE(source.SetComment("line1\r\nline2").IsOk());
    source.m_readOnly = 1;
    source.m_origin = "import";
    source.m_global = 1;
    source.SetRGB(1, 2, 3);
    source.m_oid[0] = 5;
    source.m_oid[1] = 6;
    source.m_oid[2] = 7;
    source.m_usage = 12;
    source.m_nImportIndex = 4;
    // Without a link on the source, the check that the clone has no references would prove
    // nothing.
    source.AddReference(&target);

    // Clone returns a new object that the caller owns, hence the unique_ptr.
    std::unique_ptr<CT7Obj> copy(source.Clone(nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetTypeName(), "Probe");
    EXPECT_STREQ(copy->GetName(), "web");
    EXPECT_STREQ(copy->GetComment(), "line1\r\nline2");
    EXPECT_EQ(copy->m_readOnly, 1);
    EXPECT_STREQ(copy->GetOrigin(), "import");
    EXPECT_EQ(copy->m_global, 1);
    int r, g, b;
    copy->GetRGB(r, g, b);
    // The colour parts are single digits, so 1, 2 and 3 combine to 123 and one comparison covers
    // both their values and their order.
    EXPECT_EQ(r * 100 + g * 10 + b, 123);
    EXPECT_EQ(copy->m_nImportIndex, 4);
    EXPECT_FALSE(copy->HasCompleteOid());
    // -1 is the value of a freshly made object, so the source's count of 12 was not taken over.
    EXPECT_EQ(copy->m_usage, -1);
    EXPECT_EQ(copy->References().Count(), 0);

    EXPECT_TRUE(source.HasOid(5, 6, 7));
    EXPECT_FALSE(source.HasOid(5, 6, 8));
    // An id with a zero part matches nothing, not even a query with the same three numbers.
    // Objects without a complete id therefore never look equal by id.
    source.m_oid[2] = 0;
    EXPECT_FALSE(source.HasOid(5, 6, 0));

    // The abstract root cannot be created, so it cannot be cloned.
    CT7Obj root;
    EXPECT_EQ(root.Clone(nullptr), nullptr);
}

TEST(T7Root, BaseAnswers) {
    CT7Obj root;
    EXPECT_STREQ(root.GetTypeName(), "Unknown");
    EXPECT_EQ(root.GetType(), -1);
    EXPECT_EQ(root.m_usage, -1);
    EXPECT_EQ(root.GetRefState(), 0);
    EXPECT_EQ(root.MatchAddress(1, 0x0a000001, 0xffffffff, nullptr), 0);
    EXPECT_TRUE(root.ResolveRefs().IsOk());
    EXPECT_EQ(root.AsNetBase(), nullptr);
    EXPECT_EQ(root.AsRuleSet(), nullptr);
    EXPECT_EQ(root.AsAgentPolicyRef(), nullptr);

    mp2map vars;
    // Both directions must answer alike on the base class: code 3 and a message that ends in the
    // type name of the object.
    for (const CStatus& status : {root.ConvertFromVfw(vars, 0), root.ConvertToVfw(vars, 0)}) {
        EXPECT_EQ(status.Code(), 3);
        EXPECT_STREQ(status.Text().CStr(), "No Velt  conversion for Obj Type Unknown");
    }
    CT7Probe probe;
    EXPECT_STREQ(probe.ConvertToVfw(vars, 1).Text().CStr(), "No Velt  conversion for Obj Type Probe");
    // A refused conversion leaves the caller's map as it was.
    EXPECT_EQ(vars.Count(), 0);

    ASSERT_TRUE(probe.Rename("n").IsOk());
    CBasicString text;
    probe.DescribeFull(text);
    EXPECT_STREQ(text.CStr(), "n");
}

TEST(T7Root, SkipCommentsFlagKeepsTheComment) {
    CT7Probe object;
    ASSERT_TRUE(object.SetComment("kept").IsOk());
    // The flag is static and so holds for all objects in the process. While it is on, SetComment
    // and Parse still report success but leave the stored comment alone.
    CT7Obj::SetSkipComments(true);
    ASSERT_TRUE(object.SetComment("dropped").IsOk());
    mp2map tags;
    tags["name"] = "n";
    tags["comment"] = "also dropped";
    const CStatus parsed = object.Parse(tags);
    // The flag is switched off before the results are checked, so a failed check below does not
    // leave it on for later tests.
    CT7Obj::SetSkipComments(false);
    EXPECT_TRUE(parsed.IsOk());
    EXPECT_STREQ(object.GetComment(), "kept");
}

// The printer writes values between braces as they are: a setter called
// directly refuses text whose braces do not balance and changes nothing,
// so what is printed always reads back the same.
TEST(T7Root, TextSettersRefuseUnbalancedBraces) {
    CT7RuleSet set;
    CT7NetSet* net = set.AddNet(new CT7NetSet(&set), 1 << 30, 1);
    ASSERT_TRUE(net->Rename("lan").IsOk());
    ASSERT_TRUE(net->SetComment("kept {text}").IsOk());
    CT7ConnStd conn(&set);
    CT7NetRef ref(&set);
    ASSERT_TRUE(ref.SetRef("lan", nullptr).IsOk());
    ASSERT_TRUE(conn.SetCycleDevice("eth{0}", 1).IsOk());
    ASSERT_TRUE(set.SetOrigin("central").IsOk());
    // The four texts fail in different ways: one never closed, one never opened, one with equal
    // counts but the closing brace first, and one with a single brace of two closed. Comparing
    // counts alone would let "x}{y" through.
    const char* const texts[] = {"a{b", "}", "x}{y", "{{}"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(net->SetComment(text).Code(), 2);
        // Unlike an unknown name, which replaces the stored one and returns code 6, a refused text
        // returns code 2 and leaves the binding to "lan" in place.
        EXPECT_EQ(ref.SetRef(text, nullptr).Code(), 2);
        EXPECT_EQ(set.SetOrigin(text).Code(), 2);
        EXPECT_EQ(conn.SetCycleDevice(text, 1).Code(), 2);
    }
    EXPECT_STREQ(net->GetComment(), "kept {text}");
    EXPECT_EQ(ref.GetTarget(), net);
    EXPECT_STREQ(net->m_origin.CStr(), "central");
    EXPECT_STREQ(conn.m_cycle[1].dev, "eth{0}");
    // A device name is cut to 15 characters: the kept part must balance.
    EXPECT_EQ(conn.SetCycleDevice("abcdefghijklmn{x}", 1).Code(), 2);
    // Here the brace is character 17 and falls away, leaving 15 plain letters. In the text before
    // it the brace was character 15 and stayed while its partner was cut off, so that one was
    // refused although the full text balances.
    EXPECT_TRUE(conn.SetCycleDevice("abcdefghijklmnop{", 1).IsOk());
    EXPECT_STREQ(conn.m_cycle[1].dev, "abcdefghijklmno");
    CBasicString printed;
    net->PrintTo(printed, 0, 1);
    EXPECT_NE(std::string(printed.CStr()).find("comment={kept {text}}"), std::string::npos) << printed.CStr();
}

TEST(T7Root, CollectRefsListsElevenLevelsOncePerPath) {
    CT7Probe a, b, c, d;
    a.AddReference(&b);
    a.AddReference(&c);
    b.AddReference(&d);
    c.AddReference(&d);  // d is reached along two paths
    CT7ObjPList list;
    list.Add(&a);  // emptied at depth 0
    a.CollectRefs(list, 0);
    // Four entries are b, c and d twice, once for each path. Results are not merged, so a caller
    // has to expect duplicates.
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.IndexOf(&a), -1);
    // Each reference is followed by what it references: b, d, c, d or c, d, b, d.
    EXPECT_EQ(list.GetAt(1), &d);
    EXPECT_EQ(list.GetAt(3), &d);

    // A cycle stops after eleven levels.
    CT7Probe x, y;
    x.AddReference(&y);
    y.AddReference(&x);
    x.CollectRefs(list, 0);
    // The four entries of the first call are gone, because a call at depth 0 empties the list. The
    // walk alternates y, x, y and so on, so entries 0 and 10 are both y.
    ASSERT_EQ(list.Count(), 11);
    EXPECT_EQ(list.GetAt(0), &y);
    EXPECT_EQ(list.GetAt(10), &y);
}

TEST(T7Lists, PointerListsNeverOwnButTheOwningListDoes) {
    auto* kept = new CT7Probe;
    {
        CT7ObjPList list;
        list.Add(kept);
        list.Add(nullptr);
        EXPECT_EQ(list.IndexOf(kept), 0);
    }
    // Writing to the object after the list's scope has ended is the actual check that the list did
    // not delete it.
    kept->m_usage = 3;  // still alive (ASan would report a use after free)
    {
        CT7OwningPtrList<CT7Obj> owning;
        owning.Add(kept);
        // Null entries are allowed, so the owning list must cope with them when it deletes its
        // contents.
        owning.Add(nullptr);
        owning.Add(new CT7Probe, 0);  // inserted after the first
        EXPECT_EQ(owning.GetAt(0), kept);
        EXPECT_NE(owning.GetAt(1), nullptr);
    }  // deletes both objects (a leak or double delete shows under ASan)
}

TEST(T7Lists, ValueListsKeepCopies) {
    CT7WeekTimeSpanList spans;
    CT7WeekTimeSpan span{10, 20};
    spans.Add(span);
    span.start = 99;
    // A position of -1 puts the value at the end, while 0 puts it behind entry 0. The starts go
    // from 10 to 10, 99 and then to 10, 1, 99.
    spans.Add(span, -1);
    spans.Add(CT7WeekTimeSpan{1, 2}, 0);
    ASSERT_EQ(spans.Count(), 3);
    EXPECT_EQ(spans.GetAt(0).start, 10);
    EXPECT_EQ(spans.GetAt(1).start, 1);
    EXPECT_EQ(spans.GetAt(2).start, 99);

    CT7DiffActionList actions;
    CT7DiffAction action;
    EXPECT_EQ(action.m_kind, 0);
    EXPECT_EQ(action.m_firstPos, -1);
    EXPECT_EQ(action.m_secondPos, -1);
    action.m_kind = 4;
    action.m_addedKey = "k";
    actions.Append(action);
    // Reset is not the same as a new object: the positions become 0, while the constructor sets
    // them to -1. The entry already appended is a copy and keeps its kind and key.
    action.Reset();
    EXPECT_EQ(action.m_firstPos, 0);
    EXPECT_TRUE(action.m_addedKey.IsEmpty());
    EXPECT_EQ(actions.GetAt(0).m_kind, 4);
    EXPECT_STREQ(actions.GetAt(0).m_addedKey.CStr(), "k");
}

// Google Test runs suites whose name ends in DeathTest before the others. Each statement runs in a
// child process, and the second argument must match what that process prints to stderr.
TEST(T7ListsDeathTest, GetAtOutOfRangeStopsInEveryBuild) {
    CT7NetSetList list;
    list.Add(nullptr);
    // The null entry counts, so the list has one element and 1 is the first index past its end.
    EXPECT_DEATH((void)list.GetAt(1), "i>=0&&i<m_num");
    EXPECT_DEATH((void)list.GetAt(-1), "i>=0&&i<m_num");
    CT7PortLimitList ports;
    EXPECT_DEATH((void)ports.GetAt(0), "i>=0&&i<m_num");
}

TEST(T7Maps, ObjMapFindAddGetOrAdd) {
    CT7ObjMap map;
    CT7Probe a, b;
    // The result is a reference to the value inside the map. A missing key is entered with a null
    // value first, so merely asking this way makes the map grow, unlike Find.
    CT7Obj*& slot = map.GetOrAdd("web");
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(map.Count(), 1);
    ASSERT_NE(map.Find("web"), nullptr);
    slot = &a;
    EXPECT_EQ(&map.GetOrAdd("web"), &slot);  // present: the same slot
    EXPECT_EQ(map.GetOrAdd("web"), &a);

    EXPECT_EQ(map.Add("web", &b)->m_value, &a);  // the existing entry stays
    EXPECT_EQ(map.Add("mail", &b)->m_value, &b);
    EXPECT_EQ(map.Find("nothing"), nullptr);

    // Key order is byte order.
    map.Add("Zed", &a);
    // The key starts with byte 195 and must come after "web", whose first byte is 119. Compared as
    // signed characters it would be negative and sort in front of "Zed".
    map.Add("\xc3\xa4", &a);
    std::string order;
    for (auto* node = map.First(); node != nullptr; node = map.Next(node)) order += std::string(node->GetKey().CStr()) + ",";
    EXPECT_EQ(order, "Zed,mail,web,\xc3\xa4,");
}

TEST(T7Maps, IntegerKeysCompareSigned) {
    CT7ConnectorIDMap map;
    map.Add(5, "five");
    map.Add(-3, "minus three");
    map.Add(100, "hundred");
    // As an unsigned number -3 would be larger than 100 and come last.
    EXPECT_EQ(map.First()->GetKey(), -3);
    EXPECT_STREQ(map.Find(5)->m_value.CStr(), "five");

    CT7CustomAppMap apps;
    EXPECT_EQ(apps.GetOrAdd(7), nullptr);
}

TEST(T7Maps, FileBackRefNodeCloneIsIndependent) {
    CT7FileBackRefMap map;
    mp2map refs;
    refs["a.txt"] = "x";
    CT7FileBackRefMap::Node* node = map.Add("defs", refs);
    ASSERT_NE(node, nullptr);
    // Clone returns a base pointer, so it is cast back to the node type of this map. The cloned
    // node belongs to the caller and not to the map.
    std::unique_ptr<CT7FileBackRefMap::Node> copy(static_cast<CT7FileBackRefMap::Node*>(node->Clone()));
    copy->m_value["a.txt"] = "changed";
    copy->m_value["b.txt"] = "new";
    // The value is a map itself, so the clone has to copy it in depth. The original still reads
    // "x" and has one entry after the clone was changed and extended.
    EXPECT_STREQ(node->m_value.Find("a.txt")->GetValue().CStr(), "x");
    EXPECT_EQ(node->m_value.Count(), 1);
    EXPECT_STREQ(copy->GetKey().CStr(), "defs");

    CT7FileStampMap stamps;
    stamps.GetOrAdd("f") = 5000000000LL;
    EXPECT_EQ(stamps.Find("f")->m_value, 5000000000LL);
}

}  // namespace
