#pragma once

// The anchor layout on wx windows: Capture records the window's client
// rectangle and its controls' rectangles once (after they were placed for
// the design size); Apply places them again after a size change, as
// gui::ApplyAnchorLayout computes.

#include "gui/logic/AnchorLayout.h"

#include <wx/window.h>

#include <map>
#include <vector>

namespace guiwx {

class WxAnchorLayout {
public:
    // `controls` maps each entry's id to its widget (children of `window`).
    void Capture(wxWindow* window, const gui::AnchorEntry* first, const gui::AnchorEntry* last,
                 std::map<int, wxWindow*> controls);
    // Moves the controls for the window's current client size; false before Capture.
    bool Apply();

private:
    static gui::AnchorRect RectOf(const wxRect& rect) {
        return {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    }

    wxWindow* m_window = nullptr;
    const gui::AnchorEntry* m_first = nullptr;
    const gui::AnchorEntry* m_last = nullptr;
    std::vector<wxWindow*> m_controls;  // one per entry, null when missing
    gui::AnchorRect m_client;
    std::vector<gui::AnchorRect> m_recorded;
};

}  // namespace guiwx
