#pragma once

// CBoxImportDlg: the modal dialog "Import Appliance(s) from Fleetdeck". The
// widgets only: what Connect, the check boxes and OK do is decided by
// CBoxImportLogic. ShowModal returns wxID_OK when appliances may have been
// added to the configuration, wxID_CANCEL otherwise.

#include "gui/logic/BoxImportLogic.h"
#include "gui/logic/TemplatesLogic.h"
#include "gui/wx/WxCheckTreeView.h"
#include "gui/wx/WxMessageBoxes.h"
#include "gui/wx/WxTextEdit.h"

#include <wx/dialog.h>

#include <memory>

namespace gui {

class CBoxImportDlg final : public wxDialog {
public:
    static constexpr int kIdAddress = 1156;
    static constexpr int kIdLogin = 1157;
    static constexpr int kIdPassword = 1158;
    static constexpr int kIdConnect = 1133;
    static constexpr int kIdTree = 1117;

    explicit CBoxImportDlg(wxWindow* parent);
    ~CBoxImportDlg() override;

    // The configuration that receives the appliances; set before ShowModal.
    CConfiguration* m_pConfiguration = nullptr;

    int ShowModal() override;

    guiwx::WxTextEdit& Address() { return *m_address; }
    guiwx::WxTextEdit& Login() { return *m_login; }
    guiwx::WxTextEdit& Password() { return *m_password; }
    guiwx::WxCheckTreeView& Tree() { return *m_tree; }
    wxButton* ConnectButton() const { return m_connect; }
    CBoxImportLogic& Logic() { return *m_logic; }

private:
    void OnConnect();
    void OnOK();

    std::unique_ptr<guiwx::WxTextEdit> m_address;
    std::unique_ptr<guiwx::WxTextEdit> m_login;
    std::unique_ptr<guiwx::WxTextEdit> m_password;
    std::unique_ptr<guiwx::WxCheckTreeView> m_tree;
    wxButton* m_connect = nullptr;
    guiwx::WxMessageBoxes m_boxes;
    std::unique_ptr<CBoxImportLogic> m_logic;
};

// Runs the dialog over `parent` for the Templates tab's import command.
CTemplatesLogic::ImportRunner BoxImportRunner(wxWindow* parent);

}  // namespace gui
