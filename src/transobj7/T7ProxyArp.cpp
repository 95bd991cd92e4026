// Proxy-ARP objects, device groups and the text form of the parameter
// references.

#include "transobj7/ruleobj7.h"
#include "transobj7/VfwVarMap.h"
#include "transobj7/LeadingInt.h"
#include "transobj7/T7TagText.h"

#include <cstring>

namespace {

using t7tagtext::FindTag;

// Appends the non-empty tokens of `text` split at any of `delimiters`.
void AppendTokens(const char* text, const char* delimiters, mp2list& out) {
    // Delimiters must be set before the first NextToken call, which returns 0 for as long as it
    // delivers a token. Empty tokens are dropped, so "a,,b" split at "," adds just "a" and "b".
    // `out` is not cleared here; tokens go behind what it already holds.
    CBasicString all(text);
    all.SetDelimiters(delimiters);
    CBasicString token;
    while (all.NextToken(token) == 0)
        if (!token.IsEmpty()) (void)out.Add(token);
}

// The separator goes in front of every item but the first, so an empty list gives an empty string
// and one item gives that item alone.
CBasicString Joined(const mp2list& list, const char* separator) {
    CBasicString out;
    for (int i = 0; i < list.Count(); ++i) {
        if (i > 0) out += separator;
        out += list.GetAt(i);
    }
    return out;
}

bool IsOctet(int v) { return v >= 0 && v <= 255; }

// The octets are laid out in memory in written order, whatever the byte order of the machine.
// FormatPARPAddress copies the bytes back out the same way, so the two must change together.
// Callers check the range with IsOctet first, because the casts would silently cut larger values.
uint32_t FromOctets(const int* v) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
                              static_cast<uint8_t>(v[3])};
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// The proxy-ARP address forms: the host bits are kept as written (no upper
// bound) and the address is not masked.
CStatus ParsePARPAddress(const char* text, uint32_t& addr, int32_t& hostBits, int32_t& count) {
    // Four octets plus one slot for the number behind "/", "-" or "+".
    int v[5];
    // A "-" after "/" is the sign of a host-bit count, not a range.
    if (std::strchr(text, '-') != nullptr && T7ScanInts(text, "d.d.d.d/d", v) < 5) {
        const int n = T7ScanInts(text, "d.d.d.d-d", v);
        if (n < 4) return CStatus(2, "illegal IP-Addr+Num expression: %s", text);
        if (n == 4) v[4] = 1;
        // The number after "-" is the last octet of the range's end, so it may not lie below the
        // start. It must also be an octet itself, which is why the loop below covers five values
        // and not four.
        if (v[4] < v[3]) return CStatus(2, "illegal IP-Addr+Num expression: %s", text);
        for (int i = 0; i < 5; ++i)
            if (!IsOctet(v[i])) return CStatus(2, "illegal IP-Addr+Num expression: %s", text);
        addr = FromOctets(v);
        hostBits = 0;
        count = v[4] - v[3];
        return CStatus(0);
    }
    if (std::strchr(text, '+') == nullptr) {
        const int n = T7ScanInts(text, "d.d.d.d/d", v);
        if (n < 4) return CStatus(2, "illegal IP-Addr expression: %s", text);
        // Without a "/" part the address stands for itself: zero host bits.
        if (n == 4) v[4] = 0;
        if (v[4] < 0) return CStatus(2, "illegal IP-Addr/Mask expression: %s", text);
        for (int i = 0; i < 4; ++i)
            if (!IsOctet(v[i])) return CStatus(2, "illegal IP-Addr/Mask expression: %s", text);
        addr = FromOctets(v);
        hostBits = v[4];
        // -1 marks the plain and "/" forms. FormatPARPAddress treats a count of 1 or more as a
        // range and looks at the host bits otherwise.
        count = -1;
        return CStatus(0);
    }
    const int n = T7ScanInts(text, "d.d.d.d+d", v);
    if (n < 4) return CStatus(2, "illegal IP-Addr+Num expression: %s", text);
    // A "+" with no readable number behind it counts as +1. An explicit number below 1 is refused
    // on the next line.
    if (n == 4) v[4] = 1;
    if (v[4] < 1) return CStatus(2, "illegal IP-Addr+Num expression: %s", text);
    for (int i = 0; i < 4; ++i)
        if (!IsOctet(v[i])) return CStatus(2, "illegal IP-Addr+Num expression: %s", text);
    addr = FromOctets(v);
    hostBits = 0;
    count = v[4];
    return CStatus(0);
}

