// Time and ICMP-parameter objects.

#include "transobj7/LeadingInt.h"
#include "transobj7/T7TagText.h"
#include "transobj7/VfwVarMap.h"
#include "transobj7/ruleobj7.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Parse, Print, ConvertFromVfw, ConvertToVfw and ChangeFeatureLevel all compare against this value
// and have to agree on it: text printed as hour words at level 11 must also be read as hour words
// at level 11.
constexpr int kSwitchLevel = 12;  // from this feature level the spans are written

using t7tagtext::FindTag;

// An object without an owner counts as level 0 and so uses the hour-word form.
int FeatureLevel(const CT7Obj& object) { return object.m_pOwner != nullptr ? object.m_pOwner->m_featureLevel : 0; }

// The leading-number rule in 64 bits (saturating).
int64_t LeadingInt64(const char* text) {
    errno = 0;
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int64_t>(value);
}

// Up to eight numbers "n,n,...": stops at the first that does not read.
void ReadWeekHours(const char* text, int32_t weekHours[8]) {
    int v[8];
    const int n = T7ScanInts(text, "d,d,d,d,d,d,d,d", v);
    // Slots past the last number read keep what the caller put there, so callers clear the array
    // first: "1,255" sets slots 0 and 1 and leaves slots 2 to 7 alone.
    for (int i = 0; i < n; ++i) weekHours[i] = v[i];
}

// Splits `text` at `delimiter` keeping empty fields.
int SplitFields(const CBasicString& text, char delimiter, CBasicString* out, int max) {
    // The delimiter is set on the string being cut, so this works on a copy and leaves the const
    // input alone. Once `max` fields are stored the rest is dropped: "9:30:15" with max 2 yields
    // "9" and "30".
    CBasicString all(text);
    all.SetDelimiter(delimiter);
    int n = 0;
    CBasicString token;
    while (n < max && all.NextToken(token, true) == 0) out[n++] = token;
    return n;
}

// "HH:MM" into hour and minute; a missing part is -1.
void ReadClock(const CBasicString& text, int& hour, int& minute) {
    CBasicString parts[2];
    const int n = SplitFields(text, ':', parts, 2);
    hour = n >= 1 ? T7LeadingInt(parts[0].CStr()) : -1;
    minute = n >= 2 ? T7LeadingInt(parts[1].CStr()) : -1;
}

// One recurring entry "startDay,HH:MM,endDay,HH:MM" into a span. An end at
// 00:00 of day 0, or of day -1 ("the start's day"), is the end of the week:
// that is how the export writes a span ending at 10080. False when the end
// is not after the start.
bool ReadRecurringEntry(const CBasicString& entry, CT7WeekTimeSpan& span) {
    CBasicString fields[4];
    const int n = SplitFields(entry, ',', fields, 4);
    const int startDay = n >= 1 ? T7LeadingInt(fields[0].CStr()) : -1;
    int startHour = -1, startMinute = -1, endHour = -1, endMinute = -1;
    if (n >= 2) ReadClock(fields[1], startHour, startMinute);
    const int endDayField = n >= 3 ? T7LeadingInt(fields[2].CStr()) : -1;
    if (n >= 4) ReadClock(fields[3], endHour, endMinute);
    const int endDay = endDayField == -1 ? startDay : endDayField;
    // Minutes since the start of day 0, in 64 bits so that a large day number cannot overflow
    // before the range check. "1,08:00,1,17:30" gives (24 + 8) * 60 = 1920 and (24 + 17) * 60 + 30
    // = 2490.
    const long long start = (24LL * startDay + startHour) * 60 + startMinute;
    long long end = (24LL * endDay + endHour) * 60 + endMinute;
    // "5,18:00,0,00:00" has start 8280 and a computed end of 0, which would fail the order check
    // below, so the end becomes 10080. The test uses the field as written, not endDay, because
    // there -1 has already been replaced by the start day.
    if ((endDayField == -1 || endDayField == 0) && endHour == 0 && endMinute == 0) end = kT7WeekMinutes;
    // Once end is known to be greater than start, bounding start from below and end from above is
    // enough for both to fit in 32 bits.
    if (end <= start || start < INT32_MIN || end > INT32_MAX) return false;
    span.start = static_cast<int32_t>(start);
    span.end = static_cast<int32_t>(end);
    return true;
}

