/*
 * Runs the simulator as a child process and learns from its READY line where it listens. Start
 * writes the scenario into a temporary folder, builds the command line and fills in the address
 * and ports that Endpoint uses; TranscriptLines reads the file the child writes into the same
 * folder.
 */
#include "rsim/RsimProcess.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testpeer/LoopbackAddress.h"
#include "tlspeer/TestPki.h"

namespace rsim {

// The child is stopped first, since it may still be writing into the folder. The error_code
// overload keeps a failed removal from throwing out of the destructor.
RsimProcess::~RsimProcess() {
    m_process.Stop();
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

bool RsimProcess::Start(const std::string& program, const Options& options, std::string& error) {
    // A further Start keeps the folder and overwrites the scenario file. An empty TMPDIR counts as
    // unset; mkdtemp replaces the X characters in `pattern` itself.
    if (m_dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tabulon-rsim-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            error = "mkdtemp failed";
            return false;
        }
        m_dir = pattern;
    }
    const std::string scenarioFile = m_dir + "/scenario.json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the child starts.
    std::ofstream(scenarioFile, std::ios::binary | std::ios::trunc) << options.scenario;
    const bool real = options.realPorts && testpeer::RealPortsUsable(options.address);
    std::vector<std::string> args = {"--address",    options.address,
                                     "--ports",      real ? "real" : "auto",
                                     "--scenario",   scenarioFile,
                                     "--transcript", m_dir + "/transcript.jsonl",
                                     "--idle",       std::to_string(options.idleSeconds),
                                     "--connections", std::to_string(options.connections),
                                     "--pki",        tlspeer::TestPki().dir};
    args.insert(args.end(), options.extraArguments.begin(), options.extraArguments.end());
    if (!m_process.Start(program, args, std::chrono::seconds(20), error)) return false;
    // READY <address> spoe=N fwl=N ctl=N vpn=N avd=N
    const std::vector<std::string>& words = m_process.ReadyWords();
    if (words.size() != 1 + kServiceCount) {
        error = "unexpected READY line: " + m_process.Output();
        return false;
    }
    m_address = words[0];
    // The words must come in the order of the Service values: the port of service i is read from
    // word i + 1.
    for (Service service : kServices) {
        const int i = static_cast<int>(service);
        const std::string prefix = std::string(ServiceName(service)) + "=";
        if (words[1 + i].rfind(prefix, 0) != 0) {
            error = "unexpected READY line: " + m_process.Output();
            return false;
        }
        m_ports[i] = static_cast<uint16_t>(std::stoul(words[1 + i].substr(prefix.size())));
    }
    return true;
}

std::string RsimProcess::Endpoint(Service service) const {
    return m_address + ":" + std::to_string(Port(service));
}

std::vector<std::string> RsimProcess::TranscriptLines() const {
    std::vector<std::string> lines;
    // A file that is not there yet gives an empty list, not an error.
    std::ifstream file(m_dir + "/transcript.jsonl");
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

}  // namespace rsim