// The inverse of ParsePARPAddress. It settles on one spelling per value, which matters because
// SetAddress uses the text as the object's name.
void FormatPARPAddress(uint32_t addr, int32_t hostBits, int32_t count, CBasicString& out) {
    uint8_t o[4];
    std::memcpy(o, &addr, 4);
    if (count >= 1) {
        if (static_cast<long long>(o[3]) + count >= 256)
            out.Format("%d.%d.%d.%d+%d", o[0], o[1], o[2], o[3], count);
        else
            out.Format("%d.%d.%d.%d-%d", o[0], o[1], o[2], o[3], o[3] + count);
    } else if (hostBits == 0) {
        out.Format("%d.%d.%d.%d", o[0], o[1], o[2], o[3]);
    } else {
        out.Format("%d.%d.%d.%d/%d", o[0], o[1], o[2], o[3], hostBits);
    }
}

}  // namespace

// ---- finders ---------------------------------------------------------------------

CT7Obj* T7FindPARPByName(CT7RuleSet* owner, const char* name, const int32_t*) {
    // These four finders share one signature with an id parameter that they ignore: the lookup
    // goes by name alone.
    return T7FindPARPFor(owner, name, nullptr);
}
CT7Obj* T7FindDevGroupByName(CT7RuleSet* owner, const char* name, const int32_t*) {
    return T7FindDevGroupFor(owner, name, nullptr);
}
CT7Obj* T7FindICMPParamByName(CT7RuleSet* owner, const char* name, const int32_t*) {
    return T7FindICMPParamFor(owner, name, nullptr);
}
CT7Obj* T7FindTimeParamByName(CT7RuleSet* owner, const char* name, const int32_t*) {
    return T7FindTimeParamFor(owner, name, nullptr);
}

// ---- CT7PARP ---------------------------------------------------------------------

CStatus CT7PARP::SetAddress(const char* text) {
    // The parser hands the text to strchr, which must not get a null pointer.
    if (text == nullptr) text = "";
    uint32_t addr = 0;
    int32_t bits = 0;
    int32_t count = 0;
    // Parsing into locals keeps the object unchanged when the text is rejected.
    CStatus status = ParsePARPAddress(text, addr, bits, count);
    if (!status.IsOk()) return status;
    m_addr = addr;
    m_hostBits = bits;
    m_count = count;
    CBasicString name;
    FormatAddress(name);
    return Rename(name.CStr());
}

CStatus CT7PARP::SetSource(const char* text) {
    return T7ParseAddrExprBits(text, m_srcAddr, m_srcHostBits, m_srcCount);
}

CStatus CT7PARP::SetExcept(int i, const char* text) {
    // The index must lie below the current count, so a caller that adds an exception has to raise
    // m_exceptCount first, as Parse does.
    if (i < 0 || i >= m_exceptCount || i >= kMaxExcepts) return CStatus(2, "Index out of bounds");
    return T7ParseAddrExprBits(text, m_exceptAddr[i], m_exceptHostBits[i], m_exceptRange[i]);
}

void CT7PARP::FormatAddress(CBasicString& out) const { FormatPARPAddress(m_addr, m_hostBits, m_count, out); }

void CT7PARP::FormatSource(CBasicString& out) const {
    (void)T7FormatAddrExprBits(out, m_srcAddr, m_srcHostBits, m_srcCount);
}

void CT7PARP::FormatExcept(int i, CBasicString& out) const {
    // An index out of range gives an empty text, so nothing from an earlier use of `out` remains.
    if (i < 0 || i >= m_exceptCount || i >= kMaxExcepts) {
        out = "";
        return;
    }
    (void)T7FormatAddrExprBits(out, m_exceptAddr[i], m_exceptHostBits[i], m_exceptRange[i]);
}

