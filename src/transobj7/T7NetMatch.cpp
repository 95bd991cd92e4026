// Network objects: address matching, range relations, address kinds and the
// match texts. Sets walk geographic exclusion, negative members, the DNS
// table, positive members and geographic inclusion, in that order.

#include "transobj7/T7FamilyText.h"
#include "transobj7/netobj7.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/userobj7.h"

#include "transobj7/GeoCountryTable.h"

#include <cstring>

namespace {

// Copies 32-bit word `i` of a 16-byte address through memcpy, so the buffer needs no alignment.
// The bytes keep their network order: the result suits equality and masking as it is, but must
// pass through T7NetToHost before it is compared as a number.
uint32_t Word(const uint8_t* bytes, int i) {
    uint32_t w;
    std::memcpy(&w, bytes + 4 * i, 4);
    return w;
}

bool Given(const char* text) { return text != nullptr && *text != '\0'; }

// The user list is an array of pointers ended by a null one, so a null array and an array whose
// first slot is null both count as no users.
bool HasUsers(const CT7UserInfo* const* users) { return users != nullptr && users[0] != nullptr; }

using U128 = unsigned __int128;

// Builds the number from the most significant byte down, so that network-order addresses compare
// in numeric order: fifteen zero bytes and a final 1 give 1. OverlapsAt relies on this for its
// lower and upper bounds.
U128 Load128(const uint8_t* bytes) {
    U128 value = 0;
    for (int i = 0; i < 16; ++i) value = (value << 8) | bytes[i];
    return value;
}

// The query of the public operations: an IPv4 address (Query4) or an IPv6
// one (Query6), with the MAC matched when `withMac`.
T7NetQuery Query4(const CT7UserInfo* const* users, const char* iface, uint32_t address, int country, int withMac,
                  const uint8_t* mac, int countingFlag, int64_t usageTime) {
    T7NetQuery q;
    q.withMac = withMac;
    q.users = users;
    q.iface = iface;
    q.addr = address;
    q.country = country;
    q.mac = mac;
    q.countingFlag = countingFlag;
    q.usageTime = usageTime;
    return q;
}

T7NetQuery Query6(const CT7UserInfo* const* users, const char* iface, const uint8_t* address, int country,
                  int withMac, const uint8_t* mac, int countingFlag, int64_t usageTime) {
    // The IPv4 builder fills the shared fields with address 0, then the family is switched.
    // `addr6` is held as a pointer, so the caller's 16 bytes must stay alive until the match walk
    // has returned.
    T7NetQuery q = Query4(users, iface, 0, country, withMac, mac, countingFlag, usageTime);
    q.ipv6 = 1;
    q.addr6 = address;
    return q;
}

}  // namespace

// Masks `b` but not `a`, so `a` must already be free of bits outside the mask or nothing equals
// it. With a /32 mask, word 0 is compared in full, while words 1 to 3 of `b` become 0 and must be
// 0 in `a` too.
int T7IPv6EqualsMasked(const uint8_t* a, const uint8_t* b, const uint8_t* m) {
    for (int i = 0; i < 4; ++i)
        if ((Word(b, i) & Word(m, i)) != Word(a, i)) return 0;
    return 1;
}

int T7IPv6InRange(const uint8_t* a, const uint8_t* b, int count) {
    for (int i = 1; i < 4; ++i)
        if (Word(a, i) != Word(b, i)) return 0;
    // Host order makes the word a comparable number, and 64 bits keep the sum below from wrapping:
    // 0xFFFFFFFE plus a count of 3 is 0x100000001 here, but would be 1 in 32 bits.
    const uint64_t first = T7NetToHost(Word(a, 0));
    const uint64_t value = T7NetToHost(Word(b, 0));
    return value >= first && value <= first + static_cast<uint64_t>(count) ? 1 : 0;
}

// ---- the public operations ------------------------------------------------------

int CT7NetBase::MatchAddress4(const CT7UserInfo* const* users, const char* iface, uint32_t address, int country,
                              int countingFlag, int64_t usageTime) {
    // Packs the arguments into one query and starts the virtual walk at depth 0. The entry,
    // reference and set versions of MatchAt then pass the same query down and raise the depth by
    // one at each level.
    return MatchAt(Query4(users, iface, address, country, 0, nullptr, countingFlag, usageTime), 0);
}

