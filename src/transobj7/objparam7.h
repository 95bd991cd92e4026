#pragma once

// ICMP-parameter and time objects and their references.

#include "transobj7/tobj7ref.h"

#include <cstdint>

class CT7ICMPParam : public CT7Obj {
public:
    explicit CT7ICMPParam(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    T7_CONCRETE(CT7ICMPParam, T7ICMPParam)
    int32_t m_icmpPolicy = 0;
    int32_t m_icmpRevPolicy = 0;
};

inline constexpr T7RefTraits kT7ICMPParamRefTraits{T7ICMPParamRef, T7FindICMPParamFor, T7RefCopy::kBoundOnly,
                                                   T7RefDesc::kBare, false, false, false, "icmpparam"};
class CT7ICMPParamRef : public CT7Ref<CT7Obj, kT7ICMPParamRefTraits> {
public:
    T7_REF_CLASS_NOCAST(CT7ICMPParamRef)
};

class CT7TimeParam : public CT7Obj {
public:
    explicit CT7TimeParam(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    T7_CONCRETE(CT7TimeParam, T7TimeParam)
    CT7WeekTimeSpanList m_timeAllowList;
    int32_t m_timeAllowAction = 0;
    int32_t m_timeAllow[8] = {};
    int64_t m_timeFrom = 0;
    int64_t m_timeTo = 0;
};

inline constexpr T7RefTraits kT7TimeParamRefTraits{T7TimeParamRef, T7FindTimeParamFor, T7RefCopy::kBoundOnly,
                                                   T7RefDesc::kBare, false, false, false, "timeparam"};
class CT7TimeParamRef : public CT7Ref<CT7Obj, kT7TimeParamRefTraits> {
public:
    T7_REF_CLASS_NOCAST(CT7TimeParamRef)
};
