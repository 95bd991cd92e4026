// rsim: the R-Series appliance simulator, run by hand, by scripts and by the
// test fixtures.
//
//   rsim [--address A] [--ports real|auto|spoe=N,fwl=N,...] [--scenario FILE]
//        [--transcript FILE] [--idle S] [--connections N] [--read-limit S]
//        [--bulk-rows N] [--bulk-appid-mb M] [--pki DIR]
//   rsim --selftest [--address A] [--ports real|auto]
//
// Serving: listens on a loopback address (127.0.0.1 by default) on the
// appliances' real ports (807 single point of entry, 688 application
// statistics, 801 status, 814 VPN control, 850 threat detection) or on ports
// the kernel chooses ("auto", for runs without root), and prints
//   ca <file>
//   READY <address> spoe=807 fwl=688 ctl=801 vpn=814 avd=850
// (the test CA that signed its certificate must be trusted by the client).
// It ends by itself after S seconds without a connection (--idle, 30) or
// once N connections have ended (--connections), or on SIGTERM/SIGINT.
// --pki names the folder of a test PKI that another process made (a test's
// own, so that its client trusts this simulator); else one is made here.
// Exit code 0, or 2 for bad arguments or a port that cannot be had.
//
// --selftest: without --address it leases an address of its own on
// loopback; real ports when it may bind them, else "auto". Prints one line
// per check and "N passed, M failed"; exit code 0 when none failed.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "rsim/RsimProbe.h"
#include "rsim/RsimServer.h"
#include "testpeer/LoopbackAddress.h"
#include "tlspeer/TestPki.h"

namespace {

int g_wakeDescriptor = -1;

void OnSignal(int) {
    if (g_wakeDescriptor >= 0) {
        const char byte = 's';
        [[maybe_unused]] const ssize_t written = write(g_wakeDescriptor, &byte, 1);
    }
}

int Usage(const std::string& why) {
    std::fprintf(stderr,
                 "rsim: %s\nusage: rsim [--address A] [--ports real|auto|spoe=N,fwl=N,ctl=N,vpn=N,avd=N] "
                 "[--scenario FILE] [--transcript FILE] [--idle S] [--connections N] [--read-limit S] "
                 "[--bulk-rows N] [--bulk-appid-mb M] [--pki DIR]\n       rsim --selftest [--address A] [--ports real|auto]\n",
                 why.c_str());
    return 2;
}

bool ReadNumber(const std::string& text, long low, long high, long& out) {
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && out >= low && out <= high;
}

// "real", "auto" or a list "spoe=N,fwl=N,..." over the real ports.
bool ParsePorts(const std::string& text, std::array<uint16_t, rsim::kServiceCount>& ports) {
    ports = rsim::kRealPorts;
    if (text == "real") return true;
    if (text == "auto") {
        ports.fill(0);
        return true;
    }
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
        const size_t equals = item.find('=');
        long port = 0;
        if (equals == std::string::npos || !ReadNumber(item.substr(equals + 1), 0, 65535, port)) return false;
        bool known = false;
        for (rsim::Service service : rsim::kServices) {
            if (item.substr(0, equals) == rsim::ServiceName(service)) {
                ports[static_cast<int>(service)] = static_cast<uint16_t>(port);
                known = true;
            }
        }
        if (!known) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    rsim::ServerOptions options;
    std::string scenarioFile;
    std::string portsText;
    bool selfTest = false;
    long bulkRows = 0;
    long bulkMegabytes = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--selftest") {
            selfTest = true;
            continue;
        }
        if (i + 1 >= argc) return Usage("missing value after " + option);
        const std::string value = argv[++i];
        long number = 0;
        if (option == "--address") {
            options.address = value;
        } else if (option == "--ports") {
            portsText = value;
            if (!ParsePorts(value, options.ports)) return Usage("bad ports " + value);
        } else if (option == "--scenario") {
            scenarioFile = value;
        } else if (option == "--pki") {
            if (!tlspeer::UseExistingTestPki(value)) return Usage("no test PKI in " + value);
        } else if (option == "--transcript") {
            options.transcriptFile = value;
        } else if (option == "--idle" || option == "--connections" || option == "--read-limit" ||
                   option == "--bulk-rows" || option == "--bulk-appid-mb") {
            if (!ReadNumber(value, option == "--connections" || option == "--bulk-rows" || option == "--bulk-appid-mb" ? 0 : 1,
                            option == "--bulk-rows" ? 10000000 : 1000000, number)) {
                return Usage("bad value for " + option);
            }
            if (option == "--idle") options.idleSeconds = static_cast<int>(number);
            if (option == "--connections") options.maxConnections = static_cast<int>(number);
            if (option == "--read-limit") options.readLimitSeconds = static_cast<int>(number);
            if (option == "--bulk-rows") bulkRows = number;
            if (option == "--bulk-appid-mb") bulkMegabytes = number;
        } else {
            return Usage("unknown option " + option);
        }
    }

    if (selfTest) {
        std::unique_ptr<testpeer::LoopbackAddress> lease;
        rsim::SelfTestOptions test;
        bool addressGiven = false;
        for (int i = 1; i < argc; ++i) addressGiven = addressGiven || std::string(argv[i]) == "--address";
        if (addressGiven) {
            test.address = options.address;
        } else {
            lease = std::make_unique<testpeer::LoopbackAddress>();
            test.address = lease->Text();
        }
        test.ports = options.ports;
        if (portsText.empty() && !testpeer::RealPortsUsable(test.address)) test.ports.fill(0);
        std::printf("rsim self-check on %s\n", test.address.c_str());
        return rsim::RunSelfTest(test, stdout) == 0 ? 0 : 1;
    }

    rsim::Scenario scenario = rsim::DefaultScenario();
    if (!scenarioFile.empty()) {
        std::ifstream file(scenarioFile, std::ios::binary);
        if (!file) return Usage("cannot read " + scenarioFile);
        std::ostringstream text;
        text << file.rdbuf();
        std::string error;
        if (!rsim::ParseScenario(text.str(), scenario, error)) return Usage(scenarioFile + ": " + error);
    }
    if (bulkRows > 0 || bulkMegabytes > 0) {
        rsim::MakeBulk(scenario, static_cast<int>(bulkRows), static_cast<int>(bulkMegabytes));
        options.recordReplies = false;
    }

    rsim::Server server(std::move(scenario), options);
    std::string error;
    if (!server.Open(error)) return Usage(error);
    std::printf("ca %s\n%s\n", tlspeer::TestPki().caFile.c_str(), server.ReadyLine().c_str());
    std::fflush(stdout);
    // The signal handler only writes to the server's own wake-up pipe.
    int wake[2];
    if (pipe(wake) == 0) {
        g_wakeDescriptor = wake[1];
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
        std::thread watcher([&server, reader = wake[0]] {
            char byte = 0;
            while (read(reader, &byte, 1) < 0 && errno == EINTR) {
            }
            if (byte == 's') server.Stop();
        });
        server.Run();
        OnSignal(0);  // ends the watcher
        watcher.join();
    } else {
        server.Run();
    }
    std::printf("done: %d connections\n", server.Connections());
    std::printf("tls: %d full handshakes, %d resumed\n", server.FullHandshakes(), server.ResumedHandshakes());
    return 0;
}
