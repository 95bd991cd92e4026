/*
 * Checks the drawing of text boxes and what the renderer base class provides. TextRectUtf8 is
 * compared with libharu's own HPDF_Page_TextRect: it must break text without blanks where the
 * plain call draws nothing, and match the plain call for Latin text that wraps at blanks. The
 * renderer tests cover the default settings, SetUp, the page and area from AddPage, and the texts
 * for a time range.
 */
#include "pdf/I18nHelpers.h"
#include "pdf/PdfError.h"
#include "pdf/PdfFonts.h"
#include "pdf/renderers/ReportRenderer.h"

#include "../report/TestFiles.h"
#include "PdfInspect.h"
#include "TestDocument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using testing::HasSubstr;

namespace {

using pdftest::Document;

// Takes out line breaks and the form feeds between pages, so the text can be compared with the
// unbroken heading. Working byte by byte is sound for UTF-8, where no byte of a multi-byte
// character equals an ASCII one.
std::string WithoutBlanks(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n' || c == '\f'; }),
               text.end());
    return text;
}

constexpr const char* kHeading = "アプリケーションカテゴリ別の通信量と利用状況の報告";  // 25 characters, no blank

TEST(TextBox, UnspacedJapaneseIsBrokenIntoLinesThatFit) {
    struct Case {
        const char* what;
        float height;
        HPDF_STATUS status;
        // A range, because a line may end before its sixth character: one line holds at most 6,
        // two lines at most 12, and all 25 need at least five lines.
        size_t minimum;  // characters drawn
        size_t maximum;
    };
    // 10-point characters in a 62-point box: at most six to a line.
    const Case cases[] = {
        {"room for every line", 200, HPDF_OK, 25, 25},
        {"room for two lines", 30, HPDF_PAGE_INSUFFICIENT_SPACE, 7, 12},
        {"room for one line", 11, HPDF_PAGE_INSUFFICIENT_SPACE, 4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempFolder folder;
        Document document;
        HPDF_Page page = HPDF_AddPage(document);
        HPDF_Page_SetFontAndSize(page, GetPdfFont(document, "MS Gothic Regular"), 10);
        // libharu accepts text drawing only between BeginText and EndText.
        HPDF_Page_BeginText(page);
        // The plain call draws nothing at all.
        HPDF_UINT drawn = 99;
        EXPECT_EQ(HPDF_Page_TextRect(page, 30, 700, 92, 700 - c.height, kHeading, HPDF_TALIGN_LEFT, &drawn),
                  HPDF_PAGE_INSUFFICIENT_SPACE);
        EXPECT_EQ(drawn, 0u);
        EXPECT_EQ(TextRectUtf8(page, 30, 500, 92, 500 - c.height, kHeading, HPDF_TALIGN_LEFT,
                               GetLocaleForLanguage("ja")),
                  c.status);
        HPDF_Page_EndText(page);
        const std::string file = folder / "heading.pdf";
        ASSERT_TRUE(pdfinspect::Save(document, file));
        const std::string shown = WithoutBlanks(pdfinspect::Text(file).output);
        // Compares with the start of the heading, so text may be missing only at its end.
        EXPECT_EQ(shown, std::string(kHeading).substr(0, shown.size()));
        // Each of the heading's characters takes three bytes in UTF-8, and size() counts bytes.
        EXPECT_GE(shown.size(), c.minimum * 3);
        EXPECT_LE(shown.size(), c.maximum * 3);
        // Every line lies inside the box, one below the other.
        const std::vector<pdfinspect::Word> words = pdfinspect::Words(file);
        ASSERT_FALSE(words.empty());
        double lastTop = 0;
        for (const pdfinspect::Word& word : words) {
            EXPECT_GE(word.xMin, 29.9);
            EXPECT_LE(word.xMax, 92.1);
            EXPECT_GT(word.yMin, lastTop);
            lastTop = word.yMin;
        }
        // The box's top edge, 500 points above the bottom of the page, lies 341.89 below its top,
        // where Poppler measures from.
        EXPECT_NEAR(words.front().yMin, 841.89 - 500, 2.0);
    }
}

TEST(TextBox, LatinTextIsDrawnAsByThePlainCall) {
    struct Case {
        const char* text;
        float right;
    };
    const Case cases[] = {
        {"Top applications by traffic", 400},
        {"Top applications by traffic", 80},  // wraps at blanks
        {"Supercalifragilisticexpialidocious", 60},  // one word too wide: libharu draws nothing
        {"", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.right));
        Document document;
        HPDF_Page page = HPDF_AddPage(document);
        HPDF_Page_SetFontAndSize(page, GetPdfFont(document, "Helvetica"), 10);
        HPDF_Page_BeginText(page);
        // Both calls draw into boxes of the same size, the second 200 points lower, so the end
        // positions must agree in x and differ by 200 in y.
        const HPDF_STATUS plain = HPDF_Page_TextRect(page, 30, 700, c.right, 600, c.text, HPDF_TALIGN_RIGHT, nullptr);
        const HPDF_Point plainEnd = HPDF_Page_GetCurrentTextPos(page);
        const HPDF_STATUS wrapped =
            TextRectUtf8(page, 30, 500, c.right, 400, c.text, HPDF_TALIGN_RIGHT, GetLocaleForLanguage("en"));
        const HPDF_Point wrappedEnd = HPDF_Page_GetCurrentTextPos(page);
        HPDF_Page_EndText(page);
        // Only the 34-letter word is longer than 30 bytes; the other texts have 27 or none.
        if (std::string(c.text).size() > 30) {
            // Broken between letters rather than dropped.
            EXPECT_EQ(wrapped, HPDF_OK);
            EXPECT_EQ(plain, HPDF_PAGE_INSUFFICIENT_SPACE);
            continue;
        }
        EXPECT_EQ(wrapped, plain);
        EXPECT_FLOAT_EQ(wrappedEnd.x, plainEnd.x);
        if (*c.text != '\0') {
            EXPECT_FLOAT_EQ(wrappedEnd.y, plainEnd.y - 200);
        }
    }
}

