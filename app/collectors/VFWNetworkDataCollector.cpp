/*
 * Fetches text replies from one appliance and turns them into report collections. DoConnect
 * chooses the channel, the signed REST connection if its login check succeeds and the
 * web-interface session if not, and SendApiRequest then routes requests by m_bUseRestApi, so a
 * login has to come first. The entry points for one source, a consolidation member and the
 * marketing report load the application database and the icons into the appliance configuration
 * before they run statistics queries, because the login also tells the feature level that shapes
 * those queries. They share one connection through m_bConnected and close it at the end; the
 * destructor closes what an early return leaves open.
 */
#include "collectors/VFWNetworkDataCollector.h"

#include "collectors/ApplianceAddress.h"
#include "collectors/AtdDetails.h"
#include "collectors/AtdReply.h"
#include "collectors/ConsolidationMerge.h"
#include "collectors/ErrorSubReport.h"
#include "collectors/MarketingReply.h"
#include "collectors/ReplyRowBound.h"
#include "collectors/RSeriesReplies.h"
#include "collectors/HTTPSConnection.h"
#include "collectors/RestApiConnection.h"
#include "core/ApplianceConfigItem.h"
#include "core/Logger.h"
#include "core/ReportConfigItem.h"
#include "mp2string/Base64.h"
#include "report/CachedDataHelper.h"
#include "report/ErrorReportDataItem.h"
#include "report/IPSRulesTable.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/SortedReportDataCollection.h"
#include "report/WireNumbers.h"
#include "support/StringHelpers.h"
#include "transobj7/AppDB.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <algorithm>
#include <vector>

namespace {

// Compared with an item's category: only items of this category get the second, lower-case query
// in AddDataToCollection.
constexpr int kNodeTypeUserActivity = 2;
// The start of a reply that is a web page instead of rows. It is 15 characters long, the count
// that the compare calls below pass, so text and count have to change together.
constexpr const char* kHtmlPage = "<!DOCTYPE html>";

// The body cut at "\n" (a "\r" before it stays); a last piece without "\n" kept.
std::vector<std::string> SplitLines(const std::string& text) {
    // For example "a\r\n\nb" gives "a\r", "" and "b", while "a\n" gives just "a": the loop ends
    // once begin reaches the size, so a final line break adds no empty piece.
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            lines.push_back(text.substr(begin));
            break;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

// An unsigned decimal serial number, as the standard conversion reads it;
// false without digits, for a negative number or out of range.
bool ParseSerial(const std::string& text, uint32_t& value) {
    // strtoull accepts a minus sign and wraps the number round, so "-1" would become a huge value.
    // The sign is therefore looked for behind the same white space that the conversion skips.
    const size_t first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos || text[first] == '-') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long number = std::strtoull(text.c_str(), &end, 10);
    // ERANGE catches numbers beyond 64 bits, the comparison those beyond 32: 4294967296 is
    // refused, 4294967295 is not. Text after the digits is ignored, so "12\n" gives 12. On false
    // the caller's value is unchanged.
    if (end == text.c_str() || errno == ERANGE || number > UINT32_MAX) return false;
    value = static_cast<uint32_t>(number);
    return true;
}

// Built on the current working directory, so the file found depends on where the process runs. The
// result is empty when the directory cannot be read, which includes a path that does not fit the
// 4096-byte buffer.
std::string ProgramFolderAppIdFile() {
    std::vector<char> folder(4096);
    if (getcwd(folder.data(), folder.size()) == nullptr) return {};
    return std::string(folder.data()) + "/AppDB/appid.csv";
}

}  // namespace

CVFWNetworkDataCollector::CVFWNetworkDataCollector() = default;

// Ends a login that is still open, for instance after a marketing query failed and
// CollectMarketingReportData returned early.
CVFWNetworkDataCollector::~CVFWNetworkDataCollector() {
    if (m_bConnected) DoDisconnect();
}

// ---- connection and requests

