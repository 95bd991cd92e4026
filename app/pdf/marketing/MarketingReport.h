#pragma once

// The application-risk ("marketing") report: a fixed series of translated
// pages with key findings, bar charts and tables, written instead of the
// standard report when the collection carries the application-risk flag.
//
// RenderMarketingReport is the one entry point: it converts the raw rows of
// the collection once (ConsolidateMarketingData), adds the pages in their
// fixed order, draws the header and footer on every page and inserts the
// cover as page 1. It fits the page-drawing seam of CreatePdfDocument.
//
// Sub-report tables: the pages hand every table to m_drawSubReport, by
// default a temporary application renderer with the builder's font, size,
// page size and locale (a test may put its own drawer in its place).
//
// Everything runs on the thread that builds the document. libharu errors
// are not caught here except for image loads (each failed load is reset and
// skipped).

#include "pdf/I18nHelpers.h"
#include "pdf/RenderArea.h"

#include <hpdf.h>

#include <cstdint>
#include <functional>
#include <locale>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CCustomizationConfigItem;
class CReportCollection;
class CReportData;
class CReportDataItem;
class CSortedReportDataCollection;

// The application id of each converted application row. A converted row
// carries the id of the application whose icon it shows, which may be a
// parent of the application itself.
using MarketingApplicationIds = std::unordered_map<const CReportDataItem*, int>;

void RenderMarketingReport(HPDF_Doc document, const CReportCollection& collection);

// One row of the technology classification: an application, or a protocol
// that no application row stands for, with the traffic of its copies.
struct TechnologyRow {
    const CReportData* source;  // the table it came from (its database names it)
    int kind;
    std::string name;
    int id;
    int64_t traffic;
    int64_t sessions;
};

// Layout values shared by the builder and the chart elements.
class CMarketingLayout {
public:
    void Init(const CCustomizationConfigItem* layout);

    const CCustomizationConfigItem* m_pLayout = nullptr;  // not owned
    int m_pageSize = HPDF_PAGE_SIZE_A4;
    int m_pageDirection = HPDF_PAGE_PORTRAIT;
    float m_marginLeft = 30.0f;
    float m_marginRight = 30.0f;
    float m_marginTop = 46.0f;
    float m_marginBottom = 46.0f;
    std::string m_fontName;
    unsigned m_fontSize = 10;
    unsigned m_headingFontSize = 14;
    unsigned m_titleFontSize = 18;
    unsigned m_lineGap = 4;
    unsigned m_paragraphGap = 8;
    unsigned m_pageTopGap = 10;
    unsigned m_titleGap = 10;
    std::locale m_locale = std::locale::classic();
};

// Draws one sub-report as a table at the area (drawTitle 0: no heading).
using MarketingTableDrawer =
    std::function<void(HPDF_Doc document, HPDF_Page* page, CReportData& subReport, RenderArea* area, int drawTitle)>;

class CMarketingReport : public CMarketingLayout {
public:
    CMarketingReport();
    ~CMarketingReport();
    CMarketingReport(const CMarketingReport&) = delete;
    CMarketingReport& operator=(const CMarketingReport&) = delete;

    const std::locale& GetLocale() const { return m_locale; }
    const LocaleListFormatter& GetListFormatter();
    std::string GetFirewallName(const CReportCollection& collection) const;

    // Lays out paragraphs ("<p>" between them, an optional "<b>head</b>" at
    // a paragraph's start) from area->y down, flowing onto new pages. With
    // measureOnly nothing is drawn and no page is added: a page break only
    // moves y back to the top and counts in m_measuredPageBreaks.
    void WriteText(HPDF_Doc doc, HPDF_Page* page, const std::string& text, RenderArea* area, bool measureOnly);
    void WriteParagraph(HPDF_Doc doc, HPDF_Page* page, const std::string& paragraph, RenderArea* area,
                        bool measureOnly);
    void DrawHeadersAndFooters(HPDF_Doc doc);

    void AddIntroductionPage(HPDF_Doc doc);
    void AddBusinessRiskPage(HPDF_Doc doc, const CReportCollection* collection);
    void AddTopRiskPage(HPDF_Doc doc, const CReportCollection* collection);
    void AddTopApplicationsPage(HPDF_Doc doc, const CReportCollection* collection);
    void AddTopBusinessApplicationsPage(HPDF_Doc doc, const CReportCollection* collection);
    void AddTopSoftwareUpdatesPage(HPDF_Doc doc, const CReportCollection* collection);
    void AddApplicationCategoriesPage(HPDF_Doc doc, const CReportCollection* collection);
    void AddApplicationTechnologyPage(HPDF_Doc doc, const CReportCollection* collection);
    // The rows the technology chart and total are made of, largest first.
    std::vector<TechnologyRow> MergeTechnologyRows(const CReportData* applications,
                                                   const CReportData* protocols) const;
    void AddSslApplicationsPage(HPDF_Doc doc, const CReportCollection* collection);
    void AddSaasApplicationsPage(HPDF_Doc doc, const CReportCollection* collection);
    void AddWebUsagePage(HPDF_Doc doc, const CReportCollection* collection);
    void AddGeoLocationsPage(HPDF_Doc doc, const CReportCollection* collection);
    void AddAboutPage(HPDF_Doc doc);

