/*
 * Plays the server side of the five services against a client under test, with a Scenario deciding
 * what each step answers. Open must succeed before Run, which polls the listeners and hands an
 * accepted socket to a thread running Serve. That thread goes through Handshake and then
 * CommandLoop, where a matching scenario rule is tried first and the built-in replies come second.
 * Lines and events pass through Record into one transcript. The transcript, the counters and the
 * rules' match counts are shared between threads under m_mutex, while a byte in the wake pipe
 * tells the waits to end.
 */
#include "rsim/RsimServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <regex>
#include <sstream>

#include "mgmsim/MgmChannel.h"
#include "rsim/RsimFilter.h"

namespace rsim {

using Clock = std::chrono::steady_clock;

namespace {

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    // Bytes beyond ASCII are escaped one by one, so any input stays valid JSON.
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string WithoutLineEnd(const std::string& line) {
    return !line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
}

// Splits on runs of white space, so doubled blanks and the line feed at the end leave no trace in
// the result. Callers that care about exact blanks have to look at the raw command.
std::vector<std::string> Split(const std::string& text) {
    std::istringstream words(text);
    std::vector<std::string> out;
    for (std::string word; words >> word;) out.push_back(word);
    return out;
}

// Takes decimal digits alone, without sign or blanks. The limit of nine digits caps the value at
// 999999999, so stoul cannot throw for overflow. On false, count is left as it was.
bool ParseCount(const std::string& text, size_t& count) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    count = std::stoul(text);
    return true;
}

// A pause that Stop can cut short: poll returns early once the wake pipe is readable. With a
// negative descriptor the entry count is 0 and poll is a plain timer.
void Sleep(int wakeDescriptor, int milliseconds) {
    if (milliseconds <= 0) return;
    pollfd entry{wakeDescriptor, POLLIN, 0};
    poll(&entry, wakeDescriptor >= 0 ? 1 : 0, milliseconds);
}

// A listening (or, when `listen` is false, only bound) TCP socket.
int OpenListener(const std::string& address, uint16_t& port, bool listening, std::string& error) {
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) != 1 ||
        (ntohl(endpoint.sin_addr.s_addr) >> 24) != 127) {
        error = "\"" + address + "\" is no IPv4 loopback address";
        return -1;
    }
    const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    // Lets a new run bind the same port while connections of an earlier run are still in
    // TIME_WAIT.
    setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(descriptor, reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint) != 0 ||
        (listening && listen(descriptor, 64) != 0)) {
        // The text is put together before close, which could overwrite errno.
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        close(descriptor);
        return -1;
    }
    // Reads the bound port back into the caller's variable. With port 0 this is the only way to
    // learn which one the kernel picked.
    socklen_t length = sizeof endpoint;
    getsockname(descriptor, reinterpret_cast<sockaddr*>(&endpoint), &length);
    port = ntohs(endpoint.sin_port);
    return descriptor;
}

}  // namespace

std::string TranscriptJson(const TranscriptEntry& entry) {
    return "{\"conn\":" + std::to_string(entry.connection) + ",\"service\":" + JsonText(entry.service) +
           ",\"dir\":" + JsonText(entry.direction) + ",\"line\":" + JsonText(entry.line) + "}";
}

// Copies everything up to the password, so the number of blanks stays visible. In "login bob
// secret\n" the user ends at index 9 and the password starts at 11, which gives "login bob
// ***\n". A login line without a password is copied as it is, and a text without a line feed at
// its end does not gain one.
std::string MaskLogin(const std::string& text) {
    std::string out;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, next - start);
        start = next;
        const size_t userEnd = StartsWith(line, "login ") ? line.find(' ', 6) : std::string::npos;
        const size_t passwordStart = userEnd == std::string::npos ? userEnd : line.find_first_not_of(' ', userEnd);
        if (passwordStart == std::string::npos || line[passwordStart] == '\n') {
            out += line;
            continue;
        }
        out += line.substr(0, passwordStart) + "***" + (line.back() == '\n' ? "\n" : "");
    }
    return out;
}

