#pragma once

// Driving real widgets under the test display: keys and clicks through XTest
// (wxUIActionSimulator) where it can type them, posted text where it cannot
// (Japanese, line breaks), and waiting until the toolkit has delivered.

#include "gui/wx/WxWindow.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <chrono>
#include <functional>
#include <string>

namespace wxdrive {

// Lets the toolkit run for `ms` milliseconds.
inline void Settle(int ms = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        wxTheApp->ProcessPendingEvents();
        wxYield();
        wxMilliSleep(2);
    } while (std::chrono::steady_clock::now() < end);
}

// Runs the toolkit until `done` holds or `ms` passed; whether it held.
inline bool SettleUntil(const std::function<bool()>& done, int ms = 2000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        wxTheApp->ProcessPendingEvents();
        wxYield();
        wxMilliSleep(2);
    }
    return true;
}

// The window every control of a test lives in, shown at the top left.
inline wxFrame* TestFrame() {
    static wxFrame* frame = nullptr;
    if (frame == nullptr) {
        frame = new wxFrame(nullptr, wxID_ANY, "controls", wxPoint(0, 0), wxSize(640, 480));
        frame->Show();
        frame->Raise();
        Settle(200);
    }
    return frame;
}

// Text XTest can type on the display's US keyboard.
inline bool Typeable(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7e) return false;
    }
    return !text.empty();
}

// A mouse click at the middle of `rect`, in `window`'s client coordinates.
inline void ClickAt(wxWindow* window, const wxRect& rect) {
    window->GetParent() ? window->GetParent()->Raise() : window->Raise();
    wxUIActionSimulator simulator;
    simulator.MouseMove(window->ClientToScreen(rect.GetPosition() + wxSize(rect.width / 2, rect.height / 2)));
    Settle(20);
    simulator.MouseClick();
    Settle(60);
}

inline void PressKey(int key) {
    wxUIActionSimulator simulator;
    simulator.Char(key);
    Settle(30);
}

// Types into a focused text entry: as keys where XTest can, else posted as a
// paste. Whether the text changed.
inline bool TypeInto(wxTextEntry& entry, wxWindow* window, const std::string& text) {
    const wxString before = entry.GetValue();
    if (Typeable(text)) {
        // GTK selects the whole text when an entry gets the focus.
        window->SetFocus();
        Settle(20);
        entry.SetInsertionPointEnd();
        wxUIActionSimulator simulator;
        simulator.Text(text.c_str());
        Settle(40);
    } else {
        entry.SetInsertionPointEnd();
        entry.WriteText(guiwx::ToWx(text));
        Settle(5);
    }
    return entry.GetValue() != before;
}

}  // namespace wxdrive
