// Walks over a whole rule set: dynamic-rule numbering, usage, redirect-target
// records, the aclService collection and the DNS network-set visitor.

#include "transobj7/ruleobj7.h"
#include "transobj7/t7match.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kDir = std::string(TABULON_RULES_FIXTURES) + "/ruleset/";

// Each test loads its own copy because the tests change flags, names and counters in place. A
// failed read is only an EXPECT here, so the function can return null and callers must check the
// pointer before using it.
std::unique_ptr<CT7RuleSet> LoadBulk() {
    T7RegisterTypes();
    std::ifstream in(kDir + "bulk.t7", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // The text is built from a C string, so the fixture is read only up to its first zero byte.
    CBasicString text(bytes.str().c_str());
    int pos = 0;
    CT7Obj* raw = nullptr;
    EXPECT_TRUE(T7ReadObject(text, pos, raw, nullptr).IsOk());
    std::unique_ptr<CT7RuleSet> set(raw != nullptr ? raw->AsRuleSet() : nullptr);
    // References between objects are resolved before any test sees the set; the collectors and the
    // purge below work from what the rules refer to.
    if (set) set->Resolve();
    return set;
}

// A table of entries {inUse, seen, name}.
std::vector<T7DynRuleEntry> Table(std::initializer_list<const char*> names) {
    // An entry's index is the number its rule is expected to get, so the order of names matters. A
    // null name leaves a free slot: {nullptr, "ftp", "web", nullptr} has free slots 0 and 3.
    std::vector<T7DynRuleEntry> table(names.size());
    int i = 0;
    for (const char* name : names) {
        T7DynRuleEntry& entry = table[i++];
        std::memset(&entry, 0, sizeof entry);
        if (name != nullptr) {
            entry.inUse = 1;
            // Copying at most size - 1 bytes into the zeroed entry keeps the last byte as the
            // terminator.
            std::strncpy(entry.name, name, sizeof entry.name - 1);
        }
    }
    return table;
}

// The registration is global and numbering writes straight into the caller's array. Clearing it in
// a destructor also covers a failed ASSERT, which returns early and would otherwise leave later
// tests with a pointer into a freed vector.
struct TableGuard {
    ~TableGuard() { T7SetDynRuleTable(nullptr, 0); }
};

TEST(Bulk, NumberingAgainstTheTable) {
    std::unique_ptr<CT7RuleSet> set = LoadBulk();
    ASSERT_TRUE(set);
    TableGuard guard;
    struct Case {
        int noAdd;
        int web, mail, ftp;
        int mailInUse;
    };
    // With noAdd 0, "mail" is missing from the table and claims the first free slot, 0. With noAdd
    // 1 it stays at -1 and slot 0 remains free. "web" matches entry 2 both times.
    for (const Case& c : {Case{0, 2, 0, -1, 1}, Case{1, 2, -1, -1, 0}}) {
        // Numbering marks entries as seen and may claim free ones, so each case starts from a new
        // table.
        std::vector<T7DynRuleEntry> table = Table({nullptr, "ftp", "web", nullptr});
        T7SetDynRuleTable(table.data(), static_cast<int>(table.size()));
        // The qualified call runs the CT7RuleList version directly, bypassing any override in
        // CT7RuleSet.
        set->CT7RuleList::NumberRules(nullptr, c.noAdd);
        EXPECT_EQ(set->FindRule("web")->m_ruleNumber, c.web);
        EXPECT_EQ(set->FindRule("mail")->m_ruleNumber, c.mail);
        EXPECT_EQ(set->FindRule("ftp")->m_ruleNumber, c.ftp);  // not dynamic, though its name is in the table
        EXPECT_EQ(table[2].seen, 1);
        EXPECT_EQ(table[1].seen, 0);
        EXPECT_EQ(table[0].inUse, c.mailInUse);
        EXPECT_EQ(table[0].seen, c.mailInUse);
        if (c.mailInUse != 0) { EXPECT_STREQ(table[0].name, "mail"); }
    }
    // A name longer than the entry is cut with its terminator.
    CT7Rule* longName = set->FindRule(std::string(300, 'x').c_str());
    ASSERT_NE(longName, nullptr);
    // Only dynamic rules are numbered, so the flag is needed for this rule to take a slot. "web"
    // and "mail" match entries 1 and 2, which leaves slot 0 as the only free one.
    longName->m_dynamic = 1;
    std::vector<T7DynRuleEntry> table = Table({nullptr, "web", "mail", "ftp"});
    T7SetDynRuleTable(table.data(), static_cast<int>(table.size()));
    set->CT7RuleList::NumberRules(nullptr, 0);
    EXPECT_EQ(longName->m_ruleNumber, 0);
    // The 300 characters become 255 plus the terminator.
    EXPECT_EQ(std::strlen(table[0].name), 255u);

    T7SetDynRuleTable(nullptr, 0);
    set->NumberRules(nullptr, 0);
    // Without a table, the number 1 from the previous pass is reset instead of being kept.
    EXPECT_EQ(set->FindRule("web")->m_ruleNumber, -1);
}

TEST(Bulk, SubSetAndSubListNames) {
    std::unique_ptr<CT7RuleSet> set = LoadBulk();
    ASSERT_TRUE(set);
    TableGuard guard;
    // A sub set's rule is looked up with the set's name as prefix, "sub:r", while a sub list's
    // rule keeps its plain name, "r". The same rule name can therefore hold two entries.
    std::vector<T7DynRuleEntry> table = Table({"sub:r", "r", nullptr, nullptr, nullptr});
    T7SetDynRuleTable(table.data(), static_cast<int>(table.size()));
    // With noAdd 1, dynamic rules missing from the table cannot claim the three free slots.
    set->NumberRules(nullptr, 1);
    EXPECT_EQ(set->FindSubSet("sub")->FindRule("r")->m_ruleNumber, 0);
    EXPECT_EQ(set->FindSubList("lst")->FindRule("r")->m_ruleNumber, 1);

    // Usage keys follow the same names; the sub set's objects carry its key too.
    set->ResetUsage(0);
    // The four counters differ, so a value saved under the wrong key shows up. Both sets own a
    // "lan", and only the key prefix tells them apart.
    set->FindSubSet("sub")->FindRule("r")->m_usage = 2;
    set->FindSubList("lst")->FindRule("r")->m_usage = 3;
    set->FindNet("lan")->m_usage = 4;
    set->FindSubSet("sub")->FindNet("lan")->m_usage = 5;
    CT7UsageMap local;
    CT7UsageMap global;
    set->SaveUsage(local, global, nullptr);
    struct Key {
        const char* key;
        int usage;
    };
    for (const Key& k : {Key{"Rule::sub:r", 2}, Key{"Rule::r", 3}, Key{"NetSet::lan", 4}, Key{"NetSet::sub:lan", 5}}) {
        const CT7UsageMap::Node* node = local.Find(CBasicString(k.key));
        ASSERT_NE(node, nullptr) << k.key;
        EXPECT_EQ(node->m_value.usage, k.usage) << k.key;
    }
    EXPECT_EQ(global.Find(CBasicString("Rule::web")), nullptr);  // counter 0 is not saved

    // 7 matches no saved counter, so after the restore each value shows whether it came from a
    // map. A rule found in neither map drops to 0 and does not keep the 7.
    set->ResetUsage(7);
    EXPECT_EQ(set->FindSubSet("sub")->FindNet("lan")->m_usage, 7);
    set->RestoreUsage(local, global, nullptr);
    EXPECT_EQ(set->FindSubSet("sub")->FindNet("lan")->m_usage, 5);
    EXPECT_EQ(set->FindNet("lan")->m_usage, 4);
    EXPECT_EQ(set->FindRule("web")->m_usage, 0);  // in neither map
}

// Copies the bytes because an offset into the buffer need not be aligned for an int. The caller
// must keep offset + 4 within the buffer.
int32_t IntAt(const std::vector<uint8_t>& bytes, size_t offset) {
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

TEST(Bulk, RedirectTargetRecords) {
    std::unique_ptr<CT7RuleSet> set = LoadBulk();
    ASSERT_TRUE(set);
    // A null buffer only counts the records, but the limit still applies: 100 gives 3 and 0 gives
    // 0.
    EXPECT_EQ(set->ExportRedirectTargets(nullptr, 100, nullptr), 3);
    EXPECT_EQ(set->ExportRedirectTargets(nullptr, 0, nullptr), 0);
    // Three records of 4664 bytes plus one marker byte, which reveals a write beyond the third
    // record.
    std::vector<uint8_t> buffer(3 * 4664 + 1, 0xEE);
    ASSERT_EQ(set->ExportRedirectTargets(buffer.data(), 3, nullptr), 3);
    EXPECT_EQ(buffer[3 * 4664], 0xEE);  // nothing past the last record

    // First record: "three" with three targets and two critical ports.
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data()), "three");
    EXPECT_EQ(IntAt(buffer, 128), 3);
    uint8_t address[4];
    // Addresses start at 132 and take 4 bytes each, so this is the second target's address.
    std::memcpy(address, buffer.data() + 132 + 4, 4);
    EXPECT_EQ(address[3], 2);
    EXPECT_EQ(IntAt(buffer, 260), 8080);
    // Target ports are 4-byte values from 260, so offset 8 is the third target's port.
    EXPECT_EQ(IntAt(buffer, 260 + 8), 25);
    EXPECT_EQ(IntAt(buffer, 4528), 2);
    uint16_t port = 0;
    // Critical ports are 2-byte values from 4532, after their count at 4528; this reads the second
    // one.
    std::memcpy(&port, buffer.data() + 4532 + 2, 2);
    EXPECT_EQ(port, 443);

    // Second: the 300-character name, cut inside its field.
    const std::vector<uint8_t>::const_iterator second = buffer.begin() + 4664;
    // The name field is 128 bytes, so 127 characters and a terminator fit. The target count right
    // behind it must survive the cut.
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(&*second)), 127u);
    EXPECT_EQ(IntAt(buffer, 4664 + 128), 2);

    // Third: the sub set's rule under the sub set's name.
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data() + 2 * 4664), "sub:sub three");
}

