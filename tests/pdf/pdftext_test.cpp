// The report's text as readers see it: glyphs from fallback faces where the
// layout's face has none, ToUnicode maps that extract alike in poppler and
// Ghostscript, strict Japanese line breaks, and 16-bit PNG images.

#include "core/Logger.h"
#include "pdf/I18nHelpers.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfError.h"
#include "pdf/PdfFonts.h"
#include "pdf/PdfImageCache.h"
#include "report/ReportCollection.h"

#include "../report/TestFiles.h"
#include "FixtureLoader.h"
#include "PdfInspect.h"
#include "TestDocument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <hpdf_doc.h>
#include <hpdf_font.h>
#include <hpdf_fontdef.h>
#include <png.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using testing::HasSubstr;
using testing::Not;

namespace {

using pdftest::Document;

// Runs a reader over a file and keeps everything it writes, warnings too.
pdfinspect::ToolResult RunWithWarnings(const std::string& commandLine) {
    // The redirection joins the error stream to the output. It binds to the last command only, so
    // the line must be a single command and not a pipe.
    return pdfinspect::Run(commandLine + " 2>&1");
}

std::string Ghostscript(const std::string& pdf) {
    // The text goes to standard output, where Run collects it. Without -q the start-up banner
    // would be mixed into the text being compared.
    return pdfinspect::Run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite -sOutputFile=- " +
                           pdfinspect::Quote(pdf))
        .output;
}

// The characters of a text without white space, sorted: two readers that
// lay out lines differently still give the same characters.
std::u32string CharactersOf(const std::string& text) {
    std::u32string result;
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    // Steps by code point, so a character outside the 16-bit range counts once and not as two
    // surrogates.
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
        const UChar32 c = unicode.char32At(i);
        // The direction marks and the byte order mark are not white space to ICU, yet they show
        // nothing on the page, so they are dropped as well.
        if (!u_isUWhiteSpace(c) && c != 0x200E && c != 0x200F && c != 0xFEFF) result += static_cast<char32_t>(c);
    }
    // Sorting keeps repeats: a character that one reader gives twice and the other once still
    // makes the results differ.
    std::sort(result.begin(), result.end());
    return result;
}

// Spaces of any width read as one kind of blank.
std::string PlainSpaces(std::string text) {
    for (const char* space : {"\u202F", "\u2009", "\u00A0"}) {
        // The search resumes where the blank was put. A blank matches none of the three spaces, so
        // the position moves on and the loop ends.
        for (size_t at = 0; (at = text.find(space, at)) != std::string::npos;) text.replace(at, std::string(space).size(), " ");
    }
    return text;
}

// Whether `font` has a glyph for every character of `text`: a one-byte code
// page font when nothing became '?', a TrueType font when its face maps
// every character to a glyph other than the missing-glyph box.
::testing::AssertionResult DrawsEveryCharacter(HPDF_Font font, const std::string& text) {
    const char* encoding = HPDF_Font_GetEncodingName(font);
    // This branch must come first: the lookup below reads libharu's TrueType data, which a
    // one-byte font does not have.
    if (encoding == nullptr || std::string(encoding) != "UTF-8") {
        const std::string encoded = EncodeTextForFont(font, text);
        // A '?' counts as a lost character only when the text had none of its own.
        if (encoded.find('?') != std::string::npos && text.find('?') == std::string::npos) {
            return ::testing::AssertionFailure() << HPDF_Font_GetFontName(font) << " draws '?' in \"" << text << "\"";
        }
        return ::testing::AssertionSuccess();
    }
    const HPDF_FontDef def = static_cast<HPDF_FontAttr>(font->attr)->fontdef;
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
        const UChar32 c = unicode.char32At(i);
        // The range test comes before the cast, which would cut U+1F600 down to U+F600 and look up
        // another character. Glyph 0 is the missing-glyph box.
        if (c > 0xFFFF || HPDF_TTFontDef_GetGlyphid(def, static_cast<HPDF_UINT16>(c)) == 0) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            return ::testing::AssertionFailure() << HPDF_Font_GetFontName(font) << " has no glyph for " << code;
        }
    }
    return ::testing::AssertionSuccess();
}

struct Sample {
    const char* script;
    const char* text;
    const char* extracted;  // what a reader gives back
};

