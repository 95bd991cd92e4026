#pragma once

// Descriptor streams: CMP2DescStream reads and writes a CDesc through a read
// buffer and a write buffer (both made on first use, sized by the
// descriptor's DefaultBufferSize). CMP2SocketStream is one over its own
// CStreamSocket part, CMP2FileStream one over its own CFileDesc part; the
// socket and file operations are called on the stream object itself.
//
// Output waits in the write buffer until it is full or flushed. Closing the
// socket or file part (Close) flushes the writers' chain first; destroying
// the stream does not, so unflushed output is lost — debug builds stop with
// an assertion when that happens.
//
// Thread-safety: a stream is used by one thread at a time.

#include <memory>

#include "mp2iolib/Desc.h"
#include "mp2iolib/FileDesc.h"
#include "mp2iolib/MP2Buffer.h"
#include "mp2iolib/Socket.h"
#include "mp2iolib/Stream.h"

class CMP2DescStream : public CMP2InStream, public CMP2OutStream {
public:
    // `desc` is not owned; null leaves every transfer failing with code 17.
    explicit CMP2DescStream(CDesc* desc);
    ~CMP2DescStream() override;

    // Input interface.
    // Final: a line stream reading from this stream takes lines straight
    // out of this buffer.
    CMP2Buffer* GetReadBuffer() final { return m_pReadBuffer.get(); }
    // True when the read buffer holds data; the descriptor is not polled.
    bool DataAvailable(bool consult) override;
    // Buffered bytes first; with none, exactly one descriptor read. A line
    // stream reading from this stream takes whole buffered lines straight out
    // of the read buffer without calling Read: an override must keep reading
    // buffered bytes a plain copy.
    [[nodiscard]] CStatus Read(void* buffer, int length, int& count) override;

    // Closes the descriptor part without flushing.
    [[nodiscard]] virtual CStatus CloseDescriptor() = 0;
    // Drops the data buffered by intermediate writers, then closes the descriptor.
    [[nodiscard]] virtual CStatus DiscardAndClose();
    [[nodiscard]] virtual CStatus ReadByte(char& byte);
    // Optionally refills the read buffer with one descriptor read, then lets
    // the last buffered pass stream along the writer/reader path fill.
    [[nodiscard]] virtual CStatus PullUp(bool refill);
    // Pulls bytes from the writer into the write buffer; with `writeOut` one
    // descriptor write of what is buffered follows.
    [[nodiscard]] virtual CStatus Pull(bool writeOut);
    // Flushes from the topmost writer down to this stream.
    [[nodiscard]] virtual CStatus FlushChain();
    virtual bool OutputAvailable();

    // Output interface.
    CMP2Buffer* GetWriteBuffer() override { return m_pWriteBuffer.get(); }
    [[nodiscard]] CStatus Write(const void* buffer, int length) override;
    // Writes out the whole write buffer; the flags are ignored. A failure
    // keeps the unwritten bytes for a later Flush.
    [[nodiscard]] CStatus Flush(int flag1, int flag2) override;

    // On by default; the streams of the program never switch it off.
    void SetWriteBuffering(int on) { m_writeBuffering = on; }
    int GetWriteBuffering() const { return m_writeBuffering; }
    CDesc* GetDesc() const { return m_pDesc; }

protected:
    // The close of the socket or file part: FlushChain when the descriptor is
    // writable, CloseDescriptor in any case, both buffers emptied. The flush
    // failure wins over the close result.
    [[nodiscard]] CStatus StreamClose();
    // Only the descriptor classes below fill in their own part, after it exists.
    void SetDesc(CDesc* desc) { m_pDesc = desc; }

private:
    // Buffers are made on first use; false when memory ran out (see NoMemory).
    bool MakeBuffer(std::unique_ptr<CMP2Buffer>& buffer);
    static CStatus NoMemory();
    [[nodiscard]] CStatus WriteUnbuffered(const char* bytes, int length);

    CDesc* m_pDesc;  // not owned (the socket and file streams point to themselves)
    std::unique_ptr<CMP2Buffer> m_pReadBuffer;
    std::unique_ptr<CMP2Buffer> m_pWriteBuffer;
    int m_writeBuffering = 1;
};

class CMP2SocketStream : public CMP2DescStream, public CStreamSocket {
public:
    CMP2SocketStream();
    // Closes the socket without flushing.
    ~CMP2SocketStream() override;

    using CMP2DescStream::Read;
    using CMP2DescStream::Write;
    using CStreamSocket::Read;
    using CStreamSocket::Write;

    // The stream close (see CMP2DescStream::StreamClose).
    [[nodiscard]] CStatus Close() override;
    [[nodiscard]] CStatus CloseDescriptor() override;
    // The buffer flush, then the plugin's: a plugin result below 1 is code 11.
    [[nodiscard]] CStatus Flush(int flag1, int flag2) override;
};

class CMP2FileStream : public CMP2DescStream, public CFileDesc {
public:
    CMP2FileStream();
    // Closes the file without flushing: Close a written file first.
    ~CMP2FileStream() override;

    using CMP2DescStream::Read;
    using CMP2DescStream::Write;
    using CFileDesc::Read;
    using CFileDesc::Write;

    // The stream close (see CMP2DescStream::StreamClose).
    [[nodiscard]] CStatus Close() override;
    [[nodiscard]] CStatus CloseDescriptor() override;
};
