/*
 * Sends HTTP/1.0 GET and POST requests, with optional proxy, TLS and cache, and delivers the body
 * in memory or in a file. Request loops over RequestOnce, one call per URL, and follows redirects
 * itself. RequestOnce answers from the cache, or connects, sends what BuildRequest assembled and
 * feeds the reply to a CHTTPResponseReader, which passes head and body to a BodyTarget; Deliver
 * then publishes the result. The steps share members such as m_host, m_errorText and m_statusCode
 * without a lock, so one client must not run two requests at once.
 */
#include "support/HTTPClient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <string_view>

#include "mp2iolib/DescStream.h"
#include "mp2iolib/IOSettings.h"
#include "mp2iolib/SockAddr.h"
#include "mp2sslio/SSLCtx.h"
#include "mp2sslio/SSLPlugin.h"
#include "support/HTTPCache.h"
#include "support/HTTPHeader.h"
#include "support/HTTPResponseReader.h"
#include "support/StringHelpers.h"

namespace {

constexpr const char* kUserAgent = "Mozilla/5.0 (compatible; Konqueror/3.5; Linux) KHTML/3.5.0 (like Gecko)";
constexpr const char* kConnectivityText = "Please check connectivity and license.";
constexpr const char* kDecodeText = "Error decoding URL";
constexpr const char* kReadingText = "Reading error";
constexpr const char* kMemoryText = "Not enough memory.";
constexpr const char* kCacheMissText = "Unexpected cache miss";
constexpr const char* kOutfileText = "Could not write outfile ";
constexpr const char* kRedirectsText = "Too many redirects";
constexpr const char* kDowngradeText = "Redirect from https to http refused";
constexpr const char* kBadHeaderText = "Invalid request header";
constexpr const char* kBadMethodText = "Unknown request method";

// 301 to 303 as ever; 307 and 308 repeat the request with its method and body.
bool IsRedirect(int32_t code) { return (code >= 301 && code <= 303) || code == 307 || code == 308; }

// The size check comes first because std::equal reads as many characters of b as a has. The casts
// matter since std::tolower is undefined for negative char values.
bool SameHeaderName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// When the request's deadline has passed, that is the reason to report,
// whatever step it cut short: "no complete reply within N seconds".
void NoteLate(const CStreamSocket& stream, std::string& errorText) {
    if (!stream.RequestDeadlinePassed()) return;
    errorText = stream.RequestDeadlineStatus().Text().CStr();
    const std::string category = std::string(g_ioSettings.catStreamSock) + ": ";
    if (errorText.rfind(category, 0) == 0) errorText.erase(0, category.size());
}

constexpr size_t kReadStep = 65536;
// Room made at once for an announced body; larger ones grow from there.
constexpr int64_t kMaxReserve = 256 << 20;
// A proxy answer that has not ended after this many bytes is not one.
constexpr size_t kMaxProxyReply = 65536;

// The pieces of an absolute URL as SplitUrl leaves them. The port stays text because it goes into
// the "Host" line as written; EffectivePort makes the number to connect to. The path includes the
// query and is empty when no slash follows the host.
struct UrlParts {
    bool https = false;
    std::string host;
    std::string port;
    std::string path;
};

// The leading decimal digits of a port text; -1 without any, capped above
// 65535 so that the caller can tell an out-of-range port.
long PortValue(const std::string& text) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return -1;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // Capping at every digit keeps a long digit string from overflowing: 70000 runs through 7,
        // 70, 700, 7000 and 65536, while "80x" stops at 80.
        value = std::min(value * 10 + (c - '0'), 65536L);
    }
    return value;
}

// Returns false for a URL that cannot be requested: a blank or control byte, no "://", an empty
// host or a port above 65535. For https and "h:8443/a?b=1" the host is h, the port 8443 and the
// path /a?b=1. A port text without digits passes, as EffectivePort falls back to the default. On
// false the parts may be half filled.
bool SplitUrl(const std::string& url, UrlParts& parts) {
    parts = UrlParts();
    // A blank or control character would end up in the request line or the
    // "Host" line and change the request.
    for (char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) return false;
    }
    const size_t separator = url.find("://");
    if (separator == std::string::npos) return false;
    std::string scheme = url.substr(0, separator);
    ToLower(scheme);
    parts.https = scheme == "https";
    const std::string rest = url.substr(separator + 3);
    const size_t slash = rest.find('/');
    std::string hostPart = rest;
    if (slash != std::string::npos) {
        parts.path = rest.substr(slash);
        hostPart = rest.substr(0, slash);
    }
    const size_t colon = hostPart.find(':');
    if (colon != std::string::npos) {
        parts.port = hostPart.substr(colon + 1);
        parts.host = hostPart.substr(0, colon);
    } else {
        parts.host = hostPart;
        parts.port = parts.https ? "443" : "80";
    }
    if (parts.host.empty()) return false;
    return PortValue(parts.port) <= 65535;
}

