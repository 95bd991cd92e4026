// The standard report's cover page.

#include "pdf/PdfColour.h"

#include "core/CustomizationConfigItem.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfFonts.h"
#include "pdf/PdfImageCache.h"
#include "pdf/ReportDocument.h"
#include "report/SortedReportDataCollection.h"

#include <cmath>

namespace {

std::string TrimBlanks(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

// Where a cover title too wide for the page is split: the first blank at or
// after its middle byte; without one, the last blank before it; without any
// blank, the middle byte moved back to a character boundary.
size_t FindCoverTitleSplit(const std::string& title) {
    const size_t middle = title.size() / 2;
    size_t split = title.find(' ', middle);
    if (split == std::string::npos) split = title.rfind(' ', middle);
    if (split != std::string::npos && split > 0) return split;
    split = middle;
    while (split > 0 && (static_cast<unsigned char>(title[split]) & 0xC0) == 0x80) --split;
    return split;
}

void CReportDocument::AddCoverPage(HPDF_Doc document, const CSortedReportDataCollection* firstReport) {
    CCustomizationConfigItem& layout = Layout();
    HPDF_Page first = PageAtOrNull(document, 0);
    HPDF_Page page = first != nullptr ? HPDF_InsertPage(document, first) : HPDF_AddPage(document);
    HPDF_Font font = GetPdfFont(document, layout.GetFontName().CStr());
    HPDF_Page_SetSize(page, GetLayoutPageSize(layout), HPDF_PAGE_PORTRAIT);
    HPDF_Page_SetFontAndSize(page, font, 30);
    SetFill255(page, 0, 0, 0);
    SetStroke255(page, 0, 0, 0);
    const float w = HPDF_Page_GetWidth(page);
    const float h = HPDF_Page_GetHeight(page);

    float y0 = h / 2 + 50;
    if (HPDF_Image image = LoadPdfImage(document, layout.GetTitleImage().CStr())) {
        float iw = static_cast<float>(HPDF_Image_GetWidth(image));
        float ih = static_cast<float>(HPDF_Image_GetHeight(image));
        const float maxW = std::trunc(w - m_marginLeft - m_marginRight);
        const float maxH = std::trunc(h / 2 - m_marginTop - 50);
        if (iw > maxW) {
            ih = std::trunc(maxW * ih / iw);
            iw = maxW;
        }
        if (ih > maxH) {
            iw = std::trunc(maxH * iw / ih);
            ih = maxH;
        }
        HPDF_Page_DrawImage(page, image, (w - iw) / 2, h - 50 - ih, iw, ih);
        SetStroke255(page, 188, 188, 188);
        HPDF_Page_SetLineWidth(page, 2);
        HPDF_Page_MoveTo(page, 30, h / 2 + 25);
        HPDF_Page_LineTo(page, w - 30, h / 2 + 25);
        HPDF_Page_Stroke(page);
        y0 = h / 2;
    }
    HPDF_Page_SetLineWidth(page, 1);

    HPDF_Page_BeginText(page);
    SetFill255(page, 38, 111, 183);
    SetStroke255(page, 38, 111, 183);
    HPDF_Page_SetTextRenderingMode(page, HPDF_FILL_THEN_STROKE);
    const std::string title = layout.GetReportTitle().CStr();
    float y = y0 - 30;
    auto centred = [&](const std::string& line, float atY) {
        WriteText(page, font, (w - MeasureText(page, font, line)) / 2, atY, line);
    };
    if (MeasureText(page, font, title) > w) {
        const size_t split = FindCoverTitleSplit(title);
        centred(TrimBlanks(title.substr(0, split)), y);
        y -= 50;
        centred(TrimBlanks(title.substr(split)), y);
    } else {
        centred(title, y);
    }
    SetFill255(page, 111, 111, 111);
    HPDF_Page_SetFontAndSize(page, font, 24);
    HPDF_Page_SetTextRenderingMode(page, HPDF_FILL);
    if (firstReport != nullptr) centred(FormatReportDate(firstReport->GetReportTime()), y - 80);
    HPDF_Page_EndText(page);

    if (HPDF_Image band = LoadPdfImage(document, layout.GetBandImagePath().CStr(), true)) {
        HPDF_Page_DrawImage(page, band, 0, 0, w, 46);
    }
    if (HPDF_Image logo = LoadPdfImage(document, layout.GetDefaultLogoPath().CStr())) {
        HPDF_Page_DrawImage(page, logo, 3, 3, 155, 40);
    }
    SetFill255(page, 0, 0, 0);
    SetStroke255(page, 0, 0, 0);
}
