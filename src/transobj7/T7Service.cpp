// Service objects: text format, port ranges, descriptions and keys, copies,
// the feature-level conversion of the detection sets, reference binding and
// the member-list diff.

#include "transobj7/T7DiffText.h"
#include "transobj7/AppDB.h"
#include "transobj7/T7ServiceTags.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/t7diff.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits at the start as an unsigned 64-bit number (saturating);
// anything else reads as 0.
uint64_t LeadingU64(const char* p) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    // A plus sign is accepted but a minus sign is not: "-5" stops at once and gives 0.
    if (*p == '+') ++p;
    uint64_t value = 0;
    for (; IsDigit(*p); ++p) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        // Tests for overflow before it can happen. With 1844674407370955161 read so far, a final 5
        // still fits and gives UINT64_MAX exactly, while a 6 makes the limit 1844674407370955160
        // and returns the saturated value.
        if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

// Splits at "," skipping empty items; up to `max` items go to `each`.
template <typename Each>
void ForEachItem(const CBasicString& value, int max, Each each) {
    // The index counts delivered items, not commas: "3,,5" calls `each` with 0 and 1. Callers
    // write to fixed arrays at that index, so `max` has to be the array size; items beyond it are
    // ignored.
    const char* p = value.CStr();
    int index = 0;
    while (*p != '\0' && index < max) {
        const char* end = std::strchr(p, ',');
        const int length = end != nullptr ? static_cast<int>(end - p) : static_cast<int>(std::strlen(p));
        if (length > 0) {
            CBasicString item;
            // The item is copied because the callback needs a terminated string and the source
            // text continues after the comma.
            item.Assign(p, 0, length);
            each(index++, item.CStr());
        }
        if (end == nullptr) break;
        p = end + 1;
    }
}

// Every item begins with its own space, so a list can be built by plain appending and its text
// starts with a space. A range from 0 or 1 up to `allFrom` is written as " *", which means that
// 1-65535 is read back as 0-65535.
void AppendPortItem(CBasicString& out, int low, int high, int allFrom) {
    char buffer[32];
    if (low <= 1 && high >= allFrom) {
        out += " *";
    } else if (low == high) {
        std::snprintf(buffer, sizeof buffer, " %d", low);
        out += buffer;
    } else {
        std::snprintf(buffer, sizeof buffer, " %d-%d", low, high);
        out += buffer;
    }
}

}  // namespace

// ---- helpers of the tag readers ----------------------------------------------

// ---- base --------------------------------------------------------------------

void CT7ServiceBase::Print(CBasicString& out, int indent, int header) const { CT7Obj::Print(out, indent, header); }

// ---- entries -----------------------------------------------------------------

int CT7ServiceEntry::FeatureLevel() const { return m_pOwner != nullptr ? m_pOwner->m_featureLevel : 0; }

// The two Has... tests decide which detection set is converted or printed; they look at whole
// words and do not check whether a bit has a name or a counterpart.
int CT7ServiceEntry::HasDetectAllowBits() const {
    for (uint32_t word : m_detectAllowBits)
        if (word != 0) return 1;
    return 0;
}

int CT7ServiceEntry::HasDetectAllowBits2() const {
    for (uint64_t word : m_detectAllowBits2)
        if (word != 0) return 1;
    return 0;
}

// Class bits are stored in eight 32-bit words, so bit 70 is bit 6 of word 2. A number outside 0 to
// 255 reads as not set, and SetDetectBit ignores it, so callers need no range check.
bool CT7ServiceEntry::TestDetectBit(int bit) const {
    return bit >= 0 && bit < 256 && (m_detectAllowBits[bit / 32] >> (bit % 32) & 1u) != 0;
}

void CT7ServiceEntry::SetDetectBit(int bit) {
    if (bit >= 0 && bit < 256) m_detectAllowBits[bit / 32] |= 1u << (bit % 32);
}

// Application ids use five 64-bit words: id 70 is bit 6 of word 1. The range is 0 to 319, wider
// than that of the class bits, so an id from 256 up is valid here but not in the other set.
bool CT7ServiceEntry::TestAppBit(int bit) const {
    return bit >= 0 && bit < 320 && (m_detectAllowBits2[bit / 64] >> (bit % 64) & 1u) != 0;
}

void CT7ServiceEntry::SetAppBit(int bit) {
    if (bit >= 0 && bit < 320) m_detectAllowBits2[bit / 64] |= uint64_t{1} << (bit % 64);
}

