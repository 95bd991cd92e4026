/*
 * Stands in for the grid row, check list and dialogs that the report row logic talks to, with
 * state in plain members that a test reads or fills directly. A test scripts dialog endings first,
 * then triggers the row; each dialog call is recorded, takes the next ending and hands its result
 * back. Commit and Click play the user's part and pass the change on to the logic. A dialog
 * without a scripted ending throws.
 */
#pragma once

// The report data rows' world without a display: a grid row that keeps its
// text, label, options and visibility, a check list that reports checks made
// from code as a list view does, and scripted dialogs.

#include "gui/logic/NamePickDialog.h"
#include "gui/logic/ReportDataRows.h"

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace guitest {

// The view does not know its row, so setters called by the logic just store. The user's path is
// Commit, which gets the row passed in.
class FakeRowView final : public gui::IPropertyRowView {
public:
    std::string GetValueText() const override { return m_value; }
    void SetValueText(const std::string& text) override { m_value = text; }
    std::string GetLabel() const override { return m_label; }
    void SetLabel(const std::string& text) override { m_label = text; }
    void SetDescription(const std::string& text) override { m_description = text; }
    void AddOption(const std::string& text) override {
        for (const std::string& option : m_options) {
            // A text offered twice is kept once, at its first place. The comparison is exact, so
            // "A" and "a" are two options.
            if (option == text) return;
        }
        m_options.push_back(text);
    }
    std::vector<std::string> GetOptions() const override { return m_options; }
    void AllowEdit(bool allow) override { m_allowEdit = allow; }
    void ShowRow(bool show) override { m_shown = show; }
    bool IsRowShown() const override { return m_shown; }
    gui::ScreenRect GridScreenRect() const override { return m_grid; }

    // The grid takes a picked or typed text; the row is told afterwards.
    void Commit(gui::CPropertyRow& row, const std::string& text) {
        // Stored before the row is told, so a row that calls GetValueText on this view during
        // OnUpdateValue gets the new text.
        m_value = text;
        row.OnUpdateValue();
    }

    std::string m_value;
    std::string m_label = "row";
    std::string m_description;
    std::vector<std::string> m_options;
    bool m_allowEdit = false;
    bool m_shown = true;
    gui::ScreenRect m_grid{100, 200, 400, 300};
};

// Keeps its own visibility and ignores enabling, focus and window events, so Show sends no OnShown
// and IsEnabled stays true. Checks from code and from Click take the same path through SetCheck.
class FakeCheckList final : public gui::ICheckList {
public:
    void Show(bool show) override { m_visible = show; }
    bool IsVisible() const override { return m_visible; }
    void Enable(bool) override {}
    bool IsEnabled() const override { return true; }
    void SetFocus() override {}
    void BindWindowEvents(gui::IWindowEvents*) override {}

    void SetRedraw(bool redraw) override {
        // Counts the calls that switch redrawing off, not those that switch it on again, so one
        // off-and-on pair adds 1.
        if (!redraw) ++m_freezes;
    }
    void DeleteAllItems() override { m_rows.clear(); }
    int AppendItem(const std::string& text) override {
        m_rows.push_back({text, false});
        return static_cast<int>(m_rows.size()) - 1;
    }
    int GetItemCount() const override { return static_cast<int>(m_rows.size()); }
    std::string GetItemText(int row) const override { return m_rows.at(static_cast<std::size_t>(row)).first; }
    void SetCheck(int row, bool checked) override {
        // A row outside the list throws std::out_of_range here.
        auto& entry = m_rows.at(static_cast<std::size_t>(row));
        // An unchanged check is silent. This also ends the recursion when a handler of
        // OnCheckChanged sets the same value again.
        if (entry.second == checked) return;
        entry.second = checked;
        // Last use of the row: the handler may rebuild the list, which would leave `entry`
        // dangling.
        if (m_events != nullptr) m_events->OnCheckChanged(row, checked);
    }
    bool GetCheck(int row) const override { return m_rows.at(static_cast<std::size_t>(row)).second; }
    void BindCheckListEvents(gui::ICheckListEvents* events) override { m_events = events; }

    // A click on the row's check box.
    void Click(const std::string& text) {
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].first == text) {
                SetCheck(static_cast<int>(i), !m_rows[i].second);
                // The search stops at the first row with this text. Going on would read rows that
                // the handler may have replaced.
                return;
            }
        }
        throw std::logic_error("no row " + text);
    }
    // The rows as shown, a checked one marked with "[x] ".
    std::vector<std::string> Shown() const {
        std::vector<std::string> shown;
        for (const auto& [text, checked] : m_rows) shown.push_back((checked ? "[x] " : "") + text);
        return shown;
    }
    int Freezes() const { return m_freezes; }

