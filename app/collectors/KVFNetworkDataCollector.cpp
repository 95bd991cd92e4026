/*
 * Collects statistics, status, lookup databases and icons from one appliance over a line protocol:
 * a command goes out, a first line starting with "+" accepts it, and further lines carry the
 * reply. A connection goes through an optional single point of entry, the TLS upgrade and the
 * login, after which m_nConnectedService tells which service is open. AddCollectData and
 * CollectMarketingReportData drive whole runs, and MergeCollectData lends the same steps to the
 * merge code as callbacks. Commands and replies share one stream, so an unread rest of a reply
 * would pass for the answer to the next command.
 */
#include "collectors/KVFNetworkDataCollector.h"

#include "collectors/ReplyRowBound.h"

#include "collectors/ApplianceAddress.h"
#include "collectors/AtdClient.h"
#include "collectors/AtdReply.h"
#include "collectors/ConsolidationMerge.h"
#include "collectors/ErrorSubReport.h"
#include "collectors/MarketingReply.h"
#include "collectors/RSeriesReplies.h"
#include "core/ApplianceConfigItem.h"
#include "core/Logger.h"
#include "core/ReportConfigItem.h"
#include "mp2iolib/DescStream.h"
#include "mp2iolib/SockAddr.h"
#include "mp2sslio/SSLCompressPlugin.h"
#include "mp2sslio/SSLCtx.h"
#include "mp2sslio/SSLPlugin.h"
#include "mp2string/Base64.h"
#include "report/CachedDataHelper.h"
#include "report/ErrorReportDataItem.h"
#include "report/IPSRulesTable.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/SortedReportDataCollection.h"
#include "support/StringHelpers.h"
#include "transobj7/AppDB.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace {

constexpr int32_t kNodeTypeUserActivity = 2;

// rfind with position 0 can match only at the start, so a long text is not searched through.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A reply's first line that accepts the command: "+" and at least one more character.
bool IsAccepted(const std::string& line) { return line.size() >= 2 && line[0] == '+'; }

bool HasLineBreak(const CBasicString& text) { return std::strpbrk(text.CStr(), "\r\n") != nullptr; }

// "fw:700" gives "fw". Without a colon find returns npos, and the whole text is the host.
std::string HostPart(const std::string& address) { return address.substr(0, address.find(':')); }

// The time comes from the collection and not from the clock, so the reports of one run carry the
// same time. `item` may be null, as it is for the status report.
std::shared_ptr<CSortedReportDataCollection> NewReport(const CReportCollection& collection, int iconSerial,
                                                      CReportConfigItem* item) {
    auto report = std::make_shared<CSortedReportDataCollection>();
    report->SetReportTime(collection.GetReportTime());
    report->SetIconSerial(iconSerial);
    report->SetReportConfigItem(item);
    return report;
}

// A reply that did not end in time: the error entry names the request, so
// that the administrator sees which one the appliance left unanswered.
CStatus NameLateRequest(const CStatus& status, const CReportConfigItem& item) {
    // Code 12 stands for a passed time-out or deadline; any other failure goes back unchanged. The
    // original text is kept at the end of the new one.
    if (status.Code() != 12) return status;
    CStatus named(status);
    named.Add(12, "Statistics request for \"%s\": %s", item.GetDescription().CStr(), status.Text().CStr());
    return named;
}

}  // namespace

// One service of the appliance and how to reach it. The port is a pointer to a member of
// RSeriesPorts, so the table can stay constant while the number itself is read from m_ports when a
// connection is made.
struct CKVFNetworkDataCollector::ServiceSpec {
    const char* name;     // routine name in the log
    int kind;             // kServiceAppId ...
    uint16_t RSeriesPorts::*port;
    const char* code;     // service code after the single point of entry
    const char* refused;  // text of a refused login
};

namespace {

// The order of the rows is fixed: DoConnectAppID, DoConnectStatus and DoConnectVpn fetch theirs
// through ServiceAt(0), ServiceAt(1) and ServiceAt(2). A row put in between would connect them to
// the wrong service.
const struct {
    const char* name;
    int kind;
    uint16_t RSeriesPorts::*port;
    const char* code;
    const char* refused;
} kServiceTable[] = {
    {"DoConnectAppID", CKVFNetworkDataCollector::kServiceAppId, &RSeriesPorts::appId, "FWL",
     "Connection to Firewall Control REFUSED"},
    {"DoConnectStatus", CKVFNetworkDataCollector::kServiceStatus, &RSeriesPorts::status, "CTL",
     "Connection to Firewall Control REFUSED"},
    {"DoConnectVpn", CKVFNetworkDataCollector::kServiceVpn, &RSeriesPorts::vpn, "VPN",
     "Connection to VPN Control REFUSED"},
};

}  // namespace

CKVFNetworkDataCollector::CKVFNetworkDataCollector() = default;

// The second call matters after a failed attempt: a socket can then exist although
// m_nConnectedService was never set.
CKVFNetworkDataCollector::~CKVFNetworkDataCollector() {
    CloseIfConnected();
    ReleaseConnection();
}

// ---------------------------------------------------------------------------
// Connection and session

void CKVFNetworkDataCollector::ReleaseConnection() {
    // Output that was not sent yet is thrown away in the line stream and in the socket's own
    // buffer before the socket closes, so that no half command goes out on the way. The streams
    // are detached afterwards, because they hold plain pointers to the socket destroyed below.
    if (m_pSocket) {
        (void)m_outStream.ResetBuffer();
        if (CMP2Buffer* pending = m_pSocket->GetWriteBuffer()) pending->Clear();
        (void)m_pSocket->Close();
    }
    (void)m_inStream.ResetBuffer();
    (void)m_inStream.Attach(nullptr);
    (void)m_outStream.SetOutput(nullptr);
    // The order follows who points to whom: the socket was given the plug-in as a raw pointer, and
    // the plug-in the context. Each is destroyed before the thing it refers to.
    // m_nConnectedService is not touched here; callers that had a session reset it themselves.
    m_pSocket.reset();
    m_pSSLPlugin.reset();
    m_pSSLCtx.reset();
}

// For steps where the appliance has to see the command before it sends anything. A failed write is
// returned as it is, without trying to flush.
CStatus CKVFNetworkDataCollector::WriteFlushed(const char* text) {
    CStatus status = WriteCommand(text);
    if (status.IsOk()) status = m_outStream.Flush(1, 0);
    return status;
}

CStatus CKVFNetworkDataCollector::WriteCommand(const char* text) {
    // A failed attempt may leave a socket stream the line streams are not attached to.
    if (m_pSocket == nullptr || m_outStream.GetOutput() == nullptr) return CStatus(2, "Not connected");
    // Each command starts a new deadline that the following reads share, so an appliance that
    // sends single lines slowly cannot stretch a reply without end. The start is kept because
    // ReadLineWithLongTimeout measures its longer limit from the same moment.
    m_requestStart = CStreamSocket::Clock::now();
    m_pSocket->SetRequestDeadline(m_pSocket->ReceiveTimeout(), m_requestStart);
    return m_outStream.Write(text);
}

CStatus CKVFNetworkDataCollector::ReadLine(CBasicString& line) {
    if (m_pSocket == nullptr || m_inStream.GetInput() == nullptr) {
        // Emptied so that callers which ignore the status do not work with the line of an earlier
        // read.
        line = "";
        return CStatus(2, "Not connected");
    }
    return m_inStream.ReadLine(line);
}

