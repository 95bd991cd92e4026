// One document of many reports: the per-user report over a directory group
// of 10 000 users, about 20 000 reports (a user's traffic report and a
// second report of their web use), each with a headline and tables of 40
// rows, so each report takes about two pages and the document over 40 000.
// Reported: pages, the bytes of the saved file, the process's peak resident
// size, and the heap in use at each stage (mallinfo2: the collection built,
// the document drawn, the document saved into memory, freed), which shows
// what holds the peak.
//
// Run from anywhere: the program folder of the build tree is made the
// current directory, as the program does. Arguments: --benchmark_filter as
// usual; the report count is the benchmark's argument.

#include "core/CustomizationConfigItem.h"
#include "pdf/PdfDocument.h"
#include "report/HeadlineReportDataItem.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/SortedReportDataCollection.h"

#include <benchmark/benchmark.h>
#include <hpdf.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kRows = 40;

double HeapMb() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

std::shared_ptr<CReportData> Table(int kind, const std::string& prefix, int user) {
    auto table = std::make_shared<CReportData>(kReportDataTypeAppId);
    table->SetKind(kind);
    for (int i = 0; i < kRows; ++i) {
        auto row = std::make_shared<CKVFReportDataItem>();
        const std::string text =
            prefix + std::to_string(i) + "-" + std::to_string(user) + "|" + std::to_string((kRows - i) * 1000) + "|3";
        row->SetText(CBasicString(text.c_str()));
        row->SetKind(kind);
        table->AddItem(row);
    }
    return table;
}

void BuildCollection(CReportCollection& collection, int reports) {
    for (int r = 0; r < reports; ++r) {
        const int user = r / 2;
        auto report = std::make_shared<CSortedReportDataCollection>();
        auto headline = std::make_shared<CReportData>(kReportDataTypeHeadline);
        headline->SetKind(3);
        headline->AddItem(std::make_shared<CHeadlineReportDataItem>(
            (r % 2 == 0 ? "Traffic of user" : "Web use of user") + std::string(" u") + std::to_string(user), 0));
        report->Add(headline);
        if (r % 2 == 0) {
            report->Add(Table(5, "application-", user));
            report->Add(Table(9, "host-", user));
        } else {
            report->Add(Table(11, "www.site", user));
            report->Add(Table(12, "www.other", user));
        }
        collection.Reports().push_back(report);
    }
}

void LongDocument(benchmark::State& state) {
    const int reports = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const double start = HeapMb();
        CCustomizationConfigItem layout;
        CReportCollection collection;
        collection.SetLayout(&layout);
        BuildCollection(collection, reports);
        const double built = HeapMb();
        HPDF_Doc document = CreatePdfDocument(collection, "bench");
        if (document == nullptr) {
            state.SkipWithError("no document");
            break;
        }
        const double drawn = HeapMb();
        state.counters["pages"] = static_cast<double>(document->page_list->count);
        HPDF_SaveToStream(document);
        state.counters["bytes"] = static_cast<double>(HPDF_GetStreamSize(document));
        const double saved = HeapMb();
        HPDF_Free(document);
        const double freed = HeapMb();
        state.counters["heap_collection_mb"] = built - start;
        state.counters["heap_document_mb"] = drawn - built;
        state.counters["heap_saved_stream_mb"] = saved - drawn;
        state.counters["heap_after_free_mb"] = freed - start;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

BENCHMARK(LongDocument)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
    if (chdir(TABULON_PROGRAM_DIR) != 0) {
        std::perror(TABULON_PROGRAM_DIR);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
