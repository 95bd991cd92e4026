// The prepared rule list answers every connection as the rule list itself
// does: the same rule, the same decision record and, over a whole run, the
// same usage counts of every object.

#include "transobj7/ruleobj7.h"
#include "transobj7/t7addr.h"
#include "transobj7/t7flatrecord.h"
#include "transobj7/t7match.h"
#include "transobj7/t7rulematcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kDir = std::string(TABULON_RULES_FIXTURES) + "/ruleset/";

// Binary mode keeps line ends as they are in the file. A file that cannot be opened is not
// reported here; it gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Returns null when the text cannot be read or holds an object other than a rule set, which the
// callers assert on. Each call builds a separate set, so two calls with one text give equal sets
// with separate usage counts.
std::unique_ptr<CT7RuleSet> Load(const std::string& text) {
    T7RegisterTypes();
    CBasicString source(text.c_str());
    int pos = 0;
    CT7Obj* raw = nullptr;
    const CStatus status = T7ReadObject(source, pos, raw, nullptr);
    // The raw pointer gets an owner before the status is looked at, so whatever was read is freed
    // on the early return.
    std::unique_ptr<CT7Obj> object(raw);
    if (!status.IsOk() || object == nullptr || object->AsRuleSet() == nullptr) return nullptr;
    // Releasing is possible only because the line above has shown that AsRuleSet is not null;
    // otherwise the object would be lost here.
    std::unique_ptr<CT7RuleSet> set(object.release()->AsRuleSet());
    set->Resolve();
    set->m_writeUsage = 1;  // the printed set then shows every object's usage
    return set;
}

uint32_t Ip(const std::string& text) {
    uint8_t bytes[4] = {};
    (void)T7ParseIPv4(text.c_str(), bytes);
    uint32_t address = 0;
    std::memcpy(&address, bytes, 4);
    return address;
}

// The IPv4 addresses the rule set names, each also with its last byte
// changed, and a few that no fixture names.
std::vector<uint32_t> AddressPool(const std::string& text) {
    // An ordered set drops duplicates and fixes the order. The generator picks by index, so a
    // changing order would give other connections from the same seed.
    std::set<uint32_t> pool;
    const std::regex address(R"((\d+)\.(\d+)\.(\d+)\.(\d+))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), address); it != std::sregex_iterator(); ++it) {
        const std::string prefix = (*it)[1].str() + "." + (*it)[2].str() + "." + (*it)[3].str() + ".";
        for (const char* last : {"0", "1", "5", "7", "10", "20", "99", "255"}) pool.insert(Ip(prefix + last));
        pool.insert(Ip(it->str()));
    }
    // These five also keep the pool from being empty when the text names no address, since the
    // generator takes a remainder by its size.
    for (const char* other : {"0.0.0.0", "8.8.8.8", "172.16.0.1", "255.255.255.255", "10.200.1.1"})
        pool.insert(Ip(other));
    return {pool.begin(), pool.end()};
}

struct Connection {
    // The arguments hold plain pointers to names, addresses and MACs, so whatever they point to
    // must outlive the connection and its copies.
    T7MatchArgs args;
    std::string label;
    bool withRecord = true;
};

// IPv6 addresses the generated rules name (2001:db8::/64) and others.
const uint8_t kAddresses6[4][16] = {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5},
                                    {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
                                    {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},
                                    {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}};

