// The appliance import dialog under the test display, against the central
// management service (fdsim): Connect fills the tree (Japanese names too), a
// click on a range's check box checks and opens everything under it, OK
// imports the checked appliances on free ids with the typed login and
// password, OK on an empty tree is Cancel, and the imported descriptions
// survive Save and a new read.

#include "DialogFixture.h"
#include "GuiTestStore.h"
#include "WxDrive.h"
#include "WxTestHelpers.h"
#include "fdsim/FdSim.h"
#include "gui/wx/BoxImportDlg.h"
#include "gui/wx/TabulonDialog.h"
#include "tlspeer/TestPki.h"

#include <gtest/gtest.h>
#include <wx/listctrl.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace guitest;
using gui::CBoxImportDlg;

// Drives the import dialog with simulated mouse clicks and typing, then checks the tree, the
// configuration and the store. Each test queues its steps with WhenImportDialogOpens before the
// dialog opens, because the call that shows it blocks until it closes; the steps run inside that
// modal loop and end it with a click on OK. The tests that connect start a simulated service with
// JapaneseScenario and hold a TrustTestCa, which points TABULON_CA_FILE at the test CA file and
// puts the old state back at scope end.
class TrustTestCa {
public:
    TrustTestCa() {
        const char* old = std::getenv("TABULON_CA_FILE");
        // Keeps an unset variable apart from an empty one, so the destructor knows whether to
        // restore or to unset.
        m_had = old != nullptr;
        // Copied before setenv below, which may invalidate the pointer that getenv returned.
        if (m_had) m_old = old;
        setenv("TABULON_CA_FILE", tlspeer::TestPki().caFile.c_str(), 1);
    }
    ~TrustTestCa() {
        if (m_had) {
            setenv("TABULON_CA_FILE", m_old.c_str(), 1);
        } else {
            unsetenv("TABULON_CA_FILE");
        }
    }

private:
    bool m_had = false;
    std::string m_old;
};

fdsim::Scenario JapaneseScenario() {
    fdsim::Scenario scenario;
    scenario.listing.ranges = {"12|Berlin", "7|東京"};
    scenario.listing.clusters = {"HA_12|primary", "本社_7|主系", "Edge_7"};
    scenario.listing.status = {"fw1_HA_12 192.0.2.5|up", "fw2_HA_12 192.0.2.6", "火壁一_本社_7 192.0.2.10",
                               "gw_Edge_7 gw.example"};
    return scenario;
}

// Flattens the tree into one line per item, parents before children, two spaces per level. A
// checked and opened range reads "[x] +7 (東京)".
std::vector<std::string> TreeLines(gui::ICheckTreeView& tree) {
    std::vector<std::string> lines;
    // A std::function, since the lambda calls itself for the children. The loop takes the
    // siblings, so starting at the root item covers the later ranges too.
    std::function<void(gui::TreeItem, int)> walk = [&](gui::TreeItem item, int depth) {
        for (; item != gui::kTreeNone; item = tree.GetNextSiblingItem(item)) {
            lines.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + (tree.GetCheck(item) ? "[x] " : "[ ] ") +
                            (tree.IsExpanded(item) ? "+" : "") + tree.GetItemText(item));
            walk(tree.GetChildItem(item), depth + 1);
        }
    };
    walk(tree.GetRootItem(), 0);
    return lines;
}

// Runs `drive` inside the modal loop of the import dialog that opens next.
void WhenImportDialogOpens(std::function<void(CBoxImportDlg&)> drive) {
    // CallAfter only queues the lambda; it runs once the caller's modal loop handles events. drive
    // is copied in, but whatever it captures by reference must live until the dialog closes.
    wxTheApp->CallAfter([drive] {
        CBoxImportDlg* dialog = nullptr;
        wxdrive::SettleUntil([&dialog] {
            // Finds the dialog from the tree's id by climbing to its top-level window, as the
            // caller has no dialog to hand over yet.
            wxWindow* tree = wxWindow::FindWindowById(CBoxImportDlg::kIdTree);
            dialog = tree != nullptr ? dynamic_cast<CBoxImportDlg*>(wxGetTopLevelParent(tree)) : nullptr;
            return dialog != nullptr && dialog->IsShown();
        });
        if (dialog == nullptr) {
            ADD_FAILURE() << "the import dialog did not open";
            return;
        }
        dialog->SetPosition(wxPoint(30, 30));
        wxdrive::Settle(100);
        drive(*dialog);
        // Whatever the checks found, the dialog must end.
        if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
    });
}

