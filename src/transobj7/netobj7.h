#pragma once

// Network objects: entries (one address, range or MAC address), sets of
// entries, external sets read from definition files, and references.
// Sets own their members; an entry owns its IPv6 buffers and user reference.
//
// Matching: a set asks, in this order, its geographic exclusions, its
// negative members (a match there wins), its DNS table, its positive members
// and its geographic inclusions (which only count usage). Every walk over
// references stops at kT7MaxNetDepth and answers "no" there, so a reference
// cycle read from text cannot exhaust the stack.

#include "transobj7/t7addr.h"
#include "transobj7/tobj7ref.h"

#include <cstdint>

struct CT7UserInfo;
class CT7PARPRef;

// Deepest reference nesting the matching and collecting walks follow.
constexpr int kT7MaxNetDepth = 20;

// 1 when each of the four 32-bit words of `b` AND `m` equals that word of `a`.
int T7IPv6EqualsMasked(const uint8_t* a, const uint8_t* b, const uint8_t* m);
// 1 when the last three words of `a` and `b` agree and the first word of `b`
// (network order) lies from that of `a` to that plus `count`.
int T7IPv6InRange(const uint8_t* a, const uint8_t* b, int count);

// The regions of the geographic selections, by region index 0 to 14.
constexpr int kT7GeoRegionCount = 15;
extern const char* const kT7GeoRegionNames[kT7GeoRegionCount];
// The region of a country index (0 for indices without a row).
int T7GeoRegionOf(int country);

// One node of the caller's country range tree: the first and last address
// of a range in host order, its country index, and the subtrees of higher
// and lower ranges. The caller owns the nodes.
struct T7GeoRangeNode {
    uint32_t first = 0;
    uint32_t last = 0;
    int country = 0;
    const T7GeoRangeNode* higher = nullptr;
    const T7GeoRangeNode* lower = nullptr;
};
// Installs the process-wide range tree (null: none); set it before lookups
// start, it is read without a lock.
void T7SetGeoTree(const T7GeoRangeNode* root);
// The country index of an IPv4 address (network order); 0 without a tree or
// a range that holds it.
int T7GeoLookup(uint32_t address);

// The resolved addresses of a DNS-based set: `count` records. Filled by
// whoever resolves the names; a set does not own it.
struct T7NetDnsTable {
    int count = 0;
    const T7ResolvedAddress* records = nullptr;
};

// One matching question: an IPv4 address (network order) or 16 IPv6 bytes,
// the connection's users (null-terminated list, or null), the interface
// (null or empty: none), the address's country (0: none), a MAC (null: none;
// only asked by the MAC variants), the counting flag and a usage time.
struct T7NetQuery {
    int ipv6 = 0;
    int withMac = 0;
    const CT7UserInfo* const* users = nullptr;
    const char* iface = nullptr;
    uint32_t addr = 0;
    const uint8_t* addr6 = nullptr;
    int country = 0;
    const uint8_t* mac = nullptr;
    int countingFlag = 0;
    int64_t usageTime = 0;
};

class CT7NetBase : public CT7Obj {
public:
    explicit CT7NetBase(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    CT7NetBase* AsNetBase() override { return this; }

    virtual CT7NetEntry* ToNetEntry() { return nullptr; }
    virtual CT7NetRef* ToNetRef() { return nullptr; }
    virtual CT7NetSet* ToNetSet() { return nullptr; }

    // Range relation with `other`: 0 apart, 1 this starts strictly first, 2
    // otherwise (also known as CompareRange).
    int Overlaps(CT7Obj* other) { return OverlapsAt(other, 0); }
    int CompareRange(CT7Obj* other) { return OverlapsAt(other, 0); }

    int MatchAddress4(const CT7UserInfo* const* users, const char* iface, uint32_t address, int country,
                      int countingFlag, int64_t usageTime);
    int MatchAddress4Mac(const CT7UserInfo* const* users, const char* iface, uint32_t address, int country,
                         const uint8_t* mac, int countingFlag, int64_t usageTime);
    int MatchAddress6(const CT7UserInfo* const* users, const char* iface, const uint8_t* address, int country,
                      int countingFlag, int64_t usageTime);
    int MatchAddress6Mac(const CT7UserInfo* const* users, const char* iface, const uint8_t* address, int country,
                         const uint8_t* mac, int countingFlag, int64_t usageTime);
    // Sets *macIndicator to whether the entry that decides the match carries
    // a MAC (untouched when a negative member decides or nothing matches).
    void FlagMacEntry4(const CT7UserInfo* const* users, const char* iface, uint32_t address, int country,
                       const uint8_t* mac, int* macIndicator);
    void FlagMacEntry6(const CT7UserInfo* const* users, const char* iface, const uint8_t* address, int country,
                       const uint8_t* mac, int* macIndicator);
    // Adds the address texts as keys (an existing key keeps its value).
    void CollectMatchTexts(mp2map& map, const char* label) { CollectTextsAt(map, label, 1, 0); }
    void CollectMatchTextsNoMac(mp2map& map, const char* label) { CollectTextsAt(map, label, 0, 0); }
    void AddAddressKeys(mp2map& map, const char* ownerName) { CollectTextsAt(map, ownerName, 1, 0); }
    void AddPlainAddressKeys(mp2map& map, const char* ownerName) { CollectTextsAt(map, ownerName, 0, 0); }
    virtual int IsExternal() { return 0; }
    // 1 single address, 2 network, 3 range, 0 none of these (also known as GetAddressForm).
    int GetAddressKind() { return AddressKindAt(0); }
    int GetAddressForm() { return AddressKindAt(0); }
    virtual int IsIPv6() { return 0; }
    [[nodiscard]] virtual CStatus Resolve() { return CStatus(0); }

    // The walks behind the operations above, with the reference depth so far.
    virtual int OverlapsAt(CT7Obj* other, int depth) = 0;
    virtual int MatchAt(const T7NetQuery& query, int depth) = 0;
    virtual void FlagMacAt(const T7NetQuery& query, int* macIndicator, int depth) = 0;
    virtual void CollectTextsAt(mp2map& map, const char* label, int withMac, int depth) = 0;
    virtual int AddressKindAt(int depth) = 0;
};

inline constexpr T7RefTraits kT7NetRefTraits{T7NetRef, T7FindNetFor, T7RefCopy::kByName, T7RefDesc::kDirect,
                                             true, false, false, "net"};
class CT7NetRef : public CT7Ref<CT7NetBase, kT7NetRefTraits> {
public:
    T7_REF_CLASS(CT7NetRef, NetRef)
    CT7NetRef* ToNetRef() override { return this; }
    [[nodiscard]] CStatus Resolve() override;
    [[nodiscard]] CStatus ResolveRefs() override;
    int MatchAddress(int exact, uint32_t address, uint32_t mask, CT7ObjPList* hits) override;
    // The bound target as a network object, or null.
    CT7NetBase* TargetNet() const { return m_pTarget != nullptr ? m_pTarget->AsNetBase() : nullptr; }

