/*
 * Assembles the page of the first tab by connecting the panes, the editor pages and
 * CTemplatesLogic. The constructor makes the panes, then the logic, then the editor pages, and
 * only then registers each pane with its page and binds the events. From there, pane events pass
 * through one forwarder per pane to the logic. The destructor unbinds the forwarders before the
 * members are destroyed. The report data page differs from the others: it belongs to the tree
 * pane, and its size is managed here.
 */
#include "gui/wx/TemplatesPropertyPage.h"

#include "gui/wx/BoxImportDlg.h"
#include "gui/wx/WxConsolidationPage.h"
#include "gui/wx/WxDeliveryPage.h"
#include "gui/wx/WxLayoutPage.h"
#include <algorithm>

namespace gui {

namespace {

using guiwx::WxTemplatesPanes;

// The widgets stack the panes in the order the logic counts them.
static_assert(WxTemplatesPanes::kAppliances == kPaneAppliances);
// ListPane casts the logic's pane index straight to EPane, so a reordering on one side has to stop
// the build rather than open the wrong pane.
static_assert(WxTemplatesPanes::kConsolidationGroups == kPaneConsolidations);
static_assert(WxTemplatesPanes::kReportData == kPaneReportData);
static_assert(WxTemplatesPanes::kLayouts == kPaneLayouts);
static_assert(WxTemplatesPanes::kDeliveries == kPaneDeliveries);
static_assert(WxTemplatesPanes::kADServers == kPaneADServers);
static_assert(WxTemplatesPanes::kPaneCount == kPaneCount);

// The kinds shown as lists; report data is missing because it has a tree. If kTemplateKindCount
// grew without a new entry here, the gap would be filled with the kind of value zero.
constexpr std::array<ETemplateKind, kTemplateKindCount> kListKinds{
    ETemplateKind::Appliance, ETemplateKind::Consolidation, ETemplateKind::Layout, ETemplateKind::Delivery,
    ETemplateKind::ADServer};

}  // namespace

CTemplatesPropertyPage::CTemplatesPropertyPage(wxWindow* holder, IMessageBoxes& boxes,
                                               std::function<void()> setModified, const std::string& programFolder)
    : WxTabPage(holder) {
    wxPanel* panel = GetPanel();
    m_panes = std::make_unique<WxTemplatesPanes>(panel, programFolder);
    m_menus = std::make_unique<guiwx::WxPopupMenus>(panel);
    // The panes, the menus and m_env are declared before m_logic, so what it is given here is
    // destroyed after it.
    m_logic = std::make_unique<CTemplatesLogic>(m_panes->Header(), boxes, *m_menus, m_env, setModified);
    m_logic->SetOutlookBar(&m_panes->Bar());
    m_logic->SetImportRunner(BoxImportRunner(panel));
    // Editor pages in m_panes->EditorArea(), each put into m_editorPages under its kind.
    // Appliance page.
    m_appliancePage = std::make_unique<CApplianceConfigPage>(
        panel, [panes = m_panes.get()] { return panes->EditorArea(); }, m_panes->Header(), boxes, setModified,
        m_collectorFactory);
    // The array only borrows the page; the unique_ptr member owns it. A slot that is not filled
    // stays null.
    m_editorPages[static_cast<std::size_t>(ETemplateKind::Appliance)] = m_appliancePage.get();

    // Delivery, layout and consolidation group pages.
    {
        // The area reaches a pixel past the tab's page; the pages keep their
        // right and bottom edges (the group lists' borders) in sight.
        const auto area = [this] {
            wxRect rect = m_panes->EditorArea();
            // The top left corner stays put: an area of 400 by 300 becomes 397 by 297.
            rect.width -= 3;
            rect.height -= 3;
            return rect;
        };
        // Shared by the delivery and layout pages, and declared before both so that it is
        // destroyed after them.
        m_pageShell = std::make_unique<guiwx::WxPageShell>(panel);
        m_deliveryPage = std::make_unique<CDeliveryConfigPage>(panel, area, m_panes->Header(), *m_pageShell, setModified,
                                                               [this] { m_logic->RefreshDeliveryList(); });
        m_layoutPage =
            std::make_unique<CCustomizationConfigPage>(panel, area, m_panes->Header(), *m_pageShell, setModified);
        m_consolidationPage =
            std::make_unique<CConsolidationConfigPage>(panel, area, m_panes->Header(), programFolder, setModified);
        m_editorPages[static_cast<std::size_t>(ETemplateKind::Delivery)] = m_deliveryPage.get();
        m_editorPages[static_cast<std::size_t>(ETemplateKind::Layout)] = m_layoutPage.get();
        m_editorPages[static_cast<std::size_t>(ETemplateKind::Consolidation)] = m_consolidationPage.get();
    }

    // Active Directory server page.
    m_adServerPage = std::make_unique<guiwx::CADServerConfigPage>(
        panel, [panes = m_panes.get()] { return panes->EditorArea(); }, boxes, &m_panes->Header(), setModified);
    m_editorPages[static_cast<std::size_t>(ETemplateKind::ADServer)] = m_adServerPage.get();

    // Kept out of m_editorPages: this page reaches the logic through SetReportDataTree below, not
    // through SetListPane.
    ITemplateEditorPage* reportDataPage = nullptr;
    // Report data page.
    m_reportDataPage = std::make_unique<CReportConfigPage>(panel, m_env.CurrentDirectory(),
                                                           CRegistryConfigReader::GetEnableCustomTimespans(),
                                                           [logic = m_logic.get()] { logic->NotifyModified(); });
    reportDataPage = m_reportDataPage.get();
    // The other pages get a callback for their area; this one gets none, so it is placed once now
    // and again whenever the panel is resized.
    PlaceReportDataPage();
    panel->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        PlaceReportDataPage();
    });
    // HitTest can return an item for a point beside its label. The flags narrow that to the icon,
    // label and state icon, so the indent, the expand button and the blank rest of a row give
    // kTreeNone.
    m_logic->SetReportDataHitTest([this](Point screen) -> TreeItem {
        wxTreeCtrl* tree = m_panes->TreePane().TreeView().Widget();
        if (tree == nullptr) return kTreeNone;
        int flags = 0;
        const wxTreeItemId id = tree->HitTest(tree->ScreenToClient(wxPoint(screen.x, screen.y)), flags);
        const int onNode = wxTREE_HITTEST_ONITEMICON | wxTREE_HITTEST_ONITEMLABEL | wxTREE_HITTEST_ONITEMSTATEICON;
        return id.IsOk() && (flags & onNode) != 0 ? guiwx::WxTreeView::FromId(id) : kTreeNone;
    });
    // Bound to the panel because the hook event climbs from the focused window to its parents: the
    // page sees the key before the dialog does.
    panel->Bind(wxEVT_CHAR_HOOK, &CTemplatesPropertyPage::OnReportDataCharHook, this);

    // Runs after the editor pages are made, because the pointers are copied out of m_editorPages
    // here and a later change to the array would not reach the logic.
    for (const ETemplateKind kind : kListKinds) {
        guiwx::WxListPane& pane = ListPane(kind);
        // Only the delivery list shows images in its rows.
        m_logic->SetListPane(kind, {&pane.List(), kind == ETemplateKind::Delivery ? &pane : nullptr,
                                    m_editorPages[static_cast<std::size_t>(kind)]});
        auto forwarder = std::make_unique<CListPaneLogic>(m_logic.get(), KindInfo(kind).typeCode, pane.List());
        pane.BindWindowEvents(forwarder.get());
        pane.BindPaneEvents(forwarder.get());
        // Moving the unique_ptr leaves the forwarder at its address, so the pointers bound just
        // above stay valid.
        m_listPanes[static_cast<std::size_t>(kind)] = std::move(forwarder);
    }
    guiwx::WxTreePane& tree = m_panes->TreePane();
    // The tree is handed over before InitReportDataTree, which takes no tree itself; its forwarder
    // is bound after both.
    m_logic->SetReportDataTree(&tree.Tree(), reportDataPage);
    m_logic->InitReportDataTree();
    m_treePane = std::make_unique<CTreePaneLogic>(m_logic.get(), tree.Tree());
    tree.BindWindowEvents(m_treePane.get());
    tree.BindPaneEvents(m_treePane.get());
    // The page is its own handler for OnShown. Binding last means a notification finds all panes
    // connected.
    BindWindowEvents(this);
}

