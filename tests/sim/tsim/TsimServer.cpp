/*
 * Turns each request to the simulated appliance into a canned reply taken from a Scenario. The
 * origin hands a request to Answer, which splits path from query and, holding m_mutex, lets Rest
 * or Web build the reply and then adds an entry to the transcript; the observer runs after the
 * lock is released. REST calls stand alone and are checked by signature and clock, while web calls
 * depend on state kept between requests: the login page opens a session, the login GET marks it as
 * logged in, and API calls then need it. The free functions hold no state and do the encoding,
 * signing and parsing for both sides.
 */
#include "tsim/TsimServer.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "collectors/WebLoginKey.h"
#include "httpsim/HttpSim.h"

namespace tsim {

namespace {

// Ends with a slash, so cutting this prefix off a path leaves the bare word:
// "/restapi/v1/appstat/boxinfo" gives "boxinfo".
const std::string kRestBase = "/restapi/v1/appstat/";
const std::string kWebPath = "/cgi-mod/index.cgi";

httpsim::Response Text(int code, const std::string& reason, const std::string& body,
                       const std::vector<std::string>& headers = {}) {
    std::vector<std::string> lines = headers;
    lines.push_back("Content-Type: text/plain");
    return httpsim::Reply(code, reason, lines, body);
}

// A gzip member holding `size` bytes of statistics rows; a few hundred
// bytes on the wire per megabyte.
std::string GzipRows(uint64_t size) {
    // The zeroed struct leaves the allocator fields null, which makes zlib use its own allocator.
    z_stream z{};
    // Adding 16 to the window bits of 15 selects a gzip header and trailer in place of the zlib
    // ones.
    deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    // The block is built once and fed to deflate again and again. Header and rows are 6 bytes
    // each, so it ends at 1048578 bytes, just past 1 MiB; longer output repeats the "--app" line
    // with each block, and the last piece may stop inside a row.
    std::string rows = "--app\n";
    while (rows.size() < (1u << 20)) rows += "A|1|1\n";
    std::string out;
    std::string buffer(1 << 16, '\0');
    // The exit test sits at the end so that a size of 0 still makes one pass with Z_FINISH and
    // yields a complete, empty gzip member.
    for (uint64_t left = size; ;) {
        const uint64_t piece = std::min<uint64_t>(left, rows.size());
        left -= piece;
        z.next_in = reinterpret_cast<Bytef*>(rows.data());
        z.avail_in = static_cast<uInt>(piece);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        // A full output buffer means deflate may hold more, so it is called again. On the last
        // piece the loop also waits for Z_STREAM_END; without that the gzip trailer could be
        // missing.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = static_cast<uInt>(buffer.size());
            result = deflate(&z, flush);
            out.append(buffer.data(), buffer.size() - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        if (left == 0) break;
    }
    deflateEnd(&z);
    return out;
}

// Reached after the REST signature or the web login has been accepted. A byte count of 0 selects
// the default of the chosen kind.
httpsim::Response Misbehaving(const Scenario& s) {
    const uint64_t bytes = s.misbehaveBytes;
    if (s.misbehave == "oversized-header") {
        // The text stops inside a header value and has no blank line, so what follows still counts
        // as header.
        httpsim::Response response = httpsim::Raw("HTTP/1.0 200 OK\r\nX-Filler: ");
        response.patternBytes = bytes != 0 ? bytes : 100000000;
        return response;
    }
    if (s.misbehave == "bomb") {
        // The compressed body is built in memory before the reply goes out; the default of 1 GiB
        // takes about 1024 passes over the row block.
        return httpsim::Raw("HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\n" +
                            GzipRows(bytes != 0 ? bytes : uint64_t(1) << 30));
    }
    if (s.misbehave == "nested") {
        const uint64_t levels = bytes != 0 ? bytes : 100000;
        // Two levels give {"maliciouslist":[[]]}, which is valid JSON: the depth is the strain on
        // the reader, not the syntax.
        return Text(200, "OK", "{\"maliciouslist\":" + std::string(levels, '[') + std::string(levels, ']') + "}");
    }
    // The fallback for "oversized" and for any other non-empty name. With no Content-Length, the
    // body lasts until the connection closes.
    httpsim::Response response = httpsim::Raw("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n--app\n");
    response.patternBytes = bytes != 0 ? bytes : 100000000;
    return response;
}

httpsim::Response NotFound() { return Text(404, "Not Found", "not found\n"); }
// The reason changes the status line alone; the body stays the same.
httpsim::Response Unauthorized(const std::string& reason = "") {
    return Text(401, reason.empty() ? "Unauthorized" : reason, "unauthorized\n");
}

// The value after "name=" in a comma-separated header value, up to the next ",".
std::string HeaderField(const std::string& value, const std::string& name) {
    size_t at = 0;
    while ((at = value.find(name + "=", at)) != std::string::npos) {
        // A name counts at the start or after a space or comma, so looking for "hash" passes over
        // "xhash=1". In "VELTREST apikey=k, hash=ab, timestamp=17" it finds "ab".
        if (at == 0 || value[at - 1] == ' ' || value[at - 1] == ',') {
            const size_t begin = at + name.size() + 1;
            const size_t end = value.find(',', begin);
            return value.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        }
        // Steps past the rejected match; otherwise find would return the same position forever.
        at += name.size();
    }
    return {};
}

// The CGISESSID value of the Cookie header; empty when absent.
std::string SessionCookie(const httpsim::Request& request) {
    const std::string cookie = request.Header("Cookie");
    const size_t at = cookie.find("CGISESSID=");
    if (at == std::string::npos) return {};
    // 10 is the length of "CGISESSID=".
    const size_t begin = at + 10;
    const size_t end = cookie.find(';', begin);
    return cookie.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// "stat2,<range...>,tables,kw,n,kw,n[,filter,...]": the table keywords.
std::vector<std::string> TableKeywords(const std::string& query) {
    std::vector<std::string> fields;
    std::istringstream in(query);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    std::vector<std::string> keywords;
    size_t i = 0;
    while (i < fields.size() && fields[i] != "tables") ++i;
    // The first step skips "tables" itself, then keyword and count are taken in pairs:
    // "stat2,d,tables,app,10,user,5,filter,risk,4" gives app and user. A last keyword without a
    // count is dropped, and a query without "tables" gives an empty list.
    for (++i; i + 1 < fields.size(); i += 2) {
        // A filter or a name=value field ends the table list; reading on would take its parts for
        // keywords.
        if (fields[i] == "filter" || fields[i].find('=') != std::string::npos) break;
        keywords.push_back(fields[i]);
    }
    return keywords;
}

// The fields after "filter", empty ones left out, joined by ",".
std::string FilterClause(const std::string& query) {
    std::istringstream in(query);
    std::string clause;
    bool after = false;
    for (std::string field; std::getline(in, field, ',');) {
        // Appending comes before the flag is set, so the word "filter" stays out of the clause:
        // "filter,,risk,4" gives "risk,4".
        if (after && !field.empty()) clause += (clause.empty() ? "" : ",") + field;
        if (field == "filter") after = true;
    }
    return clause;
}

// Looks for a body in a fixed order: one for the filter clause, then dataBody, then the tables. A
// query without a filter has an empty clause, so a filterBodies entry with an empty name answers
// it ahead of the other two.
std::string StatisticsBody(const Scenario& scenario, const std::string& query) {
    if (auto found = scenario.filterBodies.find(FilterClause(query)); found != scenario.filterBodies.end()) {
        return found->second;
    }
    if (!scenario.dataBody.empty()) return scenario.dataBody;
    std::string body;
    for (const std::string& keyword : TableKeywords(query)) {
        auto found = scenario.tables.find(keyword);
        // A keyword the scenario doesn't know leaves no trace in the reply, not even its "--"
        // line.
        if (found == scenario.tables.end()) continue;
        body += "--" + keyword + "\n" + found->second;
        // Rows may be given without a final line feed; adding it keeps the next "--" line from
        // joining the last row. Empty rows leave just the header line.
        if (!found->second.empty() && found->second.back() != '\n') body += "\n";
    }
    // The extra line feed closes the reply with a blank line. Rows "1001|5|2" for app give
    // "--app\n1001|5|2\n\n", and no known table gives "\n".
    return body + "\n";
}

std::string LoginPage(const Scenario& scenario) {
    std::string page = "<!DOCTYPE html>\n<html><head><title>Login</title></head><body>\n<form method=get>\n";
    if (scenario.quotedFields) {
        page += "<input name=\"enc_key\" type=\"hidden\" value=\"" + scenario.encKey + "\">\n";
        page += "<input name=\"et\" type=\"hidden\" value=\"" + scenario.et + "\">\n";
    } else {
        // An unquoted HTML value ends at a space or ">", so encKey and et must contain neither in
        // this form.
        page += "<input type=hidden name=enc_key value=" + scenario.encKey + ">\n";
        page += "<input type=hidden name=et value=" + scenario.et + ">\n";
    }
    if (scenario.csrf) {
        page += "<input type=\"hidden\" name=\"csrf_token\" id=\"csrf\" value=\"" + scenario.csrfToken + "\" />\n";
    }
    page += "<input name=user><input name=password type=password>\n</form></body></html>\n";
    return page;
}

// Undoes MaskWebPassword in reverse order: percent escapes, Base64, then the XOR. When the Base64
// is bad, ok is false and the result is empty.
std::string UnmaskWebPassword(const std::string& sent, bool& ok) {
    std::string bytes;
    ok = Unbase64(PercentDecode(sent), bytes);
    const auto key = tseries::WebLoginKey();
    // XOR with the same key byte restores the original, so this loop matches the one that masks.
    // The key repeats every 3 bytes: byte 4 uses key[1].
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ key[i % 3]);
    return bytes;
}

bool ReadString(const rapidjson::Value& value, std::string& out) {
    if (!value.IsString()) return false;
    // Taking the length from the value keeps text after an embedded NUL.
    out.assign(value.GetString(), value.GetStringLength());
    return true;
}

// Replaces the old content of the map instead of adding to it. A value that is not a string stops
// the reading, and the pairs before it stay in the map.
bool ReadMap(const rapidjson::Value& value, std::map<std::string, std::string>& out) {
    if (!value.IsObject()) return false;
    out.clear();
    for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member) {
        if (!member->value.IsString()) return false;
        out[member->name.GetString()] = std::string(member->value.GetString(), member->value.GetStringLength());
    }
    return true;
}

}  // namespace

// ---- helpers

std::string Base64(const std::string& bytes) {
    // Four characters for every started group of 3 bytes, plus one for the NUL that
    // EVP_EncodeBlock writes. Five bytes need 4 * 2 + 1 = 9, and the resize below drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

// Accepts padded text whose length is a multiple of 4; empty text decodes to empty bytes. On
// failure the output is left empty.
bool Unbase64(const std::string& text, std::string& bytes) {
    bytes.clear();
    if (text.size() % 4 != 0) return false;
    if (text.empty()) return true;
    std::string out(text.size() / 4 * 3 + 1, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return false;
    // EVP_DecodeBlock counts padding as decoded zero bytes, so each trailing "=" takes one off:
    // "TQ==" reports 3 and leaves 1.
    size_t size = static_cast<size_t>(n);
    if (text.size() >= 1 && text[text.size() - 1] == '=') --size;
    if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
    out.resize(size);
    bytes = out;
    return true;
}

// Returns the 20 raw digest bytes, not hex text.
std::string HmacSha1(const std::string& key, const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), digest, &size);
    return std::string(reinterpret_cast<char*>(digest), size);
}

std::string RestSignature(const std::string& secret, long long time, const std::string& path) {
    // The signed text looks like "1700000000:/restapi/v1/appstat/boxinfo:GET". Its 20-byte digest
    // becomes 28 Base64 characters with one "=", so the signature has 27.
    std::string signature = Base64(HmacSha1(secret, std::to_string(time) + ":" + path + ":GET"));
    while (!signature.empty() && signature.back() == '=') signature.pop_back();
    return signature;
}

// The inverse of UnmaskWebPassword; the two must change together or a correct login is refused.
std::string MaskWebPassword(const std::string& password) {
    std::string bytes = password;
    const auto key = tseries::WebLoginKey();
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ key[i % 3]);
    std::string out;
    for (char c : Base64(bytes)) {
        if (c == '+') {
            out += "%2B";
        } else if (c == '/') {
            out += "%2F";
        } else if (c == '=') {
            out += "%3D";
        } else {
            out += c;
        }
    }
    return out;
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hex digits after it is kept as it stands. The casts matter because
        // isxdigit is undefined for negative char values.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            // Together with the loop's own step this passes the whole escape. Decoded text is not
            // looked at again, so "%252B" becomes "%2B".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::map<std::string, std::string> ParseQuery(const std::string& query) {
    std::map<std::string, std::string> pairs;
    std::istringstream in(query);
    // Splitting comes before decoding, so an escaped "&" (%26) stays inside its value. When a name
    // occurs twice, the last value wins.
    for (std::string pair; std::getline(in, pair, '&');) {
        const size_t equals = pair.find('=');
        if (equals == std::string::npos) {
            // A bare name is kept with an empty value, which lets Web test for "login_page" by its
            // presence.
            pairs[pair] = "";
        } else {
            // The first "=" divides the pair, so "a=b=c" gives a the value "b=c". Names are not
            // decoded.
            pairs[pair.substr(0, equals)] = PercentDecode(pair.substr(equals + 1));
        }
    }
    return pairs;
}

