/*
 * Sends GET requests to a REST service, signed with an HMAC-SHA1 over time, path and method, and
 * holds the encoding helpers this needs. A request takes the time once, computes the hash with the
 * secret, and puts key, hash and time into the Authorization header. CheckLogin creates the HTTP
 * client and probes the service; Get refuses to run while there is no client, so CheckLogin comes
 * first. Failures leave their text in m_strLastError, next to the returned status or false.
 */
#include "collectors/RestApiConnection.h"

#include "collectors/TimeoutScope.h"
#include "core/Logger.h"
#include "support/HTTPClient.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

int64_t SystemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CRestApiConnection::CRestApiConnection(const std::string& host, const std::string& apiKey, const std::string& secret)
    : m_strApiKey(apiKey), m_strSecret(secret), m_strHost(host), m_clock(SystemSeconds) {}

CRestApiConnection::~CRestApiConnection() = default;

std::string CRestApiConnection::ComputeSignature(const std::string& path, int64_t time) const {
    // For time 1700000000 and path "/a/boxinfo" the signed text is "1700000000:/a/boxinfo:GET".
    // Query parameters are not part of it, so the path must be passed without them.
    const std::string input = std::to_string(time) + ":" + path + ":GET";
    CStatus status(0);
    std::vector<unsigned char> digest;
    ComputeHmacSha1(status, digest, m_strSecret, input);
    // A failed HMAC still sends the request, with an empty hash.
    return status.Code() == 0 ? ToBase64(digest) : std::string();
}

std::string CRestApiConnection::AuthorizationValue(const std::string& path, int64_t time) const {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%" PRId64, time);
    return "VELTREST apikey=" + m_strApiKey + ", hash=" + ComputeSignature(path, time) + ", timestamp=" + stamp;
}

bool CRestApiConnection::SendSignedRequest(const std::string& path, const std::string& params) {
    if (!m_pHttpClient) m_pHttpClient = std::make_unique<CHTTPClient>(true);
    // Read once per request, because the timestamp in the header must be the one that went into
    // the hash.
    const int64_t time = m_clock();
    // The parts are joined as they stand, so params must bring its own leading "?".
    const std::string url = m_strScheme + m_strHost + path + params;
    m_pHttpClient->SetHeaders({{"Authorization", AuthorizationValue(path, time)}});
    m_pHttpClient->SetMaxBody(m_maxBody);
    return m_pHttpClient->get(url, "", false, false, false);
}

bool CRestApiConnection::LimitExceeded() const { return m_pHttpClient && m_pHttpClient->LimitExceeded(); }

CStatus CRestApiConnection::CheckLogin(int64_t timeout) {
    // The client must exist before the timeout scope below, which works on it.
    if (!m_pHttpClient) m_pHttpClient = std::make_unique<CHTTPClient>(true);
    TimeoutScope scope(*m_pHttpClient, timeout);
    if (!SendSignedRequest(m_strBasePath + "boxinfo", "")) {
        m_strLastError = m_pHttpClient->GetErrorText();
        LOG("HTTPClient::get() FAILED, Error %s\n", m_strLastError.c_str());
        // This status carries no text; the reason is in m_strLastError. The HTTP failures further
        // down return their text in the status as well.
        return CStatus(2);
    }
    const uint16_t code = m_pHttpClient->StatusCode();
    if (code == 200) return CStatus(0);
    m_strLastError = m_pHttpClient->GetErrorText();
    if (code == 401) return CStatus(2, "Authentication FAILED");
    // The text goes in as an argument, not as the format, so percent signs in it stay literal.
    return CStatus(2, "%s", m_strLastError.c_str());
}

// On status 200 the response is the body; on another status it is the reason phrase, so the result
// must be checked before the response is parsed. If the request itself fails, the response keeps
// its former content.
bool CRestApiConnection::Get(const std::string& word, const std::string& params, std::string& response,
                             int64_t timeout) {
    if (!m_pHttpClient) {
        m_strLastError = "Connection not initialized";
        return false;
    }
    TimeoutScope scope(*m_pHttpClient, timeout);
    if (!SendSignedRequest(m_strBasePath + word, params)) {
        m_strLastError = "HTTPClient::get() FAILED, Error " + m_pHttpClient->GetErrorText();
        LOG("%s\n", m_strLastError.c_str());
        return false;
    }
    if (m_pHttpClient->StatusCode() == 200) {
        response = m_pHttpClient->GetResponseContent();
        m_strLastError = "not set";
        return true;
    }
    response = ReasonPhrase(*m_pHttpClient);
    m_strLastError = "Received ERROR Page, received:\n" + response;
    return false;
}

