/*
 * Keeps an RSA or DSA key pair in a PEM file and hands out its RSA public half as plain numbers.
 * InitializeContainer reads the file, creating it first on request, and parses it into m_hContext,
 * which the object owns; AcquireContext opens it on demand and passes it to ExportPublicKey, while
 * GetUserKey needs it open already. The file helpers report errno values, which SystemError turns
 * into OpenSSL codes, so both kinds of failure end in FormatError. OpenSSL's error queue is
 * cleared before work starts, so an old entry can't be taken for the new cause.
 */
#include "collectors/Crypto2.h"

#include "core/CredentialKeys.h"
#include "core/Logger.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

constexpr int kNewKeyBits = 2048;
// A file of exactly 65536 bytes is still read, one of 65537 fails with EFBIG. The limit bounds the
// allocation and keeps the length within the int that the memory BIO takes.
constexpr off_t kMaxKeyFileSize = 64 * 1024;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A key text in memory, wiped when it goes.
struct SecretBytes {
    // OPENSSL_cleanse is used because a plain memset on memory about to be freed may be optimised
    // away. It covers only the current buffer, so the vector should be sized once and not grown
    // while it holds a key.
    std::vector<char> data;
    ~SecretBytes() {
        if (!data.empty()) OPENSSL_cleanse(data.data(), data.size());
    }
};

// The flag bit marks the code as an errno for ErrorText: ENOENT, 2 on Linux, becomes 0x80000002,
// which still fits the 32-bit last error.
unsigned long SystemError(int error) { return ERR_SYSTEM_FLAG | static_cast<unsigned long>(error); }

// The newest error of OpenSSL's queue, which is emptied; `fallback` when
// OpenSSL left none.
unsigned long TakeOpenSslError(unsigned long fallback) {
    // Peeking leaves the entry in the queue, hence the explicit clear; otherwise it could be
    // reported again for a later failure.
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    return code != 0 ? code : fallback;
}

std::string ErrorText(unsigned long code) {
    if (ERR_SYSTEM_ERROR(code)) {
        char buffer[256];
        // The GNU form of strerror_r returns the text, which need not lie in `buffer`, so the
        // returned pointer is used and copied into the string.
        return strerror_r(ERR_GET_REASON(code), buffer, sizeof buffer);
    }
    const char* reason = ERR_reason_error_string(code);
    return reason != nullptr ? reason : "???";
}

// Creates every missing folder of `path` with mode 0700; errno on failure.
int MakeFolders(const std::string& path) {
    // The search starts at 1 to pass over the leading slash. For "/a/b" the rounds make "/a" and
    // then, with no slash left, the whole "/a/b". A folder that exists already is no error, and
    // its mode is left alone.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
        if (slash == std::string::npos) return 0;
    }
}

// Reads the key file; 0 or the errno of the failure.
int ReadKeyFile(const std::string& path, SecretBytes& text) {
    // O_NONBLOCK keeps the open from hanging on a named pipe, which the regular-file test then
    // rejects. The tests use the open descriptor, so they apply to the very file that is read.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat info {};
    int error = 0;
    if (fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = EINVAL;
    else if (info.st_size > kMaxKeyFileSize)
        error = EFBIG;
    if (error == 0) {
        text.data.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < text.data.size()) {
            const ssize_t n = read(fd, text.data.data() + done, text.data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // End of file before the expected size means that the file shrank after fstat; it is
            // reported as EIO rather than passing on half a key.
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                break;
            }
            done += static_cast<size_t>(n);
        }
    }
    close(fd);
    return error;
}

// Writes `text` to a new file 0600 and links it in as `path`, so a reader
// never sees half a key and a file that appeared meanwhile stays. 0 or errno;
// EEXIST when `path` exists.
int WriteNewKeyFile(const std::string& path, const char* text, size_t length) {
    // The temporary file lies beside the target because link can't cross file systems. mkostemp
    // replaces the six X characters in place, so it needs a writable string that ends in them.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    int error = fchmod(fd, 0600) == 0 ? 0 : errno;
    while (error == 0 && length > 0) {
        // A write may take only part of the text; pointer and length move on together until
        // nothing is left.
        const ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        text += n;
        length -= static_cast<size_t>(n);
    }
    // The data is flushed before the final name exists, so the key's name is not given to contents
    // still waiting to be written.
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    // Unlike rename, link fails with EEXIST instead of replacing a file, which is what keeps an
    // existing key. Removing the temporary name afterwards is right in both cases: after success
    // the contents live on under `path`.
    if (error == 0 && link(temporary.c_str(), path.c_str()) != 0) error = errno;
    unlink(temporary.c_str());
    return error;
}

// Passphrase callback that gives none, so an encrypted key fails instead of
// OpenSSL asking on the terminal.
int NoPassphrase(char*, int, int, void*) { return 0; }

// What a key is for in the container: RSA keys exchange, DSA keys sign.
int KeySpecOf(EVP_PKEY* key) {
    if (EVP_PKEY_is_a(key, "RSA")) return CCrypto2::kKeySpecExchange;
    if (EVP_PKEY_is_a(key, "DSA")) return CCrypto2::kKeySpecSignature;
    return 0;
}

}  // namespace

