/*
 * Keeps a window's controls in proportion to its size by working from the rectangles stored in
 * Capture. Apply hands those and the present rectangles to gui::ApplyAnchorLayout. The entry table
 * is held by pointer, so it must outlive this object.
 */
#include "gui/wx/WxAnchorLayout.h"

namespace guiwx {

void WxAnchorLayout::Capture(wxWindow* window, const gui::AnchorEntry* first, const gui::AnchorEntry* last,
                             std::map<int, wxWindow*> controls) {
    m_window = window;
    m_first = first;
    m_last = last;
    const wxSize client = window->GetClientSize();
    m_client = gui::CaptureAnchorClient({0, 0, client.x, client.y});
    m_controls.clear();
    m_recorded.clear();
    for (const gui::AnchorEntry* entry = first; entry != last; ++entry) {
        auto found = controls.find(entry->nID);
        wxWindow* control = found == controls.end() ? nullptr : found->second;
        m_controls.push_back(control);
        // An entry with no widget still adds a null and an empty rectangle, so one index means the
        // same entry in the table, m_controls and m_recorded.
        m_recorded.push_back(control != nullptr ? RectOf(control->GetRect()) : gui::AnchorRect{});
    }
}

bool WxAnchorLayout::Apply() {
    if (m_window == nullptr) return false;
    const wxSize client = m_window->GetClientSize();
    std::vector<gui::AnchorRect> current;
    current.reserve(m_controls.size());
    for (wxWindow* control : m_controls) {
        current.push_back(control != nullptr ? RectOf(control->GetRect()) : gui::AnchorRect{});
    }
    const std::vector<gui::AnchorRect> placed =
        gui::ApplyAnchorLayout(m_client, {0, 0, client.x, client.y}, m_first, m_last, m_recorded.data(),
                               current.data());
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (m_controls[i] == nullptr) continue;
        const gui::AnchorRect& r = placed[i];
        // Without wxSIZE_ALLOW_MINUS_ONE, wx reads a coordinate of -1 as "leave as it is". A
        // negative width or height becomes 0.
        m_controls[i]->SetSize(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()),
                               wxSIZE_ALLOW_MINUS_ONE);
    }
    return true;
}

}  // namespace guiwx
