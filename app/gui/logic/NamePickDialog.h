#pragma once

// CNamePickDialogLogic: picks names (URL categories, application categories,
// application properties, applications) into a report data item's include
// filter. The list shows the offered names that begin with the search text
// (any case), each checked when it is selected; checking and unchecking
// rows changes the selected names, OK joins them with ";" and stores them
// through NormalizeDelimitedList when they differ from the filter the dialog
// opened with. Rows the list checks while it is being filled are the
// program's, not the administrator's choice: they never add a name twice.

#include "core/ReportConfigItem.h"
#include "gui/logic/Ports.h"

#include <string>
#include <string_view>
#include <vector>

namespace gui {

class ICheckListEvents {
public:
    // A row's check box changed, by a click or from code.
    virtual void OnCheckChanged(int row, bool checked) = 0;

protected:
    ~ICheckListEvents() = default;
};

// A one-column list with a check box per row. Checking from code notifies
// OnCheckChanged as a click does (as list views with check boxes do).
class ICheckList : public virtual IWindow {
public:
    // Redrawing off (false) while many rows change, on again (true).
    virtual void SetRedraw(bool redraw) = 0;
    virtual void DeleteAllItems() = 0;
    // Appends a row; its index.
    virtual int AppendItem(const std::string& text) = 0;
    virtual int GetItemCount() const = 0;
    virtual std::string GetItemText(int row) const = 0;
    virtual void SetCheck(int row, bool checked) = 0;
    virtual bool GetCheck(int row) const = 0;
    virtual void BindCheckListEvents(ICheckListEvents* events) = 0;
};

// The search text as the list compares it: upper case (ASCII and the
// letters with one upper-case form; other characters unchanged).
std::string SearchKey(std::string_view text);
// Whether `name` is shown for the search key.
bool MatchesSearch(std::string_view name, std::string_view searchKey);

class CNamePickDialogLogic final : private ICheckListEvents, private ITextEditEvents {
public:
    CNamePickDialogLogic(ICheckList& list, ITextEdit& search, CReportConfigItem* item, std::vector<std::string> names);
    CNamePickDialogLogic(const CNamePickDialogLogic&) = delete;
    CNamePickDialogLogic& operator=(const CNamePickDialogLogic&) = delete;

    void OnInitDialog();
    void FillList();
    void OnSearchChange();
    // The icon beside the search: empties it (its change refills the list).
    void OnClearSearch();
    // Stores the filter when it changed; the dialog then ends with OK.
    void OnOk();

    bool Changed() const { return m_changed; }
    const std::vector<std::string>& SelectedNames() const { return m_selected; }

private:
    void OnCheckChanged(int row, bool checked) override;
    void OnTextUpdate() override { OnSearchChange(); }

    ICheckList& m_list;
    ITextEdit& m_search;
    CReportConfigItem* m_pItem;
    std::vector<std::string> m_names;
    std::string m_filterText;
    std::string m_searchKey;
    std::vector<std::string> m_selected;
    bool m_changed = false;
    bool m_filling = false;
};

}  // namespace gui
