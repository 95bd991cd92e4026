#include "mp2sslio/PEM.h"
#include "mp2sslio/PublicKey.h"
#include "mp2sslio/RSAKey.h"

#include <sys/stat.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "tlspeer/TestPki.h"

namespace {

const char* kOpenSSL = "/usr/bin/openssl";
const char* kSSHKeygen = "/usr/bin/ssh-keygen";

std::string Text(const CStatus& status) { return status.Text().CStr(); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

int FileMode(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
}

// "type blob" of an OpenSSH public-key line, without comment and line end.
std::string KeyField(const std::string& line) {
    const size_t first = line.find(' ');
    const size_t second = line.find_first_of(" \r\n", first + 1);
    return line.substr(0, second);
}

std::string RunTool(const std::vector<std::string>& arguments, int* exitCode = nullptr) {
    const testutil::ProgramResult result = testutil::RunProgram(arguments);
    if (exitCode != nullptr) *exitCode = result.exitCode;
    if (result.exitCode != 0) return result.out + result.err;
    return result.out;
}

// One 2048-bit key for the whole suite (generation is slow) and a folder of
// files made by the tests.
class Keys : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_key = new CRSAKey();
        ASSERT_TRUE(s_key->Generate(2048).IsOk());
        char pattern[] = "/tmp/tabulon-keys-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_dir = new std::string(pattern);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(*s_dir, ignored);
        delete s_dir;
        delete s_key;
    }
    static std::string Path(const std::string& name) { return *s_dir + "/" + name; }
    static std::string PEMOf(const CRSAKey& key, const char* passPhrase = "") {
        CBasicString text;
        EXPECT_TRUE(key.WritePEM(text, passPhrase).IsOk());
        return text.CStr();
    }
    static std::string PublicPEMOf(const CPublicKey& key, bool generic) {
        CBasicString text;
        EXPECT_TRUE(key.WritePEM(text, "", generic).IsOk());
        return text.CStr();
    }

    static CRSAKey* s_key;
    static std::string* s_dir;
};

CRSAKey* Keys::s_key = nullptr;
std::string* Keys::s_dir = nullptr;

// A key of another kind as a generic public key.
void PublicKeyOfKind(const char* type, const char* parameter, CPublicKey& key) {
    EVP_PKEY* made = nullptr;
    if (std::string(type) == "DSA") {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
        EVP_PKEY* parameters = nullptr;
        EVP_PKEY_paramgen_init(context);
        EVP_PKEY_CTX_set_dsa_paramgen_bits(context, 1024);
        EVP_PKEY_paramgen(context, &parameters);
        EVP_PKEY_CTX* keyContext = EVP_PKEY_CTX_new_from_pkey(nullptr, parameters, nullptr);
        EVP_PKEY_keygen_init(keyContext);
        EVP_PKEY_keygen(keyContext, &made);
        EVP_PKEY_CTX_free(keyContext);
        EVP_PKEY_free(parameters);
        EVP_PKEY_CTX_free(context);
    } else {
        made = EVP_PKEY_Q_keygen(nullptr, nullptr, type, parameter);
    }
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(made, &der);
    const unsigned char* cursor = der;
    key.SetKey(CPKey(d2i_PUBKEY(nullptr, &cursor, length)));
    OPENSSL_free(der);
    EVP_PKEY_free(made);
}

// ---- generation and sizes

TEST_F(Keys, GenerateGivesTheRequestedSize) {
    EXPECT_EQ(s_key->KeyBits(), 2048);
    EXPECT_EQ(s_key->KeyBytes(), 256);
    EXPECT_TRUE(s_key->IsInitialized());
    EXPECT_EQ(s_key->AsRSAKey(), s_key);
    struct Case {
        int bits;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {1024, 0, ""},
        {256, 2, "error:1C8000AB:Provider routines::key size too small"},
        {0, 2, "RSA: invalid key size 0"},
    };
    for (const Case& c : cases) {
        CRSAKey key;
        const CStatus status = key.Generate(c.bits);
        EXPECT_EQ(status.Code(), c.code) << c.bits << ": " << Text(status);
        if (c.code == 0) {
            EXPECT_EQ(key.KeyBits(), c.bits);
            EXPECT_EQ(key.KeyBytes(), c.bits / 8);
        } else {
            EXPECT_EQ(Text(status), c.text);
            EXPECT_FALSE(key.IsInitialized());
            EXPECT_EQ(key.KeyBits(), -1);
        }
    }
}

// ---- PEM of private keys

