#pragma once

// The columns of a report table. A column draws its header cell and one body
// cell from the CellData the table renderer made of the column's field of a
// row; the table renderer owns its columns and tells each where the cell
// lies. Columns keep no state between cells and never change the font: texts
// are drawn in the page's current font and size (a caption too wide for its
// column in a smaller size, the page's size restored after it).
//
// Icons are PNG files drawn 16 x 16 points from folders of the program
// folder, which is the current directory; when that cannot be read no icon
// is drawn. A missing or unreadable icon is no error: libharu's error is
// reset and the cell is drawn without it.
//
// Used by the thread building the document only.

#include "mp2string/mp2string.h"
#include "pdf/RenderArea.h"

#include <hpdf.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Columns {

// One table cell as the columns draw it.
struct CellData {
    int32_t number = -1;  // the id of an id-and-text field; -1 when it has none
    CBasicString text;    // the text to show
    int64_t value = 0;    // value of a value-and-total field
    int64_t total = 0;    // its total
    CBasicString secondText;  // not read by any column
    CBasicString thirdText;   // not read by any column
    int32_t itemKind = 0;     // the row's kind
    int32_t cachedIcons = 0;  // application icons come from the icon cache
};

class CReportColumn {
public:
    // format: how the table reads the column's field (0 to 8); caption: the
    // translated header text; width 0 or less hides the column.
    CReportColumn(int32_t format, std::string caption, int32_t width, int32_t height);
    virtual ~CReportColumn();
    CReportColumn(const CReportColumn&) = delete;
    CReportColumn& operator=(const CReportColumn&) = delete;

    // `cell`'s y is the cell's lower edge; `row` counts the body rows of the
    // page from 1; `align` is that of HPDF_Page_TextRect.
    virtual void DrawCell(HPDF_Doc document, HPDF_Page page, const CellData& data, const RenderArea& cell, int row,
                          HPDF_TextAlignment align) = 0;
    // `cell`'s y is the cell's top edge. The caption, ASCII letters in
    // capitals, centred on the header fill; one too wide for the column is
    // drawn smaller, down to 6 points, before it is cut with "...".
    virtual void DrawHeader(HPDF_Doc document, HPDF_Page page, const RenderArea& cell);

    // White for odd rows, (246,247,251) for even rows.
    void DrawCellBackground(HPDF_Page page, const RenderArea& cell, int row);
    // The backgrounds of several cells of one row as one path: the look of
    // DrawCellBackground on each, with one colour change and one paint.
    static void DrawRowBackground(HPDF_Page page, const std::vector<RenderArea>& cells, int row);
    // The text cut with "..." to the width inside the padding, so that it
    // stays on one line, and centred vertically in a box of the font size
    // plus the padding above and below.
    void DrawCellText(HPDF_Page page, const CBasicString& text, const RenderArea& box, HPDF_TextAlignment align);
    // A number is never cut like a word: wider than its box, it is drawn
    // smaller until it fits.
    void DrawNumberText(HPDF_Page page, const CBasicString& text, const RenderArea& box, HPDF_TextAlignment align);

    int32_t m_format;
    std::string m_caption;
    int32_t m_width;
    int32_t m_height;
    int32_t m_drawBackground = 1;
    float m_padding = 2.0f;
};

// Draws the header cells of `columns` (pointers to columns) left to right
// from area's x and y, leaving out hidden columns. Afterwards area's y is
// lowered by the row's height, its height is that height and its width the
// sum of the column widths.
template <typename ColumnList>
void DrawHeaderRow(HPDF_Doc document, HPDF_Page page, const ColumnList& columns, RenderArea* area) {
    RenderArea cell;
    cell.x = area->x;
    cell.y = area->y;
    cell.width = 0;
    cell.height = 0;
    if (!columns.empty()) {
        cell.width = static_cast<float>(columns.front()->m_width);
        cell.height = static_cast<float>(columns.front()->m_height);
    }
    int32_t total = 0;
    for (const auto& column : columns) {
        if (column->m_width <= 0) continue;
        cell.width = static_cast<float>(column->m_width);
        cell.height = static_cast<float>(column->m_height);
        column->DrawHeader(document, page, cell);
        cell.x += cell.width;
        total += column->m_width;
    }
    area->y -= cell.height;
    area->height = cell.height;
    area->width = static_cast<float>(total);
}

// The folder the icon folders lie in (the current directory, without a
// trailing '/'); empty when it cannot be read. While a CIconFolderScope is
// open on the thread, the folder read when it opened.
std::string GetIconFolder();

// Reads the icon folder once for the icon cells of a table instead of once
// per cell (a system call each). Scopes nest; one belongs to the thread that
// opened it.
class CIconFolderScope {
public:
    CIconFolderScope();
    ~CIconFolderScope();
    CIconFolderScope(const CIconFolderScope&) = delete;
    CIconFolderScope& operator=(const CIconFolderScope&) = delete;

private:
    std::string m_folder;
    const std::string* m_outer;
};
// Draws a square icon, 16 points unless told, with its lower left corner at (x, y).
void DrawIconImage(HPDF_Page page, HPDF_Image image, float x, float y, float size = 16.0f);

// The icon of a cell: 16 points, smaller in the low rows of small fonts.
float CellIconSize(const RenderArea& cell);

// The height of a table row at a body font size: 20 points from 10 points
// up (the icons' 16 and a margin), growing with larger fonts; below 10
// points twice the font size, so small text does not sit in tall rows.
int32_t TableRowHeight(int32_t fontSize);

}  // namespace Columns
