#pragma once

// Service objects: entries per protocol, sets of entries, references.
// Sets own their members.

#include "transobj7/tobj7ref.h"

#include <cstdint>

class CT7ServiceBase : public CT7Obj {
public:
    explicit CT7ServiceBase(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    CT7ServiceBase* AsServiceBase() override { return this; }
};

inline constexpr T7RefTraits kT7ServiceRefTraits{T7ServiceRef, T7FindServiceFor, T7RefCopy::kByName,
                                                 T7RefDesc::kDirect, true, true, false, "service"};
class CT7ServiceRef : public CT7Ref<CT7ServiceBase, kT7ServiceRefTraits> {
public:
    T7_REF_CLASS(CT7ServiceRef, ServiceRef)
    CBasicString m_keyText;
};

class CT7ServiceEntry : public CT7ServiceBase {
public:
    using CT7PortLimitList = ::CT7PortLimitList;
    explicit CT7ServiceEntry(CT7RuleSet* owner = nullptr) : CT7ServiceBase(owner) {}

    int32_t m_protocol = 255;
    int32_t m_writeTimeout = 60;
    int32_t m_sessionTimeout = 0;
    int32_t m_balancedTimeout = 0;
    int32_t m_botClientPort = 1024;
    int32_t m_topClientPort = 65535;
    int32_t m_ownProc = 0;
    CBasicString m_pluginModule, m_srvName, m_srvText;
    CBasicString m_keyText;
    CT7PortLimitList m_portLimit;
    int32_t m_listingPolicy = 0;
    int32_t m_detectPolicy = 0;
    uint32_t m_detectAllowBits[8] = {};
    uint64_t m_detectAllowBits2[5] = {};
    uint8_t m_wanoptChain[4] = {};
    uint8_t m_wanoptSubChain[4] = {};
};

class CT7ServiceEntryTCP : public CT7ServiceEntry {
public:
    explicit CT7ServiceEntryTCP(CT7RuleSet* owner = nullptr) : CT7ServiceEntry(owner) {
        m_protocol = 6;
        m_sessionTimeout = 86400;
        m_balancedTimeout = 20;
    }
    T7_CONCRETE(CT7ServiceEntryTCP, T7ServiceEntryTCP)
};

class CT7ServiceEntryUDP : public CT7ServiceEntry {
public:
    explicit CT7ServiceEntryUDP(CT7RuleSet* owner = nullptr) : CT7ServiceEntry(owner) {
        m_protocol = 17;
        m_sessionTimeout = 60;
        m_balancedTimeout = 20;
    }
    T7_CONCRETE(CT7ServiceEntryUDP, T7ServiceEntryUDP)
    int32_t m_udpReversedAny = 0;
};

class CT7ServiceEntryEcho : public CT7ServiceEntry {
public:
    explicit CT7ServiceEntryEcho(CT7RuleSet* owner = nullptr) : CT7ServiceEntry(owner) {
        m_protocol = 1;
        m_sessionTimeout = 20;
        m_balancedTimeout = 10;
    }
    T7_CONCRETE(CT7ServiceEntryEcho, T7ServiceEntryEcho)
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
};

class CT7ServiceSet : public CT7ServiceBase {
public:
    explicit CT7ServiceSet(CT7RuleSet* owner = nullptr) : CT7ServiceBase(owner) {}
    ~CT7ServiceSet() override { Clear(); }
    T7_CONCRETE(CT7ServiceSet, T7ServiceSet)
    // Rebinds the references by name after reading; the family fills it in.
    [[nodiscard]] virtual CStatus Resolve() { return CStatus(0); }
    CT7ServiceSet* AsServiceSet() override { return this; }
    void Clear() { m_list.DeleteObjects(); }
    void ReleaseRefs() override;
    void ChangeFeatureLevel(int oldLevel, int newLevel) override;
    CT7ServiceBase* AddMember(CT7ServiceBase* member, int position, int takeItself);

    CT7ServiceBaseList m_list;  // owned
};
