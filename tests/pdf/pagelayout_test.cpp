// What a reader sees of long texts, logos, captions, bookmarks and layout
// settings: checked on saved files with poppler's and qpdf's tools.

#include "core/CustomizationConfigItem.h"
#include "core/Logger.h"
#include "core/ReportConfigItem.h"
#include "pdf/I18nHelpers.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfError.h"
#include "pdf/PdfFonts.h"
#include "pdf/ReportDocument.h"
#include "pdf/columns/ReportColumnText.h"
#include "pdf/marketing/MarketingReport.h"
#include "pdf/renderers/AppIdReportRenderer.h"
#include "report/HeadlineReportDataItem.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/ReportMessages.h"
#include "report/SortedReportDataCollection.h"

#include "../report/TestFiles.h"
#include "PdfInspect.h"
#include "TestDocument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png++/png.hpp>
#include <rapidjson/document.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using testing::HasSubstr;
using testing::Not;

namespace {

using pdftest::Document;

constexpr float kA4Width = 595.276f;
constexpr float kA4Height = 841.89f;

HPDF_Page A4Page(HPDF_Doc document, HPDF_Font font, float size) {
    HPDF_Page page = HPDF_AddPage(document);
    HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
    HPDF_Page_SetFontAndSize(page, font, size);
    return page;
}

std::shared_ptr<CReportData> Table(int type, int kind, const std::vector<std::string>& rows) {
    auto report = std::make_shared<CReportData>(type);
    report->SetKind(kind);
    for (const std::string& text : rows) {
        auto row = std::make_shared<CKVFReportDataItem>();
        row->SetText(CBasicString(text.c_str()));
        row->SetKind(kind);
        report->AddItem(row);
    }
    return report;
}

std::shared_ptr<CReportData> Headline(const std::vector<std::pair<int, std::string>>& lines, int templateKind = 0) {
    auto headline = std::make_shared<CReportData>(kReportDataTypeHeadline);
    headline->SetKind(3);
    headline->AddItem(std::make_shared<CHeadlineReportDataItem>(templateKind));
    for (const auto& [role, text] : lines) headline->AddItem(std::make_shared<CHeadlineReportDataItem>(text, role));
    return headline;
}

// The words whose middle lies between two heights (top-left origin), joined
// by blanks from left to right, and where they end.
struct Band {
    std::string text;
    double left = 1e9;
    double right = -1e9;
    double height = 0;  // of the tallest word
};

Band WordsBetween(const std::vector<pdfinspect::Word>& words, double top, double bottom) {
    std::vector<pdfinspect::Word> inside;
    for (const pdfinspect::Word& word : words) {
        const double middle = (word.yMin + word.yMax) / 2;
        if (middle >= top && middle <= bottom) inside.push_back(word);
    }
    std::sort(inside.begin(), inside.end(), [](const auto& a, const auto& b) { return a.xMin < b.xMin; });
    Band band;
    for (const pdfinspect::Word& word : inside) {
        band.text += (band.text.empty() ? "" : " ") + word.text;
        band.left = std::min(band.left, word.xMin);
        band.right = std::max(band.right, word.xMax);
        band.height = std::max(band.height, word.yMax - word.yMin);
    }
    return band;
}

// Gives the collection the layout and one report: `first` when given, then one URL row.
void AddUrlReport(CReportCollection& collection, CCustomizationConfigItem& layout,
                  std::shared_ptr<CReportData> first = nullptr) {
    collection.SetLayout(&layout);
    auto report = std::make_shared<CSortedReportDataCollection>();
    if (first) report->Add(first);
    report->Add(Table(kReportDataTypeAppId, 11, {"www.example.com|10|1"}));
    collection.Reports().push_back(report);
}

// Draws the collection's pages into a document of its own and saves it.
bool DrawAndSave(const CReportCollection& collection, const std::string& pdf) {
    Document document;
    DrawReportPages(document, collection);
    return pdfinspect::Save(document, pdf);
}

// A long text in a cell shows its beginning and "...", inside the cell,
// whatever the characters where it is cut (narrow letters, a hyphen or a
// slash the line breaking could wrap at, Japanese).
TEST(PageLayout, CellTextsAreCutInsideTheirCellWithDots) {
    struct Case {
        const char* what;
        const char* face;
        bool appColumn;  // the favicon column: the text starts 20 points in
        std::string text;
        float width;
        std::string start;  // what the shown text begins with
    };
    const Case cases[] = {
        {"hyphenated application name", "Helvetica", true,
         "VeryLongApplicationName-illicit-lilies-illicit-lilies-illicit-lilies", 160, "VeryLongApplicationName-i"},
        {"address", "Helvetica", false, "https://intranet.example/il/il/il/il/il/il/il/il/il/il/index.html", 126,
         "https://intranet.example/il"},
        {"name of narrow letters", "Helvetica", false, "illicit lilies illicit lilies illicit lilies", 60, "illicit"},
        {"Japanese", "MS Gothic Regular", false, "アプリケーション名が長すぎる場合の表示", 126, "アプリケーション"},
    };
    testfiles::TempFolder folder;
    Document document;
    HPDF_Page page = A4Page(document, GetPdfFont(document, "Helvetica"), 10);
    std::vector<float> rowTops;
    float y = 780;
    for (const Case& c : cases) {
        HPDF_Page_SetFontAndSize(page, GetPdfFont(document, c.face), 10);
        Columns::CellData cell;
        cell.text = c.text.c_str();
        const RenderArea box{30, y, c.width, 20};
        if (c.appColumn) {
            Columns::CReportColumnApp column(1, "Applications", static_cast<int32_t>(c.width), 20);
            column.DrawCell(document, page, cell, box, 1, HPDF_TALIGN_LEFT);
        } else {
            Columns::CReportColumnPlainText column(0, "URL", static_cast<int32_t>(c.width), 20);
            column.DrawCell(document, page, cell, box, 1, HPDF_TALIGN_LEFT);
        }
        rowTops.push_back(kA4Height - y - 20);
        y -= 40;
    }
    const std::string pdf = folder / "cells.pdf";
    ASSERT_TRUE(pdfinspect::Save(document, pdf));
    const std::vector<pdfinspect::Word> words = pdfinspect::Words(pdf);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const Band shown = WordsBetween(words, rowTops[i], rowTops[i] + 20);
        EXPECT_THAT(shown.text, testing::StartsWith(c.start));
        EXPECT_THAT(shown.text, testing::EndsWith("..."));
        EXPECT_EQ(c.text.compare(0, shown.text.size() - 3, shown.text, 0, shown.text.size() - 3), 0) << shown.text;
        EXPECT_LE(shown.right, 30 + c.width);
    }
}

