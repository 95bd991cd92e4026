// Test connections: a connection with the outcome expected of the rule set.

#include "transobj7/ruleobj7.h"
#include "transobj7/T7TagText.h"
#include "transobj7/t7addr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using t7tagtext::FindTag;

// The run-time library's decimal conversion (no digits: 0); out of range
// values keep their low 32 bits.
int32_t Decimal(const char* text) { return static_cast<int32_t>(std::strtoll(text, nullptr, 10)); }

// Uses Decimal and not the shared t7tagtext::IntTag, so a number beyond 32 bits wraps:
// "4294967295" becomes -1 and "4294967297" becomes 1. `absent` applies to a missing tag; a tag
// without digits gives 0.
int IntTag(const mp2map& tags, const char* tag, int absent) {
    const CBasicString* value = FindTag(tags, tag);
    return value != nullptr ? Decimal(value->CStr()) : absent;
}

// An empty value is not a missing one: "indev={}" gives an empty text, not `absent`.
CBasicString TextTag(const mp2map& tags, const char* tag, const char* absent = "") {
    const CBasicString* value = FindTag(tags, tag);
    return value != nullptr ? *value : CBasicString(absent);
}

// Addresses: 4 bytes in network order, or 16 bytes; unreadable text is zero.
uint32_t ReadIPv4(const mp2map& tags, const char* tag) {
    const CBasicString* value = FindTag(tags, tag);
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (value != nullptr) (void)T7ParseIPv4(value->CStr(), bytes);
    uint32_t address = 0;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

void ReadIPv6(const mp2map& tags, const char* tag, uint8_t (&out)[16]) {
    std::memset(out, 0, sizeof out);
    const CBasicString* value = FindTag(tags, tag);
    // Clearing again makes a failed parse give zero whatever the parser had already written into
    // `out`.
    if (value != nullptr && T7ParseIPv6(value->CStr(), out) != 0) std::memset(out, 0, sizeof out);
}

CBasicString FormatIPv4(uint32_t address) {
    CBasicString text;
    T7FormatIPv4(address, text);
    return text;
}

// An address that cannot be formatted is written as an empty value.
CBasicString FormatIPv6(const uint8_t (&address)[16]) {
    char text[80];
    const char* formatted = T7FormatIPv6(address, text, static_cast<int>(sizeof text));
    return CBasicString(formatted != nullptr ? formatted : "");
}

// All or nothing: unless six hexadecimal fields split by colons are read, the address stays zero.
// "0:1a:2b:3c:4d:5e" is accepted with its short first field, while "00-1a-2b-3c-4d-5e" stops after
// one field and gives zero.
void ReadMAC(const mp2map& tags, const char* tag, uint8_t (&out)[6]) {
    std::memset(out, 0, sizeof out);
    const CBasicString* value = FindTag(tags, tag);
    if (value == nullptr) return;
    unsigned int f[6];
    if (std::sscanf(value->CStr(), "%x:%x:%x:%x:%x:%x", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]) != 6) return;
    for (int i = 0; i < 6; ++i) out[i] = static_cast<uint8_t>(f[i] & 0xFF);
}

using t7tagtext::PrintLine;

}  // namespace

// The base part is copied first, whatever the target's type. The fields below follow only when the
// target is another object that AsTestObj recognises, so a copy onto itself or onto a different
// type ends early.
void CT7TestObj::CopyTo(CT7Obj* target) const {
    CT7Obj::CopyTo(target);
    CT7TestObj* copy = target != nullptr && target != this ? target->AsTestObj() : nullptr;
    if (copy == nullptr) return;
    copy->m_ipv6 = m_ipv6;
    copy->m_expected = m_expected;
    copy->m_indev = m_indev;
    copy->m_outdev = m_outdev;
    copy->m_proto = m_proto;
    std::memcpy(copy->m_srcAddr6, m_srcAddr6, sizeof m_srcAddr6);
    copy->m_srcAddr = m_srcAddr;
    std::memcpy(copy->m_dstAddr6, m_dstAddr6, sizeof m_dstAddr6);
    copy->m_dstAddr = m_dstAddr;
    copy->m_dstPort = m_dstPort;
    copy->m_srvName = m_srvName;
    std::memcpy(copy->m_srcMAC, m_srcMAC, sizeof m_srcMAC);
    std::memcpy(copy->m_secondMAC, m_secondMAC, sizeof m_secondMAC);
    copy->m_now = m_now;
    copy->m_day = m_day;
    copy->m_hour = m_hour;
    copy->m_qclass = m_qclass;
    copy->m_detectPolicy = m_detectPolicy;
    copy->m_ipsPolicy = m_ipsPolicy;
    std::memcpy(copy->m_detectAllowBits, m_detectAllowBits, sizeof m_detectAllowBits);
    copy->m_srcGeo = m_srcGeo;
    copy->m_dstGeo = m_dstGeo;
}

