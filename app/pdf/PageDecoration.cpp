// Header and footer of the section pages.

#include "pdf/PdfColour.h"

#include "core/CustomizationConfigItem.h"
#include "pdf/I18nHelpers.h"
#include "pdf/PdfFonts.h"
#include "pdf/PdfImageCache.h"
#include "pdf/ReportDocument.h"
#include "pdf/ValueText.h"
#include "report/ReportMessages.h"
#include "report/SortedReportDataCollection.h"

#include <hpdf_doc.h>
#include <boost/locale/format.hpp>

#include <algorithm>

HPDF_Page PageAtOrNull(HPDF_Doc document, unsigned index) {
    // Past the last page is an expected answer here, not a libharu error.
    if (document == nullptr || document->page_list == nullptr || index >= document->page_list->count) return nullptr;
    try {
        if (HPDF_Page page = HPDF_GetPageByIndex(document, index)) return page;
    } catch (const std::exception&) {
    }
    HPDF_ResetError(document);
    return nullptr;
}

void WriteText(HPDF_Page page, HPDF_Font font, float x, float y, const std::string& text) {
    (void)font;  // the page's current font
    TextOutUtf8(page, x, y, text);
}

float MeasureText(HPDF_Page page, HPDF_Font font, const std::string& text) {
    (void)font;  // the page's current font
    return TextWidthUtf8(page, text);
}

HPDF_Rect FitImageInBox(HPDF_Image image, float x, float y, float width, float height, bool alignRight) {
    const float iw = static_cast<float>(HPDF_Image_GetWidth(image));
    const float ih = static_cast<float>(HPDF_Image_GetHeight(image));
    if (iw <= 0 || ih <= 0) return HPDF_Rect{x, y, x + width, y + height};
    const float scale = std::min(width / iw, height / ih);
    const float w = iw * scale;
    const float h = ih * scale;
    const float left = alignRight ? x + width - w : x;
    const float bottom = y + (height - h) / 2;
    return HPDF_Rect{left, bottom, left + w, bottom + h};
}

HPDF_Rect DrawImageInBox(HPDF_Page page, HPDF_Image image, float x, float y, float width, float height,
                         bool alignRight) {
    const HPDF_Rect drawn = FitImageInBox(image, x, y, width, height, alignRight);
    HPDF_Page_DrawImage(page, image, drawn.left, drawn.bottom, drawn.right - drawn.left, drawn.top - drawn.bottom);
    return drawn;
}

std::string CReportDocument::FormatReportDate(const struct tm& time) {
    const std::locale& locale = GetLocaleForLanguage(Layout().GetLanguage());
    return FormatLongDate(time, GetTimeLocaleForLanguage(locale));
}

bool CReportDocument::DecoratePages(HPDF_Doc document, const CSortedReportDataCollection* firstReport) {
    CCustomizationConfigItem& layout = Layout();
    EnsureFont(document);
    const std::locale locale = GetLocaleForLanguage(layout.GetLanguage());
    const std::string title = layout.GetReportTitle().CStr();
    const std::string date = firstReport != nullptr ? FormatReportDate(firstReport->GetReportTime()) : std::string();
    const int pages = DocumentPageCount(document);
    if (pages == 0) return true;
    HPDF_Image logo = LoadPdfImage(document, layout.GetLogoImage().CStr());
    HPDF_Image makersLogo = LoadPdfImage(document, layout.GetDefaultLogoPath().CStr());
    HPDF_Image band = LoadPdfImage(document, layout.GetBandImagePath().CStr(), true);
    const std::string pageTemplate = TranslateReportMessage("Page {1} of {2}", locale);
    const float s = m_fontSize;

    for (int i = 0; i < pages; ++i) {
        HPDF_Page page = HPDF_GetPageByIndex(document, static_cast<HPDF_UINT>(i));
        const float w = HPDF_Page_GetWidth(page);
        const float h = HPDF_Page_GetHeight(page);
        SetFill255(page, 0, 0, 0);
        SetStroke255(page, 0, 0, 0);
        HPDF_Page_SetFontAndSize(page, m_font, s);
        const float fs = s;
        if (band != nullptr) HPDF_Page_DrawImage(page, band, 0, 0, w, 46);
        // The format keeps references to its arguments.
        const int pageNumber = i + 1;
        boost::locale::format pageText(pageTemplate);
        pageText % pageNumber % pages;
        const std::string number = pageText.str(locale);
        HPDF_Page_BeginText(page);
        SetFill255(page, 255, 255, 255);
        WriteText(page, m_font, w / 2 - MeasureText(page, m_font, number) / 2, m_marginBottom / 2 - s / 2, number);
        WriteText(page, m_font, w - MeasureText(page, m_font, date) - 6, m_marginBottom / 2 - s / 2, date);
        HPDF_Page_EndText(page);
        if (makersLogo != nullptr) DrawImageInBox(page, makersLogo, 3, 3, 155, 40, false);
        // The title ends before the user's logo, or at the right margin.
        float titleEnd = w - m_marginRight;
        if (logo != nullptr) titleEnd = DrawImageInBox(page, logo, w - 158, h - 43, 155, 40, true).left - 10;
        SetFill255(page, 111, 111, 111);
        HPDF_Page_SetFontAndSize(page, m_font, s * 1.3f);
        std::string shownTitle = title;
        ShortenToWidth(shownTitle, page, titleEnd - m_marginLeft);
        HPDF_Page_BeginText(page);
        WriteText(page, m_font, m_marginLeft, h - (m_marginTop / 2 + fs / 2), shownTitle);
        HPDF_Page_EndText(page);
        SetStroke255(page, 188, 188, 188);
        HPDF_Page_SetLineWidth(page, 1);
        HPDF_Page_MoveTo(page, 0, h - 46);
        HPDF_Page_LineTo(page, w, h - 46);
        HPDF_Page_Stroke(page);
        HPDF_Page_SetLineWidth(page, 1);
        SetStroke255(page, 0, 0, 0);
        SetFill255(page, 0, 0, 0);
        HPDF_Page_SetFontAndSize(page, m_font, s);
    }
    return true;
}
