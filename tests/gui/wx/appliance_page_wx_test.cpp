// The appliance page in the main dialog under Xvfb: every keystroke reaches
// the item, Japanese texts survive Save and a new read, credentials stop at
// their limit, and Test Connection runs against the appliance simulators
// (their test CA trusted through TABULON_CA_FILE), with Cancel ending a test
// against a silent appliance at once.

#include "DialogFixture.h"
#include "GuiTestStore.h"
#include "WxDrive.h"
#include "WxTestHelpers.h"
#include "gui/wx/ApplianceConfigPage.h"
#include "gui/wx/TabulonDialog.h"
#include "rsim/RsimProcess.h"
#include "testpeer/Loopback.h"
#include "testpeer/LoopbackAddress.h"
#include "tlspeer/TestPki.h"
#include "tsim/TsimServer.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/modalhook.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace guitest;
using gui::CApplianceConfigPage;
using gui::CTabulonDialog;

// The tests compare these narrow literals byte for byte with CStr() and utf8_string(), so the
// compiler has to store them as UTF-8.
const char* const kJapaneseAddress = "東京支社.example.jp";
const char* const kJapaneseLogin = "管理者";
const char* const kJapanesePassword = "秘密のパスワード";

// MouseClick() presses wherever the pointer is at that moment, so the click depends on
// FocusForKeys() having brought the pointer to the window. Pump() then lets the click be handled
// before the caller looks at its effect.
void ClickOn(wxWindow& window) {
    FocusForKeys(window, window);
    wxUIActionSimulator simulator;
    simulator.MouseClick();
    Pump();
}

