#include "transobj7/LeadingInt.h"

#include <climits>
#include <cstdint>

int T7LeadingInt(const char* text, const char* end) {
    if (text == nullptr) return 0;
    const char* p = text;
    auto more = [&] { return p != end && *p != '\0'; };
    // The white space of the C locale, as atoi skips it.
    while (more() && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    bool negative = false;
    if (more() && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // Accumulated as a negative number so that INT_MIN needs no special case.
    int64_t value = 0;
    constexpr int64_t kLimit = static_cast<int64_t>(INT_MIN);
    while (more() && *p >= '0' && *p <= '9') {
        if (value > kLimit) {
            value = value * 10 - (*p - '0');
            if (value < kLimit) value = kLimit;
        }
        ++p;
    }
    if (negative) return static_cast<int>(value);
    return value < -static_cast<int64_t>(INT_MAX) ? INT_MAX : static_cast<int>(-value);
}

int T7LeadingInt(const char* text) { return T7LeadingInt(text, nullptr); }
