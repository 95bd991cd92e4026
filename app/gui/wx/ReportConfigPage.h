#pragma once

// The report data page: a property grid built from the report data tables,
// and the help page shown while no item is selected, both covering the whole
// page. What a row shows and what an edit does is CReportConfigPageLogic's;
// this class builds the widgets and passes their events on.

#include "gui/logic/ReportConfigPage.h"
#include "gui/logic/TemplatesLogic.h"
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
                                private IReportRowDialogs {
public:
    // A child of `parent`; the application-id copy is read from
    // `currentDirectory`. Hidden until the tab shows it.
    CReportConfigPage(wxWindow* parent, const std::string& currentDirectory, bool customTimespans,
                      std::function<void()> setModified);
    ~CReportConfigPage() override;

    void SetConfiguration(CConfiguration* configuration) override { m_pConfiguration = configuration; }
    void LoadConfigItem(CConfigItem* item) override;

    CReportConfigPageLogic& Logic() { return *m_logic; }
    wxPropertyGridManager* Grid() const { return m_grid; }
    wxHtmlWindow* Help() const { return m_help; }
    // The grid's property of a row of the tables.
    wxPGProperty* Row(int row) const { return m_rows.at(static_cast<std::size_t>(row)); }
    wxPGProperty* Group(EGridGroup group) const { return m_groups.at(static_cast<std::size_t>(group)); }
    // The help page's address in the in-memory file system.
    static const char* HelpAddress();

private:
    void Build();
    void Place();
    int RowOf(const wxPGProperty* property) const;
    void OnChanged(wxPropertyGridEvent& event);
    void OnSelected(wxPropertyGridEvent& event);

    // IReportGridView
    void ShowGrid(bool grid) override;
    void SetRowValue(int row, const std::string& text) override;
    std::string GetRowValue(int row) const override;
    void SetRowLabel(int row, const std::string& label) override;
    void ShowRow(int row, bool show) override;
    void ShowGroup(EGridGroup group, bool show) override;
    // IReportRowDialogs
    bool EditTimeSpan(CReportConfigItem& item) override;
    bool EditTrafficType(CReportConfigItem& item) override;
    bool PickNames(CReportConfigItem& item, const std::vector<std::string>& names) override;
    bool EditADQuery(CReportConfigItem& item) override;

    wxPanel* m_panel;
    wxPropertyGridManager* m_grid = nullptr;
    wxHtmlWindow* m_help = nullptr;
    std::vector<wxPGProperty*> m_rows;
    std::vector<wxPGProperty*> m_groups;
    std::unique_ptr<CReportConfigPageLogic> m_logic;
    CConfiguration* m_pConfiguration = nullptr;
    bool m_loading = false;
};

}  // namespace gui
