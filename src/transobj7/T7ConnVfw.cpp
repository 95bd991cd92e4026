// Connection objects to and from the T-Series configuration variables
// ("fw_conn_obj_", "fw_nat_obj_" and, import only, "fw_app_conn_obj_").

#include "transobj7/LeadingInt.h"
#include "transobj7/VfwVarMap.h"
#include "transobj7/connobj7.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/t7addr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Bounds the pairs an import writes into m_mapList. The export uses CT7IPPairList::kMax for the
// same arrays, so the two limits have to stay compatible.
constexpr int kMaxPairs = 128;

// The address in `text` (the appliance's dotted forms), or code 2 naming the
// variable: an unreadable address must not become 255.255.255.255 silently.
CStatus ReadAddress(const char* text, const char* variable, const char* object, uint32_t& address) {
    // All ones is both the parser's failure value and a legal address, so the strict parser
    // decides which it was. The output is assigned on success only, and a failed read keeps the
    // caller's old address.
    const uint32_t parsed = InetAddrCompat(text);
    uint8_t allOnes[4];
    if (parsed == 0xFFFFFFFFu && (text == nullptr || T7ParseIPv4Strict(text, allOnes) == 0))
        return CStatus(2, "Connection Obj %s: invalid IP address '%s' in %s", object, text != nullptr ? text : "",
                       variable);
    address = parsed;
    return CStatus(0);
}

CBasicString Dotted(uint32_t address) {
    CBasicString text;
    T7FormatIPv4(address, text);
    return text;
}

// Number 2 with suffix "ip" gives "fw_conn_obj_mlink_alt2_ip". Callers that use CStr() on the
// result must do so within the same expression or keep the string in a variable.
CBasicString AltVariable(int i, const char* suffix) {
    CBasicString name;
    name.Format("fw_conn_obj_mlink_alt%d_%s", i, suffix);
    return name;
}

// Tokens of `value` + ","; an empty value has none.
// The "," items of a present value; an empty value is one empty item.
std::vector<std::string> ListTokens(const CBasicString* value) {
    // Absent and empty differ: a null value gives no token, an empty one gives a single empty
    // token, and "a,,b" gives three. The pair import relies on these counts to find where its
    // lists end.
    std::vector<std::string> tokens;
    if (value == nullptr) return tokens;
    const char* start = value->CStr();
    for (const char* p = start;; ++p) {
        // The terminator closes an item just as a comma does, so the last item is stored before
        // the loop ends, and "a," yields a second, empty one.
        if (*p == ',' || *p == '\0') {
            tokens.emplace_back(start, p);
            if (*p == '\0') break;
            start = p + 1;
        }
    }
    return tokens;
}

// The proxy-ARP name of an explicit address: dotted, "/" host bits when set.
CBasicString PARPName(uint32_t address, int32_t hostBits) {
    CBasicString name = Dotted(address);
    // The suffix is the host-bit count itself, whereas the mapped export writes a prefix length: 8
    // host bits give "/8" here and "/24" there.
    if (hostBits > 0) {
        char bits[16];
        std::snprintf(bits, sizeof bits, "/%d", hostBits);
        name += bits;
    }
    return name;
}

}  // namespace

// ---- standard connection objects ---------------------------------------------------