// Fails the test on any modal dialog and ends it at once.
class NoModalDialogs final : public wxModalDialogHook {
public:
    // The hook is registered exactly as long as the object lives, so a block around it limits the
    // ban on dialogs to the steps inside that block.
    NoModalDialogs() { Register(); }
    ~NoModalDialogs() override { Unregister(); }

protected:
    // wxWidgets calls this before it shows a modal dialog. A result other than wxID_NONE keeps the
    // dialog from being shown and becomes the result of ShowModal(), so the code that opened it
    // carries on as after Cancel. ADD_FAILURE() records the failure without stopping the test.
    int Enter(wxDialog* dialog) override {
        ADD_FAILURE() << "unexpected dialog: " << dialog->GetTitle().utf8_string();
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

// TABULON_CA_FILE names the test CA while the object lives.
class TrustTestCa {
public:
    TrustTestCa() {
        // The old value is copied into a string before setenv() runs, since the pointer from
        // getenv() may no longer be valid once the environment changes.
        if (const char* old = std::getenv("TABULON_CA_FILE")) m_old = old;
        setenv("TABULON_CA_FILE", tlspeer::TestPki().caFile.c_str(), 1);
    }
    // Puts back what the constructor found. A variable that was set but empty comes back as empty,
    // while an empty m_old means there was none, and the variable is removed again.
    ~TrustTestCa() {
        if (m_old) {
            setenv("TABULON_CA_FILE", m_old->c_str(), 1);
        } else {
            unsetenv("TABULON_CA_FILE");
        }
    }

private:
    std::optional<std::string> m_old;
};

class AppliancePageWxTest : public DialogTest {
protected:
    // Looks the page up through m_dialog on each call and checks no pointer on the way, so a test
    // has to call Open() before it uses this or the helpers built on it.
    CApplianceConfigPage& Page() { return *m_dialog->GetTemplatesPage()->AppliancePage(); }
    template <typename T>
    T& Control(int id) {
        // The search covers only the page's panel and its children. The cast below it is
        // unchecked, so T has to be the class the page really created for that id.
        wxWindow* window = wxWindow::FindWindowById(id, Page().Panel());
        EXPECT_NE(window, nullptr) << id;
        return *static_cast<T*>(window);
    }
    wxTextCtrl& Edit(int id) { return Control<wxTextCtrl>(id); }
    // This is the item in the dialog's own configuration, not a stored copy, so a test sees what
    // the page wrote into it before Save.
    CApplianceConfigItem& Item() { return *m_dialog->GetLogic().GetConfiguration()->m_appliances.at(0); }
    // Sets an edit as the administrator's paste would: the change notifies.
    void Put(int id, const std::string& text) {
        // SetValue() sends the text event that the page reacts to; ChangeValue() would alter the
        // edit without one.
        Edit(id).SetValue(guiwx::ToWx(text));
        wxdrive::Settle(5);
    }

    // As a member it is built after the DialogTest base and before the test body, so the variable
    // already names the test CA when Open() runs. It is restored before the base is destroyed.
    TrustTestCa m_trust;
};

TEST_F(AppliancePageWxTest, ShowsTheFirstApplianceAndWritesEveryKeystroke) {
    CTabulonDialog& dialog = Open();
    // Page() dereferences this pointer, so a null has to end the test here, before the first call
    // of Page().
    ASSERT_NE(dialog.GetTemplatesPage()->AppliancePage(), nullptr);
    ASSERT_TRUE(Page().IsVisible());
    CApplianceConfigItem& item = Item();
    EXPECT_EQ(Edit(CApplianceConfigPage::kIdAddress).GetValue().utf8_string(), item.GetAddress().CStr());
    EXPECT_EQ(Edit(CApplianceConfigPage::kIdTimeout).GetValue().utf8_string(),
              std::to_string(static_cast<int64_t>(item.GetLongTimeout())));
    // The index in the choice and the item's type are the same number. The simulator test relies
    // on this when it hands one value to both SetSelection() and SetType().
    EXPECT_EQ(Control<wxChoice>(CApplianceConfigPage::kIdType).GetSelection(), item.GetType());
    EXPECT_FALSE(Control<wxChoice>(CApplianceConfigPage::kIdConnection).IsShown());
    EXPECT_FALSE(Control<wxGauge>(CApplianceConfigPage::kIdProgress).IsShown());
    EXPECT_FALSE(Control<wxButton>(CApplianceConfigPage::kIdCancel).IsShown());

    wxTextCtrl& address = Edit(CApplianceConfigPage::kIdAddress);
    address.SetValue("10.0.0.1");
    ASSERT_TRUE(wxdrive::TypeInto(address, &address, "7"));
    EXPECT_EQ(std::string(item.GetAddress().CStr()), "10.0.0.17");
    EXPECT_TRUE(dialog.GetSaveButton()->IsEnabled());
    // The time-out takes digits only; an emptied one shows the stored value again.
    wxTextCtrl& timeout = Edit(CApplianceConfigPage::kIdTimeout);
    timeout.SetValue("12");
    // The edit starts at 12, the x is dropped and the 5 is appended, which gives 125 in both edit
    // and item. The result of TypeInto() is not checked, since part of this text is meant to be
    // refused.
    wxdrive::TypeInto(timeout, &timeout, "x5");
    EXPECT_EQ(timeout.GetValue(), "125");
    EXPECT_EQ(item.GetLongTimeout(), 125u);
    timeout.SetValue("");
    wxdrive::Settle(5);
    EXPECT_EQ(timeout.GetValue(), "125");
    {
        // Enter in the time-out edit starts no test: with no login, a test
        // would answer with a box at once.
        NoModalDialogs none;
        FocusForKeys(dialog, timeout);
        wxUIActionSimulator simulator;
        simulator.Char(WXK_RETURN);
        // The simulated key is handled only when events run, so Pump() belongs inside the block,
        // while the hook can still catch a box.
        Pump();
    }
    EXPECT_TRUE(dialog.IsShown());
    SaveScreenshot(dialog, "page-appliance");
}

TEST_F(AppliancePageWxTest, JapaneseTextsSurviveSaveAndANewRead) {
    CTabulonDialog& dialog = Open();
    Put(CApplianceConfigPage::kIdAddress, "");
    wxTextCtrl& address = Edit(CApplianceConfigPage::kIdAddress);
    ASSERT_TRUE(wxdrive::TypeInto(address, &address, kJapaneseAddress));
    Put(CApplianceConfigPage::kIdLogin, "");
    wxTextCtrl& login = Edit(CApplianceConfigPage::kIdLogin);
    ASSERT_TRUE(wxdrive::TypeInto(login, &login, kJapaneseLogin));
    Put(CApplianceConfigPage::kIdPassword, "");
    wxTextCtrl& password = Edit(CApplianceConfigPage::kIdPassword);
    ASSERT_TRUE(wxdrive::TypeInto(password, &password, kJapanesePassword));
    // Saves through the logic instead of a click. The disabled Save button is then required before
    // the stored data is read, because the comparisons below mean nothing if the save did not go
    // through.
    dialog.GetLogic().OnSave();
    ASSERT_FALSE(dialog.GetSaveButton()->IsEnabled());

    auto stored = ReadBack();
    // The reference points into the configuration that stored holds, so stored has to stay alive
    // for the comparisons.
    const CApplianceConfigItem& back = *stored->m_appliances.at(0);
    EXPECT_EQ(std::string(back.GetAddress().CStr()), kJapaneseAddress);
    EXPECT_EQ(std::string(back.GetUsername().CStr()), kJapaneseLogin);
    EXPECT_EQ(std::string(back.GetPassword().CStr()), kJapanesePassword);

    // After the second Open() the edits are looked up again by id; the references taken before it
    // belong to the earlier page and are not used any more.
    Open();
    EXPECT_EQ(Edit(CApplianceConfigPage::kIdAddress).GetValue().utf8_string(), kJapaneseAddress);
    EXPECT_EQ(Edit(CApplianceConfigPage::kIdLogin).GetValue().utf8_string(), kJapaneseLogin);
    EXPECT_EQ(Edit(CApplianceConfigPage::kIdPassword).GetValue().utf8_string(), kJapanesePassword);
}

TEST_F(AppliancePageWxTest, ACredentialAbove245BytesCannotBeTyped) {
    Open();
    for (const int id : {CApplianceConfigPage::kIdLogin, CApplianceConfigPage::kIdPassword}) {
        SCOPED_TRACE(id);
        Put(id, "");
        wxTextCtrl& edit = Edit(id);
        // 243 bytes and a two-byte letter: exactly the limit.
        ASSERT_TRUE(wxdrive::TypeInto(edit, &edit, std::string(243, 'a') + "é"));
        // The edit holds 244 letters but 245 bytes, so the limit has to count UTF-8 bytes: even a
        // letter of one byte is refused, and so is one of two bytes.
        EXPECT_FALSE(wxdrive::TypeInto(edit, &edit, "b"));
        EXPECT_FALSE(wxdrive::TypeInto(edit, &edit, "ü"));
        EXPECT_EQ(edit.GetValue().utf8_string().size(), 245u);
    }
    // Length() counts bytes too, so the item holds the full 245 and lost nothing of the final é.
    EXPECT_EQ(Item().GetUsername().Length(), 245);
    EXPECT_EQ(Item().GetPassword().Length(), 245);
}

// rsim on a loopback address of the test's own, ports of the kernel's choice.
struct Rsim {
    explicit Rsim(const std::string& scenario) {
        rsim::RsimProcess::Options options;
        options.address = address.Text();
        options.scenario = scenario;
        options.realPorts = false;
        options.idleSeconds = 30;
        std::string error;
        started = sim.Start(TABULON_RSIM, options, error);
        // A fatal assertion cannot be used in a constructor, so a failed start is only recorded
        // here and the tests check started themselves before they ask for an endpoint.
        EXPECT_TRUE(started) << error;
    }
    // Declared before sim, so the address exists when the constructor body fills in the options
    // and is given up only after the simulator has been destroyed.
    testpeer::LoopbackAddress address;
    rsim::RsimProcess sim;
    bool started = false;
};

TEST_F(AppliancePageWxTest, TestConnectionAgainstTheSimulators) {
    CTabulonDialog& dialog = Open();
    struct Case {
        const char* name;
        int type;
        const char* password;
        const char* peer;  // "rsim", "rsim-status" (the status port), "closed", "tsim"
        bool enter;        // Enter in the address edit instead of the button
        const char* box;   // the start of the box's text
        long icon;
    };
    // The rows run one after another on the same open page. The loop therefore sets type, address,
    // login and password for each row, so nothing is left over from the row before. The text for
    // the closed port stops after the colon because the port is not known in the table.
    const Case cases[] = {
        {"R-Series", 1, "secret", "rsim", false, "Connection successful.", wxICON_INFORMATION},
        {"R-Series by Enter", 1, "secret", "rsim", true, "Connection successful.", wxICON_INFORMATION},
        {"refused login", 1, "wrong", "rsim-status", false,
         "Connection FAILED!\nConnection to Firewall Control REFUSED", wxICON_WARNING},
        {"closed port", 1, "secret", "closed", false, "Connection FAILED!\nCould not connect to 127.0.0.1:",
         wxICON_WARNING},
        {"T-Series", 2, "tsim-secret", "tsim", false, "Connection successful.", wxICON_INFORMATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The three pointers are declared outside the branches so that the chosen peer lives until
        // the end of the pass, after the connection test has run against it.
        std::unique_ptr<Rsim> rsim;
        std::unique_ptr<testpeer::ClosedPort> closed;
        std::unique_ptr<tsim::Server> tsim;
        std::string address;
        std::string login = "admin";
        const std::string peer = c.peer;
        if (peer == "rsim" || peer == "rsim-status") {
            rsim = std::make_unique<Rsim>("{}");
            ASSERT_TRUE(rsim->started);
            // The local variable rsim does not get in the way of rsim::Service, because a name in
            // front of :: is looked up only among namespaces and types.
            address = rsim->sim.Endpoint(peer == "rsim" ? rsim::Service::kSpoe : rsim::Service::kCtl);
        } else if (peer == "closed") {
            closed = std::make_unique<testpeer::ClosedPort>();
            address = closed->Endpoint();
        } else {
            tsim = std::make_unique<tsim::Server>(tsim::Scenario());
            address = tsim->Address();
            login = "tsim-key";
        }
        // The single point of entry's request goes unanswered at a service
        // port: the first attempt waits out the short time-out.
        Item().SetShortTimeout(2);
        // SetSelection() on a wxChoice sends no event, so the page does not hear of the change and
        // the item's type has to be set separately.
        Control<wxChoice>(CApplianceConfigPage::kIdType).SetSelection(c.type);
        Item().SetType(c.type);
        Put(CApplianceConfigPage::kIdAddress, address);
        Put(CApplianceConfigPage::kIdLogin, login);
        Put(CApplianceConfigPage::kIdPassword, c.password);
        auto run = [&] {
            if (c.enter) {
                wxTextCtrl& edit = Edit(CApplianceConfigPage::kIdAddress);
                FocusForKeys(dialog, edit);
                wxUIActionSimulator simulator;
                simulator.Char(WXK_RETURN);
                Pump();
            } else {
                ClickOn(Control<wxButton>(CApplianceConfigPage::kIdTest));
            }
        };
        // The box's text begins with c.box; the rest is the collector's detail.
        class ExpectBoxStart final : public wxExpectModalBase<wxGenericMessageDialog, ExpectBoxStart> {
        public:
            ExpectBoxStart(std::string start, long icon) : m_start(std::move(start)), m_icon(icon) {}

        protected:
            int OnInvoked(wxGenericMessageDialog* box) const override {
                const std::string text = box->GetMessage().utf8_string();
                // rfind() with position 0 can match only at the very start, so this tests for a
                // prefix and leaves the rest of the message open.
                EXPECT_EQ(text.rfind(m_start, 0), 0u) << text;
                EXPECT_EQ(box->GetCaption(), "Veltrane Tabulon");
                // The mask keeps just the two icon bits; the style also carries others, such as
                // those for the buttons.
                EXPECT_EQ(box->GetMessageDialogStyle() & (wxICON_INFORMATION | wxICON_WARNING), m_icon);
                return wxID_OK;
            }

        private:
            std::string m_start;
            long m_icon;
        };
        // run() is executed with the expectation in place, and a missing box or a different dialog
        // is reported as a failure. The connection test therefore has to reach its box before
        // run() returns.
        wxTEST_DIALOG(run(), ExpectBoxStart(c.box, c.icon));
        // The page has to be idle again after each row, since the next row presses the same button
        // or starts from the same edit.
        EXPECT_TRUE(Control<wxButton>(CApplianceConfigPage::kIdTest).IsEnabled());
        EXPECT_EQ(Control<wxButton>(CApplianceConfigPage::kIdTest).GetLabel(), "Test &Connection");
        EXPECT_FALSE(Control<wxGauge>(CApplianceConfigPage::kIdProgress).IsShown());
    }
}

TEST_F(AppliancePageWxTest, CancelEndsATestAgainstASilentApplianceAtOnce) {
    CTabulonDialog& dialog = Open();
    Rsim rsim(R"({"listen": {"spoe": "silent", "ctl": "silent"}})");
    ASSERT_TRUE(rsim.started);
    // The simulator test uses 2 to get past an unanswered request quickly; 20 keeps the wait going
    // until the hook below has come to its fourth call. The long time-out is written to the edit
    // as well, so that edit and item agree.
    Item().SetShortTimeout(20);
    Item().SetLongTimeout(20);
    Put(CApplianceConfigPage::kIdTimeout, "20");
    Put(CApplianceConfigPage::kIdAddress, rsim.sim.Endpoint(rsim::Service::kSpoe));
    Put(CApplianceConfigPage::kIdLogin, "admin");
    Put(CApplianceConfigPage::kIdPassword, "secret");
    // Copied after the edits are filled in, as the value that the typing during the test must
    // leave unchanged.
    const std::string addressBefore = Item().GetAddress().CStr();

    wxButton& cancel = Control<wxButton>(CApplianceConfigPage::kIdCancel);
    wxButton& test = Control<wxButton>(CApplianceConfigPage::kIdTest);
    wxTextCtrl& address = Edit(CApplianceConfigPage::kIdAddress);
    wxGauge& bar = Control<wxGauge>(CApplianceConfigPage::kIdProgress);
    // The bar need not start at zero, so its movement is measured from here: with six calls of the
    // hook it has to stand 30 higher.
    const int barBefore = bar.GetValue();
    int pumps = 0;
    // The hook only notes the result, which is checked after the test. Starting at false, it also
    // fails if the hook never comes to its second call.
    bool sawBusy = false;
    std::chrono::steady_clock::time_point cancelledAt;
    // The hook runs within the page's own wait and uses this function's locals by reference, so it
    // is taken out again below. Calls made while no test is running are not counted.
    Page().Pump().SetPumpHook([&] {
        if (!Page().Logic().IsTesting()) return;
        ++pumps;
        if (pumps == 2) {
            // The busy text is seen beside the bar and Cancel; the fields look as unavailable as they are.
            sawBusy = cancel.IsShown() && cancel.IsEnabled() && test.IsShown() && !test.IsEnabled() &&
                      test.GetLabel() == "Testing Connection..." && test.GetSize().x >= test.GetBestSize().x &&
                      bar.IsShown() && !test.GetRect().Intersects(bar.GetRect()) &&
                      !bar.GetRect().Intersects(cancel.GetRect()) && !address.IsEnabled() &&
                      !Control<wxChoice>(CApplianceConfigPage::kIdType).IsEnabled() &&
                      !dialog.GetExitButton()->IsEnabled();
            SaveScreenshot(dialog, "page-appliance-testing");
            // Typing meanwhile goes nowhere.
            address.SetFocus();
            wxUIActionSimulator simulator;
            // Digits would be accepted by the address edit if it were enabled, so a leak would
            // show up as a changed address in the comparisons at the end.
            simulator.Text("99");
        }
        if (pumps == 4) {
            wxUIActionSimulator simulator;
            // MouseMove() takes screen coordinates, so the button's centre is converted first.
            // ClickOn() is not used here because it would call Pump() from inside the hook.
            simulator.MouseMove(cancel.ClientToScreen(wxPoint(cancel.GetSize().x / 2, cancel.GetSize().y / 2)));
            simulator.MouseClick();
            cancelledAt = std::chrono::steady_clock::now();
        }
    });
    // Filling in the edits may already have enabled Save, so the state is noted here and compared
    // later instead of expecting a fixed one.
    const bool saveBefore = dialog.GetSaveButton()->IsEnabled();
    {
        // No box may come.
        NoModalDialogs none;
        ClickOn(test);
    }
    // The end of the click need not be the end of the test, so this waits until the logic itself
    // reports that it is no longer testing.
    ASSERT_TRUE(wxdrive::SettleUntil([&] { return !Page().Logic().IsTesting(); }, 25000));
    const auto ended = std::chrono::steady_clock::now();
    Page().Pump().SetPumpHook(nullptr);
    EXPECT_TRUE(sawBusy);
    // The time of the click is set only at the fourth call. With fewer calls the duration below
    // would be measured from the clock's epoch, so the test stops here.
    ASSERT_GE(pumps, 4);
    // One step of 5 after every slice of the wait; it stays for the next test.
    EXPECT_EQ(bar.GetValue(), barBefore + 5 * pumps);
    EXPECT_LT(ended - cancelledAt, std::chrono::seconds(1));
    EXPECT_TRUE(test.IsEnabled());
    EXPECT_TRUE(test.IsShown());
    EXPECT_EQ(test.GetLabel(), "Test &Connection");
    EXPECT_FALSE(cancel.IsShown());
    EXPECT_TRUE(address.IsEnabled());
    EXPECT_TRUE(Control<wxChoice>(CApplianceConfigPage::kIdType).IsEnabled());
    EXPECT_TRUE(dialog.GetExitButton()->IsEnabled());
    EXPECT_EQ(dialog.GetSaveButton()->IsEnabled(), saveBefore);
    EXPECT_EQ(std::string(Item().GetAddress().CStr()), addressBefore);
    EXPECT_EQ(address.GetValue().utf8_string(), addressBefore);
}

}  // namespace
