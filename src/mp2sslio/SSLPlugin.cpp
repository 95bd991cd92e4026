/*
 * Runs TLS over a socket's descriptor, as client or server depending on the context it was given.
 * Start checks its preconditions, ties a client connection to the expected host and perhaps to an
 * earlier session, then drives the handshake. Reads and writes follow one pattern: call OpenSSL,
 * ask SSL_get_error what it needs, poll the descriptor for that and repeat until one deadline runs
 * out. Failures are copied into members at once, because both errno and OpenSSL's error queue are
 * soon overwritten, and ErrorText later builds its answer from those members alone.
 */
#include "mp2sslio/SSLPlugin.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>

#include "mp2iolib/Socket.h"
#include "mp2iolib/WinSock.h"
#include "mp2sslio/SSLCtx.h"
#include "mp2sslio/SSLLibrary.h"
#include "mp2sslio/SSLSessionCache.h"
#include "mp2sslio/SSLWait.h"

// A failed SSL_new is not reported here: m_pSSL stays null and Start tries again. The queue is
// cleared so that this error cannot be blamed on a later OpenSSL call.
CSSLPlugin::CSSLPlugin(CSSLCtx* context) : m_pCtx(context) {
    if (context != nullptr) {
        m_server = context->IsServer();
        if (context->Handle() != nullptr) m_pSSL = SSL_new(context->Handle());
        ERR_clear_error();
    }
}

// The call is qualified because a derived plugin's part is already destroyed at this point, so
// only this class's own cleanup can run.
CSSLPlugin::~CSSLPlugin() { (void)CSSLPlugin::Stop(); }

namespace {

// The buffer holds 16 bytes for an IPv6 address; IPv4 fills just 4 of them.
bool IsIPAddress(const char* text) {
    unsigned char address[16];
    return inet_pton(AF_INET, text, address) == 1 || inet_pton(AF_INET6, text, address) == 1;
}

const char* SystemErrorText(int errnoValue) {
    // A failed call without a system error: OpenSSL refuses to go on with a
    // connection that is gone. "Would block" after waiting is a time-out.
    if (errnoValue == 0) return "connection lost";
    if (errnoValue == EAGAIN || errnoValue == EWOULDBLOCK) return "timed out";
    // Codes with a WinSock counterpart get the library's text, the rest the system's own.
    const int code = WinSockErrorFromErrno(errnoValue);
    return code == kWSAUnknown ? std::strerror(errnoValue) : WinSockErrorText(code);
}

}  // namespace

