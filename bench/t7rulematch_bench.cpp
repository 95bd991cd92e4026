// Rule matching: a rule list of 10 000 rules (source, destination network,
// service and a pass action each) asked 100 000 random connections, for a
// first hit among the first ten rules, a hit on the last rule, no hit at all
// and counting mode (every rule asked; cases 3 and 5 with a flat record,
// which the matcher leaves to the list's own walk, cases 6 and 7 without
// one; case 8 is case 0 without a record), through the list itself ("model")
// and through a CT7RuleMatcher built once from it ("matcher"). Beside each
// search, in the same iteration, a plain loop over the same rules as flat
// structs answers the same connection: the baseline. Counters: "ns_per_rule"
// and "flat_ns_per_rule" per rule visited, "ratio" = ours / flat, and
// "build_ms" for making the matcher. The IPv6 cases ask the same rules with
// IPv6 networks (fd00::/8 to 2001:db8:<i>::/48). The goal for the matcher, in
// every case: at most 20 ns per rule visited (printed in the label).
// BM_MatcherBuild makes the matcher for 1 000 to 100 000 rules: the time per
// rule should stay flat (goal: within 25 % of the 1 000-rule figure, printed
// in the label of the larger lists). BM_RuleTouch only reads, for every
// rule, the words the build reads first: how far memory alone makes a long
// list's rules dearer.

#include "transobj7/ruleobj7.h"
#include "transobj7/t7flatrecord.h"
#include "transobj7/t7match.h"
#include "transobj7/t7rulematcher.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRules = 10000;
constexpr int kConnections = 100000;

// Rule i: from 192.168.0.0/16 to 10.<hi>.<lo>.0/24 on TCP 1-1024.
uint32_t DestinationNet(int i) { return T7HostToNet(0x0A000000u | (static_cast<uint32_t>(i) << 8)); }

std::string Destination6(int i) {
    char text[64];
    std::snprintf(text, sizeof text, "2001:db8:%x::/48", static_cast<unsigned>(i));
    return text;
}

struct Fixture {
    CT7RuleSet set;
    explicit Fixture(bool ipv6 = false, int rules = kRules) {
        auto* any = new CT7DevGroup(&set);
        (void)any->Rename("Any");
        any->m_list.Add(CBasicString("any"));
        set.AddDevGroup(any, 1 << 30, 1);
        auto* source = new CT7NetSet(&set);
        (void)source->Rename("clients");
        set.AddNet(source, 1 << 30, 1);
        auto* client = new CT7NetEntry(&set);
        if (ipv6) {
            (void)client->SetAddress("fd00::/8");
        } else {
            client->SetIPv4(T7HostToNet(0xC0A80000u), T7HostToNet(0xFFFF0000u));
        }
        source->AddMember(client, 1 << 30, 1);
        auto* service = new CT7ServiceSet(&set);
        (void)service->Rename("low ports");
        set.AddService(service, 1 << 30, 1);
        auto* tcp = new CT7ServiceEntryTCP(&set);
        tcp->AddPortLimit(1, 1024);
        service->AddMember(tcp, 0, 1);
        for (int i = 0; i < rules; ++i) {
            auto* destination = new CT7NetSet(&set);
            (void)destination->Rename(("d" + std::to_string(i)).c_str());
            set.AddNet(destination, 1 << 30, 1);
            auto* entry = new CT7NetEntry(&set);
            if (ipv6) {
                (void)entry->SetAddress(Destination6(i).c_str());
            } else {
                entry->SetIPv4(DestinationNet(i), T7HostToNet(0xFFFFFF00u));
            }
            destination->AddMember(entry, 1 << 30, 1);
            auto* rule = new CT7Rule(&set);
            (void)rule->Rename(("r" + std::to_string(i)).c_str());
            (void)rule->SetSrcRef(source);
            (void)rule->SetDstRef(destination);
            (void)rule->SetSrvRef(service);
            (void)rule->SetDevGroupRef(any);
            (void)rule->SetRevDevGroupRef(any);
            rule->SetAction(new CT7ActionPass(&set), 1);
            set.AddRule(rule, 1 << 30, 1);
        }
    }
};