// State of one client, held on the stack of its Serve thread, so its fields need no lock.
struct Server::Connection {
    std::unique_ptr<mgmsim::Channel> channel;
    int number = 0;
    // Starts as the listener's service and changes when a service code is read. It labels the
    // transcript entries and selects the set of commands in DefaultReply.
    Service service = Service::kSpoe;
    bool skipNewline = false;  // a line feed may follow the service code
    bool loggedIn = false;
    // Counts from the moment of the call, so each read or write gets the full limit anew; it does
    // not bound the connection as a whole.
    Clock::time_point Deadline(int seconds) const { return Clock::now() + std::chrono::seconds(seconds); }
};

Server::Server(Scenario scenario, ServerOptions options)
    : m_scenario(std::move(scenario)), m_options(std::move(options)) {
    // Reads the member and not the parameter, which has been moved from by now. A scenario without
    // a sprite gets one generated for its number of tiles.
    m_sprite = m_scenario.spriteBase64.empty()
                   ? Base64(MakeSpritePng(static_cast<int>(m_scenario.tiles.size())))
                   : m_scenario.spriteBase64;
}

// The order matters: Stop wakes the connection threads, the joins wait for them, and only then are
// the pipe and the transcript file closed, since those threads use both to the end.
Server::~Server() {
    Stop();
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) thread.join();
    }
    for (int& descriptor : m_listeners) {
        if (descriptor >= 0) close(descriptor);
    }
    for (int& end : m_wake) {
        if (end >= 0) close(end);
    }
    if (m_transcriptFile != nullptr) std::fclose(m_transcriptFile);
}

// A failure part of the way leaves the descriptors opened so far in the members, and the
// destructor closes them. Entries not reached still hold -1, which it skips.
bool Server::Open(std::string& error) {
    // Non-blocking, so that Stop returns even if repeated calls have filled the pipe.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    for (Service service : kServices) {
        const int i = static_cast<int>(service);
        uint16_t port = m_options.ports[i];
        m_listeners[i] = OpenListener(m_options.address, port, m_scenario.listen[i] != ListenMode::kOff, error);
        if (m_listeners[i] < 0) return false;
        m_ports[i] = port;
    }
    if (!m_options.transcriptFile.empty()) {
        m_transcriptFile = std::fopen(m_options.transcriptFile.c_str(), "w");
        if (m_transcriptFile == nullptr) {
            error = "cannot write " + m_options.transcriptFile + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Shows the ports actually bound, so it is meaningful only after Open has succeeded.
std::string Server::ReadyLine() const {
    std::string line = "READY " + m_options.address;
    for (Service service : kServices) {
        line += std::string(" ") + ServiceName(service) + "=" + std::to_string(m_ports[static_cast<int>(service)]);
    }
    return line;
}

// Nothing here reads the byte back, so the pipe stays readable and wakes each poll on it, present
// or later, not just one waiter. For the same reason a second Run on this object would end at its
// first poll. It takes no lock, and does nothing before Open has made the pipe.
void Server::Stop() {
    if (m_wake[1] >= 0) {
        const char byte = 's';
        [[maybe_unused]] const ssize_t written = write(m_wake[1], &byte, 1);
    }
}

// Serve signals m_changed when a connection ends. With no connection accepted yet the count is
// already 0 and the call returns true at once, so a test has to connect first.
bool Server::WaitIdle(int limitMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return m_active == 0; });
}

std::vector<TranscriptEntry> Server::Transcript() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transcript;
}

int Server::Connections() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_accepted;
}

int Server::FullHandshakes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fullHandshakes;
}

int Server::ResumedHandshakes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_resumedHandshakes;
}

