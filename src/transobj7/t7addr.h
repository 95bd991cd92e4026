#pragma once

// Addresses of the rule-set model: IPv4 addresses, masks and ranges, IPv6
// addresses with prefix lengths, MAC addresses, and the two fixed-size
// address lists that actions and connection objects hold by value.
//
// Conventions:
// - An IPv4 address or mask is a uint32_t in network byte order (the first
//   octet of a.b.c.d is the lowest-addressed byte). Magnitude comparisons and
//   range arithmetic convert to host order first (T7NetToHost).
// - An address expression is (address, mask, count): count -1 (or 0) means
//   address and mask, a network or a host; count n >= 1 the address and the n
//   addresses after it. In the text form a.b.c.d/n the n counts HOST bits.
// - IPv6 addresses are 16 bytes in network order; in addr/n the n is the
//   PREFIX length (128 when absent).
//
// Every parser here refuses what it does not understand (a status of code 2,
// or -1) and never reads or writes outside its arguments. Numbers in the
// texts are read as "%d" reads them (leading blanks, a sign, digits); values
// beyond the int range saturate, so they fail the range checks.
//
// Threads: everything here may run on any thread, except the formatters'
// static buffers (used when the caller passes no buffer), which the next call
// of the same formatter overwrites.

#include "mp2string/mp2string.h"
#include "status/Status.h"

#include <cstdint>

// ---- scanning ------------------------------------------------------------------

// Reads "%d" fields the way sscanf does for a format of fields (written 'd')
// and literal characters: a field skips blanks, takes an optional sign and at
// least one digit (values beyond the int range saturate); a literal must
// match exactly. Returns the number of fields read before the first mismatch.
int T7ScanInts(const char* text, const char* format, int* out);

// ---- byte order and masks ----------------------------------------------------

// Swaps between host and network byte order (the same operation both ways).
uint32_t T7HostToNet(uint32_t value);
uint32_t T7NetToHost(uint32_t value);

// The mask with the n low host-order bits clear, in network order: all ones
// for n <= 0, 0 for n >= 32.
uint32_t T7MaskFromHostBits(int hostBits);
// The number of trailing zero bits of the mask in host order; 32 for 0 (for a
// non-contiguous mask: the position of its lowest set bit).
int T7MaskToHostBits(uint32_t mask);

// ---- IPv4 text -----------------------------------------------------------------

// "%d.%d.%d.%d" of the four octets.
void T7FormatIPv4(uint32_t addr, CBasicString& out);
// Four "%d" numbers separated by dots, each 0..255; text after the fourth is
// ignored. 0 and the bytes in `out4`, or -1 (out4 untouched).
int T7ParseIPv4(const char* text, uint8_t out4[4]);
// Digits and dots only, exactly four parts of 0..255 without leading zeros.
// 1 and the bytes in `out4`, or 0.
int T7ParseIPv4Strict(const char* text, uint8_t out4[4]);

// The forms "a.b.c.d", "a.b.c.d/n" (n host bits, 0..32), "a.b.c.d/w.x.y.z",
// "a.b.c.d-e" (count e - d) and "a.b.c.d+n" (count n >= 1). Code 2 with one
// of "illegal IP-Addr/Mask expression: %s", "illegal IP-Addr+Num expression:
// %s", "illegal Mask in expression: %s"; on error nothing is stored. The
// range forms leave `mask` untouched.
[[nodiscard]] CStatus T7ParseAddrExpr(const char* text, uint32_t& addr, uint32_t& mask, int32_t& count);
// The normalised text of an expression (replaces `out`); returns 0.
//   count < 1, mask 0          a.b.c.d/32
//   count < 1                  a.b.c.d, or a.b.c.d/n with n host bits
//   count >= 1, d + count < 256   a.b.c.d-(d + count)
//   count >= 1, otherwise      a.b.c.d+count
int T7FormatAddrExpr(CBasicString& out, uint32_t addr, uint32_t mask, int32_t count);
// T7ParseAddrExpr with the mask given as its host-bit count (0 for the range
// forms). Nothing stored on error.
[[nodiscard]] CStatus T7ParseAddrExprBits(const char* text, uint32_t& addr, int32_t& hostBits, int32_t& count);
int T7FormatAddrExprBits(CBasicString& out, uint32_t addr, int32_t hostBits, int32_t count);

// ---- IPv6 text -----------------------------------------------------------------

