/*
 * Lays out the body of the marketing report with libharu, one method per topic, and ties the pages
 * together in RenderMarketingReport. A page method opens a page, then passes the page pointer and
 * a RenderArea through the text, table, chart and box helpers, which move the area down and may
 * swap the page for a new one. Y runs upward from the page foot, so moving down means subtracting.
 * Row ids from the consolidation and the traffic total from the technology page are shared through
 * the report object, which fixes the order of calls.
 */
#include "pdf/marketing/MarketingReport.h"

#include "core/CustomizationConfigItem.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfFonts.h"
#include "pdf/PdfImageCache.h"
#include "pdf/ReportDocument.h"
#include "pdf/ValueText.h"
#include "pdf/marketing/MarketingChart.h"
#include "pdf/renderers/AppIdReportRenderer.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/ReportMessages.h"
#include "report/WireNumbers.h"
#include "transobj7/AppDB.h"
#include "transobj7/GeoCountryTable.h"

#include <boost/locale/format.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Fills the numbered placeholders of a translated pattern: {1} takes the first argument, {2} the
// second, so a translation may reorder them freely. Boost keeps references to the arguments until
// str() runs, which is why formatting is finished before this function returns.
template <typename... Args>
std::string Format(const std::string& pattern, const std::locale& locale, const Args&... args) {
    boost::locale::format format(pattern);
    (format % ... % args);
    return format.str(locale);
}

// The first sub-report of a kind in a report, or null.
CReportData* FindSubReport(const CSortedReportDataCollection* report, int kind) {
    // Accepting a null report lets callers nest this around NthReport without a check between the
    // two; a missing report and a missing kind both come back as null.
    if (report == nullptr) return nullptr;
    auto it = report->SubReports().find(kind);
    return it == report->SubReports().end() ? nullptr : it->second.get();
}

// The reports of an application-risk collection, in the order the collector
// adds them: the traffic of risk 3 and 4 only; all traffic with the risk
// rating; encrypted traffic; SaaS traffic. Only the business-risk and
// top-risk pages read the risky traffic; every other page that speaks of the
// network's traffic reads all of it, and the technology total (which the
// encrypted and SaaS shares divide by) is taken of all traffic.
constexpr size_t kRiskyTrafficReport = 0;
constexpr size_t kAllTrafficReport = 1;
constexpr size_t kEncryptedTrafficReport = 2;
constexpr size_t kSaasTrafficReport = 3;
// The protocol whose connections the encrypted-traffic report lists by
// application (the collector filters that query on it): its traffic is that
// of application rows, so it never adds to the technology total.
constexpr int kEncryptedTrafficProtocol = 1007;

// The n-th report (0-based) of the collection, or null.
const CSortedReportDataCollection* NthReport(const CReportCollection* collection, size_t n) {
    // The size test has to come before the advance, because moving an iterator past the end is
    // undefined. With 2 reports, n = 2 gives null and n = 1 the last report.
    if (collection == nullptr || collection->Reports().size() <= n) return nullptr;
    auto it = collection->Reports().begin();
    std::advance(it, n);
    return it->get();
}

// Gives null for a row of another type, and for an empty pointer too; callers skip such rows
// instead of failing on them.
const CKVFReportDataItem* AsStatisticsRow(const std::shared_ptr<CReportDataItem>& row) {
    return dynamic_cast<const CKVFReportDataItem*>(row.get());
}

std::string RowName(const CReportDataItem* row) {
    const auto* kvf = dynamic_cast<const CKVFReportDataItem*>(row);
    return kvf != nullptr ? std::string(kvf->GetName().CStr()) : std::string();
}

// A byte count in a sentence reads as the tables show it ("2.0 GB").
std::string ByteSizeText(int64_t bytes) {
    CBasicString cell;
    FormatByteSize(cell, bytes);
    std::string text = cell.CStr();
    // Drops leading padding so that the size sits cleanly inside a sentence. Were the cell all
    // blanks, the search would give npos and the erase would empty the text.
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

// Byte length of the UTF-8 character starting at text[pos] (1 for a stray byte).
size_t CharLength(const std::string& text, size_t pos) {
    // Continuation bytes have the bit form 10xxxxxx, so they are counted until another kind of
    // byte or the end of the text. For the bytes C3 A9 the length is 2. The position must lie
    // inside the text for the result to be a real length.
    size_t n = 1;
    while (pos + n < text.size() && (static_cast<unsigned char>(text[pos + n]) & 0xC0) == 0x80) ++n;
    return n;
}

// Blanks, and the line ends that some texts carry (a key text ends in a
// line feed), which a font would draw as a missing glyph.
bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

std::string TrimBlanks(const std::string& text, bool left, bool right) {
    // The two ends are trimmed independently. For an all-blank text the left pass stops at the
    // end, the right pass then has nothing to do, and the result is empty.
    size_t first = 0;
    size_t last = text.size();
    if (left)
        while (first < last && IsBlank(text[first])) ++first;
    if (right)
        while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

}  // namespace

// Takes the upper edge of the line, whereas PDF text is placed by its baseline. The font's ascent
// is in thousandths of the size, so an ascent of 750 at size 10 puts the baseline 7.5 below the
// top. It opens and closes its own text object and therefore must not be called between another
// BeginText and EndText.
void MarketingDrawLine(HPDF_Page page, HPDF_Font font, float size, float x, float top, const std::string& text) {
    if (text.empty()) return;
    const float ascent = static_cast<float>(HPDF_Font_GetAscent(font)) * size / 1000.0f;
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font, size);
    TextOutUtf8(page, x, top - ascent, text);
    HPDF_Page_EndText(page);
}

// Returns the leading part of the text that fits the width, as an exact prefix in bytes, so a
// caller can step forward by the size of the result. The font is set first because the measuring
// works with the page's current one; that setting stays behind on the page.
std::string MarketingFitLine(HPDF_Page page, HPDF_Font font, float size, const std::string& text, float width,
                             const std::locale& locale) {
    if (text.empty()) return text;
    HPDF_Page_SetFontAndSize(page, font, size);
    int n = FitTextToWidth(page, text.c_str(), width, locale);
    // When nothing fits, one whole character is taken all the same. Without it a loop that
    // consumes the result would stand still on a very narrow area, and taking a single byte could
    // split a UTF-8 character.
    if (n <= 0) n = static_cast<int>(CharLength(text, 0));
    return text.substr(0, std::min<size_t>(static_cast<size_t>(n), text.size()));
}

// The first argument is a context for the translation, which keeps category names apart from equal
// words used elsewhere in the catalogue.
std::string MarketingCategoryName(int category, const std::locale& locale) {
    return TranslateReportMessage("application category", T7AppCategoryName(category), locale);
}

// Returns finished text, for example 12.3 for 12.3456. Sentences insert it as a string, so the
// precision given in their own placeholder has no further effect on the digits.
std::string MarketingPercentNumber(float percent, const std::locale& locale) {
    // What the catalogues' "{1,p=3}" makes of the share: three significant digits.
    return Format("{1,p=3}", locale, percent);
}

// Gives a share between 0 and 100. 50 of 200 is 25; 300 of 200 is held at 100; a total or part of
// zero or less gives 0, which also keeps the division away from a zero total.
float MarketingSharePercent(int64_t part, int64_t total) {
    if (total <= 0 || part <= 0) return 0.0f;
    // The parts come from other queries than the total (encrypted, SaaS
    // traffic) and may count traffic the total leaves out.
    return std::min(100.0f, static_cast<float>(part) / static_cast<float>(total) * 100.0f);
}

// Must run before any page is made, since fonts, margins, page size and locale are read from the
// members set here. The layout is kept as a pointer and used again for charts and page frames, so
// a layout passed in must outlive the report object.
void CMarketingLayout::Init(const CCustomizationConfigItem* layout) {
    // Static, so that the pointer stored for a null layout stays valid after Init returns.
    static const CCustomizationConfigItem kDefaultLayout;
    if (layout == nullptr) layout = &kDefaultLayout;
    m_pLayout = layout;
    // Sizes libharu would refuse fall back to A4 and 10 points.
    m_pageSize = GetLayoutPageSize(*layout);
    m_pageDirection = HPDF_PAGE_PORTRAIT;
    m_fontName = layout->GetFontName().CStr();
    m_fontSize = static_cast<unsigned>(GetLayoutFontSize(*layout));
    // Heading and title sizes follow the body size: body 10 gives headings of 14 and titles of 18.
    // The page-break thresholds below are computed from these same values.
    m_headingFontSize = m_fontSize + 4;
    m_titleFontSize = m_fontSize + 8;
    m_marginLeft = m_marginRight = 30.0f;
    m_marginTop = m_marginBottom = 46.0f;
    // These gaps are in points. A body line of size 10 advances by 14, and a paragraph end adds 8
    // more.
    m_lineGap = 4;
    m_paragraphGap = 8;
    m_pageTopGap = 10;
    m_titleGap = 10;
    m_locale = GetLocaleForLanguage(layout->GetLanguage());
}

// Installs the table drawing as a function object. It captures this, so it is tied to this very
// object: a copy would go on using the members of the first one. The members are read when a table
// is drawn, not here, so Init may safely follow construction.
CMarketingReport::CMarketingReport() {
    // A table is drawn by an application renderer set up like the builder;
    // the rows were consolidated before the first page, so not again here.
    m_drawSubReport = [this](HPDF_Doc doc, HPDF_Page* page, CReportData& subReport, RenderArea* area, int drawTitle) {
        Renderers::CAppIdReportRenderer renderer;
        renderer.SetUp(Font(doc), static_cast<int32_t>(m_fontSize), m_pageSize, m_pageDirection, m_locale);
        renderer.Render(doc, page, subReport, area, drawTitle, false);
    };
}

CMarketingReport::~CMarketingReport() = default;

// Made on first use and then kept, with the locale in force at that moment. A change of locale
// afterwards would not reach it, so Init has to come before the first list.
const LocaleListFormatter& CMarketingReport::GetListFormatter() {
    if (!m_pListFormatter) m_pListFormatter = std::make_unique<LocaleListFormatter>(CreateListFormatter(m_locale));
    return *m_pListFormatter;
}

// Report type 1 selects one product name and any other value the second one, so a new type would
// silently read as the second.
std::string CMarketingReport::GetFirewallName(const CReportCollection& collection) const {
    if (collection.GetApplicationRiskReport() == 1) return TranslateReportMessage("MARKETING_REPORT_KVFW", m_locale);
    return TranslateReportMessage("MARKETING_REPORT_VFW", m_locale);
}

// Asks for the font by name for the given document at each call instead of storing a handle,
// because a libharu font handle belongs to one document.
HPDF_Font CMarketingReport::Font(HPDF_Doc doc) const { return GetPdfFont(doc, m_fontName.c_str()); }

