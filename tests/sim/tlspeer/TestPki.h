#pragma once

// A throw-away certificate authority for TLS tests, made with raw OpenSSL on
// first use (RSA-2048, SHA-256) in a temporary folder that is removed at
// exit: the CA, a server certificate for 127.0.0.1 (and ::1, localhost), one
// for another name ("other.test") from the same CA, and a self-signed one for
// 127.0.0.1 that no one trusts.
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

// A new server context with the chosen certificate; the caller frees it.
SSL_CTX* NewServerContext(ServerCert which);

}  // namespace tlspeer
