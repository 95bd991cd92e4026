// The address layer: IPv4 expressions and their four printed forms, IPv6
// parsing (cross-checked against inet_pton) and our own formatting, MAC
// texts, the two fixed-size lists with their mappings, and the classic
// inet_addr forms.

#include "T7ObjTest.h"

#include "base/RunProgram.h"
#include "transobj7/t7addr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Returns the address in network byte order, as in_addr holds it, so it compares directly with the
// words the address layer stores. The value comes from the platform's inet_pton and not from the
// code under test. A bad literal records a failure here and the test goes on.
uint32_t A(const char* dotted) {
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, dotted, &a), 1) << dotted;
    return a.s_addr;
}

// Each case's text parsed into a fresh list of type L: the error (or none),
// the count of entries kept and the printed form.
template <typename L, typename Case, size_t N>
void ExpectParsedAndPrinted(const Case (&cases)[N]) {
    // A null error means that success is expected. Count and printed form are checked after an
    // error as well, because the lists keep the entries read before the bad one: a failure on the
    // second address still leaves a count of 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        L list;
        const CStatus status = list.Parse(c.text);
        if (c.error == nullptr) {
            EXPECT_TRUE(status.IsOk()) << t7objtest::NewestMessage(status);
        } else {
            EXPECT_EQ(t7objtest::NewestMessage(status), c.error);
        }
        EXPECT_EQ(list.m_count, c.count);
        CBasicString out;
        list.Print(out);
        EXPECT_STREQ(out.CStr(), c.printed);
    }
}

// ---- IPv4 expressions ----------------------------------------------------------

struct ExprCase {
    const char* text;
    const char* addr;     // expected address (null: error)
    const char* mask;     // expected mask; null: the mask is left as it was
    int count;
    const char* printed;  // normalised text, or the expected error message
};

const ExprCase kExprCases[] = {
    {"10.1.2.3", "10.1.2.3", "255.255.255.255", -1, "10.1.2.3"},
    {"10.1.2.3/8", "10.1.2.0", "255.255.255.0", -1, "10.1.2.0/8"},
    {"10.0.0.0/0", "10.0.0.0", "255.255.255.255", -1, "10.0.0.0"},
    // 32 host bits leave no network bits: the whole space.
    {"10.0.0.0/32", "0.0.0.0", "0.0.0.0", -1, "0.0.0.0/32"},
    {"10.0.0.0/33", nullptr, nullptr, 0, "illegal Mask in expression: 10.0.0.0/33"},
    {"10.0.0.0/-1", nullptr, nullptr, 0, "illegal Mask in expression: 10.0.0.0/-1"},
    {"10.1.2.3/255.255.0.0", "10.1.0.0", "255.255.0.0", -1, "10.1.0.0/16"},
    {"10.1.2.3/255.0.255.0", "10.0.2.0", "255.0.255.0", -1, "10.0.2.0/8"},
    {"10.1.2.3/255.256.0.0", nullptr, nullptr, 0, "illegal IP-Addr/Mask expression: 10.1.2.3/255.256.0.0"},
    {"10.0.0.5-8", "10.0.0.5", nullptr, 3, "10.0.0.5-8"},
    {"10.0.0.5-5", "10.0.0.5", nullptr, 0, "10.0.0.5"},
    {"10.0.0.5-3", nullptr, nullptr, 0, "illegal IP-Addr+Num expression: 10.0.0.5-3"},
    {"10.0.0.5-256", nullptr, nullptr, 0, "illegal IP-Addr+Num expression: 10.0.0.5-256"},
    {"10.0.0.5-", nullptr, nullptr, 0, "illegal IP-Addr/Mask expression: 10.0.0.5-"},
    {"10.0.0.5+3", "10.0.0.5", nullptr, 3, "10.0.0.5-8"},
    {"10.0.0.250+10", "10.0.0.250", nullptr, 10, "10.0.0.250+10"},
    {"10.0.0.250-255", "10.0.0.250", nullptr, 5, "10.0.0.250-255"},
    {"10.0.0.1+0", nullptr, nullptr, 0, "illegal IP-Addr+Num expression: 10.0.0.1+0"},
    {"10.0.0.1+", nullptr, nullptr, 0, "illegal IP-Addr/Mask expression: 10.0.0.1+"},
    {"1.2.3.4.5", nullptr, nullptr, 0, "illegal IP-Addr+Num expression: 1.2.3.4.5"},
    {"1.2.3", nullptr, nullptr, 0, "illegal IP-Addr/Mask expression: 1.2.3"},
    {"256.1.1.1", nullptr, nullptr, 0, "illegal IP-Addr/Mask expression: 256.1.1.1"},
    {"", nullptr, nullptr, 0, "illegal IP-Addr/Mask expression: "},
    {"1.2.3.4 trailing", "1.2.3.4", "255.255.255.255", -1, "1.2.3.4"},
    {"99999999999.1.1.1", nullptr, nullptr, 0, "illegal IP-Addr/Mask expression: 99999999999.1.1.1"},
};

