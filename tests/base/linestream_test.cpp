/*
 * Runs the line, delimited and plain pass streams against real descriptors: socket pairs, a
 * loopback peer and files. In the fixture one socket stream sits in the middle, with a reader
 * pulling lines up from it and a writer pushing lines down into it, and the peer's end of the pair
 * supplies and collects the raw bytes. Many checks look at which layer's buffer holds the bytes
 * after a call, because a line stream must leave what follows a line to the layer below. The
 * wiring tests then cover the links themselves, which are recorded at both ends and have to be
 * undone at both ends when a stream is reattached, unlinked or destroyed.
 */
#include "mp2iolib/mp2io.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "stream_test_util.h"
#include "testpeer/Loopback.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using streamtest::SocketPair;
using streamtest::Text;

// A null buffer and an empty one both come back as an empty string, so a comparison with "" does
// not prove that a buffer exists.
std::string Contents(const CMP2Buffer* buffer) {
    return buffer == nullptr ? std::string() : std::string(buffer->Data(), buffer->Length());
}

// A socket stream over one end of a socket pair, with a line stream reading
// from it and one writing into it.
class LineStreamTest : public ::testing::Test {
protected:
    // An ASSERT that fails here keeps GoogleTest from running the test body, so the tests can rely
    // on a linked reader and writer and a five second receive time-out. Tests that need another
    // time-out or other links change them first.
    void SetUp() override {
        ASSERT_TRUE(m_pair.IsValid());
        ASSERT_TRUE(m_stream.SetDescriptor(m_pair.Ours()).IsOk());
        ASSERT_TRUE(m_stream.SetReceiveTimeout(5).IsOk());
        ASSERT_TRUE(m_reader.Attach(&m_stream).IsOk());
        ASSERT_TRUE(m_writer.SetOutput(&m_stream).IsOk());
    }
    // The line starts as "stale", so a ReadLine that left its argument alone would show up in the
    // comparison. The result is built from the length, not from the terminator, so that zero bytes
    // would be kept. The status is checked with EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    std::string ReadLine(int expectedCode = 0) {
        CBasicString line("stale");
        CStatus status = m_reader.ReadLine(line);
        EXPECT_EQ(status.Code(), expectedCode) << Text(status);
        return std::string(line.CStr(), static_cast<size_t>(line.Length()));
    }

    // Members are destroyed in reverse order: the writer and reader go first and detach themselves
    // while the socket stream they point to still exists.
    SocketPair m_pair;
    CMP2SocketStream m_stream;
    CMP2LineStream m_reader;
    CMP2LineStream m_writer;
};

TEST_F(LineStreamTest, ReadLineLeavesTheBytesAfterTheLineInTheSocketStream) {
    // Only the line feed ends a line, and it stays in the result together with a carriage return
    // before it: "text\r\nabc" gives "text\r\n" and leaves "abc". The longest case sends 301 + 701
    // + 4 bytes, so a line's end has to be found well inside the buffered data.
    struct Case {
        std::string sent;
        std::vector<std::string> lines;
        std::string left;
    };
    const Case cases[] = {
        {"text\r\nabc", {"text\r\n"}, "abc"},
        {"one\ntwo\nrest", {"one\n", "two\n"}, "rest"},
        {"\n\nx", {"\n", "\n"}, "x"},
        {"+ ssl\r\n\x16\x03\x01", {"+ ssl\r\n"}, "\x16\x03\x01"},
        {std::string(300, 'b') + "\n" + std::string(700, 'c') + "\nlast", {std::string(300, 'b') + "\n", std::string(700, 'c') + "\n"}, "last"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.substr(0, 10));
        m_pair.Send(c.sent);
        for (const std::string& expected : c.lines) EXPECT_EQ(ReadLine(), expected);
        // The split between the two buffers is the point of the test. Bytes that the reader had
        // taken beyond the line feed would be out of reach for anyone who reads the socket stream
        // directly.
        EXPECT_EQ(Contents(m_reader.GetReadBuffer()), "");
        EXPECT_EQ(Contents(m_stream.GetReadBuffer()), c.left);

        // The next layer (plain reads here, TLS in a protocol) finds them there.
        std::string rest(c.left.size(), '\0');
        int count = 0;
        // This read also empties the socket stream's buffer. All cases share the fixture's
        // streams, so bytes left here would be put in front of the next case's first line.
        ASSERT_TRUE(m_stream.Read(rest.data(), static_cast<int>(rest.size()), count).IsOk());
        EXPECT_EQ(rest.substr(0, static_cast<size_t>(count)), c.left);
    }
}

