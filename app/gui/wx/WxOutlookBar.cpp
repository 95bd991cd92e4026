/*
 * Stacks the pane buttons in a panel and gives the space between them to the one open pane.
 * AddPane and SetActivePane change m_active, and Layout derives every position and the Tab order
 * from it; a resize runs Layout again. Mouse and keyboard handlers bound to each button end in
 * SetActivePane, and PaintButton draws the button according to whether its pane is open. Panes are
 * only ever appended, so the index a handler captures stays right.
 */
#include "gui/wx/WxOutlookBar.h"

#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/renderer.h>

#include <algorithm>

namespace guiwx {

WxOutlookBar::WxOutlookBar(wxWindow* parent, wxWindowID id)
    : WxWindow(new wxPanel(parent, id, wxDefaultPosition, wxSize(200, 400), wxTAB_TRAVERSAL | wxBORDER_NONE)) {
    Listen(Widget(), wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        Layout();
    });
}

// Returns -1 when the bar's window is gone. The bar keeps only a pointer to `pane`, which must
// therefore outlive its use here.
int WxOutlookBar::AddPane(const std::string& text, const wxBitmap& icon, WxWindow& pane) {
    wxPanel* bar = Widget();
    if (bar == nullptr) return -1;
    const int index = GetPaneCount();
    auto* button = new wxWindow(bar, wxID_ANY, wxDefaultPosition, wxSize(-1, kButtonHeight), wxBORDER_NONE);
    // wxAutoBufferedPaintDC needs this style: the paint handler covers the whole face and no
    // background is erased first.
    button->SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_panes.push_back(Pane{button, &pane, ToWx(text), icon});
    // Comes after the push_back, because BindButton finds the button through m_panes.
    BindButton(index);
    if (m_active < 0) {
        m_active = index;
        pane.Show(true);
    } else {
        pane.Show(false);
    }
    Layout();
    return index;
}

void WxOutlookBar::SetActivePane(int index) {
    // Choosing the open pane again does nothing, so it gets no second Show.
    if (index < 0 || index >= GetPaneCount() || index == m_active) return;
    const int left = m_active;
    // Set before Layout and the Show calls: Layout places the pane named by m_active, so the new
    // pane has its size before it appears.
    m_active = index;
    // The pane being left hears of it first, then the pane being opened.
    Layout();
    // The open pane's button has its own colours, so the old and the new one must be redrawn even
    // if neither moved.
    for (const Pane& pane : m_panes) {
        if (pane.button) pane.button->Refresh();
    }
    if (left >= 0) m_panes[static_cast<std::size_t>(left)].pane->Show(false);
    m_panes[static_cast<std::size_t>(index)].pane->Show(true);
}

void WxOutlookBar::BindButton(int index) {
    wxWindow* button = Button(index);
    Listen(button, wxEVT_PAINT, [this, index](wxPaintEvent&) { PaintButton(index); });
    Listen(button, wxEVT_LEFT_DOWN, [this, index](wxMouseEvent& event) {
        event.Skip();
        m_pressed = index;
    });
    Listen(button, wxEVT_LEFT_UP, [this, index](wxMouseEvent& event) {
        event.Skip();
        wxWindow* pressed = Button(index);
        // A click needs press and release on the same button, with the pointer still inside it;
        // pressing one button and letting go over another opens nothing.
        const bool clicked = m_pressed == index && pressed != nullptr &&
                             wxRect(pressed->GetClientSize()).Contains(event.GetPosition());
        m_pressed = -1;
        if (clicked) SetActivePane(index);
    });
    // The keyboard reaches the buttons with Tab: the focused one shows a
    // focus frame, and Space or Enter opens its pane.
    Listen(button, wxEVT_SET_FOCUS, [button](wxFocusEvent& event) {
        event.Skip();
        button->Refresh();
    });
    Listen(button, wxEVT_KILL_FOCUS, [button](wxFocusEvent& event) {
        event.Skip();
        button->Refresh();
    });
    Listen(button, wxEVT_KEY_DOWN, [this, index](wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        if (!event.HasAnyModifiers() &&
            (key == WXK_SPACE || key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_NUMPAD_SPACE)) {
            SetActivePane(index);
            // Left without Skip, so the key goes no further; other keys, and these with a
            // modifier, are passed on.
            return;
        }
        event.Skip();
    });
}