TEST(Bulk, AclServiceCollection) {
    std::unique_ptr<CT7RuleSet> set = LoadBulk();
    ASSERT_TRUE(set);
    mp2map map;
    // Collecting replaces the map's contents, so this entry must be gone afterwards.
    map[CBasicString("stale")] = "x";
    set->CollectAclServiceRules(map, 0);
    const mp2mapNode* svc1 = map.Find(CBasicString("svc1"));
    ASSERT_NE(svc1, nullptr);
    // Rule names are joined under their service, each followed by a space, including the last.
    EXPECT_STREQ(svc1->GetValue().CStr(), "web mail ");
    const mp2mapNode* svc2 = map.Find(CBasicString("svc2"));
    ASSERT_NE(svc2, nullptr);
    EXPECT_STREQ(svc2->GetValue().CStr(), "r ");
    EXPECT_EQ(map.Find(CBasicString("stale")), nullptr);
}

TEST(Bulk, FlagsAndDnsSets) {
    std::unique_ptr<CT7RuleSet> set = LoadBulk();
    ASSERT_TRUE(set);
    set->SetGlobal(1);
    ASSERT_TRUE(set->SetOrigin("central").IsOk());
    set->SetAllImported();
    CT7NetSet* lan = set->FindNet("lan");
    EXPECT_EQ(lan->m_global, 1);
    EXPECT_STREQ(lan->m_origin.CStr(), "central");
    EXPECT_EQ(lan->m_nImportIndex, 1);

    set->FindSubSet("sub")->FindNet("lan")->m_netType = 5;
    std::vector<std::string> seen;
    // The visitor is a plain function pointer, so the lambda captures nothing and gets the vector
    // through the context argument.
    set->ForEachDnsNetSet(
        [](void* context, const char* name, int lifetime, const T7NetDnsTable*) {
            static_cast<std::vector<std::string>*>(context)->push_back(std::string(name) + "/" +
                                                                       std::to_string(lifetime));
        },
        &seen);
    // Comparing the whole vector also proves there was exactly one call, although the set and its
    // sub set both hold a "lan".
    EXPECT_EQ(seen, std::vector<std::string>{"lan/600"});
}

