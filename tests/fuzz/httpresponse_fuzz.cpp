// The HTTP response reader (head and body split, Content-Length, chunked
// and gzip framing), the proxy's CONNECT reply and the resolution of a
// Location value, on arbitrary server text.
//
// Input: the first byte picks the piece size the response is fed in (low
// three bits; 0 = at once) and raw mode (high bit); the rest is the
// response, which is also used as a CONNECT reply and a Location value.
// Beyond not crashing: feeding in pieces ends as feeding at once does, a
// body framed by Content-Length is never longer than announced (and exactly
// that long when complete), and decoded bodies stay within the limits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/HTTPClient.h"
#include "support/HTTPResponseReader.h"

namespace {

struct Collector : CHTTPResponseReader::Consumer {
    bool OnHead(const std::string& /*head*/, bool isParsed, const CHTTPHeader& header) override {
        if (heads++ != 0 || !body.empty()) std::abort();
        parsed = isParsed;
        code = header.StatusCode();
        length = header.ContentLength();
        plain = header.TransferEncoding().empty() && header.ContentEncoding().empty();
        return true;
    }
    bool OnBody(const char* data, size_t size) override {
        if (heads != 1 || size == 0) std::abort();
        body.append(data, size);
        return true;
    }
    int heads = 0;
    bool parsed = false;
    int32_t code = 0;
    int64_t length = -1;
    bool plain = true;
    std::string body;
};

struct Result {
    CHTTPResponseReader::State state;
    std::string error;
    Collector collector;
};

CHTTPResponseReader::Limits FuzzLimits() {
    CHTTPResponseReader::Limits limits;
    limits.maxChunk = 1 << 16;
    limits.maxDecoded = 1 << 20;
    limits.maxChunkLine = 256;
    limits.maxTrailer = 1024;
    return limits;
}

void Read(const std::string& response, size_t piece, bool raw, Result& result) {
    CHTTPResponseReader reader(result.collector, raw, FuzzLimits());
    CHTTPResponseReader::State state = CHTTPResponseReader::State::kMore;
    const size_t step = piece == 0 ? response.size() : piece;
    for (size_t at = 0; at < response.size() && state == CHTTPResponseReader::State::kMore; at += step) {
        state = reader.Feed(response.data() + at, std::min(step, response.size() - at));
    }
    if (state == CHTTPResponseReader::State::kMore) state = reader.End();
    result.state = state;
    result.error = reader.ErrorText();
    if (reader.Delivered() != result.collector.body.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = data[0] & 7;
    const bool raw = (data[0] & 0x80) != 0;
    const std::string response(reinterpret_cast<const char*>(data) + 1, size - 1);

    Result whole;
    Read(response, 0, raw, whole);
    Result pieces;
    Read(response, piece, raw, pieces);
    if (whole.state != pieces.state || whole.error != pieces.error) std::abort();
    if (whole.state == CHTTPResponseReader::State::kMore) std::abort();  // End always decides
    if (whole.state == CHTTPResponseReader::State::kComplete && whole.collector.body != pieces.collector.body) {
        std::abort();
    }
    if (raw && whole.state == CHTTPResponseReader::State::kComplete && whole.collector.body != response) std::abort();

    const Collector& c = whole.collector;
    const bool noBody = (c.code >= 100 && c.code <= 199) || c.code == 204 || c.code == 304;
    if (!raw && c.parsed && c.plain && c.length >= 0 && !noBody) {
        if (c.body.size() > static_cast<uint64_t>(c.length)) std::abort();
        if (whole.state == CHTTPResponseReader::State::kComplete && c.body.size() != static_cast<uint64_t>(c.length)) {
            std::abort();
        }
    }
    if (!raw && c.parsed && !c.plain && c.body.size() > FuzzLimits().maxDecoded) std::abort();

    const int status = ConnectReplyStatus(response);
    if (status < 0 || status > 999) std::abort();

    const std::string resolved = CHTTPClient::ResolveReference("http://h:8/a/b?q", response);
    if (response.find(':') == std::string::npos && resolved.rfind("http:", 0) != 0) std::abort();
    return 0;
}
