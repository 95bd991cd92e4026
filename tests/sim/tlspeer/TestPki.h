#pragma once

// A throw-away certificate authority for TLS tests, made with raw OpenSSL on
// first use (RSA-2048, SHA-256) in a temporary folder that is removed at
// exit: the CA, a server certificate for 127.0.0.1, ::1, localhost and every
// address that testpeer::LoopbackAddress leases (IP entries), one for another
// name ("other.test") from the same CA, and a self-signed one for the same
// names that no one trusts.
//
// Thread-safety: TestPki() may be called from any thread.

#include <openssl/types.h>

#include <string>

namespace tlspeer {

enum class ServerCert { kLoopback, kOtherName, kSelfSigned };

struct CertFiles {
    std::string cert;  // PEM certificate
    std::string key;   // PEM private key (PKCS #8, unencrypted)
};

struct Pki {
    std::string dir;
    std::string caFile;  // the CA certificate: the trust file of the tests
    CertFiles ca;
    CertFiles loopback;
    CertFiles otherName;
    CertFiles selfSigned;

    const CertFiles& Files(ServerCert which) const;
};

const Pki& TestPki();

// Makes TestPki() use the files that another process made in `dir` (its
// Pki::dir; neither made nor removed here), so that a simulator started by a
// test presents certificates the test trusts. Call before the first
// TestPki(); false when a file is missing.
bool UseExistingTestPki(const std::string& dir);

// A new server context with the chosen certificate; the caller frees it.
SSL_CTX* NewServerContext(ServerCert which);

// The process's one server context with the chosen certificate, with a
// reference for the caller (who frees it). Its connections share the
// session-ticket keys, so a client may resume on a later connection.
SSL_CTX* SharedServerContext(ServerCert which);

}  // namespace tlspeer