// Captions wider than their column are drawn smaller, down to 6 points,
// before they lose letters; captions that fit keep the page's size.
TEST(PageLayout, HeaderCaptionsShrinkBeforeTheyAreCut) {
    struct Case {
        const char* caption;
        int width;
        const char* shown;
        bool smaller;
    };
    const Case cases[] = {
        {"Traffic", 100, "TRAFFIC", false},
        {"Severity", 30, "SEVERITY", true},
        {"Advanced Threat Detection", 100, "ADVANCED THREAT DETECTION", true},
        {"Advanced Threat Detection Details", 40, "ADVANCE...", true},
    };
    testfiles::TempFolder folder;
    Document document;
    HPDF_Page page = A4Page(document, GetPdfFont(document, "Helvetica"), 9.5f);
    float y = 800;
    for (const Case& c : cases) {
        Columns::CReportColumnPlainText column(0, c.caption, c.width, 20);
        column.DrawHeader(document, page, RenderArea{30, y, static_cast<float>(c.width), 20});
        // The page keeps its size for the cells.
        EXPECT_EQ(HPDF_Page_GetCurrentFontSize(page), 9.5f);
        y -= 40;
    }
    const std::string pdf = folder / "captions.pdf";
    ASSERT_TRUE(pdfinspect::Save(document, pdf));
    const std::vector<pdfinspect::Word> words = pdfinspect::Words(pdf);
    const double bodyHeight = WordsBetween(words, kA4Height - 800, kA4Height - 780).height;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.caption);
        const double top = kA4Height - 800 + 40.0 * static_cast<double>(i);
        const Band shown = WordsBetween(words, top, top + 20);
        EXPECT_EQ(shown.text, c.shown);
        EXPECT_GE(shown.left, 30);
        EXPECT_LE(shown.right, 30 + c.width);
        if (c.smaller) {
            EXPECT_LT(shown.height, bodyHeight * 0.95);
            EXPECT_GE(shown.height, bodyHeight * 6 / 9.5 * 0.95);
        } else {
            EXPECT_NEAR(shown.height, bodyHeight, 0.01);
        }
    }
}

