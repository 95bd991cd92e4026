#pragma once

// MCImportClient: reads the ranges, clusters and managed R-Series appliances
// of the central management service for the appliance import dialog.
//
// Login runs over the session's TLS: the connection (a typed host name is
// resolved first and is the name the certificate must carry), "getpub",
// "challenge <address> hash" and "master <login>  <password>". The service
// leaves TLS after an accepted login, so the client drops its TLS plugin
// without a close message and reads plain text from there on: the version,
// then ReadRanges' three listings. Because that part is not protected, every
// listing line is parsed strictly and an appliance whose address is not an
// IPv4 or IPv6 address or a host name is left out.
//
// The records (MCRange > MCCluster > MCAppliance) are owned by the client's
// range list; each list holds its records in the reverse order of the
// listing lines, as each is added at the front. Tree items of the dialog
// point at them, so they live as long as the client.
//
// Thread-safety: a client belongs to one thread.

#include "config/MgmAccessSession.h"
#include "mp2string/mp2string.h"
#include "status/Status.h"

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Every record begins with its kind code.
inline constexpr int kMCKindRange = 0;
inline constexpr int kMCKindCluster = 1;
inline constexpr int kMCKindAppliance = 2;

struct MCRecord {
    explicit MCRecord(int kind) : m_nKind(kind) {}
    MCRecord(const MCRecord&) = delete;
    MCRecord& operator=(const MCRecord&) = delete;
    const int m_nKind;
};

struct MCAppliance : MCRecord {
    MCAppliance(const char* name, const char* address) : MCRecord(kMCKindAppliance), m_strName(name), m_strAddress(address) {}
    CBasicString m_strName;
    CBasicString m_strAddress;
};
using MCApplianceList = std::deque<std::unique_ptr<MCAppliance>>;

struct MCCluster : MCRecord {
    MCCluster(const char* name, const char* detail) : MCRecord(kMCKindCluster), m_strName(name), m_strDetail(detail) {}
    MCAppliance& AddAppliance(const char* name, const char* address);
    CBasicString m_strName;
    CBasicString m_strDetail;  // the second field of the cluster's listing line
    MCApplianceList m_appliances;
};
using MCClusterList = std::deque<std::unique_ptr<MCCluster>>;

struct MCRange : MCRecord {
    MCRange(int number, const char* name) : MCRecord(kMCKindRange), m_nNumber(number), m_strName(name) {}
    MCCluster& AddCluster(const char* name, const char* detail);
    int m_nNumber;
    CBasicString m_strName;
    MCClusterList m_clusters;
};
using MCRangeList = std::deque<std::unique_ptr<MCRange>>;

// The listing lines, one function each; false for a line that is skipped.
// "number|name": the number as atoi reads it (0 for text that is no number).
bool ParseRangeLine(std::string_view line, int& number, std::string& name);
// "name_suffix[|detail]": the suffix after the last "_" names the range.
bool ParseClusterLine(std::string_view line, std::string& name, std::string& suffix, std::string& detail);
// "appliance_cluster_range address[|...]" with an address that
// IsApplianceAddress accepts.
bool ParseStatusLine(std::string_view line, std::string& appliance, std::string& cluster, std::string& range,
                     std::string& address);
// An IPv4 or IPv6 address, or a host name (letters, digits and "-" in
// labels of 1 to 63 joined by ".", at most 253 in all, the last label not a
// number).
bool IsApplianceAddress(std::string_view address);

// Builds a range list from the three listings in order, matching clusters
// to ranges and appliances to clusters through hash maps.
class MCListingBuilder {
public:
    explicit MCListingBuilder(MCRangeList& ranges) : m_ranges(ranges) {}
    void AddRangeLine(std::string_view line);
    void AddClusterLine(std::string_view line);
    void AddStatusLine(std::string_view line);

private:
    void IndexRanges();
    void IndexClusters();

    MCRangeList& m_ranges;
    // Decimal number -> the first range in list order with it.
    std::unordered_map<std::string, MCRange*> m_rangeByNumber;
    bool m_rangesIndexed = false;
    // "number_cluster" -> per range with that number, its first cluster of that name.
    std::unordered_map<std::string, std::vector<MCCluster*>> m_clustersByKey;
    bool m_clustersIndexed = false;
};

class MCImportClient {
public:
    static constexpr int kListingTimeoutSeconds = 10;

    // All UTF-8; `address` is "host:port" or "[v6]:port".
    MCImportClient(const char* address, const char* login, const char* password);
    ~MCImportClient();
    MCImportClient(const MCImportClient&) = delete;
    MCImportClient& operator=(const MCImportClient&) = delete;

    // 0 logged in (plain text from here on), 2 failed (socket closed).
    [[nodiscard]] CStatus Login();
    // 0 read (a refused "showstatus" leaves the appliances out), 2 when
    // "showranges" or "showclusters" failed.
    [[nodiscard]] CStatus ReadRanges();
    void FreeRanges() { m_pRanges.reset(); }
    // Closes the connection.
    void Close();

    // Null before ReadRanges.
    const MCRangeList* Ranges() const { return m_pRanges.get(); }
    CMgmAccessSession& Session() { return m_session; }

private:
    // Sends `command`; reads its body into `builder` through `add` and the
    // final reply when `finalReply`. False when the exchange failed.
    template <typename Add>
    bool ReadListing(const char* command, bool finalReply, bool& refused, Add add);

    CBasicString m_strAddress;
    CBasicString m_strLogin;
    CBasicString m_strPassword;
    CMgmAccessSession m_session;
    std::unique_ptr<MCRangeList> m_pRanges;
};

// The address as the dialog connects to it: ":810" added when no port is
// given ("[v6]" and a bare IPv6 address get brackets and the port).
std::string WithDefaultPort(std::string address);
