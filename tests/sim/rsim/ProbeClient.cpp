/*
 * Drives the client side of one connection as layers that are switched on in order: socket, TLS,
 * raw deflate. Send and Fill look at which of m_pSSL, m_pDeflate and m_pInflate are set and pass
 * the bytes through those layers, so callers use the same calls throughout. ReadLine serves lines
 * from m_pending and calls Fill when no whole line is there. OpenSession runs the login sequence
 * on top, and must follow the server's order exactly, since each side waits for the other.
 */
#include "rsim/ProbeClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/x509v3.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "testpeer/Loopback.h"
#include "tlspeer/TestPki.h"
#include "tlspeer/TlsIo.h"

namespace rsim {

namespace {

// Each call gives a fresh deadline, so the limit holds for one wait and not for a whole exchange:
// a ReadLine that needs several Fill calls may take longer than 10 seconds.
std::chrono::steady_clock::time_point Soon() { return std::chrono::steady_clock::now() + std::chrono::seconds(10); }

}  // namespace

bool ProbeClient::Connect(const std::string& address, uint16_t port, std::string& error) {
    // Drops a former connection with its TLS state and unread bytes, so a client object can be
    // used again.
    Close();
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) != 1) {
        error = "not an IPv4 address: " + address;
        return false;
    }
    m_descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    // Without this, a short send such as "VER" right after "CMD" could be held back until the
    // first is acknowledged.
    setsockopt(m_descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The socket is non-blocking, so EINPROGRESS is the normal answer and not a failure.
    if (connect(m_descriptor, reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint) != 0 && errno != EINPROGRESS) {
        error = std::string("connect: ") + std::strerror(errno);
        return false;
    }
    if (!testpeer::WaitReady(m_descriptor, -1, POLLOUT, Soon(), error)) return false;
    int failure = 0;
    socklen_t length = sizeof failure;
    // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
    getsockopt(m_descriptor, SOL_SOCKET, SO_ERROR, &failure, &length);
    if (failure != 0) {
        error = std::string("connect: ") + std::strerror(failure);
        return false;
    }
    // Kept for StartTls, which checks the certificate against it.
    m_address = address;
    return true;
}

bool ProbeClient::Send(const std::string& bytes, std::string& error) {
    // Deflate is applied only inside TLS; on a plain socket the bytes go out as they are.
    if (m_pSSL == nullptr) return testpeer::SendAll(m_descriptor, -1, bytes, Soon(), error);
    std::string data = bytes;
    // Compresses first and encrypts second, the mirror of Fill, which decrypts and then inflates.
    if (m_pDeflate != nullptr) {
        data.clear();
        if (!tlspeer::DeflateUnit(m_pDeflate, bytes, data, error)) return false;
    }
    return tlspeer::SslWriteAll(m_pSSL, -1, data, 16384, "TLS write failed: ", Soon(), error);
}

bool ProbeClient::ReadLine(std::string& line, std::string& error) {
    size_t end;
    // One read may bring part of a line or several lines, so this loops until a line feed turns up
    // past m_consumed. With "+ ok\n+ go\n" pending, the first call returns 5 bytes and sets
    // m_consumed to 5; the second needs no read.
    while ((end = m_pending.find('\n', m_consumed)) == std::string::npos) {
        if (!Fill(error)) return false;
    }
    line.assign(m_pending, m_consumed, end + 1 - m_consumed);
    m_consumed = end + 1;
    // Long replies: drop what was read now and then instead of after every line.
    if (m_consumed > 65536) {
        m_pending.erase(0, m_consumed);
        m_consumed = 0;
    }
    return true;
}

bool ProbeClient::StartTls(std::string& error) {
    // Unread plain bytes would later be returned by ReadLine as if they had come through TLS.
    if (m_consumed != m_pending.size()) {
        error = "bytes before the TLS handshake";
        return false;
    }
    m_pContext = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(m_pContext, tlspeer::TestPki().caFile.c_str(), nullptr);
    SSL_CTX_set_verify(m_pContext, SSL_VERIFY_PEER, nullptr);
    m_pSSL = SSL_new(m_pContext);
    // Makes the handshake fail unless the certificate names the connected IP address; a valid
    // signature from the test CA alone is not enough.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_pSSL), m_address.c_str());
    SSL_set_fd(m_pSSL, m_descriptor);
    SSL_set_connect_state(m_pSSL);
    return tlspeer::SslHandshake(m_pSSL, -1, Soon(), error);
}

