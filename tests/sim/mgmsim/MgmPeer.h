#pragma once

// Runs management-protocol scripts: on a connection already accepted
// (RunScript), on a thread of its own for a test (Peer), or from the
// command-line program (main.cpp). Listens on loopback addresses only.
//
//     mgmsim::Peer peer(mgmsim::Script().AcceptSsl().Command("quit", {"+ bye"}));
//     peer.Start();
//     ... connect to peer.Endpoint() ...
//     EXPECT_TRUE(peer.Finish()) << peer.Failures();
//
// Thread-safety: Peer runs its script on its own thread; its accessors may
// be called from the test thread at any time.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "mgmsim/MgmChannel.h"
#include "mgmsim/MgmScript.h"

namespace mgmsim {

struct Outcome {
    bool passed = false;
    std::string failure;     // "step N (kind): why"
    std::string clientText;  // what the client sent, decrypted and inflated
    // The exchange step by step: "C: " lines the client sent, "S: " lines
    // sent to it, "-- " for TLS starting and ending.
    std::string transcript;
};

Outcome RunScript(const Script& script, Channel& channel);

// Bytes made readable for messages: line ends and other controls escaped.
std::string Printable(const std::string& bytes, size_t limit = 120);

// A listening TCP socket on a loopback address (127.0.0.0/8 or ::1).
class LoopbackListener {
public:
    LoopbackListener() = default;
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    ~LoopbackListener();

    // Port 0 lets the kernel choose. False with `error` for an address that
    // is not loopback or a port that cannot be had.
    bool Open(const std::string& address, uint16_t port, std::string& error);
    // An accepted descriptor, or -1 after `limit` or a wake-up.
    int Accept(std::chrono::milliseconds limit, int wakeDescriptor);
    uint16_t Port() const { return m_port; }
    // "127.0.0.1:<port>" or "[::1]:<port>".
    std::string Endpoint() const;

private:
    int m_descriptor = -1;
    bool m_ipv6 = false;
    std::string m_address;
    uint16_t m_port = 0;
};

// One connection on 127.0.0.1 (or ::1) with a port the kernel chose.
class Peer {
public:
    explicit Peer(Script script, bool ipv6 = false);
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    // Stops a script still running.
    ~Peer();

    void Start();
    // Waits for the script to end; true when every step passed.
    bool Finish(std::chrono::milliseconds limit = std::chrono::seconds(10));

    uint16_t Port() const { return m_listener.Port(); }
    std::string Endpoint() const { return m_listener.Endpoint(); }
    std::string Failures() const;
    std::string ClientText() const;
    std::string Transcript() const;

private:
    void Run();

    Script m_script;
    LoopbackListener m_listener;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_doneSignal;
    bool m_done = false;
    Outcome m_outcome;
};

}  // namespace mgmsim