TEST(IpAddr, ExpressionsParseAndPrintInTheirNormalForm) {
    for (const ExprCase& c : kExprCases) {
        SCOPED_TRACE(c.text);
        // Marker values that none of the cases produces, so a store on the error path, or a mask
        // written by a range form, shows up in the comparisons below.
        uint32_t addr = 0x01010101u;
        uint32_t mask = 0x02020202u;
        int32_t count = 77;
        const CStatus status = T7ParseAddrExpr(c.text, addr, mask, count);
        if (c.addr == nullptr) {
            // A refused expression gives code 2, and the message quotes the whole text, not just
            // the bad part.
            EXPECT_EQ(status.Code(), 2);
            EXPECT_EQ(t7objtest::NewestMessage(status), c.printed);
            EXPECT_EQ(addr, 0x01010101u);  // nothing stored on error
            EXPECT_EQ(mask, 0x02020202u);
            EXPECT_EQ(count, 77);
            continue;
        }
        ASSERT_TRUE(status.IsOk()) << t7objtest::NewestMessage(status);
        EXPECT_EQ(addr, A(c.addr));
        // A range form does not touch the mask, so the marker must still be there.
        EXPECT_EQ(mask, c.mask != nullptr ? A(c.mask) : 0x02020202u);
        EXPECT_EQ(count, c.count);
        CBasicString out;
        // After a range the mask variable still holds the marker, so the formatter is given the
        // all-ones mask of a single address instead. A return value of 0 is its success.
        EXPECT_EQ(T7FormatAddrExpr(out, addr, c.mask != nullptr ? mask : 0xFFFFFFFFu, count), 0);
        EXPECT_STREQ(out.CStr(), c.printed);
    }
}

TEST(IpAddr, HostBitsAndMasks) {
    // Host bits are clamped to 0 to 32 before the mask is built: -5 acts like 0 and gives all
    // ones, 40 acts like 32 and gives zero.
    EXPECT_EQ(T7MaskFromHostBits(0), 0xFFFFFFFFu);
    EXPECT_EQ(T7MaskFromHostBits(-5), 0xFFFFFFFFu);
    EXPECT_EQ(T7MaskFromHostBits(8), A("255.255.255.0"));
    EXPECT_EQ(T7MaskFromHostBits(32), 0u);
    EXPECT_EQ(T7MaskFromHostBits(40), 0u);
    EXPECT_EQ(T7MaskToHostBits(A("255.255.0.0")), 16);
    EXPECT_EQ(T7MaskToHostBits(0), 32);
    EXPECT_EQ(T7MaskToHostBits(A("255.0.255.0")), 8);  // lowest set bit
    EXPECT_EQ(T7HostToNet(0x0A000001u), A("10.0.0.1"));
    EXPECT_EQ(T7NetToHost(A("10.0.0.1")), 0x0A000001u);

    uint32_t addr = 0;
    int32_t bits = -7;
    int32_t count = 0;
    ASSERT_TRUE(T7ParseAddrExprBits("10.1.2.3/8", addr, bits, count).IsOk());
    EXPECT_EQ(bits, 8);
    // bits still holds 8 from the call before, so the 0 proves that a range form stores it. That
    // differs from T7ParseAddrExpr, which leaves its mask alone for a range.
    ASSERT_TRUE(T7ParseAddrExprBits("10.1.2.3+4", addr, bits, count).IsOk());
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(count, 4);
    CBasicString out;
    T7FormatAddrExprBits(out, A("10.1.0.0"), 16, -1);
    EXPECT_STREQ(out.CStr(), "10.1.0.0/16");
}

