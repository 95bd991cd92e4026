// Network objects: the text form, references, matching, range relations,
// the T-Series conversion, geography, descriptions and bridging.

#include "T7ObjTest.h"

#include "transobj7/GeoCountryTable.h"
#include "transobj7/VfwVarMap.h"
#include "transobj7/netobj7.h"
#include "transobj7/proxyarpobj7.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/t7diff.h"
#include "transobj7/userobj7.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using t7objtest::MessageLines;

// Reads every object of `text`; each goes to `take` (which owns it).
void ReadAll(const std::string& text, CT7RuleSet* owner, const std::function<void(CT7Obj*)>& take) {
    // Repeated on each call, because whichever test runs first may be the first to read an object.
    T7RegisterTypes();
    CBasicString value(text.c_str());
    int pos = 0;
    // T7ReadObject moves pos past the object it read, so each round continues where the last one
    // stopped. White space is skipped before the end test; without that, the newline after the
    // last object would start another read. Text without objects calls take zero times.
    for (;;) {
        while (pos < value.Length() && std::isspace(static_cast<unsigned char>(value.CStr()[pos]))) ++pos;
        if (pos >= value.Length()) return;
        CT7Obj* object = nullptr;
        const CStatus status = T7ReadObject(value, pos, object, owner);
        // ASSERT leaves only this helper, not the test that called it. Callers therefore check
        // what they received before they use it.
        ASSERT_TRUE(status.IsOk()) << MessageLines(status);
        take(object);
    }
}

// Reads network sets into the owner's "netobj" section and binds references.
void Load(CT7RuleSet& rules, const std::string& text) {
    // The set owns each object once AddNet has returned it. A failed ASSERT leaves only the
    // lambda, so reading goes on with the next object.
    ReadAll(text, &rules, [&rules](CT7Obj* object) {
        ASSERT_NE(object->AsNetSet(), nullptr);
        ASSERT_EQ(rules.AddNet(object->AsNetSet(), 1 << 30, 1), object);
    });
    // Done after the whole text is in, so a set may refer to one that follows it, and two sets may
    // refer to each other.
    rules.Resolve();
}

std::string Entry(const char* tags) {
    return std::string("NetEntry{\nname={}\ncomment={}\n") + tags + "}\n";
}

// Here list, neglist and extra have to bring their own final newline; what Entry and Ref return
// already ends in one.
std::string Set(const char* name, const std::string& list, const std::string& neglist = "",
                const char* extra = "") {
    return std::string("NetSet{\nname={") + name + "}\ncomment={}\nlist={\n" + list + "}\nneglist={\n" + neglist +
           "}\n" + extra + "}\n";
}

std::string Ref(const char* target) { return std::string("NetRef{\nname={}\ncomment={}\nref={") + target + "}\n}\n"; }

uint32_t Ip(const char* text) { return inet_addr(text); }

std::string Str(const CBasicString& text) { return text.CStr(); }

using t7objtest::Described;

// The qualified name matters: t7objtest::ReadAll returns a file's text, while the ReadAll above
// parses objects.
std::string ReadFixture(const char* name) {
    return t7objtest::ReadAll(std::string(TABULON_RULES_FIXTURES) + "/ruleset/" + name);
}

// Returns the row in the country table, which is the number the match calls take and the bit
// position in the geography sets. Unknown codes give -1, which is no usable row.
int CountryOf(const char* code) {
    for (int c = 0; c < kT7GeoCountryCount; ++c)
        if (std::string(GeoCountryTable[c].code) == code) return c;
    return -1;
}

}  // namespace

TEST(NetObj, FixturePrintsBackUnchanged) {
    const std::string text = ReadFixture("netobj.t7");
    ASSERT_FALSE(text.empty());
    std::unique_ptr<CT7Obj> object;
    // A null owner is enough here, because the text holds a whole rule set, which is its own
    // owner.
    ReadAll(text, nullptr, [&object](CT7Obj* read) { object.reset(read); });
    ASSERT_TRUE(object && object->AsRuleSet());
    CT7RuleSet& rules = *object->AsRuleSet();
    rules.Resolve();
    // Resolve binds what it can; ResolveRefs reports what is still unbound, so both are needed to
    // show that the fixture is complete.
    EXPECT_TRUE(rules.ResolveRefs().IsOk());
    CBasicString printed;
    rules.PrintTo(printed, 0, 1);
    // Printing must reproduce the file byte for byte, tabs and tag order included, so a change to
    // the printer needs the fixture changed with it.
    EXPECT_EQ(Str(printed), text);

    CT7NetSet* lan = rules.FindNet("lan");
    ASSERT_NE(lan, nullptr);
    // Country 255 lies in word 255 / 32 = 7 at bit 255 % 32 = 31, which is 0x80000000.
    EXPECT_EQ(lan->m_geoInclude[7], 0x80000000u);
    EXPECT_EQ(lan->m_geo, 1);
    EXPECT_EQ(lan->IsGeoIncluded(255), 1);
    CT7NetEntry* v6 = lan->GetMember(1)->ToNetEntry();
    ASSERT_NE(v6, nullptr);
    EXPECT_EQ(v6->IsIPv6(), 1);
    EXPECT_EQ(v6->m_prefix6, 32);
    EXPECT_EQ(lan->GetMember(2)->ToNetEntry()->m_pUserRef->m_pTarget, rules.FindUser("staff"));
    // Reading the rule set brought the bridging of "dmz" up to date: its
    // host and the bridged network.
    EXPECT_EQ(rules.FindNet("dmz")->m_activeBridge, 1);
    EXPECT_EQ(rules.FindNet("dmz")->m_bridgePARPRefs.Count(), 2);
}