TEST_F(Keys, PrivateKeyPEMRoundTripsPlainAndEncrypted) {
    struct Case {
        const char* writePass;
        const char* readPass;
        bool encrypted;
        const char* error;  // empty: the key comes back
    };
    const Case cases[] = {
        {"", "", false, ""},
        {"", "ignored", false, ""},
        {"correct horse", "correct horse", true, ""},
        {"correct horse", "wrong", true, "error:1C800064:Provider routines::bad decrypt"},
        {"correct horse", "", true, "error:1C800064:Provider routines::bad decrypt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.writePass) + "/" + c.readPass);
        const std::string pem = PEMOf(*s_key, c.writePass);
        EXPECT_EQ(pem.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u);
        EXPECT_EQ(pem.find("Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-256-CBC,") != std::string::npos, c.encrypted);
        CRSAKey back;
        const CStatus status = back.ReadPEM(pem.c_str(), c.readPass);
        if (*c.error == '\0') {
            ASSERT_TRUE(status.IsOk()) << Text(status);
            EXPECT_EQ(EVP_PKEY_eq(back.Key(), s_key->Key()), 1);
        } else {
            EXPECT_EQ(status.Code(), 2);
            // About one wrong password in 256 decrypts to valid padding; the
            // key reader then refuses the garbage instead.
            const std::string text = Text(status);
            EXPECT_TRUE(text == c.error || text.rfind("error:", 0) == 0) << text;
            EXPECT_FALSE(back.IsInitialized());
        }
    }
}

TEST_F(Keys, PrivateKeyReadPEMTakesTheFirstPrivateKeyBlock) {
    const std::string plain = PEMOf(*s_key);
    const std::string certificate = ReadFile(tlspeer::TestPki().ca.cert);
    const std::string pkcs8 = ReadFile(tlspeer::TestPki().ca.key);  // "PRIVATE KEY"
    CBasicString desText;
    {
        unsigned char* der = nullptr;
        const int length = i2d_PrivateKey(s_key->Key(), &der);
        ASSERT_TRUE(WritePEMObject(desText, "RSA PRIVATE KEY", der, length, "DES-CBC", "old").IsOk());
        OPENSSL_free(der);
    }
    std::string pkcs8Encrypted;
    {
        BIO* memory = BIO_new(BIO_s_mem());
        PEM_write_bio_PKCS8PrivateKey(memory, s_key->Key(), EVP_aes_128_cbc(), nullptr, 0, nullptr,
                                      const_cast<char*>("p8pass"));
        char* data = nullptr;
        const long length = BIO_get_mem_data(memory, &data);
        pkcs8Encrypted.assign(data, static_cast<size_t>(length));
        BIO_free(memory);
    }
    CPublicKey ec;
    PublicKeyOfKind("EC", "P-256", ec);
    std::string ecPrivate;
    {
        EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        BIO* memory = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(memory, key, nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        const long length = BIO_get_mem_data(memory, &data);
        ecPrivate.assign(data, static_cast<size_t>(length));
        BIO_free(memory);
        EVP_PKEY_free(key);
    }
    std::string badBase64 = plain;
    badBase64[40] = '!';
    const std::string noEnd = plain.substr(0, plain.find("-----END"));

    struct Case {
        const char* name;
        std::string text;
        const char* passPhrase;
        const char* error;  // empty: loads
        EVP_PKEY* same;     // the key it must equal
    };
    const Case cases[] = {
        {"certificate first, then the key", certificate + plain, "", "", s_key->Key()},
        {"PKCS #8", pkcs8, "", "", nullptr},
        {"PKCS #8 encrypted", pkcs8Encrypted, "p8pass", "", s_key->Key()},
        {"DES-CBC traditional encryption", desText.CStr(), "old", "", s_key->Key()},
        {"no key at all", certificate, "", "error:0480006C:PEM routines::no start line:Expecting: ANY PRIVATE KEY",
         nullptr},
        {"empty text", "", "", "error:0480006C:PEM routines::no start line:Expecting: ANY PRIVATE KEY", nullptr},
        {"EC key", ecPrivate, "", "error:0300007F:digital envelope routines::expecting an rsa key", nullptr},
        {"bad Base64", badBase64, "", "error:04800064:PEM routines::bad base64 decode", nullptr},
        {"no END line", noEnd, "", "error:04800066:PEM routines::bad end line", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRSAKey key;
        const CStatus status = key.ReadPEM(c.text.c_str(), c.passPhrase);
        if (*c.error == '\0') {
            ASSERT_TRUE(status.IsOk()) << Text(status);
            EXPECT_EQ(key.KeyBits(), 2048);
            if (c.same != nullptr) {
                EXPECT_EQ(EVP_PKEY_eq(key.Key(), c.same), 1);
            }
        } else {
            EXPECT_EQ(status.Code(), 2);
            EXPECT_EQ(Text(status), c.error);
            EXPECT_FALSE(key.IsInitialized());
        }
    }
}

TEST_F(Keys, OpenSSLAcceptsOurKeyFiles) {
    CPublicKey publicKey;
    ASSERT_EQ(s_key->GetPublicKey(publicKey), 1);
    ASSERT_TRUE(s_key->WritePEMFile(Path("plain.pem").c_str(), "").IsOk());
    ASSERT_TRUE(s_key->WritePEMFile(Path("aes.pem").c_str(), "secret").IsOk());
    ASSERT_TRUE(publicKey.WritePEMFile(Path("pub-generic.pem").c_str(), "", true).IsOk());
    ASSERT_TRUE(publicKey.WritePEMFile(Path("pub-rsa.pem").c_str(), "", false).IsOk());
    CBasicString desText;
    {
        unsigned char* der = nullptr;
        const int length = i2d_PrivateKey(s_key->Key(), &der);
        ASSERT_TRUE(WritePEMObject(desText, "RSA PRIVATE KEY", der, length, "DES-CBC", "old").IsOk());
        OPENSSL_free(der);
    }
    WriteFile(Path("des.pem"), desText.CStr());

    struct Case {
        std::vector<std::string> command;
        const char* outputContains;
    };
    const Case cases[] = {
        {{kOpenSSL, "rsa", "-in", Path("plain.pem"), "-check", "-noout"}, "RSA key ok"},
        {{kOpenSSL, "rsa", "-in", Path("aes.pem"), "-passin", "pass:secret", "-check", "-noout"}, "RSA key ok"},
        {{kOpenSSL, "rsa", "-provider", "legacy", "-provider", "default", "-in", Path("des.pem"), "-passin", "pass:old",
          "-check", "-noout"},
         "RSA key ok"},
        {{kOpenSSL, "pkey", "-pubin", "-in", Path("pub-generic.pem"), "-noout"}, ""},
        {{kOpenSSL, "rsa", "-RSAPublicKey_in", "-in", Path("pub-rsa.pem"), "-noout"}, ""},
    };
    for (const Case& c : cases) {
        int exitCode = -1;
        const std::string output = RunTool(c.command, &exitCode);
        EXPECT_EQ(exitCode, 0) << c.command[1] << " " << c.command[3] << ": " << output;
        EXPECT_NE(output.find(c.outputContains), std::string::npos) << output;
    }
    // The same public key in both forms.
    const std::string generic = RunTool({kOpenSSL, "pkey", "-pubin", "-in", Path("pub-generic.pem")});
    const std::string fromRSAForm = RunTool({kOpenSSL, "rsa", "-RSAPublicKey_in", "-in", Path("pub-rsa.pem"), "-pubout"});
    EXPECT_EQ(generic, fromRSAForm);
    EXPECT_EQ(generic, PublicPEMOf(publicKey, true));
}

// ---- OpenSSH lines

TEST_F(Keys, ExportSSHMatchesSSHKeygen) {
    // Our own key, as ssh-keygen reads it from our file.
    ASSERT_TRUE(s_key->WritePEMFile(Path("ssh-own.pem").c_str(), "").IsOk());
    CPublicKey own;
    ASSERT_EQ(s_key->GetPublicKey(own), 1);
    CBasicString line;
    ASSERT_TRUE(own.ExportSSH(line).IsOk());
    EXPECT_EQ(std::string(line.CStr()), KeyField(RunTool({kSSHKeygen, "-y", "-f", Path("ssh-own.pem")})));
    EXPECT_EQ(std::string(line.CStr()).rfind("ssh-rsa ", 0), 0u);
    EXPECT_EQ(line.FindOneOf("\r\n"), -1);

    // Keys ssh-keygen makes, read through their public PEM.
    struct Case {
        const char* type;
        const char* bits;
        const char* prefix;
    };
    const Case cases[] = {
        {"rsa", "3072", "ssh-rsa "},
        {"dsa", "1024", "ssh-dss "},
        {"ecdsa", "256", "ecdsa-sha2-nistp256 "},
        {"ecdsa", "384", "ecdsa-sha2-nistp384 "},
        {"ecdsa", "521", "ecdsa-sha2-nistp521 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + c.bits);
        const std::string path = Path(std::string("ssh-") + c.type + c.bits);
        int exitCode = -1;
        RunTool({kSSHKeygen, "-q", "-t", c.type, "-b", c.bits, "-m", "PEM", "-N", "", "-f", path}, &exitCode);
        ASSERT_EQ(exitCode, 0);
        const std::string pem = RunTool({kOpenSSL, "pkey", "-in", path, "-pubout"});
        CPublicKey key;
        ASSERT_TRUE(key.ReadPEM(pem.c_str(), "").IsOk()) << pem;
        CBasicString exported;
        ASSERT_TRUE(key.ExportSSH(exported).IsOk());
        EXPECT_EQ(std::string(exported.CStr()), KeyField(RunTool({kSSHKeygen, "-y", "-f", path})));
        EXPECT_EQ(std::string(exported.CStr()).rfind(c.prefix, 0), 0u);
    }
}

TEST_F(Keys, ExportSSHRefusesWhatOpenSSHCannotName) {
    struct Case {
        const char* type;
        const char* parameter;
        const char* error;
    };
    const Case cases[] = {
        {"EC", "secp256k1", "Unknown curve ID"},
        {"ED25519", nullptr, "Unknown Key type"},
    };
    for (const Case& c : cases) {
        CPublicKey key;
        PublicKeyOfKind(c.type, c.parameter, key);
        ASSERT_TRUE(key.IsInitialized());
        CBasicString line("unchanged");
        const CStatus status = key.ExportSSH(line);
        EXPECT_EQ(Text(status), c.error);
        EXPECT_STREQ(line.CStr(), "unchanged");
    }
    CPublicKey empty;
    CBasicString line;
    EXPECT_EQ(Text(empty.ExportSSH(line)), "Public Key not initialized");
}

// ---- public keys

TEST_F(Keys, PublicKeyPEMFormsRoundTrip) {
    CPublicKey rsa;
    ASSERT_EQ(s_key->GetPublicKey(rsa), 1);
    CPublicKey dsa;
    PublicKeyOfKind("DSA", nullptr, dsa);
    CPublicKey ec;
    PublicKeyOfKind("EC", "P-384", ec);
    struct Case {
        const char* name;
        CPublicKey* key;
        bool generic;
        const char* label;
        int type;
        int bits;
    };
    const Case cases[] = {
        {"RSA generic", &rsa, true, "PUBLIC KEY", CPublicKey::kTypeRSA, 2048},
        {"RSA own form", &rsa, false, "RSA PUBLIC KEY", CPublicKey::kTypeRSA, 2048},
        {"DSA generic", &dsa, true, "PUBLIC KEY", CPublicKey::kTypeDSA, 1024},
        {"DSA own form", &dsa, false, "DSA PUBLIC KEY", CPublicKey::kTypeDSA, 1024},
        {"EC generic", &ec, true, "PUBLIC KEY", CPublicKey::kTypeEC, 384},
        {"EC named curve", &ec, false, "PUBLIC KEY", CPublicKey::kTypeEC, 384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pem = PublicPEMOf(*c.key, c.generic);
        EXPECT_EQ(pem.rfind(std::string("-----BEGIN ") + c.label + "-----\n", 0), 0u) << pem;
        CPublicKey back;
        const CStatus status = back.ReadPEM(pem.c_str(), "");
        ASSERT_TRUE(status.IsOk()) << Text(status);
        EXPECT_EQ(back.KeyType(), c.type);
        EXPECT_EQ(back.KeyBits(), c.bits);
        EXPECT_EQ(back.KeyBytes(), (c.bits + 7) / 8);
        EXPECT_EQ(EVP_PKEY_eq(back.Key(), c.key->Key()), 1);
    }
    // An encrypted public block comes back with its pass phrase.
    CBasicString encrypted;
    ASSERT_TRUE(rsa.WritePEM(encrypted, "pw", true).IsOk());
    EXPECT_NE(encrypted.Find("DEK-Info: AES-256-CBC,"), -1);
    CPublicKey back;
    EXPECT_TRUE(back.ReadPEM(encrypted.CStr(), "pw").IsOk());
}

TEST_F(Keys, PublicKeyReadPEMIsDecidedByTheFirstLine) {
    CPublicKey rsa;
    ASSERT_EQ(s_key->GetPublicKey(rsa), 1);
    const std::string pem = PublicPEMOf(rsa, true);
    const std::string certificate = ReadFile(tlspeer::TestPki().ca.cert);
    std::string wrongDER = pem;
    wrongDER.replace(pem.find('\n') + 1, 8, "AAAAAAAA");
    struct Case {
        const char* name;
        std::string text;
        const char* error;  // empty: loads
    };
    const Case cases[] = {
        {"generic block", pem, ""},
        {"CR LF line ends", [&] {
             std::string crlf;
             for (char ch : pem) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
             return crlf;
         }(),
         ""},
        {"certificate first", certificate + pem, "Unknown Key type"},
        {"blank line first", "\n" + pem, "Unknown Key type"},
        {"private key", PEMOf(*s_key), "Unknown Key type"},
        {"empty", "", "Unknown Key type"},
        {"damaged DER", wrongDER, "error:068000A8:asn1 encoding routines::wrong tag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPublicKey key;
        ASSERT_EQ(s_key->GetPublicKey(key), 1);
        const CStatus status = key.ReadPEM(c.text.c_str(), "");
        if (*c.error == '\0') {
            EXPECT_TRUE(status.IsOk()) << Text(status);
            EXPECT_EQ(key.KeyBits(), 2048);
        } else {
            EXPECT_EQ(status.Code(), 2);
            EXPECT_EQ(Text(status), c.error);
            EXPECT_FALSE(key.IsInitialized());
        }
    }
}

TEST_F(Keys, RawRSAAndECValuesRoundTrip) {
    CPublicKey rsa;
    ASSERT_EQ(s_key->GetPublicKey(rsa), 1);
    uint32_t exponent = 0;
    std::vector<unsigned char> modulus(256);
    ASSERT_EQ(rsa.GetRSA(exponent, modulus.data()), 256);
    EXPECT_EQ(exponent, 65537u);
    CPublicKey rebuilt;
    ASSERT_TRUE(rebuilt.SetRSA(2048, exponent, modulus.data()).IsOk());
    EXPECT_EQ(EVP_PKEY_eq(rebuilt.Key(), rsa.Key()), 1);

    CPublicKey ec;
    PublicKeyOfKind("EC", "P-256", ec);
    unsigned char point[133];
    const int length = ec.GetECPoint(point, sizeof point);
    ASSERT_EQ(length, 65);
    EXPECT_EQ(point[0], 0x04);
    EXPECT_EQ(ec.GetECPoint(point, 64), 0);
    CPublicKey fromPoint;
    ASSERT_TRUE(fromPoint.SetECPoint(NID_X9_62_prime256v1, point, length).IsOk());
    EXPECT_EQ(EVP_PKEY_eq(fromPoint.Key(), ec.Key()), 1);
    point[40] ^= 0x55;  // no longer on the curve
    CPublicKey bad;
    EXPECT_EQ(bad.SetECPoint(NID_X9_62_prime256v1, point, length).Code(), 2);
    EXPECT_FALSE(bad.IsInitialized());
    EXPECT_EQ(ec.GetRSA(exponent, modulus.data()), 0);
    EXPECT_EQ(rsa.GetECPoint(point, sizeof point), 0);
}

// ---- raw RSA operations

TEST_F(Keys, PrivateEncryptedTextComesBackThroughThePublicKey) {
    CPublicKey publicKey;
    ASSERT_EQ(s_key->GetPublicKey(publicKey), 1);
    const std::string text = "Pässwörd ✓ for the appliance";
    std::vector<unsigned char> encrypted(256);
    int encryptedLength = 0;
    ASSERT_TRUE(s_key->PrivateEncrypt(reinterpret_cast<const unsigned char*>(text.c_str()), -1, encrypted.data(),
                                      encryptedLength, 1)
                    .IsOk());
    ASSERT_EQ(encryptedLength, 256);
    std::vector<unsigned char> decrypted(257, 0xAA);
    int decryptedLength = 0;
    ASSERT_TRUE(publicKey.PublicDecrypt(encrypted.data(), encryptedLength, decrypted.data(), decryptedLength, 1).IsOk());
    ASSERT_EQ(decryptedLength, static_cast<int>(text.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(decrypted.data()), text.size()), text);
    EXPECT_EQ(decrypted[text.size()], 0);

    // openssl recovers the same text: the bytes are RSA_private_encrypt's.
    WriteFile(Path("encrypted.bin"), std::string(reinterpret_cast<char*>(encrypted.data()), 256));
    ASSERT_TRUE(publicKey.WritePEMFile(Path("recover.pub").c_str(), "", true).IsOk());
    EXPECT_EQ(RunTool({kOpenSSL, "pkeyutl", "-verifyrecover", "-pubin", "-inkey", Path("recover.pub"), "-in",
                   Path("encrypted.bin")}),
              text);
}

TEST_F(Keys, RawRSAOperationsRoundTripAndFail) {
    CPublicKey publicKey;
    ASSERT_EQ(s_key->GetPublicKey(publicKey), 1);
    std::vector<unsigned char> full(256);
    for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<unsigned char>(i * 7 + 1);
    full[0] = 0x01;  // below the modulus
    const unsigned char* message = reinterpret_cast<const unsigned char*>("message");
    std::vector<unsigned char> middle(256);
    std::vector<unsigned char> back(257);
    int middleLength = 0;
    int backLength = 0;
    // Both paddings, both directions.
    ASSERT_TRUE(s_key->PrivateEncrypt(full.data(), 256, middle.data(), middleLength, 0).IsOk());
    ASSERT_TRUE(s_key->PublicDecrypt(middle.data(), middleLength, back.data(), backLength, 0).IsOk());
    EXPECT_EQ(std::vector<unsigned char>(back.begin(), back.begin() + backLength), full);
    ASSERT_TRUE(s_key->PublicEncrypt(message, 7, middle.data(), middleLength, 1).IsOk());
    ASSERT_TRUE(s_key->PrivateDecrypt(middle.data(), middleLength, back.data(), backLength, 1).IsOk());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data()), static_cast<size_t>(backLength)), "message");

    CRSAKey empty;
    CPublicKey emptyPublic;
    CPublicKey dsa;
    PublicKeyOfKind("DSA", nullptr, dsa);
    CPublicKey ec;
    PublicKeyOfKind("EC", "P-256", ec);
    const std::vector<unsigned char> tooLong(250, 'x');
    // A block whose public operation gives back `full`: its first byte is 0x01
    // where padding needs 0x00, whatever key this run generated.
    std::vector<unsigned char> notPadded(256);
    int notPaddedLength = 0;
    ASSERT_TRUE(s_key->PrivateEncrypt(full.data(), 256, notPadded.data(), notPaddedLength, 0).IsOk());
    struct Case {
        const char* name;
        CStatus status;
        const char* text;
    };
    const Case cases[] = {
        {"no private key", empty.PrivateEncrypt(message, 7, middle.data(), middleLength, 1), "RSA Key not initialized"},
        {"no private key to decrypt", empty.PrivateDecrypt(message, 7, middle.data(), middleLength, 1),
         "RSA Key not initialized"},
        {"no public key", emptyPublic.PublicDecrypt(message, 7, back.data(), backLength, 1), "Public Key not initialized"},
        {"DSA key", dsa.PublicDecrypt(message, 7, back.data(), backLength, 1), "DSA Keys are for signatures only"},
        {"EC key", ec.PublicDecrypt(message, 7, back.data(), backLength, 1), "Key does not support encrypt()"},
        {"too long for padding", s_key->PrivateEncrypt(tooLong.data(), 250, middle.data(), middleLength, 1),
         "error:0200006E:rsa routines::data too large for key size"},
        {"not a padded block", publicKey.PublicDecrypt(notPadded.data(), notPaddedLength, back.data(), backLength, 1),
         "error:0200008A:rsa routines::invalid padding"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status.Code(), 2) << c.name;
        EXPECT_EQ(Text(c.status), c.text) << c.name;
    }
}

TEST_F(Keys, ComponentsRebuildTheSameKey) {
    uint32_t exponent = 0;
    std::vector<unsigned char> p(128);
    std::vector<unsigned char> q(128);
    ASSERT_EQ(s_key->GetComponents(exponent, p.data(), q.data()), 128);
    EXPECT_EQ(exponent, 65537u);
    CRSAKey rebuilt;
    ASSERT_TRUE(rebuilt.SetComponents(2048, exponent, p.data(), q.data()).IsOk());
    EXPECT_EQ(EVP_PKEY_eq(rebuilt.Key(), s_key->Key()), 1);
    // The computed private parts work: a signature from the rebuilt key
    // checks with the original public key, and openssl finds the key sound.
    std::vector<unsigned char> signature(256);
    std::vector<unsigned char> back(257);
    int length = 0;
    int backLength = 0;
    ASSERT_TRUE(rebuilt.PrivateEncrypt(reinterpret_cast<const unsigned char*>("abc"), 3, signature.data(), length, 1).IsOk());
    ASSERT_TRUE(s_key->PublicDecrypt(signature.data(), length, back.data(), backLength, 1).IsOk());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data()), static_cast<size_t>(backLength)), "abc");
    ASSERT_TRUE(rebuilt.WritePEMFile(Path("rebuilt.pem").c_str(), "").IsOk());
    int exitCode = -1;
    const std::string output = RunTool({kOpenSSL, "rsa", "-in", Path("rebuilt.pem"), "-check", "-noout"}, &exitCode);
    EXPECT_EQ(exitCode, 0) << output;

    // Primes that do not make a key leave the old key in place.
    const std::vector<unsigned char> zeros(128, 0);
    const CStatus status = rebuilt.SetComponents(2048, exponent, zeros.data(), zeros.data());
    EXPECT_EQ(status.Code(), 2);
    EXPECT_EQ(EVP_PKEY_eq(rebuilt.Key(), s_key->Key()), 1);
}