// A number outside the table, or one with a blank name in it, is written as text with the number,
// for example "PROTO-200".
CBasicString CT7ServiceEntry::ProtocolName() const {
    if (m_protocol >= 0 && m_protocol < 128 && T7IPProtocolNames[m_protocol][0] != '\0')
        return CBasicString(T7IPProtocolNames[m_protocol]);
    return CBasicString("PROTO-%d", m_protocol);
}

void CT7ServiceEntry::AddPortLimit(int low, int high, int position) { m_portLimit.Add(CT7PortLimit{low, high}, position); }

// Reads ports such as "80, 443-445" into ranges. The old ranges are dropped first, and null counts
// as an empty text, which succeeds with no ranges. On an error the items before the bad one have
// already been added.
CStatus CT7ServiceEntry::ParsePortLimits(const char* text) {
    m_portLimit.RemoveAll();
    CBasicString value(text != nullptr ? text : "");
    // Repeated until nothing is replaced, because one pass may leave further spaces. "80   -  90"
    // ends as "80-90"; otherwise the split at blanks below would tear the range into three items.
    while (value.Replace(" -", "-") > 0) {
    }
    while (value.Replace("- ", "-") > 0) {
    }
    const char* p = value.CStr();
    static const char kDelimiters[] = " \t\r\n,;";
    while (*p != '\0') {
        const size_t skip = std::strspn(p, kDelimiters);
        p += skip;
        // Reached when the text ends in delimiters; without it an empty item would be reported as
        // an illegal character.
        if (*p == '\0') break;
        const size_t length = std::strcspn(p, kDelimiters);
        CBasicString item;
        item.Assign(p, 0, static_cast<int>(length));
        p += length;
        const char* s = item.CStr();
        // Only the first character is looked at, so an item starting with a star stands for the
        // full range 0 to 65535.
        if (s[0] == '*') {
            AddPortLimit(0, 65535);
            continue;
        }
        if (!IsDigit(s[0])) return CStatus(2, "illegal character '%c' found", s[0]);
        const char* dash = std::strchr(s, '-');
        if (dash == nullptr) {
            // A single port is stored as a range with equal ends, which AppendPortItem prints as
            // one number again.
            const int port = T7LeadingInt(s);
            AddPortLimit(port, port);
            continue;
        }
        // Tested before the digit check, so "80-" gives the message about the incomplete range and
        // not one with an unprintable character.
        if (dash[1] == '\0') return CStatus(2, "uncomplete port range found");
        if (!IsDigit(dash[1])) return CStatus(2, "illegal character '%c' found", dash[1]);
        AddPortLimit(T7LeadingInt(s), T7LeadingInt(dash + 1));
    }
    return CStatus(0);
}

// Writes the ranges in stored order, for example " 80 443-445", a form that ParsePortLimits reads
// back. An empty list gives an empty text without the leading space.
void CT7ServiceEntry::FormatPortLimits(CBasicString& out) const {
    out = "";
    for (int i = 0; i < m_portLimit.Count(); ++i) {
        const CT7PortLimit& range = m_portLimit.GetAt(i);
        AppendPortItem(out, range.low, range.high, 65535);
    }
}

