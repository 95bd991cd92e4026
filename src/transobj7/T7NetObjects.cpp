// Network objects: entry addresses, the text form, copy, references and
// their resolution, the member-list diff and the T-Series conversion.

#include "transobj7/T7DiffText.h"
#include "transobj7/LeadingInt.h"
#include "transobj7/T7FamilyText.h"
#include "transobj7/VfwVarMap.h"
#include "transobj7/netobj7.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/t7diff.h"
#include "transobj7/userobj7.h"

#include <cstring>

using t7family::FindTag;

namespace {

// The label of a set's unresolved-reference message.
const char* HolderLabel(const CT7Obj& set) {
    // A set hanging directly under the rule set, or without a parent, has no holder to name. The
    // cast brings the owner to the base type, so that both sides compare as pointers to the same
    // class.
    if (set.m_pParent == nullptr || set.m_pParent == static_cast<const CT7Obj*>(set.m_pOwner)) return "Service";
    return set.m_pParent->GetTypeName();
}

}  // namespace

// ---- entries -------------------------------------------------------------------

bool CT7NetEntry::AllocIPv6() {
    // Existing buffers are kept, new ones start zeroed, and success means that both are there.
    // After a failure one may be set and the other null, so readers have to test the two
    // separately.
    if (m_pAddr6 == nullptr) m_pAddr6 = new (std::nothrow) uint8_t[16]();
    if (m_pMask6 == nullptr) m_pMask6 = new (std::nothrow) uint8_t[16]();
    return m_pAddr6 != nullptr && m_pMask6 != nullptr;
}

CStatus CT7NetEntry::SetAddress(const char* text) {
    if (text == nullptr) text = "";
    if (std::strchr(text, ':') != nullptr) {
        m_family = 1;
        m_prefix6 = 128;
        if (!AllocIPv6()) return CStatus(2, "Invalid IPV6 address");
        if (T7ParseIPv6Prefix(text, m_pAddr6, m_prefix6) != 0) {
            std::memset(m_pAddr6, 0, 16);
            std::memset(m_pMask6, 0, 16);
            m_rangeCount = -1;
            return CStatus(2, "Invalid IPV6 address");
        }
        // The mask is derived from the prefix, and both are kept: matching and overlap tests use
        // the mask, while FormatAddress writes the prefix. A change to one has to be carried over
        // to the other.
        T7IPv6MaskFromPrefix(m_prefix6, m_pMask6);
        return CStatus(0);
    }
    m_family = 0;
    return T7ParseAddrExpr(text, m_addr, m_mask, m_rangeCount);
}

void CT7NetEntry::SetIPv4(uint32_t address, uint32_t mask) {
    m_family = 0;
    m_addr = address & mask;
    m_mask = mask;
    m_rangeCount = -1;
}

CStatus CT7NetEntry::SetMac(const char* text) {
    if (text == nullptr || *text == '\0') {
        m_hasMac = 0;
        return CStatus(0);
    }
    CStatus status = T7ParseMac(text, m_mac);
    // The flag is raised only after a successful parse. Refused text returns its status and leaves
    // the flag as it was. Clearing a MAC lowers only the flag, so `m_mac` has no meaning while
    // `m_hasMac` is 0.
    if (status.IsOk()) m_hasMac = 1;
    return status;
}

void CT7NetEntry::FormatMac(CBasicString& out) const {
    if (m_hasMac == 0) {
        out = "";
        return;
    }
    T7FormatMac(m_mac, out);
}

CStatus CT7NetEntry::SetUserRef(const char* name) {
    if (name == nullptr || *name == '\0') {
        delete m_pUserRef;
        m_pUserRef = nullptr;
        return CStatus(0);
    }
    // Naming a reference discards the plain user pattern. Callers that want to keep both, such as
    // CopyTo, have to save `m_user` and put it back afterwards.
    m_user.Empty();
    // A name is taken only while no reference is held. To replace one, call with null first, which
    // deletes the old object; CopyTo does this.
    if (m_pUserRef == nullptr) {
        m_pUserRef = new (std::nothrow) CT7UserRef(m_pOwner);
        if (m_pUserRef == nullptr) return CStatus(0);
        m_pUserRef->m_pParent = this;
        (void)m_pUserRef->SetRef(name, nullptr);
    }
    return CStatus(0);
}

void CT7NetEntry::FormatAddress(CBasicString& out) const {
    if (m_family == 1) {
        char buffer[80];
        const char* text = m_pAddr6 != nullptr ? T7FormatIPv6Prefix(m_pAddr6, m_prefix6, buffer, sizeof buffer) : nullptr;
        out = text != nullptr ? text : "";
        return;
    }
    T7FormatAddrExpr(out, m_addr, m_mask, m_rangeCount);
}

void CT7NetEntry::FormatAddressWithMac(CBasicString& out) const {
    // The MAC follows after two spaces, in brackets. Without a MAC the result equals
    // FormatAddress. GetKey uses this text, so two entries with the same address but different
    // MACs have different keys.
    FormatAddress(out);
    if (m_hasMac == 0) return;
    CBasicString mac;
    FormatMac(mac);
    out += "  (";
    out += mac;
    out += ")";
}

CBasicString CT7NetEntry::GetKey() const {
    // The text is rebuilt at each call and kept in `m_keyText`, so this const method does write to
    // the object.
    FormatAddressWithMac(m_keyText);
    return m_keyText;
}

void CT7NetEntry::Describe(CBasicString& out) const {
    FormatAddressWithMac(out);
    if (!m_dev.IsEmpty()) out += " " + m_dev;
    if (!m_user.IsEmpty()) out += " " + m_user;
}

