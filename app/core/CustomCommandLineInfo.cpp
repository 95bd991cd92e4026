/*
 * Turns the program's arguments into the fields of CCustomCommandLineInfo. ParseCommandLine strips
 * one switch character, ParseParam matches the prefix, and ParseDocumentId reads the number; a
 * later valid document id replaces an earlier one.
 */
#include "core/CustomCommandLineInfo.h"

#include <limits>

namespace {

constexpr std::string_view kConfigPrefix = "config";
constexpr std::string_view kServerPrefix = "server:";
constexpr std::string_view kDocIdPrefix = "docid:";

}  // namespace

bool ParseDocumentId(std::string_view text, int32_t& id) {
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        // Tested after every digit, so the 64-bit value cannot overflow however long the text is:
        // 2147483648 fails at its tenth digit.
        if (value > std::numeric_limits<int32_t>::max()) return false;
    }
    id = static_cast<int32_t>(value);
    return true;
}

void CCustomCommandLineInfo::ParseParam(const char* param, bool /*flag*/, bool /*last*/) {
    const std::string_view text(param != nullptr ? param : "");
    if (text.starts_with(kConfigPrefix)) {
        m_bConfig = true;
    } else if (text.starts_with(kServerPrefix)) {
        // Accepted; its text is not used.
    } else if (text.starts_with(kDocIdPrefix)) {
        // Set before the number is checked: a lone "docid:x" turns the filter on and leaves
        // m_docId at -1.
        m_bDocFilter = true;
        int32_t id = 0;
        if (ParseDocumentId(text.substr(kDocIdPrefix.size()), id)) m_docId = id;
    }
}

void ParseCommandLine(int argc, const char* const* argv, CCustomCommandLineInfo& info) {
    for (int i = 1; i < argc; ++i) {
        const char* param = argv[i];
        const bool flag = param[0] == '-' || param[0] == '/';
        info.ParseParam(flag ? param + 1 : param, flag, i + 1 == argc);
    }
}
