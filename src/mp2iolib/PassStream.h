#pragma once

// Pass streams sit between a stream that reads or writes and the streams
// underneath: they read from their input and write into their output.
//
//   CMP2PassStream           forwards only
//   CMP2BufferedPassStream   adds a buffer with Fill and UnGet
//   CMP2DelimitedPassStream  reads and writes units that end with a delimiter
//   CMP2LineStream           the delimited stream for "\n" lines, with ReadLine
//
// One buffer serves reading and writing, so an object is used in one
// direction. Input and output are not owned; Attach and SetOutput tell the
// old stream to let go first, so it must still exist.
//
// A delimited stream never takes bytes beyond the delimiter out of an input
// that has a read buffer of its own: after a line has been read, the rest is
// still in the stream underneath (a protocol can switch that socket to TLS).
//
// Thread-safety: a pass stream and its chain are used by one thread at a time.

#include <cstdint>
#include <cstring>

#include "mp2iolib/DescStream.h"
#include "mp2iolib/MP2Buffer.h"
#include "mp2iolib/Stream.h"
#include "mp2string/mp2string.h"
#include "status/Status.h"

class CMP2BufferedPassStream;

class CMP2PassStream : public CMP2InStream, public CMP2OutStream {
public:
    CMP2PassStream() = default;
    // Detaches input and output.
    ~CMP2PassStream() override;

    // Input interface.
    // Also makes the reader's output interface this stream's output.
    void SetReader(CMP2PassStream* reader) override;
    bool DataAvailable(bool consult) override;
    // The input's Read; code 15 without input.
    [[nodiscard]] CStatus Read(void* buffer, int length, int& count) override;

    // Takes this stream out of the read (write) chain: its reader (writer)
    // is linked straight to its input (output).
    virtual void UnlinkRead();
    virtual void UnlinkWrite();
    virtual CMP2BufferedPassStream* AsBufferedPassStream() { return nullptr; }
    [[nodiscard]] virtual CStatus ResetBuffer() { return CStatus(0); }
    [[nodiscard]] virtual CStatus Attach(CMP2InStream* input);
    virtual CMP2InStream* GetInput() { return m_pInput; }
    [[nodiscard]] virtual CStatus SetOutput(CMP2OutStream* output);
    virtual CMP2OutStream* GetOutput() { return m_pOutput; }

    // Output interface.
    // Also makes the writer this stream's input.
    void SetWriter(CMP2PassStream* writer) override;
    // Forwarded to the output; code 15 without one.
    [[nodiscard]] CStatus Write(const void* buffer, int length) override;
    // Forwarded with the same flags; both 0 do nothing.
    [[nodiscard]] CStatus Flush(int flag1, int flag2) override;

protected:
    CMP2InStream* m_pInput = nullptr;    // not owned
    CMP2OutStream* m_pOutput = nullptr;  // not owned
    // Changes whenever m_pInput is set, so a reader can cache facts about
    // its input without being fooled by a new stream at the same address.
    uint32_t m_inputGeneration = 0;
};

class CMP2BufferedPassStream : public CMP2PassStream {
public:
    static constexpr int kInitialSize = 32;
    static constexpr int kGrowStep = 256;
    static constexpr int kMaxSize = 32768;

    CMP2BufferedPassStream() = default;

    CMP2Buffer* GetReadBuffer() override { return &m_buffer; }
    CMP2Buffer* GetWriteBuffer() override { return &m_buffer; }
    bool DataAvailable(bool consult) override;
    // Fills an empty buffer (one read that may wait), tops up a partial one
    // with what is available, then hands out buffered bytes. A null buffer
    // takes nothing and counts 0.
    [[nodiscard]] CStatus Read(void* buffer, int length, int& count) override;
    CMP2BufferedPassStream* AsBufferedPassStream() override { return this; }
    [[nodiscard]] CStatus ResetBuffer() override;

    // Reads into the free space. Without `consult` the first read may wait;
    // later reads only take what the input says is available.
    [[nodiscard]] virtual CStatus Fill(bool consult);
    // Puts bytes back in front of the buffered data; code 2 when they do not fit.
    [[nodiscard]] virtual CStatus UnGet(const void* bytes, int count);
    [[nodiscard]] virtual CStatus UnGetByte(char byte) { return UnGet(&byte, 1); }

    [[nodiscard]] CStatus Write(const void* buffer, int length) override;
    // Passes the buffer on; with a flag set the output is flushed too.
    [[nodiscard]] CStatus Flush(int flag1, int flag2) override;

protected:
    int m_delimiterAwareFill = 0;
    int m_writeBuffering = 1;
    int m_growStep = kGrowStep;
    int m_maxSize = kMaxSize;
    CMP2Buffer m_buffer{kInitialSize};
};

