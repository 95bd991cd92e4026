// The delivery page's logic: the sender and recipient checks and colours,
// what is stored and when the configuration counts as modified, the kinds
// and their controls, anonymous authentication and the folder browser.

#include "fakes/FakePorts.h"
#include "gui/logic/DeliveryPage.h"
#include "gui/logic/Texts.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace guitest;

// Keeps just the latest pair of colours, so a test sees the state the logic ended in, not how
// often it set colours.
struct FakeColours final : IEditColours {
    void SetEditColours(Rgb textColour, Rgb backgroundColour) override {
        text = textColour;
        background = backgroundColour;
    }
    Rgb text{1, 2, 3};
    Rgb background{1, 2, 3};
};

// Answers the folder or file dialog and keeps what it was asked.
struct RecordingShell final : IShell {
    // Empty stands for a cancelled dialog. The answer is not used up: each later call returns it
    // again until the test assigns another.
    std::optional<std::string> answer;
    // One entry per dialog in call order, written whatever the answer is. The first string is the
    // title for a folder dialog but the filter for a file dialog; the second is the path the
    // dialog opens on.
    std::vector<std::pair<std::string, std::string>> asked;
    std::optional<std::string> ChooseFolder(const std::string& title, const std::string& initial) override {
        asked.emplace_back(title, initial);
        return answer;
    }
    std::optional<std::string> ChooseFile(const std::string& filter, const std::string& initial) override {
        asked.emplace_back(filter, initial);
        return answer;
    }
    bool OpenInTerminal(const std::vector<std::string>&) override { return false; }
};

// Wires the page logic to fake controls. A test loads an item it owns, acts on the controls as a
// user would, then compares the item, the controls and the two counters. Each test gets a fixture
// of its own, so no state passes between tests.
class DeliveryPageTest : public ::testing::Test {
protected:
    // The email text has to be multi-line for its tests to type line breaks; the subject is left
    // as it is and drops them. The page starts visible, so the test without a delivery sees it
    // being hidden.
    DeliveryPageTest() {
        emailText.SetMultiLine(true);
        logic.Init();
        page.Show(true);
    }

    // Loads `item` and forgets what loading marked.
    void Load(CDeliveryConfigItem& item) {
        // The logic writes later edits into this very item, so it must stay alive while the test
        // changes controls. Only `modified` is reset; `refreshed` keeps its count.
        logic.LoadConfigItem(&item);
        modified = 0;
    }
    // Looks the entry up by its text, because the box sorts its entries and an index says nothing
    // about the kind. A text that isn't in the box chooses nothing and reports nothing.
    void ChooseType(const std::string& text) {
        for (int i = 0; i < type.GetCount(); ++i) {
            if (type.GetLBText(i) == text) type.Choose(i);
        }
    }
    // The two lists hold what belongs to one kind, labels included. The kind box is in neither, as
    // it serves both kinds.
    std::vector<FakeWindow*> FileControls() { return {&filenameLabel, &filename, &folderLabel, &folder, &browse}; }
    std::vector<FakeWindow*> EmailControls() {
        return {&senderLabel, &sender,     &recipientsLabel, &recipients, &emailTextLabel, &emailText,
                &subjectLabel, &subject,   &serverLabel,     &server,     &portLabel,      &port,
                &useTls,      &anonymous, &userNameLabel,   &userName,   &passwordLabel,  &password};
    }
    // With `visible` false this asks whether all of them are hidden, which is not the opposite of
    // all being shown: a half-switched page fails both questions.
    static bool AllVisible(const std::vector<FakeWindow*>& windows, bool visible) {
        for (FakeWindow* window : windows) {
            if (window->IsVisible() != visible) return false;
        }
        return true;
    }

