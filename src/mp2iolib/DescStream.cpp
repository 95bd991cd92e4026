/*
 * Moves bytes between callers and a descriptor through two buffers, one per direction. A read
 * touches the descriptor only when the read buffer is empty; writes normally collect in the write
 * buffer until it is full, or until Flush or a close sends it. Pass streams stacked on top are
 * reached through m_pWriter: FlushChain climbs that chain, while Pull and PullUp draw data along
 * it. The socket and file streams act as their own descriptor, so their Close runs StreamClose,
 * which comes back through CloseDescriptor to the plain descriptor close.
 */
#include "mp2iolib/DescStream.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

#include "mp2iolib/IOSettings.h"
#include "mp2iolib/PassStream.h"

// ---- CMP2DescStream

CMP2DescStream::CMP2DescStream(CDesc* desc) : m_pDesc(desc) {}

CMP2DescStream::~CMP2DescStream() {
#ifndef NDEBUG
    // Output still buffered here is lost: the owner forgot Close or Flush.
    if (m_writeBuffering && m_pWriteBuffer && !m_pWriteBuffer->IsEmpty()) {
        // Printed first because the assertion has a fixed text without the byte count and ends the
        // process.
        std::fprintf(stderr, "CMP2DescStream destroyed with %d bytes of unflushed output\n",
                     m_pWriteBuffer->Length());
        assert(!"stream destroyed with unflushed output");
    }
#endif
}

// Callers rule out a null m_pDesc first, since the size comes from it. The new buffer is handed
// over only once its storage exists, so after a failure the pointer stays null and the next call
// tries again.
bool CMP2DescStream::MakeBuffer(std::unique_ptr<CMP2Buffer>& buffer) {
    if (buffer) return true;
    auto made = std::make_unique<CMP2Buffer>(m_pDesc->DefaultBufferSize());
    if (!made->IsAllocated()) return false;
    buffer = std::move(made);
    return true;
}

CStatus CMP2DescStream::NoMemory() { return CStatus(4, "%s: No Memory", g_ioSettings.catBuffer); }

bool CMP2DescStream::DataAvailable(bool /*consult*/) { return m_pReadBuffer && !m_pReadBuffer->IsEmpty(); }

CStatus CMP2DescStream::Read(void* buffer, int length, int& count) {
    count = 0;
    if (m_pDesc == nullptr) return CStatus(17);
    if (!MakeBuffer(m_pReadBuffer)) return NoMemory();
    CMP2Buffer& in = *m_pReadBuffer;
    if (in.IsEmpty()) {
        int received = 0;
        CStatus status = m_pDesc->Read(in.Tail(), in.Free(), received, 0);
        // Committed before the status is checked, so bytes that arrive together with a failure
        // stay buffered for the next Read.
        in.Commit(received);
        if (!status.IsOk()) return status;
    }
    // Short counts are normal: with 4 bytes buffered, a request for 10 yields 4 without going back
    // to the descriptor. A negative length becomes 0.
    const int n = std::clamp(length, 0, in.Length());
    if (n > 0 && buffer != nullptr) {
        std::memcpy(buffer, in.Data(), static_cast<size_t>(n));
        in.Consume(n);
        count = n;
    }
    return CStatus(0);
}

CStatus CMP2DescStream::ReadByte(char& byte) {
    // A buffered byte is taken directly; an empty or not yet made buffer goes through Read, which
    // creates and fills it.
    if (m_pReadBuffer && !m_pReadBuffer->IsEmpty()) {
        byte = m_pReadBuffer->Data()[0];
        m_pReadBuffer->Consume(1);
        return CStatus(0);
    }
    int count = 0;
    return Read(&byte, 1, count);
}

