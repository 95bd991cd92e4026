/*
 * Schedules program runs by rewriting the user's crontab. A task is first validated and turned
 * into a two-line entry; then, under a file lock, the current crontab is read through a child
 * process, stripped of the task's old entry, extended with the new one and piped back. A failure
 * at any step ends the run before the write, so an unreadable crontab is not overwritten. The text
 * functions are free of I/O and can be used apart from the scheduler.
 */
#include "scheduler/TaskScheduler.h"

#include "folders/UserFolders.h"
#include "process/Process.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kLockFile = "crontab.lock";

// The explicit length 3 puts the NUL into the search set; without it the literal would end before
// that character.
bool HasLineBreak(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

// Empty text fails too. The id goes into the command without quotes, so nothing but digits may
// pass.
bool IsDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Names are written unquoted in front of "=", where sh accepts an assignment only for letters,
// digits and underscores with no leading digit.
bool IsVariableName(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool IsValid(const TaskSpec& task) {
    if (task.hour < 0 || task.hour > 23 || task.minute < 0 || task.minute > 59) return false;
    // The day fields are checked just for the kind that uses them; a daily task may carry any
    // weekday or monthDay.
    if (task.kind == ETaskKind::Weekly && (task.weekday < 0 || task.weekday > 6)) return false;
    if (task.kind == ETaskKind::Monthly && (task.monthDay < 1 || task.monthDay > 31)) return false;
    if (task.taskName.empty() || HasLineBreak(task.taskName) || task.taskName.find('%') != std::string::npos) {
        return false;
    }
    if (task.programPath.empty() || task.programPath[0] != '/' || HasLineBreak(task.programPath)) return false;
    if (!IsDigits(task.docId)) return false;
    for (const auto& [name, value] : task.environment) {
        if (!IsVariableName(name) || HasLineBreak(value)) return false;
    }
    return true;
}

// Shared by the writer and by the search for old entries, so both must keep the same text. The
// leading space and the full id stop id 12 from matching a line that ends with id 112.
std::string CommandTail(const TaskSpec& task) { return " -docid:" + task.docId + " >/dev/null"; }

// Creates `folder` and its missing parents, private to the user.
bool MakeFolders(const std::string& folder) {
    // Starting at 1 skips the root slash: "/a/b" makes "/a", then "/a/b" once no slash is left. A
    // folder that exists already counts as success.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

// Holds an exclusive lock for the lifetime of the object. The constructor cannot return a failure,
// so callers must ask Held() before they rely on the lock.
class CFolderLock {
public:
    explicit CFolderLock(const std::string& folder) {
        if (folder.empty() || !MakeFolders(folder)) return;
        const std::string path = folder + "/" + kLockFile;
        // O_CLOEXEC keeps the descriptor out of the programs started under the lock; an inherited
        // copy would keep the lock alive after this object closes its own.
        m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) return;
        int result;
        // A signal can interrupt the blocking wait; that is no failure, so the wait starts again.
        while ((result = flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (result != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~CFolderLock() {
        // Closing the descriptor releases the lock. The file itself stays for the next run.
        if (m_fd >= 0) close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace

std::string CronShellWord(const std::string& text) {
    std::string word = "'";
    for (char c : text) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the word is closed, an escaped quote
            // is added and the word is reopened: it's becomes 'it'\''s'.
            word += "'\\''";
        } else if (c == '%' || c == '\\') {
            // Cron reads "\%" as "%" and "\\" as "\" before sh sees the line.
            word += '\\';
            word += c;
        } else {
            word += c;
        }
    }
    return word + "'";
}

// Cron wants the minute before the hour: a weekly task at 07:05 on weekday 1 starts with "5 7 * *
// 1". Validation comes first because the name and the id are inserted as they are.
std::optional<std::string> CrontabEntry(const TaskSpec& task) {
    if (!IsValid(task)) return std::nullopt;
    std::string line = std::to_string(task.minute) + " " + std::to_string(task.hour) + " ";
    switch (task.kind) {
    case ETaskKind::Daily:
        line += "* * *";
        break;
    case ETaskKind::Weekly:
        line += "* * " + std::to_string(task.weekday);
        break;
    case ETaskKind::Monthly:
        line += std::to_string(task.monthDay) + " * *";
        break;
    }
    // Assignments in front of a command apply to that command alone, so other crontab lines do not
    // see them.
    for (const auto& [name, value] : task.environment) line += " " + name + "=" + CronShellWord(value);
    line += " " + CronShellWord(task.programPath) + CommandTail(task);
    return "# " + task.taskName + "\n" + line + "\n";
}

std::string ReplaceCrontabEntry(const std::string& crontab, const TaskSpec& task, const std::string& entry) {
    const std::string marker = "# " + task.taskName;
    const std::string tail = CommandTail(task);
    std::string kept;
    bool dropNext = false;
    size_t start = 0;
    while (start < crontab.size()) {
        size_t end = crontab.find('\n', start);
        // `next` lies behind the line feed while `end` excludes it: comparisons use the bare line,
        // and copying takes the original bytes with their line end.
        const size_t next = end == std::string::npos ? crontab.size() : end + 1;
        if (end == std::string::npos) end = crontab.size();
        const std::string line = crontab.substr(start, end - start);
        // The flag is good for one line. The line behind a marker is dropped only if it ends with
        // this task's tail; otherwise it is kept, even though the marker is gone.
        const bool wasDropping = dropNext;
        dropNext = false;
        if (line == marker) {
            dropNext = true;  // our entry's line follows its marker
        } else if (!(wasDropping && line.size() >= tail.size() &&
                     line.compare(line.size() - tail.size(), tail.size(), tail) == 0)) {
            kept.append(crontab, start, next - start);
        }
        start = next;
    }
    // A last line without a line feed would otherwise run into the new marker.
    if (!kept.empty() && kept.back() != '\n') kept += '\n';
    return kept + entry;
}

CCrontabScheduler::CCrontabScheduler(std::string crontabProgram, std::string lockFolder)
    : m_program(std::move(crontabProgram)), m_lockFolder(std::move(lockFolder)) {}

CCrontabScheduler::CCrontabScheduler() : CCrontabScheduler(SystemCrontabProgram(), userfolders::AppConfigFolder()) {}

std::string CCrontabScheduler::SystemCrontabProgram() {
    // A variable that is set but empty counts as not set.
    if (const char* named = std::getenv("TABULON_CRONTAB"); named != nullptr && named[0] != '\0') return named;
    return "/usr/bin/crontab";
}

// An empty string means there is no crontab yet; nullopt means its content is unknown. Callers
// must keep the two apart, since writing after an unknown read would erase the user's lines.
std::optional<std::string> CCrontabScheduler::ReadCrontab() const {
    CChildProcess process;
    int error = 0;
    if (!process.Start(m_program, {m_program, "-l"}, "", error, true, true)) return std::nullopt;
    const int status = process.Wait();
    if (status == 0) {
        // A crontab cut at the capture's limit would lose lines when written back.
        if (process.OutputTruncated()) return std::nullopt;
        return process.Output();
    }
    // Exit code 1 alone is not enough, as other errors may use it too; the message must confirm
    // that the crontab is missing.
    if (status == 1) {
        for (const std::string& line : process.ErrorLines()) {
            if (line.find("no crontab for") != std::string::npos) return std::string();
        }
    }
    return std::nullopt;
}

bool CCrontabScheduler::WriteCrontab(const std::string& text) const {
    CChildProcess process;
    int error = 0;
    if (!process.Start(m_program, {m_program, "-"}, text, error, true)) return false;
    return process.Wait() == 0;
}

bool CCrontabScheduler::Create(const TaskSpec& task) {
    const std::optional<std::string> entry = CrontabEntry(task);
    // Checked ahead of the lock, so a refused task creates neither the folder nor the lock file.
    if (!entry || m_program.empty() || m_program[0] != '/') return false;
    // Lives until the function returns and so covers both the read and the write. Reading before
    // taking the lock could bring back an outdated crontab.
    CFolderLock lock(m_lockFolder);
    if (!lock.Held()) return false;
    const std::optional<std::string> crontab = ReadCrontab();
    if (!crontab) return false;
    return WriteCrontab(ReplaceCrontabEntry(*crontab, task, *entry));
}
