/*
 * Logs in to a remote service and reads its ranges, clusters and appliances into a tree. Login
 * resolves the address, opens a TLS session, sends the credentials and then goes on in plain text;
 * ReadRanges needs that open session. It sends three listing commands in turn, and each line
 * passes through a Parse function into MCListingBuilder, which hangs it under a parent read
 * earlier. The builder finds parents through two indexes, rebuilt on demand after new entries have
 * made them stale.
 */
#include "gui/logic/MCImportClient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

namespace {

constexpr int kDefaultPort = 810;

// Fields of `line` split at any of `delimiters`, empty ones skipped.
std::vector<std::string_view> Fields(std::string_view line, std::string_view delimiters) {
    // The fields are views into `line` and must not outlive it. Skipping empty fields shifts later
    // ones forward: "a||b" split at "|" gives two fields, "a" and "b".
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start < line.size()) {
        const size_t end = line.find_first_of(delimiters, start);
        const size_t stop = end == std::string_view::npos ? line.size() : end;
        if (stop > start) fields.push_back(line.substr(start, stop - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return fields;
}

bool IsIPv4(const std::string& text) {
    in_addr address{};
    // inet_pton returns 1 for a valid address alone and wants all four parts, so "10.1" is
    // refused.
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool IsIPv6(const std::string& text) {
    in6_addr address{};
    return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

// Checks the name label by label: letters, digits and inner hyphens, 1 to 63 characters each, 253
// in all. A trailing dot leaves an empty last label and fails.
bool IsHostName(std::string_view name) {
    if (name.empty() || name.size() > 253) return false;
    size_t start = 0;
    for (;;) {
        const size_t dot = name.find('.', start);
        const std::string_view label = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (const char c : label) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            if (!ok) return false;
        }
        if (dot == std::string_view::npos) {
            // A name whose last label is a number would be a malformed IPv4 address.
            return label.find_first_not_of("0123456789") != std::string_view::npos;
        }
        start = dot + 1;
    }
}

// "host:port" or "[v6]:port" apart; false when there is no port.
bool SplitHostPort(const std::string& address, std::string& host, std::string& port) {
    if (!address.empty() && address.front() == '[') {
        // For "[::1]:810" the bracket closes at index 4, so the host is "::1" and the port, from
        // index 6, is "810".
        const size_t close = address.find(']');
        if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':') return false;
        host = address.substr(1, close - 1);
        port = address.substr(close + 2);
        return true;
    }
    // Splits at the last colon, so an IPv6 address without brackets can lose its last group to the
    // port. WithDefaultPort puts the brackets round a bare one.
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos) return false;
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    return true;
}

// The numeric addresses the session may connect to, in the resolver's
// order, and the name the server's certificate must carry when a host name
// was typed (empty otherwise).
bool ResolveRemote(const std::string& address, std::vector<std::string>& remotes, std::string& verifyHost) {
    std::string host;
    std::string port;
    if (!SplitHostPort(address, host, port) || host.empty() || port.empty()) return false;
    // Numeric addresses return early and leave verifyHost empty; they need no lookup either.
    if (IsIPv4(host)) {
        remotes.push_back(host + ":" + port);
        return true;
    }
    if (IsIPv6(host)) {
        remotes.push_back("[" + host + "]:" + port);
        return true;
    }
    if (!IsHostName(host)) return false;
    // AF_UNSPEC asks for both IPv4 and IPv6. Fixing the socket type keeps the resolver from
    // listing an address once for every type.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ai_family == AF_INET &&
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr, text, sizeof text) != nullptr) {
            remotes.push_back(std::string(text) + ":" + port);
        } else if (entry->ai_family == AF_INET6 &&
                   inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr, text,
                             sizeof text) != nullptr) {
            remotes.push_back("[" + std::string(text) + "]:" + port);
        }
    }
    freeaddrinfo(found);
    // The name as typed is kept, since the remotes now hold nothing but numbers.
    verifyHost = host;
    return !remotes.empty();
}

}  // namespace

MCAppliance& MCCluster::AddAppliance(const char* name, const char* address) {
    // Adding at the front makes the list run in reverse order of the lines read. The heap object
    // stays put, so the returned reference survives later additions.
    m_appliances.push_front(std::make_unique<MCAppliance>(name, address));
    return *m_appliances.front();
}

MCCluster& MCRange::AddCluster(const char* name, const char* detail) {
    // MCListingBuilder keeps raw pointers to clusters in its index; they stay good as the list
    // grows because it holds pointers and not the objects.
    m_clusters.push_front(std::make_unique<MCCluster>(name, detail));
    return *m_clusters.front();
}

bool ParseRangeLine(std::string_view line, int& number, std::string& name) {
    const std::vector<std::string_view> fields = Fields(line, "|\r\n");
    if (fields.size() < 2) return false;
    // "3|North" gives number 3 and name "North". atoi turns text without leading digits into 0,
    // and fields after the second are ignored.
    number = std::atoi(std::string(fields[0]).c_str());
    name = std::string(fields[1]);
    return true;
}