CStatus CVFWNetworkDataCollector::DoConnect() {
    const CSocketAbort::Scope abortScope(m_pAbort);
    // Cleared first because the request methods choose their channel by it: a new login that falls
    // back to the web interface must not go on using the REST connection of an earlier one.
    m_bUseRestApi = false;
    const std::string address = m_pApplianceConfig->GetAddress().CStr();
    // Checked before a connection object exists, so the user name and password are not used at all
    // for an address that is refused.
    if (!IsUsableApplianceAddress(address)) {
        LOG("%s\n", kNoApplianceAddress);
        return CStatus(2, "%s", kNoApplianceAddress);
    }
    const std::string user = m_pApplianceConfig->GetUsername().CStr();
    const std::string password = m_pApplianceConfig->GetPassword().CStr();
    m_pRestConnection = std::make_unique<CRestApiConnection>(address, user, password);
    // The logins are requests like the rest: bounded by the short time-out.
    const int64_t loginTimeout = static_cast<int64_t>(m_pApplianceConfig->GetShortTimeout());
    // Any failure of this check, a refused password as well as no answer, leads on to the
    // web-interface login below, whose outcome then decides the status.
    if (m_pRestConnection->CheckLogin(loginTimeout).Code() == 0) {
        LOG("REST API will be used for communication\n");
        // Has to be set before the feature level is asked for, since SendApiRequest reads it to
        // choose the channel.
        m_bUseRestApi = true;
        std::string reply;
        // The feature level is optional: when the request fails or its reply holds no number, the
        // login still counts as successful and AppIdFeatureLevel keeps the value it had.
        if (!SendApiRequest(kRequestFeatureLevel, "", reply)) {
            LOG("AppIdFeatureLevel command not available or failed\n");
        } else if (const std::optional<int32_t> level = LeadingInt32(reply)) {
            AppIdFeatureLevel = *level;
            LOG("AppIdFeatureLevel: %d\n", AppIdFeatureLevel);
        } else {
            LOG("Error parsing featurelevel from VFW (%s)\n", EscapedExcerpt(reply).c_str());
        }
        return CStatus(0);
    }
    m_pLegacySession = std::make_unique<CHTTPSConnection>(address);
    if (m_pLegacySession->Authenticate(user.c_str(), password.c_str(), loginTimeout)) return CStatus(0);
    const std::string error = m_pLegacySession->GetLastError();
    const std::string failed = "Authentication FAILED";
    // Only the shorter of the two lengths is compared, so an error that continues after
    // "Authentication FAILED" is reduced to that text. With an empty error n is 0, the comparison
    // is equal, and the same text is returned.
    const size_t n = std::min(error.size(), failed.size());
    if (error.compare(0, n, failed, 0, n) == 0) return CStatus(2, "Authentication FAILED");
    return CStatus(2, "%s", error.c_str());
}

bool CVFWNetworkDataCollector::DoDisconnect() {
    // m_bUseRestApi keeps its value here, which is why the request and error methods test the
    // channel's pointer as well as the flag.
    m_bConnected = false;
    m_pLegacySession.reset();
    m_pRestConnection.reset();
    return true;
}

bool CVFWNetworkDataCollector::SendApiRequest(int request, const std::string& params, std::string& reply) {
    const CSocketAbort::Scope abortScope(m_pAbort);
    // The number indexes kRequestWords below, so it has to be checked first. kRequestAtdDetails is
    // the upper bound; a request kind numbered above it would need this line changed.
    if (request < 0 || request > kRequestAtdDetails) return false;
    std::string encoded;
    if (!EncodeQueryValue(params, encoded)) {
        LOG("Request refused: its parameters hold a line break\n");
        return false;
    }
    const uint64_t maxBody = MaxReplyBytes(request);
    // Box information is bounded by the short time-out, as the logins are; the other requests get
    // the long one.
    const int64_t timeout = request == kRequestBoxInfo ? static_cast<int64_t>(m_pApplianceConfig->GetShortTimeout())
                                                       : static_cast<int64_t>(m_pApplianceConfig->GetLongTimeout());
    if (m_bUseRestApi) {
        const char* word = kRequestWords[request].rest;
        // Below feature level 2 the same request goes out under the word "file"; its parameters
        // stay as they are.
        if (request == kRequestAppFile && AppIdFeatureLevel < 2) word = "file";
        LOG("Request Rest-API: %s %s\n", word, params.c_str());
        if (!m_pRestConnection) return false;
        m_pRestConnection->SetMaxBody(maxBody);
        // Get wants a query that is empty or starts with "?". For "files/appid.csv" this gives
        // "?api_params=files/appid.csv", as slash and dot need no escaping. The web-interface text
        // further down continues an existing action and therefore joins with "&".
        const std::string query = params.empty() ? std::string() : "?api_params=" + encoded;
        return m_pRestConnection->Get(word, query, reply, timeout);
    }
    const char* action = kRequestWords[request].web;
    // A null web word marks a request that has no form on the web interface. It fails here unsent,
    // with reply unchanged.
    if (action == nullptr || !m_pLegacySession) return false;
    std::string text = action;
    if (!params.empty()) text += "&api_params=" + encoded;
    LOG("Request Legacy-API: %s\n", text.c_str());
    m_pLegacySession->SetMaxBody(maxBody);
    return m_pLegacySession->CallApi(reply, text, timeout);
}

