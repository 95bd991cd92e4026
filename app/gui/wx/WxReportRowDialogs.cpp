/*
 * Builds three small modal dialogs and the check list that one of them shows. Each dialog
 * constructor keeps one order: create the controls, pass references to them to a logic object, let
 * OnInitDialog fill them, then size the window, pin it at the caller's position and bind OK. OK
 * goes to the logic first and then ends the dialog with wxID_OK, in the time span dialog only when
 * the logic accepts the input. The check list turns wx events into calls on its bound listener,
 * and makes the call itself when a change from code raised no event.
 */
#include "gui/wx/WxReportRowDialogs.h"

#include "gui/logic/Texts.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/generic/statbmpg.h>
#include <wx/sizer.h>
#include <wx/valtext.h>

#include <algorithm>

namespace guiwx {

namespace {

// Captionless, thin border, placed by the caller.
constexpr long kSmallDialogStyle = wxBORDER_SIMPLE;

wxString TextOf(gui::ETextId id) { return ToWx(std::string(gui::Text(id))); }

// The row decides where its dialog stands; GTK would centre a dialog on its
// parent when it is shown.
// A captionless top-level window gets no frame from GTK: the thin border
// is drawn on the dialog's own edge, which its controls leave free.
void DrawThinBorder(wxDialog& dialog) {
    // The handler is bound to the dialog it captures by reference, so it cannot outlive it.
    dialog.Bind(wxEVT_PAINT, [&dialog](wxPaintEvent&) {
        wxPaintDC dc(&dialog);
        dc.SetPen(wxPen(wxColour(128, 128, 128)));
        // Without a transparent brush the rectangle would be filled and paint over the dialog's
        // background.
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(wxPoint(0, 0), dialog.GetClientSize());
    });
}

// Escape cancels, also where the dialog has no Cancel button (wx would
// otherwise take Escape for no button at all).
void CancelOnEscape(wxDialog& dialog) {
    // wxEVT_CHAR_HOOK reaches the dialog before the focused control gets the key, so Escape works
    // while an edit field has the focus. EndModal is valid only while the dialog runs modally,
    // hence the IsModal check.
    dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE && dialog.IsModal()) {
            dialog.EndModal(wxID_CANCEL);
            return;
        }
        // Other keys must be passed on, or typing, Tab and Enter would stop working in the
        // controls.
        event.Skip();
    });
}

// Moves the dialog three times: now, when it is shown, and once more from a later event, so that a
// placement the toolkit makes while showing the window is overridden too. The position is copied
// into the handlers, because `at` may be gone by the time they run.
void KeepAt(wxDialog& dialog, const gui::DialogPlacement& at) {
    const wxPoint where(at.left, at.top);
    dialog.Move(where);
    dialog.Bind(wxEVT_SHOW, [&dialog, where](wxShowEvent& event) {
        event.Skip();
        if (event.IsShown()) {
            dialog.Move(where);
            dialog.CallAfter([&dialog, where] { dialog.Move(where); });
        }
    });
}

}  // namespace

// ---- WxCheckList

WxCheckList::WxCheckList(wxWindow* parent, wxWindowID id)
    : WxWindow(new wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                              wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL | wxBORDER_THEME)) {
    Widget()->EnableCheckBoxes(true);
    // Report mode shows items only in columns, so the list needs one even though its header is
    // hidden.
    Widget()->AppendColumn(TextOf(gui::ETextId::NamePickColumn), wxLIST_FORMAT_LEFT, 200);
    const auto changed = [this](wxListEvent& event, bool checked) {
        event.Skip();
        // Counted even with no listener bound; SetCheck compares this number to learn whether wx
        // raised an event.
        ++m_notified;
        if (m_events != nullptr) m_events->OnCheckChanged(static_cast<int>(event.GetIndex()), checked);
    };
    Listen(Widget(), wxEVT_LIST_ITEM_CHECKED, [changed](wxListEvent& event) { changed(event, true); });
    Listen(Widget(), wxEVT_LIST_ITEM_UNCHECKED, [changed](wxListEvent& event) { changed(event, false); });
}

