/*
 * Holds control state in memory behind the port interfaces: the logic under test calls the port
 * overrides, a test calls the extra methods such as Click, Type, Choose or EndLabelEdit, and both
 * work on the same members. News goes back to the logic through event pointers that the Bind
 * methods store without owning. For text, visibility, check and selection changes the new state is
 * stored before the event goes out, so a handler that queries the control sees it. Message boxes
 * and menus answer from queues, which the test fills in the order the logic will ask.
 */
#pragma once

// Controls and modal services without a display, following the Win32 rules
// the ports state. Tests drive them as the administrator would (clicks,
// typing, label edits) and read what the logic did to them.

#include "gui/logic/InputLimits.h"
#include "gui/logic/Ports.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace guitest {

using namespace gui;

// Typing or pasting `typed` at the end of `text` in a field limited to
// `field`: a single-line field loses CR, LF and NUL; what would pass the
// limit is refused whole. False when nothing changed.
inline bool TypeIntoField(std::string& text, const std::optional<EField>& field, bool multiLine, const std::string& typed) {
    // Stripping comes before the limit check, so line breaks that a single-line field drops do not
    // count against its limit.
    const std::string kept = multiLine ? typed : StripLineBreaks(typed);
    // Reached with an empty `typed`, but also when a single-line field is given nothing but line
    // breaks, for example "\r\n".
    if (kept.empty()) return false;
    const std::string result = text + kept;
    // The check is on old and new text together. If "ab" fits and "abcd" does not, typing "cd"
    // leaves "ab" and not "abc". Without a field there is no limit.
    if (field && !FitsField(*field, result)) return false;
    text = result;
    return true;
}

// Window state common to the controls below. The virtual base gives a control one IWindow part,
// shared with a port interface that also inherits it virtually, so these overrides serve that
// interface too. A window starts hidden and enabled.
class FakeWindow : public virtual IWindow {
public:
    void Show(bool show) override {
        // Stored first, so that IsVisible already gives the new value inside OnShown. The event
        // goes out on every call, also when the visibility stays the same.
        m_visible = show;
        if (m_windowEvents != nullptr) m_windowEvents->OnShown(show);
    }
    bool IsVisible() const override { return m_visible; }
    void Enable(bool enable) override { m_enabled = enable; }
    bool IsEnabled() const override { return m_enabled; }
    // Counts requests instead of moving a focus: no other window loses anything, and a test reads
    // through FocusCount how often the logic asked.
    void SetFocus() override { ++m_focusCount; }
    void BindWindowEvents(IWindowEvents* events) override { m_windowEvents = events; }

    int FocusCount() const { return m_focusCount; }

private:
    // Borrowed: the receiver must outlive its binding, or be unbound with a null pointer first.
    IWindowEvents* m_windowEvents = nullptr;
    bool m_visible = false;
    bool m_enabled = true;
    int m_focusCount = 0;
};

class FakeButton final : public FakeWindow, public IButton {
public:
    void SetText(const std::string& text) override { m_text = text; }
    std::string GetText() const override { return m_text; }

private:
    std::string m_text;
};

// Text can arrive by SetText from the logic or by Type from the test. Both raise OnTextUpdate, but
// the read-only, enabled and limit rules bind Type alone.
class FakeTextEdit final : public FakeWindow, public ITextEdit {
public:
    void SetText(const std::string& text) override {
        m_text = text;
        // Text set from code is announced just like typed text. A handler that calls SetText on
        // this same edit comes straight back here, so it needs a condition of its own to stop.
        if (m_textEvents != nullptr) m_textEvents->OnTextUpdate();
    }
    std::string GetText() const override { return m_text; }
    void LimitToField(EField field) override { m_field = field; }
    void SetReadOnly(bool readOnly) override { m_readOnly = readOnly; }
    void BindTextEvents(ITextEditEvents* events) override { m_textEvents = events; }

