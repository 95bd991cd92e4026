// Time and ICMP-parameter objects: week hours and spans, the text form at
// both feature levels, the fw_time_obj_ conversion (recurring entries, the
// whole week, local-time dates) under two time zones, and the hour test.

#include "T7ObjTest.h"

#include "transobj7/VfwVarMap.h"
#include "transobj7/ruleobj7.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Pins the process's time zone for one test; restores it afterwards.
class ZoneScope {
public:
    // The old value is copied into a string before setenv, since the pointer from getenv may no
    // longer be valid afterwards. tzset makes the C library's local-time functions take up the new
    // zone.
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_previous = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        // A variable that was not set is removed again instead of being set to an empty string,
        // which is a different state.
        if (m_previous)
            setenv("TZ", m_previous->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set on entry.
    std::optional<std::string> m_previous;
};

// One zone without daylight saving and one with it, so that a conversion which wrongly involves
// the zone shows up as a difference.
const char* const kZones[] = {"UTC", "Europe/Berlin"};

using t7objtest::Printed;
using t7objtest::ReadInto;

// Gives "start-end" pairs joined by commas, in minutes from the start of the week; a list without
// spans gives an empty string.
std::string Spans(const CT7WeekTimeSpanList& spans) {
    std::string out;
    for (int i = 0; i < spans.Count(); ++i)
        out += (i > 0 ? "," : "") + std::to_string(spans.GetAt(i).start) + "-" + std::to_string(spans.GetAt(i).end);
    return out;
}

// Looks a variable up under its export key. "<absent>" keeps a variable that was never written
// apart from one written with an empty value.
std::string Value(const mp2map& vars, const char* variable, int index) {
    const mp2mapNode* node = vars.Find(T7VfwExportKey(variable, index));
    return node != nullptr ? node->GetValue().CStr() : "<absent>";
}

// Uses the import key, which differs from the export key that Value looks up; an exported map must
// have its keys converted before it can be imported.
void Put(mp2map& vars, const char* variable, int index, const char* value) {
    (void)vars.Add(T7VfwImportKey(variable, index), value);
}

// ---- week hours and spans ----------------------------------------------------------

TEST(TimeParam, WeekHoursToSpans) {
    // One bit for each of the 24 hours of a day, bit 0 being the hour from midnight.
    constexpr int32_t kAll = 0xFFFFFF;
    struct Case {
        const char* label;
        // Words 1 to 7 hold the days; word 0 is not a day and adds no span, as the "no hour" row
        // shows. Bits 16 to 23 of word 1 start at 16 * 60 = 960, and bits 0 to 7 of word 2 end at
        // 1440 + 480 = 1920. The two runs touch at midnight and become one span. Runs at the two
        // ends of the week stay separate.
        int32_t week[8];
        const char* spans;
    } const cases[] = {
        {"evening into morning", {0, static_cast<int32_t>(0xFF0000), 0xFF, 0, 0, 0, 0, 0}, "960-1920"},
        {"all hours", {0, kAll, kAll, kAll, kAll, kAll, kAll, kAll}, "0-10080"},
        {"no hour", {1, 0, 0, 0, 0, 0, 0, 0}, ""},
        {"no wrap", {0, 1, 0, 0, 0, 0, 0, 1 << 23}, "0-60,10020-10080"},
        {"two spans a day", {0, 0, 0x0F00F0, 0, 0, 0, 0, 0}, "1680-1920,2400-2640"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CT7WeekTimeSpanList spans;
        (void)spans.Add(CT7WeekTimeSpan{1, 2});  // replaced
        T7WeekHoursToSpans(c.week, spans);
        EXPECT_EQ(Spans(spans), c.spans);
        // And back: the hour masks the spans touch.
        int32_t back[8] = {};
        T7SpansToWeekHours(spans, back);
        // Starts at 1 because word 0 cannot be recovered from the spans.
        for (int day = 1; day < 8; ++day) EXPECT_EQ(back[day], c.week[day]) << day;
    }

    // 2490 is 1440 + 1050, which is day 1 at 17:30. The last minute of the week is 10079; from
    // 10080 on, the result is day 0 at 00:00.
    struct DayTime {
        int minutes, day, hour, minute;
    } const times[] = {{0, 0, 0, 0}, {1920, 1, 8, 0}, {2490, 1, 17, 30}, {10079, 6, 23, 59}, {10080, 0, 0, 0}, {20000, 0, 0, 0}};
    for (const auto& t : times) {
        // Preset to -1 so that an output left unwritten, as might happen for the out-of-range
        // minutes, would be noticed.
        int day = -1, hour = -1, minute = -1;
        T7WeekMinutesToDayTime(t.minutes, day, hour, minute);
        EXPECT_EQ(day, t.day) << t.minutes;
        EXPECT_EQ(hour, t.hour) << t.minutes;
        EXPECT_EQ(minute, t.minute) << t.minutes;
    }
}

// ---- text form ----------------------------------------------------------------------

TEST(TimeParam, TextFormBelowAndFromLevelTwelve) {
    const std::string head = "TimeParam{\n\tname={t}\n\treadOnly={0}\n\torigin={}\n\tglobal={0}\n\tcomment={}\n";
    // The first number is the action word, the other seven are the hour masks of the days.
    // 16711680 is bits 16 to 23 and 255 is bits 0 to 7, which together form the span 960-1920.
    const std::string hours = "\ttimeAllow={1,16711680,255,0,0,0,0,0}\n";
    const std::string dates = "\ttimeFrom={0}\n\ttimeTo={0}\n}\n";

    CT7RuleSet old;
    CT7TimeParam below(&old);
    ASSERT_TRUE(ReadInto(below, head + hours + dates).IsOk());
    EXPECT_EQ(Printed(below), head + hours + dates);
    // Reading the hours fills the span list even below level 12; only the printed form depends on
    // the level.
    EXPECT_EQ(Spans(below.m_timeAllowList), "960-1920");

    CT7RuleSet newer;
    newer.m_featureLevel = 12;
    CT7TimeParam from(&newer);
    ASSERT_TRUE(ReadInto(from, head + hours + dates).IsOk());
    // The old tag is still accepted at level 12 but is printed in the new form: word 0 becomes
    // timeAllowAction and the masks become spans.
    EXPECT_EQ(Printed(from), head + "\ttimeAllowList={960-1920}\n\ttimeAllowAction={1}\n" + dates);

    // Spans read at level 12 keep the week hours in step for the hour test.
    CT7TimeParam spans(&newer);
    // The end 2490 is 17:30, in the middle of an hour. The mask includes each hour the span
    // touches, so bit 17 is set, while the printed span keeps its exact end.
    ASSERT_TRUE(ReadInto(spans, head + "\ttimeAllowList={1920-2490}\n\ttimeAllowAction={1}\n" + dates).IsOk());
    EXPECT_EQ(spans.m_timeAllow[0], 1);
    EXPECT_EQ(spans.m_timeAllow[2], 0x3FF00);  // hours 8..17 of day 1
    EXPECT_EQ(Printed(spans), head + "\ttimeAllowList={1920-2490}\n\ttimeAllowAction={1}\n" + dates);

    // Empty span list at level 12.
    CT7TimeParam none(&newer);
    ASSERT_TRUE(ReadInto(none, head + dates).IsOk());
    EXPECT_EQ(Printed(none), head + "\ttimeAllowList={}\n\ttimeAllowAction={0}\n" + dates);

    // Times are full 64-bit decimals (after 2038 too).
    CT7TimeParam late(&old);
    ASSERT_TRUE(ReadInto(late, head + hours + "\ttimeFrom={4102444800}\n\ttimeTo={-5}\n}\n").IsOk());
    EXPECT_EQ(late.m_timeFrom, 4102444800LL);
    EXPECT_EQ(late.m_timeTo, -5);
    EXPECT_NE(Printed(late).find("\ttimeFrom={4102444800}\n\ttimeTo={-5}\n"), std::string::npos);

    // Raising the level turns the hours into spans.
    CT7TimeParam raised(&old);
    // Word 4 is day 3, so its bit 0 stands for minutes 3 * 1440 = 4320 to 4380. The 5 in word 0
    // has to arrive as the action.
    ASSERT_TRUE(ReadInto(raised, head + "\ttimeAllow={5,0,0,0,1,0,0,0}\n" + dates).IsOk());
    // Reading has already filled the spans and the action; they are cleared to prove that the
    // level change itself rebuilds them from the hours.
    raised.m_timeAllowList.RemoveAll();
    raised.m_timeAllowAction = 0;
    raised.ChangeFeatureLevel(11, 12);
    EXPECT_EQ(Spans(raised.m_timeAllowList), "4320-4380");
    EXPECT_EQ(raised.m_timeAllowAction, 5);
    // Cleared once more, because a second conversion would otherwise leave the same spans and go
    // unnoticed.
    raised.m_timeAllowList.RemoveAll();
    raised.ChangeFeatureLevel(12, 14);  // no crossing: nothing changes
    EXPECT_EQ(raised.m_timeAllowList.Count(), 0);
}

TEST(TimeParam, IcmpParamTextAndCopy) {
    CT7ICMPParam icmp;
    const std::string text =
        "ICMPParam{\n\tname={i}\n\treadOnly={0}\n\torigin={}\n\tglobal={0}\n\tcomment={}\n\ticmpPolicy={3}\n"
        "\ticmpRevPolicy={-2}\n}\n";
    ASSERT_TRUE(ReadInto(icmp, text).IsOk());
    EXPECT_EQ(Printed(icmp), text);
    // Declared before the copy, so the set the copy is attached to is destroyed after it.
    CT7RuleSet set;
    std::unique_ptr<CT7Obj> copy(icmp.Clone(&set));
    EXPECT_EQ(Printed(*copy), text);
    CT7ICMPParam defaults;
    // Both policy tags may be missing; they then read as 0.
    ASSERT_TRUE(ReadInto(defaults, "ICMPParam{\n\tname={i}\n\tcomment={}\n}\n").IsOk());
    EXPECT_EQ(defaults.m_icmpPolicy, 0);
    EXPECT_EQ(defaults.m_icmpRevPolicy, 0);
}

// ---- T-Series conversion ---------------------------------------------------------------

TEST(TimeParam, RecurringEntriesImportAndExport) {
    struct Case {
        // An entry is start day, start time, end day, end time, and entries are separated by
        // semicolons. End day -1 means the start day: "1,08:00,-1,17:30" is 1440 + 480 = 1920 to
        // 1440 + 1050 = 2490. An end at day 0, 00:00 is the end of the week, 10080. Empty entries
        // are skipped, and the spans keep the order of the entries without being sorted.
        const char* data;    // fw_time_obj_recurring_data
        const char* spans;   // imported spans, or the error
        const char* written; // what the export writes back
    } const cases[] = {
        {"1,08:00,-1,17:30", "1920-2490", "1,08:00,-1,17:30"},
        {"0,00:00,-1,00:00", "0-10080", "0,00:00,-1,00:00"},
        {"3,08:00,0,00:00", "4800-10080", "3,08:00,0,00:00"},
        {"6,22:00,0,00:00;;0,01:00,1,02:30", "9960-10080,60-1590", "6,22:00,0,00:00;0,01:00,1,02:30"},
        {"2,10:00,-1,09:00", nullptr, nullptr},
        {"2,10:00", nullptr, nullptr},
    };
    // Recurring spans count minutes of the week, not points in time, so both zones must give
    // identical results.
    for (const char* zone : kZones) {
        ZoneScope pinned(zone);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + c.data);
            CT7RuleSet set;
            set.m_featureLevel = 13;
            CT7TimeParam time(&set);
            mp2map vars;
            Put(vars, "fw_time_obj_recurring_data", 4, c.data);
            Put(vars, "fw_time_obj_terminate_existing_sessions", 4, "yes");
            const CStatus status = time.ConvertFromVfw(vars, 4);
            if (c.spans == nullptr) {
                EXPECT_EQ(status.Code(), 2);
                // rfind with position 0 tests for a prefix only; the rest of the message is left
                // open. The variable is quoted in its import form, with the index.
                EXPECT_EQ(t7objtest::NewestMessage(status).rfind("invalid time span in |fw_time_obj_recurring_data[4]: ", 0), 0u)
                    << t7objtest::NewestMessage(status);
                continue;
            }
            ASSERT_TRUE(status.IsOk()) << t7objtest::NewestMessage(status);
            EXPECT_EQ(Spans(time.m_timeAllowList), c.spans);
            // Terminating existing sessions is carried in the action: 5 with "yes", 1 without.
            EXPECT_EQ(time.m_timeAllowAction, 5);
            mp2map out;
            ASSERT_TRUE(time.ConvertToVfw(out, 4).IsOk());
            EXPECT_EQ(Value(out, "fw_time_obj_use_recurring", 4), "yes");
            EXPECT_EQ(Value(out, "fw_time_obj_recurring_data", 4), c.written);
            EXPECT_EQ(Value(out, "fw_time_obj_terminate_existing_sessions", 4), "yes");
            EXPECT_EQ(Value(out, "fw_time_obj_use_date_range", 4), "no");
        }
    }