// A shift by 20 turns the numbers into MiB. A reply above its limit fails the request, and
// LastRequestOverLimit tells this apart from other failures. A new request kind falls under the
// default of 1 MiB, so one with larger replies needs a case of its own.
uint64_t CVFWNetworkDataCollector::MaxReplyBytes(int request) {
    // From the largest replies appliances send, with ample room: the
    // application file is a few MB, the icon sprite and IPS rules less.
    switch (request) {
        case kRequestAppFile:
            // This kind also fetches the icon names, so "files/pngidreference" has the same limit
            // as the application file.
            return 256ull << 20;
        case kRequestIpsFile:
        case kRequestIconSprite:
            return 128ull << 20;
        case kRequestData:
            return kDefaultMaxReplyBytes;
        default:
            return 1ull << 20;
    }
}

// Speaks of the latest request on the channel in use, so it has to be asked before another request
// is sent. Without a connection it is false.
bool CVFWNetworkDataCollector::LastRequestOverLimit() const {
    if (m_bUseRestApi) return m_pRestConnection && m_pRestConnection->LimitExceeded();
    return m_pLegacySession && m_pLegacySession->LimitExceeded();
}

// Gives the text of the channel in use, or an empty one when that channel is not open. Callers
// turn to it when a failed request left no reason in its reply.
std::string CVFWNetworkDataCollector::LastRequestError() const {
    if (m_bUseRestApi) return m_pRestConnection ? m_pRestConnection->GetLastError() : std::string();
    return m_pLegacySession ? m_pLegacySession->GetLastError() : std::string();
}

// Nothing is sent and the command counts as successful; ReadResponse answers with a fixed text.
// Data moves through SendApiRequest instead.
CStatus CVFWNetworkDataCollector::SendCommand(const std::string&) { return CStatus(0); }

CStatus CVFWNetworkDataCollector::ReadResponse(std::string& reply, bool) {
    reply = "- unknown command";
    return CStatus(0);
}

CStatus CVFWNetworkDataCollector::QueryMaliciousFileDetails(MaliciousFileTable* table, CKVFReportDataItem* row) {
    if (table == nullptr || row == nullptr) return CStatus(2);
    // A row whose text begins with "|" is left as it is and counts as done, without a request.
    if (row->GetText().CStr()[0] == '|') return CStatus(0);
    const std::string key = MaliciousFileKey(row->GetName().CStr());
    std::string reply;
    if (!SendApiRequest(kRequestAtdDetails, key, reply)) {
        // A reply refused for its size is reported; other failures only
        // leave the row without details.
        if (!LastRequestOverLimit()) return CStatus(2);
        const CStatus refused(2, "atddetails %s: %s", key.c_str(), LastRequestError().c_str());
        LOG("%s\n", refused.Text().CStr());
        // Kept until AddDataToCollection has worked through the rows of the running query; it then
        // adds an error report for each entry and empties the list.
        m_refusedReplies.push_back(refused);
        return refused;
    }
    CMaliciousFileRecord record;
    std::string why;
    if (!ParseAtdDetails(reply, key, record, &why)) {
        // The reason separates two failures: without one the row merely stays without details,
        // while a filled one is logged and kept for the report like an oversized reply.
        if (why.empty()) return CStatus(2);
        const CStatus refused(2, "atddetails %s: %s", key.c_str(), why.c_str());
        LOG("%s\n", refused.Text().CStr());
        m_refusedReplies.push_back(refused);
        return refused;
    }
    // Repeated alerts for one file add up their counts.
    MergeMaliciousFileRecord(*table, record);
    return CStatus(0);
}

void CVFWNetworkDataCollector::MergeCollectData(CReportCollection* collection, bool firstMember) {
    const CSocketAbort::Scope abortScope(m_pAbort);
    // The shared merge code runs the member through these callbacks. They capture this and live in
    // a local object, so they must not be kept beyond the MergeConsolidationMember call.
    MergeMemberOps ops;
    ops.prepare = [this] {
        (void)QueryApplicationDataBaseInformation();
        (void)QueryFavIconImageList();
    };
    ops.connected = [this] { return m_bConnected; };
    // Records the outcome in m_bConnected, which the connected callback reads and which the final
    // disconnect depends on. The integer argument is not used.
    ops.connect = [this](int) {
        const CStatus status = DoConnect();
        m_bConnected = status.Code() == 0;
        return status;
    };
    // One login serves the member's whole part: it ends after the last item.
    ops.disconnect = [] {};
    // The leading true asks for merging, whereas AddCollectData passes false for its VPN items.
    ops.vpn = [this](CReportConfigItem& item, std::shared_ptr<CSortedReportDataCollection>& report) {
        return CollectVpnData(true, &item, report.get());
    };
    MergeConsolidationMember(*this, collection, firstMember, ops);
    // Covers a login made by the connect callback as well as one made while the databases were
    // loaded in prepare.
    if (m_bConnected) DoDisconnect();
}

