/*
 * Builds the data a simulated appliance answers with: built-in defaults, changes read from a JSON
 * scenario file, and optional bulk rows for benchmarks. DefaultScenario fills a Scenario, and
 * ParseScenario then edits that object in place, member by member, through small readers that
 * return false and put the reason in a shared error text. MakeBulk goes last, since it replaces
 * rows that either of the two put there. Small encoders below produce the PNG sprite and its
 * Base64 form without touching a Scenario. The functions keep no state between calls, so the
 * Scenario passed along holds everything.
 */
#include "rsim/RsimScenario.h"

#include <zlib.h>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <sstream>

namespace rsim {

namespace {

// The tables MakeBulk refills. The set equals the keys of DefaultTables; a keyword added only
// there would keep its few default rows in a benchmark.
const char* const kTableKeywords[] = {"app",     "proto",   "cat",        "risk", "user", "urlcats", "domain",
                                      "target",  "src",     "geosrc",     "geodst", "agent", "content",
                                      "reputation", "ips",  "atd",        "virus", "appProp", "dst"};

// One small table per keyword, mostly "name|count|count" rows. A few rows are deliberately
// irregular: "content" packs its fields with semicolons, and the second "atd" row has an empty
// first field. The "f1" of the first "atd" row is also the key of the detail record in
// DefaultScenario, so the two have to change together.
TableSet DefaultTables() {
    TableSet tables;
    tables["app"] = {"HTTP Proxy|5000|120", "Mail|3000|80", "IMAP|1500|40", "SMTP|700|20", "Web Browsing Base|300|9"};
    tables["proto"] = {"TCP|9000|300", "UDP|2000|100", "ICMP|10|5"};
    tables["cat"] = {"Web|7000|200", "Mail|4000|100"};
    tables["risk"] = {"1|6000|150", "3|2000|50", "4|900|20", "0|10|1"};
    tables["user"] = {"alice|4000|90", "bob|2500|60", "carol|100|3"};
    tables["urlcats"] = {"Search Engines|800|30", "News|400|12"};
    tables["domain"] = {"example.com|900|40", "10.0.0.5|300|9", "example.org|200|7"};
    tables["target"] = {"192.0.2.10|1200|33", "198.51.100.7|600|12"};
    tables["src"] = {"10.0.0.5|2200|70", "10.0.0.6|1100|30"};
    tables["geosrc"] = {"DE|3000|80", "US|1000|20"};
    tables["geodst"] = {"US|2500|70", "JP|500|10"};
    tables["agent"] = {"Mozilla/5.0|1700|50"};
    tables["content"] = {"1;Documents;100-2;50-1"};
    tables["reputation"] = {"botnet-host.example|20|2"};
    tables["ips"] = {"1001|40|4", "1002|10|1"};
    tables["atd"] = {"f1;report.pdf|3|1", "|1|1"};
    tables["virus"] = {"EICAR-Test|5|5"};
    tables["appProp"] = {"4096|800|20", "1|300|10"};
    tables["dst"] = {"192.0.2.10|400|8"};
    return tables;
}

bool ReadString(const rapidjson::Value& value, const char* name, std::string& out, std::string& error) {
    if (!value.IsString()) {
        error = std::string("\"") + name + "\" must be a text";
        return false;
    }
    out.assign(value.GetString(), value.GetStringLength());
    return true;
}

// Replaces the whole list: a scenario's lines are not appended to the defaults, and an empty array
// empties the list. A bad element stops the loop with the lines before it already stored in `out`.
bool ReadLines(const rapidjson::Value& value, const char* name, std::vector<std::string>& out, std::string& error) {
    if (!value.IsArray()) {
        error = std::string("\"") + name + "\" must be a list of texts";
        return false;
    }
    out.clear();
    for (const auto& line : value.GetArray()) {
        if (!line.IsString()) {
            error = std::string("\"") + name + "\" must be a list of texts";
            return false;
        }
        out.emplace_back(line.GetString(), line.GetStringLength());
    }
    return true;
}

// Merges by keyword: a table named in the JSON replaces the one in `out`, and tables it doesn't
// name stay. With {"app": []} over the defaults, "app" becomes empty while "proto" keeps its three
// rows.
bool ReadTables(const rapidjson::Value& value, const char* name, TableSet& out, std::string& error) {
    if (!value.IsObject()) {
        error = std::string("\"") + name + "\" must be an object of row lists";
        return false;
    }
    for (const auto& member : value.GetObject()) {
        // Read into a local first, so a malformed list leaves the existing table as it was. The
        // error then names the table, such as "app", and not the enclosing member.
        std::vector<std::string> rows;
        if (!ReadLines(member.value, member.name.GetString(), rows, error)) return false;
        out[member.name.GetString()] = std::move(rows);
    }
    return true;
}

// Both bounds are inclusive. A number written with a fraction, such as 5.0, is refused because the
// parser stores it as a double. `out` is written only on success, so callers that start from 0
// still hold 0 after a failure.
bool ReadInt(const rapidjson::Value& value, const char* name, int64_t low, int64_t high, int64_t& out,
             std::string& error) {
    if (!value.IsInt64() || value.GetInt64() < low || value.GetInt64() > high) {
        error = std::string("\"") + name + "\" must be a whole number from " + std::to_string(low) + " to " +
                std::to_string(high);
        return false;
    }
    out = value.GetInt64();
    return true;
}

// The reverse of ServiceName, searched through it so the names exist in one place. The match is
// exact, "FWL" is unknown, and `service` stays unset when false is returned.
bool ServiceByName(const std::string& name, Service& service) {
    for (Service candidate : kServices) {
        if (name == ServiceName(candidate)) {
            service = candidate;
            return true;
        }
    }
    return false;
}

// {"fwl": "text", ...} into a per-service array.
bool ReadPerService(const rapidjson::Value& value, const char* name, std::array<std::string, kServiceCount>& out,
                    std::string& error) {
    // Writes only the services the object names; the other slots keep what the caller put in them.
    // Callers use this in two ways: passing an array that already holds defaults, or an empty one
    // to see which services were named.
    if (!value.IsObject()) {
        error = std::string("\"") + name + "\" must be an object keyed by service";
        return false;
    }
    for (const auto& member : value.GetObject()) {
        Service service;
        if (!ServiceByName(member.name.GetString(), service)) {
            error = std::string("\"") + name + "\": unknown service \"" + member.name.GetString() + "\"";
            return false;
        }
        if (!ReadString(member.value, name, out[static_cast<int>(service)], error)) return false;
    }
    return true;
}

// Fills a rule from members in any order; those left out keep the defaults of Rule. Unknown
// members are errors, so a misspelt "delayMS" fails the load instead of giving a rule without its
// delay.
bool ReadRule(const rapidjson::Value& value, Rule& rule, std::string& error) {
    if (!value.IsObject()) {
        error = "a rule must be an object";
        return false;
    }
    for (const auto& member : value.GetObject()) {
        const std::string name = member.name.GetString();
        int64_t number = 0;
        if (name == "service") {
            // Needed only for the check; the rule stores the name as text. Leaving the member out
            // means every service, but writing "service": "" is refused, as no service has an
            // empty name.
            Service service;
            if (!ReadString(member.value, "service", rule.service, error)) return false;
            if (!ServiceByName(rule.service, service)) {
                error = "rule: unknown service \"" + rule.service + "\"";
                return false;
            }
        } else if (name == "match") {
            if (!ReadString(member.value, "match", rule.match, error)) return false;
        } else if (name == "reply") {
            if (!ReadLines(member.value, "reply", rule.reply, error)) return false;
            // Recorded apart from the lines so that "reply": [] (answer with no lines) differs
            // from a rule without "reply", which keeps the default answer.
            rule.hasReply = true;
        } else if (name == "nth" || name == "delayMs" || name == "lineDelayMs" || name == "closeAfter") {
            // Only closeAfter may be -1, its "off" value, because 0 is a valid setting for it. The
            // upper limit of 3600000 is one hour for the members in milliseconds and fits an int,
            // so the cast below loses nothing.
            if (!ReadInt(member.value, name.c_str(), name == "closeAfter" ? -1 : 0, 3600000, number, error)) return false;
            (name == "nth" ? rule.nth : name == "delayMs" ? rule.delayMs : name == "lineDelayMs" ? rule.lineDelayMs
                                                                                                  : rule.closeAfter) =
                static_cast<int>(number);
        } else if (name == "dripMs") {
            if (!ReadInt(member.value, "dripMs", 0, 3600000, number, error)) return false;
            rule.dripMs = static_cast<int>(number);
        } else if (name == "silent") {
            if (!member.value.IsBool()) {
                error = "\"silent\" must be true or false";
                return false;
            }
            rule.silent = member.value.GetBool();
        } else {
            error = "rule: unknown member \"" + name + "\"";
            return false;
        }
    }
    // Compiled after the loop, when "match" has been seen wherever it stood in the object, and
    // just once per rule instead of per command. A rule without "match" compiles an empty pattern,
    // which a search finds in any line. std::regex reports bad syntax by throwing, and this turns
    // it into the usual false and error text.
    try {
        rule.pattern = std::regex(rule.match, std::regex::ECMAScript);
    } catch (const std::regex_error& failure) {
        error = "rule: bad pattern \"" + rule.match + "\": " + failure.what();
        return false;
    }
    return true;
}

// {"1007": [2, 13], ...}: protocol application id to the ids it carries.
bool ReadProtocols(const rapidjson::Value& value, std::map<int, std::vector<int>>& out, std::string& error) {
    // Set before any check so that each early return below can share one message; it is cleared
    // again at the end on success.
    error = "\"protocols\" must map protocol ids to lists of application ids";
    if (!value.IsObject()) return false;
    for (const auto& member : value.GetObject()) {
        const std::string protocol = member.name.GetString();
        // Nine digits at most keeps std::stoi in range: 999999999 fits a 32-bit int, while a
        // ten-digit id might not and would throw. The digit check also rules out signs and blanks.
        if (protocol.empty() || protocol.size() > 9 || protocol.find_first_not_of("0123456789") != std::string::npos ||
            !member.value.IsArray()) {
            return false;
        }
        // Ids are appended to what the map already holds. Keys that are equal as numbers, such as
        // "7" and "007", therefore add to the same list.
        std::vector<int>& carried = out[std::stoi(protocol)];
        for (const auto& id : member.value.GetArray()) {
            if (!id.IsInt()) return false;
            carried.push_back(id.GetInt());
        }
    }
    error.clear();
    return true;
}

// Appends four bytes, highest first, as PNG wants its integers whatever the host's byte order: 256
// becomes 00 00 01 00.
void PutBigEndian(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Appends one PNG chunk: length, type, data, checksum. `type` must have at least four characters,
// since exactly four are read.
void PngChunk(std::string& png, const char* type, const std::string& data) {
    // The length counts the data alone, while the checksum further down covers type and data
    // together. That is why `typed` is built separately; mixing the two up makes readers reject
    // the image.
    PutBigEndian(png, static_cast<uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    png += typed;
    PutBigEndian(png, static_cast<uint32_t>(
                          crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

}  // namespace

// The names stand in the order of the enum values, which serve as the index. A new service needs
// its place here, in the enum, in kServices and in kServiceCount.
const char* ServiceName(Service service) {
    static const char* const names[kServiceCount] = {"spoe", "fwl", "ctl", "vpn", "avd"};
    return names[static_cast<int>(service)];
}

// An empty entry means "not set", so a scenario can't ask for an empty reply this way. By default
// avd also reports protValue, giving "+ ok prot-value=8" with the built-in value; a text set for
// avd replaces the whole line, number included.
std::string Scenario::LoginReply(Service service) const {
    const std::string& set = loginReply[static_cast<int>(service)];
    if (!set.empty()) return set;
    return service == Service::kAvd ? "+ ok prot-value=" + std::to_string(protValue) : "+ ok";
}

Scenario DefaultScenario() {
    Scenario scenario;
    // What an appliance reports about itself: model, serial number and
    // clock, its firmware, whether a management centre runs it; the identity
    // names it, its cluster and range.
    scenario.boxinfo = {"appliance=R400",        "serialnumber=RS-0001", "systime=2026-12-17 09:30:00",
                        "release_info=Kovar GWAY-6.2.0.1 build 42", "$.internal=not for the report",
                        "mc_managed=yes",        "mc_address=192.0.2.1", "uptime=12345"};
    // Like boxinfo above, this mixes a "$." line in with the ordinary NAME=value lines. The first
    // entry has a second equals sign in its value, so splitting at the last one would give the
    // wrong name.
    scenario.showinfo = {"NAME=rsim-appliance=unit", "CLUSTER=lab", "$.hidden=1", "RID=2", "LOCATION=lab"};
    // The second field is the parent's id, 0 for a top-level row: 3 hangs under 2, which hangs
    // under 1, so the tree is three levels deep. Rows aren't sorted by id (10 comes before 2), but
    // a parent precedes its children. "imap:3" is spelt in another case than the row named IMAP.
    scenario.appid = {
        "# application ids",
        "1|0|0|0|0|0|Web Browsing Base|14|1|0||Plain web traffic|0|0||0",
        "10|0|0|0|0|0|Mail|13|2|4||Mail protocols|0|0||0",
        "2|1|0|0|0|0|HTTP Proxy|7|3|8|Mail:3|Proxied web|0|0||0",
        "11|10|0|0|0|0|IMAP|13|2|0||Mail retrieval|0|0||0",
        "12|10|0|0|0|0|SMTP|13|2|0|imap:3|Mail delivery|0|0||0",
        "3|2|0|0|0|0|Proxy Tunnel|8|4|1024||Tunnel through the proxy|0|0||0",
        "20|0|0|0|0|0|File Sharing|9|3|4096||Cloud storage|0|0||0",
        "21|20|0|0|0|0|Drive Sync|9|4|4097||Desktop sync client|0|0||0",
        "30|0|0|0|0|0|DNS|3|1|0||Name service|0|0||0",
    };
    // The first line is a column header. The rows after it cover the odd cases: an empty
    // reference, two references separated by a blank, and a row without an id.
    scenario.ipsrules = {
        "Rule_ID|Name|Severity|Category|Reference",
        "1001|SQL injection attempt|5|Web Attack|CVE-2021-0001",
        "1002|Port scan|2|Reconnaissance|",
        "1003|Buffer overflow in mail daemon|4|Mail|CVE-2020-1234 CVE-2020-1235",
        "1004|Suspicious DNS query|1|DNS|",
        "1005|Botnet beacon|3|Malware|CVE-2019-9999",
        "|Rule without id|3|Misc|",
        "1006|Directory traversal|4|Web Attack|CVE-2018-0002",
        "1007|Weak cipher|1|Policy|",
    };
    // The numbers jump from 3 to 10, so the last tile's position in the list differs from its
    // number.
    scenario.tiles = {"000001", "000002", "000003", "000010"};
    scenario.tables = DefaultTables();
    // The "availability" rows have two fields, the rows of the other sections five. Both tunnels
    // named there also appear in "s2stunnels"; keep the names alike when changing either.
    scenario.vpn["c2sclients"] = {"VPN Client 5.2|3600|4|1000|2000", "VPN Client 5.0|600|1|10|20"};
    scenario.vpn["c2soses"] = {"Windows 10|3000|3|800|1500", "macOS|1200|2|210|520"};
    scenario.vpn["c2susers"] = {"alice|2400|2|600|1200", "bob|1800|3|410|820"};
    scenario.vpn["s2stunnels"] = {"HQ-Branch|86400|1|50000|70000", "HQ-Lab|3600|1|100|200"};
    scenario.vpn["availability"] = {"HQ-Branch|99500", "HQ-Lab|100000"};
    scenario.atd["f1"] = "f1|cmVwb3J0LnBkZg==|3|1700000000|2|5|pdf|1|MjAyNi0wMS0wMQ==|aHR0cDovL2V4YW1wbGUuY29tL3I=|mail";
    return scenario;
}

// Applies the members in the order they stand in the text and stops at the first error. What was
// applied before it stays in `scenario`, so after false the object may be half changed; a caller
// that needs the old values must keep a copy. Unknown members are refused, which catches typing
// errors.
bool ParseScenario(const std::string& json, Scenario& scenario, std::string& error) {
    rapidjson::Document document;
    document.Parse(json.data(), json.size());
    if (document.HasParseError()) {
        error = std::string("not JSON: ") + rapidjson::GetParseError_En(document.GetParseError()) + " at offset " +
                std::to_string(document.GetErrorOffset());
        return false;
    }
    if (!document.IsObject()) {
        error = "a scenario must be a JSON object";
        return false;
    }
    for (const auto& member : document.GetObject()) {
        const std::string name = member.name.GetString();
        const rapidjson::Value& value = member.value;
        int64_t number = 0;
        bool ok = true;
        if (name == "user") {
            ok = ReadString(value, "user", scenario.user, error);
        } else if (name == "password") {
            ok = ReadString(value, "password", scenario.password, error);
        } else if (name == "listen") {
            // Starts out empty, so an empty text after reading marks a service the file didn't
            // name, and the loop skips it to keep its current mode.
            std::array<std::string, kServiceCount> modes;
            ok = ReadPerService(value, "listen", modes, error);
            for (int i = 0; ok && i < kServiceCount; ++i) {
                if (modes[i].empty()) continue;
                static const std::pair<const char*, ListenMode> known[] = {
                    {"on", ListenMode::kOn}, {"off", ListenMode::kOff}, {"close", ListenMode::kClose},
                    {"silent", ListenMode::kSilent}};
                // Assume the mode is unknown until the table has it. The loop condition tests
                // `ok`, so the first unknown mode ends the work with its own message intact.
                ok = false;
                for (const auto& [text, mode] : known) {
                    if (modes[i] == text) {
                        scenario.listen[i] = mode;
                        ok = true;
                    }
                }
                if (!ok) error = "\"listen\": unknown mode \"" + modes[i] + "\"";
            }
        } else if (name == "spoeReply") {
            ok = ReadString(value, "spoeReply", scenario.spoeReply, error);
        } else if (name == "greeting") {
            // Seeded with the current greetings because both are copied back afterwards. Without
            // that, a file that sets only "fwl" would blank the vpn greeting.
            std::array<std::string, kServiceCount> texts;
            texts[static_cast<int>(Service::kFwl)] = scenario.fwlGreeting;
            texts[static_cast<int>(Service::kVpn)] = scenario.vpnGreeting;
            ok = ReadPerService(value, "greeting", texts, error);
            scenario.fwlGreeting = texts[static_cast<int>(Service::kFwl)];
            scenario.vpnGreeting = texts[static_cast<int>(Service::kVpn)];
        } else if (name == "sslReply") {
            ok = ReadPerService(value, "sslReply", scenario.sslReply, error);
        } else if (name == "certificate") {
            std::string which;
            ok = ReadString(value, "certificate", which, error);
            if (ok && which != "loopback" && which != "self-signed" && which != "other-name") {
                error = "\"certificate\" must be \"loopback\", \"self-signed\" or \"other-name\"";
                ok = false;
            }
            // Both flags are assigned each time, so "loopback" clears them and at most one can be
            // true.
            scenario.selfSigned = which == "self-signed";
            scenario.otherName = which == "other-name";
        } else if (name == "ready") {
            ok = ReadString(value, "ready", scenario.ready, error);
        } else if (name == "loginReply") {
            ok = ReadPerService(value, "loginReply", scenario.loginReply, error);
        } else if (name == "featureLevel" || name == "commandLevel" || name == "protValue") {
            // The three share one range and one error form; the conditional below picks the field
            // itself, not a copy, and so can be assigned to.
            ok = ReadInt(value, name.c_str(), 0, 1000, number, error);
            (name == "featureLevel" ? scenario.featureLevel
                                    : name == "commandLevel" ? scenario.commandLevel : scenario.protValue) =
                static_cast<int>(number);
        } else if (name == "legacy") {
            ok = ReadString(value, "legacy", scenario.legacy, error);
            if (ok && scenario.legacy != "none" && scenario.legacy != "stat2" && scenario.legacy != "both") {
                error = "\"legacy\" must be \"none\", \"stat2\" or \"both\"";
                ok = false;
            }
        } else if (name == "boxinfo" || name == "showinfo" || name == "appid" || name == "ipsrules" || name == "tiles") {
            // The nested conditional yields a reference to the chosen list, which ReadLines
            // empties and refills.
            ok = ReadLines(value, name.c_str(),
                           name == "boxinfo"    ? scenario.boxinfo
                           : name == "showinfo" ? scenario.showinfo
                           : name == "appid"    ? scenario.appid
                           : name == "ipsrules" ? scenario.ipsrules
                                                : scenario.tiles,
                           error);
        } else if (name == "appStamp" || name == "ipsStamp") {
            // ReadInt works in int64_t and would refuse stamps above 9223372036854775807, so the
            // full unsigned range is checked here.
            if (!value.IsUint64()) {
                error = "\"" + name + "\" must be an unsigned whole number";
                ok = false;
            } else {
                (name == "appStamp" ? scenario.appStamp : scenario.ipsStamp) = value.GetUint64();
            }
        } else if (name == "iconSerial") {
            ok = ReadInt(value, "iconSerial", 0, UINT32_MAX, number, error);
            scenario.iconSerial = static_cast<uint32_t>(number);
        } else if (name == "sprite") {
            ok = ReadString(value, "sprite", scenario.spriteBase64, error);
        } else if (name == "tables") {
            ok = ReadTables(value, "tables", scenario.tables, error);
        } else if (name == "filters") {
            if (!value.IsObject()) {
                error = "\"filters\" must be an object";
                ok = false;
            }
            for (auto it = value.MemberBegin(); ok && it != value.MemberEnd(); ++it) {
                // The key is brought to the form NormalizeBlanks gives, so spacing in the file
                // doesn't matter and two spellings of one clause share a set. A new clause starts
                // from an empty set, not from the default tables: it holds only what is listed for
                // it.
                ok = ReadTables(it->value, "filters", scenario.filters[NormalizeBlanks(it->name.GetString())], error);
            }
        } else if (name == "protocols") {
            ok = ReadProtocols(value, scenario.protocols, error);
        } else if (name == "vpn") {
            ok = ReadTables(value, "vpn", scenario.vpn, error);
        } else if (name == "vpnClosing") {
            ok = ReadString(value, "vpnClosing", scenario.vpnClosing, error);
        } else if (name == "atd" || name == "headers") {
            // Both members are maps from key to text and are merged by key, so entries the file
            // doesn't mention survive.
            std::map<std::string, std::string>& texts = name == "atd" ? scenario.atd : scenario.headers;
            if (!value.IsObject()) {
                error = "\"" + name + "\" must be an object of texts";
                ok = false;
            }
            for (auto it = value.MemberBegin(); ok && it != value.MemberEnd(); ++it) {
                ok = ReadString(it->value, name.c_str(), texts[it->name.GetString()], error);
            }
        } else if (name == "oversized" || name == "bomb") {
            // "oversized" and "bomb" fill the same Flood and differ in the name of their size
            // member and the field it sets. A file with both gets a combination of the two.
            const char* sizeName = name == "oversized" ? "lineBytes" : "rowBytes";
            if (!value.IsObject()) {
                error = "\"" + name + "\" must be an object";
                ok = false;
            }
            for (auto it = value.MemberBegin(); ok && it != value.MemberEnd(); ++it) {
                const std::string field = it->name.GetString();
                if (field != "rows" && field != sizeName) {
                    error = "unknown member \"" + field + "\" of \"" + name + "\"";
                    ok = false;
                    break;
                }
                // The limit is 2^40, too large for a 32-bit int, so the 1 is widened before the
                // shift.
                ok = ReadInt(it->value, field.c_str(), 0, int64_t(1) << 40, number, error);
                uint64_t& target = field == "rows" ? scenario.flood.rows
                                   : name == "oversized" ? scenario.flood.firstBytes
                                                         : scenario.flood.rowBytes;
                target = static_cast<uint64_t>(number);
            }
            // Checked after the loop because an object without "rows" still has to switch the
            // flood on; 0 means off, and an explicit 0 gets the default too. "bomb": {} becomes
            // 2000 rows of 1048576 bytes, about 2.1 GB per table. Rows set by the other of the two
            // members earlier in the file are kept.
            if (ok && scenario.flood.rows == 0) scenario.flood.rows = name == "oversized" ? 1000000 : 2000;
            if (ok && name == "bomb" && scenario.flood.rowBytes == 0) scenario.flood.rowBytes = 1 << 20;
        } else if (name == "rules") {
            if (!value.IsArray()) {
                error = "\"rules\" must be a list";
                ok = false;
            }
            for (auto it = value.Begin(); ok && it != value.End(); ++it) {
                // Rules are appended in file order, and that order matters because the first
                // fitting rule wins. Parsing a second scenario into the same object puts its rules
                // behind the existing ones.
                Rule rule;
                ok = ReadRule(*it, rule, error);
                if (ok) scenario.rules.push_back(std::move(rule));
            }
        } else {
            error = "unknown member \"" + name + "\"";
            ok = false;
        }
        if (!ok) return false;
    }
    return true;
}

// The two parts are independent, and a value of 0 or less skips its part. Tables are replaced, not
// extended, so a repeated call gives the same result.
void MakeBulk(Scenario& scenario, int rows, int megabytes) {
    if (rows > 0) {
        for (const char* keyword : kTableKeywords) {
            std::vector<std::string>& table = scenario.tables[keyword];
            table.clear();
            table.reserve(static_cast<size_t>(rows));
            for (int i = 0; i < rows; ++i) {
                // The row number makes names unique, and the first count falls by one per row, so
                // rows come out in descending order: row 1234 of "app" is
                // "app-entry-1234|998766|234".
                table.push_back(std::string(keyword) + "-entry-" + std::to_string(i) + "|" +
                                std::to_string(1000000 - i) + "|" + std::to_string(i % 1000));
            }
        }
        // Goes through the sections the scenario has instead of a fixed list, so it creates none.
        // "availability" needs its own two-field form: row 12345 is "tunnel-12345|92345".
        for (auto& [section, table] : scenario.vpn) {
            table.clear();
            for (int i = 0; i < rows; ++i) {
                table.push_back(section == "availability"
                                    ? "tunnel-" + std::to_string(i) + "|" + std::to_string(90000 + i % 10000)
                                    : section + "-" + std::to_string(i) + "|" + std::to_string(i * 10) + "|" +
                                          std::to_string(i % 7 + 1) + "|" + std::to_string(i * 100) + "|" +
                                          std::to_string(i * 200));
            }
        }
    }
    if (megabytes > 0) {
        scenario.appid.clear();
        const size_t target = static_cast<size_t>(megabytes) * 1000000;
        size_t size = 0;
        // Runs until the text is big enough, not for a set number of rows. The last line may cross
        // the target, so the result exceeds it by less than one line.
        for (int id = 1; size < target; ++id) {
            // Ids 1 to 10 are top-level and later ones hang under them in turn: 11 gets parent 2,
            // 19 gets 10, 20 gets 1. Parents therefore always exist and come earlier in the list.
            const int parent = id > 10 ? id % 10 + 1 : 0;
            std::string line = std::to_string(id) + "|" + std::to_string(parent) + "|0|0|0|0|Application " +
                               std::to_string(id) + "|" + std::to_string(id % 20) + "|" + std::to_string(id % 5 + 1) +
                               "|" + std::to_string(id % 8192) + "||Bulk application number " + std::to_string(id) +
                               " for the benchmarks|0|0||0";
            // The extra byte stands for the line break, which the stored lines don't contain.
            size += line.size() + 1;
            scenario.appid.push_back(std::move(line));
        }
    }
}

// Builds the image uncompressed, packs it with zlib and wraps it in the three chunks a minimal PNG
// needs. Counts below 1 are raised to 1, since a PNG may not have zero width.
std::string MakeSpritePng(int tiles) {
    if (tiles < 1) tiles = 1;
    const uint32_t width = 16 * static_cast<uint32_t>(tiles);
    const uint32_t height = 16;
    std::string raw;
    // Each row is one filter byte plus four bytes per pixel: a single tile takes (1 + 16 * 4) * 16
    // = 1040 bytes.
    raw.reserve((1 + width * 4) * height);
    for (uint32_t y = 0; y < height; ++y) {
        raw += '\0';  // filter: none
        for (uint32_t x = 0; x < width; ++x) {
            // Colour depends only on the tile's index, so the output is the same on each run and a
            // test can tell tiles apart. Tile 0 is (40, 90, 160), tile 1 is (137, 147, 191). As 97
            // is odd, red repeats only after 256 tiles.
            const uint32_t tile = x / 16;
            raw += static_cast<char>((tile * 97 + 40) & 0xFF);
            raw += static_cast<char>((tile * 57 + 90) & 0xFF);
            raw += static_cast<char>((tile * 31 + 160) & 0xFF);
            raw += static_cast<char>(0xFF);
        }
    }
    // compressBound gives the worst case, so the buffer is large enough for whatever the pixels
    // are. compress2 then lowers packedSize to the bytes really written, and the resize drops the
    // unused tail, which would otherwise end up inside the IDAT chunk.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    packed.resize(packedSize);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    // The explicit length is required: the literal contains NUL bytes, and without the 5 the
    // string would end after the second byte, leaving IHDR too short.
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bit, RGBA, deflate, no filter set, no interlace
    PngChunk(png, "IHDR", header);
    PngChunk(png, "IDAT", packed);
    PngChunk(png, "IEND", "");
    return png;
}

// Three bytes become four characters; a shorter rest is padded with "=". Empty input gives an
// empty text.
std::string Base64(const std::string& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes. The casts to unsigned char keep bytes from 0x80 up from being sign-extended over
    // their neighbours.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    // One or two bytes are left, with the missing ones taken as zero. "M" gives "TQ==", and "Ma"
    // gives "TWE=": the third character carries data only when there is a second byte.
    if (i < bytes.size()) {
        uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Splits at any whitespace, tabs and line breaks included, and joins the words with single blanks:
// "  user   alice " becomes "user alice". Text made only of blanks becomes empty. Case is kept, so
// keys differing in case stay different.
std::string NormalizeBlanks(const std::string& text) {
    std::istringstream words(text);
    std::string out;
    for (std::string word; words >> word;) out += (out.empty() ? "" : " ") + word;
    return out;
}

}  // namespace rsim
