/*
 * Shows the dialog that edits an Active Directory user filter, either by groups or by a custom
 * query, and returns the choice. The constructor builds the widgets at fixed design places, hands
 * them to CADUsersDialogLogic and forwards clicks, list events and finished queries to it. The
 * dialog itself keeps the layout, the column widths, the tool tips and the closing. OK, Cancel and
 * the window's close button all end in OnClose, which sets m_closed and stops the logic before the
 * dialog goes away. WxADUsersDialogs runs the dialog modally and turns its end into an optional
 * result.
 */
#include "gui/wx/ADUsersDialog.h"

#include "gui/logic/AnchorLayout.h"
#include "gui/wx/WxItemPanes.h"
#include "gui/logic/Texts.h"

#include <wx/tooltip.h>

namespace guiwx {

namespace {

using namespace gui::adusers;

std::string Str(gui::ETextId id) { return std::string(gui::Text(id)); }

// The dialog as designed; the anchor table takes it from there.
const wxSize kDesign(560, 440);

}  // namespace

// Goes from widgets to places, anchors, logic and event handlers, and calls OnInitDialog last, so
// that whatever it changes finds the controls and handlers in place. `clients` and `boxes` may be
// null; the dialog then makes and owns its own.
CDlgADQueryFilter::CDlgADQueryFilter(wxWindow* parent, const std::string& filter, bool customQuery,
                                     const gui::CADUsersDialogLogic::ADServerMap* adServers,
                                     gui::IADClientFactory* clients, gui::IMessageBoxes* boxes)
    : wxDialog(parent, wxID_ANY, ToWx(Str(gui::ETextId::ADUsersCaption)), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER | wxCLOSE_BOX) {
    SetBackgroundColour(*wxWHITE);
    SetClientSize(kDesign);
    m_intro = std::make_unique<WxStatic>(this, kIntro, Str(gui::ETextId::ADUsersIntro));
    // wxRB_GROUP starts a new radio group; the second radio button follows without it and so joins
    // the same group, which makes the two exclude each other.
    m_groupMode = std::make_unique<WxCheck>(this, kGroupMode, WxCheck::EKind::Radio, Str(gui::ETextId::ADGroupMode),
                                            wxRB_GROUP);
    m_customMode = std::make_unique<WxCheck>(this, kCustomMode, WxCheck::EKind::Radio, Str(gui::ETextId::ADCustomMode));
    m_serverLabel = std::make_unique<WxStatic>(this, kServerLabel, Str(gui::ETextId::ADLabelServer));
    m_server = std::make_unique<WxComboBox>(this, kServer, false);
    // The line and the box are plain pointers because the dialog, as their parent window, deletes
    // them.
    m_line = new wxStaticLine(this, kLine);
    m_box = new wxStaticBox(this, kGroupBox, wxString());
    m_filterLabel = std::make_unique<WxStatic>(this, kFilterLabel, Str(gui::ETextId::ADGroupFilter));
    m_filter = std::make_unique<WxTextEdit>(this, kFilter, EEditKind::SingleLine);
    m_testCustom = std::make_unique<WxButton>(this, kTestCustom, Str(gui::ETextId::ADTestCustomFilter));
    m_apply = std::make_unique<WxButton>(this, kApply, Str(gui::ETextId::ADApplyFilter));
    m_clear = std::make_unique<WxButton>(this, kClear, Str(gui::ETextId::ADClearFilter));
    m_users = std::make_unique<WxListView>(this, kUsers);
    m_available = std::make_unique<WxListView>(this, kAvailable);
    m_add = std::make_unique<WxButton>(this, kAdd, ">>");
    m_remove = std::make_unique<WxButton>(this, kRemove, "<<");
    m_selected = std::make_unique<WxListView>(this, kSelected);
    m_loadMore = std::make_unique<WxButton>(this, kLoadMore, Str(gui::ETextId::ADLoadMore));
    m_progress = std::make_unique<WxProgress>(this, kProgress);
    m_ok = std::make_unique<WxButton>(this, wxID_OK, Str(gui::ETextId::ADOk));
    m_cancel = std::make_unique<WxButton>(this, wxID_CANCEL, Str(gui::ETextId::ADCancel));
    m_users->InsertColumn(0, Str(gui::ETextId::ADColumnUsername), 120);
    m_users->InsertColumn(1, Str(gui::ETextId::ADColumnDN), 200);
    m_available->InsertColumn(0, Str(gui::ETextId::ADColumnAvailable), 150);
    m_selected->InsertColumn(0, Str(gui::ETextId::ADColumnSelected), 150);
    // Enter presses OK unless the focused control uses the key itself.
    m_ok->Widget()->SetDefault();

    const auto place = [](wxWindow* window, int x, int y, int w, int h) {
        if (window != nullptr) window->SetSize(x, y, w, h);
    };
    place(m_intro->Window(), 12, 12, 536, 20);
    place(m_serverLabel->Window(), 12, 42, 170, 20);
    place(m_server->Window(), 190, 36, 358, 30);
    place(m_line, 12, 76, 536, 2);
    place(m_groupMode->Window(), 12, 86, 536, 22);
    place(m_customMode->Window(), 12, 110, 536, 22);
    place(m_box, 12, 138, 536, 246);
    place(m_filterLabel->Window(), 24, 162, 110, 20);
    place(m_filter->Window(), 136, 156, 196, 30);
    // The test and apply buttons have the same rectangle, so only one of them can be usefully
    // visible at a time; a change to one place must be made to the other.
    place(m_testCustom->Window(), 340, 156, 104, 30);
    place(m_apply->Window(), 340, 156, 104, 30);
    place(m_clear->Window(), 450, 156, 88, 30);
    // The user list covers the strip from x 24 to 538. The group controls share that strip:
    // available from 24 to 252, the arrow buttons from 262 to 298 and selected from 308 to 538.
    // Both sets have to keep the same outer edges.
    place(m_users->Window(), 24, 194, 514, 180);
    place(m_available->Window(), 24, 194, 228, 180);
    place(m_add->Window(), 262, 244, 36, 30);
    place(m_remove->Window(), 262, 284, 36, 30);
    place(m_selected->Window(), 308, 194, 230, 180);
    place(m_loadMore->Window(), 12, 398, 150, 30);
    place(m_progress->Window(), 172, 406, 196, 14);
    place(m_ok->Window(), 380, 398, 80, 30);
    place(m_cancel->Window(), 468, 398, 80, 30);
    // Taken after all places are set and before the first handler for resizing is bound, so the
    // anchors start from the design layout.
    m_anchors.Capture(this, std::begin(gui::kADUsersDialogAnchors), std::end(gui::kADUsersDialogAnchors),
                      {{kIntro, m_intro->Window()},
                       {kGroupMode, m_groupMode->Window()},
                       {kCustomMode, m_customMode->Window()},
                       {kServerLabel, m_serverLabel->Window()},
                       {kServer, m_server->Window()},
                       {kLine, m_line},
                       {kGroupBox, m_box},
                       {kFilterLabel, m_filterLabel->Window()},
                       {kFilter, m_filter->Window()},
                       {kTestCustom, m_testCustom->Window()},
                       {kApply, m_apply->Window()},
                       {kClear, m_clear->Window()},
                       {kUsers, m_users->Window()},
                       {kAvailable, m_available->Window()},
                       {kAdd, m_add->Window()},
                       {kRemove, m_remove->Window()},
                       {kSelected, m_selected->Window()},
                       {kLoadMore, m_loadMore->Window()},
                       {kProgress, m_progress->Window()},
                       {kOk, m_ok->Window()},
                       {kCancel, m_cancel->Window()}});
    // Minimum tracking size: the window, frame included, as the window manager sees it.
    SetMinSize(wxSize(kMinWidth, kMinHeight));
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        // The anchors come first, since FitUserColumns measures the lists at their new size.
        m_anchors.Apply();
        FitUserColumns();
    });

    if (clients == nullptr) {
        // Owned by a member because the factory must outlast the constructor; the same goes for
        // the message boxes below.
        m_ownClients = std::make_unique<gui::CADClientFactory>();
        clients = m_ownClients.get();
    }
    if (boxes == nullptr) {
        m_ownBoxes = std::make_unique<WxMessageBoxes>(this);
        boxes = m_ownBoxes.get();
    }
    m_poster = std::make_unique<WxThreadPoster>(this);
    gui::ADUsersDialogControls controls;
    controls.groupMode = m_groupMode.get();
    controls.customMode = m_customMode.get();
    controls.server = m_server.get();
    controls.filterLabel = m_filterLabel.get();
    controls.filter = m_filter.get();
    controls.testCustom = m_testCustom.get();
    controls.apply = m_apply.get();
    controls.clear = m_clear.get();
    controls.loadMore = m_loadMore.get();
    controls.users = m_users.get();
    controls.available = m_available.get();
    controls.selected = m_selected.get();
    controls.add = m_add.get();
    controls.remove = m_remove.get();
    controls.progress = m_progress.get();
    m_logic = std::make_unique<gui::CADUsersDialogLogic>(controls, *boxes, *clients, *m_poster, filter, customQuery,
                                                         adServers);

    Bind(wxEVT_THREAD, [this](wxThreadEvent& event) {
        // A finished query may have posted its event just before the dialog closed; such a late
        // event is dropped here.
        if (m_closed) return;
        if (event.GetId() == gui::kMsgADGroupDone) m_logic->OnGroupQueryDone();
        if (event.GetId() == gui::kMsgADCustomDone) m_logic->OnCustomQueryDone();
    });
    // The handlers sit on the button and do not skip the event, so the dialog's built-in handling
    // of wxID_OK and wxID_CANCEL does not run, and closing goes through OnOK and OnClose.
    const auto onClick = [](WxButton& button, std::function<void()> fn) {
        button.Widget()->Bind(wxEVT_BUTTON, [fn = std::move(fn)](wxCommandEvent&) { fn(); });
    };
    // Both buttons start the same call; it is not told which one was pressed.
    onClick(*m_testCustom, [this] { m_logic->StartQuery(); });
    onClick(*m_apply, [this] { m_logic->StartQuery(); });
    onClick(*m_clear, [this] { m_logic->OnClearFilter(); });
    onClick(*m_loadMore, [this] { m_logic->OnLoadMore(); });
    onClick(*m_add, [this] { m_logic->OnAddGroup(); });
    onClick(*m_remove, [this] { m_logic->OnRemoveGroup(); });
    onClick(*m_ok, [this] { OnOK(); });
    onClick(*m_cancel, [this] { OnClose(wxID_CANCEL); });
    // Not skipped either: the dialog is hidden or its modal loop ended by OnClose, and it is not
    // destroyed here.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnClose(wxID_CANCEL); });
    for (auto [list, id] : {std::pair{m_available.get(), kAvailable}, std::pair{m_selected.get(), kSelected}}) {
        // Plain locals: clang 14 cannot capture structured bindings.
        const int listId = id;
        auto* const listView = list;
        // Both group lists share these handlers; the captured id tells the logic which list was
        // meant.
        listView->Widget()->Bind(wxEVT_LIST_ITEM_ACTIVATED,
                                 [this, listId](wxListEvent&) { m_logic->OnListDblClk(listId); });
        listView->Widget()->Bind(wxEVT_MOTION, [this, listView, listId](wxMouseEvent& event) {
            OnListMotion(*listView, listId, event);
        });
    }
    m_logic->OnInitDialog();
    // Called by hand so that the columns fit even if no resize follows.
    FitUserColumns();
}

