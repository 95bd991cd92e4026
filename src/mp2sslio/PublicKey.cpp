/*
 * Holds a public key as an EVP_PKEY, reads it from PEM text or raw numbers, and writes it as PEM,
 * as an SSH key line or as raw numbers. The key comes in through ReadPEM, SetRSA or SetECPoint,
 * and the remaining methods work on it. The helpers at the top build SSH's length-prefixed fields
 * and create keys from parameters. Files go through ReadKeyFileBlock and WriteKeyFile, PEM text
 * through ReadPEMObject and WritePEMObject.
 */
#include "mp2sslio/PublicKey.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mp2iolib/IOSettings.h"
#include "mp2sslio/KeyCommon.h"
#include "mp2sslio/SSLLibrary.h"
#include "mp2string/Base64.h"

namespace {

// The longest point of the curves below: one form byte and two coordinates of 66 bytes each for
// nistp521.
constexpr int kMaxSSHPoint = 133;

// Frees its BIGNUM at the end of the scope; null is allowed. Not to be copied, as both copies
// would free the same number.
struct CBigNum {
    BIGNUM* value = nullptr;
    ~CBigNum() { BN_free(value); }
};

struct CSSHCurve {
    const char* group;  // OpenSSL's group name
    const char* ssh;
};

constexpr CSSHCurve kSSHCurves[] = {
    {"prime256v1", "nistp256"},
    {"secp384r1", "nistp384"},
    {"secp521r1", "nistp521"},
};

// An SSH string: a four-byte big-endian length, then the bytes. "ssh-rsa" becomes 00 00 00 07 and
// its seven characters.
void AppendString(std::vector<unsigned char>& blob, const void* bytes, size_t length) {
    for (int shift = 24; shift >= 0; shift -= 8) blob.push_back(static_cast<unsigned char>(length >> shift));
    const auto* begin = static_cast<const unsigned char*>(bytes);
    blob.insert(blob.end(), begin, begin + length);
}

void AppendText(std::vector<unsigned char>& blob, const char* text) { AppendString(blob, text, std::strlen(text)); }

// An SSH mpint: big-endian with a leading zero byte when the top bit is set.
void AppendMPInt(std::vector<unsigned char>& blob, const BIGNUM* value) {
    // One spare zero byte stands in front of the number and is skipped when the top bit is clear:
    // 65537 gives 01 00 01, while 128 gives 00 80, as it would otherwise read as negative.
    std::vector<unsigned char> bytes(static_cast<size_t>(BN_num_bytes(value)) + 1, 0);
    BN_bn2bin(value, bytes.data() + 1);
    const size_t skip = bytes.size() > 1 && (bytes[1] & 0x80) == 0 ? 1 : 0;
    AppendString(blob, bytes.data() + skip, bytes.size() - skip);
}

// The numbers are appended in the order of `names`, which has to be the order the SSH format
// prescribes. On failure `blob` keeps those already added, so the caller has to drop it.
bool GetNumbers(EVP_PKEY* key, std::initializer_list<const char*> names, std::vector<unsigned char>& blob) {
    for (const char* name : names) {
        CBigNum value;
        if (EVP_PKEY_get_bn_param(key, name, &value.value) != 1) return false;
        AppendMPInt(blob, value.value);
    }
    return true;
}

CBasicString GroupName(EVP_PKEY* key) {
    char name[80] = {};
    size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &length) != 1) return "";
    return CBasicString(name);
}

// The public point of an EC key in uncompressed form.
bool UncompressedPoint(EVP_PKEY* key, std::vector<unsigned char>& point) {
    size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &length) != 1) return false;
    std::vector<unsigned char> encoded(length);
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, encoded.data(), length, &length) != 1) return false;
    // Nothing to convert when the first byte already says uncompressed, for example 65 bytes
    // starting with 04 on prime256v1. A compressed point of 33 bytes is decoded on its curve below
    // and written out again as 65.
    if (length > 0 && encoded[0] == POINT_CONVERSION_UNCOMPRESSED) {
        point.assign(encoded.begin(), encoded.begin() + static_cast<long>(length));
        return true;
    }
    EC_GROUP* group = EC_GROUP_new_by_curve_name(OBJ_sn2nid(GroupName(key).CStr()));
    EC_POINT* value = group != nullptr ? EC_POINT_new(group) : nullptr;
    bool ok = value != nullptr && EC_POINT_oct2point(group, value, encoded.data(), length, nullptr) == 1;
    size_t size = ok ? EC_POINT_point2oct(group, value, POINT_CONVERSION_UNCOMPRESSED, nullptr, 0, nullptr) : 0;
    if (size > 0) {
        point.resize(size);
        ok = EC_POINT_point2oct(group, value, POINT_CONVERSION_UNCOMPRESSED, point.data(), size, nullptr) == size;
    } else {
        ok = false;
    }
    EC_POINT_free(value);
    EC_GROUP_free(group);
    return ok;
}