void WxCheckList::SetRedraw(bool redraw) {
    wxListCtrl* list = Widget();
    // Returns when the list is already in the wanted state: redraw true while not frozen, or false
    // while frozen. wx counts Freeze calls, so two freezes followed by one Thaw would leave the
    // list without repainting; m_frozen keeps them in pairs.
    if (list == nullptr || redraw == !m_frozen) return;
    if (redraw) list->Thaw();
    else list->Freeze();
    m_frozen = !redraw;
}

void WxCheckList::DeleteAllItems() {
    if (wxListCtrl* list = Widget()) list->DeleteAllItems();
}

int WxCheckList::AppendItem(const std::string& text) {
    wxListCtrl* list = Widget();
    // Inserting at the current count puts the item last, so with 3 items the new one gets row 3.
    // The result is the new row, or -1 without a list window.
    return list != nullptr ? static_cast<int>(list->InsertItem(list->GetItemCount(), ToWx(text))) : -1;
}

int WxCheckList::GetItemCount() const {
    const wxListCtrl* list = Widget();
    return list != nullptr ? list->GetItemCount() : 0;
}

std::string WxCheckList::GetItemText(int row) const {
    const wxListCtrl* list = Widget();
    // A row out of range gives an empty string, the same as an item without text.
    return list != nullptr && row >= 0 && row < list->GetItemCount() ? FromWx(list->GetItemText(row)) : std::string();
}

void WxCheckList::SetCheck(int row, bool checked) {
    wxListCtrl* list = Widget();
    // Setting the state a row already has does nothing and tells the listener nothing.
    if (list == nullptr || row < 0 || row >= list->GetItemCount() || list->IsItemChecked(row) == checked) return;
    // The event handlers run inside CheckItem. If the count has moved afterwards, the listener has
    // heard of the change; if it is still the same, it is told below, so it hears once either way.
    const int before = m_notified;
    list->CheckItem(row, checked);
    // A list view with check boxes reports a change made from code too;
    // where the toolkit's list does not, the adapter does.
    if (m_notified == before && m_events != nullptr) m_events->OnCheckChanged(row, checked);
}

bool WxCheckList::GetCheck(int row) const {
    const wxListCtrl* list = Widget();
    return list != nullptr && row >= 0 && row < list->GetItemCount() && list->IsItemChecked(row);
}

// ---- CWxTimeSpanDialog

