/*
 * Tests the logic behind a directory server settings page without a window, using fake controls,
 * message boxes, directory and poster. A ServerPage binds the fakes to the logic and loads one
 * item; a test then types or clicks in the fakes and checks the item, the port colour and the
 * change count. A connection test ends with a post, which FinishTest hands to OnTestDone by hand,
 * so a test can act while the result is still waiting. The last two tests need no page and check
 * filter building and error texts.
 */
#include "gui/logic/ADServerPageLogic.h"

#include "collectors/ADClient.h"
#include "directory/Directory.h"
#include "fakes/FakeADClient.h"
#include "fakes/FakePorts.h"
#include "gui/logic/Texts.h"

#include <gtest/gtest.h>

namespace {

using namespace guitest;

// The logic holds pointers to these members and a callback that captures this, so it is declared
// last and destroyed first, and the struct must stay where it was built. The directory comes
// before the factory that is constructed from it.
struct ServerPage {
    FakeWindow page;
    FakeTextEdit server, port, user, password;
    FakeCheck useSSL;
    FakeButton test;
    FakeProgress progress;
    FakeHeaderBand header;
    FakeMessageBoxes boxes;
    FakeDirectory directory;
    FakeADClientFactory clients{directory};
    FakePoster poster;
    int modified = 0;
    Rgb portColour{};
    CADServerConfigItem item;
    std::unique_ptr<CADServerPageLogic> logic;

