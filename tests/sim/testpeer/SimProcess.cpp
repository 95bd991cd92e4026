/*
 * Runs a child process with its standard output and error joined in one non-blocking pipe, and
 * gathers what it writes in m_output. Start spawns the child and calls Drain until a READY line is
 * complete; Wait and Stop then repeat Reap until the child is gone. A positive m_pid marks a child
 * not yet reaped, and a non-negative m_stdout a pipe not yet at its end. The two change
 * separately, since a child can close its output before it exits.
 */
#include "testpeer/SimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

extern char** environ;

namespace testpeer {

using Clock = std::chrono::steady_clock;

namespace {

int MillisecondsLeft(Clock::time_point deadline) {
    // Clamped at 0 because poll takes a negative time-out as "wait for ever"; the cast truncates,
    // so 0.4 ms left counts as 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

SimProcess::~SimProcess() { Stop(); }

bool SimProcess::Start(const std::string& program, const std::vector<std::string>& args,
                       std::chrono::milliseconds limit, std::string& error) {
    Stop();
    m_output.clear();
    m_readyWords.clear();
    int pipeEnds[2];
    // O_CLOEXEC keeps the original pipe ends out of the child; the copies that dup2 puts on
    // descriptors 1 and 2 do not carry the flag and survive the exec.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or read would never return 0 and the end of the
    // child's output would go unseen.
    close(pipeEnds[1]);
    m_stdout = pipeEnds[0];
    // posix_spawn returns the error number itself, so the text comes from `spawned` and not from
    // errno.
    if (spawned != 0) {
        m_pid = -1;
        close(m_stdout);
        m_stdout = -1;
        error = "cannot start " + program + ": " + std::strerror(spawned);
        return false;
    }
    // Drain reads until nothing is left; without O_NONBLOCK its last read would block there.
    fcntl(m_stdout, F_SETFL, fcntl(m_stdout, F_GETFL) | O_NONBLOCK);

    const auto deadline = Clock::now() + limit;
    for (;;) {
        // Each round scans from the start, so a line that arrives in pieces counts once its
        // newline is in: "READY 12" and then "34\n" give the word "1234".
        size_t start = 0;
        for (size_t end; (end = m_output.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = m_output.substr(start, end - start);
            if (line.rfind("READY ", 0) != 0) continue;
            std::istringstream words(line.substr(6));
            for (std::string word; words >> word;) m_readyWords.push_back(word);
            return true;
        }
        // Tested after the scan, so a READY line written just before the output closed still
        // counts as success.
        if (m_stdout < 0) {
            Reap(true);
            error = program + " ended before it was ready (exit code " + std::to_string(m_status) + "); its output: " +
                    m_output;
            return false;
        }
        const size_t before = m_output.size();
        Drain(std::chrono::milliseconds(MillisecondsLeft(deadline)));
        if (m_output.size() == before && m_stdout >= 0) {
            error = program + " was not ready in time; its output: " + m_output;
            Stop();
            return false;
        }
    }
}

void SimProcess::Drain(std::chrono::milliseconds limit) {
    if (m_stdout < 0) return;
    pollfd entry{m_stdout, POLLIN, 0};
    // poll reports a hang-up even though only POLLIN is asked for, so a closed pipe gets through
    // to the read that returns 0.
    if (poll(&entry, 1, static_cast<int>(limit.count())) <= 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(m_stdout, buffer, sizeof buffer);
        if (n > 0) {
            m_output.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            close(m_stdout);
            m_stdout = -1;
        }
        return;
    }
}

bool SimProcess::Reap(bool block) {
    if (m_pid <= 0) return true;
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0) return false;
    // Exit code 3 gives 3, death by SIGTERM (15) gives 143, and a failed waitpid gives -1.
    m_status = reaped < 0 ? -1 : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    m_pid = -1;
    return true;
}

int SimProcess::Wait(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!Reap(false)) {
        if (Clock::now() >= deadline) {
            Stop();
            return -1;
        }
        if (m_stdout >= 0) {
            // The pipe is emptied while waiting, because a child that fills it would block in its
            // write and never exit. Slices of at most 100 ms let Reap look in between.
            Drain(std::chrono::milliseconds(std::min(MillisecondsLeft(deadline), 100)));
        } else {
            usleep(20000);
        }
    }
    // Picks up what the child wrote between the last Drain and its exit.
    Drain(std::chrono::milliseconds(0));
    return m_status;
}

int SimProcess::Stop() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!Reap(false) && Clock::now() < deadline) usleep(10000);
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            Reap(true);
        }
    }
    // The rest of the output is read before the pipe is closed, so Output() still has the child's
    // last words after a stop.
    if (m_stdout >= 0) {
        Drain(std::chrono::milliseconds(0));
        if (m_stdout >= 0) close(m_stdout);
        m_stdout = -1;
    }
    return m_status;
}

}  // namespace testpeer