// The risk-rating value stays readable: the gauge is centred while the
// label leaves it room and starts after the label otherwise, inside the box.
TEST(PageLayout, RiskRatingGaugeStartsAfterItsLabel) {
    struct Case {
        const char* face;
        int size;
        bool centred;
    };
    const Case cases[] = {
        {"Helvetica", 10, true},
        {"Helvetica", 14, false},
        {"Helvetica", 32, false},
        {"Arial Unicode", 10, false},
    };
    testfiles::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.size));
        Document document;
        Renderers::CAppIdReportRenderer renderer;
        renderer.SetUp(GetPdfFont(document, c.face), c.size, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT,
                       GetLocaleForLanguage("en"));
        HPDF_Page page = nullptr;
        RenderArea area;
        renderer.AddPage(document, &page, &area);
        const RenderArea box = area;
        auto report = Table(kReportDataTypeAppId, 4, {"2.5"});
        renderer.Render(document, &page, *report, &area, 1, true);
        const std::string pdf = folder / "rating.pdf";
        ASSERT_TRUE(pdfinspect::Save(document, pdf));
        const std::vector<std::array<double, 4>> images = pdfinspect::DrawnImages(pdf);
        ASSERT_EQ(images.size(), 2u);
        const std::array<double, 4>& gauge = images[0];
        const std::vector<pdfinspect::Word> words = pdfinspect::Words(pdf);  // FindWord points into it
        const pdfinspect::Word* value = pdfinspect::FindWord(words, "2.5");
        ASSERT_NE(value, nullptr);
        EXPECT_LT(value->xMax, gauge[0]);
        EXPECT_LE(gauge[0] + gauge[2], box.x + box.width - 7 + 0.01);
        if (c.centred) { EXPECT_NEAR(gauge[0], box.x + 7 + (box.width - 14 - gauge[2]) / 2, 0.01); }
    }
}

// A cover title that does not fit is split between words: two lines at the
// split nearest its middle where both fit (for Japanese too, whose line
// breaking allows a break between any two characters), else three lines,
// the last ending in "..." when the title goes on.
TEST(CoverPage, TitleLinesSplitBetweenWordsNearTheMiddle) {
    struct Case {
        const char* what;
        const char* face;
        const char* language;
        std::string title;
        std::vector<std::string> lines;  // empty: three lines, checked below
    };
    const Case cases[] = {
        {"fits", "Helvetica", "en", "Traffic and Application Usage Report", {"Traffic and Application Usage Report"}},
        {"two lines", "Helvetica", "en", "Weekly Traffic and Application Usage Report for the Northern Region",
         {"Weekly Traffic and Application", "Usage Report for the Northern Region"}},
        {"Japanese words", "MS Gothic Regular", "ja", "トラフィックとアプリケーションの利用状況",
         {"トラフィックと", "アプリケーションの利用状況"}},
        {"three lines and dots", "Helvetica", "en",
         "Quarterly Traffic, Application Usage and Threat Report for the Northern Regional Data Centre and All of "
         "Its Branch Offices Across Three Countries, Including Remote Workers",
         {}},
        {"one long word", "Helvetica", "en", std::string(200, 'W'), {}},
    };
    Document document;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HPDF_Page page = A4Page(document, GetPdfFont(document, c.face), 30);
        const float width = kA4Width - 60;
        const std::vector<std::string> lines = SplitCoverTitle(page, c.title, width, GetLocaleForLanguage(c.language));
        for (const std::string& line : lines) {
            EXPECT_LE(HPDF_Page_TextWidth(page, EncodeTextForFont(HPDF_Page_GetCurrentFont(page), line).c_str()),
                      width)
                << line;
        }
        if (!c.lines.empty()) {
            EXPECT_EQ(lines, c.lines);
            continue;
        }
        ASSERT_EQ(lines.size(), kCoverTitleLines);
        EXPECT_THAT(lines.back(), testing::EndsWith("..."));
        EXPECT_EQ(c.title.rfind(lines[0], 0), 0u);
    }
}