CStatus CT7ConnBase::ConvertFromVfw(const mp2map& vars, int index) {
    // Members are assigned while the variables are read, so a failed status leaves those handled
    // before the failure already changed.
    CBasicString text;
    bool present = false;
    CStatus status = T7VfwGetText(vars, "fw_conn_obj_desc", index, text, present);
    if (!status.IsOk()) return status;
    if (present) {
        status = SetComment(text.CStr());
        if (!status.IsOk()) return status;
    }
    // Without the variable the current timeout stays, while the same-port flag below is assigned
    // in either case.
    if (const CBasicString* value = T7VfwFind(vars, "fw_conn_obj_timeout", index))
        m_connTimeout = T7LeadingInt(value->CStr());
    m_samePort = T7VfwIsYes(vars, "fw_conn_obj_same_port", index) ? 1 : 0;

    const CBasicString* natType = T7VfwFind(vars, "fw_conn_obj_nat_type", index);
    // The type is the one variable an import cannot do without; the others read here may be
    // absent.
    if (natType == nullptr) return CStatus(2, "Connection Obj %s has no type value", GetName());
    if (*natType == "dsrcnat") {
        m_connIPType = kT7ConnProxyDynamic;
    } else if (*natType == "nosrcnat") {
        m_connIPType = kT7ConnClient;
    } else if (*natType == "fromiface") {
        m_connIPType = kT7ConnDevice;
        status = T7VfwGetText(vars, "fw_conn_obj_iface", index, text, present);
        if (!status.IsOk()) return status;
        if (present) m_device = text;
    } else {
        // Reached for "explicit" and for any type text not named above. With no address, or an
        // empty one, the object falls back to the proxy's dynamic address.
        const CBasicString* ip = T7VfwFind(vars, "fw_conn_obj_explicit_ip", index);
        if (ip == nullptr || ip->Length() == 0) {
            m_connIPType = kT7ConnProxyDynamic;
        } else {
            m_connIPType = kT7ConnExplicit;
            status = ReadAddress(ip->CStr(), "fw_conn_obj_explicit_ip", GetName(), m_connIP);
            if (!status.IsOk()) return status;
        }
        if (T7VfwIsYes(vars, "fw_conn_obj_parp", index)) {
            // The name is built from m_connIP, so the address has to be read before this point.
            // The proxy-ARP object is found or created first and then referenced by the same name.
            const CBasicString name = PARPName(m_connIP, static_cast<int32_t>(m_connMask));
            (void)FindOrCreatePARP(name.CStr());
            (void)SetPARPByName(name.CStr());
        }
    }

    // The export writes the primary weight here; it comes back to it.
    if (const CBasicString* weight = T7VfwFind(vars, "fw_conn_obj_pri_weight", index))
        m_cyclePrimWeight = T7LeadingInt(weight->CStr());

    // An absent or unknown policy leaves cycling off but still reads the alternatives. Only "none"
    // returns early, and then the cycle entries keep their former content.
    m_cycleType = 0;
    const CBasicString* policy = T7VfwFind(vars, "fw_conn_obj_mlink_policy", index);
    if (policy != nullptr && *policy == "seq") m_cycleType = 1;
    if (policy != nullptr && *policy == "rand") m_cycleType = 2;
    if (policy != nullptr && *policy == "none") return CStatus(0);
    // The variables cover three alternatives, numbered from 1, which go to m_cycle[0] to
    // m_cycle[2]. Later entries are not touched.
    for (int i = 1; i <= 3; ++i) {
        CT7CycleEntry& entry = m_cycle[i - 1];
        const CBasicString* ntype = T7VfwFind(vars, AltVariable(i, "ntype").CStr(), index);
        if (ntype != nullptr && *ntype == "Explicit") {
            const CBasicString variable = AltVariable(i, "ip");
            // The entry type is set only once an address has been read, so "Explicit" without its
            // variable leaves the type as it was.
            if (const CBasicString* ip = T7VfwFind(vars, variable.CStr(), index)) {
                status = ReadAddress(ip->CStr(), variable.CStr(), GetName(), entry.ip);
                if (!status.IsOk()) return status;
                entry.type = kT7CycleIP;
            }
        } else if (ntype != nullptr && *ntype == "Interface") {
            status = T7VfwGetText(vars, AltVariable(i, "iface").CStr(), index, text, present);
            if (!status.IsOk()) return status;
            if (present) {
                // Cut to 15 characters, the name must still balance its braces.
                if (!SetCycleDevice(text.CStr(), i - 1).IsOk())
                    return CStatus(2, "unbalanced brackets in value of %s", AltVariable(i, "iface").CStr());
                entry.type = kT7CycleDevice;
            }
        }
        const CBasicString* weight = T7VfwFind(vars, AltVariable(i, "weight").CStr(), index);
        // A missing weight counts as 1, so an alternative with a type takes part in Cycle by
        // default. A weight of 0 takes it out again.
        entry.weight = weight != nullptr ? T7LeadingInt(weight->CStr()) : 1;
    }
    return CStatus(0);
}