void CT7NetEntry::DescribeFull(CBasicString& out) const {
    // Differs from Describe in using the plain address, so the MAC does not appear here.
    FormatAddress(out);
    if (!m_dev.IsEmpty()) out += " " + m_dev;
    if (!m_user.IsEmpty()) out += " " + m_user;
}

void CT7NetEntry::CopyTo(CT7Obj* target) const {
    // The base part is copied before the type check, so a target of another class still receives
    // the common fields. The check after it also stops a copy onto itself, which would otherwise
    // delete its own user reference further down.
    CT7NetBase::CopyTo(target);
    auto* copy = dynamic_cast<CT7NetEntry*>(target);
    if (copy == nullptr || copy == this) return;
    copy->m_family = m_family;
    copy->m_addr = m_addr;
    copy->m_mask = m_mask;
    copy->m_rangeCount = m_rangeCount;
    copy->m_hasMac = m_hasMac;
    std::memcpy(copy->m_mac, m_mac, sizeof m_mac);
    copy->m_dev = m_dev;
    copy->m_user = m_user;
    // The target gets buffers of its own, so neither entry depends on the other's lifetime. For an
    // IPv4 source the target's old buffers may remain, but the copied family keeps them out of
    // use.
    if (m_family == 1 && m_pAddr6 != nullptr && m_pMask6 != nullptr && copy->AllocIPv6()) {
        std::memcpy(copy->m_pAddr6, m_pAddr6, 16);
        std::memcpy(copy->m_pMask6, m_pMask6, 16);
    }
    copy->m_prefix6 = m_prefix6;
    (void)copy->SetUserRef(nullptr);
    if (m_pUserRef != nullptr && !CBasicString(m_pUserRef->GetRefName()).IsEmpty()) {
        // SetUserRef empties `m_user` when it is given a name, so the copied pattern is saved here
        // and restored after the call.
        const CBasicString user(copy->m_user);
        (void)copy->SetUserRef(m_pUserRef->GetRefName());
        copy->m_user = user;
    }
}

CStatus CT7NetEntry::Parse(const mp2map& tags) {
    CStatus status = CT7NetBase::Parse(tags);
    if (!status.IsOk()) return status;
    const CBasicString* addr = FindTag(tags, "addr6");
    if (addr == nullptr) addr = FindTag(tags, "addr");
    if (addr == nullptr) return CStatus(2, "key 'addr' not found in CT7NetEntry");
    status = SetAddress(addr->CStr());
    if (!status.IsOk()) return status;
    const CBasicString* value = FindTag(tags, "dev");
    // Tags that are absent reset their fields, so parsing into an entry that was already in use
    // leaves no old device or user behind.
    m_dev = value != nullptr ? *value : CBasicString();
    value = FindTag(tags, "mac");
    if (value != nullptr)
        (void)SetMac(value->CStr());
    else
        m_hasMac = 0;
    value = FindTag(tags, "user");
    m_user = value != nullptr ? *value : CBasicString();
    // Read after "user" on purpose: a named reference empties `m_user`, so the reference wins when
    // both tags are given.
    value = FindTag(tags, "userRef");
    (void)SetUserRef(value != nullptr ? value->CStr() : nullptr);
    return CStatus(0);
}

void CT7NetEntry::Print(CBasicString& out, int indent, int header) const {
    t7tagtext::OpenObject(out, indent, header, *this);
    const int n = indent + 1;
    CBasicString text;
    FormatAddress(text);
    if (m_family == 1) {
        PrintTag(out, n, "addr6", text.CStr());
        // Keeps the "addr" tag in the text of an IPv6 entry; Parse ignores it because "addr6"
        // comes first.
        PrintTag(out, n, "addr", "0.0.0.0");
    } else {
        PrintTag(out, n, "addr", text.CStr());
    }
    if (m_hasMac != 0) {
        FormatMac(text);
        PrintTag(out, n, "mac", text.CStr());
    }
    if (!m_dev.IsEmpty()) PrintTag(out, n, "dev", m_dev.CStr());
    // An unbound reference keeps its name: dropping it would widen the entry.
    if (m_pUserRef != nullptr && *m_pUserRef->GetRefName() != '\0')
        PrintTag(out, n, "userRef", m_pUserRef->GetRefName());
    if (!m_user.IsEmpty()) PrintTag(out, n, "user", m_user.CStr());
    t7tagtext::CloseObject(out, indent, header);
}

CStatus CT7NetEntry::Resolve() {
    if (m_pUserRef == nullptr) return CStatus(0);
    return m_pUserRef->Resolve();
}

// ---- references -----------------------------------------------------------------

CStatus CT7NetRef::Resolve() {
    // Name and id are copied because SetRef is a method of this same object and is handed its own
    // current values; pointers into the fields could change while it works.
    const CBasicString name(m_refName);
    // Names holding ":fwd" or ":bwd" are accepted without a lookup, so success here does not mean
    // that a target is bound. Callers still have to test `m_pTarget`.
    if (name.Find(":fwd") >= 0 || name.Find(":bwd") >= 0) return CStatus(0);
    int32_t oid[3];
    std::memcpy(oid, m_refOid, sizeof oid);
    (void)SetRef(name.CStr(), oid);
    // The rule set's resolver is a second chance, asked only when SetRef has found no target. Its
    // answer is used only if it is a network set; anything else leaves the reference unbound and
    // leads to the error below.
    if (m_pTarget == nullptr && !name.IsEmpty() && m_pOwner != nullptr && m_pOwner->m_resolver != nullptr) {
        CT7Obj* answer = m_pOwner->m_resolver(this, name.CStr(), m_pOwner->m_pResolverContext);
        if (answer != nullptr && answer->AsNetSet() != nullptr) (void)SetTarget(answer->AsNetSet());
    }
    // An empty name is not an error: the reference simply stays without a target.
    if (m_pTarget == nullptr && !name.IsEmpty()) return CStatus(6, "net object '%s' not found", name.CStr());
    return CStatus(0);
}