// The accept loop. Each pass checks the reasons to end, polls the listeners for at most 200 ms and
// starts a thread per client. m_threads is touched without a lock by the connection threads' owner
// alone, so the destructor must not run while this does.
void Server::Run() {
    auto lastActivity = Clock::now();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Compares finished connections, not accepted ones, so the last permitted client is
            // served to its end before the loop stops.
            if (m_options.maxConnections > 0 && m_finished >= m_options.maxConnections) break;
            // An open connection keeps pushing the idle clock forward, so idle time starts to
            // count only when the last one has ended.
            if (m_active > 0) lastActivity = Clock::now();
        }
        const auto idleEnd = lastActivity + std::chrono::seconds(m_options.idleSeconds);
        if (Clock::now() >= idleEnd) break;
        std::vector<pollfd> entries;
        std::vector<Service> services;
        for (Service service : kServices) {
            const int i = static_cast<int>(service);
            if (m_scenario.listen[i] == ListenMode::kOff) continue;
            entries.push_back({m_listeners[i], POLLIN, 0});
            services.push_back(service);
        }
        // The wake pipe goes in last: the check below finds it with back(), and the accept loop
        // stops one short of it, so entries and services share their indexes.
        entries.push_back({m_wake[0], POLLIN, 0});
        // Wake up now and then to see connections end and the idle time pass.
        const int ready = poll(entries.data(), entries.size(), 200);
        if (ready < 0 && errno != EINTR) break;
        if (entries.back().revents != 0) break;
        for (size_t k = 0; k + 1 < entries.size(); ++k) {
            if (entries[k].revents == 0) continue;
            const int accepted = accept4(entries[k].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0) continue;
            lastActivity = Clock::now();
            std::lock_guard<std::mutex> lock(m_mutex);
            // With a limit of 2, a third client that arrives while the first two are still open is
            // closed here without being counted or recorded.
            if (m_options.maxConnections > 0 && m_accepted >= m_options.maxConnections) {
                close(accepted);
                continue;
            }
            ++m_active;
            const int number = ++m_accepted;
            // Starts with m_mutex held, so the new thread waits at its first Record until this
            // block is left. The service is copied into the closure because the services vector
            // dies with this pass.
            m_threads.emplace_back([this, accepted, service = services[k], number] { Serve(accepted, service, number); });
        }
    }
    Stop();  // interrupts connections still open
    // Joined without m_mutex, since the threads need it to record their last events and lower the
    // counters.
    for (std::thread& thread : m_threads) thread.join();
    m_threads.clear();
}

// Masks the text before it is stored anywhere, so callers may pass raw lines. File and memory are
// written under one lock and keep the same order. The flush after each entry lets another process
// follow the file while the server runs.
void Server::Record(const Connection& c, const char* direction, const std::string& line) {
    TranscriptEntry entry{c.number, ServiceName(c.service), direction, MaskLogin(line)};
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_transcriptFile != nullptr) {
        std::fprintf(m_transcriptFile, "%s\n", TranscriptJson(entry).c_str());
        std::fflush(m_transcriptFile);
    }
    m_transcript.push_back(std::move(entry));
}

bool Server::SendLine(Connection& c, const std::string& line) {
    std::string error;
    // Recorded before the write, so a client that has received the line can already find it in the
    // transcript. If the write fails, the entry stays and an event follows it.
    Record(c, "out", line + "\n");
    if (c.channel->Write(line + "\n", c.Deadline(m_options.readLimitSeconds), error)) return true;
    Record(c, "event", "send failed: " + error);
    return false;
}

// Hands back the line with its line feed, which is why the callers compare with "\n" at the end.
bool Server::ReadLine(Connection& c, std::string& line) {
    std::string error;
    for (;;) {
        if (!c.channel->ReadLine(line, c.Deadline(m_options.readLimitSeconds), error)) {
            Record(c, "event", error == "client closed the connection" ? std::string("client closed") : "read failed: " + error);
            return false;
        }
        Record(c, "in", line);
        // After a service code, a client may send "FWL\n" or just "FWL". One lone line feed is
        // recorded and skipped; a second one counts as a line, because the flag is cleared by
        // then.
        if (!(c.skipNewline && line == "\n")) break;
        c.skipNewline = false;
    }
    c.skipNewline = false;
    // Only noted in the transcript; the line is still accepted, so a test has to look for this
    // event itself.
    if (c.channel->Compressed() && !c.channel->AtUnitEnd()) {
        Record(c, "event", "line did not end on a sync flush");
    }
    return true;
}

