// The report data pane and page inside the main dialog: a rename in the tree
// ends with Enter or Esc without closing the window, a Japanese name survives
// Save and a new read, each category shows its rows, and the help page shows
// while no item is selected.

#include <wx/textctrl.h>

#include "DialogFixture.h"
#include "GuiTestStore.h"
#include "WxDrive.h"
#include "WxTestHelpers.h"
#include "gui/logic/ReportDataGrid.h"
#include "gui/wx/ReportConfigPage.h"
#include "gui/wx/TabulonDialog.h"

#include <gtest/gtest.h>
#include <wx/html/htmlwin.h>
#include <wx/propgrid/manager.h>
#include <wx/stattext.h>
#include <wx/treectrl.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace guitest;
using gui::CTabulonDialog;

const char* const kJapaneseName = "営業部のユーザー活動";
constexpr int32_t kFirstSeededId = 100;

class ReportDataWxTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // One report data item of every category, ids 100 + category.
        gui::CRegistryConfigStore seed(TestKeys());
        auto configuration = seed.Read();
        for (int32_t category = 0; category <= 10; ++category) {
            auto item = std::make_unique<CReportConfigItem>();
            const int32_t id = kFirstSeededId + category;
            item->SetId(CBasicString("%d", id));
            item->SetDescription(CBasicString(("Category " + std::to_string(category)).c_str()));
            item->SetCategory(category);
            if (category == 2) item->SetFilterString("alice;bob");
            if (category == 9) {
                item->SetCount(EReportCount::Virus, 65535);
                item->SectionFlags().m_bIpsSeverities = true;
            }
            ASSERT_TRUE(CConfiguration::Insert(configuration->m_reports, id, std::move(item)));
        }
        ASSERT_TRUE(seed.Write(*configuration));
    }

    CTabulonDialog& OpenLarge() {
        CTabulonDialog& dialog = Open();
        dialog.SetSize(wxSize(1000, 760));
        Pump();
        return dialog;
    }
    gui::CTemplatesPropertyPage& Page() { return *m_dialog->GetTemplatesPage(); }
    wxTreeCtrl& Tree() { return *Page().GetPanes().TreePane().TreeView().Widget(); }
    gui::CReportConfigPage& ReportPage() {
        return *static_cast<gui::CReportConfigPage*>(Page().ReportDataPage());
    }
    CReportConfigItem& Item(int32_t category) {
        return *m_dialog->GetLogic().GetConfiguration()->m_reports.at(kFirstSeededId + category);
    }
    // Opens the pane on the item as a click on its node would.
    void Select(int32_t category) {
        Page().GetLogic().SelectConfigItem(Item(category));
        Pump();
    }
    bool Seen(const char* label) {
        const int row = gui::RowIndex(label);
        wxPGProperty* property = ReportPage().Row(row);
        const gui::GridRowDef& def = gui::GridRows()[static_cast<std::size_t>(row)];
        return property->IsVisible() && ReportPage().Group(def.group)->IsVisible();
    }
};

