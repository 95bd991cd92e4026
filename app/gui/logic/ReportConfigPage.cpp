#include "gui/logic/ReportConfigPage.h"

#include "gui/logic/ReportDataOptions.h"

#include <regex>

namespace gui {

// The style block is for browsers; the attributes are what the toolkit's
// HTML page reads.
const char* const kReportDataHelpHtml =
    "<html><head><title>Report Data Configuration Notes</title>"
    "<style>* { font-family: 'MS Sans Serif', sans-serif; font-size: 12px; } "
    "p.title { font-size: 14px; } "
    "body { background-color: InactiveBorder; } ul { list-style-type: square; }</style></head>"
    "<body bgcolor=\"#F4F7FC\">"
    "<p><b><font size=\"4\">Report Data Configuration Notes</font></b></p>"
    "<p>Report Data Templates specify what information is included in a report.</p>"
    "<hr>"
    "<p><b>Report Types:</b></p>"
    "<ul type=\"square\">"
    "<li><b>Predefined Reports</b><br>Use predefined report templates to quickly create reports for common use "
    "cases.</li>"
    "<li><b>Custom Reports</b><br>Use custom report templates to customize reports based on existing templates.</li>"
    "<li><b>User Activity Reports</b><br>Use activity report templates to create reports which summarize the "
    "activities of a specific user or IP address (IPv4). Enter the user name or IP address (IPv4) of the respective "
    "user on which you want to run the report.</li>"
    "<li><b>Address Activity Reports</b><br>Use activity report templates to create reports which summarize the "
    "activities of a specific source IP address(IPv4). Enter the IP address (IPv4) on which you want to run the "
    "report.</li>"
    "<li><b>URL Category Reports</b><br>Use URL category report templates to create reports for the top blocked or "
    "allowed URL categories.</li>"
    "<li><b>Application Category Reports</b><br>Use application category report templates to create reports for the "
    "top blocked or allowed application categories.</li>"
    "<li><b>Application Property Reports</b><br>Use application reporty report templates to create reports for the "
    "top blocked or allowed application properties.</li>"
    "<li><b>Application Reports</b><br>Use application report templates to create reports summarizing the usage of "
    "specific applications.</li>"
    "<li><b>VPN Usage Reports</b><br>Use VPN usage report templates to create reports summarizing the usage of "
    "Torvex C2S and S2S tunnels.</li>"
    "<li><b>Security Reports</b><br>Use security report templates to create reports summarizing security related "
    "events.</li>"
    "</ul></body></html>";

std::string ADFilterText(const std::string& filter, int32_t filterType) {
    static const std::regex clause(R"(\(memberOf=([^\)]+)\)(\(primaryGroupID=(\d+)\))?)", std::regex::ECMAScript);
    static const std::regex firstValue("=([^,]+)", std::regex::ECMAScript);
    static const std::regex groupFilter(R"(\(\|(\(memberOf=([^\)]+)\)(\(primaryGroupID=(\d+)\))?)+\))",
                                        std::regex::ECMAScript);
    if (filterType == 1 || !std::regex_match(filter, groupFilter)) return filter;
    std::string text;
    bool first = true;
    for (auto it = std::sregex_iterator(filter.begin(), filter.end(), clause); it != std::sregex_iterator(); ++it) {
        const std::string dn = (*it)[1].str();
        std::smatch value;
        if (std::regex_search(dn, value, firstValue)) {
            if (!first) text += ";";
            text += value[1].str();
        }
        first = false;
    }
    return text;
}

CReportConfigPageLogic::CReportConfigPageLogic(IReportGridView& view, IReportRowDialogs* dialogs,
                                               std::function<void()> setModified)
    : m_view(view), m_pDialogs(dialogs), m_setModified(std::move(setModified)) {}

void CReportConfigPageLogic::Init(const std::string& currentDirectory, bool customTimespans) {
    m_appDB = LoadProgramAppDB(currentDirectory);
    auto slot = [this](EOptions options) -> std::vector<std::string>& {
        return m_options[static_cast<std::size_t>(options)];
    };
    slot(EOptions::TimeSpan) = TimeSpanOptions(customTimespans);
    slot(EOptions::Counts) = CountOptions();
    slot(EOptions::NoYes) = {"No", "Yes"};
    slot(EOptions::YesNo) = {"Yes", "No"};
    slot(EOptions::UrlCategories) = UrlCategoryOptions();
    slot(EOptions::AppCategories) = AppCategoryOptions();
    slot(EOptions::AppProperties) = AppPropertyOptions();
    slot(EOptions::Applications) = ApplicationOptions(m_appDB.get());
}

const std::vector<std::string>& CReportConfigPageLogic::Options(EOptions options) const {
    return m_options[static_cast<std::size_t>(options)];
}

void CReportConfigPageLogic::SetCountRow(int row, uint32_t count) {
    // A count that is no option shows the option of its bucket; it is
    // stored only when the administrator picks one.
    m_view.SetRowValue(row, CountText(count));
}

void CReportConfigPageLogic::LoadConfigItem(CReportConfigItem* item) {
    m_pItem = item;
    if (item == nullptr) {
        m_view.ShowGrid(false);
        return;
    }
    const int32_t category = item->GetCategory();
    const auto& rows = GridRows();
    m_view.SetRowValue(RowIndexById(2), TimeSpanText(item->GetTimeUnit(), item->GetTimeSpan(), item->GetTimeOffset()));
    for (const GridGroupDef& group : GridGroups()) m_view.ShowGroup(group.group, GroupVisible(group.group, category));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const GridRowDef& row = rows[i];
        const int index = static_cast<int>(i);
        m_view.ShowRow(index, RowVisible(row, category));
        if (row.cls == ERowClass::UintFunctor) m_view.SetRowValue(index, CountText(row.getUint(*item)));
        if (row.cls == ERowClass::BoolFunctor) m_view.SetRowValue(index, row.getBool(*item) ? "Yes" : "No");
    }
    // The filter rows of the item's category.
    const std::string filter = item->GetFilterString();
    switch (category) {
    case 2:
        m_view.SetRowValue(RowIndexById(1), filter);
        m_view.SetRowValue(RowIndexById(27), item->GetFilterExcludeString());
        m_view.SetRowValue(RowIndex("Active Directory Users"),
                           ADFilterText(item->GetAdQueryFilter(), item->GetAdQueryFilterType()));
        break;
    case 7: m_view.SetRowValue(RowIndexById(20), filter); break;
    case 3: m_view.SetRowValue(RowIndex("URL Category"), filter); break;
    case 4: m_view.SetRowValue(RowIndex("Application Category"), filter); break;
    case 10: m_view.SetRowValue(RowIndex("Application Property"), filter); break;
    case 5: m_view.SetRowValue(RowIndex("Application"), filter); break;
    case 6:
        m_view.SetRowValue(RowIndexById(18), item->GetReportPrepBy());
        m_view.SetRowValue(RowIndexById(19), item->GetReportPrepFor());
        break;
    default: break;
    }
    m_view.SetRowValue(RowIndexById(21), item->GetMergeMultiFilter() ? "Yes" : "No");
    // An item that filters no traffic type reports them all; that is no change of the administrator's.
    if (item->GetFlag() == 0) item->SetFlag(7);
    m_view.SetRowValue(RowIndex("Traffic Type"), TrafficTypeText(item->GetFlag()));
    static constexpr std::pair<int, EReportCount> kCounts[] = {
        {4, EReportCount::Application}, {5, EReportCount::Protocol},  {6, EReportCount::URL},
        {7, EReportCount::User},        {8, EReportCount::Target},    {9, EReportCount::UrlCat},
        {10, EReportCount::Source},     {11, EReportCount::GeoSource}, {12, EReportCount::GeoDest},
        {23, EReportCount::Ips},        {24, EReportCount::Atd},       {25, EReportCount::Virus},
        {13, EReportCount::Risk},       {14, EReportCount::Category}};
    for (const auto& [rowId, count] : kCounts) {
        SetCountRow(RowIndexById(rowId), static_cast<uint32_t>(item->GetCount(count)));
    }
    const int topUser = RowIndexById(28);
    SetCountRow(topUser, static_cast<uint32_t>(item->GetTopDataFilter()));
    if (category == 2) m_view.SetRowLabel(topUser, "Top User Filter");
    m_view.ShowRow(topUser, category == 2);
    const int anonymize = RowIndexById(15);
    if (item->GetAnonymizeIP() == 0) m_view.SetRowValue(anonymize, "No");
    if (item->GetAnonymizeIP() == 1) m_view.SetRowValue(anonymize, "Yes");
    m_view.ShowGrid(true);
}

