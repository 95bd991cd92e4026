/*
 * Builds the report editor's widgets, connects their events to CReportEditorLogic and places them
 * again on each resize. The constructor works in a fixed order: controls first, then the logic
 * that is handed them, then the forwarders and icon handlers that call the logic. User input runs
 * from a widget through a forwarder or a lambda into the logic, which acts on the same controls
 * through their interfaces. Layout measures the controls, has PlaceReportEditor compute the
 * rectangles and applies them. The parent window owns the widgets, so the destructor unbinds them
 * before the logic goes.
 */
#include "gui/wx/ReportEditorPage.h"

#include "gui/wx/WxTexts.h"

#include "gui/wx/WxItemPanes.h"
#include "gui/wx/WxPaneImages.h"

#include <wx/utils.h>

#include <algorithm>

namespace gui {

namespace {

using guiwx::Label;

// A page smaller than its offsets leaves controls empty, not negative.
void MoveTo(wxWindow* window, const Rect& rect) {
    // Null is accepted because callers pass weak references whose window may be gone. The clamp
    // also matters for a width of -1, which wxWidgets would read as wxDefaultCoord and not as a
    // size.
    if (window != nullptr) window->SetSize(rect.left, rect.top, std::max(rect.Width(), 0), std::max(rect.Height(), 0));
}

constexpr std::array<EEditorList, 3> kLists{EEditorList::Appliances, EEditorList::ReportData,
                                            EEditorList::Deliveries};
// The enumerator's value is the array index, so Appliances, ReportData and Deliveries have to stay
// 0, 1 and 2. The constructor's tables, the direct uses of m_lists[0] and m_bands[1], and the
// rectangle arrays in Layout rely on that order.
constexpr std::size_t Index(EEditorList list) { return static_cast<std::size_t>(list); }

}  // namespace

// Column 0's images of one list.
class CReportEditorPage::ListImages final : public IListImages {
public:
    explicit ListImages(wxListCtrl* list) : m_list(list) {}
    void SetItemImage(int row, int image) override {
        // A row outside the list is ignored, as is a call after the list window was destroyed,
        // when the weak reference reads as null.
        if (m_list && row >= 0 && row < m_list->GetItemCount()) m_list->SetItemImage(row, image);
    }
    int GetItemImage(int row) const override {
        // -1 stands for no image, and is also the answer for a row that does not exist or a list
        // that is gone.
        if (!m_list || row < 0 || row >= m_list->GetItemCount()) return -1;
        wxListItem item;
        item.SetId(row);
        // GetItem fills in just the fields named by the mask, so the image has to be asked for
        // before the call.
        item.SetMask(wxLIST_MASK_IMAGE);
        return m_list->GetItem(item) ? item.GetImage() : -1;
    }

private:
    // Weak because the parent window destroys the list, possibly before this object.
    wxWeakRef<wxListCtrl> m_list;
};

// The controls' notifications, handed to the logic.
class CReportEditorPage::Forwarders final {
public:
    // The same Combo type serves both drop-downs; the flag, true for layout, picks which logic
    // method a selection change reaches.
    explicit Forwarders(CReportEditorLogic& logic) : layout(logic, true), server(logic, false), appliances(logic) {}