// Picks the service by report type and tries it twice, first through the single point of entry and
// then directly on the service's port. A failure of any kind leads to the second attempt, a
// refused login included, and the caller gets the status of the last attempt only. An unknown type
// fails before any traffic.
CStatus CKVFNetworkDataCollector::DoConnect(int reportType) {
    const CBasicString address = m_pApplianceConfig != nullptr ? m_pApplianceConfig->GetAddress() : CBasicString();
    LOG("Connecting to %s\n", address.CStr());
    if (!IsUsableApplianceAddress(address.CStr())) {
        LOG("%s\n", kNoApplianceAddress);
        return CStatus(2, "%s", kNoApplianceAddress);
    }
    // Holds the chosen routine, so that both attempts run the same code and differ only in the
    // flag.
    CStatus (CKVFNetworkDataCollector::*attempt)(bool) = nullptr;
    switch (reportType) {
        case 2:
        case 4:
        case kReportTypeApplicationRisk:
        case kReportTypeSecurity:
            attempt = &CKVFNetworkDataCollector::DoConnectAppID;
            break;
        case kReportTypeApplianceStatus:
            attempt = &CKVFNetworkDataCollector::DoConnectStatus;
            break;
        case kReportTypeVpn:
            attempt = &CKVFNetworkDataCollector::DoConnectVpn;
            break;
        default:
            return CStatus(2, "Invalid Report Type Configuration");
    }
    CStatus status = (this->*attempt)(true);
    if (!status.IsOk()) {
        LOG("1st connection attempt failed - trying without SPoE...\n");
        status = (this->*attempt)(false);
    }
    return status;
}

CKVFNetworkDataCollector::ServiceSpec CKVFNetworkDataCollector::ServiceAt(size_t row) {
    const auto& service = kServiceTable[row];
    return ServiceSpec{service.name, service.kind, service.port, service.code, service.refused};
}

// True means that a session for this very service is open and can be used as it is. Otherwise a
// session of another service is closed, since the collector holds one socket at a time.
bool CKVFNetworkDataCollector::EnterConnect(const ServiceSpec& service) {
    LOG("==> %s\n", service.name);
    if (m_nConnectedService == service.kind) {
        LOG("Already Connected\n");
        LOG("<== %s\n", service.name);
        return true;
    }
    CloseIfConnected();
    return false;
}

CStatus CKVFNetworkDataCollector::DoConnectAppID(bool viaSpoe) {
    const ServiceSpec service = ServiceAt(0);
    if (EnterConnect(service)) return CStatus(0);

    // This call comes back OK with nothing connected: ConnectOnce logs in, sends flushappstat and
    // closes again. Only the second call leaves a session open for the statistics. The first keeps
    // the socket's own time-outs, the second uses the configured short ones.
    CStatus status = ConnectOnce(service, viaSpoe, false, false);
    if (!status.IsOk()) return status;
    // The first connection only clears the appliance's statistics state.
    status = ConnectOnce(service, viaSpoe, true, true);
    if (!status.IsOk()) return status;

    CBasicString line;
    (void)WriteFlushed("getfeaturelevel\n");
    const CStatus read = ReadLine(line);
    const std::string reply = line.CStr();
    // An appliance that does not know the command is still connected successfully. The level found
    // here shapes the queries BuildStatQuery makes, which is why a query is built only after the
    // connection.
    if (!read.IsOk() || !ParseFeatureLevel(reply, m_nAppIdFeatureLevel)) {
        LOG("getfeaturelevel command not available\n");
    }
    LOG("FeatureLevel of AppID Daemon %d\n", m_nAppIdFeatureLevel);
    LOG("<== %s\n", service.name);
    return CStatus(0);
}

CStatus CKVFNetworkDataCollector::DoConnectStatus(bool viaSpoe) { return ConnectSingle(ServiceAt(1), viaSpoe); }

CStatus CKVFNetworkDataCollector::DoConnectVpn(bool viaSpoe) { return ConnectSingle(ServiceAt(2), viaSpoe); }

// For the services that need a single connection: there is no state to flush, so the login of this
// connection is the one that counts.
CStatus CKVFNetworkDataCollector::ConnectSingle(const ServiceSpec& service, bool viaSpoe) {
    if (EnterConnect(service)) return CStatus(0);
    const CStatus status = ConnectOnce(service, viaSpoe, false, true);
    if (status.IsOk()) LOG("<== %s\n", service.name);
    return status;
}

// Takes one connection from name lookup to login. OK has two meanings: normally the session is
// open and m_nConnectedService is set, but the first firewall connection (`second` false) has
// already been closed again. Several failures release the socket at once; what the others leave is
// dropped by the ReleaseConnection at the start of the next attempt.
CStatus CKVFNetworkDataCollector::ConnectOnce(const ServiceSpec& service, bool viaSpoe, bool second,
                                              bool shortTimeouts) {
    if (m_pApplianceConfig == nullptr) return CStatus(2, "INVALID CONFIGURATION, NO APPLIANCE CONFIGURED");
    const std::string configured = m_pApplianceConfig->GetAddress().CStr();
    // The certificate must name the host the administrator configured, even
    // though the connection goes to the address it resolves to.
    m_strVerifyHost = HostPart(configured);

    // The host part is looked up, and a configured port is kept; a name that
    // does not resolve stays as configured (the lookup logs why).
    const std::string host = HostPart(configured);
    std::string address = ResolveHostToIPv4(host);
    if (address.empty()) address = host;
    // A port in the configuration beats both defaults: "fw:700" goes to port 700 with and without
    // the single point of entry. For plain "fw" the port is m_ports.spoe in the first case and the
    // service's own in the second.
    if (const size_t colon = configured.find(':'); colon != std::string::npos) {
        address += configured.substr(colon);
    } else {
        address += ":" + std::to_string(viaSpoe ? m_ports.spoe : m_ports.*(service.port));
    }

    ReleaseConnection();
    // A name that neither resolved nor reads as an address reaches no host.
    CSockAddrIN endpoint;
    if (const CStatus parsed = endpoint.SetAddress(address.c_str()); !parsed.IsOk()) {
        LOG("%s\n", parsed.Text().CStr());
        return CStatus(2, "Could not connect to %s: %s", address.c_str(), parsed.Text().CStr());
    }
    m_pSocket = std::make_unique<CMP2SocketStream>();
    // Each exchange is a short command and its answer: waiting for an
    // acknowledgement before a second small write would stall the peer.
    m_pSocket->SetNoDelay(1);
    m_pSocket->SetAbort(m_pAbort);
    // The time-outs have to be set before the deadline below, which is computed from the socket's
    // receive time-out.
    if (shortTimeouts) {
        const int seconds = static_cast<int>(m_pApplianceConfig->GetShortTimeout());
        (void)m_pSocket->SetReceiveTimeout(seconds);
        (void)m_pSocket->SetSendTimeout(seconds);
        (void)m_pSocket->SetConnectTimeout(seconds);
    }
    // The greetings up to the first command are one request of their own.
    m_requestStart = CStreamSocket::Clock::now();
    m_pSocket->SetRequestDeadline(m_pSocket->ReceiveTimeout(), m_requestStart);
    CStatus status = m_pSocket->Connect(&endpoint, -1);
    // The line streams are attached only after this check. After a failed connect, WriteCommand
    // and ReadLine therefore answer "Not connected" and do not use the dead socket.
    if (!status.IsOk()) {
        LOG("m_pSocket->Connect() FAILED, Code = 0x%x (%d)\n", status.Code(), status.Code());
        return CStatus(2, "Could not connect to %s: %s", address.c_str(), status.Text().CStr());
    }
    (void)m_inStream.Attach(m_pSocket.get());
    (void)m_outStream.SetOutput(m_pSocket.get());
    m_outStream.SetAutoFlush(1);

    CBasicString line;
    // Both words leave in one flush, and the entry point has to answer with a line before it is
    // told which service to pass the connection to. A direct connection skips this and starts with
    // the service's own greeting.
    if (viaSpoe) {
        status = m_outStream.Write("CMD");
        if (status.IsOk()) status = m_outStream.Write("VER");
        if (status.IsOk()) status = m_outStream.Flush(1, 0);
        status = ReadLine(line);
        if (status.IsOk()) {
            // The codes in the table have no line end; only the second firewall connection sends
            // its code with one.
            const char* code = service.kind == kServiceAppId && second ? "FWL\n" : service.code;
            // A service that answers its code first gets it on its own; the
            // others get it in one write with the "dosslcompress" that follows.
            if (service.kind == kServiceAppId || service.kind == kServiceVpn) {
                (void)WriteFlushed(code);
            } else {
                (void)WriteCommand(code);
            }
        } else {
            LOG("connect using SPoE failed, Code = 0x%x (%d)\n", status.Code(), status.Code());
            return status;
        }
    }

    // Compression is assumed for the status and VPN services. The firewall service states in its
    // greeting whether it can compress, and that overrides the default.
    bool compress = true;
    if (service.kind == kServiceAppId) {
        status = ReadLine(line);
        const std::string greeting = line.CStr();
        if (!status.IsOk()) {
            LOG("Response: FAILED, Code = 0x%x (%d)\n", status.Code(), status.Code());
            return CStatus(2, "Invalid response: %s (%s)", status.Text().CStr(), greeting.c_str());
        }
        // Another greeting is logged but does not end the attempt; the answers to the TLS request
        // and the login decide.
        if (greeting.compare(0, 3, "100") != 0) {
            LOG("Response: Connnection refused, Code = 0x%x (%d) -> %s\n", status.Code(), status.Code(),
                EscapedExcerpt(greeting).c_str());
        }
        compress = greeting.find("compress") != std::string::npos;
        // The answer to appstat2 is read and dropped. Left in the stream, it would be taken for
        // the answer to the TLS request that follows.
        if (second) {
            (void)WriteFlushed("appstat2\n");
            (void)ReadLine(line);
        }
    } else if (service.kind == kServiceVpn) {
        (void)ReadLine(line);
    }

    status = NegotiateTls(compress, service.code);
    if (!status.IsOk()) return status;
    // These services send one more line once TLS is up. It has to be consumed here, or it would be
    // judged as the answer to the login.
    if (service.kind != kServiceAppId) (void)ReadLine(line);

    CBasicString reply;
    CStatus read(0);
    // An error status from Login means only that the credentials could not be sent as one line. A
    // login that got no answer returns OK with an empty `reply` and the read error in `read`, and
    // is judged further down.
    status = Login(service, second ? "  " : " ", reply, read);
    if (!status.IsOk()) return status;

    if (service.kind == kServiceAppId && !second) {
        // The login of the first connection is not judged; it only leads to flushappstat.
        (void)WriteFlushed("flushappstat\n");
        (void)ReadLine(line);
        ReleaseConnection();
        m_nConnectedService = kServiceNone;
        return CStatus(0);
    }
    const std::string answer = reply.CStr();
    // Silence and a refusal end in the same way here; ReplyReason then puts into words which of
    // the two it was.
    if (answer.empty() || answer[0] != '+') {
        LOG("%s\n", service.refused);
        // The administrator needs the appliance's own reason (a wrong
        // password reads "login failed"), or to know none came.
        const std::string reason = ReplyReason(read, answer);
        // DoDisconnect only acts on an open connection; this one never opened.
        ReleaseConnection();
        return CStatus(2, "%s: %s", service.refused, reason.c_str());
    }
    // Reached only after an accepted login, so a value other than kServiceNone stands for a
    // session that can take commands.
    m_nConnectedService = service.kind;
    return CStatus(0);
}