// Fields whose tag is missing get a default instead of keeping their old value, so one object can
// be parsed again. A failure of the base part returns before any field of this class is touched.
CStatus CT7TestObj::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    m_proto = IntTag(tags, "proto", 0);
    m_indev = TextTag(tags, "indev", "match");
    m_outdev = TextTag(tags, "outdev");
    m_srvName = TextTag(tags, "srvName");
    // The presence of "srcAddr6" alone picks the family for all four addresses, the expected ones
    // included. A text with "dstAddr6" but no "srcAddr6" is read as IPv4, and the fields of the
    // family not chosen are set to zero.
    m_ipv6 = FindTag(tags, "srcAddr6") != nullptr ? 1 : 0;
    if (m_ipv6 != 0) {
        ReadIPv6(tags, "srcAddr6", m_srcAddr6);
        ReadIPv6(tags, "dstAddr6", m_dstAddr6);
        m_srcAddr = m_dstAddr = 0;
    } else {
        m_srcAddr = ReadIPv4(tags, "srcAddr");
        m_dstAddr = ReadIPv4(tags, "dstAddr");
        std::memset(m_srcAddr6, 0, sizeof m_srcAddr6);
        std::memset(m_dstAddr6, 0, sizeof m_dstAddr6);
    }
    m_srcGeo = IntTag(tags, "srcGeo", 0);
    m_dstGeo = IntTag(tags, "dstGeo", 0);
    // The cast keeps the low 16 bits, so "65616" becomes port 80.
    m_dstPort = static_cast<uint16_t>(IntTag(tags, "dstPort", 0));
    ReadMAC(tags, "srcMAC", m_srcMAC);
    m_qclass = IntTag(tags, "qclass", 0);
    // -1 marks a missing day or hour, because 0 is a value that Print writes out.
    m_day = IntTag(tags, "day", -1);
    m_hour = IntTag(tags, "hour", -1);
    const CBasicString* now = FindTag(tags, "now");
    m_now = now != nullptr ? static_cast<int64_t>(Decimal(now->CStr())) : 0;
    if (m_ipv6 != 0) {
        ReadIPv6(tags, "bindAddr6", m_expected.bindAddr6);
        ReadIPv6(tags, "dstAddrUsed6", m_expected.dstAddrUsed6);
        m_expected.bindAddr = m_expected.dstAddrUsed = 0;
    } else {
        m_expected.bindAddr = ReadIPv4(tags, "bindAddr");
        m_expected.dstAddrUsed = ReadIPv4(tags, "dstAddrUsed");
        std::memset(m_expected.bindAddr6, 0, sizeof m_expected.bindAddr6);
        std::memset(m_expected.dstAddrUsed6, 0, sizeof m_expected.dstAddrUsed6);
    }
    m_expected.dstPortUsed = static_cast<uint16_t>(IntTag(tags, "dstPortUsed", 0));
    m_expected.rule = TextTag(tags, "rule");
    m_expected.action = TextTag(tags, "action");
    m_detectPolicy = IntTag(tags, "detectPolicy", 0);
    m_ipsPolicy = IntTag(tags, "ipsPolicy", 0);
    std::memset(m_detectAllowBits, 0, sizeof m_detectAllowBits);
    if (const CBasicString* bits = FindTag(tags, "detectAllowBits")) {
        const char* p = bits->CStr();
        // The words not reached keep the zero set above, and a ninth number is ignored. An empty
        // field still takes its place: "1,,3" gives 1, 0, 3 and then zeros. Words from 2147483648
        // up survive, since Decimal wraps them and the cast to unsigned wraps them back.
        for (int i = 0; i < 8 && p != nullptr; ++i) {
            m_detectAllowBits[i] = static_cast<uint32_t>(Decimal(p));
            p = std::strchr(p, ',');
            if (p != nullptr) ++p;
        }
    }
    return CStatus(0);
}

