// Protecting and revealing stored credentials with an RSA key pair.

#include "core/CredentialProtection.h"

#include "TestCredentialKey.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Pair {
    CBasicString privatePem;
    CBasicString publicPem;
    CCredentialPrivateKey privateKey;
    CCredentialPublicKey publicKey;
};

class CredentialProtection : public ::testing::Test {
protected:
    // Two fresh pairs for the whole suite: generating keys is slow.
    static void SetUpTestSuite() {
        for (Pair** slot : {&s_pMine, &s_pOther}) {
            *slot = new Pair;
            ASSERT_TRUE(GenerateCredentialKeyPair((*slot)->privatePem, (*slot)->publicPem).IsOk());
            ASSERT_TRUE((*slot)->privateKey.ReadPEM((*slot)->privatePem).IsOk());
            ASSERT_TRUE((*slot)->publicKey.ReadPEM((*slot)->publicPem).IsOk());
        }
    }
    static void TearDownTestSuite() {
        delete s_pMine;
        delete s_pOther;
        s_pMine = s_pOther = nullptr;
    }

    static Pair* s_pMine;
    static Pair* s_pOther;
};
Pair* CredentialProtection::s_pMine = nullptr;
Pair* CredentialProtection::s_pOther = nullptr;

std::string Repeat(const std::string& piece, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

std::string WithoutLineBreaks(std::string text) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

TEST_F(CredentialProtection, GeneratedPairHasThePkcs1Forms) {
    EXPECT_EQ(s_pMine->privatePem.Compare("-----BEGIN RSA PRIVATE KEY-----\n", 32), 0) << s_pMine->privatePem.CStr();
    EXPECT_EQ(s_pMine->publicPem.Compare("-----BEGIN RSA PUBLIC KEY-----\n", 31), 0) << s_pMine->publicPem.CStr();
    EXPECT_EQ(s_pMine->publicPem.Length(), 426);
    EXPECT_EQ(s_pMine->privateKey.KeyBytes(), 256);
    EXPECT_EQ(s_pMine->publicKey.KeyBytes(), 256);
    EXPECT_FALSE(s_pMine->privatePem == s_pOther->privatePem);
}

TEST_F(CredentialProtection, RoundTrips) {
    const struct {
        const char* name;
        std::string credential;
    } cases[] = {
        {"empty", ""},
        {"ascii", "s3cret!"},
        {"non-ASCII", "p\xC3\xA4ssw\xC3\xB6rd \xE5\xAF\x86\xE7\xA0\x81 \xF0\x9F\x94\x91"},
        {"245 bytes", Repeat("x", 245)},
        {"245 bytes of two-byte characters and one byte", Repeat("\xC3\xA9", 122) + "z"},
        {"line breaks and blanks", " a\r\nb "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> stored = ProtectCredential(s_pMine->privateKey, c.credential);
        ASSERT_TRUE(stored.has_value());
        // 256 bytes give 344 characters: four lines of 76 and one of 40.
        ASSERT_EQ(stored->size(), 344u + 4 * 2);
        for (size_t line = 0; line < 4; ++line) EXPECT_EQ(stored->substr(line * 78 + 76, 2), "\r\n");
        EXPECT_NE(stored->back(), '\n');

        EXPECT_EQ(RevealCredential(s_pMine->publicKey, *stored), c.credential);
        EXPECT_EQ(RevealCredential(s_pMine->publicKey, WithoutLineBreaks(*stored)), c.credential);
        // The padding has no random part.
        EXPECT_EQ(ProtectCredential(s_pMine->privateKey, c.credential), stored);
    }
}

TEST_F(CredentialProtection, WhatCannotBeProtected) {
    CCredentialPrivateKey empty;
    EXPECT_FALSE(ProtectCredential(s_pMine->privateKey, Repeat("x", 246)).has_value());
    EXPECT_FALSE(ProtectCredential(s_pMine->privateKey, Repeat("\xC3\xA9", 123)).has_value());
    EXPECT_FALSE(ProtectCredential(empty, "secret").has_value());
}

TEST_F(CredentialProtection, WhatCannotBeRevealed) {
    const std::string good = *ProtectCredential(s_pMine->privateKey, "secret");
    const std::string foreign = *ProtectCredential(s_pOther->privateKey, "secret");
    const std::string compact = WithoutLineBreaks(good);
    std::string flipped = compact;
    flipped[100] = flipped[100] == 'A' ? 'B' : 'A';
    const struct {
        const char* name;
        std::string stored;
    } cases[] = {
        {"plain text", "secret"},
        {"empty text", ""},
        {"another pair's block", foreign},
        {"a block short", compact.substr(0, 340)},
        {"one byte too many", compact.substr(0, 340) + "AAAAAA=="},
        {"changed block", flipped},
        {"only line breaks", "\r\n\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(RevealCredential(s_pMine->publicKey, c.stored).has_value()) << c.name;
    }
    CCredentialPublicKey empty;
    EXPECT_FALSE(RevealCredential(empty, good).has_value());
}

TEST(CredentialProtectionGolden, SecretUnderTheTestPair) {
    CCredentialPrivateKey privateKey;
    CCredentialPublicKey publicKey;
    ASSERT_TRUE(privateKey.ReadPEM(credtest::kTestPrivateKeyPem).IsOk());
    ASSERT_TRUE(publicKey.ReadPEM(credtest::kTestPublicKeyPem).IsOk());
    EXPECT_EQ(ProtectCredential(privateKey, "secret"), credtest::kTestSecretProtected);
    EXPECT_EQ(RevealCredential(publicKey, credtest::kTestSecretProtected), "secret");
}

// The public half in the generic form, as other tools write it.
std::string SubjectPublicKeyInfo(const char* privatePem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(privatePem, -1), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr),
                                                              EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    EXPECT_EQ(PEM_write_bio_PUBKEY(out.get(), key.get()), 1);
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

// A private key that asks for a pass phrase.
std::string EncryptedPrivateKey(const char* privatePem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(privatePem, -1), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr),
                                                              EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    char phrase[] = "phrase";
    EXPECT_EQ(PEM_write_bio_PrivateKey(out.get(), key.get(), EVP_aes_256_cbc(), nullptr, 0, nullptr, phrase), 1);
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

TEST(CredentialKeyReading, PublicKeyTexts) {
    const std::string pkcs1 = credtest::kTestPublicKeyPem;
    const struct {
        const char* name;
        std::string text;
        int code;
        const char* message;  // part of the status text, or null
    } cases[] = {
        {"PKCS#1 public key", pkcs1, 0, nullptr},
        {"generic public key", SubjectPublicKeyInfo(credtest::kTestPrivateKeyPem), 0, nullptr},
        {"private key text", credtest::kTestPrivateKeyPem, 2, "Unknown Key type"},
        {"leading blank line", "\n" + pkcs1, 2, "Unknown Key type"},
        {"empty", "", 2, "Unknown Key type"},
        {"broken body", "-----BEGIN RSA PUBLIC KEY-----\nAAAA\n-----END RSA PUBLIC KEY-----\n", 2, nullptr},
        {"no end line", pkcs1.substr(0, 200), 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCredentialPublicKey key;
        ASSERT_TRUE(key.ReadPEM(credtest::kTestPublicKeyPem).IsOk());
        const CStatus status = key.ReadPEM(c.text.c_str());
        EXPECT_EQ(status.Code(), c.code) << status.Text().CStr();
        if (c.message != nullptr) {
            EXPECT_STREQ(status.Text().CStr(), c.message);
        }
        EXPECT_EQ(key.IsInitialized(), c.code == 0);
        if (c.code == 0) {
            EXPECT_EQ(RevealCredential(key, credtest::kTestSecretProtected), "secret");
        }
    }
}

TEST(CredentialKeyReading, PrivateKeyTexts) {
    const std::string pkcs1 = credtest::kTestPrivateKeyPem;
    const struct {
        const char* name;
        std::string text;
        bool loads;
    } cases[] = {
        {"PKCS#1 private key", pkcs1, true},
        {"after a block of another kind", "-----BEGIN FOO-----\nAAAA\n-----END FOO-----\n" + pkcs1, true},
        {"public key text", credtest::kTestPublicKeyPem, false},
        {"asks for a pass phrase", EncryptedPrivateKey(credtest::kTestPrivateKeyPem), false},
        {"empty", "", false},
        {"cut short", pkcs1.substr(0, 900), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCredentialPrivateKey key;
        const CStatus status = key.ReadPEM(c.text.c_str());
        EXPECT_EQ(status.IsOk(), c.loads) << status.Text().CStr();
        if (!c.loads) {
            EXPECT_EQ(status.Code(), 2);
        }
        EXPECT_EQ(key.IsInitialized(), c.loads);
        if (c.loads) {
            EXPECT_EQ(ProtectCredential(key, "secret"), credtest::kTestSecretProtected);
        }
    }
}

TEST(CredentialKeyReading, PublicHalfOfAPrivateKey) {
    CCredentialPrivateKey key;
    ASSERT_TRUE(key.ReadPEM(credtest::kTestPrivateKeyPem).IsOk());
    CBasicString text;
    ASSERT_TRUE(key.WritePublicPEM(text).IsOk());
    EXPECT_STREQ(text.CStr(), credtest::kTestPublicKeyPem);
    CCredentialPrivateKey empty;
    EXPECT_EQ(empty.WritePublicPEM(text).Code(), 2);
}

TEST(CredentialLength, Limit) {
    EXPECT_TRUE(CheckCredentialLength("password", std::string(245, 'x')).IsOk());
    const CStatus refused = CheckCredentialLength("password", std::string(246, 'x'));
    EXPECT_EQ(refused.Code(), 7);
    EXPECT_STREQ(refused.Text().CStr(), "The password is 246 bytes long in UTF-8; at most 245 bytes can be stored.");
}

}  // namespace
