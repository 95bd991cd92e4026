#pragma once

// "Now" for the collectors' report time windows: seconds since 1970 from the
// system clock, broken down in the process's local time zone (TZ) by the
// caller. Tests fix the time for the whole process with
// SetCollectorNowForTest, so that windows built from "now" (days, weeks,
// months, across a daylight-saving change) come out the same on every run;
// the time zone is chosen through TZ.
//
// Thread-safety: CollectorNow may be called from any thread; a fixed time is
// set before the threads that read it start.

#include <cstdint>
#include <optional>

int64_t CollectorNow();

// A fixed time for every later CollectorNow in this process; std::nullopt
// gives the system clock back.
void SetCollectorNowForTest(std::optional<int64_t> secondsSince1970);