    // Typing or pasting `text` at the end. A single-line field loses CR, LF
    // and NUL; what would pass the field's limit is refused whole. False when
    // nothing changed.
    bool Type(const std::string& text) {
        // These two states stop the user and not the program: SetText still works on a read-only
        // or disabled edit.
        if (m_readOnly || !IsEnabled()) return false;
        // Either source is enough: SetMultiLine, or a field whose limit says multi-line. Once one
        // of them holds, line breaks are kept.
        const bool multiLine = m_multiLine || (m_field && LimitOf(*m_field).multiLine);
        if (!TypeIntoField(m_text, m_field, multiLine, text)) return false;
        // Reached after a real change; refused or empty input returns earlier and raises no event.
        if (m_textEvents != nullptr) m_textEvents->OnTextUpdate();
        return true;
    }
    // A multi-line edit keeps line breaks also without a field.
    void SetMultiLine(bool multiLine) { m_multiLine = multiLine; }

private:
    ITextEditEvents* m_textEvents = nullptr;
    std::string m_text;
    std::optional<EField> m_field;
    bool m_readOnly = false;
    bool m_multiLine = false;
};

// Rows with texts per column, a data value and state bits. The selection lives in each row's
// state, while the selection mark is a separate index that InsertItem and DeleteItem keep on its
// row.
class FakeListView final : public FakeWindow, public IListView {
public:
    int InsertItem(int row, const std::string& text, std::intptr_t data) override {
        // An index outside 0 to the row count means append. With three rows, -1 and 7 both become
        // 3, and the caller learns the real place from the return value.
        if (row < 0 || row > GetItemCount()) row = GetItemCount();
        m_rows.insert(m_rows.begin() + row, Row{{text}, data, 0});
        // Keeps the mark on the same row when rows below it move down. With the mark on 2, an
        // insert at 1 or at 2 makes it 3, an insert at 3 leaves it. A mark of -1 stays, as `row`
        // is never negative here.
        if (m_mark >= row) ++m_mark;
        return row;
    }
    bool DeleteItem(int row) override {
        if (!Valid(row)) return false;
        m_rows.erase(m_rows.begin() + row);
        // The mark goes with its row, or moves up with it when an earlier row leaves: from 3,
        // deleting row 1 gives 2 and deleting row 3 gives -1. No OnItemChanged is sent for the
        // deleted row, even if it was selected.
        if (m_mark == row) m_mark = -1;
        else if (m_mark > row) --m_mark;
        return true;
    }
    void DeleteAllItems() override {
        m_rows.clear();
        m_mark = -1;
    }
    int GetItemCount() const override { return static_cast<int>(m_rows.size()); }
    void SetItemText(int row, int column, const std::string& text) override {
        if (!Valid(row) || column < 0) return;
        auto& texts = m_rows[static_cast<std::size_t>(row)].texts;
        // Columns need no declaration: a row grows to the column written. Writing column 3 of a
        // row that holds one text adds empty texts for columns 1 and 2.
        if (texts.size() <= static_cast<std::size_t>(column)) texts.resize(static_cast<std::size_t>(column) + 1);
        texts[static_cast<std::size_t>(column)] = text;
    }
    std::string GetItemText(int row, int column) const override {
        if (!Valid(row) || column < 0) return {};
        const auto& texts = m_rows[static_cast<std::size_t>(row)].texts;
        // A column this row has not reached yet reads as empty, the same as a row that does not
        // exist.
        return static_cast<std::size_t>(column) < texts.size() ? texts[static_cast<std::size_t>(column)] : std::string();
    }
    void SetItemData(int row, std::intptr_t data) override {
        if (Valid(row)) m_rows[static_cast<std::size_t>(row)].data = data;
    }
    std::intptr_t GetItemData(int row) const override {
        return Valid(row) ? m_rows[static_cast<std::size_t>(row)].data : 0;
    }
    void SetItemState(int row, unsigned state, unsigned mask) override {
        if (!Valid(row)) return;
        // Single selection and one focus: setting either takes it from the others first.
        const unsigned exclusive = state & mask & (kListItemSelected | kListItemFocused);
        if (exclusive != 0) {
            // The others are cleared before `row` is set, so the events arrive in that order.
            // Moving the selection from row 0 to row 2 reports row 0 losing it, then row 2 gaining
            // it; between the two, no row is selected.
            for (int other = 0; other < GetItemCount(); ++other) {
                if (other != row) ChangeState(other, 0, exclusive);
            }
        }
        ChangeState(row, state, mask);
    }
    unsigned GetItemState(int row, unsigned mask) const override {
        return Valid(row) ? (m_rows[static_cast<std::size_t>(row)].state & mask) : 0;
    }
    // The search begins behind `after`, so -1 starts at the first row and passing a found row
    // continues after it. The result is -1 when no later row is selected.
    int GetNextSelected(int after) const override {
        for (int row = after + 1; row < GetItemCount(); ++row) {
            if (GetItemState(row, kListItemSelected) != 0) return row;
        }
        return -1;
    }
    int GetSelectionMark() const override { return m_mark; }
    void SetSelectionMark(int row) override { m_mark = row; }
    void EditLabel(int row) override {
        if (!Valid(row)) return;
        // Opens the edit without asking the handler. The buffer is emptied in place of a selected
        // old label, and the row keeps its text until EndLabelEdit.
        m_editing = row;
        m_label.clear();
    }
    void LimitLabelsToField(EField field) override { m_labelField = field; }
    void BindListEvents(IListViewEvents* events) override { m_listEvents = events; }