TEST_F(LineStreamTest, LongLinesComeBackInPiecesAndOverlongOnesAreDropped) {
    // A code of 0 does not promise a whole line: a caller has to look for the line feed at the end
    // to tell a piece from a complete line.
    struct Read {
        std::string line;
        int code;
        const char* text;
    };
    struct Case {
        const char* name;
        std::string sent;
        std::vector<Read> reads;
    };
    // One read returns at most 32767 bytes. With 32766 characters the line feed still fits; with
    // 32767 it comes alone in a second read. Of 40000 characters the first 32768 are dropped with
    // code 2, and the remaining 40000 - 32768 = 7232 come back as if they were a line of their
    // own.
    const Case cases[] = {
        {"32767 bytes with the line feed: one line", std::string(32766, 'x') + "\n",
         {{std::string(32766, 'x') + "\n", 0, "No error."}}},
        {"32768 bytes with the line feed: two reads", std::string(32767, 'x') + "\n",
         {{std::string(32767, 'x'), 0, "No error."}, {"\n", 0, "No error."}}},
        {"40000 bytes without a line feed: dropped, the tail is the next line",
         std::string(40000, 'y') + "\n",
         {{"", 2, "IOPassStream: Buffer overflow (max size=32768)"}, {std::string(7232, 'y') + "\n", 0, "No error."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_pair.Send(c.sent);
        for (const Read& r : c.reads) {
            CBasicString line("stale");
            CStatus status = m_reader.ReadLine(line);
            EXPECT_EQ(status.Code(), r.code);
            EXPECT_EQ(Text(status), r.text);
            EXPECT_EQ(std::string(line.CStr(), static_cast<size_t>(line.Length())), r.line);
        }
        // Both buffers must be empty after the listed reads, which shows that nothing was left
        // over and lets the next case start at the beginning of a line.
        EXPECT_EQ(Contents(m_reader.GetReadBuffer()), "");
        EXPECT_EQ(Contents(m_stream.GetReadBuffer()), "");
    }
}

TEST_F(LineStreamTest, APeerCloseAfterAPartialLineGivesThatLineThenCode15) {
    m_pair.Send("abc");
    m_pair.ClosePeer();
    // The unterminated rest is handed out with code 0 first. The close is reported by the
    // following call, so no received data is lost to the error.
    EXPECT_EQ(ReadLine(), "abc");
    CBasicString line("stale");
    CStatus status = m_reader.ReadLine(line);
    EXPECT_EQ(status.Code(), 15);
    EXPECT_EQ(Text(status), "IOStreamSock: Receive() peer closed connection");
    EXPECT_EQ(line.Length(), 0);
    // The end is lasting: asking once more gives code 15 again instead of waiting or returning an
    // empty line as a success.
    EXPECT_EQ(m_reader.ReadLine(line).Code(), 15);
}

TEST_F(LineStreamTest, ATimeOutHandsOutWhatArrivedThenFails) {
    // Replaces the five seconds from SetUp, so that waiting for a line feed that does not come
    // costs little time.
    ASSERT_TRUE(m_stream.SetReceiveTimeout(1).IsOk());
    m_pair.Send("full\npar");
    EXPECT_EQ(ReadLine(), "full\n");
    // The time-out alone does not fail this read, because "par" had arrived. Only the next read,
    // which has nothing to hand out, reports code 12.
    EXPECT_EQ(ReadLine(), "par");
    CBasicString line("stale");
    CStatus status = m_reader.ReadLine(line);
    EXPECT_EQ(status.Code(), 12);
    EXPECT_EQ(Text(status), "IOStreamSock: Receive() TIMEOUT");
    EXPECT_EQ(line.Length(), 0);
}

// A peer that drips its reply keeps every single wait short; the request
// deadline ends the reply all the same, and a line it cut off is no line.
TEST_F(LineStreamTest, TheRequestDeadlineEndsADrippedReply) {
    // The intervals place the one second deadline. Five bytes at 20 ms take 100 ms. In the second
    // case "+ ok\n" is complete after 250 ms and the line feed of the next line is due after 36 *
    // 50 = 1800 ms. In the third the only line feed is due after 41 * 50 = 2050 ms.
    const struct {
        const char* name;
        std::string reply;
        int intervalMs;
        std::vector<std::string> inTime;  // the lines read before the deadline
        bool late;                        // then the deadline's failure
    } cases[] = {
        {"whole reply in time", "+ ok\n", 20, {"+ ok\n"}, false},
        {"second line cut off", "+ ok\n" + std::string(30, 'r') + "\n", 50, {"+ ok\n"}, true},
        {"first line cut off", std::string(40, 'r') + "\n", 50, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own pair and stream, because a cut off reply leaves a partial line and
        // an expired deadline behind that would disturb the next case.
        SocketPair pair;
        ASSERT_TRUE(pair.IsValid());
        CMP2SocketStream stream;
        ASSERT_TRUE(stream.SetDescriptor(pair.Ours()).IsOk());
        ASSERT_TRUE(stream.SetReceiveTimeout(5).IsOk());
        CMP2LineStream reader;
        ASSERT_TRUE(reader.Attach(&stream).IsOk());
        std::atomic<bool> stop{false};
        // The thread uses the pair, the case and the stop flag by reference, so it must be joined
        // before they go out of scope. Nothing between here and the join may return early, which
        // rules out ASSERT: destroying a joinable std::thread calls std::terminate.
        std::thread dripper([&] {
            for (size_t at = 0; at < c.reply.size() && !stop; ++at) {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.intervalMs));
                pair.Send(c.reply.substr(at, 1));
            }
        });
        // The deadline covers the whole reply and runs from this call, whereas the five second
        // receive time-out would start afresh with each byte that drips in.
        stream.SetRequestDeadline(1);
        const auto begin = std::chrono::steady_clock::now();
        std::vector<std::string> lines;
        CStatus status(0);
        // A case that is in time stops after its expected lines, since a further read would only
        // wait. A late case goes on reading until the failure breaks the loop.
        while (lines.size() < c.inTime.size() || c.late) {
            CBasicString line;
            status = reader.ReadLine(line);
            if (!status.IsOk()) break;
            lines.emplace_back(line.CStr());
        }
        const auto elapsed = std::chrono::steady_clock::now() - begin;
        // Set before the join, so that the thread gives up after the interval it is in instead of
        // dripping the rest of the reply.
        stop = true;
        dripper.join();
        // Unlike the receive time-out, which handed out "par", the deadline does not pass on the
        // partial line: the run of r characters must not appear here.
        EXPECT_EQ(lines, c.inTime);
        if (c.late) {
            EXPECT_EQ(status.Code(), 12);
            EXPECT_EQ(Text(status), "IOStreamSock: no complete reply within 1 second");
            // The clock is read after the deadline was set, so slightly less than a second may be
            // measured. The lower bound leaves room for that and still proves that the read did
            // not fail at once.
            EXPECT_GE(elapsed, 900ms);
        }
        EXPECT_LT(elapsed, 2s);
    }
}

TEST_F(LineStreamTest, CountsTheLinesRead) {
    m_pair.Send("a\nb\nc\nd");
    m_pair.ClosePeer();
    EXPECT_EQ(m_reader.GetLineCount(), 0);
    ReadLine();
    ReadLine();
    ReadLine();
    EXPECT_EQ(m_reader.GetLineCount(), 3);
    m_reader.ResetLineCount();
    EXPECT_EQ(m_reader.GetLineCount(), 0);
    EXPECT_EQ(ReadLine(), "d");  // the unterminated last line counts too
    // The failing read at the end of the data must not be counted, so the count after the reset
    // stays at 1, for "d".
    ReadLine(15);
    EXPECT_EQ(m_reader.GetLineCount(), 1);
}

TEST_F(LineStreamTest, WritesGoOutAtEveryLineFeed) {
    struct Step {
        std::string text;
        std::string sent;  // what the peer has received after the step
    };
    // Text after the last line feed is held back and joined to the next write. "abc" sends
    // nothing, "def\nxy" completes "abcdef\n" and keeps "xy", and "z\nq\nr" sends "xyz\nq\n" and
    // keeps "r". The expected values also show that Available returns only what arrived since it
    // was last called.
    const Step steps[] = {
        {"abc", ""},
        {"def\nxy", "abcdef\n"},
        {"z\nq\nr", "xyz\nq\n"},
        {"\n", "r\n"},
        {"", ""},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(m_writer.Write(CBasicString(s.text.c_str())).IsOk());
        EXPECT_EQ(m_pair.Available(), s.sent) << s.text;
        // The flush reaches through the socket stream too: a finished line must not stay behind in
        // that stream's own buffer.
        EXPECT_EQ(Contents(m_stream.GetWriteBuffer()), "");
    }
    ASSERT_TRUE(m_writer.Write("tail").IsOk());
    EXPECT_EQ(m_pair.Available(), "");
    // An explicit flush sends text that has no line feed yet, such as a prompt; the automatic one
    // waits for a line feed.
    ASSERT_TRUE(m_writer.Flush(1, 0).IsOk());
    EXPECT_EQ(m_pair.Available(), "tail");

    ASSERT_TRUE(m_writer.Printf("%s %d\n", "count", 5).IsOk());
    EXPECT_EQ(m_pair.Available(), "count 5\n");

    // Without auto-flush, complete lines wait in the socket stream's buffer.
    m_writer.SetAutoFlush(0);
    ASSERT_TRUE(m_writer.Write("quit\n").IsOk());
    EXPECT_EQ(m_pair.Available(), "");
    EXPECT_EQ(Contents(m_stream.GetWriteBuffer()), "quit\n");
    ASSERT_TRUE(m_writer.FlushAll().IsOk());
    EXPECT_EQ(m_pair.Available(), "quit\n");
}

TEST(LineStream, WritingFailsWithoutOutputOrBeyondTheMaximum) {
    CMP2LineStream writer;
    // Text without a line feed is merely buffered, so the missing output goes unnoticed, and a
    // null pointer counts as empty text. The line feed in the third write forces the data down and
    // brings out code 15.
    EXPECT_EQ(writer.Write("no line feed").Code(), 0);
    EXPECT_EQ(writer.Write(static_cast<const char*>(nullptr)).Code(), 0);
    EXPECT_EQ(writer.Write("line\n").Code(), 15);
    // Succeeds without an output, whereas a plain CMP2PassStream without one answers the same
    // Flush(1, 0) with code 15.
    EXPECT_EQ(writer.Flush(1, 0).Code(), 0);
    ASSERT_TRUE(writer.ResetBuffer().IsOk());

    CMP2LineStream big;
    const std::string text(40000, 'w');
    // The limit applies to held back text, so it is hit without any output: 40000 bytes with no
    // line feed exceed the maximum of 32768.
    CStatus status = big.Write(text.c_str());
    EXPECT_EQ(status.Code(), 2);
    EXPECT_EQ(Text(status), "IOPassStream: Buffer overflow (max size=32768 used=40000 of 32768)");
}

TEST_F(LineStreamTest, UnGetPutsBytesInFrontOrRefuses) {
    ASSERT_TRUE(m_reader.UnGet("pre", 3).IsOk());
    m_pair.Send("fix\n");
    EXPECT_EQ(ReadLine(), "prefix\n");
    // A lone pushed back line feed is a complete line, so this read succeeds without new data from
    // the peer.
    ASSERT_TRUE(m_reader.UnGetByte('\n').IsOk());
    EXPECT_EQ(ReadLine(), "\n");

    struct Case {
        int prefill;
        int count;
        int code;
        const char* text;
    };
    // A fresh stream has 32 bytes of room in front. After 29 bytes of prefill 3 are free: 5 more
    // are refused and exactly 3 fit. Without prefill 33 is one too many, and a count of 0
    // succeeds.
    const Case cases[] = {
        {29, 5, 2, "IOPassStream: UnGet(size=5) Buffer overflow (only 3 free)"},
        {29, 3, 0, "No error."},
        {0, 33, 2, "IOPassStream: UnGet(size=33) Buffer overflow (only 32 free)"},
        {0, 0, 0, "No error."},
    };
    for (const Case& c : cases) {
        CMP2BufferedPassStream stream;
        const std::string prefill(static_cast<size_t>(c.prefill), 'p');
        ASSERT_TRUE(stream.UnGet(prefill.data(), c.prefill).IsOk());
        const std::string bytes(static_cast<size_t>(c.count), 'u');
        CStatus status = stream.UnGet(bytes.data(), c.count);
        EXPECT_EQ(status.Code(), c.code);
        EXPECT_EQ(Text(status), c.text);
        // A refusal is all or nothing: the earlier bytes stay as they were, with no part of the
        // refused ones in front of them.
        EXPECT_EQ(Contents(stream.GetReadBuffer()), c.code == 0 ? bytes + prefill : prefill);
    }
}

TEST_F(LineStreamTest, DataAvailableNeverWaitsAndTakesOnlyWholeLines) {
    ASSERT_TRUE(m_writer.SetOutput(nullptr).IsOk());  // PullUp would ask it to fill
    m_pair.Send("ab\ncd");
    EXPECT_FALSE(m_reader.DataAvailable(true));  // the socket itself is not polled
    // Moves what has arrived from the socket into the stream's buffer, which is as far down as
    // DataAvailable looks.
    ASSERT_TRUE(m_stream.PullUp(true).IsOk());
    EXPECT_EQ(Contents(m_stream.GetReadBuffer()), "ab\ncd");
    // With false the reader looks only at its own buffer. With true it may fetch from the buffer
    // below, which is how "ab\n" moves up a layer while "cd" stays.
    EXPECT_FALSE(m_reader.DataAvailable(false));
    EXPECT_TRUE(m_reader.DataAvailable(true));
    EXPECT_EQ(Contents(m_reader.GetReadBuffer()), "ab\n");
    EXPECT_EQ(Contents(m_stream.GetReadBuffer()), "cd");
    EXPECT_EQ(ReadLine(), "ab\n");
    // A partial line gives false, yet "cd" has moved into the reader by then. After such a call
    // those bytes can no longer be read from the socket stream.
    EXPECT_FALSE(m_reader.DataAvailable(true));
    EXPECT_EQ(Contents(m_reader.GetReadBuffer()), "cd");
    EXPECT_EQ(Contents(m_stream.GetReadBuffer()), "");
}

TEST_F(LineStreamTest, ABufferedPassStreamFillsOnceThenTakesOnlyWhatIsThere) {
    CMP2BufferedPassStream buffered;
    // The socket stream has one reader at a time, so the fixture's line stream is detached before
    // the buffered stream takes its place.
    ASSERT_TRUE(m_reader.Attach(nullptr).IsOk());
    ASSERT_TRUE(buffered.Attach(&m_stream).IsOk());
    m_pair.Send("hello world");
    char bytes[8] = {};
    int count = -1;
    // The first read fetches all 11 bytes from below although 5 were asked for. This is the
    // difference to a line stream, which leaves the surplus in the socket stream.
    ASSERT_TRUE(buffered.Read(bytes, 5, count).IsOk());
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(count)), "hello");
    EXPECT_EQ(Contents(buffered.GetReadBuffer()), " world");
    // A null destination is accepted and takes nothing: the count is 0 and the next read still
    // gets the full " world".
    ASSERT_TRUE(buffered.Read(nullptr, 5, count).IsOk());
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(buffered.DataAvailable(false));
    // Eight bytes are asked for and six are there; the read returns those six instead of waiting
    // for more.
    ASSERT_TRUE(buffered.Read(bytes, 8, count).IsOk());
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(count)), " world");
    m_pair.ClosePeer();
    EXPECT_EQ(buffered.Read(bytes, 8, count).Code(), 15);
}

