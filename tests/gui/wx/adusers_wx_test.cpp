// The Active Directory users dialog against a real slapd with 600 groups:
// pages of 256 with "Load more results", groups with "(", ")", "*" and an
// escaped comma selecting exactly their own users, two groups of one name,
// a wrong password, closing during a search, Japanese group names kept
// through Save, the tool tips and the minimum size.

#include "ADWxTestSupport.h"
#include "GuiTestStore.h"
#include "WxDrive.h"
#include "WxTestHelpers.h"
#include "collectors/ADClient.h"
#include "core/RegistryFixture.h"
#include "gui/logic/AnchorLayout.h"
#include "gui/wx/ADUsersDialog.h"

#include "gui/wx/WxItemPanes.h"

#include <gtest/gtest.h>
#include <wx/listctrl.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace guitest;
using guiwx::CDlgADQueryFilter;

// Records boxes instead of showing them.
class RecordedBoxes final : public gui::IMessageBoxes {
public:
    // Answers at once, so a failed search cannot stop the test at a modal box, and the text and
    // icon can be checked later.
    gui::EMsgAnswer Show(const gui::MsgBox& box) override {
        shown.push_back(box);
        return gui::EMsgAnswer::Ok;
    }
    std::vector<gui::MsgBox> shown;
};

