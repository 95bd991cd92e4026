// Address parsers, formatters and the fixed-size address lists.

#include "transobj7/t7addr.h"

#include "transobj7/LeadingInt.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <bit>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Converts IPv4, IPv6 and MAC texts to binary values and back, and keeps fixed-size lists of
// addresses and address pairs. IPv4 expressions and lists run through one integer scanner whose
// field count tells which form was written; the numbers are then checked as octets and packed in
// network byte order. IPv4 suffixes count host bits, so "/8" leaves 24 network bits, while IPv6
// suffixes are prefix lengths. A count of 1 or more marks a range, and anything lower means that
// the mask applies. The pair list uses the same two forms to translate addresses in either
// direction.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsOctet(int v) { return v >= 0 && v <= 255; }
bool AreOctets(const int* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!IsOctet(v[i])) return false;
    return true;
}

// The octets are laid into memory in reading order, which is network order on any machine. Such
// values can be masked and tested for equality directly, but shifts and range comparisons need
// host order first.
uint32_t FromOctets(int a, int b, int c, int d) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                              static_cast<uint8_t>(d)};
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

void Octets(uint32_t addr, int out[4]) {
    uint8_t bytes[4];
    std::memcpy(bytes, &addr, 4);
    for (int i = 0; i < 4; ++i) out[i] = bytes[i];
}

const char* kListSeparators = " \t\r\n,;";

}  // namespace

// In the format, "d" reads one integer and any other character must match itself. The result is
// the number of integers stored before the first mismatch, so callers can try several formats in
// turn. Text after the end of the format is not looked at: "d.d" on "1.2xyz" returns 2. The output
// array needs one slot for each "d", and slots past the returned count stay unset.
int T7ScanInts(const char* text, const char* format, int* out) {
    int fields = 0;
    const char* p = text;
    for (const char* f = format; *f != '\0'; ++f) {
        if (*f != 'd') {
            if (*p != *f) return fields;
            ++p;
            continue;
        }
        while (IsBlank(*p)) ++p;
        bool negative = false;
        if (*p == '+' || *p == '-') negative = *p++ == '-';
        if (!IsDigit(*p)) return fields;
        long long value = 0;
        // Further digits are consumed but no longer added once the value exceeds INT_MAX, so the
        // 64-bit value can't overflow. A very long number ends up clamped to the int range and
        // then fails an octet check.
        for (; IsDigit(*p); ++p)
            if (value <= INT_MAX) value = value * 10 + (*p - '0');
        if (negative) value = -value;
        if (value > INT_MAX) value = INT_MAX;
        if (value < INT_MIN) value = INT_MIN;
        out[fields++] = static_cast<int>(value);
    }
    return fields;
}


// ---- byte order and masks ----------------------------------------------------

uint32_t T7HostToNet(uint32_t value) {
    if constexpr (std::endian::native == std::endian::little)
        return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
    else
        return value;
}

// Swapping bytes twice restores the value, so one function serves both directions.
uint32_t T7NetToHost(uint32_t value) { return T7HostToNet(value); }

// The limits are handled before the shift, because shifting a 32-bit value by 32 is undefined. 0
// host bits give a full mask, 8 give 0xFFFFFF00 in host order, and 32 give 0.
uint32_t T7MaskFromHostBits(int hostBits) {
    if (hostBits <= 0) return 0xFFFFFFFFu;
    if (hostBits >= 32) return 0;
    return T7HostToNet(0xFFFFFFFFu << hostBits);
}

// Counts the trailing zero bits in host order. This inverts T7MaskFromHostBits only for contiguous
// masks: 0xFF00FF00 also yields 8, and its inner gap is lost in the text.
int T7MaskToHostBits(uint32_t mask) {
    const uint32_t host = T7NetToHost(mask);
    if (host == 0) return 32;
    return std::countr_zero(host);
}

// ---- IPv4 text -----------------------------------------------------------------

void T7FormatIPv4(uint32_t addr, CBasicString& out) {
    int o[4];
    Octets(addr, o);
    out.Format("%d.%d.%d.%d", o[0], o[1], o[2], o[3]);
}

// Returns 0 on success and -1 on failure, leaving the output untouched then. Blanks or a sign
// before a number and text after the fourth one are tolerated, as the scanner allows them.
int T7ParseIPv4(const char* text, uint8_t out4[4]) {
    if (text == nullptr) return -1;
    int v[4];
    // The count is tested first because the octet check would otherwise read slots the scanner
    // never filled.
    if (T7ScanInts(text, "d.d.d.d", v) < 4 || !AreOctets(v, 4)) return -1;
    for (int i = 0; i < 4; ++i) out4[i] = static_cast<uint8_t>(v[i]);
    return 0;
}

