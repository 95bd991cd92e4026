// Rules and whole rule sets to and from the T-Series variables.

#include "base/RunProgram.h"
#include "transobj7/VfwVarMap.h"
#include "transobj7/userobj7.h"
#include "transobj7/connobj7.h"
#include "transobj7/netobj7.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/srvobj7.h"
#include "transobj7/t7addr.h"
#include "T7ObjTest.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Checks the conversion between rule objects and variables in three ways: against fixture files,
// with a few variable lines written in the test, and by running the command line tool. The helpers
// turn text into maps and objects or statuses into text, so a comparison comes down to two
// strings. Import and export use different key forms: import keys are the "|name[index]" lines,
// while exported values are looked up through T7VfwExportKey. Single rules go through ImportRule,
// which builds a small rule set around one rule. A test then reads the rule's fields, or adds the
// objects an export needs and exports it.
const std::string kDir = std::string(TABULON_RULES_FIXTURES) + "/ruleset/";

using t7objtest::ReadAll;

// Parses "KEY<TAB>VALUE" lines (import keys) into a map.
mp2map Vars(const std::string& text) {
    // A parse failure is reported with the text that caused it, and the map is still returned. The
    // fatal ASSERT macros need a function that returns void, so a helper with a result has to use
    // EXPECT.
    mp2map vars;
    EXPECT_TRUE(T7ParseVars(text.data(), text.size(), vars).IsOk()) << text;
    return vars;
}

// The printed text serves as the equality test for whole objects: two rule sets count as the same
// when they print the same.
std::string Printed(const CT7Obj& object) {
    CBasicString text;
    object.PrintTo(text, 0, 1);
    return text.CStr();
}

std::string Messages(const CStatus& status) {
    return status.Text().CStr();
}

// The two rule fixtures are checked from variables to text, the export fixture from text to
// variables. Each direction has its own expected file, so an error in one conversion cannot be
// hidden by the same error in the other.
TEST(T7RuleVfw, FixturesImportAndExportToTheirExpectedTexts) {
    for (const char* name : {"access_rules", "app_rules"}) {
        mp2map vars;
        ASSERT_TRUE(T7LoadVars((kDir + name + ".vars").c_str(), vars).IsOk()) << name;
        CT7RuleSet set;
        const CStatus status = set.ConvertFromVfw(vars, 0);
        ASSERT_TRUE(status.IsOk()) << name << ": " << Messages(status);
        EXPECT_EQ(Printed(set), ReadAll(kDir + name + ".expected.t7")) << name;
    }
    CT7Obj* object = nullptr;
    const std::string text = ReadAll(kDir + "export_rules.t7");
    CBasicString source(text.c_str());
    int pos = 0;
    // Declared before the holder, so it is destroyed after the object that was read with it as
    // owner.
    CT7RuleSet owner;
    ASSERT_TRUE(T7ReadObject(source, pos, object, &owner).IsOk());
    std::unique_ptr<CT7Obj> holder(object);
    CT7RuleSet* set = object->AsRuleSet();
    ASSERT_NE(set, nullptr);
    // Called by hand after this read, which passes an owner, and before the export. The read with
    // a null owner further down exports without this call.
    set->Resolve();
    mp2map vars;
    ASSERT_TRUE(set->ConvertToVfw(vars, 0).IsOk());
    EXPECT_EQ(std::string(T7DumpVars(vars).CStr()), ReadAll(kDir + "export_rules.expected.vars"));
}

// Import, export, and import of the export: the second import shows what the
// variables cannot carry.
TEST(T7RuleSetVfw, RealisticSetImportsAndReadsBackItsExport) {
    mp2map vars;
    ASSERT_TRUE(T7LoadVars((kDir + "realistic.vars").c_str(), vars).IsOk());
    CT7RuleSet set;
    CStatus status = set.ConvertFromVfw(vars, 0);
    ASSERT_TRUE(status.IsOk()) << Messages(status);
    EXPECT_EQ(Printed(set), ReadAll(kDir + "realistic.expected.t7"));
    mp2map exported;
    status = set.ConvertToVfw(exported, 0);
    ASSERT_TRUE(status.IsOk()) << Messages(status);
    mp2map imported;
    // The export writes its own key form, so the keys are rewritten before the import can look
    // them up.
    T7VfwExportToImportKeys(exported, imported);
    CT7RuleSet again;
    status = again.ConvertFromVfw(imported, 0);
    ASSERT_TRUE(status.IsOk()) << Messages(status);
    const std::string roundtrip = Printed(again);
    // Compared with a fixture of its own and not with the first import's text, so that what gets
    // lost on the way is pinned down exactly.
    EXPECT_EQ(roundtrip, ReadAll(kDir + "realistic.roundtrip.t7"));
}

// One access rule (index 0) from the variable lines, in a rule set that
// holds the network object A (10.0.0.9, 10.0.0.10) and the group "G".
struct Imported {
    CStatus status{0};
    // Held by pointer so that the rule set keeps its address when the struct is returned or moved:
    // the objects inside were constructed with that address as their owner.
    std::unique_ptr<CT7RuleSet> set;
    // Points into the set above and is valid as long as this struct keeps the set.
    CT7Rule* rule = nullptr;
};

