// The Reports tab and the report editor page inside the main dialog: the
// report list and its editor, a double-clicked delivery opening on the
// Templates tab, a report renamed in Japanese kept through Save, and the
// Appliances menu open with its bitmaps.

#include "DialogFixture.h"
#include "GuiTestStore.h"
#include "WxDrive.h"
#include "WxTestHelpers.h"
#include "gui/logic/ReportEditorLogic.h"
#include "gui/wx/TabulonDialog.h"
#include "gui/wx/WxDeliveryPage.h"
#include "gui/wx/WxPaneImages.h"

#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace guitest;
using gui::CRegistryConfigStore;
using gui::CReportEditorPage;
using gui::CTabulonDialog;
using gui::EEditorList;

// Written by SeedReport as the report's description and later used by the tests to find its row,
// so the stored and the searched text cannot drift apart.
const char* const kReportName = "Weekly Security Report";
// Twelve characters that take 36 bytes in UTF-8, so a byte-wise or single-byte conversion on the
// way to the store and back would show in the comparisons.
const char* const kJapaneseReport = "週次セキュリティレポート";

// Creates an item under an id that NextFreeId picks from the map's present contents, hands it to
// the map and returns a borrowed pointer. The pointer serves to link items to each other while the
// configuration is alive; the caller must not delete it.
template <typename Item>
Item* Put(ConfigItemMap<Item>& map, const std::string& name, int32_t lowest = 0) {
    const int32_t id = gui::NextFreeId(map, lowest);
    auto item = std::make_unique<Item>();
    item->SetId(CBasicString("%d", id));
    item->SetDescription(CBasicString(name.c_str()));
    // Taken before the move, because `item` no longer holds the object once Insert has been
    // called.
    Item* raw = item.get();
    CConfiguration::Insert(map, id, std::move(item));
    return raw;
}

// Searches the reports in map order by exact description and returns the first match, still owned
// by the configuration, or nullptr. SeedReport skips a name that is not found, so a missing one
// shows up later as a wrong row count in the report data list.
CReportConfigItem* ReportNamed(CConfiguration& c, const std::string& name) {
    for (const auto& [id, item] : c.m_reports) {
        if (name == item->GetDescription().CStr()) return item.get();
    }
    return nullptr;
}

// A report with two appliance entries, a layout, a directory server and two
// deliveries, stored before the window opens; it takes the first free id.
void SeedReport() {
    CRegistryConfigStore seed(TestKeys());
    auto c = seed.Read();
    // The store must already hold an appliance with id 0. It becomes the report's first entry,
    // which the tests expect to see under kStoredName.
    CApplianceConfigItem* tokyo = c->m_appliances.at(0).get();
    // Osaka and Nagoya are stored but left out of the report, which gives the Add menu two
    // appliances to offer.
    Put(c->m_appliances, "Firewall Osaka");
    Put(c->m_appliances, "Branch Nagoya");
    // The group's id is searched from 65535 upwards, while the other items here start from 0.
    auto* group = Put(c->m_consolidations, "All Sites", 65535);
    group->AddAppliance(tokyo);
    auto* layout = Put(c->m_layouts, "Corporate Layout");
    auto* server = Put(c->m_adServers, "corp.example.com");
    auto* folder = Put(c->m_deliveries, "Reports Folder");
    folder->SetType(1);
    auto* mail = Put(c->m_deliveries, "Mail to the NOC");
    mail->SetType(2);
    auto* report = Put(c->m_documents, kReportName);
    report->SetCustomization(layout);
    report->SetADServer(server);
    // Each source node pairs one appliance or one group with its own list of reports. The editor
    // shows the nodes as rows of the appliance list and the selected node's reports as the report
    // data.
    auto first = std::make_unique<CDocumentSourceNode>();
    first->SetAppliance(tokyo);
    for (const char* name : {"Top Applications", "IPS Report", "Threat Report"}) {
        if (CReportConfigItem* item = ReportNamed(*c, name)) first->AddReport(item);
    }
    report->AddSourceNode(std::move(first));
    auto second = std::make_unique<CDocumentSourceNode>();
    second->SetConsolidation(group);
    if (CReportConfigItem* item = ReportNamed(*c, "Top URL Categories & Websites")) second->AddReport(item);
    report->AddSourceNode(std::move(second));
    report->AddDelivery(folder);
    report->AddDelivery(mail);
    // The items exist only in this local configuration until Write stores them, so a dialog opened
    // later can read them. The assertion needs a function returning void, as this one is.
    ASSERT_TRUE(seed.Write(*c));
}

