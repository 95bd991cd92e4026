#pragma once

// Service objects: entries per protocol (TCP, UDP, ICMP echo, any other IP
// protocol), named sets of entries and references to named sets. A set owns
// its members; a reference never owns its target.
//
// An entry says which connections it covers (protocol, destination port
// ranges, service name) and carries the settings a rule applies to them
// (time-outs, client ports, plug-in, application detection, WAN chains). The
// detection set that counts follows the owner's feature level: below 14 the
// 256 detection classes, from 14 the 320 application ids.
//
// The walks through references (matching, overlap, keys, detection test)
// stop at a nesting depth of kT7ServiceMaxDepth and answer 0 there, so a
// reference cycle read from text ends.

#include "transobj7/tobj7ref.h"

#include <cstdint>

class CT7ServiceEntry;
class CT7ServiceEntryTCP;
class CT7ServiceEntryUDP;
class CT7ServiceEntryEcho;
class CT7ServiceEntryOther;
class CT7ServiceRef;

// The feature level from which the 320-bit application-id set is used.
inline constexpr int kT7AppIdFeatureLevel = 14;
// Deepest nesting of sets and references that the service walks follow.
inline constexpr int kT7ServiceMaxDepth = 20;

// Names of the IP protocols 0-127 (empty for unassigned numbers).
extern const char* const T7IPProtocolNames[128];
// Names of the 256 detection protocol classes (empty rows 196-234).
extern const char* const T7DetectProtocolNames[256];
// Class bit -> application-id bit (0: none), and back; not inverse tables.
extern const int T7DetectBitUpTable[256];
extern const int T7DetectBitDownTable[256];

class CT7ServiceBase : public CT7Obj {
public:
    explicit CT7ServiceBase(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    CT7ServiceBase* AsServiceBase() override { return this; }
    void Print(CBasicString& out, int indent, int header) const override;

    virtual CT7ServiceEntryEcho* AsServiceEntryEcho() { return nullptr; }
    virtual CT7ServiceEntryUDP* AsServiceEntryUDP() { return nullptr; }
    virtual CT7ServiceEntryTCP* AsServiceEntryTCP() { return nullptr; }
    virtual CT7ServiceEntry* AsServiceEntry() { return nullptr; }
    virtual CT7ServiceRef* AsReference() { return nullptr; }
    // 1 when the object covers the connection. `second` is passed on, never
    // read; only the low 16 bits of `port` count. With `counting` set, port
    // and name hits do not count. `usageTime` > 0 makes a matching set count.
    virtual int MatchConnection(int protocol, int second, int port, const char* serviceName, int counting,
                                mp2list* serviceNames, int usageTime) = 0;
    // 1 when this object and `other` cover a common connection.
    virtual int Overlaps(CT7ServiceBase* other) = 0;
    // Adds "protocol ports [name]" keys with the set name (and plug-in) as value.
    virtual void CollectServiceKeys(mp2map& map, const char* setName, int ignored, int withServiceName) = 0;
    virtual int HasDetectPolicy() { return 0; }
    virtual void DescribeDetectPolicy(CBasicString& out) const { (void)out; }
};

inline constexpr T7RefTraits kT7ServiceRefTraits{T7ServiceRef, T7FindServiceFor, T7RefCopy::kByName,
                                                 T7RefDesc::kDirect, true, true, false, "service"};
class CT7ServiceRef : public CT7Ref<CT7ServiceBase, kT7ServiceRefTraits> {
public:
    T7_REF_CLASS(CT7ServiceRef, ServiceRef)
    CT7ServiceRef* AsReference() override { return this; }
    CT7ServiceSet* TargetSet() const;

    [[nodiscard]] CStatus ResolveRefs() override;
    CBasicString GetKey() const override;
    // Binds the stored name again; then asks the owner's external resolver.
    [[nodiscard]] CStatus Resolve();

