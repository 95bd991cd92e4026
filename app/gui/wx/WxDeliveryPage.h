#pragma once

// The delivery page on the Templates tab: the controls of a file and of an
// e-mail delivery, bound to CDeliveryPageLogic. The sender and recipients
// edits take their colours from the logic's checks.

#include "gui/logic/DeliveryPage.h"
#include "gui/wx/WxControls.h"
#include "gui/wx/WxEditorPageParts.h"
#include "gui/wx/WxTextEdit.h"

#include <memory>

namespace gui {

class CDeliveryConfigPage final : public guiwx::WxEditorPageBase {
public:
    CDeliveryConfigPage(wxWindow* parent, std::function<wxRect()> area, IHeaderBand& header, IShell& shell,
                        std::function<void()> setModified, std::function<void()> refreshDeliveryList);
    ~CDeliveryConfigPage() override;

    void SetConfiguration(CConfiguration*) override {}
    void LoadConfigItem(CConfigItem* item) override;

    CDeliveryPageLogic& Logic() { return *m_logic; }
    // The widget of a control by its dialog id (EDeliveryCtl).
    using WxEditorPageBase::Control;

private:
    void LayoutControls() override;

    guiwx::WxComboBox m_type;
    guiwx::WxStatic m_typeLabel, m_filenameLabel, m_folderLabel, m_senderLabel, m_recipientsLabel, m_emailTextLabel,
        m_subjectLabel, m_serverLabel, m_portLabel, m_userNameLabel, m_passwordLabel;
    guiwx::WxTextEdit m_filename, m_folder, m_sender, m_recipients, m_emailText, m_subject, m_server, m_port,
        m_userName, m_password;
    guiwx::WxButton m_browse;
    guiwx::WxCheck m_useTls, m_anonymous;
    guiwx::WxEditColours m_senderColours, m_recipientsColours, m_userNameColours, m_passwordColours;
    std::unique_ptr<CDeliveryPageLogic> m_logic;
};

}  // namespace gui
