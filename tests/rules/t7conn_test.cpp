// Connection objects: text format at both feature levels, descriptions,
// references, copies, the per-tag comparison and the per-application form.

#include "T7ObjTest.h"

#include "base/RunProgram.h"
#include "transobj7/connobj7.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/t7diff.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

uint32_t Ip(const char* text) { return InetAddrCompat(text); }

using t7objtest::Described;
using t7objtest::Printed;

// Reads one object of any class from `text` for `set`.
std::unique_ptr<CT7Obj> Read(const std::string& text, CT7RuleSet& set, CStatus* status = nullptr) {
    // Read runs many times in one program, in some tests twice per loop round, so this
    // registration has to bear being repeated. Nothing here undoes it afterwards.
    T7RegisterTypes();
    CT7Obj* object = nullptr;
    int pos = 0;
    CStatus result = T7ReadObject(CBasicString(text.c_str()), pos, object, &set);
    if (status != nullptr) *status = result;
    // The returned pointer owns whatever the reader left in `object`, and null means nothing was
    // built. A caller that passes no status sees a failure at most through that null, so the tests
    // assert the pointer before they use it.
    return std::unique_ptr<CT7Obj>(object);
}

template <typename T>
T* Add(CT7RuleSet& set, const char* name) {
    // The object gets its rule set and a name here but is not yet listed in the set. The caller
    // still has to hand the raw pointer on, through AddConn, AddPARP or AddNet, or into an entry
    // list as the ConnApp test does.
    auto* object = new T(&set);
    EXPECT_TRUE(object->Rename(name).IsOk());
    return object;
}

CT7ConnStd* AddStd(CT7RuleSet& set, const char* name) {
    auto* conn = Add<CT7ConnStd>(set, name);
    // The set has to take in this very object and not a copy, because later checks compare
    // reference targets with the returned pointer by address.
    EXPECT_EQ(set.AddConn(conn, 1 << 30, 1), conn);
    return conn;
}

CT7PARP* AddPARP(CT7RuleSet& set, const char* name) {
    auto* parp = Add<CT7PARP>(set, name);
    // References bind to this object by its name. Two sets may each hold one called "p"; the copy
    // test tells them apart by address.
    EXPECT_EQ(set.AddPARP(parp, 1 << 30, 1), parp);
    return parp;
}

// Base tags and the required connection tags, ready for more lines.
std::string StdText(const std::string& extra, const char* type = "ConnStd") {
    // `extra` lands after the required tags and before the closing brace, so each line in it must
    // bring its own tab and line break. The result is a whole object and can be nested as a list
    // member; with another `type` it shows what that class asks for beyond these tags.
    return std::string(type) +
           "{\n\tname={c}\n\tcomment={}\n\tconnTimeout={60}\n\tconnIPType={EXPLICIT}\n\tconnIP={10.0.0.1}\n"
           "\tsamePort={0}\n" +
           extra + "}\n";
}

TEST(ConnText, PrintThenReadGivesTheSameTextAtBothFeatureLevels) {
    for (int level : {0, 14}) {
        SCOPED_TRACE(level);
        CT7RuleSet set;
        set.m_featureLevel = level;
        CT7ConnStd conn(&set);
        ASSERT_TRUE(conn.Rename("c").IsOk());
        conn.m_connIPType = kT7ConnExplicit;
        conn.m_connIP = Ip("10.1.2.0");
        conn.m_connMask = 8;
        conn.m_samePort = 1;
        conn.m_cycleType = 1;
        conn.m_cyclePrimWeight = 2;
        // Just slots 0 and 1 are filled because the older form, written at level 0, has room for
        // three entries. A fourth would be lost there and the texts of the two levels could not
        // both survive the round trip.
        conn.m_cycle[0] = {kT7CycleIP, Ip("10.9.9.9"), {}, 3};
        conn.m_cycle[1] = {kT7CycleDevice, 0, "eth1", 4};
        conn.m_vpnroute = 5;
        conn.m_fwdshape = "fast";
        const std::string text = Printed(conn);
        std::unique_ptr<CT7Obj> back = Read(text, set);
        ASSERT_NE(back, nullptr);
        // Equal text alone would also be seen if the first print had already dropped a value, so
        // the fields below are compared with what was set by hand.
        EXPECT_EQ(Printed(*back), text);
        const CT7ConnBase* read = back->AsConnBase();
        EXPECT_EQ(read->m_cycle[0].type, kT7CycleIP);
        EXPECT_EQ(read->m_cycle[1].type, kT7CycleDevice);
        EXPECT_STREQ(read->m_cycle[1].dev, "eth1");
        EXPECT_EQ(read->m_cycle[1].weight, 4);
        EXPECT_EQ(read->m_cyclePrimWeight, 2);
        EXPECT_EQ(read->m_connMask, 8u);
    }
}

