#pragma once

// CCrypto2: the key container the R-Series collector carries beside its
// connection. Only construction and destruction run: they settle the
// container and provider names and open nothing. There is no system
// provider registry here, so the provider is always the fallback name.
//
// Used by the thread that owns the collector.

#include "mp2string/mp2string.h"
#include "status/Status.h"

#include <cstdint>

class CCrypto2 {
public:
    static constexpr const char* kFallbackProvider = "Microsoft Enhanced Cryptographic Provider v1.0";
    static constexpr int kProviderRsaFull = 1;

    CCrypto2();
    CCrypto2(const CCrypto2&) = delete;
    CCrypto2& operator=(const CCrypto2&) = delete;
    virtual ~CCrypto2();

    // The name of the default RSA provider; prints nothing.
    [[nodiscard]] CStatus GetDefaultProvider(CBasicString& name) const;

    const CBasicString& ContainerName() const { return m_strContainer; }
    const CBasicString& ProviderName() const { return m_strProvider; }
    int ProviderType() const { return m_nProviderType; }
    bool HasContext() const { return m_hContext != 0; }

private:
    uintptr_t m_hContext = 0;  // never opened here
    CBasicString m_strContainer;
    CBasicString m_strProvider;
    int m_nProviderType = kProviderRsaFull;
    int m_nLastError = 0;
};
