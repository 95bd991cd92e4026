/*
 * Covers the buffered stream layer from the bottom up: first the byte buffer, then descriptor
 * streams over a fake that records its transfers, then real sockets and files. Written bytes
 * collect in a buffer until it overflows or is flushed, and reads serve buffered bytes before
 * asking the descriptor for more. Pass and line streams can be stacked on top as writers and
 * readers, and the tests check which layer holds the bytes at each point. Closing ties these
 * together: output is flushed first, then the descriptor is closed.
 */
#include "mp2iolib/mp2io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "stream_test_util.h"

namespace {

namespace fs = std::filesystem;
using streamtest::FakeDesc;
using streamtest::SocketPair;
using streamtest::Text;

// Built from data and length rather than from a C string, so zero bytes would be compared too.
// Bytes before the head are not part of it.
std::string Contents(const CMP2Buffer& buffer) { return std::string(buffer.Data(), buffer.Length()); }

// The letters repeat every 26 bytes, so a lost, doubled or shifted block shows up in a comparison
// unless the shift is a multiple of 26.
std::string Pattern(size_t length) {
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
}

// A descriptor stream over a borrowed descriptor; its close is the stream close.
class FakeDescStream : public CMP2DescStream {
public:
    explicit FakeDescStream(CDesc* desc) : CMP2DescStream(desc) {}
    // Counted so that a test can tell that the stream close reached the descriptor exactly once,
    // even when the flush before it failed.
    CStatus CloseDescriptor() override {
        ++descriptorCloses;
        return GetDesc()->Close();
    }
    CStatus Close() { return StreamClose(); }
    int descriptorCloses = 0;
};

// ---- CMP2Buffer

TEST(MP2Buffer, ReserveClampsAndKeepsASpareQuarter) {
    struct Case {
        int size;
        int capacity;
        int spare;
    };
    // Sizes are clamped to 32 at the low end and 1048576 at the high end, and the spare is a
    // quarter of the resulting capacity: 100 gives 25, while 31 is raised to 32 and gives 8.
    const Case cases[] = {
        {0, 32, 8}, {-5, 32, 8}, {31, 32, 8}, {100, 100, 25}, {32768, 32768, 8192},
        {1048576, 1048576, 262144}, {5000000, 1048576, 262144},
    };
    for (const Case& c : cases) {
        CMP2Buffer buffer(c.size);
        EXPECT_TRUE(buffer.IsAllocated());
        EXPECT_EQ(buffer.Capacity(), c.capacity) << c.size;
        EXPECT_EQ(buffer.SpareSize(), c.spare) << c.size;
        EXPECT_EQ(buffer.Length(), 0);
    }

    // A buffer in use keeps its data and never shrinks below it.
    CMP2Buffer buffer(100);
    const std::string data = Pattern(60);
    ASSERT_TRUE(buffer.Append(data.data(), 60, false).IsOk());
    // This leaves 40 bytes behind a head of 20, so the next Reserve has to carry over the data
    // from the head on and not from the start of the storage.
    buffer.Consume(20);
    ASSERT_TRUE(buffer.Reserve(500).IsOk());
    EXPECT_EQ(buffer.Capacity(), 500);
    EXPECT_EQ(Contents(buffer), data.substr(20));
    // The request alone would be clamped to 32, but 40 bytes are held, so the capacity becomes 40
    // and the spare 40 / 4 = 10.
    ASSERT_TRUE(buffer.Reserve(10).IsOk());
    EXPECT_EQ(buffer.Capacity(), 40);
    EXPECT_EQ(buffer.SpareSize(), 10);
    EXPECT_LT(buffer.Head(), buffer.SpareSize());
    EXPECT_EQ(Contents(buffer), data.substr(20));
}

// Find gives offsets from the front of the held data and remembers where a later search for the
// same pattern may start. After a hit that is the hit itself. After a miss it is the first start
// that did not yet have enough bytes: "abc\r" searched for "\r\n" gives 4 - 2 + 1 = 3, so a
// delimiter split over two appends is still found.
TEST(MP2Buffer, FindResumesWhereTheLastSearchStopped) {
    // One step: optionally append and consume, then search.
    struct Step {
        std::string append;
        int consume;  // -1: none
        std::string pattern;
        int64_t start;
        int64_t result;
        // Checked after each step, also after those without a search, because consuming bytes
        // shifts it: a hit at 2 followed by a consume of 3 leaves 0, not a negative position.
        int64_t resume;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"line feed found again after consume and append",
         {{"ab\ncd", -1, "\n", 0, 2, 2}, {"", 3, "", 0, 0, 0}, {"ef\n", -1, "\n", 0, 4, 4}}},
        {"a miss remembers where new data begins",
         {{"abcabc", -1, "x", 0, -1, 6}, {"x", -1, "x", 0, 6, 6}}},
        {"a repeated search starts at the later of start and resume",
         {{"abcabc", -1, "c", 0, 2, 2}, {"", -1, "c", 0, 2, 2}, {"", -1, "c", 3, 5, 5}}},
        {"another pattern starts from the beginning",
         {{"a\nb\n", -1, "\n", 0, 1, 1}, {"", -1, "a", 0, 0, 0}, {"", -1, "\n", 0, 1, 1}}},
        {"a search beyond the data leaves the resume position alone",
         {{"abc", -1, "c", 0, 2, 2}, {"", -1, "c", 3, -1, 2}, {"", -1, "bcd", 1, -1, 2}}},
        {"two-byte delimiter",
         {{"ab\r\ncd\r\n", -1, "\r\n", 0, 2, 2}, {"", -1, "\r\n", 3, 6, 6}, {"", -1, "\r\n", 7, -1, 6}}},
        {"a miss on a two-byte pattern keeps its last possible start",
         {{"abc\r", -1, "\r\n", 0, -1, 3}, {"\n", -1, "\r\n", 0, 3, 3}}},
        {"patterns longer than 32 bytes are found but never resumed",
         {{std::string(40, 'a') + "b", -1, std::string(33, 'a') + "b", 0, 7, 7},
          {"", -1, std::string(33, 'a') + "b", 0, 7, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMP2Buffer buffer(64);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE(i);
            // Growing is allowed, and an empty string appends nothing, so a step can consist of a
            // search or a consume alone.
            ASSERT_TRUE(buffer.Append(s.append.data(), static_cast<int>(s.append.size()), true).IsOk());
            if (s.consume >= 0) buffer.Consume(s.consume);
            if (!s.pattern.empty()) {
                EXPECT_EQ(buffer.Find(s.pattern.data(), static_cast<int>(s.pattern.size()), s.start), s.result);
            }
            EXPECT_EQ(buffer.ResumePosition(), s.resume);
        }
    }
}

// Removing from the front only moves the head as long as the head stays below the spare, here 25.
// Otherwise the remaining bytes move down and the head returns to 0. A removal further in closes
// the gap and leaves the head where it was.
TEST(MP2Buffer, RemoveMovesTheHeadOrClosesTheGap) {
    const std::string data = Pattern(50);
    struct Removal {
        int64_t position;
        int count;
    };
    struct Case {
        std::vector<Removal> removals;
        std::string left;
        int head;
    };
    // The fourth row adds up: 20 keeps the head below 25, and another 10 would bring it to 30, so
    // the data moves down. A count past the end is cut to what is there, a negative position
    // counts as 0 with the full count kept, and the last row lists removals that change nothing.
    const Case cases[] = {
        {{{0, 10}}, data.substr(10), 10},
        {{{0, 24}}, data.substr(24), 24},
        {{{0, 25}}, data.substr(25), 0},  // the head would reach the spare: data moves down
        {{{0, 20}, {0, 10}}, data.substr(30), 0},
        {{{5, 10}}, data.substr(0, 5) + data.substr(15), 0},
        {{{0, 10}, {5, 10}}, data.substr(10, 5) + data.substr(25), 10},
        {{{45, 100}}, data.substr(0, 45), 0},
        {{{-3, 5}}, data.substr(5), 5},
        {{{0, 50}}, "", 0},
        {{{10, 0}, {50, 5}, {60, 5}, {3, -2}}, data, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        CMP2Buffer buffer(100);  // spare 25
        ASSERT_TRUE(buffer.Append(data.data(), 50, false).IsOk());
        for (const Removal& r : cases[i].removals) buffer.Remove(r.position, r.count);
        EXPECT_EQ(Contents(buffer), cases[i].left);
        EXPECT_EQ(buffer.Head(), cases[i].head);
    }
}

// The resume position drops by the number of removed bytes that lay before it. Removing 10 at 0
// takes 30 to 20, while removing 10 at 25 takes away just 5 bytes before it and gives 25. Without
// this a later search would skip bytes it has not seen.
TEST(MP2Buffer, RemoveKeepsTheResumePositionOnTheSameByte) {
    struct Case {
        int64_t position;
        int count;
        int64_t resume;
    };
    // The last search stopped at the "X" at offset 30.
    const Case cases[] = {
        {0, 10, 20},   // removed before it: moves back
        {25, 10, 25},  // removed with it: moves to the removal position
        {30, 1, 30},
        {31, 5, 30},  // removed after it: stays
        {29, 1, 29},
    };
    for (const Case& c : cases) {
        CMP2Buffer buffer(100);
        const std::string data = std::string(30, '.') + "X" + std::string(19, '.');
        ASSERT_TRUE(buffer.Append(data.data(), 50, false).IsOk());
        ASSERT_EQ(buffer.Find("X", 1, 0), 30);
        buffer.Remove(c.position, c.count);
        EXPECT_EQ(buffer.ResumePosition(), c.resume) << c.position << "," << c.count;
    }
}

TEST(MP2Buffer, ConsumeTakesFromTheFrontOrEmpties) {
    struct Case {
        int count;
        int length;
        int head;
    };
    // A count equal to the length, above it or negative empties the buffer and puts the head back
    // to 0. The other counts advance the head.
    const Case cases[] = {{0, 10, 0}, {3, 7, 3}, {9, 1, 9}, {10, 0, 0}, {11, 0, 0}, {-1, 0, 0}};
    for (const Case& c : cases) {
        CMP2Buffer buffer(100);
        ASSERT_TRUE(buffer.Append("0123456789", 10, false).IsOk());
        // Sets the resume position to 9, so that the check below proves that emptying resets it. A
        // stale 9 would make a search skip the first bytes appended later.
        ASSERT_EQ(buffer.Find("9", 1, 0), 9);
        buffer.Consume(c.count);
        EXPECT_EQ(buffer.Length(), c.length) << c.count;
        EXPECT_EQ(buffer.Head(), c.head) << c.count;
        if (c.length == 0) {
            EXPECT_EQ(buffer.ResumePosition(), 0) << c.count;
        } else {
            EXPECT_EQ(Contents(buffer), std::string("0123456789").substr(static_cast<size_t>(c.count)));
        }
    }
}

// With enough consumed bytes before the head, the new bytes go there and the data stays in place:
// a head of 8 with 3 bytes gives 5. With a head of 2 they do not fit, so the data has to move and
// the head ends at 0.
TEST(MP2Buffer, InsertUsesTheRoomBeforeTheHead) {
    struct Case {
        int consumed;  // from "abcdefghij", to place the head
        std::string bytes;
        int head;
        std::string data;
    };
    const Case cases[] = {
        {8, "XYZ", 5, "XYZij"},
        {3, "XYZ", 0, "XYZdefghij"},
        {2, "XYZ", 0, "XYZcdefghij"},
        {0, "XYZ", 0, "XYZabcdefghij"},
        {5, "", 5, "fghij"},
    };
    for (const Case& c : cases) {
        CMP2Buffer buffer(100);
        ASSERT_TRUE(buffer.Append("abcdefghij", 10, false).IsOk());
        buffer.Consume(c.consumed);
        // Gives the resume position a known value first. An insert must reset it to 0, since the
        // new front bytes were never searched. The empty insert resets it as well.
        ASSERT_EQ(buffer.Find("j", 1, 0), 9 - c.consumed);
        ASSERT_TRUE(buffer.Insert(c.bytes.data(), static_cast<int>(c.bytes.size()), false).IsOk());
        EXPECT_EQ(buffer.Head(), c.head) << c.data;
        EXPECT_EQ(Contents(buffer), c.data);
        EXPECT_EQ(buffer.ResumePosition(), 0) << c.data;
    }
}

TEST(MP2Buffer, InsertAndAppendRefuseWhatDoesNotFit) {
    CMP2Buffer buffer(100);
    const std::string data = Pattern(98);
    ASSERT_TRUE(buffer.Append(data.data(), 98, false).IsOk());

    struct Case {
        bool insert;
        int count;
        bool grow;
        int code;
        const char* text;
    };
    // The buffer holds 98 of 100 bytes, and the rows run against this same buffer. Refused calls
    // must leave it unchanged, or the last row, which fills the remaining 2 bytes, would no longer
    // fit. A negative count is refused whether growing is allowed or not.
    const Case cases[] = {
        {true, -1, false, 2, "Cannot insert a negative number of bytes."},
        {false, -1, true, 2, "IOBuffer: Cannot append a negative number of bytes."},
        {true, 5, false, 2, "IOBuffer: Buffer overflow (no growing allowed)"},
        {false, 3, false, 2, "IOBuffer: Buffer overflow (no growing allowed)"},
        {false, 2, false, 0, "No error."},  // exactly full
    };
    for (const Case& c : cases) {
        const std::string bytes(c.count > 0 ? static_cast<size_t>(c.count) : 0, '#');
        const int before = buffer.Length();
        CStatus status = c.insert ? buffer.Insert(bytes.data(), c.count, c.grow) : buffer.Append(bytes.data(), c.count, c.grow);
        EXPECT_EQ(status.Code(), c.code) << c.text;
        EXPECT_EQ(Text(status), c.text);
        if (c.code != 0) {
            EXPECT_EQ(buffer.Length(), before) << c.text;
        }
    }
    EXPECT_EQ(Contents(buffer), data + "##");

    // The buffer is full, so each call has to grow it. It grows by exactly what is needed: 100 to
    // 102, then to 104.
    ASSERT_TRUE(buffer.Insert("<<", 2, true).IsOk());
    ASSERT_TRUE(buffer.Append(">>", 2, true).IsOk());
    EXPECT_EQ(buffer.Capacity(), 104);
    EXPECT_EQ(Contents(buffer), "<<" + data + "##>>");
}

// Growing is limited by the maximum size. A request that would pass it is refused as a whole, with
// the same message as when growing is not allowed, and the held bytes stay as they are.
TEST(MP2Buffer, GrowingStopsAtTheClampInsteadOfOverrunning) {
    CMP2Buffer buffer(32);
    const std::string big(CMP2Buffer::kMaxSize - 10, 'b');
    ASSERT_TRUE(buffer.Append(big.data(), static_cast<int>(big.size()), true).IsOk());
    EXPECT_EQ(buffer.Capacity(), CMP2Buffer::kMaxSize - 10);

    const std::string more(20, 'm');
    CStatus status = buffer.Append(more.data(), 20, true);
    EXPECT_EQ(status.Code(), 2);
    EXPECT_EQ(Text(status), "IOBuffer: Buffer overflow (no growing allowed)");
    EXPECT_EQ(buffer.Length(), CMP2Buffer::kMaxSize - 10);
    status = buffer.Insert(more.data(), 20, true);
    EXPECT_EQ(Text(status), "IOBuffer: Buffer overflow (no growing allowed)");

    // The last 10 bytes reach the maximum exactly and are accepted; one more byte is refused.
    ASSERT_TRUE(buffer.Append(more.data(), 10, true).IsOk());
    EXPECT_EQ(buffer.Length(), CMP2Buffer::kMaxSize);
    EXPECT_EQ(buffer.Capacity(), CMP2Buffer::kMaxSize);
    EXPECT_FALSE(buffer.Append("x", 1, true).IsOk());

    CMP2Buffer empty(32);
    // Twice the maximum cannot fit even into an empty buffer, and no part of it may be taken in.
    const std::string huge(2 * CMP2Buffer::kMaxSize, 'h');
    EXPECT_EQ(empty.Append(huge.data(), static_cast<int>(huge.size()), true).Code(), 2);
    EXPECT_EQ(empty.Length(), 0);
}

TEST(MP2Buffer, CommitTakesInBytesWrittenAtTheTail) {
    CMP2Buffer buffer(32);
    ASSERT_TRUE(buffer.Append("ab", 2, false).IsOk());
    // The caller writes straight into the free space behind the data. The bytes count as held only
    // after Commit, and counts of 0 or below add nothing.
    std::memcpy(buffer.Tail(), "cde", 3);
    buffer.Commit(3);
    buffer.Commit(0);
    buffer.Commit(-4);
    EXPECT_EQ(Contents(buffer), "abcde");
    EXPECT_EQ(buffer.Free(), 27);
}

// ---- CMP2DescStream over a counting descriptor

TEST(DescStream, SmallWritesWaitAndLeaveInOneWrite) {
    FakeDesc desc(32768);
    FakeDescStream stream(&desc);
    ASSERT_TRUE(stream.Write("0123456789", 10).IsOk());
    ASSERT_TRUE(stream.Write("abcdefghij", 10).IsOk());
    EXPECT_TRUE(desc.writes.empty());
    EXPECT_TRUE(stream.OutputAvailable());
    ASSERT_TRUE(stream.Flush(0, 0).IsOk());
    EXPECT_EQ(desc.writes, std::vector<int>{20});
    EXPECT_EQ(desc.written, "0123456789abcdefghij");
    EXPECT_FALSE(stream.OutputAvailable());
    // An empty buffer must not cause a write of zero bytes, so the number of writes stays at 1.
    ASSERT_TRUE(stream.Flush(1, 1).IsOk());
    EXPECT_EQ(desc.writes.size(), 1u);
    EXPECT_TRUE(stream.Write("x", 0).IsOk());
    EXPECT_TRUE(stream.Write("x", -1).IsOk());
    EXPECT_FALSE(stream.OutputAvailable());
}

TEST(DescStream, WritesLargerThanTheBufferSendFullBuffers) {
    struct Case {
        int bufferSize;
        int length;
        std::vector<int> writes;
        int buffered;
    };
    // A buffer is sent when it is full and more bytes follow. Exactly 32768 bytes therefore just
    // fill it and cause no write, while 65537 = 2 * 32768 + 1 sends two buffers and keeps one
    // byte.
    const Case cases[] = {
        {32768, 40000, {32768}, 7232},
        {16384, 40000, {16384, 16384}, 7232},
        {32768, 32768, {}, 32768},
        {32768, 65537, {32768, 32768}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        FakeDesc desc(c.bufferSize);
        FakeDescStream stream(&desc);
        const std::string data = Pattern(static_cast<size_t>(c.length));
        ASSERT_TRUE(stream.Write(data.data(), c.length).IsOk());
        EXPECT_EQ(desc.writes, c.writes);
        ASSERT_NE(stream.GetWriteBuffer(), nullptr);
        EXPECT_EQ(stream.GetWriteBuffer()->Capacity(), c.bufferSize);
        EXPECT_EQ(stream.GetWriteBuffer()->Length(), c.buffered);
        ASSERT_TRUE(stream.Flush(1, 0).IsOk());
        EXPECT_EQ(desc.writes.back(), c.buffered);
        EXPECT_EQ(desc.written, data);
    }
}

TEST(DescStream, UnbufferedWritesGoOutAtOnceInAsManyPiecesAsNeeded) {
    FakeDesc desc(32768);
    // The descriptor accepts at most 7 bytes per write, so the stream has to repeat with the rest:
    // 20 bytes leave as 7, 7 and 6.
    desc.maxWrite = 7;
    FakeDescStream stream(&desc);
    stream.SetWriteBuffering(0);
    ASSERT_TRUE(stream.Write("abcdefghijklmnopqrst", 20).IsOk());
    EXPECT_EQ(desc.writes, (std::vector<int>{7, 7, 6}));
    EXPECT_EQ(desc.written, "abcdefghijklmnopqrst");
    EXPECT_EQ(stream.GetWriteBuffer(), nullptr);
    ASSERT_TRUE(stream.Write("x", 0).IsOk());
    EXPECT_EQ(desc.writes.size(), 3u);

    // One more write succeeds and the next one fails. The caller gets code 11 although the first 7
    // of the 10 bytes have already gone out, so repeating the whole write would send them twice.
    desc.writesBeforeFailure = 1;
    CStatus status = stream.Write("0123456789", 10);
    EXPECT_EQ(status.Code(), 11);
    EXPECT_EQ(desc.written, "abcdefghijklmnopqrst0123456");
}

// Bytes leave the buffer as soon as the descriptor has taken them. After one write of 5 and a
// failure, 15 of the 20 bytes are left, and the next flush goes on from there without a gap or a
// repeat.
TEST(DescStream, AFailedFlushKeepsTheUnwrittenBytesForTheNextFlush) {
    FakeDesc desc(32768);
    desc.maxWrite = 5;
    desc.writesBeforeFailure = 1;
    FakeDescStream stream(&desc);
    ASSERT_TRUE(stream.Write("abcdefghijklmnopqrst", 20).IsOk());
    CStatus status = stream.Flush(1, 1);
    EXPECT_EQ(status.Code(), 11);
    EXPECT_EQ(Text(status), "fake: write refused");
    EXPECT_EQ(desc.written, "abcde");
    EXPECT_EQ(Contents(*stream.GetWriteBuffer()), "fghijklmnopqrst");

    // Switches the failure off. The refused write was not recorded, so the total is four writes of
    // 5.
    desc.writesBeforeFailure = -1;
    ASSERT_TRUE(stream.Flush(1, 1).IsOk());
    EXPECT_EQ(desc.written, "abcdefghijklmnopqrst");
    EXPECT_EQ(desc.writes, (std::vector<int>{5, 5, 5, 5}));
}

TEST(DescStream, ReadServesTheBufferBeforeTheDescriptor) {
    FakeDesc desc(32768);
    desc.chunks = {"hello", "world"};
    FakeDescStream stream(&desc);
    // Two chunks are waiting in the descriptor, but nothing has been read into the stream's buffer
    // yet.
    EXPECT_FALSE(stream.DataAvailable(true));

    struct Step {
        int length;
        std::string bytes;
        int reads;  // descriptor reads so far
        int code;
    };
    // A read returns what is buffered, even if that is less than asked for, and goes to the
    // descriptor only when the buffer is empty. After "h" a request for 10 gives "ello" and the
    // read count stays at 1. A length of 0 succeeds without a descriptor read.
    const Step steps[] = {
        {1, "h", 1, 0}, {10, "ello", 1, 0}, {3, "wor", 2, 0}, {0, "", 2, 0}, {10, "ld", 2, 0}, {10, "", 3, 15},
    };
    for (const Step& s : steps) {
        char buffer[16] = {};
        // Starts at -1 so that the failing step shows that count is set to 0; left alone, it would
        // make the string below far too long.
        int count = -1;
        CStatus status = stream.Read(buffer, s.length, count);
        EXPECT_EQ(status.Code(), s.code) << s.bytes;
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), s.bytes);
        EXPECT_EQ(desc.reads, s.reads) << s.bytes;
    }
    // Every descriptor read offered the whole free buffer.
    EXPECT_EQ(desc.readLengths, (std::vector<int>{32768, 32768, 32768}));

    // The end reported before does not stick: once the descriptor has data again, reading goes on.
    // One descriptor read serves both bytes.
    desc.chunks = {"xy"};
    char byte = 0;
    ASSERT_TRUE(stream.ReadByte(byte).IsOk());
    EXPECT_EQ(byte, 'x');
    EXPECT_TRUE(stream.DataAvailable(false));
    ASSERT_TRUE(stream.ReadByte(byte).IsOk());
    EXPECT_EQ(byte, 'y');
    EXPECT_EQ(desc.reads, 4);
    EXPECT_EQ(stream.ReadByte(byte).Code(), 15);
}

TEST(DescStream, WithoutADescriptorTransfersFailWithCode17) {
    FakeDescStream stream(nullptr);
    char buffer[4];
    int count = -1;
    EXPECT_EQ(stream.Read(buffer, 4, count).Code(), 17);
    EXPECT_EQ(count, 0);
    // The failed write must not leave its bytes in the buffer, which is why the flush after it
    // finds nothing to do and succeeds.
    EXPECT_EQ(stream.Write("abc", 3).Code(), 17);
    EXPECT_EQ(stream.Flush(1, 1).Code(), 0);  // nothing buffered
    EXPECT_EQ(stream.Pull(true).Code(), 17);
    EXPECT_EQ(stream.Close().Code(), 17);
    EXPECT_EQ(stream.DiscardAndClose().Code(), 17);
    stream.SetWriteBuffering(0);
    EXPECT_EQ(stream.Write("abc", 3).Code(), 17);
    // Being unbuffered is checked before the missing descriptor, so this is code 2 and not 17.
    EXPECT_EQ(stream.Pull(false).Code(), 2);
}

TEST(DescStream, PrintfFormatsIntoTheStream) {
    struct Case {
        size_t length;
        int code;
        const char* text;
    };
    // Output of up to 131071 characters is passed on complete. From 131072 on the call fails with
    // code 2 and none of the text reaches the stream, not even a shortened part.
    const Case cases[] = {
        {0, 0, "No error."},           {10, 0, "No error."},          {16383, 0, "No error."},
        {16384, 0, "No error."},       {20000, 0, "No error."},       {131071, 0, "No error."},
        {131072, 2, "Buffer overflow"}, {200000, 2, "Buffer overflow"},
    };
    for (const Case& c : cases) {
        FakeDesc desc(32768);
        FakeDescStream stream(&desc);
        const std::string text = Pattern(c.length);
        CStatus status = stream.Printf("%s", text.c_str());
        EXPECT_EQ(status.Code(), c.code) << c.length;
        EXPECT_EQ(Text(status), c.text);
        ASSERT_TRUE(stream.Flush(1, 1).IsOk());
        EXPECT_EQ(desc.written, c.code == 0 ? text : "") << c.length;
    }

    FakeDesc desc(32768);
    FakeDescStream stream(&desc);
    // This text is still buffered when the next call fails, and the flush below shows that a
    // format error neither removes it nor adds to it.
    ASSERT_TRUE(stream.Printf("%d|%s|%03u", -7, "x", 5u).IsOk());
    // A wide character outside the C locale cannot be converted.
    CStatus status = stream.Printf("%ls", L"\u00e9");
    EXPECT_EQ(status.Code(), 2);
    EXPECT_EQ(Text(status), "Format error");
    ASSERT_TRUE(stream.Flush(1, 1).IsOk());
    EXPECT_EQ(desc.written, "-7|x|005");
}

TEST(DescStream, CloseFlushesFromTheTopmostWriterThenClosesTheDescriptor) {
    struct Case {
        const char* name;
        int writable;
        int writesBeforeFailure;
        std::string written;
        int code;
    };
    // In the first row the stream's own bytes come before those of the writer above it. The second
    // row drops both without an error. In the third the flush error is reported, yet the
    // descriptor is still closed and both buffers are emptied.
    const Case cases[] = {
        {"writable", 1, -1, "own|line part", 0},
        {"read-only descriptor: no flush", 0, -1, "", 0},
        {"a failed flush wins over the close", 1, 0, "", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesc desc(64);
        desc.SetWritable(c.writable);
        desc.writesBeforeFailure = c.writesBeforeFailure;
        FakeDescStream stream(&desc);
        CMP2LineStream writer;
        ASSERT_TRUE(writer.SetOutput(&stream).IsOk());
        ASSERT_TRUE(stream.Write("own|", 4).IsOk());
        ASSERT_TRUE(writer.Write("line part").IsOk());  // no line feed: stays in the line stream
        EXPECT_EQ(desc.writes.size(), 0u);
        // Taking one byte leaves "nread" in the read buffer, so the check after the close shows
        // that unread input is dropped too.
        desc.chunks = {"unread"};
        char byte;
        ASSERT_TRUE(stream.ReadByte(byte).IsOk());

        CStatus status = stream.Close();
        EXPECT_EQ(status.Code(), c.code);
        EXPECT_EQ(desc.written, c.written);
        EXPECT_EQ(stream.descriptorCloses, 1);
        EXPECT_EQ(stream.GetWriteBuffer()->Length(), 0);
        EXPECT_EQ(stream.GetReadBuffer()->Length(), 0);
        if (c.code != 0) {
            // The flush failed before the writer's text went out, so its buffer is reset before it
            // is destroyed.
            ASSERT_TRUE(writer.ResetBuffer().IsOk());
        }
    }
}

TEST(DescStream, PullTakesFromTheWriter) {
    FakeDesc desc(64);
    FakeDescStream stream(&desc);
    CMP2BufferedPassStream writer;
    ASSERT_TRUE(writer.SetOutput(&stream).IsOk());
    ASSERT_EQ(stream.GetWriter(), &writer);
    // Puts bytes into the writer's buffer without sending them down, so that Pull is what moves
    // them.
    ASSERT_TRUE(writer.UnGet("pulled", 6).IsOk());
    EXPECT_TRUE(stream.OutputAvailable());  // the writer has data

    ASSERT_TRUE(stream.Pull(false).IsOk());
    EXPECT_EQ(Contents(*stream.GetWriteBuffer()), "pulled");
    EXPECT_TRUE(desc.writes.empty());
    ASSERT_TRUE(writer.UnGet("more", 4).IsOk());
    // With true the pulled bytes also go on to the descriptor, together with "pulled", which was
    // still waiting from the first call.
    ASSERT_TRUE(stream.Pull(true).IsOk());
    EXPECT_EQ(desc.written, "pulledmore");
    EXPECT_EQ(stream.GetWriteBuffer()->Length(), 0);
    EXPECT_FALSE(stream.OutputAvailable());

    // Pull needs a write buffer to move the bytes into, so an unbuffered stream refuses it.
    stream.SetWriteBuffering(0);
    CStatus status = stream.Pull(true);
    EXPECT_EQ(status.Code(), 2);
    EXPECT_EQ(Text(status), "IODescStream: Pull called for unbuffered stream");
}

TEST(DescStream, PullUpRefillsAndFillsTheLastBufferedPassStream) {
    FakeDesc desc(64);
    desc.chunks = {"fresh", "later"};
    FakeDescStream stream(&desc);
    CMP2BufferedPassStream writer;
    CMP2BufferedPassStream reader;
    ASSERT_TRUE(writer.SetOutput(&stream).IsOk());
    ASSERT_TRUE(reader.Attach(&writer).IsOk());
    ASSERT_TRUE(writer.UnGet("queued", 6).IsOk());

    // Two moves happen in one call: the stream refills its own buffer from the descriptor, and the
    // pass stream at the end of the chain takes what the writer below it holds.
    ASSERT_TRUE(stream.PullUp(true).IsOk());
    EXPECT_EQ(Contents(*stream.GetReadBuffer()), "fresh");
    EXPECT_EQ(Contents(*reader.GetReadBuffer()), "queued");  // the reader, not the writer, was filled
    EXPECT_EQ(writer.GetReadBuffer()->Length(), 0);
    // Now the reader's input has nothing left: its fill failure comes back.
    EXPECT_EQ(stream.PullUp(false).Code(), 15);
    EXPECT_EQ(desc.reads, 1);

    // The writer was also made the reader's source, which replaced its
    // output: take the chain apart by hand.
    stream.SetWriter(nullptr);
    ASSERT_TRUE(reader.Attach(nullptr).IsOk());
}

// ---- CMP2SocketStream over a socket pair

class SocketStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_pair.IsValid());
        ASSERT_TRUE(m_stream.SetDescriptor(m_pair.Ours()).IsOk());
        // Limits how long a receive may wait for bytes that do not come.
        ASSERT_TRUE(m_stream.SetReceiveTimeout(5).IsOk());
    }
    // Members are destroyed in reverse order, so the stream goes before the pair.
    SocketPair m_pair;
    CMP2SocketStream m_stream;
};

