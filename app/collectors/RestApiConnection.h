#pragma once

// CRestApiConnection: the T-Series collector's channel to an appliance's
// HTTPS REST API under "/restapi/v1/appstat/". Every request carries
//   Authorization: VELTREST apikey=<key>, hash=<signature>, timestamp=<t>
// where the signature is the unpadded Base64 of HMAC-SHA1(secret,
// "<t>:<path>:GET") over the path without its query, t being the request's
// Unix time. The API key and secret are the appliance's configured user
// name and password, passed in by the collector; none is built in.
//
// It owns one CHTTPClient, made by the first signed request (the login
// check) and used for every later one. The client verifies the appliance's
// certificate against the trust setting and checks the host; a failed check
// is a failed request. Neither the key, the secret nor the signature is
// logged.
//
// The free functions (Base64 both ways, HMAC-SHA1, query-value escaping) are
// shared with the web-interface session and the threat-detection queries.
//
// Thread-safety: one thread (the collector's) uses a connection.

#include "status/Status.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CHTTPClient;

// The body limit of a T-Series reply unless the request kind sets another.
inline constexpr uint64_t kDefaultMaxReplyBytes = 16ull << 20;

class CRestApiConnection {
public:
    // The request clock (Unix seconds); a seam for tests.
    using Clock = std::function<int64_t()>;

    CRestApiConnection(const std::string& host, const std::string& apiKey, const std::string& secret);
    CRestApiConnection(const CRestApiConnection&) = delete;
    CRestApiConnection& operator=(const CRestApiConnection&) = delete;
    ~CRestApiConnection();

    // One signed GET of "boxinfo": code 0 on 200; code 2 "Authentication
    // FAILED" on 401; code 2 with the client's error text on another status;
    // code 2 without message when nothing was received. A `timeout` other
    // than 0 bounds this request only.
    CStatus CheckLogin(int64_t timeout = 0);
    // Signed GET of the base path + `word` + `params` (empty or starting
    // with "?", appended unchanged). True on 200 with the body in
    // `response`; false on another status with the reason phrase in
    // `response`; false with `response` untouched when nothing was received
    // or no signed request came before. A `timeout` other than 0 (seconds)
    // applies to this request only; the client returns to 10 seconds.
    bool Get(const std::string& word, const std::string& params, std::string& response, int64_t timeout);
    // The signature of one request.
    std::string ComputeSignature(const std::string& path, int64_t time) const;
    // "VELTREST apikey=<key>, hash=<signature>, timestamp=<time>".
    std::string AuthorizationValue(const std::string& path, int64_t time) const;

    const std::string& GetLastError() const { return m_strLastError; }
    // The body limit (on the wire and inflated) of the requests from now on.
    void SetMaxBody(uint64_t bytes) { m_maxBody = bytes; }
    // The last request failed because its reply went over a size limit.
    bool LimitExceeded() const;
    // The client once a signed request made it (tests read its time-out).
    const CHTTPClient* HttpClient() const { return m_pHttpClient.get(); }
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    static constexpr const char* kBasePath = "/restapi/v1/appstat/";

private:
    bool SendSignedRequest(const std::string& path, const std::string& params);

    std::unique_ptr<CHTTPClient> m_pHttpClient;
    std::string m_strApiKey;
    std::string m_strSecret;
    std::string m_strScheme = "https://";
    std::string m_strHost;
    std::string m_strBasePath = kBasePath;
    std::string m_strLastError = "not set";
    Clock m_clock;
    uint64_t m_maxBody = kDefaultMaxReplyBytes;
};

// Standard Base64 without line breaks; the "=" padding removed.
std::string ToBase64(const std::vector<unsigned char>& bytes);
// Decodes standard Base64 into (length * 3) / 4 - padding bytes (never
// negative); bytes that could not be decoded stay 0. Text after a NUL is
// ignored.
std::vector<unsigned char> FromBase64(const std::string& text);
// HMAC-SHA1 of `data` with `key` into `digest` (20 bytes); code 2 with the
// failing step's message otherwise.
void ComputeHmacSha1(CStatus& status, std::vector<unsigned char>& digest, const std::string& key,
                     const std::string& data);
// The reason phrase of the client's last status line, without the line's
// carriage return that the client keeps.
std::string ReasonPhrase(const CHTTPClient& client);
// `value` percent-encoded for a query (letters, digits and "-._~,/:@!$'()*;"
// stay); false for a value holding CR or LF, which no request may carry.
bool EncodeQueryValue(const std::string& value, std::string& encoded);
