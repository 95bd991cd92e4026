#pragma once

// CVpnUsageRenderer: the tables of a VPN usage report: site-to-site tunnels
// with their traffic and time, the tunnels' availability, and the
// client-to-site users, client operating systems and client applications.
// Before drawing, the sub-report's VPN rows are replaced by table rows that
// carry each value with the sub-report's total, so that the bars show each
// row's share of the whole; the sub-report is therefore drawn once. Every
// other sub-report kind is drawn as the application renderer draws it.
//
// Used by the thread building the document only; it keeps no state between
// calls.

#include "pdf/renderers/AppIdReportRenderer.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>

class CReportDataItem;

namespace Renderers {

// The traffic and duration sums of the VPN usage rows of a range, added to
// the initial values; rows of other classes add nothing.
std::pair<uint64_t, uint64_t> SumVpnUsage(std::list<std::shared_ptr<CReportDataItem>>::const_iterator first,
                                          std::list<std::shared_ptr<CReportDataItem>>::const_iterator last,
                                          uint64_t traffic, uint64_t duration);

class CVpnUsageRenderer : public CAppIdReportRenderer {
public:
    // Kinds 66 to 70 are drawn here, with their heading, whatever drawTitle
    // and consolidate say; other kinds are drawn as by the application renderer.
    bool Render(HPDF_Doc document, HPDF_Page* page, CReportData& report, RenderArea* area, int drawTitle,
                bool consolidate) override;

    // Traffic and duration of every user, tunnel, system or client with bars.
    void RenderUsageTable(HPDF_Doc document, HPDF_Page* page, const std::string& section, CReportData* report,
                          RenderArea* area);
    // The availability of every tunnel in percent.
    void RenderTunnelAvailability(HPDF_Doc document, HPDF_Page* page, const std::string& section,
                                  CReportData* report, RenderArea* area);
};

std::unique_ptr<CReportRenderer> CreateVpnUsageRenderer();

}  // namespace Renderers
