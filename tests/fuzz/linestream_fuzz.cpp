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
#include "ChunkedInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t seed = 0;
    std::memcpy(&seed, data, 4);
    data += 4;
    size -= 4;

    ChunkedDesc desc(data, size, SeededChunks(seed), 32768);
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
