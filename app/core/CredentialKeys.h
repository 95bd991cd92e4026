#pragma once

// The installation's credential key pair: two PEM files in the user's
// configuration folder, made when first needed. A new pair is generated for
// every user and machine; the program and its sources carry no key.
//
// Folder: $TABULON_CREDKEY_DIR when set, else ${XDG_CONFIG_HOME:-~/.config}/
// VeltraneTabulon (created 0700). Files: "credkey.pem" (PKCS#1 private key)
// and "credkey.pub.pem" (PKCS#1 public key), both 0600 because the public
// half reveals every stored credential.
//
// Thread-safety: the process-wide texts are loaded once, under a lock, by the
// first caller; afterwards they are only read. Making a pair holds an
// exclusive lock on "credkey.lock" in the folder, so two processes starting
// at once end up with the same pair.

#include "mp2string/mp2string.h"
#include "status/Status.h"

#include <string>

inline constexpr const char* kCredentialPrivateKeyFile = "credkey.pem";
inline constexpr const char* kCredentialPublicKeyFile = "credkey.pub.pem";

struct CCredentialKeyTexts {
    CBasicString privatePem;
    CBasicString publicPem;
};

// The folder of the key files; empty when no home folder can be found.
std::string GetCredentialKeyFolder();

// Reads both key files of `folder`, first making the folder and a new pair
// when neither file exists. When only the private file exists its public half
// is written again; when only the public file exists nothing is made (a new
// pair would make every stored credential unreadable) and the call fails.
// On failure both texts are empty and the status names the file and reason.
[[nodiscard]] CStatus LoadCredentialKeyTexts(const std::string& folder, CCredentialKeyTexts& texts);

// The process-wide texts, loaded from GetCredentialKeyFolder() on the first
// call of either; empty when that failed (logged once).
const CBasicString& GetCredentialPrivateKeyText();
const CBasicString& GetCredentialPublicKeyText();
