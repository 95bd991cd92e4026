#pragma once

// Network objects: entries (one address, range or MAC address), sets of
// entries, external sets read from definition files, and references.
// Sets own their members; an entry owns its IPv6 buffers and user reference.

#include "transobj7/t7addr.h"
#include "transobj7/tobj7ref.h"

#include <cstdint>

class CT7NetBase : public CT7Obj {
public:
    explicit CT7NetBase(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    CT7NetBase* AsNetBase() override { return this; }
};

inline constexpr T7RefTraits kT7NetRefTraits{T7NetRef, T7FindNetFor, T7RefCopy::kByName, T7RefDesc::kDirect,
                                             true, false, false, "net"};
class CT7NetRef : public CT7Ref<CT7NetBase, kT7NetRefTraits> {
public:
    T7_REF_CLASS(CT7NetRef, NetRef)
    CBasicString m_keyText;
};

class CT7NetEntry : public CT7NetBase {
public:
    explicit CT7NetEntry(CT7RuleSet* owner = nullptr);
    ~CT7NetEntry() override;
    T7_CONCRETE(CT7NetEntry, T7NetEntry)
    // Unbinds the user reference.
    void ReleaseRefs() override;

    int32_t m_family = 0;  // 0 IPv4, 1 IPv6
    CBasicString m_keyText;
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
    // Rebinds the references by name after reading; the family fills it in.
    [[nodiscard]] virtual CStatus Resolve() { return CStatus(0); }
    CT7NetSet* AsNetSet() override { return this; }

    // Deletes the members of both lists and the bridge proxy-ARP references.
    void Clear();
    void ReleaseRefs() override;
    void ChangeFeatureLevel(int oldLevel, int newLevel) override;
    // Inserts O (a clone unless `takeItself`) at `position`; returns it.
    CT7NetBase* AddMember(CT7NetBase* member, int position, int takeItself);
    CT7NetBase* AddNegMember(CT7NetBase* member, int position, int takeItself);
    int IsGeoIncluded(int country) const { return country >= 0 && country < 256 && ((m_geoInclude[country / 32] >> (country % 32)) & 1u); }
    int IsGeoExcluded(int country) const { return country >= 0 && country < 256 && ((m_geoExclude[country / 32] >> (country % 32)) & 1u); }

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
    int32_t m_netType = 0;
    void* m_pResolved = nullptr;      // not owned
    int32_t m_dnsLifetime = 600;
    int32_t m_geo = 0;
    uint32_t m_geoInclude[8] = {};
    uint32_t m_geoExclude[8] = {};
    uint32_t m_geoRegionInclude = 0;
    uint32_t m_geoRegionExclude = 0;
};

class CT7ExtDef : public CT7Obj {
public:
    explicit CT7ExtDef(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    T7_CONCRETE(CT7ExtDef, T7ExtDef)
    CT7ExtDef* AsExtDef() override { return this; }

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
    virtual void ClearExtDefs() { m_extlist.DeleteObjects(); }

    int32_t m_untagged = 0;   // constructed zero, never copied
    CT7CT7ExtDefList m_extlist;  // owned
};