// Builds the set first and imports the rule last, because an item such as "incobj^A" is looked up
// during the import. The caller gets the import's status unchecked, so the same helper serves the
// cases that must succeed and those that must be refused.
Imported ImportRule(const std::string& lines) {
    Imported out;
    out.set = std::make_unique<CT7RuleSet>();
    auto* net = new CT7NetSet(out.set.get());
    (void)net->Rename("A");
    auto* e1 = new CT7NetEntry(out.set.get());
    // On a little-endian machine 0x0900000A lies in memory as the bytes 0A 00 00 09, which read as
    // 10.0.0.9. The mask of all ones makes it a single host.
    e1->SetIPv4(0x0900000A, 0xFFFFFFFF);  // 10.0.0.9 in network byte order
    auto* e2 = new CT7NetEntry(out.set.get());
    (void)e2->SetAddress("10.0.0.10");
    (void)e1->SetAddress("10.0.0.9");
    (void)net->AddMember(e1, 1 << 30, 1);
    (void)net->AddMember(e2, 1 << 30, 1);
    (void)out.set->AddNet(net, 1 << 30, 1);
    // The name line comes first for each caller, so the lines passed in need no name, and refusals
    // that mention the rule call it R.
    mp2map vars = Vars("|fw_access_rule_name[0]\tR\n" + lines);
    // The rule is given the set as its owner here but joins it after the import, so while
    // converting it reaches the network object A through that owner.
    auto rule = std::make_unique<CT7Rule>(out.set.get());
    (void)rule->Rename("R");
    out.status = rule->ConvertFromVfw(vars, 0);
    // Runs after a refused import too. Ownership leaves the unique_ptr at release(), and the
    // pointer kept is the one AddRule returns.
    out.rule = out.set->AddRule(rule.release(), 1 << 30, 1);
    return out;
}

// Without "fw_access_rule_iface_group" a rule binds no device group, the
// import adds none and devBlock keeps its value; a named group decides
// devBlock by whether it holds "match".
TEST(T7RuleVfw, InterfaceGroupOnlyWhereTheVariablesNameOne) {
    struct Row {
        const char* lines;
        // Expected value after the import: 1 when no group is named, 0 when the named group is not
        // defined and so holds no "match".
        int devBlock;
    } rows[] = {
        {"", 1},
        // A named group that the variables do not define binds nothing.
        {"|fw_access_rule_iface_group[0]\tMatching\n", 0},
        {"|fw_access_rule_iface_group[0]\tnosuch\n", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lines);
        // A Block rule can be exported without a connection object. An Allow rule would be refused
        // by the export below before its interface group mattered.
        Imported in = ImportRule(std::string("|fw_access_rule_action[0]\tBlock\n") + row.lines);
        ASSERT_TRUE(in.status.IsOk()) << Messages(in.status);
        EXPECT_EQ(in.rule->m_devgroup.GetTarget(), nullptr);
        EXPECT_EQ(in.set->m_devGroup.Count(), 0);
        EXPECT_EQ(in.rule->m_devBlock, row.devBlock);
        mp2map vars;
        ASSERT_TRUE(in.rule->ConvertToVfw(vars, 0).IsOk());
        // The key must be absent altogether; an empty value would fail as well.
        EXPECT_EQ(vars.Find(T7VfwExportKey("fw_access_rule_iface_group", 0)), nullptr);
    }
    // An empty map still gives a rule set without any object.
    CT7RuleSet empty;
    ASSERT_TRUE(empty.ConvertFromVfw(mp2map(), 0).IsOk());
    EXPECT_EQ(empty.m_devGroup.Count(), 0);
}

// Variables imported, written as a rule-set text, read back (which adds
// "Matching" and "Any") and exported keep exactly their interface groups.
TEST(T7RuleSetVfw, VariablesKeepExactlyTheirInterfaceGroupsThroughTheText) {
    // Shared by the rows, which differ in the groups they define and bind. Block again avoids the
    // need for a connection.
    const std::string rule = "|fw_access_rule_name[0]\tR\n|fw_access_rule_action[0]\tBlock\n";
    struct Row {
        std::string lines;
        std::vector<std::string> groups;  // "iface_group_name" values written
        const char* ruleGroup;            // "fw_access_rule_iface_group", null: not written
    } rows[] = {
        {rule, {}, nullptr},
        {rule + "|iface_group_name[0]\tlan\n|iface_group_ifaces[0]\teth0,match\n"
                "|fw_access_rule_iface_group[0]\tlan\n",
         {"lan"}, "lan"},
        // A group the variables define as "Matching" is theirs and goes out.
        {rule + "|iface_group_name[0]\tMatching\n|iface_group_ifaces[0]\tmatch\n"
                "|fw_access_rule_iface_group[0]\tMatching\n",
         {"Matching"}, "Matching"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lines);
        CT7RuleSet imported;
        ASSERT_TRUE(imported.ConvertFromVfw(Vars(row.lines), 0).IsOk());
        const CBasicString text(Printed(imported).c_str());
        int pos = 0;
        CT7Obj* object = nullptr;
        // No owner is passed, so the rule set that was read stands on its own and the holder below
        // is what frees it.
        ASSERT_TRUE(T7ReadObject(text, pos, object, nullptr).IsOk());
        std::unique_ptr<CT7Obj> holder(object);
        CT7RuleSet* read = object->AsRuleSet();
        ASSERT_NE(read, nullptr);
        ASSERT_NE(read->FindDevGroup("Any"), nullptr);  // the reader's defaults are there
        mp2map exported;
        ASSERT_TRUE(read->ConvertToVfw(exported, 0).IsOk());
        std::vector<std::string> groups;
        // Indexes are tried from 0 up to the first one without a name, which relies on the export
        // numbering its groups without gaps. The vector also checks their order.
        for (int i = 0;; ++i) {
            const auto* name = exported.Find(T7VfwExportKey("iface_group_name", i));
            if (name == nullptr) break;
            groups.push_back(name->GetValue().CStr());
        }
        // "Any" was found in the set a few lines up, yet no row expects it here: groups added by
        // the reader must stay out of the variables.
        EXPECT_EQ(groups, row.groups);
        const auto* bound = exported.Find(T7VfwExportKey("fw_access_rule_iface_group", 0));
        if (row.ruleGroup == nullptr) {
            EXPECT_EQ(bound, nullptr);
        } else {
            ASSERT_NE(bound, nullptr);
            EXPECT_STREQ(bound->GetValue().CStr(), row.ruleGroup);
        }
    }
}

