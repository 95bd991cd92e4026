#pragma once

// tsim: a T-Series appliance on 127.0.0.1, on the HTTPS origin of httpsim
// (raw sockets and OpenSSL, never the client under test). HTTP/1.0: one
// request per connection, closed after the response.
//
// REST API under "/restapi/v1/appstat/": every request must carry
//   Authorization: VELTREST apikey=<key>, hash=<h>, timestamp=<t>
// with h the Base64 (padding removed) of HMAC-SHA1(secret, "<t>:<path>:GET"),
// the path without its query, and t within `windowSeconds` of now; otherwise
// 401. Words: boxinfo, appidfeaturelevel, data, appfile (feature level 2 or
// more) or file (below 2) - the wrong one of the two answers 404 -, ipsfile,
// iconserial, apppng, atddetails.
//
// Web interface "/cgi-mod/index.cgi": the login page sets the CGISESSID
// cookie and carries the hidden fields enc_key, et (and csrf_token); the
// login GET ("enctype=bc") sends the password masked with the web login key
// (collectors/WebLoginKey.h) and gets {"success":"true","redirect":...};
// then "<base>&ajax_action=appstat_api&api_action=<action>" with the cookie.
// Query values are percent-decoded ("+" stays "+").
//
// The transcript records every request with the password, the session
// cookie, the API key and the signature masked.
//
// Thread-safety: the server answers on a thread of its own; every public
// operation may be called from any thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httpsim {
class Origin;
struct Request;
struct Response;
}  // namespace httpsim

namespace tsim {

struct Scenario {
    // Credentials: REST key and secret, web-interface user and password.
    std::string apiKey = "tsim-key";
    std::string secret = "tsim-secret";
    std::string user = "admin";
    std::string password = "admin-pw";
    bool rest = true;  // false: every REST request answers 401
    bool web = true;   // false: every web-interface request answers 404
    int windowSeconds = 300;

    // The box information: its name, then the facts the status page shows.
    std::string boxinfo =
        "NAME=tsim-fw\nappliance=T-100\nserialnumber=TS0001\nsystime=2026-12-17 09:30:00\nFIRMWARE=GWAY-8.2.1-123\n";
    // Reason phrase of the 401 answers of the REST API ("Unauthorized" when empty).
    std::string refusedReason;
    // Reply of appidfeaturelevel; "404" answers 404.
    std::string featureLevel = "3";
    // Statistics: the rows of each table keyword; a table asked for is sent
    // as "--<keyword>" and its rows. `dataBody`, when set, is sent instead.
    std::map<std::string, std::string> tables;
    std::string dataBody;
    // Bodies answered to a statistics query by its filter clause: the fields
    // after "filter", empty ones left out, joined by "," ("risk,4").
    std::map<std::string, std::string> filterBodies;
    // Files by their parameter ("files/appid.csv", "files/ipsrules.csv",
    // "files/pngidreference"); a missing file answers 404.
    std::map<std::string, std::string> files;
    std::string iconSerial = "12";
    std::string spriteBase64;  // apppng: "+ ok\n" and this
    std::string atdReply = "{\"maliciouslist\":[]}";
    // Requests answered one byte per interval: REST word or web api_action
    // ("boxinfo", "data", ...) to the interval in milliseconds.
    std::map<std::string, int> drip;

    // Web interface: the login page's hidden fields in the quoted form
    // (name="enc_key" type="hidden" value="...">) instead of name=enc_key value=...>.
    bool quotedFields = false;
    bool cookie = true;    // the login page sets CGISESSID
    bool cookieAttributes = true;  // "; path=/" after the cookie value
    bool csrf = true;      // the login page carries a csrf token
    bool redirect = true;  // the login answer names a redirect
    std::string encKey = "ek-4711";
    std::string et = "1700000000";
    std::string csrfToken = "csrf-0815";

    // Misbehaviour of the answer to one request kind (`misbehaveWord`, the
    // REST word or web action; "data" and "appstat" both mean statistics):
    // "oversized" a 200 without Content-Length and `misbehaveBytes` bytes of
    // body; "oversized-header" a header of `misbehaveBytes` bytes; "bomb" a
    // gzip body that inflates to `misbehaveBytes` bytes of rows; "nested"
    // {"maliciouslist": with `misbehaveBytes` levels of [ and ] and }.
    std::string misbehave;
    std::string misbehaveWord = "data";
    uint64_t misbehaveBytes = 0;  // 0: 100 MB, 1 GiB inflated, or 100000 levels
};

// Reads a scenario from JSON: any of the fields above by name ("apiKey",
// "tables": {"app": "1001|5|2\n"}, "files": {...}, "drip": {"data": 200}, ...).
// Unknown names fail.
bool ParseScenario(const std::string& json, Scenario& scenario, std::string& error);

struct TranscriptEntry {
    std::string method;
    std::string path;   // without the query
    std::string query;  // raw, as sent, with the password value masked
    std::string authorization;  // masked: "VELTREST apikey=***, hash=***, timestamp=<t>"
    bool cookie = false;        // a CGISESSID cookie came along
    std::string accept;  // every Accept line's value, joined by " | "
    std::string requestedWith;
    int status = 0;

    std::string Line() const;
};

class Server {
public:
    explicit Server(Scenario scenario);
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server();

    uint16_t Port() const;
    // "127.0.0.1:<port>".
    std::string Address() const;
    std::vector<TranscriptEntry> Transcript() const;
    size_t RequestCount() const;
    // Changes the scenario for the requests that follow.
    void Update(const std::function<void(Scenario&)>& change);
    // Called after each request with its transcript entry.
    void OnEntry(std::function<void(const TranscriptEntry&)> observer);

private:
    httpsim::Response Answer(const httpsim::Request& request);
    httpsim::Response Rest(const httpsim::Request& request, const std::string& path, const std::string& query,
                           TranscriptEntry& entry);
    httpsim::Response Web(const httpsim::Request& request, const std::string& path, const std::string& query,
                          TranscriptEntry& entry);

    mutable std::mutex m_mutex;
    Scenario m_scenario;
    std::map<std::string, bool> m_sessions;  // cookie value -> logged in
    bool m_cookieLessLogin = false;          // a login without cookies succeeded
    int m_nextSession = 1;
    std::vector<TranscriptEntry> m_transcript;
    std::function<void(const TranscriptEntry&)> m_observer;
    std::unique_ptr<httpsim::Origin> m_pOrigin;
};

// Helpers shared with the self-check, on raw OpenSSL.
std::string Base64(const std::string& bytes);      // with "=" padding
bool Unbase64(const std::string& text, std::string& bytes);
std::string HmacSha1(const std::string& key, const std::string& data);
// The signature the REST API expects: unpadded Base64 of the HMAC.
std::string RestSignature(const std::string& secret, long long time, const std::string& path);
// The password as the web login sends it: masked, Base64, then "+", "/"
// and "=" written as %2B, %2F, %3D.
std::string MaskWebPassword(const std::string& password);
std::string PercentDecode(const std::string& text);
// name=value pairs of a query (without "?"), values percent-decoded.
std::map<std::string, std::string> ParseQuery(const std::string& query);

}  // namespace tsim
