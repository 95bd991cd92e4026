/*
 * Translates errno values into WinSock error numbers and those numbers into fixed texts, both by
 * scanning small constant tables. LastSocketError and LastSocketErrorText start from errno and run
 * through the same two lookups. Apart from that, the code keeps one piece of process-wide state:
 * whether StartWinSock managed to have SIGPIPE ignored, which WinSockStarted reports.
 */
#include "mp2iolib/WinSock.h"

#include "mp2iolib/IOSettings.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace {

// One errno and the number it turns into. Several errno values may share a number: EMFILE and
// ENFILE both give 10024. Where EWOULDBLOCK and EAGAIN are the same value, the first row wins, and
// both rows hold 10035.
struct ErrnoMapping {
    int errnoValue;
    int winSock;
};

// EBADF has no socket number of its own; WinSock reports a dead handle as "not a socket".
constexpr ErrnoMapping kErrnoMap[] = {
    {EINTR, 10004},           {EBADF, 10038},         {EACCES, 10013},        {EFAULT, 10014},
    {EINVAL, 10022},          {EMFILE, 10024},        {ENFILE, 10024},        {EWOULDBLOCK, 10035},
    {EAGAIN, 10035},          {EINPROGRESS, 10036},   {EALREADY, 10037},      {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},      {EPROTOTYPE, 10041},    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},  {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},    {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},
    {ENETUNREACH, 10051},     {ENETRESET, 10052},     {ECONNABORTED, 10053},  {ECONNRESET, 10054},
    {ENOBUFS, 10055},         {EISCONN, 10056},       {ENOTCONN, 10057},      {ESHUTDOWN, 10058},
    {EPIPE, 10058},           {ETIMEDOUT, 10060},     {ECONNREFUSED, 10061},  {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},    {ENOMEM, 8},
};

struct ErrorText {
    int code;
    const char* text;
};

// Looked up by code, so the order of the rows is free. Some codes here, such as 6, 87 and 997,
// come from no row of kErrnoMap and are reached only when a caller passes them to
// WinSockErrorText.
constexpr ErrorText kErrorTexts[] = {
    {10013, "permission denied"},
    {10048, "address in use"},
    {10049, "cannot assign requested address"},
    {10047, "address family not supported by protocol"},
    {10037, "operation already in progress"},
    {10053, "software caused connection abort"},
    {10061, "connection refused"},
    {10054, "connection reset by peer"},
    {10039, "destination address required"},
    {10014, "bad address"},
    {10064, "host is down"},
    {10065, "no route to host"},
    {10036, "operation in progress"},
    {10004, "interrupted system call"},
    {10022, "invalid argument"},
    {10056, "already connected"},
    {10024, "to many open files"},
    {10040, "message too long"},
    {10050, "network is down"},
    {10052, "network dropped connection on reset"},
    {10051, "network is unreachable"},
    {10055, "no buffer space available"},
    {10042, "bad protocol option"},
    {10057, "socket is not connected"},
    {10038, "socket operation on non-socket"},
    {10045, "operation not supported"},
    {10046, "protocol family not supported"},
    {10067, "too may processes"},
    {10043, "protocol not supported"},
    {10041, "wrong protocol for socket"},
    {10058, "cannot send after shutdown"},
    {10044, "socket type not supported"},
    {10060, "connection timeout"},
    {10035, "resource temporarily unavailable"},
    {6, "invalid handle"},
    {87, "invalid parameter"},
    {10104, "invalid procedure table"},
    {10105, "invalid provider version number"},
    {997, "overlapped operation will complete later"},
    {996, "overlapped IO event not in signaled state"},
    {8, "not enough memory"},
    {10093, "successful WSAStartup not yet performed"},
    {11004, "valid name, no data record of requested type"},
};

constexpr const char* kUnknownText = "unknown socket error";

std::atomic<bool> g_started{false};
std::once_flag g_startOnce;

}  // namespace

int WinSockErrorFromErrno(int errnoValue) {
    // 0 is in no row, so without this test it would come back as kWSAUnknown.
    if (errnoValue == 0) return 0;
    for (const ErrnoMapping& m : kErrnoMap) {
        if (m.errnoValue == errnoValue) return m.winSock;
    }
    return kWSAUnknown;
}

// The result points to a constant string, so it stays valid and must not be freed. kWSAUnknown
// (-1) has no row and ends at kUnknownText.
const char* WinSockErrorText(int code) {
    for (const ErrorText& e : kErrorTexts) {
        if (e.code == code) return e.text;
    }
    return kUnknownText;
}

int LastSocketError() { return WinSockErrorFromErrno(errno); }

const char* LastSocketErrorText() { return WinSockErrorText(WinSockErrorFromErrno(errno)); }

CStatus StartWinSock() {
    // Threads that arrive during the first call wait here until it is done, so the test below sees
    // its result. The lambda returns normally even if sigaction fails, so the attempt is not
    // repeated and later calls report code 2 as well.
    std::call_once(g_startOnce, [] {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        if (sigaction(SIGPIPE, &ignore, nullptr) == 0) g_started = true;
    });
    if (!g_started) return CStatus(2, "%s: WinSock 1.1 not found", g_ioSettings.catSock);
    return CStatus(0);
}

bool WinSockStarted() { return g_started; }
