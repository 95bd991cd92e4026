#pragma once

// Locales of the report languages, list formatting, line-break search and
// date texts.
//
// The locale table holds one entry per report language ("ja", then "en"),
// built once on first use (safe when two threads ask at the same time) and
// read-only afterwards, so any thread may call these functions. Its
// std::locale objects are generated once: a locale generated again for the
// same name is a different locale and would not be found in the table, so
// callers pass around copies of the table's locales.
//
// Catalogues: "<current directory>/<lang>/LC_MESSAGES/messages.mo" of the
// domain "messages"; the start-up makes the program folder the current
// directory before the table is built. An id missing from a catalogue, or a
// missing catalogue, shows the id itself.
//
// Dates are formatted by ICU through the entry's std::locale, not by the C
// library's locales (which need generated system locales).

#include <unicode/listformatter.h>
#include <unicode/locid.h>

#include <ctime>
#include <locale>
#include <memory>
#include <string>
#include <vector>

// The date texts of one language.
struct CTimeLocale {
    std::string code;
    std::locale locale;
};

struct LocaleTableEntry {
    icu::Locale icuLocale;
    CTimeLocale timeLocale;
    std::locale locale;
    std::string code;
};

using LocaleTable = std::vector<LocaleTableEntry>;

// The table, built on the first call.
const LocaleTable& GetLocaleTable();

// The locale of the entry with exactly this code; "en" for any other code.
const std::locale& GetLocaleForLanguage(const std::string& code);
// The time locale of the entry whose locale equals `locale`; else "en".
const CTimeLocale& GetTimeLocaleForLanguage(const std::locale& locale);
// The entry whose locale equals `locale`; else the "en" entry.
const LocaleTableEntry& GetLocaleEntryForLanguage(const std::locale& locale);
// The first entry whose code equals `code` byte for byte, or `last`.
LocaleTable::const_iterator FindLocaleEntry(LocaleTable::const_iterator first, LocaleTable::const_iterator last,
                                            const std::string& code);

// An ICU list formatter (none when ICU could not make one) and the locale it
// was made for. Owns the formatter.
class LocaleListFormatter {
public:
    LocaleListFormatter(std::unique_ptr<icu::ListFormatter> formatter, const std::locale& locale)
        : m_pFormatter(std::move(formatter)), m_locale(locale) {}

    const icu::ListFormatter* GetFormatter() const { return m_pFormatter.get(); }
    const std::locale& GetLocale() const { return m_locale; }

private:
    std::unique_ptr<icu::ListFormatter> m_pFormatter;
    std::locale m_locale;
};

LocaleListFormatter CreateListFormatter(const std::locale& locale);
// Joins UTF-8 items into one part of a sentence ("a, b, and c" in English);
// no items give `emptyText`. Without an ICU formatter the items are joined
// with the translations of ", " and ", and " (context
// "fallback list formatting").
std::string FormatList(const LocaleListFormatter& formatter, const std::vector<std::string>& items,
                       const std::string& emptyText);

// The byte offset of the last line-break opportunity strictly before
// `offset` in the UTF-8 `text` (0 when there is none); -1 when `offset` is at
// or beyond the end of the text.
int FindWordBoundary(const std::string& text, int offset, const std::locale& locale);

// Date and time of a broken-down local time as wall-clock fields, no time zone
// applied: the short date and the time ("Mar 14, 2026 1:45:07 PM"; Japanese
// "2026/03/14 13:45:07").
std::string FormatDateTime(const struct tm& time, const CTimeLocale& timeLocale);
// The long date with the weekday ("Saturday, March 14, 2026"; Japanese
// "2026年3月14日土曜日").
std::string FormatLongDate(const struct tm& time, const CTimeLocale& timeLocale);
