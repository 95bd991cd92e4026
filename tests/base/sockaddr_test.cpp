/*
 * Pins down how socket addresses are turned from text into sockaddr bytes and back, mostly through
 * tables whose rows go in as text and are read back through Family, Port, ToString or the raw
 * sockaddr. Three parsers of different strictness stand side by side: CSockAddrStorage and
 * IPAddrFromText refuse loose IPv4 forms, while CSockAddrIN accepts them as inet_aton does. They
 * also differ after a refusal, since CSockAddrStorage keeps its old address and CSockAddrIN falls
 * back to 255.255.255.255. The later tests cover what happens between classes: Create choosing one
 * from raw bytes, Assign, Equals and copying. The tests share no state, so they can run in any
 * order.
 */
#include "mp2iolib/SockAddr.h"

#include <arpa/inet.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// The preset word survives when GetHostText leaves its argument alone, so callers can tell
// "nothing written" from an empty host.
std::string Host(const CSockAddr& address) {
    CBasicString text("unchanged");
    address.GetHostText(text);
    return text.CStr();
}

TEST(SockAddrStorage, ParsesTrimmedTextsOfEitherFamily) {
    struct Case {
        const char* text;
        int family;
        int port;
        const char* printed;
    };
    // The host part is strict but the port is read leniently: digits count up to the first other
    // character, so "80x" gives 80 and "abc" or nothing gives 0. A bare IPv6 text is taken whole
    // as the host, which is why "::1" has port 0 and a port needs the brackets.
    const Case cases[] = {
        {"10.0.0.1:807", kFamIPv4, 807, "10.0.0.1:807"},
        {" [fe80::1]:443\r\n", kFamIPv6, 443, "[fe80::1]:443"},
        {"::1", kFamIPv6, 0, "[::1]:0"},
        {"10.0.0.1", kFamIPv4, 0, "10.0.0.1:0"},
        {"10.0.0.1:", kFamIPv4, 0, "10.0.0.1:0"},
        {"10.0.0.1:abc", kFamIPv4, 0, "10.0.0.1:0"},
        {"10.0.0.1:80x", kFamIPv4, 80, "10.0.0.1:80"},
        {"\t127.0.0.1:65535 ", kFamIPv4, 65535, "127.0.0.1:65535"},
        {"[::ffff:10.0.0.1]:8080", kFamIPv6, 8080, "[::ffff:10.0.0.1]:8080"},
        {"[2001:db8::1]", kFamIPv6, 0, "[2001:db8::1]:0"},
        {"[::1]:", kFamIPv6, 0, "[::1]:0"},
        {"[::1]x99", kFamIPv6, 99, "[::1]:99"},  // the separator itself is not looked at
        {"[::2]:1", kFamIPv6, 1, "[::0.0.0.2]:1"},
    };
    for (const Case& c : cases) {
        CSockAddrStorage address;
        // A refusal ends the whole test here, because the expectations below would otherwise
        // describe an address that was never set.
        ASSERT_TRUE(address.SetAddress(c.text).IsOk()) << c.text;
        EXPECT_EQ(address.Family(), c.family) << c.text;
        // The family is also read from the raw bytes, since those are what a system call gets to
        // see.
        EXPECT_EQ(address.Raw()->sa_family, c.family) << c.text;
        EXPECT_EQ(address.Port(), c.port) << c.text;
        EXPECT_STREQ(address.ToString().CStr(), c.printed);
        // The size is that of the full storage for both families, not 16 or 28 bytes, so it says
        // nothing about which kind of address is held.
        EXPECT_EQ(address.Size(), 128);
    }
}

TEST(SockAddrStorage, RefusesHostNamesAndLooseFormsKeepingTheOldAddress) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"fw1:807", "Invalid IP-Address: 'fw1:807'"},
        {"010.0.0.1", "Invalid IP-Address: '010.0.0.1'"},
        {" fw1 ", "Invalid IP-Address: ' fw1 '"},
        {"", "Invalid IP-Address: ''"},
        {"1.2.3", "Invalid IP-Address: '1.2.3'"},
        {"256.1.1.1:80", "Invalid IP-Address: '256.1.1.1:80'"},
        {"[fe80::1%eth0]:80", "Invalid IP-Address: '[fe80::1%eth0]:80'"},
        {nullptr, "Empty argument for CSockAddrStorage::SetAddress function"},
    };
    for (const Case& c : cases) {
        // Each row starts from a known good address, so a parser that clears or half overwrites
        // its storage before refusing shows up below.
        CSockAddrStorage address("10.0.0.1:807");
        CStatus status = address.SetAddress(c.text);
        EXPECT_EQ(status.Code(), 2);
        EXPECT_STREQ(status.Text().CStr(), c.message);
        EXPECT_EQ(address.Family(), kFamIPv4);
        EXPECT_STREQ(address.ToString().CStr(), "10.0.0.1:807");
    }
    // A default object has family 0. It prints as an empty text and has no host to give, so the
    // preset in Host comes back.
    CSockAddrStorage empty;
    EXPECT_EQ(empty.Family(), 0);
    EXPECT_STREQ(empty.ToString().CStr(), "");
    EXPECT_EQ(Host(empty), "unchanged");
}