TEST_F(ReportDataWxTest, EnterAndEscDuringARenameReachTheEditNotTheWindow) {
    CTabulonDialog& dialog = OpenLarge();
    Select(2);
    wxTreeCtrl& tree = Tree();
    FocusForKeys(dialog, tree);
    wxdrive::PressKey(WXK_F2);
    ASSERT_TRUE(wxdrive::SettleUntil([&tree] { return tree.GetEditControl() != nullptr; }));
    wxTextCtrl* edit = tree.GetEditControl();
    EXPECT_EQ(edit->GetValue().utf8_string(), "Category 2");
    // XTest cannot type Japanese: the text is posted into the edit.
    edit->Clear();
    ASSERT_TRUE(wxdrive::TypeInto(*edit, edit, kJapaneseName));
    edit->SetFocus();
    wxdrive::Settle(20);
    wxdrive::PressKey(WXK_RETURN);
    ASSERT_TRUE(wxdrive::SettleUntil([&tree] { return tree.GetEditControl() == nullptr; }));
    EXPECT_TRUE(dialog.IsShown()) << "Enter ended the rename, not the window";
    EXPECT_FALSE(dialog.HasEnded());
    EXPECT_EQ(std::string(Item(2).GetDescription().CStr()), kJapaneseName);
    EXPECT_EQ(tree.GetItemText(tree.GetSelection()).utf8_string(), kJapaneseName);
    EXPECT_TRUE(dialog.GetSaveButton()->IsEnabled());
    SaveScreenshot(dialog, "page-reportdata-renamed");

    // Esc cancels the next rename and leaves the window open.
    FocusForKeys(dialog, tree);
    wxdrive::PressKey(WXK_F2);
    ASSERT_TRUE(wxdrive::SettleUntil([&tree] { return tree.GetEditControl() != nullptr; }));
    edit = tree.GetEditControl();
    edit->Clear();
    ASSERT_TRUE(wxdrive::TypeInto(*edit, edit, "thrown away"));
    edit->SetFocus();
    wxdrive::Settle(20);
    wxdrive::PressKey(WXK_ESCAPE);
    ASSERT_TRUE(wxdrive::SettleUntil([&tree] { return tree.GetEditControl() == nullptr; }));
    EXPECT_TRUE(dialog.IsShown()) << "Esc cancelled the rename, not the window";
    EXPECT_FALSE(dialog.HasEnded());
    EXPECT_EQ(std::string(Item(2).GetDescription().CStr()), kJapaneseName);

    dialog.GetLogic().OnSave();
    EXPECT_EQ(std::string(ReadBack()->m_reports.at(kFirstSeededId + 2)->GetDescription().CStr()), kJapaneseName);
    // The window opened again shows the stored name.
    OpenLarge();
    Select(2);
    EXPECT_EQ(Tree().GetItemText(Tree().GetSelection()).utf8_string(), kJapaneseName);
}

