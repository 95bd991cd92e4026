/*
 * Draws table cells that show an icon with room for a label beside it. DrawCell fixes the order of
 * background, icon and label, because the label's start depends on the width DrawIcon returns. The
 * concrete columns turn the cell's text into a file path in GetIconPath and, where they show text,
 * override DrawLabel. An empty path draws nothing but keeps the icon's room, unlike a file that
 * fails to load.
 */
#include "pdf/columns/ReportColumnIcon.h"

#include "pdf/PdfImageCache.h"
#include "report/WireNumbers.h"

#include <algorithm>
#include <string>

namespace Columns {

namespace {

struct FiletypeIcon {
    const char* extension;
    const char* icon;
};

// Keys carry the dot and are lower case, so "exe" and ".EXE" both end up as "other".
constexpr FiletypeIcon kFiletypeIcons[] = {
    {".exe", "exe"},     {".msi", "exe"},     {".apk", "apk"},     {".pdf", "pdf"},     {".rar", "rar"},
    {".zip", "zip"},     {".doc", "office"},  {".docx", "office"}, {".ppt", "office"},  {".pps", "office"},
    {".pptx", "office"}, {".ppsx", "office"}, {".xls", "office"},  {".xlsx", "office"},
};

constexpr float kIconWidth = 16.0f;

std::string IpsSeverityIconPath(int64_t severity) {
    if (severity < 1 || severity > 5) return {};
    const std::string folder = GetIconFolder();
    if (folder.empty()) return {};
    return folder + "/IpsSeverityIcons/severity_" + std::to_string(severity) + ".png";
}

// The parts of a "<a>|<b>|..." text: before the first '|' and between the
// first and the next '|'; both the whole text when it has no '|'.
std::string PartBeforeBar(const std::string& text) { return text.substr(0, text.find('|')); }
// For "4|Mail|x" the bars are at 1 and 6, so the four characters from 2 give "Mail". A text that
// ends in its first bar gives an empty part.
std::string PartAfterBar(const std::string& text) {
    const size_t bar = text.find('|');
    if (bar == std::string::npos) return text;
    const size_t next = text.find('|', bar + 1);
    return text.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
}

// The right edge stays where it is: a cell 50 wide shifted by 28 leaves 22.
RenderArea LabelBox(const RenderArea& cell, float shift) {
    RenderArea box = cell;
    box.x += shift;
    box.width = std::max(0.0f, cell.width - shift);
    return box;
}

}  // namespace

const char* GetFiletypeIconName(const std::string& extension) {
    for (const FiletypeIcon& entry : kFiletypeIcons) {
        if (extension == entry.extension) return entry.icon;
    }
    return "other";
}

void CReportColumnIcon::DrawCell(HPDF_Doc document, HPDF_Page page, const CellData& data, const RenderArea& cell,
                                 int row, HPDF_TextAlignment align) {
    if (m_drawBackground) DrawCellBackground(page, cell, row);
    RenderArea iconBox = cell;
    iconBox.x += 7;
    iconBox.y += 2;
    // The box keeps the cell's height, from which DrawIcon derives the size. A row 16 high has a
    // 12-point icon, so its label starts at 24.
    const float used = DrawIcon(document, page, data, iconBox, row, align);
    // The label keeps to its cell.
    DrawLabel(document, page, data, LabelBox(cell, used + 7 + 5), row, align);
}

float CReportColumnIcon::DrawIcon(HPDF_Doc document, HPDF_Page page, const CellData& data, const RenderArea& box,
                                  int /*row*/, HPDF_TextAlignment /*align*/) {
    const std::string path = GetIconPath(data);
    const float size = std::min(kIconWidth, CellIconSize(box));
    // Returning the size without drawing keeps the label in line with those of rows that have an
    // icon.
    if (path.empty()) return size;
    HPDF_Image icon = LoadPdfImage(document, path);
    if (icon == nullptr) return 0;
    DrawIconImage(page, icon, box.x, box.y, size);
    return size;
}

// The risk and severity columns keep this empty label, so their number shows as an icon alone.
void CReportColumnIcon::DrawLabel(HPDF_Doc /*document*/, HPDF_Page /*page*/, const CellData& /*data*/,
                                  const RenderArea& /*box*/, int /*row*/, HPDF_TextAlignment /*align*/) {}

std::string CReportColumnRisk::GetIconPath(const CellData& data) {
    int64_t risk = LeadingInt64(data.text.CStr());
    if (risk < 0 || risk > 4) risk = 0;
    const std::string folder = GetIconFolder();
    if (folder.empty()) return {};
    return folder + "/RiskIcons/" + std::to_string(risk) + ".png";
}

std::string CReportColumnIpsSeverity::GetIconPath(const CellData& data) {
    return IpsSeverityIconPath(LeadingInt64(data.text.CStr()));
}

std::string CReportColumnAtdSeverity::GetIconPath(const CellData& data) {
    static constexpr int64_t kIpsSeverityOf[] = {1, 2, 3, 5};
    const int64_t severity = LeadingInt64(data.text.CStr());
    // Must come before the lookup, as the severity is the index: 3 gives icon 5, and 4 would read
    // past the table.
    if (severity < 0 || severity > 3) return {};
    return IpsSeverityIconPath(kIpsSeverityOf[severity]);
}

std::string CReportColumnFiletype::GetIconPath(const CellData& data) {
    const std::string folder = GetIconFolder();
    if (folder.empty()) return {};
    return folder + "/MiscIcons/filetype_" + GetFiletypeIconName(data.text.CStr()) + ".png";
}

void CReportColumnFiletype::DrawLabel(HPDF_Doc /*document*/, HPDF_Page page, const CellData& data,
                                      const RenderArea& box, int /*row*/, HPDF_TextAlignment /*align*/) {
    // Left whatever alignment the table passes, so that the text stays beside its icon.
    DrawCellText(page, data.text, box, HPDF_TALIGN_LEFT);
}

// Without a bar the whole text goes into the file name, and DrawLabel shows the same text.
std::string CReportColumnAppProp::GetIconPath(const CellData& data) {
    const std::string folder = GetIconFolder();
    if (folder.empty()) return {};
    return folder + "/AppPropIcons/app_prop_" + PartBeforeBar(data.text.CStr()) + ".png";
}

void CReportColumnAppProp::DrawLabel(HPDF_Doc /*document*/, HPDF_Page page, const CellData& data,
                                     const RenderArea& box, int /*row*/, HPDF_TextAlignment /*align*/) {
    DrawCellText(page, CBasicString(PartAfterBar(data.text.CStr()).c_str()), box, HPDF_TALIGN_LEFT);
}

}  // namespace Columns