CStatus CT7NetRef::ResolveRefs() {
    // Reports and does not bind, so Resolve has to run first for the answer to mean anything.
    if (m_pTarget != nullptr || m_refName.IsEmpty()) return CStatus(0);
    return CStatus(2, "%s %s: Reference to network object %s is unresolved",
                   m_pParent != nullptr ? m_pParent->GetTypeName() : "", GetName(), m_refName.CStr());
}

// ---- sets: text form ---------------------------------------------------------------

CStatus CT7NetSet::Parse(const mp2map& tags) {
    CStatus status = CT7NetBase::Parse(tags);
    if (!status.IsOk()) return status;
    // Old members go before the new ones are read. A failure further down returns at once, so the
    // set can then hold part of the new text and nothing of its former lists.
    Clear();
    for (const char* tag : {"list", "neglist"}) {
        const CBasicString* value = FindTag(tags, tag);
        if (value == nullptr) continue;
        const bool negative = tag[0] == 'n';
        status = t7family::ReadObjects(*value, m_pOwner, [this, negative](CT7Obj* object) {
            return t7family::TakeMember(object, object->AsNetBase(), "NetSet", [&](CT7NetBase* member) {
                // The position 1 << 30 lies beyond any real list and so asks for the end, which
                // keeps the order of the text. The last argument is 1 for objects just created, as
                // here, and 0 in CopyTo, where the source keeps its members.
                return negative ? AddNegMember(member, 1 << 30, 1) : AddMember(member, 1 << 30, 1);
            });
        });
        if (!status.IsOk()) return status;
    }
    const CBasicString* value = FindTag(tags, "netType");
    m_netType = value != nullptr ? T7LeadingInt(value->CStr()) : 0;
    value = FindTag(tags, "geoRegionInclude");
    m_geoRegionInclude = static_cast<uint32_t>(value != nullptr ? T7LeadingInt(value->CStr()) : 0);
    value = FindTag(tags, "geoRegionExclude");
    m_geoRegionExclude = static_cast<uint32_t>(value != nullptr ? T7LeadingInt(value->CStr()) : 0);
    for (auto [tag, words] : {std::pair{"geoInclude", m_geoInclude}, std::pair{"geoExclude", m_geoExclude}}) {
        // `words` is a pointer here, because the pair does not keep the array type, so the size is
        // spelled out; sizeof words would clear only one pointer's worth. Clearing first makes
        // words missing from the text 0.
        std::memset(words, 0, 8 * sizeof(uint32_t));
        value = FindTag(tags, tag);
        if (value == nullptr) continue;
        const char* p = value->CStr();
        for (int i = 0; i < 8; ++i) {
            // Skips braces and any run of commas, so "{1,,3}" fills words 0 and 1 with 1 and 3 and
            // leaves the rest 0. An empty place does not hold a position, which is why
            // PrintSetTags writes zeros out.
            p += std::strspn(p, "{},");
            if (*p == '\0') break;
            words[i] = static_cast<uint32_t>(T7LeadingInt(p));
            p += std::strcspn(p, "{},");
        }
    }
    // Has to follow the four geography fields: `m_geo` decides whether MatchAt, CollectTextsAt and
    // PrintSetTags look at them at all.
    UpdateGeoFlag();
    value = FindTag(tags, "dnsLifetime");
    // The default of 600 must agree with PrintSetTags, which leaves the tag out for that value.
    // The same pairing holds for the bridge flags that default to 1.
    m_dnsLifetime = value != nullptr ? T7LeadingInt(value->CStr()) : 600;
    value = FindTag(tags, "devBridge");
    m_devBridge = value != nullptr ? *value : CBasicString();
    value = FindTag(tags, "routeBridge");
    m_routeBridge = value != nullptr ? T7LeadingInt(value->CStr()) : 1;
    value = FindTag(tags, "restrictBridge");
    m_restrictBridge = value != nullptr ? T7LeadingInt(value->CStr()) : 1;
    value = FindTag(tags, "netBridge");
    if (value != nullptr) {
        (void)T7ParseAddrExpr(value->CStr(), m_netBridgeAddr, m_netBridgeMask, m_netBridgeCount);
    } else {
        m_netBridgeAddr = 0;
        m_netBridgeMask = 0;
    }
    value = FindTag(tags, "activeBridge");
    if (value != nullptr && *value == "1")
        m_activeBridge = 1;
    else
        SetActiveBridge(0);
    return CStatus(0);
}

