// The schedule dialog on the display: typed and clicked as the administrator
// does, against the crontab double; the picture and the crontab it produced
// are kept for review.

#include <wx/textctrl.h>

#include "WxDrive.h"
#include "WxTestHelpers.h"
#include "fakes/FakeServices.h"
#include "gui/wx/DeliveryTaskDlg.h"
#include "gui/wx/WxSystemShell.h"
#include "report/TestFiles.h"

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace gui;
using guitest::ExpectMessageBox;
using guitest::FocusForKeys;
using guitest::Pump;
using testfiles::ReadFile;
using testfiles::ScopedEnv;
using testfiles::TempFolder;
using testfiles::WriteFile;

// The button is pressed at the pointer's present position, so FocusForKeys has to come first; Pump
// then lets the window handle the click before the caller checks anything.
void Click(wxWindow& window) {
    FocusForKeys(window, window);
    wxUIActionSimulator simulator;
    simulator.MouseClick();
    Pump();
}

TEST(ScheduleDialogWx, SchedulesAWeeklyRunThroughTheDouble) {
    TempFolder folder;
    const std::string spool = folder / "spool";
    ScopedEnv spoolEnv("FAKE_CRONTAB_SPOOL", spool);
    // A crontab that already holds a comment, a setting and a job of the user's own. The test
    // demands below that it comes back unchanged in front of the new entry.
    const std::string foreign = "# my own jobs\nMAILTO=admin@example.org\n*/5 * * * * /usr/local/bin/poll\n";
    WriteFile(spool, foreign);
    // The user and host of the test, and the program itself (this process is
    // the test program).
    const CSystemEnv system;
    guitest::FakeEnv env;
    // The same name and host turn up in the dialog's text and in the marker line of the crontab,
    // so both are compared with these values.
    env.userName = system.UserName();
    env.domain = system.Domain();
    env.programPath = TABULON_PROGRAM;
    guitest::FakeShell shell;
    CCrontabScheduler scheduler(TABULON_FAKE_CRONTAB, folder / "config");

    // Made with new because wxWidgets deletes windows through Destroy. The fakes are local
    // variables and must outlive the dialog, which is why Destroy and a last Pump end the test.
    auto* dialog = new CDeliveryTaskDlg(wxdrive::TestFrame(), "12", env, shell, scheduler,
                                        ScheduledRunEnvironment(std::getenv), "/usr/bin/crontab");
    dialog->SetPosition(wxPoint(40, 40));
    // Show returns at once, unlike ShowModal, so the test can go on working with the controls.
    dialog->Show();
    Pump(std::chrono::milliseconds(300));
    auto* time = wxStaticCast(dialog->FindWindow(CDeliveryTaskDlg::kTimeId), wxTextCtrl);
    auto* weekly = wxStaticCast(dialog->FindWindow(CDeliveryTaskDlg::kWeeklyId), wxRadioButton);
    auto* weekday = wxStaticCast(dialog->FindWindow(CDeliveryTaskDlg::kWeekdayId), wxChoice);
    auto* day = wxStaticCast(dialog->FindWindow(CDeliveryTaskDlg::kDayId), wxTextCtrl);
    auto* runAs = dialog->FindWindow(CDeliveryTaskDlg::kRunAsId);
    EXPECT_EQ(time->GetValue(), "23:59");
    // The weekday and day fields can be used only with the matching kind of schedule, and neither
    // kind is chosen at the start.
    EXPECT_FALSE(weekday->IsEnabled());
    EXPECT_FALSE(day->IsEnabled());
    EXPECT_EQ(weekday->GetStringSelection(), "Monday");
    EXPECT_EQ(runAs->GetLabel().utf8_string(),
              "The task runs as user '" + *env.userName + "' on host '" + *env.domain + "'.");

    // Five characters at most: the sixth is not taken.
    time->SetValue("");
    // Six characters are sent and the call still succeeds, though the field keeps the first five.
    EXPECT_TRUE(wxdrive::TypeInto(*time, time, "06:301"));
    EXPECT_EQ(time->GetValue(), "06:30");
    Click(*weekly);
    EXPECT_TRUE(weekly->GetValue());
    EXPECT_TRUE(weekday->IsEnabled());
    EXPECT_FALSE(day->IsEnabled());
    // Index 4 comes out as 5 in the weekday field of the crontab line below, which cron reads as
    // Friday. SetSelection sends no event of its own.
    weekday->SetSelection(4);
    Pump();
    guitest::SaveScreenshot(*dialog, "schedule");

    Click(*dialog->GetCustomizeButton());
    // The fake shell records the command instead of starting it: the terminal program, "-e", and
    // then the crontab command with its own "-e".
    EXPECT_EQ(shell.terminals,
              (std::vector<std::vector<std::string>>{{"x-terminal-emulator", "-e", "/usr/bin/crontab", "-e"}}));
    EXPECT_TRUE(dialog->IsShown());

    wxTEST_DIALOG(Click(*dialog->GetOkButton()),
                  ExpectMessageBox("Task successfully created!", "Veltrane Tabulon", wxOK | wxICON_INFORMATION,
                                   wxID_OK));
    EXPECT_FALSE(dialog->IsShown());
    const std::string crontab = ReadFile(spool);
    const std::string marker =
        "# VeltraneKVTabulon\\VeltraneKVReport_" + *env.domain + "_" + *env.userName + "_12\n";
    // rfind with position 0 finds a match only at the very start, so this tests a prefix: the old
    // text, the marker, then the entry. The time 06:30 is written as "30 6", minute first and
    // without the leading zero.
    ASSERT_EQ(crontab.rfind(foreign + marker + "30 6 * * 5 ", 0), 0u) << crontab;
    // The program's path is put in single quotes, and its output is discarded so that cron has
    // nothing to mail for it.
    EXPECT_NE(crontab.find("'" + std::string(TABULON_PROGRAM) + "' -docid:12 >/dev/null\n"), std::string::npos)
        << crontab;
    std::filesystem::create_directories(TABULON_GUI_SHOTS);
    WriteFile(std::string(TABULON_GUI_SHOTS) + "/schedule.crontab", crontab);
    // Destroy may put off the deletion until events are handled, so the Pump after it lets that
    // happen while the fakes still exist.
    dialog->Destroy();
    Pump();
}