TEST(NetObj, TagErrorsAndExternalSets) {
    CT7RuleSet rules;
    T7RegisterTypes();
    // Complete enough that the row using it gets as far as the absent sourceFile tag, which the
    // message reports for NetESet.
    const std::string extDef = "ExtDef{\nname={}\ncomment={}\nsourceType={t}\nsectionPattern={s}\naddrKey={a}\n"
                               "maskKey={m}\nencoding={e}\n}\n";
    struct Case {
        std::string text;
        const char* message;
    } const cases[] = {
        {Entry(""), "key 'addr' not found in CT7NetEntry"},
        {"NetRef{\nname={}\ncomment={}\n}\n", "key 'ref' not found in NetRef"},
        {Set("s", "UserSet{\nname={u}\ncomment={}\nlist={}\n}\n"), "illegal object of type 'UserSet' in NetSet"},
        {"NetESet{\nname={e}\ncomment={}\n}\n", "key 'extlist' not found in NetESet"},
        {"NetESet{\nname={e}\ncomment={}\nextlist={\n" + extDef + "}\n}\n", "key 'sourceFile' not found in NetESet"},
        {Entry("addr={10.0.0.300}"), "illegal"},
        {Entry("addr6={2001:zz::1}"), "Invalid IPV6 address"},
    };
    // A failed read must give code 2 and leave the object null, so there is nothing to delete. The
    // message is searched for as a part, as the status may hold more text than the row names.
    for (const Case& c : cases) {
        CBasicString value(c.text.c_str());
        int pos = 0;
        CT7Obj* object = nullptr;
        const CStatus status = T7ReadObject(value, pos, object, &rules);
        EXPECT_EQ(status.Code(), 2) << c.text;
        EXPECT_NE(MessageLines(status).find(c.message), std::string::npos) << MessageLines(status);
        EXPECT_EQ(object, nullptr);
    }

    // An external set prints its set tags only when the owner asks for them.
    std::unique_ptr<CT7Obj> eset;
    ReadAll("NetESet{\nname={e}\ncomment={}\nlist={\n" + Entry("addr={1.2.3.4}") + "}\nextlist={\n}\n}\n", &rules,
            [&eset](CT7Obj* object) { eset.reset(object); });
    ASSERT_TRUE(eset);
    EXPECT_EQ(CT7NetESet(&rules).m_readOnly, 1);
    CBasicString out;
    eset->PrintTo(out, 0, 1);
    // "list={" also occurs inside "extlist={", three characters in. If that is its first
    // occurrence, neither a list nor a neglist tag was printed before it.
    EXPECT_EQ(Str(out).find("list={"), Str(out).find("extlist={") + 3);
    rules.m_extAsSet = 1;
    eset->PrintTo(out, 0, 1);
    // The leading tab keeps "extlist" and "neglist" from satisfying the search.
    EXPECT_NE(Str(out).find("\tlist={\n\t\tNetEntry{"), std::string::npos);
}

TEST(NetObj, ReferencesResolveCopyAndDiff) {
    CT7RuleSet rules;
    // "later" does not exist yet. The load still succeeds and leaves the reference unbound with
    // its name, which the next checks rely on.
    Load(rules, Set("a", Ref("later") + Entry("addr={10.0.0.1}")));
    CT7NetSet* a = rules.FindNet("a");
    ASSERT_NE(a, nullptr);
    // The same gap is reported at two levels: the set answers code 2 and names itself and the
    // target, while the single reference answers code 6 and names only the target.
    const CStatus unresolved = a->ResolveRefs();
    EXPECT_EQ(unresolved.Code(), 2);
    EXPECT_EQ(MessageLines(unresolved), "Service a: Reference to network object later is unresolved\n");
    EXPECT_EQ(a->GetMember(0)->Resolve().Code(), 6);
    EXPECT_EQ(MessageLines(a->GetMember(0)->Resolve()), "net object 'later' not found\n");
    // The reference kept its name, so adding the target and resolving again is enough; "a" need
    // not be read anew.
    Load(rules, Set("later", Entry("addr={10.9.0.0/16}")));
    EXPECT_TRUE(a->Resolve().IsOk());
    EXPECT_TRUE(a->ResolveRefs().IsOk());
    EXPECT_EQ(Described(*a), "Ref: later , 10.0.0.1");

    // A copy gets clones bound by name; the source keeps its members.
    CT7NetSet copy(&rules);
    a->CopyTo(&copy);
    ASSERT_EQ(copy.m_list.Count(), 2);
    EXPECT_NE(copy.GetMember(0), a->GetMember(0));
    EXPECT_EQ(copy.GetMember(0)->ToNetRef()->m_pTarget, rules.FindNet("later"));
    EXPECT_EQ(a->m_list.Count(), 2);

    CBasicString x, y;
    CT7DiffSection root;
    // Works without a section to write into. Lists with equal content give 0 although their
    // members are different objects; a different list gives 1 and adds a child section to root.
    EXPECT_EQ(copy.DiffProperty(nullptr, a, "list", &x, &y, 0), 0);
    EXPECT_EQ(copy.DiffProperty(&root, rules.FindNet("later"), "list", &x, &y, 0), 1);
    ASSERT_NE(root.m_pFirstChild, nullptr);
    EXPECT_EQ(Str(root.m_pFirstChild->m_key), "Positve Match List");
    // A null partner counts as equal when the own list is empty, as neglist is here.
    EXPECT_EQ(copy.DiffProperty(&root, nullptr, "neglist", &x, &y, 0), 0);
}

