/*
 * Turns the fields of the schedule dialog into one TaskSpec and hands it to the scheduler.
 * OnInitDialog comes first: it sets the defaults and binds the radio buttons, whose clicks then
 * enable the field that the chosen kind uses. OnOK asks FieldProblem first, so that a malformed
 * time or day is named, then goes through CreateScheduledTask to MakeTaskSpec, which checks the
 * fields again together with the account names, the report id and the program path.
 */
#include "gui/logic/DeliveryTaskLogic.h"

#include "gui/logic/Texts.h"

#include <array>
#include <string_view>

namespace gui {

namespace {

// The names that decide what the scheduled run reads: the store, the key
// pair, the configuration folder (both default there) and the trust file.
constexpr std::array<const char*, 4> kStoreVariables = {"TABULON_REGISTRY", "TABULON_CREDKEY_DIR", "XDG_CONFIG_HOME",
                                                        "TABULON_CA_FILE"};

// Cron's weekday numbers of the box's positions, Monday first; anything
// else is Sunday.
constexpr std::array<int, 6> kCronWeekdays = {1, 2, 3, 4, 5, 6};
constexpr int kCronSunday = 0;

// Takes one or two plain digits; empty, longer, signed or spaced text gives nullopt. The length
// check also keeps the sum from overflowing: "59" gives 5, then 5 * 10 + 9 = 59.
std::optional<int> Digits(const std::string& text) {
    if (text.empty() || text.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "H:MM" or "HH:MM", 0:00 to 23:59.
bool ParseTime(const std::string& text, int& hour, int& minute) {
    const size_t colon = text.find(':');
    // Exactly two characters must follow the first colon: "7:05" leaves 4 - 1 - 1 = 2 and passes,
    // "7:5" leaves 1 and is refused.
    if (colon == std::string::npos || colon == 0 || colon > 2 || text.size() - colon - 1 != 2) return false;
    const std::optional<int> h = Digits(text.substr(0, colon));
    const std::optional<int> m = Digits(text.substr(colon + 1));
    if (!h || !m || *h > 23 || *m > 59) return false;
    // Written only after every check has passed, so a refused text leaves the caller's values as
    // they were.
    hour = *h;
    minute = *m;
    return true;
}

// A line break would end a crontab entry, and cron reads a bare "%" in a command as a newline. The
// explicit length 4 keeps the NUL in the searched set; without it the literal would end before it.
bool IsMarkerPart(const std::string& text) {
    return !text.empty() && text.find_first_of(std::string("\r\n%\0", 4)) == std::string::npos;
}

// The id stays text and is never converted, so its length is free and leading zeros survive.
bool IsReportId(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// `text` with its first "%s" replaced by `value`.
std::string Fill(std::string text, const std::string& value) {
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

MsgBox Box(ETextId text, EMsgIcon icon) {
    return MsgBox{std::string(Text(text)), std::string(Text(ETextId::Caption)), EMsgButtons::Ok, icon};
}

}  // namespace

TaskEnvironment ScheduledRunEnvironment(const std::function<const char*(const char*)>& lookup,
                                        const std::string& currentDirectory) {
    TaskEnvironment environment;
    for (const char* name : kStoreVariables) {
        const char* value = lookup(name);
        // An empty variable is treated like an unset one and left out; this also guarantees that
        // path[0] below is a real character.
        if (value == nullptr || value[0] == '\0') continue;
        std::string path(value);
        // The program takes only an absolute configuration home, in both runs.
        const bool configHome = std::string_view(name) == "XDG_CONFIG_HOME";
        // With the folder "/home/ann", "keys" becomes "/home/ann/keys"; with "/" it becomes
        // "/keys", without a doubled slash. back() needs the emptiness test before it.
        if (path[0] != '/' && !configHome && !currentDirectory.empty()) {
            path = currentDirectory + (currentDirectory.back() == '/' ? "" : "/") + path;
        }
        environment.emplace_back(name, std::move(path));
    }
    return environment;
}

std::string RunAsLabel(const IEnv& env) {
    const std::optional<std::string> user = env.UserName();
    if (!user) return std::string(Text(ETextId::ScheduleRunsAsCurrentUser));
    // Linux names an account by its user name; the host tells the
    // machine whose crontab holds the task.
    const std::optional<std::string> host = env.Domain();
    std::string label(Text(host ? ETextId::ScheduleRunsAsUserOnHost : ETextId::ScheduleRunsAsUser));
    // Each Fill uses up the first "%s" still left, so the user must go in before the host.
    label = Fill(label, *user);
    if (host) label = Fill(label, *host);
    return label;
}

std::optional<TaskSpec> MakeTaskSpec(int kind, const std::string& time, int weekdayPosition, const std::string& day,
                                     const std::string& reportId, const IEnv& env, const TaskEnvironment& environment) {
    const std::optional<std::string> user = env.UserName();
    const std::optional<std::string> domain = env.Domain();
    // Both names become part of the task name, so a missing host refuses the task here, while
    // RunAsLabel merely shortens its label.
    if (!user || !domain || !IsMarkerPart(*user) || !IsMarkerPart(*domain) || !IsReportId(reportId)) {
        return std::nullopt;
    }
    TaskSpec task;
    if (!ParseTime(time, task.hour, task.minute)) return std::nullopt;
    if (kind == kScheduleDaily) {
        task.kind = ETaskKind::Daily;
    } else if (kind == kScheduleWeekly) {
        task.kind = ETaskKind::Weekly;
        // Position 0 gives 1 (Monday) and 5 gives 6 (Saturday). Position 6 lies past the table and
        // gives 0 (Sunday), as does a negative position.
        task.weekday = weekdayPosition >= 0 && weekdayPosition < static_cast<int>(kCronWeekdays.size())
                           ? kCronWeekdays[static_cast<size_t>(weekdayPosition)]
                           : kCronSunday;
    } else {
        task.kind = ETaskKind::Monthly;
        // An empty day runs on the first, as before.
        const std::optional<int> monthDay = day.empty() ? std::optional<int>(1) : Digits(day);
        if (!monthDay || *monthDay < 1 || *monthDay > 31) return std::nullopt;
        task.monthDay = *monthDay;
    }
    // The schedule is not part of the name: host "pc1", user "ann" and report "12" end in
    // "_pc1_ann_12" for every kind and time.
    task.taskName = "VeltraneKVTabulon\\VeltraneKVReport_" + *domain + "_" + *user + "_" + reportId;
    task.programPath = env.ProgramPath();
    if (task.programPath.empty()) return std::nullopt;
    task.docId = reportId;
    task.environment = environment;
    return task;
}

bool CreateScheduledTask(int kind, const std::string& time, int weekdayPosition, const std::string& day,
                         const std::string& reportId, const IEnv& env, const TaskEnvironment& environment,
                         ITaskScheduler& scheduler) {
    const std::optional<TaskSpec> task = MakeTaskSpec(kind, time, weekdayPosition, day, reportId, env, environment);
    // The scheduler is not called without a complete spec; the result does not tell a refused spec
    // from a failed Create.
    return task && scheduler.Create(*task);
}

// The controls and services are kept as references and must outlive this object; the id,
// environment and program name are its own.
CDeliveryTaskLogic::CDeliveryTaskLogic(DeliveryTaskControls controls, IMessageBoxes& boxes, const IEnv& env,
                                       IShell& shell, ITaskScheduler& scheduler, std::string reportId,
                                       TaskEnvironment environment, std::string crontabProgram)
    : m_controls(controls),
      m_boxes(boxes),
      m_env(env),
      m_shell(shell),
      m_scheduler(scheduler),
      m_reportId(std::move(reportId)),
      m_environment(std::move(environment)),
      m_crontabProgram(std::move(crontabProgram)) {}

void CDeliveryTaskLogic::OnInitDialog() {
    m_controls.time.LimitToField(EField::ScheduleTime);
    m_controls.day.LimitToField(EField::ScheduleDay);
    m_controls.time.SetText("23:59");
    m_controls.day.SetText("1");
    m_controls.daily.SetCheck(true);
    m_controls.weekly.SetCheck(false);
    m_controls.monthly.SetCheck(false);
    // All three buttons report to the same OnClicked, which is not told which one spoke; Kind
    // reads their state again.
    for (ICheck* radio : {&m_controls.daily, &m_controls.weekly, &m_controls.monthly}) radio->BindCheckEvents(this);
    m_controls.weekday.ResetContent();
    // The seven weekday texts must follow one another in ETextId from Monday on, since the
    // position is added to the first.
    for (int position = 0; position < kWeekdayCount; ++position) {
        m_controls.weekday.InsertString(position, std::string(Text(static_cast<ETextId>(
                                                      static_cast<int>(ETextId::Monday) + position))));
    }
    m_controls.weekday.SetCurSel(0);
    m_controls.runAs.SetText(RunAsLabel(m_env));
    EnableForKind();
}

// Daily is the answer when neither other button is checked, so the result is always a valid kind.
int CDeliveryTaskLogic::Kind() const {
    if (m_controls.weekly.GetCheck()) return kScheduleWeekly;
    if (m_controls.monthly.GetCheck()) return kScheduleMonthly;
    return kScheduleDaily;
}

void CDeliveryTaskLogic::EnableForKind() {
    const int kind = Kind();
    m_controls.weekday.Enable(kind == kScheduleWeekly);
    m_controls.day.Enable(kind == kScheduleMonthly);
}

void CDeliveryTaskLogic::OnClicked() { EnableForKind(); }

void CDeliveryTaskLogic::OnCustomize() {
    const std::string terminal = "x-terminal-emulator";
    // The first "-e" tells the terminal which command to run; the second is crontab's own edit
    // option.
    if (m_shell.OpenInTerminal({terminal, "-e", m_crontabProgram, "-e"})) return;
    m_boxes.Show({Fill(std::string(Text(ETextId::TerminalMissing)), terminal), std::string(Text(ETextId::Caption)),
                  EMsgButtons::Ok, EMsgIcon::Warning});
}

// Repeats the time and day rules of MakeTaskSpec, so change both together. The weekday needs no
// check, as every position maps to some day.
std::optional<std::string> CDeliveryTaskLogic::FieldProblem() const {
    const std::string time = m_controls.time.GetText();
    int hour = 0;
    int minute = 0;
    if (!ParseTime(time, hour, minute)) return Fill(std::string(Text(ETextId::TaskTimeMalformed)), time);
    if (Kind() == kScheduleMonthly) {
        const std::string day = m_controls.day.GetText();
        const std::optional<int> monthDay = day.empty() ? std::optional<int>(1) : Digits(day);
        if (!monthDay || *monthDay < 1 || *monthDay > 31) {
            return Fill(std::string(Text(ETextId::TaskDayMalformed)), day);
        }
    }
    return std::nullopt;
}

bool CDeliveryTaskLogic::OnOK() {
    // A field the administrator can mend is named with the form it takes.
    if (const std::optional<std::string> problem = FieldProblem()) {
        MsgBox box = Box(ETextId::TaskCreationFailed, EMsgIcon::Error);
        box.text += "\n" + *problem;
        m_boxes.Show(box);
        return false;
    }
    const bool created = CreateScheduledTask(Kind(), m_controls.time.GetText(), m_controls.weekday.GetCurSel(),
                                             m_controls.day.GetText(), m_reportId, m_env, m_environment, m_scheduler);
    if (created) {
        m_boxes.Show(Box(ETextId::TaskCreated, EMsgIcon::Information));
        return true;
    }
    // The fields have passed by now, so the cause lies in the names, the id, the program path or
    // the scheduler, and no field is named.
    m_boxes.Show(Box(ETextId::TaskCreationFailed, EMsgIcon::Error));
    return false;
}

}  // namespace gui
