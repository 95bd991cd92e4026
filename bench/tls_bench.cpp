// Reading line-oriented replies over TLS the way the collectors do: a
// CMP2LineStream over a CMP2SocketStream with the TLS plugin, plain or with
// deflate inside TLS. The peer (raw OpenSSL and zlib, on loopback) answers
// each request with 2000 lines; one iteration is one request.
//
// Reported: bytes_per_second (MB/s) and ns_per_line.
//
// And a connection with a full TLS handshake against one that resumes the
// session of an earlier one, both to the same server in each iteration.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "mp2iolib/DescStream.h"
#include "mp2iolib/PassStream.h"
#include "mp2sslio/SSLCompressPlugin.h"
#include "mp2sslio/SSLCtx.h"
#include "mp2sslio/SSLSessionCache.h"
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

// One connection to `listener` as a collector makes it: a new context and
// plugin, the handshake, one line each way (which brings the server's
// session tickets), closed without a close message. Its wall time in µs, or
// a negative value when it failed; `resumed` says whether it resumed.
double ConnectOnce(testpeer::Listener& listener, const char* scope, bool& resumed) {
    using namespace std::chrono;
    bool served = false;
    std::thread server([&] {
        const int accepted = listener.Accept(seconds(5));
        if (accepted < 0) return;
        tlspeer::TlsServer tls;
        testpeer::Connection connection(accepted);
        std::string error;
        served = tls.Handshake()(connection, error) && tls.Echo(5)(connection, error);
    });
    const auto start = steady_clock::now();
    bool ok = false;
    {
        CSSLClientCtx context(tlspeer::TestPki().caFile.c_str());
        CSSLPlugin plugin(&context);
        plugin.SetSessionReuse(scope);
        CStreamSocket socket;
        CSockAddrStorage address(listener.Endpoint().c_str());
        int count = 0;
        char reply[5];
        ok = socket.Connect(&address, 5).IsOk() && socket.SetPlugin(&plugin).IsOk() &&
             socket.Send("ping\n", 5, count, 0, 5).IsOk() && socket.Receive(reply, 5, count, 0, 5).IsOk();
        resumed = plugin.Resumed();
        (void)socket.Close();
    }
    const double micros = duration<double, std::micro>(steady_clock::now() - start).count();
    server.join();
    return ok && served ? micros : -1;
}

// A full handshake (no session kept) and a resumed one to the same server in
// each iteration; the counters are their mean wall times and the ratio.
void BM_HandshakeFullAndResumed(benchmark::State& state) {
    testpeer::Listener listener;
    sslsessions::Clear();
    bool resumed = false;
    if (ConnectOnce(listener, "bench", resumed) < 0) {  // the session to resume
        state.SkipWithError("first connection failed");
        return;
    }
    double full = 0, again = 0;
    for (auto _ : state) {
        const double f = ConnectOnce(listener, "", resumed);
        if (f < 0 || resumed) {
            state.SkipWithError("full handshake failed");
            break;
        }
        const double r = ConnectOnce(listener, "bench", resumed);
        if (r < 0 || !resumed) {
            state.SkipWithError("no resumption");
            break;
        }
        full += f;
        again += r;
    }
    sslsessions::Clear();
    const double n = static_cast<double>(state.iterations());
    if (n == 0 || again == 0) return;
    state.counters["full_us"] = full / n;
    state.counters["resumed_us"] = again / n;
    state.counters["resumed_per_full"] = again / full;
}

BENCHMARK(BM_HandshakeFullAndResumed)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