// A name made only of blanks counts as missing and is replaced by a translated neutral phrase, so
// sentences keep an object. A real name is returned as it stands, surrounding blanks included.
std::string CMarketingReport::Customer(const CReportCollection& collection) const {
    const std::string& customer = collection.GetPreparedFor();
    if (customer.find_first_not_of(" \t\r\n") != std::string::npos) return customer;
    return TranslateReportMessage("your organization", m_locale);
}

// Appends a page at the end of the document. Font and colours are set again because a new page
// starts with its own graphics state and inherits nothing from the last one. The RenderArea is not
// touched, so the caller has to move its y back to the top.
HPDF_Page CMarketingReport::AddPlainPage(HPDF_Doc doc) {
    HPDF_Page page = HPDF_AddPage(doc);
    HPDF_Page_SetSize(page, static_cast<HPDF_PageSizes>(m_pageSize), static_cast<HPDF_PageDirection>(m_pageDirection));
    HPDF_Page_SetFontAndSize(page, Font(doc), static_cast<float>(m_fontSize));
    HPDF_Page_SetRGBFill(page, 0, 0, 0);
    HPDF_Page_SetRGBStroke(page, 0, 0, 0);
    return page;
}

// Splits the text at the paragraph marks and hands the pieces to WriteParagraph. With measureOnly
// nothing is drawn and no page is added; page breaks are merely counted and the area moves as it
// would in a real run. KeyFindingsBox relies on both modes breaking lines and pages at the same
// places.
void CMarketingReport::WriteText(HPDF_Doc doc, HPDF_Page* page, const std::string& text, RenderArea* area,
                                 bool measureOnly) {
    HPDF_Page_SetFontAndSize(*page, Font(doc), static_cast<float>(m_fontSize));
    std::vector<std::string> paragraphs;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t mark = text.find("<p>", pos);
        // The last piece runs to the end of the text, and stepping 3 past it ends the loop. Empty
        // pieces are dropped: A<p><p>B yields the two paragraphs A and B.
        if (mark == std::string::npos) mark = text.size();
        if (mark > pos) paragraphs.push_back(text.substr(pos, mark - pos));
        pos = mark + 3;
    }
    // A paragraph counts as one line here and at most two are counted, so this is a minimum of
    // room for starting the text, not its full height.
    const float n = static_cast<float>(std::min<size_t>(paragraphs.size(), 2));
    const float size = static_cast<float>(m_fontSize);
    // With size 10, a bottom margin of 46 and a gap of 4, two or more paragraphs need y of at
    // least 80 to start here, a single one at least 70. Otherwise the text opens on the next page.
    if (area->y - n * size < m_marginBottom + size + static_cast<float>(m_lineGap)) {
        if (measureOnly) {
            ++m_measuredPageBreaks;
        } else {
            *page = AddPlainPage(doc);
        }
        // Runs in both modes. While measuring, the height of the current page stands in for that
        // of the page not yet made, which works because the pages added here share one size.
        area->y = HPDF_Page_GetHeight(*page) - m_marginTop - static_cast<float>(m_pageTopGap);
    }
    for (const std::string& paragraph : paragraphs) WriteParagraph(doc, page, paragraph, area, measureOnly);
    // The height is derived from y as the distance from the page top, not added up line by line,
    // so it holds after a page break too.
    area->height = HPDF_Page_GetHeight(*page) - area->y;
}

// Writes one paragraph with an optional heading at its start. Here y is the top of the next line
// and y2 tracks its lower edge for the page-foot test; the two must be moved together. On return
// the area stands below the paragraph gap, and the page pointer may name a later page.
void CMarketingReport::WriteParagraph(HPDF_Doc doc, HPDF_Page* page, const std::string& paragraph, RenderArea* area,
                                      bool measureOnly) {
    HPDF_Font font = Font(doc);
    const float size = static_cast<float>(m_fontSize);
    const float lineGap = static_cast<float>(m_lineGap);
    float y = area->y;
    float y2 = y - size;
    size_t pos = 0;
    // A heading is recognised only at the very start of the paragraph. If the closing mark is
    // missing, pos stays 0 and the whole paragraph is written as body text, marks included.
    if (paragraph.compare(0, 3, "<b>") == 0) {
        const size_t end = paragraph.find("</b>", 3);
        if (end != std::string::npos) {
            const std::string head = paragraph.substr(3, end - 3);
            const float headSize = static_cast<float>(m_headingFontSize);
            size_t headPos = 0;
            while (headPos < head.size()) {
                const std::string piece =
                    MarketingFitLine(*page, font, headSize, head.substr(headPos), area->width, m_locale);
                if (!measureOnly) {
                    HPDF_Page_SetRGBFill(*page, 38 / 255.0f, 111 / 255.0f, 183 / 255.0f);
                    MarketingDrawLine(*page, font, headSize, area->x, y, TrimBlanks(piece, true, false));
                    HPDF_Page_SetRGBFill(*page, 0, 0, 0);
                }
                // Advances by the untrimmed piece. The blanks removed for drawing still belong to
                // the consumed text, and counting the trimmed length would repeat characters.
                headPos += piece.size();
                // The step is built from the body size plus 2: for body size 10 it is 16, which
                // holds a heading of size 14.
                y -= size + lineGap + 2;
                y2 -= size + lineGap + 2;
            }
            // Sets the heading slightly apart from the body text below. Both positions move by the
            // same 4 points, or the foot test would drift.
            y -= 4.0f;
            y2 -= 4.0f;
            pos = end + 4;
        }
    }
    while (pos < paragraph.size()) {
        // Tested before each body line, so a paragraph can run over several pages. With size 10 a
        // line is moved on when its lower edge would be under 60, that is 46 of margin plus one
        // line of 14.
        if (y2 < size + m_marginBottom + lineGap) {
            if (measureOnly) {
                ++m_measuredPageBreaks;
            } else {
                *page = AddPlainPage(doc);
            }
            y = HPDF_Page_GetHeight(*page) - m_marginTop - static_cast<float>(m_pageTopGap);
            y2 = y - size - lineGap;
        }
        HPDF_Page_SetRGBFill(*page, 0, 0, 0);
        // Always at least one character, so the writer always advances.
        const std::string piece = MarketingFitLine(*page, font, size, paragraph.substr(pos), area->width, m_locale);
        // Blanks at a line break are left out of the drawing, so a wrapped line does not start
        // with an indent; pos below still counts them.
        if (!measureOnly) MarketingDrawLine(*page, font, size, area->x, y, TrimBlanks(piece, true, true));
        pos += piece.size();
        y -= size + lineGap;
        y2 -= size + lineGap;
    }
    // The gap is added after the last line even if the page is nearly full; the next text then
    // makes its own break test.
    y -= static_cast<float>(m_paragraphGap);
    area->y = y;
    area->height = HPDF_Page_GetHeight(*page) - y;
}

// Starts a page for a topic and resets the whole area, x and width included. That discards any
// inset left by a box or chart, in contrast to AddPlainPage, after which callers keep their x and
// width.
void CMarketingReport::StartPage(HPDF_Doc doc, HPDF_Page* page, RenderArea* area) {
    *page = AddPlainPage(doc);
    HPDF_Page_SetFontAndSize(*page, Font(doc), static_cast<float>(m_titleFontSize));
    area->x = m_marginLeft;
    area->y = HPDF_Page_GetHeight(*page) - m_marginTop - static_cast<float>(m_titleGap);
    area->width = HPDF_Page_GetWidth(*page) - m_marginLeft - m_marginRight;
    area->height = 0;
}

// Writes the title on a single line, shortened to the area width, so the height it uses is known
// in advance: with a title size of 18 and a gap of 10, y drops by 28. It makes no break test, so
// callers that place a title mid-page run HeadingPageBreak first.
void CMarketingReport::DrawPageTitle(HPDF_Doc doc, HPDF_Page page, const std::string& title, RenderArea* area) {
    HPDF_Font font = Font(doc);
    const float size = static_cast<float>(m_titleFontSize);
    HPDF_Page_SetFontAndSize(page, font, size);
    std::string text = title;
    ShortenTextToWidth(text, page, area->width, m_locale);
    // The fill colour stays on the page until it is changed, so black is put back after the title;
    // otherwise the body text would come out blue.
    HPDF_Page_SetRGBFill(page, 38 / 255.0f, 111 / 255.0f, 183 / 255.0f);
    MarketingDrawLine(page, font, size, area->x, area->y, text);
    HPDF_Page_SetRGBFill(page, 0, 0, 0);
    area->y -= static_cast<float>(m_titleGap) + size;
}

// Moves to a new page when less than one title line is left above the bottom margin. With a title
// size of 18 and a margin of 46 that happens at y of 64 or less. The new page resets the area, so
// a caller must not undo an inset taken before this call.
void CMarketingReport::HeadingPageBreak(HPDF_Doc doc, HPDF_Page* page, RenderArea* area) {
    if (static_cast<float>(m_titleFontSize) + m_marginBottom >= area->y) StartPage(doc, page, area);
}

// Keeps the chart in one piece: if its height does not fit above the margin, a new page is added
// and only y is reset. X and width survive, so an inset made by the caller still applies. A chart
// that ends exactly on the margin stays where it is.
void CMarketingReport::ChartPageBreak(HPDF_Doc doc, HPDF_Page* page, RenderArea* area, float height) {
    if (area->y - height >= m_marginBottom) return;
    *page = AddPlainPage(doc);
    area->y = HPDF_Page_GetHeight(*page) - m_marginTop - static_cast<float>(m_pageTopGap);
}

