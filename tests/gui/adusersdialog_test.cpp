/*
 * Checks how a directory user filter is built, parsed and edited, first with the plain filter
 * functions and then through the dialog logic on fake controls. Choosing a server or starting a
 * query runs a task whose result waits as a post; Deliver hands it to the logic, and the rows and
 * buttons change at that point. OnOK fixes the answer, which Filter and CustomQuery then return.
 * Tests that need a search still in progress hold the fake directory with a promise, set before
 * the search starts and opened later, from a second thread where the logic itself blocks.
 */
#include "gui/logic/ADUsersDialogLogic.h"

#include "directory/Directory.h"
#include "fakes/FakeADClient.h"
#include "fakes/FakePorts.h"
#include "gui/logic/ADGroupFilter.h"
#include "gui/logic/AnchorLayout.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace guitest;

// Also used for users, with a token of 0. The token is the number that a group filter writes as
// primaryGroupID.
ADEntry Group(const std::string& name, const std::string& dn, int token) {
    ADEntry entry;
    entry.name = name;
    entry.distinguishedName = dn;
    entry.primaryGroupToken = token;
    return entry;
}

// Returns the rows from top to bottom, so a comparison checks their order as well as their
// content.
std::vector<std::string> Rows(const FakeListView& list, int column = 0) {
    std::vector<std::string> rows;
    for (int row = 0; row < list.GetItemCount(); ++row) rows.push_back(list.GetItemText(row, column));
    return rows;
}

// The dialog's controls, a configuration with two servers and the logic.
struct UsersDialog {
    // Shared by the two mode buttons, so it has to be constructed before them.
    std::vector<FakeCheck*> radios;
    FakeCheck groupMode{radios}, customMode{radios};
    FakeComboBox server;
    FakeStatic filterLabel;
    FakeTextEdit filter;
    FakeButton testCustom, apply, clear, loadMore;
    FakeListView users, available, selected;
    FakeButton add, remove;
    FakeProgress progress;
    FakeMessageBoxes boxes;
    FakeDirectory directory;
    FakeADClientFactory clients{directory};
    FakePoster poster;
    ConfigItemMap<CADServerConfigItem> servers;
    // Declared last and so destroyed first, while the controls, the poster and the server map it
    // points to still exist.
    std::unique_ptr<CADUsersDialogLogic> logic;

    // With withServers false the logic gets a null map, as when there is no configuration; the
    // local map is filled all the same.
    explicit UsersDialog(const std::string& storedFilter = "", bool custom = false, bool withServers = true) {
        // The ids run against the alphabet, so a list in id order would be noticed, and the
        // differing SSL flags tell which server a search went to.
        for (const auto& [id, description, ssl] :
             {std::tuple{1, "Zeta DC", false}, std::tuple{2, "Alpha DC", true}}) {
            auto item = std::make_unique<CADServerConfigItem>();
            item->SetDescription(description);
            item->SetUseSSL(ssl);
            servers.emplace(id, std::move(item));
        }
        ADUsersDialogControls c{&groupMode, &customMode, &server, &filterLabel, &filter, &testCustom, &apply,
                                &clear,     &loadMore,   &users,  &available,   &selected, &add,      &remove,
                                &progress};
        logic = std::make_unique<CADUsersDialogLogic>(c, boxes, clients, poster, storedFilter, custom,
                                                      withServers ? &servers : nullptr);
        // The dialog is opened here, so a test starts with the stored filter already shown and no
        // server chosen.
        logic->OnInitDialog();
    }
    // The administrator chooses a server (the combo lists them sorted).
    void Choose(int index) { server.Choose(index); }
    // The task's post arrives.
    void Deliver() {
        const int message = poster.Next();
        ASSERT_NE(message, -1) << "no task posted";
        // The posted message picks the handler, not the mode the dialog is in by now; the two can
        // differ when the mode was switched during a search.
        if (message == kMsgADGroupDone) logic->OnGroupQueryDone();
        else logic->OnCustomQueryDone();
    }
    void SelectRow(FakeListView& list, int row) { list.SetItemState(row, kListItemSelected, kListItemSelected); }
};

