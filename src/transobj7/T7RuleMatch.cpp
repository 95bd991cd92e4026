// Rule matching: which rule of a list applies to a connection, the way the
// firewall decides it, and the flat record of that decision.
//
// Nothing here allocates: selectors are asked through their own operations,
// texts go into the record's fixed fields by bounded copies.

#include "transobj7/ruleobj7.h"
#include "transobj7/t7flatrecord.h"
#include "transobj7/t7match.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <strings.h>

namespace {

// The table is kept by pointer and not copied, so the caller of T7SetDynRuleTable must keep the
// entries alive while rules are matched. DynamicState indexes it by rule number.
T7DynRuleEntry* g_dynTable = nullptr;
int g_dynCount = 0;

// The lists a cascade has entered on the current path (matching runs on one
// thread at a time, but each thread keeps its own path).
thread_local CT7RuleList* t_cascadePath[kT7MaxCascadeDepth];
// The number of valid entries in t_cascadePath. Cascade raises it before searching a list and
// lowers it afterwards, so it is back at its old value when a search returns.
thread_local int t_cascadeDepth = 0;

// The rule's dynamic state word, or -1 when no dynamic state applies.
int DynamicState(const CT7Rule& rule) {
    // The range check matters because the rule number is used directly as the index; a rule beyond
    // the installed table simply has no dynamic state.
    if (rule.m_dynamic == 0 || g_dynTable == nullptr || rule.m_ruleNumber < 0 || rule.m_ruleNumber >= g_dynCount)
        return -1;
    return g_dynTable[rule.m_ruleNumber].state;
}

// Null makes MatchRule treat the service as not matching, unlike a missing application or user,
// which does not restrict the rule.
CT7ServiceBase* ServiceOf(CT7Rule& rule) {
    CT7Obj* object = rule.GetServiceObject(nullptr);
    return object != nullptr ? object->AsServiceBase() : nullptr;
}

// A null source or destination counts as a failed test in MatchRule, not as "any address".
CT7NetBase* SourceOf(CT7Rule& rule) {
    CT7Obj* object = rule.GetSrcObject(nullptr);
    return object != nullptr ? object->AsNetBase() : nullptr;
}

CT7NetBase* DestinationOf(CT7Rule& rule) {
    CT7Obj* object = rule.GetDstObject(nullptr);
    return object != nullptr ? object->AsNetBase() : nullptr;
}

// The explicit application goes before the reference. Null means the rule sets no application
// condition, and the test passes.
CT7AppBase* ApplicationOf(CT7Rule& rule) {
    CT7Obj* object = rule.m_pAppExplicit != nullptr ? rule.m_pAppExplicit : rule.m_app.GetTarget();
    return object != nullptr ? object->AsAppBase() : nullptr;
}

// A named but unbound user reference stays the selector: it answers 0, so a
// misspelt user set never lets every user through.
CT7UserBase* UserOf(CT7Rule& rule) {
    if (CT7Obj* object = rule.GetUserObject(nullptr)) return object->AsUserBase();
    return rule.m_user.m_refName.Length() > 0 ? static_cast<CT7UserBase*>(&rule.m_user) : nullptr;
}

// The type is checked before the static_cast. A target of another type is ignored, and the rule's
// own day bitmaps then decide.
const CT7TimeParam* TimeOf(const CT7Rule& rule) {
    CT7Obj* target = rule.m_timeParam.GetTarget();
    return target != nullptr && target->GetType() == T7TimeParam ? static_cast<const CT7TimeParam*>(target) : nullptr;
}

// One connection address: an IPv4 word or 16 IPv6 bytes.
struct Addr {
    // Which of the two fields is read depends on the V6 template parameter. The IPv6 bytes are
    // borrowed from the match arguments and not copied.
    uint32_t v4 = 0;
    const uint8_t* v6 = nullptr;
};

// One call for both address families, chosen at compile time. Tests pass the caller's counting
// flag with time 0; the usage pass repeats the call with counting 0 and the current time.
template <bool V6>
int Net(CT7NetBase* net, const CT7UserInfo* const* users, const char* iface, Addr address, int country, int counting,
        int64_t time) {
    if constexpr (V6)
        return net->MatchAddress6(users, iface, address.v6, country, counting, time);
    else
        return net->MatchAddress4(users, iface, address.v4, country, counting, time);
}

template <bool V6>
int NetMac(CT7NetBase* net, const CT7UserInfo* const* users, const char* iface, Addr address, int country,
           const uint8_t* mac, int counting, int64_t time) {
    if constexpr (V6)
        return net->MatchAddress6Mac(users, iface, address.v6, country, mac, counting, time);
    else
        return net->MatchAddress4Mac(users, iface, address.v4, country, mac, counting, time);
}

// The source test of a rule: with the MAC, else by address alone when a MAC
// block is set (the source then matches and the MAC does not).
template <bool V6>
int SourceTest(CT7Rule& rule, CT7NetBase* net, const T7MatchArgs& a, Addr source, int& macOk) {
    // The caller must set macOk to 1 beforehand, as it is only ever cleared here. If the address
    // matches but the MAC does not, and m_macBlock is set, the answer is 1 with macOk 0. The rule
    // then fails on the MAC alone and can block with reason 20 instead of looking like a source
    // mismatch.
    if (NetMac<V6>(net, a.users, a.indev, source, a.srcGeo, a.srcMAC, a.counting, 0) != 0) return 1;
    if (a.srcMAC != nullptr && rule.m_macBlock != 0 &&
        Net<V6>(net, a.users, a.indev, source, a.srcGeo, a.counting, 0) != 0) {
        macOk = 0;
        return 1;
    }
    return 0;
}

int AppTest(CT7AppBase* app, const int32_t* data, int64_t time) {
    // The first word is the number of application ids that follow, held to 0 to 3 because only
    // words 1 to 3 carry them: a count of 5 is read as 3, and -1 as 0. Words 4 to 6 are read
    // regardless, so the array needs at least seven words.
    const int count = data[0] < 0 ? 0 : (data[0] > 3 ? 3 : data[0]);
    return app->MatchApp(data + 1, count, data[4], data[5], static_cast<uint32_t>(data[6]), 0, time);
}

void CountRule(CT7Rule& rule, int64_t now) {
    // A negative counter starts again from zero, so -1 becomes 1.
    rule.m_usage = (rule.m_usage < 0 ? 0 : rule.m_usage) + 1;
    // Without a current time the last use stays as it was, while the counter still rises.
    if (now > 0) rule.m_lastUsage = now;
}

// The results of one evaluation that the usage counting needs.
struct Eval {
    // R and D are the objects that finally stood for the source and destination sides; a reverse
    // match swaps or clears them. The forward fields keep the results from before that, for the
    // block reasons and CountBlocked. None of the pointers is owned.
    CT7ServiceBase* S = nullptr;
    CT7AppBase* A = nullptr;
    CT7UserBase* U = nullptr;
    CT7NetBase* R = nullptr;
    CT7NetBase* D = nullptr;
    CT7NetBase* forwardR = nullptr;
    CT7NetBase* forwardD = nullptr;
    Addr tested;  // the destination side's address
    int device = 0, service = 0, destination = 0, source = 0, macOk = 1, application = 1, user = 1;
    int forwardDevice = 0, forwardSource = 0, forwardDestination = 0, forwardMacOk = 1;
    int reverse = 0;
};

// IPv6 ports are cut to their low 16 bits, so 0x10050 becomes 0x50, which is 80; IPv4 ports pass
// unchanged.
int Ports(bool v6, int port) { return v6 ? (port & 0xFFFF) : port; }

// Repeats the matching calls with the current time and ignores their answers, since the decision
// is already made. It has to use the same objects, address and device group as the decision, hence
// the swapped values in Eval.
template <bool V6>
void CountAccepted(CT7Rule& rule, const T7MatchArgs& a, const Eval& e) {
    const int64_t now = a.now;
    const Addr src{a.srcAddr, a.srcAddr6};
    CountRule(rule, now);
    if (e.S != nullptr)
        (void)e.S->MatchConnection(a.protocol, Ports(V6, a.srcPort), Ports(V6, a.dstPort), a.srvName, 0,
                                   a.serviceNames, static_cast<int>(now));
    // R is null after a reverse match on a mapped address, as no rule object matched the source in
    // that case.
    if (e.R != nullptr) (void)Net<V6>(e.R, a.users, a.indev, src, a.srcGeo, 0, now);
    if (e.D != nullptr) (void)Net<V6>(e.D, nullptr, a.dstDevice, e.tested, a.dstGeo, 0, now);
    if (e.reverse != 0)
        (void)rule.m_revdevgroup.MatchDevice(a.indev, a.outdev, now);
    else
        (void)rule.m_devgroup.MatchDevice(a.indev, a.outdev, now);
    if (e.U != nullptr) (void)e.U->MatchUsers(a.users, 0, now);
}

// Unlike CountAccepted, this passes the time only to those selectors that did match, because at
// least one condition of the rule failed. It uses the forward results, as the block reasons do.
template <bool V6>
void CountBlocked(CT7Rule& rule, const T7MatchArgs& a, const Eval& e) {
    const int64_t now = a.now;
    const Addr src{a.srcAddr, a.srcAddr6};
    const Addr dst{a.dstAddr, a.dstAddr6};
    CountRule(rule, now);
    if (e.S != nullptr && e.service != 0)
        (void)e.S->MatchConnection(a.protocol, Ports(V6, a.srcPort), Ports(V6, a.dstPort), a.srvName, 0,
                                   a.serviceNames, static_cast<int>(now));
    if (e.A != nullptr && a.appData != nullptr && e.application != 0) (void)AppTest(e.A, a.appData, now);
    if (e.forwardR != nullptr && e.forwardSource != 0) (void)Net<V6>(e.forwardR, a.users, a.indev, src, a.srcGeo, 0, now);
    if (e.forwardD != nullptr && e.forwardDestination != 0)
        (void)Net<V6>(e.forwardD, nullptr, a.dstDevice, dst, a.dstGeo, 0, now);
    if (e.forwardDevice != 0) (void)rule.m_devgroup.MatchDevice(a.indev, a.outdev, now);
    if (e.U != nullptr && e.user != 0) (void)e.U->MatchUsers(a.users, 0, now);
}

// The decision of a rule that answers without its action: verdict 0.
void WriteStop(CT7Rule& rule, T7FlatRuleRecord& r, int reason, int reverse) {
    // Sets only these four fields; the path for block flags adds the logging and policy fields
    // itself.
    r.resultKind = 0;
    r.resultReason = reason;
    r.reverse = reverse;
    T7SetRecordText(r.ruleName, rule.GetName());
}

// The hour test: the time object's spans when it has any, else the day
// bitmaps; only for a weekday and hour in range.
bool OutsideHours(const CT7Rule& rule, const CT7TimeParam* time, int switchWord, int day, int hour) {
    // A switch word of 0 turns the hour test off. A weekday or hour out of range counts as inside
    // the hours, which also keeps the index and the shift below valid.
    if (switchWord == 0 || day < 0 || day > 6 || hour < 0 || hour > 23) return false;
    if (time != nullptr) return !time->AllowsHour(day, hour);
    // Word 0 is the switch word, so the weekdays start at word 1. Day 2 at hour 9 tests bit 9 of
    // word 3.
    return ((static_cast<uint32_t>(rule.m_timeAllow[1 + day]) >> hour) & 1u) == 0;
}

// Only the first t_cascadeDepth entries are current; later slots may still hold lists that have
// already been left.
bool OnPath(const CT7RuleList* list) {
    for (int i = 0; i < t_cascadeDepth; ++i)
        if (t_cascadePath[i] == list) return true;
    return false;
}

// Declared ahead because the calls form a circle: Search reaches MatchRule, which calls Cascade,
// which calls Search for the sub list.
template <bool V6>
CT7Rule* Search(CT7RuleList& list, const T7MatchArgs& a);

// A Cascade rule's decision; answers whether the rule applies.
template <bool V6>
int Cascade(CT7Rule& rule, const T7MatchArgs& a, T7FlatRuleRecord& r, const Eval& e) {
    // Written before the sub list is searched, so a nested cascade replaces it with its own name.
    T7SetRecordText(r.cascadeOrigin, rule.GetName());
    const char* subName = static_cast<const CT7ActionCascade*>(rule.m_pAction)->m_subsetName.CStr();
    CT7RuleSet* owner = rule.m_pOwner;
    // Sub sets are looked up before sub lists, so a sub set wins when both have the name.
    CT7RuleSet* subSet = owner != nullptr ? owner->FindSubSet(subName) : nullptr;
    CT7RuleList* list = subSet != nullptr ? static_cast<CT7RuleList*>(subSet)
                                          : (owner != nullptr ? owner->FindSubList(subName) : nullptr);
    char text[2 * sizeof r.ruleName + 4];
    r.resultKind = 0;
    if (list == nullptr) {
        // A missing list does not skip the rule: it applies with verdict 0, and the rule name
        // tells which list was not found.
        r.resultReason = 1;
        std::snprintf(text, sizeof text, "%s<no-ruleset>", subName);
        T7SetRecordText(r.ruleName, text);
    } else {
        CT7Rule* hit = nullptr;
        // A list already on the path, or a path at full depth, is not entered. Without this, two
        // lists that cascade into each other would recurse without end. The result is the same as
        // for a list without a hit.
        if (t_cascadeDepth < kT7MaxCascadeDepth && !OnPath(list)) {
            // The push and the pop must enclose the search, or OnPath would reject the list when a
            // later cascade legitimately enters it again.
            t_cascadePath[t_cascadeDepth++] = list;
            hit = Search<V6>(*list, a);
            --t_cascadeDepth;
        }
        if (hit == nullptr) {
            // Set again because rules tried in the sub list may have written to the record. With
            // counting set, for example, Search runs through the list and still returns null.
            r.resultKind = 0;
            r.resultReason = 1;
            std::snprintf(text, sizeof text, "%s:<no-match>", subName);
            T7SetRecordText(r.ruleName, text);
        } else if (r.resultKind == 6) {
            // Kind 6 is "cascadeback": the sub list hands the decision back. The record is reset
            // so that the 6 does not remain, and answering 0 lets the calling list go on with its
            // next rule, without counting this one.
            r.resultKind = 0;
            r.resultReason = 1;
            return 0;
        } else if (subSet != nullptr) {
            // Names grow from the inside out, so a rule "r" in set "b", entered from set "a", ends
            // as "a:b:r". A separate buffer is needed because the old name is also an input. A hit
            // in a sub list keeps its plain name.
            std::snprintf(text, sizeof text, "%s:%s", subName, r.ruleName);
            T7SetRecordText(r.ruleName, text);
        }
    }
    CountAccepted<V6>(rule, a, e);
    return 1;
}

// Tests one rule, cheapest exits first, then the reverse direction, the block flags, the dynamic
// state and the time limits, and finally fills the record. With counting set, the early exits and
// the whole decision part are skipped, so even a rule that does not match runs through to the
// export and the counting.
template <bool V6>
int MatchRule(CT7Rule& rule, const T7MatchArgs& a) {
    CT7Action* action = rule.m_pAction;
    const int kind = action != nullptr ? action->GetKind() : -1;
    // Kind 8 is "group" in kVerdictNames; such a rule never applies, not even when counting.
    if (rule.m_deactivated != 0 || kind == 8) return 0;
    const int dynState = DynamicState(rule);
    // State 0 switches the rule off, state 2 makes it block further down, and -1 means no dynamic
    // state applies.
    if (dynState == 0 && a.counting == 0) return 0;

    // While one of these flags is set, a failed test may turn into a block, so the early exits
    // must not drop the rule before the reason is known.
    const int blockAny = rule.m_macBlock != 0 || rule.m_userBlock != 0 || rule.m_devBlock != 0 ||
                         rule.m_srvBlock != 0 || rule.m_srcBlock != 0 || rule.m_dstBlock != 0;
    const Addr src{a.srcAddr, a.srcAddr6};
    const Addr dst{a.dstAddr, a.dstAddr6};
    const int srcPort = Ports(V6, a.srcPort);
    const int dstPort = Ports(V6, a.dstPort);
    Eval e;
    e.tested = dst;

    e.device = rule.m_devgroup.MatchDevice(a.indev, a.outdev, 0);
    e.S = ServiceOf(rule);
    e.service = e.S != nullptr
                    ? e.S->MatchConnection(a.protocol, srcPort, dstPort, a.srvName, a.counting, a.serviceNames, 0)
                    : 0;
    // Ends the work for a rule whose service fails, before any address object is asked.
    if (a.counting == 0 && e.service == 0 && blockAny == 0) return 0;

    CT7NetBase* ruleDst = DestinationOf(rule);
    CT7NetBase* ruleSrc = SourceOf(rule);
    const int bothWays = action != nullptr ? action->IsBothWays() : 0;
    e.D = ruleDst;
    e.destination = ruleDst != nullptr ? Net<V6>(ruleDst, nullptr, a.dstDevice, dst, a.dstGeo, a.counting, 0) : 0;
    // A rule for both ways must go on, because its reverse direction may still match.
    if (a.counting == 0 && e.destination == 0 && blockAny == 0 && bothWays == 0) return 0;

    e.R = ruleSrc;
    e.source = ruleSrc != nullptr ? SourceTest<V6>(rule, ruleSrc, a, src, e.macOk) : 0;

    // Without application data the application counts as matching, the default in Eval.
    if (a.appData != nullptr) {
        e.A = ApplicationOf(rule);
        e.application = e.A != nullptr ? AppTest(e.A, a.appData, 0) : 1;
        if (a.counting == 0 && e.application == 0 && blockAny == 0) return 0;
    }

    e.U = UserOf(rule);
    e.user = e.U != nullptr ? e.U->MatchUsers(a.users, a.counting, 0) : 1;
    // With m_httpInline a failed user test does not stop the rule. It passes for now, and
    // userPending remembers that the user is still open, so that httpInline stays in the record at
    // the end.
    int userPending = 0;
    if (e.user == 0 && rule.m_httpInline != 0) {
        e.user = 1;
        userPending = 1;
    }
    // A class outside 0..3 never indexes the quality policy.
    const bool classInRange = a.qclass >= 0 && a.qclass <= 3;
    // A policy of 3 lets the class through, 0 and 1 block, and other values, including the -1 for
    // a class out of range, skip the rule.
    const int q = classInRange ? rule.m_qpolicy[a.qclass] : -1;
    const int qualityOk = q == 3 ? 1 : 0;

    // Kept before the reverse test overwrites the results, because the block reasons are judged on
    // the forward direction.
    e.forwardDevice = e.device;
    e.forwardSource = e.source;
    e.forwardDestination = e.destination;
    e.forwardMacOk = e.macOk;
    e.forwardR = e.R;
    e.forwardD = e.D;

    // The reverse direction is tried only when source and destination did not both match forward,
    // so a forward match always wins.
    if (bothWays != 0 && !(e.source != 0 && e.destination != 0)) {
        // Kind 3 is "map". Here the connection's source must be one of the mapped addresses, taken
        // from a bound connection map if there is one, else from the action's own internal
        // addresses.
        if (kind == 3) {
            auto* map = static_cast<CT7ActionMap*>(action);
            CT7Obj* conn = map->m_conn.GetTarget();
            CT7NetBase* mapped = conn != nullptr && conn->GetType() == T7ConnMap
                                     ? static_cast<CT7NetBase*>(&static_cast<CT7ConnMap*>(conn)->m_fwd)
                                     : static_cast<CT7NetBase*>(&map->m_internalIP);
            if (Net<V6>(mapped, nullptr, a.indev, src, a.srcGeo, a.counting, 0) != 0) {
                e.source = 1;
                // The source matched the mapping and not an object of the rule, so there is
                // nothing to count or to flag a MAC on, and no MAC test applies.
                e.R = nullptr;
                e.macOk = 1;
                // In reverse the connection goes towards the rule's source, so its destination
                // address is tested against that.
                e.destination =
                    ruleSrc != nullptr ? Net<V6>(ruleSrc, nullptr, a.dstDevice, dst, a.dstGeo, a.counting, 0) : 0;
                e.D = ruleSrc;
            }
            // Set even if no mapped address matched. The forward results then remain, at least one
            // of them 0, so the rule still does not count as a full match.
            e.device = rule.m_revdevgroup.MatchDevice(a.indev, a.outdev, 0);
            e.reverse = 1;
        } else {
            Addr test = dst;
            bool go = false;
            if constexpr (V6) {
                // An IPv6 address whose first byte is 0, such as ::1, is not tried in reverse.
                go = dst.v6 != nullptr && dst.v6[0] != 0;
            } else {
                CT7ConnBase* conn = action->GetConnObject(nullptr);
                if (conn != nullptr && conn->GetType() == T7ConnMap)
                    test.v4 = static_cast<CT7ConnMap*>(conn)->m_mapList.MapAddress(dst.v4);
                // The destination may have been translated through the connection map just above;
                // a result of 0 leaves no address to test, and the forward results stand.
                go = test.v4 != 0;
            }
            if (go) {
                // SourceTest only clears this flag, so a MAC failure from the forward test would
                // otherwise carry over.
                e.macOk = 1;
                // Both sides change places: the connection's source is tested against the rule's
                // destination, and its destination against the rule's source. The field names keep
                // the rule's view, so e.destination holds the answer for the rule's destination
                // object.
                e.destination = ruleDst != nullptr ? SourceTest<V6>(rule, ruleDst, a, src, e.macOk) : 0;
                e.R = ruleDst;
                e.source = ruleSrc != nullptr ? Net<V6>(ruleSrc, nullptr, a.dstDevice, test, 0, a.counting, 0) : 0;
                e.D = ruleSrc;
                // CountAccepted has to use the same, possibly translated, address that matched.
                e.tested = test;
                e.device = rule.m_revdevgroup.MatchDevice(a.indev, a.outdev, 0);
                e.reverse = 1;
            }
        }
    }

    T7FlatRuleRecord* record = a.record;
    // Everything but the user fits, and the action is not a block. This is noted even though the
    // rule itself may be skipped, and the mark is not cleared when the search goes on to later
    // rules.
    if (record != nullptr && e.user == 0 && e.macOk != 0 && e.device != 0 && e.service != 0 && e.application != 0 &&
        e.destination != 0 && e.source != 0 && action != nullptr && kind != 0)
        record->userNeeded = 1;

    if (a.counting == 0) {
        const bool full = e.macOk != 0 && e.device != 0 && e.service != 0 && e.application != 0 &&
                          e.destination != 0 && e.source != 0 && e.user != 0 && qualityOk != 0;
        if (!full) {
            if (blockAny == 0) return 0;
            struct Check {
                int result;
                int32_t flag;
                int reason;
            };
            // Reason order: device, source, service, application, destination, user, MAC.
            const Check checks[7] = {
                {e.forwardDevice, rule.m_devBlock, 13},      {e.forwardSource, rule.m_srcBlock, 2},
                {e.service, rule.m_srvBlock, 4},             {e.application, rule.m_appBlock, 21},
                {e.forwardDestination, rule.m_dstBlock, 3},  {e.user, rule.m_userBlock, 19},
                {e.forwardMacOk, rule.m_macBlock, 20}};
            bool anyFailed = false;
            for (const Check& c : checks) {
                // Each failed test needs its own block flag. If the device fails with m_devBlock
                // set but the service fails without m_srvBlock, the rule is skipped and does not
                // block.
                if (c.result != 0) continue;
                if (c.flag == 0) return 0;
                anyFailed = true;
            }
            const bool qBlocks = q == 0 || q == 1;
            // A quality policy that neither allows nor blocks skips the rule, even if a failed
            // test has its block flag set.
            if (!qBlocks && qualityOk == 0) return 0;
            if (!anyFailed && !qBlocks) return 0;
            CountBlocked<V6>(rule, a, e);
            if (record != nullptr) {
                T7FlatRuleRecord& r = *record;
                // Reason 21 stands when no test failed and the quality policy alone blocks; a
                // policy of 1 then makes it a hard block.
                int reason = 21;
                int hard = q == 1 ? 1 : 0;
                for (const Check& c : checks) {
                    // The first failed test in table order gives the reason, and a flag above 1
                    // makes the block hard. If device and source both fail with flags 1 and 2, the
                    // record gets reason 13 and no hard block.
                    if (c.result == 0 && c.flag != 0) {
                        reason = c.reason;
                        hard = c.flag > 1 ? 1 : 0;
                        break;
                    }
                }
                WriteStop(rule, r, reason, e.reverse);
                r.hardBlock = hard;
                r.ownLog = rule.m_ownLog;
                r.logPolicy = rule.m_logPolicy;
                r.rid = rule.m_rid;
                r.ridType = rule.m_ridType;
                r.noLog = rule.m_noLog;
                r.noStat = rule.m_noStat;
                r.noACache = rule.m_noACache;
                r.clearDF = rule.m_clearDF;
                r.tosValue = rule.m_tosValue;
                r.noSync = rule.m_noSync;
                r.protipPolicy = rule.m_protipPolicy;
            }
            return 1;
        }
        // Checked only once the rule matches in full, and before the time limits, so a rule in
        // this state blocks at any hour.
        if (dynState == 2) {
            if (record != nullptr) WriteStop(rule, *record, 16, e.reverse);
            CountAccepted<V6>(rule, a, e);
            return 1;
        }
        const CT7TimeParam* time = TimeOf(rule);
        int32_t allow[8];
        rule.GetTimeAllow(allow);
        // A time object with spans brings its own switch word; otherwise word 0 of the rule's
        // bitmaps is used.
        const int switchWord = time != nullptr && time->m_timeAllowList.Count() > 0 ? time->m_timeAllowAction : allow[0];
        bool outside = OutsideHours(rule, time, switchWord, a.day, a.hour);
        if (!outside) {
            const int64_t from = rule.GetTimeFrom();
            const int64_t to = rule.GetTimeTo();
            // The date range applies only if both ends and the current time are set, and both ends
            // belong to it: from 100 to 200, time 200 is inside and 201 is outside.
            outside = from != 0 && to != 0 && a.now != 0 && (a.now < from || a.now > to);
        }
        if (outside) {
            // Bit value 2 decides what happens outside the allowed time: a switch word of 1 skips
            // the rule, so later rules get their chance, while 3 makes it block with reason 5.
            if ((switchWord & 2) == 0) return 0;
            CountAccepted<V6>(rule, a, e);
            if (record != nullptr) WriteStop(rule, *record, 5, e.reverse);
            return 1;
        }
    }

    // Without a record only the hit itself matters. A cascade rule also ends here, so its sub list
    // is searched only when there is a record.
    if (record == nullptr) {
        CountAccepted<V6>(rule, a, e);
        return 1;
    }
    T7FlatRuleRecord& r = *record;
    // Must be set before the exports, because CT7Rule::Export reads it to choose between the
    // forward and reverse policies.
    r.reverse = e.reverse;
    // The service, the action and the rule write to the same record in this order, so a later one
    // replaces what an earlier one wrote to the same field.
    if (e.S != nullptr) {
        if constexpr (V6)
            e.S->ExportDefault(a.protocol, a.srcAddr6, srcPort, a.dstAddr6, dstPort, a.srvName, record,
                               a.serviceNames, const_cast<int32_t*>(a.appData));
        else
            e.S->Export(a.protocol, a.srcAddr, srcPort, a.dstAddr, dstPort, a.srvName, record, a.serviceNames,
                        const_cast<int32_t*>(a.appData));
    }
    // Not counted and not named, because this rule only ends the sub list; Cascade turns the 6
    // into "go on with the next rule".
    if (kind == 6) {
        r.resultKind = 6;
        return 1;
    }
    // Leaves before the exports below, so that the cascade rule does not overwrite the record of
    // the rule that decided in the sub list.
    if (kind == 5) return Cascade<V6>(rule, a, r, e);
    void* ninth = const_cast<int32_t*>(a.appData);
    if (action != nullptr) {
        if constexpr (V6)
            action->ExportDefault(a.protocol, a.srcAddr6, srcPort, a.dstAddr6, dstPort, a.srvName, record,
                                  a.serviceNames, ninth);
        else
            action->Export(a.protocol, a.srcAddr, srcPort, a.dstAddr, dstPort, a.srvName, record, a.serviceNames,
                           ninth);
    } else {
        // A rule without an action blocks.
        r.resultKind = 0;
        r.resultReason = 1;
    }
    if constexpr (V6)
        rule.ExportDefault(a.protocol, a.srcAddr6, srcPort, a.dstAddr6, dstPort, a.srvName, record, a.serviceNames,
                           ninth);
    else
        rule.Export(a.protocol, a.srcAddr, srcPort, a.dstAddr, dstPort, a.srvName, record, a.serviceNames, ninth);
    T7SetRecordText(r.ruleName, rule.GetName());
    // The rule's export has just copied m_httpInline. It stays only if the user test really
    // failed, as a known user needs no further step.
    if (userPending == 0) r.httpInline = 0;
    // A reverse match turns the direction round, 1 to 2 and 2 to 1; 0 stays 0.
    if (e.reverse != 0 && r.direction != 0) r.direction = r.direction == 1 ? 2 : 1;
    r.macMatched = 0;
    // The MAC entry is looked up only for a forward match, where R is the rule's source object.
    if (e.reverse == 0 && e.R != nullptr) {
        if constexpr (V6)
            e.R->FlagMacEntry6(a.users, a.indev, a.srcAddr6, a.srcGeo, a.srcMAC, &r.macMatched);
        else
            e.R->FlagMacEntry4(a.users, a.indev, a.srcAddr, a.srcGeo, a.srcMAC, &r.macMatched);
    }
    CountAccepted<V6>(rule, a, e);
    return 1;
}

// Rules are tried in list order and the first hit wins, so the order of the list is part of its
// meaning. With counting set, no hit ends the loop and the answer is null.
template <bool V6>
CT7Rule* Search(CT7RuleList& list, const T7MatchArgs& a) {
    if constexpr (V6)
        if (a.record != nullptr) a.record->ipv6 = 1;
    const int count = list.m_rules.Count();
    for (int i = 0; i < count; ++i) {
        CT7Rule* rule = list.m_rules.list.GetAt(i);
        // Empty slots in the array are passed over.
        if (rule == nullptr) continue;
        const int hit = V6 ? rule->MatchIPv6(a) : rule->Match(a);
        if (hit != 0 && a.counting == 0) return rule;
    }
    return nullptr;
}

// The position is the action kind, so the order must agree with the numbers MatchRule tests: 3 is
// "map", 5 "cascade", 6 "cascadeback" and 8 "group".
constexpr const char* kVerdictNames[] = {"block",   "pass",    "redirect",      "map",  "execute",
                                         "cascade", "cascadeback", "localredirect", "group"};

}  // namespace