// The Japanese cover as a reader sees it.
TEST(CoverPage, JapaneseTitleIsSplitBetweenWords) {
    testfiles::TempFolder folder;
    CCustomizationConfigItem layout;
    layout.SetReportTitle("トラフィックとアプリケーションの利用状況");
    layout.SetFontName("MS Gothic Regular");
    layout.SetLanguage("ja");
    CReportCollection collection;
    AddUrlReport(collection, layout);
    const std::string pdf = folder / "cover.pdf";
    ASSERT_TRUE(DrawAndSave(collection, pdf));
    std::string cover = "\n" + pdfinspect::PageText(pdf, 1, true);
    std::erase(cover, ' ');
    EXPECT_THAT(cover, HasSubstr("\nトラフィックと\nアプリケーションの利用状況\n"));
}

// Texts the user types (the report title, the prepared-by and -for texts
// that make the headline and the contents line) stay on the page: the
// cover in at most three lines, the header before the logo, the headline
// and the contents line cut with "...", the page number beside it clear.
TEST(ReportDocument, LongUserTextsStayOnThePage) {
    testfiles::TempFolder folder;
    const std::string longText =
        "Quarterly Traffic, Application Usage and Threat Report for the Northern Regional Data Centre and All of Its "
        "Branch Offices Across Three Countries, Including Remote Workers and Partner Extranets";
    CCustomizationConfigItem layout;
    layout.SetReportTitle(longText.c_str());
    CReportCollection collection;
    AddUrlReport(collection, layout,
                 Headline({{kHeadlinePreparedFor, "Example Corporation International Holdings, Department of "
                                                  "Information Technology Infrastructure and Network Operations"}}));
    const std::string pdf = folder / "long.pdf";
    ASSERT_TRUE(DrawAndSave(collection, pdf));
    const int pages = pdfinspect::PageCount(pdf);
    ASSERT_EQ(pages, 3);
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE(page);
        for (const pdfinspect::Word& word : pdfinspect::Words(pdf, page)) {
            if (word.yMin > kA4Height - 46) continue;  // the footer band
            EXPECT_GE(word.xMin, 29.5) << word.text;
            EXPECT_LE(word.xMax, kA4Width - 29.5) << word.text;
        }
    }
    const std::vector<std::string> coverLines = [&] {
        std::vector<std::string> lines;
        std::string text = pdfinspect::PageText(pdf, 1, true);
        for (size_t at = 0; at < text.size();) {
            const size_t end = std::min(text.find('\n', at), text.size());
            std::string line = text.substr(at, end - at);
            line.erase(0, line.find_first_not_of(' '));
            if (!line.empty() && line.find_first_not_of(" \f") != std::string::npos) lines.push_back(line);
            at = end + 1;
        }
        return lines;
    }();
    ASSERT_EQ(coverLines.size(), 4u);  // three title lines and the date
    EXPECT_THAT(coverLines[0], testing::StartsWith("Quarterly Traffic,"));
    EXPECT_THAT(coverLines[2], testing::EndsWith("..."));
    EXPECT_THAT(pdfinspect::PageText(pdf, 3, true), HasSubstr("Quarterly Traffic, Application Usage"));
    EXPECT_THAT(pdfinspect::PageText(pdf, 3, true), HasSubstr("for Example Corporation International"));
    EXPECT_THAT(pdfinspect::PageText(pdf, 3, true), HasSubstr("..."));

    // The contents line of the headline ends before its page number.
    const std::vector<pdfinspect::Word> contents = pdfinspect::Words(pdf, 2);
    const auto number = std::find_if(contents.begin(), contents.end(), [](const pdfinspect::Word& word) {
        return word.text == "1" && word.xMin > kA4Width / 2;
    });
    ASSERT_NE(number, contents.end());
    const Band line = WordsBetween(contents, number->yMin, number->yMax);
    EXPECT_THAT(line.text, testing::StartsWith("Report: for Example Corporation"));
    EXPECT_THAT(line.text, testing::EndsWith("... 1"));
    for (const pdfinspect::Word& word : contents) {
        if (&word == &*number || word.yMax < number->yMin || word.yMin > number->yMax) continue;
        EXPECT_LT(word.xMax, number->xMin - 2) << word.text;
    }
}

