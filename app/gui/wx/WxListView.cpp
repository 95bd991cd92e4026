/*
 * Wraps a wxListCtrl and keeps its own copy of each row's selected and focused bits in m_states,
 * which is also what the row count and the index checks rest on. User input reaches
 * SyncFromWidget, which compares the widget with that copy and reports the differences. Changes
 * from code go through ChangeState, which updates the copy, then the widget, then the listener.
 * m_fromCode is above zero while code works on the widget, so that the widget's events are not
 * taken for the user's. Label edits are watched from their start, so that their end can tell
 * Escape from an entered text.
 */
#include "gui/wx/WxListView.h"

#include <wx/itemattr.h>

namespace guiwx {

namespace {

// Bits other than selected and focused are dropped, so masks can be passed through here as well as
// states.
long ToWxState(unsigned state) {
    long wx = 0;
    if ((state & gui::kListItemSelected) != 0) wx |= wxLIST_STATE_SELECTED;
    if ((state & gui::kListItemFocused) != 0) wx |= wxLIST_STATE_FOCUSED;
    return wx;
}

unsigned FromWxState(long wx) {
    unsigned state = 0;
    if ((wx & wxLIST_STATE_SELECTED) != 0) state |= gui::kListItemSelected;
    if ((wx & wxLIST_STATE_FOCUSED) != 0) state |= gui::kListItemFocused;
    return state;
}

// The bits that at most one row may hold; SetItemState takes no others away from the other rows.
constexpr unsigned kKnownStates = gui::kListItemSelected | gui::kListItemFocused;

}  // namespace

WxListView::WxListView(wxWindow* parent, wxWindowID id, long style)
    : WxWindow(new wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                              wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_EDIT_LABELS | style)) {
    wxListCtrl* list = Widget();
    list->SetHeaderAttr(wxItemAttr(*wxBLACK, *wxWHITE, wxNullFont));
    for (const auto& type : {wxEVT_LIST_ITEM_SELECTED, wxEVT_LIST_ITEM_DESELECTED, wxEVT_LIST_ITEM_FOCUSED}) {
        Listen(list, type, [this](wxListEvent& event) {
            event.Skip();
            // The calling method brings m_states up to date itself. A sync in the middle of an
            // insert or delete would compare rows that no longer line up with it.
            if (m_fromCode > 0) return;
            // Only a selection made by the user moves the mark; one set through SetItemState
            // leaves it where it was.
            if (event.GetEventType() == wxEVT_LIST_ITEM_SELECTED) m_mark = static_cast<int>(event.GetIndex());
            SyncFromWidget();
        });
    }
    Listen(list, wxEVT_LIST_BEGIN_LABEL_EDIT, [this](wxListEvent& event) {
        event.Skip();
                // The edit control exists only once this event has returned.
        if (wxListCtrl* widget = Widget()) widget->CallAfter([this] { WatchLabelEdit(); });
    });
    Listen(list, wxEVT_LIST_END_LABEL_EDIT, [this](wxListEvent& event) { OnEndLabelEdit(event); });
}

void WxListView::InsertColumn(int column, const std::string& heading, int width) {
    if (wxListCtrl* list = Widget()) list->InsertColumn(column, ToWx(heading), wxLIST_FORMAT_LEFT, width);
}

// A row outside 0..count appends: with 3 rows, both -1 and 7 become 3. Returns the index the
// widget gave, or -1 when the widget is gone or refuses the row.
int WxListView::InsertItem(int row, const std::string& text, std::intptr_t data) {
    wxListCtrl* list = Widget();
    if (list == nullptr) return -1;
    if (row < 0 || row > GetItemCount()) row = GetItemCount();
    ++m_fromCode;
    const long at = list->InsertItem(row, ToWx(text));
    --m_fromCode;
    if (at < 0) return -1;
    list->SetItemPtrData(at, static_cast<wxUIntPtr>(data));
    // The new row starts unselected and unfocused, and the later states move down with their rows.
    // Without this entry every index check and state lookup after it would be off by one.
    m_states.insert(m_states.begin() + at, 0u);
    // The mark stays with its row: marked 2, a row inserted at 2 makes it 3, one inserted at 5
    // leaves it.
    if (m_mark >= at) ++m_mark;
    return static_cast<int>(at);
}

// The copy and the mark change only after the widget has really removed the row. With the mark at
// 4, deleting row 1 makes it 3; deleting row 4 itself clears it to -1. The listener is not told of
// the state that goes with the row.
bool WxListView::DeleteItem(int row) {
    wxListCtrl* list = Widget();
    if (list == nullptr || !Valid(row)) return false;
    ++m_fromCode;
    const bool deleted = list->DeleteItem(row);
    --m_fromCode;
    if (!deleted) return false;
    m_states.erase(m_states.begin() + row);
    if (m_mark == row) m_mark = -1;
    else if (m_mark > row) --m_mark;
    return true;
}

void WxListView::DeleteAllItems() {
    if (wxListCtrl* list = Widget()) {
        ++m_fromCode;
        list->DeleteAllItems();
        --m_fromCode;
    }
    // Done even when the widget is gone, so the count is 0 afterwards in either case. No
    // OnItemChanged is sent for the rows dropped.
    m_states.clear();
    m_mark = -1;
}

// Counted from the copy, not the widget, so a row that passes Valid is also a good index into
// m_states.
int WxListView::GetItemCount() const { return static_cast<int>(m_states.size()); }