// Prefers the appliance's own words, then a time-out with its length, then the text of the read
// error. It has to be called before ReleaseConnection, because the number of seconds comes from
// the socket; without a socket a time-out falls through to the read error's text.
std::string CKVFNetworkDataCollector::ReplyReason(const CStatus& read, const std::string& reply) const {
    std::string answer = reply;
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    if (!answer.empty()) return "the appliance answered \"" + EscapedExcerpt(answer) + "\"";
    // Code 12: the socket's time-out or the request's deadline passed.
    if (read.Code() == 12 && m_pSocket != nullptr) {
        const int seconds = m_pSocket->ReceiveTimeout();
        return "no answer within " + std::to_string(seconds) + " s";
    }
    if (!read.IsOk()) return std::string("no answer: ") + read.Text().CStr();
    return "no answer";
}

// Asks the appliance to switch to TLS and puts the plug-in on the socket, so that later commands,
// the login among them, go out encrypted. The first character of the answer decides: "+" goes
// ahead, and the other answers release the connection and return an error.
CStatus CKVFNetworkDataCollector::NegotiateTls(bool compress, const char* service) {
    CBasicString line;
    (void)WriteFlushed("dosslcompress\n");
    const CStatus read = ReadLine(line);
    const std::string reply = line.CStr();
    if (!reply.empty() && reply[0] == '+') {
        // The context is taken from a shared one and kept by this collector while the plug-in uses
        // it, because the plug-in gets a raw pointer only.
        if (!m_pSSLCtx) m_pSSLCtx = CSSLClientCtx::Shared();
        if (compress) {
            m_pSSLPlugin = std::make_unique<CSSLCompressPlugin>(m_pSSLCtx.get());
        } else {
            m_pSSLPlugin = std::make_unique<CSSLPlugin>(m_pSSLCtx.get());
        }
        if (!m_pSSLPlugin) {
            LOG("No SSL Connection established\n");
            ReleaseConnection();
            return CStatus(2, "SSL Connection failed");
        }
        // Host and session have to be set before SetPlugin: attaching is the step that can fail
        // over the certificate, so the name to compare must be known by then.
        m_pSSLPlugin->SetVerifyHost(m_strVerifyHost.c_str());
        // The service's later connections in this run resume this session.
        m_pSSLPlugin->SetSessionReuse(service);
        const CStatus attached = m_pSocket->SetPlugin(m_pSSLPlugin.get());
        if (!attached.IsOk()) {
            LOG("SSL plug-in: %s\n", attached.Text().CStr());
            // Copied before ReleaseConnection, which destroys the plug-in that holds the text.
            const CBasicString problem = m_pSSLPlugin->CertificateProblem();
            ReleaseConnection();
            if (!problem.IsEmpty()) return CStatus(2, "SSL Plugin failed: %s", problem.CStr());
            return CStatus(2, "SSL Plugin failed");
        }
        return CStatus(0);
    }
    // A refusal carries a text of its own, which ReplyReason quotes. The empty answer is handled
    // separately below, where the read status explains the silence.
    if (!reply.empty() && reply[0] == '-') {
        LOG("No SSL Handshake\n");
        const std::string reason = ReplyReason(read, reply);
        ReleaseConnection();
        return CStatus(2, "SSL Handshake failed: %s", reason.c_str());
    }
    if (reply.empty()) {
        // A peer that took the connection and never answered, or closed it.
        const std::string reason = ReplyReason(read, reply);
        LOG("SSL Handshake failed: %s\n", reason.c_str());
        ReleaseConnection();
        return CStatus(2, "SSL Handshake failed: %s", reason.c_str());
    }
    if (m_pSSLPlugin && m_pSocket->GetPlugin() == m_pSSLPlugin.get() && m_pSSLPlugin->Handle() == nullptr) {
        LOG("SSL Handshake FAILED\n");
        ReleaseConnection();
        return CStatus(2, "SSL Handshake failed");
    }
    LOG("Connection to Firewall Control REFUSED\n");
    ReleaseConnection();
    return CStatus(2, "Connection to Firewall Control refused");
}

// Sends the credentials in one line and returns the answer unjudged, since the first firewall
// connection goes on whatever the answer is. `read` tells the caller whether an empty `reply` was
// a time-out, another read error or an empty line.
CStatus CKVFNetworkDataCollector::Login(const ServiceSpec& service, const char* separator, CBasicString& reply,
                                        CStatus& read) {
    const CBasicString user = m_pApplianceConfig->GetUsername();
    const CBasicString password = m_pApplianceConfig->GetPassword();
    // A line break would end the login line early and send the rest as commands.
    if (HasLineBreak(user) || HasLineBreak(password)) {
        LOG("%s\n", service.refused);
        ReleaseConnection();
        return CStatus(2, "%s: the user name or password contains a line break", service.refused);
    }
    // Written straight to the stream: the login line is never logged.
    const std::string login = std::string("login ") + user.CStr() + separator + password.CStr() + "\n";
    CStatus status = WriteFlushed(login.c_str());
    (void)status;
    read = ReadLine(reply);
    return CStatus(0);
}

// Acts on a logged-in session only. A socket left by an attempt that never reached the login is
// not closed here; that takes ReleaseConnection.
void CKVFNetworkDataCollector::DoDisconnect() {
    LOG("==> DoDisconnect\n");
    if (m_nConnectedService == kServiceNone) {
        LOG("Not Connected\n");
        LOG("<== DoDisconnect\n");
        return;
    }
    ReleaseConnection();
    m_nConnectedService = kServiceNone;
    LOG("<== DoDisconnect\n");
}

