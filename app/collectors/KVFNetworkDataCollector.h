#pragma once

// CKVFNetworkDataCollector: the collector of R-Series appliances. For one
// source of one report run it fetches the appliance's application database,
// IPS rules and icons (kept in the appliance item and the data cache), the
// status report, and for each report data item the statistics, over the
// management protocol: one connection per item, to the service its report
// type selects (application statistics "FWL", status "CTL", VPN "VPN"),
// through the single point of entry or directly to the service's port.
// Every connection negotiates TLS ("dosslcompress"), verified against the
// trust setting and the configured host, before the login line is sent.
//
// Ownership: the collector owns its socket stream, TLS plug-in and context;
// the line streams are attached to the current socket stream and detached
// before it goes. The configuration items and the report collection are
// borrowed. Seam for tests: SetPorts (the appliance's well-known ports by
// default). A collector runs on one thread; only Abort comes from another.

#include "collectors/Crypto2.h"
#include "collectors/WinDataCollector.h"
#include "mp2iolib/PassStream.h"
#include "mp2iolib/Socket.h"
#include "mp2iolib/SocketAbort.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CAtdClient;
class CMP2SocketStream;
class CSSLClientCtx;
class CSSLPlugin;
class CT7AppDB;
class IPSRulesTable;

// The appliance's ports: single point of entry and the services' own.
struct RSeriesPorts {
    uint16_t spoe = 807;
    uint16_t appId = 688;
    uint16_t status = 801;
    uint16_t vpn = 814;
    uint16_t atd = 850;
};

class CKVFNetworkDataCollector : public CWinDataCollector {
public:
    // Kinds of the open connection.
    enum { kServiceNone = 0, kServiceAppId = 1, kServiceStatus = 2, kServiceVpn = 3 };

    CKVFNetworkDataCollector();
    ~CKVFNetworkDataCollector() override;

    void SetPorts(const RSeriesPorts& ports) { m_ports = ports; }
    // Ends the connection work under way at once; any thread may call it,
    // also while another thread connects (TCP connect, TLS handshake, login):
    // the open connection is shut down and every later connect fails. The
    // collector serves nothing afterwards.
    void Abort() { m_pAbort->Abort(); }
    // What Abort triggers. A caller that makes the collector on another
    // thread gives it one it keeps, before the first connect.
    const std::shared_ptr<CSocketAbort>& AbortHandle() const { return m_pAbort; }
    void SetAbortHandle(std::shared_ptr<CSocketAbort> abort) {
        if (abort) m_pAbort = std::move(abort);
    }

    // Slots.
    void AddCollectData(CReportCollection* collection) override;
    void MergeCollectData(CReportCollection* collection, bool firstMember) override;
    void CollectMarketingReportData(CReportCollection* collection) override;
    // Logs "[Cmd] ..." and writes the text; it goes out once it ends in "\n".
    CStatus SendCommand(const std::string& command) override;
    // One reply line with its "\n"; empty after a failed read.
    CStatus ReadResponse(std::string& reply, bool longTimeout) override;
    CStatus AddDataToCollection(bool merging, CReportConfigItem* item, const std::string& filterValue,
                                std::shared_ptr<CSortedReportDataCollection>& report,
                                CReportCollection* collection) override;
    CStatus QueryMaliciousFileDetails(MaliciousFileTable* table, CKVFReportDataItem* row) override;
    using CWinDataCollector::AddDataToCollection;

    // Connection and session.
    // Opens the service the report type selects (2, 4, 10, 12 statistics;
    // 1 status; 11 VPN), via the single point of entry first.
    [[nodiscard]] CStatus DoConnect(int reportType);
    [[nodiscard]] CStatus DoConnectAppID(bool viaSpoe);
    [[nodiscard]] CStatus DoConnectStatus(bool viaSpoe);
    [[nodiscard]] CStatus DoConnectVpn(bool viaSpoe);
    void DoDisconnect();
    // One line with the appliance's long time-out; the short one is set
    // again afterwards, also when the read fails.
    [[nodiscard]] CStatus ReadLineWithLongTimeout(CBasicString& line);

