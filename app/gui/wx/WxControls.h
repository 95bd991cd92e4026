#pragma once

// The small adapters: combo box, check box and radio button, static text,
// the header band and the progress bar.

#include "gui/wx/WxWindow.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class wxDC;

namespace guiwx {

// A drop-down list (read-only) or an editable combo. The entries stay in the
// order they were inserted.
class WxComboBox final : public WxWindow, public gui::IComboBox {
public:
    WxComboBox(wxWindow* parent, wxWindowID id, bool editable, long style = 0);

    int InsertString(int index, const std::string& text) override;
    bool DeleteString(int index) override;
    void ResetContent() override;
    int GetCount() const override;
    std::string GetLBText(int index) const override;
    void SetItemData(int index, std::intptr_t data) override;
    std::intptr_t GetItemData(int index) const override;
    int GetCurSel() const override;
    void SetCurSel(int index) override;
    void SetText(const std::string& text) override;
    std::string GetText() const override;
    void BindComboEvents(gui::IComboBoxEvents* events) override { m_comboEvents = events; }

    // A wxChoice when the box takes no typing, else a wxComboBox.
    wxControlWithItems* Widget() const { return static_cast<wxControlWithItems*>(Window()); }
    // The combo box of a box that takes typing; null otherwise.
    wxComboBox* EditableWidget() const { return m_editable ? static_cast<wxComboBox*>(Window()) : nullptr; }

private:
    bool Valid(int index) const { return index >= 0 && index < GetCount(); }

    gui::IComboBoxEvents* m_comboEvents = nullptr;
    bool m_editable;
    int m_fromCode = 0;
};

// A check box, or a radio button (the first of a group passes wxRB_GROUP).
class WxCheck final : public WxWindow, public gui::ICheck {
public:
    enum class EKind { CheckBox, Radio };
    WxCheck(wxWindow* parent, wxWindowID id, EKind kind, const std::string& text, long style = 0);

    void SetCheck(bool checked) override;
    bool GetCheck() const override;
    void SetText(const std::string& text) override;
    std::string GetText() const override;
    void BindCheckEvents(gui::ICheckEvents* events) override { m_checkEvents = events; }

private:
    gui::ICheckEvents* m_checkEvents = nullptr;
    EKind m_kind;
};

class WxStatic final : public WxWindow, public gui::IStatic {
public:
    WxStatic(wxWindow* parent, wxWindowID id, const std::string& text, long style = 0);

    void SetText(const std::string& text) override;
    std::string GetText() const override;
    void SetTextColour(gui::Rgb colour) override;
    gui::Rgb GetTextColour() const override { return m_colour; }

    wxStaticText* Widget() const { return static_cast<wxStaticText*>(Window()); }

private:
    gui::Rgb m_colour{0, 0, 0};
};

// The band is painted on a panel: GTK labels may ignore a background colour.
class WxHeaderBand final : public WxWindow, public gui::IHeaderBand {
public:
    WxHeaderBand(wxWindow* parent, wxWindowID id, const std::string& text);

    void SetText(const std::string& text) override;
    std::string GetText() const override { return m_text; }

    // What a paint draws, on any device context of `size`.
    void Draw(wxDC& dc, const wxSize& size) const;
    wxPanel* Widget() const { return static_cast<wxPanel*>(Window()); }

private:
    std::string m_text;
};

// A gauge with the Win32 position rules; the step lives here, the marquee is
// a timer that pulses the gauge.
class WxProgress final : public WxWindow, public gui::IProgress {
public:
    WxProgress(wxWindow* parent, wxWindowID id, long style = wxGA_HORIZONTAL);
    ~WxProgress() override;

    void SetRange(int lower, int upper) override;
    std::pair<int, int> GetRange() const override { return {m_lower, m_upper}; }
    int SetPos(int pos) override;
    int GetPos() const override { return m_pos; }
    int SetStep(int step) override;
    int StepIt() override;
    void SetMarquee(bool on, int intervalMs = 30) override;
    bool IsMarquee() const override { return m_timer.IsRunning(); }

    wxGauge* Widget() const { return static_cast<wxGauge*>(Window()); }

private:
    // wxGauge counts from 0.
    void Update();

    int m_lower = 0;
    int m_upper = 100;
    int m_pos = 0;
    int m_step = 10;
    wxTimer m_timer;
};

// Popup menus from their models, tracked over `owner`.
class WxPopupMenus final : public gui::IPopupMenus {
public:
    // Entries with a bitmap id show GuiImages/bitmap<id>.png of `pictureFolder`
    // (none without a folder).
    explicit WxPopupMenus(wxWindow* owner, std::string pictureFolder = {})
        : m_owner(owner), m_pictureFolder(std::move(pictureFolder)) {}
    int Track(const gui::MenuModel& menu, gui::Point at) override;

    // The wx menu of a model: entries in order, grayed ones disabled. wx
    // takes ids below 0x7fff only, so entries get ids of their own and the
    // map leads back to the commands (Win32's start at 32768).
    struct BuiltMenu {
        std::unique_ptr<wxMenu> menu;
        std::map<int, int> commands;  // wx id -> command
    };
    static BuiltMenu BuildMenu(const gui::MenuModel& menu, const std::string& pictureFolder = {});
    // Longer entry texts end in "..." at this many characters.
    static constexpr std::size_t kMaxEntryChars = 60;

private:
    wxWeakRef<wxWindow> m_owner;
    std::string m_pictureFolder;
};

}  // namespace guiwx
