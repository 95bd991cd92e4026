#pragma once

// CReportDocument: what the standard report's page sequence carries from
// step to step: the margins, the body font, one renderer per report type,
// the layout and the table-of-contents entries. RenderReportSection draws
// one report: its sub-reports in the fixed section order, each through the
// renderer of its report type, with a contents entry per drawn section (a
// report of an application-risk item listed among other items shows only
// what went wrong collecting it: that report needs a document of its own).
// DecoratePages, AddTableOfContents, AddOutlines and AddCoverPage then
// finish the document (header and footer on every section page, the
// contents pages before them, the bookmarks, the cover before everything).
//
// Lives for one document build, on the thread building it. Owns its
// renderers, its contents entries and, when the caller gave none, a default
// layout; never the caller's layout.

#include "pdf/renderers/RendererFactory.h"

#include "mp2string/mp2string.h"

#include <hpdf.h>

#include <ctime>
#include <locale>
#include <memory>
#include <string>
#include <vector>

class CCustomizationConfigItem;
class CReportCollection;
class CSortedReportDataCollection;

struct TocEntry {
    int pageNumber = 0;  // section page number as the footers count them
    int level = 0;       // 0, 1 or 2
    CBasicString title;
    HPDF_Destination destination = nullptr;
};

struct PageFrame;

class CReportDocument {
public:
    CReportDocument();
    ~CReportDocument();
    CReportDocument(const CReportDocument&) = delete;
    CReportDocument& operator=(const CReportDocument&) = delete;

    void SetLayout(CCustomizationConfigItem* layout) { m_pLayout = layout; }
    // The layout; a default one when none was set.
    CCustomizationConfigItem& Layout();

    void ConfigureRenderers(HPDF_Doc document, const char* faceName, int fontSize, int pageSize);
    void RenderReportSection(HPDF_Doc document, CSortedReportDataCollection* report);

    // Header, footer, logos and "Page {1} of {2}" on every page made so far;
    // a report title too long for the header is cut with "...".
    bool DecoratePages(HPDF_Doc document, const CSortedReportDataCollection* firstReport);
    // The long date of `time` in the layout's language.
    std::string FormatReportDate(const struct tm& time);
    // Contents pages inserted before the first section page.
    void AddTableOfContents(HPDF_Doc document);
    void DrawTocRules(HPDF_Page page, const std::vector<float>& heights, float pageWidth) const;
    // One bookmark per contents entry, nested by level, to its section.
    void AddOutlines(HPDF_Doc document);
    // The cover, inserted before every other page.
    void AddCoverPage(HPDF_Doc document, const CSortedReportDataCollection* firstReport);

    const std::vector<std::unique_ptr<TocEntry>>& TableOfContents() const { return m_tableOfContents; }
    Renderers::RendererMap& RendererTable() { return m_renderers; }

    float m_marginLeft = 30;
    float m_marginRight = 30;
    float m_marginTop = 46;
    float m_marginBottom = 46;
    float m_fontSize = 10;
    HPDF_Font m_font = nullptr;

private:
    // The font of the layout at its size, loaded on first need.
    void EnsureFont(HPDF_Doc document);
    // The frame of the section and contents pages with the layout's images
    // and `title`, at the body size.
    PageFrame StandardPageFrame(HPDF_Doc document, std::string title);

    Renderers::RendererMap m_renderers;
    std::vector<std::unique_ptr<TocEntry>> m_tableOfContents;
    CCustomizationConfigItem* m_pLayout = nullptr;  // not owned, unless it is m_pDefaultLayout
    std::unique_ptr<CCustomizationConfigItem> m_pDefaultLayout;
};

// The page at `index`, or null (the error reset) when there is none.
HPDF_Page PageAtOrNull(HPDF_Doc document, unsigned index);
// Where an image fits inside a box with its own proportions, as large as
// the box allows: at the box's left or right edge, centred vertically. An
// image without a size fills the box.
HPDF_Rect FitImageInBox(HPDF_Image image, float x, float y, float width, float height, bool alignRight);
// Draws an image there (logos keep their shape); the rectangle drawn.
HPDF_Rect DrawImageInBox(HPDF_Page page, HPDF_Image image, float x, float y, float width, float height,
                         bool alignRight);
// The frame of a report page: the footer band with a centred footer text
// (and the date at the right), the maker's logo on the band, the user's logo
// and the title in the header, and the rule below the header. Images that
// are null are left out.
struct PageFrame {
    HPDF_Font font = nullptr;
    float fontSize = 0;  // body size
    float marginLeft = 0;
    float marginRight = 0;
    float marginTop = 0;
    float footerY = 0;  // baseline of the footer texts
    HPDF_Image band = nullptr;
    HPDF_Image makersLogo = nullptr;
    HPDF_Image logo = nullptr;
    std::string title;
    float titleSize = 0;
    bool fitTitle = false;  // shortened to end before the user's logo
    bool restore = true;    // black and the body font again afterwards
};
// Draws the frame on a page. The footer is centred as if it were as wide as
// `centredAs` at the body size; an empty date is left out.
void DrawPageFrame(HPDF_Page page, const PageFrame& frame, const std::string& footer, const std::string& centredAs,
                   const std::string& date = std::string());
// Writes a UTF-8 text at (x, y) in the page's font, and its width.
void WriteText(HPDF_Page page, HPDF_Font font, float x, float y, const std::string& text);
float MeasureText(HPDF_Page page, HPDF_Font font, const std::string& text);

// The lines a cover title is drawn in, each at most `width` wide in the
// page's current font and size: the title itself when it fits; else two
// lines split at the line-break opportunity between words nearest its
// middle; else three lines, the last cut with "..." when the title goes on.
constexpr size_t kCoverTitleLines = 3;
std::vector<std::string> SplitCoverTitle(HPDF_Page page, const std::string& title, float width,
                                         const std::locale& locale);

// The document information's Title (UTF-8, any script).
void SetPdfTitle(HPDF_Doc document, const std::string& title);
// Page labels that read as the footers number the pages: "Cover" on the
// first page, then `contentsPages` contents pages as "ToC 1", "ToC 2", ...,
// then the report's pages from 1.
void SetPdfPageLabels(HPDF_Doc document, const std::locale& locale, int contentsPages);
// The document's natural language (the catalogue's /Lang), e.g. "en", "ja".
void SetPdfLanguage(HPDF_Doc document, const std::string& language);

// The rank of a sub-report kind in the section order; unlisted kinds last.
int GetSectionRank(int kind);

// The page sequence of a collection with reports: every report as sections,
// then the decoration, the contents and the cover.
void DrawReportPages(HPDF_Doc document, const CReportCollection& collection);
