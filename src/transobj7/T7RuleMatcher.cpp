// The prepared rule list: flat bounds per rule, the model asked only where
// a bound does not settle the answer.
//
// A bound must hold every connection the object could accept, whatever the
// interface, users, MAC, country or usage time: the conditions left out
// (interfaces, users, MAC addresses, geography, negative members, depth
// limits) only ever narrow a match, so leaving them out keeps the bound
// wide enough. Objects whose acceptance is not a fixed set of addresses or
// ports (DNS-resolved sets, unknown classes, too deep a chain) get no bound.

#include "transobj7/t7rulematcher.h"

#include "transobj7/netobj7.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/srvobj7.h"
#include "transobj7/t7flatrecord.h"
#include "transobj7/t7match.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace {

// Deeper chains than this get no bound (the model stops at a smaller depth
// anyway; this only ends reference cycles here).
constexpr int kMaxDepth = 64;

inline uint32_t HostOrder(uint32_t networkOrder) { return ntohl(networkOrder); }

// A mask of leading ones (host order), so that the network is one range.
bool IsPrefix(uint32_t hostMask) {
    const uint32_t hostBits = ~hostMask;
    return (hostBits & (hostBits + 1)) == 0;
}

class CCompiler {
public:
    CCompiler(std::vector<CT7RuleMatcher::ServiceTerm>& services, std::vector<CT7RuleMatcher::NetTerm>& nets,
              std::vector<CT7RuleMatcher::Net6Term>& nets6)
        : m_services(services), m_nets(nets), m_nets6(nets6) {}

    CT7RuleMatcher::Span Service(CT7ServiceBase* service) {
        if (auto found = m_serviceSpans.find(service); found != m_serviceSpans.end()) return found->second;
        CT7RuleMatcher::Span span;
        span.begin = static_cast<int32_t>(m_services.size());
        span.known = AddService(service, 0);
        if (!span.known) m_services.resize(static_cast<size_t>(span.begin));
        span.end = static_cast<int32_t>(m_services.size());
        m_serviceSpans.emplace(service, span);
        return span;
    }

    CT7RuleMatcher::Span Net(CT7NetBase* net) {
        if (auto found = m_netSpans.find(net); found != m_netSpans.end()) return found->second;
        CT7RuleMatcher::Span span;
        span.begin = static_cast<int32_t>(m_nets.size());
        span.known = AddNet(net, 0);
        if (!span.known) m_nets.resize(static_cast<size_t>(span.begin));
        span.end = static_cast<int32_t>(m_nets.size());
        m_netSpans.emplace(net, span);
        return span;
    }

    CT7RuleMatcher::Span Net6(CT7NetBase* net) {
        if (auto found = m_net6Spans.find(net); found != m_net6Spans.end()) return found->second;
        CT7RuleMatcher::Span span;
        span.begin = static_cast<int32_t>(m_nets6.size());
        span.known = AddNet6(net, 0);
        if (!span.known) m_nets6.resize(static_cast<size_t>(span.begin));
        span.end = static_cast<int32_t>(m_nets6.size());
        m_net6Spans.emplace(net, span);
        return span;
    }

    // Room for about one object of each kind per rule, so that the tables
    // are not rebuilt as they grow.
    void Reserve(size_t rules) {
        m_serviceSpans.reserve(rules);
        m_netSpans.reserve(rules);
        m_net6Spans.reserve(rules);
    }

private:
    bool AddService(CT7ServiceBase* service, int depth) {
        if (depth > kMaxDepth) return false;
        switch (service->GetType()) {
        case T7ServiceRef: {
            CT7Obj* target = static_cast<CT7ServiceRef*>(service)->GetTarget();
            CT7ServiceBase* next = target != nullptr ? target->AsServiceBase() : nullptr;
            return next == nullptr || AddService(next, depth + 1);
        }
        case T7ServiceSet: {
            auto* set = static_cast<CT7ServiceSet*>(service);
            for (int i = 0; i < set->m_list.Count(); ++i) {
                CT7ServiceBase* member = set->m_list.GetAt(i);
                if (member != nullptr && !AddService(member, depth + 1)) return false;
            }
            return true;
        }
        case T7ServiceEntryTCP:
        case T7ServiceEntryUDP:
        case T7ServiceEntryEcho:
        case T7ServiceEntryOther: {
            const CT7ServiceEntry* entry = service->AsServiceEntry();
            if (entry == nullptr) return false;
            const int32_t protocol = entry->m_protocol;
            if (protocol == 0 || (protocol != 6 && protocol != 17)) {
                m_services.push_back({protocol, 0, 0xFFFF, false});
                return true;
            }
            for (int i = 0; i < entry->m_portLimit.Count(); ++i) {
                const CT7PortLimit& range = entry->m_portLimit.GetAt(i);
                m_services.push_back({protocol, range.low, range.high, false});
            }
            if (entry->m_srvName.Length() > 0) m_services.push_back({protocol, 0, 0xFFFF, true});
            return true;
        }
        default:
            return false;
        }
    }