    FakeComboBox type;
    FakeStatic filenameLabel, folderLabel, senderLabel, recipientsLabel, emailTextLabel, subjectLabel, serverLabel,
        portLabel, userNameLabel, passwordLabel;
    FakeTextEdit filename, folder, sender, recipients, emailText, subject, server, port, userName, password;
    FakeButton browse;
    FakeCheck useTls, anonymous;
    FakeColours senderColours, recipientsColours, userNameColours, passwordColours;
    FakeWindow page;
    FakeHeaderBand header;
    RecordingShell shell;
    // Counts calls instead of keeping a flag, so a test can tell one notification from two, or
    // from none.
    int modified = 0;
    int refreshed = 0;
    // Declared last, so the controls and counters it works on are constructed before it and
    // destroyed after it. The long list is matched by position, and many neighbours share a type:
    // two swapped labels would still compile and show up only as failing tests.
    CDeliveryPageLogic logic{{type, filenameLabel, filename, folderLabel, folder, browse, senderLabel, sender,
                              senderColours, recipientsLabel, recipients, recipientsColours, emailTextLabel, emailText,
                              subjectLabel, subject, serverLabel, server, portLabel, port, useTls, anonymous,
                              userNameLabel, userName, userNameColours, passwordLabel, password, passwordColours},
                             page,
                             header,
                             shell,
                             [this] { ++modified; },
                             [this] { ++refreshed; }};
};

// A semicolon is refused wherever it stands, since a sender is a single address. "a@b@c" has text
// around each sign and still fails, because the second sign itself is the error.
TEST(DeliveryAddressTest, SenderIsOneAddressWithTextOnBothSidesOfOneAtSign) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"reports@example.com", true},
        {"a@b", true},
        {"a b@c", true},  // blanks are not looked at
        {"@example.com", false},
        {"reports@", false},
        {"reports", false},
        {"a@b@c", false},
        {"a@b;", false},
        {"a;b@c", false},
        {"", false},
        {"東京@例え.jp", true},
    };
    // The text is streamed into the message because every row fails on this same line; without it
    // a failure would not tell which row it was.
    for (const auto& c : cases) EXPECT_EQ(IsValidSenderAddress(c.text), c.valid) << c.text;
}

TEST(DeliveryAddressTest, RecipientsAreAddressesJoinedBySemicolons) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"a@b", true},
        {"ops@example.com;audit@example.com", true},
        {"ops@example.com;", true},  // a trailing delimiter is allowed
        {"ops@example.com;audit@example.com;", true},
        {";ops@example.com", false},
        {"ops@example.com;;audit@example.com", false},
        {"a@", false},  // shorter than 3 bytes
        {"", false},
        {"ops@example.com;audit", false},
        {"ops@example.com;a@b@c", false},
        {"opsexample.com", false},
        {";;;", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidRecipientList(c.text), c.valid) << c.text;
}

// Each row starts from a valid stored address in both fields, so a refused text shows as the old
// address surviving and an accepted one as the old address replaced.
TEST_F(DeliveryPageTest, OnlyAValidSenderOrRecipientListIsStoredAndItsColourFollowsTheCheck) {
    const struct {
        bool recipientsEdit;
        const char* typed;
        bool stored;
    } cases[] = {
        {false, "reports@example.com", true},
        {false, "reports@example.com@x", false},
        {false, "reports@example.com;", false},
        {true, "ops@example.com;audit@example.com", true},
        {true, "ops@example.com;", true},
        {true, ";ops@example.com", false},
        {true, "ops@example.com;;audit@example.com", false},
    };
    for (const auto& c : cases) {
        CDeliveryConfigItem item;
        item.SetType(kDeliveryTypeEmail);
        item.SetSender(CBasicString("old@example.com"));
        item.SetReceivers(CBasicString("old@example.com"));
        Load(item);
        FakeTextEdit& edit = c.recipientsEdit ? recipients : sender;
        FakeColours& colours = c.recipientsEdit ? recipientsColours : senderColours;
        EXPECT_EQ(colours.text, kValidText) << "a valid stored text is drawn green when loaded";
        // The empty text is invalid for both checks, so clearing stores nothing and marks nothing.
        // It is needed because Type adds to what the edit already holds.
        edit.SetText("");
        ASSERT_TRUE(edit.Type(c.typed));
        const std::string stored = c.recipientsEdit ? item.GetReceivers().CStr() : item.GetSender().CStr();
        EXPECT_EQ(stored, c.stored ? c.typed : "old@example.com") << c.typed;
        EXPECT_EQ(colours.text, c.stored ? kValidText : kInvalidText) << c.typed;
        EXPECT_EQ(colours.background, kPageWhite);
        // Exactly one for a valid text: neither the clearing above nor the recolouring may add to
        // the count.
        EXPECT_EQ(modified, c.stored ? 1 : 0) << c.typed;
        EXPECT_EQ(c.recipientsEdit ? logic.RecipientsValid() : logic.SenderValid(), c.stored);
    }
}