void CVFWNetworkDataCollector::BuildMarketingQuery(const CReportConfigItem& item, std::string& request,
                                                   const std::string& filterTerm) {
    // The window's two ends are needed only for the call; the query itself carries the range text.
    CTime from, to;
    const std::string range = ComputeTimeWindow(item, ',', from, to);
    int pass = 0;
    int next = kStatPassDone;
    // Only pass 0 is built, and a further pass reported in next is not followed, unlike in
    // AddDataToCollection. The filter term goes on unescaped because SendApiRequest encodes the
    // finished text.
    request = BuildStatQuery(item, range, ',', AppIdFeatureLevel, pass, next);
    if (!filterTerm.empty()) request += ",filter," + filterTerm;
}

void CVFWNetworkDataCollector::CollectMarketingReportData(CReportCollection* collection) {
    const CSocketAbort::Scope abortScope(m_pAbort);
    LOG("==> CollectMarketingReportData\n");
    if (collection == nullptr || m_pApplianceConfig == nullptr || m_pReportConfigList == nullptr ||
        m_pReportConfigList->empty() || (*m_pReportConfigList)[0] == nullptr) {
        LOG("<== CollectMarketingReportData\n");
        return;
    }
    auto first = std::make_shared<CSortedReportDataCollection>();
    // Added before the login, so a failed connection still leaves a report that carries its error.
    collection->Reports().push_back(first);
    collection->SetApplicationRiskReport(2);
    const std::string description = m_pApplianceConfig->GetDescription().CStr();
    if (!m_bConnected) {
        const CStatus connected = DoConnect();
        m_bConnected = connected.Code() == 0;
        if (!m_bConnected) {
            AddConnectionFailure(*first, description, connected);
            LOG("<== CollectMarketingReportData() FAILED, Error 0x%x (%s)\n", connected.Code(),
                connected.Text().CStr());
            return;
        }
    }
    (void)QueryApplicationDataBaseInformation();
    (void)QueryFavIconImageList();
    // Read after the icon query, which may have stored a newer serial in the configuration.
    first->SetIconSerial(static_cast<int>(m_pApplianceConfig->GetIconSerial()));

    CReportConfigItem& item = *(*m_pReportConfigList)[0];
    AddMarketingHeadline(*collection, *first, item);

    // Five queries fill four reports: queries 1 and 2 share the first, and a new one is started
    // after queries 2, 3 and 4 for the query that follows.
    std::shared_ptr<CSortedReportDataCollection> target = first;
    for (int query = 1; query <= 5; ++query) {
        std::string request;
        BuildMarketingQuery(item, request, kMarketingTermsTSeries[query - 1]);
        std::string reply;
        if (!SendApiRequest(kRequestData, request, reply)) {
            // The error report escapes the text itself.
            const std::string reason = reply.empty() ? LastRequestError() : reply;
            LOG("Response: FAILED, Response: %s\n", EscapedExcerpt(reason, 240).c_str());
            // The error goes into the report of the query that failed. Reports of earlier queries
            // stay in the collection, and the remaining queries are given up.
            target->Add(MakeCommunicationErrorReport("", CStatus(2, "%s", reason.c_str())));
            return;
        }
        LOG("Response: %s\n", EscapedExcerpt(reply, 1024).c_str());
        if (reply.compare(0, 15, kHtmlPage) == 0) {
            AddInvalidResponseError(*target, description);
            return;
        }
        CMarketingReplyParser parser(*this, item, query, *target, *first, true, item.GetAnonymizeIP() == 1);
        for (const std::string& line : SplitLines(reply)) {
            // The parser can end the reading before the last line; End is still called once for
            // the reply.
            if (!parser.Line(line)) break;
        }
        parser.End();
        // Has to come before the switch below, while target is still the report that query 3
        // filled.
        if (query == 3) CollectRiskRating(target.get());
        if (query >= 2 && query <= 4) {
            target = std::make_shared<CSortedReportDataCollection>();
            collection->Reports().push_back(target);
        }
    }
    if (m_bConnected) DoDisconnect();
    LOG("<== CollectMarketingReportData\n");
}

// ---- statistics

