// Reading line-oriented replies the way the collectors do: a CMP2LineStream
// over a CMP2SocketStream, 200k lines of 80 bytes (16 MB) sent by a raw
// loopback peer. A second case reads the same lines from memory, to separate
// the streams' own cost from the kernel's.
//
// Each iteration also runs a plain reader over the same bytes (receives
// into its buffer, memchr for the line end, the line copied into a
// std::string), so the ratio is measured in one run on the same machine load.
//
// Reported: bytes_per_second (MB/s) and ns_per_line of the line stream,
// plain_ns_per_line, and speed_vs_plain (plain time / line-stream time; 1.0
// would be as fast as the plain reader).
//
// BM_ReadLinesLoopback is the row to judge the line stream by: its plain
// reader receives at most 32 KiB per call, as the socket stream's read
// buffer does. BM_ReadLinesLoopbackPlain64KiB, for information only, lets the
// plain reader take 64 KiB per call: over loopback the receive size alone
// moves the figure (fewer calls, and the peer and reader settle into a
// slower rhythm less often), which says nothing about the streams.
// The goals, judged in the labels: at least 0.6x the plain reader over
// loopback (the 32 KiB row) and 0.7x in memory.

#include "mp2iolib/mp2io.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "testpeer/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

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

// The plain reader: `fill(buffer, size)` returns the bytes read, 0 at the end.
template <size_t kSize, typename Fill>
int PlainReadLines(Fill&& fill) {
    std::unique_ptr<char[]> buffer(new char[kSize]);
    std::string line;
    size_t begin = 0;
    size_t end = 0;
    int lines = 0;
    for (;;) {
        const char* newline = static_cast<const char*>(std::memchr(buffer.get() + begin, '\n', end - begin));
        if (newline != nullptr) {
            const size_t next = static_cast<size_t>(newline - buffer.get()) + 1;
            line.assign(buffer.get() + begin, next - begin);
            benchmark::DoNotOptimize(line.data());
            begin = next;
            ++lines;
            continue;
        }
        if (begin > 0) {
            std::memmove(buffer.get(), buffer.get() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        const size_t got = fill(buffer.get() + end, kSize - end);
        if (got == 0) break;
        end += got;
    }
    if (end > begin) ++lines;
    return lines;
}

// `goal`: the least speed_vs_plain the row must reach, judged in its label
// (0 for a row kept for information).
void Report(benchmark::State& state, size_t payloadSize, double ourSeconds, double plainSeconds, double goal = 0,
            const char* what = "") {
    const double lines = static_cast<double>(state.iterations()) * kLines;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(payloadSize));
    state.counters["ns_per_line"] = ourSeconds * 1e9 / lines;
    state.counters["plain_ns_per_line"] = plainSeconds * 1e9 / lines;
    const double speed = ourSeconds > 0 ? plainSeconds / ourSeconds : 0;
    state.counters["speed_vs_plain"] = speed;
    char label[160];
    if (goal > 0) {
        std::snprintf(label, sizeof label, "%sgoal >= %.1fx the plain reader: %s", what, goal,
                      speed >= goal ? "met" : "NOT met");
    } else {
        std::snprintf(label, sizeof label, "%s", what);
    }
    state.SetLabel(label);
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Both readers start their clocks once the peer's first bytes are queued, so
// neither is timed waiting for the peer to accept and begin (the socket
// stream's connect would otherwise hide part of that wait).
void WaitReadable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    (void)poll(&entry, 1, 5000);
}

// Sends the payload to the next connection on the listener.
std::thread SendOnce(testpeer::Listener& listener, const std::string& payload) {
    return std::thread([&] {
        const int accepted = listener.Accept(std::chrono::seconds(5));
        if (accepted < 0) return;
        testpeer::Connection connection(accepted);
        std::string error;
        (void)connection.WriteAll(payload, std::chrono::seconds(30), error);
        connection.Close();
    });
}

// `plainReceive`: the most the plain reader takes per receive.
template <size_t plainReceive>
void ReadLinesLoopback(benchmark::State& state, double goal, const char* what) {
    const std::string payload = MakePayload();
    testpeer::Listener listener;
    CSockAddrIN address(listener.Endpoint().c_str());
    double ourSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        // The plain reader over its own connection to the same peer.
        std::thread plainSender = SendOnce(listener, payload);
        int plainLines = 0;
        {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(listener.Port());
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
                WaitReadable(fd);
                const Clock::time_point start = Clock::now();
                plainLines = PlainReadLines<plainReceive>([fd](char* into, size_t size) -> size_t {
                    for (;;) {
                        const ssize_t got = recv(fd, into, size, 0);
                        if (got >= 0) return static_cast<size_t>(got);
                        if (errno != EINTR) return 0;
                    }
                });
                plainSeconds += Seconds(start);
            }
            if (fd >= 0) close(fd);
        }
        plainSender.join();

        std::thread sender = SendOnce(listener, payload);
        CMP2SocketStream stream;
        CMP2LineStream reader;
        int lines = 0;
        if (stream.Connect(&address, 5).IsOk() && reader.Attach(&stream).IsOk()) {
            WaitReadable(stream.Descriptor());
            const Clock::time_point start = Clock::now();
            CBasicString line;
            while (reader.ReadLine(line).IsOk()) ++lines;
            ourSeconds += Seconds(start);
        }
        sender.join();
        (void)reader.Attach(nullptr);
        (void)stream.Close();
        if (lines != kLines || plainLines != kLines) {
            state.SkipWithError("lines lost");
            break;
        }
    }
    Report(state, payload.size(), ourSeconds, plainSeconds, goal, what);
}
void BM_ReadLinesLoopback(benchmark::State& state) {
    ReadLinesLoopback<32768>(state, 0.6, "plain reader receives 32 KiB per call; ");
}
void BM_ReadLinesLoopbackPlain64KiB(benchmark::State& state) {
    ReadLinesLoopback<65536>(state, 0, "for information: plain reader receives 64 KiB per call");
}
BENCHMARK(BM_ReadLinesLoopback)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ReadLinesLoopbackPlain64KiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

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
    double ourSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        size_t position = 0;
        Clock::time_point start = Clock::now();
        const int plainLines = PlainReadLines<65536>([&](char* to, size_t size) -> size_t {
            const size_t n = std::min(size, payload.size() - position);
            std::memcpy(to, payload.data() + position, n);
            position += n;
            return n;
        });
        plainSeconds += Seconds(start);

        MemoryDesc desc(payload);
        MemoryStream stream(&desc);
        CMP2LineStream reader;
        (void)reader.Attach(&stream);
        CBasicString line;
        int lines = 0;
        start = Clock::now();
        while (reader.ReadLine(line).IsOk()) ++lines;
        ourSeconds += Seconds(start);
        (void)reader.Attach(nullptr);
        if (lines != kLines || plainLines != kLines) {
            state.SkipWithError("lines lost");
            break;
        }
    }
    Report(state, payload.size(), ourSeconds, plainSeconds, 0.7);
}
BENCHMARK(BM_ReadLinesMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