// ---- files

TEST_F(Keys, KeyFilesAreWrittenAndFound) {
    const std::string certificate = ReadFile(tlspeer::TestPki().ca.cert);
    CPublicKey publicKey;
    ASSERT_EQ(s_key->GetPublicKey(publicKey), 1);

    // A private key file is the owner's alone, also when it was readable before.
    const std::string privatePath = Path("files-private.pem");
    WriteFile(privatePath, "old");
    chmod(privatePath.c_str(), 0644);
    ASSERT_TRUE(s_key->WritePEMFile(privatePath.c_str(), "pw").IsOk());
    EXPECT_EQ(FileMode(privatePath), 0600);
    const std::string publicPath = Path("files-public.pem");
    ASSERT_TRUE(publicKey.WritePEMFile(publicPath.c_str(), "", false).IsOk());
    EXPECT_EQ(FileMode(publicPath) & 0600, 0600);
    EXPECT_EQ(FileMode(publicPath) & 0022, 0);  // what the umask leaves of 0644

    // Blocks are found among other text.
    WriteFile(Path("mixed-private.pem"), "comment line\n" + certificate + ReadFile(privatePath) + "trailer\n");
    WriteFile(Path("mixed-public.pem"), certificate + "x\n" + ReadFile(publicPath));
    WriteFile(Path("no-key.pem"), certificate);
    struct Case {
        const char* name;
        std::string path;
        bool isPrivate;
        int code;
    };
    const Case cases[] = {
        {"private key after other text", Path("mixed-private.pem"), true, 0},
        {"public key after a certificate", Path("mixed-public.pem"), false, 0},
        {"no private key in the file", Path("no-key.pem"), true, 15},
        {"no public key in the file", Path("no-key.pem"), false, 15},
        {"missing file", Path("missing.pem"), true, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.isPrivate) {
            CRSAKey key;
            const CStatus status = key.ReadPEMFile(c.path.c_str(), "pw");
            EXPECT_EQ(status.Code(), c.code) << Text(status);
            if (c.code == 0) {
                EXPECT_EQ(EVP_PKEY_eq(key.Key(), s_key->Key()), 1);
            }
        } else {
            CPublicKey key;
            const CStatus status = key.ReadPEMFile(c.path.c_str(), "");
            EXPECT_EQ(status.Code(), c.code) << Text(status);
            if (c.code == 0) {
                EXPECT_EQ(EVP_PKEY_eq(key.Key(), publicKey.Key()), 1);
            }
        }
    }
}

