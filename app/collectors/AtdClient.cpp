/*
 * Opens a line-based connection, switches it to TLS, logs in and then asks for one file at a time.
 * Connect tries ConnectOnce by the single point of entry and then directly; a failed attempt goes
 * through ReleaseConnection, so the next starts from nothing. Commands leave through WriteFlushed,
 * which renews the request deadline, and replies come back through ReadLine. The protocol value
 * found in the login reply is handed to the parser of each query.
 */
#include "collectors/AtdClient.h"

#include "collectors/AtdReply.h"
#include "core/ApplianceConfigItem.h"
#include "mp2iolib/DescStream.h"
#include "mp2iolib/SockAddr.h"
#include "mp2sslio/SSLCompressPlugin.h"
#include "mp2sslio/SSLCtx.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// The decimal number right after "prot-value=", 0 when there is none.
int32_t ParseProtValue(const std::string& reply) {
    static const char kName[] = "prot-value=";
    const size_t at = reply.find(kName);
    if (at == std::string::npos) return 0;
    // The array size includes the terminating zero, hence the minus one: in "+OK prot-value=8"
    // this points at the 8.
    const char* begin = reply.c_str() + at + sizeof kName - 1;
    // strtol would accept leading blanks and a sign, so the first character must be a digit.
    if (*begin < '0' || *begin > '9') return 0;
    errno = 0;
    const long value = std::strtol(begin, nullptr, 10);
    return errno == ERANGE || value > INT32_MAX ? 0 : static_cast<int32_t>(value);
}

}  // namespace

CAtdClient::CAtdClient(CApplianceConfigItem* appliance, uint16_t spoePort, uint16_t atdPort)
    : m_pApplianceConfig(appliance), m_nSpoePort(spoePort), m_nAtdPort(atdPort) {}

CAtdClient::~CAtdClient() {
    Disconnect();
    ReleaseConnection();
}

// Can be called in any state, also with nothing open or after a half-finished connect. Buffered
// output is discarded before the close. It leaves m_bConnected alone, which is why Disconnect
// resets the flag itself.
void CAtdClient::ReleaseConnection() {
    if (m_pSocket) {
        (void)m_outStream.ResetBuffer();
        if (CMP2Buffer* pending = m_pSocket->GetWriteBuffer()) pending->Clear();
        (void)m_pSocket->Close();
    }
    (void)m_inStream.ResetBuffer();
    (void)m_inStream.Attach(nullptr);
    (void)m_outStream.SetOutput(nullptr);
    // The order follows the borrowed pointers: the line streams have let go of the socket, the
    // socket refers to the plug-in, and the plug-in was built on the context. Each user goes
    // before what it uses.
    m_pSocket.reset();
    m_pSSLPlugin.reset();
    m_pSSLCtx.reset();
}

void CAtdClient::Disconnect() {
    if (!m_bConnected) return;
    ReleaseConnection();
    m_bConnected = false;
}

CStatus CAtdClient::WriteFlushed(const std::string& text) {
    if (m_pSocket == nullptr || m_outStream.GetOutput() == nullptr) return CStatus(2, "Not connected");
    // Each command starts a request whose reply must be complete in time.
    m_pSocket->SetRequestDeadline(m_pSocket->ReceiveTimeout());
    CStatus status = m_outStream.Write(text.c_str());
    if (status.IsOk()) status = m_outStream.Flush(1, 0);
    return status;
}

CStatus CAtdClient::ReadLine(std::string& line) {
    // Cleared up front so that callers who ignore the status never see the previous reply; a read
    // that yields nothing shows as an empty line.
    line.clear();
    if (m_pSocket == nullptr || m_inStream.GetInput() == nullptr) return CStatus(2, "Not connected");
    CBasicString text;
    const CStatus status = m_inStream.ReadLine(text);
    line = text.CStr();
    return status;
}

CStatus CAtdClient::Connect(const std::string& address) {
    CStatus status = ConnectOnce(address, true);
    // Any failure leads to the second attempt, a refused login included. If the address carries
    // its own port, both attempts go to that port and differ just in the opening commands.
    if (!status.IsOk()) status = ConnectOnce(address, false);
    return status;
}

