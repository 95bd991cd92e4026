#include "pdf/renderers/RendererFactory.h"

#include "pdf/renderers/AppIdReportRenderer.h"
#include "pdf/renderers/ErrorRenderer.h"
#include "pdf/renderers/KVFListReportRenderer.h"
#include "pdf/renderers/SecurityRenderer.h"
#include "pdf/renderers/StatusRenderer.h"
#include "pdf/renderers/VpnUsageRenderer.h"
#include "report/ReportData.h"

namespace Renderers {

namespace {

template <class Renderer>
std::unique_ptr<CReportRenderer> Make() {
    return std::make_unique<Renderer>();
}

struct RendererEntry {
    int typeCode;
    std::unique_ptr<CReportRenderer> (*create)();
};

// One line per report type.
const RendererEntry kRenderers[] = {
    {kReportDataTypeAppId, &Make<CAppIdReportRenderer>},
    {kReportDataTypeFirewallHistory, &Make<CKVFListReportRenderer>},
    {kReportDataTypeHeadline, &Make<CAppIdReportRenderer>},
};

}  // namespace

RendererMap CreateSectionRenderers() {
    RendererMap renderers;
    for (const RendererEntry& entry : kRenderers) renderers[entry.typeCode] = entry.create();
    renderers[kReportDataTypeStatus] = CreateStatusRenderer();
    renderers[kReportDataTypeErrors] = CreateErrorRenderer();
    // The VPN and security sections hand their other kinds to the application
    // renderer of the same map, which outlives them (map nodes do not move).
    CReportRenderer* application = renderers[kReportDataTypeAppId].get();
    renderers[kReportDataTypeVpn] = CreateVpnUsageRenderer(application);
    renderers[kReportDataTypeSecurity] = CreateSecurityRenderer(application);
    return renderers;
}

}  // namespace Renderers