// An address that fails the check can already be in the store. Loading shows it in the invalid
// colour but neither corrects nor drops it; the check guards what is typed, not what is loaded.
TEST_F(DeliveryPageTest, LoadingColoursTheStoredAddressesWithoutMarkingThemModified) {
    CDeliveryConfigItem item;
    item.SetType(kDeliveryTypeEmail);
    item.SetSender(CBasicString("no-at-sign"));
    item.SetReceivers(CBasicString("ops@example.com"));
    logic.LoadConfigItem(&item);
    EXPECT_EQ(senderColours.text, kInvalidText);
    EXPECT_EQ(recipientsColours.text, kValidText);
    EXPECT_EQ(sender.GetText(), "no-at-sign");
    EXPECT_EQ(std::string(item.GetSender().CStr()), "no-at-sign");
    // Loading the same delivery again changes no edit, so nothing is written back.
    modified = 0;
    // Loading fills the edits, and filling an edit can raise the same change event as typing. The
    // count has to stay 0 here, or merely selecting a delivery again would mark the configuration
    // as modified.
    logic.LoadConfigItem(&item);
    EXPECT_EQ(modified, 0);
}

TEST_F(DeliveryPageTest, EmailTextAndSubjectMarkModifiedOnlyWhenTheTextChanges) {
    CDeliveryConfigItem item;
    item.SetType(kDeliveryTypeEmail);
    item.SetEmailText(CBasicString("Hello"));
    item.SetEmailSubject("Weekly");
    Load(item);
    EXPECT_EQ(emailText.GetText(), "Hello");
    EXPECT_EQ(subject.GetText(), "Weekly");
    // Setting the text an edit already holds must not count as a change, neither for the
    // multi-line edit nor for the single-line one.
    emailText.SetText("Hello");
    subject.SetText("Weekly");
    EXPECT_EQ(modified, 0);
    // Typing goes on after the loaded "Hello", so the stored text is both parts joined. Each of
    // the two edits then counts once, which makes the 2 below.
    ASSERT_TRUE(emailText.Type("\r\n週次レポートです。"));
    ASSERT_TRUE(subject.Type(" 報告"));
    EXPECT_EQ(std::string(item.GetEmailText().CStr()), "Hello\r\n週次レポートです。");
    EXPECT_EQ(item.GetEmailSubject(), "Weekly 報告");
    EXPECT_EQ(modified, 2);
}

TEST_F(DeliveryPageTest, TheEmailTextHoldsLineBreaksUpTo16382Characters) {
    CDeliveryConfigItem item;
    item.SetType(kDeliveryTypeEmail);
    Load(item);
    // Fills up to two short of the limit. The line break counts as two characters, 16380 + 2 =
    // 16382, so it just fits and the next single character does not.
    ASSERT_TRUE(emailText.Type(std::string(16380, 'x')));
    EXPECT_TRUE(emailText.Type("\r\n"));
    EXPECT_FALSE(emailText.Type("y")) << "a 16383rd character is refused";
    EXPECT_EQ(item.GetEmailText().Length(), 16382u);
    // The subject shares the limit but stays on one line.
    ASSERT_TRUE(subject.Type("a\r\nb"));
    // Both characters of the line break are dropped and the rest is kept, so the typing succeeds
    // instead of being refused as a whole.
    EXPECT_EQ(item.GetEmailSubject(), "ab");
}

// Reading skips leading blanks, takes a sign and stops at the first character that is no digit:
// "25abc" gives 25 and "abc" gives 0. Numbers beyond 32 bits end at the nearest limit instead of
// wrapping round. No range of valid ports is enforced, so -1 is stored.
TEST_F(DeliveryPageTest, ThePortIsReadAsA32BitNumber) {
    const struct {
        const char* typed;
        int32_t stored;
    } cases[] = {
        {"587", 587},
        {" 25", 25},
        {"+465", 465},
        {"25abc", 25},
        {"abc", 0},
        {"-1", -1},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
    };
    for (const auto& c : cases) {
        CDeliveryConfigItem item;
        Load(item);
        // Read from the item instead of written here as a number, so the expected count stays
        // right if a new delivery's port happens to equal one of the rows.
        const int32_t before = item.GetSMTPServerPort();
        // The item is left at its default kind, for which the port edit is hidden. The value is
        // stored all the same: visibility does not decide what is written.
        port.SetText(c.typed);
        EXPECT_EQ(item.GetSMTPServerPort(), c.stored) << c.typed;
        // A text that reads as the stored port changes nothing.
        EXPECT_EQ(modified, c.stored != before ? 1 : 0) << c.typed;
    }
}

