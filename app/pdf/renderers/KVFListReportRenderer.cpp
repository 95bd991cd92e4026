/*
 * Draws a sub-report's semicolon-separated rows as a table that can span pages. Render makes room,
 * draws the heading and the header row, then cuts each row with SplitRowFields, turns the fields
 * into CellData through ParseCell and hands each to the column at the same index. The cell
 * rectangle's y is the lower edge of the current row and moves down the page. tableTop,
 * frameHeight and rowNumber describe the table part on the current page and restart at each page
 * break; rowNumber also decides at the end how far the caller's area moves down.
 */
#include "pdf/renderers/KVFListReportRenderer.h"

#include "pdf/PdfColour.h"
#include "pdf/PdfFonts.h"
#include "pdf/ValueText.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportData.h"
#include "report/ReportMessages.h"
#include "report/WireNumbers.h"
#include "support/StringHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Renderers {

namespace {

// "value-total" as two signed numbers; a missing total stays 0.
void SplitValueTotal(const CBasicString& field, CBasicString& first, int64_t& value, int64_t& total,
                     bool isUnsigned) {
    // "1500-6000" gives first "1500", value 1500 and total 6000. With isUnsigned a number above
    // the signed range keeps its bits in the int64_t, and ParseCell casts it back before it
    // formats the duration.
    CBasicString text = field;
    text.SetDelimiters("-");
    CBasicString part;
    if (text.NextToken(part, false) == 0) {
        first = part;
        value = isUnsigned ? static_cast<int64_t>(std::strtoull(part.CStr(), nullptr, 10))
                           : LeadingInt64(part.CStr());
    }
    if (text.NextToken(part, false) == 0) {
        total = isUnsigned ? static_cast<int64_t>(std::strtoull(part.CStr(), nullptr, 10))
                           : LeadingInt64(part.CStr());
    }
}

bool InList(int kind, std::initializer_list<int> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Thousandths of a percent; a reply's text may read as anything (1e300,
// inf, nan), which is held at the limits (nan as 0) instead of converted
// out of range.
int64_t PercentValue(double percent) {
    const double scaled = percent * 1000.0;
    // NaN fails both comparisons below, so it has to be caught first or it would reach the cast.
    // In range, 12.5 becomes 12500.
    if (std::isnan(scaled)) return 0;
    if (scaled >= 9223372036854775807.0) return INT64_MAX;
    if (scaled <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(scaled);
}

}  // namespace

// The in-house tokenizer's fields (';' separates, empty fields are left
// out), cut straight from the row text without copying it first.
std::vector<CBasicString> SplitRowFields(const CBasicString& text) {
    // "a;;b" gives "a" and "b": after an empty field the later ones move one place left, and
    // Render pairs them with columns by that new index.
    std::vector<CBasicString> fields;
    const char* p = text.CStr();
    const int length = text.Length();
    for (int begin = 0; begin < length;) {
        int end = begin;
        while (end < length && p[end] != ';') ++end;
        if (end > begin) {
            fields.emplace_back();
            fields.back().Assign(p, begin, end - begin);
        }
        begin = end + 1;
    }
    return fields;
}

CKVFListReportRenderer::~CKVFListReportRenderer() { ClearColumns(); }

// Margins, m_keepTogetherRows and m_gapAfterTable are not copied; this renderer keeps its own.
void CKVFListReportRenderer::CopySettings(const CReportRenderer& other) {
    SetUp(other.m_font, other.m_fontSize, other.m_pageSize, other.m_pageDirection, other.m_locale);
}

void CKVFListReportRenderer::AddColumn(Columns::CReportColumn* column) { m_columns.push_back(column); }

void CKVFListReportRenderer::ClearColumns() {
    for (Columns::CReportColumn* column : m_columns) delete column;
    m_columns.clear();
}

void CKVFListReportRenderer::ParseCell(int format, int itemKind, const CBasicString& field,
                                       Columns::CellData& cell) const {
    cell = Columns::CellData{};
    cell.itemKind = itemKind;
    const char* text = field.CStr();
    switch (format) {
    case 0:
    case 4:
        cell.text = field;
        break;
    case 1:
    case 2:
    case 3: {
        // "7|Mail" gives number 7 and text "Mail"; the first bar splits, and later ones stay in
        // the text. Without a bar the number is -1 for formats 1 and 2, which no parsed number can
        // be, since negatives are raised to 0.
        const char* bar = std::strchr(text, '|');
        if (bar == nullptr) {
            cell.text = field;
            cell.number = format == 3 ? 0 : -1;
            break;
        }
        cell.number = static_cast<int32_t>(LeadingInt64(text));
        if (cell.number < 0) cell.number = 0;
        cell.text = bar + 1;
        if (format != 3 && std::strcmp(bar + 1, "Non-routable or Private IP Addresses") == 0) {
            cell.text = TranslateReportMessage("Non-routable or Private IP", m_locale).c_str();
        }
        break;
    }
    case 5:
    case 6:
    case 7: {
        CBasicString first;
        // Format 5 shows the value as a byte size, 6 keeps the first token as written, and 7 reads
        // unsigned numbers and shows a duration.
        SplitValueTotal(field, first, cell.value, cell.total, format == 7);
        if (format == 5) {
            FormatByteSize(cell.text, cell.value);
        } else if (format == 6) {
            cell.text = first;
        } else {
            FormatDuration(cell.text, static_cast<uint64_t>(cell.value));
        }
        break;
    }
    case 8:
        cell.text = field;
        cell.text += " %";
        // strtod reads the untouched field, not cell.text with its " %". "12.5" gives 12500 of a
        // total of 100000, so value over total is the fraction 0.125.
        cell.value = PercentValue(std::strtod(text, nullptr));
        cell.total = 100000;
        break;
    default:
        break;
    }
}

void CKVFListReportRenderer::DrawHeaderRow(HPDF_Doc document, HPDF_Page page, RenderArea* area) {
    Columns::DrawHeaderRow(document, page, m_columns, area);
}

void CKVFListReportRenderer::DrawFrame(HPDF_Page page, float x, float top, float width, float height) const {
    SetLineWidthIfChanged(page, 0.5f);
    SetStroke255(page, 209, 226, 240);
    // PrepareStroke comes after width and colour are set and before the rectangle, because PDF
    // accepts no graphics state operators once a path has begun. The rectangle starts at its lower
    // left corner, hence top - height.
    PrepareStroke(page);
    PdfRectangle(page, x, top - height, width, height);
    HPDF_Page_Stroke(page);
}

void CKVFListReportRenderer::DrawEmptyRow(HPDF_Page page, const CReportData& report, const RenderArea& header,
                                          float rowHeight) {
    const std::string message =
        TranslateReportMessage(report.IsNotSupported() ? "Reporting for this type of data is not supported on this box"
                                                       : "No data available",
                               m_locale);
    // The message is centred between the page margins, not across the table's columns. header.y is
    // already the lower edge of the header row, so this row hangs directly below it.
    const float textWidth = HPDF_Page_GetWidth(page) - m_marginLeft - m_marginRight;
    PrepareFill(page);
    HPDF_Page_BeginText(page);
    TextRectUtf8(page, header.x, header.y - 5, header.x + textWidth, header.y - rowHeight, message,
                 HPDF_TALIGN_CENTER, m_locale);
    HPDF_Page_EndText(page);
    SetLineWidthIfChanged(page, 0.5f);
    SetFillRgb(page, 0.75f, 0.75f, 0.75f);
    SetStrokeRgb(page, 1, 1, 1);
    PrepareStroke(page);
    PdfRectangle(page, header.x, header.y - rowHeight, textWidth - 1, rowHeight);
    HPDF_Page_Stroke(page);
}

bool CKVFListReportRenderer::Render(HPDF_Doc document, HPDF_Page* page, CReportData& report, RenderArea* area,
                                    int drawTitle, bool /*consolidate*/) {
    const CReportData::RowList rows = report.GetItems();
    const float pageWidth = HPDF_Page_GetWidth(*page);
    const float x = m_marginLeft;
    float y = area->y;
    const float h = m_columns.empty() ? 0.0f : static_cast<float>(m_columns.front()->m_height);

    // Keep the heading with the header row and the first rows.
    const size_t keep = std::min(rows.size(), static_cast<size_t>(std::max(m_keepTogetherRows, 0)));
    // Five kept rows of height 20 ask for 6 * 20 * 1.2 = 144 points: the header row, the rows and
    // a fifth more. Without columns h is 0, so a page is added only when y is already below the
    // bottom margin.
    if (static_cast<float>(keep + 1) * h * 1.2f > y - m_marginBottom) {
        RenderArea fresh;
        AddPage(document, page, &fresh);
        y = fresh.y;
        area->y = y;
    }

    const float headingTop = y;
    if (drawTitle != 0) {
        std::string title = UpperAscii(FormatHeadlineContent(report, m_locale));
        const float right = pageWidth - m_marginRight - 2;
        const float titleSize = static_cast<float>(m_fontSize) + 2.5f;
        float rangeSize = static_cast<float>(m_fontSize) - 0.5f;
        const float bottom = y - static_cast<float>(m_fontSize) - 2.5f;
        SetFill255(*page, 38, 111, 183);
        HPDF_Page_BeginText(*page);
        HPDF_Page_SetFontAndSize(*page, m_font, titleSize);
        // The title is shortened before it is measured, and measured before the font changes to
        // the range size, because titleWidth decides whether the range fits beside it with 10
        // points between them.
        ShortenTextToWidth(title, *page, right - x, m_locale);
        const float titleWidth = TextWidthUtf8(*page, title);
        TextRectUtf8(*page, x, y, right, bottom, title, HPDF_TALIGN_LEFT, m_locale);
        const std::string range = FormatTimeRange(report.GetFromTime(), report.GetToTime());
        SetFill255(*page, 111, 111, 111);
        HPDF_Page_SetFontAndSize(*page, m_font, rangeSize);
        if (!range.empty()) {
            const float rangeWidth = TextWidthUtf8(*page, range);
            if (titleWidth + rangeWidth + 10 <= right - x) {
                TextRectUtf8(*page, x, y - 3, right, bottom, range, HPDF_TALIGN_RIGHT, m_locale);
            } else {
                // No room beside the title: the range goes on a line of its
                // own below it, drawn smaller where even that line is short.
                if (rangeWidth > right - x) {
                    // The size shrinks in proportion to the missing width and is rounded down to
                    // half a point: size 11.5 with 400 points free and 500 needed gives 9.2, drawn
                    // at 9.
                    rangeSize = std::max(1.0f, std::floor(rangeSize * (right - x) / rangeWidth * 2.0f) / 2.0f);
                    HPDF_Page_SetFontAndSize(*page, m_font, rangeSize);
                }
                const float top = bottom - 2;
                TextRectUtf8(*page, x, top, right, top - rangeSize - 2, range, HPDF_TALIGN_RIGHT, m_locale);
                y -= rangeSize + 4;
            }
        }
        y -= static_cast<float>(m_fontSize) + 10;
        HPDF_Page_EndText(*page);
        SetFill255(*page, 0, 0, 0);
    }
    const float headingBottom = y;
    // Without columns there is nothing to tabulate: the heading is all.
    if (m_columns.empty()) {
        area->height = area->y - y;
        area->y = y - m_gapAfterTable;
        return true;
    }

    // From here on colours and line widths reach the page only when
    // something is painted with them (written out in full when it closes).
    CDeferredPdfState deferred;
    const Columns::CIconFolderScope iconFolder;
    RenderArea header{x, y, 0, 0};
    DrawHeaderRow(document, *page, &header);
    float tableTop = y;
    float frameHeight = header.height;
    const float tableWidth = header.width;
    // The header counts as row 1, so after the last row this equals the header plus the body rows
    // on the current page. An empty table sets it to 2, for the header and the message row.
    int rowNumber = 1;
    bool pageBroken = false;

    if (rows.empty()) {
        DrawEmptyRow(*page, report, header, h);
        DrawFrame(*page, x, tableTop, tableWidth, header.height + h);
        SetLineWidthIfChanged(*page, 1.0f);
        // DrawEmptyRow leaves a grey fill and DrawFrame a tinted stroke; both go back to black for
        // what is drawn next.
        SetFill255(*page, 0, 0, 0);
        SetStroke255(*page, 0, 0, 0);
        rowNumber = 2;
    } else {
        const int kind = report.GetKind();
        const int type = report.GetTypeCode();
        const bool specific = type == kReportDataTypeAppId || type == kReportDataTypeSecurity;
        RenderArea cellRect{x, header.y - h, 0, h};
        std::vector<RenderArea> rowBackgrounds;
        for (const CReportData::Row& row : rows) {
            // cellRect.y is the lower edge of the row about to be drawn: with a bottom margin of
            // 46, a row that would end below 66 goes to the next page. The finished part gets its
            // frame first, because AddPage replaces *page.
            if (cellRect.y < m_marginBottom + 20) {
                DrawFrame(*page, x, tableTop, tableWidth, frameHeight);
                RenderArea fresh;
                AddPage(document, page, &fresh);
                y = fresh.y;
                // The area has to follow to the new page, as the last step of Render subtracts the
                // used height from it.
                area->y = y;
                header = RenderArea{x, y, 0, 0};
                DrawHeaderRow(document, *page, &header);
                tableTop = y;
                frameHeight = header.height;
                rowNumber = 1;
                pageBroken = true;
                cellRect.y = header.y - h;
            }
            // A row of another class gives no fields and takes an empty band of height h. The row
            // itself is dereferenced only inside the field loop, so a null one is not touched.
            const auto* statRow = dynamic_cast<const CKVFReportDataItem*>(row.get());
            const std::vector<CBasicString> fields =
                statRow != nullptr ? SplitRowFields(statRow->Text()) : std::vector<CBasicString>{};
            // The row's backgrounds first, as one path; the cells then draw
            // their contents only. No cell draws into its neighbour, so the
            // page looks as if each cell had drawn its own background.
            rowBackgrounds.clear();
            // This walk must skip hidden columns and advance exactly as the cell loop below does,
            // or backgrounds and contents drift apart. Both stop at the shorter of fields and
            // columns.
            float backgroundX = x;
            for (size_t i = 0; i < fields.size() && i < m_columns.size(); ++i) {
                const Columns::CReportColumn* column = m_columns[i];
                if (column->m_width <= 0) continue;
                const float width = static_cast<float>(column->m_width);
                if (column->m_drawBackground)
                    rowBackgrounds.push_back({backgroundX, cellRect.y, width, static_cast<float>(column->m_height)});
                backgroundX += width;
            }
            Columns::CReportColumn::DrawRowBackground(*page, rowBackgrounds, rowNumber);
            float lastHeight = h;
            for (size_t i = 0; i < fields.size() && i < m_columns.size(); ++i) {
                Columns::CReportColumn* column = m_columns[i];
                Columns::CellData cell;
                ParseCell(column->m_format, row->GetKind(), fields[i], cell);
                cell.cachedIcons = report.GetIconSerial();
                // The first matching case replaces the text alone; the numbers from ParseCell
                // stay. For kind 6, "12|Mail|3" shows "Mail", and without a second bar everything
                // after the first one is shown.
                if (specific) {
                    if (InList(kind, {9, 33, 42, 51}) && fields[i] == "#") {
                        cell.text = TranslateReportMessage("[Not set]", m_locale).c_str();
                    } else if (kind == 6 && column->m_format == 0 && std::strchr(fields[i].CStr(), '|') != nullptr) {
                        const char* start = std::strchr(fields[i].CStr(), '|') + 1;
                        const char* end = std::strchr(start, '|');
                        cell.text = std::string(start, end != nullptr ? end : start + std::strlen(start)).c_str();
                    } else if (i == 1 && report.GetAnonymize() && InList(kind, {13, 21, 34, 36, 43, 45, 52, 54})) {
                        // Masking starts from the field as received, not from the text ParseCell
                        // made of it.
                        cell.text = fields[i];
                        MaskAddressTail(cell.text);
                    }
                }
                lastHeight = static_cast<float>(column->m_height);
                if (column->m_width > 0) {
                    cellRect.width = static_cast<float>(column->m_width);
                    cellRect.height = static_cast<float>(column->m_height);
                    // The row's background is already painted, so the column must not paint its
                    // own over it. The flag is put back because the background pass of the next
                    // row reads it.
                    const int32_t ownBackground = column->m_drawBackground;
                    column->m_drawBackground = 0;
                    column->DrawCell(document, *page, cell, cellRect, rowNumber, HPDF_TALIGN_LEFT);
                    column->m_drawBackground = ownBackground;
                    cellRect.x += cellRect.width;
                }
            }
            cellRect.y -= lastHeight;
            frameHeight += lastHeight;
            ++rowNumber;
            cellRect.x = x;
        }
        DrawFrame(*page, x, tableTop, tableWidth, frameHeight);
        SetLineWidthIfChanged(*page, 1.0f);
        SetStroke255(*page, 0, 0, 0);
    }

    // The heading takes at least 20 points, more at large font sizes.
    const float heading = std::max(20.0f, headingTop - headingBottom);
    // With h 15, three rows and a 22-point heading this is 4 * 15 + 22 = 82, and area->y falls by
    // 82 plus the default gap of 32. After a page break the heading lies on an earlier page and is
    // left out.
    const float used = static_cast<float>(rowNumber) * h + (pageBroken ? 0.0f : heading);
    area->height = used;
    area->y = area->y - used - m_gapAfterTable;
    return true;
}

}  // namespace Renderers
