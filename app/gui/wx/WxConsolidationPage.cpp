/*
 * Builds the widgets of the consolidation page and leaves the decisions to
 * CConsolidationPageLogic. The constructor makes the logic first, then the icons and listeners
 * that call it, and registers the widgets by id before Ready(). Icon clicks and row activation end
 * in the same Add and Remove calls.
 */
#include "gui/wx/WxConsolidationPage.h"

#include "gui/logic/Texts.h"
#include "gui/wx/WxPaneImages.h"

namespace gui {

namespace {

std::string Str(ETextId id) { return std::string(Text(id)); }

constexpr int kIconAdd = 150;
constexpr int kIconRemove = 151;
constexpr long kListStyle = wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_NO_HEADER | wxBORDER_SIMPLE;

}  // namespace

CConsolidationConfigPage::CConsolidationConfigPage(wxWindow* parent, std::function<wxRect()> area,
                                                   IHeaderBand& header, const std::string& programFolder,
                                                   std::function<void()> setModified)
    : WxEditorPageBase(parent, std::move(area)),
      m_availableLabel(Panel(), kGrpAvailableLabel, Str(ETextId::GroupLabelAvailable)),
      m_membersLabel(Panel(), kGrpMembersLabel, Str(ETextId::GroupLabelMembers)),
      m_available(Panel(), kGrpAvailable, kListStyle),
      m_members(Panel(), kGrpMembers, kListStyle) {
    // m_logic is declared after the two lists, so it is destroyed before the lists it was given.
    m_logic = std::make_unique<CConsolidationPageLogic>(ConsolidationPageControls{m_available, m_members}, *this,
                                                        header, std::move(setModified));
    wxWindow* add = AddClickIcon(kGrpAdd, guiwx::LoadIcon(programFolder, kIconAdd), [this] { m_logic->Add(); });
    wxWindow* remove =
        AddClickIcon(kGrpRemove, guiwx::LoadIcon(programFolder, kIconRemove), [this] { m_logic->Remove(); });
    for (guiwx::WxListView* list : {&m_available, &m_members}) {
        // The width of 100 is only a start; LayoutControls sets the column to the list's real
        // width.
        list->InsertColumn(0, std::string(), 100);
        list->Widget()->SetBackgroundColour(*wxWHITE);
    }
    Listen(m_available.Widget(), wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& event) {
        event.Skip();
        m_logic->Add();
    });
    Listen(m_members.Widget(), wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& event) {
        event.Skip();
        m_logic->Remove();
    });
    Keep(kGrpAvailableLabel, m_availableLabel.Window());
    Keep(kGrpMembersLabel, m_membersLabel.Window());
    Keep(kGrpAvailable, m_available.Window());
    Keep(kGrpMembers, m_members.Window());
    Keep(kGrpAdd, add);
    Keep(kGrpRemove, remove);
    Ready();
}

CConsolidationConfigPage::~CConsolidationConfigPage() = default;

void CConsolidationConfigPage::SetConfiguration(CConfiguration* configuration) {
    m_logic->SetConfiguration(configuration);
}

void CConsolidationConfigPage::LoadConfigItem(CConfigItem* item) {
    // static_cast checks nothing at run time, so the type code is compared first. Null and items
    // of another type both reach the logic as null.
    m_logic->LoadConfigItem(item != nullptr && item->GetTypeCode() == kConfigTypeConsolidation ? static_cast<CConsolidationConfigItem*>(item) : nullptr);
}

void CConsolidationConfigPage::LayoutControls() {
    wxPanel* panel = Panel();
    // A layout call that comes before the add icon can be found places nothing.
    if (panel == nullptr || Control(kGrpAdd) == nullptr) return;
    const wxSize client = panel->GetClientSize();
    Place(ConsolidationPageLayout({client.x, client.y}, [this](int id) { return NaturalSize(id); }));
    // Each list's one column fills it.
    for (guiwx::WxListView* list : {&m_available, &m_members}) {
        // Read after Place, so the column follows the list's new size: a client width of 180 gives
        // a column of 180.
        if (wxListCtrl* widget = list->Widget()) widget->SetColumnWidth(0, widget->GetClientSize().x);
    }
}

}  // namespace gui