    // "use recurring" no: the whole week, whatever the data says.
    CT7RuleSet set;
    set.m_featureLevel = 12;
    CT7TimeParam whole(&set);
    mp2map vars;
    Put(vars, "fw_time_obj_use_recurring", 0, "no");
    Put(vars, "fw_time_obj_recurring_data", 0, "1,08:00,-1,17:30");
    ASSERT_TRUE(whole.ConvertFromVfw(vars, 0).IsOk());
    EXPECT_EQ(Spans(whole.m_timeAllowList), "0-10080");
    EXPECT_EQ(whole.m_timeAllowAction, 1);
    // Hour 23 of day 6 is the last hour of the week, minutes 10020 to 10080, and so checks that
    // the upper end is included.
    EXPECT_TRUE(whole.AllowsHour(6, 23));
}

TEST(TimeParam, OlderFormImportAndExport) {
    CT7RuleSet set;  // level 0
    struct Case {
        // Below the span level the hours arrive as one mask per day, beginning with day 0. A list
        // without any number, such as ",,", counts as no list: the hours are then all allowed if
        // there is a date range, and none otherwise.
        const char* chosen;     // null: absent
        const char* dateRange;
        const char* terminate;
        int32_t word0;
        int32_t day0;
    } const cases[] = {
        {"255,0,0,0,0,0,0", "no", "no", 1, 255},
        {"1,2,3,4,5,6,7,8", "no", "yes", 5, 1},
        {nullptr, "yes", "no", 1, 0xFFFFFF},  // a date range alone allows every hour
        {",,", "yes", "no", 1, 0xFFFFFF},
        {nullptr, "no", "no", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen != nullptr ? c.chosen : "(none)");
        CT7TimeParam time(&set);
        mp2map vars;
        if (c.chosen != nullptr) Put(vars, "fw_time_obj_chosen_times", 1, c.chosen);
        Put(vars, "fw_time_obj_use_date_range", 1, c.dateRange);
        Put(vars, "fw_time_obj_terminate_existing_sessions", 1, c.terminate);
        Put(vars, "fw_time_obj_comment", 1, "office");
        ASSERT_TRUE(time.ConvertFromVfw(vars, 1).IsOk());
        EXPECT_EQ(time.m_timeAllow[0], c.word0);
        EXPECT_EQ(time.m_timeAllow[1], c.day0);
        // Unlike reading the text form, the import at this level leaves the span list empty.
        EXPECT_EQ(time.m_timeAllowList.Count(), 0);
        EXPECT_STREQ(time.GetComment(), "office");
        mp2map out;
        ASSERT_TRUE(time.ConvertToVfw(out, 1).IsOk());
        EXPECT_EQ(Value(out, "fw_time_obj_terminate_existing_sessions", 1), c.terminate);
    }
    CT7TimeParam time(&set);
    // Word 0 is the action, so it must not show up in the chosen times; only the seven day masks 1
    // to 7 are written.
    const int32_t week[8] = {1, 1, 2, 3, 4, 5, 6, 7};
    time.SetWeekHours(week);
    mp2map out;
    ASSERT_TRUE(time.ConvertToVfw(out, 0).IsOk());
    EXPECT_EQ(Value(out, "fw_time_obj_chosen_times", 0), "1,2,3,4,5,6,7");
    EXPECT_EQ(Value(out, "fw_time_obj_use_recurring", 0), "<absent>");
    EXPECT_EQ(Value(out, "fw_time_obj_refcount", 0), "0");
}