// "YYYY-MM-DD" and "HH:MM" of local time into seconds since 1970 UTC; each
// part applies only when all its numbers read.
int64_t LocalToTime(const CBasicString* date, const CBasicString* clock) {
    std::tm tm{};
    // -1 lets mktime work out whether daylight saving time applies on that date; 0 would shift
    // summer times.
    tm.tm_isdst = -1;
    int v[3];
    if (date != nullptr && T7ScanInts(date->CStr(), "d-d-d", v) == 3) {
        // tm counts years from 1900 and months from 0, so "2024-03-15" is stored as 124, 2, 15.
        tm.tm_year = v[0] - 1900;
        tm.tm_mon = v[1] - 1;
        tm.tm_mday = v[2];
    }
    if (clock != nullptr && T7ScanInts(clock->CStr(), "d:d", v) == 2) {
        tm.tm_hour = v[0];
        tm.tm_min = v[1];
    }
    return static_cast<int64_t>(std::mktime(&tm));
}

// The reverse of LocalToTime, in the same local time zone. Seconds are dropped, so a time between
// two minutes comes back as the earlier one. When the time cannot be expressed as a calendar date,
// both strings become empty.
void TimeToLocal(int64_t time, CBasicString& date, CBasicString& clock) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) {
        date = "";
        clock = "";
        return;
    }
    date.Format("%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    clock.Format("%02d:%02d", tm.tm_hour, tm.tm_min);
}

// Pairs with PrintClose at the same indent, both under header != 0. In between, the base class's
// Print is called with header 0 so that its fields land inside this one pair of braces.
void PrintHeader(const CT7Obj& object, CBasicString& out, int indent) {
    T7WriteIndent(out, indent, '\t');
    out += object.GetTypeName();
    out += "{\n";
}

void PrintClose(CBasicString& out, int indent) {
    T7WriteIndent(out, indent, '\t');
    out += "}\n";
}

}  // namespace

// ---- week helpers --------------------------------------------------------------------

void T7WeekHoursToSpans(const int32_t weekHours[8], CT7WeekTimeSpanList& spans) {
    // Slot 0 holds the action and is not looked at; slot 1 + d is the mask of day d, with bit h
    // for hour h. The hours are walked as one run over the whole week, so a span may cross
    // midnight: bits 22 and 23 of day 0 with bit 0 of day 1 give the single span 1320 to 1500.
    spans.RemoveAll();
    // -1 means that no run of set hours is open. 0 cannot be the mark, because a run may start at
    // minute 0.
    int start = -1;
    for (int hour = 0; hour < 7 * 24; ++hour) {
        const bool set = ((static_cast<uint32_t>(weekHours[1 + hour / 24]) >> (hour % 24)) & 1u) != 0;
        if (set && start < 0) start = hour * 60;
        if (!set && start >= 0) {
            (void)spans.Add(CT7WeekTimeSpan{start, hour * 60});
            start = -1;
        }
    }
    // A run that lasts through the final hour has no clear bit after it, so it is closed here at
    // the end of the week.
    if (start >= 0) (void)spans.Add(CT7WeekTimeSpan{start, kT7WeekMinutes});
}

void T7SpansToWeekHours(const CT7WeekTimeSpanList& spans, int32_t weekHours[8]) {
    uint32_t masks[7] = {};
    for (int i = 0; i < spans.Count(); ++i) {
        const CT7WeekTimeSpan& span = spans.GetAt(i);
        // Clamping keeps the hour index inside the seven masks. It also makes a span of -1 to -1
        // harmless: it becomes 0 to -1 and sets no bit.
        const int start = span.start < 0 ? 0 : span.start;
        const int end = span.end > kT7WeekMinutes ? kT7WeekMinutes : span.end;
        // An hour that is only partly covered is set in full. Span 90 to 150 sets hours 1 and 2,
        // so turning the masks back into spans gives 60 to 180.
        for (int hour = start / 60; hour < 7 * 24 && hour * 60 < end; ++hour) masks[hour / 24] |= 1u << (hour % 24);
    }
    // Slot 0 keeps its old value; storing the action there is left to the caller, as SyncWeekHours
    // does.
    for (int day = 0; day < 7; ++day) weekHours[1 + day] = static_cast<int32_t>(masks[day]);
}