    int MatchConnection(int protocol, int second, int port, const char* serviceName, int counting,
                        mp2list* serviceNames, int usageTime) override;
    int Overlaps(CT7ServiceBase* other) override;
    void CollectServiceKeys(mp2map& map, const char* setName, int ignored, int withServiceName) override;
    int HasDetectPolicy() override;
    void Export(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth) override;

    mutable CBasicString m_keyText;
};

class CT7ServiceEntry : public CT7ServiceBase {
public:
    using CT7PortLimitList = ::CT7PortLimitList;
    explicit CT7ServiceEntry(CT7RuleSet* owner = nullptr) : CT7ServiceBase(owner) {}

    CT7ServiceEntry* AsServiceEntry() override { return this; }
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    void ChangeFeatureLevel(int oldLevel, int newLevel) override;
    void Export(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth) override;

    int MatchConnection(int protocol, int second, int port, const char* serviceName, int counting,
                        mp2list* serviceNames, int usageTime) override;
    int Overlaps(CT7ServiceBase* other) override;
    void CollectServiceKeys(mp2map& map, const char* setName, int ignored, int withServiceName) override;
    int HasDetectPolicy() override { return m_detectPolicy > 0 ? 1 : 0; }
    void DescribeDetectPolicy(CBasicString& out) const override;
    // Reads a port list ("80-90, 443;*"); the list is emptied first, ranges
    // read before an error stay.
    [[nodiscard]] virtual CStatus ParsePortLimits(const char* text);
    // " 80-90 443 *": each range after a blank.
    virtual void FormatPortLimits(CBasicString& out) const;

    // Inserts a range after `position` (negative or out of range: at the end).
    void AddPortLimit(int low, int high, int position = -1);
    int HasDetectAllowBits() const;
    int HasDetectAllowBits2() const;
    bool TestDetectBit(int bit) const;
    void SetDetectBit(int bit);
    bool TestAppBit(int bit) const;
    void SetAppBit(int bit);
    // The owner's feature level (0 without owner).
    int FeatureLevel() const;
    // The name of the protocol ("TCP", "ICMP", a table name or "PROTO-n").
    CBasicString ProtocolName() const;