void CT7NetSet::PrintSetTags(CBasicString& out, int indent) const {
    const int n = indent + 1;
    t7family::PrintObjects(out, n, "list", m_list);
    t7family::PrintObjects(out, n, "neglist", m_neglist);
    // Tags are written only where a value differs from what Parse assumes when the tag is absent.
    // Changing a default in one of the two methods alone would alter sets on their way through the
    // text.
    if (m_netType != 0) PrintTag(out, n, "netType", m_netType);
    if (m_geo != 0) {
        // The bits are written as a signed number, so 0xFFFFFFFF appears as -1; Parse casts the
        // number back to unsigned. The eight-word lists below are handled in the same way.
        PrintTag(out, n, "geoRegionInclude", static_cast<int32_t>(m_geoRegionInclude));
        PrintTag(out, n, "geoRegionExclude", static_cast<int32_t>(m_geoRegionExclude));
        for (auto [tag, words] : {std::pair{"geoInclude", m_geoInclude}, std::pair{"geoExclude", m_geoExclude}}) {
            CBasicString text;
            for (int i = 0; i < 8; ++i) {
                // All eight words are written, zeros included, because the reader assigns words by
                // their order.
                if (i > 0) text += ",";
                text += CBasicString::FromInt(static_cast<int32_t>(words[i]));
            }
            PrintTag(out, n, tag, text.CStr());
        }
    }
    if (m_dnsLifetime != 600) PrintTag(out, n, "dnsLifetime", m_dnsLifetime);
    if (m_activeBridge != 0) PrintTag(out, n, "activeBridge", "1");
    if (!m_devBridge.IsEmpty()) PrintTag(out, n, "devBridge", m_devBridge.CStr());
    if (m_netBridgeAddr != 0) {
        CBasicString text;
        T7FormatAddrExpr(text, m_netBridgeAddr, m_netBridgeMask, m_netBridgeCount);
        PrintTag(out, n, "netBridge", text.CStr());
    }
    if (m_routeBridge != 1) PrintTag(out, n, "routeBridge", "0");
    if (m_restrictBridge != 1) PrintTag(out, n, "restrictBridge", "0");
}

void CT7NetSet::Print(CBasicString& out, int indent, int header) const {
    t7tagtext::OpenObject(out, indent, header, *this);
    PrintSetTags(out, indent);
    t7tagtext::CloseObject(out, indent, header);
}

void CT7NetESet::Print(CBasicString& out, int indent, int header) const {
    t7tagtext::OpenObject(out, indent, header, *this);
    // Unless the owner asks for extended sets to be written as ordinary ones, the members,
    // geography and bridge settings stay out of the text and only a non-zero type goes with the
    // definitions.
    if (m_pOwner != nullptr && m_pOwner->m_extAsSet != 0)
        PrintSetTags(out, indent);
    else if (m_netType != 0)
        PrintTag(out, indent + 1, "netType", m_netType);
    t7family::PrintObjects(out, indent + 1, "extlist", m_extlist);
    t7tagtext::CloseObject(out, indent, header);
}

CStatus CT7NetESet::Parse(const mp2map& tags) {
    CStatus status = CT7NetSet::Parse(tags);
    if (!status.IsOk()) return status;
    const CBasicString* list = FindTag(tags, "extlist");
    // Unlike the tags of an ordinary set, this one is required. The base part has been replaced by
    // then, so a failure here leaves the new members together with the old definitions.
    if (list == nullptr) return CStatus(2, "key 'extlist' not found in NetESet");
    ClearExtDefs();
    return t7family::ReadObjects(*list, m_pOwner, [this](CT7Obj* object) {
        CT7ExtDef* def = object->AsExtDef();
        if (def == nullptr) {
            CStatus refused(2, "illegal object of type '%s' in NetESet", object->GetTypeName());
            // The callback owns the object it is handed, so each path that does not store it must
            // delete it. The message is built first, because it still reads the object's type
            // name.
            delete object;
            return refused;
        }
        def->m_pParent = this;
        if (m_extlist.Add(def) == nullptr) {
            delete object;
            return CStatus(2, "out of memory in NetESet");
        }
        return CStatus(0);
    });
}

CStatus CT7ExtDef::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    // Pairs each tag with the field it fills, so one loop can read all six. They are all required,
    // and the loop stops at the first one missing, with the earlier fields already replaced.
    const struct {
        const char* tag;
        CBasicString CT7ExtDef::*field;
    } fields[] = {{"sourceType", &CT7ExtDef::m_sourceType},         {"sourceFile", &CT7ExtDef::m_sourceFile},
                  {"sectionPattern", &CT7ExtDef::m_sectionPattern}, {"addrKey", &CT7ExtDef::m_addrKey},
                  {"maskKey", &CT7ExtDef::m_maskKey},               {"encoding", &CT7ExtDef::m_encoding}};
    for (const auto& field : fields) {
        const CBasicString* value = FindTag(tags, field.tag);
        if (value == nullptr) return CStatus(2, "key '%s' not found in NetESet", field.tag);
        this->*field.field = *value;
    }
    // Old conditions are removed even when the tag is absent, since the conditions are optional
    // and would otherwise survive a new parse.
    m_conditions.DeleteTree(m_conditions.GetRoot());
    if (const CBasicString* value = FindTag(tags, "conditions")) {
        const char* p = value->CStr();
        while (*p != '\0') {
            const size_t n = std::strcspn(p, "|");
            CBasicString item;
            item.Assign(p, 0, static_cast<int>(n));
            // The first "=" divides key and value: "a=b=c|d" stores key "a" with value "b=c" and
            // drops "d", which has no "=".
            const int eq = item.Find("=");
            if (eq >= 0) m_conditions.Add(item.Left(eq), item.Mid(eq + 1));
            p += n;
            // Steps over the separator but not over the end of the string, where the loop has to
            // stop.
            if (*p != '\0') ++p;
        }
    }
    return CStatus(0);
}