// Each row breaks one thing and expects code 2 with the exact message. The first row has no action
// line at all and shows that an absent value is treated as an empty one: the message quotes ''.
TEST(T7RuleVfw, AccessRuleImportRefusals) {
    struct Row {
        const char* lines;
        const char* message;
    } rows[] = {
        {"", "Unknown action type ''"},
        {"|fw_access_rule_action[0]\tallow\n", "Unknown action type 'allow'"},
        {"|fw_access_rule_action[0]\tRedirect\n", "R: no fw_access_rule_redir_to entry"},
        {"|fw_access_rule_action[0]\tRedirect\n|fw_access_rule_redir_to[0]\tFTP\n", "R: Unknown app redirect 'FTP'"},
        {"|fw_access_rule_action[0]\tDNAT\n", "DNAT rule R has no redirection target"},
        {"|fw_access_rule_action[0]\tDNAT\n|fw_access_rule_redir[0]\t127.0.0.1\n",
         "Rule R: Destination NAT to loopback (127.0.0.1) address is not allowed"},
        // Every target is held to the loopback test, also one given as an item.
        {"|fw_access_rule_action[0]\tDNAT\n|fw_access_rule_redir[0]\tincip^127.0.0.1\n",
         "Rule R: Destination NAT to loopback (127.0.0.1) address is not allowed"},
        // An unreadable address is refused instead of becoming an entry nobody chose.
        {"|fw_access_rule_action[0]\tAllow\n|fw_access_rule_src_inc[0]\tincip^fe80::1\n",
         "Rule R: illegal address in item 'incip^fe80::1'"},
        {"|fw_access_rule_action[0]\tAllow\n|fw_access_rule_dst_exc[0]\texcip^10.0.0.1/40\n",
         "Rule R: illegal address in item 'excip^10.0.0.1/40'"},
        // An exclusion the import cannot read is not skipped.
        {"|fw_access_rule_action[0]\tAllow\n|fw_access_rule_src_exc[0]\tincip^10.0.0.1\n",
         "Rule R: excluded item 'incip^10.0.0.1' cannot be converted"},
    };
    for (const Row& row : rows) {
        Imported out = ImportRule(row.lines);
        EXPECT_EQ(out.status.Code(), 2) << row.lines;
        EXPECT_EQ(Messages(out.status), row.message) << row.lines;
    }
}

// Covers the fields whose values are derived and not copied: the target list, the application
// bits, the policy switch and the proxy ARP flag of a disabled rule.
TEST(T7RuleVfw, AccessRuleImportFields) {
    // The DNAT targets come out in byte order, each once.
    Imported dnat = ImportRule("|fw_access_rule_action[0]\tDNAT\n|fw_access_rule_redir[0]\tincip^10.0.0.9/32,incobj^A\n");
    ASSERT_TRUE(dnat.status.IsOk()) << Messages(dnat.status);
    CBasicString list;
    static_cast<CT7ActionRedirect*>(dnat.rule->m_pAction)->m_ipList.Print(list);
    EXPECT_STREQ(list.CStr(), "0 10.0.0.10 10.0.0.9");
    // The import hands its text to the action's setter, which answers the
    // list's own status and keeps the targets read before a refusal.
    CT7ActionRedirect redirect;
    ASSERT_TRUE(redirect.SetIPList("1,10.0.0.1 10.0.0.2").IsOk());
    EXPECT_EQ(redirect.m_ipList.m_count, 2);
    const CStatus refused = redirect.SetIPList("0,10.0.0.3 10.0.x.4");
    EXPECT_EQ(refused.Code(), 2);
    EXPECT_EQ(redirect.m_ipList.m_count, 1);

    // Each number sets one bit in an array of 32-bit words. 0 sets bit 0 of word 0, giving 1; 255
    // is 7 * 32 + 31 and sets the top bit of word 7, giving 0x80000000. 256 and -1 lie outside the
    // range and leave no trace, nor do they spill into the words between.
    Imported apps = ImportRule("|fw_access_rule_action[0]\tAllow\n|fw_access_rule_sel_apps[0]\t0,255,256,-1\n");
    EXPECT_EQ(apps.rule->m_p2pbits[0], 1);
    // The cast makes the comparison unsigned, since the top bit is the one that is set.
    EXPECT_EQ(static_cast<uint32_t>(apps.rule->m_p2pbits[7]), 0x80000000u);
    for (int i = 1; i < 7; ++i) EXPECT_EQ(apps.rule->m_p2pbits[i], 0);

    // The value is compared with case: "Yes" switches nothing on, while "yes" in the next line
    // sets the three low bits, 7. The temporary result lives to the end of the comparison, so
    // reading through its rule pointer is valid.
    EXPECT_EQ(ImportRule("|fw_access_rule_action[0]\tAllow\n|fw_access_app_policy[0]\tYes\n").rule->m_appPolicyBits, 0);
    EXPECT_EQ(ImportRule("|fw_access_rule_action[0]\tAllow\n|fw_access_app_policy[0]\tyes\n").rule->m_appPolicyBits, 7);

    Imported map = ImportRule("|fw_access_rule_action[0]\tMap\n|fw_access_rule_disabled[0]\tyes\n"
                              "|fw_access_rule_redir_dst_ip[0]\t203.0.113.5\n|fw_access_rule_map_parp[0]\tyes\n");
    ASSERT_TRUE(map.status.IsOk());
    // A disabled Map rule creates no proxy ARP object in the set and binds none, but its action
    // still remembers the request in m_proxyArp.
    EXPECT_EQ(map.set->m_parp.Count(), 0);
    EXPECT_EQ(map.rule->m_parp.GetTarget(), nullptr);
    EXPECT_EQ(static_cast<CT7ActionMap*>(map.rule->m_pAction)->m_proxyArp, 1);
}

