// The main dialog's logic: closing, saving, tab switching, bringing an item
// into view and the placement of its controls.

#include "GuiTestStore.h"
#include "fakes/FakePorts.h"
#include "fakes/FakeServices.h"
#include "gui/logic/MainDialogLayout.h"
#include "gui/logic/MainDialogLogic.h"
#include "gui/logic/Texts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace guitest;
using winreg::testing::FailNext;
using winreg::testing::RegOp;

const char* const kStoredName = "Firewall Tokyo";
// The last character lies outside the Basic Multilingual Plane and needs two UTF-16 units, so a
// save that splits or drops such pairs would not read back equal.
const char* const kEditedName = "東京のファイアウォール 𠮷";

// Expected boxes are compared as a whole, so a change to the wording, title, buttons or icon makes
// the tests fail.
const MsgBox kQuestion{"Do you want to save configuration changes before exiting?", "Veltrane Tabulon",
                       EMsgButtons::YesNoCancel, EMsgIcon::Question};
const MsgBox kSaveFailed{"Saving the configuration FAILED!", "Veltrane Tabulon", EMsgButtons::Ok, EMsgIcon::Error};

// Reads the configuration anew from the store instead of asking the dialog, so it tells what was
// really saved. The text is copied into the returned string before the configuration is released.
std::string StoredApplianceName() {
    auto configuration = ReadBack();
    return configuration->m_appliances.at(0)->GetDescription().CStr();
}

class MainDialogTest : public regtest::RegistryTest {
protected:
    // The name has to be seeded before OnInitDialog, because the dialog reads the configuration
    // there and works on that copy. Clearing the log afterwards leaves only what a test itself
    // causes.
    void SetUp() override {
        RegistryTest::SetUp();
        SeedFirstApplianceName(kStoredName);
        m_dialog.OnInitDialog(&m_templates, &m_reports);
        m_log.clear();
    }

    // What a page does after each change it makes.
    void EditAppliance() {
        m_dialog.GetConfiguration()->m_appliances.at(0)->SetDescription(kEditedName);
        m_dialog.SetModified(true);
    }
    // The tab control's own switch on a click: leaving, selecting, arriving.
    void ClickTab(int tab) {
        // Leaving is announced while the old tab is still selected, and arriving when GetCurSel
        // already gives the new one. A test that moved the selection first would give the dialog a
        // state that a click does not produce.
        m_dialog.OnTabSelChanging();
        m_tabs.SetCurSel(tab);
        m_dialog.OnTabSelChange();
    }

    CRegistryConfigStore m_registry{TestKeys()};
    CountingStore m_store{m_registry};
    FakeMessageBoxes m_boxes;
    FakeTabControl m_tabs;
    FakeButton m_save;
    // Both pages write to this one log, which makes the order of steps between them visible. It is
    // declared before the pages that use it.
    std::vector<std::string> m_log;
    FakeTabPage m_templates{"Templates", m_log};
    FakeTabPage m_reports{"Reports", m_log};
    CMainDialogLogic m_dialog{m_store, m_boxes, m_tabs, m_save};
};

TEST_F(MainDialogTest, OpensOnTheTemplatesTabWithSaveDisabled) {
    ASSERT_EQ(m_tabs.GetItemCount(), 2);
    EXPECT_EQ(m_tabs.GetItemText(0), "Templates");
    EXPECT_EQ(m_tabs.GetItemText(1), "Reports");
    EXPECT_EQ(m_tabs.GetItemPage(0), &m_templates);
    EXPECT_EQ(m_tabs.GetItemPage(1), &m_reports);
    EXPECT_EQ(m_tabs.GetCurSel(), 0);
    EXPECT_TRUE(m_templates.IsVisible());
    EXPECT_FALSE(m_reports.IsVisible());
    EXPECT_EQ(m_templates.FocusCount(), 1);
    EXPECT_FALSE(m_save.IsEnabled());
    EXPECT_FALSE(m_dialog.IsModified());
    // Opening reads the store exactly once; the tabs share the configuration that was loaded.
    EXPECT_EQ(m_store.Reads(), 1);
    EXPECT_EQ(std::string(m_dialog.GetConfiguration()->m_appliances.at(0)->GetDescription().CStr()), kStoredName);
}