TEST(DelimitedPassStream, ReadsUnitsOfAnyDelimiter) {
    struct Case {
        const char* delimiter;
        std::string input;
        std::vector<std::string> units;
    };
    // With a delimiter of two bytes a line feed alone does not end a unit, so "b\nc\r\n" is one. A
    // delimiter directly after another gives a unit that is nothing but the delimiter, and the
    // unterminated "d" is still delivered.
    const Case cases[] = {
        {"\r\n", "a\r\nb\nc\r\nd", {"a\r\n", "b\nc\r\n", "d"}},
        {";", "x;y;;", {"x;", "y;", ";"}},
        {"\n", "", {}},
    };
    for (const Case& c : cases) {
        SocketPair pair;
        CMP2SocketStream stream;
        ASSERT_TRUE(stream.SetDescriptor(pair.Ours()).IsOk());
        CMP2DelimitedPassStream delimited(c.delimiter);
        ASSERT_TRUE(delimited.Attach(&stream).IsOk());
        pair.Send(c.input);
        // The close makes the last read fail, which ends the loop below; with the connection open
        // it would wait for more data.
        pair.ClosePeer();
        std::vector<std::string> units;
        char unit[64];
        int count = 0;
        while (delimited.Read(unit, sizeof unit, count).IsOk()) units.emplace_back(unit, static_cast<size_t>(count));
        EXPECT_EQ(units, c.units) << c.input;
        EXPECT_EQ(delimited.GetLineCount(), static_cast<int>(c.units.size()));
    }
}