// `builder` stays with the caller; the parameters and the context made here are freed here. The
// result is null on failure, with the reason on the error queue.
CPKey KeyFromParams(const char* type, int selection, OSSL_PARAM_BLD* builder) {
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX* context = params != nullptr ? EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr) : nullptr;
    EVP_PKEY* key = nullptr;
    if (context != nullptr && EVP_PKEY_fromdata_init(context) == 1) {
        if (EVP_PKEY_fromdata(context, &key, selection, params) != 1) key = nullptr;
    }
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    return CPKey(key);
}

// The pass phrase is unused by these decoders because ReadPEMObject has decrypted the bytes
// already. d2i_PUBKEY takes the generic form, which names its algorithm; the two below take the
// bare key, so the type must be passed.
CPKey DecodePUBKEY(const char*, const unsigned char* der, long length, const char*) {
    return CPKey(d2i_PUBKEY(nullptr, &der, length));
}

CPKey DecodeRSAPublicKey(const char*, const unsigned char* der, long length, const char*) {
    return CPKey(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &der, length));
}

CPKey DecodeDSAPublicKey(const char*, const unsigned char* der, long length, const char*) {
    return CPKey(d2i_PublicKey(EVP_PKEY_DSA, nullptr, &der, length));
}

// Ties a BEGIN line to the label to look for and the decoder for its bytes. ReadPEM compares the
// whole first line with `beginLine`.
struct CPublicForm {
    const char* beginLine;
    const char* name;
    PEMDecoder decoder;
};

constexpr CPublicForm kPublicForms[] = {
    {"-----BEGIN PUBLIC KEY-----", "PUBLIC KEY", DecodePUBKEY},
    {"-----BEGIN RSA PUBLIC KEY-----", "RSA PUBLIC KEY", DecodeRSAPublicKey},
    {"-----BEGIN DSA PUBLIC KEY-----", "DSA PUBLIC KEY", DecodeDSAPublicKey},
};

// Wider than kPublicForms: "-----BEGIN EC PUBLIC KEY-----" passes here and is then refused by
// ReadPEM as an unknown key type.
bool IsPublicBeginLine(const char* line) {
    return std::strstr(line, "-----BEGIN") != nullptr && std::strstr(line, "PUBLIC KEY-----") != nullptr;
}

}  // namespace

CPublicKey::CPublicKey() { InitSSLLibrary(); }

CPublicKey::~CPublicKey() = default;

int CPublicKey::KeyType() const { return m_pKey ? EVP_PKEY_get_base_id(m_pKey.get()) : 0; }

int CPublicKey::KeyBits() const {
    const int type = KeyType();
    if (type != kTypeRSA && type != kTypeDSA && type != kTypeEC) return -1;
    const int bits = EVP_PKEY_get_bits(m_pKey.get());
    return bits > 0 ? bits : -1;
}

// Rounded up to whole bytes: 521 bits need 66, 2048 bits need 256.
int CPublicKey::KeyBytes() const {
    const int bits = KeyBits();
    return bits < 0 ? -1 : (bits + 7) / 8;
}

