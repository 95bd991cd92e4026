#pragma once

// A rule list prepared for many connections: built once from the list, it
// answers FindMatchingRule exactly as the list does (the same rule, record
// and usage counts), but skips the rules that cannot apply without asking
// their objects.
//
// For every rule it keeps a flat record of what the rule's service,
// destination and source objects could accept at most (protocols and port
// ranges, IPv4 address ranges and masked networks). A connection outside
// one of them, on a selector whose block flag is 0, makes the rule answer 0
// with nothing counted or recorded, so the rule is passed over; every other
// rule is asked through CT7Rule::Match (CT7Rule::MatchIPv6 for IPv6
// searches, whose bounds are the IPv6 networks).
//
// A counting search without a record counts every rule itself and asks each
// selector object once for all the one-way rules that hold it in the same
// place: what an object counts for a connection is the same whoever asks,
// so that one answer's counts are multiplied; an object whose bounds (every
// entry under it, negated ones too) rule the connection out counts nothing
// and is not asked. Both-ways rules, whose selectors change places, are
// asked through CT7Rule::Match. A counting search with a record goes to the
// list itself: every accepted rule writes into that record, some fields
// only on conditions or from what earlier rules left there.
//
// The matcher reads the rule list and the objects as they are when it is
// built: build it again after changing the rules, their objects or their
// references. It holds no ownership; the list must outlive it.

#include <cstdint>
#include <vector>

class CT7Obj;
class CT7Rule;
class CT7RuleList;
class CT7UserBase;
struct T7MatchArgs;

class CT7RuleMatcher {
public:
    explicit CT7RuleMatcher(CT7RuleList& list);

    // The same answer as CT7RuleList::FindMatchingRule on the list.
    CT7Rule* FindMatchingRule(const T7MatchArgs& args);
    // The same answer as CT7RuleList::FindMatchingRuleIPv6 (the list's walk).
    CT7Rule* FindMatchingRuleIPv6(const T7MatchArgs& args);

    // Rules that the flat records alone can pass over (for the tests).
    int PrefilteredRules() const;

    // What a service entry may accept: a protocol (0 any) and, for TCP and
    // UDP, port ranges or, with a service name, any port when the connection
    // names services.
    struct ServiceTerm {
        int32_t protocol = 0;
        int32_t low = 0, high = 0xFFFF;  // the masked destination port
        bool byName = false;
    };
    // An IPv4 network term in host order: [low, high], or value/mask when
    // the mask is not a prefix.
    struct NetTerm {
        uint32_t low = 0, high = 0;
        uint32_t value = 0, mask = 0;
        bool masked = false;
    };
    // A span of terms; `known` false: no bound could be found, the selector
    // is asked.
    struct Span {
        int32_t begin = 0, end = 0;
        bool known = false;
    };
    // An IPv6 network term: the address matches when it, masked, equals
    // `value` (as the entries compare it).
    struct Net6Term {
        uint32_t value[4] = {};
        uint32_t mask[4] = {};
    };
    struct Record {
        CT7Rule* rule = nullptr;
        bool never = false;  // deactivated, a group rule, or a missing selector without a block flag
        Span service, destination, source;
        Span destination6, source6;
    };
    // One selector object in one place of the rule (the arguments it is
    // asked with follow from the place): the bounds that say it counts
    // nothing, and the objects it can count.
    struct CountKey {
        CT7Obj* object = nullptr;
        int32_t place = 0;
        Span terms, terms6;
        int32_t closureBegin = 0, closureEnd = 0;
        int32_t uses = 0;    // one-way counted rules that hold it here
        bool batch = false;  // false: asked once per use
    };

private:
    bool ServiceMayMatch(const Span& span, const T7MatchArgs& a) const;
    bool NetMayMatch(const Span& span, uint32_t address) const;
    bool Net6MayMatch(const Span& span, const uint8_t* address) const;
    template <bool V6>
    CT7Rule* Search(const T7MatchArgs& args);
    template <bool V6>
    void CountAll(const T7MatchArgs& args);
    template <bool V6>
    bool MayCount(const CountKey& key, const T7MatchArgs& args) const;
    template <bool V6>
    void Ask(const CountKey& key, const T7MatchArgs& args);
    template <bool V6>
    void AskTimes(const CountKey& key, const T7MatchArgs& args, int32_t times);

    CT7RuleList& m_list;
    std::vector<Record> m_records;
    std::vector<ServiceTerm> m_serviceTerms;
    std::vector<NetTerm> m_netTerms;
    std::vector<Net6Term> m_net6Terms;
    // Counting without a record: the one-way rules counted here, the rules
    // asked themselves, the user selectors asked per rule, and the objects.
    std::vector<CT7Rule*> m_countRules;
    std::vector<CT7Rule*> m_countAsked;
    std::vector<CT7UserBase*> m_countUsers;
    std::vector<CountKey> m_countKeys;
    std::vector<CT7Obj*> m_closure;
    std::vector<int> m_before;  // scratch of one search
};
