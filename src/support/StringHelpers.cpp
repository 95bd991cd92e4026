/*
 * Cuts, trims, splits and formats narrow strings byte by byte, without consulting the locale. Case
 * conversion changes ASCII letters alone, so multi-byte UTF-8 sequences pass through intact. The
 * trimming functions all come down to TrimRight and TrimLeft, where a null set leaves the text as
 * it is. No function keeps state between calls.
 */
#include "support/StringHelpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

}  // namespace

std::string Utf8Substr(const std::string& text, size_t& start, size_t& count) {
    const size_t size = text.size();
    // A start past the end yields the empty text rather than an exception.
    if (start > size) start = size;
    while (start < size && IsContinuation(static_cast<unsigned char>(text[start]))) ++start;
    // Comparing with the room left, not adding first, keeps a huge count such as npos from
    // overflowing. A cut inside a character moves back: two bytes of "a" plus a two-byte letter
    // become one. A count smaller than the first character shrinks to 0 and gives an empty text.
    if (count <= size - start) {
        while (count > 0 && start + count < size && IsContinuation(static_cast<unsigned char>(text[start + count]))) {
            --count;
        }
    } else {
        count = size - start;
    }
    return text.substr(start, count);
}

std::string Utf8Substr(const std::string& text, const size_t& start, const size_t& count) {
    size_t s = start;
    size_t c = count;
    // The non-const locals select the overload above; passing the const references on would make
    // this function call itself.
    return Utf8Substr(text, s, c);
}

void ToLower(std::string& text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

void TrimRight(std::string& text, const char* set) {
    if (set == nullptr) return;
    const size_t last = text.find_last_not_of(set);
    if (last == std::string::npos) {
        text.clear();
    } else {
        text.erase(last + 1);
    }
}

void TrimLeft(std::string& text, const char* set) {
    if (set == nullptr) return;
    const size_t first = text.find_first_not_of(set);
    if (first == std::string::npos) {
        text.clear();
    } else {
        text.erase(0, first);
    }
}

void Trim(std::string& text, const char* set) {
    TrimRight(text, set);
    TrimLeft(text, set);
}

void TrimWhitespace(std::string& text) { Trim(text, " \r\n\t"); }

std::string TrimmedWhitespace(std::string text) {
    TrimWhitespace(text);
    return text;
}

void EraseAll(std::string& text, const std::string& what) {
    if (what.empty()) return;  // nothing to remove; searching for "" would never end
    // After a removal at `at` the text before it holds no occurrence, so a new
    // one can start at most what.size() - 1 bytes earlier.
    size_t at = text.find(what);
    while (at != std::string::npos) {
        text.erase(at, what.size());
        // For "ab" in "aabb" the first removal is at 1, the search resumes at 0 and finds the new
        // "ab". The test keeps the subtraction from wrapping near the start.
        at = text.find(what, at >= what.size() - 1 ? at - (what.size() - 1) : 0);
    }
}

void Split(const std::string& text, std::vector<std::string>& fields, const char* delimiters, bool keepEmpty) {
    // `text` must not be an element of `fields`, as it would be destroyed here before it is read.
    fields.clear();
    if (delimiters == nullptr) delimiters = "";
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find_first_of(delimiters, begin);
        const size_t stop = end == std::string::npos ? text.size() : end;
        // After a trailing delimiter `begin` equals text.size(), which is still a valid start, so
        // "a," gives "a" and an empty field with keepEmpty.
        if (keepEmpty || stop > begin) fields.emplace_back(text, begin, stop - begin);
        if (end == std::string::npos) break;
        begin = end + 1;
    }
}

std::string UIntToString(uint32_t value) {
    // Ten digits and the terminator are the longest result.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%u", static_cast<unsigned>(value));
    return buffer;
}

std::string EscapedExcerpt(const std::string& bytes, size_t limit) {
    static const char kHex[] = "0123456789ABCDEF";
    const size_t shown = std::min(bytes.size(), limit);
    std::string text;
    text.reserve(shown + 16);
    for (size_t i = 0; i < shown; ++i) {
        // Unsigned, so that the shift below gives an index from 0 to 15 for bytes over 0x7F too.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\\') {
            text += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            text += "\\x";
            text += kHex[c >> 4];
            text += kHex[c & 0x0F];
        }
    }
    // The limit counts source bytes; escaping can make the shown part up to four times as long.
    if (shown < bytes.size()) text += "... (" + std::to_string(bytes.size() - shown) + " more bytes)";
    return text;
}
