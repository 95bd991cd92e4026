// The diff of two ordered rule lists of 10 000 rules: 1 % of the rules
// edited and 20 moved, and a list against its reverse; each with and without
// a result tree. Beside them, printing both lists once: every comparison
// prints each side at least once, so that is the floor.

#include "transobj7/ruleobj7.h"
#include "transobj7/t7diff.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRules = 10000;

struct Lists {
    std::vector<std::unique_ptr<CT7Rule>> rules;
    CT7RuleArray first;
    CT7RuleArray second;
};

CT7Rule* NewRule(Lists& lists, int i, const char* comment) {
    auto rule = std::make_unique<CT7Rule>();
    (void)rule->Rename(("rule " + std::to_string(i)).c_str());
    (void)rule->SetComment(comment);
    lists.rules.push_back(std::move(rule));
    return lists.rules.back().get();
}

// Two copies of one list: every hundredth rule edited on the second side,
// and 20 rules taken out and put back elsewhere.
const Lists& Edited() {
    static Lists lists;
    if (lists.first.Count() != 0) return lists;
    std::vector<CT7Rule*> second;
    for (int i = 0; i < kRules; ++i) {
        lists.first.Add(NewRule(lists, i, "allow the office"));
        second.push_back(NewRule(lists, i, i % 100 == 7 ? "allow the office and the lab" : "allow the office"));
    }
    for (int m = 0; m < 20; ++m) {
        const size_t from = static_cast<size_t>(m * 487 + 13) % second.size();
        CT7Rule* moved = second[from];
        second.erase(second.begin() + static_cast<long>(from));
        const size_t to = static_cast<size_t>(m * 7919 + 5000) % second.size();
        second.insert(second.begin() + static_cast<long>(to), moved);
    }
    for (CT7Rule* rule : second) lists.second.Add(rule);
    return lists;
}

const Lists& Reversed() {
    static Lists lists;
    if (lists.first.Count() != 0) return lists;
    std::vector<CT7Rule*> second;
    for (int i = 0; i < kRules; ++i) {
        lists.first.Add(NewRule(lists, i, "allow"));
        second.push_back(NewRule(lists, i, "allow"));
    }
    for (auto it = second.rbegin(); it != second.rend(); ++it) lists.second.Add(*it);
    return lists;
}

void Diff(benchmark::State& state, const Lists& lists, bool withTree) {
    for (auto _ : state) {
        CT7DiffSection root;
        benchmark::DoNotOptimize(T7DiffRuleArray(withTree ? &root : nullptr, lists.first, lists.second, 0));
    }
}

void BM_DiffEdited(benchmark::State& state) { Diff(state, Edited(), state.range(0) != 0); }
void BM_DiffReversed(benchmark::State& state) { Diff(state, Reversed(), state.range(0) != 0); }

void BM_PrintBothSides(benchmark::State& state) {
    const Lists& lists = Edited();
    for (auto _ : state) {
        CBasicString text;
        for (const CT7RuleArray* list : {&lists.first, &lists.second})
            for (int i = 0; i < list->Count(); ++i) {
                text = "";
                list->GetAt(i)->Print(text, 0, 1);
                benchmark::DoNotOptimize(text.CStr());
            }
    }
}

BENCHMARK(BM_DiffEdited)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffReversed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintBothSides)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