    int OverlapsAt(CT7Obj* other, int depth) override;
    int MatchAt(const T7NetQuery& query, int depth) override;
    void FlagMacAt(const T7NetQuery& query, int* macIndicator, int depth) override;
    void CollectTextsAt(mp2map& map, const char* label, int withMac, int depth) override;
    int AddressKindAt(int depth) override;

    CBasicString m_keyText;
};

class CT7NetEntry : public CT7NetBase {
public:
    explicit CT7NetEntry(CT7RuleSet* owner = nullptr);
    ~CT7NetEntry() override;
    T7_CONCRETE(CT7NetEntry, T7NetEntry)
    CT7NetEntry* ToNetEntry() override { return this; }
    // Deletes the user reference.
    void ReleaseRefs() override;
    CBasicString GetKey() const override;
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    void Describe(CBasicString& out) const override;
    void DescribeFull(CBasicString& out) const override;
    int MatchAddress(int exact, uint32_t address, uint32_t mask, CT7ObjPList* hits) override;
    int IsIPv6() override { return m_family == 1; }
    [[nodiscard]] CStatus Resolve() override;

    int OverlapsAt(CT7Obj* other, int depth) override;
    int MatchAt(const T7NetQuery& query, int depth) override;
    void FlagMacAt(const T7NetQuery& query, int* macIndicator, int depth) override;
    void CollectTextsAt(mp2map& map, const char* label, int withMac, int depth) override;
    int AddressKindAt(int depth) override;

    // An address expression, or an IPv6 address (any text with ":") with
    // an optional "/prefix".
    [[nodiscard]] CStatus SetAddress(const char* text);
    // An IPv4 network: address AND mask, count -1.
    void SetIPv4(uint32_t address, uint32_t mask);
    // Empty or null clears the MAC; else six hex bytes, or "Invalid MAC".
    [[nodiscard]] CStatus SetMac(const char* text);
    void FormatMac(CBasicString& out) const;
    // Empty or null deletes the user reference; else binds one by name.
    CStatus SetUserRef(const char* name);
    // Allocates the two IPv6 buffers zero-filled when absent.
    bool AllocIPv6();
    // The address text (IPv6 with its prefix), without / with the MAC part.
    void FormatAddress(CBasicString& out) const;
    void FormatAddressWithMac(CBasicString& out) const;

    int32_t m_family = 0;  // 0 IPv4, 1 IPv6
    mutable CBasicString m_keyText;
    uint32_t m_addr = 0;
    uint32_t m_mask = 0xFFFFFFFFu;
    int32_t m_rangeCount = -1;
    uint8_t m_mac[6] = {};
    int32_t m_hasMac = 0;
    CBasicString m_dev;
    uint8_t* m_pAddr6 = nullptr;  // 16 bytes, owned
    uint8_t* m_pMask6 = nullptr;  // 16 bytes, owned
    int32_t m_prefix6 = 128;
    CBasicString m_user;
    CT7UserRef* m_pUserRef = nullptr;  // owned
};

class CT7NetSet : public CT7NetBase {
public:
    explicit CT7NetSet(CT7RuleSet* owner = nullptr) : CT7NetBase(owner) {}
    ~CT7NetSet() override { Clear(); }
    T7_CONCRETE(CT7NetSet, T7NetSet)
    CT7NetSet* AsNetSet() override { return this; }
    CT7NetSet* ToNetSet() override { return this; }
    // Resolves every member; OK or the last failing member's status.
    [[nodiscard]] CStatus Resolve() override;

