#include "mp2sslio/SSLLibrary.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

CSSLSettings g_sslSettings;

namespace {

std::once_flag s_startOnce;
std::mutex s_providerMutex;
OSSL_PROVIDER* s_providers[3] = {};

void Load(int slot, const char* name) {
    std::lock_guard<std::mutex> lock(s_providerMutex);
    s_providers[slot] = OSSL_PROVIDER_load(nullptr, name);
}

void Start() {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    const char* fips = std::getenv("FIPS");
    if (fips != nullptr && std::strcmp(fips, "enforce") == 0) {
        if (EVP_default_properties_is_fips_enabled(nullptr) != 0) return;
        Load(0, "fips");
        // The base provider carries the encoders and decoders FIPS mode lacks.
        if (s_providers[0] != nullptr) Load(1, "base");
        if (s_providers[0] == nullptr || EVP_default_properties_enable_fips(nullptr, 1) != 1) {
            ERR_print_errors_fp(stderr);
            std::fflush(stderr);
            std::exit(1);
        }
        return;
    }
    // Loading any provider explicitly stops the default one from loading by
    // itself, so it is loaded first. Legacy (DES-CBC) is optional.
    Load(0, "default");
    Load(1, "legacy");
    ERR_clear_error();
}

// Program start: FIPS=enforce must end the process before any other work.
const bool s_startedAtLoad = [] {
    InitSSLLibrary();
    std::atexit(CleanupSSLLibrary);
    return true;
}();

}  // namespace

void InitSSLLibrary() { std::call_once(s_startOnce, Start); }

void CleanupSSLLibrary() {
    std::lock_guard<std::mutex> lock(s_providerMutex);
    // Unloading only drops our reference; keys still alive keep theirs.
    for (OSSL_PROVIDER*& provider : s_providers) {
        if (provider != nullptr) OSSL_PROVIDER_unload(provider);
        provider = nullptr;
    }
}

const char* SSLTrustFile() {
    const char* file = std::getenv("TABULON_CA_FILE");
    if (file != nullptr && *file != '\0') return file;
    return g_sslSettings.trustFile;
}

CBasicString OpenSSLErrorText() {
    const char* data = nullptr;
    int flags = 0;
    const unsigned long code = ERR_peek_error_all(nullptr, nullptr, nullptr, &data, &flags);
    CBasicString result("Unknown error");
    if (code != 0) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        result = text;
        if (data != nullptr && (flags & ERR_TXT_STRING) != 0 && *data != '\0') {
            result += ":";
            result += data;
        }
    }
    ERR_clear_error();
    return result;
}