CStatus CSSLPlugin::Start(CStreamSocket* socket, int descriptor) {
    (void)CMP2StreamPlugin::Start(socket, descriptor);
    m_failure = Failure::kNone;
    // Null after a Stop or a failed SSL_new in the constructor, so the same plugin can be started
    // again.
    if (m_pSSL == nullptr) {
        ERR_clear_error();
        if (m_pCtx != nullptr && m_pCtx->Handle() != nullptr) m_pSSL = SSL_new(m_pCtx->Handle());
        if (m_pSSL == nullptr) {
            CStatus status(2, "%s", OpenSSLErrorText().CStr());
            status.AddMessage("SSLPlugin: Can't create SSL handle");
            return status;
        }
    }
    if (descriptor < 0) return CStatus(2, "SSL Plugin: no initialized descriptor");
    ERR_clear_error();
    // The descriptor remains the socket's: SSL_set_fd attaches it without ownership, and SSL_free
    // does not close it.
    if (SSL_set_fd(m_pSSL, descriptor) != 1) {
        CStatus status(2, "%s", OpenSSLErrorText().CStr());
        status.AddMessage("SSLPlugin: Can't set filedescriptor");
        return status;
    }

    const char* failed = m_server ? "SSL accept failed" : "SSL connect failed";
    if (m_server) {
        SSL_set_accept_state(m_pSSL);
    } else {
        // Checked before any byte is sent, so the caller gets the reason the trust file failed to
        // load instead of a later, vaguer verification error.
        if (!m_pCtx->TrustStatus().IsOk()) return CStatus(2, "%s: %s", failed, m_pCtx->TrustStatus().Text().CStr());
        // A certificate from a trusted authority is not enough: it must be
        // issued for the host this socket meant to reach.
        CBasicString host = m_verifyHost;
        if (host.IsEmpty() && socket != nullptr && socket->GetPeerAddress() != nullptr) {
            socket->GetPeerAddress()->GetHostText(host);
        }
        if (host.IsEmpty()) return CStatus(2, "%s: no host name to check the certificate against", failed);
        bool bound;
        // An address is matched against the certificate's IP entries, not its DNS names. It is
        // also not sent as server name indication, which allows host names only.
        if (IsIPAddress(host.CStr())) {
            bound = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_pSSL), host.CStr()) == 1;
        } else {
            bound = SSL_set1_host(m_pSSL, host.CStr()) == 1 && SSL_set_tlsext_host_name(m_pSSL, host.CStr()) == 1;
        }
        if (!bound) return CStatus(2, "%s: bad host name '%s': %s", failed, host.CStr(), OpenSSLErrorText().CStr());
        // Must come before the handshake, since the session is offered in the client's first
        // message.
        OfferSession(socket, host);
        SSL_set_connect_state(m_pSSL);
    }

    m_handshakeStarted = 1;
    // Made once, outside the loop, so the limit covers the whole handshake and a peer that
    // trickles bytes does not gain time with each round.
    const CDeadline deadline(kHandshakeSeconds, socket != nullptr ? socket->RequestDeadline() : std::nullopt);
    CNonBlockScope nonBlocking(descriptor);
    for (;;) {
        ERR_clear_error();
        const int result = SSL_do_handshake(m_pSSL);
        if (result == 1) return CStatus(0);
        const int sslError = SSL_get_error(m_pSSL, result);
        if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE) {
            const int ready = deadline.Poll(descriptor, sslError == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT);
            if (ready == 0) {
                ForgetSession();
                return CStatus(2, "SSL connect failed: Timeout");
            }
            if (ready < 0) {
                m_failure = Failure::kSystem;
                // Saved before ForgetSession, which may change errno.
                m_failureErrno = errno;
                ForgetSession();
                // The -1 selects the system error branch of FailureText; the handshake's own
                // result says nothing about a failed poll.
                return CStatus(2, "%s: %s", failed, FailureText(-1).CStr());
            }
            continue;
        }
        NoteFailure(sslError);
        ForgetSession();
        return CStatus(2, "%s: %s", failed, FailureText(result).CStr());
    }
}

// Leaves m_sessionKey empty unless a scope is set, the peer address is known and the context is a
// CSSLClientCtx, whose trust file and cipher list go into the key. An empty key also turns
// ForgetSession into a no-op.
void CSSLPlugin::OfferSession(CStreamSocket* socket, const CBasicString& host) {
    m_sessionKey.clear();
    sslsessions::Bind(m_pSSL, nullptr);
    if (m_sessionScope.empty() || socket == nullptr || socket->GetPeerAddress() == nullptr) return;
    const auto* trust = dynamic_cast<const CSSLClientCtx*>(m_pCtx);
    if (trust == nullptr) return;
    // Everything the certificate check depends on is part of the key.
    CBasicString peer;
    socket->GetPeerAddress()->GetHostText(peer);
    // The line breaks keep neighbouring parts apart: scope "ab" with host "c" and scope "a" with
    // host "bc" would otherwise both begin "abc" and could share a session.
    m_sessionKey = m_sessionScope + '\n' + host.CStr() + '\n' + peer.CStr() + '\n' +
                   std::to_string(socket->GetPeerAddress()->Port()) + '\n' + trust->TrustFile().CStr() + '\n' +
                   trust->CipherList().CStr();
    sslsessions::Bind(m_pSSL, &m_sessionKey);
    if (SSL_SESSION* session = sslsessions::Find(m_sessionKey, m_pSSL)) {
        (void)SSL_set_session(m_pSSL, session);
        // SSL_set_session takes its own reference, so the one from Find is given back here whether
        // or not the session was accepted.
        SSL_SESSION_free(session);
    }
    ERR_clear_error();
}

void CSSLPlugin::ForgetSession() {
    // After a failed handshake the next connection starts afresh.
    if (!m_sessionKey.empty()) sslsessions::Drop(m_sessionKey);
}

bool CSSLPlugin::Resumed() const { return m_pSSL != nullptr && SSL_session_reused(m_pSSL) == 1; }