// A headline line whose text is empty ("prepared by" or "for" not filled
// in) is left out of the report's head and of the application-risk cover.
TEST(Headline, EmptyPreparedLinesAreLeftOut) {
    testfiles::TempFolder folder;
    CCustomizationConfigItem layout;
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> lines;
        std::vector<std::string> shown;
        std::vector<std::string> absent;  // as lines of their own
    };
    const Case cases[] = {
        {"both empty", {{kHeadlinePreparedBy, ""}, {kHeadlinePreparedFor, " "}}, {}, {"Prepared by", "for"}},
        {"one given", {{kHeadlinePreparedBy, "IT Operations"}, {kHeadlinePreparedFor, ""}}, {"Prepared by IT Operations"},
         {"for"}},
    };
    auto linesOf = [](const std::string& text) {
        std::vector<std::string> lines;
        for (size_t at = 0; at < text.size();) {
            const size_t end = std::min(text.find('\n', at), text.size());
            std::string line = text.substr(at, end - at);
            line.erase(0, line.find_first_not_of(" \f"));
            line.erase(line.find_last_not_of(' ') + 1);
            lines.push_back(line);
            at = end + 1;
        }
        return lines;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The standard report's head.
        CReportCollection collection;
        AddUrlReport(collection, layout, Headline(c.lines));
        const std::string standardPdf = folder / "standard.pdf";
        ASSERT_TRUE(DrawAndSave(collection, standardPdf));
        // The application-risk cover.
        Document marketing;
        CSortedReportDataCollection first;
        first.Add(Headline(c.lines, 6));
        AddMarketingCoverPage(marketing, &layout, &first);
        const std::string coverPdf = folder / "cover.pdf";
        ASSERT_TRUE(pdfinspect::Save(marketing, coverPdf));
        for (const std::string& text :
             {pdfinspect::PageText(standardPdf, 3, true), pdfinspect::PageText(coverPdf, 1, true)}) {
            const std::vector<std::string> lines = linesOf(text);
            for (const std::string& shown : c.shown) EXPECT_THAT(text, HasSubstr(shown));
            for (const std::string& absent : c.absent) EXPECT_THAT(lines, Not(testing::Contains(absent))) << text;
        }
    }
}

