// Network sets: geographic selections and the country lookup, the
// descriptions of sets, and bridging (proxy-ARP objects for bridged hosts).

#include "transobj7/GeoCountryTable.h"
#include "transobj7/netobj7.h"
#include "transobj7/proxyarpobj7.h"
#include "transobj7/ruleobj7.h"

#include <atomic>
#include <cstring>

// The position is the region number: bit r of the region masks, the region field of
// GeoCountryTable and this index must agree. Reordering the names would change what stored masks
// mean.
const char* const kT7GeoRegionNames[kT7GeoRegionCount] = {
    "Other",       "EasternAfrica", "MiddleAfrica",   "NorthernAfrica", "SouthernAfrica",
    "WesternAfrica", "TheCaribbean", "CentralAmerica", "SouthAmerica",   "NorthernAmerica",
    "Asia",        "Europe-NON-EU", "Europe-EU",      "MiddleEast",     "Oceania"};

// An index outside the country table is answered with region 0, "Other", so no caller reads past
// its end.
int T7GeoRegionOf(int country) {
    return country >= 0 && country < kT7GeoCountryCount ? GeoCountryTable[country].region : 0;
}

namespace {
std::atomic<const T7GeoRangeNode*> g_geoTree{nullptr};
}  // namespace

// Swaps the root in one atomic step, so a lookup running at the same time sees either the old or
// the new tree. The former tree is not freed here and has to outlive lookups that still walk it.
void T7SetGeoTree(const T7GeoRangeNode* root) { g_geoTree.store(root); }

int T7GeoLookup(uint32_t address) {
    // The ranges are compared as numbers, which needs host byte order.
    const uint32_t value = T7NetToHost(address);
    // Bounded by the tree's height; a malformed tree with a cycle stops too.
    int steps = 0;
    for (const T7GeoRangeNode* node = g_geoTree.load(); node != nullptr && steps < 1000000; ++steps) {
        // Ordinary search in a tree of separate ranges. With a node for 10 to 20, the value 15 is
        // a hit, 25 goes on to `higher` and 5 to `lower`. A value in a gap runs into null and
        // gives 0.
        if (value >= node->first) {
            if (value <= node->last) return node->country;
            node = node->higher;
        } else {
            node = node->lower;
        }
    }
    return 0;
}

// ---- selections ---------------------------------------------------------------------

void CT7NetSet::AddGeoInclude(uint8_t country) {
    // One bit for each country in words of 32: country 40 is bit 8 of word 1. The largest value,
    // 255, is bit 31 of word 7, so it stays within the eight words.
    m_geoInclude[country / 32] |= 1u << (country % 32);
    UpdateGeoFlag();
}

void CT7NetSet::AddGeoExclude(uint8_t country) {
    m_geoExclude[country / 32] |= 1u << (country % 32);
    UpdateGeoFlag();
}

// Recomputes m_geo from the region masks and the country bits. It has to run after a direct change
// to them, because Describe skips the geographic parts while the flag is 0.
int CT7NetSet::UpdateGeoFlag() {
    int any = m_geoRegionInclude != 0 || m_geoRegionExclude != 0;
    for (int i = 0; i < 8 && any == 0; ++i) any = m_geoInclude[i] != 0 || m_geoExclude[i] != 0;
    m_geo = any;
    return m_geo;
}

// ---- descriptions ------------------------------------------------------------------------

void CT7NetSet::DescribeDns(CBasicString& out) const {
    // Adds to `out` without clearing it, and does nothing for sets of another type.
    if (m_netType != 5) return;
    out += "DNS (";
    if (m_pResolved != nullptr && m_pOwner != nullptr) {
        bool first = true;
        for (int i = 0; i < m_pResolved->count; ++i) {
            const T7ResolvedAddress& record = m_pResolved->records[i];
            // Records of kind 2 are shown only from feature level 14 on, and kinds other than 1
            // and 2 are skipped.
            if (record.kind != 1 && !(record.kind == 2 && m_pOwner->m_featureLevel >= 14)) continue;
            char buffer[80];
            T7FormatResolvedAddress(record, buffer, sizeof buffer);
            // The separator depends on what was written and not on the index, since earlier
            // records may have been skipped.
            if (!first) out += ", ";
            out += buffer;
            first = false;
        }
    }
    out += ") ";
}