// Harmless when repeated or never started. The connection is unbound from its key before it is
// freed and the key is cleared.
CStatus CSSLPlugin::Stop() {
    if (m_pSSL != nullptr) {
        sslsessions::Bind(m_pSSL, nullptr);
        SSL_free(m_pSSL);
    }
    m_pSSL = nullptr;
    m_sessionKey.clear();
    m_handshakeStarted = 0;
    return CStatus(0);
}

// Call it straight after SSL_get_error or a failed poll. errno is read first, and the queued code
// before OpenSSLErrorText, which empties the queue. A close or system error counts as such only
// when nothing is queued; everything else is reported with OpenSSL's text.
void CSSLPlugin::NoteFailure(int sslError) {
    m_failureErrno = errno;
    m_failureUnexpectedEOF = false;
    const unsigned long queued = ERR_peek_error();
    if (sslError == SSL_ERROR_ZERO_RETURN && queued == 0) {
        m_failure = Failure::kClosed;
    } else if (sslError == SSL_ERROR_SYSCALL && queued == 0) {
        m_failure = Failure::kSystem;
    } else {
        m_failure = Failure::kSSL;
        // OpenSSL 3 reports a close without close_notify this way.
        m_failureUnexpectedEOF = ERR_GET_LIB(queued) == ERR_LIB_SSL && ERR_GET_REASON(queued) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
        m_failureText = OpenSSLErrorText();
        const long verify = m_pSSL != nullptr ? SSL_get_verify_result(m_pSSL) : X509_V_OK;
        // OpenSSL's text says only that verification failed, so the cause is appended, as in
        // "certificate verify failed: certificate has expired".
        if (ERR_GET_REASON(queued) == SSL_R_CERTIFICATE_VERIFY_FAILED && verify != X509_V_OK) {
            m_failureText += ": ";
            m_failureText += X509_verify_cert_error_string(verify);
        }
    }
    ERR_clear_error();
}

// m_failureText keeps its old value, which does no harm because FailureText has a fixed text for
// kTimeout.
void CSSLPlugin::NoteTimeout() {
    m_failure = Failure::kTimeout;
    m_failureErrno = EAGAIN;
    errno = EAGAIN;
}

void CSSLPlugin::NoteOwnFailure(const char* text) {
    m_failure = Failure::kOwn;
    m_failureText = text;
}

CBasicString CSSLPlugin::FailureText(int result) const {
    switch (m_failure) {
    case Failure::kTimeout:
        return CBasicString("Timeout occured");
    case Failure::kClosed:
        return CBasicString("");
    case Failure::kSSL:
        return m_failureUnexpectedEOF ? CBasicString("Unexpected EOF observed") : m_failureText;
    case Failure::kOwn:
        return m_failureText;
    case Failure::kSystem:
        // For a system failure the call's result decides: 0 means the stream ended without a
        // proper TLS close, -1 means m_failureErrno holds the reason.
        if (result == 0) return CBasicString("Unexpected EOF observed");
        if (result == -1) return CBasicString(SystemErrorText(m_failureErrno));
        return CBasicString("Unknown error");
    case Failure::kNone:
        break;
    }
    return CBasicString("Unknown error");
}

CBasicString CSSLPlugin::ErrorText(int result) { return FailureText(result); }

// Counts bytes already decrypted inside OpenSSL. Polling the descriptor does not show them, so a
// caller that only polls could wait while data is ready.
int CSSLPlugin::Pending() { return m_pSSL != nullptr ? SSL_pending(m_pSSL) : 0; }

// Runs one SSL_read or SSL_write on the descriptor made non-blocking,
// waiting while OpenSSL wants the socket, for at most `seconds`. A failure is
// noted for ErrorText.
template <typename Call>
int CSSLPlugin::RetryTLS(int seconds, Call call) {
    const int descriptor = SSL_get_fd(m_pSSL);
    const CDeadline deadline(seconds, m_pSocket != nullptr ? m_pSocket->RequestDeadline() : std::nullopt);
    CNonBlockScope nonBlocking(descriptor);
    for (;;) {
        // SSL_get_error also looks at the error queue, so a leftover entry would turn a plain
        // "want read" into a failure.
        ERR_clear_error();
        const int result = call();
        if (result > 0) return result;
        const int sslError = SSL_get_error(m_pSSL, result);
        if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE) {
            // The direction comes from OpenSSL, not from the call: a read may have to send first,
            // and a write may have to receive.
            const int ready = deadline.Poll(descriptor, sslError == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT);
            if (ready == 0) {
                NoteTimeout();
                return -1;
            }
            if (ready < 0) {
                NoteFailure(SSL_ERROR_SYSCALL);
                return -1;
            }
            continue;
        }
        NoteFailure(sslError);
        return result;
    }
}

