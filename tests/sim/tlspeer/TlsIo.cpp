/*
 * Drives OpenSSL calls on a non-blocking descriptor to completion under a deadline, and passes
 * data through a pair of raw deflate streams. SslRetry is the core: handshake, shutdown, write and
 * read each hand it a lambda and the lowest result that counts as success. When it returns false,
 * a non-zero sslError means that OpenSSL failed and its queue still holds the cause, while zero
 * means that the wait ended and `error` is already filled. The deflate functions keep their state
 * in the caller's streams from one call to the next.
 */
#include "tlspeer/TlsIo.h"

#include <poll.h>

#include <openssl/err.h>
#include <zlib.h>

#include "testpeer/Loopback.h"

namespace tlspeer {

using Clock = std::chrono::steady_clock;

// With nothing queued only the number is given, as in "SSL error 6".
std::string SSLErrorText(int sslError) {
    char text[256] = "";
    const unsigned long queued = ERR_get_error();
    if (queued != 0) ERR_error_string_n(queued, text, sizeof text);
    ERR_clear_error();
    return "SSL error " + std::to_string(sslError) + (queued != 0 ? std::string(": ") + text : std::string());
}

bool SslRetry(SSL* ssl, int wakeDescriptor, Clock::time_point deadline, int okFrom, const std::function<int()>& call,
              int& result, int& sslError, std::string& error) {
    sslError = 0;
    for (;;) {
        // SSL_get_error looks at the thread's error queue as well as the result, so an entry left
        // by an earlier operation could make a mere "want read" look like a failure.
        ERR_clear_error();
        result = call();
        if (result >= okFrom) return true;
        const int failure = SSL_get_error(ssl, result);
        if (failure == SSL_ERROR_WANT_READ || failure == SSL_ERROR_WANT_WRITE) {
            // The direction comes from OpenSSL and not from the kind of call: a handshake
            // alternates between the two, and a read may have to write first.
            if (!testpeer::WaitReady(SSL_get_fd(ssl), wakeDescriptor,
                                     failure == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, error)) {
                return false;
            }
            continue;
        }
        sslError = failure;
        return false;
    }
}

namespace {

// One SSL_* operation run to completion; `failure` starts the error text.
bool SslComplete(SSL* ssl, int wakeDescriptor, Clock::time_point deadline, int okFrom,
                 const std::function<int()>& call, const char* failure, std::string& error) {
    int result = 0;
    int sslError = 0;
    if (SslRetry(ssl, wakeDescriptor, deadline, okFrom, call, result, sslError, error)) return true;
    // With sslError 0 the text set by the ended wait is kept.
    if (sslError != 0) error = failure + SSLErrorText(sslError);
    return false;
}

}  // namespace

bool SslHandshake(SSL* ssl, int wakeDescriptor, Clock::time_point deadline, std::string& error) {
    return SslComplete(ssl, wakeDescriptor, deadline, 1, [ssl] { return SSL_do_handshake(ssl); }, "handshake failed: ",
                       error);
}

// SSL_shutdown returns 0 once close_notify is sent and the client's is not yet in.
bool SslShutdown(SSL* ssl, int wakeDescriptor, Clock::time_point deadline, std::string& error) {
    // An okFrom of 0 accepts that first result, so the call does not wait for the client's
    // close_notify.
    return SslComplete(ssl, wakeDescriptor, deadline, 0, [ssl] { return SSL_shutdown(ssl); }, "shutdown failed: ",
                       error);
}

bool SslWriteAll(SSL* ssl, int wakeDescriptor, const std::string& bytes, size_t piece, const char* failure,
                 Clock::time_point deadline, std::string& error) {
    size_t done = 0;
    while (done < bytes.size()) {
        // With a piece of 65536, 150000 bytes go out in calls of 65536, 65536 and 18928. Empty
        // input makes no call and succeeds.
        const size_t length = bytes.size() - done < piece ? bytes.size() - done : piece;
        int result = 0;
        int sslError = 0;
        // OpenSSL expects a retried write to repeat the same data and length; `done` and `length`
        // stay unchanged until SslRetry returns, so each repeat does.
        const auto write = [&] { return SSL_write(ssl, bytes.data() + done, static_cast<int>(length)); };
        if (!SslRetry(ssl, wakeDescriptor, deadline, 1, write, result, sslError, error)) {
            if (sslError != 0) error = failure + SSLErrorText(sslError);
            return false;
        }
        done += static_cast<size_t>(result);
    }
    return true;
}

bool SslReadSome(SSL* ssl, int wakeDescriptor, std::string& out, Clock::time_point deadline, int& sslError,
                 std::string& error) {
    char buffer[65536];
    int result = 0;
    const auto read = [&] { return SSL_read(ssl, buffer, sizeof buffer); };
    if (!SslRetry(ssl, wakeDescriptor, deadline, 1, read, result, sslError, error)) return false;
    // Replaces the old content of `out`, and only on success; callers that collect data append it
    // themselves.
    out.assign(buffer, static_cast<size_t>(result));
    return true;
}

bool StartRawDeflate(z_stream_s*& deflater, z_stream_s*& inflater, std::string& error) {
    // Both streams are allocated before either is initialised, so after a failure both pointers
    // are set and EndRawDeflate can release them. The zeroed allocator fields make zlib use its
    // defaults.
    deflater = new z_stream_s{};
    inflater = new z_stream_s{};
    if (deflateInit2(deflater, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK || inflateInit2(inflater, -15) != Z_OK) {
        error = "zlib init failed";
        return false;
    }
    return true;
}

// The null tests allow a call when deflate was never started, and the reset pointers make a second
// call do nothing.
void EndRawDeflate(z_stream_s*& deflater, z_stream_s*& inflater) {
    if (deflater != nullptr) {
        deflateEnd(deflater);
        delete deflater;
        deflater = nullptr;
    }
    if (inflater != nullptr) {
        inflateEnd(inflater);
        delete inflater;
        inflater = nullptr;
    }
}

bool DeflateUnit(z_stream_s* deflater, const std::string& bytes, std::string& out, std::string& error) {
    deflater->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    deflater->avail_in = static_cast<uInt>(bytes.size());
    char buffer[65536];
    do {
        deflater->next_out = reinterpret_cast<Bytef*>(buffer);
        deflater->avail_out = sizeof buffer;
        // The sync flush ends the output on a byte boundary with 00 00 FF FF, so the receiver can
        // inflate all of the unit at once, while the window carries over to the next unit.
        const int result = deflate(deflater, Z_SYNC_FLUSH);
        // Z_BUF_ERROR only says that no progress was possible. It can occur when the previous turn
        // filled the buffer exactly and nothing was left to write.
        if (result != Z_OK && result != Z_BUF_ERROR) {
            error = "deflate failed";
            return false;
        }
        out.append(buffer, sizeof buffer - deflater->avail_out);
    } while (deflater->avail_out == 0);
    return true;
}

bool InflateSome(z_stream_s* inflater, const std::string& compressed, std::string& out, std::string& error) {
    inflater->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    inflater->avail_in = static_cast<uInt>(compressed.size());
    char buffer[65536];
    do {
        inflater->next_out = reinterpret_cast<Bytef*>(buffer);
        inflater->avail_out = sizeof buffer;
        const int result = inflate(inflater, Z_SYNC_FLUSH);
        // Z_STREAM_END is rejected as well, so a stream that closes with a final block counts as a
        // failure.
        if (result != Z_OK && result != Z_BUF_ERROR) {
            error = std::string("inflate failed: ") + (inflater->msg != nullptr ? inflater->msg : "?");
            return false;
        }
        // Only the used part is appended: with 65000 bytes still available, that is 536. A full
        // buffer may hide more output and unread input needs another turn, so either one repeats
        // the loop.
        out.append(buffer, sizeof buffer - inflater->avail_out);
    } while (inflater->avail_out == 0 || inflater->avail_in > 0);
    return true;
}

}  // namespace tlspeer