// ---- Wiring

TEST(PassStreamWiring, AttachAndSetOutputRecordBothEnds) {
    SocketPair pair;
    // Held by pointer so that the test can destroy the stream while the reader and the writer are
    // still alive.
    auto stream = std::make_unique<CMP2SocketStream>();
    ASSERT_TRUE(stream->SetDescriptor(pair.Ours()).IsOk());
    CMP2LineStream reader;
    CMP2LineStream writer;
    ASSERT_TRUE(reader.Attach(stream.get()).IsOk());
    ASSERT_TRUE(writer.SetOutput(stream.get()).IsOk());
    EXPECT_EQ(stream->GetReader(), &reader);
    EXPECT_EQ(stream->GetWriter(), &writer);
    // The socket stream is both an input and an output stream, so the casts pick the base class
    // that each getter returns.
    EXPECT_EQ(reader.GetInput(), static_cast<CMP2InStream*>(stream.get()));
    EXPECT_EQ(writer.GetOutput(), static_cast<CMP2OutStream*>(stream.get()));

    // Attaching elsewhere lets go of the old input first.
    CMP2LineStream other;
    ASSERT_TRUE(reader.Attach(&other).IsOk());
    EXPECT_EQ(stream->GetReader(), nullptr);
    EXPECT_EQ(other.GetReader(), &reader);
    ASSERT_TRUE(reader.Attach(stream.get()).IsOk());
    EXPECT_EQ(other.GetReader(), nullptr);

    // Destroying the socket stream detaches both line streams.
    stream.reset();
    // Without this a line stream that outlives its socket stream would keep a pointer to a
    // destroyed object and use it on the next read or write.
    EXPECT_EQ(reader.GetInput(), nullptr);
    EXPECT_EQ(writer.GetOutput(), nullptr);
}