// The address goes from IPv6 to IPv4 and back to IPv6 within one object, so bytes of an earlier
// form could show through in fields the later form does not set.
TEST(SockAddrStorage, SwitchingFamilyLeavesNoOldBytes) {
    CSockAddrStorage address("[fe80::1]:443");
    ASSERT_TRUE(address.SetAddress("10.0.0.1:1").IsOk());
    ASSERT_TRUE(address.SetAddress("::1").IsOk());
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address.Raw());
    EXPECT_EQ(in6->sin6_flowinfo, 0u);
    EXPECT_EQ(in6->sin6_scope_id, 0u);
    CSockAddrIN6 loopback("::1");
    // The other side is a shorter sockaddr from a different class, so equality must come from
    // family, address and port and not from equal sizes.
    EXPECT_TRUE(address.Equals(loopback.Raw(), loopback.Size()));
}

TEST(SockAddrIN, TakesWhatInetAtonTakes) {
    struct Case {
        const char* text;
        int code;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"10.0.0.1", 0, "10.0.0.1", 0},
        {"10.0.0.1:807", 0, "10.0.0.1", 807},
        {"10.0.0.1:abc", 0, "10.0.0.1", 0},
        {"010.0.0.1", 0, "8.0.0.1", 0},       // octal part
        {"0x0a.1", 0, "10.0.0.1", 0},         // hexadecimal, short form
        {"127.1:80", 0, "127.0.0.1", 80},
        {"255.255.255.255:1", 0, "255.255.255.255", 1},
        {"1.2.3.4:70000", 0, "1.2.3.4", 4464},  // a 16-bit port field
        // Only the first 39 characters count: the port digits are cut off.
        {"10.0.0.1:00000000000000000000000000000080", 0, "10.0.0.1", 0},
        // A text that does not convert is an error, and the address stays unreachable.
        {"fw1:807", 2, "255.255.255.255", 807},
        {"", 2, "255.255.255.255", 0},
        {"10.0.0.1.5", 2, "255.255.255.255", 0},
    };
    for (const Case& c : cases) {
        CSockAddrIN address("1.1.1.1:1");
        CStatus status = address.SetAddress(c.text);
        EXPECT_EQ(status.Code(), c.code) << c.text;
        if (c.code != 0) {
            EXPECT_EQ(std::string(status.Text().CStr()), std::string("Invalid IP-Address: '") + c.text + "'");
        }
        EXPECT_EQ(Host(address), c.host) << c.text;
        EXPECT_EQ(address.Port(), c.port) << c.text;
        EXPECT_EQ(address.Family(), kFamIPv4);
        EXPECT_EQ(address.Size(), static_cast<int>(sizeof(sockaddr_in)));
    }
    CSockAddrIN address("10.0.0.1:807");
    EXPECT_STREQ(address.ToString().CStr(), "10.0.0.1:807");
    EXPECT_EQ(address.GetIPv4(), htonl(0x0A000001));
    ASSERT_TRUE(address.SetIPv4("10.0.0.2", 99).IsOk());
    EXPECT_STREQ(address.ToString().CStr(), "10.0.0.2:99");
    EXPECT_EQ(address.SetIPv4("nothing", 5).Code(), 2);
    EXPECT_STREQ(address.ToString().CStr(), "255.255.255.255:5");
    EXPECT_STREQ(address.SetAddress(nullptr).Text().CStr(), "Empty argument for CSockAddrIN::SetAddress function");
}