// The port to connect to: the port text's number, the scheme's default for
// 0 or a text that is not a number.
uint16_t EffectivePort(const UrlParts& parts) {
    const long value = PortValue(parts.port);
    if (value <= 0) return parts.https ? 443 : 80;
    return static_cast<uint16_t>(value);
}

// Compares port numbers, not texts, so under https a host without a port and the same host with
// :443 are one origin. When this is false, Request withholds the caller's headers from the next
// hop.
bool SameOrigin(const UrlParts& a, const UrlParts& b) {
    std::string hostA = a.host;
    std::string hostB = b.host;
    ToLower(hostA);
    ToLower(hostB);
    return a.https == b.https && hostA == hostB && EffectivePort(a) == EffectivePort(b);
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Header lines with their values replaced, for the debug print.
std::string HideValues(const std::string& lines) {
    std::string shown;
    size_t begin = 0;
    while (begin < lines.size()) {
        size_t end = lines.find('\n', begin);
        // The end moves past the line feed, so every turn consumes something. "Cookie: a=b" is
        // shown as "Cookie: ***"; a line without a colon is shown unchanged.
        end = end == std::string::npos ? lines.size() : end + 1;
        const std::string line = lines.substr(begin, end - begin);
        const size_t colon = line.find(':');
        shown += colon == std::string::npos ? line : line.substr(0, colon) + ": ***\r\n";
        begin = end;
    }
    return shown;
}

// RFC 3986 reference parts (Appendix B); the fragment is dropped.
struct UriRef {
    bool hasScheme = false;
    bool hasAuthority = false;
    bool hasQuery = false;
    std::string scheme;
    std::string authority;
    std::string path;
    std::string query;
};

// Takes the text apart from left to right, with `at` marking what is used up. "//h/a?x=1#t" has no
// scheme, the authority h, the path /a and the query x=1. The flags tell an empty part from an
// absent one, so "a?" keeps its question mark when ResolveReference joins the parts again.
UriRef ParseReference(const std::string& text) {
    UriRef ref;
    const std::string s = text.substr(0, text.find('#'));
    size_t at = 0;
    // A colon ends a scheme only when it comes before the first slash or question mark: "a/b:c" is
    // a path.
    const size_t mark = s.find_first_of(":/?");
    if (mark != std::string::npos && mark > 0 && s[mark] == ':') {
        ref.hasScheme = true;
        ref.scheme = s.substr(0, mark);
        at = mark + 1;
    }
    if (s.compare(at, 2, "//") == 0) {
        ref.hasAuthority = true;
        const size_t end = std::min(s.find_first_of("/?", at + 2), s.size());
        ref.authority = s.substr(at + 2, end - at - 2);
        at = end;
    }
    const size_t question = std::min(s.find('?', at), s.size());
    ref.path = s.substr(at, question - at);
    if (question < s.size()) {
        ref.hasQuery = true;
        ref.query = s.substr(question + 1);
    }
    return ref;
}

// RFC 3986, 5.2.4.
std::string RemoveDotSegments(std::string input) {
    std::string output;
    // Every round shortens the input, which ends the loop. For "/a/b/../c" the segments /a and /b
    // move to the output, "/../" takes /b back, and /c follows, giving "/a/c".
    while (!input.empty()) {
        if (input.rfind("../", 0) == 0) {
            input.erase(0, 3);
        } else if (input.rfind("./", 0) == 0) {
            input.erase(0, 2);
        } else if (input.rfind("/./", 0) == 0) {
            input.erase(0, 2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.rfind("/../", 0) == 0 || input == "/..") {
            // The last slash stays in the input as the start of the next segment. With an empty
            // output there is nothing to take back, so "/../x" becomes "/x" instead of climbing
            // above the root.
            input = input.size() == 3 ? std::string("/") : input.substr(3);
            const size_t last = output.rfind('/');
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            // The search starts behind a leading slash; otherwise it would find that slash, move
            // nothing and loop forever.
            const size_t next = input.find('/', input[0] == '/' ? 1 : 0);
            const size_t end = next == std::string::npos ? input.size() : next;
            output += input.substr(0, end);
            input.erase(0, end);
        }
    }
    return output;
}

// Where a response body goes: memory, or a file written as the body
// arrives. A file is written under a temporary name beside the target and
// renamed over it only when the whole response is there, so a failed
// download never destroys the file it would have replaced. Redirect bodies
// are dropped; a body the cache wants is also kept in memory.
class BodyTarget : public CHTTPResponseReader::Consumer {
public:
    BodyTarget(const std::string& outFile, CHTTPCache* cache) : m_outFile(outFile), m_pCache(cache) {}
    BodyTarget(const BodyTarget&) = delete;
    BodyTarget& operator=(const BodyTarget&) = delete;
    // A target that goes out of scope without a Commit removes its temporary file, so the failure
    // paths of RequestOnce need no clean-up of their own.
    ~BodyTarget() override { Abort(); }

    // Decides where the body goes before any of it arrives, and opens the file that OnBody writes
    // to, so it must run first. A head that was not parsed counts as status 0: neither a redirect
    // nor something for the cache.
    bool OnHead(const std::string& head, bool parsed, const CHTTPHeader& header) override {
        m_head = head;
        m_parsed = parsed;
        m_header = header;
        const int32_t code = parsed ? header.StatusCode() : 0;
        if (IsRedirect(code)) {
            m_discard = true;
            return true;
        }
        m_keep = m_outFile.empty() ||
                 (m_pCache != nullptr && (code == 200 || code == 203) && header.IsCacheable());
        // Reserved, not filled: a length that is a lie costs address space only.
        const int64_t length = parsed && header.ContentEncoding().empty() ? header.ContentLength() : -1;
        try {
            if (m_keep && length > 0) m_body.reserve(static_cast<size_t>(std::min<int64_t>(length, kMaxReserve)));
        } catch (const std::bad_alloc&) {
            // The flag keeps the cause: RequestOnce asks NoMemory() and WriteFailed() before it
            // falls back to a general read error.
            m_noMemory = true;
            return false;
        }
        return m_outFile.empty() || OpenFile();
    }

    bool OnBody(const char* data, size_t size) override {
        if (m_discard) return true;
        if (!m_outFile.empty() && !WriteFile(data, size)) return false;
        if (m_keep) {
            try {
                m_body.append(data, size);
            } catch (const std::bad_alloc&) {
                m_noMemory = true;
                return false;
            }
        }
        return true;
    }

    // Replaces what was received by `body` (a cached body for a 304).
    bool Replace(std::string body) {
        if (!m_outFile.empty()) {
            if (m_descriptor < 0 && !OpenFile()) return false;
            // Both steps are needed: truncating leaves the write position where it was, and the
            // next write would put a gap of zero bytes before the new body.
            if (ftruncate(m_descriptor, 0) != 0 || lseek(m_descriptor, 0, SEEK_SET) != 0) {
                m_writeFailed = true;
                return false;
            }
            if (!WriteFile(body.data(), body.size())) return false;
        }
        m_body = std::move(body);
        return true;
    }

    // The file takes its place; false when it could not be written.
    bool Commit() {
        if (m_outFile.empty()) return true;
        if (m_descriptor < 0 && !OpenFile()) return false;
        // The member is cleared before close, so that Abort cannot close the same number again
        // after another thread may have been given it.
        const int descriptor = m_descriptor;
        m_descriptor = -1;
        // close is checked too, because some file systems report a failed write only then. The
        // temporary file lies in the target's directory, so the rename swaps it in as one step and
        // readers see either the old file or the whole new one.
        if (close(descriptor) != 0 || std::rename(m_tempPath.c_str(), m_outFile.c_str()) != 0) {
            m_writeFailed = true;
            Abort();
            return false;
        }
        m_tempPath.clear();
        return true;
    }

    // May run more than once, as after a failed Commit and then from the destructor: each half
    // acts only while its member still names something.
    void Abort() {
        if (m_descriptor >= 0) {
            close(m_descriptor);
            m_descriptor = -1;
        }
        if (!m_tempPath.empty()) {
            unlink(m_tempPath.c_str());
            m_tempPath.clear();
        }
    }

    const std::string& Head() const { return m_head; }
    bool Parsed() const { return m_parsed; }
    const CHTTPHeader& Header() const { return m_header; }
    std::string& Body() { return m_body; }
    bool WriteFailed() const { return m_writeFailed; }
    bool NoMemory() const { return m_noMemory; }

private:
    bool OpenFile() {
        // Shared by all targets of the process, while the process id separates processes, so
        // parallel downloads to one file get different names. O_EXCL refuses a name that is
        // already on disk, perhaps left by an earlier process with the same id, and the loop tries
        // the next number.
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string path = m_outFile + ".part" + std::to_string(getpid()) + "-" + std::to_string(++counter);
            const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (descriptor >= 0) {
                m_descriptor = descriptor;
                m_tempPath = path;
                return true;
            }
            if (errno != EEXIST) break;
        }
        m_writeFailed = true;
        return false;
    }

    bool WriteFile(const char* data, size_t size) {
        // write may take only part of the data, so the loop continues where it stopped. After
        // EINTR nothing was written and the call is repeated. A result of 0 counts as failure,
        // since repeating it could go on forever.
        while (size > 0) {
            const ssize_t written = write(m_descriptor, data, size);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                m_writeFailed = true;
                return false;
            }
            data += written;
            size -= static_cast<size_t>(written);
        }
        return true;
    }

    const std::string m_outFile;
    CHTTPCache* const m_pCache;  // not owned
    std::string m_head;
    bool m_parsed = false;
    CHTTPHeader m_header;
    bool m_discard = false;
    bool m_keep = true;
    std::string m_body;
    int m_descriptor = -1;
    std::string m_tempPath;
    bool m_writeFailed = false;
    bool m_noMemory = false;
};

