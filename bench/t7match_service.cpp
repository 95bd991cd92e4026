// Service matching: a service set of 5 000 entries asked random connections,
// beside a plain loop over (protocol, low, high) triples that answers the same
// question for the same entries. Both report the time per entry visited (the
// walk stops at the first entry that covers the connection).

#include "transobj7/ruleobj7.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kEntries = 5000;
constexpr int kConnections = 100000;

struct Triple {
    int protocol;
    int low;
    int high;
    int entry;  // index of the entry the range belongs to
};

struct Connection {
    int protocol;
    int port;
};

// The fixture: one set in a rule set, the same entries as triples, and the
// connections, all from one seed.
struct Fixture {
    CT7RuleSet owner;
    CT7ServiceSet* set = nullptr;
    std::vector<Triple> triples;
    std::vector<Connection> connections;
    std::vector<int> visits;  // entries a first-match walk visits per connection

    Fixture() {
        std::mt19937 random(42);
        set = new CT7ServiceSet(&owner);
        (void)set->Rename("big");
        owner.AddService(set, 1 << 30, 1);
        for (int i = 0; i < kEntries; ++i) {
            const unsigned kind = random() % 100;
            CT7ServiceEntry* entry;
            if (kind < 70) {
                entry = new CT7ServiceEntryTCP(&owner);
            } else if (kind < 98) {
                entry = new CT7ServiceEntryUDP(&owner);
            } else {
                entry = new CT7ServiceEntryOther(&owner);
                entry->m_protocol = 47;
            }
            const int ranges = 1 + static_cast<int>(random() % 3);
            for (int r = 0; r < ranges; ++r) {
                const int low = 1 + static_cast<int>(random() % 65000);
                const int high = low + static_cast<int>(random() % 8);
                entry->AddPortLimit(low, high);
                triples.push_back({entry->m_protocol, low, high, i});
            }
            if (entry->m_protocol != 6 && entry->m_protocol != 17) triples.push_back({entry->m_protocol, 0, 65535, i});
            set->AddMember(entry, i, 1);
        }
        for (int i = 0; i < kConnections; ++i)
            connections.push_back({random() % 2 == 0 ? 6 : 17, static_cast<int>(random() % 65536)});
        for (const Connection& c : connections) {
            const int first = PlainFirst(c);
            visits.push_back(first < kEntries ? first + 1 : kEntries);
        }
    }

    // The first entry covering the connection, or kEntries.
    int PlainFirst(const Connection& c) const {
        for (const Triple& t : triples)
            if (t.protocol == c.protocol && t.low <= c.port && c.port <= t.high) return t.entry;
        return kEntries;
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_ServiceSetMatch(benchmark::State& state) {
    Fixture& f = Shared();
    size_t next = 0;
    int64_t visited = 0;
    for (auto _ : state) {
        const Connection& c = f.connections[next];
        benchmark::DoNotOptimize(f.set->MatchConnection(c.protocol, 0, c.port, nullptr, 0, nullptr, 0));
        visited += f.visits[next];
        next = (next + 1) % f.connections.size();
    }
    state.counters["per_entry"] =
        benchmark::Counter(static_cast<double>(visited), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PlainTripleLoop(benchmark::State& state) {
    Fixture& f = Shared();
    size_t next = 0;
    int64_t visited = 0;
    for (auto _ : state) {
        const Connection& c = f.connections[next];
        benchmark::DoNotOptimize(f.PlainFirst(c));
        visited += f.visits[next];
        next = (next + 1) % f.connections.size();
    }
    state.counters["per_entry"] =
        benchmark::Counter(static_cast<double>(visited), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The two answers agree on the first 2 000 connections (a check, run once).
void BM_AnswersAgree(benchmark::State& state) {
    Fixture& f = Shared();
    int64_t disagree = 0;
    for (auto _ : state) {
        disagree = 0;
        for (size_t i = 0; i < 2000; ++i) {
            const Connection& c = f.connections[i];
            disagree += (f.set->MatchConnection(c.protocol, 0, c.port, nullptr, 0, nullptr, 0) == 1) !=
                        (f.PlainFirst(c) < kEntries);
        }
    }
    state.counters["disagree"] = static_cast<double>(disagree);
}

}  // namespace

BENCHMARK(BM_ServiceSetMatch);
BENCHMARK(BM_PlainTripleLoop);
BENCHMARK(BM_AnswersAgree)->Iterations(1)->Unit(benchmark::kMillisecond);

