#pragma once

// The consolidation group page on the Templates tab: the available and the
// member lists with the add and remove icons between them, bound to
// CConsolidationPageLogic. A click on an icon or a double click (or Enter)
// on a row moves the appliance.

#include "gui/logic/ConsolidationPage.h"
#include "gui/wx/WxControls.h"
#include "gui/wx/WxEditorPageParts.h"
#include "gui/wx/WxListView.h"

#include <memory>
#include <string>

namespace gui {

class CConsolidationConfigPage final : public guiwx::WxEditorPageBase {
public:
    // The icons come from `programFolder`.
    CConsolidationConfigPage(wxWindow* parent, std::function<wxRect()> area, IHeaderBand& header,
                             const std::string& programFolder, std::function<void()> setModified);
    ~CConsolidationConfigPage() override;

    void SetConfiguration(CConfiguration* configuration) override;
    void LoadConfigItem(CConfigItem* item) override;

    CConsolidationPageLogic& Logic() { return *m_logic; }
    guiwx::WxListView& AvailableList() { return m_available; }
    guiwx::WxListView& MemberList() { return m_members; }
    using WxEditorPageBase::Control;

private:
    void LayoutControls() override;

    guiwx::WxStatic m_availableLabel, m_membersLabel;
    guiwx::WxListView m_available, m_members;
    std::unique_ptr<CConsolidationPageLogic> m_logic;
};

}  // namespace gui