// Holds one server and at most one dialog. The dialog gets a pointer to m_servers, which is
// declared before m_dialog and so is destroyed after it. A test may change the server before it
// calls Open.
class ADUsersWx : public regtest::RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        const slapdpeer::Instance* slapd = DialogSlapd();
        ASSERT_NE(slapd, nullptr);
        m_slapd = *slapd;
        TrustFile(m_slapd.caFile);
        auto item = std::make_unique<CADServerConfigItem>();
        item->SetDescription("Directory Tokyo");
        item->SetADServer("127.0.0.1");
        item->SetADPort(m_slapd.ldapPort);  // StartTLS
        ASSERT_EQ(item->SetUsername(slapdpeer::kBindDn).Code(), 0);
        ASSERT_EQ(item->SetPassword(slapdpeer::kBindPassword).Code(), 0);
        // The id 3 differs from the server's row in the drop-down list, which is 0, so mixing up
        // the two would not go unnoticed.
        m_servers.emplace(3, std::move(item));
    }
    // The dialog goes first, and what it left in the event queue is handled while the test's
    // registry is still there.
    void TearDown() override {
        m_dialog.reset();
        Pump();
        RegistryTest::TearDown();
    }

    // Destroys the dialog of an earlier call before it makes the new one, so references from that
    // call must not be used afterwards.
    CDlgADQueryFilter& Open(const std::string& filter, bool custom, gui::IMessageBoxes* boxes = nullptr) {
        m_dialog.reset();
        m_dialog = std::make_unique<CDlgADQueryFilter>(wxdrive::TestFrame(), filter, custom, &m_servers, nullptr,
                                                       boxes);
        // Clicks are made at real screen positions, so the dialog gets a fixed place near the
        // screen's corner.
        m_dialog->SetPosition(wxPoint(20, 20));
        m_dialog->Show();
        Pump(std::chrono::milliseconds(200));
        return *m_dialog;
    }
    // The administrator picks the server (posted: the drop-down list is GTK's own window).
    void ChooseServer() {
        // SetSelection sends no event, so the choice event is sent by hand. ProcessEvent calls the
        // handler before it returns, which is why the tests can look for the running search right
        // after this call.
        wxControlWithItems* combo = m_dialog->Server().Widget();
        combo->SetSelection(0);
        wxCommandEvent event(wxEVT_CHOICE, combo->GetId());
        event.SetEventObject(combo);
        event.SetInt(0);
        combo->GetEventHandler()->ProcessEvent(event);
    }
    // Keeps the event loop going while it waits, and returns false if the search is still
    // outstanding after `ms` milliseconds.
    bool WaitIdle(int ms = 20000) {
        return wxdrive::SettleUntil([this] { return !m_dialog->Logic().TaskOutstanding(); }, ms);
    }
    static void Click(guiwx::WxButton& button) {
        wxdrive::ClickAt(button.Widget(), wxRect(button.Widget()->GetClientSize()));
    }
    // Double-clicks the row of `list` that shows `name` and whose DN is `dn` (empty: any).
    bool DoubleClick(guiwx::WxListView& list, int listId, const std::string& name, const std::string& dn = {}) {
        wxListCtrl* widget = list.Widget();
        for (int row = 0; row < widget->GetItemCount(); ++row) {
            if (widget->GetItemText(row).utf8_string() != name) continue;
            // Groups of one name look the same in the list. The tool tip holds the DN, so it tells
            // them apart.
            if (!dn.empty() && m_dialog->Logic().ToolTip(listId, row) != dn) continue;
            // A row scrolled out of view has no place to click, so it is brought into view before
            // its rectangle is read.
            widget->EnsureVisible(row);
            // Past the double-click time: GTK would take this click as the third of the last pair.
            Pump(std::chrono::milliseconds(600));
            wxRect rect;
            widget->GetItemRect(row, rect);
            wxUIActionSimulator simulator;
            // Aims 20 pixels into the row at half its height. The rectangle is in the list's
            // coordinates, while the simulator wants those of the screen.
            simulator.MouseMove(widget->ClientToScreen(rect.GetPosition() + wxSize(20, rect.height / 2)));
            wxdrive::Settle(30);
            simulator.MouseDblClick();
            wxdrive::Settle(80);
            // True means that the row was found and clicked; whether the group moved is for the
            // caller to check.
            return true;
        }
        return false;
    }
    static std::set<std::string> Column(wxListCtrl& list, int column) {
        // A set drops the order and repeated texts, so callers compare which names are shown and
        // not how often.
        std::set<std::string> texts;
        for (int row = 0; row < list.GetItemCount(); ++row) texts.insert(list.GetItemText(row, column).utf8_string());
        return texts;
    }
    // Loads every page of the listing.
    void LoadAllGroups(std::vector<int>* rowsPerPage = nullptr) {
        ASSERT_TRUE(WaitIdle());
        // Five clicks at most keep a button that never goes grey from looping forever; 600 groups
        // need two. The assertions leave only this function, and the test that called it goes on.
        for (int guard = 0; guard < 5 && m_dialog->LoadMore().IsEnabled(); ++guard) {
            if (rowsPerPage) rowsPerPage->push_back(m_dialog->Available().GetItemCount());
            Click(m_dialog->LoadMore());
            ASSERT_TRUE(WaitIdle());
        }
        // The count is noted before each click and once more here, so the last page is included:
        // two clicks give three entries.
        if (rowsPerPage) rowsPerPage->push_back(m_dialog->Available().GetItemCount());
    }

    slapdpeer::Instance m_slapd;
    ConfigItemMap<CADServerConfigItem> m_servers;
    std::unique_ptr<CDlgADQueryFilter> m_dialog;
};