void T7WeekMinutesToDayTime(int minutes, int& day, int& hour, int& minute) {
    if (minutes > kT7WeekMinutes) minutes = kT7WeekMinutes;
    minute = minutes % 60;
    hour = (minutes / 60) % 24;
    day = minutes / 1440;
    // Minute 10080 would be day 7, which does not exist, so it is given as day 0 at 00:00, and
    // ReadRecurringEntry reads that as the end of the week again. An ordinary value such as 2490
    // gives day 1, 17:30.
    if (day == 7) day = hour = minute = 0;
}

// ---- CT7ICMPParam ----------------------------------------------------------------------

void CT7ICMPParam::CopyTo(CT7Obj* target) const {
    CT7Obj::CopyTo(target);
    auto* copy = dynamic_cast<CT7ICMPParam*>(target);
    // The base part has been passed on by now whatever type the target has; the two policies
    // follow only when the target is an ICMP parameter as well.
    if (copy == nullptr || copy == this) return;
    copy->m_icmpPolicy = m_icmpPolicy;
    copy->m_icmpRevPolicy = m_icmpRevPolicy;
}

void CT7ICMPParam::Print(CBasicString& out, int indent, int header) const {
    if (header != 0) PrintHeader(*this, out, indent);
    CT7Obj::Print(out, indent, 0);
    PrintTag(out, indent + 1, "icmpPolicy", m_icmpPolicy);
    PrintTag(out, indent + 1, "icmpRevPolicy", m_icmpRevPolicy);
    if (header != 0) PrintClose(out, indent);
}

CStatus CT7ICMPParam::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    const CBasicString* value = FindTag(tags, "icmpPolicy");
    // A missing tag resets the field to 0, so parsing into a used object does not keep the earlier
    // policy.
    m_icmpPolicy = value != nullptr ? T7LeadingInt(value->CStr()) : 0;
    value = FindTag(tags, "icmpRevPolicy");
    m_icmpRevPolicy = value != nullptr ? T7LeadingInt(value->CStr()) : 0;
    return CStatus(0);
}

// ---- CT7TimeParam ----------------------------------------------------------------------

void CT7TimeParam::SetWeekHours(const int32_t weekHours[8]) { std::memcpy(m_timeAllow, weekHours, sizeof m_timeAllow); }

void CT7TimeParam::SyncWeekHours() {
    // With no spans the hour words are the only record of the hours, so they must not be
    // overwritten from the empty list.
    if (m_timeAllowList.Count() == 0) return;
    m_timeAllow[0] = m_timeAllowAction;
    T7SpansToWeekHours(m_timeAllowList, m_timeAllow);
}

bool CT7TimeParam::AllowsHour(int day, int hour) const {
    const bool spans = m_timeAllowList.Count() > 0;
    // Spans take precedence over the hour words when there are any. An action of 0 means no weekly
    // limit, and it is decided before the range check, so even an out-of-range day or hour passes
    // then.
    if ((spans ? m_timeAllowAction : m_timeAllow[0]) == 0) return true;
    if (day < 0 || day > 6 || hour < 0 || hour > 23) return false;
    if (!spans) return ((static_cast<uint32_t>(m_timeAllow[1 + day]) >> hour) & 1u) != 0;
    const int from = (day * 24 + hour) * 60;
    for (int i = 0; i < m_timeAllowList.Count(); ++i) {
        const CT7WeekTimeSpan& span = m_timeAllowList.GetAt(i);
        // Any overlap with the hour is enough. A span from 570 to 600 allows hour 9 of day 0 (540
        // to 600) but not hour 10, because a span's end is exclusive.
        if (span.start < from + 60 && span.end > from) return true;
    }
    return false;
}