CStatus CVFWNetworkDataCollector::AddDataToCollection(bool merging, CReportConfigItem* item,
                                                      const std::string& filterValue,
                                                      std::shared_ptr<CSortedReportDataCollection>& report,
                                                      CReportCollection* collection) {
    // A failed login is not returned from here; it shows only in the outcome of the request that
    // follows.
    if (!m_bConnected) m_bConnected = DoConnect().Code() == 0;
    std::vector<std::string> variants = {filterValue};
    if (item->GetCategory() == kNodeTypeUserActivity && !filterValue.empty()) {
        std::string lower = filterValue;
        ToLower(lower);
        // A user-activity filter "ADMIN" is queried again as "admin". One already in lower case is
        // not repeated, as the same rows would then be merged into the report twice.
        if (lower != filterValue) variants.push_back(lower);
    }
    // This owner keeps the database alive while BuildQueryFilter works with the plain pointer to
    // it.
    const std::shared_ptr<CT7AppDB> database = m_pApplianceConfig->GetApplicationDatabase();
    for (size_t variant = 0; variant < variants.size(); ++variant) {
        // Rows of the lower-case variant have to join those that the first variant already put
        // into the report.
        if (variant == 1) merging = true;
        int pass = 0;
        int next = kStatPassDone;
        do {
            // Set back in each round, so the loop ends unless BuildStatQuery names a further pass,
            // which becomes pass at the end of the round.
            next = kStatPassDone;
            CTime from, to;
            const std::string range = ComputeTimeWindow(*item, ',', from, to);
            std::string query = BuildStatQuery(*item, range, ',', AppIdFeatureLevel, pass, next);
            const std::string filter =
                BuildQueryFilter(*item, variants[variant], database.get(), ',', AppIdFeatureLevel, pass);
            if (!query.empty() && !filter.empty()) query += filter;

            std::string body;
            // An empty query means that nothing is asked in this pass. The reply loop is then
            // skipped, but the remaining skipped columns and the sub-report are still handled.
            bool ended = query.empty();
            if (!query.empty()) {
                if (!SendApiRequest(kRequestData, query, body)) {
                    // What the HTTP client says went wrong when no answer came or
                    // the reply was refused for its size, else the reason phrase of
                    // an error page.
                    // The error report escapes the text itself.
                    const std::string reason = LastRequestOverLimit() || body.empty() ? LastRequestError() : body;
                    const std::string shown = EscapedExcerpt(reason, 240);
                    LOG("Response: FAILED, Response: %s\n", shown.c_str());
                    report->Add(MakeCommunicationErrorReport("", CStatus(2, "%s", reason.c_str())));
                    // The non-zero code makes AddCollectData hold on to the report with its error
                    // instead of handing it over at once.
                    return CStatus(2, "%s", shown.c_str());
                }
                LOG("Response successful\n");
                if (body.compare(0, 15, kHtmlPage) == 0) {
                    AddInvalidResponseError(*report, m_pApplianceConfig->GetDescription().CStr());
                    if (collection != nullptr) collection->Reports().push_back(report);
                    // The report has been handed over, so the caller's pointer is emptied to keep
                    // it from being pushed again; AddCollectData makes a new one when it needs it.
                    report.reset();
                    return CStatus(2, "%s", body.c_str());
                }
            }
            // This position and current are carried from row to row and start anew in each pass.
            SkippedColumnIterator skipped = SkippedColumns().begin();
            int counter = 0;
            std::shared_ptr<CReportData> current;
            size_t at = 0;
            CReplyRowBound bound(query, ',', false);
            // Rows are cut from the body one at a time instead of through SplitLines, so the whole
            // reply is not held a second time and an overlong row is dropped before it is copied.
            while (!ended && at < body.size()) {
                const size_t end = body.find('\n', at);
                // With the body "a\nbc" the first round takes length 1 and moves on to position 2;
                // the second finds no line break, takes length 2 and ends the loop at 4.
                const size_t length = (end == std::string::npos ? body.size() : end) - at;
                const size_t start = at;
                at = end == std::string::npos ? body.size() : end + 1;
                if (length > CReplyRowBound::kMaxRowLength) {
                    bound.DropOverlong();
                    continue;
                }
                std::string line = body.substr(start, length);
                // A refused row is passed over and the reading goes on, so that the bound sees the
                // rest of the reply before LogExcess.
                if (!bound.Keep(line)) continue;
                AddDataToCollection(line, ended, skipped, counter, pass, *item, current, *report, merging, from, to);
            }
            bound.LogExcess();
            // Columns left over after the last row are handed on with an empty line. The row
            // overload has to advance the position on each of these calls, or the loop would not
            // end.
            while (skipped != SkippedColumns().end()) {
                std::string line;
                AddDataToCollection(line, ended, skipped, counter, pass, *item, current, *report, merging, from, to);
            }
            // Only now may the list be emptied, because the position used in both loops points
            // into it.
            ClearSkippedColumns();
            // Detail replies refused during this pass are shown once and then forgotten, so the
            // next pass does not report them again.
            for (const CStatus& refused : m_refusedReplies) report->Add(MakeCommunicationErrorReport("", refused));
            m_refusedReplies.clear();
            // Still null when no row opened a sub-report, and then nothing is added.
            if (current) {
                LOG("AddDataToCollection: Type: %d, %zu items in ReportDataItemList\n", current->GetKind(),
                    current->Items().size());
                AddSubReport(*item, *report, current);
            }
            pass = next;
        } while (next != kStatPassDone);
    }
    return CStatus(0);
}