// Runs a connection from accept to close. The branches fall through to the end instead of
// returning, because the close and the counters there must happen for every outcome, or Run and
// WaitIdle would go on seeing an open connection.
void Server::Serve(int descriptor, Service listener, int number) {
    Connection c;
    c.channel = std::make_unique<mgmsim::Channel>(descriptor, m_wake[0]);
    c.number = number;
    c.service = listener;
    // The mode is that of the port connected to. A service reached through the single point of
    // entry is served whatever its own listener is set to.
    const ListenMode mode = m_scenario.listen[static_cast<int>(listener)];
    Record(c, "event", "accepted");
    std::string error;
    std::string rest;
    if (mode == ListenMode::kClose) {
        Record(c, "event", "closed at once");
    } else if (mode == ListenMode::kSilent) {
        c.channel->ReadUntilClosed(rest, c.Deadline(m_options.readLimitSeconds), error);
        Record(c, "event", "silent until the client left");
    } else if (listener == Service::kSpoe) {
        std::string code;
        // Read by length, since the request and the service code need no line end: six bytes here
        // and three for the code below.
        const bool read = c.channel->ReadExact(6, code, c.Deadline(m_options.readLimitSeconds), error);
        if (read) Record(c, "in", code);
        if (!read) {
            Record(c, "event", "no single point of entry request: " + error);
        } else if (code != "CMDVER") {
            Record(c, "event", "expected CMDVER");
        } else if (SendLine(c, m_scenario.spoeReply)) {
            if (!c.channel->ReadExact(3, code, c.Deadline(m_options.readLimitSeconds), error)) {
                Record(c, "event", "no service code: " + error);
            } else {
                Record(c, "in", code);
                // kSpoe stands for "no match" here, as it is not among the codes a client can ask
                // for.
                Service target = Service::kSpoe;
                for (Service s : {Service::kFwl, Service::kCtl, Service::kVpn, Service::kAvd}) {
                    std::string upper = ServiceName(s);
                    // Works for names made of lowercase ASCII letters only: "fwl" becomes "FWL".
                    for (char& ch : upper) ch = static_cast<char>(ch - 'a' + 'A');
                    if (code == upper) target = s;
                }
                if (target == Service::kSpoe) {
                    Record(c, "event", "unknown service code");
                } else {
                    c.service = target;
                    c.skipNewline = true;
                    RunService(c, target);
                }
            }
        }
    } else {
        RunService(c, listener);
    }
    // Closed and recorded before the counters change, so when WaitIdle returns true the sockets
    // are closed and the transcripts of those connections are complete.
    c.channel->Close();
    Record(c, "event", "closed");
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_active;
    ++m_finished;
    m_changed.notify_all();
}

// Goes from plain text through TLS and, where used, deflate to the login. True means that the
// connection can go on, not that the login succeeded: after a refused login the command loop still
// runs and c.loggedIn stays false.
bool Server::Handshake(Connection& c, Service service) {
    const int i = static_cast<int>(service);
    std::string line;
    bool second = false;
    // The first word differs by service: the statistics and VPN services greet first, the other
    // two wait for the client.
    if (service == Service::kFwl) {
        if (!SendLine(c, m_scenario.fwlGreeting) || !ReadLine(c, line)) return false;
        if (line == "appstat2\n") {
            // A client that asks for appstat2 must later put two blanks before the password,
            // others one.
            second = true;
            if (!SendLine(c, "+ ok") || !ReadLine(c, line)) return false;
        }
    } else {
        if (service == Service::kVpn && !SendLine(c, m_scenario.vpnGreeting)) return false;
        if (!ReadLine(c, line)) return false;
    }
    if (line != "dosslcompress\n") {
        Record(c, "event", "expected dosslcompress");
        SendLine(c, "- unknown command");
        return false;
    }
    const std::string& sslReply = m_scenario.sslReply[i];
    if (sslReply == "close") {
        Record(c, "event", "closed instead of answering dosslcompress");
        return false;
    }
    if (!SendLine(c, sslReply)) return false;
    // After a refusal the connection stays open until the client leaves, and whatever it still
    // sends is recorded. This shows whether a client carries on despite the "-".
    if (!StartsWith(sslReply, "+")) {
        std::string rest;
        std::string error;
        c.channel->ReadUntilClosed(rest, c.Deadline(m_options.readLimitSeconds), error);
        if (!rest.empty()) Record(c, "in", rest);
        return false;
    }
    std::string error;
    const tlspeer::ServerCert cert = m_scenario.selfSigned  ? tlspeer::ServerCert::kSelfSigned
                                     : m_scenario.otherName ? tlspeer::ServerCert::kOtherName
                                                            : tlspeer::ServerCert::kLoopback;
    if (!c.channel->StartTls(cert, c.Deadline(m_options.readLimitSeconds), error)) {
        Record(c, "event", "TLS handshake failed: " + error);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++(c.channel->TlsResumed() ? m_resumedHandshakes : m_fullHandshakes);
    }
    // The statistics service compresses only if its greeting offered it; the other services do so
    // in each case. Both sides must decide alike, or the next bytes are unreadable to the client.
    const bool compress =
        service != Service::kFwl || m_scenario.fwlGreeting.find("compress") != std::string::npos;
    if (compress && !c.channel->StartDeflate(error)) {
        Record(c, "event", error);
        return false;
    }
    Record(c, "event", compress ? "tls deflate" : "tls");
    if (service != Service::kFwl && !SendLine(c, m_scenario.ready)) return false;

    if (!ReadLine(c, line)) return false;
    const std::string blanks = second ? "  " : " ";
    // Compared as a whole, blanks included. After appstat2 "login bob  secret\n" fits and "login
    // bob secret\n" is refused; without appstat2 it is the other way round.
    if (line == "login " + m_scenario.user + blanks + m_scenario.password + "\n") {
        const std::string reply = m_scenario.LoginReply(service);
        c.loggedIn = StartsWith(reply, "+");
        return SendLine(c, reply);
    }
    Record(c, "event", std::string("login refused (expected \"login <user>") + (second ? "<two blanks>" : "<one blank>") +
                           "<password>\")");
    return SendLine(c, "- login failed");
}