// The rule set's own test connections (IPv4 and IPv6) and `generated`
// random ones over the addresses and service names it names (`names` holds
// those texts for as long as the connections are used).
std::vector<Connection> Connections(const CT7RuleSet& set, const std::string& text, int generated,
                                    std::vector<std::string>& names) {
    // These arrays are static because the returned connections keep pointers into them after the
    // function has ended.
    static const uint8_t kMacs[2][6] = {{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xff}};
    static const int32_t kAppData[7] = {1, 1001, 0, 0, 0, 0, 0};
    static const char* const kDevices[] = {"eth0", "eth1", "", "lan"};
    // Repeated values are weights: protocol 6 is drawn three times in eight, 17 twice and the
    // others once.
    static const int kProtocols[] = {6, 6, 6, 17, 17, 1, 0, 47};
    // The last port, 65979, does not fit in 16 bits and would turn into 443 if cut down. The list
    // and the matcher have to treat it alike.
    static const int kPorts[] = {22, 25, 53, 80, 443, 700, 1024, 1025, 1300, 3389, 8080, 65535, 65536 + 443};
    std::vector<Connection> out;
    for (int i = 0; i < set.m_testObjs.Count(); ++i) {
        const CT7TestObj* test = set.m_testObjs.GetAt(i);
        if (test == nullptr) continue;
        Connection c;
        T7MatchArgs& a = c.args;
        // The device names point into the test object's own strings, so the set must stay alive as
        // long as the connections do.
        a.indev = test->m_indev.CStr();
        a.outdev = test->m_outdev.CStr();
        a.dstDevice = a.outdev;
        a.protocol = test->m_proto;
        a.srcAddr = test->m_srcAddr;
        // A null IPv6 source is what later selects the IPv4 walk, so the IPv6 addresses are passed
        // only for tests marked as IPv6.
        a.srcAddr6 = test->m_ipv6 != 0 ? test->m_srcAddr6 : nullptr;
        a.dstAddr = test->m_dstAddr;
        a.dstAddr6 = test->m_ipv6 != 0 ? test->m_dstAddr6 : nullptr;
        a.dstPort = test->m_dstPort;
        a.srvName = test->m_srvName.Length() > 0 ? test->m_srvName.CStr() : nullptr;
        a.qclass = test->m_qclass;
        a.srcGeo = test->m_srcGeo;
        a.dstGeo = test->m_dstGeo;
        a.day = test->m_day;
        a.hour = test->m_hour;
        a.now = test->m_now;
        c.label = std::string("test ") + test->GetName();
        out.push_back(c);
    }
    const std::vector<uint32_t> pool = AddressPool(text);
    // The service names the rule set names, and one it does not.
    names = {"no-such-service"};
    // The vector is complete before the generating loop takes c_str() from it. Adding a name later
    // could move the strings and leave connections with dangling pointers.
    const std::regex named(R"(srvName=\{([^}]+)\})");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), named); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1].str());
    // A fixed seed gives the same connections on every run, so the number in a failing label can
    // be found again. Every draw moves the generator on, so adding or reordering one changes all
    // the connections after it.
    std::mt19937 random(20261217);
    // The array is taken by reference because std::size needs its length, which would be lost if
    // it became a pointer.
    auto pick = [&](auto& array) { return array[random() % std::size(array)]; };
    for (int i = 0; i < generated; ++i) {
        Connection c;
        T7MatchArgs& a = c.args;
        a.indev = pick(kDevices);
        a.outdev = pick(kDevices);
        a.dstDevice = random() % 4 == 0 ? a.outdev : "";
        a.protocol = pick(kProtocols);
        a.srcAddr = pool[random() % pool.size()];
        a.dstAddr = pool[random() % pool.size()];
        a.srcPort = static_cast<int>(1024 + random() % 60000);
        // One port in three is drawn from 0 to 69999, which includes some above 65535. The rest
        // come from the fixed list, so that port limits are hit more often.
        a.dstPort = random() % 3 == 0 ? static_cast<int>(random() % 70000) : pick(kPorts);
        if (random() % 8 == 0) a.srvName = names[random() % names.size()].c_str();
        if (random() % 6 == 0) a.srcMAC = kMacs[random() % 2];
        a.qclass = static_cast<int>(random() % 5);
        a.srcGeo = random() % 10 == 0 ? static_cast<int>(1 + random() % 200) : 0;
        a.dstGeo = random() % 10 == 0 ? static_cast<int>(1 + random() % 200) : 0;
        // Day takes eight values and hour 25, one more than a week and a day have, so values past
        // the end are tried as well. Otherwise both keep their defaults.
        if (random() % 3 == 0) {
            a.day = static_cast<int>(random() % 8);
            a.hour = static_cast<int>(random() % 25);
        }
        // A quarter of the connections carry the time 0. The others get rising times, so a stored
        // last-use time points to the connection that set it.
        a.now = random() % 4 == 0 ? 0 : 1000 + i;
        if (random() % 20 == 0) a.appData = kAppData;
        // Both IPv6 addresses are set together, because the walk is chosen from the source alone.
        // The IPv4 addresses stay filled in beside them.
        if (random() % 8 == 0) {
            a.srcAddr6 = kAddresses6[random() % 4];
            a.dstAddr6 = kAddresses6[random() % 4];
        }
        // Counting walks, with and without a record.
        a.counting = random() % 25 == 0 ? 1 : 0;
        // A walk that does not count always gets a record. About half of the counting ones, which
        // are roughly one in 25, go without.
        c.withRecord = a.counting == 0 || random() % 2 == 0;
        c.label = "generated " + std::to_string(i);
        out.push_back(c);
    }
    return out;
}