TEST(SockAddrIN6, ParsesBracketsAndPort) {
    struct Case {
        const char* text;
        int code;
        const char* printed;
    };
    // Either bracket may be missing, and 99999 becomes 99999 - 65536 = 34463. Output is normalised
    // to lower case with the zero run shortened. An IPv4 text is an error and leaves the
    // unspecified address with port 0.
    const Case cases[] = {
        {"fe80::1", 0, "[fe80::1]:0"},
        {"[fe80::1]:443", 0, "[fe80::1]:443"},
        {"[::1]", 0, "[::1]:0"},
        {"[::1]:99999", 0, "[::1]:34463"},
        {"[FE80:0:0:0:0:0:0:1]:1", 0, "[fe80::1]:1"},
        {"10.0.0.1", 2, "[::]:0"},
        {"[::1", 0, "[::1]:0"},
        {"::1]:5", 0, "[::1]:5"},
    };
    for (const Case& c : cases) {
        CSockAddrIN6 address;
        CStatus status = address.SetAddress(c.text);
        EXPECT_EQ(status.Code(), c.code) << c.text;
        if (c.code != 0) {
            EXPECT_EQ(std::string(status.Text().CStr()), std::string("IOSockAddr: Invalid IPv6 address: ") + c.text);
        }
        EXPECT_STREQ(address.ToString().CStr(), c.printed);
        // The family holds for the refused row too, so an object of this class is IPv6 even
        // without a usable address.
        EXPECT_EQ(address.Family(), kFamIPv6);
        EXPECT_EQ(address.Size(), static_cast<int>(sizeof(sockaddr_in6)));
    }
    CSockAddrIN6 address;
    EXPECT_STREQ(address.SetAddress(nullptr).Text().CStr(), "Empty argument for CSockAddrIN6::SetAddress function");
    // An IPv6 address has no IPv4 value to give, and 0 stands for that.
    EXPECT_EQ(address.GetIPv4(), 0u);
}

TEST(IPAddrText, FromTextIsStrict) {
    struct Case {
        int family;
        const char* text;
        int result;
    };
    // Results follow inet_pton: 1 for converted, 0 for a bad text, -1 for an unknown family,
    // whatever the text. A double colon may stand for a single group, so seven groups plus "::"
    // pass, but eight groups plus "::" have no room for it. A dotted quad counts as two groups, so
    // six groups must precede it when there is no "::". Null counts as a bad text.
    const Case cases[] = {
        {kFamIPv4, "1.2.3.4", 1},
        {kFamIPv4, "0.0.0.0", 1},
        {kFamIPv4, "255.255.255.255", 1},
        {kFamIPv4, "010.0.0.1", 0},
        {kFamIPv4, "1.2.3", 0},
        {kFamIPv4, "256.0.0.1", 0},
        {kFamIPv4, "1.2.3.4 ", 0},
        {kFamIPv4, "", 0},
        {kFamIPv4, nullptr, 0},
        {kFamIPv6, "::", 1},
        {kFamIPv6, "::1", 1},
        {kFamIPv6, "1::", 1},
        {kFamIPv6, "1:2:3:4:5:6:7:8", 1},
        {kFamIPv6, "1:2:3:4:5:6:7::", 1},
        {kFamIPv6, "ABCD::ef", 1},
        {kFamIPv6, "::ffff:1.2.3.4", 1},
        {kFamIPv6, "1:2:3:4:5:6:1.2.3.4", 1},
        {kFamIPv6, "1::2:3:4:5:6:7:8", 0},
        {kFamIPv6, "1:2:3:4:5:6:7", 0},
        {kFamIPv6, ":1::2", 0},
        {kFamIPv6, "1:2:3:4:5:6:7:8:", 0},
        {kFamIPv6, "1::2::3", 0},
        {kFamIPv6, "12345::", 0},
        {kFamIPv6, "g::", 0},
        {kFamIPv6, "::ffff:01.2.3.4", 0},
        {kFamIPv6, "1.2.3.4", 0},
        {0, "1.2.3.4", -1},
        {AF_UNIX, "::1", -1},
    };
    for (const Case& c : cases) {
        // Sixteen bytes hold the larger of the two results, an IPv6 address; an IPv4 address fills
        // four.
        unsigned char bytes[16] = {};
        EXPECT_EQ(IPAddrFromText(c.family, c.text, bytes), c.result) << (c.text ? c.text : "null");
    }
}