namespace {

void GeoPart(CBasicString& out, uint32_t regions, const uint32_t* countries) {
    for (int r = 0; r < kT7GeoRegionCount; ++r) {
        if (((regions >> r) & 1u) == 0) continue;
        if (!out.IsEmpty()) out += " ,";
        out += " ";
        out += kT7GeoRegionNames[r];
    }
    for (int c = 0; c < kT7GeoCountryCount; ++c) {
        // A country is left out when its whole region is selected, because the region name already
        // covers it.
        if (((countries[c / 32] >> (c % 32)) & 1u) == 0 || ((regions >> GeoCountryTable[c].region) & 1u)) continue;
        if (!out.IsEmpty()) out += " ,";
        out += " ";
        out += GeoCountryTable[c].code;
    }
}

void BridgePart(CBasicString& out, const CT7NetSet& set) {
    if (set.m_activeBridge == 0) return;
    CBasicString net;
    T7FormatAddrExpr(net, set.m_netBridgeAddr, set.m_netBridgeMask, set.m_netBridgeCount);
    out += " BRIDGE " + set.m_devBridge + " " + net;
}

}  // namespace

void CT7NetSet::Describe(CBasicString& out) const {
    out = "";
    DescribeDns(out);
    CBasicString text;
    for (int i = 0; i < m_list.Count(); ++i) {
        if (m_list.GetAt(i) == nullptr) continue;
        m_list.GetAt(i)->Describe(text);
        // Members need a separator after the DNS part too, not just between each other.
        if (i > 0 || !out.IsEmpty()) out += " , ";
        out += text;
    }
    if (m_geo != 0) GeoPart(out, m_geoRegionInclude, m_geoInclude);
    for (int i = 0; i < m_neglist.Count(); ++i) {
        if (m_neglist.GetAt(i) == nullptr) continue;
        m_neglist.GetAt(i)->Describe(text);
        if (!out.IsEmpty()) out += " , ";
        out += "NOT " + text;
    }
    if (m_geo != 0) GeoPart(out, m_geoRegionExclude, m_geoExclude);
    BridgePart(out, *this);
}

void CT7NetSet::DescribeFull(CBasicString& out) const {
    out = "";
    DescribeDns(out);
    CBasicString text;
    for (int i = 0; i < m_list.Count(); ++i) {
        if (m_list.GetAt(i) == nullptr) continue;
        m_list.GetAt(i)->DescribeFull(text);
        // Here only the index decides about the separator, so no comma follows the DNS part. This
        // form also leaves out the geographic selection.
        if (i > 0) out += " , ";
        out += text;
    }
    if (m_neglist.Count() > 0) {
        out += " NOT ";
        for (int i = 0; i < m_neglist.Count(); ++i) {
            if (m_neglist.GetAt(i) == nullptr) continue;
            m_neglist.GetAt(i)->DescribeFull(text);
            if (i > 0) out += " , ";
            out += text;
        }
    }
    BridgePart(out, *this);
}

// ---- bridging ---------------------------------------------------------------------------------

namespace {

CT7PARP* FindOrAddPARP(CT7RuleSet& owner, const CBasicString& name, const char* comment) {
    // An object with this name is reused as it stands, and the comment is applied only to a new
    // one.
    if (CT7PARP* found = owner.FindPARP(name.CStr())) return found;
    auto* parp = new (std::nothrow) CT7PARP(&owner);
    if (parp == nullptr) return nullptr;
    // The address names the object; the set finds it again by this name.
    if (!parp->SetAddress(name.CStr()).IsOk() || !parp->Rename(name.CStr()).IsOk() ||
        !parp->SetComment(comment).IsOk()) {
        delete parp;
        return nullptr;
    }
    // The large position puts the object at the end, and the last argument hands over the object
    // itself. On success the same pointer comes back. Any other answer means it was not taken and
    // must be deleted.
    CT7PARP* stored = owner.AddPARP(parp, 1 << 30, 1);
    if (stored != parp) delete parp;
    return stored;
}

}  // namespace

