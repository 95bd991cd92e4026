// Service objects: matching a connection, overlap, service keys, the
// detection test, the flat-record export and the T-Series conversion of a
// service set ("fw_svc_obj_" variables).

#include "transobj7/VfwVarMap.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/t7flatrecord.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// References followed by the current walk on this thread; each reference
// hop is one level, so a chain of sets deeper than the loop check allows, or
// a cycle, ends there.
thread_local int t_serviceDepth = 0;

// Scope counter for reference hops. The methods of CT7ServiceRef that follow m_pTarget create one
// before touching it, and the destructor takes the level back on each return path. Copying is
// deleted because a copy would decrement without having incremented.
class CDepthGuard {
public:
    CDepthGuard() { ++t_serviceDepth; }
    ~CDepthGuard() { --t_serviceDepth; }
    CDepthGuard(const CDepthGuard&) = delete;
    CDepthGuard& operator=(const CDepthGuard&) = delete;
    // The guard has already counted itself, so the first hop tests depth 1 and a hop at exactly
    // kT7ServiceMaxDepth still goes through; the next one is refused.
    bool TooDeep() const { return t_serviceDepth > kT7ServiceMaxDepth; }
};

// The comparison is case-sensitive and exact, except that a configured name starting with
// "DCERPC:" acts as a prefix: "DCERPC:abc" accepts "DCERPC:abc-1". The test looks at the
// configured name, so swapping the arguments changes the result.
bool NameMatches(const CBasicString& mine, const char* given) {
    if (given == nullptr) return false;
    if (std::strncmp(mine.CStr(), "DCERPC:", 7) == 0)
        return std::strncmp(given, mine.CStr(), static_cast<size_t>(mine.Length())) == 0;
    return std::strcmp(given, mine.CStr()) == 0;
}

// Overlaps uses the result of AsServiceEntry without a null test and relies on this check to let
// only entry types reach that point.
bool IsEntryType(int type) {
    return type == T7ServiceEntryTCP || type == T7ServiceEntryUDP || type == T7ServiceEntryEcho ||
           type == T7ServiceEntryOther;
}

// The number is padded to three digits, so protocol 6 becomes "006". ConvertFromVfw turns the item
// back into a number with T7VfwInt.
void ProtocolItem(const CT7ServiceEntry& entry, CBasicString& out) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%03d", entry.m_protocol);
    out = buffer;
}

// Splits at "," keeping empty items, after one "," was appended: "a,b" gives
// a, b and "" gives one empty item.
void SplitKeepingEmpty(const CBasicString& value, std::vector<CBasicString>& items) {
    CBasicString text(value);
    // With the extra comma the last item ends like the others, so the loop needs no separate step
    // for the tail.
    text += ",";
    const char* p = text.CStr();
    for (const char* comma = std::strchr(p, ','); comma != nullptr; comma = std::strchr(p, ',')) {
        CBasicString item;
        item.Assign(p, 0, static_cast<int>(comma - p));
        items.push_back(item);
        p = comma + 1;
    }
}

}  // namespace

// ---- matching ----------------------------------------------------------------

int CT7ServiceEntry::MatchConnection(int protocol, int second, int port, const char* serviceName, int counting,
                                     mp2list* serviceNames, int usageTime) {
    (void)second;
    (void)usageTime;
    // Protocol 0 is a wildcard. It answers before ports, names and counting are looked at.
    if (m_protocol == 0) return 1;
    if (m_protocol != protocol) return 0;
    // Only TCP (6) and UDP (17) go on to ports and names; for other protocols the equal number is
    // already the match.
    if (m_protocol != 6 && m_protocol != 17) return 1;
    // Only the low 16 bits count, so 65616 is compared as port 80.
    const int p = port & 0xffff;
    for (int i = 0; i < m_portLimit.Count(); ++i) {
        const CT7PortLimit& range = m_portLimit.GetAt(i);
        // Both ends of a range belong to it. A nonzero counting suppresses port and name matches,
        // but not the protocol-only answers given above.
        if (range.low <= p && p <= range.high && counting == 0) return 1;
    }
    // An entry without a name must stop here, since an empty name would otherwise equal an empty
    // name passed in by the caller.
    if (m_srvName.Length() == 0) return 0;
    // A supplied list replaces serviceName entirely: an empty list means no match, even if
    // serviceName would have fitted.
    if (serviceNames != nullptr) {
        for (int i = 0; i < serviceNames->Count(); ++i)
            if (NameMatches(m_srvName, serviceNames->GetAt(i).CStr()) && counting == 0) return 1;
        return 0;
    }
    return NameMatches(m_srvName, serviceName) && counting == 0 ? 1 : 0;
}