// The command must bring its own line end: it ends the request for the appliance, and the log line
// too.
CStatus CKVFNetworkDataCollector::SendCommand(const std::string& command) {
    LOG("[Cmd] %s", command.c_str());
    return WriteCommand(command.c_str());
}

CStatus CKVFNetworkDataCollector::ReadResponse(std::string& reply, bool longTimeout) {
    CBasicString line;
    const CStatus status = longTimeout ? ReadLineWithLongTimeout(line) : ReadLine(line);
    reply = line.CStr();
    return status;
}

CStatus CKVFNetworkDataCollector::ReadLineWithLongTimeout(CBasicString& line) {
    // The first line of a statistics or file reply can take long, as the appliance may have to
    // compute it first, so it gets the long time-out. The deadline is counted from m_requestStart,
    // the moment the command was written, and not from now.
    if (m_pSocket && m_pApplianceConfig != nullptr) {
        const int seconds = static_cast<int>(m_pApplianceConfig->GetLongTimeout());
        (void)m_pSocket->SetReceiveTimeout(seconds);
        // A long reply: the whole of it within the long time-out of its request.
        m_pSocket->SetRequestDeadline(seconds, m_requestStart);
    }
    // Afterwards only the receive time-out goes back to the short value; the deadline is left at
    // the long one. With 30 and 300 seconds, the first line may take up to 300, while each later
    // ReadLine may wait 30 and the whole reply still has to end 300 seconds after its command.
    const CStatus status = ReadLine(line);
    if (m_pSocket && m_pApplianceConfig != nullptr) {
        (void)m_pSocket->SetReceiveTimeout(static_cast<int>(m_pApplianceConfig->GetShortTimeout()));
    }
    return status;
}

// ---------------------------------------------------------------------------
// Statistics

CStatus CKVFNetworkDataCollector::AddDataToCollection(bool merging, CReportConfigItem* item,
                                                      const std::string& filterValue,
                                                      std::shared_ptr<CSortedReportDataCollection>& report,
                                                      CReportCollection* collection) {
    (void)collection;
    // Three nested loops do the work: over the spellings of the filter, over the passes a query
    // needs, and over the rows of each reply. Each row goes to the overload that takes a line,
    // which fills `current` and closes sub-reports as columns change. Failures are also written
    // into `report`, so that they show up even where the caller drops the status.
    if (item == nullptr) return CStatus(2, "No report data item");
    // The caller's pointer is empty after a HandOver; the new report reaches the caller through
    // the reference.
    if (!report) report = std::make_shared<CSortedReportDataCollection>();

    std::vector<std::string> variants = {filterValue};
    // For this category a filter with capitals is asked for a second time in lower case: "Admin"
    // gives the variants "Admin" and "admin", while "admin" stays a single query.
    if (item->GetCategory() == kNodeTypeUserActivity && !filterValue.empty()) {
        std::string lower = filterValue;
        ToLower(lower);
        if (lower != filterValue) variants.push_back(lower);
    }
    const std::shared_ptr<CT7AppDB> database =
        m_pApplianceConfig != nullptr ? m_pApplianceConfig->GetApplicationDatabase() : nullptr;

    for (size_t variant = 0; variant < variants.size(); ++variant) {
        // The lower-case rows belong with those of the first spelling, so from here on they are
        // merged, even if the caller did not ask for merging.
        if (variant == 1) merging = true;
        int pass = 0;
        int next = kStatPassDone;
        do {
            // Reset in each round, because the loop goes on only when BuildStatQuery asks for
            // another pass through `next`. Without the reset, a pass that asks for nothing would
            // repeat the last request.
            next = kStatPassDone;
            // Also after a reply that broke off, which closed the connection;
            // the query depends on the feature level the connection learns.
            if (m_nConnectedService != kServiceAppId) (void)DoConnect(kReportTypeAppId);
            CTime from;
            CTime to;
            const std::string window = ComputeTimeWindow(*item, ' ', from, to);
            std::string query = BuildStatQuery(*item, window, ' ', m_nAppIdFeatureLevel, pass, next);
            const std::string filter =
                BuildQueryFilter(*item, variants[variant], database.get(), ' ', m_nAppIdFeatureLevel, pass);
            if (!query.empty() && !filter.empty()) query += filter;

            // A pass without a query sends nothing and starts as ended. The row loop is then
            // skipped, but the columns noted as skipped are still worked off below.
            bool ended = query.empty();
            if (!query.empty()) {
                std::string command = query + " \n";
                LOG("Request: %s", command.c_str());
                // If the connection could not be restored above, this returns "Not connected", and
                // the failure enters the report like any other.
                CStatus status = WriteCommand(command.c_str());
                if (!status.IsOk()) {
                    LOG("FAILED, Code = 0x%x (%d)\n", status.Code(), status.Code());
                    report->Add(MakeCommunicationErrorReport("", status));
                    DoDisconnect();
                    return status;
                }
                CBasicString line;
                status = ReadLineWithLongTimeout(line);
                if (!status.IsOk()) {
                    LOG("Response: FAILED, Code = 0x%x (%d)\n", status.Code(), status.Code());
                    status = NameLateRequest(status, *item);
                    report->Add(MakeCommunicationErrorReport("", status));
                    DoDisconnect();
                    return status;
                }
                std::string reply = line.CStr();
                if (!IsAccepted(reply)) {
                    // 17 is the length of "- Unknown Command". An appliance that does not know the
                    // newer command gets the same request again with "stat2" shortened to "stat";
                    // the rest of the line stays as it is, and the new answer is tested again
                    // below.
                    if (reply.compare(0, 17, "- Unknown Command") == 0) {
                        const size_t at = command.find("stat2");
                        if (at != std::string::npos) command.replace(at, 5, "stat");
                        LOG("Request: %s", command.c_str());
                        status = WriteCommand(command.c_str());
                        if (!status.IsOk()) {
                            LOG("FAILED, Code = 0x%x (%d)\n", status.Code(), status.Code());
                            report->Add(MakeCommunicationErrorReport("", status));
                            DoDisconnect();
                            return status;
                        }
                        status = ReadLineWithLongTimeout(line);
                        reply = line.CStr();
                    }
                    if (!IsAccepted(reply)) {
                        // Cuts the line end off. For a reply of nothing but line breaks
                        // find_last_not_of gives npos, and npos + 1 wraps to 0, so the text
                        // becomes empty.
                        const std::string line = reply.substr(0, reply.find_last_not_of("\r\n") + 1);
                        LOG("Error: %s\n", EscapedExcerpt(line).c_str());
                        report->Add(MakeCommunicationErrorReport(line, status));
                        return CStatus(2, "%s", EscapedExcerpt(line).c_str());
                    }
                }
            }

            SkippedColumnIterator skipped = SkippedColumns().begin();
            int kind = 0;
            std::shared_ptr<CReportData> current;
            CStatus readStatus(0);
            std::string line;
            CReplyRowBound bound(query, ' ', true);
            while (!ended) {
                CBasicString text;
                readStatus = ReadLine(text);
                // A row too long for the line reader is drained, not the end.
                if (bound.DrainOverlong(readStatus)) continue;
                if (!readStatus.IsOk()) break;
                line = text.CStr();
                // A row that is not kept is still read from the stream; stopping here would leave
                // the rest for the next command. Only the overload sets `ended`, so the line that
                // ends the reply has to get past this test.
                if (!bound.Keep(line)) continue;
                AddDataToCollection(line, ended, skipped, kind, pass, *item, current, *report, merging, from, to);
            }
            bound.LogExcess();
            // Columns that were skipped behind the last row have no line left to trigger them, so
            // empty lines are passed until the iterator reaches the end. The loop relies on each
            // call moving `skipped` forward.
            while (skipped != SkippedColumns().end()) {
                line.clear();
                AddDataToCollection(line, ended, skipped, kind, pass, *item, current, *report, merging, from, to);
            }
            // Must wait until the loop above is through, because `skipped` points into this list.
            // The next pass starts with an empty one.
            ClearSkippedColumns();
            // A reply that broke off does not end the method. The rows read so far are kept and
            // filed below, the error stands beside them, and the next pass connects anew at its
            // start.
            if (!readStatus.IsOk()) {
                report->Add(MakeCommunicationErrorReport("", NameLateRequest(readStatus, *item)));
                // The rest of the reply would be read as the next one's.
                DoDisconnect();
            }
            // The overload files a sub-report when it moves on to the next; the one still open at
            // the end of the reply has to be filed here.
            if (current) {
                LOG("AddDataToCollection: Type: %d, %zu items in ReportDataItemList\n", current->GetKind(),
                    current->ItemCount());
                AddSubReport(*item, *report, current);
                current.reset();
            }
            pass = next;
        } while (next != kStatPassDone);
    }
    // Also reached after a broken reply, so the caller treats the report as usable; the error
    // entry inside it tells the reader that rows may be missing.
    return CStatus(0);
}