    // A click on `row`: selects and focuses it and moves the selection mark.
    void Click(int row) {
        if (!Valid(row)) return;
        // Moved before the state changes, so that a handler of OnItemChanged already reads the new
        // mark. A click on a row that is selected and focused already raises no event.
        m_mark = row;
        SetItemState(row, kListItemSelected | kListItemFocused, kListItemSelected | kListItemFocused);
    }
    bool IsEditingLabel() const { return m_editing >= 0; }
    // Types into the label edit under the label limit. The edit opens with
    // the label selected, so what is typed first replaces it.
    bool TypeLabel(const std::string& text) {
        return m_editing >= 0 && TypeIntoField(m_label, m_labelField, false, text);
    }
    // Ends the label edit: nullopt as with Esc, a text as with Enter (a
    // text the edit could not hold is a fault of the test).
    void EndLabelEdit(const std::optional<std::string>& text) {
        // Checked before the edit is closed, so after this exception the label edit is still open.
        if (text && m_labelField && !FitsField(*m_labelField, *text)) throw std::logic_error("label does not fit its field");
        // The edit is closed before the handler runs: inside OnEndLabelEdit, IsEditingLabel is
        // already false, and a new edit begun there is not wiped out afterwards.
        const int row = std::exchange(m_editing, -1);
        if (row < 0 || m_listEvents == nullptr) return;
        const bool accepted = m_listEvents->OnEndLabelEdit(row, text);
        // The text reaches the row when it was not cancelled and the handler returned true. A
        // refusal or a nullopt keeps the old label, and with no handler bound this line is not
        // reached.
        if (text && accepted) SetItemText(row, 0, *text);
    }

private:
    struct Row {
        std::vector<std::string> texts;
        std::intptr_t data;
        unsigned state;
    };
    bool Valid(int row) const { return row >= 0 && row < GetItemCount(); }
    // Single place where row state is written and announced. The caller must have checked `row`,
    // as the access below has no bounds check.
    void ChangeState(int row, unsigned state, unsigned mask) {
        Row& entry = m_rows[static_cast<std::size_t>(row)];
        const unsigned oldState = entry.state;
        // Bits outside `mask` keep their value, and bits of `state` outside it are ignored. With
        // old state 3, mask 1 and state 0 the result is 2.
        const unsigned newState = (oldState & ~mask) | (state & mask);
        // Without this, setting a state a row already has would raise an event, and a handler that
        // sets it again would never end.
        if (newState == oldState) return;
        entry.state = newState;
        // `entry` is not used after this call, as the handler may insert or delete rows and so
        // move the vector's contents.
        if (m_listEvents != nullptr) m_listEvents->OnItemChanged(row, oldState, newState);
    }

