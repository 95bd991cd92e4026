// Reply lines come from appliances and files: whatever the bytes and however
// the reads split them, the line stream must hand out every byte exactly once,
// in order, except the 32768 bytes of a line too long to keep, and must never
// touch memory outside its buffers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mp2iolib/mp2io.h"

namespace {

// Serves the input in reads whose sizes follow a small generator.
class ChunkedDesc : public CDesc {
public:
    ChunkedDesc(const uint8_t* data, size_t size, uint32_t seed) : CDesc(-1), m_data(data), m_size(size), m_seed(seed) {
        m_readable = 1;
    }
    int DefaultBufferSize() override { return 32768; }
    CStatus Read(void* buffer, int length, int& count, int /*flags*/) override {
        count = 0;
        if (m_position == m_size) return CStatus(15);
        m_seed = m_seed * 1103515245u + 12345u;
        const size_t limit = (m_seed >> 16) % 3 == 0 ? 1 + (m_seed >> 8) % 7 : 1 + (m_seed >> 4) % 70000;
        const size_t n = std::min({static_cast<size_t>(length), m_size - m_position, limit});
        std::memcpy(buffer, m_data + m_position, n);
        m_position += n;
        count = static_cast<int>(n);
        return CStatus(0);
    }
    CStatus Write(const void* /*buffer*/, int /*length*/, int& count, int /*flags*/) override {
        count = 0;
        return CStatus(2);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    uint32_t m_seed;
};

class ChunkedStream : public CMP2DescStream {
public:
    explicit ChunkedStream(CDesc* desc) : CMP2DescStream(desc) {}
    CStatus CloseDescriptor() override { return CStatus(0); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t seed = 0;
    std::memcpy(&seed, data, 4);
    data += 4;
    size -= 4;

    ChunkedDesc desc(data, size, seed);
    ChunkedStream stream(&desc);
    CMP2LineStream reader;
    (void)reader.Attach(&stream);
    size_t offset = 0;
    int lines = 0;
    CBasicString line;
    for (;;) {
        CStatus status = reader.ReadLine(line);
        if (status.Code() == 15) break;
        if (status.Code() == 2) {  // an over-long line: its first 32768 bytes are dropped
            offset += CMP2BufferedPassStream::kMaxSize;
            if (offset > size || line.Length() != 0) std::abort();
            continue;
        }
        if (!status.IsOk()) std::abort();
        const size_t length = static_cast<size_t>(line.Length());
        if (length == 0 || length > static_cast<size_t>(CMP2LineStream::kMaxLineLength) || offset + length > size ||
            std::memcmp(line.CStr(), data + offset, length) != 0) {
            std::abort();
        }
        // A line ends at its line feed, unless the data ended or the line was cut at the maximum.
        const bool ended = line.CStr()[length - 1] == '\n';
        if (!ended && offset + length != size && length != static_cast<size_t>(CMP2LineStream::kMaxLineLength)) {
            std::abort();
        }
        offset += length;
        ++lines;
    }
    if (offset != size || reader.GetLineCount() != lines) std::abort();
    (void)reader.Attach(nullptr);
    return 0;
}
