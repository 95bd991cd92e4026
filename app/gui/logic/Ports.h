#pragma once

// The controls and modal services the window logic talks to. They keep the
// Win32 rules the dialogs were written against, not the toolkit's:
// - showing or hiding a window calls its OnShown, whoever asked for it;
// - ITextEdit::SetText fires OnTextUpdate, as EN_UPDATE does for WM_SETTEXT;
// - IListView keeps a selection mark apart from the selection and the focus,
//   and selecting a row from code notifies OnItemChanged like a click does;
// - a cancelled label edit ends with no text, which differs from an empty one;
// - ITreeView::SelectItem notifies OnSelChanged like a click (TVN_SELCHANGED);
// - setting a combo's selection or a check box from code notifies nothing;
// - IProgress::StepIt starts again from the minimum once it passes the maximum.
// The wx adapters and the test fakes both follow these rules.

#include "gui/logic/InputLimits.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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
    // What an in-place label edit may hold.
    virtual void LimitLabelsToField(EField field) = 0;
    virtual void BindListEvents(IListViewEvents* events) = 0;
};

// Colours as COLORREF values are used: red, green, blue.
struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// Tree items are handles as HTREEITEM is: 0 is no item (and, as a parent,
// the top level).
using TreeItem = std::uintptr_t;
inline constexpr TreeItem kTreeNone = 0;
inline constexpr TreeItem kTreeRoot = 0;
// Insert positions (TVI_FIRST, TVI_LAST).
inline constexpr TreeItem kTreeFirst = ~TreeItem{0} - 1;
inline constexpr TreeItem kTreeLast = ~TreeItem{0};

class ITreeViewEvents {
public:
    // TVN_SELCHANGED: by a click, the keyboard or SelectItem.
    virtual void OnSelChanged(TreeItem oldItem, TreeItem newItem) = 0;
    // TVN_BEGINLABELEDIT: false refuses the edit.
    virtual bool OnBeginLabelEdit(TreeItem item) = 0;
    // TVN_ENDLABELEDIT: nullopt when the edit was cancelled. True accepts
    // the text as the item's label (ignored for a cancelled edit).
    virtual bool OnEndLabelEdit(TreeItem item, const std::optional<std::string>& text) = 0;

protected:
    ~ITreeViewEvents() = default;
};

// A single-selection tree. Items carry a text, an image and a selected image
// (indexes into the control's image list, -1 none) and one data word.
class ITreeView : public virtual IWindow {
public:
    // `after` is an item of `parent`, kTreeFirst or kTreeLast. 0 on failure.
    virtual TreeItem InsertItem(const std::string& text, int image, int selectedImage, std::intptr_t data,
                                TreeItem parent = kTreeRoot, TreeItem after = kTreeLast) = 0;
    // Deletes the item and its children. Deleting the selected item selects
    // nothing and notifies OnSelChanged(item, 0).
    virtual bool DeleteItem(TreeItem item) = 0;
    virtual void DeleteAllItems() = 0;
    virtual int GetCount() const = 0;
    virtual void SetItemText(TreeItem item, const std::string& text) = 0;
    virtual std::string GetItemText(TreeItem item) const = 0;
    virtual void SetItemData(TreeItem item, std::intptr_t data) = 0;
    virtual std::intptr_t GetItemData(TreeItem item) const = 0;
    virtual void SetItemImage(TreeItem item, int image, int selectedImage) = 0;
    // The image, or the selected image.
    virtual int GetItemImage(TreeItem item, bool selected = false) const = 0;
    // Walking: the first top-level item, an item's first child, next and
    // previous sibling and parent; 0 where there is none.
    virtual TreeItem GetRootItem() const = 0;
    virtual TreeItem GetChildItem(TreeItem item) const = 0;
    virtual TreeItem GetNextSiblingItem(TreeItem item) const = 0;
    virtual TreeItem GetPrevSiblingItem(TreeItem item) const = 0;
    virtual TreeItem GetParentItem(TreeItem item) const = 0;
    // Selects `item` (0: none); notifies OnSelChanged when the selection
    // changes, as TVM_SELECTITEM does.
    virtual void SelectItem(TreeItem item) = 0;
    virtual TreeItem GetSelectedItem() const = 0;
    virtual void Expand(TreeItem item, bool expand) = 0;
    virtual bool IsExpanded(TreeItem item) const = 0;
    // Starts editing the label in place (after OnBeginLabelEdit allowed it);
    // it ends through OnEndLabelEdit.
    virtual void EditLabel(TreeItem item) = 0;
    // What an in-place label edit may hold.
    virtual void LimitLabelsToField(EField field) = 0;
    virtual void BindTreeEvents(ITreeViewEvents* events) = 0;
};

