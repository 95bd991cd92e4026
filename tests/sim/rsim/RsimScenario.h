#pragma once

// What the R-Series appliance simulator answers: credentials, the per-service
// handshake texts, the data behind every command, and rules that override a
// command's reply or inject a fault. Everything has a default, so an empty
// scenario "{}" is a working appliance.
//
// Scenario files are JSON objects; every member is optional:
//
//   "user", "password"            the login accepted (admin / secret)
//   "listen": {"spoe": MODE, ...} per service (spoe fwl ctl vpn avd): "on",
//                                 "off" (refuses connections), "close"
//                                 (accepts and closes), "silent" (accepts
//                                 and never answers)
//   "spoeReply"                   the line answering CMDVER
//   "greeting": {"fwl": T, "vpn": T}   service greetings; the application
//                                 statistics connection is compressed
//                                 exactly when its greeting holds "compress"
//   "sslReply": {"fwl": T, ...}   answer to dosslcompress ("+ ok"); the text
//                                 "close" closes the connection instead
//   "certificate"                 "loopback" (the test CA's), "self-signed", or
//                                 "other-name" (the test CA's, for another host only)
//   "ready"                       the line sent first inside TLS (ctl, vpn, avd)
//   "loginReply": {"fwl": T, ...} answer to a correct login line; a wrong
//                                 one is always answered "- login failed"
//   "featureLevel", "commandLevel", "protValue"   (3, 1, 8)
//   "legacy"                      "none", "stat2" (stat2 unknown, stat
//                                 answered) or "both" (both unknown)
//   "boxinfo", "showinfo"         reply lines (without "+ ok" and ".")
//   "appStamp", "ipsStamp", "iconSerial"
//   "appid", "ipsrules", "tiles"  file lines; "sprite": Base64 of a PNG
//                                 (default: one coloured 16x16 tile per tile)
//   "tables": {"app": ["name|c1|c2", ...], ...}   rows per statistics table
//                                 (a row may also be a "$." line)
//   "headers": {"app": "--APP--"} the header line of a table (default
//                                 "--" and the keyword as requested)
//   "filters": {"user YWxpY2U=": {"user": [...]}, ...}  the data set answered
//                                 to a query whose filter clause (after
//                                 "filter", blanks collapsed) is the key;
//                                 any other clause is answered from "tables"
//                                 by its terms (rsim/RsimFilter.h)
//   "protocols": {"1007": [2, 13]}  the applications whose traffic a protocol
//                                 application carries (the "proto N" term)
//   "vpn": {"c2sclients": [...], "c2soses", "c2susers", "s2stunnels",
//           "availability": ["tunnel|99500"]}, "vpnClosing": "+ ok"
//   "atd": {"<file key>": "key|b64|sev|...|origin"}
//   "oversized": {"rows": N, "lineBytes": L}   misbehaviour: every table of a
//                                 statistics reply gets N rows whatever was
//                                 asked, the first one L bytes long when L > 0
//   "bomb": {"rows": N, "rowBytes": B}   misbehaviour: every table gets N
//                                 rows of B equal bytes, which the compressed
//                                 connection shrinks about a thousandfold
//   "rules": [{"service": "ctl", "match": "^showappfilestamp", "nth": 0,
//              "reply": ["- error"], "delayMs": 0, "lineDelayMs": 0,
//              "closeAfter": -1, "silent": false, "dripMs": 0}]
//            first rule whose regular expression (ECMAScript, searched in
//            the command line without its line feed) matches and whose
//            occurrence count fits ("nth" 0: every one) wins; without
//            "reply" the default reply is sent with the rule's faults.
//            "dripMs" N > 0 sends the reply one byte every N ms (a peer
//            whose every single wait is short, but whose reply never ends).
//
// Thread-safety: a scenario is read by many connections at once; only the
// rules' occurrence counters change, under the server's lock.

#include <array>
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace rsim {

enum class Service { kSpoe = 0, kFwl, kCtl, kVpn, kAvd };
constexpr int kServiceCount = 5;
constexpr std::array<Service, kServiceCount> kServices = {Service::kSpoe, Service::kFwl, Service::kCtl, Service::kVpn,
                                                          Service::kAvd};
// "spoe", "fwl", "ctl", "vpn", "avd".
const char* ServiceName(Service service);
// The appliances' ports: 807, 688, 801, 814, 850.
constexpr std::array<uint16_t, kServiceCount> kRealPorts = {807, 688, 801, 814, 850};

enum class ListenMode { kOn, kOff, kClose, kSilent };

struct Rule {
    std::string service;  // empty: every service
    std::string match;
    std::regex pattern;
    int nth = 0;
    bool hasReply = false;
    std::vector<std::string> reply;
    int delayMs = 0;
    int lineDelayMs = 0;
    int closeAfter = -1;
    bool silent = false;
    int dripMs = 0;
    int seen = 0;  // matches so far
};

// Table keyword (as the query names it) to rows.
using TableSet = std::map<std::string, std::vector<std::string>>;

// A statistics reply made up as it is sent, never held whole.
struct Flood {
    uint64_t rows = 0;       // 0: off
    uint64_t rowBytes = 0;   // every row this long (0: short rows)
    uint64_t firstBytes = 0; // the first row of a table this long (0: as the rest)
};

struct Scenario {
    std::string user = "admin";
    std::string password = "secret";
    std::array<ListenMode, kServiceCount> listen{};
    std::string spoeReply = "mgmaccessd v1 0";
    std::string fwlGreeting = "100 appstatd ready compress";
    std::string vpnGreeting = "100 vpnd ready";
    std::array<std::string, kServiceCount> sslReply = {"+ ok", "+ ok", "+ ok", "+ ok", "+ ok"};
    bool selfSigned = false;
    bool otherName = false;
    std::string ready = "+ ready";
    std::array<std::string, kServiceCount> loginReply;  // empty: the default
    int featureLevel = 3;
    int commandLevel = 1;
    int protValue = 8;
    std::string legacy = "none";
    std::vector<std::string> boxinfo;
    std::vector<std::string> showinfo;
    uint64_t appStamp = 1000;
    uint64_t ipsStamp = 2000;
    uint32_t iconSerial = 7;
    std::vector<std::string> appid;
    std::vector<std::string> ipsrules;
    std::vector<std::string> tiles;
    std::string spriteBase64;  // empty: made from the tiles
    TableSet tables;
    std::map<std::string, std::string> headers;
    std::map<std::string, TableSet> filters;
    std::map<int, std::vector<int>> protocols;
    TableSet vpn;
    std::string vpnClosing = "+ ok";
    std::map<std::string, std::string> atd;
    std::vector<Rule> rules;
    Flood flood;

    // The login reply of a service, default included.
    std::string LoginReply(Service service) const;
};

// A scenario with the default data filled in.
Scenario DefaultScenario();
// Parses a scenario file over the defaults; false with `error` when the text
// is no JSON object or a member has the wrong form.
bool ParseScenario(const std::string& json, Scenario& scenario, std::string& error);
// Bulk data for benchmarks: `rows` rows in every table and VPN section, and
// an appid.csv of about `megabytes` MB (0 leaves the file as it is).
void MakeBulk(Scenario& scenario, int rows, int megabytes);

// A PNG (RGBA, 8 bit) of `tiles` coloured 16x16 tiles side by side.
std::string MakeSpritePng(int tiles);
std::string Base64(const std::string& bytes);
// Collapses runs of blanks and trims: the key of a filter clause.
std::string NormalizeBlanks(const std::string& text);

}  // namespace rsim
