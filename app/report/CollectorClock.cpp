/*
 * Returns the system time unless a process-wide atomic holds a fixed one, with INT64_MIN reserved
 * to mark none.
 */
#include "report/CollectorClock.h"

#include <atomic>
#include <ctime>

namespace {

// INT64_MIN: no fixed time.
std::atomic<int64_t> g_fixedNow{INT64_MIN};

}  // namespace

int64_t CollectorNow() {
    // A single load serves both test and result, so the mark itself is never returned.
    const int64_t fixed = g_fixedNow.load(std::memory_order_relaxed);
    return fixed != INT64_MIN ? fixed : static_cast<int64_t>(std::time(nullptr));
}

void SetCollectorNowForTest(std::optional<int64_t> secondsSince1970) {
    g_fixedNow.store(secondsSince1970.value_or(INT64_MIN), std::memory_order_relaxed);
}
