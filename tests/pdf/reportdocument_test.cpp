/*
 * Draws report sections into PDF documents and judges them by what can be read back from the saved
 * file: text, word positions, images, links and page labels. The data starts as SubReport rows,
 * goes through a renderer chosen by section type, and lands on a page at the position held in a
 * RenderArea, which each section passes on to the next. Some tests drive CReportDocument with stub
 * renderers to see order and page breaks alone, some call one renderer directly, and others draw
 * whole reports or run the render_fixture program. Layouts are handed over by pointer and stay
 * alive until drawing is done.
 */
#include "core/CustomizationConfigItem.h"
#include "pdf/I18nHelpers.h"
#include "pdf/PdfError.h"
#include "pdf/PdfFonts.h"
#include "pdf/ReportDocument.h"
#include "pdf/ValueText.h"
#include "pdf/columns/ReportColumnText.h"
#include "pdf/renderers/AppIdReportRenderer.h"
#include "pdf/renderers/KVFListReportRenderer.h"
#include "report/ErrorReportDataItem.h"
#include "report/HeadlineReportDataItem.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/ReportMessages.h"
#include "report/VpnTunnelAvailabilityReportDataItem.h"
#include "transobj7/AppDB.h"

#include "../report/TestFiles.h"
#include "PdfInspect.h"

#include <boost/locale/format.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png++/png.hpp>

#include <array>
#include <map>
#include <memory>
#include <cmath>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using Renderers::CKVFListReportRenderer;

// Records the sections it is asked to draw and leaves area.y where a test wants it.
class CStubRenderer : public CReportRenderer {
public:
    // The log may be null and belongs to the test. A negative leaveY means that the area is left
    // as it came.
    explicit CStubRenderer(std::vector<std::string>* log, float leaveY = -1) : m_log(log), m_leaveY(leaveY) {}
    bool Render(HPDF_Doc, HPDF_Page* page, CReportData& report, RenderArea* area, int, bool) override {
        const std::string name = FormatHeadlineContent(report, std::locale::classic());
        if (m_log != nullptr) m_log->push_back(name);
        // The name is really drawn, so the section puts text on the page it was given.
        HPDF_Page_BeginText(*page);
        HPDF_Page_TextOut(*page, area->x, area->y, name.c_str());
        HPDF_Page_EndText(*page);
        // The next section starts from this height, which lets a test choose exactly how much room
        // is left.
        if (m_leaveY >= 0) area->y = m_leaveY;
        return true;
    }

private:
    std::vector<std::string>* m_log;
    float m_leaveY;
};

struct Document {
    // Compression is off so that the content can be searched as text, and the UTF encodings are
    // switched on before a font asks for them. The struct frees its handle when it goes, so it
    // must not be copied.
    Document() : handle(HPDF_New(HandlePdfError, nullptr)) {
        HPDF_UseUTFEncodings(handle);
        HPDF_SetCompressionMode(handle, HPDF_COMP_NONE);
    }
    ~Document() { HPDF_Free(handle); }
    HPDF_Doc handle;
};

std::shared_ptr<CReportData> SubReport(int type, int kind, const std::string& title,
                                       const std::vector<std::string>& rows = {}) {
    // Builds a section of the given type and kind, with each string as one row and the kind
    // repeated on the row. The fields stay unsplit in the row's text; the renderer takes them
    // apart by its columns' formats.
    auto report = std::make_shared<CReportData>(type);
    report->SetKind(kind);
    report->SetHeading(title);
    for (const std::string& text : rows) {
        auto row = std::make_shared<CKVFReportDataItem>();
        row->SetText(CBasicString(text.c_str()));
        row->SetKind(kind);
        report->AddItem(row);
    }
    return report;
}

// Counts in the open document, so a test can learn the number of pages without saving first.
int Pages(HPDF_Doc document) { return CountPages(HPDF_Doc_GetCurrentPages(document)); }

using pdfinspect::PageText;

TEST(ReportDocument, SectionOrderAndContentsLevels) {
    Document document;
    CCustomizationConfigItem layout;
    CReportDocument reportDocument;
    reportDocument.SetLayout(&layout);
    std::vector<std::string> drawn;
    // Type 7 is left without a renderer, so its section must be missing from both the drawing and
    // the contents.
    for (int type : {1, 2, 4, 8, 9, 12}) reportDocument.RendererTable()[type] = std::make_unique<CStubRenderer>(&drawn);

    CSortedReportDataCollection report;
    report.Add(SubReport(2, 6, "six"));
    report.Add(SubReport(2, 99, "ninety-nine"));
    report.Add(SubReport(2, 9, "nine a"));
    report.Add(SubReport(2, 1, "one"));
    report.Add(SubReport(2, 9, "nine b"));
    report.Add(SubReport(7, 5, "no renderer"));
    report.Add(SubReport(1, 24, "status"));
    report.Add(SubReport(8, 24, "headline"));
    report.Add(SubReport(9, 24, "errors"));
    report.Add(SubReport(4, 24, "history"));
    report.Add(SubReport(12, 24, "security"));
    reportDocument.RenderReportSection(document.handle, &report);

    // The kind decides the order, by its rank and not its number: the sections of kind 24 come
    // before the one of kind 6. Sections of equal kind keep the order in which they were added, as
    // "nine a" and "nine b" show.
    EXPECT_EQ(drawn, (std::vector<std::string>{"one", "status", "headline", "errors", "history", "security", "six",
                                               "nine a", "nine b", "ninety-nine"}));
    std::vector<std::pair<std::string, int>> levels;
    for (const auto& entry : reportDocument.TableOfContents()) levels.emplace_back(entry->title.CStr(), entry->level);
    // The level follows the type: 0 for type 1, 1 for types 8 and 9, and 2 for types 2, 4 and 12.
    EXPECT_EQ(levels, (std::vector<std::pair<std::string, int>>{{"one", 2},
                                                                 {"status", 0},
                                                                 {"headline", 1},
                                                                 {"errors", 1},
                                                                 {"history", 2},
                                                                 {"security", 2},
                                                                 {"six", 2},
                                                                 {"nine a", 2},
                                                                 {"nine b", 2},
                                                                 {"ninety-nine", 2}}));
    // A smaller rank is drawn earlier.
    EXPECT_EQ(GetSectionRank(1), 0);
    EXPECT_EQ(GetSectionRank(6), 45);
    EXPECT_EQ(GetSectionRank(99), 46);
}