// Logos keep their proportions inside their 155 x 40 boxes: the user's logo
// at the top right, the maker's at the bottom left, on every kind of page.
TEST(PageDecoration, LogosKeepTheirProportions) {
    testfiles::TempFolder folder;
    const std::string round = folder / "round.png";
    png::image<png::rgba_pixel>(200, 200).write(round);
    const std::string wide = folder / "wide.png";
    png::image<png::rgb_pixel>(400, 50).write(wide);
    CCustomizationConfigItem layout;
    layout.SetLogoImage(round.c_str());
    layout.SetDefaultLogoPath(wide.c_str());
    layout.SetBandImagePath("");
    CReportCollection collection;
    AddUrlReport(collection, layout);
    const std::string pdf = folder / "logos.pdf";
    ASSERT_TRUE(DrawAndSave(collection, pdf));
    const std::vector<std::array<double, 4>> images = pdfinspect::DrawnImages(pdf);
    // Cover: the maker's logo; contents and section page: both logos.
    ASSERT_EQ(images.size(), 5u);
    int rounds = 0;
    int wides = 0;
    for (const auto& [x, y, width, height] : images) {
        if (width == height) {
            ++rounds;
            EXPECT_NEAR(width, 40, 0.01);
            EXPECT_NEAR(x + width, kA4Width - 3, 0.01);
            EXPECT_NEAR(y, kA4Height - 43, 0.01);
        } else {
            ++wides;
            EXPECT_NEAR(width, 155, 0.01);
            EXPECT_NEAR(height, 155.0 / 8, 0.01);
            EXPECT_NEAR(x, 3, 0.01);
            EXPECT_NEAR(y + height / 2, 23, 0.01);
        }
    }
    EXPECT_EQ(rounds, 2);
    EXPECT_EQ(wides, 3);
}

// The bookmark pane shows the contents, nested by level and leading to the
// sections' pages; the document information carries the report title.
TEST(PdfDocument, BookmarksFollowTheContentsAndTheTitleIsSet) {
    testfiles::TempFolder folder;
    CCustomizationConfigItem layout;
    layout.SetReportTitle("週次レポート Weekly");
    CReportCollection collection;
    collection.SetLayout(&layout);
    auto first = std::make_shared<CSortedReportDataCollection>();
    auto status = Table(kReportDataTypeStatus, 1, {"appliance=R-400"});
    status->SetHeading(std::string("Gateway North"));
    first->Add(status);
    first->Add(Headline({{kHeadlineText, "Top Applications"}}));
    std::vector<std::string> users;
    for (int i = 0; i < 60; ++i) users.push_back("user" + std::to_string(i) + "|" + std::to_string(1000 - i) + "|1");
    first->Add(Table(kReportDataTypeAppId, 9, users));
    first->Add(Table(kReportDataTypeAppId, 11, {"www.example.com|10|1"}));
    collection.Reports().push_back(first);
    auto second = std::make_shared<CSortedReportDataCollection>();
    second->Add(Headline({{kHeadlineText, "Websites"}}));
    second->Add(Table(kReportDataTypeAppId, 10, {"2|10|1"}));
    collection.Reports().push_back(second);
    HPDF_Doc document = CreatePdfDocument(collection, "author");
    ASSERT_NE(document, nullptr);
    const std::string pdf = folder / "outlines.pdf";
    ASSERT_TRUE(pdfinspect::Save(document, pdf));
    HPDF_Free(document);

    EXPECT_THAT(pdfinspect::Info(pdf).output, testing::ContainsRegex("Title: +週次レポート Weekly\n"));
    const pdfinspect::ToolResult json = pdfinspect::Run("qpdf --json --json-key=outlines " + pdfinspect::Quote(pdf));
    ASSERT_EQ(json.status, 0);
    rapidjson::Document parsed;
    parsed.Parse(json.output.c_str());
    ASSERT_TRUE(parsed.IsObject() && parsed.HasMember("outlines"));
    // Title, target page and children of each bookmark, as one text.
    std::function<std::string(const rapidjson::Value&)> tree = [&](const rapidjson::Value& list) {
        std::string text;
        for (const rapidjson::Value& item : list.GetArray()) {
            text += std::string(item["title"].GetString()) + "@" + std::to_string(item["destpageposfrom1"].GetInt());
            if (item["kids"].Size() > 0) text += "(" + tree(item["kids"]) + ")";
            text += ";";
        }
        return text;
    };
    EXPECT_EQ(tree(parsed["outlines"]),
              "Gateway North@3(Report: Top Applications@4(Users@4;URLs@6;);Report: Websites@7(URL Categories@7;););");
    // The pages the contents name (counted from the first section page).
    const std::string contents = pdfinspect::PageText(pdf, 2, true);
    for (const auto& [title, page] : std::vector<std::pair<std::string, int>>{
             {"Gateway North", 3}, {"Users", 4}, {"URLs", 6}, {"URL Categories", 7}}) {
        EXPECT_THAT(contents, testing::ContainsRegex(title + " +" + std::to_string(page - 2) + "\n")) << title;
    }
    EXPECT_THAT(pdfinspect::PageText(pdf, 6, true), HasSubstr("URLS"));
    EXPECT_THAT(pdfinspect::PageText(pdf, 7, true), HasSubstr("URL CATEGORIES"));
}