// Usually OnClose has already called OnDestroy, so the logic gets it a second time here; the call
// covers a dialog that is deleted without being closed. The logic goes before the base class
// deletes the child windows it was given.
CDlgADQueryFilter::~CDlgADQueryFilter() {
    m_closed = true;
    if (m_logic) m_logic->OnDestroy();
    m_logic.reset();
}

void CDlgADQueryFilter::FitUserColumns() {
    // Distinguished names are long: their column takes what the list has left.
    wxListCtrl* users = m_users ? m_users->Widget() : nullptr;
    if (users == nullptr) return;
    // Reads the first column's current width, so a width the user dragged is respected. With a
    // client width of 514 and a first column of 120 the names get 394; at 300 only 180 would be
    // left, so they get the minimum of 200 and the list scrolls sideways.
    const int rest = users->GetClientSize().x - users->GetColumnWidth(0);
    users->SetColumnWidth(1, std::max(200, rest));
    // The group lists' one column spans the list: the toolkit draws the
    // header beyond the last column as one more, empty, column.
    for (WxListView* groups : {m_available.get(), m_selected.get()}) {
        wxListCtrl* list = groups != nullptr ? groups->Widget() : nullptr;
        if (list == nullptr) continue;
        // The width comes from the window that draws the rows, and never goes below the 150 the
        // column was made with.
        list->SetColumnWidth(0, std::max(150, RowsWindow(list)->GetClientSize().x));
    }
}