TEST_F(Keys, FailedKeyWritesAreReportedAndWriteNothing) {
    CRSAKey empty;
    CPublicKey emptyPublic;
    const std::string untouched = Path("untouched.pem");
    WriteFile(untouched, "keep me");
    struct Case {
        const char* name;
        CStatus status;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"private key missing", empty.WritePEMFile(untouched.c_str(), ""), 2, "RSA Key not initialized"},
        {"public key missing", emptyPublic.WritePEMFile(untouched.c_str(), "", true), 2, "Public Key not initialized"},
        {"folder missing", s_key->WritePEMFile(Path("no/such/dir/key.pem").c_str(), ""), 6, nullptr},
        {"unknown cipher", [] {
             CBasicString out;
             const unsigned char der[3] = {1, 2, 3};
             return WritePEMObject(out, "RSA PRIVATE KEY", der, 3, "NOPE-CBC", "pw");
         }(),
         2, "Unknown cipher NOPE-CBC"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status.Code(), c.code) << c.name << ": " << Text(c.status);
        if (c.text != nullptr) {
            EXPECT_EQ(Text(c.status), c.text) << c.name;
        }
    }
    EXPECT_EQ(ReadFile(untouched), "keep me");
    CBasicString out("old");
    EXPECT_EQ(empty.WritePEM(out, "").Code(), 2);
    EXPECT_STREQ(out.CStr(), "old");
}