    IListViewEvents* m_listEvents = nullptr;
    std::vector<Row> m_rows;
    int m_mark = -1;
    int m_editing = -1;
    std::string m_label;
    std::optional<EField> m_labelField;
};

// A tree with Win32 handles: items live in a map by handle, children in order.
class FakeTreeView final : public FakeWindow, public ITreeView {
public:
    TreeItem InsertItem(const std::string& text, int image, int selectedImage, std::intptr_t data, TreeItem parent,
                        TreeItem after) override {
        // An unknown parent is refused before Children is called, because the non-const Children
        // would create an empty node for it in the map.
        if (parent != kTreeRoot && !Valid(parent)) return kTreeNone;
        // This reference and the iterator `at` outlive the insertion into m_items below: a
        // std::map does not move its elements when one is added.
        std::vector<TreeItem>& siblings = Children(parent);
        auto at = siblings.end();
        if (after == kTreeFirst) {
            at = siblings.begin();
        } else if (after != kTreeLast) {
            const auto found = std::find(siblings.begin(), siblings.end(), after);
            // `after` must be a child of the same parent. An item from elsewhere in the tree fails
            // the insertion before a handle is used up.
            if (found == siblings.end()) return kTreeNone;
            at = found + 1;
        }
        // Handles count up and are not reset by deleting, so a handle kept from a deleted item
        // does not come to mean a newer one.
        const TreeItem item = m_next++;
        m_items[item] = Node{text, image, selectedImage, data, parent, {}, false};
        siblings.insert(at, item);
        return item;
    }
    bool DeleteItem(TreeItem item) override {
        if (!Valid(item)) return false;
        bool selectionGone = false;
        const TreeItem parent = m_items[item].parent;
        // Takes the whole subtree out of the map but leaves the parent's list of children, which
        // is why the handle is erased from `siblings` next. The parent was read beforehand, as the
        // node is gone now.
        Remove(item, selectionGone);
        auto& siblings = Children(parent);
        siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
        // Announced once, when map and child lists agree again, so that the handler can walk the
        // tree. The old handle it receives no longer exists: its text reads as empty and its data
        // as 0.
        if (selectionGone) ChangeSelection(kTreeNone);
        return true;
    }
    void DeleteAllItems() override {
        const bool hadSelection = m_selected != kTreeNone;
        // Here the selection is dropped first, so the handler of OnSelChanged can still read the
        // old item, unlike in DeleteItem.
        if (hadSelection) ChangeSelection(kTreeNone);
        m_items.clear();
        m_top.clear();
        m_editing = kTreeNone;
    }
    int GetCount() const override { return static_cast<int>(m_items.size()); }
    void SetItemText(TreeItem item, const std::string& text) override {
        if (Valid(item)) m_items[item].text = text;
    }
    std::string GetItemText(TreeItem item) const override { return Valid(item) ? m_items.at(item).text : std::string(); }
    void SetItemData(TreeItem item, std::intptr_t data) override {
        if (Valid(item)) m_items[item].data = data;
    }
    std::intptr_t GetItemData(TreeItem item) const override { return Valid(item) ? m_items.at(item).data : 0; }
    void SetItemImage(TreeItem item, int image, int selectedImage) override {
        if (!Valid(item)) return;
        m_items[item].image = image;
        m_items[item].selectedImage = selectedImage;
    }
    int GetItemImage(TreeItem item, bool selected) const override {
        // An unknown item gives -1, which tells it apart from the image index 0.
        if (!Valid(item)) return -1;
        return selected ? m_items.at(item).selectedImage : m_items.at(item).image;
    }
    TreeItem GetRootItem() const override { return m_top.empty() ? kTreeNone : m_top.front(); }
    TreeItem GetChildItem(TreeItem item) const override {
        if (!Valid(item) || m_items.at(item).children.empty()) return kTreeNone;
        return m_items.at(item).children.front();
    }
    TreeItem GetNextSiblingItem(TreeItem item) const override { return Sibling(item, +1); }
    TreeItem GetPrevSiblingItem(TreeItem item) const override { return Sibling(item, -1); }
    TreeItem GetParentItem(TreeItem item) const override { return Valid(item) ? m_items.at(item).parent : kTreeNone; }
    void SelectItem(TreeItem item) override {
        if (item != kTreeNone && !Valid(item)) return;
        // Selecting a hidden item opens its parents, as TVM_SELECTITEM does.
        for (TreeItem parent = GetParentItem(item); parent != kTreeNone; parent = GetParentItem(parent)) {
            m_items[parent].expanded = true;
        }
        ChangeSelection(item);
    }
    TreeItem GetSelectedItem() const override { return m_selected; }
    void Expand(TreeItem item, bool expand) override {
        if (Valid(item)) m_items[item].expanded = expand;
    }
    bool IsExpanded(TreeItem item) const override { return Valid(item) && m_items.at(item).expanded; }
    void EditLabel(TreeItem item) override {
        if (!Valid(item)) return;
        // The handler may veto the edit by returning false; then neither the open edit nor its
        // buffer changes. With no handler bound the edit opens.
        if (m_treeEvents != nullptr && !m_treeEvents->OnBeginLabelEdit(item)) return;
        m_editing = item;
        m_label.clear();
    }
    void LimitLabelsToField(EField field) override { m_labelField = field; }
    void BindTreeEvents(ITreeViewEvents* events) override { m_treeEvents = events; }

