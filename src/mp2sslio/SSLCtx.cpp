#include "mp2sslio/SSLCtx.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "mp2sslio/SSLLibrary.h"
#include "mp2sslio/SSLSessionCache.h"

namespace {

// Every client context of the process shares one store per trust file: the
// system store holds well over a hundred certificates, and a collector opens
// a connection, with a new context, for each of its requests. The file is
// read again when it changes (another inode, size or modification time).
class CTrustStoreCache {
public:
    // The store of `file` with a reference for the caller, or null with
    // OpenSSL's reason on its error queue.
    X509_STORE* Get(const char* file) {
        struct stat now {};
        const bool known = stat(file, &now) == 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pStore != nullptr && known && m_file == file && Same(now)) {
            X509_STORE_up_ref(m_pStore);
            return m_pStore;
        }
        X509_STORE* store = X509_STORE_new();
        if (store == nullptr) return nullptr;
        if (X509_STORE_load_file(store, file) != 1) {
            X509_STORE_free(store);
            return nullptr;
        }
        if (known) {
            if (m_pStore != nullptr) X509_STORE_free(m_pStore);
            m_pStore = store;
            m_file = file;
            m_stat = now;
            X509_STORE_up_ref(store);
        }
        return store;
    }

private:
    bool Same(const struct stat& now) const {
        return now.st_dev == m_stat.st_dev && now.st_ino == m_stat.st_ino && now.st_size == m_stat.st_size &&
               now.st_mtim.tv_sec == m_stat.st_mtim.tv_sec && now.st_mtim.tv_nsec == m_stat.st_mtim.tv_nsec;
    }

    std::mutex m_mutex;
    std::string m_file;
    struct stat m_stat {};
    X509_STORE* m_pStore = nullptr;  // one reference held here; never freed (lives as long as the process)
};

// Sets the shared store of `file` on `ctx`; false with OpenSSL's reason queued.
bool UseTrustFile(SSL_CTX* ctx, const char* file) {
    static CTrustStoreCache* cache = new CTrustStoreCache;  // outlives every context, even at exit
    X509_STORE* store = cache->Get(file);
    if (store == nullptr) return false;
    SSL_CTX_set_cert_store(ctx, store);  // takes the caller's reference
    return true;
}

// The file's identity as the store cache judges it; all zero when it cannot
// be read (such a context fails every handshake, and the next call retries).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

FileIdentity IdentityOf(const char* file) {
    struct stat now {};
    if (file == nullptr || stat(file, &now) != 0) return {};
    return {now.st_dev, now.st_ino, now.st_size, now.st_mtim};
}

class CSharedClientContexts {
public:
    std::shared_ptr<CSSLClientCtx> Get(const char* trustFile) {
        const std::string file = trustFile != nullptr ? trustFile : "";
        const std::string key = file + '\n' + (g_sslSettings.cipherList != nullptr ? g_sslSettings.cipherList : "");
        const FileIdentity identity = IdentityOf(trustFile);
        std::lock_guard<std::mutex> lock(m_mutex);
        Entry& entry = m_entries[key];
        const bool readable = identity.inode != 0;
        if (entry.context == nullptr || !readable || !(entry.identity == identity) ||
            !entry.context->TrustStatus().IsOk()) {
            entry.context = std::make_shared<CSSLClientCtx>(file.c_str());
            entry.identity = identity;
        }
        return entry.context;
    }

private:
    struct Entry {
        std::shared_ptr<CSSLClientCtx> context;
        FileIdentity identity;
    };
    std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
};

CSharedClientContexts& SharedClientContexts() {
    static CSharedClientContexts* contexts = new CSharedClientContexts;  // outlives every connection, even at exit
    return *contexts;
}

}  // namespace

std::shared_ptr<CSSLClientCtx> CSSLClientCtx::Shared() { return Shared(SSLTrustFile()); }

std::shared_ptr<CSSLClientCtx> CSSLClientCtx::Shared(const char* trustFile) {
    return SharedClientContexts().Get(trustFile);
}

CSSLCtx::CSSLCtx() { InitSSLLibrary(); }

CSSLCtx::~CSSLCtx() {
    if (m_pCtx != nullptr) SSL_CTX_free(m_pCtx);
}

CSSLClientCtx::CSSLClientCtx() { Create(SSLTrustFile()); }

CSSLClientCtx::CSSLClientCtx(const char* trustFile) { Create(trustFile); }

void CSSLClientCtx::Create(const char* trustFile) {
    m_trustFile = trustFile != nullptr ? trustFile : "";
    // No single-DES suite is ever added to the list.
    m_cipherList = g_sslSettings.cipherList;
    ERR_clear_error();
    m_pCtx = SSL_CTX_new(TLS_client_method());
    if (m_pCtx == nullptr) {
        m_trustStatus = CStatus(2, "SSL: can't create context: %s", OpenSSLErrorText().CStr());
        return;
    }
    if (SSL_CTX_set_cipher_list(m_pCtx, m_cipherList.CStr()) != 1) {
        m_trustStatus = CStatus(2, "SSL: bad cipher list '%s': %s", m_cipherList.CStr(), OpenSSLErrorText().CStr());
    }
    SSL_CTX_set_mode(m_pCtx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Verification is always on; with an empty store nothing verifies.
    SSL_CTX_set_verify(m_pCtx, SSL_VERIFY_PEER, nullptr);
    // Sessions go to the process's cache, and only for plugins that ask.
    sslsessions::InstallOn(m_pCtx);
    if (m_trustFile.IsEmpty() || !UseTrustFile(m_pCtx, m_trustFile.CStr())) {
        const CBasicString reason = m_trustFile.IsEmpty() ? CBasicString("no file named") : OpenSSLErrorText();
        if (m_trustStatus.IsOk()) {
            m_trustStatus = CStatus(2, "SSL: can't load trusted certificates from '%s': %s", m_trustFile.CStr(),
                                    reason.CStr());
        }
    }
    ERR_clear_error();
}
