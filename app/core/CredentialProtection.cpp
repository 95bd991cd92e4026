/*
 * Turns a credential into one RSA block in Base64 and back, and reads, checks, writes and
 * generates the PEM keys for that. A key object has to load a key with ReadPEM first; until then
 * ProtectCredential and RevealCredential return nothing. Protecting signs the bytes and encodes
 * the block; revealing decodes the text, insists on exactly one block and recovers the bytes.
 * OpenSSL's error queue is shared by all work on a thread, so the operations clear it before they
 * start and OpenSslFailure then reports their own error.
 */
#include "core/CredentialProtection.h"

#include "mp2string/Base64.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kKeyBits = 2048;
// The least padding of a block: 00 01, eight FF bytes and 00. A 2048-bit key has 256-byte blocks,
// which leaves 256 - 11 = 245 bytes for the credential.
constexpr int kPkcs1Overhead = 11;

// These deleters let unique_ptr free the C objects on every return path.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DecoderFree {
    void operator()(OSSL_DECODER_CTX* ctx) const { OSSL_DECODER_CTX_free(ctx); }
};
struct EncoderFree {
    void operator()(OSSL_ENCODER_CTX* ctx) const { OSSL_ENCODER_CTX_free(ctx); }
};
struct MallocFree {
    void operator()(void* p) const { std::free(p); }
};

// The oldest error of OpenSSL's queue, or `fallback` when it is empty; the
// queue is left empty.
CStatus OpenSslFailure(const char* fallback) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return CStatus(2, "%s", fallback);
    char text[256];
    // Cuts a long message to the buffer and always terminates it.
    ERR_error_string_n(code, text, sizeof text);
    return CStatus(2, "%s", text);
}

// Never prompts: a key file that asks for a pass phrase is not ours.
int NoPassphrase(char*, int, int, void*) {
    // A negative result makes OpenSSL give up on the key. Passing no callback at all would select
    // its default one, which asks on the terminal.
    return -1;
}

std::unique_ptr<BIO, BioFree> MemoryReader(const CBasicString& text) {
    // The BIO reads straight from the text's memory without a copy, so `text` must outlive it.
    return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(text.CStr(), text.Length()));
}

bool IsRsa(EVP_PKEY* key) {
    return EVP_PKEY_is_a(key, "RSA") == 1;
}

// The text of a PEM block written by an encoder.
CStatus Encode(EVP_PKEY* key, int selection, CBasicString& out) {
    std::unique_ptr<OSSL_ENCODER_CTX, EncoderFree> ctx(
        OSSL_ENCODER_CTX_new_for_pkey(key, selection, "PEM", "type-specific", nullptr));
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // OpenSSL returns a context even when no encoder fits the request, so the number of encoders
    // is tested separately.
    if (!ctx || !bio || OSSL_ENCODER_CTX_get_num_encoders(ctx.get()) == 0 || OSSL_ENCODER_to_bio(ctx.get(), bio.get()) != 1) {
        return OpenSslFailure("cannot encode the key");
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    out.Assign(data, 0, static_cast<int>(length));
    // `data` points into the BIO's own buffer, which may hold a private key and is therefore wiped
    // before the BIO is freed.
    OPENSSL_cleanse(data, static_cast<size_t>(length));
    return CStatus(0);
}

}  // namespace

CStatus CheckCredentialLength(const char* what, std::string_view utf8) {
    // Counts bytes, not characters: 123 two-byte letters make 246 bytes and are refused, while 245
    // ASCII letters pass.
    if (utf8.size() <= static_cast<size_t>(kMaxCredentialBytes)) return CStatus(0);
    return CStatus(7, "The %s is %zu bytes long in UTF-8; at most %d bytes can be stored.", what, utf8.size(),
                   kMaxCredentialBytes);
}

CCredentialPrivateKey::~CCredentialPrivateKey() {
    EVP_PKEY_free(m_pKey);
}

CStatus CCredentialPrivateKey::ReadPEM(const CBasicString& text) {
    EVP_PKEY_free(m_pKey);
    // Cleared at once, so that each failure return below leaves the object empty instead of
    // pointing at the freed key.
    m_pKey = nullptr;
    ERR_clear_error();
    auto bio = MemoryReader(text);
    if (!bio) return OpenSslFailure("cannot read the key text");
    // Skips blocks of other kinds and takes the first private key.
    std::unique_ptr<EVP_PKEY, PkeyFree> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr));
    if (!key) return OpenSslFailure("no private key");
    if (!IsRsa(key.get())) return CStatus(2, "not an RSA key");
    // A block that decodes can still hold numbers that do not belong
    // together; such a key would protect credentials nobody can reveal.
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_check(check.get()) != 1) {
        CStatus status = OpenSslFailure("the key check failed");
        return CStatus(2, "the RSA private key fails its check (%s)", status.Text().CStr());
    }
    // The object takes ownership only after all checks have passed.
    m_pKey = key.release();
    return CStatus(0);
}

int CCredentialPrivateKey::KeyBytes() const {
    return m_pKey != nullptr ? EVP_PKEY_get_size(m_pKey) : -1;
}

CStatus CCredentialPrivateKey::WritePublicPEM(CBasicString& text) const {
    if (m_pKey == nullptr) return CStatus(2, "RSA Key not initialized");
    ERR_clear_error();
    return Encode(m_pKey, OSSL_KEYMGMT_SELECT_PUBLIC_KEY, text);
}