// What the older form cannot carry (a primary weight of 0, which it reads as
// 1; the all-ones address of a "src" entry, which it reads as none) is read
// and written so that a text reads back as it was written in either form.
TEST(ConnText, WhatIsReadIsWrittenToReadBackTheSameInBothForms) {
    struct Case {
        const char* name;
        std::string text;
        // The primary weight expected after the first read and again after the second, at both
        // levels.
        int weight;
    };
    // The fourth number of cycleWeight is the primary weight, so {1,1,1,0} asks for 0 and is
    // expected to read as 1, just like the current tag with 0 or with no value. In the cut device
    // name, 14 letters and the line break make up the 15 characters that are kept.
    const Case cases[] = {
        {"empty current tag", "ConnStd{name{}comment{}connTimeout{}connIPType{}connIP{0.1.2.0}samePort{}cyclePrimWeight{}",
         1},
        {"current tag 0", StdText("\tcyclePrimWeight={0}\n"), 1},
        {"current tag 5", StdText("\tcyclePrimWeight={5}\n"), 5},
        {"older tag 0", StdText("\tcycleWeight={1,1,1,0}\n"), 1},
        {"src entry", StdText("\tcyclePrimWeight={2}\n\tcycleEntry1={ip,3,10.0.0.2}\n\tcycleEntry2={src,5}\n"), 2},
        {"older all-ones address", StdText("\tcycleIP={10.0.0.1,255.255.255.255,0.0.0.0}\n"), 1},
        // Device names: a cut to 15 characters that ends in a line break, and
        // blanks before a comma, which the written text would put at a value's end.
        {"device cut at a line break", StdText("\tcyclePrimWeight={2}\n\tcycleEntry1={dev,4,abcdefghijklmn\nxyz}\n"),
         2},
        {"device with a blank before a comma", StdText("\tcyclePrimWeight={2}\n\tcycleEntry1={dev,4,eth1 ,x}\n"), 2},
        {"older device with blanks", StdText("\tcycleDev={eth1,eth2 ,eth3}\n"), 1},
    };
    for (const Case& c : cases) {
        for (int level : {0, 14}) {
            SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
            CT7RuleSet set;
            set.m_featureLevel = level;
            std::unique_ptr<CT7Obj> first = Read(c.text, set);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->AsConnBase()->m_cyclePrimWeight, c.weight);
            // The input is not compared with this text, since reading may change it: a weight of 0
            // comes back as 1. What must hold is that the first print is stable, so that reading
            // and printing it once more gives the same characters.
            const std::string once = Printed(*first);
            std::unique_ptr<CT7Obj> second = Read(once, set);
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(second->AsConnBase()->m_cyclePrimWeight, c.weight);
            EXPECT_EQ(Printed(*second), once);
        }
    }
}

