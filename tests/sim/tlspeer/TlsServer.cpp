#include "tlspeer/TlsServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace tlspeer {

namespace {

using Clock = std::chrono::steady_clock;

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

TlsServer::TlsServer(ServerCert cert, std::chrono::milliseconds limit)
    : m_pContext(NewServerContext(cert)), m_limit(limit) {}

TlsServer::~TlsServer() {
    if (m_pSSL != nullptr) SSL_free(m_pSSL);
    SSL_CTX_free(m_pContext);
    if (m_pDeflate != nullptr) {
        deflateEnd(m_pDeflate);
        delete m_pDeflate;
    }
    if (m_pInflate != nullptr) {
        inflateEnd(m_pInflate);
        delete m_pInflate;
    }
}

bool TlsServer::Ready(short events, Clock::time_point deadline, std::string& error) {
    for (;;) {
        pollfd entry{m_descriptor, events, 0};
        const int ready = poll(&entry, 1, Remaining(deadline));
        if (ready > 0) return true;
        if (ready < 0 && errno == EINTR) continue;
        error = ready == 0 ? "timed out" : std::string("poll: ") + std::strerror(errno);
        return false;
    }
}

TlsServer::Step TlsServer::Handshake() {
    return [this](testpeer::Connection& connection, std::string& error) {
        m_descriptor = connection.Descriptor();
        fcntl(m_descriptor, F_SETFL, fcntl(m_descriptor, F_GETFL) | O_NONBLOCK);
        // Replies go out at once: Nagle's delay against the client's delayed
        // ACK would stall every reply made of several small records.
        const int on = 1;
        setsockopt(m_descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        m_pSSL = SSL_new(m_pContext);
        SSL_set_fd(m_pSSL, m_descriptor);
        SSL_set_accept_state(m_pSSL);
        const auto deadline = Deadline();
        for (;;) {
            ERR_clear_error();
            const int result = SSL_do_handshake(m_pSSL);
            if (result == 1) break;
            const int sslError = SSL_get_error(m_pSSL, result);
            if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE) {
                if (!Ready(sslError == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, error)) return false;
                continue;
            }
            error = "handshake failed: " + SSLErrorText(sslError);
            return false;
        }
        m_cipher = SSL_get_cipher_name(m_pSSL);
        return true;
    };
}

TlsServer::Step TlsServer::StartDeflate() {
    return [this](testpeer::Connection&, std::string& error) {
        m_pDeflate = new z_stream_s{};
        m_pInflate = new z_stream_s{};
        if (deflateInit2(m_pDeflate, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK ||
            inflateInit2(m_pInflate, -15) != Z_OK) {
            error = "zlib init failed";
            return false;
        }
        return true;
    };
}

bool TlsServer::ReadSome(std::string& out, Clock::time_point deadline, std::string& error) {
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
            if (!Ready(sslError == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, error)) return false;
            continue;
        }
        error = sslError == SSL_ERROR_ZERO_RETURN ? "client sent close_notify" : "read failed: " + SSLErrorText(sslError);
        return false;
    }
}

bool TlsServer::WriteRaw(const std::string& bytes, Clock::time_point deadline, std::string& error) {
    size_t done = 0;
    while (done < bytes.size()) {
        ERR_clear_error();
        const size_t piece = bytes.size() - done < 65536 ? bytes.size() - done : 65536;
        const int result = SSL_write(m_pSSL, bytes.data() + done, static_cast<int>(piece));
        if (result > 0) {
            done += static_cast<size_t>(result);
            continue;
        }
        const int sslError = SSL_get_error(m_pSSL, result);
        if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE) {
            if (!Ready(sslError == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, error)) return false;
            continue;
        }
        error = "write failed: " + SSLErrorText(sslError);
        return false;
    }
    return true;
}

bool TlsServer::Inflate(const std::string& compressed, std::string& error) {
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
        m_plain.append(buffer, sizeof buffer - m_pInflate->avail_out);
    } while (m_pInflate->avail_out == 0 || m_pInflate->avail_in > 0);
    return true;
}

bool TlsServer::Deflate(const std::string& bytes, std::string& out, std::string& error) {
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
        out.append(buffer, sizeof buffer - m_pDeflate->avail_out);
    } while (m_pDeflate->avail_out == 0);
    return true;
}

