#include "mp2sslio/SSLCtx.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "mp2sslio/SSLLibrary.h"

CSSLCtx::CSSLCtx() { InitSSLLibrary(); }

CSSLCtx::~CSSLCtx() {
    if (m_pCtx != nullptr) SSL_CTX_free(m_pCtx);
}

CSSLClientCtx::CSSLClientCtx() { Create(SSLTrustFile()); }

CSSLClientCtx::CSSLClientCtx(const char* trustFile) { Create(trustFile); }

void CSSLClientCtx::Create(const char* trustFile) {
    m_trustFile = trustFile != nullptr ? trustFile : "";
    // No single-DES suite is ever added to the list.
    m_cipherList = g_sslSettings.cipherList;
    ERR_clear_error();
    m_pCtx = SSL_CTX_new(TLS_client_method());
    if (m_pCtx == nullptr) {
        m_trustStatus = CStatus(2, "SSL: can't create context: %s", OpenSSLErrorText().CStr());
        return;
    }
    if (SSL_CTX_set_cipher_list(m_pCtx, m_cipherList.CStr()) != 1) {
        m_trustStatus = CStatus(2, "SSL: bad cipher list '%s': %s", m_cipherList.CStr(), OpenSSLErrorText().CStr());
    }
    SSL_CTX_set_mode(m_pCtx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Verification is always on; with an empty store nothing verifies.
    SSL_CTX_set_verify(m_pCtx, SSL_VERIFY_PEER, nullptr);
    if (m_trustFile.IsEmpty() || SSL_CTX_load_verify_locations(m_pCtx, m_trustFile.CStr(), nullptr) != 1) {
        const CBasicString reason = m_trustFile.IsEmpty() ? CBasicString("no file named") : OpenSSLErrorText();
        if (m_trustStatus.IsOk()) {
            m_trustStatus = CStatus(2, "SSL: can't load trusted certificates from '%s': %s", m_trustFile.CStr(),
                                    reason.CStr());
        }
    }
    ERR_clear_error();
}