// Font sizes beyond what the layout window offers are brought into its
// range: the document is made and its tables are drawn whole.
TEST(PdfDocument, FontSizesOutsideTheWindowRangeStillGiveADocument) {
    testfiles::TempFolder folder;
    for (int size : {300, 40, 2}) {
        SCOPED_TRACE(size);
        CCustomizationConfigItem layout;
        layout.SetFontSize(size);
        CReportCollection collection;
        AddUrlReport(collection, layout);
        HPDF_Doc document = CreatePdfDocument(collection, "author");
        ASSERT_NE(document, nullptr);
        const std::string pdf = folder / "size.pdf";
        ASSERT_TRUE(pdfinspect::Save(document, pdf));
        HPDF_Free(document);
        EXPECT_THAT(pdfinspect::PageText(pdf, 3, true), HasSubstr("www.example"));
        EXPECT_THAT(pdfinspect::PageText(pdf, 3, true), HasSubstr("URLS"));
    }
}

// An application-risk item listed with other items of a source gives a
// report with its title only: it is left out, with one warning naming the
// document and the item, and no contents line.
TEST(ReportDocument, ApplicationRiskItemAmongOthersIsLeftOutWithAWarning) {
    testfiles::TempFolder folder;
    CCustomizationConfigItem layout;
    CReportConfigItem applications;
    applications.SetDescription("Top Applications");
    applications.SetType(kReportTypeAppId);
    CReportConfigItem risk;
    risk.SetDescription("Application Usage and Risk");
    risk.SetType(kReportTypeApplicationRisk);
    CReportCollection collection;
    collection.SetLayout(&layout);
    collection.SetDocumentName("Weekly report");
    auto first = std::make_shared<CSortedReportDataCollection>();
    first->SetReportConfigItem(&applications);
    first->Add(Headline({}, 5));
    first->Add(Table(kReportDataTypeAppId, 11, {"www.example.com|10|1"}));
    collection.Reports().push_back(first);
    for (int entry = 0; entry < 2; ++entry) {  // one report per filter entry, one warning
        auto riskReport = std::make_shared<CSortedReportDataCollection>();
        riskReport->SetReportConfigItem(&risk);
        riskReport->Add(Headline({}, 6));
        riskReport->Add(Table(kReportDataTypeAppId, 4, {}));
        collection.Reports().push_back(riskReport);
    }
    const std::string log = folder / "test.log";
    ASSERT_TRUE(CLogger::Open(log.c_str()));
    Document document;
    DrawReportPages(document, collection);
    CLogger::Close();
    const std::string pdf = folder / "mixed.pdf";
    ASSERT_TRUE(pdfinspect::Save(document, pdf));
    EXPECT_EQ(pdfinspect::PageCount(pdf), 3);  // cover, contents, the applications report
    const std::string all = pdfinspect::Text(pdf).output;
    const std::string riskTitle = TranslateReportMessage("MARKETING_REPORT_TITLE", GetLocaleForLanguage("en"));
    EXPECT_THAT(all, Not(HasSubstr(riskTitle)));
    EXPECT_THAT(all, HasSubstr("www.example.com"));
    const std::string text = testfiles::ReadFile(log);
    const std::string warning =
        "[WARNING] Document \"Weekly report\": the report data item \"Application Usage and Risk\" is left out - the "
        "application-risk report needs a document of its own";
    EXPECT_THAT(text, HasSubstr(warning));
    EXPECT_EQ(text.find(warning), text.rfind(warning));
}

}  // namespace