// Gives for example "GET /cgi-mod/index.cgi ?api_action=boxinfo cookie -> 200". The accept and
// requestedWith values are left out.
std::string TranscriptEntry::Line() const {
    std::string line = method + " " + path;
    if (!query.empty()) line += " ?" + query;
    if (!authorization.empty()) line += " auth[" + authorization + "]";
    if (cookie) line += " cookie";
    line += " -> " + std::to_string(status);
    return line;
}

// Writes each field as it is met: fields absent from the JSON keep their current value, and after
// a failure the ones read earlier stay changed.
bool ParseScenario(const std::string& json, Scenario& scenario, std::string& error) {
    rapidjson::Document document;
    document.Parse(json.c_str(), json.size());
    if (document.HasParseError()) {
        error = std::string("bad JSON: ") + rapidjson::GetParseError_En(document.GetParseError());
        return false;
    }
    if (!document.IsObject()) {
        error = "the scenario is not a JSON object";
        return false;
    }
    // Maps each JSON name to the member it fills, so a new text field needs just a row here; flags
    // have a table of their own.
    const std::map<std::string, std::string*> texts = {
        {"apiKey", &scenario.apiKey},     {"secret", &scenario.secret},
        {"user", &scenario.user},         {"password", &scenario.password},
        {"boxinfo", &scenario.boxinfo},   {"featureLevel", &scenario.featureLevel},
        {"dataBody", &scenario.dataBody}, {"iconSerial", &scenario.iconSerial},
        {"spriteBase64", &scenario.spriteBase64}, {"atdReply", &scenario.atdReply},
        {"encKey", &scenario.encKey},     {"et", &scenario.et},
        {"csrfToken", &scenario.csrfToken}, {"misbehave", &scenario.misbehave},
        {"misbehaveWord", &scenario.misbehaveWord}, {"refusedReason", &scenario.refusedReason}};
    const std::map<std::string, bool*> flags = {
        {"rest", &scenario.rest},           {"web", &scenario.web},
        {"quotedFields", &scenario.quotedFields}, {"cookie", &scenario.cookie},
        {"cookieAttributes", &scenario.cookieAttributes}, {"csrf", &scenario.csrf},
        {"redirect", &scenario.redirect}};
    for (auto member = document.MemberBegin(); member != document.MemberEnd(); ++member) {
        const std::string name = member->name.GetString();
        bool ok = false;
        if (auto text = texts.find(name); text != texts.end()) {
            ok = ReadString(member->value, *text->second);
        } else if (auto flag = flags.find(name); flag != flags.end()) {
            ok = member->value.IsBool();
            if (ok) *flag->second = member->value.GetBool();
        } else if (name == "drip") {
            ok = member->value.IsObject();
            scenario.drip.clear();
            for (auto entry = ok ? member->value.MemberBegin() : member->value.MemberEnd();
                 ok && entry != member->value.MemberEnd(); ++entry) {
                // An interval has to be a positive int; the first bad entry ends the loop and
                // fails the scenario.
                ok = entry->value.IsInt() && entry->value.GetInt() > 0;
                if (ok) scenario.drip[entry->name.GetString()] = entry->value.GetInt();
            }
        } else if (name == "misbehaveBytes") {
            ok = member->value.IsUint64();
            if (ok) scenario.misbehaveBytes = member->value.GetUint64();
        } else if (name == "windowSeconds") {
            // 0 is allowed and accepts a timestamp of the current second alone.
            ok = member->value.IsInt() && member->value.GetInt() >= 0;
            if (ok) scenario.windowSeconds = member->value.GetInt();
        } else if (name == "tables") {
            ok = ReadMap(member->value, scenario.tables);
        } else if (name == "files") {
            ok = ReadMap(member->value, scenario.files);
        } else if (name == "filterBodies") {
            ok = ReadMap(member->value, scenario.filterBodies);
        } else {
            error = "unknown scenario field " + name;
            return false;
        }
        if (!ok) {
            error = "bad value for " + name;
            return false;
        }
    }
    return true;
}

