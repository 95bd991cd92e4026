#pragma once

// The report data page: a property grid of the report data rows built from
// the report data tables, and the help page shown while no item is
// selected, both covering the whole page. What a row shows and what an edit
// does is the rows' and CReportConfigPageLogic's; this class builds the
// widgets and shows one face or the other.

#include "gui/logic/ADQueryDialogOpener.h"
#include "gui/logic/ReportConfigPage.h"
#include "gui/logic/TemplatesLogic.h"
#include "gui/wx/ADUsersDialog.h"
#include "gui/wx/WxPropertyRows.h"
#include "gui/wx/WxWindow.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxHtmlWindow;
class wxPanel;
class wxPGProperty;
class wxPropertyGridEvent;
class wxPropertyGridManager;

namespace gui {

class CReportConfigPage final : public guiwx::WxWindow,
                                public ITemplateEditorPage,
                                private IReportGridView,
                                private IReportRowFactory {
public:
    // A child of `parent`; the application-id copy is read from
    // `currentDirectory`. Hidden until the tab shows it.
    CReportConfigPage(wxWindow* parent, const std::string& currentDirectory, bool customTimespans,
                      std::function<void()> setModified);
    ~CReportConfigPage() override;

    void SetConfiguration(CConfiguration* configuration) override { m_logic->SetConfiguration(configuration); }
    void LoadConfigItem(CConfigItem* item) override;

    CReportConfigPageLogic& Logic() { return *m_logic; }
    wxPropertyGridManager* Grid() const { return m_grid; }
    wxHtmlWindow* Help() const { return m_help; }
    // The grid's property of a row of the tables.
    wxPGProperty* Row(int row) const { return m_rows.at(static_cast<std::size_t>(row)); }
    wxPGProperty* Group(EGridGroup group) const { return m_groups.at(static_cast<std::size_t>(group)); }
    // Selects a row from the program, its description shown below the grid.
    void SelectRow(wxPGProperty* property);
    // The help page's address in the in-memory file system.
    static const char* HelpAddress();

private:
    void Build();
    void Place();
    void OnSelected(wxPropertyGridEvent& event);
    // Shows the selected row's label and description below the grid (empty without one).
    void DescribeSelection();

    // IReportGridView
    void ShowGrid(bool grid) override;
    void ShowGroup(EGridGroup group, bool show) override;
    // IReportRowFactory
    CPropertyRow* MakeRow(const GridRowDef& def, const std::vector<std::string>& options,
                          SetModifiedFn setModified) override;

    wxPanel* m_panel;
    wxPropertyGridManager* m_grid = nullptr;
    wxHtmlWindow* m_help = nullptr;
    std::vector<wxPGProperty*> m_rows;
    std::vector<wxPGProperty*> m_groups;
    std::unique_ptr<guiwx::WxReportRowDialogs> m_dialogs;
    std::unique_ptr<guiwx::WxADUsersDialogs> m_adUsersDialogs;
    std::unique_ptr<CADQueryDialogOpener> m_adQueryOpener;
    std::unique_ptr<CReportConfigPageLogic> m_logic;
    bool m_headerShown = false;
};

}  // namespace gui