TEST(NetMatch, MatchAddressAndCompareRange) {
    CT7NetEntry net;
    net.SetIPv4(Ip("10.0.0.0"), Ip("255.0.0.0"));
    struct Case {
        int exact;
        const char* address;
        const char* mask;
        int expected;
    } const cases[] = {
        {0, "10.0.0.0", "255.0.0.0", 1}, {0, "10.1.0.0", "255.0.0.0", 1}, {0, "11.0.0.0", "255.0.0.0", 0},
        {1, "10.0.0.0", "255.0.0.0", 1}, {1, "10.1.0.0", "255.0.0.0", 0}, {1, "10.0.0.0", "255.255.0.0", 0},
    };
    for (const Case& c : cases) {
        CT7ObjPList hits;
        EXPECT_EQ(net.MatchAddress(c.exact, Ip(c.address), Ip(c.mask), &hits), c.expected) << c.address;
        // The list gets one item per match. It points at net, a local object, so it must not
        // delete its items.
        EXPECT_EQ(hits.Count(), c.expected);
    }

    // Despite its name it also builds networks, ranges and IPv6 entries. EXPECT is used because
    // ASSERT cannot leave a lambda that returns a value.
    auto host = [](const char* text) {
        auto entry = std::make_unique<CT7NetEntry>();
        EXPECT_TRUE(entry->SetAddress(text).IsOk());
        return entry;
    };
    struct Relation {
        const char* first;
        const char* second;
        int expected;
    } const relations[] = {
        {"10.0.0.1", "10.0.0.1", 2},  {"10.0.0.1", "10.0.0.2", 0},    {"10.0.0.0/8", "10.0.0.7", 1},
        {"10.0.0.7", "10.0.0.0/8", 2}, {"10.0.0.1-5", "10.0.0.5", 1},  {"10.0.0.1-5", "10.0.0.6", 0},
        {"2001:db8::/32", "2001:db8::1", 1}, {"2001:db8::1", "2001:db9::1", 0}, {"10.0.0.1", "::1", 0},
    };
    for (const Relation& r : relations)
        EXPECT_EQ(host(r.first)->CompareRange(host(r.second).get()), r.expected) << r.first << " / " << r.second;

    // A set answers for its members, 0 when a negative member starts first.
    CT7RuleSet rules;
    Load(rules, Set("s", Entry("addr={10.0.0.0/8}"), Entry("addr={10.0.0.0/4}")));
    EXPECT_EQ(host("10.0.0.20")->Overlaps(rules.FindNet("s")), 2);
    EXPECT_EQ(host("10.0.0.9")->Overlaps(rules.FindNet("s")), 0);
    // Asked the other way round the relation turns over as well: the host lies within the set, 2,
    // and the set contains the host, 1.
    EXPECT_EQ(rules.FindNet("s")->Overlaps(host("10.0.0.20").get()), 1);
    EXPECT_EQ(rules.FindNet("s")->Overlaps(host("10.0.0.1").get()), 0);
    EXPECT_EQ(rules.FindNet("s")->GetAddressKind(), 0);
}

