#include "pdf/renderers/RendererFactory.h"

#include "pdf/renderers/AppIdReportRenderer.h"
#include "pdf/renderers/KVFListReportRenderer.h"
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
    return renderers;
}

}  // namespace Renderers
