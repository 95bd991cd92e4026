// Scheduling a report on the user's crontab: the line for every kind, the
// checks made before anything runs, the dialog's label and controls, and the
// scheduler against the crontab double.

#include "core/RegistryFixture.h"
#include "fakes/FakePorts.h"
#include "fakes/FakeServices.h"
#include "gui/logic/DeliveryTaskLogic.h"
#include "gui/logic/Texts.h"
#include "report/TestFiles.h"
#include "process/Process.h"
#include "scheduler/TaskScheduler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace gui;
using guitest::FakeCheck;
using guitest::FakeComboBox;
using guitest::FakeEnv;
using guitest::FakeMessageBoxes;
using guitest::FakeShell;
using guitest::FakeStatic;
using guitest::FakeTextEdit;
using testfiles::ReadFile;
using testfiles::ScopedEnv;
using testfiles::TempFolder;
using testfiles::WriteFile;

// The id ends the marker line, so the newline belongs to the match: without it the marker of
// report 3 would also be the start of the marker of report 30. EXAMPLE and admin are the domain
// and user a FakeEnv gives when a test leaves them alone.
const std::string kMarker = "# VeltraneKVTabulon\\VeltraneKVReport_EXAMPLE_admin_3\n";

// The entry the dialog's values give, or "<refused>".
std::string Entry(int kind, const std::string& time, int weekday, const std::string& day, const FakeEnv& env,
                  const std::string& id = "3", const TaskEnvironment& environment = {}) {
    // A refusal by the checks and one by the scheduler give different texts, so a failing
    // comparison shows which of the two steps turned the values down.
    const std::optional<TaskSpec> task = MakeTaskSpec(kind, time, weekday, day, id, env, environment);
    if (!task) return "<refused>";
    const std::optional<std::string> entry = CrontabEntry(*task);
    return entry ? *entry : "<refused by the scheduler>";
}

TEST(ScheduleLine, EveryKindAndProgramPath) {
    struct Case {
        const char* name;
        int kind;
        const char* time;
        int weekday;  // position in the box
        const char* day;
        // Null keeps the program path that FakeEnv starts with; the rows about quoting set their
        // own.
        const char* program;
        TaskEnvironment environment;
        // The entry line without its marker, which the loop puts in front because user, domain and
        // id are the same for all rows.
        std::string line;
    };
    // The shared end of the expected lines. Only standard output is thrown away; standard error is
    // not redirected.
    const std::string program = "'/opt/tabulon/VeltraneTabulon' -docid:3 >/dev/null\n";
    // The box counts from Monday = 0 and cron from Sunday = 0, so the expected weekday is
    // (position + 1) % 7: 4 gives 5, 6 gives 0, and no selection, -1, gives 0 too. A path passes
    // two layers of quoting. For the shell, a quote inside the single quotes becomes '\''. For
    // cron, a percent sign and a backslash each get a backslash in front, so a\b\% is written
    // a\\b\\\%.
    const Case cases[] = {
        {"daily ignores weekday and day", kScheduleDaily, "23:59", 4, "x", nullptr, {}, "59 23 * * * " + program},
        {"daily, one-digit hour", kScheduleDaily, "6:05", 0, "", nullptr, {}, "5 6 * * * " + program},
        {"weekly Monday", kScheduleWeekly, "06:30", 0, "", nullptr, {}, "30 6 * * 1 " + program},
        {"weekly Friday", kScheduleWeekly, "06:30", 4, "", nullptr, {}, "30 6 * * 5 " + program},
        {"weekly Saturday", kScheduleWeekly, "06:30", 5, "", nullptr, {}, "30 6 * * 6 " + program},
        {"weekly position 6 is Sunday", kScheduleWeekly, "0:00", 6, "", nullptr, {}, "0 0 * * 0 " + program},
        {"weekly without selection is Sunday", kScheduleWeekly, "0:00", -1, "", nullptr, {}, "0 0 * * 0 " + program},
        {"monthly with a day", kScheduleMonthly, "12:00", 0, "31", nullptr, {}, "0 12 31 * * " + program},
        {"monthly with a leading zero", kScheduleMonthly, "12:00", 0, "07", nullptr, {}, "0 12 7 * * " + program},
        {"monthly without a day runs on the first", kScheduleMonthly, "12:00", 0, "", nullptr, {},
         "0 12 1 * * " + program},
        {"any other kind is monthly", 5, "12:00", 0, "2", nullptr, {}, "0 12 2 * * " + program},
        {"path with a blank, a quote and a percent sign", kScheduleDaily, "1:00", 0, "",
         "/opt/my tools/it's 100%/VeltraneTabulon", {},
         "0 1 * * * '/opt/my tools/it'\\''s 100\\%/VeltraneTabulon' -docid:3 >/dev/null\n"},
        {"a backslash is doubled: cron reads two as one", kScheduleDaily, "1:00", 0, "",
         "/opt/a\\b\\%/VeltraneTabulon", {},
         "0 1 * * * '/opt/a\\\\b\\\\\\%/VeltraneTabulon' -docid:3 >/dev/null\n"},
        {"the store's variables, quoted", kScheduleDaily, "1:00", 0, "", nullptr,
         {{"TABULON_REGISTRY", "/srv/a b/reg's.sqlite"}, {"XDG_CONFIG_HOME", "/home/a/50%"}},
         "0 1 * * * TABULON_REGISTRY='/srv/a b/reg'\\''s.sqlite' XDG_CONFIG_HOME='/home/a/50\\%' " + program},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEnv env;
        if (c.program != nullptr) env.programPath = c.program;
        EXPECT_EQ(Entry(c.kind, c.time, c.weekday, c.day, env, "3", c.environment), kMarker + c.line);
    }
}

