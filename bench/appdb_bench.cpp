// The application database on a generated file of 20 000 applications
// (three levels deep, one in twenty with relations): load and link against a
// plain parser of the same file, measured side by side in each iteration; a
// lookup by id is one tree search (tens of ns); a lookup by name folds the
// name and searches once.

#include "transobj7/AppDB.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kApplications = 20000;

std::string AppName(int id) { return "Application " + std::to_string(id); }

// Ids 1..count/20 top-level, the next count/4 their children, the rest
// grandchildren (for 20 000: 1000, 5000, 14 000).
std::vector<std::string> MakeLines(int count = kApplications) {
    std::mt19937 random(14);
    const int topLevel = count / 20;
    const int secondLevel = count / 4;
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(count) + 1);
    lines.emplace_back("# generated application ids");
    for (int id = 1; id <= count; ++id) {
        int parent = 0;
        if (id > topLevel + secondLevel) {
            parent = topLevel + 1 + static_cast<int>(random() % static_cast<unsigned>(secondLevel));
        } else if (id > topLevel) {
            parent = 1 + static_cast<int>(random() % static_cast<unsigned>(topLevel));
        }
        std::string relations;
        if (random() % 20 == 0) {
            relations = AppName(1 + static_cast<int>(random() % static_cast<unsigned>(count))) + ":3," +
                        AppName(1 + static_cast<int>(random() % static_cast<unsigned>(count))) + ":1";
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
    explicit GeneratedFile(int count = kApplications) {
        const char* base = std::getenv("TMPDIR");
        m_path = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/appid.XXXXXX";
        const int fd = mkstemp(m_path.data());
        if (fd < 0) std::abort();
        std::string text;
        for (const std::string& line : MakeLines(count)) text += line + "\r\n";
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

// The plain parser the database is measured against: the file read whole,
// each line split at "|", the records in one vector of exactly their number
// with a hash index by id and one by lower-cased name, then parent links by id.
struct PlainApp {
    int id = 0;
    int parentId = 0;
    int category = 0;
    int risk = 0;
    int properties = 0;
    std::string name;
    std::string description;
    std::string relations;
    PlainApp* parent = nullptr;
};

struct PlainDB {
    std::vector<PlainApp> apps;
    std::unordered_map<int, PlainApp*> byId;
    std::unordered_map<std::string, PlainApp*> byName;
};

int PlainInt(std::string_view field) {
    int value = 0;
    std::from_chars(field.data(), field.data() + field.size(), value);
    return value;
}

std::unique_ptr<PlainDB> PlainLoad(const char* path) {
    auto db = std::make_unique<PlainDB>();
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    std::string text;
    char chunk[65536];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
    std::fclose(file);
    std::string_view fields[16];
    for (size_t begin = 0; begin < text.size();) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + begin, end - begin);
        begin = end + 1;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        size_t n = 0;
        for (size_t start = 0; n < 16;) {
            const size_t bar = line.find('|', start);
            fields[n++] = line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
            if (bar == std::string_view::npos) break;
            start = bar + 1;
        }
        for (size_t i = n; i < 16; ++i) fields[i] = {};
        PlainApp& app = db->apps.emplace_back();
        app.id = PlainInt(fields[0]);
        app.parentId = PlainInt(fields[1]);
        app.name = fields[6];
        app.category = PlainInt(fields[7]);
        app.risk = PlainInt(fields[8]);
        app.properties = PlainInt(fields[9]);
        app.relations = fields[10];
        app.description = fields[11];
    }
    // Exactly as many slots as records: the baseline holds no spare room.
    db->apps.shrink_to_fit();
    db->byId.reserve(db->apps.size());
    db->byName.reserve(db->apps.size());
    for (PlainApp& app : db->apps) {
        db->byId.emplace(app.id, &app);
        std::string lower = app.name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        db->byName.emplace(std::move(lower), &app);
    }
    for (PlainApp& app : db->apps) {
        const auto parent = db->byId.find(app.parentId);
        if (parent != db->byId.end() && parent->second != &app) app.parent = parent->second;
    }
    return db;
}

using Clock = std::chrono::steady_clock;

// Large blocks (a big vector, for one) are mapped by the C library on their
// own and counted apart from the heap's chunks: both count.
size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Each iteration loads the same file with the plain parser and with the
// database; both are freed outside the clock. Reported: ms of each, the time
// and heap ratios (database / plain) and heap bytes per record.
void LoadAndLink(benchmark::State& state, const GeneratedFile& file, int count) {
    double ours = 0;
    double plain = 0;
    size_t ourHeap = 0;
    size_t plainHeap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        size_t before = HeapInUse();
        state.ResumeTiming();
        Clock::time_point start = Clock::now();
        std::unique_ptr<PlainDB> reference = PlainLoad(file.Path());
        plain += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        if (reference == nullptr || reference->apps.size() != static_cast<size_t>(count))
            state.SkipWithError("plain load failed");
        plainHeap = HeapInUse() - before;
        reference.reset();
        before = HeapInUse();
        state.ResumeTiming();

        start = Clock::now();
        auto db = std::make_unique<CT7AppDB>();
        if (!db->Load(file.Path()).IsOk()) state.SkipWithError("load failed");
        ours += std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(db->Count());
        // Freeing is not part of the load.
        state.PauseTiming();
        ourHeap = HeapInUse() - before;
        db.reset();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["ms"] = ours * 1e3 / n;
    state.counters["plain_ms"] = plain * 1e3 / n;
    state.counters["time_ratio"] = plain > 0 ? ours / plain : 0;
    state.counters["heap_per_record"] = static_cast<double>(ourHeap) / count;
    state.counters["plain_heap_per_record"] = static_cast<double>(plainHeap) / count;
    const double heapRatio = plainHeap > 0 ? static_cast<double>(ourHeap) / static_cast<double>(plainHeap) : 0;
    state.counters["heap_ratio"] = heapRatio;
    state.SetLabel(std::string("heap goal <= 2x the exact-size baseline: ") + (heapRatio <= 2.0 ? "met" : "NOT met"));
}

void BM_LoadAndLink(benchmark::State& state) { LoadAndLink(state, File(), kApplications); }
BENCHMARK(BM_LoadAndLink)->Unit(benchmark::kMillisecond);

// The sizes the per-record cost is compared over.
void ScalingSizes(benchmark::internal::Benchmark* bench) {
    for (int count : {20000, 40000, 80000, 160000, 320000}) bench->Arg(count);
}

// 20 000 to 320 000 records: the time per record should stay flat.
void BM_LoadAndLinkScaling(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const GeneratedFile file(count);
    LoadAndLink(state, file, count);
    state.counters["ns_per_record"] = state.counters["ms"] * 1e6 / count;
}
BENCHMARK(BM_LoadAndLinkScaling)->Apply(ScalingSizes)->Unit(benchmark::kMillisecond);

// The same loads as a user's process sees them: before each load the heap
// hands its free pages back (outside the clock), so every load, at any size,
// writes into fresh pages; in each iteration a load of 20 000 records is the
// reference. Reported: ns per record at this size and at 20 000, and their
// ratio (flat is 1).
void BM_FreshLoadPerRecord(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const GeneratedFile file(count);
    auto timedLoad = [&state](const char* path) {
        malloc_trim(0);
        const Clock::time_point start = Clock::now();
        auto db = std::make_unique<CT7AppDB>();
        if (!db->Load(path).IsOk()) state.SkipWithError("load failed");
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(db->Count());
        db.reset();
        return seconds;
    };
    double ours = 0;
    double reference = 0;
    for (auto _ : state) {
        reference += timedLoad(File().Path());
        ours += timedLoad(file.Path());
    }
    const double n = static_cast<double>(state.iterations());
    const double perRecord = ours * 1e9 / n / count;
    const double referencePerRecord = reference * 1e9 / n / kApplications;
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["ns_per_record"] = perRecord;
    state.counters["ns_per_record_20000"] = referencePerRecord;
    state.counters["per_record_ratio"] = referencePerRecord > 0 ? perRecord / referencePerRecord : 0;
}
BENCHMARK(BM_FreshLoadPerRecord)->Apply(ScalingSizes)->Unit(benchmark::kMillisecond);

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

// The first link of freshly parsed records, as Load does it; the parsing
// runs outside the clock.
void BM_LinkHierarchy(benchmark::State& state) {
    const std::vector<std::string> lines = MakeLines();
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<CT7AppDB>();
        CBasicString line;
        for (const std::string& text : lines) {
            line.Assign(text.data(), 0, static_cast<int>(text.size()));
            if (!db->ParseLine(line).IsOk()) state.SkipWithError("parse failed");
        }
        state.ResumeTiming();
        db->LinkHierarchy();
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kApplications);
}
BENCHMARK(BM_LinkHierarchy)->Unit(benchmark::kMillisecond);

// Linking an already linked database again (the maps of the first link are
// still filled).
void BM_RelinkHierarchy(benchmark::State& state) {
    CT7AppDB db;
    CBasicString line;
    for (const std::string& text : MakeLines()) {
        line.Assign(text.data(), 0, static_cast<int>(text.size()));
        if (!db.ParseLine(line).IsOk()) state.SkipWithError("parse failed");
    }
    db.LinkHierarchy();
    for (auto _ : state) db.LinkHierarchy();
    state.SetItemsProcessed(state.iterations() * kApplications);
}
BENCHMARK(BM_RelinkHierarchy)->Unit(benchmark::kMillisecond);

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