// The redirect table: the services each name builds, and the name the
// export writes back for them.
TEST(T7RuleVfw, RedirectTableBothWays) {
    // A row gives the name imported, extra variable lines, the target address, the number of
    // service entries and the name exported. The value of the forward variable matters: "1" gives
    // Proxy a second entry, "yes" does not. "DNS" comes back as "Caching DNS" because both names
    // build the same target and services.
    struct Row {
        const char* name;
        const char* extra;
        const char* target;
        int entries;
        const char* exported;
    } rows[] = {
        {"Proxy", "", "127.0.0.1:3128", 1, "Proxy"},
        {"Proxy", "|fw_access_rule_https_forward[0]\t1\n", "127.0.0.1:3128", 2, "Proxy"},
        {"Proxy", "|fw_access_rule_https_forward[0]\tyes\n", "127.0.0.1:3128", 1, "Proxy"},
        {"SIP", "", "0.0.0.0", 2, "SIP"},
        {"SIP", "|sip_proxy_tls_enabled\tYes\n", "0.0.0.0", 2, "SIP"},
        {"NTP", "", "127.0.0.1:123", 1, "NTP"},
        {"Caching DNS", "", "127.0.0.1:53", 2, "Caching DNS"},
        {"DNS", "", "127.0.0.1:53", 2, "Caching DNS"},
        {"VPN", "", "127.0.0.9", 4, "VPN"},
        {"SSL VPN", "", "127.0.0.10:443", 1, "SSL VPN"},
        {"Guest Ticketing", "", "127.0.0.1:80", 1, "Guest Ticketing"},
        {"Guest Ticketing HTTPS", "", "127.0.0.1:443", 1, "Guest Ticketing HTTPS"},
        {"SNMP", "|system_ip\t192.168.1.1\n", "192.168.1.1", 1, "SNMP"},
    };
    for (const Row& row : rows) {
        Imported out = ImportRule(std::string("|fw_access_rule_action[0]\tRedirect\n|fw_access_rule_redir_to[0]\t") +
                                  row.name + "\n" + row.extra);
        ASSERT_TRUE(out.status.IsOk()) << row.name << Messages(out.status);
        auto* local = static_cast<CT7ActionLocalRedirect*>(out.rule->m_pAction);
        CBasicString target;
        local->FormatAddress(target);
        EXPECT_STREQ(target.CStr(), row.target) << row.name;
        // Slot 2 holds the rule's services. The redirect builds them as entries inside the rule,
        // so they are read from there and not from the set's named objects.
        auto* services = out.rule->MemberExplicit(2)->AsServiceSet();
        ASSERT_NE(services, nullptr);
        EXPECT_EQ(services->m_list.Count(), row.entries) << row.name;
        // The export refuses a redirect rule that has no connection object. Adding this one to the
        // set after the import is enough; nothing has to be set on the action.
        auto* client = new CT7ConnStd(out.set.get());
        (void)client->Rename("Client");
        client->m_connIPType = kT7ConnClient;
        (void)out.set->AddConn(client, 1 << 30, 1);
        mp2map vars;
        ASSERT_TRUE(out.rule->ConvertToVfw(vars, 0).IsOk()) << row.name;
        // An absent key becomes a null pointer, so the assertion below can report it before the
        // value is read.
        const CBasicString* name = vars.Find(T7VfwExportKey("fw_access_rule_redir_to", 0)) != nullptr
                                       ? &vars.Find(T7VfwExportKey("fw_access_rule_redir_to", 0))->GetValue()
                                       : nullptr;
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name->CStr(), row.exported) << row.name;
    }
    // VPN: UDP with the 300 s time-outs, then TCP, then protocols 47 and 50.
    Imported vpn = ImportRule("|fw_access_rule_action[0]\tRedirect\n|fw_access_rule_redir_to[0]\tVPN\n");
    auto* set = vpn.rule->MemberExplicit(2)->AsServiceSet();
    const int protocols[] = {17, 6, 47, 50};
    // In the order of the protocols above: 300 seconds for UDP and for protocols 47 and 50, and
    // 86400 seconds, 24 hours, for TCP.
    const int timeouts[] = {300, 86400, 300, 300};
    for (int i = 0; i < 4; ++i) {
        CT7ServiceEntry* entry = set->m_list.GetAt(i)->AsServiceEntry();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->m_protocol, protocols[i]);
        EXPECT_EQ(entry->m_sessionTimeout, timeouts[i]);
    }
}

