#pragma once

// CApplianceStatusRenderer: the title page of an appliance or consolidation
// group. The sub-report's rows are "key=value" lines from the appliance's
// status; the page shows the heading large in the caption colour, the
// appliance's address (the sub-report's second text) under it, and one line
// per known fact in a fixed order: the member heading of a group, managed
// by, cluster, range, model, serial, system time (at most eleven lines). The
// lines are not translated. Only on a page too small for them do the last
// lines continue on a new one.
// Nothing else goes on the last page: the area is left at the bottom margin.
//
// Used by the thread building the document only; it keeps no state between
// calls.

#include "pdf/renderers/ReportRenderer.h"

#include <map>
#include <memory>
#include <string>

namespace Renderers {

// The status lines by their place on the page, ascending.
using StatusLines = std::map<int, std::string>;

// The lines the rows give: every key is recognised by its prefix; the value
// is everything after the first '=', blanks trimmed. The facts take the
// places 1 to 6; a group's member list takes 0 ("Appliances:"), 1 to 9 (the
// first nine members) and 10 ("..."). A place that is taken keeps the line
// of the row that came first.
StatusLines BuildStatusLines(const CReportData& report);

class CApplianceStatusRenderer : public CReportRenderer {
public:
    // drawTitle and consolidate are not read; always true.
    bool Render(HPDF_Doc document, HPDF_Page* page, CReportData& report, RenderArea* area, int drawTitle,
                bool consolidate) override;
};

std::unique_ptr<CReportRenderer> CreateStatusRenderer();

}  // namespace Renderers