// Shows the logic's text for the row under the mouse as the list's tool tip. The event is skipped
// first, so the list still gets its own mouse handling.
void CDlgADQueryFilter::OnListMotion(WxListView& list, int listId, wxMouseEvent& event) {
    event.Skip();
    wxListCtrl* widget = list.Widget();
    if (widget == nullptr) return;
    int flags = 0;
    const long row = widget->HitTest(event.GetPosition(), flags);
    // The row number is used only when the hit test reports an item; over empty space it names no
    // row, and the text stays empty.
    const std::string text = (flags & wxLIST_HITTEST_ONITEM) != 0 ? m_logic->ToolTip(listId, static_cast<int>(row))
                                                                  : std::string();
    if (text.empty()) {
        if (widget->GetToolTip() != nullptr) widget->UnsetToolTip();
    } else if (widget->GetToolTipText() != ToWx(text)) {
        widget->SetToolTip(ToWx(text));
    }
}

// Gives the tip currently set on the list, as OnListMotion left it, and an empty text without a
// widget or a tip.
std::string CDlgADQueryFilter::ToolTipOf(WxListView& list) const {
    wxListCtrl* widget = list.Widget();
    return widget != nullptr && widget->GetToolTip() != nullptr ? FromWx(widget->GetToolTipText()) : std::string();
}

