#pragma once

// CVYFListReportRenderer: draws a request-list sub-report (web requests per
// category, domain, user, source or destination address) as a table of the
// key, the number of requests, the bandwidth and, for the first three kinds,
// the duration. It always draws its heading (title and time range), then
// the header row, the rows with a repeated header row on every new page, or
// a framed "No data available" row. Drawing a title and consolidating are
// not asked of it: rows are shown as they come.
//
// The cells come from the typed fields of RequestListRow, not from row
// texts; rows without those fields are skipped. The column captions stay
// untranslated. The renderer owns the columns of its last call (rebuilt on
// every call from the sub-report kind); a kind outside 16 to 20 has no
// columns and gets its heading only. Used by the thread building the document.

#include "pdf/columns/ReportColumn.h"
#include "pdf/renderers/ReportRenderer.h"

#include <memory>
#include <vector>

namespace Renderers {

class CVYFListReportRenderer : public CReportRenderer {
public:
    CVYFListReportRenderer() = default;
    ~CVYFListReportRenderer() override = default;

    bool Render(HPDF_Doc document, HPDF_Page* page, CReportData& report, RenderArea* area, int drawTitle,
                bool consolidate) override;

    // Draws the captions of m_columns left to right from rect's x and y (the
    // top edge); on return rect's y is the header's lower edge, its height the
    // last column's height and its width the columns' summed width.
    void DrawHeaderRow(HPDF_Doc document, HPDF_Page page, RenderArea* rect);

    std::vector<std::unique_ptr<Columns::CReportColumn>> m_columns;

private:
    void BuildColumns(int kind, float pageWidth);
};

}  // namespace Renderers
