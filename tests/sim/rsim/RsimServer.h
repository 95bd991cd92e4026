#pragma once

// The R-Series appliance simulator: five listeners on one loopback address
// (single point of entry, application statistics, status, VPN control,
// threat detection), the exact plain-text handshakes of each service, TLS
// with raw deflate both ways, the commands and their replies from a
// Scenario, and a transcript of every line (JSON lines; the login password
// replaced by "***", its separator blanks kept).
//
// Built on raw sockets, OpenSSL and zlib (mgmsim::Channel, the test PKI):
// never on the classes it tests.
//
//     rsim::Server server(rsim::DefaultScenario(), options);
//     if (!server.Open(error)) ...;
//     std::thread thread([&] { server.Run(); });
//     ... talk to server.Ports() ...
//     server.Stop(); thread.join();
//
// Run ends by itself once `maxConnections` connections have ended, or after
// `idleSeconds` without a connection, or on Stop. Every connection has a
// thread of its own; each wait on it ends after `readLimitSeconds`.
//
// Thread-safety: Stop, WaitIdle, Transcript and Connections may be called
// from any thread while Run runs.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rsim/RsimScenario.h"

namespace mgmsim {
class Channel;
}

namespace rsim {

struct ServerOptions {
    std::string address = "127.0.0.1";
    // 0: the kernel chooses (the port-override seam for runs without root).
    std::array<uint16_t, kServiceCount> ports = kRealPorts;
    std::string transcriptFile;  // empty: kept in memory only
    int idleSeconds = 30;
    int maxConnections = 0;  // 0: no limit
    int readLimitSeconds = 30;
    // False: of a multi-line reply only the first line and a count go into
    // the transcript (bulk runs for the benchmarks).
    bool recordReplies = true;
};

struct TranscriptEntry {
    int connection = 0;
    std::string service;    // "spoe" until the service code is read
    std::string direction;  // "in", "out" or "event"
    std::string line;       // as sent or received (line feed included); the password masked
};

// One entry as a JSON object on one line.
std::string TranscriptJson(const TranscriptEntry& entry);
// Every login line of `text` as "login <user><blanks>***\n"; other lines
// unchanged.
std::string MaskLogin(const std::string& text);

class Server {
public:
    Server(Scenario scenario, ServerOptions options);
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server();

    // Binds the listeners (a service set "off" is bound without listening,
    // so connections to it are refused). False with `error`.
    bool Open(std::string& error);
    std::array<uint16_t, kServiceCount> Ports() const { return m_ports; }
    // "READY <address> spoe=807 fwl=688 ctl=801 vpn=814 avd=850".
    std::string ReadyLine() const;
    void Run();
    void Stop();
    // Waits until no connection is open any more; false after `limitMs`.
    bool WaitIdle(int limitMs);

    std::vector<TranscriptEntry> Transcript() const;
    int Connections() const;
    // TLS handshakes made in full and resumed from an earlier session.
    int FullHandshakes() const;
    int ResumedHandshakes() const;

private:
    struct Connection;
    void Serve(int descriptor, Service listener, int number);
    bool RunService(Connection& c, Service service);
    bool Handshake(Connection& c, Service service);
    void CommandLoop(Connection& c);
    std::vector<std::string> DefaultReply(Connection& c, const std::string& command);
    std::vector<std::string> StatReply(const std::string& command);
    // The "oversized" and "bomb" statistics reply, written as it is made.
    void SendFlood(Connection& c, const std::string& command);
    std::vector<std::string> VpnReply(const std::string& command);
    // The first rule that matches the command (its counter moved on), or null.
    const Rule* FindRule(Service service, const std::string& command);

    void Record(const Connection& c, const char* direction, const std::string& line);
    bool SendLine(Connection& c, const std::string& line);
    bool ReadLine(Connection& c, std::string& line);

    Scenario m_scenario;
    ServerOptions m_options;
    std::array<int, kServiceCount> m_listeners{-1, -1, -1, -1, -1};
    std::array<uint16_t, kServiceCount> m_ports{};
    int m_wake[2] = {-1, -1};
    std::FILE* m_transcriptFile = nullptr;
    std::string m_sprite;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<TranscriptEntry> m_transcript;
    std::vector<std::thread> m_threads;
    int m_active = 0;
    int m_finished = 0;
    int m_accepted = 0;
    int m_fullHandshakes = 0;
    int m_resumedHandshakes = 0;
};

}  // namespace rsim
