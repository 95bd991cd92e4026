/*
 * Runs the library start for each new key object and gives the four raw key operations a default
 * that sets the length to 0 and returns code 3, so a derived class overrides just those it
 * supports.
 */
#include "mp2sslio/PrivateKey.h"

#include "mp2sslio/SSLLibrary.h"

CPrivateKey::CPrivateKey() { InitSSLLibrary(); }

CStatus CPrivateKey::PrivateEncrypt(const unsigned char*, int, unsigned char*, int& outputLength, int) const {
    outputLength = 0;
    return CStatus(3, "Not implemented.");
}

CStatus CPrivateKey::PublicEncrypt(const unsigned char*, int, unsigned char*, int& outputLength, int) const {
    outputLength = 0;
    return CStatus(3, "Not implemented.");
}

CStatus CPrivateKey::PrivateDecrypt(const unsigned char*, int, unsigned char*, int& outputLength, int) const {
    outputLength = 0;
    return CStatus(3, "Not implemented.");
}

CStatus CPrivateKey::PublicDecrypt(const unsigned char*, int, unsigned char*, int& outputLength, int) const {
    outputLength = 0;
    return CStatus(3, "Not implemented.");
}
