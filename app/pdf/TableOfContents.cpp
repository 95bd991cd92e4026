// The contents pages before the first section page.

#include "pdf/PdfColour.h"

#include "core/CustomizationConfigItem.h"
#include "pdf/I18nHelpers.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfError.h"
#include "pdf/PdfFonts.h"
#include "pdf/PdfImageCache.h"
#include "pdf/ReportDocument.h"
#include "pdf/ValueText.h"
#include "report/ReportMessages.h"

#include <boost/locale/format.hpp>
#include <hpdf_doc.h>
#include <unicode/unistr.h>

#include <utility>
#include <vector>

namespace {

// The footer of the table-of-contents page with this number.
std::string TocFooter(const std::locale& locale, int pageNumber) {
    boost::locale::format footer(TranslateReportMessage("ToC {1}", locale));
    footer % pageNumber;
    return footer.str(locale);
}

}  // namespace

// Strokes one thin line between the margins at each collected height. Path operators are not
// allowed inside a text object, so callers end the text first; the line width goes back to 1 for
// whatever the page draws next.
void CReportDocument::DrawTocRules(HPDF_Page page, const std::vector<float>& heights, float pageWidth) const {
    SetStroke255(page, 228, 231, 245);
    HPDF_Page_SetLineWidth(page, 0.7f);
    for (float height : heights) {
        HPDF_Page_MoveTo(page, m_marginLeft, height);
        HPDF_Page_LineTo(page, pageWidth - m_marginRight, height);
        HPDF_Page_Stroke(page);
    }
    HPDF_Page_SetLineWidth(page, 1);
}