// Drives the real dialog through the Reports tab. The accessors go through m_dialog at each call
// instead of keeping widgets, so they need an open dialog and reach the current one after a second
// OpenOnReports.
class ReportsWxTest : public DialogTest {
protected:
    gui::CReportsPropertyPage& Reports() { return *m_dialog->GetReportsPage(); }
    CReportEditorPage& Editor() { return Reports().GetEditorPage(); }
    wxListCtrl& ReportList() { return *Reports().ListView().Widget(); }
    wxListCtrl& EditorList(EEditorList list) { return *Editor().ListView(list).Widget(); }

    // The window, sized as an administrator would have it, on the Reports tab.
    CTabulonDialog& OpenOnReports() {
        CTabulonDialog& dialog = Open();
        dialog.SetSize(wxSize(1000, 700));
        Pump();
        // Ctrl+Tab is a real key press and goes to whatever has the focus, so the notebook must
        // have it first.
        FocusForKeys(dialog, *dialog.GetTabCtrl());
        wxUIActionSimulator simulator;
        simulator.Char(WXK_TAB, wxMOD_CONTROL);
        Pump();
        // One step from tab 0, Templates, to tab 1, Reports. EXPECT is used because the method
        // returns a reference, and ASSERT would need a void return.
        EXPECT_EQ(dialog.GetTabCtrl()->GetSelection(), 1);
        return dialog;
    }
    // Compares column 0 as UTF-8 and returns the first row with exactly this text, or -1. The
    // result has to be a real row before it goes to ClickRow or RowRect.
    int RowOf(wxListCtrl& list, const std::string& text) {
        for (int row = 0; row < list.GetItemCount(); ++row) {
            if (list.GetItemText(row, 0).utf8_string() == text) return row;
        }
        return -1;
    }
    // The rectangle is in the list's own coordinates; callers that move the pointer themselves
    // convert it with ClientToScreen.
    wxRect RowRect(wxListCtrl& list, int row) {
        wxRect rect;
        list.GetItemRect(row, rect);
        return rect;
    }
    void ClickRow(wxListCtrl& list, int row) { wxdrive::ClickAt(&list, RowRect(list, row)); }
};

TEST_F(ReportsWxTest, TheTabListsTheReportsAndEditsTheSelectedOne) {
    SeedReport();
    CTabulonDialog& dialog = OpenOnReports();
    wxListCtrl& list = ReportList();
    const int row = RowOf(list, kReportName);
    ASSERT_GE(row, 0);
    // Ids run from 0 without gaps here, so the row number and the id agree. The rename test relies
    // on the same match when it looks up m_documents by row.
    EXPECT_EQ(list.GetItemText(row, 1), std::to_string(row)) << "the ID column";
    ClickRow(list, row);
    EXPECT_EQ(Reports().Header().GetText(), std::string("\"") + kReportName + "\"");
    EXPECT_TRUE(Editor().IsVisible());

    wxListCtrl& appliances = EditorList(EEditorList::Appliances);
    ASSERT_EQ(appliances.GetItemCount(), 2);
    EXPECT_EQ(appliances.GetItemText(0).utf8_string(), kStoredName);
    EXPECT_EQ(appliances.GetItemText(1).utf8_string(), "All Sites");
    // Three reports belong to the first entry, which is selected without a click. The group's
    // single report would make it four if the entries' data were merged.
    EXPECT_EQ(EditorList(EEditorList::ReportData).GetItemCount(), 3);
    EXPECT_EQ(EditorList(EEditorList::Deliveries).GetItemCount(), 2);
    EXPECT_EQ(Editor().LayoutCombo().GetText(), "Corporate Layout");
    EXPECT_EQ(Editor().ADServerCombo().GetText(), "corp.example.com");
    EXPECT_EQ(Editor().ReportDataBand().GetText(), std::string("Data for \"") + kStoredName + "\":");
    // Selecting a report and filling the editor must not count as a change.
    EXPECT_FALSE(dialog.GetSaveButton()->IsEnabled());
    EXPECT_TRUE(Editor().ScheduleButton().IsVisible());
    EXPECT_TRUE(Editor().RunNowButton().IsVisible());
    EXPECT_FALSE(Editor().Progress().IsVisible());
    SaveScreenshot(dialog, "reports");

    // The group's entry shows its own data.
    ClickRow(appliances, 1);
    EXPECT_EQ(Editor().ReportDataBand().GetText(), "Data for \"All Sites\":");
    ASSERT_EQ(EditorList(EEditorList::ReportData).GetItemCount(), 1);
    EXPECT_EQ(EditorList(EEditorList::ReportData).GetItemText(0).utf8_string(), "Top URL Categories & Websites");
    SaveScreenshot(dialog, "report-editor");

    // At the smallest size the window allows nothing overlaps, every list
    // keeps a row and the labels are whole.
    dialog.SetSize(dialog.GetMinSize());
    Pump();
    for (const EEditorList which : {EEditorList::Appliances, EEditorList::ReportData, EEditorList::Deliveries}) {
        EXPECT_GE(EditorList(which).GetSize().y, gui::kMinDeliveryListHeight);
    }
    const wxRect layout = Editor().LayoutCombo().Widget()->GetRect();
    const wxRect server = Editor().ADServerCombo().Widget()->GetRect();
    // GetBottom is the last pixel row inside the rectangle: a combo at y 10 with height 24 ends at
    // 33, so one starting at 34 passes.
    EXPECT_LE(layout.GetBottom(), server.GetTop());
    wxWindow* label = Editor().Widget()->FindWindow(1027);
    ASSERT_NE(label, nullptr);
    // A label narrower than its best size would have its text cut off; the next check keeps its
    // right edge from running under the combo.
    EXPECT_GE(label->GetSize().x, label->GetBestSize().x);
    EXPECT_LE(label->GetRect().GetRight(), server.GetLeft());
    SaveScreenshot(dialog, "report-editor-small");
}