TEST(PassStreamWiring, DestroyingALineStreamDetachesItFromTheSocketStream) {
    SocketPair pair;
    CMP2SocketStream stream;
    ASSERT_TRUE(stream.SetDescriptor(pair.Ours()).IsOk());
    {
        CMP2LineStream reader;
        CMP2LineStream writer;
        ASSERT_TRUE(reader.Attach(&stream).IsOk());
        ASSERT_TRUE(writer.SetOutput(&stream).IsOk());
    }
    // The opposite order of destruction: the stream outlives both line streams and must forget
    // them as they go.
    EXPECT_EQ(stream.GetReader(), nullptr);
    EXPECT_EQ(stream.GetWriter(), nullptr);
}

// A line stream takes buffered lines straight from its input's read buffer;
// after it is attached elsewhere, the next line must come from the new input,
// and the old input keeps what it had buffered.
TEST(PassStreamWiring, AReattachedLineStreamReadsItsNewInput) {
    SocketPair pairs[2];
    CMP2SocketStream streams[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(pairs[i].IsValid());
        ASSERT_TRUE(streams[i].SetDescriptor(pairs[i].Ours()).IsOk());
        ASSERT_TRUE(streams[i].SetReceiveTimeout(5).IsOk());
    }
    pairs[0].Send("a1\na2\na3\n");
    pairs[1].Send("b1\nb2\n");
    struct Step {
        int input;  // -1: none
        int code;
        const char* line;
    };
    // The switching leaves lines buffered in the input that was let go: after "a1\n" the first
    // stream holds "a2\na3\n" and has to give "a2\n" on its return. The step with no input must
    // fail with code 15 and an emptied line, not serve leftovers of the previous input.
    const Step steps[] = {
        {0, 0, "a1\n"}, {1, 0, "b1\n"}, {0, 0, "a2\n"}, {-1, 15, ""}, {1, 0, "b2\n"}, {0, 0, "a3\n"},
    };
    CMP2LineStream reader;
    for (const Step& step : steps) {
        ASSERT_TRUE(reader.Attach(step.input < 0 ? nullptr : &streams[step.input]).IsOk());
        CBasicString line("stale");
        CStatus status = reader.ReadLine(line);
        EXPECT_EQ(status.Code(), step.code) << step.line << " " << Text(status);
        EXPECT_STREQ(line.CStr(), step.line);
    }
    (void)reader.Attach(nullptr);
}

