/*
 * Draws one sub-report as a table, working down the page in PDF coordinates, where y shrinks
 * towards the foot. Render checks the space left, draws the title and the header row, then splits
 * each row's text at ';', turns a field into a CellData through ParseCell and hands it to the
 * column with the same index. The caller's page pointer and area are updated along the way:
 * NewPage replaces the page and Render resets the area's y with it, so both describe the spot
 * below the table on return. Columns have to be added before Render, in the order of the row's
 * fields.
 */
#include "pdf/renderers/SectionTable.h"

#include "pdf/PdfFonts.h"
#include "pdf/ValueText.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportData.h"
#include "report/ReportMessages.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace Renderers {

namespace {

// Kinds in which Render replaces a field that is just "#" with the translated "[Not set]".
bool IsUserKind(int kind) { return kind == 9 || kind == 33 || kind == 42 || kind == 51; }

// Kinds whose second field Render masks when the report is anonymized. Like the user kinds, they
// are tested against the sub-report's kind, not the single row's.
bool IsAddressKind(int kind) {
    switch (kind) {
        case 13: case 21: case 34: case 36: case 43: case 45: case 52: case 54:
            return true;
        default:
            return false;
    }
}

// Reads the digits at the start of the text after any spaces and stops at the first other
// character: " 360x" gives 360, and text without digits gives 0.
uint64_t LeadingUnsigned(const char* text) {
    while (*text == ' ') ++text;
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        const uint64_t digit = static_cast<uint64_t>(*text - '0');
        // Tested before multiplying, while value still fits: value * 10 + digit passes UINT64_MAX
        // exactly when value is above (UINT64_MAX - digit) / 10. Such numbers yield UINT64_MAX
        // instead of wrapping.
        if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

// The text is taken by value because the delimiters are set and the tokens read on it; the
// caller's string keeps its state.
std::vector<CBasicString> SplitFields(CBasicString text, const char* delimiters) {
    std::vector<CBasicString> fields;
    text.SetDelimiters(delimiters);
    CBasicString field;
    while (text.NextToken(field, false) == 0) fields.push_back(field);
    return fields;
}

}  // namespace

// Depends only on its arguments and the locale. Members a format does not set keep the defaults of
// CellData, for example the total of a "value-total" field that has no second part.
Columns::CellData CSectionTable::ParseCell(int32_t format, int32_t itemKind, const CBasicString& field) const {
    Columns::CellData cell;
    cell.itemKind = itemKind;
    const std::string text = field.CStr();
    switch (format) {
        case 0:
        case 4:
            cell.text = field;
            break;
        case 1:
        case 2:
        case 3: {
            // Only the first '|' divides the field, so "12|a|b" gives number 12 and text "a|b".
            const size_t bar = text.find('|');
            if (bar == std::string::npos) {
                cell.text = field;
                // Without '|' the whole field is the text, and the number tells the column that no
                // id came with it: -1 for formats 1 and 2, 0 for format 3.
                cell.number = format == 3 ? 0 : -1;
                break;
            }
            cell.number = static_cast<int32_t>(Columns::LeadingNumber(text.substr(0, bar).c_str()));
            std::string label = text.substr(bar + 1);
            if (format != 3 && label == "Non-routable or Private IP Addresses") {
                label = TranslateReportMessage("Non-routable or Private IP", m_locale);
            }
            cell.text = label.c_str();
            break;
        }
        case 5:
        case 6:
        case 7: {
            // "1500-6000" gives value 1500 and total 6000, the pair a share is worked out from.
            // Format 5 prints the value as a byte size, format 6 shows the first part unchanged
            // and format 7 prints a duration.
            const std::vector<CBasicString> parts = SplitFields(field, "-");
            if (format == 7) {
                if (!parts.empty()) cell.value = static_cast<int64_t>(LeadingUnsigned(parts[0].CStr()));
                if (parts.size() > 1) cell.total = static_cast<int64_t>(LeadingUnsigned(parts[1].CStr()));
                FormatDuration(cell.text, static_cast<uint64_t>(cell.value));
            } else {
                if (!parts.empty()) cell.value = Columns::LeadingNumber(parts[0].CStr());
                if (parts.size() > 1) cell.total = Columns::LeadingNumber(parts[1].CStr());
                if (format == 5) {
                    FormatByteSize(cell.text, cell.value);
                } else if (!parts.empty()) {
                    cell.text = parts[0];
                }
            }
            break;
        }
        case 8:
            cell.text = (text + " %").c_str();
            // Percentages are kept in thousandths against a fixed total of 100000: "12.5" becomes
            // 12500 of 100000, an eighth, while the text reads "12.5 %".
            cell.value = static_cast<int64_t>(std::strtod(text.c_str(), nullptr) * 1000);
            cell.total = 100000;
            break;
        default:
            break;
    }
    return cell;
}

// Writes the new page through the caller's pointer, so that later drawing lands on it. The font
// has to be set again because a new libharu page starts without one and text cannot be drawn
// before that.
HPDF_Page CSectionTable::NewPage(HPDF_Doc document, HPDF_Page* page) const {
    HPDF_Page added = HPDF_AddPage(document);
    HPDF_Page_SetSize(added, static_cast<HPDF_PageSizes>(m_pageSize), static_cast<HPDF_PageDirection>(m_pageDirection));
    HPDF_Page_SetFontAndSize(added, m_font, static_cast<HPDF_REAL>(m_fontSize));
    *page = added;
    return added;
}

void CSectionTable::DrawHeaderRow(HPDF_Doc document, HPDF_Page page, RenderArea* area) {
    RenderArea cell{area->x, area->y, 0, 0};
    int total = 0;
    for (const auto& column : m_columns) {
        // Read before the width test, so hidden columns count for the height too. The last
        // column's height decides how far the area moves down.
        cell.height = static_cast<float>(column->m_height);
        if (column->m_width <= 0) continue;
        cell.width = static_cast<float>(column->m_width);
        column->DrawHeader(document, page, cell);
        cell.x += cell.width;
        total = static_cast<int>(static_cast<float>(total) + cell.width);
    }
    area->y -= cell.height;
    area->height = cell.height;
    area->width = static_cast<float>(total);
}

void CSectionTable::DrawFrame(HPDF_Page page, float top, float frameHeight, float tableWidth) const {
    HPDF_Page_SetLineWidth(page, 0.5f);
    HPDF_Page_SetRGBStroke(page, 209 / 255.0f, 226 / 255.0f, 240 / 255.0f);
    // libharu places a rectangle by its lower left corner, hence top minus height. Paths may not
    // be drawn inside a text block, so callers end theirs first.
    HPDF_Page_Rectangle(page, m_marginLeft, top - frameHeight, tableWidth, frameHeight);
    HPDF_Page_Stroke(page);
}

bool CSectionTable::Render(HPDF_Doc document, HPDF_Page* page, CReportData& report, RenderArea* area, int drawTitle,
                           bool) {
    const CReportData::RowList rows = report.GetItems();
    const float pageWidth = HPDF_Page_GetWidth(*page);
    const float x = m_marginLeft;
    const float h = m_columns.empty() ? 20.0f : static_cast<float>(m_columns.front()->m_height);
    const float fontSize = static_cast<float>(m_fontSize);
    float y = area->y;

    // A negative setting is raised to 0 before the cast, since it would otherwise become a huge
    // unsigned number. With fewer rows than the setting, only the existing ones are asked for.
    const size_t keep = std::min(rows.size(), static_cast<size_t>(std::max(m_keepTogetherRows, 0)));
    // The extra 1 is the header row and 1.2 leaves some slack: three rows of height 20 need 4 * 20
    // * 1.2 = 96 units above the bottom margin.
    if ((static_cast<float>(keep) + 1) * h * 1.2f > y - m_marginBottom) {
        NewPage(document, page);
        y = HPDF_Page_GetHeight(*page) - m_marginTop - 20;
        area->y = y;
    }

    if (drawTitle != 0) {
        std::string title = FormatHeadlineContent(report, m_locale);
        for (char& c : title) {
            // Only ASCII letters are raised. The bytes of multi-byte UTF-8 characters lie outside
            // this range and pass through unchanged.
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        const float right = pageWidth - m_marginRight - 2;
        HPDF_Page_SetRGBFill(*page, 38 / 255.0f, 111 / 255.0f, 183 / 255.0f);
        HPDF_Page_BeginText(*page);
        HPDF_Page_SetFontAndSize(*page, m_font, fontSize + 2.5f);
        TextRectUtf8(*page, x, y, right, y - fontSize - 2.5f, title, HPDF_TALIGN_LEFT, m_locale);
        HPDF_Page_SetRGBFill(*page, 111 / 255.0f, 111 / 255.0f, 111 / 255.0f);
        // The period shares the title's line, right-aligned in smaller grey type. The fill colour
        // goes back to black afterwards so that the table does not inherit the grey.
        HPDF_Page_SetFontAndSize(*page, m_font, fontSize - 0.5f);
        TextRectUtf8(*page, x, y - 3, right, y - fontSize - 2.5f,
                     FormatTimeRange(report.GetFromTime(), report.GetToTime()), HPDF_TALIGN_RIGHT, m_locale);
        y -= fontSize + 10;
        HPDF_Page_EndText(*page);
        HPDF_Page_SetRGBFill(*page, 0, 0, 0);
    }

    RenderArea header{x, y, 0, 0};
    DrawHeaderRow(document, *page, &header);
    float tableTop = y;
    float frameHeight = header.height;
    const float tableWidth = header.width;
    int rowNumber = 1;
    bool pageBroken = false;

    if (rows.empty()) {
        const std::string message =
            report.IsNotSupported()
                ? TranslateReportMessage("Reporting for this type of data is not supported on this box", m_locale)
                : TranslateReportMessage("No data available", m_locale);
        const float textWidth = pageWidth - m_marginLeft - m_marginRight;
        HPDF_Page_BeginText(*page);
        TextRectUtf8(*page, x, header.y - 5, x + textWidth, header.y - h, message, HPDF_TALIGN_CENTER, m_locale);
        HPDF_Page_EndText(*page);
        HPDF_Page_SetLineWidth(*page, 0.5f);
        HPDF_Page_SetRGBFill(*page, 0.75f, 0.75f, 0.75f);
        HPDF_Page_SetRGBStroke(*page, 1, 1, 1);
        HPDF_Page_Rectangle(*page, x, header.y - h, textWidth - 1, h);
        HPDF_Page_Stroke(*page);
        frameHeight = header.height + h;
        // Drawn after the white outline, which would otherwise paint over the frame where their
        // edges meet.
        DrawFrame(*page, tableTop, frameHeight, tableWidth);
        HPDF_Page_SetLineWidth(*page, 1.0f);
        HPDF_Page_SetRGBFill(*page, 0, 0, 0);
        HPDF_Page_SetRGBStroke(*page, 0, 0, 0);
        // Stands for the header and the message line in the height worked out at the end.
        rowNumber = 2;
    } else {
        const int type = report.GetTypeCode();
        const int kind = report.GetKind();
        const bool specific = type == kReportDataTypeAppId || type == kReportDataTypeSecurity;
        // Header cells are placed by their top edge, but a body cell's y lies one row height
        // further down, at the row's foot.
        RenderArea cell{x, header.y - h, 0, h};
        for (const CReportData::Row& row : rows) {
            const auto* statistics = dynamic_cast<const CKVFReportDataItem*>(row.get());
            // Items of another class take up neither a number nor space.
            if (statistics == nullptr) continue;
            if (cell.y < m_marginBottom + 20) {
                // The finished part is framed while *page still points to its page; after NewPage
                // it could no longer be reached.
                DrawFrame(*page, tableTop, frameHeight, tableWidth);
                NewPage(document, page);
                y = HPDF_Page_GetHeight(*page) - m_marginTop - 20;
                // The final subtraction must start from the top of the new page, not from where
                // the table began.
                area->y = y;
                RenderArea repeated{x, y, 0, 0};
                DrawHeaderRow(document, *page, &repeated);
                tableTop = y;
                frameHeight = repeated.height;
                rowNumber = 1;
                pageBroken = true;
                cell.y = repeated.y - h;
            }
            const std::vector<CBasicString> fields = SplitFields(statistics->GetText(), ";");
            float rowHeight = h;
            // Surplus fields are dropped, and columns beyond the last field stay blank for this
            // row.
            for (size_t i = 0; i < fields.size() && i < m_columns.size(); ++i) {
                Columns::CReportColumn& column = *m_columns[i];
                Columns::CellData data = ParseCell(column.m_format, row->GetKind(), fields[i]);
                if (specific) {
                    if (IsUserKind(kind) && fields[i] == "#") {
                        data.text = TranslateReportMessage("[Not set]", m_locale).c_str();
                    } else if (kind == 6 && column.m_format == 0) {
                        const std::string field = fields[i].CStr();
                        const size_t bar = field.find('|');
                        if (bar != std::string::npos) {
                            // Takes the part between the first two bars: in "7|Web|x" they are at
                            // 1 and 5, so three characters, "Web". Without a second bar the length
                            // is huge and substr stops at the end of the text.
                            data.text = field.substr(bar + 1, field.find('|', bar + 1) - bar - 1).c_str();
                        }
                    } else if (IsAddressKind(kind) && i == 1 && report.GetAnonymize()) {
                        // Field 0 is the running number, so the address is at index 1. Masking a
                        // copy leaves the row's stored text as it was.
                        CBasicString masked = fields[i];
                        MaskAddressTail(masked);
                        data.text = masked;
                    }
                }
                rowHeight = static_cast<float>(column.m_height);
                // A hidden column uses up its field but leaves x alone, so the next visible column
                // closes the gap.
                if (column.m_width > 0) {
                    cell.width = static_cast<float>(column.m_width);
                    cell.height = static_cast<float>(column.m_height);
                    column.DrawCell(document, *page, data, cell, rowNumber, HPDF_TALIGN_LEFT);
                    cell.x += cell.width;
                }
            }
            cell.y -= rowHeight;
            frameHeight += rowHeight;
            ++rowNumber;
            cell.x = x;
        }
        DrawFrame(*page, tableTop, frameHeight, tableWidth);
    }

    // rowNumber starts at 1 for the header, so it equals the lines on the current page: three rows
    // of height 20 give 4 * 20, plus 20 for the title's space, 100 in all. After a page break it
    // counts the last page only, which has no title.
    const float used = static_cast<float>(rowNumber) * h + (pageBroken ? 0.0f : 20.0f);
    area->height = used;
    area->y -= used + m_gapAfterTable;
    return true;
}

}  // namespace Renderers
