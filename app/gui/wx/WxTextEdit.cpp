/*
 * Keeps text edits within their field's limit by checking each change after it has happened and
 * putting back the last accepted text when it grew too long. ApplyTextLimit does this for both
 * WxTextEdit and the in-place label edits that LabelEditWatch follows, with a TextLimit as the
 * memory between changes. Corrections go in through ChangeValue, which sends no event, so a
 * correction does not trigger the handler again.
 */
#include "gui/wx/WxTextEdit.h"

#include "gui/logic/InputLimits.h"

#include <algorithm>

namespace guiwx {

namespace {

long EditStyle(EEditKind kind) {
    switch (kind) {
    case EEditKind::MultiLine:
        return wxTE_MULTILINE;
    case EEditKind::Password:
        return wxTE_PASSWORD;
    case EEditKind::SingleLine:
        break;
    }
    return 0;
}

// Puts `text` into the control without a change event, the caret where it
// was less what went away.
void Replace(wxTextCtrl& control, const wxString& text) {
    // Typing a fourth character into "abc" leaves the caret at 4; putting "abc" back removes 1, so
    // the caret returns to 3. A longer replacement counts as nothing removed.
    const long removed = static_cast<long>(control.GetValue().length()) - static_cast<long>(text.length());
    const long caret = std::max(0L, control.GetInsertionPoint() - std::max(0L, removed));
    control.ChangeValue(text);
    control.SetInsertionPoint(std::min(caret, static_cast<long>(text.length())));
}

}  // namespace

// Line breaks are stripped before the length is measured, so they do not use up the limit of a
// single-line field.
bool ApplyTextLimit(wxTextCtrl& control, TextLimit& limit) {
    std::string text = FromWx(control.GetValue());
    bool changed = false;
    if (!limit.multiLine) {
        std::string kept = gui::StripLineBreaks(text);
        if (kept.size() != text.size()) {
            text = std::move(kept);
            changed = true;
        }
    }
    if (limit.field) {
        const gui::FieldLimit& field = gui::LimitOf(*limit.field);
        const std::size_t length = gui::TextLength(text, field.unit);
        // A text set from code may stand over the limit; it may shrink, never grow.
        const std::size_t before = gui::TextLength(FromWx(limit.accepted), field.unit);
        // With a limit of 10 and an accepted text of 12, a change to 11 passes, but one to 13
        // restores the 12.
        if (length > field.limit && length > before) {
            Replace(control, limit.accepted);
            return false;
        }
    }
    const wxString value = ToWx(text);
    if (changed) Replace(control, value);
    // Pasting just a line break ends here: the stripped text equals the accepted one, so no update
    // is reported.
    if (value == limit.accepted) return false;
    limit.accepted = value;
    return true;
}

// The filter sees the events of the whole application, hence the comparison with m_edit in
// FilterEvent and the removal in the destructor.
EscapeWatch::EscapeWatch(wxTextCtrl* edit) : m_edit(edit) { wxEvtHandler::AddFilter(this); }

EscapeWatch::~EscapeWatch() { wxEvtHandler::RemoveFilter(this); }

int EscapeWatch::FilterEvent(wxEvent& event) {
    const wxEventType type = event.GetEventType();
    if ((type == wxEVT_CHAR_HOOK || type == wxEVT_KEY_DOWN) && event.GetEventObject() == m_edit &&
        static_cast<wxKeyEvent&>(event).GetKeyCode() == WXK_ESCAPE) {
        m_pressed = true;
    }
    // The key is only noted; normal handling goes on and ends the edit.
    return Event_Skip;
}

void LabelEditWatch::Start(wxTextCtrl* edit, const std::optional<gui::EField>& field) {
    if (edit == nullptr) return;
    // The pointer serves as a mark: WxTreeView::WatchLabelEdit starts a watch only on an edit
    // whose client data is null.
    edit->SetClientData(this);  // watched once
    m_escape = std::make_unique<EscapeWatch>(edit);
    // Shared with the handler, so the limit lasts as long as the binding, even after
    // EndedWithEscape has dropped the filter.
    auto limit = std::make_shared<TextLimit>();
    limit->field = field;
    limit->accepted = edit->GetValue();
    edit->Bind(wxEVT_TEXT, [edit, limit](wxCommandEvent& event) {
        event.Skip();
        ApplyTextLimit(*edit, *limit);
    });
}

bool LabelEditWatch::EndedWithEscape() {
    const bool pressed = m_escape && m_escape->Pressed();
    // Dropping the watch unregisters its filter; a second call returns false.
    m_escape.reset();
    return pressed;
}

WxTextEdit::WxTextEdit(wxWindow* parent, wxWindowID id, EEditKind kind, long style)
    : WxWindow(new wxTextCtrl(parent, id, wxString(), wxDefaultPosition, wxDefaultSize, EditStyle(kind) | style)) {
    m_limit.multiLine = kind == EEditKind::MultiLine;
    Listen(Widget(), wxEVT_TEXT, [this](wxCommandEvent& event) { OnText(event); });
}

void WxTextEdit::SetText(const std::string& text) {
    if (wxTextCtrl* control = Widget()) {
        control->ChangeValue(ToWx(text));
        // Read back so that later changes are compared with what the control really holds. No
        // limit is applied to text set here.
        m_limit.accepted = control->GetValue();
    }
    // As EN_UPDATE for WM_SETTEXT: also when the text stays the same.
    if (m_textEvents != nullptr) m_textEvents->OnTextUpdate();
}

std::string WxTextEdit::GetText() const {
    const wxTextCtrl* control = Widget();
    return control != nullptr ? FromWx(control->GetValue()) : std::string();
}

void WxTextEdit::LimitToField(gui::EField field) { m_limit.field = field; }

void WxTextEdit::SetReadOnly(bool readOnly) {
    if (wxTextCtrl* control = Widget()) control->SetEditable(!readOnly);
}

void WxTextEdit::OnText(wxCommandEvent& event) {
    event.Skip();
    wxTextCtrl* control = Widget();
    if (control == nullptr) return;
    if (!m_limit.multiLine) {
        if (ApplyTextLimit(*control, m_limit) && m_textEvents != nullptr) m_textEvents->OnTextUpdate();
        return;
    }
    // GTK's text buffer is still inserting while it reports the change: a
    // text changed now would break the insert under way.
    control->CallAfter([this, alive = std::weak_ptr<int>(m_alive)] {
        if (alive.expired()) return;
        wxTextCtrl* widget = Widget();
        if (widget != nullptr && ApplyTextLimit(*widget, m_limit) && m_textEvents != nullptr) m_textEvents->OnTextUpdate();
    });
}

}  // namespace guiwx