TEST(IpAddr, StrictAndLooseDottedQuads) {
    // The two parsers report in opposite ways: the loose one returns 0 for success and -1 for
    // failure, the strict one 1 for success and 0 for failure. Swapping one for the other without
    // turning the check round inverts the result.
    struct Case {
        const char* text;
        int loose;   // T7ParseIPv4
        int strict;  // T7ParseIPv4Strict
    } const cases[] = {
        {"1.2.3.4", 0, 1},       {"1.2.3.4x", 0, 0},  {"01.2.3.4", 0, 0}, {"0.0.0.0", 0, 1},
        {"1.2.3", -1, 0},        {"1.2.3.4.", 0, 0},  {"1..3.4", -1, 0},  {"255.255.255.256", -1, 0},
        {"", -1, 0},             {"1.2.3.4.5", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t out[4] = {};
        EXPECT_EQ(T7ParseIPv4(c.text, out), c.loose);
        EXPECT_EQ(T7ParseIPv4Strict(c.text, out), c.strict);
    }
    CBasicString out;
    T7FormatIPv4(A("192.168.0.1"), out);
    EXPECT_STREQ(out.CStr(), "192.168.0.1");
}

// ---- IPv6 ------------------------------------------------------------------------

struct V6Case {
    const char* text;
    const char* printed;  // null: the parse fails
    // 128 when the text has no prefix, and also when the part after the slash is not a number, as
    // in fe80::/abc.
    int prefix;
};

// The longest run of zero groups becomes "::", and of two equally long runs the first is taken, so
// 1:0:0:2:3:0:0:4 prints as 1::2:3:0:0:4. A single zero group is shortened too, which is why the
// expected texts are written out here and not taken from inet_ntop. A prefix of 128 is left out of
// the print, and IPv4-style endings keep their dotted form.
const V6Case kV6Cases[] = {
    {"::", "::", 128},
    {"::1", "::1", 128},
    {"1:0:2:3:4:5:6:7", "1::2:3:4:5:6:7", 128},
    {"1:0:0:2:0:0:0:3", "1:0:0:2::3", 128},
    {"1:0:0:2:3:0:0:4", "1::2:3:0:0:4", 128},
    {"2001:DB8::", "2001:db8::", 128},
    {"2001:db8::/48", "2001:db8::/48", 48},
    {"2001:db8::1/128", "2001:db8::1", 128},
    {"fe80::/abc", "fe80::", 128},
    {"::ffff:1.2.3.4", "::ffff:1.2.3.4", 128},
    {"::1.2.3.4", "::1.2.3.4", 128},
    {"::ffff:10.0.0.1/96", "::ffff:10.0.0.1/96", 96},
    {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8", 128},
    {"0001:0002::000a", "1:2::a", 128},
    {"1::2::3", nullptr, 0},
    {":1::", nullptr, 0},
    {"1:2:3:4:5:6:7:8:9", nullptr, 0},
    {"1:2:3:4:5:6:7", nullptr, 0},
    {"1:2:3:4:5:6:7:8::", nullptr, 0},
    {"1:", nullptr, 0},
    {"12345::", nullptr, 0},
    {"g::", nullptr, 0},
    {"::1.2.3", nullptr, 0},
    {"::01.2.3.4", nullptr, 0},
    {"", nullptr, 0},
};

TEST(IpAddr, IPv6ParsesLikeInetPtonAndPrintsItsOwnForm) {
    for (const V6Case& c : kV6Cases) {
        SCOPED_TRACE(c.text);
        uint8_t ours[16];
        // A filler byte, so that a failed parse that had already written some groups would be
        // seen.
        std::memset(ours, 0xAB, sizeof ours);
        int prefix = -1;
        const int rc = T7ParseIPv6Prefix(c.text, ours, prefix);
        // inet_pton reads the address part only.
        std::string address = c.text;
        // Without a slash, find returns npos and substr then keeps the whole text.
        address = address.substr(0, address.find('/'));
        in6_addr theirs{};
        const int pton = inet_pton(AF_INET6, address.c_str(), &theirs);
        if (c.printed == nullptr) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(ours[0], 0xAB);  // untouched
            // inet_pton answers 0 for malformed text and -1 for an unknown family, so 0 confirms
            // that the platform rejects the same text.
            EXPECT_EQ(pton, 0);
            continue;
        }
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(pton, 1);
        // Both sides hold the 16 bytes in network order, so a plain byte comparison is enough.
        EXPECT_EQ(std::memcmp(ours, &theirs, 16), 0);
        EXPECT_EQ(prefix, c.prefix);
        char buffer[80];
        ASSERT_NE(T7FormatIPv6Prefix(ours, prefix, buffer, sizeof buffer), nullptr);
        EXPECT_STREQ(buffer, c.printed);
    }
}

TEST(IpAddr, IPv6FormatterBuffersAndMasks) {
    uint8_t addr[16];
    ASSERT_EQ(T7ParseIPv6("1234:5678:9abc:def0:1234:5678:9abc:def0", addr), 0);
    // Eight groups of four digits and seven colons make 39 characters, so 40 bytes is the smallest
    // buffer that works. A buffer that is too small gives null, not a shortened text.
    char small[39];
    EXPECT_EQ(T7FormatIPv6(addr, small, sizeof small), nullptr);  // 39 characters + terminator
    char exact[40];
    EXPECT_STREQ(T7FormatIPv6(addr, exact, sizeof exact), "1234:5678:9abc:def0:1234:5678:9abc:def0");
    EXPECT_STREQ(T7FormatIPv6(addr), "1234:5678:9abc:def0:1234:5678:9abc:def0");  // static buffer
    EXPECT_EQ(T7FormatIPv6(nullptr), nullptr);
    // The check reserves four characters for the prefix whatever its real length: 39 + 4 = 43 is
    // not below 43, so this is refused although "/64" and the terminator would fit exactly. A
    // full-length address needs 44 bytes.
    char withPrefix[43];
    EXPECT_EQ(T7FormatIPv6Prefix(addr, 64, withPrefix, sizeof withPrefix), nullptr);  // length + 4 not below size
    EXPECT_STREQ(T7FormatIPv6Prefix(addr, 64), "1234:5678:9abc:def0:1234:5678:9abc:def0/64");

    uint8_t mask[16];
    // 20 bits are two full bytes and the upper four bits of the third, hence ff ff f0. The bytes
    // of expected that are not listed are zero by initialization.
    T7IPv6MaskFromPrefix(20, mask);
    const uint8_t expected[16] = {0xff, 0xff, 0xf0};
    EXPECT_EQ(std::memcmp(mask, expected, 16), 0);
    // Prefixes outside the range are clamped: 300 acts as 128 and sets the last byte, -4 acts as 0
    // and clears the first.
    T7IPv6MaskFromPrefix(300, mask);
    EXPECT_EQ(mask[15], 0xff);
    T7IPv6MaskFromPrefix(-4, mask);
    EXPECT_EQ(mask[0], 0);

    // kind chooses how addr is read: 1 takes the first four bytes as IPv4, 2 takes sixteen as
    // IPv6, and the unknown kind 9 gives an empty text. The bytes not set here must start as zero
    // for the expected texts to hold.
    T7ResolvedAddress v4;
    v4.kind = 1;
    v4.addr[0] = 10;
    v4.addr[3] = 7;
    T7ResolvedAddress v6;
    v6.kind = 2;
    v6.addr[15] = 1;
    T7ResolvedAddress other;
    other.kind = 9;
    char out[8];
    EXPECT_STREQ(T7FormatResolvedAddress(v4, out, sizeof out), "10.0.0.");  // cut to the caller's length
    char big[64];
    EXPECT_STREQ(T7FormatResolvedAddress(v4, big, sizeof big), "10.0.0.7");
    EXPECT_STREQ(T7FormatResolvedAddress(v6, big, sizeof big), "::1");
    EXPECT_STREQ(T7FormatResolvedAddress(other, big, sizeof big), "");
}

// ---- MAC -------------------------------------------------------------------------

TEST(IpAddr, MacTexts) {
    // Six hexadecimal bytes of one or two digits, in either case, separated by colons. 100 does
    // not fit a byte, and dashes are not taken as separators.
    struct Case {
        const char* text;
        const char* printed;  // null: "Invalid MAC"
    } const cases[] = {
        {"1:2:3:4:5:6", "01:02:03:04:05:06"},
        {"00:1A:2b:c:dd:FF", "00:1a:2b:0c:dd:ff"},
        {"00:11:22:33:44", nullptr},
        {"1:2:3:4:5:100", nullptr},
        {"1:2:3:4:5:zz", nullptr},
        {"1-2-3-4-5-6", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Filled with 9 so that a refused text can be shown to leave the caller's bytes alone. In
        // 1:2:3:4:5:zz the first five bytes are valid and still must not be stored.
        uint8_t mac[6] = {9, 9, 9, 9, 9, 9};
        const CStatus status = T7ParseMac(c.text, mac);
        if (c.printed == nullptr) {
            EXPECT_EQ(status.Code(), 2);
            EXPECT_EQ(t7objtest::NewestMessage(status), "Invalid MAC");
            EXPECT_EQ(mac[0], 9);
            continue;
        }
        ASSERT_TRUE(status.IsOk());
        CBasicString out;
        // Printing pads each byte to two lower-case digits, so text that was read does not have to
        // come back character for character.
        T7FormatMac(mac, out);
        EXPECT_STREQ(out.CStr(), c.printed);
    }
}

// ---- lists -----------------------------------------------------------------------

TEST(IpAddr, IpListParseAndPrint) {
    struct Case {
        const char* text;
        const char* error;    // null: OK
        int count;            // entries held afterwards
        const char* printed;  // Print after the parse
    } const cases[] = {
        {"1 10.0.0.1 10.1.0.0/16:8080", nullptr, 2, "1 10.0.0.1 10.1.0.0/16:8080"},
        {"1,10.0.0.1:0;;10.0.0.2", nullptr, 2, "1 10.0.0.1 10.0.0.2"},
        {"2 10.0.0.1", nullptr, 1, "0 10.0.0.1"},
        {"-3", nullptr, 0, "-3"},
        {"", "no list type specified", 0, "0"},
        {" \t,", "no list type specified", 0, "0"},
        {"1 10.0.0.1 10.0.0.300 10.0.0.3", "invalid ip address '10.0.0.300'", 1, "1 10.0.0.1"},
        {"1 host:80", "invalid ip address 'host'", 0, "1"},
    };
    ExpectParsedAndPrinted<CT7IPList>(cases);

    // The default port: stored for an entry without one, left out when printing.
    CT7IPList withDefault;
    // Must be set before Parse, which fills it in for the entry written with port 0. Print then
    // leaves out port 25 whether it was filled in or given in the text, and keeps 26.
    withDefault.m_defaultPort = 25;
    ASSERT_TRUE(withDefault.Parse("0 10.0.0.1:0 10.0.0.2:25 10.0.0.3:26").IsOk());
    EXPECT_EQ(withDefault.m_port[0], 25);
    CBasicString out;
    withDefault.Print(out);
    EXPECT_STREQ(out.CStr(), "0 10.0.0.1 10.0.0.2 10.0.0.3:26");

    std::string full = "1";
    // 33 addresses, one more than the list holds. The last one is refused and the first 32 stay.
    for (int i = 0; i < 33; ++i) full += " 10.0.0." + std::to_string(i + 1);
    CT7IPList tooLong;
    EXPECT_EQ(t7objtest::NewestMessage(tooLong.Parse(full.c_str())), "List too long");
    EXPECT_EQ(tooLong.m_count, 32);
    CT7IPList copy = tooLong;  // a value: copies every field
    EXPECT_EQ(copy.m_addr[31], A("10.0.0.32"));
}

TEST(IpAddr, PairListParsePrintAndMapBothWays) {
    // Print puts a blank before each pair, the first included, so the expected texts start with
    // one. /32 names a single address here, unlike in kExprCases, where it covers the whole space;
    // smaller numbers still count host bits. An error keeps the pairs read before it.
    struct Case {
        const char* text;
        const char* error;    // null: OK
        int count;
        const char* printed;
    } const cases[] = {
        {"10.0.0.1-5->192.168.0.10", nullptr, 1, " 10.0.0.1-5->192.168.0.10"},
        {"10.0.0.1+4->192.168.0.10", nullptr, 1, " 10.0.0.1-5->192.168.0.10"},
        {"10.0.0.250+10->1.1.1.1", nullptr, 1, " 10.0.0.250+10->1.1.1.1"},
        {"10.0.0.0/8->192.168.1.0, 10.0.0.1->10.0.0.9", nullptr, 2,
         " 10.0.0.0/8->192.168.1.0 10.0.0.1->10.0.0.9"},
        {"10.0.0.1/32->10.0.0.9", nullptr, 1, " 10.0.0.1->10.0.0.9"},
        {"", nullptr, 0, ""},
        {"10.0.0.1->10.0.0.2 garbage", "invalid ip pair 'garbage'", 1, " 10.0.0.1->10.0.0.2"},
        {"10.0.0.300->10.0.0.2", "invalid address: 10.0.0.300->10.0.0.2", 0, ""},
        {"10.0.0.1-300->10.0.0.2", "invalid address: 10.0.0.1-300->10.0.0.2", 0, ""},
        {"10.0.0.1->10.0.0.2", nullptr, 1, " 10.0.0.1->10.0.0.2"},
    };
    ExpectParsedAndPrinted<CT7IPPairList>(cases);

    struct MapCase {
        const char* pairs;
        const char* addr;
        const char* forward;  // "0.0.0.0": no match
        const char* back;
    } const maps[] = {
        {"10.0.0.1-5->192.168.0.10", "10.0.0.3", "192.168.0.12", "0.0.0.0"},
        {"10.0.0.1-5->192.168.0.10", "192.168.0.14", "0.0.0.0", "10.0.0.5"},
        {"10.0.0.1-5->192.168.0.10", "10.0.0.6", "0.0.0.0", "0.0.0.0"},
        {"10.0.0.1/32->10.0.0.9", "10.0.0.1", "10.0.0.9", "0.0.0.0"},
        {"10.0.0.1/32->10.0.0.9", "10.0.0.2", "0.0.0.0", "0.0.0.0"},
        {"10.0.0.1/32->10.0.0.9", "10.0.0.9", "0.0.0.0", "10.0.0.1"},
        {"10.1.0.0/16->172.16.0.0", "10.1.2.3", "172.16.2.3", "0.0.0.0"},
        {"10.1.0.0/16->172.16.0.0", "172.16.9.8", "0.0.0.0", "10.1.9.8"},
        {"10.0.0.0/8->1.1.1.0 10.0.0.0/8->2.2.2.0", "10.0.0.4", "1.1.1.4", "0.0.0.0"},  // first wins
        {"10.0.0.254+3->10.0.1.0", "10.0.1.1", "10.0.1.3", "10.0.0.255"},  // across the octet
    };
    for (const auto& m : maps) {
        SCOPED_TRACE(std::string(m.pairs) + " " + m.addr);
        CT7IPPairList list;
        ASSERT_TRUE(list.Parse(m.pairs).IsOk());
        EXPECT_EQ(list.MapAddressForward(A(m.addr)), A(m.forward));
        // Despite its plain name, MapAddress goes from the right side of the pair to the left. No
        // match gives 0 in either direction.
        EXPECT_EQ(list.MapAddress(A(m.addr)), A(m.back));
    }

    std::string full;
    // 129 pairs against a capacity of 128, so the last one must be refused and the earlier ones
    // kept.
    for (int i = 0; i < 129; ++i) full += " 10.0.0.1->10.0.0." + std::to_string(i % 250);
    CT7IPPairList tooLong;
    EXPECT_EQ(t7objtest::NewestMessage(tooLong.Parse(full.c_str())), "List too long");
    EXPECT_EQ(tooLong.m_count, 128);
}

// ---- inet_addr forms -------------------------------------------------------------

TEST(IpAddr, InetAddrCompatReadsTheClassicForms) {
    struct Case {
        const char* text;
        const char* expected;  // null: all ones
    } const cases[] = {
        {"1.2.3.4", "1.2.3.4"},     {"10", "0.0.0.10"},         {"10.1", "10.0.0.1"},
        {"10.1.2", "10.1.0.2"},     {"0x0a.0.0.1", "10.0.0.1"}, {"010.0.0.1", "8.0.0.1"},
        {"1.2.3.4 junk", "1.2.3.4"}, {"", nullptr},             {"abc", nullptr},
        {"256.1.1.1", nullptr},     {"1.2.3.4/24", nullptr},    {"1.2.3.4x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(InetAddrCompat(c.text), c.expected != nullptr ? A(c.expected) : 0xFFFFFFFFu);
    }
    EXPECT_EQ(t7::InetAddrCompat(nullptr), 0xFFFFFFFFu);
}

// ---- the developer tool ----------------------------------------------------------

TEST(IpAddr, ToolPrintsTheNormalisedTextOrTheRefusal) {
    // Exit code 0 goes with the normalised text, 2 with a refused value and its message in the
    // captured output, and 1 with a wrong call, which prints nothing there. For --pair the tool
    // drops the leading blank that the list's own Print writes.
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
    } const cases[] = {
        {{"10.0.0.5+3"}, 0, "10.0.0.5-8\n"},
        {{"10.1.2.3/8"}, 0, "10.1.2.0/8\n"},
        {{"1.2.3.4.5"}, 2, "code 2: illegal IP-Addr+Num expression: 1.2.3.4.5\n"},
        {{"--v6", "2001:0DB8:0:0::/48"}, 0, "2001:db8::/48\n"},
        {{"--v6", "1::2::3"}, 2, "code 2: Invalid IPV6 address\n"},
        {{"--mac", "1:2:3:4:5:6"}, 0, "01:02:03:04:05:06\n"},
        {{"--mac", "1:2:3:4:5"}, 2, "code 2: Invalid MAC\n"},
        {{"--pair", "10.0.0.1+4->192.168.0.10 10.0.0.0/8->1.0.0.0"}, 0, "10.0.0.1-5->192.168.0.10 10.0.0.0/8->1.0.0.0\n"},
        {{"--pair", "10.0.0.1->10.0.0.300"}, 2, "code 2: invalid address: 10.0.0.1->10.0.0.300\n"},
        {{"--list", "1,10.0.0.1:80;10.1.0.0/16"}, 0, "1 10.0.0.1:80 10.1.0.0/16\n"},
        {{"--list", ""}, 2, "code 2: no list type specified\n"},
        {{"--nonsense", "x"}, 1, ""},
        {{}, 1, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {TABULON_T7TOOL, "addr"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const testutil::ProgramResult result = testutil::RunProgram(arguments);
        // back() on an empty vector is undefined, so the case without arguments gets a fixed
        // label.
        SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments.back());
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
    }
}

}  // namespace