// Reads the tags common to the entry classes. A missing required tag ends the call with the
// earlier fields already overwritten, so the entry must not be used after a failure. m_protocol is
// not read here; CT7ServiceEntryOther does that itself.
CStatus CT7ServiceEntry::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    static const char kWhat[] = "ServiceEntry";
    const CBasicString* ports = t7tags::Find(tags, "portLimit");
    if (ports == nullptr) return CStatus(2, "key 'portLimit' not found in %s", kWhat);
    status = ParsePortLimits(ports->CStr());
    if (!status.IsOk()) return status;
    status = t7tags::RequiredInt(tags, "sessionTimeout", kWhat, m_sessionTimeout);
    if (!status.IsOk()) return status;
    // These two tags are optional and get fixed defaults, 20 and 60, unlike the session timeout,
    // which must be there.
    m_balancedTimeout = t7tags::Int(tags, "balancedTimeout", 20);
    m_writeTimeout = t7tags::Int(tags, "writeTimeout", 60);
    status = t7tags::RequiredInt(tags, "botClientPort", kWhat, m_botClientPort);
    if (!status.IsOk()) return status;
    status = t7tags::RequiredInt(tags, "topClientPort", kWhat, m_topClientPort);
    if (!status.IsOk()) return status;
    status = t7tags::RequiredText(tags, "pluginModule", kWhat, m_pluginModule);
    if (!status.IsOk()) return status;
    t7tags::Text(tags, "srvName", m_srvName);
    t7tags::Text(tags, "srvText", m_srvText);
    status = t7tags::RequiredInt(tags, "ownProc", kWhat, m_ownProc);
    if (!status.IsOk()) return status;
    m_detectPolicy = t7tags::Int(tags, "detectPolicy", 0);
    // The default depends on the value read one line earlier: 1 when a detect policy is active,
    // otherwise 0. The two reads must keep this order.
    m_listingPolicy = t7tags::Int(tags, "listingPolicy", m_detectPolicy > 0 ? 1 : 0);

    // Cleared first because ForEachItem writes only as many words as the text holds; a shorter
    // list would leave old bits in the rest.
    std::memset(m_detectAllowBits, 0, sizeof m_detectAllowBits);
    if (const CBasicString* value = t7tags::Find(tags, "detectAllowBits"))
        ForEachItem(*value, 8, [&](int i, const char* item) {
            // The words are printed as signed numbers, so a word with its top bit set arrives
            // negative. The cast restores the pattern: -2147483648 becomes 0x80000000.
            m_detectAllowBits[i] = static_cast<uint32_t>(T7LeadingInt(item));
        });
    std::memset(m_detectAllowBits2, 0, sizeof m_detectAllowBits2);
    if (const CBasicString* value = t7tags::Find(tags, "detectAllowBits2"))
        ForEachItem(*value, 5, [&](int i, const char* item) { m_detectAllowBits2[i] = LeadingU64(item); });
    // Derives application ids from the class bits only if the text gave none, so explicit ids take
    // precedence. A 0 in the table means that the class has no counterpart, and it is skipped.
    if (HasDetectAllowBits2() == 0)
        for (int bit = 0; bit < 256; ++bit)
            if (TestDetectBit(bit) && T7DetectBitUpTable[bit] != 0) SetAppBit(T7DetectBitUpTable[bit]);

    std::memset(m_wanoptChain, 0, sizeof m_wanoptChain);
    if (const CBasicString* value = t7tags::Find(tags, "wanoptChain"))
        ForEachItem(*value, 4, [&](int i, const char* item) {
            m_wanoptChain[i] = static_cast<uint8_t>(T7LeadingInt(item) & 0xff);
        });
    std::memset(m_wanoptSubChain, 0, sizeof m_wanoptSubChain);
    if (const CBasicString* value = t7tags::Find(tags, "wanoptSubChain"))
        ForEachItem(*value, 4, [&](int i, const char* item) {
            m_wanoptSubChain[i] = static_cast<uint8_t>(T7LeadingInt(item) & 0xff);
        });
    return CStatus(0);
}

