#include "collectors/Crypto2.h"

CCrypto2::CCrypto2() {
    CBasicString name;
    if (GetDefaultProvider(name).IsOk()) m_strProvider = name;
    m_strContainer = "MY";
    m_nProviderType = kProviderRsaFull;
}

CCrypto2::~CCrypto2() { m_hContext = 0; }

CStatus CCrypto2::GetDefaultProvider(CBasicString& name) const {
    name = kFallbackProvider;
    return CStatus(0);
}