CStatus CMP2DescStream::WriteUnbuffered(const char* bytes, int length) {
    if (m_pDesc == nullptr) return CStatus(17);
    int done = 0;
    // The descriptor may accept only part of the data: if 4 of 10 bytes go out, the next pass
    // sends 6 from bytes + 4.
    while (done < length) {
        int written = 0;
        CStatus status = m_pDesc->Write(bytes + done, length - done, written, 0);
        if (!status.IsOk()) return status;
        done += written;
    }
    return CStatus(0);
}

CStatus CMP2DescStream::Write(const void* buffer, int length) {
    const char* bytes = static_cast<const char*>(buffer);
    if (!m_writeBuffering) return WriteUnbuffered(bytes, length);
    // An empty buffered write succeeds before the descriptor check and makes no buffer.
    if (length < 1) return CStatus(0);
    if (m_pDesc == nullptr) return CStatus(17);
    if (!MakeBuffer(m_pWriteBuffer)) return NoMemory();
    CMP2Buffer& out = *m_pWriteBuffer;
    int done = 0;
    // Copies what fits and writes out only when bytes are left over. In an 8-byte buffer holding
    // 6, a 5-byte write copies 2, sends the full 8 and, if all are taken, buffers the last 3. A
    // write that exactly fills the buffer returns without sending.
    for (;;) {
        const int chunk = std::min(length - done, out.Free());
        std::memcpy(out.Tail(), bytes + done, static_cast<size_t>(chunk));
        out.Commit(chunk);
        done += chunk;
        if (done == length) return CStatus(0);
        int written = 0;
        CStatus status = m_pDesc->Write(out.Data(), out.Length(), written, 0);
        // Consumed before the status check, so bytes the descriptor took are not sent again after
        // a failure.
        out.Consume(written);
        if (!status.IsOk()) return status;
    }
}

CStatus CMP2DescStream::Flush(int /*flag1*/, int /*flag2*/) {
    if (!m_pWriteBuffer || !m_writeBuffering || m_pWriteBuffer->IsEmpty()) return CStatus(0);
    if (m_pDesc == nullptr) return CStatus(17);
    CMP2Buffer& out = *m_pWriteBuffer;
    while (!out.IsEmpty()) {
        int written = 0;
        CStatus status = m_pDesc->Write(out.Data(), out.Length(), written, 0);
        out.Consume(written);
        if (!status.IsOk()) return status;
    }
    return CStatus(0);
}

CStatus CMP2DescStream::StreamClose() {
    if (m_pDesc == nullptr) return CStatus(17);
    // The flush needs the descriptor open, so it comes first. Its failure is only remembered here,
    // because returning at once would leave the descriptor open.
    CStatus flushed(0);
    if (m_pDesc->IsWritable()) flushed = FlushChain();
    CStatus closed = CloseDescriptor();
    if (m_pReadBuffer) m_pReadBuffer->Clear();
    // After a failed flush this drops the unsent bytes, which also keeps the destructor's check
    // from firing.
    if (m_pWriteBuffer) m_pWriteBuffer->Clear();
    return flushed.IsOk() ? closed : flushed;
}

CStatus CMP2DescStream::FlushChain() {
    if (m_pWriter == nullptr) return Flush(1, 1);
    // Flushing this stream alone could leave bytes waiting in the pass streams above it.
    CMP2PassStream* top = m_pWriter;
    while (top->GetWriter() != nullptr) top = top->GetWriter();
    return top->GetOutStream()->Flush(1, 1);
}

CStatus CMP2DescStream::DiscardAndClose() {
    for (CMP2PassStream* writer = m_pWriter; writer != nullptr; writer = writer->GetWriter()) {
        // The topmost writer has no writer of its own and keeps its buffer, so a chain of one
        // resets nothing.
        if (writer->GetWriter() != nullptr) (void)writer->ResetBuffer();
    }
    if (m_pDesc == nullptr) return CStatus(17);
    return m_pDesc->Close();
}

