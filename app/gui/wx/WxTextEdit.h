#pragma once

// Edits: single-line, multi-line and password. The input limits are kept in
// the change handler for every kind: GTK's maximum length counts characters,
// not the UTF-16 units the store reads back, it is ignored by multi-line
// edits, and it would cut a longer text set from code.

#include "gui/wx/WxWindow.h"

#include <wx/textctrl.h>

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
};

}  // namespace guiwx
