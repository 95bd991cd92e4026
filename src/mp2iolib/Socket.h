#pragma once

// Sockets: CMP2Socket (creation, binding, options, local address) and
// CStreamSocket, the TCP client socket with connect, send and receive
// time-outs and an optional transport plugin.
//
// Waits use poll(), measured on the monotonic clock. Time-outs are whole
// seconds: a negative argument means the socket's default (10 s each), 0
// means no limit. Sends never raise SIGPIPE. A connect counts only when the
// kernel reports it complete without error.
//
// The time-outs bound one wait each, so a peer that sends a byte now and
// then could hold a request for ever. A request deadline bounds the whole
// request: once it has passed, every connect, send and receive (and every
// wait of the plugin) fails with code 12 "no complete reply within N
// seconds" until the deadline is cleared.
//
// Thread-safety: a socket object is used by one thread at a time; only its
// abort (CSocketAbort) reaches it from another thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "mp2iolib/Desc.h"
#include "mp2iolib/SockAddr.h"
#include "mp2iolib/SocketAbort.h"
#include "mp2iolib/StreamPlugin.h"

// Settings that ApplyConfig reads; fields marked "unused" have no meaning here.
struct CSockConfig {
    int unused1 = 0;
    int debug = 0;       // SO_DEBUG
    int reuseAddr = 0;   // SO_REUSEADDR
    int unused4 = 0;
    int unused5 = 0;
    int lingerTime = 0;  // seconds
    int lingerOn = 0;
    int unused8 = 0;
    int unused9 = 0;
    int sendBuffer = 0;     // SO_SNDBUF
    int receiveBuffer = 0;  // SO_RCVBUF
    int connectTimeout = 0;
    int receiveTimeout = 0;
    int sendTimeout = 0;
};

class CMP2Socket : public CSelectableDesc {
public:
    CMP2Socket() = default;
    ~CMP2Socket() override;

    // Closes the descriptor; the object ends without one in any case.
    [[nodiscard]] CStatus Close() override;
    // Drops the local address, then clears the name.
    void Reset() override;

    virtual const char* TypeName() const { return "SOCK"; }
    // Creates the descriptor for `family` (0: the family already known).
    [[nodiscard]] virtual CStatus Create(int family, const CSockConfig* config);
    // Binds to a local address; binding again to the same address is code 0.
    [[nodiscard]] virtual CStatus Bind(const CSockAddr* address);
    [[nodiscard]] virtual CStatus ApplyConfig(const CSockConfig* config);
    virtual CSockAddr* GetLocalAddress() const { return m_pLocalAddr.get(); }
    virtual bool SupportsFamily(int /*family*/) const { return false; }

    // Option values are 4-byte ints; 1- and 2-byte results are sign-extended.
    [[nodiscard]] CStatus GetSockOption(const char* name, int level, int option, int& value);
    [[nodiscard]] CStatus SetSockOption(const char* name, int level, int option, int value);
    [[nodiscard]] CStatus SetLingerTime(int on, int seconds);
    // Replaces the local address by what the system reports.
    [[nodiscard]] CStatus GetSocketAddress();
    // Switches the descriptor's blocking mode; the flag changes only on success.
    [[nodiscard]] CStatus ApplyNonBlock(int flag);
    [[nodiscard]] CStatus CreateDescriptor(int family, int type, int protocol);

    int Family() const { return m_family; }
    bool IsNonBlocking() const { return m_nonBlock != 0; }

protected:
    std::unique_ptr<CSockAddr> m_pLocalAddr;
    uint16_t m_family = 0;
    uint16_t m_type = 0;
    uint16_t m_protocol = 0;
    int m_nonBlock = 0;
};

class CStreamSocket : public CMP2Socket {
public:
    CStreamSocket();
    ~CStreamSocket() override;

    // Drops the peer address, stops the plugin, then closes the descriptor.
    [[nodiscard]] CStatus Close() override;
    void Reset() override;
    int DefaultBufferSize() override { return 32768; }
    [[nodiscard]] CStatus Read(void* buffer, int length, int& count, int flags) override;
    [[nodiscard]] CStatus Write(const void* buffer, int length, int& count, int flags) override;

    const char* TypeName() const override { return "STREAMSOCK"; }
    [[nodiscard]] CStatus ApplyConfig(const CSockConfig* config) override;
    bool SupportsFamily(int family) const override { return family == kFamIPv4 || family == kFamIPv6; }