CCrypto2::CCrypto2() {
    CBasicString name;
    if (GetDefaultProvider(name).IsOk()) m_strProvider = name;
    m_strContainer = "MY";
    m_nProviderType = kProviderRsaFull;
}

// Context() lends out this same pointer, so a borrowed one ends with the object or with the next
// successful InitializeContainer.
CCrypto2::~CCrypto2() {
    if (m_hContext != nullptr) EVP_PKEY_free(m_hContext);
    m_hContext = nullptr;
}

CStatus CCrypto2::GetDefaultProvider(CBasicString& name) const {
    name = kFallbackProvider;
    return CStatus(0);
}

std::string CCrypto2::ContainerPath() const {
    // An empty folder name is passed on as an empty path, which InitializeContainer reports as
    // ENOENT.
    const std::string folder = GetCredentialKeyFolder();
    if (folder.empty()) return folder;
    return folder + "/container-" + m_strContainer.CStr() + ".pem";
}

CStatus CCrypto2::InitializeContainer(bool create) {
    static const char* const kPrefix = "Error while InitializeContainer ";
    ERR_clear_error();
    const std::string path = ContainerPath();
    if (path.empty()) return FormatError(kPrefix, SystemError(ENOENT), __LINE__);

    SecretBytes text;
    int error = ReadKeyFile(path, text);
    // Only a missing file leads to a new key. An unreadable, oversized or irregular one falls
    // through to the error return below, so creation is never tried over it.
    if (error == ENOENT && create) {
        const std::string folder = path.substr(0, path.rfind('/'));
        error = MakeFolders(folder);
        if (error != 0) return FormatError(kPrefix, SystemError(error), __LINE__);
        PkeyPtr key(EVP_RSA_gen(kNewKeyBits));
        if (!key) return FormatError(kPrefix, TakeOpenSslError(ERR_PACK(ERR_LIB_EVP, 0, ERR_R_EVP_LIB)), __LINE__);
        // The unencrypted PEM text is built in OpenSSL's secure-memory BIO. `pem` points into that
        // BIO and is valid only while `out` lives.
        std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_secmem()));
        if (!out || PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
            return FormatError(kPrefix, TakeOpenSslError(ERR_PACK(ERR_LIB_PEM, 0, ERR_R_PEM_LIB)), __LINE__);
        char* pem = nullptr;
        const long length = BIO_get_mem_data(out.get(), &pem);
        error = WriteNewKeyFile(path, pem, static_cast<size_t>(length));
        if (error == 0) LOG("[INFO] new key container %s created\n", path.c_str());
        // Another process may have made it meanwhile; its key is the one.
        if (error != 0 && error != EEXIST) return FormatError(kPrefix, SystemError(error), __LINE__);
        // The file is read back even after this call wrote it, so the key in use is the one on
        // disk, also when another process won the race.
        error = ReadKeyFile(path, text);
    }
    if (error != 0) return FormatError(kPrefix, SystemError(error), __LINE__);

    // An empty vector may have a null data pointer, which BIO_new_mem_buf refuses; the empty
    // literal lets an empty file fail as PEM without a start line instead.
    std::unique_ptr<BIO, BioFree> in(
        BIO_new_mem_buf(text.data.empty() ? "" : text.data.data(), static_cast<int>(text.data.size())));
    PkeyPtr key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, NoPassphrase, nullptr) : nullptr);
    if (!key) return FormatError(kPrefix, TakeOpenSslError(ERR_PACK(ERR_LIB_PEM, 0, PEM_R_NO_START_LINE)), __LINE__);
    // The old key is released only after the new one has been parsed, so a failed reopen leaves
    // the open container usable.
    if (m_hContext != nullptr) EVP_PKEY_free(m_hContext);
    m_hContext = key.release();
    return CStatus(0);
}

CStatus CCrypto2::AcquireContext(CCryptoPublicKey& key, int keySpec) {
    // An open container is used as it is; its file is not read again.
    if (m_hContext == nullptr) {
        CStatus opened = InitializeContainer(false);
        if (m_hContext == nullptr) {
            opened.Add(2, "m_hContext NOT initialized.");
            return opened;
        }
    }
    return ExportPublicKey(m_hContext, key, keySpec);
}

CStatus CCrypto2::GetKeySpecifiers(EVP_PKEY* context, int& keySpec) {
    keySpec = 0;
    if (context == nullptr) return CStatus(2, "m_hContext NOT initialized.");
    // Only RSA and DSA keys have a key use. Any other type leaves `keySpec` at 0 along with the
    // error.
    keySpec = KeySpecOf(context);
    if (keySpec == 0)
        return FormatError("Error in 'GetKeySpecifiers", ERR_PACK(ERR_LIB_EVP, 0, EVP_R_UNSUPPORTED_KEY_TYPE), __LINE__);
    return CStatus(0);
}

