// Lists, maps and Base64 against their standard-library counterparts.
//
// CBasicList reports capacities in steps of 5 but grows its allocation
// geometrically, so 1M appends should cost about what std::vector does.
// CBasicMap is a size-balanced tree; inserts and finds should stay within 2x
// of std::map. Base64 should move well over 300 MB/s.

#include "mp2string/Base64.h"
#include "mp2string/mp2list.h"
#include "mp2string/mp2map.h"
#include "IntMap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Times the project's list, text map, integer tree and Base64 functions, each container next to a
// standard one given the same work. The map benchmarks take a million keys from a shared
// generator, ascending or shuffled with a fixed seed, so both sides see the same order. Find and
// walk benchmarks fill their map before the loop; insert benchmarks build a new map per iteration
// and empty it with the clock paused. Base64 is measured in bytes per second, both ways on the
// same random blob.
constexpr int kCount = 1000000;

// ---- lists ---------------------------------------------------------------

class Element : public mp2node {
public:
    explicit Element(int value) : m_value(value) {}
    int m_value;
};

void BM_BasicListAppend(benchmark::State& state) {
    for (auto _ : state) {
        // The list lives inside the iteration, so its destructor runs on the clock; the vector
        // below is timed the same way.
        CBasicList list;
        for (int i = 0; i < kCount; ++i) list.InsertAfter(new Element(i), -1);
        benchmark::DoNotOptimize(list.GetAt(kCount - 1));
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BasicListAppend)->Unit(benchmark::kMillisecond);

// The same element allocations, held by a vector.
void BM_VectorAppend(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::unique_ptr<Element>> list;
        // No reserve here: the vector's own reallocations are part of the comparison with the
        // list's growth.
        for (int i = 0; i < kCount; ++i) list.push_back(std::make_unique<Element>(i));
        benchmark::DoNotOptimize(list.back().get());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_VectorAppend)->Unit(benchmark::kMillisecond);

// ---- maps of texts -------------------------------------------------------

std::vector<std::string> Keys(bool ascending) {
    std::vector<std::string> keys(kCount);
    char buffer[16];
    for (int i = 0; i < kCount; ++i) {
        // Zero padding makes text order equal number order; unpadded, key10 would sort before key9
        // and the ascending case would not be ascending. The 11 characters and the terminator fit
        // the buffer of 16.
        std::snprintf(buffer, sizeof buffer, "key%08d", i);
        keys[static_cast<size_t>(i)] = buffer;
    }
    // A newly seeded generator per call gives the same shuffle each time, so the two maps are
    // filled in one and the same order.
    if (!ascending) std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
    return keys;
}

std::vector<CBasicString> BasicKeys(const std::vector<std::string>& keys) {
    std::vector<CBasicString> out;
    out.reserve(keys.size());
    // Converted ahead of the loops, so that building the CBasicString keys is not charged to the
    // map.
    for (const std::string& k : keys) out.emplace_back(k.c_str());
    return out;
}

void BM_StringMapInsert(benchmark::State& state) {
    const auto keys = BasicKeys(Keys(state.range(0) != 0));
    for (auto _ : state) {
        mp2map map;
        for (const CBasicString& k : keys) map.Insert(k);
        benchmark::DoNotOptimize(map.GetRoot());
        state.PauseTiming();  // the teardown is not part of the inserts
        // The tree is taken down by hand because map leaves scope only after ResumeTiming, when
        // freeing a million nodes would count as insert time.
        map.DeleteTree(map.GetRoot());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StringMapInsert)->ArgName("ascending")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StdMapInsert(benchmark::State& state) {
    const auto keys = Keys(state.range(0) != 0);
    for (auto _ : state) {
        std::map<std::string, std::string> map;
        // Only the key is given, so each entry gets an empty string as its value.
        for (const std::string& k : keys) map.try_emplace(k);
        benchmark::DoNotOptimize(map.size());
        state.PauseTiming();
        map.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StdMapInsert)->ArgName("ascending")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StringMapFind(benchmark::State& state) {
    const auto keys = BasicKeys(Keys(false));
    mp2map map;
    for (const CBasicString& k : keys) map.Insert(k);
    for (auto _ : state) {
        // Every key is present, so this times hits only, in the shuffled order in which the keys
        // were inserted.
        for (const CBasicString& k : keys) benchmark::DoNotOptimize(map.Find(k));
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StringMapFind)->Unit(benchmark::kMillisecond);

void BM_StdMapFind(benchmark::State& state) {
    const auto keys = Keys(false);
    std::map<std::string, std::string> map;
    for (const std::string& k : keys) map.try_emplace(k);
    for (auto _ : state) {
        for (const std::string& k : keys) benchmark::DoNotOptimize(map.find(k));
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StdMapFind)->Unit(benchmark::kMillisecond);

void BM_StringMapWalk(benchmark::State& state) {
    const auto keys = BasicKeys(Keys(false));
    mp2map map;
    for (const CBasicString& k : keys) map.Insert(k);
    for (auto _ : state) {
        int n = 0;
        // Starts at the first node and moves one step at a time until StepForward returns null;
        // the count gives the loop a result that has to be kept.
        for (mp2mnode* node = map.GetFirst(); node != nullptr; node = map.StepForward(node, 1)) ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StringMapWalk)->Unit(benchmark::kMillisecond);

void BM_StdMapWalk(benchmark::State& state) {
    const auto keys = Keys(false);
    std::map<std::string, std::string> map;
    for (const std::string& k : keys) map.try_emplace(k);
    for (auto _ : state) {
        int n = 0;
        for (auto it = map.begin(); it != map.end(); ++it) ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StdMapWalk)->Unit(benchmark::kMillisecond);

// ---- the tree alone: int keys, one allocation per node -------------------

std::vector<int> IntKeys(bool ascending) {
    std::vector<int> keys(kCount);
    for (int i = 0; i < kCount; ++i) keys[static_cast<size_t>(i)] = i;
    if (!ascending) std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
    return keys;
}

void BM_IntMapInsert(benchmark::State& state) {
    const auto keys = IntKeys(state.range(0) != 0);
    for (auto _ : state) {
        IntMap map;
        // Integer keys make comparisons cheap, so tree descent, balancing and the one allocation
        // per node dominate.
        for (int k : keys) map.AddNode(new IntNode(k));
        benchmark::DoNotOptimize(map.GetRoot());
        state.PauseTiming();
        map.DeleteTree(map.GetRoot());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_IntMapInsert)->ArgName("ascending")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StdIntMapInsert(benchmark::State& state) {
    const auto keys = IntKeys(state.range(0) != 0);
    for (auto _ : state) {
        std::map<int, int> map;
        for (int k : keys) map.try_emplace(k, k);
        benchmark::DoNotOptimize(map.size());
        state.PauseTiming();
        map.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StdIntMapInsert)->ArgName("ascending")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_IntMapFind(benchmark::State& state) {
    const auto keys = IntKeys(false);
    IntMap map;
    for (int k : keys) map.AddNode(new IntNode(k));
    for (auto _ : state) {
        // IntKey takes the address of an int, not its value; binding by reference makes it point
        // into keys, which outlives the call.
        for (const int& k : keys) benchmark::DoNotOptimize(map.Find(IntKey(&k)));
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_IntMapFind)->Unit(benchmark::kMillisecond);

void BM_StdIntMapFind(benchmark::State& state) {
    const auto keys = IntKeys(false);
    std::map<int, int> map;
    for (int k : keys) map.try_emplace(k, k);
    for (auto _ : state) {
        for (int k : keys) benchmark::DoNotOptimize(map.find(k));
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StdIntMapFind)->Unit(benchmark::kMillisecond);

// ---- Base64 --------------------------------------------------------------

constexpr int kBlob = 10 << 20;

std::string RandomBytes(size_t n) {
    std::string bytes(n, '\0');
    std::mt19937 rng(7);
    // Keeps the low 8 bits of each draw; the fixed seed gives encoder and decoder benchmarks
    // identical input.
    for (char& b : bytes) b = static_cast<char>(rng());
    return bytes;
}

void BM_Base64Encode(benchmark::State& state) {
    const std::string bytes = RandomBytes(kBlob);
    for (auto _ : state) {
        char* text = Base64Encode(bytes.data(), kBlob);
        benchmark::DoNotOptimize(text);
        // The encoder's buffer belongs to the caller and is released with free, not delete; that
        // release is inside the timing.
        std::free(text);
    }
    state.SetBytesProcessed(state.iterations() * kBlob);
}
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond);

void BM_Base64Decode(benchmark::State& state) {
    const std::string bytes = RandomBytes(kBlob);
    char* encoded = Base64Encode(bytes.data(), kBlob);
    // Copied as a C string, up to the terminator, so the encoder's buffer can be freed before the
    // loop starts.
    const std::string text = encoded;
    std::free(encoded);
    for (auto _ : state) {
        // Length goes in as the size of the text and comes back as the number of decoded bytes, so
        // it must be set again for each call.
        int length = static_cast<int>(text.size());
        unsigned char* out = Base64Decode(text.c_str(), length);
        benchmark::DoNotOptimize(out);
        // Compares the size only: a decoder returning wrong bytes in the right number would still
        // pass.
        if (length != kBlob) state.SkipWithError("decoded length differs");
        std::free(out);
    }
    // Rate of the decoded bytes, to compare with encoding.
    state.SetBytesProcessed(state.iterations() * kBlob);
}
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
