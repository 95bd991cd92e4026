/*
 * Reads leading decimal numbers from text and fits them into narrower fields without wrapping.
 * ReadDigits does the scanning for every reader here and reports magnitude, sign and overflow
 * separately; each reader then applies its own range. Counters are clamped, ids outside their
 * range are refused, and the signed readers keep the minus sign. The saturating helpers at the end
 * hold sums and products to the limits of their type.
 */
#include "report/WireNumbers.h"

#include "core/Logger.h"
#include "support/StringHelpers.h"

#include <limits>
#include <string>

namespace {

constexpr uint64_t kCounterMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The magnitude is kept apart from the sign, so "-5" is value 5 with negative set. Without digits,
// value stays 0 and only any tells that from a real "0".
struct Digits {
    uint64_t value = 0;
    bool any = false;
    bool negative = false;
    bool overflow = false;  // beyond 64 bits
};

// The leading decimal number as the standard conversion finds it.
Digits ReadDigits(std::string_view text) {
    Digits digits;
    size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) ++at;
    // One sign at most is taken: "+-5" stops at the minus and has no digits.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        digits.negative = text[at] == '-';
        ++at;
    }
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        digits.any = true;
        const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
        // Tests before multiplying, since the product itself could wrap. At 1844674407370955161 a
        // next digit of 5 still fits, giving exactly the 64-bit maximum; a 6 does not. Once
        // overflowed, the value stays at the maximum and later digits land here again.
        if (digits.value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
            digits.overflow = true;
            digits.value = std::numeric_limits<uint64_t>::max();
        } else if (!digits.overflow) {
            digits.value = digits.value * 10 + digit;
        }
    }
    return digits;
}

}  // namespace

WireCounter ParseWireCounter(std::string_view text) {
    const Digits digits = ReadDigits(text);
    if (!digits.any) return {};
    // Comes before the overflow test, so a huge negative number counts as negative, not saturated.
    // "-0" passes on as a plain 0.
    if (digits.negative && digits.value != 0) return {0, EWireNumber::kNegative};
    if (digits.overflow || digits.value > kCounterMax) return {static_cast<int64_t>(kCounterMax), EWireNumber::kSaturated};
    return {static_cast<int64_t>(digits.value), EWireNumber::kNumber};
}

int64_t ReadWireCounter(std::string_view text, const char* what) {
    const WireCounter counter = ParseWireCounter(text);
    if (counter.state == EWireNumber::kNegative) {
        LOG("[WARNING] %s \"%s\" is negative: counted as 0\n", what, EscapedExcerpt(std::string(text), 40).c_str());
    } else if (counter.state == EWireNumber::kSaturated) {
        LOG("[WARNING] %s \"%s\" is too large: counted as %lld\n", what, EscapedExcerpt(std::string(text), 40).c_str(),
            static_cast<long long>(counter.value));
    }
    return counter.value;
}

std::optional<int32_t> ReadWireId(std::string_view text, const char* what) {
    const Digits digits = ReadDigits(text);
    // Text without digits gives id 0 and no log line, so callers cannot tell it from a sent "0".
    if (!digits.any) return 0;
    if (digits.negative && digits.value != 0) {
        LOG("[WARNING] %s \"%s\" is negative: refused\n", what, EscapedExcerpt(std::string(text), 40).c_str());
        return std::nullopt;
    }
    if (digits.overflow || digits.value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        LOG("[WARNING] %s \"%s\" is out of range: refused\n", what, EscapedExcerpt(std::string(text), 40).c_str());
        return std::nullopt;
    }
    return static_cast<int32_t>(digits.value);
}

int64_t LeadingInt64(std::string_view text) {
    const Digits digits = ReadDigits(text);
    // The lowest int64_t has a magnitude one above kCounterMax, so it takes this branch and still
    // comes out exact. What remains can be negated without overflow.
    if (digits.overflow || digits.value > kCounterMax) {
        return digits.negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    const int64_t value = static_cast<int64_t>(digits.value);
    return digits.negative ? -value : value;
}

std::optional<int32_t> LeadingInt32(std::string_view text) {
    // Asked separately because LeadingInt64 returns 0 both for "0" and for text without digits.
    if (!ReadDigits(text).any) return std::nullopt;
    const int64_t value = LeadingInt64(text);
    // Values clamped by LeadingInt64 lie far outside 32 bits, so they are refused here too.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // A signed sum overflows only when both operands have the same sign, so the sign of b alone
    // picks the limit.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
    uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<uint64_t>::max() : sum;
}

uint64_t SaturatingMultiply(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    // Unsigned operands can only overflow upwards, so one limit is enough.
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<uint64_t>::max() : product;
}
