// t7tool match FILE
//
// Reads the rule set of FILE and runs every test connection of it through the
// rule matching: the top rule list, the record filled, no users, candidate
// service names or application data. Compares the rule name, the verdict
// ("block", "pass", ... or "none" for no matching rule) and the addresses and
// port that the test connection expects (those it gives) with the record.
// Prints "PASS <name>" or "FAIL <name>: expected ... got ..." per test and
// "<n> passed, <m> failed" last. Exit 1 when a test failed or on a usage
// error, 2 when the file is refused.

#include "ToolCommon.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/t7addr.h"
#include "transobj7/t7flatrecord.h"
#include "transobj7/t7match.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::string Ip(uint32_t address) {
    CBasicString text;
    T7FormatIPv4(address, text);
    return text.CStr();
}

std::string Ip6(const uint8_t* address) {
    char text[80];
    const char* formatted = T7FormatIPv6(address, text, static_cast<int>(sizeof text));
    return formatted != nullptr ? formatted : "";
}

bool AllZero(const uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The destination the decision sends the connection to: the final target
// when a connection object wrote one, else the action's target.
uint32_t UsedAddress(const T7FlatRuleRecord& r) { return r.finalAddress != 0 ? r.finalAddress : r.targetAddress; }
uint16_t UsedPort(const T7FlatRuleRecord& r) { return r.finalPort != 0 ? r.finalPort : r.targetPort; }

// Runs one test connection; appends the differences to `diffs`.
void RunTest(CT7RuleSet& set, const CT7TestObj& test, std::string& expected, std::string& got) {
    T7FlatRuleRecord record{};
    T7MatchArgs a;
    a.indev = test.m_indev.CStr();
    a.outdev = test.m_outdev.CStr();
    a.dstDevice = a.outdev;
    a.protocol = test.m_proto;
    a.srcAddr = test.m_srcAddr;
    a.srcAddr6 = test.m_srcAddr6;
    a.srcPort = 0;
    a.dstAddr = test.m_dstAddr;
    a.dstAddr6 = test.m_dstAddr6;
    a.dstPort = test.m_dstPort;
    a.srvName = test.m_srvName.Length() > 0 ? test.m_srvName.CStr() : nullptr;
    a.srcMAC = AllZero(test.m_srcMAC, 6) ? nullptr : test.m_srcMAC;
    a.qclass = test.m_qclass;
    a.srcGeo = test.m_srcGeo;
    a.dstGeo = test.m_dstGeo;
    a.record = &record;
    a.counting = 0;
    a.day = test.m_day;
    a.hour = test.m_hour;
    a.now = test.m_now;
    const CT7Rule* hit = test.m_ipv6 != 0 ? set.FindMatchingRuleIPv6(a) : set.FindMatchingRule(a);

    auto compare = [&](const char* what, const std::string& want, const std::string& have) {
        if (want == have) return;
        expected += std::string(expected.empty() ? "" : ", ") + what + "=" + want;
        got += std::string(got.empty() ? "" : ", ") + what + "=" + have;
    };
    const std::string verdict = hit == nullptr ? "none" : T7VerdictName(record.resultKind);
    if (test.m_expected.rule.Length() > 0) compare("rule", test.m_expected.rule.CStr(), hit ? record.ruleName : "");
    if (test.m_expected.action.Length() > 0) compare("action", test.m_expected.action.CStr(), verdict);
    if (test.m_ipv6 != 0) {
        if (!AllZero(test.m_expected.bindAddr6, 16))
            compare("bindAddr", Ip6(test.m_expected.bindAddr6), Ip6(record.sourceAddress6));
        if (!AllZero(test.m_expected.dstAddrUsed6, 16))
            compare("dstAddrUsed", Ip6(test.m_expected.dstAddrUsed6),
                    Ip6(AllZero(record.finalAddress6, 16) ? record.destAddress6 : record.finalAddress6));
    } else {
        if (test.m_expected.bindAddr != 0) compare("bindAddr", Ip(test.m_expected.bindAddr), Ip(record.sourceAddress));
        if (test.m_expected.dstAddrUsed != 0)
            compare("dstAddrUsed", Ip(test.m_expected.dstAddrUsed), Ip(UsedAddress(record)));
    }
    if (test.m_expected.dstPortUsed != 0)
        compare("dstPortUsed", std::to_string(test.m_expected.dstPortUsed), std::to_string(UsedPort(record)));
}

}  // namespace

int T7ToolMatch(int argc, char** argv) {
    if (argc != 3) return 1;
    CT7Obj* raw = nullptr;
    CStatus status = T7ToolLoadObject(argv[2], raw);
    std::unique_ptr<CT7Obj> object(raw);
    if (!status.IsOk()) return T7ToolRefused(status);
    CT7RuleSet* set = object->AsRuleSet();
    if (set == nullptr) {
        std::printf("code 2: %s holds no rule set\n", argv[2]);
        return 2;
    }
    int passed = 0;
    int failed = 0;
    for (int i = 0; i < set->m_testObjs.Count(); ++i) {
        const CT7TestObj* test = set->m_testObjs.GetAt(i);
        if (test == nullptr) continue;
        std::string expected;
        std::string got;
        RunTest(*set, *test, expected, got);
        if (expected.empty()) {
            ++passed;
            std::printf("PASS %s\n", test->GetName());
        } else {
            ++failed;
            std::printf("FAIL %s: expected %s got %s\n", test->GetName(), expected.c_str(), got.c_str());
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed != 0 ? 1 : 0;
}
