#pragma once

// Numbers in the rule-set texts and the application-id file are read the way
// atoi reads them: leading white space, an optional sign, then decimal digits
// up to the first other character; no digits gives 0. Unlike atoi the result
// is defined for every input: a value beyond the 32-bit range saturates at
// INT_MIN or INT_MAX.

// Reads from `text` up to `end` (exclusive) or a terminating zero byte,
// whichever comes first.
int T7LeadingInt(const char* text, const char* end);
// Reads up to the terminating zero byte; null gives 0.
int T7LeadingInt(const char* text);