void Click(wxWindow* window) { wxdrive::ClickAt(window, wxRect(window->GetClientSize())); }

// Types the service's address and the password, presses Connect and waits for the tree.
void ConnectTo(CBoxImportDlg& dialog, const fdsim::Service& service, const std::string& password) {
    // The login is only checked, not typed: its preset "root" is what the imported appliances
    // carry later. A failed ASSERT leaves this helper alone, and the caller's steps go on.
    ASSERT_EQ(dialog.Login().GetText(), "root");
    ASSERT_EQ(dialog.Password().GetText(), "");
    wxdrive::TypeInto(*dialog.Address().Widget(), dialog.Address().Widget(), "127.0.0.1:" + std::to_string(service.Port()));
    wxdrive::TypeInto(*dialog.Password().Widget(), dialog.Password().Widget(), password);
    Click(dialog.ConnectButton());
    // Filling the tree may outlast the click, so events are handled until the first item arrives
    // or the limit runs out.
    ASSERT_TRUE(wxdrive::SettleUntil([&dialog] { return dialog.Tree().GetCount() > 0; }, 8000));
}

// Closes the range's nodes, then clicks its check box with the mouse.
void CheckRangeByMouse(CBoxImportDlg& dialog, gui::TreeItem range) {
    guiwx::WxCheckTreeView& tree = dialog.Tree();
    // Closes the clusters and then the range, so that a "+" found in this subtree afterwards comes
    // from the click and not from the opened state after Connect.
    for (gui::TreeItem child = tree.GetChildItem(range); child != gui::kTreeNone; child = tree.GetNextSiblingItem(child)) {
        tree.Expand(child, false);
    }
    tree.Expand(range, false);
    wxdrive::Settle(50);
    // Asked for after the closing has settled, since closed nodes can move the lines below them.
    const wxRect box = tree.CheckBoxRect(range);
    ASSERT_FALSE(box.IsEmpty());
    wxdrive::ClickAt(tree.Widget(), box);
}

