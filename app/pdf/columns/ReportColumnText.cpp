/*
 * Draws the body cells of the text columns: plain and right-aligned text, text beside an icon, a
 * value with a share bar, and lists of links. Each DrawCell paints the background first when it is
 * switched on, since it would cover anything drawn earlier. The icon columns then move the text
 * right by the icon's room and narrow its box by as much. For link lists, ParseUrlList splits the
 * text and IsLinkAddress decides which entries can be clicked. The bar and link columns set
 * colours of their own and return to black at the end.
 */
#include "pdf/columns/ReportColumnText.h"

#include "pdf/I18nHelpers.h"
#include "pdf/PdfColour.h"
#include "pdf/PdfImageCache.h"
#include "pdf/PdfFonts.h"
#include "pdf/ValueText.h"
#include "report/IpAddress.h"
#include "report/CachedDataHelper.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace Columns {

namespace {

struct Rgb {
    int r, g, b;
};

// lowerBound is a share of the total. Entries must run from the highest bound down, or a low bound
// would catch the shares meant for a higher one.
struct TrafficLight {
    Rgb color;
    double lowerBound;
};

// The first entry whose lower bound the share reaches wins.
constexpr std::array<TrafficLight, 3> kTrafficLightColors{{
    {{150, 255, 164}, 0.95},
    {{255, 236, 119}, 0.90},
    {{255, 89, 79}, 0.0},
}};

// Indexed by the integer part of share x 2.99.
constexpr std::array<Rgb, 3> kShareBarColors{{{57, 84, 129}, {96, 162, 215}, {94, 195, 224}}};

// On a scale of 0 to 1, for SetFillRgb, unlike the Rgb tables above.
constexpr float kLinkColor[3] = {0.26f, 0.61f, 0.84f};

void SetFill(HPDF_Page page, const Rgb& c) { SetFill255(page, c.r, c.g, c.b); }
void SetStroke(HPDF_Page page, const Rgb& c) { SetStroke255(page, c.r, c.g, c.b); }

RenderArea Shifted(const RenderArea& cell, float dx, float dy = 0) {
    RenderArea moved = cell;
    moved.x += dx;
    moved.y += dy;
    return moved;
}

// Moved right and narrowed by the same amount, so the text stays in its cell.
RenderArea ShiftedInside(const RenderArea& cell, float dx) {
    RenderArea moved = Shifted(cell, dx);
    moved.width = std::max(0.0f, cell.width - dx);
    return moved;
}

// An icon numbered in `folder`, else that folder's icon 0; none when the
// program folder cannot be read.
HPDF_Image LoadNumberedIcon(HPDF_Doc document, const char* folder, int32_t number) {
    const std::string base = GetIconFolder();
    if (base.empty()) return nullptr;
    char name[64];
    std::snprintf(name, sizeof name, "/%s/%d.png", folder, static_cast<int>(number));
    if (HPDF_Image image = LoadPdfImage(document, base + name)) return image;
    std::snprintf(name, sizeof name, "/%s/0.png", folder);
    return LoadPdfImage(document, base + name);
}

// An IP address, also one whose last part is masked as "x".
bool IsAddressText(const std::string& text) {
    if (text.size() > 2 && text.back() == 'x' && (text[text.size() - 2] == '.' || text[text.size() - 2] == ':')) {
        return IsIpAddress(text.substr(0, text.size() - 1) + "0");
    }
    return IsIpAddress(text);
}

// A fixed ASCII set, so the split does not follow the locale, and negative chars need no cast as
// they would for std::isspace.
bool IsRegexSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

void CReportColumnPlainText::DrawCell(HPDF_Doc /*document*/, HPDF_Page page, const CellData& data,
                                      const RenderArea& cell, int row, HPDF_TextAlignment align) {
    if (m_drawBackground) DrawCellBackground(page, cell, row);
    // An address is read like a number: cut, it names another host.
    if (IsAddressText(data.text.CStr())) {
        DrawNumberText(page, data.text, cell, align);
    } else {
        DrawCellText(page, data.text, cell, align);
    }
}

void CReportColumnRightAlign::DrawCell(HPDF_Doc /*document*/, HPDF_Page page, const CellData& data,
                                       const RenderArea& cell, int row, HPDF_TextAlignment /*align*/) {
    if (m_drawBackground) DrawCellBackground(page, cell, row);
    DrawNumberText(page, data.text, cell, HPDF_TALIGN_RIGHT);
}

void CReportColumnApp::DrawCell(HPDF_Doc document, HPDF_Page page, const CellData& data, const RenderArea& cell,
                                int row, HPDF_TextAlignment align) {
    if (m_drawBackground) DrawCellBackground(page, cell, row);
    HPDF_Image icon = nullptr;
    // -1 marks a row without an id. Such a row, like one whose own icon fails to load, gets a
    // general icon below: number 1 for kinds 6, 39 and 48, number 2 for the others.
    if (data.number != -1) {
        icon = LoadPdfImage(document, m_favIcons.Path(static_cast<uint32_t>(data.number), data.cachedIcons));
    }
    if (icon == nullptr) {
        const bool service = data.itemKind == 6 || data.itemKind == 39 || data.itemKind == 48;
        icon = LoadPdfImage(document, m_favIcons.Path(service ? 1 : 2, data.cachedIcons));
    }
    const float size = CellIconSize(cell);
    if (icon != nullptr) DrawIconImage(page, icon, cell.x + 2, cell.y + 2, size);
    // The icon's room, with 2 points on each side, is kept even when nothing was drawn, so the
    // text boxes of equally high rows start at the same place.
    DrawCellText(page, data.text, ShiftedInside(cell, size + 4), align);
}

void CReportColumnAppCat::DrawCell(HPDF_Doc document, HPDF_Page page, const CellData& data, const RenderArea& cell,
                                   int row, HPDF_TextAlignment align) {
    if (m_drawBackground) DrawCellBackground(page, cell, row);
    const float size = CellIconSize(cell);
    if (data.number != -1) {
        if (HPDF_Image icon = LoadNumberedIcon(document, "AppCatIcons", data.number)) {
            DrawIconImage(page, icon, cell.x + 2, cell.y + 2, size);
        }
    }
    DrawCellText(page, data.text, ShiftedInside(cell, size + 4), align);
}

void CReportColumnPercentage::DrawCell(HPDF_Doc /*document*/, HPDF_Page page, const CellData& data,
                                       const RenderArea& cell, int row, HPDF_TextAlignment /*align*/) {
    if (m_drawBackground) DrawCellBackground(page, cell, row);
    // The value's box is as wide as ten digits (thirteen for durations), yet
    // leaves the bar a share of the cell at large font sizes.
    const float textWidth = std::min(HPDF_Page_TextWidth(page, m_format == 7 ? "1234567890123" : "1234567890"),
                                     cell.width * 0.6f);
    // In a cell 100 wide, ten digits measuring 50 get their full width; digits measuring 67 are
    // held at 60, which leaves 38 for the bar after the padding.
    RenderArea valueBox = cell;
    valueBox.width = textWidth;
    DrawNumberText(page, data.text, valueBox, HPDF_TALIGN_RIGHT);

    const float bx = cell.x + textWidth;
    const float by = cell.y + 2 * m_padding;
    const float bw = std::max(0.0f, cell.width - textWidth - m_padding);
    const float bh = cell.height - 4 * m_padding;
    SetLineWidthIfChanged(page, 0.4f);
    SetStroke(page, {227, 227, 227});
    SetFill(page, {227, 227, 227});
    PrepareStroke(page);
    PdfRectangle(page, bx, by, bw, bh);
    HPDF_Page_Stroke(page);
    SetLineWidthIfChanged(page, 1.0f);
    SetStroke(page, {0, 0, 0});

    // A total of 0 counts as a share of 0 instead of dividing by it. A value above its total is
    // held at 1, so the bar stays in its frame.
    double share = data.total == 0 ? 0.0 : static_cast<double>(data.value) / static_cast<double>(data.total);
    share = std::min(share, 1.0);
    Rgb color = kShareBarColors[2];
    if (m_format == 8) {
        // The last colour is the start value because a negative share reaches none of the bounds.
        // A share of 0.93 misses 0.95, reaches 0.90 and takes the second colour.
        color = kTrafficLightColors[2].color;
        for (const TrafficLight& light : kTrafficLightColors) {
            if (share >= light.lowerBound) {
                color = light.color;
                break;
            }
        }
    } else {
        // The factor stays under 3 so that a full share gives 2, the last index. 0.3 gives 0, 0.5
        // gives 1 and 0.7 gives 2.
        const int index = static_cast<int>(share * 2.99);
        if (index >= 0 && index < 3) color = kShareBarColors[static_cast<size_t>(index)];
    }
    // A negative share (a negative value) would draw leftwards over the text.
    share = std::max(share, 0.0);
    SetFill(page, color);
    PrepareFill(page);
    PdfRectangle(page, bx, by, bw * static_cast<float>(share), bh);
    HPDF_Page_Fill(page);
    SetFill(page, {0, 0, 0});
}

// The given format is ignored and the base class is told 2, so a caller cannot change it here.
CReportColumnGeo::CReportColumnGeo(int32_t /*format*/, std::string caption, int32_t width, int32_t height)
    : CReportColumn(2, std::move(caption), width, height) {}

void CReportColumnGeo::DrawCell(HPDF_Doc document, HPDF_Page page, const CellData& data, const RenderArea& cell,
                                int row, HPDF_TextAlignment align) {
    if (m_drawBackground) DrawCellBackground(page, cell, row);
    const float size = CellIconSize(cell);
    if (data.number != -1) {
        if (HPDF_Image icon = LoadNumberedIcon(document, "FlagIcons", data.number)) {
            DrawIconImage(page, icon, cell.x + 2, cell.y + 2, size);
        }
    }
    // With a 16-point flag the text box starts at 26, a wider gap than the 4 points of the other
    // icon columns.
    DrawCellText(page, data.text, ShiftedInside(cell, size + 10), align);
}

CReportColumnUser::CReportColumnUser(int32_t /*format*/, std::string caption, int32_t width, int32_t height)
    : CReportColumn(0, std::move(caption), width, height) {}

void CReportColumnUser::DrawCell(HPDF_Doc document, HPDF_Page page, const CellData& data, const RenderArea& cell,
                                 int row, HPDF_TextAlignment align) {
    if (m_drawBackground) DrawCellBackground(page, cell, row);
    // The text box starts at 30 beside a 16-point icon (7 before it and 7 after), at 7 when the
    // picture fails to load, and at the cell's edge when the folder cannot be read.
    float shift = 0;
    const float size = CellIconSize(cell);
    const std::string folder = GetIconFolder();
    if (!folder.empty()) {
        if (HPDF_Image icon = LoadPdfImage(document, folder + "/MiscIcons/user.png")) {
            DrawIconImage(page, icon, cell.x + 7, cell.y + 2, size);
            shift = size + 14;
        } else {
            shift = 7;
        }
    }
    DrawCellText(page, data.text, ShiftedInside(cell, shift), align);
}

std::vector<UrlListEntry> ParseUrlList(const std::string& text) {
    // The entries of the pattern "([^|]+)\s+([^ |]+)\|?", matched as a
    // backtracking regular expression would (the label takes as much as it
    // can), without its recursion on long texts.
    std::vector<UrlListEntry> entries;
    const size_t n = text.size();
    size_t pos = 0;
    while (pos < n) {
        if (text[pos] == '|') {
            ++pos;
            continue;
        }
        const size_t start = pos;
        const size_t segmentEnd = std::min(text.find('|', start), n);
        // The whitespace run that ends the segment, and its last character
        // other than a blank (which can start an address).
        size_t trailing = segmentEnd;
        while (trailing > start && IsRegexSpace(text[trailing - 1])) --trailing;
        size_t trailingNonBlank = std::string::npos;
        for (size_t i = segmentEnd; i > trailing; --i) {
            if (text[i - 1] != ' ') {
                trailingNonBlank = i - 1;
                break;
            }
        }
        size_t labelEnd = std::string::npos;
        size_t addressStart = std::string::npos;
        // Searching from the right gives the longest label, and stopping after start keeps at
        // least one character in it. In "a  b" the second blank is the split, so the label keeps
        // the first.
        for (size_t k = segmentEnd; k-- > start + 1;) {
            if (!IsRegexSpace(text[k])) continue;
            // Inside the trailing run an address can still begin with a tab or line break, as the
            // pattern excludes just the blank and '|' from it: "ab \t" gives the label "ab" and
            // the address "\t".
            if (k >= trailing) {
                if (trailingNonBlank != std::string::npos && trailingNonBlank > k) {
                    labelEnd = k;
                    addressStart = trailingNonBlank;
                    break;
                }
                continue;
            }
            // A character other than whitespace lies between k and trailing, so the loop below
            // needs no bounds test.
            size_t r = k;
            while (IsRegexSpace(text[r])) ++r;
            labelEnd = k;
            addressStart = r;
            break;
        }
        if (labelEnd == std::string::npos) {
            pos = segmentEnd;  // no later start in this segment can match either
            continue;
        }
        size_t addressEnd = addressStart;
        while (addressEnd < n && text[addressEnd] != ' ' && text[addressEnd] != '|') ++addressEnd;
        entries.push_back({text.substr(start, labelEnd - start), text.substr(addressStart, addressEnd - addressStart)});
        // The optional bar is consumed here; after a blank the scan goes on in the same segment.
        pos = addressEnd < n && text[addressEnd] == '|' ? addressEnd + 1 : addressEnd;
    }
    // A text without a match is shown whole, with no address. Once one entry matches, segments
    // without whitespace are left out: "Foo|Bar x" gives just "Bar" with "x".
    if (entries.empty() && !text.empty()) entries.push_back({text, {}});
    return entries;
}

bool IsLinkAddress(const std::string& address) {
    auto startsWith = [&](const char* scheme) {
        const size_t length = std::char_traits<char>::length(scheme);
        if (address.size() <= length) return false;
        for (size_t i = 0; i < length; ++i) {
            const char c = address[i];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != scheme[i]) return false;
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

CReportColumnUrlList::CReportColumnUrlList(int32_t /*format*/, std::string caption, int32_t width, int32_t height)
    : CReportColumn(0, std::move(caption), width, height) {}

void CReportColumnUrlList::DrawCell(HPDF_Doc /*document*/, HPDF_Page page, const CellData& data,
                                    const RenderArea& cell, int row, HPDF_TextAlignment align) {
    if (m_drawBackground) DrawCellBackground(page, cell, row);
    // One text object holds all entries, since each start is taken from where the text before it
    // ended.
    HPDF_Page_BeginText(page);
    float cx = cell.x;
    float cw = cell.width;
    for (const UrlListEntry& entry : ParseUrlList(data.text.CStr())) {
        const bool link = IsLinkAddress(entry.address);
        // An address that is no link is put back behind its label with one blank, so it is still
        // shown.
        CBasicString label((link || entry.address.empty() ? entry.label : entry.label + " " + entry.address).c_str());
        ShortenToWidth(label, page, cw - 2 * m_padding);
        if (link) {
            SetFillRgb(page, kLinkColor[0], kLinkColor[1], kLinkColor[2]);
            SetStrokeRgb(page, kLinkColor[0], kLinkColor[1], kLinkColor[2]);
        } else {
            SetFill(page, {0, 0, 0});
            SetStroke(page, {0, 0, 0});
        }
        PrepareFill(page);
        TextRectUtf8(page, cx + m_padding, cell.y + cell.height - m_padding, cx + cw - m_padding, cell.y + m_padding,
                     label.CStr(), align, GetLocaleForLanguage("en"));
        const HPDF_Point end = HPDF_Page_GetCurrentTextPos(page);
        // The clickable area spans the cell's height from the entry's start to its end; none is
        // made when the text did not move the position. The annotation belongs to the page and not
        // to its content stream, so it can be made while the text object is open.
        if (link && end.x > cx) {
            const HPDF_Rect area{cx, cell.y, end.x, cell.y + cell.height};
            HPDF_Annotation annotation = HPDF_Page_CreateURILinkAnnot(page, area, entry.address.c_str());
            HPDF_LinkAnnot_SetBorderStyle(annotation, 0, 0, 0);
        }
        cw -= end.x - cx;
        cx = end.x + m_padding;
    }
    HPDF_Page_EndText(page);
    SetFill(page, {0, 0, 0});
    SetStroke(page, {0, 0, 0});
}

}  // namespace Columns
