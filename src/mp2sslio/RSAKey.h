#pragma once

// CRSAKey: an RSA private key with the raw RSA operations, PEM in the
// traditional "RSA PRIVATE KEY" form (encrypted with AES-256-CBC when a pass
// phrase is given) and access to its components.
//
// TPrivKeyMap: named RSA keys, each with a text and a status (code 6 until
// someone sets it). The map owns its nodes.
//
// Thread-safety: one object is used by one thread at a time.

#include <cstdint>

#include "mp2sslio/PEM.h"
#include "mp2sslio/PrivateKey.h"
#include "mp2string/mp2map.h"

class CRSAKey : public CPrivateKey {
public:
    CRSAKey() = default;

    // Replaces the key by a new one with public exponent 65537.
    [[nodiscard]] CStatus Generate(int bits) override;
    int KeyBits() const override;
    int KeyBytes() const override;
    CRSAKey* AsRSAKey() override { return this; }
    [[nodiscard]] CStatus WritePEM(CBasicString& out, const char* passPhrase) const override;
    // The first private-key block of the text ("RSA PRIVATE KEY", or the
    // PKCS #8 forms) holding an RSA key.
    [[nodiscard]] CStatus ReadPEM(const char* text, const char* passPhrase) override;
    // Writes the file readable by its owner only; nothing is written when the
    // PEM text cannot be made.
    [[nodiscard]] CStatus WritePEMFile(const char* path, const char* passPhrase) const override;
    // The first "RSA PRIVATE KEY" block of the file.
    [[nodiscard]] CStatus ReadPEMFile(const char* path, const char* passPhrase) override;
    int GetPublicKey(CPublicKey& key) const override;
    [[nodiscard]] CStatus PrivateEncrypt(const unsigned char* input, int inputLength, unsigned char* output,
                                         int& outputLength, int padding) const override;
    [[nodiscard]] CStatus PublicEncrypt(const unsigned char* input, int inputLength, unsigned char* output,
                                        int& outputLength, int padding) const override;
    [[nodiscard]] CStatus PrivateDecrypt(const unsigned char* input, int inputLength, unsigned char* output,
                                         int& outputLength, int padding) const override;
    [[nodiscard]] CStatus PublicDecrypt(const unsigned char* input, int inputLength, unsigned char* output,
                                        int& outputLength, int padding) const override;
    bool IsInitialized() const override { return m_pKey != nullptr; }

    void Free() { m_pKey.reset(); }
    // Takes a duplicate of the other key (none when it has none).
    void Copy(const CRSAKey& other);
    // Key from the exponent and the primes, each (bits + 7) / 8 / 2 bytes.
    [[nodiscard]] CStatus SetComponents(int bits, uint32_t exponent, const unsigned char* p, const unsigned char* q);
    // The exponent, p and q (each buffer KeyBytes() / 2 bytes or more); the
    // length of q, 0 without a key.
    int GetComponents(uint32_t& exponent, unsigned char* p, unsigned char* q) const;
    EVP_PKEY* Key() const { return m_pKey.get(); }

private:
    CPKey m_pKey;
};

class TPrivKeyMapKey : public mp2mapKey {
public:
    explicit TPrivKeyMapKey(const CBasicString* text = nullptr) : mp2mapKey(text) {}
};

struct TPrivKeyMapValue {
    CRSAKey key;
    CBasicString text;
    CStatus status{6};
};

class TPrivKeyMapNode : public mp2mnode {
public:
    explicit TPrivKeyMapNode(const CBasicString& name = CBasicString());
    mp2mnode* NewNode() const override;
    // Copies the name and the text, duplicates the key, shares the status.
    mp2mnode* Clone() const override;

    const CBasicString& GetKey() const { return m_name; }
    TPrivKeyMapValue& GetValue() { return m_value; }
    const TPrivKeyMapValue& GetValue() const { return m_value; }

private:
    CBasicString m_name;
    TPrivKeyMapKey m_key;  // points at m_name; m_pKey points here
    TPrivKeyMapValue m_value;
};

class TPrivKeyMap : public CBasicMap {
public:
    TPrivKeyMap() = default;
    mp2mnode* NewNode(const CBasicKey& key) override;
    // The node of the name; an absent name is inserted with an empty value.
    TPrivKeyMapNode* Insert(const CBasicString& name);
    TPrivKeyMapNode* Find(const CBasicString& name) const;
};