void CT7ExtDef::Print(CBasicString& out, int indent, int header) const {
    t7tagtext::OpenObject(out, indent, header, *this);
    const int n = indent + 1;
    PrintTag(out, n, "sourceType", m_sourceType.CStr());
    PrintTag(out, n, "sourceFile", m_sourceFile.CStr());
    PrintTag(out, n, "sectionPattern", m_sectionPattern.CStr());
    PrintTag(out, n, "addrKey", m_addrKey.CStr());
    PrintTag(out, n, "maskKey", m_maskKey.CStr());
    PrintTag(out, n, "encoding", m_encoding.CStr());
    CBasicString text;
    // Walks the map and writes "key=value" pairs joined by "|", the form Parse splits again. The
    // cast is needed because StepForward takes a non-const node; the walk itself changes nothing.
    for (auto* node = static_cast<const mp2mapNode*>(m_conditions.GetFirst()); node != nullptr;
         node = static_cast<const mp2mapNode*>(m_conditions.StepForward(const_cast<mp2mapNode*>(node), 1))) {
        if (!text.IsEmpty()) text += "|";
        text += node->GetKey();
        text += "=";
        text += node->GetValue();
    }
    PrintTag(out, n, "conditions", text.CStr());
    t7tagtext::CloseObject(out, indent, header);
}

// ---- copy -----------------------------------------------------------------------------

void CT7NetSet::CopyTo(CT7Obj* target) const {
    CT7NetBase::CopyTo(target);
    auto* copy = dynamic_cast<CT7NetSet*>(target);
    if (copy == nullptr || copy == this) return;
    // The target's former members go first. Each source member is then added at the current end,
    // so both lists keep their order; null slots are left out, so positions can shift.
    copy->Clear();
    for (int i = 0; i < m_list.Count(); ++i)
        if (m_list.GetAt(i) != nullptr) (void)copy->AddMember(m_list.GetAt(i), copy->m_list.Count(), 0);
    for (int i = 0; i < m_neglist.Count(); ++i)
        if (m_neglist.GetAt(i) != nullptr) (void)copy->AddNegMember(m_neglist.GetAt(i), copy->m_neglist.Count(), 0);
    copy->m_devBridge = m_devBridge;
    copy->m_routeBridge = m_routeBridge;
    copy->m_restrictBridge = m_restrictBridge;
    copy->m_netBridgeAddr = m_netBridgeAddr;
    copy->m_netBridgeMask = m_netBridgeMask;
    copy->m_netBridgeCount = m_netBridgeCount;
    copy->SetActiveBridge(m_activeBridge);
    copy->m_netType = m_netType;
    copy->m_dnsLifetime = m_dnsLifetime;
    std::memcpy(copy->m_geoInclude, m_geoInclude, sizeof m_geoInclude);
    std::memcpy(copy->m_geoExclude, m_geoExclude, sizeof m_geoExclude);
    copy->m_geoRegionInclude = m_geoRegionInclude;
    copy->m_geoRegionExclude = m_geoRegionExclude;
    // Copied along with the four fields it depends on, so the flag needs no recalculation. The
    // resolved DNS table is not assigned here.
    copy->m_geo = m_geo;
}

void CT7NetESet::CopyTo(CT7Obj* target) const {
    CT7NetSet::CopyTo(target);
    auto* copy = dynamic_cast<CT7NetESet*>(target);
    if (copy == nullptr || copy == this) return;
    copy->m_untagged = m_untagged;
    copy->ClearExtDefs();
    for (int i = 0; i < m_extlist.Count(); ++i) {
        if (m_extlist.GetAt(i) == nullptr) continue;
        // Definitions are duplicated, with the target's owner, so that each set deletes its own.
        // One that the list does not take is deleted at once.
        auto* def = new (std::nothrow) CT7ExtDef(copy->m_pOwner);
        if (def == nullptr) return;
        m_extlist.GetAt(i)->CopyTo(def);
        if (copy->m_extlist.Add(def) == nullptr) delete def;
    }
}

void CT7ExtDef::CopyTo(CT7Obj* target) const {
    CT7Obj::CopyTo(target);
    auto* copy = dynamic_cast<CT7ExtDef*>(target);
    if (copy == nullptr || copy == this) return;
    copy->m_sourceType = m_sourceType;
    copy->m_sourceFile = m_sourceFile;
    copy->m_sectionPattern = m_sectionPattern;
    copy->m_addrKey = m_addrKey;
    copy->m_maskKey = m_maskKey;
    copy->m_encoding = m_encoding;
    // Replaces the target's conditions through the map's own Assign, after the six text fields.
    copy->m_conditions.Assign(m_conditions);
}

// ---- resolution and loops ---------------------------------------------------------------

CStatus CT7NetSet::Resolve() {
    CStatus result(0);
    for (const CT7NetBaseList* list : {&m_list, &m_neglist})
        for (int i = 0; i < list->Count(); ++i) {
            if (list->GetAt(i) == nullptr) continue;
            CStatus status = list->GetAt(i)->Resolve();
            // A failure is remembered but does not end the loop, so one unknown name does not keep
            // later members from being bound. With several failures the caller sees the last one.
            if (!status.IsOk()) result = status;
        }
    return result;
}

CStatus CT7NetSet::ResolveRefs() {
    for (const CT7NetBaseList* list : {&m_list, &m_neglist})
        for (int i = 0; i < list->Count(); ++i) {
            CT7NetRef* ref = list->GetAt(i) != nullptr ? list->GetAt(i)->ToNetRef() : nullptr;
            // Looks at direct references only, in the positive list first, and reports the first
            // that has a name but no target. References inside nested sets are not followed.
            if (ref == nullptr || ref->m_pTarget != nullptr || ref->m_refName.IsEmpty()) continue;
            return CStatus(2, "%s %s: Reference to network object %s is unresolved", HolderLabel(*this), GetName(),
                           ref->m_refName.CStr());
        }
    return CStatus(0);
}

