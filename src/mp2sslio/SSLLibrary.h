#pragma once

// The one-time OpenSSL start of the in-house libraries, the library-wide TLS
// settings and OpenSSL's error texts as the library reports them.
//
// InitSSLLibrary runs from a static initialiser when this library is linked,
// and again (doing nothing) from every context and private-key constructor.
// With the environment variable FIPS set to "enforce" it switches OpenSSL to
// FIPS mode; when that is impossible it prints OpenSSL's errors to standard
// error and ends the process with exit code 1. Otherwise it loads the default
// provider and, where present, the legacy one (old DES-encrypted key files).
//
// Thread-safety: InitSSLLibrary may be called from any thread; the settings
// are plain variables: change them before the first context is made.

#include "mp2string/mp2string.h"

struct CSSLSettings {
    // Cipher list of client contexts (TLS 1.2 and older).
    const char* cipherList = "HIGH:!aECDH:!ADH:!3DES:!MD5:!DSS:!RC4:!EXP:!eNULL:!NULL:!aNULL";
    // PEM file of the trusted certificate authorities; $TABULON_CA_FILE wins.
    const char* trustFile = "/etc/ssl/certs/ca-certificates.crt";
};

extern CSSLSettings g_sslSettings;

void InitSSLLibrary();
// Releases what InitSSLLibrary loaded; registered to run at exit.
void CleanupSSLLibrary();

// The trust file in effect: $TABULON_CA_FILE when set and not empty, else
// g_sslSettings.trustFile.
const char* SSLTrustFile();

// OpenSSL's text for the oldest error queued on this thread, with the data
// OpenSSL attached to it ("error:0480006C:PEM routines::no start line:
// Expecting: RSA PRIVATE KEY"); "Unknown error" when none is queued. The
// queue is cleared.
CBasicString OpenSSLErrorText();