TEST_F(ReportsWxTest, DoubleClickingADeliveryOpensItOnTheTemplatesTab) {
    SeedReport();
    CTabulonDialog& dialog = OpenOnReports();
    ClickRow(ReportList(), RowOf(ReportList(), kReportName));
    wxListCtrl& deliveries = EditorList(EEditorList::Deliveries);
    ASSERT_EQ(deliveries.GetItemCount(), 2);
    wxUIActionSimulator simulator;

    // Below the rows nothing happens.
    const wxRect below = RowRect(deliveries, 1);
    // Row 1 is the last delivery, so 12 pixels below its bottom edge lies in the empty part of the
    // list. The simulator moves the real pointer and needs screen coordinates.
    simulator.MouseMove(deliveries.ClientToScreen(wxPoint(below.x + 20, below.GetBottom() + 12)));
    Pump();
    // The double click lands wherever the pointer is, hence the move and the Pump before it.
    simulator.MouseDblClick();
    Pump();
    EXPECT_EQ(dialog.GetTabCtrl()->GetSelection(), 1);

    const wxRect row = RowRect(deliveries, 1);
    simulator.MouseMove(deliveries.ClientToScreen(wxPoint(row.x + 20, row.y + row.height / 2)));
    Pump();
    simulator.MouseDblClick();
    Pump(std::chrono::milliseconds(300));
    EXPECT_EQ(dialog.GetTabCtrl()->GetSelection(), 0);
    guiwx::WxTemplatesPanes& panes = dialog.GetTemplatesPage()->GetPanes();
    EXPECT_EQ(panes.Bar().GetActivePane(), gui::kPaneDeliveries);
    wxListCtrl& templates = *dialog.GetTemplatesPage()->ListPane(gui::ETemplateKind::Delivery).ListView().Widget();
    const int mailRow = RowOf(templates, "Mail to the NOC");
    ASSERT_GE(mailRow, 0);
    // Asking for the selected bit alone keeps other states, such as focus, out of the comparison.
    EXPECT_EQ(templates.GetItemState(mailRow, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
    EXPECT_EQ(panes.Header().GetText(), "Delivery \"Mail to the NOC\":");
    // The delivery page writes what it loads back (and marks the configuration
    // changed); the jump itself changes nothing of the item.
    EXPECT_EQ(dialog.GetTemplatesPage()->DeliveryPage()->Logic().Item()->GetDescription().CStr(), std::string("Mail to the NOC"));
}

TEST_F(ReportsWxTest, AReportRenamedInJapaneseSurvivesSaveAndANewRead) {
    SeedReport();
    CTabulonDialog& dialog = OpenOnReports();
    wxListCtrl& list = ReportList();
    const int row = RowOf(list, kReportName);
    ASSERT_GE(row, 0);
    ClickRow(list, row);
    FocusForKeys(dialog, list);
    wxdrive::PressKey(WXK_F2);
    // The edit control appears only once the key has been processed, so the test polls for it
    // instead of reading it at once.
    ASSERT_TRUE(wxdrive::SettleUntil([&list] { return list.GetEditControl() != nullptr; }));
    wxTextCtrl* edit = list.GetEditControl();
    EXPECT_EQ(edit->GetValue().utf8_string(), kReportName);
    // XTest cannot type Japanese: the text is posted into the edit.
    edit->Clear();
    ASSERT_TRUE(wxdrive::TypeInto(*edit, edit, kJapaneseReport));
    // Posting the text does not depend on the focus, but the Return that follows is a real key
    // press and must reach the edit.
    edit->SetFocus();
    wxdrive::Settle(20);
    wxdrive::PressKey(WXK_RETURN);
    ASSERT_TRUE(wxdrive::SettleUntil([&list] { return list.GetEditControl() == nullptr; }));
    // Return has to end the label edit without also closing the dialog.
    EXPECT_TRUE(dialog.IsShown());
    EXPECT_EQ(list.GetItemText(row, 0).utf8_string(), kJapaneseReport);
    EXPECT_EQ(Reports().Header().GetText(), std::string("\"") + kJapaneseReport + "\"");
    EXPECT_TRUE(dialog.GetSaveButton()->IsEnabled());

    wxdrive::ClickAt(dialog.GetSaveButton(), wxRect(dialog.GetSaveButton()->GetClientSize()));
    EXPECT_FALSE(dialog.GetSaveButton()->IsEnabled());
    // Reads from the store rather than from the dialog's memory, so it proves that Save wrote the
    // name.
    auto stored = ReadBack();
    ASSERT_EQ(stored->m_documents.count(row), 1u);
    EXPECT_EQ(stored->m_documents.at(row)->GetDescription().CStr(), std::string(kJapaneseReport));
    // The window opened again shows the stored name.
    OpenOnReports();
    // The list is fetched anew, since `list` was bound to the window opened first.
    EXPECT_EQ(ReportList().GetItemText(row, 0).utf8_string(), kJapaneseReport);
}

// Runs `command`; its output.
std::string RunCommand(const std::string& command) {
    // Stays empty if the pipe cannot be opened. The exit status is not passed on, so callers judge
    // by the output or by the file the command leaves, and add 2>&1 to get error text as well.
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // fgets delivers at most 255 characters at a time; longer lines arrive in pieces that the
        // appending joins again.
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        pclose(pipe);
    }
    return output;
}

TEST_F(ReportsWxTest, TheAppliancesMenuOpensWithItsBitmaps) {
    SeedReport();
    CTabulonDialog& dialog = OpenOnReports();
    ClickRow(ReportList(), RowOf(ReportList(), kReportName));
    wxListCtrl& appliances = EditorList(EEditorList::Appliances);
    ClickRow(appliances, 0);

    // Every item entry of the menu carries its bitmap.
    const gui::EditorMenu model = Editor().GetLogic().ApplianceContextMenu();
    // Builds the menu without showing it, so its entries can be checked one by one. The result is
    // kept in `built` because the pointers below reach into its menu.
    const auto built = guiwx::WxPopupMenus::BuildMenu(model.model, TABULON_PROGRAM_DIR);
    wxMenu* add = built.menu->FindItemByPosition(0)->GetSubMenu();
    ASSERT_NE(add, nullptr);
    int withBitmap = 0;
    for (const wxMenuItem* item : add->GetMenuItems()) {
        if (!item->IsSeparator()) {
            EXPECT_TRUE(item->GetBitmap().IsOk()) << item->GetItemLabelText();
            ++withBitmap;
        }
    }
    EXPECT_EQ(withBitmap, 2) << "Osaka and Nagoya; Tokyo and the group are in the report";

    // The real menu: a right click opens it; while its own loop runs, a
    // timer opens "Add", takes the picture from the display and closes it.
    const std::filesystem::path picture = std::filesystem::path(TABULON_GUI_SHOTS) / "report-menu-appliances.png";
    // The capture goes to a working name and replaces the final picture only after it has passed
    // the checks, so a failed run leaves the earlier picture alone.
    const std::filesystem::path shot = InProgress(picture.string());
    std::filesystem::create_directories(shot.parent_path());
    // A leftover from a previous run would satisfy the exists check below.
    std::filesystem::remove(shot);
    const wxRect area = dialog.GetScreenRect();
    bool done = false;
    // Both timers and `done` are captured by reference and must outlive the wait below. `open`
    // fires after 500 ms and starts `take` with 700 ms more, so the menu closes after about 1.3
    // seconds, well within the 5000 ms limit.
    wxTimer open;
    wxTimer take;
    open.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxUIActionSimulator keys;
        // Down highlights the first entry, "Add", and Right opens its submenu; the 700 ms leave it
        // time to be drawn.
        keys.Char(WXK_DOWN);
        wxMilliSleep(50);
        keys.Char(WXK_RIGHT);
        take.StartOnce(700);
    });
    take.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // The crop takes width x height + x + y on the whole screen, for example 1000x700+40+30.
        // The root window is captured because the menu is a window of its own, outside the
        // dialog's.
        RunCommand("import -silent -window root -crop " + std::to_string(area.width) + "x" +
                   std::to_string(area.height) + "+" + std::to_string(area.x) + "+" + std::to_string(area.y) + " '" +
                   shot.string() + "' 2>&1");
        wxUIActionSimulator keys;
        // The first Escape closes the submenu, the second the menu itself.
        keys.Char(WXK_ESCAPE);
        wxMilliSleep(50);
        keys.Char(WXK_ESCAPE);
        done = true;
    });
    // Started before the right click, because the menu holds up its caller until it is closed.
    open.StartOnce(500);
    const wxRect row = RowRect(appliances, 0);
    wxUIActionSimulator simulator;
    simulator.MouseMove(appliances.ClientToScreen(wxPoint(row.x + 40, row.y + row.height / 2)));
    Pump();
    simulator.MouseClick(wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(wxdrive::SettleUntil([&done] { return done; }, 5000));
    Pump(std::chrono::milliseconds(300));
    ASSERT_TRUE(std::filesystem::exists(shot));
    // %k prints the number of distinct colours. A blank picture gives 1, and an error message that
    // does not start with a number gives 0 through atoi, so both fail.
    EXPECT_GT(std::atoi(RunCommand("identify -format %k '" + shot.string() + "' 2>&1").c_str()), 1);
    std::filesystem::rename(shot, picture);
    // Dismissed: the report is as it was.
    EXPECT_EQ(appliances.GetItemCount(), 2);
    EXPECT_FALSE(dialog.GetSaveButton()->IsEnabled());
}

}  // namespace

