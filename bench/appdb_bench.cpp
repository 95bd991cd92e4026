// The application database on a generated file of 20 000 applications
// (three levels deep, one in twenty with relations): loading and linking
// should stay under 50 ms; a lookup by id is one tree search (tens of ns);
// a lookup by name folds the name and searches once.

#include "transobj7/AppDB.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kApplications = 20000;
constexpr int kTopLevel = 1000;
constexpr int kSecondLevel = 5000;

std::string AppName(int id) { return "Application " + std::to_string(id); }

// Ids 1..1000 top-level, 1001..6000 their children, the rest grandchildren.
std::vector<std::string> MakeLines() {
    std::mt19937 random(14);
    std::vector<std::string> lines;
    lines.reserve(kApplications + 1);
    lines.emplace_back("# generated application ids");
    for (int id = 1; id <= kApplications; ++id) {
        int parent = 0;
        if (id > kTopLevel + kSecondLevel) {
            parent = kTopLevel + 1 + static_cast<int>(random() % kSecondLevel);
        } else if (id > kTopLevel) {
            parent = 1 + static_cast<int>(random() % kTopLevel);
        }
        std::string relations;
        if (random() % 20 == 0) {
            relations = AppName(1 + static_cast<int>(random() % kApplications)) + ":3," +
                        AppName(1 + static_cast<int>(random() % kApplications)) + ":1";
        }
        lines.push_back(std::to_string(id) + "|" + std::to_string(parent) + "|1|2|3|4|" + AppName(id) + "|" +
                        std::to_string(id % 20) + "|" + std::to_string(id % 5 + 1) + "|" + std::to_string(id % 8192) +
                        "|" + relations + "|Description of application " + std::to_string(id) +
                        "\\nwith a second line of text that is about as long as real ones are|0|0|text|0");
    }
    return lines;
}

class GeneratedFile {
public:
    GeneratedFile() {
        const char* base = std::getenv("TMPDIR");
        m_path = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/appid_20k.XXXXXX";
        const int fd = mkstemp(m_path.data());
        if (fd < 0) std::abort();
        std::string text;
        for (const std::string& line : MakeLines()) text += line + "\r\n";
        if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
        close(fd);
    }
    ~GeneratedFile() { unlink(m_path.c_str()); }
    const char* Path() const { return m_path.c_str(); }

private:
    std::string m_path;
};

const GeneratedFile& File() {
    static const GeneratedFile file;
    return file;
}

void BM_LoadAndLink(benchmark::State& state) {
    for (auto _ : state) {
        auto db = std::make_unique<CT7AppDB>();
        if (!db->Load(File().Path()).IsOk()) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(db->Count());
        // Freeing is not part of the load.
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kApplications);
}
BENCHMARK(BM_LoadAndLink)->Unit(benchmark::kMillisecond);

void BM_ParseLines(benchmark::State& state) {
    const std::vector<std::string> lines = MakeLines();
    for (auto _ : state) {
        auto db = std::make_unique<CT7AppDB>();
        CBasicString line;
        for (const std::string& text : lines) {
            line.Assign(text.data(), 0, static_cast<int>(text.size()));
            if (!db->ParseLine(line).IsOk()) state.SkipWithError("parse failed");
        }
        benchmark::DoNotOptimize(db->Count());
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kApplications);
}
BENCHMARK(BM_ParseLines)->Unit(benchmark::kMillisecond);

void BM_LinkHierarchy(benchmark::State& state) {
    CT7AppDB db;
    CBasicString line;
    for (const std::string& text : MakeLines()) {
        line.Assign(text.data(), 0, static_cast<int>(text.size()));
        if (!db.ParseLine(line).IsOk()) state.SkipWithError("parse failed");
    }
    for (auto _ : state) db.LinkHierarchy();
    state.SetItemsProcessed(state.iterations() * kApplications);
}
BENCHMARK(BM_LinkHierarchy)->Unit(benchmark::kMillisecond);

// One million lookups of random ids, a tenth of them absent.
void BM_Lookup1M(benchmark::State& state) {
    CT7AppDB db;
    if (!db.Load(File().Path()).IsOk()) state.SkipWithError("load failed");
    std::mt19937 random(7);
    std::vector<int> ids(1000000);
    for (int& id : ids) id = 1 + static_cast<int>(random() % (kApplications + kApplications / 9));
    const CT7AppMap& map = db.AppMap();
    for (auto _ : state) {
        int found = 0;
        for (int id : ids) found += map.Lookup(id) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}
BENCHMARK(BM_Lookup1M)->Unit(benchmark::kMillisecond);

// The icon walk of the renderers: from a record up to its top-level ancestor.
void BM_WalkToTop(benchmark::State& state) {
    CT7AppDB db;
    if (!db.Load(File().Path()).IsOk()) state.SkipWithError("load failed");
    std::mt19937 random(9);
    std::vector<int> ids(100000);
    for (int& id : ids) id = 1 + static_cast<int>(random() % kApplications);
    for (auto _ : state) {
        int sum = 0;
        for (int id : ids) {
            const CT7AppRecord* r = db.AppMap().Lookup(id);
            while (r->m_pParent != nullptr) r = r->m_pParent;
            sum += r->m_nId;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}
BENCHMARK(BM_WalkToTop)->Unit(benchmark::kMillisecond);

// 1000 names in mixed letter case.
void BM_FindByName(benchmark::State& state) {
    CT7AppDB db;
    if (!db.Load(File().Path()).IsOk()) state.SkipWithError("load failed");
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        std::string name = AppName(1 + i * 19);
        if (i % 2 == 0) name[0] = 'a';
        if (i % 3 == 0) name[1] = 'P';
        names.push_back(name);
    }
    for (auto _ : state) {
        int found = 0;
        for (const std::string& name : names) found += db.FindByName(name.c_str()) != nullptr;
        if (found != 1000) state.SkipWithError("name not found");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FindByName)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