CStatus CKVFNetworkDataCollector::QueryMaliciousFileDetails(MaliciousFileTable* table, CKVFReportDataItem* row) {
    if (table == nullptr || row == nullptr) return CStatus(2);
    // A text that starts with "|" needs no look-up and counts as done.
    if (row->GetText().CStr()[0] == '|') return CStatus(0);
    CStatus result(2);
    // The client is made once and kept, and it connects only when it is made. After a failed
    // connect it stays in place unconnected, so later calls for other files return code 2 at once
    // and do not each wait for another attempt.
    if (!m_pAtdClient) {
        if (m_pApplianceConfig == nullptr) return result;
        m_pAtdClient = std::make_unique<CAtdClient>(m_pApplianceConfig, m_ports.spoe, m_ports.atd);
        const std::string configured = m_pApplianceConfig->GetAddress().CStr();
        std::string address = ResolveHostToIPv4(HostPart(configured));
        if (address.empty()) address = HostPart(configured);
        result = m_pAtdClient->Connect(address);
        if (!result.IsOk()) LOG("ATD connection FAILED: %s\n", result.Text().CStr());
    }
    if (!m_pAtdClient->IsConnected()) return result;
    const std::string key = MaliciousFileKey(row->GetName().CStr());
    // The table doubles as a cache: a file that occurs in several rows is asked for once.
    if (table->count(key) > 0) return CStatus(0);
    auto [status, record] = m_pAtdClient->QueryQuarantineFiles(key);
    if (!status.IsOk()) return status;
    // A record for another file answers nothing about this one.
    if (record.m_strKey != key) return CStatus(2, "The ATD reply names another file");
    MergeMaliciousFileRecord(*table, record);
    return status;
}

// ---------------------------------------------------------------------------
// Status, databases, icons

CStatus CKVFNetworkDataCollector::QueryApplianceStatus(CSortedReportDataCollection& statusReport) {
    // Sends boxinfo and showinfo over one session and turns their lines into the rows of one
    // status sub-report. An open session of any service is used as it is; a connection is made
    // only when there is none. Each exit after a failed request closes the session.
    LOG("==> QueryApplianceStatus\n");
    if (m_pApplianceConfig == nullptr) {
        LOG("No Appliance Configuration\n");
        LOG("<== QueryApplianceStatus\n");
        return CStatus(2, "INVALID CONFIGURATION, NO APPLIANCE CONFIGURED");
    }
    auto status = std::make_shared<CReportData>(kReportDataTypeStatus);
    status->SetKind(kKindStatus);
    // An empty heading to start with; the NAME= line of showinfo replaces it when there is one.
    status->SetHeading(std::string());
    if (m_nConnectedService == kServiceNone) {
        const CStatus connected = DoConnect(kReportTypeApplianceStatus);
        if (!connected.IsOk()) {
            LOG("<== QueryApplianceStatus FAILED, Error 0x%x (%s)\n", connected.Code(), connected.Text().CStr());
            return connected;
        }
    }
    // Sends a command and checks its first reply line; false with `result` set on failure.
    auto request = [this](const char* command, CStatus& result) {
        LOG("Request: %s\n", command);
        CStatus written = WriteCommand(command);
        if (!written.IsOk()) {
            LOG("FAILED, Code = 0x%x (%d)\n", written.Code(), written.Code());
            CloseIfConnected();
            LOG("<== QueryApplianceStatus\n");
            result = written;
            return false;
        }
        CBasicString line;
        const CStatus read = ReadLine(line);
        if (!read.IsOk()) {
            LOG("Response: FAILED, Code = 0x%x (%d)\n", read.Code(), read.Code());
            CloseIfConnected();
            LOG("<== QueryApplianceStatus\n");
            result = read;
            return false;
        }
        if (!IsAccepted(line.CStr())) {
            LOG("Error: %s\n", EscapedExcerpt(line.CStr()).c_str());
            CloseIfConnected();
            LOG("<== QueryApplianceStatus\n");
            result = CStatus(2, "%s", line.CStr());
            return false;
        }
        return true;
    };

    // A reply that did not end in time: the rest of it would be taken for the next one's.
    auto late = [this](const CStatus& read) {
        LOG("Response: FAILED, Code = 0x%x (%d)\n", read.Code(), read.Code());
        CloseIfConnected();
        LOG("<== QueryApplianceStatus\n");
        return read;
    };

    CStatus result(0);
    if (!request("boxinfo\n", result)) return result;
    CBasicString text;
    CStatus body(0);
    while ((body = ReadLine(text)).IsOk()) {
        const std::string line = text.CStr();
        // An empty line or one that starts with "." ends the reply. Lines starting with "$." are
        // passed over and do not become rows.
        if (line.empty() || line[0] == '.') break;
        if (StartsWith(line, "$.")) continue;
        const std::string trimmed = TrimmedWhitespace(line);
        auto row = std::make_shared<CKVFReportDataItem>();
        row->SetText(trimmed.c_str());
        status->AddItem(row);
        // 13 is the length of "release_info=". The version goes into the appliance's configuration
        // as well as into the row, and it stays there even if showinfo fails afterwards.
        if (StartsWith(trimmed, "release_info=")) m_pApplianceConfig->ParseFirmwareVersion(trimmed.substr(13));
    }

    if (!body.IsOk() && body.Code() == 12) return late(body);

    if (!request("showinfo\n", result)) return result;
    while ((body = ReadLine(text)).IsOk()) {
        const std::string line = text.CStr();
        if (line.empty() || line[0] == '.') break;
        if (StartsWith(line, "$.")) continue;
        if (StartsWith(line, "NAME=")) {
            status->SetHeading(ParseNameLine(line));
            continue;
        }
        auto row = std::make_shared<CKVFReportDataItem>();
        row->SetText(line.c_str());
        status->AddItem(row);
    }
    // Only a time-out throws the collected rows away. After another read error they are filed as
    // far as they came.
    if (!body.IsOk() && body.Code() == 12) return late(body);
    CloseIfConnected();
    status->SetSecondText(m_pApplianceConfig->GetAddress().CStr());
    // Added as the last step, so each early return leaves `statusReport` without a status
    // sub-report and not with half of one.
    statusReport.Add(status);
    LOG("<== QueryApplianceStatus\n");
    return CStatus(0);
}

// The appliance's id is part of the name, so that appliances do not overwrite each other's copy.
// The parts are simply joined: the folder has to end with its separator.
std::string CKVFNetworkDataCollector::CachedDbPath(const std::string& folder, const char* prefix) const {
    return folder + prefix + m_pApplianceConfig->GetId().CStr() + ".csv";
}

std::shared_ptr<CT7AppDB> CKVFNetworkDataCollector::ReadCachedApplicationDatabase(const std::string& folder,
                                                                                  uint64_t stamp) {
    if (m_pApplianceConfig == nullptr) return nullptr;
    CachedTableReader reader = OpenCacheFileForRead(CachedDbPath(folder, "AppDB_"));
    const CachedTableStamp header = ReadCacheStamp(reader);
    // The copy counts only if it is at least as new as `stamp` and was written for the address
    // configured now. With stamp 700 a copy of 500 is turned down and one of 700 is used. A stamp
    // of 0, meaning the appliance's is unknown, accepts a copy of any age.
    if (stamp > header.Stamp || header.Text != m_pApplianceConfig->GetAddress().CStr()) return nullptr;
    auto database = std::make_shared<CT7AppDB>();
    std::string line;
    while (std::getline(reader.stream, line)) {
        CBasicString text(line.c_str());
        (void)database->ParseLine(text);
    }
    return database;
}