// The printed text serves as the comparison of two whole sets. It shows usage because both sources
// of sets switch m_writeUsage on.
std::string Printed(const CT7RuleSet& set) {
    CBasicString out;
    set.Print(out, 0, 1);
    return out.CStr();
}

// 400 rules of every shape the flat bounds read, over the small address
// space 10.0.0.0/22 so that connections often hit: prefixes, ranges, masks
// with holes, IPv6 and interface-bound entries, nested and cyclic
// references, DNS sets, named and port-bound services, protocols without
// ports, both-ways and block actions, block flags and missing selectors.
std::unique_ptr<CT7RuleSet> Generated() {
    T7RegisterTypes();
    auto set = std::make_unique<CT7RuleSet>();
    // The generator is local and has a fixed seed, since the test calls this function twice and
    // needs two equal sets. Variety taken from anywhere else would make them differ.
    std::mt19937 random(63);
    auto any = new CT7DevGroup(set.get());
    (void)any->Rename("Any");
    any->m_list.Add(CBasicString("any"));
    set->AddDevGroup(any, 1 << 30, 1);
    auto address = [&] { return T7HostToNet(0x0A000000u | static_cast<uint32_t>(random() % 1024)); };
    std::vector<CT7NetSet*> nets;
    for (int n = 0; n < 60; ++n) {
        auto* net = new CT7NetSet(set.get());
        (void)net->Rename(("n" + std::to_string(n)).c_str());
        if (n % 17 == 16) net->m_netType = 5;
        set->AddNet(net, 1 << 30, 1);
        for (int e = 0, count = 1 + static_cast<int>(random() % 3); e < count; ++e) {
            auto* entry = new CT7NetEntry(set.get());
            switch (random() % 6) {
            case 0: entry->SetIPv4(address(), T7HostToNet(0xFFFFFFFFu << (random() % 10))); break;
            case 1:
                entry->SetIPv4(address(), 0xFFFFFFFFu);
                entry->m_rangeCount = static_cast<int32_t>(random() % 40);
                break;
            case 2: entry->SetIPv4(address(), T7HostToNet(0xFFFFFF0Fu)); break;  // a mask with a hole
            case 3: (void)entry->SetAddress("2001:db8::/64"); break;
            case 4:
                entry->SetIPv4(address(), T7HostToNet(0xFFFFFFF0u));
                entry->m_dev = "eth1";
                break;
            default: entry->SetIPv4(address(), T7HostToNet(0xFFFFFF00u)); break;
            }
            net->AddMember(entry, 1 << 30, 1);
        }
        // The test for n > 0 comes first because nets is still empty for the first set and the
        // remainder by its size would divide by zero. A set is stored only at the end of its
        // iteration, so it can refer only to earlier ones.
        if (n > 0 && random() % 4 == 0) {
            auto* ref = new CT7NetRef(set.get());
            (void)ref->SetTarget(nets[random() % nets.size()]);
            net->AddMember(ref, 1 << 30, 1);
        }
        if (random() % 5 == 0) {
            auto* excluded = new CT7NetEntry(set.get());
            excluded->SetIPv4(address(), 0xFFFFFFFFu);
            net->m_neglist.Add(excluded);
        }
        // Geography counts without any address; a negated set counts itself.
        if (n % 13 == 5) {
            // The value stays within 1 to 200 and so fits the uint8_t. Five sets get one: n = 5,
            // 18, 31, 44 and 57.
            net->AddGeoInclude(static_cast<uint8_t>(1 + random() % 200));
            (void)net->UpdateGeoFlag();
        }
        if (n > 0 && n % 11 == 3) {
            auto* negated = new CT7NetRef(set.get());
            (void)negated->SetTarget(nets[random() % nets.size()]);
            net->m_neglist.Add(negated);
        }
        nets.push_back(net);
    }
    // A reference cycle: the first set also holds the last.
    auto* back = new CT7NetRef(set.get());
    (void)back->SetTarget(nets.back());
    // This has to wait until the loop is done, because its target is the last set. It is the one
    // reference from a lower set to a higher one, so a walk that follows references must cope with
    // coming back to a set.
    nets.front()->AddMember(back, 1 << 30, 1);
    std::vector<CT7ServiceSet*> services;
    for (int s = 0; s < 12; ++s) {
        auto* service = new CT7ServiceSet(set.get());
        (void)service->Rename(("s" + std::to_string(s)).c_str());
        set->AddService(service, 1 << 30, 1);
        CT7ServiceEntry* entry = nullptr;
        // Each kind of entry comes up three times in the twelve sets. Of the "other" entries, s =
        // 2 gets protocol 0, and s = 6 and 10 get 47; the connections use both numbers.
        switch (s % 4) {
        case 0: entry = new CT7ServiceEntryTCP(set.get()); break;
        case 1: entry = new CT7ServiceEntryUDP(set.get()); break;
        case 2: entry = new CT7ServiceEntryOther(set.get()); entry->m_protocol = s == 2 ? 0 : 47; break;
        default: entry = new CT7ServiceEntryEcho(set.get()); break;
        }
        const int low = static_cast<int>(random() % 1000);
        // The lower end is at most 999 and the width at most 499, so no limit reaches beyond 1498.
        // Entries of every kind get one, including those for protocols without ports.
        entry->AddPortLimit(low, low + static_cast<int>(random() % 500));
        // Sets 0 and 6 get "DCERPC:1234", sets 3 and 9 get "mail", and the others stay without a
        // name.
        if (s % 3 == 0) entry->m_srvName = s % 2 == 0 ? "DCERPC:1234" : "mail";
        service->AddMember(entry, 1 << 30, 1);
        services.push_back(service);
    }
    for (int r = 0; r < 400; ++r) {
        auto* rule = new CT7Rule(set.get());
        (void)rule->Rename(("r" + std::to_string(r)).c_str());
        // Each selector is left out in about one rule of twelve, independently of the others, so a
        // rule can lack several at once.
        if (random() % 12 != 0) (void)rule->SetSrcRef(nets[random() % nets.size()]);
        if (random() % 12 != 0) (void)rule->SetDstRef(nets[random() % nets.size()]);
        if (random() % 12 != 0) (void)rule->SetSrvRef(services[random() % services.size()]);
        (void)rule->SetDevGroupRef(any);
        (void)rule->SetRevDevGroupRef(any);
        // A quarter of the rules block. The group is drawn only from the rest, which makes it
        // about three rules in a hundred, and all others pass.
        if (random() % 4 == 0) {
            rule->SetAction(new CT7ActionBlock(set.get()), 1);
        } else if (random() % 25 == 0) {
            rule->SetAction(new CT7ActionGroup(set.get()), 1);
        } else {
            auto* pass = new CT7ActionPass(set.get());
            pass->m_bothWays = random() % 5 == 0 ? 1 : 0;
            rule->SetAction(pass, 1);
        }
        rule->m_devBlock = static_cast<int32_t>(random() % 2);
        // The source flag takes 1 or 2 when set, the destination flag only 1 and the service flag
        // only 2. Each is set in about one rule of six.
        rule->m_srcBlock = random() % 6 == 0 ? 1 + static_cast<int32_t>(random() % 2) : 0;
        rule->m_dstBlock = random() % 6 == 0 ? 1 : 0;
        rule->m_srvBlock = random() % 6 == 0 ? 2 : 0;
        rule->m_deactivated = random() % 20 == 0 ? 1 : 0;
        set->AddRule(rule, 1 << 30, 1);
    }
    set->m_writeUsage = 1;
    return set;
}

