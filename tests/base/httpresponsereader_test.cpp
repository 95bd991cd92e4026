#include "support/HTTPResponseReader.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using State = CHTTPResponseReader::State;

struct Collector : CHTTPResponseReader::Consumer {
    bool OnHead(const std::string& text, bool isParsed, const CHTTPHeader& header) override {
        ++heads;
        head = text;
        parsed = isParsed;
        code = header.StatusCode();
        return true;
    }
    bool OnBody(const char* data, size_t size) override {
        if (heads != 1) bodyBeforeHead = true;
        body.append(data, size);
        return body.size() <= refuseAfter;
    }
    int heads = 0;
    std::string head;
    bool parsed = false;
    int32_t code = 0;
    std::string body;
    bool bodyBeforeHead = false;
    size_t refuseAfter = static_cast<size_t>(-1);
};

std::string Deflate(const std::string& data, int windowBits) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Outcome {
    State state;
    std::string body;
    std::string error;
    bool overLimit = false;
};

// Feeds `response` in pieces of `piece` bytes (0: at once); `closed`: the
// server then closes cleanly.
Outcome ReadAll(const std::string& response, size_t piece, bool closed, bool raw = false,
            const CHTTPResponseReader::Limits& limits = CHTTPResponseReader::Limits()) {
    Collector collector;
    CHTTPResponseReader reader(collector, raw, limits);
    State state = State::kMore;
    const size_t step = piece == 0 ? response.size() : piece;
    for (size_t at = 0; at < response.size() && state == State::kMore; at += step) {
        state = reader.Feed(response.data() + at, std::min(step, response.size() - at));
    }
    if (state == State::kMore && closed) state = reader.End();
    EXPECT_FALSE(collector.bodyBeforeHead);
    EXPECT_LE(collector.heads, 1);
    return {state, collector.body, reader.ErrorText(), reader.OverLimit()};
}