// Text that would add schedule fields, lines or commands to the crontab is
// refused before anything runs.
TEST(ScheduleLine, ChecksBeforeAnythingRuns) {
    struct Case {
        const char* name;
        int kind;
        const char* time;
        const char* day;
        const char* id;
        // An empty optional is an environment that cannot name the user, which is not the same as
        // an empty name.
        std::optional<std::string> user;
        std::optional<std::string> domain;
        const char* program;
        bool accepted;
    };
    const std::optional<std::string> admin = "admin";
    const std::optional<std::string> example = "EXAMPLE";
    const char* path = "/opt/tabulon/VeltraneTabulon";
    // Times and days are tried on both sides of their limits, such as 23:59 against 24:00. User
    // and domain are part of the marker, which is one comment line: a line end in either would
    // close the comment and let the rest count as a crontab line of its own. A blank does no such
    // harm and is accepted.
    const Case cases[] = {
        {"earliest", kScheduleDaily, "0:00", "", "3", admin, example, path, true},
        {"latest", kScheduleDaily, "23:59", "", "3", admin, example, path, true},
        {"hour 24", kScheduleDaily, "24:00", "", "3", admin, example, path, false},
        {"minute 60", kScheduleDaily, "12:60", "", "3", admin, example, path, false},
        {"one-digit minute", kScheduleDaily, "12:5", "", "3", admin, example, path, false},
        {"three-digit hour", kScheduleDaily, "012:05", "", "3", admin, example, path, false},
        {"no colon", kScheduleDaily, "1230", "", "3", admin, example, path, false},
        {"empty time", kScheduleDaily, "", "", "3", admin, example, path, false},
        {"blank in the time", kScheduleDaily, " 1:30", "", "3", admin, example, path, false},
        {"a field smuggled in", kScheduleDaily, "1 2:3", "", "3", admin, example, path, false},
        {"monthly day 0", kScheduleMonthly, "1:00", "0", "3", admin, example, path, false},
        {"monthly day 32", kScheduleMonthly, "1:00", "32", "3", admin, example, path, false},
        {"monthly day not a number", kScheduleMonthly, "1:00", "*", "3", admin, example, path, false},
        {"weekly does not look at the day", kScheduleWeekly, "1:00", "*", "3", admin, example, path, true},
        {"id not digits", kScheduleDaily, "1:00", "", "3; rm -rf ~", admin, example, path, false},
        {"empty id", kScheduleDaily, "1:00", "", "", admin, example, path, false},
        {"no user name", kScheduleDaily, "1:00", "", "3", std::nullopt, example, path, false},
        {"no domain", kScheduleDaily, "1:00", "", "3", admin, std::nullopt, path, false},
        {"line end in the user name", kScheduleDaily, "1:00", "", "3", "ad\nmin", example, path, false},
        {"carriage return in the domain", kScheduleDaily, "1:00", "", "3", admin, "EX\rAMPLE", path, false},
        {"percent sign in the domain", kScheduleDaily, "1:00", "", "3", admin, "EX%AMPLE", path, false},
        {"blank in the user name is kept in the marker", kScheduleDaily, "1:00", "", "3", "ad min", example, path,
         true},
        {"program path unknown", kScheduleDaily, "1:00", "", "3", admin, example, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEnv env;
        env.userName = c.user;
        env.domain = c.domain;
        env.programPath = c.program;
        // The weekday stays 0 and the environment empty, since no row is about them. CrontabEntry
        // is not called, so the refusals counted here come from MakeTaskSpec alone.
        EXPECT_EQ(MakeTaskSpec(c.kind, c.time, 0, c.day, c.id, env, {}).has_value(), c.accepted);
    }
}

TEST(ScheduleLine, StoreVariablesOfTheWindowGoAlong) {
    // Takes the place of getenv and keeps its contract: null for a variable that is not set. The
    // name is made a std::string first, because == on two char pointers would compare addresses.
    const auto lookup = [](const char* name) -> const char* {
        const std::string text(name);
        if (text == "TABULON_REGISTRY") return "/srv/reg.sqlite";
        if (text == "TABULON_CA_FILE") return "/srv/ca.pem";
        if (text == "XDG_CONFIG_HOME") return "";  // empty is unset
        // Not carried: they change how the run goes, not what it reads.
        if (text == "TABULON_FONTS_DIR" || text == "FIPS" || text == "XDG_CACHE_HOME" ||
            text == "TABULON_TSERIES_WEB_KEY") {
            return "set";
        }
        return nullptr;
    };
    // No folder is passed here, which is enough because both expected paths are absolute.
    // XDG_CONFIG_HOME is set but empty and must be missing from the result, not carried as an
    // empty value.
    EXPECT_EQ(ScheduledRunEnvironment(lookup),
              (TaskEnvironment{{"TABULON_REGISTRY", "/srv/reg.sqlite"}, {"TABULON_CA_FILE", "/srv/ca.pem"}}));
}

// Cron starts the run in the home folder: a path the window was given
// relative to its own folder must name the same file there.
TEST(ScheduleLine, RelativeStorePathsGoAlongFromTheWindowsFolder) {
    const auto lookup = [](const char* name) -> const char* {
        const std::string text(name);
        if (text == "TABULON_REGISTRY") return "reg.sqlite";
        if (text == "TABULON_CREDKEY_DIR") return "/srv/keys";
        if (text == "TABULON_CA_FILE") return "../trust/ca.pem";
        if (text == "XDG_CONFIG_HOME") return "conf";  // the program ignores a relative one, there too
        return nullptr;
    };
    // Relative paths get the folder put in front and are not tidied: ../trust/ca.pem becomes
    // /home/alice/work/../trust/ca.pem. The absolute key folder is left as it is, and so is
    // XDG_CONFIG_HOME, because making it absolute would give the scheduled run a folder that the
    // window itself ignores.
    EXPECT_EQ(ScheduledRunEnvironment(lookup, "/home/alice/work"),
              (TaskEnvironment{{"TABULON_REGISTRY", "/home/alice/work/reg.sqlite"},
                               {"TABULON_CREDKEY_DIR", "/srv/keys"},
                               {"XDG_CONFIG_HOME", "conf"},
                               {"TABULON_CA_FILE", "/home/alice/work/../trust/ca.pem"}}));
}

TEST(ScheduleLabel, NamesTheAccountTheTaskRunsAs) {
    struct Case {
        std::optional<std::string> user;
        std::optional<std::string> domain;
        const char* label;
    };
    // The host is named only together with a user. With the domain known but the user missing, the
    // label falls back to the current user and leaves the host out.
    const Case cases[] = {
        // The user as Linux names it, and the host whose crontab holds the task.
        {"alice", "vm", "The task runs as user 'alice' on host 'vm'."},
        {"alice", std::nullopt, "The task runs as user 'alice'."},
        {std::nullopt, "CORP", "The task runs as the current user."},
    };
    for (const Case& c : cases) {
        FakeEnv env;
        env.userName = c.user;
        env.domain = c.domain;
        EXPECT_EQ(RunAsLabel(env), c.label);
    }
}

// The crontab double's spool, call record and switches for one test.
struct CrontabDouble {
    // Must stay the first member: the paths, the variables and the scheduler below are built from
    // it in order of declaration, and they are destroyed before it.
    TempFolder folder;
    // Neither this file nor the call record is created here. A missing spool means that the user
    // has no crontab, and a missing call record shows that the double was not run, so a test must
    // not create them without need.
    std::string spool = folder / "spool";
    std::string calls = folder / "calls";
    ScopedEnv spoolEnv{"FAKE_CRONTAB_SPOOL", spool};
    ScopedEnv callsEnv{"FAKE_CRONTAB_CALLS", calls};
    // Null leaves the switch unset, so a value in the environment of the test program cannot make
    // the double fail. A test that wants a failure sets the same name again after building this
    // struct.
    ScopedEnv failWrite{"FAKE_CRONTAB_FAIL_WRITE", nullptr};
    ScopedEnv failList{"FAKE_CRONTAB_FAIL_LIST", nullptr};
    // Runs the double in place of the real crontab, so the user's own table is not touched. The
    // folder given here is where the lock file appears.
    CCrontabScheduler scheduler{TABULON_FAKE_CRONTAB, folder / "config"};
};

// The dialog's logic over fake controls.
struct DialogRig {
    FakeTextEdit time;
    // Declared before the three checks because their constructors take it. It ties them together
    // as one choice, so that clicking one clears the others.
    std::vector<FakeCheck*> group;
    FakeCheck daily{group};
    FakeCheck weekly{group};
    FakeCheck monthly{group};
    FakeComboBox weekday;
    FakeTextEdit day;
    FakeStatic runAs;
    FakeMessageBoxes boxes;
    FakeEnv env;
    FakeShell shell;
    // Declared last, so the controls, boxes, environment and shell it is given exist before it and
    // outlive it.
    CDeliveryTaskLogic logic;

    // The scheduler comes by reference and belongs to the caller, so a test must declare its
    // CrontabDouble before the rig. The path at the end is the program that OnCustomize opens in
    // the terminal.
    DialogRig(ITaskScheduler& scheduler, const std::string& id)
        : logic({time, daily, weekly, monthly, weekday, day, runAs}, boxes, env, shell, scheduler, id, {},
                "/usr/bin/crontab") {
        // Fills in the defaults at once, so a test starts from the state of a dialog that has just
        // been opened and changes only what it is about.
        logic.OnInitDialog();
    }
    // OK with the box it shows answered.
    std::vector<MsgBox> PressOk(bool& closes) {
        // The answer has to be queued first, because the box comes up inside OnOK and nobody could
        // answer it afterwards.
        boxes.Answer(EMsgAnswer::Ok);
        closes = logic.OnOK();
        return boxes.Shown();
    }
};

MsgBox Box(ETextId text, EMsgIcon icon) {
    return MsgBox{std::string(Text(text)), "Veltrane Tabulon", EMsgButtons::Ok, icon};
}

TEST(ScheduleDialog, DefaultsEnablingAndCustomize) {
    CrontabDouble cron;
    DialogRig rig(cron.scheduler, "3");
    // The defaults alone make a valid daily task. The weekday box already has Monday selected
    // although it is disabled, so switching to weekly gives a usable choice without another step.
    EXPECT_EQ(rig.time.GetText(), "23:59");
    EXPECT_EQ(rig.day.GetText(), "1");
    EXPECT_TRUE(rig.daily.GetCheck());
    EXPECT_EQ(rig.weekday.GetCount(), 7);
    EXPECT_EQ(rig.weekday.GetLBText(0), "Monday");
    EXPECT_EQ(rig.weekday.GetLBText(6), "Sunday");
    EXPECT_EQ(rig.weekday.GetCurSel(), 0);
    EXPECT_EQ(rig.runAs.GetText(), "The task runs as user 'admin' on host 'EXAMPLE'.");
    // Typing is held to the field: five characters of time, two of day.
    rig.time.SetText("");
    // The field was emptied first, so 12:34 fills exactly the five characters allowed and the next
    // one has to be refused.
    EXPECT_TRUE(rig.time.Type("12:34"));
    EXPECT_FALSE(rig.time.Type("5"));

    struct Step {
        FakeCheck* click;
        bool weekdayEnabled;
        bool dayEnabled;
    };
    // The steps share one rig and build on each other: the first looks at the untouched dialog,
    // then the choice goes from daily to weekly, to monthly and back to daily. The last step shows
    // that a field is disabled again, not just enabled.
    const Step steps[] = {
        {nullptr, false, false}, {&rig.weekly, true, false}, {&rig.monthly, false, true}, {&rig.daily, false, false}};
    for (const Step& step : steps) {
        if (step.click != nullptr) step.click->Click();
        EXPECT_EQ(rig.weekday.IsEnabled(), step.weekdayEnabled);
        EXPECT_EQ(rig.day.IsEnabled(), step.dayEnabled);
    }

    // No answer is queued here, as starting the terminal is expected to show no box.
    rig.logic.OnCustomize();
    EXPECT_EQ(rig.shell.terminals,
              (std::vector<std::vector<std::string>>{{"x-terminal-emulator", "-e", "/usr/bin/crontab", "-e"}}));
    EXPECT_TRUE(rig.boxes.Shown().empty());
    // Editing is left to the terminal, so the scheduler must not have run the crontab program
    // itself.
    EXPECT_FALSE(std::filesystem::exists(cron.calls));

    // Without a terminal program the administrator is told what is missing.
    rig.shell.terminalStarts = false;
    rig.boxes.Answer(EMsgAnswer::Ok);
    rig.logic.OnCustomize();
    // The earlier call showed nothing, so this box is the whole record.
    EXPECT_EQ(rig.boxes.Shown(),
              (std::vector<MsgBox>{{"The tasks cannot be opened for editing: no terminal program "
                                    "\"x-terminal-emulator\" was found.\n"
                                    "Install a terminal emulator (for example xterm), or edit the tasks with "
                                    "\"crontab -e\".",
                                    "Veltrane Tabulon", EMsgButtons::Ok, EMsgIcon::Warning}}));
}

// A malformed time or day fails with a box that names the field and the
// form it takes, before the crontab is touched.
TEST(ScheduleDialog, AMalformedFieldIsNamedWithItsForm) {
    const std::string timeForm = "is not a time of day: use H:MM or HH:MM, from 0:00 to 23:59.";
    const std::string dayForm = "is not a day of the month: use a number from 1 to 31.";
    struct Case {
        const char* time;
        bool monthly;
        const char* day;
        std::string problem;  // empty: created
    };
    // With both fields wrong, as in 25:00 with day 40, only the time is reported: it is checked
    // first and the first problem ends the check. The row with 7:05 and day 40 succeeds because
    // the task there is daily.
    const Case cases[] = {
        {"25:99", false, "1", "Time \"25:99\" " + timeForm},
        {"24:00", false, "1", "Time \"24:00\" " + timeForm},
        {"7", false, "1", "Time \"7\" " + timeForm},
        {"", false, "1", "Time \"\" " + timeForm},
        {"7:05", true, "40", "Day \"40\" " + dayForm},
        {"7:05", true, "0", "Day \"0\" " + dayForm},
        {"25:00", true, "40", "Time \"25:00\" " + timeForm},
        // A day is only read for a monthly task.
        {"7:05", false, "40", ""},
        {"0:00", true, "31", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.time) + " / " + c.day);
        // A new double for each row, so that a call record left by a row that succeeded cannot be
        // taken for one of a refused row.
        CrontabDouble cron;
        DialogRig rig(cron.scheduler, "3");
        rig.time.SetText(c.time);
        if (c.monthly) rig.monthly.Click();
        rig.day.SetText(c.day);
        bool closes = false;
        const std::vector<MsgBox> shown = rig.PressOk(closes);
        // The dialog stays open after a refusal, which lets the user correct the field, and closes
        // once the task is created.
        EXPECT_EQ(closes, c.problem.empty());
        if (c.problem.empty()) {
            EXPECT_EQ(shown, (std::vector<MsgBox>{Box(ETextId::TaskCreated, EMsgIcon::Information)}));
        } else {
            EXPECT_EQ(shown, (std::vector<MsgBox>{{"Task creation FAILED!\n" + c.problem, "Veltrane Tabulon",
                                                   EMsgButtons::Ok, EMsgIcon::Error}}));
            EXPECT_FALSE(std::filesystem::exists(cron.calls));
        }
    }
}