TEST(Bulk, PurgeKeepsReferencedGlobals) {
    std::unique_ptr<CT7RuleSet> set = LoadBulk();
    ASSERT_TRUE(set);
    CT7NetSet* lan = set->FindNet("lan");
    ASSERT_NE(lan, nullptr);
    // The list must start non-empty, or the check that the purge empties it would prove nothing.
    ASSERT_GT(lan->m_list.Count(), 0);
    auto orphan = std::make_unique<CT7NetSet>(set.get());
    orphan->m_name = "orphan";
    // AddNet returns the pointer it was given when it accepts the object. Ownership is released
    // only after that check, so a failed ASSERT still frees the object.
    ASSERT_EQ(set->AddNet(orphan.get(), 1 << 30, 1), orphan.get());
    orphan.release();
    auto local = std::make_unique<CT7NetSet>(set.get());
    local->m_name = "local";
    local->m_nImportIndex = 1;  // not global: kept as it is
    ASSERT_EQ(set->AddNet(local.get(), 1 << 30, 1), local.get());
    local.release();
    for (const char* name : {"lan", "orphan"}) {
        set->FindNet(name)->m_global = 1;
        set->FindNet(name)->m_nImportIndex = 1;
    }
    set->PurgeImportedGlobals();
    // A referenced net is emptied in place rather than deleted, so the rules' pointers to it stay
    // valid.
    ASSERT_EQ(set->FindNet("lan"), lan);  // the rules still reference it
    EXPECT_EQ(lan->m_list.Count(), 0);
    EXPECT_EQ(set->FindNet("orphan"), nullptr);
    EXPECT_NE(set->FindNet("local"), nullptr);
    auto again = std::make_unique<CT7NetSet>(set.get());
    again->m_name = "orphan";
    // The purged name must be free again; a leftover name entry would keep the new object from
    // being accepted.
    EXPECT_EQ(set->AddNet(again.get(), 1 << 30, 1), again.get());
    again.release();
}

