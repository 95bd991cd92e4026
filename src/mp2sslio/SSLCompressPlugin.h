#pragma once

// CSSLCompressPlugin: TLS with raw-deflate compression of the data inside it
// (level 9, window bits -15, memory level 8). Every Write is deflated with a
// sync flush and sent completely, so the peer can inflate each write on its
// own without waiting for later ones.
//
// Thread-safety: used by the thread that uses its socket.

#include <memory>

#include "mp2sslio/SSLPlugin.h"

struct z_stream_s;

class CSSLCompressPlugin : public CSSLPlugin {
public:
    static constexpr int kInputSize = 32000;
    static constexpr int kWaitingSize = 32000;
    static constexpr int kOutputSize = 65536;
    static constexpr int kForcedFlushBytes = 65536;

    explicit CSSLCompressPlugin(CSSLCtx* context);
    // Releases the zlib streams.
    ~CSSLCompressPlugin() override;

    // The TLS start, then a deflater and an inflater.
    [[nodiscard]] CStatus Start(CStreamSocket* socket, int descriptor) override;
    // The TLS stop, then both zlib streams are ended.
    [[nodiscard]] CStatus Stop() override;
    // 1 when inflated bytes are waiting (or can be inflated from buffered
    // input), else OpenSSL's pending count; -1 when not started.
    int Pending() override;
    int Read(void* buffer, int length, int flags) override;
    int Write(const void* buffer, int length, int flags, int timeoutSeconds) override;
    int Flush() override;

protected:
    // Where the compressed bytes come from: one TLS read. A test serves them
    // from memory instead (with StartStreams in place of Start).
    virtual int ReadCompressed(void* buffer, int length) { return ReadTLS(buffer, length); }
    // Creates the deflater and the inflater; Start calls it after the handshake.
    [[nodiscard]] CStatus StartStreams();

private:
    // Inflates buffered input into `buffer`; the byte count, or -1.
    int Inflate(unsigned char* buffer, int length);
    // Deflates with `flush` and sends every chunk; 1, or the failing result.
    int DeflateAndSend(const unsigned char* bytes, int length, int flush);
    void EndStreams();

    int m_level = 9;
    int m_autoFlush = 1;  // always on: every write is one sync-flushed unit
    int m_flushed = 1;
    std::unique_ptr<z_stream_s> m_pDeflate;  // set while started
    std::unique_ptr<z_stream_s> m_pInflate;
    std::unique_ptr<unsigned char[]> m_input;  // compressed bytes received through TLS
    int m_inputCount = 0;
    std::unique_ptr<unsigned char[]> m_waiting;  // inflated bytes not yet read
    int m_waitingCount = 0;
    int m_sinceForcedFlush = 0;
    std::unique_ptr<unsigned char[]> m_output;  // deflated bytes on their way out
};
