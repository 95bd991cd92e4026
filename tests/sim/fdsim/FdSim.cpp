/*
 * Builds the service's half of one import conversation as an ordered list of expected and sent
 * lines, and lets a failure value choose where that list is altered or cut short. One table ties
 * each failure value to its name, and the name lookup, the parser and the full list all read it,
 * so they cannot disagree. The script is complete before the connection it serves is played.
 * Passwords enter it in clear, and masking happens later, on finished transcript text.
 */
#include "fdsim/FdSim.h"

#include <array>

namespace fdsim {

namespace {

struct FailureInfo {
    EFailure failure;
    const char* name;
};

// The size is written out, so a new failure needs a row and a larger count. A count above the
// number of rows would leave entries with a null name, which ParseFailure would then compare with
// a string.
constexpr std::array<FailureInfo, 8> kFailures{{
    {EFailure::kNone, "none"},
    {EFailure::kRefuseSsl, "refuse-ssl"},
    {EFailure::kOtherNameCert, "other-name-cert"},
    {EFailure::kSelfSignedCert, "self-signed-cert"},
    {EFailure::kRefuseMaster, "refuse-master"},
    {EFailure::kDropInRanges, "drop-in-ranges"},
    {EFailure::kClustersFail, "clusters-fail"},
    {EFailure::kRefuseStatus, "refuse-status"},
}};

// A body reply: "+ OK", the lines, ".", and the final reply when there is one.
std::string Body(const std::vector<std::string>& lines, const char* finalReply) {
    // Lines "a" and "b" with the final reply "+ OK" become "+ OK\na\nb\n.\n+ OK\n"; a null
    // finalReply ends the text after the "." line.
    std::string text = "+ OK\n";
    for (const std::string& line : lines) text += line + "\n";
    text += ".\n";
    if (finalReply != nullptr) text += std::string(finalReply) + "\n";
    return text;
}

}  // namespace

const char* FailureName(EFailure failure) {
    for (const FailureInfo& info : kFailures) {
        if (info.failure == failure) return info.name;
    }
    return "?";
}

// Matches exactly, including case, and leaves `failure` untouched when no name fits.
bool ParseFailure(const std::string& name, EFailure& failure) {
    for (const FailureInfo& info : kFailures) {
        if (name == info.name) {
            failure = info.failure;
            return true;
        }
    }
    return false;
}

const std::vector<EFailure>& AllFailures() {
    static const std::vector<EFailure> all = [] {
        std::vector<EFailure> out;
        for (const FailureInfo& info : kFailures) out.push_back(info.failure);
        return out;
    }();
    return all;
}

Listing ExampleListing() {
    Listing listing;
    listing.ranges = {"12|Berlin", "7|Munich", "0|x", "solo"};
    listing.clusters = {"HA_12|primary", "Edge_7", "HA_99|orphan", "nounderscore|x"};
    listing.status = {"fw1_HA_12 192.0.2.5|x", "fw2_Edge_7 198.51.100.7", "bad_line"};
    return listing;
}

mgmsim::Script BuildScript(const Scenario& scenario) {
    using mgmsim::ServerCert;
    mgmsim::Script script;
    script.ExpectLine("ssl");
    if (scenario.failure == EFailure::kRefuseSsl) {
        return script.SendLine("- SSL not available").ExpectClose();
    }
    script.SendLine("+ OK");
    if (scenario.failure == EFailure::kOtherNameCert || scenario.failure == EFailure::kSelfSignedCert) {
        // The client must end the connection before it sends a credential.
        return script
            .HandshakeFails(scenario.failure == EFailure::kOtherNameCert ? ServerCert::kOtherName
                                                                         : ServerCert::kSelfSigned)
            .ExpectClose();
    }
    script.Handshake().SendLine("+ ready");
    script.Command("getpub", {"- unknown"});
    script.ExpectLinePrefix("challenge ").SendLine("+ 6f1d0c2a");
    // The two blanks matter to MaskPasswords as well: it looks for them first to find where the
    // login ends.
    script.ExpectLine("master " + scenario.login + "  " + scenario.password);
    if (scenario.failure == EFailure::kRefuseMaster) {
        return script.SendLine("- Access denied|bad credentials").ExpectClose();
    }
    // The service leaves TLS right after the login reply.
    script.SendLine("+ OK").DropTls();
    script.Command("showmcversion", {"+ 4.2"});
    script.ExpectLine("showranges");
    if (scenario.failure == EFailure::kDropInRanges) {
        // The division rounds down: the four example ranges give "12|Berlin" and "7|Munich". No
        // "." line follows them, so the client meets the end of the stream while it still expects
        // body lines.
        std::vector<std::string> half(scenario.listing.ranges.begin(),
                                      scenario.listing.ranges.begin() +
                                          static_cast<std::ptrdiff_t>(scenario.listing.ranges.size() / 2));
        std::string text = "+ OK\n";
        for (const std::string& line : half) text += line + "\n";
        return script.Send(text).Close();
    }
    script.Send(Body(scenario.listing.ranges, "+ OK"));
    script.ExpectLine("showclusters");
    // The body is complete in both cases and only the reply after "." differs, so a client that
    // stops reading at "." would miss the failure.
    script.Send(Body(scenario.listing.clusters, scenario.failure == EFailure::kClustersFail ? "- cluster list failed"
                                                                                              : "+ OK"));
    // A client whose listing failed still holds the connection and says goodbye.
    if (scenario.failure == EFailure::kClustersFail) return script.Command("quit", {"+ bye"}).ExpectClose();
    script.ExpectLine("showstatus");
    if (scenario.failure == EFailure::kRefuseStatus) {
        script.SendLine("- status not available");
    } else {
        script.Send(Body(scenario.listing.status, nullptr));
    }
    return script.ExpectClose();
}

std::string MaskPasswords(const std::string& transcript) {
    static const std::string kMaster = "C: master ";
    std::string out;
    size_t start = 0;
    while (start < transcript.size()) {
        size_t end = transcript.find('\n', start);
        if (end == std::string::npos) end = transcript.size();
        std::string line = transcript.substr(start, end - start);
        if (line.compare(0, kMaster.size(), kMaster) == 0) {
            // "master <login>  <password>": everything after the login's field gap.
            size_t gap = line.find("  ", kMaster.size());
            // A single blank is accepted when there is no double one, so a login line in the wrong
            // form is masked too.
            if (gap == std::string::npos) gap = line.find(' ', kMaster.size());
            if (gap != std::string::npos) {
                // The blanks before the password are kept: "C: master root  fd-secret" becomes "C:
                // master root  ********". The mask has a fixed length, so it does not show how
                // long the password was.
                const size_t from = line.find_first_not_of(' ', gap);
                line = line.substr(0, from == std::string::npos ? line.size() : from) + "********";
            }
        }
        out += line;
        // The newline is put back only where there was one, so text without a final line end keeps
        // its shape.
        if (end < transcript.size()) out += '\n';
        start = end + 1;
    }
    return out;
}

Service::Service(const Scenario& scenario) : m_peer(BuildScript(scenario)) {}

}  // namespace fdsim