bool TlsServer::Fill(size_t count, Clock::time_point deadline, std::string& error) {
    while (m_plain.size() < count) {
        if (!ReadSome(m_lastChunk, deadline, error)) return false;
        if (m_pInflate == nullptr) {
            m_plain += m_lastChunk;
        } else if (!Inflate(m_lastChunk, error)) {
            return false;
        }
    }
    return true;
}

bool TlsServer::SendData(const std::string& bytes, Clock::time_point deadline, std::string& error) {
    if (m_pDeflate == nullptr) return WriteRaw(bytes, deadline, error);
    std::string compressed;
    return Deflate(bytes, compressed, error) && WriteRaw(compressed, deadline, error);
}

TlsServer::Step TlsServer::Expect(std::string bytes) {
    return [this, bytes](testpeer::Connection&, std::string& error) {
        if (!Fill(bytes.size(), Deadline(), error)) return false;
        const std::string got = m_plain.substr(0, bytes.size());
        m_plain.erase(0, bytes.size());
        if (got == bytes) return true;
        error = "expected " + std::to_string(bytes.size()) + " other bytes, got \"" + got.substr(0, 80) + "\"";
        return false;
    };
}

TlsServer::Step TlsServer::ExpectUnit(std::string bytes) {
    return [this, bytes](testpeer::Connection&, std::string& error) {
        if (m_pInflate == nullptr) {
            error = "ExpectUnit needs StartDeflate";
            return false;
        }
        if (!Fill(bytes.size(), Deadline(), error)) return false;
        if (m_plain != bytes) {
            error = "unit differs: got " + std::to_string(m_plain.size()) + " bytes";
            return false;
        }
        static const std::string kSyncMark("\0\0\xff\xff", 4);
        if (m_lastChunk.size() < 4 || m_lastChunk.compare(m_lastChunk.size() - 4, 4, kSyncMark) != 0) {
            error = "unit does not end on a sync flush";
            return false;
        }
        m_plain.clear();
        return true;
    };
}

TlsServer::Step TlsServer::Send(std::string bytes) {
    return [this, bytes](testpeer::Connection&, std::string& error) { return SendData(bytes, Deadline(), error); };
}

TlsServer::Step TlsServer::Echo(size_t count) {
    return [this, count](testpeer::Connection&, std::string& error) {
        const auto deadline = Deadline();
        if (!Fill(count, deadline, error)) return false;
        const std::string bytes = m_plain.substr(0, count);
        m_plain.erase(0, count);
        return SendData(bytes, deadline, error);
    };
}

TlsServer::Step TlsServer::CloseNotify() {
    return [this](testpeer::Connection&, std::string& error) {
        const auto deadline = Deadline();
        for (;;) {
            ERR_clear_error();
            const int result = SSL_shutdown(m_pSSL);
            if (result >= 0) return true;
            const int sslError = SSL_get_error(m_pSSL, result);
            if (sslError == SSL_ERROR_WANT_WRITE || sslError == SSL_ERROR_WANT_READ) {
                if (!Ready(sslError == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, error)) return false;
                continue;
            }
            error = "shutdown failed: " + SSLErrorText(sslError);
            return false;
        }
    };
}

TlsServer::Step TlsServer::ServeLines() {
    return [this](testpeer::Connection&, std::string& error) {
        for (;;) {
            // The client closing (cleanly or not) ends the service.
            size_t end;
            while ((end = m_plain.find('\n')) == std::string::npos) {
                std::string why;
                if (!Fill(m_plain.size() + 1, Deadline(), why)) return true;
            }
            const std::string request = m_plain.substr(0, end);
            m_plain.erase(0, end + 1);
            size_t count = 0;
            size_t length = 0;
            if (std::sscanf(request.c_str(), "%zu %zu", &count, &length) != 2 || length < 1) {
                error = "bad request \"" + request + "\"";
                return false;
            }
            std::string line(length - 1, 'x');
            for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('a' + i % 26);
            line += '\n';
            std::string batch;
            for (size_t i = 0; i < count; ++i) {
                batch += line;
                if (batch.size() >= 65536 || i + 1 == count) {
                    if (!SendData(batch, Deadline(), error)) return false;
                    batch.clear();
                }
            }
        }
    };
}

}  // namespace tlspeer