// Render draws nothing; the class serves to reach the base class's settings, AddPage and
// FormatTimeRange.
class TestRenderer : public CReportRenderer {
public:
    bool Render(HPDF_Doc, HPDF_Page*, CReportData&, RenderArea*, int, bool) override { return true; }
};

// std::tm counts years from 1900 and months from 0, so March 2026 is stored as 126 and 2.
std::tm Time(int year, int month, int day, int hour, int minute, int second) {
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

TEST(ReportRenderer, HoldsTheDefaultsUntilConfigured) {
    TestRenderer renderer;
    EXPECT_EQ(renderer.m_font, nullptr);
    EXPECT_EQ(renderer.m_fontSize, 12);
    EXPECT_EQ(renderer.m_pageSize, HPDF_PAGE_SIZE_A4);
    EXPECT_EQ(renderer.m_pageDirection, HPDF_PAGE_PORTRAIT);
    EXPECT_FLOAT_EQ(renderer.m_marginLeft, 30);
    EXPECT_FLOAT_EQ(renderer.m_marginRight, 30);
    EXPECT_FLOAT_EQ(renderer.m_marginTop, 46);
    EXPECT_FLOAT_EQ(renderer.m_marginBottom, 46);
    EXPECT_EQ(renderer.m_keepTogetherRows, 5);
    EXPECT_FLOAT_EQ(renderer.m_gapAfterTable, 32);
    EXPECT_TRUE(renderer.m_locale == std::locale::classic());

    Document document;
    HPDF_Font font = GetPdfFont(document, "Helvetica");
    renderer.m_marginLeft = 40;
    // SetUp leaves the margins alone: the 40 set just before is still there afterwards.
    renderer.SetUp(font, 9, HPDF_PAGE_SIZE_LETTER, HPDF_PAGE_LANDSCAPE, GetLocaleForLanguage("ja"));
    EXPECT_EQ(renderer.m_font, font);
    EXPECT_EQ(renderer.m_fontSize, 9);
    EXPECT_EQ(renderer.m_pageSize, HPDF_PAGE_SIZE_LETTER);
    EXPECT_EQ(renderer.m_pageDirection, HPDF_PAGE_LANDSCAPE);
    EXPECT_FLOAT_EQ(renderer.m_marginLeft, 40);
    EXPECT_TRUE(renderer.m_locale == GetLocaleForLanguage("ja"));

    // A page the renderer adds: letter landscape, its font, the fresh area.
    HPDF_Page page = nullptr;
    RenderArea area;
    renderer.AddPage(document, &page, &area);
    ASSERT_NE(page, nullptr);
    EXPECT_FLOAT_EQ(HPDF_Page_GetWidth(page), 792);
    EXPECT_FLOAT_EQ(HPDF_Page_GetHeight(page), 612);
    EXPECT_EQ(HPDF_Page_GetCurrentFont(page), font);
    EXPECT_FLOAT_EQ(HPDF_Page_GetCurrentFontSize(page), 9);
    EXPECT_FLOAT_EQ(area.x, 40);
    // The area's y lies 66 points below the top of the page, at 546, and 66 more stay free at the
    // bottom, so the height is 480; the width is 792-70=722.
    EXPECT_FLOAT_EQ(area.y, 612 - 46 - 20);
    EXPECT_FLOAT_EQ(area.width, 792 - 40 - 30);
    EXPECT_FLOAT_EQ(area.height, 612 - 46 - 20 - 46 - 20);
}

TEST(ReportRenderer, TimeRangeTexts) {
    const std::tm start = Time(2026, 3, 14, 13, 45, 7);
    const std::tm end = Time(2026, 3, 15, 8, 0, 0);
    // A zeroed std::tm stands for a time that was not set; if either end is unset, the whole text
    // is empty.
    const std::tm unset{};
    struct Case {
        const char* language;
        std::tm start;
        std::tm end;
        const char* text;
    };
    const Case cases[] = {
        {"en", start, end, "Mar 14, 2026 1:45:07\u202fPM - Mar 15, 2026 8:00:00\u202fAM"},
        {"ja", start, end, "2026/03/14 13:45:07 ～ 2026/03/15 8:00:00"},
        {"en", unset, end, ""},
        {"en", start, unset, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TestRenderer renderer;
        // Formatting a time range draws nothing, so no font is needed here.
        renderer.SetUp(nullptr, 10, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT, GetLocaleForLanguage(c.language));
        EXPECT_EQ(renderer.FormatTimeRange(c.start, c.end), c.text);
    }
}

}  // namespace
