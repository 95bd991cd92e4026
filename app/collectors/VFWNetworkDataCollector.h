#pragma once

// CVFWNetworkDataCollector: the collector of T-Series appliances. It
// connects once per source: the signed REST API first (CRestApiConnection,
// key and secret being the appliance's user name and password), the web
// interface (CHTTPSConnection) when the REST login check fails. Every
// request goes through SendApiRequest, a request number 0-7 and a
// parameter text in, a success flag and the reply out; the parameters are
// percent-encoded on both channels and a parameter with a line break is
// refused.
//
// AddCollectData builds the source's status report from the box
// information, makes sure that the application database, the IPS rules and
// the application icons are in the appliance item (downloaded once per
// appliance and process; the program folder's AppDB/appid.csv when the
// appliance cannot send its application file), then one report per item
// and filter entry from the statistics requests. Failures become error
// sub-reports; nothing throws.
//
// The configuration pointers are borrowed (set by the creator before any
// call); the two connection objects are owned. One thread uses a collector;
// only Abort comes from another.

#include "collectors/WinDataCollector.h"
#include "mp2iolib/SocketAbort.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CHTTPSConnection;
class CRestApiConnection;

class CVFWNetworkDataCollector : public CWinDataCollector {
public:
    // The requests of SendApiRequest.
    enum ERequest : int {
        kRequestBoxInfo = 0,
        kRequestData = 1,
        kRequestAppFile = 2,
        kRequestIpsFile = 3,
        kRequestIconSerial = 4,
        kRequestIconSprite = 5,
        kRequestFeatureLevel = 6,
        kRequestAtdDetails = 7,
    };
    struct RequestWords {
        const char* rest;  // after "/restapi/v1/appstat/"
        const char* web;   // api_action of the web interface; null: not offered there
    };
    // Indexed by request number; request 2's REST word is "file" below
    // feature level 2.
    static constexpr RequestWords kRequestWords[] = {
        {"boxinfo", "boxinfo"},      {"data", "appstat"},  {"appfile", "showappfile"},
        {"ipsfile", nullptr},        {"iconserial", "showappiconserial"},
        {"apppng", "showapppngs"},   {"appidfeaturelevel", nullptr},
        {"atddetails", nullptr},
    };

    CVFWNetworkDataCollector();
    ~CVFWNetworkDataCollector() override;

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

    void AddCollectData(CReportCollection* collection) override;
    void MergeCollectData(CReportCollection* collection, bool firstMember) override;
    void CollectMarketingReportData(CReportCollection* collection) override;
    // The parameters of one application-risk query: the item's statistics
    // query, then ",filter," and the term when there is one.
    void BuildMarketingQuery(const CReportConfigItem& item, std::string& request, const std::string& filterTerm);
    // Nothing is sent: code 0.
    CStatus SendCommand(const std::string& command) override;
    // Nothing is read: "- unknown command", code 0.
    CStatus ReadResponse(std::string& reply, bool longTimeout) override;
    CStatus AddDataToCollection(bool merging, CReportConfigItem* item, const std::string& filterValue,
                                std::shared_ptr<CSortedReportDataCollection>& report,
                                CReportCollection* collection) override;
    using CWinDataCollector::AddDataToCollection;
    // The details of the file a threat-detection row names ("atddetails",
    // REST only), merged into `table`; code 2 when they cannot be had. A
    // reply refused for its size or depth also goes to m_refusedReplies.
    CStatus QueryMaliciousFileDetails(MaliciousFileTable* table, CKVFReportDataItem* row) override;

    // Code 0 when the REST login check or the web-interface login succeeded.
    // Does not set m_bConnected.
    CStatus DoConnect();
    // DoConnect unless connected, for the database and icon queries; a
    // failure is logged. Does not set m_bConnected either.
    CStatus ConnectForQuery();
    bool DoDisconnect();
    // True when the appliance answered 200; `reply` is the body, or the
    // reason phrase of another status, or untouched when nothing came back.
    bool SendApiRequest(int request, const std::string& params, std::string& reply);
    // The body limit of a request kind's reply, on the wire and inflated.
    static uint64_t MaxReplyBytes(int request);
    // Whether the last request failed on a size limit.
    bool LastRequestOverLimit() const;
    // What the channel in use says of its last failed request ("" without one).
    std::string LastRequestError() const;

    // The application database and IPS rules, once per appliance and process.
    CStatus QueryApplicationDataBaseInformation();
    // The application icons into the icon cache, when the appliance's serial
    // is newer than the cached one; once per appliance and process.
    CStatus QueryFavIconImageList();

    bool m_bConnected = false;
    bool m_bUseRestApi = false;
    std::unique_ptr<CHTTPSConnection> m_pLegacySession;
    std::unique_ptr<CRestApiConnection> m_pRestConnection;
    int32_t AppIdFeatureLevel = 0;
    // Detail requests of the current reply refused for size or depth; each
    // becomes an error entry of the report the reply fills.
    std::vector<CStatus> m_refusedReplies;

private:
    // Every connection the collector's requests open attaches to it.
    std::shared_ptr<CSocketAbort> m_pAbort = std::make_shared<CSocketAbort>();
};
