#pragma once

// Small seams for the collector tests: a fixed "now" for the collectors'
// report windows and a time zone of the test's choice, each undone when the
// scope ends. Time zones are POSIX TZ texts ("CET-1CEST,M3.5.0,M10.5.0/3"),
// which need no time-zone database.
//
// Used by the test thread only; set them before a collector thread starts.

#include <cstdint>
#include <optional>
#include <string>

class ScopedCollectorClock {
public:
    explicit ScopedCollectorClock(int64_t secondsSince1970);
    ScopedCollectorClock(const ScopedCollectorClock&) = delete;
    ScopedCollectorClock& operator=(const ScopedCollectorClock&) = delete;
    ~ScopedCollectorClock();
};

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& tz);
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
    ~ScopedTimeZone();

private:
    std::optional<std::string> m_previous;
};