    [[nodiscard]] virtual CStatus ShutdownRead();
    [[nodiscard]] virtual CStatus ShutdownWrite();
    [[nodiscard]] virtual CStatus Shutdown();
    // Every connect after the first starts on a new descriptor. Refused: code 2
    // with the error text; no answer in time: code 12; on a socket the caller
    // made non-blocking: code 13 while the connection is still in progress.
    [[nodiscard]] virtual CStatus Connect(const CSockAddr* address, int timeoutSeconds = -1);
    virtual CSockAddr* GetPeerAddress() const { return m_pPeerAddr.get(); }
    // Blocking socket: all bytes or a failure (`sent` counts what went out).
    [[nodiscard]] virtual CStatus Send(const void* buffer, int length, int& sent, int flags, int timeoutSeconds);
    // At most one read's worth of bytes; peer closed: code 15; time-out: 12.
    [[nodiscard]] virtual CStatus Receive(void* buffer, int length, int& received, int flags, int timeoutSeconds);
    // Switches the mode and tells the plugin.
    virtual void SetNonBlock(int flag);

    CStatus SetReceiveTimeout(int seconds);
    CStatus SetSendTimeout(int seconds);
    CStatus SetConnectTimeout(int seconds);
    // Nonzero: small writes go out at once (TCP_NODELAY) instead of waiting
    // for the peer's acknowledgement of the previous one; applies to the
    // descriptor now and to every later connect.
    void SetNoDelay(int on);
    int ReceiveTimeout() const { return m_receiveTimeout; }
    int SendTimeout() const { return m_sendTimeout; }
    int ConnectTimeout() const { return m_connectTimeout; }
    // Stops the plugin attached so far and starts the new one (null: none).
    // The caller owns the plugin; it must outlive its attachment.
    [[nodiscard]] CStatus SetPlugin(CMP2StreamPlugin* plugin);
    CMP2StreamPlugin* GetPlugin() const { return m_pPlugin; }
    // The abort this socket's connects attach to; without one, the
    // connecting thread's (CSocketAbort::Current). An aborted connect is
    // code 2 "... aborted".
    void SetAbort(std::shared_ptr<CSocketAbort> abort) { m_pAbort = std::move(abort); }

    using Clock = std::chrono::steady_clock;
    // The request deadline: `seconds` from `start` (now by default); 0 or
    // less clears it. It stays until cleared or replaced, also across Close.
    void SetRequestDeadline(int seconds, std::optional<Clock::time_point> start = std::nullopt);
    void ClearRequestDeadline() { m_deadline.reset(); }
    std::optional<Clock::time_point> RequestDeadline() const { return m_deadline; }
    int RequestDeadlineSeconds() const { return m_deadlineSeconds; }
    // Puts back a deadline read with the two getters above.
    void RestoreRequestDeadline(std::optional<Clock::time_point> at, int seconds) {
        m_deadline = at;
        m_deadlineSeconds = seconds;
    }
    bool RequestDeadlinePassed() const { return m_deadline && Clock::now() >= *m_deadline; }
    // Code 12 "IOStreamSock: no complete reply within N seconds".
    CStatus RequestDeadlineStatus() const;

private:
    void SetConnectName(const char* peerText);
    [[nodiscard]] CStatus SendBlocking(const char* buffer, int length, int& sent, int flags, int timeoutSeconds);

    std::unique_ptr<CSockAddr> m_pPeerAddr;
    int m_receiveTimeout = 10;
    int m_sendTimeout = 10;
    int m_connectTimeout = 10;
    CMP2StreamPlugin* m_pPlugin = nullptr;  // not owned
    int m_connectStarted = 0;
    int m_noDelay = 0;
    std::shared_ptr<CSocketAbort> m_pAbort;
    std::shared_ptr<CSocketAbort> m_pAttachedAbort;  // holds m_descriptor while set
    std::optional<Clock::time_point> m_deadline;
    int m_deadlineSeconds = 0;
};

// A request deadline `seconds` from now for the life of the scope; an
// earlier deadline already set (an enclosing request's) stays. The deadline
// before the scope comes back on every way out.
class CRequestDeadlineScope {
public:
    CRequestDeadlineScope(CStreamSocket& socket, int seconds)
        : m_socket(socket), m_previous(socket.RequestDeadline()), m_previousSeconds(socket.RequestDeadlineSeconds()) {
        const auto own = CStreamSocket::Clock::now() + std::chrono::seconds(seconds);
        if (seconds > 0 && (!m_previous || own < *m_previous)) m_socket.SetRequestDeadline(seconds);
    }
    ~CRequestDeadlineScope() { m_socket.RestoreRequestDeadline(m_previous, m_previousSeconds); }
    CRequestDeadlineScope(const CRequestDeadlineScope&) = delete;
    CRequestDeadlineScope& operator=(const CRequestDeadlineScope&) = delete;

private:
    CStreamSocket& m_socket;
    std::optional<CStreamSocket::Clock::time_point> m_previous;
    int m_previousSeconds;
};
