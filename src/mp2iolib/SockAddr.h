#pragma once

// Socket addresses: one IPv4 or IPv6 endpoint in the raw form the socket
// calls take, parsed from and printed as text ("%s:%d", "[%s]:%d").
//
// The raw bytes carry the native family (kFamIPv4, kFamIPv6), so they go to
// connect() and bind() unchanged. Address objects are plain values; the one
// who creates an object owns it.
//
// Thread-safety: an object is used by one thread at a time; the free
// functions may be called from any thread.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>

#include "mp2string/mp2string.h"
#include "status/Status.h"

constexpr int kFamIPv4 = AF_INET;
constexpr int kFamIPv6 = AF_INET6;

class CSockAddr {
public:
    virtual ~CSockAddr() = default;
    CSockAddr& operator=(const CSockAddr&) = delete;

    // Same endpoint as the raw address (`length` is not used).
    virtual bool Equals(const void* raw, int length) const = 0;
    [[nodiscard]] virtual CStatus SetAddress(const char* text) = 0;
    virtual CBasicString ToString() const = 0;

    // A new address object for the raw bytes: kFamIPv4 gives a CSockAddrIN,
    // kFamIPv6 a CSockAddrIN6, a length of exactly 128 a CSockAddrStorage;
    // null for any other family or when the bytes cannot be taken.
    static std::unique_ptr<CSockAddr> Create(const void* raw, int length);
    // "INET4", "INET6" or "Unknown".
    static const char* FamilyName(int family);

    // Copies raw bytes of the object's own family (at most its storage).
    [[nodiscard]] CStatus Assign(const void* raw, int length);
    // The IPv4 address in network byte order (family kFamIPv4 only).
    uint32_t GetIPv4() const;
    // The address text without the port; unchanged for an unknown family.
    void GetHostText(CBasicString& text) const;

    int Family() const { return m_family; }
    int Port() const;
    const sockaddr* Raw() const { return static_cast<const sockaddr*>(m_pRaw); }
    int Size() const { return static_cast<int>(m_size); }

protected:
    CSockAddr(int family, uint32_t size, uint32_t capacity);
    CSockAddr(const CSockAddr& other);
    // Points the object at the derived object's raw storage and fills it: a
    // copy of `copyFrom`, or zeros with the object's family.
    void Attach(void* raw, const CSockAddr* copyFrom);
    void SetPort(unsigned port);

    uint16_t m_family;
    void* m_pRaw = nullptr;
    uint32_t m_size;
    uint32_t m_capacity;  // bytes of raw storage
};

class CSockAddrIN : public CSockAddr {
public:
    // A text is parsed with SetAddress; its status is ignored.
    explicit CSockAddrIN(const char* text = nullptr);
    CSockAddrIN(const CSockAddrIN& other);

    bool Equals(const void* raw, int length) const override;
    // "address[:port]" in any form inet_aton takes (also octal, hex and short
    // forms). An address that does not convert gives code 2
    // "Invalid IP-Address: '%s'" and leaves 255.255.255.255 in place.
    [[nodiscard]] CStatus SetAddress(const char* text) override;
    CBasicString ToString() const override;
    // Same conversion as SetAddress, with the port given.
    [[nodiscard]] CStatus SetIPv4(const char* text, unsigned port);

private:
    sockaddr_in m_addr;
};

class CSockAddrIN6 : public CSockAddr {
public:
    explicit CSockAddrIN6(const char* text = nullptr);
    CSockAddrIN6(const CSockAddrIN6& other);

    bool Equals(const void* raw, int length) const override;
    // "addr", "[addr]" or "[addr]:port"; code 2 "IOSockAddr: Invalid IPv6 address: %s".
    [[nodiscard]] CStatus SetAddress(const char* text) override;
    CBasicString ToString() const override;

private:
    sockaddr_in6 m_addr;
};

// Either family; the family follows the last text parsed successfully.
class CSockAddrStorage : public CSockAddr {
public:
    explicit CSockAddrStorage(const char* text = nullptr);
    CSockAddrStorage(int family, const char* text);
    CSockAddrStorage(const CSockAddrStorage& other);

    bool Equals(const void* raw, int length) const override;
    // Trimmed text: IPv6 as CSockAddrIN6, else "a.b.c.d[:port]" (strict
    // dotted quad). Failure: code 2 "Invalid IP-Address: '%s'" (the given
    // text), the object unchanged.
    [[nodiscard]] CStatus SetAddress(const char* text) override;
    CBasicString ToString() const override;

private:
    sockaddr_storage m_addr;
};

// Address text of a 4- or 16-byte address; null when the text and its
// terminator do not fit (errno ENOSPC) or the family is unknown (EAFNOSUPPORT).
// IPv6 writes IPv4-compatible and IPv4-mapped addresses as dotted quads.
char* IPAddrToText(int family, const void* address, char* buffer, int size);
// 1 valid, 0 invalid, -1 unknown family; strict as inet_pton.
int IPAddrFromText(int family, const char* text, void* address);