// ---- PEM blocks

TEST(PEM, TypeMatches) {
    struct Case {
        const char* block;
        const char* wanted;
        bool matches;
    };
    const Case cases[] = {
        {"RSA PRIVATE KEY", "RSA PRIVATE KEY", true},
        {"RSA PRIVATE KEY", "ANY PRIVATE KEY", true},
        {"DSA PRIVATE KEY", "ANY PRIVATE KEY", true},
        {"PRIVATE KEY", "ANY PRIVATE KEY", true},
        {"ENCRYPTED PRIVATE KEY", "ANY PRIVATE KEY", true},
        {"EC PRIVATE KEY", "ANY PRIVATE KEY", false},
        {"ANY PRIVATE KEY", "RSA PRIVATE KEY", false},
        {"X509 CERTIFICATE", "CERTIFICATE", true},
        {"CERTIFICATE", "X509 CERTIFICATE", false},
        {"NEW CERTIFICATE REQUEST", "CERTIFICATE REQUEST", true},
        {"CERTIFICATE", "TRUSTED CERTIFICATE", true},
        {"X509 CERTIFICATE", "TRUSTED CERTIFICATE", true},
        {"CERTIFICATE", "PKCS7", true},
        {"PUBLIC KEY", "RSA PUBLIC KEY", false},
        {"rsa private key", "RSA PRIVATE KEY", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PEMTypeMatches(c.block, c.wanted), c.matches) << c.block << " for " << c.wanted;
    }
}