bool CT7TimeParam::AllowsDate(int64_t now) const {
    // A 0 in either bound switches off the whole date check, not just that side. Otherwise both
    // bounds are inclusive.
    if (m_timeFrom == 0 || m_timeTo == 0) return true;
    return now >= m_timeFrom && now <= m_timeTo;
}

void CT7TimeParam::ChangeFeatureLevel(int oldLevel, int newLevel) {
    // Acts only when the level crosses 12 upwards: 11 to 12 builds the spans from the hour words,
    // while 12 to 13 must leave the existing spans, which may be finer than an hour, as they are.
    if (oldLevel >= kSwitchLevel || newLevel < kSwitchLevel) return;
    T7WeekHoursToSpans(m_timeAllow, m_timeAllowList);
    m_timeAllowAction = m_timeAllow[0];
}

void CT7TimeParam::CopyTo(CT7Obj* target) const {
    CT7Obj::CopyTo(target);
    auto* copy = dynamic_cast<CT7TimeParam*>(target);
    // Without the self check, the RemoveAll below would empty the very list being copied.
    if (copy == nullptr || copy == this) return;
    std::memcpy(copy->m_timeAllow, m_timeAllow, sizeof m_timeAllow);
    copy->m_timeFrom = m_timeFrom;
    copy->m_timeTo = m_timeTo;
    copy->m_timeAllowAction = m_timeAllowAction;
    copy->m_timeAllowList.RemoveAll();
    for (int i = 0; i < m_timeAllowList.Count(); ++i) (void)copy->m_timeAllowList.Add(m_timeAllowList.GetAt(i));
}

void CT7TimeParam::Print(CBasicString& out, int indent, int header) const {
    if (header != 0) PrintHeader(*this, out, indent);
    CT7Obj::Print(out, indent, 0);
    const int n = indent + 1;
    if (FeatureLevel(*this) < kSwitchLevel) {
        CBasicString words;
        for (int i = 0; i < 8; ++i) words += CBasicString(i == 0 ? "%d" : ",%d", m_timeAllow[i]);
        PrintTag(out, n, "timeAllow", words.CStr());
    } else {
        CBasicString spans;
        for (int i = 0; i < m_timeAllowList.Count(); ++i) {
            const CT7WeekTimeSpan& span = m_timeAllowList.GetAt(i);
            spans += CBasicString(i == 0 ? "%d-%d" : ",%d-%d", span.start, span.end);
        }
        PrintTag(out, n, "timeAllowList", spans.CStr());
        PrintTag(out, n, "timeAllowAction", m_timeAllowAction);
    }
    // Full 64-bit values: dates after 2038 survive.
    PrintTag(out, n, "timeFrom", static_cast<long long>(m_timeFrom));
    PrintTag(out, n, "timeTo", static_cast<long long>(m_timeTo));
    if (header != 0) PrintClose(out, indent);
}

CStatus CT7TimeParam::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    const CBasicString* value = FindTag(tags, "timeTo");
    m_timeTo = value != nullptr ? LeadingInt64(value->CStr()) : 0;
    value = FindTag(tags, "timeFrom");
    m_timeFrom = value != nullptr ? LeadingInt64(value->CStr()) : 0;
    // Everything is cleared first because the readers below fill in just what the text contains.
    std::memset(m_timeAllow, 0, sizeof m_timeAllow);
    m_timeAllowList.RemoveAll();
    m_timeAllowAction = 0;

    // Fills both forms from the eight numbers, action first. "1,256,0,0,0,0,0,0" sets action 1 and
    // bit 8 of day 0, which also becomes the span 480 to 540.
    auto readWeekHours = [this](const CBasicString& text) {
        ReadWeekHours(text.CStr(), m_timeAllow);
        m_timeAllowAction = m_timeAllow[0];
        T7WeekHoursToSpans(m_timeAllow, m_timeAllowList);
    };
    if (FeatureLevel(*this) < kSwitchLevel) {
        if ((value = FindTag(tags, "timeAllow")) != nullptr) readWeekHours(*value);
        return CStatus(0);
    }
    // The hour words are read at this level only when the span tag is absent, so text printed at a
    // lower level keeps its hours.
    if ((value = FindTag(tags, "timeAllowList")) != nullptr) {
        CBasicString all(*value);
        all.SetDelimiters(",");
        CBasicString token;
        while (all.NextToken(token) == 0) {
            // A token that does not read stays in the list as -1 to -1. It covers no hour, but it
            // keeps the list from being empty, so AllowsHour still goes by the spans.
            int v[2] = {-1, -1};
            (void)T7ScanInts(token.CStr(), "d-d", v);
            (void)m_timeAllowList.Add(CT7WeekTimeSpan{v[0], v[1]});
        }
    } else if ((value = FindTag(tags, "timeAllow")) != nullptr) {
        readWeekHours(*value);
    }
    if ((value = FindTag(tags, "timeAllowAction")) != nullptr) m_timeAllowAction = T7LeadingInt(value->CStr());
    // Comes last, because it copies the final action as well as the spans into the hour words.
    SyncWeekHours();
    return CStatus(0);
}

