// The whole window walked as an administrator walks it, under the test
// display: an appliance on the R-Series simulator (tested with Test
// Connection), a report data item, a layout, a folder delivery and a report
// on them, Save, Schedule (crontab double) and Run Now giving the PDF and
// the success box; then every dialog on the way. Each window and dialog
// leaves one picture in gui-shots/walkthrough/, and the last test fails when
// one is missing.

#include "ADWxTestSupport.h"
#include "DialogFixture.h"
#include "GuiTestStore.h"
#include "WxDrive.h"
#include "WxTestHelpers.h"
#include "collectors/CollectorFactory.h"
#include "collectors/KVFNetworkDataCollector.h"
#include "core/ApplianceConfigItem.h"
#include "core/DocumentSourceNode.h"
#include "core/Logger.h"
#include "fdsim/FdSim.h"
#include "gui/logic/ReportEditorLogic.h"
#include "gui/wx/ADUsersDialog.h"
#include "gui/wx/ApplianceConfigPage.h"
#include "gui/wx/BoxImportDlg.h"
#include "gui/wx/DeliveryTaskDlg.h"
#include "gui/wx/ReportConfigPage.h"
#include "gui/wx/TabulonDialog.h"
#include "gui/wx/WxDeliveryPage.h"
#include "gui/wx/WxLayoutPage.h"
#include "gui/wx/WxPaneImages.h"
#include "gui/wx/WxReportRowDialogs.h"
#include "pdf/PdfDocument.h"
#include "process/Process.h"
#include "report/PDFReportWorker.h"
#include "report/TestFiles.h"
#include "rsim/RsimProcess.h"
#include "testpeer/LoopbackAddress.h"
#include "tlspeer/TestPki.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/propgrid/manager.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace guitest;
using gui::CTabulonDialog;
using testfiles::ReadFile;
using testfiles::ScopedEnv;
using testfiles::TempFolder;

// Every picture of the gallery, in the order of the walk.
const std::vector<std::string> kGallery = {
    "main",
    "appliances",
    "appliance-testing",
    "consolidations",
    "reportdata",
    "reportdata-help",
    "layouts",
    "deliveries",
    "adservers",
    "appliances-menu",
    "reports",
    "report-editor",
    "report-menu-appliances",
    "schedule",
    "runnow-progress",
    "timespan",
    "traffictype",
    "namepick",
    "adusers-groups",
    "adusers-custom",
    "import",
    "about",
};

std::string Shot(const std::string& name) { return "walkthrough/" + name; }

// MouseClick takes no position and presses wherever the pointer is, so this relies on FocusForKeys
// having brought the pointer to the window first. The closing Pump lets the click's handlers run;
// when the click opens a modal dialog, that dialog's expectations are answered before this
// returns.
void Click(wxWindow& window) {
    FocusForKeys(window, window);
    wxUIActionSimulator simulator;
    simulator.MouseClick();
    Pump();
}

// Runs a shell command to its end and returns what it wrote to standard output; an empty string
// also stands for a pipe that could not be opened. The exit status is dropped, so a caller has to
// judge success by the command's effect, as ShootPopupMenu does by looking for the file.
std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        pclose(pipe);
    }
    return out;
}

