// The appliance page without a display: loading an item, writing every
// change back, the time-out's restore, and Test Connection through the
// hand-shake with collector fakes (answers, failures, "not set", Cancel).

#include "fakes/FakePorts.h"
#include "gui/logic/AppliancePage.h"
#include "gui/logic/TemplatesLogic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace guitest;
using namespace std::chrono_literals;

// Answers the connection test as told; counts its calls. With `hang` it
// waits until the abort comes, as a silent appliance would keep a collector.
class FakeCollectorFactory final : public gui::ICollectorFactory {
public:
    // The call is counted and the address noted before any waiting, so both are set even when the
    // test is aborted. In the hanging case this runs on another thread than the pump, since the
    // abort comes from a pump hook while this loop is still waiting.
    CStatus TestConnection(CApplianceConfigItem& appliance, const std::shared_ptr<CSocketAbort>& abort) override {
        ++calls;
        seenAddress = appliance.GetAddress().CStr();
        if (hang) {
            while (!abort->Aborted()) std::this_thread::sleep_for(1ms);
            // An aborted test still returns an error with a text. The page has to drop it after
            // Cancel, which the cancel test checks by expecting no message box.
            return CStatus(2, "Could not connect to %s: aborted", seenAddress.c_str());
        }
        // The text goes through "%s" so that a percent sign in it is not read as a format. Code 0
        // carries no text.
        return code == 0 ? CStatus(0) : CStatus(code, "%s", text.c_str());
    }
    int code = 0;
    std::string text;
    bool hang = false;
    std::atomic<int> calls{0};
    std::string seenAddress;
};

// Takes the place of the message loop while the page waits. The hook lets a test act in the middle
// of OnTestConnection, which does not return until the connection test is over.
class NoPump final : public gui::IWaitPump {
public:
    void Pump() override {
        ++pumps;
        // Calling an empty std::function throws, and most tests set no hook.
        if (hook) hook();
    }
    int pumps = 0;
    std::function<void()> hook;
};

// Wires the page logic to fake controls and prepares one item with address, login, password and a
// time-out of 30. The item is not loaded here: each test loads what it needs, so filling the item
// reports no change.
class AppliancePageTest : public ::testing::Test {
protected:
    AppliancePageTest() {
        controls.page = &page;
        controls.type = &type;
        controls.connection = &connection;
        controls.connectionLabel = &connectionLabel;
        controls.address = &address;
        controls.login = &login;
        controls.password = &password;
        controls.timeout = &timeout;
        controls.test = &test;
        controls.progress = &progress;
        controls.cancel = &cancel;
        // The callback is the page's report of a changed configuration. Here it just counts, which
        // lets tests tell one report from several.
        logic = std::make_unique<gui::CAppliancePageLogic>(controls, header, boxes, [this] { ++modified; }, factory,
                                                           pump, gui::HandshakeTimings{20ms, 2000ms});
        // Init fills the combo boxes, so it has to run before an item is loaded and an entry
        // selected by number.
        logic->Init();
        item.SetAddress("127.0.0.1:801");
        (void)item.SetUsername("admin");
        (void)item.SetPassword("secret");
        item.SetLongTimeout(30);
    }

    FakeWindow page;
    FakeComboBox type;
    FakeComboBox connection;
    FakeWindow connectionLabel;
    FakeTextEdit address;
    FakeTextEdit login;
    FakeTextEdit password;
    FakeTextEdit timeout;
    FakeButton test;
    FakeProgress progress;
    FakeButton cancel;
    FakeHeaderBand header;
    FakeMessageBoxes boxes;
    FakeCollectorFactory factory;
    NoPump pump;
    gui::AppliancePageControls controls;
    // Declared after the fakes it works on, so it is destroyed before them.
    std::unique_ptr<gui::CAppliancePageLogic> logic;
    CApplianceConfigItem item;
    // Change reports so far. Tests set it back to 0 after loading an item, so that what they count
    // comes from the edits that follow.
    int modified = 0;
};

