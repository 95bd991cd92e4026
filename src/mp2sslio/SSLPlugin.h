#pragma once

// CSSLPlugin: TLS over the descriptor of a CStreamSocket. SetPlugin starts it
// (the handshake, at most 10 s), closing the socket stops it (the OpenSSL
// connection is freed without a close message). Client plugins check that the
// server's certificate names the expected host: SetVerifyHost, or by default
// the socket's peer address.
//
// Every wait polls the descriptor with a deadline, also on a blocking socket,
// so a record that never completes cannot hold a read for longer than 10 s.
//
// Thread-safety: used by the thread that uses its socket.

#include <openssl/types.h>

#include <string>

#include "mp2iolib/StreamPlugin.h"

class CSSLCtx;

class CSSLPlugin : public CMP2StreamPlugin {
public:
    static constexpr int kHandshakeSeconds = 10;
    static constexpr int kReadSeconds = 10;

    // The context must outlive the plugin.
    explicit CSSLPlugin(CSSLCtx* context);
    // Runs Stop.
    ~CSSLPlugin() override;

    // Binds the connection to the descriptor and runs the handshake.
    [[nodiscard]] CStatus Start(CStreamSocket* socket, int descriptor) override;
    // Frees the OpenSSL connection; a later Start makes a new one.
    [[nodiscard]] CStatus Stop() override;
    // Explains the last failed Read or Write: "" for a clean close by the peer.
    CBasicString ErrorText(int result) override;
    int Pending() override;
    // One read; -1 with errno 11 after 10 s without a complete record.
    int Read(void* buffer, int length, int flags) override;
    // Stores the time-out; non-blocking plugins write everything (Wait).
    int Write(const void* buffer, int length, int flags, int timeoutSeconds) override;
    // Writes all bytes before the stored time-out (10 s when negative, none
    // when 0); the length, or -1 with errno 11 when time ran out.
    virtual int Wait(const void* buffer, int length);

    // The name or IP address the server's certificate must carry; empty (the
    // default) means the peer address of the socket.
    void SetVerifyHost(const char* host) { m_verifyHost = host != nullptr ? host : ""; }
    // Client plugins: resume the TLS session of an earlier connection of
    // this process with the same scope (what the caller reaches behind the
    // address, e.g. a service), host check, peer address and trust file, and
    // keep this connection's session for later ones. The certificate chain
    // of a resumed session is checked again on every connection. Empty (the
    // default): no session is offered or kept.
    void SetSessionReuse(const char* scope) { m_sessionScope = scope != nullptr ? scope : ""; }
    // After a successful Start: the server took the offered session, so no
    // full handshake was made.
    bool Resumed() const;
    SSL* Handle() const { return m_pSSL; }
    int TimeoutSeconds() const { return m_timeout; }
    // After a failed Start: why the server's certificate was refused, for
    // people ("the certificate of 127.0.0.1 names another host (IP address
    // mismatch)"), or "" when the certificate was not the reason.
    CBasicString CertificateProblem() const;

protected:
    // What the last failure was, taken right after the failing call so that
    // ErrorText does not depend on the thread's error state afterwards.
    enum class Failure { kNone, kClosed, kTimeout, kSSL, kSystem, kOwn };

    // One SSL read with retries for up to kReadSeconds.
    int ReadTLS(void* buffer, int length);
    template <typename Call>
    int RetryTLS(int seconds, Call call);
    // Records why an OpenSSL call failed (SSL_get_error's answer).
    void NoteFailure(int sslError);
    void NoteTimeout();
    void NoteOwnFailure(const char* text);
    // Client: binds the connection to its session key and offers the kept
    // session when it still verifies.
    void OfferSession(CStreamSocket* socket, const CBasicString& host);
    void ForgetSession();
    // The handshake failure text without its "SSL connect failed: " prefix.
    CBasicString FailureText(int result) const;

    int m_server = 0;
    SSL* m_pSSL = nullptr;  // owned
    CSSLCtx* m_pCtx;        // not owned
    int m_handshakeStarted = 0;
    int m_timeout = 10;
    CBasicString m_verifyHost;
    std::string m_sessionScope;
    std::string m_sessionKey;  // of the current connection; empty: none kept

    Failure m_failure = Failure::kNone;
    int m_failureErrno = 0;
    bool m_failureUnexpectedEOF = false;
    CBasicString m_failureText;
};