// Every contents line and bookmark has a title and leads to something drawn.
TEST(ReportDocument, NoContentsLineForAnUntitledOrUndrawnSection) {
    Document document;
    CCustomizationConfigItem layout;
    CReportDocument reportDocument;
    reportDocument.SetLayout(&layout);
    CSortedReportDataCollection report;
    report.Add(SubReport(kReportDataTypeStatus, 1, ""));               // drawn, no title
    report.Add(SubReport(kReportDataTypeAppId, 4, ""));                // a risk rating without its row
    // This section has no heading of its own either, but its renderer names it "URLs", so it alone
    // gets a contents line.
    report.Add(SubReport(kReportDataTypeAppId, 11, "", {"www.example.com|10|1"}));
    reportDocument.RenderReportSection(document.handle, &report);
    std::vector<std::string> titles;
    for (const auto& entry : reportDocument.TableOfContents()) titles.emplace_back(entry->title.CStr());
    EXPECT_EQ(titles, std::vector<std::string>{"URLs"});
}

TEST(ReportDocument, NewPageWhenLessThanHundredPointsRemain) {
    // The bottom margin lies at 46 points. With 100 points above it the second section stays on
    // the page; with 99.9 it starts a new one.
    const std::vector<std::pair<float, int>> cases = {{46 + 100.0f, 1}, {46 + 99.9f, 2}};
    for (const auto& [leaveY, pages] : cases) {
        Document document;
        CCustomizationConfigItem layout;
        CReportDocument reportDocument;
        reportDocument.SetLayout(&layout);
        reportDocument.RendererTable()[2] = std::make_unique<CStubRenderer>(nullptr, leaveY);
        CSortedReportDataCollection report;
        report.Add(SubReport(2, 5, "first"));
        report.Add(SubReport(2, 6, "second"));
        reportDocument.RenderReportSection(document.handle, &report);
        EXPECT_EQ(Pages(document.handle), pages) << leaveY;
        ASSERT_EQ(reportDocument.TableOfContents().size(), 2u);
        // The contents entry must carry the page the section was really drawn on, so it changes
        // together with the page count.
        EXPECT_EQ(reportDocument.TableOfContents()[1]->pageNumber, pages);
    }
}

TEST(ReportDocument, ContentsEntryOfATableMovedToTheNextPage) {
    Document document;
    CCustomizationConfigItem layout;
    CReportDocument reportDocument;
    reportDocument.SetLayout(&layout);
    // Leaves exactly 100 points: the next section starts on this page, but a
    // table of five rows is kept together with its heading on the next one.
    reportDocument.RendererTable()[9] = std::make_unique<CStubRenderer>(nullptr, 46 + 100);
    CSortedReportDataCollection report;
    report.Add(SubReport(9, 1, "errors"));
    report.Add(SubReport(2, 11, "", {"a|5|1", "b|4|1", "c|3|1", "d|2|1", "e|1|1"}));
    reportDocument.RenderReportSection(document.handle, &report);
    EXPECT_EQ(Pages(document.handle), 2);
    ASSERT_EQ(reportDocument.TableOfContents().size(), 2u);
    // The entry names the page where the heading ended up, not the one that was current when the
    // section began.
    EXPECT_EQ(reportDocument.TableOfContents()[1]->pageNumber, 2);
    EXPECT_STREQ(reportDocument.TableOfContents()[1]->title.CStr(), "URLs");
}

// A table of two visible columns and one hidden between them.
void AddColumns(CKVFListReportRenderer& table) {
    // Width 0 hides a column, but its field is still read from the row: in "row0;skipped;0-120"
    // the middle field is passed over and "0-120" reaches the Value column. Without that step the
    // values would shift one column to the left.
    table.AddColumn(new Columns::CReportColumnPlainText(0, "Name", 200, 20));
    table.AddColumn(new Columns::CReportColumnPlainText(0, "Hidden", 0, 20));
    table.AddColumn(new Columns::CReportColumnRightAlign(6, "Value", 100, 20));
}

// What remains of a drawn table once its document has been freed: the page count, the area as the
// renderer left it, and the path of the saved file.
struct TableRun {
    int pages = 0;
    RenderArea area;
    std::string pdf;
};

TableRun DrawTable(const testfiles::TempFolder& folder, CReportData& report, float startY, int drawTitle,
                   bool columns = true) {
    Document document;
    CKVFListReportRenderer table;
    // Font and page format must be set before AddPage, which prepares the first page and its area
    // from them.
    table.SetUp(GetPdfFont(document.handle, "Helvetica"), 10, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT,
                std::locale::classic());
    if (columns) AddColumns(table);
    HPDF_Page page = nullptr;
    RenderArea area;
    table.AddPage(document.handle, &page, &area);
    // AddPage has just set the area, so a chosen start height can be put in only after it. Zero
    // keeps the top of the page.
    if (startY > 0) area.y = startY;
    table.Render(document.handle, &page, report, &area, drawTitle, true);
    TableRun run;
    run.pages = Pages(document.handle);
    run.area = area;
    // Each run in the same folder writes over this file, so a test must read one result before it
    // draws the next table.
    run.pdf = folder / "table.pdf";
    EXPECT_TRUE(pdfinspect::Save(document.handle, run.pdf));
    return run;
}

TEST(TableRenderer, HeaderOnEveryPageHeadingOnTheFirst) {
    testfiles::TempFolder folder;
    std::vector<std::string> rows;
    for (int i = 0; i < 120; ++i) rows.push_back("row" + std::to_string(i) + ";skipped;" + std::to_string(i) + "-120");
    auto report = SubReport(4, 11, "Long Table", rows);
    const TableRun run = DrawTable(folder, *report, 0, 1);
    // At least three pages give a first, a middle and a last one to check.
    ASSERT_GE(run.pages, 3);
    for (int page = 1; page <= run.pages; ++page) {
        SCOPED_TRACE(page);
        const std::string text = PageText(run.pdf, page);
        EXPECT_THAT(text, testing::HasSubstr("NAME"));
        EXPECT_THAT(text, testing::Not(testing::HasSubstr("HIDDEN")));
        EXPECT_THAT(text, testing::Not(testing::HasSubstr("skipped")));
        // Compares two truth values, so the heading must be there on page 1 and absent from the
        // others.
        EXPECT_EQ(text.find("LONG TABLE") != std::string::npos, page == 1);
        // Rows stay 20 points clear of the bottom margin.
        for (const pdfinspect::Word& word : pdfinspect::Words(run.pdf, page)) {
            // Word positions count down from the top of an A4 page 841.89 points high, and 66 is
            // the margin of 46 plus the 20 points kept clear. No word may reach below 775.89.
            EXPECT_LE(word.yMax, 841.89 - 66) << word.text;
        }
    }
    // The last row must survive the page breaks.
    EXPECT_THAT(PageText(run.pdf, run.pages), testing::HasSubstr("row119"));
}

