// Connection objects in the flat rule record (translation, cycling, VPN route
// balancing), their address matching and their T-Series conversions.

#include "transobj7/VfwVarMap.h"
#include "transobj7/connobj7.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/t7flatrecord.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Addresses are in network byte order, the order in which the source argument of the exports is
// taken: the cycling tests pass htonl(5) in the same place.
uint32_t Ip(const char* text) { return InetAddrCompat(text); }

// Installs a fixed sequence for the weighted random choice; std::rand again after.
class FixedRandom {
public:
    // The list must not be empty, because the position is taken modulo its size; after the last
    // value the sequence starts over.
    explicit FixedRandom(std::vector<unsigned> values) : m_values(std::move(values)) {
        // The generator keeps a pointer to this object and is installed for the whole program. The
        // object may therefore not be copied or moved, and it has to live as long as exports draw
        // from it.
        T7SetRandom([this] { return m_values[m_next++ % m_values.size()]; });
    }
    // The reset runs before the members are destroyed, so the installed function cannot reach a
    // dead vector.
    ~FixedRandom() { T7SetRandom(nullptr); }

private:
    std::vector<unsigned> m_values;
    size_t m_next = 0;
};

T7FlatRuleRecord Export(CT7ConnBase& conn, uint32_t source, int port = 1234) {
    // Starting from zeros makes an expected 0 mean that the export wrote 0 or left the field
    // alone. Tests that need old contents to be overwritten call ExportFlat themselves.
    T7FlatRuleRecord record{};
    conn.ExportFlat(6, source, port, Ip("172.16.0.1"), 80, nullptr, &record, nullptr, nullptr);
    return record;
}

