/*
 * Moves bytes between a script and one connected client socket, with the layers in use shown by
 * which pointers are set: m_pSSL for TLS, the two zlib streams for compression. Fill makes one
 * read through those layers and appends the result to m_pending and m_clientText; ReadExact,
 * ReadLine and ReadUntilClosed call it until they can cut what they need from m_pending. Write
 * goes the other way, deflating first and encrypting after. The layers have an order: StartTls
 * refuses to begin with bytes left in m_pending, StartDeflate needs TLS, and DropTls is refused
 * once deflate runs.
 */
#include "mgmsim/MgmChannel.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstring>

#include "testpeer/Loopback.h"
#include "tlspeer/TlsIo.h"

namespace mgmsim {

using tlspeer::DeflateUnit;
using tlspeer::EndRawDeflate;
using tlspeer::InflateSome;
using tlspeer::SSLErrorText;
using tlspeer::SslHandshake;
using tlspeer::SslReadSome;
using tlspeer::SslShutdown;
using tlspeer::SslWriteAll;
using tlspeer::StartRawDeflate;

namespace {

// A deflate sync flush ends in these four bytes. The length is given because the literal begins
// with a zero byte and would otherwise make an empty string.
const std::string kSyncMark("\0\0\xff\xff", 4);

}  // namespace

Channel::Channel(int descriptor, int wakeDescriptor) : m_descriptor(descriptor), m_wakeDescriptor(wakeDescriptor) {
    // Non-blocking, so that recv returns EAGAIN instead of hanging, and waiting is left to calls
    // that know the deadline and the wake-up descriptor.
    fcntl(m_descriptor, F_SETFL, fcntl(m_descriptor, F_GETFL) | O_NONBLOCK);
    // Replies go out at once: Nagle's delay would hold back small records.
    const int on = 1;
    setsockopt(m_descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

Channel::~Channel() {
    Close();
    // Close leaves the zlib streams alone, so they are released here.
    EndRawDeflate(m_pDeflate, m_pInflate);
}

// May be called again, as the destructor does after a scripted close: each handle is reset once it
// is released. The SSL object goes before the descriptor it works on.
void Channel::Close() {
    if (m_pSSL != nullptr) SSL_free(m_pSSL);
    m_pSSL = nullptr;
    if (m_pContext != nullptr) SSL_CTX_free(m_pContext);
    m_pContext = nullptr;
    if (m_descriptor >= 0) close(m_descriptor);
    m_descriptor = -1;
}

void Channel::CloseAbortive() {
    if (m_descriptor >= 0) {
        // Linger switched on with zero seconds makes close send a reset instead of the usual FIN.
        // It has to be set before Close gives up the descriptor.
        linger abortive{1, 0};
        setsockopt(m_descriptor, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    Close();
}

bool Channel::Wait(short events, Clock::time_point deadline, std::string& error) {
    if (m_descriptor < 0) {
        error = "connection closed here";
        return false;
    }
    return testpeer::WaitReady(m_descriptor, m_wakeDescriptor, events, deadline, error);
}

bool Channel::RawRead(std::string& out, Clock::time_point deadline, std::string& error) {
    for (;;) {
        if (!Wait(POLLIN, deadline, error)) return false;
        char buffer[16384];
        const ssize_t n = recv(m_descriptor, buffer, sizeof buffer, 0);
        if (n > 0) {
            out.assign(buffer, static_cast<size_t>(n));
            return true;
        }
        // Readiness can be gone by the time recv runs. The loop then waits again for the same
        // deadline, so retries do not stretch the limit.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // ReadUntilClosed compares the start of these texts to tell a close from a failure, so
        // their wording must change in both places together.
        error = n == 0 ? "client closed the connection" : std::string("recv: ") + std::strerror(errno);
        return false;
    }
}

bool Channel::TlsRead(std::string& out, Clock::time_point deadline, std::string& error) {
    int sslError = 0;
    if (SslReadSome(m_pSSL, m_wakeDescriptor, out, deadline, sslError, error)) return true;
    // With sslError still 0 there is no OpenSSL code to translate, and the error goes back as
    // SslReadSome left it.
    if (sslError == 0) return false;
    // The client's plugin ends a session without close_notify.
    const bool cutOff =
        sslError == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
    if (sslError == SSL_ERROR_ZERO_RETURN || sslError == SSL_ERROR_SYSCALL || cutOff) {
        // An entry left in this thread's OpenSSL error queue could make a later SSL_get_error
        // misjudge another call.
        ERR_clear_error();
        error = "client closed the connection";
    } else {
        error = "TLS read failed: " + SSLErrorText(sslError);
    }
    return false;
}

bool Channel::Inflate(const std::string& compressed, std::string& error) {
    m_compressedTail += compressed;
    // The tail is joined across reads and cut to four bytes: 00 00 ff from one chunk and ff from
    // the next still make the full mark.
    if (m_compressedTail.size() > kSyncMark.size()) m_compressedTail.erase(0, m_compressedTail.size() - kSyncMark.size());
    std::string inflated;
    const bool ok = InflateSome(m_pInflate, compressed, inflated, error);
    // Whatever came out is kept even when InflateSome failed, so ClientText can show it beside the
    // error.
    m_pending += inflated;
    m_clientText += inflated;
    return ok;
}

bool Channel::AtUnitEnd() const { return m_compressedTail == kSyncMark; }

bool Channel::Fill(Clock::time_point deadline, std::string& error) {
    std::string chunk;
    if (!(m_pSSL != nullptr ? TlsRead(chunk, deadline, error) : RawRead(chunk, deadline, error))) return false;
    if (m_pInflate != nullptr) return Inflate(chunk, error);
    m_pending += chunk;
    m_clientText += chunk;
    return true;
}

bool Channel::ReadExact(size_t count, std::string& out, Clock::time_point deadline, std::string& error) {
    while (m_pending.size() < count) {
        if (!Fill(deadline, error)) return false;
    }
    // Bytes past count stay in m_pending for the next read. A count of 0 succeeds without reading.
    out = m_pending.substr(0, count);
    m_pending.erase(0, count);
    return true;
}

bool Channel::ReadLine(std::string& out, Clock::time_point deadline, std::string& error) {
    size_t end;
    while ((end = m_pending.find('\n')) == std::string::npos) {
        if (!Fill(deadline, error)) {
            if (!m_pending.empty()) error += " (after \"" + m_pending.substr(0, 80) + "\")";
            return false;
        }
    }
    // The line feed goes out with the line: from "ab\ncd", end is 2, the caller gets "ab\n" and
    // "cd" stays.
    out = m_pending.substr(0, end + 1);
    m_pending.erase(0, end + 1);
    return true;
}

bool Channel::ReadUntilClosed(std::string& out, Clock::time_point deadline, std::string& error) {
    out = m_pending;
    m_pending.clear();
    for (;;) {
        std::string why;
        if (!Fill(deadline, why)) {
            // Fill may have added bytes before it failed, as Inflate does, so they are collected
            // here too.
            out += m_pending;
            m_pending.clear();
            // A reset counts as a close as well, because a client that ends abruptly has still
            // closed.
            if (why == "client closed the connection" || why.rfind("recv: Connection reset", 0) == 0) return true;
            error = why;
            return false;
        }
        out += m_pending;
        m_pending.clear();
    }
}

bool Channel::RawWrite(const std::string& bytes, Clock::time_point deadline, std::string& error) {
    return testpeer::SendAll(m_descriptor, m_wakeDescriptor, bytes, deadline, error);
}

bool Channel::TlsWrite(const std::string& bytes, Clock::time_point deadline, std::string& error) {
    return SslWriteAll(m_pSSL, m_wakeDescriptor, bytes, 16384, "TLS write failed: ", deadline, error);
}

bool Channel::Write(const std::string& bytes, Clock::time_point deadline, std::string& error) {
    if (m_descriptor < 0) {
        error = "connection closed here";
        return false;
    }
    if (m_pSSL == nullptr) return RawWrite(bytes, deadline, error);
    if (m_pDeflate == nullptr) return TlsWrite(bytes, deadline, error);
    std::string compressed;
    return DeflateUnit(m_pDeflate, bytes, compressed, error) && TlsWrite(compressed, deadline, error);
}

bool Channel::StartTls(tlspeer::ServerCert cert, Clock::time_point deadline, std::string& error) {
    if (!m_pending.empty()) {
        error = "client sent \"" + m_pending.substr(0, 80) + "\" before the TLS handshake";
        return false;
    }
    if (m_descriptor < 0) {
        error = "connection closed here";
        return false;
    }
    m_pContext = tlspeer::SharedServerContext(cert);
    m_pSSL = SSL_new(m_pContext);
    // SSL_set_fd does not hand over the socket: SSL_free leaves the descriptor open, which is what
    // lets DropTls carry on in plain text.
    SSL_set_fd(m_pSSL, m_descriptor);
    SSL_set_accept_state(m_pSSL);
    return SslHandshake(m_pSSL, m_wakeDescriptor, deadline, error);
}

bool Channel::TlsResumed() const { return m_pSSL != nullptr && SSL_session_reused(m_pSSL) == 1; }

bool Channel::CloseNotify(Clock::time_point deadline, std::string& error) {
    if (m_pSSL == nullptr) {
        error = "close_notify needs TLS";
        return false;
    }
    return SslShutdown(m_pSSL, m_wakeDescriptor, deadline, error);
}

bool Channel::DropTls(std::string& error) {
    if (m_pSSL == nullptr) {
        error = "drop-tls needs TLS";
        return false;
    }
    if (m_pDeflate != nullptr) {
        error = "drop-tls in compressed mode";
        return false;
    }
    // SSL_has_pending also sees records taken from the socket but not yet processed, which
    // SSL_pending would not count. Freeing the SSL object would lose them.
    if (!m_pending.empty() || SSL_has_pending(m_pSSL) == 1) {
        error = "the client sent data inside TLS after its last line";
        return false;
    }
    // Freed without SSL_shutdown: no close_notify goes out.
    SSL_free(m_pSSL);
    m_pSSL = nullptr;
    SSL_CTX_free(m_pContext);
    m_pContext = nullptr;
    return true;
}

bool Channel::StartDeflate(std::string& error) {
    if (m_pSSL == nullptr) {
        error = "deflate needs TLS first";
        return false;
    }
    return StartRawDeflate(m_pDeflate, m_pInflate, error);
}

bool Channel::ReadClientHello(Clock::time_point deadline, std::string& error) {
    if (!m_pending.empty()) {
        error = "client sent \"" + m_pending.substr(0, 80) + "\" before the TLS handshake";
        return false;
    }
    // A TLS record has a 5-byte header whose last two bytes give the body length, high byte first:
    // 02 00 means 512, so 517 in all. Until the header is complete the answer is 5, and the loop
    // asks again after each read. The casts keep bytes from 0x80 up from turning negative.
    auto recordLength = [this] {
        return m_pending.size() < 5 ? size_t{5}
                                    : 5 + ((size_t{static_cast<unsigned char>(m_pending[3])} << 8) |
                                           static_cast<unsigned char>(m_pending[4]));
    };
    while (m_pending.size() < recordLength()) {
        std::string chunk;
        // RawRead is called directly, not through Fill, so the handshake bytes stay out of
        // m_clientText.
        if (!RawRead(chunk, deadline, error)) return false;
        m_pending += chunk;
    }
    m_pending.clear();
    return true;
}

}  // namespace mgmsim
