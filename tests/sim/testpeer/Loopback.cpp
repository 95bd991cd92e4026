/*
 * Runs TCP peers on loopback sockets whose waits end at a deadline or when a byte appears in a
 * wake-up pipe. Bytes read from a socket go into two buffers, one that the reads consume and one
 * that keeps everything for the transcript. A scripted peer collects its steps first, then a
 * thread accepts one connection and runs them in order until one fails. That thread and the test
 * share the transcript, the failure text and the done flag under one mutex. Steps must all be
 * added before the thread starts, because the step list itself is read without the lock.
 */
#include "testpeer/Loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testpeer {

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so it must come straight after the call that failed.
[[noreturn]] void Fatal(const std::string& what) {
    throw std::runtime_error("testpeer: " + what + ": " + std::strerror(errno));
}

// Milliseconds left for poll(), cut down to whole ones: 0.9 ms left gives 0. A deadline already
// passed must give 0 too, because poll() takes a negative time-out as "wait for ever".
int Remaining(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Binds a new TCP socket to the loopback address of `family`, port 0.
int BoundSocket(Family family, uint16_t& port) {
    const int domain = family == Family::kIPv6 ? AF_INET6 : AF_INET;
    const int descriptor = socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) Fatal("socket");
    sockaddr_storage address{};
    socklen_t length;
    if (family == Family::kIPv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        length = sizeof *in6;
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&address);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *in;
    }
    if (bind(descriptor, reinterpret_cast<sockaddr*>(&address), length) != 0) Fatal("bind");
    // getsockname() reads the length as the room available and overwrites it, so it is set back to
    // the full buffer first. The call is needed because bind() to port 0 does not report the port
    // the kernel chose.
    length = sizeof address;
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) Fatal("getsockname");
    port = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);  // same place in both layouts
    return descriptor;
}

std::string EndpointText(Family family, uint16_t port) {
    return family == Family::kIPv6 ? "[::1]:" + std::to_string(port) : "127.0.0.1:" + std::to_string(port);
}

}  // namespace

const char* LoopbackText(Family family) { return family == Family::kIPv6 ? "::1" : "127.0.0.1"; }

// ---- Connection

Connection::Connection(int descriptor, int wakeDescriptor)
    : m_descriptor(descriptor), m_wakeDescriptor(wakeDescriptor) {}

Connection::~Connection() { Close(); }

