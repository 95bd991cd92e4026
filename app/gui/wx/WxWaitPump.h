#pragma once

// The window thread's pump while it waits for a worker (CWorkerHandshake):
// paint, size and the other window events go through, so the progress bar
// moves and the window redraws; user input goes through only when it is
// aimed at the one window allowed (the Cancel button). Everything else the
// administrator does meanwhile (typing, clicks, closing the window) is
// dropped, not kept for later. Timer and thread events stay queued.

#include "gui/logic/WorkerHandshake.h"

#include <wx/weakref.h>
#include <wx/window.h>

#include <functional>

namespace guiwx {

class WxWaitPump final : public gui::IWaitPump {
public:
    // `allowed` (may be null): the window whose input is passed on.
    explicit WxWaitPump(wxWindow* allowed) : m_allowed(allowed) {}

    void Pump() override;

    // Tests: runs at the end of every pump; input it simulates arrives in
    // the next one.
    void SetPumpHook(std::function<void()> hook) { m_hook = std::move(hook); }

private:
    wxWeakRef<wxWindow> m_allowed;
    std::function<void()> m_hook;
};

}  // namespace guiwx