// Draws text inside a framed box whose height is unknown until the text is laid out. The text is
// measured first, then the box is painted, then the text is written over it, since later drawing
// covers earlier drawing in a PDF. On return the area still has x moved by 7 and width cut by 21;
// callers that go on writing at full width undo this themselves.
void CMarketingReport::KeyFindingsBox(HPDF_Doc doc, HPDF_Page* page, const std::string& text, RenderArea* area) {
    // The text sits 7 points from the left edge of the box and 14 from the right, which makes the
    // 21 taken off the width.
    area->x += 7;
    area->width -= 21;
    // Start of the text, kept because the measuring pass moves the area to the end. The real pass
    // must begin from this same point to match what was measured.
    RenderArea saved = *area;
    const float top = HPDF_Page_GetHeight(*page) - m_marginTop - static_cast<float>(m_pageTopGap);
    // The counter is a member shared with the two writing methods, so it is cleared before a pass
    // whose breaks matter.
    m_measuredPageBreaks = 0;
    WriteText(doc, page, text, area, true);
    if (m_measuredPageBreaks > 0) {
        // The box starts whole on the next page.
        *page = AddPlainPage(doc);
        // The second measurement starts at the top of the new page with the same x and width. A
        // break counted in it means that the text is longer than a full page.
        saved.y = top;
        *area = saved;
        m_measuredPageBreaks = 0;
        WriteText(doc, page, text, area, true);
    }
    // A text longer than a page: the box reaches the foot of this page and
    // the text goes on unframed.
    const float yEnd = m_measuredPageBreaks > 0 ? m_marginBottom : area->y;
    const float gap = static_cast<float>(m_lineGap);
    HPDF_Page_SetLineWidth(*page, 0.5f);
    HPDF_Page_SetRGBFill(*page, 246 / 255.0f, 247 / 255.0f, 251 / 255.0f);
    HPDF_Page_SetRGBStroke(*page, 209 / 255.0f, 226 / 255.0f, 240 / 255.0f);
    // Held at zero so that a box starting at or below its end does not get a negative height.
    const float height = std::max(0.0f, saved.y - yEnd);
    // Undoing the inset brings the frame back to the full width of the area. With a gap of 4, both
    // edges are lifted by 4: a text from 700 down to 600 gets a box from 604 to 704, which leaves
    // air above the first line and takes it from the paragraph gap below the last.
    HPDF_Page_Rectangle(*page, saved.x - 7, yEnd + gap, saved.width + 21, height);
    HPDF_Page_FillStroke(*page);
    HPDF_Page_SetRGBFill(*page, 0, 0, 0);
    HPDF_Page_SetRGBStroke(*page, 0, 0, 0);
    m_measuredPageBreaks = 0;
    // The drawing pass may itself add pages when the text is longer than one page; the page
    // pointer and the saved area then describe the last of them.
    WriteText(doc, page, text, &saved, false);
    *area = saved;
}

// Writes an optional description followed by a clickable address on one line. The y passed in is
// the baseline, not the top of the line. There is no page-break test here, so callers make room
// first.
void CMarketingReport::LinkLine(HPDF_Doc doc, HPDF_Page page, float y, const std::string& description,
                                const std::string& link) {
    HPDF_Font font = Font(doc);
    float size = static_cast<float>(m_fontSize);
    // An address is not cut: a line wider than the page is written smaller.
    HPDF_Page_SetFontAndSize(page, font, size);
    const float room = HPDF_Page_GetWidth(page) - m_marginLeft - m_marginRight;
    const float lineWidth = TextWidthUtf8(page, description + link);
    // Scales the size by room over width and rounds down to half points, with 1 as the lowest
    // value. At size 10, 500 of room and a width of 600, 8.33 becomes 8. Rounding up could push
    // the line past the margin again.
    if (lineWidth > room) size = std::max(1.0f, std::floor(size * room / lineWidth * 2.0f) / 2.0f);
    // Letters taller than the gap after the paragraph above move the line down, clear of it.
    const float ascent = static_cast<float>(HPDF_Font_GetAscent(font)) * size / 1000.0f;
    // Uses the ascent at the reduced size. With gaps of 4 and 8, an ascent of 15 moves the
    // baseline down by 3, while an ascent of up to 12 changes nothing.
    y -= std::max(0.0f, ascent - static_cast<float>(m_lineGap + m_paragraphGap));
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font, size);
    HPDF_Page_MoveTextPos(page, m_marginLeft, y);
    HPDF_Page_SetTextLeading(page, 2.0f);
    // The link's edges: where the description ends and where the link ends.
    if (!description.empty()) ShowTextUtf8(page, description);
    HPDF_Page_SetRGBFill(page, 0, 0.459f, 0.788f);
    HPDF_Page_SetRGBStroke(page, 0, 0.459f, 0.788f);
    HPDF_Point p;
    // The clickable area has to be computed by hand, since a PDF link is a rectangle on the page
    // and not a property of the text. Measuring happens with the font and size just used for
    // drawing, so the edges agree with the letters.
    p.x = m_marginLeft + (description.empty() ? 0.0f : TextWidthUtf8(page, description));
    p.y = y;
    ShowTextUtf8(page, link);
    HPDF_Point q;
    q.x = p.x + TextWidthUtf8(page, link);
    q.y = y;
    HPDF_Page_EndText(page);
    // The rectangle reaches 4 points beyond the address at the left, right and bottom, and up to
    // one font size above the baseline.
    const HPDF_Rect rect = {p.x - 4, p.y - 4, q.x + 4, p.y + size};
    HPDF_Annotation annotation = HPDF_Page_CreateURILinkAnnot(page, rect, link.c_str());
    // A border width of 0 keeps viewers from drawing a frame around the link; the blue text alone
    // marks it.
    HPDF_LinkAnnot_SetBorderStyle(annotation, 0, 0, 0);
    HPDF_Page_SetRGBFill(page, 0, 0, 0);
    HPDF_Page_SetRGBStroke(page, 0, 0, 0);
}

// Passes a table on to the installed function and then restores black, whatever colours the
// renderer left behind. The table may run over several pages, so the caller must go on with the
// updated page pointer. With no function installed nothing is drawn.
void CMarketingReport::DrawSubReport(HPDF_Doc doc, HPDF_Page* page, CReportData& subReport, RenderArea* area,
                                     int drawTitle) {
    if (m_drawSubReport) m_drawSubReport(doc, page, subReport, area, drawTitle);
    HPDF_Page_SetRGBFill(*page, 0, 0, 0);
    HPDF_Page_SetRGBStroke(*page, 0, 0, 0);
}

// Needs the finished set of body pages, because each footer names the total. The cover is inserted
// afterwards and so is neither counted nor framed: the introduction carries number 1.
void CMarketingReport::DrawHeadersAndFooters(HPDF_Doc doc) {
    const int count = DocumentPageCount(doc);
    auto load = [doc](const CBasicString& path) { return LoadPdfImage(doc, path.CStr()); };
    const float size = static_cast<float>(m_fontSize);
    // The images load in this order: logo, maker's logo, band.
    HPDF_Image logo = m_pLayout != nullptr ? load(m_pLayout->GetLogoImage()) : nullptr;
    HPDF_Image makersLogo = m_pLayout != nullptr ? load(m_pLayout->GetDefaultLogoPath()) : nullptr;
    HPDF_Image band = m_pLayout != nullptr ? load(m_pLayout->GetBandImagePath()) : nullptr;
    // One frame description serves all pages; only the number text differs. The footer height uses
    // an integer half: with a margin of 46, font size 10 gives 23 - 5 = 18, and size 11 gives 18
    // as well.
    const PageFrame frame{.font = Font(doc),
                          .fontSize = size,
                          .marginLeft = m_marginLeft,
                          .marginRight = m_marginRight,
                          .marginTop = m_marginTop,
                          // Half the font size in whole points.
                          .footerY = m_marginBottom * 0.5f - static_cast<float>(m_fontSize / 2),
                          .band = band,
                          .makersLogo = makersLogo,
                          .logo = logo,
                          .title = TranslateReportMessage("MARKETING_REPORT_TITLE", m_locale),
                          .titleSize = size * 1.3f,
                          .fitTitle = true};
    for (int i = 0; i < count; ++i) {
        // Libharu counts pages from 0 and readers from 1, hence the separate number with one
        // added.
        HPDF_Page page = HPDF_GetPageByIndex(doc, static_cast<HPDF_UINT>(i));
        const long long pageNumber = i + 1;
        const long long pageCount = count;
        const std::string number =
            Format(TranslateReportMessage("Page {1} of {2}", m_locale), m_locale, pageNumber, pageCount);
        DrawPageFrame(page, frame, number, number);
    }
}

// ---------------------------------------------------------------- pages

void CMarketingReport::AddIntroductionPage(HPDF_Doc doc) {
    HPDF_Page page = nullptr;
    RenderArea area;
    StartPage(doc, &page, &area);
    // Appliance type 2 selects the second family of texts. Title, body and link must switch
    // together, so the one flag drives all three.
    const bool tSeries = m_family == 2;
    DrawPageTitle(doc, page,
                  tSeries ? TranslateReportMessage("MARKETING_INTRO_VFW_TITLE", m_locale)
                          : TranslateReportMessage("MARKETING_INTRO_KVF_TITLE", m_locale),
                  &area);
    WriteText(doc, &page,
              tSeries ? TranslateReportMessage("MARKETING_INTRO_VFW_TEXT_1", m_locale)
                      : TranslateReportMessage("MARKETING_INTRO_KVF_TEXT_1", m_locale),
              &area, false);
    // LinkLine does not break pages itself, so room for two lines of text is secured here.
    if (area.y - 2.0f * static_cast<float>(m_fontSize) < m_marginBottom) {
        page = AddPlainPage(doc);
        // The extra font size turns the top of the first line into a baseline, which is what
        // LinkLine expects.
        area.y = HPDF_Page_GetHeight(page) - m_marginTop - static_cast<float>(m_pageTopGap + m_fontSize);
    }
    LinkLine(doc, page, area.y, std::string(),
             tSeries ? TranslateReportMessage("MARKETING_INTRO_VFW_LINK", m_locale)
                     : TranslateReportMessage("MARKETING_INTRO_KVF_LINK", m_locale));
}

namespace {

// Business-risk group of an application category; 0 for none.
int RiskGroupOfCategory(int category) {
    switch (category) {
    case 6:
        return 1;
    case 5:
    case 10:
    case 16:
    case 17:
        return 2;
    case 2:
    case 4:
    case 9:
    case 15:
    case 18:
        return 3;
    case 7:
    case 8:
    case 11:
        return 4;
    // Categories without a group are left out of the bars and key texts, though the caller still
    // adds their traffic to the total.
    default:
        return 0;
    }
}

// Null means the application is not known, either because the sub-report carries no database or
// because the id has no record. Callers treat both the same way.
const CT7AppRecord* LookupApplication(const CReportData& subReport, int id) {
    const auto& database = subReport.GetApplicationDatabase();
    if (!database) return nullptr;
    return database->AppMap().Lookup(id);
}

}  // namespace

// The converted ids are stored by the address of the row, so this lookup works for the very rows
// that were consolidated. A copy of a row is not in the map and falls back to its own id, and a
// row of another type gives 0.
int CMarketingReport::ApplicationId(const CReportDataItem& row) const {
    const auto converted = m_applicationIds.find(&row);
    if (converted != m_applicationIds.end()) return converted->second;
    const auto* kvf = dynamic_cast<const CKVFReportDataItem*>(&row);
    return kvf != nullptr ? kvf->GetId() : 0;
}

// Prefers the name in the application database, since a name parsed from a row may have been cut
// at a hyphen. The row's own name serves when there is no record; a row of another type gives an
// empty text.
std::string CMarketingReport::ApplicationName(const CReportData& subReport, const CReportDataItem& row) const {
    const auto* kvf = dynamic_cast<const CKVFReportDataItem*>(&row);
    if (kvf == nullptr) return std::string();
    if (const CT7AppRecord* record = LookupApplication(subReport, ApplicationId(row))) return record->m_strName.CStr();
    return kvf->GetName().CStr();
}