private:
    gui::ICheckListEvents* m_events = nullptr;
    std::vector<std::pair<std::string, bool>> m_rows;
    bool m_visible = true;
    int m_freezes = 0;
};

// Dialogs that record how they were opened and end as scripted; the scripted
// effect on the item stands for what the real dialog writes.
class FakeRowDialogs final : public gui::IReportRowDialogs {
public:
    // The item pointer is borrowed and can be followed while the item lives; the names are a copy
    // of what the dialog was given.
    struct Opened {
        std::string dialog;
        CReportConfigItem* item;
        gui::DialogPlacement at;
        std::vector<std::string> names;
    };

    std::optional<std::string> RunTimeSpan(CReportConfigItem* item, const gui::DialogPlacement& at) override {
        // Recorded before Next, which may throw, so the opening is on record even if no ending was
        // scripted.
        m_opened.push_back({"timespan", item, at, {}});
        return Next<std::string>(m_timeSpan, item);
    }
    std::optional<std::string> RunTrafficType(CReportConfigItem* item, const gui::DialogPlacement& at) override {
        m_opened.push_back({"traffic", item, at, {}});
        return Next<std::string>(m_traffic, item);
    }
    std::optional<bool> RunNamePick(CReportConfigItem* item, const std::vector<std::string>& names,
                                    const gui::DialogPlacement& at) override {
        m_opened.push_back({"namepick", item, at, names});
        return Next<bool>(m_namePick, item);
    }

    template <typename T>
    struct Ending {
        std::optional<T> result;  // nullopt: Cancel
        // May be left empty when the dialog writes nothing to the item.
        std::function<void(CReportConfigItem&)> write;
    };
    std::deque<Ending<std::string>> m_timeSpan;
    std::deque<Ending<std::string>> m_traffic;
    std::deque<Ending<bool>> m_namePick;
    std::vector<Opened> m_opened;

private:
    template <typename T>
    static std::optional<T> Next(std::deque<Ending<T>>& endings, CReportConfigItem* item) {
        if (endings.empty()) throw std::logic_error("unexpected dialog");
        // Taken out of the queue before `write` runs, so a `write` that opens another dialog of
        // this kind gets the following ending.
        Ending<T> ending = std::move(endings.front());
        endings.pop_front();
        // Cancel leaves the item alone even if a `write` was scripted. The test is whether a
        // result exists, not its value: an std::optional<bool> holding false still writes.
        if (ending.result && ending.write && item != nullptr) ending.write(*item);
        return ending.result;
    }
};

// Answers from m_results in order. A nullopt in the queue is handed back as the result, while an
// empty queue throws.
class FakeADUsersDialog final : public gui::IOpenADUsersDialog {
public:
    struct Opened {
        // Just the address is kept, so a test can check which map was passed; the map itself is
        // not copied.
        const ConfigItemMap<CADServerConfigItem>* servers;
        std::string filter;
        bool custom;
    };
    std::optional<gui::ADUsersDialogResult> Open(const ConfigItemMap<CADServerConfigItem>* servers,
                                                 const std::string& filter, bool custom) override {
        m_opened.push_back({servers, filter, custom});
        if (m_results.empty()) throw std::logic_error("unexpected users dialog");
        // Copied out first, because pop_front destroys the element.
        auto result = m_results.front();
        m_results.pop_front();
        return result;
    }
    std::deque<std::optional<gui::ADUsersDialogResult>> m_results;
    std::vector<Opened> m_opened;
};

}  // namespace guitest