// Returns 1 on success and 0 on failure, the reverse of T7ParseIPv4. Blanks, signs, leading zeros
// and trailing text are all refused; the IPv6 parser uses this for its dotted tail.
int T7ParseIPv4Strict(const char* text, uint8_t out4[4]) {
    if (text == nullptr) return 0;
    uint8_t bytes[4] = {};
    int parts = 0;
    int value = 0;
    bool sawDigit = false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (IsDigit(*p)) {
            if (sawDigit && value == 0) return 0;  // leading zero
            value = value * 10 + (*p - '0');
            if (value > 255) return 0;
            if (!sawDigit) {
                if (++parts > 4) return 0;
                sawDigit = true;
            }
            // The octet is stored again after each digit, so "12" first stores 1 and then 12.
            bytes[parts - 1] = static_cast<uint8_t>(value);
        } else if (*p == '.' && sawDigit) {
            // A dot after the fourth octet is refused here, which also rules out a trailing dot.
            if (parts == 4) return 0;
            value = 0;
            sawDigit = false;
        } else {
            return 0;
        }
    }
    if (parts < 4 || !sawDigit) return 0;
    std::memcpy(out4, bytes, 4);
    return 1;
}

// Accepts a single address, a host-bit suffix, a dotted mask, a "-" range and a "+" count. Mask
// forms set the mask and a count of -1. Range forms set the count and leave the mask alone, so a
// caller that reads it must initialise it. No output changes on an error.
CStatus T7ParseAddrExpr(const char* text, uint32_t& addr, uint32_t& mask, int32_t& count) {
    if (text == nullptr) text = "";
    int v[8];
    // The scanner ignores trailing text, so an address with five dotted numbers would otherwise
    // pass as its first four.
    if (T7ScanInts(text, "d.d.d.d.d", v) == 5) return CStatus(2, "illegal IP-Addr+Num expression: %s", text);
    // A "-" after "/" is the sign of a host-bit count, not a range.
    const bool range = std::strchr(text, '-') != nullptr && T7ScanInts(text, "d.d.d.d/d", v) < 5;
    if (range) {
        if (T7ScanInts(text, "d.d.d.d-d", v) < 5) return CStatus(2, "illegal IP-Addr/Mask expression: %s", text);
        if (!AreOctets(v, 5) || v[4] < v[3]) return CStatus(2, "illegal IP-Addr+Num expression: %s", text);
        addr = FromOctets(v[0], v[1], v[2], v[3]);
        // The count is the distance from the first to the last address: "20-30" in the last octet
        // gives 10. "20-20" gives 0, which is no range to the code that reads it.
        count = v[4] - v[3];
        return CStatus(0);
    }
    if (std::strchr(text, '+') == nullptr) {
        // The dotted mask is tried before the host-bit form, which would take the mask's first
        // octet for a bit count.
        if (T7ScanInts(text, "d.d.d.d/d.d.d.d", v) == 8) {
            if (!AreOctets(v, 8)) return CStatus(2, "illegal IP-Addr/Mask expression: %s", text);
            const uint32_t m = FromOctets(v[4], v[5], v[6], v[7]);
            // Host bits are cleared so that the stored address is the network address that masked
            // comparisons expect.
            addr = FromOctets(v[0], v[1], v[2], v[3]) & m;
            mask = m;
            count = -1;
            return CStatus(0);
        }
        const int n = T7ScanInts(text, "d.d.d.d/d", v);
        if (n < 4) return CStatus(2, "illegal IP-Addr/Mask expression: %s", text);
        // A bare address has 0 host bits, hence a full mask that covers just itself.
        const int bits = n >= 5 ? v[4] : 0;
        // The unsigned cast refuses negative counts with the same test, since -1 becomes a huge
        // number.
        if (static_cast<unsigned>(bits) > 32u) return CStatus(2, "illegal Mask in expression: %s", text);
        if (!AreOctets(v, 4)) return CStatus(2, "illegal IP-Addr/Mask expression: %s", text);
        const uint32_t m = T7MaskFromHostBits(bits);
        addr = FromOctets(v[0], v[1], v[2], v[3]) & m;
        mask = m;
        count = -1;
        return CStatus(0);
    }
    if (T7ScanInts(text, "d.d.d.d+d", v) < 5) return CStatus(2, "illegal IP-Addr/Mask expression: %s", text);
    if (!AreOctets(v, 4) || v[4] < 1) return CStatus(2, "illegal IP-Addr+Num expression: %s", text);
    addr = FromOctets(v[0], v[1], v[2], v[3]);
    // "20+10" and "20-30" in the last octet give the same count of 10.
    count = v[4];
    return CStatus(0);
}

