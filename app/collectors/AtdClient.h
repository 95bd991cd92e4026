#pragma once

// CAtdClient: the second management-protocol connection of the R-Series
// collector, to the appliance's threat-detection service ("AVD"), through
// the single point of entry or directly on its own port. The connection
// negotiates TLS with compression ("dosslcompress"), verified against the
// trust setting and the configured host, before the login line is sent;
// the login reply may carry the service's protocol value ("prot-value=N"),
// which decides how a refused query ends. Then each QueryQuarantineFiles
// asks for the details of one file.
//
// Ownership: the client owns its socket stream, TLS plug-in and context;
// the line streams are detached before the socket stream goes. The
// appliance item is borrowed (address and credentials). Writes no log
// lines: the login line carries the password. One thread uses a client.

#include "core/MaliciousFileRecord.h"
#include "mp2iolib/PassStream.h"
#include "status/Status.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class CApplianceConfigItem;
class CMP2SocketStream;
class CSSLClientCtx;
class CSSLCompressPlugin;

class CAtdClient {
public:
    // The ports are those of the single point of entry and of the service.
    explicit CAtdClient(CApplianceConfigItem* appliance, uint16_t spoePort = 807, uint16_t atdPort = 850);
    ~CAtdClient();
    CAtdClient(const CAtdClient&) = delete;
    CAtdClient& operator=(const CAtdClient&) = delete;

    // Via the single point of entry, then once more directly; the status of
    // the last attempt. `address` is a host address, optionally with ":port".
    [[nodiscard]] CStatus Connect(const std::string& address);
    [[nodiscard]] CStatus ConnectOnce(const std::string& address, bool viaSpoe);
    void Disconnect();
    bool IsConnected() const { return m_bConnected; }
    int ProtValue() const { return m_nProtValue; }

    // The details of the file `key`: code 0 with the record when the
    // service found it; code 2 when it did not, when the reply ended before
    // its status line, or when not logged in; a failed read's status with
    // what was parsed up to then.
    std::pair<CStatus, CMaliciousFileRecord> QueryQuarantineFiles(const std::string& key);

private:
    CStatus WriteFlushed(const std::string& text);
    CStatus ReadLine(std::string& line);
    void ReleaseConnection();

    CApplianceConfigItem* m_pApplianceConfig;  // not owned
    bool m_bConnected = false;
    std::unique_ptr<CMP2SocketStream> m_pSocket;
    std::unique_ptr<CSSLCompressPlugin> m_pSSLPlugin;
    std::shared_ptr<CSSLClientCtx> m_pSSLCtx;  // the process's context, shared
    CMP2LineStream m_inStream;
    CMP2LineStream m_outStream;
    int32_t m_nProtValue = 0;
    uint16_t m_nSpoePort;
    uint16_t m_nAtdPort;
};
