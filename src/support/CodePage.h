#pragma once

// Conversions between UTF-8 (the program's own texts) and wide strings (the
// window's texts). On Linux wchar_t is 32 bits: a std::wstring holds one
// Unicode code point per element. The "ANSI code page" that narrow file
// functions take is UTF-8 here, so file names keep every character.
//
// From UTF-8 the input must be valid: overlong forms, encoded surrogates,
// values above U+10FFFF, stray continuation bytes and truncated sequences give
// an empty result. Towards UTF-8 nothing fails: surrogates and values outside
// Unicode become U+FFFD. A count of 0 gives the empty string.

#include <cstddef>
#include <string>

std::string Utf16ToUtf8(const wchar_t* text, size_t count);
std::string Utf16ToUtf8(const wchar_t* text);  // NUL-terminated; null gives ""
std::string Utf16ToUtf8(const std::wstring& text);

std::wstring Utf8ToUtf16(const char* text, size_t count);
std::wstring Utf8ToUtf16(const char* text);  // NUL-terminated; null gives L""
std::wstring Utf8ToUtf16(const std::string& text);

std::string Utf16ToAnsi(const wchar_t* text, size_t count);
std::string Utf16ToAnsi(const std::wstring& text);

// `text` with every ill-formed UTF-8 sequence (overlong forms such as C0 AF,
// surrogates, values above U+10FFFF, stray continuation bytes, cut
// sequences) replaced by U+FFFD, one per maximal ill-formed part, so that no
// later lenient decoder reads a character the bytes do not encode.
std::string ToValidUtf8(const std::string& text);
bool IsValidUtf8(const char* text, size_t count);

// Through the wide form, so invalid UTF-8 gives the empty string.
std::string Utf8ToAnsi(const char* text, size_t count);
std::string Utf8ToAnsi(const std::string& text);