int SSLIndex() {
    // SSL_get_ex_new_index reserves a new slot at every call, so the number is fetched once; C++
    // guards the static against concurrent first calls. RequestOnce stores the client in this slot
    // and VerifyThunk reads it back.
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

}  // namespace

CHTTPClient::CHTTPClient(bool pathOnly) : m_pathOnly(pathOnly) {}

CHTTPClient::~CHTTPClient() = default;

int CHTTPClient::CheckCertificate(X509* /*certificate*/, void* /*data*/) { return 0; }

void CHTTPClient::SetHeaders(HeaderMap headers) { m_headers = std::move(headers); }

int CHTTPClient::SetTimeout(int seconds) {
    // RequestOnce uses this one value as the connect, receive and send timeout and also as the
    // deadline for the whole request, redirects included.
    m_timeout = seconds;
    return m_timeout;
}

void CHTTPClient::SetMaxBody(uint64_t bytes) {
    m_limits.maxDecoded = bytes;
    m_limits.maxChunk = bytes;
}

// An empty host means direct connections. The header text is pasted into the request as it stands,
// so it must consist of complete lines with their line ends.
void CHTTPClient::SetProxy(std::string host, uint16_t port, std::string headerText) {
    m_proxyHost = std::move(host);
    m_proxyPort = port;
    m_proxyHeaderText = std::move(headerText);
}

