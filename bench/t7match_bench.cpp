// Network-set matching: one set of 10 000 entries asked 100 000 random IPv4
// addresses (most miss, so each question walks every member), beside a
// plain loop over an array of (address, mask) pairs with the same networks.
// Also the wildcard matcher on a pattern that naive "*" backtracking makes
// exponential.

#include "transobj7/netobj7.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/userobj7.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kMembers = 10000;
constexpr int kQuestions = 100000;

// addr is stored with its host bits already cleared, so a match is (q & mask) == addr; an addr
// with a host bit set could never match.
struct Network {
    uint32_t addr;
    uint32_t mask;
};

const std::vector<Network>& Networks() {
    // Built on the first call and then shared, so both matching benchmarks walk the same networks;
    // the fixed seed repeats them from run to run.
    static const std::vector<Network> networks = [] {
        std::mt19937 random(7);
        std::vector<Network> out;
        for (int i = 0; i < kMembers; ++i) {
            // 0 to 16 host bits: 8 gives a /24 of 256 addresses. The average is about 7,710
            // addresses, so 10 000 networks cover at most roughly 1.8 % of the IPv4 space.
            const int hostBits = static_cast<int>(random() % 17);  // /16 to /32
            const uint32_t mask = T7MaskFromHostBits(hostBits);
            out.push_back({static_cast<uint32_t>(random()) & mask, mask});
        }
        return out;
    }();
    return networks;
}

const std::vector<uint32_t>& Questions() {
    static const std::vector<uint32_t> questions = [] {
        // A seed other than the networks' keeps the questions from replaying the draws that made
        // the addresses.
        std::mt19937 random(11);
        std::vector<uint32_t> out(kQuestions);
        for (uint32_t& q : out) q = static_cast<uint32_t>(random());
        return out;
    }();
    return questions;
}

void BM_NetSetMatch(benchmark::State& state) {
    CT7RuleSet rules;
    auto* set = new CT7NetSet(&rules);
    (void)set->Rename("big");
    rules.AddNet(set, 1 << 30, 1);
    for (const Network& n : Networks()) {
        auto* entry = new CT7NetEntry(&rules);
        entry->SetIPv4(n.addr, n.mask);
        set->AddMember(entry, 1 << 30, 1);
    }
    const std::vector<uint32_t>& questions = Questions();
    int64_t hits = 0;
    for (auto _ : state) {
        for (uint32_t q : questions) hits += set->MatchAddress4(nullptr, nullptr, q, 0, 0, 0);
    }
    benchmark::DoNotOptimize(hits);
    // kIsRate with kInvert yields elapsed seconds per unit, so the stored value is in seconds and
    // 2e-9 means 2 ns. One iteration counts 100 000 * 10 000 = 1e9 members, as if each question
    // walked the whole set.
    state.counters["ns_per_member"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kQuestions * kMembers,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Divided by the iterations, this is hits per pass, comparable with the plain loop's figure
    // however often each benchmark ran.
    state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_NetSetMatch)->Unit(benchmark::kMillisecond);

void BM_PlainPairLoop(benchmark::State& state) {
    const std::vector<Network>& networks = Networks();
    const std::vector<uint32_t>& questions = Questions();
    int64_t hits = 0;
    for (auto _ : state) {
        for (uint32_t q : questions) {
            int hit = 0;
            for (const Network& n : networks)
                if ((q & n.mask) == n.addr) {
                    hit = 1;
                    // One hit settles the question, so overlapping networks count once.
                    break;
                }
            hits += hit;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["ns_per_member"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kQuestions * kMembers,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlainPairLoop)->Unit(benchmark::kMillisecond);

void BM_PatternManyStars(benchmark::State& state) {
    const std::string text(static_cast<size_t>(state.range(0)), 'a');
    // The text has no 'b', so the final literal fails only after the stars have been tried against
    // the run of 'a'.
    for (auto _ : state) benchmark::DoNotOptimize(T7MatchPattern(text.c_str(), "*a*a*a*a*b"));
    state.SetComplexityN(state.range(0));
}
// Complexity() without an argument fits the growth curve itself, using the text length set above
// as N.
BENCHMARK(BM_PatternManyStars)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity();

}  // namespace

BENCHMARK_MAIN();
