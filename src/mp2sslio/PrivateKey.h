#pragma once

// CPrivateKey: the private-key interface. CRSAKey is its one implementation.
//
// Thread-safety: one object is used by one thread at a time.

#include "mp2string/mp2string.h"
#include "status/Status.h"

class CPublicKey;
class CRSAKey;

class CPrivateKey {
public:
    // Runs the one-time library start.
    CPrivateKey();
    CPrivateKey(const CPrivateKey&) = delete;
    CPrivateKey& operator=(const CPrivateKey&) = delete;
    virtual ~CPrivateKey() = default;

    [[nodiscard]] virtual CStatus Generate(int bits) = 0;
    virtual int KeyBits() const = 0;
    virtual int KeyBytes() const = 0;
    virtual CRSAKey* AsRSAKey() { return nullptr; }
    // Replaces `out` by the PEM text; encrypted with a non-empty pass phrase.
    [[nodiscard]] virtual CStatus WritePEM(CBasicString& out, const char* passPhrase) const = 0;
    [[nodiscard]] virtual CStatus ReadPEM(const char* text, const char* passPhrase) = 0;
    [[nodiscard]] virtual CStatus WritePEMFile(const char* path, const char* passPhrase) const = 0;
    [[nodiscard]] virtual CStatus ReadPEMFile(const char* path, const char* passPhrase) = 0;
    // Gives `key` the public half; 1 on success, 0 on failure.
    virtual int GetPublicKey(CPublicKey& key) const = 0;
    // Raw key operations; `output` must hold KeyBytes() bytes. Here: code 3.
    [[nodiscard]] virtual CStatus PrivateEncrypt(const unsigned char* input, int inputLength, unsigned char* output,
                                                 int& outputLength, int padding) const;
    [[nodiscard]] virtual CStatus PublicEncrypt(const unsigned char* input, int inputLength, unsigned char* output,
                                                int& outputLength, int padding) const;
    [[nodiscard]] virtual CStatus PrivateDecrypt(const unsigned char* input, int inputLength, unsigned char* output,
                                                 int& outputLength, int padding) const;
    [[nodiscard]] virtual CStatus PublicDecrypt(const unsigned char* input, int inputLength, unsigned char* output,
                                                int& outputLength, int padding) const;
    virtual bool IsInitialized() const = 0;
};