std::string ToBase64(const std::vector<unsigned char>& bytes) {
    if (bytes.empty()) return {};
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // writes. A 20-byte digest needs 4 * 7 + 1 = 29; the resize then cuts to 28, and removing one
    // "=" leaves 27.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    if (length <= 0) return {};
    text.resize(static_cast<size_t>(length));
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

std::vector<unsigned char> FromBase64(const std::string& input) {
    const std::string text(input.c_str());  // up to the first NUL
    const size_t length = text.size();
    size_t padding = 0;
    if (length >= 2 && text[length - 1] == '=' && text[length - 2] == '=') {
        padding = 2;
    } else if (length >= 1 && text[length - 1] == '=') {
        padding = 1;
    }
    // The size comes from the length alone: "TWE=" gives 3 - 1 = 2 bytes, and the unpadded "TWE"
    // gives 9 / 4 = 2 as well.
    const size_t whole = length * 3 / 4;
    std::vector<unsigned char> bytes(whole > padding ? whole - padding : 0, 0);
    if (bytes.empty()) return bytes;
    // Decode block by block so that a bad block leaves the rest zero-filled.
    std::vector<unsigned char> block(3);
    size_t out = 0;
    for (size_t at = 0; at < length && out < bytes.size(); at += 4) {
        // A last group without its padding is decoded as if it had it.
        std::string group = text.substr(at, 4);
        group.append(4 - group.size(), '=');
        if (EVP_DecodeBlock(block.data(), reinterpret_cast<const unsigned char*>(group.data()), 4) != 3) break;
        // EVP_DecodeBlock yields three bytes even for a padded group, with zeros for the padding;
        // the bound on out keeps those zeros from being stored.
        for (size_t i = 0; i < 3 && out < bytes.size(); ++i) bytes[out++] = block[i];
    }
    return bytes;
}

void ComputeHmacSha1(CStatus& status, std::vector<unsigned char>& digest, const std::string& key,
                     const std::string& data) {
    // Sized before use because EVP_MAC_final writes into it. It has 20 bytes after a failure too,
    // so callers must go by the status and not by the size.
    digest.assign(20, 0);
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* context = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
    char digestName[] = "SHA1";
    // Length 0 makes OpenSSL measure the name itself.
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                                 OSSL_PARAM_construct_end()};
    // An empty key is a valid HMAC key; OpenSSL wants a non-null pointer.
    static const unsigned char kNoKey = 0;
    const unsigned char* keyBytes = key.empty() ? &kNoKey : reinterpret_cast<const unsigned char*>(key.data());
    size_t size = 0;
    // A failed fetch also leaves the context null, so this one test covers both; the two free
    // calls at the end accept null.
    if (context == nullptr || EVP_MAC_init(context, keyBytes, key.size(), params) != 1) {
        status = CStatus(2, "HMAC_Init_ex failed");
    } else if (EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
        status = CStatus(2, "HMAC_Update failed");
    } else if (EVP_MAC_final(context, digest.data(), &size, digest.size()) != 1 || size != 20) {
        status = CStatus(2, "HMAC_Final failed");
    } else {
        status = CStatus(0);
    }
    EVP_MAC_CTX_free(context);
    EVP_MAC_free(mac);
}

std::string ReasonPhrase(const CHTTPClient& client) {
    std::string reason = client.GetStatusText();
    // A status line ends in CR LF, and a carriage return left over from it would end up in
    // messages.
    if (!reason.empty() && reason.back() == '\r') reason.pop_back();
    return reason;
}

bool EncodeQueryValue(const std::string& value, std::string& encoded) {
    static const char kHex[] = "0123456789ABCDEF";
    static const char kKept[] = "-._~,/:@!$'()*;";
    encoded.clear();
    // Unsigned, so that a byte from 0x80 up gives a valid index into kHex: 0xC3 becomes "%C3", and
    // "&" (0x26) becomes "%26".
    for (unsigned char c : value) {
        // A line break makes the whole value unusable; encoded then holds just the part before it
        // and must not be sent.
        if (c == '\r' || c == '\n') return false;
        // strchr also finds the terminating NUL of kKept, so a NUL byte is excluded by hand and
        // comes out as "%00".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            (c != '\0' && std::strchr(kKept, c) != nullptr)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return true;
}