TEST_F(ADUsersWx, GroupsComeInPagesOf256) {
    CDlgADQueryFilter& dialog = Open("", false);
    EXPECT_TRUE(dialog.Available().IsVisible());
    EXPECT_FALSE(dialog.Users().IsVisible());
    EXPECT_FALSE(dialog.Apply().IsEnabled()) << "no server chosen yet";
    ChooseServer();
    // The search has started by the time ChooseServer returns, and no events have been pumped
    // since, so it cannot have finished yet.
    EXPECT_TRUE(dialog.Progress().IsVisible());
    std::vector<int> rows;
    LoadAllGroups(&rows);
    // Each entry is the running total: 256, then 256 more, then the last 88.
    EXPECT_EQ(rows, (std::vector<int>{256, 512, 600}));
    EXPECT_FALSE(dialog.LoadMore().IsEnabled());
    EXPECT_FALSE(dialog.Progress().IsVisible());
    EXPECT_TRUE(dialog.Apply().IsEnabled());
    // Searching by name: "Support" becomes cn=Support and finds both OUs' groups.
    dialog.FilterEdit().Widget()->SetValue("Support");
    Click(dialog.Apply());
    ASSERT_TRUE(WaitIdle());
    wxListCtrl& available = *dialog.Available().Widget();
    ASSERT_EQ(available.GetItemCount(), 2);
    EXPECT_EQ(dialog.Logic().ToolTip(gui::adusers::kAvailable, 0), "cn=Support,ou=East,ou=Dialog,dc=corp,dc=test");
    EXPECT_EQ(dialog.Logic().ToolTip(gui::adusers::kAvailable, 1), "cn=Support,ou=West,ou=Dialog,dc=corp,dc=test");
    // Hovering a row shows its DN.
    wxRect rect;
    // Takes the second row, whose DN differs from the first only in the OU, so a tip for the wrong
    // row would show.
    available.GetItemRect(1, rect);
    wxUIActionSimulator().MouseMove(available.ClientToScreen(rect.GetPosition() + wxSize(20, rect.height / 2)));
    wxdrive::Settle(100);
    EXPECT_EQ(dialog.ToolTipOf(dialog.Available()), "cn=Support,ou=West,ou=Dialog,dc=corp,dc=test");
    // Both groups called Support can be chosen.
    ASSERT_TRUE(DoubleClick(dialog.Available(), gui::adusers::kAvailable, "Support"));
    // The first double-click moved one Support group out of the list, so the same call now finds
    // the other.
    ASSERT_TRUE(DoubleClick(dialog.Available(), gui::adusers::kAvailable, "Support"));
    EXPECT_EQ(dialog.Selected().GetItemCount(), 2);
    EXPECT_EQ(dialog.Available().GetItemCount(), 0);
    // Clear starts a new listing without the name filter, but the two groups stay chosen, so 598
    // are left to list.
    Click(dialog.Clear());
    LoadAllGroups();
    EXPECT_EQ(dialog.Available().GetItemCount(), 600 - 2) << "chosen groups are left out";
    // Each group list's one column spans the list: no empty header cell beside it.
    for (wxListCtrl* list : {dialog.Available().Widget(), dialog.Selected().Widget()}) {
        // The column is at least as wide as the area that shows the rows. Its upper limit is the
        // list's own width, or 150 pixels where the list is narrower than that.
        EXPECT_GE(list->GetColumnWidth(0), guiwx::RowsWindow(list)->GetClientSize().x);
        EXPECT_LE(list->GetColumnWidth(0), std::max(150, list->GetClientSize().x));
    }
    SaveScreenshot(dialog, "adusers-groups");
}