TEST(PassStreamWiring, LinksBetweenPassStreamsRunBothWays) {
    CMP2PassStream upper;
    CMP2PassStream lower;
    ASSERT_TRUE(upper.Attach(&lower).IsOk());
    EXPECT_EQ(lower.GetReader(), &upper);
    // A pass stream has an input and an output side, so attaching an upper one also makes it the
    // lower one's output. Against a socket stream only the reader entry is set.
    EXPECT_EQ(lower.GetOutput(), static_cast<CMP2OutStream*>(&upper));
    ASSERT_TRUE(upper.Attach(nullptr).IsOk());
    EXPECT_EQ(lower.GetReader(), nullptr);
    EXPECT_EQ(lower.GetOutput(), nullptr);

    ASSERT_TRUE(upper.SetOutput(&lower).IsOk());
    EXPECT_EQ(lower.GetWriter(), &upper);
    EXPECT_EQ(lower.GetInput(), static_cast<CMP2InStream*>(&upper));
    ASSERT_TRUE(upper.SetOutput(nullptr).IsOk());
    EXPECT_EQ(lower.GetWriter(), nullptr);
    EXPECT_EQ(lower.GetInput(), nullptr);
}

TEST(PassStreamWiring, UnlinkReadJoinsTheReaderToTheInput) {
    SocketPair pair;
    CMP2SocketStream stream;
    ASSERT_TRUE(stream.SetDescriptor(pair.Ours()).IsOk());
    CMP2LineStream reader;
    {
        CMP2PassStream middle;
        ASSERT_TRUE(middle.Attach(&stream).IsOk());
        ASSERT_TRUE(reader.Attach(&middle).IsOk());
        // Takes the middle stream out of the chain and joins its two neighbours, so the reader
        // keeps working without being attached again.
        middle.UnlinkRead();
        EXPECT_EQ(reader.GetInput(), static_cast<CMP2InStream*>(&stream));
        EXPECT_EQ(stream.GetReader(), &reader);
        EXPECT_EQ(middle.GetInput(), nullptr);
        EXPECT_EQ(middle.GetReader(), nullptr);
    }
    // The unlinked stream is gone; the new link holds.
    EXPECT_EQ(stream.GetReader(), &reader);
    pair.Send("joined\n");
    CBasicString line;
    ASSERT_TRUE(reader.ReadLine(line).IsOk());
    EXPECT_STREQ(line.CStr(), "joined\n");

    CMP2PassStream lone;
    ASSERT_TRUE(reader.Attach(nullptr).IsOk());
    ASSERT_TRUE(lone.Attach(&stream).IsOk());
    // With no reader above there is nothing to join, and the unlinking only has to clear the
    // input's reader entry.
    lone.UnlinkRead();
    EXPECT_EQ(stream.GetReader(), nullptr);
}