// Leaves out optional tags just when they hold the value Parse assumes for a missing tag, so a
// change to a default there needs the matching condition here. Values are written unescaped, so
// their braces must balance for the text to be read again.
void CT7TestObj::Print(CBasicString& out, int indent, int header) const {
    t7tagtext::OpenObject(out, indent, header, *this);
    const int n = indent + 1;
    PrintLine(out, n, "proto", m_proto);
    PrintLine(out, n, "indev", m_indev.CStr());
    PrintLine(out, n, "outdev", m_outdev.CStr());
    if (m_srvName.Length() != 0) PrintLine(out, n, "srvName", m_srvName.CStr());
    if (m_ipv6 != 0) {
        PrintLine(out, n, "srcAddr6", FormatIPv6(m_srcAddr6).CStr());
        PrintLine(out, n, "dstAddr6", FormatIPv6(m_dstAddr6).CStr());
    } else {
        PrintLine(out, n, "srcAddr", FormatIPv4(m_srcAddr).CStr());
        PrintLine(out, n, "dstAddr", FormatIPv4(m_dstAddr).CStr());
    }
    if (m_srcGeo != 0) PrintLine(out, n, "srcGeo", m_srcGeo);
    if (m_dstGeo != 0) PrintLine(out, n, "dstGeo", m_dstGeo);
    bool mac = false;
    for (uint8_t b : m_srcMAC) mac = mac || b != 0;
    if (mac) {
        char text[24];
        std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m_srcMAC[0], m_srcMAC[1], m_srcMAC[2],
                      m_srcMAC[3], m_srcMAC[4], m_srcMAC[5]);
        PrintLine(out, n, "srcMAC", text);
    }
    if (m_qclass != 0) PrintLine(out, n, "qclass", m_qclass);
    // Written as a pair or not at all: with day 3 and hour -1 neither tag appears, and both read
    // back as -1.
    if (m_day >= 0 && m_hour >= 0) {
        PrintLine(out, n, "day", m_day);
        PrintLine(out, n, "hour", m_hour);
    }
    // The low 32 bits, as the reader takes them back.
    if (m_now > 0) PrintLine(out, n, "now", static_cast<long long>(static_cast<int32_t>(static_cast<uint32_t>(m_now))));
    PrintLine(out, n, "dstPort", m_dstPort);
    // Uses the same family switch as the source address, because Parse looks for the expected
    // addresses under the names of that one family.
    if (m_ipv6 != 0) {
        PrintLine(out, n, "bindAddr6", FormatIPv6(m_expected.bindAddr6).CStr());
        PrintLine(out, n, "dstAddrUsed6", FormatIPv6(m_expected.dstAddrUsed6).CStr());
    } else {
        PrintLine(out, n, "bindAddr", FormatIPv4(m_expected.bindAddr).CStr());
        PrintLine(out, n, "dstAddrUsed", FormatIPv4(m_expected.dstAddrUsed).CStr());
    }
    PrintLine(out, n, "dstPortUsed", m_expected.dstPortUsed);
    PrintLine(out, n, "rule", m_expected.rule.CStr());
    PrintLine(out, n, "action", m_expected.action.CStr());
    if (m_detectPolicy != 0) PrintLine(out, n, "detectPolicy", m_detectPolicy);
    if (m_ipsPolicy != 0) PrintLine(out, n, "ipsPolicy", m_ipsPolicy);
    bool anyBits = false;
    for (uint32_t b : m_detectAllowBits) anyBits = anyBits || b != 0;
    // One non-zero word is enough to write all eight, since Parse assigns the numbers by position.
    if (anyBits) {
        CBasicString bits;
        char text[16];
        for (int i = 0; i < 8; ++i) {
            std::snprintf(text, sizeof text, i == 0 ? "%u" : ",%u", m_detectAllowBits[i]);
            bits += text;
        }
        PrintLine(out, n, "detectAllowBits", bits.CStr());
    }
    t7tagtext::CloseObject(out, indent, header);
}
