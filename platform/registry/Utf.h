#pragma once

// UTF-8 / UTF-16 conversions of the registry layer. Malformed input never
// fails: every bad sequence becomes U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace winreg::detail {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(const char16_t* units, std::size_t count);
// Reads `bytes` as little-endian UTF-16 units up to the first NUL unit; an odd
// last byte is ignored.
std::string Utf16LeBytesToUtf8(const unsigned char* bytes, std::size_t size);
bool IsValidUtf8(std::string_view text);

}  // namespace winreg::detail