// Writes the text that T7ParseAddrExpr reads back. A count below 1 selects the mask form, and a
// full mask gets no suffix.
int T7FormatAddrExpr(CBasicString& out, uint32_t addr, uint32_t mask, int32_t count) {
    int o[4];
    Octets(addr, o);
    if (count < 1) {
        const int bits = mask == 0 ? 32 : T7MaskToHostBits(mask);
        if (bits == 0)
            out.Format("%d.%d.%d.%d", o[0], o[1], o[2], o[3]);
        else
            out.Format("%d.%d.%d.%d/%d", o[0], o[1], o[2], o[3], bits);
    } else if (static_cast<long long>(o[3]) + count >= 256) {
        // The "-" form can only name a last octet up to 255. Starting at 250 with a count of 10
        // would end at 260, so "+10" is written instead.
        out.Format("%d.%d.%d.%d+%d", o[0], o[1], o[2], o[3], count);
    } else {
        out.Format("%d.%d.%d.%d-%d", o[0], o[1], o[2], o[3], o[3] + count);
    }
    return 0;
}

CStatus T7ParseAddrExprBits(const char* text, uint32_t& addr, int32_t& hostBits, int32_t& count) {
    uint32_t a = 0;
    // Range forms don't set the mask. Starting from a full one makes them come out with 0 host
    // bits.
    uint32_t mask = 0xFFFFFFFFu;
    int32_t c = 0;
    CStatus status = T7ParseAddrExpr(text, a, mask, c);
    if (!status.IsOk()) return status;
    addr = a;
    count = c;
    hostBits = T7MaskToHostBits(mask);
    return status;
}

int T7FormatAddrExprBits(CBasicString& out, uint32_t addr, int32_t hostBits, int32_t count) {
    return T7FormatAddrExpr(out, addr, T7MaskFromHostBits(hostBits), count);
}

// ---- IPv6 text -----------------------------------------------------------------

int T7ParseIPv6(const char* text, uint8_t out16[16]) {
    if (text == nullptr) return -1;
    // The bytes are collected here and copied out only when the whole text is valid. Parsing stops
    // at "/" so that a prefix may follow the address.
    uint8_t work[16] = {};
    int used = 0;   // bytes stored
    int gap = -1;   // where "::" stands
    const char* p = text;
    // A leading colon is valid only as part of "::". The first one is skipped, and the loop then
    // meets the second without digits and records the gap at byte 0.
    if (*p == ':' && *++p != ':') return -1;
    const char* groupStart = p;
    unsigned value = 0;
    bool sawDigit = false;
    for (; *p != '\0' && *p != '/'; ++p) {
        char c = *p;
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        const char* hex = std::strchr("0123456789abcdef", c);
        if (hex != nullptr && c != '\0') {
            value = (value << 4) | static_cast<unsigned>(hex - "0123456789abcdef");
            if (value > 0xFFFF) return -1;
            sawDigit = true;
            continue;
        }
        if (c == ':') {
            // The start of the group is remembered because an IPv4 tail is recognised only at its
            // first dot, after its leading digits have been read as hex.
            groupStart = p + 1;
            if (!sawDigit) {
                // A second "::" would leave the lengths of the two gaps undetermined.
                if (gap >= 0) return -1;
                gap = used;
                continue;
            }
            // A single colon may not end the address; in "1::" the next character is another
            // colon, so that passes.
            if (p[1] == '\0' || p[1] == '/') return -1;
            if (used + 2 > 16) return -1;
            work[used++] = static_cast<uint8_t>(value >> 8);
            work[used++] = static_cast<uint8_t>(value);
            sawDigit = false;
            value = 0;
            continue;
        }
        if (c == '.') {
            // The IPv4 tail runs to the end of the address text.
            const char* end = std::strchr(groupStart, '/');
            const size_t length = end != nullptr ? static_cast<size_t>(end - groupStart) : std::strlen(groupStart);
            char tail[16];
            // The longest dotted address has 15 characters, which fills the buffer together with
            // its terminator. The tail also needs four free bytes.
            if (length >= sizeof tail || used + 4 > 16) return -1;
            std::memcpy(tail, groupStart, length);
            tail[length] = '\0';
            if (T7ParseIPv4Strict(tail, work + used) != 1) return -1;
            used += 4;
            // Clearing the flag keeps the digits before the first dot from being stored again as a
            // hex group below.
            sawDigit = false;
            break;
        }
        return -1;
    }
    if (sawDigit) {
        if (used + 2 > 16) return -1;
        work[used++] = static_cast<uint8_t>(value >> 8);
        work[used++] = static_cast<uint8_t>(value);
    }
    if (gap >= 0) {
        // The gap must stand for at least one group, so "::" next to eight full groups is refused.
        if (used == 16) return -1;
        const int moved = used - gap;
        // The bytes after the gap move to the end and the hole is zeroed. For "1::2", 4 bytes are
        // used and the gap is at 2: bytes 2 and 3 move to 14 and 15, then 12 bytes from 2 on are
        // cleared. The regions can overlap, hence memmove.
        std::memmove(work + 16 - moved, work + gap, static_cast<size_t>(moved));
        std::memset(work + gap, 0, static_cast<size_t>(16 - used));
        used = 16;
    }
    if (used != 16) return -1;
    std::memcpy(out16, work, 16);
    return 0;
}

