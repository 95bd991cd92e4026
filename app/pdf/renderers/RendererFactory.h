#pragma once

// The renderer of each report type the standard report draws. The report
// document builds its renderer map from this one table; a type with no
// renderer is not drawn.

#include "pdf/renderers/ReportRenderer.h"

#include <map>
#include <memory>

namespace Renderers {

using RendererMap = std::map<int, std::unique_ptr<CReportRenderer>>;

// One new renderer per report type, configured with defaults.
RendererMap CreateSectionRenderers();

}  // namespace Renderers
