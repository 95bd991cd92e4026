// The contents pages before the first section page.

#include "pdf/PdfColour.h"

#include "core/CustomizationConfigItem.h"
#include "pdf/I18nHelpers.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfFonts.h"
#include "pdf/PdfImageCache.h"
#include "pdf/ReportDocument.h"
#include "report/ReportMessages.h"

#include <boost/locale/format.hpp>

namespace {

struct TocPageContext {
    HPDF_Doc document;
    HPDF_Font font;
    float s;
    float marginLeft;
    float marginBottom;
    float marginTop;
    std::string heading;
    HPDF_Image logo;
    HPDF_Image makersLogo;
    HPDF_Image band;
    std::locale locale;
};

void DecorateTocPage(const TocPageContext& context, HPDF_Page page, int pageNumber) {
    const float w = HPDF_Page_GetWidth(page);
    const float h = HPDF_Page_GetHeight(page);
    const float fs = context.s;
    if (context.band != nullptr) HPDF_Page_DrawImage(page, context.band, 0, 0, w, 46);
    boost::locale::format footer(TranslateReportMessage("ToC {1}", context.locale));
    footer % pageNumber;
    SetFill255(page, 255, 255, 255);
    HPDF_Page_BeginText(page);
    const float indexWidth = MeasureText(page, context.font, "Index I");
    WriteText(page, context.font, w / 2 - indexWidth / 2, context.marginBottom / 2 - context.s / 2,
              footer.str(context.locale));
    HPDF_Page_EndText(page);
    if (context.makersLogo != nullptr) HPDF_Page_DrawImage(page, context.makersLogo, 3, 3, 155, 40);
    if (context.logo != nullptr) HPDF_Page_DrawImage(page, context.logo, w - 158, h - 43, 155, 40);
    SetFill255(page, 111, 111, 111);
    HPDF_Page_BeginText(page);
    WriteText(page, context.font, context.marginLeft, h - (context.marginTop / 2 + fs / 2), context.heading);
    HPDF_Page_EndText(page);
    SetStroke255(page, 188, 188, 188);
    HPDF_Page_SetLineWidth(page, 1);
    HPDF_Page_MoveTo(page, 0, h - 46);
    HPDF_Page_LineTo(page, w, h - 46);
    HPDF_Page_Stroke(page);
    HPDF_Page_SetLineWidth(page, 1);
}

}  // namespace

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

void CReportDocument::AddTableOfContents(HPDF_Doc document) {
    CCustomizationConfigItem& layout = Layout();
    EnsureFont(document);
    const std::locale locale = GetLocaleForLanguage(layout.GetLanguage());
    const HPDF_PageSizes pageSize = GetLayoutPageSize(layout);
    TocPageContext context{document,
                           m_font,
                           m_fontSize,
                           m_marginLeft,
                           m_marginBottom,
                           m_marginTop,
                           TranslateReportMessage("Table of Contents", locale),
                           LoadPdfImage(document, layout.GetLogoImage().CStr()),
                           LoadPdfImage(document, layout.GetDefaultLogoPath().CStr()),
                           LoadPdfImage(document, layout.GetBandImagePath().CStr(), true),
                           locale};
    const float s = m_fontSize;

    HPDF_Page page = nullptr;
    HPDF_Page first = PageAtOrNull(document, 0);
    page = first != nullptr ? HPDF_InsertPage(document, first) : HPDF_AddPage(document);
    int pageCount = 1;
    auto setUpPage = [&](HPDF_Page target) {
        HPDF_Page_SetSize(target, pageSize, HPDF_PAGE_PORTRAIT);
        SetFill255(target, 0, 0, 0);
        SetStroke255(target, 0, 0, 0);
        HPDF_Page_SetFontAndSize(target, m_font, s);
        DecorateTocPage(context, target, pageCount);
    };
    setUpPage(page);
    float w = HPDF_Page_GetWidth(page);
    float h = HPDF_Page_GetHeight(page);

    HPDF_Page_BeginText(page);
    SetFill255(page, 38, 111, 183);
    SetStroke255(page, 0, 0, 0);
    HPDF_Page_SetFontAndSize(page, m_font, 24);
    TextRectUtf8(page, m_marginLeft, h - m_marginTop - 10, w - m_marginRight, h - m_marginTop - 40, context.heading,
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
        if (yb < m_marginBottom + 20) {
            HPDF_Page_EndText(page);
            DrawTocRules(page, heights, w);
            heights.clear();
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
        const std::string title = entry->title.CStr();
        std::string line;
        y -= 2;
        if (entry->level == 0) {
            line = title;
            HPDF_Page_EndText(page);
            y -= 10;
            yb -= 10;
            SetFill255(page, 255, 255, 255);
            HPDF_Page_Rectangle(page, x0 - 3, y, x1 - x0 + 6, yb - y - 3);
            HPDF_Page_Fill(page);
            SetFill255(page, 111, 111, 111);
            SetStroke255(page, 111, 111, 111);
            HPDF_Page_BeginText(page);
            HPDF_Page_SetFontAndSize(page, m_font, s * 1.5f);
            heights.push_back(yb - 11);
        } else if (entry->level == 1) {
            y -= 6;
            yb -= 6;
            line = "    " + title + "  ";
            SetFill255(page, 0, 0, 0);
            SetStroke255(page, 0, 0, 0);
            heights.push_back(yb - 6);
        } else {
            y -= 3;
            yb -= 3;
            for (int i = 0; i < entry->level; ++i) line += "    ";
            line += title + "  ";
            SetFill255(page, 0, 0, 0);
            SetStroke255(page, 0, 0, 0);
            heights.push_back(yb - 5.5f);
        }
        TextRectUtf8(page, x0, y, x1, yb, line, HPDF_TALIGN_JUSTIFY, locale);
        TextRectUtf8(page, x0, y, x1, yb, number, HPDF_TALIGN_RIGHT, locale);
        HPDF_Page_MoveToNextLine(page);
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