void CT7ServiceEntry::PrintEntryTags(CBasicString& out, int indent) const {
    // Below level 14 the class set is what an appliance reads: derive it on
    // demand from an application-id set read at a newer level.
    if (FeatureLevel() < kT7AppIdFeatureLevel && HasDetectAllowBits() == 0 && HasDetectAllowBits2() != 0) {
        // Printing changes the entry here although the method is const. The derived bits remain,
        // so the next call finds the class set filled and does not derive it again.
        auto* self = const_cast<CT7ServiceEntry*>(this);
        for (int bit = 0; bit < 320; ++bit)
            if (TestAppBit(bit) && bit < 256 && T7DetectBitDownTable[bit] != 0)
                self->SetDetectBit(T7DetectBitDownTable[bit]);
    }
    const int n = indent + 1;
    CBasicString ports;
    FormatPortLimits(ports);
    t7tags::PrintLine(out, n, "portLimit", ports.CStr());
    t7tags::PrintLine(out, n, "sessionTimeout", m_sessionTimeout);
    t7tags::PrintLine(out, n, "balancedTimeout", m_balancedTimeout);
    t7tags::PrintLine(out, n, "writeTimeout", m_writeTimeout);
    t7tags::PrintLine(out, n, "botClientPort", m_botClientPort);
    t7tags::PrintLine(out, n, "topClientPort", m_topClientPort);
    t7tags::PrintLine(out, n, "ownProc", m_ownProc);
    t7tags::PrintLine(out, n, "pluginModule", m_pluginModule.CStr());
    if (m_srvName.Length() > 0) t7tags::PrintLine(out, n, "srvName", m_srvName.CStr());
    if (m_srvText.Length() > 0) t7tags::PrintLine(out, n, "srvText", m_srvText.CStr());
    // With policy 0 both tags are left out, and Parse then returns 0 for both through its
    // defaults.
    if (m_detectPolicy != 0) {
        t7tags::PrintLine(out, n, "detectPolicy", m_detectPolicy);
        t7tags::PrintLine(out, n, "listingPolicy", m_listingPolicy);
    }
    // Large enough for either list: eight signed 32-bit numbers with commas take at most 95
    // characters, five unsigned 64-bit numbers at most 104.
    char buffer[256];
    // Only the set that belongs to the feature level is written, even if both hold bits. An entry
    // without an owner has level 0 and therefore prints the class bits.
    if (FeatureLevel() < kT7AppIdFeatureLevel) {
        if (HasDetectAllowBits() != 0) {
            int used = 0;
            for (int i = 0; i < 8; ++i)
                used += std::snprintf(buffer + used, sizeof buffer - static_cast<size_t>(used), i == 0 ? "%d" : ",%d",
                                      static_cast<int32_t>(m_detectAllowBits[i]));
            t7tags::PrintLine(out, n, "detectAllowBits", buffer);
        }
    } else if (HasDetectAllowBits2() != 0) {
        int used = 0;
        for (int i = 0; i < 5; ++i)
            used += std::snprintf(buffer + used, sizeof buffer - static_cast<size_t>(used),
                                  i == 0 ? "%" PRIu64 : ",%" PRIu64, m_detectAllowBits2[i]);
        t7tags::PrintLine(out, n, "detectAllowBits2", buffer);
    }
    // The first byte decides for both chains: if it is 0, neither line is written, whatever the
    // other bytes hold. Parse then sets both arrays to zero.
    if (m_wanoptChain[0] != 0) {
        std::snprintf(buffer, sizeof buffer, "%u,%u,%u,%u", m_wanoptChain[0], m_wanoptChain[1], m_wanoptChain[2],
                      m_wanoptChain[3]);
        t7tags::PrintLine(out, n, "wanoptChain", buffer);
        std::snprintf(buffer, sizeof buffer, "%u,%u,%u,%u", m_wanoptSubChain[0], m_wanoptSubChain[1],
                      m_wanoptSubChain[2], m_wanoptSubChain[3]);
        t7tags::PrintLine(out, n, "wanoptSubChain", buffer);
    }
}

void CT7ServiceEntry::Print(CBasicString& out, int indent, int header) const {
    t7tags::OpenObject(out, indent, header, *this);
    // The tags are in a method of their own so that derived classes can add a line before the
    // object is closed.
    PrintEntryTags(out, indent);
    t7tags::CloseObject(out, indent, header);
}

void CT7ServiceEntry::CopyTo(CT7Obj* target) const {
    CT7Obj::CopyTo(target);
    CT7ServiceBase* base = target != nullptr ? target->AsServiceBase() : nullptr;
    CT7ServiceEntry* copy = base != nullptr ? base->AsServiceEntry() : nullptr;
    // A target of another kind has received the common object data and gets nothing more. The self
    // test is needed because the next step empties the target's port list, which would then be the
    // source as well.
    if (copy == nullptr || copy == this) return;
    copy->m_portLimit.RemoveAll();
    for (int i = 0; i < m_portLimit.Count(); ++i) copy->m_portLimit.Add(m_portLimit.GetAt(i));
    copy->m_protocol = m_protocol;
    copy->m_writeTimeout = m_writeTimeout;
    copy->m_sessionTimeout = m_sessionTimeout;
    copy->m_balancedTimeout = m_balancedTimeout;
    copy->m_botClientPort = m_botClientPort;
    copy->m_topClientPort = m_topClientPort;
    copy->m_ownProc = m_ownProc;
    copy->m_pluginModule = m_pluginModule;
    copy->m_srvName = m_srvName;
    copy->m_srvText = m_srvText;
    copy->m_detectPolicy = m_detectPolicy;
    copy->m_listingPolicy = m_listingPolicy;
    std::memcpy(copy->m_detectAllowBits, m_detectAllowBits, sizeof m_detectAllowBits);
    std::memcpy(copy->m_detectAllowBits2, m_detectAllowBits2, sizeof m_detectAllowBits2);
    std::memcpy(copy->m_wanoptChain, m_wanoptChain, sizeof m_wanoptChain);
    std::memcpy(copy->m_wanoptSubChain, m_wanoptSubChain, sizeof m_wanoptSubChain);
}

