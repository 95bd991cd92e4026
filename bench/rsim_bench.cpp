// The appliance simulator in bulk mode: what serving a large statistics reply
// or application-id file costs the simulator and a bare TLS + deflate reader.
// The collector benchmarks read the same replies through the program's own
// classes; this is their floor.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>

#include "BulkRsim.h"
#include "rsim/ProbeClient.h"

namespace {

// A bulk simulator on 127.0.0.1 (kernel-chosen ports) and one logged-in
// connection to `service`.
struct BulkSession {
    BulkSession(int rows, int megabytes, rsim::Service service) : sim(rows, megabytes) {
        error = sim.error;
        if (!sim.opened) return;
        rsim::SessionRequest request;
        request.address = sim.address;
        request.port = sim.Port(service);
        request.service = service;
        std::string loginReply;
        error = rsim::OpenSession(client, request, loginReply);
    }
    ~BulkSession() { client.Close(); }

    // Sends `command`, reads up to the line that begins with `last`; bytes read.
    size_t Read(const std::string& command, const std::string& last) {
        std::string line;
        size_t bytes = 0;
        if (!client.Send(command, error)) return 0;
        while (client.ReadLine(line, error)) {
            bytes += line.size();
            if (line.rfind(last, 0) == 0) break;
        }
        return bytes;
    }

    BulkRsim sim;
    rsim::ProbeClient client;
    std::string error;
};

void BM_StatisticsReply(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    BulkSession session(rows, 0, rsim::Service::kFwl);
    if (!session.error.empty()) {
        state.SkipWithError(session.error.c_str());
        return;
    }
    const std::string query = "stat2 days 7 7 tables app " + std::to_string(rows) + " user " + std::to_string(rows) + " \n";
    size_t bytes = 0;
    for (auto _ : state) bytes += session.Read(query, ".");
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2 * rows);
}
BENCHMARK(BM_StatisticsReply)->Arg(1000)->Arg(65535)->UseRealTime()->Unit(benchmark::kMillisecond);

// One short command and its one-line reply: the round trip every collector step pays.
void BM_ShortCommand(benchmark::State& state) {
    BulkSession session(0, 0, rsim::Service::kFwl);
    if (!session.error.empty()) {
        state.SkipWithError(session.error.c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(session.Read("getfeaturelevel\n", "+"));
}
BENCHMARK(BM_ShortCommand)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ApplicationFile(benchmark::State& state) {
    BulkSession session(0, static_cast<int>(state.range(0)), rsim::Service::kCtl);
    if (!session.error.empty()) {
        state.SkipWithError(session.error.c_str());
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) bytes += session.Read("showappfile files/appid.csv\n", "+ file sent");
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ApplicationFile)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