// Text and extraction differ in two samples. The narrow spaces are expected as plain blanks
// because PlainSpaces runs over the reader's output first, and the emoji, which no face has, comes
// back as U+FFFD.
const Sample kSamples[] = {
    {"Latin with accents", "Crème brûlée, Łódź, Øresund", "Crème brûlée, Łódź, Øresund"},
    {"Japanese", "山田太郎のファイル共有", "山田太郎のファイル共有"},
    {"Korean", "김민준 카카오톡", "김민준 카카오톡"},
    // ICU's time texts put a narrow no-break space before AM/PM.
    {"time with narrow spaces", "12:00:00\u202FAM\u2009to\u00A0noon", "12:00:00 AM to noon"},
    {"emoji", "Party 😀 time", "Party \uFFFD time"},
};

const char* const kFaces[] = {"Helvetica", "Arial Regular", "Arial Unicode", "Meiryo Regular", "MS Gothic Regular"};

}  // namespace

TEST(PdfText, EveryFaceDrawsEveryScriptAndExtractsAlike) {
    testfiles::TempFolder folder;
    for (const char* face : kFaces) {
        SCOPED_TRACE(face);
        // Streams are compressed here, so the character maps can be read only after Uncompressed
        // has unpacked the file.
        Document document(HPDF_COMP_ALL);
        HPDF_Font font = GetPdfFont(document, face);
        HPDF_Page page = HPDF_AddPage(document);
        HPDF_Page_SetFontAndSize(page, font, 12);
        HPDF_Page_BeginText(page);
        float y = 780;
        for (const Sample& sample : kSamples) {
            SCOPED_TRACE(sample.script);
            // Characters the layout's font lacks arrive in runs of their own with another font.
            // For the emoji this passes only if the run already holds a replacement, as
            // DrawsEveryCharacter fails for anything above U+FFFF.
            for (const auto& [runFont, runText] : SplitIntoFontRuns(font, sample.text)) {
                EXPECT_TRUE(DrawsEveryCharacter(runFont, runText));
            }
            // Each sample takes two steps of 30 points, so the five of them go from 780 down to
            // 480 and stay on the page.
            TextOutUtf8(page, 40, y, sample.text);
            y -= 30;
            // Drawn again in a box: the same glyphs on the wrapping path.
            TextRectUtf8(page, 40, y, 400, y - 20, sample.text, HPDF_TALIGN_LEFT, GetLocaleForLanguage("en"));
            y -= 30;
            EXPECT_EQ(HPDF_Page_GetCurrentFont(page), font);  // the layout's face again after a fallback run
        }
        HPDF_Page_EndText(page);
        // The emoji was drawn twice, once as a line and once in the box, but is listed once.
        EXPECT_EQ(GetUndrawableCharacters(document), std::vector<char32_t>{U'😀'});

        const std::string pdf = folder / "faces.pdf";
        ASSERT_EQ(HPDF_SaveToFile(document, pdf.c_str()), HPDF_OK);
        const pdfinspect::ToolResult poppler = RunWithWarnings("pdftotext -enc UTF-8 " + pdfinspect::Quote(pdf) + " -");
        ASSERT_EQ(poppler.status, 0);
        EXPECT_THAT(poppler.output, Not(HasSubstr("Warning")));
        EXPECT_THAT(poppler.output, Not(HasSubstr("Error")));
        for (const Sample& sample : kSamples) {
            EXPECT_THAT(PlainSpaces(poppler.output), HasSubstr(sample.extracted)) << sample.script;
        }
        // Ghostscript reads the same maps (checked once: it is slow to start).
        if (std::string(face) == "MS Gothic Regular") {
            // The readers break lines at different places, so their characters are compared and
            // not their strings.
            EXPECT_EQ(CharactersOf(Ghostscript(pdf)), CharactersOf(poppler.output));
        }
        // The maps hold single characters only.
        const std::string uncompressed = pdfinspect::Uncompressed(pdf).output;
        EXPECT_THAT(uncompressed, HasSubstr("beginbfchar"));
        EXPECT_THAT(uncompressed, Not(HasSubstr("begincidrange")));
    }
}

