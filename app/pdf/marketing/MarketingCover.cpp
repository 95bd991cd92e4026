/*
 * Builds the title page and puts it in front of the pages already in the document. Drawing runs
 * from top to bottom: title image and grey rule, then the title on one or two centred lines, then
 * the headline rows of the first report, and last the band and logo at the foot. The vertical
 * position is handed on from step to step, so the title starts where the image block ends and the
 * headline lines start below the last title line.
 */
#include "core/CustomizationConfigItem.h"
#include "pdf/PdfImageCache.h"
#include "pdf/I18nHelpers.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfFonts.h"
#include "pdf/ReportDocument.h"
#include "pdf/ReportTitles.h"
#include "pdf/ValueText.h"
#include "pdf/marketing/MarketingReport.h"
#include "report/HeadlineReportDataItem.h"
#include "report/ReportMessages.h"
#include "report/SortedReportDataCollection.h"

#include <exception>
#include <string>

namespace {

std::string TrimWhite(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Measures with the font and size currently set on the page, so both must be in place before the
// call. A text 200 wide on a page 600 wide starts at x 200.
void CentredLine(HPDF_Page page, HPDF_Font font, float width, float y, const std::string& text) {
    (void)font;
    TextOutUtf8(page, (width - TextWidthUtf8(page, text)) / 2, y, text);
}

}  // namespace

// A null layout falls back to default settings and a null report leaves the headline lines out, so
// a cover is made in both cases.
void AddMarketingCoverPage(HPDF_Doc doc, const CCustomizationConfigItem* layout,
                           const CSortedReportDataCollection* firstReport) {
    static const CCustomizationConfigItem kDefaultLayout;
    if (layout == nullptr) layout = &kDefaultLayout;
    const float marginLeft = 30.0f;
    const float marginRight = 30.0f;
    const float marginTop = 46.0f;

    HPDF_Page page = nullptr;
    HPDF_Page first = PageAtOrNull(doc, 0);
    // Inserting before page 0 makes the cover the first page; an empty document has nothing to
    // insert before, so there the page is appended.
    page = first != nullptr ? HPDF_InsertPage(doc, first) : HPDF_AddPage(doc);

    HPDF_Font font = GetPdfFont(doc, layout->GetFontName().CStr());
    HPDF_Page_SetSize(page, GetLayoutPageSize(*layout), HPDF_PAGE_PORTRAIT);
    HPDF_Page_SetFontAndSize(page, font, 30);
    HPDF_Page_SetRGBFill(page, 0, 0, 0);
    HPDF_Page_SetRGBStroke(page, 0, 0, 0);
    const std::locale& locale = GetLocaleForLanguage(layout->GetLanguage());
    const float w = HPDF_Page_GetWidth(page);
    const float h = HPDF_Page_GetHeight(page);

    float y0 = h / 2 + 50;
    if (HPDF_Image image = LoadPdfImage(doc, layout->GetTitleImage().CStr())) {
        float iw = static_cast<float>(HPDF_Image_GetWidth(image));
        float ih = static_cast<float>(HPDF_Image_GetHeight(image));
        // Limits are cut to whole points: a page 595 by 842 leaves 535 by 325. An image of 1070 by
        // 400 first becomes 535 by 200 and then passes the height test; both steps keep the ratio.
        const float maxW = static_cast<float>(static_cast<int>(w - marginLeft - marginRight));
        const float maxH = static_cast<float>(static_cast<int>(h / 2 - marginTop - 50));
        if (iw > maxW) {
            ih = static_cast<float>(static_cast<int>(maxW * ih / iw));
            iw = maxW;
        }
        if (ih > maxH) {
            iw = static_cast<float>(static_cast<int>(maxH * iw / ih));
            ih = maxH;
        }
        HPDF_Page_DrawImage(page, image, (w - iw) / 2, h - 50 - ih, iw, ih);
        HPDF_Page_SetRGBStroke(page, 188 / 255.0f, 188 / 255.0f, 188 / 255.0f);
        HPDF_Page_SetLineWidth(page, 2);
        HPDF_Page_MoveTo(page, 30, h / 2 + 25);
        HPDF_Page_LineTo(page, w - 30, h / 2 + 25);
        HPDF_Page_Stroke(page);
        y0 = h / 2;
    }
    HPDF_Page_SetLineWidth(page, 1);

    HPDF_Page_BeginText(page);
    HPDF_Page_SetRGBFill(page, 38 / 255.0f, 111 / 255.0f, 183 / 255.0f);
    HPDF_Page_SetRGBStroke(page, 38 / 255.0f, 111 / 255.0f, 183 / 255.0f);
    HPDF_Page_SetTextRenderingMode(page, HPDF_FILL_THEN_STROKE);
    const std::string title = TranslateReportMessage("MARKETING_REPORT_TITLE", locale);
    // Without an image this is half the page height, since y0 started 50 above it; below an image
    // the title sits 50 lower, clear of the grey rule.
    float y = y0 - 50;
    if (TextWidthUtf8(page, title) > w) {
        const int middle = static_cast<int>(title.size() / 2);
        int split = FindWordBoundary(title, middle, locale);
        if (split <= 0) {
            split = middle;
            // Keep the split off the middle of a UTF-8 character.
            while (split > 0 && (static_cast<unsigned char>(title[static_cast<size_t>(split)]) & 0xC0) == 0x80)
                --split;
        }
        CentredLine(page, font, w, y, TrimWhite(title.substr(0, static_cast<size_t>(split))));
        y -= 50;
        CentredLine(page, font, w, y, TrimWhite(title.substr(static_cast<size_t>(split))));
    } else {
        CentredLine(page, font, w, y, title);
    }

    HPDF_Page_SetRGBFill(page, 111 / 255.0f, 111 / 255.0f, 111 / 255.0f);
    if (firstReport != nullptr) {
        auto headline = firstReport->SubReports().find(3);
        if (headline != firstReport->SubReports().end() && headline->second) {
            float lineY = y - 40;
            HPDF_Page_SetFontAndSize(page, font, 24);
            HPDF_Page_SetTextRenderingMode(page, HPDF_FILL);
            for (const auto& row : headline->second->GetItems()) {
                const auto* line = dynamic_cast<const CHeadlineReportDataItem*>(row.get());
                if (line == nullptr || IsBlankHeadlineLine(*line)) continue;
                std::string text;
                try {
                    text = GetHeadlineText(*line, locale);
                } catch (const std::exception&) {
                    continue;
                }
                // The position moves down only once a text is in hand, so blank, foreign or
                // failing rows leave no gap.
                lineY -= 30;
                ShortenToWidth(text, page, w - marginLeft - marginRight);
                CentredLine(page, font, w, lineY, text);
            }
        }
    }
    HPDF_Page_SetTextRenderingMode(page, HPDF_FILL);
    HPDF_Page_EndText(page);

    if (HPDF_Image band = LoadPdfImage(doc, layout->GetBandImagePath().CStr())) HPDF_Page_DrawImage(page, band, 0, 0, w, 46);
    if (HPDF_Image logo = LoadPdfImage(doc, layout->GetDefaultLogoPath().CStr())) DrawImageInBox(page, logo, 3, 3, 155, 40, false);
    HPDF_Page_SetRGBFill(page, 0, 0, 0);
    HPDF_Page_SetRGBStroke(page, 0, 0, 0);
}