TEST(HTTPResponseReaderTest, EveryWayOfCuttingTheInputGivesTheSameResult) {
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "4;x=y\r\nwiki\r\n5\r\npedia\r\ne\r\n in\r\n\r\nchunks.\r\n0\r\nT: v\r\n\r\n";
    const std::string packed = Deflate("compressed text, compressed text", 15 + 16);
    const struct {
        const char* name;
        std::string response;
        bool closed;
        State state;
        std::string body;
    } cases[] = {
        {"length", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello and more", false, State::kComplete, "hello"},
        {"chunked", chunked + "ignored", false, State::kComplete, "wikipedia in\r\n\r\nchunks."},
        {"gzip", "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(packed.size()) +
                     "\r\n\r\n" + packed,
         false, State::kComplete, "compressed text, compressed text"},
        {"zlib as deflate", "HTTP/1.0 200 OK\r\nContent-Encoding: deflate\r\n\r\n" + Deflate("zz", 15), true,
         State::kComplete, "zz"},
        {"to the close", "HTTP/1.0 200 OK\r\n\r\nall of it\r\n\r\n", true, State::kComplete, "all of it\r\n\r\n"},
        {"to the close, still open", "HTTP/1.0 200 OK\r\n\r\nall of it", false, State::kMore, "all of it"},
        {"no blank line", "no head here", true, State::kComplete, "no head here"},
        {"304 has no body", "HTTP/1.0 304 Not Modified\r\nContent-Length: 9\r\n\r\n", false, State::kComplete, ""},
        {"short", "HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\nhello", true, State::kFailed, "hello"},
    };
    for (const auto& c : cases) {
        for (size_t piece = 0; piece <= 7; ++piece) {
            const Outcome outcome = ReadAll(c.response, piece, c.closed);
            EXPECT_EQ(outcome.state, c.state) << c.name << ", pieces of " << piece << ": " << outcome.error;
            EXPECT_EQ(outcome.body, c.body) << c.name << ", pieces of " << piece;
        }
    }
}

TEST(HTTPResponseReaderTest, BoundsAndBadFraming) {
    CHTTPResponseReader::Limits small;
    small.maxChunk = 8;
    small.maxDecoded = 12;
    small.maxChunkLine = 16;
    small.maxTrailer = 20;
    small.maxHead = 64;
    const std::string chunkedHead = "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string bomb = Deflate(std::string(1000, 'a'), 15 + 16);
    const struct {
        const char* name;
        std::string response;
        const char* error;
    } cases[] = {
        {"chunk at the limit", chunkedHead + "8\r\n12345678\r\n4\r\n1234\r\n0\r\n\r\n", nullptr},
        {"chunk over the limit", chunkedHead + "9\r\n123456789\r\n0\r\n\r\n",
         "Chunked body: chunk over the size limit"},
        {"total over the limit", chunkedHead + "8\r\n12345678\r\n5\r\n12345\r\n0\r\n\r\n",
         "Response body: larger than 12 bytes"},
        {"head at the limit", "HTTP/1.0 200 OK\r\nX: " + std::string(44, 'x') + "\r\n\r\nbody", nullptr},
        {"head over the limit", "HTTP/1.0 200 OK\r\nX: " + std::string(45, 'x') + "\r\n\r\nbody",
         "Response header: longer than 64 bytes"},
        {"head without end", "HTTP/1.0 200 " + std::string(300, 'x'), "Response header: longer than 64 bytes"},
        {"body to the close at the limit", "HTTP/1.0 200 OK\r\n\r\n" + std::string(12, 'b'), nullptr},
        {"body to the close over the limit", "HTTP/1.0 200 OK\r\n\r\n" + std::string(13, 'b'),
         "Response body: larger than 12 bytes"},
        {"length over the limit", "HTTP/1.0 200 OK\r\nContent-Length: 13\r\n\r\n" + std::string(13, 'b'),
         "Response body: larger than 12 bytes"},
        {"size line at the limit", chunkedHead + "1;" + std::string(14, 'e') + "\r\nx\r\n0\r\n\r\n", nullptr},
        {"trailer line at the limit", chunkedHead + "0\r\n" + std::string(16, 'T') + "\r\n\r\n", nullptr},
        {"size line too long", chunkedHead + "1;" + std::string(40, 'e') + "\r\nx\r\n0\r\n\r\n",
         "Chunked body: line too long"},
        {"trailer too long", chunkedHead + "0\r\nA: 123456789\r\nB: 123456789\r\n\r\n",
         "Chunked body: trailer too long"},
        {"empty size line", chunkedHead + "\r\nx\r\n", "Chunked body: bad chunk size line"},
        {"garbage after the size", chunkedHead + "5 x\r\nhello\r\n0\r\n\r\n", "Chunked body: bad chunk size line"},
        {"compressed body over the limit already on the wire",
         "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + bomb, "Response body: larger than 12 bytes"},
    };
    for (const auto& c : cases) {
        for (size_t piece : {size_t{0}, size_t{1}, size_t{3}}) {
            const Outcome outcome = ReadAll(c.response, piece, true, false, small);
            if (c.error == nullptr) {
                EXPECT_EQ(outcome.state, State::kComplete) << c.name << ": " << outcome.error;
            } else {
                EXPECT_EQ(outcome.state, State::kFailed) << c.name;
                EXPECT_EQ(outcome.error, c.error) << c.name;
                EXPECT_LE(outcome.body.size(), small.maxDecoded) << c.name;
                // Every failure here but a garbled size line is a bound.
                EXPECT_EQ(outcome.overLimit, std::string(c.error) != "Chunked body: bad chunk size line") << c.name;
            }
        }
    }
}

TEST(HTTPResponseReaderTest, InflatedBodyIsBounded) {
    CHTTPResponseReader::Limits limits;
    limits.maxDecoded = 100;
    const std::string bomb = Deflate(std::string(1000, 'a'), 15 + 16);
    ASSERT_LT(bomb.size(), 100u);
    for (size_t piece : {size_t{0}, size_t{1}, size_t{7}}) {
        const Outcome outcome =
            ReadAll("HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + bomb, piece, true, false, limits);
        EXPECT_EQ(outcome.state, State::kFailed);
        EXPECT_EQ(outcome.error, "Compressed body: inflates to more than 100 bytes");
        EXPECT_TRUE(outcome.overLimit);
        EXPECT_LE(outcome.body.size(), 100u);
    }
}

TEST(HTTPResponseReaderTest, RawModeInterpretsNothing) {
    const std::string response = "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\nmore";
    const Outcome open = ReadAll(response, 4, false, true);
    EXPECT_EQ(open.state, State::kMore);
    EXPECT_EQ(open.body, response);
    const Outcome closed = ReadAll(response, 0, true, true);
    EXPECT_EQ(closed.state, State::kComplete);
    EXPECT_EQ(closed.body, response);
    EXPECT_EQ(ReadAll("", 0, true, true).state, State::kComplete);
}

TEST(HTTPResponseReaderTest, ConsumerThatRefusesStopsTheReader) {
    Collector collector;
    collector.refuseAfter = 3;
    CHTTPResponseReader reader(collector, false);
    const std::string response = "HTTP/1.0 200 OK\r\n\r\nhello";
    EXPECT_EQ(reader.Feed(response.data(), response.size()), State::kFailed);
    EXPECT_EQ(reader.ErrorText(), "");
    EXPECT_EQ(reader.Feed("more", 4), State::kFailed);
    EXPECT_EQ(reader.End(), State::kFailed);
}

TEST(HTTPResponseReaderTest, ConnectReplyStatus) {
    const struct {
        const char* reply;
        int status;
    } cases[] = {
        {"HTTP/1.0 200 Connection established\r\n\r\n", 200},
        {"HTTP/1.1 407 Proxy Authentication Required\r\nX: 1\r\n\r\n", 407},
        {"HTTP/1.0 200\r\n\r\n", 200},
        {"HTTP/1.0\r\n200 x\r\n\r\n", 0},
        {"garbage\r\n\r\n", 0},
        {"HTTP/1.0 99999999999999999999 x\r\n\r\n", 999},
        {"HTTP/1.0 -200 x\r\n\r\n", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ConnectReplyStatus(c.reply), c.status) << c.reply;
}

}  // namespace
