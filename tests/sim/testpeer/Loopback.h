#pragma once

// Loopback test peers on raw POSIX sockets. They never use the library's own
// socket classes, so a mistake shared with the code under test cannot hide.
// Everything listens on 127.0.0.1 or ::1 with a port chosen by the kernel.
//
// Thread-safety: a Listener or Connection is used by one thread at a time;
// ScriptedPeer runs its script on a thread of its own and may be queried
// from the test thread at any time.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testpeer {

enum class Family { kIPv4, kIPv6 };

// The loopback address text of a family: "127.0.0.1" or "::1".
const char* LoopbackText(Family family);

// Waits until `descriptor` is ready for `events`, at most until `deadline`.
// False with `error` "timed out", "stopped" (the wake-up descriptor, when not
// -1, became readable) or the poll failure.
bool WaitReady(int descriptor, int wakeDescriptor, short events, std::chrono::steady_clock::time_point deadline,
               std::string& error);

// Sends all bytes on a descriptor, waiting with WaitReady when the socket is full.
bool SendAll(int descriptor, int wakeDescriptor, const std::string& bytes,
             std::chrono::steady_clock::time_point deadline, std::string& error);

// One accepted or connected TCP connection. Reads wait at most the given
// time and can be interrupted through a wake-up descriptor.
class Connection {
public:
    explicit Connection(int descriptor, int wakeDescriptor = -1);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    int Descriptor() const { return m_descriptor; }
    // Everything received so far, including bytes not yet consumed.
    const std::string& Received() const { return m_received; }

    // Each returns false with `error` set on time-out, peer close or failure.
    bool ReadExact(size_t count, std::string& out, std::chrono::milliseconds limit, std::string& error);
    // One line including its line feed.
    bool ReadLine(std::string& out, std::chrono::milliseconds limit, std::string& error);
    // Reads until the other side closes; the bytes are appended to `out`.
    bool ReadUntilClosed(std::string& out, std::chrono::milliseconds limit, std::string& error);
    bool WriteAll(const std::string& bytes, std::chrono::milliseconds limit, std::string& error);

    void ShutdownWrite();
    // Orderly close (FIN).
    void Close();
    // Abortive close: SO_LINGER 0, so the peer gets a reset.
    void CloseAbortive();

private:
    // Waits for `events`; false with `error` on time-out or wake-up.
    bool Wait(short events, std::chrono::steady_clock::time_point deadline, std::string& error);
    // One recv() into the pending buffer; false at the end or on failure.
    bool Fill(std::chrono::steady_clock::time_point deadline, std::string& error);

    int m_descriptor;
    int m_wakeDescriptor;
    std::string m_pending;   // received, not yet consumed
    std::string m_received;  // everything received
};

// A listening socket on the loopback address.
class Listener {
public:
    explicit Listener(Family family = Family::kIPv4, int backlog = 16);
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener();

    uint16_t Port() const { return m_port; }
    Family GetFamily() const { return m_family; }
    // "127.0.0.1:<port>" or "[::1]:<port>".
    std::string Endpoint() const;
    int Descriptor() const { return m_descriptor; }
    // An accepted descriptor, or -1 after `limit` (or a wake-up).
    int Accept(std::chrono::milliseconds limit, int wakeDescriptor = -1);

private:
    Family m_family;
    int m_descriptor = -1;
    uint16_t m_port = 0;
};

// A port on 127.0.0.1 that refuses connections: bound, never listening, and
// held for the object's life so no one else takes it.
class ClosedPort {
public:
    ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    ~ClosedPort();
    uint16_t Port() const { return m_port; }
    std::string Endpoint() const;

private:
    int m_descriptor = -1;
    uint16_t m_port = 0;
};

// A listener on 127.0.0.1 whose accept queue is full: nothing is accepted,
// so the kernel drops further connection requests and a connect to it can
// only time out.
class FullBacklogListener {
public:
    FullBacklogListener();
    FullBacklogListener(const FullBacklogListener&) = delete;
    FullBacklogListener& operator=(const FullBacklogListener&) = delete;
    ~FullBacklogListener();
    uint16_t Port() const { return m_port; }
    std::string Endpoint() const;
    // False when the queue could not be filled (the test should fail).
    bool IsFull() const { return m_full; }

private:
    int m_descriptor = -1;
    uint16_t m_port = 0;
    bool m_full = false;
    std::vector<int> m_clients;
};

// A TCP peer that accepts one connection and runs a script on it:
//
//     testpeer::ScriptedPeer peer;
//     peer.ExpectLine("HELLO").SendLine("+OK").Close();
//     peer.Start();
//     ... connect to peer.Endpoint() and talk ...
//     EXPECT_TRUE(peer.Finish()) << peer.Failures();
//
// The script stops at the first step that fails; Failures() says why.
class ScriptedPeer {
public:
    using CustomStep = std::function<bool(Connection&, std::string& error)>;

    explicit ScriptedPeer(Family family = Family::kIPv4);
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;
    // Interrupts a script still running and closes everything.
    ~ScriptedPeer();

    // Script steps (added before Start).
    ScriptedPeer& ExpectBytes(std::string bytes);
    // A line without its end; "\n" and "\r\n" are both taken.
    ScriptedPeer& ExpectLine(std::string line);
    ScriptedPeer& Send(std::string bytes);
    ScriptedPeer& SendLine(std::string line, std::string lineEnd = "\r\n");
    // Waits; cut short when the peer is destroyed.
    ScriptedPeer& Sleep(std::chrono::milliseconds duration);
    ScriptedPeer& ReadUntilClosed();
    ScriptedPeer& ShutdownWrite();
    ScriptedPeer& Close();
    ScriptedPeer& CloseAbortive();
    // A step of the caller's own (later protocols: TLS, compression).
    ScriptedPeer& Custom(std::string name, CustomStep step);
    // Time each step may wait for the other side (default 5 s).
    ScriptedPeer& SetStepLimit(std::chrono::milliseconds limit);

    // Accepts one connection on a thread and runs the script.
    void Start();
    // Waits for the script to end; true when every step passed.
    bool Finish(std::chrono::milliseconds limit = std::chrono::seconds(5));

    uint16_t Port() const { return m_listener.Port(); }
    std::string Endpoint() const { return m_listener.Endpoint(); }
    // Everything received from the client so far.
    std::string Transcript() const;
    std::string Failures() const;

private:
    struct Step {
        std::string name;
        CustomStep run;
    };

    ScriptedPeer& Add(std::string name, CustomStep run);
    void Run();
    void Fail(const std::string& text);
    void Record(const Connection& connection);

    Listener m_listener;
    int m_wake[2] = {-1, -1};
    std::vector<Step> m_steps;
    std::chrono::milliseconds m_stepLimit{5000};
    // The client may do slow set-up (key generation) after Start(); Finish() wakes the wait early.
    std::chrono::milliseconds m_acceptLimit{60000};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_doneSignal;
    std::string m_transcript;
    std::string m_failures;
    bool m_done = false;
};

}  // namespace testpeer
