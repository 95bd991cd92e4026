#include "mp2sslio/RSAKey.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <new>

#include "mp2iolib/IOSettings.h"
#include "mp2sslio/KeyCommon.h"
#include "mp2sslio/PublicKey.h"
#include "mp2sslio/SSLLibrary.h"

namespace {

// Owns the numbers of a key computation; secret ones are wiped on release.
struct CSecretNum {
    BIGNUM* value = BN_secure_new();
    ~CSecretNum() { BN_clear_free(value); }
};

CPKey DecodePKCS8(PKCS8_PRIV_KEY_INFO* info) {
    if (info == nullptr) return CPKey();
    CPKey key(EVP_PKCS82PKEY(info));
    PKCS8_PRIV_KEY_INFO_free(info);
    return key;
}

// Every private-key form that "ANY PRIVATE KEY" accepts.
CPKey DecodePrivateKey(const char* blockName, const unsigned char* der, long length, const char* passPhrase) {
    if (std::strcmp(blockName, "RSA PRIVATE KEY") == 0) return CPKey(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &der, length));
    if (std::strcmp(blockName, "DSA PRIVATE KEY") == 0) return CPKey(d2i_PrivateKey(EVP_PKEY_DSA, nullptr, &der, length));
    if (std::strcmp(blockName, "PRIVATE KEY") == 0) return DecodePKCS8(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &der, length));
    X509_SIG* encrypted = d2i_X509_SIG(nullptr, &der, length);
    if (encrypted == nullptr) return CPKey();
    const char* pass = passPhrase != nullptr ? passPhrase : "";
    PKCS8_PRIV_KEY_INFO* info = PKCS8_decrypt(encrypted, pass, static_cast<int>(std::strlen(pass)));
    X509_SIG_free(encrypted);
    return DecodePKCS8(info);
}

bool IsRSABeginLine(const char* line) { return std::strstr(line, "-----BEGIN RSA PRIVATE KEY-----") != nullptr; }

}  // namespace

CStatus CRSAKey::Generate(int bits) {
    m_pKey.reset();
    ERR_clear_error();
    if (bits < 1) return CStatus(2, "RSA: invalid key size %d", bits);
    m_pKey.reset(EVP_RSA_gen(static_cast<unsigned>(bits)));
    if (!m_pKey) return CStatus(2, "%s", OpenSSLErrorText().CStr());
    return CStatus(0);
}

int CRSAKey::KeyBits() const { return m_pKey ? EVP_PKEY_get_bits(m_pKey.get()) : -1; }

int CRSAKey::KeyBytes() const { return m_pKey ? (EVP_PKEY_get_bits(m_pKey.get()) + 7) / 8 : -1; }

CStatus CRSAKey::WritePEM(CBasicString& out, const char* passPhrase) const {
    if (!m_pKey) return CStatus(2, "RSA Key not initialized");
    ERR_clear_error();
    unsigned char* der = nullptr;
    const int length = i2d_PrivateKey(m_pKey.get(), &der);
    if (length <= 0) return CStatus(2, "%s", OpenSSLErrorText().CStr());
    CBasicString text;
    CStatus status = WritePEMObject(text, "RSA PRIVATE KEY", der, length, kPEMKeyCipher, passPhrase);
    OPENSSL_clear_free(der, static_cast<size_t>(length));
    if (status.IsOk()) out = text;
    return status;
}

CStatus CRSAKey::ReadPEM(const char* text, const char* passPhrase) {
    m_pKey.reset();
    ERR_clear_error();
    CPKey key = ReadPEMObject(DecodePrivateKey, "ANY PRIVATE KEY", text, passPhrase);
    if (key && EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        key.reset();
        ERR_raise(ERR_LIB_EVP, EVP_R_EXPECTING_AN_RSA_KEY);
    }
    if (!key) return CStatus(2, "%s", OpenSSLErrorText().CStr());
    m_pKey = std::move(key);
    return CStatus(0);
}

