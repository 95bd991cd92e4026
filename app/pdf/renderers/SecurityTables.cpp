// The table builders of the security report: one layout per group of kinds.
#include "pdf/columns/ReportColumnIcon.h"
#include "pdf/columns/ReportColumnText.h"
#include "pdf/renderers/KVFListReportRenderer.h"
#include "pdf/renderers/SecurityRenderer.h"
#include "report/IPSRulesTable.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportData.h"
#include "report/ReportMessages.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>

namespace Renderers {

namespace {

using Columns::CReportColumnApp;
using Columns::CReportColumnGeo;
using Columns::CReportColumnIpsSeverity;
using Columns::CReportColumnPercentage;
using Columns::CReportColumnPlainText;
using Columns::CReportColumnRightAlign;
using Columns::CReportColumnRisk;
using Columns::CReportColumnUser;

// The table of one builder call, set up like the calling renderer.
struct TableLayout {
    // Lives on the stack of one builder call, so no columns carry over from one sub-report to the
    // next.
    CKVFListReportRenderer table;
    float unit = 0;      // w: the width share of one unit
    int32_t height = 20;  // every row's height
};

// Copies the caller's settings, works out the unit and adds the "#" column, so it has to run
// before any other column is added: the running number is the first field of a row. fixedWidth
// must include the 30 of "#" and every other column of fixed width, or the table would grow past
// the right margin.
void StartTable(const CReportRenderer& from, HPDF_Page page, float fixedWidth, int divisor, TableLayout& layout) {
    layout.table.CopySettings(from);
    // On a page 595 wide with side margins of 40 and a fixed width of 30, a divisor of 4 gives
    // (595 - 80 - 30) / 4 = 121.25 per unit.
    layout.unit = (HPDF_Page_GetWidth(page) - from.m_marginLeft - from.m_marginRight - fixedWidth) /
                  static_cast<float>(divisor);
    layout.height = Columns::TableRowHeight(from.m_fontSize);
    layout.table.AddColumn(new CReportColumnRightAlign(0, "#", 30, layout.height));
}

// Cuts off the fraction, so rounding cannot make the columns wider than the space shared out. With
// a unit of 121.25, two units are 242.
int32_t Units(const TableLayout& layout, float count) { return static_cast<int32_t>(layout.unit * count); }

// Traffic (shown for the botnet and spyware kinds only) and Count.
void AddCountColumns(const CReportRenderer& from, int kind, TableLayout& layout) {
    // For the other kinds the Traffic column is still added, with width 0. Rows always carry the
    // traffic field before the count, and the hidden column keeps Count matched to its own field.
    const bool traffic = IsTrafficKind(kind);
    layout.table.AddColumn(new CReportColumnPercentage(
        5, TranslateReportMessage("Traffic", from.m_locale), traffic ? Units(layout, 1) : 0, layout.height));
    layout.table.AddColumn(new CReportColumnPercentage(
        6, TranslateReportMessage("Count", from.m_locale), Units(layout, 1), layout.height));
}

// The key column takes two units and Count one, which makes 3; a visible Traffic column adds a
// fourth.
int Divisor(int kind) { return IsTrafficKind(kind) ? 4 : 3; }

// Keeps a ';' in raw text from starting a new field in the finished row.
std::string SafeText(std::string text) {
    std::replace(text.begin(), text.end(), ';', ',');
    return text;
}

// Searching backwards from position 0 tests the beginning only, so "0|9" is skipped and "10|9" is
// kept. Texts of at most one character are skipped too, which covers the empty text RowText
// returns for other items.
bool IsSkippedSummaryRow(const std::string& text) {
    return text.size() <= 1 || text.rfind("0|", 0) == 0 || text.rfind("|", 0) == 0;
}

// Items of another class give an empty string, which the loops below skip like an empty row.
std::string RowText(const CReportDataItem* row) {
    const auto* statistics = dynamic_cast<const CKVFReportDataItem*>(row);
    return statistics != nullptr ? std::string(statistics->GetText().CStr()) : std::string();
}

}  // namespace

CBasicString SumRowCounts(const std::list<std::shared_ptr<CReportDataItem>>& rows) {
    uint64_t sum = 0;
    for (const auto& row : rows) {
        const std::string text = RowText(row.get());
        // Leaves out the same prefixes as IsSkippedSummaryRow, so that a summary row does not
        // count again what the single rows already hold.
        if (text.rfind("0|", 0) == 0 || text.rfind("|", 0) == 0) continue;
        // The last bar is used, so the count is found however many fields come before it. Rows
        // "3|12", "0|99" and "5|8" give "20".
        const size_t bar = text.rfind('|');
        if (bar == std::string::npos) continue;
        const char* first = text.data() + bar + 1;
        const char* last = text.data() + text.size();
        uint64_t value = 0;
        const auto [stop, error] = std::from_chars(first, last, value);
        // The rest of the row must be digits to the very end; "3|" and "3|12x" add nothing.
        if (error != std::errc() || stop != last) continue;
        sum += value;
    }
    return CBasicString("%" PRIu64, sum);
}

// Sets up the columns, consolidates, then draws; the rows have to be converted before Render reads
// them. With consolidate false they must already be in the form
// "number;key;traffic-total;count-total". A null report draws nothing and still returns true.
bool CSecurityReportRenderer::RenderSummary(const std::string& caption, CReportData* report, HPDF_Doc document,
                                            HPDF_Page* page, RenderArea* area, int keyFormat, bool drawTitle,
                                            bool consolidate) {
    if (report == nullptr) return true;
    TableLayout layout;
    StartTable(*this, *page, 30, Divisor(report->GetKind()), layout);
    // The caller picks how the key is read; the security kinds pass 0, plain text.
    layout.table.AddColumn(new CReportColumnPlainText(keyFormat, caption, Units(layout, 2), layout.height));
    AddCountColumns(*this, report->GetKind(), layout);
    if (consolidate) Consolidate(report);
    layout.table.Render(document, page, *report, area, drawTitle, consolidate);
    return true;
}

// Same layout as the summary table but with a user column for the key. It always draws the title
// and always consolidates, so it needs raw rows on every call.
void CSecurityReportRenderer::RenderUserTable(const std::string& caption, CReportData* report, HPDF_Doc document,
                                              HPDF_Page* page, RenderArea* area) {
    if (report == nullptr) return;
    TableLayout layout;
    StartTable(*this, *page, 30, Divisor(report->GetKind()), layout);
    layout.table.AddColumn(new CReportColumnUser(0, caption, Units(layout, 2), layout.height));
    AddCountColumns(*this, report->GetKind(), layout);
    Consolidate(report);
    layout.table.Render(document, page, *report, area, 1, true);
}

void CSecurityReportRenderer::RenderCountryTable(const std::string& caption, CReportData* report, HPDF_Doc document,
                                                 HPDF_Page* page, RenderArea* area, int drawTitle,
                                                 bool consolidate) {
    if (report == nullptr) return;
    TableLayout layout;
    StartTable(*this, *page, 30, Divisor(report->GetKind()), layout);
    // Format 2 splits the "index|name" key that Consolidate writes for the country kinds into a
    // number and a label.
    layout.table.AddColumn(new CReportColumnGeo(2, caption, Units(layout, 2), layout.height));
    AddCountColumns(*this, report->GetKind(), layout);
    if (consolidate) Consolidate(report);
    layout.table.Render(document, page, *report, area, drawTitle, consolidate);
}

// Its kinds are not in the security consolidation list, so the Consolidate call below passes the
// report on to the application renderer's version. Column format 1 expects the key as an id, a bar
// and a text.
void CSecurityReportRenderer::RenderUserAgentTable(const std::string& caption, CReportData* report,
                                                   HPDF_Doc document, HPDF_Page* page, RenderArea* area,
                                                   int drawTitle, bool consolidate) {
    if (report == nullptr) return;
    TableLayout layout;
    StartTable(*this, *page, 30, Divisor(report->GetKind()), layout);
    layout.table.AddColumn(new CReportColumnApp(1, caption, Units(layout, 2), layout.height));
    AddCountColumns(*this, report->GetKind(), layout);
    if (consolidate) Consolidate(report);
    layout.table.Render(document, page, *report, area, drawTitle, consolidate);
}

void CSecurityReportRenderer::RenderApplicationTable(const std::string& caption, CReportData* report,
                                                     HPDF_Doc document, HPDF_Page* page, RenderArea* area,
                                                     int drawTitle, bool consolidate) {
    RenderRiskTable(caption, report, document, page, area, drawTitle, consolidate, 1);
}

void CSecurityReportRenderer::RenderProtocolTable(const std::string& caption, CReportData* report,
                                                  HPDF_Doc document, HPDF_Page* page, RenderArea* area,
                                                  int drawTitle, bool consolidate) {
    RenderRiskTable(caption, report, document, page, area, drawTitle, consolidate, 0);
}

// Shared by the application and protocol tables, with the risk column placed between the key and
// the counts. As with user agents, the base class converts the rows.
void CSecurityReportRenderer::RenderRiskTable(const std::string& caption, CReportData* report, HPDF_Doc document,
                                              HPDF_Page* page, RenderArea* area, int drawTitle, bool consolidate,
                                              int riskField) {
    if (report == nullptr) return;
    TableLayout layout;
    // The fixed 60 is the "#" column and the risk column at 30 each. On a page 595 wide with
    // margins of 40, four units then share 455, or 113.75 each.
    StartTable(*this, *page, 60, Divisor(report->GetKind()), layout);
    layout.table.AddColumn(new CReportColumnApp(1, caption, Units(layout, 2), layout.height));
    layout.table.AddColumn(
        new CReportColumnRisk(riskField, TranslateReportMessage("Risk", m_locale), 30, layout.height));
    AddCountColumns(*this, report->GetKind(), layout);
    if (consolidate) Consolidate(report);
    layout.table.Render(document, page, *report, area, drawTitle, consolidate);
}

// Converts its rows itself instead of calling Consolidate, because a finished row needs four
// fields here: number, severity for the icon, severity name and count.
void CSecurityReportRenderer::RenderSeverityTable(CReportData* report, HPDF_Doc document, HPDF_Page* page,
                                                  RenderArea* area, int drawTitle, bool consolidate) {
    if (report == nullptr) return;
    TableLayout layout;
    // The fixed 60 covers "#" and the icon column; name and count take one unit each, hence the
    // divisor of 2.
    StartTable(*this, *page, 60, 2, layout);
    layout.table.AddColumn(new CReportColumnIpsSeverity(0, "", 30, layout.height));
    layout.table.AddColumn(new CReportColumnPlainText(0, TranslateReportMessage("Severity", m_locale),
                                                                    Units(layout, 1), layout.height));
    layout.table.AddColumn(new CReportColumnPercentage(6, TranslateReportMessage("Count", m_locale),
                                                                     Units(layout, 1), layout.height));
    // Replaces the shorter title that Render stored from its table, so it has to come before the
    // drawing below.
    report->SetHeading(TranslateReportMessage("Intrusions by Severity", m_locale));
    if (consolidate) {
        // Summed before the report is emptied, because the sum reads those rows. Every finished
        // row ends with this text: with rows "1|4" and "3|6" it is "-10".
        const std::string suffix = std::string("-") + SumRowCounts(report->Items()).CStr();
        const CReportData::RowList rows = report->GetItems();
        report->Clear();
        int number = 1;
        for (const CReportData::Row& row : rows) {
            const std::string text = RowText(row.get());
            if (IsSkippedSummaryRow(text)) continue;
            const size_t bar = text.find('|');
            // The default fills two fields at once, icon and name, so the count stays in the
            // fourth column for a row without a bar.
            std::string key = "0;Unknown";
            if (bar != std::string::npos) {
                // A row "|n" was skipped above, so the severity is never empty.
                const std::string severity = text.substr(0, bar);
                key = severity + ";" + IPSRulesTable::GetSeverityNameFromText(severity, m_locale);
            }
            // Without a bar the whole text is taken as the count: "42" gives "1;0;Unknown;42" plus
            // the suffix when it is the first row.
            const std::string count = SafeText(bar == std::string::npos ? text : text.substr(bar + 1));
            auto tableRow = std::make_shared<CKVFReportDataItem>();
            // Row "3|6" as the second of the two above becomes "2;3;name;6-10", which the
            // percentage column reads as 6 out of 10.
            tableRow->SetText(CBasicString("%d;%s;%s%s", number, key.c_str(), count.c_str(), suffix.c_str()));
            report->AddItem(std::move(tableRow));
            // Raised only for rows that were added, so skipped ones leave no gap in the numbering.
            ++number;
        }
    }
    layout.table.Render(document, page, *report, area, drawTitle, consolidate);
}

// Needs no fixed column besides "#", so category and count share the rest of the width equally. It
// also does its own conversion, and without consolidate the rows are drawn exactly as they come.
void CSecurityReportRenderer::RenderCategoryTable(const std::string& caption, CReportData* report,
                                                  HPDF_Doc document, HPDF_Page* page, RenderArea* area,
                                                  int drawTitle, bool consolidate) {
    if (report == nullptr) return;
    TableLayout layout;
    StartTable(*this, *page, 30, 2, layout);
    layout.table.AddColumn(new CReportColumnPlainText(0, caption, Units(layout, 1), layout.height));
    layout.table.AddColumn(new CReportColumnPercentage(6, TranslateReportMessage("Count", m_locale),
                                                                     Units(layout, 1), layout.height));
    // Has to be taken before the rows are cleared and before their bars are replaced, since the
    // sum looks for '|'.
    const std::string suffix = std::string("-") + SumRowCounts(report->Items()).CStr();
    if (consolidate) {
        const CReportData::RowList rows = report->GetItems();
        report->Clear();
        int number = 1;
        for (const CReportData::Row& row : rows) {
            std::string text = RowText(row.get());
            if (IsSkippedSummaryRow(text)) continue;
            // Turning the bars into separators makes the raw fields into columns directly. The
            // suffix is joined to the end, so the count must be the last field: "Web|12" with a
            // sum of 40 becomes "1;Web;12-40".
            std::replace(text.begin(), text.end(), '|', ';');
            row->SetText(CBasicString("%d;%s%s", number, text.c_str(), suffix.c_str()));
            // The existing item is rewritten and put back, unlike in the severity table, so
            // whoever else holds this row sees the new text as well.
            report->AddItem(row);
            ++number;
        }
    }
    layout.table.Render(document, page, *report, area, drawTitle, consolidate);
}

}  // namespace Renderers
