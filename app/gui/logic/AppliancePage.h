#pragma once

// The appliance page of the Templates tab: type, address, login, password
// and long time-out of one appliance, each written into the item on every
// change of its control (the configuration is marked modified; the store is
// written by the main dialog's Save), and Test Connection, which runs the
// connection test on a worker of the hand-shake while the page waits with
// its progress bar and a Cancel button beside it.

#include "core/ApplianceConfigItem.h"
#include "gui/logic/ConnectionTestWorker.h"
#include "gui/logic/Ports.h"
#include "gui/logic/WorkerHandshake.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class CConfigItem;

namespace gui {

// The page's controls; the page window itself is hidden while no item is shown.
struct AppliancePageControls {
    IWindow* page = nullptr;
    IComboBox* type = nullptr;
    IComboBox* connection = nullptr;  // hidden, never shown
    IWindow* connectionLabel = nullptr;
    ITextEdit* address = nullptr;
    ITextEdit* login = nullptr;
    ITextEdit* password = nullptr;
    ITextEdit* timeout = nullptr;
    IButton* test = nullptr;
    IProgress* progress = nullptr;
    IButton* cancel = nullptr;
};

// A base-10 signed 64-bit number as strtoll reads it: leading white space,
// an optional sign, digits up to the first other character. Nullopt without
// a digit or beyond 64 bits.
std::optional<int64_t> ParseSigned64(std::string_view text);

class CAppliancePageLogic {
public:
    // `setModified` marks the configuration changed; `pump` keeps the window
    // painted during a test.
    CAppliancePageLogic(AppliancePageControls controls, IHeaderBand& header, IMessageBoxes& boxes,
                        std::function<void()> setModified, ICollectorFactory& factory, IWaitPump& pump,
                        HandshakeTimings timings = {});
    CAppliancePageLogic(const CAppliancePageLogic&) = delete;
    CAppliancePageLogic& operator=(const CAppliancePageLogic&) = delete;
    ~CAppliancePageLogic();

    // The boxes' entries, the limits, the bar (0-100, step 5, hidden).
    void Init();
    // Shows `item` (an appliance), or hides the page for null.
    void LoadConfigItem(CConfigItem* item);
    CApplianceConfigItem* Item() const { return m_pItem; }

    // The Test Connection button, and Enter in the address, login or
    // password edit.
    void OnTestConnection();
    // The Cancel button beside the bar, while a test runs.
    void OnCancel() { m_handshake.Cancel(); }
    bool IsTesting() const { return m_handshake.IsRunning(); }
    // Places the Test row's controls for a test (true) and back (false).
    void SetWaitArrange(std::function<void(bool busy)> arrange) { m_waitView.SetArrange(std::move(arrange)); }
    const CWorkerHandshake& Handshake() const { return m_handshake; }

private:
    struct Sinks;
    void OnCredentialText(ITextEdit& edit, int which);
    void OnTimeoutText();
    void OnBoxChange(IComboBox& box, bool type);
    void MarkModified() {
        if (m_setModified) m_setModified();
    }

    AppliancePageControls m_c;
    IHeaderBand& m_header;
    IMessageBoxes& m_boxes;
    std::function<void()> m_setModified;
    ICollectorFactory& m_factory;
    CWorkerWaitControls m_waitView;
    CWorkerHandshake m_handshake;
    std::unique_ptr<Sinks> m_sinks;
    CApplianceConfigItem* m_pItem = nullptr;  // not owned
};

}  // namespace gui
