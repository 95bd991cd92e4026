// Reading line-oriented replies over TLS the way the collectors do: a
// CMP2LineStream over a CMP2SocketStream with the TLS plugin, plain or with
// deflate inside TLS. The peer (raw OpenSSL and zlib, on loopback) answers
// each request with 2000 lines; one iteration is one request.
//
// Reported: bytes_per_second (MB/s) and ns_per_line.

#include <benchmark/benchmark.h>

#include <memory>

#include "mp2iolib/DescStream.h"
#include "mp2iolib/PassStream.h"
#include "mp2sslio/SSLCompressPlugin.h"
#include "mp2sslio/SSLCtx.h"
#include "testpeer/Loopback.h"
#include "tlspeer/TlsServer.h"

namespace {

constexpr int kLines = 2000;

void BM_ReadLinesTLS(benchmark::State& state) {
    const bool deflate = state.range(0) != 0;
    const int lineLength = static_cast<int>(state.range(1));  // including the line feed

    tlspeer::TlsServer tls;
    testpeer::ScriptedPeer peer;
    peer.Custom("handshake", tls.Handshake());
    if (deflate) peer.Custom("deflate", tls.StartDeflate());
    peer.Custom("serve", tls.ServeLines());
    peer.Start();

    CSSLClientCtx context(tlspeer::TestPki().caFile.c_str());
    std::unique_ptr<CSSLPlugin> plugin;
    if (deflate) {
        plugin = std::make_unique<CSSLCompressPlugin>(&context);
    } else {
        plugin = std::make_unique<CSSLPlugin>(&context);
    }
    {
        CMP2SocketStream stream;
        CSockAddrStorage address(peer.Endpoint().c_str());
        if (!stream.Connect(&address, 5).IsOk() || !stream.SetPlugin(plugin.get()).IsOk()) {
            state.SkipWithError("TLS connection failed");
            return;
        }
        CMP2LineStream lines;
        (void)lines.Attach(&stream);
        const CBasicString request("%d %d\n", kLines, lineLength);
        CBasicString line;
        for (auto _ : state) {
            if (!stream.Write(request.CStr(), request.Length()).IsOk() || !stream.Flush(1, 1).IsOk()) {
                state.SkipWithError("request failed");
                break;
            }
            for (int i = 0; i < kLines; ++i) {
                if (!lines.ReadLine(line).IsOk() || line.Length() != lineLength) {
                    state.SkipWithError("reading a line failed");
                    break;
                }
            }
        }
        (void)lines.Attach(nullptr);
        (void)stream.Close();
    }
    (void)peer.Finish();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLines * lineLength);
    state.counters["ns_per_line"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLines,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ReadLinesTLS)
    ->ArgNames({"deflate", "length"})
    ->Args({0, 80})
    ->Args({1, 80})
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
