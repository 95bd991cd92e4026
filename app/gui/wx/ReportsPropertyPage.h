#pragma once

// The second tab's page, "Reports": the list of reports under a dark blue
// band with the create and delete icons, a thin line, the header band that
// names the selected report and the report editor page below it. It binds
// the widgets to CReportsLogic and decides nothing itself.

#include "gui/logic/ReportsLogic.h"
#include "gui/wx/ReportEditorPage.h"
#include "gui/wx/ReportRunners.h"
#include "gui/wx/WxControls.h"
#include "gui/wx/WxListView.h"
#include "gui/wx/WxTabControl.h"

#include <wx/generic/statbmpg.h>

#include <functional>
#include <memory>
#include <string>

namespace gui {

class CReportsPropertyPage final : public guiwx::WxTabPage {
public:
    static constexpr int kListId = 1028;

    // Builds the page in `holder` (from the tab control); the arguments are
    // the main dialog's. The pictures come from `programFolder`.
    CReportsPropertyPage(wxWindow* holder, IMessageBoxes& boxes, std::function<void()> setModified,
                         std::function<void(CConfigItem*)> showConfigItem, const std::string& programFolder);
    ~CReportsPropertyPage() override;
    CReportsPropertyPage(const CReportsPropertyPage&) = delete;
    CReportsPropertyPage& operator=(const CReportsPropertyPage&) = delete;

    // The main dialog's configuration, once it has been read.
    void SetConfiguration(CConfiguration* configuration);

    CReportsLogic& GetLogic() { return *m_logic; }
    CReportEditorPage& GetEditorPage() { return *m_editor; }
    CReportRunners& GetRunners() { return *m_runners; }
    guiwx::WxListView& ListView() { return *m_list; }
    guiwx::WxHeaderBand& Header() { return *m_header; }
    wxWindow* CreateIcon() const { return m_createIcon.get(); }
    wxWindow* DeleteIcon() const { return m_deleteIcon.get(); }

private:
    void Layout();
    // "ID" keeps its width, "Description" takes the rest of the rows'.
    void SizeColumns();
    wxGenericStaticBitmap* MakeIcon(wxWindow* band, const wxBitmap& picture, ETextId tip, bool create);

    std::unique_ptr<guiwx::WxHeaderBand> m_band;
    std::unique_ptr<guiwx::WxListView> m_list;
    wxWindow* m_line = nullptr;
    std::unique_ptr<guiwx::WxHeaderBand> m_header;
    wxWeakRef<wxGenericStaticBitmap> m_createIcon;
    wxWeakRef<wxGenericStaticBitmap> m_deleteIcon;
    std::unique_ptr<guiwx::WxPopupMenus> m_menus;
    std::unique_ptr<CReportEditorPage> m_editor;
    std::unique_ptr<CReportRunners> m_runners;  // goes before the page it serves
    std::unique_ptr<CReportsLogic> m_logic;
};

}  // namespace gui
