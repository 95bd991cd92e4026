#pragma once

// Input for the fuzz targets of stream parsers: a descriptor that serves the
// fuzzer's bytes in reads of varying sizes, so that every split of a line
// across reads is tried, and a descriptor stream over it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "mp2iolib/mp2io.h"

class ChunkedDesc : public CDesc {
public:
    using NextChunk = std::function<size_t()>;

    // `eofText`: the message of the end-of-input status (code 15), or none.
    ChunkedDesc(const uint8_t* data, size_t size, NextChunk next, int bufferSize, const char* eofText = nullptr)
        : CDesc(-1), m_data(data), m_size(size), m_next(std::move(next)), m_bufferSize(bufferSize), m_eofText(eofText) {
        m_readable = 1;
    }
    int DefaultBufferSize() override { return m_bufferSize; }
    CStatus Read(void* buffer, int length, int& count, int /*flags*/) override {
        count = 0;
        if (m_position == m_size) return m_eofText != nullptr ? CStatus(15, "%s", m_eofText) : CStatus(15);
        const size_t n = std::min({static_cast<size_t>(length), m_size - m_position, m_next()});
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
    NextChunk m_next;
    int m_bufferSize;
    const char* m_eofText;
};

// Mostly long reads, every third one tiny, from a small generator.
inline ChunkedDesc::NextChunk SeededChunks(uint32_t seed) {
    return [seed]() mutable -> size_t {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % 3 == 0 ? 1 + (seed >> 8) % 7 : 1 + (seed >> 4) % 70000;
    };
}

inline ChunkedDesc::NextChunk FixedChunks(size_t chunk) {
    return [chunk] { return chunk; };
}

class ChunkedStream : public CMP2DescStream {
public:
    explicit ChunkedStream(CDesc* desc) : CMP2DescStream(desc) {}
    CStatus CloseDescriptor() override { return CStatus(0); }
};
