#include "mp2string/mp2string.h"

namespace {

// Matches the token at `p` (not '*') against the byte `c`. Sets `next` to the
// pattern position behind the token. A set that is never closed fails: it
// would consume no byte and could not reach the end of the text.
bool MatchToken(const char* p, char c, const char** next) {
    if (*p == '?') {
        *next = p + 1;
        return true;
    }
    if (*p != '[') {
        *next = p + 1;
        return *p == c;
    }
    const char* q = p + 1;
    bool negate = false;
    if (*q == '^') {
        negate = true;
        ++q;
    }
    const char* close = q;
    while (*close != '\0' && *close != ']') ++close;
    if (*close == '\0') return false;
    *next = close + 1;

    bool member = false;
    for (const char* m = q; m < close && !member;) {
        if (m[1] == '-' && m + 2 < close) {
            // Ranges compare as signed bytes: 0x80 and above sort below ASCII.
            const auto low = static_cast<signed char>(m[0]);
            const auto high = static_cast<signed char>(m[2]);
            const auto value = static_cast<signed char>(c);
            member = low <= value && value <= high;
            m += 3;
        } else {
            member = *m == c;
            ++m;
        }
    }
    return member != negate;
}

}  // namespace

int WildcardMatch(const char* text, const char* pattern) {
    if (text == nullptr || pattern == nullptr) return 0;
    const char* t = text;
    const char* p = pattern;
    // Only the last "*" needs a retry point: every other token takes exactly
    // one byte, so the match runs in O(len(text) * len(pattern)).
    const char* starPattern = nullptr;
    const char* starText = nullptr;
    for (;;) {
        if (*p == '*') {
            while (*p == '*') ++p;
            if (*p == '\0') return 1;
            // More pattern follows: the suffix it is tried on must keep at
            // least one byte, and an empty rest has none.
            if (*t == '\0') return 0;
            starPattern = p;
            starText = t;
            continue;
        }
        const char* next = nullptr;
        if (*p == '\0') {
            if (*t == '\0') return 1;
        } else if (*t != '\0' && MatchToken(p, *t, &next)) {
            p = next;
            ++t;
            continue;
        }
        if (starPattern == nullptr) return 0;
        ++starText;
        if (*starText == '\0') return 0;  // a suffix must keep at least one byte
        t = starText;
        p = starPattern;
    }
}