// Takes each mode word through import and export and expects the same word back, while the single
// target loses its "incip^" prefix on the way out.
TEST(T7RuleVfw, RedirectModeReadsBackTheSame) {
    for (const char* mode : {"cycle", "fallback"}) {
        Imported out = ImportRule(std::string("|fw_access_rule_action[0]\tDNAT\n|fw_access_rule_connection[0]\tC\n"
                                              "|fw_access_rule_redir[0]\tincip^10.0.0.1\n|fw_access_rule_redir_mode[0]\t") +
                                  mode + "\n");
        auto* conn = new CT7ConnStd(out.set.get());
        (void)conn->Rename("C");
        (void)out.set->AddConn(conn, 1 << 30, 1);
        (void)static_cast<CT7ActionRedirect*>(out.rule->m_pAction)->SetConnRef(conn);
        mp2map vars;
        const CStatus status = out.rule->ConvertToVfw(vars, 0);
        ASSERT_TRUE(status.IsOk()) << Messages(status);
        EXPECT_STREQ(vars.Find(T7VfwExportKey("fw_access_rule_redir_mode", 0))->GetValue().CStr(), mode);
        EXPECT_STREQ(vars.Find(T7VfwExportKey("fw_access_rule_redir", 0))->GetValue().CStr(), "10.0.0.1");
    }
}

// The import of each row must succeed, so that the refusal is known to come from the export.
// Values that no variable line can bring in are set by the change function in between.
TEST(T7RuleVfw, AccessRuleExportRefusals) {
    struct Row {
        const char* lines;
        // A plain function pointer, which the lambdas convert to because they capture nothing.
        // Null exports the rule just as it was imported.
        void (*change)(CT7Rule& rule);
        const char* message;
    } rows[] = {
        {"|fw_access_rule_action[0]\tAllow\n", nullptr, "No velt conversion for rules without connection object (obj = R)"},
        {"|fw_access_rule_action[0]\tBlock\n", [](CT7Rule& r) { r.m_priority = -3; },
         "No velt conversion for rules unknown shaping connector -3 (obj = R)"},
        {"|fw_access_rule_action[0]\tBlock\n", [](CT7Rule& r) { r.m_p2ppolicy = 2; },
         "No velt conversion for rules unknown p2p policy 2 (obj = R)"},
        {"|fw_access_rule_action[0]\tBlock\n",
         [](CT7Rule& r) {
             // The set is placed in the rule itself and not added to the rule set as a named
             // object. One entry with its default values is enough to be refused.
             auto* set = new CT7ServiceSet(r.m_pOwner);
             (void)set->AddMember(new CT7ServiceEntryTCP(r.m_pOwner), 1 << 30, 1);
             r.SetSrv(set, 1);
         },
         "No velt conversion for rules conatining explicit service entries obj = R"},
        {"|fw_access_rule_action[0]\tRedirect\n|fw_access_rule_redir_to[0]\tNTP\n", nullptr,
         "No velt conversion for rules without connection object (obj = R)"},
        {"|fw_access_rule_action[0]\tDNAT\n|fw_access_rule_connection[0]\tA\n|fw_access_rule_redir[0]\tincobj^A\n",
         nullptr, "No velt conversion for rules without connection object (obj = R)"},
    };
    for (const Row& row : rows) {
        Imported out = ImportRule(row.lines);
        ASSERT_TRUE(out.status.IsOk()) << row.lines;
        if (row.change != nullptr) row.change(*out.rule);
        mp2map vars;
        const CStatus status = out.rule->ConvertToVfw(vars, 0);
        EXPECT_EQ(status.Code(), 2) << row.message;
        EXPECT_EQ(Messages(status), row.message);
    }
    // An explicit connection object, an explicit user entry, a service that
    // stands for no application redirect.
    {
        // SetConn places the connection inside the action, in contrast to SetConnRef, which the
        // other cases use for one held by the set. The variables can name a connection but not
        // carry one, so the export refuses.
        Imported out = ImportRule("|fw_access_rule_action[0]\tAllow\n");
        auto* conn = new CT7ConnStd(out.set.get());
        static_cast<CT7ActionPass*>(out.rule->m_pAction)->SetConn(conn, 1);
        mp2map vars;
        EXPECT_EQ(Messages(out.rule->ConvertToVfw(vars, 0)),
                  "No velt conversion for rules with explicit connection object (obj = R)");
    }
    {
        // Block is used so that the absence of a connection cannot be reported in place of the
        // user entry.
        Imported out = ImportRule("|fw_access_rule_action[0]\tBlock\n");
        auto* users = new CT7UserSet(out.set.get());
        (void)users->AddMember(new CT7UserEntry(out.set.get()), 1 << 30, 1);
        out.rule->SetUser(users, 1);
        mp2map vars;
        EXPECT_EQ(Messages(out.rule->ConvertToVfw(vars, 0)),
                  "No velt conversion for rules conatining explicit user entries obj = R");
    }
    {
        Imported out = ImportRule("|fw_access_rule_action[0]\tRedirect\n|fw_access_rule_redir_to[0]\tNTP\n");
        auto* client = new CT7ConnStd(out.set.get());
        (void)client->Rename("Client");
        client->m_connIPType = kT7ConnClient;
        (void)out.set->AddConn(client, 1 << 30, 1);
        (void)static_cast<CT7ActionLocalRedirect*>(out.rule->m_pAction)->SetAddress("127.0.0.1:5353");
        mp2map vars;
        EXPECT_EQ(Messages(out.rule->ConvertToVfw(vars, 0)), "No velt conversion for rules with unknown app redirection");
    }
    // Two targets.
    Imported two = ImportRule("|fw_access_rule_action[0]\tDNAT\n|fw_access_rule_connection[0]\tC\n"
                              "|fw_access_rule_redir[0]\tincobj^A\n");
    // With the connection bound, the two addresses in A are what is refused, hence num=2. The last
    // row of the table above has the same two targets without a connection and gets the connection
    // message, so that check comes first.
    auto* conn = new CT7ConnStd(two.set.get());
    (void)conn->Rename("C");
    (void)two.set->AddConn(conn, 1 << 30, 1);
    (void)static_cast<CT7ActionRedirect*>(two.rule->m_pAction)->SetConnRef(conn);
    mp2map vars;
    EXPECT_EQ(Messages(two.rule->ConvertToVfw(vars, 0)),
              "No velt conversion for redirect rules with not exactly one redirection target (num=2)  (obj = R)");
}

