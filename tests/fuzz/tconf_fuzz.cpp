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
#include "ChunkedInput.h"

namespace {

CStatus ParseInto(TConf& conf, const uint8_t* data, size_t size, size_t chunk, int layer) {
    ChunkedDesc desc(data, size, FixedChunks(chunk), 16384);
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