// The deadline is absolute, so a wait restarted after a signal does not gain time. Once it has
// passed, poll() still looks once, and data already there is taken. An error or hang-up on the
// descriptor also counts as ready; the recv() or send() that follows then reports the cause.
bool WaitReady(int descriptor, int wakeDescriptor, short events, Clock::time_point deadline, std::string& error) {
    for (;;) {
        pollfd entries[2] = {{descriptor, events, 0}, {wakeDescriptor, POLLIN, 0}};
        const int ready = poll(entries, wakeDescriptor >= 0 ? 2 : 1, Remaining(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            error = std::string("poll: ") + std::strerror(errno);
            return false;
        }
        if (ready == 0) {
            error = "timed out";
            return false;
        }
        // Checked before the descriptor, so a stop wins when both are ready. The byte is left in
        // the pipe, which makes every later wait on the same pipe stop as well.
        if (wakeDescriptor >= 0 && entries[1].revents != 0) {
            error = "stopped";
            return false;
        }
        return true;
    }
}

// One deadline covers all the bytes, however many rounds they take. If send() takes 4 of 10 bytes,
// the next round offers the 6 from offset 4. Empty input succeeds without touching the descriptor.
bool SendAll(int descriptor, int wakeDescriptor, const std::string& bytes, Clock::time_point deadline,
             std::string& error) {
    size_t done = 0;
    while (done < bytes.size()) {
        if (!WaitReady(descriptor, wakeDescriptor, POLLOUT, deadline, error)) return false;
        // POLLOUT promises only some room, so a large blocking send() could outlast the deadline
        // and miss the wake-up; MSG_DONTWAIT makes it take what fits. MSG_NOSIGNAL turns a
        // vanished peer into an error return instead of a SIGPIPE that ends the process.
        const ssize_t n = send(descriptor, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n < 0) {
            error = std::string("send: ") + std::strerror(errno);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool Connection::Wait(short events, Clock::time_point deadline, std::string& error) {
    return WaitReady(m_descriptor, m_wakeDescriptor, events, deadline, error);
}

bool Connection::Fill(Clock::time_point deadline, std::string& error) {
    // poll() ignores negative descriptors, so without this test a read after Close() would sit out
    // its whole limit instead of failing at once.
    if (m_descriptor < 0) {
        error = "connection closed here";
        return false;
    }
    if (!Wait(POLLIN, deadline, error)) return false;
    char buffer[16384];
    const ssize_t n = recv(m_descriptor, buffer, sizeof buffer, 0);
    if (n == 0) {
        error = "peer closed the connection";
        return false;
    }
    if (n < 0) {
        error = std::string("recv: ") + std::strerror(errno);
        return false;
    }
    m_pending.append(buffer, static_cast<size_t>(n));
    m_received.append(buffer, static_cast<size_t>(n));
    return true;
}

// The limit spans the whole read, not each recv(). On failure the bytes that did arrive stay
// pending for a later read, and `out` is untouched.
bool Connection::ReadExact(size_t count, std::string& out, std::chrono::milliseconds limit, std::string& error) {
    const auto deadline = Clock::now() + limit;
    while (m_pending.size() < count) {
        if (!Fill(deadline, error)) return false;
    }
    out = m_pending.substr(0, count);
    m_pending.erase(0, count);
    return true;
}

// Bytes after the line feed stay pending: from "HELLO\r\nAB" this returns "HELLO\r\n" and leaves
// "AB" for the next read, whichever kind it is.
bool Connection::ReadLine(std::string& out, std::chrono::milliseconds limit, std::string& error) {
    const auto deadline = Clock::now() + limit;
    size_t end;
    while ((end = m_pending.find('\n')) == std::string::npos) {
        if (!Fill(deadline, error)) return false;
    }
    out = m_pending.substr(0, end + 1);
    m_pending.erase(0, end + 1);
    return true;
}

// Takes over what earlier reads left pending before it waits. Whatever arrived reaches `out` even
// when the result is false.
bool Connection::ReadUntilClosed(std::string& out, std::chrono::milliseconds limit, std::string& error) {
    const auto deadline = Clock::now() + limit;
    out += m_pending;
    m_pending.clear();
    for (;;) {
        std::string why;
        if (!Fill(deadline, why)) {
            out += m_pending;
            m_pending.clear();
            // The end of the stream is recognised by the exact text Fill() sets, so the two
            // strings must change together.
            if (why == "peer closed the connection") return true;
            error = why;
            return false;
        }
        out += m_pending;
        m_pending.clear();
    }
}

bool Connection::WriteAll(const std::string& bytes, std::chrono::milliseconds limit, std::string& error) {
    if (m_descriptor < 0 && !bytes.empty()) {
        error = "connection closed here";
        return false;
    }
    return SendAll(m_descriptor, m_wakeDescriptor, bytes, Clock::now() + limit, error);
}

// Sends the end of the stream but leaves the receiving side open, so later steps can still read
// the peer's answer.
void Connection::ShutdownWrite() {
    if (m_descriptor >= 0) shutdown(m_descriptor, SHUT_WR);
}

// Setting -1 makes a second call harmless: after a close step the destructor must not close a
// number that another thread may have been given since.
void Connection::Close() {
    if (m_descriptor >= 0) close(m_descriptor);
    m_descriptor = -1;
}

void Connection::CloseAbortive() {
    if (m_descriptor < 0) return;
    linger abortive{1, 0};
    setsockopt(m_descriptor, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    Close();
}

// ---- Listener

Listener::Listener(Family family, int backlog) : m_family(family) {
    m_descriptor = BoundSocket(family, m_port);
    if (listen(m_descriptor, backlog) != 0) Fatal("listen");
}

Listener::~Listener() {
    if (m_descriptor >= 0) close(m_descriptor);
}

std::string Listener::Endpoint() const { return EndpointText(m_family, m_port); }

// Returns -1 alike for time-out, wake-up and failure. The caller owns the returned descriptor.
// Clients can connect before this is called, since the kernel queues them once the listener
// exists.
int Listener::Accept(std::chrono::milliseconds limit, int wakeDescriptor) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        pollfd entries[2] = {{m_descriptor, POLLIN, 0}, {wakeDescriptor, POLLIN, 0}};
        const int ready = poll(entries, wakeDescriptor >= 0 ? 2 : 1, Remaining(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        if (wakeDescriptor >= 0 && entries[1].revents != 0) return -1;
        const int accepted = accept4(m_descriptor, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0 || errno != EINTR) return accepted;
    }
}

// ---- ClosedPort

ClosedPort::ClosedPort() { m_descriptor = BoundSocket(Family::kIPv4, m_port); }

ClosedPort::~ClosedPort() {
    if (m_descriptor >= 0) close(m_descriptor);
}

std::string ClosedPort::Endpoint() const { return EndpointText(Family::kIPv4, m_port); }

// ---- FullBacklogListener

FullBacklogListener::FullBacklogListener() {
    m_descriptor = BoundSocket(Family::kIPv4, m_port);
    // Backlog 0 still queues one connection; every further request is dropped.
    if (listen(m_descriptor, 0) != 0) Fatal("listen");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_port);
    // Each client that gets through fills a place in the queue, either at once or within the 300
    // ms wait; the first one left unanswered proves it full. After 16 clients without that, m_full
    // stays false.
    for (int i = 0; i < 16 && !m_full; ++i) {
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (client < 0) Fatal("socket");
        m_clients.push_back(client);
        if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
        if (errno != EINPROGRESS) Fatal("connect");
        pollfd entry{client, POLLOUT, 0};
        // A request that is not answered within this time was dropped: the queue is full.
        if (poll(&entry, 1, 300) == 0) m_full = true;
    }
}

FullBacklogListener::~FullBacklogListener() {
    for (int client : m_clients) close(client);
    if (m_descriptor >= 0) close(m_descriptor);
}

std::string FullBacklogListener::Endpoint() const { return EndpointText(Family::kIPv4, m_port); }

// ---- ScriptedPeer

ScriptedPeer::ScriptedPeer(Family family) : m_listener(family) {
    // The read end is watched by the accept, by the connection's waits and by the sleep step, so
    // one byte reaches the script wherever it waits.
    if (pipe2(m_wake, O_CLOEXEC) != 0) Fatal("pipe2");
}

// The order matters: wake the script, join it, and only then close the pipe the thread may still
// be polling. A custom step that waits on something else delays the join until it returns.
ScriptedPeer::~ScriptedPeer() {
    if (m_wake[1] >= 0) {
        const char byte = 1;
        (void)!write(m_wake[1], &byte, 1);
    }
    if (m_thread.joinable()) m_thread.join();
    for (int descriptor : m_wake) {
        if (descriptor >= 0) close(descriptor);
    }
}

ScriptedPeer& ScriptedPeer::Add(std::string name, CustomStep run) {
    m_steps.push_back({std::move(name), std::move(run)});
    return *this;
}

ScriptedPeer& ScriptedPeer::ExpectBytes(std::string bytes) {
    return Add("expect bytes", [this, bytes](Connection& c, std::string& error) {
        std::string got;
        if (!c.ReadExact(bytes.size(), got, m_stepLimit, error)) return false;
        if (got == bytes) return true;
        error = "expected \"" + bytes + "\", got \"" + got + "\"";
        return false;
    });
}

ScriptedPeer& ScriptedPeer::ExpectLine(std::string line) {
    return Add("expect line", [this, line](Connection& c, std::string& error) {
        std::string got;
        if (!c.ReadLine(got, m_stepLimit, error)) return false;
        // ReadLine() succeeded, so there is at least the line feed to remove. Only one carriage
        // return goes with it: "A\r\r\n" is compared as "A\r".
        got.pop_back();
        if (!got.empty() && got.back() == '\r') got.pop_back();
        if (got == line) return true;
        error = "expected line \"" + line + "\", got \"" + got + "\"";
        return false;
    });
}

ScriptedPeer& ScriptedPeer::Send(std::string bytes) {
    return Add("send", [this, bytes](Connection& c, std::string& error) {
        return c.WriteAll(bytes, m_stepLimit, error);
    });
}

ScriptedPeer& ScriptedPeer::SendLine(std::string line, std::string lineEnd) { return Send(line + lineEnd); }

// Here running out of time is the success. Only the pipe is watched, so neither the step limit nor
// a client that closes ends the sleep.
ScriptedPeer& ScriptedPeer::Sleep(std::chrono::milliseconds duration) {
    return Add("sleep", [this, duration](Connection&, std::string& error) {
        pollfd entry{m_wake[0], POLLIN, 0};
        const auto deadline = Clock::now() + duration;
        for (;;) {
            const int ready = poll(&entry, 1, Remaining(deadline));
            if (ready == 0) return true;
            if (ready < 0 && errno == EINTR) continue;
            error = "stopped";
            return false;
        }
    });
}

ScriptedPeer& ScriptedPeer::ReadUntilClosed() {
    return Add("read until closed", [this](Connection& c, std::string& error) {
        std::string ignored;
        return c.ReadUntilClosed(ignored, m_stepLimit, error);
    });
}

ScriptedPeer& ScriptedPeer::ShutdownWrite() {
    return Add("shutdown write", [](Connection& c, std::string&) {
        c.ShutdownWrite();
        return true;
    });
}

ScriptedPeer& ScriptedPeer::Close() {
    return Add("close", [](Connection& c, std::string&) {
        c.Close();
        return true;
    });
}

ScriptedPeer& ScriptedPeer::CloseAbortive() {
    return Add("close abortive", [](Connection& c, std::string&) {
        c.CloseAbortive();
        return true;
    });
}

ScriptedPeer& ScriptedPeer::Custom(std::string name, CustomStep step) { return Add(std::move(name), std::move(step)); }

// Steps read the limit when they run, not when they are added, so the last value set applies to
// the whole script, including steps added earlier.
ScriptedPeer& ScriptedPeer::SetStepLimit(std::chrono::milliseconds limit) {
    m_stepLimit = limit;
    return *this;
}

void ScriptedPeer::Start() { m_thread = std::thread([this] { Run(); }); }

void ScriptedPeer::Fail(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_failures.empty()) m_failures += "; ";
    m_failures += text;
}

// Copies under the lock because the connection's own buffer belongs to the script thread. Run()
// calls this after each step, failed ones included, so bytes read by a step still running are not
// yet visible to the test.
void ScriptedPeer::Record(const Connection& connection) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transcript = connection.Received();
}

void ScriptedPeer::Run() {
    const int accepted = m_listener.Accept(m_acceptLimit, m_wake[0]);
    if (accepted < 0) {
        Fail("no connection accepted");
    } else {
        Connection connection(accepted, m_wake[0]);
        for (size_t i = 0; i < m_steps.size(); ++i) {
            std::string error;
            const bool passed = m_steps[i].run(connection, error);
            Record(connection);
            if (!passed) {
                Fail("step " + std::to_string(i + 1) + " (" + m_steps[i].name + "): " + error);
                break;
            }
        }
    }
    // The connection has gone out of scope by now, so the socket is closed and all failures are
    // recorded before the flag is set.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done = true;
    m_doneSignal.notify_all();
}

// On time-out the thread is left running for the destructor to stop, and the recorded text makes
// later calls return false too. A peer never started ends here the same way.
bool ScriptedPeer::Finish(std::chrono::milliseconds limit) {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_doneSignal.wait_for(lock, limit, [this] { return m_done; })) {
            if (!m_failures.empty()) m_failures += "; ";
            m_failures += "script did not finish in time";
            return false;
        }
    }
    // The inner block has released the mutex, which is locked again below. A repeated call finds
    // nothing left to join.
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failures.empty();
}

std::string ScriptedPeer::Transcript() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transcript;
}

std::string ScriptedPeer::Failures() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failures;
}

}  // namespace testpeer
