#pragma once

// The simulator as a process for one test: started on the test's own
// loopback address with a scenario file, the test's PKI (so that the client
// under test trusts it) and a transcript in a temporary folder of its own;
// it ends by itself (idle time-out, connection count) or when the fixture
// goes.
//
//     testpeer::LoopbackAddress address;
//     rsim::RsimProcess sim;
//     rsim::RsimProcess::Options options;
//     options.address = address.Text();
//     options.scenario = R"({"featureLevel": 2})";
//     ASSERT_TRUE(sim.Start(TABULON_RSIM, options, error)) << error;
//     ... connect to sim.Address() : sim.Port(rsim::Service::kSpoe) ...
//     EXPECT_EQ(sim.Wait(std::chrono::seconds(20)), 0);
//     ... sim.TranscriptLines() ...
//
// Thread-safety: one thread uses a fixture.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "rsim/RsimScenario.h"
#include "testpeer/SimProcess.h"

namespace rsim {

class RsimProcess {
public:
    struct Options {
        std::string address = "127.0.0.1";
        std::string scenario = "{}";  // the scenario's JSON text
        // False: ports the kernel chooses (runs without root); true: the
        // appliances' own ports, when this process may bind them.
        bool realPorts = true;
        int idleSeconds = 10;
        int connections = 0;  // 0: no limit
        std::vector<std::string> extraArguments;
    };

    RsimProcess() = default;
    RsimProcess(const RsimProcess&) = delete;
    RsimProcess& operator=(const RsimProcess&) = delete;
    // Stops the simulator when it still runs; removes the temporary folder.
    ~RsimProcess();

    // Starts `program` (the rsim executable) and waits for READY.
    bool Start(const std::string& program, const Options& options, std::string& error);
    const std::string& Address() const { return m_address; }
    uint16_t Port(Service service) const { return m_ports[static_cast<int>(service)]; }
    // "<address>:<port>".
    std::string Endpoint(Service service) const;
    // Exit code once it ended by itself; -1 when it ran past `limit`.
    int Wait(std::chrono::milliseconds limit) { return m_process.Wait(limit); }
    int Stop() { return m_process.Stop(); }
    const std::string& Output() const { return m_process.Output(); }
    // The transcript's JSON lines so far.
    std::vector<std::string> TranscriptLines() const;

private:
    testpeer::SimProcess m_process;
    std::string m_dir;
    std::string m_address;
    std::array<uint16_t, kServiceCount> m_ports{};
};

}  // namespace rsim