void CReportConfigPageLogic::OnRowChanged(int row, const std::string& text) {
    const auto& rows = GridRows();
    if (row < 0 || row >= static_cast<int>(rows.size())) return;
    const GridRowDef& def = rows[static_cast<std::size_t>(row)];
    CReportConfigItem* item = m_pItem;
    switch (def.cls) {
    case ERowClass::BoolFunctor: {
        if (item == nullptr) return;
        const bool value = text == "Yes";
        if (value == def.getBool(*item)) return;
        def.setBool(*item, value);
        MarkModified();
        return;
    }
    case ERowClass::UintFunctor: {
        if (item == nullptr) return;
        const uint32_t value = FunctorCountValue(text);
        if (value == def.getUint(*item)) return;
        def.setUint(*item, value);
        MarkModified();
        return;
    }
    case ERowClass::TopDataFilter:
        if (item != nullptr) item->SetTopDataFilter(static_cast<int32_t>(OptionValue(text)));
        MarkModified();
        return;
    case ERowClass::Custom: break;
    default: return;
    }
    // A text the store could not read back is not taken; the row shows the item's again.
    if (const auto field = RowTextField(def); field && item != nullptr && !FitsField(*field, text)) {
        switch (def.rowId) {
        case 27: m_view.SetRowValue(row, item->GetFilterExcludeString()); break;
        case 18: m_view.SetRowValue(row, item->GetReportPrepBy()); break;
        case 19: m_view.SetRowValue(row, item->GetReportPrepFor()); break;
        default: m_view.SetRowValue(row, item->GetFilterString()); break;
        }
        return;
    }
    if (item != nullptr) {
        const auto value = static_cast<int32_t>(OptionValue(text));
        switch (def.rowId) {
        case 1:
        case 20:
            item->SetFilterString(text);
            if (item->GetFilterString() != text) m_view.SetRowValue(row, item->GetFilterString());
            break;
        case 27:
            item->SetFilterExcludeString(text);
            if (item->GetFilterExcludeString() != text) m_view.SetRowValue(row, item->GetFilterExcludeString());
            break;
        case 2: ApplyTimeSpanText(text, *item); break;
        case 4: item->SetCount(EReportCount::Application, value); break;
        case 5: item->SetCount(EReportCount::Protocol, value); break;
        case 6: item->SetCount(EReportCount::URL, value); break;
        case 7: item->SetCount(EReportCount::User, value); break;
        case 8: item->SetCount(EReportCount::Target, value); break;
        case 9: item->SetCount(EReportCount::UrlCat, value); break;
        case 10: item->SetCount(EReportCount::Source, value); break;
        case 11: item->SetCount(EReportCount::GeoSource, value); break;
        case 12: item->SetCount(EReportCount::GeoDest, value); break;
        case 13: item->SetCount(EReportCount::Risk, value); break;
        case 14: item->SetCount(EReportCount::Category, value); break;
        case 15: item->SetAnonymizeIP(value); break;
        case 18: item->SetReportPrepBy(text); break;
        case 19: item->SetReportPrepFor(text); break;
        case 21: item->SetMergeMultiFilter(value != 0); break;
        case 23: item->SetCount(EReportCount::Ips, value); break;
        case 24: item->SetCount(EReportCount::Atd, value); break;
        case 25: item->SetCount(EReportCount::Virus, value); break;
        default: break;
        }
    }
    MarkModified();
}