void CHTTPClient::SetCheckCallback(CheckCallback callback, void* data) {
    m_checkCallback = callback;
    m_checkData = data;
}

// Sets the members for the current hop, even when it returns false. BuildRequest, ConnectProxy and
// the TLS host check read them, so it has to run before those.
bool CHTTPClient::SplitURL(const std::string& url) {
    UrlParts parts;
    const bool ok = SplitUrl(url, parts);
    m_https = parts.https;
    m_host = parts.host;
    m_port = parts.port;
    m_path = parts.path;
    return ok;
}

// Keeps the unreserved characters of RFC 3986 and writes other bytes as a percent sign and two hex
// digits: a space, 0x20, becomes %20. The cast to unsigned char matters, as a negative char
// shifted right would index outside kHex.
std::string CHTTPClient::UrlEscape(const std::string& value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(value.size());
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            escaped += c;
        } else {
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0x0F];
        }
    }
    return escaped;
}

// Follows RFC 3986, 5.2.2: parts missing at the front of the reference come from the base. Against
// the base path and query /a/b?q, "c" gives /a/c, "?x" gives /a/b?x and "/d/../e" gives /e. An
// empty reference gives the base again, without its fragment.
std::string CHTTPClient::ResolveReference(const std::string& base, const std::string& reference) {
    const UriRef b = ParseReference(base);
    const UriRef r = ParseReference(reference);
    UriRef t;
    if (r.hasScheme) {
        t = r;
        t.path = RemoveDotSegments(r.path);
    } else {
        if (r.hasAuthority) {
            t.hasAuthority = true;
            t.authority = r.authority;
            t.path = RemoveDotSegments(r.path);
            t.hasQuery = r.hasQuery;
            t.query = r.query;
        } else {
            if (r.path.empty()) {
                t.path = b.path;
                t.hasQuery = r.hasQuery || b.hasQuery;
                t.query = r.hasQuery ? r.query : b.query;
            } else {
                if (r.path[0] == '/') {
                    t.path = RemoveDotSegments(r.path);
                } else if (b.hasAuthority && b.path.empty()) {
                    // A base without a path has no slash to cut at; the added one keeps "c" from
                    // running into the host name.
                    t.path = RemoveDotSegments("/" + r.path);
                } else {
                    // What follows the base's last slash gives way to the reference: /a/b and
                    // "../c" merge to "/a/../c", which becomes "/c".
                    const size_t slash = b.path.rfind('/');
                    const std::string merged =
                        (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) + r.path;
                    t.path = RemoveDotSegments(merged);
                }
                t.hasQuery = r.hasQuery;
                t.query = r.query;
            }
            t.hasAuthority = b.hasAuthority;
            t.authority = b.authority;
        }
        t.hasScheme = b.hasScheme;
        t.scheme = b.scheme;
    }
    std::string result;
    if (t.hasScheme) result += t.scheme + ":";
    if (t.hasAuthority) result += "//" + t.authority;
    result += t.path;
    if (t.hasQuery) result += "?" + t.query;
    return result;
}

bool CHTTPClient::get(const std::string& url, const std::string& outFile, bool raw, bool hostWithoutPort, bool debug) {
    return Request(url, outFile, HeaderMap(), kGet, raw, hostWithoutPort, debug);
}

