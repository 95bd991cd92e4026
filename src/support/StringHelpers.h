#pragma once

// Small operations on standard narrow strings (UTF-8 texts), used by the HTTP
// client, the collectors and the renderers.

#include <cstdint>
#include <string>
#include <vector>

// UTF-8-safe substring: `start` moves forward past continuation bytes and
// `count` shrinks so that the substring ends before a continuation byte; a
// count past the end takes the rest. This form writes the adjusted start and
// count back.
std::string Utf8Substr(const std::string& text, size_t& start, size_t& count);
// The same, leaving the caller's start and count alone.
std::string Utf8Substr(const std::string& text, const size_t& start, const size_t& count);

// Lower-cases ASCII letters in place; other bytes stay.
void ToLower(std::string& text);
// A copy with ASCII letters upper-cased; other bytes stay.
std::string UpperAscii(std::string text);

// Remove characters of `set` from the right end, then the left end.
void Trim(std::string& text, const char* set);
void TrimLeft(std::string& text, const char* set);
void TrimRight(std::string& text, const char* set);
// Trim with " \r\n\t".
void TrimWhitespace(std::string& text);
// A copy of `text` without blanks, tabs and line breaks at its ends.
std::string TrimmedWhitespace(std::string text);

// Removes every occurrence of `what`, including occurrences that a removal
// creates ("ab" out of "aabb" leaves "").
void EraseAll(std::string& text, const std::string& what);

// Clears `fields` and fills it with the fields of `text` between characters of
// `delimiters`. keepEmpty: every field, empty ones included (the empty text
// gives one empty field); otherwise runs of delimiters count as one and only
// non-empty fields are kept.
void Split(const std::string& text, std::vector<std::string>& fields, const char* delimiters, bool keepEmpty);

// Decimal text of an unsigned value.
std::string UIntToString(uint32_t value);

// What a log line or an error text may show of bytes from outside (a garbled
// reply): printable ASCII as it is, every other byte (control characters,
// the bytes of bidi marks and of any other non-ASCII text) as \xNN, a
// backslash as \\. At most `limit` bytes of `bytes` are shown; a longer text
// ends with "..." and the number of bytes left out.
std::string EscapedExcerpt(const std::string& bytes, size_t limit = 80);
