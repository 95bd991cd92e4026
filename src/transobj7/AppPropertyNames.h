#pragma once

// Application property names by property number: 0 "NONE", then number i
// (1 to 13) for bit i - 1 of an application's property bits.

#include <array>

constexpr int kT7AppPropertyCount = 14;

extern const std::array<const char*, kT7AppPropertyCount> T7AppPropertyNames;
