/*
 * Moves values between the page's controls and the loaded item, and runs the connection test. A
 * control's notification passes through its forwarder to OnEdit or OnUseSSL, which write to the
 * item and then call the modified callback. OnTestConnection starts the task and OnTestDone
 * collects its text; the future stays valid in between, and that is what blocks a second test.
 */
#include "gui/logic/ADServerPageLogic.h"

#include "gui/logic/Texts.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace gui {

std::optional<int32_t> ParsePort(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    // strtoll leaves end at the start when it found no digits. Text behind the number is ignored,
    // so "389x" gives 389.
    if (end == begin || errno == ERANGE) return std::nullopt;
    // This has to come before the narrowing below, where 4294967685 would wrap to 389 and pass as
    // a port.
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    // An unsigned comparison, as the page always made it: negatives fail.
    if (static_cast<uint32_t>(static_cast<int32_t>(value)) > 65535u) return std::nullopt;
    return static_cast<int32_t>(value);
}

CADServerPageLogic::CADServerPageLogic(ADServerPageControls controls, IMessageBoxes& boxes,
                                       IADClientFactory& clients, IThreadPoster& poster,
                                       std::function<void()> setModified)
    : m_c(std::move(controls)), m_boxes(boxes), m_clients(clients), m_poster(poster),
      m_setModified(std::move(setModified)) {
    // The lambdas capture this and the controls get pointers to member forwarders, so the object
    // must stay at one address while it is bound.
    m_onServer.fn = [this] { OnEdit(EEdit::Server); };
    m_onPort.fn = [this] { OnEdit(EEdit::Port); };
    m_onUser.fn = [this] { OnEdit(EEdit::User); };
    m_onPassword.fn = [this] { OnEdit(EEdit::Password); };
    m_onUseSSL.fn = [this] { OnUseSSL(); };
    m_c.server->BindTextEvents(&m_onServer);
    m_c.port->BindTextEvents(&m_onPort);
    m_c.user->BindTextEvents(&m_onUser);
    m_c.password->BindTextEvents(&m_onPassword);
    m_c.useSSL->BindCheckEvents(&m_onUseSSL);
    m_c.server->LimitToField(EField::ADServerAddress);
    m_c.user->LimitToField(EField::ADServerUsername);
    m_c.password->LimitToField(EField::ADServerPassword);
    m_c.progress->Show(false);
    if (m_c.setPortColour) m_c.setPortColour(kValidColour);
}

CADServerPageLogic::~CADServerPageLogic() {
    // The task holds references to the client factory and the poster, so it has to end before the
    // owner can let those go.
    OnDestroy();
    // The forwarders die with this object; a control still bound to one would call into freed
    // memory. The controls therefore have to outlive the page logic.
    m_c.server->BindTextEvents(nullptr);
    m_c.port->BindTextEvents(nullptr);
    m_c.user->BindTextEvents(nullptr);
    m_c.password->BindTextEvents(nullptr);
    m_c.useSSL->BindCheckEvents(nullptr);
}

void CADServerPageLogic::LoadConfigItem(CADServerConfigItem* item) {
    // The item is borrowed, not owned: it has to stay alive until another item or null is loaded.
    m_pItem = item;
    if (item == nullptr) {
        if (m_c.header != nullptr) m_c.header->SetText(std::string(Text(ETextId::NoTemplateSelected)));
        m_c.page->Show(false);
        return;
    }
    // Setting a control can raise the same notification as typing. Without the flag, loading would
    // write values back and mark the configuration modified.
    m_bLoading = true;
    m_c.server->SetText(item->GetADServer());
    m_c.port->SetText(std::to_string(item->GetADPort()));
    m_c.user->SetText(item->GetUsername());
    m_c.password->SetText(item->GetPassword());
    m_c.useSSL->SetCheck(item->GetUseSSL());
    m_bLoading = false;
}

