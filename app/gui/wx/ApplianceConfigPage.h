#pragma once

// The appliance page's widgets in the Templates tab's editor area, bound to
// CAppliancePageLogic: the labels and fields in their rows, Test Connection
// with its progress bar and the Cancel button beside the bar. Enter in the
// address, login and password edits runs the test; the time-out edit takes
// digits only.

#include "gui/logic/AppliancePage.h"
#include "gui/logic/TemplatesLogic.h"
#include "gui/wx/WxControls.h"
#include "gui/wx/WxTextEdit.h"
#include "gui/wx/WxWaitPump.h"
#include "gui/wx/WxWindow.h"

#include <wx/panel.h>
#include <wx/stattext.h>

#include <functional>
#include <memory>

namespace gui {

class CApplianceConfigPage final : public guiwx::WxWindow, public ITemplateEditorPage {
public:
    // Control ids, as the page's resource numbers them.
    enum : int {
        kIdType = 1006,
        kIdConnection = 1041,
        kIdAddress = 1005,
        kIdLogin = 1010,
        kIdPassword = 1011,
        kIdTimeout = 1016,
        kIdTest = 1110,
        kIdProgress = 1111,
        kIdCancel = 1112,
    };

    // Made in `parent` and kept in `area()` as the parent's size changes.
    CApplianceConfigPage(wxWindow* parent, std::function<wxRect()> area, IHeaderBand& header, IMessageBoxes& boxes,
                         std::function<void()> setModified, ICollectorFactory& factory);
    ~CApplianceConfigPage() override;

    void SetConfiguration(CConfiguration*) override {}
    void LoadConfigItem(CConfigItem* item) override { m_logic->LoadConfigItem(item); }

    CAppliancePageLogic& Logic() { return *m_logic; }
    guiwx::WxWaitPump& Pump() { return *m_pump; }
    wxPanel* Panel() const { return static_cast<wxPanel*>(Window()); }

private:
    void FollowArea();
    void LayoutControls();

    std::function<wxRect()> m_area;
    wxStaticText* m_labels[6] = {};
    std::unique_ptr<guiwx::WxComboBox> m_type;
    std::unique_ptr<guiwx::WxComboBox> m_connection;
    std::unique_ptr<guiwx::WxTextEdit> m_address;
    std::unique_ptr<guiwx::WxTextEdit> m_login;
    std::unique_ptr<guiwx::WxTextEdit> m_password;
    std::unique_ptr<guiwx::WxTextEdit> m_timeout;
    std::unique_ptr<guiwx::WxButton> m_test;
    std::unique_ptr<guiwx::WxProgress> m_progress;
    std::unique_ptr<guiwx::WxButton> m_cancel;
    std::unique_ptr<guiwx::WxWaitPump> m_pump;
    std::unique_ptr<CAppliancePageLogic> m_logic;
    bool m_busy = false;  // a connection test runs
};

}  // namespace gui
