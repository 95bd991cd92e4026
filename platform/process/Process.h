#pragma once

// Starting a helper program and waiting for it, the way the report job hands
// a mail to the mail program.
//
// - The program is given by an absolute path and started directly with an
//   argument vector: no shell reads the arguments and no PATH search is made.
// - Its standard input is a pipe that carries `input` and is then closed; its
//   standard output is ours unless the caller asks to capture it (Start's
//   `captureOutput`): then Wait collects it (up to kMaxOutput bytes; the rest
//   is read and dropped, and OutputTruncated says so) and Output returns it
//   unchanged. Its standard error is ours unless the caller asks to capture
//   it (Start's `captureErrors`): then Wait collects it (up to
//   kMaxErrorOutput bytes; the rest is read and dropped) and ErrorLines
//   returns it line by line. It gets our environment, with the signal mask
//   emptied and SIGPIPE back to its default.
// - Wait blocks without a time limit (the program bounds itself). The status
//   is the exit code when the program exited, 128 + the signal number when a
//   signal ended it, and 1 when waiting failed; it is never negative.
//
// Thread-safety: one CChildProcess is used by one thread. Wait keeps a
// SIGPIPE from a program that stops reading to this thread and discards it.

#include <string>
#include <sys/types.h>
#include <vector>

class CChildProcess {
public:
    CChildProcess() = default;
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;
    // Waits for a program that was started and not yet waited for.
    ~CChildProcess();

    // Starts `path` with `arguments` (argv[0] included). False when it could
    // not be started (not absolute, missing, not executable, no resources);
    // `error` then holds the errno value.
    bool Start(const std::string& path, const std::vector<std::string>& arguments, const std::string& input,
               int& error, bool captureErrors = false, bool captureOutput = false);

    // Writes the input, closes the pipe, reads the captured standard output
    // and error until the program closes them, and waits for the end; the status as
    // described above. 1 when nothing was started.
    int Wait();

    // The captured standard error after Wait, split at line ends (without
    // them); a last line without its end counts too. Empty when not captured.
    std::vector<std::string> ErrorLines() const;

    // The captured standard output after Wait, byte for byte; empty when not
    // captured. True when the program wrote more than was kept.
    const std::string& Output() const { return m_output; }
    bool OutputTruncated() const { return m_outputTruncated; }

    pid_t Pid() const { return m_pid; }

    static constexpr size_t kMaxErrorOutput = 64 * 1024;
    static constexpr size_t kMaxOutput = 4 * 1024 * 1024;

private:
    void ExchangeWithChild();

    pid_t m_pid = -1;
    int m_inputFd = -1;
    int m_errorFd = -1;
    int m_outputFd = -1;
    std::string m_input;
    std::string m_errorOutput;
    std::string m_output;
    bool m_outputTruncated = false;
};

// Maps a wait status to the status above.
int ProcessStatusFromWait(int waitStatus);