TEST(PdfText, CharactersNoFaceHasAreLoggedOncePerDocument) {
    testfiles::TempFolder folder;
    const std::string log = folder / "test.log";
    CReportCollection collection;
    collection.Reports().push_back(std::make_shared<CSortedReportDataCollection>());
    PdfDocumentSeams seams;
    // Replaces the drawing of the report's pages, so CreatePdfDocument does its work around this
    // one page. Two texts share the first emoji, which lets the log show whether repeats are
    // joined.
    seams.drawPages = [](HPDF_Doc document, const CReportCollection&) {
        HPDF_Page page = HPDF_AddPage(document);
        HPDF_Page_SetFontAndSize(page, GetPdfFont(document, "Helvetica"), 10);
        HPDF_Page_BeginText(page);
        TextOutUtf8(page, 40, 700, "😀 first");
        TextOutUtf8(page, 40, 680, "😀 again and 🎉");
        HPDF_Page_EndText(page);
    };
    testing::internal::CaptureStdout();
    ASSERT_TRUE(CLogger::Open(log.c_str()));
    HPDF_Doc document = CreatePdfDocument(collection, "author", seams);
    // The log is closed before it is read, so that everything written has reached the file.
    CLogger::Close();
    testing::internal::GetCapturedStdout();
    ASSERT_NE(document, nullptr);
    HPDF_Free(document);
    const std::string text = testfiles::ReadFile(log);
    size_t lines = 0;
    // Stepping one past each hit keeps the search from finding the same place again.
    for (size_t at = 0; (at = text.find("drawn as U+FFFD", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 1u) << text;
    // The characters stand in ascending order in the one line, not in the order they were drawn:
    // the party popper was drawn last but comes first.
    EXPECT_THAT(text, HasSubstr("U+1F389 U+1F600"));
}

TEST(PdfText, SegoePrintFallsBackToTheNearestShippedFaceWithOneLogLine) {
    testfiles::TempFolder folder;
    const std::string log = folder / "test.log";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(CLogger::Open(log.c_str()));
    {
        Document document(HPDF_COMP_ALL);
        // The first request's result is not needed; it is there so that the second could write
        // another log line if the absence were not remembered.
        GetPdfFont(document, "Segoe Print");
        HPDF_Font font = GetPdfFont(document, "Segoe Print");
        EXPECT_STREQ(HPDF_Font_GetFontName(font), "Carlito");
    }
    CLogger::Close();
    testing::internal::GetCapturedStdout();
    const std::string text = testfiles::ReadFile(log);
    size_t lines = 0;
    for (size_t at = 0; (at = text.find("\"Segoe Print\" is not installed", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 1u) << text;
}

// The fixtures read alike in poppler and Ghostscript, without warnings, and
// no Japanese line begins with a small kana or a closing mark.
TEST(PdfText, FixturesExtractAlikeAndBreakJapaneseStrictly) {
    // Besides small kana and closing brackets this holds the long-vowel mark, the iteration marks,
    // commas, full stops and the closing punctuation.
    const std::u32string noLineStart =
        U"ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶーゝゞヽヾ々、。，．・：；？！）」』】〕〉》］｝";
    testfiles::TempFolder folder;
    for (const char* name : {"std_en", "std_ja", "marketing_ja", "mixed_scripts"}) {
        SCOPED_TRACE(name);
        LoadedFixture fixture;
        std::string error;
        ASSERT_TRUE(LoadFixture(testfiles::ReadFile(std::string(PDF_FIXTURES_DIR) + "/" + name + ".json"), fixture,
                                error))
            << error;
        // No seams are passed, so the pages are those a real report gets.
        HPDF_Doc document = CreatePdfDocument(fixture.collection, "author");
        ASSERT_NE(document, nullptr);
        const std::string pdf = folder / (std::string(name) + ".pdf");
        ASSERT_EQ(HPDF_SaveToFile(document, pdf.c_str()), HPDF_OK);
        HPDF_Free(document);
        const pdfinspect::ToolResult poppler = RunWithWarnings("pdftotext -enc UTF-8 " + pdfinspect::Quote(pdf) + " -");
        ASSERT_EQ(poppler.status, 0);
        EXPECT_THAT(poppler.output, Not(HasSubstr("Warning")));
        if (std::string(name) != "mixed_scripts") {  // right-to-left text comes out in another order
            EXPECT_EQ(CharactersOf(Ghostscript(pdf)), CharactersOf(poppler.output));
        }
        size_t start = 0;
        while (start < poppler.output.size()) {
            size_t end = poppler.output.find('\n', start);
            // A last line without a line feed ends at the end of the text; start then moves past
            // it and the loop stops.
            if (end == std::string::npos) end = poppler.output.size();
            // Trimming also removes the form feed that pdftotext writes between pages, which would
            // otherwise hide the first character of a page's first line. Lines empty after that
            // have no first character and are skipped.
            const icu::UnicodeString line =
                icu::UnicodeString::fromUTF8(poppler.output.substr(start, end - start)).trim();
            if (!line.isEmpty()) {
                EXPECT_EQ(noLineStart.find(static_cast<char32_t>(line.char32At(0))), std::u32string::npos)
                    << poppler.output.substr(start, end - start);
            }
            start = end + 1;
        }
    }
}

namespace {

// Writes a PNG of 16 (or 8) bits a sample: a horizontal blue-to-red gradient
// (colour types with colour), or a gray ramp; alpha falls from left to right.
bool WriteSixteenBitPng(const std::string& path, int colourType, int width, int height, int bitDepth = 16,
                        int interlace = PNG_INTERLACE_NONE) {
    // Returns false when the file cannot be opened or libpng reports an error. The width must be
    // at least 2, because the gradient divides by width - 1, and the bit depth 8 or 16.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng jumps back here on failure, so this must stand before
    // the first call that writes.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bitDepth, colourType,
                 interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Gives 7 passes for Adam7 and 1 without interlacing. Each pass is handed all the full rows,
    // and libpng picks the pixels that belong to it.
    const int passes = png_set_interlace_handling(png);
    const int channels = png_get_channels(png, info);
    const size_t bytes = static_cast<size_t>(bitDepth / 8);
    std::vector<png_byte> row(static_cast<size_t>(width * channels) * bytes);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Runs from 0 at the left edge to 65535 at the right one. Green is fixed at
                // 0x2000, whose high byte is the 32 in the expected colours.
                const unsigned red = static_cast<unsigned>(65535 * x / (width - 1));
                std::vector<unsigned> samples;
                if (colourType & PNG_COLOR_MASK_COLOR) {
                    samples = {red, 0x2000, 65535 - red};
                } else {
                    samples = {red};
                }
                // Alpha falls from 65535 to 32768, so the right edge is half transparent.
                if (colourType & PNG_COLOR_MASK_ALPHA) samples.push_back(65535 - red / 2);
                for (size_t c = 0; c < samples.size(); ++c) {
                    const size_t at = (static_cast<size_t>(x) * samples.size() + c) * bytes;
                    // PNG stores the high byte first. An 8-bit picture gets the high byte alone,
                    // so both depths show the same colours.
                    row[at] = static_cast<png_byte>(samples[c] >> 8);
                    if (bytes == 2) row[at + 1] = static_cast<png_byte>(samples[c] & 0xFF);
                }
            }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

// The RGB of one pixel of a PPM picture.
std::vector<int> PixelOf(const std::string& ppm, int x, int y) {
    const std::string data = testfiles::ReadFile(ppm);
    int width = 0, height = 0, maxValue = 0, offset = 0;
    // %n stores how many characters were read but does not count as a field, so a complete header
    // gives 3. An unreadable header or a pixel beyond the data gives an empty vector.
    if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &width, &height, &maxValue, &offset) != 3) return {};
    // One white space byte follows the header, then three bytes a pixel. With a header of 12
    // characters and 64 pixels a row, pixel (1, 8) starts at 13 + (8 x 64 + 1) x 3 = 1552.
    const size_t at = static_cast<size_t>(offset + 1) + (static_cast<size_t>(y) * width + x) * 3;
    if (at + 2 >= data.size()) return {};
    // Without the cast, bytes from 128 up could come out negative.
    return {static_cast<unsigned char>(data[at]), static_cast<unsigned char>(data[at + 1]),
            static_cast<unsigned char>(data[at + 2])};
}

}  // namespace

// 16-bit and interlaced PNGs, which libharu's loader gets wrong or refuses.
TEST(PdfText, SixteenBitAndInterlacedPngsKeepTheirColours) {
    struct Case {
        const char* what;
        int colourType;
        std::vector<int> left;   // the pixel near the left edge, over white
        std::vector<int> right;  // near the right edge
        bool softMask;
        int bitDepth = 16;
        int interlace = PNG_INTERLACE_NONE;
    };
    // Half transparency over white gives 0.5 x 32 + 127.5 = 143 for green and 0 + 127.5 = 127 for
    // blue, while red stays at 255.
    const Case cases[] = {
        {"RGB", PNG_COLOR_TYPE_RGB, {0, 32, 255}, {255, 32, 0}, false},
        // Half transparent at the right: red over white.
        {"RGB with alpha", PNG_COLOR_TYPE_RGB_ALPHA, {0, 32, 255}, {255, 143, 127}, true},
        {"gray", PNG_COLOR_TYPE_GRAY, {0, 0, 0}, {255, 255, 255}, false},
        {"interlaced 8-bit RGB", PNG_COLOR_TYPE_RGB, {0, 32, 255}, {255, 32, 0}, false, 8, PNG_INTERLACE_ADAM7},
        {"interlaced 8-bit RGB with alpha", PNG_COLOR_TYPE_RGB_ALPHA, {0, 32, 255}, {255, 143, 127}, true, 8,
         PNG_INTERLACE_ADAM7},
        {"interlaced 8-bit gray", PNG_COLOR_TYPE_GRAY, {0, 0, 0}, {255, 255, 255}, false, 8, PNG_INTERLACE_ADAM7},
        {"interlaced 16-bit RGB", PNG_COLOR_TYPE_RGB, {0, 32, 255}, {255, 32, 0}, false, 16, PNG_INTERLACE_ADAM7},
    };
    testfiles::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string png = folder / "image.png";
        ASSERT_TRUE(WriteSixteenBitPng(png, c.colourType, 64, 16, c.bitDepth, c.interlace));
        Document document(HPDF_COMP_ALL);
        HPDF_Image image = LoadPdfImage(document, png);
        ASSERT_NE(image, nullptr);
        // The image arrives with 8 bits a sample, whatever depth the file had.
        EXPECT_EQ(HPDF_Image_GetBitsPerComponent(image), 8u);
        HPDF_Page page = HPDF_AddPage(document);
        // The page measures 64 x 16 points and is rendered at 72 dots an inch, so one image pixel
        // is one point and one output pixel, and the positions below can be used directly.
        HPDF_Page_SetWidth(page, 64);
        HPDF_Page_SetHeight(page, 16);
        HPDF_Page_DrawImage(page, image, 0, 0, 64, 16);
        const std::string pdf = folder / "image.pdf";
        ASSERT_EQ(HPDF_SaveToFile(document, pdf.c_str()), HPDF_OK);
        ASSERT_EQ(pdfinspect::Run("pdftoppm -r 72 -singlefile " + pdfinspect::Quote(pdf) + " " +
                                  pdfinspect::Quote(folder / "picture"))
                      .status,
                  0);
        const std::vector<int> left = PixelOf(folder / "picture.ppm", 1, 8);
        const std::vector<int> right = PixelOf(folder / "picture.ppm", 62, 8);
        // PixelOf gives an empty vector on failure, so the sizes are checked before the loop reads
        // three entries.
        ASSERT_EQ(left.size(), 3u);
        ASSERT_EQ(right.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            // The pixels lie one step inside the edges, where the gradient has moved by about 4 of
            // 255; the margin of 12 covers that and the renderer's rounding.
            EXPECT_NEAR(left[static_cast<size_t>(i)], c.left[static_cast<size_t>(i)], 12) << "left " << i;
            EXPECT_NEAR(right[static_cast<size_t>(i)], c.right[static_cast<size_t>(i)], 12) << "right " << i;
        }
        // Transparency is stored as a separate mask image, which must be listed exactly for the
        // colour types with alpha.
        EXPECT_EQ(pdfinspect::Images(pdf).output.find("smask") != std::string::npos, c.softMask);
    }
}

TEST(PdfText, ABrokenSixteenBitPngIsLeftOutWithOneLogLine) {
    testfiles::TempFolder folder;
    const std::string png = folder / "broken.png";
    ASSERT_TRUE(WriteSixteenBitPng(png, PNG_COLOR_TYPE_RGB, 64, 16));
    const std::string whole = testfiles::ReadFile(png);
    testfiles::WriteFile(png, whole.substr(0, whole.size() / 2));  // the pixel data cut off
    const std::string log = folder / "test.log";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(CLogger::Open(log.c_str()));
    {
        Document document(HPDF_COMP_ALL);
        // The open scope remembers the failed load, so the second request neither reads the file
        // nor logs again. Declared after the document, it is closed before the document is freed.
        const CPdfImageCacheScope scope(document);
        EXPECT_EQ(LoadPdfImage(document, png), nullptr);
        EXPECT_EQ(LoadPdfImage(document, png), nullptr);
        EXPECT_EQ(HPDF_GetError(document), HPDF_OK);
    }
    CLogger::Close();
    testing::internal::GetCapturedStdout();
    const std::string text = testfiles::ReadFile(log);
    size_t lines = 0;
    for (size_t at = 0; (at = text.find(png, at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 1u) << text;
}
