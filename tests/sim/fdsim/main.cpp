// fdsim: the central management service's import exchange, run by hand.
//
//   fdsim [--address A] [--port N] [--login L] [--password P]
//         [--failure NAME] [--connections N]
//
// Listens on a loopback address (127.0.0.1 by default; port 0 lets the
// kernel choose), prints "ca <file>" (the test CA to trust while it runs)
// and "listening <address>:<port>", serves the example listing and prints
// each connection's transcript with the password masked. Failure names:
// none, refuse-ssl, other-name-cert, self-signed-cert, refuse-master,
// drop-in-ranges, clusters-fail, refuse-status. Exit code 0 when every
// connection passed, 1 when one failed, 2 for bad arguments.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fdsim/FdSim.h"

namespace {

int Usage(const char* why) {
    std::fprintf(stderr,
                 "fdsim: %s\nusage: fdsim [--address A] [--port N] [--login L] [--password P] [--failure NAME] "
                 "[--connections N]\n",
                 why);
    return 2;
}

bool ReadNumber(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && out >= low && out <= high;
}

}  // namespace

int main(int argc, char** argv) {
    std::string address = "127.0.0.1";
    long port = 0;
    long connections = 1;
    fdsim::Scenario scenario;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return Usage(("missing value after " + option).c_str());
        const char* value = argv[++i];
        if (option == "--address") {
            address = value;
        } else if (option == "--port") {
            if (!ReadNumber(value, 0, 65535, port)) return Usage("bad port");
        } else if (option == "--login") {
            scenario.login = value;
        } else if (option == "--password") {
            scenario.password = value;
        } else if (option == "--failure") {
            if (!fdsim::ParseFailure(value, scenario.failure)) return Usage("unknown failure");
        } else if (option == "--connections") {
            if (!ReadNumber(value, 1, 1000000, connections)) return Usage("bad connection count");
        } else {
            return Usage(("unknown option " + option).c_str());
        }
    }

    signal(SIGPIPE, SIG_IGN);
    const mgmsim::Script script = fdsim::BuildScript(scenario);
    mgmsim::LoopbackListener listener;
    std::string error;
    if (!listener.Open(address, static_cast<uint16_t>(port), error)) return Usage(error.c_str());
    std::printf("ca %s\n", tlspeer::TestPki().caFile.c_str());
    std::printf("listening %s\n", listener.Endpoint().c_str());
    std::fflush(stdout);

    int failed = 0;
    for (long n = 0; n < connections; ++n) {
        const int accepted = listener.Accept(std::chrono::hours(24), -1);
        if (accepted < 0) return 1;
        mgmsim::Channel channel(accepted, -1);
        const mgmsim::Outcome outcome = mgmsim::RunScript(script, channel);
        std::printf("%s", fdsim::MaskPasswords(outcome.transcript).c_str());
        std::printf("%s\n", outcome.passed ? "PASS" : ("FAIL - " + outcome.failure).c_str());
        std::fflush(stdout);
        if (!outcome.passed) ++failed;
    }
    return failed == 0 ? 0 : 1;
}
