#pragma once

// CHTTPClient: HTTP/1.0 requests over a new TCP connection each ("Connection:
// Close"), TLS for https URLs. Follows up to kMaxRedirects redirects,
// tunnels through a proxy with CONNECT, makes conditional GETs against an
// attached CHTTPCache and can write the body to a file instead of memory.
//
// Responses (see CHTTPResponseReader): reading stops as soon as the response
// is complete, so a server that keeps the connection open, or drops it
// without the TLS close message, after the last byte has still answered.
// A body framed by Content-Length is exactly that long (shorter is an
// error); without a length the body runs to a clean close. Chunked bodies
// are decoded and gzip bodies inflated. The head, the body and the inflated
// body are bounded (SetLimits, SetMaxBody): past a bound the request fails
// with a text naming it, and LimitExceeded() tells the caller. A body for a
// file is written to the file as it arrives, under a temporary name that
// replaces the file only once the response is complete.
//
// TLS: the server's chain must verify against the trust file (SetTrustFile,
// default the library's, see SSLTrustFile()) and its certificate must name
// the URL's host; anything else fails the request. A verify callback can
// only reject further certificates, never accept one that failed.
//
// Redirects (301, 302, 303): a relative Location is resolved against the URL
// just requested (RFC 3986); 301 and 302 repeat the request as it was, a
// 303 to a POST is followed by a GET without a body; a redirect from https
// to plain http is refused; the extra
// headers (they carry keys and session cookies) are not sent once the
// scheme, host or port change.
//
// Thread-safety: a client serves one request at a time on the calling
// thread and has no lock of its own; an attached cache has its own.

#include <openssl/types.h>

#include "support/HTTPResponseReader.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

class CHTTPCache;
class CMP2SocketStream;

class CHTTPClient {
public:
    using HeaderMap = std::map<std::string, std::string>;
    // OpenSSL's per-certificate verdict hook: 0 rejects the certificate.
    using VerifyCallback = int (*)(int preverifyOk, X509_STORE_CTX* store);
    // Called with the server's certificate after the handshake: 0 accepts.
    using CheckCallback = int (*)(X509* certificate, void* data);

    enum Method { kGet = 0, kPostForm = 1, kPostSoap = 2 };

    static constexpr int kMaxRedirects = 10;
    static constexpr uint16_t kNoStatus = 65535;
    static constexpr int kDefaultTimeout = 10;

    // `pathOnly`: the request line carries the path ("/" when empty) instead
    // of the full URL (except towards a proxy for plain http).
    explicit CHTTPClient(bool pathOnly);
    CHTTPClient(const CHTTPClient&) = delete;
    CHTTPClient& operator=(const CHTTPClient&) = delete;
    virtual ~CHTTPClient();

    // Called after the handshake when no check callback is set; nonzero
    // fails the request. The base accepts.
    virtual int CheckCertificate(X509* certificate, void* data);

    // Replaces the extra headers, sent as "name: value" lines in key order.
    void SetHeaders(HeaderMap headers);
    // Connect, send and receive time-out in seconds (0: none); returns it.
    // It is also the request's overall deadline, counted from the call to
    // get or Request (redirects included): a server that drips its answer
    // fails with "no complete reply within N seconds".
    int SetTimeout(int seconds);

    // A GET; true when a response was delivered, whatever its status. The
    // body goes to `outFile` when it is not empty, else to the response
    // content. raw: the whole response is the body. hostWithoutPort: the
    // "Host" line carries no port. debug: the request is printed, with the
    // values of the extra and proxy headers hidden.
    bool get(const std::string& url, const std::string& outFile, bool raw = false, bool hostWithoutPort = false,
             bool debug = false);
    // The request engine. kPostForm sends `form` URL-encoded; kPostSoap
    // sends the first field's value as body and its name as SOAP action.
    bool Request(const std::string& url, const std::string& outFile, const HeaderMap& form, int method, bool raw,
                 bool hostWithoutPort, bool debug);

    std::string GetErrorText() const { return m_errorText; }
    std::string GetResponseContent() const { return m_responseContent; }
    std::string GetResponseHeader() const { return m_responseHeader; }
    std::string GetStatusText() const { return m_reason; }
    // Status of the last response; kNoStatus before any and after a request
    // that delivered no status line.
    uint16_t StatusCode() const { return m_statusCode; }
    int Timeout() const { return m_timeout; }