// Every connection through the list and through the matcher of an equal
// copy: the same rule and record each time, the same usage at the end.
void ExpectSameAnswers(CT7RuleSet& model, CT7RuleSet& prepared, const std::string& text) {
    // Two equal sets are needed because the walks change usage counts; on a single set each
    // connection would be counted by both sides. The matcher is built once, before any walk, and
    // has to stay right while the counts of its set change.
    CT7RuleMatcher matcher(prepared);
    // Declared before the connections because they point into these strings.
    std::vector<std::string> names;
    const std::vector<Connection> connections = Connections(model, text, 10000, names);
    for (const Connection& c : connections) {
        // Value-initialised: zero padding too, so the records compare byte for byte;
        // a memset would also wipe the address lists' vtable pointers.
        const auto expected = std::make_unique<T7FlatRuleRecord>();
        // Both records are new for every connection, so nothing from an earlier walk can hide a
        // field that one side fails to write.
        const auto got = std::make_unique<T7FlatRuleRecord>();
        T7MatchArgs a = c.args;
        a.record = c.withRecord ? expected.get() : nullptr;
        const bool v6 = a.srcAddr6 != nullptr;
        const CT7Rule* want = v6 ? model.FindMatchingRuleIPv6(a) : model.FindMatchingRule(a);
        // The same arguments go to the matcher; only the record pointer is swapped, so that
        // neither side writes over the other's result.
        a.record = c.withRecord ? got.get() : nullptr;
        const CT7Rule* have = v6 ? matcher.FindMatchingRuleIPv6(a) : matcher.FindMatchingRule(a);
        // A counting walk changes only usage: compare it at once.
        if (a.counting != 0 && !c.withRecord) {
            // Printing both sets is costly, so in the loop it is done only for walks whose usage
            // is the sole result. Differences from the other walks show up in the comparison after
            // the loop.
            ASSERT_EQ(Printed(prepared), Printed(model)) << c.label << ": the usage counts differ";
        }
        // The two rules belong to different sets, so their pointers can never be equal and the
        // names are compared. "(none)" stands for no match on either side.
        ASSERT_EQ(have != nullptr ? have->GetName() : std::string("(none)"),
                  want != nullptr ? want->GetName() : std::string("(none)"))
            << c.label;
        // All bytes of the record are compared, so a pointer into either set stored in it would
        // make equal answers look different.
        ASSERT_EQ(std::memcmp(got.get(), expected.get(), sizeof(T7FlatRuleRecord)), 0) << c.label << ": the records differ";
    }
    EXPECT_EQ(Printed(prepared), Printed(model)) << "the usage counts differ";
}

