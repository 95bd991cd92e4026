/*
 * Converts between local calendar fields and seconds since 1970 through mktime and localtime_r,
 * with the current time taken from the collectors' shared clock.
 */
#include "collectors/LocalTime.h"

#include "report/CollectorClock.h"

CTime::CTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm fields {};
    // struct tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    m_time = static_cast<int64_t>(mktime(&fields));
}

// The collectors' clock, so that a test's fixed time reaches the report windows.
CTime CTime::GetCurrentTime() { return CTime(CollectorNow()); }

struct tm CTime::GetLocalTm() const {
    struct tm fields {};
    const time_t value = static_cast<time_t>(m_time);
    localtime_r(&value, &fields);
    return fields;
}
