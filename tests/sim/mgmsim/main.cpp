// mgmsim: the management-protocol peer, run by hand.
//
//   mgmsim [--address A] [--port N] --script FILE [--connections N] [--wait S]
//
// Listens on a loopback address (127.0.0.1 by default; port 0 lets the
// kernel choose), prints "listening <address>:<port>" and, when the script
// uses TLS, "ca <file>" (the test CA that signed the peer's certificate, to
// be trusted by the client while this program runs). Each connection runs
// the script once. Exit code 0 when every connection passed, 1 when one
// failed, 2 for bad arguments.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "mgmsim/MgmPeer.h"
#include "mgmsim/MgmScript.h"

namespace {

int Usage(const char* why) {
    std::fprintf(stderr, "mgmsim: %s\nusage: mgmsim [--address A] [--port N] --script FILE [--connections N] [--wait S]\n",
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
    long wait = 60;
    std::string scriptFile;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return Usage(("missing value after " + option).c_str());
        const char* value = argv[++i];
        if (option == "--address") {
            address = value;
        } else if (option == "--port") {
            if (!ReadNumber(value, 0, 65535, port)) return Usage("bad port");
        } else if (option == "--script") {
            scriptFile = value;
        } else if (option == "--connections") {
            if (!ReadNumber(value, 1, 1000000, connections)) return Usage("bad connection count");
        } else if (option == "--wait") {
            if (!ReadNumber(value, 1, 86400, wait)) return Usage("bad wait");
        } else {
            return Usage(("unknown option " + option).c_str());
        }
    }
    if (scriptFile.empty()) return Usage("no script");

    std::ifstream file(scriptFile, std::ios::binary);
    if (!file) return Usage(("cannot read " + scriptFile).c_str());
    std::ostringstream text;
    text << file.rdbuf();
    mgmsim::Script script;
    std::string error;
    if (!mgmsim::ParseScript(text.str(), script, error)) return Usage((scriptFile + ": " + error).c_str());

    signal(SIGPIPE, SIG_IGN);
    mgmsim::LoopbackListener listener;
    if (!listener.Open(address, static_cast<uint16_t>(port), error)) return Usage(error.c_str());
    if (script.UsesTls()) std::printf("ca %s\n", tlspeer::TestPki().caFile.c_str());
    std::printf("listening %s\n", listener.Endpoint().c_str());
    std::fflush(stdout);

    int failed = 0;
    for (long n = 1; n <= connections; ++n) {
        const int accepted = listener.Accept(std::chrono::seconds(wait), -1);
        if (accepted < 0) {
            std::fprintf(stderr, "mgmsim: no connection within %ld s\n", wait);
            return 1;
        }
        mgmsim::Channel channel(accepted, -1);
        const mgmsim::Outcome outcome = mgmsim::RunScript(script, channel);
        if (outcome.passed) {
            std::printf("connection %ld: passed\n", n);
        } else {
            ++failed;
            std::printf("connection %ld: failed: %s\n", n, outcome.failure.c_str());
        }
        std::fflush(stdout);
    }
    return failed == 0 ? 0 : 1;
}