TEST_F(SocketStreamTest, WritesWaitForFlush) {
    ASSERT_TRUE(m_stream.Write("0123456789", 10).IsOk());
    ASSERT_TRUE(m_stream.Write("abcdefghij", 10).IsOk());
    EXPECT_EQ(m_pair.Available(), "");
    ASSERT_TRUE(m_stream.FlushAll().IsOk());
    EXPECT_EQ(m_pair.Available(), "0123456789abcdefghij");
}

TEST_F(SocketStreamTest, AWriteLargerThanTheBufferSendsFullBuffersAsItGoes) {
    const std::string data = Pattern(40000);
    ASSERT_TRUE(m_stream.Write(data.data(), 40000).IsOk());
    // Only the full buffer has left; the other 40000 - 32768 = 7232 bytes wait for the flush.
    EXPECT_EQ(m_pair.Available(), data.substr(0, 32768));
    EXPECT_EQ(m_stream.GetWriteBuffer()->Length(), 7232);
    ASSERT_TRUE(m_stream.Flush(1, 0).IsOk());
    EXPECT_EQ(m_pair.Available(), data.substr(32768));
}

TEST_F(SocketStreamTest, AOneByteReadKeepsTheRestOfTheReceive) {
    m_pair.Send("abcdef");
    char byte = 0;
    int count = 0;
    // One byte is asked for, but the receive takes in all that has arrived, and the other five
    // stay in the read buffer for later reads.
    ASSERT_TRUE(m_stream.Read(&byte, 1, count).IsOk());
    EXPECT_EQ(count, 1);
    EXPECT_EQ(byte, 'a');
    ASSERT_NE(m_stream.GetReadBuffer(), nullptr);
    EXPECT_EQ(m_stream.GetReadBuffer()->Capacity(), 32768);
    EXPECT_EQ(Contents(*m_stream.GetReadBuffer()), "bcdef");
    EXPECT_TRUE(m_stream.DataAvailable(false));
}