// Each source is built twice, one set for the list and one for the matcher. The file cases take
// addresses and service names from the file's text; the generated case takes them from the printed
// set, before any walk has changed it.
TEST(RuleMatcher, SameRuleRecordAndUsageAsTheList) {
    for (const char* file : {"match_table.t7", "actions.t7", "golden_full.t7", "realistic.expected.t7", "bulk.t7",
                             "export_rules.t7", "access_rules.expected.t7"}) {
        SCOPED_TRACE(file);
        const std::string text = ReadFile(kDir + file);
        std::unique_ptr<CT7RuleSet> model = Load(text);
        std::unique_ptr<CT7RuleSet> prepared = Load(text);
        ASSERT_TRUE(model && prepared);
        ExpectSameAnswers(*model, *prepared, text);
    }
    SCOPED_TRACE("generated");
    std::unique_ptr<CT7RuleSet> model = Generated();
    std::unique_ptr<CT7RuleSet> prepared = Generated();
    ExpectSameAnswers(*model, *prepared, Printed(*model));
}

// Counting without a record: the matcher counts rules itself and asks each
// shared object once. Objects that count where their plain bound says no:
// a negated set that holds the address, a set that includes the country;
// and rules it must not count or must ask itself: deactivated, group,
// both-ways and block-flag rules.
std::unique_ptr<CT7RuleSet> CountingRules(std::vector<CT7Obj*>& objects) {
    // The pointers are collected in creation order, so two calls give lists that can be compared
    // position by position. The objects belong to the set, and the lists are of use only while it
    // lives.
    T7RegisterTypes();
    auto set = std::make_unique<CT7RuleSet>();
    auto net = [&](const char* name, std::initializer_list<const char*> addresses) {
        auto* n = new CT7NetSet(set.get());
        objects.push_back(n);
        (void)n->Rename(name);
        set->AddNet(n, 1 << 30, 1);
        for (const char* address : addresses) {
            auto* entry = new CT7NetEntry(set.get());
            // The entries are not added to the collected objects; only their sets are, so the
            // comparison covers the counts of sets, service, device group and rules.
            EXPECT_TRUE(entry->SetAddress(address).IsOk()) << address;
            n->AddMember(entry, 1 << 30, 1);
        }
        return n;
    };
    auto* any = new CT7DevGroup(set.get());
    (void)any->Rename("Any");
    any->m_list.Add(CBasicString("any"));
    set->AddDevGroup(any, 1 << 30, 1);
    objects.push_back(any);
    CT7NetSet* inner = net("inner", {"192.0.2.0/24", "2001:db8:2::/48"});
    CT7NetSet* outer = net("outer", {"10.1.0.0/16", "2001:db8:1::/48"});
    auto* negated = new CT7NetRef(set.get());
    (void)negated->SetTarget(inner);
    outer->m_neglist.Add(negated);
    CT7NetSet* country = net("country", {"10.9.0.0/16"});
    country->AddGeoInclude(44);
    (void)country->UpdateGeoFlag();
    CT7NetSet* clients = net("clients", {"10.0.0.0/8", "fd00::/8"});
    // Asked only by one-way rules: its first counts start from "not counted".
    CT7NetSet* servers = net("servers", {"10.5.0.0/16"});
    auto* service = new CT7ServiceSet(set.get());
    (void)service->Rename("web");
    set->AddService(service, 1 << 30, 1);
    objects.push_back(service);
    auto* tcp = new CT7ServiceEntryTCP(set.get());
    tcp->AddPortLimit(80, 443);
    service->AddMember(tcp, 1 << 30, 1);
    struct Shape {
        CT7NetSet *source, *destination;
        int action;  // 0 pass, 1 both-ways pass, 2 block, 3 group
        int deactivated, srvBlock;
        bool service;
    };
    // The position gives each rule its name, c0 to c10. The test's last check expects c2 to be the
    // deactivated rule and c3 the group, so new shapes belong at the end.
    const Shape shapes[] = {
        {clients, outer, 0, 0, 0, true},   {outer, clients, 0, 0, 0, true},  {clients, outer, 0, 1, 0, true},
        {clients, outer, 3, 0, 0, true},   {outer, clients, 1, 0, 0, true},  {clients, country, 0, 0, 0, true},
        {clients, outer, 2, 0, 1, false}, {clients, inner, 0, 0, 0, true},  {clients, outer, 0, 0, 0, true},
        {clients, servers, 0, 0, 0, true}, {clients, servers, 2, 0, 0, true},
    };
    int index = 0;
    for (const Shape& shape : shapes) {
        auto* rule = new CT7Rule(set.get());
        objects.push_back(rule);
        (void)rule->Rename(("c" + std::to_string(index++)).c_str());
        (void)rule->SetSrcRef(shape.source);
        (void)rule->SetDstRef(shape.destination);
        // Only c6, the block rule with the service flag set, goes without a service.
        if (shape.service) (void)rule->SetSrvRef(service);
        (void)rule->SetDevGroupRef(any);
        (void)rule->SetRevDevGroupRef(any);
        if (shape.action == 2) {
            rule->SetAction(new CT7ActionBlock(set.get()), 1);
        } else if (shape.action == 3) {
            rule->SetAction(new CT7ActionGroup(set.get()), 1);
        } else {
            auto* pass = new CT7ActionPass(set.get());
            pass->m_bothWays = shape.action == 1 ? 1 : 0;
            rule->SetAction(pass, 1);
        }
        rule->m_deactivated = shape.deactivated;
        rule->m_srvBlock = shape.srvBlock;
        set->AddRule(rule, 1 << 30, 1);
    }
    set->m_writeUsage = 1;
    return set;
}

