// tsim: the T-Series appliance simulator as a program, for runs by hand, by
// scripts and by the self-check.
//
//   tsim [--scenario FILE] [--transcript FILE] [--idle S] [--requests N] [--pki DIR]
//
// Serves HTTPS on 127.0.0.1 on a port the kernel chooses and prints
//   ca <file>
//   READY 127.0.0.1 <port>
// (the test CA that signed its certificate must be trusted by the client).
// Each request adds a line to the transcript (secrets masked). It ends by
// itself after S seconds without a request (--idle, 30) or after N requests
// (--requests), or on SIGTERM/SIGINT. Exit code 0, or 2 for bad arguments.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "tlspeer/TestPki.h"
#include "tsim/TsimServer.h"

namespace {

int Usage(const std::string& why) {
    std::fprintf(stderr,
                 "tsim: %s\nusage: tsim [--scenario FILE] [--transcript FILE] [--idle S] [--requests N] "
                 "[--pki DIR]\n",
                 why.c_str());
    return 2;
}

bool ReadNumber(const std::string& text, long low, long high, long& out) {
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && out >= low && out <= high;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    std::string scenarioFile;
    std::string transcriptFile;
    long idle = 30;
    long requests = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return Usage("missing value after " + option);
        const std::string value = argv[++i];
        if (option == "--scenario") {
            scenarioFile = value;
        } else if (option == "--transcript") {
            transcriptFile = value;
        } else if (option == "--pki") {
            if (!tlspeer::UseExistingTestPki(value)) return Usage("no test PKI in " + value);
        } else if (option == "--idle") {
            if (!ReadNumber(value, 1, 86400, idle)) return Usage("bad value for --idle");
        } else if (option == "--requests") {
            if (!ReadNumber(value, 0, 1000000, requests)) return Usage("bad value for --requests");
        } else {
            return Usage("unknown option " + option);
        }
    }
    tsim::Scenario scenario;
    if (!scenarioFile.empty()) {
        std::ifstream file(scenarioFile, std::ios::binary);
        if (!file) return Usage("cannot read " + scenarioFile);
        std::ostringstream text;
        text << file.rdbuf();
        std::string error;
        if (!tsim::ParseScenario(text.str(), scenario, error)) return Usage(scenarioFile + ": " + error);
    }

    // Threads started below inherit the blocked signals; main waits for them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    std::ofstream transcript;
    if (!transcriptFile.empty()) {
        transcript.open(transcriptFile, std::ios::binary | std::ios::trunc);
        if (!transcript) return Usage("cannot write " + transcriptFile);
    }
    std::mutex mutex;
    std::condition_variable changed;
    long served = 0;
    bool stopped = false;

    tsim::Server server(std::move(scenario));
    server.OnEntry([&](const tsim::TranscriptEntry& entry) {
        std::lock_guard<std::mutex> lock(mutex);
        if (transcript) transcript << entry.Line() << "\n" << std::flush;
        ++served;
        changed.notify_all();
    });
    std::thread signals([&] {
        int received = 0;
        sigwait(&stop, &received);
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
        changed.notify_all();
    });

    std::printf("ca %s\nREADY 127.0.0.1 %u\n", tlspeer::TestPki().caFile.c_str(),
                static_cast<unsigned>(server.Port()));
    std::fflush(stdout);
    {
        std::unique_lock<std::mutex> lock(mutex);
        long seen = -1;
        while (!stopped && (requests == 0 || served < requests)) {
            if (seen == served) break;  // a whole idle period without a request
            seen = served;
            changed.wait_for(lock, std::chrono::seconds(idle), [&] {
                return stopped || served != seen || (requests != 0 && served >= requests);
            });
        }
    }
    // Ends the signal thread when it still waits.
    kill(getpid(), SIGTERM);
    signals.join();
    std::printf("done: %ld requests\n", served);
    return 0;
}