void CT7ServiceEntry::ChangeFeatureLevel(int oldLevel, int newLevel) {
    // Acts only when the change crosses the application-id level; a move between two levels on the
    // same side does nothing. The bits of the old set are not cleared, the new set is filled
    // beside them.
    if (oldLevel < kT7AppIdFeatureLevel && newLevel >= kT7AppIdFeatureLevel) {
        for (int bit = 0; bit < 256; ++bit)
            if (TestDetectBit(bit) && T7DetectBitUpTable[bit] != 0) SetAppBit(T7DetectBitUpTable[bit]);
        // If no class bit had a counterpart, the policy would apply to an empty selection, so it
        // is switched off. A negative policy is left as it is.
        if (HasDetectAllowBits2() == 0 && m_detectPolicy >= 0) m_detectPolicy = 0;
    } else if (oldLevel >= kT7AppIdFeatureLevel && newLevel < kT7AppIdFeatureLevel) {
        for (int bit = 0; bit < 256; ++bit)
            if (TestAppBit(bit) && T7DetectBitDownTable[bit] != 0) SetDetectBit(T7DetectBitDownTable[bit]);
        if (HasDetectAllowBits() != 0 && m_detectPolicy >= 0) m_detectPolicy = 0;
    }
}

void CT7ServiceEntry::DescribeDetectPolicy(CBasicString& out) const {
    out = "";
    if (m_detectPolicy <= 0) return;
    static const char* const kNot[] = {" Report if not (", " Reset if not (", " Drop if not ("};
    static const char* const kOther[] = {" Report if other than (", " Reset if other than (", " Drop if other than ("};
    // The policy number, less one, picks the phrase and the listing policy picks the table: policy
    // 2 with listing 0 gives " Reset if not (".
    if (m_detectPolicy <= 3) out += (m_listingPolicy == 0 ? kNot : kOther)[m_detectPolicy - 1];
    if (FeatureLevel() < kT7AppIdFeatureLevel) {
        // Starts at 1 because the conversion tables use 0 for "no counterpart" and so never set
        // bit 0.
        for (int bit = 1; bit < 256; ++bit) {
            if (!TestDetectBit(bit)) continue;
            out += T7DetectProtocolNames[bit];
            out += " ";
        }
    } else if (m_pOwner != nullptr && m_pOwner->m_pAppDB != nullptr) {
        // The names of application ids come from the application database, so without an owner or
        // a database no names are listed.
        const CT7AppMap& apps = m_pOwner->m_pAppDB->AppMap();
        for (auto* node = static_cast<CT7AppMapNode*>(apps.GetFirst()); node != nullptr;
             node = static_cast<CT7AppMapNode*>(apps.StepForward(node, 1))) {
            // Stopping at the first id from 320 up relies on the map being walked in ascending
            // order; such ids have no bit in the set.
            if (node->Id() >= 320) break;
            if (!TestAppBit(node->Id())) continue;
            out += node->Record().m_strName;
            out += " ";
        }
    }
    out += ")";
}

// Name and text are added only when filled, each with its own space. The space after `word` comes
// from the formatted ports.
void CT7ServiceEntry::DescribePorts(CBasicString& out, const char* word) const {
    CBasicString ports;
    FormatPortLimits(ports);
    out = word;
    out += ports;
    if (m_srvName.Length() > 0) {
        out += " ";
        out += m_srvName;
    }
    if (m_srvText.Length() > 0) {
        out += " ";
        out += m_srvText;
    }
}

// Builds the comparison key from ports and service name alone, so entries that differ in timeouts
// or descriptive text share a key. The space before the name is added even if the name is empty.
// "TCP ", port 80 and the name "web" give "TCP  80 web", with two spaces after the word.
void CT7ServiceEntry::KeyPorts(CBasicString& out, const char* word) const {
    CBasicString ports;
    FormatPortLimits(ports);
    out = word;
    out += ports;
    out += " ";
    out += m_srvName;
}

CBasicString CT7ServiceEntryTCP::GetKey() const {
    // The key is built anew on each call, so it follows later changes of ports or name; m_keyText
    // is just the buffer for it.
    KeyPorts(m_keyText, "TCP ");
    return m_keyText;
}

CBasicString CT7ServiceEntryUDP::GetKey() const {
    KeyPorts(m_keyText, "UDP ");
    return m_keyText;
}

