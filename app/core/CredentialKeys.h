#pragma once

// The installation's credential key pair: two PEM files in the user's
// configuration folder. A new pair is generated for every user and machine,
// on the first save that protects a credential; the program and its sources
// carry no key. Reading never makes a pair: revealing needs only the public
// half, so a host that only reads may hold "credkey.pub.pem" alone.
//
// Folder: $TABULON_CREDKEY_DIR when set, else ${XDG_CONFIG_HOME:-~/.config}/
// VeltraneTabulon (created 0700). Files: "credkey.pem" (PKCS#1 private key)
// and "credkey.pub.pem" (PKCS#1 public key), both 0600 because the public
// half reveals every stored credential.
//
// Thread-safety: the process-wide texts are loaded under a lock by the first
// caller that succeeds; afterwards they do not change. Making a pair holds an
// exclusive lock on "credkey.lock" in the folder, so two processes saving at
// once end up with the same pair.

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

// For protecting: reads both key files of `folder`. When neither exists it
// makes the folder and a new pair and logs "[INFO] new credential key pair
// created in <folder>"; when only the private file exists its public half is
// written again; when only the public file exists nothing is made (a new pair
// would make every stored credential unreadable) and the call fails. The
// private key must pass OpenSSL's key check. On failure both texts are empty
// and the status names the file and the reason.
[[nodiscard]] CStatus LoadCredentialKeyTexts(const std::string& folder, CCredentialKeyTexts& texts);

// For revealing: the public half from "credkey.pub.pem", else derived from
// "credkey.pem". Creates nothing; fails (text empty) when neither file exists
// or the one found cannot be read.
[[nodiscard]] CStatus LoadCredentialPublicKeyText(const std::string& folder, CBasicString& text);

// The process-wide texts from GetCredentialKeyFolder(). The private text
// (LoadCredentialKeyTexts, so possibly a new pair) is for writers; the public
// text (LoadCredentialPublicKeyText) for readers. Empty when loading failed,
// which is logged; a later call tries again.
CBasicString GetCredentialPrivateKeyText();
CBasicString GetCredentialPublicKeyText();
