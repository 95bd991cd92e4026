#include "mp2sslio/SSLSessionCache.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdint>
#include <map>
#include <mutex>

namespace sslsessions {

namespace {

struct Entry {
    SSL_SESSION* session = nullptr;  // one reference
    STACK_OF(X509)* chain = nullptr;  // the server's chain as it arrived, leaf first; one reference each
    uint64_t age = 0;
};

void Release(Entry& entry) {
    if (entry.session != nullptr) SSL_SESSION_free(entry.session);
    if (entry.chain != nullptr) sk_X509_pop_free(entry.chain, X509_free);
    entry = Entry{};
}

class CCache {
public:
    void Put(const std::string& key, SSL_SESSION* session, STACK_OF(X509)* chain) {
        std::lock_guard<std::mutex> lock(m_mutex);
        Entry& entry = m_entries[key];
        Release(entry);
        entry.session = session;
        entry.chain = chain;
        entry.age = ++m_clock;
        if (m_entries.size() > kMaxSessions) EvictOldest();
    }

    // A reference to the session and its chain, or false.
    bool Get(const std::string& key, SSL_SESSION*& session, STACK_OF(X509)*& chain) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_entries.find(key);
        if (found == m_entries.end()) return false;
        SSL_SESSION_up_ref(found->second.session);
        session = found->second.session;
        chain = found->second.chain != nullptr ? X509_chain_up_ref(found->second.chain) : nullptr;
        return true;
    }

    // Drops the entry of `key` when it still holds `session` (null: any).
    void Drop(const std::string& key, const SSL_SESSION* session) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_entries.find(key);
        if (found == m_entries.end() || (session != nullptr && found->second.session != session)) return;
        Release(found->second);
        m_entries.erase(found);
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& [key, entry] : m_entries) Release(entry);
        m_entries.clear();
    }

    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries.size();
    }

private:
    void EvictOldest() {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->second.age < oldest->second.age) oldest = it;
        }
        Release(oldest->second);
        m_entries.erase(oldest);
    }

    std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
    uint64_t m_clock = 0;
};

// Lives as long as the process: OpenSSL's own clean-up at exit must not
// find sessions freed behind it, nor free them first.
CCache& Cache() {
    static CCache* cache = new CCache;
    return *cache;
}

int KeyIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

int OnNewSession(SSL* ssl, SSL_SESSION* session) {
    const auto* key = static_cast<const std::string*>(SSL_get_ex_data(ssl, KeyIndex()));
    if (key == nullptr || key->empty()) return 0;
    // Only sessions of a server whose certificate passed are worth keeping.
    if (SSL_get_verify_result(ssl) != X509_V_OK || SSL_SESSION_get0_peer(session) == nullptr) return 0;
    if (SSL_SESSION_is_resumable(session) != 1) return 0;
    // A copy: OpenSSL marks the connection's own session as not resumable
    // when the connection ends without a close message, as ours do (TLS 1.1
    // and later allow resuming such sessions).
    SSL_SESSION* copy = SSL_SESSION_dup(session);
    if (copy == nullptr) return 0;
    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
    Cache().Put(*key, copy, chain != nullptr ? X509_chain_up_ref(chain) : nullptr);
    return 0;  // OpenSSL keeps its own reference to the original
}

// The certificate check of a full handshake, run now on the chain the
// server sent when the session was made.
bool StillVerifies(SSL* ssl, SSL_SESSION* session, STACK_OF(X509)* chain) {
    X509* leaf = SSL_SESSION_get0_peer(session);
    X509_STORE* store = SSL_CTX_get_cert_store(SSL_get_SSL_CTX(ssl));
    if (leaf == nullptr || store == nullptr) return false;
    X509_STORE_CTX* check = X509_STORE_CTX_new();
    if (check == nullptr) return false;
    bool ok = X509_STORE_CTX_init(check, store, leaf, chain) == 1 && X509_STORE_CTX_set_default(check, "ssl_server") == 1 &&
              X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(check), SSL_get0_param(ssl)) == 1;
    if (ok) ok = X509_verify_cert(check) == 1;
    X509_STORE_CTX_free(check);
    return ok;
}

}  // namespace

void InstallOn(SSL_CTX* context) {
    // Client sessions are handed to the callback only; OpenSSL keeps none itself.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(context, &OnNewSession);
}

void Bind(SSL* ssl, const std::string* key) { SSL_set_ex_data(ssl, KeyIndex(), const_cast<std::string*>(key)); }

SSL_SESSION* Find(const std::string& key, SSL* ssl) {
    if (key.empty()) return nullptr;
    SSL_SESSION* session = nullptr;
    STACK_OF(X509)* chain = nullptr;
    if (!Cache().Get(key, session, chain)) return nullptr;
    const bool usable = SSL_SESSION_is_resumable(session) == 1 && StillVerifies(ssl, session, chain);
    if (chain != nullptr) sk_X509_pop_free(chain, X509_free);
    if (!usable) {
        Cache().Drop(key, session);
        SSL_SESSION_free(session);
        return nullptr;
    }
    return session;
}

void Drop(const std::string& key) { Cache().Drop(key, nullptr); }

void Clear() { Cache().Clear(); }

size_t Count() { return Cache().Count(); }

}  // namespace sslsessions