// ---- server

Server::Server(Scenario scenario) : m_scenario(std::move(scenario)) {
    m_pOrigin = std::make_unique<httpsim::Origin>(true);
    // The route captures this, so the server has to stay at its address; copying is deleted in the
    // class. The scenario is already in place, as requests may read it from here on.
    m_pOrigin->RouteDefault([this](const httpsim::Request& request) { return Answer(request); });
}

// The origin goes first, while the mutex, scenario and transcript its route uses still exist.
Server::~Server() { m_pOrigin.reset(); }

uint16_t Server::Port() const { return m_pOrigin->Port(); }

std::string Server::Address() const { return "127.0.0.1:" + std::to_string(Port()); }

std::vector<TranscriptEntry> Server::Transcript() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy made under the lock, so the caller can walk it while requests go on.
    return m_transcript;
}

size_t Server::RequestCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transcript.size();
}

void Server::Update(const std::function<void(Scenario&)>& change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Runs with the mutex held, so the callback must not call Update, OnEntry, Transcript or
    // RequestCount on this server: the mutex is not recursive and would deadlock.
    change(m_scenario);
}

void Server::OnEntry(std::function<void(const TranscriptEntry&)> observer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces the previous observer; an empty function turns the calls off. A request that has
    // already copied the old one still calls it.
    m_observer = std::move(observer);
}

