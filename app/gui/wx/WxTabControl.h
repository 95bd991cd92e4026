#pragma once

// The tab control on a wxNotebook. Every tab holds a white holder panel with
// the page inside it, so that hiding a page (as the logic does on leaving it)
// never hides its tab, which GTK would do for a hidden notebook page.
// Selecting from code uses ChangeSelection and sends nothing; a click reaches
// the logic as OnTabSelChanging (the old selection still current) and
// OnTabSelChange (the new one current).

#include "gui/wx/WxWindow.h"

#include <wx/notebook.h>
#include <wx/panel.h>

#include <functional>
#include <vector>

namespace guiwx {

// A page of the tab control: a white panel inside its tab's holder. The
// window's pages derive from it; UpdateData runs the validators of the
// panel's controls (controls to data when true, data to controls when false).
class WxTabPage : public WxWindow, public gui::ITabPage {
public:
    // `holder` comes from WxTabControl::NewPageHolder.
    explicit WxTabPage(wxWindow* holder);

    wxPanel* GetPanel() const { return static_cast<wxPanel*>(Window()); }

    void Show(bool show) override;
    void UpdateData(bool saveAndValidate) override;

private:
    // The page fills its holder within a margin.
    void Place();
};

class WxTabControl final : public WxWindow, public gui::ITabControl {
public:
    WxTabControl(wxWindow* parent, wxWindowID id);

    wxNotebook* Widget() const { return static_cast<wxNotebook*>(Window()); }
    // The panel a page of the next tab is made in.
    wxWindow* NewPageHolder();
    // The logic's handlers for a click on a tab.
    void BindTabEvents(std::function<void()> selChanging, std::function<void()> selChange);

    int InsertItem(int index, const std::string& text, gui::ITabPage* page) override;
    int GetItemCount() const override { return static_cast<int>(m_pages.size()); }
    gui::ITabPage* GetItemPage(int index) const override;
    int GetCurSel() const override;
    void SetCurSel(int index) override;

private:
    std::vector<gui::ITabPage*> m_pages;
    std::function<void()> m_selChanging;
    std::function<void()> m_selChange;
    bool m_inserting = false;
};

}  // namespace guiwx
