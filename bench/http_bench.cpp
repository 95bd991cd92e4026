// A 50 MiB response body over loopback through CHTTPClient::get, plain and
// TLS, from the scripted origin (raw sockets and OpenSSL). One iteration is
// one whole request: connect, handshake, request, read to the close, split
// header and body. The target for plain HTTP is 300 MB/s or more.
//
// Reported: bytes_per_second (body bytes).

#include <benchmark/benchmark.h>

#include "httpsim/HttpSim.h"
#include "support/HTTPClient.h"
#include "tlspeer/TestPki.h"

namespace {

void BM_HttpGet50MiB(benchmark::State& state) {
    const bool tls = state.range(0) != 0;
    httpsim::Origin origin(tls);
    origin.Route("/big", httpsim::PatternBody(httpsim::kBigBodySize));
    CHTTPClient client(true);
    client.SetTrustFile(tlspeer::TestPki().caFile);
    const std::string url = origin.Url("/big");
    for (auto _ : state) {
        if (!client.get(url, "")) {
            state.SkipWithError(client.GetErrorText().c_str());
            break;
        }
        if (client.StatusCode() != 200) {
            state.SkipWithError("failed response");
            break;
        }
    }
    // Outside the timing: the caller's copy of the body is not the client's cost.
    if (client.GetResponseContent().size() != httpsim::kBigBodySize) state.SkipWithError("short body");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(httpsim::kBigBodySize));
    state.SetLabel(tls ? "tls" : "plain");
}
BENCHMARK(BM_HttpGet50MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