void CT7PARP::CopyTo(CT7Obj* target) const {
    CT7Obj::CopyTo(target);
    auto* copy = dynamic_cast<CT7PARP*>(target);
    // A target of another type receives only the base part. The self check is needed because
    // RemoveAll below would empty the very list that is then copied.
    if (copy == nullptr || copy == this) return;
    copy->m_addr = m_addr;
    copy->m_hostBits = m_hostBits;
    copy->m_count = m_count;
    copy->m_srcAddr = m_srcAddr;
    copy->m_srcHostBits = m_srcHostBits;
    copy->m_srcCount = m_srcCount;
    copy->m_standalone = m_standalone;
    copy->m_sendARP = m_sendARP;
    copy->m_device = m_device;
    copy->m_routeDev = m_routeDev;
    copy->m_adddevice.RemoveAll();
    for (int i = 0; i < m_adddevice.Count(); ++i) (void)copy->m_adddevice.Add(m_adddevice.GetAt(i));
    copy->m_exceptCount = m_exceptCount;
    // The arrays are copied whole, including slots past m_exceptCount; the count decides which
    // ones are valid.
    std::memcpy(copy->m_exceptAddr, m_exceptAddr, sizeof m_exceptAddr);
    std::memcpy(copy->m_exceptHostBits, m_exceptHostBits, sizeof m_exceptHostBits);
    std::memcpy(copy->m_exceptRange, m_exceptRange, sizeof m_exceptRange);
}

void CT7PARP::Print(CBasicString& out, int indent, int header) const {
    t7tagtext::OpenObject(out, indent, header, *this);
    const int n = indent + 1;
    CBasicString text;
    FormatAddress(text);
    PrintTag(out, n, "addr", text.CStr());
    // A source address of 0 means that no source is set. The tag is left out, and Parse restores 0
    // when it finds none.
    if (m_srcAddr != 0) {
        FormatSource(text);
        PrintTag(out, n, "src", text.CStr());
    }
    PrintTag(out, n, "standalone", m_standalone);
    // Written only when off, since Parse takes a missing tag as 1.
    if (m_sendARP == 0) PrintTag(out, n, "sendARP", "0");
    PrintTag(out, n, "device", m_device.CStr());
    if (!m_routeDev.IsEmpty()) PrintTag(out, n, "routeDev", m_routeDev.CStr());
    if (m_adddevice.Count() > 0) PrintTag(out, n, "adddevice", Joined(m_adddevice, ",").CStr());
    // One exception goes into "except", two or more into "exceptlist". Parse looks for
    // "exceptlist" first and reads "except" only without it.
    if (m_exceptCount == 1) {
        FormatExcept(0, text);
        PrintTag(out, n, "except", text.CStr());
    } else if (m_exceptCount >= 2) {
        CBasicString list;
        for (int i = 0; i < m_exceptCount && i < kMaxExcepts; ++i) {
            FormatExcept(i, text);
            if (i > 0) list += ",";
            list += text;
        }
        PrintTag(out, n, "exceptlist", list.CStr());
    }
    t7tagtext::CloseObject(out, indent, header);
}

CStatus CT7PARP::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    const CBasicString* value = FindTag(tags, "addr");
    if (value == nullptr) return CStatus(2, "key 'addr' not found in CT7PARP");
    // A bad address does not end the parse. The remaining tags are still read, and this status is
    // returned at the very end. Only a missing "addr" tag stops at once.
    const CStatus answer = SetAddress(value->CStr());

    value = FindTag(tags, "src");
    if (value != nullptr) {
        (void)SetSource(value->CStr());
    } else {
        m_srcAddr = 0;
        m_srcHostBits = 0;
        m_srcCount = -1;
    }
    value = FindTag(tags, "standalone");
    m_standalone = value != nullptr ? T7LeadingInt(value->CStr()) : 0;
    value = FindTag(tags, "sendARP");
    m_sendARP = value != nullptr ? T7LeadingInt(value->CStr()) : 1;
    value = FindTag(tags, "device");
    // Without a tag the device is the word "match", which is also what Print then writes.
    m_device = value != nullptr ? value->CStr() : "match";
    value = FindTag(tags, "routeDev");
    m_routeDev = value != nullptr ? value->CStr() : "";

    m_adddevice.RemoveAll();
    value = FindTag(tags, "adddevice");
    if (value != nullptr) AppendTokens(value->CStr(), ",", m_adddevice);

    m_exceptCount = 0;
    if ((value = FindTag(tags, "exceptlist")) != nullptr) {
        CBasicString all(*value);
        all.SetDelimiters(",");
        CBasicString token;
        // Items past the sixteenth are ignored.
        while (m_exceptCount < kMaxExcepts && all.NextToken(token) == 0) {
            // The count goes up first because SetExcept refuses an index at or above it. If the
            // item cannot be read, the count drops again and the next item reuses the slot, so the
            // stored exceptions stay without gaps.
            ++m_exceptCount;
            if (!SetExcept(m_exceptCount - 1, token.CStr()).IsOk()) --m_exceptCount;
        }
    } else if ((value = FindTag(tags, "except")) != nullptr) {
        m_exceptCount = 1;
        const bool read = SetExcept(0, value->CStr()).IsOk();
        // A single exception with address 0 counts as no exception.
        if (!read || m_exceptAddr[0] == 0) m_exceptCount = 0;
    }
    return answer;
}

