#pragma once

// The server end of one management-protocol connection, on raw POSIX
// sockets, OpenSSL and zlib: plain text first, then TLS (server side), then
// optionally raw deflate inside TLS (window bits -15, one sync flush per
// send), as the appliances speak it.
//
// Every wait ends at its deadline or when the wake-up descriptor becomes
// readable, so a test can always stop the peer.
//
// Thread-safety: a channel is used by one thread.

#include <chrono>
#include <string>

#include "tlspeer/TestPki.h"

struct z_stream_s;

namespace mgmsim {

using Clock = std::chrono::steady_clock;

class Channel {
public:
    // Takes over the connected descriptor.
    Channel(int descriptor, int wakeDescriptor);
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel();

    // Each returns false with `error` set on time-out, close or failure.
    bool ReadExact(size_t count, std::string& out, Clock::time_point deadline, std::string& error);
    // Up to and including the next line feed.
    bool ReadLine(std::string& out, Clock::time_point deadline, std::string& error);
    // Everything until the client closes; true when it did.
    bool ReadUntilClosed(std::string& out, Clock::time_point deadline, std::string& error);
    // One write: in compressed mode one sync-flushed unit.
    bool Write(const std::string& bytes, Clock::time_point deadline, std::string& error);

    // The server handshake. Fails when the client sent bytes that were read
    // before it (those would be plain text inside a TLS session).
    bool StartTls(tlspeer::ServerCert cert, Clock::time_point deadline, std::string& error);
    // After StartTls: the client resumed an earlier session (no full handshake).
    bool TlsResumed() const;
    // Sends TLS close_notify; the TCP connection stays open.
    bool CloseNotify(Clock::time_point deadline, std::string& error);
    // Leaves TLS without close_notify: from now on bytes are read and written
    // plain. Fails when TLS holds client data that was not read yet (it
    // would have been plain text taken for a record).
    bool DropTls(std::string& error);
    bool InTls() const { return m_pSSL != nullptr; }
    // From now on data is deflated and inflated.
    bool StartDeflate(std::string& error);
    // Reads the client's first TLS record (so that a close sends FIN, not a
    // reset for unread data) without answering it.
    bool ReadClientHello(Clock::time_point deadline, std::string& error);
    // Compressed mode: whether the compressed bytes received so far end on a
    // sync-flush mark with nothing left over.
    bool AtUnitEnd() const;
    bool Compressed() const { return m_pInflate != nullptr; }
    int WakeDescriptor() const { return m_wakeDescriptor; }

    void Close();
    void CloseAbortive();

    // Everything the client sent, after decryption and inflation.
    const std::string& ClientText() const { return m_clientText; }

private:
    bool Wait(short events, Clock::time_point deadline, std::string& error);
    // One read from the connection into m_pending.
    bool Fill(Clock::time_point deadline, std::string& error);
    bool RawRead(std::string& out, Clock::time_point deadline, std::string& error);
    bool TlsRead(std::string& out, Clock::time_point deadline, std::string& error);
    bool RawWrite(const std::string& bytes, Clock::time_point deadline, std::string& error);
    bool TlsWrite(const std::string& bytes, Clock::time_point deadline, std::string& error);
    bool Inflate(const std::string& compressed, std::string& error);

    int m_descriptor;
    int m_wakeDescriptor;
    SSL_CTX* m_pContext = nullptr;
    SSL* m_pSSL = nullptr;
    z_stream_s* m_pDeflate = nullptr;
    z_stream_s* m_pInflate = nullptr;
    std::string m_pending;      // received, inflated when compressed, not yet consumed
    std::string m_compressedTail;  // the last bytes of compressed input
    std::string m_clientText;
};

}  // namespace mgmsim
