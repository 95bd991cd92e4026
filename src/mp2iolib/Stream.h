#pragma once

// Stream interfaces: buffered, chainable byte input and output.
//
// CMP2InStream and CMP2OutStream share one virtual CMP2Stream base; a class
// that reads and writes names the input interface first. Streams are chained
// through pass streams (PassStream.h): a pass stream that reads from an input
// stream is that stream's reader, one that writes into an output stream is
// its writer. Readers and writers are not owned; destroying a stream tells
// its reader and writer to let go of it.
//
// Thread-safety: a stream and the chain it belongs to are used by one thread
// at a time.

#include <memory>

#include "mp2iolib/MP2Buffer.h"
#include "mp2string/mp2string.h"
#include "status/Status.h"

class CMP2InStream;
class CMP2OutStream;
class CMP2PassStream;

class CMP2Stream {
public:
    CMP2Stream() = default;
    CMP2Stream(const CMP2Stream&) = delete;
    CMP2Stream& operator=(const CMP2Stream&) = delete;
    virtual ~CMP2Stream();

    virtual CMP2InStream* GetInStream() { return nullptr; }
    virtual CMP2OutStream* GetOutStream() { return nullptr; }

    const CBasicString& StreamName() const { return m_streamName; }

protected:
    CBasicString m_streamName;  // empty; kept for messages of later stream kinds
};

class CMP2InStream : public virtual CMP2Stream {
public:
    CMP2InStream() = default;
    // A reader still attached is told to drop its input.
    ~CMP2InStream() override;

    CMP2InStream* GetInStream() override { return this; }

    virtual void SetReader(CMP2PassStream* reader) { m_pReader = reader; }
    virtual CMP2PassStream* GetReader() { return m_pReader; }
    // The stream's own read buffer, or null.
    virtual CMP2Buffer* GetReadBuffer() { return nullptr; }
    // Whether a Read can be served without waiting; `consult` lets a stream
    // ask the stream it reads from.
    virtual bool DataAvailable(bool consult) = 0;
    // At most `length` bytes into `buffer`; `count` gets how many.
    [[nodiscard]] virtual CStatus Read(void* buffer, int length, int& count) = 0;

protected:
    CMP2PassStream* m_pReader = nullptr;  // not owned
};

class CMP2OutStream : public virtual CMP2Stream {
public:
    static constexpr int kPrintfBufferSize = 16384;
    static constexpr int kPrintfMaxSize = 131072;

    CMP2OutStream() = default;
    // A writer still attached is told to drop its output.
    ~CMP2OutStream() override;

    CMP2OutStream* GetOutStream() override { return this; }

    virtual void SetWriter(CMP2PassStream* writer) { m_pWriter = writer; }
    virtual CMP2PassStream* GetWriter() { return m_pWriter; }
    // The stream's own write buffer, or null.
    virtual CMP2Buffer* GetWriteBuffer() { return nullptr; }
    // Formats the text and writes it; texts of 131072 bytes or more fail
    // with code 2 "Buffer overflow".
    [[nodiscard]] virtual CStatus Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // All bytes, or a failure.
    [[nodiscard]] virtual CStatus Write(const void* buffer, int length) = 0;
    [[nodiscard]] virtual CStatus Flush(int flag1, int flag2) = 0;
    [[nodiscard]] virtual CStatus FlushAll() { return Flush(1, 1); }

    // Line-oriented writers flush their output after every delimiter while set.
    void SetAutoFlush(int on) { m_autoFlush = on; }
    int GetAutoFlush() const { return m_autoFlush; }

protected:
    int m_autoFlush = 0;
    CMP2PassStream* m_pWriter = nullptr;  // not owned
    std::unique_ptr<char[]> m_pPrintfBuffer;
};