bool CHTTPClient::Request(const std::string& url, const std::string& outFile, const HeaderMap& form, int method,
                          bool raw, bool hostWithoutPort, bool debug) {
    // Taken once for the whole chain: every hop that connects hands this moment to its stream, so
    // slow hops share one time budget.
    m_requestStart = std::chrono::steady_clock::now();
    // A failed request must never report the previous response's status.
    m_statusCode = kNoStatus;
    m_reason.clear();
    m_limitExceeded = false;
    // BuildRequest writes POST for whatever is not kGet, so an unknown number has to stop here.
    if (method != kGet && method != kPostForm && method != kPostSoap) {
        m_errorText = kBadMethodText;
        return false;
    }
    std::string current = url;
    // Once a change of origin clears this, it stays false for the rest of the chain, even if a
    // later hop returns to the first origin.
    bool sendExtra = true;
    const HeaderMap noFields;
    const HeaderMap* fields = &form;
    bool seeOther = false;
    for (int redirects = 0;; ++redirects) {
        std::string location;
        int redirectCode = 0;
        const Outcome outcome = RequestOnce(current, outFile, *fields, method, raw, hostWithoutPort, debug, sendExtra,
                                            seeOther, location, redirectCode);
        if (outcome != Outcome::kRedirect) return outcome == Outcome::kDelivered;
        // 303 names another resource to fetch: a GET without the body.
        if (redirectCode == 303 && method != kGet) {
            // The other redirect codes leave method and form as they are. seeOther stays set for
            // later hops too, so that BuildRequest keeps leaving out the Content-Type line.
            method = kGet;
            fields = &noFields;
            seeOther = true;
        }
        // Tested before the next hop starts, so at most kMaxRedirects hops follow the first
        // request. The status is still kNoStatus then, since RequestOnce sets it only for a final
        // response.
        if (redirects == kMaxRedirects) {
            m_errorText = kRedirectsText;
            return false;
        }
        const std::string next = ResolveReference(current, location);
        UrlParts from;
        UrlParts to;
        (void)SplitUrl(current, from);
        if (!SplitUrl(next, to)) {
            m_errorText = kDecodeText;
            return false;
        }
        if (from.https && !to.https) {
            m_errorText = kDowngradeText;
            return false;
        }
        // Keys and session cookies stay with the origin they were meant for.
        if (!SameOrigin(from, to)) sendExtra = false;
        current = next;
    }
}

// Searches both sources of caller headers, the map and the lines of m_extraHeaderText. Only the
// text before a line's first colon counts, so "X-Note: Accept" does not match "Accept".
bool CHTTPClient::CallerSetsHeader(std::string_view name) const {
    for (const auto& entry : m_headers) {
        if (SameHeaderName(entry.first, name)) return true;
    }
    for (size_t start = 0; start < m_extraHeaderText.size();) {
        size_t end = m_extraHeaderText.find('\n', start);
        if (end == std::string::npos) end = m_extraHeaderText.size();
        const std::string_view line(m_extraHeaderText.data() + start, end - start);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && SameHeaderName(line.substr(0, colon), name)) return true;
        start = end + 1;
    }
    return false;
}