// A right click on `target` at `at` (client coordinates) opens a popup menu;
// while the menu's own loop runs, a timer sends `keys`, takes the picture
// of `area` from the display and closes the menu.
void ShootPopupMenu(wxWindow& target, wxPoint at, const wxRect& area, const std::vector<int>& keys,
                    const std::string& name) {
    // The capture is written under the name InProgress gives and renamed to the gallery name only
    // at the end, so a failed capture never takes the place of a picture.
    const std::filesystem::path picture = std::filesystem::path(TABULON_GUI_SHOTS) / (Shot(name) + ".png");
    const std::filesystem::path shot = InProgress(picture.string());
    std::filesystem::create_directories(shot.parent_path());
    // A capture left by an earlier run would satisfy the exists check below, so it goes first.
    std::filesystem::remove(shot);
    // Set by the second timer and polled by the wait below. Both timer handlers hold these locals
    // by reference, which is sound because the function stays here until the wait ends and the
    // timers are destroyed with it.
    bool done = false;
    wxTimer open;
    wxTimer take;
    // First stage, run inside the menu's loop: the keys move the highlight or open a submenu, 50
    // ms apart. The picture is a second one-shot timer and not a sleep, so the loop stays free for
    // 700 ms to draw the menu.
    open.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxUIActionSimulator simulator;
        for (int key : keys) {
            simulator.Char(key);
            wxMilliSleep(50);
        }
        take.StartOnce(700);
    });
    take.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // The root window is captured because a popup menu is a window of its own and would be
        // missing from a picture of the dialog. The crop is width x height + x + y in screen
        // coordinates: an area of 1000 by 720 at (10, 20) gives 1000x720+10+20. The path stands in
        // single quotes, so it must not contain one.
        RunCommand("import -silent -window root -crop " + std::to_string(area.width) + "x" +
                   std::to_string(area.height) + "+" + std::to_string(area.x) + "+" + std::to_string(area.y) + " '" +
                   shot.string() + "' 2>&1");
        wxUIActionSimulator simulator;
        // Two Esc keys, because a submenu takes the first and its parent menu the second. With a
        // menu that has no open submenu the second key is left over, which is what swallowEsc is
        // for.
        simulator.Char(WXK_ESCAPE);
        wxMilliSleep(50);
        simulator.Char(WXK_ESCAPE);
        done = true;
    });
    // An Esc left over once the menu has closed must not close the window
    // (with changes, it would ask about them).
    wxWindow* top = wxGetTopLevelParent(&target);
    // A char hook event that is not skipped goes no further, so Esc stops here while every other
    // key is passed on. The lambda has a name because Unbind must be given the same functor object
    // that was bound.
    const auto swallowEsc = [](wxKeyEvent& event) {
        if (event.GetKeyCode() != WXK_ESCAPE) event.Skip();
    };
    top->Bind(wxEVT_CHAR_HOOK, swallowEsc);
    // Started before the right click: the menu may run its own loop inside the click's handler,
    // and then nothing below would execute until the menu is closed. The timer fires within that
    // loop.
    open.StartOnce(500);
    wxUIActionSimulator simulator;
    simulator.MouseMove(target.ClientToScreen(at));
    // The move is processed before the button goes down, so the click lands on the target.
    Pump();
    simulator.MouseClick(wxMOUSE_BTN_RIGHT);
    // For two keys the stages add up to about 500 + 2 * 50 + 700 = 1300 ms plus the capture
    // itself, well inside the 5000 ms limit.
    EXPECT_TRUE(wxdrive::SettleUntil([&done] { return done; }, 5000)) << name;
    // Time for a late Esc to arrive while swallowEsc is still bound.
    Pump(std::chrono::milliseconds(300));
    top->Unbind(wxEVT_CHAR_HOOK, swallowEsc);
    EXPECT_TRUE(std::filesystem::exists(shot)) << name;
    // Renaming a missing file would throw and end the test; the check above has already reported
    // it.
    if (std::filesystem::exists(shot)) std::filesystem::rename(shot, picture);
}

// Adds a new item to a configuration map and returns a plain pointer to it. The map owns the item,
// so the pointer is good only as long as the map keeps it. The id is the free one NextFreeId finds
// from `lowest`, and the item's id text is the same number as its map key; the tests rely on that
// when they turn GetId back into a key with atoi.
template <typename Item>
Item* Put(ConfigItemMap<Item>& map, const std::string& name, int32_t lowest = 0) {
    const int32_t id = gui::NextFreeId(map, lowest);
    auto item = std::make_unique<Item>();
    item->SetId(CBasicString("%d", id));
    item->SetDescription(CBasicString(name.c_str()));
    Item* raw = item.get();
    CConfiguration::Insert(map, id, std::move(item));
    return raw;
}

// The schedule dialog as Schedule opens it: photographed, then OK.
class ExpectScheduleDialog final : public wxExpectModalBase<gui::CDeliveryTaskDlg, ExpectScheduleDialog> {
protected:
    // wx calls this instead of running the modal loop, so the dialog is not on the display by
    // itself and has to be shown for the picture. OnOK is called on the logic directly; the value
    // returned here becomes the result of ShowModal, so a refused OK reaches the caller as Cancel,
    // and the box expected after it would not come.
    int OnInvoked(gui::CDeliveryTaskDlg* dialog) const override {
        EXPECT_EQ(dialog->GetTitle(), "Schedule Task for Report Delivery");
        dialog->Show();
        SaveScreenshot(*dialog, Shot("schedule"));
        dialog->Hide();
        return dialog->GetLogic().OnOK() ? wxID_OK : wxID_CANCEL;
    }
};

// The About box as its button opens it: title checked, photographed, then answered with OK. As
// with the schedule dialog, it is shown and hidden by hand because the modal loop is not run.
class ExpectAboutBox final : public wxExpectModalBase<gui::CAboutDlg, ExpectAboutBox> {
protected:
    int OnInvoked(gui::CAboutDlg* about) const override {
        EXPECT_EQ(about->GetTitle(), "About Veltrane Tabulon");
        about->Show();
        SaveScreenshot(*about, Shot("about"));
        about->Hide();
        return wxID_OK;
    }
};

// A box whose text begins with `start`, answered with OK.
class ExpectBoxStart final : public wxExpectModalBase<wxGenericMessageDialog, ExpectBoxStart> {
public:
    explicit ExpectBoxStart(std::string start) : m_start(std::move(start)) {}

protected:
    // rfind with position 0 can match only at the very start: it gives 0 when the text begins with
    // m_start and npos otherwise, so whatever follows the beginning of the message is free to
    // vary.
    int OnInvoked(wxGenericMessageDialog* box) const override {
        const std::string text = box->GetMessage().utf8_string();
        EXPECT_EQ(text.rfind(m_start, 0), 0u) << text;
        return wxID_OK;
    }

private:
    std::string m_start;
};

