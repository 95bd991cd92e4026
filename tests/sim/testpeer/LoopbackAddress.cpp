/*
 * Leases loopback addresses between tests and processes by holding a bound TCP socket on an agreed
 * claim port. The kernel refuses a second bind to the same address and port, so whoever holds the
 * socket holds the address, and it is freed when the socket closes, even if the process dies. The
 * same bind helper probes whether low ports may be used.
 */
#include "testpeer/LoopbackAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testpeer {

namespace {

// A TCP socket bound (not listening) to address:port, or -1 with errno set.
int BindTcp(const std::string& address, uint16_t port) {
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) != 1) {
        errno = EINVAL;
        return -1;
    }
    const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return -1;
    if (bind(descriptor, reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint) != 0) {
        // close() may change errno, and RealPortsUsable() decides by the bind failure.
        const int saved = errno;
        close(descriptor);
        errno = saved;
        return -1;
    }
    return descriptor;
}

}  // namespace

std::string LoopbackHostText(int host) { return "127.0.0." + std::to_string(host); }

LoopbackAddress::LoopbackAddress() {
    for (int host = kFirstHost; host <= kLastHost; ++host) {
        if (TryClaim(host)) return;
    }
    throw std::runtime_error("testpeer: every loopback address 127.0.0." + std::to_string(kFirstHost) + "-" +
                             std::to_string(kLastHost) + " is taken");
}

LoopbackAddress::LoopbackAddress(int host) {
    // The range is tested first, so a host outside it is never bound.
    if (host < kFirstHost || host > kLastHost || !TryClaim(host)) {
        throw std::runtime_error("testpeer: loopback address " + LoopbackHostText(host) + " is not available");
    }
}

LoopbackAddress::~LoopbackAddress() {
    if (m_claim >= 0) close(m_claim);
}

bool LoopbackAddress::TryClaim(int host) {
    const int claim = BindTcp(LoopbackHostText(host), kClaimPort);
    if (claim < 0) return false;
    m_claim = claim;
    m_host = host;
    return true;
}

std::string LoopbackAddress::Text() const { return LoopbackHostText(m_host); }

bool RealPortsUsable(const std::string& address) {
    // Port 1 is no appliance's; binding it tells whether low ports are ours.
    const int probe = BindTcp(address, 1);
    // "In use" still means yes: somebody holds port 1, but permission was not what failed. A
    // refused permission or an unreadable address gives false.
    if (probe < 0) return errno == EADDRINUSE;
    close(probe);
    return true;
}

}  // namespace testpeer