// A crontab that cannot be written keeps the dialog open with its values.
TEST(ScheduleDialogWx, FailedWriteKeepsTheDialogOpen) {
    TempFolder folder;
    ScopedEnv spoolEnv("FAKE_CRONTAB_SPOOL", folder / "spool");
    // Makes the crontab double refuse the write. The variable is reset when the test ends.
    ScopedEnv failEnv("FAKE_CRONTAB_FAIL_WRITE", "1");
    guitest::FakeEnv env;
    guitest::FakeShell shell;
    CCrontabScheduler scheduler(TABULON_FAKE_CRONTAB, folder / "config");
    auto* dialog = new CDeliveryTaskDlg(wxdrive::TestFrame(), "12", env, shell, scheduler, {}, "/usr/bin/crontab");
    dialog->Show();
    Pump(std::chrono::milliseconds(300));
    wxTEST_DIALOG(Click(*dialog->GetOkButton()),
                  ExpectMessageBox("Task creation FAILED!", "Veltrane Tabulon", wxOK | wxICON_ERROR, wxID_OK));
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ(wxStaticCast(dialog->FindWindow(CDeliveryTaskDlg::kTimeId), wxTextCtrl)->GetValue(), "23:59");
    // The spool did not exist before, so its absence shows that the failed attempt left no partial
    // table behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "spool"));
    dialog->Destroy();
    Pump();
}

// "Customize Task(s)..." on a machine without a terminal program: the
// toolkit would start the missing program "successfully"; the box says what
// is missing and the dialog stays open.
TEST(ScheduleDialogWx, CustomizeWithoutATerminalSaysWhatIsMissing) {
    TempFolder folder;
    // An empty folder as the whole PATH: no terminal program can be found, whatever is installed
    // on the machine.
    std::filesystem::create_directories(folder / "bin");
    ScopedEnv pathEnv("PATH", folder / "bin");
    guitest::FakeEnv env;
    // The real shell class and not the fake, since its search for the terminal program is what is
    // tested here.
    guiwx::WxSystemShell shell(nullptr);
    CCrontabScheduler scheduler(TABULON_FAKE_CRONTAB, folder / "config");
    auto* dialog = new CDeliveryTaskDlg(wxdrive::TestFrame(), "12", env, shell, scheduler, {}, "/usr/bin/crontab");
    dialog->Show();
    Pump(std::chrono::milliseconds(300));
    wxTEST_DIALOG(Click(*dialog->GetCustomizeButton()),
                  ExpectMessageBox("The tasks cannot be opened for editing: no terminal program "
                                   "\"x-terminal-emulator\" was found.\nInstall a terminal emulator (for example "
                                   "xterm), or edit the tasks with \"crontab -e\".",
                                   "Veltrane Tabulon", wxOK | wxICON_WARNING, wxID_OK));
    EXPECT_TRUE(dialog->IsShown());
    // A program that is there starts.
    EXPECT_TRUE(shell.OpenInTerminal({"/bin/true"}));
    // Both programs are given with their full path, so the emptied PATH plays no part; a missing
    // file is reported as false instead of counting as started.
    EXPECT_FALSE(shell.OpenInTerminal({folder / "bin/none"}));
    dialog->Destroy();
    Pump();
}

}  // namespace