TEST(IPAddrText, ToTextWritesEmbeddedIPv4AsDottedQuad) {
    struct Case {
        const char* input;  // parsed with inet_pton
        const char* text;
    };
    const Case cases[] = {
        {"::2", "::0.0.0.2"},
        {"::1", "::1"},
        {"::", "::"},
        {"::ffff:10.0.0.1", "::ffff:10.0.0.1"},
        {"::ffff:0:0", "::ffff:0.0.0.0"},
        {"::1.2.3.4", "::1.2.3.4"},
        {"::1:0", "::0.1.0.0"},
        {"::fffe:1:2", "::fffe:1:2"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        {"0:0:1::", "0:0:1::"},
        {"1::", "1::"},
        {"fe80::1", "fe80::1"},
        {"ABCD:0:0:0:0:0:0:0", "abcd::"},
        {"1:0:2:0:3:0:4:0", "1:0:2:0:3:0:4:0"},
        {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
    };
    for (const Case& c : cases) {
        in6_addr bytes{};
        // The system's inet_pton supplies the bytes, so an error in IPAddrFromText cannot hide a
        // matching one in IPAddrToText.
        ASSERT_EQ(inet_pton(AF_INET6, c.input, &bytes), 1) << c.input;
        char buffer[64];
        ASSERT_NE(IPAddrToText(kFamIPv6, &bytes, buffer, sizeof buffer), nullptr) << c.input;
        EXPECT_STREQ(buffer, c.text) << c.input;
        // Whatever is written reads back as the same address.
        in6_addr again{};
        ASSERT_EQ(IPAddrFromText(kFamIPv6, buffer, &again), 1) << buffer;
        EXPECT_EQ(std::memcmp(&bytes, &again, sizeof bytes), 0) << buffer;
    }
    const unsigned char v4[4] = {10, 0, 0, 1};
    char buffer[16];
    EXPECT_STREQ(IPAddrToText(kFamIPv4, v4, buffer, sizeof buffer), "10.0.0.1");
}

TEST(IPAddrText, ToTextNeedsRoomForTheTerminator) {
    in6_addr bytes{};
    // This address prints as 15 characters, so 16 bytes are needed with the terminator and 15 must
    // fail.
    ASSERT_EQ(inet_pton(AF_INET6, "::ffff:10.0.0.1", &bytes), 1);
    char buffer[16];
    errno = 0;
    EXPECT_EQ(IPAddrToText(kFamIPv6, &bytes, buffer, 15), nullptr);
    // On Linux, 28 is ENOSPC, the error inet_ntop also gives for a short buffer.
    EXPECT_EQ(errno, 28);
    EXPECT_EQ(IPAddrToText(kFamIPv6, &bytes, buffer, 16), buffer);
    const unsigned char v4[4] = {10, 0, 0, 1};
    EXPECT_EQ(IPAddrToText(kFamIPv4, v4, buffer, 8), nullptr);
    EXPECT_EQ(IPAddrToText(kFamIPv4, v4, buffer, 0), nullptr);
    EXPECT_EQ(IPAddrToText(AF_UNIX, v4, buffer, sizeof buffer), nullptr);
}

TEST(SockAddr, CreateChoosesTheClassByFamilyAndLength) {
    const CSockAddrIN v4("10.0.0.1:1");
    const CSockAddrIN6 v6("[::1]:2");
    const CSockAddrStorage storage("10.0.0.3:3");
    sockaddr_un local{};
    local.sun_family = AF_UNIX;

    auto a = CSockAddr::Create(v4.Raw(), v4.Size());
    ASSERT_NE(dynamic_cast<CSockAddrIN*>(a.get()), nullptr);
    EXPECT_STREQ(a->ToString().CStr(), "10.0.0.1:1");
    auto b = CSockAddr::Create(v6.Raw(), v6.Size());
    ASSERT_NE(dynamic_cast<CSockAddrIN6*>(b.get()), nullptr);
    EXPECT_STREQ(b->ToString().CStr(), "[::1]:2");
    // The same IPv4 family as in the first call yields CSockAddrStorage here, because the length
    // of 128 decides. Lengths 16 and 28 select the class made for one family.
    auto c = CSockAddr::Create(storage.Raw(), 128);
    ASSERT_NE(dynamic_cast<CSockAddrStorage*>(c.get()), nullptr);
    EXPECT_EQ(c->Family(), kFamIPv4);
    EXPECT_STREQ(c->ToString().CStr(), "10.0.0.3:3");
    // An unsupported family, a null pointer and a length too short to contain the family field
    // each give no object, not an error status.
    EXPECT_EQ(CSockAddr::Create(&local, sizeof local), nullptr);
    EXPECT_EQ(CSockAddr::Create(nullptr, 16), nullptr);
    EXPECT_EQ(CSockAddr::Create(v4.Raw(), 1), nullptr);
}

TEST(SockAddr, AssignChecksFamilyAndNeverTakesMoreThanItsStorage) {
    CSockAddrIN v4;
    const CSockAddrIN6 v6("::1");
    // The family is checked before anything is taken, and the message names the target type first
    // and the source second.
    CStatus status = v4.Assign(v6.Raw(), v6.Size());
    EXPECT_EQ(status.Code(), 7);
    EXPECT_STREQ(status.Text().CStr(), "IOSockAddr: cannot create socket address of type INET4 from INET6");
    status = v4.Assign(nullptr, 16);
    EXPECT_EQ(status.Code(), 7);
    EXPECT_STREQ(status.Text().CStr(), "IOSockAddr: NULL pointer socket address");

    const CSockAddrStorage storage("10.0.0.9:9");
    // The source claims 128 bytes but the target holds a sockaddr_in, so the length passed in must
    // not decide how much is copied.
    ASSERT_TRUE(v4.Assign(storage.Raw(), 128).IsOk());
    EXPECT_EQ(v4.Size(), static_cast<int>(sizeof(sockaddr_in)));
    EXPECT_STREQ(v4.ToString().CStr(), "10.0.0.9:9");
}

TEST(SockAddr, EqualsComparesAddressAndPortOnly) {
    struct Case {
        const char* left;   // parsed by CSockAddrStorage
        const char* right;
        bool equal;
    };
    const Case cases[] = {
        {"10.0.0.1:80", "10.0.0.1:80", true},
        {"10.0.0.1:80", "10.0.0.1:81", false},
        {"10.0.0.1:80", "10.0.0.2:80", false},
        {"[::1]:80", "[::1]:80", true},
        {"[::1]:80", "[::2]:80", false},
        {"[::ffff:10.0.0.1]:80", "10.0.0.1:80", false},  // families differ
    };
    for (const Case& c : cases) {
        const CSockAddrStorage left(c.left), right(c.right);
        EXPECT_EQ(left.Equals(right.Raw(), right.Size()), c.equal) << c.left << " " << c.right;
        // 16 and 28 are the lengths of sockaddr_in and sockaddr_in6. They make Create return the
        // class for that family, so each pair is also compared across classes, in both directions.
        auto created = CSockAddr::Create(right.Raw(), right.Family() == kFamIPv4 ? 16 : 28);
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(left.Equals(created->Raw(), created->Size()), c.equal) << c.left << " " << c.right;
        EXPECT_EQ(created->Equals(left.Raw(), left.Size()), c.equal) << c.left << " " << c.right;
    }
    // Flow information and scope do not count.
    CSockAddrIN6 plain("[fe80::1]:5");
    // A changed copy of the raw bytes is needed because the two fields set below cannot be written
    // in the address text.
    sockaddr_in6 scoped = *reinterpret_cast<const sockaddr_in6*>(plain.Raw());
    scoped.sin6_flowinfo = 7;
    scoped.sin6_scope_id = 2;
    EXPECT_TRUE(plain.Equals(&scoped, sizeof scoped));
    EXPECT_FALSE(plain.Equals(nullptr, 0));
    // Without an address, a matching family is enough.
    const CSockAddrStorage none1, none2;
    // Both have family 0, so there is no host or port to compare.
    EXPECT_TRUE(none1.Equals(none2.Raw(), none2.Size()));
}

TEST(SockAddr, CopiesAreIndependentValues) {
    CSockAddrIN original("10.0.0.1:1");
    CSockAddrIN copy(original);
    ASSERT_TRUE(original.SetAddress("10.0.0.2:2").IsOk());
    EXPECT_STREQ(copy.ToString().CStr(), "10.0.0.1:1");
    CSockAddrStorage storage("[::1]:3");
    CSockAddrStorage storageCopy(storage);
    EXPECT_STREQ(storageCopy.ToString().CStr(), "[::1]:3");
    // Equal text alone could come from shared bytes; different pointers show that the copy has
    // storage of its own.
    EXPECT_NE(storageCopy.Raw(), storage.Raw());
}

TEST(SockAddr, FamilyNamesAndHostTexts) {
    EXPECT_STREQ(CSockAddr::FamilyName(kFamIPv4), "INET4");
    EXPECT_STREQ(CSockAddr::FamilyName(kFamIPv6), "INET6");
    EXPECT_STREQ(CSockAddr::FamilyName(0), "Unknown");
    EXPECT_STREQ(CSockAddr::FamilyName(AF_UNIX), "Unknown");
    // The host text carries neither port nor brackets, unlike ToString, but follows the same
    // dotted quad rule.
    EXPECT_EQ(Host(CSockAddrIN("10.0.0.1:5")), "10.0.0.1");
    EXPECT_EQ(Host(CSockAddrIN6("[::ffff:10.0.0.1]:5")), "::ffff:10.0.0.1");
    EXPECT_EQ(Host(CSockAddrStorage("[::2]:5")), "::0.0.0.2");
}

}  // namespace