CStatus CT7TimeParam::ConvertFromVfw(const mp2map& vars, int index) {
    m_timeAllowList.RemoveAll();
    CBasicString comment;
    bool present = false;
    CStatus status = T7VfwGetText(vars, "fw_time_obj_comment", index, comment, present);
    if (!status.IsOk()) return status;
    status = SetComment(present ? comment.CStr() : "");
    if (!status.IsOk()) return status;

    auto text = [&](const char* variable) -> const CBasicString* { return T7VfwFind(vars, variable, index); };
    auto isYes = [&](const char* variable) { return T7VfwIsYes(vars, variable, index); };
    const bool useDateRange = isYes("fw_time_obj_use_date_range");
    const bool terminate = isYes("fw_time_obj_terminate_existing_sessions");

    // The hour masks of the older form, day 0 first.
    auto chosenTimes = [&](int32_t (&record)[8]) {
        bool anyHour = false;
        if (const CBasicString* chosen = text("fw_time_obj_chosen_times")) {
            mp2list items;
            T7VfwSplitList(chosen->CStr(), items);
            // Days beyond the items given keep the value the caller initialised, which is 0 in
            // both uses below.
            for (int i = 0; i < 7 && i < items.Count(); ++i) {
                record[1 + i] = T7LeadingInt(items.GetAt(i).CStr());
                anyHour = anyHour || record[1 + i] != 0;
            }
        }
        return anyHour;
    };
    if (FeatureLevel(*this) < kSwitchLevel) {
        int32_t record[8] = {};
        const bool anyHour = chosenTimes(record);
        // 5 is 1 with the bit of value 4 added; ConvertToVfw tests that bit to write the terminate
        // flag back.
        record[0] = terminate ? 5 : 1;
        // A date range without chosen times allows every hour of every day.
        if (useDateRange && !anyHour)
            for (int day = 0; day < 7; ++day) record[1 + day] = 0xFFFFFF;
        // Replaces all eight words, action included. The span list was emptied at the start and
        // stays empty, so AllowsHour goes by these words.
        SetWeekHours(record);
    } else {
        // The cases are tried in order: hours in the older form, then "no", which becomes one span
        // over the whole week, then the recurring entries. If none applies, the list stays empty.
        const CBasicString* recurring = text("fw_time_obj_use_recurring");
        if (recurring == nullptr && text("fw_time_obj_recurring_data") == nullptr &&
            text("fw_time_obj_chosen_times") != nullptr) {
            // Written in the older form (an export below the span level):
            // the hours become spans rather than being lost.
            int32_t record[8] = {};
            (void)chosenTimes(record);
            T7WeekHoursToSpans(record, m_timeAllowList);
        } else if (recurring != nullptr && *recurring == "no") {
            (void)m_timeAllowList.Add(CT7WeekTimeSpan{0, kT7WeekMinutes});
        } else if (const CBasicString* data = text("fw_time_obj_recurring_data")) {
            CBasicString all(*data);
            all.SetDelimiters(";");
            CBasicString entry;
            while (all.NextToken(entry) == 0) {
                CT7WeekTimeSpan span;
                // One bad entry fails the whole import; skipping it would silently change the
                // hours in which the object applies.
                if (!ReadRecurringEntry(entry, span))
                    return CStatus(2, "invalid time span in %s: %s",
                                   T7VfwImportKey("fw_time_obj_recurring_data", index).CStr(), entry.CStr());
                (void)m_timeAllowList.Add(span);
            }
        }
        // Must be set before SyncWeekHours, which copies it into slot 0 of the hour words.
        m_timeAllowAction = terminate ? 5 : 1;
        SyncWeekHours();
    }

    if (useDateRange) {
        m_timeFrom = LocalToTime(text("fw_time_obj_start_date"), text("fw_time_obj_start_time"));
        m_timeTo = LocalToTime(text("fw_time_obj_stop_date"), text("fw_time_obj_stop_time"));
    } else {
        m_timeFrom = 0;
        m_timeTo = 0;
    }
    return CStatus(0);
}

