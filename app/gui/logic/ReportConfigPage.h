#pragma once

// The report data page's decisions. While a report data item is selected the
// page shows the item's settings in the grid of ReportDataGrid.h; otherwise
// it shows a fixed help page. Loading an item binds the page to it, puts its
// values into the rows and shows the rows of its category; an edit of a row
// goes into the item at once and marks the configuration changed. The grid
// itself is a port: the toolkit builds it from the tables and reports each
// committed value, closed drop-down and button click here.

#include "core/ReportConfigItem.h"
#include "gui/logic/ReportDataGrid.h"
#include "transobj7/AppDB.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gui {

// The page's two faces: the grid with its rows and groups, and the help page.
class IReportGridView {
public:
    // True shows the grid and hides the help page; false the other way round.
    virtual void ShowGrid(bool grid) = 0;
    virtual void SetRowValue(int row, const std::string& text) = 0;
    virtual std::string GetRowValue(int row) const = 0;
    virtual void SetRowLabel(int row, const std::string& label) = 0;
    virtual void ShowRow(int row, bool show) = 0;
    virtual void ShowGroup(EGridGroup group, bool show) = 0;

protected:
    ~IReportGridView() = default;
};

// The small dialogs that rows open. Each works on the item and answers
// whether it ended with OK and changed it.
class IReportRowDialogs {
public:
    virtual bool EditTimeSpan(CReportConfigItem& item) = 0;
    virtual bool EditTrafficType(CReportConfigItem& item) = 0;
    // Picks the include filter among `names`.
    virtual bool PickNames(CReportConfigItem& item, const std::vector<std::string>& names) = 0;
    virtual bool EditADQuery(CReportConfigItem& item) = 0;

protected:
    ~IReportRowDialogs() = default;
};

// The help page shown while no item is selected (HTML).
extern const char* const kReportDataHelpHtml;

// What the Active Directory Users row shows for a filter: the group names of
// a group filter joined by ";", else the filter itself.
std::string ADFilterText(const std::string& filter, int32_t filterType);

class CReportConfigPageLogic {
public:
    // `setModified` marks the configuration changed; `dialogs` may be null.
    CReportConfigPageLogic(IReportGridView& view, IReportRowDialogs* dialogs, std::function<void()> setModified);
    CReportConfigPageLogic(const CReportConfigPageLogic&) = delete;
    CReportConfigPageLogic& operator=(const CReportConfigPageLogic&) = delete;

    // Loads the application-id copy under `currentDirectory` and makes the
    // option lists; "Custom" is offered with `customTimespans`. A missing or
    // unreadable file leaves the application list empty.
    void Init(const std::string& currentDirectory, bool customTimespans);
    const std::vector<std::string>& Options(EOptions options) const;
    const CT7AppDB* AppDB() const { return m_appDB.get(); }

    // Shows `item` in the grid, or the help page for null.
    void LoadConfigItem(CReportConfigItem* item);
    CReportConfigItem* Item() const { return m_pItem; }

    // A row's value was committed (typed and confirmed, or an option picked).
    void OnRowChanged(int row, const std::string& text);
    // A row's drop-down list closed.
    void OnRowCloseUp(int row);
    // A row's button was clicked (or the row double-clicked).
    void OnRowButton(int row);

private:
    void SetCountRow(int row, uint32_t count);
    void MarkModified() {
        if (m_setModified) m_setModified();
    }

    IReportGridView& m_view;
    IReportRowDialogs* m_pDialogs;
    std::function<void()> m_setModified;
    CReportConfigItem* m_pItem = nullptr;
    std::unique_ptr<CT7AppDB> m_appDB;
    std::array<std::vector<std::string>, 9> m_options;
};

}  // namespace gui
