// Run Now on the report editor page under the test display: the report's
// job against the R-Series simulator, delivered into a folder, with the
// progress bar stepping while the window waits, input other than Cancel
// dropped, the result boxes, and Cancel during a slow appliance.

#include <wx/textctrl.h>

#include "DialogFixture.h"
#include "WxDrive.h"
#include "collectors/CollectorFactory.h"
#include "collectors/KVFNetworkDataCollector.h"
#include "core/ApplianceConfigItem.h"
#include "core/Logger.h"
#include "gui/wx/DeliveryTaskDlg.h"
#include "pdf/PdfDocument.h"
#include "process/Process.h"
#include "report/PDFReportWorker.h"
#include "report/TestFiles.h"
#include "rsim/RsimProcess.h"
#include "testpeer/LoopbackAddress.h"
#include "tlspeer/TestPki.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace gui;
using guitest::ExpectMessageBox;
using guitest::FocusForKeys;
using guitest::Pump;
using testfiles::ReadFile;
using testfiles::ScopedEnv;
using testfiles::TempFolder;
using testfiles::WriteFile;

// Every key WriteReport passes begins with a backslash and is appended to this path as it stands,
// so "\\delivery\\1" ends up directly below config.
const std::string kRoot = "Software\\Veltrane\\Tabulon\\config";

// MouseClick presses wherever the pointer is, and nothing here moves it, so the click depends on
// FocusForKeys having run first. A run started by the click is over when this returns: the tests
// clear the pump hook and check the results straight afterwards.
void Click(wxWindow& window) {
    FocusForKeys(window, window);
    wxUIActionSimulator simulator;
    simulator.MouseClick();
    Pump();
}

// Returns the scenario file's text, unchanged for a delay of 0 and otherwise with one delay rule
// put in front of its other members.
std::string Scenario(int delayMs) {
    std::ifstream in(TABULON_ROAD_RSIM);
    std::stringstream text;
    text << in.rdbuf();
    std::string scenario = text.str();
    if (delayMs > 0) {
        // Every statistics request hangs: the report takes its time.
        const size_t brace = scenario.find('{');
        // The rule goes right behind the first brace. With delayMs 1200 the text starts {"rules":
        // [{"service": "fwl", "match": "^stat2 ", "delayMs": 1200}], and goes on with the file's
        // own members, which is why the inserted piece ends in a comma.
        scenario.insert(brace + 1, "\"rules\": [{\"service\": \"fwl\", \"match\": \"^stat2 \", \"delayMs\": " +
                                       std::to_string(delayMs) + "}],");
    }
    return scenario;
}

