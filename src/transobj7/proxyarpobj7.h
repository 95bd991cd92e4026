#pragma once

// Proxy-ARP objects, device groups and their references.

#include "transobj7/tobj7ref.h"

#include <cstdint>

class CT7PARP : public CT7Obj {
public:
    explicit CT7PARP(CT7RuleSet* owner = nullptr) : CT7Obj(owner) { m_device = "match"; }
    T7_CONCRETE(CT7PARP, T7PARP)
    CT7PARP* AsPARP() override { return this; }

    uint32_t m_addr[3] = {0, 0, 0};  // address, mask, range count
    uint32_t m_src[3] = {0, 0, 0};
    int32_t m_standalone = 0;
    int32_t m_sendARP = 1;
    CBasicString m_device;
    int32_t m_exceptCount = 0;
    uint32_t m_exceptAddr[16] = {};
    uint32_t m_exceptMask[16] = {};
    uint32_t m_exceptRange[16] = {};
    mp2list m_adddevice;
    CBasicString m_routeDev;
};

inline constexpr T7RefTraits kT7PARPRefTraits{T7PARPRef, T7FindPARPFor, T7RefCopy::kBoundOnly, T7RefDesc::kDirect,
                                              false, false, false, "parp"};
class CT7PARPRef : public CT7Ref<CT7Obj, kT7PARPRefTraits> {
public:
    T7_REF_CLASS_NOCAST(CT7PARPRef)
};

class CT7DevGroup : public CT7Obj {
public:
    explicit CT7DevGroup(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    T7_CONCRETE(CT7DevGroup, T7DevGroup)
    CT7DevGroup* AsDevGroup() override { return this; }
    mp2list m_list;  // device names
};

inline constexpr T7RefTraits kT7DevGroupRefTraits{T7DevGroupRef, T7FindDevGroupFor, T7RefCopy::kBoundOnly,
                                                  T7RefDesc::kBare, false, false, false, "devgroup"};
class CT7DevGroupRef : public CT7Ref<CT7Obj, kT7DevGroupRefTraits> {
public:
    T7_REF_CLASS_NOCAST(CT7DevGroupRef)
};
