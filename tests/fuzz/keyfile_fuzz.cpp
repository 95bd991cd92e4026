// Key files read from disk: the PEM file readers of the key classes and the
// loading of the installation's credential key pair, fed a file of any bytes
// (a damaged, cut or foreign key file). No crash; what loads must work.
//
// First byte: which credential key files the bytes become (0 both, 1 only
// the private one, 2 only the public one; the loader never has to make a new
// pair, which would only measure key generation).

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/CredentialKeys.h"
#include "core/CredentialProtection.h"
#include "mp2sslio/PublicKey.h"
#include "mp2sslio/RSAKey.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

std::string g_folder;

bool PassesKeyCheck(const CBasicString& pem) {
    BIO* bio = BIO_new_mem_buf(pem.CStr(), pem.Length());
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (key == nullptr) return false;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    const bool good = context != nullptr && EVP_PKEY_check(context) == 1;
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(key);
    ERR_clear_error();
    return good;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Check(file.good());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/keyfile_fuzz.XXXXXX";
    Check(mkdtemp(pattern) != nullptr);
    g_folder = pattern;
    std::atexit([] { std::filesystem::remove_all(g_folder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64 * 1024) return 0;
    const int which = data[0] % 3;
    ++data;
    --size;
    const std::string privatePath = g_folder + "/" + kCredentialPrivateKeyFile;
    const std::string publicPath = g_folder + "/" + kCredentialPublicKeyFile;
    std::remove(privatePath.c_str());
    std::remove(publicPath.c_str());
    if (which != 2) WriteFile(privatePath, data, size);
    if (which != 1) WriteFile(publicPath, data, size);

    // The key classes' own file readers.
    const std::string& path = which == 2 ? publicPath : privatePath;
    CRSAKey rsa;
    if (rsa.ReadPEMFile(path.c_str(), "fuzz").IsOk()) {
        Check(rsa.KeyBits() > 0);
        CPublicKey half;
        (void)rsa.GetPublicKey(half);
    }
    CPublicKey publicKey;
    if (publicKey.ReadPEMFile(path.c_str(), "fuzz").IsOk()) {
        CBasicString text;
        (void)publicKey.ExportSSH(text);
    }
    ERR_clear_error();

    // The credential key pair as the reader and the writer load it.
    CCredentialKeyTexts texts;
    const CStatus loaded = LoadCredentialKeyTexts(g_folder, texts);
    if (!loaded.IsOk()) {
        Check(texts.privatePem.IsEmpty() && texts.publicPem.IsEmpty());
        Check(!loaded.Text().IsEmpty());
        return 0;
    }
    CCredentialPrivateKey privateKey;
    CCredentialPublicKey revealKey;
    if (privateKey.ReadPEM(texts.privatePem).IsOk() && revealKey.ReadPEM(texts.publicPem).IsOk()) {
        // A pair that protects must reveal what it protected, or say it cannot.
        if (const auto stored = ProtectCredential(privateKey, "admin")) {
            const auto revealed = RevealCredential(revealKey, *stored);
            Check(!revealed || *revealed == "admin");
            // The public half the loader wrote from the private file is that
            // key's: only a damaged key (its numbers inconsistent, which
            // OpenSSL's key check finds) can fail to reveal.
            if (which == 1 && !revealed) Check(!PassesKeyCheck(texts.privatePem));
        }
    }
    ERR_clear_error();
    return 0;
}