bool Server::RunService(Connection& c, Service service) {
    if (!Handshake(c, service)) return false;
    CommandLoop(c);
    return true;
}

// Counts matches across all connections. A rule with nth 2 is passed over at its first match,
// where seen becomes 1, and later rules get their chance; at the second match it is returned.
// Rules after the returned one are not counted. The pointer may be used after the lock is released
// because the rule list does not change and only seen is modified.
const Rule* Server::FindRule(Service service, const std::string& command) {
    // Without the line feed, a pattern ending in $ matches the end of the command.
    const std::string text = WithoutLineEnd(command);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Rule& rule : m_scenario.rules) {
        if (!rule.service.empty() && rule.service != ServiceName(service)) continue;
        if (!std::regex_search(text, rule.pattern)) continue;
        ++rule.seen;
        if (rule.nth == 0 || rule.nth == rule.seen) return &rule;
    }
    return nullptr;
}

// Answers commands until the client leaves, a write fails or a rule ends the connection. Rules are
// looked up before the login check, so they also apply to a client whose login was refused.
void Server::CommandLoop(Connection& c) {
    std::string command;
    while (ReadLine(c, command)) {
        const Rule* rule = FindRule(c.service, command);
        if (rule != nullptr && rule->silent) {
            Record(c, "event", "silent");
            std::string rest;
            std::string error;
            c.channel->ReadUntilClosed(rest, c.Deadline(m_options.readLimitSeconds), error);
            return;
        }
        // The flood is sent only if no rule matched, so a rule can still replace the answer to a
        // single statistics command.
        if (rule == nullptr && m_scenario.flood.rows > 0 && c.service == Service::kFwl && c.loggedIn &&
            (StartsWith(command, "stat2 ") || StartsWith(command, "stat "))) {
            SendFlood(c, command);
            continue;
        }
        // A rule without a reply of its own keeps the default one and changes only its timing or
        // where it is cut off.
        const std::vector<std::string> reply =
            rule != nullptr && rule->hasReply ? rule->reply : DefaultReply(c, command);
        if (rule != nullptr) Sleep(m_wake[0], rule->delayMs);
        const int lineDelay = rule != nullptr ? rule->lineDelayMs : 0;
        const int closeAfter = rule != nullptr ? rule->closeAfter : -1;
        // With closeAfter 2, a reply of five lines is cut to two; with 9 all five go out; with 0
        // none does. In each case the connection closes afterwards, while -1 keeps it open.
        const size_t count = closeAfter >= 0 && static_cast<size_t>(closeAfter) < reply.size()
                                 ? static_cast<size_t>(closeAfter)
                                 : reply.size();
        const int drip = rule != nullptr ? rule->dripMs : 0;
        if (drip > 0) {
            // One byte per interval, each in a write of its own.
            std::string bytes;
            for (size_t k = 0; k < count; ++k) {
                Record(c, "out", reply[k] + "\n");
                bytes += reply[k] + "\n";
            }
            Record(c, "event", "dripping " + std::to_string(bytes.size()) + " bytes");
            std::string error;
            for (const char byte : bytes) {
                Sleep(m_wake[0], drip);
                if (!c.channel->Write(std::string(1, byte), c.Deadline(m_options.readLimitSeconds), error)) {
                    Record(c, "event", "send failed: " + error);
                    return;
                }
            }
        } else if (lineDelay > 0) {
            for (size_t k = 0; k < count; ++k) {
                if (k > 0) Sleep(m_wake[0], lineDelay);
                if (!SendLine(c, reply[k])) return;
            }
        } else {
            // One write per 32 KB: bulk replies do not cost one TLS record per row.
            std::string chunk;
            std::string error;
            // With recordReplies off, a reply of five lines leaves its first line and "4 more
            // lines". A reply of one line is recorded in full either way.
            if (!m_options.recordReplies && count > 1) {
                Record(c, "out", reply[0] + "\n");
                Record(c, "event", std::to_string(count - 1) + " more lines");
            }
            for (size_t k = 0; k < count; ++k) {
                if (m_options.recordReplies || count == 1) Record(c, "out", reply[k] + "\n");
                chunk += reply[k] + "\n";
                // The test for the last line sends what is left below 32 KB; without it a short
                // reply would stay in the buffer.
                if (chunk.size() >= 32768 || k + 1 == count) {
                    if (!c.channel->Write(chunk, c.Deadline(m_options.readLimitSeconds), error)) {
                        Record(c, "event", "send failed: " + error);
                        return;
                    }
                    chunk.clear();
                }
            }
        }
        if (closeAfter >= 0) {
            Record(c, "event", "closed after " + std::to_string(count) + " lines");
            return;
        }
    }
}

