#include "mgmsim/MgmChannel.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace mgmsim {

namespace {

const std::string kSyncMark("\0\0\xff\xff", 4);

int Remaining(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

std::string SSLErrorText(int sslError) {
    char text[256] = "";
    const unsigned long queued = ERR_get_error();
    if (queued != 0) ERR_error_string_n(queued, text, sizeof text);
    ERR_clear_error();
    return "SSL error " + std::to_string(sslError) + (queued != 0 ? std::string(": ") + text : std::string());
}

}  // namespace

Channel::Channel(int descriptor, int wakeDescriptor) : m_descriptor(descriptor), m_wakeDescriptor(wakeDescriptor) {
    fcntl(m_descriptor, F_SETFL, fcntl(m_descriptor, F_GETFL) | O_NONBLOCK);
    // Replies go out at once: Nagle's delay would hold back small records.
    const int on = 1;
    setsockopt(m_descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

Channel::~Channel() {
    Close();
    if (m_pDeflate != nullptr) {
        deflateEnd(m_pDeflate);
        delete m_pDeflate;
    }
    if (m_pInflate != nullptr) {
        inflateEnd(m_pInflate);
        delete m_pInflate;
    }
}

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
    for (;;) {
        pollfd entries[2] = {{m_descriptor, events, 0}, {m_wakeDescriptor, POLLIN, 0}};
        const int ready = poll(entries, m_wakeDescriptor >= 0 ? 2 : 1, Remaining(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            error = std::string("poll: ") + std::strerror(errno);
            return false;
        }
        if (ready == 0) {
            error = "timed out";
            return false;
        }
        if (m_wakeDescriptor >= 0 && entries[1].revents != 0) {
            error = "stopped";
            return false;
        }
        return true;
    }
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
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        error = n == 0 ? "client closed the connection" : std::string("recv: ") + std::strerror(errno);
        return false;
    }
}

bool Channel::TlsRead(std::string& out, Clock::time_point deadline, std::string& error) {
    char buffer[65536];
    for (;;) {
        ERR_clear_error();
        const int result = SSL_read(m_pSSL, buffer, sizeof buffer);
        if (result > 0) {
            out.assign(buffer, static_cast<size_t>(result));
            return true;
        }
        const int sslError = SSL_get_error(m_pSSL, result);
        if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE) {
            if (!Wait(sslError == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, error)) return false;
            continue;
        }
        // The client's plugin ends a session without close_notify.
        const bool cutOff = sslError == SSL_ERROR_SSL &&
                            ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
        if (sslError == SSL_ERROR_ZERO_RETURN || sslError == SSL_ERROR_SYSCALL || cutOff) {
            ERR_clear_error();
            error = "client closed the connection";
        } else {
            error = "TLS read failed: " + SSLErrorText(sslError);
        }
        return false;
    }
}

bool Channel::Inflate(const std::string& compressed, std::string& error) {
    m_compressedTail += compressed;
    if (m_compressedTail.size() > kSyncMark.size()) m_compressedTail.erase(0, m_compressedTail.size() - kSyncMark.size());
    m_pInflate->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    m_pInflate->avail_in = static_cast<uInt>(compressed.size());
    char buffer[65536];
    do {
        m_pInflate->next_out = reinterpret_cast<Bytef*>(buffer);
        m_pInflate->avail_out = sizeof buffer;
        const int result = inflate(m_pInflate, Z_SYNC_FLUSH);
        if (result != Z_OK && result != Z_BUF_ERROR) {
            error = std::string("inflate failed: ") + (m_pInflate->msg != nullptr ? m_pInflate->msg : "?");
            return false;
        }
        m_pending.append(buffer, sizeof buffer - m_pInflate->avail_out);
        m_clientText.append(buffer, sizeof buffer - m_pInflate->avail_out);
    } while (m_pInflate->avail_out == 0 || m_pInflate->avail_in > 0);
    return true;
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
            out += m_pending;
            m_pending.clear();
            if (why == "client closed the connection" || why.rfind("recv: Connection reset", 0) == 0) return true;
            error = why;
            return false;
        }
        out += m_pending;
        m_pending.clear();
    }
}

