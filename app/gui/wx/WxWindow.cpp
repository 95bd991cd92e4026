/*
 * Passes calls from the logic on to a wx widget held by weak reference, so that after the widget's
 * destruction setters leave it alone and getters answer false or an empty text.
 */
#include "gui/wx/WxWindow.h"

namespace guiwx {

WxWindow::~WxWindow() {
    // The destroy handler captures this adapter, so it must be unbound before the members go.
    for (auto& unbind : m_unbinders) unbind();
}

void WxWindow::Show(bool show) {
    if (wxWindow* window = Window()) window->Show(show);
    if (m_windowEvents != nullptr) m_windowEvents->OnShown(show);
}

bool WxWindow::IsVisible() const {
    const wxWindow* window = Window();
    return window != nullptr && window->IsShown();
}

void WxWindow::Enable(bool enable) {
    if (wxWindow* window = Window()) window->Enable(enable);
}

bool WxWindow::IsEnabled() const {
    const wxWindow* window = Window();
    // The widget's own flag: a disabled parent does not make this false.
    return window != nullptr && window->IsThisEnabled();
}

void WxWindow::SetFocus() {
    if (wxWindow* window = Window()) window->SetFocus();
}

WxButton::WxButton(wxWindow* parent, wxWindowID id, const std::string& text, long style)
    : WxWindow(new wxButton(parent, id, ToWx(text), wxDefaultPosition, wxDefaultSize, style)) {}

void WxButton::SetText(const std::string& text) {
    if (wxButton* button = Widget()) button->SetLabel(ToWx(text));
}

std::string WxButton::GetText() const {
    const wxButton* button = Widget();
    return button != nullptr ? FromWx(button->GetLabel()) : std::string();
}

}  // namespace guiwx