TEST(ConnExport, TranslationByType) {
    struct Case {
        const char* name;
        int type;
        uint32_t hostBits;
        int samePort;
        uint32_t address;
        uint16_t port;
        int keep;
    };
    const Case cases[] = {
        {"explicit network mapping", kT7ConnExplicit, 8, 0, Ip("10.1.2.9"), 0, 0},
        {"explicit address", kT7ConnExplicit, 0, 0, Ip("10.1.2.0"), 0, 0},
        {"explicit keeping the port", kT7ConnExplicit, 0, 1, Ip("10.1.2.0"), 1234, 1},
        {"client keeps the port", kT7ConnClient, 0, 0, Ip("192.168.7.9"), 1234, 1},
        {"device", kT7ConnDevice, 0, 1, 0, 1234, 1},
        {"dynamic never keeps the port", kT7ConnProxyDynamic, 0, 1, 0, 0, 0},
        {"first virtual server", kT7ConnProxyFirst, 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CT7ConnStd conn;
        conn.m_connIPType = c.type;
        conn.m_connIP = Ip("10.1.2.0");
        conn.m_connMask = c.hostBits;
        conn.m_samePort = c.samePort;
        // The device is set in each case, but may reach the record for the device type alone, as
        // checked below.
        conn.m_device = "eth5";
        conn.m_connTimeout = 77;
        conn.m_compress = 2;
        conn.m_fwdshape = "up";
        const T7FlatRuleRecord record = Export(conn, Ip("192.168.7.9"));
        EXPECT_EQ(record.sourceAddress, c.address);
        EXPECT_EQ(record.sourcePort, c.port);
        EXPECT_EQ(record.keepSourcePort, c.keep);
        EXPECT_EQ(record.sourceMode, c.type);
        EXPECT_EQ(record.connTimeout, 77);
        EXPECT_EQ(record.compress, 2);
        EXPECT_STREQ(record.shapingFwd, "up");
        EXPECT_STREQ(record.device, c.type == kT7ConnDevice ? "eth5" : "");
        // The target part: the action's destination becomes the final one.
        EXPECT_EQ(record.finalAddress, 0u);
    }
}

TEST(ConnExport, TargetPartTakesTheActionsDestinationOrList) {
    CT7ConnStd conn;
    T7FlatRuleRecord record{};
    record.targetAddress = Ip("10.9.9.9");
    record.targetPort = 8080;
    // The 7 stands for a leftover of earlier work; the export has to replace it with 0.
    record.finalExtra = 7;
    conn.ExportFlat(6, Ip("1.2.3.4"), 1, 0, 0, nullptr, &record, nullptr, nullptr);
    EXPECT_EQ(record.finalAddress, Ip("10.9.9.9"));
    EXPECT_EQ(record.finalPort, 8080);
    EXPECT_EQ(record.finalIsList, 0);
    EXPECT_EQ(record.finalExtra, 0);
    // The same record is exported again on purpose: the final address written by the first call
    // must go back to 0 once the target is a list.
    record.targetIsList = 1;
    ASSERT_TRUE(record.targetList.Parse("1 10.0.0.1 10.0.0.2:81").IsOk());
    conn.ExportFlat(6, Ip("1.2.3.4"), 1, 0, 0, nullptr, &record, nullptr, nullptr);
    EXPECT_EQ(record.finalIsList, 1);
    EXPECT_EQ(record.finalAddress, 0u);
    // The leading 1 in the list text is not counted as an address, which leaves two, the second
    // with port 81.
    EXPECT_EQ(record.finalList.m_count, 2);
    EXPECT_EQ(record.finalList.m_port[1], 81);
}

TEST(ConnExport, WeightedCycling) {
    struct Case {
        const char* name;
        int cycleType;
        int primaryWeight;
        CT7CycleEntry entries[2];
        uint32_t source;  // host order
        std::vector<unsigned> random;
        std::vector<const char*> chosen;  // successive exports
        int alternatives;                 // record entries in use after the last export
    };
    // A pick runs over the weights in a row, the object first. Source 5 with weights 1 and 3 gives
    // 5 mod 4 = 1, which falls to the entry. Round robin 2:4 moves in steps of 2 through 0, 2, 4
    // and back to 0, so it gives the object, the entry twice, then the object. Random values 0 to
    // 4 over weights 1, 2, 1 pick the object, dynamic twice, the source entry, and with 4 mod 4 =
    // 0 the object again.
    const Case cases[] = {
        {"source hash 5 of 4 selects the entry", 3, 1, {{kT7CycleIP, Ip("10.0.0.2"), {}, 3}, {}}, 5, {},
         {"10.0.0.2"}, 1},
        {"all weights 0 choose the object", 2, 0, {{kT7CycleIP, Ip("10.0.0.2"), {}, 0}, {}}, 5, {3},
         {"10.0.0.1"}, 0},
        {"round robin 1:1 alternates", 1, 1, {{kT7CycleIP, Ip("10.0.0.2"), {}, 1}, {}}, 0, {},
         {"10.0.0.1", "10.0.0.2", "10.0.0.1", "10.0.0.2"}, 1},
        {"round robin 2:4 steps by the smallest weight", 1, 2, {{kT7CycleIP, Ip("10.0.0.2"), {}, 4}, {}}, 0, {},
         {"10.0.0.1", "10.0.0.2", "10.0.0.2", "10.0.0.1"}, 1},
        {"random with a fixed generator", 2, 1,
         {{kT7CycleDynamic, Ip("10.0.0.3"), {}, 2}, {kT7CycleSource, 0, {}, 1}}, 0, {0, 1, 2, 3, 4},
         {"10.0.0.1", "0.0.0.0", "0.0.0.0", "255.255.255.255", "10.0.0.1"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases without random values get a single 0, since an empty list would mean a division by
        // zero in the generator.
        const FixedRandom random(c.random.empty() ? std::vector<unsigned>{0} : c.random);
        // One object serves all exports of a case, because round robin keeps its position in the
        // object from one export to the next.
        CT7ConnStd conn;
        conn.m_connIPType = kT7ConnExplicit;
        conn.m_connIP = Ip("10.0.0.1");
        conn.m_cycleType = c.cycleType;
        conn.m_cyclePrimWeight = c.primaryWeight;
        conn.m_cycle[0] = c.entries[0];
        conn.m_cycle[1] = c.entries[1];
        T7FlatRuleRecord record{};
        for (const char* expected : c.chosen) {
            record = Export(conn, htonl(c.source));
            EXPECT_EQ(record.sourceAddress, Ip(expected)) << expected;
        }
        int inUse = 0;
        // The chosen candidate is not listed, so with three candidates two are left. Where the
        // weights are all 0 the entry is not listed either, which gives 0.
        for (const T7FlatCycleEntry& entry : record.cycle) inUse += entry.type != 0 ? 1 : 0;
        EXPECT_EQ(inUse, c.alternatives);
    }
}

TEST(ConnExport, TheRecordListsTheAlternativesAfterTheChosenOne) {
    CT7ConnStd conn;
    conn.m_connIPType = kT7ConnDevice;
    conn.m_device = "eth0";
    conn.m_cycleType = 3;
    conn.m_cycle[0] = {kT7CycleIP, Ip("10.0.0.2"), {}, 3};
    // Slot 1 stays empty. The record closes that gap, so this device is expected at position 1 of
    // its list and not at 2.
    conn.m_cycle[2] = {kT7CycleDevice, 0, "wan2", 1};
    const T7FlatRuleRecord record = Export(conn, htonl(5));  // weights 1, 3, 1: v = 5 mod 5 = 0
    EXPECT_EQ(record.sourceAddress, 0u);
    EXPECT_STREQ(record.device, "eth0");
    EXPECT_EQ(record.cycle[0].type, kT7CycleIP);
    EXPECT_EQ(record.cycle[0].address, Ip("10.0.0.2"));
    EXPECT_EQ(record.cycle[1].type, kT7CycleDevice);
    EXPECT_STREQ(record.cycle[1].device, "wan2");
    EXPECT_EQ(record.cycle[2].type, 0);

    const T7FlatRuleRecord second = Export(conn, htonl(4));  // v = 4: the last candidate
    EXPECT_STREQ(second.device, "wan2");
    EXPECT_EQ(second.cycle[0].type, kT7CycleDevice);  // the object itself, in its own form
    EXPECT_STREQ(second.cycle[0].device, "eth0");
    EXPECT_EQ(second.cycle[1].address, Ip("10.0.0.2"));
}

TEST(ConnExport, VpnRouteBalancing) {
    // F1 bits 1-3, F2 bits 4-5, F3 bits 6-8, F4 bits 9-10; bit 0 and bit 11 ride along.
    const int word = 1 | (5 << 1) | (2 << 4) | (3 << 6) | (1 << 9) | (1 << 11);
    // F1 changes places with F3 and F2 with F4: 5, 2, 3, 1 become 3, 1, 5, 2. Bits 0 and 11 stay
    // as they are.
    const int swapped = 1 | (3 << 1) | (1 << 4) | (5 << 6) | (2 << 9) | (1 << 11);
    CT7ConnStd conn;
    conn.m_vpnroute = word;
    conn.m_vpnroutebalance = 1;
    // With balance 1 the plain and the swapped word take turns from one export to the next, so
    // these three lines depend on their order and on sharing one object.
    EXPECT_EQ(Export(conn, 0).vpnroute, word);
    EXPECT_EQ(Export(conn, 0).vpnroute, swapped);
    EXPECT_EQ(Export(conn, 0).vpnroute, word);
    // The turn is not kept in the configured word, which must stay as it was set.
    EXPECT_EQ(conn.m_vpnroute, word);

    CT7ConnStd three;
    three.m_vpnroute = word;
    three.m_vpnroutebalance = 3;
    // With balance 3 the stored 5 and 3 are not used: F1 counts 0, 1, 2 and starts over, and F3
    // runs one step ahead of it, also modulo 3.
    const int f1[] = {0, 1, 2, 0}, f3[] = {1, 2, 0, 1};
    for (int i = 0; i < 4; ++i) {
        const int route = Export(three, 0).vpnroute;
        EXPECT_EQ((route >> 1) & 7, f1[i]) << i;
        EXPECT_EQ((route >> 6) & 7, f3[i]) << i;
        // The stored F4 is 1, so reading 2 proves that it was replaced by F2.
        EXPECT_EQ((route >> 9) & 3, 2) << i;  // F4 = F2
        EXPECT_EQ(route & 1, 1);
    }
}

TEST(ConnExport, MappedObjectsApplicationsAndReferences) {
    CT7RuleSet set;
    auto* map = new CT7ConnMap(&set);
    ASSERT_TRUE(map->Rename("m").IsOk());
    // The set must hold the mapped object, because the reference further down looks it up by its
    // name "m".
    ASSERT_EQ(set.AddConn(map, 1 << 30, 1), map);
    ASSERT_TRUE(map->m_mapList.Parse("10.0.0.1-5->192.168.0.10").IsOk());
    T7FlatRuleRecord record = Export(*map, Ip("10.0.0.3"));
    EXPECT_EQ(record.sourceAddress, Ip("192.168.0.12"));
    EXPECT_EQ(record.sourceMode, kT7ConnExplicit);
    EXPECT_EQ(record.keepSourcePort, 0);
    EXPECT_EQ(Export(*map, Ip("10.0.0.9")).sourceAddress, 0u);
    map->m_samePort = 1;
    EXPECT_EQ(Export(*map, Ip("10.0.0.3")).sourcePort, 1234);

    // A reference forwards; unbound it writes nothing.
    CT7ConnRef ref(&set);
    // The record is cleared because it still holds the translated address, which would hide that
    // an unbound reference writes nothing.
    record = T7FlatRuleRecord{};
    ref.ExportFlat(6, Ip("10.0.0.3"), 1, 0, 0, nullptr, &record, nullptr, nullptr);
    EXPECT_EQ(record.sourceAddress, 0u);
    ASSERT_TRUE(ref.SetRef("m", nullptr).IsOk());
    ref.ExportFlat(6, Ip("10.0.0.3"), 1, 0, 0, nullptr, &record, nullptr, nullptr);
    EXPECT_EQ(record.sourceAddress, Ip("192.168.0.12"));

    // The IPv6 form: an application object writes only these two fields.
    CT7ConnApp app(&set);
    uint8_t source6[16] = {0x20, 0x01, 0x0d, 0xb8};
    // Cleared again, so that the timeout of 0 below shows that the application object left it
    // alone.
    record = T7FlatRuleRecord{};
    app.ExportFlat6(6, source6, 1, nullptr, 80, nullptr, &record, nullptr, nullptr);
    EXPECT_EQ(record.sourceMode, kT7ConnClient);
    EXPECT_EQ(record.sourceAddress6[3], 0xb8);
    EXPECT_EQ(record.connTimeout, 0);
    CT7ConnStd plain;
    plain.m_connTimeout = 44;
    plain.ExportFlat6(6, source6, 1, nullptr, 80, nullptr, &record, nullptr, nullptr);
    EXPECT_EQ(record.connTimeout, 44);
    EXPECT_EQ(record.sourceMode, kT7ConnClient);
    // An object of the default type counts as translating; switching it to client, which keeps the
    // source address, turns that off.
    EXPECT_EQ(plain.IsTranslating(), 1);
    plain.m_connIPType = kT7ConnClient;
    EXPECT_EQ(plain.IsTranslating(), 0);
}

TEST(ConnExport, ExplicitObjectsFollowTheirNetworkSet) {
    CT7RuleSet set;
    auto* net = new CT7NetSet(&set);
    ASSERT_TRUE(net->Rename("lan").IsOk());
    ASSERT_EQ(set.AddNet(net, 1 << 30, 1), net);
    auto* entry = new CT7NetEntry(&set);
    entry->SetIPv4(Ip("10.5.0.0"), Ip("255.255.0.0"));
    ASSERT_NE(net->AddMember(entry, 1 << 30, 1), nullptr);

    CT7ConnStd conn(&set);
    conn.m_connIPType = kT7ConnExplicit;
    conn.m_connIP = Ip("1.1.1.1");
    ASSERT_TRUE(conn.m_netRef.SetRef("lan", nullptr).IsOk());
    // Every export takes the set's first address with the host bits of its mask.
    const T7FlatRuleRecord record = Export(conn, Ip("192.168.7.9"));
    EXPECT_EQ(record.sourceAddress, Ip("10.5.7.9"));
    // Exporting writes the address and host bits back into the object, so an export changes it.
    EXPECT_EQ(conn.m_connIP, Ip("10.5.0.0"));
    EXPECT_EQ(conn.m_connMask, 16u);
    // Resolving and describing take it with host bits 0.
    CBasicString text;
    // Describing changes the object too: it puts the host bits back to 0, so the check for 16 has
    // to come before this call.
    conn.Describe(text);
    EXPECT_STREQ(text.CStr(), "Single IP Network Object 10.5.0.0 (Ref: lan)");
    EXPECT_EQ(conn.m_connMask, 0u);
    // The set is changed behind the connection's back; Resolve must fetch the new address without
    // the reference being set again.
    entry->SetIPv4(Ip("10.6.0.0"), Ip("255.255.0.0"));
    EXPECT_TRUE(conn.Resolve().IsOk());
    EXPECT_EQ(conn.m_connIP, Ip("10.6.0.0"));
    // A name that binds nothing is reported.
    (void)conn.m_netRef.SetRef("gone", nullptr);
    EXPECT_EQ(conn.Resolve().Code(), 6);
}

TEST(ConnMatch, AddressMatchingAndHitLists) {
    CT7RuleSet set;
    CT7ConnStd conn(&set);
    conn.m_connIP = Ip("10.0.0.1");
    // Slots 0 and 2 repeat the object's own address, so that the hit counts show whether each
    // match is counted or the object just once.
    conn.m_cycle[0] = {kT7CycleIP, Ip("10.0.0.1"), {}, 1};
    conn.m_cycle[1] = {kT7CycleDynamic, 0, {}, 1};
    conn.m_cycle[2] = {kT7CycleIP, Ip("10.0.0.1"), {}, 1};
    conn.m_cycle[3] = {kT7CycleIP, Ip("10.0.0.2"), {}, 1};
    struct Case {
        int exact;
        const char* address;
        const char* mask;
        int answer;
        int hits;
    };
    const Case cases[] = {
        {1, "10.0.0.1", "255.255.255.255", 1, 3},
        {1, "10.0.0.1", "255.255.255.0", 0, 0},
        {0, "10.0.0.77", "255.255.255.0", 1, 4},
        {0, "99.0.0.0", "0.0.0.0", 1, 4},
        {0, "10.0.0.2", "255.255.255.255", 1, 1},
        {1, "10.0.0.3", "255.255.255.255", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        CT7ObjPList hits;
        EXPECT_EQ(conn.MatchAddress(c.exact, Ip(c.address), Ip(c.mask), &hits), c.answer);
        EXPECT_EQ(hits.Count(), c.hits);
        // A plain object is listed once per matching address, so the list holds the same pointer
        // several times; whoever walks it must expect repeats.
        for (int i = 0; i < hits.Count(); ++i) EXPECT_EQ(hits.GetAt(i), &conn);
        // The list is optional, and leaving it out may not change the answer.
        EXPECT_EQ(conn.MatchAddress(c.exact, Ip(c.address), Ip(c.mask), nullptr), c.answer);
    }
    CT7ConnRef ref(&set);
    CT7ObjPList hits;
    // The zero mask would match any address, so the 0 comes from the reference being unbound.
    EXPECT_EQ(ref.MatchAddress(0, 0, 0, &hits), 0);

    // A mapped object asks its two sets and stands in the hit list once.
    auto* map = new CT7ConnMap(&set);
    ASSERT_TRUE(map->Rename("m").IsOk());
    ASSERT_EQ(set.AddConn(map, 1 << 30, 1), map);
    ASSERT_TRUE(map->m_mapList.Parse("10.0.0.0/8->192.168.0.0 10.0.1.1-5->192.168.1.1").IsOk());
    // Matching works on the two sets and not on the list of pairs, so they have to be built first.
    map->RebuildNetSets();
    const struct {
        int exact;
        const char* address;
        const char* mask;
        int answer;
    } mapCases[] = {
        {1, "10.0.0.0", "255.255.255.0", 1},      // the forward set's first pair
        {1, "192.168.1.1", "255.255.255.255", 1}, // the backward set's range
        {0, "192.168.0.77", "255.255.255.0", 1},
        {1, "10.0.1.9", "255.255.255.255", 0},
    };
    for (const auto& c : mapCases) {
        CT7ObjPList mapHits;
        EXPECT_EQ(map->MatchAddress(c.exact, Ip(c.address), Ip(c.mask), &mapHits), c.answer) << c.address;
        // The answer is 0 or 1 here and so is the number of hits, unlike the plain object above
        // with its repeats.
        EXPECT_EQ(mapHits.Count(), c.answer);
    }
    ASSERT_TRUE(ref.SetRef("m", nullptr).IsOk());
    EXPECT_EQ(ref.MatchAddress(1, Ip("10.0.0.0"), Ip("255.255.255.0"), &hits), 1);
    ASSERT_EQ(hits.Count(), 1);
    // The list names the mapped object and not the reference, so a caller gets the object that
    // holds the address.
    EXPECT_EQ(hits.GetAt(0), map);
    hits.RemoveAll();
    CT7ConnAppEntry entry(&set);
    EXPECT_EQ(entry.MatchAddress(0, 0, 0, &hits), 0);
    EXPECT_EQ(hits.Count(), 0);
}

// ---- conversions ----------------------------------------------------------------------

void Put(mp2map& vars, const char* variable, int index, const char* value) {
    // The key joins a variable name and an index in the import form. Exported maps use another
    // form and must be converted before they can be imported.
    vars[T7VfwImportKey(variable, index)] = value;
}

CT7ConnStd* ImportStd(CT7RuleSet& set, const char* name, const mp2map& vars, int index, CStatus* status) {
    auto* conn = new CT7ConnStd(&set);
    EXPECT_TRUE(conn->Rename(name).IsOk());
    // The object joins the set before the import and stays there if that fails, so the returned
    // pointer can be looked at in either case.
    set.AddConn(conn, 1 << 30, 1);
    *status = conn->ConvertFromVfw(vars, index);
    return conn;
}

TEST(ConnVfw, StandardImport) {
    CT7RuleSet set;
    mp2map vars;
    Put(vars, "fw_conn_obj_nat_type", 0, "explicit");
    // An explicit type with an empty address turns into the dynamic type, and its proxy-ARP object
    // is then named 0.0.0.0.
    Put(vars, "fw_conn_obj_explicit_ip", 0, "");
    Put(vars, "fw_conn_obj_parp", 0, "yes");
    Put(vars, "fw_conn_obj_desc", 0, "first");
    Put(vars, "fw_conn_obj_same_port", 0, "yes");
    for (int i : {1, 2}) {
        Put(vars, "fw_conn_obj_nat_type", i, "explicit");
        Put(vars, "fw_conn_obj_explicit_ip", i, "10.0.0.5");
        Put(vars, "fw_conn_obj_parp", i, "yes");
    }
    Put(vars, "fw_conn_obj_nat_type", 3, "fromiface");
    Put(vars, "fw_conn_obj_iface", 3, "eth9");
    // With the policy "none" the alternative that follows, though complete, must be ignored.
    Put(vars, "fw_conn_obj_mlink_policy", 3, "none");
    Put(vars, "fw_conn_obj_mlink_alt1_ntype", 3, "Explicit");
    Put(vars, "fw_conn_obj_mlink_alt1_ip", 3, "10.0.0.8");
    Put(vars, "fw_conn_obj_nat_type", 4, "nosrcnat");
    Put(vars, "fw_conn_obj_timeout", 4, "-3");
    Put(vars, "fw_conn_obj_nat_type", 5, "explicit");
    // The last number is above 255, so the import has to fail and name the object, the value and
    // the variable.
    Put(vars, "fw_conn_obj_explicit_ip", 5, "10.0.0.300");
    Put(vars, "fw_conn_obj_desc", 6, "no type");

    CStatus status(0);
    CT7ConnStd* dynamic = ImportStd(set, "c0", vars, 0, &status);
    EXPECT_TRUE(status.IsOk());
    EXPECT_EQ(dynamic->m_connIPType, kT7ConnProxyDynamic);
    ASSERT_NE(dynamic->m_parp.GetTarget(), nullptr);
    EXPECT_STREQ(dynamic->m_parp.GetTarget()->GetName(), "0.0.0.0");
    EXPECT_STREQ(dynamic->GetComment(), "first");
    EXPECT_EQ(dynamic->m_samePort, 1);

    CT7ConnStd* one = ImportStd(set, "c1", vars, 1, &status);
    CT7ConnStd* two = ImportStd(set, "c2", vars, 2, &status);
    EXPECT_EQ(one->m_connIPType, kT7ConnExplicit);
    EXPECT_EQ(one->m_connIP, Ip("10.0.0.5"));
    EXPECT_NE(one->m_parp.GetTarget(), nullptr);
    EXPECT_EQ(one->m_parp.GetTarget(), two->m_parp.GetTarget());
    EXPECT_EQ(set.m_parp.list.Count(), 2);

    CT7ConnStd* device = ImportStd(set, "c3", vars, 3, &status);
    EXPECT_EQ(device->m_device, CBasicString("eth9"));
    EXPECT_EQ(device->m_cycle[0].ip, 0u);  // "none": the alternatives are not read
    EXPECT_EQ(device->m_cycleType, 0);

    CT7ConnStd* client = ImportStd(set, "c4", vars, 4, &status);
    EXPECT_EQ(client->m_connIPType, kT7ConnClient);
    EXPECT_EQ(client->m_connTimeout, -3);  // stored as it comes

    (void)ImportStd(set, "c5", vars, 5, &status);
    EXPECT_EQ(status.Code(), 2);
    EXPECT_STREQ(status.Text().CStr(), "Connection Obj c5: invalid IP address '10.0.0.300' in fw_conn_obj_explicit_ip");

    CT7ConnStd* untyped = ImportStd(set, "c6", vars, 6, &status);
    EXPECT_EQ(status.Code(), 2);
    EXPECT_STREQ(status.Text().CStr(), "Connection Obj c6 has no type value");
    // The comment is there although the import failed, so it is read before the type is looked at;
    // a failed import can leave an object partly filled.
    EXPECT_STREQ(untyped->GetComment(), "no type");
}

TEST(ConnVfw, StandardExportAndBackKeepsAlternativesAndThePrimaryWeight) {
    CT7RuleSet set;
    CT7ConnStd conn(&set);
    ASSERT_TRUE(conn.Rename("c").IsOk());
    conn.m_connIPType = kT7ConnExplicit;
    conn.m_connIP = Ip("10.0.0.1");
    conn.m_cycleType = 1;
    conn.m_cyclePrimWeight = 5;
    conn.m_cycle[0] = {kT7CycleIP, Ip("10.0.0.2"), {}, 3};
    conn.m_cycle[1] = {kT7CycleDevice, 0, "wan1", 2};
    mp2map exported;
    ASSERT_TRUE(conn.ConvertToVfw(exported, 4).IsOk());
    EXPECT_STREQ(exported.Find(T7VfwExportKey("fw_conn_obj_readonly", 4))->GetValue().CStr(), "yes");
    EXPECT_STREQ(exported.Find(T7VfwExportKey("fw_conn_obj_pri_weight", 4))->GetValue().CStr(), "5");
    // Alternatives are numbered from 1, so slot 1 is alt2. The empty slot 2 is still written, as
    // "None".
    EXPECT_STREQ(exported.Find(T7VfwExportKey("fw_conn_obj_mlink_alt2_ntype", 4))->GetValue().CStr(), "Interface");
    EXPECT_STREQ(exported.Find(T7VfwExportKey("fw_conn_obj_mlink_alt3_ntype", 4))->GetValue().CStr(), "None");

    mp2map vars;
    // Export and import keys differ, so the exported map cannot be read directly.
    T7VfwExportToImportKeys(exported, vars);
    // The policy is put in by hand for the import, which reads "seq" as cycle type 1.
    Put(vars, "fw_conn_obj_mlink_policy", 4, "seq");
    CStatus status(0);
    CT7ConnStd* back = ImportStd(set, "back", vars, 4, &status);
    ASSERT_TRUE(status.IsOk());
    EXPECT_EQ(back->m_cyclePrimWeight, 5);
    EXPECT_EQ(back->m_cycleType, 1);
    EXPECT_EQ(back->m_cycle[0].type, kT7CycleIP);
    EXPECT_EQ(back->m_cycle[0].ip, Ip("10.0.0.2"));
    EXPECT_EQ(back->m_cycle[0].weight, 3);
    EXPECT_EQ(back->m_cycle[1].type, kT7CycleDevice);
    EXPECT_STREQ(back->m_cycle[1].dev, "wan1");
    EXPECT_EQ(back->m_cycle[2].type, 0);

    // A type without T-Series form is refused after the first five variables.
    CT7ConnStd first(&set);
    ASSERT_TRUE(first.Rename("vs").IsOk());
    first.m_connIPType = kT7ConnProxyFirst;
    mp2map refused;
    const CStatus failed = first.ConvertToVfw(refused, 0);
    EXPECT_EQ(failed.Code(), 2);
    EXPECT_STREQ(failed.Text().CStr(), "Conn type 1 for object vs not supported");
    // The variables written before the refusal stay in the map, so a caller must look at the
    // status before using it.
    EXPECT_EQ(refused.Count(), 5);
}

TEST(ConnVfw, MappedImportAndExport) {
    struct Case {
        const char* name;
        const char* orig;
        const char* nat;
        const char* parp;
        int pairs;
        int code;
    };
    // The shortest list sets the number of pairs: a single "yes" for two addresses leaves one. A
    // variable that is absent sets no limit, which is why the last case still gets its first pair.
    // In ",yes" the first item is empty but counts, so both pairs are kept.
    const Case cases[] = {
        {"two pairs", "10.0.0.0/24,10.0.1.5", "192.168.0.0,192.168.1.5", "yes,no", 2, 0},
        {"a single parp item ends the pairs", "10.0.0.0/24,10.0.1.5", "192.168.0.0,192.168.1.5", "yes", 1, 0},
        {"no lists at all", nullptr, nullptr, nullptr, 0, 0},
        {"empty lists", "", "", "", 0, 0},
        // A present empty value is one empty item: it ends nothing early.
        {"an empty parp list", "10.0.0.1", "192.168.0.1", "", 1, 0},
        {"an empty parp item", "10.0.0.1,10.0.0.2", "192.168.0.1,192.168.0.2", ",yes", 2, 0},
        {"an unreadable address", "10.0.0.1,10.0.x.2", "192.168.0.1,192.168.0.2", nullptr, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CT7RuleSet set;
        mp2map vars;
        // Null leaves the variable out, while an empty text puts it in with no value. The import
        // treats the two differently, so both are needed.
        if (c.orig != nullptr) Put(vars, "fw_nat_obj_orig_address", 0, c.orig);
        if (c.nat != nullptr) Put(vars, "fw_nat_obj_nat_address", 0, c.nat);
        if (c.parp != nullptr) Put(vars, "fw_nat_obj_parp", 0, c.parp);
        auto* map = new CT7ConnMap(&set);
        ASSERT_TRUE(map->Rename("m").IsOk());
        set.AddConn(map, 1 << 30, 1);
        const CStatus status = map->ConvertFromVfw(vars, 0);
        EXPECT_EQ(status.Code(), c.code);
        EXPECT_EQ(map->m_mapList.m_count, c.pairs);
        // The forward set follows the pairs even when the import stops with code 2: the pair read
        // before the bad address is in both.
        EXPECT_EQ(map->m_fwd.m_list.Count(), c.pairs);
    }

    CT7RuleSet set;
    mp2map vars;
    Put(vars, "fw_nat_obj_orig_address", 0, "10.0.0.0/24,10.0.1.5");
    Put(vars, "fw_nat_obj_nat_address", 0, "192.168.0.0,192.168.1.5");
    Put(vars, "fw_nat_obj_parp", 0, "yes,no");
    Put(vars, "fw_nat_obj_same_port", 0, "yes");
    auto* map = new CT7ConnMap(&set);
    ASSERT_TRUE(map->Rename("m").IsOk());
    set.AddConn(map, 1 << 30, 1);
    ASSERT_TRUE(map->ConvertFromVfw(vars, 0).IsOk());
    // The "/24" of the import counts network bits and the list stores host bits: 32 minus 24 is 8.
    // An address without a length gets the full mask.
    EXPECT_EQ(map->m_mapList.m_hostBits[0], 8);
    EXPECT_EQ(map->m_mapList.m_mask[0], Ip("255.255.255.0"));
    EXPECT_EQ(map->m_mapList.m_mask[1], Ip("255.255.255.255"));
    ASSERT_NE(map->GetEntryPARP(0), nullptr);
    // The proxy-ARP object is named after the translated side and written with host bits, hence
    // "/8" where the import had "/24".
    EXPECT_STREQ(map->GetEntryPARP(0)->GetName(), "192.168.0.0/8");
    EXPECT_EQ(map->GetEntryPARP(1), nullptr);

    mp2map exported;
    // Exported under index 2 although it was imported under 0, which shows that the object does
    // not remember an index.
    ASSERT_TRUE(map->ConvertToVfw(exported, 2).IsOk());
    // The length goes back to "/24" and stands on the first side alone; the translated list has
    // bare addresses, as in the import.
    EXPECT_STREQ(exported.Find(T7VfwExportKey("fw_nat_obj_orig_address", 2))->GetValue().CStr(), "10.0.0.0/24,10.0.1.5");
    EXPECT_STREQ(exported.Find(T7VfwExportKey("fw_nat_obj_nat_address", 2))->GetValue().CStr(),
                 "192.168.0.0,192.168.1.5");
    EXPECT_STREQ(exported.Find(T7VfwExportKey("fw_nat_obj_parp", 2))->GetValue().CStr(), "yes,no");
    EXPECT_STREQ(exported.Find(T7VfwExportKey("fw_nat_obj_same_port", 2))->GetValue().CStr(), "yes");
}

TEST(ConnVfw, MappedImportStoresAtMost128Pairs) {
    CT7RuleSet set;
    std::string orig, nat;
    // With 200 pairs there are 72 more than the object can store.
    for (int i = 0; i < 200; ++i) {
        if (i > 0) orig += ",", nat += ",";
        orig += "10.0." + std::to_string(i) + ".1";
        nat += "172.16." + std::to_string(i) + ".1";
    }
    mp2map vars;
    Put(vars, "fw_nat_obj_orig_address", 0, orig.c_str());
    Put(vars, "fw_nat_obj_nat_address", 0, nat.c_str());
    CT7ConnMap map(&set);
    // The surplus is dropped without an error: the import reports success, so the status does not
    // tell a caller that pairs are missing.
    ASSERT_TRUE(map.ConvertFromVfw(vars, 0).IsOk());
    EXPECT_EQ(map.m_mapList.m_count, 128);
    // The third number of each address is its position, so 127 at index 127 proves that the first
    // 128 pairs were kept in order.
    EXPECT_EQ(map.m_mapList.m_second[127], Ip("172.16.127.1"));
    EXPECT_EQ(map.m_bwd.m_list.Count(), 128);
}

TEST(ConnVfw, ApplicationImport) {
    CT7RuleSet set;
    CT7ConnStd* std1 = new CT7ConnStd(&set);
    ASSERT_TRUE(std1->Rename("std1").IsOk());
    // The connection must be in the set before the import, which binds the default and the entries
    // to it by name.
    set.AddConn(std1, 1 << 30, 1);
    mp2map vars;
    Put(vars, "fw_app_conn_obj_desc", 3, "apps");
    Put(vars, "fw_app_conn_obj_default_connection", 3, "std1");
    auto nested = [&](const char* variable, int j, const char* value) {
        // Variables of the entries start with the object's name "AppConn" in lower case. They
        // count with an index of their own, apart from the 3 used for the object.
        CBasicString key("appconn");
        key += T7VfwImportKey(variable, j);
        vars[key] = value;
    };
    nested("fw_app_conn_obj_policy_name", 0, "web");
    nested("fw_app_conn_obj_policy_connection", 0, "std1");
    nested("fw_app_conn_obj_policy_categories", 0, "1,3");
    nested("fw_app_conn_obj_policy_applications", 0, "application^12,customapp^7,foo");
    // An empty name skips this entry, and the next one is still read. Index 3 has no name variable
    // at all, which ends the reading, so the entry at index 4 is not found and two remain.
    nested("fw_app_conn_obj_policy_name", 1, "");
    nested("fw_app_conn_obj_policy_name", 2, "mail");
    nested("fw_app_conn_obj_policy_connection", 2, "missing");
    nested("fw_app_conn_obj_policy_categories", 2, "33,0");
    nested("fw_app_conn_obj_policy_name", 4, "after a gap");

    CT7ConnApp app(&set);
    ASSERT_TRUE(app.Rename("AppConn").IsOk());
    ASSERT_TRUE(app.ConvertFromVfwApp(vars, 3).IsOk());
    EXPECT_STREQ(app.GetComment(), "apps");
    EXPECT_EQ(app.m_defaultConn.GetTarget(), std1);
    ASSERT_EQ(app.m_connapplist.Count(), 2);
    const CT7ConnAppEntry* web = app.m_connapplist.GetAt(0);
    EXPECT_STREQ(web->GetName(), "web");
    // Category n sets bit n - 1, so "1,3" gives 1 + 4 = 5.
    EXPECT_EQ(web->m_appCatFilter, 5);
    EXPECT_EQ(web->m_conn.GetTarget(), std1);
    // The number behind the "^" is the id, whichever word stands before it. "foo" has none and is
    // dropped, which leaves 12 and 7.
    ASSERT_EQ(web->m_appList.m_ids.Count(), 2);
    EXPECT_EQ(web->m_appList.m_ids.GetAt(0), 12);
    EXPECT_EQ(web->m_appList.m_ids.GetAt(1), 7);
    const CT7ConnAppEntry* mail = app.m_connapplist.GetAt(1);
    // An entry that names an unknown connection does not fail the import. The reference stays
    // unbound but keeps the name, so it can still be resolved later.
    EXPECT_EQ(mail->m_conn.GetTarget(), nullptr);
    EXPECT_STREQ(mail->m_conn.GetRefName(), "missing");
    EXPECT_EQ(static_cast<uint32_t>(mail->m_appCatFilter), 0x80000001u);  // 33 and 0 wrap into bits 0 and 31
}

}  // namespace
