#pragma once

// The window thread's pump while it waits for a worker (CWorkerHandshake):
// paint, size and the other window events go through, so the progress bar
// moves and the window redraws; user input goes through only when it is
// aimed at the one window allowed (the Cancel button). Everything else the
// administrator does meanwhile (typing, clicks, closing the window) is
// dropped, not kept for later. Timer and thread events stay queued. So that
// the administrator sees it, HoldWindow disables the window's controls
// around the allowed one for the time of the wait.

#include "gui/logic/WorkerHandshake.h"

#include <wx/weakref.h>
#include <wx/window.h>

#include <functional>
#include <vector>

namespace guiwx {

class WxWaitPump final : public gui::IWaitPump {
public:
    // `allowed` (may be null): the window whose input is passed on.
    explicit WxWaitPump(wxWindow* allowed) : m_allowed(allowed) {}

    void Pump() override;
    void HoldWindow() override;
    void ReleaseWindow() override;

    // Tests: runs at the end of every pump; input it simulates arrives in
    // the next one.
    void SetPumpHook(std::function<void()> hook) { m_hook = std::move(hook); }

private:
    void Hold(wxWindow& parent, wxWindow& allowed);

    wxWeakRef<wxWindow> m_allowed;
    std::function<void()> m_hook;
    std::vector<wxWeakRef<wxWindow>> m_held;  // disabled by HoldWindow
};

}  // namespace guiwx
