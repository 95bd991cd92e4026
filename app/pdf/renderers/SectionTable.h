#pragma once

// CSectionTable: a table of one sub-report for the VPN and security
// renderers: an optional heading with the period, a header row of the
// columns' captions, one body row per row of the sub-report (fields
// separated by ';', field i drawn by column i, empty fields skipped), the
// header repeated at the top of every page the table runs onto, and a frame
// around each page's part. A table that cannot start with its header and a
// few rows starts on a new page. An empty sub-report shows "No data
// available" (or that the box does not support the data).
//
// A builder makes one on the stack, copies its own set-up into it (SetUp),
// adds the columns and calls Render once; the table owns its columns.
// Used by the thread building the document only.

#include "pdf/columns/ReportColumn.h"
#include "pdf/renderers/ReportRenderer.h"

#include <memory>
#include <vector>

namespace Renderers {

class CSectionTable : public CReportRenderer {
public:
    void AddColumn(std::unique_ptr<Columns::CReportColumn> column) { m_columns.push_back(std::move(column)); }
    const std::vector<std::unique_ptr<Columns::CReportColumn>>& GetColumns() const { return m_columns; }

    // consolidate is not read: builders consolidate first. Always true.
    bool Render(HPDF_Doc document, HPDF_Page* page, CReportData& report, RenderArea* area, int drawTitle,
                bool consolidate) override;

    // One field as a column of `format` reads it (0 and 4 text; 1 and 2 id
    // '|' text; 3 the same with id 0 without '|'; 5 to 7 value '-' total as
    // byte size, plain and duration; 8 a percentage).
    Columns::CellData ParseCell(int32_t format, int32_t itemKind, const CBasicString& field) const;

private:
    // Draws the captions with their top at area's y, from area's x; the area
    // then holds the header row's lower edge, height and visible width.
    void DrawHeaderRow(HPDF_Doc document, HPDF_Page page, RenderArea* area);
    void DrawFrame(HPDF_Page page, float top, float frameHeight, float tableWidth) const;
    HPDF_Page NewPage(HPDF_Doc document, HPDF_Page* page) const;

    std::vector<std::unique_ptr<Columns::CReportColumn>> m_columns;
};

}  // namespace Renderers