httpsim::Response Server::Answer(const httpsim::Request& request) {
    const std::string target = request.Path();
    const size_t mark = target.find('?');
    std::string path = target.substr(0, mark);
    std::string query = mark == std::string::npos ? std::string() : target.substr(mark + 1);
    // The web interface's API is also called on the base without a "?".
    if (path.rfind(kWebPath + "&", 0) == 0) {
        // "/cgi-mod/index.cgi&api_action=boxinfo" becomes the plain path with the query
        // "api_action=boxinfo"; anything after a "?" is appended behind it.
        query = path.substr(kWebPath.size() + 1) + (query.empty() ? "" : "&" + query);
        path = kWebPath;
    }
    TranscriptEntry entry;
    entry.method = request.method;
    entry.path = path;
    for (const auto& [name, value] : request.headers) {
        if (strcasecmp(name.c_str(), "Accept") != 0) continue;
        if (!entry.accept.empty()) entry.accept += " | ";
        entry.accept += value;
    }
    entry.requestedWith = request.Header("X-Requested-With");
    // Tells that a non-empty session value was sent, not that the server knows it.
    entry.cookie = !SessionCookie(request).empty();
    // The transcript never shows the password.
    std::string masked;
    std::istringstream in(query);
    for (std::string pair; std::getline(in, pair, '&');) {
        if (!masked.empty()) masked += "&";
        masked += pair.rfind("password=", 0) == 0 ? std::string("password=***") : pair;
    }
    entry.query = masked;
    const std::string authorization = request.Header("Authorization");
    if (!authorization.empty()) {
        // The fixed text stands for whatever the header held, and just the timestamp is copied
        // from it; it is empty when the header has none.
        entry.authorization = "VELTREST apikey=***, hash=***, timestamp=" + HeaderField(authorization, "timestamp");
    }

    httpsim::Response response;
    std::function<void(const TranscriptEntry&)> observer;
    {
        // Held until the entry is stored, so one request sees one state of the scenario. Rest and
        // Web use the scenario and sessions without locking and must be called from inside this
        // block.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (request.method != "GET") {
            response = Text(405, "Method Not Allowed", "GET only\n");
        } else if (path.rfind(kRestBase, 0) == 0) {
            response = Rest(request, path, query, entry);
        } else if (path == kWebPath) {
            response = Web(request, path, query, entry);
        } else {
            response = NotFound();
        }
        // Drip is keyed by REST word or web api_action, and it also slows refusals and errors. A
        // web request without an api_action, such as the login page, has the empty key.
        const std::string key = path.rfind(kRestBase, 0) == 0 ? path.substr(kRestBase.size())
                                                              : ParseQuery(query)["api_action"];
        if (const auto drip = m_scenario.drip.find(key); drip != m_scenario.drip.end()) {
            response.dripBytes = 1;
            response.dripIntervalMs = drip->second;
        }
        const size_t space = response.bytes.find(' ');
        // The status is taken from the finished reply text, so raw replies are covered too:
        // "HTTP/1.0 200 OK" gives 200.
        entry.status = space == std::string::npos ? 0 : std::atoi(response.bytes.c_str() + space + 1);
        m_transcript.push_back(entry);
        observer = m_observer;
    }
    // Called without the lock, so the observer may use Update or Transcript. The entry is already
    // recorded, and the reply is built, so a change made here affects later requests.
    if (observer) observer(entry);
    return response;
}