std::shared_ptr<IPSRulesTable> CKVFNetworkDataCollector::ReadCachedIpsRulesTable(const std::string& folder,
                                                                                uint64_t stamp) {
    if (m_pApplianceConfig == nullptr) return nullptr;
    CachedTableReader reader = OpenCacheFileForRead(CachedDbPath(folder, "IpsRulesDB_"));
    const CachedTableStamp header = ReadCacheStamp(reader);
    if (stamp > header.Stamp || header.Text != m_pApplianceConfig->GetAddress().CStr()) return nullptr;
    auto table = std::make_shared<IPSRulesTable>();
    std::string line;
    // The first line names the columns and has to be parsed before the rows; the index is built
    // once, after the last row.
    if (std::getline(reader.stream, line)) table->ParseHeader(line);
    while (std::getline(reader.stream, line)) table->AddRow(line);
    table->BuildRuleIndex();
    return table;
}

// Keeps the two lookup tables in the appliance's configuration up to date with as little transfer
// as possible. For each it asks for the file's time stamp, compares it with the table already
// loaded, then looks into the cache folder, and only then fetches the file and caches it. Both
// tables come over the same session, which is closed before the method returns.
CStatus CKVFNetworkDataCollector::QueryApplicationDataBaseInformation() {
    static const char* const kName = "QueryApplicationDataBaseInformation";
    LOG("==> %s\n", kName);
    if (m_pApplianceConfig == nullptr) {
        LOG("No Appliance Configuration\n");
        LOG("<== %s\n", kName);
        return CStatus(2, "INVALID CONFIGURATION, NO APPLIANCE CONFIGURED");
    }
    if (m_nConnectedService == kServiceNone) {
        const CStatus connected = DoConnect(kReportTypeApplianceStatus);
        if (!connected.IsOk()) {
            LOG("<== %s FAILED, Error 0x%x (%s)\n", kName, connected.Code(), connected.Text().CStr());
            return connected;
        }
    }
    auto fail = [this](const CStatus& status) {
        CloseIfConnected();
        LOG("<== %s\n", kName);
        return status;
    };
    const std::string address = m_pApplianceConfig->GetAddress().CStr();

    CStatus status = WriteCommand("showappfilestamp files/appid.csv\n");
    if (!status.IsOk()) {
        LOG("FAILED, Code = 0x%x (%d)\n", status.Code(), status.Code());
        return fail(status);
    }
    uint64_t appStamp = 0;
    // Fetching is the default: an appliance that does not give a stamp still gets asked for its
    // table, unless the cache has one.
    bool fetchApp = true;
    CBasicString text;
    status = ReadLine(text);
    if (status.IsOk() && text.CStr()[0] == '+') {
        if (!ParseFileStamp(text.CStr() + 1, appStamp)) {
            LOG("Error Parsing AppstatDB Timestamp\n");
            appStamp = 0;
        }
        // A loaded table of the same age or newer makes the transfer needless: 500 loaded and 500
        // on the appliance fetches nothing, 501 does. An unreadable stamp counts as 0 and so
        // leaves a loaded table in place.
        if (m_pApplianceConfig->IsApplicationDatabaseLearnt() &&
            appStamp <= m_pApplianceConfig->GetApplicationDatabaseTimeStamp()) {
            fetchApp = false;
        }
    } else if (!status.IsOk()) {
        LOG("Read failed: %s, Code = 0x%x (%d)\n", status.Text().CStr(), status.Code(), status.Code());
    }

    std::string folder;
    status = GetCommonAppDataCacheFolder(folder, kCachedDBsFolder);
    if (!status.IsOk()) {
        CloseIfConnected();
        return status;
    }
    std::shared_ptr<CT7AppDB> appDb = ReadCachedApplicationDatabase(folder, appStamp);

    if (!appDb && fetchApp) {
        const char* command = "showappfile files/appid.csv\n";
        LOG("Request: %s\n", command);
        status = WriteCommand(command);
        if (!status.IsOk()) {
            LOG("FAILED, Code = 0x%x (%d)\n", status.Code(), status.Code());
            return fail(status);
        }
        status = ReadLineWithLongTimeout(text);
        if (!status.IsOk()) {
            LOG("Response: FAILED, Code = 0x%x (%d)\n", status.Code(), status.Code());
            return fail(status);
        }
        if (!IsAccepted(text.CStr())) {
            LOG("Error: %s\n", EscapedExcerpt(text.CStr()).c_str());
            return fail(CStatus(2, "%s", text.CStr()));
        }
        CachedTableWriter writer = OpenCacheFileForWrite(CachedDbPath(folder, "AppDB_"));
        // The stamp and the address form the head of the file, which ReadCachedApplicationDatabase
        // checks before it reads a single row, so they have to be written first.
        WriteCacheStamp(writer.Stream(), appStamp, address);
        appDb = std::make_shared<CT7AppDB>();
        bool complete = false;
        // Each line goes unchanged into the cache and through the parser, so a later run that
        // reads the copy gets the same table. Only the closing "+ file sent" line marks the
        // transfer as complete.
        while ((status = ReadLine(text)).IsOk()) {
            if (std::strncmp(text.CStr(), "+ file sent", 11) == 0) {
                complete = true;
                break;
            }
            WriteCacheLine(writer.Stream(), text.CStr());
            (void)appDb->ParseLine(text);
        }
        if (!status.IsOk()) {
            LOG("Read failed: %s, Code = 0x%x (%d)\n", status.Text().CStr(), status.Code(), status.Code());
        }
        // A cut transfer never becomes the current cached copy.
        if (complete) (void)writer.Commit();
    }

    status = WriteCommand("showipsfilestamp files/ipsrules.csv\n");
    if (!status.IsOk()) {
        LOG("FAILED, Code = 0x%x (%d)\n", status.Code(), status.Code());
        return fail(status);
    }
    uint64_t ipsStamp = 0;
    bool fetchIps = true;
    status = ReadLine(text);
    if (status.IsOk() && text.CStr()[0] == '+') {
        if (!ParseFileStamp(TrimmedWhitespace(text.CStr() + 1), ipsStamp)) ipsStamp = 0;
        if (m_pApplianceConfig->GetIpsRulesTable() && ipsStamp <= m_pApplianceConfig->GetIpsRulesTimeStamp()) {
            fetchIps = false;
        }
    } else if (!status.IsOk()) {
        LOG("Read failed: %s, Code = 0x%x (%d)\n", status.Text().CStr(), status.Code(), status.Code());
    }

    // Unlike above, the cache is read only when a newer table is wanted. Problems with the
    // transfer are logged and do not end the method, so that the application database obtained
    // above still reaches the configuration.
    if (fetchIps) {
        std::shared_ptr<IPSRulesTable> table = ReadCachedIpsRulesTable(folder, ipsStamp);
        if (!table) {
            table = std::make_shared<IPSRulesTable>();
            const char* command = "showipsfile files/ipsrules.csv\n";
            LOG("Request: %s\n", command);
            status = WriteCommand(command);
            if (!status.IsOk()) LOG("ips DB FAILED, Code = 0x%x (%d)\n", status.Code(), status.Code());
            status = ReadLineWithLongTimeout(text);
            if (!status.IsOk()) {
                LOG("ips DB Response: FAILED, Code = 0x%x (%d)\n", status.Code(), status.Code());
            } else if (!IsAccepted(text.CStr())) {
                LOG("ips DB Error: %s\n", EscapedExcerpt(text.CStr()).c_str());
            }
            if (ReadLine(text).IsOk()) {
                CachedTableWriter writer = OpenCacheFileForWrite(CachedDbPath(folder, "IpsRulesDB_"));
                WriteCacheStamp(writer.Stream(), ipsStamp, address);
                const std::string header = TrimmedWhitespace(text.CStr());
                table->ParseHeader(header);
                WriteCacheLine(writer.Stream(), header);
                bool complete = false;
                while ((status = ReadLine(text)).IsOk()) {
                    const std::string line = TrimmedWhitespace(text.CStr());
                    // Two ways to end the file are accepted. Lines are trimmed before the test, so
                    // a line end or blanks around the "." do not hide it.
                    if (line == "." || StartsWith(line, "+ file sent")) {
                        complete = true;
                        break;
                    }
                    // Blank lines go neither into the table nor into the cached copy, which keeps
                    // the two alike.
                    if (line.empty()) continue;
                    table->AddRow(line);
                    WriteCacheLine(writer.Stream(), line);
                }
                if (!status.IsOk()) {
                    LOG("Read failed: %s, Code = 0x%x (%d)\n", status.Text().CStr(), status.Code(), status.Code());
                }
                if (complete) (void)writer.Commit();
            }
            table->BuildRuleIndex();
        }
        m_pApplianceConfig->SetIpsRulesTable(ipsStamp, table);
    }

    CloseIfConnected();
    if (appDb) {
        // Links the entries once all lines are in, whether they came from the cache or the
        // appliance, and before the configuration makes the table available to others. Without a
        // new table the configuration keeps the one it has.
        appDb->LinkHierarchy();
        m_pApplianceConfig->SetApplicationDatabase(appStamp, appDb);
    }
    LOG("<== %s\n", kName);
    return CStatus(0);
}

