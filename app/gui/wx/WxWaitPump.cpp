#include "gui/wx/WxWaitPump.h"

#include <wx/evtloop.h>
#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

namespace guiwx {

namespace {

// Drops user input (and close requests) not aimed at the allowed window.
class InputFilter final : public wxEventFilter {
public:
    explicit InputFilter(wxWindow* allowed) : m_allowed(allowed) { wxEvtHandler::AddFilter(this); }
    ~InputFilter() override { wxEvtHandler::RemoveFilter(this); }
    InputFilter(const InputFilter&) = delete;
    InputFilter& operator=(const InputFilter&) = delete;

    int FilterEvent(wxEvent& event) override {
        const wxEventType type = event.GetEventType();
        if (type == wxEVT_CLOSE_WINDOW) {
            if (auto* close = dynamic_cast<wxCloseEvent*>(&event); close != nullptr && close->CanVeto()) close->Veto();
            return Event_Processed;
        }
        if (event.GetEventCategory() != wxEVT_CATEGORY_USER_INPUT) return Event_Skip;
        if (m_allowed != nullptr && event.GetEventObject() == m_allowed) return Event_Skip;
        return Event_Processed;  // handled: neither wx nor the native widget sees it
    }

private:
    wxWindow* m_allowed;
};

}  // namespace

void WxWaitPump::HoldWindow() {
    ReleaseWindow();
    wxWindow* allowed = m_allowed.get();
    if (allowed == nullptr) return;
    if (wxWindow* top = wxGetTopLevelParent(allowed)) Hold(*top, *allowed);
}

void WxWaitPump::Hold(wxWindow& parent, wxWindow& allowed) {
    for (wxWindow* child : parent.GetChildren()) {
        // Hidden windows take no input, and the bar shown for the wait stays as it is drawn.
        if (child == &allowed || child->IsTopLevel() || !child->IsShown()) continue;
        if (child->IsDescendant(&allowed)) {
            Hold(*child, allowed);  // disabling it would disable the allowed window as well
            continue;
        }
        // Labels and frames take no input; greyed they would only be harder to read.
        if (dynamic_cast<wxStaticText*>(child) != nullptr || dynamic_cast<wxStaticBox*>(child) != nullptr ||
            dynamic_cast<wxStaticLine*>(child) != nullptr || !child->IsThisEnabled()) {
            continue;
        }
        child->Disable();
        m_held.emplace_back(child);
    }
}

void WxWaitPump::ReleaseWindow() {
    for (wxWeakRef<wxWindow>& held : m_held) {
        if (held) held->Enable();
    }
    m_held.clear();
}

void WxWaitPump::Pump() {
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
        const InputFilter filter(m_allowed.get());
        (void)loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
    }
    if (m_hook) m_hook();
}

}  // namespace guiwx