TEST(TableRenderer, EmptyTablesAndKeepTogether) {
    testfiles::TempFolder folder;
    auto empty = SubReport(4, 11, "Nothing");
    EXPECT_THAT(PageText(DrawTable(folder, *empty, 0, 1).pdf, 1), testing::HasSubstr("No data available"));
    auto unsupported = SubReport(4, 11, "Unsupported");
    // The flag alone changes the message; this table is as empty as the one before.
    unsupported->SetNotSupported(true);
    EXPECT_THAT(PageText(DrawTable(folder, *unsupported, 0, 1).pdf, 1),
                testing::HasSubstr("Reporting for this type of data is not supported on this box"));

    // (3 + 1) rows x 20 x 1.2 = 96 points are needed above the bottom margin.
    auto three = SubReport(4, 11, "Three", {"a;x;1-3", "b;x;1-3", "c;x;1-3"});
    // With 90 points the table lacks 6 and moves as a whole to page 2; with 97 below it has one to
    // spare and stays.
    const TableRun moved = DrawTable(folder, *three, 46 + 90, 1);
    EXPECT_EQ(moved.pages, 2);
    EXPECT_THAT(PageText(moved.pdf, 2), testing::HasSubstr("THREE"));
    const TableRun stays = DrawTable(folder, *three, 46 + 97, 1);
    EXPECT_THAT(PageText(stays.pdf, 1), testing::HasSubstr("THREE"));

    // Without heading and page break the area moves by (rows + 1) x h + 20 + 32.
    const TableRun plain = DrawTable(folder, *three, 500, 0);
    // Three rows and the header give 4 x 20 + 20 + 32 = 132 points, so the area moves from 500 to
    // 368. Its height counts the same rows and the 20, but not the 32.
    EXPECT_FLOAT_EQ(plain.area.y, 500 - (4 * 20 + 20 + 32));
    EXPECT_FLOAT_EQ(plain.area.height, 4 * 20 + 20);

    // A table without columns draws its heading only.
    const TableRun bare = DrawTable(folder, *three, 500, 1, false);
    EXPECT_EQ(bare.pages, 1);
    EXPECT_THAT(PageText(bare.pdf, 1), testing::HasSubstr("THREE"));
}

TEST(TableRenderer, CellsOfEachFormat) {
    // The first argument is the column's format, the second the kind of the section. One cell is
    // used throughout, so each call must overwrite what the last one left in the fields checked.
    CKVFListReportRenderer table;
    Columns::CellData cell;
    table.ParseCell(1, 5, "7|Non-routable or Private IP Addresses", cell);
    EXPECT_EQ(cell.number, 7);
    // This long group name is shortened to fit: its last word is dropped.
    EXPECT_STREQ(cell.text.CStr(), "Non-routable or Private IP");
    table.ParseCell(1, 5, "plain", cell);
    // In format 1 a text without a number before it gives -1, while format 3 gives 0 for the same
    // text.
    EXPECT_EQ(cell.number, -1);
    EXPECT_STREQ(cell.text.CStr(), "plain");
    table.ParseCell(3, 5, "plain", cell);
    EXPECT_EQ(cell.number, 0);
    table.ParseCell(5, 5, "2048-4096", cell);
    EXPECT_EQ(cell.value, 2048);
    EXPECT_EQ(cell.total, 4096);
    table.ParseCell(6, 5, "12", cell);
    // A value without a "-total" part keeps its text and has the total 0.
    EXPECT_STREQ(cell.text.CStr(), "12");
    EXPECT_EQ(cell.total, 0);
    table.ParseCell(8, 5, "99.5", cell);
    EXPECT_STREQ(cell.text.CStr(), "99.5 %");
    // Percentages are kept as whole thousandths: 99.5 becomes 99500 of 100000, which avoids
    // fractions in the cell.
    EXPECT_EQ(cell.value, 99500);
    EXPECT_EQ(cell.total, 100000);
    // An unknown format gives an empty text instead of the raw field, and the kind is still filled
    // in.
    table.ParseCell(42, 5, "x", cell);
    EXPECT_STREQ(cell.text.CStr(), "");
    EXPECT_EQ(cell.itemKind, 5);
}

// A percentage from a reply may be anything a number reader accepts; out of
// range it is held at the limits instead of converting to a wrong value.
TEST(TableRenderer, PercentCellsOutOfRangeHoldAtTheLimits) {
    struct Case {
        const char* field;
        int64_t value;
    };
    // The value is a thousand times the percentage, so -12.5 gives -12500. What would pass the
    // ends of a 64-bit number stops there, and something that is no number counts as 0.
    const Case cases[] = {
        {"1e300", INT64_MAX},
        {"-1e300", INT64_MIN},
        {"inf", INT64_MAX},
        {"nan", 0},
        {"-12.5", -12500},
    };
    CKVFListReportRenderer table;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Columns::CellData cell;
        table.ParseCell(8, 5, c.field, cell);
        EXPECT_EQ(cell.value, c.value);
        EXPECT_EQ(cell.total, 100000);
    }
}

// The rectangles (x, width) of the header cells in the page's content.
std::set<std::pair<int, int>> HeaderCells(const std::string& pdf) {
    const std::string content = pdfinspect::Uncompressed(pdf).output;
    std::set<std::pair<int, int>> cells;
    // Header cells are recognised by their height of exactly 20 points: "30 700 212 20 re" gives
    // the pair (30, 212). Other rectangles of that height get into the set too, so the set can be
    // asked for a cell but not compared as a whole.
    const std::regex rectangle(R"(([-\d.]+) ([-\d.]+) ([-\d.]+) 20 re)");
    for (auto it = std::sregex_iterator(content.begin(), content.end(), rectangle); it != std::sregex_iterator(); ++it) {
        // Fractions are cut off, so the expected edges are written in whole points.
        cells.emplace(static_cast<int>(std::stod((*it)[1])), static_cast<int>(std::stod((*it)[3])));
    }
    return cells;
}

TEST(ApplicationTables, ColumnEdgesOnA4) {
    testfiles::TempFolder folder;
    // Each column starts where the one before ends: 30 + 30 = 60, 60 + 212 = 272, and so on up to
    // 564. Both layouts end there, just inside the right margin of 30 on a page 595.28 points
    // wide.
    const std::vector<std::pair<int, std::vector<std::pair<int, int>>>> cases = {
        {kReportDataTypeAppId, {{30, 30}, {60, 212}, {272, 40}, {312, 126}, {438, 126}}},
        {kReportDataTypeApplicationRisk, {{30, 30}, {60, 296}, {356, 40}, {396, 84}, {480, 84}}},
    };
    for (const auto& [type, expected] : cases) {
        SCOPED_TRACE(type);
        Document document;
        Renderers::CAppIdReportRenderer renderer;
        renderer.SetUp(GetPdfFont(document.handle, "Helvetica"), 10, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT,
                       std::locale::classic());
        HPDF_Page page = nullptr;
        RenderArea area;
        renderer.AddPage(document.handle, &page, &area);
        auto report = SubReport(type, 5, "", {"1;1|App;2;10-10;1-1"});
        renderer.Render(document.handle, &page, *report, &area, 1, false);
        // The section came without a heading; its renderer has written this title into the report
        // while drawing.
        EXPECT_EQ(FormatHeadlineContent(*report, std::locale::classic()), "Applications");
        const std::string pdf = folder / "columns.pdf";
        ASSERT_TRUE(pdfinspect::Save(document.handle, pdf));
        const std::set<std::pair<int, int>> cells = HeaderCells(pdf);
        for (const auto& cell : expected) EXPECT_EQ(cells.count(cell), 1u) << cell.first << " " << cell.second;
    }
}

