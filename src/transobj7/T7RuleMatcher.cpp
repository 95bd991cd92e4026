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
#include "transobj7/proxyarpobj7.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/srvobj7.h"
#include "transobj7/t7flatrecord.h"
#include "transobj7/t7match.h"
#include "transobj7/userobj7.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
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
              std::vector<CT7RuleMatcher::Net6Term>& nets6, std::vector<CT7RuleMatcher::CountKey>& keys,
              std::vector<CT7Obj*>& closure)
        : m_services(services), m_nets(nets), m_nets6(nets6), m_keys(keys), m_countClosure(closure) {}

    // Objects under one counted object; more than this is asked per rule.
    static constexpr size_t kClosureBudget = 4096;

    // The places of a counted object in a rule.
    static constexpr int kPlaceService = 0, kPlaceSource = 1, kPlaceDestination = 2, kPlaceDevice = 3;

    CT7RuleMatcher::Span Service(CT7ServiceBase* service) {
        return Spanned(KnownOf(service).service, m_services, [&] { return AddService(service, 0); });
    }

    CT7RuleMatcher::Span Net(CT7NetBase* net) {
        return Spanned(KnownOf(net).net, m_nets, [&] { return AddNet(net, 0); });
    }

    CT7RuleMatcher::Span Net6(CT7NetBase* net) {
        return Spanned(KnownOf(net).net6, m_nets6, [&] { return AddNet6(net, 0); });
    }

    // What a net object can count for a connection: the terms of every entry
    // under it, negated members too (a negated set that matches counts
    // itself), and the objects it can count. False where that is not known:
    // geography counts without any address, an entry's user selector is
    // asked before its address, DNS sets and other kinds.
    bool CountNet(CT7NetBase* net, CT7RuleMatcher::CountKey& key, std::vector<CT7Obj*>& closure) {
        key.terms.begin = static_cast<int32_t>(m_nets.size());
        key.terms6.begin = static_cast<int32_t>(m_nets6.size());
        bool ranges6 = false;
        const size_t first = closure.size();
        const bool ok = WalkCount(net, 0, closure, first + kClosureBudget, [&](const CT7NetEntry& entry) {
            if (entry.m_pUserRef != nullptr) return false;
            AddTerm(entry);
            if (entry.m_family == 1 && entry.m_pAddr6 != nullptr && entry.m_pMask6 != nullptr) {
                if (entry.m_rangeCount >= 1) {
                    ranges6 = true;
                } else {
                    CT7RuleMatcher::Net6Term term;
                    std::memcpy(term.value, entry.m_pAddr6, sizeof term.value);
                    std::memcpy(term.mask, entry.m_pMask6, sizeof term.mask);
                    m_nets6.push_back(term);
                }
            }
            return true;
        });
        if (!ok) {
            m_nets.resize(static_cast<size_t>(key.terms.begin));
            m_nets6.resize(static_cast<size_t>(key.terms6.begin));
            closure.resize(first);
            key.terms.end = key.terms.begin;
            key.terms6.end = key.terms6.begin;
            return false;
        }
        key.terms.end = static_cast<int32_t>(m_nets.size());
        key.terms.known = true;
        if (ranges6) m_nets6.resize(static_cast<size_t>(key.terms6.begin));
        key.terms6.end = static_cast<int32_t>(m_nets6.size());
        key.terms6.known = !ranges6;
        return true;
    }

    // The objects a service object can count (its bound is Service's).
    // `limit`: the closure's size at which the walk gives up.
    bool CountService(CT7ServiceBase* service, int depth, std::vector<CT7Obj*>& closure, size_t limit) {
        if (depth > kMaxDepth || closure.size() > limit) return false;
        closure.push_back(service);
        switch (service->GetType()) {
        case T7ServiceRef: {
            CT7Obj* target = static_cast<CT7ServiceRef*>(service)->GetTarget();
            CT7ServiceBase* next = target != nullptr ? target->AsServiceBase() : nullptr;
            return next == nullptr || CountService(next, depth + 1, closure, limit);
        }
        case T7ServiceSet: {
            auto* set = static_cast<CT7ServiceSet*>(service);
            for (int i = 0; i < set->m_list.Count(); ++i) {
                CT7ServiceBase* member = set->m_list.GetAt(i);
                if (member != nullptr && !CountService(member, depth + 1, closure, limit)) return false;
            }
            return true;
        }
        case T7ServiceEntryTCP:
        case T7ServiceEntryUDP:
        case T7ServiceEntryEcho:
        case T7ServiceEntryOther: return service->AsServiceEntry() != nullptr;
        default: return false;
        }
    }

    int32_t CountKeyFor(CT7Obj* object, int place) {
        if (const int32_t found = KnownOf(object).keys[place]; found >= 0) return found;
        CT7RuleMatcher::CountKey key;
        key.object = object;
        key.place = place;
        key.closureBegin = static_cast<int32_t>(m_countClosure.size());
        if (place == kPlaceService) {
            auto* service = static_cast<CT7ServiceBase*>(object);
            key.terms = Service(service);
            key.batch = CountService(service, 0, m_countClosure, m_countClosure.size() + kClosureBudget);
            if (!key.batch) m_countClosure.resize(static_cast<size_t>(key.closureBegin));
        } else if (place == kPlaceDevice) {
            m_countClosure.push_back(object);
            key.batch = true;
        } else {
            key.batch = CountNet(static_cast<CT7NetBase*>(object), key, m_countClosure);
        }
        // An object reached twice is still counted once per count.
        std::sort(m_countClosure.begin() + key.closureBegin, m_countClosure.end());
        m_countClosure.erase(std::unique(m_countClosure.begin() + key.closureBegin, m_countClosure.end()),
                             m_countClosure.end());
        key.closureEnd = static_cast<int32_t>(m_countClosure.size());
        const auto index = static_cast<int32_t>(m_keys.size());
        m_keys.push_back(key);
        KnownOf(object).keys[place] = index;
        return index;
    }

    // Room for about one object of each kind per rule, so that the tables
    // are not rebuilt as they grow.
    void Reserve(size_t rules) {
        m_known.reserve(2 * rules);
        m_keys.reserve(rules);
        m_countClosure.reserve(2 * rules);
    }