httpsim::Response Server::Rest(const httpsim::Request& request, const std::string& path, const std::string& query,
                               TranscriptEntry&) {
    const Scenario& s = m_scenario;
    if (!s.rest) return Unauthorized(s.refusedReason);
    const std::string authorization = request.Header("Authorization");
    if (authorization.rfind("VELTREST ", 0) != 0) return Unauthorized(s.refusedReason);
    const std::string key = HeaderField(authorization, "apikey");
    const std::string hash = HeaderField(authorization, "hash");
    const std::string stamp = HeaderField(authorization, "timestamp");
    // At most 18 characters, digits and "-", keep the number within long long for atoll below.
    if (key != s.apiKey || stamp.empty() || stamp.size() > 18 ||
        stamp.find_first_not_of("-0123456789") != std::string::npos) {
        return Unauthorized(s.refusedReason);
    }
    const long long time = std::atoll(stamp.c_str());
    const long long now = static_cast<long long>(std::time(nullptr));
    // Both ends are included: with a window of 300 and now at 1000, timestamps from 700 to 1300
    // pass.
    if (time < now - s.windowSeconds || time > now + s.windowSeconds) return Unauthorized(s.refusedReason);
    // The signature is computed from the parsed number, so a timestamp sent as "007" must be
    // signed as "7".
    if (hash != RestSignature(s.secret, time, path)) return Unauthorized(s.refusedReason);

    const std::string word = path.substr(kRestBase.size());
    const auto parameters = ParseQuery(query);
    const auto found = parameters.find("api_params");
    const std::string params = found == parameters.end() ? std::string() : found->second;
    // A feature-level request answered 404 leaves the client at level 0.
    const int level = s.featureLevel == "404" ? 0 : std::atoi(s.featureLevel.c_str());
    auto file = [&]() {
        auto it = s.files.find(params);
        return it == s.files.end() ? NotFound() : Text(200, "OK", it->second);
    };
    // Comes before the normal words, so the misbehaving reply replaces the real one. The second
    // test lets "appstat" mean "data" here, as Web does the other way round.
    if (!s.misbehave.empty() && (word == s.misbehaveWord || (word == "data" && s.misbehaveWord == "appstat"))) {
        return Misbehaving(s);
    }
    if (word == "boxinfo") return Text(200, "OK", s.boxinfo);
    if (word == "appidfeaturelevel") return s.featureLevel == "404" ? NotFound() : Text(200, "OK", s.featureLevel);
    if (word == "data") return Text(200, "OK", StatisticsBody(s, params));
    // The feature level decides which of the two words works: the default "3" serves appfile and
    // refuses file, while "1" or "404" does the opposite.
    if (word == "appfile") return level >= 2 ? file() : NotFound();
    if (word == "file") return level < 2 ? file() : NotFound();
    if (word == "ipsfile") return file();
    if (word == "iconserial") return Text(200, "OK", s.iconSerial);
    if (word == "apppng") return Text(200, "OK", "+ ok\n" + s.spriteBase64);
    if (word == "atddetails") return Text(200, "OK", s.atdReply);
    return NotFound();
}

