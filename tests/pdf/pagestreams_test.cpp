// The drawing instructions of every page, compared with those recorded in
// page_streams.txt: changes to how pages are drawn that are meant to leave
// the pages as they were (speed, fewer duplicate calls) must leave every
// page's content stream byte for byte the same.
//
// After a change that is meant to alter the pages, look at them as pictures
// and record the new streams with TABULON_WRITE_PAGE_STREAMS=1.

#include "PdfInspect.h"
#include "RendererFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kGolden = std::string(PDF_FIXTURES_DIR) + "/page_streams.txt";

uint64_t Fnv1a(const std::string& bytes) {
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The uncompressed content stream of every page, in page order.
std::vector<std::string> PageStreams(const std::string& pdf) {
    const std::string qdf = pdfinspect::Uncompressed(pdf).output;
    std::vector<std::string> pages;
    for (size_t at = 0; (at = qdf.find("%% Contents for page ", at)) != std::string::npos;) {
        const size_t begin = qdf.find("stream\n", at);
        const size_t end = qdf.find("endstream", begin);
        if (begin == std::string::npos || end == std::string::npos) break;
        pages.push_back(qdf.substr(begin + 7, end - begin - 7));
        at = end;
    }
    return pages;
}

// "<fixture> <page> <hash> <length>" per page.
std::string Describe(const std::string& fixture, const std::vector<std::string>& pages) {
    std::ostringstream out;
    for (size_t i = 0; i < pages.size(); ++i) {
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(pages[i])));
        out << fixture << ' ' << i + 1 << ' ' << hash << ' ' << pages[i].size() << '\n';
    }
    return out.str();
}

TEST(PageStreams, DrawingStaysByteForByteTheSame) {
    testfiles::TempFolder folder;
    const std::string tool = std::string(TABULON_PROGRAM_DIR) + "/render_fixture";
    std::string actual;
    for (const char* fixture : {"std_en.json", "std_ja.json", "tables_en.json"}) {
        const std::string pdf = folder / (std::string(fixture) + ".pdf");
        const pdfinspect::ToolResult run = pdfinspect::Run(
            pdfinspect::Quote(tool) + " " + pdfinspect::Quote(std::string(PDF_FIXTURES_DIR) + "/" + fixture) + " " +
            pdfinspect::Quote(pdf) + " 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<std::string> pages = PageStreams(pdf);
        ASSERT_FALSE(pages.empty()) << fixture;
        actual += Describe(fixture, pages);
    }
    if (const char* write = std::getenv("TABULON_WRITE_PAGE_STREAMS"); write != nullptr && *write == '1') {
        std::ofstream(kGolden, std::ios::binary) << actual;
        GTEST_SKIP() << "recorded " << kGolden;
    }
    std::ifstream in(kGolden, std::ios::binary);
    std::ostringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str());
}

}  // namespace