// A number is never cut like a word: a rank past 9 999, a two-digit rank at
// 32 points, a traffic figure at 20 points and an address are drawn whole, in
// a smaller size where their cell is too narrow, and inside their cell.
TEST(ApplicationTables, NumbersAreDrawnWhole) {
    struct Case {
        int fontSize;
        int kind;
        std::string row;
        std::vector<std::string> whole;
    };
    // 409600000000 bytes divided by 1024 three times are 381.47, shown as "381.5". The larger font
    // sizes make the fixed column widths too narrow at the normal size.
    const std::vector<Case> cases = {
        {10, 5, "10000;1|App;2;409600000000-409600000000;123456-123456", {"10000", "381.5", "123456"}},
        {32, 5, "12;1|App;2;409600000000-409600000000;1200-1200", {"12", "381.5", "1200"}},
        {20, 5, "3;1|App;2;409600000000-409600000000;3400-3400", {"3", "381.5", "3400"}},
        {32, 21, "203.0.113.254|409600000000|1", {"1", "203.0.113.254"}},
    };
    testfiles::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row + " at " + std::to_string(c.fontSize));
        Document document;
        Renderers::CAppIdReportRenderer renderer;
        renderer.SetUp(GetPdfFont(document.handle, "Helvetica"), c.fontSize, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT,
                       std::locale::classic());
        HPDF_Page page = nullptr;
        RenderArea area;
        renderer.AddPage(document.handle, &page, &area);
        auto report = SubReport(kReportDataTypeAppId, c.kind, "", {c.row});
        renderer.Render(document.handle, &page, *report, &area, 1, false);
        const std::string pdf = folder / "numbers.pdf";
        ASSERT_TRUE(pdfinspect::Save(document.handle, pdf));
        const auto words = pdfinspect::Words(pdf);
        for (const std::string& number : c.whole) {
            // The number must be found as one whole word; had it been cut or split, the search
            // would give null.
            const pdfinspect::Word* word = pdfinspect::FindWord(words, number);
            ASSERT_NE(word, nullptr) << number;
            // The right edge of the table is the page width less the margin of 30.
            EXPECT_LE(word->xMax, 595.28 - 30) << number;
        }
        // A text cut to fit ends in three dots, and no word on the page may do so.
        for (const pdfinspect::Word& word : words) EXPECT_THAT(word.text, testing::Not(testing::EndsWith("...")));
    }
}

TEST(ApplicationRenderer, DispatchByKind) {
    Document document;
    Renderers::CAppIdReportRenderer renderer;
    renderer.SetUp(GetPdfFont(document.handle, "Helvetica"), 10, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT,
                   std::locale::classic());
    HPDF_Page page = nullptr;
    RenderArea area;
    renderer.AddPage(document.handle, &page, &area);

    // Kinds without a table draw nothing and leave page and area alone.
    for (int kind : {2, 16, 20, 26, 40, 60, 66}) {
        auto report = SubReport(kReportDataTypeAppId, kind, "kept", {"a|1|1"});
        const RenderArea before = area;
        // Render gets a copy of the page handle, so a page added by mistake shows as a difference
        // while the later cases still have the original.
        HPDF_Page current = page;
        renderer.Render(document.handle, &current, *report, &area, 1, true);
        EXPECT_EQ(current, page) << kind;
        EXPECT_EQ(area.y, before.y) << kind;
        EXPECT_EQ(FormatHeadlineContent(*report, std::locale::classic()), "kept") << kind;
    }
    // Titles set by the dispatcher stay, whatever the table's section text.
    const std::vector<std::pair<int, std::string>> titles = {
        {22, "User Agents"}, {63, "File Content Categories"}, {65, "Detected Spyware"}, {64, "Detected Botnets"}, {4, "Risk Rating"}};
    for (const auto& [kind, title] : titles) {
        // The heading "kept" must be replaced here, while it had to survive for the kinds above.
        auto report = SubReport(kReportDataTypeAppId, kind, "kept", {"1|5|1"});
        renderer.Render(document.handle, &page, *report, &area, 1, true);
        EXPECT_EQ(FormatHeadlineContent(*report, std::locale::classic()), title) << kind;
        // The tables share one document, so a new page is taken when less than 200 points of
        // height are left for the next.
        if (area.y < 200) renderer.AddPage(document.handle, &page, &area);
    }

    // The headline's title: its first line, with the first non-empty later line.
    const std::vector<std::pair<std::vector<bool>, std::string>> headlines = {
        {{false}, "Weekly"}, {{false, true, false}, "Weekly: third"}, {{false, false}, "Weekly: second"}};
    // The flags say which rows are empty, and their number is the number of rows, at most the
    // three texts below. With {false, true, false} "second" is skipped and the title becomes
    // "Weekly: third".
    for (const auto& [empties, title] : headlines) {
        auto report = std::make_shared<CReportData>(kReportDataTypeHeadline);
        report->SetKind(3);
        const char* texts[] = {"Weekly", "second", "third"};
        for (size_t i = 0; i < empties.size(); ++i) {
            auto row = std::make_shared<CHeadlineReportDataItem>(texts[i], 0);
            row->SetEmpty(empties[i]);
            report->AddItem(row);
        }
        renderer.Render(document.handle, &page, *report, &area, 1, true);
        EXPECT_EQ(FormatHeadlineContent(*report, std::locale::classic()), title);
    }
    // A headline or risk rating without rows draws nothing.
    for (int kind : {3, 4}) {
        auto empty = SubReport(kReportDataTypeAppId, kind, "");
        const float y = area.y;
        renderer.Render(document.handle, &page, *empty, &area, 1, true);
        EXPECT_EQ(area.y, y) << kind;
    }
}

