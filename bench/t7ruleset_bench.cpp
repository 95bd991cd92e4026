// A whole generated rule set: reading with resolution, and printing, in
// bytes per second. Scale 1 is 10 000 rules, 20 000 network sets of 5
// entries, 5 000 service sets, 2 000 user sets and 500 connection objects;
// scale 4 has four times as many of each. Time per MB should not grow with
// the scale.

#include "transobj7/ruleobj7.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

namespace {

std::string Name(const char* prefix, int i) { return std::string(prefix) + std::to_string(i); }

// Fills a set in dependency order: the rules come last because they look up nets, services, users
// and connections by index, so those have to be in the set already. The caller owns the result.
std::unique_ptr<CT7RuleSet> Generate(int scale) {
    T7RegisterTypes();
    auto set = std::make_unique<CT7RuleSet>();
    (void)set->Rename("generated");
    const int nets = 20000 * scale, services = 5000 * scale, users = 2000 * scale, conns = 500 * scale,
              rules = 10000 * scale;
    for (int i = 0; i < nets; ++i) {
        auto* net = new CT7NetSet(set.get());
        (void)net->Rename(Name("net", i).c_str());
        for (int e = 0; e < 5; ++e) {
            auto* entry = new CT7NetEntry(set.get());
            const std::string address = "10." + std::to_string(i / 250 % 256) + "." + std::to_string(i % 250) +
                                        "." + std::to_string(e * 40);
            (void)entry->SetAddress(address.c_str());
            net->AddMember(entry, 1 << 30, 1);
        }
        set->AddNet(net, 1 << 30, 1);
    }
    for (int i = 0; i < services; ++i) {
        auto* srv = new CT7ServiceSet(set.get());
        (void)srv->Rename(Name("srv", i).c_str());
        set->AddService(srv, 1 << 30, 1);
    }
    for (int i = 0; i < users; ++i) {
        auto* user = new CT7UserSet(set.get());
        (void)user->Rename(Name("user", i).c_str());
        set->AddUser(user, 1 << 30, 1);
    }
    for (int i = 0; i < conns; ++i) {
        auto* conn = new CT7ConnStd(set.get());
        (void)conn->Rename(Name("conn", i).c_str());
        set->AddConn(conn, 1 << 30, 1);
    }
    // The modulo keeps each index inside its list. At scale 1, rule 9999 takes source net 9999,
    // destination net 69994 % 20000 = 9994, service 4999, user 1999 and connection 499, so
    // services, users and connections are shared between rules.
    for (int i = 0; i < rules; ++i) {
        auto* rule = new CT7Rule(set.get());
        (void)rule->Rename(Name("rule", i).c_str());
        (void)rule->SetSrcRef(set->GetNetAt(i % nets));
        (void)rule->SetDstRef(set->GetNetAt((i * 7 + 1) % nets));
        (void)rule->SetSrvRef(set->GetServiceAt(i % services));
        (void)rule->SetUserRef(set->GetUserAt(i % users));
        auto* pass = new CT7ActionPass(set.get());
        (void)pass->SetConnRef(set->GetConnAt(i % conns));
        rule->SetAction(pass, 1);
        set->AddRule(rule, 1 << 30, 1);
    }
    return set;
}

// Builds the text for a scale on first use and keeps it, so both benchmarks and their repeated
// runs share one copy. Adding another scale to the std::map leaves references handed out earlier
// valid.
const CBasicString& Text(int scale) {
    static std::map<int, CBasicString> texts;
    CBasicString& text = texts[scale];
    if (text.IsEmpty()) Generate(scale)->PrintTo(text, 0, 1);
    return text;
}

void BM_RuleSetReadAndResolve(benchmark::State& state) {
    // Besides fetching the text outside the timed loop, the first call registers the types through
    // Generate, which has to happen before anything is read.
    const CBasicString& text = Text(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int pos = 0;
        CT7Obj* object = nullptr;
        if (!T7ReadObject(text, pos, object, nullptr).IsOk() || object->AsRuleSet() == nullptr) {
            state.SkipWithError("the generated rule set does not read");
            delete object;
            break;
        }
        object->AsRuleSet()->Resolve();
        // Destroying the object tree is kept out of the measured time, which covers reading and
        // Resolve only.
        state.PauseTiming();
        delete object;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.Length());
}

void BM_RuleSetPrint(benchmark::State& state) {
    const CBasicString& text = Text(static_cast<int>(state.range(0)));
    int pos = 0;
    CT7Obj* object = nullptr;
    if (!T7ReadObject(text, pos, object, nullptr).IsOk()) {
        state.SkipWithError("the generated rule set does not read");
        return;
    }
    // Owns the tree until after the loop, so its destruction is not timed. Resolve also runs just
    // once, before timing starts.
    std::unique_ptr<CT7Obj> set(object);
    set->AsRuleSet()->Resolve();
    for (auto _ : state) {
        // A new string each time makes every iteration pay for growing the output from empty.
        CBasicString out;
        set->PrintTo(out, 0, 1);
        benchmark::DoNotOptimize(out.Length());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.Length());
}

BENCHMARK(BM_RuleSetReadAndResolve)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuleSetPrint)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
