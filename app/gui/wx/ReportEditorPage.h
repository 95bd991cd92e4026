#pragma once

// The report editor page on the Reports tab: the layout and Active Directory
// server combos, the Appliances, report data and Delivery lists under their
// dark blue bands with Add and Remove icons, Schedule and Run Now, laid out
// with fixed pixel offsets on every size. It binds the widgets to
// CReportEditorLogic and decides nothing itself.
//
// Schedule and Run Now make the report checks, then call the handlers set
// with GetLogic().SetScheduleHandler / SetRunNowHandler (nothing until
// then). Run Now's progress bar sits hidden in its button's row until a run
// shares the row between the busy button, the bar and Cancel.

#include "gui/logic/ReportEditorLogic.h"
#include "gui/wx/WxControls.h"
#include "gui/wx/WxListView.h"
#include "gui/wx/WxWindow.h"

#include <wx/generic/statbmpg.h>
#include <wx/imaglist.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace gui {

class CReportEditorPage final : public guiwx::WxWindow {
public:
    // Control ids of the dialog template the page follows.
    static constexpr int kLayoutComboId = 1025;
    static constexpr int kADServerComboId = 1030;
    static constexpr int kAppliancesId = 1135;
    static constexpr int kReportDataId = 1028;
    static constexpr int kDeliveriesId = 1029;
    static constexpr int kScheduleId = 1075;
    static constexpr int kRunNowId = 1000;
    static constexpr int kProgressId = 1112;

    // The page as a child of `parent`, hidden; `boxes`, `setModified` and
    // `showConfigItem` are the main dialog's; pictures from `programFolder`.
    CReportEditorPage(wxWindow* parent, IMessageBoxes& boxes, std::function<void()> setModified,
                      std::function<void(CConfigItem*)> showConfigItem, const std::string& programFolder);
    ~CReportEditorPage() override;
    CReportEditorPage(const CReportEditorPage&) = delete;
    CReportEditorPage& operator=(const CReportEditorPage&) = delete;

    CReportEditorLogic& GetLogic() { return *m_logic; }
    wxPanel* Widget() const { return static_cast<wxPanel*>(Window()); }

    guiwx::WxComboBox& LayoutCombo() { return *m_layout; }
    guiwx::WxComboBox& ADServerCombo() { return *m_adServer; }
    guiwx::WxListView& ListView(EEditorList list);
    guiwx::WxButton& ScheduleButton() { return *m_schedule; }
    guiwx::WxButton& RunNowButton() { return *m_runNow; }
    guiwx::WxProgress& Progress() { return *m_progress; }
    guiwx::WxHeaderBand& ReportDataBand() { return *m_bands[1]; }
    // The Add and Remove icons of a list.
    wxWindow* AddIcon(EEditorList list) const;
    wxWindow* RemoveIcon(EEditorList list) const;

    // Lays the controls out for the page's current size.
    void Layout();
    // Runs at the end of every Layout (Run Now places its row over it).
    void SetAfterLayout(std::function<void()> afterLayout) { m_afterLayout = std::move(afterLayout); }

private:
    class ListImages;
    class Forwarders;
    wxGenericStaticBitmap* MakeIcon(wxWindow* band, const wxBitmap& picture, ETextId tip,
                                    std::function<void()> clicked, bool hidden);
    void BindList(EEditorList list);

    std::function<void()> m_afterLayout;
    std::unique_ptr<wxImageList> m_images;
    wxStaticBox* m_content = nullptr;
    wxStaticText* m_layoutLabel = nullptr;
    wxStaticText* m_adServerLabel = nullptr;
    std::array<std::unique_ptr<guiwx::WxHeaderBand>, 3> m_bands;
    std::array<std::unique_ptr<guiwx::WxListView>, 3> m_lists;
    std::array<std::unique_ptr<ListImages>, 3> m_listImages;
    std::array<wxWeakRef<wxGenericStaticBitmap>, 3> m_addIcons;
    std::array<wxWeakRef<wxGenericStaticBitmap>, 3> m_createIcons;
    std::array<wxWeakRef<wxGenericStaticBitmap>, 3> m_removeIcons;
    std::unique_ptr<guiwx::WxComboBox> m_layout;
    std::unique_ptr<guiwx::WxComboBox> m_adServer;
    std::unique_ptr<guiwx::WxButton> m_schedule;
    std::unique_ptr<guiwx::WxButton> m_runNow;
    std::unique_ptr<guiwx::WxProgress> m_progress;
    std::unique_ptr<guiwx::WxPopupMenus> m_menus;
    CSystemEnv m_env;
    std::unique_ptr<CReportEditorLogic> m_logic;
    std::unique_ptr<Forwarders> m_forwarders;
};

}  // namespace gui
