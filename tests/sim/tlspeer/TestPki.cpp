/*
 * Issues four key and certificate pairs with OpenSSL, writes them as PEM files into one folder and
 * loads them from there into server contexts. The static Holder inside TestPki does this once, on
 * the first call: it either makes a new folder or adopts the one that UseExistingTestPki left in
 * ExistingDir, which is why that call has to come first. Contexts find their files through
 * Pki::Files, so adopted and newly made folders are used alike.
 */
#include "tlspeer/TestPki.h"

#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "testpeer/LoopbackAddress.h"

namespace tlspeer {

namespace {

// Takes the oldest entry of OpenSSL's error queue for the message. A failed fopen queues nothing
// there, so in that case the OpenSSL part names no cause.
[[noreturn]] void Fail(const std::string& what) {
    char text[256] = "";
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    throw std::runtime_error("tlspeer: " + what + ": " + text);
}

// Owns both objects but has no destructor: a copy shares the same pointers, and Release must run
// once per pair.
struct Issued {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

// The context tells the extension parser which certificates to look at: "hash" is computed from
// the subject's public key, and "keyid:always" copies the issuer's key identifier. X509_add_ext
// stores a copy (-1 appends it), so the extension made here is freed afterwards.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr || X509_add_ext(cert, extension, -1) != 1) Fail("extension");
    X509_EXTENSION_free(extension);
}

// A certificate for `commonName`, signed by `issuer` (itself when null).
Issued Issue(const char* commonName, const Issued* issuer, bool isCA, const char* altNames) {
    Issued made;
    made.key = EVP_RSA_gen(2048);
    made.cert = X509_new();
    if (made.key == nullptr || made.cert == nullptr) Fail("key");
    X509* cert = made.cert;
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // A serial number has to be positive; clearing the top bit keeps it so within 16 bytes, for
    // example 0xF3 becomes 0x73 in the first byte.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
    BN_free(number);
    // Valid from one hour ago until two days from now, so a peer whose clock runs slightly behind
    // still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tabulon Tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Without an issuer the certificate's own name and key are used, which makes it self-signed.
    // The subject name must therefore be complete before it is copied as the issuer name below.
    X509* issuerCert = issuer != nullptr ? issuer->cert : cert;
    EVP_PKEY* issuerKey = issuer != nullptr ? issuer->key : made.key;
    X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
    // Must precede the extensions, since the subject key identifier is a hash of this key.
    X509_set_pubkey(cert, made.key);
    AddExtension(cert, issuerCert, NID_basic_constraints, isCA ? "critical,CA:TRUE" : "critical,CA:FALSE");
    AddExtension(cert, issuerCert, NID_key_usage,
                 isCA ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyEncipherment");
    AddExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    if (issuer != nullptr) AddExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    if (!isCA) AddExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
    if (altNames != nullptr) AddExtension(cert, issuerCert, NID_subject_alt_name, altNames);
    // Signing comes last because the signature covers every field and extension set above.
    // X509_sign returns the signature's size, so only 0 or less is a failure.
    if (X509_sign(cert, issuerKey, EVP_sha256()) <= 0) Fail("sign");
    return made;
}

// The null cipher leaves the key unencrypted, so it loads without a password. Both files are
// closed before a failure is thrown.
void Save(const Issued& issued, const CertFiles& files) {
    FILE* cert = std::fopen(files.cert.c_str(), "w");
    FILE* key = std::fopen(files.key.c_str(), "w");
    const bool ok = cert != nullptr && key != nullptr && PEM_write_X509(cert, issued.cert) == 1 &&
                    PEM_write_PrivateKey(key, issued.key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (cert != nullptr) std::fclose(cert);
    if (key != nullptr) std::fclose(key);
    if (!ok) Fail("write " + files.cert);
}

void Release(Issued& issued) {
    EVP_PKEY_free(issued.key);
    X509_free(issued.cert);
}

// 127.0.0.1, ::1, localhost and every address that tests lease on loopback.
std::string LoopbackNames() {
    std::string names = "IP:127.0.0.1,IP:::1,DNS:localhost";
    for (int host = testpeer::LoopbackAddress::kFirstHost; host <= testpeer::LoopbackAddress::kLastHost; ++host) {
        names += ",IP:" + testpeer::LoopbackHostText(host);
    }
    return names;
}

CertFiles Named(const std::string& dir, const char* stem) { return {dir + "/" + stem + ".pem", dir + "/" + stem + ".key"}; }

// The folder to adopt, shared between UseExistingTestPki, which writes it through the reference,
// and Holder, which reads it. Empty means that a new folder is to be made.
std::string& ExistingDir() {
    static std::string dir;
    return dir;
}

class Holder {
public:
    Holder() {
        if (!ExistingDir().empty()) {
            SetNames(ExistingDir());
            m_owned = false;
            return;
        }
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tabulon-pki-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated
        // buffer; the finished folder name is read back from it.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("tlspeer: mkdtemp failed");
        SetNames(buffer.data());

        const std::string names = LoopbackNames();
        // The CA comes first because it signs the next two. The last certificate carries the same
        // names as the loopback one but has no issuer, so only its missing chain sets it apart for
        // a client.
        Issued ca = Issue("Tabulon Test CA", nullptr, true, nullptr);
        Issued loopback = Issue("127.0.0.1", &ca, false, names.c_str());
        Issued other = Issue("other.test", &ca, false, "DNS:other.test");
        Issued selfSigned = Issue("127.0.0.1", nullptr, false, names.c_str());
        Save(ca, pki.ca);
        Save(loopback, pki.loopback);
        Save(other, pki.otherName);
        Save(selfSigned, pki.selfSigned);
        for (Issued* issued : {&ca, &loopback, &other, &selfSigned}) Release(*issued);
    }
    ~Holder() {
        // An adopted folder belongs to the process that made it and is left in place.
        if (!m_owned) return;
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(pki.dir, ignored);
    }

    void SetNames(const std::string& dir) {
        pki.dir = dir;
        pki.ca = Named(pki.dir, "ca");
        pki.caFile = pki.ca.cert;
        pki.loopback = Named(pki.dir, "loopback");
        pki.otherName = Named(pki.dir, "other");
        pki.selfSigned = Named(pki.dir, "selfsigned");
    }

    Pki pki;
    bool m_owned = true;
};

}  // namespace

const CertFiles& Pki::Files(ServerCert which) const {
    switch (which) {
    case ServerCert::kOtherName:
        return otherName;
    case ServerCert::kSelfSigned:
        return selfSigned;
    case ServerCert::kLoopback:
        break;
    }
    return loopback;
}

// All eight files are checked before the folder is stored, so a false return leaves the earlier
// setting as it was.
bool UseExistingTestPki(const std::string& dir) {
    for (const char* stem : {"ca", "loopback", "other", "selfsigned"}) {
        const CertFiles files = Named(dir, stem);
        if (!std::filesystem::is_regular_file(files.cert) || !std::filesystem::is_regular_file(files.key)) return false;
    }
    ExistingDir() = dir;
    return true;
}

const Pki& TestPki() {
    // The language runs this initialisation once even when threads race for it; if the constructor
    // throws, the next call tries again.
    static Holder holder;
    return holder.pki;
}

SSL_CTX* NewServerContext(ServerCert which) {
    const CertFiles& files = TestPki().Files(which);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr || SSL_CTX_use_certificate_file(context, files.cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, files.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        Fail("server context");
    }
    return context;
}

SSL_CTX* SharedServerContext(ServerCert which) {
    static std::mutex mutex;
    static SSL_CTX* contexts[3] = {};  // one reference each, kept for the process
    // Held while the context is built, so two first callers cannot both create one for the same
    // slot.
    const std::lock_guard<std::mutex> lock(mutex);
    SSL_CTX*& context = contexts[static_cast<int>(which) % 3];
    if (context == nullptr) context = NewServerContext(which);
    // The array keeps its own reference and the caller gets another, so the caller's SSL_CTX_free
    // does not destroy the cached context.
    SSL_CTX_up_ref(context);
    return context;
}

}  // namespace tlspeer
