/*
 * Plays a list of scripted steps against a client and records whether each went as written. Peer
 * listens from its constructor on, and Start launches a thread in which Run accepts one
 * connection, wraps it in a Channel and passes it to RunScript. RunScript hands the steps in order
 * to RunStep and stops at the first failure, building up an Outcome. Run publishes that Outcome
 * under m_mutex, where Finish and the accessors read it. A pipe that gets one byte from the
 * destructor ends the waits, so the thread can be joined.
 */
#include "mgmsim/MgmPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace mgmsim {

namespace {

// The name goes into the failure text of RunScript. There is no default label, so a compiler can
// warn when a new kind has no case; the "?" is for a value outside the list.
const char* KindName(Step::Kind kind) {
    switch (kind) {
        case Step::Kind::kExpect: return "expect";
        case Step::Kind::kExpectLine: return "expect-line";
        case Step::Kind::kSend: return "send";
        case Step::Kind::kHandshake: return "handshake";
        case Step::Kind::kHandshakeFails: return "handshake-fails";
        case Step::Kind::kHelloThenClose: return "hello-then-close";
        case Step::Kind::kDeflate: return "deflate";
        case Step::Kind::kCloseNotify: return "close-notify";
        case Step::Kind::kDropTls: return "drop-tls";
        case Step::Kind::kExpectLinePrefix: return "expect-line-prefix";
        case Step::Kind::kSleep: return "sleep";
        case Step::Kind::kExpectClose: return "expect-close";
        case Step::Kind::kDrain: return "drain";
        case Step::Kind::kClose: return "close";
        case Step::Kind::kCloseAbortive: return "close-abortive";
        case Step::Kind::kStepLimit: return "step-limit";
    }
    return "?";
}

// Returns true when the time has run out and false when the wake-up descriptor has something to
// report. With a negative descriptor poll watches nothing and simply sleeps. The deadline is fixed
// once, so an interrupted poll resumes with the time left rather than the full duration.
bool SleepUnlessWoken(int wakeDescriptor, std::chrono::milliseconds duration, std::string& error) {
    const auto deadline = Clock::now() + duration;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd entry{wakeDescriptor, POLLIN, 0};
        // A negative time-out would make poll wait without end, so a deadline already passed
        // becomes 0.
        const int ready = poll(&entry, wakeDescriptor >= 0 ? 1 : 0, left < 0 ? 0 : static_cast<int>(left));
        if (ready == 0) return true;
        if (ready < 0 && errno == EINTR) continue;
        error = "stopped";
        return false;
    }
}

// Each line of `bytes` with `prefix`, the line end dropped.
void Note(std::string& transcript, const char* prefix, const std::string& bytes) {
    // "a\nb" and "a\nb\n" both give two lines, since a final line feed only moves start to the end
    // of the text. Empty input adds nothing.
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        transcript += prefix;
        // The larger limit keeps lines whole in the transcript that the default of 120 bytes would
        // cut.
        transcript += Printable(bytes.substr(start, end - start), 4096);
        transcript += '\n';
        start = end + 1;
    }
}

const char* CertName(ServerCert cert) {
    switch (cert) {
        case ServerCert::kLoopback: return "loopback";
        case ServerCert::kOtherName: return "other-name";
        case ServerCert::kSelfSigned: return "self-signed";
    }
    return "?";
}

