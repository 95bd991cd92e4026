#pragma once

// The countries of the geographic address selections, by country index 0 to
// 242 (the bit index in a 256-bit country set; 243 to 255 have no row). Row 0
// is "Unknown". The rows follow the two-letter codes, except that "SS" stands
// between "BT" and "BW": the index is what appliances store, so the order
// must not change.
//
// The table lives with the application database because the report path uses
// it without the rest of the rule-set model.

#include <array>

struct T7GeoCountry {
    const char* code;  // two letters; empty for row 0
    const char* name;  // English name
    int region;        // region index 0 to 14
};

constexpr int kT7GeoCountryCount = 243;

extern const std::array<T7GeoCountry, kT7GeoCountryCount> GeoCountryTable;