// Bytes sent before the peer closed are delivered first; the end is reported by the read after
// them. Once the stream itself is closed, a read fails with 17 instead of 15.
TEST_F(SocketStreamTest, PeerCloseIsCode15AndAClosedStreamIsCode17) {
    m_pair.Send("xy");
    m_pair.ClosePeer();
    char buffer[8];
    int count = 0;
    ASSERT_TRUE(m_stream.Read(buffer, 8, count).IsOk());
    EXPECT_EQ(std::string(buffer, 2), "xy");
    CStatus status = m_stream.Read(buffer, 8, count);
    EXPECT_EQ(status.Code(), 15);
    EXPECT_EQ(Text(status), "IOStreamSock: Receive() peer closed connection");

    ASSERT_TRUE(m_stream.Close().IsOk());
    EXPECT_EQ(m_stream.Descriptor(), -1);
    EXPECT_EQ(m_stream.Read(buffer, 8, count).Code(), 17);
}

TEST(SocketStream, ClosingThroughAnyInterfaceFlushesFirst) {
    using CloseFn = CStatus (*)(CMP2SocketStream&);
    struct Case {
        const char* name;
        CloseFn close;
    };
    // The casts call Close through a base class, as code would that knows the stream only as a
    // socket or a descriptor. Each path has to flush the stream buffer before the descriptor goes,
    // or "bye" would be lost.
    const Case cases[] = {
        {"stream", [](CMP2SocketStream& s) { return s.Close(); }},
        {"socket", [](CMP2SocketStream& s) { return static_cast<CStreamSocket&>(s).Close(); }},
        {"descriptor", [](CMP2SocketStream& s) { return static_cast<CDesc&>(s).Close(); }},
        {"discard", [](CMP2SocketStream& s) { return s.DiscardAndClose(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        CMP2SocketStream stream;
        ASSERT_TRUE(stream.SetDescriptor(pair.Ours()).IsOk());
        ASSERT_TRUE(stream.Write("bye", 3).IsOk());
        ASSERT_TRUE(c.close(stream).IsOk());
        EXPECT_EQ(stream.Descriptor(), -1);
        EXPECT_EQ(pair.UntilClosed(), "bye");
    }
}

// Three layers hold data at the close. The bottom stream's own bytes and those of the topmost
// writer are sent, in that order, while those of the writer between them are dropped.
TEST(SocketStream, DiscardAndCloseDropsOnlyIntermediateWriters) {
    SocketPair pair;
    CMP2SocketStream stream;
    ASSERT_TRUE(stream.SetDescriptor(pair.Ours()).IsOk());
    CMP2BufferedPassStream middle;
    CMP2BufferedPassStream top;
    ASSERT_TRUE(middle.SetOutput(&stream).IsOk());
    ASSERT_TRUE(top.SetOutput(&middle).IsOk());
    ASSERT_TRUE(middle.Write("middle|", 7).IsOk());
    ASSERT_TRUE(top.Write("top", 3).IsOk());
    ASSERT_TRUE(stream.Write("own|", 4).IsOk());

    ASSERT_TRUE(stream.DiscardAndClose().IsOk());
    EXPECT_EQ(pair.UntilClosed(), "own|top");
}

// A plugin that passes bytes straight through and refuses to flush when told.
class FlushPlugin : public CMP2StreamPlugin {
public:
    CBasicString ErrorText(int result) override { return CBasicString("flush refused (%d)", result); }
    // Nothing is held back inside the plugin, since it reads straight from the socket.
    int Pending() override { return 0; }
    int Read(void* buffer, int length, int /*flags*/) override {
        return static_cast<int>(recv(m_pSocket->Descriptor(), buffer, static_cast<size_t>(length), 0));
    }
    int Write(const void* buffer, int length, int /*flags*/, int /*timeout*/) override {
        // The flag turns a send to a closed peer into an error result; without it the signal would
        // end the test program.
        return static_cast<int>(send(m_pSocket->Descriptor(), buffer, static_cast<size_t>(length), MSG_NOSIGNAL));
    }
    int Flush() override {
        ++flushes;
        return flushResult;
    }
    int flushResult = 1;
    int flushes = 0;
};

TEST(SocketStream, FlushAlsoFlushesThePlugin) {
    struct Case {
        int pluginResult;
        int code;
        const char* text;
    };
    // A result of 1 counts as success, 0 and negative values as failure. The failure becomes code
    // 11 with the plugin's own error text at the end.
    const Case cases[] = {
        {1, 0, "No error."},
        {0, 11, "CMP2SocketStream: Flush() flush refused (0)"},
        {-3, 11, "CMP2SocketStream: Flush() flush refused (-3)"},
    };
    for (const Case& c : cases) {
        // Declared before the stream and so destroyed after it, because the stream is given only a
        // pointer.
        FlushPlugin plugin;
        plugin.flushResult = c.pluginResult;
        SocketPair pair;
        CMP2SocketStream stream;
        ASSERT_TRUE(stream.SetDescriptor(pair.Ours()).IsOk());
        ASSERT_TRUE(stream.SetPlugin(&plugin).IsOk());
        ASSERT_TRUE(stream.Write("data", 4).IsOk());
        CStatus status = stream.Flush(1, 0);
        EXPECT_EQ(status.Code(), c.code);
        EXPECT_EQ(Text(status), c.text);
        EXPECT_EQ(plugin.flushes, 1);
        // The buffered bytes have gone out even where the plugin's flush fails.
        EXPECT_EQ(pair.Available(), "data");
        // The stream close flushes once more, and reports the plugin's failure too.
        EXPECT_EQ(stream.Close().Code(), c.code);
    }
}

// ---- CMP2FileStream

class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "mp2stream-XXXXXX").string();
        // Replaces the X characters in place with a unique name, which is why the string must be
        // writable. Each test gets a directory of its own.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    // Reads the file through a separate stream, so the check does not depend on the class under
    // test.
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::string m_dir;
};

TEST_F(FileStreamTest, ClosingAWrittenFileFlushesItFirst) {
    using CloseFn = CStatus (*)(CMP2FileStream&);
    struct Case {
        const char* name;
        CloseFn close;
    };
    const Case cases[] = {
        {"stream", [](CMP2FileStream& s) { return s.Close(); }},
        {"file", [](CMP2FileStream& s) { return static_cast<CFileDesc&>(s).Close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.name);
        const std::string data = Pattern(20000);  // more than one 16384-byte buffer
        CMP2FileStream stream;
        ASSERT_TRUE(stream.OpenWrite(path.c_str()).IsOk());
        ASSERT_TRUE(stream.Write(data.data(), 20000).IsOk());
        // The first full buffer was written during Write. The other 20000 - 16384 = 3616 bytes
        // reach the file only through the close.
        EXPECT_EQ(fs::file_size(path), 16384u);
        ASSERT_TRUE(c.close(stream).IsOk());
        EXPECT_EQ(stream.Descriptor(), -1);
        EXPECT_EQ(Slurp(path), data);
    }
}

TEST_F(FileStreamTest, ReadsToTheEndThenCode15) {
    const std::string path = Path("in.txt");
    const std::string data = Pattern(40000);
    // The temporary stream is destroyed at the end of this statement, so the file is complete
    // before it is opened for reading.
    std::ofstream(path, std::ios::binary) << data;

    CMP2FileStream stream;
    ASSERT_TRUE(stream.OpenRead(path.c_str()).IsOk());
    std::string got;
    char buffer[5000];
    int count = 0;
    CStatus status(0);
    while ((status = stream.Read(buffer, sizeof buffer, count)).IsOk()) got.append(buffer, static_cast<size_t>(count));
    // The loop ends on the first failure of whatever kind, so the code has to be checked to tell
    // the end of the file from an error. Reads can be short, for example when three reads of 5000
    // leave 1384 bytes of a 16384-byte buffer, so the loop appends count bytes each time.
    EXPECT_EQ(status.Code(), 15);
    EXPECT_EQ(got, data);
    EXPECT_EQ(stream.GetReadBuffer()->Capacity(), 16384);
    ASSERT_TRUE(stream.Close().IsOk());
}

TEST(FileStreamDeathTest, DestroyingAStreamWithUnflushedOutputAssertsInDebugBuilds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The stream lives inside the lambda, so its destructor runs within the death statement, with
    // 4 bytes still buffered. Where assertions are compiled out, the macro just runs the statement
    // and expects no death.
    auto writeAndForget = [] {
        CMP2FileStream stream;
        if (!stream.OpenWrite("/dev/null").IsOk()) return;
        (void)stream.Write("lost", 4);
    };
    EXPECT_DEBUG_DEATH(writeAndForget(), "destroyed with 4 bytes of unflushed output");
}

}  // namespace