int CT7ServiceRef::MatchConnection(int protocol, int second, int port, const char* serviceName, int counting,
                                   mp2list* serviceNames, int usageTime) {
    const CDepthGuard guard;
    // A chain that is too deep or a missing target counts as no match, which also ends a reference
    // cycle.
    if (guard.TooDeep() || m_pTarget == nullptr) return 0;
    CT7ServiceBase* target = m_pTarget->AsServiceBase();
    if (target == nullptr) return 0;
    return target->MatchConnection(protocol, second, port, serviceName, counting, serviceNames, usageTime);
}

int CT7ServiceSet::MatchConnection(int protocol, int second, int port, const char* serviceName, int counting,
                                   mp2list* serviceNames, int usageTime) {
    bool matched = false;
    for (int i = 0; i < m_list.Count() && !matched; ++i) {
        CT7ServiceBase* member = m_list.GetAt(i);
        if (member == nullptr) continue;
        // With a nonzero counting the set never reports a match, not even when a protocol 0 member
        // returns 1, so all members are visited.
        if (member->MatchConnection(protocol, second, port, serviceName, counting, serviceNames, usageTime) == 1 &&
            counting == 0)
            matched = true;
    }
    if (!matched) return 0;
    // Usage is recorded only on a match with a positive usageTime. The same value is handed down
    // to members, so a set reached through a reference updates its own counters too. Export passes
    // 0 and leaves them alone.
    if (usageTime > 0) {
        m_usage += 1;
        m_lastUsage = usageTime;
    }
    return 1;
}

// ---- overlap -----------------------------------------------------------------

int CT7ServiceEntry::Overlaps(CT7ServiceBase* other) {
    if (other == nullptr) return 0;
    const int type = other->GetType();
    // Sets and references know how to unwrap themselves, so the question is turned round. For set
    // A against set B, an entry a of A calls B, B asks its entry b about a, and the test ends as
    // entry against entry.
    if (type == T7ServiceSet || type == T7ServiceRef) return other->Overlaps(this);
    if (!IsEntryType(type)) return 0;
    CT7ServiceEntry* entry = other->AsServiceEntry();
    if (m_protocol == 0) return 1;
    if (m_protocol != entry->m_protocol) return 0;
    // Protocols without ports overlap as soon as their numbers agree.
    if (m_protocol != 6 && m_protocol != 17) return 1;
    for (int i = 0; i < m_portLimit.Count(); ++i) {
        const CT7PortLimit& mine = m_portLimit.GetAt(i);
        for (int j = 0; j < entry->m_portLimit.Count(); ++j) {
            const CT7PortLimit& theirs = entry->m_portLimit.GetAt(j);
            // Inclusive ranges meet when each starts no later than the other ends: 80-90 and
            // 90-100 share port 90, while 80-89 and 90-100 fail because 89 is below 90.
            if (mine.low <= theirs.high && mine.high >= theirs.low) return 1;
        }
    }
    if (m_srvName.Length() == 0) return 0;
    // Names must be equal here; the prefix rule of NameMatches does not apply. The test above
    // keeps two unnamed entries from overlapping by their empty names.
    return m_srvName == entry->m_srvName ? 1 : 0;
}

int CT7ServiceRef::Overlaps(CT7ServiceBase* other) {
    const CDepthGuard guard;
    // An entry can hand the call back here with the sides swapped, so references on both sides
    // draw on the same depth counter.
    if (guard.TooDeep() || m_pTarget == nullptr || other == nullptr) return 0;
    CT7ServiceBase* target = m_pTarget->AsServiceBase();
    return target != nullptr ? target->Overlaps(other) : 0;
}

int CT7ServiceSet::Overlaps(CT7ServiceBase* other) {
    if (other == nullptr) return 0;
    // The first overlapping member decides; null slots are skipped.
    for (int i = 0; i < m_list.Count(); ++i)
        if (m_list.GetAt(i) != nullptr && m_list.GetAt(i)->Overlaps(other) != 0) return 1;
    return 0;
}

// ---- keys and detection ------------------------------------------------------

