// A whole rule set read from and written to the T-Series variables: a
// generated map with 10 000 access rules and 20 000 network objects (plus
// 200 services and 20 connection objects). The floor beside them builds an
// std::map with the same keys and values and walks it once. The import reads
// network objects up to index 999 only (the family's limit), so the rules
// refer to those; the other 19 000 stay in the map it searches.

#include "transobj7/VfwVarMap.h"
#include "transobj7/ruleobj7.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Builds an indexed variable name: Key("fw_net_obj_name", 3) gives |fw_net_obj_name[3].
std::string Key(const char* variable, int n) { return std::string("|") + variable + "[" + std::to_string(n) + "]"; }

// Built once, on the first call, and shared by reference. The keys are all distinct: 4 for each
// net, 3 for each service, 2 for each connection and 12 for each rule, which makes 80000 + 600 +
// 40 + 120000 = 200640 pairs.
const Pairs& Generated() {
    static const Pairs pairs = [] {
        Pairs out;
        const int nets = 20000, services = 200, conns = 20, rules = 10000;
        for (int i = 0; i < nets; ++i) {
            // Net 260 gets the base 10.1.10. and, with 20000 nets, the second octet stops at 79,
            // so no two nets share a base.
            const std::string base = "10." + std::to_string(i / 250 % 256) + "." + std::to_string(i % 250) + ".";
            out.emplace_back(Key("fw_net_obj_name", i), "net" + std::to_string(i));
            out.emplace_back(Key("fw_net_obj_desc", i), "generated");
            out.emplace_back(Key("fw_net_obj_inc_members", i), "inc^" + base + "0/28,inc^" + base + "100");
            // The excluded .5 lies inside the included 0/28, which spans .0 to .15, so the
            // exclusion takes something away from the set.
            out.emplace_back(Key("fw_net_obj_exc_members", i), "exc^" + base + "5");
        }
        for (int i = 0; i < services; ++i) {
            out.emplace_back(Key("fw_svc_obj_name", i), "srv" + std::to_string(i));
            out.emplace_back(Key("fw_svc_obj_proto", i), "6");
            out.emplace_back(Key("fw_svc_obj_port_range", i), std::to_string(1000 + i));
        }
        for (int i = 0; i < conns; ++i) {
            out.emplace_back(Key("fw_conn_obj_name", i), "conn" + std::to_string(i));
            out.emplace_back(Key("fw_conn_obj_nat_type", i), "dyn");
        }
        // Rules refer to objects by name, so the prefixes and ranges used here must match the
        // entries generated above. Rule 25, for example, uses conn5.
        for (int i = 0; i < rules; ++i) {
            out.emplace_back(Key("fw_access_rule_name", i), "rule" + std::to_string(i));
            out.emplace_back(Key("fw_access_rule_desc", i), "generated rule");
            out.emplace_back(Key("fw_access_rule_action", i), i % 3 == 0 ? "Block" : "Allow");
            out.emplace_back(Key("fw_access_rule_connection", i), "conn" + std::to_string(i % conns));
            // Sources are the even nets and destinations the odd ones, all below 1000, so a rule
            // never has the same net on both sides: rule 700 goes from net400 to net401. The pairs
            // repeat every 500 rules.
            out.emplace_back(Key("fw_access_rule_src_inc", i),
                             "incobj^net" + std::to_string(2 * i % 1000) + ",incip^192.168." + std::to_string(i % 256) + ".0/24");
            out.emplace_back(Key("fw_access_rule_src_exc", i), "excip^192.168." + std::to_string(i % 256) + ".1");
            out.emplace_back(Key("fw_access_rule_dst_inc", i), "incobj^net" + std::to_string((2 * i + 1) % 1000));
            // Two different services, seven apart and wrapping at 200: rule 195 gets srv195 and
            // srv2.
            out.emplace_back(Key("fw_access_rule_sel_services", i),
                             "srv" + std::to_string(i % services) + ",srv" + std::to_string((i + 7) % services));
            out.emplace_back(Key("fw_access_rule_bw_prio", i), "business");
            out.emplace_back(Key("fw_access_rule_app_policy", i), "report");
            out.emplace_back(Key("fw_access_rule_sel_apps", i), "1,7,200");
            out.emplace_back(Key("fw_access_rule_max_sess", i), "100");
        }
        return out;
    }();
    return pairs;
}

// Copies the shared pairs into a new map. Both callers do this before their loop, so the cost of
// filling it is not measured.
mp2map Vars() {
    mp2map vars;
    for (const auto& [key, value] : Generated()) (void)vars.Add(CBasicString(key.c_str()), CBasicString(value.c_str()));
    return vars;
}

void BM_Import(benchmark::State& state) {
    T7RegisterTypes();
    const mp2map vars = Vars();
    for (auto _ : state) {
        // A new set for each iteration keeps imports from piling up; its construction and
        // destruction are part of the measured time.
        CT7RuleSet set;
        const CStatus status = set.ConvertFromVfw(vars, 0);
        if (!status.IsOk()) state.SkipWithError(status.Text().CStr());
        benchmark::DoNotOptimize(set.RuleCount());
    }
    state.counters["entries"] = vars.Count();
}

void BM_Export(benchmark::State& state) {
    T7RegisterTypes();
    const mp2map vars = Vars();
    // Imported once, outside the timing, and then exported again in each iteration.
    CT7RuleSet set;
    const CStatus status = set.ConvertFromVfw(vars, 0);
    if (!status.IsOk()) state.SkipWithError(status.Text().CStr());
    size_t written = 0;
    for (auto _ : state) {
        // Starts empty each time, so every export pays for inserting all its entries, as the
        // import map floor does.
        mp2map out;
        const CStatus result = set.ConvertToVfw(out, 0);
        if (!result.IsOk()) state.SkipWithError(result.Text().CStr());
        // Overwritten by each iteration, so the counter shows the size of the last export, not a
        // sum.
        written = static_cast<size_t>(out.Count());
    }
    state.counters["written"] = static_cast<double>(written);
}

// The floor: every key of the import map put into an ordered string map and
// walked once.
void BM_MapFloor(benchmark::State& state) {
    // Reads the pairs directly, without going through mp2map, so the result depends on std::map
    // and std::string alone.
    const Pairs& pairs = Generated();
    for (auto _ : state) {
        std::map<std::string, std::string> map;
        for (const auto& [key, value] : pairs) map.emplace(key, value);
        size_t bytes = 0;
        // Adding up the lengths makes the walk visit every node, and the sum is then used so that
        // the loop cannot be optimized away.
        for (const auto& [key, value] : map) bytes += key.size() + value.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["entries"] = static_cast<double>(pairs.size());
}

// There is no size argument: the three times are meant to be compared with each other at this one
// size.
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