    struct Combo final : IComboBoxEvents {
        Combo(CReportEditorLogic& logic, bool layout) : m_logic(logic), m_layout(layout) {}
        void OnSelChange() override {
            if (m_layout) m_logic.OnLayoutSelChange();
            else m_logic.OnADServerSelChange();
        }
        void OnEditChange() override {}
        CReportEditorLogic& m_logic;
        bool m_layout;
    };
    struct Appliances final : IListViewEvents {
        explicit Appliances(CReportEditorLogic& logic) : m_logic(logic) {}
        void OnItemChanged(int row, unsigned oldState, unsigned newState) override {
            m_logic.OnApplianceItemChanged(row, oldState, newState);
        }
        // No edit is expected here, since the constructor takes the label editing style off each
        // list.
        bool OnEndLabelEdit(int, const std::optional<std::string>&) override { return false; }
        CReportEditorLogic& m_logic;
    };
    Combo layout;
    Combo server;
    Appliances appliances;
};

CReportEditorPage::CReportEditorPage(wxWindow* parent, IMessageBoxes& boxes, std::function<void()> setModified,
                                     std::function<void(CConfigItem*)> showConfigItem,
                                     const std::string& programFolder)
    : WxWindow(new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(474, 325), wxTAB_TRAVERSAL | wxBORDER_NONE)) {
    wxPanel* page = Widget();
    page->Hide();
    page->SetBackgroundColour(*wxWHITE);
    m_images = guiwx::LoadImageStrip(programFolder);
    const wxBitmap add = guiwx::LoadIcon(programFolder, guiwx::kIconCreate);
    const wxBitmap remove = guiwx::LoadIcon(programFolder, guiwx::kIconDelete);

    m_content = new wxStaticBox(page, 1026, Label(ETextId::GroupContent));
    // These tables run in the order of Index(). In tips a row is one list and its columns are the
    // Add, Create and Remove icons.
    constexpr std::array<ETextId, 3> bandTexts{ETextId::LabelAppliances, ETextId::LabelDataForAppliance,
                                               ETextId::LabelDelivery};
    constexpr std::array<int, 3> bandIds{1146, 1147, 1148};
    constexpr std::array<int, 3> listIds{kAppliancesId, kReportDataId, kDeliveriesId};
    constexpr std::array<ETextId, 3> listNames{ETextId::ListAppliancesName, ETextId::ListQueriesName,
                                               ETextId::ListDeliveriesName};
    constexpr std::array<std::array<ETextId, 3>, 3> tips{{
        {ETextId::TipAddAppliance, ETextId::TipCreateAppliance, ETextId::TipRemoveAppliance},
        {ETextId::TipAddReportData, ETextId::TipCreateReportData, ETextId::TipRemoveReportData},
        {ETextId::TipAddDelivery, ETextId::TipCreateDelivery, ETextId::TipRemoveDelivery},
    }};
    for (const EEditorList which : kLists) {
        const std::size_t i = Index(which);
        // The band comes before its list: the two upper lists sit inside the group box.
        m_bands[i] = std::make_unique<guiwx::WxHeaderBand>(page, bandIds[i], std::string(Text(bandTexts[i])));
        m_lists[i] = std::make_unique<guiwx::WxListView>(page, listIds[i], wxLC_NO_HEADER | wxBORDER_SIMPLE);
        wxListCtrl* list = m_lists[i]->Widget();
        // These lists keep their labels: no edit starts on a second click.
        list->SetSingleStyle(wxLC_EDIT_LABELS, false);
        list->SetName(Label(listNames[i]));
        // SetImageList, unlike AssignImageList, leaves ownership with the caller. That lets the
        // three lists share the one strip kept in m_images.
        list->SetImageList(m_images.get(), wxIMAGE_LIST_SMALL);
        // The width of 100 is only a start: Layout and the rows' size handler stretch the column
        // to the rows' width.
        m_lists[i]->InsertColumn(0, std::string(Text(ETextId::ColumnDescription)), 100);
        m_listImages[i] = std::make_unique<ListImages>(list);
        guiwx::SwallowEmptyAreaClicks(list);
    }

    m_layoutLabel = new wxStaticText(page, 1024, Label(ETextId::LabelLayout));
    m_layout = std::make_unique<guiwx::WxComboBox>(page, kLayoutComboId, false);
    m_adServerLabel = new wxStaticText(page, 1027, Label(ETextId::LabelADServer));
    m_adServer = std::make_unique<guiwx::WxComboBox>(page, kADServerComboId, false);
    m_schedule = std::make_unique<guiwx::WxButton>(page, kScheduleId, std::string(Text(ETextId::ButtonSchedule)));
    m_runNow = std::make_unique<guiwx::WxButton>(page, kRunNowId, std::string(Text(ETextId::ButtonRunNow)));
    m_progress = std::make_unique<guiwx::WxProgress>(page, kProgressId);
    m_progress->SetRange(0, 100);
    // With a range of 0 to 100, twenty steps fill the bar.
    m_progress->SetStep(5);
    m_progress->Widget()->Hide();
    // Tab reads the page from the top: the two upper lists, the two
    // drop-downs, then the delivery list.
    m_layout->Widget()->MoveBeforeInTabOrder(m_lists[Index(EEditorList::Deliveries)]->Widget());
    m_adServer->Widget()->MoveAfterInTabOrder(m_layout->Widget());

    m_menus = std::make_unique<guiwx::WxPopupMenus>(page, programFolder);
    // The logic is given the controls, the menus and m_env themselves, so all of them must exist
    // by now. In the class m_logic is declared after them, so it is also destroyed before them.
    m_logic = std::make_unique<CReportEditorLogic>(
        ReportEditorControls{*m_layout, *m_adServer, *m_lists[0], *m_listImages[0], *m_lists[1], *m_listImages[1],
                             *m_lists[2], *m_listImages[2], *m_bands[1]},
        boxes, *m_menus, m_env, std::move(setModified), std::move(showConfigItem));
    m_forwarders = std::make_unique<Forwarders>(*m_logic);
    m_layout->BindComboEvents(&m_forwarders->layout);
    m_adServer->BindComboEvents(&m_forwarders->server);
    m_lists[0]->BindListEvents(&m_forwarders->appliances);

    for (const EEditorList which : kLists) {
        const std::size_t i = Index(which);
        wxWindow* band = m_bands[i]->Widget();
        CReportEditorLogic* logic = m_logic.get();
        m_addIcons[i] = MakeIcon(band, add, tips[i][0], [this, which] {
            // The icon is looked up at the click, because m_addIcons[i] is assigned only after
            // MakeIcon returns. The menu opens at the icon's lower left corner: for an icon 16
            // high, client point (0, 16) turned into screen coordinates.
            wxWindow* icon = m_addIcons[Index(which)].get();
            const wxPoint below = icon->ClientToScreen(wxPoint(0, icon->GetSize().y));
            m_logic->OnAddClicked(which, Point{below.x, below.y});
        }, false);
        // The Create icons stay hidden where they were made.
        std::function<void()> create;
        switch (which) {
        case EEditorList::Appliances: create = [logic] { logic->CreateAppliance(); }; break;
        case EEditorList::ReportData: create = [logic] { logic->CreateReportData(); }; break;
        case EEditorList::Deliveries: create = [logic] { logic->CreateDelivery(); }; break;
        }
        // Layout has no rectangle for a Create icon, so this one is neither moved nor shown here.
        m_createIcons[i] = MakeIcon(band, add, tips[i][1], std::move(create), true);
        m_removeIcons[i] = MakeIcon(band, remove, tips[i][2], [logic, which] { logic->OnRemoveClicked(which); }, false);
        BindList(which);
    }

    Listen(m_schedule->Widget(), wxEVT_BUTTON, [this](wxCommandEvent&) { m_logic->OnSchedule(); });
    Listen(m_runNow->Widget(), wxEVT_BUTTON, [this](wxCommandEvent&) { m_logic->OnRunNow(); });
    Listen(page, wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        Layout();
    });
    // Places everything for the starting size without waiting for a first size event.
    Layout();
}