// The dialog against the double: what the crontab holds after OK, and what
// the administrator is told.
TEST(ScheduleDialog, WritesTheCrontabThroughTheDouble) {
    // Lines that a careless rewrite would damage: a double blank, a tab, an empty line and a
    // variable setting. The entry of report 30 is there because its marker begins with the text of
    // report 3's marker, so matching by prefix would remove it as well.
    const std::string foreign =
        "# my own jobs\n"
        "MAILTO=admin@example.org\n"
        "*/5 * * * * /usr/local/bin/poll  --all\t# tabs kept\n"
        "\n"
        "# VeltraneKVTabulon\\VeltraneKVReport_EXAMPLE_admin_30\n"
        "0 1 * * * '/opt/tabulon/VeltraneTabulon' -docid:30 >/dev/null\n";
    // Both entries for report 3 carry the same marker and differ only in their schedule, which is
    // what makes the second replace the first. The 5 in the weekly one is Friday, position 4 in
    // the box.
    const std::string entry3 = kMarker + "0 2 * * * '/opt/tabulon/VeltraneTabulon' -docid:3 >/dev/null\n";
    const std::string weekly3 = kMarker + "30 6 * * 5 '/opt/tabulon/VeltraneTabulon' -docid:3 >/dev/null\n";
    struct Case {
        const char* name;
        std::optional<std::string> before;  // nullopt: no crontab
        bool failWrite;
        bool failList;
        const char* time;
        std::string after;
        bool created;
        std::vector<std::string> calls;
    };
    // The arguments of the two runs: -l lists the present table, and - takes the whole new table
    // from standard input. As a write replaces everything, what was read must be complete.
    const std::vector<std::string> readWrite = {"-l", "-"};
    // Past what a read keeps: written back cut, it would lose lines.
    std::string huge;
    while (huge.size() <= CChildProcess::kMaxOutput) huge += "# a long comment line of the administrator's own\n";
    // Replacing means that the old marker and line are removed and the new pair is added at the
    // end, so "# b" moves up to follow "# a". A last line without its end gets one first, or the
    // marker would run on into the @reboot command. A missing crontab counts as empty, but a
    // failed or cut listing must stop the task, because writing after it would lose the
    // administrator's lines.
    const Case cases[] = {
        {"no crontab yet", std::nullopt, false, false, "2:00", entry3, true, readWrite},
        {"empty crontab", "", false, false, "2:00", entry3, true, readWrite},
        {"foreign lines and comments kept byte for byte", foreign, false, false, "2:00", foreign + entry3, true,
         readWrite},
        {"last line without its end", "@reboot /bin/true", false, false, "2:00", "@reboot /bin/true\n" + entry3, true,
         readWrite},
        {"the same report replaced in place of its old entry", "# a\n" + entry3 + "# b\n", false, false, "6:30",
         "# a\n# b\n" + weekly3, true, readWrite},
        {"another report's entry stays", foreign + entry3, false, false, "6:30", foreign + weekly3, true, readWrite},
        {"failing crontab - keeps the crontab", foreign, true, false, "2:00", foreign, false, readWrite},
        {"failing crontab -l writes nothing", foreign, false, true, "2:00", foreign, false, {"-l"}},
        {"a refused time starts nothing", foreign, false, false, "25:00", foreign, false, {}},
        {"a crontab too long to read whole is left alone", huge, false, false, "2:00", huge, false, {"-l"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrontabDouble cron;
        // An empty text still creates the file, which keeps an empty crontab apart from having
        // none.
        if (c.before) WriteFile(cron.spool, *c.before);
        // Declared after the double, so these values replace the ones it set for the same names.
        // They must be in place before OK is pressed, as that is when the crontab program runs.
        ScopedEnv failWrite("FAKE_CRONTAB_FAIL_WRITE", c.failWrite ? "1" : "0");
        ScopedEnv failList("FAKE_CRONTAB_FAIL_LIST", c.failList ? "1" : "0");
        DialogRig rig(cron.scheduler, "3");
        rig.time.SetText(c.time);
        // The time also serves as the mark of the weekly rows: 6:30 means weekly with position 4
        // chosen, which gives the "30 6 * * 5" of the expected entry.
        if (std::string(c.time) == "6:30") {
            rig.weekly.Click();
            rig.weekday.Choose(4);
        }
        bool closes = false;
        const std::vector<MsgBox> shown = rig.PressOk(closes);
        EXPECT_EQ(closes, c.created);
        MsgBox failed = Box(ETextId::TaskCreationFailed, EMsgIcon::Error);
        // Only a refused field adds a second line with the reason. When the crontab program fails,
        // the box has the plain failure text.
        if (std::string(c.time) == "25:00") {
            failed.text += "\nTime \"25:00\" is not a time of day: use H:MM or HH:MM, from 0:00 to 23:59.";
        }
        EXPECT_EQ(shown, (std::vector<MsgBox>{c.created ? Box(ETextId::TaskCreated, EMsgIcon::Information) : failed}));
        // Compared as a whole, so a lost blank or a changed order shows up too. Without a crontab
        // before and without success, no file may be left behind.
        if (c.before || c.created) {
            EXPECT_EQ(ReadFile(cron.spool), c.after);
        } else {
            EXPECT_FALSE(std::filesystem::exists(cron.spool));
        }
        std::string calls;
        for (const std::string& call : c.calls) calls += call + "\n";
        // A missing record reads as no calls, which is what the row with the refused time expects.
        EXPECT_EQ(std::filesystem::exists(cron.calls) ? ReadFile(cron.calls) : "", calls);
    }
}

// A second schedule of the same report leaves one entry, with the later
// settings; the lock file lives in the configuration folder.
TEST(ScheduleDialog, SecondScheduleReplacesTheFirst) {
    CrontabDouble cron;
    DialogRig rig(cron.scheduler, "3");
    bool closes = false;
    // The first task uses the untouched defaults, daily at 23:59. It has to succeed, or the second
    // one would have nothing to replace.
    rig.PressOk(closes);
    ASSERT_TRUE(closes);
    rig.monthly.Click();
    // An empty day is allowed for a monthly task and means the first, hence the 1 in "15 7 1 * *".
    rig.day.SetText("");
    rig.time.SetText("7:15");
    rig.PressOk(closes);
    ASSERT_TRUE(closes);
    // The whole file is compared, so a leftover 23:59 line would fail the test.
    EXPECT_EQ(ReadFile(cron.spool), kMarker + "15 7 1 * * '/opt/tabulon/VeltraneTabulon' -docid:3 >/dev/null\n");
    EXPECT_TRUE(std::filesystem::exists(cron.folder / "config/crontab.lock"));
}

// The system's crontab unless TABULON_CRONTAB names another.
TEST(ScheduleDialog, CrontabProgramIsTheSystemsUnlessNamed) {
    {
        // The block ends this setting before the same variable is set again below.
        ScopedEnv named("TABULON_CRONTAB", nullptr);
        EXPECT_EQ(CCrontabScheduler::SystemCrontabProgram(), "/usr/bin/crontab");
    }
    ScopedEnv named("TABULON_CRONTAB", TABULON_FAKE_CRONTAB);
    EXPECT_EQ(CCrontabScheduler::SystemCrontabProgram(), TABULON_FAKE_CRONTAB);
}

// What cron makes of an entry line: the command after the five time
// fields, with "\%" read as "%" and "\\" as "\" (any other backslash stays),
// and the text from a bare "%" on given as standard input (none here).
std::string CronCommand(const std::string& line) {
    size_t at = 0;
    // Each pass skips the blanks before a field and stops at the blank after it. For "0 4 * * *
    // cmd" the position goes 1, 3, 5, 7, 9, and the command starts at 10. The line needs all five
    // fields and a command: with fewer the position becomes npos and substr throws.
    for (int field = 0; field < 5; ++field) {
        at = line.find_first_not_of(" \t", at);
        at = line.find_first_of(" \t", at);
    }
    const std::string raw = line.substr(line.find_first_not_of(" \t", at));
    std::string command;
    for (size_t i = 0; i < raw.size(); ++i) {
        // Reads pairs from left to right, so 100\\\% becomes 100\%: the first two backslashes give
        // one, then \% gives the percent sign. A backslash at the very end has no partner and is
        // kept.
        if (raw[i] == '\\' && i + 1 < raw.size() && (raw[i + 1] == '%' || raw[i + 1] == '\\')) {
            command += raw[i + 1];
            // Skips the second character of the pair, which would otherwise be read again as the
            // start of another pair or as a bare percent sign.
            ++i;
        } else if (raw[i] == '%') {
            break;
        } else {
            command += raw[i];
        }
    }
    return command;
}

class ScheduledRunTest : public regtest::RegistryTest {
protected:
    // Two reports, 3 and 7, each on one appliance that refuses connections
    // (its error rows still make a report) and delivered into m_out as
    // "Doc<id>_<time>.pdf".
    void WriteStore() {
        using namespace regtest;
        // The lambdas below put this in front of the key they are given, so their keys begin with
        // a backslash.
        const std::string root = "Software\\Veltrane\\Tabulon\\config";
        // Opens the key for one value and closes it again, so no handle stays open when the
        // program reads the store later.
        const auto set = [&](const std::string& key, const char* name, const std::string& text) {
            HKEY handle = Create((root + key).c_str());
            EXPECT_EQ(SetSz(handle, name, text), ERROR_SUCCESS);
            RegCloseKey(handle);
        };
        const auto setNumber = [&](const std::string& key, const char* name, DWORD value) {
            HKEY handle = Create((root + key).c_str());
            EXPECT_EQ(SetDword(handle, name, value), ERROR_SUCCESS);
            RegCloseKey(handle);
        };
        set("\\appliances\\1", "Description", "Closed box");
        set("\\appliances\\1", "Address", "127.0.0.1");
        setNumber("\\appliances\\1", "Type", 1);
        setNumber("\\appliances\\1", "Connection", 1);
        set("\\customizations\\1", "Description", "Layout");
        set("\\customizations\\1", "Language", "en");
        // Both reports deliver into the same folder under different names, so a run of the wrong
        // report, or of both, can be seen from the files alone.
        for (const char* id : {"3", "7"}) {
            const std::string delivery = std::string("\\delivery\\") + id;
            const std::string document = std::string("\\documents\\") + id;
            set(delivery, "Description", "Folder");
            setNumber(delivery, "Type", 1);
            set(delivery, "Directory", m_out);
            set(delivery, "Filename", std::string("Doc") + id);
            set(document, "Description", std::string("Report ") + id);
            set(document, "customization", "1");
            set(document, "delivery", id);
            setNumber(document + "\\1", "Type", 1);
            set(document + "\\1", "reports", "0");
        }
    }

    std::vector<std::string> OutFiles() const {
        std::vector<std::string> names;
        // The folder must exist by now, or the iterator throws. The order of the names is
        // unspecified, so a test with several files would have to sort them.
        for (const auto& entry : std::filesystem::directory_iterator(m_out)) names.push_back(entry.path().filename());
        return names;
    }

    TempFolder m_work;
    // Only a path, built from m_work and therefore declared after it; the test creates the folder
    // itself.
    std::string m_out = m_work / "out";
};

// The line written for report 3, run as cron runs it (sh -c, nothing of the
// window's environment but what the line sets, no display), runs report 3
// and only it, also from a program path with a blank, a quote, "%" and a
// backslash.
TEST_F(ScheduledRunTest, WrittenLineRunsThatReportOnly) {
    std::filesystem::create_directories(m_out);
    WriteStore();
    // The folder's real name is "it's 100\%", with one backslash: the doubled one is C++ spelling.
    // It needs both the shell's quoting and cron's.
    const std::string linked = m_work / "my tools/it's 100\\%";
    std::filesystem::create_directories(linked);
    // A link gives the real program a difficult path without copying it.
    std::filesystem::create_symlink(TABULON_PROGRAM, linked + "/VeltraneTabulon");
    // These have to be set before the task is created, because ScheduledRunEnvironment reads them
    // through getenv and writes them into the line. Later the line is the only way they reach the
    // run.
    ScopedEnv keys("TABULON_CREDKEY_DIR", m_work / "keys");
    ScopedEnv config("XDG_CONFIG_HOME", m_work / "config");
    ScopedEnv trust("TABULON_CA_FILE", nullptr);

    CrontabDouble cron;
    FakeEnv env;
    env.programPath = linked + "/VeltraneTabulon";
    ASSERT_TRUE(CreateScheduledTask(kScheduleDaily, "4:00", 0, "", "3", env, ScheduledRunEnvironment(std::getenv),
                                    cron.scheduler));
    // The spool was empty before, so the first line is the marker and the second the entry.
    std::istringstream crontab(ReadFile(cron.spool));
    std::string marker, line;
    std::getline(crontab, marker);
    std::getline(crontab, line);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The registry variable must be there, since the run below has no other way to find the store
    // written above.
    EXPECT_EQ(line.rfind("0 4 * * * TABULON_REGISTRY='", 0), 0u) << line;

    const std::string home = m_work / "home";
    std::filesystem::create_directories(home);
    CChildProcess run;
    int error = 0;
    // With -i, env drops everything inherited, DISPLAY included, and passes on only the variables
    // listed. The list starts with "env" because the first argument is the program's own name.
    // CronCommand undoes cron's escapes, and sh then undoes the quoting.
    ASSERT_TRUE(run.Start("/usr/bin/env",
                          {"env", "-i", "HOME=" + home, "PATH=/usr/bin:/bin", "SHELL=/bin/sh", "/bin/sh", "-c",
                           CronCommand(line)},
                          "", error, true, true));
    EXPECT_EQ(run.Wait(), 0);
    // Cron mails whatever a job prints, so a good run must be silent on both streams.
    EXPECT_EQ(run.Output(), "");
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(run.ErrorLines().empty()) << run.ErrorLines().front();
    const std::vector<std::string> files = OutFiles();
    // One file means that report 7 did not run. The test stops here on any other count, as the
    // checks below read files[0].
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind("Doc3_", 0), 0u) << files[0];
    // The time of the run is not known beforehand, so the letters of the pattern matter only for
    // their length.
    EXPECT_EQ(files[0].size(), std::string("Doc3_YYYY_MM_DD_hh_mm_ss.pdf").size()) << files[0];
    // A PDF file begins with this signature, which shows that a document was written and not an
    // empty or partial file under the right name.
    EXPECT_EQ(ReadFile(m_out + "/" + files[0]).rfind("%PDF-", 0), 0u);
}

}  // namespace
