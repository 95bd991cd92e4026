// UTF-8 decoding of arbitrary bytes: valid text round-trips exactly, invalid
// text gives the empty result; any wide text encodes to valid UTF-8; the
// UTF-8-safe substring never cuts a character; the repaired form of any
// bytes is valid UTF-8, keeps valid text as it is, and shows nothing but
// printable ASCII in an escaped excerpt.

#include "support/CodePage.h"
#include "support/StringHelpers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    const std::wstring wide = Utf8ToUtf16(input.data(), input.size());
    const std::string ansi = Utf8ToAnsi(input);
    if (!wide.empty()) {
        Check(Utf16ToUtf8(wide) == input);
        Check(ansi == input);
        for (wchar_t c : wide) Check(c >= 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF));
    } else {
        Check(ansi.empty());
    }

    // The same bytes as wide characters (any 32-bit values).
    std::wstring raw(size / sizeof(wchar_t), L'\0');
    std::memcpy(raw.data(), data, raw.size() * sizeof(wchar_t));
    const std::string encoded = Utf16ToUtf8(raw);
    const std::wstring back = Utf8ToUtf16(encoded);
    Check(back.size() == raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        const wchar_t c = raw[i];
        const bool representable = c >= 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        Check(back[i] == (representable ? c : static_cast<wchar_t>(0xFFFD)));
    }

    const std::string repaired = ToValidUtf8(input);
    Check(IsValidUtf8(repaired.data(), repaired.size()));
    Check(IsValidUtf8(input.data(), input.size()) == (repaired == input));
    Check(!wide.empty() || input.empty() || repaired != input);
    for (char c : EscapedExcerpt(input, 64)) Check(c >= 0x20 && c < 0x7F);

    if (size >= 2) {
        size_t start = data[0] % (size + 2);
        size_t count = data[1] == 0xFF ? std::string::npos : data[1];
        const std::string part = Utf8Substr(input, start, count);
        Check(start <= input.size() && count <= input.size() - start);
        Check(part == input.substr(start, count));
        Check(start == input.size() || !IsContinuation(static_cast<unsigned char>(input[start])));
        Check(start + count == input.size() || count == 0 ||
              !IsContinuation(static_cast<unsigned char>(input[start + count])));
    }
    return 0;
}