TEST(ConnText, TheOlderFormKeepsOnlyTheFirstThreeEntries) {
    // The feature level stays at its default, and the checks below rely on that default printing
    // the older cycle tags.
    CT7RuleSet set;
    CT7ConnStd conn(&set);
    ASSERT_TRUE(conn.Rename("c").IsOk());
    conn.m_cyclePrimWeight = 6;
    conn.m_cycle[0] = {kT7CycleIP, Ip("10.0.0.1"), {}, 2};
    conn.m_cycle[1] = {kT7CycleDynamic, 0, {}, 3};           // no address, no name: lost
    conn.m_cycle[2] = {kT7CycleSource, 0xFFFFFFFFu, {}, 0};  // weight 0: not in use
    // Its weight of 0 still takes the third place in cycleWeight, while its all-ones address is
    // written as 0.0.0.0.
    conn.m_cycle[3] = {kT7CycleIP, Ip("10.0.0.4"), {}, 1};
    // Slots 3 and 6 lie behind the three that the older tags can hold. They are filled here so
    // that the read-back can prove them gone.
    conn.m_cycle[6] = {kT7CycleDevice, 0, "eth7", 1};
    const std::string text = Printed(conn);
    // The numbers are the weights of slots 0, 1 and 2, followed by the primary weight: 2, 3, 0 and
    // then 6.
    EXPECT_NE(text.find("\tcycleWeight={2,3,0,6}\n"), std::string::npos);
    // The "src" entry's all-ones address has no text in this form.
    EXPECT_NE(text.find("\tcycleIP={10.0.0.1,0.0.0.0,0.0.0.0}\n"), std::string::npos);
    EXPECT_EQ(text.find("cycleEntry"), std::string::npos);

    std::unique_ptr<CT7Obj> back = Read(text, set);
    ASSERT_NE(back, nullptr);
    const CT7ConnBase* read = back->AsConnBase();
    // The older form has no type word, so a slot's type has to come from its address or name. Slot
    // 1 was dynamic and is written with neither, which makes it read as type 0, though its weight
    // of 3 survives.
    const int types[7] = {kT7CycleIP, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(read->m_cycle[i].type, types[i]) << i;
    EXPECT_EQ(read->m_cyclePrimWeight, 6);
    EXPECT_EQ(read->m_cycle[1].weight, 3);
}

TEST(ConnText, CycleEntryTagsAndFieldRules) {
    struct Case {
        const char* name;
        std::string extra;
        // Types are plain numbers here: 1 is an address, 2 dynamic, 3 the source address and 4 a
        // device. `dev1` is the name expected in slot 1, not in slot 0.
        int type0, weight0, type1;
        const char* dev1;
    };
    // A skipped cycleEntry leaves no hole: after the unknown word, the "dyn" of cycleEntry2 lands
    // in slot 0. A missing cycleEntry3 ends the reading, so cycleEntry4 is not seen. The older
    // tags keep their positions instead: with cycleDev={,eth2} slot 0 has no name and weight 0,
    // giving type 0, while slot 1 takes eth2 over 10.0.0.2.
    const Case cases[] = {
        {"unknown word then dyn", "\tcyclePrimWeight={1}\n\tcycleEntry1={bogus,5}\n\tcycleEntry2={ dyn , 3}\n", 2, 3, 0, ""},
        {"a missing tag ends the entries",
         "\tcyclePrimWeight={1}\n\tcycleEntry1={src,2}\n\tcycleEntry2={ip,4,10.0.0.2}\n\tcycleEntry4={dyn,1}\n", 3, 2, 1,
         ""},
        {"one token is skipped", "\tcyclePrimWeight={1}\n\tcycleEntry1={dev}\n\tcycleEntry2={dev,7,averyveryverylongname}\n",
         4, 7, 0, ""},
        {"older form: names win over addresses",
         "\tcycleIP={10.0.0.1,10.0.0.2}\n\tcycleDev={,eth2}\n\tcycleWeight={0,2}\n", 0, 0, 4, "eth2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CT7RuleSet set;
        std::unique_ptr<CT7Obj> object = Read(StdText(c.extra), set);
        ASSERT_NE(object, nullptr);
        const CT7ConnBase* conn = object->AsConnBase();
        EXPECT_EQ(conn->m_cycle[0].type, c.type0);
        EXPECT_EQ(conn->m_cycle[0].weight, c.weight0);
        EXPECT_EQ(conn->m_cycle[1].type, c.type1);
        EXPECT_STREQ(conn->m_cycle[1].dev, c.dev1);
        // No case may fill a third slot. For the missing tag this shows that cycleEntry4 was not
        // moved up behind the first two.
        EXPECT_EQ(conn->m_cycle[2].type, 0);
    }
    // The table looks at the name in slot 1, but the long name of its third case ends up in slot
    // 0, so the cut is checked on its own.
    CT7RuleSet set;
    std::unique_ptr<CT7Obj> longName =
        Read(StdText("\tcyclePrimWeight={1}\n\tcycleEntry1={dev,7,averyveryverylongname}\n"), set);
    ASSERT_NE(longName, nullptr);
    EXPECT_STREQ(longName->AsConnBase()->m_cycle[0].dev, "averyveryverylo");  // 15 characters
}

TEST(ConnText, ScalarRulesAndTypeNames) {
    CT7RuleSet set;
    std::unique_ptr<CT7Obj> object = Read(
        "ConnStd{\n\tname={c}\n\tcomment={}\n\tconnTimeout={0}\n\tconnIPType={explicit}\n\tconnIP={1.2.3.4}\n"
        "\tsamePort={1}\n}\n",
        set);
    ASSERT_NE(object, nullptr);
    const CT7ConnBase* conn = object->AsConnBase();
    // A timeout of 0 is not kept: it becomes 30, the value an untouched object prints as well.
    EXPECT_EQ(conn->m_connTimeout, 30);
    EXPECT_EQ(conn->m_connIPType, kT7ConnProxyAssigned);  // names compare case-sensitively

    // The spelling is part of the text format, because the same word is written into connIPType
    // for a type outside the table, as the last check shows.
    EXPECT_STREQ(T7ConnTypeName(9), "unkown");
    EXPECT_STREQ(T7ConnTypeName(-1), "unkown");
    // Each number from 0 to 6 must have a name of its own, or two types would read back as the
    // same one.
    for (int type = 0; type <= 6; ++type) EXPECT_EQ(T7ConnTypeFromName(T7ConnTypeName(type)), type);
    CT7ConnStd odd(&set);
    odd.m_connIPType = 9;
    EXPECT_NE(Printed(odd).find("\tconnIPType={unkown}\n"), std::string::npos);
}

TEST(ConnText, MissingAndMalformedTagsAreRefused) {
    struct Case {
        std::string text;
        const char* message;
    };
    const std::string base = "\tname={c}\n\tcomment={}\n";
    // The first four texts leave out one required tag each, and the message names that tag under
    // ConnBase, even for mapList. The brace cases are balanced as a whole, so they pass the
    // tokenizer: `a{,}` split at the comma leaves `a{`, and `abcdefghijklmn{}` cut to 15
    // characters loses its closing brace.
    const Case cases[] = {
        {"ConnStd{\n" + base + "\tsamePort={0}\n\tconnIPType={CLIENT}\n\tconnIP={1.2.3.4}\n}",
         "key 'connTimeout' not found in ConnBase"},
        {"ConnStd{\n" + base + "\tconnTimeout={1}\n\tconnIPType={CLIENT}\n\tconnIP={1.2.3.4}\n}",
         "key 'samePort' not found in ConnBase"},
        {"ConnStd{\n" + base + "\tconnTimeout={1}\n\tsamePort={0}\n\tconnIP={1.2.3.4}\n}",
         "key 'connIPType' not found in ConnBase"},
        {"ConnStd{\n" + base + "\tconnTimeout={1}\n\tsamePort={0}\n\tconnIPType={CLIENT}\n}",
         "key 'connIP' not found in ConnBase"},
        {"ConnStd{\n" + base + "\tconnTimeout={1}\n\tsamePort={0}\n\tconnIPType={CLIENT}\n\tconnIP={1.2.3}\n}",
         "key 'connIP' contains invalid IP address"},
        {StdText("", "ConnMap"), "key 'mapList' not found in ConnBase"},
        // A cut or a split must not leave a device name whose braces no longer balance.
        {StdText("\tcyclePrimWeight={1}\n\tcycleEntry1={dev,1,a{,}}\n"), "key 'cycleEntry1' contains an invalid device name"},
        {StdText("\tcycleDev={a{,}b}\n"), "key 'cycleDev' contains an invalid device name"},
        {StdText("\tfallbackDevice={abcdefghijklmn{}}\n"), "key 'fallbackDevice' contains an invalid device name"},
        {StdText("\tconnapplist={\n" + StdText("") + "\t}\n\tdynType={ConnApp}\n"),
         "illegal object of type 'ConnStd' in ConnAppList"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CT7RuleSet set;
        // The steps of Read are done by hand so that tokenizing has to succeed first and the
        // status compared is the one that Parse itself returns.
        T7RegisterTypes();
        CBasicString type;
        mp2map tags;
        int pos = 0;
        ASSERT_TRUE(T7TokenizeObject(CBasicString(c.text.c_str()), pos, type, tags).IsOk());
        // A dynType tag overrides the word in front of the brace. The last case starts with
        // ConnStd but has to become an application object, since it is the list of that class
        // which refuses a ConnStd member.
        const CBasicString* dynType = tags.Find("dynType") != nullptr ? &tags.Find("dynType")->GetValue() : nullptr;
        std::unique_ptr<CT7Obj> object(T7CreateObject(dynType != nullptr ? dynType->CStr() : type.CStr(), &set));
        ASSERT_NE(object, nullptr);
        const CStatus status = object->Parse(tags);
        EXPECT_EQ(status.Code(), 2);
        EXPECT_STREQ(status.Text().CStr(), c.message);
    }
    CT7ConnRef ref;
    mp2map tags;
    // Name and comment are present, so that the missing `ref` is the first thing Parse can
    // complain about.
    tags["name"] = "";
    tags["comment"] = "";
    EXPECT_STREQ(ref.Parse(tags).Text().CStr(), "key 'ref' not found in ConnRef");
}

TEST(ConnText, ExplicitOnlyTagsAndReferences) {
    CT7RuleSet set;
    CT7PARP* parp = AddPARP(set, "10.0.0.1");
    CT7ConnStd conn(&set);
    ASSERT_TRUE(conn.Rename("c").IsOk());
    (void)conn.SetPARPRef(parp);
    // The proxy-ARP reference stays bound while the type is client; printing merely leaves it out.
    // Switching the type back to explicit brings the tag out again without setting the reference a
    // second time.
    conn.m_connIPType = kT7ConnClient;
    std::string text = Printed(conn);
    EXPECT_EQ(text.find("parp"), std::string::npos);
    EXPECT_EQ(text.find("netRef"), std::string::npos);
    conn.m_connIPType = kT7ConnExplicit;
    text = Printed(conn);
    EXPECT_NE(text.find("\tparp={\n\t\tPARPRef{\n"), std::string::npos);
    std::unique_ptr<CT7Obj> explicitBack = Read(text, set);
    ASSERT_NE(explicitBack, nullptr);
    // The text carries a name, and reading it for the same set finds the same object again, so the
    // addresses are equal.
    EXPECT_EQ(explicitBack->AsConnBase()->m_parp.GetTarget(), parp);

    // An unbound reference keeps and prints the name it was given.
    CT7ConnRef ref(&set);
    // Code 6 says that nothing was bound, yet the name is kept. Callers that set references before
    // their targets exist depend on this.
    EXPECT_EQ(ref.SetRef("later", nullptr).Code(), 6);
    text = Printed(ref);
    EXPECT_NE(text.find("\tref={later}\n"), std::string::npos);
    EXPECT_EQ(text.find("refid"), std::string::npos);
    // T7ReadTypedObject fills an object that already exists, unlike the reader behind Read, which
    // creates one. Hence the reference is made here first.
    std::unique_ptr<CT7Obj> back(new CT7ConnRef(&set));
    int pos = 0;
    ASSERT_TRUE(T7ReadTypedObject(CBasicString(text.c_str()), pos, back.get()).IsOk());
    auto* read = static_cast<CT7ConnRef*>(back.get());
    EXPECT_STREQ(read->GetRefName(), "later");
    EXPECT_EQ(read->Resolve().Text(), CBasicString("conn object 'later' not found"));
    // A reference without a holder names none.
    EXPECT_STREQ(read->ResolveRefs().Text().CStr(), " : Reference to connection object later is unresolved");
    CT7ConnStd* later = AddStd(set, "later");
    // Known numbers are put in so that the refid can be checked. An unbound reference prints no
    // refid, as seen above; once bound it prints the three numbers of its target.
    later->m_oid[0] = 4, later->m_oid[1] = 5, later->m_oid[2] = 6;
    // An earlier failed Resolve does not stick: the same reference binds as soon as the set holds
    // an object of that name.
    EXPECT_TRUE(read->Resolve().IsOk());
    EXPECT_EQ(read->GetTarget(), later);
    EXPECT_NE(Printed(*read).find("\trefid={4,5,6}\n"), std::string::npos);
    EXPECT_EQ(read->GetRefState(), 0);
}

TEST(ConnText, Descriptions) {
    struct Case {
        int type;
        int samePort;
        uint32_t mask;
        int cycleType;
        CT7CycleEntry entries[2];
        const char* text;
    };
    // Texts are compared character by character, including the two blanks before each alternative.
    // A mask of 8 host bits turns "Explicit IP" into a network mapping with "/8". In the last case
    // slot 0 is empty, and the text goes on with a comma and no policy words.
    const Case cases[] = {
        {kT7ConnProxyAssigned, 0, 0, 0, {}, "Proxy Assigned"},
        {kT7ConnProxyFirst, 0, 0, 0, {}, "First Virtual Server IP"},
        {kT7ConnProxySecond, 0, 0, 0, {}, "Second Virtual Server IP"},
        {kT7ConnProxyDynamic, 0, 0, 0, {}, "Dynamic NAT"},
        {kT7ConnClient, 1, 0, 0, {}, "Original Source IP (same port)"},
        {kT7ConnDevice, 0, 0, 0, {}, "Network Interface eth0"},
        {kT7ConnExplicit, 0, 0, 0, {}, "Explicit IP 10.1.2.3"},
        {kT7ConnExplicit, 0, 8, 2, {{kT7CycleIP, Ip("10.0.0.9"), {}, 1}, {kT7CycleDevice, 0, "eth2", 1}},
         "Explicit Network Mapping 10.1.2.3/8; Weighted Random  10.0.0.9,  eth2"},
        {kT7ConnDevice, 0, 0, 7, {{kT7CycleDynamic, 0, {}, 1}, {kT7CycleSource, 0, {}, 1}},
         "Network Interface eth0; Failover  Dynamic NAT,  Original Source IP"},
        {kT7ConnDevice, 0, 0, 1, {{}, {kT7CycleDynamic, 0, {}, 1}}, "Network Interface eth0,  Dynamic NAT"},
    };
    for (const Case& c : cases) {
        // The object has no rule set, so describing it must work without an owner.
        CT7ConnStd conn;
        conn.m_connIPType = c.type;
        conn.m_samePort = c.samePort;
        conn.m_connMask = c.mask;
        conn.m_connIP = Ip("10.1.2.3");
        conn.m_device = "eth0";
        conn.m_cycleType = c.cycleType;
        conn.m_cycle[0] = c.entries[0];
        conn.m_cycle[1] = c.entries[1];
        EXPECT_EQ(Described(conn), c.text);
    }
    CT7ConnMap map;
    ASSERT_TRUE(map.m_mapList.Parse("10.0.0.1->192.168.0.1").IsOk());
    EXPECT_EQ(Described(map), "ConnMap ( 10.0.0.1->192.168.0.1)");
    map.m_samePort = 1;
    EXPECT_EQ(Described(map), "ConnMap same-port ( 10.0.0.1->192.168.0.1)");
}

TEST(ConnText, MappedObjectsPrintPairsAndPerPairProxyArp) {
    CT7RuleSet set;
    CT7PARP* parp = AddPARP(set, "192.168.0.2");
    CT7ConnMap map(&set);
    ASSERT_TRUE(map.Rename("m").IsOk());
    // Renaming the object also names its two inner sets, with ":fwd" and ":bwd" added.
    EXPECT_STREQ(map.m_fwd.GetName(), "m:fwd");
    EXPECT_STREQ(map.m_bwd.GetName(), "m:bwd");
    ASSERT_TRUE(map.m_mapList.Parse("10.0.0.1->192.168.0.1 10.0.1.0/8->192.168.0.2 10.0.2.1-5->192.168.0.10").IsOk());
    // The list was parsed directly into the member, so the forward and backward sets must be
    // rebuilt from it by hand.
    map.RebuildNetSets();
    // The index of the pair is the number in the tag: index 1 prints as parp1, and pair 0, with
    // nothing bound, prints no tag.
    map.SetEntryPARPRef(1, parp);
    const std::string text = Printed(map);
    EXPECT_NE(text.find("\tmapList={ 10.0.0.1->192.168.0.1 10.0.1.0/8->192.168.0.2 10.0.2.1-5->192.168.0.10}\n"),
              std::string::npos);
    EXPECT_NE(text.find("\tparp1={\n\t\tPARPRef{\n"), std::string::npos);
    EXPECT_EQ(text.find("parp0"), std::string::npos);

    std::unique_ptr<CT7Obj> back = Read(text, set);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Printed(*back), text);
    auto* read = static_cast<CT7ConnMap*>(back->AsConnBase());
    EXPECT_EQ(read->GetEntryPARP(1), parp);
    EXPECT_EQ(read->GetEntryPARP(0), nullptr);
    EXPECT_EQ(read->m_fwd.m_list.Count(), 3);
    EXPECT_EQ(read->m_bwd.m_list.Count(), 3);
    auto* entry = static_cast<CT7NetEntry*>(read->m_bwd.m_list.GetAt(2));
    EXPECT_EQ(entry->m_addr, Ip("192.168.0.10"));
    EXPECT_EQ(entry->m_rangeCount, 4);
    entry = static_cast<CT7NetEntry*>(read->m_fwd.m_list.GetAt(1));
    // The "/8" in the list counts host bits, so it leaves 24 network bits, which is 255.255.255.0.
    // An entry with a mask has the range count -1.
    EXPECT_EQ(entry->m_mask, Ip("255.255.255.0"));
    EXPECT_EQ(entry->m_rangeCount, -1);
}

TEST(ConnCopy, CopiesRebindByNameAndResetTheBalance) {
    CT7RuleSet first, second;
    // Both sets hold an object named "p" at different addresses. A copy that kept the old pointer
    // would show `parp`, and one that rebinds by name shows `twin`.
    CT7PARP* parp = AddPARP(first, "p");
    CT7PARP* twin = AddPARP(second, "p");
    CT7ConnMap map(&first);
    ASSERT_TRUE(map.Rename("m").IsOk());
    ASSERT_TRUE(map.m_mapList.Parse("10.0.0.1->1.1.1.1 10.0.0.2->1.1.1.2 10.0.0.3->1.1.1.3").IsOk());
    map.RebuildNetSets();
    map.SetEntryPARPRef(2, parp);
    (void)map.SetPARPRef(parp);
    // Both numbers are running state and not settings. They are given odd values here so that the
    // copy's zeros prove a reset.
    map.m_balancePos = 5;
    map.m_exportValue = 9;
    map.m_cycle[4] = {kT7CycleDevice, 0, "eth4", 2};

    std::unique_ptr<CT7Obj> clone(map.Clone(&second));
    ASSERT_NE(clone, nullptr);
    auto* copy = static_cast<CT7ConnMap*>(clone->AsConnBase());
    EXPECT_STREQ(copy->m_fwd.GetName(), "m:fwd");
    // Pairs 0 and 1 had no reference, and the copy must keep pair 2 at its own index instead of
    // closing the gap.
    EXPECT_EQ(copy->GetEntryPARP(0), nullptr);
    EXPECT_EQ(copy->GetEntryPARP(1), nullptr);
    EXPECT_EQ(copy->GetEntryPARP(2), twin);
    EXPECT_EQ(copy->m_parp.GetTarget(), twin);
    EXPECT_EQ(copy->m_fwd.m_list.Count(), 3);
    EXPECT_EQ(copy->m_bwd.m_list.Count(), 3);
    EXPECT_EQ(copy->m_balancePos, 0);
    EXPECT_EQ(copy->m_exportValue, 0);
    EXPECT_STREQ(copy->m_cycle[4].dev, "eth4");

    // Where the owner has no object of that name the reference ends unbound.
    CT7RuleSet third;
    std::unique_ptr<CT7Obj> lonely(map.Clone(&third));
    EXPECT_EQ(static_cast<CT7ConnMap*>(lonely->AsConnBase())->GetEntryPARP(2), nullptr);
    EXPECT_EQ(lonely->AsConnBase()->m_parp.GetTarget(), nullptr);

    // Release unbinds the proxy-ARP reference only.
    CT7NetSet* net = Add<CT7NetSet>(first, "n");
    ASSERT_EQ(first.AddNet(net, 1 << 30, 1), net);
    (void)map.m_netRef.SetTarget(net);
    map.ReleaseRefs();
    EXPECT_EQ(map.m_parp.GetTarget(), nullptr);
    EXPECT_EQ(map.m_netRef.GetTarget(), net);
}

TEST(ConnDiff, ProxyArpTagsCompareAsBoundOrNot) {
    CT7RuleSet set;
    CT7PARP* a = AddPARP(set, "a");
    CT7PARP* b = AddPARP(set, "b");
    CT7ConnStd mine(&set), theirs(&set);
    CT7ConnMap map(&set);
    struct Case {
        CT7PARP* myParp;
        CT7PARP* theirParp;
        CT7Obj* other;
        const char* tag;
        const char* myValue;
        const char* theirValue;
        int differs;
        const char* myAfter;
        const char* theirAfter;
    };
    // For the proxy-ARP tags both values are rewritten to "1" for bound and "0" for not, so two
    // different targets count as equal. The plain tag looks at the reference and ignores the texts
    // "x" and "y"; parp3 goes by whether its text is empty. Against a mapped object the other
    // value stays empty, and connIP passes through unchanged.
    const Case cases[] = {
        {a, b, &theirs, "parp", "x", "y", 0, "1", "1"},
        {a, nullptr, &theirs, "parp", "", "", 1, "1", "0"},
        {nullptr, nullptr, &map, "parp", "", "", 1, "0", ""},
        {nullptr, nullptr, &theirs, "parp3", "PARPRef{...}", "", 1, "1", "0"},
        {nullptr, nullptr, &theirs, "parp3", "PARPRef{a}", "PARPRef{b}", 0, "1", "1"},
        {nullptr, nullptr, &theirs, "connIP", "1.1.1.1", "1.1.1.2", 1, "1.1.1.1", "1.1.1.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        (void)mine.SetPARPRef(c.myParp);
        (void)theirs.SetPARPRef(c.theirParp);
        CBasicString myValue(c.myValue), theirValue(c.theirValue);
        EXPECT_EQ(mine.DiffProperty(nullptr, c.other, c.tag, &myValue, &theirValue, 0), c.differs);
        EXPECT_STREQ(myValue.CStr(), c.myAfter);
        EXPECT_STREQ(theirValue.CStr(), c.theirAfter);
        // Asked again with a section (as the engine does), the record keeps the answer.
        CT7DiffSection section;
        // The values handed in are those the first call wrote, so the answer must be stable: for
        // parp3 the "0" may not be taken for a bound reference just because it is not empty.
        EXPECT_EQ(mine.DiffProperty(&section, c.other, c.tag, &myValue, &theirValue, 0), c.differs);
        CT7DiffSection* child = section.FindByKey(c.tag);
        // The record may hang directly under the section or one level below its first child; the
        // deeper lookup replaces the first whenever there is a child.
        if (section.m_pFirstChild != nullptr) child = section.m_pFirstChild->FindByKey(c.tag);
        EXPECT_EQ(child != nullptr, c.differs == 1);
        if (child != nullptr) {
            ASSERT_EQ(child->m_actions.Count(), 1);
            EXPECT_STREQ(child->m_actions.GetAt(0).m_firstText.CStr(), c.myAfter);
        }
    }
}

TEST(ConnApp, PrintsAsAStandardObjectAndReadsBack) {
    CT7RuleSet set;
    set.m_featureLevel = 14;
    CT7ConnStd* std1 = AddStd(set, "std1");
    std1->m_connIPType = kT7ConnDevice;
    std1->m_device = "eth3";
    auto* app = Add<CT7ConnApp>(set, "app");
    ASSERT_EQ(set.AddConn(app, 1 << 30, 1), app);
    ASSERT_TRUE(app->m_defaultConn.SetRef("std1", nullptr).IsOk());
    for (const char* name : {"e1", "e2", "e3"}) {
        auto* entry = Add<CT7ConnAppEntry>(set, name);
        // Entries put straight into the list do not get their parent from the code here, so it is
        // set by hand. Reading a text sets it, as checked below.
        entry->m_pParent = app;
        app->m_connapplist.Add(entry);
    }
    CT7ConnAppEntry* busy = app->m_connapplist.GetAt(1);
    busy->m_appCatFilter = 5;
    busy->m_disabled = 1;
    (void)busy->m_conn.SetRef("std1", nullptr);
    EXPECT_EQ(Described(*app), "Def Conn: std1 (3 specific entries) ");

    const std::string text = Printed(*app);
    // The outer word is ConnStd although the object is an application; dynType is what makes the
    // reader build the right class.
    EXPECT_EQ(text.rfind("ConnStd{\n\tname={app}\n", 0), 0u) << text;
    // The timeout and the DEVICE type belong to std1: the default's settings are written into the
    // application's own text.
    EXPECT_NE(text.find("\tdynType={ConnApp}\n\tconnTimeout={30}\n\tconnIPType={DEVICE}\n"), std::string::npos);
    EXPECT_NE(text.find("\tdevice={eth3}\n"), std::string::npos);
    EXPECT_EQ(text.find("name={std1}"), std::string::npos);  // the default's base tags stay out
    EXPECT_NE(text.find("\tconnapplist={\n\t\tConnAppEntry{\n\t\t\tname={e1}\n"), std::string::npos);
    // An entry with nothing set writes only its base tags and its connection.
    const std::string plain = Printed(*app->m_connapplist.GetAt(0));
    EXPECT_EQ(plain.find("appList"), std::string::npos);
    EXPECT_EQ(plain.find("appCatFilter"), std::string::npos);
    EXPECT_EQ(plain.find("disabled"), std::string::npos);
    EXPECT_EQ(plain.find("urlcat"), std::string::npos);
    EXPECT_NE(plain.find("\tconn={\n\t\tConnRef{\n"), std::string::npos);

    std::unique_ptr<CT7Obj> back = Read(text, set);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->AsConnApp(), nullptr);
    EXPECT_EQ(Printed(*back), text);
    CT7ConnApp* read = back->AsConnApp();
    ASSERT_EQ(read->m_connapplist.Count(), 3);
    EXPECT_EQ(read->m_connapplist.GetAt(1)->m_appCatFilter, 5);
    EXPECT_EQ(read->m_connapplist.GetAt(1)->m_conn.GetTarget(), std1);
    EXPECT_EQ(read->m_connapplist.GetAt(1)->m_pParent, read);

    // A copy holds its own entries and the default by name.
    CT7RuleSet other;
    CT7ConnStd* otherStd = AddStd(other, "std1");
    std::unique_ptr<CT7Obj> clone(app->Clone(&other));
    CT7ConnApp* copy = clone->AsConnApp();
    ASSERT_EQ(copy->m_connapplist.Count(), 3);
    EXPECT_NE(copy->m_connapplist.GetAt(0), app->m_connapplist.GetAt(0));
    EXPECT_EQ(copy->m_defaultConn.GetTarget(), otherStd);
    EXPECT_EQ(copy->m_connapplist.GetAt(1)->m_conn.GetTarget(), otherStd);
    EXPECT_EQ(copy->m_connapplist.GetAt(1)->m_disabled, 1);

    // Without a default, no connection settings at all.
    (void)app->m_defaultConn.SetTarget(nullptr);
    EXPECT_EQ(Printed(*app).find("connTimeout"), std::string::npos);
    app->ClearEntries();
    EXPECT_EQ(app->m_connapplist.Count(), 0);
    mp2map vars;
    // These two general conversions are refused with code 3 for an application object, which has
    // its own import, ConvertFromVfwApp.
    EXPECT_EQ(app->ConvertToVfw(vars, 0).Code(), 3);
    EXPECT_EQ(app->ConvertFromVfw(vars, 0).Code(), 3);
}

TEST(ConnApp, ChainsOfDefaultsStopAtTheFirstRepeat) {
    CT7RuleSet set;
    CT7ConnStd* std1 = AddStd(set, "std1");
    // The name marks where printed settings came from: "tail" can only have come through the chain
    // to std1.
    std1->m_device = "tail";
    auto* a = Add<CT7ConnApp>(set, "a");
    auto* b = Add<CT7ConnApp>(set, "b");
    set.AddConn(a, 1 << 30, 1);
    set.AddConn(b, 1 << 30, 1);

    (void)a->m_defaultConn.SetTarget(a);  // itself
    std::string text = Printed(*a);
    EXPECT_EQ(text.find("connTimeout"), std::string::npos);
    // An equal first and last position means that the word occurs once, so the object was not
    // written again inside itself.
    EXPECT_EQ(text.find("ConnStd{"), text.rfind("ConnStd{"));
    EXPECT_EQ(Described(*a), "Def Conn: a (0 specific entries) ");
    EXPECT_TRUE(a->Resolve().IsOk());

    (void)a->m_defaultConn.SetTarget(b);  // a -> b -> a
    (void)b->m_defaultConn.SetTarget(a);
    EXPECT_EQ(Printed(*a).find("connTimeout"), std::string::npos);
    (void)b->m_defaultConn.SetTarget(std1);  // a -> b -> std1: the settings of std1
    text = Printed(*a);
    EXPECT_NE(text.find("\tdevice={tail}\n"), std::string::npos);
    // Printing went through std1, and its m_printing must be back at 0 afterwards.
    EXPECT_EQ(std1->m_printing, 0);
}

TEST(ConnText, RuleSetFixturesReadBackToThemselves) {
    const std::string dir = std::string(TABULON_RULES_FIXTURES) + "/ruleset/";
    struct Case {
        std::vector<std::string> arguments;
        std::string outPart;  // part of stdout, unless empty
    };
    const Case cases[] = {
        {{"roundtrip", dir + "conn_fl14.t7", "--strict"}, ""},
        {{"roundtrip", dir + "connapp.t7", "--strict"}, ""},
        // Down to the older form: three entries and the primary weight remain
        // (the "src" entry without its address, which that form cannot read).
        {{"featurelevel", dir + "conn_fl14.t7", "0"},
         "\t\t\tcycleWeight={3,1,1,2}\n\t\t\tcycleIP={10.0.0.2,0.0.0.0,0.0.0.0}\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> command{TABULON_T7TOOL};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const testutil::ProgramResult result = testutil::RunProgram(command);
        EXPECT_EQ(result.exitCode, 0) << c.arguments[1] << " " << result.err;
        if (!c.outPart.empty()) { EXPECT_NE(result.out.find(c.outPart), std::string::npos) << result.out; }
        // This holds for the case with an expected text alone; the two round trips may print the
        // newer entry tags.
        if (!c.outPart.empty()) { EXPECT_EQ(result.out.find("cycleEntry4"), std::string::npos); }
    }
}

}  // namespace