struct CloseCase {
    const char* name;
    bool edited;
    // Replies to the boxes in the order they appear. A failed save needs two: Yes to the question,
    // then Ok to the error.
    std::vector<EMsgAnswer> answers;
    bool failWrite;
    bool closes;
    // Counts attempts, not successes: the case with the failed write also expects 1.
    int writes;
    std::vector<MsgBox> boxes;
    const char* stored;
};

TEST_F(MainDialogTest, ClosingAsksOnlyAboutChangesAndNeverLosesThem) {
    const std::vector<CloseCase> cases = {
        {"unchanged closes without a write", false, {}, false, true, 0, {}, kStoredName},
        {"Cancel keeps the window", true, {EMsgAnswer::Cancel}, false, false, 0, {kQuestion}, kStoredName},
        {"No leaves the store as it was", true, {EMsgAnswer::No}, false, true, 0, {kQuestion}, kStoredName},
        {"Yes writes once", true, {EMsgAnswer::Yes}, false, true, 1, {kQuestion}, kEditedName},
        {"Yes with a failed write keeps the window", true, {EMsgAnswer::Yes, EMsgAnswer::Ok}, true, false, 1,
         {kQuestion, kSaveFailed}, kStoredName},
    };
    // Each case gets its own dialog, boxes and counter, but all of them work on the fixture's
    // store. That is why the stored name is put back at the end of each round.
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        CountingStore store(m_registry);
        FakeMessageBoxes boxes;
        FakeTabControl tabs;
        FakeButton save;
        std::vector<std::string> log;
        FakeTabPage templates("Templates", log), reports("Reports", log);
        CMainDialogLogic dialog(store, boxes, tabs, save);
        dialog.OnInitDialog(&templates, &reports);
        if (c.edited) {
            dialog.GetConfiguration()->m_appliances.at(0)->SetDescription(kEditedName);
            dialog.SetModified(true);
        }
        // The boxes appear inside OnCancel, so all the answers have to be queued before it is
        // called.
        for (EMsgAnswer answer : c.answers) boxes.Answer(answer);
        // Set only after OnInitDialog, so that the fault meets the save and not the preparation of
        // the case.
        if (c.failWrite) FailNext(RegOp::SetValue, "Software\\Veltrane\\Tabulon\\config\\appliances\\*", 1016);

        // The result tells whether the window may close. It is false after Cancel and also after
        // Yes when the save failed, since closing then would lose the edit.
        EXPECT_EQ(dialog.OnCancel(), c.closes);
        // Cleared before the store is read and restored below, so a fault that was not used up
        // cannot spoil the next case.
        winreg::testing::ClearFaults();
        EXPECT_EQ(store.Writes(), c.writes);
        EXPECT_EQ(boxes.Shown(), c.boxes);
        EXPECT_TRUE(boxes.AllAnswered());
        EXPECT_EQ(StoredApplianceName(), c.stored);
        if (!c.closes) {
            // Still open: the changes are kept and can be saved.
            EXPECT_TRUE(dialog.IsModified());
            EXPECT_TRUE(save.IsEnabled());
            EXPECT_EQ(std::string(dialog.GetConfiguration()->m_appliances.at(0)->GetDescription().CStr()),
                      kEditedName);
        }
        // Put the store back for the next case.
        auto restore = ReadBack();
        restore->m_appliances.at(0)->SetDescription(kStoredName);
        // Stops the test when restoring fails, because the following cases expect the old name in
        // the store.
        ASSERT_TRUE(m_registry.Write(*restore));
    }
}

