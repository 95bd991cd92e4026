#pragma once

// Controls and modal services without a display, following the Win32 rules
// the ports state. Tests drive them as the administrator would (clicks,
// typing, label edits) and read what the logic did to them.

#include "gui/logic/InputLimits.h"
#include "gui/logic/Ports.h"

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace guitest {

using namespace gui;

class FakeWindow : public virtual IWindow {
public:
    void Show(bool show) override {
        m_visible = show;
        if (m_windowEvents != nullptr) m_windowEvents->OnShown(show);
    }
    bool IsVisible() const override { return m_visible; }
    void Enable(bool enable) override { m_enabled = enable; }
    bool IsEnabled() const override { return m_enabled; }
    void SetFocus() override { ++m_focusCount; }
    void BindWindowEvents(IWindowEvents* events) override { m_windowEvents = events; }

    int FocusCount() const { return m_focusCount; }

private:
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

class FakeTextEdit final : public FakeWindow, public ITextEdit {
public:
    void SetText(const std::string& text) override {
        m_text = text;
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
        if (m_readOnly || !IsEnabled()) return false;
        std::string typed = text;
        if (m_field && !LimitOf(*m_field).multiLine) typed = StripLineBreaks(typed);
        if (typed.empty()) return false;
        const std::string result = m_text + typed;
        if (m_field && !FitsField(*m_field, result)) return false;
        m_text = result;
        if (m_textEvents != nullptr) m_textEvents->OnTextUpdate();
        return true;
    }

private:
    ITextEditEvents* m_textEvents = nullptr;
    std::string m_text;
    std::optional<EField> m_field;
    bool m_readOnly = false;
};

class FakeListView final : public FakeWindow, public IListView {
public:
    int InsertItem(int row, const std::string& text, std::intptr_t data) override {
        if (row < 0 || row > GetItemCount()) row = GetItemCount();
        m_rows.insert(m_rows.begin() + row, Row{{text}, data, 0});
        if (m_mark >= row) ++m_mark;
        return row;
    }
    bool DeleteItem(int row) override {
        if (!Valid(row)) return false;
        m_rows.erase(m_rows.begin() + row);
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
        if (texts.size() <= static_cast<std::size_t>(column)) texts.resize(static_cast<std::size_t>(column) + 1);
        texts[static_cast<std::size_t>(column)] = text;
    }
    std::string GetItemText(int row, int column) const override {
        if (!Valid(row) || column < 0) return {};
        const auto& texts = m_rows[static_cast<std::size_t>(row)].texts;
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
            for (int other = 0; other < GetItemCount(); ++other) {
                if (other != row) ChangeState(other, 0, exclusive);
            }
        }
        ChangeState(row, state, mask);
    }
    unsigned GetItemState(int row, unsigned mask) const override {
        return Valid(row) ? (m_rows[static_cast<std::size_t>(row)].state & mask) : 0;
    }
    int GetNextSelected(int after) const override {
        for (int row = after + 1; row < GetItemCount(); ++row) {
            if (GetItemState(row, kListItemSelected) != 0) return row;
        }
        return -1;
    }
    int GetSelectionMark() const override { return m_mark; }
    void SetSelectionMark(int row) override { m_mark = row; }
    void EditLabel(int row) override {
        if (Valid(row)) m_editing = row;
    }
    void BindListEvents(IListViewEvents* events) override { m_listEvents = events; }

    // A click on `row`: selects and focuses it and moves the selection mark.
    void Click(int row) {
        if (!Valid(row)) return;
        m_mark = row;
        SetItemState(row, kListItemSelected | kListItemFocused, kListItemSelected | kListItemFocused);
    }
    bool IsEditingLabel() const { return m_editing >= 0; }
    // Ends the label edit: nullopt as with Esc, a text as with Enter.
    void EndLabelEdit(const std::optional<std::string>& text) {
        const int row = std::exchange(m_editing, -1);
        if (row < 0 || m_listEvents == nullptr) return;
        const bool accepted = m_listEvents->OnEndLabelEdit(row, text);
        if (text && accepted) SetItemText(row, 0, *text);
    }

private:
    struct Row {
        std::vector<std::string> texts;
        std::intptr_t data;
        unsigned state;
    };
    bool Valid(int row) const { return row >= 0 && row < GetItemCount(); }
    void ChangeState(int row, unsigned state, unsigned mask) {
        Row& entry = m_rows[static_cast<std::size_t>(row)];
        const unsigned oldState = entry.state;
        const unsigned newState = (oldState & ~mask) | (state & mask);
        if (newState == oldState) return;
        entry.state = newState;
        if (m_listEvents != nullptr) m_listEvents->OnItemChanged(row, oldState, newState);
    }

    IListViewEvents* m_listEvents = nullptr;
    std::vector<Row> m_rows;
    int m_mark = -1;
    int m_editing = -1;
};

// A tab page that writes what is done to it into a shared log.
class FakeTabPage final : public FakeWindow, public ITabPage {
public:
    FakeTabPage(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    void UpdateData(bool saveAndValidate) override {
        m_log.push_back(m_name + (saveAndValidate ? ": UpdateData(TRUE)" : ": UpdateData(FALSE)"));
    }
    void Show(bool show) override {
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

class FakeTabControl final : public FakeWindow, public ITabControl {
public:
    int InsertItem(int index, const std::string& text, ITabPage* page) override {
        if (index < 0 || index > GetItemCount()) index = GetItemCount();
        m_items.insert(m_items.begin() + index, {text, page});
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
        m_shown.push_back(box);
        if (m_answers.empty()) throw std::logic_error("unexpected message box: " + box.text);
        const EMsgAnswer answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    const std::vector<MsgBox>& Shown() const { return m_shown; }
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
        if (m_choices.empty()) return 0;
        const int command = m_choices.front();
        m_choices.pop_front();
        return command;
    }
    const std::vector<std::pair<MenuModel, Point>>& Tracked() const { return m_tracked; }

private:
    std::deque<int> m_choices;
    std::vector<std::pair<MenuModel, Point>> m_tracked;
};

}  // namespace guitest