// With a null buffer the text goes to one static buffer, so it lasts only until the next such
// call. Null is returned when the address is null or the text and its terminator don't fit; a
// buffer that is too small isn't written to.
char* T7FormatIPv6(const uint8_t* addr16, char* buffer, int size) {
    static char s_buffer[65];
    if (addr16 == nullptr) return nullptr;
    if (buffer == nullptr) {
        buffer = s_buffer;
        size = sizeof s_buffer;
    }
    if (size <= 0) return nullptr;
    char text[80];
    static const uint8_t kZero[12] = {};
    const bool mapped = std::memcmp(addr16, kZero, 10) == 0 && addr16[10] == 0xFF && addr16[11] == 0xFF;
    // An address of twelve zero bytes is written with a dotted tail, except "::" and "::1", which
    // go through the group form below.
    const bool compatible = std::memcmp(addr16, kZero, 12) == 0 &&
                            !(addr16[12] == 0 && addr16[13] == 0 && addr16[14] == 0 && addr16[15] <= 1);
    if (mapped || compatible) {
        std::snprintf(text, sizeof text, "::%s%d.%d.%d.%d", mapped ? "ffff:" : "", addr16[12], addr16[13], addr16[14],
                      addr16[15]);
    } else {
        unsigned groups[8];
        for (int i = 0; i < 8; ++i) groups[i] = (static_cast<unsigned>(addr16[2 * i]) << 8) | addr16[2 * i + 1];
        int bestStart = -1;
        int bestLength = 0;
        for (int i = 0; i < 8;) {
            if (groups[i] != 0) {
                ++i;
                continue;
            }
            int j = i;
            while (j < 8 && groups[j] == 0) ++j;
            // The strict comparison keeps the first of several equally long zero runs. A run of
            // one group counts too.
            if (j - i > bestLength) {
                bestStart = i;
                bestLength = j - i;
            }
            i = j;
        }
        int length = 0;
        for (int i = 0; i < 8; ++i) {
            if (i == bestStart) {
                length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), "::");
                // This steps to the last group of the run, and the loop's increment goes past it.
                // The following group gets no colon of its own because "::" already supplies it.
                i += bestLength - 1;
                continue;
            }
            const bool afterGap = bestStart >= 0 && i == bestStart + bestLength;
            length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), "%s%x",
                                    (i == 0 || afterGap) ? "" : ":", groups[i]);
        }
    }
    if (std::strlen(text) + 1 > static_cast<size_t>(size)) return nullptr;
    std::memcpy(buffer, text, std::strlen(text) + 1);
    return buffer;
}

// The prefix is 128 when there is no slash or no number after it, and it is set even if the
// address fails. The number is stored as read; T7IPv6MaskFromPrefix does its own clamping.
int T7ParseIPv6Prefix(const char* text, uint8_t out16[16], int& prefix) {
    prefix = 128;
    if (T7ParseIPv6(text, out16) != 0) return -1;
    const char* slash = std::strchr(text, '/');
    if (slash != nullptr) {
        int n;
        if (T7ScanInts(slash + 1, "d", &n) == 1) prefix = n;
    }
    return 0;
}