// Each test gets its own temporary folder, with the cache, the settings and the trusted CA file
// redirected through the environment, and the program folder as working directory. The report
// hooks set in SetUp are shared by the whole process, so TearDown clears them again.
class WalkthroughWx : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // Remembered before the chdir below, as TearDown has to go back there.
        ASSERT_NE(getcwd(m_cwd, sizeof m_cwd), nullptr);
        ASSERT_EQ(chdir(TABULON_PROGRAM_DIR), 0);
        // Run Now gets its PDF through this hook. A null collection gives a null document and is
        // not passed on to CreatePdfDocument.
        SetPdfAssembly([](CReportCollection* collection, const char* author) -> HPDF_Doc {
            return collection != nullptr ? CreatePdfDocument(*collection, author) : nullptr;
        });
        SetPDFReportCollectorAbort(AbortNetworkCollector);
        std::filesystem::create_directories(m_out);
        // The log lies in the temporary folder; TearDown prints it when the test has failed, which
        // is the only trace of it that remains in the output.
        CLogger::Open((m_work / "run.log").c_str());
        std::filesystem::create_directories(std::filesystem::path(TABULON_GUI_SHOTS) / "walkthrough");
    }
    void TearDown() override {
        // Closed before it is read, so that everything logged is in the file.
        CLogger::Close();
        if (HasFailure()) std::cerr << "run log:\n" << ReadFile(m_work / "run.log") << "\n";
        SetPDFReportCollectorFactory(nullptr);
        SetPDFReportCollectorAbort(nullptr);
        SetPdfAssembly(nullptr);
        ASSERT_EQ(chdir(m_cwd), 0);
        DialogTest::TearDown();
    }

    // Opens the window at a fixed 1000 x 720, so the pictures do not depend on the default size.
    // ShootPopupMenu crops the display to this window's rectangle, so a menu has to fit inside it
    // to be seen whole.
    CTabulonDialog& OpenLarge() {
        CTabulonDialog& dialog = Open();
        dialog.SetSize(wxSize(1000, 720));
        Pump();
        return dialog;
    }
    // The configuration the open window is editing, not a copy: items added or read through it are
    // those the pages show. It needs m_dialog, so Open has to come first.
    CConfiguration& Configuration() { return *m_dialog->GetLogic().GetConfiguration(); }
    gui::CTemplatesPropertyPage& Templates() { return *m_dialog->GetTemplatesPage(); }
    // The cast is unchecked: `id` must name a text control on the appliance page's panel.
    wxTextCtrl& ApplianceEdit(int id) {
        return *static_cast<wxTextCtrl*>(wxWindow::FindWindowById(id, Templates().AppliancePage()->Panel()));
    }
    // SetValue sends a text event, unlike ChangeValue, so the page handles the new text as an
    // edit. This member hides the function template of the same name inside the fixture's tests,
    // which is why they write ::Put to add an item.
    void Put(wxTextCtrl& edit, const std::string& text) {
        edit.SetValue(guiwx::ToWx(text));
        wxdrive::Settle(5);
    }
    // Switches panes through the outlook bar's button, with a real click in its middle, and checks
    // that the bar followed. The ASSERT leaves only this helper; the calling test goes on.
    void ShowPane(int pane) {
        wxWindow* button = Templates().GetPanes().OutlookBar().Button(pane);
        ASSERT_NE(button, nullptr);
        wxdrive::ClickAt(button, wxRect(button->GetClientSize()));
        EXPECT_EQ(Templates().GetPanes().Bar().GetActivePane(), pane);
    }

    char m_cwd[4096] = {};
    // Declared ahead of the members whose initializers use it, since members are built in this
    // order. The environment variables below are therefore set before SetUp runs, and are
    // destroyed before the folder is.
    TempFolder m_work;
    std::string m_out = m_work / "out";
    ScopedEnv m_cache{"XDG_CACHE_HOME", m_work / "cache"};
    ScopedEnv m_config{"XDG_CONFIG_HOME", m_work / "config"};
    ScopedEnv m_trust{"TABULON_CA_FILE", tlspeer::TestPki().caFile};
    testpeer::LoopbackAddress m_address;
    // Started only by the test that needs the simulator; being a member, it lasts through Run Now.
    rsim::RsimProcess m_sim;
};