namespace {

TEST_F(ReportsWxTest, TheAddIconOffersWhatTheReportLacksAndAddsTheChoice) {
    SeedReport();
    CTabulonDialog& dialog = OpenOnReports();
    ClickRow(ReportList(), RowOf(ReportList(), kReportName));
    wxListCtrl& appliances = EditorList(EEditorList::Appliances);
    ASSERT_EQ(appliances.GetItemCount(), 2);
    // The popup's first entry is "Firewall Osaka": Down and Enter choose it.
    wxTimer keys;
    // Set once the keys are sent, which is earlier than the list's update; that is why two waits
    // follow the click.
    bool pressed = false;
    keys.Bind(wxEVT_TIMER, [&pressed](wxTimerEvent&) {
        wxUIActionSimulator simulator;
        simulator.Char(WXK_DOWN);
        wxMilliSleep(50);
        simulator.Char(WXK_RETURN);
        pressed = true;
    });
    keys.StartOnce(500);
    wxWindow* icon = Editor().AddIcon(EEditorList::Appliances);
    ASSERT_NE(icon, nullptr);
    wxdrive::ClickAt(icon, wxRect(icon->GetClientSize()));
    ASSERT_TRUE(wxdrive::SettleUntil([&pressed] { return pressed; }, 5000));
    ASSERT_TRUE(wxdrive::SettleUntil([&appliances] { return appliances.GetItemCount() == 3; }, 2000));
    // The choice is appended after the two seeded entries, becomes the selection, and the report
    // data band follows it.
    EXPECT_EQ(appliances.GetItemText(2).utf8_string(), "Firewall Osaka");
    EXPECT_EQ(appliances.GetItemState(2, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
    EXPECT_EQ(Editor().ReportDataBand().GetText(), "Data for \"Firewall Osaka\":");
    EXPECT_TRUE(dialog.GetSaveButton()->IsEnabled());
}

}  // namespace

namespace {

TEST_F(ReportsWxTest, TheReportDataPopupListsTheCategoriesWithTheirBitmaps) {
    SeedReport();
    CTabulonDialog& dialog = OpenOnReports();
    ClickRow(ReportList(), RowOf(ReportList(), kReportName));
    // Selects the group, which has a single report; the last count in this test refers to it.
    ClickRow(EditorList(EEditorList::Appliances), 1);
    const std::filesystem::path picture = std::filesystem::path(TABULON_GUI_SHOTS) / "report-menu-reportdata.png";
    const std::filesystem::path shot = InProgress(picture.string());
    std::filesystem::remove(shot);
    // The popup opens below the icon at the right edge: the picture takes
    // the right half of the window and what lies beside it.
    wxRect area = dialog.GetScreenRect();
    area.x += area.width / 2;
    // With the window at x 100, 1000 wide, on a display 1280 wide, x becomes 600 and the width
    // min(1000, 680) = 680: the right half plus 180 pixels beside the window.
    area.width = std::min(area.width, wxGetDisplaySize().x - area.x);
    bool done = false;
    wxTimer take;
    take.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        RunCommand("import -silent -window root -crop " + std::to_string(area.width) + "x" +
                   std::to_string(area.height) + "+" + std::to_string(area.x) + "+" + std::to_string(area.y) + " '" +
                   shot.string() + "' 2>&1");
        wxUIActionSimulator keys;
        // No submenu was opened here, so one Escape is enough.
        keys.Char(WXK_ESCAPE);
        done = true;
    });
    take.StartOnce(700);
    wxWindow* icon = Editor().AddIcon(EEditorList::ReportData);
    wxdrive::ClickAt(icon, wxRect(icon->GetClientSize()));
    ASSERT_TRUE(wxdrive::SettleUntil([&done] { return done; }, 5000));
    Pump(std::chrono::milliseconds(300));
    EXPECT_TRUE(std::filesystem::exists(shot));
    // The check above does not stop the test, and rename throws if the file is missing, hence the
    // second look.
    if (std::filesystem::exists(shot)) std::filesystem::rename(shot, picture);
    EXPECT_EQ(EditorList(EEditorList::ReportData).GetItemCount(), 1) << "dismissed: nothing added";
    EXPECT_FALSE(dialog.GetSaveButton()->IsEnabled());
}

TEST_F(ReportsWxTest, TheCreateIconAddsANewReportInLabelEdit) {
    CTabulonDialog& dialog = OpenOnReports();
    wxListCtrl& list = ReportList();
    // Runs on the store as the fixture provides it, without SeedReport. The count before the click
    // is also the index of the row to be added.
    const int rows = list.GetItemCount();
    wxWindow* icon = Reports().CreateIcon();
    wxdrive::ClickAt(icon, wxRect(icon->GetClientSize()));
    ASSERT_TRUE(wxdrive::SettleUntil([&list, rows] { return list.GetItemCount() == rows + 1; }));
    ASSERT_TRUE(wxdrive::SettleUntil([&list] { return list.GetEditControl() != nullptr; }));
    // Escape must reach the label edit: there it cancels only the renaming, while the new report
    // stays in the list under its default name.
    list.GetEditControl()->SetFocus();
    wxdrive::Settle(20);
    wxdrive::PressKey(WXK_ESCAPE);
    ASSERT_TRUE(wxdrive::SettleUntil([&list] { return list.GetEditControl() == nullptr; }));
    EXPECT_TRUE(dialog.IsShown());
    EXPECT_EQ(list.GetItemText(rows, 0), "New Report...");
    EXPECT_EQ(list.GetItemState(rows, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
    EXPECT_EQ(Reports().Header().GetText(), "\"New Report...\"");
    EXPECT_TRUE(Editor().IsVisible());
    EXPECT_EQ(EditorList(EEditorList::Appliances).GetItemCount(), 0);
    // The new report itself is an unsaved change, even though its label edit was cancelled.
    EXPECT_TRUE(dialog.GetSaveButton()->IsEnabled());
    SaveScreenshot(dialog, "reports-new");
}

}  // namespace