TEST(ApplicationRenderer, RiskRatingMarkerSteps) {
    testfiles::TempFolder folder;
    // Sizes are read from the icon files themselves, so the expected positions follow the pictures
    // when they are exchanged.
    const png::image<png::rgba_pixel> bar(std::string(TABULON_PROGRAM_DIR) + "/RiskIcons/bar.png");
    const png::image<png::rgba_pixel> marker(std::string(TABULON_PROGRAM_DIR) + "/RiskIcons/0.0.png");
    const double markerWidth = marker.get_width() / 3.0;
    // Ratings 1 to 4 lie three equal steps apart on the part of the bar that leaves room for the
    // marker, which is drawn at a third of its pixel width. Each step is cut to whole points.
    const int step = static_cast<int>((bar.get_width() - markerWidth) / 3);
    // The marker moves rating - 1 steps: 2.5 gives 1.5. A rating below 1 stays at the left end,
    // and so does a text that is no number.
    const std::vector<std::pair<std::string, double>> cases = {{"2.5", 1.5}, {"1.0", 0}, {"4.0", 3}, {"0.0", 0},
                                                               {"../x", 0}};
    for (const auto& [rating, steps] : cases) {
        SCOPED_TRACE(rating);
        Document document;
        Renderers::CAppIdReportRenderer renderer;
        renderer.SetUp(GetPdfFont(document.handle, "Helvetica"), 10, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT,
                       std::locale::classic());
        HPDF_Page page = nullptr;
        RenderArea area;
        renderer.AddPage(document.handle, &page, &area);
        auto report = SubReport(kReportDataTypeAppId, 4, "", {rating});
        renderer.Render(document.handle, &page, *report, &area, 1, true);
        const std::string pdf = folder / "rating.pdf";
        ASSERT_TRUE(pdfinspect::Save(document.handle, pdf));
        const auto images = pdfinspect::DrawnImages(pdf);
        // The bar is drawn first and the marker over it, so the images come in that order. Entry 0
        // of each is its left edge and entry 2 its width.
        ASSERT_EQ(images.size(), 2u);
        EXPECT_NEAR(images[1][0] - images[0][0], steps * step, 0.01);
        EXPECT_NEAR(images[1][2], markerWidth, 0.01);
    }
}

// Object number of each page of a qdf file, and the page each /Dest names.
std::map<int, int> PageOfObject(const std::string& qdf) {
    std::map<int, int> pages;
    // qpdf writes a comment such as "%% Page 1" before a page's object, perhaps with more comment
    // lines between. "%% Page 1" followed by "3 0 obj" gives pages[3] = 1.
    const std::regex page(R"(%% Page (\d+)\n(?:%%[^\n]*\n)*(\d+) 0 obj)");
    for (auto it = std::sregex_iterator(qdf.begin(), qdf.end(), page); it != std::sregex_iterator(); ++it) {
        pages[std::stoi((*it)[2])] = std::stoi((*it)[1]);
    }
    return pages;
}

std::vector<int> DestinationPages(const std::string& qdf) {
    // Follows each link to its page in three steps: the link names an array object, the array
    // begins with a page object, and the map gives that page's number. With link /Dest 12, array
    // 12 holding "3 0 R" and object 3 as page 1, the result is 1.
    const std::map<int, int> pages = PageOfObject(qdf);
    // libharu writes each destination as an array object of its own.
    std::map<int, int> arrays;
    // Other arrays that begin with a reference are picked up too, which does no harm: entries are
    // looked up only by the number a link names.
    const std::regex array(R"((\d+) 0 obj\n\[\s*(\d+) 0 R)");
    for (auto it = std::sregex_iterator(qdf.begin(), qdf.end(), array); it != std::sregex_iterator(); ++it) {
        arrays[std::stoi((*it)[1])] = std::stoi((*it)[2]);
    }
    // The links' destinations (bookmarks name the same ones).
    std::vector<int> targets;
    const std::regex destination(R"(/Dest (\d+) 0 R)");
    size_t start = 0;
    for (size_t end = qdf.find("endobj", start); end != std::string::npos; end = qdf.find("endobj", start)) {
        const std::string object = qdf.substr(start, end - start);
        // Moves past the six letters of "endobj".
        start = end + 6;
        if (object.find("/Subtype /Link") == std::string::npos) continue;
        std::smatch match;
        if (!std::regex_search(object, match, destination)) continue;
        const auto target = arrays.find(std::stoi(match[1]));
        const auto found = target == arrays.end() ? pages.end() : pages.find(target->second);
        // A link that leads nowhere is kept as -1, so the number of results still tells how many
        // links there are.
        targets.push_back(found == pages.end() ? -1 : found->second);
    }
    return targets;
}

// The report time both document tests print in their footers.
struct tm MondayDecember14() {
    struct tm time {};
    // tm counts years from 1900 and months from 0. The weekday is not worked out from the others,
    // so it must be changed together with them.
    time.tm_year = 126;
    time.tm_mon = 11;
    time.tm_mday = 14;
    time.tm_wday = 1;
    return time;
}

TEST(ReportDocument, CoverContentsAndNumberedPages) {
    testfiles::TempFolder folder;
    CCustomizationConfigItem layout;
    CReportCollection collection;
    collection.SetLayout(&layout);
    auto report = std::make_shared<CSortedReportDataCollection>();
    report->SetReportTime(MondayDecember14());
    auto headline = std::make_shared<CReportData>(kReportDataTypeHeadline);
    headline->SetKind(3);
    headline->AddItem(std::make_shared<CHeadlineReportDataItem>("Weekly traffic", 0));
    report->Add(headline);
    std::vector<std::string> rows;
    // Sixty users with falling counts fill the first section page, so that the URL table has to go
    // to a later one.
    for (int i = 0; i < 60; ++i) rows.push_back("user" + std::to_string(i) + "|" + std::to_string(1000 - i) + "|1");
    report->Add(SubReport(kReportDataTypeAppId, 9, "", rows));
    report->Add(SubReport(kReportDataTypeAppId, 11, "", {"www.example.com|10|1"}));
    // Drawn by nobody: no blank contents line.
    report->Add(SubReport(kReportDataTypeAppId, 16, "", {"x|1|1"}));
    // The collection holds a shared pointer, and the sections added above are reached through it
    // when the pages are drawn.
    collection.Reports().push_back(report);

    Document document;
    DrawReportPages(document.handle, collection);
    const std::string pdf = folder / "report.pdf";
    ASSERT_TRUE(pdfinspect::Save(document.handle, pdf));
    const int pages = Pages(document.handle);
    // One cover, one contents page and at least two section pages are needed for the checks below.
    ASSERT_GE(pages, 4);
    EXPECT_THAT(PageText(pdf, 1), testing::HasSubstr("Traffic and Application Usage Report"));
    EXPECT_THAT(PageText(pdf, 1), testing::HasSubstr("Monday, December 14, 2026"));
    EXPECT_THAT(PageText(pdf, 1), testing::Not(testing::HasSubstr("Page 1")));
    EXPECT_THAT(PageText(pdf, 2), testing::HasSubstr("Table of Contents"));
    EXPECT_THAT(PageText(pdf, 2), testing::HasSubstr("ToC 1"));
    EXPECT_THAT(PageText(pdf, 2), testing::HasSubstr("Weekly traffic"));
    // Cover and contents are left out of the total, so page 3 of the file is "Page 1" and the last
    // page carries the total itself.
    const std::string last = "of " + std::to_string(pages - 2);
    EXPECT_THAT(PageText(pdf, 3), testing::HasSubstr("Page 1 " + last));
    EXPECT_THAT(PageText(pdf, pages), testing::HasSubstr("Page " + std::to_string(pages - 2) + " " + last));
    // Headline and users on the first section page; the URL table's own page.
    const std::vector<int> targets = DestinationPages(pdfinspect::Uncompressed(pdf).output);
    // Three links for four sections: the one that draws nothing has none.
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0], 3);
    EXPECT_EQ(targets[1], 3);
    // The page of the URL table depends on how the users' rows break, so it is recognised by its
    // heading and not by a number.
    EXPECT_THAT(PageText(pdf, targets[2]), testing::HasSubstr("URLS"));

    // A viewer numbers the pages as the footers do: the cover, "ToC 1", then
    // the report's pages from 1; and it knows the document's language.
    const std::string labels = pdfinspect::Run("qpdf --json --json-key=pagelabels " + pdfinspect::Quote(pdf)).output;
    // The indexes in the labels count the file's pages from 0.
    EXPECT_TRUE(std::regex_search(labels, std::regex(R"re("index":\s*0,\s*"label":\s*\{\s*"/P":\s*"u:Cover")re")))
        << labels;
    EXPECT_TRUE(std::regex_search(
        labels, std::regex(R"re("index":\s*1,\s*"label":\s*\{\s*"/P":\s*"u:ToC ",\s*"/S":\s*"/D",\s*"/St":\s*1)re")))
        << labels;
    EXPECT_TRUE(std::regex_search(
        labels, std::regex(R"re("index":\s*2,\s*"label":\s*\{\s*"/S":\s*"/D",\s*"/St":\s*1\s*\})re")))
        << labels;
    EXPECT_NE(pdfinspect::Uncompressed(pdf).output.find("/Lang <feff0065006e>"), std::string::npos);
}

