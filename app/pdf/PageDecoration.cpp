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
#include <utility>

// Puts the running header and footer on the pages of a finished report. DecoratePages works once
// the pages exist, because each footer states the page total; it takes one PageFrame from
// StandardPageFrame and passes it to DrawPageFrame for every page. The text helpers ignore their
// font argument and use the page's current font and size, so these must be set before measuring or
// writing. Drawing goes from back to front: band, plates, footer text, then logos and title.
HPDF_Page PageAtOrNull(HPDF_Doc document, unsigned index) {
    // Past the last page is an expected answer here, not a libharu error.
    if (document == nullptr || document->page_list == nullptr || index >= document->page_list->count) return nullptr;
    // A throwing error handler and a plain null result both end at the reset below, so no pending
    // error stays on the document to disturb later libharu calls.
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

// Scales the image, up or down, by the smaller of the two ratios, so it keeps its proportions and
// is centred vertically. A 310 by 40 image in a 155 by 40 box at (3, 3) gets scale 0.5 and fills
// left 3, bottom 13, right 158, top 33.
HPDF_Rect FitImageInBox(HPDF_Image image, float x, float y, float width, float height, bool alignRight) {
    const float iw = static_cast<float>(HPDF_Image_GetWidth(image));
    const float ih = static_cast<float>(HPDF_Image_GetHeight(image));
    // An image without a size would divide by zero below; the whole box is the answer instead.
    if (iw <= 0 || ih <= 0) return HPDF_Rect{x, y, x + width, y + height};
    const float scale = std::min(width / iw, height / ih);
    const float w = iw * scale;
    const float h = ih * scale;
    const float left = alignRight ? x + width - w : x;
    const float bottom = y + (height - h) / 2;
    return HPDF_Rect{left, bottom, left + w, bottom + h};
}

// Returns the rectangle really covered, not the box, so a caller can place text right up to a
// narrow image.
HPDF_Rect DrawImageInBox(HPDF_Page page, HPDF_Image image, float x, float y, float width, float height,
                         bool alignRight) {
    const HPDF_Rect drawn = FitImageInBox(image, x, y, width, height, alignRight);
    HPDF_Page_DrawImage(page, image, drawn.left, drawn.bottom, drawn.right - drawn.left, drawn.top - drawn.bottom);
    return drawn;
}

namespace {

// The plate behind a footer text on the band: white on this blue reads at
// about 7 : 1 whatever the band image shows beneath.
constexpr int kFooterPlate[3] = {30, 88, 148};
// Without a band the footer is written in dark grey on the white page.
constexpr int kFooterTextWithoutBand[3] = {80, 80, 80};
// The header title is never larger than this, so it stays above the rule.
constexpr float kLargestTitleSize = 20.0f;
constexpr float kSmallestFooterSize = 4.0f;

// Font metrics are in thousandths of the size, and the descent is normally negative. With ascent
// 905, descent -212 and size 10, the plate starts 4.12 below the baseline and is 15.17 high: 2
// points of padding above and below, 4 at each side.
void DrawFooterPlate(HPDF_Page page, HPDF_Font font, float size, float x, float baseline, float width) {
    const float ascent = static_cast<float>(HPDF_Font_GetAscent(font)) * size / 1000.0f;
    const float descent = static_cast<float>(HPDF_Font_GetDescent(font)) * size / 1000.0f;
    SetFill255(page, kFooterPlate[0], kFooterPlate[1], kFooterPlate[2]);
    HPDF_Page_Rectangle(page, x - 4, baseline + descent - 2, width + 8, ascent - descent + 4);
    HPDF_Page_Fill(page);
}

}  // namespace

// The left edge of `footer` comes from the width of `centredAs`, so a footer longer than that
// grows to the right only. All positions are in points from the bottom left corner.
void DrawPageFrame(HPDF_Page page, const PageFrame& frame, const std::string& footer, const std::string& centredAs,
                   const std::string& date) {
    const float w = HPDF_Page_GetWidth(page);
    const float h = HPDF_Page_GetHeight(page);
    const float s = frame.fontSize;
    SetFill255(page, 0, 0, 0);
    SetStroke255(page, 0, 0, 0);
    HPDF_Page_SetFontAndSize(page, frame.font, s);
    if (frame.band != nullptr) HPDF_Page_DrawImage(page, frame.band, 0, 0, w, 46);
    // The page number keeps clear of the maker's logo and of the date: at
    // large sizes and on narrow pages the footer is written smaller.
    const float logoEnd = frame.makersLogo != nullptr ? FitImageInBox(frame.makersLogo, 3, 3, 155, 40, false).right : 0;
    float size = s;
    float centredWidth = MeasureText(page, frame.font, centredAs);
    float footerWidth = MeasureText(page, frame.font, footer);
    float dateWidth = date.empty() ? 0 : MeasureText(page, frame.font, date);
    // Captures by reference, so each call sees the widths measured last. On a page 595 wide with
    // the logo ending at 158, a 50-wide footer and a 120-wide date, left is 272.5 (at least 164)
    // and right is 322.5 plus 10 (at most 469): it fits.
    auto fits = [&] {
        const float left = w / 2 - centredWidth / 2;
        const float right = std::max(left + footerWidth, w / 2 + centredWidth / 2);
        return left >= logoEnd + 6 && right + (date.empty() ? 0 : 10) <= w - dateWidth - 6;
    };
    // Ends at the smallest size even if the texts still don't fit; they are then drawn anyway.
    // Widths depend on the page's current size, so all three are measured again after each step.
    while (size > kSmallestFooterSize && !fits()) {
        size = std::max(kSmallestFooterSize, size - 0.5f);
        HPDF_Page_SetFontAndSize(page, frame.font, size);
        centredWidth = MeasureText(page, frame.font, centredAs);
        footerWidth = MeasureText(page, frame.font, footer);
        dateWidth = date.empty() ? 0 : MeasureText(page, frame.font, date);
    }
    // Raises the baseline by half of what the size lost, which keeps smaller text centred at the
    // same height: from 10 to 8 points it moves up 1.
    const float footerY = frame.footerY + (s - size) / 2;
    const float footerX = w / 2 - centredWidth / 2;
    const float dateX = w - dateWidth - 6;
    // The plates are paths and must be filled before the text object is opened. They also change
    // the fill colour, so white is set after them.
    if (frame.band != nullptr) {
        DrawFooterPlate(page, frame.font, size, footerX, footerY, footerWidth);
        if (!date.empty()) DrawFooterPlate(page, frame.font, size, dateX, footerY, dateWidth);
        SetFill255(page, 255, 255, 255);
    } else {
        SetFill255(page, kFooterTextWithoutBand[0], kFooterTextWithoutBand[1], kFooterTextWithoutBand[2]);
    }
    HPDF_Page_BeginText(page);
    WriteText(page, frame.font, footerX, footerY, footer);
    if (!date.empty()) WriteText(page, frame.font, dateX, footerY, date);
    HPDF_Page_EndText(page);
    if (frame.makersLogo != nullptr) DrawImageInBox(page, frame.makersLogo, 3, 3, 155, 40, false);
    // The title ends before the user's logo, or at the right margin.
    float titleEnd = w - frame.marginRight;
    // A 40 by 40 logo on a page 595 wide starts at 552, so the title may run to 542.
    if (frame.logo != nullptr) titleEnd = DrawImageInBox(page, frame.logo, w - 158, h - 43, 155, 40, true).left - 10;
    SetFill255(page, 111, 111, 111);
    const float titleSize = std::min(frame.titleSize, kLargestTitleSize);
    HPDF_Page_SetFontAndSize(page, frame.font, titleSize);
    std::string title = frame.title;
    // Shortens a copy, since the same frame serves the following pages. The title's font and size
    // are already set on the page by now.
    if (frame.fitTitle) ShortenToWidth(title, page, titleEnd - frame.marginLeft);
    HPDF_Page_BeginText(page);
    WriteText(page, frame.font, frame.marginLeft, h - (frame.marginTop / 2 + std::min(s, kLargestTitleSize) / 2),
              title);
    HPDF_Page_EndText(page);
    SetStroke255(page, 188, 188, 188);
    HPDF_Page_SetLineWidth(page, 1);
    HPDF_Page_MoveTo(page, 0, h - 46);
    HPDF_Page_LineTo(page, w, h - 46);
    HPDF_Page_Stroke(page);
    HPDF_Page_SetLineWidth(page, 1);
    // Without `restore` the page keeps the title's font size and the grey colours, so whoever
    // draws next must set their own.
    if (!frame.restore) return;
    SetStroke255(page, 0, 0, 0);
    SetFill255(page, 0, 0, 0);
    HPDF_Page_SetFontAndSize(page, frame.font, s);
}

std::string CReportDocument::FormatReportDate(const struct tm& time) {
    const std::locale& locale = GetLocaleForLanguage(Layout().GetLanguage());
    return FormatLongDate(time, GetTimeLocaleForLanguage(locale));
}

// Copies the current font, size and margins, so these must be set beforehand; DecoratePages calls
// EnsureFont first. An image that is null here is skipped by DrawPageFrame.
PageFrame CReportDocument::StandardPageFrame(HPDF_Doc document, std::string title) {
    CCustomizationConfigItem& layout = Layout();
    // The images load in this order: logo, maker's logo, band.
    HPDF_Image logo = LoadPdfImage(document, layout.GetLogoImage().CStr());
    HPDF_Image makersLogo = LoadPdfImage(document, layout.GetDefaultLogoPath().CStr());
    HPDF_Image band = LoadPdfImage(document, layout.GetBandImagePath().CStr(), true);
    return PageFrame{.font = m_font,
                     .fontSize = m_fontSize,
                     .marginLeft = m_marginLeft,
                     .marginRight = m_marginRight,
                     .marginTop = m_marginTop,
                     .footerY = m_marginBottom / 2 - m_fontSize / 2,
                     .band = band,
                     .makersLogo = makersLogo,
                     .logo = logo,
                     .title = std::move(title),
                     .titleSize = m_fontSize};
}

bool CReportDocument::DecoratePages(HPDF_Doc document, const CSortedReportDataCollection* firstReport) {
    CCustomizationConfigItem& layout = Layout();
    EnsureFont(document);
    const std::locale locale = GetLocaleForLanguage(layout.GetLanguage());
    const std::string title = layout.GetReportTitle().CStr();
    // Without a first report the date stays empty, and DrawPageFrame then neither draws it nor
    // reserves room for it.
    const std::string date = firstReport != nullptr ? FormatReportDate(firstReport->GetReportTime()) : std::string();
    const int pages = DocumentPageCount(document);
    if (pages == 0) return true;
    PageFrame frame = StandardPageFrame(document, title);
    // A body size of 10 gives a title of 13; from 16 upwards the product passes 20 and
    // DrawPageFrame caps it.
    frame.titleSize = m_fontSize * 1.3f;
    frame.fitTitle = true;
    const std::string pageTemplate = TranslateReportMessage("Page {1} of {2}", locale);
    for (int i = 0; i < pages; ++i) {
        HPDF_Page page = HPDF_GetPageByIndex(document, static_cast<HPDF_UINT>(i));
        // The format keeps references to its arguments.
        const int pageNumber = i + 1;
        boost::locale::format pageText(pageTemplate);
        pageText % pageNumber % pages;
        const std::string number = pageText.str(locale);
        // The same text is passed as footer and as `centredAs`, which centres the page number
        // exactly.
        DrawPageFrame(page, frame, number, number, date);
    }
    return true;
}
