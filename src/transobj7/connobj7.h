#pragma once

// Connection objects (standard, mapped, per application), their entries and
// the connection reference that actions embed. A mapped connection owns its
// per-pair proxy-ARP references; a per-application connection its entries.

#include "transobj7/appobj7.h"
#include "transobj7/netobj7.h"
#include "transobj7/proxyarpobj7.h"
#include "transobj7/t7addr.h"

#include <cstdint>
#include <functional>

// Translation types of a connection object ("connIPType").
enum T7ConnType : int {
    kT7ConnProxyAssigned = 0,
    kT7ConnProxyFirst = 1,
    kT7ConnProxySecond = 2,
    kT7ConnProxyDynamic = 3,
    kT7ConnClient = 4,
    kT7ConnExplicit = 5,
    kT7ConnDevice = 6,
};
// The text-format name of a translation type; "unkown" (so spelled in stored
// files) for any other code.
const char* T7ConnTypeName(int type);
// The code of one of the seven names (exact bytes); any other text gives 0.
int T7ConnTypeFromName(const char* name);

// Cycle entry types.
enum T7CycleEntryType : int {
    kT7CycleNone = 0,
    kT7CycleIP = 1,
    kT7CycleDynamic = 2,
    kT7CycleSource = 3,
    kT7CycleDevice = 4,
};

// The generator behind weighted random cycling. Unset (or set to an empty
// function) it is std::rand; tests install a fixed sequence. Not thread-safe:
// set it before exports run.
void T7SetRandom(std::function<unsigned()> generator);
unsigned T7Random();

// One alternative address or interface of multi-link cycling.
struct CT7CycleEntry {
    int32_t type = kT7CycleNone;
    uint32_t ip = 0;  // network order; all ones for kT7CycleSource
    char dev[16] = {};
    int32_t weight = 1;
};

inline constexpr T7RefTraits kT7ConnRefTraits{T7ConnRef, T7FindConnFor, T7RefCopy::kByName, T7RefDesc::kBare,
                                              false, false, true, "connection"};
// Reference to a connection object. Unbound, it keeps (and prints and copies)
// the name last asked for, so a forward or misspelt name survives a save.
class CT7ConnRef : public CT7Ref<CT7Obj, kT7ConnRefTraits> {
public:
    T7_REF_CLASS_NOCAST(CT7ConnRef)
    // -1 while unbound, 0 while bound.
    int GetRefState() const override { return m_pTarget != nullptr ? 0 : -1; }
    // Binds by the stored name and id; code 6 "conn object '%s' not found".
    [[nodiscard]] CStatus Resolve();
    // Forwards to the bound target's ExportFlat; nothing while unbound.
    void ExportFlat(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                    const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth);
    int MatchAddress(int exact, uint32_t address, uint32_t mask, CT7ObjPList* hits) override;
};

// Settings shared by the standard, mapped and per-application connection
// objects: how the firewall picks the source side of a connection it opens.
// The proxy-ARP and network references are embedded (owned) objects.
class CT7ConnBase : public CT7Obj {
public:
    explicit CT7ConnBase(CT7RuleSet* owner = nullptr);
    CT7ConnBase* AsConnBase() override { return this; }