TEST(ReportDocument, ErrorStatusVpnAndSecuritySectionsAreDrawn) {
    testfiles::TempFolder folder;
    CCustomizationConfigItem layout;
    CReportCollection collection;
    collection.SetLayout(&layout);
    auto report = std::make_shared<CSortedReportDataCollection>();
    // The rows are name=value pairs: "appliance" is shown as the model and "serialnumber" as the
    // serial number.
    auto status = SubReport(kReportDataTypeStatus, 1, "Gateway North", {"appliance=R-400", "serialnumber=SN77"});
    report->Add(status);
    auto errors = std::make_shared<CReportData>(kReportDataTypeErrors);
    errors->SetKind(2);
    errors->SetHeading("Collection Problems");
    errors->AddItem(std::make_shared<CErrorReportDataItem>(kErrorOwnMessage, CStatus(0), "The appliance hung up"));
    report->Add(errors);
    auto vpn = std::make_shared<CReportData>(kReportDataTypeVpn);
    vpn->SetKind(67);
    // The availability is given in thousandths of a percent, so 99500 appears as "99.5 %".
    vpn->AddItem(std::make_shared<CVpnTunnelAvailabilityReportDataItem>("hq-branch|99500"));
    report->Add(vpn);
    report->Add(SubReport(kReportDataTypeSecurity, 33, "", {"mallory|300|3", "trent|100|1"}));
    collection.Reports().push_back(report);

    Document document;
    DrawReportPages(document.handle, collection);
    const std::string pdf = folder / "sections.pdf";
    ASSERT_TRUE(pdfinspect::Save(document.handle, pdf));
    const std::string text = pdfinspect::Text(pdf).output;
    // Headings of tables are drawn in capitals, while the status and error sections keep theirs as
    // written. The VPN and security sections have no heading in the data, so their titles must
    // come from the renderers.
    for (const char* expected : {"Gateway North", "Serial: SN77", "Model: R-400", "Collection Problems",
                                 "The appliance hung up", "SITE-TO-SITE VPN TUNNELS AVAILABILITY", "hq-branch",
                                 "99.5 %", "MALWARE BY USER", "mallory", "trent"}) {
        EXPECT_THAT(text, testing::HasSubstr(expected));
    }
}

TEST(ReportDocument, LongContentsContinueBeforeTheSections) {
    testfiles::TempFolder folder;
    Document document;
    CCustomizationConfigItem layout;
    CReportDocument reportDocument;
    reportDocument.SetLayout(&layout);
    // Leaves 200 points, more than the 100 a new section asks for, so all sixty sections share one
    // page while their contents lines need two.
    reportDocument.RendererTable()[2] = std::make_unique<CStubRenderer>(nullptr, 46 + 200);
    CSortedReportDataCollection report;
    for (int i = 0; i < 60; ++i) report.Add(SubReport(2, 9, "Section " + std::to_string(i)));
    // The sections are drawn first because the contents need their page numbers. The contents
    // pages and then the cover are added later but go in front, so the sections begin on page 4 of
    // the file.
    reportDocument.RenderReportSection(document.handle, &report);
    reportDocument.DecoratePages(document.handle, &report);
    reportDocument.AddTableOfContents(document.handle);
    reportDocument.AddCoverPage(document.handle, &report);
    const std::string pdf = folder / "contents.pdf";
    ASSERT_TRUE(pdfinspect::Save(document.handle, pdf));
    EXPECT_THAT(PageText(pdf, 3), testing::HasSubstr("ToC 2"));
    // The header line only: the large heading is on the first contents page.
    auto count = [](const std::string& text) {
        int n = 0;
        for (size_t at = text.find("Table of Contents"); at != std::string::npos; at = text.find("Table of Contents", at + 1)) ++n;
        return n;
    };
    // The first contents page has the words twice, in the header line and in the large heading.
    EXPECT_EQ(count(PageText(pdf, 2)), 2);
    EXPECT_EQ(count(PageText(pdf, 3)), 1);
    EXPECT_THAT(PageText(pdf, 4), testing::HasSubstr("Page 1 of"));
    const std::vector<int> targets = DestinationPages(pdfinspect::Uncompressed(pdf).output);
    ASSERT_EQ(targets.size(), 60u);
    // The links must lead to the page's final place, although the two contents pages and the cover
    // were put in after the section was drawn.
    EXPECT_EQ(targets.front(), 4);
}

// Pages of `pdfimages -list` output with the number of images on each.
std::map<int, int> ImagesPerPage(const std::string& pdf) {
    std::map<int, int> counts;
    for (const pdfinspect::ListedImage& image : pdfinspect::ImageList(pdf)) {
        // A transparent picture is listed with its mask as a second entry; leaving out other types
        // counts the picture once.
        if (image.type == "image") ++counts[image.page];
    }
    return counts;
}

