/*
 * Builds the wx controls of the delivery editor page and connects them to CDeliveryPageLogic. The
 * constructor makes the controls on the base class's panel, registers them by id with their best
 * size, creates and initialises the logic, and ends with Ready. From then on a size event of the
 * panel leads to LayoutControls, where DeliveryPageLayout works out the rectangles and Place
 * applies them. Configuration items come in through LoadConfigItem, which checks their type before
 * the logic sees them.
 */
#include "gui/wx/WxDeliveryPage.h"

#include "gui/logic/Texts.h"

namespace gui {

namespace {

std::string Str(ETextId id) { return std::string(Text(id)); }

}  // namespace

// The base is constructed first, so Panel() already exists for the member initialisers. Members
// are built in the order the header declares them: the colour objects must stay declared after the
// edits, because they take the edits' widgets.
CDeliveryConfigPage::CDeliveryConfigPage(wxWindow* parent, std::function<wxRect()> area, IHeaderBand& header,
                                         IShell& shell, std::function<void()> setModified,
                                         std::function<void()> refreshDeliveryList)
    : WxEditorPageBase(parent, std::move(area)),
      m_type(Panel(), kDlvType, false),
      m_typeLabel(Panel(), kDlvTypeLabel, Str(ETextId::DeliveryLabelType)),
      m_filenameLabel(Panel(), kDlvFilenameLabel, Str(ETextId::DeliveryLabelFilename)),
      m_folderLabel(Panel(), kDlvFolderLabel, Str(ETextId::DeliveryLabelFolder)),
      m_senderLabel(Panel(), kDlvSenderLabel, Str(ETextId::DeliveryLabelSender)),
      m_recipientsLabel(Panel(), kDlvRecipientsLabel, Str(ETextId::DeliveryLabelRecipients)),
      m_emailTextLabel(Panel(), kDlvEmailTextLabel, Str(ETextId::DeliveryLabelEmailText)),
      m_subjectLabel(Panel(), kDlvSubjectLabel, Str(ETextId::DeliveryLabelSubject)),
      m_serverLabel(Panel(), kDlvServerLabel, Str(ETextId::DeliveryLabelServer)),
      m_portLabel(Panel(), kDlvPortLabel, Str(ETextId::DeliveryLabelPort)),
      m_userNameLabel(Panel(), kDlvUserNameLabel, Str(ETextId::DeliveryLabelUserName)),
      m_passwordLabel(Panel(), kDlvPasswordLabel, Str(ETextId::DeliveryLabelPassword)),
      m_filename(Panel(), kDlvFilename, guiwx::EEditKind::SingleLine),
      m_folder(Panel(), kDlvFolder, guiwx::EEditKind::SingleLine),
      m_sender(Panel(), kDlvSender, guiwx::EEditKind::SingleLine),
      m_recipients(Panel(), kDlvRecipients, guiwx::EEditKind::SingleLine),
      m_emailText(Panel(), kDlvEmailText, guiwx::EEditKind::MultiLine, wxTE_RICH2 | wxVSCROLL),
      m_subject(Panel(), kDlvSubject, guiwx::EEditKind::SingleLine),
      m_server(Panel(), kDlvServer, guiwx::EEditKind::SingleLine),
      m_port(Panel(), kDlvPort, guiwx::EEditKind::SingleLine),
      m_userName(Panel(), kDlvUserName, guiwx::EEditKind::SingleLine),
      m_password(Panel(), kDlvPassword, guiwx::EEditKind::Password),
      m_browse(Panel(), kDlvBrowse, Str(ETextId::DeliveryButtonBrowse), wxBU_EXACTFIT),
      m_useTls(Panel(), kDlvUseTls, guiwx::WxCheck::EKind::CheckBox, Str(ETextId::DeliveryCheckTls)),
      m_anonymous(Panel(), kDlvAnonymous, guiwx::WxCheck::EKind::CheckBox, Str(ETextId::DeliveryCheckAnonymous)),
      m_senderColours(m_sender.Widget()),
      m_recipientsColours(m_recipients.Widget()),
      m_userNameColours(m_userName.Widget()),
      m_passwordColours(m_password.Widget()) {
    m_recipients.Widget()->SetToolTip(guiwx::ToWx(Str(ETextId::DeliveryRecipientsHint)));
    // A new control must be added to this list too. Without it NaturalSize returns a default
    // CtlSize for its id, and Place finds no window to move.
    for (guiwx::WxWindow* control :
         std::initializer_list<guiwx::WxWindow*>{&m_type, &m_typeLabel, &m_filenameLabel, &m_folderLabel, &m_senderLabel,
                                                 &m_recipientsLabel, &m_emailTextLabel, &m_subjectLabel, &m_serverLabel,
                                                 &m_portLabel, &m_userNameLabel, &m_passwordLabel, &m_filename,
                                                 &m_folder, &m_sender, &m_recipients, &m_emailText, &m_subject,
                                                 &m_server, &m_port, &m_userName, &m_password, &m_browse, &m_useTls,
                                                 &m_anonymous}) {
        // The size is taken before the logic's Init runs, so nothing that Init puts into a control
        // changes the size the layout works with.
        Keep(control->Window()->GetId(), control->Window());
    }
    // The values are matched to the members of DeliveryPageControls by position, so both orders
    // must change together. m_typeLabel is not passed on; it is kept for the layout alone.
    m_logic = std::make_unique<CDeliveryPageLogic>(
        DeliveryPageControls{m_type,           m_filenameLabel,     m_filename,       m_folderLabel,   m_folder,
                             m_browse,         m_senderLabel,       m_sender,         m_senderColours, m_recipientsLabel,
                             m_recipients,     m_recipientsColours, m_emailTextLabel, m_emailText,     m_subjectLabel,
                             m_subject,        m_serverLabel,       m_server,         m_portLabel,     m_port,
                             m_useTls,         m_anonymous,         m_userNameLabel,  m_userName,      m_userNameColours,
                             m_passwordLabel,  m_password,          m_passwordColours},
        *this, header, shell, std::move(setModified), std::move(refreshDeliveryList));
    m_logic->Init();
    Listen(m_browse.Widget(), wxEVT_BUTTON, [this](wxCommandEvent&) { m_logic->OnBrowse(); });
    // Must stay last: it calls LayoutControls, which needs the sizes kept above, and it lets size
    // events through from here on.
    Ready();
}

// Members go in reverse order of declaration, so m_logic, declared last, is destroyed before the
// controls it was given.
CDeliveryConfigPage::~CDeliveryConfigPage() = default;

// The type code is checked before the static_cast, which checks nothing itself. A null item or one
// of another type, such as a customization item, reaches the logic as nullptr.
void CDeliveryConfigPage::LoadConfigItem(CConfigItem* item) {
    m_logic->LoadConfigItem(item != nullptr && item->GetTypeCode() == kConfigTypeDelivery ? static_cast<CDeliveryConfigItem*>(item) : nullptr);
}

void CDeliveryConfigPage::LayoutControls() {
    wxPanel* panel = Panel();
    if (panel == nullptr) return;
    const wxSize client = panel->GetClientSize();
    // The layout is given the sizes recorded by Keep, not the current ones, so repeated resizing
    // does not build on the results of the last layout.
    Place(DeliveryPageLayout({client.x, client.y}, [this](int id) { return NaturalSize(id); }));
}

}  // namespace gui