int CSSLPlugin::ReadTLS(void* buffer, int length) {
    if (m_pSSL == nullptr) {
        NoteOwnFailure("SSLPlugin: not started");
        return -1;
    }
    // This 0 notes no failure, unlike the 0 returned when the peer closes.
    if (length <= 0) return 0;
    return RetryTLS(kReadSeconds, [&] { return SSL_read(m_pSSL, buffer, length); });
}

int CSSLPlugin::Read(void* buffer, int length, int /*flags*/) { return ReadTLS(buffer, length); }

int CSSLPlugin::Write(const void* buffer, int length, int /*flags*/, int timeoutSeconds) {
    m_timeout = timeoutSeconds;
    if (m_nonBlock) return Wait(buffer, length);
    if (m_pSSL == nullptr) {
        NoteOwnFailure("SSLPlugin: not started");
        return -1;
    }
    if (length < 1) return 0;
    // A negative time-out becomes 10 s, while 0 and above are used as given: -1 gives 10, 5 gives
    // 5.
    return RetryTLS(timeoutSeconds < 0 ? 10 : timeoutSeconds, [&] { return SSL_write(m_pSSL, buffer, length); });
}

// Returns the full length or a failure, never a partial count, so after a failure the caller
// cannot tell how much the peer received.
int CSSLPlugin::Wait(const void* buffer, int length) {
    if (length < 1) return 0;
    if (m_pSSL == nullptr) {
        NoteOwnFailure("SSLPlugin: not started");
        return -1;
    }
    const int descriptor = SSL_get_fd(m_pSSL);
    const CDeadline deadline(m_timeout < 0 ? 10 : m_timeout, m_pSocket != nullptr ? m_pSocket->RequestDeadline() : std::nullopt);
    CNonBlockScope nonBlocking(descriptor);
    const char* bytes = static_cast<const char*>(buffer);
    int written = 0;
    short events = POLLOUT;
    while (written < length) {
        const int ready = deadline.Poll(descriptor, events);
        if (ready == 0) {
            NoteTimeout();
            return -1;
        }
        if (ready < 0) {
            NoteFailure(SSL_ERROR_SYSCALL);
            return -1;
        }
        ERR_clear_error();
        // After a "want" answer, written is unchanged and the next round repeats the same bytes
        // and length, as OpenSSL requires of a retried write.
        const int result = SSL_write(m_pSSL, bytes + written, length - written);
        if (result > 0) {
            written += result;
            events = POLLOUT;
            continue;
        }
        const int sslError = SSL_get_error(m_pSSL, result);
        // Wait for what OpenSSL needs, so a renegotiation does not spin.
        if (sslError == SSL_ERROR_WANT_READ) {
            events = POLLIN;
            continue;
        }
        if (sslError == SSL_ERROR_WANT_WRITE) {
            events = POLLOUT;
            continue;
        }
        if (sslError == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && (errno == EINTR || errno == EAGAIN)) continue;
        NoteFailure(sslError);
        return result;
    }
    return length;
}

// Reads the verify result from the live connection, so ask before Stop frees it; afterwards the
// answer is "".
CBasicString CSSLPlugin::CertificateProblem() const {
    if (m_pSSL == nullptr) return CBasicString("");
    const long verify = SSL_get_verify_result(m_pSSL);
    if (verify == X509_V_OK) return CBasicString("");
    // A host taken from the peer address is not stored in m_verifyHost, hence the general wording.
    const char* host = m_verifyHost.IsEmpty() ? "the server" : m_verifyHost.CStr();
    const char* why = X509_verify_cert_error_string(verify);
    switch (verify) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
    case X509_V_ERR_EMAIL_MISMATCH:
        return CBasicString("the certificate of %s names another host (%s)", host, why);
    default:
        return CBasicString("the certificate of %s is not trusted (%s)", host, why);
    }
}