CStatus CCrypto2::ExportPublicKey(EVP_PKEY* context, CCryptoPublicKey& key, int keySpec) {
    static const char* const kExportPrefix = "Error in 'CryptExportPublicKeyInfo'";
    static const char* const kDecodePrefix = "Error in 'CryptDecodeObject'";
    key = CCryptoPublicKey();
    if (context == nullptr) return CStatus(2, "hContext NOT initialized.");
    ERR_clear_error();
    // The key type decides its use, so asking for use 2 of an RSA key fails here.
    if (KeySpecOf(context) != keySpec)
        return FormatError(kExportPrefix, ERR_PACK(ERR_LIB_EVP, 0, EVP_R_NO_KEY_SET), __LINE__);

    // The public key information (SubjectPublicKeyInfo, DER), then read back
    // as an RSA public key.
    unsigned char* info = nullptr;
    // With a null `info` OpenSSL allocates the buffer itself, and it must go back through
    // OPENSSL_free. d2i_PUBKEY moves the pointer it is given, hence the separate `cursor`.
    const int infoLength = i2d_PUBKEY(context, &info);
    if (infoLength <= 0)
        return FormatError(kExportPrefix, TakeOpenSslError(ERR_PACK(ERR_LIB_X509, 0, ERR_R_ASN1_LIB)), __LINE__);
    const unsigned char* cursor = info;
    PkeyPtr decoded(d2i_PUBKEY(nullptr, &cursor, infoLength));
    OPENSSL_free(info);
    if (!decoded)
        return FormatError(kDecodePrefix, TakeOpenSslError(ERR_PACK(ERR_LIB_X509, 0, ERR_R_ASN1_LIB)), __LINE__);
    // Turns away a DSA key requested with key use 2, which passes the check above but has no
    // modulus or exponent.
    if (!EVP_PKEY_is_a(decoded.get(), "RSA"))
        return FormatError(kDecodePrefix, ERR_PACK(ERR_LIB_EVP, 0, EVP_R_EXPECTING_AN_RSA_KEY), __LINE__);

    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    const bool got = EVP_PKEY_get_bn_param(decoded.get(), OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
                     EVP_PKEY_get_bn_param(decoded.get(), OSSL_PKEY_PARAM_RSA_E, &e) == 1;
    // Both numbers get owners before `got` is tested, so a modulus already fetched is freed when
    // the exponent fails.
    std::unique_ptr<BIGNUM, BnFree> modulus(n);
    std::unique_ptr<BIGNUM, BnFree> exponent(e);
    if (!got) return FormatError(kDecodePrefix, TakeOpenSslError(ERR_PACK(ERR_LIB_EVP, 0, ERR_R_BN_LIB)), __LINE__);
    // The exported record holds a 32-bit exponent.
    if (BN_num_bits(exponent.get()) > 32)
        return FormatError(kDecodePrefix, ERR_PACK(ERR_LIB_RSA, 0, RSA_R_BAD_E_VALUE), __LINE__);

    // Whole bytes, so a modulus whose bit length is no multiple of 8 keeps
    // its top bits.
    const int bytes = (BN_num_bits(modulus.get()) + 7) / 8;
    // Rounded up: 2048 bits and 2047 bits both give 256 bytes, 2049 bits give 257. BN_bn2binpad
    // fills exactly that many, with leading zeros where needed.
    key.modulus.resize(static_cast<size_t>(bytes));
    if (BN_bn2binpad(modulus.get(), key.modulus.data(), bytes) != bytes) {
        // Clears the half-filled record, so a failure leaves the caller an empty key.
        key = CCryptoPublicKey();
        return FormatError(kDecodePrefix, TakeOpenSslError(ERR_PACK(ERR_LIB_EVP, 0, ERR_R_BN_LIB)), __LINE__);
    }
    key.modulusLength = static_cast<uint32_t>(bytes);
    key.exponent = static_cast<uint32_t>(BN_get_word(exponent.get()));
    return CStatus(0);
}

CStatus CCrypto2::GetUserKey(CBasicString& algorithm) {
    algorithm.Empty();
    int keySpec = 0;
    // Does not open the container itself: with none open, the status of GetKeySpecifiers is
    // returned and the name stays empty. On success the key use is 1 or 2, so anything but
    // exchange is the signature key.
    CStatus status = GetKeySpecifiers(m_hContext, keySpec);
    if (!status.IsOk()) return status;
    algorithm = keySpec == kKeySpecExchange ? "RSA_KEYX" : "DSS_SIGN";
    return CStatus(0);
}

CStatus CCrypto2::FormatError(const char* prefix, unsigned long code, int line) {
    // Stored before the text is built, so LastError, the status and the log line show the same
    // number. `line` is the caller's __LINE__, so the line shown in the message shifts when code
    // above the call moves.
    m_nLastError = static_cast<uint32_t>(code);
    const std::string text = ErrorText(code);
    CStatus status(2, "Error Code:\t0x%x\r\nError Msg:\t%s\r\nError Line:\t%d", m_nLastError, text.c_str(), line);
    if (prefix != nullptr && prefix[0] != '\0') status.AddMessage("%s\r\n", prefix);
    LOG("%s (0x%x) line: %d - %s (0x%x)\n", prefix != nullptr ? prefix : "", m_nLastError, line, text.c_str(),
        m_nLastError);
    return status;
}
