/*
 * Converts between bytes and Base64 text. Tables built at compile time from the alphabet map a
 * character to its 6-bit value, and four more hold that value already shifted to its place in a
 * group. The decoder uses the shifted tables to take clean groups of four in one step and drops to
 * single characters where something else turns up. The encoder indexes the alphabet directly.
 */
#include "mp2string/Base64.h"

#include <array>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Must stay a multiple of 4: the encoder advances its column by whole groups and breaks the line
// on an exact match. One line holds 57 input bytes.
constexpr int kLineLength = 76;

// Character -> 6-bit value, -1 outside the alphabet.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
    std::array<int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}
constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

// The same values already shifted to their place in a group of four; any
// character outside the alphabet sets bits above the 24 of a group.
constexpr uint32_t kInvalidGroup = 0xFF000000u;
// The largest valid entry, 63 << 18 = 0xFC0000, stays below the marker bits, so one test on the OR
// of four entries finds a bad character in any place.
constexpr std::array<uint32_t, 256> MakeShiftedTable(int shift) {
    std::array<uint32_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<size_t>(c)] = kDecode[static_cast<size_t>(c)] < 0
                                            ? kInvalidGroup
                                            : static_cast<uint32_t>(kDecode[static_cast<size_t>(c)]) << shift;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kDecode0 = MakeShiftedTable(18);
constexpr std::array<uint32_t, 256> kDecode1 = MakeShiftedTable(12);
constexpr std::array<uint32_t, 256> kDecode2 = MakeShiftedTable(6);
constexpr std::array<uint32_t, 256> kDecode3 = MakeShiftedTable(0);

}  // namespace

unsigned char* Base64Decode(const char* text, int& length) {
    const size_t n = (text == nullptr || length < 0) ? 0 : static_cast<size_t>(length);
    // Four characters give at most three bytes, so this is always enough and the byte after the
    // result stays zero.
    auto* out = static_cast<unsigned char*>(std::calloc(n + 1, 1));
    if (out == nullptr) return nullptr;
    // Cleared only once n is taken; after a failed allocation the caller's value is left as it
    // was.
    length = 0;
    if (n == 0 || text[0] == '=') return out;

    const auto* in = reinterpret_cast<const unsigned char*>(text);
    size_t o = 0;
    uint32_t bits = 0;
    int pending = 0;  // decoded characters of the current group
    bool afterDecoded = false;
    size_t i = 0;
    while (i < n) {
        // A group already begun must be finished one character at a time, or the fast loop would
        // start in its middle.
        if (pending == 0) {
            // Whole groups of alphabet characters: the common case.
            bool any = false;
            while (n - i >= 4) {
                // "TWFu" gives 19, 22, 5 and 46, together 0x4D616E, the bytes of "Man".
                const uint32_t v = kDecode0[in[i]] | kDecode1[in[i + 1]] | kDecode2[in[i + 2]] | kDecode3[in[i + 3]];
                // Nothing of this group is consumed yet; the code below reads it again character
                // by character.
                if (v & kInvalidGroup) break;
                out[o] = static_cast<unsigned char>(v >> 16);
                out[o + 1] = static_cast<unsigned char>(v >> 8);
                out[o + 2] = static_cast<unsigned char>(v);
                o += 3;
                i += 4;
                any = true;
            }
            if (any) afterDecoded = true;
            if (i >= n) break;
        }
        const unsigned char ch = in[i++];
        const int v = kDecode[ch];
        if (v >= 0) {
            bits = bits << 6 | static_cast<uint32_t>(v);
            if (++pending == 4) {
                out[o++] = static_cast<unsigned char>(bits >> 16);
                out[o++] = static_cast<unsigned char>(bits >> 8);
                out[o++] = static_cast<unsigned char>(bits);
                pending = 0;
                bits = 0;
            }
            afterDecoded = true;
        } else if (ch == '=' && afterDecoded) {
            break;
        } else {
            // A skipped character also cancels the stop: in "TQ", line break, "==", both "=" are
            // passed over.
            afterDecoded = false;
        }
    }
    // Two characters left over carry 12 bits, one byte and 4 spare bits; three carry 18, two bytes
    // and 2 spare. "TQ==" leaves 1232, and 1232 >> 4 is 77, "M". A single one has too few bits for
    // a byte and is dropped.
    if (pending == 2) {
        out[o++] = static_cast<unsigned char>(bits >> 4);
    } else if (pending == 3) {
        out[o++] = static_cast<unsigned char>(bits >> 10);
        out[o++] = static_cast<unsigned char>(bits >> 2);
    }
    length = static_cast<int>(o);
    return out;
}

char* Base64Encode(const void* bytes, int count) {
    const size_t n = (bytes == nullptr || count < 0) ? 0 : static_cast<size_t>(count);
    const size_t chars = 4 * n / 3;
    // The rounded-down count can miss up to three characters of the padded group; the 11 covers
    // them and the final NUL, which calloc supplies. For 58 bytes, 77 + 2 + 11 = 90 are allocated
    // and 83 used.
    auto* out = static_cast<char*>(std::calloc(chars + 2 * (chars / kLineLength) + 11, 1));
    if (out == nullptr) return nullptr;

    const auto* in = static_cast<const unsigned char*>(bytes);
    char* p = out;
    int column = 0;
    size_t i = 0;
    for (; n - i >= 3; i += 3) {
        const uint32_t v = static_cast<uint32_t>(in[i]) << 16 | static_cast<uint32_t>(in[i + 1]) << 8 | in[i + 2];
        p[0] = kAlphabet[v >> 18];
        p[1] = kAlphabet[(v >> 12) & 63];
        p[2] = kAlphabet[(v >> 6) & 63];
        p[3] = kAlphabet[v & 63];
        p += 4;
        column += 4;
        if (column == kLineLength) {
            *p++ = '\r';
            *p++ = '\n';
            column = 0;
        }
    }
    if (n - i == 1) {
        const uint32_t v = static_cast<uint32_t>(in[i]) << 16;
        *p++ = kAlphabet[v >> 18];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = '=';
        *p++ = '=';
    } else if (n - i == 2) {
        const uint32_t v = static_cast<uint32_t>(in[i]) << 16 | static_cast<uint32_t>(in[i + 1]) << 8;
        *p++ = kAlphabet[v >> 18];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = kAlphabet[(v >> 6) & 63];
        *p++ = '=';
    }
    return out;
}