TEST(NetMatch, SetMatchingTable) {
    CT7RuleSet rules;
    const int jp = CountryOf("JP");
    const int de = CountryOf("DE");
    const int fr = CountryOf("FR");
    const std::string excludeFr = "geoExclude={0,0,0,0,0,0,0,0}\n";
    // The region values are bit masks over the region number: 4096 is bit 12, Europe-EU, and 1024
    // is bit 10, Asia. That is why the geoex set refuses Germany and lets Japan through. "ref"
    // repeats "minus" through a reference, so both must give the same answer.
    Load(rules,
         Set("minus", Entry("addr={10.0.0.0/8}"), Entry("addr={10.0.0.5}")) +
             Set("geoex", Entry("addr={10.0.0.0/24}"), "",
                 ("geoRegionExclude={4096}\ngeoExclude={" + std::to_string(1u << (fr % 32)) + "," +
                  std::string(fr / 32 == 0 ? "0" : "0") + "}\n")
                     .c_str()) +
             Set("geoin", "", "", "geoRegionInclude={1024}\n") + Set("dns", "", "", "netType={5}\n") +
             Set("mac", Entry("addr={10.0.0.0/8}\nmac={00:11:22:33:44:55}")) +
             Set("dev", Entry("addr={10.0.0.0/8}\ndev={eth0}")) + Set("range", Entry("addr={10.0.0.10-20}")) +
             Set("user", Entry("addr={10.0.0.0/8}\nuser={al*}")) + Set("v6", Entry("addr6={2001:db8::/32}")) +
             Set("ref", Ref("minus")));
    ASSERT_NE(fr / 32, 1);  // the table row layout the geoExclude text above assumes
    (void)excludeFr;
    CT7UserInfo alice;
    alice.m_user = "alice";
    // The user list ends with a null pointer, not with a count. The entry's pattern al* fits
    // alice.
    const CT7UserInfo* users[] = {&alice, nullptr};
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const uint8_t otherMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x56};
    uint8_t v6[16];
    ASSERT_EQ(T7ParseIPv6("2001:db8::7", v6), 0);
    uint8_t v6out[16];
    ASSERT_EQ(T7ParseIPv6("2001:db9::7", v6out), 0);

    // The questions pass users, device, address, country, counting flag and time, in that order;
    // the Mac variants take the MAC address after the country. Some lambdas capture the arrays
    // above by reference, so they may run only inside this test.
    struct Case {
        const char* name;
        const char* set;
        std::function<int(CT7NetSet&)> ask;
        int expected;
    } const cases[] = {
        {"negative member wins", "minus", [](CT7NetSet& s) { return s.MatchAddress4(nullptr, nullptr, Ip("10.0.0.5"), 0, 0, 0); }, 0},
        {"positive member", "minus", [](CT7NetSet& s) { return s.MatchAddress4(nullptr, nullptr, Ip("10.0.0.6"), 0, 0, 0); }, 1},
        {"counting flag never matches", "minus", [](CT7NetSet& s) { return s.MatchAddress4(nullptr, nullptr, Ip("10.0.0.6"), 0, 1, 0); }, 0},
        {"through a reference", "ref", [](CT7NetSet& s) { return s.MatchAddress4(nullptr, nullptr, Ip("10.0.0.6"), 0, 0, 0); }, 1},
        {"geo: excluded country", "geoex", [fr](CT7NetSet& s) { return s.MatchAddress4(nullptr, nullptr, Ip("10.0.0.1"), fr, 0, 0); }, 0},
        {"geo: excluded region", "geoex", [de](CT7NetSet& s) { return s.MatchAddress4(nullptr, nullptr, Ip("10.0.0.1"), de, 0, 0); }, 0},
        {"geo: other country", "geoex", [jp](CT7NetSet& s) { return s.MatchAddress4(nullptr, nullptr, Ip("10.0.0.1"), jp, 0, 0); }, 1},
        {"geo: no country given", "geoex", [](CT7NetSet& s) { return s.MatchAddress4(nullptr, nullptr, Ip("10.0.0.1"), 0, 0, 0); }, 1},
        {"geo include alone", "geoin", [jp](CT7NetSet& s) { return s.MatchAddress4(nullptr, nullptr, Ip("1.2.3.4"), jp, 0, 0); }, 0},
        {"dns set without table", "dns", [](CT7NetSet& s) { return s.MatchAddress4(nullptr, nullptr, Ip("1.2.3.4"), 0, 0, 0); }, 0},
        {"mac equal", "mac", [&](CT7NetSet& s) { return s.MatchAddress4Mac(nullptr, nullptr, Ip("10.0.0.1"), 0, mac, 0, 0); }, 1},
        {"mac differs", "mac", [&](CT7NetSet& s) { return s.MatchAddress4Mac(nullptr, nullptr, Ip("10.0.0.1"), 0, otherMac, 0, 0); }, 0},
        {"mac not given", "mac", [](CT7NetSet& s) { return s.MatchAddress4Mac(nullptr, nullptr, Ip("10.0.0.1"), 0, nullptr, 0, 0); }, 1},
        {"mac ignored without mac", "mac", [&](CT7NetSet& s) { return s.MatchAddress4(nullptr, nullptr, Ip("10.0.0.1"), 0, 0, 0); }, 1},
        {"dev needed", "dev", [](CT7NetSet& s) { return s.MatchAddress4(nullptr, nullptr, Ip("10.0.0.1"), 0, 0, 0); }, 0},
        {"dev other", "dev", [](CT7NetSet& s) { return s.MatchAddress4(nullptr, "eth1", Ip("10.0.0.1"), 0, 0, 0); }, 0},
        {"dev equal", "dev", [](CT7NetSet& s) { return s.MatchAddress4(nullptr, "eth0", Ip("10.0.0.1"), 0, 0, 0); }, 1},
        {"dev open with mac variant", "dev", [](CT7NetSet& s) { return s.MatchAddress4Mac(nullptr, nullptr, Ip("10.0.0.1"), 0, nullptr, 0, 0); }, 1},
        {"range inside", "range", [](CT7NetSet& s) { return s.MatchAddress4(nullptr, nullptr, Ip("10.0.0.20"), 0, 0, 0); }, 1},
        {"range outside", "range", [](CT7NetSet& s) { return s.MatchAddress4(nullptr, nullptr, Ip("10.0.0.21"), 0, 0, 0); }, 0},
        {"user pattern", "user", [&](CT7NetSet& s) { return s.MatchAddress4(users, nullptr, Ip("10.0.0.1"), 0, 0, 0); }, 1},
        {"user pattern, no users", "user", [](CT7NetSet& s) { return s.MatchAddress4(nullptr, nullptr, Ip("10.0.0.1"), 0, 0, 0); }, 0},
        {"ipv6 inside", "v6", [&](CT7NetSet& s) { return s.MatchAddress6(nullptr, nullptr, v6, 0, 0, 0); }, 1},
        {"ipv6 outside", "v6", [&](CT7NetSet& s) { return s.MatchAddress6(nullptr, nullptr, v6out, 0, 0, 0); }, 0},
        {"ipv6 entry, ipv4 question", "v6", [](CT7NetSet& s) { return s.MatchAddress4(nullptr, nullptr, 0, 0, 0, 0); }, 0},
        {"ipv4 entry, ipv6 question", "minus", [&](CT7NetSet& s) { return s.MatchAddress6(nullptr, nullptr, v6, 0, 0, 0); }, 0},
    };
    // What is not given is treated differently by kind. A null MAC passes an entry that has one,
    // while a wrong MAC fails. A null device fails in the plain call but passes in the Mac
    // variant. Absent users fail an entry with a user pattern. The address families do not mix:
    // the IPv6 entry refuses the IPv4 address 0.
    for (const Case& c : cases) {
        CT7NetSet* set = rules.FindNet(c.set);
        ASSERT_NE(set, nullptr) << c.set;
        EXPECT_EQ(c.ask(*set), c.expected) << c.name;
    }

    // Usage: a match with a time counts; geography alone counts too.
    CT7NetSet* minus = rules.FindNet("minus");
    // The table above matched "minus" more than once with time 0, yet usage is 1 after this call:
    // only a match with a time is counted.
    EXPECT_EQ(minus->MatchAddress4(nullptr, nullptr, Ip("10.0.0.6"), 0, 0, 500), 1);
    EXPECT_EQ(minus->m_usage, 1);
    EXPECT_EQ(minus->m_lastUsage, 500);
    // A refusal by the negative list leaves the counter as it was.
    EXPECT_EQ(minus->MatchAddress4(nullptr, nullptr, Ip("10.0.0.5"), 0, 0, 600), 0);
    EXPECT_EQ(minus->m_usage, 1);
    CT7NetSet* geoin = rules.FindNet("geoin");
    // The return value stays 0 although the use is counted, so the counter cannot be derived from
    // the result.
    EXPECT_EQ(geoin->MatchAddress4(nullptr, nullptr, Ip("1.2.3.4"), jp, 0, 700), 0);
    EXPECT_EQ(geoin->m_usage, 1);

    // A DNS set with a table matches its resolved IPv4 addresses.
    T7ResolvedAddress records[2];
    records[0].kind = 1;
    const uint32_t resolved = Ip("1.2.3.4");
    std::memcpy(records[0].addr, &resolved, 4);
    records[1].kind = 2;
    std::memcpy(records[1].addr, v6, 16);
    T7NetDnsTable table{2, records};
    CT7NetSet* dns = rules.FindNet("dns");
    // The set only borrows the table. The rule set was declared earlier and so is destroyed later
    // than table and records; its clean-up must not touch them.
    dns->m_pResolved = &table;
    EXPECT_EQ(dns->MatchAddress4(nullptr, nullptr, Ip("1.2.3.4"), 0, 0, 0), 1);
    EXPECT_EQ(dns->MatchAddress4(nullptr, nullptr, Ip("1.2.3.5"), 0, 0, 0), 0);
    EXPECT_EQ(Described(*dns), "DNS (1.2.3.4) ");
    // From here on the description lists the IPv6 address too; before, only the IPv4 one appeared.
    rules.m_featureLevel = 14;
    EXPECT_EQ(Described(*dns), "DNS (1.2.3.4, 2001:db8::7) ");

    // The MAC indicator follows the entry that decides.
    int indicator = -1;
    // The indicator becomes 1 when the deciding entry carries a MAC and 0 when it does not. A
    // refusal by a negative member leaves it untouched, hence the -1 set before each start.
    rules.FindNet("mac")->FlagMacEntry4(nullptr, nullptr, Ip("10.0.0.1"), 0, mac, &indicator);
    EXPECT_EQ(indicator, 1);
    indicator = -1;
    rules.FindNet("minus")->FlagMacEntry4(nullptr, nullptr, Ip("10.0.0.5"), 0, mac, &indicator);
    EXPECT_EQ(indicator, -1);
    // Not reset before this call: it still holds the -1 of the refused address, so the 0 must come
    // from this question.
    rules.FindNet("minus")->FlagMacEntry4(nullptr, nullptr, Ip("10.0.0.6"), 0, mac, &indicator);
    EXPECT_EQ(indicator, 0);
}

