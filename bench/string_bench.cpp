// Building a 1 MiB text from 10-byte pieces: CBasicString against std::string.
// The reported capacity follows the +10 rule while the allocation grows
// geometrically, so both should be linear.

#include "mp2string/mp2string.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kPieces = (1 << 20) / 10;
constexpr const char* kPiece = "0123456789";

void BM_BasicStringAppend(benchmark::State& state) {
    for (auto _ : state) {
        CBasicString s;
        for (int i = 0; i < kPieces; ++i) s.Append(kPiece, 0, 10);
        benchmark::DoNotOptimize(s.CStr());
    }
    state.SetBytesProcessed(state.iterations() * kPieces * 10);
}
BENCHMARK(BM_BasicStringAppend);

void BM_StdStringAppend(benchmark::State& state) {
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < kPieces; ++i) s.append(kPiece, 10);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(state.iterations() * kPieces * 10);
}
BENCHMARK(BM_StdStringAppend);

// Grows with the number of pieces: linear time shows as a constant per-byte rate.
void BM_BasicStringAppendScaling(benchmark::State& state) {
    const int pieces = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CBasicString s;
        for (int i = 0; i < pieces; ++i) s += kPiece;
        benchmark::DoNotOptimize(s.CStr());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BasicStringAppendScaling)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity(benchmark::oN);

void BM_WildcardMatchPathological(benchmark::State& state) {
    const std::string text(200, 'a');
    for (auto _ : state) benchmark::DoNotOptimize(WildcardMatch(text.c_str(), "*a*a*a*a*a*a*a*a*a*b"));
}
BENCHMARK(BM_WildcardMatchPathological);

}  // namespace

BENCHMARK_MAIN();
