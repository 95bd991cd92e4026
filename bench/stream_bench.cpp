// Reading line-oriented replies the way the collectors do: a CMP2LineStream
// over a CMP2SocketStream, 200k lines of 80 bytes (16 MB) sent by a raw
// loopback peer. A second case reads the same lines from memory, to separate
// the streams' own cost from the kernel's.
//
// Reported: bytes_per_second (MB/s) and ns_per_line.

#include "mp2iolib/mp2io.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "testpeer/Loopback.h"

namespace {

constexpr int kLines = 200000;
constexpr int kLineLength = 80;  // including the line feed

std::string MakePayload() {
    std::string payload;
    payload.reserve(static_cast<size_t>(kLines) * kLineLength);
    std::string line(kLineLength - 1, ' ');
    for (int i = 0; i < kLines; ++i) {
        for (int j = 0; j < kLineLength - 1; ++j) line[static_cast<size_t>(j)] = static_cast<char>('!' + (i + j) % 90);
        payload += line;
        payload += '\n';
    }
    return payload;
}

void Report(benchmark::State& state, size_t payloadSize) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(payloadSize));
    state.counters["ns_per_line"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLines,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReadLinesLoopback(benchmark::State& state) {
    const std::string payload = MakePayload();
    testpeer::Listener listener;
    CSockAddrIN address(listener.Endpoint().c_str());
    for (auto _ : state) {
        std::thread sender([&] {
            const int accepted = listener.Accept(std::chrono::seconds(5));
            if (accepted < 0) return;
            testpeer::Connection connection(accepted);
            std::string error;
            (void)connection.WriteAll(payload, std::chrono::seconds(30), error);
            connection.Close();
        });
        CMP2SocketStream stream;
        CMP2LineStream reader;
        int lines = 0;
        if (stream.Connect(&address, 5).IsOk() && reader.Attach(&stream).IsOk()) {
            CBasicString line;
            while (reader.ReadLine(line).IsOk()) ++lines;
        }
        sender.join();
        (void)reader.Attach(nullptr);
        (void)stream.Close();
        if (lines != kLines) {
            state.SkipWithError("lines lost");
            break;
        }
    }
    Report(state, payload.size());
}
BENCHMARK(BM_ReadLinesLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

// Serves the payload in socket-sized reads without a kernel underneath.
class MemoryDesc : public CDesc {
public:
    explicit MemoryDesc(const std::string& data) : CDesc(-1), m_data(data) { m_readable = 1; }
    int DefaultBufferSize() override { return 32768; }
    CStatus Read(void* buffer, int length, int& count, int /*flags*/) override {
        count = std::min(length, static_cast<int>(m_data.size() - m_position));
        if (count == 0) return CStatus(15);
        std::memcpy(buffer, m_data.data() + m_position, static_cast<size_t>(count));
        m_position += static_cast<size_t>(count);
        return CStatus(0);
    }
    CStatus Write(const void*, int, int& count, int) override {
        count = 0;
        return CStatus(2);
    }

private:
    const std::string& m_data;
    size_t m_position = 0;
};

class MemoryStream : public CMP2DescStream {
public:
    explicit MemoryStream(CDesc* desc) : CMP2DescStream(desc) {}
    CStatus CloseDescriptor() override { return CStatus(0); }
};

void BM_ReadLinesMemory(benchmark::State& state) {
    const std::string payload = MakePayload();
    for (auto _ : state) {
        MemoryDesc desc(payload);
        MemoryStream stream(&desc);
        CMP2LineStream reader;
        (void)reader.Attach(&stream);
        CBasicString line;
        int lines = 0;
        while (reader.ReadLine(line).IsOk()) ++lines;
        (void)reader.Attach(nullptr);
        if (lines != kLines) {
            state.SkipWithError("lines lost");
            break;
        }
    }
    Report(state, payload.size());
}
BENCHMARK(BM_ReadLinesMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