TEST(NetMatch, ReferenceCycleAnswersNo) {
    CT7RuleSet rules;
    Load(rules, Set("a", Ref("b")) + Set("b", Ref("a") + Entry("addr={10.0.0.0/8}")));
    CT7NetSet* a = rules.FindNet("a");
    EXPECT_EQ(a->MatchAddress4(nullptr, nullptr, Ip("1.2.3.4"), 0, 0, 1), 0);
    // The sixteen characters serve as sixteen raw address bytes.
    EXPECT_EQ(a->MatchAddress6Mac(nullptr, nullptr, reinterpret_cast<const uint8_t*>("0123456789abcdef"), 0, nullptr, 0, 0), 0);
    CT7NetEntry probe;
    probe.SetIPv4(Ip("1.2.3.4"), 0xFFFFFFFFu);
    EXPECT_EQ(a->Overlaps(&probe), 0);
    EXPECT_EQ(a->GetAddressKind(), 0);
    EXPECT_EQ(a->MatchAddress(0, Ip("1.2.3.4"), 0xFFFFFFFFu, nullptr), 0);
    int indicator = -1;
    a->FlagMacEntry4(nullptr, nullptr, Ip("1.2.3.4"), 0, nullptr, &indicator);
    EXPECT_EQ(indicator, -1);
    mp2map texts;
    a->CollectMatchTexts(texts, nullptr);
    // Collecting goes on after the cycle is cut, so the entry in "b" still gets its text.
    EXPECT_NE(texts.Find("10.0.0.0/8"), nullptr);
    // The set that the cycle reaches still matches its own entry.
    EXPECT_EQ(a->MatchAddress4(nullptr, nullptr, Ip("10.0.0.3"), 0, 0, 0), 1);
}

TEST(NetMatch, MatchTextsAndAddressKinds) {
    CT7RuleSet rules;
    // geoInclude 16384 is bit 14 of word 0 and so names country row 14, American Samoa. 1024 is
    // region bit 10, Asia.
    Load(rules, Set("s", Entry("addr={10.0.0.0/8}\ndev={eth0}") + Entry("addr={10.0.1.1}\nmac={00:00:00:00:00:01}"),
                    Entry("addr={10.0.0.9}"), "geoRegionInclude={1024}\ngeoInclude={16384,0,0,0,0,0,0,0}\n"));
    mp2map texts;
    // The second argument leaves no trace in the result: each text is filed under the name of the
    // set, "s".
    rules.FindNet("s")->CollectMatchTexts(texts, "ignored");
    std::map<std::string, std::string> got;
    // Copied into a std::map, so the comparison does not depend on the walk's order and a failure
    // prints readable pairs.
    for (auto* node = static_cast<const mp2mapNode*>(texts.GetFirst()); node != nullptr;
         node = static_cast<const mp2mapNode*>(texts.StepForward(const_cast<mp2mapNode*>(node), 1)))
        got[node->GetKey().CStr()] = node->GetValue().CStr();
    const std::map<std::string, std::string> expected = {
        {"10.0.0.0/8 dev eth0", "s"}, {"10.0.1.1  (00:00:00:00:00:01)", "s"}, {"GEO Region Asia", "s"},
        {"GEO American Samoa", "s"}, {"NOT 10.0.0.9", "s"}};
    EXPECT_EQ(got, expected);

    struct Kind {
        const char* addr;
        int expected;
    } const kinds[] = {{"10.0.0.1", 1}, {"10.0.0.0/8", 2}, {"10.0.0.1-3", 3}, {"10.0.0.1-2", 1}, {"2001:db8::1", 1},
                       {"2001:db8::/64", 2}};
    for (const Kind& k : kinds) {
        CT7NetEntry entry;
        ASSERT_TRUE(entry.SetAddress(k.addr).IsOk()) << k.addr;
        EXPECT_EQ(entry.GetAddressKind(), k.expected) << k.addr;
    }

    mp2map addresses;
    Load(rules, Set("t", Entry("addr={10.0.0.0/8}") + Entry("addr={10.0.0.0/8}") + Ref("s")));
    rules.FindNet("t")->CollectAddressTexts(addresses, 0);
    EXPECT_EQ(addresses.Count(), 2);  // 10.0.0.0/24 and 10.0.1.1 through s
    EXPECT_NE(addresses.Find("10.0.0.0/24"), nullptr);
    uint32_t address = 0, mask = 0;
    // The result 0 comes with a filled address, so it does not mean that nothing was found.
    EXPECT_EQ(rules.FindNet("t")->FindFirstAddress(address, mask, 0), 0);
    EXPECT_EQ(address, Ip("10.0.0.0"));
}

