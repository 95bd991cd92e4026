/*
 * Implements the wx side shared by the editor pages: dialogs, edit colours, a spin button and the
 * page panel itself. A derived page registers its controls with Keep and then calls Ready; after
 * that a resize of the parent runs FollowArea, which sizes the panel, and a resize of the panel
 * runs LayoutControls, which hands its rectangles to Place. Windows belong to wx and are held here
 * through weak references, so lookups can give null once a window is destroyed. The spin button
 * holds the valid position itself and makes the widget follow.
 */
#include "gui/wx/WxEditorPageParts.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>

#include <algorithm>

namespace guiwx {

std::optional<std::string> WxPageShell::ChooseFolder(const std::string& title, const std::string& initial) {
    wxDirDialog dialog(nullptr, ToWx(title), ToWx(initial), wxDD_DEFAULT_STYLE);
    // No path is no choice: an empty folder must not replace the one set.
    if (dialog.ShowModal() != wxID_OK || dialog.GetPath().empty()) return std::nullopt;
    return FromWx(dialog.GetPath());
}

std::optional<std::string> WxPageShell::ChooseFile(const std::string& filter, const std::string& initial) {
    // The dialog wants folder and name apart: "/pics/logo.png" is split into "/pics" and
    // "logo.png".
    const wxFileName current(ToWx(initial));
    // If the owner has been destroyed, the weak reference gives null and the dialog opens without
    // it as parent.
    wxFileDialog dialog(m_owner.get(), wxFileSelectorPromptStr, current.GetPath(), current.GetFullName(), ToWx(filter),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK || dialog.GetPath().empty()) return std::nullopt;
    return FromWx(dialog.GetPath());
}

void WxEditColours::SetEditColours(gui::Rgb text, gui::Rgb background) {
    wxTextCtrl* edit = m_edit.get();
    if (edit == nullptr) return;
    const wxColour foreground(text.r, text.g, text.b);
    const wxColour back(background.r, background.g, background.b);
    // Each colour is set only when it differs, so repeated checks with the same result do not set
    // it again.
    if (edit->GetForegroundColour() != foreground) edit->SetForegroundColour(foreground);
    if (edit->GetBackgroundColour() != back) edit->SetBackgroundColour(back);
    edit->Refresh();
}

WxSpinButton::WxSpinButton(wxWindow* parent, wxWindowID id)
    : WxWindow(new wxSpinButton(parent, id, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS)) {
    // Applies the members' defaults 0 and 100, so the widget itself starts with the range -1 to
    // 101.
    SetRange(m_lowest, m_highest);
    Listen(Widget(), wxEVT_SPIN_UP, [this](wxSpinEvent& event) {
        // The veto stops the widget's own move; Step decides the new position instead.
        event.Veto();
        Step(+1);
    });
    Listen(Widget(), wxEVT_SPIN_DOWN, [this](wxSpinEvent& event) {
        event.Veto();
        Step(-1);
    });
}

// A highest below lowest is raised to it: SetRange(5, 3) gives 5 to 5, and the widget gets 4 to 6.
// The current position is then pulled into the new range.
void WxSpinButton::SetRange(int lowest, int highest) {
    m_lowest = lowest;
    m_highest = std::max(lowest, highest);
    if (wxSpinButton* spin = Widget()) spin->SetRange(m_lowest - 1, m_highest + 1);
    SetPos(m_pos);
}

// Clamps to the range and does not call OnDeltaPos, so code that sets the position gets no event
// back.
void WxSpinButton::SetPos(int position) {
    m_pos = std::clamp(position, m_lowest, m_highest);
    if (wxSpinButton* spin = Widget()) spin->SetValue(m_pos);
}

void WxSpinButton::Step(int delta) {
    // Asked before the step, with the position it starts from.
    if (m_spinEvents != nullptr) m_spinEvents->OnDeltaPos(m_pos, delta);
    // m_pos is read again after the callback, so a SetPos made there counts. At 100 with a highest
    // of 100, a step up is still reported as (100, +1), but the position stays 100.
    m_pos = std::clamp(m_pos + delta, m_lowest, m_highest);
    // The widget moves after this handler; put it back where the logic is.
    if (wxSpinButton* spin = Widget()) {
        // This runs later from the event loop, when the button may be gone. It therefore captures
        // a weak reference and a copy of the position, not `this`.
        spin->CallAfter([weak = wxWeakRef<wxSpinButton>(spin), position = m_pos] {
            if (weak) weak->SetValue(position);
        });
    }
}

WxEditorPageBase::WxEditorPageBase(wxWindow* parent, std::function<wxRect()> area)
    : WxWindow(new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE)),
      m_area(std::move(area)) {
    wxPanel* panel = Panel();
    panel->SetBackgroundColour(*wxWHITE);
    panel->Hide();
    Listen(parent, wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        if (m_ready) FollowArea();
    });
    // Until Ready is called the derived page is still being built and LayoutControls has nothing
    // to work with, so earlier size events are only passed on.
    Listen(panel, wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        if (m_ready) LayoutControls();
    });
}

