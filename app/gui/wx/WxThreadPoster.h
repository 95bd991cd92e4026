#pragma once

// IThreadPoster on a wx window: a wxThreadEvent whose id is the message,
// queued to the window from any thread. wx drops the pending events of a
// window that is destroyed.

#include "gui/logic/ADDirectory.h"

#include <wx/event.h>

namespace guiwx {

class WxThreadPoster final : public gui::IThreadPoster {
public:
    explicit WxThreadPoster(wxEvtHandler* target) : m_target(target) {}
    void Post(int message) override { wxQueueEvent(m_target, new wxThreadEvent(wxEVT_THREAD, message)); }

private:
    wxEvtHandler* m_target;
};

}  // namespace guiwx