class IComboBoxEvents {
public:
    // CBN_SELCHANGE: the administrator chose an entry (SetCurSel does not notify).
    virtual void OnSelChange() = 0;
    // CBN_EDITCHANGE: the administrator changed an editable combo's text.
    virtual void OnEditChange() = 0;

protected:
    ~IComboBoxEvents() = default;
};

// A drop-down combo box. It never sorts: the logic decides the order and
// inserts at the computed position (GTK's sorting is not CBS_SORT's).
class IComboBox : public virtual IWindow {
public:
    // Inserts before `index` (-1 or past the end: at the end); the new index.
    virtual int InsertString(int index, const std::string& text) = 0;
    virtual bool DeleteString(int index) = 0;
    virtual void ResetContent() = 0;
    virtual int GetCount() const = 0;
    virtual std::string GetLBText(int index) const = 0;
    virtual void SetItemData(int index, std::intptr_t data) = 0;
    virtual std::intptr_t GetItemData(int index) const = 0;
    // -1: nothing selected.
    virtual int GetCurSel() const = 0;
    virtual void SetCurSel(int index) = 0;
    // The text of an editable combo (its edit field), or of the selected entry.
    virtual void SetText(const std::string& text) = 0;
    virtual std::string GetText() const = 0;
    virtual void BindComboEvents(IComboBoxEvents* events) = 0;
};

class ICheckEvents {
public:
    // BN_CLICKED: by the administrator; SetCheck does not notify.
    virtual void OnClicked() = 0;

protected:
    ~ICheckEvents() = default;
};

// A check box or a radio button. Clicking a radio button checks it and
// clears the others of its group.
class ICheck : public virtual IWindow {
public:
    virtual void SetCheck(bool checked) = 0;
    virtual bool GetCheck() const = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual std::string GetText() const = 0;
    virtual void BindCheckEvents(ICheckEvents* events) = 0;
};

// A static text.
class IStatic : public virtual IWindow {
public:
    virtual void SetText(const std::string& text) = 0;
    virtual std::string GetText() const = 0;
    virtual void SetTextColour(Rgb colour) = 0;
    virtual Rgb GetTextColour() const = 0;
};

// The dark blue band above a pane: white text on RGB(54,82,126).
inline constexpr Rgb kHeaderBandBackground{54, 82, 126};
inline constexpr Rgb kHeaderBandText{255, 255, 255};

class IHeaderBand : public virtual IWindow {
public:
    virtual void SetText(const std::string& text) = 0;
    virtual std::string GetText() const = 0;
};

// A progress bar with the Win32 rules: SetPos clamps to the range, StepIt
// adds the step and starts again from the minimum when that passes the
// maximum; each returns the previous position.
class IProgress : public virtual IWindow {
public:
    virtual void SetRange(int lower, int upper) = 0;
    virtual std::pair<int, int> GetRange() const = 0;
    virtual int SetPos(int pos) = 0;
    virtual int GetPos() const = 0;
    virtual int SetStep(int step) = 0;
    virtual int StepIt() = 0;
    // PBM_SETMARQUEE: an endless animation every `intervalMs` instead of a position.
    virtual void SetMarquee(bool on, int intervalMs = 30) = 0;
    virtual bool IsMarquee() const = 0;
};

// The position StepIt moves to.
constexpr int SteppedPos(int pos, int step, int lower, int upper) {
    const long long next = static_cast<long long>(pos) + step;
    return next > upper || next < lower ? lower : static_cast<int>(next);
}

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
