#pragma once

// Base64 with the standard alphabet ("+", "/", "=" padding), as stored
// credentials and appliance data use it. Both functions return a buffer from
// malloc that the caller releases with free(), or null when it cannot be
// allocated.

// Decodes `length` characters of `text`. Characters outside the alphabet (line
// breaks, blanks) are skipped; decoding stops at the first "=" that directly
// follows a decoded character, and a text starting with "=" decodes to nothing.
// Returns a zero-filled buffer of length + 1 bytes; `length` receives the
// number of decoded bytes.
unsigned char* Base64Decode(const char* text, int& length);

// Encodes `count` bytes as NUL-terminated text with CR LF after every 76
// characters of complete groups; the final padded group follows the last line
// break and is not followed by one.
char* Base64Encode(const void* bytes, int count);