// Builds the binary key as a run of SSH strings, then writes the type and its Base64 on one line,
// such as "ssh-rsa AAAAB3NzaC1yc2E...". `out` is replaced only on success.
CStatus CPublicKey::ExportSSH(CBasicString& out) const {
    if (!m_pKey) return CStatus(2, "Public Key not initialized");
    ERR_clear_error();
    std::vector<unsigned char> blob;
    CBasicString type;
    switch (KeyType()) {
    case kTypeRSA:
        type = "ssh-rsa";
        AppendText(blob, type.CStr());
        if (!GetNumbers(m_pKey.get(), {OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_N}, blob)) {
            return CStatus(2, "%s", OpenSSLErrorText().CStr());
        }
        break;
    case kTypeDSA:
        type = "ssh-dss";
        AppendText(blob, type.CStr());
        if (!GetNumbers(m_pKey.get(),
                        {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_Q, OSSL_PKEY_PARAM_FFC_G, OSSL_PKEY_PARAM_PUB_KEY},
                        blob)) {
            return CStatus(2, "%s", OpenSSLErrorText().CStr());
        }
        break;
    // The curve name goes in twice, within the type and as a string of its own, followed by the
    // point.
    case kTypeEC: {
        const CBasicString group = GroupName(m_pKey.get());
        const char* curve = nullptr;
        for (const CSSHCurve& entry : kSSHCurves) {
            if (group == entry.group) curve = entry.ssh;
        }
        if (curve == nullptr) return CStatus(2, "Unknown curve ID");
        std::vector<unsigned char> point;
        if (!UncompressedPoint(m_pKey.get(), point)) {
            ERR_clear_error();
            return CStatus(2, "Could not determine required buffer size");
        }
        if (point.size() > kMaxSSHPoint) return CStatus(2, "Required buffer size exceeds reserved buffer size");
        type.Format("ecdsa-sha2-%s", curve);
        AppendText(blob, type.CStr());
        AppendText(blob, curve);
        AppendString(blob, point.data(), point.size());
        break;
    }
    default:
        return CStatus(2, "Unknown Key type");
    }
    char* encoded = Base64Encode(blob.data(), static_cast<int>(blob.size()));
    if (encoded == nullptr) return CStatus(4, "ExportSSH: out of memory");
    CBasicString line(type);
    line += " ";
    line += encoded;
    std::free(encoded);
    // An SSH key must stay on one line, so line ends in the encoded text are taken out.
    line.Replace("\r", "");
    line.Replace("\n", "");
    out = line;
    return CStatus(0);
}

CStatus CPublicKey::WritePEM(CBasicString& out, const char* passPhrase, bool genericForm) const {
    if (!m_pKey) return CStatus(2, "Public Key not initialized");
    ERR_clear_error();
    const int type = KeyType();
    const char* name;
    unsigned char* der = nullptr;
    int length;
    // EC keys have just the generic form here; RSA and DSA also have a bare one with their own
    // label, which ReadPEM tells apart by the first line.
    if (genericForm || type == kTypeEC) {
        name = "PUBLIC KEY";
        length = i2d_PUBKEY(m_pKey.get(), &der);
    } else if (type == kTypeRSA || type == kTypeDSA) {
        name = type == kTypeRSA ? "RSA PUBLIC KEY" : "DSA PUBLIC KEY";
        length = i2d_PublicKey(m_pKey.get(), &der);
    } else {
        return CStatus(2, "Unknown Key type");
    }
    if (length <= 0) return CStatus(2, "%s", OpenSSLErrorText().CStr());
    CBasicString text;
    CStatus status = WritePEMObject(text, name, der, length, kPEMKeyCipher, passPhrase);
    OPENSSL_free(der);
    if (status.IsOk()) out = text;
    return status;
}

CStatus CPublicKey::ReadPEM(const char* text, const char* passPhrase) {
    // The old key goes first, so any failure leaves the object without a key. SetECPoint and
    // SetRSA, in contrast, keep the old key when they fail.
    m_pKey.reset();
    if (text == nullptr) text = "";
    ERR_clear_error();
    // The form is chosen by the first line alone, so text in front of the BEGIN line leads to
    // "Unknown Key type"; ReadKeyFileBlock removes such text for files.
    const char* end = std::strchr(text, '\n');
    std::string firstLine(text, end != nullptr ? static_cast<size_t>(end - text) : std::strlen(text));
    while (!firstLine.empty() && (firstLine.back() == '\r' || firstLine.back() == ' ' || firstLine.back() == '\t')) {
        firstLine.pop_back();
    }
    for (const CPublicForm& form : kPublicForms) {
        if (firstLine != form.beginLine) continue;
        m_pKey = ReadPEMObject(form.decoder, form.name, text, passPhrase);
        if (!m_pKey) return CStatus(2, "%s", OpenSSLErrorText().CStr());
        return CStatus(0);
    }
    return CStatus(2, "Unknown Key type");
}

CStatus CPublicKey::WritePEMFile(const char* path, const char* passPhrase, bool genericForm) const {
    CBasicString text;
    CStatus status = WritePEM(text, passPhrase, genericForm);
    if (!status.IsOk()) return status;
    // A public key is no secret, so an existing file keeps its mode.
    return WriteKeyFile(path, text, g_ioSettings.createMode, false);
}