TEST_F(DeliveryPageTest, PlainFieldsAreStoredOnEveryChange) {
    CDeliveryConfigItem item;
    // A new delivery is anonymous, which disables the credential edits, and a disabled edit
    // refuses the typing further down.
    item.SetSMTPAnonymousAuth(false);
    Load(item);
    folder.SetText("/srv/レポート");
    filename.SetText("週報");
    server.SetText("mail.example.com");
    userName.SetText("mailer");
    password.SetText("秘密");
    EXPECT_EQ(std::string(item.GetDirectory().CStr()), "/srv/レポート");
    EXPECT_EQ(std::string(item.GetFilename().CStr()), "週報");
    EXPECT_EQ(std::string(item.GetSMTPServerAddress().CStr()), "mail.example.com");
    EXPECT_EQ(std::string(item.GetSMTPUsername().CStr()), "mailer");
    EXPECT_EQ(std::string(item.GetSMTPPassword().CStr()), "秘密");
    // One for each of the five edits, as each text differs from what was loaded.
    EXPECT_EQ(modified, 5);
    // The file name takes 100 characters, a credential 245 bytes.
    filename.SetText("");
    EXPECT_TRUE(filename.Type(std::string(100, 'f')));
    EXPECT_FALSE(filename.Type("f"));
    password.SetText("");
    // Type takes a text whole or refuses it, so exactly 245 passes and one more fails. The letters
    // are single bytes, so this row does not tell bytes from characters.
    EXPECT_TRUE(password.Type(std::string(245, 'p')));
    EXPECT_FALSE(password.Type("p"));
    EXPECT_EQ(item.GetSMTPPassword().Length(), 245u);
}

// The check box drives both the enabled state and the background of the two credential edits, and
// the two have to move together in both directions.
TEST_F(DeliveryPageTest, AnonymousAuthenticationGreysTheCredentials) {
    CDeliveryConfigItem item;
    item.SetType(kDeliveryTypeEmail);
    item.SetSMTPAnonymousAuth(false);
    Load(item);
    EXPECT_TRUE(userName.IsEnabled());
    EXPECT_EQ(userNameColours.background, kPageWhite);
    // Click toggles the box and lets the page react, so the item, the edits and the colours are
    // all up to date on the next line.
    anonymous.Click();
    EXPECT_TRUE(item.GetSMTPAnonymousAuth());
    EXPECT_FALSE(userName.IsEnabled());
    EXPECT_FALSE(password.IsEnabled());
    EXPECT_EQ(userNameColours.background, kDisabledEditBackground);
    EXPECT_EQ(passwordColours.background, kDisabledEditBackground);
    EXPECT_FALSE(password.Type("x")) << "a disabled edit takes no typing";
    anonymous.Click();
    EXPECT_FALSE(item.GetSMTPAnonymousAuth());
    EXPECT_TRUE(userName.IsEnabled());
    EXPECT_TRUE(password.IsEnabled());
    EXPECT_EQ(passwordColours.background, kPageWhite);
    useTls.Click();
    EXPECT_TRUE(item.GetSMTPUseTLS());
    // Two clicks on the anonymous box and one on TLS. Going back to the loaded setting still
    // counts: a change is measured against the last state, not against the one loaded.
    EXPECT_EQ(modified, 3);
    // A delivery stored with anonymous authentication opens greyed.
    CDeliveryConfigItem stored;
    stored.SetType(kDeliveryTypeEmail);
    Load(stored);
    // The flag is never set on this item, so the test also relies on a new delivery being
    // anonymous. The edits were enabled just before, so the greying comes from loading.
    EXPECT_TRUE(anonymous.GetCheck());
    EXPECT_FALSE(userName.IsEnabled());
}