TEST(NetVfw, ImportTable) {
    struct Case {
        const char* name;
        const char* inc;
        const char* exc;
        const char* expected;  // Describe, or the error message
    } const cases[] = {
        {"network", "inc^10.0.0.0/8", nullptr, "10.0.0.0/24"},
        {"host with dev and comment", "inc^10.1.2.3||eth0|front door", nullptr, "10.1.2.3 eth0"},
        {"mac without address", "inc^|00:11:22:33:44:55||", nullptr,
         "0.0.0.0/32  (00:11:22:33:44:55) , NOT 0.0.0.0/32  (00:00:00:00:00:00)"},
        {"exclusions", "inc^10.0.0.0/8", "exc^10.0.0.5,ref^x,inc^10.0.0.6", "10.0.0.0/24 , NOT 10.0.0.5"},
        {"classic forms", "inc^10.1,inc^0x0a000001", nullptr, "10.0.0.1 , 10.0.0.1"},
        {"bad address", "inc^10.0.0.0/8,inc^ten.0.0.1", nullptr, "illegal address in net item 'ten.0.0.1'"},
        {"bad prefix", "inc^10.0.0.0/x", nullptr, "illegal address in net item '10.0.0.0/x'"},
        {"bad mac", "inc^|00:11:zz:33:44:55||", nullptr, "illegal MAC address in net item '|00:11:zz:33:44:55||'"},
        {"self reference", "inc^ref^self", nullptr, "Reference Loop For Network Object self when adding self"},
        {"bracket cut by the items", "inc^10.0.0.1||{|,inc^10.0.0.2|||}", nullptr,
         "unbalanced brackets in value of 10.0.0.1||{|"},
    };
    for (const Case& c : cases) {
        CT7RuleSet rules;
        auto* set = new CT7NetSet(&rules);
        // Named and added before the import, because the loop check recognises the set itself by
        // its name.
        ASSERT_TRUE(set->Rename("self").IsOk());
        ASSERT_EQ(rules.AddNet(set, 1 << 30, 1), set);
        mp2map vars;
        // The index in the key must equal the number passed to ConvertFromVfw. A null text leaves
        // the variable out altogether.
        if (c.inc != nullptr) vars.Add("|fw_net_obj_inc_members[0]", c.inc);
        if (c.exc != nullptr) vars.Add("|fw_net_obj_exc_members[0]", c.exc);
        const CStatus status = set->ConvertFromVfw(vars, 0);
        // One column serves both outcomes. A row meant to fail that succeeds instead is compared
        // with its description and so fails too.
        if (status.IsOk())
            EXPECT_EQ(Described(*set), c.expected) << c.name;
        else
            EXPECT_EQ(MessageLines(status), std::string(c.expected) + "\n") << c.name;
    }

    // The same reference twice, and a cycle through another set.
    CT7RuleSet rules;
    // "c" already refers to "d", so "d" cannot take "c" in the last check. "b" has no such cycle
    // and is refused only because "c" is named twice.
    Load(rules, Set("b", "") + Set("c", Ref("d")) + Set("d", ""));
    CT7NetSet* b = rules.FindNet("b");
    mp2map twice;
    twice.Add("|fw_net_obj_inc_members[1]", "ref^c,ref^c");
    EXPECT_EQ(MessageLines(b->ConvertFromVfw(twice, 1)), "Reference Loop For Network Object b when adding c\n");
    mp2map back;
    back.Add("|fw_net_obj_inc_members[2]", "ref^c");
    EXPECT_EQ(MessageLines(rules.FindNet("d")->ConvertFromVfw(back, 2)),
              "Reference Loop For Network Object d when adding c\n");
}