bool Channel::RawWrite(const std::string& bytes, Clock::time_point deadline, std::string& error) {
    size_t done = 0;
    while (done < bytes.size()) {
        if (!Wait(POLLOUT, deadline, error)) return false;
        const ssize_t n = send(m_descriptor, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n < 0) {
            error = std::string("send: ") + std::strerror(errno);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool Channel::TlsWrite(const std::string& bytes, Clock::time_point deadline, std::string& error) {
    size_t done = 0;
    while (done < bytes.size()) {
        ERR_clear_error();
        const size_t piece = bytes.size() - done < 16384 ? bytes.size() - done : 16384;
        const int result = SSL_write(m_pSSL, bytes.data() + done, static_cast<int>(piece));
        if (result > 0) {
            done += static_cast<size_t>(result);
            continue;
        }
        const int sslError = SSL_get_error(m_pSSL, result);
        if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE) {
            if (!Wait(sslError == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, error)) return false;
            continue;
        }
        error = "TLS write failed: " + SSLErrorText(sslError);
        return false;
    }
    return true;
}

bool Channel::Write(const std::string& bytes, Clock::time_point deadline, std::string& error) {
    if (m_descriptor < 0) {
        error = "connection closed here";
        return false;
    }
    if (m_pSSL == nullptr) return RawWrite(bytes, deadline, error);
    if (m_pDeflate == nullptr) return TlsWrite(bytes, deadline, error);
    std::string compressed;
    m_pDeflate->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    m_pDeflate->avail_in = static_cast<uInt>(bytes.size());
    char buffer[65536];
    do {
        m_pDeflate->next_out = reinterpret_cast<Bytef*>(buffer);
        m_pDeflate->avail_out = sizeof buffer;
        const int result = deflate(m_pDeflate, Z_SYNC_FLUSH);
        if (result != Z_OK && result != Z_BUF_ERROR) {
            error = "deflate failed";
            return false;
        }
        compressed.append(buffer, sizeof buffer - m_pDeflate->avail_out);
    } while (m_pDeflate->avail_out == 0);
    return TlsWrite(compressed, deadline, error);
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
    m_pContext = tlspeer::NewServerContext(cert);
    m_pSSL = SSL_new(m_pContext);
    SSL_set_fd(m_pSSL, m_descriptor);
    SSL_set_accept_state(m_pSSL);
    for (;;) {
        ERR_clear_error();
        const int result = SSL_do_handshake(m_pSSL);
        if (result == 1) return true;
        const int sslError = SSL_get_error(m_pSSL, result);
        if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE) {
            if (!Wait(sslError == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, error)) return false;
            continue;
        }
        error = "handshake failed: " + SSLErrorText(sslError);
        return false;
    }
}

bool Channel::CloseNotify(Clock::time_point deadline, std::string& error) {
    if (m_pSSL == nullptr) {
        error = "close_notify needs TLS";
        return false;
    }
    for (;;) {
        ERR_clear_error();
        const int result = SSL_shutdown(m_pSSL);
        if (result >= 0) return true;
        const int sslError = SSL_get_error(m_pSSL, result);
        if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE) {
            if (!Wait(sslError == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, error)) return false;
            continue;
        }
        error = "shutdown failed: " + SSLErrorText(sslError);
        return false;
    }
}

bool Channel::StartDeflate(std::string& error) {
    if (m_pSSL == nullptr) {
        error = "deflate needs TLS first";
        return false;
    }
    m_pDeflate = new z_stream_s{};
    m_pInflate = new z_stream_s{};
    if (deflateInit2(m_pDeflate, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK ||
        inflateInit2(m_pInflate, -15) != Z_OK) {
        error = "zlib init failed";
        return false;
    }
    return true;
}

bool Channel::ReadClientHello(Clock::time_point deadline, std::string& error) {
    if (!m_pending.empty()) {
        error = "client sent \"" + m_pending.substr(0, 80) + "\" before the TLS handshake";
        return false;
    }
    auto recordLength = [this] {
        return m_pending.size() < 5 ? size_t{5}
                                    : 5 + ((size_t{static_cast<unsigned char>(m_pending[3])} << 8) |
                                           static_cast<unsigned char>(m_pending[4]));
    };
    while (m_pending.size() < recordLength()) {
        std::string chunk;
        if (!RawRead(chunk, deadline, error)) return false;
        m_pending += chunk;
    }
    m_pending.clear();
    return true;
}

}  // namespace mgmsim