TEST_F(ADUsersWx, SpecialDistinguishedNamesSelectExactlyTheirUsers) {
    CDlgADQueryFilter& dialog = Open("", false);
    ChooseServer();
    LoadAllGroups();
    // Parentheses and the star have a meaning in LDAP filters, and the comma has one in a DN.
    // Unescaped, such a name would break the filter or match other groups.
    for (const char* name : {"Sales (EU)", "Star* Group", "Smith, John Group", "Audit (Q1*)"}) {
        EXPECT_TRUE(DoubleClick(dialog.Available(), gui::adusers::kAvailable, name)) << name;
    }

    // The Sales of the Regional OU, not the one of ou=Groups.
    EXPECT_TRUE(DoubleClick(dialog.Available(), gui::adusers::kAvailable, "Sales",
                            "cn=Sales,ou=Regional,ou=Dialog,dc=corp,dc=test"));
    // Four groups from the loop and the one Sales group.
    EXPECT_EQ(dialog.Selected().GetItemCount(), 5);
    Click(dialog.Ok());
    const std::string filter = dialog.Filter();
    EXPECT_FALSE(dialog.CustomQuery());
    // Within a filter value "(" is written \28 and ")" \29. Active Directory leaves a user's
    // primary group out of memberOf, so the group is also asked for by its ID.
    EXPECT_NE(filter.find("(memberOf=cn=Sales \\28EU\\29,ou=Special,ou=Dialog,dc=corp,dc=test)(primaryGroupID=3001)"),
              std::string::npos)
        << filter;

    // The filter as a report runs it.
    CADClient client(false);
    ASSERT_EQ(client.Connect("127.0.0.1", m_slapd.ldapPort, slapdpeer::kBindDn, slapdpeer::kBindPassword), 0);
    ADEntryMap users;
    // Reaching the end of the rows is the expected result here, not an error. The FindUsers call
    // in the message runs only if the assertion fails.
    ASSERT_EQ(client.FindUsers(filter, users), kHrAdsNoMoreRows) << DirectoryErrorMessage(client.FindUsers(filter, users));
    std::set<std::string> names;
    for (const auto& [name, entry] : users) names.insert(name);
    // The whole set is compared, so a user too many fails the test just as a missing one does.
    EXPECT_EQ(names, (std::set<std::string>{"Eu One", "Eu Two", "Team Two", "Star One", "Smith One", "Audit One",
                                            "Regional One"}));

    // The same filter run in the dialog's custom mode lists those users.
    CDlgADQueryFilter& again = Open(filter, false);
    EXPECT_EQ(again.Selected().GetItemCount(), 5) << "the stored filter reads back";
    ChooseServer();
    // Choosing the server starts a group search, which has to end before the mode is switched and
    // the query tested.
    ASSERT_TRUE(WaitIdle());
    wxdrive::ClickAt(again.CustomMode().Window(), wxRect(again.CustomMode().Window()->GetClientSize()));
    // Mode 1 is the custom query; the group lists are mode 0.
    EXPECT_EQ(again.Logic().QueryMode(), 1);
    EXPECT_EQ(again.FilterEdit().GetText(), filter);
    EXPECT_EQ(again.FilterLabel().GetText(), "Custom Query");
    Click(again.TestCustom());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Column(*again.Users().Widget(), 0), names);
    EXPECT_EQ(Column(*again.Users().Widget(), 1).count("cn=Smith One,ou=DialogUsers,dc=corp,dc=test"), 1u);
    SaveScreenshot(again, "adusers-custom");
    Click(again.Ok());
    EXPECT_TRUE(again.CustomQuery());
    // In custom mode the text is handed back as it was entered, with its escapes unchanged.
    EXPECT_EQ(again.Filter(), filter);
}

TEST_F(ADUsersWx, AWrongPasswordShowsTheLogonFailure) {
    // The dialog reads the server through the pointer it gets in Open, so changing the item
    // beforehand is enough.
    ASSERT_EQ(m_servers.at(3)->SetPassword("wrong").Code(), 0);
    RecordedBoxes boxes;
    CDlgADQueryFilter& dialog = Open("", false, &boxes);
    ChooseServer();
    ASSERT_TRUE(WaitIdle());
    // The box may come after the task has ended, so it gets a wait of its own. The assertion also
    // guards the access to shown[0].
    ASSERT_TRUE(wxdrive::SettleUntil([&boxes] { return !boxes.shown.empty(); }));
    const std::string expected = "Active Directory Query was not successful:\nThe user name or password is incorrect.";
    EXPECT_EQ(boxes.shown[0].text.substr(0, expected.size()), expected) << boxes.shown[0].text;
    EXPECT_EQ(boxes.shown[0].icon, gui::EMsgIcon::Warning);
    EXPECT_EQ(dialog.Available().GetItemCount(), 0);
    // Apply stays enabled after the failure, so the search can be tried again.
    EXPECT_TRUE(dialog.Apply().IsEnabled());
}

