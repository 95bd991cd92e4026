#pragma once

// CKVFListReportRenderer: draws one sub-report as a table: an optional
// heading (the title and its time range), a header row of column captions
// and one body row per report row, continued over as many pages as needed
// with the header row repeated at the top of every page and a frame around
// the table's part on each page. Column i draws the ';'-separated field i of
// every row (empty fields are skipped); a column of width 0 or less is
// hidden but still takes its field. An empty sub-report shows "No data
// available" (or the not-supported message).
//
// The table owns its columns. Table builders make one for a single Render
// call; the report document keeps one without columns, which draws the
// heading only. Used by the thread building the document.

#include "pdf/columns/ReportColumn.h"
#include "pdf/renderers/ReportRenderer.h"

#include <vector>

namespace Renderers {

class CKVFListReportRenderer : public CReportRenderer {
public:
    CKVFListReportRenderer() = default;
    ~CKVFListReportRenderer() override;

    // Copies font, size, page size, direction and locale of `other`.
    void CopySettings(const CReportRenderer& other);
    // Takes ownership of `column`.
    void AddColumn(Columns::CReportColumn* column);
    void ClearColumns();

    bool Render(HPDF_Doc document, HPDF_Page* page, CReportData& report, RenderArea* area, int drawTitle,
                bool consolidate) override;

    // Header row with its top at area.y from area.x; on return area.y is its
    // lower edge, area.height its height, area.width the visible columns' width.
    void DrawHeaderRow(HPDF_Doc document, HPDF_Page page, RenderArea* area);
    // One field as the cell of a column of `format`.
    void ParseCell(int format, int itemKind, const CBasicString& field, Columns::CellData& cell) const;

    std::vector<Columns::CReportColumn*> m_columns;  // owned

private:
    void DrawFrame(HPDF_Page page, float x, float top, float width, float height) const;
    void DrawEmptyRow(HPDF_Page page, const CReportData& report, const RenderArea& header, float rowHeight);
};

// The ';'-separated fields of a row text; empty fields are skipped.
std::vector<CBasicString> SplitRowFields(const CBasicString& text);

}  // namespace Renderers