void CT7ServiceEntry::CollectServiceKeys(mp2map& map, const char* setName, int ignored, int withServiceName) {
    (void)ignored;
    CBasicString key;
    // The key is the protocol text followed by the ranges in list order. TCP with 80 and 8000-8010
    // gives "TCP  80 8000-8010", with two spaces after TCP because the range text brings its own.
    switch (m_protocol) {
    case 1: key = "ECHO "; break;
    case 6: key = "TCP "; break;
    case 17: key = "UDP "; break;
    default: key = ProtocolName(); break;
    }
    char buffer[32];
    for (int i = 0; i < m_portLimit.Count(); ++i) {
        const CT7PortLimit& range = m_portLimit.GetAt(i);
        // Ranges that miss only the outermost ports, such as 1-65534, are treated like 0-65535 and
        // written as "*", so they yield the same key.
        if (range.low <= 1 && range.high >= 65534) {
            key += " *";
        } else if (range.low == range.high) {
            std::snprintf(buffer, sizeof buffer, " %d", range.low);
            key += buffer;
        } else {
            std::snprintf(buffer, sizeof buffer, " %d-%d", range.low, range.high);
            key += buffer;
        }
    }
    if (withServiceName != 0 && m_srvName.Length() > 0) {
        key += " ";
        key += m_srvName;
    }
    // The first entry to produce a key keeps it. Later entries with the same key leave the stored
    // set name and module unchanged, so the result depends on the order of the walk.
    if (map.Find(key) != nullptr) return;
    // The value is the name of the containing set, followed by the plug-in module in parentheses
    // if there is one, as in "web(module)".
    CBasicString value(setName != nullptr ? setName : "");
    if (m_pluginModule.Length() > 0) {
        value += "(";
        value += m_pluginModule;
        value += ")";
    }
    map.Add(key, value);
}

void CT7ServiceRef::CollectServiceKeys(mp2map& map, const char* setName, int ignored, int withServiceName) {
    (void)setName;
    const CDepthGuard guard;
    if (guard.TooDeep() || m_pTarget == nullptr) return;
    // No name is passed on, because a target set labels the keys with its own name rather than
    // that of the set holding the reference.
    if (CT7ServiceBase* target = m_pTarget->AsServiceBase())
        target->CollectServiceKeys(map, nullptr, ignored, withServiceName);
}

void CT7ServiceSet::CollectServiceKeys(mp2map& map, const char* setName, int ignored, int withServiceName) {
    (void)setName;
    for (int i = 0; i < m_list.Count(); ++i)
        if (m_list.GetAt(i) != nullptr) m_list.GetAt(i)->CollectServiceKeys(map, GetName(), ignored, withServiceName);
}

int CT7ServiceRef::HasDetectPolicy() {
    const CDepthGuard guard;
    // An unresolved or too deep reference reports no detection policy.
    if (guard.TooDeep() || m_pTarget == nullptr) return 0;
    CT7ServiceBase* target = m_pTarget->AsServiceBase();
    return target != nullptr ? target->HasDetectPolicy() : 0;
}

int CT7ServiceSet::HasDetectPolicy() {
    for (int i = 0; i < m_list.Count(); ++i)
        if (m_list.GetAt(i) != nullptr && m_list.GetAt(i)->HasDetectPolicy() != 0) return 1;
    return 0;
}

// ---- flat rule record --------------------------------------------------------

void CT7ServiceEntry::Export(int32_t, uint32_t, int, uint32_t, int, const char*, T7FlatRuleRecord* record, mp2list*,
                             void*) {
    // A null record is accepted and ignored; the derived versions test again before writing their
    // own fields.
    if (record == nullptr) return;
    record->sessionTimeout = m_sessionTimeout;
    record->writeTimeout = m_writeTimeout;
    record->balancedTimeout = m_balancedTimeout;
    record->botClientPort = m_botClientPort;
    record->topClientPort = m_topClientPort;
    record->ownProc = m_ownProc;
    // The module field is written only when the entry has one, so otherwise the record keeps what
    // it held. The two service texts below are written even when empty.
    if (m_pluginModule.Length() > 0) T7SetRecordText(record->pluginModule, m_pluginModule.CStr());
    if (m_pParent != nullptr) T7SetRecordText(record->serviceContainer, m_pParent->GetName());
    T7SetRecordText(record->srvText, m_srvText.CStr());
    T7SetRecordText(record->srvName, m_srvName.CStr());
    record->detectPolicy = m_detectPolicy;
    // The copy has to come before the listing flag is set, or it would overwrite bit 0.
    std::memcpy(record->detectAllowBits, m_detectAllowBits, sizeof record->detectAllowBits);
    // Bit 0 names no detection class; the record carries the listing flag there.
    if (m_listingPolicy != 0) {
        record->detectAllowBits[0] |= 1u;
    } else {
        // Clearing is needed as well as setting, since the copied word may have bit 0 on: a word
        // of 5 becomes 4 when listing is off.
        record->detectAllowBits[0] &= ~1u;
    }
    std::memcpy(record->detectAllowBits2, m_detectAllowBits2, sizeof record->detectAllowBits2);
    std::memcpy(record->wanoptChain, m_wanoptChain, sizeof record->wanoptChain);
    std::memcpy(record->wanoptSubChain, m_wanoptSubChain, sizeof record->wanoptSubChain);
}