TEST_F(ADUsersWx, LdapsAndAnUntrustedCertificate) {
    // SSL and port change together, since SetUp chose the StartTLS port.
    m_servers.at(3)->SetUseSSL(true);
    m_servers.at(3)->SetADPort(m_slapd.ldapsPort);
    {
        // First the same server with the right CA: a full first page of 256 shows that LDAPS
        // works, so the failure below comes from the trust file alone.
        CDlgADQueryFilter& dialog = Open("", false);
        ChooseServer();
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(dialog.Available().GetItemCount(), 256);
    }
    // Changed before the second dialog is opened, so its search meets the other CA.
    TrustFile(m_slapd.otherCaFile);
    RecordedBoxes boxes;
    CDlgADQueryFilter& dialog = Open("", false, &boxes);
    ChooseServer();
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(wxdrive::SettleUntil([&boxes] { return !boxes.shown.empty(); }));
    EXPECT_NE(boxes.shown[0].text.find("certificate could not be verified"), std::string::npos) << boxes.shown[0].text;
    EXPECT_EQ(dialog.Available().GetItemCount(), 0);
    TrustFile(m_slapd.caFile);
}

TEST_F(ADUsersWx, ClosingDuringASearchWaitsAndShowsNoBox) {
    RecordedBoxes boxes;
    CDlgADQueryFilter& dialog = Open("", false, &boxes);
    ChooseServer();
    // The search must still be running here, or closing the dialog would prove nothing.
    EXPECT_TRUE(dialog.Logic().TaskOutstanding());
    wxWindow* cancel = dialog.FindWindow(wxID_CANCEL);
    wxdrive::ClickAt(cancel, wxRect(cancel->GetClientSize()));
    EXPECT_FALSE(dialog.IsShown());
    EXPECT_EQ(dialog.GetReturnCode(), wxID_CANCEL);
    // Destroys the dialog, then pumps events a little longer, so that a late result would have the
    // time to show its box.
    m_dialog.reset();
    Pump(std::chrono::milliseconds(300));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ADUsersWx, JapaneseGroupNamesAreShownAndKeptThroughSave) {
    CDlgADQueryFilter& dialog = Open("", false);
    // The filter is set before the server is chosen, so the first search already uses it. The star
    // stays a wildcard here and matches the names that end in 部.
    dialog.FilterEdit().Widget()->SetValue(wxString::FromUTF8("*部"));
    ChooseServer();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Column(*dialog.Available().Widget(), 0), (std::set<std::string>{"営業部", "開発部"}));
    ASSERT_TRUE(DoubleClick(dialog.Available(), gui::adusers::kAvailable, "営業部"));
    Click(dialog.Ok());
    const std::string filter = dialog.Filter();
    // Only characters special to a filter are escaped; the Japanese text stands in it as plain
    // UTF-8.
    EXPECT_NE(filter.find("(memberOf=cn=営業部,ou=Special,ou=Dialog,dc=corp,dc=test)"), std::string::npos) << filter;
    // Stored with a user activity report data item and read back by a new reader.
    constexpr int32_t kReportId = 4000;
    {
        // The block ends this store before ReadBack, so the checks below depend on what was
        // written and not on objects kept in memory.
        gui::CRegistryConfigStore store(TestKeys());
        auto configuration = store.Read();
        auto report = std::make_unique<CReportConfigItem>();
        report->SetCategory(2);
        report->SetDescription("Users of 営業部");
        report->SetAdQueryFilter(filter);
        report->SetAdQueryFilterType(gui::kADFilterGroups);
        ASSERT_TRUE(CConfiguration::Insert(configuration->m_reports, kReportId, std::move(report)));
        ASSERT_TRUE(store.Write(*configuration));
    }
    auto stored = ReadBack();
    ASSERT_EQ(stored->m_reports.count(kReportId), 1u);
    const CReportConfigItem& report = *stored->m_reports.at(kReportId);
    EXPECT_EQ(report.GetAdQueryFilter(), filter);
    EXPECT_EQ(report.GetAdQueryFilterType(), gui::kADFilterGroups);
    // No server is chosen in this dialog, so the name in the selected list can come only from the
    // stored filter.
    CDlgADQueryFilter& again = Open(report.GetAdQueryFilter(), report.GetAdQueryFilterType() == gui::kADFilterCustom);
    ASSERT_EQ(again.Selected().GetItemCount(), 1);
    EXPECT_EQ(again.Selected().Widget()->GetItemText(0).utf8_string(), "営業部");
}