TEST(NetVfw, ExportTable) {
    struct Case {
        const char* name;
        std::string list;
        std::string neglist;
        const char* inc;  // null: refused with `message`
        const char* exc;
        const char* message;
    } const cases[] = {
        {"network round trip", Entry("addr={10.0.0.0/24}"), "", "inc^10.0.0.0/8|||", "", nullptr},
        {"fields", Entry("addr={10.1.2.3}\nmac={00:11:22:33:44:55}\ndev={eth0}") + Ref("other"),
         Entry("addr={10.1.2.0/4}"), "inc^10.1.2.3|00:11:22:33:44:55|eth0|,ref^other", "exc^10.1.2.0/28|||", nullptr},
        {"range exclusion", Entry("addr={10.0.0.0/8}"), Entry("addr={10.0.0.5-9}"), nullptr, nullptr,
         "No velt conversion for net entry 10.0.0.5-9 in obj = x"},
        {"ipv6 entry", Entry("addr6={2001:db8::/32}"), "", nullptr, nullptr,
         "No velt conversion for net entry 2001:db8::/32 in obj = x"},
        {"user condition", Entry("addr={10.0.0.1}\nuser={bob}"), "", nullptr, nullptr,
         "No velt conversion for net entry 10.0.0.1 in obj = x"},
        {"negative reference", Entry("addr={10.0.0.1}"), Ref("other"), nullptr, nullptr,
         "No velt conversion for net sets (neglist) conatining references obj = x"},
    };
    for (const Case& c : cases) {
        CT7RuleSet rules;
        // "other" is loaded along with "x" so that the references in two of the rows have a
        // target.
        Load(rules, Set("other", "") + Set("x", c.list, c.neglist));
        mp2map vars;
        const CStatus status = rules.FindNet("x")->ConvertToVfw(vars, 4);
        // A null inc marks a row whose export must be refused, with only its message to compare.
        if (c.inc == nullptr) {
            EXPECT_EQ(MessageLines(status), std::string(c.message) + "\n") << c.name;
            continue;
        }
        ASSERT_TRUE(status.IsOk()) << c.name << MessageLines(status);
        EXPECT_EQ(Str(vars.Find("| global | | fw_net_obj_inc_members[4]")->GetValue()), c.inc) << c.name;
        EXPECT_EQ(Str(vars.Find("| global | | fw_net_obj_exc_members[4]")->GetValue()), c.exc) << c.name;
        EXPECT_EQ(Str(vars.Find("| global | | fw_net_obj_readonly[4]")->GetValue()), "yes");

        // What the export wrote imports back to the same description (a MAC
        // entry brings its all-zero MAC exclusion along).
        if (c.list.find("mac=") != std::string::npos) continue;
        mp2map imported;
        // Exported keys begin with "| global | |", imported ones with "|", so the variables have
        // to be renamed before they can be read back.
        T7VfwExportToImportKeys(vars, imported);
        CT7NetSet again(&rules);
        ASSERT_TRUE(again.Rename("again").IsOk());
        ASSERT_TRUE(again.ConvertFromVfw(imported, 4).IsOk());
        EXPECT_EQ(Described(again), Described(*rules.FindNet("x"))) << c.name;
    }

    CT7RuleSet rules;
    // The reference stands between two addresses to show that the items keep the order of the
    // list. Addresses are written as incip, references as incobj.
    Load(rules, Set("src", Entry("addr={10.0.0.0/8}") + Ref("src2") + Entry("addr={10.0.0.9}")) + Set("src2", ""));
    mp2map vars;
    ASSERT_TRUE(rules.FindNet("src")->ConvertToAppRuleSources(vars, 2).IsOk());
    EXPECT_EQ(Str(vars.Find("| global | | appid_policy_source_networks[2]")->GetValue()),
              "incip^10.0.0.0/24,incobj^src2,incip^10.0.0.9");
}

TEST(Geo, RegionsOfEveryCountry) {
    // The region lists as the appliances define them.
    const char* const regions[kT7GeoRegionCount] = {
        "A1 A2 AQ ZZ",
        "BI SS DJ ER ET KE KM MG MU MW MZ RE RW SC SO TZ UG YT ZM ZW",
        "AO CD CF CG CM GA GQ ST TD",
        "DZ EG LY MA SD TN",
        "BW LS NA SZ ZA",
        "BF BJ CI CV GH GM GN GW LR ML MR NE NG SH SL SN TG",
        "AG AI AW BB BS CU DM DO GD GP HT JM KN KY LC MF MQ MS PR TC TT VC VG VI",
        "BZ CR GT HN MX NI PA SV",
        "AR BO BR CL CO EC FK GF GY NF PE PY SR UY VE",
        "BM CA GL PM UM US",
        "AF AM AZ BD BN BT CN GE HK ID IN IO JP KG KH KP KR KZ LA LK MM MN MO MV MY NP PH PK SG TH TJ TL TM TW UZ VN",
        "AD AL AX BA BY CH EU FO GG GI IM IS JE LI MC MD ME MK NO RS RU SJ SM TR UA VA",
        "AT BE BG CY CZ DE DK EE ES FI FR GB GR HR HU IE IT LT LU LV MT NL PL PT RO SE SI SK",
        "AE BH IL IQ IR JO KW LB OM PS QA SA SY YE",
        "AP AS AU CK FJ FM GU KI MH MP NC NR NU NZ PF PG PW SB TK TO TV VU WF WS",
    };
    std::map<std::string, int> expected;
    for (int r = 0; r < kT7GeoRegionCount; ++r) {
        std::istringstream codes(regions[r]);
        // The position of a string in the array is the region number. A code listed under two
        // regions would overwrite its first entry and make the count below come out short.
        for (std::string code; codes >> code;) expected[code] = r;
    }
    EXPECT_EQ(expected.size(), 242u);
    EXPECT_EQ(T7GeoRegionOf(0), 0);
    // Starts at 1 because row 0 stands for no country; it is checked separately just before.
    for (int c = 1; c < kT7GeoCountryCount; ++c) {
        const auto it = expected.find(GeoCountryTable[c].code);
        ASSERT_NE(it, expected.end()) << GeoCountryTable[c].code;
        EXPECT_EQ(T7GeoRegionOf(c), it->second) << GeoCountryTable[c].code;
    }
    // SS and BW stand directly after BT, outside alphabetical order. Rule text numbers countries
    // by row, so sorting the table would change the meaning of stored geography sets.
    EXPECT_EQ(CountryOf("SS"), CountryOf("BT") + 1);
    EXPECT_EQ(CountryOf("BW"), CountryOf("SS") + 1);
    // A number without a row gives region 0 and must not read past the table.
    EXPECT_EQ(T7GeoRegionOf(243), 0);
    EXPECT_STREQ(kT7GeoRegionNames[12], "Europe-EU");
}