// Writes the entries from top to bottom, taking each y from where the text cursor was left, and
// collects rule heights that are drawn once the page's text has ended. It has to run before
// AddCoverPage, because it inserts at index 0 and treats the pages from there up to pageCount as
// its own. Without entries it still makes one page with the heading.
void CReportDocument::AddTableOfContents(HPDF_Doc document) {
    CCustomizationConfigItem& layout = Layout();
    EnsureFont(document);
    const std::locale locale = GetLocaleForLanguage(layout.GetLanguage());
    const HPDF_PageSizes pageSize = GetLayoutPageSize(layout);
    const float s = m_fontSize;
    // The footer stays where "Index I" would be centred; the page is left
    // in the title's grey for the entries after a page break.
    PageFrame frame = StandardPageFrame(document, TranslateReportMessage("Table of Contents", locale));
    frame.restore = false;

    HPDF_Page page = nullptr;
    HPDF_Page first = PageAtOrNull(document, 0);
    page = first != nullptr ? HPDF_InsertPage(document, first) : HPDF_AddPage(document);
    int pageCount = 1;
    // pageCount is captured by reference and printed in the footer, so it must already include the
    // target page when this runs.
    auto setUpPage = [&](HPDF_Page target) {
        HPDF_Page_SetSize(target, pageSize, HPDF_PAGE_PORTRAIT);
        DrawPageFrame(target, frame, TocFooter(locale, pageCount), "Index I");
    };
    setUpPage(page);
    float w = HPDF_Page_GetWidth(page);
    float h = HPDF_Page_GetHeight(page);

    HPDF_Page_BeginText(page);
    SetFill255(page, 38, 111, 183);
    SetStroke255(page, 0, 0, 0);
    HPDF_Page_SetFontAndSize(page, m_font, 24);
    TextRectUtf8(page, m_marginLeft, h - m_marginTop - 10, w - m_marginRight, h - m_marginTop - 40, frame.title,
                 HPDF_TALIGN_LEFT, locale);
    HPDF_Page_SetFontAndSize(page, m_font, s);
    HPDF_Page_EndText(page);

    SetFill255(page, 0, 0, 0);
    HPDF_Page_BeginText(page);
    HPDF_Page_MoveTextPos(page, m_marginLeft, h - 2 * m_marginTop);
    HPDF_Page_SetTextLeading(page, 2);
    std::vector<float> heights;

    for (const std::unique_ptr<TocEntry>& entry : m_tableOfContents) {
        HPDF_Point position = HPDF_Page_GetCurrentTextPos(page);
        float y = position.y;
        const float x0 = m_marginLeft + 3;
        const float x1 = w - m_marginRight;
        float yb = y - s;
        HPDF_Page_SetFontAndSize(page, m_font, s);
        // Checked before the level's own offset is taken off, so the extra 20 leaves room for that
        // drop. With the default bottom margin of 46 and a size of 10, an entry whose y is under
        // 76 starts a new page.
        if (yb < m_marginBottom + 20) {
            HPDF_Page_EndText(page);
            // The heights belong to the page being left, so they are drawn and cleared before
            // `page` changes.
            DrawTocRules(page, heights, w);
            heights.clear();
            // Contents pages fill indexes 0 to pageCount - 1, so index pageCount is the first
            // section page, and inserting before it keeps the contents in order. Without such a
            // page the new one goes at the end.
            HPDF_Page target = PageAtOrNull(document, static_cast<unsigned>(pageCount));
            page = target != nullptr ? HPDF_InsertPage(document, target) : HPDF_AddPage(document);
            ++pageCount;
            setUpPage(page);
            w = HPDF_Page_GetWidth(page);
            h = HPDF_Page_GetHeight(page);
            HPDF_Page_BeginText(page);
            HPDF_Page_MoveTextPos(page, m_marginLeft, h - 2 * m_marginTop);
            HPDF_Page_SetTextLeading(page, 2);
            position = HPDF_Page_GetCurrentTextPos(page);
            y = position.y;
            yb = y - s;
        }
        const std::string number = "  " + std::to_string(entry->pageNumber);
        std::string title = entry->title.CStr();
        std::string line;
        // A title too long for its line is cut before the page number, in
        // the size its level is written in.
        auto fitTitle = [&](const std::string& indent) {
            // Measured in the page's current font size, so a level that changes the size must do
            // so before calling this. On a page 595 wide with margins of 30, x1 - x0 is 565 - 33 =
            // 532, less the indent, the spaces and the number.
            const float room = x1 - x0 - MeasureText(page, m_font, indent + "  " + number);
            ShortenToWidth(title, page, room);
        };
        y -= 2;
        if (entry->level == 0) {
            HPDF_Page_EndText(page);
            y -= 10;
            yb -= 10;
            SetFill255(page, 255, 255, 255);
            // yb lies below y, so the height is negative and the box reaches down from y: with a
            // size of 10 and the cursor at 700, y is 688, yb is 680, the height is -11 and the
            // white area ends at 677. Being a path, it needs the text ended before it and begun
            // again after it.
            HPDF_Page_Rectangle(page, x0 - 3, y, x1 - x0 + 6, yb - y - 3);
            HPDF_Page_Fill(page);
            SetFill255(page, 111, 111, 111);
            SetStroke255(page, 111, 111, 111);
            HPDF_Page_BeginText(page);
            HPDF_Page_SetFontAndSize(page, m_font, s * 1.5f);
            fitTitle("");
            line = title;
            heights.push_back(yb - 11);
        } else if (entry->level == 1) {
            y -= 6;
            yb -= 6;
            fitTitle("    ");
            line = "    " + title + "  ";
            SetFill255(page, 0, 0, 0);
            SetStroke255(page, 0, 0, 0);
            heights.push_back(yb - 6);
        } else {
            y -= 3;
            yb -= 3;
            for (int i = 0; i < entry->level; ++i) line += "    ";
            fitTitle(line);
            line += title + "  ";
            SetFill255(page, 0, 0, 0);
            SetStroke255(page, 0, 0, 0);
            heights.push_back(yb - 5.5f);
        }
        TextRectUtf8(page, x0, y, x1, yb, line, HPDF_TALIGN_JUSTIFY, locale);
        TextRectUtf8(page, x0, y, x1, yb, number, HPDF_TALIGN_RIGHT, locale);
        HPDF_Page_MoveToNextLine(page);
        // An entry without a destination is still listed, only without a link. The link covers the
        // whole line, page number included.
        if (entry->destination != nullptr) {
            const HPDF_Rect rect{x0, yb, x1, y};
            HPDF_Annotation link = HPDF_Page_CreateLinkAnnot(page, rect, entry->destination);
            HPDF_LinkAnnot_SetHighlightMode(link, HPDF_ANNOT_DOWN_APPEARANCE);
            HPDF_LinkAnnot_SetBorderStyle(link, 0, 0, 0);
        }
        HPDF_Page_MoveToNextLine(page);
    }
    HPDF_Page_EndText(page);
    DrawTocRules(page, heights, w);
}

namespace {

// A text as a PDF text string: UTF-16BE with its byte-order mark, written
// as a hexadecimal string, so that any script reaches the reader's bookmark
// pane and document properties unchanged.
HPDF_Binary PdfTextString(HPDF_Doc document, const std::string& utf8) {
    // ICU holds the text as UTF-16, so a character outside the basic plane becomes two units, each
    // written high byte first. "é" gives FE FF 00 E9; an empty text gives the mark alone.
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    std::vector<HPDF_BYTE> bytes{0xFE, 0xFF};
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t unit = text.charAt(i);
        bytes.push_back(static_cast<HPDF_BYTE>(unit >> 8));
        bytes.push_back(static_cast<HPDF_BYTE>(unit & 0xFF));
    }
    HPDF_Binary binary = HPDF_Binary_New(document->mmgr, bytes.data(), static_cast<HPDF_UINT>(bytes.size()));
    if (binary == nullptr) ThrowPdfError(document);
    return binary;
}

}  // namespace