    int DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                     CBasicString* theirs, int kind) override;
    void CopyTo(CT7Obj* target) const override;
    // Without header this also serves the other kinds; the inline flag leaves
    // out the base tags.
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    [[nodiscard]] CStatus ConvertFromVfw(const mp2map& vars, int index) override;
    [[nodiscard]] CStatus ConvertToVfw(mp2map& vars, int index) const override;
    void Describe(CBasicString& out) const override;
    int MatchAddress(int exact, uint32_t address, uint32_t mask, CT7ObjPList* hits) override;
    // The network reference's check; nothing else is checked.
    [[nodiscard]] CStatus ResolveRefs() override;
    // Unbinds the proxy-ARP reference only.
    void ReleaseRefs() override { (void)m_parp.SetTarget(nullptr); }

    // Rebinds the network reference by name; an EXPLICIT object bound to a
    // network set takes the set's first address with host bits 0.
    [[nodiscard]] virtual CStatus Resolve();
    // Writes the source-translation fields of the flat rule record. Changes
    // the object's runtime counters (and its address when it follows a set).
    virtual void ExportFlat(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                            const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth);
    // The IPv6 form: the IPv4 export with address 0, then CLIENT and the
    // 16-byte source address.
    virtual void ExportFlat6(int32_t protocol, const uint8_t* srcAddress6, int srcPort, const uint8_t* dstAddress6,
                             int dstPort, const char* service, T7FlatRuleRecord* record, mp2list* serviceNames,
                             void* ninth);
    // 1 unless the translation type is CLIENT.
    virtual int TranslatesSource() const { return m_connIPType != kT7ConnClient ? 1 : 0; }
    int IsTranslating() const { return TranslatesSource(); }

    void ResetCycle();
    // Up to 15 characters into cycle entry i's device name; the type stays.
    // A name whose kept characters do not balance their braces is refused.
    [[nodiscard]] CStatus SetCycleDevice(const char* name, int i);
    CStatus SetPARPRef(CT7Obj* target) { return m_parp.SetTarget(target); }
    // Empty or null unbinds (OK); a name not found unbinds with code 6.
    CStatus SetPARPByName(const char* name);
    // The owner's proxy-ARP object of `name`, created and added at the end of
    // the owner's list when missing; null without an owner.
    CT7PARP* FindOrCreatePARP(const char* name);
    // Whether the text form carries `ref`, a reference embedded here: the
    // proxy-ARP and network references are written only for EXPLICIT.
    bool PrintsReference(const CT7Obj* ref) const {
        return m_connIPType == kT7ConnExplicit || (ref != &m_parp && ref != &m_netRef);
    }
    // The owner rule set's feature level (0 without owner).
    int FeatureLevel() const;

    CBasicString m_device;
    int32_t m_connTimeout = 30;
    int32_t m_connIPType = kT7ConnProxyDynamic;
    uint32_t m_connIP = 0;
    uint32_t m_connMask = 0;  // host bits
    int32_t m_samePort = 0;
    CT7PARPRef m_parp;
    CT7NetRef m_netRef;
    int32_t m_cycleType = 0;
    int32_t m_cyclePrimWeight = 1;
    CT7CycleEntry m_cycle[7];
    uint16_t m_exportValue = 0;  // round-robin counter
    int32_t m_vpnroute = 0;
    int32_t m_vpnroutebalance = 0;
    int32_t m_balancePos = 0;
    int32_t m_compress = 0;
    CBasicString m_fwdshape, m_revshape;
    int32_t m_printing = 0;  // inline flag

protected:
    // The target part of the flat export (standard and mapped objects).
    static void ExportTarget(T7FlatRuleRecord* record);
    // Takes the first address of a referenced network set, with host bits 0
    // or (the flat export's form) the host bits of the address's mask.
    void FollowNetSet(bool withHostBits);
    // Weighted choice among the object and its cycle entries.
    void Cycle(uint32_t srcAddress, T7FlatRuleRecord* record);
};

class CT7ConnStd : public CT7ConnBase {
public:
    explicit CT7ConnStd(CT7RuleSet* owner = nullptr) : CT7ConnBase(owner) {}
    T7_CONCRETE(CT7ConnStd, T7ConnStd)
    void ExportFlat(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                    const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth) override;
};

