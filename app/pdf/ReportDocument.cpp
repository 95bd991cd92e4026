/*
 * Turns a collection of reports into the pages of one PDF. DrawReportPages either hands the whole
 * collection to the application-risk renderer or sends each report through one shared
 * CReportDocument. That object sorts a report's sub-reports, draws each with the renderer
 * registered for its type code, and collects a contents entry for those that left something on a
 * page. Contents pages, outlines and cover come after the sections, because they rest on the
 * entries and page counts gathered while drawing.
 */
#include "pdf/ReportDocument.h"

#include "pdf/marketing/MarketingReport.h"

#include "core/CustomizationConfigItem.h"
#include "core/Logger.h"
#include "pdf/I18nHelpers.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfFonts.h"
#include "pdf/ValueText.h"
#include "pdf/marketing/MarketingReport.h"
#include "core/ReportConfigItem.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/ReportMessages.h"
#include "report/SortedReportDataCollection.h"

#include <hpdf_pages.h>

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace {

// Compared with the key of a sub-report in SubReports(), not with its GetTypeCode().
constexpr int kHeadlineKind = 3;

// Position in this list is the drawing order: kind 24 has index 3 and is drawn before kind 4 at
// index 42. The array size must grow with the list.
constexpr std::array<int, 46> kSectionOrder = {1,  2,  3,  24, 26, 32, 31, 30, 29, 28, 27, 23, 33, 34, 35, 36,
                                               37, 38, 39, 40, 41, 25, 42, 43, 44, 45, 46, 47, 48, 49, 50, 64,
                                               65, 51, 52, 53, 54, 55, 56, 57, 58, 59, 4,  8,  5,  6};

// How much has been written on a page so far.
HPDF_UINT PageContentSize(HPDF_Page page) {
    // The callers compare two sizes of one page: an unchanged size means nothing was drawn there
    // in between.
    if (page == nullptr) return 0;
    const auto attr = static_cast<HPDF_PageAttr>(page->attr);
    return attr != nullptr && attr->stream != nullptr ? attr->stream->size : 0;
}

// A report of an application-risk item that the collector drew in among
// other items: that report is only made for a document of its own, so all
// such a report holds is its headline (and any collection errors).
bool IsMisplacedApplicationRiskReport(const CSortedReportDataCollection& report) {
    const CReportConfigItem* item = report.GetReportConfigItem();
    return item != nullptr && item->GetType() == kReportTypeApplicationRisk;
}

int TocLevelOf(int typeCode) {
    if (typeCode == kReportDataTypeStatus) return 0;
    if (typeCode == kReportDataTypeHeadline || typeCode == kReportDataTypeErrors) return 1;
    return 2;
}

}  // namespace

// A kind that is not listed gets the list's length, 46, and so sorts after every listed one.
int GetSectionRank(int kind) {
    const auto found = std::find(kSectionOrder.begin(), kSectionOrder.end(), kind);
    return static_cast<int>(found - kSectionOrder.begin());
}

CReportDocument::CReportDocument() : m_renderers(Renderers::CreateSectionRenderers()) {}

CReportDocument::~CReportDocument() = default;

// Falls back to a default layout, created once and owned by this object, when none was set. A
// layout given from outside is only borrowed and must outlive this object.
CCustomizationConfigItem& CReportDocument::Layout() {
    if (m_pLayout == nullptr) {
        m_pDefaultLayout = std::make_unique<CCustomizationConfigItem>();
        m_pLayout = m_pDefaultLayout.get();
    }
    return *m_pLayout;
}

// Does nothing once a font is set, so the font and size chosen by ConfigureRenderers stay in
// force.
void CReportDocument::EnsureFont(HPDF_Doc document) {
    if (m_font != nullptr) return;
    CCustomizationConfigItem& layout = Layout();
    m_font = GetPdfFont(document, layout.GetFontName().CStr());
    m_fontSize = GetLayoutFontSize(layout);
}

void CReportDocument::ConfigureRenderers(HPDF_Doc document, const char* faceName, int fontSize, int pageSize) {
    m_font = GetPdfFont(document, faceName);
    m_fontSize = static_cast<float>(fontSize);
    const std::locale& locale = GetLocaleForLanguage(Layout().GetLanguage());
    // All renderers get the same font and margins, since sections of different types follow each
    // other in one shared area.
    for (auto& [type, renderer] : m_renderers) {
        renderer->SetUp(m_font, fontSize, pageSize, HPDF_PAGE_PORTRAIT, locale);
        renderer->m_marginLeft = m_marginLeft;
        renderer->m_marginRight = m_marginRight;
        renderer->m_marginTop = m_marginTop;
        renderer->m_marginBottom = m_marginBottom;
    }
}