CStatus CT7NetSet::CheckRefLoop(CT7Obj* object, int depth) {
    // Also ends the search in a cycle that does not contain `object`, which the comparison below
    // would never meet. Depths 0 to 20 are searched; 21 returns an error, so callers treat a very
    // deep chain like a loop.
    if (depth > 20) return CStatus(2, "depth of 20 exceeded");
    for (int pass = 0; pass < 2; ++pass) {
        const CT7NetBaseList& list = pass == 0 ? m_list : m_neglist;
        for (int i = 0; i < list.Count(); ++i) {
            CT7NetRef* ref = list.GetAt(i) != nullptr ? list.GetAt(i)->ToNetRef() : nullptr;
            if (ref == nullptr) continue;
            // Resolve works on both lists, so one call in the first pass also gives the negative
            // references their chance. Its status is ignored, because a reference still unbound is
            // skipped by the next line.
            if (pass == 0 && ref->m_pTarget == nullptr) (void)Resolve();
            if (ref->m_pTarget == nullptr) continue;
            // The search asks whether `object` can be reached from this set. If B refers to A,
            // then B's check for A fails here, with B's name in the message.
            if (ref->m_pTarget == object) return CStatus(2, "Reference Loop: referenced in %s", GetName());
            CT7NetSet* next = ref->m_pTarget->AsNetSet();
            if (next == nullptr) continue;
            CStatus status = next->CheckRefLoop(object, depth + 1);
            if (!status.IsOk()) return status;
        }
    }
    return CStatus(0);
}

// ---- diff ---------------------------------------------------------------------------------

namespace {

template <typename List, typename Builder>
int DiffMembers(CT7DiffSection* section, const List& mine, const List& theirs, int kind, const char* childKey,
                Builder builder) {
    return t7difftext::DiffMemberList(section, childKey, builder, mine, theirs, kind);
}

}  // namespace

int CT7NetSet::DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                            CBasicString* theirs, int kind) {
    const bool positive = tag == "list";
    if (!positive && !(tag == "neglist")) return CT7NetBase::DiffProperty(section, other, tag, mine, theirs, kind);
    CT7NetBaseList empty;
    CT7NetSet* otherSet = other != nullptr ? other->AsNetSet() : nullptr;
    const CT7NetBaseList& mineList = positive ? m_list : m_neglist;
    // When the other object is missing or is not a set, an empty list takes its place, so all
    // members here are compared with nothing. Tags other than the two member lists go to the base
    // class.
    const CT7NetBaseList& theirList = otherSet == nullptr ? empty : positive ? otherSet->m_list : otherSet->m_neglist;
    return DiffMembers(section, mineList, theirList, kind, positive ? "Positve Match List" : "Negative Match List",
                       T7DiffNetBaseList);
}

int CT7NetESet::DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                             CBasicString* theirs, int kind) {
    // Only the definitions are handled here; the member lists and the remaining tags go on to the
    // set's version.
    if (!(tag == "extlist")) return CT7NetSet::DiffProperty(section, other, tag, mine, theirs, kind);
    CT7CT7ExtDefList empty;
    CT7NetESet* otherSet = other != nullptr ? other->AsNetESet() : nullptr;
    return DiffMembers(section, m_extlist, otherSet != nullptr ? otherSet->m_extlist : empty, kind,
                       "External Definition List", T7DiffExtDefList);
}

// ---- T-Series conversion -------------------------------------------------------------------