// Runs one step and returns false with the reason in error, which RunScript puts behind the step's
// number and name. The limit is a reference because a kStepLimit step changes it for the steps
// that follow.
bool RunStep(const Step& step, Channel& channel, std::chrono::milliseconds& limit, int wakeDescriptor,
             std::string& transcript, std::string& error) {
    // One deadline covers the whole step, however many reads it takes. Only kSleep ignores it and
    // goes by its own duration.
    const auto deadline = Clock::now() + limit;
    std::string got;
    switch (step.kind) {
        case Step::Kind::kExpect:
            if (!channel.ReadExact(step.text.size(), got, deadline, error)) return false;
            // Noted before the comparison, so the transcript also shows input that did not match.
            Note(transcript, "C: ", got);
            if (got == step.text) return true;
            error = "expected \"" + Printable(step.text) + "\", got \"" + Printable(got) + "\"";
            return false;
        case Step::Kind::kExpectLinePrefix:
            if (!channel.ReadLine(got, deadline, error)) return false;
            Note(transcript, "C: ", got);
            // A line shorter than the prefix compares as different, so it fails here without a
            // length check.
            if (got.compare(0, step.text.size(), step.text) != 0) {
                error = "expected a line beginning \"" + Printable(step.text) + "\", got \"" + Printable(got) + "\"";
                return false;
            }
            return true;
        case Step::Kind::kDropTls:
            if (!channel.DropTls(error)) return false;
            transcript += "-- TLS dropped without close_notify\n";
            return true;
        case Step::Kind::kExpectLine:
            if (!channel.ReadLine(got, deadline, error)) return false;
            Note(transcript, "C: ", got);
            // The script's text has no line feed, so one is added. The match is exact: "quit\r\n"
            // does not pass for "quit".
            if (got != step.text + "\n") {
                error = "expected line \"" + Printable(step.text + "\n") + "\", got \"" + Printable(got) + "\"";
                return false;
            }
            // Each command must reach the peer as one unit it can inflate at once.
            if (channel.Compressed() && !channel.AtUnitEnd()) {
                error = "line \"" + Printable(step.text) + "\" did not end on a sync flush";
                return false;
            }
            return true;
        case Step::Kind::kSend:
            Note(transcript, "S: ", step.text);
            return channel.Write(step.text, deadline, error);
        case Step::Kind::kHandshake:
            transcript += std::string("-- TLS handshake (") + CertName(step.cert) + ")\n";
            return channel.StartTls(step.cert, deadline, error);
        case Step::Kind::kHandshakeFails:
            transcript += std::string("-- TLS handshake (") + CertName(step.cert) + ", the client must refuse it)\n";
            // The result is turned round: a completed handshake fails the step, and a failed one
            // passes it.
            if (channel.StartTls(step.cert, deadline, error)) {
                error = "the client accepted the handshake";
                return false;
            }
            // A stop or a time-out is no refusal by the client, so these two stay failures. They
            // are told apart by their exact text.
            if (error == "stopped" || error == "timed out") return false;
            error.clear();
            return true;
        case Step::Kind::kHelloThenClose:
            if (!channel.ReadClientHello(deadline, error)) return false;
            channel.Close();
            return true;
        case Step::Kind::kDeflate:
            return channel.StartDeflate(error);
        case Step::Kind::kCloseNotify:
            return channel.CloseNotify(deadline, error);
        case Step::Kind::kSleep:
            return SleepUnlessWoken(wakeDescriptor, step.duration, error);
        // Bytes that earlier steps left unread count as well: ReadUntilClosed starts with what is
        // pending, and anything at all before the close fails the step.
        case Step::Kind::kExpectClose:
            if (!channel.ReadUntilClosed(got, deadline, error)) return false;
            Note(transcript, "C: ", got);
            if (got.empty()) {
                transcript += "-- closed by the client\n";
                return true;
            }
            error = "the client sent \"" + Printable(got) + "\" before closing";
            return false;
        // What arrives is accepted whatever it is and left out of the transcript, but it still
        // shows in the channel's ClientText.
        case Step::Kind::kDrain:
            return channel.ReadUntilClosed(got, deadline, error);
        case Step::Kind::kClose:
            channel.Close();
            return true;
        case Step::Kind::kCloseAbortive:
            channel.CloseAbortive();
            return true;
        case Step::Kind::kStepLimit:
            // The deadline of this step is already set, so the new limit first counts for the next
            // one.
            limit = step.duration;
            return true;
    }
    error = "unknown step";
    return false;
}

}  // namespace

// The limit counts input bytes, not the characters written: 130 letters with a limit of 120 give
// 120 letters and "...(130 bytes)". Backslashes are doubled, so a backslash the client sent cannot
// be mistaken for the start of an escape.
std::string Printable(const std::string& bytes, size_t limit) {
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        // Unsigned, because a negative char would be widened and print as more than two hex
        // digits.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7F) {
            // Room for the backslash, the x, two digits and the closing zero.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (bytes.size() > limit) out += "...(" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

Outcome RunScript(const Script& script, Channel& channel) {
    const int wakeDescriptor = channel.WakeDescriptor();
    Outcome outcome;
    // Each step has five seconds until a kStepLimit step sets another limit.
    std::chrono::milliseconds limit(5000);
    const std::vector<Step>& steps = script.Steps();
    for (size_t i = 0; i < steps.size(); ++i) {
        std::string error;
        if (!RunStep(steps[i], channel, limit, wakeDescriptor, outcome.transcript, error)) {
            // Steps are counted from 1 in messages. The client's text is saved on this path too,
            // so a failed run can still be examined.
            outcome.failure = "step " + std::to_string(i + 1) + " (" + KindName(steps[i].kind) + "): " + error;
            outcome.clientText = channel.ClientText();
            outcome.transcript += "-- FAILED: " + outcome.failure + "\n";
            return outcome;
        }
    }
    outcome.passed = true;
    outcome.clientText = channel.ClientText();
    return outcome;
}

// ---- LoopbackListener

LoopbackListener::~LoopbackListener() {
    if (m_descriptor >= 0) close(m_descriptor);
}

// Tries the address as IPv4 and then as IPv6, and refuses what is not loopback before a socket is
// made. The storage starts zeroed, so address fields not set below, such as the IPv6 scope, stay
// 0.
bool LoopbackListener::Open(const std::string& address, uint16_t port, std::string& error) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, address.c_str(), &in4->sin_addr) == 1) {
        if ((ntohl(in4->sin_addr.s_addr) >> 24) != 127) {
            error = address + " is not a loopback address";
            return false;
        }
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        length = sizeof *in4;
        m_ipv6 = false;
    } else if (inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr) == 1) {
        if (!IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) {
            error = address + " is not a loopback address";
            return false;
        }
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        length = sizeof *in6;
        m_ipv6 = true;
    } else {
        error = "cannot read the address " + address;
        return false;
    }
    m_descriptor = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // SO_REUSEADDR has to come before bind; it lets a fixed port be taken again while old
    // connections linger in TIME_WAIT. The chain stops at the first failing call, so errno still
    // belongs to it.
    if (m_descriptor < 0 || setsockopt(m_descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(m_descriptor, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(m_descriptor, 16) != 0) {
        error = "cannot listen on " + address + " port " + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    // getsockname takes the buffer size in length and overwrites it, so it is set to the full size
    // again. The call finds the port the kernel chose when 0 was asked for.
    length = sizeof storage;
    getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&storage), &length);
    m_port = ntohs(m_ipv6 ? in6->sin6_port : in4->sin_port);
    m_address = address;
    return true;
}

