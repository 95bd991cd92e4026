/*
 * Turns the text of a response head into fields, reading the status line first and then the lines
 * as name and value pairs. Names are compared in lower case, and header names without a branch of
 * their own are skipped. The cache lifetime is worked out only after the loop, because
 * Cache-Control, Date and Expires may come in any order. Parse does not call Clear, so an object
 * used for a second response needs Clear first or old directives mix with new ones.
 */
#include "support/HTTPHeader.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "support/HttpDate.h"
#include "support/StringHelpers.h"

namespace {

// atol/atoi semantics (leading white space, sign, digits; anything else
// ends the number) without their undefined behaviour on overflow.
long long LeadingNumber(const std::string& text, long long low, long long high) {
    errno = 0;
    // strtoll stops at its own range end on overflow, so the comparisons below still pick the
    // right bound: "99999999999" with an INT_MAX bound gives 2147483647. Text without digits gives
    // 0.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

int64_t ParseLength(std::string value) {
    Trim(value, " \t\r\n");
    // Eighteen digits fit into int64_t, so the sum below cannot overflow. A sign, inner blank or
    // other non-digit gives -1, not a partial number.
    if (value.empty() || value.size() > 18) return -1;
    int64_t length = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return -1;
        length = length * 10 + (c - '0');
    }
    return length;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

CHTTPHeader::CHTTPHeader() { Clear(); }

void CHTTPHeader::Clear() {
    m_statusCode = 0;
    m_reason.clear();
    m_cacheControl.clear();
    m_etag.clear();
    m_lastModified.clear();
    m_date = 0;
    m_maxAge = 0;
    m_location.clear();
    m_contentLength = -1;
    m_transferEncoding.clear();
    m_contentEncoding.clear();
}

int CHTTPHeader::Parse(const std::string& text) {
    std::vector<std::string> lines;
    Split(text, lines, "\n", false);
    if (lines.empty()) return -1;

    const std::string& statusLine = lines.front();
    std::vector<std::string> parts;
    Split(statusLine, parts, " ", false);
    if (parts.size() < 2) return -1;
    m_statusCode = static_cast<int32_t>(LeadingNumber(parts[1], INT32_MIN, INT32_MAX));
    if (parts.size() > 2) {
        // The rest of the line after the code and one blank.
        const size_t codeAt = statusLine.find(parts[1], statusLine.find_first_not_of(' ') + parts[0].size());
        // In "HTTP/1.1 404 Not Found" the code is at 9, so the reason starts at 9 + 3 + 1 = 13 and
        // keeps its inner blank. The search begins after the first part, so digits in the protocol
        // version cannot match.
        m_reason = statusLine.substr(codeAt + parts[1].size() + 1);
    }

    int64_t expires = 0;
    for (const std::string& line : lines) {
        const size_t colon = line.find(':');
        // Without a colon the whole line becomes the name and the value stays empty, so such a
        // line sets nothing.
        std::string name = line.substr(0, colon);
        ToLower(name);
        std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
        if (name == "cache-control") {
            std::vector<std::string> words;
            Split(value, words, " ,\r\n", false);
            // Words from several Cache-Control lines add up in the set.
            m_cacheControl.insert(words.begin(), words.end());
        } else if (name == "etag") {
            Trim(value, "\r\n ");
            m_etag = value;
        } else if (name == "last-modified") {
            Trim(value, "\r\n ");
            m_lastModified = value;
        } else if (name == "location") {
            Trim(value, "\r\n ");
            m_location = value;
        } else if (name == "date") {
            m_date = ParseHttpDate(line);
        } else if (name == "expires") {
            expires = ParseHttpDate(line);
        } else if (name == "content-length") {
            m_contentLength = ParseLength(value);
        } else if (name == "transfer-encoding" || name == "content-encoding") {
            Trim(value, " \t\r\n");
            ToLower(value);
            (name == "transfer-encoding" ? m_transferEncoding : m_contentEncoding) = value;
        }
    }

    if (m_cacheControl.empty()) {
        // Expires counts only without Cache-Control words. With Date at 12:00 and Expires at 12:10
        // the lifetime is 600 seconds; an Expires before Date gives 0.
        if (expires != 0 && m_date != 0) m_maxAge = expires < m_date ? 0 : expires - m_date;
    } else {
        // Ascending order puts every "max-age=" before any "s-maxage=", so a
        // shared-cache lifetime wins.
        for (const std::string& word : m_cacheControl) {
            if (StartsWith(word, "max-age=")) {
                m_maxAge = LeadingNumber(word.substr(8), INT_MIN, INT_MAX);
            } else if (StartsWith(word, "s-maxage=")) {
                m_maxAge = LeadingNumber(word.substr(9), INT_MIN, INT_MAX);
                break;
            }
        }
    }
    return 0;
}

bool CHTTPHeader::IsCacheable() const {
    for (const char* word : {"no-cache", "no-store", "max-age=0", "s-maxage=0"}) {
        if (m_cacheControl.count(word) != 0) return false;
    }
    return true;
}
