#pragma once

// CPublicKey: a public key of kind RSA, DSA or EC over an OpenSSL key, with
// PEM reading and writing, the OpenSSH public-key line and raw access to RSA
// and EC public values.
//
// Thread-safety: one object is used by one thread at a time.

#include <cstdint>

#include "mp2sslio/PEM.h"

class CPublicKey {
public:
    // OpenSSL's key kinds.
    static constexpr int kTypeRSA = 6;
    static constexpr int kTypeDSA = 116;
    static constexpr int kTypeEC = 408;

    CPublicKey();
    CPublicKey(const CPublicKey&) = delete;
    CPublicKey& operator=(const CPublicKey&) = delete;
    virtual ~CPublicKey();

    // RSA: modulus bits; DSA: bits of p; EC: bits of the key; else -1.
    virtual int KeyBits() const;
    virtual int KeyBytes() const;
    // "ssh-rsa AAAA...", "ssh-dss ...", "ecdsa-sha2-nistp256 ..." without comment.
    [[nodiscard]] virtual CStatus ExportSSH(CBasicString& out) const;
    // "PUBLIC KEY" with `genericForm`, else "RSA PUBLIC KEY", "DSA PUBLIC KEY"
    // or (EC) "PUBLIC KEY"; encrypted with a non-empty pass phrase.
    [[nodiscard]] virtual CStatus WritePEM(CBasicString& out, const char* passPhrase, bool genericForm) const;
    // The text's first line decides the form: the BEGIN line of "PUBLIC KEY",
    // "RSA PUBLIC KEY" or "DSA PUBLIC KEY"; anything else: "Unknown Key type".
    [[nodiscard]] virtual CStatus ReadPEM(const char* text, const char* passPhrase);
    [[nodiscard]] virtual CStatus WritePEMFile(const char* path, const char* passPhrase, bool genericForm) const;
    // The first "... PUBLIC KEY" block of the file.
    [[nodiscard]] virtual CStatus ReadPEMFile(const char* path, const char* passPhrase);
    // EC key on the named curve (an OpenSSL curve id) with the encoded point.
    [[nodiscard]] virtual CStatus SetECPoint(int curveId, const unsigned char* point, int length);
    // RSA key from the exponent and (bits + 7) / 8 big-endian modulus bytes.
    [[nodiscard]] virtual CStatus SetRSA(int bits, uint32_t exponent, const unsigned char* modulus);
    // The EC point in uncompressed form; its length, 0 without an EC key or
    // when `length` is too small.
    virtual int GetECPoint(unsigned char* buffer, int length) const;
    // The exponent and the modulus (KeyBytes bytes); the modulus length, 0
    // without an RSA key.
    virtual int GetRSA(uint32_t& exponent, unsigned char* modulus) const;

    // RSA_public_decrypt: `output` must hold KeyBytes() + 1 bytes; a zero
    // byte follows the result. `padding` non-zero: PKCS #1 v1.5, else none.
    // An input length below 1 means the input's zero-terminated length.
    [[nodiscard]] CStatus PublicDecrypt(const unsigned char* input, int inputLength, unsigned char* output,
                                        int& outputLength, int padding) const;

    // The key kind (kTypeRSA ...), 0 without a key.
    int KeyType() const;
    bool IsInitialized() const { return m_pKey != nullptr; }
    void Free() { m_pKey.reset(); }
    void SetKey(CPKey key) { m_pKey = std::move(key); }
    EVP_PKEY* Key() const { return m_pKey.get(); }

private:
    CPKey m_pKey;
};
