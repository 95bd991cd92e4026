// Rule matching: a rule list of 10 000 rules (source, destination network,
// service and a pass action each) asked 100 000 random connections, for a
// first hit among the first ten rules, a hit on the last rule, no hit at all
// and counting mode (every rule asked), through the list itself ("model")
// and through a CT7RuleMatcher built once from it ("matcher"). Beside each
// search, in the same iteration, a plain loop over the same rules as flat
// structs answers the same connection: the baseline. Counters: "ns_per_rule"
// and "flat_ns_per_rule" per rule visited, "ratio" = ours / flat, and
// "build_ms" for making the matcher.

#include "transobj7/ruleobj7.h"
#include "transobj7/t7flatrecord.h"
#include "transobj7/t7match.h"
#include "transobj7/t7rulematcher.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRules = 10000;
constexpr int kConnections = 100000;

// Rule i: from 192.168.0.0/16 to 10.<hi>.<lo>.0/24 on TCP 1-1024.
uint32_t DestinationNet(int i) { return T7HostToNet(0x0A000000u | (static_cast<uint32_t>(i) << 8)); }

struct Fixture {
    CT7RuleSet set;
    Fixture() {
        auto* any = new CT7DevGroup(&set);
        (void)any->Rename("Any");
        any->m_list.Add(CBasicString("any"));
        set.AddDevGroup(any, 1 << 30, 1);
        auto* source = new CT7NetSet(&set);
        (void)source->Rename("clients");
        set.AddNet(source, 1 << 30, 1);
        auto* client = new CT7NetEntry(&set);
        client->SetIPv4(T7HostToNet(0xC0A80000u), T7HostToNet(0xFFFF0000u));
        source->AddMember(client, 1 << 30, 1);
        auto* service = new CT7ServiceSet(&set);
        (void)service->Rename("low ports");
        set.AddService(service, 1 << 30, 1);
        auto* tcp = new CT7ServiceEntryTCP(&set);
        tcp->AddPortLimit(1, 1024);
        service->AddMember(tcp, 0, 1);
        for (int i = 0; i < kRules; ++i) {
            auto* destination = new CT7NetSet(&set);
            (void)destination->Rename(("d" + std::to_string(i)).c_str());
            set.AddNet(destination, 1 << 30, 1);
            auto* entry = new CT7NetEntry(&set);
            entry->SetIPv4(DestinationNet(i), T7HostToNet(0xFFFFFF00u));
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

enum Case { kFirstHit, kLastHit, kNoHit, kCounting };
enum Engine { kModel, kMatcher };

std::vector<uint32_t> CaseDestinations(Case c) {
    switch (c) {
    case kFirstHit: return Destinations(0, 9, 3);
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

void BM_RuleMatch(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const Case c = static_cast<Case>(state.range(0));
    const Engine engine = static_cast<Engine>(state.range(1));
    CT7RuleSet& set = Rules().set;
    const Clock::time_point buildStart = Clock::now();
    CT7RuleMatcher matcher(set);
    const double buildSeconds = std::chrono::duration<double>(Clock::now() - buildStart).count();
    const std::vector<FlatRule> flat = FlatRules();
    const std::vector<uint32_t> destinations = CaseDestinations(c);
    T7FlatRuleRecord record{};
    T7MatchArgs a;
    a.indev = "eth0";
    a.outdev = "";
    a.dstDevice = "";
    a.protocol = 6;
    a.srcAddr = T7HostToNet(0xC0A80105u);
    a.dstPort = 443;
    a.record = &record;
    a.counting = c == kCounting ? 1 : 0;
    size_t i = 0;
    int64_t visited = 0;
    int64_t flatVisited = 0;
    double ours = 0;
    double plain = 0;
    for (auto _ : state) {
        a.dstAddr = destinations[i];
        i = i + 1 == destinations.size() ? 0 : i + 1;
        const Clock::time_point start = Clock::now();
        CT7Rule* hit = engine == kModel ? set.FindMatchingRule(a) : matcher.FindMatchingRule(a);
        const Clock::time_point middle = Clock::now();
        flatVisited += FlatSearch(flat, a.srcAddr, a.dstAddr, a.protocol, a.dstPort, a.counting != 0);
        const Clock::time_point end = Clock::now();
        benchmark::DoNotOptimize(hit);
        ours += std::chrono::duration<double>(middle - start).count();
        plain += std::chrono::duration<double>(end - middle).count();
        // Rule r holds 10.<r>.0/24 (host order: the middle 16 bits).
        const int index = static_cast<int>((T7NetToHost(a.dstAddr) >> 8) & 0xFFFFu);
        visited += c == kCounting || hit == nullptr ? kRules : index + 1;
    }
    state.counters["ns_per_rule"] = visited > 0 ? ours * 1e9 / static_cast<double>(visited) : 0;
    state.counters["flat_ns_per_rule"] = flatVisited > 0 ? plain * 1e9 / static_cast<double>(flatVisited) : 0;
    state.counters["ratio"] = plain > 0 ? ours / plain : 0;
    state.counters["build_ms"] = buildSeconds * 1e3;
}
BENCHMARK(BM_RuleMatch)
    ->ArgNames({"case", "matcher"})
    ->ArgsProduct({{kFirstHit, kLastHit, kNoHit, kCounting}, {kModel, kMatcher}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
