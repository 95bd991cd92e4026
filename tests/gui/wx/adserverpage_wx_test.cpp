// The Active Directory server page in the Templates tab: it shows the chosen
// server, keeps an invalid port out of the item, stores "Use SSL", keeps a
// Japanese user name through Save, and its Test Connection binds to a real
// slapd over LDAPS or StartTLS, refusing a server the trust file does not vouch for.

#include "ADWxTestSupport.h"
#include "DialogFixture.h"
#include "GuiTestStore.h"
#include "WxDrive.h"
#include "WxTestHelpers.h"
#include "gui/logic/ADServerPageLogic.h"
#include "gui/logic/AnchorLayout.h"
#include "gui/wx/TabulonDialog.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>

namespace {

using namespace guitest;

// SetUp stores the server under this key, and Item() and the checks after Save find it there.
constexpr int32_t kServerId = 0;

// Each test starts with one stored server that points at the running slapd over LDAPS, with "Use
// SSL" on. The tests rely on these starting values, for example when one click is expected to turn
// the box off.
class ADServerPageWx : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        const slapdpeer::Instance* slapd = DialogSlapd();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // slapd.
        ASSERT_NE(slapd, nullptr);
        m_slapd = *slapd;
        TrustFile(m_slapd.caFile);
        // The server is written to the store before a test opens the window, so the page shows
        // what was read from there and not an object the test still holds.
        gui::CRegistryConfigStore seed(TestKeys());
        auto configuration = seed.Read();
        auto server = std::make_unique<CADServerConfigItem>();
        server->SetDescription("Directory Tokyo");
        server->SetADServer("127.0.0.1");
        server->SetADPort(m_slapd.ldapsPort);
        ASSERT_EQ(server->SetUsername(slapdpeer::kBindDn).Code(), 0);
        ASSERT_EQ(server->SetPassword(slapdpeer::kBindPassword).Code(), 0);
        server->SetUseSSL(true);
        // A server already stored under this id makes way, so that the insert below puts this one
        // in its place.
        configuration->m_adServers.erase(kServerId);
        ASSERT_TRUE(CConfiguration::Insert(configuration->m_adServers, kServerId, std::move(server)));
        ASSERT_TRUE(seed.Write(*configuration));
    }

    // Opens the window on the server's page.
    wxWindow* OpenPage() {
        gui::CTabulonDialog& dialog = Open();
        dialog.SetSize(wxSize(900, 600));
        Pump();
        // Item() reads the configuration through m_dialog, so it can be called only once Open()
        // has made the dialog.
        dialog.GetLogic().ShowConfigItem(Item());
        Pump();
        // The page is the panel that holds the "Use SSL" box.
        wxWindow* check = nullptr;
        // Searches the children depth first, by id and by type, since an id alone could belong to
        // another kind of control. If no box is found, OpenPage returns null, which is why the
        // tests assert the page before they use it.
        std::function<void(wxWindow*)> find = [&](wxWindow* window) {
            for (wxWindow* child : window->GetChildren()) {
                if (child->GetId() == gui::adpage::kUseSSL && dynamic_cast<wxCheckBox*>(child) != nullptr) check = child;
                if (check == nullptr) find(child);
            }
        };
        find(&dialog);
        return check != nullptr ? check->GetParent() : nullptr;
    }
    // Looks the item up anew on each call, so a check sees the configuration the dialog holds now.
    // The dialog keeps ownership, and at() throws if the server is gone.
    CADServerConfigItem* Item() { return m_dialog->GetLogic().GetConfiguration()->m_adServers.at(kServerId).get(); }
    // The cast is unchecked: the id must be that of a text control.
    static wxTextCtrl* Edit(wxWindow* page, int id) { return static_cast<wxTextCtrl*>(page->FindWindow(id)); }

    // Clicks Test Connection and returns the box it ends with.
    CaughtBox RunTest(wxWindow* page) {
        CaughtBox box;
        wxWindow* button = page->FindWindow(gui::adpage::kTest);
        // The connection test ends some time after the click, so the wait stands inside the
        // macro's block, where the expected box can still be caught. CatchMessageBox fills `box`,
        // and its text turning non-empty ends the wait, after 15 seconds at the latest.
        wxTEST_DIALOG(
            {
                wxdrive::ClickAt(button, wxRect(button->GetClientSize()));
                EXPECT_TRUE(wxdrive::SettleUntil([&box] { return !box.text.empty(); }, 15000));
            },
            CatchMessageBox(box));
        // Once the box is answered the page must be ready for another run, which the loop over the
        // slapd cases needs.
        EXPECT_TRUE(button->IsEnabled());
        EXPECT_FALSE(page->FindWindow(gui::adpage::kProgress)->IsShown());
        return box;
    }

    slapdpeer::Instance m_slapd;
};

