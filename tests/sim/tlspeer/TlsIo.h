#pragma once

// Server-side TLS and raw-deflate pieces shared by the TLS test peers, on raw
// OpenSSL, zlib and POSIX. Every wait uses testpeer::WaitReady on the SSL's
// descriptor, so it ends at the deadline or when the wake-up descriptor (-1:
// none) becomes readable.

#include <chrono>
#include <functional>
#include <string>

#include <openssl/ssl.h>

struct z_stream_s;

namespace tlspeer {

// "SSL error <code>" plus the first queued OpenSSL error; clears the queue.
std::string SSLErrorText(int sslError);

// Repeats `call` (one SSL_* operation on `ssl`) while OpenSSL wants to read or
// write, until it returns at least `okFrom`. False either with `sslError` set
// (the error queue left for the caller) or, when the wait ended, with
// `sslError` 0 and `error` set.
bool SslRetry(SSL* ssl, int wakeDescriptor, std::chrono::steady_clock::time_point deadline, int okFrom,
              const std::function<int()>& call, int& result, int& sslError, std::string& error);

// The server handshake on an SSL in accept state.
bool SslHandshake(SSL* ssl, int wakeDescriptor, std::chrono::steady_clock::time_point deadline,
                  std::string& error);
// Sends close_notify.
bool SslShutdown(SSL* ssl, int wakeDescriptor, std::chrono::steady_clock::time_point deadline, std::string& error);
// Writes all bytes in records of at most `piece` bytes; `failure` starts the
// error text when OpenSSL fails.
bool SslWriteAll(SSL* ssl, int wakeDescriptor, const std::string& bytes, size_t piece, const char* failure,
                 std::chrono::steady_clock::time_point deadline, std::string& error);
// One SSL_read into `out`; on failure as SslRetry.
bool SslReadSome(SSL* ssl, int wakeDescriptor, std::string& out, std::chrono::steady_clock::time_point deadline,
                 int& sslError, std::string& error);

// Raw deflate (window bits -15) both ways; on failure "zlib init failed".
bool StartRawDeflate(z_stream_s*& deflater, z_stream_s*& inflater, std::string& error);
void EndRawDeflate(z_stream_s*& deflater, z_stream_s*& inflater);
// Appends the bytes deflated with one sync flush to `out`.
bool DeflateUnit(z_stream_s* deflater, const std::string& bytes, std::string& out, std::string& error);
// Appends everything `compressed` inflates to to `out`.
bool InflateSome(z_stream_s* inflater, const std::string& compressed, std::string& out, std::string& error);

}  // namespace tlspeer
