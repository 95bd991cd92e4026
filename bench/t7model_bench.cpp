// Finding objects by id after they were renamed: every reference of a
// resolution pass misses by name and falls back to the id. A plain walk of
// the section per lookup beside a lookup batch that indexes the ids once.

#include "transobj7/ruleobj7.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Renamed {
    CT7RuleSet set;
    std::vector<std::array<int32_t, 3>> oids;

    explicit Renamed(int count) {
        set.m_baseid = 1;
        for (int i = 0; i < count; ++i) {
            auto net = std::make_unique<CT7NetSet>(&set);
            (void)net->Rename(("net" + std::to_string(i)).c_str());
            CT7NetSet* stored = set.AddNet(net.release(), 1 << 30, 1);
            stored->AssignOid();
            oids.push_back({stored->m_oid[0], stored->m_oid[1], stored->m_oid[2]});
        }
        // Every object renamed after reading: names no longer match.
        for (int i = 0; i < count; ++i) (void)set.GetNetAt(i)->Rename(("renamed" + std::to_string(i)).c_str());
    }

    void LookUpAll(benchmark::State& state) {
        for (const auto& oid : oids) {
            CT7NetSet* found = set.FindNet("old", oid.data());
            benchmark::DoNotOptimize(found);
            if (found == nullptr) state.SkipWithError("not found");
        }
    }
};

void BM_FindByIdLinearWalk(benchmark::State& state) {
    Renamed data(static_cast<int>(state.range(0)));
    for (auto _ : state) data.LookUpAll(state);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FindByIdLinearWalk)->Arg(1000)->Arg(10000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_FindByIdIndexedBatch(benchmark::State& state) {
    Renamed data(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CT7OidLookupBatch batch(data.set);  // the index is built inside every pass
        data.LookUpAll(state);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FindByIdIndexedBatch)->Arg(1000)->Arg(10000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
