#include "mp2sslio/SSLCompressPlugin.h"

#include <zlib.h>

#include <cstring>

CSSLCompressPlugin::CSSLCompressPlugin(CSSLCtx* context)
    : CSSLPlugin(context),
      m_input(new unsigned char[kInputSize]),
      m_waiting(new unsigned char[kWaitingSize]),
      m_output(new unsigned char[kOutputSize]) {}

CSSLCompressPlugin::~CSSLCompressPlugin() { EndStreams(); }

void CSSLCompressPlugin::EndStreams() {
    if (m_pDeflate) deflateEnd(m_pDeflate.get());
    if (m_pInflate) inflateEnd(m_pInflate.get());
    m_pDeflate.reset();
    m_pInflate.reset();
    m_inputCount = 0;
    m_waitingCount = 0;
    m_sinceForcedFlush = 0;
    m_flushed = 1;
}

CStatus CSSLCompressPlugin::Start(CStreamSocket* socket, int descriptor) {
    EndStreams();
    CStatus status = CSSLPlugin::Start(socket, descriptor);
    if (!status.IsOk()) return status;
    return StartStreams();
}

CStatus CSSLCompressPlugin::StartStreams() {
    EndStreams();
    auto deflater = std::make_unique<z_stream_s>();
    auto inflater = std::make_unique<z_stream_s>();
    const int deflateResult = deflateInit2(deflater.get(), m_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (deflateResult != Z_OK) {
        (void)Stop();
        return CStatus(2, deflateResult == Z_MEM_ERROR ? "Out of resources: Memory allocation failed" : "DeflateInit: failed");
    }
    m_pDeflate = std::move(deflater);
    const int inflateResult = inflateInit2(inflater.get(), -15);
    if (inflateResult != Z_OK) {
        (void)Stop();
        return CStatus(2, inflateResult == Z_MEM_ERROR ? "Out of resources: Memory allocation failed" : "InflateInit: failed");
    }
    m_pInflate = std::move(inflater);
    return CStatus(0);
}

CStatus CSSLCompressPlugin::Stop() {
    CStatus status = CSSLPlugin::Stop();
    EndStreams();
    return status;
}

int CSSLCompressPlugin::Inflate(unsigned char* buffer, int length) {
    z_stream_s& stream = *m_pInflate;
    stream.next_in = m_input.get();
    stream.avail_in = static_cast<unsigned>(m_inputCount);
    stream.next_out = buffer;
    stream.avail_out = static_cast<unsigned>(length);
    // Called even without new input: inflate may still hold output of a
    // match that did not fit last time.
    const int result = inflate(&stream, Z_SYNC_FLUSH);
    const int consumed = m_inputCount - static_cast<int>(stream.avail_in);
    if (consumed > 0) {
        std::memmove(m_input.get(), m_input.get() + consumed, static_cast<size_t>(m_inputCount - consumed));
        m_inputCount -= consumed;
    }
    if (result != Z_OK && result != Z_BUF_ERROR && result != Z_STREAM_END) {
        CBasicString text("inflate failed: %s", stream.msg != nullptr ? stream.msg : "corrupt data");
        NoteOwnFailure(text.CStr());
        return -1;
    }
    return length - static_cast<int>(stream.avail_out);
}

int CSSLCompressPlugin::Read(void* buffer, int length, int /*flags*/) {
    if (!m_pInflate) {
        NoteOwnFailure("SSLPlugin: not started");
        return -1;
    }
    if (length <= 0) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    if (m_waitingCount > 0) {
        const int count = length < m_waitingCount ? length : m_waitingCount;
        std::memcpy(out, m_waiting.get(), static_cast<size_t>(count));
        std::memmove(m_waiting.get(), m_waiting.get() + count, static_cast<size_t>(m_waitingCount - count));
        m_waitingCount -= count;
        return count;
    }
    for (;;) {
        const int produced = Inflate(out, length);
        if (produced != 0) return produced;
        if (m_inputCount >= kInputSize) {
            NoteOwnFailure("inflate failed: no progress on a full input buffer");
            return -1;
        }
        const int received = ReadCompressed(m_input.get() + m_inputCount, kInputSize - m_inputCount);
        if (received <= 0) return received;
        m_inputCount += received;
    }
}

int CSSLCompressPlugin::Pending() {
    if (!m_pInflate) return -1;
    if (m_waitingCount > 0) return 1;
    const int produced = Inflate(m_waiting.get(), kWaitingSize);
    if (produced > 0) {
        m_waitingCount = produced;
        return 1;
    }
    return CSSLPlugin::Pending();
}

int CSSLCompressPlugin::DeflateAndSend(const unsigned char* bytes, int length, int flush) {
    z_stream_s& stream = *m_pDeflate;
    stream.next_in = const_cast<unsigned char*>(bytes);
    stream.avail_in = static_cast<unsigned>(length);
    do {
        stream.next_out = m_output.get();
        stream.avail_out = kOutputSize;
        const int result = deflate(&stream, flush);
        if (result != Z_OK && result != Z_BUF_ERROR) {
            NoteOwnFailure("deflate failed");
            return -1;
        }
        const int produced = kOutputSize - static_cast<int>(stream.avail_out);
        if (produced > 0) {
            const int sent = Wait(m_output.get(), produced);
            if (sent < 1) return sent;
        }
        // A full output buffer means deflate may have more to give.
    } while (stream.avail_out == 0);
    return 1;
}

int CSSLCompressPlugin::Write(const void* buffer, int length, int /*flags*/, int timeoutSeconds) {
    m_timeout = timeoutSeconds;
    if (!m_pDeflate) {
        NoteOwnFailure("SSLPlugin: not started");
        return -1;
    }
    if (length < 1) return 0;
    bool forced = false;
    m_sinceForcedFlush += length;
    if (m_sinceForcedFlush >= kForcedFlushBytes) {
        m_sinceForcedFlush -= kForcedFlushBytes;
        forced = true;
    }
    const bool flush = m_autoFlush != 0 || forced;
    if (!flush) m_flushed = 0;
    const int result = DeflateAndSend(static_cast<const unsigned char*>(buffer), length, flush ? Z_SYNC_FLUSH : Z_NO_FLUSH);
    if (result < 1) return result;
    if (flush) m_flushed = 1;
    return length;
}

int CSSLCompressPlugin::Flush() {
    if (m_flushed) return 1;
    if (!m_pDeflate) {
        NoteOwnFailure("SSLPlugin: not started");
        return -1;
    }
    const int result = DeflateAndSend(nullptr, 0, Z_SYNC_FLUSH);
    if (result < 1) return result;
    m_flushed = 1;
    return 1;
}
