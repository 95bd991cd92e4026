// PEM text as it comes from key files: blocks, headers with encryption
// details and the DER inside. Nothing may crash, leak or read out of bounds.

#include <openssl/err.h>

#include <cstdint>
#include <string>

#include "mp2sslio/PEM.h"
#include "mp2sslio/PublicKey.h"
#include "mp2sslio/RSAKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const char* cursor = text.c_str();
    CPEMBlock block;
    for (int i = 0; i < 16 && ReadPEMBlock(cursor, block); ++i) {
        (void)PEMTypeMatches(block.name.CStr(), "ANY PRIVATE KEY");
    }
    ERR_clear_error();

    CRSAKey key;
    if (key.ReadPEM(text.c_str(), "fuzz").IsOk()) {
        (void)key.KeyBits();
        CPublicKey half;
        (void)key.GetPublicKey(half);
    }

    CPublicKey publicKey;
    if (publicKey.ReadPEM(text.c_str(), "fuzz").IsOk()) {
        CBasicString out;
        (void)publicKey.ExportSSH(out);
        (void)publicKey.WritePEM(out, "", true);
        unsigned char point[133];
        (void)publicKey.GetECPoint(point, sizeof point);
    }
    ERR_clear_error();
    return 0;
}
