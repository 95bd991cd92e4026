#include "process/Process.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Writes everything or stops at the first failure (a reader that went away).
// SIGPIPE is held back on this thread meanwhile and a pending one discarded,
// so the caller survives a program that exits without reading.
void WriteInput(int fd, const std::string& input) {
    sigset_t pipeSet, oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    bool broken = false;
    size_t done = 0;
    while (done < input.size()) {
        const ssize_t n = write(fd, input.data() + done, input.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            broken = errno == EPIPE;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (broken && !sigismember(&oldSet, SIGPIPE)) {
        const timespec zero{};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
}

}  // namespace

int ProcessStatusFromWait(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return 1;
}

CChildProcess::~CChildProcess() {
    if (m_pid > 0) (void)Wait();
}

bool CChildProcess::Start(const std::string& path, const std::vector<std::string>& arguments,
                          const std::string& input, int& error) {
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
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = errno;
        return false;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    sigset_t noSignals, defaults;
    sigemptyset(&noSignals);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int result = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeFds[0]);
    if (result != 0) {
        close(pipeFds[1]);
        error = result;
        return false;
    }
    m_pid = pid;
    m_inputFd = pipeFds[1];
    m_input = input;
    return true;
}

int CChildProcess::Wait() {
    if (m_pid <= 0) return 1;
    if (m_inputFd >= 0) {
        WriteInput(m_inputFd, m_input);
        close(m_inputFd);
        m_inputFd = -1;
    }
    // The input may hold secrets: do not keep it longer than needed.
    m_input.assign(m_input.size(), '\0');
    m_input.clear();
    int waitStatus = 0;
    pid_t waited;
    do {
        waited = waitpid(m_pid, &waitStatus, 0);
    } while (waited < 0 && errno == EINTR);
    m_pid = -1;
    if (waited < 0) return 1;
    return ProcessStatusFromWait(waitStatus);
}
