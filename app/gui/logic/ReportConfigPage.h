#pragma once

// The report data page's decisions. While a report data item is selected the
// page shows the item's settings in a grid built once from the tables of
// ReportDataGrid.h out of the report data rows (ReportDataRows.h); otherwise
// it shows a fixed help page. Loading an item binds the rows to it, puts its
// values into them and shows the rows of its category; the rows write every
// edit into the item themselves and mark the configuration changed.

#include "core/Configuration.h"
#include "core/ReportConfigItem.h"
#include "gui/logic/ReportDataGrid.h"
#include "gui/logic/ReportDataRows.h"
#include "transobj7/AppDB.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gui {

// The page's two faces: the grid with its groups, and the help page.
class IReportGridView {
public:
    // True shows the grid and hides the help page; false the other way round.
    virtual void ShowGrid(bool grid) = 0;
    virtual void ShowGroup(EGridGroup group, bool show) = 0;

protected:
    ~IReportGridView() = default;
};

// Makes the row of a table entry in its group of the grid: a row of the
// class the entry names, with its row id, options, first text and
// description; `options` are the choices (the names to pick for a name row).
// The maker keeps the row; the page only points at it.
class IReportRowFactory {
public:
    virtual CPropertyRow* MakeRow(const GridRowDef& def, const std::vector<std::string>& options,
                                  SetModifiedFn setModified) = 0;

protected:
    ~IReportRowFactory() = default;
};

// The help page shown while no item is selected (HTML).
extern const char* const kReportDataHelpHtml;

class CReportConfigPageLogic {
public:
    // `setModified` marks the configuration changed.
    CReportConfigPageLogic(IReportGridView& view, SetModifiedFn setModified);
    CReportConfigPageLogic(const CReportConfigPageLogic&) = delete;
    CReportConfigPageLogic& operator=(const CReportConfigPageLogic&) = delete;

    // Loads the application-id copy under `currentDirectory` and makes the
    // option lists; "Custom" is offered with `customTimespans`. A missing or
    // unreadable file leaves the application list empty.
    void Init(const std::string& currentDirectory, bool customTimespans);
    const std::vector<std::string>& Options(EOptions options) const;
    const CT7AppDB* AppDB() const { return m_appDB.get(); }

    // Makes every row of the tables, in order; once, after Init.
    void BuildRows(IReportRowFactory& factory);
    // The row of a table index; null before BuildRows.
    CPropertyRow* Row(int index) const;
    // For the Active Directory Users row's server list.
    void SetConfiguration(CConfiguration* configuration);

    // Shows `item` in the grid, or the help page for null.
    void LoadConfigItem(CReportConfigItem* item);
    CReportConfigItem* Item() const { return m_pItem; }

private:
    template <typename T>
    T* RowAs(int index) const {
        return dynamic_cast<T*>(Row(index));
    }
    void ShowText(int index, const std::string& text) const;
    void Bind(int index) const;

    IReportGridView& m_view;
    SetModifiedFn m_setModified;
    CReportConfigItem* m_pItem = nullptr;
    CConfiguration* m_pConfiguration = nullptr;
    std::unique_ptr<CT7AppDB> m_appDB;
    std::array<std::vector<std::string>, 9> m_options;
    std::vector<CPropertyRow*> m_rows;
};

}  // namespace gui
