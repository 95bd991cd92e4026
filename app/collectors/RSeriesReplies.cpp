/*
 * Reads numbers and a name out of single reply lines by plain index scanning. The number readers
 * skip leading blanks and share ParseDigits, which stops at the first non-digit and refuses a
 * value above the caller's limit.
 */
#include "collectors/RSeriesReplies.h"

#include "support/StringHelpers.h"

#include <cctype>
#include <limits>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Digits from `at` as an unsigned number no greater than `limit`.
bool ParseDigits(const std::string& text, size_t at, uint64_t limit, uint64_t& value) {
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
    uint64_t result = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
        // Tests before multiplying, so the result cannot wrap. With limit 4294967295 and result
        // 429496729, digit 5 passes, since 4294967290 / 10 is 429496729, while digit 6 gives
        // 429496728 and is refused.
        if (result > (limit - digit) / 10) return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

}  // namespace

bool ParseFileStamp(const std::string& text, uint64_t& stamp) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    return ParseDigits(text, at, std::numeric_limits<uint64_t>::max(), stamp);
}

bool ParseIconSerial(const std::string& reply, uint32_t& serial) {
    // Skips the "+ " of the reply; a shorter reply leaves nothing to read and ParseDigits returns
    // false.
    size_t at = 2;
    while (at < reply.size() && IsBlank(reply[at])) ++at;
    uint64_t value = 0;
    if (!ParseDigits(reply, at, std::numeric_limits<uint32_t>::max(), value)) return false;
    serial = static_cast<uint32_t>(value);
    return true;
}

bool ParseFeatureLevel(const std::string& reply, int& level) {
    if (reply.empty() || reply[0] != '+') return false;
    size_t at = 1;
    while (at < reply.size() && IsBlank(reply[at])) ++at;
    uint64_t value = 0;
    // A number too large for an int counts as no number: the level becomes 0 and the reply is
    // still accepted.
    level = ParseDigits(reply, at, static_cast<uint64_t>(std::numeric_limits<int>::max()), value)
                ? static_cast<int>(value)
                : 0;
    return true;
}

std::string ParseNameLine(const std::string& line) {
    const size_t first = line.find('=');
    if (first == std::string::npos) return std::string();
    const size_t second = line.find('=', first + 1);
    return TrimmedWhitespace(
        line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
}