CBasicString CT7ServiceEntryEcho::GetKey() const {
    // Echo entries have no ports to tell them apart, so they all share this one key.
    m_keyText = "ECHO";
    return m_keyText;
}

CBasicString CT7ServiceEntryOther::GetKey() const {
    // The key starts from the description, so a change to the wording of Describe also changes
    // which entries count as equal.
    Describe(m_keyText);
    m_keyText += " ";
    m_keyText += m_srvName;
    return m_keyText;
}

// UDP: the entry, then udpReversedAny.
CStatus CT7ServiceEntryUDP::Parse(const mp2map& tags) {
    CStatus status = CT7ServiceEntry::Parse(tags);
    if (!status.IsOk()) return status;
    m_udpReversedAny = t7tags::Int(tags, "udpReversedAny", 0);
    return CStatus(0);
}

void CT7ServiceEntryUDP::Print(CBasicString& out, int indent, int header) const {
    t7tags::OpenObject(out, indent, header, *this);
    // Calls PrintEntryTags and not the base Print, which would close the object before the extra
    // line is written.
    PrintEntryTags(out, indent);
    t7tags::PrintLine(out, indent + 1, " udpReversedAny", m_udpReversedAny);
    t7tags::CloseObject(out, indent, header);
}

void CT7ServiceEntryUDP::CopyTo(CT7Obj* target) const {
    CT7ServiceEntry::CopyTo(target);
    auto* copy = target != nullptr ? target->AsServiceBase() : nullptr;
    auto* udp = copy != nullptr ? copy->AsServiceEntryUDP() : nullptr;
    // If the target is an entry of another class, it has received the shared fields above and this
    // value is left out.
    if (udp != nullptr && udp != this) udp->m_udpReversedAny = m_udpReversedAny;
}

// Other protocols: the entry, then the required "proto".
CStatus CT7ServiceEntryOther::Parse(const mp2map& tags) {
    CStatus status = CT7ServiceEntry::Parse(tags);
    if (!status.IsOk()) return status;
    // Read last and required, since for this class the protocol number is part of the data and not
    // given by the type.
    return t7tags::RequiredInt(tags, "proto", "ServiceOther", m_protocol);
}

void CT7ServiceEntryOther::Print(CBasicString& out, int indent, int header) const {
    t7tags::OpenObject(out, indent, header, *this);
    PrintEntryTags(out, indent);
    t7tags::PrintLine(out, indent + 1, " proto", m_protocol);
    t7tags::CloseObject(out, indent, header);
}

// Echo: only the time-outs and its own two values travel in the text.
CStatus CT7ServiceEntryEcho::Parse(const mp2map& tags) {
    // Goes straight to CT7Obj::Parse, because the entry's own Parse demands tags such as
    // "portLimit" that echo text does not contain. All four values are optional, and the balanced
    // timeout defaults to 10 here instead of 20.
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    m_minDelay = t7tags::Int(tags, "minDelay", 200);
    m_maxSize = t7tags::Int(tags, "maxSize", 1477);
    m_sessionTimeout = t7tags::Int(tags, "sessionTimeout", 20);
    m_balancedTimeout = t7tags::Int(tags, "balancedTimeout", 10);
    return CStatus(0);
}

void CT7ServiceEntryEcho::Print(CBasicString& out, int indent, int header) const {
    t7tags::OpenObject(out, indent, header, *this);
    const int n = indent + 1;
    t7tags::PrintLine(out, n, "sessionTimeout", m_sessionTimeout);
    t7tags::PrintLine(out, n, "balancedTimeout", m_balancedTimeout);
    t7tags::PrintLine(out, n, " minDelay", m_minDelay);
    t7tags::PrintLine(out, n, " maxSize", m_maxSize);
    t7tags::CloseObject(out, indent, header);
}

void CT7ServiceEntryEcho::CopyTo(CT7Obj* target) const {
    // The copy goes through the entry, so it also carries the fields that Print leaves out of the
    // text.
    CT7ServiceEntry::CopyTo(target);
    auto* copy = target != nullptr ? target->AsServiceBase() : nullptr;
    auto* echo = copy != nullptr ? copy->AsServiceEntryEcho() : nullptr;
    if (echo == nullptr || echo == this) return;
    echo->m_minDelay = m_minDelay;
    echo->m_maxSize = m_maxSize;
}

// ---- references --------------------------------------------------------------

