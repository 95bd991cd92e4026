// The Templates tab inside the main dialog: it opens on the first appliance,
// F2 renames a row in place (Japanese too) and enables Save, the delete icon
// refuses a referenced item, and the report data pane shows its categories.

#include <wx/textctrl.h>

#include "DialogFixture.h"
#include "GuiTestStore.h"
#include "WxDrive.h"
#include "WxTestHelpers.h"
#include "core/ConsolidationConfigItem.h"
#include "gui/wx/TabulonDialog.h"

#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/treectrl.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace guitest;
using gui::CRegistryConfigStore;
using gui::CTabulonDialog;
using gui::ETemplateKind;

// Not ASCII on purpose: the name has to pass through the edit, the list, the header and the store,
// and is compared as UTF-8 text.
const char* const kJapaneseName = "大阪支社のファイアウォール";

class TemplatesWxTest : public DialogTest {
protected:
    // These helpers go through m_dialog on each call, so they need an open window and follow it
    // when Open is called again.
    guiwx::WxListPane& Appliances() { return m_dialog->GetTemplatesPage()->ListPane(ETemplateKind::Appliance); }
    wxListCtrl& ApplianceList() { return *Appliances().ListView().Widget(); }
    std::string HeaderText() { return m_dialog->GetTemplatesPage()->GetPanes().Header().GetText(); }
};

