/*
 * Logs in to an appliance's web pages and then fetches statistics replies within that session.
 * Authenticate has to come first: it makes the HTTP client, puts the session cookie into its
 * headers and may replace the base URL, and CallApi builds on all three. The static parsers find
 * the cookie, the hidden fields and the redirect by plain text search in what the appliance sent.
 * A failed step leaves its reason in m_strLastError, which a success sets back to "not set".
 */
#include "collectors/HTTPSConnection.h"

#include "collectors/RestApiConnection.h"
#include "collectors/WebLoginKey.h"
#include "core/Logger.h"
#include "collectors/TimeoutScope.h"
#include "support/HTTPClient.h"

#include <cstring>

namespace {

constexpr const char* kAccept = "application/json; utf-8";
constexpr const char* kRequestedWith = "XMLHttpRequest";

// The text after `marker` up to `end` (the rest of the text when `end` is
// missing); false when the marker is missing.
bool Between(const std::string& text, const std::string& marker, const std::string& end, std::string& value) {
    // On a missing marker `value` keeps what it had, so a caller's default survives. With marker
    // "name=et value=" and end ">", the text "name=et value=7>" gives "7".
    const size_t at = text.find(marker);
    if (at == std::string::npos) return false;
    const size_t begin = at + marker.size();
    const size_t stop = text.find(end, begin);
    value = text.substr(begin, stop == std::string::npos ? std::string::npos : stop - begin);
    return true;
}

// Tries the unquoted form, then the quoted one. The attributes must stand in exactly this order
// and spacing; a field written in another way counts as missing and gives an empty text.
std::string HiddenField(const std::string& page, const std::string& name) {
    std::string value;
    if (Between(page, "name=" + name + " value=", ">", value)) return value;
    if (Between(page, "name=\"" + name + "\" type=\"hidden\" value=\"", "\">", value)) return value;
    return {};
}

}  // namespace

CHTTPSConnection::CHTTPSConnection(const std::string& host) : m_strHost(host) {}

CHTTPSConnection::~CHTTPSConnection() = default;

