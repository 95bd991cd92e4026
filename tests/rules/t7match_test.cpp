// Rule matching over the match-table rule set: the decision record, counting
// mode, the dynamic state, the rule's record export, and that an evaluation
// allocates nothing.

#include "base/RunProgram.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/t7addr.h"
#include "transobj7/t7flatrecord.h"
#include "transobj7/t7match.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>

namespace {

// Loads a rule set from a fixture, asks it which rule decides hand-built connections, and compares
// the returned rule and the flat record with literal values. Tests that search load a set of their
// own, so changing a rule's fields stays inside that test; the export tests call Export on objects
// they build themselves. The replaced operator new feeds the two atomics here: a test clears the
// count, raises the flag around its searches, lowers it, then reads the count. The dynamic rule
// table lives outside the rule set, so the test that installs one must also remove it.
std::atomic<bool> g_countAllocations{false};
std::atomic<long> g_allocations{0};

}  // namespace

// Counts allocations while a test asks for it; otherwise the usual allocator.
// Every form is replaced, so that each allocation and its release meet.
namespace {

// Reports failure as null instead of throwing, so the nothrow forms can return its result directly
// and the ordinary forms can build on it.
void* CountedAlloc(std::size_t size) noexcept {
    if (g_countAllocations.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may answer a zero size with null, which the callers would take for exhausted memory;
    // asking for one byte keeps null as the sign of failure.
    return std::malloc(size == 0 ? 1 : size);
}

// The ordinary forms of operator new may not return null, so a failed malloc becomes
// std::bad_alloc here.
void* CountedAllocOrThrow(std::size_t size) {
    if (void* p = CountedAlloc(size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return CountedAllocOrThrow(size); }
void* operator new[](std::size_t size) { return CountedAllocOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
// Both allocation paths end in malloc, so each release is a plain free. free accepts null, and the
// size or nothrow argument of the other forms carries nothing it needs.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

const std::string kDir = std::string(TABULON_RULES_FIXTURES) + "/ruleset/";

// Returns null when no object was read or when it is not a rule set, and callers stop on that with
// ASSERT_TRUE. The EXPECT on the status only records a failure, as ASSERT cannot be used in a
// function that returns a value. The caller owns the set.
std::unique_ptr<CT7RuleSet> LoadTable() {
    T7RegisterTypes();
    std::ifstream in(kDir + "match_table.t7", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    CBasicString text(bytes.str().c_str());
    int pos = 0;
    CT7Obj* raw = nullptr;
    CStatus status = T7ReadObject(text, pos, raw, nullptr);
    EXPECT_TRUE(status.IsOk());
    std::unique_ptr<CT7RuleSet> set(raw != nullptr ? raw->AsRuleSet() : nullptr);
    // References are only names after reading. Resolve binds them to objects, so it has to run
    // before the first search.
    if (set) set->Resolve();
    return set;
}

// memcpy takes the parsed bytes as they lie, without swapping. The number therefore depends on the
// host's byte order and is fit for passing on and for comparing with other results of this helper,
// not for arithmetic. The parser's status is dropped, so a mistyped literal is not reported here.
uint32_t Ip(const char* text) {
    uint8_t bytes[4] = {};
    (void)T7ParseIPv4(text, bytes);
    uint32_t address = 0;
    std::memcpy(&address, bytes, 4);
    return address;
}

// Describes a TCP connection (protocol 6) arriving on eth0. Tests set further fields, such as
// qclass, srcMAC, counting and now, on the returned value. The record is kept as a pointer, so it
// must outlive the arguments; the counting test passes null.
T7MatchArgs Connection(const char* src, const char* dst, int port, T7FlatRuleRecord* record) {
    T7MatchArgs a;
    a.indev = "eth0";
    a.outdev = "";
    a.dstDevice = "";
    a.protocol = 6;
    a.srcAddr = Ip(src);
    a.dstAddr = Ip(dst);
    a.dstPort = port;
    a.record = record;
    return a;
}

// Runs the tool as a separate process over the same fixture. The number 31 is tied to that file: a
// test connection added there needs a new number here.
TEST(Match, ToolPassesEveryTestConnection) {
    const testutil::ProgramResult result =
        testutil::RunProgram({TABULON_T7TOOL, "match", kDir + "match_table.t7"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_NE(result.out.find("31 passed, 0 failed\n"), std::string::npos) << result.out;
}

TEST(Match, DecisionRecordFields) {
    std::unique_ptr<CT7RuleSet> set = LoadTable();
    ASSERT_TRUE(set);
    static const uint8_t kOtherMac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xff};
    struct Case {
        const char* what;
        const char* src;
        const char* dst;
        int port;
        int qclass;
        const uint8_t* mac;
        const char* rule;
        int kind, reason, hard, reverse;
    };
    // The two quality rows share addresses and port and differ only in qclass: 1 gives a soft
    // block, 3 a hard one, both with reason 21. In the last two rows the expected name is a text
    // such as "loop:<no-match>", which is why names are read from the record and not from the
    // returned rule.
    const Case cases[] = {
        {"soft service block", "192.168.1.10", "10.9.3.1", 443, 0, nullptr, "soft service block", 0, 4, 0, 0},
        {"hard service block", "192.168.1.10", "10.9.4.1", 443, 0, nullptr, "hard service block", 0, 4, 1, 0},
        {"mac block", "192.168.5.7", "10.9.5.1", 443, 0, kOtherMac, "mac block", 0, 20, 0, 0},
        {"quality 0", "192.168.1.10", "10.9.6.1", 443, 1, nullptr, "quality", 0, 21, 0, 0},
        {"quality 1 is hard", "192.168.1.10", "10.9.6.1", 443, 3, nullptr, "quality", 0, 21, 1, 0},
        {"reverse pass", "10.9.10.5", "192.168.1.20", 443, 0, nullptr, "both ways", 1, 0, 0, 1},
        {"no ruleset", "192.168.1.10", "10.9.14.1", 443, 0, nullptr, "nowhere<no-ruleset>", 0, 1, 0, 0},
        {"self cascade", "192.168.1.10", "10.9.17.1", 443, 0, nullptr, "loop:<no-match>", 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // Zeroed afresh for each row, so an expected value cannot be left over from the row
        // before.
        T7FlatRuleRecord record{};
        T7MatchArgs a = Connection(c.src, c.dst, c.port, &record);
        a.qclass = c.qclass;
        a.srcMAC = c.mac;
        CT7Rule* hit = set->FindMatchingRule(a);
        // A block is a hit too: rows with kind 0 also return a rule, so null cannot be used to
        // recognise a refused connection.
        ASSERT_NE(hit, nullptr) << c.what;
        EXPECT_STREQ(record.ruleName, c.rule) << c.what;
        EXPECT_EQ(record.resultKind, c.kind) << c.what;
        EXPECT_EQ(record.resultReason, c.reason) << c.what;
        EXPECT_EQ(record.hardBlock, c.hard) << c.what;
        EXPECT_EQ(record.reverse, c.reverse) << c.what;
    }
}

// Three searches on one set, in an order that matters: the last one comes after the rule "inline"
// has lost its user condition. Connection supplies no users, so while that condition stands it
// cannot be met.
TEST(Match, HttpInlineStaysOnlyWhenTheUserFailed) {
    std::unique_ptr<CT7RuleSet> set = LoadTable();
    ASSERT_TRUE(set);
    T7FlatRuleRecord record{};
    ASSERT_NE(set->FindMatchingRule(Connection("192.168.1.10", "10.9.8.1", 443, &record)), nullptr);
    EXPECT_STREQ(record.ruleName, "inline");
    EXPECT_EQ(record.httpInline, 1);
    EXPECT_EQ(record.userNeeded, 0);
    // Everything but the users matched a pass rule: the record says so, and
    // the search goes on.
    T7FlatRuleRecord users{};
    ASSERT_NE(set->FindMatchingRule(Connection("192.168.1.10", "10.9.9.1", 443, &users)), nullptr);
    EXPECT_STREQ(users.ruleName, "catch all");
    EXPECT_EQ(users.userNeeded, 1);
    CT7Rule* inline_ = set->FindRule("inline");
    ASSERT_NE(inline_, nullptr);
    // Without a user target the same connection still ends at this rule, but httpInline drops from
    // 1 to 0. That ties the flag to the failed user condition and not to the address or port.
    inline_->m_user.ReleaseRefs();
    (void)inline_->m_user.SetTarget(nullptr);
    T7FlatRuleRecord second{};
    ASSERT_EQ(set->FindMatchingRule(Connection("192.168.1.10", "10.9.8.1", 443, &second)), inline_);
    EXPECT_EQ(second.httpInline, 0);
}

// Without counting this connection would stop at "soft service block". With it the search returns
// null and needs no record; its results are the counters left on the rules.
TEST(MatchCounting, ReturnsNoneAndCountsEveryEligibleRule) {
    std::unique_ptr<CT7RuleSet> set = LoadTable();
    ASSERT_TRUE(set);
    T7MatchArgs a = Connection("192.168.1.10", "10.9.3.1", 443, nullptr);
    a.counting = 1;
    a.now = 100;
    EXPECT_EQ(set->FindMatchingRule(a), nullptr);
    for (int i = 0; i < set->RuleCount(); ++i) {
        const CT7Rule* rule = set->GetRuleAt(i);
        // A rule is left out when it is deactivated or its action is of kind 8. One search takes
        // an eligible rule's usage to 1 and copies now, 100, into m_lastUsage; the others keep -1
        // and 0. The action is read without a null check, so an active rule in the fixture must
        // have one.
        const bool eligible = rule->m_deactivated == 0 && rule->m_pAction->GetKind() != 8;
        EXPECT_EQ(rule->m_usage, eligible ? 1 : -1) << rule->GetName();
        EXPECT_EQ(rule->m_lastUsage, eligible ? 100 : 0) << rule->GetName();
    }
}

TEST(Match, DynamicStateFromTheTable) {
    std::unique_ptr<CT7RuleSet> set = LoadTable();
    ASSERT_TRUE(set);
    CT7Rule* rule = set->FindRule("soft service block");
    ASSERT_NE(rule, nullptr);
    // The rule is made dynamic by hand, and number 0 ties it to table[0], the single entry
    // installed below.
    rule->m_dynamic = 1;
    rule->m_ruleNumber = 0;
    T7DynRuleEntry table[1] = {};
    T7SetDynRuleTable(table, 1);
    struct Case {
        int state;
        const char* rule;
        int reason;
    };
    // Port 22 passes the rule's service: a full match.
    for (const Case& c : {Case{0, "catch all", 0}, Case{2, "soft service block", 16}, Case{1, "soft service block", 0}}) {
        // The table is installed once and edited in place, so a search must see the current
        // content of the caller's array. State 0 skips the rule and the search falls to "catch
        // all", 2 stops at it with reason 16, and 1 lets it decide as usual.
        table[0].state = c.state;
        T7FlatRuleRecord record{};
        ASSERT_NE(set->FindMatchingRule(Connection("192.168.1.10", "10.9.3.1", 22, &record)), nullptr);
        EXPECT_STREQ(record.ruleName, c.rule) << c.state;
        EXPECT_EQ(record.resultReason, c.reason) << c.state;
    }
    // The table is a local array; the installed pointer must be gone before it goes out of scope,
    // or later searches would read dead memory.
    T7SetDynRuleTable(nullptr, 0);
}

TEST(Match, RuleExportFields) {
    CT7Rule rule;
    rule.m_icmpPolicy = 4;
    rule.m_icmpRevPolicy = 9;
    rule.m_acceptPolicy = 1;
    rule.m_reversePolicy = 2;
    rule.m_aclService = "acl";
    struct Case {
        int reverse;
        int ruleDetect, recordDetect, expectDetect;
        int icmp, icmpRev, policy;
    };
    // Reverse swaps the two ICMP policies, 4 and 9 becoming 9 and 4, and takes m_reversePolicy 2
    // in place of m_acceptPolicy 1. A detect policy of -1 leaves the record's 5 alone; otherwise
    // the smaller value stands in these rows: 3 against 5 gives 3, 3 against 0 gives 0.
    const Case cases[] = {{0, -1, 5, 5, 4, 9, 1}, {0, 3, 5, 3, 4, 9, 1}, {1, 3, 0, 0, 9, 4, 2}};
    for (const Case& c : cases) {
        T7FlatRuleRecord record{};
        record.reverse = c.reverse;
        record.detectPolicy = c.recordDetect;
        rule.m_detectPolicy = c.ruleDetect;
        rule.Export(6, 0, 0, 0, 0, nullptr, &record, nullptr, nullptr);
        EXPECT_EQ(record.detectPolicy, c.expectDetect);
        EXPECT_EQ(record.icmpPolicy, c.icmp);
        EXPECT_EQ(record.icmpRevPolicy, c.icmpRev);
        EXPECT_EQ(record.policy, c.policy);
        EXPECT_STREQ(record.aclService, "acl");
        // Nothing here sets this timeout: 300 is the value a new rule starts with.
        EXPECT_EQ(record.retransTimeout, 300);
    }
}

TEST(Match, EvaluationAllocatesNothing) {
    std::unique_ptr<CT7RuleSet> set = LoadTable();
    ASSERT_TRUE(set);
    T7FlatRuleRecord record{};
    T7MatchArgs hit = Connection("192.168.1.10", "10.9.18.7", 443, &record);
    T7MatchArgs last = Connection("172.16.0.1", "172.16.0.2", 80, &record);
    T7MatchArgs counting = Connection("192.168.1.10", "10.9.3.1", 443, &record);
    counting.counting = 1;
    counting.now = 5;
    g_allocations = 0;
    // Raised only after the set is loaded, since loading allocates. Building the cascade arguments
    // falls inside the counted stretch, so Connection must not allocate either.
    g_countAllocations = true;
    T7MatchArgs cascade = Connection("192.168.1.10", "10.9.16.1", 443, &record);
    for (const T7MatchArgs* a : {&hit, &last, &counting, &cascade}) (void)set->FindMatchingRule(*a);
    // Lowered before the EXPECT, so that the test framework's own allocations stay out of the
    // count.
    g_countAllocations = false;
    EXPECT_EQ(g_allocations.load(), 0);
}

// Rows of the record export that the matching relies on, through the actions.
TEST(MatchExport, ActionRowsOfTheRecord) {
    CT7RuleSet set;
    {  // One target with a network mask keeps the host part; an all-ones mask does not.
        struct Case {
            const char* mask;
            uint16_t port;
            const char* address;
            uint16_t expectPort;
        };
        for (const Case& c : {Case{"255.255.255.0", 0, "10.0.0.7", 443}, Case{"255.255.255.255", 25, "10.0.0.0", 25}}) {
            CT7ActionRedirect redirect(&set);
            redirect.m_ipList.m_count = 1;
            redirect.m_ipList.m_addr[0] = Ip("10.0.0.0");
            redirect.m_ipList.m_mask[0] = Ip(c.mask);
            redirect.m_ipList.m_port[0] = c.port;
            T7FlatRuleRecord record{};
            redirect.Export(6, Ip("172.16.0.1"), 1000, Ip("192.168.1.7"), 443, nullptr, &record, nullptr, nullptr);
            EXPECT_EQ(record.targetAddress, Ip(c.address)) << c.mask;
            EXPECT_EQ(record.targetPort, c.expectPort) << c.mask;
        }
    }
    {  // Three targets through a connection: both list flags, port 0 takes the destination port.
        // Handed over to the set by AddConn, which returns the same pointer on success; nothing
        // here deletes it.
        auto* out = new CT7ConnStd(&set);
        (void)out->Rename("out");
        ASSERT_EQ(set.AddConn(out, 1 << 30, 1), out);
        CT7ActionRedirect redirect(&set);
        ASSERT_TRUE(redirect.m_ipList.Parse("1 10.1.1.1:8080 10.1.1.2 10.1.1.3").IsOk());
        (void)redirect.SetConnRef(out);
        T7FlatRuleRecord record{};
        redirect.Export(6, Ip("172.16.0.1"), 1000, Ip("192.168.1.7"), 443, nullptr, &record, nullptr, nullptr);
        EXPECT_EQ(record.targetIsList, 1);
        EXPECT_EQ(record.finalIsList, 1);
        EXPECT_EQ(record.targetList.m_port[0], 8080);
        EXPECT_EQ(record.targetList.m_port[1], 443);
        EXPECT_EQ(record.targetList.m_port[2], 443);
    }
    {  // An IPv6 execute writes its event level and nothing else.
        CT7ActionExecute execute(&set);
        execute.m_eventLevel = 4;
        execute.m_exe = "/bin/true";
        const uint8_t address[16] = {0x20, 0x01, 0x0d, 0xb8};
        T7FlatRuleRecord record{};
        execute.ExportDefault(6, address, 1000, address, 443, nullptr, &record, nullptr, nullptr);
        // Comparing the whole record with one that holds only the event level catches a write to
        // any other field, for instance one derived from m_exe.
        T7FlatRuleRecord expected{};
        expected.eventLevel = 4;
        EXPECT_EQ(std::memcmp(&record, &expected, sizeof record), 0);
    }
}

TEST(Match, IPv6SearchMarksTheRecord) {
    std::unique_ptr<CT7RuleSet> set = LoadTable();
    ASSERT_TRUE(set);
    uint8_t source[16];
    uint8_t destination[16];
    ASSERT_EQ(T7ParseIPv6("2001:db8:1::5", source), 0);
    ASSERT_EQ(T7ParseIPv6("2001:db8:2::7", destination), 0);
    T7FlatRuleRecord record{};
    T7MatchArgs a = Connection("0.0.0.0", "0.0.0.0", 0x10000 + 443, &record);  // only the low 16 bits count
    // Only the pointers are stored, so both arrays must live until the search is done. The IPv4
    // zeros above merely fill Connection's parameters.
    a.srcAddr6 = source;
    a.dstAddr6 = destination;
    CT7Rule* hit = set->FindMatchingRuleIPv6(a);
    ASSERT_NE(hit, nullptr);
    EXPECT_STREQ(record.ruleName, "v6 pass");
    EXPECT_EQ(record.ipv6, 1);
    EXPECT_EQ(record.resultKind, 1);
    EXPECT_EQ(std::memcmp(record.destAddress6, destination, 16), 0);
    EXPECT_EQ(record.targetPort, 443);
}

}  // namespace