TEST(T7RuleVfw, ExplicitEntriesExportAsDottedAddressAndPrefix) {
    struct Row {
        const char* item;
        const char* written;
    } rows[] = {{"incip^10.0.0.0/8", "incip^10.0.0.0/8"},
                {"incip^192.168.1.0/24", "incip^192.168.1.0/24"},
                {"incip^10.1.2.3", "incip^10.1.2.3"},
                {"incip^10.1.2.3-9", "incip^10.1.2.3-9"}};
    for (const Row& row : rows) {
        Imported out = ImportRule(std::string("|fw_access_rule_action[0]\tBlock\n|fw_access_rule_src_inc[0]\t") +
                                  row.item + "\n");
        mp2map vars;
        ASSERT_TRUE(out.rule->ConvertToVfw(vars, 0).IsOk());
        EXPECT_STREQ(vars.Find(T7VfwExportKey("fw_access_rule_src_inc", 0))->GetValue().CStr(), row.written);
        // And it reads back to the same entry.
        Imported again = ImportRule(std::string("|fw_access_rule_action[0]\tBlock\n|fw_access_rule_src_inc[0]\t") +
                                    row.written + "\n");
        // The two entries belong to different rule sets, so their printed texts are compared
        // instead of the objects.
        CBasicString first, second;
        out.rule->MemberExplicit(0)->PrintTo(first, 0, 1);
        again.rule->MemberExplicit(0)->PrintTo(second, 0, 1);
        EXPECT_STREQ(first.CStr(), second.CStr()) << row.item;
    }
}

TEST(T7RuleVfw, ApplicationRuleRows) {
    // Four rows for four rules: a full one, one with an unfamiliar item prefix, one without an
    // action and one with an exclusion among its sources. Each is imported below by its index.
    mp2map vars = Vars("|appid_policy_name[0]\tMail\n|appid_policy_action[0]\tAllow\n"
                       "|appid_policy_applications[0]\tapplication^5,appobject^Web,application^7\n"
                       "|appid_policy_contents[0]\t5,6\n"
                       "|appid_policy_name[1]\tX\n|appid_policy_action[1]\tBlock\n"
                       "|appid_policy_applications[1]\tx-application^9\n"
                       "|appid_policy_name[2]\tNone\n"
                       "|appid_policy_name[3]\tExcl\n|appid_policy_action[3]\tAllow\n"
                       "|appid_policy_source_networks[3]\tincip^10.0.0.0/8,excip^10.1.0.0/16\n");
    // Declared before the rules that use it as owner, so it outlives them. The rules stay on the
    // stack and are not added to it.
    CT7RuleSet set;
    CT7Rule mail(&set);
    (void)mail.Rename("<App>:Mail");
    ASSERT_TRUE(mail.ConvertFromVfwApp(vars, 0).IsOk());
    CT7AppSet* apps = mail.MemberExplicit(3)->AsAppSet();
    // Three items give two members: the reference to Web, and one list that gathers the plain
    // numbers. The list comes second although 5 is written before Web, and it keeps 5 and 7 in
    // their order.
    ASSERT_EQ(apps->m_list.Count(), 2);
    ASSERT_NE(apps->GetMember(0)->AsAppRef(), nullptr);
    EXPECT_STREQ(apps->GetMember(0)->AsAppRef()->GetRefName(), "Web");
    CT7AppList* ids = apps->GetMember(1)->AsAppList();
    ASSERT_NE(ids, nullptr);
    ASSERT_EQ(ids->m_ids.Count(), 2);
    EXPECT_EQ(ids->m_ids.GetAt(0), 5);
    EXPECT_EQ(ids->m_ids.GetAt(1), 7);
    CT7AppList* content = mail.MemberExplicit(4)->AsAppSet()->GetMember(0)->AsAppList();
    // The value "5,6" yields one id, 5.
    ASSERT_EQ(content->m_ids.Count(), 1);
    EXPECT_EQ(content->m_ids.GetAt(0), 5);
    mp2map out;
    mail.ConvertToVfwApp(out, 0);
    // The "<App>:" in front of the rule's name stays inside the rule set; the variable holds the
    // bare name.
    EXPECT_STREQ(out.Find(T7VfwExportKey("appid_policy_name", 0))->GetValue().CStr(), "Mail");

    CT7Rule x(&set);
    (void)x.Rename("<App>:X");
    ASSERT_TRUE(x.ConvertFromVfwApp(vars, 1).IsOk());
    // The item with the prefix "x-application" does not make the import fail. It leaves a list
    // whose first id is 0, not 9.
    EXPECT_EQ(x.MemberExplicit(3)->AsAppSet()->GetMember(0)->AsAppList()->m_ids.GetAt(0), 0);

    CT7Rule none(&set);
    (void)none.Rename("<App>:None");
    EXPECT_EQ(Messages(none.ConvertFromVfwApp(vars, 2)), "No action for application rule <App>:None");

    CT7Rule excl(&set);
    (void)excl.Rename("<App>:Excl");
    const CStatus status = excl.ConvertFromVfwApp(vars, 3);
    EXPECT_EQ(status.Code(), 2);
    // The message names the second item, so the "incip" item before it was accepted and the
    // exclusion is what stops the import.
    EXPECT_EQ(Messages(status), "Application rule <App>:Excl: source item 'excip^10.1.0.0/16' cannot be converted");
}