std::string CHTTPSConnection::EncodePassword(const char* password) {
    const auto key = tseries::WebLoginKey();
    std::vector<unsigned char> bytes(password, password + std::strlen(password));
    // The key repeats after three bytes, so the byte at index 4 meets key[1]. The work is done on
    // unsigned bytes, so characters above 0x7F are not sign-extended.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(bytes[i] ^ key[i % 3]);
    std::string text = ToBase64(bytes);
    // Fills the text up to a multiple of four: 6 characters give (4 - 2) % 4 = 2 signs, 8
    // characters give (4 - 0) % 4 = 0. Without the outer remainder a full text would get four
    // signs too many.
    text.append((4 - text.size() % 4) % 4, '=');
    std::string escaped;
    // The text goes into a query string, where a bare "+" may be read as a blank and "=" is a
    // separator. The other Base64 characters are letters and digits and need no escape.
    for (char c : text) {
        if (c == '+') {
            escaped += "%2B";
        } else if (c == '/') {
            escaped += "%2F";
        } else if (c == '=') {
            escaped += "%3D";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string CHTTPSConnection::FindSessionId(const std::string& header) {
    const size_t at = header.find("CGISESSID=");
    if (at == std::string::npos) return {};
    // 10 is the length of "CGISESSID=": from "CGISESSID=ab12; path=/" this takes "ab12".
    const size_t begin = at + 10;
    const size_t end = header.find_first_of(";\r\n", begin);
    return header.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

CHTTPSConnection::HiddenFields CHTTPSConnection::FindHiddenFields(const std::string& page) {
    HiddenFields fields;
    fields.encKey = HiddenField(page, "enc_key");
    fields.et = HiddenField(page, "et");
    const size_t csrf = page.find("name=\"csrf_token\"");
    // The search for the value starts at the csrf field's own name, so the value of an input
    // further up the page is not taken by mistake.
    if (csrf != std::string::npos) Between(page.substr(csrf), "value=\"", "\" />", fields.csrfToken);
    return fields;
}

bool CHTTPSConnection::FindRedirect(const std::string& answer, std::string& base) {
    const std::string marker = "\"redirect\":";
    const size_t at = answer.find(marker);
    if (at == std::string::npos) return false;
    const size_t begin = at + marker.size() + 1;  // past the value's opening quote
    // When the answer stops right after the colon, `begin` lies one past the end, and substr would
    // throw.
    if (begin > answer.size()) return false;
    const size_t end = answer.find('"', begin);
    const std::string path = answer.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    // Only a path on this appliance: the session cookie goes wherever it points.
    if (path.empty() || path[0] != '/' || path.rfind("//", 0) == 0) return false;
    // Blanks and control characters would break the request line the path ends up in. The unsigned
    // type keeps bytes above 0x7F from turning negative and falling under the first test.
    for (unsigned char c : path) {
        if (c <= ' ' || c == 0x7F || c == '\\') return false;
    }
    base = path;
    return true;
}

bool CHTTPSConnection::Authenticate(const char* user, const char* password, int64_t timeout) {
    if (!m_pHttpClient) {
        m_pHttpClient = std::make_unique<CHTTPClient>(true);
        m_pHttpClient->SetHeaders({{"Accept", kAccept}, {"X-Requested-With", kRequestedWith}});
    }
    // Lives until the function returns, so the time-out covers the page request and the login
    // request alike.
    TimeoutScope scope(*m_pHttpClient, timeout);
    // The login pages are small; the API calls set their own limits.
    m_pHttpClient->SetMaxBody(m_maxBody);
    if (!m_pHttpClient->get(m_strScheme + m_strHost + m_strBaseUrl, "", false, false, false)) {
        const std::string error = m_pHttpClient->GetErrorText();
        if (!error.empty()) LOG("HTTPClient::get() FAILED, Error %s\n", error.c_str());
        m_strLastError = "HTTPClient::get() FAILED, Error " + error;
        return false;
    }
    // Copied out now, because the login GET further down puts its own answer into the same client.
    const std::string header = m_pHttpClient->GetResponseHeader();
    const std::string page = m_pHttpClient->GetResponseContent();
    const uint16_t pageStatus = m_pHttpClient->StatusCode();
    // The page and its header hold the session cookie: sizes only.
    LOG("Login page: status %u, %zu header bytes, %zu body bytes\n", static_cast<unsigned>(pageStatus), header.size(),
        page.size());
    if (pageStatus != 200) {
        m_strLastError = "Login page not received, status " + std::to_string(pageStatus) + " " +
                         ReasonPhrase(*m_pHttpClient);
        return false;
    }

    const std::string sessionId = FindSessionId(header);
    // Tests for the marker and not for a non-empty value, since FindSessionId returns an empty
    // text both for a missing cookie and for one without a value. The header has to be set before
    // the login GET, which must already carry the cookie.
    if (header.find("CGISESSID=") != std::string::npos) {
        m_strSessionId = sessionId;
        m_pHttpClient->SetHeaders({{"Accept", kAccept},
                                   {"X-Requested-With", kRequestedWith},
                                   {"Cookie", "CGISESSID=" + m_strSessionId}});
    }

    const HiddenFields fields = FindHiddenFields(page);
    std::string userText, encKey, et, csrf;
    // The first value that cannot be encoded ends the login before the credentials are sent.
    if (!EncodeQueryValue(user, userText) || !EncodeQueryValue(fields.encKey, encKey) ||
        !EncodeQueryValue(fields.et, et) || !EncodeQueryValue(fields.csrfToken, csrf)) {
        m_strLastError = "Authentication FAILED, a login value holds a line break";
        return false;
    }
    std::string url = m_strScheme + m_strHost + m_strBaseUrl + "?enctype=bc&login_page=1&user=" + userText +
                      "&password=" + EncodePassword(password) + "&enc_key=" + encKey + "&et=" + et;
    if (!csrf.empty()) url += "&csrf_token=" + csrf;
    url += "&locale=en_US";
    // The answer counts only when the login GET itself was answered with 200:
    // the client would otherwise still hold the login page.
    const bool answered = m_pHttpClient->get(url, "", false, false, false) && m_pHttpClient->StatusCode() == 200;
    const std::string answer = answered ? m_pHttpClient->GetResponseContent() : std::string();
    LOG("AuthenticateResponse: %s, %zu bytes\n", answered ? "received" : "not received", answer.size());
    // The login is judged by this exact text, with "true" as a quoted string and no blank after
    // the colon. A request that was not answered leaves `answer` empty and so fails here too.
    if (answer.find("\"success\":\"true\"") == std::string::npos) {
        // The caller gets the full answer through GetLastError, while the log line gets its size
        // only.
        const std::string reason =
            answered ? answer : "HTTP " + std::to_string(m_pHttpClient->StatusCode()) + " " +
                                    ReasonPhrase(*m_pHttpClient) + m_pHttpClient->GetErrorText();
        LOG("Authentication FAILED, %zu bytes received\n", answer.size());
        m_strLastError = "Authentication FAILED, received:\n" + reason;
        return false;
    }
    // The member can be passed directly, because FindRedirect changes it only when it accepts the
    // path. From here on CallApi sends its requests to the new path.
    if (FindRedirect(answer, m_strBaseUrl)) {
        LOG("New BaseURL: %zu characters\n", m_strBaseUrl.size());
    } else {
        LOG("BaseURL unchanged\n");
    }
    m_strLastError = "not set";
    return true;
}

bool CHTTPSConnection::LimitExceeded() const { return m_pHttpClient && m_pHttpClient->LimitExceeded(); }

bool CHTTPSConnection::CallApi(std::string& reply, const std::string& action, int64_t timeout) {
    if (!m_pHttpClient) {
        m_strLastError = "Connection not initialized";
        return false;
    }
    TimeoutScope scope(*m_pHttpClient, timeout);
    const std::string url = m_strScheme + m_strHost + m_strBaseUrl + "&ajax_action=appstat_api&api_action=" + action;
    m_pHttpClient->SetMaxBody(m_maxBody);
    if (!m_pHttpClient->get(url, "", false, false, false)) {
        m_strLastError = "HTTPClient::get() FAILED, Error " + m_pHttpClient->GetErrorText();
        LOG("%s\n", m_strLastError.c_str());
        return false;
    }
    if (m_pHttpClient->StatusCode() == 200) {
        reply = m_pHttpClient->GetResponseContent();
        m_strLastError = "not set";
        return true;
    }
    reply = ReasonPhrase(*m_pHttpClient);
    m_strLastError = "Received ERROR Page, received:\n" + reply;
    return false;
}
