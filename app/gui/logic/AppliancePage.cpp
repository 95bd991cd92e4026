/*
 * Keeps the page's controls and one appliance item in step. The constructor ties every input
 * control to a sink, Init fills the boxes, and LoadConfigItem then sets m_pItem and writes its
 * values into the controls. Each resulting notification, like each user edit, comes back to a
 * handler that compares the control with the item and stores and marks modified only a real
 * difference. While m_pItem is null the handlers do nothing. The connection test works on the
 * item's stored values, not on the controls.
 */
#include "gui/logic/AppliancePage.h"

#include "gui/logic/InputLimits.h"
#include "gui/logic/TemplatesLogic.h"
#include "gui/logic/Texts.h"

#include <limits>
#include <utility>

namespace gui {

namespace {

std::string Str(ETextId id) { return std::string(Text(id)); }

// The position in this table is the code stored in the item: SelectCode uses the code as box index
// and OnBoxChange stores the index. Reordering the entries would change what existing items mean.
constexpr ETextId kTypeEntries[] = {ETextId::ApplianceTypeNone, ETextId::ApplianceTypeRSeries,
                                    ETextId::ApplianceTypeTSeries};
constexpr ETextId kConnectionEntries[] = {ETextId::ConnectionTypeNone, ETextId::ConnectionTypeNetwork,
                                          ETextId::ConnectionTypeDatabase};
// Bounds the codes for both tables, so both must keep this length.
constexpr int kEntryCount = 3;

// These match the order of the edits array in the constructor, whose index reaches
// OnCredentialText as `which`.
enum { kAddress = 0, kLogin = 1, kPassword = 2 };

void SelectCode(IComboBox* box, int32_t code) {
    // Another code leaves the box as it was.
    if (box != nullptr && code >= 0 && code < kEntryCount) box->SetCurSel(code);
}

}  // namespace

std::optional<int64_t> ParseSigned64(std::string_view text) {
    std::size_t i = 0;
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t first = i;
    // Counted towards the negative end, which holds one more than the positive.
    int64_t value = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Division truncates toward zero, which gives the smallest value that can still take this
        // digit. After 922337203685477580, a digit 8 has the limit -922337203685477580 and passes,
        // reaching kMin exactly; a digit 9 has the limit -922337203685477579 and is refused before
        // the multiplication can overflow.
        if (value < (kMin + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (i == first) return std::nullopt;
    if (negative) return value;
    // Without a minus sign this is 9223372036854775808, one past the largest int64_t, and negating
    // it would overflow.
    if (value == kMin) return std::nullopt;
    return -value;
}

// Forwards each control's notifications to its handler.
struct CAppliancePageLogic::Sinks {
    // The sinks call `fn` without testing it, so each must be set before its sink is bound, as the
    // constructor does.
    struct Edit final : ITextEditEvents {
        std::function<void()> fn;
        void OnTextUpdate() override { fn(); }
    };
    struct Box final : IComboBoxEvents {
        std::function<void()> fn;
        void OnSelChange() override { fn(); }
        void OnEditChange() override {}
    };
    Edit edits[3];
    Edit timeout;
    Box type;
    Box connection;
};

// The test button and progress bar are dereferenced here and must not be null; cancel may be.
// m_waitView is declared before m_handshake because the latter is constructed from it.
CAppliancePageLogic::CAppliancePageLogic(AppliancePageControls controls, IHeaderBand& header, IMessageBoxes& boxes,
                                         std::function<void()> setModified, ICollectorFactory& factory,
                                         IWaitPump& pump, HandshakeTimings timings)
    : m_c(controls),
      m_header(header),
      m_boxes(boxes),
      m_setModified(std::move(setModified)),
      m_factory(factory),
      m_waitView(*controls.test, *controls.progress, controls.cancel, pump,
                 {Str(ETextId::ButtonTestingConnection), Str(ETextId::ButtonTestConnection)}),
      m_handshake(m_waitView, timings),
      m_sinks(std::make_unique<Sinks>()) {
    ITextEdit* edits[] = {m_c.address, m_c.login, m_c.password};
    for (int i = 0; i < 3; ++i) {
        ITextEdit* edit = edits[i];
        // `edit` and `i` are captured by value, since the handler runs long after the loop
        // variables are gone.
        m_sinks->edits[i].fn = [this, edit, i] { OnCredentialText(*edit, i); };
        edit->BindTextEvents(&m_sinks->edits[i]);
    }
    m_sinks->timeout.fn = [this] { OnTimeoutText(); };
    m_c.timeout->BindTextEvents(&m_sinks->timeout);
    m_sinks->type.fn = [this] { OnBoxChange(*m_c.type, true); };
    m_c.type->BindComboEvents(&m_sinks->type);
    m_sinks->connection.fn = [this] { OnBoxChange(*m_c.connection, false); };
    m_c.connection->BindComboEvents(&m_sinks->connection);
}

CAppliancePageLogic::~CAppliancePageLogic() {
    // The controls may outlive the page's logic.
    for (ITextEdit* edit : {m_c.address, m_c.login, m_c.password, m_c.timeout}) edit->BindTextEvents(nullptr);
    m_c.type->BindComboEvents(nullptr);
    m_c.connection->BindComboEvents(nullptr);
}

// Must run once, before the first LoadConfigItem: selecting a code needs the entries inserted
// here, and a second call would insert them again.
void CAppliancePageLogic::Init() {
    for (const ETextId id : kTypeEntries) m_c.type->InsertString(-1, Str(id));
    for (const ETextId id : kConnectionEntries) m_c.connection->InsertString(-1, Str(id));
    m_c.connection->Show(false);
    if (m_c.connectionLabel != nullptr) m_c.connectionLabel->Show(false);
    m_c.address->LimitToField(EField::ApplianceAddress);
    m_c.login->LimitToField(EField::ApplianceUsername);
    m_c.password->LimitToField(EField::AppliancePassword);
    m_c.timeout->LimitToField(EField::ApplianceLongTimeout);
    m_c.test->SetText(Str(ETextId::ButtonTestConnection));
    m_c.progress->SetRange(0, 100);
    m_c.progress->SetStep(5);
    m_c.progress->Show(false);
    if (m_c.cancel != nullptr) {
        m_c.cancel->SetText(Str(ETextId::ButtonCancelWorker));
        m_c.cancel->Show(false);
    }
}

void CAppliancePageLogic::LoadConfigItem(CConfigItem* item) {
    // The type code is what makes the downcast valid; an item of another kind is treated like
    // null.
    const bool appliance = item != nullptr && item->GetTypeCode() == KindInfo(ETemplateKind::Appliance).typeCode;
    m_pItem = appliance ? static_cast<CApplianceConfigItem*>(item) : nullptr;
    if (m_pItem == nullptr) {
        m_header.SetText(Str(ETextId::NoTemplateSelected));
        if (m_c.page != nullptr) m_c.page->Show(false);
        return;
    }
    SelectCode(m_c.type, m_pItem->GetType());
    SelectCode(m_c.connection, m_pItem->GetConnection());
    // Read all before writing any: each SetText writes its field back.
    const std::string address = m_pItem->GetAddress().CStr();
    const std::string login = m_pItem->GetUsername().CStr();
    const std::string password = m_pItem->GetPassword().CStr();
    // The signed form survives the round trip through OnTimeoutText: a stored 18446744073709551615
    // would show as -1, and casting the parsed -1 back gives the same number, so loading it
    // changes nothing.
    m_c.timeout->SetText(std::to_string(static_cast<int64_t>(m_pItem->GetLongTimeout())));
    m_c.address->SetText(address);
    m_c.login->SetText(login);
    m_c.password->SetText(password);
}

void CAppliancePageLogic::OnCredentialText(ITextEdit& edit, int which) {
    // Loading another item puts its texts into the edits, which notify: only
    // a text that differs from the stored one is a change.
    if (m_pItem == nullptr) return;
    const std::string text = edit.GetText();
    switch (which) {
        case kAddress:
            if (text == m_pItem->GetAddress().CStr()) return;
            m_pItem->SetAddress(text.c_str());
            break;
        // The edits hold no more than the protected form takes; a longer
        // text set from code keeps the stored one.
        case kLogin:
            // Equality is tested first, so the setter runs only for a changed text, and a refused
            // one leaves without marking the configuration modified.
            if (text == m_pItem->GetUsername().CStr() || !m_pItem->SetUsername(text.c_str()).IsOk()) return;
            break;
        case kPassword:
            if (text == m_pItem->GetPassword().CStr() || !m_pItem->SetPassword(text.c_str()).IsOk()) return;
            break;
    }
    MarkModified();
}

// Comparing with the stored value before checking the limit is what ends the recursion. Clearing
// the edit while 600 is stored leaves no digit, so SetText puts 600 back and this method is
// entered again, finds the value equal and returns. With the limit checked first, a stored value
// past it would be refused and rewritten without end.
void CAppliancePageLogic::OnTimeoutText() {
    if (m_pItem == nullptr) return;
    const std::optional<int64_t> seconds = ParseSigned64(m_c.timeout->GetText());
    // The stored value shown again (an older store may hold one past the
    // limit) is no change.
    if (seconds && static_cast<uint64_t>(*seconds) == m_pItem->GetLongTimeout()) return;
    // The store keeps 32 bits and the collectors count in a signed int:
    // what lies outside both is refused like a text without a number.
    if (!seconds || *seconds < 0 || *seconds > kLongTimeoutLimit) {
        // Shows the stored value again, which notifies and is read back.
        m_c.timeout->SetText(std::to_string(static_cast<int64_t>(m_pItem->GetLongTimeout())));
        return;
    }
    m_pItem->SetLongTimeout(static_cast<uint64_t>(*seconds));
    MarkModified();
}

void CAppliancePageLogic::OnBoxChange(IComboBox& box, bool type) {
    if (m_pItem == nullptr) return;
    const int selected = box.GetCurSel();
    // A negative index means no selection and must not reach the item as a code.
    if (selected < 0 || selected == (type ? m_pItem->GetType() : m_pItem->GetConnection())) return;
    if (type) {
        m_pItem->SetType(selected);
    } else {
        m_pItem->SetConnection(selected);
    }
    MarkModified();
}

void CAppliancePageLogic::OnTestConnection() {
    // Run waits with the window's events still being handled, so the button or Enter can get here
    // again before the first call has returned.
    if (m_handshake.IsRunning()) return;
    CApplianceConfigItem* item = m_pItem;
    if (item == nullptr || item->GetAddress().IsEmpty() || item->GetUsername().IsEmpty() ||
        item->GetPassword().IsEmpty()) {
        m_boxes.Show({Str(ETextId::InvalidApplianceConfig), Str(ETextId::Caption), EMsgButtons::Ok,
                      EMsgIcon::Warning});
        return;
    }
    auto worker = std::make_shared<CTestConnectionWorkerThread>(m_factory, item);
    // Filled only if the hand-shake calls the function below. Should Run end without that call and
    // without being cancelled, these defaults report a failure with no further text.
    bool result = false;
    std::string text;
    const EHandshakeEnd end = m_handshake.Run(worker, [&] {
        result = worker->GetResult();
        text = worker->GetResultText();
    });
    // A cancelled test shows no message, as the user ended it and there is no result to tell.
    if (end == EHandshakeEnd::Cancelled) return;
    if (result) {
        m_boxes.Show({Str(ETextId::ConnectionSuccessful), Str(ETextId::Caption), EMsgButtons::Ok,
                      EMsgIcon::Information});
    } else {
        m_boxes.Show({Str(ETextId::ConnectionFailed) + text, Str(ETextId::Caption), EMsgButtons::Ok,
                      EMsgIcon::Warning});
    }
}

}  // namespace gui