// The road: items made, the appliance tested, the report built and saved,
// scheduled and run.
TEST_F(WalkthroughWx, FromTheApplianceToThePdf) {
    // The simulator on ports of the kernel's choice; Run Now's collectors
    // are pointed at them.
    {
        std::ifstream in(TABULON_ROAD_RSIM);
        std::stringstream text;
        text << in.rdbuf();
        rsim::RsimProcess::Options options;
        options.address = m_address.Text();
        // Every statistics request takes a while: Run Now is seen in progress.
        std::string scenario = text.str();
        // The rule goes right behind the first brace of the scenario and ends in a comma, so the
        // object must already have a member to follow it: {"a": 1} becomes {"rules": [...],"a":
        // 1}. Each request that starts with "stat2 " then waits 1200 ms, long enough for the
        // progress picture.
        scenario.insert(scenario.find('{') + 1,
                        R"("rules": [{"service": "fwl", "match": "^stat2 ", "delayMs": 1200}],)");
        options.scenario = scenario;
        options.realPorts = false;
        options.idleSeconds = 60;
        std::string error;
        ASSERT_TRUE(m_sim.Start(TABULON_RSIM, options, error)) << error;
        // The ports can be read only now: the simulator has them once it has started.
        RSeriesPorts ports;
        ports.spoe = m_sim.Port(rsim::Service::kSpoe);
        ports.appId = m_sim.Port(rsim::Service::kFwl);
        ports.status = m_sim.Port(rsim::Service::kCtl);
        ports.vpn = m_sim.Port(rsim::Service::kVpn);
        ports.atd = m_sim.Port(rsim::Service::kAvd);
        // `ports` is captured by value because the factory outlives this block. The appliance it
        // is called with is ignored: every collector goes to the simulator's ports.
        SetPDFReportCollectorFactory([ports](CApplianceConfigItem&) -> std::unique_ptr<CDataCollector> {
            auto collector = std::make_unique<CKVFNetworkDataCollector>();
            collector->SetPorts(ports);
            return collector;
        });
    }

    // What the administrator creates with the panes' Create icons: an
    // appliance, a consolidation group, a report data item, a layout, a
    // folder delivery and a report on them; their fields are typed below.
    {
        // The items are written to the store before the window exists, so the window loads them as
        // it would any saved configuration. This configuration ends with the block, and its
        // pointers with it; the test looks the items up again by name in the window's own.
        gui::CRegistryConfigStore seed(TestKeys());
        auto c = seed.Read();
        CApplianceConfigItem* appliance = ::Put(c->m_appliances, "Branch firewall");
        appliance->SetType(1);
        appliance->SetConnection(1);
        appliance->SetShortTimeout(5);
        appliance->SetLongTimeout(10);
        auto* group = ::Put(c->m_consolidations, "All branches", 65535);
        group->AddAppliance(appliance);
        auto* data = ::Put(c->m_reports, "Branch applications", 100);
        data->SetCategory(0);
        auto* layout = ::Put(c->m_layouts, "Branch layout");
        layout->SetLanguage("en");
        layout->SetFontName("Arial Regular");
        layout->SetFontSize(10);
        auto* folder = ::Put(c->m_deliveries, "Reports folder");
        folder->SetType(kDeliveryTypeFolder);
        folder->SetFilename("Weekly");
        auto* report = ::Put(c->m_documents, "Weekly branch traffic", 12);
        report->SetCustomization(layout);
        auto source = std::make_unique<CDocumentSourceNode>();
        source->SetAppliance(appliance);
        source->AddReport(data);
        // The report takes ownership of the source node, while the appliance and the data item in
        // it are plain pointers to items owned by the configuration's maps.
        report->AddSourceNode(std::move(source));
        report->AddDelivery(folder);
        ASSERT_TRUE(seed.Write(*c));
    }
    // Finds an item by its description, the first match in id order. A missing name is reported
    // and gives null; the odd-looking cast gives that null the same pointer type as the other
    // return, which the deduced return type requires.
    const auto named = [](auto& map, const std::string& name) {
        for (const auto& [id, item] : map) {
            if (name == item->GetDescription().CStr()) return item.get();
        }
        ADD_FAILURE() << name;
        return decltype(map.begin()->second.get())(nullptr);
    };

    CTabulonDialog& dialog = OpenLarge();
    SaveScreenshot(dialog, Shot("main"));
    // The window's live configuration. The pointers below go into it, so an edit on a page can be
    // checked on the item at once, without a save.
    CConfiguration& c = Configuration();
    CApplianceConfigItem* appliance = named(c.m_appliances, "Branch firewall");
    auto* group = named(c.m_consolidations, "All branches");
    auto* data = named(c.m_reports, "Branch applications");
    auto* layout = named(c.m_layouts, "Branch layout");
    auto* folder = named(c.m_deliveries, "Reports folder");
    auto* report = named(c.m_documents, "Weekly branch traffic");
    // Ends the test here if a lookup gave null, as everything below dereferences these.
    ASSERT_TRUE(appliance && group && data && layout && folder && report);

    // The appliance: address, login and password typed on its page, then
    // Test Connection.
    dialog.GetLogic().ShowConfigItem(appliance);
    Pump();
    ASSERT_TRUE(Templates().AppliancePage()->IsVisible());
    using gui::CApplianceConfigPage;
    // Emptied first, so that the keys typed next make up the whole address.
    Put(ApplianceEdit(CApplianceConfigPage::kIdAddress), "");
    wxdrive::TypeInto(ApplianceEdit(CApplianceConfigPage::kIdAddress), &ApplianceEdit(CApplianceConfigPage::kIdAddress),
                      m_sim.Endpoint(rsim::Service::kSpoe));
    Put(ApplianceEdit(CApplianceConfigPage::kIdLogin), "admin");
    Put(ApplianceEdit(CApplianceConfigPage::kIdPassword), "secret");
    // The page has passed the typed text on to the item already, long before Save.
    EXPECT_EQ(std::string(appliance->GetAddress().CStr()), m_sim.Endpoint(rsim::Service::kSpoe));
    SaveScreenshot(dialog, Shot("appliances"));
    {
        // The simulator answers within the first slice of the wait: the
        // picture is taken at the first pump, or after the box.
        bool shot = false;
        // Called at each pump while the connection test waits. The flag is raised before the
        // picture is taken, so a nested call of the hook would not take a second one.
        Templates().AppliancePage()->Pump().SetPumpHook([&] {
            if (!shot && Templates().AppliancePage()->Logic().IsTesting()) {
                shot = true;
                SaveScreenshot(dialog, Shot("appliance-testing"));
            }
        });
        auto* test = wxWindow::FindWindowById(CApplianceConfigPage::kIdTest, Templates().AppliancePage()->Panel());
        ASSERT_NE(test, nullptr);
        // The click runs the whole connection test; the box with its result is answered inside
        // this statement.
        wxTEST_DIALOG(Click(*test), ExpectBoxStart("Connection successful."));
        // The hook refers to `shot`, which ends with this block, so it has to be removed first.
        Templates().AppliancePage()->Pump().SetPumpHook(nullptr);
        // The test was over before a pump could show it. The gallery still gets its picture, then
        // of the page after the answer.
        if (!shot) SaveScreenshot(dialog, Shot("appliance-testing"));
    }

    // A consolidation group holding the appliance.
    dialog.GetLogic().ShowConfigItem(group);
    Pump();
    SaveScreenshot(dialog, Shot("consolidations"));

    // A report data item of the predefined kind.
    Templates().GetLogic().SelectConfigItem(*data);
    Pump();
    EXPECT_TRUE(Templates().ReportDataPage()->Grid()->IsShown());
    SaveScreenshot(dialog, Shot("reportdata"));
    {
        wxTreeCtrl& tree = *Templates().GetPanes().TreePane().TreeView().Widget();
        // Moves the selection from the item to its parent in the tree, where the pane shows its
        // help in place of the item's settings.
        Templates().GetPanes().TreePane().TreeView().SelectItem(
            guiwx::WxTreeView::FromId(tree.GetItemParent(tree.GetSelection())));
        Pump();
        SaveScreenshot(dialog, Shot("reportdata-help"));
    }

    // A layout with a title typed on its page.
    dialog.GetLogic().ShowConfigItem(layout);
    Pump();
    {
        // The cast gives null both for a missing control and for one of another type, and the
        // check below stops at either.
        auto* title = dynamic_cast<wxTextCtrl*>(Templates().LayoutPage()->Control(gui::kLayTitle));
        ASSERT_NE(title, nullptr);
        Put(*title, "");
        wxdrive::TypeInto(*title, title, "Branch firewall: weekly traffic");
        EXPECT_EQ(std::string(layout->GetReportTitle().CStr()), "Branch firewall: weekly traffic");
    }
    SaveScreenshot(dialog, Shot("layouts"));

    // A folder delivery.
    dialog.GetLogic().ShowConfigItem(folder);
    Pump();
    {
        auto* path = dynamic_cast<wxTextCtrl*>(Templates().DeliveryPage()->Control(gui::kDlvFolder));
        ASSERT_NE(path, nullptr);
        // Set in one step and not typed. SetValue raises the text event the page listens to, so
        // the item holds the folder when it is checked below.
        path->SetValue(guiwx::ToWx(m_out));
        wxdrive::Settle(5);
        EXPECT_EQ(std::string(folder->GetDirectory().CStr()), m_out);
    }
    SaveScreenshot(dialog, Shot("deliveries"));

    // The directory servers' pane.
    ShowPane(gui::kPaneADServers);
    Pump();
    SaveScreenshot(dialog, Shot("adservers"));

    // The appliance pane's menu, with the import entry last.
    ShowPane(gui::kPaneAppliances);
    Pump();
    {
        wxListCtrl& list = *Templates().ListPane(gui::ETemplateKind::Appliance).ListView().Widget();
        wxRect row;
        list.GetItemRect(0, row);
        // The point is 40 pixels into the first row and at half its height, so the click falls on
        // the item and not on the empty list. One Down highlights the menu's first entry.
        ShootPopupMenu(list, wxPoint(row.x + 40, row.y + row.height / 2), dialog.GetScreenRect(), {WXK_DOWN},
                       "appliances-menu");
    }

    // The report, built on them.
    dialog.GetTabCtrl()->SetSelection(1);
    Pump();
    SaveScreenshot(dialog, Shot("reports"));
    dialog.GetLogic().ShowConfigItem(report);
    {
        guiwx::WxListView& reports = dialog.GetReportsPage()->ListView();
        // Column 1 of the list holds the id as text, and the row is found by it because its
        // position depends on the list's order. Selecting the row is what a user's click would do.
        for (int row = 0; row < reports.GetItemCount(); ++row) {
            if (reports.GetItemText(row, 1) == report->GetId().CStr()) {
                reports.SetItemState(row, gui::kListItemSelected | gui::kListItemFocused,
                                     gui::kListItemSelected | gui::kListItemFocused);
            }
        }
    }
    Pump(std::chrono::milliseconds(300));
    gui::CReportEditorPage& editor = dialog.GetReportsPage()->GetEditorPage();
    // The editor must hold this very report before its lists and buttons are used.
    ASSERT_EQ(editor.GetLogic().GetDocument(), report);
    SaveScreenshot(dialog, Shot("report-editor"));
    {
        wxListCtrl& appliances = *editor.ListView(gui::EEditorList::Appliances).Widget();
        wxRect row;
        appliances.GetItemRect(0, row);
        // Down highlights the first entry and Right opens its submenu, so here both Esc keys are
        // needed to close the menus.
        ShootPopupMenu(appliances, wxPoint(row.x + 40, row.y + row.height / 2), dialog.GetScreenRect(),
                       {WXK_DOWN, WXK_RIGHT}, "report-menu-appliances");
    }

    // Save, and what a new read of the store holds.
    dialog.GetLogic().OnSave();
    // A disabled Save button means that nothing is left to save.
    EXPECT_FALSE(dialog.GetSaveButton()->IsEnabled());
    // Looking at the saved items, each loaded into its page, changes nothing.
    {
        std::vector<CConfigItem*> items;
        for (auto& [id, item] : c.m_appliances) items.push_back(item.get());
        for (auto& [id, item] : c.m_layouts) items.push_back(item.get());
        for (auto& [id, item] : c.m_deliveries) items.push_back(item.get());
        // Two rounds, so that each page is also loaded again after the others have been shown.
        // With one appliance, one layout and one delivery the order is A, L, D, A, L, D: the
        // appliance follows the report first and the delivery the second time.
        for (int round = 0; round < 2; ++round) {
            for (CConfigItem* item : items) {
                dialog.GetLogic().ShowConfigItem(item);
                Pump();
            }
        }
        EXPECT_FALSE(dialog.GetSaveButton()->IsEnabled()) << items.size() << " items shown";
        EXPECT_FALSE(dialog.GetLogic().IsModified());
        // Back to the report's editor.
        dialog.GetLogic().ShowConfigItem(report);
        guiwx::WxListView& reports = dialog.GetReportsPage()->ListView();
        for (int row = 0; row < reports.GetItemCount(); ++row) {
            if (reports.GetItemText(row, 1) == report->GetId().CStr()) {
                // The row may still be selected from before, and setting a state it already has
                // would be no change. Taking the selection away first makes the next call a real
                // selection that loads the editor.
                reports.SetItemState(row, 0, gui::kListItemSelected);
                Pump();
                reports.SetItemState(row, gui::kListItemSelected | gui::kListItemFocused,
                                     gui::kListItemSelected | gui::kListItemFocused);
            }
        }
        Pump(std::chrono::milliseconds(300));
        ASSERT_EQ(editor.GetLogic().GetDocument(), report);
        // The clicks below use the real pointer, so the button has to be visible on the display.
        ASSERT_TRUE(editor.ScheduleButton().Widget()->IsShownOnScreen());
    }
    {
        // A fresh read of the store, separate from the window's configuration, so these checks see
        // only what Save wrote. `at` throws if the appliance is missing.
        auto stored = ReadBack();
        const CApplianceConfigItem& back = *stored->m_appliances.at(std::atoi(appliance->GetId().CStr()));
        EXPECT_EQ(std::string(back.GetAddress().CStr()), m_sim.Endpoint(rsim::Service::kSpoe));
        EXPECT_EQ(std::string(back.GetUsername().CStr()), "admin");
        EXPECT_EQ(stored->m_documents.count(std::atoi(report->GetId().CStr())), 1u);
    }

    // Schedule, against the crontab double.
    const std::string spool = m_work / "spool";
    {
        // Both variables hold for this block only: the first names the crontab program to use, the
        // second the file the double keeps its table in.
        ScopedEnv crontab("TABULON_CRONTAB", TABULON_FAKE_CRONTAB);
        ScopedEnv spoolEnv("FAKE_CRONTAB_SPOOL", spool);
        // One click leads to both: the dialog is answered first, then the box that reports the new
        // task. The expectations are met in the order given.
        wxTEST_DIALOG(Click(*editor.ScheduleButton().Widget()), ExpectScheduleDialog(),
                      ExpectMessageBox("Task successfully created!", "Veltrane Tabulon", wxOK | wxICON_INFORMATION,
                                       wxID_OK));
    }
    // The blanks on both sides make the id match as a whole: " -docid:12 " is not found in a line
    // with -docid:120.
    EXPECT_NE(ReadFile(spool).find(" -docid:" + std::string(report->GetId().CStr()) + " "), std::string::npos)
        << ReadFile(spool);

    // Run Now: the bar steps, the PDF lands in the folder, the success box.
    {
        bool shot = false;
        int pumps = 0;
        // The picture is taken at the second pump: the first makes pumps 1, which is below 2, the
        // second makes it 2. The delayed simulator answers keep the run going long enough for
        // that.
        dialog.GetReportsPage()->GetRunners().GetPump().SetPumpHook([&] {
            if (!shot && ++pumps >= 2) {
                shot = true;
                SaveScreenshot(dialog, Shot("runnow-progress"));
            }
        });
        wxTEST_DIALOG(Click(*editor.RunNowButton().Widget()),
                      ExpectMessageBox("All delivery tasks have finished successfully.", "Veltrane Tabulon",
                                       wxOK | wxICON_INFORMATION, wxID_OK));
        dialog.GetReportsPage()->GetRunners().GetPump().SetPumpHook(nullptr);
        EXPECT_TRUE(shot);
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(m_out)) files.push_back(entry.path().filename());
    // One report with one folder delivery gives exactly one file, and the folder was empty before
    // the run.
    ASSERT_EQ(files.size(), 1u);
    // "Weekly" is the delivery's file name from the seed; a four-digit year and five two-digit
    // groups follow it.
    EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(Weekly_\d{4}_\d{2}_\d{2}_\d{2}_\d{2}_\d{2}\.pdf)")))
        << files[0];
    CChildProcess pdfinfo;
    int error = 0;
    ASSERT_TRUE(pdfinfo.Start("/usr/bin/pdfinfo", {"pdfinfo", m_out + "/" + files[0]}, "", error, true, true));
    // pdfinfo ends with 0 only when it could open the file as a PDF, so this checks the content
    // and not just the name.
    EXPECT_EQ(pdfinfo.Wait(), 0);
    EXPECT_NE(pdfinfo.Output().find("Pages:"), std::string::npos) << pdfinfo.Output();
    // The PDF is kept beside the gallery for review.
    std::filesystem::copy_file(m_out + "/" + files[0],
                               std::filesystem::path(TABULON_GUI_SHOTS) / "walkthrough" / "report.pdf",
                               std::filesystem::copy_options::overwrite_existing);
}