namespace {

// "a.b.c.d" plus "/prefix" when the mask has host bits.
CBasicString PrefixText(const CT7NetEntry& entry) {
    CBasicString text;
    T7FormatIPv4(entry.m_addr, text);
    if (entry.m_mask != 0xFFFFFFFFu) text += "/" + CBasicString::FromInt(32 - T7MaskToHostBits(entry.m_mask));
    return text;
}

// The entries that an item list cannot carry exactly: a range, an IPv6
// address, user conditions.
CStatus CheckExportable(const CT7NetEntry& entry, const CT7Obj& set) {
    if (entry.m_rangeCount < 1 && entry.m_family == 0 && entry.m_user.IsEmpty() && entry.m_pUserRef == nullptr)
        return CStatus(0);
    CBasicString text;
    entry.FormatAddress(text);
    return CStatus(2, "No velt conversion for net entry %s in obj = %s", text.CStr(), set.GetName());
}

CBasicString ItemText(const char* prefix, const CT7NetEntry& entry) {
    CBasicString text(prefix);
    text += PrefixText(entry);
    CBasicString mac;
    entry.FormatMac(mac);
    text += "|" + mac + "|" + entry.m_dev + "|";
    text += entry.GetComment();
    return text;
}

// The positive members as a ","-separated item list: a reference as
// `refPrefix` and its name, an entry as `entryText` makes it.
template <typename EntryText>
CStatus JoinMembers(const CT7NetSet& set, const char* refPrefix, EntryText entryText, CBasicString& out) {
    for (int i = 0; i < set.m_list.Count(); ++i) {
        CT7NetBase* member = set.m_list.GetAt(i);
        if (member == nullptr) continue;
        // The comma is written before a member, and only once there is text, so skipped null
        // members leave no stray separators. After a refusal `out` holds a partial list, which
        // callers must not store.
        if (!out.IsEmpty()) out += ",";
        if (CT7NetRef* ref = member->ToNetRef()) {
            out += refPrefix;
            out += ref->GetRefName();
        } else if (CT7NetEntry* entry = member->ToNetEntry()) {
            CStatus status = CheckExportable(*entry, set);
            if (!status.IsOk()) return status;
            out += entryText(*entry);
        } else {
            return CStatus(2, "No velt conversion for type %s obj = %s", member->GetTypeName(), set.GetName());
        }
    }
    return CStatus(0);
}

// One entry from the "|" fields of an item: address[/prefix], MAC, device,
// comment. An address or MAC that cannot be read refuses the item.
CStatus EntryFromItem(const CBasicString& item, CT7RuleSet* owner, CT7NetEntry*& entry, bool& hasMac) {
    // Stays null on every failing return, so the caller has something to release only on success,
    // when it owns the new entry.
    entry = nullptr;
    CBasicString fields[4];
    const char* p = item.CStr();
    for (int i = 0; i < 4; ++i) {
        const size_t n = std::strcspn(p, "|");
        fields[i].Assign(p, 0, static_cast<int>(n));
        p += n;
        if (*p == '\0') break;
        ++p;
    }
    hasMac = !fields[1].IsEmpty();
    auto refused = [&item]() { return CStatus(2, "illegal address in net item '%s'", item.CStr()); };
    uint32_t address = 0;
    int hostBits = 0;
    CBasicString addressText = fields[0];
    const int slash = addressText.Find("/");
    if (slash >= 0) {
        const CBasicString prefix = addressText.Mid(slash + 1);
        addressText = addressText.Left(slash);
        // The prefix must be one or two digits, so "/", "/x" and "/024" are refused here, and
        // "/33" by the test that follows. A valid "/24" leaves 8 host bits.
        if (prefix.IsEmpty() || prefix.Length() > 2 || std::strspn(prefix.CStr(), "0123456789") != size_t(prefix.Length()))
            return refused();
        const int bits = T7LeadingInt(prefix.CStr());
        if (bits > 32) return refused();
        hostBits = 32 - bits;
    }
    // An empty address is acceptable only together with a MAC; otherwise it goes through the
    // parser like other text.
    if (!(addressText.IsEmpty() && hasMac)) {
        address = InetAddrCompat(addressText.CStr());
        uint8_t octets[4];
        // The parser's failure value is also the number of 255.255.255.255. The second, stricter
        // parse tells them apart, so the broadcast address is accepted and unreadable text is
        // refused.
        if (address == 0xFFFFFFFFu &&
            !(T7ParseIPv4(addressText.CStr(), octets) == 0 && octets[0] == 255 && octets[1] == 255 &&
              octets[2] == 255 && octets[3] == 255))
            return refused();
    }
    // Device and comment are checked before the entry is allocated, so these refusals have nothing
    // to free.
    for (int i = 2; i < 4; ++i) {
        CStatus status = T7CheckValue(fields[i].CStr(), item.CStr());
        if (!status.IsOk()) return status;
    }
    entry = new (std::nothrow) CT7NetEntry(owner);
    if (entry == nullptr) return CStatus(2, "out of memory in NetSet");
    entry->SetIPv4(address, T7MaskFromHostBits(hostBits));
    if (hasMac) {
        CStatus status = entry->SetMac(fields[1].CStr());
        if (!status.IsOk()) {
            delete entry;
            entry = nullptr;
            return CStatus(2, "illegal MAC address in net item '%s'", item.CStr());
        }
        // With no address given, the default of 0 host bits would tie the entry to the single
        // address 0.0.0.0. A zero mask makes the address test pass for all IPv4 addresses, so the
        // MAC decides.
        if (addressText.IsEmpty()) entry->SetIPv4(0, 0);
    }
    if (!fields[2].IsEmpty()) entry->m_dev = fields[2];
    if (!fields[3].IsEmpty()) (void)entry->SetComment(fields[3].CStr());  // balanced: checked above
    return CStatus(0);
}

void SplitItems(const CBasicString& value, mp2list& items) { T7VfwSplitList(value.CStr(), items); }

void RemoveAll(CBasicString& text, const char* word) { text.Replace(word, ""); }

}  // namespace

CStatus CT7NetSet::ConvertFromVfw(const mp2map& vars, int index) {
    // Each variable is optional, and one that is absent leaves its part of the set alone. Members
    // are added to those already there, and an error returns at once, keeping what was added
    // before it.
    CBasicString text;
    bool present = false;
    CStatus status = T7VfwGetText(vars, "fw_net_obj_desc", index, text, present);
    if (!status.IsOk()) return status;
    if (present) {
        status = SetComment(text.CStr());
        if (!status.IsOk()) return status;
    }

    status = T7VfwGetText(vars, "fw_net_obj_inc_members", index, text, present);
    if (!status.IsOk()) return status;
    if (present) {
        mp2list items;
        SplitItems(text, items);
        for (int i = 0; i < items.Count(); ++i) {
            CBasicString item = items.GetAt(i);
            RemoveAll(item, "inc^");
            if (item.Left(4) == "ref^") {
                const CBasicString name = item.Mid(4);
                auto* ref = new (std::nothrow) CT7NetRef(m_pOwner);
                if (ref == nullptr) return CStatus(2, "out of memory in NetSet");
                (void)ref->SetRef(name.CStr(), nullptr);
                if (CT7NetSet* target = ref->m_pTarget != nullptr ? ref->m_pTarget->AsNetSet() : nullptr) {
                    (void)target->Resolve();
                    // Checked before the reference joins the list. It refuses the set itself, a
                    // target that this set already reaches, and a target from which this set can
                    // be reached. Adding B to A fails if B refers back to A, directly or through
                    // other sets.
                    if (target == this || !CheckRefLoop(target, 0).IsOk() || !target->CheckRefLoop(this, 0).IsOk()) {
                        delete ref;
                        return CStatus(2, "Reference Loop For Network Object %s when adding %s", GetName(),
                                       name.CStr());
                    }
                }
                // A null answer means the list did not take the object, so it still belongs to
                // this method. The entries below follow the same rule.
                if (AddMember(ref, 1 << 30, 1) == nullptr) delete ref;
                continue;
            }
            CT7NetEntry* entry = nullptr;
            bool hasMac = false;
            status = EntryFromItem(item, m_pOwner, entry, hasMac);
            if (!status.IsOk()) return status;
            if (AddMember(entry, 1 << 30, 1) == nullptr) delete entry;
            if (hasMac) {
                auto* anyMac = new (std::nothrow) CT7NetEntry(m_pOwner);
                if (anyMac == nullptr) return CStatus(2, "out of memory in NetSet");
                anyMac->SetIPv4(0, 0);
                (void)anyMac->SetMac("00:00:00:00:00:00");
                if (AddNegMember(anyMac, 1 << 30, 1) == nullptr) delete anyMac;
            }
        }
    }

    status = T7VfwGetText(vars, "fw_net_obj_exc_members", index, text, present);
    if (!status.IsOk()) return status;
    if (present) {
        mp2list items;
        SplitItems(text, items);
        for (int i = 0; i < items.Count(); ++i) {
            CBasicString item = items.GetAt(i);
            RemoveAll(item, "exc^");
            // Exclusions are made of entries only, so references and inclusion items in this list
            // are passed over. ConvertToVfw keeps the same limit by refusing negative members that
            // are not entries.
            if (item.Left(4) == "ref^" || item.Left(4) == "inc^") continue;
            CT7NetEntry* entry = nullptr;
            bool hasMac = false;
            status = EntryFromItem(item, m_pOwner, entry, hasMac);
            if (!status.IsOk()) return status;
            if (AddNegMember(entry, 1 << 30, 1) == nullptr) delete entry;
        }
    }
    return CStatus(0);
}