CStatus CT7ConnBase::ConvertToVfw(mp2map& vars, int index) const {
    T7VfwPut(vars, "fw_conn_obj_name", index, GetName());
    T7VfwPut(vars, "fw_conn_obj_desc", index, GetComment());
    // ConvertFromVfw reads neither this flag nor the reference count below; both are output only.
    T7VfwPut(vars, "fw_conn_obj_readonly", index, "yes");
    T7VfwPutInt(vars, "fw_conn_obj_refcount", index, Referrers().Count());
    T7VfwPutBool(vars, "fw_conn_obj_same_port", index, m_samePort != 0);
    const char* natType = nullptr;
    switch (m_connIPType) {
        case kT7ConnProxyDynamic: natType = "dsrcnat"; break;
        case kT7ConnClient: natType = "nosrcnat"; break;
        case kT7ConnExplicit: natType = "explicit"; break;
        case kT7ConnDevice: natType = "fromiface"; break;
        // The variables put before this point stay in the map, so a caller that gets this status
        // holds a partly written object.
        default: return CStatus(2, "Conn type %d for object %s not supported", m_connIPType, GetName());
    }
    T7VfwPut(vars, "fw_conn_obj_nat_type", index, natType);
    // Written empty for the other forms, which matches the import: it looks at the address only
    // when the type is none of the three it names.
    T7VfwPut(vars, "fw_conn_obj_explicit_ip", index, m_connIPType == kT7ConnExplicit ? Dotted(m_connIP).CStr() : "");
    T7VfwPut(vars, "fw_conn_obj_iface", index, m_device.CStr());
    T7VfwPutInt(vars, "fw_conn_obj_pri_weight", index, m_cyclePrimWeight);
    for (int i = 1; i <= 3; ++i) {
        const CT7CycleEntry& entry = m_cycle[i - 1];
        const char* ntype = "None";
        CBasicString ip, iface;
        // The type text follows from the stored values, not from entry.type: a non-zero address
        // wins, then a device name, and an entry with neither is written as "None".
        if (entry.ip != 0) {
            ntype = "Explicit";
            ip = Dotted(entry.ip);
        } else if (entry.dev[0] != '\0') {
            ntype = "Interface";
            iface = entry.dev;
        }
        // All four variables are written for each alternative, with empty text where a value does
        // not apply, so each index has the full set.
        T7VfwPut(vars, AltVariable(i, "ntype").CStr(), index, ntype);
        T7VfwPut(vars, AltVariable(i, "ip").CStr(), index, ip.CStr());
        T7VfwPut(vars, AltVariable(i, "iface").CStr(), index, iface.CStr());
        T7VfwPutInt(vars, AltVariable(i, "weight").CStr(), index, entry.weight);
    }
    return CStatus(0);
}

// ---- mapped connection objects -------------------------------------------------------

