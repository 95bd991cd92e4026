#pragma once

// CHTTPHeader: the parts of an HTTP response header the client and its cache
// use: status, reason phrase, caching directives, validators, dates and the
// redirect target. Parse takes the header text up to, not including, the
// blank line; lines end in LF, a CR before it stays part of the line.
//
// Thread-safety: a header object belongs to one request (one thread).

#include <cstdint>
#include <set>
#include <string>

class CHTTPHeader {
public:
    CHTTPHeader();
    virtual ~CHTTPHeader() = default;

    // Code 0, empty texts and directives, date 0, max-age 0, no length, no encodings.
    void Clear();
    // 0, or -1 when the text has no line or the status line has fewer than
    // two blank-separated parts. Fields are added to what is already there.
    int Parse(const std::string& text);
    // False when a directive forbids storing ("no-cache", "no-store",
    // "max-age=0", "s-maxage=0"; exact words).
    bool IsCacheable() const;

    int32_t StatusCode() const { return m_statusCode; }
    std::string GetReason() const { return m_reason; }
    std::string GetETag() const { return m_etag; }
    std::string GetLastModified() const { return m_lastModified; }
    std::string GetLocation() const { return m_location; }
    const std::set<std::string>& CacheControl() const { return m_cacheControl; }
    int64_t Date() const { return m_date; }
    // Seconds: s-maxage over max-age, else expires - date, else 0.
    int64_t MaxAge() const { return m_maxAge; }
    // The "content-length" value; -1 when absent or not a plain decimal number.
    int64_t ContentLength() const { return m_contentLength; }
    // The "transfer-encoding" and "content-encoding" values, trimmed and
    // lower-cased; empty when absent.
    const std::string& TransferEncoding() const { return m_transferEncoding; }
    const std::string& ContentEncoding() const { return m_contentEncoding; }

private:
    int32_t m_statusCode = 0;
    std::string m_reason;
    std::set<std::string> m_cacheControl;  // ascending byte order
    std::string m_etag;
    std::string m_lastModified;
    int64_t m_date = 0;
    int64_t m_maxAge = 0;
    std::string m_location;
    int64_t m_contentLength = -1;
    std::string m_transferEncoding;
    std::string m_contentEncoding;
};