// Three digits with leading zeros make text order equal number order. Teams(257, 256) gives Team
// 257 to Team 512, and a count of 0 gives an empty page.
std::vector<ADEntry> Teams(int first, int count) {
    std::vector<ADEntry> page;
    for (int i = first; i < first + count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Team %03d", i);
        page.push_back(Group(name, std::string("cn=") + name + ",ou=Teams", 2000 + i));
    }
    return page;
}

// Parentheses, asterisk and backslash inside a DN become \28, \29, \2a and \5c, so they cannot end
// or widen a term. A token is written unsigned: -1 goes out as 4294967295 and must come back as
// -1.
TEST(ADGroupFilter, BuildEscapesAndParseUnescapes) {
    struct Case {
        std::vector<ADEntry> groups;
        std::string filter;
    } cases[] = {
        {{}, "(|)"},
        {{Group("Sales", "CN=Sales,OU=Staff", 1105)}, "(|(memberOf=CN=Sales,OU=Staff)(primaryGroupID=1105))"},
        {{Group("Sales (EU)", "CN=Sales (EU),OU=x", 0)}, "(|(memberOf=CN=Sales \\28EU\\29,OU=x)(primaryGroupID=0))"},
        {{Group("Star* Group", "cn=Star* Group,ou=x", 7)}, "(|(memberOf=cn=Star\\2a Group,ou=x)(primaryGroupID=7))"},
        {{Group("Smith\\", "cn=Smith\\, John,ou=x", 8)}, "(|(memberOf=cn=Smith\\5c, John,ou=x)(primaryGroupID=8))"},
        {{Group("営業部", "cn=営業部,ou=x", -1)}, "(|(memberOf=cn=営業部,ou=x)(primaryGroupID=4294967295))"},
        {{Group("A", "CN=A,OU=x", 513), Group("B", "CN=B,OU=x", 514)},
         "(|(memberOf=CN=A,OU=x)(primaryGroupID=513)(memberOf=CN=B,OU=x)(primaryGroupID=514))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(BuildGroupFilter(c.groups), c.filter);
        const std::vector<ADEntry> parsed = ParseGroupFilter(c.filter);
        // Fatal on purpose: the loop indexes both lists by the parsed count.
        ASSERT_EQ(parsed.size(), c.groups.size());
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            EXPECT_EQ(parsed[i].distinguishedName, c.groups[i].distinguishedName);
            // The filter holds no names, so the parser takes one from the DN, between the first
            // equals sign and the next comma. An escaped comma ends it too, which is why
            // "cn=Smith\, John" yields "Smith\".
            EXPECT_EQ(parsed[i].name, c.groups[i].name);
            EXPECT_EQ(parsed[i].primaryGroupToken, c.groups[i].primaryGroupToken);
        }
    }
}

// Many terms and one very long value: parsing must not depend on a depth or buffer that grows too
// small with the text. The long group is the 3001st, behind index 2999.
TEST(ADGroupFilter, LongStoredFiltersParse) {
    std::vector<ADEntry> groups;
    for (int i = 0; i < 3000; ++i) groups.push_back(Group("G" + std::to_string(i), "CN=G" + std::to_string(i) + ",OU=x", i));
    const std::string longName(40000, 'n');
    groups.push_back(Group(longName, "CN=" + longName + ",OU=x", 7));
    const std::vector<ADEntry> parsed = ParseGroupFilter(BuildGroupFilter(groups));
    ASSERT_EQ(parsed.size(), groups.size());
    EXPECT_EQ(parsed[2999].name, "G2999");
    EXPECT_EQ(parsed[2999].primaryGroupToken, 2999);
    EXPECT_EQ(parsed.back().name, longName);
}

