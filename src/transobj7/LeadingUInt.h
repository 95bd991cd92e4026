#pragma once

// The unsigned twin of T7LeadingInt for words read as "%u" (URL-category
// bit words): leading white space, an optional "+", then decimal digits up to
// the first other character. No digits (and a leading "-") give 0; a value
// beyond 32 bits saturates at UINT32_MAX.

#include <cstdint>

uint32_t T7LeadingUInt(const char* text);