// Has to unbind before the members go: they are destroyed in reverse order of declaration, so
// m_forwarders, which the combos and the first list point to, goes first.
CReportEditorPage::~CReportEditorPage() {
    // The widgets may outlive the logic (their parent destroys them).
    m_layout->BindComboEvents(nullptr);
    m_adServer->BindComboEvents(nullptr);
    for (auto& list : m_lists) {
        list->BindListEvents(nullptr);
        // The image list goes with this page.
        if (wxListCtrl* widget = list->Widget()) widget->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
    }
}

// Makes one clickable picture on a band. Its position is provisional until Layout moves it, and
// `clicked` may be empty, in which case a click does nothing.
wxGenericStaticBitmap* CReportEditorPage::MakeIcon(wxWindow* band, const wxBitmap& picture, ETextId tip,
                                                   std::function<void()> clicked, bool hidden) {
    auto* icon = new wxGenericStaticBitmap(band, wxID_ANY, picture, wxPoint(0, 2), wxSize(16, 16));
    icon->SetBackgroundColour(guiwx::HeaderBandColour());
    icon->SetToolTip(Label(tip));
    if (hidden) icon->Hide();
    // A press and a release on the icon make a click, as on an icon static.
    auto pressed = std::make_shared<bool>(false);
    // Both handlers share one flag through the shared_ptr; a plain bool captured by value would
    // give each its own copy, and the release would never see the press.
    Listen(icon, wxEVT_LEFT_DOWN, [pressed](wxMouseEvent& event) {
        event.Skip();
        *pressed = true;
    });
    Listen(icon, wxEVT_LEFT_UP, [pressed, icon, clicked = std::move(clicked)](wxMouseEvent& event) {
        event.Skip();
        // The release must fall on the icon too: with a 16 by 16 client area (15, 15) counts and
        // (16, 3) does not, so dragging off the icon cancels the click.
        const bool inside = wxRect(icon->GetClientSize()).Contains(event.GetPosition());
        const bool click = *pressed && inside;
        *pressed = false;
        // Deferred until the mouse event has been handled, because the action may open a menu or
        // change the lists.
        if (click && clicked) icon->CallAfter(clicked);
    });
    return icon;
}

