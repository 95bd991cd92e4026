#pragma once

// CCrypto2: the key container the R-Series collector carries beside its
// connection. Construction and destruction settle the container and provider
// names and open nothing; the other operations are complete but nothing in
// the program calls them.
//
// The container "MY" is a key pair file, "container-MY.pem" (PKCS#8 PEM,
// unencrypted, mode 0600), in the credential key folder (CredentialKeys.h:
// $TABULON_CREDKEY_DIR, else the user's configuration folder). Opening may
// create it, with a new 2048-bit RSA pair, when the caller asks. An RSA key is
// the container's exchange key (key use 1), a DSA key its signature key
// (key use 2); other key types have no key use.
//
// There is no system provider registry here, so the provider is always the
// fallback name.
//
// Failures come back as code 2 statuses; those of OpenSSL and of the file
// system carry OpenSSL's error code and text (FormatError). No status or log
// line carries key material.
//
// Used by the thread that owns the collector.

#include "mp2string/mp2string.h"
#include "status/Status.h"

#include <openssl/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The public half of an RSA key as the container exports it.
struct CCryptoPublicKey {
    uint32_t exponent = 0;
    uint32_t modulusLength = 0;          // bytes
    std::vector<unsigned char> modulus;  // big-endian, modulusLength bytes
};

class CCrypto2 {
public:
    static constexpr const char* kFallbackProvider = "Microsoft Enhanced Cryptographic Provider v1.0";
    static constexpr int kProviderRsaFull = 1;
    static constexpr int kKeySpecExchange = 1;
    static constexpr int kKeySpecSignature = 2;

    CCrypto2();
    CCrypto2(const CCrypto2&) = delete;
    CCrypto2& operator=(const CCrypto2&) = delete;
    virtual ~CCrypto2();

    // Opens the container unless it is open, without creating it, then
    // exports the public key of `keySpec`. "m_hContext NOT initialized." when
    // it cannot be opened (the reason follows in the status's chain).
    [[nodiscard]] virtual CStatus AcquireContext(CCryptoPublicKey& key, int keySpec);
    // The public RSA key of `keySpec` in `context` as exponent, modulus length
    // and big-endian modulus.
    [[nodiscard]] virtual CStatus ExportPublicKey(EVP_PKEY* context, CCryptoPublicKey& key, int keySpec);
    // The algorithm name of the open container's key: "RSA_KEYX" for its RSA
    // exchange key, "DSS_SIGN" for its DSA signature key.
    [[nodiscard]] virtual CStatus GetUserKey(CBasicString& algorithm);

    // The name of the default RSA provider; prints nothing.
    [[nodiscard]] CStatus GetDefaultProvider(CBasicString& name) const;
    // Reads the container's key file into the context; a missing file is made
    // first when `create` is set. An existing file is never replaced.
    [[nodiscard]] CStatus InitializeContainer(bool create);
    // The key use of the key in `context` (2 when it has both).
    [[nodiscard]] CStatus GetKeySpecifiers(EVP_PKEY* context, int& keySpec);
    // Code 2 with "Error Code / Error Msg / Error Line" for an OpenSSL error
    // code (system errors included), behind a "<prefix>\r\n" entry when the
    // prefix is not empty; remembers the code as the last error and logs one
    // line about it.
    [[nodiscard]] CStatus FormatError(const char* prefix, unsigned long code, int line);

    const CBasicString& ContainerName() const { return m_strContainer; }
    const CBasicString& ProviderName() const { return m_strProvider; }
    int ProviderType() const { return m_nProviderType; }
    bool HasContext() const { return m_hContext != nullptr; }
    EVP_PKEY* Context() const { return m_hContext; }
    uint32_t LastError() const { return m_nLastError; }
    // The container's file; empty when there is no credential key folder.
    std::string ContainerPath() const;

private:
    EVP_PKEY* m_hContext = nullptr;  // owned; null while no container is open
    CBasicString m_strContainer;
    CBasicString m_strProvider;
    int m_nProviderType = kProviderRsaFull;
    uint32_t m_nLastError = 0;
};