CStatus CT7ConnMap::ConvertFromVfw(const mp2map& vars, int index) {
    CBasicString text;
    bool present = false;
    CStatus status = T7VfwGetText(vars, "fw_nat_obj_desc", index, text, present);
    if (!status.IsOk()) return status;
    if (present) {
        status = SetComment(text.CStr());
        if (!status.IsOk()) return status;
    }
    m_samePort = T7VfwIsYes(vars, "fw_nat_obj_same_port", index) ? 1 : 0;
    if (const CBasicString* value = T7VfwFind(vars, "fw_nat_obj_timeout", index))
        m_connTimeout = T7LeadingInt(value->CStr());

    // The pointers are kept beside the token lists because an absent list puts no limit on the
    // number of pairs, while a present one does.
    const CBasicString* origValue = T7VfwFind(vars, "fw_nat_obj_orig_address", index);
    const CBasicString* natValue = T7VfwFind(vars, "fw_nat_obj_nat_address", index);
    const CBasicString* parpValue = T7VfwFind(vars, "fw_nat_obj_parp", index);
    const std::vector<std::string> orig = ListTokens(origValue);
    const std::vector<std::string> nat = ListTokens(natValue);
    const std::vector<std::string> parp = ListTokens(parpValue);
    // Old pairs and their proxy-ARP references go before the first address is parsed. After a
    // failure the object therefore holds only the new pairs read up to that point.
    m_mapList.m_count = 0;
    for (int i = 0; i < kMaxPairs; ++i) SetEntryPARPRef(i, nullptr);

    // The pairs end with the shortest present list, and at the pair list's size.
    // Lists that are all empty (as the export writes an object without pairs)
    // hold no pair.
    bool anyItems = false;
    // Three empty lists still have one empty token each, so without this test the loop would try
    // to read a pair from empty text.
    for (const CBasicString* value : {origValue, natValue, parpValue})
        anyItems = anyItems || (value != nullptr && value->Length() > 0);
    for (int k = 0; k < kMaxPairs && anyItems; ++k) {
        // With three original addresses, two translated ones and no proxy-ARP list, the loop stops
        // at k = 2 and two pairs remain.
        if ((origValue != nullptr && k >= static_cast<int>(orig.size())) ||
            (natValue != nullptr && k >= static_cast<int>(nat.size())) ||
            (parpValue != nullptr && k >= static_cast<int>(parp.size())))
            break;
        std::string first = origValue != nullptr ? orig[k] : std::string();
        int hostBits = 0;
        const size_t slash = first.find('/', 1);
        if (slash != std::string::npos) {
            // The variable carries a prefix length and the pair list host bits, so "/24" becomes
            // 8. The number is read before the text is cut at the slash, since the cut removes it.
            hostBits = 32 - T7LeadingInt(first.c_str() + slash + 1);
            first.resize(slash);
        }
        std::string second = natValue != nullptr ? nat[k] : std::string();
        const size_t natSlash = second.find('/', 1);
        // A prefix on the translated address is dropped; both sides of a pair use the mask of the
        // original address.
        if (natSlash != std::string::npos) second.resize(natSlash);
        uint32_t firstAddress = 0, secondAddress = 0;
        status = ReadAddress(first.c_str(), "fw_nat_obj_orig_address", GetName(), firstAddress);
        // Leaves the loop instead of returning, so that RebuildNetSets still runs for the pairs
        // already taken. The status is handed back after that.
        if (!status.IsOk()) break;
        status = ReadAddress(second.c_str(), "fw_nat_obj_nat_address", GetName(), secondAddress);
        if (!status.IsOk()) break;
        const uint32_t mask = T7MaskFromHostBits(hostBits);
        m_mapList.m_first[k] = firstAddress;
        m_mapList.m_hostBits[k] = hostBits;
        m_mapList.m_mask[k] = mask;
        m_mapList.m_rangeCount[k] = -1;
        m_mapList.m_second[k] = secondAddress;
        // The count rises only after the pair's arrays are filled, so it never covers a
        // half-written pair.
        m_mapList.m_count = k + 1;
        // The match is exact, so other spellings of "yes" create nothing. The proxy-ARP object
        // covers the translated address with the pair's mask.
        if (parpValue != nullptr && parp[k] == "yes") {
            CBasicString name;
            T7FormatAddrExpr(name, secondAddress, mask, -1);
            (void)FindOrCreatePARP(name.CStr());
            (void)SetPARPByName(k, name.CStr());
        }
    }
    RebuildNetSets();
    return status;
}

CStatus CT7ConnMap::ConvertToVfw(mp2map& vars, int index) const {
    T7VfwPut(vars, "fw_nat_obj_name", index, GetName());
    T7VfwPut(vars, "fw_nat_obj_desc", index, GetComment());
    T7VfwPutInt(vars, "fw_nat_obj_refcount", index, Referrers().Count());
    T7VfwPutBool(vars, "fw_nat_obj_same_port", index, m_samePort != 0);
    T7VfwPutInt(vars, "fw_nat_obj_timeout", index, m_connTimeout);
    CBasicString orig, nat, parp;
    // Each pass adds one item to each of the three lists, which keeps them equally long. The
    // import stops at the shortest list, so a skipped item would lose or shift pairs.
    for (int i = 0; i < m_mapList.m_count && i < CT7IPPairList::kMax; ++i) {
        if (i > 0) {
            orig += ",";
            nat += ",";
            parp += ",";
        }
        orig += Dotted(m_mapList.m_first[i]);
        const int hostBits = m_mapList.m_hostBits[i];
        // Host bits go out as a prefix length, 8 as "/24". A single address gets no suffix and
        // comes back with 0 host bits.
        if (hostBits > 0) {
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, "/%d", 32 - hostBits);
            orig += prefix;
        }
        nat += Dotted(m_mapList.m_second[i]);
        parp += GetEntryPARP(i) != nullptr ? "yes" : "no";
    }
    T7VfwPut(vars, "fw_nat_obj_orig_address", index, orig.CStr());
    T7VfwPut(vars, "fw_nat_obj_nat_address", index, nat.CStr());
    T7VfwPut(vars, "fw_nat_obj_parp", index, parp.CStr());
    return CStatus(0);
}