TEST_F(ReportDataWxTest, EachCategoryShowsItsRowsAndNoItemShowsTheHelp) {
    CTabulonDialog& dialog = OpenLarge();
    struct Case {
        int32_t category;
        std::vector<const char*> seen;
        std::vector<const char*> hidden;
    };
    const Case cases[] = {
        {0, {"covering", "Applications", "IP address anonymization"}, {"Usernames", "Prepared by"}},
        {1, {"covering", "Users"}, {"Merge Filtered Data"}},
        {2, {"Usernames", "Active Directory Users", "Top User", "Merge Filtered Data"}, {"Users", "Prepared by"}},
        {3, {"URL Category", "Traffic by Categories"}, {"URL Categories", "Top User"}},
        {4, {"Application Category"}, {"Traffic by Categories"}},
        {5, {"Application"}, {"URL Category"}},
        {6, {"covering", "Prepared by", "Prepared For"}, {"Applications", "IP address anonymization"}},
        {7, {"IP address(es) or subnet(s) (IPv4)"}, {"Sources"}},
        {8, {"Site-to-Site VPN Tunnels", "VPN Client Applications"}, {"Applications", "Merge Filtered Data"}},
        {9, {"IPS Alerts", "Intrusion Severities", "Botnet and Spyware by User Agents"}, {"Applications"}},
        {10, {"Application Property"}, {"Traffic by Categories"}},
    };
    for (const Case& c : cases) {
        Select(c.category);
        gui::CReportConfigPage& page = ReportPage();
        EXPECT_TRUE(page.IsVisible()) << c.category;
        EXPECT_TRUE(page.Grid()->IsShown()) << c.category;
        EXPECT_FALSE(page.Help()->IsShown()) << c.category;
        for (const char* label : c.seen) EXPECT_TRUE(Seen(label)) << c.category << " " << label;
        for (const char* label : c.hidden) EXPECT_FALSE(Seen(label)) << c.category << " " << label;
        SaveScreenshot(dialog, "page-reportdata-cat" + std::to_string(c.category));
    }
    // Back to category 2: the filters return and "Top User" reads "Top User Filter".
    Select(2);
    EXPECT_EQ(ReportPage().Row(gui::RowIndex("Top User"))->GetLabel(), "Top User Filter");
    EXPECT_EQ(ReportPage().Row(gui::RowIndex("Usernames"))->GetValueAsString(), "alice;bob");
    // A click on "Top User Filter" shows its class's description below the grid.
    wxPropertyGrid* grid = ReportPage().Grid()->GetGrid();
    wxPGProperty* topUser = ReportPage().Row(gui::RowIndex("Top User"));
    const wxRect rect = grid->GetPropertyRect(topUser, topUser);
    wxdrive::ClickAt(grid, wxRect(rect.x + 30, rect.y, 60, rect.height));
    EXPECT_EQ(grid->GetSelection(), topUser);
    EXPECT_EQ(topUser->GetHelpString(), "Number of top data entries that are used for filtering");
        SaveScreenshot(dialog, "page-reportdata-grid-cat2");
    Select(9);
    SaveScreenshot(dialog, "page-reportdata-grid-cat9");
    // Loading shows values without enabling Save.
    EXPECT_FALSE(dialog.GetSaveButton()->IsEnabled());

    // A category node shows the help page.
    Page().GetPanes().TreePane().TreeView().SelectItem(
        guiwx::WxTreeView::FromId(Tree().GetItemParent(Tree().GetSelection())));
    Pump();
    EXPECT_FALSE(ReportPage().Grid()->IsShown());
    EXPECT_TRUE(ReportPage().Help()->IsShown());
    EXPECT_EQ(Page().GetPanes().Header().GetText(), "Overview:");
    SaveScreenshot(dialog, "page-reportdata-help");
}

}  // namespace

namespace {

// The description box's caption and text, as shown below the rows (the
// grid's own static texts, in the order it made them).
std::vector<std::string> DescriptionShown(wxPropertyGridManager& grid) {
    std::vector<std::string> texts;
    for (wxWindow* child : grid.GetChildren()) {
        if (auto* text = dynamic_cast<wxStaticText*>(child)) {
            texts.push_back(text->IsShown() ? text->GetLabel().utf8_string() : std::string());
        }
    }
    return texts;
}

TEST_F(ReportDataWxTest, TheDescriptionBoxDescribesTheRowShownSelected) {
    CTabulonDialog& dialog = OpenLarge();
    Select(2);
    wxPropertyGridManager& grid = *ReportPage().Grid();
    const std::vector<std::string> empty{"", ""};
    EXPECT_EQ(DescriptionShown(grid), empty) << "no row selected yet";
    struct Case {
        const char* row;          // selected from the program, or nullptr: another item is loaded
        int32_t category;         // the item loaded before the step
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"Top User", 2, {"Top User Filter", "Number of top data entries that are used for filtering"}},
        {"Usernames", 2, {"Usernames", gui::GridRows()[static_cast<std::size_t>(gui::RowIndex("Usernames"))].description}},
        {"Traffic Type", 0,
         {"Traffic Type", gui::GridRows()[static_cast<std::size_t>(gui::RowIndex("Traffic Type"))].description}},
        // Loading another item drops the selection and its description with it.
        {nullptr, 5, empty},
    };
    for (const Case& c : cases) {
        Select(c.category);
        if (c.row != nullptr) ReportPage().SelectRow(ReportPage().Row(gui::RowIndex(c.row)));
        Pump();
        EXPECT_EQ(DescriptionShown(grid), c.shown) << (c.row != nullptr ? c.row : "another item");
        if (c.row != nullptr && std::string(c.row) == "Top User") SaveScreenshot(dialog, "page-reportdata-described");
    }
}

}  // namespace
