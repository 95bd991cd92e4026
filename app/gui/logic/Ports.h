#pragma once

// The controls and modal services the window logic talks to. They keep the
// Win32 rules the dialogs were written against, not the toolkit's:
// - showing or hiding a window calls its OnShown, whoever asked for it;
// - ITextEdit::SetText fires OnTextUpdate, as EN_UPDATE does for WM_SETTEXT;
// - IListView keeps a selection mark apart from the selection and the focus,
//   and selecting a row from code notifies OnItemChanged like a click does;
// - a cancelled label edit ends with no text, which differs from an empty one.
// The wx adapters and the test fakes both follow these rules.

#include "gui/logic/InputLimits.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gui {

class IWindowEvents {
public:
    // After the window was shown (true) or hidden (false).
    virtual void OnShown(bool shown) = 0;

protected:
    ~IWindowEvents() = default;
};

class IWindow {
public:
    virtual ~IWindow() = default;
    // Calls the bound OnShown, also when the state does not change.
    virtual void Show(bool show) = 0;
    virtual bool IsVisible() const = 0;
    virtual void Enable(bool enable) = 0;
    virtual bool IsEnabled() const = 0;
    virtual void SetFocus() = 0;
    virtual void BindWindowEvents(IWindowEvents* events) = 0;
};

class IButton : public virtual IWindow {
public:
    virtual void SetText(const std::string& text) = 0;
    virtual std::string GetText() const = 0;
};

class ITextEditEvents {
public:
    // The text changed, by typing or by SetText.
    virtual void OnTextUpdate() = 0;

protected:
    ~ITextEditEvents() = default;
};

// A single-line, multi-line or password edit. Texts are UTF-8.
class ITextEdit : public virtual IWindow {
public:
    // Replaces the text and fires OnTextUpdate (EN_UPDATE).
    virtual void SetText(const std::string& text) = 0;
    virtual std::string GetText() const = 0;
    // What the administrator may type: the field's limit; single-line fields
    // lose CR, LF and NUL. Text set from code is not limited.
    virtual void LimitToField(EField field) = 0;
    virtual void SetReadOnly(bool readOnly) = 0;
    virtual void BindTextEvents(ITextEditEvents* events) = 0;
};

// List view states (LVIS_*).
inline constexpr unsigned kListItemFocused = 0x0001;
inline constexpr unsigned kListItemSelected = 0x0002;

class IListViewEvents {
public:
    // LVN_ITEMCHANGED: the state of `row` went from `oldState` to `newState`.
    virtual void OnItemChanged(int row, unsigned oldState, unsigned newState) = 0;
    // LVN_ENDLABELEDIT: nullopt when the edit was cancelled. True accepts
    // the text as the row's label (ignored for a cancelled edit).
    virtual bool OnEndLabelEdit(int row, const std::optional<std::string>& text) = 0;

protected:
    ~IListViewEvents() = default;
};

// A single-selection report-view list. Rows carry a text per column and one
// data word.
class IListView : public virtual IWindow {
public:
    virtual int InsertItem(int row, const std::string& text, std::intptr_t data) = 0;
    virtual bool DeleteItem(int row) = 0;
    virtual void DeleteAllItems() = 0;
    virtual int GetItemCount() const = 0;
    virtual void SetItemText(int row, int column, const std::string& text) = 0;
    virtual std::string GetItemText(int row, int column) const = 0;
    virtual void SetItemData(int row, std::intptr_t data) = 0;
    virtual std::intptr_t GetItemData(int row) const = 0;
    // Changes the state bits in `mask`; notifies OnItemChanged for every row
    // whose state changes (a new selection first clears the old one).
    virtual void SetItemState(int row, unsigned state, unsigned mask) = 0;
    virtual unsigned GetItemState(int row, unsigned mask) const = 0;
    // The first selected row after `after` (-1: from the top), or -1.
    virtual int GetNextSelected(int after) const = 0;
    // The row a click or keyboard selection last marked; code that sets the
    // state does not move it.
    virtual int GetSelectionMark() const = 0;
    virtual void SetSelectionMark(int row) = 0;
    // Starts editing the label of `row` in place; it ends through OnEndLabelEdit.
    virtual void EditLabel(int row) = 0;
    virtual void BindListEvents(IListViewEvents* events) = 0;
};

// A page of the tab control: a child window whose controls exchange their
// values with the configuration on UpdateData.
class ITabPage : public virtual IWindow {
public:
    // True: controls to data (the page is left); false: data to controls.
    virtual void UpdateData(bool saveAndValidate) = 0;
};

// The tab control. Selecting from code sends no notification (TCM_SETCURSEL);
// a click reaches the logic as OnTabSelChanging and OnTabSelChange.
class ITabControl : public virtual IWindow {
public:
    virtual int InsertItem(int index, const std::string& text, ITabPage* page) = 0;
    virtual int GetItemCount() const = 0;
    // The page stored with the item; null for an unknown index.
    virtual ITabPage* GetItemPage(int index) const = 0;
    virtual int GetCurSel() const = 0;
    virtual void SetCurSel(int index) = 0;
};

// Message boxes as values.
enum class EMsgButtons { Ok, YesNo, YesNoCancel };
enum class EMsgIcon { None, Error, Question, Warning, Information };
enum class EMsgAnswer { Ok, Cancel, Yes, No };

struct MsgBox {
    std::string text;
    std::string caption;
    EMsgButtons buttons = EMsgButtons::Ok;
    EMsgIcon icon = EMsgIcon::None;
    bool operator==(const MsgBox&) const = default;
};

class IMessageBoxes {
public:
    virtual ~IMessageBoxes() = default;
    // Shows the box modally over the window and returns the button pressed.
    virtual EMsgAnswer Show(const MsgBox& box) = 0;
};

// Popup menus as values: entries in order, each a command, a separator or a
// submenu.
struct MenuEntry {
    int id = 0;
    std::string text;
    bool grayed = false;
    int bitmapId = 0;  // 0: none
    bool separator = false;
    std::vector<MenuEntry> submenu;
    bool operator==(const MenuEntry&) const = default;
};

struct MenuModel {
    std::vector<MenuEntry> entries;
    bool operator==(const MenuModel&) const = default;
};

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

class IPopupMenus {
public:
    virtual ~IPopupMenus() = default;
    // Tracks `menu` at the screen point and returns the chosen command, 0
    // when the menu was dismissed.
    virtual int Track(const MenuModel& menu, Point at) = 0;
};

}  // namespace gui
