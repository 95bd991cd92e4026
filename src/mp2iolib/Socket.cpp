/*
 * Wraps a socket descriptor and, on top of it, a stream connection with timeouts, an overall
 * request deadline, an abort hook and an optional plugin that takes over the data transfer. A
 * descriptor comes into being in CreateDescriptor(), reached from Create(), Bind() or Connect(),
 * and Close() gives it up with the state tied to it. Blocking calls do not block in the kernel's
 * connect or send: the descriptor is made non-blocking for the call and WaitFor() does the waiting
 * in poll(). m_nonBlock records the current mode and decides whether a call waits or returns code
 * 13 when it would have to. Timeouts and an expired deadline give code 12, a connection closed by
 * the peer gives 15.
 */
#include "mp2iolib/Socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>

#include "mp2iolib/IOSettings.h"
#include "mp2iolib/WinSock.h"

namespace {

const char* CatSock() { return g_ioSettings.catSock; }
const char* CatStream() { return g_ioSettings.catStreamSock; }

// kReady also covers error and hang-up events, which poll() reports unasked, so the caller still
// has to find out how the operation ended.
enum class WaitResult { kReady, kExpired, kFailed };

// Waits for `events` on the descriptor. `seconds` <= 0 waits without limit;
// a request deadline ends the wait at the latest then. An interrupted wait
// goes on with the time that remains.
WaitResult WaitFor(int descriptor, short events, int seconds,
                   std::optional<std::chrono::steady_clock::time_point> limit = std::nullopt) {
    using Clock = std::chrono::steady_clock;
    // The earlier end wins: with a 30 second timeout and a request deadline 10 seconds away, the
    // wait ends after 10.
    std::optional<Clock::time_point> deadline = limit;
    if (seconds > 0) {
        const auto own = Clock::now() + std::chrono::seconds(seconds);
        if (!deadline || own < *deadline) deadline = own;
    }
    for (;;) {
        int milliseconds = -1;
        if (deadline) {
            // Rounded up, so 0.4 ms left waits 1 ms instead of ending early. A deadline already
            // past becomes 0, which still lets poll() report a descriptor that is ready now; a
            // negative value would wait without limit.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            milliseconds = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
        }
        pollfd entry{descriptor, events, 0};
        const int ready = poll(&entry, 1, milliseconds);
        if (ready > 0) return WaitResult::kReady;
        if (ready == 0) return WaitResult::kExpired;
        if (errno != EINTR) return WaitResult::kFailed;
        if (deadline && Clock::now() >= *deadline) return WaitResult::kExpired;
    }
}

// The socket's pending error as an errno value (errno itself when unreadable).
int PendingError(int descriptor) {
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so the value must be kept: a second call would normally
    // return 0.
    if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

const char* ErrnoText(int errnoValue) { return WinSockErrorText(WinSockErrorFromErrno(errnoValue)); }

}  // namespace

// ---- CMP2Socket

CMP2Socket::~CMP2Socket() { (void)CMP2Socket::Close(); }

// Drops the descriptor and the local address whether or not close() succeeds. After a failed
// close() the number is not tried again, since it may already belong to another descriptor.
CStatus CMP2Socket::Close() {
    if (m_descriptor >= 0 && close(m_descriptor) != 0) {
        // Saved because the cleanup may change errno, and put back because %m takes its text from
        // errno.
        const int error = errno;
        Reset();
        (void)SetDescriptor(-1);
        errno = error;
        return CStatus(2, "%s: %m", CatSock());
    }
    (void)SetDescriptor(-1);
    Reset();
    return CStatus(0);
}

void CMP2Socket::Reset() {
    m_pLocalAddr.reset();
    CSelectableDesc::Reset();
}

CStatus CMP2Socket::CreateDescriptor(int family, int type, int protocol) {
    CStatus started = StartWinSock();
    if (!started.IsOk()) return started;
    // SOCK_CLOEXEC sets the flag in the same step as the creation, so a program started by another
    // thread in between cannot inherit the descriptor.
    const int descriptor = socket(family, type | SOCK_CLOEXEC, protocol);
    if (descriptor < 0) {
        return CStatus(2, "%s: socket(%d,%d,%d) %s", CatSock(), family, type, protocol, LastSocketErrorText());
    }
    CStatus stored = SetDescriptor(descriptor);
    if (!stored.IsOk()) {
        close(descriptor);
        (void)Close();
    } else {
        // Recorded only once the descriptor is stored, so after a failure these fields keep their
        // former values.
        m_family = static_cast<uint16_t>(family);
        m_type = static_cast<uint16_t>(type);
        m_protocol = static_cast<uint16_t>(protocol);
        // A new descriptor starts blocking; keep the mode the caller chose.
        if (m_nonBlock != 0) {
            const int flags = fcntl(descriptor, F_GETFL);
            // If the mode cannot be set, the flag is cleared so that it matches the blocking
            // descriptor; the send and receive paths choose their branch by it.
            if (flags < 0 || fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) m_nonBlock = 0;
        }
    }
    SetName("%s(%d): %s", TypeName(), m_descriptor, CSockAddr::FamilyName(m_family));
    return stored;
}

CStatus CMP2Socket::Create(int family, const CSockConfig* config) {
    // A family that is already set wins; the argument only fills in a missing one.
    if (family != 0 && m_family == 0) m_family = static_cast<uint16_t>(family);
    if (m_family == 0) return CStatus(9, "%s: Create() no address family specified ", CatSock());
    CStatus status = CreateDescriptor(m_family, m_type, m_protocol);
    if (!status.IsOk() || config == nullptr) return status;
    // The options are set before any bind(), which SO_REUSEADDR needs to have an effect. If one of
    // them fails, the new socket is closed again rather than left half configured.
    status = ApplyConfig(config);
    if (!status.IsOk()) {
        (void)Close();
        status.Add(2, "%s: Create(%s) can't apply socket configuration", CatSock(), CSockAddr::FamilyName(m_family));
    }
    return status;
}

CStatus CMP2Socket::Bind(const CSockAddr* address) {
    if (address == nullptr) return CStatus(7, "%s: Bind(NULL): Null pointer passed", CatSock());
    const CBasicString text = address->ToString();
    // Binding again to the same endpoint succeeds without a system call, and a different endpoint
    // is refused. The comparison uses the address the system reported: after binding to port 0, a
    // second Bind() with port 0 meets the real port and is refused.
    if (m_pLocalAddr) {
        if (m_pLocalAddr->Equals(address->Raw(), address->Size())) return CStatus(0);
        return CStatus(2, "%s: Bind(%s): already bound to %s", CatSock(), text.CStr(), m_pLocalAddr->ToString().CStr());
    }
    // A socket created here gets no configuration; a caller who needs options before bind() uses
    // Create() with a config first.
    if (m_descriptor < 0) {
        if (!SupportsFamily(address->Family())) {
            return CStatus(2, "%s: Bind(%s): socket(%s) does not support family %s", CatSock(), text.CStr(), TypeName(),
                           CSockAddr::FamilyName(address->Family()));
        }
        CStatus created = CreateDescriptor(address->Family(), m_type, m_protocol);
        if (!created.IsOk()) {
            created.Add(2, "%s: Bind(%s): can't create socket", CatSock(), text.CStr());
            return created;
        }
    } else if (m_family != address->Family()) {
        return CStatus(7, "%s: Bind(%s): socket(%s) address(%s) family mismatch", CatSock(), text.CStr(),
                       CSockAddr::FamilyName(m_family), CSockAddr::FamilyName(address->Family()));
    }
    if (bind(m_descriptor, address->Raw(), static_cast<socklen_t>(address->Size())) != 0) {
        return CStatus(2, "%s: Bind(%s) %s", CatSock(), text.CStr(), LastSocketErrorText());
    }
    (void)GetSocketAddress();
    // The address is read back because the system chooses the port when 0 was asked for. If
    // reading fails, the bind still counts and the name shows the requested text.
    const CBasicString bound = m_pLocalAddr ? m_pLocalAddr->ToString() : text;
    SetName("%s(%d): %s (%s) ", TypeName(), m_descriptor, CSockAddr::FamilyName(m_family), bound.CStr());
    return CStatus(0);
}

CStatus CMP2Socket::ApplyConfig(const CSockConfig* config) {
    if (config == nullptr) return CStatus(7, "%s: ApplyConfig(NULL): Null pointer passed", CatSock());
    CStatus status = CheckDescriptor();
    if (!status.IsOk()) {
        status.Add(2, "%s: ApplyConfig() no valid descriptor", CatSock());
        return status;
    }
    struct Option {
        const char* name;
        int option;
        int value;
    };
    const Option options[] = {
        {"DEBUG", SO_DEBUG, config->debug},
        {"REUSEADDR", SO_REUSEADDR, config->reuseAddr},
        {"SNDBUF", SO_SNDBUF, config->sendBuffer},
        {"RCVBUF", SO_RCVBUF, config->receiveBuffer},
    };
    // Stops at the first option that fails; the ones before it stay set on the descriptor.
    for (const Option& o : options) {
        status = SetSockOption(o.name, SOL_SOCKET, o.option, o.value);
        if (!status.IsOk()) return status;
    }
    return SetLingerTime(config->lingerOn, config->lingerTime);
}

CStatus CMP2Socket::GetSockOption(const char* name, int level, int option, int& value) {
    if (m_descriptor < 0) return CStatus(17, "%s: GetSockOption(%s) socket not initialized", CatSock(), name);
    int raw = 0;
    socklen_t length = sizeof raw;
    if (getsockopt(m_descriptor, level, option, &raw, &length) != 0) {
        return CStatus(2, "%s: GetSockOption(%s) %s", CatSock(), name, LastSocketErrorText());
    }
    // An option may be shorter than an int. The kernel writes from the start of the buffer, so the
    // value is copied from there with its real width, which also keeps its sign; other lengths are
    // refused.
    switch (length) {
        case 1: {
            signed char c;
            std::memcpy(&c, &raw, 1);
            value = c;
            break;
        }
        case 2: {
            short s;
            std::memcpy(&s, &raw, 2);
            value = s;
            break;
        }
        case 4:
            value = raw;
            break;
        default:
            return CStatus(2, "%s: GetSockOption(%s) invalid data length=%d", CatSock(), name, static_cast<int>(length));
    }
    return CStatus(0);
}

CStatus CMP2Socket::SetSockOption(const char* name, int level, int option, int value) {
    if (m_descriptor < 0) {
        return CStatus(17, "%s: SetSockOption(%s,%d) socket not initialized", CatSock(), name, value);
    }
    if (setsockopt(m_descriptor, level, option, &value, sizeof value) != 0) {
        return CStatus(2, "%s: SetSockOption(%s,%d) %s", CatSock(), name, value, LastSocketErrorText());
    }
    return CStatus(0);
}

CStatus CMP2Socket::SetLingerTime(int on, int seconds) {
    const char* onText = on ? "on" : "off";
    if (m_descriptor < 0) {
        return CStatus(17, "%s: SetLingerTime(%s,%d) socket not initialized", CatSock(), onText, seconds);
    }
    linger value{};
    value.l_onoff = on ? 1 : 0;
    // With linger on and 0 seconds, close() drops unsent data and resets the connection; with
    // linger off, close() returns at once and the system goes on sending in the background.
    value.l_linger = on ? seconds : 0;
    if (setsockopt(m_descriptor, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0) {
        return CStatus(2, "%s: SetLingerTime(%s,%d) %s", CatSock(), onText, seconds, LastSocketErrorText());
    }
    return CStatus(0);
}

CStatus CMP2Socket::GetSocketAddress() {
    // Cleared first, so that a failure leaves no outdated address behind.
    m_pLocalAddr.reset();
    alignas(sockaddr_storage) char buffer[1024] = {};
    socklen_t length = sizeof buffer;
    if (getsockname(m_descriptor, reinterpret_cast<sockaddr*>(buffer), &length) != 0) {
        return CStatus(2, "%s: GetSocketAddress(): %s", CatSock(), LastSocketErrorText());
    }
    // The length returned by the kernel chooses the class: 16 bytes for IPv4 give a CSockAddrIN,
    // 28 for IPv6 a CSockAddrIN6.
    m_pLocalAddr = CSockAddr::Create(buffer, static_cast<int>(length));
    if (!m_pLocalAddr) return CStatus(2, "%s: GetSocketAddress(): can't create socket address", CatSock());
    return CStatus(0);
}

CStatus CMP2Socket::ApplyNonBlock(int flag) {
    if (m_descriptor < 0) return CStatus(17, "%s: SetNonBlock(%d) socket not initialized", CatSock(), flag);
    const int flags = fcntl(m_descriptor, F_GETFL);
    // The other status flags are read and written back, as F_SETFL replaces the whole set.
    // m_nonBlock changes only after success and so keeps describing the descriptor.
    if (flags < 0 || fcntl(m_descriptor, F_SETFL, flag ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) != 0) {
        return CStatus(2, "%s: SetNonBlock(%d) %s", CatSock(), flag, LastSocketErrorText());
    }
    m_nonBlock = flag ? 1 : 0;
    return CStatus(0);
}

// ---- CStreamSocket

CStreamSocket::CStreamSocket() {
    m_type = SOCK_STREAM;
    m_readable = 1;
    m_writable = 1;
}

CStreamSocket::~CStreamSocket() { (void)CStreamSocket::Close(); }

CStatus CStreamSocket::Close() {
    if (m_pAttachedAbort) {
        // Detached while the number is still this socket's. After close() the system may hand the
        // same number to another descriptor, which an abort must not hit.
        m_pAttachedAbort->Detach(m_descriptor);
        m_pAttachedAbort.reset();
    }
    m_pPeerAddr.reset();
    // Cleared so that the next Connect() does not close again. The plugin is stopped next, while
    // the descriptor is still open, and the base Close() comes last.
    m_connectStarted = 0;
    (void)SetPlugin(nullptr);
    return CMP2Socket::Close();
}

void CStreamSocket::Reset() {
    m_pPeerAddr.reset();
    CMP2Socket::Reset();
}

CStatus CStreamSocket::Read(void* buffer, int length, int& count, int flags) {
    // A timeout of -1 selects the stored one, here m_receiveTimeout; 0 would mean no limit apart
    // from the request deadline.
    return Receive(buffer, length, count, flags, -1);
}

CStatus CStreamSocket::Write(const void* buffer, int length, int& count, int flags) {
    return Send(buffer, length, count, flags, -1);
}

CStatus CStreamSocket::ApplyConfig(const CSockConfig* config) {
    CStatus status = CMP2Socket::ApplyConfig(config);
    // The base call has refused a null config with code 7 by now, so the fields can be read. The
    // timeouts stay unchanged if a socket option failed.
    if (!status.IsOk()) return status;
    m_connectTimeout = config->connectTimeout;
    m_receiveTimeout = config->receiveTimeout;
    m_sendTimeout = config->sendTimeout;
    return status;
}

CStatus CStreamSocket::SetReceiveTimeout(int seconds) {
    m_receiveTimeout = seconds;
    return CStatus(0);
}

CStatus CStreamSocket::SetSendTimeout(int seconds) {
    m_sendTimeout = seconds;
    return CStatus(0);
}

CStatus CStreamSocket::SetConnectTimeout(int seconds) {
    m_connectTimeout = seconds;
    return CStatus(0);
}

void CStreamSocket::SetRequestDeadline(int seconds, std::optional<Clock::time_point> start) {
    if (seconds <= 0) {
        m_deadline.reset();
        return;
    }
    m_deadlineSeconds = seconds;
    // A start in the past counts the time already spent: started 3 seconds ago with a limit of 10,
    // the request has 7 seconds left. The deadline is shared by Connect(), Receive() and Send()
    // and holds until it is set again or cleared with 0.
    m_deadline = start.value_or(Clock::now()) + std::chrono::seconds(seconds);
}

CStatus CStreamSocket::RequestDeadlineStatus() const {
    return CStatus(12, "%s: no complete reply within %d second%s", CatStream(), m_deadlineSeconds,
                   m_deadlineSeconds == 1 ? "" : "s");
}

CStatus CStreamSocket::SetPlugin(CMP2StreamPlugin* plugin) {
    // The old plugin is stopped before the new one starts, even if both are the same object, so
    // the two never work on the descriptor at once. Neither is deleted here.
    if (m_pPlugin != nullptr) (void)m_pPlugin->Stop();
    m_pPlugin = plugin;
    if (plugin == nullptr) return CStatus(0);
    return plugin->Start(this, m_descriptor);
}

// The plugin is told as well, because it does its own reads and writes and has to follow the
// descriptor's mode.
void CStreamSocket::SetNonBlock(int flag) {
    (void)ApplyNonBlock(flag);
    if (m_pPlugin != nullptr) m_pPlugin->SetNonBlock(flag);
}

CStatus CStreamSocket::ShutdownRead() {
    if (m_descriptor < 0) return CheckDescriptor();
    if (shutdown(m_descriptor, SHUT_RD) != 0) return CStatus(2, "%s: ShutdownRead() %s", CatStream(), LastSocketErrorText());
    return CStatus(0);
}

CStatus CStreamSocket::ShutdownWrite() {
    if (m_descriptor < 0) return CheckDescriptor();
    // Ends only the sending direction: the peer reads end of stream while replies can still be
    // received. The descriptor stays open until Close().
    if (shutdown(m_descriptor, SHUT_WR) != 0) return CStatus(2, "%s: ShutdownWrite() %s", CatStream(), LastSocketErrorText());
    return CStatus(0);
}

CStatus CStreamSocket::Shutdown() {
    if (m_descriptor < 0) return CheckDescriptor();
    if (shutdown(m_descriptor, SHUT_RDWR) != 0) return CStatus(2, "%s: Shutdown() %s", CatStream(), LastSocketErrorText());
    return CStatus(0);
}

void CStreamSocket::SetConnectName(const char* peerText) {
    SetName("%s(%d): %s (%s -> %s)", TypeName(), m_descriptor, CSockAddr::FamilyName(m_family),
            m_pLocalAddr->ToString().CStr(), peerText);
}

void CStreamSocket::SetNoDelay(int on) {
    // Remembered even without a descriptor; Connect() applies it when it creates the socket.
    m_noDelay = on;
    if (m_descriptor >= 0) (void)SetSockOption("TCP_NODELAY", IPPROTO_TCP, TCP_NODELAY, on != 0 ? 1 : 0);
}

CStatus CStreamSocket::Connect(const CSockAddr* address, int timeoutSeconds) {
    if (address == nullptr) return CStatus(7, "%s: Connect(NULL): Null pointer passed", CatStream());
    // An earlier attempt, finished or not, is closed and started over; a pending non-blocking
    // connect is not picked up again. Close() also drops the plugin and the abort attachment, so a
    // plugin has to be set again afterwards.
    if (m_connectStarted) (void)Close();
    const CBasicString text = address->ToString();
    if (m_pPeerAddr) {
        return CStatus(2, "%s: Connect(%s): already connected to %s", CatStream(), text.CStr(),
                       m_pPeerAddr->ToString().CStr());
    }
    if (m_descriptor < 0) {
        CStatus created = CreateDescriptor(address->Family(), m_type, m_protocol);
        if (!created.IsOk()) {
            created.Add(2, "%s: Connect(%s) can't create socket", CatStream(), text.CStr());
            return created;
        }
        if (m_descriptor < 0) return CStatus(2, "%s: Connect(%s) can't create socket", CatStream(), text.CStr());
        if (m_noDelay) (void)SetSockOption("TCP_NODELAY", IPPROTO_TCP, TCP_NODELAY, 1);
    }
    if (timeoutSeconds < 0) timeoutSeconds = m_connectTimeout;
    if (RequestDeadlinePassed()) return RequestDeadlineStatus();
    if (!m_pAttachedAbort) {
        // The socket's own abort object goes before the current one. It stays attached after a
        // successful connect, until Close(). A refused Attach() means the connect must not start.
        std::shared_ptr<CSocketAbort> abort = m_pAbort ? m_pAbort : CSocketAbort::Current();
        if (abort) {
            if (!abort->Attach(m_descriptor)) return CStatus(2, "%s: Connect(%s) aborted", CatStream(), text.CStr());
            m_pAttachedAbort = std::move(abort);
        }
    }

    // True when the caller wants a blocking connect: the mode is switched only so that connect()
    // returns at once and the wait can be limited.
    const bool switched = m_nonBlock == 0;
    if (switched) {
        CStatus status = ApplyNonBlock(1);
        if (!status.IsOk()) {
            status.Add(2, "%s: Connect(%s) can't set socket non blocking", CatStream(), text.CStr());
            return status;
        }
    }
    m_connectStarted = 1;
    if (connect(m_descriptor, address->Raw(), static_cast<socklen_t>(address->Size())) != 0) {
        const int error = errno;
        // Linux reports a connect under way as EINPROGRESS only; EAGAIN here
        // means no local port was free, which is a failure.
        if (error != EINPROGRESS) {
            if (switched) (void)ApplyNonBlock(0);
            return CStatus(2, "%s: Connect(%s) %s", CatStream(), text.CStr(), ErrnoText(error));
        }
        // The caller chose non-blocking mode, so the attempt is left running. No peer address is
        // stored, and the caller has to watch for the outcome.
        if (!switched) return CStatus(13);
    }
    // The mode can go back already, since the connect under way is not affected by it and poll()
    // does the waiting.
    if (switched) (void)ApplyNonBlock(0);
    if (!m_pLocalAddr) (void)GetSocketAddress();
    if (m_pLocalAddr) SetConnectName(text.CStr());

    if (m_nonBlock == 0) {
        const WaitResult waited = WaitFor(m_descriptor, POLLOUT, timeoutSeconds, m_deadline);
        // Checked before the result of the wait, because an abort can end the wait in different
        // ways and must not be reported as a timeout or a connect error.
        if (m_pAttachedAbort && m_pAttachedAbort->Aborted()) {
            (void)Close();
            return CStatus(2, "%s: Connect(%s) aborted", CatStream(), text.CStr());
        }
        if (waited == WaitResult::kFailed) {
            return CStatus(2, "%s: Connect(%s) failed in select() %s", CatStream(), text.CStr(), LastSocketErrorText());
        }
        // The descriptor is left open here; m_connectStarted makes the next Connect() close it
        // before trying again.
        if (waited == WaitResult::kExpired) {
            if (RequestDeadlinePassed()) return RequestDeadlineStatus();
            return CStatus(12, "%s: Connect(%s): TIMEOUT", CatStream(), text.CStr());
        }
        // A refused or unreachable connect also ends writable: ask for its outcome.
        const int error = PendingError(m_descriptor);
        if (error != 0) {
            (void)Close();
            return CStatus(2, "%s: Connect(%s) %s", CatStream(), text.CStr(), ErrnoText(error));
        }
        if (!m_pLocalAddr) {
            CStatus status = GetSocketAddress();
            if (!status.IsOk()) {
                status.Add(2, "%s: Connect(%s) can't get socket address", CatStream(), text.CStr());
                return status;
            }
        }
        SetConnectName(text.CStr());
    }
    // Stored only when the connect has succeeded, so a peer address means an established
    // connection.
    m_pPeerAddr = CSockAddr::Create(address->Raw(), address->Size());
    return CStatus(0);
}

CStatus CStreamSocket::Receive(void* buffer, int length, int& received, int flags, int timeoutSeconds) {
    received = 0;
    if (m_descriptor < 0) return CheckDescriptor();
    if (length < 0) return CStatus(7, "%s: negative buffer size (%d) passed", CatStream(), length);
    if (RequestDeadlinePassed()) return RequestDeadlineStatus();
    // The result of a recv (errno still its own).
    auto resultOf = [&](ssize_t n) -> CStatus {
        if (n == 0) return CStatus(15, "%s: Receive() peer closed connection", CatStream());
        if (n < 0) {
            const int error = errno;
            // Code 13 means nothing was received but the connection still stands; the caller may
            // try again.
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return CStatus(13);
            return CStatus(11, "%s: Receive() %s", CatStream(), ErrnoText(error));
        }
        received = static_cast<int>(n);
        return CStatus(0);
    };
    // Bytes already queued (a reader draining a long reply) are taken without
    // the wait, which would only report them ready: one system call, not two.
    // Anything but "nothing queued yet" ends the call as the receive after
    // the wait would have.
    if (m_nonBlock == 0 && m_pPlugin == nullptr) {
        const ssize_t n = recv(m_descriptor, buffer, static_cast<size_t>(length), flags | MSG_DONTWAIT);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return resultOf(n);
    }
    // Bytes the plugin already holds must be asked for first: they have left the kernel's queue,
    // so poll() could wait for data that has long arrived.
    if (m_nonBlock == 0 && (m_pPlugin == nullptr || m_pPlugin->Pending() <= 0)) {
        if (timeoutSeconds < 0) timeoutSeconds = m_receiveTimeout;
        const WaitResult waited = WaitFor(m_descriptor, POLLIN, timeoutSeconds, m_deadline);
        if (waited == WaitResult::kFailed) {
            // Fetched before PendingError(), whose getsockopt() may change errno.
            const char* last = LastSocketErrorText();
            return CStatus(11, "%s: Receive() failed in select(%d): %s (%s)", CatStream(), m_descriptor, last,
                           ErrnoText(PendingError(m_descriptor)));
        }
        if (waited == WaitResult::kExpired) {
            if (RequestDeadlinePassed()) return RequestDeadlineStatus();
            return CStatus(12, "%s: Receive() TIMEOUT", CatStream());
        }
    }
    if (m_pPlugin != nullptr) {
        const int n = m_pPlugin->Read(buffer, length, flags);
        if (n > 0) {
            received = n;
            return CStatus(0);
        }
        // The plugin's own wait ends at the deadline as well.
        if (RequestDeadlinePassed()) return RequestDeadlineStatus();
        const CBasicString why = m_pPlugin->ErrorText(n);
        // An empty error text from the plugin is taken as a regular end of the connection, code
        // 15; any other text becomes an error with code 11.
        if (why.IsEmpty()) return CStatus(15, "%s: Receive() peer closed connection", CatStream());
        return CStatus(11, "%s: Receive() %s", CatStream(), why.CStr());
    }
    return resultOf(recv(m_descriptor, buffer, static_cast<size_t>(length), flags));
}

CStatus CStreamSocket::Send(const void* buffer, int length, int& sent, int flags, int timeoutSeconds) {
    sent = 0;
    if (m_descriptor < 0) return CheckDescriptor();
    if (length == 0) return CStatus(0);
    if (length < 0) return CStatus(7, "%s: negative buffer size (%d) passed", CatStream(), length);
    if (RequestDeadlinePassed()) return RequestDeadlineStatus();
    // In non-blocking mode there is one attempt, which may take only part of the data; the caller
    // goes on from sent.
    if (m_nonBlock != 0) {
        if (m_pPlugin != nullptr) {
            const int n = m_pPlugin->Write(buffer, length, flags, timeoutSeconds);
            if (n <= 0) return CStatus(11, "%s: Send() %s", CatStream(), m_pPlugin->ErrorText(n).CStr());
            sent = n;
            return CStatus(0);
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE, which would end the process by default.
        const ssize_t n = send(m_descriptor, buffer, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
        if (n < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK) return CStatus(13);
            return CStatus(2, "%s: Send() %s", CatStream(), ErrnoText(error));
        }
        sent = static_cast<int>(n);
        return CStatus(0);
    }
    if (timeoutSeconds < 0) timeoutSeconds = m_sendTimeout;
    // On a blocking descriptor send() could wait for space beyond the timeout. The loop is a
    // separate method so that each of its returns passes the line that restores the mode.
    SetNonBlock(1);
    CStatus status = SendBlocking(static_cast<const char*>(buffer), length, sent, flags, timeoutSeconds);
    SetNonBlock(0);
    return status;
}

CStatus CStreamSocket::SendBlocking(const char* buffer, int length, int& sent, int flags, int timeoutSeconds) {
    // The timeout applies to each wait and starts anew after progress, so a long transfer may take
    // longer than timeoutSeconds in total; only m_deadline limits the whole. On an error sent
    // keeps the bytes already handed over.
    while (sent < length) {
        const WaitResult waited = WaitFor(m_descriptor, POLLOUT, timeoutSeconds, m_deadline);
        if (waited == WaitResult::kExpired) {
            if (RequestDeadlinePassed()) return RequestDeadlineStatus();
            return CStatus(12, "%s: Send() TIMEOUT", CatStream());
        }
        if (waited == WaitResult::kFailed) {
            const char* last = LastSocketErrorText();
            return CStatus(2, "%s: Send() failed in select() %s (%s)", CatStream(), last,
                           ErrnoText(PendingError(m_descriptor)));
        }
        // Of 1000 bytes with 600 accepted, the next round offers the 400 from offset 600.
        const int rest = length - sent;
        if (m_pPlugin != nullptr) {
            const int n = m_pPlugin->Write(buffer + sent, rest, flags, timeoutSeconds);
            if (n <= 0) {
                if (RequestDeadlinePassed()) return RequestDeadlineStatus();
                return CStatus(11, "%s: Send() %s", CatStream(), m_pPlugin->ErrorText(n).CStr());
            }
            sent += n;
            continue;
        }
        const ssize_t n = send(m_descriptor, buffer + sent, static_cast<size_t>(rest), flags | MSG_NOSIGNAL);
        if (n < 0) {
            const int error = errno;
            // Writable by poll() yet full again: wait once more.
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) continue;
            return CStatus(11, "%s: Send() %s", CatStream(), ErrnoText(error));
        }
        sent += static_cast<int>(n);
    }
    return CStatus(0);
}