// ---- CT7DevGroup -------------------------------------------------------------------

void CT7DevGroup::CopyTo(CT7Obj* target) const {
    CT7Obj::CopyTo(target);
    auto* copy = dynamic_cast<CT7DevGroup*>(target);
    // As in CT7PARP, copying onto itself would clear the list before reading it.
    if (copy == nullptr || copy == this) return;
    copy->m_list.RemoveAll();
    for (int i = 0; i < m_list.Count(); ++i) (void)copy->m_list.Add(m_list.GetAt(i));
    copy->m_readerDefault = m_readerDefault;
}

bool CT7DevGroup::IsReaderDefault() const {
    // True only while the group still looks like one of two defaults: flagged as such, without a
    // comment, and with exactly one device that fits the name, "match" for "Matching" or "any" for
    // "Any". Any edit to these makes it an ordinary group.
    if (m_readerDefault == 0 || m_list.Count() != 1 || *GetComment() != '\0') return false;
    const CBasicString name(GetName());
    const CBasicString& device = m_list.GetAt(0);
    return (name == "Matching" && device == "match") || (name == "Any" && device == "any");
}

void CT7DevGroup::Print(CBasicString& out, int indent, int header) const {
    t7tagtext::OpenObject(out, indent, header, *this);
    PrintTag(out, indent + 1, "list", Joined(m_list, ",").CStr());
    t7tagtext::CloseObject(out, indent, header);
}

CStatus CT7DevGroup::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    const CBasicString* value = FindTag(tags, "list");
    if (value == nullptr) return CStatus(2);
    // Blanks and tabs separate devices here as well as commas; Print writes commas only.
    AppendTokens(value->CStr(), " \t,", m_list);
    return CStatus(0);
}

CStatus CT7DevGroup::ConvertFromVfw(const mp2map& vars, int index) {
    CBasicString value;
    bool present = false;
    CStatus status = T7VfwGetText(vars, "iface_group_desc", index, value, present);
    if (!status.IsOk()) return status;
    // A missing description leaves the comment as it is; only a failed read ends the conversion.
    if (present) {
        status = SetComment(value.CStr());
        if (!status.IsOk()) return status;
    }
    status = T7VfwGetText(vars, "iface_group_ifaces", index, value, present);
    if (!status.IsOk()) return status;
    if (present) AppendTokens(value.CStr(), ",", m_list);
    return CStatus(0);
}

CStatus CT7DevGroup::ConvertToVfw(mp2map& vars, int index) const {
    T7VfwPut(vars, "iface_group_name", index, GetName());
    T7VfwPut(vars, "iface_group_desc", index, GetComment());
    T7VfwPut(vars, "iface_group_readonly", index, "yes");
    // The reference count is worked out from the current referrers, and ConvertFromVfw does not
    // read it back.
    T7VfwPutInt(vars, "iface_group_refcount", index, Referrers().Count());
    T7VfwPut(vars, "iface_group_ifaces", index, Joined(m_list, ",").CStr());
    return CStatus(0);
}

// Returns 1 at the first member that fits, so one call counts at most one use. "any" fits every
// device, and "match" fits when both device names are equal, which needs a second device.
int CT7DevGroup::MatchDevice(const char* device, const char* secondDevice, int64_t time) {
    if (device == nullptr) device = "";
    for (int i = 0; i < m_list.Count(); ++i) {
        const CBasicString& member = m_list.GetAt(i);
        const bool hit = member == device || member == "any" ||
                         (member == "match" && secondDevice != nullptr && std::strcmp(device, secondDevice) == 0);
        if (!hit) continue;
        // With a time below 1 the call is a pure query and leaves the usage counters alone.
        if (time >= 1) {
            ++m_usage;
            m_lastUsage = time;
        }
        return 1;
    }
    return 0;
}

int CT7DevGroupRef::MatchDevice(const char* device, const char* secondDevice, int64_t time) {
    // A reference that is unbound, or bound to something other than a device group, matches
    // nothing.
    CT7DevGroup* group = m_pTarget != nullptr ? m_pTarget->AsDevGroup() : nullptr;
    return group != nullptr ? group->MatchDevice(device, secondDevice, time) : 0;
}