int CT7NetBase::MatchAddress4Mac(const CT7UserInfo* const* users, const char* iface, uint32_t address, int country,
                                 const uint8_t* mac, int countingFlag, int64_t usageTime) {
    return MatchAt(Query4(users, iface, address, country, 1, mac, countingFlag, usageTime), 0);
}

int CT7NetBase::MatchAddress6(const CT7UserInfo* const* users, const char* iface, const uint8_t* address,
                              int country, int countingFlag, int64_t usageTime) {
    // Tested here once because the IPv6 comparisons below copy straight from `addr6` without a
    // check of their own.
    if (address == nullptr) return 0;
    return MatchAt(Query6(users, iface, address, country, 0, nullptr, countingFlag, usageTime), 0);
}

int CT7NetBase::MatchAddress6Mac(const CT7UserInfo* const* users, const char* iface, const uint8_t* address,
                                 int country, const uint8_t* mac, int countingFlag, int64_t usageTime) {
    if (address == nullptr) return 0;
    return MatchAt(Query6(users, iface, address, country, 1, mac, countingFlag, usageTime), 0);
}

void CT7NetBase::FlagMacEntry4(const CT7UserInfo* const* users, const char* iface, uint32_t address, int country,
                               const uint8_t* mac, int* macIndicator) {
    // CT7NetEntry::FlagMacAt writes through the pointer unchecked, so null has to stop here. The
    // indicator is written only when the walk reaches an entry; otherwise it keeps the caller's
    // value, which therefore needs to be set beforehand.
    if (macIndicator == nullptr) return;
    FlagMacAt(Query4(users, iface, address, country, 1, mac, 0, 0), macIndicator, 0);
}

void CT7NetBase::FlagMacEntry6(const CT7UserInfo* const* users, const char* iface, const uint8_t* address,
                               int country, const uint8_t* mac, int* macIndicator) {
    if (macIndicator == nullptr || address == nullptr) return;
    FlagMacAt(Query6(users, iface, address, country, 1, mac, 0, 0), macIndicator, 0);
}

// ---- entries ------------------------------------------------------------------------

int CT7NetEntry::MatchAt(const T7NetQuery& q, int) {
    // Interface: the plain variants need the given interface whenever the
    // entry names one; the MAC variants test it only when one is given.
    if (!m_dev.IsEmpty()) {
        if (q.withMac == 0 && !Given(q.iface)) return 0;
        if (Given(q.iface) && !(m_dev == q.iface)) return 0;
    }
    if (q.ipv6 != 0) {
        // Both buffers are tested because AllocIPv6 can fail for one of them after the family has
        // already been set to 1.
        if (m_family != 1 || m_pAddr6 == nullptr || m_pMask6 == nullptr) return 0;
        if (m_rangeCount >= 1) {
            if (q.withMac == 0 || T7IPv6InRange(m_pAddr6, q.addr6, m_rangeCount) == 0) return 0;
        } else if (T7IPv6EqualsMasked(m_pAddr6, q.addr6, m_pMask6) == 0) {
            return 0;
        }
    } else {
        if (!m_user.IsEmpty()) {
            if (!HasUsers(q.users)) return 0;
            bool hit = false;
            // One listed user is enough, and either of its two names may fit the entry's pattern.
            // The loop stops at the first hit or at the null that ends the list.
            for (int i = 0; q.users[i] != nullptr && !hit; ++i)
                hit = T7MatchPattern(q.users[i]->m_user.CStr(), m_user.CStr()) != 0 ||
                      T7MatchPattern(q.users[i]->m_VPNuser.CStr(), m_user.CStr()) != 0;
            if (!hit) return 0;
        }
        // This condition comes on top of the name pattern above: an entry with both needs both to
        // hold. MatchUsers has to answer exactly 1; other values refuse the entry.
        if (m_pUserRef != nullptr &&
            (!HasUsers(q.users) || m_pUserRef->MatchUsers(q.users, q.countingFlag, q.usageTime) != 1))
            return 0;
        if (m_family != 0) return 0;
        if (m_rangeCount >= 1) {
            const uint64_t first = T7NetToHost(m_addr);
            const uint64_t value = T7NetToHost(q.addr);
            if (value < first || value > first + static_cast<uint64_t>(m_rangeCount)) return 0;
        } else if ((q.addr & m_mask) != (m_addr & m_mask)) {
            return 0;
        }
    }
    if (q.withMac != 0 && m_hasMac != 0 && q.mac != nullptr && std::memcmp(q.mac, m_mac, 6) != 0) return 0;
    return 1;
}