TEST_F(MainDialogTest, FailedSaveIsReportedAndKeepsTheChanges) {
    EditAppliance();
    // The fault hits one write only, so the second save below succeeds without clearing it.
    FailNext(RegOp::SetValue, "Software\\Veltrane\\Tabulon\\config\\appliances\\*", 1016);
    m_boxes.Answer(EMsgAnswer::Ok);
    m_dialog.OnSave();
    EXPECT_EQ(m_boxes.Shown(), std::vector<MsgBox>{kSaveFailed});
    EXPECT_TRUE(m_dialog.IsModified());
    EXPECT_TRUE(m_save.IsEnabled());
    EXPECT_EQ(StoredApplianceName(), kStoredName);

    // The next Save works; then Exit closes without asking.
    m_dialog.OnSave();
    // One failed and one successful attempt. The failed one left the old name in the store and the
    // dialog marked as modified, which is what makes the second attempt possible.
    EXPECT_EQ(m_store.Writes(), 2);
    EXPECT_FALSE(m_dialog.IsModified());
    EXPECT_FALSE(m_save.IsEnabled());
    EXPECT_EQ(StoredApplianceName(), kEditedName);
    // After the successful save there is nothing left to ask about: the error stays the only box
    // shown, and no third write happens.
    EXPECT_TRUE(m_dialog.OnCancel());
    EXPECT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_store.Writes(), 2);
}

TEST_F(MainDialogTest, AStoreThatCannotBeUsedOpensNoWindow) {
    // A folder where the store file should be.
    const std::string folder = m_folder + "/folder.sqlite";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    setenv("TABULON_REGISTRY", folder.c_str(), 1);
    // The store has to be reopened for the changed path to take effect, and before the new store
    // object is used.
    winreg::testing::ReopenStore();
    CRegistryConfigStore store(TestKeys());
    FakeTabControl tabs;
    FakeButton save;
    CMainDialogLogic dialog(store, m_boxes, tabs, save);
    // The failure leaves OnInitDialog as an exception. No tab has been added by then and no box
    // was shown, so telling the user is up to the caller.
    EXPECT_THROW(dialog.OnInitDialog(&m_templates, &m_reports), CConfigStoreError);
    EXPECT_EQ(tabs.GetItemCount(), 0);
    EXPECT_TRUE(m_boxes.Shown().empty());
}

struct TabCase {
    const char* name;
    int start;
    std::vector<std::string> log;
    int selected;
};

TEST_F(MainDialogTest, CtrlTabTogglesTheTabsAndSavesThePageLeft) {
    // The page left takes over its controls' contents before it is hidden, and the page arrived at
    // is filled before it is shown, so no outdated values appear. The focus comes last, when the
    // page is visible.
    const std::vector<std::string> toReports = {"Templates: UpdateData(TRUE)", "Templates: hide",
                                                "Reports: UpdateData(FALSE)", "Reports: show", "Reports: focus"};
    const std::vector<std::string> toTemplates = {"Reports: UpdateData(TRUE)", "Reports: hide",
                                                  "Templates: UpdateData(FALSE)", "Templates: show",
                                                  "Templates: focus"};
    const std::vector<TabCase> cases = {
        {"from Templates", 0, toReports, 1},
        {"from Reports", 1, toTemplates, 0},
    };
    for (const TabCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case starts on the tab opened by SetUp, and the second where the first one
        // ended. The click is needed only if the cases are reordered; its log entries are then
        // dropped before the key is tested.
        if (m_tabs.GetCurSel() != c.start) ClickTab(c.start);
        m_log.clear();
        m_dialog.OnCtrlTab();
        EXPECT_EQ(m_log, c.log);
        EXPECT_EQ(m_tabs.GetCurSel(), c.selected);
        EXPECT_EQ(m_templates.IsVisible(), c.selected == 0);
        EXPECT_EQ(m_reports.IsVisible(), c.selected == 1);
    }
    // Switching changes nothing in the configuration.
    EXPECT_FALSE(m_dialog.IsModified());
    EXPECT_FALSE(m_save.IsEnabled());
}

TEST_F(MainDialogTest, ClickingATabSavesThePageLeftBeforeShowingTheNext) {
    // Here the tab control moves the selection itself, while Ctrl+Tab leaves that to the dialog.
    // Both ways must give the same sequence of steps.
    ClickTab(1);
    EXPECT_EQ(m_log, (std::vector<std::string>{"Templates: UpdateData(TRUE)", "Templates: hide",
                                               "Reports: UpdateData(FALSE)", "Reports: show", "Reports: focus"}));
}

class RecordingSelection final : public ITemplatesSelection {
public:
    void SelectConfigItem(CConfigItem& item) override { selected.push_back(&item); }
    // Holds plain addresses for comparison; the items stay owned by the configuration.
    std::vector<CConfigItem*> selected;
};