CStatus CRSAKey::WritePEMFile(const char* path, const char* passPhrase) const {
    CBasicString text;
    CStatus status = WritePEM(text, passPhrase);
    if (!status.IsOk()) return status;
    return WriteKeyFile(path, text, kSecretFileMode, true);
}

CStatus CRSAKey::ReadPEMFile(const char* path, const char* passPhrase) {
    CBasicString text;
    CStatus status = ReadKeyFileBlock(path, IsRSABeginLine, text);
    if (!status.IsOk()) return status;
    return ReadPEM(text.CStr(), passPhrase);
}

int CRSAKey::GetPublicKey(CPublicKey& key) const {
    if (!m_pKey) return 0;
    // Through the encoded public key, so the copy carries no private part.
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(m_pKey.get(), &der);
    if (length <= 0) {
        ERR_clear_error();
        return 0;
    }
    const unsigned char* cursor = der;
    CPKey publicKey(d2i_PUBKEY(nullptr, &cursor, length));
    OPENSSL_free(der);
    if (!publicKey) {
        ERR_clear_error();
        return 0;
    }
    key.SetKey(std::move(publicKey));
    return 1;
}

CStatus CRSAKey::PrivateEncrypt(const unsigned char* input, int inputLength, unsigned char* output, int& outputLength,
                                int padding) const {
    outputLength = 0;
    if (!m_pKey) return CStatus(2, "RSA Key not initialized");
    return RunRSAOperation(m_pKey.get(), CRSAOperation::kPrivateEncrypt, input, inputLength, output, outputLength, padding);
}

CStatus CRSAKey::PublicEncrypt(const unsigned char* input, int inputLength, unsigned char* output, int& outputLength,
                               int padding) const {
    outputLength = 0;
    if (!m_pKey) return CStatus(2, "RSA Key not initialized");
    return RunRSAOperation(m_pKey.get(), CRSAOperation::kPublicEncrypt, input, inputLength, output, outputLength, padding);
}

CStatus CRSAKey::PrivateDecrypt(const unsigned char* input, int inputLength, unsigned char* output, int& outputLength,
                                int padding) const {
    outputLength = 0;
    if (!m_pKey) return CStatus(2, "RSA Key not initialized");
    return RunRSAOperation(m_pKey.get(), CRSAOperation::kPrivateDecrypt, input, inputLength, output, outputLength, padding);
}

CStatus CRSAKey::PublicDecrypt(const unsigned char* input, int inputLength, unsigned char* output, int& outputLength,
                               int padding) const {
    outputLength = 0;
    if (!m_pKey) return CStatus(2, "RSA Key not initialized");
    return RunRSAOperation(m_pKey.get(), CRSAOperation::kPublicDecrypt, input, inputLength, output, outputLength, padding);
}

void CRSAKey::Copy(const CRSAKey& other) {
    if (&other == this) return;
    m_pKey.reset(other.m_pKey ? EVP_PKEY_dup(other.m_pKey.get()) : nullptr);
}

