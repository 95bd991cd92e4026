#pragma once

// The common ground of the wx adapters: one wxWindow seen through IWindow,
// texts converted at the boundary (the logic speaks UTF-8).

#include "gui/logic/Ports.h"

#include <wx/button.h>
#include <wx/string.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace guiwx {

inline wxString ToWx(const std::string& utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }
inline std::string FromWx(const wxString& text) { return text.utf8_string(); }

// A window that only shows something (a band, a line): the keyboard's Tab
// passes it by, and a click does not take the focus to it.
template <typename Base>
class WxNoFocus final : public Base {
public:
    using Base::Base;
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }
    bool AcceptsFocusRecursively() const override { return false; }
};

// The adapter does not own its widget: the parent window destroys it. The
// handlers an adapter binds are removed when the adapter goes first.
class WxWindow : public virtual gui::IWindow {
public:
    WxWindow(const WxWindow&) = delete;
    WxWindow& operator=(const WxWindow&) = delete;

    // Shows or hides the widget and calls OnShown, also when nothing changes.
    void Show(bool show) override;
    bool IsVisible() const override;
    void Enable(bool enable) override;
    bool IsEnabled() const override;
    void SetFocus() override;
    void BindWindowEvents(gui::IWindowEvents* events) override { m_windowEvents = events; }

    // The widget, null once its parent destroyed it.
    wxWindow* Window() const { return m_window.get(); }

protected:
    explicit WxWindow(wxWindow* window) : m_window(window) {
        // A widget still sends events while its destructors run (a list
        // deselects its rows); from the destroy event on, the adapter treats
        // it as gone, before its type is taken apart.
        if (window != nullptr) {
            Listen(window, wxEVT_DESTROY, [this, window](wxWindowDestroyEvent& event) {
                event.Skip();
                if (event.GetEventObject() == window) m_window = nullptr;
            });
        }
    }
    ~WxWindow() override;

    // Binds `handler` to `type` on `source` (the widget or one of its parts)
    // for the adapter's lifetime.
    template <typename EventTag, typename Handler>
    void Listen(wxEvtHandler* source, const EventTag& type, Handler handler) {
        // wx finds a functor to unbind by the address it was bound with.
        auto stored = std::make_shared<Handler>(std::move(handler));
        source->Bind(type, *stored);
        wxWeakRef<wxEvtHandler> weak(source);
        m_unbinders.push_back([weak, type, stored] {
            if (weak) weak->Unbind(type, *stored);
        });
    }

private:
    wxWeakRef<wxWindow> m_window;
    gui::IWindowEvents* m_windowEvents = nullptr;
    std::vector<std::function<void()>> m_unbinders;
};

class WxButton final : public WxWindow, public gui::IButton {
public:
    WxButton(wxWindow* parent, wxWindowID id, const std::string& text, long style = 0);
    void SetText(const std::string& text) override;
    std::string GetText() const override;
    wxButton* Widget() const { return static_cast<wxButton*>(Window()); }
};

}  // namespace guiwx