void WxOutlookBar::PaintButton(int index) {
    wxWindow* button = Button(index);
    if (button == nullptr) return;
    const Pane& pane = m_panes[static_cast<std::size_t>(index)];
    wxAutoBufferedPaintDC dc(button);
    const wxRect face(button->GetClientSize());
    const bool open = index == m_active;
    dc.GradientFillLinear(face, open ? wxColour(255, 255, 255) : wxColour(248, 248, 248),
                          open ? wxColour(214, 224, 238) : wxColour(222, 222, 222), wxSOUTH);
    dc.SetPen(wxPen(wxColour(160, 160, 160)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(face);
    constexpr int kIconLeft = 4;
    // Text starts at 42, after a 32 pixel icon and its gaps, with 4 pixels kept free at the right.
    // A button 200 wide leaves 154 for the text, and a longer one ends in an ellipsis.
    constexpr int kTextLeft = kIconLeft + 32 + 6;
    if (pane.icon.IsOk()) dc.DrawBitmap(pane.icon, kIconLeft, (face.height - pane.icon.GetHeight()) / 2, true);
    dc.SetFont(button->GetFont());
    dc.SetTextForeground(*wxBLACK);
    const wxString shown =
        wxControl::Ellipsize(pane.text, dc, wxELLIPSIZE_END, std::max(face.width - kTextLeft - 4, 0));
    const wxSize extent = dc.GetTextExtent(shown);
    dc.DrawText(shown, kTextLeft, (face.height - extent.y) / 2);
    if (button->HasFocus()) wxRendererNative::Get().DrawFocusRect(button, dc, wxRect(face).Deflate(3));
}

// Also null when the button's window has been destroyed, since the pane holds it by weak
// reference.
wxWindow* WxOutlookBar::Button(int index) const {
    return index >= 0 && index < GetPaneCount() ? m_panes[static_cast<std::size_t>(index)].button.get() : nullptr;
}

// Example with 6 panes, pane 1 open and a bar 400 high: buttons 0 and 1 take 0 to 80, the other
// four start at 400 - 4 * 40 = 240, and the pane gets the 160 pixels between.
void WxOutlookBar::Layout() {
    wxPanel* bar = Widget();
    if (bar == nullptr) return;
    const wxSize size = bar->GetClientSize();
    const int count = GetPaneCount();
    int top = 0;
    for (int i = 0; i <= m_active && i < count; ++i, top += kButtonHeight) {
        if (wxWindow* button = m_panes[static_cast<std::size_t>(i)].button.get()) {
            button->SetSize(0, top, size.x, kButtonHeight);
        }
    }
    int bottom = size.y - (count - 1 - m_active) * kButtonHeight;
    for (int i = m_active + 1, y = bottom; i < count; ++i, y += kButtonHeight) {
        if (wxWindow* button = m_panes[static_cast<std::size_t>(i)].button.get()) {
            button->SetSize(0, y, size.x, kButtonHeight);
        }
    }
    if (m_active >= 0) {
        if (wxWindow* pane = m_panes[static_cast<std::size_t>(m_active)].pane->Window()) {
            // In a bar too low for its buttons `bottom` falls above `top`; the height is then 0
            // instead of negative.
            pane->SetSize(0, top, size.x, std::max(bottom - top, 0));
            // Tab goes through the bar as it reads: the buttons above the open
            // pane, the pane, then the buttons below it.
            for (int i = 0; i <= m_active && i < count; ++i) {
                if (wxWindow* button = m_panes[static_cast<std::size_t>(i)].button.get()) {
                    button->MoveBeforeInTabOrder(pane);
                }
            }
            // Each lower button goes behind the one placed before it. Putting them all directly
            // behind the pane would reverse their order.
            wxWindow* previous = pane;
            for (int i = m_active + 1; i < count; ++i) {
                if (wxWindow* button = m_panes[static_cast<std::size_t>(i)].button.get()) {
                    button->MoveAfterInTabOrder(previous);
                    previous = button;
                }
            }
        }
    }
}

}  // namespace guiwx