// The tests share an order: StartAppliance and WriteReport first, then OpenOnReport, which looks
// up the report that WriteReport stored, and Runners only once the window exists. The collector
// factory, the abort function, the PDF assembly and the working directory belong to the whole
// process, so TearDown has to put each of them back.
class RunNowWxTest : public guitest::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // The report job draws its PDF from the program folder, as the
        // program does after its start-up.
        ASSERT_NE(getcwd(m_cwd, sizeof m_cwd), nullptr);
        // The old directory is saved before this call because TearDown returns to it; the change
        // affects the whole process, not just this test.
        ASSERT_EQ(chdir(TABULON_PROGRAM_DIR), 0);
        // The lambda checks for null before it dereferences the collection, and hands back a null
        // document in that case.
        SetPdfAssembly([](CReportCollection* collection, const char* author) -> HPDF_Doc {
            return collection != nullptr ? CreatePdfDocument(*collection, author) : nullptr;
        });
        SetPDFReportCollectorAbort(AbortNetworkCollector);
        // The folder has to exist even when nothing is delivered: OutFiles iterates over it, and a
        // directory iterator throws on a missing folder.
        std::filesystem::create_directories(m_out);
        // A path such as "file/out" runs through this regular file, so it cannot be created
        // whatever rights the test's user has.
        WriteFile(m_work / "file", "a file, not a folder");
        CLogger::Open((m_work / "run.log").c_str());
    }
    void TearDown() override {
        // The log is closed before it is read back below, so a failed test prints what the run
        // wrote up to its end.
        CLogger::Close();
        if (HasFailure()) std::cerr << "run log:\n" << ReadFile(m_work / "run.log") << "\n";
        // These three undo what SetUp and StartAppliance installed, so that no later test in the
        // process picks up a factory that points at this test's simulator ports.
        SetPDFReportCollectorFactory(nullptr);
        SetPDFReportCollectorAbort(nullptr);
        SetPdfAssembly(nullptr);
        ASSERT_EQ(chdir(m_cwd), 0);
        DialogTest::TearDown();
    }

    // The simulator with `delayMs` on every statistics request, and the
    // program's collectors pointed at its ports.
    void StartAppliance(int delayMs) {
        rsim::RsimProcess::Options options;
        // The simulator listens on the same address that WriteReport stores for the appliance, so
        // the report's job finds it there.
        options.address = m_address.Text();
        options.scenario = Scenario(delayMs);
        options.realPorts = false;
        options.idleSeconds = 30;
        std::string error;
        // The ports are asked for after this start because realPorts is off: they are the running
        // simulator's own and go to the collectors by way of RSeriesPorts.
        ASSERT_TRUE(m_sim.Start(TABULON_RSIM, options, error)) << error;
        RSeriesPorts ports;
        ports.spoe = m_sim.Port(rsim::Service::kSpoe);
        // The names on the two sides differ: appId takes the kFwl port, status the kCtl port and
        // atd the kAvd port. The delay rule of Scenario names the service "fwl".
        ports.appId = m_sim.Port(rsim::Service::kFwl);
        ports.status = m_sim.Port(rsim::Service::kCtl);
        ports.vpn = m_sim.Port(rsim::Service::kVpn);
        ports.atd = m_sim.Port(rsim::Service::kAvd);
        // The ports are captured by value because the factory is called during the run, long after
        // this function and its local variable are gone. Each call makes a new collector and
        // ignores the appliance it is given.
        SetPDFReportCollectorFactory([ports](CApplianceConfigItem&) -> std::unique_ptr<CDataCollector> {
            auto collector = std::make_unique<CKVFNetworkDataCollector>();
            collector->SetPorts(ports);
            return collector;
        });
    }

    // Report 12 on the simulator's appliance with the standard reports,
    // delivered into `folder` as "Weekly_<time>.pdf".
    void WriteReport(const std::string& folder) {
        using namespace regtest;
        // Each call creates or opens the key, writes one value and closes the handle again, so the
        // calls below do not depend on one another's handles.
        const auto set = [](const std::string& key, const char* name, const std::string& text) {
            HKEY handle = Create((kRoot + key).c_str());
            EXPECT_EQ(SetSz(handle, name, text), ERROR_SUCCESS);
            RegCloseKey(handle);
        };
        // The same for numbers, which are stored as DWORD values, while `set` stores strings.
        const auto setNumber = [](const std::string& key, const char* name, DWORD value) {
            HKEY handle = Create((kRoot + key).c_str());
            EXPECT_EQ(SetDword(handle, name, value), ERROR_SUCCESS);
            RegCloseKey(handle);
        };
        set("\\appliances\\1", "Description", "Branch firewall");
        set("\\appliances\\1", "Address", m_address.Text());
        setNumber("\\appliances\\1", "Type", 1);
        setNumber("\\appliances\\1", "Connection", 1);
        set("\\customizations\\1", "Description", "Standard layout");
        set("\\customizations\\1", "ReportTitle", "Branch firewall: weekly traffic");
        set("\\customizations\\1", "Language", "en");
        set("\\customizations\\1", "FontName", "Arial Regular");
        setNumber("\\customizations\\1", "FontSize", 10);
        set("\\delivery\\1", "Description", "Reports folder");
        setNumber("\\delivery\\1", "Type", 1);
        set("\\delivery\\1", "Directory", folder);
        set("\\delivery\\1", "Filename", "Weekly");
        set("\\documents\\12", "Description", "Weekly traffic");
        set("\\documents\\12", "customization", "1");
        set("\\documents\\12", "delivery", "1");
        // The report's data is a numbered subkey of its own below the document, whereas its layout
        // and delivery are named by their numbers in the two values above.
        setNumber("\\documents\\12\\1", "Type", 1);
        set("\\documents\\12\\1", "reports", "0");
        // The login goes through the store's protection.
        auto configuration = m_configStore.Read();
        // The configuration is read back from the values just written, so this must come after
        // them; at() throws if appliance 1 did not arrive.
        CApplianceConfigItem& appliance = *configuration->m_appliances.at(1);
        (void)appliance.SetUsername("admin");
        (void)appliance.SetPassword("secret");
        appliance.SetShortTimeout(5);
        appliance.SetLongTimeout(10);
        // The login and the timeouts exist only in the object read above until this write puts
        // them into the store, where the window can find them.
        ASSERT_TRUE(m_configStore.Write(*configuration));
    }

    // The window on report 12, its page and Run Now's pieces.
    CReportEditorPage& OpenOnReport() {
        CTabulonDialog& dialog = Open();
        // ShowConfigItem is given the window's own document object, not a copy, and the check at
        // the end compares the page's document with that same pointer.
        dialog.GetLogic().ShowConfigItem(dialog.GetLogic().GetConfiguration()->m_documents.at(12).get());
        guiwx::WxListView& reports = dialog.GetReportsPage()->ListView();
        // The row is found by the number in column 1, so the test does not depend on where the
        // list places report 12.
        for (int row = 0; row < reports.GetItemCount(); ++row) {
            if (reports.GetItemText(row, 1) == "12") {
                // The third argument is the mask of the states to change, the second their new
                // values; both bits are set together so that the row is selected and has the
                // focus.
                reports.SetItemState(row, kListItemSelected | kListItemFocused, kListItemSelected | kListItemFocused);
            }
        }
        Pump(std::chrono::milliseconds(300));
        CReportEditorPage& page = dialog.GetReportsPage()->GetEditorPage();
        // ASSERT macros need a function that returns void, so a page showing another report is
        // recorded here with EXPECT and the test goes on.
        EXPECT_EQ(page.GetLogic().GetDocument(), dialog.GetLogic().GetConfiguration()->m_documents.at(12).get());
        return page;
    }
    // Reads m_dialog, so it may be called only after the window has been opened.
    CReportRunners& Runners() { return m_dialog->GetReportsPage()->GetRunners(); }

    // Gives bare file names without the folder; the order is the directory's own and is not
    // sorted.
    std::vector<std::string> OutFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_out)) names.push_back(entry.path().filename());
        return names;
    }

    // Filled in SetUp and used by TearDown to go back.
    char m_cwd[4096] = {};
    // Declared before the members that build their paths from it: members are initialised in the
    // order of declaration, and destroyed in reverse, so the folder outlives them.
    TempFolder m_work;
    std::string m_out = m_work / "out";
    // Both environment variables are set while the fixture is constructed, before SetUp runs, and
    // last until it is destroyed.
    ScopedEnv m_cache{"XDG_CACHE_HOME", m_work / "cache"};
    ScopedEnv m_trust{"TABULON_CA_FILE", tlspeer::TestPki().caFile};
    testpeer::LoopbackAddress m_address;
    rsim::RsimProcess m_sim;
};

