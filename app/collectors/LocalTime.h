#pragma once

// CTime: a point in time as whole seconds since 1970 (signed 64-bit), built
// and broken down in the local time zone (TZ honoured). Dates are built from
// calendar fields with daylight saving left to the system, so "midnight, n
// days back" stays midnight across a daylight-saving change.
//
// A plain value; any thread.

#include <cstdint>
#include <ctime>

class CTime {
public:
    CTime() = default;
    explicit CTime(int64_t seconds) : m_time(seconds) {}
    // Local year, month (1-12), day, hour, minute, second; fields out of
    // range roll over as mktime does (day 0 is the last day of the month before).
    CTime(int year, int month, int day, int hour, int minute, int second);

    static CTime GetCurrentTime();

    int64_t GetTime() const { return m_time; }
    // The local breakdown.
    struct tm GetLocalTm() const;

    CTime operator-(int64_t seconds) const { return CTime(m_time - seconds); }
    CTime operator+(int64_t seconds) const { return CTime(m_time + seconds); }
    bool operator==(const CTime&) const = default;

private:
    int64_t m_time = 0;
};
