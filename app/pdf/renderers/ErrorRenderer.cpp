/*
 * Draws a headline and, below it, the wrapped text of the report's rows. Render gets each row's
 * text from GetErrorText, splits it at newlines and has WrapLine cut every line to the width
 * between the side margins. One y coordinate, falling because PDF coordinates grow upwards,
 * carries the layout from piece to piece and is reset on each new page. Text calls must stay
 * between HPDF_Page_BeginText and HPDF_Page_EndText of the same page.
 */
#include "pdf/renderers/ErrorRenderer.h"

#include "pdf/PdfFonts.h"
#include "report/ErrorReportDataItem.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportData.h"
#include "report/ReportMessages.h"
#include "report/SourceFailures.h"
#include "support/CodePage.h"

#include <algorithm>
#include <vector>

namespace Renderers {

namespace {

constexpr float kTitleSize = 36;
constexpr float kSideMargin = 30;
constexpr float kTitleBoxHeight = 100;

// The pieces of one line that fit `width` each, cut at line-break
// opportunities where there are any; blanks at a cut are dropped.
std::vector<std::string> WrapLine(HPDF_Page page, const std::string& line, float width, const std::locale& locale) {
    std::vector<std::string> pieces;
    std::string rest = line;
    // The body runs at least once, so an empty line gives one empty piece and keeps its height on
    // the page. Each pass removes at least one byte from a non-empty rest, so the loop ends.
    do {
        int cut = FitTextToWidth(page, rest.c_str(), width, locale);
        // The cut counts bytes: for a three-byte character such as E2 82 AC it grows from 1 to 3,
        // so the UTF-8 sequence stays whole.
        if (cut <= 0) {
            // One character wider than the line: it goes alone.
            cut = 1;
            while (cut < static_cast<int>(rest.size()) && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) ++cut;
        }
        std::string piece = rest.substr(0, static_cast<size_t>(cut));
        rest.erase(0, static_cast<size_t>(cut));
        // When only blanks are left all of them go, so trailing blanks make no extra piece.
        const size_t next = rest.find_first_not_of(' ');
        rest.erase(0, next == std::string::npos ? rest.size() : next);
        const size_t last = piece.find_last_not_of(' ');
        piece.erase(last == std::string::npos ? 0 : last + 1);
        pieces.push_back(std::move(piece));
    } while (!rest.empty());
    return pieces;
}

}  // namespace

std::string CErrorRenderer::GetErrorText(const CReportDataItem& row) const {
    // Error texts carry what appliances and servers sent: decoded strictly.
    return ToValidUtf8(ErrorTextOf(row));
}

std::string CErrorRenderer::ErrorTextOf(const CReportDataItem& row) const {
    if (const auto* statistics = dynamic_cast<const CKVFReportDataItem*>(&row)) return statistics->GetText().CStr();
    const auto* error = dynamic_cast<const CErrorReportDataItem*>(&row);
    if (error == nullptr) return TranslateReportMessage("Error", m_locale);
    return ErrorRowText(*error, m_locale);
}

bool CErrorRenderer::Render(HPDF_Doc document, HPDF_Page* page, CReportData& report, RenderArea* area, int, bool) {
    const CReportData::RowList rows = report.GetItems();
    const float width = HPDF_Page_GetWidth(*page);
    const float height = HPDF_Page_GetHeight(*page);
    const float fontSize = static_cast<float>(m_fontSize);

    HPDF_Page_BeginText(*page);
    HPDF_Page_SetFontAndSize(*page, m_font, kTitleSize);
    HPDF_Page_SetTextRenderingMode(*page, HPDF_FILL);
    const float titleTop = height / 3 * 2;
    TextRectUtf8(*page, kSideMargin, titleTop, width - kSideMargin, titleTop - kTitleBoxHeight,
                 FormatHeadlineContent(report, m_locale), HPDF_TALIGN_CENTER, m_locale);

    // WrapLine measures with the page alone, so the row size must replace the title size before
    // its first call.
    HPDF_Page_SetFontAndSize(*page, m_font, fontSize);
    float y = titleTop - kTitleBoxHeight;
    for (const CReportData::Row& row : rows) {
        if (!row) continue;
        const std::string text = GetErrorText(*row);
        size_t start = 0;
        while (true) {
            const size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            for (const std::string& piece : WrapLine(*page, line, width - 2 * kSideMargin, m_locale)) {
                // Each piece takes two font sizes, a blank one above and one for the text: at size
                // 12 and a bottom margin of 46, y must be at least 70.
                if (y - 2 * fontSize < m_marginBottom) {
                    // The rest continues on a page of its own.
                    HPDF_Page_EndText(*page);
                    AddPage(document, page, area);
                    HPDF_Page_BeginText(*page);
                    // AddPage has already set the font and size; the rendering mode is set anew
                    // because graphics state does not carry over to another page.
                    HPDF_Page_SetTextRenderingMode(*page, HPDF_FILL);
                    y = HPDF_Page_GetHeight(*page) - m_marginTop;
                }
                const float top = y - fontSize;
                y = top - fontSize;
                TextRectUtf8(*page, kSideMargin, top, width - kSideMargin, y, piece, HPDF_TALIGN_LEFT, m_locale);
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    area->y = m_marginBottom;
    HPDF_Page_EndText(*page);
    return true;
}

std::unique_ptr<CReportRenderer> CreateErrorRenderer() { return std::make_unique<CErrorRenderer>(); }

}  // namespace Renderers
