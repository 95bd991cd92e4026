/*
 * Draws request lists and checks their columns, row selection, empty state and page breaks. A
 * small row class made for these tests supplies the fields the renderer reads, and two helpers
 * build rows and titled reports. The section document's area carries the drawing state: each draw
 * lowers y by the table's height plus a gap and leaves that height in the area, so a test notes y
 * beforehand. The saved PDF is then examined as text, as word positions or as pixels.
 */
#include "pdf/renderers/VYFListReportRenderer.h"
#include "report/RequestListRow.h"

#include "RendererFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;
using testing::Not;

namespace {

using namespace rendertest;

// A request-list row as the renderer reads it; no collector makes these.
class CRequestListTestItem : public CReportDataItem, public RequestListRow {
public:
    // The fields are set directly by the tests, so there is no text to parse.
    void SetText(CBasicString) override {}
    // No row counts as equal to another, not even identical ones such as the six "bob" rows in the
    // last test.
    bool IsSameKey(const CReportDataItem*) const override { return false; }
    bool IsLess(const CReportDataItem*) const override { return false; }
    void Merge(const CReportDataItem*) override {}
};

std::shared_ptr<CRequestListTestItem> RequestRow(const char* key, int32_t requests, uint32_t bytes,
                                                 uint32_t seconds) {
    auto row = std::make_shared<CRequestListTestItem>();
    // The key goes into all four name fields, so one row suits each kind whichever field its first
    // column shows.
    row->category = key;
    row->domain = key;
    row->user = key;
    row->address = key;
    row->requestCount = requests;
    row->bandwidth = bytes;
    row->duration = seconds;
    return row;
}

// The caller owns the report and has to keep the pointer while it uses a reference to the report,
// as the tests below do.
std::unique_ptr<CReportData> RequestReport(int kind, const char* title) {
    auto report = std::make_unique<CReportData>(kReportDataTypeRequestList);
    report->SetKind(kind);
    report->SetHeading(title);
    return report;
}

struct ColumnCase {
    int kind;
    std::vector<std::string> captions;
    std::vector<int> widths;  // A4, margins 30: w = 89.21
};

TEST(VYFListRenderer, ColumnsByKind) {
    // Widths are whole points, cut off rather than rounded. With w = (595.28 - 60) / 6 = 89.21,
    // the key column takes 3w = 267.64, stored as 267, beside three value columns. Beside two it
    // takes 4w = 356.85, stored as 356. Kind 21 stands for a kind without columns.
    const ColumnCase cases[] = {
        {16, {"Category", "Requests", "Bandwidth", "Duration"}, {267, 89, 89, 89}},
        {17, {"Domain", "Requests", "Bandwidth", "Duration"}, {267, 89, 89, 89}},
        {18, {"User", "Requests", "Bandwidth", "Duration"}, {267, 89, 89, 89}},
        {19, {"Source IP", "Requests", "Bandwidth"}, {356, 89, 89}},
        {20, {"Destination IP", "Requests", "Bandwidth"}, {356, 89, 89}},
        {21, {}, {}},
    };
    for (const ColumnCase& c : cases) {
        SCOPED_TRACE(c.kind);
        SectionDocument pdf;
        Renderers::CVYFListReportRenderer renderer;
        pdf.SetUp(renderer);
        auto made = RequestReport(c.kind, "Requests");
        CReportData& report = *made;
        // The values are chosen for their texts: 2048 bytes are drawn as "2.0 KB" and 75 seconds
        // as "00:01:15".
        report.AddItem(RequestRow("example.org", 12, 2048, 75));
        EXPECT_TRUE(pdf.Draw(renderer, report, 0, false));
        std::vector<std::string> captions;
        std::vector<int> widths;
        for (const auto& column : renderer.m_columns) {
            captions.push_back(column->m_caption);
            widths.push_back(column->m_width);
            EXPECT_EQ(column->m_height, 16);
        }
        EXPECT_EQ(captions, c.captions);
        EXPECT_EQ(widths, c.widths);
        const std::string text = PageText(pdf.Save("columns.pdf"), 1);
        EXPECT_THAT(text, HasSubstr("Requests"));  // the heading, drawn although drawTitle was 0
        // Without columns the heading still appears and Draw still returns true, but the row is
        // left out.
        if (c.captions.empty()) {
            EXPECT_THAT(text, Not(HasSubstr("example.org")));
            continue;
        }
        EXPECT_THAT(text, HasSubstr("REQUESTS"));
        EXPECT_THAT(text, HasSubstr("example.org"));
        EXPECT_THAT(text, HasSubstr("2.0 KB"));
        // The row has a duration for each kind, so its absence from the three-column tables comes
        // from the columns and not from the data.
        if (c.captions.size() == 4) {
            EXPECT_THAT(text, HasSubstr("00:01:15"));
        } else {
            EXPECT_THAT(text, Not(HasSubstr("00:01:15")));
        }
    }
}

TEST(VYFListRenderer, KeyOfEachKindAndRowsWithoutFieldsSkipped) {
    // Each name field holds a different value, so the text on the page tells which field was used
    // as the key. Kinds 19 and 20 both read the address, though their captions differ.
    auto row = std::make_shared<CRequestListTestItem>();
    row->category = "Search Engines";
    row->domain = "www.example.com";
    row->user = "alice";
    row->address = "192.0.2.7";
    row->requestCount = 3;
    const std::pair<int, const char*> cases[] = {
        {16, "Search"}, {17, "www.example.com"}, {18, "alice"}, {19, "192.0.2.7"}, {20, "192.0.2.7"}};
    for (const auto& [kind, key] : cases) {
        SCOPED_TRACE(kind);
        SectionDocument pdf;
        Renderers::CVYFListReportRenderer renderer;
        pdf.SetUp(renderer);
        auto made = RequestReport(kind, "List");
        CReportData& report = *made;
        // This row is not a RequestListRow, so the renderer finds no fields in it and passes over
        // it. It comes first to show that the rows after it are still drawn.
        report.AddItem(StatisticsRow("1;ignored;5-5;5-5"));
        report.AddItem(row);
        // Read before drawing, because Draw moves y down the page.
        const float top = pdf.area.y;
        EXPECT_TRUE(pdf.Draw(renderer, report));
        const std::string text = PageText(pdf.Save("keys.pdf"), 1);
        EXPECT_THAT(text, HasSubstr(key));
        EXPECT_THAT(text, Not(HasSubstr("ignored")));
        // Header, one drawn row, the skipped one's number left over, plus 20.
        EXPECT_FLOAT_EQ(pdf.area.height, 2 * 16 + 20);
        // PDF coordinates grow upwards, so moving past the table means subtracting its height and
        // the gap.
        EXPECT_FLOAT_EQ(pdf.area.y, top - pdf.area.height - renderer.m_gapAfterTable);
    }
}

TEST(VYFListRenderer, EmptyListShowsTheTranslatedMessageInAGreyFrame) {
    const std::pair<const char*, const char*> cases[] = {{"en", "No data available"}, {"ja", "データがありません"}};
    for (const auto& [language, message] : cases) {
        SCOPED_TRACE(language);
        SectionDocument pdf("MS Gothic Regular", 12, language);
        Renderers::CVYFListReportRenderer renderer;
        pdf.SetUp(renderer);
        auto made = RequestReport(16, "Web Requests by Category");
        CReportData& report = *made;
        const float top = pdf.area.y;
        EXPECT_TRUE(pdf.Draw(renderer, report));
        // An empty list takes a header row of 16 plus 20 for the message, 36 in all.
        EXPECT_FLOAT_EQ(pdf.area.height, 16 + 20);
        EXPECT_FLOAT_EQ(pdf.area.y, top - 36 - renderer.m_gapAfterTable);
        const std::string path = pdf.Save("empty.pdf");
        const std::string text = PageText(path, 1);
        EXPECT_THAT(text, HasSubstr(message));
        // Captions stay English in every layout.
        EXPECT_THAT(text, HasSubstr("CATEGORY"));
        EXPECT_THAT(text, HasSubstr("BANDWIDTH"));
        // The message lies inside the row below the header row.
        const auto words = pdfinspect::Words(path);
        const pdfinspect::Word* header = pdfinspect::FindWord(words, "CATEGORY");
        ASSERT_NE(header, nullptr);
        const double pageHeight = 841.89;
        // Word positions count from the top of the page and the area's y from the bottom, so the
        // value is flipped with the A4 height. The message row starts 12 + 10 + 16 = 38 points
        // below the section's start.
        const double rowTop = pageHeight - (top - 12 - 10 - 16);
        bool inside = false;
        for (const auto& word : words) {
            const double middle = (word.yMin + word.yMax) / 2;
            // Matches a word that begins the message, since extraction may split it at blanks:
            // "No" is enough for the English text. The position test excludes the same word
            // elsewhere on the page.
            if (std::string(message).find(word.text) == 0 && middle >= rowTop && middle <= rowTop + 20) {
                inside = true;
            }
        }
        EXPECT_TRUE(inside);
        // The frame is grey: a pixel on its left edge, mid-row.
        const auto image = RenderPage(path, 1, pdf.Folder() / "empty");
        // x = 30 is the left margin, at one pixel per point.
        const auto pixel = image.get_pixel(30, static_cast<png::uint_32>(rowTop + 8));
        // The wide tolerance leaves room for a line that covers its pixel only partly; equal red
        // and blue show that it has no tint.
        EXPECT_NEAR(pixel.red, 191, 40);
        EXPECT_EQ(pixel.red, pixel.blue);
    }
}

TEST(VYFListRenderer, RowNumbersRestartBelowTheRepeatedHeader) {
    SectionDocument pdf;
    Renderers::CVYFListReportRenderer renderer;
    pdf.SetUp(renderer);
    auto made = RequestReport(17, "Domains");
        CReportData& report = *made;
    // 47 rows of 16 points fill the first A4 page; 5 more go to the second.
    for (int i = 1; i <= 52; ++i) {
        report.AddItem(RequestRow(("host" + std::to_string(i) + ".example").c_str(), i, 100, 1));
    }
    EXPECT_TRUE(pdf.Draw(renderer, report));
    // The checks below open page 2, so the test stops here if there is none.
    ASSERT_EQ(pdf.PageCount(), 2);
    const std::string path = pdf.Save("pages.pdf");
    EXPECT_THAT(PageText(path, 1), HasSubstr("Domains"));
    const std::string second = PageText(path, 2);
    EXPECT_THAT(second, HasSubstr("DOMAIN"));
    // The search respects case, so the repeated caption "DOMAIN" does not count as the heading.
    EXPECT_THAT(second, Not(HasSubstr("Domains")));  // no heading on the next page

    const auto words = pdfinspect::Words(path, 2);
    const pdfinspect::Word* header = pdfinspect::FindWord(words, "DOMAIN");
    ASSERT_NE(header, nullptr);
    int firstOnPage = 0;
    for (const auto& word : words) {
        if (word.text.rfind("host", 0) == 0) {
            // Skips the four letters of "host"; stoi stops at the '.', so "host48.example" gives
            // 48.
            firstOnPage = std::stoi(word.text.substr(4));
            break;
        }
    }
    ASSERT_GT(firstOnPage, 1);
    const int onLastPage = 52 - firstOnPage + 1;
    // After a page break the height covers just the rows on the last page, without the header:
    // hosts 48 to 52 are 5 rows, so 80 points.
    EXPECT_FLOAT_EQ(pdf.area.height, static_cast<float>(onLastPage) * 16);

    // The page's first row is odd again (white), its second even (tinted);
    // x = 200 lies in the key column right of the short names.
    const auto image = RenderPage(path, 2, pdf.Folder() / "pages");
    // The first row starts at 82. Adding 8 or 24 lands in the middle of the first or second
    // 16-point row, clear of the borders.
    const double firstRowTop = 46 + 20 + 16;  // from the top: margin, gap, header row
    const auto first = image.get_pixel(200, static_cast<png::uint_32>(firstRowTop + 8));
    const auto secondRow = image.get_pixel(200, static_cast<png::uint_32>(firstRowTop + 24));
    // Host 48 would be an even, tinted row if numbering ran on from page 1, so pure white proves
    // the restart.
    EXPECT_EQ(first.red, 255);
    EXPECT_EQ(first.blue, 255);
    EXPECT_NEAR(secondRow.red, 246, 2);
    EXPECT_NEAR(secondRow.blue, 251, 2);
}

TEST(VYFListRenderer, KeepTogetherStartsANewPage) {
    SectionDocument pdf;
    Renderers::CVYFListReportRenderer renderer;
    pdf.SetUp(renderer);
    // (5 + 1) x 16 x 1.2 = 115.2 points are needed below y.
    pdf.area.y = renderer.m_marginBottom + 115;
    auto made = RequestReport(18, "Users");
        CReportData& report = *made;
    // With 115 points left the table is 0.2 short of the space it needs, which is the closest case
    // that must still move.
    for (int i = 0; i < 6; ++i) report.AddItem(RequestRow("bob", 1, 1, 1));
    EXPECT_TRUE(pdf.Draw(renderer, report));
    EXPECT_EQ(pdf.PageCount(), 2);
    const std::string path = pdf.Save("keep.pdf");
    EXPECT_THAT(PageText(path, 2), HasSubstr("Users"));
    // The heading moves along with the table and is not left alone at the foot of the first page.
    EXPECT_THAT(PageText(path, 1), Not(HasSubstr("Users")));
}

}  // namespace