void CDlgADQueryFilter::OnOK() {
    // The logic handles OK before OnClose calls its OnDestroy; the order must stay.
    m_logic->OnOK();
    OnClose(wxID_OK);
}

// m_logic itself is kept until the destructor, so the dialog object can still be asked for its
// values after closing.
void CDlgADQueryFilter::OnClose(int code) {
    // A running search ends first; its result is not shown any more.
    m_closed = true;
    m_logic->OnDestroy();
    // EndModal is only valid inside ShowModal. A dialog shown without it just records the code and
    // hides, and its owner has to delete it.
    if (IsModal()) {
        EndModal(code);
    } else {
        SetReturnCode(code);
        Hide();
    }
}

// A filter type other than kADFilterCustom opens the dialog in group mode, and OK then returns
// kADFilterGroups unless the user switches to the custom query.
std::optional<gui::ADQueryFilterChoice> WxADUsersDialogs::EditADQueryFilter(
    const ConfigItemMap<CADServerConfigItem>* adServers, const std::string& filter, int32_t filterType) {
    CDlgADQueryFilter dialog(m_parent, filter, filterType == gui::kADFilterCustom, adServers, m_clients);
    // Cancel and the close button both give nullopt, so the caller can tell them from an OK with
    // an empty filter.
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return gui::ADQueryFilterChoice{dialog.Filter(),
                                    dialog.CustomQuery() ? gui::kADFilterCustom : gui::kADFilterGroups};
}

}  // namespace guiwx