// Loading has to switch the controls by itself, without any choice in the box. The kind 0 hides
// both groups, while a kind the page doesn't know, such as 5, changes nothing at all.
TEST_F(DeliveryPageTest, TheKindDecidesWhichControlsShow) {
    const struct {
        int32_t type;
        const char* selected;  // nullptr: the box keeps its selection
        bool fileShown;
        bool emailShown;
    } cases[] = {
        {kDeliveryTypeFolder, "FILE", true, false},
        {kDeliveryTypeEmail, "EMAIL", false, true},
        {0, nullptr, false, false},
    };
    // The index in the box is therefore not the kind's number, and code that maps between them has
    // to go through the text or the entry.
    EXPECT_EQ(type.GetLBText(0), "EMAIL") << "the box sorts its entries";
    EXPECT_EQ(type.GetLBText(1), "FILE");
    for (const auto& c : cases) {
        // Gives each row the same start, EMAIL selected with its controls shown. Without it the
        // row for kind 0 would find the selection of the row before it, not the EMAIL it expects
        // to be kept.
        CDeliveryConfigItem before;
        before.SetType(kDeliveryTypeEmail);
        Load(before);
        CDeliveryConfigItem item;
        item.SetType(c.type);
        Load(item);
        EXPECT_EQ(type.GetText(), c.selected != nullptr ? c.selected : "EMAIL") << c.type;
        EXPECT_TRUE(AllVisible(FileControls(), c.fileShown)) << c.type;
        EXPECT_TRUE(AllVisible(EmailControls(), c.emailShown)) << c.type;
    }
    // An unknown kind leaves the box and the controls as they were.
    CDeliveryConfigItem folderItem;
    // No kind is set: a new delivery is a folder one, which puts FILE and the file controls in
    // place before the unknown kind is loaded.
    Load(folderItem);
    CDeliveryConfigItem unknown;
    unknown.SetType(5);
    Load(unknown);
    EXPECT_EQ(type.GetText(), "FILE");
    EXPECT_TRUE(AllVisible(FileControls(), true));
    EXPECT_TRUE(AllVisible(EmailControls(), false));
}

// The box reports a choice even when the entry was already selected, so the logic has to compare
// with the item's kind before it marks or refreshes anything.
TEST_F(DeliveryPageTest, ChoosingAnotherKindSwitchesAndChoosingTheSameDoesNothing) {
    CDeliveryConfigItem item;
    item.SetType(kDeliveryTypeEmail);
    Load(item);
    ChooseType("EMAIL");
    EXPECT_EQ(modified, 0);
    EXPECT_EQ(refreshed, 0);
    ChooseType("FILE");
    EXPECT_EQ(item.GetType(), kDeliveryTypeFolder);
    // Still 1 in total, as choosing EMAIL above added nothing; showing and hiding the controls
    // must not count as edits.
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(refreshed, 1) << "the pane's icon shows the kind";
    EXPECT_TRUE(AllVisible(FileControls(), true));
    EXPECT_TRUE(AllVisible(EmailControls(), false));
    ChooseType("EMAIL");
    EXPECT_EQ(item.GetType(), kDeliveryTypeEmail);
    EXPECT_TRUE(AllVisible(EmailControls(), true));
}

TEST_F(DeliveryPageTest, BrowsingStoresTheChosenFolderAndCancellingChangesNothing) {
    CDeliveryConfigItem item;
    item.SetDirectory(CBasicString("/srv/reports"));
    Load(item);
    // No answer is set yet, so this first call is the cancel: the dialog is asked once, and edit,
    // item and count have to stay as loaded.
    logic.OnBrowse();
    ASSERT_EQ(shell.asked.size(), 1u);
    EXPECT_EQ(shell.asked[0].first, "Select Folder");
    EXPECT_EQ(shell.asked[0].second, "/srv/reports") << "the browser opens on the delivery's folder";
    EXPECT_EQ(std::string(item.GetDirectory().CStr()), "/srv/reports");
    EXPECT_EQ(folder.GetText(), "/srv/reports");
    EXPECT_EQ(modified, 0);
    shell.answer = "/home/admin/報告";
    logic.OnBrowse();
    EXPECT_EQ(folder.GetText(), "/home/admin/報告");
    EXPECT_EQ(std::string(item.GetDirectory().CStr()), "/home/admin/報告");
    // At least one, not exactly one: how often a single choice notifies is left open, as long as
    // the configuration ends up modified.
    EXPECT_GE(modified, 1);
}

