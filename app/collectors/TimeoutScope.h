#pragma once

// Sets a request's own time-out on an HTTP client and restores the client's
// default on every way out of the request. A time-out of 0 leaves the client
// as it is. Used on the thread that owns the client.

#include "support/HTTPClient.h"

#include <cstdint>

class TimeoutScope {
public:
    TimeoutScope(CHTTPClient& client, int64_t seconds) : m_client(client), m_set(seconds != 0) {
        if (m_set) m_client.SetTimeout(static_cast<int>(static_cast<uint32_t>(seconds)));
    }
    ~TimeoutScope() {
        if (m_set) m_client.SetTimeout(CHTTPClient::kDefaultTimeout);
    }
    TimeoutScope(const TimeoutScope&) = delete;
    TimeoutScope& operator=(const TimeoutScope&) = delete;

private:
    CHTTPClient& m_client;
    bool m_set;
};
