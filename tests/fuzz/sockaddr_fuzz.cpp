// Address texts come from the configuration and from peers: every parser must
// reject garbage cleanly, and whatever it accepts must print and parse back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mp2iolib/SockAddr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // stops at an embedded NUL below

    CSockAddrStorage storage;
    if (storage.SetAddress(text.c_str()).IsOk()) {
        const CBasicString printed = storage.ToString();
        CSockAddrStorage again;
        if (!again.SetAddress(printed.CStr()).IsOk() || !again.Equals(storage.Raw(), storage.Size())) std::abort();
    }
    CSockAddrIN v4;
    (void)v4.SetAddress(text.c_str());
    (void)v4.ToString();
    CSockAddrIN6 v6;
    (void)v6.SetAddress(text.c_str());
    (void)v6.ToString();

    unsigned char bytes[16];
    char buffer[64];
    for (int family : {kFamIPv4, kFamIPv6}) {
        if (IPAddrFromText(family, text.c_str(), bytes) != 1) continue;
        if (IPAddrToText(family, bytes, buffer, sizeof buffer) == nullptr) std::abort();
        unsigned char back[16];
        if (IPAddrFromText(family, buffer, back) != 1 || std::memcmp(bytes, back, family == kFamIPv4 ? 4 : 16) != 0) {
            std::abort();
        }
    }
    if (size >= 16) {
        // Raw endpoints as a peer or the kernel might hand them over.
        auto created = CSockAddr::Create(data, static_cast<int>(size));
        if (created) (void)created->ToString();
    }
    return 0;
}