TEST_F(RunNowWxTest, DeliversThePdfWhileTheBarStepsAndInputIsDropped) {
    // A delay of 1200 ms spans more than two waits of 500 ms, so pumps come at about 0, 500 and
    // 1000 ms: the three that the checks below need.
    StartAppliance(1200);
    WriteReport(m_out);
    CReportEditorPage& page = OpenOnReport();
    wxButton* runNow = page.RunNowButton().Widget();
    ASSERT_TRUE(runNow->IsShown());
    std::vector<int> positions;
    std::vector<std::string> texts;
    bool shot = false;
    bool pokedAt = false;
    wxButton* exit = m_dialog->GetExitButton();
    // The hook runs at each pump of the waiting run and sees the window as it is at that moment.
    // It captures local variables by reference, so it has to be removed before the test ends.
    Runners().GetPump().SetPumpHook([&] {
        positions.push_back(page.Progress().GetPos());
        texts.push_back(page.RunNowButton().GetText());
        if (!pokedAt) {
            // Exit and a key on the reports list: both must come to nothing.
            pokedAt = true;
            wxUIActionSimulator simulator;
            // Five pixels inside the corner, so that the click lands on the button and not on its
            // edge.
            simulator.MouseMove(exit->GetScreenRect().GetPosition() + wxPoint(5, 5));
            simulator.MouseClick();
            m_dialog->GetReportsPage()->ListView().Widget()->SetFocus();
            // The key goes to whichever window has the focus, hence the SetFocus on the reports
            // list before it.
            simulator.Char(WXK_DELETE);
        }
        // The third pump is the earliest at which the bar has moved twice, so the picture shows it
        // under way.
        if (!shot && positions.size() >= 3) {
            shot = true;
            guitest::SaveScreenshot(*m_dialog, "runnow-progress");
        }
    });
    const int before = page.Progress().GetPos();
    // The macro fails the test unless exactly this box appears while the click is handled, and
    // answers it with OK so that nobody has to.
    wxTEST_DIALOG(Click(*runNow), ExpectMessageBox("All delivery tasks have finished successfully.",
                                                  "Veltrane Tabulon", wxOK | wxICON_INFORMATION, wxID_OK));
    Runners().GetPump().SetPumpHook(nullptr);
    EXPECT_TRUE(shot);
    // The first pump shows the bar; every later one follows a 500 ms slice
    // and one step of 5.
    ASSERT_GE(positions.size(), 3u);
    for (size_t i = 1; i < positions.size(); ++i) {
        // For example 20 must be followed by 25; at the end of the range 0 to 100 the expected
        // value is whatever SteppedPos gives.
        EXPECT_EQ(positions[i], SteppedPos(positions[i - 1], 5, 0, 100)) << i;
    }
    // The hook's first call comes before any step, so the first recorded position equals the one
    // read before the click.
    EXPECT_EQ(positions.front(), before);
    EXPECT_EQ(texts.front(), "Creating Test Report...");
    EXPECT_TRUE(Runners().GetCancelButton()->GetScreenRect().Intersects(runNow->GetScreenRect()));
    // Had the click on Exit been queued instead of dropped, it would have taken effect by now and
    // ended the window.
    EXPECT_FALSE(m_dialog->HasEnded());
    EXPECT_TRUE(m_dialog->IsShown());
    EXPECT_EQ(page.RunNowButton().GetText(), "&Run Now");
    EXPECT_TRUE(runNow->IsEnabled());
    EXPECT_FALSE(page.Progress().Widget()->IsShown());
    EXPECT_FALSE(Runners().GetCancelButton()->IsShown());

    const std::vector<std::string> files = OutFiles();
    ASSERT_EQ(files.size(), 1u);
    // One group of four digits and five groups of two, joined by underscores, between the
    // delivery's file name and the extension.
    EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(Weekly_\d{4}_\d{2}_\d{2}_\d{2}_\d{2}_\d{2}\.pdf)"))) << files[0];
    CChildProcess pdfinfo;
    int error = 0;
    // The argument list starts with the program's own name, as argv does. An exit code of 0 shows
    // that the delivered file can be read as a PDF.
    ASSERT_TRUE(pdfinfo.Start("/usr/bin/pdfinfo", {"pdfinfo", m_out + "/" + files[0]}, "", error, true, true));
    EXPECT_EQ(pdfinfo.Wait(), 0);
    EXPECT_NE(pdfinfo.Output().find("Pages:"), std::string::npos) << pdfinfo.Output();
}