    // A click on `item`: selects it.
    void Click(TreeItem item) { SelectItem(item); }
    bool IsEditingLabel() const { return m_editing != kTreeNone; }
    bool TypeLabel(const std::string& text) {
        return m_editing != kTreeNone && TypeIntoField(m_label, m_labelField, false, text);
    }
    void EndLabelEdit(const std::optional<std::string>& text) {
        if (text && m_labelField && !FitsField(*m_labelField, *text)) throw std::logic_error("label does not fit its field");
        // Closed before OnEndLabelEdit, as in the list view, so the handler may open another edit
        // or delete the item. SetItemText ignores a handle that is gone.
        const TreeItem item = std::exchange(m_editing, kTreeNone);
        if (item == kTreeNone || m_treeEvents == nullptr) return;
        const bool accepted = m_treeEvents->OnEndLabelEdit(item, text);
        if (text && accepted) SetItemText(item, *text);
    }

private:
    // An item's place is stored twice, as `parent` here and in the child list of that parent.
    // InsertItem and DeleteItem must change both together.
    struct Node {
        std::string text;
        int image;
        int selectedImage;
        std::intptr_t data;
        TreeItem parent;
        std::vector<TreeItem> children;
        bool expanded;
    };
    bool Valid(TreeItem item) const { return item != kTreeNone && m_items.count(item) != 0; }
    // For an inner node the handle must be valid. The const version below throws on an unknown one
    // instead of creating it.
    std::vector<TreeItem>& Children(TreeItem parent) { return parent == kTreeRoot ? m_top : m_items[parent].children; }
    const std::vector<TreeItem>& Children(TreeItem parent) const {
        return parent == kTreeRoot ? m_top : m_items.at(parent).children;
    }
    // Erases depth first, children before their parent, and reports through `selectionGone` if the
    // selected item was anywhere in the subtree. Raising the event here would show the handler a
    // half-removed tree.
    void Remove(TreeItem item, bool& selectionGone) {
        const Node node = m_items[item];
        for (TreeItem child : node.children) Remove(child, selectionGone);
        if (item == m_selected) selectionGone = true;
        // An open label edit ends with its item, without OnEndLabelEdit.
        if (item == m_editing) m_editing = kTreeNone;
        m_items.erase(item);
    }
    TreeItem Sibling(TreeItem item, int step) const {
        if (!Valid(item)) return kTreeNone;
        const auto& siblings = Children(m_items.at(item).parent);
        const auto at = std::find(siblings.begin(), siblings.end(), item);
        // For siblings 4, 7, 9, item 7 with step +1 has index 2 and gives 9. Item 4 with step -1
        // has index -1 and gives kTreeNone, as does stepping past 9.
        const auto index = (at - siblings.begin()) + step;
        return index >= 0 && index < static_cast<long>(siblings.size()) ? siblings[static_cast<std::size_t>(index)]
                                                                        : kTreeNone;
    }
    void ChangeSelection(TreeItem item) {
        const TreeItem old = m_selected;
        // Selecting the selected item again is silent, which also ends the recursion when a
        // handler reselects the same item.
        if (old == item) return;
        m_selected = item;
        if (m_treeEvents != nullptr) m_treeEvents->OnSelChanged(old, item);
    }