bool ProbeClient::StartDeflate(std::string& error) { return tlspeer::StartRawDeflate(m_pDeflate, m_pInflate, error); }

// Runs from the destructor and at the start of Connect, also when nothing is open, hence the tests
// and the resets.
void ProbeClient::Close() {
    tlspeer::EndRawDeflate(m_pDeflate, m_pInflate);
    if (m_pSSL != nullptr) SSL_free(m_pSSL);
    if (m_pContext != nullptr) SSL_CTX_free(m_pContext);
    m_pSSL = nullptr;
    m_pContext = nullptr;
    // SSL_set_fd leaves the descriptor with its caller, so SSL_free does not close it.
    if (m_descriptor >= 0) close(m_descriptor);
    m_descriptor = -1;
    m_pending.clear();
    m_consumed = 0;
}

// Appends to m_pending whatever one read yields, which need not hold a whole line.
bool ProbeClient::Fill(std::string& error) {
    std::string chunk;
    if (m_pSSL != nullptr) {
        int sslError = 0;
        if (!tlspeer::SslReadSome(m_pSSL, -1, chunk, Soon(), sslError, error)) {
            // An sslError of 0 means that `error` already says what happened, so it is kept.
            if (sslError != 0) error = "server closed or TLS failed (" + tlspeer::SSLErrorText(sslError) + ")";
            return false;
        }
    } else {
        if (!testpeer::WaitReady(m_descriptor, -1, POLLIN, Soon(), error)) return false;
        char buffer[16384];
        const ssize_t n = recv(m_descriptor, buffer, sizeof buffer, 0);
        // Zero means that the server closed in order; errno is meaningful only for a negative
        // result.
        if (n <= 0) {
            error = n == 0 ? "server closed the connection" : std::string("recv: ") + std::strerror(errno);
            return false;
        }
        chunk.assign(buffer, static_cast<size_t>(n));
    }
    if (m_pInflate == nullptr) {
        m_pending += chunk;
        return true;
    }
    return tlspeer::InflateSome(m_pInflate, chunk, m_pending, error);
}

// The steps share `error`, and most failures put the stage in front of it, so the returned text
// tells how far the session got.
std::string OpenSession(ProbeClient& client, const SessionRequest& request, std::string& loginReply) {
    std::string error;
    std::string line;
    // Sends `command` and expects "+ ok".
    const auto confirmed = [&](const std::string& command) {
        if (!client.Send(command, error) || !client.ReadLine(line, error)) return false;
        if (line == "+ ok\n") return true;
        // Cuts the last character of both texts, the line feed; `command` therefore has to end in
        // one, and that includes request.before.
        error = "\"" + command.substr(0, command.size() - 1) + "\" answered \"" + line.substr(0, line.size() - 1) + "\"";
        return false;
    };
    if (!client.Connect(request.address, request.port, error)) return error;
    if (!request.spoeCode.empty()) {
        if (!client.Send("CMD", error) || !client.Send("VER", error)) return error;
        if (!client.ReadLine(line, error)) return "single point of entry reply: " + error;
        if (!client.Send(request.spoeCode, error)) return error;
    }
    // Services other than statistics compress without announcing it; for kFwl the greeting
    // decides.
    bool compress = true;
    if (request.service == Service::kFwl || request.service == Service::kVpn) {
        if (!client.ReadLine(line, error)) return "greeting: " + error;
        if (line.rfind("100", 0) != 0) return "greeting without 100: \"" + line.substr(0, line.size() - 1) + "\"";
        if (request.service == Service::kFwl) compress = line.find("compress") != std::string::npos;
    }
    if (!request.before.empty() && !confirmed(request.before)) return error;
    if (!confirmed("dosslcompress\n")) return error;
    if (!client.StartTls(error)) return "TLS: " + error;
    // Has to come before the first read inside TLS, or Fill would store compressed bytes as text.
    if (compress && !client.StartDeflate(error)) return error;
    // kFwl sends no line of its own here, so reading one would wait until the deadline.
    if (request.service != Service::kFwl && !client.ReadLine(line, error)) return "first line inside TLS: " + error;
    if (!client.Send("login " + request.user + request.blanks + request.password + "\n", error)) return error;
    if (!client.ReadLine(loginReply, error)) return "login reply: " + error;
    return {};
}

}  // namespace rsim
