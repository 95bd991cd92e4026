#pragma once

// Internal helpers shared by the key classes.

#include "mp2sslio/PEM.h"

enum class CRSAOperation { kPrivateEncrypt, kPublicEncrypt, kPrivateDecrypt, kPublicDecrypt };

// One raw RSA operation; `output` must hold the key's size in bytes.
[[nodiscard]] CStatus RunRSAOperation(EVP_PKEY* key, CRSAOperation operation, const unsigned char* input, int inputLength,
                                      unsigned char* output, int& outputLength, int padding);

// Writes `text` into a new or truncated file with `mode`; a secret file is
// also made owner-only when it existed before with a wider mode.
[[nodiscard]] CStatus WriteKeyFile(const char* path, const CBasicString& text, int mode, bool secret);

// Collects the first PEM block of a file whose BEGIN line `isBegin` accepts:
// that line and the following ones up to and including the first line
// containing "-----END ". Read failures of the file are returned (code 15 at
// the end of the file before the block was found).
[[nodiscard]] CStatus ReadKeyFileBlock(const char* path, bool (*isBegin)(const char* line), CBasicString& text);
