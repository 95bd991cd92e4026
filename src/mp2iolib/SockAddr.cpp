/*
 * Converts IPv4 and IPv6 endpoints between text and the raw structures the socket calls take. Each
 * concrete class owns its raw storage, and the base class reaches it through m_pRaw, which a
 * derived constructor must set with Attach() before anything else touches the address.
 * SetAddress() parses text into that storage, Assign() copies raw bytes in, and Create() chooses a
 * class for raw bytes and then relies on Assign(). Printing runs the other way, from the stored
 * bytes through EndpointText() to IPAddrToText(). Ports are kept in network byte order and
 * converted only in Port(), SetPort() and the storage parser.
 */
#include "mp2iolib/SockAddr.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "mp2iolib/IOSettings.h"

namespace {

// These limits count the characters of a text that are looked at; anything beyond is dropped
// without an error.
constexpr int kIPv4TextLimit = 39;
constexpr int kIPv6TextLimit = 64;
constexpr int kStorageTextLimit = 65;
constexpr const char* kTrimSet = " \t\r\n";

// Decimal digits at the start of the text; none gives 0. Overlong numbers
// wrap and are cut to 16 bits, as a 16-bit port field always did.
unsigned LeadingPort(const char* text) {
    unsigned value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<unsigned>(*text - '0');
    // "70000" gives 70000 - 65536 = 4464, and "80abc" gives 80 because the loop stops at the first
    // non-digit.
    return value & 0xFFFFu;
}

std::string Prefix(const char* text, int limit) { return std::string(text, strnlen(text, static_cast<size_t>(limit))); }

// Splits "[addr]:port" / "addr]..." as the IPv6 texts are read: a leading "["
// is dropped and the text is cut at the last "]"; the port starts two
// characters after the "]" (the separator itself is not looked at).
void SplitBracketed(std::string text, std::string& address, unsigned& port) {
    // "[::1]:8080" becomes "::1]:8080" with the bracket at index 3, so the address is "::1" and
    // the port is read from index 5. Without a "]" the whole text is the address and the port
    // stays 0.
    port = 0;
    if (!text.empty() && text[0] == '[') text.erase(0, 1);
    const size_t close = text.rfind(']');
    if (close == std::string::npos) {
        address = text;
        return;
    }
    address = text.substr(0, close);
    // The length check keeps close + 2 within the string: with one character after the "]" it
    // points at the terminator, which gives port 0.
    if (close + 1 < text.size()) port = LeadingPort(text.c_str() + close + 2);
}

void PutIPv4Text(const uint8_t* b, char* out, size_t size) {
    std::snprintf(out, size, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

uint16_t FamilyOf(const void* raw) {
    sa_family_t family;
    // Copied rather than read through a cast, because the caller's bytes may not be aligned. The
    // caller must have made sure that the family field is there.
    std::memcpy(&family, static_cast<const char*>(raw) + offsetof(sockaddr, sa_family), sizeof family);
    return family;
}

CBasicString EndpointText(int family, const void* address, int port) {
    char text[64];
    if (IPAddrToText(family, address, text, sizeof text) == nullptr) return CBasicString();
    // The brackets keep the port's colon apart from the colons of an IPv6 address.
    return family == kFamIPv6 ? CBasicString("[%s]:%d", text, port) : CBasicString("%s:%d", text, port);
}

}  // namespace

char* IPAddrToText(int family, const void* address, char* buffer, int size) {
    // The text is built here first, so the caller's buffer is not written when the result turns
    // out not to fit.
    char text[64];
    const auto* bytes = static_cast<const uint8_t*>(address);
    if (family == kFamIPv4) {
        PutIPv4Text(bytes, text, sizeof text);
    } else if (family == kFamIPv6) {
        unsigned groups[8];
        for (int i = 0; i < 8; ++i) groups[i] = (bytes[2 * i] << 8u) | bytes[2 * i + 1];
        // Finds the longest run of at least two zero groups, the part that "::" replaces. The
        // strict comparison lets the first of equally long runs win: 2001:db8:0:0:1:0:0:1 is
        // printed as 2001:db8::1:0:0:1.
        int runStart = -1, runLength = 0;
        for (int i = 0; i < 8;) {
            if (groups[i] != 0) {
                ++i;
                continue;
            }
            int j = i;
            while (j < 8 && groups[j] == 0) ++j;
            if (j - i >= 2 && j - i > runLength) {
                runStart = i;
                runLength = j - i;
            }
            i = j;
        }
        const bool embedded = runStart == 0 && (runLength == 6 || (runLength == 7 && groups[7] != 1) ||
                                                (runLength == 5 && groups[5] == 0xFFFF));
        if (embedded) {
            char quad[16];
            PutIPv4Text(bytes + 12, quad, sizeof quad);
            std::snprintf(text, sizeof text, "::%s%s", runLength == 5 ? "ffff:" : "", quad);
        } else {
            std::string out;
            for (int i = 0; i < 8; ++i) {
                if (runStart >= 0 && i >= runStart && i < runStart + runLength) {
                    // One colon stands for the whole run; the second one comes from the next
                    // group's separator, or from the line after the loop when the run reaches the
                    // end, as in "fe80::".
                    if (i == runStart) out += ':';
                    continue;
                }
                if (i != 0) out += ':';
                char group[8];
                std::snprintf(group, sizeof group, "%x", groups[i]);
                out += group;
            }
            if (runStart >= 0 && runStart + runLength == 8) out += ':';
            std::snprintf(text, sizeof text, "%s", out.c_str());
        }
    } else {
        errno = EAFNOSUPPORT;
        return nullptr;
    }
    const size_t needed = std::strlen(text) + 1;
    if (size < 0 || needed > static_cast<size_t>(size)) {
        errno = ENOSPC;
        return nullptr;
    }
    std::memcpy(buffer, text, needed);
    return buffer;
}

int IPAddrFromText(int family, const char* text, void* address) {
    if (family != kFamIPv4 && family != kFamIPv6) return -1;
    if (text == nullptr) return 0;
    return inet_pton(family, text, address) == 1 ? 1 : 0;
}

// ---- CSockAddr

CSockAddr::CSockAddr(int family, uint32_t size, uint32_t capacity)
    : m_family(static_cast<uint16_t>(family)), m_size(size), m_capacity(capacity) {}

// m_pRaw is deliberately not copied, as it would point into the other object's storage; the
// derived copy constructor calls Attach() with its own.
CSockAddr::CSockAddr(const CSockAddr& other)
    : m_family(other.m_family), m_size(other.m_size), m_capacity(other.m_capacity) {}

void CSockAddr::Attach(void* raw, const CSockAddr* copyFrom) {
    m_pRaw = raw;
    if (copyFrom != nullptr) {
        // Copies the full capacity, so both objects must have storage of the same size, as the
        // derived copy constructors ensure by passing their own type.
        std::memcpy(m_pRaw, copyFrom->m_pRaw, m_capacity);
        return;
    }
    std::memset(m_pRaw, 0, m_capacity);
    reinterpret_cast<sockaddr*>(m_pRaw)->sa_family = static_cast<sa_family_t>(m_family);
}

const char* CSockAddr::FamilyName(int family) {
    if (family == kFamIPv4) return "INET4";
    if (family == kFamIPv6) return "INET6";
    return "Unknown";
}

std::unique_ptr<CSockAddr> CSockAddr::Create(const void* raw, int length) {
    if (raw == nullptr || length < static_cast<int>(sizeof(sa_family_t))) return nullptr;
    const int family = FamilyOf(raw);
    std::unique_ptr<CSockAddr> address;
    if (family != kFamIPv4 && family != kFamIPv6) return nullptr;
    // The length is tested before the family, so a full sockaddr_storage keeps its type whichever
    // family it holds. The object gets the raw family up front because Assign() refuses a
    // different one.
    if (length == static_cast<int>(sizeof(sockaddr_storage))) {
        address = std::make_unique<CSockAddrStorage>(family, nullptr);
    } else if (family == kFamIPv4) {
        address = std::make_unique<CSockAddrIN>();
    } else {
        address = std::make_unique<CSockAddrIN6>();
    }
    if (!address->Assign(raw, length).IsOk()) return nullptr;
    return address;
}

CStatus CSockAddr::Assign(const void* raw, int length) {
    if (raw == nullptr) return CStatus(7, "%s: NULL pointer socket address", g_ioSettings.catSockAddr);
    // A length too short to hold a family counts as family 0, so for an IPv4 or IPv6 object it
    // ends in the mismatch error below.
    const int family = length >= static_cast<int>(sizeof(sa_family_t)) ? FamilyOf(raw) : 0;
    if (family != m_family) {
        return CStatus(7, "%s: cannot create socket address of type %s from %s", g_ioSettings.catSockAddr,
                       FamilyName(m_family), FamilyName(family));
    }
    // Never more than the own storage: the size goes to connect() and bind().
    const uint32_t take = length < 0 ? 0u : std::min(static_cast<uint32_t>(length), m_capacity);
    std::memcpy(m_pRaw, raw, take);
    // Size() reports what was taken: 128 bytes offered to a 16-byte sockaddr_in leave a size of
    // 16.
    m_size = take;
    return CStatus(0);
}

uint32_t CSockAddr::GetIPv4() const {
    if (m_family != kFamIPv4) return 0;
    return reinterpret_cast<const sockaddr_in*>(m_pRaw)->sin_addr.s_addr;
}

void CSockAddr::GetHostText(CBasicString& text) const {
    char buffer[64];
    const void* address = nullptr;
    if (m_family == kFamIPv4) address = &reinterpret_cast<const sockaddr_in*>(m_pRaw)->sin_addr;
    if (m_family == kFamIPv6) address = &reinterpret_cast<const sockaddr_in6*>(m_pRaw)->sin6_addr;
    if (address != nullptr && IPAddrToText(m_family, address, buffer, sizeof buffer) != nullptr) text = buffer;
}

int CSockAddr::Port() const {
    // sin_port and sin6_port lie at the same place.
    return ntohs(reinterpret_cast<const sockaddr_in*>(m_pRaw)->sin_port);
}

void CSockAddr::SetPort(unsigned port) {
    reinterpret_cast<sockaddr_in*>(m_pRaw)->sin_port = htons(static_cast<uint16_t>(port));
}

// ---- CSockAddrIN

CSockAddrIN::CSockAddrIN(const char* text) : CSockAddr(kFamIPv4, sizeof m_addr, sizeof m_addr) {
    // Attach() has to come first: it zeroes the storage and sets the family, and would wipe out an
    // address parsed before it.
    Attach(&m_addr, nullptr);
    if (text != nullptr) (void)SetAddress(text);
}

CSockAddrIN::CSockAddrIN(const CSockAddrIN& other) : CSockAddr(other) { Attach(&m_addr, &other); }

bool CSockAddrIN::Equals(const void* raw, int /*length*/) const {
    if (raw == nullptr || FamilyOf(raw) != kFamIPv4) return false;
    sockaddr_in other;
    // Only address and port are compared; the padding in sockaddr_in may differ between equal
    // endpoints.
    std::memcpy(&other, raw, sizeof other);
    return other.sin_addr.s_addr == m_addr.sin_addr.s_addr && other.sin_port == m_addr.sin_port;
}

CStatus CSockAddrIN::SetAddress(const char* text) {
    if (text == nullptr) return CStatus(2, "Empty argument for %s function", "CSockAddrIN::SetAddress");
    std::string address = Prefix(text, kIPv4TextLimit);
    unsigned port = 0;
    const size_t colon = address.find(':');
    if (colon != std::string::npos) {
        port = LeadingPort(address.c_str() + colon + 1);
        address.erase(colon);
    }
    CStatus status = SetIPv4(address.c_str(), port);
    // The message is built anew so that it shows the text as given, port included, and not just
    // the part SetIPv4() saw.
    if (!status.IsOk()) return CStatus(2, "Invalid IP-Address: '%s'", text);
    return status;
}

CStatus CSockAddrIN::SetIPv4(const char* text, unsigned port) {
    // The port is stored before the address is checked, so it changes even when the conversion
    // fails.
    SetPort(port);
    in_addr address{};
    if (text == nullptr || inet_aton(text, &address) == 0) {
        // Keep what a failed inet_addr always gave, so a caller that ignores
        // the status still cannot reach any host.
        m_addr.sin_addr.s_addr = INADDR_NONE;
        return CStatus(2, "Invalid IP-Address: '%s'", text != nullptr ? text : "");
    }
    m_addr.sin_addr = address;
    return CStatus(0);
}

CBasicString CSockAddrIN::ToString() const { return EndpointText(kFamIPv4, &m_addr.sin_addr, Port()); }

// ---- CSockAddrIN6

CSockAddrIN6::CSockAddrIN6(const char* text) : CSockAddr(kFamIPv6, sizeof m_addr, sizeof m_addr) {
    Attach(&m_addr, nullptr);
    if (text != nullptr) (void)SetAddress(text);
}

CSockAddrIN6::CSockAddrIN6(const CSockAddrIN6& other) : CSockAddr(other) { Attach(&m_addr, &other); }

bool CSockAddrIN6::Equals(const void* raw, int /*length*/) const {
    if (raw == nullptr || FamilyOf(raw) != kFamIPv6) return false;
    sockaddr_in6 other;
    std::memcpy(&other, raw, sizeof other);
    return std::memcmp(&other.sin6_addr, &m_addr.sin6_addr, sizeof other.sin6_addr) == 0 &&
           other.sin6_port == m_addr.sin6_port;
}

CStatus CSockAddrIN6::SetAddress(const char* text) {
    if (text == nullptr) return CStatus(2, "Empty argument for %s function", "CSockAddrIN6::SetAddress");
    std::string address;
    unsigned port = 0;
    // A port needs the brackets: "::1:80" has no "]" and is read entirely as an address, with port
    // 0.
    SplitBracketed(Prefix(text, kIPv6TextLimit), address, port);
    in6_addr bytes{};
    // Parsed into a local first, so a failure leaves the stored address and port as they were.
    if (IPAddrFromText(kFamIPv6, address.c_str(), &bytes) != 1) {
        return CStatus(2, "%s: Invalid IPv6 address: %s", g_ioSettings.catSockAddr, text);
    }
    m_addr.sin6_addr = bytes;
    SetPort(port);
    return CStatus(0);
}

CBasicString CSockAddrIN6::ToString() const { return EndpointText(kFamIPv6, &m_addr.sin6_addr, Port()); }

// ---- CSockAddrStorage

CSockAddrStorage::CSockAddrStorage(const char* text) : CSockAddrStorage(0, text) {}

CSockAddrStorage::CSockAddrStorage(int family, const char* text)
    : CSockAddr(family, sizeof m_addr, sizeof m_addr) {
    Attach(&m_addr, nullptr);
    if (text != nullptr) (void)SetAddress(text);
}

CSockAddrStorage::CSockAddrStorage(const CSockAddrStorage& other) : CSockAddr(other) { Attach(&m_addr, &other); }

// Equality follows the current m_family. For a family that is neither IPv4 nor IPv6, a matching
// family is enough and the remaining bytes are not compared.
bool CSockAddrStorage::Equals(const void* raw, int /*length*/) const {
    if (raw == nullptr || FamilyOf(raw) != m_family) return false;
    if (m_family == kFamIPv4) {
        sockaddr_in other, own;
        std::memcpy(&other, raw, sizeof other);
        std::memcpy(&own, &m_addr, sizeof own);
        return other.sin_addr.s_addr == own.sin_addr.s_addr && other.sin_port == own.sin_port;
    }
    if (m_family == kFamIPv6) {
        sockaddr_in6 other, own;
        std::memcpy(&other, raw, sizeof other);
        std::memcpy(&own, &m_addr, sizeof own);
        return std::memcmp(&other.sin6_addr, &own.sin6_addr, sizeof own.sin6_addr) == 0 &&
               other.sin6_port == own.sin6_port;
    }
    return true;
}

CStatus CSockAddrStorage::SetAddress(const char* text) {
    if (text == nullptr) return CStatus(2, "Empty argument for %s function", "CSockAddrStorage::SetAddress");
    CBasicString trimmed(text);
    trimmed.Trim(kTrimSet);
    const std::string limited = Prefix(trimmed.CStr(), kStorageTextLimit);

    std::string address = limited;
    unsigned port = 0;
    // Split only when the text starts with "["; otherwise the colons stay for the IPv6 attempt or
    // the IPv4 port search below.
    if (!limited.empty() && limited[0] == '[') SplitBracketed(limited, address, port);

    in6_addr bytes6{};
    // IPv6 is tried first because its text contains colons, which the IPv4 branch would take for
    // the start of a port.
    if (IPAddrFromText(kFamIPv6, address.c_str(), &bytes6) == 1) {
        sockaddr_in6 endpoint{};
        endpoint.sin6_family = AF_INET6;
        endpoint.sin6_addr = bytes6;
        endpoint.sin6_port = htons(static_cast<uint16_t>(port));
        // The whole storage is cleared so that nothing of an earlier, longer address remains
        // behind the new one. m_family must change together with the bytes, since Equals(),
        // Assign() and ToString() go by it.
        std::memset(&m_addr, 0, sizeof m_addr);
        std::memcpy(&m_addr, &endpoint, sizeof endpoint);
        m_family = kFamIPv6;
        return CStatus(0);
    }

    const size_t colon = address.find(':');
    port = colon == std::string::npos ? 0 : LeadingPort(address.c_str() + colon + 1);
    if (colon != std::string::npos) address.erase(colon);
    in_addr bytes4{};
    if (IPAddrFromText(kFamIPv4, address.c_str(), &bytes4) == 1) {
        sockaddr_in endpoint{};
        endpoint.sin_family = AF_INET;
        endpoint.sin_addr = bytes4;
        endpoint.sin_port = htons(static_cast<uint16_t>(port));
        std::memset(&m_addr, 0, sizeof m_addr);
        std::memcpy(&m_addr, &endpoint, sizeof endpoint);
        m_family = kFamIPv4;
        return CStatus(0);
    }
    return CStatus(2, "Invalid IP-Address: '%s'", text);
}

CBasicString CSockAddrStorage::ToString() const {
    if (m_family == kFamIPv4) {
        return EndpointText(kFamIPv4, &reinterpret_cast<const sockaddr_in*>(&m_addr)->sin_addr, Port());
    }
    if (m_family == kFamIPv6) {
        return EndpointText(kFamIPv6, &reinterpret_cast<const sockaddr_in6*>(&m_addr)->sin6_addr, Port());
    }
    return CBasicString();
}