TEST(RuleMatcher, CountingWithoutRecordCountsAsTheList) {
    // The three addresses fall into the IPv6 prefixes of the sets inner, outer and clients, in
    // that order.
    const uint8_t inner6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    const uint8_t outer6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    const uint8_t client6[16] = {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
    struct Case {
        const char* label;
        uint32_t source, destination;
        const uint8_t *source6, *destination6;
        int port, destinationCountry;
        int64_t now;
    };
    // The order matters. The first case must find the set "servers" uncounted, and the times rise
    // from 99 to 108, so a last-use time names the case that wrote it. The one case with time 0
    // checks what happens to that value when there is no time to store.
    const Case cases[] = {
        {"shared set counted first", Ip("10.0.0.1"), Ip("10.5.1.1"), nullptr, nullptr, 443, 0, 99},
        {"negated set holds the destination", Ip("10.0.0.1"), Ip("192.0.2.7"), nullptr, nullptr, 443, 0, 100},
        {"negated set holds the source", Ip("192.0.2.7"), Ip("10.0.0.1"), nullptr, nullptr, 80, 0, 101},
        {"plain hit on the shared set", Ip("10.0.0.1"), Ip("10.1.2.3"), nullptr, nullptr, 443, 0, 102},
        {"the other way round", Ip("10.1.2.3"), Ip("10.0.0.1"), nullptr, nullptr, 443, 0, 103},
        {"country included", Ip("10.0.0.1"), Ip("8.8.8.8"), nullptr, nullptr, 443, 44, 104},
        {"port outside the service", Ip("10.0.0.1"), Ip("10.1.2.3"), nullptr, nullptr, 22, 0, 105},
        {"no usage time", Ip("10.0.0.1"), Ip("10.1.2.3"), nullptr, nullptr, 443, 0, 0},
        {"IPv6 negated set", 0, 0, client6, inner6, 443, 0, 106},
        {"IPv6 hit", 0, 0, client6, outer6, 443, 0, 107},
        {"IPv6 the other way round", 0, 0, outer6, client6, 443, 0, 108},
    };
    // Every count and last-use time, also below 1 (the printed set leaves those out).
    auto usage = [](const std::vector<CT7Obj*>& objects) {
        // The objects' fields are read directly and listed in collection order, so a difference
        // shows which object is off and whether its count or its time is wrong.
        std::string out;
        for (const CT7Obj* object : objects)
            out += std::string(object->GetName()) + "=" + std::to_string(object->m_usage) + "@" +
                   std::to_string(object->m_lastUsage) + " ";
        return out;
    };
    std::vector<CT7Obj*> modelObjects, preparedObjects;
    std::unique_ptr<CT7RuleSet> model = CountingRules(modelObjects);
    std::unique_ptr<CT7RuleSet> prepared = CountingRules(preparedObjects);
    CT7RuleMatcher matcher(*prepared);
    // The second round also brings times below the ones already stored, such as 99 after 108, and
    // both sides must handle that alike.
    for (int round = 0; round < 2; ++round)  // the second round starts from counted objects
        for (const Case& c : cases) {
            // The record is left unset, which together with counting = 1 makes this the walk that
            // only counts.
            T7MatchArgs a;
            a.indev = "eth0";
            a.outdev = "";
            a.dstDevice = "";
            a.protocol = 6;
            a.srcAddr = c.source;
            a.dstAddr = c.destination;
            a.srcAddr6 = c.source6;
            a.dstAddr6 = c.destination6;
            a.dstPort = c.port;
            a.dstGeo = c.destinationCountry;
            a.now = c.now;
            a.counting = 1;
            const bool v6 = c.source6 != nullptr;
            // A counting walk names no rule even when the connection fits one, so null is the
            // expected answer from both sides.
            EXPECT_EQ(v6 ? model->FindMatchingRuleIPv6(a) : model->FindMatchingRule(a), nullptr);
            EXPECT_EQ(v6 ? matcher.FindMatchingRuleIPv6(a) : matcher.FindMatchingRule(a), nullptr);
            // Usage is compared after each case rather than once at the end, so a failure names
            // the first case and round where the two sides part.
            ASSERT_EQ(usage(preparedObjects), usage(modelObjects)) << c.label << ", round " << round;
        }
    // The walks did count: every rule but the deactivated and the group one.
    for (CT7Obj* object : modelObjects)
        if (object->AsRule() != nullptr) {
            const std::string name = object->GetName();
            // Without this check the test would also pass if neither side counted anything. It
            // demands a count above zero for every rule except c2 and c3, which must have none.
            EXPECT_EQ(object->m_usage > 0, name != "c2" && name != "c3") << name;
        }
}

// The flat bounds do pass rules over: a destination no rule names is
// decided without asking any rule that has a bound.
TEST(RuleMatcher, BoundsPassRulesOver) {
    const std::string text = ReadFile(kDir + "match_table.t7");
    std::unique_ptr<CT7RuleSet> set = Load(text);
    ASSERT_TRUE(set);
    CT7RuleMatcher matcher(*set);
    // The other tests would also pass with a matcher that asked every rule in turn. This one
    // demands that more than half of the rules in the table have a bound that can rule them out
    // beforehand.
    EXPECT_GT(matcher.PrefilteredRules(), set->RuleCount() / 2);
}

}  // namespace
