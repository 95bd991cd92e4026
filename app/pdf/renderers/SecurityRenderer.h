#pragma once

// CSecurityReportRenderer: the tables of the security report (report type
// 12): intrusions, detected malware, advanced-threat alerts and botnet and
// spyware alerts, each counted by user, destination, source, country,
// domain, application, protocol or user agent, and intrusions by severity
// and by category. For every kind it knows, Render stores the section's
// title in the sub-report, picks the caption of the key column and calls
// one table builder; the builders (SecurityTables.cpp) put a table together
// on the spot, let the rows be consolidated and draw it.
//
// Consolidate turns the raw rows "key|traffic|count" of its own kinds into
// numbered table rows carrying the totals for the share bars, drops the
// "Consolidated" summary row and rows it cannot read, and cuts the list to
// the sub-report's row limit (the totals still count the rows cut off).
//
// Other kinds and report types are drawn, and other kinds consolidated, as
// the application renderer does; the rule and malware lists are its tables.
//
// Used by the thread building the document only. The row pattern is built
// once, on first use, and only read afterwards.

#include "mp2string/mp2string.h"
#include "pdf/renderers/AppIdReportRenderer.h"

#include <list>
#include <memory>
#include <string>

class CReportDataItem;

namespace Renderers {

// Botnet and spyware kinds: their tables show a Traffic column.
bool IsTrafficKind(int kind);
// The kinds whose raw rows Consolidate converts itself.
bool IsSecurityConsolidationKind(int kind);
// The kinds whose key is a country index.
bool IsSecurityCountryKind(int kind);

// The decimal sum of the numbers behind the last '|' of the rows' texts;
// rows beginning with "0|" or "|", without '|', or whose number cannot be
// read add nothing. 64-bit, so large counts do not wrap.
CBasicString SumRowCounts(const std::list<std::shared_ptr<CReportDataItem>>& rows);

class CSecurityReportRenderer : public CAppIdReportRenderer {
public:
    bool Render(HPDF_Doc document, HPDF_Page* page, CReportData& report, RenderArea* area, int drawTitle,
                bool consolidate) override;
    // keyFormat: how the key column reads its field (0 a plain text).
    bool RenderSummary(const std::string& caption, CReportData* report, HPDF_Doc document, HPDF_Page* page,
                       RenderArea* area, int keyFormat, bool drawTitle, bool consolidate) override;
    void Consolidate(CReportData* report) override;

    void RenderUserTable(const std::string& caption, CReportData* report, HPDF_Doc document, HPDF_Page* page,
                         RenderArea* area);
    void RenderCountryTable(const std::string& caption, CReportData* report, HPDF_Doc document, HPDF_Page* page,
                            RenderArea* area, int drawTitle, bool consolidate);
    void RenderUserAgentTable(const std::string& caption, CReportData* report, HPDF_Doc document, HPDF_Page* page,
                              RenderArea* area, int drawTitle, bool consolidate);
    void RenderApplicationTable(const std::string& caption, CReportData* report, HPDF_Doc document,
                                HPDF_Page* page, RenderArea* area, int drawTitle, bool consolidate);
    void RenderProtocolTable(const std::string& caption, CReportData* report, HPDF_Doc document, HPDF_Page* page,
                             RenderArea* area, int drawTitle, bool consolidate);
    // The application and protocol tables differ only in the row field their risk column reads.
    void RenderRiskTable(const std::string& caption, CReportData* report, HPDF_Doc document, HPDF_Page* page,
                         RenderArea* area, int drawTitle, bool consolidate, int riskField);
    void RenderSeverityTable(CReportData* report, HPDF_Doc document, HPDF_Page* page, RenderArea* area,
                             int drawTitle, bool consolidate);
    void RenderCategoryTable(const std::string& caption, CReportData* report, HPDF_Doc document, HPDF_Page* page,
                             RenderArea* area, int drawTitle, bool consolidate);
};

std::unique_ptr<CReportRenderer> CreateSecurityRenderer();

}  // namespace Renderers