TEST_F(TemplatesWxTest, OpensOnTheFirstAppliance) {
    CTabulonDialog& dialog = Open();
    guiwx::WxTemplatesPanes& panes = dialog.GetTemplatesPage()->GetPanes();
    EXPECT_EQ(panes.Bar().GetActivePane(), gui::kPaneAppliances);
    EXPECT_TRUE(Appliances().IsVisible());
    wxListCtrl& list = ApplianceList();
    // An ASSERT, because the checks after it read row 0, which an empty list does not have.
    ASSERT_GE(list.GetItemCount(), 1);
    EXPECT_EQ(list.GetItemText(0, 0).utf8_string(), kStoredName);
    // "Refs" is the appliance's use count (the default report holds it).
    const int32_t refs = dialog.GetLogic().GetConfiguration()->m_appliances.at(0)->GetUseCount();
    EXPECT_EQ(list.GetItemText(0, 1), std::to_string(refs));
    EXPECT_EQ(list.GetItemState(0, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
    // The control's selection and the list's own selection mark are separate pieces of state, and
    // both have to point at the first row.
    EXPECT_EQ(Appliances().List().GetSelectionMark(), 0);
    EXPECT_EQ(HeaderText(), std::string("Appliance \"") + kStoredName + "\":");
    // Opening the window and selecting a row must not count as a change.
    EXPECT_FALSE(dialog.GetSaveButton()->IsEnabled());
    SaveScreenshot(dialog, "templates");
}

// An edit that ends without a change, however it ends, leaves the
// configuration unchanged; a changed text ended the same ways is taken.
TEST_F(TemplatesWxTest, ALabelEditEndedWithoutAChangeMarksNothing) {
    CTabulonDialog& dialog = Open();
    // How the text is edited, how the edit is ended, and whether the configuration must count as
    // changed afterwards.
    struct Case {
        const char* name;
        const char* typed;  // nullptr: the text stays as it was
        bool byFocus;       // the focus moves away instead of Enter
        bool modified;
    };
    const Case cases[] = {
        {"Enter on the same text", nullptr, false, false},
        {"focus elsewhere on the same text", nullptr, true, false},
        {"focus elsewhere on a new text", "Branch Osaka", true, true},
    };
    wxListCtrl& list = ApplianceList();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one window and the last one changes it, so the flag is cleared before
        // each.
        dialog.GetLogic().SetModified(false);
        // Read anew in each case, because it is the expected text whenever nothing is typed.
        const std::string before = list.GetItemText(0, 0).utf8_string();
        FocusForKeys(dialog, list);
        wxdrive::PressKey(WXK_F2);
        // The edit control appears only after the key has been handled; until then GetEditControl
        // returns null, so the test waits for it before using the pointer.
        ASSERT_TRUE(wxdrive::SettleUntil([&list] { return list.GetEditControl() != nullptr; }));
        wxTextCtrl* edit = list.GetEditControl();
        if (c.typed != nullptr) {
            edit->Clear();
            ASSERT_TRUE(wxdrive::TypeInto(*edit, edit, c.typed));
        }
        // The next key must reach the edit and not the list or the window, so the focus is set
        // explicitly and given a moment to arrive.
        edit->SetFocus();
        wxdrive::Settle(20);
        if (c.byFocus) {
            // Moves the focus to the Exit button without pressing it, which ends the edit by loss
            // of focus and leaves the window open.
            dialog.GetExitButton()->SetFocus();
        } else {
            wxdrive::PressKey(WXK_RETURN);
        }
        // Afterwards `edit` must not be used any more: the control's life ends with the edit, and
        // each case fetches a new pointer.
        ASSERT_TRUE(wxdrive::SettleUntil([&list] { return list.GetEditControl() == nullptr; }));
        EXPECT_EQ(dialog.GetLogic().IsModified(), c.modified);
        // The third case must show "Branch Osaka", the first two the text read at the start of the
        // case.
        EXPECT_EQ(list.GetItemText(0, 0).utf8_string(), c.typed != nullptr ? c.typed : before);
    }
}

TEST_F(TemplatesWxTest, F2AndAJapaneseNameRenameTheRowAndSurviveSave) {
    CTabulonDialog& dialog = Open();
    wxListCtrl& list = ApplianceList();
    FocusForKeys(dialog, list);
    wxdrive::PressKey(WXK_F2);
    ASSERT_TRUE(wxdrive::SettleUntil([&list] { return list.GetEditControl() != nullptr; }));
    wxTextCtrl* edit = list.GetEditControl();
    // The edit starts with the stored name, so it has to be cleared before the new one is entered.
    EXPECT_EQ(edit->GetValue().utf8_string(), kStoredName);
    // XTest cannot type Japanese: the text is posted into the edit.
    edit->Clear();
    ASSERT_TRUE(wxdrive::TypeInto(*edit, edit, kJapaneseName));
    edit->SetFocus();
    wxdrive::Settle(20);
    wxdrive::PressKey(WXK_RETURN);
    ASSERT_TRUE(wxdrive::SettleUntil([&list] { return list.GetEditControl() == nullptr; }));

    EXPECT_TRUE(dialog.IsShown()) << "Enter ended the edit, not the window";
    EXPECT_EQ(list.GetItemText(0, 0).utf8_string(), kJapaneseName);
    // The header above the pane must follow the rename at once, without the row being selected
    // again.
    EXPECT_EQ(HeaderText(), std::string("Appliance \"") + kJapaneseName + "\":");
    EXPECT_TRUE(dialog.GetSaveButton()->IsEnabled());
    // The new name is in the configuration object before anything is saved; OnSave below only has
    // to write it out.
    EXPECT_EQ(dialog.GetLogic().GetConfiguration()->m_appliances.at(0)->GetDescription().CStr(),
              std::string(kJapaneseName));
    SaveScreenshot(dialog, "templates-renamed");

    dialog.GetLogic().OnSave();
    EXPECT_FALSE(dialog.GetSaveButton()->IsEnabled());
    // ReadBack fetches the configuration from the store, so this checks what was written and not
    // the window's copy in memory.
    EXPECT_EQ(ReadBack()->m_appliances.at(0)->GetDescription().CStr(), std::string(kJapaneseName));
    // The window opened again shows the stored name.
    Open();
    // ApplianceList looks up the newly opened window, while `list` was taken from the first one
    // and is not used again.
    EXPECT_EQ(ApplianceList().GetItemText(0, 0).utf8_string(), kJapaneseName);
}

TEST_F(TemplatesWxTest, EscDuringARenameCancelsItAndKeepsTheWindow) {
    CTabulonDialog& dialog = Open();
    wxListCtrl& list = ApplianceList();
    FocusForKeys(dialog, list);
    wxdrive::PressKey(WXK_F2);
    ASSERT_TRUE(wxdrive::SettleUntil([&list] { return list.GetEditControl() != nullptr; }));
    wxTextCtrl* edit = list.GetEditControl();
    edit->Clear();
    // The text is changed before Esc, so the old name below shows that the edit was discarded and
    // not merely left alone.
    ASSERT_TRUE(wxdrive::TypeInto(*edit, edit, kJapaneseName));
    edit->SetFocus();
    wxdrive::Settle(20);
    wxdrive::PressKey(WXK_ESCAPE);
    ASSERT_TRUE(wxdrive::SettleUntil([&list] { return list.GetEditControl() == nullptr; }));
    EXPECT_TRUE(dialog.IsShown());
    // Esc would normally close a dialog; here it must end the edit and go no further.
    EXPECT_FALSE(dialog.HasEnded());
    EXPECT_EQ(list.GetItemText(0, 0).utf8_string(), kStoredName);
    EXPECT_FALSE(dialog.GetSaveButton()->IsEnabled());
}

TEST_F(TemplatesWxTest, DeleteIconOnAReferencedItemShowsOnlyTheRefusal) {
    {
        // A consolidation group that holds the first appliance, besides the default report.
        CRegistryConfigStore seed(TestKeys());
        // The store is changed before Open, because the window reads its configuration when it
        // opens.
        auto configuration = seed.Read();
        auto group = std::make_unique<CConsolidationConfigItem>();
        // The group takes a plain pointer to an appliance owned by this configuration, so it has
        // to be inserted into the same one, as the next line does.
        group->AddAppliance(configuration->m_appliances.at(0).get());
        ASSERT_TRUE(CConfiguration::Insert(configuration->m_consolidations, 65535, std::move(group)));
        ASSERT_TRUE(seed.Write(*configuration));
    }
    CTabulonDialog& dialog = Open();
    wxListCtrl& list = ApplianceList();
    const int rows = list.GetItemCount();
    ASSERT_GE(rows, 1);
    const int32_t refs = dialog.GetLogic().GetConfiguration()->m_appliances.at(0)->GetUseCount();
    // Without a reference there would be nothing to refuse, so the test stops here if the count is
    // 0.
    ASSERT_GT(refs, 0);
    ASSERT_EQ(list.GetItemText(0, 1), std::to_string(refs));

    wxWindow* icon = Appliances().DeleteIcon();
    // One box is expected and no other: a question such as whether to delete the item would be a
    // second modal window and fail the test.
    wxTEST_DIALOG(wxdrive::ClickAt(icon, wxRect(icon->GetClientSize())),
                  ExpectMessageBox("Item is still referenced and cannot be deleted.", "Veltrane Tabulon",
                                   wxOK | wxICON_ERROR, wxID_OK));
    EXPECT_EQ(list.GetItemCount(), rows);
    EXPECT_EQ(list.GetItemText(0, 0).utf8_string(), kStoredName);
    // The item must still be in the configuration, not just in the list, and the refused attempt
    // must not enable Save.
    EXPECT_EQ(dialog.GetLogic().GetConfiguration()->m_appliances.count(0), 1u);
    EXPECT_FALSE(dialog.GetSaveButton()->IsEnabled());
}

TEST_F(TemplatesWxTest, CreateIconAddsARowInLabelEditAndEnablesSave) {
    CTabulonDialog& dialog = Open();
    wxListCtrl& list = ApplianceList();
    // The old count is also the index of the added row: with one appliance before, the list has
    // two rows and the new one is row 1.
    const int rows = list.GetItemCount();
    wxWindow* icon = Appliances().CreateIcon();
    wxdrive::ClickAt(icon, wxRect(icon->GetClientSize()));
    ASSERT_EQ(list.GetItemCount(), rows + 1);
    ASSERT_TRUE(wxdrive::SettleUntil([&list] { return list.GetEditControl() != nullptr; }));
    // Esc keeps the new item's own name.
    list.GetEditControl()->SetFocus();
    wxdrive::Settle(20);
    // Esc ends the label edit only. The item was created before the edit began, so it stays, and
    // the creation alone is enough to enable Save.
    wxdrive::PressKey(WXK_ESCAPE);
    ASSERT_TRUE(wxdrive::SettleUntil([&list] { return list.GetEditControl() == nullptr; }));
    EXPECT_TRUE(dialog.IsShown());
    EXPECT_EQ(list.GetItemText(rows, 0), "New Appliance - Configure Me!");
    EXPECT_EQ(list.GetItemState(rows, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
    // List and configuration must have grown by the same one item.
    EXPECT_EQ(dialog.GetLogic().GetConfiguration()->m_appliances.size(), static_cast<std::size_t>(rows + 1));
    EXPECT_TRUE(dialog.GetSaveButton()->IsEnabled());
}

TEST_F(TemplatesWxTest, ShowConfigItemOpensTheLayoutPaneOnItsRow) {
    CTabulonDialog& dialog = Open();
    CConfiguration& configuration = *dialog.GetLogic().GetConfiguration();
    ASSERT_FALSE(configuration.m_layouts.empty());
    CConfigItem* layout = configuration.m_layouts.rbegin()->second.get();
    // The rows follow the order of the map, so its last entry is the last row: with three layouts
    // that is row 2.
    const int row = static_cast<int>(configuration.m_layouts.size()) - 1;
    // Starts from another tab, so that the return to tab 0 below must come from ShowConfigItem.
    dialog.GetTabCtrl()->SetSelection(1);
    Pump();
    dialog.GetLogic().ShowConfigItem(layout);
    Pump();
    EXPECT_EQ(dialog.GetTabCtrl()->GetSelection(), 0);
    guiwx::WxTemplatesPanes& panes = dialog.GetTemplatesPage()->GetPanes();
    EXPECT_EQ(panes.Bar().GetActivePane(), gui::kPaneLayouts);
    wxListCtrl& list = *dialog.GetTemplatesPage()->ListPane(ETemplateKind::Layout).ListView().Widget();
    EXPECT_EQ(list.GetItemState(row, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
    // The header names the layout shown, which proves that the pane followed the selection and did
    // not just open.
    EXPECT_EQ(HeaderText(), std::string("Layout \"") + layout->GetDescription().CStr() + "\":");
}

TEST_F(TemplatesWxTest, ComingBackToTheTabShowsCurrentUseCounts) {
    CTabulonDialog& dialog = Open();
    CConfigItem& appliance = *dialog.GetLogic().GetConfiguration()->m_appliances.at(0);
    dialog.GetTabCtrl()->SetSelection(1);
    Pump();
    // What the Reports tab does when a report takes the appliance.
    appliance.IncrementUseCount();
    dialog.GetTabCtrl()->SetSelection(0);
    Pump();
    EXPECT_EQ(ApplianceList().GetItemText(0, 1), std::to_string(appliance.GetUseCount()));
    // Takes back the reference added by hand, since no report really holds it and the window is
    // still to be closed.
    appliance.DecrementUseCount();
}

TEST_F(TemplatesWxTest, ReportDataPaneShowsTheTenCategoryNodes) {
    CTabulonDialog& dialog = Open();
    // Tall enough that the picture shows every node with the predefined reports open.
    dialog.SetSize(wxSize(1000, 800));
    Pump();
    guiwx::WxTemplatesPanes& panes = dialog.GetTemplatesPage()->GetPanes();
    wxWindow* button = panes.OutlookBar().Button(gui::kPaneReportData);
    // An ASSERT, because the pointer is dereferenced in the click that follows.
    ASSERT_NE(button, nullptr);
    wxdrive::ClickAt(button, wxRect(button->GetClientSize()));
    EXPECT_EQ(panes.Bar().GetActivePane(), gui::kPaneReportData);
    EXPECT_TRUE(panes.TreePane().IsVisible());
    // One pane is shown at a time, so opening the tree must hide the appliance list.
    EXPECT_FALSE(Appliances().IsVisible());

    wxTreeCtrl& tree = *panes.TreePane().TreeView().Widget();
    std::vector<std::string> nodes;
    // The cookie carries the position in the enumeration, so GetFirstChild and each GetNextChild
    // must be given the same one. An item that is not IsOk marks the end.
    wxTreeItemIdValue cookie;
    for (wxTreeItemId node = tree.GetFirstChild(tree.GetRootItem(), cookie); node.IsOk();
         node = tree.GetNextChild(tree.GetRootItem(), cookie)) {
        nodes.push_back(tree.GetItemText(node).utf8_string());
        // A node with this text would mean that an inner filler entry had reached the top level in
        // place of a category.
        EXPECT_NE(tree.GetItemText(node), "PlaceHolder");
    }
    // Compares the whole list, so a missing, additional or reordered category fails the test.
    EXPECT_EQ(nodes, (std::vector<std::string>{"Predefined Reports", "Custom Reports", "User Activity Reports",
                                               "Address Activity Reports", "URL Category Reports",
                                               "Application Category Reports", "Application Property Reports",
                                               "Application Reports", "VPN Usage Reports", "Security Reports"}));
    SaveScreenshot(dialog, "templates-reportdata");
}

}  // namespace
