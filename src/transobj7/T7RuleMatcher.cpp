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
#include "transobj7/t7match.h"

#include <arpa/inet.h>

#include <unordered_map>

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
    CCompiler(std::vector<CT7RuleMatcher::ServiceTerm>& services, std::vector<CT7RuleMatcher::NetTerm>& nets)
        : m_services(services), m_nets(nets) {}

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

    bool AddNet(CT7NetBase* net, int depth) {
        if (depth > kMaxDepth) return false;
        switch (net->GetType()) {
        case T7NetRef: {
            CT7NetBase* next = static_cast<CT7NetRef*>(net)->TargetNet();
            return next == nullptr || AddNet(next, depth + 1);
        }
        case T7NetSet:
        case T7NetESet: {
            CT7NetSet* set = net->AsNetSet();
            if (set == nullptr || set->m_netType == 5) return false;
            for (int i = 0; i < set->m_list.Count(); ++i) {
                CT7NetBase* member = set->m_list.GetAt(i);
                if (member != nullptr && !AddNet(member, depth + 1)) return false;
            }
            return true;
        }
        case T7NetEntry: {
            const CT7NetEntry* entry = net->ToNetEntry();
            if (entry == nullptr) return false;
            if (entry->m_family != 0) return true;  // never accepts an IPv4 address
            CT7RuleMatcher::NetTerm term;
            if (entry->m_rangeCount >= 1) {
                const uint64_t first = HostOrder(entry->m_addr);
                const uint64_t last = first + static_cast<uint64_t>(entry->m_rangeCount);
                term.low = static_cast<uint32_t>(first);
                term.high = last > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(last);
            } else if (const uint32_t mask = HostOrder(entry->m_mask); IsPrefix(mask)) {
                term.low = HostOrder(entry->m_addr) & mask;
                term.high = term.low | ~mask;
            } else {
                term.masked = true;
                term.mask = entry->m_mask;
                term.value = entry->m_addr & entry->m_mask;
            }
            m_nets.push_back(term);
            return true;
        }
        default:
            return false;
        }
    }

    std::vector<CT7RuleMatcher::ServiceTerm>& m_services;
    std::vector<CT7RuleMatcher::NetTerm>& m_nets;
    std::unordered_map<const void*, CT7RuleMatcher::Span> m_serviceSpans;
    std::unordered_map<const void*, CT7RuleMatcher::Span> m_netSpans;
};

}  // namespace

CT7RuleMatcher::CT7RuleMatcher(CT7RuleList& list) : m_list(list) {
    CCompiler compiler(m_serviceTerms, m_netTerms);
    const int count = list.m_rules.Count();
    m_records.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        CT7Rule* rule = list.m_rules.list.GetAt(i);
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
            else
                record.destination = compiler.Net(net);
        }
        if (oneWay && rule->m_srcBlock == 0) {
            CT7Obj* object = rule->GetSrcObject(nullptr);
            CT7NetBase* net = object != nullptr ? object->AsNetBase() : nullptr;
            if (net == nullptr)
                record.never = true;
            else
                record.source = compiler.Net(net);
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

CT7Rule* CT7RuleMatcher::FindMatchingRule(const T7MatchArgs& args) {
    if (args.counting != 0) return m_list.FindMatchingRule(args);
    for (const Record& record : m_records) {
        if (record.never) continue;
        if (record.destination.known && !NetMayMatch(record.destination, args.dstAddr)) continue;
        if (record.service.known && !ServiceMayMatch(record.service, args)) continue;
        if (record.source.known && !NetMayMatch(record.source, args.srcAddr)) continue;
        if (record.rule->Match(args) != 0) return record.rule;
    }
    return nullptr;
}

CT7Rule* CT7RuleMatcher::FindMatchingRuleIPv6(const T7MatchArgs& args) { return m_list.FindMatchingRuleIPv6(args); }

int CT7RuleMatcher::PrefilteredRules() const {
    int count = 0;
    for (const Record& record : m_records)
        if (record.never || record.service.known || record.destination.known || record.source.known) ++count;
    return count;
}