TEST(PEM, BlocksRoundTripAtEveryLength) {
    for (int length : {0, 1, 47, 48, 49, 5120, 5121, 10000}) {
        std::vector<unsigned char> bytes(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i) bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 31 + 7);
        for (const char* header : {"", "Comment: one\nX: two\n"}) {
            CBasicString text("lead-in\n");
            ASSERT_TRUE(WritePEMBlock(text, "TEST DATA", header, bytes.data(), length).IsOk());
            // Every Base64 line holds 64 characters but the last.
            std::istringstream lines(text.CStr());
            std::vector<std::string> all;
            for (std::string line; std::getline(lines, line);) all.push_back(line);
            size_t first = 2;  // after "lead-in" and the BEGIN line
            if (*header != '\0') first += 3;
            ASSERT_EQ(all[1], "-----BEGIN TEST DATA-----");
            ASSERT_EQ(all.back(), "-----END TEST DATA-----");
            for (size_t i = first; i + 1 < all.size(); ++i) {
                if (i + 2 < all.size()) {
                    EXPECT_EQ(all[i].size(), 64u) << length;
                }
                EXPECT_LE(all[i].size(), 64u) << length;
                EXPECT_FALSE(all[i].empty()) << length;
            }
            const char* cursor = text.CStr();
            CPEMBlock block;
            ASSERT_TRUE(ReadPEMBlock(cursor, block)) << length;
            EXPECT_STREQ(block.name.CStr(), "TEST DATA");
            EXPECT_STREQ(block.header.CStr(), header);
            EXPECT_EQ(block.data, bytes) << length;
            EXPECT_EQ(*cursor, '\0');
        }
    }
}