// Parses an IPv6 address (stops at "/"), with "::" and an embedded IPv4
// tail. 0 and the 16 bytes in `out16`, or -1 (out16 untouched).
int T7ParseIPv6(const char* text, uint8_t out16[16]);
// Formats 16 bytes: lower-case groups without leading zeros, the longest run
// of zero groups (the first of equal runs, even a single group) as "::",
// IPv4-mapped as ::ffff:a.b.c.d and IPv4-compatible as ::a.b.c.d. Returns the
// buffer, or null for a null address or a text that does not fit `size`
// (terminator included). A null buffer uses a static one of 65 characters.
char* T7FormatIPv6(const uint8_t* addr16, char* buffer = nullptr, int size = 0);
// Address and "/prefix" (128 when absent; an unreadable prefix leaves 128;
// no range check). 0, or -1 when the address does not parse.
int T7ParseIPv6Prefix(const char* text, uint8_t out16[16], int& prefix);
// The address, followed by "/prefix" when the prefix is below 128. Null when
// the address cannot be formatted or text length + 4 is not below `size`. A
// null buffer uses a static one of 69 characters.
char* T7FormatIPv6Prefix(const uint8_t* addr16, int prefix, char* buffer = nullptr, int size = 0);
// 16 bytes of `prefix` leading one bits (prefix clamped to 0..128).
void T7IPv6MaskFromPrefix(int prefix, uint8_t mask16[16]);

// One resolved address of a network set's DNS table.
struct T7ResolvedAddress {
    uint8_t kind = 0;       // 1 IPv4 (first four bytes), 2 IPv6
    uint8_t addr[16] = {};
};
// "%d.%d.%d.%d", the IPv6 text, or "" for another kind, copied into `buffer`
// (at most `length` characters, always terminated when length > 0).
char* T7FormatResolvedAddress(const T7ResolvedAddress& record, char* buffer, int length);

// ---- MAC text ------------------------------------------------------------------

// Six hex numbers "%x:%x:%x:%x:%x:%x", each at most 255. Code 2 "Invalid MAC"
// (mac6 untouched) otherwise.
[[nodiscard]] CStatus T7ParseMac(const char* text, uint8_t mac6[6]);
// "%02x:%02x:%02x:%02x:%02x:%02x" (replaces `out`).
void T7FormatMac(const uint8_t mac6[6], CBasicString& out);

// ---- the classic inet_addr forms -----------------------------------------------

namespace t7 {
// The address forms a, a.b, a.b.c and a.b.c.d with decimal, octal ("0...")
// and hex ("0x...") parts, text after a blank ignored, in network order; the
// all-ones value (INADDR_NONE) for anything else, an empty text and null.
// Callers split off "/prefix" and "|" fields first.
uint32_t InetAddrCompat(const char* text);
}  // namespace t7
using t7::InetAddrCompat;

// ---- fixed-size lists ----------------------------------------------------------

// Up to 32 IPv4 targets with ports (redirect actions). Text form: the list
// type, then entries "a.b.c.d[/n][:port]" separated by blanks, "," or ";".
class CT7IPListW {
public:
    virtual ~CT7IPListW() = default;
    CT7IPListW() = default;
    CT7IPListW(const CT7IPListW&) = default;
    CT7IPListW& operator=(const CT7IPListW&) = default;

    static constexpr int kMax = 32;
    int32_t m_type = 0;
    int32_t m_count = 0;
    uint32_t m_addr[kMax] = {};
    uint32_t m_mask[kMax] = {};
    uint16_t m_port[kMax] = {};
    uint16_t m_defaultPort = 0;  // an entry without a port (or port 0) takes it
};

class CT7IPList : public CT7IPListW {
public:
    // Replaces the list. Code 2 "no list type specified", "List too long",
    // "invalid ip address '%s'"; entries read before an error stay.
    [[nodiscard]] CStatus Parse(const char* text);
    // Replaces `out`: "type a.b.c.d[/n][:port] ...".
    void Print(CBasicString& out) const;
};

// Up to 128 address pairs "first->second" (address-mapping actions and
// connection objects), with translation in both directions.
class CT7IPPairListW {
public:
    virtual ~CT7IPPairListW() = default;
    CT7IPPairListW() = default;
    CT7IPPairListW(const CT7IPPairListW&) = default;
    CT7IPPairListW& operator=(const CT7IPPairListW&) = default;

    static constexpr int kMax = 128;
    int32_t m_count = 0;
    uint32_t m_first[kMax] = {};
    int32_t m_hostBits[kMax] = {};    // n of the /n form, else 0
    uint32_t m_mask[kMax] = {};       // from the host bits (modulo 32)
    int32_t m_rangeCount[kMax] = {};  // range count, or -1 for the mask forms
    uint32_t m_second[kMax] = {};
};

class CT7IPPairList : public CT7IPPairListW {
public:
    // Replaces the list from tokens "a.b.c.d-e->w.x.y.z", "a.b.c.d+n->...",
    // "a.b.c.d/n->..." and "a.b.c.d->..." separated by blanks, "," or ";".
    // Code 2 "List too long", "invalid ip pair '%s'", "invalid address: %s"
    // (an octet outside 0..255); pairs read before an error stay.
    [[nodiscard]] CStatus Parse(const char* text);
    // Appends " pair" for every pair (does not clear `out`).
    void Print(CBasicString& out) const;
    // First column to second; 0 when no pair matches (first match wins).
    uint32_t MapAddressForward(uint32_t addr) const;
    // Second column back to first; 0 when no pair matches.
    uint32_t MapAddress(uint32_t addr) const;
};