    // Follows references and sets down to the entries; false where a bound
    // cannot stand for the net (too deep, a set of a kind not bounded, an
    // entry the handler refuses).
    template <class OnEntry>
    static bool WalkNet(CT7NetBase* net, int depth, const OnEntry& onEntry) {
        if (depth > kMaxDepth) return false;
        switch (net->GetType()) {
        case T7NetRef: {
            CT7NetBase* next = static_cast<CT7NetRef*>(net)->TargetNet();
            return next == nullptr || WalkNet(next, depth + 1, onEntry);
        }
        case T7NetSet:
        case T7NetESet: {
            CT7NetSet* set = net->AsNetSet();
            if (set == nullptr || set->m_netType == 5) return false;
            for (int i = 0; i < set->m_list.Count(); ++i) {
                CT7NetBase* member = set->m_list.GetAt(i);
                if (member != nullptr && !WalkNet(member, depth + 1, onEntry)) return false;
            }
            return true;
        }
        case T7NetEntry: {
            const CT7NetEntry* entry = net->ToNetEntry();
            return entry != nullptr && onEntry(*entry);
        }
        default:
            return false;
        }
    }

    bool AddNet(CT7NetBase* net, int depth) {
        return WalkNet(net, depth, [this](const CT7NetEntry& entry) {
            if (entry.m_family != 0) return true;  // never accepts an IPv4 address
            CT7RuleMatcher::NetTerm term;
            if (entry.m_rangeCount >= 1) {
                const uint64_t first = HostOrder(entry.m_addr);
                const uint64_t last = first + static_cast<uint64_t>(entry.m_rangeCount);
                term.low = static_cast<uint32_t>(first);
                term.high = last > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(last);
            } else if (const uint32_t mask = HostOrder(entry.m_mask); IsPrefix(mask)) {
                term.low = HostOrder(entry.m_addr) & mask;
                term.high = term.low | ~mask;
            } else {
                term.masked = true;
                term.mask = entry.m_mask;
                term.value = entry.m_addr & entry.m_mask;
            }
            m_nets.push_back(term);
            return true;
        });
    }

    // The IPv6 side: an entry accepts an IPv6 address only with family 1 and
    // both buffers; ranges get no bound here.
    bool AddNet6(CT7NetBase* net, int depth) {
        return WalkNet(net, depth, [this](const CT7NetEntry& entry) {
            if (entry.m_family != 1 || entry.m_pAddr6 == nullptr || entry.m_pMask6 == nullptr) return true;
            if (entry.m_rangeCount >= 1) return false;
            CT7RuleMatcher::Net6Term term;
            std::memcpy(term.value, entry.m_pAddr6, sizeof term.value);
            std::memcpy(term.mask, entry.m_pMask6, sizeof term.mask);
            m_nets6.push_back(term);
            return true;
        });
    }

    std::vector<CT7RuleMatcher::ServiceTerm>& m_services;
    std::vector<CT7RuleMatcher::NetTerm>& m_nets;
    std::vector<CT7RuleMatcher::Net6Term>& m_nets6;
    std::unordered_map<const void*, CT7RuleMatcher::Span> m_serviceSpans;
    std::unordered_map<const void*, CT7RuleMatcher::Span> m_netSpans;
    std::unordered_map<const void*, CT7RuleMatcher::Span> m_net6Spans;
};

}  // namespace