CStatus CRSAKey::SetComponents(int bits, uint32_t exponent, const unsigned char* p, const unsigned char* q) {
    if (bits < 2 || p == nullptr || q == nullptr) return CStatus(2, "RSA: invalid key size %d", bits);
    ERR_clear_error();
    const int half = (bits + 7) / 8 / 2;
    CSecretNum bp, bq, e, n, p1, q1, phi, d, dmp1, dmq1, iqmp;
    BN_CTX* context = BN_CTX_secure_new();
    bool ok = context != nullptr && BN_bin2bn(p, half, bp.value) != nullptr && BN_bin2bn(q, half, bq.value) != nullptr &&
              BN_set_word(e.value, exponent) == 1 && BN_mul(n.value, bp.value, bq.value, context) == 1 &&
              BN_sub(p1.value, bp.value, BN_value_one()) == 1 && BN_sub(q1.value, bq.value, BN_value_one()) == 1 &&
              BN_mul(phi.value, p1.value, q1.value, context) == 1 &&
              BN_mod_inverse(d.value, e.value, phi.value, context) != nullptr &&
              BN_mod(dmp1.value, d.value, p1.value, context) == 1 && BN_mod(dmq1.value, d.value, q1.value, context) == 1 &&
              BN_mod_inverse(iqmp.value, bq.value, bp.value, context) != nullptr;
    BN_CTX_free(context);
    OSSL_PARAM_BLD* builder = ok ? OSSL_PARAM_BLD_new() : nullptr;
    ok = builder != nullptr && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n.value) == 1 &&
         OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e.value) == 1 &&
         OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_D, d.value) == 1 &&
         OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_FACTOR1, bp.value) == 1 &&
         OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_FACTOR2, bq.value) == 1 &&
         OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_EXPONENT1, dmp1.value) == 1 &&
         OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_EXPONENT2, dmq1.value) == 1 &&
         OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, iqmp.value) == 1;
    CPKey key;
    if (ok) {
        OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
        EVP_PKEY_CTX* keyContext = params != nullptr ? EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr) : nullptr;
        EVP_PKEY* made = nullptr;
        if (keyContext != nullptr && EVP_PKEY_fromdata_init(keyContext) == 1 &&
            EVP_PKEY_fromdata(keyContext, &made, EVP_PKEY_KEYPAIR, params) == 1) {
            key.reset(made);
        }
        EVP_PKEY_CTX_free(keyContext);
        OSSL_PARAM_free(params);
    }
    OSSL_PARAM_BLD_free(builder);
    if (!key) {
        const CBasicString reason = OpenSSLErrorText();
        return CStatus(2, "RSA: SetComponents failed: %s", reason.CStr());
    }
    m_pKey = std::move(key);
    return CStatus(0);
}

int CRSAKey::GetComponents(uint32_t& exponent, unsigned char* p, unsigned char* q) const {
    exponent = 0;
    if (!m_pKey || p == nullptr || q == nullptr) return 0;
    BIGNUM* e = nullptr;
    BIGNUM* bp = nullptr;
    BIGNUM* bq = nullptr;
    int length = 0;
    if (EVP_PKEY_get_bn_param(m_pKey.get(), OSSL_PKEY_PARAM_RSA_E, &e) == 1 &&
        EVP_PKEY_get_bn_param(m_pKey.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, &bp) == 1 &&
        EVP_PKEY_get_bn_param(m_pKey.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, &bq) == 1) {
        exponent = static_cast<uint32_t>(BN_get_word(e));
        BN_bn2bin(bp, p);
        length = BN_bn2bin(bq, q);
    }
    ERR_clear_error();
    BN_free(e);
    BN_clear_free(bp);
    BN_clear_free(bq);
    return length;
}

// ---- TPrivKeyMap

TPrivKeyMapNode::TPrivKeyMapNode(const CBasicString& name) : m_name(name), m_key(&m_name) { m_pKey = &m_key; }

mp2mnode* TPrivKeyMapNode::NewNode() const { return new (std::nothrow) TPrivKeyMapNode(); }

mp2mnode* TPrivKeyMapNode::Clone() const {
    auto* node = new (std::nothrow) TPrivKeyMapNode(m_name);
    if (node == nullptr) return nullptr;
    node->m_value.key.Copy(m_value.key);
    node->m_value.text = m_value.text;
    node->m_value.status = m_value.status;
    return node;
}

mp2mnode* TPrivKeyMap::NewNode(const CBasicKey& key) {
    const auto& textKey = static_cast<const mp2mapKey&>(key);
    return new (std::nothrow) TPrivKeyMapNode(textKey.m_pText != nullptr ? *textKey.m_pText : CBasicString());
}

TPrivKeyMapNode* TPrivKeyMap::Insert(const CBasicString& name) {
    auto* node = new (std::nothrow) TPrivKeyMapNode(name);
    if (node == nullptr) return Find(name);
    return static_cast<TPrivKeyMapNode*>(AddNode(node));
}

TPrivKeyMapNode* TPrivKeyMap::Find(const CBasicString& name) const {
    const TPrivKeyMapKey key(&name);
    return static_cast<TPrivKeyMapNode*>(CBasicMap::Find(key));
}
