/*
 * Measures UTF-8 texts and tests or cuts them against the field table, with TextLength as the
 * shared measure, so that testing and cutting agree on length.
 */
#include "gui/logic/InputLimits.h"

#include "registry/Utf.h"

#include <string>

namespace gui {

std::size_t TextLength(std::string_view utf8, ELimitUnit unit) {
    if (unit == ELimitUnit::Utf8Bytes) return utf8.size();
    // The store's own conversion: std::wstring holds code points on Linux,
    // which would count a character outside the BMP once.
    return winreg::detail::Utf8ToUtf16(utf8).size();
}

bool FitsField(EField field, std::string_view utf8) {
    const FieldLimit& limit = LimitOf(field);
    // The explicit length 3 keeps the NUL in the searched set.
    if (!limit.multiLine && utf8.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
    return TextLength(utf8, limit.unit) <= limit.limit;
}

std::string StripLineBreaks(std::string_view utf8) {
    std::string kept;
    kept.reserve(utf8.size());
    for (char c : utf8) {
        if (c != '\r' && c != '\n' && c != '\0') kept += c;
    }
    return kept;
}

std::string CutToField(EField field, std::string_view utf8) {
    const FieldLimit& limit = LimitOf(field);
    if (TextLength(utf8, limit.unit) <= limit.limit) return std::string(utf8);
    std::size_t end = 0;
    while (end < utf8.size()) {
        // Continuation bytes join their lead byte, so no character is split. Under a limit of 3
        // UTF-16 units, "ab" plus a character outside the BMP counts 4 and is cut to "ab".
        std::size_t next = end + 1;
        while (next < utf8.size() && (static_cast<unsigned char>(utf8[next]) & 0xC0) == 0x80) ++next;
        if (TextLength(utf8.substr(0, next), limit.unit) > limit.limit) break;
        end = next;
    }
    return std::string(utf8.substr(0, end));
}

}  // namespace gui
