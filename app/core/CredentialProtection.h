#pragma once

// Protection of the stored user names and passwords.
//
// A credential is stored as the Base64 text (standard alphabet, CR LF after
// every 76 characters, none at the end) of the RSA block that the private-key
// operation with PKCS#1 v1.5 padding makes from its UTF-8 bytes; the public
// half of the same pair recovers it. That is a signature, not encryption:
// anyone who can read the public key file can read every stored credential,
// and equal credentials give equal texts. Both key files and the store are
// therefore kept readable by their owner only (CredentialKeys.h).
//
// The key objects wrap OpenSSL keys; one object is used by one thread at a
// time, distinct objects are independent.

#include "mp2string/mp2string.h"
#include "status/Status.h"

#include <optional>
#include <string>
#include <string_view>

struct evp_pkey_st;

// The longest credential a 2048-bit pair can protect: the block less 11 bytes of padding.
inline constexpr int kMaxCredentialBytes = 245;

// Code 7 with a message naming `what` when `utf8` has more than
// kMaxCredentialBytes bytes; else success. For the setters of credentials, so
// that a credential that could not be stored is refused when it is entered.
[[nodiscard]] CStatus CheckCredentialLength(const char* what, std::string_view utf8);

// The private half, used to protect.
class CCredentialPrivateKey {
public:
    CCredentialPrivateKey() = default;
    ~CCredentialPrivateKey();
    CCredentialPrivateKey(const CCredentialPrivateKey&) = delete;
    CCredentialPrivateKey& operator=(const CCredentialPrivateKey&) = delete;

    // Drops the current key and loads the first RSA private-key block of a
    // PEM text (PKCS#1 "RSA PRIVATE KEY" or PKCS#8 "PRIVATE KEY"), without a
    // pass phrase. The key must pass OpenSSL's key check (its numbers belong
    // together). Code 2 with OpenSSL's text on failure; the key is then empty.
    [[nodiscard]] CStatus ReadPEM(const CBasicString& text);
    bool IsInitialized() const { return m_pKey != nullptr; }
    // Block size in bytes; -1 without a key.
    int KeyBytes() const;
    // The PKCS#1 "RSA PUBLIC KEY" text of the key's public half.
    [[nodiscard]] CStatus WritePublicPEM(CBasicString& text) const;

private:
    friend std::optional<std::string> ProtectCredential(const CCredentialPrivateKey&, std::string_view);
    evp_pkey_st* m_pKey = nullptr;
};

// The public half, used to reveal.
class CCredentialPublicKey {
public:
    CCredentialPublicKey() = default;
    ~CCredentialPublicKey();
    CCredentialPublicKey(const CCredentialPublicKey&) = delete;
    CCredentialPublicKey& operator=(const CCredentialPublicKey&) = delete;

    // Drops the current key and loads an RSA public key from a PEM text whose
    // first line opens a "RSA PUBLIC KEY" (PKCS#1) or "PUBLIC KEY" block; any
    // other first line gives code 2 "Unknown Key type", a failed read code 2
    // with OpenSSL's text. The key is empty after a failure.
    [[nodiscard]] CStatus ReadPEM(const CBasicString& text);
    bool IsInitialized() const { return m_pKey != nullptr; }
    int KeyBytes() const;

private:
    friend std::optional<std::string> RevealCredential(const CCredentialPublicKey&, std::string_view);
    evp_pkey_st* m_pKey = nullptr;
};

// The stored text of a credential; nothing when the key is empty, the
// credential is longer than one block allows, or the RSA step fails.
std::optional<std::string> ProtectCredential(const CCredentialPrivateKey& key, std::string_view utf8);

// The credential of a stored text. Characters outside the Base64 alphabet
// (line breaks) are skipped. Nothing when the text does not decode to exactly
// one block of the key's size or the block was not made by the key's pair.
std::optional<std::string> RevealCredential(const CCredentialPublicKey& key, std::string_view stored);

// A new 2048-bit pair as PEM texts: PKCS#1 "RSA PRIVATE KEY" without a pass
// phrase, and PKCS#1 "RSA PUBLIC KEY". Code 2 with OpenSSL's text on failure.
[[nodiscard]] CStatus GenerateCredentialKeyPair(CBasicString& privatePem, CBasicString& publicPem);
