#pragma once

// A test store whose first appliance is "Firewall Tokyo", and the main dialog
// opened on it at a fixed place on the display.

#include "GuiTestStore.h"
#include "WxTestHelpers.h"
#include "core/RegistryFixture.h"
#include "gui/wx/TabulonDialog.h"

#include <chrono>
#include <memory>

namespace guitest {

inline constexpr const char* kStoredName = "Firewall Tokyo";

class DialogTest : public regtest::RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        SeedFirstApplianceName(kStoredName);
    }
    void TearDown() override {
        m_dialog.reset();
        Pump();
        RegistryTest::TearDown();
    }

    // A new window on the store as it is now (the previous one closed first).
    gui::CTabulonDialog& Open() {
        m_dialog.reset();
        Pump();
        m_dialog = std::make_unique<gui::CTabulonDialog>(m_configStore);
        m_dialog->OpenConfiguration();
        m_dialog->SetPosition(wxPoint(20, 20));
        m_dialog->Show();
        Pump(std::chrono::milliseconds(300));
        return *m_dialog;
    }

    gui::CRegistryConfigStore m_configStore{TestKeys()};
    std::unique_ptr<gui::CTabulonDialog> m_dialog;
};

}  // namespace guitest
