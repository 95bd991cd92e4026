// Service matching, overlap, keys, the detection test, the flat-record
// export and the "fw_svc_obj_" conversion of service sets.

#include "T7SrvTest.h"

#include "transobj7/VfwVarMap.h"
#include "transobj7/t7flatrecord.h"

#include <cstring>
#include <string>

using namespace t7srvtest;

namespace {

// Puts questions to service objects about a connection, another service, their keys or a flat
// record, then converts sets to indexed variables and back, and finally runs the command-line tool
// on fixtures. A question to a set goes on to its members and through references into other sets,
// so hits, usage counts, cycles and the depth limit all concern the same walk. Tests that build
// references in code add the target set first and then the reference naming it. The variable tests
// depend on list position, since one member is spread over several comma-separated lists.
TEST(SrvMatch, EntriesAgainstConnections) {
    CT7RuleSet owner;
    CT7ServiceSet* web = AddSet(owner, "web");
    CT7ServiceEntryTCP* ports = AddTcp(*web, "80,443");
    CT7ServiceEntryTCP* rpc = AddTcp(*web, "", "DCERPC:abc");
    CT7ServiceEntryTCP* named = AddTcp(*web, "", "http");
    CT7ServiceEntryTCP* bare = AddTcp(*web, "");
    CT7ServiceEntryOther any(&owner), gre(&owner);
    gre.m_protocol = 47;
    CT7ServiceEntryEcho echo(&owner);
    mp2list names;
    names.Add("smtp");
    names.Add("DCERPC:abcdef");
    mp2list none;
    struct Case {
        CT7ServiceBase* entry;
        int protocol, port;
        const char* name;
        int counting;
        mp2list* names;
        int want;
    };
    const Case cases[] = {
        {ports, 6, 80, nullptr, 0, nullptr, 1},
        {ports, 6, 0x10000 + 443, nullptr, 0, nullptr, 1},  // the low 16 bits count
        {ports, 6, 81, nullptr, 0, nullptr, 0},
        {ports, 17, 80, nullptr, 0, nullptr, 0},
        {ports, 6, 80, nullptr, 1, nullptr, 0},  // counting: port hits do not count
        {rpc, 6, 1, "DCERPC:abcdef", 0, nullptr, 1},
        {rpc, 6, 1, "DCERPC:ab", 0, nullptr, 0},
        {rpc, 6, 1, nullptr, 0, &names, 1},
        {rpc, 6, 1, "DCERPC:abc", 0, &none, 0},  // an empty list wins over the name
        {rpc, 6, 1, "DCERPC:abc", 1, nullptr, 0},
        {named, 6, 1, "http", 0, nullptr, 1},
        {named, 6, 1, "httpx", 0, nullptr, 0},
        {named, 6, 1, nullptr, 0, nullptr, 0},
        {bare, 6, 80, "http", 0, nullptr, 0},
        {&any, 17, 5, nullptr, 1, nullptr, 1},  // protocol 0: everything, also when counting
        {&gre, 47, 9, nullptr, 1, nullptr, 1},
        {&gre, 6, 9, nullptr, 0, nullptr, 0},
        {&echo, 1, 0, nullptr, 0, nullptr, 1},
        {web, 6, 443, nullptr, 0, nullptr, 1},
        {web, 6, 443, nullptr, 1, nullptr, 0},  // a set never answers 1 while counting
        {web, 17, 443, nullptr, 0, nullptr, 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(c.entry->MatchConnection(c.protocol, 7, c.port, c.name, c.counting, c.names, 0), c.want);
    }
}

// Usage is recorded when a hit and a non-zero time come together: the hit with time 0 leaves the
// counter at 0, and the miss with time 99 leaves it at 1.
TEST(SrvMatch, SetsCountUsageOnlyWithATime) {
    CT7RuleSet owner;
    CT7ServiceSet* dns = AddSet(owner, "dns");
    AddTcp(*dns, "53");
    CT7ServiceSet* web = AddSet(owner, "web");
    AddTcp(*web, "80");
    CT7ServiceRef* ref = AddRef(*web, "dns");
    // Gives both counters a known start, so the checks below measure the calls made here and
    // nothing earlier.
    web->m_usage = dns->m_usage = 0;
    EXPECT_EQ(web->MatchConnection(6, 0, 53, nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(web->m_usage, 0);
    EXPECT_EQ(web->MatchConnection(6, 0, 53, nullptr, 0, nullptr, 1234), 1);
    EXPECT_EQ(web->m_usage, 1);
    // The time passed in is stored as it is, as the moment of last use.
    EXPECT_EQ(web->m_lastUsage, 1234);
    EXPECT_EQ(dns->m_usage, 1);  // through the reference
    EXPECT_EQ(web->MatchConnection(6, 0, 54, nullptr, 0, nullptr, 99), 0);
    EXPECT_EQ(web->m_usage, 1);
    (void)ref->SetTarget(nullptr);
    // A reference without a target answers 0, so a rule set that is not fully resolved can still
    // be asked.
    EXPECT_EQ(ref->MatchConnection(6, 0, 53, nullptr, 0, nullptr, 0), 0);
}

TEST(SrvMatch, Overlaps) {
    CT7RuleSet owner;
    CT7ServiceSet* low = AddSet(owner, "low");
    // The range includes port 80, so http has to meet it directly, through the set, and through
    // the reference in holder.
    CT7ServiceEntryTCP* range = AddTcp(*low, "1-1024");
    CT7ServiceSet* holder = AddSet(owner, "holder");
    CT7ServiceRef* ref = AddRef(*holder, "low");
    CT7ServiceEntryTCP http(&owner), named(&owner), other(&owner);
    ASSERT_TRUE(http.ParsePortLimits("80").IsOk());
    // These two entries share a name and no port, one having no ports at all, which makes the name
    // the sole ground for their overlap.
    named.m_srvName = other.m_srvName = "x";
    ASSERT_TRUE(other.ParsePortLimits("5000").IsOk());
    CT7ServiceEntryUDP udp(&owner);
    ASSERT_TRUE(udp.ParsePortLimits("80").IsOk());
    CT7ServiceEntryOther any(&owner), gre(&owner);
    gre.m_protocol = 47;
    CT7ServiceEntryEcho echo(&owner);
    struct Case {
        CT7ServiceBase* a;
        CT7ServiceBase* b;
        int want;
    };
    // The answer can depend on which side is asked: protocol 0 overlaps TCP, while TCP asked about
    // protocol 0 says 0. Sets and references are searched on either side, as from holder through
    // its reference to the range 1-1024 for port 80. A null partner gives 0.
    const Case cases[] = {
        {&http, range, 1},   {&http, &udp, 0},  {&any, &http, 1},   {&http, &any, 0},
        {&gre, &gre, 1},     {&echo, &echo, 1}, {&named, &other, 1}, {&http, &named, 0},
        {&http, low, 1},     {&http, ref, 1},   {holder, &http, 1}, {holder, &udp, 0},
        {&http, nullptr, 0}, {low, nullptr, 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(cases[i].a->Overlaps(cases[i].b), cases[i].want) << i;
}

// Keys treat 1-65534 as the whole range, while the port formatter writes it out. The test holds
// the two apart and then follows key collection through a reference and into entries of other
// protocols.
TEST(SrvMatch, ServiceKeysUse65534) {
    CT7RuleSet owner;
    CT7ServiceSet* web = AddSet(owner, "web");
    CT7ServiceEntryTCP* wide = AddTcp(*web, "1-65534", "http");
    // The lambda is called on the spot to turn the formatter's output argument into a value that
    // can be compared.
    EXPECT_EQ([&] { CBasicString t; wide->FormatPortLimits(t); return std::string(t.CStr()); }(), " 1-65534");
    AddTcp(*web, "80,90-99")->m_pluginModule = "proxy";
    CT7ServiceSet* holder = AddSet(owner, "holder");
    AddRef(*holder, "web");
    // Allocated with new and handed to AddMember, so the set takes charge of it; a local object
    // would be gone while the set still listed it.
    auto* gre = new CT7ServiceEntryOther(&owner);
    gre->m_protocol = 47;
    holder->AddMember(gre, 9, 1);
    auto* unnamed = new CT7ServiceEntryOther(&owner);
    unnamed->m_protocol = 300;
    holder->AddMember(unnamed, 9, 1);

    mp2map keys;
    keys.Add("TCP  80 90-99", "first");  // an existing key keeps its value
    // The last argument decides whether the service name is part of the key: 1 gives "TCP  *
    // http", and the direct call with 0 further down gives "TCP  *". The name "ignored" does not
    // show up in the values, as the sets supply their own.
    holder->CollectServiceKeys(keys, "ignored", 0, 1);
    struct Row {
        const char* key;
        const char* value;
    };
    const Row rows[] = {
        {"TCP  * http", "web"},  // a set names its own members
        {"TCP  80 90-99", "first"},
        {"GRE", "holder"},
        {"PROTO-300", "holder"},
    };
    // Looking up the four rows would not notice a surplus key; the count does.
    EXPECT_EQ(keys.Count(), 4);
    for (const Row& r : rows) {
        const mp2mapNode* node = keys.Find(r.key);
        ASSERT_NE(node, nullptr) << r.key;
        EXPECT_STREQ(node->GetValue().CStr(), r.value) << r.key;
    }
    mp2map direct;
    web->CollectServiceKeys(direct, nullptr, 0, 0);
    ASSERT_NE(direct.Find("TCP  *"), nullptr);
    // The entry's plug-in module follows the set name in brackets. In the first collection this
    // was hidden, because the key was already taken by "first".
    EXPECT_STREQ(direct.Find("TCP  80 90-99")->GetValue().CStr(), "web(proxy)");
}

// The answer is worked out by walking the members at each call, so changing the entry behind the
// reference changes what the outer set says without any update in between.
TEST(SrvMatch, DetectionPolicyThroughReferences) {
    CT7RuleSet owner;
    CT7ServiceSet* inner = AddSet(owner, "inner");
    CT7ServiceEntryTCP* entry = AddTcp(*inner, "80");
    CT7ServiceSet* outer = AddSet(owner, "outer");
    AddTcp(*outer, "81");
    AddRef(*outer, "inner");
    EXPECT_EQ(outer->HasDetectPolicy(), 0);
    entry->m_detectPolicy = 1;
    EXPECT_EQ(outer->HasDetectPolicy(), 1);
    // A negative policy counts as none, just as 0 does.
    entry->m_detectPolicy = -1;
    EXPECT_EQ(outer->HasDetectPolicy(), 0);
}

// Exports through a reference into a record, then exports a second member over a copy of it. The
// second step shows which fields are overwritten, which are emptied and which survive.
TEST(SrvMatch, ExportFillsTheServiceFields) {
    CT7RuleSet owner;
    // Longer than the record's field, as are the plug-in, label and name texts below, so each of
    // them has to be cut.
    const std::string longName(80, 'n');
    CT7ServiceSet* set = AddSet(owner, longName.c_str());
    AddTcp(*set, "22");
    auto* udp = new CT7ServiceEntryUDP(&owner);
    ASSERT_TRUE(udp->ParsePortLimits("53").IsOk());
    udp->m_udpReversedAny = 1;
    // The numbers 11 to 16 differ from one another, so two fields swapped during export would fail
    // the checks.
    udp->m_sessionTimeout = 11;
    udp->m_writeTimeout = 12;
    udp->m_balancedTimeout = 13;
    udp->m_ownProc = 14;
    udp->m_botClientPort = 15;
    udp->m_topClientPort = 16;
    udp->m_pluginModule = std::string(200, 'p').c_str();
    udp->m_srvText = std::string(40, 't').c_str();
    udp->m_srvName = std::string(70, 's').c_str();
    udp->m_detectPolicy = 2;
    udp->m_listingPolicy = 1;
    udp->m_detectAllowBits[0] = 6;
    udp->m_detectAllowBits2[4] = 7;
    udp->m_wanoptChain[3] = 8;
    udp->m_wanoptSubChain[0] = 9;
    set->AddMember(udp, 9, 1);
    auto* echo = new CT7ServiceEntryEcho(&owner);
    set->AddMember(echo, 9, 1);
    CT7ServiceRef ref(&owner, set);

    T7FlatRuleRecord record{};
    // Filled beforehand to show that a non-empty plug-in replaces the old text.
    std::strcpy(record.pluginModule, "before");
    record.detectAllowBits[0] = 1;
    // Protocol 17 and port 53 pass over the TCP member and select the UDP one. Starting from the
    // reference also shows that the container name written is that of the set holding the entry.
    ref.Export(17, 0, 999, 0, 53, nullptr, &record, nullptr, nullptr);
    EXPECT_EQ(record.sessionTimeout, 11);
    EXPECT_EQ(record.writeTimeout, 12);
    EXPECT_EQ(record.balancedTimeout, 13);
    EXPECT_EQ(record.ownProc, 14);
    EXPECT_EQ(record.botClientPort, 15);
    EXPECT_EQ(record.topClientPort, 16);
    EXPECT_EQ(record.udpReversedAny, 1);
    // Texts are cut to 63, 127, 32 and 63 characters. Building a std::string from the field stops
    // at the first null, so each comparison also proves that the cut text is terminated in the
    // right place.
    EXPECT_EQ(std::string(record.serviceContainer), longName.substr(0, 63));
    EXPECT_EQ(std::string(record.pluginModule), std::string(127, 'p'));
    EXPECT_EQ(std::string(record.srvText), std::string(32, 't'));
    EXPECT_EQ(std::string(record.srvName), std::string(63, 's'));
    EXPECT_EQ(record.detectPolicy, 2);
    // The entry's own word is 6 and the listing policy adds bit 0, giving 7. Class bit 0 is thus
    // taken by the flag in the record and cannot stand for a detection class there.
    EXPECT_EQ(record.detectAllowBits[0], 7u);  // bit 0: the listing flag
    EXPECT_EQ(record.detectAllowBits2[4], 7u);
    EXPECT_EQ(record.wanoptChain[3], 8);
    EXPECT_EQ(record.wanoptSubChain[0], 9);

    // The first matching member is exported; an empty plug-in leaves the
    // field, empty texts empty it; the listing flag off clears bit 0.
    T7FlatRuleRecord echoed = record;
    echo->m_minDelay = 21;
    echo->m_maxSize = 22;
    // Protocol 1 selects the Echo member, the third in the set.
    set->Export(1, 0, 0, 0, 0, nullptr, &echoed, nullptr, nullptr);
    EXPECT_EQ(echoed.minDelay, 21);
    EXPECT_EQ(echoed.maxSize, 22);
    EXPECT_EQ(std::string(echoed.pluginModule), std::string(127, 'p'));
    EXPECT_STREQ(echoed.srvText, "");
    EXPECT_STREQ(echoed.srvName, "");
    // The copy came in with 7. The Echo entry has no class bits and no listing policy, so both the
    // old bits and the flag have to go.
    EXPECT_EQ(echoed.detectAllowBits[0], 0u);

    // Nothing matches: the record stays as it was.
    T7FlatRuleRecord untouched{};
    // A marker value that none of the entries holds, so any write to the field would be noticed.
    untouched.sessionTimeout = -5;
    set->Export(6, 0, 0, 0, 80, nullptr, &untouched, nullptr, nullptr);
    EXPECT_EQ(untouched.sessionTimeout, -5);
    set->Export(6, 0, 0, 0, 22, nullptr, nullptr, nullptr, nullptr);  // no record: nothing happens
}

// Reading and resolving accept sets that refer to each other, so each walk over them has to end by
// itself. Without a limit these calls would recurse until the stack ran out.
TEST(SrvMatch, ReferenceCycleReadFromTextEnds) {
    CT7RuleSet owner;
    const std::string text[] = {
        Obj("ServiceSet", "a", "\tlist={\n" + Obj("ServiceRef", "r", "\tref={b}\n") + "}\n"),
        Obj("ServiceSet", "b", "\tlist={\n" + Obj("ServiceRef", "r", "\tref={a}\n") + "}\n"),
    };
    CT7ServiceSet* sets[2];
    for (int i = 0; i < 2; ++i) {
        auto set = ReadAs<CT7ServiceSet>(text[i], &owner);
        ASSERT_NE(set, nullptr);
        sets[i] = owner.AddService(set.release(), 1 << 30, 1);
    }
    // Both sets have to be in the rule set before either is resolved, because a names b and b
    // names a.
    ASSERT_TRUE(sets[0]->Resolve().IsOk());
    ASSERT_TRUE(sets[1]->Resolve().IsOk());
    CT7ServiceEntryTCP tcp(&owner);
    ASSERT_TRUE(tcp.ParsePortLimits("80").IsOk());
    // The sets hold nothing but references, so no entry can match and 0 is the right answer; that
    // the call returns at all is the main point.
    EXPECT_EQ(sets[0]->MatchConnection(6, 0, 80, "x", 0, nullptr, 5), 0);
    EXPECT_EQ(sets[0]->Overlaps(&tcp), 0);
    EXPECT_EQ(tcp.Overlaps(sets[1]), 0);
    EXPECT_EQ(sets[0]->HasDetectPolicy(), 0);
    mp2map keys;
    sets[0]->CollectServiceKeys(keys, nullptr, 0, 1);
    EXPECT_EQ(keys.Count(), 0);
    T7FlatRuleRecord record{};
    sets[0]->Export(6, 0, 0, 0, 80, nullptr, &record, nullptr, nullptr);
    EXPECT_EQ(record.sessionTimeout, 0);
    // The explicit check does report the cycle, whereas the walks above end with an ordinary "no".
    EXPECT_FALSE(sets[0]->CheckReferenceLoop(sets[0], 0).IsOk());
}

// Builds a chain from s0 to the set holding TCP 80. With 20 references in between the entry is
// found, with 21 it is not, so the limit itself still counts as reachable.
TEST(SrvMatch, DepthLimitCountsReferenceHops) {
    for (const auto& [hops, want] : {std::pair{20, 1}, std::pair{21, 0}}) {
        SCOPED_TRACE(hops);
        CT7RuleSet owner;
        // Built from the far end, so the set that a new reference names exists already.
        for (int i = hops; i >= 0; --i) {
            CT7ServiceSet* set = AddSet(owner, ("s" + std::to_string(i)).c_str());
            if (i == hops) {
                AddTcp(*set, "80");
            } else {
                AddRef(*set, ("s" + std::to_string(i + 1)).c_str());
            }
        }
        EXPECT_EQ(owner.FindService("s0")->MatchConnection(6, 0, 80, nullptr, 0, nullptr, 0), want);
        T7FlatRuleRecord record{};
        owner.FindService("s0")->Export(6, 0, 0, 0, 80, nullptr, &record, nullptr, nullptr);
        // The entry keeps the session timeout it was created with, 86400, so that number shows it
        // was reached. A 0 is the cleared record left untouched, which means Export stops at the
        // same depth as matching.
        EXPECT_EQ(record.sessionTimeout, want == 1 ? 86400 : 0);
    }
}

// ---- T-Series variables ------------------------------------------------------

std::string Exported(const mp2map& vars, const char* variable, int index) {
    const mp2mapNode* node = vars.Find(T7VfwExportKey(variable, index));
    return node != nullptr ? node->GetValue().CStr() : "<absent>";
}

// Exports a set, turns the exported keys into import keys and reads them into a second set in the
// same rule set, where the reference can find its target again.
TEST(SrvVfw, ExportAndImportBackTheMemberLists) {
    CT7RuleSet owner;
    AddSet(owner, "dns");
    CT7ServiceSet* web = AddSet(owner, "web");
    ASSERT_TRUE(web->SetComment("the web").IsOk());
    CT7ServiceEntryTCP* tcp = AddTcp(*web, "80,443");
    tcp->m_srvText = "web";
    tcp->m_sessionTimeout = 3600;
    AddRef(*web, "dns");

    mp2map vars;
    ASSERT_TRUE(web->ConvertToVfw(vars, 3).IsOk());
    // Each member owns one position in the lists, here the TCP entry first and the reference
    // second. So the protocol list is "006," with nothing for the reference, and the reference
    // list is ",dns" with nothing for the entry. Port ranges keep the formatter's leading blank.
    const std::pair<const char*, const char*> expected[] = {
        {"fw_svc_obj_name", "web"},
        {"fw_svc_obj_desc", "the web"},
        {"fw_svc_obj_readonly", "yes"},
        {"fw_svc_obj_refcount", "0"},
        {"fw_svc_obj_proto", "006,"},
        {"fw_svc_obj_port_range", " 80 443,"},
        {"fw_svc_obj_service_label", "web,"},
        {"fw_svc_obj_session_timeout", "3600,"},
        {"fw_svc_obj_ref", ",dns"},
    };
    for (const auto& [variable, value] : expected) EXPECT_EQ(Exported(vars, variable, 3), value) << variable;

    mp2map imported;
    // Exported variables use other keys than the import looks for, so the map is translated first.
    T7VfwExportToImportKeys(vars, imported);
    CT7ServiceSet* copy = AddSet(owner, "copy");
    ASSERT_TRUE(copy->ConvertFromVfw(imported, 3).IsOk());
    EXPECT_STREQ(copy->GetComment(), "the web");
    ASSERT_EQ(copy->m_list.Count(), 2);
    CT7ServiceEntry* entry = copy->GetMember(0)->AsServiceEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetType(), T7ServiceEntryTCP);
    EXPECT_EQ(Described(*entry), "TCP  80 443 web");
    EXPECT_EQ(entry->m_sessionTimeout, 3600);
    // One timeout is carried per entry, and the import fills both timeout fields from it.
    EXPECT_EQ(entry->m_balancedTimeout, 3600);
    EXPECT_EQ(copy->GetMember(1)->AsReference()->GetTarget(), owner.FindService("dns"));
    EXPECT_EQ(Exported(vars, "fw_svc_obj_refcount", 3), "0");
    mp2map again;
    ASSERT_TRUE(owner.FindService("dns")->ConvertToVfw(again, 0).IsOk());
    // Both web and its imported copy now refer to dns, which makes two.
    EXPECT_EQ(Exported(again, "fw_svc_obj_refcount", 0), "2");
}

TEST(SrvVfw, ImportTable) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> vars;
        const char* members;  // Describe of the set
    };
    // A list that is given limits the number of members: three protocols with two port ranges make
    // two entries. A list that is absent does not, so "006,017" alone makes two entries with the
    // full range. An empty protocol is passed over, and a port text that fails midway leaves the
    // ranges read so far, with the import still succeeding.
    const Case cases[] = {
        {"two protocols", {{"fw_svc_obj_proto", "006,017"}}, "TCP  * , UDP  *"},
        {"shorter list ends", {{"fw_svc_obj_proto", "006,017,006"}, {"fw_svc_obj_port_range", "80, 53"}},
         "TCP  80 , UDP  53"},
        {"name and description only", {{"fw_svc_obj_name", "s"}, {"fw_svc_obj_desc", "d"}}, ""},
        {"other protocol", {{"fw_svc_obj_proto", "047"}}, "GRE"},
        {"empty item skipped", {{"fw_svc_obj_proto", "006,,017"}}, "TCP  * , UDP  *"},
        {"bad ports keep what was read", {{"fw_svc_obj_proto", "006"}, {"fw_svc_obj_port_range", "22 x"}},
         "TCP  22"},
        {"echo", {{"fw_svc_obj_proto", "001"}, {"fw_svc_obj_session_timeout", "9"}}, "ECHO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CT7RuleSet owner;
        CT7ServiceSet* set = AddSet(owner, "s");
        mp2map vars;
        for (const auto& [variable, value] : c.vars) vars.Add(T7VfwImportKey(variable, 0), value);
        ASSERT_TRUE(set->ConvertFromVfw(vars, 0).IsOk());
        EXPECT_EQ(Described(*set), c.members);
    }
    CT7RuleSet owner;
    CT7ServiceSet* set = AddSet(owner, "s");
    mp2map vars;
    vars.Add(T7VfwImportKey("fw_svc_obj_proto", 0), "047");
    ASSERT_TRUE(set->ConvertFromVfw(vars, 0).IsOk());
    CT7ServiceEntry* gre = set->GetMember(0)->AsServiceEntry();
    EXPECT_EQ(gre->m_protocol, 47);
    // The description "GRE" does not show ports, so the full range given for the absent port list
    // is checked in the fields.
    ASSERT_EQ(gre->m_portLimit.Count(), 1);
    EXPECT_EQ(gre->m_portLimit.GetAt(0).low, 0);
    EXPECT_EQ(gre->m_portLimit.GetAt(0).high, 65535);
}

// A reference is checked before it is added, and a refused one must leave the set as it was. The
// starting point is a referring to b.
TEST(SrvVfw, ImportRefusesLoopsAndUnbalancedText) {
    CT7RuleSet owner;
    CT7ServiceSet* a = AddSet(owner, "a");
    CT7ServiceSet* b = AddSet(owner, "b");
    AddRef(*a, "b");
    struct Case {
        CT7ServiceSet* into;
        const char* ref;
        const char* message;
    };
    // In the first row b would refer to a, which already leads to b. The second row makes no
    // cycle, but a reaches b already and is refused with the same message; the third is a set
    // naming itself.
    const Case cases[] = {
        {b, "a", "Reference Loop For Service Object b when adding a"},  // a loop
        {a, "b", "Reference Loop For Service Object a when adding b"},  // a second path
        {a, "a", "Reference Loop For Service Object a when adding a"},
    };
    for (const Case& c : cases) {
        mp2map vars;
        vars.Add(T7VfwImportKey("fw_svc_obj_ref", 0), c.ref);
        // Taken before the import, so the comparison afterwards shows that a refused reference was
        // not left in the list.
        const int before = c.into->m_list.Count();
        const CStatus status = c.into->ConvertFromVfw(vars, 0);
        EXPECT_EQ(status.Code(), 2);
        EXPECT_EQ(Message(status), c.message);
        EXPECT_EQ(c.into->m_list.Count(), before);
    }
    // A name not found yet is kept for the rule set's resolution.
    mp2map later;
    later.Add(T7VfwImportKey("fw_svc_obj_ref", 0), "c");
    ASSERT_TRUE(b->ConvertFromVfw(later, 0).IsOk());
    // No set named "c" exists, so there is nothing to follow for the loop check; the reference is
    // added with its name alone.
    EXPECT_STREQ(b->GetMember(0)->AsReference()->GetRefName(), "c");
    // Text that cannot be written back unescaped is refused.
    mp2map bad;
    bad.Add(T7VfwImportKey("fw_svc_obj_service_label", 0), "a{");
    // Braces enclose the values in object text, so a label with an unmatched one would upset the
    // reading of everything after it.
    EXPECT_EQ(b->ConvertFromVfw(bad, 0).Code(), 2);
}

// A service object of a class the conversion does not know.
class CForeignService : public CT7ServiceBase {
public:
    using CT7ServiceBase::CT7ServiceBase;
    // These answers match nothing. The object is still an acceptable member, so it is left to the
    // export to recognise that it cannot convert the class.
    int MatchConnection(int, int, int, const char*, int, mp2list*, int) override { return 0; }
    int Overlaps(CT7ServiceBase*) override { return 0; }
    void CollectServiceKeys(mp2map&, const char*, int, int) override {}
};

TEST(SrvVfw, ExportRefusesAForeignMember) {
    CT7RuleSet owner;
    CT7ServiceSet* set = AddSet(owner, "odd");
    AddTcp(*set, "80");
    // Placed after a TCP entry that converts, so the refusal comes when one member has already
    // been handled.
    set->AddMember(new CForeignService(&owner), 9, 1);
    mp2map vars;
    const CStatus status = set->ConvertToVfw(vars, 0);
    EXPECT_EQ(status.Code(), 2);
    EXPECT_EQ(Message(status), "Invalid Obj type in srv set = odd");
    // The set's own variables are written before the members are walked, the member lists after
    // the walk has succeeded. A failure therefore leaves the name in the map but no protocol list,
    // not even for the TCP entry. Callers have to expect a partly filled map along with the error.
    EXPECT_EQ(Exported(vars, "fw_svc_obj_name", 0), "odd");
    EXPECT_EQ(Exported(vars, "fw_svc_obj_proto", 0), "<absent>");
}

}  // namespace

// ---- the developer tool --------------------------------------------------------

#include "base/RunProgram.h"

namespace {

// Runs the built tool as a separate process, which covers argument handling, exit codes and output
// besides the matching itself.
TEST(SrvMatch, ToolAnswersForTheFixture) {
    const std::string file = std::string(TABULON_RULES_FIXTURES) + "/ruleset/service.t7";
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
    };
    // Exit code 0 means the question was answered, with the answer 1 or 0 in the output. Code 1 is
    // for arguments that cannot be used, such as "tcp" for the protocol or a missing port, and
    // prints nothing here. Code 2 is for a failed operation, with the message in the output.
    const Case cases[] = {
        {{"web", "6", "1000", "443"}, 0, "1\n"},
        {{"web", "6", "1000", "8080"}, 0, "1\n"},
        {{"web", "6", "1000", "8081"}, 0, "0\n"},
        {{"web", "17", "1000", "53"}, 0, "1\n"},  // through the reference to dns
        {{"web", "6", "1", "1", "DCERPC:12345678-ab"}, 0, "1\n"},
        {{"web", "6", "1", "1", "DCERPC:1234"}, 0, "0\n"},
        {{"misc", "47", "0", "0"}, 0, "1\n"},
        {{"misc", "6", "0", "0"}, 0, "0\n"},
        {{"loop", "6", "1", "80"}, 0, "0\n"},  // a set that names itself
        {{"nope", "6", "1", "80"}, 2, "code 6: service object 'nope' not found\n"},
        {{"web", "tcp", "1", "80"}, 1, ""},
        {{"web", "6", "1"}, 1, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{TABULON_T7TOOL, "srvmatch", file};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const testutil::ProgramResult result = testutil::RunProgram(argv);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments[0] << " " << c.arguments[1];
        EXPECT_EQ(result.out, c.out);
    }
    const testutil::ProgramResult missing =
        testutil::RunProgram({TABULON_T7TOOL, "srvmatch", file + ".none", "web", "6", "1", "80"});
    // The exit code does not carry the status code: a missing file has status 2 and an unknown
    // service has status 6, but the tool ends with 2 for both.
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.out, "code 2: File " + file + ".none could not be read\n");
}

}  // namespace

namespace {

// Runs four of the tool's commands on a complete rule set instead of a file of loose service
// objects, so reading, checking, matching and level change are tried on the same data.
TEST(SrvMatch, RuleSetFixtureRoundTripsAndAnswers) {
    const std::string file = std::string(TABULON_RULES_FIXTURES) + "/ruleset/service_ruleset.t7";
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    };
    // A successful strict round trip prints nothing, so the empty text is the expected result
    // there and not a placeholder. The last row asks for TCP on port 53 and gets 0, although the
    // exit code is still 0.
    const Case cases[] = {
        {{"roundtrip", file, "--strict"}, ""},
        {{"check", file}, "OK\n"},
        {{"srvmatch", file, "web", "17", "1", "53"}, "1\n"},
        {{"srvmatch", file, "dns", "6", "1", "53"}, "0\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{TABULON_T7TOOL};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const testutil::ProgramResult result = testutil::RunProgram(argv);
        EXPECT_EQ(result.exitCode, 0) << c.arguments[0] << result.err;
        EXPECT_EQ(result.out, c.out) << c.arguments[0];
    }
    // At feature level 14 the VOIP-SIP class bit travels as application bit 13.
    const testutil::ProgramResult moved = testutil::RunProgram({TABULON_T7TOOL, "featurelevel", file, "14"});
    EXPECT_EQ(moved.exitCode, 0);
    EXPECT_NE(moved.out.find("detectAllowBits2={8192,0,0,0,0}"), std::string::npos);
    // The application set has to replace the class set in the output, not stand beside it.
    EXPECT_EQ(moved.out.find("detectAllowBits={"), std::string::npos);
}

}  // namespace
