#pragma once

// The icon columns: an icon 16 points wide 7 points into the cell, then a
// label beside it. The icon file comes from the cell (GetIconPath); an icon
// that cannot be loaded takes no room, so the label starts 12 points into
// the cell instead of 28.

#include "pdf/columns/ReportColumn.h"

#include <string>

namespace Columns {

class CReportColumnIcon : public CReportColumn {
public:
    using CReportColumn::CReportColumn;
    void DrawCell(HPDF_Doc document, HPDF_Page page, const CellData& data, const RenderArea& cell, int row,
                  HPDF_TextAlignment align) override;
    // The icon file of a cell; empty when it has none.
    virtual std::string GetIconPath(const CellData& data) = 0;
    // Draws the icon with its lower left corner at the box's x and y; returns
    // the width used: 16, also without an icon file, 0 when loading failed.
    virtual float DrawIcon(HPDF_Doc document, HPDF_Page page, const CellData& data, const RenderArea& box, int row,
                           HPDF_TextAlignment align);
    // The text beside the icon; none by default.
    virtual void DrawLabel(HPDF_Doc document, HPDF_Page page, const CellData& data, const RenderArea& box, int row,
                           HPDF_TextAlignment align);
};

// "RiskIcons/<0..4>.png" by the cell's number; other numbers give icon 0.
class CReportColumnRisk : public CReportColumnIcon {
public:
    using CReportColumnIcon::CReportColumnIcon;
    std::string GetIconPath(const CellData& data) override;
};

// "IpsSeverityIcons/severity_<1..5>.png"; other numbers draw no icon.
class CReportColumnIpsSeverity : public CReportColumnIcon {
public:
    using CReportColumnIcon::CReportColumnIcon;
    std::string GetIconPath(const CellData& data) override;
};

// Advanced-threat severities 0 to 3 as IPS severity icons 1, 2, 3 and 5;
// others draw no icon.
class CReportColumnAtdSeverity : public CReportColumnIcon {
public:
    using CReportColumnIcon::CReportColumnIcon;
    std::string GetIconPath(const CellData& data) override;
};

// "MiscIcons/filetype_<name>.png" by the file extension (exact match), then
// the extension.
class CReportColumnFiletype : public CReportColumnIcon {
public:
    using CReportColumnIcon::CReportColumnIcon;
    std::string GetIconPath(const CellData& data) override;
    void DrawLabel(HPDF_Doc document, HPDF_Page page, const CellData& data, const RenderArea& box, int row,
                   HPDF_TextAlignment align) override;
};

// A cell "<property>|<name>|...": "AppPropIcons/app_prop_<property>.png",
// then the name.
class CReportColumnAppProp : public CReportColumnIcon {
public:
    using CReportColumnIcon::CReportColumnIcon;
    std::string GetIconPath(const CellData& data) override;
    void DrawLabel(HPDF_Doc document, HPDF_Page page, const CellData& data, const RenderArea& box, int row,
                   HPDF_TextAlignment align) override;
};

// The icon name of a file extension: "exe", "apk", "pdf", "rar", "zip",
// "office", else "other".
const char* GetFiletypeIconName(const std::string& extension);

}  // namespace Columns