void CMarketingReport::AddBusinessRiskPage(HPDF_Doc doc, const CReportCollection* collection) {
    HPDF_Page page = nullptr;
    RenderArea area;
    StartPage(doc, &page, &area);
    DrawPageTitle(doc, page, TranslateReportMessage("MARKETING_REPORT_BUSINESS_RISK_TITLE", m_locale), &area);
    // Without the sub-report the page stays with its title alone. The test comes before the
    // collection is dereferenced below.
    CReportData* applications = FindSubReport(NthReport(collection, kRiskyTrafficReport), 5);
    if (applications == nullptr) return;
    const std::string customer = Customer(*collection);
    const std::string firewall = GetFirewallName(*collection);

    // Ordered by group number, so the key texts and the bars of the chart appear in the same order
    // whatever the order of the rows.
    std::map<int, std::unique_ptr<CMarketingCategory>> groups;
    int64_t total = 0;
    const auto rows = applications->GetItems();
    for (const auto& row : rows) {
        const auto* kvf = AsStatisticsRow(row);
        if (kvf == nullptr) continue;
        const CT7AppRecord* record = LookupApplication(*applications, ApplicationId(*kvf));
        if (record == nullptr) continue;
        // Counted before the group test, so that a bar shows its share of all recognised risky
        // traffic. With 60 in group 2 and 40 in no group, the bar is measured against 100 and the
        // bars need not add up to the whole. Rows without a database record are not in the total.
        total = SaturatingAdd(total, kvf->GetCounter1());
        const int group = RiskGroupOfCategory(record->m_nCategory);
        if (group == 0) continue;
        auto& category = groups[group];
        // The map access has just created an empty entry; the category object is made when its
        // first application arrives, so groups without applications do not show up.
        if (!category) {
            category = std::make_unique<CMarketingCategory>(m_locale);
            category->SetGroup(group);
        }
        category->AddApplication(record->m_nCategory, kvf->GetCounter1(), kvf->GetCounter2(),
                                 ApplicationName(*applications, *kvf));
    }

    WriteText(doc, &page,
              Format(TranslateReportMessage("MARKETING_REPORT_BUSINESS_RISK_HEADER {1}[fwname] {2}[customer]",
                                            m_locale),
                     m_locale, firewall, customer),
              &area, false);
    // Counts all rows of the sub-report, including those that fell into no group above.
    const long long rowCount = static_cast<long long>(rows.size());
    std::ostringstream key;
    key << Format(TranslateReportMessage("MARKETING_REPORT_BUSINESS_RISK_RISK_KEY_HEADER_TEXT {1}[num apps]", m_locale),
                  m_locale, rowCount);
    // Builds the small markup that WriteText splits into paragraphs and WriteParagraph reads as a
    // heading, so the bold part has to follow the paragraph mark directly.
    for (const auto& [id, group] : groups)
        key << "<p><b>" << group->GetLongName() << ":</b>" << group->GetRiskText(customer);
    key << "\n";
    KeyFindingsBox(doc, &page, key.str(), &area);
    // Takes back the inset left by the box, so that the following text has the full width again.
    area.x -= 7;
    area.width += 21;

    WriteText(doc, &page,
              Format(TranslateReportMessage("The following chart provides a high level risk breakdown of the "
                                            "identified Risk 3 and Risk 4 applications traversing the network of {1}:",
                                            m_locale),
                     m_locale, customer),
              &area, false);
    // The chart gets the same inset as the box above it, which lines up their contents.
    area.x += 7;
    area.width -= 21;
    CMarketingChartCaption caption(TranslateReportMessage("Risk 3 & 4 Traffic Overview", m_locale));
    caption.Init(m_pLayout);
    CMarketingBarChart chart;
    chart.Init(m_pLayout);
    // The chart holds a plain pointer, so the caption has to stay alive until the chart is drawn;
    // here both are locals of the same method.
    chart.m_pCaption = &caption;
    for (const auto& [id, group] : groups) {
        auto bar = std::make_unique<CMarketingChartBar>(group->GetShortName(), group->m_traffic, total);
        bar->Init(m_pLayout);
        chart.m_bars.push_back(std::move(bar));
    }
    // The height is asked for once the bars have been added. The break comes before the drawing
    // because the chart is handed the page by value and cannot move to another one.
    ChartPageBreak(doc, &page, &area, chart.Height());
    chart.Draw(doc, page, &area);
}

void CMarketingReport::AddTopRiskPage(HPDF_Doc doc, const CReportCollection* collection) {
    HPDF_Page page = nullptr;
    RenderArea area;
    StartPage(doc, &page, &area);
    DrawPageTitle(doc, page, TranslateReportMessage("MARKETING_REPORT_TOP_RISK_TITLE", m_locale), &area);
    WriteText(doc, &page,
              Format(TranslateReportMessage("MARKETING_REPORT_TOP_RISK_TEXT {1}[customer]", m_locale), m_locale,
                     Customer(*collection)),
              &area, false);
    // The same risky-traffic table that feeds the business-risk page, here shown row by row. If it
    // is missing, the page keeps its title and text.
    CReportData* applications = FindSubReport(NthReport(collection, kRiskyTrafficReport), 5);
    if (applications != nullptr) DrawSubReport(doc, &page, *applications, &area, 0);
}

void CMarketingReport::AddTopApplicationsPage(HPDF_Doc doc, const CReportCollection* collection) {
    HPDF_Page page = nullptr;
    RenderArea area;
    StartPage(doc, &page, &area);
    DrawPageTitle(doc, page, TranslateReportMessage("MARKETING_REPORT_TOP_APPLICATIONS_TITLE", m_locale), &area);
    const std::string firewall = GetFirewallName(*collection);
    WriteText(doc, &page,
              Format(TranslateReportMessage("MARKETING_REPORT_TOP_APPLICATIONS_TEXT {1}[fwname]", m_locale), m_locale,
                     firewall),
              &area, false);
    const CSortedReportDataCollection* report = NthReport(collection, kAllTrafficReport);
    if (report == nullptr) return;
    // The risk rating and the sentence leading over to the next table belong together, so both are
    // left out when the report has no rating.
    if (CReportData* rating = FindSubReport(report, 4)) {
        // Y grows upward, so this takes back 5 points of the gap left by the paragraph above and
        // brings the table closer to it.
        area.y += 5;
        area.height += 5;
        DrawSubReport(doc, &page, *rating, &area, 2);
        WriteText(doc, &page,
                  Format(TranslateReportMessage("The following chart provides an overview of the top applications "
                                                "based on bandwidth consumption that are traversing the network of "
                                                "{1}:",
                                                m_locale),
                         m_locale, Customer(*collection)),
                  &area, false);
    }
    CReportData* applications = FindSubReport(report, 5);
    if (applications == nullptr) return;
    const auto rows = applications->GetItems();
    DrawSubReport(doc, &page, *applications, &area, 0);
    // Takes at most the first three rows in the order of the table, so the names in the box are
    // the ones at the top of the list just drawn.
    std::vector<std::string> names;
    for (const auto& row : rows) {
        if (names.size() == 3) break;
        names.push_back(ApplicationName(*applications, *row));
    }
    std::string text = TranslateReportMessage("MARKETING_REPORT_TOP_APPLICATIONS_KEYFINDINGS_HEADER", m_locale);
    if (names.empty()) {
        // One sentence that says so; the advice about "these applications"
        // would point at nothing.
        text += TranslateReportMessage("No applications found", m_locale);
        KeyFindingsBox(doc, &page, text, &area);
        return;
    }
    // One, two and three names have messages of their own, because the wording and the joining of
    // names differ between languages and cannot be put together from pieces.
    if (names.size() == 1) {
        text += Format(TranslateReportMessage("MARKETING_REPORT_TOP_APPLICATIONS_KEYFINDINGS_ONE {1}[app1].", m_locale),
                       m_locale, names[0]);
    } else if (names.size() == 2) {
        text += Format(
            TranslateReportMessage("MARKETING_REPORT_TOP_APPLICATIONS_KEYFINDINGS_TWO {1}[app1] {2}[app2].", m_locale),
            m_locale, names[0], names[1]);
    } else {
        text += Format(TranslateReportMessage(
                           "MARKETING_REPORT_TOP_APPLICATIONS_KEYFINDINGS_THREE {1}[app1] {2}[app2] {3}[app3].",
                           m_locale),
                       m_locale, names[0], names[1], names[2]);
    }
    text += TranslateReportMessage("MARKETING_REPORT_TOP_APPLICATIONS_KEYFINDINGS_END", m_locale);
    KeyFindingsBox(doc, &page, text, &area);
}

namespace {

// The rows of `source` whose application has a record of `category`, as a
// new sub-report ranked from 1 with the totals of the kept rows alone;
// `names` receives the kept rows' names for sentences, in the same order.
std::unique_ptr<CReportData> SelectApplicationsOfCategory(
    const CReportData& source, int category, int64_t* totalTraffic, std::vector<std::string>* names,
    const std::function<int(const CKVFReportDataItem&)>& idOf,
    const std::function<std::string(const CKVFReportDataItem&)>& nameOf) {
    // Carries over the database and its time stamp, so that lookups on the new sub-report give the
    // same records as on the source.
    auto selected = std::make_unique<CReportData>(kReportDataTypeApplicationRisk);
    selected->SetKind(5);
    selected->SetApplicationDatabase(source.GetApplicationDatabase(), source.GetApplicationDatabaseTimeStamp());
    std::vector<std::shared_ptr<CKVFReportDataItem>> kept;
    // The category is known only through the database, so without one nothing is selected and the
    // result is an empty table.
    if (source.GetApplicationDatabase()) {
        for (const auto& row : source.GetItems()) {
            const auto* kvf = AsStatisticsRow(row);
            if (kvf == nullptr) continue;
            const CT7AppRecord* record = LookupApplication(source, idOf(*kvf));
            if (record == nullptr || record->m_nCategory != category) continue;
            // Works on copies because the source rows are shared with other pages; ranking and
            // totals are rewritten below and must not show up there.
            auto copy = std::make_shared<CKVFReportDataItem>();
            copy->ParseIdNameNumberRanges(kvf->GetText());
            copy->SetKind(kvf->GetKind());
            kept.push_back(copy);
            names->push_back(nameOf(*kvf));
        }
    }
    // The totals need the complete selection, so they are summed in a pass of their own before any
    // row text is rebuilt.
    int64_t traffic = 0;
    int64_t sessions = 0;
    for (const auto& row : kept) {
        traffic = SaturatingAdd(traffic, row->GetCounter1());
        sessions = SaturatingAdd(sessions, row->GetCounter2());
    }
    // The table shows the whole name: the parsed one ends at the first '-'.
    for (size_t i = 0; i < kept.size(); ++i) {
        const auto& row = kept[i];
        // Rebuilds the row as rank;id|name;number;traffic-total;sessions-total. Two kept rows with
        // traffic 500 and 300 and sessions 3 and 2 give, for the first with id 42 and number 7,
        // the text 1;42|Name;7;500-800;3-5. The name passes through MakeKeySafe because it stands
        // among separators that the parser looks for.
        const std::string text = std::to_string(i + 1) + ";" + std::to_string(row->GetId()) + "|" +
                                 Renderers::MakeKeySafe((*names)[i]) + ";" + std::to_string(row->GetNumber()) + ";" +
                                 std::to_string(row->GetCounter1()) + "-" + std::to_string(traffic) + ";" +
                                 std::to_string(row->GetCounter2()) + "-" + std::to_string(sessions);
        // Overwrites the row in place, and the values read just above come from the earlier parse.
        // Building the whole text first is what keeps them from being lost halfway.
        row->ParseIdNameNumberRanges(CBasicString(text.c_str()));
        selected->AddItem(row);
    }
    *totalTraffic = traffic;
    return selected;
}

}  // namespace

