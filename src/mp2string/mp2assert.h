#pragma once

// Checks that stay on in every build type: the containers rely on them to stop
// on a caller's fault (a bad index, a failed shrink) instead of corrupting memory.

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void Mp2AssertFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", file, line, condition);
    std::abort();
}

#define MP2_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : Mp2AssertFailed(#condition, __FILE__, __LINE__))
