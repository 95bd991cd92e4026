#pragma once

// A simulator run as a process of its own for one test: started with an
// argument vector (posix_spawn, no shell, no PATH search), it is ready once it
// prints a line "READY ..." on its standard output (its standard error goes
// to the same pipe); it ends by itself (idle
// time-out or connection count) or is stopped by the fixture, which never
// leaves it running:
//
//     testpeer::SimProcess sim;
//     ASSERT_TRUE(sim.Start(TABULON_RSIM, {"--address", a, "--scenario", f}, 10s, error)) << error;
//     ... sim.ReadyWords() holds the words after READY ...
//     EXPECT_EQ(sim.Wait(20s), 0) << sim.Output();
//
// Thread-safety: one thread uses a fixture.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testpeer {

class SimProcess {
public:
    SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    // Stops a process still running (SIGTERM, then SIGKILL).
    ~SimProcess();

    // Starts `program` and waits up to `limit` for its READY line. False with
    // `error` (and the process stopped) when it fails to start, ends first or
    // stays silent.
    bool Start(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds limit,
               std::string& error);
    // The words of the READY line after "READY".
    const std::vector<std::string>& ReadyWords() const { return m_readyWords; }
    // Waits for the process to end by itself: its exit code (128 + signal
    // after a signal), or -1 when it was still running after `limit` (it is
    // then stopped).
    int Wait(std::chrono::milliseconds limit);
    // SIGTERM, then SIGKILL after a grace time; the exit code as Wait gives it.
    int Stop();
    bool Running() const { return m_pid > 0; }
    // Everything the process wrote on its standard output and error so far.
    const std::string& Output() const { return m_output; }

private:
    // Reads what is there on the output pipe, waiting up to `limit`.
    void Drain(std::chrono::milliseconds limit);
    // Reaps the process when it has ended; true then.
    bool Reap(bool block);

    pid_t m_pid = -1;
    int m_stdout = -1;
    int m_status = -1;
    std::string m_output;
    std::vector<std::string> m_readyWords;
};

}  // namespace testpeer
