// The drawing instructions of every page, compared with those recorded in
// page_streams.txt: changes to how pages are drawn that are meant to leave
// the pages as they were (speed, fewer duplicate calls) must leave every
// page's content stream byte for byte the same.
//
// After a change that is meant to alter the pages, look at them as pictures
// and record the new streams with TABULON_WRITE_PAGE_STREAMS=1.

#include "PdfInspect.h"
#include "RendererFixture.h"
#include "pdf/PdfOperators.h"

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

// Both the comparison and the recording run use this one path, so a recording replaces exactly
// what the next plain run reads.
const std::string kGolden = std::string(PDF_FIXTURES_DIR) + "/page_streams.txt";

// XORs each byte in, then multiplies, with the product wrapping modulo 2^64. Bytes are read as
// unsigned char so that values from 0x80 up are not sign-extended. Both constants are part of the
// recorded format: changing either one changes the hashes in the recorded file.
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
    // The position is assigned inside the condition, so the loop ends when no further page marker
    // is found. An unfinished stream ends it early with the pages gathered so far.
    for (size_t at = 0; (at = qdf.find("%% Contents for page ", at)) != std::string::npos;) {
        const size_t begin = qdf.find("stream\n", at);
        const size_t end = qdf.find("endstream", begin);
        if (begin == std::string::npos || end == std::string::npos) break;
        // Skips the seven characters of "stream\n"; whatever stands before "endstream", a final
        // newline included, stays part of the page.
        pages.push_back(qdf.substr(begin + 7, end - begin - 7));
        at = end;
    }
    return pages;
}

// "<fixture> <page> <hash> <length>" per page.
std::string Describe(const std::string& fixture, const std::vector<std::string>& pages) {
    // Pages count from 1. The length goes beside the hash so that a differing line also shows
    // whether the page grew or shrank.
    std::ostringstream out;
    for (size_t i = 0; i < pages.size(); ++i) {
        // Sixteen hexadecimal digits, padded with zeros, and the terminating null.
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
    // The order of the fixtures is the order of the lines in the recorded file, so rearranging
    // them makes the comparison fail.
    for (const char* fixture : {"std_en.json", "std_ja.json", "tables_en.json"}) {
        const std::string pdf = folder / (std::string(fixture) + ".pdf");
        // Standard error is merged into the output, so a failed run shows its messages in the
        // assertion below.
        const pdfinspect::ToolResult run = pdfinspect::Run(
            pdfinspect::Quote(tool) + " " + pdfinspect::Quote(std::string(PDF_FIXTURES_DIR) + "/" + fixture) + " " +
            pdfinspect::Quote(pdf) + " 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<std::string> pages = PageStreams(pdf);
        // A fixture without pages would add no lines at all, and a recording run would then leave
        // it out unnoticed.
        ASSERT_FALSE(pages.empty()) << fixture;
        actual += Describe(fixture, pages);
    }
    // Only a value beginning with 1 records; unset, empty or "0" compares. The temporary stream is
    // closed at the end of its statement, and the skip leaves the test before the comparison, so
    // recording does not count as a pass.
    if (const char* write = std::getenv("TABULON_WRITE_PAGE_STREAMS"); write != nullptr && *write == '1') {
        std::ofstream(kGolden, std::ios::binary) << actual;
        GTEST_SKIP() << "recorded " << kGolden;
    }
    std::ifstream in(kGolden, std::ios::binary);
    std::ostringstream expected;
    // If the recorded file cannot be opened nothing is copied and the expected text stays empty,
    // which fails against the lines gathered above.
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str());
}

}  // namespace