    // A framed, shaded block of text. The block starts whole on the next
    // page when it does not fit below `area`; a text longer than a page goes
    // on unframed. Leaves the area indented (x + 7, width - 21) below the text.
    void KeyFindingsBox(HPDF_Doc doc, HPDF_Page* page, const std::string& text, RenderArea* area);

    // The customer a sentence names: the collection's prepared-for text, or
    // "your organization" in the report's language when that is empty.
    std::string Customer(const CReportCollection& collection) const;
    // The application a converted row stands for (its own id, not the id of
    // the application whose icon the row shows).
    int ApplicationId(const CReportDataItem& row) const;
    // The name a sentence gives an application row: the application
    // database's name (the row parsers cut names at '-'), else the row's own.
    std::string ApplicationName(const CReportData& subReport, const CReportDataItem& row) const;

    int m_family = 1;
    int64_t m_totalTraffic = 0;
    MarketingTableDrawer m_drawSubReport;
    int m_measuredPageBreaks = 0;
    // Filled by the conversion of the rows before the first page.
    MarketingApplicationIds m_applicationIds;

private:
    HPDF_Font Font(HPDF_Doc doc) const;
    HPDF_Page AddPlainPage(HPDF_Doc doc);
    void StartPage(HPDF_Doc doc, HPDF_Page* page, RenderArea* area);
    void DrawPageTitle(HPDF_Doc doc, HPDF_Page page, const std::string& title, RenderArea* area);
    void HeadingPageBreak(HPDF_Doc doc, HPDF_Page* page, RenderArea* area);
    // A chart of `height` that would reach into the footer starts a new page.
    void ChartPageBreak(HPDF_Doc doc, HPDF_Page* page, RenderArea* area, float height);
    void LinkLine(HPDF_Doc doc, HPDF_Page page, float y, const std::string& description, const std::string& link);
    void DrawSubReport(HPDF_Doc doc, HPDF_Page* page, CReportData& subReport, RenderArea* area, int drawTitle);
    void AddFilteredApplicationsPage(HPDF_Doc doc, const CReportCollection* collection, int category);

    std::unique_ptr<LocaleListFormatter> m_pListFormatter;
};

// Converts the raw statistics rows of every sub-report into the numbered
// table rows the pages read (kinds 3 and 4 stay as they are). When
// `applicationIds` is given, it receives the application id of every
// converted application row.
void ConsolidateMarketingData(const CReportCollection* collection,
                              MarketingApplicationIds* applicationIds = nullptr);

// Inserts the application-risk cover before the first page (or appends it
// to an empty document): title, headline lines of the first report's kind-3
// sub-report, footer band and logo. `layout` may be null (defaults).
void AddMarketingCoverPage(HPDF_Doc doc, const CCustomizationConfigItem* layout,
                           const CSortedReportDataCollection* firstReport);

// Share of `part` in `total` in percent: 0 when the total is not positive,
// at most 100.
float MarketingSharePercent(int64_t part, int64_t total);

// A share as every page shows it, in charts and sentences alike: the number
// with three significant digits ("0.522", "31.9", "100"); the catalogues put
// the per cent sign after it.
std::string MarketingPercentNumber(float percent, const std::locale& locale);

// The name of an application category in the report's language.
std::string MarketingCategoryName(int category, const std::locale& locale);

// Draws one line of UTF-8 text with its top at `top` (the baseline one
// ascent lower) from x, in the page's fill colour; opens its own text object.
void MarketingDrawLine(HPDF_Page page, HPDF_Font font, float size, float x, float top, const std::string& text);
// The leading part of `text` that fits `width` at the font and size (cut at
// a line-break opportunity when one lies before the cut); never empty for a
// non-empty text.
std::string MarketingFitLine(HPDF_Page page, HPDF_Font font, float size, const std::string& text, float width,
                             const std::locale& locale);

class CT7AppRecord;
// Technology group of a known application: 6 client, 7 peer-to-peer, 8
// standard protocol (row kind 6), 5 browser based, 0 none.
int MarketingTechnologyCode(const CT7AppRecord& record, int rowKind);