TEST_F(ADServerPageWx, ShowsTheServerAndKeepsAnInvalidPortOut) {
    wxWindow* page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->IsShown());
    EXPECT_EQ(Edit(page, gui::adpage::kServer)->GetValue(), "127.0.0.1");
    EXPECT_EQ(Edit(page, gui::adpage::kPort)->GetValue(), std::to_string(m_slapd.ldapsPort));
    EXPECT_TRUE(static_cast<wxCheckBox*>(page->FindWindow(gui::adpage::kUseSSL))->GetValue());
    EXPECT_FALSE(m_dialog->GetSaveButton()->IsEnabled()) << "showing an item changes nothing";
    // The page fills the editor area, its edits stretch and "Use SSL" keeps to the right edge.
    const wxRect ssl = page->FindWindow(gui::adpage::kUseSSL)->GetRect();
    // GetRight() is the last pixel inside the box, so it lies less than 40 pixels from the page's
    // right edge and not beyond it.
    EXPECT_GT(ssl.GetRight(), page->GetClientSize().x - 40);
    EXPECT_LE(ssl.GetRight(), page->GetClientSize().x);
    // Test Connection stands centred under the edits, at the width they have on the smallest page.
    const wxRect server = Edit(page, gui::adpage::kServer)->GetRect();
    const wxRect test = page->FindWindow(gui::adpage::kTest)->GetRect();
    // Halving whole pixels can shift each centre a little, hence the tolerance of 2.
    EXPECT_NEAR(test.x + test.width / 2, server.x + server.width / 2, 2);
    EXPECT_GE(test.width, 220);

    wxTextCtrl* port = Edit(page, gui::adpage::kPort);
    struct Case {
        std::string text;
        int32_t stored;
        wxColour colour;
    } cases[] = {
        {"65536", m_slapd.ldapsPort, wxColour(130, 0, 0)},
        {"-1", m_slapd.ldapsPort, wxColour(130, 0, 0)},
        {"", m_slapd.ldapsPort, wxColour(130, 0, 0)},
        {"65535", 65535, wxColour(0, 130, 0)},
    };
    // The order matters: the refused texts come first and must leave the slapd port in the item.
    // "65535", the highest port, is accepted and replaces it, so a refused text after it would
    // find 65535 stored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The whole text at once, as a paste: typed key by key, "65536" passes 6553.
        port->SetValue(c.text);
        wxdrive::SettleUntil([&] { return port->GetValue() == c.text; }, 2000);
        EXPECT_EQ(Item()->GetADPort(), c.stored);
        EXPECT_EQ(port->GetForegroundColour(), c.colour);
    }
    // Port and password are both edited here to show that neither edit touches "Use SSL", in the
    // box or in the item.
    port->SetValue(std::to_string(m_slapd.ldapsPort));
    Edit(page, gui::adpage::kPassword)->SetValue("not the password");
    Pump();
    EXPECT_TRUE(static_cast<wxCheckBox*>(page->FindWindow(gui::adpage::kUseSSL))->GetValue());
    EXPECT_TRUE(Item()->GetUseSSL());
    SaveScreenshot(*m_dialog, "page-adserver");
}