CCredentialPublicKey::~CCredentialPublicKey() {
    EVP_PKEY_free(m_pKey);
}

CStatus CCredentialPublicKey::ReadPEM(const CBasicString& text) {
    EVP_PKEY_free(m_pKey);
    m_pKey = nullptr;
    ERR_clear_error();
    const char* structure = nullptr;
    // 30 and 26 are the lengths of the two header lines. The decoder is told the structure by
    // name: "type-specific" stands for PKCS#1 with an RSA key.
    if (text.Compare("-----BEGIN RSA PUBLIC KEY-----", 30) == 0) {
        structure = "type-specific";
    } else if (text.Compare("-----BEGIN PUBLIC KEY-----", 26) == 0) {
        structure = "SubjectPublicKeyInfo";
    } else {
        return CStatus(2, "Unknown Key type");
    }
    auto bio = MemoryReader(text);
    // The decoder context keeps this variable's address and OSSL_DECODER_from_bio stores the new
    // key there, so a failed run must free whatever it holds.
    EVP_PKEY* decoded = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, DecoderFree> ctx(
        OSSL_DECODER_CTX_new_for_pkey(&decoded, "PEM", structure, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
    if (!bio || !ctx || OSSL_DECODER_from_bio(ctx.get(), bio.get()) != 1 || decoded == nullptr) {
        EVP_PKEY_free(decoded);
        return OpenSslFailure("no RSA public key");
    }
    std::unique_ptr<EVP_PKEY, PkeyFree> key(decoded);
    if (!IsRsa(key.get())) return CStatus(2, "not an RSA key");
    m_pKey = key.release();
    return CStatus(0);
}

int CCredentialPublicKey::KeyBytes() const {
    return m_pKey != nullptr ? EVP_PKEY_get_size(m_pKey) : -1;
}

std::optional<std::string> ProtectCredential(const CCredentialPrivateKey& key, std::string_view utf8) {
    if (key.m_pKey == nullptr) return std::nullopt;
    const int blockSize = key.KeyBytes();
    // The first test must precede the subtraction's cast: a block size of 11 or less would give
    // zero or a negative number, and a negative one turns into a huge size_t limit.
    if (blockSize <= kPkcs1Overhead || utf8.size() > static_cast<size_t>(blockSize - kPkcs1Overhead)) {
        return std::nullopt;
    }
    ERR_clear_error();
    // A raw PKCS#1 type 1 block: signing without a digest.
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.m_pKey, nullptr));
    std::vector<unsigned char> block(static_cast<size_t>(blockSize));
    // Goes in as the room in `block` and comes back as the bytes written; an RSA signature fills
    // the whole block.
    size_t length = block.size();
    // The empty credential still needs a valid input pointer.
    const unsigned char empty = 0;
    const auto* input = utf8.empty() ? &empty : reinterpret_cast<const unsigned char*>(utf8.data());
    // The order matters: the padding can be set only on a context already initialised for signing.
    // No digest is set, so the input bytes themselves are padded and signed.
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_sign(ctx.get(), block.data(), &length, input, utf8.size()) != 1 || length != block.size()) {
        ERR_clear_error();
        return std::nullopt;
    }
    // 256 bytes become 344 Base64 characters; with four CR LF pairs the stored text is 352
    // characters long.
    std::unique_ptr<char, MallocFree> text(Base64Encode(block.data(), static_cast<int>(length)));
    if (!text) return std::nullopt;
    return std::string(text.get());
}

std::optional<std::string> RevealCredential(const CCredentialPublicKey& key, std::string_view stored) {
    if (key.m_pKey == nullptr) return std::nullopt;
    int length = static_cast<int>(stored.size());
    // A size that does not fit an int changes in the conversion and is refused here.
    if (static_cast<size_t>(length) != stored.size()) return std::nullopt;
    // `length` enters as the text's length and is then the decoded one: 352 becomes 256 for a
    // 2048-bit key.
    std::unique_ptr<unsigned char, MallocFree> block(Base64Decode(stored.data(), length));
    if (!block || length != key.KeyBytes()) return std::nullopt;

    ERR_clear_error();
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.m_pKey, nullptr));
    std::vector<unsigned char> out(static_cast<size_t>(length));
    // Starts as a full block, since the recovered bytes cannot be longer, and is set to the
    // credential's real length.
    size_t outLength = out.size();
    std::optional<std::string> credential;
    if (ctx && EVP_PKEY_verify_recover_init(ctx.get()) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_verify_recover(ctx.get(), out.data(), &outLength, block.get(), static_cast<size_t>(length)) == 1) {
        credential.emplace(reinterpret_cast<const char*>(out.data()), outLength);
    }
    ERR_clear_error();
    // The buffer held the credential in clear, so it is wiped before its memory is freed.
    OPENSSL_cleanse(out.data(), out.size());
    return credential;
}

CStatus GenerateCredentialKeyPair(CBasicString& privatePem, CBasicString& publicPem) {
    ERR_clear_error();
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_RSA_gen(kKeyBits));
    if (!key) return OpenSslFailure("cannot generate an RSA key");
    // Both texts come from one key object, so they match. When the second encoding fails
    // `privatePem` is already filled; callers must go by the status, as CompletePair does before
    // it writes anything.
    CStatus status = Encode(key.get(), OSSL_KEYMGMT_SELECT_KEYPAIR, privatePem);
    if (!status.IsOk()) return status;
    return Encode(key.get(), OSSL_KEYMGMT_SELECT_PUBLIC_KEY, publicPem);
}
