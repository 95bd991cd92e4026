#pragma once

// The tab control on a wxNotebook. Every tab holds a white holder panel with
// the page inside it, so that hiding a page (as the logic does on leaving it)
// never hides its tab, which GTK would do for a hidden notebook page.
// Selecting from code uses ChangeSelection and sends nothing; a click reaches
// the logic as OnTabSelChanging (the old selection still current) and
// OnTabSelChange (the new one current).

#include "gui/logic/Ports.h"

#include <wx/notebook.h>
#include <wx/panel.h>

#include <functional>
#include <vector>

namespace gui {

// A page of the tab control: a white panel inside its tab's holder. The
// window's pages derive from it; UpdateData runs the validators of the
// panel's controls (controls to data when true, data to controls when false).
class WxTabPage : public ITabPage {
public:
    // `holder` comes from WxTabControl::NewPageHolder.
    explicit WxTabPage(wxWindow* holder);
    WxTabPage(const WxTabPage&) = delete;
    WxTabPage& operator=(const WxTabPage&) = delete;

    wxPanel& GetPanel() const { return *m_panel; }

    void Show(bool show) override;
    bool IsVisible() const override { return m_panel->IsShown(); }
    void Enable(bool enable) override { m_panel->Enable(enable); }
    bool IsEnabled() const override { return m_panel->IsEnabled(); }
    void SetFocus() override { m_panel->SetFocus(); }
    void BindWindowEvents(IWindowEvents* events) override { m_windowEvents = events; }
    void UpdateData(bool saveAndValidate) override;

private:
    wxPanel* m_panel;
    IWindowEvents* m_windowEvents = nullptr;
};

class WxTabControl final : public ITabControl {
public:
    explicit WxTabControl(wxNotebook& notebook);

    // The panel a page of the next tab is made in.
    wxWindow* NewPageHolder();
    // The logic's handlers for a click on a tab.
    void BindTabEvents(std::function<void()> selChanging, std::function<void()> selChange);

    int InsertItem(int index, const std::string& text, ITabPage* page) override;
    int GetItemCount() const override { return static_cast<int>(m_pages.size()); }
    ITabPage* GetItemPage(int index) const override;
    int GetCurSel() const override { return m_notebook.GetSelection(); }
    void SetCurSel(int index) override;

    void Show(bool show) override;
    bool IsVisible() const override { return m_notebook.IsShown(); }
    void Enable(bool enable) override { m_notebook.Enable(enable); }
    bool IsEnabled() const override { return m_notebook.IsEnabled(); }
    void SetFocus() override { m_notebook.SetFocus(); }
    void BindWindowEvents(IWindowEvents* events) override { m_windowEvents = events; }

private:
    wxNotebook& m_notebook;
    std::vector<ITabPage*> m_pages;
    std::function<void()> m_selChanging;
    std::function<void()> m_selChange;
    IWindowEvents* m_windowEvents = nullptr;
    bool m_inserting = false;
};

}  // namespace gui