CTemplatesPropertyPage::~CTemplatesPropertyPage() {
    // The widgets may outlive this page's forwarders (the dialog destroys them).
    BindWindowEvents(nullptr);
    for (const ETemplateKind kind : kListKinds) {
        guiwx::WxListPane& pane = ListPane(kind);
        pane.BindWindowEvents(nullptr);
        pane.BindPaneEvents(nullptr);
        // The constructor does not bind list events itself, but the forwarder was given the list,
        // so this link is cleared too.
        pane.List().BindListEvents(nullptr);
    }
    m_panes->TreePane().BindWindowEvents(nullptr);
    m_panes->TreePane().BindPaneEvents(nullptr);
    m_panes->TreePane().Tree().BindTreeEvents(nullptr);
}

// The kind's own value is not the pane index, since the report data tree takes up a pane as well;
// KindInfo translates between them.
guiwx::WxListPane& CTemplatesPropertyPage::ListPane(ETemplateKind kind) {
    return m_panes->ListPane(static_cast<WxTemplatesPanes::EPane>(KindInfo(kind).paneIndex));
}

void CTemplatesPropertyPage::SetConfiguration(CConfiguration* configuration) {
    m_logic->SetConfiguration(configuration);
}

void CTemplatesPropertyPage::PlaceReportDataPage() {
    if (m_reportDataPage == nullptr) return;
    // Before the first layout the area can come out negative, which GTK refuses.
    wxRect area = m_panes->EditorArea();
    // Each side is clamped alone: -12 by 40 becomes 0 by 40, with the position kept.
    area.width = std::max(area.width, 0);
    area.height = std::max(area.height, 0);
    if (wxWindow* page = m_reportDataPage->Window()) page->SetSize(area);
}

void CTemplatesPropertyPage::OnReportDataCharHook(wxKeyEvent& event) {
    // Enter and Esc end a rename in the report data tree, not the dialog.
    wxTreeCtrl* tree = m_panes->TreePane().TreeView().Widget();
    const int key = event.GetKeyCode();
    if (tree != nullptr && tree->GetEditControl() != nullptr &&
        (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE)) {
        // The second argument discards the edit: true for Esc restores the old label, false for
        // Enter keeps the new one. Without Skip the key ends here; Esc would otherwise go on to
        // press Exit.
        tree->EndEditLabel(tree->GetFocusedItem(), key == WXK_ESCAPE);
        return;
    }
    event.Skip();
}

void CTemplatesPropertyPage::OnShown(bool shown) {
    // m_logic is null until the constructor has made it, so an earlier notification is dropped.
    if (m_logic != nullptr) m_logic->OnPageShown(shown);
}

}  // namespace gui