void CReportConfigPageLogic::OnRowCloseUp(int row) {
    if (row != RowIndexById(2) || m_pItem == nullptr || m_pDialogs == nullptr) return;
    const std::string text = m_view.GetRowValue(row);
    if (!IsCustomTimeSpanText(text)) return;
    if (!m_pDialogs->EditTimeSpan(*m_pItem)) return;
    const std::string summary = TimeSpanText(m_pItem->GetTimeUnit(), m_pItem->GetTimeSpan(), m_pItem->GetTimeOffset());
    if (summary != text) m_view.SetRowValue(row, summary);
}

void CReportConfigPageLogic::OnRowButton(int row) {
    const auto& rows = GridRows();
    if (row < 0 || row >= static_cast<int>(rows.size()) || m_pDialogs == nullptr || m_pItem == nullptr) return;
    const GridRowDef& def = rows[static_cast<std::size_t>(row)];
    CReportConfigItem& item = *m_pItem;
    switch (def.cls) {
    case ERowClass::TrafficType:
        if (!m_pDialogs->EditTrafficType(item)) return;
        m_view.SetRowValue(row, TrafficTypeText(item.GetFlag()));
        break;
    case ERowClass::NamePick:
        if (!m_pDialogs->PickNames(item, Options(def.options))) return;
        m_view.SetRowValue(row, item.GetFilterString());
        break;
    case ERowClass::ADQuery:
        if (!m_pDialogs->EditADQuery(item)) return;
        m_view.SetRowValue(row, ADFilterText(item.GetAdQueryFilter(), item.GetAdQueryFilterType()));
        break;
    default: return;
    }
    MarkModified();
}

}  // namespace gui