// Entry 0 of the type box is a prompt, which makes the index of the other entries equal to the
// stored type: 1 for the R-Series, 2 for the T-Series. The connection box is filled although it
// stays hidden.
TEST_F(AppliancePageTest, InitFillsTheBoxesAndHidesWhatIsNeverShown) {
    ASSERT_EQ(type.GetCount(), 3);
    EXPECT_EQ(type.GetLBText(0), "Select Appliance Type...");
    EXPECT_EQ(type.GetLBText(1), "Veltrane Kovar Firewall R-Series");
    EXPECT_EQ(type.GetLBText(2), "Veltrane Kovar Firewall T-Series");
    ASSERT_EQ(connection.GetCount(), 3);
    EXPECT_EQ(connection.GetLBText(2), "Database");
    EXPECT_FALSE(connection.IsVisible());
    EXPECT_FALSE(connectionLabel.IsVisible());
    EXPECT_FALSE(progress.IsVisible());
    EXPECT_FALSE(cancel.IsVisible());
    EXPECT_EQ(progress.GetRange(), std::make_pair(0, 100));
    EXPECT_EQ(test.GetText(), "Test &Connection");
}

// Types and connections are used as box indices. With three entries 0 to 2 are valid; 5 and -1 are
// not, and then the selection from before stays.
TEST_F(AppliancePageTest, LoadingShowsTheItemAndTypesOutsideTheBoxKeepTheSelection) {
    struct Case {
        const char* name;
        int32_t type;
        int32_t connection;
        int expectedType;  // the box after loading; it showed 1 before
        int expectedConnection;
    };
    const Case cases[] = {
        {"R-Series", 1, 1, 1, 1},
        {"T-Series", 2, 2, 2, 2},
        {"none chosen", 0, 0, 0, 0},
        {"unknown codes leave the boxes", 5, -1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Selecting 1 first tells a box that was left alone from one that was reset to 0.
        type.SetCurSel(1);
        connection.SetCurSel(1);
        CApplianceConfigItem shown;
        shown.SetType(c.type);
        shown.SetConnection(c.connection);
        shown.SetAddress("東京.example:807");
        (void)shown.SetUsername("管理者");
        (void)shown.SetPassword("パスワード");
        shown.SetLongTimeout(45);
        modified = 0;
        logic->LoadConfigItem(&shown);
        EXPECT_EQ(type.GetCurSel(), c.expectedType);
        EXPECT_EQ(connection.GetCurSel(), c.expectedConnection);
        EXPECT_EQ(address.GetText(), "東京.example:807");
        EXPECT_EQ(login.GetText(), "管理者");
        EXPECT_EQ(password.GetText(), "パスワード");
        EXPECT_EQ(timeout.GetText(), "45");
        // Loading changes nothing: the item keeps its values and the
        // configuration is not marked (Save stays off, Exit asks nothing).
        EXPECT_EQ(std::string(shown.GetAddress().CStr()), "東京.example:807");
        EXPECT_EQ(std::string(shown.GetUsername().CStr()), "管理者");
        EXPECT_EQ(std::string(shown.GetPassword().CStr()), "パスワード");
        // For the unknown code 5 the box shows 1, yet the item must keep 5. Loading must not write
        // the displayed selection back.
        EXPECT_EQ(shown.GetType(), c.type);
        EXPECT_EQ(shown.GetLongTimeout(), 45u);
        EXPECT_EQ(modified, 0);
    }
    // Loading null detaches the item and hides the page, with the header showing the placeholder
    // text.
    logic->LoadConfigItem(nullptr);
    EXPECT_EQ(logic->Item(), nullptr);
    EXPECT_EQ(header.GetText(), "[No Template selected]");
    EXPECT_FALSE(page.IsVisible());
}

// Each keystroke and each new choice reaches the item at once and is reported once: three edits
// give 3, two choices bring it to 5. Setting a value equal to the stored one reports nothing.
TEST_F(AppliancePageTest, EditsWriteTheItemOnEveryChange) {
    logic->LoadConfigItem(&item);
    modified = 0;
    ASSERT_TRUE(address.Type("0"));
    EXPECT_EQ(std::string(item.GetAddress().CStr()), "127.0.0.1:8010");
    ASSERT_TRUE(login.Type("ß"));
    EXPECT_EQ(std::string(item.GetUsername().CStr()), "adminß");
    ASSERT_TRUE(password.Type("漢"));
    EXPECT_EQ(std::string(item.GetPassword().CStr()), "secret漢");
    EXPECT_EQ(modified, 3);
    // This counts as a change, so the item must start with a type other than 0.
    type.Choose(0);
    EXPECT_EQ(item.GetType(), 0);
    type.Choose(2);
    EXPECT_EQ(item.GetType(), 2);
    EXPECT_EQ(modified, 5);
    // Choosing the entry already stored, or typing the stored text again, is no change.
    type.Choose(2);
    address.SetText("127.0.0.1:8010");
    password.SetText("secret漢");
    EXPECT_EQ(modified, 5);
    // An empty address is stored as it is; the test refuses it later.
    address.SetText("");
    EXPECT_TRUE(item.GetAddress().IsEmpty());
}

// The limit counts UTF-8 bytes, not characters. Starting two bytes below it, "b" leaves room for
// one byte, so "ü" is refused whole instead of being cut in half; "c" then fills the last byte and
// "d" is refused.
TEST_F(AppliancePageTest, CredentialsStopAtTheProtectedLimit) {
    logic->LoadConfigItem(&item);
    for (FakeTextEdit* edit : {&login, &password}) {
        edit->SetText(std::string(gui::kCredentialLimit - 2, 'a'));
        EXPECT_TRUE(edit->Type("b"));
        EXPECT_FALSE(edit->Type("ü"));  // two bytes: one past the limit
        EXPECT_TRUE(edit->Type("c"));
        EXPECT_FALSE(edit->Type("d"));
        EXPECT_EQ(edit->GetText().size(), gui::kCredentialLimit);
    }
    // The item holds the full length too, so nothing is cut between the edit and the item.
    EXPECT_EQ(item.GetUsername().Length(), static_cast<int>(gui::kCredentialLimit));
    EXPECT_EQ(item.GetPassword().Length(), static_cast<int>(gui::kCredentialLimit));
}

// Text is read as a leading number: "  7" gives 7 and "15s" gives 15, and the edit keeps the text
// as typed. Text without a number, a negative value or one above 2147483647 puts the stored 30
// back into the edit and reports no change. "9223372036854775808" is one more than a signed 64-bit
// number holds, so it fails in the reading itself.
TEST_F(AppliancePageTest, TimeoutTakesWhatTheStoreAndTheCollectorsHoldAndRestoresTheRest) {
    struct Case {
        const char* typed;
        const char* shown;  // the edit afterwards
        uint64_t stored;
        int modified;
    };
    const Case cases[] = {
        {"", "30", 30, 0},
        {"x", "30", 30, 0},
        {"-", "30", 30, 0},
        {"30", "30", 30, 0},
        {"0", "0", 0, 1},
        {"120", "120", 120, 1},
        {"  7", "  7", 7, 1},
        {"15s", "15s", 15, 1},
        {"2147483647", "2147483647", 2147483647, 1},
        // Past what the collectors count in (negative there) or the store keeps.
        {"2147483648", "30", 30, 0},
        {"5000000000", "30", 30, 0},
        {"-1", "30", 30, 0},
        {"-5", "30", 30, 0},
        {"9223372036854775808", "30", 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The case before may have stored its own value, so the item gets 30 again and is reloaded
        // to bring the edit in line.
        item.SetLongTimeout(30);
        logic->LoadConfigItem(&item);
        modified = 0;
        timeout.SetText(c.typed);
        EXPECT_EQ(timeout.GetText(), c.shown);
        EXPECT_EQ(item.GetLongTimeout(), c.stored);
        EXPECT_EQ(modified, c.modified);
    }
    // The edit takes no eleventh digit.
    logic->LoadConfigItem(nullptr);
    // With no item loaded there is no stored value to restore, so the edit can stay empty and take
    // digits one after another. With an item, empty text would turn back into its time-out.
    timeout.SetText("");
    EXPECT_TRUE(timeout.Type("1234567890"));
    EXPECT_FALSE(timeout.Type("1"));
    // A value past the limit from an older store is shown as it is and is no change.
    modified = 0;
    // The largest unsigned 32-bit number lies above the limit for typed values. Loading must not
    // run it through the check for typed text, or the stored value would be lost by merely looking
    // at the item.
    item.SetLongTimeout(4294967295u);
    logic->LoadConfigItem(&item);
    EXPECT_EQ(timeout.GetText(), "4294967295");
    EXPECT_EQ(item.GetLongTimeout(), 4294967295u);
    EXPECT_EQ(modified, 0);
}

// A missing address or login is refused before anything else, and connection kinds 0 and 2 end in
// "not set". In these cases the collector is not called, which the expected call count of 0
// checks. A collector's own error text is shown below the line "Connection FAILED!".
TEST_F(AppliancePageTest, TestConnectionShowsTheCollectorsAnswer) {
    struct Case {
        const char* name;
        const char* address;
        const char* login;
        int32_t connection;
        int code;
        const char* collectorText;
        const char* box;
        gui::EMsgIcon icon;
        int calls;
    };
    const Case cases[] = {
        {"success", "127.0.0.1:801", "admin", 1, 0, "", "Connection successful.", gui::EMsgIcon::Information, 1},
        {"refused", "127.0.0.1:801", "admin", 1, 2, "Connection to Firewall Control REFUSED",
         "Connection FAILED!\nConnection to Firewall Control REFUSED", gui::EMsgIcon::Warning, 1},
        {"no connection kind", "127.0.0.1:801", "admin", 0, 0, "", "Connection FAILED!\nnot set",
         gui::EMsgIcon::Warning, 0},
        {"database", "127.0.0.1:801", "admin", 2, 0, "", "Connection FAILED!\nnot set", gui::EMsgIcon::Warning, 0},
        {"no address", "", "admin", 1, 0, "", "Please specify a valid appliance configuration!",
         gui::EMsgIcon::Warning, 0},
        {"no login", "127.0.0.1:801", "", 1, 0, "", "Please specify a valid appliance configuration!",
         gui::EMsgIcon::Warning, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        item.SetConnection(c.connection);
        logic->LoadConfigItem(&item);
        // Address and login are set through the edits after loading, so the empty values reach the
        // item the way a user's typing would.
        address.SetText(c.address);
        login.SetText(c.login);
        factory.code = c.code;
        factory.text = c.collectorText;
        factory.calls = 0;
        // The answer is queued first, because the box is shown inside OnTestConnection.
        boxes.Answer(gui::EMsgAnswer::Ok);
        logic->OnTestConnection();
        ASSERT_FALSE(boxes.Shown().empty());
        // The fake keeps the boxes of earlier rows, so the last one belongs to this row.
        const gui::MsgBox& box = boxes.Shown().back();
        EXPECT_EQ(box.text, c.box);
        EXPECT_EQ(box.caption, "Veltrane Tabulon");
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_EQ(factory.calls.load(), c.calls);
        // Whatever the outcome, the button has to be usable again with its normal text, or a
        // second test could not be started.
        EXPECT_TRUE(test.IsEnabled());
        EXPECT_EQ(test.GetText(), "Test &Connection");
        EXPECT_FALSE(progress.IsVisible());
    }
    logic->LoadConfigItem(nullptr);
    boxes.Answer(gui::EMsgAnswer::Ok);
    logic->OnTestConnection();
    EXPECT_EQ(boxes.Shown().back().text, "Please specify a valid appliance configuration!");
    EXPECT_TRUE(boxes.AllAnswered());
}

// The collector waits until aborted, so OnTestConnection can return only because the hook calls
// OnCancel. Cancelling must show no box, bring the controls back to their idle state and leave the
// item as it was.
TEST_F(AppliancePageTest, CancelEndsAHangingTestWithoutABoxAndLeavesTheItem) {
    logic->LoadConfigItem(&item);
    factory.hang = true;
    progress.SetPos(50);
    int slices = 0;
    std::string busyText;
    pump.hook = [&] {
        if (!logic->IsTesting()) return;
        // Noted while the test runs, because the button has its normal text again once
        // OnTestConnection has returned.
        busyText = test.GetText();
        // The comparison is for exactly 3, so Cancel is pressed once even if the pump keeps
        // running while the collector ends.
        if (++slices == 3) {
            EXPECT_TRUE(cancel.IsVisible());
            EXPECT_FALSE(test.IsEnabled());
            logic->OnCancel();
        }
    };
    logic->OnTestConnection();
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(factory.calls.load(), 1);
    EXPECT_EQ(busyText, "Testing Connection...");
    EXPECT_EQ(progress.GetPos(), 65);  // three slices of 5; the next test goes on from here
    EXPECT_FALSE(cancel.IsVisible());
    EXPECT_TRUE(test.IsEnabled());
    EXPECT_EQ(std::string(item.GetAddress().CStr()), "127.0.0.1:801");
    EXPECT_EQ(std::string(item.GetUsername().CStr()), "admin");
    EXPECT_EQ(std::string(item.GetPassword().CStr()), "secret");
    EXPECT_EQ(item.GetLongTimeout(), 30u);
}

// Leading white space and one sign are skipped and reading stops at the first other character:
// "\t+12x" gives 12 and "1 2" gives 1. No digits gives no value. A number too large also gives no
// value, whereas strtoll itself would return its largest number.
TEST(ParseSigned64Test, ReadsAsStrtollDoes) {
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    };
    const Case cases[] = {
        {"", std::nullopt},   {" ", std::nullopt},  {"+", std::nullopt}, {"12", 12},   {"\t+12x", 12},
        {"-0", 0},            {"007", 7},           {"1 2", 1},          {"x1", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(gui::ParseSigned64(c.text), c.value);
    }
}

}  // namespace