// A connection that translates whole address ranges through address pairs.
// It owns its per-pair proxy-ARP references and two embedded network sets
// (":fwd" first addresses, ":bwd" translated addresses) rebuilt from the pairs.
class CT7ConnMap : public CT7ConnBase {
public:
    explicit CT7ConnMap(CT7RuleSet* owner = nullptr);
    ~CT7ConnMap() override;
    T7_CONCRETE(CT7ConnMap, T7ConnMap)
    // The forward and backward sets follow the name (":fwd", ":bwd").
    CStatus Rename(const char* name) override;
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    [[nodiscard]] CStatus ConvertFromVfw(const mp2map& vars, int index) override;
    [[nodiscard]] CStatus ConvertToVfw(mp2map& vars, int index) const override;
    void Describe(CBasicString& out) const override;
    int MatchAddress(int exact, uint32_t address, uint32_t mask, CT7ObjPList* hits) override;
    void ExportFlat(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                    const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth) override;

    // Entry 0..127: creates the entry's reference when missing and binds it;
    // null deletes the entry's reference.
    void SetEntryPARPRef(int i, CT7Obj* target);
    CT7Obj* GetEntryPARP(int i) const;
    // As SetPARPByName for the reference of pair i.
    CStatus SetPARPByName(int i, const char* name);
    void RebuildNetSets();

    CT7IPPairList m_mapList;
    CT7PARPRef* m_pPairPARP[128] = {};  // owned
    CT7NetSet m_fwd;
    CT7NetSet m_bwd;
};

// One entry of a per-application connection: the applications, categories
// and URL-category condition it covers and the connection object to use.
class CT7ConnAppEntry : public CT7Obj {
public:
    explicit CT7ConnAppEntry(CT7RuleSet* owner = nullptr);
    T7_CONCRETE(CT7ConnAppEntry, T7ConnAppEntry)
    CT7ConnAppEntry* AsConnAppEntry() override { return this; }
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    void ReleaseRefs() override {
        (void)m_conn.SetTarget(nullptr);
        (void)m_urlcat.SetTarget(nullptr);
    }
    // Rebinds both references by name; always OK.
    [[nodiscard]] virtual CStatus Resolve();

    int32_t m_disabled = 0;
    CT7AppList m_appList;
    int32_t m_appCatFilter = 0;  // bit c - 1 for category c
    CT7UrlCatCondRef m_urlcat;
    CT7ConnRef m_conn;
};

// Chooses the connection object by the application of a connection, falling
// back to a default connection. It prints as a standard connection object
// ("ConnStd" + "dynType={ConnApp}") carrying the default connection's
// settings, so a reader without this class still gets a usable object. It
// owns its entries.
class CT7ConnApp : public CT7ConnBase {
public:
    explicit CT7ConnApp(CT7RuleSet* owner = nullptr);
    ~CT7ConnApp() override { ClearEntries(); }
    T7_CONCRETE(CT7ConnApp, T7ConnApp)
    CT7ConnApp* AsConnApp() override { return this; }
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    // No T-Series form of its own: code 3 without a message.
    [[nodiscard]] CStatus ConvertFromVfw(const mp2map& vars, int index) override;
    [[nodiscard]] CStatus ConvertToVfw(mp2map& vars, int index) const override;
    void Describe(CBasicString& out) const override;
    void ReleaseRefs() override;
    // The base resolution, the default connection and every entry; always OK.
    [[nodiscard]] CStatus Resolve() override;
    // Writes nothing.
    void ExportFlat(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                    const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth) override;
    // The import of the "fw_app_conn_obj_" variables.
    [[nodiscard]] virtual CStatus ConvertFromVfwApp(const mp2map& vars, int index);
    // Deletes every entry and unbinds the default connection.
    virtual void ClearEntries() {
        m_connapplist.DeleteObjects();
        (void)m_defaultConn.SetTarget(nullptr);
    }
    void Clear() { ClearEntries(); }
    // The first standard or mapped connection along the chain of default
    // connections; null when the chain ends unbound or comes back on itself.
    CT7ConnBase* EffectiveDefault() const;

    CT7ConnAppEntryList m_connapplist;  // owned
    CT7ConnRef m_defaultConn;
};
