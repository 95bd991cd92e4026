#pragma once

// fdsim: the central management service's side of the appliance import, on
// mgmsim's channel, script and peer (raw sockets and OpenSSL). One
// connection runs the service's exchange:
//
//   "ssl" in plain text, "+ OK", the TLS handshake, "+ ready" over TLS;
//   "getpub" answered "- unknown"; "challenge <address> hash" answered;
//   "master <login>  <password>" (two blanks) checked against the scenario's
//   credentials and answered "+ OK"; then TLS is dropped without
//   close_notify and everything after is plain text: "showmcversion",
//   "showranges", "showclusters" (each a body up to "." and a final reply)
//   and "showstatus" (a body without a final reply); the client closes.
//
// A wrong login line ends the script (the connection closes). The failure
// switches make one step go wrong the way a broken or hostile service would.
// The transcript masks the password of every "master" line.
//
// Thread-safety: as mgmsim::Peer.

#include <memory>
#include <string>
#include <vector>

#include "mgmsim/MgmPeer.h"
#include "mgmsim/MgmScript.h"

namespace fdsim {

enum class EFailure {
    kNone,
    kRefuseSsl,        // "-" to "ssl"
    kOtherNameCert,    // a certificate for another host, from the trusted CA
    kSelfSignedCert,   // a certificate no one trusts
    kRefuseMaster,     // "-" to "master"
    kDropInRanges,     // the connection ends inside the "showranges" body
    kClustersFail,     // "showclusters" ends with a "-" final reply
    kRefuseStatus,     // "-" to "showstatus"
};

// Its name on the command line ("none", "refuse-ssl", ...); false when unknown.
const char* FailureName(EFailure failure);
bool ParseFailure(const std::string& name, EFailure& failure);
const std::vector<EFailure>& AllFailures();

struct Listing {
    // Body lines, without line ends.
    std::vector<std::string> ranges;
    std::vector<std::string> clusters;
    std::vector<std::string> status;
};

// The example listing: ranges 12 Berlin, 7 Munich, a hidden range 0 and a
// line with one field; clusters matched by their suffix and some that match
// nothing; three status lines of which one is malformed.
Listing ExampleListing();

struct Scenario {
    std::string login = "root";
    std::string password = "fd-secret";
    EFailure failure = EFailure::kNone;
    Listing listing = ExampleListing();
};

// The script of one connection.
mgmsim::Script BuildScript(const Scenario& scenario);

// `transcript` with the password part of each client "master" line replaced
// by "********".
std::string MaskPasswords(const std::string& transcript);

// One connection on 127.0.0.1 with a port the kernel chose.
class Service {
public:
    explicit Service(const Scenario& scenario);
    void Start() { m_peer.Start(); }
    bool Finish(std::chrono::milliseconds limit = std::chrono::seconds(15)) { return m_peer.Finish(limit); }
    uint16_t Port() const { return m_peer.Port(); }
    std::string Endpoint() const { return m_peer.Endpoint(); }
    std::string Failures() const { return m_peer.Failures(); }
    // What the client sent, decrypted; it holds the password as sent.
    std::string ClientText() const { return m_peer.ClientText(); }
    std::string Transcript() const { return MaskPasswords(m_peer.Transcript()); }

private:
    mgmsim::Peer m_peer;
};

}  // namespace fdsim
