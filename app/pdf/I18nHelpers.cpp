/*
 * Keeps one table of report locales and builds on it the joining of lists, the search for line
 * breaks and the formatting of dates. A caller picks a locale by language code and hands it back
 * later; list and line-break calls then find its entry by comparing locales, falling back to
 * English. ICU's break and date objects are kept for reuse: line breakers per thread, as each
 * carries a text and a position, date formatters for the whole process behind one mutex. When ICU
 * cannot make one of them, callers get a fallback or an empty result.
 */
#include "pdf/I18nHelpers.h"

#include "core/Logger.h"
#include "report/ReportMessages.h"

#include <boost/locale/generator.hpp>
#include <boost/locale/info.hpp>
#include <boost/locale/localization_backend.hpp>

#include <unicode/brkiter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace {

struct LanguageSpec {
    const char* code;
    const char* localeName;
    // A function and not an object, so that the ICU locale is made when the table is built, not
    // during static initialisation.
    icu::Locale (*icuLocale)();
};

// Table order is part of the lookups' behaviour: "ja" comes first.
const LanguageSpec kLanguages[] = {
    {"ja", "ja.utf8", [] { return icu::Locale::getJapanese(); }},
    {"en", "en.utf8", [] { return icu::Locale::getEnglish(); }},
};

LocaleTable BuildLocaleTable() {
    LocaleTable table;
    // A copy of the global manager: choosing ICU here leaves the process-wide setting alone. The
    // word boundaries used for cover titles need the ICU backend.
    boost::locale::localization_backend_manager manager = boost::locale::localization_backend_manager::global();
    manager.select("icu");
    boost::locale::generator generator(manager);
    generator.add_messages_path(".");
    generator.add_messages_domain(kReportMessageDomain);
    for (const LanguageSpec& language : kLanguages) {
        const std::locale locale = generator(language.localeName);
        // Both locale members are copies of one generated object, so either of them compares equal
        // to the entry's locale in later lookups.
        table.push_back(LocaleTableEntry{language.icuLocale(), CTimeLocale{language.code, locale}, locale,
                                         language.code});
    }
    return table;
}

const LocaleTableEntry& EnglishEntry() {
    const LocaleTable& table = GetLocaleTable();
    // Dereferenced without a check for the end, so the "en" row must stay in kLanguages; the
    // lookups fall back on it.
    return *FindLocaleEntry(table.begin(), table.end(), "en");
}

// Wall-clock fields as seconds since the epoch, read back in GMT so that no
// zone or daylight-saving shift applies.
std::time_t WallClockSeconds(const struct tm& time) {
    // timegm normalises the struct it is given, so it works on a copy and the caller's fields stay
    // as they are. Midnight of January 2, 1970 gives 86400 in every time zone.
    struct tm copy = time;
    copy.tm_isdst = 0;
    return timegm(&copy);
}

}  // namespace

const LocaleTable& GetLocaleTable() {
    static const LocaleTable table = BuildLocaleTable();
    return table;
}

LocaleTable::const_iterator FindLocaleEntry(LocaleTable::const_iterator first, LocaleTable::const_iterator last,
                                            const std::string& code) {
    return std::find_if(first, last, [&](const LocaleTableEntry& entry) { return entry.code == code; });
}

const std::locale& GetLocaleForLanguage(const std::string& code) {
    const LocaleTable& table = GetLocaleTable();
    const auto entry = FindLocaleEntry(table.begin(), table.end(), code);
    return entry != table.end() ? entry->locale : EnglishEntry().locale;
}

const LocaleTableEntry& GetLocaleEntryForLanguage(const std::locale& locale) {
    for (const LocaleTableEntry& entry : GetLocaleTable()) {
        if (entry.locale == locale) return entry;
    }
    return EnglishEntry();
}

const CTimeLocale& GetTimeLocaleForLanguage(const std::locale& locale) {
    return GetLocaleEntryForLanguage(locale).timeLocale;
}

LocaleListFormatter CreateListFormatter(const std::locale& locale) {
    const LocaleTableEntry& entry = GetLocaleEntryForLanguage(locale);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(entry.icuLocale, status));
    if (U_FAILURE(status)) {
        // A null formatter is a valid state: FormatList then joins the items itself.
        formatter.reset();
        LOG("Error: Could not create ICU ListFormatter: %d\n", static_cast<int>(status));
    }
    return LocaleListFormatter(std::move(formatter), locale);
}

