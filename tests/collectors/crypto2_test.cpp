// The key container on its own: the key pair file in the credential key
// folder, its public half, the key's algorithm and the error texts.
#include "collectors/Crypto2.h"

#include "../report/TestFiles.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The messages of a status, newest first.
std::vector<std::string> Messages(const CStatus& status) {
    std::vector<std::string> out;
    for (const CStatusEntry* entry = status.Newest(); entry != nullptr; entry = entry->next)
        out.push_back(entry->message != nullptr ? entry->message->CStr() : "");
    return out;
}

std::string AllText(const CStatus& status) {
    std::string text;
    for (const std::string& message : Messages(status)) text += message;
    return text;
}

// A credential key folder of the test's own, named through the environment
// as the program names it.
class KeyFolder {
public:
    KeyFolder() : m_env("TABULON_CREDKEY_DIR", m_temp / "keys") {}
    std::string Folder() const { return m_temp / "keys"; }
    std::string Container() const { return Folder() + "/container-MY.pem"; }
    void Write(const std::string& text) const {
        mkdir(Folder().c_str(), 0700);
        testfiles::WriteFile(Container(), text);
    }

private:
    testfiles::TempFolder m_temp;
    testfiles::ScopedEnv m_env;
};

PkeyPtr RsaKey(size_t bits) { return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", bits)); }

PkeyPtr EcKey() { return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

PkeyPtr DsaKey() {
    EVP_PKEY* params = nullptr;
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* paramContext = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
    if (paramContext != nullptr && EVP_PKEY_paramgen_init(paramContext) == 1 &&
        EVP_PKEY_CTX_set_dsa_paramgen_bits(paramContext, 1024) == 1 && EVP_PKEY_paramgen(paramContext, &params) == 1) {
        EVP_PKEY_CTX* keyContext = EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr);
        if (keyContext != nullptr && EVP_PKEY_keygen_init(keyContext) == 1) (void)EVP_PKEY_keygen(keyContext, &key);
        EVP_PKEY_CTX_free(keyContext);
    }
    EVP_PKEY_free(params);
    EVP_PKEY_CTX_free(paramContext);
    return PkeyPtr(key);
}

// PKCS#8 PEM, or the traditional form, or encrypted with a passphrase.
std::string Pem(EVP_PKEY* key, const char* how = "pkcs8") {
    BIO* out = BIO_new(BIO_s_mem());
    const std::string form = how;
    if (form == "encrypted") {
        static char passphrase[] = "open sesame";
        PEM_write_bio_PrivateKey(out, key, EVP_aes_256_cbc(), reinterpret_cast<unsigned char*>(passphrase),
                                 sizeof passphrase - 1, nullptr, nullptr);
    } else if (form == "traditional") {
        PEM_write_bio_PrivateKey_traditional(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    } else {
        PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(out, &data);
    std::string text(data, static_cast<size_t>(length));
    BIO_free(out);
    return text;
}

// The big-endian modulus of an RSA key.
std::vector<unsigned char> Modulus(EVP_PKEY* key) {
    BIGNUM* n = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n), 1);
    std::vector<unsigned char> bytes(static_cast<size_t>(BN_num_bytes(n)));
    BN_bn2bin(n, bytes.data());
    BN_free(n);
    return bytes;
}

mode_t Mode(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

}  // namespace

TEST(Crypto2, ContainerIsMadeOnlyWhenAskedAndKeptAfterwards) {
    KeyFolder keys;
    CCrypto2 crypto;
    EXPECT_STREQ(crypto.ContainerName().CStr(), "MY");
    EXPECT_EQ(crypto.ContainerPath(), keys.Container());

    // Missing and not asked to create: nothing is made.
    CStatus status = crypto.InitializeContainer(false);
    EXPECT_EQ(status.Code(), 2);
    EXPECT_FALSE(crypto.HasContext());
    EXPECT_FALSE(Exists(keys.Folder()));
    ASSERT_EQ(Messages(status).size(), 2u);
    EXPECT_EQ(Messages(status)[0], "Error while InitializeContainer \r\n");
    EXPECT_THAT(Messages(status)[1], StartsWith("Error Code:\t0x80000002\r\nError Msg:\tNo such file or directory\r\n"
                                                "Error Line:\t"));
    EXPECT_EQ(crypto.LastError(), 0x80000002u);

    ASSERT_TRUE(crypto.InitializeContainer(true).IsOk());
    ASSERT_TRUE(crypto.HasContext());
    EXPECT_EQ(Mode(keys.Folder()), 0700u);
    EXPECT_EQ(Mode(keys.Container()), 0600u);
    const std::string made = testfiles::ReadFile(keys.Container());
    EXPECT_THAT(made, StartsWith("-----BEGIN PRIVATE KEY-----\n"));

    CBasicString algorithm;
    ASSERT_TRUE(crypto.GetUserKey(algorithm).IsOk());
    EXPECT_STREQ(algorithm.CStr(), "RSA_KEYX");
    CCryptoPublicKey first;
    ASSERT_TRUE(crypto.AcquireContext(first, CCrypto2::kKeySpecExchange).IsOk());
    EXPECT_EQ(first.exponent, 65537u);
    EXPECT_EQ(first.modulusLength, 256u);
    ASSERT_EQ(first.modulus.size(), 256u);
    EXPECT_EQ(first.modulus, Modulus(crypto.Context()));

    // A second container object finds the same key, and asking to create
    // does not replace it.
    CCrypto2 again;
    ASSERT_TRUE(again.InitializeContainer(true).IsOk());
    CCryptoPublicKey second;
    ASSERT_TRUE(again.AcquireContext(second, CCrypto2::kKeySpecExchange).IsOk());
    EXPECT_EQ(second.modulus, first.modulus);
    EXPECT_EQ(testfiles::ReadFile(keys.Container()), made);
}

TEST(Crypto2, ContainerFilesOfEveryKind) {
    struct Case {
        const char* what;
        std::function<std::string()> content;
        bool opens;
        const char* algorithm;  // null: GetUserKey fails with `userKeyText`
        int exportSpec;
        const char* exportPrefix;  // null: the export succeeds
        const char* failureText;   // in the status of the step that fails
    };
    PkeyPtr rsa = RsaKey(2048);
    PkeyPtr oddRsa = RsaKey(1028);
    PkeyPtr dsa = DsaKey();
    PkeyPtr ec = EcKey();
    ASSERT_TRUE(rsa && oddRsa && dsa && ec);
    const std::vector<Case> cases = {
        {"RSA key", [&] { return Pem(rsa.get()); }, true, "RSA_KEYX", 1, nullptr, nullptr},
        {"RSA key in the traditional form", [&] { return Pem(rsa.get(), "traditional"); }, true, "RSA_KEYX", 1,
         nullptr, nullptr},
        {"RSA key asked for as signature key", [&] { return Pem(rsa.get()); }, true, "RSA_KEYX", 2,
         "Error in 'CryptExportPublicKeyInfo'\r\n", "no key set"},
        {"RSA key of 1028 bits keeps its top bits", [&] { return Pem(oddRsa.get()); }, true, "RSA_KEYX", 1, nullptr,
         nullptr},
        {"DSA key signs and has no RSA half", [&] { return Pem(dsa.get()); }, true, "DSS_SIGN", 2,
         "Error in 'CryptDecodeObject'\r\n", "expecting an rsa key"},
        {"DSA key asked for as exchange key", [&] { return Pem(dsa.get()); }, true, "DSS_SIGN", 1,
         "Error in 'CryptExportPublicKeyInfo'\r\n", "no key set"},
        {"EC key has no key use", [&] { return Pem(ec.get()); }, true, nullptr, 1,
         "Error in 'CryptExportPublicKeyInfo'\r\n", "no key set"},
        {"text that is no key", [] { return std::string("not a key: secret-words\n"); }, false, nullptr, 0, nullptr,
         "Error Msg:\t"},
        {"encrypted key is not opened and nothing asks for a passphrase",
         [&] { return Pem(rsa.get(), "encrypted"); }, false, nullptr, 0, nullptr, "Error Msg:\t"},
        {"empty file", [] { return std::string(); }, false, nullptr, 0, nullptr, "Error Msg:\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyFolder keys;
        const std::string content = c.content();
        keys.Write(content);
        CCrypto2 crypto;
        // Asking to create never replaces a file that is there.
        const CStatus opened = crypto.InitializeContainer(true);
        EXPECT_EQ(testfiles::ReadFile(keys.Container()), content);
        ASSERT_EQ(opened.IsOk(), c.opens) << opened.Text().CStr();
        if (!c.opens) {
            EXPECT_EQ(Messages(opened).front(), "Error while InitializeContainer \r\n");
            EXPECT_THAT(AllText(opened), HasSubstr(c.failureText));
            EXPECT_THAT(AllText(opened), Not(HasSubstr("???")));
            EXPECT_THAT(AllText(opened), Not(HasSubstr("secret-words")));
            EXPECT_THAT(AllText(opened), Not(HasSubstr("open sesame")));
            EXPECT_FALSE(crypto.HasContext());
            continue;
        }
        CBasicString algorithm;
        const CStatus user = crypto.GetUserKey(algorithm);
        if (c.algorithm != nullptr) {
            EXPECT_TRUE(user.IsOk()) << AllText(user);
            EXPECT_STREQ(algorithm.CStr(), c.algorithm);
        } else {
            EXPECT_EQ(Messages(user).front(), "Error in 'GetKeySpecifiers\r\n");
            EXPECT_THAT(AllText(user), HasSubstr("Error Msg:\tunsupported key type\r\n"));
        }
        CCryptoPublicKey key;
        const CStatus exported = crypto.AcquireContext(key, c.exportSpec);
        if (c.exportPrefix == nullptr) {
            ASSERT_TRUE(exported.IsOk()) << AllText(exported);
            EXPECT_EQ(key.modulus, Modulus(crypto.Context()));
            EXPECT_EQ(key.modulusLength, key.modulus.size());
            EXPECT_EQ(key.exponent, 65537u);
        } else {
            EXPECT_EQ(exported.Code(), 2);
            EXPECT_EQ(Messages(exported).front(), c.exportPrefix);
            EXPECT_THAT(AllText(exported), HasSubstr(std::string("Error Msg:\t") + c.failureText + "\r\n"));
            EXPECT_TRUE(key.modulus.empty());
        }
    }
}

TEST(Crypto2, OperationsWithoutAnOpenContainer) {
    KeyFolder keys;
    CCrypto2 crypto;
    int keyUse = -1;
    CStatus status = crypto.GetKeySpecifiers(nullptr, keyUse);
    EXPECT_EQ(status.Code(), 2);
    EXPECT_STREQ(status.Text().CStr(), "m_hContext NOT initialized.");
    EXPECT_EQ(keyUse, 0);
    CCryptoPublicKey key;
    status = crypto.ExportPublicKey(nullptr, key, CCrypto2::kKeySpecExchange);
    EXPECT_STREQ(status.Text().CStr(), "hContext NOT initialized.");
    CBasicString algorithm("x");
    status = crypto.GetUserKey(algorithm);
    EXPECT_STREQ(status.Text().CStr(), "m_hContext NOT initialized.");
    EXPECT_STREQ(algorithm.CStr(), "");
    // AcquireContext opens without creating; the reason stays in the chain.
    status = crypto.AcquireContext(key, CCrypto2::kKeySpecExchange);
    EXPECT_EQ(status.Code(), 2);
    EXPECT_STREQ(status.Text().CStr(), "m_hContext NOT initialized.");
    EXPECT_THAT(AllText(status), HasSubstr("No such file or directory"));
    EXPECT_FALSE(Exists(keys.Container()));
}

TEST(Crypto2, FormatErrorTexts) {
    struct Case {
        const char* prefix;
        unsigned long code;
        const char* hex;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"", ERR_PACK(ERR_LIB_EVP, 0, EVP_R_NO_KEY_SET), "0x300009a", "no key set"},
        {"Error in 'CryptGetUserKey", ERR_PACK(ERR_LIB_EVP, 0, EVP_R_NO_KEY_SET), "0x300009a", "no key set"},
        {"", ERR_SYSTEM_FLAG | EACCES, "0x8000000d", "Permission denied"},
        {"Error in 'CryptGetKeyParam", ERR_PACK(ERR_LIB_USER, 0, 4242), "0x40001092", "???"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CCrypto2 crypto;
        const CStatus status = crypto.FormatError(c.prefix, c.code, 12);
        EXPECT_EQ(status.Code(), 2);
        std::vector<std::string> expected;
        if (c.prefix[0] != '\0') expected.push_back(std::string(c.prefix) + "\r\n");
        expected.push_back(std::string("Error Code:\t") + c.hex + "\r\nError Msg:\t" + c.text + "\r\nError Line:\t12");
        EXPECT_EQ(Messages(status), expected);
        EXPECT_EQ(crypto.LastError(), static_cast<uint32_t>(c.code));
    }
}

// Processes and threads that open the container at the same moment end up
// with one key.
TEST(Crypto2, SimultaneousCreationGivesOneKey) {
    KeyFolder keys;
    constexpr int kOpeners = 4;
    std::vector<CCryptoPublicKey> found(kOpeners);
    std::vector<int> codes(kOpeners, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kOpeners; ++i) {
        threads.emplace_back([&, i] {
            CCrypto2 crypto;
            CStatus status = crypto.InitializeContainer(true);
            if (status.IsOk()) status = crypto.AcquireContext(found[i], CCrypto2::kKeySpecExchange);
            codes[i] = status.Code();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kOpeners; ++i) {
        EXPECT_EQ(codes[i], 0) << i;
        EXPECT_EQ(found[i].modulus, found[0].modulus) << i;
    }
    EXPECT_EQ(Mode(keys.Container()), 0600u);
}
