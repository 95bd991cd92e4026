/*
 * Runs a child program over pipes in two steps. Start creates the pipes and the process and keeps
 * a copy of the input; nothing is written or read until Wait, which calls ExchangeWithChild to
 * serve the pipes and then reaps the child. A positive m_pid marks a child not yet reaped and
 * decides what Start, Wait and the destructor do; a descriptor of -1 is closed or was not asked
 * for. After Wait the object can start another program.
 */
#include "process/Process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

void DiscardPendingPipeSignal(const sigset_t& pipeSet) {
    // A zero time-out makes sigtimedwait return at once when no signal is pending.
    const timespec zero{};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
}

}  // namespace

// Exit code 3 gives 3; an end by SIGKILL (9) gives 137.
int ProcessStatusFromWait(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return 1;
}

CChildProcess::~CChildProcess() {
    if (m_pid > 0) (void)Wait();
}

bool CChildProcess::Start(const std::string& path, const std::vector<std::string>& arguments,
                          const std::string& input, int& error, bool captureErrors, bool captureOutput) {
    error = 0;
    if (m_pid > 0) {
        error = EBUSY;
        return false;
    }
    if (path.empty() || path[0] != '/' || arguments.empty()) {
        error = EINVAL;
        return false;
    }
    int pipeFds[2];
    // With O_CLOEXEC the child keeps just the dup2 copies. Were it to inherit the write end of its
    // own input pipe, it would not see the end of its input.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = errno;
        return false;
    }
    int errorFds[2] = {-1, -1};
    int outputFds[2] = {-1, -1};
    const auto closeAll = [&] {
        for (int fd : {pipeFds[0], pipeFds[1], errorFds[0], errorFds[1], outputFds[0], outputFds[1]}) {
            if (fd >= 0) close(fd);
        }
    };
    if ((captureErrors && pipe2(errorFds, O_CLOEXEC) != 0) || (captureOutput && pipe2(outputFds, O_CLOEXEC) != 0)) {
        // errno is read before closeAll, since close may change it.
        error = errno;
        closeAll();
        return false;
    }
    // The pointers refer to the caller's strings, which live until posix_spawn has returned.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    if (captureOutput) posix_spawn_file_actions_adddup2(&actions, outputFds[1], STDOUT_FILENO);
    if (captureErrors) posix_spawn_file_actions_adddup2(&actions, errorFds[1], STDERR_FILENO);
    sigset_t noSignals, defaults;
    sigemptyset(&noSignals);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // The signal mask and ignored signals survive an exec, so both are reset for the child.
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int result = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child's ends are closed here. A write end left open would keep the output pipes from
    // reaching their end, and ExchangeWithChild would not finish.
    close(pipeFds[0]);
    if (captureErrors) close(errorFds[1]);
    if (captureOutput) close(outputFds[1]);
    if (result != 0) {
        close(pipeFds[1]);
        if (captureErrors) close(errorFds[0]);
        if (captureOutput) close(outputFds[0]);
        // posix_spawn returns the error number instead of setting errno.
        error = result;
        return false;
    }
    m_pid = pid;
    m_inputFd = pipeFds[1];
    m_errorFd = errorFds[0];
    m_outputFd = outputFds[0];
    m_input = input;
    m_errorOutput.clear();
    m_output.clear();
    m_outputTruncated = false;
    return true;
}

int CChildProcess::Wait() {
    if (m_pid <= 0) return 1;
    // This comes before waitpid, because a child stuck on a full output pipe would not exit.
    ExchangeWithChild();
    // The input may hold secrets: do not keep it longer than needed.
    m_input.assign(m_input.size(), '\0');
    m_input.clear();
    int waitStatus = 0;
    pid_t waited;
    do {
        waited = waitpid(m_pid, &waitStatus, 0);
    } while (waited < 0 && errno == EINTR);
    // Reset even when waitpid failed, so the destructor does not wait again.
    m_pid = -1;
    if (waited < 0) return 1;
    return ProcessStatusFromWait(waitStatus);
}

namespace {

// Reads what is there into `kept` up to `limit`; closes `fd` at its end.
// True when bytes past the limit were dropped.
bool DrainInto(int& fd, std::string& kept, size_t limit) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
        // With 65000 bytes kept, a limit of 65536 and 4096 read, room is 536: that many are
        // appended and the result is true. At the limit reading goes on, so the child does not
        // block.
        const size_t room = limit - std::min(limit, kept.size());
        kept.append(buffer, std::min(room, static_cast<size_t>(n)));
        return static_cast<size_t>(n) > room;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(fd);
        fd = -1;
    }
    return false;
}

}  // namespace

// Feeds the input and drains the captured output and error together, so a
// program that writes much before it reads cannot block either side. SIGPIPE
// is held back on this thread meanwhile and a pending one discarded, so the
// caller survives a program that exits without reading.
void CChildProcess::ExchangeWithChild() {
    sigset_t pipeSet, oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    bool broken = false;
    size_t written = 0;
    // POLLOUT promises some room, not enough for the whole input; a blocking write could stall
    // while the child's output fills up.
    if (m_inputFd >= 0) fcntl(m_inputFd, F_SETFL, fcntl(m_inputFd, F_GETFL) | O_NONBLOCK);
    while (m_inputFd >= 0 || m_errorFd >= 0 || m_outputFd >= 0) {
        if (m_inputFd >= 0 && written == m_input.size()) {
            close(m_inputFd);
            m_inputFd = -1;
            // Back to the loop condition: with three descriptors of -1, poll would wait forever.
            continue;
        }
        pollfd fds[3] = {{m_inputFd, POLLOUT, 0}, {m_errorFd, POLLIN, 0}, {m_outputFd, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Tests for any event, so an error on the pipe also leads to write, which then reports
        // EPIPE.
        if (m_inputFd >= 0 && fds[0].revents != 0) {
            const ssize_t n = write(m_inputFd, m_input.data() + written, m_input.size() - written);
            if (n >= 0) {
                written += static_cast<size_t>(n);
            } else if (errno != EINTR && errno != EAGAIN) {
                broken = broken || errno == EPIPE;
                close(m_inputFd);
                m_inputFd = -1;
            }
        }
        if (m_errorFd >= 0 && fds[1].revents != 0) (void)DrainInto(m_errorFd, m_errorOutput, kMaxErrorOutput);
        if (m_outputFd >= 0 && fds[2].revents != 0 && DrainInto(m_outputFd, m_output, kMaxOutput)) {
            m_outputTruncated = true;
        }
    }
    // Closes what is still open when poll failed and ended the loop early.
    for (int* fd : {&m_inputFd, &m_errorFd, &m_outputFd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    // If the caller had SIGPIPE blocked already, a pending one may be its own and stays. Otherwise
    // it must be taken before the old mask returns, or it would be delivered.
    if (broken && !sigismember(&oldSet, SIGPIPE)) DiscardPendingPipeSignal(pipeSet);
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
}

// An error output of "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> CChildProcess::ErrorLines() const {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < m_errorOutput.size()) {
        size_t end = m_errorOutput.find('\n', start);
        if (end == std::string::npos) end = m_errorOutput.size();
        lines.push_back(m_errorOutput.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
