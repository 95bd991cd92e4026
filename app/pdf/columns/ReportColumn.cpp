/*
 * Draws what the table columns share: the header cell, row backgrounds, cut text and shrunk
 * numbers; it also works out icon and row sizes and the icon folder. A column paints its
 * background first and then text over it, through DrawCellText or through DrawNumberText, which
 * itself ends in DrawCellText. Widths are measured with the page's current font and size, so the
 * caller sets these first, and a method that changes the size puts it back. Header cells hang down
 * from y, while body cells stand on it.
 */
#include "pdf/columns/ReportColumn.h"

#include "pdf/I18nHelpers.h"
#include "pdf/PdfColour.h"
#include "pdf/PdfFonts.h"
#include "pdf/PdfOperators.h"
#include "pdf/ValueText.h"
#include "report/CachedDataHelper.h"
#include "support/StringHelpers.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace Columns {

namespace {

constexpr float kIconSize = 16.0f;
constexpr float kSmallestCaptionSize = 6.0f;

}  // namespace

CReportColumn::CReportColumn(int32_t format, std::string caption, int32_t width, int32_t height)
    : m_format(format), m_caption(std::move(caption)), m_width(width), m_height(height) {}

CReportColumn::~CReportColumn() = default;

void CReportColumn::DrawHeader(HPDF_Doc /*document*/, HPDF_Page page, const RenderArea& cell) {
    SetFill255(page, 209, 226, 240);
    SetStroke255(page, 255, 255, 255);
    SetLineWidthIfChanged(page, 0.5f);
    PrepareFillStroke(page);
    PdfRectangle(page, cell.x, cell.y - cell.height, cell.width, cell.height);
    HPDF_Page_FillStroke(page);

    // A caption wider than its cell is drawn smaller, down to the smallest
    // size, and only then cut.
    HPDF_Font font = HPDF_Page_GetCurrentFont(page);
    const float bodySize = HPDF_Page_GetCurrentFontSize(page);
    const float inner = cell.width - 2 * m_padding;
    std::string caption = UpperAscii(m_caption);
    float fontSize = bodySize;
    float width = TextWidthUtf8(page, caption);
    // Each half-point step is measured again: at size 9 a caption 50 points wide in an inner width
    // of 40 shrinks to about 47, 44, 42 and 39 and stops at 7. A body size of 6 or less skips the
    // loop.
    while (fontSize > kSmallestCaptionSize && width > inner) {
        fontSize = std::max(kSmallestCaptionSize, fontSize - 0.5f);
        HPDF_Page_SetFontAndSize(page, font, fontSize);
        width = TextWidthUtf8(page, caption);
    }
    // At the smallest size the caption may fill the whole cell before it
    // loses letters.
    float padding = m_padding;
    // In a cell of 60 with padding 2, a caption of 58 runs edge to edge, while one of 62 is cut to
    // 56. A caption that fits takes the other branch and is left as it is.
    if (width > inner && width <= cell.width) {
        padding = 0;
    } else {
        ShortenToWidth(caption, page, inner);
    }
    const float v = (cell.height - fontSize - 1) * 0.5f;
    SetFill255(page, 38, 111, 183);
    SetStroke255(page, 0, 0, 0);
    PrepareFill(page);
    HPDF_Page_BeginText(page);
    TextRectUtf8(page, cell.x + padding, cell.y - v, cell.x + cell.width - padding, cell.y - cell.height + v,
                 caption, HPDF_TALIGN_CENTER, GetLocaleForLanguage("en"));
    HPDF_Page_EndText(page);
    if (fontSize != bodySize) HPDF_Page_SetFontAndSize(page, font, bodySize);
    SetFill255(page, 0, 0, 0);
}

void CReportColumn::DrawCellBackground(HPDF_Page page, const RenderArea& cell, int row) {
    DrawRowBackground(page, {cell}, row);
}