CStatus CPublicKey::ReadPEMFile(const char* path, const char* passPhrase) {
    CBasicString text;
    CStatus status = ReadKeyFileBlock(path, IsPublicBeginLine, text);
    // A file that cannot be read leaves the current key in place, since ReadPEM is not reached.
    if (!status.IsOk()) return status;
    return ReadPEM(text.CStr(), passPhrase);
}

CStatus CPublicKey::SetECPoint(int curveId, const unsigned char* point, int length) {
    // `curveId` is an OpenSSL NID, and its short name serves as the group name:
    // NID_X9_62_prime256v1 gives "prime256v1".
    const char* group = OBJ_nid2sn(curveId);
    if (group == nullptr || point == nullptr || length < 1) {
        return CStatus(2, "SetECPoint: unknown curve %d or empty point", curveId);
    }
    ERR_clear_error();
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    CPKey key;
    if (builder != nullptr && OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, group, 0) == 1 &&
        OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, point, static_cast<size_t>(length)) == 1) {
        key = KeyFromParams("EC", EVP_PKEY_PUBLIC_KEY, builder);
    }
    OSSL_PARAM_BLD_free(builder);
    if (!key) return CStatus(2, "%s", OpenSSLErrorText().CStr());
    m_pKey = std::move(key);
    return CStatus(0);
}

CStatus CPublicKey::SetRSA(int bits, uint32_t exponent, const unsigned char* modulus) {
    if (bits < 1 || modulus == nullptr) return CStatus(2, "SetRSA: invalid key size %d", bits);
    ERR_clear_error();
    // The builder only refers to these numbers, so they must live until KeyFromParams has turned
    // it into parameters.
    CBigNum n;
    CBigNum e;
    // `modulus` is big-endian and (bits + 7) / 8 bytes long, so 2048 bits read 256 bytes.
    n.value = BN_bin2bn(modulus, (bits + 7) / 8, nullptr);
    e.value = BN_new();
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    CPKey key;
    if (n.value != nullptr && e.value != nullptr && BN_set_word(e.value, exponent) == 1 && builder != nullptr &&
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n.value) == 1 &&
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e.value) == 1) {
        key = KeyFromParams("RSA", EVP_PKEY_PUBLIC_KEY, builder);
    }
    OSSL_PARAM_BLD_free(builder);
    if (!key) return CStatus(2, "%s", OpenSSLErrorText().CStr());
    m_pKey = std::move(key);
    return CStatus(0);
}

int CPublicKey::GetECPoint(unsigned char* buffer, int length) const {
    std::vector<unsigned char> point;
    if (KeyType() != kTypeEC || !UncompressedPoint(m_pKey.get(), point)) {
        ERR_clear_error();
        return 0;
    }
    // Nothing is written unless the whole point fits; nistp256 needs 65 bytes.
    if (buffer == nullptr || static_cast<int>(point.size()) > length) return 0;
    std::memcpy(buffer, point.data(), point.size());
    return static_cast<int>(point.size());
}

int CPublicKey::GetRSA(uint32_t& exponent, unsigned char* modulus) const {
    exponent = 0;
    if (KeyType() != kTypeRSA || modulus == nullptr) return 0;
    CBigNum n;
    CBigNum e;
    if (EVP_PKEY_get_bn_param(m_pKey.get(), OSSL_PKEY_PARAM_RSA_N, &n.value) != 1 ||
        EVP_PKEY_get_bn_param(m_pKey.get(), OSSL_PKEY_PARAM_RSA_E, &e.value) != 1) {
        ERR_clear_error();
        return 0;
    }
    exponent = static_cast<uint32_t>(BN_get_word(e.value));
    const int length = KeyBytes();
    // Pads with leading zeros to the full key size, so `modulus` must hold KeyBytes() bytes.
    return BN_bn2binpad(n.value, modulus, length) == length ? length : 0;
}

CStatus CPublicKey::PublicDecrypt(const unsigned char* input, int inputLength, unsigned char* output, int& outputLength,
                                  int padding) const {
    outputLength = 0;
    if (!m_pKey) return CStatus(2, "Public Key not initialized");
    const int type = KeyType();
    if (type == kTypeDSA) return CStatus(2, "DSA Keys are for signatures only");
    if (type != kTypeRSA) return CStatus(2, "Key does not support encrypt()");
    // Gives back what the owner of the private key passed to the matching private operation with
    // the same padding.
    CStatus status =
        RunRSAOperation(m_pKey.get(), CRSAOperation::kPublicDecrypt, input, inputLength, output, outputLength, padding);
    if (status.IsOk()) output[outputLength] = '\0';
    return status;
}
