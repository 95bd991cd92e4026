/*
 * Converts HTTP date text to seconds since the epoch by matching it against a small strptime-like
 * format. ParseHttpDate cuts the value out of a header line, ParseHttpDateValue picks the format
 * from its length alone, Match fills a BrokenDown, and DaysFromCivil turns the date into a day
 * count. The matchers share one position that moves forward and is not put back on failure, so a
 * failed conversion ends the whole parse. The failure result 0 is also the value of the epoch
 * itself, so callers cannot tell the two apart.
 */
#include "support/HttpDate.h"

#include <cstddef>
#include <string_view>

namespace {

// Names must be lower case, because MatchesAt folds only the text. A month's place in its table
// becomes tm.month.
constexpr const char* kDayNames[] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};
constexpr const char* kMonthNames[] = {"january", "february", "march",     "april",   "may",      "june",
                                       "july",    "august",   "september", "october", "november", "december"};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Case-insensitive match of the first `length` letters of `name` at `at`.
bool MatchesAt(const std::string& text, size_t at, const char* name, size_t length) {
    // `at` never passes text.size() here, so the subtraction cannot wrap.
    if (text.size() - at < length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (Lower(text[at + i]) != name[i]) return false;
    }
    return true;
}

// A full name or its three-letter abbreviation, full names first.
template <size_t N>
bool MatchName(const std::string& text, size_t& at, const char* const (&names)[N], int& index) {
    // The short form must wait: "sun" would match "Sunday," and leave "day" to fail against the
    // comma.
    for (size_t i = 0; i < N; ++i) {
        const std::string_view name(names[i]);
        if (MatchesAt(text, at, names[i], name.size())) {
            at += name.size();
            index = static_cast<int>(i);
            return true;
        }
    }
    for (size_t i = 0; i < N; ++i) {
        if (MatchesAt(text, at, names[i], 3)) {
            at += 3;
            index = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

// One to `maxDigits` digits within [low, high].
bool MatchNumber(const std::string& text, size_t& at, int maxDigits, int low, int high, int& value) {
    if (at >= text.size() || !IsDigit(text[at])) return false;
    value = 0;
    // Stopping at maxDigits leaves further digits to the next format character. At most four are
    // asked for, so `value` cannot overflow.
    for (int n = 0; n < maxDigits && at < text.size() && IsDigit(text[at]); ++n) value = value * 10 + (text[at++] - '0');
    return value >= low && value <= high;
}

struct BrokenDown {
    int year = 0;  // since 1900
    int month = 0;  // 0..11
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The strptime conversions the three forms use; the whole text must match.
bool Match(const std::string& text, const char* format, BrokenDown& tm) {
    size_t at = 0;
    int ignored = 0;
    for (const char* f = format; *f != '\0'; ++f) {
        if (*f == ' ') {
            while (at < text.size() && IsSpace(text[at])) ++at;
            continue;
        }
        if (*f != '%') {
            if (at >= text.size() || text[at] != *f) return false;
            ++at;
            continue;
        }
        ++f;
        bool ok = false;
        switch (*f) {
        case 'a':
        case 'A':
            // The weekday must be a known name, but is not checked against the date.
            ok = MatchName(text, at, kDayNames, ignored);
            break;
        case 'b':
            ok = MatchName(text, at, kMonthNames, tm.month);
            break;
        case 'd':
            ok = MatchNumber(text, at, 2, 1, 31, tm.day);
            break;
        case 'T':
            // Each bounds check must come before its read. Seconds up to 61 admit leap seconds;
            // 23:59:60 converts to the following midnight.
            ok = MatchNumber(text, at, 2, 0, 23, tm.hour) && at < text.size() && text[at++] == ':' &&
                 MatchNumber(text, at, 2, 0, 59, tm.minute) && at < text.size() && text[at++] == ':' &&
                 MatchNumber(text, at, 2, 0, 61, tm.second);
            break;
        case 'Y': {
            int year = 0;
            ok = MatchNumber(text, at, 4, 0, 9999, year);
            tm.year = year - 1900;
            break;
        }
        case 'y': {
            int year = 0;
            ok = MatchNumber(text, at, 2, 0, 99, year);
            // 69 to 99 mean the 1900s and 00 to 68 the 2000s: "94" stays 94 (1994), "25" becomes
            // 125 (2025).
            tm.year = year < 69 ? year + 100 : year;
            break;
        }
        default:
            return false;
        }
        if (!ok) return false;
    }
    return at == text.size();
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian); a day
// beyond the month's end simply runs into the next month.
int64_t DaysFromCivil(int64_t year, int month /* 1..12 */, int day) {
    // Years are counted from March, which puts the leap day last. For 1994-11-06: era 4, yearOfEra
    // 394, dayOfYear 250, dayOfEra 144155, result 9075.
    year -= month <= 2 ? 1 : 0;
    // The -399 rounds down for negative years: January of year 0 becomes year -1, which belongs to
    // era -1.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace

int64_t ParseHttpDateValue(const std::string& value) {
    // The third form has at least 30 characters with a full weekday name and a two-digit day, so
    // it does not collide with 29.
    const char* format = value.size() == 29   ? "%a, %d %b %Y %T GMT"
                         : value.size() == 24 ? "%a %b %d %T %Y"
                                              : "%A, %d-%b-%y %T GMT";
    BrokenDown tm;
    if (!Match(value, format, tm)) return 0;
    const int64_t days = DaysFromCivil(tm.year + 1900, tm.month + 1, tm.day);
    return days * 86400 + tm.hour * 3600 + tm.minute * 60 + tm.second;
}

int64_t ParseHttpDate(const std::string& line) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return 0;
    const size_t begin = line.find_first_not_of(' ', colon + 1);
    // The line end must go, since the length selects the format. For "Date: \r\n" `begin` is 6 and
    // `end` is the colon at 4, which the next check turns into 0.
    const size_t end = line.find_last_not_of(" \r\n");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return 0;
    return ParseHttpDateValue(line.substr(begin, end + 1 - begin));
}
