#pragma once

// TLS contexts. CSSLCtx owns an OpenSSL context that a derived class creates;
// CSSLClientCtx is the client context of the system: highest protocol version
// both sides support, the library's cipher list, and the server's certificate
// must verify against the trusted certificate authorities (SSLTrustFile()).
// A trust file that cannot be loaded leaves the context unusable: every
// handshake on it fails, with TrustStatus() saying why.
//
// Thread-safety: a context may be shared by plugins on several threads once
// constructed; construct and destroy it on one thread.

#include <openssl/types.h>

#include <memory>

#include "mp2string/mp2string.h"
#include "status/Status.h"

class CSSLCtx {
public:
    // Runs the one-time library start.
    CSSLCtx();
    CSSLCtx(const CSSLCtx&) = delete;
    CSSLCtx& operator=(const CSSLCtx&) = delete;
    virtual ~CSSLCtx();

    SSL_CTX* Handle() const { return m_pCtx; }
    int IsServer() const { return m_server; }
    // Code 0, or why the context cannot verify its peers.
    const CStatus& TrustStatus() const { return m_trustStatus; }

protected:
    SSL_CTX* m_pCtx = nullptr;  // owned
    int m_server = 0;
    CStatus m_trustStatus{0};
};

class CSSLClientCtx : public CSSLCtx {
public:
    // Trusts the certificates of SSLTrustFile().
    CSSLClientCtx();
    // Trusts the certificates of the given PEM file.
    explicit CSSLClientCtx(const char* trustFile);

    // The process's context for SSLTrustFile(), or for `trustFile`: one per
    // trust file and cipher list, made on first use and shared by every
    // connection after it; a trust file replaced or changed on disk gets a
    // new one. Contexts are costly to make, and neither the trust setting
    // nor the verification changes within a run.
    static std::shared_ptr<CSSLClientCtx> Shared();
    static std::shared_ptr<CSSLClientCtx> Shared(const char* trustFile);

    // The cipher list set on the context.
    const CBasicString& CipherList() const { return m_cipherList; }
    const CBasicString& TrustFile() const { return m_trustFile; }

private:
    void Create(const char* trustFile);

    CBasicString m_cipherList;
    CBasicString m_trustFile;
};