CWxTimeSpanDialog::CWxTimeSpanDialog(wxWindow* parent, CReportConfigItem* item, const gui::DialogPlacement& at)
    : wxDialog(parent, wxID_ANY, wxString(), wxPoint(at.left, at.top), wxDefaultSize, kSmallDialogStyle) {
    SetBackgroundColour(*wxWHITE);
    DrawThinBorder(*this);
    CancelOnEscape(*this);
    m_span = std::make_unique<WxTextEdit>(this, 1054, EEditKind::SingleLine);
    m_unit = std::make_unique<WxComboBox>(this, 1041, false);
    m_offset = std::make_unique<WxTextEdit>(this, 1055, EEditKind::SingleLine);
    m_unitLabel = std::make_unique<WxStatic>(this, 1062, "days ago");
    m_summary = std::make_unique<WxStatic>(this, 1053, "querying data of the last X days, starting Y days ago.");
    for (wxTextCtrl* edit : {m_span->Widget(), m_offset->Widget()}) {
        edit->SetValidator(wxTextValidator(wxFILTER_DIGITS));
        // At most three digits, so the largest entry is 999. The width is measured for four digits
        // plus 24 pixels, which leaves room for the field's own margins.
        edit->SetMaxLength(3);
        edit->SetInitialSize(wxSize(edit->GetTextExtent("0000").x + 24, -1));
    }

    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(new wxStaticText(this, wxID_ANY, TextOf(gui::ETextId::TimeSpanCover)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    line->Add(m_span->Widget(), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    line->Add(m_unit->Widget(), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    line->Add(new wxStaticText(this, wxID_ANY, TextOf(gui::ETextId::TimeSpanStarting)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    line->Add(m_offset->Widget(), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    // Proportion 1 gives this label the width left over in the line.
    line->Add(m_unitLabel->Widget(), 1, wxALIGN_CENTER_VERTICAL);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK, TextOf(gui::ETextId::ButtonOk));
    auto* cancel = new wxButton(this, wxID_CANCEL, TextOf(gui::ETextId::ButtonCancel));
    ok->SetDefault();
    buttons->AddStretchSpacer();
    buttons->Add(ok, 0, wxRIGHT, 6);
    buttons->Add(cancel);

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(line, 0, wxEXPAND | wxALL, 10);
    all->Add(m_summary->Widget(), 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    all->Add(buttons, 0, wxEXPAND | wxALL, 10);

    // The logic keeps working on these controls after the constructor. It is declared last in the
    // class, so it is destroyed before the wrappers and the message boxes it was given.
    m_logic = std::make_unique<gui::CTimeSpanDialogLogic>(
        gui::TimeSpanControls{*m_span, *m_unit, *m_offset, *m_unitLabel, *m_summary}, m_boxes, item);
    m_logic->OnInitDialog();
    // The summary's longest form ("999 months, starting 999 months ago") fits.
    m_summary->Widget()->SetMinSize(wxSize(m_summary->Widget()->GetTextExtent("999 months, starting 999 months ago").x, -1));
    m_unitLabel->Widget()->SetMinSize(wxSize(m_unitLabel->Widget()->GetTextExtent("months ago.").x, -1));
    // Fitting comes after the two minimum sizes; the window is then wide enough for longer texts
    // than the ones shown at the start.
    SetSizerAndFit(all);
    KeepAt(*this, at);
    // The event is not skipped, so wx's own closing on wxID_OK does not run and a refused entry
    // leaves the dialog open. Cancel has no handler here: wx ends the dialog for wxID_CANCEL.
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (m_logic->OnOk()) EndModal(wxID_OK);
    });
}

// ---- CWxTrafficTypeDialog

CWxTrafficTypeDialog::CWxTrafficTypeDialog(wxWindow* parent, CReportConfigItem* item, const gui::DialogPlacement& at)
    : wxDialog(parent, wxID_ANY, wxString(), wxPoint(at.left, at.top), wxDefaultSize, kSmallDialogStyle) {
    SetBackgroundColour(*wxWHITE);
    DrawThinBorder(*this);
    CancelOnEscape(*this);
    m_allowed = std::make_unique<WxCheck>(this, 1159, WxCheck::EKind::CheckBox, std::string(gui::Text(gui::ETextId::TrafficAllowed)));
    m_blocked = std::make_unique<WxCheck>(this, 1160, WxCheck::EKind::CheckBox, std::string(gui::Text(gui::ETextId::TrafficBlocked)));
    m_warn = std::make_unique<WxCheck>(this, 1161, WxCheck::EKind::CheckBox, std::string(gui::Text(gui::ETextId::TrafficWarn)));
    m_ok = new wxButton(this, wxID_OK, TextOf(gui::ETextId::ButtonOk));
    m_logic = std::make_unique<gui::CTrafficTypeDialogLogic>(gui::TrafficTypeControls{*m_allowed, *m_blocked, *m_warn},
                                                             item);
    m_logic->OnInitDialog();
    // The caller gives the width; the height is the dialog's own.
    int height = 7;
    // Adds up what PlaceControls uses. With boxes 20 high and a button 30 high: 7 + 3 * 27 + 30 +
    // 14 = 132. The boxes then end at 81 and the button stands from 95 to 125.
    for (wxWindow* box : {m_allowed->Window(), m_warn->Window(), m_blocked->Window()}) height += box->GetBestSize().y + 7;
    height += m_ok->GetBestSize().y + 7 + 7;
    SetClientSize(wxSize(std::max(at.width, 120), height));
    KeepAt(*this, at);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        PlaceControls(GetClientSize());
    });
    // The size was set before the size handler was bound, so the first layout is made by hand.
    PlaceControls(GetClientSize());
    m_ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        m_logic->OnOk();
        EndModal(wxID_OK);
    });
}

// The index follows the order Allowed, Blocked, Warn, not the order on screen, and must be 0 to 2.
// The cast holds because all three were created as EKind::CheckBox.
wxCheckBox* CWxTrafficTypeDialog::Box(int index) const {
    const WxCheck* boxes[] = {m_allowed.get(), m_blocked.get(), m_warn.get()};
    return static_cast<wxCheckBox*>(boxes[index]->Window());
}

void CWxTrafficTypeDialog::PlaceControls(const wxSize& client) {
    if (m_ok == nullptr) return;
    const wxSize ok = m_ok->GetBestSize();
    m_ok->SetSize((client.x - ok.x) / 2, client.y - 7 - ok.y, ok.x, ok.y);
    // Warn stands above Blocked.
    int top = 7;
    for (wxWindow* box : {m_allowed->Window(), m_warn->Window(), m_blocked->Window()}) {
        const int height = box->GetBestSize().y;
        box->SetSize(7, top, std::max(client.x - 14, 0), height);
        top += height + 7;
    }
}

// ---- CWxNamePickDialog

CWxNamePickDialog::CWxNamePickDialog(wxWindow* parent, CReportConfigItem* item, std::vector<std::string> names,
                                     const gui::DialogPlacement& at)
    : wxDialog(parent, wxID_ANY, wxString(), wxPoint(at.left, at.top), wxDefaultSize, kSmallDialogStyle) {
    SetBackgroundColour(*wxWHITE);
    DrawThinBorder(*this);
    CancelOnEscape(*this);
    m_search = std::make_unique<WxTextEdit>(this, 1164, EEditKind::SingleLine);
    m_clear = new wxGenericStaticBitmap(this, 1137, wxArtProvider::GetBitmap(wxART_CLOSE, wxART_BUTTON, wxSize(16, 16)));
    m_clear->SetCursor(wxCursor(wxCURSOR_HAND));
    m_clear->SetToolTip("Clear the search");
    m_list = std::make_unique<WxCheckList>(this, 1163);
    m_ok = new wxButton(this, wxID_OK, TextOf(gui::ETextId::ButtonOk));
    m_ok->SetDefault();
    // The logic takes over the names and works on the list and the search field, so both must
    // exist before it.
    m_logic = std::make_unique<gui::CNamePickDialogLogic>(*m_list, *m_search, item, std::move(names));
    m_logic->OnInitDialog();
    // 320 x 200 dialog units at the grid's width.
    SetClientSize(wxSize(std::max(at.width, 200), 325));
    KeepAt(*this, at);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        PlaceControls(GetClientSize());
    });
    PlaceControls(GetClientSize());
    // The icon is a static bitmap and sends no button event, so the mouse press itself clears the
    // search.
    m_clear->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { m_logic->OnClearSearch(); });
    m_ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        m_logic->OnOk();
        EndModal(wxID_OK);
    });
    m_search->Widget()->SetFocus();
}