void CADServerPageLogic::OnEdit(EEdit edit) {
    if (m_pItem == nullptr || m_bLoading) return;
    switch (edit) {
    case EEdit::Server:
        m_pItem->SetADServer(m_c.server->GetText());
        break;
    case EEdit::Port: {
        const std::optional<int32_t> port = ParsePort(m_c.port->GetText());
        m_bPortValid = port.has_value();
        if (m_c.setPortColour) m_c.setPortColour(m_bPortValid ? kValidColour : kInvalidColour);
        // The item keeps its last valid port and is not marked modified: when 7000 becomes 70000,
        // the colour changes and the item stays at 7000.
        if (!port) return;
        m_pItem->SetADPort(*port);
        break;
    }
    case EEdit::User:
        // The edit is limited to what the store keeps, so this is not refused.
        if (m_pItem->SetUsername(m_c.user->GetText()).Code() != 0) return;
        break;
    case EEdit::Password:
        if (m_pItem->SetPassword(m_c.password->GetText()).Code() != 0) return;
        break;
    }
    if (m_setModified) m_setModified();
}

void CADServerPageLogic::OnUseSSL() {
    if (m_pItem == nullptr || m_bLoading) return;
    m_pItem->SetUseSSL(m_c.useSSL->GetCheck());
    if (m_setModified) m_setModified();
}

std::string CADServerPageLogic::TestConnectionTask(IADClientFactory& clients, IThreadPoster& poster,
                                                   std::string server, int32_t port, std::string user,
                                                   std::string password, bool useSSL) {
    std::string text;
    {
        std::unique_ptr<IADClient> client = clients.Make(useSSL);
        // An empty text stands for success, so text is filled on failure only. The enclosing block
        // destroys the client before the message is posted.
        const HRESULT hr = client->Connect(server, port, user, password);
        // The text is built here: the failure's detail is known on this thread only.
        if (HrFailed(hr)) text = client->ErrorText(hr);
    }
    // The message may arrive before this function has returned; get() in OnTestDone then waits for
    // the short remainder.
    poster.Post(kMsgADTestDone);
    return text;
}

void CADServerPageLogic::OnTestConnection() {
    if (m_pItem == nullptr || m_pendingTest.valid()) return;
    m_c.test->Enable(false);
    m_c.progress->Show(true);
    m_c.progress->SetMarquee(true);
    // The settings are read here on the window thread and copied into the task, so later edits do
    // not reach a running test.
    m_pendingTest = std::async(std::launch::async, &CADServerPageLogic::TestConnectionTask, std::ref(m_clients),
                               std::ref(m_poster), m_pItem->GetADServer(), m_pItem->GetADPort(),
                               m_pItem->GetUsername(), m_pItem->GetPassword(), m_pItem->GetUseSSL());
}

void CADServerPageLogic::OnTestDone() {
    // The controls are reset before the future is looked at, so a message without a pending test
    // still leaves the button usable.
    m_c.test->Enable(true);
    m_c.progress->SetMarquee(false);
    m_c.progress->Show(false);
    if (!m_pendingTest.valid()) return;
    // Taken even when the page is hidden: get() empties the future, and without that no further
    // test could start.
    const std::string text = m_pendingTest.get();
    if (!m_c.page->IsVisible()) return;
    const std::string caption(Text(ETextId::Caption));
    if (text.empty()) {
        m_boxes.Show({std::string(Text(ETextId::ADTestSucceeded)), caption, EMsgButtons::Ok, EMsgIcon::Information});
    } else {
        m_boxes.Show({std::string(Text(ETextId::ADTestFailed)) + text, caption, EMsgButtons::Ok, EMsgIcon::Warning});
    }
}

void CADServerPageLogic::OnDestroy() {
    // Waiting does not consume the result, so this can run when the window goes and again from the
    // destructor.
    if (m_pendingTest.valid()) m_pendingTest.wait();
}

}  // namespace gui
