#pragma once

// Connection objects (standard, mapped, per application), their entries and
// the connection reference that actions embed. A mapped connection owns its
// per-pair proxy-ARP references; a per-application connection its entries.

#include "transobj7/appobj7.h"
#include "transobj7/netobj7.h"
#include "transobj7/proxyarpobj7.h"
#include "transobj7/t7addr.h"

#include <cstdint>

struct CT7CycleEntry {
    uint32_t ip = 0;
    uint32_t fallbackIP = 0;
    char dev[16] = {};
    int32_t weight = 1;
};

inline constexpr T7RefTraits kT7ConnRefTraits{T7ConnRef, T7FindConnFor, T7RefCopy::kBoundOnly, T7RefDesc::kBare,
                                              false, false, false, "conn"};
class CT7ConnRef : public CT7Ref<CT7Obj, kT7ConnRefTraits> {
public:
    T7_REF_CLASS_NOCAST(CT7ConnRef)
    // -1 while unbound, 0 while bound.
    int GetRefState() const override { return m_pTarget != nullptr ? 0 : -1; }
};

class CT7ConnBase : public CT7Obj {
public:
    explicit CT7ConnBase(CT7RuleSet* owner = nullptr);
    CT7ConnBase* AsConnBase() override { return this; }
    // Rebinds the references by name after reading; the family fills it in.
    [[nodiscard]] virtual CStatus Resolve() { return CStatus(0); }
    // Unbinds the proxy-ARP reference only.
    void ReleaseRefs() override { (void)m_parp.SetTarget(nullptr); }
    void ResetCycle();

    CBasicString m_device;
    int32_t m_connTimeout = 30;
    int32_t m_connIPType = 3;
    uint32_t m_connIP = 0;
    uint32_t m_connMask = 0;
    int32_t m_samePort = 0;
    CT7PARPRef m_parp;
    CT7NetRef m_netRef;
    int32_t m_cycleType = 0;
    int32_t m_cyclePrimWeight = 1;
    CT7CycleEntry m_cycle[7];
    uint16_t m_exportValue = 0;
    int32_t m_vpnroute = 0;
    int32_t m_vpnroutebalance = 0;
    int32_t m_balancePos = 0;
    int32_t m_compress = 0;
    CBasicString m_fwdshape, m_revshape;
    int32_t m_printing = 0;
};

class CT7ConnStd : public CT7ConnBase {
public:
    explicit CT7ConnStd(CT7RuleSet* owner = nullptr) : CT7ConnBase(owner) {}
    T7_CONCRETE(CT7ConnStd, T7ConnStd)
};

class CT7ConnMap : public CT7ConnBase {
public:
    explicit CT7ConnMap(CT7RuleSet* owner = nullptr);
    ~CT7ConnMap() override;
    T7_CONCRETE(CT7ConnMap, T7ConnMap)
    // The forward and backward sets follow the name (":fwd", ":bwd").
    CStatus Rename(const char* name) override;
    // Entry 0..127: creates the entry's reference when missing and binds it;
    // null deletes the entry's reference.
    void SetEntryPARPRef(int i, CT7Obj* target);
    CT7Obj* GetEntryPARP(int i) const;

    CT7IPPairList m_mapList;
    CT7PARPRef* m_pPairPARP[128] = {};  // owned
    CT7NetSet m_fwd;
    CT7NetSet m_bwd;
};

class CT7ConnAppEntry : public CT7Obj {
public:
    explicit CT7ConnAppEntry(CT7RuleSet* owner = nullptr);
    T7_CONCRETE(CT7ConnAppEntry, T7ConnAppEntry)
    CT7ConnAppEntry* AsConnAppEntry() override { return this; }
    void ReleaseRefs() override {
        (void)m_conn.SetTarget(nullptr);
        (void)m_urlcat.SetTarget(nullptr);
    }

    int32_t m_disabled = 0;
    CT7AppList m_appList;
    int32_t m_appCatFilter = 0;
    CT7UrlCatCondRef m_urlcat;
    CT7ConnRef m_conn;
};

class CT7ConnApp : public CT7ConnBase {
public:
    explicit CT7ConnApp(CT7RuleSet* owner = nullptr);
    ~CT7ConnApp() override { ClearEntries(); }
    T7_CONCRETE(CT7ConnApp, T7ConnApp)
    CT7ConnApp* AsConnApp() override { return this; }
    virtual void ClearEntries() {
        m_connapplist.DeleteObjects();
        (void)m_defaultConn.SetTarget(nullptr);
    }
    void ReleaseRefs() override;

    CT7ConnAppEntryList m_connapplist;  // owned
    CT7ConnRef m_defaultConn;
};
