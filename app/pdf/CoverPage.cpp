// The standard report's cover page.

#include "pdf/PdfColour.h"

#include "core/CustomizationConfigItem.h"
#include "pdf/I18nHelpers.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfFonts.h"
#include "pdf/PdfImageCache.h"
#include "pdf/ReportDocument.h"
#include "pdf/ValueText.h"
#include "report/SortedReportDataCollection.h"

#include <boost/locale/boundary.hpp>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace {

std::string TrimBlanks(const std::string& text) {
    // All four blanks are ASCII, so the byte search cannot cut into a UTF-8 character; a
    // full-width space is kept.
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Where a title may be split: line-break opportunities that are also word
// boundaries (Japanese breaks between any two characters, but a title should
// not be split inside a word); the plain opportunities when none is both.
std::vector<size_t> TitleSplitPoints(const std::string& title, const std::locale& locale) {
    std::vector<size_t> opportunities;
    // Walks backwards, each point found being the next search limit, and inserts at the front so
    // that the list comes out ascending. The search looks strictly before its offset, so the
    // offset shrinks every time and the loop ends; an empty title never enters it.
    for (int offset = static_cast<int>(title.size()) - 1; offset > 0;) {
        const int point = FindWordBoundary(title, offset, locale);
        if (point <= 0) break;
        opportunities.insert(opportunities.begin(), static_cast<size_t>(point));
        offset = point;
    }
    std::set<size_t> words;
    namespace boundary = boost::locale::boundary;
    const boundary::sboundary_point_index index(boundary::word, title.begin(), title.end(), locale);
    for (const auto& point : index) words.insert(static_cast<size_t>(point.iterator() - title.begin()));
    std::vector<size_t> points;
    for (size_t point : opportunities) {
        if (words.count(point) != 0) points.push_back(point);
    }
    return points.empty() ? opportunities : points;
}

// The longest leading part of `text` that fits `width`: up to a split point
// when one fits, else cut between characters.
size_t FittingPart(HPDF_Page page, const std::string& text, float width, const std::vector<size_t>& points) {
    // Longest part first. The width is measured without the blanks at the cut, but the returned
    // offset still counts them, so they leave the rest together with this part.
    for (auto point = points.rbegin(); point != points.rend(); ++point) {
        if (*point < text.size() && TextWidthUtf8(page, TrimBlanks(text.substr(0, *point))) <= width) return *point;
    }
    size_t cut = 0;
    for (size_t length = 1; length <= text.size(); ++length) {
        // A next byte of the form 10xxxxxx belongs to the same UTF-8 character: for a two-byte
        // character, length 1 is skipped and length 2 is measured.
        if (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) continue;
        if (cut != 0 && TextWidthUtf8(page, text.substr(0, length)) > width) break;
        cut = length;  // at least one character, so that every line takes some
    }
    return cut;
}

}  // namespace

std::vector<std::string> SplitCoverTitle(HPDF_Page page, const std::string& title, float width,
                                         const std::locale& locale) {
    if (TextWidthUtf8(page, title) <= width) return {title};
    const std::vector<size_t> points = TitleSplitPoints(title, locale);
    // Two lines, split at the point nearest the middle where both fit.
    std::vector<size_t> byDistance = points;
    const size_t middle = title.size() / 2;
    // Offsets are unsigned, so the smaller is taken from the larger. For 20 bytes the middle is
    // 10, and points 4, 9 and 13 lie 6, 1 and 3 away, to be tried as 9, 13, 4.
    auto distance = [&](size_t point) { return point > middle ? point - middle : middle - point; };
    // Stable, so that of two points equally far from the middle the earlier one is tried first.
    std::stable_sort(byDistance.begin(), byDistance.end(),
                     [&](size_t a, size_t b) { return distance(a) < distance(b); });
    for (size_t point : byDistance) {
        const std::string first = TrimBlanks(title.substr(0, point));
        const std::string second = TrimBlanks(title.substr(point));
        if (TextWidthUtf8(page, first) <= width && TextWidthUtf8(page, second) <= width) return {first, second};
    }
    // Three lines, each as full as it can be; the last ends in "..." when
    // the title goes on.
    std::vector<std::string> lines;
    std::string rest = title;
    while (lines.size() < kCoverTitleLines - 1 && TextWidthUtf8(page, TrimBlanks(rest)) > width) {
        std::vector<size_t> restPoints;
        // The points are offsets into the whole title and the rest is its untrimmed tail, so they
        // move by what has been taken. With 12 of 30 bytes consumed, point 20 becomes 8 and point
        // 12 drops out.
        const size_t consumed = title.size() - rest.size();
        for (size_t point : points) {
            if (point > consumed) restPoints.push_back(point - consumed);
        }
        const size_t cut = FittingPart(page, rest, width, restPoints);
        lines.push_back(TrimBlanks(rest.substr(0, cut)));
        rest.erase(0, cut);
    }
    std::string last = TrimBlanks(rest);
    ShortenToWidth(last, page, width);
    if (!last.empty()) lines.push_back(last);
    return lines;
}