// WCAG's contrast ratio of two colours.
double Contrast(const png::rgb_pixel& a, const png::rgb_pixel& b) {
    auto luminance = [](const png::rgb_pixel& p) {
        // Turns a colour value from 0 to 255 into linear light, since the luminance weights hold
        // for light and not for stored values.
        auto channel = [](int c) {
            const double s = c / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(p.red) + 0.7152 * channel(p.green) + 0.0722 * channel(p.blue);
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The result
    // runs from 1 for equal colours to 1.05 / 0.05 = 21 for black on white.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The footer's page number and date read at 4.5 : 1 or better against what
// lies right behind them, with the band image and without it.
TEST(ReportDocument, FooterTextStandsOutFromWhatIsBehindIt) {
    const std::string programFolder = TABULON_PROGRAM_DIR;
    for (const bool band : {true, false}) {
        SCOPED_TRACE(band ? "with the band" : "without a band");
        testfiles::TempFolder folder;
        CCustomizationConfigItem layout;
        layout.SetBandImagePath(band ? (programFolder + "/velt_blue.png").c_str() : "");
        // Without a logo the footer text has nothing but the band or the bare page behind it.
        layout.SetDefaultLogoPath("");
        CReportCollection collection;
        collection.SetLayout(&layout);
        auto report = std::make_shared<CSortedReportDataCollection>();
        report->SetReportTime(MondayDecember14());
        report->Add(SubReport(kReportDataTypeAppId, 11, "", {"www.example.com|10|1"}));
        collection.Reports().push_back(report);
        Document document;
        DrawReportPages(document.handle, collection);
        const std::string pdf = folder / "footer.pdf";
        ASSERT_TRUE(pdfinspect::Save(document.handle, pdf));
        const int last = Pages(document.handle);
        const std::string png = folder / "footer";
        // At 72 dots an inch one pixel is one point, so the word positions can be used as pixel
        // positions in the picture.
        pdfinspect::Run("pdftoppm -r 72 -png -singlefile -f " + std::to_string(last) + " -l " + std::to_string(last) +
                        " " + pdfinspect::Quote(pdf) + " " + pdfinspect::Quote(png));
        const png::image<png::rgb_pixel> image(png + ".png");
        const auto words = pdfinspect::Words(pdf, last);
        for (const char* text : {"Page", "December"}) {
            SCOPED_TRACE(text);
            const pdfinspect::Word* word = pdfinspect::FindWord(words, text);
            ASSERT_NE(word, nullptr);
            // The glyphs' colour is the one farthest from the background
            // just left of the word; the background that of the row's edge.
            const auto y = static_cast<png::uint_32>((word->yMin + word->yMax) / 2);
            // Two pixels left of the word lies background that no glyph has touched, at the middle
            // height of the word.
            const png::rgb_pixel behind = image.get_pixel(static_cast<png::uint_32>(word->xMin) - 2, y);
            // Starts at 1, the lowest ratio there is. The edges of the glyphs are blended with the
            // background and read lower, so the largest value found is that of the full text
            // colour.
            double best = 1;
            for (auto x = static_cast<png::uint_32>(word->xMin); x < static_cast<png::uint_32>(word->xMax); ++x) {
                for (auto row = static_cast<png::uint_32>(word->yMin); row < static_cast<png::uint_32>(word->yMax);
                     ++row) {
                    best = std::max(best, Contrast(image.get_pixel(x, row), behind));
                }
            }
            EXPECT_GE(best, 4.5);
        }
    }
}

TEST(ReportDocument, LogosBandAndTitleImage) {
    testfiles::TempFolder folder;
    const std::string titleImage = folder / "title.png";
    // Four times as wide as high, and far wider than the page, so the picture has to be scaled
    // down.
    png::image<png::rgb_pixel>(2000, 500).write(titleImage);
    const std::string programFolder = TABULON_PROGRAM_DIR;
    CCustomizationConfigItem layout;
    layout.SetDefaultLogoPath((programFolder + "/velt_logo.png").c_str());
    layout.SetBandImagePath((programFolder + "/velt_blue.png").c_str());
    layout.SetLogoImage((programFolder + "/velt_logo.png").c_str());
    layout.SetTitleImage(titleImage.c_str());
    CReportCollection collection;
    collection.SetLayout(&layout);
    auto report = std::make_shared<CSortedReportDataCollection>();
    report->Add(SubReport(kReportDataTypeAppId, 11, "", {"www.example.com|10|1"}));
    collection.Reports().push_back(report);
    Document document;
    DrawReportPages(document.handle, collection);
    const std::string pdf = folder / "images.pdf";
    ASSERT_TRUE(pdfinspect::Save(document.handle, pdf));
    // Cover: title image, band, maker's logo; contents and sections: band and both logos.
    EXPECT_EQ(ImagesPerPage(pdf), (std::map<int, int>{{1, 3}, {2, 3}, {3, 3}}));
    // The title image fills the width between the margins, 535 points, and keeps its shape: 535 x
    // 500 / 2000 = 133 whole points high.
    EXPECT_THAT(pdfinspect::Uncompressed(pdf).output, testing::HasSubstr("535 0 0 133 "));

    // Missing images are left out; the texts stay.
    CCustomizationConfigItem bare;
    bare.SetDefaultLogoPath((folder / "missing.png").c_str());
    bare.SetBandImagePath((folder / "title.png.not").c_str());
    // The same report is drawn again with the other layout, so the differences come from the
    // layout alone.
    collection.SetLayout(&bare);
    Document plain;
    DrawReportPages(plain.handle, collection);
    const std::string plainPdf = folder / "plain.pdf";
    ASSERT_TRUE(pdfinspect::Save(plain.handle, plainPdf));
    EXPECT_TRUE(ImagesPerPage(plainPdf).empty());
    // Page 3 follows the cover and the contents and is the report's single section page.
    EXPECT_THAT(PageText(plainPdf, 3), testing::HasSubstr("Page 1 of 1"));
}

TEST(RenderFixture, StandardEnglishFixtureShowsEveryApplicationSection) {
    testfiles::TempFolder folder;
    const std::string pdf = folder / "std_en.pdf";
    const std::string tool = std::string(TABULON_PROGRAM_DIR) + "/render_fixture";
    // The program runs as its own process with its error stream joined to the output, so a failure
    // shows the tool's own message in the assertion below.
    const pdfinspect::ToolResult run = pdfinspect::Run(pdfinspect::Quote(tool) + " " +
                                                       pdfinspect::Quote(std::string(PDF_FIXTURES_DIR) + "/std_en.json") +
                                                       " " + pdfinspect::Quote(pdf) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(pdfinspect::Check(pdf).status, 0);
    const std::string text = pdfinspect::Text(pdf).output;
    for (const char* title :
         {"Risk Rating: 2.5", "APPLICATIONS", "PROTOCOLS", "TRAFFIC BY CATEGORIES", "TRAFFIC BY RISK", "USERS",
          "URL CATEGORIES", "URLS", "DEEP APPLICATION CONTEXT", "SOURCES", "GEO SOURCES", "GEO DESTINATIONS",
          "DESTINATIONS", "USER AGENTS", "DETECTED MALWARE", "DETECTED INTRUSIONS", "ADVANCED THREAT DETECTION",
          "APPLICATION PROPERTIES", "FILE CONTENT", "FILE CONTENT CATEGORIES", "DETECTED BOTNETS", "DETECTED SPYWARE",
          "No data available", "Reporting for this type of data is not supported on this box", "Table of Contents",
          "Page 1 of", "10.1.2.x", "bob, admin", "Deleted ATD File"}) {
        EXPECT_THAT(text, testing::HasSubstr(title));
    }

    // Bad fixtures are refused with a message, never a crash.
    const std::pair<const char*, const char*> badFixtures[] = {
        {"{\"reports\": [{\"subReports\": [{\"kind\": \"five\"}]}]}", "must be a whole number"},
        {"{\"reports\": [{\"subReports\": [{\"type\": 11, \"kind\": 68, \"rows\": [{\"vpn\": \"a|b\"}]}]}]}",
         "\"vpn\" line \"a|b\""},
    };
    for (const auto& [json, message] : badFixtures) {
        SCOPED_TRACE(json);
        const std::string bad = folder / "bad.json";
        FILE* file = std::fopen(bad.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(json, file);
        std::fclose(file);
        // In a subshell, so that the tool's own message reaches the output.
        const pdfinspect::ToolResult refused = pdfinspect::Run("(" + pdfinspect::Quote(tool) + " " +
                                                               pdfinspect::Quote(bad) + " " + pdfinspect::Quote(pdf) +
                                                               " 2>&1)");
        // Exactly 1 is the tool's own refusal; a process ended by a signal would give another
        // status.
        EXPECT_EQ(refused.status, 1);
        EXPECT_THAT(refused.output, testing::HasSubstr(message));
    }
}

// The Japanese layouts of both sequences: section titles, contents and
// footers in Japanese, no English id left over, the Japanese face embedded.
TEST(RenderFixture, JapaneseFixturesShowJapaneseTitlesAndFooters) {
    const std::locale& ja = GetLocaleForLanguage("ja");
    struct FixtureCase {
        const char* fixture;
        // The English form is written as the page would show it, in capitals for table headings,
        // because that is what must be absent from the text.
        std::vector<std::pair<const char*, const char*>> titles;  // id, as English shows it
        const char* lastPage;
    };
    const FixtureCase cases[] = {
        {"std_ja.json",
         {{"Detected Intrusions", "DETECTED INTRUSIONS"},
          {"Risk Rating", "Risk Rating"},
          {"Protocols", "PROTOCOLS"},
          {"Traffic by Categories", "TRAFFIC BY CATEGORIES"},
          {"Geo Destinations", "GEO DESTINATIONS"},
          {"File Content", "FILE CONTENT"},
          {"Table of Contents", "Table of Contents"},
          {"No data available", "No data available"}},
         "4"},
        {"marketing_ja.json", {{"MARKETING_REPORT_TITLE", "MARKETING_"}}, "13"},
    };
    testfiles::TempFolder folder;
    const std::string tool = std::string(TABULON_PROGRAM_DIR) + "/render_fixture";
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string pdf = folder / "ja.pdf";
        const pdfinspect::ToolResult run = pdfinspect::Run(
            pdfinspect::Quote(tool) + " " + pdfinspect::Quote(std::string(PDF_FIXTURES_DIR) + "/" + c.fixture) + " " +
            pdfinspect::Quote(pdf) + " 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        // The error stream is part of the output, so the tool must not have printed a warning
        // either.
        EXPECT_EQ(run.output, "");
        const std::string text = pdfinspect::Text(pdf).output;
        std::string joined = text;
        // Japanese titles may be wrapped between any two characters, so blanks and line feeds are
        // taken out before searching. The translation loses its blanks below for the same reason.
        std::erase_if(joined, [](char ch) { return ch == ' ' || ch == '\n'; });
        for (const auto& [id, english] : c.titles) {
            std::string translated = TranslateReportMessage(id, ja);
            std::erase(translated, ' ');
            EXPECT_NE(translated, id);
            EXPECT_THAT(joined, testing::HasSubstr(translated)) << id;
            // Searched in the text with its blanks, since the English forms contain some.
            EXPECT_THAT(text, testing::Not(testing::HasSubstr(english))) << id;
        }
        // A placeholder still in the text would mean that a translated format was drawn without
        // its values.
        EXPECT_THAT(text, testing::Not(testing::HasSubstr("{1")));
        // format keeps references to its arguments: they must outlive str().
        const int firstPage = 1;
        const std::string footerFormat = TranslateReportMessage("Page {1} of {2}", ja);
        boost::locale::format footer(footerFormat);
        footer % firstPage % c.lastPage;
        EXPECT_THAT(text, testing::HasSubstr(footer.str(ja)));
        EXPECT_THAT(text, testing::Not(testing::HasSubstr("Page 1 of")));
        const std::string fonts = pdfinspect::Fonts(pdf).output;
        // The line of the embedded face must have its type, encoding and embedding mark in this
        // order.
        EXPECT_THAT(fonts, testing::ContainsRegex("IPAGothic +CID TrueType +Identity-H +yes"));
    }
}

// A drawn document holds the footer band and the logo once, however many
// pages draw them.
TEST(RenderFixture, BandAndLogoAreOneImageEach) {
    testfiles::TempFolder folder;
    const std::string pdf = folder / "std_en.pdf";
    const std::string tool = std::string(TABULON_PROGRAM_DIR) + "/render_fixture";
    const pdfinspect::ToolResult run = pdfinspect::Run(
        pdfinspect::Quote(tool) + " " + pdfinspect::Quote(std::string(PDF_FIXTURES_DIR) + "/std_en.json") + " " +
        pdfinspect::Quote(pdf));
    ASSERT_EQ(run.status, 0);
    // Images are grouped by their pixel size, which tells the pictures apart without knowing their
    // object numbers. Two objects of one size would mean that a picture was stored twice.
    std::map<std::string, std::set<std::string>> objectsBySize;
    std::map<std::string, std::set<int>> pagesBySize;
    for (const pdfinspect::ListedImage& image : pdfinspect::ImageList(pdf)) {
        // A mask has the size of its picture but an object of its own, so counting it would make
        // one picture look like two.
        if (image.type != "image") continue;
        objectsBySize[image.size].insert(image.object);
        pagesBySize[image.size].insert(image.page);
    }
    const int pages = pdfinspect::PageCount(pdf);
    for (const char* size : {"600x92", "310x80"}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(objectsBySize[size].size(), 1u);
        // Page numbers are kept in a set, so as many entries as the file has pages means that the
        // picture is on each of them.
        EXPECT_EQ(static_cast<int>(pagesBySize[size].size()), pages);
    }
}

}  // namespace
