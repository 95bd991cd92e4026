#pragma once

// The Active Directory server page in the Templates tab's editor area: the
// widgets of the page bound to CADServerPageLogic. It keeps the editor area's
// place when the tab is resized and lays its controls out with the anchor
// table.

#include "gui/logic/ADServerPageLogic.h"
#include "gui/logic/TemplatesLogic.h"
#include "gui/wx/WxAnchorLayout.h"
#include "gui/wx/WxControls.h"
#include "gui/wx/WxTextEdit.h"
#include "gui/wx/WxThreadPoster.h"

#include <wx/panel.h>

#include <functional>
#include <memory>

namespace guiwx {

class CADServerConfigPage final : public WxWindow, public gui::ITemplateEditorPage {
public:
    // Made in `holder` at `area`, hidden; `clients` null: CADClient.
    CADServerConfigPage(wxWindow* holder, std::function<wxRect()> area, gui::IMessageBoxes& boxes,
                        gui::IHeaderBand* header, std::function<void()> setModified,
                        gui::IADClientFactory* clients = nullptr);
    ~CADServerConfigPage() override;

    void SetConfiguration(CConfiguration*) override {}
    void LoadConfigItem(CConfigItem* item) override;

    gui::CADServerPageLogic& Logic() { return *m_logic; }
    wxPanel* Panel() const { return static_cast<wxPanel*>(Window()); }
    WxTextEdit& Server() { return *m_server; }
    WxTextEdit& Port() { return *m_port; }
    WxTextEdit& User() { return *m_user; }
    WxTextEdit& Password() { return *m_password; }
    WxCheck& UseSSL() { return *m_useSSL; }
    WxButton& Test() { return *m_test; }
    WxProgress& Progress() { return *m_progress; }

private:
    void Place();

    std::function<wxRect()> m_area;
    wxWeakRef<wxWindow> m_holder;
    std::unique_ptr<gui::IADClientFactory> m_ownClients;
    std::unique_ptr<WxStatic> m_serverLabel, m_portLabel, m_userLabel, m_passwordLabel;
    std::unique_ptr<WxTextEdit> m_server, m_port, m_user, m_password;
    std::unique_ptr<WxCheck> m_useSSL;
    std::unique_ptr<WxButton> m_test;
    std::unique_ptr<WxProgress> m_progress;
    std::unique_ptr<WxThreadPoster> m_poster;
    WxAnchorLayout m_anchors;
    std::unique_ptr<gui::CADServerPageLogic> m_logic;
};

}  // namespace guiwx