// Connects one list's input to the logic. Mouse events are taken from the window that draws the
// rows, key events from the list control itself.
void CReportEditorPage::BindList(EEditorList which) {
    wxListCtrl* list = m_lists[Index(which)]->Widget();
    wxWindow* rows = guiwx::RowsWindow(list);
    Listen(rows, wxEVT_LEFT_DCLICK, [this, which, list](wxMouseEvent& event) {
        event.Skip();
        int flags = 0;
        const long row = list->HitTest(event.GetPosition(), flags);
        // wxLIST_HITTEST_ONITEM combines the icon, label and state icon bits, so a hit on one of
        // them is enough. A double click elsewhere still reaches the logic, with row -1.
        const bool onRow = row != wxNOT_FOUND && (flags & wxLIST_HITTEST_ONITEM) != 0;
        m_logic->OnDoubleClick(which, onRow ? static_cast<int>(row) : -1);
    });
    Listen(rows, wxEVT_RIGHT_UP, [this, which](wxMouseEvent& event) {
        event.Skip();
        // Read now, in screen coordinates, because the pointer may have moved by the time the
        // deferred call runs.
        const wxPoint at = wxGetMousePosition();
        // After the click is done with, so that the menu's own loop starts clean.
        Widget()->CallAfter([this, which, at] { m_logic->OnRightClick(which, Point{at.x, at.y}); });
    });
    Listen(list, wxEVT_LIST_KEY_DOWN, [this, which](wxListEvent& event) {
        event.Skip();
        const int key = guiwx::ToVirtualKey(event.GetKeyCode());
        // Key 0 means the key code has no virtual key counterpart, and the logic is not told.
        if (key != 0) m_logic->OnKeyDown(which, key);
    });
    // The column fills the rows' width, also once the rows' window has its size.
    Listen(rows, wxEVT_SIZE, [list, rows](wxSizeEvent& event) {
        event.Skip();
        list->SetColumnWidth(0, std::max(rows->GetClientSize().x, 0));
    });
}

