#pragma once

// The text columns: plain and right-aligned text, text beside an application,
// category, country or user icon, a value with its share bar, and a line of
// web links.

#include "pdf/FavIconPaths.h"
#include "pdf/columns/ReportColumn.h"

#include <string>
#include <vector>

namespace Columns {

// The text in the caller's alignment.
class CReportColumnPlainText : public CReportColumn {
public:
    using CReportColumn::CReportColumn;
    void DrawCell(HPDF_Doc document, HPDF_Page page, const CellData& data, const RenderArea& cell, int row,
                  HPDF_TextAlignment align) override;
};

// The text right-aligned, whatever the caller asks.
class CReportColumnRightAlign : public CReportColumn {
public:
    using CReportColumn::CReportColumn;
    void DrawCell(HPDF_Doc document, HPDF_Page page, const CellData& data, const RenderArea& cell, int row,
                  HPDF_TextAlignment align) override;
};

// The application's favicon (by `number`, else the generic one: 1 for rows
// of kinds 6, 39 and 48, 2 for the others), then the text.
class CReportColumnApp : public CReportColumnPlainText {
public:
    using CReportColumnPlainText::CReportColumnPlainText;
    void DrawCell(HPDF_Doc document, HPDF_Page page, const CellData& data, const RenderArea& cell, int row,
                  HPDF_TextAlignment align) override;

private:
    CFavIconPaths m_favIcons;  // the icon folders, asked once per table
};

// The category icon "AppCatIcons/<number>.png" (else "0.png"; none without a
// number), then the text.
class CReportColumnAppCat : public CReportColumnPlainText {
public:
    using CReportColumnPlainText::CReportColumnPlainText;
    void DrawCell(HPDF_Doc document, HPDF_Page page, const CellData& data, const RenderArea& cell, int row,
                  HPDF_TextAlignment align) override;
};

// The value text right-aligned in a field of ten digits (thirteen for format
// 7), then a bar of value / total in a grey trough: traffic-light colours for
// format 8, else one of three blues by the share.
class CReportColumnPercentage : public CReportColumnPlainText {
public:
    using CReportColumnPlainText::CReportColumnPlainText;
    void DrawCell(HPDF_Doc document, HPDF_Page page, const CellData& data, const RenderArea& cell, int row,
                  HPDF_TextAlignment align) override;
};

// The flag "FlagIcons/<number>.png" (else "0.png"), then the text. Format 2.
class CReportColumnGeo : public CReportColumn {
public:
    CReportColumnGeo(int32_t format, std::string caption, int32_t width, int32_t height);
    void DrawCell(HPDF_Doc document, HPDF_Page page, const CellData& data, const RenderArea& cell, int row,
                  HPDF_TextAlignment align) override;
};

// The user icon "MiscIcons/user.png", then the text. Format 0.
class CReportColumnUser : public CReportColumn {
public:
    CReportColumnUser(int32_t format, std::string caption, int32_t width, int32_t height);
    void DrawCell(HPDF_Doc document, HPDF_Page page, const CellData& data, const RenderArea& cell, int row,
                  HPDF_TextAlignment align) override;
};

// One entry of a link list: a label and the address it links to (empty for
// a plain text).
struct UrlListEntry {
    std::string label;
    std::string address;
};

// The entries of a link-list text "label address|label address...": every
// run of characters other than '|', blanks, and a last word (the address),
// with an optional '|' after it. A text with no such entry is one entry
// without address; an empty text has none.
std::vector<UrlListEntry> ParseUrlList(const std::string& text);
// True for an address that may become a link: http or https.
bool IsLinkAddress(const std::string& address);

// The entries side by side on one line; labels of http and https addresses
// are links in the link colour, anything else plain black text (the label
// and the address).
class CReportColumnUrlList : public CReportColumn {
public:
    CReportColumnUrlList(int32_t format, std::string caption, int32_t width, int32_t height);
    void DrawCell(HPDF_Doc document, HPDF_Page page, const CellData& data, const RenderArea& cell, int row,
                  HPDF_TextAlignment align) override;
};

}  // namespace Columns
