/*
 * Checks how face names become libharu fonts, how UTF-8 text is encoded for such a font, and how
 * many bytes of a text fit a width. A typical test creates its own Document, asks GetPdfFont for
 * faces in it and compares names, encodings or widths. SaveSample takes the same path through to a
 * saved file, which the pdfinspect readers then open as an outside program would. A font belongs
 * to the document it was loaded into, so no handle is kept beyond its Document.
 */
#include "core/ProgramFolders.h"
#include "pdf/I18nHelpers.h"
#include "pdf/PdfError.h"
#include "pdf/PdfFonts.h"

#include "../report/TestFiles.h"
#include "PdfInspect.h"
#include "TestDocument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

using pdftest::Document;

constexpr const char* kJapanese = "日本語の報告書テキスト";

// Copies the name so that EXPECT_EQ compares characters and not pointers. The font must not be
// null, since a std::string cannot be built from a null name.
std::string FontName(HPDF_Font font) { return HPDF_Font_GetFontName(font); }
std::string Encoding(HPDF_Font font) { return HPDF_Font_GetEncodingName(font); }

// One page with `text` in `face` at 20 points, saved to `file`.
void SaveSample(HPDF_Doc document, const char* face, const std::string& text, const std::string& file) {
    HPDF_Font font = GetPdfFont(document, face);
    HPDF_Page page = HPDF_AddPage(document);
    HPDF_Page_SetWidth(page, 400);
    HPDF_Page_SetHeight(page, 100);
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font, 20);
    // The text must be encoded for the very font set on the page: a code page font takes one byte
    // a character, a UTF-8 font takes the text as it is.
    HPDF_Page_TextOut(page, 20, 50, EncodeTextForFont(font, text).c_str());
    HPDF_Page_EndText(page);
    // A failed ASSERT leaves this helper only; the calling test goes on and fails again when it
    // reads the file.
    ASSERT_TRUE(pdfinspect::Save(document, file));
}

TEST(PdfFonts, FontsFolderIsBesideTheProgram) {
    EXPECT_EQ(GetFontsFolder(), std::string(GetProgramFolder().CStr()) + "/fonts/");
}

TEST(PdfFonts, EveryFaceButTheAbsentOneIsAvailable) {
    EXPECT_THAT(GetAvailableFonts(), ElementsAre("Arial Unicode", "Arial Regular", "Times New Roman", "Calibri",
                                                 "Meiryo Regular", "MS Gothic Regular"));
    // Seven faces are in the table but six are available: "Segoe Print" is the one without a file,
    // and it stands last.
    EXPECT_EQ(GetFontTableFaces().size(), 7u);
    EXPECT_EQ(GetFontTableFaces().back(), "Segoe Print");
}

TEST(PdfFonts, FacesResolveToTheirFontOrFallBack) {
    struct Case {
        const char* face;
        const char* fontName;
        const char* encoding;
    };
    const Case cases[] = {
        // Proportional: Latin in a monospaced face looks typewritten.
        {"Arial Unicode", "IPAPGothic", "UTF-8"},
        {"Arial Regular", "LiberationSans", "UTF-8"},
        {"Times New Roman", "LiberationSerif", "UTF-8"},
        {"Calibri", "Carlito", "UTF-8"},
        {"Meiryo Regular", "IPAPGothic", "UTF-8"},
        {"MS Gothic Regular", "IPAGothic", "UTF-8"},
        {"Helvetica", "Helvetica", "CP1252"},
        {"Times-Bold", "Times-Bold", "CP1252"},
        // The table face whose file is absent, twice: the nearest shipped face stands in.
        {"Segoe Print", "Carlito", "UTF-8"},
        {"Segoe Print", "Carlito", "UTF-8"},
        {"No Such Face", "Helvetica", "CP1252"},
        {"", "Helvetica", "CP1252"},
    };
    // One document serves all the cases, so later rows meet fonts that earlier rows loaded.
    // "Meiryo Regular" needs the IPAPGothic that "Arial Unicode" already brought in, and "Segoe
    // Print" needs Calibri's Carlito.
    Document document;
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        HPDF_Font font = GetPdfFont(document, c.face);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(FontName(font), c.fontName);
        EXPECT_EQ(Encoding(font), c.encoding);
        // libharu keeps an error until it is reset and refuses later work because of it, so a
        // failed lookup must leave the document without one.
        EXPECT_EQ(HPDF_GetError(document), HPDF_OK);
    }
    // Absent files and faces are expected: no libharu error is reported.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(PdfFonts, AFaceIsLoadedOncePerDocument) {
    Document document;
    HPDF_Font first = GetPdfFont(document, "Meiryo Regular");
    // Equal pointers show that a repeated request gives the font object already in the document,
    // not a second copy.
    EXPECT_EQ(GetPdfFont(document, "Meiryo Regular"), first);
    EXPECT_EQ(GetPdfFont(document, "Meiryo Regular"), first);
}

TEST(PdfFonts, JapaneseDocumentsOneAfterAnotherEachEmbedTheFace) {
    // A freed document's handle may come back from the next HPDF_New; the
    // second document must still get the face, not the fallback.
    testfiles::TempFolder folder;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::string file = folder / ("ja" + std::to_string(round) + ".pdf");
        {
            // The inner block frees each document before the next round creates one, which is what
            // makes a reused handle possible.
            Document document;
            SaveSample(document, "MS Gothic Regular", kJapanese, file);
        }
        const pdfinspect::ToolResult fonts = pdfinspect::Fonts(file);
        ASSERT_EQ(fonts.status, 0);
        EXPECT_THAT(fonts.output, HasSubstr("IPAGothic"));
        EXPECT_THAT(fonts.output, HasSubstr("CID TrueType"));
        EXPECT_THAT(fonts.output, HasSubstr("Identity-H"));
        // The column after the encoding tells whether the font is embedded, so "yes" must follow
        // "Identity-H" directly.
        EXPECT_THAT(fonts.output, testing::ContainsRegex("Identity-H +yes"));
        EXPECT_THAT(pdfinspect::Text(file).output, HasSubstr(kJapanese));
    }
}

