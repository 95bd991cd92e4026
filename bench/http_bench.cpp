// A 50 MiB response body over loopback through CHTTPClient::get, plain and
// TLS, kept in memory or written to a file, from the scripted origin (raw
// sockets and OpenSSL). One iteration is one whole request: connect,
// handshake, request, read to the end of the body. The target for plain
// HTTP is 300 MB/s or more.
//
// Reported: bytes_per_second (body bytes); peak_rss_growth_MiB, how far the
// process's peak resident size rose during the last request above what was
// resident before it (the kernel's high-water mark, reset first through
// /proc/self/clear_refs): about the body's size when it is kept in memory,
// a few MiB when it is written to a file.

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "httpsim/HttpSim.h"
#include "support/HTTPClient.h"
#include "tlspeer/TestPki.h"

namespace {

// "VmHWM" or "VmRSS" of this process, in KiB; -1 when unknown.
long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

// Resets the peak to the current resident size; false when the kernel cannot.
bool ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

void BM_HttpGet50MiB(benchmark::State& state) {
    const bool tls = state.range(0) != 0;
    httpsim::Origin origin(tls);
    origin.Route("/big", httpsim::PatternBody(httpsim::kBigBodySize));
    CHTTPClient client(true);
    client.SetTrustFile(tlspeer::TestPki().caFile);
    const std::string url = origin.Url("/big");
    const bool toFile = state.range(1) != 0;
    const std::string file = "/tmp/tabulon-bench-http-" + std::to_string(getpid()) + ".bin";
    long growth = -1;
    for (auto _ : state) {
        state.PauseTiming();
        // The previous body is released before the next request measures.
        (void)client.get(origin.Url("/none"), "");
        const bool reset = ResetPeak();
        const long before = StatusKiB("VmRSS");
        state.ResumeTiming();
        if (!client.get(url, toFile ? file : "")) {
            state.SkipWithError(client.GetErrorText().c_str());
            break;
        }
        if (client.StatusCode() != 200) {
            state.SkipWithError("failed response");
            break;
        }
        state.PauseTiming();
        if (reset && before >= 0) growth = StatusKiB("VmHWM") - before;
        state.ResumeTiming();
    }
    // Outside the timing: the caller's copy of the body is not the client's cost.
    if (!toFile && client.GetResponseContent().size() != httpsim::kBigBodySize) state.SkipWithError("short body");
    std::remove(file.c_str());
    if (growth >= 0) state.counters["peak_rss_growth_MiB"] = static_cast<double>(growth) / 1024.0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(httpsim::kBigBodySize));
    state.SetLabel(std::string(tls ? "tls" : "plain") + (toFile ? ", to a file" : ", to memory"));
}
BENCHMARK(BM_HttpGet50MiB)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