CStatus CAtdClient::ConnectOnce(const std::string& address, bool viaSpoe) {
    // An open connection is kept and reported as success, whatever address is passed; call
    // Disconnect first to reach another one.
    if (m_bConnected) return CStatus(0);
    if (m_pApplianceConfig == nullptr) return CStatus(2, "INVALID CONFIGURATION, NO APPLIANCE CONFIGURED");
    std::string endpointText = address;
    if (endpointText.find(':') == std::string::npos) {
        // With the default ports, "host" becomes "host:807" for the single point of entry and
        // "host:850" for the direct way.
        endpointText += ":" + std::to_string(viaSpoe ? m_nSpoePort : m_nAtdPort);
    }
    // The certificate must name the host the administrator configured.
    const std::string configured = m_pApplianceConfig->GetAddress().CStr();
    // Without a colon find returns npos, and substr then keeps the whole text.
    const std::string verifyHost = configured.substr(0, configured.find(':'));

    ReleaseConnection();
    // A name that neither resolved nor reads as an address reaches no host.
    CSockAddrIN endpoint;
    if (const CStatus parsed = endpoint.SetAddress(endpointText.c_str()); !parsed.IsOk()) {
        return CStatus(2, "Could not connect to %s: %s", endpointText.c_str(), parsed.Text().CStr());
    }
    m_pSocket = std::make_unique<CMP2SocketStream>();
    m_pSocket->SetNoDelay(1);
    m_pSocket->SetRequestDeadline(m_pSocket->ReceiveTimeout());
    CStatus status = m_pSocket->Connect(&endpoint, -1);
    if (!status.IsOk()) {
        ReleaseConnection();
        return CStatus(2, "Could not connect to %s: %s", endpointText.c_str(), status.Text().CStr());
    }
    (void)m_inStream.Attach(m_pSocket.get());
    (void)m_outStream.SetOutput(m_pSocket.get());
    m_outStream.SetAutoFlush(1);

    std::string line;
    if (viaSpoe) {
        status = m_outStream.Write("CMD");
        if (status.IsOk()) status = m_outStream.Write("VER");
        if (status.IsOk()) status = m_outStream.Flush(1, 0);
        // The content of this reply is not examined; the read just has to succeed before the
        // service is selected.
        status = ReadLine(line);
        if (!status.IsOk()) {
            ReleaseConnection();
            return status;
        }
        // Goes out with the "dosslcompress" line below, in one write.
        (void)m_outStream.Write("AVD");
    }

    (void)WriteFlushed("dosslcompress\n");
    (void)ReadLine(line);
    // The read status is ignored above because the first character decides: plus starts TLS, while
    // an empty line or a minus ends the attempt.
    if (!line.empty() && line[0] == '+') {
        if (!m_pSSLCtx) m_pSSLCtx = CSSLClientCtx::Shared();
        m_pSSLPlugin = std::make_unique<CSSLCompressPlugin>(m_pSSLCtx.get());
        m_pSSLPlugin->SetVerifyHost(verifyHost.c_str());
        m_pSSLPlugin->SetSessionReuse("AVD");
        if (!m_pSocket->SetPlugin(m_pSSLPlugin.get()).IsOk()) {
            // Copied before ReleaseConnection, which destroys the plug-in that holds the text.
            const CBasicString problem = m_pSSLPlugin->CertificateProblem();
            ReleaseConnection();
            if (!problem.IsEmpty()) return CStatus(2, "SSL Plugin failed: %s", problem.CStr());
            return CStatus(2, "SSL Plugin failed");
        }
    } else if (line.empty() || line[0] == '-') {
        ReleaseConnection();
        return CStatus(2, "SSL Handshake failed");
    } else {
        const bool noTls = m_pSSLPlugin && m_pSocket->GetPlugin() == m_pSSLPlugin.get() && m_pSSLPlugin->Handle() == nullptr;
        ReleaseConnection();
        return CStatus(2, noTls ? "SSL Handshake failed" : "Connection to ATD Protection UI refused");
    }

    (void)ReadLine(line);
    // The line read just before is dropped. The credentials are sent from here on, once the
    // plug-in is in place, so they do not travel ahead of TLS.
    const std::string user = m_pApplianceConfig->GetUsername().CStr();
    const std::string password = m_pApplianceConfig->GetPassword().CStr();
    // A line break would end the login line early and send the rest as commands.
    if (HasLineBreak(user) || HasLineBreak(password)) {
        ReleaseConnection();
        return CStatus(2, "Connection to ATDProtectionUI REFUSED");
    }
    (void)WriteFlushed("login " + user + " " + password + "\n");
    std::string reply;
    (void)ReadLine(reply);
    if (reply.empty() || reply[0] != '+') {
        ReleaseConnection();
        return CStatus(2, "Connection to ATDProtectionUI REFUSED");
    }
    // A reply without the value gives 0, which the query parser treats like the older services.
    m_nProtValue = ParseProtValue(reply);
    m_bConnected = true;
    return CStatus(0);
}

std::pair<CStatus, CMaliciousFileRecord> CAtdClient::QueryQuarantineFiles(const std::string& key) {
    if (!m_bConnected) return {CStatus(2), CMaliciousFileRecord()};
    // The key comes from the appliance's own rows; it must not add a command.
    if (HasLineBreak(key)) return {CStatus(2), CMaliciousFileRecord()};
    CStatus status = WriteFlushed("atdquarantinefilequery " + key + "\n");
    if (!status.IsOk()) return {status, CMaliciousFileRecord()};
    CAtdQuarantineReply reply(m_nProtValue);
    std::string line;
    for (;;) {
        status = ReadLine(line);
        // A failed read, an empty line or a line starting with a dot ends the reply. Feed can end
        // it sooner, after a refusal from a service that sends nothing more. Reading up to the
        // true end matters because leftover lines would be taken as the answer to the next query.
        if (!status.IsOk() || line.empty() || line[0] == '.') break;
        if (!reply.Feed(line)) break;
    }
    // The record is returned whatever the status, so callers must check the code before relying on
    // it.
    return {reply.Result(status), reply.Record()};
}