    int32_t m_protocol = 255;
    int32_t m_writeTimeout = 60;
    int32_t m_sessionTimeout = 0;
    int32_t m_balancedTimeout = 0;
    int32_t m_botClientPort = 1024;
    int32_t m_topClientPort = 65535;
    int32_t m_ownProc = 0;
    CBasicString m_pluginModule, m_srvName, m_srvText;
    mutable CBasicString m_keyText;
    CT7PortLimitList m_portLimit;
    int32_t m_listingPolicy = 0;
    int32_t m_detectPolicy = 0;
    uint32_t m_detectAllowBits[8] = {};
    uint64_t m_detectAllowBits2[5] = {};
    uint8_t m_wanoptChain[4] = {};
    uint8_t m_wanoptSubChain[4] = {};

protected:
    // The entry's own tags after the base tags (TCP, UDP and other entries).
    void PrintEntryTags(CBasicString& out, int indent) const;
    // Describe and key of TCP and UDP: "TCP " + ports (+ names).
    void DescribePorts(CBasicString& out, const char* word) const;
    void KeyPorts(CBasicString& out, const char* word) const;
};

class CT7ServiceEntryTCP : public CT7ServiceEntry {
public:
    explicit CT7ServiceEntryTCP(CT7RuleSet* owner = nullptr) : CT7ServiceEntry(owner) {
        m_protocol = 6;
        m_sessionTimeout = 86400;
        m_balancedTimeout = 20;
    }
    T7_CONCRETE(CT7ServiceEntryTCP, T7ServiceEntryTCP)
    CT7ServiceEntryTCP* AsServiceEntryTCP() override { return this; }
    void Describe(CBasicString& out) const override { DescribePorts(out, "TCP "); }
    CBasicString GetKey() const override;
};

class CT7ServiceEntryUDP : public CT7ServiceEntry {
public:
    explicit CT7ServiceEntryUDP(CT7RuleSet* owner = nullptr) : CT7ServiceEntry(owner) {
        m_protocol = 17;
        m_sessionTimeout = 60;
        m_balancedTimeout = 20;
    }
    T7_CONCRETE(CT7ServiceEntryUDP, T7ServiceEntryUDP)
    CT7ServiceEntryUDP* AsServiceEntryUDP() override { return this; }
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    void Describe(CBasicString& out) const override { DescribePorts(out, "UDP "); }
    CBasicString GetKey() const override;
    void Export(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth) override;
    int32_t m_udpReversedAny = 0;
};

class CT7ServiceEntryEcho : public CT7ServiceEntry {
public:
    // The time-outs a new echo entry starts with are the text defaults.
    explicit CT7ServiceEntryEcho(CT7RuleSet* owner = nullptr) : CT7ServiceEntry(owner) {
        m_protocol = 1;
        m_sessionTimeout = 20;
        m_balancedTimeout = 10;
    }
    T7_CONCRETE(CT7ServiceEntryEcho, T7ServiceEntryEcho)
    CT7ServiceEntryEcho* AsServiceEntryEcho() override { return this; }
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    void Describe(CBasicString& out) const override { out = "ECHO"; }
    CBasicString GetKey() const override;
    void Export(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth) override;
    int32_t m_minDelay = 10;
    int32_t m_maxSize = 1480;
};

class CT7ServiceEntryOther : public CT7ServiceEntry {
public:
    explicit CT7ServiceEntryOther(CT7RuleSet* owner = nullptr) : CT7ServiceEntry(owner) {
        m_protocol = 0;
        m_sessionTimeout = 60;
        m_balancedTimeout = 60;
    }
    T7_CONCRETE(CT7ServiceEntryOther, T7ServiceEntryOther)
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    void Describe(CBasicString& out) const override { out = ProtocolName(); }
    CBasicString GetKey() const override;
    virtual CT7ServiceEntryOther* AsServiceEntryOther() { return this; }
};

class CT7ServiceSet : public CT7ServiceBase {
public:
    explicit CT7ServiceSet(CT7RuleSet* owner = nullptr) : CT7ServiceBase(owner) {}
    ~CT7ServiceSet() override { Clear(); }
    T7_CONCRETE(CT7ServiceSet, T7ServiceSet)
    // Binds every member reference again; the last failure, else success.
    [[nodiscard]] virtual CStatus Resolve();
    CT7ServiceSet* AsServiceSet() override { return this; }
    void Clear() { m_list.DeleteObjects(); }
    void ReleaseRefs() override;
    void ChangeFeatureLevel(int oldLevel, int newLevel) override;
    CT7ServiceBase* AddMember(CT7ServiceBase* member, int position, int takeItself);
    CT7ServiceBase* GetMember(int i) const { return i >= 0 && i < m_list.Count() ? m_list.GetAt(i) : nullptr; }
    // Code 2 when `root` is reached through this set's references (or the
    // nesting passes 20 sets).
    [[nodiscard]] CStatus CheckReferenceLoop(CT7ServiceSet* root, int depth);

    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    void Describe(CBasicString& out) const override;
    [[nodiscard]] CStatus ResolveRefs() override;
    int DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                     CBasicString* theirs, int kind) override;
    [[nodiscard]] CStatus ConvertFromVfw(const mp2map& vars, int index) override;
    [[nodiscard]] CStatus ConvertToVfw(mp2map& vars, int index) const override;
    void Export(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth) override;

    int MatchConnection(int protocol, int second, int port, const char* serviceName, int counting,
                        mp2list* serviceNames, int usageTime) override;
    int Overlaps(CT7ServiceBase* other) override;
    void CollectServiceKeys(mp2map& map, const char* setName, int ignored, int withServiceName) override;
    int HasDetectPolicy() override;

    CT7ServiceBaseList m_list;  // owned
};