char* T7FormatIPv6Prefix(const uint8_t* addr16, int prefix, char* buffer, int size) {
    static char s_buffer[69];
    if (buffer == nullptr) {
        buffer = s_buffer;
        size = sizeof s_buffer;
    }
    char text[65];
    if (T7FormatIPv6(addr16, text, sizeof text) == nullptr) return nullptr;
    const int length = static_cast<int>(std::strlen(text));
    // Room is required for a slash, three digits and the terminator, even when the prefix is then
    // left out.
    if (length + 4 >= size) return nullptr;
    // A full prefix is omitted, which T7ParseIPv6Prefix reads back as 128.
    if (prefix >= 128) {
        std::memcpy(buffer, text, static_cast<size_t>(length) + 1);
        return buffer;
    }
    if (std::snprintf(buffer, static_cast<size_t>(size), "%s/%d", text, prefix) >= size) return nullptr;
    return buffer;
}

void T7IPv6MaskFromPrefix(int prefix, uint8_t mask16[16]) {
    if (prefix < 0) prefix = 0;
    if (prefix > 128) prefix = 128;
    for (int i = 0; i < 16; ++i) {
        // Tells how many prefix bits remain for this byte. A prefix of 20 gives 0xFF twice, then 4
        // bits as 0xF0, then zeros.
        const int bits = prefix - 8 * i;
        mask16[i] = bits >= 8 ? 0xFF : bits <= 0 ? 0 : static_cast<uint8_t>(0xFF << (8 - bits));
    }
}

// Kind 1 uses the first four address bytes and kind 2 all sixteen; any other kind gives an empty
// text. A text too long for the buffer is cut and still terminated.
char* T7FormatResolvedAddress(const T7ResolvedAddress& record, char* buffer, int length) {
    if (buffer == nullptr || length <= 0) return buffer;
    char text[65] = "";
    if (record.kind == 1)
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", record.addr[0], record.addr[1], record.addr[2],
                      record.addr[3]);
    else if (record.kind == 2 && T7FormatIPv6(record.addr, text, sizeof text) == nullptr)
        text[0] = '\0';
    std::snprintf(buffer, static_cast<size_t>(length), "%s", text);
    return buffer;
}

// ---- MAC text ------------------------------------------------------------------

CStatus T7ParseMac(const char* text, uint8_t mac6[6]) {
    if (text == nullptr) return CStatus(2, "Invalid MAC");
    // The values are gathered here first, so the output stays untouched unless all six parse. Text
    // after the sixth is not examined.
    unsigned v[6];
    const char* p = text;
    for (int i = 0; i < 6; ++i) {
        if (i > 0 && *p++ != ':') return CStatus(2, "Invalid MAC");
        // "%x": blanks, an optional sign and "0x", then hex digits.
        while (IsBlank(*p)) ++p;
        bool negative = false;
        if (*p == '+' || *p == '-') negative = *p++ == '-';
        // The "0x" is skipped only when a hex digit follows. Otherwise the 0 is read as the value
        // and the "x" fails as a separator, or is left over after the last field.
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) p += 2;
        if (!std::isxdigit(static_cast<unsigned char>(*p))) return CStatus(2, "Invalid MAC");
        unsigned long value = 0;
        for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
            // Setting bit 0x20 turns upper case into lower case, so "B" and "b" both give 11.
            const int digit = IsDigit(*p) ? *p - '0' : (*p | 0x20) - 'a' + 10;
            if (value <= 0xFFFFFFFFul) value = value * 16 + static_cast<unsigned long>(digit);
        }
        if (negative && value != 0) return CStatus(2, "Invalid MAC");
        if (value > 255) return CStatus(2, "Invalid MAC");
        v[i] = static_cast<unsigned>(value);
    }
    for (int i = 0; i < 6; ++i) mac6[i] = static_cast<uint8_t>(v[i]);
    return CStatus(0);
}

void T7FormatMac(const uint8_t mac6[6], CBasicString& out) {
    out.Format("%02x:%02x:%02x:%02x:%02x:%02x", mac6[0], mac6[1], mac6[2], mac6[3], mac6[4], mac6[5]);
}

// ---- the classic inet_addr forms -----------------------------------------------