CStatus CT7NetSet::ConvertToVfw(mp2map& vars, int index) const {
    CBasicString members;
    CStatus joined =
        JoinMembers(*this, "ref^", [](const CT7NetEntry& entry) { return ItemText("inc^", entry); }, members);
    // Both lists are completed before the first variable is stored, so a member that cannot be
    // converted leaves `vars` untouched.
    if (!joined.IsOk()) return joined;
    CBasicString excluded;
    for (int i = 0; i < m_neglist.Count(); ++i) {
        CT7NetBase* member = m_neglist.GetAt(i);
        if (member == nullptr) continue;
        CT7NetEntry* entry = member->ToNetEntry();
        if (entry == nullptr)
            return CStatus(2, "No velt conversion for net sets (neglist) conatining references obj = %s", GetName());
        CStatus status = CheckExportable(*entry, *this);
        if (!status.IsOk()) return status;
        if (!excluded.IsEmpty()) excluded += ",";
        excluded += ItemText("exc^", *entry);
    }
    T7VfwPut(vars, "fw_net_obj_name", index, GetName());
    T7VfwPut(vars, "fw_net_obj_desc", index, GetComment());
    T7VfwPut(vars, "fw_net_obj_readonly", index, "yes");
    T7VfwPutInt(vars, "fw_net_obj_refcount", index, Referrers().Count());
    T7VfwPut(vars, "fw_net_obj_inc_members", index, members.CStr());
    T7VfwPut(vars, "fw_net_obj_exc_members", index, excluded.CStr());
    return CStatus(0);
}

CStatus CT7NetSet::ConvertToAppRuleSources(mp2map& vars, int index) const {
    CBasicString text;
    CStatus joined = JoinMembers(
        *this, "incobj^", [](const CT7NetEntry& entry) { return "incip^" + PrefixText(entry); }, text);
    if (!joined.IsOk()) return joined;
    T7VfwPut(vars, "appid_policy_source_networks", index, text.CStr());
    return CStatus(0);
}

// ---- address texts ----------------------------------------------------------------------------

void CT7NetSet::CollectAddressTexts(mp2map& map, int depth) {
    // Bounds the walk through a cycle of references: started at 0, it covers 11 levels.
    if (depth > 10) return;
    for (int i = 0; i < m_list.Count(); ++i) {
        CT7NetBase* member = m_list.GetAt(i);
        if (member == nullptr) continue;
        if (CT7NetRef* ref = member->ToNetRef()) {
            CT7NetSet* target = ref->m_pTarget != nullptr ? ref->m_pTarget->AsNetSet() : nullptr;
            // Only bound references to sets are followed, and all levels share one map, with the
            // address text as key. Negative members play no part.
            if (target != nullptr) target->CollectAddressTexts(map, depth + 1);
        } else if (CT7NetEntry* entry = member->ToNetEntry()) {
            (void)map.Insert(PrefixText(*entry));
        }
    }
}

int CT7NetSet::FindFirstAddress(uint32_t& address, uint32_t& mask, int depth) {
    // Allows the same 11 levels as CollectAddressTexts, depths 0 to 10, and so ends in a reference
    // cycle as well.
    if (depth >= 11) return -1;
    for (int i = 0; i < m_list.Count(); ++i) {
        CT7NetBase* member = m_list.GetAt(i);
        if (member == nullptr) continue;
        if (CT7NetEntry* entry = member->ToNetEntry()) {
            // The first entry in list order wins, with references searched in depth where they
            // stand. The values are handed out as stored, in network order, and both outputs stay
            // untouched when -1 is returned.
            address = entry->m_addr;
            mask = entry->m_mask;
            return 0;
        }
        if (CT7NetRef* ref = member->ToNetRef()) {
            CT7NetSet* target = ref->m_pTarget != nullptr ? ref->m_pTarget->AsNetSet() : nullptr;
            // A reference that leads to no entry does not end the search; the next member is
            // tried.
            if (target != nullptr && target->FindFirstAddress(address, mask, depth + 1) == 0) return 0;
        }
    }
    return -1;
}