// ---- application database, IPS rules, icons

CStatus CVFWNetworkDataCollector::ConnectForQuery() {
    // Lets the two queries below run on their own or within a larger run: an open connection is
    // used again and no second login is made.
    if (m_bConnected) return CStatus(0);
    const CStatus status = DoConnect();
    // The connection serves the requests that follow, too.
    m_bConnected = status.Code() == 0;
    if (status.Code() != 0) LOG("DoConnect FAILED\n");
    return status;
}

CStatus CVFWNetworkDataCollector::QueryApplicationDataBaseInformation() {
    LOG("==> QueryApplicationDataBaseInformation\n");
    if (m_pApplianceConfig == nullptr) {
        LOG("No Appliance Configuration\n");
        LOG("<== QueryApplicationDataBaseInformation\n");
        return CStatus(2, "INVALID CONFIGURATION, NO APPLIANCE CONFIGURED");
    }
    // The database stays with the appliance configuration, so later runs need no request. This
    // return also skips the IPS rules, which are loaded together with it.
    if (m_pApplianceConfig->IsApplicationDatabaseLearnt()) {
        LOG("Appliance's ApplicationDatabase already here, no need to query again\n");
        LOG("<== QueryApplicationDataBaseInformation\n");
        return CStatus(0);
    }
    if (const CStatus status = ConnectForQuery(); status.Code() != 0) return status;
    std::shared_ptr<CT7AppDB> database;
    std::string reply;
    // The appliance's own file is preferred. Only when the request fails is the local copy read; a
    // line that cannot be parsed does not stop the loading.
    if (SendApiRequest(kRequestAppFile, "files/appid.csv", reply)) {
        database = std::make_shared<CT7AppDB>();
        for (const std::string& text : SplitLines(reply)) {
            CBasicString line(text.c_str());
            (void)database->ParseLine(line);
        }
    } else {
        LOG("Response: FAILED\n");
        const std::string path = ProgramFolderAppIdFile();
        if (!path.empty()) {
            database = std::make_shared<CT7AppDB>();
            // A local file that fails to load leaves no database, so the configuration keeps what
            // it had.
            if (database->Load(path.c_str()).Code() != 0) database.reset();
        }
    }
    if (database) {
        // Done after the last line is in and before the configuration hands the database to
        // others.
        database->LinkHierarchy();
        m_pApplianceConfig->SetApplicationDatabase(0, database);
    }
    auto table = std::make_shared<IPSRulesTable>();
    // The level is learnt during login, so this test has to come after ConnectForQuery. Below 2 no
    // rules are requested.
    if (AppIdFeatureLevel >= 2) {
        LOG("Trying to fetch IPS Rules CSV\n");
        std::string rules;
        if (SendApiRequest(kRequestIpsFile, "files/ipsrules.csv", rules)) {
            const std::vector<std::string> lines = SplitLines(rules);
            for (size_t i = 0; i < lines.size(); ++i) {
                // The first line is the header and has to be parsed before the rows. An empty
                // reply gives no lines, and the table stays empty.
                if (i == 0) {
                    table->ParseHeader(lines[i]);
                } else {
                    table->AddRow(lines[i]);
                }
            }
            table->BuildRuleIndex();
        } else {
            LOG("fetch files/ipsrules.csv FAILED\n");
        }
    }
    // Stored even if it is empty, after a failed request or at a lower feature level, so a table
    // is set in each case.
    m_pApplianceConfig->SetIpsRulesTable(0, table);
    LOG("<== QueryApplicationDataBaseInformation\n");
    return CStatus(0);
}

