#pragma once

// The client end of one management-protocol connection, for the simulator's
// self-check and for benchmarks: raw sockets, then TLS (the server verified
// against the test CA and the connected address), then raw deflate both
// ways (level 9, window bits -15, one sync flush per send). Never the
// program's own client classes.
//
// Every wait ends after 10 seconds. Thread-safety: one thread uses a client.

#include <cstdint>
#include <string>

#include <openssl/ssl.h>

#include "rsim/RsimScenario.h"

struct z_stream_s;

namespace rsim {

class ProbeClient {
public:
    ProbeClient() = default;
    ProbeClient(const ProbeClient&) = delete;
    ProbeClient& operator=(const ProbeClient&) = delete;
    ~ProbeClient() { Close(); }

    bool Connect(const std::string& address, uint16_t port, std::string& error);
    bool Send(const std::string& bytes, std::string& error);
    // One line including its line feed.
    bool ReadLine(std::string& line, std::string& error);
    // False with `error` when the server's certificate does not verify.
    bool StartTls(std::string& error);
    bool StartDeflate(std::string& error);
    void Close();

private:
    bool Fill(std::string& error);

    int m_descriptor = -1;
    std::string m_address;
    SSL_CTX* m_pContext = nullptr;
    SSL* m_pSSL = nullptr;
    z_stream_s* m_pDeflate = nullptr;
    z_stream_s* m_pInflate = nullptr;
    std::string m_pending;
    size_t m_consumed = 0;  // of m_pending
};

// One connection's opening, up to the login reply: the single point of entry
// (when `spoeCode` is not empty: "CMD" and "VER", its reply, the code), the
// service greeting (statistics and VPN control; it must begin with "100"),
// `before` answered "+ ok" (the second statistics connection's "appstat2"),
// dosslcompress answered "+ ok", TLS, deflate where the service compresses
// (statistics: when the greeting holds "compress"), the line the service
// sends first inside TLS, and the login line with `blanks` between user name
// and password.
struct SessionRequest {
    std::string address;
    uint16_t port = 0;
    Service service = Service::kCtl;
    std::string spoeCode;
    std::string blanks = " ";
    std::string before;
    std::string user = "admin";
    std::string password = "secret";
};

// Empty on success, else what went wrong; `loginReply` gets the reply line.
std::string OpenSession(ProbeClient& client, const SessionRequest& request, std::string& loginReply);

}  // namespace rsim
