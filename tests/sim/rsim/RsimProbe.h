#pragma once

// The simulator's own check, independent of the client classes it serves:
// a probe client on raw sockets, OpenSSL (verifying the test CA and the
// address) and zlib walks the whole first application-statistics exchange
// through the single point of entry (both connections, 26 steps) with and
// without compression, each service's handshake via the single point of
// entry and directly, and a few faults; after each exchange it compares the
// simulator's transcript with the lines it expects. One line per check
// ("ok - name" or "FAIL - name: why"), then "N passed, M failed".

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "rsim/RsimScenario.h"

namespace rsim {

struct SelfTestOptions {
    std::string address = "127.0.0.1";
    // 0: the kernel chooses.
    std::array<uint16_t, kServiceCount> ports = kRealPorts;
};

// Runs every check, writing to `out`; the number of failed checks.
int RunSelfTest(const SelfTestOptions& options, std::FILE* out);

}  // namespace rsim