TEST_F(ADServerPageWx, UseSSLAndAJapaneseUserNameSurviveSave) {
    wxWindow* page = OpenPage();
    ASSERT_NE(page, nullptr);
    wxWindow* check = page->FindWindow(gui::adpage::kUseSSL);
    // SetUp stored the server with SSL on, so a single click turns it off.
    wxdrive::ClickAt(check, wxRect(check->GetClientSize()));
    EXPECT_FALSE(Item()->GetUseSSL());
    wxTextCtrl* user = Edit(page, gui::adpage::kUser);
    user->Clear();
    ASSERT_TRUE(wxdrive::TypeInto(*user, user, "大阪の管理者"));
    EXPECT_EQ(Item()->GetUsername(), "大阪の管理者");
    EXPECT_TRUE(m_dialog->GetSaveButton()->IsEnabled());
    m_dialog->GetLogic().OnSave();
    // Checks the stored configuration and not the item in the dialog, which would hold the new
    // values even if nothing had been written.
    auto stored = ReadBack();
    EXPECT_FALSE(stored->m_adServers.at(kServerId)->GetUseSSL());
    EXPECT_EQ(stored->m_adServers.at(kServerId)->GetUsername(), "大阪の管理者");
    // The page is looked up again after reopening, and the pointer from the first window is not
    // used any more.
    page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Edit(page, gui::adpage::kUser)->GetValue().utf8_string(), "大阪の管理者");
    EXPECT_FALSE(static_cast<wxCheckBox*>(page->FindWindow(gui::adpage::kUseSSL))->GetValue());
}

TEST_F(ADServerPageWx, TestConnectionAgainstSlapd) {
    struct Case {
        const char* what;
        bool ssl;
        std::string password;
        bool otherCa;
        std::string text;  // the box starts with it
        long icon;
    } cases[] = {
        {"LDAPS", true, slapdpeer::kBindPassword, false, "Connection to Active Directory Server successful.",
         wxICON_INFORMATION},
        {"StartTLS", false, slapdpeer::kBindPassword, false, "Connection to Active Directory Server successful.",
         wxICON_INFORMATION},
        {"wrong password", true, "wrong", false,
         "Connection to Active Directory Server FAILED!\nThe user name or password is incorrect.", wxICON_WARNING},
        {"untrusted certificate", true, slapdpeer::kBindPassword, true,
         "Connection to Active Directory Server FAILED!\nThe server's certificate could not be verified",
         wxICON_WARNING},
        {"untrusted certificate over StartTLS", false, slapdpeer::kBindPassword, true,
         "Connection to Active Directory Server FAILED!\n", wxICON_WARNING},
    };
    wxWindow* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // One window serves all cases, so the values of one case are still there in the next. Each
    // case therefore sets the trust file, SSL, port and password before it clicks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrustFile(c.otherCa ? m_slapd.otherCaFile : m_slapd.caFile);
        auto* check = static_cast<wxCheckBox*>(page->FindWindow(gui::adpage::kUseSSL));
        // A click toggles the box, so it is made only when the box differs from the case.
        if (check->GetValue() != c.ssl) wxdrive::ClickAt(check, wxRect(check->GetClientSize()));
        ASSERT_EQ(Item()->GetUseSSL(), c.ssl);
        // slapd listens for LDAPS and for StartTLS on different ports, so the port has to follow
        // the SSL choice.
        Edit(page, gui::adpage::kPort)->SetValue(std::to_string(c.ssl ? m_slapd.ldapsPort : m_slapd.ldapPort));
        Edit(page, gui::adpage::kPassword)->SetValue(c.password);
        Pump();
        const CaughtBox box = RunTest(page);
        // Only the start is compared, since details may follow it. A box shorter than the expected
        // text fails the check without an exception from substr.
        EXPECT_EQ(box.text.substr(0, c.text.size()), c.text) << box.text;
        // The StartTLS case expects just the common first line, so this check makes sure that the
        // certificate was the reason there as well.
        if (c.otherCa) {
            EXPECT_NE(box.text.find("certificate"), std::string::npos) << box.text;
        }
        EXPECT_EQ(box.caption, "Veltrane Tabulon");
        EXPECT_EQ(box.style & wxICON_MASK, c.icon);
    }
    // The last case leaves the other CA in force. If an assertion ends the test early, the next
    // SetUp sets the file again.
    TrustFile(m_slapd.caFile);
}

}  // namespace
