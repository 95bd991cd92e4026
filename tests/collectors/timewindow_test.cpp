// Report time windows: units, Sunday weeks, January months, hours, and days
// across the daylight-saving changes of Europe/Berlin.

#include "Harness.h"
#include "collectors/WinDataCollector.h"
#include "core/ReportConfigItem.h"
#include "report/ReportData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// tm_year counts from 1900 and tm_mon from 0. The fields are local time, so this must run while
// the zone of the case is still set.
std::string Text(const CTime& time) {
    const struct tm local = time.GetLocalTm();
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// The table below shows the unit codes: 0 is hours, 1 days, 2 weeks and 3 months.
CReportConfigItem Item(int unit, int offset, int span) {
    CReportConfigItem item;
    item.SetTimeUnit(unit);
    item.SetTimeOffset(offset);
    item.SetTimeSpan(span);
    return item;
}

// A window starts offset units before the start of the current unit and covers span units, up to
// the last second. On 8 May, 7 days back for 7 days runs from 1 May to 7 May and leaves today out.
// Weeks run from Monday to Sunday: Sunday 10 March still belongs to the week of 4 March, so one
// week back starts on 26 February.
TEST(TimeWindow, Table) {
    struct Case {
        const char* what;
        const char* zone;
        int now[6];  // local year, month, day, hour, minute, second
        int unit, offset, span;
        const char* from;
        const char* to;
        const char* range;
        // Elapsed seconds, not the difference of the clock faces, which is what exposes a day
        // wrongly taken as 86400 seconds. The spring day has 82800.
        long long seconds;  // to - from + 1
    } cases[] = {
        {"days", "UTC", {2024, 5, 8, 9, 15, 0}, 1, 7, 7, "2024-05-01 00:00:00", "2024-05-07 23:59:59", "days 7 7 ",
         7 * 86400},
        {"today", "UTC", {2024, 5, 8, 9, 15, 0}, 1, 0, 1, "2024-05-08 00:00:00", "2024-05-08 23:59:59", "days 0 1 ",
         86400},
        {"weeks on a Sunday", "UTC", {2024, 3, 10, 10, 0, 0}, 2, 1, 1, "2024-02-26 00:00:00", "2024-03-03 23:59:59",
         "weeks 1 1 ", 7 * 86400},
        {"weeks on a Monday", "UTC", {2024, 3, 4, 8, 0, 0}, 2, 0, 1, "2024-03-04 00:00:00", "2024-03-10 23:59:59",
         "weeks 0 1 ", 7 * 86400},
        {"months in January", "UTC", {2024, 1, 15, 12, 0, 0}, 3, 1, 1, "2023-12-01 00:00:00", "2023-12-31 23:59:59",
         "months 1 1 ", 31 * 86400},
        {"months over two years", "UTC", {2024, 1, 15, 12, 0, 0}, 3, 13, 2, "2022-12-01 00:00:00",
         "2023-01-31 23:59:59", "months 13 2 ", 62 * 86400},
        {"months to December", "UTC", {2024, 12, 5, 12, 0, 0}, 3, 0, 1, "2024-12-01 00:00:00",
         "2024-12-31 23:59:59", "months 0 1 ", 31 * 86400},
        {"months, February of a leap year", "UTC", {2024, 3, 1, 0, 0, 0}, 3, 1, 1, "2024-02-01 00:00:00",
         "2024-02-29 23:59:59", "months 1 1 ", 29 * 86400},
        {"hours at 14:37", "UTC", {2024, 5, 8, 14, 37, 12}, 0, 24, 24, "2024-05-07 14:00:00", "2024-05-08 13:59:59",
         "hours 24 24 ", 24 * 3600},
        {"hours over midnight", "UTC", {2024, 1, 1, 1, 5, 0}, 0, 3, 2, "2023-12-31 22:00:00", "2023-12-31 23:59:59",
         "hours 3 2 ", 2 * 3600},
        // The day of the spring change has 23 hours, the autumn one 25.
        {"spring day in Berlin", "Europe/Berlin", {2024, 4, 1, 12, 0, 0}, 1, 1, 1, "2024-03-31 00:00:00",
         "2024-03-31 23:59:59", "days 1 1 ", 23 * 3600},
        {"autumn day in Berlin", "Europe/Berlin", {2024, 10, 28, 9, 0, 0}, 1, 1, 1, "2024-10-27 00:00:00",
         "2024-10-27 23:59:59", "days 1 1 ", 25 * 3600},
        {"week over the spring change", "Europe/Berlin", {2024, 4, 3, 18, 0, 0}, 2, 1, 1, "2024-03-25 00:00:00",
         "2024-03-31 23:59:59", "weeks 1 1 ", 7 * 86400 - 3600},
        {"days back over the change", "Europe/Berlin", {2024, 4, 2, 0, 30, 0}, 1, 3, 2, "2024-03-30 00:00:00",
         "2024-03-31 23:59:59", "days 3 2 ", 2 * 86400 - 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the CTime below is built, because its constructor reads the fields as local
        // time.
        ScopedTimeZone zone(c.zone);
        const CTime now(c.now[0], c.now[1], c.now[2], c.now[3], c.now[4], c.now[5]);
        CTime from, to;
        // The separator also follows the last number, so the text of the first case ends in a
        // blank.
        EXPECT_EQ(CWinDataCollector::ComputeTimeWindowAt(Item(c.unit, c.offset, c.span), ' ', now, from, to),
                  c.range);
        EXPECT_EQ(Text(from), c.from);
        EXPECT_EQ(Text(to), c.to);
        // Both bounds belong to the window, hence the 1 added: from 00:00:00 to 23:59:59 is 86399
        // seconds apart but 86400 long.
        EXPECT_EQ(to.GetTime() - from.GetTime() + 1, c.seconds);
    }
}

// A unit outside 0 to 3 means no limit in time. Offset and span are still written to the range
// text, but they do not move the bounds, which keep the zero they were built with.
TEST(TimeWindow, AllLeavesBoundsAlone) {
    ScopedTimeZone zone("UTC");
    for (const int unit : {-1, 4, 99}) {
        SCOPED_TRACE(unit);
        CTime from, to;
        EXPECT_EQ(CWinDataCollector::ComputeTimeWindowAt(Item(unit, 7, 7), ',', CTime(2024, 5, 8, 9, 0, 0), from, to),
                  "all,7,7,");
        EXPECT_EQ(from.GetTime(), 0);
        EXPECT_EQ(to.GetTime(), 0);
    }
}

// On this day Berlin goes from 02:00 to 03:00, so the range starts in standard time and ends in
// summer time. The two ends therefore need different tm_isdst values, worked out for each end by
// itself.
TEST(TimeWindow, SubReportTimes) {
    ScopedTimeZone zone("Europe/Berlin");
    const CTime from(2024, 3, 31, 0, 0, 0);
    const CTime to(2024, 3, 31, 23, 59, 59);

    CReportData days(2);
    CWinDataCollector::SetReportTimeRange(Item(1, 1, 1), from, to, days);
    EXPECT_EQ(days.GetFromTime().tm_mday, 31);
    EXPECT_EQ(days.GetFromTime().tm_hour, 0);
    EXPECT_EQ(days.GetFromTime().tm_isdst, 0);
    EXPECT_EQ(days.GetToTime().tm_hour, 23);
    EXPECT_EQ(days.GetToTime().tm_isdst, 1);

    // With unit -1 the given bounds are ignored and the times stay zeroed. A tm_mday of 0 occurs
    // in no real date, so it can be told from a set range.
    CReportData all(2);
    CWinDataCollector::SetReportTimeRange(Item(-1, 1, 1), from, to, all);
    EXPECT_EQ(all.GetFromTime().tm_year, 0);
    EXPECT_EQ(all.GetFromTime().tm_mday, 0);
    EXPECT_EQ(all.GetToTime().tm_mday, 0);
}

}  // namespace