void CT7ServiceEntryUDP::Export(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                                const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth) {
    // The base class fills the common fields first; this class adds only what is specific to UDP.
    CT7ServiceEntry::Export(protocol, srcAddress, srcPort, dstAddress, dstPort, service, record, serviceNames, ninth);
    if (record != nullptr) record->udpReversedAny = m_udpReversedAny;
}

void CT7ServiceEntryEcho::Export(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                                 const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth) {
    CT7ServiceEntry::Export(protocol, srcAddress, srcPort, dstAddress, dstPort, service, record, serviceNames, ninth);
    if (record == nullptr) return;
    record->minDelay = m_minDelay;
    record->maxSize = m_maxSize;
}

void CT7ServiceRef::Export(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                           const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth) {
    const CDepthGuard guard;
    if (guard.TooDeep() || m_pTarget == nullptr) return;
    // The reference writes nothing of itself into the record. A target set then chooses the
    // matching member by its own rules.
    m_pTarget->Export(protocol, srcAddress, srcPort, dstAddress, dstPort, service, record, serviceNames, ninth);
}

void CT7ServiceSet::Export(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                           const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth) {
    for (int i = 0; i < m_list.Count(); ++i) {
        CT7ServiceBase* member = m_list.GetAt(i);
        // Selection reuses MatchConnection, with srcPort in the second position and dstPort as the
        // port to test. The first match in list order fills the record and ends the search;
        // without a match the record stays as it was.
        if (member == nullptr || member->MatchConnection(protocol, srcPort, dstPort, service, 0, serviceNames, 0) != 1)
            continue;
        member->Export(protocol, srcAddress, srcPort, dstAddress, dstPort, service, record, serviceNames, ninth);
        return;
    }
}

// ---- T-Series conversion -----------------------------------------------------

CStatus CT7ServiceSet::ConvertToVfw(mp2map& vars, int index) const {
    T7VfwPut(vars, "fw_svc_obj_name", index, GetName());
    T7VfwPut(vars, "fw_svc_obj_desc", index, GetComment());
    T7VfwPut(vars, "fw_svc_obj_readonly", index, "yes");
    T7VfwPutInt(vars, "fw_svc_obj_refcount", index, Referrers().Count());
    // Five parallel lists: position k in each of them describes member k. A TCP entry followed by
    // a reference to "web" gives protocols "006," and references ",web".
    CBasicString refs, protos, ports, labels, timeouts;
    CBasicString item;
    for (int i = 0; i < m_list.Count(); ++i) {
        // The separator goes into all five lists, including those the member leaves blank, because
        // a missing comma would shift the later items onto the wrong member.
        if (i > 0) {
            refs += ",";
            protos += ",";
            ports += ",";
            labels += ",";
            timeouts += ",";
        }
        CT7ServiceBase* member = m_list.GetAt(i);
        CT7ServiceEntry* entry = member != nullptr ? member->AsServiceEntry() : nullptr;
        CT7ServiceRef* ref = member != nullptr ? member->AsReference() : nullptr;
        if (entry != nullptr) {
            ProtocolItem(*entry, item);
            protos += item;
            entry->FormatPortLimits(item);
            ports += item;
            labels += entry->m_srvText;
            item.Format("%d", entry->m_sessionTimeout);
            timeouts += item;
        } else if (ref != nullptr) {
            refs += ref->GetRefName();
        } else {
            // A null member or one of another kind ends the conversion. The four variables written
            // at the top are already in the map by then, but none of the lists is.
            return CStatus(2, "Invalid Obj type in srv set = %s", GetName());
        }
    }
    T7VfwPut(vars, "fw_svc_obj_ref", index, refs.CStr());
    T7VfwPut(vars, "fw_svc_obj_proto", index, protos.CStr());
    T7VfwPut(vars, "fw_svc_obj_port_range", index, ports.CStr());
    T7VfwPut(vars, "fw_svc_obj_service_label", index, labels.CStr());
    T7VfwPut(vars, "fw_svc_obj_session_timeout", index, timeouts.CStr());
    return CStatus(0);
}