// The operators the tables write without libharu: the same bytes and the
// same page state as libharu's own calls, for values the tables use (colour
// components of 0-255 values, cell edges, bars of any share, icons) and the
// edges of libharu's number form (held to +-32767, five decimals, rounding).
TEST(PageStreams, TableOperatorsWriteWhatLibharuWrites) {
    // Fill and Stroke take three colour components in a, b and c and leave d unused; Rect and
    // Image take x, y, width and height.
    struct Step {
        enum { Fill, Stroke, Rect, Image } op;
        float a, b, c, d;
    };
    // The odd values sit at the edges of the number form: 71.18f * 0.0000001f is about 0.000007,
    // less than one unit of the fifth decimal, and 40000 lies beyond 32767.
    std::vector<Step> steps = {
        {Step::Fill, 209 / 255.0f, 226 / 255.0f, 240 / 255.0f, 0},
        {Step::Stroke, 1, 1, 1, 0},
        {Step::Fill, 0, 0, 0, 0},
        {Step::Rect, 30, 475.89001f, 30, 20},
        {Step::Rect, 364.82001f, 139.89001f, 71.18f * 0.0000001f, 12},
        {Step::Rect, -0.000001f, -12.5f, 40000, -40000},
        {Step::Rect, 0.999996f, 9.999995f, 32766.99999f, 0.5f},
        {Step::Stroke, 227 / 255.0f, 0.00001f, 0.999999f, 0},
        {Step::Image, 62, 717.89001f, 16, 16},
        {Step::Image, -0.000001f, 40000, 0, -16.5f},
    };
    for (int v = 0; v <= 255; v += 5) steps.push_back({Step::Fill, v / 255.0f, (255 - v) / 255.0f, v / 510.0f, 0});
    // x runs from -2000 to about 31166, within the number limit, while the divisions vary the
    // decimals. Every tenth step adds an image, 40 in all.
    for (int i = 0; i < 400; ++i) {
        const float x = static_cast<float>(i) * 83.123457f - 2000.0f;
        steps.push_back({Step::Rect, x, x / 7.0f, x / 1000.0f, static_cast<float>(i) / 3.0f});
        if (i % 10 == 0) steps.push_back({Step::Image, x / 3.0f, x / 11.0f, 16, 16});
    }

    // Without an error handler a refused call does not throw. Both pages belong to one document so
    // that they can draw the same image object.
    HPDF_Doc document = HPDF_New(nullptr, nullptr);
    ASSERT_NE(document, nullptr);
    HPDF_Page theirs = HPDF_AddPage(document);
    HPDF_Page ours = HPDF_AddPage(document);
    const HPDF_BYTE pixels[12] = {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255};
    HPDF_Image image = HPDF_LoadRawImageFromMem(document, pixels, 2, 2, HPDF_CS_DEVICE_RGB, 8);
    ASSERT_NE(image, nullptr);
    for (const Step& step : steps) {
        switch (step.op) {
        case Step::Fill:
            HPDF_Page_SetRGBFill(theirs, step.a, step.b, step.c);
            PdfSetRGBFill(ours, step.a, step.b, step.c);
            break;
        case Step::Stroke:
            HPDF_Page_SetRGBStroke(theirs, step.a, step.b, step.c);
            PdfSetRGBStroke(ours, step.a, step.b, step.c);
            break;
        case Step::Rect:
            HPDF_Page_Rectangle(theirs, step.a, step.b, step.c, step.d);
            PdfRectangle(ours, step.a, step.b, step.c, step.d);
            break;
        case Step::Image:
            HPDF_Page_DrawImage(theirs, image, step.a, step.b, step.c, step.d);
            PdfDrawImage(ours, image, step.a, step.b, step.c, step.d);
            EXPECT_EQ(HPDF_Page_GetGStateDepth(ours), HPDF_Page_GetGStateDepth(theirs));
            EXPECT_EQ(HPDF_Page_GetTransMatrix(ours).d, HPDF_Page_GetTransMatrix(theirs).d);
            break;
        }
        EXPECT_EQ(HPDF_Page_GetGMode(ours), HPDF_Page_GetGMode(theirs));
        EXPECT_EQ(HPDF_Page_GetCurrentPos(ours).x, HPDF_Page_GetCurrentPos(theirs).x);
        EXPECT_EQ(HPDF_Page_GetCurrentPos(ours).y, HPDF_Page_GetCurrentPos(theirs).y);
        EXPECT_EQ(HPDF_Page_GetRGBFill(ours).g, HPDF_Page_GetRGBFill(theirs).g);
        EXPECT_EQ(HPDF_Page_GetRGBStroke(ours).b, HPDF_Page_GetRGBStroke(theirs).b);
        // A rectangle opens a path, in which libharu refuses colour changes and images. Filling
        // closes it for the next step, and comes after the comparisons so that the state with the
        // path open is compared too.
        if (step.op == Step::Rect) {
            HPDF_Page_Fill(theirs);
            HPDF_Page_Fill(ours);
        }
    }
    // Rewinds the stream so that the read begins at its first byte. The read changes size to the
    // number of bytes delivered, and the text is cut to that.
    auto bytes = [](HPDF_Page page) {
        HPDF_Stream stream = static_cast<HPDF_PageAttr>(page->attr)->stream;
        std::string text(HPDF_Stream_Size(stream), '\0');
        HPDF_UINT size = static_cast<HPDF_UINT>(text.size());
        HPDF_Stream_Seek(stream, 0, HPDF_SEEK_SET);
        HPDF_Stream_Read(stream, reinterpret_cast<HPDF_BYTE*>(text.data()), &size);
        text.resize(size);
        return text;
    };
    const std::string expected = bytes(theirs);
    // Keeps two empty or nearly empty streams from passing as equal.
    EXPECT_GT(expected.size(), 10000u);
    EXPECT_EQ(bytes(ours), expected);
    HPDF_Free(document);

    // Numbers alone, over a dense sweep.
    char mine[64];
    char libharus[64];
    int differing = 0;
    // Divided by 100 the sweep reaches 33000 on both sides, past the 32767 limit; divided by 1000
    // it covers up to 3300 with finer decimals.
    for (int i = -3300000; i <= 3300000; i += 7) {
        for (const float value : {static_cast<float>(i) / 100.0f, static_cast<float>(i) / 1000.0f}) {
            const std::string written(mine, pdfops::WriteReal(mine, value));
            // HPDF_FToA returns the end of the text it wrote, which closes the string's range. Its
            // last argument keeps one character of the buffer free for the terminator.
            const std::string expected(libharus, HPDF_FToA(libharus, value, libharus + sizeof libharus - 1));
            // Only the first four differences are printed, while all of them are counted for the
            // check after the loop.
            if (written != expected && ++differing < 5) ADD_FAILURE() << value << ": " << written << " against " << expected;
        }
    }
    EXPECT_EQ(differing, 0);
}
