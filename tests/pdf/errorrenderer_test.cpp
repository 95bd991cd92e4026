/*
 * Checks what the error renderer says and where it puts it. The first test asks for the text of
 * single rows without a document, in English and Japanese. The others follow one order: set up a
 * document with the renderer, fill a report, draw it, save the PDF, then read words and positions
 * back from the saved file. Those positions are measured from the top of the page, whereas the
 * drawing area's y is measured from the bottom.
 */
#include "pdf/renderers/ErrorRenderer.h"
#include "report/ErrorReportDataItem.h"
#include "report/HeadlineReportDataItem.h"

#include "RendererFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>

using testing::HasSubstr;

namespace {

using namespace rendertest;

TEST(ErrorRenderer, TextOfEveryRowKind) {
    // Rows are held by their base class because GetErrorText has to tell error rows, statistics
    // rows and other classes apart by itself.
    struct Case {
        const char* name;
        std::shared_ptr<CReportDataItem> row;
        const char* language;
        std::string expected;
    };
    const CStatus refused(10, "peer refused");
    // Asked of the status itself, so the cases depend on how the renderer embeds this text, not on
    // how CStatus words it.
    const std::string refusedText = refused.Text().CStr();
    // The fetching cases show how the parts combine: code 0 leaves just the detail "timeout", an
    // empty detail leaves just the status text, and with both present " - " joins them. A row's
    // own message is passed through untranslated, and its "{1}" is not filled in. The literal is
    // split before the final "b" because "\xAFb" would be read as one longer hex escape.
    const Case cases[] = {
        {"connection", std::make_shared<CErrorReportDataItem>(kErrorConnectionFailed, refused, "unused"), "en",
         "CONNECTION FAILED: " + refusedText},
        {"no address", std::make_shared<CErrorReportDataItem>(kErrorConnectionFailed, CStatus(2, "%s", kNoApplianceAddress), ""),
         "en", "CONNECTION FAILED: the appliance has no address"},
        {"no address, Japanese",
         std::make_shared<CErrorReportDataItem>(kErrorConnectionFailed, CStatus(2, "%s", kNoApplianceAddress), ""), "ja",
         "接続に失敗しました: アプライアンスにアドレスがありません"},
        {"request", std::make_shared<CErrorReportDataItem>(kErrorRequestRefused, "show stat", "bad command"), "en",
         "Request(\"show stat\") FAILED, Response = \"bad command\""},
        {"icons", std::make_shared<CErrorReportDataItem>(kErrorIconsFailed, refused, ""), "en",
         "Loading of FavIcons failed \"" + refusedText + "\""},
        {"fetching, code 0", std::make_shared<CErrorReportDataItem>(kErrorFetchingData, CStatus(0), "timeout"), "en",
         "Error fetching data: timeout"},
        {"fetching, no text", std::make_shared<CErrorReportDataItem>(kErrorFetchingData, refused, ""), "en",
         "Error fetching data: " + refusedText},
        {"fetching, both", std::make_shared<CErrorReportDataItem>(kErrorFetchingData, refused, "reply"), "en",
         "Error fetching data: " + refusedText + " - reply"},
        {"invalid", std::make_shared<CErrorReportDataItem>(kErrorInvalidResponse, refused, "garbage"), "en",
         "INVALID RESPONSE FROM APPLIANCE \"garbage\""},
        {"own text, untranslated",
         std::make_shared<CErrorReportDataItem>(kErrorOwnMessage, refused, "Error fetching data: {1}"), "ja",
         "Error fetching data: {1}"},
        {"unknown category", std::make_shared<CErrorReportDataItem>(6, refused, "x"), "en", "Error"},
        {"unknown category, Japanese", std::make_shared<CErrorReportDataItem>(-1, refused, "x"), "ja", "エラー"},
        {"statistics row", StatisticsRow("plain|1|2"), "ja", "plain|1|2"},
        {"other class", std::make_shared<CHeadlineReportDataItem>(3), "en", "Error"},
        {"translated", std::make_shared<CErrorReportDataItem>(kErrorFetchingData, CStatus(0), "timeout"), "ja",
         "データ取得エラー: timeout"},
        // An overlong "/" is no "/": each ill-formed byte shows as U+FFFD.
        {"overlong UTF-8", std::make_shared<CErrorReportDataItem>(kErrorOwnMessage, refused, "a\xC0\xAF..\xC0\xAF" "b"),
         "en", "a\uFFFD\uFFFD..\uFFFD\uFFFDb"},
        {"overlong UTF-8 in a statistics row", StatisticsRow("x\xE0\x80\xAFy|1|2"), "en", "x\uFFFD\uFFFD\uFFFDy|1|2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new renderer per case keeps one language from carrying over into the next. It can be
        // set up with a null document, since building the text draws nothing.
        Renderers::CErrorRenderer renderer;
        renderer.SetUp(nullptr, 12, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT, GetLocaleForLanguage(c.language));
        EXPECT_EQ(renderer.GetErrorText(*c.row), c.expected);
    }
}

TEST(ErrorRenderer, TitleAndLinesStandWhereThePageSays) {
    SectionDocument pdf;
    Renderers::CErrorRenderer renderer;
    pdf.SetUp(renderer);
    CReportData report(kReportDataTypeErrors);
    report.SetHeading(IntStringPair{kErrorSourceAppliance, "10.0.0.1"});
    // The newlines split this message into three lines, each placed like a row of its own; the
    // next item supplies the fourth.
    report.AddItem(std::make_shared<CErrorReportDataItem>(kErrorOwnMessage, CStatus(0), "first\nsecond\nthird"));
    report.AddItem(std::make_shared<CErrorReportDataItem>(kErrorFetchingData, CStatus(0), "fourth"));
    EXPECT_TRUE(pdf.Draw(renderer, report, 0, false));
    // The renderer claims the rest of the page: y stands at the bottom margin although four lines
    // fill only part of the space.
    EXPECT_EQ(pdf.area.y, renderer.m_marginBottom);
    EXPECT_EQ(pdf.PageCount(), 1);
    const std::string path = pdf.Save("errors.pdf");

    const auto words = pdfinspect::Words(path);
    // Top-left origin: the title box spans 280.63 to 380.63 from the top, the
    // first line's box 392.63 to 404.63, the next ones 24 points lower each.
    const pdfinspect::Word* title = pdfinspect::FindWord(words, "Appliance");
    ASSERT_NE(title, nullptr);
    EXPECT_GE(title->yMin, 280.6);
    EXPECT_LE(title->yMax, 380.7);
    // Poppler's word boxes reach a little past the glyphs' line box.
    const char* lines[] = {"first", "second", "third", "fetching"};
    // The windows do not overlap, even with the tolerance: the first line may lie between 390.6
    // and 406.7, the second between 414.6 and 430.7. A line drawn one step too high or too low
    // therefore fails.
    for (int i = 0; i < 4; ++i) {
        const pdfinspect::Word* word = pdfinspect::FindWord(words, lines[i]);
        ASSERT_NE(word, nullptr) << lines[i];
        EXPECT_GE(word->yMin, 392.6 + 24 * i - 2) << lines[i];
        EXPECT_LE(word->yMax, 404.7 + 24 * i + 2) << lines[i];
        // "fetching" comes after "Error" on its line, so just the first three words can be held to
        // the left margin of 30.
        if (i < 3) {
            EXPECT_NEAR(word->xMin, 30, 1) << lines[i];
        }
    }
    EXPECT_THAT(PageText(path, 1), HasSubstr("Error fetching data: fourth"));
}

TEST(ErrorRenderer, LongTextsWrapAndContinueOnNewPages) {
    SectionDocument pdf;
    Renderers::CErrorRenderer renderer;
    pdf.SetUp(renderer);
    CReportData report(kReportDataTypeErrors);
    report.SetHeading("Collection failed");
    std::string longText;
    // Numbered words show which piece was lost at a wrap, and "lastword" shows that the tail was
    // drawn.
    for (int i = 0; i < 60; ++i) longText += "word" + std::to_string(i) + " ";
    longText += "lastword";
    report.AddItem(std::make_shared<CErrorReportDataItem>(kErrorOwnMessage, CStatus(0), longText));
    for (int i = 0; i < 60; ++i) {
        report.AddItem(std::make_shared<CErrorReportDataItem>(kErrorOwnMessage, CStatus(0),
                                                              "failure number " + std::to_string(i)));
    }
    pdf.Draw(renderer, report);
    EXPECT_EQ(pdf.area.y, renderer.m_marginBottom);
    const std::string path = pdf.Save("long.pdf");
    const int pages = PageCount(path);
    // Sixty lines at a pitch of 24 points need 1440 points. An A4 page is 841.89 high, and the
    // title and the wrapped text take up part of the space, so two pages do not suffice.
    EXPECT_GE(pages, 3);

    std::string all;
    for (int page = 1; page <= pages; ++page) all += PageText(path, page);
    std::istringstream drawn(all);
    // Splitting at white space makes the search independent of where the lines break. It also
    // compares whole words, so "word1" is not satisfied by "word10". The empty braces are the end
    // iterator.
    std::vector<std::string> drawnWords{std::istream_iterator<std::string>(drawn), {}};
    for (int i = 0; i < 60; ++i) EXPECT_THAT(drawnWords, testing::Contains("word" + std::to_string(i))) << i;
    EXPECT_THAT(drawnWords, testing::Contains("lastword"));
    // The newline ends the number: without it "failure number 1" would also be found in "failure
    // number 10".
    for (int i = 0; i < 60; ++i) EXPECT_THAT(all, HasSubstr("failure number " + std::to_string(i) + "\n")) << i;
    // Every line lies inside the page's side margins and above the bottom margin.
    for (int page = 1; page <= pages; ++page) {
        for (const auto& word : pdfinspect::Words(path, page)) {
            // The right limit is 595.28 - 30 = 565.28, plus half a point of tolerance.
            EXPECT_LE(word.xMax, 595.28 - 30 + 0.5) << word.text;
            EXPECT_LE(word.yMax, 841.89 - renderer.m_marginBottom) << word.text;
            EXPECT_GE(word.yMin, 0) << word.text;
        }
    }
}

// The message has no spaces, so a renderer that broke lines at spaces alone would draw it as one
// line running off the page.
TEST(ErrorRenderer, UnspacedJapaneseWrapsToo) {
    SectionDocument pdf("MS Gothic Regular", 12, "ja");
    Renderers::CErrorRenderer renderer;
    pdf.SetUp(renderer);
    CReportData report(kReportDataTypeErrors);
    report.SetHeading("収集エラー");
    std::string text;
    // Thirty copies of a 15-character sentence plus the three-character ending make 453
    // characters, far more than a line holds. The ending occurs just once, so finding it proves
    // that the last line was drawn.
    for (int i = 0; i < 30; ++i) text += "アプライアンスに接続できません";
    text += "終わり";
    report.AddItem(std::make_shared<CErrorReportDataItem>(kErrorOwnMessage, CStatus(0), text));
    pdf.Draw(renderer, report);
    const std::string path = pdf.Save("japanese.pdf");
    std::string drawn = PageText(path, 1);
    // The extracted text has a newline at each wrap, which could fall inside the text searched
    // for.
    drawn.erase(std::remove(drawn.begin(), drawn.end(), '\n'), drawn.end());
    EXPECT_THAT(drawn, HasSubstr("終わり"));
    // In UTF-8 these characters take three bytes each, so 90 bytes are 30 characters, or two full
    // sentences, and the cut does not split a character.
    EXPECT_THAT(drawn, HasSubstr(text.substr(0, 90)));
}

}  // namespace
