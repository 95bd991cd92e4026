#pragma once

// The delivery page of the Templates tab: the kind of a delivery (a file in a
// folder, or an e-mail through an SMTP server) and the fields of that kind,
// written into the shown CDeliveryConfigItem on every change. The sender and
// the recipients are checked while they are typed and drawn green while
// valid, dark red while not; only a valid text is stored. Anonymous
// authentication greys the SMTP credentials. The toolkit's page builds the
// controls and calls the handlers below that no port notifies (the browse
// button, the size handler); everything else is bound here.

#include "core/DeliveryConfigItem.h"
#include "gui/logic/EditorPageParts.h"
#include "gui/logic/Ports.h"
#include "gui/logic/Services.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

// One address: exactly one "@", no ";", text on both sides of the "@".
bool IsValidSenderAddress(std::string_view utf8);
// At least 3 bytes, no leading ";", no ";;"; one address, or addresses
// joined by ";" (a trailing ";" is allowed).
bool IsValidRecipientList(std::string_view utf8);

// The page's controls by their dialog ids.
enum EDeliveryCtl : int {
    kDlvTypeLabel = 1022,
    kDlvType = 1023,
    kDlvFilenameLabel = 1042,
    kDlvFilename = 1043,
    kDlvFolderLabel = 1044,
    kDlvFolder = 1045,
    kDlvBrowse = 1046,
    kDlvRecipientsLabel = 1047,
    kDlvRecipients = 1048,
    kDlvSenderLabel = 1049,
    kDlvSender = 1050,
    kDlvSubject = 1051,
    kDlvServer = 1054,
    kDlvPort = 1055,
    kDlvEmailTextLabel = 1064,
    kDlvEmailText = 1066,
    kDlvServerLabel = 1067,
    kDlvPortLabel = 1068,
    kDlvUseTls = 1069,
    kDlvUserNameLabel = 1070,
    kDlvPasswordLabel = 1071,
    kDlvUserName = 1072,
    kDlvPassword = 1073,
    kDlvAnonymous = 1074,
    kDlvSubjectLabel = 1188,
};

// Where every control stands in a client area of `client`: the area less 7
// pixels a side, labels at its left, fields from 130 pixels in to its right,
// fixed tops; each control keeps its height (and the browse button and the
// port label their widths), as `sizeOf` gives them.
std::map<int, CtlRect> DeliveryPageLayout(CtlSize client, const std::function<CtlSize(int id)>& sizeOf);

struct DeliveryPageControls {
    IComboBox& type;
    IStatic& filenameLabel;
    ITextEdit& filename;
    IStatic& folderLabel;
    ITextEdit& folder;
    IButton& browse;
    IStatic& senderLabel;
    ITextEdit& sender;
    IEditColours& senderColours;
    IStatic& recipientsLabel;
    ITextEdit& recipients;
    IEditColours& recipientsColours;
    IStatic& emailTextLabel;
    ITextEdit& emailText;
    IStatic& subjectLabel;
    ITextEdit& subject;
    IStatic& serverLabel;
    ITextEdit& server;
    IStatic& portLabel;
    ITextEdit& port;
    ICheck& useTls;
    ICheck& anonymous;
    IStatic& userNameLabel;
    ITextEdit& userName;
    IEditColours& userNameColours;
    IStatic& passwordLabel;
    ITextEdit& password;
    IEditColours& passwordColours;
};

class CDeliveryPageLogic {
public:
    // `page` is the page's own window (hidden when no delivery is shown),
    // `header` the Templates tab's band; `setModified` marks the
    // configuration changed and `refreshDeliveryList` rebuilds the
    // "Deliveries" pane, whose icons show each delivery's kind.
    CDeliveryPageLogic(const DeliveryPageControls& controls, IWindow& page, IHeaderBand& header, IShell& shell,
                       std::function<void()> setModified, std::function<void()> refreshDeliveryList);
    ~CDeliveryPageLogic();
    CDeliveryPageLogic(const CDeliveryPageLogic&) = delete;
    CDeliveryPageLogic& operator=(const CDeliveryPageLogic&) = delete;

    // Fills the type box and sets the limits and styles of the edits.
    void Init();
    // Shows `item`; null empties the header and hides the page.
    void LoadConfigItem(CDeliveryConfigItem* item);
    CDeliveryConfigItem* Item() const { return m_pItem; }

    // The "..." button.
    void OnBrowse();

    bool SenderValid() const { return m_bSenderValid; }
    bool RecipientsValid() const { return m_bRecipientsValid; }

private:
    void ShowKind(int32_t kind);
    void PutMembers();
    void UpdateColours();
    void EnableCredentials(bool enable);
    void OnTypeChange();
    void OnPlainText(ITextEdit& edit, bool (*store)(CDeliveryConfigItem&, const std::string&));
    void OnPort();
    void OnEmailText();
    void OnSubject();
    void OnSender();
    void OnRecipients();
    void OnUseTls();
    void OnAnonymous();
    void Modified();
    std::vector<IWindow*> FileControls() const;
    std::vector<IWindow*> EmailControls() const;

    DeliveryPageControls m_c;
    IWindow& m_page;
    IHeaderBand& m_header;
    IShell& m_shell;
    std::function<void()> m_setModified;
    std::function<void()> m_refreshDeliveryList;
    CDeliveryConfigItem* m_pItem = nullptr;

    // What the controls show, as dialog data exchange keeps it.
    std::string m_filename;
    std::string m_folder;
    std::string m_sender;
    std::string m_recipients;
    std::string m_emailText;
    std::string m_subject;
    std::string m_server;
    std::string m_userName;
    std::string m_password;
    int32_t m_port = 25;
    bool m_useTls = false;
    bool m_anonymous = false;
    bool m_bSenderValid = false;
    bool m_bRecipientsValid = false;

    std::vector<std::unique_ptr<CTextUpdateCall>> m_textCalls;
    std::unique_ptr<CSelChangeCall> m_typeCall;
    std::unique_ptr<CClickedCall> m_tlsCall;
    std::unique_ptr<CClickedCall> m_anonymousCall;
};

}  // namespace gui
