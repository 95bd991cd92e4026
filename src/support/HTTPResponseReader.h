#pragma once

// CHTTPResponseReader: turns the bytes of one HTTP response, fed as they
// arrive, into a header and a body, and says when the response is complete
// so that the caller stops reading.
//
// The head is everything before the first "\r\n\r\n". Once it is found and
// parses, the body is framed by, in this order: no body for 1xx, 204 and
// 304; "Transfer-Encoding: chunked" (decoded; the framing never reaches the
// consumer); "Content-Length" (exactly that many bytes; more are ignored);
// otherwise the body runs until the server closes the connection. A body
// with "Content-Encoding: gzip" (or "x-gzip", "deflate") is inflated with
// zlib before it reaches the consumer. A head that does not parse leaves
// everything after the blank line as the body, up to the close; a response
// without any blank line is all body. In raw mode nothing is interpreted:
// every byte up to the close is body.
//
// The consumer sees the head once (before any body byte) and then the body
// in pieces. A consumer that returns false stops the reader; its own
// failure text is the caller's business.
//
// Bounds (Limits): the head, a chunk, and the body, counted both as it
// arrives and after decoding (chunked framing removed, inflated), are each
// limited; a Content-Length over the body limit fails at once. Going over
// fails with a clear text.
//
// Thread-safety: a reader belongs to one response on one thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "support/HTTPHeader.h"

struct z_stream_s;

class CHTTPResponseReader {
public:
    class Consumer {
    public:
        virtual ~Consumer() = default;
        // `parsed`: the head was found and its status line parsed (`header`
        // is then filled); false for a response without a blank line, one
        // with an unparsable status line, and in raw mode.
        virtual bool OnHead(const std::string& head, bool parsed, const CHTTPHeader& header) = 0;
        virtual bool OnBody(const char* data, size_t size) = 0;
    };

    struct Limits {
        static constexpr uint64_t kDefaultMaxBody = 256ull << 20;
        uint64_t maxChunk = kDefaultMaxBody;    // bytes in one chunk
        uint64_t maxDecoded = kDefaultMaxBody;  // bytes of any body, on the wire and decoded
        size_t maxHead = 65536;                 // the head up to its blank line
        size_t maxChunkLine = 4096;         // a chunk-size line or one trailer line
        size_t maxTrailer = 65536;          // all trailer lines together
    };

    enum class State {
        kMore,      // give it more bytes, or End when the server closed
        kComplete,  // the whole response is there: stop reading
        kFailed,    // see ErrorText (empty when the consumer refused)
    };

    CHTTPResponseReader(Consumer& consumer, bool raw);
    CHTTPResponseReader(Consumer& consumer, bool raw, const Limits& limits);
    ~CHTTPResponseReader();
    CHTTPResponseReader(const CHTTPResponseReader&) = delete;
    CHTTPResponseReader& operator=(const CHTTPResponseReader&) = delete;

    // Bytes as they arrived. After kComplete or kFailed further bytes are
    // ignored and the state stays.
    State Feed(const char* data, size_t size);
    // The server closed the connection cleanly (a plain FIN, or TLS with
    // its close message). Complete when the framing allows a close here.
    State End();

    const std::string& ErrorText() const { return m_errorText; }
    // Body bytes handed to the consumer so far (after decoding).
    uint64_t Delivered() const { return m_delivered; }
    // The response failed because it went over one of the Limits.
    bool OverLimit() const { return m_overLimit; }

private:
    enum class Framing { kHead, kToClose, kLength, kChunkSize, kChunkData, kChunkDataEnd, kTrailer, kDone };

    State Fail(std::string text);
    State FailOverLimit(std::string text);
    // Counts body bytes as they arrive; false (failed) past the limit.
    bool CountWire(size_t size);
    State Done();
    State StartBody(const std::string& head, bool parsed, const CHTTPHeader& header);
    // Framing-decoded bytes: inflated when needed, then to the consumer.
    bool Decoded(const char* data, size_t size);
    bool Emit(const char* data, size_t size);
    bool FinishInflate();
    // Consumes one CR LF (or LF) terminated line from `data`; false while incomplete.
    bool TakeLine(const char*& data, size_t& size, std::string& line);
    // The unfinished line in m_pending can no longer end within the limit.
    bool PendingTooLong() const;

    Consumer& m_consumer;
    const bool m_raw;
    const Limits m_limits;
    State m_state = State::kMore;
    Framing m_framing = Framing::kHead;
    std::string m_errorText;
    std::string m_pending;  // the head while it is searched; a partial line
    uint64_t m_remaining = 0;  // of the Content-Length, or of the current chunk
    uint64_t m_decoded = 0;    // chunked body bytes so far
    size_t m_trailerBytes = 0;
    uint64_t m_delivered = 0;
    uint64_t m_wire = 0;       // body bytes as they arrived
    bool m_overLimit = false;
    std::unique_ptr<z_stream_s> m_pInflate;  // only for an encoded body
    bool m_inflateEnded = false;             // the compressed stream reached its end
    bool m_inflateReady = false;
};

// The status code of a proxy's answer to CONNECT (the number after the first
// blank of its first line), or 0 when there is none.
int ConnectReplyStatus(const std::string& reply);