CStatus CT7TimeParam::ConvertToVfw(mp2map& vars, int index) const {
    T7VfwPut(vars, "fw_time_obj_name", index, GetName());
    T7VfwPut(vars, "fw_time_obj_comment", index, GetComment());
    T7VfwPutInt(vars, "fw_time_obj_refcount", index, Referrers().Count());
    if (m_timeFrom != 0 || m_timeTo != 0) {
        CBasicString date, clock;
        TimeToLocal(m_timeTo, date, clock);
        T7VfwPut(vars, "fw_time_obj_stop_date", index, date.CStr());
        T7VfwPut(vars, "fw_time_obj_stop_time", index, clock.CStr());
        TimeToLocal(m_timeFrom, date, clock);
        T7VfwPut(vars, "fw_time_obj_start_date", index, date.CStr());
        T7VfwPut(vars, "fw_time_obj_start_time", index, clock.CStr());
        T7VfwPut(vars, "fw_time_obj_use_date_range", index, "yes");
    } else {
        T7VfwPut(vars, "fw_time_obj_use_date_range", index, "no");
        T7VfwPut(vars, "fw_time_obj_start_date", index, "");
        T7VfwPut(vars, "fw_time_obj_stop_date", index, "");
    }
    if (FeatureLevel(*this) < kSwitchLevel) {
        CBasicString masks;
        // Slot 0 is not part of this list; it is represented by the terminate flag below.
        for (int day = 0; day < 7; ++day) masks += CBasicString(day == 0 ? "%d" : ",%d", m_timeAllow[1 + day]);
        T7VfwPut(vars, "fw_time_obj_chosen_times", index, masks.CStr());
        T7VfwPut(vars, "fw_time_obj_terminate_existing_sessions", index, (m_timeAllow[0] & 4) != 0 ? "yes" : "no");
        return CStatus(0);
    }
    T7VfwPut(vars, "fw_time_obj_terminate_existing_sessions", index, m_timeAllowAction == 5 ? "yes" : "no");
    // ConvertFromVfw reads this "no" back as one span over the whole week, not as an empty list.
    if (m_timeAllowList.Count() == 0) {
        T7VfwPut(vars, "fw_time_obj_use_recurring", index, "no");
        return CStatus(0);
    }
    CBasicString data;
    for (int i = 0; i < m_timeAllowList.Count(); ++i) {
        const CT7WeekTimeSpan& span = m_timeAllowList.GetAt(i);
        int startDay, startHour, startMinute, endDay, endHour, endMinute;
        T7WeekMinutesToDayTime(span.start, startDay, startHour, startMinute);
        T7WeekMinutesToDayTime(span.end, endDay, endHour, endMinute);
        // -1 stands for the start's day. The full week, 0 to 10080, has day 0 at both ends and is
        // written "0,00:00,-1,00:00", which ReadRecurringEntry turns back into 0 to 10080.
        if (endDay == startDay) endDay = -1;
        if (i > 0) data += ";";
        data += CBasicString("%d,%02d:%02d,%d,%02d:%02d", startDay, startHour, startMinute, endDay, endHour, endMinute);
    }
    T7VfwPut(vars, "fw_time_obj_use_recurring", index, "yes");
    T7VfwPut(vars, "fw_time_obj_recurring_data", index, data.CStr());
    return CStatus(0);
}
