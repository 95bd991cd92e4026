#pragma once

// Helpers shared by the stream tests: a connected AF_UNIX socket pair whose
// far end the test drives with raw calls, and a descriptor double that
// counts every read and write.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "mp2iolib/Desc.h"
#include "status/Status.h"

namespace streamtest {

inline std::string Text(const CStatus& status) { return status.Text().CStr(); }

// One end goes into a socket object (which then owns it); the test keeps the other.
class SocketPair {
public:
    SocketPair() {
        int fds[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            m_ours = fds[0];
            m_peer = fds[1];
        }
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
    ~SocketPair() { ClosePeer(); }

    bool IsValid() const { return m_ours >= 0 && m_peer >= 0; }
    int Ours() const { return m_ours; }

    void Send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = send(m_peer, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    // Everything that has arrived, without waiting.
    std::string Available() {
        std::string out;
        char buffer[65536];
        for (;;) {
            const ssize_t n = recv(m_peer, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) break;
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }
    // Reads until the other end closes.
    std::string UntilClosed() {
        std::string out;
        char buffer[65536];
        for (;;) {
            const ssize_t n = recv(m_peer, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }
    void ClosePeer() {
        if (m_peer >= 0) close(m_peer);
        m_peer = -1;
    }

private:
    int m_ours = -1;
    int m_peer = -1;
};

// A descriptor double: reads are served from scripted chunks (code 15 when
// none is left), writes are recorded call by call. `maxWrite` limits each
// write, `writesBeforeFailure` makes the write after that many fail.
class FakeDesc : public CDesc {
public:
    explicit FakeDesc(int bufferSize) : CDesc(-1), m_bufferSize(bufferSize) {
        m_readable = 1;
        m_writable = 1;
    }
    int DefaultBufferSize() override { return m_bufferSize; }
    void SetWritable(int on) { m_writable = on; }
    CStatus Read(void* buffer, int length, int& count, int /*flags*/) override {
        count = 0;
        ++reads;
        readLengths.push_back(length);
        if (chunks.empty()) return CStatus(15);
        std::string& chunk = chunks.front();
        const int n = std::min(length, static_cast<int>(chunk.size()));
        std::memcpy(buffer, chunk.data(), static_cast<size_t>(n));
        chunk.erase(0, static_cast<size_t>(n));
        if (chunk.empty()) chunks.pop_front();
        count = n;
        return CStatus(0);
    }
    CStatus Write(const void* buffer, int length, int& count, int /*flags*/) override {
        count = 0;
        if (writesBeforeFailure == 0) return CStatus(11, "fake: write refused");
        if (writesBeforeFailure > 0) --writesBeforeFailure;
        const int n = std::min(length, maxWrite);
        writes.push_back(n);
        written.append(static_cast<const char*>(buffer), static_cast<size_t>(n));
        count = n;
        return CStatus(0);
    }

    std::deque<std::string> chunks;
    int reads = 0;
    std::vector<int> readLengths;
    std::vector<int> writes;
    std::string written;
    int maxWrite = INT_MAX;
    int writesBeforeFailure = -1;

private:
    int m_bufferSize;
};

}  // namespace streamtest