void SetPdfTitle(HPDF_Doc document, const std::string& title) {
    // The info dictionary does not exist until a first attribute is set; this call creates it, and
    // the Title added next replaces the empty one.
    if (document->info == nullptr) HPDF_SetInfoAttr(document, HPDF_INFO_TITLE, "");
    if (HPDF_Dict_Add(document->info, "Title", PdfTextString(document, title)) != HPDF_OK) ThrowPdfError(document);
}

// Builds a number tree of page index and label pairs, each label holding until the next index.
// With two contents pages the keys are 0, 1 and 3: "Cover", then "ToC 1" and "ToC 2", then 1, 2
// and on. The indexes count the cover as page 0 and must be added in ascending order.
void SetPdfPageLabels(HPDF_Doc document, const std::locale& locale, int contentsPages) {
    const HPDF_MMgr mmgr = document->mmgr;
    HPDF_Array numbers = HPDF_Array_New(mmgr);
    HPDF_Dict labels = HPDF_Dict_New(mmgr);
    if (numbers == nullptr || labels == nullptr) ThrowPdfError(document);
    auto add = [&](int pageIndex, const std::string& prefix, bool numbered) {
        HPDF_Dict label = HPDF_Dict_New(mmgr);
        if (label == nullptr) ThrowPdfError(document);
        if (numbered && HPDF_Dict_AddName(label, "S", "D") != HPDF_OK) ThrowPdfError(document);
        if (!prefix.empty() && HPDF_Dict_Add(label, "P", PdfTextString(document, prefix)) != HPDF_OK) {
            ThrowPdfError(document);
        }
        if (HPDF_Array_AddNumber(numbers, pageIndex) != HPDF_OK || HPDF_Array_Add(numbers, label) != HPDF_OK) {
            ThrowPdfError(document);
        }
    };
    add(0, TranslateReportMessage("Cover", locale), false);
    if (contentsPages > 0) {
        // "ToC {1}" as the contents footers read; a translation that does not
        // end in the number is numbered plainly.
        std::string prefix = TranslateReportMessage("ToC {1}", locale);
        // In "ToC {1}" the placeholder starts at 4, and 4 + 3 equals the length of 7, so the
        // prefix becomes "ToC ".
        const size_t number = prefix.rfind("{1}");
        prefix = number != std::string::npos && number + 3 == prefix.size() ? prefix.substr(0, number) : std::string();
        add(1, prefix, true);
    }
    add(1 + contentsPages, std::string(), true);
    if (HPDF_Dict_Add(labels, "Nums", numbers) != HPDF_OK ||
        HPDF_Dict_Add(document->catalog, "PageLabels", labels) != HPDF_OK) {
        ThrowPdfError(document);
    }
}

void SetPdfLanguage(HPDF_Doc document, const std::string& language) {
    if (language.empty()) return;
    if (HPDF_Dict_Add(document->catalog, "Lang", PdfTextString(document, language)) != HPDF_OK) {
        ThrowPdfError(document);
    }
}

void CReportDocument::AddOutlines(HPDF_Doc document) {
    // The bookmarks follow the contents: an entry hangs below the last entry
    // of a smaller level before it, or at the top.
    std::vector<std::pair<int, HPDF_Outline>> parents;
    for (const std::unique_ptr<TocEntry>& entry : m_tableOfContents) {
        // An entry skipped here never becomes a parent, so deeper ones after it attach to an
        // earlier bookmark or to the top.
        if (entry->destination == nullptr) continue;
        while (!parents.empty() && parents.back().first >= entry->level) parents.pop_back();
        // The stack now holds only open ancestors, their levels strictly rising. For levels 0, 1,
        // 2, 1 the last entry has popped the 2 and the earlier 1, and hangs below the 0.
        HPDF_Outline parent = parents.empty() ? nullptr : parents.back().second;
        // Created with an empty title, since the real one is added as UTF-16 right after and
        // replaces it.
        HPDF_Outline outline = HPDF_CreateOutline(document, parent, "", nullptr);
        if (HPDF_Dict_Add(outline, "Title", PdfTextString(document, entry->title.CStr())) != HPDF_OK) {
            ThrowPdfError(document);
        }
        HPDF_Outline_SetDestination(outline, entry->destination);
        HPDF_Outline_SetOpened(outline, HPDF_TRUE);
        parents.emplace_back(entry->level, outline);
    }
}