// Each block builds its own rule sets, so nothing carries over from one case to the next.
TEST(T7RuleSetVfw, WholeSetRows) {
    {
        CT7RuleSet set;
        ASSERT_TRUE(set.ConvertFromVfw(mp2map(), 0).IsOk());
        // The values a set has after importing no variables at all: level 13, application rules
        // off, and traffic without a matching application rule allowed.
        EXPECT_EQ(set.m_featureLevel, 13);
        EXPECT_EQ(set.m_allowAppRules, 0);
        EXPECT_EQ(set.m_allowAppNoRuleMatch, 1);
        EXPECT_EQ(set.SubListCount(), 0);
    }
    {
        CT7RuleSet set;
        mp2map vars = Vars("|fw_time_obj_name[0]\tT0\n|fw_time_obj_name[1]\tT1\n|fw_time_obj_name[3]\tT3\n");
        ASSERT_TRUE(set.ConvertFromVfw(vars, 0).IsOk());
        // Rows are read from index 0 up to the first one without a name. Index 2 is absent, so T3
        // at index 3 is not reached and two objects remain.
        EXPECT_EQ(set.m_timeParam.Count(), 2);
    }
    {
        // Declared before the sets that point to it, so it is still alive when they are destroyed.
        CT7RuleSet old;
        CT7RuleSet set;
        set.m_pOldRuleSet = &old;
        mp2map vars = Vars("|fw_net_obj_name[0]\tLocked\n|fw_net_obj_readonly[0]\tyes\n");
        // A read-only object is taken from the old rule set and not built from the variables, so
        // its name must exist there. At this point the old set is still empty.
        EXPECT_EQ(Messages(set.ConvertFromVfw(vars, 0)), "Read only net object Locked not found in old rule set");
        auto* locked = new CT7NetSet(&old);
        (void)locked->Rename("Locked");
        (void)old.AddNet(locked, 1 << 30, 1);
        // A fresh set for the second try, as the refused import may have left something behind in
        // the first.
        CT7RuleSet again;
        again.m_pOldRuleSet = &old;
        ASSERT_TRUE(again.ConvertFromVfw(vars, 0).IsOk());
        ASSERT_NE(again.FindNet("Locked"), nullptr);
        // The new set must hold an object of its own. Sharing the pointer would tie it to the old
        // set's lifetime.
        EXPECT_NE(again.FindNet("Locked"), locked);
    }
    {
        CT7RuleSet set;
        mp2map vars;
        ASSERT_TRUE(set.ConvertToVfw(vars, 0).IsOk());
        // A set without objects still writes its three global switches, and no rows.
        EXPECT_EQ(std::string(T7DumpVars(vars).CStr()),
                  "| global | | fw_appid2_allow_app_no_rule_match\t1\n| global | | fw_appid2_mode\t0\n"
                  "| global | | fw_appid2_use_app_rules\t0\n");
    }
    {
        CT7RuleSet set;
        auto* app = new CT7ConnApp(&set);
        (void)app->Rename("Apps");
        (void)set.AddConn(app, 1 << 30, 1);
        mp2map vars;
        // An application connection is refused with code 3, unlike the rule refusals above, which
        // give 2.
        EXPECT_EQ(set.ConvertToVfw(vars, 0).Code(), 3);
    }
}

// Runs the program itself to check what the direct calls cannot show: its arguments, its exit code
// and its output. The code is 0 for success, 2 for a refused conversion and 1 for a wrong number
// of arguments.
TEST(T7RuleSetVfw, ToolImportsAndExports) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string expected;  // a fixture name, or the output itself after "="
    } cases[] = {
        {{"vfw-import", kDir + "access_rules.vars"}, 0, "access_rules.expected.t7"},
        {{"vfw-import", kDir + "app_rules.vars"}, 0, "app_rules.expected.t7"},
        {{"vfw-import", kDir + "realistic.vars"}, 0, "realistic.expected.t7"},
        {{"vfw-export", kDir + "export_rules.t7"}, 0, "export_rules.expected.vars"},
        {{"vfw-import", kDir + "bad_rule.vars"}, 2, "=code 2: Unknown action type 'Pass'\n"},
        {{"vfw-import", kDir + "readonly_net.vars", "--old", kDir + "min_ruleset.t7"},
         2,
         "=code 2: Read only net object Locked not found in old rule set\n"},
        {{"vfw-import"}, 1, "="},
        {{"vfw-export", kDir + "export_rules.t7", "extra"}, 1, "="},
    };
    for (const Case& c : cases) {
        // The program's path comes first, followed by the arguments of the case.
        std::vector<std::string> argv{TABULON_T7TOOL};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const testutil::ProgramResult result = testutil::RunProgram(argv);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments.back() << result.err;
        // A leading "=" marks the rest as the output itself, so "=" alone expects no output. The
        // string must not be empty, because its first character decides.
        const std::string expected = c.expected[0] == '=' ? c.expected.substr(1) : ReadAll(kDir + c.expected);
        // A refusal is expected on standard output together with exit code 2. Standard error is
        // not compared, only shown when the exit code is wrong.
        EXPECT_EQ(result.out, expected) << c.arguments.back();
    }
}


