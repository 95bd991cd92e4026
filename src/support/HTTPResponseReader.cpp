/*
 * Decodes a response piece by piece as bytes arrive. Feed collects the head up to the blank line,
 * StartBody shows it to the consumer and chooses how the body is framed, and the loop in Feed then
 * strips that framing. Body bytes pass through Decoded, which inflates them if needed, to Emit and
 * the consumer. End must be told of the connection's close, since for some bodies that is the only
 * end mark. Once the state is no longer kMore, Feed and End only return it, so the first result
 * stands.
 */
#include "support/HTTPResponseReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Size of the stack buffer in Decoded, and so the most that one inflate call can produce before
// the limit is checked again.
constexpr size_t kInflateStep = 65536;

constexpr const char* kBadChunkSize = "Chunked body: bad chunk size line";
constexpr const char* kChunkTooLong = "Chunked body: line too long";
constexpr const char* kChunkNoLineEnd = "Chunked body: no line end after chunk data";
constexpr const char* kChunkTooBig = "Chunked body: chunk over the size limit";
constexpr const char* kTrailerTooLong = "Chunked body: trailer too long";
constexpr const char* kChunkedCut = "Chunked body: the connection closed before its last chunk";
constexpr const char* kInflateTooBig = "Compressed body: inflates to more than ";
constexpr const char* kInflateCut = "Compressed body: ends before the end of its data";
constexpr const char* kInflateFailed = "Compressed body: cannot be inflated";
constexpr const char* kShortBody = "Reading error";