class CMP2DelimitedPassStream : public CMP2BufferedPassStream {
public:
    // Null means an empty delimiter.
    explicit CMP2DelimitedPassStream(const char* delimiter);

    // True when a whole unit is buffered; with `consult`, also after taking
    // what the input has available without waiting.
    bool DataAvailable(bool consult) override;
    // One unit (up to and including the delimiter), at most `length` bytes
    // of it. Beyond the maximum size: code 2 "%s: Buffer overflow (max size=%d)".
    // When the input fails, what is buffered counts as the last unit.
    [[nodiscard]] CStatus Read(void* buffer, int length, int& count) override;
    // Takes from an input with a read buffer only the bytes up to the delimiter.
    [[nodiscard]] CStatus Fill(bool consult) override;
    // Every complete unit goes to the output at once (flushed while auto-flush
    // is set); bytes after the last delimiter wait.
    [[nodiscard]] CStatus Write(const void* buffer, int length) override;

    virtual int GetLineCount() { return m_lineCount; }
    virtual void ResetLineCount() { m_lineCount = 0; }

protected:
    bool HoldsDelimiter();
    [[nodiscard]] CStatus Grow();

    int m_lineCount = 0;
    CBasicString m_delimiter;
};

class CMP2LineStream : public CMP2DelimitedPassStream {
public:
    static constexpr int kMaxLineLength = kMaxSize - 1;

    CMP2LineStream();

    // The next line with its "\n" (and any "\r" before it), or the last
    // unterminated one; at most 32767 bytes, the rest comes with the next
    // call. On failure the line is empty and buffered bytes are dropped.
    // An unterminated piece that the socket's request deadline cut off is
    // such a failure ("no complete reply within N seconds").
    // Inline, so that a caller reading line after line pays no call and no
    // status object for a line that is already buffered.
    [[nodiscard]] virtual CStatus ReadLine(CBasicString& line) {
        if (TakeBufferedLine(line)) return CStatus(0);
        return ReadLineBuffered(line);
    }

    using CMP2DelimitedPassStream::Write;
    // Writes the text as it is; no line feed is added.
    [[nodiscard]] virtual CStatus Write(const char* text);
    [[nodiscard]] virtual CStatus Write(const CBasicString& text);

private:
    // Fast path: nothing of ours is buffered and the whole line already sits
    // in the descriptor stream's read buffer within the size the general path
    // would take in one read. The bytes go straight from there into the line;
    // the general path would copy them through our buffer with the same
    // result and leave the same state behind. False when it took nothing.
    bool TakeBufferedLine(CBasicString& line) {
        if (!m_buffer.IsEmpty()) return false;
        CMP2Buffer* source = FastSource();
        if (source == nullptr) return false;
        // One search per line from the front: after each line taken the
        // front is where the last search would resume anyway. The source's
        // remembered position is left as it is (Consume only lowers it).
        const char* data = source->Data();
        const char* found =
            static_cast<const char*>(std::memchr(data, m_fastDelimiter, static_cast<size_t>(source->Length())));
        if (found == nullptr) return false;
        const int unit = static_cast<int>(found - data) + 1;
        if (unit > m_buffer.Free() || unit >= m_maxSize) return false;
        ++m_lineCount;
        line.Assign(data, 0, unit);
        line.SetTokenPosition(0);
        source->Consume(unit);
        return true;
    }
    // ReadLine through our own buffer, for what the fast path does not take;
    // kept apart so that the fast path stays small.
    [[gnu::noinline]] CStatus ReadLineBuffered(CBasicString& line);
    // The input as a descriptor stream, whose Read only copies out of its
    // read buffer while that holds bytes; null for any other input.
    CMP2DescStream* PlainInput() {
        if (m_plainInputGeneration != m_inputGeneration) RefreshPlainInput();
        return m_plainInput;
    }
    void RefreshPlainInput();
    // The read buffer the fast path takes lines from: the plain input's,
    // once it exists, with a descriptor underneath; null when the fast path
    // does not apply (another input, or a delimiter that is not one byte
    // with delimiter-aware fill, which the constructor fixes).
    CMP2Buffer* FastSource() {
        if (m_fastSource != nullptr && m_plainInputGeneration == m_inputGeneration) return m_fastSource;
        return FindFastSource();
    }
    CMP2Buffer* FindFastSource();

    CMP2DescStream* m_plainInput = nullptr;
    uint32_t m_plainInputGeneration = UINT32_MAX;
    CMP2Buffer* m_fastSource = nullptr;  // not owned; valid while the input generation holds
    char m_fastDelimiter = '\n';
};