TEST_F(RunNowWxTest, AFolderThatCannotBeWrittenIsAFailedDelivery) {
    StartAppliance(0);
    // The path leads through the regular file made in SetUp. The appliance answers without delay,
    // so the delivery is what fails.
    WriteReport(m_work / "file/out");
    CReportEditorPage& page = OpenOnReport();
    wxTEST_DIALOG(Click(*page.RunNowButton().Widget()),
                  ExpectMessageBox("At least one delivery task has FAILED!", "Veltrane Tabulon", wxOK | wxICON_ERROR,
                                   wxID_OK));
    EXPECT_TRUE(page.RunNowButton().Widget()->IsEnabled());
}

TEST_F(RunNowWxTest, CancelDuringASlowRunLeavesNoPdfAndTheWindowUsable) {
    // One delayed answer takes 20 seconds, twice the limit checked below, so the run can meet that
    // limit only if Cancel breaks off the wait.
    StartAppliance(20000);
    WriteReport(m_out);
    CReportEditorPage& page = OpenOnReport();
    int pumps = 0;
    Runners().GetPump().SetPumpHook([&] {
        // Equality instead of "at least" makes this a single click. By the third pump two slices
        // have passed and Cancel has long been on the screen.
        if (++pumps == 3) {
            wxButton* cancel = Runners().GetCancelButton();
            EXPECT_TRUE(cancel->IsShown());
            wxUIActionSimulator simulator;
            simulator.MouseMove(cancel->GetScreenRect().GetPosition() + wxPoint(6, 6));
            simulator.MouseClick();
        }
    });
    const auto start = std::chrono::steady_clock::now();
    // No box follows a cancelled run.
    Click(*page.RunNowButton().Widget());
    Runners().GetPump().SetPumpHook(nullptr);
    // Shows that the click on Cancel was really made; without it the empty folder below would
    // prove little.
    EXPECT_GE(pumps, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(OutFiles().empty());
    EXPECT_EQ(page.RunNowButton().GetText(), "&Run Now");
    EXPECT_TRUE(page.RunNowButton().Widget()->IsEnabled());
    EXPECT_FALSE(page.Progress().Widget()->IsShown());
    EXPECT_FALSE(Runners().GetCancelButton()->IsShown());
    // The window answers again: the report checks of Schedule run at once.
    EXPECT_FALSE(m_dialog->HasEnded());
    EXPECT_TRUE(page.ScheduleButton().Widget()->IsEnabled());
}

// Every window's own enabled state, below `parent`.
void EnabledStates(wxWindow& parent, std::map<wxWindow*, bool>& states) {
    for (wxWindow* child : parent.GetChildren()) {
        // Dialogs and frames are children of the window too, but not part of its row of controls,
        // so they and everything below them are left out.
        if (child->IsTopLevel()) continue;
        // IsThisEnabled gives the control's own flag, while IsEnabled is also false when a parent
        // is disabled. Comparing the own flags shows precisely which control was left changed.
        states[child] = child->IsThisEnabled();
        EnabledStates(*child, states);
    }
}

// GetRect is relative to the parent, so the answer means something only for two windows with the
// same parent.
bool Overlap(wxWindow* a, wxWindow* b) { return a->GetRect().Intersects(b->GetRect()); }

// While a run waits, its row shows the busy text, the bar and Cancel side
// by side, and everything else that takes input looks as unavailable as it
// is; afterwards each control is as it was, whichever way the run ended.
TEST_F(RunNowWxTest, ARunShowsItsBusyTextAndHoldsTheRestOfTheWindowUntilItEnds) {
    // Long enough that Cancel, clicked after the first slice, lands while the run still waits.
    StartAppliance(3000);
    WriteReport(m_out);
    CReportEditorPage& page = OpenOnReport();
    // A control disabled before the run stays disabled after it.
    page.LayoutCombo().Widget()->Disable();
    // One way for a run to end, with the window size it is tried at.
    struct Case {
        const char* name;
        wxSize size;
        bool unwritable;  // the delivery fails
        bool cancel;      // Cancel is clicked during the wait
        const char* box;  // nullptr: none
        const char* shot;
    };
    // The cases run one after another in the same window, so each starts from what the one before
    // left behind.
    const Case cases[] = {
        {"delivered", wxSize(1000, 720), false, false, "All delivery tasks have finished successfully.",
         "runnow-busy-wide"},
        {"failed at the smallest size", wxSize(640, 480), true, false, "At least one delivery task has FAILED!",
         "runnow-busy-small"},
        {"cancelled", wxSize(800, 600), false, true, nullptr, "runnow-busy-cancel"},
    };
    wxButton* runNow = page.RunNowButton().Widget();
    wxButton* schedule = page.ScheduleButton().Widget();
    wxButton* cancel = Runners().GetCancelButton();
    wxWindow* bar = page.Progress().Widget();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dialog->SetSize(c.size);
        Pump();
        // Changes the delivery in the window's live configuration and not in the store, so the
        // next click uses the new folder without the window being opened again.
        m_dialog->GetLogic().GetConfiguration()->m_deliveries.at(1)->SetDirectory(
            (c.unwritable ? m_work / "file/out" : m_out).c_str());
        std::map<wxWindow*, bool> before;
        // Taken after the resize has been handled, as are the two rectangles, so that later
        // differences come from the run alone.
        EnabledStates(*m_dialog, before);
        const wxRect scheduleBefore = schedule->GetRect();
        const wxRect runNowBefore = runNow->GetRect();
        int pumps = 0;
        Runners().GetPump().SetPumpHook([&] {
            // The first call comes before any waiting and returns here, the second does the
            // checks, and later ones return again.
            if (++pumps != 2) return;  // after the first slice
            EXPECT_TRUE(runNow->IsShown());
            EXPECT_EQ(runNow->GetLabel(), "Creating Test Report...");
            // A button narrower than its best size would show its longer busy text cut off.
            EXPECT_GE(runNow->GetSize().x, runNow->GetBestSize().x) << "the busy text is cut";
            EXPECT_FALSE(runNow->IsEnabled());
            EXPECT_TRUE(bar->IsShown());
            EXPECT_GE(bar->GetSize().x, gui::kWaitRowMinBar);
            EXPECT_TRUE(cancel->IsShown());
            EXPECT_TRUE(cancel->IsEnabled());
            EXPECT_FALSE(Overlap(runNow, bar));
            EXPECT_FALSE(Overlap(bar, cancel));
            EXPECT_FALSE(Overlap(schedule, runNow));
            // One pixel of difference at the right edge is allowed.
            EXPECT_GE(cancel->GetRect().GetRight(), runNowBefore.GetRight() - 1) << "Cancel ends the row";
            const std::vector<wxWindow*> heldWindows = {
                schedule, page.ListView(EEditorList::Appliances).Widget(),
                page.ListView(EEditorList::ReportData).Widget(), page.ListView(EEditorList::Deliveries).Widget(),
                m_dialog->GetExitButton(), m_dialog->GetAboutButton(),
                m_dialog->GetReportsPage()->ListView().Widget(), page.AddIcon(EEditorList::Appliances)};
            for (wxWindow* held : heldWindows) {
                // IsEnabled also counts disabled parents, so it does not matter whether the
                // control itself or a panel around it is held.
                EXPECT_FALSE(held->IsEnabled()) << held->GetName();
            }
            guitest::SaveScreenshot(*m_dialog, c.shot);
            // The click comes after the picture, which therefore shows the row while the run is
            // still waiting.
            if (c.cancel) {
                wxUIActionSimulator simulator;
                simulator.MouseMove(cancel->GetScreenRect().GetPosition() + wxPoint(6, 6));
                simulator.MouseClick();
            }
        });
        if (c.box != nullptr) {
            wxTEST_DIALOG(Click(*runNow),
                          ExpectMessageBox(c.box, "Veltrane Tabulon",
                                           wxOK | (c.unwritable ? wxICON_ERROR : wxICON_INFORMATION), wxID_OK));
        } else {
            Click(*runNow);
        }
        // The hook refers to variables of this pass of the loop and must be gone before they are.
        Runners().GetPump().SetPumpHook(nullptr);
        // All the checks of the busy row sit in the second call of the hook; this makes sure that
        // they ran.
        EXPECT_GE(pumps, 2);
        std::map<wxWindow*, bool> after;
        EnabledStates(*m_dialog, after);
        // Cancel, hidden again, keeps what the run made of it (disabled once taken).
        before.erase(cancel);
        after.erase(cancel);
        for (const auto& [window, enabled] : before) {
            // Looking up a window that has disappeared yields false, so one that was enabled
            // before is reported here. Windows that were added show up in the size comparison
            // below.
            EXPECT_EQ(after[window], enabled) << window->GetClassInfo()->GetClassName() << " " << window->GetLabel();
        }
        EXPECT_EQ(after.size(), before.size());
        EXPECT_FALSE(page.LayoutCombo().Widget()->IsThisEnabled());
        EXPECT_TRUE(schedule->IsEnabled());
        // The row was rearranged for the bar and Cancel, so both buttons must return to exactly
        // the place and size noted before the click.
        EXPECT_EQ(schedule->GetRect(), scheduleBefore);
        EXPECT_EQ(runNow->GetRect(), runNowBefore);
        EXPECT_EQ(runNow->GetLabel(), "&Run Now");
        EXPECT_FALSE(bar->IsShown());
        EXPECT_FALSE(cancel->IsShown());
    }
}