void CReportDocument::RenderReportSection(HPDF_Doc document, CSortedReportDataCollection* report) {
    if (report == nullptr) return;
    CCustomizationConfigItem& layout = Layout();
    ConfigureRenderers(document, layout.GetFontName().CStr(), static_cast<int>(GetLayoutFontSize(layout)),
                       static_cast<int>(GetLayoutPageSize(layout)));
    const std::locale& locale = GetLocaleForLanguage(layout.GetLanguage());

    // Page and area start afresh with each call, so a report never continues on the last page of
    // the one before.
    HPDF_Page page = nullptr;
    RenderArea area;
    std::vector<std::pair<int, std::shared_ptr<CReportData>>> sections(report->SubReports().begin(),
                                                                       report->SubReports().end());
    // Stable, so kinds of equal rank, such as several unlisted ones, keep the order SubReports()
    // gave them.
    std::stable_sort(sections.begin(), sections.end(), [](const auto& a, const auto& b) {
        return GetSectionRank(a.first) < GetSectionRank(b.first);
    });

    const bool misplacedRisk = IsMisplacedApplicationRiskReport(*report);
    for (const auto& [kind, subReport] : sections) {
        if (subReport == nullptr) continue;
        // Its title alone would make a page that says nothing.
        if (misplacedRisk && (kind == kHeadlineKind || subReport->ItemCount() == 0)) continue;
        // Looked up before any page is added, so a type without a renderer leaves no blank page.
        const auto found = m_renderers.find(subReport->GetTypeCode());
        if (found == m_renderers.end()) continue;
        CReportRenderer& renderer = *found->second;
        // A section needs at least 100 points above the bottom margin to start on the current
        // page. A fresh area has y = 0, which also forces the first page.
        if (area.y < m_marginBottom + 100) renderer.AddPage(document, &page, &area);

        auto entry = std::make_unique<TocEntry>();
        // The current page is the last one, so the count is its one-based number.
        const int pagesBefore = DocumentPageCount(document);
        entry->pageNumber = pagesBefore;
        entry->level = TocLevelOf(subReport->GetTypeCode());
        HPDF_Page start = page;
        const HPDF_UINT sizeBefore = PageContentSize(start);
        renderer.Render(document, &page, *subReport, &area, 1, true);
        // A renderer that starts a new page before drawing anything (a table
        // kept together with its heading) begins its section on the next page.
        if (page != start && PageContentSize(start) == sizeBefore) {
            // The count also serves as the zero-based index of the following page: with 4 pages
            // before drawing, index 4 is page 5.
            HPDF_Page next = PageAtOrNull(document, static_cast<unsigned>(pagesBefore));
            if (next != nullptr) {
                start = next;
                entry->pageNumber = pagesBefore + 1;
            }
        }
        const std::string title = FormatHeadlineContent(*subReport, locale);
        // A contents line and bookmark need a title and something drawn to
        // lead to: a sub-report its renderer does not draw (a statistic
        // without a table, a risk rating without its row) gets none, nor does
        // an untitled one.
        if ((page == start && PageContentSize(start) == sizeBefore) || title.empty()) continue;
        entry->title = title.c_str();
        entry->destination = HPDF_Page_CreateDestination(start);
        m_tableOfContents.push_back(std::move(entry));
    }
}

void DrawReportPages(HPDF_Doc document, const CReportCollection& collection) {
    // Also guards the front() call further down, which needs at least one report.
    if (collection.Reports().empty()) return;
    if (collection.GetApplicationRiskReport() != 0) {
        RenderMarketingReport(document, collection);
        // The title its cover shows.
        const CCustomizationConfigItem* layout = collection.GetLayout();
        const std::string language = layout != nullptr ? layout->GetLanguage() : std::string("en");
        SetPdfTitle(document, TranslateReportMessage("MARKETING_REPORT_TITLE", GetLocaleForLanguage(language)));
        SetPdfPageLabels(document, GetLocaleForLanguage(language), 0);
        SetPdfLanguage(document, language);
        return;
    }
    // One object serves all reports, so their contents entries add up in a single table.
    CReportDocument reportDocument;
    reportDocument.SetLayout(collection.GetLayout());
    std::set<const CReportConfigItem*> warned;
    for (const auto& report : collection.Reports()) {
        // The set lets each item be logged once, even when several reports share it.
        if (report != nullptr && IsMisplacedApplicationRiskReport(*report) &&
            warned.insert(report->GetReportConfigItem()).second) {
            LOG("[WARNING] Document \"%s\": the report data item \"%s\" is left out - the application-risk report "
                "needs a document of its own\n",
                collection.GetDocumentName().c_str(), report->GetReportConfigItem()->GetDescription().CStr());
        }
        reportDocument.RenderReportSection(document, report.get());
    }
    const CSortedReportDataCollection* first = collection.Reports().front().get();
    reportDocument.DecoratePages(document, first);
    // Taken between sections and contents: 12 pages before and 14 after give 2 contents pages. The
    // cover is added later and is not counted.
    const int sectionPages = DocumentPageCount(document);
    reportDocument.AddTableOfContents(document);
    const int contentsPages = DocumentPageCount(document) - sectionPages;
    reportDocument.AddOutlines(document);
    reportDocument.AddCoverPage(document, first);
    SetPdfTitle(document, reportDocument.Layout().GetReportTitle().CStr());
    const std::string language = reportDocument.Layout().GetLanguage();
    SetPdfPageLabels(document, GetLocaleForLanguage(language), contentsPages);
    SetPdfLanguage(document, language);
}