void CReportDocument::AddCoverPage(HPDF_Doc document, const CSortedReportDataCollection* firstReport) {
    CCustomizationConfigItem& layout = Layout();
    HPDF_Page first = PageAtOrNull(document, 0);
    HPDF_Page page = first != nullptr ? HPDF_InsertPage(document, first) : HPDF_AddPage(document);
    HPDF_Font font = GetPdfFont(document, layout.GetFontName().CStr());
    HPDF_Page_SetSize(page, GetLayoutPageSize(layout), HPDF_PAGE_PORTRAIT);
    // Set before the title is split: SplitCoverTitle is given only the page to measure with.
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
        // With this limit the image's lower edge stays at least m_marginTop above the middle of
        // the page.
        const float maxH = std::trunc(h / 2 - m_marginTop - 50);
        // Shrinks only, width first, and keeps the proportions; the other side is scaled before
        // this one is overwritten. With limits 500 by 150, an image of 1000 by 400 becomes 500 by
        // 200 and then 375 by 150.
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
    // Back from the rule's width of 2: the title's glyphs are outlined with this line width.
    HPDF_Page_SetLineWidth(page, 1);

    HPDF_Page_BeginText(page);
    SetFill255(page, 38, 111, 183);
    SetStroke255(page, 38, 111, 183);
    HPDF_Page_SetTextRenderingMode(page, HPDF_FILL_THEN_STROKE);
    const std::string title = layout.GetReportTitle().CStr();
    // On a page 842 high the first title line sits at 441, or at 391 when an image is shown, below
    // the rule at 446.
    float y = y0 - 30;
    auto centred = [&](const std::string& line, float atY) {
        WriteText(page, font, (w - MeasureText(page, font, line)) / 2, atY, line);
    };
    // One of the table's own locales, since the line-break search finds its language by comparing
    // locales.
    const std::locale& locale = GetLocaleForLanguage(layout.GetLanguage());
    bool firstLine = true;
    for (const std::string& line : SplitCoverTitle(page, title, w - m_marginLeft - m_marginRight, locale)) {
        if (!firstLine) y -= 50;
        firstLine = false;
        centred(line, y);
    }
    SetFill255(page, 111, 111, 111);
    HPDF_Page_SetFontAndSize(page, font, 24);
    HPDF_Page_SetTextRenderingMode(page, HPDF_FILL);
    if (firstReport != nullptr) centred(FormatReportDate(firstReport->GetReportTime()), y - 80);
    HPDF_Page_EndText(page);

    // Images may not be drawn inside a text block, so this waits for its end; the logo comes after
    // the band to lie on top of it.
    if (HPDF_Image band = LoadPdfImage(document, layout.GetBandImagePath().CStr(), true)) {
        HPDF_Page_DrawImage(page, band, 0, 0, w, 46);
    }
    if (HPDF_Image logo = LoadPdfImage(document, layout.GetDefaultLogoPath().CStr())) {
        DrawImageInBox(page, logo, 3, 3, 155, 40, false);
    }
    SetFill255(page, 0, 0, 0);
    SetStroke255(page, 0, 0, 0);
}
