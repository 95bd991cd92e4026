#pragma once

// Numbers in the appliances' reply lines and in the rows made from them.
//
// Counters (bytes, sessions, hits) are unsigned on the wire and live in the
// rows' signed 64-bit fields, so they are read as unsigned 64-bit numbers
// that saturate, then fitted into 0..INT64_MAX; ids live in 32-bit fields.
// A field is read like the standard conversion reads it (leading blanks,
// then the leading decimal digits: "12-7" is 12, "abc" is 0). What does not
// fit its field - a negative count, a count past INT64_MAX, an id past
// INT32_MAX - is not wrapped or cut into another value: it is logged once
// per field with an escaped excerpt of the text.
//
// Stateless; every function may be called from any thread.

#include <cstdint>
#include <optional>
#include <string_view>

enum class EWireNumber {
    kNumber,      // fits the field
    kNoNumber,    // no digits: 0, as the standard conversion gives
    kNegative,    // a minus sign before the digits: refused, 0
    kSaturated,   // beyond the field: its largest value (counters) or refused (ids)
};

struct WireCounter {
    int64_t value = 0;
    EWireNumber state = EWireNumber::kNoNumber;
};

// The counter of `text`, without logging.
WireCounter ParseWireCounter(std::string_view text);

// The counter of `text`; a value that does not fit is logged with `what`
// (the field's name in the log line).
int64_t ReadWireCounter(std::string_view text, const char* what);

// The id of `text` (0..INT32_MAX; 0 without digits), or nothing when it is
// negative or too large for the field, which is logged.
std::optional<int32_t> ReadWireId(std::string_view text, const char* what);

// The signed leading number of `text` as the standard conversion reads it,
// held at the limits of int64_t; 0 without digits. For fields that are
// signed (row values, levels), where nothing is logged.
int64_t LeadingInt64(std::string_view text);
// The same for an int (an appliance's answer such as a level): nothing
// without digits or beyond int32_t.
std::optional<int32_t> LeadingInt32(std::string_view text);

// a + b, held at the limits of int64_t instead of overflowing.
int64_t SaturatingAdd(int64_t a, int64_t b);
// a + b and a * b, held at UINT64_MAX.
uint64_t SaturatingAdd(uint64_t a, uint64_t b);
uint64_t SaturatingMultiply(uint64_t a, uint64_t b);