TEST(TimeParam, DateRangeIsLocalTimeUnderBothZones) {
    // Berlin is two hours ahead of UTC in July and one hour ahead in January, so the two ends
    // shift by different amounts. The 2040 value also exceeds 32 signed bits.
    struct Zone {
        const char* zone;
        int64_t from;  // 2026-07-01 08:00 local
        int64_t to;    // 2040-01-02 17:45 local
    } const zones[] = {
        {"UTC", 1782892800, 2209139100},
        {"Europe/Berlin", 1782892800 - 7200, 2209139100 - 3600},
    };
    for (const auto& z : zones) {
        // The zone has to be pinned before the import and stay so until after the export, because
        // both directions convert through local time.
        ZoneScope pinned(z.zone);
        SCOPED_TRACE(z.zone);
        CT7RuleSet set;
        set.m_featureLevel = 13;
        CT7TimeParam time(&set);
        mp2map vars;
        Put(vars, "fw_time_obj_use_date_range", 2, "yes");
        Put(vars, "fw_time_obj_start_date", 2, "2026-07-01");
        Put(vars, "fw_time_obj_start_time", 2, "08:00");
        Put(vars, "fw_time_obj_stop_date", 2, "2040-01-02");
        Put(vars, "fw_time_obj_stop_time", 2, "17:45");
        ASSERT_TRUE(time.ConvertFromVfw(vars, 2).IsOk());
        EXPECT_EQ(time.m_timeFrom, z.from);
        EXPECT_EQ(time.m_timeTo, z.to);
        EXPECT_TRUE(time.AllowsDate(z.from));
        // The start second itself is allowed and the one before it is not.
        EXPECT_FALSE(time.AllowsDate(z.from - 1));
        EXPECT_FALSE(time.AllowsDate(z.to + 1));

        mp2map out;
        ASSERT_TRUE(time.ConvertToVfw(out, 2).IsOk());
        EXPECT_EQ(Value(out, "fw_time_obj_use_date_range", 2), "yes");
        EXPECT_EQ(Value(out, "fw_time_obj_start_date", 2), "2026-07-01");
        EXPECT_EQ(Value(out, "fw_time_obj_start_time", 2), "08:00");
        EXPECT_EQ(Value(out, "fw_time_obj_stop_date", 2), "2040-01-02");
        EXPECT_EQ(Value(out, "fw_time_obj_stop_time", 2), "17:45");

        // And through the text form, 64 bits wide.
        CBasicString text;
        time.Print(text, 0, 1);
        CT7TimeParam back(&set);
        ASSERT_TRUE(ReadInto(back, text.CStr()).IsOk());
        EXPECT_EQ(back.m_timeFrom, z.from);
        EXPECT_EQ(back.m_timeTo, z.to);

        // Without a date range nothing is kept.
        mp2map plain;
        Put(plain, "fw_time_obj_start_date", 2, "2026-07-01");
        // The same object is used again while it still holds the earlier range, so the import must
        // reset the times and not merely leave them alone.
        ASSERT_TRUE(time.ConvertFromVfw(plain, 2).IsOk());
        EXPECT_EQ(time.m_timeFrom, 0);
        // A start of 0 sets no limit, so even a date shortly after 1970 passes.
        EXPECT_TRUE(time.AllowsDate(12345));
    }
}