std::string FormatList(const LocaleListFormatter& formatter, const std::vector<std::string>& items,
                       const std::string& emptyText) {
    if (items.empty()) return emptyText;
    if (const icu::ListFormatter* icuFormatter = formatter.GetFormatter()) {
        std::vector<icu::UnicodeString> parts;
        parts.reserve(items.size());
        for (const std::string& item : items) parts.push_back(icu::UnicodeString::fromUTF8(item));
        icu::UnicodeString joined;
        UErrorCode status = U_ZERO_ERROR;
        icuFormatter->format(parts.data(), static_cast<int32_t>(parts.size()), joined, status);
        // A failed format call falls through to the translated separators below, just as a missing
        // formatter does.
        if (U_SUCCESS(status)) {
            std::string result;
            joined.toUTF8String(result);
            return result;
        }
    }
    const std::locale& locale = formatter.GetLocale();
    std::string result;
    for (std::size_t i = 0; i < items.size(); ++i) {
        result += items[i];
        if (i + 1 == items.size()) break;
        // Only from three items on does the last separator differ. For a, b, c the first pass adds
        // ", " and the second, where i + 2 is 3, adds ", and "; two items are joined with the
        // plain comma.
        const bool beforeLast = items.size() >= 3 && i + 2 == items.size();
        result += beforeLast ? TranslateReportMessage("fallback list formatting", ", and ", locale)
                             : TranslateReportMessage("fallback list formatting", ", ", locale);
    }
    return result;
}

namespace {

// The line-break rules of a report language. Japanese breaks strictly: no
// line begins with a small kana or a prolonged sound mark (the default,
// loose rules allow it).
icu::Locale LineBreakLocale(const std::locale& locale) {
    const LocaleTableEntry& entry = GetLocaleEntryForLanguage(locale);
    if (entry.code == "ja") return icu::Locale("ja@lb=strict");
    return entry.icuLocale;
}

// One line-break analyser per language and thread, made on first use.
icu::BreakIterator* LineBreaker(const std::locale& locale) {
    // A break iterator holds its current text and position, so two threads must not share one. The
    // key is the full ICU name, which includes the strict line-break keyword for Japanese.
    thread_local std::map<std::string, std::unique_ptr<icu::BreakIterator>> breakers;
    const icu::Locale icuLocale = LineBreakLocale(locale);
    const std::string name = icuLocale.getName();
    auto found = breakers.find(name);
    if (found == breakers.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> breaker(icu::BreakIterator::createLineInstance(icuLocale, status));
        // The null is stored too, so a failed creation is not tried again in this thread; the
        // search then reports no break.
        if (U_FAILURE(status)) breaker.reset();
        found = breakers.emplace(name, std::move(breaker)).first;
    }
    return found->second.get();
}

}  // namespace

int FindWordBoundary(const std::string& text, int offset, const std::locale& locale) {
    // Tested before the zero case, so an empty text gives -1 even for offset 0.
    if (offset >= static_cast<int>(text.size())) return -1;
    if (offset <= 0) return 0;
    icu::BreakIterator* breaker = LineBreaker(locale);
    if (breaker == nullptr) return 0;
    // Over the UTF-8 bytes themselves, so the boundaries are byte offsets.
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return 0;
    breaker->setText(utext, status);
    int boundary = 0;
    // In "ab cd ef" lines may break at 3, 6 and 8. Offset 5 finds 6 and steps back to 3; offset 6
    // finds 6 itself and also gives 3, which keeps the result strictly before the offset. Offset 3
    // steps back to the start of the text, which counts as no break.
    if (U_SUCCESS(status)) {
        // The first boundary at or after the offset, then the one before it.
        const int32_t at = breaker->following(offset - 1);
        const int32_t before = at != icu::BreakIterator::DONE ? breaker->previous() : breaker->preceding(offset);
        if (before != icu::BreakIterator::DONE && before > 0) boundary = before;
    }
    // The analyser keeps no reference to the text once given another.
    breaker->setText(icu::UnicodeString());
    utext_close(utext);
    return boundary;
}