void WxListView::SetItemText(int row, int column, const std::string& text) {
    wxListCtrl* list = Widget();
    if (list == nullptr || !Valid(row)) return;
    // The generic control measures every text it is given; refreshes mostly
    // write what a row already shows.
    const wxString wanted = ToWx(text);
    if (list->GetItemText(row, column) != wanted) list->SetItem(row, column, wanted);
}

std::string WxListView::GetItemText(int row, int column) const {
    const wxListCtrl* list = Widget();
    return list != nullptr && Valid(row) ? FromWx(list->GetItemText(row, column)) : std::string();
}

void WxListView::SetItemData(int row, std::intptr_t data) {
    if (wxListCtrl* list = Widget(); list != nullptr && Valid(row)) list->SetItemPtrData(row, static_cast<wxUIntPtr>(data));
}

std::intptr_t WxListView::GetItemData(int row) const {
    const wxListCtrl* list = Widget();
    return list != nullptr && Valid(row) ? static_cast<std::intptr_t>(list->GetItemData(row)) : 0;
}

// Example: row 2 is selected and row 5 gets the selected bit in state and mask. Row 2 loses it and
// is reported first, then row 5 gains it. Clearing a bit gives an empty `exclusive` and leaves the
// other rows alone.
void WxListView::SetItemState(int row, unsigned state, unsigned mask) {
    if (!Valid(row)) return;
    // Single selection and one focus: setting either takes it from the others first.
    const unsigned exclusive = state & mask & kKnownStates;
    if (exclusive != 0) {
        for (int other = 0; other < GetItemCount(); ++other) {
            if (other != row) ChangeState(other, 0, exclusive);
        }
    }
    ChangeState(row, state, mask);
}

unsigned WxListView::GetItemState(int row, unsigned mask) const {
    return Valid(row) ? (m_states[static_cast<std::size_t>(row)] & mask) : 0;
}

int WxListView::GetNextSelected(int after) const {
    for (int row = std::max(after + 1, 0); row < GetItemCount(); ++row) {
        if (GetItemState(row, gui::kListItemSelected) != 0) return row;
    }
    return -1;
}

// Expects a valid row, since m_states is indexed unchecked. Bits outside the mask survive:
// selected and focused, with state 0 and mask selected, leaves focused.
void WxListView::ChangeState(int row, unsigned state, unsigned mask) {
    unsigned& known = m_states[static_cast<std::size_t>(row)];
    const unsigned oldState = known;
    const unsigned newState = (oldState & ~mask) | (state & mask);
    // A call that changes nothing reaches neither the widget nor the listener.
    if (newState == oldState) return;
    // Stored before the listener is called, so that GetItemState already answers with the new
    // state from inside OnItemChanged.
    known = newState;
    if (wxListCtrl* list = Widget()) {
        ++m_fromCode;
        list->SetItemState(row, ToWxState(newState), ToWxState(mask));
        --m_fromCode;
    }
    if (m_listEvents != nullptr) m_listEvents->OnItemChanged(row, oldState, newState);
}

void WxListView::SyncFromWidget() {
    wxListCtrl* list = Widget();
    if (list == nullptr) return;
    // The whole widget is read before anyone is told, so both passes work from the same snapshot.
    std::vector<std::pair<int, unsigned>> changed;
    for (int row = 0; row < GetItemCount(); ++row) {
        const unsigned now = FromWxState(list->GetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED));
        if (now != m_states[static_cast<std::size_t>(row)]) changed.emplace_back(row, now);
    }
    // As Win32 does: the row that loses a state is told before the one that gains it.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [row, now] : changed) {
            const unsigned old = m_states[static_cast<std::size_t>(row)];
            const bool loses = (old & ~now) != 0;
            if (loses != (pass == 0)) continue;
            m_states[static_cast<std::size_t>(row)] = now;
            if (m_listEvents != nullptr) m_listEvents->OnItemChanged(row, old, now);
        }
    }
}

void WxListView::EditLabel(int row) {
    wxListCtrl* list = Widget();
    if (list == nullptr || !Valid(row)) return;
        list->SetFocus();
    if (list->EditLabel(row) != nullptr) WatchLabelEdit();
}

void WxListView::WatchLabelEdit() {
    wxListCtrl* list = Widget();
    wxTextCtrl* edit = list != nullptr ? list->GetEditControl() : nullptr;
    // An edit started from code can come here twice, from EditLabel and from the begin event; a
    // control that already carries client data is left as it is.
    if (edit != nullptr && edit->GetClientData() == nullptr) m_labelWatch.Start(edit, m_labelField);
}

void WxListView::OnEndLabelEdit(wxListEvent& event) {
    const int row = static_cast<int>(event.GetIndex());
    const bool escaped = m_labelWatch.EndedWithEscape();
    // No value means the edit was cancelled; an empty string is a text the user entered.
    std::optional<std::string> text;
    if (!escaped && !event.IsEditCancelled()) text = FromWx(event.GetLabel());
    // The toolkit also ends an edit the user did not end (the focus went
    // elsewhere, the list scrolled) and then reports the text it started
    // with: a text equal to the row's changes nothing and marks nothing.
    if (text && Valid(row) && *text == GetItemText(row, 0)) text.reset();
    // The listener hears of a cancelled edit too, with no text. Its answer counts only when there
    // is a text: refused, the veto keeps the row's old label.
    const bool accepted = m_listEvents != nullptr && Valid(row) ? m_listEvents->OnEndLabelEdit(row, text) : false;
    if (text && !accepted) event.Veto();
}

}  // namespace guiwx