    ITreeViewEvents* m_treeEvents = nullptr;
    std::map<TreeItem, Node> m_items;
    std::vector<TreeItem> m_top;
    TreeItem m_next = 1;
    TreeItem m_selected = kTreeNone;
    TreeItem m_editing = kTreeNone;
    std::string m_label;
    std::optional<EField> m_labelField;
};

// An editable combo keeps its own text next to the selected index; otherwise the text is read from
// the selected entry. SetCurSel and SetText are silent, while Choose and Type raise the events of
// a user's action.
class FakeComboBox final : public FakeWindow, public IComboBox {
public:
    explicit FakeComboBox(bool editable = false) : m_editable(editable) {}
    int InsertString(int index, const std::string& text) override {
        if (index < 0 || index > GetCount()) index = GetCount();
        m_entries.insert(m_entries.begin() + index, {text, 0});
        // The selection follows its entry: with entry 1 selected, an insert at 0 or 1 makes it 2.
        // Deleting entry 0 from there brings it back to 1.
        if (m_current >= index) ++m_current;
        return index;
    }
    bool DeleteString(int index) override {
        if (!Valid(index)) return false;
        m_entries.erase(m_entries.begin() + index);
        if (m_current == index) m_current = -1;
        else if (m_current > index) --m_current;
        return true;
    }
    void ResetContent() override {
        m_entries.clear();
        m_current = -1;
        m_text.clear();
    }
    int GetCount() const override { return static_cast<int>(m_entries.size()); }
    std::string GetLBText(int index) const override { return Valid(index) ? m_entries[static_cast<std::size_t>(index)].first : std::string(); }
    void SetItemData(int index, std::intptr_t data) override {
        if (Valid(index)) m_entries[static_cast<std::size_t>(index)].second = data;
    }
    std::intptr_t GetItemData(int index) const override { return Valid(index) ? m_entries[static_cast<std::size_t>(index)].second : 0; }
    int GetCurSel() const override { return m_current; }
    void SetCurSel(int index) override {
        // Any index outside the list, such as -1, clears the selection. An editable field is then
        // emptied too, since GetLBText(-1) is an empty string.
        m_current = Valid(index) ? index : -1;
        if (m_editable) m_text = GetLBText(m_current);
    }
    void SetText(const std::string& text) override {
        if (m_editable) {
            m_text = text;
            // Free text leaves no entry selected, even if it equals one in the list.
            m_current = -1;
        }
    }
    std::string GetText() const override { return m_editable ? m_text : GetLBText(m_current); }
    void BindComboEvents(IComboBoxEvents* events) override { m_comboEvents = events; }

    // The administrator chooses entry `index` from the drop-down list.
    void Choose(int index) {
        if (!Valid(index) || !IsEnabled()) return;
        // The selection and the field's text are both in place before OnSelChange. The event is
        // sent also when the same entry is chosen again.
        SetCurSel(index);
        if (m_comboEvents != nullptr) m_comboEvents->OnSelChange();
    }
    // The administrator types into an editable combo's field.
    bool Type(const std::string& text) {
        if (!m_editable || !IsEnabled() || text.empty()) return false;
        m_text += StripLineBreaks(text);
        m_current = -1;
        if (m_comboEvents != nullptr) m_comboEvents->OnEditChange();
        return true;
    }

private:
    bool Valid(int index) const { return index >= 0 && index < GetCount(); }

