// Every address parser of the rule-set model on the same bytes: IPv4
// expressions (with and without host bits), dotted quads, IPv6 with prefix,
// MAC texts, IP target lists, address-pair lists, the classic inet_addr
// forms and proxy-ARP addresses. Whatever a parser accepts must print to a
// text that reads back to the same value.

#include "transobj7/proxyarpobj7.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A single void expression, so it can stand under an if without braces; unlike assert it also
// stays active when NDEBUG is defined.
#define Check(condition) \
    ((condition) ? static_cast<void>(0) : (std::fprintf(stderr, "check failed: %s\n", #condition), std::abort()))

bool Contiguous(uint32_t mask) {
    const uint32_t host = T7NetToHost(mask);
    return ((~host + 1) & ~host) == 0 || host == 0;  // ones then zeros
}

void Expressions(const char* text) {
    uint32_t addr = 0, mask = 0xFFFFFFFFu;
    int32_t count = -1;
    if (T7ParseAddrExpr(text, addr, mask, count).IsOk()) {
        CBasicString out;
        (void)T7FormatAddrExpr(out, addr, mask, count);
        uint32_t addr2 = 0, mask2 = 0xFFFFFFFFu;
        int32_t count2 = -1;
        Check(T7ParseAddrExpr(out.CStr(), addr2, mask2, count2).IsOk());
        Check(addr2 == addr);
        // A count of 1 or more must survive the round trip, and the mask is then not compared.
        // Below 1 the mask must survive instead, but only if it is contiguous.
        if (count >= 1) Check(count2 == count);
        if (count < 1 && Contiguous(mask)) Check(mask2 == mask);
    }
    int32_t bits = 0;
    // Overwrites addr and count, so it has to follow the round trip above.
    if (T7ParseAddrExprBits(text, addr, bits, count).IsOk()) Check(bits >= 0 && bits <= 32);
    uint8_t quad[4];
    const int loose = T7ParseIPv4(text, quad);
    // Success is 1 for the strict parser but 0 for the loose one: whatever the strict one takes,
    // the loose one must take too.
    if (T7ParseIPv4Strict(text, quad) == 1) Check(loose == 0);
}

void IPv6(const char* text) {
    uint8_t addr[16];
    int prefix = 0;
    if (T7ParseIPv6Prefix(text, addr, prefix) != 0) return;
    char buffer[80];
    const char* out = T7FormatIPv6(addr, buffer, sizeof buffer);
    Check(out != nullptr);
    uint8_t again[16];
    Check(T7ParseIPv6(out, again) == 0);
    // All 16 bytes are compared, so address bits beyond the prefix must survive as well.
    Check(std::memcmp(addr, again, 16) == 0);
    (void)T7FormatIPv6Prefix(addr, prefix);
    uint8_t mask[16];
    T7IPv6MaskFromPrefix(prefix, mask);
}

void Mac(const char* text) {
    uint8_t mac[6];
    if (!T7ParseMac(text, mac).IsOk()) return;
    CBasicString out;
    T7FormatMac(mac, out);
    uint8_t again[6];
    Check(T7ParseMac(out.CStr(), again).IsOk());
    Check(std::memcmp(mac, again, 6) == 0);
}

void Lists(const char* text) {
    CT7IPList list;
    const CStatus listed = list.Parse(text);
    // Holds after a refused parse too, whatever the list kept.
    Check(list.m_count >= 0 && list.m_count <= CT7IPList::kMax);
    if (listed.IsOk()) {
        CBasicString once, twice;
        list.Print(once);
        CT7IPList again;
        Check(again.Parse(once.CStr()).IsOk());
        again.Print(twice);
        CT7IPList third;
        Check(third.Parse(twice.CStr()).IsOk());
        CBasicString thrice;
        third.Print(thrice);
        // Compares the second and third prints, so the first may still differ from them.
        Check(thrice == twice);
    }

    CT7IPPairList pairs;
    const CStatus paired = pairs.Parse(text);
    // Must come before the loop, which uses the count as its index bound even when the parse was
    // refused.
    Check(pairs.m_count >= 0 && pairs.m_count <= CT7IPPairList::kMax);
    for (int i = 0; i < pairs.m_count; ++i) {
        (void)pairs.MapAddressForward(pairs.m_first[i]);
        (void)pairs.MapAddress(pairs.m_second[i]);
    }
    if (paired.IsOk()) {
        CBasicString once, twice;
        pairs.Print(once);
        CT7IPPairList again;
        Check(again.Parse(once.CStr()).IsOk());
        again.Print(twice);
        Check(again.m_count == pairs.m_count);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Points into text, which supplies the closing zero that data need not have.
    const char* c = text.c_str();  // stops at the first zero byte, like the model's texts
    Expressions(c);
    IPv6(c);
    Mac(c);
    Lists(c);
    (void)InetAddrCompat(c);

    CT7PARP parp;
    if (parp.SetAddress(c).IsOk()) {
        CT7PARP again;
        Check(again.SetAddress(parp.GetName()).IsOk());
        Check(std::strcmp(again.GetName(), parp.GetName()) == 0);
    }
    return 0;
}
