/*
 * Edits one delivery item, either a folder or an e-mail delivery, directly as the user types.
 * LoadConfigItem copies the item into members and from there into the controls; the constructor
 * binds each control to a handler that writes changes back to the item and calls Modified. Setting
 * a control may itself raise a notification, so the handlers compare values before they report a
 * change. Sender and recipients are stored only while they pass their check, and their colour
 * shows the result. Init must run before the first item is loaded, since it fills the type box and
 * limits the edits.
 */
#include "gui/logic/DeliveryPage.h"

#include "core/RegistryConfigReader.h"
#include "gui/logic/Texts.h"

#include <algorithm>
#include <utility>

namespace gui {

namespace {

std::string Str(ETextId id) { return std::string(Text(id)); }

// The match is exact and the first one wins; -1 means that no entry has this text.
int FindEntry(const IComboBox& box, const std::string& text) {
    for (int i = 0; i < box.GetCount(); ++i) {
        if (box.GetLBText(i) == text) return i;
    }
    return -1;
}

}  // namespace

// Asks for exactly one '@' with at least one byte on either side: "a@b" passes, "@b", "a@" and
// "a@b@c" do not. A ';' is refused because it separates recipients and a sender is a single
// address.
bool IsValidSenderAddress(std::string_view utf8) {
    if (utf8.find(';') != std::string_view::npos) return false;
    if (std::count(utf8.begin(), utf8.end(), '@') != 1) return false;
    const std::size_t at = utf8.find('@');
    // For "a@" the '@' is at 1 and the size is 2, so 2 < 2 fails and the missing domain is caught.
    return at > 0 && at + 1 < utf8.size();
}

// Three bytes is the shortest address, "a@b". Empty entries at the front or in the middle are
// refused, but one ';' at the end is accepted.
bool IsValidRecipientList(std::string_view utf8) {
    if (utf8.size() < 3 || utf8.front() == ';' || utf8.find(";;") != std::string_view::npos) return false;
    if (utf8.find(';') == std::string_view::npos) return IsValidSenderAddress(utf8);
    std::size_t start = 0;
    // "a@b;c@d" is checked as bytes 0 to 2 and 4 to 6. For "a@b;" the start moves to 4, the size
    // of the text, and the loop ends without looking at an empty last part.
    while (start < utf8.size()) {
        std::size_t end = utf8.find(';', start);
        if (end == std::string_view::npos) end = utf8.size();
        const std::string_view part = utf8.substr(start, end - start);
        if (!part.empty() && !IsValidSenderAddress(part)) return false;
        start = end + 1;
    }
    return true;
}

// Works down the page with `top` as the running row position, so the order of the blocks below is
// the order on screen. Only the controls' sizes are asked for; every position comes from the
// client width and the row heights.
std::map<int, CtlRect> DeliveryPageLayout(CtlSize client, const std::function<CtlSize(int id)>& sizeOf) {
    const int left = 7;
    const int right = client.width - 7;
    const int field = left + 130;
    std::map<int, CtlRect> rects;
    // Rows keep their pitch while the controls fit in it and move down
    // where the toolkit's controls are taller, so that none overlap; labels
    // are centred on their row. The folder and the e-mail fields share rows.
    int top = 26;
    // The tallest of the given controls sets the row height. Labels are not among them, they are
    // centred on the result.
    auto height = [&](std::initializer_list<int> ids) {
        int most = 0;
        for (int id : ids) most = std::max(most, sizeOf(id).height);
        return most;
    };
    // A 16 pixel label in a 24 pixel row starts 4 pixels below the row's top. A width of 0 stands
    // for the label's own width as LabelWidth gives it.
    auto label = [&](int id, int rowTop, int rowHeight, int width = 0) {
        const CtlSize size = sizeOf(id);
        rects[id] = {left, rowTop + (rowHeight - size.height) / 2, width != 0 ? width : LabelWidth(size.width),
                     size.height};
    };
    // Takes the left and right edges, not a width, so neighbours in a row can share an edge.
    auto wide = [&](int id, int rowTop, int from, int to) { rects[id] = {from, rowTop, to - from, sizeOf(id).height}; };
    // Lays out one row of `rowHeight` at `top` and moves `top` on.
    auto next = [&](int rowHeight, int pitch) { top += std::max(pitch, rowHeight + kRowGap); };

    // The first row starts at 26 and the second at 59, as long as the type box and the row gap fit
    // into the pitch of 33.
    int h = height({kDlvType});
    label(kDlvTypeLabel, top, h);
    wide(kDlvType, top, field, right);
    next(h, 33);
    // Both kinds are laid out on the same row; ShowKind shows only one of them at a time. The
    // height covers both edits, so the row does not move when the kind changes.
    h = height({kDlvFilename, kDlvSender});
    label(kDlvFilenameLabel, top, h);
    label(kDlvSenderLabel, top, h);
    wide(kDlvFilename, top, field, right);
    wide(kDlvSender, top, field, right);
    next(h, 33);
    h = height({kDlvFolder, kDlvBrowse, kDlvRecipients});
    label(kDlvFolderLabel, top, h);
    label(kDlvRecipientsLabel, top, h);
    const CtlSize browse = sizeOf(kDlvBrowse);
    // The button ends at the right margin and the folder edit stops where it begins. The
    // recipients on the same row have no button and use the full width.
    rects[kDlvBrowse] = {right - browse.width, top, browse.width, browse.height};
    wide(kDlvFolder, top, field, right - browse.width);
    wide(kDlvRecipients, top, field, right);
    next(h, 33);
    h = height({kDlvSubject});
    label(kDlvSubjectLabel, top, h);
    wide(kDlvSubject, top, field, right);
    next(h, 32);
    h = sizeOf(kDlvEmailTextLabel).height;
    label(kDlvEmailTextLabel, top, h);
    // The label stands right above its box.
    top += std::max(18, h + 2);
    // Four times the height of a one-line edit, so the box grows with the toolkit's font: an edit
    // of 24 gives a box of 96.
    h = 4 * sizeOf(kDlvSubject).height;
    rects[kDlvEmailText] = {left, top, right - left, h};
    next(h, 104);
    h = height({kDlvServer, kDlvPort});
    // The width is given here so that this label ends one row gap before the server edit, whatever
    // its text would need.
    label(kDlvServerLabel, top, h, field - left - kRowGap);
    wide(kDlvServer, top, field, right - 130);
    const CtlSize portLabel = sizeOf(kDlvPortLabel);
    // With a client width of 500 the server edit ends at 363 and this label starts at 376. The
    // port edit takes what is left between the label and the right margin, so the label's
    // rectangle must be set before it.
    rects[kDlvPortLabel] = {right - left - 110, top + (h - portLabel.height) / 2, portLabel.width, portLabel.height};
    wide(kDlvPort, top, rects[kDlvPortLabel].Right() + 10, right);
    next(h, 34);
    h = height({kDlvUseTls});
    wide(kDlvUseTls, top, field, right);
    next(h, 24);
    h = height({kDlvAnonymous});
    wide(kDlvAnonymous, top, field, right);
    next(h, 30);
    h = height({kDlvUserName});
    label(kDlvUserNameLabel, top, h);
    wide(kDlvUserName, top, field, right);
    next(h, 34);
    h = height({kDlvPassword});
    label(kDlvPasswordLabel, top, h);
    wide(kDlvPassword, top, field, right);
    return rects;
}

CDeliveryPageLogic::CDeliveryPageLogic(const DeliveryPageControls& controls, IWindow& page, IHeaderBand& header,
                                       IShell& shell, std::function<void()> setModified,
                                       std::function<void()> refreshDeliveryList)
    : m_c(controls),
      m_page(page),
      m_header(header),
      m_shell(shell),
      m_setModified(std::move(setModified)),
      m_refreshDeliveryList(std::move(refreshDeliveryList)) {
    // Each handler lives in an object of its own on the heap. The edit keeps a plain pointer to
    // it, which stays valid when the vector grows.
    auto text = [this](ITextEdit& edit, std::function<void()> call) {
        m_textCalls.push_back(std::make_unique<CTextUpdateCall>(std::move(call)));
        edit.BindTextEvents(m_textCalls.back().get());
    };
    // The five plain edits share OnPlainText and differ only in the function that compares and
    // stores. It returns true only when the item was really changed.
    text(m_c.folder, [this] {
        OnPlainText(m_c.folder, [](CDeliveryConfigItem& item, const std::string& value) {
            if (value == item.GetDirectory().CStr()) return false;
            item.SetDirectory(CBasicString(value.c_str()));
            return true;
        });
    });
    text(m_c.filename, [this] {
        OnPlainText(m_c.filename, [](CDeliveryConfigItem& item, const std::string& value) {
            if (value == item.GetFilename().CStr()) return false;
            item.SetFilename(CBasicString(value.c_str()));
            return true;
        });
    });
    text(m_c.server, [this] {
        OnPlainText(m_c.server, [](CDeliveryConfigItem& item, const std::string& value) {
            if (value == item.GetSMTPServerAddress().CStr()) return false;
            item.SetSMTPServerAddress(CBasicString(value.c_str()));
            return true;
        });
    });
    // The edits hold no more than the protection takes, so the setters do not refuse.
    text(m_c.userName, [this] {
        OnPlainText(m_c.userName, [](CDeliveryConfigItem& item, const std::string& value) {
            return value != item.GetSMTPUsername().CStr() && item.SetSMTPUsername(CBasicString(value.c_str())).IsOk();
        });
    });
    text(m_c.password, [this] {
        OnPlainText(m_c.password, [](CDeliveryConfigItem& item, const std::string& value) {
            return value != item.GetSMTPPassword().CStr() && item.SetSMTPPassword(CBasicString(value.c_str())).IsOk();
        });
    });
    // These edits have handlers of their own, because they parse a number, compare with a member
    // or check the text first.
    text(m_c.port, [this] { OnPort(); });
    text(m_c.emailText, [this] { OnEmailText(); });
    text(m_c.subject, [this] { OnSubject(); });
    text(m_c.sender, [this] { OnSender(); });
    text(m_c.recipients, [this] { OnRecipients(); });
    m_typeCall = std::make_unique<CSelChangeCall>([this] { OnTypeChange(); });
    m_c.type.BindComboEvents(m_typeCall.get());
    m_tlsCall = std::make_unique<CClickedCall>([this] { OnUseTls(); });
    m_c.useTls.BindCheckEvents(m_tlsCall.get());
    m_anonymousCall = std::make_unique<CClickedCall>([this] { OnAnonymous(); });
    m_c.anonymous.BindCheckEvents(m_anonymousCall.get());
}

// The handlers capture `this` and belong to this object, while the controls are only referenced.
// Unbinding here keeps a later notification from reaching a destroyed handler.
CDeliveryPageLogic::~CDeliveryPageLogic() {
    for (ITextEdit* edit : {&m_c.folder, &m_c.filename, &m_c.server, &m_c.userName, &m_c.password, &m_c.port,
                            &m_c.emailText, &m_c.subject, &m_c.sender, &m_c.recipients}) {
        edit->BindTextEvents(nullptr);
    }
    m_c.type.BindComboEvents(nullptr);
    m_c.useTls.BindCheckEvents(nullptr);
    m_c.anonymous.BindCheckEvents(nullptr);
}

void CDeliveryPageLogic::Init() {
    // The box sorts its entries: "EMAIL" comes first.
    m_c.type.ResetContent();
    // Index -1 appends, so the entries stand in the order of these two lines. The rest of the page
    // finds them by text and does not depend on their positions.
    m_c.type.InsertString(-1, Str(ETextId::DeliveryTypeEmail));
    m_c.type.InsertString(-1, Str(ETextId::DeliveryTypeFile));
    m_c.filename.LimitToField(EField::DeliveryFilename);
    m_c.folder.LimitToField(EField::DeliveryDirectory);
    m_c.sender.LimitToField(EField::DeliverySender);
    m_c.recipients.LimitToField(EField::DeliveryReceivers);
    m_c.emailText.LimitToField(EField::DeliveryEmailText);
    m_c.subject.LimitToField(EField::DeliveryEmailSubject);
    m_c.server.LimitToField(EField::DeliverySMTPServerAddress);
    m_c.userName.LimitToField(EField::DeliverySMTPUsername);
    m_c.password.LimitToField(EField::DeliverySMTPPassword);
    // Gives the checked edits and the credentials their colours before any item is loaded.
    UpdateColours();
}

// The type box and its label are in neither of the two lists, so they stay visible for every kind.
std::vector<IWindow*> CDeliveryPageLogic::FileControls() const {
    return {&m_c.filenameLabel, &m_c.filename, &m_c.folderLabel, &m_c.folder, &m_c.browse};
}

std::vector<IWindow*> CDeliveryPageLogic::EmailControls() const {
    return {&m_c.senderLabel,   &m_c.sender,       &m_c.recipientsLabel, &m_c.recipients,    &m_c.emailTextLabel,
            &m_c.emailText,     &m_c.subjectLabel, &m_c.subject,         &m_c.serverLabel,   &m_c.server,
            &m_c.portLabel,     &m_c.port,         &m_c.useTls,          &m_c.anonymous,     &m_c.userNameLabel,
            &m_c.userName,      &m_c.passwordLabel, &m_c.password};
}

// Kind 0 hides both sets. Any other unknown kind returns early and leaves what is shown as it was.
void CDeliveryPageLogic::ShowKind(int32_t kind) {
    if (kind != 0 && kind != kDeliveryTypeFolder && kind != kDeliveryTypeEmail) return;
    for (IWindow* window : FileControls()) window->Show(kind == kDeliveryTypeFolder);
    for (IWindow* window : EmailControls()) window->Show(kind == kDeliveryTypeEmail);
}

void CDeliveryPageLogic::LoadConfigItem(CDeliveryConfigItem* item) {
    // Set before any control is touched, because the edits notify while they are filled and their
    // handlers write to m_pItem. With the old item still in place they would store the new texts
    // there.
    m_pItem = item;
    if (item == nullptr) {
        m_header.SetText(Str(ETextId::NoTemplateSelected));
        m_page.Show(false);
        return;
    }
    // A kind that is neither folder nor e-mail leaves the selection of the type box alone.
    const int32_t kind = item->GetType();
    if (kind == kDeliveryTypeFolder) {
        m_c.type.SetCurSel(FindEntry(m_c.type, Str(ETextId::DeliveryTypeFile)));
    } else if (kind == kDeliveryTypeEmail) {
        m_c.type.SetCurSel(FindEntry(m_c.type, Str(ETextId::DeliveryTypeEmail)));
    }
    ShowKind(kind);

    m_folder = item->GetDirectory().CStr();
    m_filename = item->GetFilename().CStr();
    // Straight into their edits: the checks run and colour them, and as
    // the texts are the page's own already, nothing is marked modified.
    m_sender = item->GetSender().CStr();
    m_c.sender.SetText(m_sender);
    m_recipients = item->GetReceivers().CStr();
    m_c.recipients.SetText(m_recipients);
    m_emailText = item->GetEmailText().CStr();
    m_subject = item->GetEmailSubject();
    m_server = item->GetSMTPServerAddress().CStr();
    m_userName = item->GetSMTPUsername().CStr();
    m_password = item->GetSMTPPassword().CStr();
    m_port = item->GetSMTPServerPort();
    m_useTls = item->GetSMTPUseTLS();
    m_anonymous = item->GetSMTPAnonymousAuth();
    EnableCredentials(!m_anonymous);
    // By now every member must hold the new item's value. A text put into an edit can come back
    // through its handler, and a value left over from the previous item would be stored in this
    // one.
    PutMembers();
}

// Sender and recipients are left out because LoadConfigItem sets their edits directly. When
// OnBrowse calls this, a half typed address that has not been stored therefore stays in its edit.
void CDeliveryPageLogic::PutMembers() {
    PutText(m_c.filename, m_filename);
    PutText(m_c.folder, m_folder);
    PutText(m_c.emailText, m_emailText);
    PutText(m_c.subject, m_subject);
    PutText(m_c.server, m_server);
    PutText(m_c.userName, m_userName);
    PutText(m_c.password, m_password);
    PutText(m_c.port, std::to_string(m_port));
    m_c.useTls.SetCheck(m_useTls);
    m_c.anonymous.SetCheck(m_anonymous);
}

// The two flags come from the last OnSender and OnRecipients, which set them even when no item is
// loaded.
void CDeliveryPageLogic::UpdateColours() {
    m_c.senderColours.SetEditColours(m_bSenderValid ? kValidText : kInvalidText, kPageWhite);
    m_c.recipientsColours.SetEditColours(m_bRecipientsValid ? kValidText : kInvalidText, kPageWhite);
    // Both credentials follow the user name edit.
    const Rgb background = m_c.userName.IsEnabled() ? kPageWhite : kDisabledEditBackground;
    m_c.userNameColours.SetEditColours(kTextBlack, background);
    m_c.passwordColours.SetEditColours(kTextBlack, background);
}

// The edits are switched first, since UpdateColours reads the background from their enabled state.
void CDeliveryPageLogic::EnableCredentials(bool enable) {
    m_c.userName.Enable(enable);
    m_c.password.Enable(enable);
    UpdateColours();
}

void CDeliveryPageLogic::Modified() {
    if (m_setModified) m_setModified();
}

// Any entry other than the e-mail text counts as a folder delivery. Choosing the current kind
// again ends early, without a refresh or a modification.
void CDeliveryPageLogic::OnTypeChange() {
    const int32_t kind =
        m_c.type.GetLBText(m_c.type.GetCurSel()) == Text(ETextId::DeliveryTypeEmail) ? kDeliveryTypeEmail
                                                                                      : kDeliveryTypeFolder;
    if (m_pItem == nullptr || m_pItem->GetType() == kind) return;
    // The item gets its new type before the list is refreshed, so that the list can read it. The
    // fields of the other kind keep their stored values and come back when the type is switched
    // again.
    m_pItem->SetType(kind);
    ShowKind(kind);
    if (m_refreshDeliveryList) m_refreshDeliveryList();
    Modified();
}

void CDeliveryPageLogic::OnBrowse() {
    // The browser opens on the folder the delivery has now.
    const std::optional<std::string> folder = m_shell.ChooseFolder(Str(ETextId::DeliverySelectFolder), m_folder);
    // A path longer than the store reads back would be gone after the next
    // start: such a choice changes nothing, as a cancel.
    if (!folder || !FitsField(EField::DeliveryDirectory, *folder)) return;
    // The member is set first because PutMembers copies from the members into the edits.
    m_folder = *folder;
    PutMembers();
    // Stores the folder whether or not filling the edit raised a notification. If it did, the item
    // already has this text, the comparison returns false and nothing is reported twice.
    OnPlainText(m_c.folder, [](CDeliveryConfigItem& item, const std::string& value) {
        if (value == item.GetDirectory().CStr()) return false;
        item.SetDirectory(CBasicString(value.c_str()));
        return true;
    });
}

// `store` is a plain function pointer, so the functions passed in capture nothing and get the item
// as an argument. Without an item the text still reaches the member, but nothing is stored or
// reported.
void CDeliveryPageLogic::OnPlainText(ITextEdit& edit, bool (*store)(CDeliveryConfigItem&, const std::string&)) {
    const std::string text = edit.GetText();
    // Loading another item puts its texts into the edits, which notify:
    // only a text that differs from the stored one is a change.
    const bool changed = m_pItem != nullptr && store(*m_pItem, text);
    // Keeps what the edit shows, as the exchange of its member would.
    if (&edit == &m_c.folder) m_folder = text;
    else if (&edit == &m_c.filename) m_filename = text;
    else if (&edit == &m_c.server) m_server = text;
    else if (&edit == &m_c.userName) m_userName = text;
    else if (&edit == &m_c.password) m_password = text;
    // Comes last, so that whoever is told finds both the item and the member up to date.
    if (changed) Modified();
}

void CDeliveryPageLogic::OnPort() {
    if (m_pItem != nullptr) {
        // Read as the 32-bit conversion reads it: no digits give 0, a
        // number past the range stops at its end.
        m_port = ParseConfigId(m_c.port.GetText().c_str());
        // The number is compared, not the text: clearing the edit while the stored port is 0 is no
        // change.
        if (m_port == m_pItem->GetSMTPServerPort()) return;
        m_pItem->SetSMTPServerPort(m_port);
        Modified();
    }
}

void CDeliveryPageLogic::OnEmailText() {
    if (m_pItem == nullptr) return;
    const std::string text = m_c.emailText.GetText();
    // The item is written on every notification, but only a text that differs from the member is
    // reported. During loading the member already holds the item's text, so filling the edit
    // reports nothing.
    m_pItem->SetEmailText(CBasicString(text.c_str()));
    if (text == m_emailText) return;
    m_emailText = text;
    Modified();
}

// Works like OnEmailText: the item is always written, and the member decides whether this was a
// change.
void CDeliveryPageLogic::OnSubject() {
    if (m_pItem == nullptr) return;
    const std::string text = m_c.subject.GetText();
    m_pItem->SetEmailSubject(text);
    if (text == m_subject) return;
    m_subject = text;
    Modified();
}

// A text that fails the check is only coloured, and the item keeps the last valid one. Shortening
// "a@b" to "a@" leaves "a@b" stored; typing "a@c" then replaces it.
void CDeliveryPageLogic::OnSender() {
    const std::string text = m_c.sender.GetText();
    m_bSenderValid = IsValidSenderAddress(text);
    if (m_bSenderValid && m_pItem != nullptr) {
        m_pItem->SetSender(CBasicString(text.c_str()));
        if (text != m_sender) {
            m_sender = text;
            Modified();
        }
    }
    // Runs for valid and invalid texts alike, and also without an item, so the colour follows
    // every keystroke.
    UpdateColours();
}

void CDeliveryPageLogic::OnRecipients() {
    const std::string text = m_c.recipients.GetText();
    m_bRecipientsValid = IsValidRecipientList(text);
    // The list is stored as a whole or not at all: in "a@b;c" the second entry fails, so the first
    // is not stored either.
    if (m_bRecipientsValid && m_pItem != nullptr) {
        m_pItem->SetReceivers(CBasicString(text.c_str()));
        if (text != m_recipients) {
            m_recipients = text;
            Modified();
        }
    }
    UpdateColours();
}

void CDeliveryPageLogic::OnUseTls() {
    if (m_pItem == nullptr) return;
    m_useTls = m_c.useTls.GetCheck();
    // Filling the page sets this box from the item, and the values are then equal, so loading does
    // not count as a change.
    if (m_useTls == m_pItem->GetSMTPUseTLS()) return;
    m_pItem->SetSMTPUseTLS(m_useTls);
    Modified();
}

void CDeliveryPageLogic::OnAnonymous() {
    // Comes before the test for an item, so the credentials follow the box even when none is
    // loaded. A checked box disables both edits but leaves the stored user name and password in
    // the item.
    EnableCredentials(!m_c.anonymous.GetCheck());
    if (m_pItem == nullptr) return;
    m_anonymous = m_c.anonymous.GetCheck();
    if (m_anonymous == m_pItem->GetSMTPAnonymousAuth()) return;
    m_pItem->SetSMTPAnonymousAuth(m_anonymous);
    Modified();
}

}  // namespace gui