TEST(PEM, ReadBlockFollowsTheLineRules) {
    const std::string line64(64, 'A');
    const std::string begin = "-----BEGIN X-----\n";
    const std::string end = "-----END X-----\n";
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        size_t dataBytes;
        const char* header;
    };
    const Case cases[] = {
        {"no header", begin + line64 + "\nAAAA\n" + end, true, 51, ""},
        {"header and data", begin + "Proc-Type: 4,ENCRYPTED\n\n" + line64 + "\nAAAA\n" + end, true, 51,
         "Proc-Type: 4,ENCRYPTED\n"},
        {"CR LF and trailing blanks", "-----BEGIN X-----  \r\nAAAA \r\n-----END X-----\r\n", true, 3, ""},
        {"long lines without header", begin + std::string(76, 'A') + "\n" + end, true, 57, ""},
        {"long line after a header", begin + "H: 1\n\n" + std::string(76, 'A') + "\n" + end, false, 0, ""},
        {"data after the short line", begin + "H: 1\n\nAAAA\nAAAA\n" + end, false, 0, ""},
        {"END of another name", begin + "AAAA\n-----END Y-----\n", false, 0, ""},
        {"no END line", begin + "AAAA\n", false, 0, ""},
        {"no BEGIN line", "AAAA\n" + end, false, 0, ""},
        {"BEGIN without a name", "-----BEGIN -----\nAAAA\n-----END -----\n", false, 0, ""},
        {"BEGIN line beyond 254 characters", "-----BEGIN " + std::string(250, 'N') + "-----\nAAAA\n-----END " +
                                                 std::string(250, 'N') + "-----\n",
         false, 0, ""},
        {"bad Base64", begin + "A!AA\n" + end, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* cursor = c.text.c_str();
        CPEMBlock block;
        const bool ok = ReadPEMBlock(cursor, block);
        ERR_clear_error();
        EXPECT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_EQ(block.data.size(), c.dataBytes);
            EXPECT_STREQ(block.header.CStr(), c.header);
        }
    }
    // Blocks are read one after another.
    const std::string two = "junk\n" + begin + "AAAA\n" + end + "-----BEGIN Y-----\nAAAAAA==\n-----END Y-----\n";
    const char* cursor = two.c_str();
    CPEMBlock block;
    ASSERT_TRUE(ReadPEMBlock(cursor, block));
    EXPECT_STREQ(block.name.CStr(), "X");
    ASSERT_TRUE(ReadPEMBlock(cursor, block));
    EXPECT_STREQ(block.name.CStr(), "Y");
    EXPECT_EQ(block.data.size(), 4u);
    EXPECT_FALSE(ReadPEMBlock(cursor, block));
    ERR_clear_error();
}