namespace {

// The lines of a rule that making its record reads (a rule spans several
// kilobytes; its references keep the vtable and the target far apart).
void PrefetchRule(const CT7Rule* rule) {
    __builtin_prefetch(&rule->m_srvBlock);
    __builtin_prefetch(&rule->m_deactivated);
    __builtin_prefetch(&rule->m_pAction);
    __builtin_prefetch(&rule->m_src.m_pTarget);
    __builtin_prefetch(&rule->m_pSrcExplicit);
    __builtin_prefetch(&rule->m_dst.m_pTarget);
    __builtin_prefetch(&rule->m_pDstExplicit);
    __builtin_prefetch(&rule->m_srv.m_pTarget);
    __builtin_prefetch(&rule->m_pSrvExplicit);
}

// The objects the rule points to, once its own lines are in: the action's
// vtable and the destination's type, list and kind.
void PrefetchTargets(const CT7Rule* rule) {
    __builtin_prefetch(rule->m_pAction);
    // Where a set keeps its members and its kind, from the object's start.
    static const auto kOffsets = [] {
        const CT7NetSet probe;
        const char* base = reinterpret_cast<const char*>(static_cast<const CT7Obj*>(&probe));
        return std::pair<ptrdiff_t, ptrdiff_t>{reinterpret_cast<const char*>(&probe.m_list) - base,
                                              reinterpret_cast<const char*>(&probe.m_netType) - base};
    }();
    if (const CT7Obj* destination = rule->GetDstObject(nullptr)) {
        const char* bytes = reinterpret_cast<const char*>(destination);
        __builtin_prefetch(bytes);
        __builtin_prefetch(bytes + kOffsets.first);
        __builtin_prefetch(bytes + kOffsets.second);
    }
}

}  // namespace

CT7RuleMatcher::CT7RuleMatcher(CT7RuleList& list) : m_list(list) {
    CCompiler compiler(m_serviceTerms, m_netTerms, m_net6Terms);
    const int count = list.m_rules.Count();
    compiler.Reserve(static_cast<size_t>(count));
    // The rules of a long list lie far apart in memory: their lines are asked
    // for some rules ahead, so that the misses overlap instead of queueing.
    std::vector<CT7Rule*> rules(static_cast<size_t>(count));
    constexpr int kNodeAhead = 16;
    for (int i = 0; i < count; ++i) {
        if (i + kNodeAhead < count) __builtin_prefetch(&list.m_rules.list.GetAt(i + kNodeAhead));
        rules[static_cast<size_t>(i)] = list.m_rules.list.GetAt(i);
    }
    constexpr int kRuleAhead = 8, kTargetAhead = 4;
    for (int i = 0; i < count && i < kRuleAhead; ++i)
        if (rules[static_cast<size_t>(i)] != nullptr) PrefetchRule(rules[static_cast<size_t>(i)]);
    for (int i = 0; i < count && i < kTargetAhead; ++i)
        if (rules[static_cast<size_t>(i)] != nullptr) PrefetchTargets(rules[static_cast<size_t>(i)]);
    m_records.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (i + kRuleAhead < count && rules[static_cast<size_t>(i + kRuleAhead)] != nullptr)
            PrefetchRule(rules[static_cast<size_t>(i + kRuleAhead)]);
        if (i + kTargetAhead < count && rules[static_cast<size_t>(i + kTargetAhead)] != nullptr) {
            CT7Rule* ahead = rules[static_cast<size_t>(i + kTargetAhead)];
            PrefetchTargets(ahead);
        }
        CT7Rule* rule = rules[static_cast<size_t>(i)];
        if (rule == nullptr) continue;
        Record record;
        record.rule = rule;
        CT7Action* action = rule->m_pAction;
        const int kind = action != nullptr ? action->GetKind() : -1;
        if (rule->m_deactivated != 0 || kind == 8) {
            record.never = true;
            m_records.push_back(record);
            continue;
        }
        // A failed selector whose block flag is 0 ends the rule with 0; a
        // missing one always fails. In both directions the source and
        // destination trade places, so only one-way rules bound them.
        if (rule->m_srvBlock == 0) {
            CT7Obj* object = rule->GetServiceObject(nullptr);
            CT7ServiceBase* service = object != nullptr ? object->AsServiceBase() : nullptr;
            if (service == nullptr)
                record.never = true;
            else
                record.service = compiler.Service(service);
        }
        const bool oneWay = action == nullptr || action->IsBothWays() == 0;
        if (oneWay && rule->m_dstBlock == 0) {
            CT7Obj* object = rule->GetDstObject(nullptr);
            CT7NetBase* net = object != nullptr ? object->AsNetBase() : nullptr;
            if (net == nullptr)
                record.never = true;
            else {
                record.destination = compiler.Net(net);
                record.destination6 = compiler.Net6(net);
            }
        }
        if (oneWay && rule->m_srcBlock == 0) {
            CT7Obj* object = rule->GetSrcObject(nullptr);
            CT7NetBase* net = object != nullptr ? object->AsNetBase() : nullptr;
            if (net == nullptr)
                record.never = true;
            else {
                record.source = compiler.Net(net);
                record.source6 = compiler.Net6(net);
            }
        }
        m_records.push_back(record);
    }
}