// Waits for a client or a wake-up, whichever comes first, with one deadline for all retries. The
// caller owns the descriptor it gets.
int LoopbackListener::Accept(std::chrono::milliseconds limit, int wakeDescriptor) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd entries[2] = {{m_descriptor, POLLIN, 0}, {wakeDescriptor, POLLIN, 0}};
        const int ready = poll(entries, wakeDescriptor >= 0 ? 2 : 1, left < 0 ? 0 : static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        // Checked before accepting, so a stop wins even when a client is waiting too.
        if (wakeDescriptor >= 0 && entries[1].revents != 0) return -1;
        const int accepted = accept4(m_descriptor, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0 || errno != EINTR) return accepted;
    }
}

std::string LoopbackListener::Endpoint() const {
    return m_ipv6 ? "[" + m_address + "]:" + std::to_string(m_port) : m_address + ":" + std::to_string(m_port);
}

// ---- Peer

Peer::Peer(Script script, bool ipv6) : m_script(std::move(script)) {
    std::string error;
    // The socket listens before Start is called, so Endpoint is usable at once and an early client
    // waits in the backlog.
    if (!m_listener.Open(ipv6 ? "::1" : "127.0.0.1", 0, error)) throw std::runtime_error("mgmsim: " + error);
    if (pipe2(m_wake, O_CLOEXEC) != 0) throw std::runtime_error("mgmsim: pipe2 failed");
    // The test certificates are made before the client starts its clock.
    if (m_script.UsesTls()) (void)tlspeer::TestPki();
}

// The order matters. The byte is written first to end a wait in progress, and as Peer does not
// read it back, the pipe stays readable for later waits. The thread is joined next, because it
// uses the pipe and the members, and destroying a joinable std::thread ends the process. Only then
// are the pipe ends closed.
Peer::~Peer() {
    const char byte = 1;
    (void)!write(m_wake[1], &byte, 1);
    if (m_thread.joinable()) m_thread.join();
    close(m_wake[0]);
    close(m_wake[1]);
}

void Peer::Start() {
    // A TLS write to a client that has gone must not end the test process.
    struct sigaction current {};
    // The signal setting belongs to the whole process, so it is changed only where the default is
    // in force; a handler the test installed stays.
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
    // Call Start once: assigning over a thread that is still joinable ends the process.
    m_thread = std::thread([this] { Run(); });
}

void Peer::Run() {
    Outcome outcome;
    const int accepted = m_listener.Accept(std::chrono::seconds(10), m_wake[0]);
    if (accepted < 0) {
        outcome.failure = "no connection accepted";
    } else {
        // The channel takes the descriptor and closes it at the end of this block, so the
        // connection is gone before the outcome is published.
        Channel channel(accepted, m_wake[0]);
        outcome = RunScript(m_script, channel);
    }
    // The lock is held only to publish, not while the script runs, so accessors do not wait for
    // the script; until then they see an empty outcome.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outcome = outcome;
    m_done = true;
    m_doneSignal.notify_all();
}

bool Peer::Finish(std::chrono::milliseconds limit) {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers a script that ended before this call and wake-ups without cause. On
        // a time-out the thread keeps running and is left for a later Finish or the destructor to
        // join.
        if (!m_doneSignal.wait_for(lock, limit, [this] { return m_done; })) {
            m_outcome.failure += m_outcome.failure.empty() ? "" : "; ";
            m_outcome.failure += "script did not finish in time";
            return false;
        }
    }
    // After an earlier Finish has joined the thread it is no longer joinable, so a repeated call
    // just returns the result.
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outcome.passed;
}

// Returns a copy made under the lock, since Run may replace the outcome at that moment; the two
// accessors below do the same.
std::string Peer::Failures() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outcome.failure;
}

std::string Peer::ClientText() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outcome.clientText;
}

std::string Peer::Transcript() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outcome.transcript;
}

}  // namespace mgmsim
