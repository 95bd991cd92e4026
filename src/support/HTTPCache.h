#pragma once

// CHTTPCache: response bodies of GET requests by URL, with their validators
// (entity tag, last-modified text) and lifetime, for conditional requests
// and for answering fresh URLs without the network. A client holds a cache
// by pointer and never owns it.
//
// Thread-safety: one cache may serve several clients on several threads
// without external synchronization. Reads take a shared lock; Store, and
// IsFresh (which may drop an entry), take it exclusively.

#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>

class CHTTPCache {
public:
    // `defaultMaxAge`: lifetime in seconds of entries stored without one.
    explicit CHTTPCache(int64_t defaultMaxAge = 0) : m_defaultMaxAge(defaultMaxAge) {}
    CHTTPCache(const CHTTPCache&) = delete;
    CHTTPCache& operator=(const CHTTPCache&) = delete;
    virtual ~CHTTPCache() = default;

    // True when the URL's entry is at most its max-age old (`now` in seconds
    // since 1970). A stale entry without validators is dropped; one with a
    // validator stays for conditional requests.
    bool IsFresh(const std::string& url, int64_t now);
    bool IsFresh(const std::string& url);
    // Copies of the entry's fields; empty without an entry.
    std::string GetBody(const std::string& url) const;
    std::string GetETag(const std::string& url) const;
    std::string GetLastModified(const std::string& url) const;
    // Replaces the URL's entry. Nothing is stored (false, the old entry gone)
    // when there is no validator and neither `maxAge` nor the default
    // lifetime is positive. A `maxAge` of 0 or less takes the default.
    bool Store(const std::string& url, const std::string& etag, const std::string& lastModified, int64_t stored,
               int64_t maxAge, std::string body);

    int64_t DefaultMaxAge() const { return m_defaultMaxAge; }
    size_t Count() const;

private:
    struct Entry {
        std::string etag;
        std::string lastModified;
        int64_t stored = 0;  // seconds since 1970
        int64_t maxAge = 0;
        std::string body;
    };

    mutable std::shared_mutex m_lock;
    std::map<std::string, Entry> m_entries;  // guarded by m_lock
    const int64_t m_defaultMaxAge;
};