TEST(PassStreamWiring, UnlinkWriteJoinsTheWriterToTheOutput) {
    SocketPair pair;
    CMP2SocketStream stream;
    ASSERT_TRUE(stream.SetDescriptor(pair.Ours()).IsOk());
    CMP2LineStream writer;
    {
        CMP2PassStream middle;
        ASSERT_TRUE(middle.SetOutput(&stream).IsOk());
        ASSERT_TRUE(writer.SetOutput(&middle).IsOk());
        // The mirror image for writing: the writer's output becomes the socket stream, and the
        // middle stream forgets both sides before it is destroyed at the end of the block.
        middle.UnlinkWrite();
        EXPECT_EQ(writer.GetOutput(), static_cast<CMP2OutStream*>(&stream));
        EXPECT_EQ(stream.GetWriter(), &writer);
        EXPECT_EQ(middle.GetOutput(), nullptr);
        EXPECT_EQ(middle.GetWriter(), nullptr);
    }
    EXPECT_EQ(stream.GetWriter(), &writer);
    ASSERT_TRUE(writer.Write("joined\n").IsOk());
    EXPECT_EQ(pair.Available(), "joined\n");

    CMP2PassStream lone;
    ASSERT_TRUE(writer.SetOutput(nullptr).IsOk());
    ASSERT_TRUE(lone.SetOutput(&stream).IsOk());
    lone.UnlinkWrite();
    EXPECT_EQ(stream.GetWriter(), nullptr);
}

TEST(PassStream, ForwardsReadsWritesAndFlushes) {
    SocketPair pair;
    CMP2SocketStream stream;
    ASSERT_TRUE(stream.SetDescriptor(pair.Ours()).IsOk());
    CMP2PassStream pass;
    char bytes[8];
    int count = -1;
    EXPECT_EQ(pass.Read(bytes, 8, count).Code(), 15);
    EXPECT_EQ(pass.Write("x", 1).Code(), 15);
    // Without an output only a flush with a nonzero argument fails; Flush(0, 0) asks for nothing
    // and succeeds.
    EXPECT_EQ(pass.Flush(1, 0).Code(), 15);
    EXPECT_EQ(pass.Flush(0, 0).Code(), 0);
    EXPECT_EQ(pass.GetReadBuffer(), nullptr);
    EXPECT_EQ(pass.GetWriteBuffer(), nullptr);
    EXPECT_EQ(pass.AsBufferedPassStream(), nullptr);

    ASSERT_TRUE(pass.Attach(&stream).IsOk());
    ASSERT_TRUE(pass.SetOutput(&stream).IsOk());
    ASSERT_TRUE(pass.Write("out", 3).IsOk());
    // The data goes straight into the socket stream's write buffer, and a flush with two zeros
    // leaves it there. A nonzero second argument is enough to send it.
    ASSERT_TRUE(pass.Flush(0, 0).IsOk());
    EXPECT_EQ(pair.Available(), "");
    ASSERT_TRUE(pass.Flush(0, 1).IsOk());
    EXPECT_EQ(pair.Available(), "out");

    pair.Send("in");
    EXPECT_FALSE(pass.DataAvailable(true));  // nothing buffered underneath yet
    // One byte is taken through the pass stream, and the "n" stays in the socket stream's buffer.
    // As the pass stream has no buffer of its own, only DataAvailable(true), which looks below,
    // can find it.
    ASSERT_TRUE(pass.Read(bytes, 1, count).IsOk());
    EXPECT_EQ(std::string(bytes, 1), "i");
    EXPECT_FALSE(pass.DataAvailable(false));
    EXPECT_TRUE(pass.DataAvailable(true));
}