void T7SetDynRuleTable(T7DynRuleEntry* entries, int count) {
    g_dynTable = entries;
    // A null table or a negative count gives 0, so the range check in DynamicState then rejects
    // every rule number.
    g_dynCount = entries != nullptr && count > 0 ? count : 0;
}

// The count is optional; the returned table still belongs to whoever installed it.
T7DynRuleEntry* T7GetDynRuleTable(int* count) {
    if (count != nullptr) *count = g_dynCount;
    return g_dynTable;
}

// An unknown kind gives an empty text and not null, so the result can be printed directly.
const char* T7VerdictName(int kind) {
    return kind >= 0 && kind < static_cast<int>(std::size(kVerdictNames)) ? kVerdictNames[kind] : "";
}

// The reverse of T7VerdictName, ignoring case: "Map" gives 3. Null and unknown names give -1.
int T7VerdictFromName(const char* name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < static_cast<int>(std::size(kVerdictNames)); ++i)
        if (strcasecmp(name, kVerdictNames[i]) == 0) return i;
    return -1;
}

int CT7Rule::Match(const T7MatchArgs& args) { return MatchRule<false>(*this, args); }

int CT7Rule::MatchIPv6(const T7MatchArgs& args) { return MatchRule<true>(*this, args); }

// Null means that no rule applied, or that the call was a counting run.
CT7Rule* CT7RuleList::FindMatchingRule(const T7MatchArgs& args) { return Search<false>(*this, args); }