// A missing or oversized token reads as 0, and a repeated DN adds no second entry. In the third
// case A first comes without a token and later with 5, so it keeps the first place and has token
// 5; 99999999999 does not fit 32 bits, so B has 0.
TEST(ADGroupFilter, StoredFiltersParseAsBefore) {
    struct Case {
        std::string filter;
        std::vector<std::string> dns;
        std::vector<std::string> names;
        std::vector<int> tokens;
    } cases[] = {
        // Written before values were escaped: read as they always were.
        {"(|(memberOf=CN=Sales,OU=Staff,DC=corp)(primaryGroupID=1105))", {"CN=Sales,OU=Staff,DC=corp"}, {"Sales"}, {1105}},
        {"(|(memberOf=CN=Smith\\, John,OU=x)(primaryGroupID=9))", {"CN=Smith\\, John,OU=x"}, {"Smith\\"}, {9}},
        // A term without its token, one token too big, a repeated DN.
        {"(|(memberOf=CN=A,OU=x)(memberOf=CN=B,OU=x)(primaryGroupID=99999999999)(memberOf=CN=A,OU=x)(primaryGroupID=5))",
         {"CN=A,OU=x", "CN=B,OU=x"}, {"A", "B"}, {5, 0}},
        {"(department=Sales)", {}, {}, {}},
        {"(memberOf=NoEquals)", {"NoEquals"}, {""}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        const std::vector<ADEntry> parsed = ParseGroupFilter(c.filter);
        std::vector<std::string> dns, names;
        std::vector<int> tokens;
        for (const ADEntry& e : parsed) {
            dns.push_back(e.distinguishedName);
            names.push_back(e.name);
            tokens.push_back(e.primaryGroupToken);
        }
        EXPECT_EQ(dns, c.dns);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(tokens, c.tokens);
    }
    // Hex digits count in either case, while an invalid or cut-off escape such as \zz or \2 stays
    // as it is. The explicit length of 12 is needed because the expected text contains a NUL byte.
    EXPECT_EQ(UnescapeFilterValue("a\\2A\\28\\29\\5c\\00b\\zz\\2"), std::string("a*()\\\0b\\zz\\2", 12));
}

TEST(ADGroupFilter, SearchTextAndToolTipCut) {
    EXPECT_EQ(GroupSearchText(""), "cn=*");
    EXPECT_EQ(GroupSearchText("Sales"), "cn=Sales");
    // A text with an equals sign is taken as a whole term and gets no cn= in front.
    EXPECT_EQ(GroupSearchText("description=x*"), "description=x*");
    struct Case {
        std::string text;
        // The limit counts UTF-16 units, not bytes. 営 takes one unit and fits behind 78 letters;
        // the emoji takes two, so it is dropped behind 78 letters (80 units) but kept behind 77
        // (79 units).
        std::size_t units;
        std::string cut;
    } cases[] = {
        {std::string(100, 'a'), 79, std::string(79, 'a')},
        {"abc", 79, "abc"},
        {std::string(78, 'a') + "営業", 79, std::string(78, 'a') + "営"},
        // A character of two units is not split.
        {std::string(78, 'a') + "\xF0\x9F\x98\x80", 79, std::string(78, 'a')},
        {std::string(77, 'a') + "\xF0\x9F\x98\x80" + "b", 79, std::string(77, 'a') + "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(CutToUtf16Units(c.text, c.units), c.cut);
}

TEST(ADUsersDialog, InitialModeFromTheStoredFilter) {
    struct Case {
        std::string filter;
        bool custom;
        // 0 is group mode and 1 custom mode. A filter without group terms forces custom mode even
        // if the flag is false, and a set flag keeps custom mode even for a filter that would
        // parse as groups.
        int mode;
        std::string edit;
        // The last case stores B before A and expects A first, so the selected groups are sorted
        // on opening.
        std::vector<std::string> selected;
    } cases[] = {
        {"", false, 0, "", {}},
        {"(department=Sales)", false, 1, "(department=Sales)", {}},
        {"(|(memberOf=CN=A,OU=x)(primaryGroupID=513))", true, 1, "(|(memberOf=CN=A,OU=x)(primaryGroupID=513))", {}},
        {"(|(memberOf=CN=B,OU=x)(primaryGroupID=514)(memberOf=CN=A,OU=x)(primaryGroupID=513))", false, 0, "",
         {"A", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        UsersDialog d(c.filter, c.custom);
        EXPECT_EQ(d.logic->QueryMode(), c.mode);
        EXPECT_EQ(d.groupMode.GetCheck(), c.mode == 0);
        EXPECT_EQ(d.customMode.GetCheck(), c.mode == 1);
        EXPECT_EQ(d.filter.GetText(), c.edit);
        EXPECT_EQ(d.filterLabel.GetText(), c.mode == 0 ? "Group Filter" : "Custom Query");
        EXPECT_EQ(d.users.IsVisible(), c.mode == 1);
        EXPECT_EQ(d.available.IsVisible(), c.mode == 0);
        EXPECT_EQ(Rows(d.selected), c.selected);
        // No server chosen: nothing runs, the query buttons wait.
        EXPECT_FALSE(d.logic->TaskOutstanding());
        EXPECT_FALSE(d.apply.IsEnabled());
        EXPECT_FALSE(d.loadMore.IsEnabled());
    }
}

TEST(ADUsersDialog, ServersAreListedSortedAndChoosingOneListsAllGroups) {
    UsersDialog d;
    ASSERT_EQ(d.server.GetCount(), 2);
    EXPECT_EQ(d.server.GetLBText(0), "Alpha DC");
    EXPECT_EQ(d.server.GetLBText(1), "Zeta DC");
    // The page comes back unsorted and with two groups of one name, so the order checked below is
    // the dialog's own work.
    d.directory.pages = {{Group("Sales", "cn=Sales,ou=Regional", 3005), Group("Sales", "cn=Sales,ou=Groups", 1101),
                          Group("Empty", "cn=Empty,ou=Groups", 1103)}};
    d.Choose(0);
    EXPECT_TRUE(d.progress.IsVisible());
    EXPECT_FALSE(d.apply.IsEnabled());
    d.Deliver();
    // The fake logs a search as kind, bar, terms; 0 is the group kind, and an empty filter edit
    // asks for every cn.
    EXPECT_EQ(d.directory.Searches(), std::vector<std::string>{"0|cn=*"});
    EXPECT_EQ(d.directory.useSSL, std::vector<bool>{true}) << "Alpha DC uses SSL";
    // Both groups called Sales are listed, by name, then DN.
    EXPECT_EQ(Rows(d.available), (std::vector<std::string>{"Empty", "Sales", "Sales"}));
    EXPECT_EQ(d.logic->ToolTip(gui::adusers::kAvailable, 1), "cn=Sales,ou=Groups");
    EXPECT_EQ(d.logic->ToolTip(gui::adusers::kAvailable, 2), "cn=Sales,ou=Regional");
    // Row 3 is just past the last of the three rows and gives an empty text.
    EXPECT_EQ(d.logic->ToolTip(gui::adusers::kAvailable, 3), "");
    EXPECT_FALSE(d.progress.IsVisible());
    EXPECT_TRUE(d.apply.IsEnabled());
    // Both can be chosen.
    d.SelectRow(d.available, 1);
    d.logic->OnListDblClk(gui::adusers::kAvailable);
    // The first Sales has left the list, so the second one has moved up to the same row.
    d.SelectRow(d.available, 1);
    d.logic->OnListDblClk(gui::adusers::kAvailable);
    EXPECT_EQ(Rows(d.selected), (std::vector<std::string>{"Sales", "Sales"}));
    d.logic->OnOK();
    // Each token must follow its own DN, although both rows show the same name: 1101 belongs to
    // ou=Groups and 3005 to ou=Regional.
    EXPECT_EQ(d.logic->Filter(),
              "(|(memberOf=cn=Sales,ou=Groups)(primaryGroupID=1101)(memberOf=cn=Sales,ou=Regional)(primaryGroupID=3005))");
    EXPECT_FALSE(d.logic->CustomQuery());
}

// Group mode completes the typed text to a term, while custom mode sends it exactly as typed, even
// when it is empty.
TEST(ADUsersDialog, SearchTextRule) {
    struct Case {
        int mode;
        std::string typed;
        std::string sent;
    } cases[] = {
        {0, "Sales", "0|cn=Sales"},
        {0, "description=x*", "0|description=x*"},
        {0, "", "0|cn=*"},
        {1, "(department=Sales)", "1|(department=Sales)"},
        {1, "", "1|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        UsersDialog d;
        d.Choose(1);
        d.Deliver();  // the listing on choosing the server
        // The mode is switched before the text is set, because switching writes to the filter edit
        // itself.
        if (c.mode == 1) d.customMode.Click();
        d.filter.SetText(c.typed);
        d.logic->StartQuery();
        d.Deliver();
        // The last entry is the one to check; the first comes from choosing the server.
        EXPECT_EQ(d.directory.Searches().back(), c.sent);
        EXPECT_EQ(d.directory.useSSL.back(), false) << "Zeta DC does not use SSL";
    }
}

TEST(ADUsersDialog, OkReturnsTheFilter) {
    const std::string stored = "(|(memberOf=CN=A,OU=x)(primaryGroupID=513)(memberOf=CN=B,OU=x)(primaryGroupID=514))";
    {
        // Unchanged after OK when nothing was moved.
        UsersDialog d(stored);
        d.logic->OnOK();
        EXPECT_EQ(d.logic->Filter(), stored);
        EXPECT_FALSE(d.logic->CustomQuery());
    }
    {
        // Moving every group back leaves "(|)"; they return to "Available Groups".
        UsersDialog d(stored);
        // One group goes back by double click and the other by the button, so both ways are
        // covered.
        d.SelectRow(d.selected, 1);
        d.logic->OnListDblClk(gui::adusers::kSelected);
        d.SelectRow(d.selected, 0);
        d.logic->OnRemoveGroup();
        // Returned groups are added in the order they were moved, not sorted: B left first.
        EXPECT_EQ(Rows(d.available), (std::vector<std::string>{"B", "A"}));
        d.logic->OnOK();
        EXPECT_EQ(d.logic->Filter(), "(|)");
    }
    {
        // Custom mode: the edit as typed; switching shows the group filter there.
        UsersDialog d(stored);
        d.customMode.Click();
        EXPECT_EQ(d.filter.GetText(), stored);
        d.filter.SetText("(department=Sales)");
        d.logic->OnOK();
        EXPECT_EQ(d.logic->Filter(), "(department=Sales)");
        EXPECT_TRUE(d.logic->CustomQuery());
    }
    {
        // No row selected: the double clicks do nothing.
        UsersDialog d(stored);
        // Nothing is selected in either list, so both groups must still be there afterwards.
        d.logic->OnListDblClk(gui::adusers::kSelected);
        d.logic->OnListDblClk(gui::adusers::kAvailable);
        EXPECT_EQ(Rows(d.selected).size(), 2u);
    }
}

// A full page of 256 may have a successor, so "load more" is enabled after it; a shorter page ends
// the listing. With exactly 256 groups the end shows itself only through a further, empty page.
TEST(ADUsersDialog, PagesOfTwoHundredFiftySix) {
    struct Case {
        const char* what;
        std::vector<int> pages;
        std::vector<bool> loadMoreAfter;
        std::vector<int> rowsAfter;
    } cases[] = {
        {"256, 256 and 88", {256, 256, 88}, {true, true, false}, {256, 512, 600}},
        {"one short page", {10}, {false}, {10}},
        {"exactly full, then nothing", {256, 0}, {true, false}, {256, 256}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UsersDialog d;
        // Numbering runs on across the pages, so with sizes 256, 256 and 88 they start at 1, 257
        // and 513.
        int first = 1;
        for (int size : c.pages) {
            d.directory.pages.push_back(Teams(first, size));
            first += size;
        }
        d.Choose(0);
        for (std::size_t i = 0; i < c.pages.size(); ++i) {
            if (i > 0) {
                d.logic->OnLoadMore();
                EXPECT_FALSE(d.loadMore.IsEnabled()) << "while the page loads";
            }
            d.Deliver();
            EXPECT_EQ(d.loadMore.IsEnabled(), c.loadMoreAfter[i]) << i;
            EXPECT_EQ(d.available.GetItemCount(), c.rowsAfter[i]) << i;
        }
        EXPECT_EQ(d.available.GetItemText(0, 0), "Team 001");
        // Further pages continue the first search; a new one for each page would raise this count.
        EXPECT_EQ(d.directory.Searches().size(), 1u);
    }
}

TEST(ADUsersDialog, AResultArrivingInTheOtherModeIsDropped) {
    UsersDialog d;
    std::promise<void> open;
    // Must come before Choose, which starts the search; the task is then still running when the
    // mode changes.
    d.directory.Hold(open);
    d.directory.pages = {Teams(1, 3)};
    d.Choose(0);
    d.customMode.Click();
    EXPECT_FALSE(d.testCustom.IsEnabled()) << "a task is outstanding";
    open.set_value();
    d.Deliver();
    // The group result goes into neither list, yet the checks below expect the buttons and the
    // progress bar to recover as after a normal delivery.
    EXPECT_EQ(d.users.GetItemCount(), 0);
    EXPECT_EQ(d.available.GetItemCount(), 0);
    EXPECT_TRUE(d.testCustom.IsEnabled());
    EXPECT_FALSE(d.progress.IsVisible());
    EXPECT_TRUE(d.boxes.Shown().empty());
}

TEST(ADUsersDialog, CustomQueryListsUsersAndFailuresShowABox) {
    // This filter has no group terms, so the dialog opens in custom mode without the flag being
    // set.
    UsersDialog d("(department=Sales)");
    ADEntry user = Group("Dup User", "cn=Dup User,ou=Other", 0);
    ADEntry other = Group("Dup User", "cn=Dup User,ou=Users", 0);
    ADEntry alice = Group("Alice Archer", "cn=Alice Archer,ou=Users", 0);
    d.directory.pages = {{user, other, alice}};
    // Choosing the server runs the query in this mode too.
    d.Choose(0);
    d.Deliver();
    EXPECT_EQ(d.directory.Searches(), std::vector<std::string>{"1|(department=Sales)"});
    // Sorted by name and, for the two equal names, by the DN in column 1, where ou=Other comes
    // before ou=Users.
    EXPECT_EQ(Rows(d.users), (std::vector<std::string>{"Alice Archer", "Dup User", "Dup User"}));
    EXPECT_EQ(Rows(d.users, 1),
              (std::vector<std::string>{"cn=Alice Archer,ou=Users", "cn=Dup User,ou=Other", "cn=Dup User,ou=Users"}));

    // Just the connection result changes, so the next query fails before it has rows to show, and
    // the box names the reason.
    d.directory.connectResult = directory::kHrLogonFailure;
    d.boxes.Answer(EMsgAnswer::Ok);
    d.logic->StartQuery();
    d.Deliver();
    ASSERT_EQ(d.boxes.Shown().size(), 1u);
    EXPECT_EQ(d.boxes.Shown()[0], (MsgBox{"Active Directory Query was not successful:\nThe user name or password is incorrect.",
                                          "Veltrane Tabulon", EMsgButtons::Ok, EMsgIcon::Warning}));
    EXPECT_EQ(d.users.GetItemCount(), 3) << "the rows stay";
}

TEST(ADUsersDialog, WithoutConfigurationNothingRunsAndOkStillWorks) {
    UsersDialog d("(|(memberOf=CN=A,OU=x)(primaryGroupID=513))", false, false);
    EXPECT_EQ(d.server.GetCount(), 0);
    // Without servers neither a query nor clearing the filter may start a task. OnOK still
    // rebuilds the filter from the selected groups, which came from the stored text.
    d.logic->StartQuery();
    d.logic->OnClearFilter();
    EXPECT_FALSE(d.logic->TaskOutstanding());
    EXPECT_FALSE(d.apply.IsEnabled());
    d.logic->OnOK();
    EXPECT_EQ(d.logic->Filter(), "(|(memberOf=CN=A,OU=x)(primaryGroupID=513))");
}

TEST(ADUsersDialog, ClosingDuringASearchWaitsAndShowsNoBox) {
    UsersDialog d;
    std::promise<void> open;
    d.directory.Hold(open);
    // A failure would normally bring up a box, as in the custom query test, so this outcome shows
    // that closing suppresses it.
    d.directory.connectResult = directory::kHrServerDown;
    d.Choose(0);
    // OnDestroy blocks until the search ends, so the gate has to be opened from another thread or
    // both would wait forever.
    std::thread opener([&open] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        open.set_value();
    });
    d.logic->OnDestroy();
    EXPECT_FALSE(d.poster.Empty()) << "the task had ended";
    // The post is still undelivered here, and destroying the logic with it waiting must not show a
    // box either.
    d.logic.reset();
    // The thread uses the local promise by reference and must end before that goes out of scope.
    opener.join();
    EXPECT_TRUE(d.boxes.Shown().empty());
}

}  // namespace
