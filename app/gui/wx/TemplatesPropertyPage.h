#pragma once

// The first tab's page: the outlook bar with the six item panes, the header
// band and the editor area, bound to CTemplatesLogic. The page only wires the
// widgets to the logic; what a click, key or menu does is decided there.

#include "gui/logic/ItemPane.h"
#include "gui/logic/TemplatesLogic.h"
#include "gui/wx/ApplianceConfigPage.h"
#include "gui/wx/ADServerConfigPage.h"
#include "gui/wx/ReportConfigPage.h"
#include "gui/wx/WxControls.h"
#include "gui/wx/WxTabControl.h"
#include "gui/wx/WxTemplatesPanes.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace gui {

class CTemplatesPropertyPage final : public guiwx::WxTabPage, private IWindowEvents {
public:
    // Builds the page in `holder` (from the tab control). `boxes` and
    // `setModified` are the main dialog's; the pictures come from `programFolder`.
    CTemplatesPropertyPage(wxWindow* holder, IMessageBoxes& boxes, std::function<void()> setModified,
                           const std::string& programFolder);
    ~CTemplatesPropertyPage() override;
    CTemplatesPropertyPage(const CTemplatesPropertyPage&) = delete;
    CTemplatesPropertyPage& operator=(const CTemplatesPropertyPage&) = delete;

    // Fills the panes and opens on the first appliance; called once the
    // main dialog has read the configuration.
    void SetConfiguration(CConfiguration* configuration);

    CTemplatesLogic& GetLogic() { return *m_logic; }
    guiwx::WxTemplatesPanes& GetPanes() { return *m_panes; }
    // The list pane of a list kind.
    guiwx::WxListPane& ListPane(ETemplateKind kind);

private:
    // The tab was shown or hidden.
    void OnShown(bool shown) override;

    CSystemEnv m_env;
    std::unique_ptr<guiwx::WxTemplatesPanes> m_panes;
    std::unique_ptr<guiwx::WxPopupMenus> m_menus;
    // The editor pages, made in the panes' editor area; they outlive the
    // logic that points at them.
    // Appliance page.
    CNetworkCollectorFactory m_collectorFactory;
    std::unique_ptr<CApplianceConfigPage> m_appliancePage;

public:
    CApplianceConfigPage* AppliancePage() const { return m_appliancePage.get(); }

private:

    // Delivery, layout and consolidation group pages.
public:
    class CDeliveryConfigPage* DeliveryPage() const { return m_deliveryPage.get(); }
    class CCustomizationConfigPage* LayoutPage() const { return m_layoutPage.get(); }
    class CConsolidationConfigPage* ConsolidationPage() const { return m_consolidationPage.get(); }

private:
    std::unique_ptr<IShell> m_pageShell;
    std::unique_ptr<class CDeliveryConfigPage> m_deliveryPage;
    std::unique_ptr<class CCustomizationConfigPage> m_layoutPage;
    std::unique_ptr<class CConsolidationConfigPage> m_consolidationPage;

    // Active Directory server page.
    std::unique_ptr<guiwx::CADServerConfigPage> m_adServerPage;

    // Report data page.
    std::unique_ptr<CReportConfigPage> m_reportDataPage;
    void PlaceReportDataPage();
    void OnReportDataCharHook(wxKeyEvent& event);

public:
    CReportConfigPage* ReportDataPage() { return m_reportDataPage.get(); }

private:
    std::array<ITemplateEditorPage*, kTemplateKindCount> m_editorPages{};
    std::unique_ptr<CTemplatesLogic> m_logic;
    // Declared after the logic and the panes they forward to: they go first.
    std::array<std::unique_ptr<CListPaneLogic>, kTemplateKindCount> m_listPanes;
    std::unique_ptr<CTreePaneLogic> m_treePane;
};

}  // namespace gui