// The built-in answers, one set of commands per service. Commands are compared whole, without
// their line feed, and what no branch takes ends as "- unknown command".
std::vector<std::string> Server::DefaultReply(Connection& c, const std::string& command) {
    const std::string text = WithoutLineEnd(command);
    const Scenario& s = m_scenario;
    if (!c.loggedIn) return {"- not logged in"};
    switch (c.service) {
        case Service::kFwl:
            if (text == "getfeaturelevel") return {"+ " + std::to_string(s.featureLevel)};
            if (text == "flushappstat") return {"+ ok"};
            // Passes the raw command on, since StatReply checks the blank before the line feed.
            if (StartsWith(text, "stat2 ") || StartsWith(text, "stat ")) return StatReply(command);
            break;
        case Service::kCtl: {
            auto withData = [](const char* first, const std::vector<std::string>& lines, const char* last) {
                std::vector<std::string> out{first};
                out.insert(out.end(), lines.begin(), lines.end());
                out.emplace_back(last);
                return out;
            };
            if (text == "boxinfo") return withData("+ ok", s.boxinfo, ".");
            if (text == "showinfo") return withData("+ ok", s.showinfo, ".");
            if (text == "showappfilestamp files/appid.csv") return {"+ " + std::to_string(s.appStamp)};
            if (text == "showipsfilestamp files/ipsrules.csv") return {"+ " + std::to_string(s.ipsStamp)};
            if (text == "showappfile files/appid.csv") return withData("+ ok", s.appid, "+ file sent");
            if (text == "showipsfile files/ipsrules.csv") return withData("+ ok", s.ipsrules, "+ file sent");
            if (text == "showappiconserial") return {"+ " + std::to_string(s.iconSerial)};
            if (text == "showappfile files/pngidreference") {
                // This file has two closing lines, the "." from withData and then "+ file sent",
                // unlike the two file replies above.
                std::vector<std::string> out = withData("+ ok", s.tiles, ".");
                out.emplace_back("+ file sent");
                return out;
            }
            if (text == "showapppngs") {
                std::vector<std::string> out{"+ ok"};
                // Cuts the Base64 text into lines of 76 characters; 200 characters give lines of
                // 76, 76 and 48.
                for (size_t at = 0; at < m_sprite.size(); at += 76) out.push_back(m_sprite.substr(at, 76));
                out.emplace_back(".");
                return out;
            }
            if (StartsWith(text, "showappfile ") || StartsWith(text, "showipsfile ")) return {"- file not found"};
            break;
        }
        case Service::kVpn:
            if (text == "getcommandlevel") return {"+ " + std::to_string(s.commandLevel)};
            // No blank is required after the name, so a malformed request reaches VpnReply and
            // gets "- Syntax Error" instead of "- unknown command".
            if (StartsWith(text, "getaccountinginfo") || StartsWith(text, "gets2savailability")) {
                return VpnReply(command);
            }
            break;
        case Service::kAvd:
            if (StartsWith(text, "atdquarantinefilequery ")) {
                // 23 is the length of the prefix with its blank, so the rest is the key to look
                // up.
                const auto found = s.atd.find(text.substr(23));
                if (found != s.atd.end()) return {"+ ok", found->second, "."};
                if (s.protValue < 8) return {"- not found", "."};
                return {"- not found"};
            }
            break;
        case Service::kSpoe:
            break;
    }
    return {"- unknown command"};
}