void CT7NetSet::SetActiveBridge(int flag) {
    m_activeBridge = flag;
    // References from an earlier call are removed even when bridging is switched off or its
    // settings are incomplete, so repeated calls do not pile them up.
    m_bridgePARPRefs.DeleteObjects();
    if (flag == 0 || m_netBridgeAddr == 0 || m_devBridge.IsEmpty() || m_pOwner == nullptr) return;
    CBasicString netText;
    T7FormatAddrExpr(netText, m_netBridgeAddr, m_netBridgeMask, m_netBridgeCount);
    auto addRef = [this](const CBasicString& name) {
        auto* ref = new (std::nothrow) CT7PARPRef(m_pOwner);
        if (ref == nullptr) return;
        ref->m_pParent = this;
        (void)ref->SetRef(name.CStr(), nullptr);
        if (m_bridgePARPRefs.Add(ref) == nullptr) delete ref;
    };
    int bridged = 0;
    for (int i = 0; i < m_list.Count(); ++i) {
        CT7NetEntry* entry = m_list.GetAt(i) != nullptr ? m_list.GetAt(i)->ToNetEntry() : nullptr;
        if (entry == nullptr || entry->m_family != 0) continue;
        bool inside;
        // Without a count the bridge network is an address with a mask. Both sides are in network
        // order, so they can be compared directly, and the bridge address must have no bits
        // outside the mask.
        if (m_netBridgeCount < 1) {
            inside = (entry->m_addr & m_netBridgeMask) == m_netBridgeAddr;
        } else {
            const uint64_t first = T7NetToHost(m_netBridgeAddr);
            const uint64_t value = T7NetToHost(entry->m_addr);
            inside = value >= first && value <= first + static_cast<uint64_t>(m_netBridgeCount);
        }
        if (!inside) continue;
        CBasicString hostText;
        entry->FormatAddress(hostText);
        CT7PARP* host = FindOrAddPARP(*m_pOwner, hostText, "Bridging Host Proxy ARP");
        if (host == nullptr) continue;
        host->m_routeDev = m_routeBridge != 0 ? m_devBridge : CBasicString();
        host->m_device = "!" + m_devBridge;
        host->m_sendARP = 0;
        // A restricted bridge limits the source to the bridge network. Otherwise the source fields
        // are reset, because a reused object may still carry an older restriction.
        if (m_restrictBridge != 0) {
            (void)host->SetSource(netText.CStr());
        } else {
            host->m_srcAddr = 0;
            host->m_srcHostBits = 0;
            host->m_srcCount = -1;
        }
        addRef(hostText);
        ++bridged;
    }
    if (bridged == 0) return;
    // This must be asked before FindOrAddPARP, which would create the object and make the answer
    // always true.
    const bool existed = m_pOwner->FindPARP(netText.CStr()) != nullptr;
    CT7PARP* parent = FindOrAddPARP(*m_pOwner, netText, "Bridging Parent Network");
    if (parent == nullptr) return;
    if (!existed) parent->m_device = m_devBridge;
    parent->m_sendARP = 0;
    // A parent that already serves another device keeps it, and the bridge device is added to its
    // further devices once. A parent created just now already has the right device and skips this.
    if (!(parent->m_device == m_devBridge.CStr())) {
        bool listed = false;
        for (int i = 0; i < parent->m_adddevice.Count() && !listed; ++i)
            listed = parent->m_adddevice.GetAt(i) == m_devBridge;
        if (!listed) parent->m_adddevice.Add(m_devBridge);
    }
    // The parent network is referenced last, after its hosts, and only if at least one host was
    // bridged.
    addRef(netText);
}
