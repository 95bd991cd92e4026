#pragma once

// The outlook bar of the Templates tab: one button a pane (a 32 x 32 icon,
// text aligned left) and one pane open at a time. The buttons of the panes
// up to the open one stand above it, the others below it. The buttons are
// drawn here: GTK's centre a label that does not fit over the icon.

#include "gui/logic/PanePorts.h"
#include "gui/wx/WxWindow.h"

#include <wx/bitmap.h>
#include <wx/panel.h>

#include <vector>

namespace guiwx {

class WxOutlookBar final : public WxWindow, public gui::IOutlookBar {
public:
    WxOutlookBar(wxWindow* parent, wxWindowID id);

    // The window panes are made in.
    wxWindow* PaneParent() const { return Window(); }
    // Adds `pane` (made in PaneParent()) under a new button. The first
    // pane is opened, every later one hidden; both through the pane's Show,
    // so its OnShown hears of it. The new index.
    int AddPane(const std::string& text, const wxBitmap& icon, WxWindow& pane);

    int GetPaneCount() const override { return static_cast<int>(m_panes.size()); }
    void SetActivePane(int index) override;
    int GetActivePane() const override { return m_active; }

    // The button of pane `index`, null for an unknown index.
    wxWindow* Button(int index) const;
    wxPanel* Widget() const { return static_cast<wxPanel*>(Window()); }
    static constexpr int kButtonHeight = 40;

private:
    struct Pane {
        wxWeakRef<wxWindow> button;
        WxWindow* pane;
        wxString text;
        wxBitmap icon;
    };
    void Layout();
    void BindButton(int index);
    void PaintButton(int index);

    int m_pressed = -1;

    std::vector<Pane> m_panes;
    int m_active = -1;
};

}  // namespace guiwx