TEST_F(ADUsersWx, NeverSmallerThanItsMinimum) {
    CDlgADQueryFilter& dialog = Open("", false);
    // Asks for less than the minimum in both directions; the dialog must not go below it.
    dialog.SetSize(wxSize(300, 200));
    Pump();
    EXPECT_GE(dialog.GetSize().x, CDlgADQueryFilter::kMinWidth);
    EXPECT_GE(dialog.GetSize().y, CDlgADQueryFilter::kMinHeight);
    dialog.SetSize(wxSize(800, 600));
    Pump();
    // OK and Cancel keep to the bottom right corner.
    const wxRect cancel = dialog.FindWindow(wxID_CANCEL)->GetRect();
    // The expected gap is 560 - 548 + 1 = 13. The 1 is there because GetRight() is the last pixel
    // inside the button, so 12 pixels lie free beside it. The gap must be the same at this larger
    // size.
    EXPECT_EQ(dialog.GetClientSize().x - cancel.GetRight(), 560 - (468 + 80) + 1);
}

}  // namespace

namespace {

// Answers the users dialog when the port runs it modally, after a look at it.
class AnswerUsersDialog final : public wxExpectModalBase<CDlgADQueryFilter, AnswerUsersDialog> {
public:
    AnswerUsersDialog(int answer, int expectedMode) : m_answer(answer), m_expectedMode(expectedMode) {}

protected:
    // wx calls this in place of the modal loop, and the value returned becomes the result of
    // ShowModal. The dialog is built by then, so its mode can be checked without a click.
    int OnInvoked(CDlgADQueryFilter* dialog) const override {
        EXPECT_EQ(dialog->Logic().QueryMode(), m_expectedMode);
        return m_answer;
    }

private:
    int m_answer;
    int m_expectedMode;
};

TEST(ADUsersDialogPort, HandsBackTheFilterAndItsTypeAfterOkOnly) {
    guiwx::WxADUsersDialogs dialogs(wxdrive::TestFrame());
    // A filter in the form the group mode writes: one memberOf term and one primaryGroupID term
    // for the group.
    const std::string groups = "(|(memberOf=CN=A,OU=x)(primaryGroupID=513))";
    std::optional<gui::ADQueryFilterChoice> choice;
    wxTEST_DIALOG(choice = dialogs.EditADQueryFilter(nullptr, groups, gui::kADFilterGroups),
                  AnswerUsersDialog(wxID_OK, 0));
    EXPECT_EQ(choice, (gui::ADQueryFilterChoice{groups, gui::kADFilterGroups}));
    // This text names no groups, so the dialog opens in custom mode although the type says groups,
    // and the type handed back is custom.
    wxTEST_DIALOG(choice = dialogs.EditADQueryFilter(nullptr, "(department=Sales)", gui::kADFilterGroups),
                  AnswerUsersDialog(wxID_OK, 1));
    EXPECT_EQ(choice, (gui::ADQueryFilterChoice{"(department=Sales)", gui::kADFilterCustom}));
    // The stored type decides here: the text has the form of a group filter, yet the dialog opens
    // in custom mode. After Cancel the result must be empty, and `choice` still held the value
    // from before, so a leftover would show.
    wxTEST_DIALOG(choice = dialogs.EditADQueryFilter(nullptr, groups, gui::kADFilterCustom),
                  AnswerUsersDialog(wxID_CANCEL, 1));
    EXPECT_EQ(choice, std::nullopt);
}

}  // namespace