bool ParseClusterLine(std::string_view line, std::string& name, std::string& suffix, std::string& detail) {
    const std::vector<std::string_view> fields = Fields(line, "|\r\n");
    if (fields.empty()) return false;
    const std::string_view full = fields[0];
    // The last underscore parts the name from the range number, so a name may contain underscores:
    // "web_main_3" gives "web_main" and "3".
    const size_t last = full.rfind('_');
    if (last == std::string_view::npos) return false;
    name = std::string(full.substr(0, last));
    suffix = std::string(full.substr(last + 1));
    detail = fields.size() > 1 ? std::string(fields[1]) : std::string();
    return true;
}

bool ParseStatusLine(std::string_view line, std::string& appliance, std::string& cluster, std::string& range,
                     std::string& address) {
    const std::vector<std::string_view> fields = Fields(line, " \t\r\n");
    if (fields.size() < 2) return false;
    const std::string_view full = fields[0];
    const size_t last = full.rfind('_');
    // An underscore at position 0 leaves no room for another before it, and last - 1 would wrap
    // round.
    if (last == std::string_view::npos || last == 0) return false;
    // Splitting from the right leaves extra underscores to the appliance: "app_1_web_2" gives
    // appliance "app_1", cluster "web" and range "2".
    const size_t middle = full.rfind('_', last - 1);
    if (middle == std::string_view::npos) return false;
    appliance = std::string(full.substr(0, middle));
    cluster = std::string(full.substr(middle + 1, last - middle - 1));
    range = std::string(full.substr(last + 1));
    const std::string_view second = fields[1];
    address = std::string(second.substr(0, second.find('|')));
    return IsApplianceAddress(address);
}

bool IsApplianceAddress(std::string_view address) {
    // inet_pton needs a terminated string, which a view does not promise.
    const std::string text(address);
    return IsIPv4(text) || IsIPv6(text) || IsHostName(address);
}

void MCListingBuilder::AddRangeLine(std::string_view line) {
    int number = 0;
    std::string name;
    if (ParseRangeLine(line, number, name)) m_ranges.push_front(std::make_unique<MCRange>(number, name.c_str()));
    // A new range goes to the front and may take over a number already indexed, so the index has
    // to be rebuilt before its next use.
    m_rangesIndexed = false;
}

void MCListingBuilder::IndexRanges() {
    m_rangeByNumber.clear();
    // List order: the first range with a number wins.
    for (const auto& range : m_ranges) m_rangeByNumber.try_emplace(std::to_string(range->m_nNumber), range.get());
    m_rangesIndexed = true;
}

void MCListingBuilder::AddClusterLine(std::string_view line) {
    std::string name;
    std::string suffix;
    std::string detail;
    if (!ParseClusterLine(line, name, suffix, detail)) return;
    if (!m_rangesIndexed) IndexRanges();
    const auto found = m_rangeByNumber.find(suffix);
    // A cluster whose range was not listed is dropped.
    if (found == m_rangeByNumber.end()) return;
    found->second->AddCluster(name.c_str(), detail.c_str());
    m_clustersIndexed = false;
}

void MCListingBuilder::IndexClusters() {
    m_clustersByKey.clear();
    for (const auto& range : m_ranges) {
        // The key is the range number, an underscore and the cluster name, as in "2_web";
        // AddStatusLine builds the same form from its fields.
        const std::string number = std::to_string(range->m_nNumber) + "_";
        // Per range only its first cluster of a name, in list order.
        std::unordered_set<std::string_view> seen;
        for (const auto& cluster : range->m_clusters) {
            const std::string_view name(cluster->m_strName.CStr(), static_cast<size_t>(cluster->m_strName.Length()));
            if (seen.insert(name).second) m_clustersByKey[number + std::string(name)].push_back(cluster.get());
        }
    }
    m_clustersIndexed = true;
}

void MCListingBuilder::AddStatusLine(std::string_view line) {
    std::string appliance;
    std::string cluster;
    std::string range;
    std::string address;
    if (!ParseStatusLine(line, appliance, cluster, range, address)) return;
    // Rebuilding on demand means that a run of status lines indexes the clusters once, not once a
    // line.
    if (!m_clustersIndexed) IndexClusters();
    const auto found = m_clustersByKey.find(range + "_" + cluster);
    if (found == m_clustersByKey.end()) return;
    // The index can hold several clusters under one key, and the appliance is added to all of
    // them.
    for (MCCluster* target : found->second) target->AddAppliance(appliance.c_str(), address.c_str());
}

// Adds ":810" where no port was given: "host" becomes "host:810", "[::1]" becomes "[::1]:810" and
// "::1" becomes "[::1]:810". "host:99" comes back unchanged, as does text with several colons that
// is not an IPv6 address.
std::string WithDefaultPort(std::string address) {
    const std::string port = ":" + std::to_string(kDefaultPort);
    if (!address.empty() && address.front() == '[' && address.back() == ']') return address + port;
    const size_t colons = static_cast<size_t>(std::count(address.begin(), address.end(), ':'));
    if (colons == 0) return address + port;
    if (colons > 1 && address.front() != '[' && IsIPv6(address)) return "[" + address + "]" + port;
    return address;
}