TEST(TimeParam, HourTestFollowsTheSpans) {
    CT7RuleSet set;
    set.m_featureLevel = 13;
    CT7TimeParam time(&set);
    mp2map vars;
    Put(vars, "fw_time_obj_recurring_data", 0, "1,08:00,-1,17:30");
    ASSERT_TRUE(time.ConvertFromVfw(vars, 0).IsOk());
    struct Case {
        int day, hour;
        // The span ends at 17:30, yet hour 17 is allowed as a whole, because the test works on
        // full hours; 18 is not touched. Days run from 0 to 6, and day 7 is refused, not wrapped
        // round to 0.
        bool allowed;
    } const cases[] = {{1, 8, true}, {1, 7, false}, {1, 17, true}, {1, 18, false}, {0, 8, false}, {7, 8, false}};
    for (const auto& c : cases) EXPECT_EQ(time.AllowsHour(c.day, c.hour), c.allowed) << c.day << " " << c.hour;
    // The week-hours words say the same.
    EXPECT_EQ(time.m_timeAllow[0], 1);
    EXPECT_EQ(time.m_timeAllow[2], 0x3FF00);

    // A copy keeps the schedule.
    std::unique_ptr<CT7Obj> copy(time.Clone(&set));
    // Clone returns the base type; the cast also proves that the copy is of the right class, and
    // the check below protects the accesses that follow.
    auto* copied = dynamic_cast<CT7TimeParam*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(Spans(copied->m_timeAllowList), "1920-2490");
    EXPECT_FALSE(copied->AllowsHour(1, 7));

    // The schedule switched off: every hour.
    CT7TimeParam off(&set);
    EXPECT_TRUE(off.AllowsHour(3, 3));
}

}  // namespace