// Brings the icon cache up to date. The appliance's serial is compared with that of the cache;
// only a higher one leads to fetching the list of tiles and the sprite, which is then cut up. A
// configuration that already has its icons needs no connection at all.
CStatus CKVFNetworkDataCollector::QueryFavIconImageList() {
    const auto started = std::chrono::steady_clock::now();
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
    // The result can be ignored: without a session the first request fails with "Not connected"
    // and reports it.
    if (m_nConnectedService == kServiceNone) (void)DoConnect(kReportTypeApplianceStatus);

    // Sends a command and reads its first line; false with `result` set on failure.
    auto request = [this](const char* command, CStatus& result) {
        // Returns the accepted line, or an empty text after a failure. `result` is written only on
        // failure, so it must be OK when it is passed in, and callers test it and not the text.
        CStatus written = WriteCommand(command);
        if (!written.IsOk()) {
            // The command's line end stays out of the log line and the error text.
            const std::string shown(command, std::strcspn(command, "\r\n"));
            LOG("Request(\"%s\") FAILED, Code = 0x%x (%d)\n", shown.c_str(), written.Code(), written.Code());
            DoDisconnect();
            LOG("<== QueryFavIconImageList\n");
            result = CStatus(2, "Request(\"%s\") FAILED, Code = 0x%x (%d)", shown.c_str(), written.Code(),
                             written.Code());
            return std::string();
        }
        CBasicString line;
        const CStatus read = ReadLineWithLongTimeout(line);
        if (!read.IsOk()) {
            LOG("Response: FAILED, Code = 0x%x (%d)\n", read.Code(), read.Code());
            DoDisconnect();
            LOG("<== QueryFavIconImageList\n");
            result = CStatus(2, "Response(\"%s\"): FAILED, Code = 0x%x (%d)", line.CStr(), read.Code(), read.Code());
            return std::string();
        }
        if (!IsAccepted(line.CStr())) {
            LOG("Error: %s\n", EscapedExcerpt(line.CStr()).c_str());
            LOG("<== QueryFavIconImageList\n");
            result = CStatus(2, "%s", line.CStr());
            return std::string();
        }
        return std::string(line.CStr());
    };

    CStatus result(0);
    const std::string serialLine = request("showappiconserial\n", result);
    if (!result.IsOk()) return result;
    // A reply without a number counts as serial 0: nothing is fetched and the item keeps its serial.
    uint32_t serial = 0;
    if (ParseIconSerial(serialLine, serial)) m_pApplianceConfig->SetIconSerial(serial);

    // An equal serial means the cached icons are current: 12 against 12 fetches nothing, 13
    // against 12 does.
    if (serial > ReadCachedIconSerial()) {
        (void)request("showappfile files/pngidreference\n", result);
        if (!result.IsOk()) return result;
        std::vector<std::string> tiles;
        CBasicString text;
        while (ReadLine(text).IsOk()) {
            const std::string line = text.CStr();
            if (line.empty() || line[0] == '.') break;
            // Drops the last character, the line end that ReadLine leaves on the line. The order
            // of the list is kept, since SplitIconSprite gets it together with the image it
            // describes.
            tiles.push_back(line.substr(0, line.size() - 1));
        }
        (void)ReadLine(text);

        (void)request("showapppngs\n", result);
        if (!result.IsOk()) return result;
        std::string sprite;
        while (ReadLine(text).IsOk()) {
            const std::string line = text.CStr();
            if (line.empty() || line[0] == '.') break;
            // The image arrives as Base64 spread over many lines. They are joined first and
            // decoded in one go, as a group of four characters may cross a line.
            sprite += line;
        }
        // Goes in as the number of characters and is used afterwards as the number of decoded
        // bytes. When decoding fails it is set to 0 to match the null pointer.
        int length = static_cast<int>(sprite.size());
        unsigned char* bytes = Base64Decode(sprite.c_str(), length);
        if (bytes == nullptr) length = 0;
        result = SplitIconSprite(serial, bytes, static_cast<size_t>(length), tiles);
        // The buffer belongs to this method and is released with free, not delete; a null pointer
        // does no harm here.
        std::free(bytes);
    }
    CloseIfConnected();
    // Set even when nothing was fetched, so that the icons cached by an earlier run are found.
    m_pApplianceConfig->SetIconFolder(GetIconCacheFolder().c_str());
    const auto ticks =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    LOG("<== QueryFavIconImageList took %f seconds (%lld ticks)\n", static_cast<double>(ticks) / 1e9,
        static_cast<long long>(ticks));
    return result;
}

// ---------------------------------------------------------------------------
// Collection of one source

void CKVFNetworkDataCollector::HandOver(CReportCollection* collection,
                                        std::shared_ptr<CSortedReportDataCollection>& report) {
    // The collection takes over the report, and the caller's pointer becomes empty. AddCollectData
    // depends on that: an empty pointer tells it to start a new report.
    collection->Reports().push_back(report);
    report.reset();
}