TEST_F(MainDialogTest, ShowConfigItemChoosesTheTabOfTheItem) {
    RecordingSelection selection;
    m_dialog.SetTemplatesSelection(&selection);
    CConfiguration& configuration = *m_dialog.GetConfiguration();
    CConfigItem* layout = configuration.m_layouts.at(0).get();
    CConfigItem* document = configuration.m_documents.at(0).get();

    // Null is accepted and does nothing: no page is saved, hidden or shown.
    m_dialog.ShowConfigItem(nullptr);
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(m_tabs.GetCurSel(), 0);

    m_dialog.ShowConfigItem(document);
    EXPECT_EQ(m_tabs.GetCurSel(), 1);
    EXPECT_TRUE(m_reports.IsVisible());
    EXPECT_FALSE(m_templates.IsVisible());
    // A document only switches to the Reports tab; the templates selection must not hear of it.
    EXPECT_TRUE(selection.selected.empty());

    m_log.clear();
    // A layout is handed to the templates selection and brings its tab forward through the full
    // switch, so the Reports page is saved before it is hidden.
    m_dialog.ShowConfigItem(layout);
    EXPECT_EQ(selection.selected, std::vector<CConfigItem*>{layout});
    EXPECT_EQ(m_tabs.GetCurSel(), 0);
    EXPECT_EQ(m_log, (std::vector<std::string>{"Reports: UpdateData(TRUE)", "Reports: hide",
                                               "Templates: UpdateData(FALSE)", "Templates: show",
                                               "Templates: focus"}));
}

TEST(MainDialogLayout, ButtonsKeepTheirSizeAndEightPixelsFromTheEdges) {
    const Size exit{75, 23}, save{75, 23}, about{90, 25};
    const Rect clients[] = {{0, 0, 624, 441}, {0, 0, 1264, 985}, {0, 0, 631, 442}};
    for (const Rect& client : clients) {
        SCOPED_TRACE(std::to_string(client.right) + "x" + std::to_string(client.bottom));
        // For the 624 by 441 client this gives Exit from 541 to 616 and Save from 459 to 534,
        // seven pixels apart, both with their top at 410. The tab control ends at 401, nine above
        // them. About is two pixels taller and starts at 408, but it does not push the tab control
        // up.
        const MainDialogPlacement placed = PlaceMainDialog(client, exit, save, about);
        EXPECT_EQ(placed.tab, (Rect{5, 5, client.right - 5, client.bottom - 40}));
        EXPECT_EQ(placed.exit, (Rect{client.right - 8 - 75, client.bottom - 8 - 23, client.right - 8, client.bottom - 8}));
        EXPECT_EQ(placed.save, (Rect{client.right - 15 - 150, client.bottom - 31, client.right - 90, client.bottom - 8}));
        EXPECT_EQ(placed.about, (Rect{8, client.bottom - 8 - 25, 98, client.bottom - 8}));
        // Save to the left of Exit with a gap; both below the tab control.
        EXPECT_EQ(placed.exit.left - placed.save.right, 7);
        EXPECT_GT(placed.save.top, placed.tab.bottom);
        EXPECT_LT(placed.about.right, placed.save.left);
    }
}

TEST(MainDialogLayout, TheTabControlEndsAboveTallerButtons) {
    // GTK's buttons are taller than the 23 pixels of the dialog template.
    const Rect client{0, 0, 800, 600};
    // The bottom is 600 - 8 - height - 9: a height of 23 gives 560, the usual 40 above the edge,
    // and 34 gives 549. Without this, buttons 40 high would start at 552 and overlap a tab control
    // that ended at 560.
    const struct {
        int height;
        int tabBottom;
    } cases[] = {{23, 560}, {30, 553}, {34, 549}, {40, 543}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        const MainDialogPlacement placed = PlaceMainDialog(client, {80, c.height}, {80, c.height}, {150, c.height});
        EXPECT_EQ(placed.tab.bottom, c.tabBottom);
        EXPECT_GE(placed.exit.top - placed.tab.bottom, 9);
        EXPECT_EQ(placed.exit.bottom, 600 - 8);
    }
}

}  // namespace