    IComboBoxEvents* m_comboEvents = nullptr;
    std::vector<std::pair<std::string, std::intptr_t>> m_entries;
    int m_current = -1;
    bool m_editable;
    std::string m_text;
};

// A check box, or a radio button when it belongs to a group (the buttons of
// one group share the vector).
class FakeCheck final : public FakeWindow, public ICheck {
public:
    FakeCheck() = default;
    // The group stores this button's address. The button must therefore stay where it is, not be
    // copied or moved, and the vector and its buttons must live as long as one of them is clicked.
    explicit FakeCheck(std::vector<FakeCheck*>& radioGroup) : m_group(&radioGroup) { radioGroup.push_back(this); }
    // From code just this one button changes: the rest of its radio group keeps its checks and no
    // event is raised.
    void SetCheck(bool checked) override { m_checked = checked; }
    bool GetCheck() const override { return m_checked; }
    void SetText(const std::string& text) override { m_text = text; }
    std::string GetText() const override { return m_text; }
    void BindCheckEvents(ICheckEvents* events) override { m_checkEvents = events; }

    // A click: a check box toggles, a radio button checks itself and clears the others.
    void Click() {
        if (!IsEnabled()) return;
        if (m_group == nullptr) {
            m_checked = !m_checked;
        } else {
            // The whole group is settled before the event, so the handler finds exactly one button
            // checked. The buttons that lose their check raise no event of their own.
            for (FakeCheck* other : *m_group) other->m_checked = other == this;
        }
        if (m_checkEvents != nullptr) m_checkEvents->OnClicked();
    }

private:
    ICheckEvents* m_checkEvents = nullptr;
    std::vector<FakeCheck*>* m_group = nullptr;
    bool m_checked = false;
    std::string m_text;
};

class FakeStatic final : public FakeWindow, public IStatic {
public:
    void SetText(const std::string& text) override { m_text = text; }
    std::string GetText() const override { return m_text; }
    void SetTextColour(Rgb colour) override { m_colour = colour; }
    Rgb GetTextColour() const override { return m_colour; }

private:
    std::string m_text;
    Rgb m_colour{0, 0, 0};
};

class FakeHeaderBand final : public FakeWindow, public IHeaderBand {
public:
    void SetText(const std::string& text) override { m_text = text; }
    std::string GetText() const override { return m_text; }

private:
    std::string m_text;
};

class FakeProgress final : public FakeWindow, public IProgress {
public:
    void SetRange(int lower, int upper) override {
        m_lower = lower;
        m_upper = upper;
        // std::clamp needs its upper bound not below the lower one, hence the std::max. A reversed
        // range of 50 to 10 puts the position at 50.
        m_pos = std::clamp(m_pos, lower, std::max(lower, upper));
    }
    std::pair<int, int> GetRange() const override { return {m_lower, m_upper}; }
    // Returns the position before the call. In the range 0 to 100 with position 20, SetPos(150)
    // returns 20 and stores 100.
    int SetPos(int pos) override { return std::exchange(m_pos, std::clamp(pos, m_lower, std::max(m_lower, m_upper))); }
    int GetPos() const override { return m_pos; }
    int SetStep(int step) override { return std::exchange(m_step, step); }
    // SteppedPos is evaluated with the old position before the exchange stores its result, and the
    // old position is returned.
    int StepIt() override { return std::exchange(m_pos, SteppedPos(m_pos, m_step, m_lower, m_upper)); }
    void SetMarquee(bool on, int = 30) override { m_marquee = on; }
    bool IsMarquee() const override { return m_marquee; }

private:
    int m_lower = 0;
    int m_upper = 100;
    int m_pos = 0;
    int m_step = 10;
    bool m_marquee = false;
};