// A chosen folder longer than the store reads back would be gone after the
// next start; the choice is taken as a cancel.
TEST_F(DeliveryPageTest, AChosenFolderTheStoreCannotKeepChangesNothing) {
    // Taken from the field's own limit, so the rows move along when it changes. The slash adds
    // one: limit - 1 letters make a path of exactly the limit, which is kept, and limit letters
    // make one too many. The third row is too long as well, with multi-byte characters in its
    // middle.
    const std::size_t limit = LimitOf(EField::DeliveryDirectory).limit;
    const struct {
        std::string path;
        bool stored;
    } cases[] = {
        {"/" + std::string(limit - 1, 'a'), true},
        {"/" + std::string(limit, 'a'), false},
        {"/" + std::string(limit / 2, 'a') + "/報告/" + std::string(limit / 2, 'b'), false},
    };
    for (const auto& c : cases) {
        CDeliveryConfigItem item;
        item.SetDirectory(CBasicString("/srv/reports"));
        Load(item);
        // Replaces the previous row's path, which the shell would otherwise go on returning.
        shell.answer = c.path;
        logic.OnBrowse();
        // On refusal both the edit and the item must still show the old folder, so the page never
        // displays a path that wasn't stored.
        const std::string expected = c.stored ? c.path : "/srv/reports";
        EXPECT_EQ(folder.GetText(), expected) << c.path.size();
        EXPECT_EQ(std::string(item.GetDirectory().CStr()), expected) << c.path.size();
        EXPECT_EQ(modified > 0, c.stored) << c.path.size();
    }
}

TEST_F(DeliveryPageTest, WithoutADeliveryThePageHidesAndEditsStoreNothing) {
    CDeliveryConfigItem item;
    Load(item);
    // Null detaches the item loaded just before. The edits below then have to leave that item
    // alone, not only avoid the null pointer.
    logic.LoadConfigItem(nullptr);
    EXPECT_EQ(header.GetText(), "[No Template selected]");
    EXPECT_FALSE(page.IsVisible());
    subject.SetText("ignored");
    // A valid sender on purpose: an invalid one would be refused by the address check and prove
    // nothing about the missing delivery.
    sender.SetText("a@b");
    EXPECT_EQ(item.GetEmailSubject(), "");
    EXPECT_EQ(std::string(item.GetSender().CStr()), "");
}

TEST(DeliveryLayoutTest, RowsKeepTheirPitchAndReachTheRightEdge) {
    // Stands in for the sizes the toolkit would report. Three controls differ from the default so
    // that a tall button, a low label and a tall edit each show their effect on the rows.
    const auto sizeOf = [](int id) -> CtlSize {
        switch (id) {
        case kDlvBrowse:
            return {30, 28};
        case kDlvPortLabel:
            return {28, 17};
        case kDlvSubject:
            return {100, 24};
        default:
            return {50, 20};
        }
    };
    const auto rects = DeliveryPageLayout({600, 460}, sizeOf);
    EXPECT_EQ(rects.at(kDlvTypeLabel), (CtlRect{7, 26, 100, 20}));
    // The right edge is 600 - 7 = 593, and 137 + 456 reaches it. The button ends there too, 563 +
    // 30, and the folder edit stops where the button begins, 137 + 426 = 563.
    EXPECT_EQ(rects.at(kDlvType), (CtlRect{137, 26, 456, 20}));
    EXPECT_EQ(rects.at(kDlvBrowse), (CtlRect{563, 92, 30, 28}));
    EXPECT_EQ(rects.at(kDlvFolder), (CtlRect{137, 92, 426, 20}));
    // The browse button's row is taller than the pitch leaves room for.
    EXPECT_EQ(rects.at(kDlvSubject), (CtlRect{137, 126, 456, 24}));
    EXPECT_EQ(rects.at(kDlvEmailText), (CtlRect{7, 180, 586, 96}));
    EXPECT_EQ(rects.at(kDlvServerLabel), (CtlRect{7, 284, 124, 20}));
    EXPECT_EQ(rects.at(kDlvServer), (CtlRect{137, 284, 326, 20}));
    // The label is 17 high in a row of 20, so it is centred with the half unit dropped: (20 - 17)
    // / 2 gives 1, and 284 + 1 = 285. The port edit shares the row and fills it to the edge, 514 +
    // 79 = 593.
    EXPECT_EQ(rects.at(kDlvPortLabel), (CtlRect{476, 285, 28, 17}));
    EXPECT_EQ(rects.at(kDlvPort), (CtlRect{514, 284, 79, 20}));
    EXPECT_EQ(rects.at(kDlvPassword), (CtlRect{137, 408, 456, 20}));
}

}  // namespace
