#pragma once

// Internal helpers of the TLS plugins: a deadline on the monotonic clock with
// poll() on one descriptor, and a scope that keeps a descriptor non-blocking
// while OpenSSL works on it.

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <optional>

class CDeadline {
public:
    // 0 seconds: no limit.
    explicit CDeadline(int seconds)
        : m_unlimited(seconds == 0), m_end(std::chrono::steady_clock::now() + std::chrono::seconds(seconds)) {}
    // Ends at `limit` when that comes first (the socket's request deadline).
    CDeadline(int seconds, std::optional<std::chrono::steady_clock::time_point> limit) : CDeadline(seconds) {
        if (limit && (m_unlimited || *limit < m_end)) {
            m_unlimited = false;
            m_end = *limit;
        }
    }

    // 1 when the descriptor is ready (or reports an error or hang-up, which
    // the next OpenSSL call will find), 0 when the deadline has passed, -1
    // when poll() fails.
    int Poll(int descriptor, short events) const {
        for (;;) {
            int wait = -1;
            if (!m_unlimited) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_end - std::chrono::steady_clock::now());
                if (left.count() <= 0) return 0;
                wait = static_cast<int>(left.count());
            }
            pollfd entry{descriptor, events, 0};
            const int ready = poll(&entry, 1, wait);
            if (ready > 0) return 1;
            if (ready < 0 && errno != EINTR) return -1;
        }
    }

private:
    bool m_unlimited;
    std::chrono::steady_clock::time_point m_end;
};

class CNonBlockScope {
public:
    explicit CNonBlockScope(int descriptor) : m_descriptor(descriptor) {
        const int flags = descriptor >= 0 ? fcntl(descriptor, F_GETFL) : -1;
        if (flags >= 0 && (flags & O_NONBLOCK) == 0 && fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0) {
            m_savedFlags = flags;
        }
    }
    ~CNonBlockScope() {
        if (m_savedFlags < 0) return;
        const int saved = errno;
        fcntl(m_descriptor, F_SETFL, m_savedFlags);
        errno = saved;
    }
    CNonBlockScope(const CNonBlockScope&) = delete;
    CNonBlockScope& operator=(const CNonBlockScope&) = delete;

private:
    int m_descriptor;
    int m_savedFlags = -1;
};