void CT7NetEntry::FlagMacAt(const T7NetQuery& q, int* macIndicator, int) {
    *macIndicator = q.mac != nullptr && m_hasMac != 0 ? 1 : 0;
}

int CT7NetEntry::MatchAddress(int exact, uint32_t address, uint32_t mask, CT7ObjPList* hits) {
    const bool hit = exact != 0 ? address == m_addr && mask == m_mask : (address & mask) == (m_addr & mask);
    if (!hit) return 0;
    if (hits != nullptr) hits->Add(this);
    return 1;
}

int CT7NetEntry::OverlapsAt(CT7Obj* other, int depth) {
    // Entry and container call each other with a raised depth, so this limit is what ends the
    // recursion when references form a cycle.
    if (other == nullptr || depth >= kT7MaxNetDepth) return 0;
    const int type = other->GetType();
    if (type == T7NetSet || type == T7NetESet || type == T7NetRef) {
        CT7NetBase* net = other->AsNetBase();
        const int answer = net != nullptr ? net->OverlapsAt(this, depth + 1) : 0;
        return answer == 1 ? 2 : answer == 2 ? 1 : answer;
    }
    if (type != T7NetEntry) return 0;
    auto* o = static_cast<CT7NetEntry*>(other);
    if (o->m_family != m_family) return 0;
    U128 lo, hi, olo, ohi;
    if (m_family == 1) {
        if (m_pAddr6 == nullptr || m_pMask6 == nullptr || o->m_pAddr6 == nullptr || o->m_pMask6 == nullptr) return 0;
        lo = Load128(m_pAddr6);
        // The highest address is the base with all host bits set. Working on whole numbers lets
        // one comparison below serve both families.
        hi = lo | ~Load128(m_pMask6);
        olo = Load128(o->m_pAddr6);
        ohi = olo | ~Load128(o->m_pMask6);
    } else {
        auto span = [](const CT7NetEntry& e, U128& l, U128& h) {
            l = T7NetToHost(e.m_addr);
            h = e.m_rangeCount > 0 ? l + static_cast<uint64_t>(e.m_rangeCount) : U128(T7NetToHost(e.m_addr | ~e.m_mask));
        };
        span(*this, lo, hi);
        span(*o, olo, ohi);
    }
    if (ohi < lo || olo > hi) return 0;
    return lo < olo ? 1 : 2;
}

void CT7NetEntry::CollectTextsAt(mp2map& map, const char* label, int withMac, int) {
    CBasicString key;
    if (withMac != 0)
        FormatAddressWithMac(key);
    else
        FormatAddress(key);
    if (!m_dev.IsEmpty()) key += " dev " + m_dev;
    map.Add(key, label != nullptr ? label : "");
}

