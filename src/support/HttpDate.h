#pragma once

// HTTP date texts. ParseHttpDate takes a whole header line ("Date: ...") and
// reads the value in one of the three forms servers send, chosen by the
// value's length:
//   29 characters  "Sun, 06 Nov 1994 08:49:37 GMT"   (the preferred form)
//   24 characters  "Sun Nov  6 08:49:37 1994"        (asctime)
//   otherwise      "Sunday, 06-Nov-94 08:49:37 GMT"  (two-digit year)
// Names are English and matched without regard to case; a blank stands for
// any run of white space, also none. Every date is GMT and is converted as
// such, so differences of results are exact across daylight-saving changes.
//
// Thread-safe: no locale or other process state is touched.

#include <cstdint>
#include <string>

// Seconds since 1970-01-01 00:00:00 GMT; 0 when the value does not match its form.
int64_t ParseHttpDate(const std::string& line);

// The value alone (already trimmed), with the same rules.
int64_t ParseHttpDateValue(const std::string& value);