Fixture& Rules() {
    static Fixture fixture;
    return fixture;
}

Fixture& Rules6() {
    static Fixture fixture(true);
    return fixture;
}

// Destinations that hit a rule among [first, last].
std::vector<uint32_t> Destinations(int first, int last, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> out(kConnections);
    for (uint32_t& d : out) {
        const int rule = first + static_cast<int>(random() % static_cast<unsigned>(last - first + 1));
        d = DestinationNet(rule) | T7HostToNet(1 + random() % 254);
    }
    return out;
}

enum Case {
    kFirstHit,
    kLastHit,
    kNoHit,
    kCounting,
    kIPv6LastHit,
    kIPv6Counting,
    kCountingBare,
    kIPv6CountingBare,
    kFirstHitBare
};

bool IsCounting(Case c) { return c == kCounting || c == kIPv6Counting || c == kCountingBare || c == kIPv6CountingBare; }
bool IsIPv6(Case c) { return c == kIPv6LastHit || c == kIPv6Counting || c == kIPv6CountingBare; }
enum Engine { kModel, kMatcher };

std::vector<uint32_t> CaseDestinations(Case c) {
    switch (c) {
    case kFirstHit:
    case kFirstHitBare: return Destinations(0, 9, 3);
    case kNoHit: return Destinations(2 * kRules, 3 * kRules, 7);  // networks no rule holds
    default: return Destinations(kRules - 1, kRules - 1, 5);
    }
}

// The same rules as flat structs: first hit of source, destination and port.
struct FlatRule {
    uint32_t srcAddr, srcMask, dstAddr, dstMask;
    int protocol, low, high;
};

std::vector<FlatRule> FlatRules() {
    std::vector<FlatRule> rules;
    for (int r = 0; r < kRules; ++r)
        rules.push_back({T7HostToNet(0xC0A80000u), T7HostToNet(0xFFFF0000u), DestinationNet(r),
                         T7HostToNet(0xFFFFFF00u), 6, 1, 1024});
    return rules;
}

// Rules visited by the flat loop (all of them without a hit or when counting).
int FlatSearch(const std::vector<FlatRule>& rules, uint32_t source, uint32_t destination, int protocol, int port,
               bool counting) {
    int hits = 0;
    for (int r = 0; r < kRules; ++r) {
        const FlatRule& f = rules[static_cast<size_t>(r)];
        if ((source & f.srcMask) == f.srcAddr && (destination & f.dstMask) == f.dstAddr && f.protocol == protocol &&
            port >= f.low && port <= f.high) {
            ++hits;
            if (!counting) return r + 1;
        }
    }
    benchmark::DoNotOptimize(hits);
    return kRules;
}

// The IPv6 rules as flat structs: source fd00::/8, destination a /48, TCP 1-1024.
struct FlatRule6 {
    uint64_t srcHigh, srcMaskHigh, dstHigh, dstMaskHigh;
    int protocol, low, high;
};

uint64_t High64(const uint8_t* address) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | address[i];
    return value;
}

std::vector<FlatRule6> FlatRules6() {
    std::vector<FlatRule6> rules;
    for (int r = 0; r < kRules; ++r)
        rules.push_back({0xFD00000000000000ull, 0xFF00000000000000ull,
                         0x20010DB800000000ull | static_cast<uint64_t>(r) << 16, 0xFFFFFFFFFFFF0000ull, 6, 1, 1024});
    return rules;
}