uint32_t t7::InetAddrCompat(const char* text) {
    // Failure returns INADDR_NONE, which is also the value of the all-ones broadcast address, so
    // callers can't tell the two apart. inet_aton also takes shortened, octal and hex forms that
    // T7ParseIPv4 doesn't.
    if (text == nullptr) return INADDR_NONE;
    in_addr address{};
    if (inet_aton(text, &address) == 0) return INADDR_NONE;
    return address.s_addr;
}

// ---- CT7IPList -----------------------------------------------------------------

CStatus CT7IPList::Parse(const char* text) {
    // The count grows with each accepted entry, so a failed parse leaves the list holding the
    // entries before the bad one.
    m_count = 0;
    CBasicString all(text != nullptr ? text : "");
    all.SetDelimiters(kListSeparators);
    CBasicString token;
    // The first token is the list type and is mandatory; a type alone makes a valid empty list.
    if (all.NextToken(token) != 0) return CStatus(2, "no list type specified");
    m_type = T7LeadingInt(token.CStr());
    if (m_type > 1) m_type = 0;
    while (all.NextToken(token) == 0) {
        // The limit is tested before the arrays are written, so exactly kMax entries fit.
        if (m_count >= kMax) return CStatus(2, "List too long");
        CBasicString address = token;
        int port = 0;
        const int colon = token.Find(":");
        if (colon >= 0) {
            address = token.Left(colon);
            port = T7LeadingInt(token.CStr() + colon + 1);
        }
        int v[5];
        const int n = T7ScanInts(address.CStr(), "d.d.d.d/d", v);
        if (n < 4 || !AreOctets(v, 4)) return CStatus(2, "invalid ip address '%s'", address.CStr());
        m_addr[m_count] = FromOctets(v[0], v[1], v[2], v[3]);
        m_mask[m_count] = n == 5 ? T7MaskFromHostBits(v[4]) : 0xFFFFFFFFu;
        // A missing port and port 0 both take the default port. Print leaves that port out again.
        m_port[m_count] = port == 0 ? m_defaultPort : static_cast<uint16_t>(port);
        ++m_count;
    }
    return CStatus(0);
}

// Writes the type first and then the entries, in the order Parse expects. It replaces the output
// text, and a full mask or the default port is not shown.
void CT7IPList::Print(CBasicString& out) const {
    out = CBasicString::FromInt(m_type);
    for (int i = 0; i < m_count && i < kMax; ++i) {
        CBasicString entry;
        T7FormatIPv4(m_addr[i], entry);
        out += " ";
        out += entry;
        const int bits = T7MaskToHostBits(m_mask[i]);
        if (bits != 0) out += CBasicString("/%d", bits);
        if (m_port[i] != m_defaultPort) out += CBasicString(":%d", m_port[i]);
    }
}

// ---- CT7IPPairList -------------------------------------------------------------

CStatus CT7IPPairList::Parse(const char* text) {
    m_count = 0;
    CBasicString all(text != nullptr ? text : "");
    all.SetDelimiters(kListSeparators);
    CBasicString token;
    while (all.NextToken(token) == 0) {
        if (m_count >= kMax) return CStatus(2, "List too long");
        const char* t = token.CStr();
        int v[9];
        int first[4];
        int second[4];
        int hostBits = 0;
        int count = -1;
        // The arrow itself contains a "-", so finding one proves nothing; the scan result decides.
        // In a plain pair the number expected after the "-" meets ">" and the scan stops at 4, so
        // the later forms get their turn.
        if (std::strchr(t, '-') != nullptr && T7ScanInts(t, "d.d.d.d-d->d.d.d.d", v) == 9) {
            if (!AreOctets(v, 9)) return CStatus(2, "invalid address: %s", t);
            count = v[4] - v[3];
        } else if (std::strchr(t, '+') != nullptr && T7ScanInts(t, "d.d.d.d+d->d.d.d.d", v) == 9) {
            if (!AreOctets(v, 4) || !AreOctets(v + 5, 4)) return CStatus(2, "invalid address: %s", t);
            // Both range forms store the distance to the last address, so the mapping needn't know
            // which was written.
            count = v[4];
        } else if (T7ScanInts(t, "d.d.d.d/d->d.d.d.d", v) == 9) {
            if (!AreOctets(v, 4) || !AreOctets(v + 5, 4)) return CStatus(2, "invalid address: %s", t);
            hostBits = v[4];
        } else if (T7ScanInts(t, "d.d.d.d->d.d.d.d", v) == 8) {
            if (!AreOctets(v, 8)) return CStatus(2, "invalid address: %s", t);
            // Same layout as the other forms: the second address at 5..8.
            for (int i = 7; i >= 4; --i) v[i + 1] = v[i];
        } else {
            return CStatus(2, "invalid ip pair '%s'", t);
        }
        std::memcpy(first, v, sizeof first);
        std::memcpy(second, v + 5, sizeof second);
        const int i = m_count;
        m_first[i] = FromOctets(first[0], first[1], first[2], first[3]);
        m_second[i] = FromOctets(second[0], second[1], second[2], second[3]);
        m_hostBits[i] = hostBits;
        m_mask[i] = T7HostToNet(0xFFFFFFFFu << (static_cast<unsigned>(hostBits) & 31u));
        m_rangeCount[i] = count;
        ++m_count;
    }
    return CStatus(0);
}