// The flag is set first so that a size event caused by FollowArea already lays out. The explicit
// LayoutControls covers the case where the panel's size does not change and no event comes.
void WxEditorPageBase::Ready() {
    m_ready = true;
    FollowArea();
    LayoutControls();
}

void WxEditorPageBase::FollowArea() {
    wxPanel* page = Panel();
    if (page == nullptr || !m_area) return;
    // Before the tab has its size the area may be empty or negative.
    const wxRect area = m_area();
    // Negative sizes become 0, because wx takes -1 as "default" and not as a length.
    page->SetSize(area.x, area.y, std::max(area.width, 0), std::max(area.height, 0));
}

// The icon is a child of the panel and is not registered here; a caller that wants Place to move
// it must call Keep. `clicked` is called unchecked, so it must hold a function.
wxGenericStaticBitmap* WxEditorPageBase::AddClickIcon(wxWindowID id, const wxBitmap& bitmap,
                                                      std::function<void()> clicked) {
    // A bitmap that failed to load still gets a 32 x 32 area that can be clicked.
    auto* icon = new wxGenericStaticBitmap(Panel(), id, bitmap, wxDefaultPosition,
                                           bitmap.IsOk() ? bitmap.GetSize() : wxSize(32, 32));
    // Both handlers outlive this call and need the same flag, hence the shared pointer they each
    // copy.
    auto pressed = std::make_shared<bool>(false);
    Listen(icon, wxEVT_LEFT_DOWN, [pressed](wxMouseEvent& event) {
        event.Skip();
        *pressed = true;
    });
    Listen(icon, wxEVT_LEFT_UP, [pressed, icon, clicked](wxMouseEvent& event) {
        event.Skip();
        const bool inside = wxRect(icon->GetClientSize()).Contains(event.GetPosition());
        const bool click = *pressed && inside;
        *pressed = false;
        if (click) clicked();
    });
    return icon;
}

// `window` must not be null. A second call with the same id replaces the first entry.
void WxEditorPageBase::Keep(int id, wxWindow* window) {
    m_controls[id] = window;
    const wxSize best = window->GetBestSize();
    m_sizes[id] = {best.x, best.y};
}

// Gives null for an id that was not kept and for a window that has since been destroyed.
wxWindow* WxEditorPageBase::Control(int id) const {
    const auto found = m_controls.find(id);
    return found != m_controls.end() ? found->second.get() : nullptr;
}

gui::CtlSize WxEditorPageBase::NaturalSize(int id) const {
    const auto found = m_sizes.find(id);
    return found != m_sizes.end() ? found->second : gui::CtlSize{};
}

// Ids without a living window are skipped, and kept controls missing from `rects` stay where they
// are. A width of -12, from a panel too narrow for the formulas, becomes 0.
void WxEditorPageBase::Place(const std::map<int, gui::CtlRect>& rects) {
    for (const auto& [id, rect] : rects) {
        if (wxWindow* window = Control(id)) {
            window->SetSize(rect.x, rect.y, std::max(rect.width, 0), std::max(rect.height, 0));
        }
    }
}

}  // namespace guiwx
