/*
 * Overrides process-wide time settings in constructors and puts them back in destructors.
 */
#include "Harness.h"

#include <cstdlib>
#include <ctime>

#include "report/CollectorClock.h"

ScopedCollectorClock::ScopedCollectorClock(int64_t secondsSince1970) { SetCollectorNowForTest(secondsSince1970); }

// Clears the override; an outer scope's value does not come back.
ScopedCollectorClock::~ScopedCollectorClock() { SetCollectorNowForTest(std::nullopt); }

ScopedTimeZone::ScopedTimeZone(const std::string& tz) {
    if (const char* previous = std::getenv("TZ")) m_previous = previous;
    // The C library picks up the changed TZ through tzset.
    setenv("TZ", tz.c_str(), 1);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (m_previous) {
        setenv("TZ", m_previous->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}
