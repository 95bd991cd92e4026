#pragma once

// ICMP-parameter and time objects and their references.
//
// A time object says when a rule applies. Its week schedule has two forms:
// the week-hours record (word 0 the action word, words 1..7 the hour masks
// of days 0..6, bit h for hour h), written below rule-set feature level 12,
// and a list of spans in minutes from the start of the week (day 0 00:00 is
// 0, the week ends at 10080, an end is the first minute after the span),
// written from level 12. Whenever an object holds spans, its week-hours words
// are kept in step with them (an hour is allowed when a span touches it), so
// the hour test of the rule matching sees the same schedule whichever form
// was read. Dates are seconds since 1970 UTC in 64 bits; the T-Series form
// gives them as local calendar time.

#include "transobj7/proxyarpobj7.h"

#include <cstdint>

class CT7ICMPParam : public CT7Obj {
public:
    explicit CT7ICMPParam(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    T7_CONCRETE(CT7ICMPParam, T7ICMPParam)
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;

    int32_t m_icmpPolicy = 0;
    int32_t m_icmpRevPolicy = 0;
};

inline constexpr int kT7WeekMinutes = 10080;

// Rebuilds `spans` from the seven hour masks of a week-hours record (word 0
// is not read); a span open at the end of the week ends at 10080, and spans
// do not wrap to the week's start.
void T7WeekHoursToSpans(const int32_t weekHours[8], CT7WeekTimeSpanList& spans);
// Sets the seven hour masks from spans (an hour touched by a span is set);
// word 0 is not written.
void T7SpansToWeekHours(const CT7WeekTimeSpanList& spans, int32_t weekHours[8]);
// Splits a minute of the week (above 10080 taken as 10080; 10080 gives day 0
// 00:00) into day, hour and minute.
void T7WeekMinutesToDayTime(int minutes, int& day, int& hour, int& minute);

class CT7TimeParam : public CT7Obj {
public:
    explicit CT7TimeParam(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    T7_CONCRETE(CT7TimeParam, T7TimeParam)
    // From below 12 to 12 or more: spans from the week hours, the action
    // from word 0.
    void ChangeFeatureLevel(int oldLevel, int newLevel) override;
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    // The "fw_time_obj_" variables. The import refuses (code 2, naming the
    // variable) a recurring entry whose end is not after its start.
    [[nodiscard]] CStatus ConvertFromVfw(const mp2map& vars, int index) override;
    [[nodiscard]] CStatus ConvertToVfw(mp2map& vars, int index) const override;

    void SetWeekHours(const int32_t weekHours[8]);
    // Word 0 from the action and the hour masks from the spans, when there
    // are spans.
    void SyncWeekHours();
    // The hour test of the matching: true when the schedule is off (action
    // word 0) or hour `hour` of day `day` is allowed.
    bool AllowsHour(int day, int hour) const;
    // The date test: true without a date range, else when from <= now <= to.
    bool AllowsDate(int64_t now) const;

    CT7WeekTimeSpanList m_timeAllowList;
    int32_t m_timeAllowAction = 0;
    int32_t m_timeAllow[8] = {};
    int64_t m_timeFrom = 0;
    int64_t m_timeTo = 0;
};

inline constexpr T7RefTraits kT7ICMPParamRefTraits{T7ICMPParamRef, T7FindICMPParamByName, T7RefCopy::kBoundOnly,
                                                   T7RefDesc::kBare, false, false, false, "icmpparam"};
class CT7ICMPParamRef : public CT7ParamRef<kT7ICMPParamRefTraits> {
public:
    using CT7ParamRef::CT7ParamRef;
    CT7Obj* NewInstance(CT7RuleSet* owner) const override { return new (std::nothrow) CT7ICMPParamRef(owner); }
};

inline constexpr T7RefTraits kT7TimeParamRefTraits{T7TimeParamRef, T7FindTimeParamByName, T7RefCopy::kBoundOnly,
                                                   T7RefDesc::kBare, false, false, true, "time"};
class CT7TimeParamRef : public CT7ParamRef<kT7TimeParamRefTraits> {
public:
    using CT7ParamRef::CT7ParamRef;
    CT7Obj* NewInstance(CT7RuleSet* owner) const override { return new (std::nothrow) CT7TimeParamRef(owner); }
};
