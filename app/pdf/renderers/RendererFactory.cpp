/*
 * Builds the map from report type code to the renderer that draws it. The table pairs codes with
 * creation functions, which CreateSectionRenderers calls once each before it adds the VPN and
 * security renderers by direct assignment.
 */
#include "pdf/renderers/RendererFactory.h"

#include "pdf/renderers/AppIdReportRenderer.h"
#include "pdf/renderers/ErrorRenderer.h"
#include "pdf/renderers/KVFListReportRenderer.h"
#include "pdf/renderers/SecurityRenderer.h"
#include "pdf/renderers/StatusRenderer.h"
#include "pdf/renderers/VYFListReportRenderer.h"
#include "pdf/renderers/VpnUsageRenderer.h"
#include "report/ReportData.h"

namespace Renderers {

namespace {

// make_unique returns a different pointer type for each class; converting to the base pointer here
// gives all instances the one signature the table's function pointer needs.
template <class Renderer>
std::unique_ptr<CReportRenderer> Make() {
    return std::make_unique<Renderer>();
}

struct RendererEntry {
    int typeCode;
    std::unique_ptr<CReportRenderer> (*create)();
};

// One line per report type that needs no other renderer.
const RendererEntry kRenderers[] = {
    {kReportDataTypeStatus, &Make<CApplianceStatusRenderer>},
    {kReportDataTypeAppId, &Make<CAppIdReportRenderer>},
    {kReportDataTypeFirewallHistory, &Make<CKVFListReportRenderer>},
    {kReportDataTypeRequestList, &Make<CVYFListReportRenderer>},
    {kReportDataTypeHeadline, &Make<CAppIdReportRenderer>},
    {kReportDataTypeErrors, &Make<CErrorRenderer>},
};

}  // namespace

RendererMap CreateSectionRenderers() {
    RendererMap renderers;
    // Two codes may name the same class and still get separate objects, so settings made on one do
    // not reach the other.
    for (const RendererEntry& entry : kRenderers) renderers[entry.typeCode] = entry.create();
    renderers[kReportDataTypeVpn] = std::make_unique<CVpnUsageRenderer>();
    renderers[kReportDataTypeSecurity] = std::make_unique<CSecurityReportRenderer>();
    return renderers;
}

}  // namespace Renderers