    // Preparation.
    [[nodiscard]] CStatus QueryApplianceStatus(CSortedReportDataCollection& statusReport);
    [[nodiscard]] CStatus QueryApplicationDataBaseInformation();
    [[nodiscard]] CStatus QueryFavIconImageList();
    // The cached copies, when current for `stamp` and the present address.
    std::shared_ptr<CT7AppDB> ReadCachedApplicationDatabase(const std::string& folder, uint64_t stamp);
    std::shared_ptr<IPSRulesTable> ReadCachedIpsRulesTable(const std::string& folder, uint64_t stamp);

    // The text of one application-risk query: the item's statistics query,
    // "filter" and the term when there is one, " \n".
    void BuildMarketingQuery(const CReportConfigItem& item, std::string& request, const std::string& filterTerm);

    int ConnectedService() const { return m_nConnectedService; }
    int AppIdFeatureLevel() const { return m_nAppIdFeatureLevel; }
    const CCrypto2& Crypto() const { return m_crypto; }

private:
    struct ServiceSpec;
    static ServiceSpec ServiceAt(size_t row);
    // Logs the entry to a service's connect routine. True when that service
    // is open already (the exit is logged too); otherwise closes any other.
    bool EnterConnect(const ServiceSpec& service);
    // Status and VPN services: one connection with short timeouts.
    CStatus ConnectSingle(const ServiceSpec& service, bool viaSpoe);
    // One connection attempt to a service; `second` is the second
    // application statistics connection.
    CStatus ConnectOnce(const ServiceSpec& service, bool viaSpoe, bool second, bool shortTimeouts);
    // `service` scopes the TLS session kept for later connections to it.
    CStatus NegotiateTls(bool compress, const char* service);
    // Sends the login and reads its reply; `read` is how that read went.
    CStatus Login(const ServiceSpec& service, const char* separator, CBasicString& reply, CStatus& read);
    // Why a reply read with `read` into `reply` was not the one hoped for:
    // the appliance's own answer, or that none came in time. Call before
    // the connection is released.
    std::string ReplyReason(const CStatus& read, const std::string& reply) const;
    CStatus WriteFlushed(const char* text);
    // A command line to the open connection; fails without one. It starts a
    // request: its reply must be complete within the socket's receive
    // time-out (the long one once ReadLineWithLongTimeout asked for it),
    // counted from here.
    CStatus WriteCommand(const char* text);
    // Closes the socket and lets the stream, plug-in and context go.
    void ReleaseConnection();
    void CloseIfConnected() {
        if (m_nConnectedService != kServiceNone) DoDisconnect();
    }
    CStatus ReadLine(CBasicString& line);
    std::string CachedDbPath(const std::string& folder, const char* prefix) const;
    void HandOver(CReportCollection* collection, std::shared_ptr<CSortedReportDataCollection>& report);

    int m_nConnectedService = kServiceNone;
    std::unique_ptr<CMP2SocketStream> m_pSocket;
    std::unique_ptr<CSSLPlugin> m_pSSLPlugin;
    std::shared_ptr<CSSLClientCtx> m_pSSLCtx;  // the process's context, shared
    CMP2LineStream m_inStream;
    CMP2LineStream m_outStream;
    CCrypto2 m_crypto;
    int m_nAppIdFeatureLevel = 0;
    RSeriesPorts m_ports;
    std::string m_strVerifyHost;  // the configured host the certificate must name
    // The threat-detection connection: made by the first row that needs a
    // look-up, tried once, kept for the collector's life.
    std::unique_ptr<CAtdClient> m_pAtdClient;
    CStreamSocket::Clock::time_point m_requestStart{};
    std::shared_ptr<CSocketAbort> m_pAbort = std::make_shared<CSocketAbort>();
};