// ---- application connection objects ---------------------------------------------------

CStatus CT7ConnApp::ConvertFromVfwApp(const mp2map& vars, int index) {
    CBasicString text;
    bool present = false;
    CStatus status = T7VfwGetText(vars, "fw_app_conn_obj_desc", index, text, present);
    if (!status.IsOk()) return status;
    if (present) {
        status = SetComment(text.CStr());
        if (!status.IsOk()) return status;
    }
    status = T7VfwGetText(vars, "fw_app_conn_obj_default_connection", index, text, present);
    if (!status.IsOk()) return status;
    // The result is dropped, so a default connection that cannot be set does not fail the import.
    if (present) (void)m_defaultConn.SetRef(text.CStr(), nullptr);

    CBasicString lower(m_name);
    lower.ToLower();
    // Policy variables are stored under the object's lower-case name followed by the import key
    // for index j. The pointer returned refers into vars and is null when the variable is absent.
    auto nested = [&](const char* variable, int j) {
        CBasicString key(lower);
        key += T7VfwImportKey(variable, j);
        const mp2mapNode* node = vars.Find(key.CStr());
        return node != nullptr ? &node->GetValue() : nullptr;
    };
    // The first missing name ends the list, but an empty one only skips its slot: names at 0 and 2
    // with an empty one at 1 give two entries.
    for (int j = 0; j < 1000; ++j) {
        const CBasicString* name = nested("fw_app_conn_obj_policy_name", j);
        if (name == nullptr) break;
        if (name->Length() == 0) continue;
        // The entry belongs to this function until m_connapplist accepts it, so the error exits
        // below delete it. Entries added in earlier passes stay in the list.
        auto* entry = new (std::nothrow) CT7ConnAppEntry(m_pOwner);
        if (entry == nullptr) return CStatus(2, "out of memory");
        entry->m_pParent = this;
        status = T7CheckValue(name->CStr(), "fw_app_conn_obj_policy_name");
        if (!status.IsOk()) {
            delete entry;
            return status;
        }
        (void)entry->Rename(name->CStr());
        if (const CBasicString* connection = nested("fw_app_conn_obj_policy_connection", j)) {
            status = T7CheckValue(connection->CStr(), "fw_app_conn_obj_policy_connection");
            if (!status.IsOk()) {
                delete entry;
                return status;
            }
            (void)entry->m_conn.SetRef(connection->CStr(), nullptr);
        }
        if (const CBasicString* categories = nested("fw_app_conn_obj_policy_categories", j)) {
            mp2list items;
            T7VfwSplitList(categories->CStr(), items);
            for (int i = 0; i < items.Count(); ++i) {
                // Category c is bit c - 1; out-of-range numbers wrap into 0..31.
                const int bit = ((T7LeadingInt(items.GetAt(i).CStr()) - 1) % 32 + 32) % 32;
                // Category 1 sets bit 0, 33 sets bit 0 again and 0 sets bit 31. The shift is done
                // unsigned because bit 31 does not fit a positive signed value.
                entry->m_appCatFilter = static_cast<int32_t>(static_cast<uint32_t>(entry->m_appCatFilter) | (1u << bit));
            }
        }
        const CBasicString* applications = nested("fw_app_conn_obj_policy_applications", j);
        if (applications != nullptr && applications->Length() > 0) {
            mp2list items;
            T7VfwSplitList(applications->CStr(), items);
            for (int i = 0; i < items.Count(); ++i) {
                CBasicString item(items.GetAt(i));
                // Both prefixes feed the same id list: "application^12" and "customapp^12" each
                // add 12. Items with neither prefix are skipped.
                if (item.Find("application^") >= 0)
                    item.Replace("application^", "");
                else if (item.Find("customapp^") >= 0)
                    item.Replace("customapp^", "");
                else
                    continue;
                entry->m_appList.m_ids.Add(T7LeadingInt(item.CStr()));
            }
        }
        // A null result means the list did not take the entry, so it is still ours to delete.
        if (m_connapplist.Add(entry) == nullptr) {
            delete entry;
            return CStatus(2, "out of memory");
        }
    }
    return CStatus(0);
}
