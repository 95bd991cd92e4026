/*
 * Accumulates digits in 64 bits and pins an overflow at UINT32_MAX + 1, which still leaves room to
 * multiply by ten for each further digit.
 */
#include "transobj7/LeadingUInt.h"

uint32_t T7LeadingUInt(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '+') ++p;
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > UINT32_MAX) value = static_cast<uint64_t>(UINT32_MAX) + 1;  // stays saturated
    }
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}
