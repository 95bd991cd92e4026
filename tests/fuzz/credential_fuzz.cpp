// Stored credential texts and key files as they come from the configuration
// store and the disk: no fault, and what is revealed fits one block.

#include "core/CredentialProtection.h"
#include "../core/TestCredentialKey.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

CCredentialPublicKey* g_pPublicKey = nullptr;

}  // namespace

// The fixed test pair, so that saved inputs (the seeds were protected with
// its private half) reach the reveal path in every run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_pPublicKey = new CCredentialPublicKey;
    Check(g_pPublicKey->ReadPEM(credtest::kTestPublicKeyPem).IsOk());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // A stored value.
    if (const auto revealed = RevealCredential(*g_pPublicKey, text)) {
        Check(revealed->size() <= static_cast<size_t>(kMaxCredentialBytes));
    }

    // A key file (texts end at their first NUL, as read into a string).
    const CBasicString pem(std::string(text).c_str());
    CCredentialPublicKey publicKey;
    const CStatus publicStatus = publicKey.ReadPEM(pem);
    Check(publicStatus.IsOk() == publicKey.IsInitialized());
    CCredentialPrivateKey privateKey;
    const CStatus privateStatus = privateKey.ReadPEM(pem);
    Check(privateStatus.IsOk() == privateKey.IsInitialized());
    if (privateKey.IsInitialized()) {
        CBasicString publicPem;
        CCredentialPublicKey half;
        if (privateKey.WritePublicPEM(publicPem).IsOk() && half.ReadPEM(publicPem).IsOk()) {
            if (const auto stored = ProtectCredential(privateKey, "x")) Check(RevealCredential(half, *stored) == "x");
        }
    }
    return 0;
}
