/*
 * Fills the report data grid from one report data item. Init makes the option lists, BuildRows has
 * the factory make a row for each table entry and keeps the pointers in table order, and
 * LoadConfigItem uses those positions to show or hide rows, put in the item's texts and bind the
 * item. The calls depend on that order: rows built before Init would get empty lists, and an item
 * loaded before BuildRows leads to the help page. The current item is shared through m_pItem,
 * which Bind reads, so it is set before a row is bound.
 */
#include "gui/logic/ReportConfigPage.h"

#include "gui/logic/ReportDataOptions.h"

#include <iterator>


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

// The view is held by reference and has to outlive the page.
CReportConfigPageLogic::CReportConfigPageLogic(IReportGridView& view, SetModifiedFn setModified)
    : m_view(view), m_setModified(std::move(setModified)) {}

// The database is loaded first because the application list at the end is read from it.
// EOptions::None gets no list here, so rows without choices are made with an empty one.
void CReportConfigPageLogic::Init(const std::string& currentDirectory, bool customTimespans) {
    m_appDB = LoadProgramAppDB(currentDirectory);
    // The return type has to be spelled out: a plain auto would return a copy, and the assignments
    // below would not reach m_options.
    auto slot = [this](EOptions options) -> std::vector<std::string>& {
        return m_options[static_cast<std::size_t>(options)];
    };
    slot(EOptions::TimeSpan) = TimeSpanOptions(customTimespans);
    slot(EOptions::Counts) = {std::begin(kCountOptions), std::end(kCountOptions)};
    slot(EOptions::NoYes) = {"No", "Yes"};
    slot(EOptions::YesNo) = {std::begin(kYesNoOptions), std::end(kYesNoOptions)};
    slot(EOptions::UrlCategories) = UrlCategoryOptions();
    slot(EOptions::AppCategories) = AppCategoryOptions();
    slot(EOptions::AppProperties) = AppPropertyOptions();
    slot(EOptions::Applications) = ApplicationOptions(m_appDB.get());
}

// There is no range check, so an EOptions value has to stay below the array's size of 9. The
// reference points into m_options, which means another Init changes the list behind it.
const std::vector<std::string>& CReportConfigPageLogic::Options(EOptions options) const {
    return m_options[static_cast<std::size_t>(options)];
}

// A row's position in m_rows equals its index in GridRows(), which the lookups by label and id
// rely on. Clearing drops only pointers, since the factory owns the rows. The factory has to
// return a row for every entry, because LoadConfigItem uses them without a null test.
void CReportConfigPageLogic::BuildRows(IReportRowFactory& factory) {
    m_rows.clear();
    for (const GridRowDef& def : GridRows()) m_rows.push_back(factory.MakeRow(def, Options(def.options), m_setModified));
}

// The lookups return -1 for an unknown label or id. That becomes null here, and ShowText and Bind
// then do nothing.
CPropertyRow* CReportConfigPageLogic::Row(int index) const {
    if (index < 0 || index >= static_cast<int>(m_rows.size())) return nullptr;
    return m_rows[static_cast<std::size_t>(index)];
}

// The pointer is kept even if the rows do not exist yet, because LoadConfigItem hands it to the
// Active Directory row again for a user activity item.
void CReportConfigPageLogic::SetConfiguration(CConfiguration* configuration) {
    m_pConfiguration = configuration;
    if (auto* ad = RowAs<CMFCPropertyGridPropertyADQuery>(RowIndex("Active Directory Users"))) {
        ad->SetConfiguration(configuration);
    }
}

void CReportConfigPageLogic::ShowText(int index, const std::string& text) const {
    if (CPropertyRow* row = Row(index)) row->View().SetValueText(text);
}

// The two row families take the item through different methods, so the class is found by
// dynamic_cast. A missing row or one of another class fails both casts and is left alone.
void CReportConfigPageLogic::Bind(int index) const {
    CPropertyRow* row = Row(index);
    if (auto* bound = dynamic_cast<CCustomPropertyGridPropertyBase*>(row)) {
        bound->SetReportConfigItem(m_pItem);
    } else if (auto* dialogRow = dynamic_cast<CDialogPropertyRow*>(row)) {
        dialogRow->SetBoundItem(m_pItem);
    }
}