TEST(PEM, PassphraseCopyFitsTheBuffer) {
    char buffer[8];
    EXPECT_EQ(PEMPassphraseCopy(buffer, sizeof buffer, 0, const_cast<char*>("secret")), 6);
    EXPECT_STREQ(buffer, "secret");
    EXPECT_EQ(PEMPassphraseCopy(buffer, sizeof buffer, 0, const_cast<char*>("much too long")), 7);
    EXPECT_STREQ(buffer, "much to");
    EXPECT_EQ(PEMPassphraseCopy(buffer, sizeof buffer, 0, nullptr), 0);
}

// ---- the map of named keys

TEST_F(Keys, PrivKeyMapClonesKeysAndSharesStatus) {
    TPrivKeyMap map;
    TPrivKeyMapNode* node = map.Insert("appliance-1");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetValue().status.Code(), 6);
    EXPECT_FALSE(node->GetValue().key.IsInitialized());
    node->GetValue().key.Copy(*s_key);
    node->GetValue().text = "note";
    node->GetValue().status = CStatus(2, "remembered failure");
    EXPECT_EQ(map.Insert("appliance-1"), node);
    ASSERT_NE(map.Insert("appliance-0"), nullptr);
    EXPECT_EQ(map.Count(), 2);

    TPrivKeyMap copy;
    copy.CopyFrom(map);
    TPrivKeyMapNode* cloned = copy.Find("appliance-1");
    ASSERT_NE(cloned, nullptr);
    EXPECT_NE(cloned, node);
    EXPECT_NE(cloned->GetValue().key.Key(), node->GetValue().key.Key());
    EXPECT_EQ(EVP_PKEY_eq(cloned->GetValue().key.Key(), s_key->Key()), 1);
    EXPECT_STREQ(cloned->GetValue().text.CStr(), "note");
    EXPECT_EQ(cloned->GetValue().status.Newest(), node->GetValue().status.Newest());
    EXPECT_EQ(copy.Find("missing"), nullptr);
}

}  // namespace