private:
    // An object's terms, made once: `add` appends them to `terms`; where it
    // cannot, what it appended goes again and the span is not known.
    template <class Term, class Add>
    static CT7RuleMatcher::Span Spanned(std::optional<CT7RuleMatcher::Span>& cached, std::vector<Term>& terms,
                                        const Add& add) {
        if (cached) return *cached;
        CT7RuleMatcher::Span span;
        span.begin = static_cast<int32_t>(terms.size());
        span.known = add();
        if (!span.known) terms.resize(static_cast<size_t>(span.begin));
        span.end = static_cast<int32_t>(terms.size());
        cached = span;
        return span;
    }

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

    template <class OnEntry>
    static bool WalkCount(CT7NetBase* net, int depth, std::vector<CT7Obj*>& closure, size_t limit,
                          const OnEntry& onEntry) {
        if (depth > kMaxDepth || closure.size() > limit) return false;
        closure.push_back(net);
        switch (net->GetType()) {
        case T7NetRef: {
            CT7NetBase* next = static_cast<CT7NetRef*>(net)->TargetNet();
            return next == nullptr || WalkCount(next, depth + 1, closure, limit, onEntry);
        }
        case T7NetSet:
        case T7NetESet: {
            CT7NetSet* set = net->AsNetSet();
            if (set == nullptr || set->m_netType == 5 || set->m_geo != 0) return false;
            for (const CT7NetBaseList* list : {&set->m_neglist, &set->m_list})
                for (int i = 0; i < list->Count(); ++i) {
                    CT7NetBase* member = list->GetAt(i);
                    if (member != nullptr && !WalkCount(member, depth + 1, closure, limit, onEntry)) return false;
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

    // An IPv4 entry's term (entries of other families accept no IPv4 address).
    void AddTerm(const CT7NetEntry& entry) {
        if (entry.m_family != 0) return;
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
    }

    bool AddNet(CT7NetBase* net, int depth) {
        return WalkNet(net, depth, [this](const CT7NetEntry& entry) {
            AddTerm(entry);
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
    // What is known of one object, in one table for every use of it.
    struct Known {
        std::optional<CT7RuleMatcher::Span> service, net, net6;
        int32_t keys[4] = {-1, -1, -1, -1};
    };
    Known& KnownOf(const void* object) { return m_known[object]; }
    std::unordered_map<const void*, Known> m_known;
    std::vector<CT7RuleMatcher::CountKey>& m_keys;
    std::vector<CT7Obj*>& m_countClosure;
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
    CCompiler compiler(m_serviceTerms, m_netTerms, m_net6Terms, m_countKeys, m_closure);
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
        if (!oneWay) {
            m_countAsked.push_back(rule);
        } else {
            m_countRules.push_back(rule);
            CT7Obj* service = rule->GetServiceObject(nullptr);
            CT7Obj* source = rule->GetSrcObject(nullptr);
            CT7Obj* destination = rule->GetDstObject(nullptr);
            CT7Obj* group = rule->m_devgroup.GetTarget();
            CT7Obj* objects[4] = {service != nullptr ? service->AsServiceBase() : nullptr,
                                  source != nullptr ? source->AsNetBase() : nullptr,
                                  destination != nullptr ? destination->AsNetBase() : nullptr,
                                  group != nullptr ? group->AsDevGroup() : nullptr};
            for (int place = 0; place < 4; ++place) {
                if (objects[place] == nullptr) continue;
                const int32_t key = compiler.CountKeyFor(objects[place], place);
                ++m_countKeys[static_cast<size_t>(key)].uses;
            }
            CT7UserBase* user = nullptr;
            if (CT7Obj* object = rule->GetUserObject(nullptr))
                user = object->AsUserBase();
            else if (rule->m_user.m_refName.Length() > 0)
                user = &rule->m_user;
            if (user != nullptr) m_countUsers.push_back(user);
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
    if (args.counting != 0) {
        if (args.record == nullptr) {
            CountAll<V6>(args);
            return nullptr;
        }
        // Every accepted rule writes into the record, some fields only on
        // conditions or from what an earlier rule left: the list's own walk.
        return V6 ? m_list.FindMatchingRuleIPv6(args) : m_list.FindMatchingRule(args);
    }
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

template <bool V6>
bool CT7RuleMatcher::MayCount(const CountKey& key, const T7MatchArgs& a) const {
    switch (key.place) {
    case 0: return !key.terms.known || ServiceMayMatch(key.terms, a);
    case 1:
    case 2: {
        if constexpr (V6) {
            const uint8_t* address = key.place == 1 ? a.srcAddr6 : a.dstAddr6;
            return address == nullptr || !key.terms6.known || Net6MayMatch(key.terms6, address);
        } else {
            return !key.terms.known || NetMayMatch(key.terms, key.place == 1 ? a.srcAddr : a.dstAddr);
        }
    }
    default: return true;
    }
}

// The object asked as the rule's usage counting asks it.
template <bool V6>
void CT7RuleMatcher::Ask(const CountKey& key, const T7MatchArgs& a) {
    switch (key.place) {
    case 0:
        (void)static_cast<CT7ServiceBase*>(key.object)
            ->MatchConnection(a.protocol, V6 ? (a.srcPort & 0xFFFF) : a.srcPort, V6 ? (a.dstPort & 0xFFFF) : a.dstPort,
                              a.srvName, 0, a.serviceNames, static_cast<int>(a.now));
        break;
    case 1:
    case 2: {
        auto* net = static_cast<CT7NetBase*>(key.object);
        const bool source = key.place == 1;
        const CT7UserInfo* const* users = source ? a.users : nullptr;
        const char* iface = source ? a.indev : a.dstDevice;
        const int country = source ? a.srcGeo : a.dstGeo;
        if constexpr (V6)
            (void)net->MatchAddress6(users, iface, source ? a.srcAddr6 : a.dstAddr6, country, 0, a.now);
        else
            (void)net->MatchAddress4(users, iface, source ? a.srcAddr : a.dstAddr, country, 0, a.now);
        break;
    }
    default: (void)static_cast<CT7DevGroup*>(key.object)->MatchDevice(a.indev, a.outdev, a.now); break;
    }
}

// `times` askings of one object: it is asked once and what that counted is
// counted again for the others; where a count starts below 0 (not counted
// yet, which some objects clamp) it is simply asked again.
template <bool V6>
void CT7RuleMatcher::AskTimes(const CountKey& key, const T7MatchArgs& a, int32_t times) {
    const auto begin = static_cast<size_t>(key.closureBegin);
    const auto end = static_cast<size_t>(key.closureEnd);
    m_before.resize(end - begin);
    for (size_t i = begin; i < end; ++i) m_before[i - begin] = m_closure[i]->m_usage;
    Ask<V6>(key, a);
    bool multiply = true;
    for (size_t i = begin; i < end && multiply; ++i)
        if (m_before[i - begin] < 0 && m_closure[i]->m_usage != m_before[i - begin]) multiply = false;
    if (!multiply) {
        for (int32_t n = 1; n < times; ++n) Ask<V6>(key, a);
        return;
    }
    for (size_t i = begin; i < end; ++i)
        if (const int counted = m_closure[i]->m_usage - m_before[i - begin]; counted != 0)
            m_closure[i]->m_usage += (times - 1) * counted;
}

// What the list's counting walk counts, in another order: counts only add
// up, and all of one search carry the same time.
template <bool V6>
void CT7RuleMatcher::CountAll(const T7MatchArgs& a) {
    // Each rule's own count lies in a line of its own: asked for ahead.
    constexpr size_t kAhead = 8;
    const size_t count = m_countRules.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) __builtin_prefetch(&m_countRules[i + kAhead]->m_usage, 1);
        CT7Rule& rule = *m_countRules[i];
        rule.m_usage = (rule.m_usage < 0 ? 0 : rule.m_usage) + 1;
        if (a.now > 0) rule.m_lastUsage = a.now;
    }
    for (CT7Rule* rule : m_countAsked) (void)(V6 ? rule->MatchIPv6(a) : rule->Match(a));
    for (CT7UserBase* user : m_countUsers) (void)user->MatchUsers(a.users, 0, a.now);
    // Each object once for all the one-way rules that hold it.
    for (const CountKey& key : m_countKeys) {
        if (!MayCount<V6>(key, a)) continue;
        if (key.batch) {
            AskTimes<V6>(key, a, key.uses);
        } else {
            for (int32_t n = 0; n < key.uses; ++n) Ask<V6>(key, a);
        }
    }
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