// Runs `drive` on the next modal dialog of type D, then ends it.
template <typename D>
void WhenOpens(std::function<void(D&)> drive) {
    // Queued now and run by the dialog's own event loop, so WhenOpens has to be called before
    // ShowModal, which does not return until the dialog ends. `drive` is captured by value because
    // this function has returned by then.
    wxTheApp->CallAfter([drive] {
        D* dialog = nullptr;
        wxdrive::SettleUntil([&dialog] {
            // Only a dialog that is already modal counts, since EndModal below is valid for no
            // other.
            for (wxWindow* top : wxTopLevelWindows) {
                if (auto* typed = dynamic_cast<D*>(top); typed != nullptr && typed->IsModal()) dialog = typed;
            }
            return dialog != nullptr;
        });
        if (dialog == nullptr) {
            ADD_FAILURE() << "the dialog did not open";
            return;
        }
        wxdrive::Settle(200);
        drive(*dialog);
        // `drive` may have closed the dialog itself. Otherwise ShowModal returns wxID_CANCEL.
        if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
    });
}

// The dialogs on the way, each opened as its row or button opens it.
TEST_F(WalkthroughWx, TheDialogsOnTheWay) {
    CTabulonDialog& dialog = OpenLarge();
    CConfiguration& c = Configuration();
    // Put straight into the window's configuration and never saved; the dialogs below work on this
    // item.
    auto* data = ::Put(c.m_reports, "Branch users", 100);
    data->SetCategory(2);
    data->SetFlag(1 | 4);  // allowed and warned traffic
    data->SetFilterString("Skype");
    dialog.GetLogic().ShowConfigItem(data);
    Pump();
    // The row dialogs are placed by the grid's position and width in screen coordinates, so the
    // page has to be showing before they are measured.
    wxWindow* grid = Templates().ReportDataPage()->Grid()->GetGrid();
    const wxRect at = grid->GetScreenRect();
    const gui::DialogPlacement placement{at.x, at.y, at.width};

    {
        guiwx::CWxTimeSpanDialog timeSpan(&dialog, data, placement);
        WhenOpens<guiwx::CWxTimeSpanDialog>([](guiwx::CWxTimeSpanDialog& shown) {
            SaveScreenshot(shown, Shot("timespan"));
        });
        timeSpan.ShowModal();
    }
    {
        guiwx::CWxTrafficTypeDialog traffic(&dialog, data, placement);
        WhenOpens<guiwx::CWxTrafficTypeDialog>([](guiwx::CWxTrafficTypeDialog& shown) {
            SaveScreenshot(shown, Shot("traffictype"));
        });
        traffic.ShowModal();
    }
    {
        guiwx::CWxNamePickDialog names(&dialog, data, {"Facebook", "Skype", "YouTube", "日本郵便"}, placement);
        WhenOpens<guiwx::CWxNamePickDialog>([](guiwx::CWxNamePickDialog& shown) {
            SaveScreenshot(shown, Shot("namepick"));
        });
        names.ShowModal();
    }

    // The users dialog in both modes against the fixture's directory.
    {
        const slapdpeer::Instance* slapd = DialogSlapd();
        ASSERT_NE(slapd, nullptr);
        // The directory has a CA of its own; the trust goes back to the one set by the fixture
        // once both modes are done.
        TrustFile(slapd->caFile);
        // Handed to the dialog as a pointer, so the map has to outlive both dialogs made in the
        // loop.
        ConfigItemMap<CADServerConfigItem> servers;
        auto server = std::make_unique<CADServerConfigItem>();
        server->SetDescription("Directory Tokyo");
        server->SetADServer("127.0.0.1");
        server->SetADPort(slapd->ldapPort);
        ASSERT_EQ(server->SetUsername(slapdpeer::kBindDn).Code(), 0);
        ASSERT_EQ(server->SetPassword(slapdpeer::kBindPassword).Code(), 0);
        servers.emplace(3, std::move(server));
        struct Mode {
            bool custom;
            const char* shot;
        };
        for (const Mode mode : {Mode{false, "adusers-groups"}, Mode{true, "adusers-custom"}}) {
            // Shown without a modal loop, so the test keeps control and can wait for the query
            // itself. The groups mode starts with an empty filter, the custom mode with a query of
            // its own.
            auto users = std::make_unique<guiwx::CDlgADQueryFilter>(
                &dialog, mode.custom ? "(&(objectClass=user)(sn=Tanaka))" : "", mode.custom, &servers);
            users->SetPosition(wxPoint(40, 40));
            users->Show();
            Pump(std::chrono::milliseconds(200));
            wxControlWithItems* combo = users->Server().Widget();
            combo->SetSelection(0);
            // SetSelection changes the choice without sending an event. The event a user's pick
            // would send is therefore built by hand, with its id, source and index, to set off the
            // dialog's query.
            wxCommandEvent event(wxEVT_CHOICE, combo->GetId());
            event.SetEventObject(combo);
            event.SetInt(0);
            combo->GetEventHandler()->ProcessEvent(event);
            // The query runs as a task beside the window; the picture waits until none is
            // outstanding, for at most 20 seconds.
            EXPECT_TRUE(wxdrive::SettleUntil([&users] { return !users->Logic().TaskOutstanding(); }, 20000));
            Pump();
            SaveScreenshot(*users, Shot(mode.shot));
            // Destroyed before the next mode opens its own dialog.
            users.reset();
            Pump();
        }
        TrustFile(tlspeer::TestPki().caFile);
    }

    // The import dialog, filled from the central management service.
    {
        fdsim::Scenario scenario;
        scenario.listing.ranges = {"12|Berlin", "7|東京"};
        scenario.listing.clusters = {"HA_12|primary", "本社_7|主系", "Edge_7"};
        scenario.listing.status = {"fw1_HA_12 192.0.2.5|up", "fw2_HA_12 192.0.2.6", "火壁一_本社_7 192.0.2.10",
                                   "gw_Edge_7 gw.example"};
        fdsim::Service service(scenario);
        service.Start();
        gui::CBoxImportDlg import(&dialog);
        import.m_pConfiguration = &c;
        // The lambda uses `service` and `scenario` by reference; both live until ShowModal has
        // returned, and it runs within that call.
        WhenOpens<gui::CBoxImportDlg>([&](gui::CBoxImportDlg& shown) {
            shown.SetPosition(wxPoint(40, 40));
            wxdrive::TypeInto(*shown.Address().Widget(), shown.Address().Widget(),
                              "127.0.0.1:" + std::to_string(service.Port()));
            wxdrive::TypeInto(*shown.Password().Widget(), shown.Password().Widget(), scenario.password);
            wxdrive::ClickAt(shown.ConnectButton(), wxRect(shown.ConnectButton()->GetClientSize()));
            // The tree fills only after the service has answered, so the picture waits for its
            // first entry.
            EXPECT_TRUE(wxdrive::SettleUntil([&shown] { return shown.Tree().GetCount() > 0; }, 8000));
            SaveScreenshot(shown, Shot("import"));
        });
        EXPECT_EQ(import.ShowModal(), wxID_CANCEL);
        // Asked after the dialog has ended, so the service's verdict covers the whole exchange;
        // its failures are printed with it.
        EXPECT_TRUE(service.Finish()) << service.Failures();
    }

    // About.
    wxTEST_DIALOG(Click(*dialog.GetAboutButton()), ExpectAboutBox());
}

// The gallery holds a picture of every window and dialog of the walk.
TEST(WalkthroughGalleryWx, EveryWindowHasItsPicture) {
    // Relies on both walks having run before it: the pictures are looked up under the names they
    // pass to Shot, and report.pdf is the copy made at the end of the first walk.
    const std::filesystem::path folder = std::filesystem::path(TABULON_GUI_SHOTS) / "walkthrough";
    for (const std::string& name : kGallery) {
        EXPECT_TRUE(std::filesystem::exists(folder / (name + ".png"))) << name;
    }
    EXPECT_TRUE(std::filesystem::exists(folder / "report.pdf"));
}

}  // namespace