    // Bounds on a response's head, body and inflated body; the defaults of
    // CHTTPResponseReader::Limits until set.
    void SetLimits(const CHTTPResponseReader::Limits& limits) { m_limits = limits; }
    // Sets the body limit (on the wire and decoded) and keeps the rest.
    void SetMaxBody(uint64_t bytes);
    const CHTTPResponseReader::Limits& Limits() const { return m_limits; }
    // The last request failed because its response went over a limit.
    bool LimitExceeded() const { return m_limitExceeded; }

    // Header lines (each with its CR LF) appended verbatim to every request.
    void SetExtraHeaderText(std::string text) { m_extraHeaderText = std::move(text); }
    // An empty host means a direct connection. The header text goes to the
    // proxy: in plain-http requests and in the CONNECT request.
    void SetProxy(std::string host, uint16_t port, std::string headerText);
    void SetVerifyCallback(VerifyCallback callback) { m_verifyCallback = callback; }
    void SetCheckCallback(CheckCallback callback, void* data);
    // Not owned; null detaches.
    void SetCache(CHTTPCache* cache) { m_pCache = cache; }
    // PEM file of the trusted authorities; empty: the library's trust file.
    void SetTrustFile(std::string path) { m_trustFile = std::move(path); }

    // Splits the URL into scheme, host, port text and path. False for a URL
    // without "://", with an empty host, with a port beyond 65535, or with
    // blanks or control characters anywhere.
    bool SplitURL(const std::string& url);
    bool IsHttps() const { return m_https; }
    const std::string& Host() const { return m_host; }
    const std::string& Port() const { return m_port; }
    const std::string& Path() const { return m_path; }

    // Opens the tunnel to the URL's host and port: 0 when the proxy answers
    // 200, -2 for any other answer, -1 when sending or reading failed.
    int ConnectProxy(CMP2SocketStream& stream);

    // `reference` (a Location value) resolved against the absolute `base`
    // as RFC 3986 says, without a fragment.
    static std::string ResolveReference(const std::string& base, const std::string& reference);
    // Every byte outside the RFC 3986 unreserved set as %XX.
    static std::string UrlEscape(const std::string& value);

private:
    enum class Outcome { kFailed, kDelivered, kRedirect };

    Outcome RequestOnce(const std::string& url, const std::string& outFile, const HeaderMap& form, int method,
                        bool raw, bool hostWithoutPort, bool debug, bool sendExtra, bool seeOther,
                        std::string& location, int& redirectCode);
    // False with the error text set when a header would break the request.
    // `seeOther`: the GET after a 303 to a POST, sent without Content-Type.
    bool BuildRequest(const HeaderMap& form, int method, const std::string& url, bool hostWithoutPort,
                      bool sendExtra, bool seeOther, std::string& request, std::string& shown);
    // Whether the extra headers or the extra header text name this header.
    bool CallerSetsHeader(std::string_view name) const;
    // `committed`: the body reached its file (always true without one).
    bool Deliver(bool committed, std::string body, const std::string& outFile);
    static int VerifyThunk(int preverifyOk, X509_STORE_CTX* store);

    std::string m_extraHeaderText;
    std::string m_proxyHeaderText;
    bool m_https = false;
    std::string m_port;
    std::string m_host;
    std::string m_path;
    HeaderMap m_headers;
    uint16_t m_proxyPort = 0;
    std::string m_proxyHost;
    std::string m_errorText;
    std::string m_responseContent;
    std::string m_responseHeader;
    VerifyCallback m_verifyCallback = nullptr;
    CheckCallback m_checkCallback = nullptr;
    void* m_checkData = nullptr;  // not owned
    int m_timeout = kDefaultTimeout;
    uint16_t m_statusCode = kNoStatus;
    std::string m_reason;
    bool m_pathOnly;
    CHTTPCache* m_pCache = nullptr;  // not owned
    std::string m_trustFile;
    std::chrono::steady_clock::time_point m_requestStart{};
    CHTTPResponseReader::Limits m_limits;
    bool m_limitExceeded = false;
};