namespace {

// At the span level the hours that an export below it wrote as chosen
// times become spans, and go out again as recurring data; the explicit
// forms keep their meaning.
TEST(TimeParam, ChosenTimesReadAtTheSpanLevel) {
    // The sources have a fixed precedence: "use recurring" set to no gives the whole week even if
    // chosen times exist, recurring data comes next, and chosen times count only when both are
    // absent.
    struct Row {
        const char* recurring;  // "fw_time_obj_use_recurring"; null: absent
        const char* data;       // "fw_time_obj_recurring_data"; null: absent
        // 261888 has bits 8 to 17 set, so in the second place, day 1, it covers 1440 + 480 = 1920
        // to 1440 + 1080 = 2520. 16777215 is a full day; in the first and last places it gives two
        // spans that are not joined across the end of the week.
        const char* chosen;     // "fw_time_obj_chosen_times"; null: absent
        const char* spans;      // the spans read, as "start-end" joined by ","
    } const rows[] = {
        // Office hours 8 to 18 Monday to Friday, the weekend whole.
        {nullptr, nullptr, "0,261888,261888,261888,261888,261888,0", "1920-2520,3360-3960,4800-5400,6240-6840,7680-8280"},
        {nullptr, nullptr, "16777215,0,0,0,0,0,16777215", "0-1440,8640-10080"},
        {nullptr, nullptr, "0,0,0,0,0,0,0", ""},
        {"no", nullptr, "255,0,0,0,0,0,0", "0-10080"},
        {nullptr, "1,08:00,-1,17:30", "255,0,0,0,0,0,0", "1920-2490"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.chosen != nullptr ? row.chosen : "(none)");
        CT7RuleSet set;
        set.m_featureLevel = 13;
        CT7TimeParam time(&set);
        mp2map vars;
        if (row.recurring != nullptr) Put(vars, "fw_time_obj_use_recurring", 0, row.recurring);
        if (row.data != nullptr) Put(vars, "fw_time_obj_recurring_data", 0, row.data);
        if (row.chosen != nullptr) Put(vars, "fw_time_obj_chosen_times", 0, row.chosen);
        Put(vars, "fw_time_obj_terminate_existing_sessions", 0, "no");
        ASSERT_TRUE(time.ConvertFromVfw(vars, 0).IsOk());
        std::string spans;
        for (int i = 0; i < time.m_timeAllowList.Count(); ++i) {
            const CT7WeekTimeSpan& span = time.m_timeAllowList.GetAt(i);
            spans += (i > 0 ? "," : "") + std::to_string(span.start) + "-" + std::to_string(span.end);
        }
        EXPECT_EQ(spans, row.spans);
        // Written as recurring data, the spans read back as they are.
        mp2map out, back;
        ASSERT_TRUE(time.ConvertToVfw(out, 0).IsOk());
        // The export writes its own key form, which the import would not find, so the keys are
        // converted in between.
        T7VfwExportToImportKeys(out, back);
        CT7TimeParam again(&set);
        ASSERT_TRUE(again.ConvertFromVfw(back, 0).IsOk());
        // Reading that back would give 0-10080 instead of an empty list, so there is nothing equal
        // to compare.
        if (time.m_timeAllowList.Count() == 0) continue;  // no spans go out as the whole week
        // An ASSERT, because the loop below indexes both lists by the count of the first.
        ASSERT_EQ(again.m_timeAllowList.Count(), time.m_timeAllowList.Count());
        for (int i = 0; i < time.m_timeAllowList.Count(); ++i) {
            EXPECT_EQ(again.m_timeAllowList.GetAt(i).start, time.m_timeAllowList.GetAt(i).start);
            EXPECT_EQ(again.m_timeAllowList.GetAt(i).end, time.m_timeAllowList.GetAt(i).end);
        }
    }
}

}  // namespace