int FlatSearch6(const std::vector<FlatRule6>& rules, const uint8_t* source, const uint8_t* destination, int protocol,
                int port, bool counting) {
    const uint64_t s = High64(source);
    const uint64_t d = High64(destination);
    int hits = 0;
    for (int r = 0; r < kRules; ++r) {
        const FlatRule6& f = rules[static_cast<size_t>(r)];
        if ((s & f.srcMaskHigh) == f.srcHigh && (d & f.dstMaskHigh) == f.dstHigh && f.protocol == protocol &&
            port >= f.low && port <= f.high) {
            ++hits;
            if (!counting) return r + 1;
        }
    }
    benchmark::DoNotOptimize(hits);
    return kRules;
}

// IPv6 destinations inside the last rule's network.
std::vector<std::array<uint8_t, 16>> Destinations6(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::array<uint8_t, 16>> out(kConnections);
    const unsigned last = kRules - 1;
    for (auto& d : out) {
        d = {0x20, 0x01, 0x0d, 0xb8, static_cast<uint8_t>(last >> 8), static_cast<uint8_t>(last)};
        for (size_t i = 6; i < 16; ++i) d[i] = static_cast<uint8_t>(random());
    }
    return out;
}

void BM_RuleMatch(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const Case c = static_cast<Case>(state.range(0));
    const Engine engine = static_cast<Engine>(state.range(1));
    const bool ipv6 = IsIPv6(c);
    CT7RuleSet& set = ipv6 ? Rules6().set : Rules().set;
    const Clock::time_point buildStart = Clock::now();
    CT7RuleMatcher matcher(set);
    const double buildSeconds = std::chrono::duration<double>(Clock::now() - buildStart).count();
    const std::vector<FlatRule> flat = FlatRules();
    const std::vector<FlatRule6> flat6 = FlatRules6();
    const std::vector<uint32_t> destinations = CaseDestinations(c);
    const std::vector<std::array<uint8_t, 16>> destinations6 = Destinations6(11);
    const std::array<uint8_t, 16> source6 = {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
    T7FlatRuleRecord record{};
    T7MatchArgs a;
    a.indev = "eth0";
    a.outdev = "";
    a.dstDevice = "";
    a.protocol = 6;
    a.srcAddr = T7HostToNet(0xC0A80105u);
    a.dstPort = 443;
    a.record = c == kCountingBare || c == kIPv6CountingBare || c == kFirstHitBare ? nullptr : &record;
    a.counting = IsCounting(c) ? 1 : 0;
    // The bare counting cases give a usage time, so that objects really count
    // (the other cases keep time 0, as they always have).
    if (c == kCountingBare || c == kIPv6CountingBare) a.now = 1000;
    if (ipv6) a.srcAddr6 = source6.data();
    size_t i = 0;
    int64_t visited = 0;
    int64_t flatVisited = 0;
    double ours = 0;
    double plain = 0;
    double clock = 0;
    for (auto _ : state) {
        a.dstAddr = destinations[i];
        a.dstAddr6 = ipv6 ? destinations6[i].data() : nullptr;
        i = i + 1 == destinations.size() ? 0 : i + 1;
        const Clock::time_point start = Clock::now();
        CT7Rule* hit = ipv6 ? (engine == kModel ? set.FindMatchingRuleIPv6(a) : matcher.FindMatchingRuleIPv6(a))
                            : (engine == kModel ? set.FindMatchingRule(a) : matcher.FindMatchingRule(a));
        const Clock::time_point middle = Clock::now();
        flatVisited += ipv6 ? FlatSearch6(flat6, a.srcAddr6, a.dstAddr6, a.protocol, a.dstPort, a.counting != 0)
                            : FlatSearch(flat, a.srcAddr, a.dstAddr, a.protocol, a.dstPort, a.counting != 0);
        const Clock::time_point end = Clock::now();
        const Clock::time_point empty = Clock::now();
        clock += std::chrono::duration<double>(empty - end).count();
        benchmark::DoNotOptimize(hit);
        ours += std::chrono::duration<double>(middle - start).count();
        plain += std::chrono::duration<double>(end - middle).count();
        // Rule r holds 10.<r>.0/24 (host order: the middle 16 bits), or 2001:db8:<r>::/48.
        const int index = ipv6 ? (a.dstAddr6[4] << 8 | a.dstAddr6[5])
                               : static_cast<int>((T7NetToHost(a.dstAddr) >> 8) & 0xFFFFu);
        visited += a.counting != 0 || hit == nullptr ? kRules : index + 1;
    }
    state.counters["ns_per_rule"] = visited > 0 ? ours * 1e9 / static_cast<double>(visited) : 0;
    state.counters["flat_ns_per_rule"] = flatVisited > 0 ? plain * 1e9 / static_cast<double>(flatVisited) : 0;
    state.counters["ratio"] = plain > 0 ? ours / plain : 0;
    state.counters["build_ms"] = buildSeconds * 1e3;
    // What one reading of the clock adds to every timed search.
    state.counters["clock_ns"] = clock * 1e9 / static_cast<double>(state.iterations());
    if (engine == kMatcher) {
        const double perRule = visited > 0 ? ours * 1e9 / static_cast<double>(visited) : 0;
        std::string label = std::string("goal <= 20 ns per rule: ") + (perRule <= 20.0 ? "met" : "NOT met");
        if (c == kCounting || c == kIPv6Counting) label += " (counting with a record: the list's own walk)";
        state.SetLabel(label);
    }
}
BENCHMARK(BM_RuleMatch)
    ->ArgNames({"case", "matcher"})
    ->ArgsProduct({{kFirstHit, kLastHit, kNoHit, kCounting, kIPv6LastHit, kIPv6Counting, kCountingBare,
                    kIPv6CountingBare, kFirstHitBare},
                   {kModel, kMatcher}})
    ->Unit(benchmark::kMicrosecond);

// Making the matcher for a list of N rules; "ns_per_rule_build" should stay
// flat from 1 000 to 100 000 rules.
void BM_MatcherBuild(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int rules = static_cast<int>(state.range(0));
    Fixture fixture(false, rules);
    double seconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        CT7RuleMatcher matcher(fixture.set);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(matcher.PrefilteredRules());
    }
    state.SetItemsProcessed(state.iterations() * rules);
    const double perRule = seconds * 1e9 / (static_cast<double>(rules) * state.iterations());
    state.counters["ns_per_rule_build"] = perRule;
    // The 1 000-rule figure runs first; the larger lists are held against it.
    static double small = 0;
    if (rules == 1000) {
        small = perRule;
    } else if (small > 0) {
        const double ratio = perRule / small;
        state.counters["vs_1000"] = ratio;
        state.SetLabel(std::string("goal per rule within 25 % of 1 000 rules: ") + (ratio <= 1.25 ? "met" : "NOT met"));
    }
}
BENCHMARK(BM_MatcherBuild)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Reading, for every rule, its first word, action, and source and
// destination targets in list order: the build's memory traffic without its
// work.
void BM_RuleTouch(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int rules = static_cast<int>(state.range(0));
    Fixture fixture(false, rules);
    double seconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        uintptr_t sum = 0;
        for (int i = 0; i < fixture.set.m_rules.Count(); ++i) {
            const CT7Rule* rule = fixture.set.m_rules.list.GetAt(i);
            sum += static_cast<uintptr_t>(rule->m_deactivated) + reinterpret_cast<uintptr_t>(rule->m_pAction) +
                   reinterpret_cast<uintptr_t>(rule->GetSrcObject(nullptr)) +
                   reinterpret_cast<uintptr_t>(rule->GetDstObject(nullptr));
        }
        benchmark::DoNotOptimize(sum);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["ns_per_rule_touch"] = seconds * 1e9 / (static_cast<double>(rules) * state.iterations());
}
BENCHMARK(BM_RuleTouch)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