    // Deletes the members of both lists and the bridge proxy-ARP references.
    void Clear();
    void ReleaseRefs() override;
    void ChangeFeatureLevel(int oldLevel, int newLevel) override;
    // Inserts O (a clone unless `takeItself`) at `position`; returns it.
    CT7NetBase* AddMember(CT7NetBase* member, int position, int takeItself);
    CT7NetBase* AddNegMember(CT7NetBase* member, int position, int takeItself);
    CT7NetBase* GetMember(int i) const { return i >= 0 && i < m_list.Count() ? m_list.GetAt(i) : nullptr; }
    int IsGeoIncluded(int country) const { return country >= 0 && country < 256 && ((m_geoInclude[country / 32] >> (country % 32)) & 1u); }
    int IsGeoExcluded(int country) const { return country >= 0 && country < 256 && ((m_geoExclude[country / 32] >> (country % 32)) & 1u); }
    void AddGeoInclude(uint8_t country);
    void AddGeoExclude(uint8_t country);
    // The geo flag: 1 when any region or country selection is set.
    int UpdateGeoFlag();
    // Sets activeBridge and regenerates the bridging proxy-ARP objects.
    void SetActiveBridge(int flag);
    // Code 2 when `object` is reachable through this set's references.
    [[nodiscard]] CStatus CheckRefLoop(CT7Obj* object, int depth);
    void CollectAddressTexts(mp2map& map, int depth);
    // 0 and the first entry's address and mask, or -1.
    int FindFirstAddress(uint32_t& address, uint32_t& mask, int depth);
    [[nodiscard]] virtual CStatus ConvertToAppRuleSources(mp2map& vars, int index) const;

    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    void Describe(CBasicString& out) const override;
    void DescribeFull(CBasicString& out) const override;
    [[nodiscard]] CStatus ResolveRefs() override;
    int DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                     CBasicString* theirs, int kind) override;
    [[nodiscard]] CStatus ConvertFromVfw(const mp2map& vars, int index) override;
    [[nodiscard]] CStatus ConvertToVfw(mp2map& vars, int index) const override;
    int MatchAddress(int exact, uint32_t address, uint32_t mask, CT7ObjPList* hits) override;

    int OverlapsAt(CT7Obj* other, int depth) override;
    int MatchAt(const T7NetQuery& query, int depth) override;
    void FlagMacAt(const T7NetQuery& query, int* macIndicator, int depth) override;
    void CollectTextsAt(mp2map& map, const char* label, int withMac, int depth) override;
    int AddressKindAt(int depth) override;

    CT7NetBaseList m_list;     // owned
    CT7NetBaseList m_neglist;  // owned
    int32_t m_activeBridge = 0;
    CBasicString m_devBridge;
    uint32_t m_netBridgeAddr = 0;
    uint32_t m_netBridgeMask = 0xFFFFFFFFu;
    int32_t m_netBridgeCount = -1;
    int32_t m_routeBridge = 1;
    int32_t m_restrictBridge = 1;
    CT7PARPRefList m_bridgePARPRefs;  // owned
    int32_t m_netType = 0;            // 5: DNS-based
    const T7NetDnsTable* m_pResolved = nullptr;  // not owned
    int32_t m_dnsLifetime = 600;
    int32_t m_geo = 0;
    uint32_t m_geoInclude[8] = {};
    uint32_t m_geoExclude[8] = {};
    uint32_t m_geoRegionInclude = 0;
    uint32_t m_geoRegionExclude = 0;

protected:
    // The description's parts (DNS table, members, geography, bridge).
    void DescribeDns(CBasicString& out) const;
    void PrintSetTags(CBasicString& out, int indent) const;
};

class CT7ExtDef : public CT7Obj {
public:
    explicit CT7ExtDef(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    T7_CONCRETE(CT7ExtDef, T7ExtDef)
    CT7ExtDef* AsExtDef() override { return this; }
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;

    CBasicString m_sourceType, m_sourceFile, m_sectionPattern, m_addrKey, m_maskKey, m_encoding;
    mp2map m_conditions;
};

class CT7NetESet : public CT7NetSet {
public:
    // Read-only from its creation.
    explicit CT7NetESet(CT7RuleSet* owner = nullptr) : CT7NetSet(owner) { m_readOnly = 1; }
    ~CT7NetESet() override { ClearExtDefs(); }
    T7_CONCRETE(CT7NetESet, T7NetESet)
    CT7NetESet* AsNetESet() override { return this; }
    int IsExternal() override { return 1; }
    virtual void ClearExtDefs() { m_extlist.DeleteObjects(); }
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    int DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                     CBasicString* theirs, int kind) override;

    int32_t m_untagged = 0;   // constructed zero, copied, no further use
    CT7CT7ExtDefList m_extlist;  // owned
};
