// Management-protocol replies come from the network: whatever the bytes and
// however the reads split them, every reply must parse to a status, never
// crash or read out of bounds, and what it gives must follow the grammar.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/LineReader.h"
#include "config/MgmReply.h"
#include "mp2iolib/mp2io.h"
#include "ChunkedInput.h"

namespace {

// Bars up to the first NUL: the parts the error chain is cut into.
int Parts(const CBasicString& text) {
    int parts = 1;
    for (const char* c = text.CStr(); *c != '\0'; ++c) parts += *c == '|' ? 1 : 0;
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t seed = 0;
    std::memcpy(&seed, data, 4);
    ChunkedDesc desc(data + 4, size - 4, SeededChunks(seed), 32768, "peer closed connection");
    ChunkedStream stream(&desc);
    CMP2LineStream reader;
    (void)reader.Attach(&stream);

    for (int replies = 0; replies < 1000; ++replies) {
        CBasicString line;
        if (!ReadWholeLine(reader, line).IsOk()) break;
        if (line.Length() > CMP2LineStream::kMaxSize) std::abort();
        CStatus reply(1);
        CBasicString body("stale");
        const CStatus status = MgmParseReply(reader, line, reply, body);
        CBasicString text(line);
        text.Trim(" \t\r\n");
        const char marker = text.CStr()[0];
        const bool known = marker == '+' || marker == '=' || marker == '-' || marker == '$';
        if (!known) {
            if (status.Code() != 2 || reply.Code() != 2 || std::strncmp(status.Text().CStr(), "Protocol Error: (", 17) != 0) {
                std::abort();
            }
            if (!body.IsEmpty()) std::abort();
            continue;
        }
        if (!status.IsOk()) {
            // A body that broke off: the failure is the reply too.
            if (marker != '=' && marker != '$') std::abort();
            if (reply.Code() != status.Code()) std::abort();
            break;
        }
        if (marker == '+' || marker == '=') {
            if (reply.Code() != 0) std::abort();
            // The text from the third character on (a text that is empty shows the code's text).
            const CBasicString expected = text.Mid(2);
            if (expected.CStr()[0] != '\0' && !(reply.Text() == expected.CStr())) std::abort();
        } else if (reply.Code() != 2 || reply.EntryCount() != Parts(text)) {
            std::abort();
        }
        if (marker == '+' || marker == '-') {
            if (!body.IsEmpty()) std::abort();
        } else if (!body.IsEmpty()) {
            // Body lines end with CR LF; a line feed never stands alone.
            const char* b = body.CStr();
            const int length = body.Length();
            if (length < 2 || b[length - 2] != '\r' || b[length - 1] != '\n') std::abort();
            for (int i = 0; i < length; ++i) {
                if (b[i] == '\n' && (i == 0 || b[i - 1] != '\r')) std::abort();
            }
        }
    }
    (void)reader.Attach(nullptr);
    return 0;
}
