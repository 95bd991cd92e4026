#pragma once

// The "Schedule Task for Report Delivery" dialog's decisions: the time, the
// kind (daily, weekly, monthly), the weekday and the day of the month, the
// label naming the account the task runs as, "Customize Task(s)..." and OK.
//
// The task is an entry in the user's crontab (ITaskScheduler): cron runs it
// as the crontab's owner, so no password is asked for or kept. Every field
// the chosen kind uses is checked before anything is started, since an
// unchecked text would add schedule fields or commands to the crontab.

#include "gui/logic/Ports.h"
#include "gui/logic/Services.h"
#include "scheduler/TaskScheduler.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gui {

// Schedule kinds, as the radio group counts them.
inline constexpr int kScheduleDaily = 0;
inline constexpr int kScheduleWeekly = 1;
inline constexpr int kScheduleMonthly = 2;
// Weekday box entries are Monday (0) to Sunday (6).
inline constexpr int kWeekdayCount = 7;

using TaskEnvironment = std::vector<std::pair<std::string, std::string>>;

// The variables of the window's own environment that choose the store, the
// key pair and the trust file; the scheduled run gets the same ones. Cron
// starts it in the home folder, so a relative path is made absolute against
// `currentDirectory`, the window's folder (kept as it is when that is empty).
TaskEnvironment ScheduledRunEnvironment(const std::function<const char*(const char*)>& lookup,
                                        const std::string& currentDirectory = {});

// The label under the fields: the account the task runs as.
std::string RunAsLabel(const IEnv& env);

// The task of the report in cron's terms; nullopt when a field that the kind
// uses is malformed, the user name or domain cannot be read or holds what the
// marker cannot, or the program's path is unknown.
std::optional<TaskSpec> MakeTaskSpec(int kind, const std::string& time, int weekdayPosition, const std::string& day,
                                     const std::string& reportId, const IEnv& env, const TaskEnvironment& environment);

// Makes the task; false when it was refused or the crontab was not written.
bool CreateScheduledTask(int kind, const std::string& time, int weekdayPosition, const std::string& day,
                         const std::string& reportId, const IEnv& env, const TaskEnvironment& environment,
                         ITaskScheduler& scheduler);

struct DeliveryTaskControls {
    ITextEdit& time;
    ICheck& daily;
    ICheck& weekly;
    ICheck& monthly;
    IComboBox& weekday;
    ITextEdit& day;
    IStatic& runAs;
};

class CDeliveryTaskLogic final : private ICheckEvents {
public:
    // `crontabProgram` is what "Customize Task(s)..." opens the crontab with.
    CDeliveryTaskLogic(DeliveryTaskControls controls, IMessageBoxes& boxes, const IEnv& env, IShell& shell,
                       ITaskScheduler& scheduler, std::string reportId, TaskEnvironment environment,
                       std::string crontabProgram);
    CDeliveryTaskLogic(const CDeliveryTaskLogic&) = delete;
    CDeliveryTaskLogic& operator=(const CDeliveryTaskLogic&) = delete;

    // Defaults ("23:59", daily, Monday, day 1), limits, the label; the
    // weekday box and the day disabled.
    void OnInitDialog();
    // The crontab in the user's editor in a terminal; the dialog stays open.
    // Without a terminal program a box says what is missing.
    void OnCustomize();
    // Creates the task and says how it went. True when the dialog is to close.
    bool OnOK();

    // The kind the radio buttons show.
    int Kind() const;

private:
    // A radio button was clicked.
    void OnClicked() override;
    // What is wrong with the time, or the day of a monthly task; nullopt when both are fine.
    std::optional<std::string> FieldProblem() const;
    void EnableForKind();

    DeliveryTaskControls m_controls;
    IMessageBoxes& m_boxes;
    const IEnv& m_env;
    IShell& m_shell;
    ITaskScheduler& m_scheduler;
    std::string m_reportId;
    TaskEnvironment m_environment;
    std::string m_crontabProgram;
};

}  // namespace gui
