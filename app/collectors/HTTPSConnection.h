#pragma once

// CHTTPSConnection: the T-Series collector's fallback channel, the
// appliance's web interface, for appliances whose REST API refuses the
// configured key. It logs in like a browser (login page with the CGISESSID
// cookie and hidden form fields, then the "enctype=bc" login GET with the
// masked password) and then calls the statistics API with GETs on the base
// URL the login answer names ("/cgi-mod/index.cgi" until then).
//
// It owns one CHTTPClient, made by Authenticate. All traffic is HTTPS; the
// client verifies the appliance's certificate against the trust setting
// and checks the host, so the password and the session cookie only go to
// the appliance configured. Neither is logged, nor are the login pages and
// answers in full (their sizes and status only).
//
// The page parsers are static so that tests and the fuzz target reach them.
//
// Thread-safety: one thread (the collector's) uses a session.

#include <cstdint>
#include <memory>
#include <string>

class CHTTPClient;

class CHTTPSConnection {
public:
    struct HiddenFields {
        std::string encKey;
        std::string et;
        std::string csrfToken;
    };

    explicit CHTTPSConnection(const std::string& host);
    CHTTPSConnection(const CHTTPSConnection&) = delete;
    CHTTPSConnection& operator=(const CHTTPSConnection&) = delete;
    ~CHTTPSConnection();

    // The login; false with the reason in GetLastError(). A `timeout` other
    // than 0 bounds each of its two requests.
    bool Authenticate(const char* user, const char* password, int64_t timeout = 0);
    // GET <base>&ajax_action=appstat_api&api_action=<action>. True on 200
    // with the body in `reply`; false on another status with the reason
    // phrase in `reply`; false with `reply` untouched when nothing came
    // back or no login made the client. A `timeout` other than 0 applies to
    // this call only; the client returns to 10 seconds.
    bool CallApi(std::string& reply, const std::string& action, int64_t timeout);
    std::string GetLastError() const { return m_strLastError; }
    // The body limit (on the wire and inflated) of the API calls from now on.
    void SetMaxBody(uint64_t bytes) { m_maxBody = bytes; }
    // The last call failed because its reply went over a size limit.
    bool LimitExceeded() const;
    const std::string& BaseUrl() const { return m_strBaseUrl; }
    const CHTTPClient* HttpClient() const { return m_pHttpClient.get(); }

    // The password as the login sends it: each byte combined with the web
    // login key, Base64 with padding, "+", "/", "=" as %2B, %2F, %3D.
    static std::string EncodePassword(const char* password);
    // The CGISESSID value of a response header text: up to ";" or the end
    // of its line; empty when there is none.
    static std::string FindSessionId(const std::string& header);
    // enc_key, et and csrf_token of a login page, each in the unquoted or
    // the quoted form; empty when missing.
    static HiddenFields FindHiddenFields(const std::string& page);
    // The redirect path of a login answer into `base`; false (base
    // untouched) without one, or when it is not a path on the same
    // appliance (it must start with "/" but not "//", without blanks or
    // control characters).
    static bool FindRedirect(const std::string& answer, std::string& base);

private:
    std::unique_ptr<CHTTPClient> m_pHttpClient;
    std::string m_strScheme = "https://";
    std::string m_strHost;
    std::string m_strBaseUrl = "/cgi-mod/index.cgi";
    std::string m_strLastError = "not set";
    std::string m_strSessionId;
    uint64_t m_maxBody = 16ull << 20;
};