CStatus CVFWNetworkDataCollector::QueryFavIconImageList() {
    const auto start = std::chrono::steady_clock::now();
    LOG("==> QueryFavIconImageList\n");
    if (m_pApplianceConfig == nullptr) {
        LOG("No Appliance Configuration\n");
        LOG("<== QueryFavIconImageList\n");
        return CStatus(2, "No Appliance Configuration");
    }
    if (m_pApplianceConfig->AreIconsPresent()) {
        LOG("Appliance's FavIcon ImageList already here, no need to query again\n");
        LOG("<== QueryFavIconImageList\n");
        return CStatus(0);
    }
    if (const CStatus status = ConnectForQuery(); status.Code() != 0) return status;
    auto failed = [](const char* what, const std::string& reply) {
        LOG("Request(\"%s\") FAILED, Response = \"%s\"\n", what, EscapedExcerpt(reply).c_str());
        LOG("<== QueryFavIconImageList\n");
        return CStatus(2, "Request(\"%s\") FAILED, Response = \"%s\"", what, EscapedExcerpt(reply).c_str());
    };
    std::string reply;
    if (!SendApiRequest(kRequestIconSerial, "", reply)) return failed("showappiconserial", reply);
    uint32_t serial = 0;
    // An unreadable serial leaves the configuration's value alone and the local one at 0, so the
    // comparison below normally skips the download.
    if (ParseSerial(reply, serial)) m_pApplianceConfig->SetIconSerial(serial);

    CStatus result(0);
    // Only a higher serial is worth the download: with 7 in the cache, 8 fetches the icons and 7
    // does not.
    if (serial > ReadCachedIconSerial()) {
        std::string tiles;
        if (!SendApiRequest(kRequestAppFile, "files/pngidreference", tiles)) {
            return failed("files/pngidreference", tiles);
        }
        // Without names the tiles of the sprite could not be assigned, so the sprite is not
        // requested.
        if (tiles.empty()) {
            LOG("Error: %s\n", EscapedExcerpt(tiles).c_str());
            LOG("<== QueryFavIconImageList\n");
            return CStatus(2, "%s", EscapedExcerpt(tiles).c_str());
        }
        const std::vector<std::string> names = SplitLines(tiles);
        std::string sprite;
        if (!SendApiRequest(kRequestIconSprite, "", sprite)) return failed("showapppngs", sprite);
        // The reply has to open with "+"; other text is taken as an error message. The size check
        // also makes position 2 a valid start for the search below.
        if (sprite.size() < 2 || sprite[0] != '+') {
            LOG("Error: %s\n", EscapedExcerpt(sprite).c_str());
            LOG("<== QueryFavIconImageList\n");
            return CStatus(2, "%s", EscapedExcerpt(sprite).c_str());
        }
        // The Base64 text begins after the first line: "+OK\nQUJD" has its line break at 3 and
        // leaves "QUJD". Without a line break the text is empty.
        const size_t lineEnd = sprite.find('\n', 2);
        const std::string text = lineEnd == std::string::npos ? std::string() : sprite.substr(lineEnd + 1);
        // The decoder counts in int. The 128 MiB limit on the sprite already keeps the length
        // below INT_MAX; the clamp holds the conversion in range should that limit grow.
        int size = static_cast<int>(std::min<size_t>(text.size(), INT_MAX));  // in: text length, out: bytes
        unsigned char* bytes = Base64Decode(text.c_str(), size);
        result = SplitIconSprite(serial, bytes, bytes != nullptr ? static_cast<size_t>(size) : 0, names);
        // The decoder's buffer belongs to this method and goes back through free, which accepts
        // null, so SplitIconSprite must not keep the pointer.
        std::free(bytes);
    }
    // Reached also when the cache was current or the split failed, so the configuration points to
    // the icon folder in those cases too.
    m_pApplianceConfig->SetIconFolder(GetIconCacheFolder().c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The clock is read a second time, so this nanosecond count is slightly larger than the
    // seconds above.
    const long long ticks =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    LOG("<== QueryFavIconImageList took %f seconds (%lld ticks)\n", seconds, ticks);
    return result;
}

// ---- one source

void CVFWNetworkDataCollector::AddCollectData(CReportCollection* collection) {
    const CSocketAbort::Scope abortScope(m_pAbort);
    if (m_pApplianceConfig == nullptr) {
        LOG("m_pApplianceConfig == nullptr\n");
        LOG("<== AddCollectData\n");
        return;
    }
    const std::string description = m_pApplianceConfig->GetDescription().CStr();
    if (m_pReportConfigList == nullptr || m_pReportConfigList->empty()) {
        LOG("m_pReportConfigList == nullptr\n");
        AddInvalidConfigurationReport(*collection, description);
        LOG("<== AddCollectData\n");
        return;
    }
    // Only a sole application-risk item takes this way. Beside other items it goes through the
    // loop below, where it gets a headline but no statistics query.
    if (m_pReportConfigList->size() == 1 && (*m_pReportConfigList)[0]->GetType() == kReportTypeApplicationRisk) {
        CollectMarketingReportData(collection);
        LOG("<== AddCollectData\n");
        return;
    }

    // The status report: box information, databases, icons.
    auto statusReport = std::make_shared<CSortedReportDataCollection>();
    statusReport->SetReportTime(collection->GetReportTime());
    auto status = std::make_shared<CReportData>(kReportDataTypeStatus);
    status->SetKind(kKindStatus);
    status->SetHeading(description);
    status->SetSecondText(m_pApplianceConfig->GetAddress().CStr());
    std::shared_ptr<CReportData> errors;
    auto addError = [&](std::shared_ptr<CReportDataItem> row) {
        // The error sub-report is made with its first row, so a run without errors shows none.
        // Later errors join the same one.
        if (!errors) {
            errors = MakeErrorSubReport(IntStringPair(kErrorSourceAppliance, description));
            statusReport->Add(errors);
        }
        errors->AddItem(std::move(row));
    };
    if (!m_bConnected) {
        const CStatus connected = DoConnect();
        m_bConnected = connected.Code() == 0;
        if (!m_bConnected) {
            // The status report is still handed over on a failed login, so the reader sees which
            // appliance it was and why it failed.
            statusReport->Add(status);
            addError(std::make_shared<CErrorReportDataItem>(kErrorConnectionFailed, connected, ""));
            collection->Reports().push_back(statusReport);
            LOG("Connection FAILED\n");
            LOG("<== AddCollectData\n");
            return;
        }
    }
    std::string reply;
    if (SendApiRequest(kRequestBoxInfo, "", reply)) {
        for (const std::string& line : SplitLines(reply)) {
            // The appliance's own name replaces the configured description as heading; the other
            // lines become rows of the status.
            if (line.rfind("NAME=", 0) == 0) {
                status->SetHeading(ParseNameLine(line));
            } else {
                auto row = std::make_shared<CKVFReportDataItem>();
                row->SetText(CBasicString(line.c_str()));
                status->AddItem(row);
            }
        }
    } else {
        // Missing box information does not end the run: the error is noted, with the channel's
        // text if the reply is empty, and the item queries follow.
        addError(std::make_shared<CErrorReportDataItem>(
            kErrorRequestRefused, "boxinfo",
            reply.empty() ? EscapedExcerpt(LastRequestError(), 240) : EscapedExcerpt(reply)));
    }
    LOG("Response: %s\n", EscapedExcerpt(reply, 1024).c_str());
    (void)QueryApplicationDataBaseInformation();
    const CStatus icons = QueryFavIconImageList();
    // Icons are not essential, so their failure only adds an error row.
    if (icons.Code() != 0) addError(std::make_shared<CErrorReportDataItem>(kErrorIconsFailed, icons, ""));
    // Read after the icon query, which stores the appliance's current serial.
    statusReport->SetIconSerial(static_cast<int>(m_pApplianceConfig->GetIconSerial()));
    statusReport->Add(status);
    collection->Reports().push_back(statusReport);

    // One report per item and filter entry (one per item when it merges them).
    std::shared_ptr<CSortedReportDataCollection> working;
    auto newWorking = [&](CReportConfigItem* item) {
        working = std::make_shared<CSortedReportDataCollection>();
        working->SetReportTime(collection->GetReportTime());
        working->SetIconSerial(static_cast<int>(m_pApplianceConfig->GetIconSerial()));
        working->SetReportConfigItem(item);
    };
    for (CReportConfigItem* item : *m_pReportConfigList) {
        if (!working) newWorking(item);
        // A copy, so what the directory lookup and the top-data query do to the list does not
        // reach the item's configuration.
        std::vector<std::string> filters = item->GetFilterList();
        if (!item->GetAdQueryFilter().empty() && collection->GetDirectoryServer() != nullptr) {
            (void)LookupDirectoryUsers(filters, *item, working.get(), item->GetAdQueryFilter(),
                                       *collection->GetDirectoryServer());
        }
        QueryTopDataFilter(item, filters);
        for (const std::string& entry : filters) {
            if (!working) newWorking(item);
            working->Add(AddHeadlineItems(*item, entry));
            CStatus result(0);
            const int type = item->GetType();
            if (type == kReportTypeAppId || type == kReportTypeSecurity) {
                // The report is passed as the shared pointer itself, because the call may hand it
                // over and leave working empty.
                result = AddDataToCollection(false, item, entry, working, collection);
            } else if (type == kReportTypeVpn) {
                (void)CollectVpnData(false, item, working.get());
            }
            // After a failed request the report stays in working with its error and the next entry
            // goes on filling it. After a web page as reply working is already empty, and a new
            // report is made.
            if (result.Code() != 0) continue;
            // With the filters "a" and "b" and no merging, "a" is rated, handed over and released,
            // so "b" starts a new report. With merging both fill one report, which is handed over
            // after the loop.
            if (!item->GetMergeMultiFilter()) {
                CollectRiskRating(working.get());
                collection->Reports().push_back(working);
                working.reset();
            }
        }
        // working can be empty here, when the last entry's reply was a web page and its report has
        // already been handed over.
        if (item->GetMergeMultiFilter() && working) {
            CollectRiskRating(working.get());
            collection->Reports().push_back(working);
            working.reset();
        }
    }
    // A report still held ends with a failed request: hand it over so that its error is shown.
    if (working) collection->Reports().push_back(working);
    // One login has served the status requests and all items, so it ends only after the last of
    // them.
    if (m_bConnected) DoDisconnect();
}