TEST(ImportWxTest, CheckingARangeChecksAndOpensItsSubtreeAndOkImportsIt) {
    TrustTestCa trust;
    fdsim::Scenario scenario = JapaneseScenario();
    fdsim::Service service(scenario);
    service.Start();
    CConfiguration configuration;
    // Taking 0 and 2 leaves a gap: the import must fill id 1 first and then pass the taken 2 to
    // reach 3.
    for (const int32_t id : {0, 2}) {
        auto item = std::make_unique<CApplianceConfigItem>();
        item->SetId(CBasicString("%d", id));
        CConfiguration::Insert(configuration.m_appliances, id, std::move(item));
    }
    CBoxImportDlg dialog(nullptr);
    dialog.m_pConfiguration = &configuration;
    WhenImportDialogOpens([&](CBoxImportDlg& shown) {
        ConnectTo(shown, service, scenario.password);
        EXPECT_EQ(TreeLines(shown.Tree()),
                  (std::vector<std::string>{"[ ] +7 (東京)", "  [ ] +Edge", "    [ ] gw (gw.example)",
                                            "  [ ] +本社 (主系)", "    [ ] 火壁一 (192.0.2.10)", "[ ] +12 (Berlin)",
                                            "  [ ] +HA (primary)", "    [ ] fw1 (192.0.2.5)",
                                            "    [ ] fw2 (192.0.2.6)"}));
        // The root item is the first range, here 7, and not a common parent of both; Berlin must
        // stay unchecked.
        CheckRangeByMouse(shown, shown.Tree().GetRootItem());
        EXPECT_EQ(TreeLines(shown.Tree()),
                  (std::vector<std::string>{"[x] +7 (東京)", "  [x] +Edge", "    [x] gw (gw.example)",
                                            "  [x] +本社 (主系)", "    [x] 火壁一 (192.0.2.10)", "[ ] +12 (Berlin)",
                                            "  [ ] +HA (primary)", "    [ ] fw1 (192.0.2.5)",
                                            "    [ ] fw2 (192.0.2.6)"}));
        // Connect lines up with the password edit beside it.
        const wxRect password = shown.FindWindow(CBoxImportDlg::kIdPassword)->GetRect();
        const wxRect connect = shown.FindWindow(CBoxImportDlg::kIdConnect)->GetRect();
        EXPECT_EQ(connect.y, password.y);
        EXPECT_EQ(connect.height, password.height);
        EXPECT_GT(connect.x, password.GetRight());
        SaveScreenshot(shown, "import");
        Click(shown.FindWindow(wxID_OK));
        // Waits until OK has ended the loop; otherwise the EndModal at the end of the helper would
        // turn the result into wxID_CANCEL.
        wxdrive::SettleUntil([&shown] { return !shown.IsModal(); });
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_TRUE(service.Finish()) << service.Failures() << "\n" << service.Transcript();

    ASSERT_EQ(configuration.m_appliances.size(), 4u);
    // In tree order: gw under Edge takes the free id 1, 火壁一 under 本社 the id 3.
    const std::pair<int32_t, const char*> imported[] = {{1, "gw"}, {3, "火壁一"}};
    for (const auto& [id, name] : imported) {
        const CApplianceConfigItem& item = *configuration.m_appliances.at(id);
        EXPECT_STREQ(item.GetDescription().CStr(), name);
        EXPECT_STREQ(item.GetUsername().CStr(), "root");
        EXPECT_STREQ(item.GetPassword().CStr(), scenario.password.c_str());
        EXPECT_EQ(item.GetType(), 1);
    }
}

// Never connects, so the tree has no items when OK is clicked. The configuration is still set,
// which lets the test show that nothing was inserted.
TEST(ImportWxTest, OkOnAnEmptyTreeIsCancel) {
    CConfiguration configuration;
    CBoxImportDlg dialog(nullptr);
    dialog.m_pConfiguration = &configuration;
    WhenImportDialogOpens([](CBoxImportDlg& shown) {
        Click(shown.FindWindow(wxID_OK));
        wxdrive::SettleUntil([&shown] { return !shown.IsModal(); });
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    EXPECT_TRUE(configuration.m_appliances.empty());
}

// A suite of its own, as GoogleTest does not let TEST and TEST_F share a suite name and
// ImportWxTest uses TEST.
class ImportIntoWindowTest : public DialogTest {};

TEST_F(ImportIntoWindowTest, ImportedJapaneseNamesSurviveSaveAndANewRead) {
    TrustTestCa trust;
    fdsim::Scenario scenario = JapaneseScenario();
    fdsim::Service service(scenario);
    service.Start();
    gui::CTabulonDialog& window = Open();
    const size_t before = window.GetLogic().GetConfiguration()->m_appliances.size();
    // Queued before Import, which shows the dialog itself and returns only when it has closed.
    WhenImportDialogOpens([&](CBoxImportDlg& shown) {
        ConnectTo(shown, service, scenario.password);
        CheckRangeByMouse(shown, shown.Tree().GetRootItem());
        Click(shown.FindWindow(wxID_OK));
        wxdrive::SettleUntil([&shown] { return !shown.IsModal(); });
    });
    // The appliance list's command 32776.
    window.GetTemplatesPage()->GetLogic().Import();
    ASSERT_TRUE(service.Finish()) << service.Failures();
    EXPECT_TRUE(window.GetSaveButton()->IsEnabled());
    wxListCtrl& list = *window.GetTemplatesPage()->ListPane(gui::ETemplateKind::Appliance).ListView().Widget();
    // One row per appliance: the two of range 7 come on top of those loaded at opening.
    ASSERT_EQ(static_cast<size_t>(list.GetItemCount()), before + 2);
    SaveScreenshot(window, "import-templates");

    window.GetLogic().OnSave();
    EXPECT_FALSE(window.GetSaveButton()->IsEnabled()) << "the save failed";
    std::vector<std::string> names;
    // Loaded anew from the store, so the names show what OnSave wrote and not what the window
    // still holds.
    const std::unique_ptr<CConfiguration> stored = ReadBack();
    for (const auto& [id, item] : stored->m_appliances) names.push_back(item->GetDescription().CStr());
    EXPECT_NE(std::find(names.begin(), names.end(), "火壁一"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "gw"), names.end()) << ::testing::PrintToString(names);
    // The window opened again lists them.
    Open();
    // Goes through m_dialog, which holds the window just opened; the reference taken earlier
    // belongs to the first one.
    wxListCtrl& reopened = *m_dialog->GetTemplatesPage()->ListPane(gui::ETemplateKind::Appliance).ListView().Widget();
    std::vector<std::string> rows;
    for (int row = 0; row < reopened.GetItemCount(); ++row) rows.push_back(reopened.GetItemText(row, 0).utf8_string());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "火壁一"), rows.end());
}

}  // namespace