namespace {

// What a date text looks like; each has one ICU pattern per language.
enum class DateText { kDateTime, kLongDate };

// The ICU formatter Boost.Locale would make for the text's manipulators,
// made once per language and text instead of once per call: its date-time
// formatter with the pattern applied, in GMT.
class CDateFormatters {
public:
    std::string Format(const CTimeLocale& timeLocale, DateText text, std::time_t seconds) {
        const auto& info = std::use_facet<boost::locale::info>(timeLocale.locale);
        std::string key = info.language() + "_" + info.country() + "@" + info.variant();
        key += text == DateText::kDateTime ? "|datetime" : "|longdate";
        // Held through the formatting as well as the lookup, because an ICU date formatter changes
        // its internal calendar while it formats.
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_formatters.find(key);
        if (found == m_formatters.end()) {
            found = m_formatters
                        .emplace(key, Create(icu::Locale(info.language().c_str(), info.country().c_str(),
                                                         info.variant().c_str()),
                                             text))
                        .first;
        }
        // A formatter that could not be made stays in the map as null, so later calls return an
        // empty text without trying again.
        if (found->second == nullptr) return {};
        icu::UnicodeString formatted;
        // ICU counts in milliseconds held in a double: 86400 seconds become 86400000.
        found->second->format(static_cast<UDate>(static_cast<double>(seconds) * 1000.0), formatted);
        std::string out;
        formatted.toUTF8String(out);
        return out;
    }

private:
    static icu::UnicodeString Pattern(icu::DateFormat* format, const char* fallback) {
        // Takes over the formatter passed in, which may be null; the cast then fails and the
        // fallback pattern is used.
        std::unique_ptr<icu::DateFormat> owned(format);
        icu::UnicodeString pattern;
        if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(owned.get())) {
            simple->toPattern(pattern);
        } else {
            pattern = icu::UnicodeString(fallback, -1, US_INV);
        }
        return pattern;
    }

    static std::unique_ptr<icu::SimpleDateFormat> Create(const icu::Locale& locale, DateText text) {
        icu::UnicodeString pattern;
        if (text == DateText::kDateTime) {
            // "%x %X": the medium date, a quoted blank, the medium time.
            pattern = Pattern(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale), "YYYY-MM-dd");
            pattern += UNICODE_STRING_SIMPLE("' '");
            pattern += Pattern(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale), "HH:mm:ss");
        } else {
            // With no pattern to fall back on, a failure here leaves the pattern empty and Create
            // returns null.
            pattern = Pattern(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, locale), "");
        }
        std::unique_ptr<icu::DateFormat> base(
            icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium, locale));
        auto* simple = dynamic_cast<icu::SimpleDateFormat*>(base.get());
        if (simple == nullptr || pattern.isEmpty()) return nullptr;
        // Given up only after the checks, so that on the early return the base pointer still frees
        // the object.
        base.release();
        std::unique_ptr<icu::SimpleDateFormat> format(simple);
        format->applyPattern(pattern);
        // Must match timegm in WallClockSeconds: seconds made as GMT and shown in another zone
        // would move the hour and perhaps the day. The formatter takes ownership of the zone.
        format->adoptTimeZone(icu::TimeZone::createTimeZone(UNICODE_STRING_SIMPLE("GMT")));
        return format;
    }

    std::mutex m_mutex;
    std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> m_formatters;
};

CDateFormatters& DateFormatters() {
    // Never deleted, so code that runs during static destruction can still format dates.
    static CDateFormatters* formatters = new CDateFormatters;  // used until the process ends
    return *formatters;
}

}  // namespace

std::string FormatDateTime(const struct tm& time, const CTimeLocale& timeLocale) {
    return DateFormatters().Format(timeLocale, DateText::kDateTime, WallClockSeconds(time));
}

std::string FormatLongDate(const struct tm& time, const CTimeLocale& timeLocale) {
    // The weekday comes from the computed seconds, not from tm_wday, which timegm ignores. Days
    // out of range roll over: February 30, 2026 is shown as March 2.
    return DateFormatters().Format(timeLocale, DateText::kLongDate, WallClockSeconds(time));
}
