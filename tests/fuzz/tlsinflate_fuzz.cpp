// The data inside a compressed TLS stream comes from the appliance: the
// plugin's inflate step must turn any bytes, however the TLS reads split them,
// into a clean failure or data, and must give back exactly what a peer
// deflated. The bytes are served from memory in place of TLS records.
//
// First byte: bit 0 set = round trip (the rest is deflated as the peer does,
// one sync-flushed unit per piece, and must come back unchanged); clear = the
// rest is the compressed stream itself. Bits 1-7 seed the read sizes.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mp2sslio/SSLCompressPlugin.h"
#include "ChunkedInput.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

class MemoryCompressPlugin : public CSSLCompressPlugin {
public:
    MemoryCompressPlugin(const std::string& bytes, ChunkedDesc::NextChunk next)
        : CSSLCompressPlugin(nullptr), m_bytes(bytes), m_next(std::move(next)) {}
    CStatus Open() { return StartStreams(); }

protected:
    // A closed connection at the end, as TLS reports one.
    int ReadCompressed(void* buffer, int length) override {
        if (m_position == m_bytes.size()) return 0;
        const size_t n = std::min({static_cast<size_t>(length), m_bytes.size() - m_position, m_next()});
        std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        return static_cast<int>(n);
    }

private:
    std::string m_bytes;
    size_t m_position = 0;
    ChunkedDesc::NextChunk m_next;
};

// What the peer sends: raw deflate, level 9, one sync flush per piece.
std::string DeflatePieces(const uint8_t* data, size_t size, uint32_t seed) {
    z_stream stream{};
    Check(deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK);
    std::string out;
    unsigned char buffer[4096];
    ChunkedDesc::NextChunk pieces = SeededChunks(seed);
    size_t position = 0;
    while (position < size) {
        const size_t n = std::min(size - position, pieces());
        stream.next_in = const_cast<uint8_t*>(data + position);
        stream.avail_in = static_cast<unsigned>(n);
        do {
            stream.next_out = buffer;
            stream.avail_out = sizeof buffer;
            const int result = deflate(&stream, Z_SYNC_FLUSH);
            Check(result == Z_OK || result == Z_BUF_ERROR);
            out.append(reinterpret_cast<char*>(buffer), sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
        position += n;
    }
    deflateEnd(&stream);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 256 * 1024) return 0;
    const bool roundTrip = (data[0] & 1) != 0;
    const uint32_t seed = data[0] >> 1;
    ++data;
    --size;

    const std::string sent = roundTrip ? DeflatePieces(data, size, seed * 7919u + 1) : std::string(
                                                                                            reinterpret_cast<const char*>(data), size);
    MemoryCompressPlugin plugin(sent, SeededChunks(seed));
    Check(plugin.Open().IsOk());

    std::string received;
    ChunkedDesc::NextChunk readSizes = SeededChunks(seed * 31u + 7);
    unsigned char buffer[70000];
    for (int reads = 0;; ++reads) {
        if (reads % 5 == 4) Check(plugin.Pending() >= 0);
        const int length = static_cast<int>(std::min(sizeof buffer, readSizes()));
        const int got = plugin.Read(buffer, length, 0);
        if (got <= 0) {
            // A failure says why; the end of the input is a clean close.
            if (got < 0) Check(!plugin.ErrorText(got).IsEmpty());
            break;
        }
        Check(got <= length);
        received.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
        // Raw deflate expands at most about 1032 times.
        Check(received.size() <= sent.size() * 1040 + 1040);
    }
    if (roundTrip) Check(received == std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
