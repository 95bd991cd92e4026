#pragma once

// TLS sessions of this process kept for resumption, in memory only. A client
// plugin that asks for it (CSSLPlugin::SetSessionReuse) stores the session of
// each verified connection under a key made of everything its certificate
// check depends on (scope, host name checked, peer address and port, trust
// file), and offers it again only on a connection with the same key whose
// stored certificate chain still verifies now. Nothing is written anywhere.
//
// Thread-safety: all functions may be called from any thread.

#include <openssl/ssl.h>

#include <string>

namespace sslsessions {

// Bound on the sessions kept; the oldest goes first.
constexpr size_t kMaxSessions = 1024;

// Installed on every client context: receives the sessions OpenSSL makes
// (after the handshake, or with a later ticket) and keeps those of plugins
// that asked for reuse.
void InstallOn(SSL_CTX* context);

// Ties a connection to its key; an empty key keeps nothing.
void Bind(SSL* ssl, const std::string* key);

// The session kept for `key`, with a reference for the caller, when its
// certificate chain verifies with the store and the host check of `ssl`
// now; otherwise null, and a session that no longer verifies is dropped.
SSL_SESSION* Find(const std::string& key, SSL* ssl);

// Forgets the session of `key` (a handshake that offered it failed).
void Drop(const std::string& key);

// Forgets every session (tests).
void Clear();

// Sessions kept now (tests).
size_t Count();

}  // namespace sslsessions