// Stacks the search field, the list and the button, and gives the list the height that remains.
// For a size of 200 x 325, a search height of 34 and a button 30 high, the search field starts at
// y 3, the list runs from 39 to 288 and the button starts at 292.
void CWxNamePickDialog::PlaceControls(const wxSize& size) {
    if (m_ok == nullptr) return;
    // Inside the thin border.
    const wxSize client(size.x - 2, size.y - 2);
    const wxPoint origin(1, 1);
    const wxSize ok = m_ok->GetBestSize();
    m_ok->SetSize(origin.x + (client.x - ok.x) / 2, origin.y + client.y - 2 - ok.y, ok.x, ok.y);
    // A GTK entry needs more than 14 pixels to show its text.
    const int searchHeight = std::max(14, m_search->Widget()->GetBestSize().y);
    m_search->Widget()->SetSize(origin.x, origin.y + 2, std::max(client.x - 18, 0), searchHeight);
    // The icon is 16 pixels square, centred on the search field's height; the field was made 18
    // pixels narrower than the client area to leave room for it.
    m_clear->SetSize(origin.x + client.x - 17, origin.y + 2 + (searchHeight - 16) / 2, 16, 16);
    const int listTop = std::max(18, 2 + searchHeight + 2);
    // The height is held at zero or more, since a very small window would make the subtraction
    // negative.
    m_list->Widget()->SetSize(origin.x, origin.y + listTop, client.x,
                              std::max(client.y - 2 - ok.y - 4 - listTop, 0));
}

}  // namespace guiwx