void CMarketingReport::AddTopBusinessApplicationsPage(HPDF_Doc doc, const CReportCollection* collection) {
    AddFilteredApplicationsPage(doc, collection, 12);
}

void CMarketingReport::AddTopSoftwareUpdatesPage(HPDF_Doc doc, const CReportCollection* collection) {
    AddFilteredApplicationsPage(doc, collection, 18);
}

// Shared by the business and the software-update page. Everything but category 12 gets the update
// wording, so a third category would need texts of its own here.
void CMarketingReport::AddFilteredApplicationsPage(HPDF_Doc doc, const CReportCollection* collection, int category) {
    const bool business = category == 12;
    HPDF_Page page = nullptr;
    RenderArea area;
    StartPage(doc, &page, &area);
    const std::string firewall = GetFirewallName(*collection);
    const std::string customer = Customer(*collection);
    if (business) {
        DrawPageTitle(doc, page, TranslateReportMessage("MARKETING_REPORT_TOP_BUSSINESS_APPLICATIONS_TITLE", m_locale),
                      &area);
        WriteText(doc, &page,
                  Format(TranslateReportMessage(
                             "MARKETING_REPORT_TOP_BUSSINESS_APPLICATIONS_TEXT {1}[fwname] {2}[customer]", m_locale),
                         m_locale, firewall, customer),
                  &area, false);
    } else {
        DrawPageTitle(doc, page, TranslateReportMessage("MARKETING_REPORT_TOP_SOFTWARE_UPDATE_TITLE", m_locale),
                      &area);
        WriteText(doc, &page,
                  Format(TranslateReportMessage("MARKETING_REPORT_TOP_SOFTWARE_UPDATE_TEXT {1}[fwname] {2}[customer]",
                                                m_locale),
                         m_locale, firewall, customer),
                  &area, false);
    }
    // Business applications and update services are looked for in all traffic.
    CReportData* source = FindSubReport(NthReport(collection, kAllTrafficReport), 5);
    if (source == nullptr) return;
    int64_t total = 0;
    std::vector<std::string> names;
    // Ids and names are resolved on the source rows, not on the copies, because the id map knows
    // rows by address. The names list comes back in the order of the selected rows.
    std::unique_ptr<CReportData> selected = SelectApplicationsOfCategory(
        *source, category, &total, &names, [this](const CKVFReportDataItem& row) { return ApplicationId(row); },
        [this, source](const CKVFReportDataItem& row) { return ApplicationName(*source, row); });
    DrawSubReport(doc, &page, *selected, &area, 0);
    // Filled in the order of the selected rows, so traffic[i] belongs to names[i]; the sentences
    // below depend on that pairing.
    std::vector<std::string> traffic;
    for (const auto& row : selected->GetItems()) traffic.push_back(ByteSizeText(row->GetCounter1()));
    std::string text;
    if (business) {
        text = TranslateReportMessage("MARKETING_REPORT_TOP_BUSSINESS_APPLICATIONS_KEYFINDINGS_HEADER", m_locale);
        if (names.empty()) {
            text += TranslateReportMessage("No business related applications found", m_locale);
            KeyFindingsBox(doc, &page, text, &area);
            return;
        }
        if (names.size() == 1) {
            text += Format(TranslateReportMessage(
                               "MARKETING_REPORT_TOP_BUSSINESS_APPLICATIONS_KEYFINDINGS_ONE {1}[app1] {2}[traffic1]",
                               m_locale),
                           m_locale, names[0], traffic[0]);
        } else {
            // Two or more applications share this wording, which names the first two with their
            // traffic.
            text += Format(TranslateReportMessage("MARKETING_REPORT_TOP_BUSSINESS_APPLICATIONS_KEYFINDINGS_TWO "
                                                  "{1}[app1] {2}[traffic1] {3}[app2] {4}[traffic2]",
                                                  m_locale),
                           m_locale, names[0], traffic[0], names[1], traffic[1]);
        }
        text += Format(TranslateReportMessage(
                           "MARKETING_REPORT_TOP_BUSSINESS_APPLICATIONS_KEYFINDINGS_END {1}[fwtype] {2}[customer]",
                           m_locale),
                       m_locale, firewall, customer);
    } else {
        text = TranslateReportMessage("MARKETING_REPORT_TOP_SOFTWARE_UPDATE_KEYFINDINGS_HEADER", m_locale);
        if (names.empty()) {
            text += TranslateReportMessage("No updating software found", m_locale);
            KeyFindingsBox(doc, &page, text, &area);
            return;
        }
        if (names.size() == 1) {
            text += Format(
                TranslateReportMessage("MARKETING_REPORT_TOP_SOFTWARE_UPDATE_KEYFINDINGS_ONE {1}[app1]", m_locale),
                m_locale, names[0]);
        } else if (names.size() == 2) {
            text += Format(TranslateReportMessage(
                               "MARKETING_REPORT_TOP_SOFTWARE_UPDATE_KEYFINDINGS_TWO {1}[app1] {2}[app2]", m_locale),
                           m_locale, names[0], names[1]);
        } else {
            // Reached with three names or more; the first three are used.
            text += Format(TranslateReportMessage("MARKETING_REPORT_TOP_SOFTWARE_UPDATE_KEYFINDINGS_THREE {1}[app1] "
                                                  "{2}[app2] {3}[app3]",
                                                  m_locale),
                           m_locale, names[0], names[1], names[2]);
        }
        // The amount covers all selected update services, not just the ones named before it.
        text += Format(
            TranslateReportMessage("MARKETING_REPORT_TOP_SOFTWARE_UPDATE_KEYFINDINGS_END {1}[traffic]", m_locale),
            m_locale, ByteSizeText(total));
    }
    KeyFindingsBox(doc, &page, text, &area);
}

namespace {

// A copy of a converted category table whose rows carry the category names
// of the report's language.
std::unique_ptr<CReportData> WithCategoryNames(const CReportData& source, const std::locale& locale) {
    // Keeps the type and kind of the source, so the copy is drawn in the same way. The source
    // stays as it was, because other code may still read its rows.
    auto named = std::make_unique<CReportData>(source.GetTypeCode());
    named->SetKind(source.GetKind());
    for (const auto& row : source.GetItems()) {
        const auto* kvf = AsStatisticsRow(row);
        if (kvf == nullptr) continue;
        const std::string text = kvf->GetText().CStr();
        const size_t bar = text.find('|');
        const size_t end = bar == std::string::npos ? std::string::npos : text.find(';', bar);
        // The name lies between the bar and the next semicolon. A row without both marks is handed
        // on unchanged, shared with the source and not copied.
        if (end == std::string::npos) {
            named->AddItem(row);
            continue;
        }
        // Replaces just the name: 1;5|Old;900 keeps its parts before the name and from the
        // semicolon on, with the translated name for category 5 between them. Numbers and ranges
        // thus stay byte for byte the same.
        const std::string renamed = text.substr(0, bar + 1) +
                                    Renderers::MakeKeySafe(MarketingCategoryName(kvf->GetId(), locale)) +
                                    text.substr(end);
        auto copy = std::make_shared<CKVFReportDataItem>();
        copy->ParseIdNameValues(CBasicString(renamed.c_str()));
        copy->SetKind(kvf->GetKind());
        named->AddItem(copy);
    }
    return named;
}

}  // namespace

void CMarketingReport::AddApplicationCategoriesPage(HPDF_Doc doc, const CReportCollection* collection) {
    HPDF_Page page = nullptr;
    RenderArea area;
    StartPage(doc, &page, &area);
    DrawPageTitle(doc, page, TranslateReportMessage("MARKETING_REPORT_APPLICATION_CATEGORY_TITLE", m_locale), &area);
    WriteText(doc, &page,
              Format(TranslateReportMessage("MARKETING_REPORT_APPLICATION_CATEGORY_TEXT {1}[fwname]", m_locale),
                     m_locale, GetFirewallName(*collection)),
              &area, false);
    CReportData* source = FindSubReport(NthReport(collection, kAllTrafficReport), 7);
    if (source == nullptr) return;
    // Renaming comes before both the drawing and the sentence, so the table and the key findings
    // show the same translated names.
    std::unique_ptr<CReportData> categories = WithCategoryNames(*source, m_locale);
    DrawSubReport(doc, &page, *categories, &area, 0);
    std::vector<std::string> names;
    for (const auto& row : categories->GetItems()) {
        if (names.size() == 3) break;
        names.push_back(RowName(row.get()));
    }
    // No rows means no list to insert, so a message of its own replaces the sentence that would
    // have named categories.
    if (names.empty()) {
        KeyFindingsBox(doc, &page,
                       Format(TranslateReportMessage(
                                  "MARKETING_REPORT_APPLICATION_CATEGORY_KEYFINDINGS_NONE {1}[customer]", m_locale),
                              m_locale, Customer(*collection)),
                       &area);
        return;
    }
    // The joining words and commas between the names come from the formatter for the report's
    // language.
    const std::string list = FormatList(GetListFormatter(), names, std::string());
    KeyFindingsBox(
        doc, &page,
        Format(TranslateReportMessage("MARKETING_REPORT_APPLICATION_CATEGORY_KEYFINDINGS {1}[catlist] {2}[customer]",
                                      m_locale),
               m_locale, list, Customer(*collection)),
        &area);
}

// The order of the tests decides. Category 2 is split by bit 0x400 before anything else; then rows
// of kind 6 get 8; then bit 0x200 wins over 0x400. Properties 0x600 thus give 6 in category 2 but
// 5 in another category with an ordinary row kind. 0 means no technology group.
int MarketingTechnologyCode(const CT7AppRecord& record, int rowKind) {
    if (record.m_nCategory == 2) return (record.m_nProperties & 0x400) != 0 ? 6 : 7;
    if (rowKind == 6) return 8;
    if ((record.m_nProperties & 0x200) != 0) return 5;
    if ((record.m_nProperties & 0x400) != 0) return 6;
    return 0;
}