TEST(Bulk, PluginModulesOfTcpAndUdpEntries) {
    std::unique_ptr<CT7RuleSet> set = LoadBulk();
    ASSERT_TRUE(set);
    auto* explicitSet = new CT7ServiceSet(set.get());
    struct Member {
        CT7ServiceEntry* entry;
        const char* name;
        const char* module;
    };
    // The first two modules differ only in surrounding whitespace and must share one key. The
    // third is blank, and the fourth has a matching module but is neither TCP nor UDP.
    const Member members[] = {{new CT7ServiceEntryTCP(set.get()), "tcp", " ftp-proxy\t"},
                              {new CT7ServiceEntryUDP(set.get()), "udp", "ftp-proxy"},
                              {new CT7ServiceEntryTCP(set.get()), "blank", "  "},
                              {new CT7ServiceEntryOther(set.get()), "other", "ftp-proxy"}};
    for (const Member& m : members) {
        (void)m.entry->Rename(m.name);
        m.entry->m_pluginModule = m.module;
        explicitSet->AddMember(m.entry, 1 << 30, 1);
    }
    // The collector reaches the services through a rule, so the new set is attached to "web".
    set->FindRule("web")->SetSrv(explicitSet, 1);
    mp2map map;
    set->CollectPluginModules(map, 0);
    const mp2mapNode* node = map.Find(CBasicString("ftp-proxy"));
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetValue().CStr(), "tcp udp ");
    // The blank module trims to nothing and must not create an empty key.
    EXPECT_EQ(map.Find(CBasicString("")), nullptr);
}

}  // namespace
