#pragma once

// Edits: single-line, multi-line and password. The input limits are kept in
// the change handler for every kind: GTK's maximum length counts characters,
// not the UTF-16 units the store reads back, it is ignored by multi-line
// edits, and it would cut a longer text set from code.

#include "gui/wx/WxWindow.h"

#include <wx/eventfilter.h>
#include <wx/textctrl.h>

#include <memory>
#include <optional>

namespace guiwx {

enum class EEditKind { SingleLine, MultiLine, Password };

// The limit of one wxTextCtrl: the last text it accepted and its rules.
struct TextLimit {
    std::optional<gui::EField> field;
    bool multiLine = false;
    wxString accepted;
};

// Applies `limit` to what the control holds after a change: a single-line
// control loses CR, LF and NUL; a change that makes the text longer than the
// field's limit is undone whole. True when the text now differs from the
// last accepted one (it becomes the accepted one).
bool ApplyTextLimit(wxTextCtrl& control, TextLimit& limit);

// Watches an in-place label edit for Esc, the only key that cancels it in
// Win32 (wx also reports an unchanged text as cancelled). A filter sees the
// key before the edit's own handlers take it.
class EscapeWatch final : public wxEventFilter {
public:
    explicit EscapeWatch(wxTextCtrl* edit);
    ~EscapeWatch() override;
    int FilterEvent(wxEvent& event) override;
    bool Pressed() const { return m_pressed; }

private:
    wxTextCtrl* m_edit;
    bool m_pressed = false;
};

// Holds a running in-place label edit to a field: the limit on its text and
// the watch for Esc.
class LabelEditWatch {
public:
    void Start(wxTextCtrl* edit, const std::optional<gui::EField>& field);
    // Whether the edit that ended was cancelled with Esc; ends the watch.
    bool EndedWithEscape();

private:
    std::unique_ptr<EscapeWatch> m_escape;
};

class WxTextEdit final : public WxWindow, public gui::ITextEdit {
public:
    WxTextEdit(wxWindow* parent, wxWindowID id, EEditKind kind, long style = 0);

    void SetText(const std::string& text) override;
    std::string GetText() const override;
    void LimitToField(gui::EField field) override;
    void SetReadOnly(bool readOnly) override;
    void BindTextEvents(gui::ITextEditEvents* events) override { m_textEvents = events; }

    wxTextCtrl* Widget() const { return static_cast<wxTextCtrl*>(Window()); }

private:
    void OnText(wxCommandEvent& event);

    gui::ITextEditEvents* m_textEvents = nullptr;
    TextLimit m_limit;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace guiwx