// Appends to the output instead of replacing it, with a blank before every pair, which Parse skips
// as a separator.
void CT7IPPairList::Print(CBasicString& out) const {
    for (int i = 0; i < m_count && i < kMax; ++i) {
        int a[4];
        int b[4];
        Octets(m_first[i], a);
        Octets(m_second[i], b);
        const int count = m_rangeCount[i];
        if (count >= 1) {
            // As for single addresses, "+" is used when the range runs past 255 in the last octet;
            // the wider type keeps the sum from overflowing.
            if (static_cast<long long>(a[3]) + count >= 256)
                out += CBasicString(" %d.%d.%d.%d+%d->%d.%d.%d.%d", a[0], a[1], a[2], a[3], count, b[0], b[1], b[2],
                                    b[3]);
            else
                out += CBasicString(" %d.%d.%d.%d-%d->%d.%d.%d.%d", a[0], a[1], a[2], a[3], a[3] + count, b[0], b[1],
                                    b[2], b[3]);
        } else {
            const int bits = T7MaskToHostBits(m_mask[i]);
            if (bits != 0)
                out += CBasicString(" %d.%d.%d.%d/%d->%d.%d.%d.%d", a[0], a[1], a[2], a[3], bits, b[0], b[1], b[2],
                                    b[3]);
            else
                out += CBasicString(" %d.%d.%d.%d->%d.%d.%d.%d", a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]);
        }
    }
}

namespace {

// Maps `addr` from column `from` to column `to` through pair i; true on a match.
bool MapThrough(uint32_t addr, uint32_t from, uint32_t to, uint32_t mask, int32_t count, uint32_t& result) {
    if (count >= 1) {
        // Ranges are compared in host order, where consecutive addresses are consecutive numbers.
        // Both ends belong to the range, so a count of 10 covers 11 addresses. With 64 bits the
        // upper bound can't wrap.
        const uint64_t host = T7NetToHost(addr);
        const uint64_t low = T7NetToHost(from);
        if (host < low || host > low + static_cast<uint64_t>(count)) return false;
        // The address keeps its distance from the start of the range: with starts 20 and 100, 25
        // becomes 105. Unsigned wraparound makes this work as well when the target lies below the
        // source.
        result = T7HostToNet(T7NetToHost(addr) + (T7NetToHost(to) - T7NetToHost(from)));
        return true;
    }
    // Only a column value without host bits can match here. The address then keeps its own host
    // bits and takes the network of the other column.
    if ((addr & mask) != from) return false;
    result = (addr & ~mask) + to;
    return true;
}

}  // namespace

// Translates from the first column to the second. The earliest matching pair wins, so overlapping
// pairs depend on their order; 0 means no match.
uint32_t CT7IPPairList::MapAddressForward(uint32_t addr) const {
    uint32_t result = 0;
    for (int i = 0; i < m_count && i < kMax; ++i)
        if (MapThrough(addr, m_first[i], m_second[i], m_mask[i], m_rangeCount[i], result)) return result;
    return 0;
}

// The inverse lookup, from the second column to the first. The mask and count of a pair apply to
// both columns, so the ranges on either side are equally long. Callers take 0 as no match.
uint32_t CT7IPPairList::MapAddress(uint32_t addr) const {
    uint32_t result = 0;
    for (int i = 0; i < m_count && i < kMax; ++i)
        if (MapThrough(addr, m_second[i], m_first[i], m_mask[i], m_rangeCount[i], result)) return result;
    return 0;
}