// A tab page that writes what is done to it into a shared log.
class FakeTabPage final : public FakeWindow, public ITabPage {
public:
    // The log is held by reference and must outlive the page. Pages given the same vector leave
    // their entries in call order, so a test can check the order across pages.
    FakeTabPage(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    void UpdateData(bool saveAndValidate) override {
        m_log.push_back(m_name + (saveAndValidate ? ": UpdateData(TRUE)" : ": UpdateData(FALSE)"));
    }
    void Show(bool show) override {
        // Logged before the base call, so entries made by an OnShown handler follow this one.
        m_log.push_back(m_name + (show ? ": show" : ": hide"));
        FakeWindow::Show(show);
    }
    void SetFocus() override {
        m_log.push_back(m_name + ": focus");
        FakeWindow::SetFocus();
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

// Maps tab indices to pages it does not own. Selecting a tab stores the index alone: no page is
// shown or hidden here and no event is sent.
class FakeTabControl final : public FakeWindow, public ITabControl {
public:
    int InsertItem(int index, const std::string& text, ITabPage* page) override {
        if (index < 0 || index > GetItemCount()) index = GetItemCount();
        m_items.insert(m_items.begin() + index, {text, page});
        // The first tab inserted becomes the current one; until then GetCurSel gives -1.
        if (m_current < 0) m_current = 0;
        return index;
    }
    int GetItemCount() const override { return static_cast<int>(m_items.size()); }
    ITabPage* GetItemPage(int index) const override {
        return index >= 0 && index < GetItemCount() ? m_items[static_cast<std::size_t>(index)].second : nullptr;
    }
    int GetCurSel() const override { return m_current; }
    void SetCurSel(int index) override {
        if (index >= 0 && index < GetItemCount()) m_current = index;
    }
    // Unlike GetItemPage, which gives nullptr, this throws std::out_of_range for a wrong index; a
    // negative one turns into a huge unsigned value.
    std::string GetItemText(int index) const { return m_items.at(static_cast<std::size_t>(index)).first; }

private:
    std::vector<std::pair<std::string, ITabPage*>> m_items;
    int m_current = -1;
};

// Answers message boxes from a script and keeps every box shown.
class FakeMessageBoxes final : public IMessageBoxes {
public:
    void Answer(EMsgAnswer answer) { m_answers.push_back(answer); }
    EMsgAnswer Show(const MsgBox& box) override {
        // Recorded before the script is checked, so Shown also holds a box that nobody expected.
        m_shown.push_back(box);
        if (m_answers.empty()) throw std::logic_error("unexpected message box: " + box.text);
        const EMsgAnswer answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    const std::vector<MsgBox>& Shown() const { return m_shown; }
    // Worth asking at the end of a test: a leftover answer means that an expected box did not
    // appear.
    bool AllAnswered() const { return m_answers.empty(); }

private:
    std::deque<EMsgAnswer> m_answers;
    std::vector<MsgBox> m_shown;
};

// Chooses a scripted command from every menu and keeps the menus.
class FakePopupMenus final : public IPopupMenus {
public:
    void Choose(int command) { m_choices.push_back(command); }
    int Track(const MenuModel& menu, Point at) override {
        m_tracked.emplace_back(menu, at);
        // An empty script means the menu was closed without a choice, so an unplanned menu does
        // not throw as an unplanned message box does. Choose(0) scripts the same result ahead of
        // later choices.
        if (m_choices.empty()) return 0;
        const int command = m_choices.front();
        m_choices.pop_front();
        // A grayed or missing entry cannot be chosen: the script is wrong.
        if (command != 0 && !Choosable(menu.entries, command)) {
            throw std::logic_error("menu has no enabled command " + std::to_string(command));
        }
        return command;
    }
    const std::vector<std::pair<MenuModel, Point>>& Tracked() const { return m_tracked; }

private:
    static bool Choosable(const std::vector<MenuEntry>& entries, int command) {
        for (const MenuEntry& entry : entries) {
            // Skipping a grayed entry skips its submenu with it: a command inside is refused even
            // if it is enabled itself.
            if (entry.separator || entry.grayed) continue;
            // An entry with a submenu just opens it, so its own id does not count and the search
            // goes on inside.
            if (entry.submenu.empty() ? entry.id == command : Choosable(entry.submenu, command)) return true;
        }
        return false;
    }

    std::deque<int> m_choices;
    std::vector<std::pair<MenuModel, Point>> m_tracked;
};

}  // namespace guitest
