// Rule-set object text: tokenizing, reading and printing a generated text of
// 10 and 40 MB (objects nested 5 levels), beside a baseline that only finds
// the matching braces of the same bytes with memchr. Bytes per second are
// reported for each; time per MB should not grow with the size.

#include "rules/T7Probe.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kDepth = 5;
constexpr int kFanOut = 4;

void AppendObject(std::string& out, int level, int& serial) {
    const std::string tabs(static_cast<size_t>(level), '\t');
    out += tabs + "Probe{\n";
    out += tabs + "\tname={object " + std::to_string(serial++) + "}\n";
    out += tabs + "\toid={17," + std::to_string(serial) + ",1700000000}\n";
    out += tabs + "\treadOnly={0}\n" + tabs + "\torigin={generated}\n" + tabs + "\tglobal={0}\n";
    out += tabs + "\tcomment={level " + std::to_string(level) + "|second line}\n";
    if (level + 1 < kDepth) {
        out += tabs + "\tmembers={\n";
        for (int i = 0; i < kFanOut; ++i) AppendObject(out, level + 2, serial);
        out += tabs + "\t}\n";
    }
    out += tabs + "}\n";
}

// Top-level objects, each nested kDepth levels, until `bytes` are reached.
const std::string& Text(size_t bytes) {
    static std::string texts[2];
    std::string& text = texts[bytes > (20u << 20) ? 1 : 0];
    if (text.empty()) {
        int serial = 0;
        while (text.size() < bytes) AppendObject(text, 0, serial);
    }
    return text;
}

const CBasicString& TextString(size_t bytes) {
    static CBasicString strings[2];
    CBasicString& s = strings[bytes > (20u << 20) ? 1 : 0];
    if (s.IsEmpty()) s = Text(bytes).c_str();
    return s;
}

size_t Bytes(const benchmark::State& state) { return static_cast<size_t>(state.range(0)) << 20; }

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Baseline: depth tracking over every brace, found with memchr.
void BM_BraceScan(benchmark::State& state) {
    const std::string& text = Text(Bytes(state));
    for (auto _ : state) {
        const char* p = text.data();
        const char* end = p + text.size();
        const char* open = static_cast<const char*>(std::memchr(p, '{', text.size()));
        const char* close = static_cast<const char*>(std::memchr(p, '}', text.size()));
        long depth = 0, objects = 0;
        while (open != nullptr || close != nullptr) {
            if (close == nullptr || (open != nullptr && open < close)) {
                ++depth;
                open = static_cast<const char*>(std::memchr(open + 1, '{', static_cast<size_t>(end - open - 1)));
            } else {
                if (--depth == 0) ++objects;
                close = static_cast<const char*>(std::memchr(close + 1, '}', static_cast<size_t>(end - close - 1)));
            }
        }
        benchmark::DoNotOptimize(objects);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Tokenizes every object and, level by level, the member objects in its values.
void TokenizeAll(const CBasicString& text, long& objects) {
    int pos = 0;
    CBasicString type;
    mp2map tags;
    for (;;) {
        while (pos < text.Length() && IsSpace(text.CStr()[pos])) ++pos;
        if (pos >= text.Length()) return;
        if (!T7TokenizeObject(text, pos, type, tags).IsOk()) return;
        ++objects;
        if (const mp2mapNode* members = tags.Find("members")) {
            const CBasicString inner(members->GetValue());
            TokenizeAll(inner, objects);
        }
    }
}

void BM_Tokenize(benchmark::State& state) {
    const CBasicString& text = TextString(Bytes(state));
    for (auto _ : state) {
        long objects = 0;
        TokenizeAll(text, objects);
        benchmark::DoNotOptimize(objects);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.Length());
}

std::vector<std::unique_ptr<CT7Obj>> ReadAll(const CBasicString& text) {
    std::vector<std::unique_ptr<CT7Obj>> objects;
    int pos = 0;
    for (;;) {
        while (pos < text.Length() && IsSpace(text.CStr()[pos])) ++pos;
        if (pos >= text.Length()) break;
        CT7Obj* object = nullptr;
        if (!T7ReadObject(text, pos, object, nullptr).IsOk()) break;
        objects.emplace_back(object);
    }
    return objects;
}

void BM_Read(benchmark::State& state) {
    T7RegisterProbe();
    const CBasicString& text = TextString(Bytes(state));
    for (auto _ : state) {
        auto objects = ReadAll(text);
        benchmark::DoNotOptimize(objects.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.Length());
}

void BM_Print(benchmark::State& state) {
    T7RegisterProbe();
    const CBasicString& text = TextString(Bytes(state));
    const auto objects = ReadAll(text);
    int64_t printed = 0;
    for (auto _ : state) {
        CBasicString out;
        for (const auto& object : objects) object->Print(out, 0, 1);
        printed = out.Length();
        benchmark::DoNotOptimize(out.CStr());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * printed);
}

// The 10 MB objects printed range(0) / 10 times into one text: the output
// grows like BM_Print's while the objects stay the same.
void BM_PrintRepeated(benchmark::State& state) {
    T7RegisterProbe();
    const CBasicString& text = TextString(10u << 20);
    const auto objects = ReadAll(text);
    int64_t printed = 0;
    for (auto _ : state) {
        CBasicString out;
        for (int64_t k = 0; k < state.range(0) / 10; ++k)
            for (const auto& object : objects) object->Print(out, 0, 1);
        printed = out.Length();
        benchmark::DoNotOptimize(out.CStr());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * printed);
}

}  // namespace

BENCHMARK(BM_PrintRepeated)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BraceScan)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tokenize)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Print)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

// glibc hands blocks of 32 MB and more out as fresh mappings and gives them
// back on free, so every iteration at 40 MB would pay the kernel's page
// faults for the whole output again while 10 MB reuses its pages. Keeping
// freed memory in the process makes both sizes measure the same work.
// (Without it print at 40 MB runs at about 40% of the 10 MB rate.)
int main(int argc, char** argv) {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
