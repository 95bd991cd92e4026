#pragma once

// What the delivery, layout and consolidation group pages share in wx: the
// page panel that stands in the Templates tab's editor area, the folder and
// file dialogs, the text colours of an edit, a spin button with the up-down
// control's rules and a picture that reports clicks.

#include "gui/logic/EditorPageParts.h"
#include "gui/logic/LayoutPage.h"
#include "gui/logic/Services.h"
#include "gui/logic/TemplatesLogic.h"
#include "gui/wx/WxWindow.h"

#include <wx/generic/statbmpg.h>
#include <wx/panel.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>

#include <functional>
#include <map>

namespace guiwx {

// The shell's folder browser (no owner, the whole name space) and the open
// file dialog over `owner` (the file must exist).
class WxPageShell final : public gui::IShell {
public:
    explicit WxPageShell(wxWindow* owner) : m_owner(owner) {}
    std::optional<std::string> ChooseFolder(const std::string& title, const std::string& initial) override;
    std::optional<std::string> ChooseFile(const std::string& filter, const std::string& initial) override;
    // These pages start no programs.
    bool OpenInTerminal(const std::vector<std::string>&) override { return false; }

private:
    wxWeakRef<wxWindow> m_owner;
};

class WxEditColours final : public gui::IEditColours {
public:
    explicit WxEditColours(wxTextCtrl* edit) : m_edit(edit) {}
    void SetEditColours(gui::Rgb text, gui::Rgb background) override;

private:
    wxWeakRef<wxTextCtrl> m_edit;
};

// A vertical spin button. The widget's own range reaches one past each end so
// that both arrows always step; the position the logic sees is kept here.
class WxSpinButton final : public WxWindow, public gui::ISpinButton {
public:
    WxSpinButton(wxWindow* parent, wxWindowID id);
    void SetRange(int lowest, int highest) override;
    void SetPos(int position) override;
    int GetPos() const override { return m_pos; }
    void BindSpinEvents(gui::ISpinEvents* events) override { m_spinEvents = events; }
    wxSpinButton* Widget() const { return static_cast<wxSpinButton*>(Window()); }

private:
    void Step(int delta);

    gui::ISpinEvents* m_spinEvents = nullptr;
    int m_lowest = 0;
    int m_highest = 100;
    int m_pos = 0;
};

// An editor page: a white panel on the Templates tab's page that covers the
// editor area at every size of that page and lays its controls out by its
// own formulas.
class WxEditorPageBase : public WxWindow, public gui::ITemplateEditorPage {
public:
    wxPanel* Panel() const { return static_cast<wxPanel*>(Window()); }
    // The controls by dialog id, and the size each keeps.
    wxWindow* Control(int id) const;
    gui::CtlSize NaturalSize(int id) const;

protected:
    // `area` tells where the editor pages stand on `parent`.
    WxEditorPageBase(wxWindow* parent, std::function<wxRect()> area);
    // Remembers `window` under `id` with its size as made now.
    void Keep(int id, wxWindow* window);
    // Moves every kept control to its rectangle.
    void Place(const std::map<int, gui::CtlRect>& rects);
    virtual void LayoutControls() = 0;
    // The end of the derived page's construction: from now on the page
    // follows the editor area and lays its controls out.
    void Ready();
    // A picture that calls `clicked` on a press and a release inside it, as
    // an icon static with SS_NOTIFY does.
    wxGenericStaticBitmap* AddClickIcon(wxWindowID id, const wxBitmap& bitmap, std::function<void()> clicked);

private:
    void FollowArea();

    std::function<wxRect()> m_area;
    bool m_ready = false;
    std::map<int, wxWeakRef<wxWindow>> m_controls;
    std::map<int, gui::CtlSize> m_sizes;
};

}  // namespace guiwx