bool CT7RuleMatcher::ServiceMayMatch(const Span& span, const T7MatchArgs& a) const {
    const int32_t port = a.dstPort & 0xFFFF;
    const bool named = a.srvName != nullptr || a.serviceNames != nullptr;
    for (int32_t i = span.begin; i < span.end; ++i) {
        const ServiceTerm& t = m_serviceTerms[static_cast<size_t>(i)];
        if (t.protocol == 0) return true;
        if (t.protocol != a.protocol) continue;
        if (t.byName ? named : (t.low <= port && port <= t.high)) return true;
    }
    return false;
}

bool CT7RuleMatcher::NetMayMatch(const Span& span, uint32_t address) const {
    const uint32_t host = HostOrder(address);
    for (int32_t i = span.begin; i < span.end; ++i) {
        const NetTerm& t = m_netTerms[static_cast<size_t>(i)];
        if (t.masked ? (address & t.mask) == t.value : (t.low <= host && host <= t.high)) return true;
    }
    return false;
}

bool CT7RuleMatcher::Net6MayMatch(const Span& span, const uint8_t* address) const {
    uint32_t words[4];
    std::memcpy(words, address, sizeof words);
    for (int32_t i = span.begin; i < span.end; ++i) {
        const Net6Term& t = m_net6Terms[static_cast<size_t>(i)];
        if ((words[0] & t.mask[0]) == t.value[0] && (words[1] & t.mask[1]) == t.value[1] &&
            (words[2] & t.mask[2]) == t.value[2] && (words[3] & t.mask[3]) == t.value[3])
            return true;
    }
    return false;
}

template <bool V6>
CT7Rule* CT7RuleMatcher::Search(const T7MatchArgs& args) {
    // A counting walk leaves in the record what every rule wrote on its way,
    // also the rules a bound would pass over: it stays the list's.
    if (args.counting != 0) return V6 ? m_list.FindMatchingRuleIPv6(args) : m_list.FindMatchingRule(args);
    if constexpr (V6)
        if (args.record != nullptr) args.record->ipv6 = 1;
    // Without an address the entries are asked themselves.
    const bool destinationKnown = !V6 || args.dstAddr6 != nullptr;
    const bool sourceKnown = !V6 || args.srcAddr6 != nullptr;
    for (const Record& record : m_records) {
        if (record.never) continue;
        if constexpr (V6) {
            if (destinationKnown && record.destination6.known && !Net6MayMatch(record.destination6, args.dstAddr6))
                continue;
        } else {
            if (record.destination.known && !NetMayMatch(record.destination, args.dstAddr)) continue;
        }
        if (record.service.known && !ServiceMayMatch(record.service, args)) continue;
        if constexpr (V6) {
            if (sourceKnown && record.source6.known && !Net6MayMatch(record.source6, args.srcAddr6)) continue;
        } else {
            if (record.source.known && !NetMayMatch(record.source, args.srcAddr)) continue;
        }
        if ((V6 ? record.rule->MatchIPv6(args) : record.rule->Match(args)) != 0) return record.rule;
    }
    return nullptr;
}

CT7Rule* CT7RuleMatcher::FindMatchingRule(const T7MatchArgs& args) { return Search<false>(args); }

CT7Rule* CT7RuleMatcher::FindMatchingRuleIPv6(const T7MatchArgs& args) { return Search<true>(args); }

int CT7RuleMatcher::PrefilteredRules() const {
    int count = 0;
    for (const Record& record : m_records)
        if (record.never || record.service.known || record.destination.known || record.source.known ||
            record.destination6.known || record.source6.known)
            ++count;
    return count;
}
