/*
 * Draws VPN reports by rewriting their typed rows as semicolon-separated text and handing that to
 * a generic table renderer. Render looks up the kind, sets the translated heading and picks the
 * usage or the availability table; other kinds go to the CAppIdReportRenderer implementation. Both
 * table methods follow the same path: set up columns, copy the row list, clear the report, refill
 * it with text rows and render it. The report is therefore changed by the call and afterwards
 * holds the text rows in place of the typed ones.
 */
#include "pdf/renderers/VpnUsageRenderer.h"

#include "pdf/columns/ReportColumnText.h"
#include "pdf/renderers/KVFListReportRenderer.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportData.h"
#include "report/ReportMessages.h"
#include "report/VpnTunnelAvailabilityReportDataItem.h"
#include "report/VpnUsageReportDataItem.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>

namespace Renderers {

namespace {

// One entry per VPN kind: the heading, the caption of the name column, and whether the rows carry
// an availability value instead of traffic and duration.
struct VpnKind {
    int kind;
    const char* title;
    const char* section;
    bool availability;
};

// The texts are kept untranslated here because the locale is known only to the renderer; Render
// translates them on each call. A new kind that fits one of the two tables needs just an entry
// here.
constexpr VpnKind kVpnKinds[] = {
    {66, MessageId("Site-to-Site VPN Tunnels"), MessageId("Tunnelname"), false},
    {67, MessageId("Site-to-Site VPN Tunnels Availability"), MessageId("Tunnelname"), true},
    {68, MessageId("Client-to-Site VPN Users"), MessageId("User"), false},
    {69, MessageId("VPN Client Operating Systems"), MessageId("OS"), false},
    {70, MessageId("VPN Client Applications"), MessageId("Client"), false},
};

// A ';' would split the table row into more cells than it has columns.
std::string DisplayName(const std::string& name) { return name.empty() ? "---" : MakeKeySafe(name); }

}  // namespace

// Adds the rows' values to the traffic and duration passed in, so a caller can start from earlier
// sums; an empty range returns those unchanged. Rows of another type are passed over, as they are
// when the table is filled, so the totals match the rows shown.
std::pair<uint64_t, uint64_t> SumVpnUsage(std::list<std::shared_ptr<CReportDataItem>>::const_iterator first,
                                          std::list<std::shared_ptr<CReportDataItem>>::const_iterator last,
                                          uint64_t traffic, uint64_t duration) {
    for (; first != last; ++first) {
        const auto* usage = dynamic_cast<const CVpnUsageReportDataItem*>(first->get());
        if (usage == nullptr) continue;
        traffic += static_cast<uint64_t>(usage->GetCounter1());
        duration += static_cast<uint64_t>(usage->GetDuration());
    }
    return {traffic, duration};
}

bool CVpnUsageRenderer::Render(HPDF_Doc document, HPDF_Page* page, CReportData& report, RenderArea* area,
                               int drawTitle, bool consolidate) {
    const auto* entry = std::find_if(std::begin(kVpnKinds), std::end(kVpnKinds),
                                     [&report](const VpnKind& k) { return k.kind == report.GetKind(); });
    // No entry means the kind is not one of the VPN tables, and the heading is left as it was.
    if (entry == std::end(kVpnKinds)) {
        return CAppIdReportRenderer::Render(document, page, report, area, drawTitle, consolidate);
    }
    report.SetHeading(TranslateReportMessage(entry->title, m_locale));
    const std::string section = TranslateReportMessage(entry->section, m_locale);
    if (entry->availability) {
        RenderTunnelAvailability(document, page, section, &report, area);
    } else {
        RenderUsageTable(document, page, section, &report, area);
    }
    return true;
}

void CVpnUsageRenderer::RenderUsageTable(HPDF_Doc document, HPDF_Page* page, const std::string& section,
                                         CReportData* report, RenderArea* area) {
    if (report == nullptr) return;
    CKVFListReportRenderer table;
    table.CopySettings(*this);
    // The 30 points taken off are for the "#" column; the rest is split into six units as 3, 1 and
    // 2. With a page 595 wide and margins of 50, 465 points remain, a unit is 77.5 and the columns
    // get 232, 77 and 155.
    const float width = HPDF_Page_GetWidth(*page) - m_marginLeft - m_marginRight - 30;
    const float unit = width / 6;
    const int32_t height = Columns::TableRowHeight(m_fontSize);
    table.AddColumn(new Columns::CReportColumnRightAlign(0, "#", 30, height));
    table.AddColumn(new Columns::CReportColumnPlainText(0, section, static_cast<int32_t>(3 * unit),
                                                                      height));
    table.AddColumn(new Columns::CReportColumnPercentage(
        5, TranslateReportMessage("Traffic", m_locale), static_cast<int32_t>(unit), height));
    table.AddColumn(new Columns::CReportColumnPercentage(
        7, TranslateReportMessage("Duration", m_locale), static_cast<int32_t>(2 * unit), height));

    // The list is copied before Clear, and its shared pointers keep the typed rows alive while the
    // report is refilled. Iterating the report's own list here would mean reading it while it
    // changes.
    const CReportData::RowList rows = report->GetItems();
    const auto [totalTraffic, totalDuration] = SumVpnUsage(rows.begin(), rows.end(), 0, 0);
    report->Clear();
    int rank = 1;
    for (const CReportData::Row& row : rows) {
        const auto* usage = dynamic_cast<const CVpnUsageReportDataItem*>(row.get());
        if (usage == nullptr) continue;
        auto tableRow = std::make_shared<CKVFReportDataItem>();
        // The fields follow the order of the columns added above. Traffic and duration go in as
        // value and total joined by "-": a first row named Office with 100 of 400 bytes and 60 of
        // 120 in duration becomes "1;Office;100-400;60-120". The casts give the arguments the
        // exact type PRIu64 expects.
        tableRow->SetText(CBasicString("%d;%s;%" PRIu64 "-%" PRIu64 ";%" PRIu64 "-%" PRIu64, rank,
                                       DisplayName(usage->GetName()).c_str(), static_cast<uint64_t>(usage->GetCounter1()),
                                       totalTraffic, static_cast<uint64_t>(usage->GetDuration()), totalDuration));
        report->AddItem(std::move(tableRow));
        // The rank moves on only for rows that were written, so skipped rows leave no hole in the
        // numbering.
        ++rank;
    }
    table.Render(document, page, *report, area, 1, true);
}

void CVpnUsageRenderer::RenderTunnelAvailability(HPDF_Doc document, HPDF_Page* page, const std::string& section,
                                                 CReportData* report, RenderArea* area) {
    if (report == nullptr) return;
    CKVFListReportRenderer table;
    table.CopySettings(*this);
    const float width = HPDF_Page_GetWidth(*page) - m_marginLeft - m_marginRight - 30;
    // Three units are enough here: two for the name and one for the availability. In the 465
    // points of the same example page that is 310 and 155.
    const float unit = width / 3;
    const int32_t height = Columns::TableRowHeight(m_fontSize);
    table.AddColumn(new Columns::CReportColumnRightAlign(0, "#", 30, height));
    table.AddColumn(new Columns::CReportColumnPlainText(0, section, static_cast<int32_t>(2 * unit),
                                                                      height));
    table.AddColumn(new Columns::CReportColumnRightAlign(
        0, TranslateReportMessage("Availability", m_locale), static_cast<int32_t>(unit), height));

    const CReportData::RowList rows = report->GetItems();
    report->Clear();
    int rank = 1;
    for (const CReportData::Row& row : rows) {
        const auto* tunnel = dynamic_cast<const CVpnTunnelAvailabilityReportDataItem*>(row.get());
        if (tunnel == nullptr) continue;
        auto tableRow = std::make_shared<CKVFReportDataItem>();
        // Availability is already a finished figure, so no total is needed and the text goes to a
        // plain right-aligned column. "%%" prints one percent sign: a value of 99.5 gives
        // "1;Office;99.5 %".
        tableRow->SetText(CBasicString("%d;%s;%.1f %%", rank, DisplayName(tunnel->GetName()).c_str(),
                                       static_cast<double>(tunnel->GetAvailability())));
        report->AddItem(std::move(tableRow));
        ++rank;
    }
    table.Render(document, page, *report, area, 1, true);
}

std::unique_ptr<CReportRenderer> CreateVpnUsageRenderer() {
    return std::make_unique<CVpnUsageRenderer>();
}

}  // namespace Renderers
