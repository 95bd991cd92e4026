/*
 * Draws a list of web requests as a heading and a table that can run over several pages. Render
 * rebuilds the columns from the report's kind, makes sure the heading and the first rows fit on
 * the page, then draws heading, header row and data rows from top to bottom. The order of the
 * columns set up in BuildColumns has to match the switch over the column index in Render, since
 * nothing else ties a cell to its caption. The area passed in supplies the starting height and
 * takes back where the next content may begin.
 */
#include "pdf/renderers/VYFListReportRenderer.h"

#include "pdf/PdfFonts.h"
#include "pdf/ValueText.h"
#include "pdf/columns/ReportColumnText.h"
#include "report/ReportData.h"
#include "report/ReportMessages.h"
#include "report/RequestListRow.h"

#include <algorithm>
#include <cstdio>

namespace Renderers {

namespace {

// Columns per request-list kind: the key column's caption and width in
// sixths of the table width; kinds with addresses have no Duration column.
struct RequestListLayout {
    int kind;
    const char* keyCaption;
    int keyUnits;
    bool duration;
};

// The units of each kind add up to six, counting one each for Requests, Bandwidth and, where
// present, Duration: 3+1+1+1 or 4+1+1. A changed key width has to keep that sum.
constexpr RequestListLayout kLayouts[] = {
    {16, "Category", 3, true},
    {17, "Domain", 3, true},
    {18, "User", 3, true},
    {19, "Source IP", 4, false},
    {20, "Destination IP", 4, false},
};

// Kinds 19 and 20 share the address field, so the default case serves both source and destination
// lists.
const CBasicString& KeyOf(const RequestListRow& row, int kind) {
    switch (kind) {
        case 16: return row.category;
        case 17: return row.domain;
        case 18: return row.user;
        default: return row.address;
    }
}

}  // namespace

void CVYFListReportRenderer::BuildColumns(int kind, float pageWidth) {
    m_columns.clear();
    const auto layout = std::find_if(std::begin(kLayouts), std::end(kLayouts),
                                     [kind](const RequestListLayout& entry) { return entry.kind == kind; });
    // The columns of the previous call are already gone here, so an unknown kind leaves the list
    // empty, which Render tests before it draws a table.
    if (layout == std::end(kLayouts)) return;
    // With a page 595 wide and a left margin of 50, a unit is 82.5. The cast to whole points makes
    // that 82, and a key column of three units 247.
    const float w = (pageWidth - 2 * m_marginLeft) / 6;
    const int h = m_fontSize + 4;
    auto add = [&](const char* caption, float width) {
        m_columns.push_back(
            std::make_unique<Columns::CReportColumnPlainText>(0, caption, static_cast<int32_t>(width), h));
    };
    add(layout->keyCaption, static_cast<float>(layout->keyUnits) * w);
    add("Requests", w);
    add("Bandwidth", w);
    if (layout->duration) add("Duration", w);
}

void CVYFListReportRenderer::DrawHeaderRow(HPDF_Doc document, HPDF_Page page, RenderArea* rect) {
    Columns::DrawHeaderRow(document, page, m_columns, rect);
}

bool CVYFListReportRenderer::Render(HPDF_Doc document, HPDF_Page* page, CReportData& report, RenderArea* area,
                                    int /*drawTitle*/, bool /*consolidate*/) {
    const float pageWidth = HPDF_Page_GetWidth(*page);
    const float x = m_marginLeft;
    float y = area->y;
    BuildColumns(report.GetKind(), pageWidth);
    const float h = static_cast<float>(m_fontSize + 4);
    const CReportData::RowList rows = report.GetItems();
    const size_t n = rows.size();

    // A negative setting is raised to 0 before the cast, which would otherwise turn it into a huge
    // count. A list shorter than the setting asks only for the rows it has.
    const size_t keep = std::min(n, static_cast<size_t>(std::max(m_keepTogetherRows, 0)));
    // One row is added to the count and a fifth to the height. At font size 10 with five rows kept
    // together, 6 * 14 * 1.2 = 100.8 points must be free, or the table starts on a new page.
    if (static_cast<float>(static_cast<int64_t>(keep + 1) * (m_fontSize + 4)) * 1.2f > y - m_marginBottom) {
        RenderArea fresh;
        AddPage(document, page, &fresh);
        y = fresh.y;
        area->y = y;
    }

    const float right = pageWidth - m_marginRight - 2;
    HPDF_Page_BeginText(*page);
    HPDF_Page_SetFontAndSize(*page, m_font, static_cast<float>(m_fontSize + 4));
    TextRectUtf8(*page, x, y, right, y - static_cast<float>(m_fontSize), FormatHeadlineContent(report, m_locale),
                 HPDF_TALIGN_LEFT, m_locale);
    HPDF_Page_SetFontAndSize(*page, m_font, static_cast<float>(m_fontSize));
    const std::string range = FormatTimeRange(report.GetFromTime(), report.GetToTime());
    if (!range.empty()) {
        TextRectUtf8(*page, x, y - 4, right, y - static_cast<float>(m_fontSize), range, HPDF_TALIGN_RIGHT,
                     m_locale);
    }
    HPDF_Page_EndText(*page);
    y -= static_cast<float>(m_fontSize + 10);

    // A kind without columns has no table to draw.
    if (m_columns.empty()) {
        area->height = area->y - y;
        area->y = y - m_gapAfterTable;
        return true;
    }

    RenderArea header{x, y, 0, 0};
    DrawHeaderRow(document, *page, &header);
    y = header.y;

    const float tableWidth = pageWidth - m_marginLeft - m_marginRight;
    if (n == 0) {
        HPDF_Page_BeginText(*page);
        TextRectUtf8(*page, x, y - 5, x + tableWidth, y + h, TranslateReportMessage("No data available", m_locale),
                     HPDF_TALIGN_CENTER, m_locale);
        HPDF_Page_EndText(*page);
        // The frame is drawn after EndText because libHaru does not accept path drawing inside a
        // text object. Line width and colours are put back afterwards so that the grey does not
        // carry over to later drawing.
        HPDF_Page_SetLineWidth(*page, 0.5f);
        HPDF_Page_SetRGBFill(*page, 0.75f, 0.75f, 0.75f);
        HPDF_Page_SetRGBStroke(*page, 0.75f, 0.75f, 0.75f);
        HPDF_Page_Rectangle(*page, x, y - h, tableWidth, h);
        HPDF_Page_Stroke(*page);
        HPDF_Page_SetLineWidth(*page, 1.0f);
        HPDF_Page_SetRGBFill(*page, 0, 0, 0);
        HPDF_Page_SetRGBStroke(*page, 0, 0, 0);
        area->height = h + 20;
        area->y = area->y - area->height - m_gapAfterTable;
        return true;
    }

    int r = 1;
    // b is the lower edge of the row about to be drawn, hence one row height below the header.
    // Skipped rows change neither b nor r, so they leave no gap.
    float b = y - h;
    bool continued = false;
    Columns::CellData cell;
    char number[16];
    for (const CReportData::Row& row : rows) {
        const auto* fields = dynamic_cast<const RequestListRow*>(row.get());
        if (fields == nullptr) continue;
        if (b < m_marginBottom + 20) {
            RenderArea fresh;
            AddPage(document, page, &fresh);
            area->y = fresh.y;
            RenderArea top{x, fresh.y, 0, 0};
            DrawHeaderRow(document, *page, &top);
            // One height is for the repeated header and one for the row itself. r restarts as
            // well, so it counts the rows of the current page only.
            b = fresh.y - h - h;
            r = 1;
            continued = true;
        }
        RenderArea rect{x, b, 0, h};
        for (size_t i = 0; i < m_columns.size(); ++i) {
            switch (i) {
                case 0: cell.text = KeyOf(*fields, report.GetKind()); break;
                case 1:
                    std::snprintf(number, sizeof number, "%d", fields->requestCount);
                    cell.text = number;
                    break;
                case 2: FormatByteSize(cell.text, fields->bandwidth); break;
                // Only the fourth column gets here, and it exists just for the kinds with a
                // duration.
                default: FormatDuration(cell.text, fields->duration); break;
            }
            rect.width = static_cast<float>(m_columns[i]->m_width);
            m_columns[i]->DrawCell(document, *page, cell, rect, r, HPDF_TALIGN_LEFT);
            rect.x += rect.width;
        }
        b -= h;
        ++r;
    }

    // r is one more than the rows drawn on this page. For three rows at font size 10 on a single
    // page, 4 * 14 + 20 = 76 covers the heading (20), the header row (14) and the rows (42).
    area->height = continued ? static_cast<float>(r - 1) * h : static_cast<float>(r) * h + 20;
    area->y = area->y - area->height - m_gapAfterTable;
    return true;
}

}  // namespace Renderers