httpsim::Response Server::Web(const httpsim::Request& request, const std::string&, const std::string& query,
                              TranscriptEntry&) {
    const Scenario& s = m_scenario;
    if (!s.web) return NotFound();
    const auto parameters = ParseQuery(query);
    const std::string session = SessionCookie(request);
    // A missing parameter and an empty one look the same through this; where presence matters, the
    // map is asked directly.
    auto value = [&](const char* name) {
        auto found = parameters.find(name);
        return found == parameters.end() ? std::string() : found->second;
    };
    // count is tested first because operator[] alone would add an unknown cookie value to the
    // sessions, and the login check below would then accept it.
    const bool loggedIn = s.cookie ? (m_sessions.count(session) != 0 && m_sessions[session]) : m_cookieLessLogin;

    if (value("enctype") == "bc" && parameters.count("login_page") != 0) {
        // Percent-decoding turns the escaped "+", "/" and "=" back; the
        // raw value is unmasked from the query as sent.
        std::string sentPassword;
        std::istringstream in(query);
        for (std::string pair; std::getline(in, pair, '&');) {
            // 9 is the length of "password="; with several such pairs the last one is used.
            if (pair.rfind("password=", 0) == 0) sentPassword = pair.substr(9);
        }
        bool decoded = false;
        const std::string password = UnmaskWebPassword(sentPassword, decoded);
        // With cookies on, the session must come from an earlier login page, so a login sent
        // without fetching that page fails.
        const bool sessionOk = !s.cookie || m_sessions.count(session) != 0;
        const bool ok = decoded && sessionOk && value("user") == s.user && password == s.password &&
                        value("enc_key") == s.encKey && value("et") == s.et &&
                        (!s.csrf || value("csrf_token") == s.csrfToken) && value("locale") == "en_US";
        // A refused login is still a 200; the client has to read the body to notice it.
        if (!ok) return Text(200, "OK", "{\"success\":\"false\",\"error\":\"bad login\"}");
        if (s.cookie) {
            m_sessions[session] = true;
        } else {
            // Without cookies clients can't be told apart, so one good login opens the API for all
            // later requests.
            m_cookieLessLogin = true;
        }
        if (!s.redirect) return Text(200, "OK", "{\"success\":\"true\"}");
        return Text(200, "OK", "{\"success\":\"true\",\"redirect\":\"" + kWebPath + "?auth_type=Local&et=" + s.et +
                                   "\"}");
    }
    if (value("ajax_action") == "appstat_api") {
        // A call without a login gets the login page with status 200 and no new cookie, so the
        // content is the sign that the session is missing.
        if (!loggedIn) return Text(200, "OK", LoginPage(s));
        const std::string action = value("api_action");
        const std::string params = value("api_params");
        if (!s.misbehave.empty() &&
            (action == s.misbehaveWord || (action == "appstat" && s.misbehaveWord == "data"))) {
            return Misbehaving(s);
        }
        if (action == "boxinfo") return Text(200, "OK", s.boxinfo);
        if (action == "appstat") return Text(200, "OK", StatisticsBody(s, params));
        if (action == "showappfile") {
            auto it = s.files.find(params);
            return it == s.files.end() ? NotFound() : Text(200, "OK", it->second);
        }
        if (action == "showappiconserial") return Text(200, "OK", s.iconSerial);
        if (action == "showapppngs") return Text(200, "OK", "+ ok\n" + s.spriteBase64);
        return NotFound();
    }
    // The login page: a new session.
    std::vector<std::string> headers;
    if (s.cookie) {
        // The counter alone makes each id unique, for example "tsim1x4711". Every fetch of the
        // login page adds a session, and earlier ones stay valid.
        const std::string id = "tsim" + std::to_string(m_nextSession++) + "x" + std::to_string(std::rand() % 100000);
        m_sessions[id] = false;
        headers.push_back("Set-Cookie: CGISESSID=" + id + (s.cookieAttributes ? "; path=/; secure" : ""));
    }
    return httpsim::Reply(200, "OK", headers, LoginPage(s));
}

}  // namespace tsim
