#pragma once

// Scheduled runs of the program: the stand-in for the system's task
// scheduler, on the user's crontab.
//
// - A task is two lines of the crontab: a marker comment "# <task name>" and
//   the line after it, "M H <day> * <weekday>" followed by the command that
//   starts the program with "-docid:<id>". The command sets the environment
//   variables of the task (single-quoted), names the program by its absolute
//   path in single quotes and sends the program's standard output to
//   /dev/null; standard error stays, so cron mails what a failed run writes
//   there. A "%" in the command is written "\%": cron reads a bare one as a
//   line end; a backslash is written "\\", as cron reads two as one.
// - Create replaces every entry of the same task name, or appends the entry
//   at the end; every other line of the crontab stays byte for byte. A task
//   is thus scheduled once, with the latest settings.
// - The crontab is read with `crontab -l` (exit 1 with "no crontab for" on
//   standard error is an empty crontab) and written with `crontab -`, the new
//   text on standard input. The program is started by its absolute path with
//   an argument vector: no shell, no PATH search. Create is true exactly when
//   `crontab -` exited 0.
// - An flock on "crontab.lock" in the lock folder spans the read, the edit
//   and the write, so two windows of the same user cannot lose each other's
//   entries.
// - A task whose fields are out of range, or whose texts would add fields,
//   lines or commands to the crontab, is refused: false, nothing started.
//
// Thread-safety: Create may be called from any thread; it blocks until the
// crontab program has ended (the program bounds itself).

#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class ETaskKind { Daily, Weekly, Monthly };

struct TaskSpec {
    ETaskKind kind = ETaskKind::Daily;
    int hour = 0;      // 0..23
    int minute = 0;    // 0..59
    int weekday = 0;   // weekly: 0 Sunday .. 6 Saturday
    int monthDay = 1;  // monthly: 1..31
    // The marker's text, unique per task; no CR, LF or "%".
    std::string taskName;
    // Absolute; no CR, LF or NUL.
    std::string programPath;
    // Decimal digits only.
    std::string docId;
    // Set for the program on its line, in this order; values without CR, LF or NUL.
    std::vector<std::pair<std::string, std::string>> environment;
};

class ITaskScheduler {
public:
    virtual ~ITaskScheduler() = default;
    // Schedules the task (see above); false when it was refused or failed.
    virtual bool Create(const TaskSpec& task) = 0;
};

// The two lines of the task, each with its line end; nullopt for a refused task.
std::optional<std::string> CrontabEntry(const TaskSpec& task);

// `crontab` without the task's old entries and with `entry` at its end.
std::string ReplaceCrontabEntry(const std::string& crontab, const TaskSpec& task, const std::string& entry);

// `text` as one word for sh, in single quotes, with "%" and "\" escaped for cron.
std::string CronShellWord(const std::string& text);

class CCrontabScheduler final : public ITaskScheduler {
public:
    // `crontabProgram` is an absolute path; the lock file is made in
    // `lockFolder` (created with its parents when missing).
    CCrontabScheduler(std::string crontabProgram, std::string lockFolder);
    // The system's crontab (TABULON_CRONTAB names another) and the
    // program's configuration folder.
    CCrontabScheduler();

    bool Create(const TaskSpec& task) override;

    // TABULON_CRONTAB when set, else /usr/bin/crontab.
    static std::string SystemCrontabProgram();

private:
    std::optional<std::string> ReadCrontab() const;
    bool WriteCrontab(const std::string& text) const;

    std::string m_program;
    std::string m_lockFolder;
};