MCImportClient::MCImportClient(const char* address, const char* login, const char* password)
    : m_strAddress(address), m_strLogin(login), m_strPassword(password) {
    m_session.UsePlainSSL();
}

MCImportClient::~MCImportClient() { FreeRanges(); }

// Returns 0 once the service has accepted the credentials, and otherwise code 2 with a text giving
// the cause. The failures after the connection attempts close the socket first.
CStatus MCImportClient::Login() {
    std::vector<std::string> remotes;
    std::string verifyHost;
    if (!ResolveRemote(m_strAddress.CStr(), remotes, verifyHost)) {
        return CStatus(2, "Cannot resolve %s", m_strAddress.CStr());
    }
    // A typed name is the one the certificate must carry, not the address it resolved to.
    if (!verifyHost.empty() && m_session.Plugin() != nullptr) m_session.Plugin()->SetVerifyHost(verifyHost.c_str());
    CBasicString masterName;
    CBasicString masterCert;
    CBasicString licCert;
    // The TLS start verifies the peer; a refused one leaves the session
    // unconnected and the next command fails before any credential goes out.
    CStatus opened(0);
    // Tries the addresses in the resolver's order and stops at the first that connects. After a
    // complete failure `opened` holds the result of the last attempt.
    for (const std::string& remote : remotes) {
        opened = m_session.GetPub(remote.c_str(), masterName, masterCert, licCert);
        if (m_session.IsConnected()) break;
    }

    CStatus reply(0);
    CStatus status = m_session.SendCommand(CBasicString("challenge %s hash", m_strAddress.CStr()).CStr(), reply);
    if (!status.IsOk()) {
        (void)m_session.CloseSocket();
        // Why the session never opened (a refused TLS start, a certificate
        // that is not trusted) says more than the command that could not go.
        const CStatus& cause = !m_session.IsConnected() && !opened.IsOk() ? opened : status;
        return CStatus(2, "%s", cause.Text().CStr());
    }
    // The field between the login and the password stays empty.
    const std::string login = std::string("master ") + m_strLogin.CStr() + "  " + m_strPassword.CStr();
    status = m_session.SendCommand(login.c_str(), reply);
    // Two different failures: `status` tells that the exchange itself broke down, `reply` that the
    // service answered with a refusal. The message below is chosen accordingly.
    if (!status.IsOk() || !reply.IsOk()) {
        (void)m_session.CloseSocket();
        if (status.IsOk()) return CStatus(2, "the service answered \"%s\"", reply.Text().CStr());
        return CStatus(2, "%s", status.Text().CStr());
    }
    // The service talks plain text from here: the plugin stops without a
    // close message, and the session must not start it again.
    (void)m_session.Socket().SetPlugin(nullptr);
    m_session.SetPlugin(nullptr);
    (void)m_session.Socket().SetReceiveTimeout(kListingTimeoutSeconds);
    (void)m_session.SendCommand("showmcversion ", reply);
    // The outcome of the version command is ignored, so a service that refuses it still counts as
    // logged in.
    return CStatus(0);
}

// Sends one command and hands its body lines to `add`. False means that the exchange failed; a
// refusal by the service gives true with `refused` set and no lines.
template <typename Add>
bool MCImportClient::ReadListing(const char* command, bool finalReply, bool& refused, Add add) {
    CStatus reply(0);
    refused = false;
    CStatus status = m_session.SendCommand(command, reply);
    if (!status.IsOk()) return false;
    if (!reply.IsOk()) {
        refused = true;
        return true;
    }
    CBasicString line;
    while (m_session.ReadBodyLine(line).IsOk()) add(std::string_view(line.CStr(), static_cast<size_t>(line.Length())));
    // The loop ends when a line read is not OK, whatever the reason. The closing reply then
    // confirms that the listing was complete; without one, the lines received so far are accepted.
    if (!finalReply) return true;
    status = m_session.ReadReply(reply);
    return status.IsOk() && reply.IsOk();
}

CStatus MCImportClient::ReadRanges() {
    // Replaces the tree of an earlier call. If a listing fails below, what was read up to then
    // stays in m_pRanges.
    m_pRanges = std::make_unique<MCRangeList>();
    MCListingBuilder builder(*m_pRanges);
    bool refused = false;
    // The order ranges, clusters, status is required: the builder drops a line whose parent is not
    // yet in the tree. A refused command is no error here and adds nothing to the tree.
    if (!ReadListing("showranges", true, refused, [&](std::string_view line) { builder.AddRangeLine(line); })) {
        return CStatus(2, "showranges failed");
    }
    if (!ReadListing("showclusters", true, refused, [&](std::string_view line) { builder.AddClusterLine(line); })) {
        return CStatus(2, "showclusters failed");
    }
    // Without a status the tree shows the ranges and clusters alone.
    (void)ReadListing("showstatus ", false, refused, [&](std::string_view line) { builder.AddStatusLine(line); });
    return CStatus(0);
}

// Closes the connection alone; the tree in m_pRanges is not touched here.
void MCImportClient::Close() { (void)m_session.CloseSocket(); }