// Expects a command that starts with "stat2 " or "stat ", as DefaultReply ensures; otherwise
// words[0] might not exist.
std::vector<std::string> Server::StatReply(const std::string& command) {
    const std::vector<std::string> words = Split(command);
    const bool stat2 = words[0] == "stat2";
    // With legacy "none" both forms work, with "both" neither does, and with another value only
    // the older "stat" is answered.
    if ((stat2 && m_scenario.legacy != "none") || (!stat2 && m_scenario.legacy == "both")) {
        return {"- Unknown Command"};
    }
    if (command.size() < 2 || command.compare(command.size() - 2, 2, " \n") != 0) {
        return {"- Syntax Error: no blank before the line end"};
    }
    if (words.size() < 5 || words[4] != "tables") return {"- Syntax Error: expected tables"};
    std::vector<std::pair<std::string, size_t>> tables;
    size_t at = 5;
    // Takes pairs of table and count. For "tables users 10 apps 5 filter x y" the index goes 5, 7,
    // 9 and stops at the filter word, so the filter text starts at 10. Without a filter it stops
    // at the end and the text stays empty, which selects the unfiltered tables.
    for (; at < words.size() && words[at] != "filter"; at += 2) {
        size_t count = 0;
        if (at + 1 >= words.size() || !ParseCount(words[at + 1], count)) return {"- Syntax Error: bad table count"};
        tables.emplace_back(words[at], count);
    }
    std::string filter;
    // Words are joined with single blanks, so a prepared filter is found only if its key is
    // written that way.
    for (size_t k = at + 1; k < words.size(); ++k) filter += (filter.empty() ? "" : " ") + words[k];
    const TableSet* data = &m_scenario.tables;
    // Declared outside the branch because data may point to it until the rows are copied. A
    // prepared result for the exact filter text wins over a computed one.
    TableSet filtered;
    if (!filter.empty()) {
        const auto found = m_scenario.filters.find(filter);
        if (found != m_scenario.filters.end()) {
            data = &found->second;
        } else {
            filtered = FilterTables(m_scenario, filter);
            data = &filtered;
        }
    }
    std::vector<std::string> out{"+ ok"};
    for (const auto& [keyword, count] : tables) {
        const auto header = m_scenario.headers.find(keyword);
        out.push_back(header != m_scenario.headers.end() ? header->second : "--" + keyword);
        const auto rows = data->find(keyword);
        if (rows == data->end()) continue;
        // The count is an upper limit: 10 asked of a table with 3 rows gives 3, and 0 gives the
        // header alone.
        for (size_t k = 0; k < rows->second.size() && k < count; ++k) out.push_back(rows->second[k]);
    }
    out.emplace_back(".");
    return out;
}