// Builds two texts in step: `request` is sent, `shown` is the debug print with caller header
// values and the body masked. Whatever is added to one belongs in the other, masked if it may be
// secret. Reads the members SplitURL set, and returns false with m_errorText filled when a header
// would contain a line break.
bool CHTTPClient::BuildRequest(const HeaderMap& form, int method, const std::string& url, bool hostWithoutPort,
                               bool sendExtra, bool seeOther, std::string& request, std::string& shown) {
    std::string soapAction;
    std::string body;
    if (method == kPostSoap && !form.empty()) {
        // A SOAP call uses just the first form entry, its name as the action and its value as the
        // body; an empty form sends an empty body.
        soapAction = form.begin()->first;
        body = form.begin()->second;
    }
    bool broken = HasLineBreak(soapAction);
    if (sendExtra) {
        for (const auto& [name, value] : m_headers) broken = broken || HasLineBreak(name) || HasLineBreak(value);
    }
    if (broken) {
        m_errorText = kBadHeaderText;
        return false;
    }

    // A proxy for plain http needs the absolute URL to know where to forward the request, so
    // m_pathOnly is overridden there. An https request travels inside the tunnel, where the proxy
    // does not read the request line.
    const bool toProxy = !m_proxyHost.empty() && !m_https;
    const std::string target = m_pathOnly && !toProxy ? (m_path.empty() ? std::string("/") : m_path) : url;
    std::string head = (method == kGet ? "GET " : "POST ") + target + " HTTP/1.0\r\n";
    head += "Connection: Close\r\n";
    head += std::string("User-Agent: ") + kUserAgent + "\r\n";
    // A caller that names the types it takes sends its own Accept line only.
    if (!(sendExtra && CallerSetsHeader("Accept"))) head += "Accept: text/html, text/plain, */*\r\n";
    head += "Accept-Encoding: identity\r\n";
    head += "Accept-Charset: iso-8859-15, utf-8;q=0.5, *;q=0.5\r\n";
    head += "Accept-Language: de, DE, en, EN\r\n";
    head += "Host: " + m_host + (hostWithoutPort ? std::string() : ":" + m_port) + "\r\n";
    request = head;
    shown = head;
    if (toProxy && !m_proxyHeaderText.empty()) {
        // For https this text goes out in ConnectProxy instead, so that it does not reach the
        // origin server.
        request += m_proxyHeaderText;
        shown += HideValues(m_proxyHeaderText);
    }
    if (sendExtra) {
        request += m_extraHeaderText;
        shown += HideValues(m_extraHeaderText);
    }
    std::string contentType;
    if (seeOther) {
        // The GET that follows a 303 to a POST describes no body.
    } else if (method == kPostSoap) {
        contentType = "Content-Type: text/xml\r\nSOAPAction: \"" + soapAction + "\"\r\n";
    } else {
        contentType = "Content-Type: application/x-www-form-urlencoded\r\n";
    }
    request += contentType;
    shown += contentType;
    if (sendExtra) {
        for (const auto& [name, value] : m_headers) {
            request += name + ": " + value + "\r\n";
            shown += name + ": ***\r\n";
        }
    }

    if (method == kPostForm) {
        for (const auto& [name, value] : form) {
            // The body is empty only before the first field, so the separator lands between
            // fields: a = "1 2" and b = "x" give a=1%202&b=x.
            if (!body.empty()) body += '&';
            body += name + "=" + UrlEscape(value);
        }
    }
    if (method == kPostForm || method == kPostSoap) {
        // The length counts the bytes after escaping. This text also holds the blank line that
        // ends the head, and a POST returns here without the cache validators below.
        const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        request += length + body;
        shown += length + "[" + std::to_string(body.size()) + " bytes]";
        return true;
    }

    // A stale entry with a validator makes this a conditional GET, which the server may answer
    // with 304 and no body. The validators came from a response, so they are tested for line
    // breaks before they become header lines.
    if (m_pCache != nullptr) {
        const std::string etag = m_pCache->GetETag(url);
        const std::string lastModified = m_pCache->GetLastModified(url);
        std::string validators;
        if (!etag.empty() && !HasLineBreak(etag)) validators += "If-None-Match: " + etag + "\r\n";
        if (!lastModified.empty() && !HasLineBreak(lastModified)) {
            validators += "If-Modified-Since: " + lastModified + "\r\n";
        }
        request += validators;
        shown += validators;
    }
    request += "\r\n";
    shown += "\r\n";
    return true;
}

// OpenSSL passes no user pointer to this callback, so the way to the client leads from the store
// to the SSL object and its slot. Without a client or callback OpenSSL's own verdict stands. A
// preverifyOk of 0 with a callback verdict of 1 still gives 0.
int CHTTPClient::VerifyThunk(int preverifyOk, X509_STORE_CTX* store) {
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* client = ssl != nullptr ? static_cast<CHTTPClient*>(SSL_get_ex_data(ssl, SSLIndex())) : nullptr;
    if (client == nullptr || client->m_verifyCallback == nullptr) return preverifyOk;
    // The callback may reject more, never accept what failed the chain or host check.
    const int verdict = client->m_verifyCallback(preverifyOk, store);
    return preverifyOk != 0 && verdict != 0 ? 1 : 0;
}

// Asks the proxy for a tunnel, which must stand before TLS starts. Returns 0 when it is open, -1
// after a failed send or read with the text in m_errorText, and -2 for a refusal or an overlong
// answer, which leaves the general text set by RequestOnce.
int CHTTPClient::ConnectProxy(CMP2SocketStream& stream) {
    const std::string hostPort = m_host + ":" + m_port;
    const std::string request = "CONNECT " + hostPort + " HTTP/1.0\r\n" + "User-Agent: " + kUserAgent + "\r\n" +
                                "Host: " + hostPort + "\r\n" + m_proxyHeaderText + "\r\n";
    int sent = 0;
    CStatus written = stream.Send(request.data(), static_cast<int>(request.size()), sent, 0, -1);
    if (!written.IsOk()) {
        m_errorText = written.Text().CStr();
        return -1;
    }
    std::string reply;
    char piece[255];
    // The blank line may be split over two pieces, so the search covers everything collected so
    // far.
    while (reply.find("\r\n\r\n") == std::string::npos) {
        if (reply.size() > kMaxProxyReply) return -2;
        int received = 0;
        CStatus read = stream.Receive(piece, static_cast<int>(sizeof piece), received, 0, -1);
        if (!read.IsOk()) {
            m_errorText = read.Text().CStr();
            return -1;
        }
        reply.append(piece, static_cast<size_t>(received));
    }
    return ConnectReplyStatus(reply) == 200 ? 0 : -2;
}

