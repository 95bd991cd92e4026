#pragma once

// CReportRenderer: the drawer of one report section. Given the document, the
// current page, one sub-report and the free area of the page, Render draws
// the sub-report and leaves the page and the area where the next section may
// continue. The report document owns one renderer per report type, configures
// them once per document from the layout and calls Render for every
// sub-report in section order; the table builders make short-lived ones.
//
// The Render contract every renderer keeps:
//  - a new page is added with HPDF_AddPage, sized with m_pageSize and
//    m_pageDirection, given m_font at m_fontSize, made the current page, and
//    the area reset to the fresh-page area (FreshPageArea);
//  - on return the current page is the page on which the section ended, the
//    area's y lies below everything drawn (less m_gapAfterTable below a
//    table) and its height is the height of the block drawn last;
//  - the sub-report is read, not owned; a renderer may set its heading before
//    it draws (the caller takes the contents entry from it afterwards);
//  - drawTitle 0 draws no heading; any other value draws the section's heading
//    (the risk-rating block reads the value as a mode);
//  - consolidate asks for the raw rows to be converted into table rows first;
//  - the result is true.
// libharu errors are not caught here: the document's error handler throws and
// ends the drawing of the document.
//
// The renderer never owns its font (fonts belong to the document) and is used
// with one document only, by the one thread building it.

#include "pdf/RenderArea.h"

#include <hpdf.h>

#include <cstdint>
#include <ctime>
#include <locale>
#include <string>

class CReportData;

class CReportRenderer {
public:
    CReportRenderer();
    virtual ~CReportRenderer();
    CReportRenderer(const CReportRenderer&) = delete;
    CReportRenderer& operator=(const CReportRenderer&) = delete;

    // Stores font, size, page size and direction and a copy of the locale;
    // the margins stay as they are.
    void SetUp(HPDF_Font font, int32_t fontSize, int32_t pageSize, int32_t pageDirection, const std::locale& locale);

    virtual bool Render(HPDF_Doc document, HPDF_Page* page, CReportData& report, RenderArea* area, int drawTitle,
                        bool consolidate) = 0;

    // "{1} - {2}" translated (context "timerange from - to") with both ends
    // in the language's short date and time; empty when either end has year
    // field 0 (an unset time).
    std::string FormatTimeRange(const std::tm& start, const std::tm& end) const;

    // The free area of a fresh page of this renderer's margins.
    RenderArea FreshPageArea(HPDF_Page page) const;
    // Adds a page as the contract says and makes it current.
    HPDF_Page AddPage(HPDF_Doc document, HPDF_Page* page, RenderArea* area) const;

    HPDF_Font m_font = nullptr;
    int32_t m_fontSize = 12;
    int32_t m_pageSize = HPDF_PAGE_SIZE_A4;
    int32_t m_pageDirection = HPDF_PAGE_PORTRAIT;
    float m_marginLeft = 30.0f;
    float m_marginRight = 30.0f;
    float m_marginTop = 46.0f;
    float m_marginBottom = 46.0f;
    // A table starts on a new page unless its header and this many rows fit.
    int32_t m_keepTogetherRows = 5;
    // Space left below a finished table.
    float m_gapAfterTable = 32.0f;
    std::locale m_locale;
};