// The export keys whose values differ between two variable files, or that
// only one holds, joined by " ".
std::string ChangedKeys(const std::string& a, const std::string& b) {
    mp2map first, second;
    EXPECT_TRUE(T7ParseVars(a.data(), a.size(), first).IsOk());
    EXPECT_TRUE(T7ParseVars(b.data(), b.size(), second).IsOk());
    std::set<std::string> keys;
    // Run once in each direction: a single walk sees the keys of one map and would miss those held
    // by the other alone. A changed value is found twice, and the set keeps its key once.
    auto walk = [&keys](const mp2map& one, const mp2map& other) {
        // StepForward takes a node that is not const, hence the cast; the walk itself changes
        // nothing.
        for (auto* node = static_cast<const mp2mapNode*>(one.GetFirst()); node != nullptr;
             node = static_cast<const mp2mapNode*>(one.StepForward(const_cast<mp2mapNode*>(node), 1))) {
            const mp2mapNode* twin = other.Find(node->GetKey());
            if (twin == nullptr || !(twin->GetValue() == node->GetValue())) keys.insert(node->GetKey().CStr());
        }
    };
    walk(first, second);
    walk(second, first);
    std::string joined;
    // The set is sorted, so the names come out in byte order, which the expected strings must
    // follow. The cut assumes that each key is at least as long as the prefix; substr throws on a
    // shorter one.
    for (const std::string& key : keys) joined += (joined.empty() ? "" : " ") + key.substr(kT7VfwExportPrefixLength);
    return joined;
}

// vfw-export, vfw-import of what it wrote, vfw-export again: the variables
// come back as they were, except where a conversion documents a change.
// Fixtures that start as variables are imported first.
TEST(T7RuleSetVfw, ToolExportImportExportKeepsTheVariables) {
    // The common start of two expected refusals; each row adds its rule's name and the closing
    // bracket.
    const std::string dnatLost =
        "code 2: No velt conversion for redirect rules with not exactly one redirection target (num=0)  (obj = ";
    struct Row {
        const char* fixture;
        bool variables;       // the fixture is a variable file: imported first
        std::string changed;  // the variables that change (ChangedKeys)
        std::string refusal;  // the second export's refusal; empty: none
    } rows[] = {
        {"app_ruleset.t7", false, "", ""},
        {"urlcat_policy.vars", true, "", ""},
        {"earlier_urlcat_export.vars", true, "", ""},
        // An application rule's source "Any" goes out as the address
        // 0.0.0.0/0 and comes back as that address, not as a reference.
        {"app_rules.vars", true, "fw_net_obj_refcount[0]", ""},
        // Below the span level the hours go out as hour masks; the import
        // works at level 13 and writes them back in the span form. No hour
        // at all is no span, which goes out as "not recurring".
        {"min_ruleset.t7", false, "fw_time_obj_chosen_times[0] fw_time_obj_use_recurring[0]", ""},
        // A DNAT rule's single target goes out bare, and a bare address is no
        // target to the import: the second export refuses the rule.
        {"export_rules.t7", false, "", dnatLost + "Web server)\n"},
        {"realistic.vars", true, "", dnatLost + "Mail in)\n"},
    };
    // An array and not a pointer to a literal, because mkdtemp writes the generated name over the
    // X characters.
    char pattern[] = "/tmp/t7roundtrip-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // Runs a step that must succeed, stores its output as the input file of the next step and
    // returns the same text. At least two arguments are needed, since the failure message reads
    // the second.
    auto run = [&](const std::vector<std::string>& arguments, const std::string& outFile) {
        std::vector<std::string> argv{TABULON_T7TOOL};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const testutil::ProgramResult result = testutil::RunProgram(argv);
        EXPECT_EQ(result.exitCode, 0) << arguments[0] << " " << arguments[1] << ": " << result.out << result.err;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the next program opens it. Binary mode keeps the bytes as the program wrote them.
        std::ofstream(outFile, std::ios::binary) << result.out;
        return result.out;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture);
        std::string text = kDir + row.fixture;
        if (row.variables) {
            // The files in the directory are overwritten by each row, which works because the rows
            // run one after another.
            text = dir + "/start.t7";
            run({"vfw-import", kDir + row.fixture}, text);
        }
        const std::string first = run({"vfw-export", text}, dir + "/first.vars");
        run({"vfw-import", dir + "/first.vars"}, dir + "/again.t7");
        if (!row.refusal.empty()) {
            // Started directly and not through run, which would report the expected exit code 2 as
            // a failure. There is no second export to compare, so the row ends here.
            std::vector<std::string> argv{TABULON_T7TOOL, "vfw-export", dir + "/again.t7"};
            const testutil::ProgramResult refused = testutil::RunProgram(argv);
            EXPECT_EQ(refused.exitCode, 2);
            EXPECT_EQ(refused.out, row.refusal);
            continue;
        }
        const std::string second = run({"vfw-export", dir + "/again.t7"}, dir + "/second.vars");
        // The names must match exactly: a further change fails the row, and so does an expected
        // change that no longer happens.
        EXPECT_EQ(ChangedKeys(first, second), row.changed);
    }
    // Reached after failed rows too, because the checks since the directory was made are EXPECTs,
    // which do not leave the test.
    std::filesystem::remove_all(dir);
}

}  // namespace
