/*
 * Keeps response bodies and their validators in a map keyed by URL, so that a client can reuse a
 * fresh body or ask the server about a stale one. Store fills the map, IsFresh decides on reuse
 * and the getters hand out copies. Every call locks for itself, so an entry can change or vanish
 * between two calls.
 */
#include "support/HTTPCache.h"

#include <ctime>
#include <mutex>
#include <utility>

bool CHTTPCache::IsFresh(const std::string& url) { return IsFresh(url, static_cast<int64_t>(std::time(nullptr))); }

bool CHTTPCache::IsFresh(const std::string& url, int64_t now) {
    std::unique_lock lock(m_lock);
    const auto found = m_entries.find(url);
    if (found == m_entries.end()) return false;
    const Entry& entry = found->second;
    // Stored at 1000 with a lifetime of 60, an entry is fresh up to 1060 and stale from 1061.
    if (now - entry.stored <= entry.maxAge) return true;
    if (entry.etag.empty() && entry.lastModified.empty()) m_entries.erase(found);
    return false;
}

std::string CHTTPCache::GetBody(const std::string& url) const {
    std::shared_lock lock(m_lock);
    const auto found = m_entries.find(url);
    return found == m_entries.end() ? std::string() : found->second.body;
}

std::string CHTTPCache::GetETag(const std::string& url) const {
    std::shared_lock lock(m_lock);
    const auto found = m_entries.find(url);
    return found == m_entries.end() ? std::string() : found->second.etag;
}

std::string CHTTPCache::GetLastModified(const std::string& url) const {
    std::shared_lock lock(m_lock);
    const auto found = m_entries.find(url);
    return found == m_entries.end() ? std::string() : found->second.lastModified;
}

bool CHTTPCache::Store(const std::string& url, const std::string& etag, const std::string& lastModified,
                       int64_t stored, int64_t maxAge, std::string body) {
    std::unique_lock lock(m_lock);
    m_entries.erase(url);
    if (etag.empty() && lastModified.empty() && maxAge <= 0 && m_defaultMaxAge <= 0) return false;
    Entry& entry = m_entries[url];
    entry.etag = etag;
    entry.lastModified = lastModified;
    entry.stored = stored;
    // A validator alone is enough to be kept: with a default of 0 such an entry is fresh only
    // within its own second.
    entry.maxAge = maxAge > 0 ? maxAge : m_defaultMaxAge;
    entry.body = std::move(body);
    return true;
}

size_t CHTTPCache::Count() const {
    std::shared_lock lock(m_lock);
    return m_entries.size();
}