CT7ServiceSet* CT7ServiceRef::TargetSet() const {
    // Null covers two cases, an unbound reference and a target that is not a service set; callers
    // cannot tell them apart from this result.
    return m_pTarget != nullptr ? m_pTarget->AsServiceSet() : nullptr;
}

CBasicString CT7ServiceRef::GetKey() const {
    Describe(m_keyText);
    return m_keyText;
}

CStatus CT7ServiceRef::ResolveRefs() {
    // Only checks and binds nothing. A reference without a name has nothing to look for and counts
    // as resolved.
    if (m_pTarget != nullptr || m_refName.Length() == 0) return CStatus(0);
    return CStatus(2, "%s %s: Reference to service object %s is unresolved",
                   m_pParent != nullptr ? m_pParent->GetTypeName() : "", GetName(), m_refName.CStr());
}

CStatus CT7ServiceRef::Resolve() {
    // Name and id are copied before SetRef is called, because it works on the same fields that
    // supply its arguments.
    const CBasicString name(GetRefName());
    int32_t oid[3];
    std::memcpy(oid, m_refOid, sizeof oid);
    (void)SetRef(name.CStr(), oid);
    if (m_pTarget != nullptr || name.Length() == 0) return CStatus(0);
    // The owner's resolver is asked only after the normal lookup has failed.
    if (m_pOwner != nullptr && m_pOwner->m_resolver != nullptr) {
        CT7Obj* found = m_pOwner->m_resolver(this, name.CStr(), m_pOwner->m_pResolverContext);
        // An object of the wrong kind is treated like one that was not found.
        CT7ServiceSet* set = found != nullptr ? found->AsServiceSet() : nullptr;
        (void)SetTarget(set);
        if (set == nullptr) {
            // Puts the wanted name and id back, so the reference can be tried again later and
            // ResolveRefs can name what is missing.
            m_refName = name;
            std::memcpy(m_refOid, oid, sizeof m_refOid);
        }
    }
    if (m_pTarget == nullptr) return CStatus(6, "service object '%s' not found", name.CStr());
    return CStatus(0);
}

// ---- sets --------------------------------------------------------------------

void CT7ServiceSet::CopyTo(CT7Obj* target) const {
    CT7Obj::CopyTo(target);
    CT7ServiceSet* copy = target != nullptr ? target->AsServiceSet() : nullptr;
    // Copying a set to itself must stop here, as Clear would remove the very members to be copied.
    if (copy == nullptr || copy == this) return;
    copy->Clear();
    // Members are added with 0 because the source set goes on owning its own; adding at the
    // current count keeps the order.
    for (int i = 0; i < m_list.Count(); ++i) (void)copy->AddMember(m_list.GetAt(i), copy->m_list.Count(), 0);
}

CStatus CT7ServiceSet::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    const CBasicString* list = t7tags::Find(tags, "list");
    if (list == nullptr) return CStatus(2, "key 'list' not found in ServiceSet");
    // The callback receives each object with the duty to keep or free it. Adding with 1 passes it
    // to the set; both error paths delete it.
    return t7tags::ReadObjects(*list, m_pOwner, [this](CT7Obj* object) {
        CT7ServiceBase* member = object->AsServiceBase();
        if (member == nullptr) {
            // The message is built before the delete because it takes the type name from the
            // object.
            CStatus refused(2, "illegal object of type '%s' in ServiceSet", object->GetTypeName());
            delete object;
            return refused;
        }
        if (AddMember(member, m_list.Count(), 1) == nullptr) {
            delete object;
            return CStatus(2, "out of memory");
        }
        return CStatus(0);
    });
}

void CT7ServiceSet::Print(CBasicString& out, int indent, int header) const {
    t7tags::OpenObject(out, indent, header, *this);
    t7tagtext::PrintObjects(out, indent + 1, "list", m_list, true);
    t7tags::CloseObject(out, indent, header);
}

void CT7ServiceSet::Describe(CBasicString& out) const {
    out = "";
    CBasicString part;
    for (int i = 0; i < m_list.Count(); ++i) {
        if (m_list.GetAt(i) == nullptr) continue;
        m_list.GetAt(i)->Describe(part);
        if (i > 0) out += " , ";
        out += part;
    }
}