// A limit as an administrator reads it: "16 MiB", "64 KiB" or "12 bytes".
std::string SizeText(uint64_t bytes) {
    // Only whole multiples are shortened: 65536 gives "64 KiB", 1572864 gives "1536 KiB" and 1000
    // stays "1000 bytes".
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string BodyTooBig(uint64_t limit) { return "Response body: larger than " + SizeText(limit); }

std::string HeadTooLong(size_t limit) { return "Response header: longer than " + SizeText(limit); }

// Responses with these codes end at the head, even if it announces a length.
bool NoBody(int32_t code) { return (code >= 100 && code <= 199) || code == 204 || code == 304; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The size of a chunk-size line (hex digits, optional blanks, optional
// ";extension"); false when the line is anything else.
bool ParseChunkSize(const std::string& line, uint64_t& size) {
    size = 0;
    size_t at = 0;
    while (at < line.size() && HexValue(line[at]) >= 0) {
        if (at == 15) return false;  // 60 bits and more are no size anyone sends
        // "1a" gives 1 * 16 + 10 = 26. With at most 15 digits, leading zeros included, the value
        // stays below 2^60 and cannot wrap.
        size = size * 16 + static_cast<uint64_t>(HexValue(line[at]));
        ++at;
    }
    if (at == 0) return false;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    return at == line.size() || line[at] == ';';
}

}  // namespace

CHTTPResponseReader::CHTTPResponseReader(Consumer& consumer, bool raw) : CHTTPResponseReader(consumer, raw, Limits()) {}

CHTTPResponseReader::CHTTPResponseReader(Consumer& consumer, bool raw, const Limits& limits)
    : m_consumer(consumer), m_raw(raw), m_limits(limits) {}

CHTTPResponseReader::~CHTTPResponseReader() {
    // The stream object exists before inflateInit2 has succeeded, so the flag, not the pointer
    // alone, tells whether zlib has something to release.
    if (m_pInflate && m_inflateReady) inflateEnd(m_pInflate.get());
}

// An empty text means that the consumer refused the head or the data; failures found by the reader
// itself carry a text.
CHTTPResponseReader::State CHTTPResponseReader::Fail(std::string text) {
    m_errorText = std::move(text);
    m_state = State::kFailed;
    return m_state;
}

CHTTPResponseReader::State CHTTPResponseReader::FailOverLimit(std::string text) {
    m_overLimit = true;
    return Fail(std::move(text));
}

// Used for bodies that run to the close, which announce no size. The other framings compare the
// announced size with the limit before they take the data.
bool CHTTPResponseReader::CountWire(size_t size) {
    m_wire += size;
    if (m_wire <= m_limits.maxDecoded) return true;
    FailOverLimit(BodyTooBig(m_limits.maxDecoded));
    return false;
}

CHTTPResponseReader::State CHTTPResponseReader::Done() {
    m_framing = Framing::kDone;
    // The framing may be complete while the compressed data is not; then the state is already
    // kFailed and must not become kComplete.
    if (!FinishInflate()) return m_state;
    m_state = State::kComplete;
    return m_state;
}

bool CHTTPResponseReader::Emit(const char* data, size_t size) {
    if (size == 0) return true;
    m_delivered += size;
    if (!m_consumer.OnBody(data, size)) {
        Fail(std::string());
        return false;
    }
    return true;
}

// False means that the state is already kFailed, so callers return it without setting an error of
// their own.
bool CHTTPResponseReader::Decoded(const char* data, size_t size) {
    if (!m_pInflate) return Emit(data, size);
    z_stream& z = *m_pInflate;
    // The cast is needed because next_in may be declared without const; zlib does not write to its
    // input.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(size);
    char out[kInflateStep];
    for (;;) {
        if (m_inflateEnded) {
            if (z.avail_in == 0) break;
            // Another gzip member follows the first one.
            if (inflateReset(&z) != Z_OK) {
                Fail(kInflateFailed);
                return false;
            }
            m_inflateEnded = false;
        }
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = sizeof out;
        const int result = inflate(&z, Z_NO_FLUSH);
        const size_t produced = sizeof out - z.avail_out;
        // The right side is what may still be delivered: with a limit of 100000 and 65536
        // delivered, 34464 bytes are left. The min keeps the unsigned subtraction from wrapping.
        // Checking before Emit means the consumer never gets bytes over the limit.
        if (produced > m_limits.maxDecoded - std::min(m_delivered, m_limits.maxDecoded)) {
            FailOverLimit(kInflateTooBig + SizeText(m_limits.maxDecoded));
            return false;
        }
        // Output is passed on before the result is examined, because the call that reports the end
        // of the stream can also have produced its last bytes.
        if (!Emit(out, produced)) return false;
        if (result == Z_STREAM_END) {
            m_inflateEnded = true;
        } else if (result == Z_BUF_ERROR) {
            break;  // all input taken, nothing more to give out
        } else if (result != Z_OK) {
            Fail(std::string(kInflateFailed) + (z.msg != nullptr ? std::string(": ") + z.msg : std::string()));
            return false;
        } else if (z.avail_in == 0 && z.avail_out != 0) {
            // Input is used up and the output buffer was not filled, so zlib holds nothing back.
            // Had the buffer been full, another round would be needed even without input.
            break;
        }
    }
    return true;
}

bool CHTTPResponseReader::FinishInflate() {
    if (!m_pInflate) return true;
    // The output still held back inside zlib has been asked for with every
    // input; an empty body is an empty encoding.
    if (!m_inflateEnded && m_pInflate->total_in > 0) {
        // inflateReset sets total_in back to 0, so the test concerns the current gzip member: a
        // second member that is cut off fails even though the first was whole.
        Fail(kInflateCut);
        return false;
    }
    return true;
}

// Joins a line that is spread over several Feed calls. Without a line feed all input moves to
// m_pending and the result is false, so the caller must check PendingTooLong to bound it. "1a\r"
// followed by "\n" gives "1a".
bool CHTTPResponseReader::TakeLine(const char*& data, size_t& size, std::string& line) {
    const void* found = std::memchr(data, '\n', size);
    const size_t take = found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - data) + 1 : size;
    m_pending.append(data, take);
    data += take;
    size -= take;
    if (found == nullptr) return false;
    line.assign(m_pending, 0, m_pending.size() - 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    m_pending.clear();
    return true;
}

bool CHTTPResponseReader::PendingTooLong() const {
    // A CR at the end may still belong to the line end.
    const size_t limit = m_limits.maxChunkLine;
    // With a limit of 10, 11 pending bytes pass only if the last is a CR; 12 fail in either case.
    return m_pending.size() > limit + 1 || (m_pending.size() == limit + 1 && m_pending.back() != '\r');
}

CHTTPResponseReader::State CHTTPResponseReader::StartBody(const std::string& head, bool parsed,
                                                          const CHTTPHeader& header) {
    // The consumer sees the head before any body byte and can stop the response here.
    if (!m_consumer.OnHead(head, parsed, header)) return Fail(std::string());
    if (m_raw || !parsed) {
        // Without a parsed head no length or encoding is known, so the bytes go through unchanged
        // until the close.
        m_framing = Framing::kToClose;
        return m_state;
    }
    if (NoBody(header.StatusCode())) return Done();

    const std::string& encoding = header.ContentEncoding();
    if (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate") {
        // The parentheses zero the structure, and zlib takes null allocator pointers as a request
        // for its default ones.
        m_pInflate = std::make_unique<z_stream>();
        // 32: gzip or zlib header, recognised from the data.
        if (inflateInit2(m_pInflate.get(), 15 + 32) != Z_OK) return Fail(kInflateFailed);
        m_inflateReady = true;
    } else if (!encoding.empty() && encoding != "identity") {
        return Fail("Unsupported Content-Encoding: " + encoding);
    }

    const std::string& transfer = header.TransferEncoding();
    if (transfer == "chunked") {
        // Chunked framing is tested first, so a Content-Length beside it is ignored.
        m_framing = Framing::kChunkSize;
    } else if (!transfer.empty() && transfer != "identity") {
        return Fail("Unsupported Transfer-Encoding: " + transfer);
    } else if (header.ContentLength() >= 0) {
        m_framing = Framing::kLength;
        m_remaining = static_cast<uint64_t>(header.ContentLength());
        if (m_remaining > m_limits.maxDecoded) return FailOverLimit(BodyTooBig(m_limits.maxDecoded));
        // Must finish here: the server may send nothing more, and Feed would then not be called to
        // notice the end.
        if (m_remaining == 0) return Done();
    } else {
        m_framing = Framing::kToClose;
    }
    return m_state;
}

CHTTPResponseReader::State CHTTPResponseReader::Feed(const char* data, size_t size) {
    if (m_state != State::kMore) return m_state;
    if (m_framing == Framing::kHead) {
        if (m_raw) {
            StartBody(std::string(), false, CHTTPHeader());
            if (m_state != State::kMore) return m_state;
        } else {
            // The blank line can be split between two calls, so the search steps back three bytes:
            // with "\r\n\r" pending, a new "\n" completes it. The position must be taken before
            // the append.
            const size_t from = m_pending.size() < 3 ? 0 : m_pending.size() - 3;
            m_pending.append(data, size);
            const size_t end = std::string_view(m_pending).find("\r\n\r\n", from);
            if (end == std::string::npos) {
                // Up to three pending bytes can be the start of the blank line, so a head of
                // exactly maxHead bytes is not refused early.
                if (m_pending.size() > m_limits.maxHead + 3) return FailOverLimit(HeadTooLong(m_limits.maxHead));
                return m_state;
            }
            if (end > m_limits.maxHead) return FailOverLimit(HeadTooLong(m_limits.maxHead));
            const std::string head = m_pending.substr(0, end);
            // Body bytes that came with the head are copied out, because m_pending is reused for
            // chunk lines. The call to Feed below nests only once, as the framing has left kHead
            // by then.
            std::string rest = m_pending.substr(end + 4);
            m_pending.clear();
            CHTTPHeader header;
            const bool parsed = header.Parse(head) == 0;
            StartBody(head, parsed, header);
            if (m_state != State::kMore || rest.empty()) return m_state;
            return Feed(rest.data(), rest.size());
        }
    }

    while (m_state == State::kMore && size > 0) {
        switch (m_framing) {
        case Framing::kToClose:
            // Two bounds apply: CountWire counts bytes as received, Decoded counts them after
            // inflating.
            if (!CountWire(size) || !Decoded(data, size)) return m_state;
            size = 0;
            break;
        case Framing::kLength: {
            const size_t take = static_cast<size_t>(std::min<uint64_t>(m_remaining, size));
            if (!Decoded(data, take)) return m_state;
            m_remaining -= take;
            // Bytes beyond the announced length are not part of the response.
            if (m_remaining == 0) return Done();
            size = 0;
            break;
        }
        case Framing::kChunkSize: {
            std::string line;
            if (!TakeLine(data, size, line)) {
                if (PendingTooLong()) return FailOverLimit(kChunkTooLong);
                break;
            }
            if (line.size() > m_limits.maxChunkLine) return FailOverLimit(kChunkTooLong);
            uint64_t chunk = 0;
            if (!ParseChunkSize(line, chunk)) return Fail(kBadChunkSize);
            if (chunk > m_limits.maxChunk) return FailOverLimit(kChunkTooBig);
            // Checked before the chunk's data is read. With a limit of 100 and 90 bytes already
            // announced, a chunk of 11 fails. The subtraction cannot wrap, since m_decoded grows
            // only after passing this test.
            if (chunk > m_limits.maxDecoded - m_decoded) return FailOverLimit(BodyTooBig(m_limits.maxDecoded));
            m_decoded += chunk;
            m_remaining = chunk;
            m_framing = chunk == 0 ? Framing::kTrailer : Framing::kChunkData;
            break;
        }
        case Framing::kChunkData: {
            const size_t take = static_cast<size_t>(std::min<uint64_t>(m_remaining, size));
            if (!Decoded(data, take)) return m_state;
            data += take;
            size -= take;
            m_remaining -= take;
            if (m_remaining == 0) m_framing = Framing::kChunkDataEnd;
            break;
        }
        case Framing::kChunkDataEnd: {
            std::string line;
            if (!TakeLine(data, size, line)) {
                // Between calls only a lone CR may be waiting; anything else fails at once instead
                // of waiting for a line feed.
                if (!m_pending.empty() && m_pending != "\r") return Fail(kChunkNoLineEnd);
                break;
            }
            if (!line.empty()) return Fail(kChunkNoLineEnd);
            m_framing = Framing::kChunkSize;
            break;
        }
        case Framing::kTrailer: {
            std::string line;
            const bool whole = TakeLine(data, size, line);
            // A whole line is measured without its line end, an unfinished one by what is pending.
            if (whole ? line.size() > m_limits.maxChunkLine : PendingTooLong()) return FailOverLimit(kChunkTooLong);
            if (!whole) break;
            if (line.empty()) return Done();
            // Trailer lines are counted and dropped, with 2 for the line end: "X: 1" counts as 6.
            m_trailerBytes += line.size() + 2;
            if (m_trailerBytes > m_limits.maxTrailer) return FailOverLimit(kTrailerTooLong);
            break;
        }
        case Framing::kHead:
        case Framing::kDone:
            size = 0;
            break;
        }
    }
    return m_state;
}

CHTTPResponseReader::State CHTTPResponseReader::End() {
    if (m_state != State::kMore) return m_state;
    switch (m_framing) {
    case Framing::kHead:
        if (m_raw) {
            // A raw response that closes without a single byte still gets its OnHead call.
            StartBody(std::string(), false, CHTTPHeader());
            if (m_state != State::kMore) return m_state;
        } else {
            // No blank line at all: everything is body.
            std::string all;
            all.swap(m_pending);
            if (!m_consumer.OnHead(std::string(), false, CHTTPHeader())) return Fail(std::string());
            m_framing = Framing::kToClose;
            // No inflater exists at this point, so the bytes reach the consumer unchanged; with
            // nothing pending OnBody is not called.
            if (!Decoded(all.data(), all.size())) return m_state;
        }
        return Done();
    case Framing::kToClose:
        // Here the close is the regular end, but Done still fails a compressed body that stops
        // midway.
        return Done();
    case Framing::kLength:
        // Shorter than announced: a truncation, never a response.
        return Fail(kShortBody);
    case Framing::kChunkSize:
    case Framing::kChunkData:
    case Framing::kChunkDataEnd:
    case Framing::kTrailer:
        // This holds even after the zero-size chunk: without the empty line that ends the trailer
        // the response is incomplete.
        return Fail(kChunkedCut);
    case Framing::kDone:
        break;
    }
    return m_state;
}

// Takes the number after the first blank of the first line: "HTTP/1.0 200 OK" gives 200. Without a
// blank or a number the result is 0, and larger values are capped at 999.
int ConnectReplyStatus(const std::string& reply) {
    const size_t lineEnd = reply.find_first_of("\r\n");
    const std::string line = reply.substr(0, lineEnd);
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) return 0;
    const long long value = std::strtoll(line.c_str() + blank + 1, nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, 0, 999));
}