std::vector<TechnologyRow> CMarketingReport::MergeTechnologyRows(const CReportData* applications,
                                                                const CReportData* protocols) const {
    // The protocol table classifies the same connections as the application
    // table: a protocol row counts only when no application row stands for
    // the same application (by id, or by name where no database names them)
    // and it is not the protocol that carries the encrypted applications.
    auto keyOf = [this](const CKVFReportDataItem& row) {
        // The prefixes keep the two kinds of key apart: a converted id 80 becomes #80, while a row
        // merely named 80 becomes n80, so they cannot be taken for the same application.
        if (m_applicationIds.count(&row) != 0) return "#" + std::to_string(ApplicationId(row));
        return std::string("n") + row.GetName().CStr();
    };
    std::unordered_set<std::string> applicationKeys;
    // The whole application table is read first, because a protocol row may match any of its rows.
    if (applications != nullptr) {
        for (const auto& row : applications->GetItems())
            if (const auto* kvf = AsStatisticsRow(row)) applicationKeys.insert(keyOf(*kvf));
    }
    // Copies of the same kind and name become one row, found by an index
    // rather than a search, so that the merge stays linear in the rows.
    std::vector<TechnologyRow> rows;
    std::unordered_map<std::string, size_t> index;
    // Applications come first. When copies are merged, the first one's source and id are kept, and
    // the record is later looked up through them.
    for (const CReportData* source : {applications, protocols}) {
        if (source == nullptr) continue;
        const bool protocolTable = source == protocols;
        for (const auto& row : source->GetItems()) {
            const auto* kvf = AsStatisticsRow(row);
            if (kvf == nullptr) continue;
            if (protocolTable &&
                (applicationKeys.count(keyOf(*kvf)) != 0 || ApplicationId(*kvf) == kEncryptedTrafficProtocol))
                continue;
            TechnologyRow copy{source,          kvf->GetKind(),       ApplicationName(*source, *kvf),
                               ApplicationId(*kvf), kvf->GetCounter1(), kvf->GetCounter2()};
            // The kind is part of the key, so an application and a protocol of equal name stay two
            // rows and can end up in different technology groups.
            std::string key = std::to_string(copy.kind) + '|' + copy.name;
            // The current size is the position the new row will take. If the key is there already,
            // emplace leaves the stored position alone and reports it, so one lookup serves both
            // cases.
            const auto [at, added] = index.emplace(std::move(key), rows.size());
            if (added) {
                rows.push_back(std::move(copy));
            } else {
                TechnologyRow& same = rows[at->second];
                same.traffic = SaturatingAdd(same.traffic, copy.traffic);
                same.sessions = SaturatingAdd(same.sessions, copy.sessions);
            }
        }
    }
    // Largest traffic first, with equal rows left in the order they were read. The sort makes the
    // positions in the index stale, so it has to come after the last merge.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TechnologyRow& a, const TechnologyRow& b) { return a.traffic > b.traffic; });
    return rows;
}

void CMarketingReport::AddApplicationTechnologyPage(HPDF_Doc doc, const CReportCollection* collection) {
    HPDF_Page page = nullptr;
    RenderArea area;
    // The upper half covers technologies and the lower half standard protocols. The upper half
    // also leaves the traffic total in the report object, which the encrypted and SaaS pages
    // divide by, so this page has to be made before them.
    StartPage(doc, &page, &area);
    DrawPageTitle(doc, page, TranslateReportMessage("MARKETING_REPORT_APPLICATION_TECHNOLOGY_TITLE", m_locale), &area);
    const std::string customer = Customer(*collection);
    WriteText(doc, &page,
              Format(TranslateReportMessage("MARKETING_REPORT_APPLICATION_TECHNOLOGY_TEXT {1}[fwname] {2}[customer]",
                                            m_locale),
                     m_locale, GetFirewallName(*collection), customer),
              &area, false);
    const CSortedReportDataCollection* report = NthReport(collection, kAllTrafficReport);
    if (report == nullptr) return;
    CReportData* applications = FindSubReport(report, 5);
    CReportData* protocols = FindSubReport(report, 6);
    if (applications != nullptr || protocols != nullptr) {
        std::vector<TechnologyRow> rows = MergeTechnologyRows(applications, protocols);
        std::map<int, std::unique_ptr<CMarketingCategory>> groups;
        int64_t total = 0;
        for (const TechnologyRow& row : rows) {
            // Every byte of the merged rows counts once in the total, known
            // to the application database or not.
            total = SaturatingAdd(total, row.traffic);
            const CT7AppRecord* record = LookupApplication(*row.source, row.id);
            if (record == nullptr) continue;
            const int code = MarketingTechnologyCode(*record, row.kind);
            // Rows without a technology are in the total but get no group, so the bars may add up
            // to less than 100 percent.
            if (code == 0) continue;
            auto& group = groups[code];
            if (!group) {
                group = std::make_unique<CMarketingCategory>(m_locale);
                group->SetGroup(code);
            }
            // The category argument is 0 because the group was already fixed by SetGroup from the
            // technology code.
            group->AddApplication(0, row.traffic, row.sessions, row.name);
        }
        // Stored for the encrypted and SaaS pages, whose own reports hold just a part of the
        // traffic.
        m_totalTraffic = total;

        CMarketingChartCaption caption(TranslateReportMessage("Application Technologies in % of total traffic", m_locale));
        caption.Init(m_pLayout);
        CMarketingBarChart chart;
        chart.Init(m_pLayout);
        chart.m_pCaption = &caption;
        for (const auto& [code, group] : groups) {
            const float share = MarketingSharePercent(group->m_traffic, total);
            // A bar for 0.1 percent or less would hardly be visible and is left out; its traffic
            // stays in the total, and the sentences below may still name the group.
            if (static_cast<double>(share) <= 0.1) continue;
            auto bar = std::make_unique<CMarketingChartBar>(group->GetShortName(), group->m_traffic, total);
            bar->Init(m_pLayout);
            chart.m_bars.push_back(std::move(bar));
        }
        area.x += 7;
        area.width -= 21;
        // Needs the finished list of bars for the height. The break keeps x and width, so the
        // inset set just above holds on a new page too.
        ChartPageBreak(doc, &page, &area, chart.Height());
        chart.Draw(doc, page, &area);
        area.x -= 7;
        area.width += 21;

        std::vector<std::string> sentences;
        int walked = 0;
        for (const auto& [code, group] : groups) {
            // Code 8 stands for the rows of the protocol table, which the lower half of the page
            // lists on its own. Skipping it before the counter moves keeps the phrasing sequence
            // unbroken.
            if (code == 8) continue;
            const std::string share = MarketingPercentNumber(MarketingSharePercent(group->m_traffic, total), m_locale);
            const std::string name = group->GetLongName();
            // The first sentence uses phrasing 0, the second 1, and all later ones 2. This varies
            // the wording while every variant remains a complete message for the translators.
            const int phrasing = std::min(walked++, 2);
            std::string pattern;
            if (code == 7) {
                pattern = phrasing == 0 ? TranslateReportMessage(
                                              "{1,p=3}% of the traffic is consumed by applications based on {2} "
                                              "technology",
                                              m_locale)
                          : phrasing == 1 ? TranslateReportMessage(
                                                "{1,p=3}% of the overall traffic is consumed by applications based on "
                                                "{2} technology",
                                                m_locale)
                                          : TranslateReportMessage(
                                                "{1,p=3}% of the overall corporate traffic is consumed by applications "
                                                "based on {2} technology",
                                                m_locale);
                sentences.push_back(Format(pattern, m_locale, share, name));
            } else if (code == 5) {
                pattern = phrasing == 0
                              ? TranslateReportMessage("{1,p=3}% of the traffic is consumed by {2} such as {3}",
                                                       m_locale)
                          : phrasing == 1
                              ? TranslateReportMessage("{1,p=3}% of the overall traffic is consumed by {2} such as {3}",
                                                       m_locale)
                              : TranslateReportMessage(
                                    "{1,p=3}% of the overall corporate traffic is consumed by {2} such as {3}", m_locale);
                sentences.push_back(Format(pattern, m_locale, share, name, group->GetExampleApplications()));
            } else {
                pattern = phrasing == 0 ? TranslateReportMessage("{1,p=3}% of the traffic is consumed by {2}", m_locale)
                          : phrasing == 1
                              ? TranslateReportMessage("{1,p=3}% of the overall traffic is consumed by {2}", m_locale)
                              : TranslateReportMessage("{1,p=3}% of the overall corporate traffic is consumed by {2}",
                                                       m_locale);
                sentences.push_back(Format(pattern, m_locale, share, name));
            }
        }
        // A box without findings is not drawn.
        if (!sentences.empty()) {
            std::string text =
                TranslateReportMessage("MARKETING_REPORT_APPLICATION_TECHNOLOGY_KEYFINDINGS_HEADER", m_locale);
            // Each finding is a sentence of its own ("...technology. 12%..."
            // in English, "...しています。12%..." in Japanese).
            const std::string sentence =
                TranslateReportMessage("marketing technology key finding", "{1}. ", m_locale);
            for (const std::string& finding : sentences) text += Format(sentence, m_locale, finding);
            KeyFindingsBox(doc, &page, text, &area);
            area.x -= 7;
            area.width += 21;
        }
    }

    // The table and box helpers may have moved to another page and changed its state, so size,
    // font and colours are set afresh before the second heading.
    HPDF_Page_SetSize(page, static_cast<HPDF_PageSizes>(m_pageSize), static_cast<HPDF_PageDirection>(m_pageDirection));
    HPDF_Page_SetFontAndSize(page, Font(doc), static_cast<float>(m_titleFontSize));
    HPDF_Page_SetRGBFill(page, 0, 0, 0);
    HPDF_Page_SetRGBStroke(page, 0, 0, 0);
    // Leaves one title height plus gap between the two halves: 28 points for a title size of 18.
    area.y -= static_cast<float>(m_titleGap + m_titleFontSize);
    area.height -= static_cast<float>(m_titleGap + m_titleFontSize);
    // The heading must stay on a page (the text after it would otherwise
    // move alone to the next page).
    HeadingPageBreak(doc, &page, &area);
    DrawPageTitle(doc, page, TranslateReportMessage("MARKETING_REPORT_APPLICATION_STANDARD_PROTOCOLS_TITLE", m_locale),
                  &area);
    WriteText(doc, &page,
              Format(TranslateReportMessage("MARKETING_REPORT_APPLICATION_STANDARD_PROTOCOLS_TEXT {1}[customer]",
                                            m_locale),
                     m_locale, customer),
              &area, false);
    // The heading and its text remain on the page even without a protocol table, but no box
    // follows.
    if (protocols == nullptr) return;
    DrawSubReport(doc, &page, *protocols, &area, 0);
    std::vector<std::string> entries;
    for (const auto& row : protocols->GetItems()) {
        if (entries.size() == 3) break;
        // Each entry reads like name (2.0 GB). The pattern is a message too, since brackets and
        // spacing vary between languages.
        entries.push_back(Format(
            TranslateReportMessage("marketing standard protocol entry", "{1} ({2})", m_locale), m_locale,
            ApplicationName(*protocols, *row), ByteSizeText(row->GetCounter1())));
    }
    std::string text;
    if (entries.empty()) {
        text = Format(TranslateReportMessage("MARKETING_REPORT_APPLICATION_STANDARD_PROTOCOLS_KEYFINDINGS_NONE "
                                             "{1}[customer]",
                                             m_locale),
                      m_locale, customer);
    } else {
        text = TranslateReportMessage("MARKETING_REPORT_APPLICATION_STANDARD_PROTOCOLS_KEYFINDINGS_HEADER", m_locale);
        text += FormatList(GetListFormatter(), entries, std::string());
        text += Format(TranslateReportMessage("MARKETING_REPORT_APPLICATION_STANDARD_PROTOCOLS_END", m_locale),
                       m_locale, customer);
    }
    KeyFindingsBox(doc, &page, text, &area);
    area.x -= 7;
    area.width += 21;
}