TEST(PdfFonts, JapaneseSamplePageRendersItsGlyphs) {
    // Leaves the sample PDF and its rendering in the build tree for a look.
    const std::string base = std::string(TABULON_PROGRAM_DIR) + "/../tests/pdf/japanese-sample";
    {
        Document document;
        SaveSample(document, "Meiryo Regular", std::string("Meiryo: ") + kJapanese, base + ".pdf");
    }
    EXPECT_THAT(pdfinspect::Text(base + ".pdf").output, HasSubstr(kJapanese));
    ASSERT_EQ(pdfinspect::RenderFirstPage(base + ".pdf", base).status, 0);
    const std::string png = testfiles::ReadFile(base + ".png");
    // A floor on the file size, not a comparison of pixels: it notices a missing or nearly empty
    // picture but leaves the look of the glyphs to a person.
    EXPECT_GT(png.size(), 1000u);
}

TEST(PdfFonts, LatinFontsTakeTextInTheirCodePage) {
    Document document;
    HPDF_Font helvetica = GetPdfFont(document, "Helvetica");
    HPDF_Font unicode = GetPdfFont(document, "Arial Regular");
    struct Case {
        std::string text;
        std::string latin;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"Caf\u00e9 \u20ac5", "Caf\xe9 \x80" "5"},
        {"\u201cquoted\u201d \u2013 \u0160", "\x93quoted\x94 \x96 \x8a"},
        {"\u65e5\u672c", "??"},
        {"1:45:07\u202fPM\u2009x", "1:45:07\xa0PM x"},
        {"bad \xff byte", "bad ? byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EncodeTextForFont(helvetica, c.text), c.latin);
        // A UTF-8 font gets the text back byte for byte, the invalid \xff included.
        EXPECT_EQ(EncodeTextForFont(unicode, c.text), c.text);
    }
}

TEST(PdfFonts, JapaneseFacesAreKnown) {
    for (const std::string& face : GetFontTableFaces()) {
        const bool japanese = face == "Arial Unicode" || face == "Meiryo Regular" || face == "MS Gothic Regular";
        EXPECT_EQ(FaceHasJapanese(face), japanese) << face;
    }
    EXPECT_FALSE(FaceHasJapanese("Helvetica"));
}

TEST(PdfFonts, FitTextToWidthCutsAtLineBreaks) {
    Document document;
    HPDF_Page page = HPDF_AddPage(document);
    HPDF_Page_SetFontAndSize(page, GetPdfFont(document, "Helvetica"), 10);
    const std::locale& english = GetLocaleForLanguage("en");
    auto width = [&](const char* text) { return HPDF_Page_TextWidth(page, text); };
    struct Case {
        const char* what;
        const char* text;
        float width;
        int expected;
    };
    // The result is a count of bytes. "Hello wo" would fit with 8, but the cut goes back to the
    // break after the blank, giving 6. With room for "Hel" there is no earlier break, so the word
    // itself is cut at 3. The 0.1 keeps rounding from deciding a case.
    const Case cases[] = {
        {"fits", "Hello world", 1000, 11},
        {"first word, blank and two letters", "Hello world", width("Hello wo") + 0.1f, 6},
        {"part of the first word", "Hello world", width("Hel") + 0.1f, 3},
        {"first character too wide", "Hello world", 1, 0},
        {"empty", "", 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FitTextToWidth(page, c.text, c.width, english), c.expected);
    }
}

TEST(PdfFonts, FitTextToWidthNeverSplitsAJapaneseCharacter) {
    Document document;
    HPDF_Page page = HPDF_AddPage(document);
    HPDF_Page_SetFontAndSize(page, GetPdfFont(document, "MS Gothic Regular"), 10);
    const std::locale& japanese = GetLocaleForLanguage("ja");
    const std::string text = "日本語日本語日本語日本語";
    const float oneCharacter = HPDF_Page_TextWidth(page, "日");
    // Each of these characters takes three bytes in UTF-8, so a cut between characters is a
    // multiple of 3. Room for 2.5 characters allows at most 2 x 3 = 6 bytes, room for 7.2 at most
    // 21.
    for (float characters : {1.5f, 2.5f, 3.9f, 7.2f}) {
        SCOPED_TRACE(characters);
        const int fit = FitTextToWidth(page, text.c_str(), oneCharacter * characters, japanese);
        EXPECT_EQ(fit % 3, 0);
        EXPECT_GT(fit, 0);
        EXPECT_LE(fit, static_cast<int>(characters) * 3);
    }
    EXPECT_EQ(FitTextToWidth(page, text.c_str(), 1000, japanese), static_cast<int>(text.size()));
}

TEST(PdfFonts, AvailableFontsCanBeAskedWhileADocumentLoadsFaces) {
    // The second thread asks for the list while this one loads a face into three documents in
    // turn; the list must hold six faces throughout.
    std::thread window([] {
        for (int i = 0; i < 50; ++i) EXPECT_EQ(GetAvailableFonts().size(), 6u);
    });
    for (int i = 0; i < 3; ++i) {
        Document document;
        EXPECT_EQ(FontName(GetPdfFont(document, "Calibri")), "Carlito");
    }
    // The thread must be joined before its object goes out of scope, or the program is terminated.
    window.join();
}

}  // namespace
