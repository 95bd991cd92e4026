#pragma once

// CErrorRenderer: the section of a source that could not be collected. It
// draws the sub-report's heading large and centred at two thirds of the
// page height and below it the text of every error row, in the layout's
// language. A text wider than the page is wrapped, and rows that do not fit
// on the page continue at the top of a new one, so no explanation of a
// failure is cut off. Nothing else goes on the last page it draws: the area
// is left at the bottom margin, so the next section starts on a new page.
//
// Used by the thread building the document only; it keeps no state between
// calls.

#include "pdf/renderers/ReportRenderer.h"

#include <memory>
#include <string>

class CReportDataItem;

namespace Renderers {

class CErrorRenderer : public CReportRenderer {
public:
    // drawTitle and consolidate are not read; always true.
    bool Render(HPDF_Doc document, HPDF_Page* page, CReportData& report, RenderArea* area, int drawTitle,
                bool consolidate) override;

    // The text of one row: a statistics row's own text; an error row's
    // translated message by its category; "Error" for anything else.
    // Ill-formed UTF-8 in it shows as U+FFFD.
    std::string GetErrorText(const CReportDataItem& row) const;

private:
    std::string ErrorTextOf(const CReportDataItem& row) const;
};

std::unique_ptr<CReportRenderer> CreateErrorRenderer();

}  // namespace Renderers