// Needs the traffic total set by AddApplicationTechnologyPage. If that total is zero, the share
// reads as 0 percent and no division takes place.
void CMarketingReport::AddSslApplicationsPage(HPDF_Doc doc, const CReportCollection* collection) {
    HPDF_Page page = nullptr;
    RenderArea area;
    StartPage(doc, &page, &area);
    DrawPageTitle(doc, page, TranslateReportMessage("MARKETING_REPORT_APPLICATIONS_SSL_TITLE", m_locale), &area);
    const CSortedReportDataCollection* report = NthReport(collection, kEncryptedTrafficReport);
    if (report == nullptr) return;
    const std::string firewall = GetFirewallName(*collection);
    const std::string customer = Customer(*collection);
    WriteText(doc, &page,
              Format(TranslateReportMessage("MARKETING_REPORT_APPLICATIONS_SSL_TEXT {1}[customer] {2}[fwname]",
                                            m_locale),
                     m_locale, customer, firewall),
              &area, false);
    CReportData* applications = FindSubReport(report, 5);
    // The empty list lets one test cover both a missing sub-report and one without rows; in either
    // case the footnote is still written.
    const auto rows = applications != nullptr ? applications->GetItems() : CReportData::RowList();
    if (!rows.empty()) {
        // Read from the first row alone and not summed up over the rows. The emptiness test above
        // is what makes front() valid.
        const int64_t ssl = rows.front()->GetCounter3();
        DrawSubReport(doc, &page, *applications, &area, 0);
        // Divides by the total of all traffic, not by that of the encrypted report, and is held at
        // 100 because the two numbers come from separate queries.
        const std::string share = MarketingPercentNumber(MarketingSharePercent(ssl, m_totalTraffic), m_locale);
        std::string text = Format(
            TranslateReportMessage("MARKETING_REPORT_APPLICATIONS_SSL_KEYFINDINGS_HEADER {1,p=3} {2}[customer]",
                                   m_locale),
            m_locale, share, customer);
        if (rows.size() == 1) {
            text += Format(TranslateReportMessage("MARKETING_REPORT_APPLICATIONS_SSL_KEYFINDINGS_ONE_APP {1}[app] "
                                                  "{2}[traffic]",
                                                  m_locale),
                           m_locale, ApplicationName(*applications, *rows.front()),
                           ByteSizeText(rows.front()->GetCounter1()));
        } else {
            std::vector<std::string> entries;
            // Lists the three top rows at most, while the share in the sentence before them speaks
            // for the report as a whole.
            for (const auto& row : rows) {
                if (entries.size() == 3) break;
                entries.push_back(Format(TranslateReportMessage("marketing ssl application entry", "{1} ({2})",
                                                                m_locale),
                                         m_locale, ApplicationName(*applications, *row),
                                         ByteSizeText(row->GetCounter1())));
            }
            text += Format(
                TranslateReportMessage("MARKETING_REPORT_APPLICATIONS_SSL_KEYFINDINGS_APPLIST {1}[list]", m_locale),
                m_locale, FormatList(GetListFormatter(), entries, std::string()));
        }
        KeyFindingsBox(doc, &page, text, &area);
        area.x -= 7;
        area.width += 21;
        // Sets the footnote apart from the box by one title height. It belongs in this block:
        // without a box the paragraph gap above is enough.
        area.y -= static_cast<float>(m_titleFontSize);
        area.height -= static_cast<float>(m_titleFontSize);
    }
    WriteText(doc, &page,
              Format(TranslateReportMessage("MARKETING_REPORT_APPLICATIONS_SSL_FOOTNOTE {1}[fwname]", m_locale),
                     m_locale, firewall),
              &area, false);
}

// Follows the same course as the encrypted page and depends on the same traffic total, so it too
// must come after the technology page.
void CMarketingReport::AddSaasApplicationsPage(HPDF_Doc doc, const CReportCollection* collection) {
    HPDF_Page page = nullptr;
    RenderArea area;
    StartPage(doc, &page, &area);
    DrawPageTitle(doc, page, TranslateReportMessage("MARKETING_REPORT_APPLICATIONS_SAAS_TITLE", m_locale), &area);
    const CSortedReportDataCollection* report = NthReport(collection, kSaasTrafficReport);
    if (report == nullptr) return;
    WriteText(doc, &page, TranslateReportMessage("MARKETING_REPORT_APPLICATIONS_SAAS_TEXT", m_locale), &area, false);
    CReportData* applications = FindSubReport(report, 5);
    const auto rows = applications != nullptr ? applications->GetItems() : CReportData::RowList();
    if (!rows.empty()) {
        // Counter 3 of the first row is again the amount for the sentence, read only when a row
        // exists.
        const int64_t saas = rows.front()->GetCounter3();
        DrawSubReport(doc, &page, *applications, &area, 0);
        const std::string share = MarketingPercentNumber(MarketingSharePercent(saas, m_totalTraffic), m_locale);
        std::string text = Format(TranslateReportMessage("MARKETING_REPORT_APPLICATIONS_SAAS_KEYFINDINGS_HEADER "
                                                         "{1,p=3}[percentage] {2}[customer]",
                                                         m_locale),
                                  m_locale, share, Customer(*collection));
        if (rows.size() == 1) {
            text += Format(TranslateReportMessage("MARKETING_REPORT_APPLICATIONS_SAAS_KEYFINDINGS_ONE_APP {1}[app] "
                                                  "{2}[traffic]",
                                                  m_locale),
                           m_locale, ApplicationName(*applications, *rows.front()),
                           ByteSizeText(rows.front()->GetCounter1()));
        } else {
            std::vector<std::string> entries;
            for (const auto& row : rows) {
                if (entries.size() == 3) break;
                entries.push_back(Format(TranslateReportMessage("marketing saas application entry", "{1} ({2})",
                                                                m_locale),
                                         m_locale, ApplicationName(*applications, *row),
                                         ByteSizeText(row->GetCounter1())));
            }
            text += Format(
                TranslateReportMessage("MARKETING_REPORT_APPLICATIONS_SAAS_KEYFINDINGS_APPLIST {1}[list]", m_locale),
                m_locale, FormatList(GetListFormatter(), entries, std::string()));
        }
        KeyFindingsBox(doc, &page, text, &area);
        // Restores the full width for the footnote, which would otherwise keep the inset of the
        // box.
        area.x -= 7;
        area.width += 21;
        area.y -= static_cast<float>(m_titleFontSize);
        area.height -= static_cast<float>(m_titleFontSize);
    }
    WriteText(doc, &page,
              Format(TranslateReportMessage("MARKETING_REPORT_APPLICATIONS_SAAS_FOOTNOTE {1}[fwname]", m_locale),
                     m_locale, GetFirewallName(*collection)),
              &area, false);
}

void CMarketingReport::AddWebUsagePage(HPDF_Doc doc, const CReportCollection* collection) {
    HPDF_Page page = nullptr;
    RenderArea area;
    StartPage(doc, &page, &area);
    DrawPageTitle(doc, page, TranslateReportMessage("MARKETING_REPORT_WEB_USAGE_TITLE", m_locale), &area);
    const std::string customer = Customer(*collection);
    WriteText(doc, &page,
              Format(TranslateReportMessage("MARKETING_REPORT_WEB_USAGE_TEXT {1}[customer] {2}[fwname]", m_locale),
                     m_locale, customer, GetFirewallName(*collection)),
              &area, false);
    // Opens a gap before the subheading, then lets HeadingPageBreak judge the new position. In the
    // other order the heading could slip under the margin after the test.
    area.y -= static_cast<float>(m_titleGap + m_titleFontSize);
    area.height -= static_cast<float>(m_titleGap + m_titleFontSize);
    HeadingPageBreak(doc, &page, &area);
    DrawPageTitle(doc, page, TranslateReportMessage("MARKETING_REPORT_WEB_USAGE_URL_CAT_TITLE", m_locale), &area);
    // The tables take their text size from the page.
    HPDF_Page_SetFontAndSize(page, Font(doc), static_cast<float>(m_fontSize));
    const CSortedReportDataCollection* report = NthReport(collection, kAllTrafficReport);
    if (report != nullptr) {
        // A missing category table is explained to the reader with a sentence in its place,
        // whereas a missing report leaves the section blank.
        if (CReportData* urlCategories = FindSubReport(report, 10)) {
            DrawSubReport(doc, &page, *urlCategories, &area, 0);
        } else {
            WriteText(doc, &page, TranslateReportMessage("URL Categorization does not work in KVF Monitoring Mode!",
                                                         m_locale),
                      &area, false);
            area.y -= 20;
            area.height -= 20;
        }
    }
    // The table above ends at a height that depends on its rows, so the break is tested again
    // before the next title.
    HeadingPageBreak(doc, &page, &area);
    DrawPageTitle(doc, page, TranslateReportMessage("MARKETING_REPORT_WEB_USAGE_URL_TITLE", m_locale), &area);
    // The title has left its own larger size on the page, and the table below would take that
    // over.
    HPDF_Page_SetFontAndSize(page, Font(doc), static_cast<float>(m_fontSize));
    // Needs no separate test for a missing report, because FindSubReport answers null for one.
    if (CReportData* domains = FindSubReport(report, 11)) DrawSubReport(doc, &page, *domains, &area, 0);
    KeyFindingsBox(doc, &page,
                   Format(TranslateReportMessage("MARKETING_REPORT_WEB_USAGE_KEYFINDINGS {1}[customer]", m_locale),
                          m_locale, customer),
                   &area);
    area.x -= 7;
    area.width += 21;
}

