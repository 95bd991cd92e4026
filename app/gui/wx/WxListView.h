#pragma once

// A report-view list with the Win32 rules: a selection mark kept apart from
// the selection, OnItemChanged also for states set from code, a cancelled
// label edit told apart from an empty one, a white header.

#include "gui/wx/WxTextEdit.h"
#include "gui/wx/WxWindow.h"

#include <wx/listctrl.h>

#include <optional>
#include <vector>

namespace guiwx {

class WxListView final : public WxWindow, public gui::IListView {
public:
    WxListView(wxWindow* parent, wxWindowID id, long style = 0);

    // Columns are made by the window that owns the list.
    void InsertColumn(int column, const std::string& heading, int width);

    int InsertItem(int row, const std::string& text, std::intptr_t data) override;
    bool DeleteItem(int row) override;
    void DeleteAllItems() override;
    int GetItemCount() const override;
    void SetItemText(int row, int column, const std::string& text) override;
    std::string GetItemText(int row, int column) const override;
    void SetItemData(int row, std::intptr_t data) override;
    std::intptr_t GetItemData(int row) const override;
    void SetItemState(int row, unsigned state, unsigned mask) override;
    unsigned GetItemState(int row, unsigned mask) const override;
    int GetNextSelected(int after) const override;
    int GetSelectionMark() const override { return m_mark; }
    void SetSelectionMark(int row) override { m_mark = row; }
    void EditLabel(int row) override;
    void LimitLabelsToField(gui::EField field) override { m_labelField = field; }
    void BindListEvents(gui::IListViewEvents* events) override { m_listEvents = events; }

    wxListCtrl* Widget() const { return static_cast<wxListCtrl*>(Window()); }

private:
    bool Valid(int row) const { return row >= 0 && row < GetItemCount(); }
    // Sets the state on the widget without its own events and notifies.
    void ChangeState(int row, unsigned state, unsigned mask);
    // After a click or a key: notifies what changed against the states known.
    void SyncFromWidget();
    void WatchLabelEdit();
    void OnEndLabelEdit(wxListEvent& event);

    gui::IListViewEvents* m_listEvents = nullptr;
    std::vector<unsigned> m_states;
    int m_mark = -1;
    int m_fromCode = 0;
    std::optional<gui::EField> m_labelField;
    LabelEditWatch m_labelWatch;
};

}  // namespace guiwx