// Performs one hop. A redirect fills `location` and `redirectCode` and leaves the rest to Request.
// The order matters: the cache before the network, SplitURL before BuildRequest, the tunnel before
// TLS, and the certificate check before the first byte of the request goes out.
CHTTPClient::Outcome CHTTPClient::RequestOnce(const std::string& url, const std::string& outFile,
                                              const HeaderMap& form, int method, bool raw, bool hostWithoutPort,
                                              bool debug, bool sendExtra, bool seeOther, std::string& location,
                                              int& redirectCode) {
    // Only GET responses are kept: a POST answered from the cache would never be sent.
    CHTTPCache* const cache = method == kGet ? m_pCache : nullptr;
    if (cache != nullptr && cache->IsFresh(url)) {
        std::string body = cache->GetBody(url);
        // GetBody locks anew, so the entry may have gone since IsFresh; a stored empty body looks
        // the same. Both end as a cache miss.
        if (body.empty()) {
            m_errorText = kCacheMissText;
            return Outcome::kFailed;
        }
        m_responseHeader.clear();
        BodyTarget target(outFile, nullptr);
        if (!target.OnHead(std::string(), false, CHTTPHeader()) || !target.OnBody(body.data(), body.size())) {
            m_errorText = kOutfileText + outFile;
            return Outcome::kFailed;
        }
        m_statusCode = 200;
        m_reason = "OK";
        return Deliver(target.Commit(), std::move(target.Body()), outFile) ? Outcome::kDelivered : Outcome::kFailed;
    }

    if (!SplitURL(url)) {
        m_errorText = kDecodeText;
        return Outcome::kFailed;
    }
    // Stands for later steps that fail without a text of their own, such as a refused tunnel or a
    // rejected certificate; other failures overwrite it.
    m_errorText = kConnectivityText;

    std::string request;
    std::string shown;
    if (!BuildRequest(form, method, url, hostWithoutPort, sendExtra, seeOther, request, shown)) {
        return Outcome::kFailed;
    }

    const bool viaProxy = !m_proxyHost.empty();
    CSockAddrIN address;
    {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const std::string& name = viaProxy ? m_proxyHost : m_host;
        if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
            m_errorText = "HTTP-server " + m_host + " could not be resolved. Please configure DNS!";
            return Outcome::kFailed;
        }
        char text[INET_ADDRSTRLEN] = "";
        // The hints ask for IPv4 only, so the cast fits. The address is copied out as text before
        // freeaddrinfo releases the list.
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
        freeaddrinfo(found);
        UrlParts parts;
        (void)SplitUrl(url, parts);
        const unsigned port = viaProxy ? m_proxyPort : EffectivePort(parts);
        CStatus set = address.SetIPv4(text, port);
        if (!set.IsOk()) {
            m_errorText = set.Text().CStr();
            return Outcome::kFailed;
        }
    }

    // Declared before the stream: the stream lets the plugin go first.
    std::shared_ptr<CSSLClientCtx> context;
    std::unique_ptr<CSSLPlugin> plugin;
    CMP2SocketStream stream;
    (void)stream.SetConnectTimeout(m_timeout);
    (void)stream.SetReceiveTimeout(m_timeout);
    (void)stream.SetSendTimeout(m_timeout);
    stream.SetRequestDeadline(m_timeout, m_requestStart);
    // Whatever step the deadline cut short, that is what the caller hears.
    auto failed = [&stream, this]() {
        NoteLate(stream, m_errorText);
        (void)stream.Close();
        return Outcome::kFailed;
    };
    CStatus connected = stream.Connect(&address, -1);
    if (!connected.IsOk()) {
        m_errorText = connected.Text().CStr();
        return failed();
    }
    if (viaProxy && m_https && ConnectProxy(stream) != 0) return failed();

    if (m_https) {
        context = m_trustFile.empty() ? CSSLClientCtx::Shared() : CSSLClientCtx::Shared(m_trustFile.c_str());
        plugin = std::make_unique<CSSLPlugin>(context.get());
        // Behind a proxy this is still the origin's name, because TLS runs through the tunnel and
        // ends at the origin.
        plugin->SetVerifyHost(m_host.c_str());
        if (m_verifyCallback != nullptr && plugin->Handle() != nullptr) {
            // Has to be in place before SetPlugin starts TLS; VerifyThunk would otherwise find no
            // client and pass over the caller's callback.
            SSL_set_ex_data(plugin->Handle(), SSLIndex(), this);
            SSL_set_verify(plugin->Handle(), SSL_VERIFY_PEER, &CHTTPClient::VerifyThunk);
        }
        CStatus started = stream.SetPlugin(plugin.get());
        if (!started.IsOk()) {
            m_errorText = started.Text().CStr();
            return failed();
        }
        // The get1 call returns a reference of its own, hence the X509_free below. A callback that
        // wants to keep the certificate must take another reference.
        X509* certificate = SSL_get1_peer_certificate(plugin->Handle());
        const int verdict = m_checkCallback != nullptr ? m_checkCallback(certificate, m_checkData)
                                                       : CheckCertificate(certificate, nullptr);
        X509_free(certificate);
        if (verdict != 0) {
            (void)stream.Close();
            return Outcome::kFailed;
        }
    }

    if (debug) std::printf("request is\n'%s'\n", shown.c_str());
    int sent = 0;
    CStatus written = stream.Send(request.data(), static_cast<int>(request.size()), sent, 0, -1);
    if (!written.IsOk()) {
        m_errorText = written.Text().CStr();
        return failed();
    }

    BodyTarget target(outFile, cache);
    CHTTPResponseReader reader(target, raw, m_limits);
    CHTTPResponseReader::State state = CHTTPResponseReader::State::kMore;
    bool readFailed = false;
    {
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[kReadStep]);
        if (!buffer) {
            (void)stream.Close();
            m_errorText = kMemoryText;
            return Outcome::kFailed;
        }
        // Until the response is complete: a server that keeps the connection
        // open, or closes it without the TLS close message, after the whole
        // response has arrived has still answered.
        while (state == CHTTPResponseReader::State::kMore) {
            int received = 0;
            CStatus read = stream.Receive(buffer.get(), static_cast<int>(kReadStep), received, 0, -1);
            if (read.IsOk()) {
                state = reader.Feed(buffer.get(), static_cast<size_t>(received));
            } else if (read.Code() == 15) {
                // This code hands over to End(), whose state decides whether what has arrived
                // counts as a response; other failures of Receive are read errors.
                state = reader.End();
            } else {
                readFailed = true;
                break;
            }
        }
    }
    (void)stream.Close();
    plugin.reset();
    if (readFailed || state == CHTTPResponseReader::State::kFailed) {
        // The target's own failures come first: when it refuses data the reader fails as well, and
        // a general text would hide the cause.
        if (target.NoMemory()) {
            m_errorText = kMemoryText;
        } else if (target.WriteFailed()) {
            m_errorText = kOutfileText + outFile;
        } else if (readFailed || reader.ErrorText().empty()) {
            m_errorText = kReadingText;
            NoteLate(stream, m_errorText);
        } else {
            m_errorText = reader.ErrorText();
            m_limitExceeded = reader.OverLimit();
        }
        return Outcome::kFailed;
    }
    m_responseHeader = target.Head();
    // Without a parsed head the body is delivered as it is, uncached, and m_statusCode stays at
    // kNoStatus.
    if (!target.Parsed()) {
        return Deliver(target.Commit(), std::move(target.Body()), outFile) ? Outcome::kDelivered : Outcome::kFailed;
    }

    const CHTTPHeader& header = target.Header();
    const int32_t code = header.StatusCode();
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (code == 200 || code == 203) {
        // Store gets a copy of the body, because Deliver still has to move it out further down.
        if (cache != nullptr && header.IsCacheable()) {
            (void)cache->Store(url, header.GetETag(), header.GetLastModified(), now, header.MaxAge(), target.Body());
        }
    } else if (code == 304) {
        if (cache != nullptr) {
            // The caller receives the stored body but sees status 304. Replace works on a copy,
            // since Store below needs the text again to renew the entry with this response's time,
            // validators and lifetime.
            std::string cached = cache->GetBody(url);
            if (!cached.empty() && !target.Replace(cached)) {
                m_errorText = kOutfileText + outFile;
                return Outcome::kFailed;
            }
            if (header.IsCacheable()) {
                (void)cache->Store(url, header.GetETag(), header.GetLastModified(), now, header.MaxAge(),
                                   std::move(cached));
            }
        }
    } else if (IsRedirect(code)) {
        // Nothing is committed here. OnHead opened no file for a redirect, so an existing output
        // file stays untouched.
        location = header.GetLocation();
        redirectCode = code;
        return Outcome::kRedirect;
    }
    m_statusCode = static_cast<uint16_t>(code);
    m_reason = header.GetReason();
    return Deliver(target.Commit(), std::move(target.Body()), outFile) ? Outcome::kDelivered : Outcome::kFailed;
}

// Last step of a successful hop, reached after Commit has run. With an output file the body is
// there already and m_responseContent is emptied, so no earlier response remains in it. Clearing
// m_errorText removes the general text set before connecting.
bool CHTTPClient::Deliver(bool committed, std::string body, const std::string& outFile) {
    if (!committed) {
        m_errorText = kOutfileText + outFile;
        return false;
    }
    m_responseContent = outFile.empty() ? std::move(body) : std::string();
    m_errorText.clear();
    return true;
}
