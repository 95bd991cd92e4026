#pragma once

// PEM blocks in in-memory text: the RFC 1421 encapsulation and OpenSSL's
// traditional encrypted form ("Proc-Type: 4,ENCRYPTED" and "DEK-Info").
//
// The readers report failures on the calling thread's OpenSSL error queue,
// as OpenSSL's own PEM functions do ("no start line", "bad end line", "bad
// base64 decode", ASN.1 decoding errors); OpenSSLErrorText() makes the text.
//
// Thread-safety: the functions may be called from any thread.

#include <openssl/types.h>

#include <memory>
#include <vector>

#include "mp2string/mp2string.h"
#include "status/Status.h"

// The cipher of the encrypted key blocks this library writes.
constexpr const char* kPEMKeyCipher = "AES-256-CBC";

struct CPKeyFree {
    void operator()(EVP_PKEY* key) const;
};
// An OpenSSL key owned by its holder.
using CPKey = std::unique_ptr<EVP_PKEY, CPKeyFree>;

struct CPEMBlock {
    CBasicString name;    // the label, "RSA PRIVATE KEY"
    CBasicString header;  // header lines, each ending with "\n"; empty without
    std::vector<unsigned char> data;
};

// Reads the first block at or after `text` and moves `text` behind what was
// read. Lines count up to 254 characters, trailing white space removed. A
// block with a header has its Base64 data in lines of 64 characters up to
// the first shorter line; one without (the END line before any empty line)
// takes every line. False with a PEM error queued.
[[nodiscard]] bool ReadPEMBlock(const char*& text, CPEMBlock& block);

// Appends one block: BEGIN line, the header and an empty line when there is
// a header, Base64 in lines of 64 characters, END line. Code 4 when memory
// runs out.
[[nodiscard]] CStatus WritePEMBlock(CBasicString& out, const char* name, const char* header, const unsigned char* bytes,
                                    int length);

// Appends the DER bytes as a block; with a cipher name and a non-empty pass
// phrase encrypted in OpenSSL's traditional form (random IV, key from the
// pass phrase by MD5 with the IV's first 8 bytes as salt, one iteration).
// Code 2 "Unknown cipher %s" for a cipher OpenSSL does not offer.
[[nodiscard]] CStatus WritePEMObject(CBasicString& out, const char* name, const unsigned char* der, int length,
                                     const char* cipherName, const char* passPhrase);

// Whether a block of `blockName` is acceptable where `wantedName` is asked
// for ("RSA PRIVATE KEY" for "ANY PRIVATE KEY", and so on).
bool PEMTypeMatches(const char* blockName, const char* wantedName);

// Turns a block's (decrypted) DER bytes into a key; null with an error queued.
using PEMDecoder = CPKey (*)(const char* blockName, const unsigned char* der, long length, const char* passPhrase);

// Reads blocks one after another and decodes the first that matches
// `wantedName`, decrypting it with the pass phrase when its header says so.
// Null with an error queued; without any matching block "no start line" with
// "Expecting: " and the wanted name.
CPKey ReadPEMObject(PEMDecoder decoder, const char* wantedName, const char* text, const char* passPhrase);

// OpenSSL's pass-phrase callback: copies the pass phrase given as user data
// (at most size - 1 bytes) and returns its length.
int PEMPassphraseCopy(char* buffer, int size, int rwflag, void* userData);
