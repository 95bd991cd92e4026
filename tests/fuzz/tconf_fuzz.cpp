// TConf text comes from files: whatever the bytes and however the reads split
// them, parsing must end with a status, never crash or read out of bounds,
// and reading the same text into the other layer must flag nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/TConf.h"
#include "mp2iolib/mp2io.h"

namespace {

// Serves the input in reads of a few sizes.
class ChunkedDesc : public CDesc {
public:
    ChunkedDesc(const uint8_t* data, size_t size, size_t chunk) : CDesc(-1), m_data(data), m_size(size), m_chunk(chunk) {
        m_readable = 1;
    }
    int DefaultBufferSize() override { return 16384; }
    CStatus Read(void* buffer, int length, int& count, int /*flags*/) override {
        count = 0;
        if (m_position == m_size) return CStatus(15);
        const size_t n = std::min({static_cast<size_t>(length), m_size - m_position, m_chunk});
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
    size_t m_chunk;
};

class ChunkedStream : public CMP2DescStream {
public:
    explicit ChunkedStream(CDesc* desc) : CMP2DescStream(desc) {}
    CStatus CloseDescriptor() override { return CStatus(0); }
};

CStatus ParseInto(TConf& conf, const uint8_t* data, size_t size, size_t chunk, int layer) {
    ChunkedDesc desc(data, size, chunk);
    ChunkedStream stream(&desc);
    return conf.Parse(&stream, layer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t chunk = 1 + data[0] % 64 * (data[0] & 0x80 ? 512 : 1);
    ++data;
    --size;

    TConf conf;
    const CStatus first = ParseInto(conf, data, size, chunk, 0);
    const CStatus second = ParseInto(conf, data, size, 4096, 1);
    if (first.Code() != second.Code()) std::abort();

    const TConfSectionMap& layer = conf.m_layers[1];
    for (TConfSectionMapNode* s = layer.First(); s != nullptr; s = layer.Next(s)) {
        TConfSection& section = s->GetValue();
        if (section.m_pOwner != &conf || conf.OtherLayerSection(&section) == nullptr) std::abort();
        for (TConfEntryMapNode* e = section.m_entries.First(); e != nullptr; e = section.m_entries.Next(e)) {
            const TConfEntry& entry = e->GetValue();
            if (entry.m_differs != 0 || entry.m_pOwner != &section) std::abort();
            if (!(entry.m_key == e->GetKey())) std::abort();
            CBasicString value;
            if (!section.GetValue(entry.m_key.CStr(), 0, value).IsOk()) std::abort();
        }
    }
    TConf copy(conf);
    if (copy.m_layers[0].Count() != conf.m_layers[0].Count() || copy.m_layers[1].Count() != conf.m_layers[1].Count()) {
        std::abort();
    }
    return 0;
}