guiwx::WxListView& CReportEditorPage::ListView(EEditorList list) { return *m_lists[Index(list)]; }

// Null once the icon's window has been destroyed, as the array holds weak references.
wxWindow* CReportEditorPage::AddIcon(EEditorList list) const { return m_addIcons[Index(list)].get(); }
wxWindow* CReportEditorPage::RemoveIcon(EEditorList list) const { return m_removeIcons[Index(list)].get(); }

// Recomputes every position from the page's current size, so it can be called at any time and
// undoes whatever the after-layout hook did to the controls before.
void CReportEditorPage::Layout() {
    wxPanel* page = Widget();
    if (page == nullptr || m_content == nullptr) return;
    const wxSize size = page->GetClientSize();
    ReportEditorOwnHeights own;
    // Heights that depend on font and platform are measured on each pass and handed to the
    // placement.
    own.layoutLabel = m_layoutLabel->GetBestSize().y;
    own.layoutCombo = m_layout->Widget()->GetBestSize().y;
    own.adServerLabel = m_adServerLabel->GetBestSize().y;
    own.adServerCombo = m_adServer->Widget()->GetBestSize().y;
    // Both buttons get the taller one's height: 23 and 25 give 25. The progress bar takes the
    // same, as it shares Run Now's row.
    own.button = std::max(m_schedule->Widget()->GetBestSize().y, m_runNow->Widget()->GetBestSize().y);
    own.progress = own.button;
    own.labelWidth = std::max(m_layoutLabel->GetBestSize().x, m_adServerLabel->GetBestSize().x);
    const ReportEditorPlacement p = PlaceReportEditor(size.x, size.y, own);
    MoveTo(m_content, p.content);
    const std::array<Rect, 3> bands{p.appliancesBand, p.reportDataBand, p.deliveriesBand};
    const std::array<Rect, 3> lists{p.appliances, p.reportData, p.deliveries};
    const std::array<Rect, 3> adds{p.appliancesAdd, p.reportDataAdd, p.deliveriesAdd};
    const std::array<Rect, 3> removes{p.appliancesRemove, p.reportDataRemove, p.deliveriesRemove};
    for (std::size_t i = 0; i < 3; ++i) {
        MoveTo(m_bands[i]->Widget(), bands[i]);
        // The icons live on their band.
        const auto onBand = [&](const Rect& r) {
            // Placement rectangles are in page coordinates, but a child is positioned relative to
            // its parent. With a band at (10, 20), an icon at (200, 22) goes to (190, 2) on it.
            return Rect{r.left - bands[i].left, r.top - bands[i].top, r.right - bands[i].left, r.bottom - bands[i].top};
        };
        MoveTo(m_addIcons[i].get(), onBand(adds[i]));
        MoveTo(m_removeIcons[i].get(), onBand(removes[i]));
        MoveTo(m_lists[i]->Widget(), lists[i]);
        wxListCtrl* list = m_lists[i]->Widget();
        // Must follow the list's move, since the width is read from the rows' window after
        // resizing.
        list->SetColumnWidth(0, std::max(guiwx::RowsWindow(list)->GetClientSize().x, 0));
    }
    MoveTo(m_layoutLabel, p.layoutLabel);
    MoveTo(m_layout->Widget(), p.layoutCombo);
    MoveTo(m_adServerLabel, p.adServerLabel);
    MoveTo(m_adServer->Widget(), p.adServerCombo);
    MoveTo(m_schedule->Widget(), p.schedule);
    MoveTo(m_runNow->Widget(), p.runNow);
    MoveTo(m_progress->Widget(), p.progress);
    // Called once every control has its normal place, so the hook can start from those places and
    // override some of them before the repaint.
    if (m_afterLayout) m_afterLayout();
    page->Refresh();
}

}  // namespace gui