namespace {

constexpr const char* kUnknownCountry = "Unknown";
constexpr const char* kInternalCountry = "Non-routable or Private IP Addresses";
// The country table reserves its two ends: index 0 for unknown addresses and the last index for
// internal ones. Growing the table moves the last index along with it.
constexpr int kUnknownCountryIndex = 0;
constexpr int kInternalCountryIndex = kT7GeoCountryCount - 1;

// The row parsers cut a name at '-' ("Non-routable ..." reads "Non"), so
// the country rows are told by their country index as well as by name, and
// named from the country table.
std::string CountryName(const CKVFReportDataItem& row) {
    const int index = row.GetId();
    // Index 0 and indexes outside the table use the name in the row; the bounds test also protects
    // the array access.
    if (index > 0 && index < kT7GeoCountryCount) return GeoCountryTable[static_cast<size_t>(index)].name;
    return row.GetName().CStr();
}

// Either mark is enough. Index 0 counts as unknown whatever the name says, and the name catches
// rows with another index.
bool IsUnknownCountry(const CKVFReportDataItem& row) {
    return row.GetId() == kUnknownCountryIndex || std::string(row.GetName().CStr()) == kUnknownCountry;
}

// Compares the name from CountryName and not the raw one, since a raw name cut at its hyphen would
// not match the full text.
bool IsInternalCountry(const CKVFReportDataItem& row) {
    return row.GetId() == kInternalCountryIndex || CountryName(row) == kInternalCountry;
}

// A copy of `source` without its "Unknown" rows, numbered again from 1 (the
// table shows the number).
std::unique_ptr<CReportData> WithoutUnknownCountry(const CReportData& source) {
    auto filtered = std::make_unique<CReportData>(source.GetTypeCode());
    filtered->SetKind(source.GetKind());
    // Counts kept rows only, so the numbers in the table have no holes where unknown rows were
    // removed.
    int number = 1;
    for (const auto& row : source.GetItems()) {
        const auto* kvf = AsStatisticsRow(row);
        if (kvf == nullptr || IsUnknownCountry(*kvf)) continue;
        const std::string text = kvf->GetText().CStr();
        const size_t rest = text.find(';');
        // Replaces the first field, up to the first semicolon. If row 2 was unknown, 3;49|...
        // becomes 2;49|... The counter goes up just when it is used, and a text without a
        // semicolon is kept as it is.
        const std::string renumbered = rest == std::string::npos ? text : std::to_string(number++) + text.substr(rest);
        auto copy = std::make_shared<CKVFReportDataItem>();
        copy->ParseIdNameValues2(CBasicString(renumbered.c_str()));
        filtered->AddItem(copy);
    }
    return filtered;
}

}  // namespace

void CMarketingReport::AddGeoLocationsPage(HPDF_Doc doc, const CReportCollection* collection) {
    HPDF_Page page = nullptr;
    RenderArea area;
    StartPage(doc, &page, &area);
    DrawPageTitle(doc, page, TranslateReportMessage("MARKETING_REPORT_GEO_LOCATIONS_TITLE", m_locale), &area);
    const std::string customer = Customer(*collection);
    WriteText(doc, &page,
              Format(TranslateReportMessage("MARKETING_REPORT_GEO_LOCATIONS_TEXT {1}[fwname] {2}[customer]", m_locale),
                     m_locale, GetFirewallName(*collection), customer),
              &area, false);
    // Remembered to tell afterwards whether the destination table took up any space.
    const float remembered = area.y;
    const CSortedReportDataCollection* report = NthReport(collection, kAllTrafficReport);
    if (CReportData* destinations = FindSubReport(report, 15)) {
        auto filtered = WithoutUnknownCountry(*destinations);
        DrawSubReport(doc, &page, *filtered, &area, 0);
    }
    // Moves back up by 20 to shorten the gap below the table. Done without a table, this would
    // lift the next paragraph into the text above.
    if (area.y != remembered) {
        area.y += 20;
        area.height += 20;
    }
    // The same limit as for a heading, so that the line introducing the sources does not start at
    // the very foot of a page.
    if (area.y <= static_cast<float>(m_titleFontSize) + m_marginBottom) StartPage(doc, &page, &area);
    WriteText(doc, &page, TranslateReportMessage("MARKETING_REPORT_GEO_LOCATIONS_TABLEDESC_SOURCES", m_locale), &area,
              false);
    std::ostringstream text;
    if (report != nullptr) {
        if (CReportData* sources = FindSubReport(report, 14)) {
            int64_t sessionTotal = 0;
            int64_t internalSessions = 0;
            bool hasInternal = false;
            // Plain pointers into the rows held by the list below. They are used while that list
            // is still in scope, so the rows stay alive.
            std::vector<const CKVFReportDataItem*> countries;
            const auto rows = sources->GetItems();
            for (const auto& row : rows) {
                const auto* kvf = AsStatisticsRow(row);
                if (kvf == nullptr) continue;
                if (IsUnknownCountry(*kvf)) continue;
                // Unknown rows are left out before this point and internal ones are counted, so
                // the internal share refers to the sessions with a known origin.
                sessionTotal = SaturatingAdd(sessionTotal, kvf->GetCounter2());
                if (IsInternalCountry(*kvf)) {
                    internalSessions = kvf->GetCounter2();
                    hasInternal = true;
                } else {
                    // Internal addresses are no country and must not take one of the three places
                    // in the sentence; they are reported in a sentence of their own.
                    countries.push_back(kvf);
                }
            }
            auto filtered = WithoutUnknownCountry(*sources);
            DrawSubReport(doc, &page, *filtered, &area, 0);
            area.y += 20;
            area.height += 20;
            if (!countries.empty()) {
                std::vector<std::string> entries;
                for (const CKVFReportDataItem* country : countries) {
                    if (entries.size() == 3) break;
                    const long long sessions = country->GetCounter2();
                    entries.push_back(Format(
                        TranslateReportMessage("marketing geolocations entry", "{1} ({2} sessions)", m_locale),
                        m_locale, CountryName(*country), sessions));
                }
                text << Format(TranslateReportMessage("MARKETING_REPORT_GEO_LOCATIONS_KEYFINDINGS {1}[list]", m_locale),
                               m_locale, FormatList(GetListFormatter(), entries, std::string()));
            }
            if (hasInternal) {
                // A separator is needed only if a country sentence came before. It is a message
                // because some languages put no space between sentences.
                if (!countries.empty())
                    text << TranslateReportMessage("marketing space between keyfinding and internal traffic note",
                                                   " ", m_locale);
                // With 30 internal sessions among 120 counted ones the sentence gets 25.
                const std::string share = MarketingPercentNumber(MarketingSharePercent(internalSessions, sessionTotal), m_locale);
                text << Format(TranslateReportMessage("Internal Traffic (from Non-routeable or Private IP Addresses) "
                                                      "was {1,p=3}% of the sessions.",
                                                      m_locale),
                               m_locale, share);
            }
        }
        // Added whenever the report exists, even if it has no source table, so the box then holds
        // this closing sentence alone.
        text << Format(TranslateReportMessage("MARKETING_REPORT_GEO_LOCATIONS_KEYFINDINGS_END {1}[customer]", m_locale),
                       m_locale, customer);
    }
    // A box without findings is not drawn.
    if (text.str().empty()) return;
    KeyFindingsBox(doc, &page, text.str(), &area);
    area.x -= 7;
    area.width += 21;
}

void CMarketingReport::AddAboutPage(HPDF_Doc doc) {
    HPDF_Page page = nullptr;
    RenderArea area;
    StartPage(doc, &page, &area);
    DrawPageTitle(doc, page, TranslateReportMessage("MARKETING_REPORT_ABOUT_VELTRANE_TITLE", m_locale), &area);
    WriteText(doc, &page, TranslateReportMessage("MARKETING_REPORT_ABOUT_VELTRANE_TEXT_1", m_locale), &area, false);
    // The height is not kept in step here; the next WriteText works it out again from y.
    area.y -= static_cast<float>(m_titleGap + m_titleFontSize);
    HeadingPageBreak(doc, &page, &area);
    DrawPageTitle(doc, page, TranslateReportMessage("MARKETING_REPORT_ABOUT_VELTRANE_TITLE_2", m_locale), &area);
    HPDF_Page_SetFontAndSize(page, Font(doc), static_cast<float>(m_fontSize));
    WriteText(doc, &page, TranslateReportMessage("MARKETING_REPORT_ABOUT_VELTRANE_TEXT_2", m_locale), &area, false);
    float y = area.y - static_cast<float>(m_pageTopGap);
    // Room for the link line, tested here because LinkLine will not break the page. With margin 46
    // and size 10 the limit is 66. After a new page y has to be taken from the fresh area, or the
    // link would land at the old height.
    if (y < m_marginBottom + 2.0f * static_cast<float>(m_fontSize)) {
        StartPage(doc, &page, &area);
        y = area.y - static_cast<float>(m_pageTopGap);
    }
    LinkLine(doc, page, y, TranslateReportMessage("MARKETING_REPORT_ABOUT_VELTRANE_LINK_DESCR", m_locale),
             TranslateReportMessage("MARKETING_REPORT_ABOUT_VELTRANE_LINK", m_locale));
}

// Runs the whole report in its required order. The report object carries locale, ids and traffic
// total from page to page and lives just for this call; the document and the collection belong to
// the caller.
void RenderMarketingReport(HPDF_Doc document, const CReportCollection& collection) {
    CMarketingReport report;
    // Comes first, as all later steps read fonts, sizes and locale from it. A null layout is
    // accepted here and by the cover, which both fall back to default settings.
    report.Init(collection.GetLayout());
    report.m_family = collection.GetApplianceType();
    // Done once before the first page, so all pages see the same merged rows. It also fills the id
    // map, keyed by row address; replacing rows after this point would leave the map without
    // matches for the new ones.
    ConsolidateMarketingData(&collection, &report.m_applicationIds);
    report.AddIntroductionPage(document);
    report.AddBusinessRiskPage(document, &collection);
    report.AddTopRiskPage(document, &collection);
    report.AddTopApplicationsPage(document, &collection);
    report.AddTopBusinessApplicationsPage(document, &collection);
    report.AddTopSoftwareUpdatesPage(document, &collection);
    report.AddApplicationCategoriesPage(document, &collection);
    report.AddApplicationTechnologyPage(document, &collection);
    report.AddSslApplicationsPage(document, &collection);
    report.AddSaasApplicationsPage(document, &collection);
    report.AddWebUsagePage(document, &collection);
    report.AddGeoLocationsPage(document, &collection);
    report.AddAboutPage(document);
    // Placed between the last body page and the cover: earlier it would miss pages and give a
    // wrong total, later it would frame and count the cover.
    report.DrawHeadersAndFooters(document);
    // Calling front() on an empty collection is undefined, so that case is turned into null, which
    // the cover accepts.
    const CSortedReportDataCollection* first =
        collection.Reports().empty() ? nullptr : collection.Reports().front().get();
    AddMarketingCoverPage(document, collection.GetLayout(), first);
}