int CT7NetEntry::AddressKindAt(int) {
    bool full;
    if (m_family == 1) {
        static const uint8_t kAll[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
        full = m_pMask6 != nullptr && std::memcmp(m_pMask6, kAll, 16) == 0;
    } else {
        full = m_mask == 0xFFFFFFFFu;
    }
    // The mask is judged before the count, so kind 3 needs a full mask as well as a count of at
    // least 2. The kinds here are 1 to 3; references and sets add 0 for what cannot be reduced to
    // one entry.
    if (!full) return 2;
    return m_rangeCount < 2 ? 1 : 3;
}

// ---- references ---------------------------------------------------------------------

int CT7NetRef::OverlapsAt(CT7Obj* other, int depth) {
    CT7NetBase* target = TargetNet();
    if (target == nullptr || other == nullptr || depth >= kT7MaxNetDepth) return 0;
    return target->OverlapsAt(other, depth + 1);
}

int CT7NetRef::MatchAt(const T7NetQuery& q, int depth) {
    CT7NetBase* target = TargetNet();
    // An unbound reference matches nothing. Raising the depth here as well as in sets bounds a
    // cycle of references even where the sets between them are small.
    return target != nullptr && depth < kT7MaxNetDepth ? target->MatchAt(q, depth + 1) : 0;
}

void CT7NetRef::FlagMacAt(const T7NetQuery& q, int* macIndicator, int depth) {
    CT7NetBase* target = TargetNet();
    if (target != nullptr && depth < kT7MaxNetDepth) target->FlagMacAt(q, macIndicator, depth + 1);
}

void CT7NetRef::CollectTextsAt(mp2map& map, const char* label, int withMac, int depth) {
    CT7NetBase* target = TargetNet();
    if (target != nullptr && depth < kT7MaxNetDepth) target->CollectTextsAt(map, label, withMac, depth + 1);
}

int CT7NetRef::AddressKindAt(int depth) {
    CT7NetBase* target = TargetNet();
    return target != nullptr && depth < kT7MaxNetDepth ? target->AddressKindAt(depth + 1) : 0;
}

int CT7NetRef::MatchAddress(int exact, uint32_t address, uint32_t mask, CT7ObjPList* hits) {
    // This walk carries no depth; a count of the references entered on this
    // thread bounds it through a reference cycle.
    static thread_local int depth = 0;
    if (m_pTarget == nullptr || depth >= kT7MaxNetDepth) return 0;
    // The counter must go up and down around this one call. A return placed between the two steps
    // would leave it raised for the rest of the thread's life and shorten later walks.
    ++depth;
    const int answer = m_pTarget->MatchAddress(exact, address, mask, hits);
    --depth;
    return answer;
}

// ---- sets ----------------------------------------------------------------------------

int CT7NetSet::MatchAt(const T7NetQuery& q, int depth) {
    if (depth >= kT7MaxNetDepth) return 0;
    const bool geo = m_geo != 0 && q.country != 0;
    // Runs before members are looked at, so an excluded country or region wins over a positive
    // member that would match. A query with country 0 skips all geography tests.
    if (geo && (IsGeoExcluded(q.country) || ((m_geoRegionExclude >> T7GeoRegionOf(q.country)) & 1u))) return 0;
    for (int i = 0; i < m_neglist.Count(); ++i) {
        CT7NetBase* member = m_neglist.GetAt(i);
        if (member != nullptr && member->MatchAt(q, depth + 1) != 0 && q.countingFlag == 0) return 0;
    }
    if (m_netType == 5) {
        if (q.ipv6 != 0) return 0;
        // A DNS set whose table is absent matches nothing. In counting mode the walk goes on, so
        // that the members below are still visited.
        if (m_pResolved == nullptr) {
            if (q.countingFlag == 0) return 0;
        } else if (m_list.Count() == 0 && q.countingFlag == 0) {
            // The table is read only when the set has no positive members. A kind 1 record is
            // compared as four raw bytes, so its address must have the same byte order as
            // `q.addr`.
            for (int i = 0; i < m_pResolved->count; ++i) {
                const T7ResolvedAddress& record = m_pResolved->records[i];
                if (record.kind == 1 && std::memcmp(record.addr, &q.addr, 4) == 0) {
                    t7family::CountUsage(*this, q.usageTime);
                    return 1;
                }
            }
        }
    }
    for (int i = 0; i < m_list.Count(); ++i) {
        CT7NetBase* member = m_list.GetAt(i);
        // With `countingFlag` set, the members are still visited but their answers are passed
        // over, so the set itself ends in 0. In normal mode the first matching member ends the
        // walk, after a nested set has already counted its own use.
        if (member == nullptr || member->MatchAt(q, depth + 1) == 0 || q.countingFlag != 0) continue;
        t7family::CountUsage(*this, q.usageTime);
        return 1;
    }
    // Inclusion by geography alone counts the use but never matches.
    if (geo && (IsGeoIncluded(q.country) || ((m_geoRegionInclude >> T7GeoRegionOf(q.country)) & 1u)))
        t7family::CountUsage(*this, q.usageTime);
    return 0;
}

void CT7NetSet::FlagMacAt(const T7NetQuery& q, int* macIndicator, int depth) {
    if (depth >= kT7MaxNetDepth) return;
    // A set answers 0 while `countingFlag` is set, which would hide nested sets from the tests
    // below. The copy clears the flag without changing the caller's query.
    T7NetQuery plain = q;
    plain.countingFlag = 0;
    plain.usageTime = 0;
    for (int i = 0; i < m_neglist.Count(); ++i) {
        CT7NetBase* member = m_neglist.GetAt(i);
        if (member != nullptr && member->MatchAt(plain, depth + 1) != 0) return;
    }
    for (int i = 0; i < m_list.Count(); ++i) {
        CT7NetBase* member = m_list.GetAt(i);
        if (member != nullptr && member->MatchAt(plain, depth + 1) != 0) {
            // Only the first positive member that matches is followed, so the order of the list
            // decides which entry sets the indicator.
            member->FlagMacAt(plain, macIndicator, depth + 1);
            return;
        }
    }
}

int CT7NetSet::MatchAddress(int exact, uint32_t address, uint32_t mask, CT7ObjPList* hits) {
    for (const CT7NetBaseList* list : {&m_list, &m_neglist})
        for (int i = 0; i < list->Count(); ++i) {
            CT7NetBase* member = list->GetAt(i);
            // Members get no hit list, because the set records itself once as the hit. Negative
            // members count as well: this asks where an address is mentioned, not what the set
            // matches.
            if (member == nullptr || member->MatchAddress(exact, address, mask, nullptr) == 0) continue;
            if (hits != nullptr) hits->Add(this);
            return 1;
        }
    return 0;
}

int CT7NetSet::OverlapsAt(CT7Obj* other, int depth) {
    if (depth >= kT7MaxNetDepth) return 0;
    for (int i = 0; i < m_neglist.Count(); ++i) {
        CT7NetBase* member = m_neglist.GetAt(i);
        if (member != nullptr && member->OverlapsAt(other, depth + 1) == 1) return 0;
    }
    for (int i = 0; i < m_list.Count(); ++i) {
        CT7NetBase* member = m_list.GetAt(i);
        const int answer = member != nullptr ? member->OverlapsAt(other, depth + 1) : 0;
        if (answer != 0) return answer;
    }
    return 0;
}

int CT7NetSet::AddressKindAt(int depth) {
    // A set has a kind only if it amounts to a single positive member. Two members, or one
    // negative member, give 0.
    if (depth >= kT7MaxNetDepth || m_list.Count() != 1 || m_neglist.Count() != 0 || m_list.GetAt(0) == nullptr)
        return 0;
    return m_list.GetAt(0)->AddressKindAt(depth + 1);
}

void CT7NetSet::CollectTextsAt(mp2map& map, const char* label, int withMac, int depth) {
    (void)label;
    if (depth >= kT7MaxNetDepth) return;
    // Replaces the label handed in, so each text is filed under the set that directly holds it,
    // even when that set was reached through references.
    const CBasicString name(GetName());
    if (m_netType == 5 && m_pResolved != nullptr && m_pOwner != nullptr) {
        for (int i = 0; i < m_pResolved->count; ++i) {
            const T7ResolvedAddress& record = m_pResolved->records[i];
            if (record.kind != 1 && !(record.kind == 2 && m_pOwner->m_featureLevel >= 14)) continue;
            char buffer[80];
            T7FormatResolvedAddress(record, buffer, sizeof buffer);
            map.Add(CBasicString("DNS %s", buffer), name);
        }
    }
    for (int i = 0; i < m_list.Count(); ++i)
        if (m_list.GetAt(i) != nullptr) m_list.GetAt(i)->CollectTextsAt(map, name.CStr(), withMac, depth + 1);
    auto geoTexts = [&](uint32_t regions, const uint32_t* countries, const char* prefix) {
        for (int r = 0; r < kT7GeoRegionCount; ++r)
            if ((regions >> r) & 1u) map.Add(CBasicString("%sGEO Region %s", prefix, kT7GeoRegionNames[r]), name);
        // Country `c` sits in word c / 32, bit c % 32; index 40 is word 1, bit 8. A country whose
        // whole region is already listed is left out, since the region's text covers it.
        for (int c = 0; c < kT7GeoCountryCount; ++c)
            if (((countries[c / 32] >> (c % 32)) & 1u) && !((regions >> GeoCountryTable[c].region) & 1u))
                map.Add(CBasicString("%sGEO %s", prefix, GeoCountryTable[c].name), name);
    };
    if (m_geo != 0) geoTexts(m_geoRegionInclude, m_geoInclude, "");
    for (int i = 0; i < m_neglist.Count(); ++i) {
        // Only entries held directly become NOT texts; negative members that are references or
        // sets are passed over.
        CT7NetEntry* entry = m_neglist.GetAt(i) != nullptr ? m_neglist.GetAt(i)->ToNetEntry() : nullptr;
        if (entry == nullptr) continue;
        CBasicString text;
        if (withMac != 0)
            entry->FormatAddressWithMac(text);
        else
            entry->FormatAddress(text);
        map.Add("NOT " + text, name);
    }
    if (m_geo != 0) geoTexts(m_geoRegionExclude, m_geoExclude, "NOT ");
}