TEST(Geo, LookupOverTheRangeTree) {
    EXPECT_EQ(T7GeoLookup(Ip("10.0.0.1")), 0);  // no tree
    // The bounds are in host byte order, since the lookup has to compare them as numbers; the
    // searched addresses are passed in network order.
    T7GeoRangeNode low{T7NetToHost(Ip("1.0.0.0")), T7NetToHost(Ip("1.0.0.255")), CountryOf("AU")};
    T7GeoRangeNode high{T7NetToHost(Ip("200.0.0.0")), T7NetToHost(Ip("200.255.255.255")), CountryOf("JP")};
    T7GeoRangeNode root{T7NetToHost(Ip("10.0.0.0")), T7NetToHost(Ip("10.255.255.255")), CountryOf("ZZ"), &high, &low};
    T7SetGeoTree(&root);
    struct Case {
        const char* address;
        const char* code;
    } const cases[] = {{"10.1.2.3", "ZZ"}, {"1.0.0.7", "AU"}, {"200.1.1.1", "JP"}, {"100.0.0.1", ""}, {"0.0.0.1", ""}};
    for (const Case& c : cases) EXPECT_STREQ(GeoCountryTable[T7GeoLookup(Ip(c.address))].code, c.code) << c.address;
    // The nodes are local, so the tree must be taken out before the test returns.
    T7SetGeoTree(nullptr);
    EXPECT_EQ(T7GeoLookup(Ip("10.1.2.3")), 0);
}

TEST(NetDescribe, SetsEntriesAndReferences) {
    const int jp = CountryOf("JP");
    const int fr = CountryOf("FR");
    CT7RuleSet rules;
    // "nosuch" is never defined; its reference stays unbound and is described with <empty> before
    // the name.
    Load(rules, Set("s", Entry("addr={10.0.0.0/8}"), "", "geoRegionInclude={1024}\n") +
                    Set("t", Entry("addr={10.0.0.1}\nmac={00:11:22:33:44:55}\ndev={eth0}\nuser={bob}") + Ref("nosuch"),
                        Entry("addr={10.0.0.2}")));
    CT7NetSet* s = rules.FindNet("s");
    s->AddGeoInclude(static_cast<uint8_t>(jp));  // in Asia: not listed again
    EXPECT_EQ(Described(*s), "10.0.0.0/8 , Asia");
    // France is outside Asia, so it appears by its own code next to the region.
    s->AddGeoInclude(static_cast<uint8_t>(fr));
    s->AddGeoExclude(255);  // no country row: never described
    EXPECT_EQ(s->m_geoExclude[7], 0x80000000u);
    EXPECT_EQ(Described(*s), "10.0.0.0/8 , Asia , FR");
    CT7NetSet* t = rules.FindNet("t");
    EXPECT_EQ(Described(*t), "10.0.0.1  (00:11:22:33:44:55) eth0 bob , Ref: <empty>nosuch , NOT 10.0.0.2");
    CBasicString full;
    // This form leaves out the MAC address and puts no comma before NOT.
    t->DescribeFull(full);
    EXPECT_EQ(Str(full), "10.0.0.1 eth0 bob , Ref: <empty>nosuch NOT 10.0.0.2");
    // The key holds address and MAC but not device and user.
    EXPECT_EQ(Str(t->GetMember(0)->GetKey()), "10.0.0.1  (00:11:22:33:44:55)");
    EXPECT_EQ(Str(t->GetMember(1)->GetKey()), "Ref: <empty>nosuch");
}

TEST(Bridging, ProxyArpObjectsOnce) {
    CT7RuleSet rules;
    Load(rules, Set("br", Entry("addr={192.168.1.10}") + Entry("addr={192.168.1.11}") + Entry("addr={10.0.0.1}"), "",
                    "devBridge={eth1}\nnetBridge={192.168.1.0/8}\n"));
    CT7NetSet* br = rules.FindNet("br");
    br->SetActiveBridge(1);
    auto parpCount = [&rules]() { return rules.m_parp.list.Count(); };
    EXPECT_EQ(parpCount(), 3);  // two hosts and the shared parent network
    EXPECT_EQ(br->m_bridgePARPRefs.Count(), 3);
    CT7PARP* host = rules.FindPARP("192.168.1.10");
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->GetComment(), "Bridging Host Proxy ARP");
    EXPECT_EQ(Str(host->m_device), "!eth1");
    EXPECT_EQ(Str(host->m_routeDev), "eth1");
    // Set on purpose by the bridging, as a new CT7PARP starts with 1.
    EXPECT_EQ(host->m_sendARP, 0);
    EXPECT_EQ(host->m_srcAddr, Ip("192.168.1.0"));
    EXPECT_EQ(host->m_srcHostBits, 8);
    CT7PARP* parent = rules.FindPARP("192.168.1.0/8");
    ASSERT_NE(parent, nullptr);
    EXPECT_STREQ(parent->GetComment(), "Bridging Parent Network");
    // The parent network names the interface plainly, while the host objects carry it with a
    // leading exclamation mark.
    EXPECT_EQ(Str(parent->m_device), "eth1");
    EXPECT_EQ(Described(*br), "192.168.1.10 , 192.168.1.11 , 10.0.0.1 BRIDGE eth1 192.168.1.0/8");

    // Switching on a second time must reuse the objects and references that exist, or each update
    // would add three more.
    br->SetActiveBridge(1);
    EXPECT_EQ(parpCount(), 3);
    EXPECT_EQ(br->m_bridgePARPRefs.Count(), 3);
    br->SetActiveBridge(0);
    EXPECT_EQ(br->m_bridgePARPRefs.Count(), 0);
    EXPECT_EQ(parpCount(), 3);  // the objects stay

    // No interface, or no network: nothing is generated.
    br->m_devBridge = "";
    br->SetActiveBridge(1);
    EXPECT_EQ(br->m_bridgePARPRefs.Count(), 0);
    // The interface is put back so that only the network is absent in the second check.
    br->m_devBridge = "eth1";
    br->m_netBridgeAddr = 0;
    br->SetActiveBridge(1);
    EXPECT_EQ(br->m_bridgePARPRefs.Count(), 0);
}