// Only the entries whose set of the old level holds something are converted;
// references and nested sets are left alone.
void CT7ServiceSet::ChangeFeatureLevel(int oldLevel, int newLevel) {
    // The two flags cannot both be true, and if neither is, the level was not crossed and the
    // members stay untouched.
    const bool up = oldLevel < kT7AppIdFeatureLevel && newLevel >= kT7AppIdFeatureLevel;
    const bool down = oldLevel >= kT7AppIdFeatureLevel && newLevel < kT7AppIdFeatureLevel;
    if (!up && !down) return;
    for (int i = 0; i < m_list.Count(); ++i) {
        CT7ServiceEntry* entry = m_list.GetAt(i) != nullptr ? m_list.GetAt(i)->AsServiceEntry() : nullptr;
        if (entry == nullptr) continue;
        // On the way down an entry that already has class bits is skipped, so bits that were read
        // or derived earlier are not mixed with newly converted ones.
        if (up ? entry->HasDetectAllowBits() != 0
               : entry->HasDetectAllowBits2() != 0 && entry->HasDetectAllowBits() == 0)
            entry->ChangeFeatureLevel(oldLevel, newLevel);
    }
}

CStatus CT7ServiceSet::Resolve() {
    CStatus result(0);
    for (int i = 0; i < m_list.Count(); ++i) {
        CT7ServiceBase* member = m_list.GetAt(i);
        CT7ServiceRef* ref = member != nullptr ? member->AsReference() : nullptr;
        if (ref == nullptr) continue;
        CStatus status = ref->Resolve();
        // The loop goes on after a failure so that every reference gets its chance. The result is
        // the status of the last one that failed.
        if (!status.IsOk()) result = status;
    }
    return result;
}

CStatus CT7ServiceSet::ResolveRefs() {
    for (int i = 0; i < m_list.Count(); ++i) {
        CT7ServiceBase* member = m_list.GetAt(i);
        CT7ServiceRef* ref = member != nullptr ? member->AsReference() : nullptr;
        // Looks for the first reference that is still unbound and reports it without trying to
        // bind it, so Resolve has to run before this check.
        if (ref == nullptr || ref->GetTarget() != nullptr) continue;
        // A set directly under the rule set, or without a parent, is reported as "Service"; a set
        // inside another object is reported under the type of that object.
        const bool topLevel = m_pParent == nullptr || m_pParent == static_cast<CT7Obj*>(m_pOwner);
        return CStatus(2, "%s %s: Reference to service object %s is unresolved",
                       topLevel ? "Service" : m_pParent->GetTypeName(), GetName(), ref->m_refName.CStr());
    }
    return CStatus(0);
}

// Follows the references depth-first and looks for a way back to `root`, which stays the same
// through the recursion while `depth` grows by one per step.
CStatus CT7ServiceSet::CheckReferenceLoop(CT7ServiceSet* root, int depth) {
    // Also ends loops that do not pass through `root`. If A refers to B, and B and C refer to each
    // other, a check of A never meets A again and stops at this limit.
    if (depth > kT7ServiceMaxDepth) return CStatus(2, "depth of 20 exceeded");
    for (int i = 0; i < m_list.Count(); ++i) {
        CT7ServiceBase* member = m_list.GetAt(i);
        CT7ServiceRef* ref = member != nullptr ? member->AsReference() : nullptr;
        if (ref == nullptr) continue;
        // Binds the whole set on meeting an unbound reference, since a loop through it would
        // otherwise be missed. A reference that stays unbound leads nowhere and is skipped.
        if (ref->GetTarget() == nullptr) (void)Resolve();
        CT7ServiceSet* target = ref->TargetSet();
        if (target == nullptr) continue;
        // Compares object identity, not names. The message names the set that holds the closing
        // reference, which is where the loop can be broken.
        if (target == root) return CStatus(2, "Reference Loop: referenced in %s", GetName());
        CStatus status = target->CheckReferenceLoop(root, depth + 1);
        if (!status.IsOk()) return status;
    }
    return CStatus(0);
}

int CT7ServiceSet::DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                                CBasicString* theirs, int kind) {
    // Only the member list needs its own comparison; every other tag goes to the base class.
    if (!(tag == "list")) return CT7Obj::DiffProperty(section, other, tag, mine, theirs, kind);
    static const CT7ServiceBaseList kEmpty;
    CT7ServiceSet* otherSet = other != nullptr ? other->AsServiceSet() : nullptr;
    // If the other object is missing or is not a service set, the members are compared with an
    // empty list. That list is static so that the reference has a lasting object to bind to.
    const CT7ServiceBaseList& theirList = otherSet != nullptr ? otherSet->m_list : kEmpty;
    return t7difftext::DiffMemberList(section, "Match List", T7DiffServiceBaseList, m_list, theirList, kind);
}