// The dialog as Schedule opens it: OK with its defaults.
class ExpectScheduleDialog final : public wxExpectModalBase<CDeliveryTaskDlg, ExpectScheduleDialog> {
protected:
    // The test hook calls this in place of showing the dialog modally, and the returned id is what
    // the caller of ShowModal receives. A failed OnOK is passed on as Cancel.
    int OnInvoked(CDeliveryTaskDlg* dialog) const override {
        EXPECT_EQ(dialog->GetTitle(), "Schedule Task for Report Delivery");
        return dialog->GetLogic().OnOK() ? wxID_OK : wxID_CANCEL;
    }
};

// Schedule on the page: the report's checks pass, the dialog opens for the
// report, and its OK puts the report on the user's crontab.
TEST_F(RunNowWxTest, ScheduleOpensTheDialogForThePagesReport) {
    // No appliance is started because scheduling only writes a crontab entry and does not run the
    // report.
    WriteReport(m_out);
    // The crontab double keeps its table in this file, which lets the test read the result without
    // touching the user's real crontab.
    const std::string spool = m_work / "spool";
    ScopedEnv crontab("TABULON_CRONTAB", TABULON_FAKE_CRONTAB);
    ScopedEnv spoolEnv("FAKE_CRONTAB_SPOOL", spool);
    ScopedEnv config("XDG_CONFIG_HOME", m_work / "config");
    CReportEditorPage& page = OpenOnReport();
    // The expectations are listed in the order in which the modal windows appear: the dialog
    // first, then the success box.
    wxTEST_DIALOG(Click(*page.ScheduleButton().Widget()), ExpectScheduleDialog(),
                  ExpectMessageBox("Task successfully created!", "Veltrane Tabulon", wxOK | wxICON_INFORMATION,
                                   wxID_OK));
    const std::string text = ReadFile(spool);
    // The marker line ends in the report's number. The entry after it starts with the minute and
    // then the hour, so the default time 23:59 becomes "59 23", with stars for every day.
    EXPECT_NE(text.find("_12\n59 23 * * * TABULON_REGISTRY='"), std::string::npos) << text;
    EXPECT_NE(text.find("' -docid:12 >/dev/null\n"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(m_work / "config/VeltraneTabulon/crontab.lock"));
}

}  // namespace
