/*
 * Plays the server side of a TLS conversation as a series of steps: the factory methods return
 * closures that run later on a connection and report failure through `error`. Handshake has to run
 * before the steps that read, write or close, because it creates the m_pSSL they use; once
 * StartDeflate has run, data is inflated and deflated on its way. Input passes through ReadSome
 * and Fill into m_plain, where surplus bytes wait for the next step, and output leaves through
 * SendData and WriteRaw. The closures capture `this`, so the server must outlive them.
 */
#include "tlspeer/TlsServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <openssl/ssl.h>

#include <cstdio>

#include "tlspeer/TlsIo.h"

namespace tlspeer {

using Clock = std::chrono::steady_clock;

TlsServer::TlsServer(ServerCert cert, std::chrono::milliseconds limit)
    : m_pContext(SharedServerContext(cert)), m_limit(limit) {}

// Gives back only this object's reference to the shared context. SSL_set_fd does not hand over the
// descriptor, so SSL_free leaves the socket open for the connection that owns it.
TlsServer::~TlsServer() {
    if (m_pSSL != nullptr) SSL_free(m_pSSL);
    SSL_CTX_free(m_pContext);
    EndRawDeflate(m_pDeflate, m_pInflate);
}

TlsServer::Step TlsServer::Handshake() {
    return [this](testpeer::Connection& connection, std::string& error) {
        m_descriptor = connection.Descriptor();
        // SslRetry does the waiting; on a blocking descriptor an SSL call could itself hang past
        // the deadline.
        fcntl(m_descriptor, F_SETFL, fcntl(m_descriptor, F_GETFL) | O_NONBLOCK);
        // Replies go out at once: Nagle's delay against the client's delayed
        // ACK would stall every reply made of several small records.
        const int on = 1;
        setsockopt(m_descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        m_pSSL = SSL_new(m_pContext);
        SSL_set_fd(m_pSSL, m_descriptor);
        // Makes SSL_do_handshake take the server's part.
        SSL_set_accept_state(m_pSSL);
        if (!SslHandshake(m_pSSL, -1, Deadline(), error)) return false;
        m_cipher = SSL_get_cipher_name(m_pSSL);
        return true;
    };
}

TlsServer::Step TlsServer::StartDeflate() {
    return [this](testpeer::Connection&, std::string& error) {
        // Bytes already waiting in m_plain stay as they are; only chunks read after this step are
        // inflated.
        return StartRawDeflate(m_pDeflate, m_pInflate, error);
    };
}

bool TlsServer::ReadSome(std::string& out, Clock::time_point deadline, std::string& error) {
    int sslError = 0;
    if (SslReadSome(m_pSSL, -1, out, deadline, sslError, error)) return true;
    if (sslError != 0) {
        // SSL_ERROR_ZERO_RETURN is the client's orderly close and gets a text of its own. When
        // sslError is 0, the text from the ended wait stands.
        error = sslError == SSL_ERROR_ZERO_RETURN ? "client sent close_notify" : "read failed: " + SSLErrorText(sslError);
    }
    return false;
}

bool TlsServer::WriteRaw(const std::string& bytes, Clock::time_point deadline, std::string& error) {
    return SslWriteAll(m_pSSL, -1, bytes, 65536, "write failed: ", deadline, error);
}

// `count` is the total wanted in m_plain, not an addition: with 10 bytes waiting, Fill(8) returns
// without reading. More than `count` may be there afterwards, and a compressed chunk that yields
// too little just leads to another read.
bool TlsServer::Fill(size_t count, Clock::time_point deadline, std::string& error) {
    while (m_plain.size() < count) {
        if (!ReadSome(m_lastChunk, deadline, error)) return false;
        if (m_pInflate == nullptr) {
            m_plain += m_lastChunk;
        } else if (!InflateSome(m_pInflate, m_lastChunk, m_plain, error)) {
            return false;
        }
    }
    return true;
}

bool TlsServer::SendData(const std::string& bytes, Clock::time_point deadline, std::string& error) {
    if (m_pDeflate == nullptr) return WriteRaw(bytes, deadline, error);
    std::string compressed;
    // Each call becomes one deflate unit with a sync flush at its end.
    return DeflateUnit(m_pDeflate, bytes, compressed, error) && WriteRaw(compressed, deadline, error);
}

TlsServer::Step TlsServer::Expect(std::string bytes) {
    return [this, bytes](testpeer::Connection&, std::string& error) {
        if (!Fill(bytes.size(), Deadline(), error)) return false;
        const std::string got = m_plain.substr(0, bytes.size());
        // The bytes are consumed whether or not they match; any beyond them stay for the next
        // step.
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
        // Compares everything received, unlike Expect, so surplus bytes after the unit are a
        // failure too.
        if (m_plain != bytes) {
            error = "unit differs: got " + std::to_string(m_plain.size()) + " bytes";
            return false;
        }
        // The explicit length is needed because the mark starts with null bytes, at which a plain
        // C string would end.
        static const std::string kSyncMark("\0\0\xff\xff", 4);
        // Looks at the compressed bytes of the last read, since the mark leaves no trace in the
        // inflated data.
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
        // One deadline covers both the read and the reply.
        const auto deadline = Deadline();
        if (!Fill(count, deadline, error)) return false;
        const std::string bytes = m_plain.substr(0, count);
        m_plain.erase(0, count);
        return SendData(bytes, deadline, error);
    };
}

TlsServer::Step TlsServer::CloseNotify() {
    return [this](testpeer::Connection&, std::string& error) {
        return SslShutdown(m_pSSL, -1, Deadline(), error);
    };
}

TlsServer::Step TlsServer::ServeLines() {
    return [this](testpeer::Connection&, std::string& error) {
        for (;;) {
            // The client closing (cleanly or not) ends the service.
            size_t end;
            while ((end = m_plain.find('\n')) == std::string::npos) {
                std::string why;
                // Asking for one byte more than is held forces at least one read. Any failure
                // here, a time-out included, ends the step with success, and its text is dropped.
                if (!Fill(m_plain.size() + 1, Deadline(), why)) return true;
            }
            const std::string request = m_plain.substr(0, end);
            m_plain.erase(0, end + 1);
            size_t count = 0;
            size_t length = 0;
            // A request holds a line count and a line length that includes the newline: "3 5" is
            // answered with three times "abcd\n", and a length of 1 gives empty lines.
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
                // Lines are gathered into batches of at least 65536 bytes, so 1000-byte lines go
                // out 66 at a time; the last batch may be smaller. A count of 0 sends nothing.
                // Each batch gets a new deadline, so a long reply is not bound by a single one.
                if (batch.size() >= 65536 || i + 1 == count) {
                    if (!SendData(batch, Deadline(), error)) return false;
                    batch.clear();
                }
            }
        }
    };
}

}  // namespace tlspeer