CStatus CT7ServiceSet::ConvertFromVfw(const mp2map& vars, int index) {
    CBasicString text;
    bool present = false;
    CStatus status = T7VfwGetText(vars, "fw_svc_obj_desc", index, text, present);
    if (!status.IsOk()) return status;
    // Without a description variable the present comment is kept.
    if (present) {
        status = SetComment(text.CStr());
        if (!status.IsOk()) return status;
    }

    static const char* const kLists[] = {"fw_svc_obj_proto", "fw_svc_obj_ref", "fw_svc_obj_port_range",
                                         "fw_svc_obj_service_label", "fw_svc_obj_session_timeout"};
    // These indices must follow the order of kLists, since items and given are filled by position
    // and read by these names.
    enum { kProto, kRef, kPorts, kLabel, kTimeout };
    std::vector<CBasicString> items[5];
    bool given[5] = {};
    bool any = false;
    for (int v = 0; v < 5; ++v) {
        status = T7VfwGetText(vars, kLists[v], index, text, given[v]);
        if (!status.IsOk()) return status;
        if (!given[v]) continue;
        any = true;
        SplitKeepingEmpty(text, items[v]);
    }
    // With none of the five lists given, the members stay untouched and this counts as success.
    if (!any) return CStatus(0);

    const CBasicString empty;
    // The loop ends when the shortest given list runs out: protocols "006,017" with timeouts "60"
    // create one entry. At least one list is given at this point, so the end is always reached.
    for (size_t k = 0;; ++k) {
        for (int v = 0; v < 5; ++v)
            if (given[v] && k >= items[v].size()) return CStatus(0);
        // A list that was not given reads as blank at each position and does not limit the length.
        // The lambda returns a reference, so empty has to outlive the loop.
        auto at = [&](int v) -> const CBasicString& { return given[v] ? items[v][k] : empty; };

        // A reference name takes precedence: protocol, ports, label and timeout at the same
        // position are ignored.
        if (at(kRef).Length() > 0) {
            auto* ref = new CT7ServiceRef(m_pOwner);
            (void)ref->SetRef(at(kRef).CStr(), nullptr);
            // A name that leads to no set skips the loop check, and the reference is still added.
            if (CT7ServiceSet* target = ref->TargetSet()) {
                (void)Resolve();
                // A set naming itself is the shortest loop; the two walks below
                // would not see it.
                CStatus loop = target == this ? CStatus(2, "Reference Loop: referenced in %s", GetName())
                                              : CheckReferenceLoop(target, 0);
                // The check runs in both directions, from this set towards the target and then
                // from the target back to this set; the second walk is made only if the first
                // found nothing.
                if (loop.IsOk()) loop = target->CheckReferenceLoop(this, 0);
                if (!loop.IsOk()) {
                    // The reference has not been handed to AddMember yet, so it must be freed
                    // here. Members added from earlier positions remain in the set.
                    delete ref;
                    return CStatus(2, "Reference Loop For Service Object %s when adding %s", GetName(),
                                   at(kRef).CStr());
                }
            }
            (void)AddMember(ref, m_list.Count(), 1);
            continue;
        }
        // A position with neither reference nor protocol adds nothing, whatever its other items
        // say.
        if (at(kProto).Length() == 0) continue;
        const int protocol = T7VfwInt(at(kProto).CStr());
        CT7ServiceEntry* entry;
        switch (protocol) {
        case 6: entry = new CT7ServiceEntryTCP(m_pOwner); break;
        case 17: entry = new CT7ServiceEntryUDP(m_pOwner); break;
        case 1: entry = new CT7ServiceEntryEcho(m_pOwner); break;
        default:
            entry = new CT7ServiceEntryOther(m_pOwner);
            // Only the general entry class is given its number here; the three cases above choose
            // the class by protocol.
            entry->m_protocol = protocol;
            break;
        }
        // A bad port item keeps the ranges read before it.
        (void)entry->ParsePortLimits(at(kPorts).Length() > 0 ? at(kPorts).CStr() : "*");
        // A blank label or timeout leaves the value the new entry was constructed with.
        if (at(kLabel).Length() > 0) entry->m_srvText = at(kLabel);
        if (at(kTimeout).Length() > 0) {
            entry->m_sessionTimeout = T7VfwInt(at(kTimeout).CStr());
            // The lists carry a single timeout, which sets both values so that they agree after
            // import.
            entry->m_balancedTimeout = entry->m_sessionTimeout;
        }
        (void)AddMember(entry, m_list.Count(), 1);
    }
}