// ---- Over the loopback peer and over files

TEST(LineStream, TalksToALoopbackPeerLikeTheManagementSession) {
    testpeer::ScriptedPeer peer;
    // The three extra bytes are sent together with the first reply, so that they may reach the
    // client in the same receive as the line.
    peer.ExpectLine("HELLO").Send("+OK ready\r\nXYZ").ExpectLine("quit").SendLine("+ bye").ReadUntilClosed();
    peer.Start();

    CMP2SocketStream stream;
    CSockAddrIN address(peer.Endpoint().c_str());
    ASSERT_TRUE(stream.Connect(&address, 2).IsOk());
    CMP2LineStream reader;
    CMP2LineStream writer;
    ASSERT_TRUE(reader.Attach(&stream).IsOk());
    ASSERT_TRUE(writer.SetOutput(&stream).IsOk());

    ASSERT_TRUE(writer.Write("HELLO\n").IsOk());
    CBasicString line;
    ASSERT_TRUE(reader.ReadLine(line).IsOk());
    EXPECT_STREQ(line.CStr(), "+OK ready\r\n");
    EXPECT_EQ(Contents(reader.GetReadBuffer()), "");
    // Whatever came with the line is still the socket stream's.
    std::string rest;
    // TCP keeps no message boundaries, so "XYZ" may come in several pieces and is collected until
    // it is complete.
    while (rest.size() < 3) {
        char bytes[8];
        int count = 0;
        ASSERT_TRUE(stream.Read(bytes, sizeof bytes, count).IsOk());
        rest.append(bytes, static_cast<size_t>(count));
    }
    EXPECT_EQ(rest, "XYZ");

    ASSERT_TRUE(writer.Write(CBasicString("quit\n")).IsOk());
    ASSERT_TRUE(reader.ReadLine(line).IsOk());
    EXPECT_STREQ(line.CStr(), "+ bye\r\n");
    // Has no line feed, so it stays in the writer until the close. The peer's transcript proves
    // that it was still delivered.
    ASSERT_TRUE(writer.Write("unfinished").IsOk());
    ASSERT_TRUE(stream.Close().IsOk());  // the close flushes the writer's chain
    EXPECT_TRUE(peer.Finish()) << peer.Failures();
    EXPECT_EQ(peer.Transcript(), "HELLO\nquit\nunfinished");
}

TEST(LineStream, ReadsAFileLineByLine) {
    std::string dir = (fs::temp_directory_path() / "mp2lines-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, which is why it gets the string's own
    // writable buffer.
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    struct Case {
        std::string contents;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a\nb\n", {"a\n", "b\n"}},
        {"a\nb", {"a\n", "b"}},
        {"\r\n\n", {"\r\n", "\n"}},
        {std::string(20000, 'l') + "\nshort\n", {std::string(20000, 'l') + "\n", "short\n"}},
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/lines.txt";
        // The temporary stream is destroyed at the end of the statement, which closes the file, so
        // the contents are on disk before it is opened for reading.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.contents;
        CMP2FileStream file;
        ASSERT_TRUE(file.OpenRead(path.c_str()).IsOk());
        CMP2LineStream reader;
        ASSERT_TRUE(reader.Attach(&file).IsOk());
        std::vector<std::string> lines;
        CBasicString line;
        CStatus status(0);
        while ((status = reader.ReadLine(line)).IsOk()) lines.emplace_back(line.CStr(), static_cast<size_t>(line.Length()));
        // The end of a file gives the same code 15 as a closed peer, after an unterminated last
        // line has been delivered as in the case "a\nb".
        EXPECT_EQ(status.Code(), 15);
        EXPECT_EQ(lines, c.lines);
        ASSERT_TRUE(reader.Attach(nullptr).IsOk());
        ASSERT_TRUE(file.Close().IsOk());
    }
    fs::remove_all(dir);
}

}  // namespace
