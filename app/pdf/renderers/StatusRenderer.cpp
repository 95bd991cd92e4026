/*
 * Turns "key=value" status rows into numbered lines and draws them as a title page.
 * BuildStatusLines reads the rows once and draws nothing; the ascending keys of its map, not the
 * row order, decide the order on paper. Render calls it first, then works down the page from the
 * heading to the address to the lines. Text has to be shown between BeginText and EndText, so a
 * page change halfway closes one text object and opens another.
 */
#include "pdf/renderers/StatusRenderer.h"

#include "pdf/PdfFonts.h"
#include "pdf/ValueText.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportData.h"

#include <algorithm>
#include <cstring>

namespace Renderers {

namespace {

// Members share the numbers 0 to 10 with the facts: the heading takes 0, the
// first nine members 1 to 9 (a number a fact already holds keeps the fact),
// the tenth member "..." at 10; later members are not shown.
constexpr int kMembersHeadingLine = 0;
constexpr int kMoreMembersLine = 10;

// Text made of blanks alone gives an empty string, so a key followed only by spaces counts as
// having no value. Once one other character is found, find_last_not_of must succeed too.
std::string TrimBlanks(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

StatusLines BuildStatusLines(const CReportData& report) {
    StatusLines lines;
    // Set by an mc_managed row and read at each later mc_address row, so the order of these rows
    // matters.
    bool managed = false;
    int members = 0;  // the next member line; 0 before the first member row, 11 once "..." is drawn
    for (const CReportData::Row& row : report.Items()) {
        const auto* statistics = dynamic_cast<const CKVFReportDataItem*>(row.get());
        if (statistics == nullptr) continue;
        const std::string text = statistics->GetText().CStr();
        const size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        const std::string value = TrimBlanks(text.substr(equals + 1));
        // emplace leaves an existing entry alone, which is what lets the first row win; operator[]
        // would let a later row replace it.
        auto add = [&lines](int number, const std::string& line) { lines.emplace(number, line); };
        if (StartsWith(text, "appliance=")) {
            add(4, "Model: " + (value.empty() ? std::string("Standard Hardware") : value));
        } else if (StartsWith(text, "serialnumber=")) {
            add(5, "Serial: " + value);
        } else if (StartsWith(text, "systime=")) {
            add(6, "System Time: " + value);
        } else if (StartsWith(text, "mc_managed=")) {
            if (value == "yes") managed = true;
        } else if (StartsWith(text, "mc_address=")) {
            if (managed) add(1, "Managed by: " + value);
        } else if (StartsWith(text, "CLUSTER=")) {
            if (!value.empty()) add(2, "Cluster: " + value);
        } else if (StartsWith(text, "RID=")) {
            if (!value.empty() && value != "0") add(3, "Range: " + value);
        } else if (StartsWith(text, "member=")) {
            if (members > kMoreMembersLine) continue;
            // The first member row brings the heading even if its own value is empty or "0"; such
            // a row then uses up no line.
            if (members == 0) {
                add(kMembersHeadingLine, "Appliances:");
                members = 1;
            }
            if (value.empty() || value == "0") continue;
            // With twelve named members, nine take 1 to 9, the tenth puts "..." at 10 and moves
            // the counter to 11, and the check at the top skips the last two.
            if (members < kMoreMembersLine) {
                add(members++, value);
            } else {
                add(kMoreMembersLine, "...");
                members = kMoreMembersLine + 1;
            }
        }
    }
    return lines;
}

bool CApplianceStatusRenderer::Render(HPDF_Doc document, HPDF_Page* page, CReportData& report, RenderArea* area, int,
                                      bool) {
    const StatusLines lines = BuildStatusLines(report);
    const float width = HPDF_Page_GetWidth(*page);
    const float height = HPDF_Page_GetHeight(*page);
    const float fontSize = static_cast<float>(m_fontSize);

    HPDF_Page_BeginText(*page);
    HPDF_Page_SetFontAndSize(*page, m_font, 36);
    HPDF_Page_SetTextRenderingMode(*page, HPDF_FILL);
    // On a page 842 points high this is about 561: the title box ends near 461, the address stands
    // near 431 and the lines start from 331.
    const float titleTop = height / 3 * 2;
    HPDF_Page_SetRGBFill(*page, 38 / 255.0f, 111 / 255.0f, 183 / 255.0f);
    const std::string title = FormatHeadlineContent(report, m_locale);
    if (TextWidthUtf8(*page, title) <= width - 60) {
        TextRectUtf8(*page, 30, titleTop, width - 30, titleTop - 100, title, HPDF_TALIGN_CENTER, m_locale);
    } else {
        // Two lines fit above the address; a longer name ends in "...".
        const size_t first = static_cast<size_t>(std::max(1, FitTextToWidth(*page, title.c_str(), width - 60, m_locale)));
        // Spaces at the break are skipped, as they would shift the centred second line. If only
        // spaces are left, the second line is empty and not drawn.
        const size_t rest = title.find_first_not_of(' ', std::min(first, title.size()));
        std::string second = rest == std::string::npos ? std::string() : title.substr(rest);
        ShortenTextToWidth(second, *page, width - 60, m_locale);
        const float lineHeight = 36 * 1.2f;
        TextRectUtf8(*page, 30, titleTop, width - 30, titleTop - lineHeight, title.substr(0, first), HPDF_TALIGN_CENTER,
                     m_locale);
        if (!second.empty()) {
            TextRectUtf8(*page, 30, titleTop - lineHeight, width - 30, titleTop - 2 * lineHeight, second,
                         HPDF_TALIGN_CENTER, m_locale);
        }
    }
    HPDF_Page_SetRGBFill(*page, 0, 0, 0);

    HPDF_Page_SetFontAndSize(*page, m_font, 32);
    const std::string& address = report.GetSecondText();
    // Centring needs the width in the font that will be drawn, so the size 32 font is set before
    // measuring.
    TextOutUtf8(*page, (width - TextWidthUtf8(*page, address)) * 0.5f, titleTop - 130, address);

    HPDF_Page_SetFontAndSize(*page, m_font, fontSize);
    float y = titleTop - 230;
    for (const auto& [number, line] : lines) {
        // y is the top of the line and y - fontSize its baseline. The test comes before drawing,
        // so a line that would fall below the margin moves to the next page whole.
        if (y - fontSize < m_marginBottom) {
            HPDF_Page_EndText(*page);
            AddPage(document, page, area);
            HPDF_Page_BeginText(*page);
            HPDF_Page_SetTextRenderingMode(*page, HPDF_FILL);
            y = HPDF_Page_GetHeight(*page) - m_marginTop;
        }
        TextOutUtf8(*page, 40, y - fontSize, line);
        y -= 2 * fontSize;
    }
    area->y = m_marginBottom;
    HPDF_Page_EndText(*page);
    return true;
}

std::unique_ptr<CReportRenderer> CreateStatusRenderer() { return std::make_unique<CApplianceStatusRenderer>(); }

}  // namespace Renderers