    ServerPage() {
        ADServerPageControls c{&page, &server, &port, &useSSL, &user, &password, &test, &progress, &header,
                               [this](Rgb colour) { portColour = colour; }};
        logic = std::make_unique<CADServerPageLogic>(c, boxes, clients, poster, [this] { ++modified; });
        item.SetADServer("dc1.corp.test");
        item.SetADPort(636);
        (void)item.SetUsername("svc");
        (void)item.SetPassword("pw");
        item.SetUseSSL(true);
        // The logic gets the item's address, not its values alone: later edits in the fakes are
        // looked for in this same item.
        logic->LoadConfigItem(&item);
        page.Show(true);
    }
    // Lets the running test end and hands its post to the page.
    void FinishTest() {
        // A fatal assertion leaves this helper alone, so after a wrong message OnTestDone is
        // skipped and the calling test goes on.
        ASSERT_EQ(poster.Next(), kMsgADTestDone);
        logic->OnTestDone();
    }
};

TEST(ADServerPage, LoadingAnItemShowsItAndChangesNothing) {
    ServerPage p;
    EXPECT_EQ(p.server.GetText(), "dc1.corp.test");
    EXPECT_EQ(p.port.GetText(), "636");
    EXPECT_EQ(p.user.GetText(), "svc");
    EXPECT_EQ(p.password.GetText(), "pw");
    EXPECT_TRUE(p.useSSL.GetCheck());
    EXPECT_EQ(p.modified, 0);
    // Loading null detaches the page: it hides, and the typing further down must not count as a
    // change.
    p.logic->LoadConfigItem(nullptr);
    EXPECT_EQ(p.header.GetText(), "[No Template selected]");
    EXPECT_FALSE(p.page.IsVisible());
    // Without an item nothing is written anywhere.
    p.server.Type("x");
    EXPECT_EQ(p.modified, 0);
}

// Reading follows number parsing with leading blanks, a plus sign and trailing text allowed, then
// a range of 0 to 65535. 4294967685 is 2^32 + 389 and would pass as 389 if it were cut to 32 bits;
// the twenty-digit text does not fit 64 bits either.
TEST(ADServerPage, PortTextsAreReadAsThePageReadsThem) {
    struct Case {
        std::string text;
        std::optional<int32_t> port;
    } cases[] = {
        {"65535", 65535}, {"0", 0},           {"389", 389},      {"  42abc", 42},        {"+7", 7},
        {"65536", {}},    {"-1", {}},         {"", {}},          {"abc", {}},            {"4294967685", {}},
        {"99999999999999999999", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParsePort(c.text), c.port) << c.text;
}

TEST(ADServerPage, PortEditKeepsTheStoredValueWhileInvalid) {
    struct Case {
        std::string typed;
        // The port in the item after typing; 636 is what ServerPage loaded, so it marks a refused
        // text.
        int32_t stored;
        Rgb colour;
        int modified;
    } cases[] = {
        {"65535", 65535, kValidColour, 1},
        {"65536", 636, kInvalidColour, 0},
        {"-1", 636, kInvalidColour, 0},
        {"", 636, kInvalidColour, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ServerPage p;
        p.port.SetText(c.typed);
        EXPECT_EQ(p.item.GetADPort(), c.stored);
        EXPECT_EQ(p.portColour, c.colour);
        EXPECT_EQ(p.logic->PortValid(), c.colour == kValidColour);
        EXPECT_EQ(p.modified, c.modified);
    }
}

TEST(ADServerPage, EditsAndUseSSLAreWrittenBack) {
    ServerPage p;
    p.server.Type(".jp");
    p.user.SetText("ユーザー");
    p.password.Type("2");
    p.useSSL.Click();
    EXPECT_EQ(p.item.GetADServer(), "dc1.corp.test.jp");
    EXPECT_EQ(p.item.GetUsername(), "ユーザー");
    EXPECT_EQ(p.item.GetPassword(), "pw2");
    EXPECT_FALSE(p.item.GetUseSSL());
    // One change per edit, not per character: typing ".jp" counts once.
    EXPECT_EQ(p.modified, 4);
}

TEST(ADServerPage, EditsHoldWhatTheStoreReadsBack) {
    ServerPage p;
    struct Case {
        FakeTextEdit* edit;
        EField field;
    } cases[] = {
        {&p.server, EField::ADServerAddress},
        {&p.user, EField::ADServerUsername},
        {&p.password, EField::ADServerPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(LimitOf(c.field).name);
        // Type appends, so the loaded text has to go first, or the longest fitting text would no
        // longer fit behind it.
        c.edit->SetText("");
        // Japanese counts in the store's own unit; one character more is refused whole.
        std::string full;
        while (FitsField(c.field, full + "東")) full += "東";
        EXPECT_TRUE(c.edit->Type(full));
        EXPECT_FALSE(c.edit->Type("東"));
        EXPECT_EQ(c.edit->GetText(), full);
    }
    EXPECT_EQ(p.item.GetADServer(), p.server.GetText());
    EXPECT_EQ(p.item.GetUsername(), p.user.GetText());
    EXPECT_EQ(p.item.GetPassword(), p.password.GetText());
}

TEST(ADServerPage, ConnectionTestOutcomes) {
    struct Case {
        const char* what;
        HRESULT bind;
        bool visibleAtEnd;
        // An empty list means that no box may appear. In the IDispatch case the number is the
        // code's distance from 0x80040200, so 0x80040207 gives #7.
        std::vector<MsgBox> boxes;
    } cases[] = {
        {"bound", 0, true,
         {{"Connection to Active Directory Server successful.", "Veltrane Tabulon", EMsgButtons::Ok,
           EMsgIcon::Information}}},
        {"wrong password", directory::kHrLogonFailure, true,
         {{"Connection to Active Directory Server FAILED!\nThe user name or password is incorrect.",
           "Veltrane Tabulon", EMsgButtons::Ok, EMsgIcon::Warning}}},
        {"a code the directory layer has no text for", static_cast<HRESULT>(0x80040207u), true,
         {{"Connection to Active Directory Server FAILED!\nIDispatch error #7", "Veltrane Tabulon", EMsgButtons::Ok,
           EMsgIcon::Warning}}},
        {"ended while the page was hidden", directory::kHrServerDown, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerPage p;
        p.directory.connectResult = c.bind;
        if (!c.boxes.empty()) p.boxes.Answer(EMsgAnswer::Ok);
        p.logic->OnTestConnection();
        // The worker may already have ended here. The button and the progress bar still show a
        // running test, because they change back when the post is delivered and not before.
        EXPECT_FALSE(p.test.IsEnabled());
        EXPECT_TRUE(p.progress.IsVisible());
        EXPECT_TRUE(p.progress.IsMarquee());
        // Visibility is set before delivery, since the page's state at that moment decides about
        // the box; the controls are reset in both cases.
        p.page.Show(c.visibleAtEnd);
        p.FinishTest();
        EXPECT_TRUE(p.test.IsEnabled());
        EXPECT_FALSE(p.progress.IsVisible());
        EXPECT_FALSE(p.progress.IsMarquee());
        EXPECT_FALSE(p.logic->TestPending());
        EXPECT_EQ(p.boxes.Shown(), c.boxes);
        // The test binds with the item's use-SSL flag.
        EXPECT_EQ(p.directory.useSSL, std::vector<bool>{true});
    }
}

TEST(ADServerPage, ASecondClickWhileATestRunsStartsNothing) {
    ServerPage p;
    std::promise<void> open;
    p.directory.Hold(open);
    p.logic->OnTestConnection();
    p.logic->OnTestConnection();
    // Editing goes on while the test runs; the test keeps its copies.
    p.server.SetText("other");
    open.set_value();
    p.boxes.Answer(EMsgAnswer::Ok);
    p.FinishTest();
    // The fake records one flag per bind, so a size of one proves that the second click did not
    // connect.
    EXPECT_EQ(p.directory.useSSL.size(), 1u);
    EXPECT_TRUE(p.poster.Empty());
    EXPECT_EQ(p.boxes.Shown().size(), 1u);
}

TEST(ADServerPage, GoingAwayWaitsForTheRunningTest) {
    ServerPage p;
    std::promise<void> open;
    p.directory.Hold(open);
    p.logic->OnTestConnection();
    // The gate must open from another thread: the reset below blocks this one until the worker
    // ends, and the worker waits for the gate. The delay makes it likely that the reset is already
    // waiting.
    std::thread opener([&open] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        open.set_value();
    });
    p.logic.reset();  // waits; no box
    EXPECT_FALSE(p.poster.Empty());
    opener.join();
    EXPECT_TRUE(p.boxes.Shown().empty());
}

// Kind 0 searches groups and kind 1 persons. Terms that already start with a parenthesis are not
// wrapped again, and empty terms add nothing.
TEST(DirectoryFilters, BareTermsGetTheirParentheses) {
    struct Case {
        int kind;
        std::string terms;
        std::string filter;
    } cases[] = {
        {0, "cn=*", "(&(objectClass=group)(cn=*))"},
        {0, "cn=Sales", "(&(objectClass=group)(cn=Sales))"},
        {0, "(cn=Sales)", "(&(objectClass=group)(cn=Sales))"},
        {0, "", "(&(objectClass=group))"},
        {1, "(|(memberOf=cn=A)(primaryGroupID=1))", "(&(objectClass=user)(objectCategory=person)(|(memberOf=cn=A)(primaryGroupID=1)))"},
        {1, "department=Sales", "(&(objectClass=user)(objectCategory=person)(department=Sales))"},
    };
    for (const Case& c : cases) EXPECT_EQ(CADClient::MakeFilter(c.kind, c.terms), c.filter);
}

// Codes from 0x80040201 to 0x8004FFFF without a text of their own show their decimal distance from
// 0x80040200: 0xFFFF - 0x200 = 65023. The codes just outside, 0x80040200 and 0x80050000, show in
// hexadecimal.
TEST(DirectoryTexts, KnownCodesKeepTheirTextsOthersTheTwoFallbacks) {
    struct Case {
        HRESULT hr;
        std::string text;
    } cases[] = {
        {directory::kHrLogonFailure, "The user name or password is incorrect."},
        {directory::kHrUntrustedCert, "The server's certificate could not be verified against the trusted authorities."},
        {directory::HrFromLdapResult(32), "Directory error: No such object."},
        {static_cast<HRESULT>(0x80040201u), "IDispatch error #1"},
        {static_cast<HRESULT>(0x8004FFFFu), "IDispatch error #65023"},
        {static_cast<HRESULT>(0x80040200u), "Unknown error 0x80040200"},
        {static_cast<HRESULT>(0x80050000u), "Unknown error 0x80050000"},
        {static_cast<HRESULT>(0x00000001u), "Unknown error 0x1"},
    };
    for (const Case& c : cases) EXPECT_EQ(DirectorySystemMessage(c.hr), c.text) << std::hex << c.hr;
}

}  // namespace