CStatus CMP2DescStream::Pull(bool writeOut) {
    if (!m_writeBuffering) return CStatus(2, "%s: Pull called for unbuffered stream", g_ioSettings.catDescStream);
    if (m_pDesc == nullptr) return CStatus(17);
    if (!MakeBuffer(m_pWriteBuffer)) return NoMemory();
    CMP2Buffer& out = *m_pWriteBuffer;
    CStatus status(0);
    // Stops when the buffer is full, when the writer has nothing to give, or at code 15, the end
    // of input. None of these is a failure, and the bytes gathered can still be written below.
    // Another failure returns at once and leaves them buffered.
    while (m_pWriter != nullptr && out.Free() > 0) {
        int count = 0;
        status = m_pWriter->Read(out.Tail(), out.Free(), count);
        if (status.Code() == 15) break;
        if (!status.IsOk()) return status;
        if (count == 0) break;
        out.Commit(count);
    }
    if (writeOut && !out.IsEmpty()) {
        // A single write may take only part of the buffer; the rest waits for a later Pull or
        // Flush.
        int written = 0;
        status = m_pDesc->Write(out.Data(), out.Length(), written, 0);
        out.Consume(written);
        return status;
    }
    return CStatus(0);
}

CStatus CMP2DescStream::PullUp(bool refill) {
    if (refill && m_pDesc != nullptr && MakeBuffer(m_pReadBuffer) && m_pReadBuffer->Free() > 0) {
        int received = 0;
        // A failure here shows again on the next Read.
        (void)m_pDesc->Read(m_pReadBuffer->Tail(), m_pReadBuffer->Free(), received, 0);
        m_pReadBuffer->Commit(received);
    }
    CMP2BufferedPassStream* last = nullptr;
    // Each buffered stream met replaces the one before, so only the one farthest along the path is
    // filled.
    for (CMP2PassStream* stream = m_pWriter; stream != nullptr; stream = stream->GetReader()) {
        if (CMP2BufferedPassStream* buffered = stream->AsBufferedPassStream()) last = buffered;
    }
    if (last == nullptr) return CStatus(0);
    CStatus filled = last->Fill(false);
    if (!filled.IsOk()) return filled;
    return CStatus(0);
}

bool CMP2DescStream::OutputAvailable() {
    if (m_pWriteBuffer && !m_pWriteBuffer->IsEmpty()) return true;
    if (m_pWriter != nullptr) return m_pWriter->DataAvailable(true);
    return false;
}

// ---- CMP2SocketStream

CMP2SocketStream::CMP2SocketStream() : CMP2DescStream(nullptr) { SetDesc(static_cast<CStreamSocket*>(this)); }

// Bases are destroyed in reverse order: the socket part goes first, while m_pDesc still points to
// it. The stream destructor must therefore look only at the buffers, not at the descriptor.
CMP2SocketStream::~CMP2SocketStream() = default;

CStatus CMP2SocketStream::Close() { return StreamClose(); }

// The qualified call is essential: a virtual Close would lead back to StreamClose and recurse
// without end.
CStatus CMP2SocketStream::CloseDescriptor() { return CStreamSocket::Close(); }

CStatus CMP2SocketStream::Flush(int flag1, int flag2) {
    CStatus status = CMP2DescStream::Flush(flag1, flag2);
    CMP2StreamPlugin* plugin = GetPlugin();
    if (plugin != nullptr) {
        // Runs even when the buffer flush failed; a plugin failure then replaces that earlier
        // status.
        const int result = plugin->Flush();
        if (result < 1) return CStatus(11, "CMP2SocketStream: Flush() %s", plugin->ErrorText(result).CStr());
    }
    return status;
}

// ---- CMP2FileStream

CMP2FileStream::CMP2FileStream() : CMP2DescStream(nullptr) { SetDesc(static_cast<CFileDesc*>(this)); }

CMP2FileStream::~CMP2FileStream() = default;

CStatus CMP2FileStream::Close() { return StreamClose(); }

CStatus CMP2FileStream::CloseDescriptor() { return CFileDesc::Close(); }