// The item is stored before the early return, so Item() reports it even while the help page is
// shown.
void CReportConfigPageLogic::LoadConfigItem(CReportConfigItem* item) {
    m_pItem = item;
    if (item == nullptr || m_rows.empty()) {
        m_view.ShowGrid(false);
        return;
    }
    const int32_t category = item->GetCategory();
    const auto& rows = GridRows();
    const int timeSpan = RowIndexById(kRowIdTimeSpan);
    ShowText(timeSpan, TimeSpanText(item->GetTimeUnit(), item->GetTimeSpan(), item->GetTimeOffset()));
    Bind(timeSpan);
    for (const GridGroupDef& group : GridGroups()) m_view.ShowGroup(group.group, GroupVisible(group.group, category));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const GridRowDef& row = rows[i];
        const int index = static_cast<int>(i);
        // Both letters have to be Y. For category 9 the Content group is shown, yet "Protocols"
        // stays hidden because its own string has '-' in that column.
        Row(index)->View().ShowRow(GroupVisible(row.group, category) && RowVisible(row, category));
        // The functor rows show their values when bound.
        if (row.cls == ERowClass::UintFunctor || row.cls == ERowClass::BoolFunctor) Bind(index);
    }
    // The filter rows of the item's category.
    const std::string filter = item->GetFilterString();
    // The text goes in before the binding, because binding may still change what a row shows, as
    // it does for "Top User".
    auto showBound = [this](int index, const std::string& text) {
        ShowText(index, text);
        Bind(index);
    };
    // One filter string serves several categories, each with its own row. Categories 0, 1, 8 and 9
    // have no filter row and fall to the default. Rows of the other categories are hidden by their
    // visibility strings and not touched.
    switch (category) {
    case 2:
        showBound(RowIndexById(kRowIdFilter), filter);
        showBound(RowIndexById(kRowIdExcludeFilter), item->GetFilterExcludeString());
        // This row has id 0 in the table and can be found only by its label. It gets the item and
        // the configuration before its text is updated.
        if (auto* ad = RowAs<CMFCPropertyGridPropertyADQuery>(RowIndex("Active Directory Users"))) {
            ad->SetBoundItem(item);
            ad->SetConfiguration(m_pConfiguration);
            ad->UpdateFilterText();
        }
        break;
    case 7: showBound(RowIndexById(kRowIdAddressFilter), filter); break;
    // The label has to match the table exactly; after renaming it in one place only, the lookup
    // gives -1 and the filter no longer appears.
    case 3: showBound(RowIndex("URL Category"), filter); break;
    case 4: showBound(RowIndex("Application Category"), filter); break;
    case 10: showBound(RowIndex("Application Property"), filter); break;
    case 5: showBound(RowIndex("Application"), filter); break;
    case 6:
        showBound(RowIndexById(kRowIdPrepBy), item->GetReportPrepBy());
        showBound(RowIndexById(kRowIdPrepFor), item->GetReportPrepFor());
        break;
    default: break;
    }
    showBound(RowIndexById(kRowIdMergeMultiFilter), item->GetMergeMultiFilter() ? "Yes" : "No");
    // An item that filters no traffic type reports them all; that is no change of the administrator's.
    if (item->GetFlag() == 0) item->SetFlag(7);
    // Read after the default was stored, so an item with flag 0 is shown with the text for 7.
    showBound(RowIndex("Traffic Type"), TrafficTypeText(static_cast<uint32_t>(item->GetFlag())));
    // These are the count rows that have a row id. The others, such as "User Agents", were bound
    // in the loop above and show their values themselves. A new row made with Entries needs a pair
    // here, or it keeps its first text "None".
    static constexpr std::pair<int, EReportCount> kCounts[] = {
        {kRowIdApplicationCount, EReportCount::Application}, {kRowIdProtocolCount, EReportCount::Protocol},
        {kRowIdURLCount, EReportCount::URL},                 {kRowIdUserCount, EReportCount::User},
        {kRowIdTargetCount, EReportCount::Target},           {kRowIdUrlCatCount, EReportCount::UrlCat},
        {kRowIdSourceCount, EReportCount::Source},           {kRowIdGeoSourceCount, EReportCount::GeoSource},
        {kRowIdGeoDestCount, EReportCount::GeoDest},         {kRowIdIpsCount, EReportCount::Ips},
        {kRowIdAtdCount, EReportCount::Atd},                 {kRowIdVirusCount, EReportCount::Virus},
        {kRowIdRiskCount, EReportCount::Risk},               {kRowIdCategoryCount, EReportCount::Category}};
    // A count that is no option shows the option of its bucket; it is
    // stored only when the administrator picks one.
    for (const auto& [rowId, count] : kCounts) {
        showBound(RowIndexById(rowId), CountBucketText(static_cast<uint32_t>(item->GetCount(count))));
    }
    // Last: binding shows "Top User" (as "Top User Filter") for user activity items only.
    showBound(RowIndexById(kRowIdTopUser), CountBucketText(static_cast<uint32_t>(item->GetTopDataFilter())));
    const int anonymize = RowIndexById(kRowIdAnonymizeIP);
    if (item->GetAnonymizeIP() == 0) ShowText(anonymize, "No");
    if (item->GetAnonymizeIP() == 1) ShowText(anonymize, "Yes");
    Bind(anonymize);
    // If the help page was up, the grid replaces it only now that the rows hold the item's values.
    m_view.ShowGrid(true);
}

}  // namespace gui