// Runs the whole collection for one appliance: lookup tables and icons first, since the statistics
// rows draw on them, then the status report, then the configured items with their filters.
// `working` is the report being filled and has not been filed yet; it can outlive a filter, or
// even an item, when a request fails.
void CKVFNetworkDataCollector::AddCollectData(CReportCollection* collection) {
    const CSocketAbort::Scope abortScope(m_pAbort);  // the threat-detection look-ups too
    LOG("==> AddCollectData\n");
    if (m_pApplianceConfig == nullptr) {
        LOG("m_pApplianceConfig == nullptr\n");
        LOG("<== AddCollectData\n");
        return;
    }
    if (collection == nullptr) {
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
    // The application risk report has a collection of its own, which is used only when it is the
    // single item in the list.
    if (m_pReportConfigList->size() == 1 && m_pReportConfigList->front()->GetType() == kReportTypeApplicationRisk) {
        CollectMarketingReportData(collection);
        LOG("<== AddCollectData\n");
        return;
    }

    // The reports can do without these tables, so neither an error status nor an exception ends
    // the run.
    try {
        (void)QueryApplicationDataBaseInformation();
        (void)QueryFavIconImageList();
    } catch (const std::exception& error) {
        LOG("Failed to query Appid / IPS - %s\n", error.what());
    }
    const int iconSerial = static_cast<int>(m_pApplianceConfig->GetIconSerial());
    // Filed whatever the query returns. When the appliance could not be asked, the collection
    // still gets a status report, without a sub-report in it.
    auto statusReport = NewReport(*collection, iconSerial, nullptr);
    (void)QueryApplianceStatus(*statusReport);
    HandOver(collection, statusReport);

    std::shared_ptr<CSortedReportDataCollection> working;
    for (CReportConfigItem* item : *m_pReportConfigList) {
        // A report left over from the previous item holds the error of a failed request. It is
        // kept and continued under the new item, so that the error is not lost.
        if (!working) {
            working = NewReport(*collection, iconSerial, item);
        } else {
            working->SetReportConfigItem(item);
        }
        if (m_nConnectedService == kServiceNone) {
            const CStatus connected = DoConnect(item->GetType());
            // Ends the run for the remaining items as well: the failure is filed once and not
            // repeated for each of them.
            if (!connected.IsOk()) {
                AddConnectionFailure(*working, description, connected);
                HandOver(collection, working);
                return;
            }
        }
        // A copy, so the users found in the directory extend the list for this run and leave the
        // configured one alone.
        std::vector<std::string> filters = item->GetFilterList();
        if (!item->GetAdQueryFilter().empty() && collection->GetDirectoryServer() != nullptr) {
            (void)LookupDirectoryUsers(filters, *item, working.get(), item->GetAdQueryFilter(),
                                       *collection->GetDirectoryServer());
        }
        QueryTopDataFilter(item, filters);
        for (const std::string& entry : filters) {
            if (!working) working = NewReport(*collection, iconSerial, item);
            working->Add(AddHeadlineItems(*item, entry));
            CStatus status(0);
            const int type = item->GetType();
            if (type == kReportTypeAppId || type == kReportTypeSecurity) {
                status = AddDataToCollection(false, item, entry, working, collection);
            } else if (type == kReportTypeVpn) {
                status = CollectVpnData(false, item, working.get());
            }
            // A failed filter keeps its report back, and the next filter continues in it. With
            // filters A, B and C unmerged and A failing, the headline and error of A are filed
            // together with the data of B, and C gets a report of its own.
            if (!status.IsOk()) continue;
            if (!item->GetMergeMultiFilter()) {
                CollectRiskRating(working.get());
                HandOver(collection, working);
            }
        }
        // With merged filters one report gathers them all, so the risk rating waits until the last
        // one is in. It has to run before HandOver, which empties the pointer.
        if (item->GetMergeMultiFilter() && working) {
            CollectRiskRating(working.get());
            HandOver(collection, working);
        }
        // The test above connects only when no session is open. Without this close, an item of
        // another type would run its queries on the service of the item before.
        CloseIfConnected();
    }
    // A report still held ends with a failed request: hand it over so that its error is shown.
    if (working) HandOver(collection, working);
    LOG("<== AddCollectData\n");
}

void CKVFNetworkDataCollector::MergeCollectData(CReportCollection* collection, bool firstMember) {
    const CSocketAbort::Scope abortScope(m_pAbort);
    // The merge logic lives in MergeConsolidationMember, which gets this collector's connection
    // steps as callbacks. They capture `this` and refer to the live object, so they must not be
    // kept beyond its lifetime.
    MergeMemberOps ops;
    ops.prepare = [this] {
        try {
            (void)QueryApplicationDataBaseInformation();
            (void)QueryFavIconImageList();
        } catch (const std::exception& error) {
            LOG("Failed to query Appid / IPS - %s\n", error.what());
        }
    };
    ops.connected = [this] { return m_nConnectedService != kServiceNone; };
    ops.connect = [this](int reportType) { return DoConnect(reportType); };
    ops.disconnect = [this] { DoDisconnect(); };
    ops.vpn = [this](CReportConfigItem& item, std::shared_ptr<CSortedReportDataCollection>& report) {
        // The first argument switches merging on, where AddCollectData passes false for the same
        // call.
        return CollectVpnData(true, &item, report.get());
    };
    MergeConsolidationMember(*this, collection, firstMember, ops);
}

void CKVFNetworkDataCollector::BuildMarketingQuery(const CReportConfigItem& item, std::string& request,
                                                   const std::string& filterTerm) {
    CTime from;
    CTime to;
    const std::string window = ComputeTimeWindow(item, ' ', from, to);
    // Marketing queries take a single pass: what BuildStatQuery puts into `next` is not used. The
    // query depends on m_nAppIdFeatureLevel, so the firewall service has to be connected first.
    int pass = 0;
    int next = kStatPassDone;
    request = BuildStatQuery(item, window, ' ', m_nAppIdFeatureLevel, pass, next);
    if (!filterTerm.empty()) request += " filter " + filterTerm;
    request += " \n";
}

// Collects the application risk report with five fixed queries, spread over four reports in the
// collection. The tables and icons come over the status service, then the connection changes to
// the firewall service for the queries. A failed write or a missing first line ends the run; the
// reports filed until then stay.
void CKVFNetworkDataCollector::CollectMarketingReportData(CReportCollection* collection) {
    const CSocketAbort::Scope abortScope(m_pAbort);
    LOG("==> CollectMarketingReportData\n");
    if (collection == nullptr || m_pApplianceConfig == nullptr || m_pReportConfigList == nullptr ||
        m_pReportConfigList->empty() || m_pReportConfigList->front() == nullptr) {
        LOG("<== CollectMarketingReportData\n");
        return;
    }
    // Filed before anything is known, so that a failed connection also has a visible report to put
    // its error in.
    auto first = std::make_shared<CSortedReportDataCollection>();
    collection->Reports().push_back(first);
    collection->SetApplicationRiskReport(1);
    const std::string description = m_pApplianceConfig->GetDescription().CStr();
    auto connectionFailed = [&](const CStatus& status) {
        AddConnectionFailure(*first, description, status);
        LOG("<== CollectMarketingReportData() FAILED, Error 0x%x (%s)\n", status.Code(), status.Text().CStr());
    };

    if (m_nConnectedService == kServiceNone) {
        const CStatus connected = DoConnect(kReportTypeApplianceStatus);
        if (!connected.IsOk()) return connectionFailed(connected);
    }
    (void)QueryApplicationDataBaseInformation();
    (void)QueryFavIconImageList();
    const int iconSerial = static_cast<int>(m_pApplianceConfig->GetIconSerial());
    first->SetIconSerial(iconSerial);
    // The queries need the firewall service, but the block below connects only when nothing is
    // open; a status session left by the look-ups has to go first.
    DoDisconnect();
    if (m_nConnectedService == kServiceNone) {
        const CStatus connected = DoConnect(kReportTypeAppId);
        if (!connected.IsOk()) return connectionFailed(connected);
    }

    CReportConfigItem& item = *m_pReportConfigList->front();
    AddMarketingHeadline(*collection, *first, item);

    std::shared_ptr<CSortedReportDataCollection> target = first;
    for (int query = 1; query <= 5; ++query) {
        std::string request;
        // The queries count from 1 and the table of terms from 0.
        BuildMarketingQuery(item, request, kMarketingTermsRSeries[query - 1]);
        LOG("Request: %s\n", request.c_str());
        CStatus status = WriteCommand(request.c_str());
        if (!status.IsOk()) {
            LOG("FAILED, Code = 0x%x (%d)\n", status.Code(), status.Code());
            target->Add(MakeCommunicationErrorReport("", status));
            DoDisconnect();
            return;
        }
        CBasicString line;
        status = ReadLineWithLongTimeout(line);
        if (!status.IsOk()) {
            LOG("Response: FAILED, Code = 0x%x (%d)\n", status.Code(), status.Code());
            target->Add(MakeCommunicationErrorReport("", status));
            DoDisconnect();
            return;
        }
        if (line.Compare("- Unknown Command", -1, 17) == 0) {
            LOG("Error: %s\n", EscapedExcerpt(line.CStr()).c_str());
            target->Add(MakeCommunicationErrorReport(line.CStr(), CStatus(2, "%s", line.CStr())));
            return;
        }
        // The first reply has no IPS rules table beside the database.
        CMarketingReplyParser parser(*this, item, query, *target, *first, query != 1, item.GetAnonymizeIP() != 0);
        // Reads until the parser recognises the end of the reply or a read fails; End runs in both
        // cases before the next query starts.
        while (ReadLine(line).IsOk()) {
            if (!parser.Line(line.CStr())) break;
        }
        parser.End();
        // Has to come before the switch below, which replaces `target`. At this point it is the
        // report opened after query 2.
        if (query == 3) CollectRiskRating(target.get());
        // Queries 1 and 2 share the first report. A new one is opened after each of 2, 3 and 4, so
        // 3, 4 and 5 get one each; only the one for query 3 carries the configured item.
        if (query >= 2 && query <= 4) {
            target = NewReport(*collection, iconSerial, query == 2 ? &item : nullptr);
            // Replaces the time NewReport took from the collection with an empty one.
            target->SetReportTime(tm{});
            collection->Reports().push_back(target);
        }
    }
    CloseIfConnected();
    LOG("<== CollectMarketingReportData\n");
}
