/*
 * Converts between UTF-8 and wide strings that hold one code point per element. Decoding goes
 * through DecodeUtf8, which hands each code point to a callable and stops at the first bad
 * sequence; encoding goes through AppendUtf8, which replaces what it cannot encode. ToValidUtf8
 * walks the bytes itself because it must go on after an error, and it repeats the decoder's limits
 * for the second byte. Those two sets of limits have to stay equal, or its result could fail
 * IsValidUtf8.
 */
#include "support/CodePage.h"

#include <cstdint>
#include <cstring>
#include <cwchar>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the sequence a lead byte opens, 0 for a byte that cannot lead.
int SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;  // continuation bytes, overlong leads C0/C1, F5..FF
}

// Decodes strictly; false on the first invalid or truncated sequence.
template <typename Sink>
bool DecodeUtf8(const unsigned char* s, size_t n, Sink&& emit) {
    size_t i = 0;
    while (i < n) {
        const unsigned char lead = s[i];
        if (lead < 0x80) {
            emit(lead);
            ++i;
            continue;
        }
        const int length = SequenceLength(lead);
        // Tested before any further byte is read. The subtraction cannot wrap, because i is below
        // n here.
        if (length == 0 || n - i < static_cast<size_t>(length)) return false;
        // The second byte's range excludes overlong forms, surrogates and values above U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
        const unsigned char second = s[i + 1];
        if (second < low || second > high) return false;
        // The mask keeps the payload bits of the lead byte. For E2 82 AC the length is 3 and the
        // mask 0x0F, giving 2; the next bytes make it 0x82 and then 0x20AC.
        char32_t cp = lead & (0xFF >> (length + 1));
        cp = cp << 6 | (second & 0x3F);
        for (int k = 2; k < length; ++k) {
            const unsigned char c = s[i + k];
            if ((c & 0xC0) != 0x80) return false;
            cp = cp << 6 | (c & 0x3F);
        }
        emit(cp);
        i += static_cast<size_t>(length);
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
    // Encoding a surrogate or a value above the range would give bytes that DecodeUtf8 refuses.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+FFFD takes this branch and becomes EF BF BD.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::string Utf16ToUtf8(const wchar_t* text, size_t count) {
    std::string out;
    if (text == nullptr || count == 0) return out;
    // Enough for pure ASCII; other characters take two to four bytes and may make the string grow.
    out.reserve(count);
    // Going through uint32_t turns a negative wchar_t into a value above 0x10FFFF, which
    // AppendUtf8 replaces.
    for (size_t i = 0; i < count; ++i) AppendUtf8(out, static_cast<char32_t>(static_cast<uint32_t>(text[i])));
    return out;
}

// Stops at the first NUL, while the overloads with a count or a std::wstring also convert NULs
// inside the text.
std::string Utf16ToUtf8(const wchar_t* text) { return text ? Utf16ToUtf8(text, std::wcslen(text)) : std::string(); }

std::string Utf16ToUtf8(const std::wstring& text) { return Utf16ToUtf8(text.data(), text.size()); }

std::wstring Utf8ToUtf16(const char* text, size_t count) {
    std::wstring out;
    if (text == nullptr || count == 0) return out;
    // An upper bound, since each code point takes at least one byte.
    out.reserve(count);
    const bool valid = DecodeUtf8(reinterpret_cast<const unsigned char*>(text), count,
                                  [&out](char32_t cp) { out.push_back(static_cast<wchar_t>(cp)); });
    // Code points before the bad sequence are already in `out`, so it is discarded to avoid
    // returning a partial text.
    if (!valid) return std::wstring();
    return out;
}

std::wstring Utf8ToUtf16(const char* text) { return text ? Utf8ToUtf16(text, std::strlen(text)) : std::wstring(); }

std::wstring Utf8ToUtf16(const std::string& text) { return Utf8ToUtf16(text.data(), text.size()); }

std::string Utf16ToAnsi(const wchar_t* text, size_t count) { return Utf16ToUtf8(text, count); }

std::string Utf16ToAnsi(const std::wstring& text) { return Utf16ToUtf8(text.data(), text.size()); }

std::string Utf8ToAnsi(const char* text, size_t count) {
    if (text == nullptr || count == 0) return std::string();
    // UTF-8 -> wide -> ANSI (UTF-8) is the identity on valid text.
    if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(text), count, [](char32_t) {})) return std::string();
    return std::string(text, count);
}

std::string Utf8ToAnsi(const std::string& text) { return Utf8ToAnsi(text.data(), text.size()); }

bool IsValidUtf8(const char* text, size_t count) {
    // Null counts as valid whatever the count, and so does an empty text.
    return text == nullptr || DecodeUtf8(reinterpret_cast<const unsigned char*>(text), count, [](char32_t) {});
}

std::string ToValidUtf8(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    // Most texts are valid: no copy then.
    if (DecodeUtf8(s, n, [](char32_t) {})) return text;
    std::string out;
    // May still grow, since a replacement takes three bytes and can stand for a single bad one.
    out.reserve(n + 8);
    size_t i = 0;
    while (i < n) {
        const unsigned char lead = s[i];
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        const int length = SequenceLength(lead);
        size_t good = 0;  // bytes of the sequence that are well-formed so far
        if (length != 0) {
            good = 1;
            unsigned char low = 0x80, high = 0xBF;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
            // A second byte outside its range is not consumed, so it is examined again as a
            // possible lead. ED A0 80 therefore gives three replacements, one for each byte.
            if (i + 1 < n && s[i + 1] >= low && s[i + 1] <= high) {
                good = 2;
                while (good < static_cast<size_t>(length) && i + good < n && (s[i + good] & 0xC0) == 0x80) ++good;
            }
        }
        if (length != 0 && good == static_cast<size_t>(length)) {
            out.append(text, i, good);
            i += good;
        } else {
            AppendUtf8(out, kReplacement);
            // Skips just the well-formed start, and at least one byte so that the loop advances.
            // E2 82 41 gives one replacement for the first two bytes and keeps the "A"; C0 AF
            // gives two, as neither byte can lead.
            i += good == 0 ? 1 : good;
        }
    }
    return out;
}
