#pragma once

// The application-property table of a report (kind 61): the amounts of the
// per-application rows summed per application property. Property number i
// (1 to 19) stands for bit i - 1 of an application's property mask; number 0
// for an empty mask. Numbers 1 to 13 have names, 14 to 19 count only towards
// the overall totals. Plain functions on a value; any thread with its own map.

#include <cstdint>
#include <unordered_map>
#include <utility>

class CReportData;

// Property number to the (first, second) amount totals.
using AppPropertyTotals = std::unordered_map<int, std::pair<int64_t, int64_t>>;

inline constexpr int kAppPropertyTableKind = 61;

// Adds both amounts to every property of the mask (bits 19 to 31 ignored), or
// to number 0 for an empty mask.
void AddPropertyCounters(AppPropertyTotals& totals, uint32_t mask, int64_t first, int64_t second);
// Appends one statistics row per named property, largest first total first
// (equal totals by property number), each with the overall totals of all
// properties as its counters 3 and 4.
void AddPropertyRows(const AppPropertyTotals& totals, CReportData& report);
