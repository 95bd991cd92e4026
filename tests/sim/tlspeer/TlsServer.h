#pragma once

// The server side of one TLS connection for testpeer::ScriptedPeer scripts,
// on raw OpenSSL and zlib. Its steps go into the script with Custom:
//
//     tlspeer::TlsServer tls;                 // outlives the peer
//     testpeer::ScriptedPeer peer;
//     peer.Custom("handshake", tls.Handshake())
//         .Custom("echo", tls.Echo(5))
//         .Custom("close_notify", tls.CloseNotify());
//
// After StartDeflate the data inside TLS is raw deflate (window bits -15),
// as the compressing plugin speaks it: what is sent is deflated with a sync
// flush per step, what is read is inflated.
//
// Thread-safety: the steps run on the peer's thread; read the results
// (Cipher, Units) after the peer has finished.

#include <chrono>
#include <string>

#include "testpeer/Loopback.h"
#include "tlspeer/TestPki.h"

struct z_stream_s;

namespace tlspeer {

class TlsServer {
public:
    using Step = testpeer::ScriptedPeer::CustomStep;

    explicit TlsServer(ServerCert cert = ServerCert::kLoopback,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;
    ~TlsServer();

    // The TLS handshake on the accepted connection.
    Step Handshake();
    // From now on the data is deflated and inflated.
    Step StartDeflate();
    // Reads exactly these bytes.
    Step Expect(std::string bytes);
    // Compressed mode: the bytes must inflate completely from what has
    // arrived, ending on a sync-flush mark, without waiting for more.
    Step ExpectUnit(std::string bytes);
    // Sends the bytes (one deflate unit in compressed mode).
    Step Send(std::string bytes);
    // Reads `count` bytes, then sends them back.
    Step Echo(size_t count);
    // Sends close_notify and keeps the TCP connection open.
    Step CloseNotify();
    // Answers requests "<count> <length>\n" with `count` lines of `length`
    // bytes (line feed included) until the client closes.
    Step ServeLines();

    // The negotiated cipher (after the handshake).
    std::string Cipher() const { return m_cipher; }

private:
    bool ReadSome(std::string& out, std::chrono::steady_clock::time_point deadline, std::string& error);
    bool WriteRaw(const std::string& bytes, std::chrono::steady_clock::time_point deadline, std::string& error);
    // Reads plain (inflated) bytes until `count` are buffered.
    bool Fill(size_t count, std::chrono::steady_clock::time_point deadline, std::string& error);
    bool SendData(const std::string& bytes, std::chrono::steady_clock::time_point deadline, std::string& error);
    std::chrono::steady_clock::time_point Deadline() const { return std::chrono::steady_clock::now() + m_limit; }

    SSL_CTX* m_pContext;
    SSL* m_pSSL = nullptr;
    int m_descriptor = -1;
    std::chrono::milliseconds m_limit;
    z_stream_s* m_pDeflate = nullptr;
    z_stream_s* m_pInflate = nullptr;
    std::string m_plain;       // received, inflated when compressed, not yet consumed
    std::string m_lastChunk;   // the compressed bytes of the latest read
    std::string m_cipher;
};

}  // namespace tlspeer