// Writes rows as they are generated, so memory use stays small however large the flood is. The
// counts in the command are ignored: each table gets flood.rows rows.
void Server::SendFlood(Connection& c, const std::string& command) {
    const Flood& flood = m_scenario.flood;
    const std::vector<std::string> words = Split(command);
    std::vector<std::string> tables;
    for (size_t at = 5; at + 1 < words.size() && words[at] != "filter"; at += 2) tables.push_back(words[at]);
    Record(c, "out", "+ ok\n");
    Record(c, "event", "flood of " + std::to_string(flood.rows) + " rows per table");
    std::string chunk = "+ ok\n";
    std::string error;
    // Does nothing and reports success until 32 KB have gathered; last forces out the rest. False
    // means that the client can no longer be written to, and the callers give up.
    const auto send = [&](bool last) {
        if (chunk.size() < 32768 && !last) return true;
        const bool sent = c.channel->Write(chunk, c.Deadline(m_options.readLimitSeconds), error);
        chunk.clear();
        if (!sent) Record(c, "event", "send failed: " + error);
        return sent;
    };
    for (const std::string& keyword : tables) {
        chunk += "--" + keyword + "\n";
        for (uint64_t k = 0; k < flood.rows; ++k) {
            // firstBytes applies to the first row of each table only. If it is 0, that row is made
            // like the others.
            const uint64_t size = k == 0 && flood.firstBytes > 0 ? flood.firstBytes : flood.rowBytes;
            if (size > 0) {
                for (uint64_t left = size; left > 0;) {
                    // Adds at most 1 MiB at a time, so a huge row is never held whole: 3000000
                    // bytes go as 1048576, 1048576 and 902848. A run of one letter deflates to
                    // very little, so on a compressed connection the client may unpack far more
                    // than it receives.
                    const uint64_t piece = std::min<uint64_t>(left, 1 << 20);
                    chunk.append(piece, 'A');
                    left -= piece;
                    if (!send(false)) return;
                }
                chunk += "|1|1\n";
            } else {
                chunk += keyword + "-flood-" + std::to_string(k) + "|" + std::to_string(k + 1) + "|1\n";
            }
            if (!send(false)) return;
        }
    }
    chunk += ".\n";
    send(true);
}

std::vector<std::string> Server::VpnReply(const std::string& command) {
    // Matched against the raw command with its line feed. The pattern has a blank after the second
    // number and another before each section, so two blanks precede the first: "seconds 0 60
    // c2sclients 10 c2susers 5". At most nine digits per count keep stoul from overflowing. Being
    // static, the patterns are compiled once and shared by the threads, which only read them.
    static const std::regex accounting(
        "^getaccountinginfo seconds -?[0-9]+ -?[0-9]+ ((?: (?:c2sclients|c2soses|c2susers|s2stunnels) [0-9]{1,9})+)\n$");
    static const std::regex availability("^gets2savailability seconds -?[0-9]+ -?[0-9]+ limit ([0-9]{1,9})\n$");
    if (m_scenario.commandLevel < 1) return {"- unknown command"};
    std::smatch match;
    std::vector<std::pair<std::string, size_t>> sections;
    if (std::regex_match(command, match, accounting)) {
        const std::vector<std::string> words = Split(match[1].str());
        for (size_t k = 0; k + 1 < words.size(); k += 2) sections.emplace_back(words[k], std::stoul(words[k + 1]));
    } else if (std::regex_match(command, match, availability)) {
        sections.emplace_back("availability", std::stoul(match[1].str()));
    } else {
        return {"- Syntax Error"};
    }
    std::vector<std::string> out{"+ ok"};
    for (const auto& [section, count] : sections) {
        // Availability rows come without a section header. An accounting section gets its header
        // even if the scenario has no rows for it.
        if (section != "availability") out.push_back("--" + section);
        const auto rows = m_scenario.vpn.find(section);
        if (rows == m_scenario.vpn.end()) continue;
        for (size_t k = 0; k < rows->second.size() && k < count; ++k) out.push_back(rows->second[k]);
    }
    out.emplace_back(".");
    // VPN replies have one more line after the ".", which a client must read before it sends its
    // next command, or it would take it for the next answer.
    out.push_back(m_scenario.vpnClosing);
    return out;
}

}  // namespace rsim