CT7Rule* CT7RuleList::FindMatchingRuleIPv6(const T7MatchArgs& args) { return Search<true>(*this, args); }

void CT7Rule::Export(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                     const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth) {
    (void)protocol, (void)srcAddress, (void)srcPort, (void)dstAddress, (void)dstPort, (void)service;
    (void)serviceNames, (void)ninth;
    // The connection arguments are not used; the method only copies rule settings. It relies on
    // the record's reverse and detectPolicy fields being filled in before the call.
    if (record == nullptr) return;
    T7FlatRuleRecord& r = *record;
    r.noSync = m_noSync;
    r.clearDF = m_clearDF;
    r.tosValue = m_tosValue;
    r.protipPolicy = m_protipPolicy;
    r.noLog = m_noLog;
    r.noStat = m_noStat;
    r.logState = m_logState;
    r.noACache = m_noACache;
    r.priority = m_priority;
    r.priorityRev = m_priorityRev;
    r.rid = m_rid;
    r.ridType = m_ridType;
    r.resolveSrv = m_resolveSrv;
    r.p2ppolicy = m_p2ppolicy;
    r.p2poverride = m_p2poverride;
    std::memcpy(r.p2pbits, m_p2pbits, sizeof r.p2pbits);
    r.forceBridgeRouting = m_forceBridgeRouting;
    r.msstcp = m_msstcp;
    r.rawtcp = m_rawtcp;
    r.noNagle = m_noNagle;
    r.keepSession = m_keepSession;
    r.httpInline = m_httpInline;
    r.ownLog = m_ownLog;
    r.logPolicy = m_logPolicy;
    r.usesocket = m_usesocket;
    r.ignoreGlobalMaxInst = m_ignoreGlobalMaxInst;
    r.maxInst = m_maxInst;
    r.maxInstSrc = m_maxInstSrc;
    // An empty service name leaves the text that is already in the record.
    if (m_aclService.Length() > 0) T7SetRecordText(r.aclService, m_aclService.CStr());
    int32_t icmp = m_icmpPolicy;
    int32_t icmpRev = m_icmpRevPolicy;
    // A bound ICMP parameter object replaces both of the rule's own ICMP policies together, never
    // just one of them.
    if (CT7Obj* target = m_icmpParam.GetTarget(); target != nullptr && target->GetType() == T7ICMPParam) {
        const auto* param = static_cast<const CT7ICMPParam*>(target);
        icmp = param->m_icmpPolicy;
        icmpRev = param->m_icmpRevPolicy;
    }
    // For a reverse match the two ICMP policies change places, and the reverse policy takes the
    // place of the accept policy, so the record is always seen from the connection's side.
    const bool reverse = r.reverse == 1;
    r.icmpPolicy = reverse ? icmpRev : icmp;
    r.icmpRevPolicy = reverse ? icmp : icmpRev;
    r.policy = reverse ? m_reversePolicy : m_acceptPolicy;
    r.matchIF = m_matchIF;
    GetTimeAllow(r.timeAllow);
    r.timeFrom = GetTimeFrom();
    r.timeTo = GetTimeTo();
    r.acceptTimeout = m_acceptTimeout;
    r.retransTimeout = m_retransTimeout;
    r.durationTimeout = m_durationTimeout;
    r.halfsideTimeout = m_halfsideTimeout;
    r.lastackTimeout = m_lastackTimeout;
    r.appPolicyBits = m_appPolicyBits;
    r.ipsPolicy = m_ipsPolicy;
    // The rule can change a detection policy that is already on in the record but cannot turn one
    // on. With 2 in the record, a rule value of 0 gives 0 and -1 leaves the 2; with 0 in the
    // record, nothing changes.
    if (r.detectPolicy > 0 && m_detectPolicy >= 0) r.detectPolicy = m_detectPolicy;
}