void CReportColumn::DrawRowBackground(HPDF_Page page, const std::vector<RenderArea>& cells, int row) {
    // libharu refuses to paint when no path has been started, so an empty row stops here.
    if (cells.empty()) return;
    SetLineWidthIfChanged(page, 0.5f);
    if (row % 2 == 1) {
        SetFill255(page, 255, 255, 255);
    } else {
        SetFill255(page, 246, 247, 251);
    }
    SetStroke255(page, 255, 255, 255);
    PrepareFillStroke(page);
    for (const RenderArea& cell : cells) PdfRectangle(page, cell.x, cell.y, cell.width, cell.height);
    HPDF_Page_FillStroke(page);
    SetLineWidthIfChanged(page, 1.0f);
    SetFill255(page, 0, 0, 0);
    SetStroke255(page, 0, 0, 0);
}

void CReportColumn::DrawCellText(HPDF_Page page, const CBasicString& text, const RenderArea& box,
                                 HPDF_TextAlignment align) {
    // Cut to the box the text is drawn in: a text wider than it would wrap
    // and show only its first line.
    CBasicString shortened(text);
    ShortenToWidth(shortened, page, box.width - 2 * m_padding);
    SetFill255(page, 0, 0, 0);
    SetStroke255(page, 0, 0, 0);
    const float fontSize = HPDF_Page_GetCurrentFontSize(page);
    // At height 20, size 9 and padding 2 this is 3.5, which leaves a text rectangle 13 high.
    const float v = (box.height - fontSize - 2 * m_padding) * 0.5f;
    PrepareFill(page);
    HPDF_Page_BeginText(page);
    TextRectUtf8(page, box.x + m_padding, box.y + box.height - v, box.x + box.width - m_padding, box.y + v,
                 shortened.CStr(), align, GetLocaleForLanguage("en"));
    HPDF_Page_EndText(page);
}

void CReportColumn::DrawNumberText(HPDF_Page page, const CBasicString& text, const RenderArea& box,
                                   HPDF_TextAlignment align) {
    HPDF_Font font = HPDF_Page_GetCurrentFont(page);
    const float bodySize = HPDF_Page_GetCurrentFontSize(page);
    const float inner = box.width - 2 * m_padding;
    const float width = TextWidthUtf8(page, text.CStr());
    if (font == nullptr || width <= inner || inner <= 0) {
        DrawCellText(page, text, box, align);
        return;
    }
    // In half points, rounded down, so the smaller text is not wider than the box.
    const float size = std::max(1.0f, std::floor(bodySize * inner / width * 2.0f) / 2.0f);
    // For size 9, inner 40 and width 50 the exact 7.2 becomes 7.0. At the floor of 1 point the
    // text can still be too wide, and DrawCellText then cuts it.
    HPDF_Page_SetFontAndSize(page, font, size);
    DrawCellText(page, text, box, align);
    HPDF_Page_SetFontAndSize(page, font, bodySize);
}

int32_t TableRowHeight(int32_t fontSize) { return fontSize >= 10 ? std::max(fontSize + 6, 20) : 2 * fontSize; }

float CellIconSize(const RenderArea& cell) { return std::max(0.0f, std::min(kIconSize, cell.height - 4)); }

namespace {

// Points at the folder held by the innermost open CIconFolderScope of this thread; null when none
// is open.
thread_local const std::string* t_iconFolder = nullptr;

std::string ReadIconFolder() {
    std::string folder;
    return GetCurrentFolder(folder) ? folder : std::string();
}

}  // namespace

std::string GetIconFolder() { return t_iconFolder != nullptr ? *t_iconFolder : ReadIconFolder(); }

// The pointer leads into this object, so it holds until the destructor runs. A folder that could
// not be read stays empty for the whole scope, without another try.
CIconFolderScope::CIconFolderScope() : m_folder(ReadIconFolder()), m_outer(t_iconFolder) { t_iconFolder = &m_folder; }

// Scopes must close in the reverse order of opening, or the pointer would be left on a destroyed
// folder.
CIconFolderScope::~CIconFolderScope() { t_iconFolder = m_outer; }

void DrawIconImage(HPDF_Page page, HPDF_Image image, float x, float y, float size) {
    PdfDrawImage(page, image, x, y, size, size);
}

}  // namespace Columns
