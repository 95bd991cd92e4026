/*
 * Checks how a language code becomes a locale and what that locale does to messages, lists, line
 * breaks and dates. Two small helpers fetch the English and Japanese locales from the shared
 * table, and the tests pass these to the translating, joining, breaking and date functions. Most
 * expected texts are literals; the last test compares with the stream output of Boost.Locale
 * instead. The message tests read real catalogues, so these must be in place when the tests run.
 */
#include "pdf/I18nHelpers.h"
#include "report/ReportMessages.h"

#include <gtest/gtest.h>

#include <boost/locale/formatting.hpp>
#include <boost/locale/generator.hpp>

#include <ctime>
#include <sstream>
#include <string>

namespace {

const std::locale& En() { return GetLocaleForLanguage("en"); }
const std::locale& Ja() { return GetLocaleForLanguage("ja"); }

TEST(Locales, LanguageCodesPickTheirEntryElseEnglish) {
    const LocaleTable& table = GetLocaleTable();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].code, "ja");
    EXPECT_EQ(table[1].code, "en");
    EXPECT_STREQ(table[0].icuLocale.getLanguage(), "ja");
    EXPECT_STREQ(table[1].icuLocale.getLanguage(), "en");

    struct Case {
        const char* code;
        const char* entry;
    };
    // Codes match whole and with their case: "JA" and "ja_JP" miss the "ja" entry just as "de" and
    // the empty code do, and all four end at English.
    const Case cases[] = {{"ja", "ja"}, {"en", "en"}, {"de", "en"}, {"", "en"}, {"JA", "en"}, {"ja_JP", "en"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::locale& locale = GetLocaleForLanguage(c.code);
        EXPECT_EQ(GetLocaleEntryForLanguage(locale).code, c.entry);
        EXPECT_EQ(GetTimeLocaleForLanguage(locale).code, c.entry);
        EXPECT_TRUE(locale == FindLocaleEntry(table.begin(), table.end(), c.entry)->locale);
    }
    // The plain search reports a miss with the end iterator. The fallback to English belongs to
    // GetLocaleForLanguage, so a direct caller of the search has to check for the end before
    // reading the entry.
    EXPECT_EQ(FindLocaleEntry(table.begin(), table.end(), "de"), table.end());
    // A locale from outside the table counts as English.
    EXPECT_EQ(GetLocaleEntryForLanguage(std::locale::classic()).code, "en");
    // A newly generated Japanese locale still counts as English: the lookup does not go by the
    // locale's language, so callers must pass a locale taken from the table.
    EXPECT_EQ(GetTimeLocaleForLanguage(boost::locale::generator()("ja.utf8")).code, "en");
}

TEST(Locales, MessagesComeFromTheProgramFolderCatalogues) {
    struct Case {
        // Null selects the overload without a context. The same id can read differently under a
        // context: ", " becomes the Japanese comma in list formatting and stays unchanged under an
        // unknown context.
        const char* context;
        const char* id;
        const char* english;
        const char* japanese;
    };
    const Case cases[] = {
        {nullptr, "Report", "Report", "レポート"},
        {nullptr, "Critical", "Critical", "重大"},
        {nullptr, "MARKETING_REPORT_TITLE", "Application Usage and Risk Assessment",
         "アプリケーション使用状況とリスクの評価"},
        // The line Run Now puts above the appliances it could not query.
        {nullptr, "The report was delivered, but these appliances could not be queried:",
         "The report was delivered, but these appliances could not be queried:",
         "レポートは配信されましたが、次のアプライアンスには問い合わせできませんでした:"},
        {nullptr, "No such message id", "No such message id", "No such message id"},
        {"fallback list formatting", ", ", ", ", "、"},
        {"no such context", ", ", ", ", ", "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        if (c.context == nullptr) {
            EXPECT_EQ(TranslateReportMessage(c.id, En()), c.english);
            EXPECT_EQ(TranslateReportMessage(c.id, Ja()), c.japanese);
        } else {
            EXPECT_EQ(TranslateReportMessage(c.context, c.id, En()), c.english);
            EXPECT_EQ(TranslateReportMessage(c.context, c.id, Ja()), c.japanese);
        }
    }
    EXPECT_EQ(FormatReportMessage("Prepared by {1}", "abc", Ja()), "作成者: abc");
    // An id without a translation serves as the pattern itself, and its {1} is still filled in.
    EXPECT_EQ(FormatReportMessage("Not in any catalogue {1}", "x", Ja()), "Not in any catalogue x");
}

TEST(ListFormatting, JoinsItemsAsTheLanguageDoes) {
    const LocaleListFormatter english = CreateListFormatter(En());
    const LocaleListFormatter japanese = CreateListFormatter(Ja());
    ASSERT_NE(english.GetFormatter(), nullptr);
    ASSERT_NE(japanese.GetFormatter(), nullptr);
    // Without ICU: the translated separators.
    const LocaleListFormatter plainEnglish(nullptr, En());
    const LocaleListFormatter plainJapanese(nullptr, Ja());
    struct Case {
        // A reference, so the four formatters above must outlive the cases.
        const LocaleListFormatter& formatter;
        std::vector<std::string> items;
        std::string expected;
    };
    // Without ICU, two English items are joined by the plain separator, "alpha, beta"; the "and"
    // appears from three items on. The text passed for an empty list is used for that case alone.
    const Case cases[] = {
        {english, {}, "(none)"},
        {english, {"alpha"}, "alpha"},
        {english, {"alpha", "beta"}, "alpha and beta"},
        {english, {"alpha", "beta", "gamma"}, "alpha, beta, and gamma"},
        {japanese, {"alpha", "beta"}, "alpha、beta"},
        {japanese, {"アルファ", "ベータ", "ガンマ"}, "アルファ、ベータ、ガンマ"},
        {plainEnglish, {}, "(none)"},
        {plainEnglish, {"alpha"}, "alpha"},
        {plainEnglish, {"alpha", "beta"}, "alpha, beta"},
        {plainEnglish, {"alpha", "beta", "gamma"}, "alpha, beta, and gamma"},
        {plainEnglish, {"a", "b", "c", "d"}, "a, b, c, and d"},
        {plainJapanese, {"a", "b", "c"}, "a、b、c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FormatList(c.formatter, c.items, "(none)"), c.expected);
    }
}

TEST(WordBoundaries, LastBreakOpportunityBeforeTheOffset) {
    struct Case {
        const char* text;
        // Offsets and results count UTF-8 bytes, so each Japanese character here is three wide.
        int offset;
        const char* language;
        int expected;
    };
    // An offset at or past the end gives -1. Otherwise the result is the last break before the
    // offset, or 0 at the start: "Hello world" can break at 6, so offset 8 gives 6 while offset 6
    // gives 0.
    const Case cases[] = {
        {"Hello world", 11, "en", -1},
        {"Hello world", 40, "en", -1},
        {"", 0, "en", -1},
        {"Hello world", 3, "en", 0},
        {"Hello world", 0, "en", 0},
        {"Hello world", 6, "en", 0},  // a boundary itself: the one before it
        {"Hello world", 8, "en", 6},
        {"one two three", 8, "en", 4},
        {"one two three", 12, "en", 8},
        {"日本語", 6, "ja", 3},
        {"日本語", 4, "ja", 3},
        {"日本語", 3, "ja", 0},
        {"報告書 の 日本語", 12, "ja", 10},
        // Japanese breaks strictly: never before a small kana or a closing mark.
        {"トラフィック", 13, "ja", 6},  // not before "ッ" (12) nor "ィ" (9)
        {"ケーション", 10, "ja", 6},  // not before "ョ" (9)
        {"ケーション", 4, "ja", 0},   // not before "ー" (3)
        {"です。次へ", 7, "ja", 3},     // not before "。" (6)
        {"です。次へ", 10, "ja", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.offset));
        EXPECT_EQ(FindWordBoundary(c.text, c.offset, GetLocaleForLanguage(c.language)), c.expected);
    }
}

TEST(DateTexts, ShortAndLongDatesInBothLanguages) {
    struct tm time {};
    // tm_year counts from 1900 and tm_mon from 0, so 2 is March. tm_wday stays 0, a Sunday, yet
    // the long dates read Saturday: the weekday is worked out from the date.
    time.tm_year = 2026 - 1900;
    time.tm_mon = 2;
    time.tm_mday = 14;
    time.tm_hour = 13;
    time.tm_min = 45;
    time.tm_sec = 7;
    time.tm_isdst = 1;  // wall-clock fields: no shift whatever the flag
    const CTimeLocale& english = GetTimeLocaleForLanguage(En());
    const CTimeLocale& japanese = GetTimeLocaleForLanguage(Ja());
    // U+202F is a narrow no-break space; an ordinary space before PM would not compare equal.
    EXPECT_EQ(FormatDateTime(time, english), "Mar 14, 2026 1:45:07\u202fPM");
    EXPECT_EQ(FormatDateTime(time, japanese), "2026/03/14 13:45:07");
    EXPECT_EQ(FormatLongDate(time, english), "Saturday, March 14, 2026");
    EXPECT_EQ(FormatLongDate(time, japanese), "2026年3月14日土曜日");
}

// The texts are what Boost.Locale's own date manipulators give, for dates
// across the years, both ends of a day and a leap day, in every language.
TEST(DateTexts, SameAsBoostLocaleFormatting) {
    const int dates[][6] = {{1970, 1, 1, 0, 0, 0},     {1999, 12, 31, 23, 59, 59}, {2024, 2, 29, 12, 0, 0},
                            {2026, 3, 14, 13, 45, 7}, {2026, 11, 1, 1, 30, 0},    {2037, 7, 4, 9, 5, 3}};
    for (const LocaleTableEntry& entry : GetLocaleTable()) {
        for (const auto& d : dates) {
            struct tm time {};
            time.tm_year = d[0] - 1900;
            time.tm_mon = d[1] - 1;
            time.tm_mday = d[2];
            time.tm_hour = d[3];
            time.tm_min = d[4];
            time.tm_sec = d[5];
            // timegm may rewrite the fields it is given, so it gets a copy. It reads them as UTC,
            // which matches as::gmt below; a local conversion would shift the expected texts.
            struct tm copy = time;
            const std::time_t seconds = timegm(&copy);
            SCOPED_TRACE(entry.code + " " + std::to_string(seconds));
            std::ostringstream dateTime;
            dateTime.imbue(entry.timeLocale.locale);
            dateTime << boost::locale::as::ftime("%x %X") << boost::locale::as::gmt << seconds;
            std::ostringstream longDate;
            longDate.imbue(entry.timeLocale.locale);
            longDate << boost::locale::as::date << boost::locale::as::date_full << boost::locale::as::gmt << seconds;
            EXPECT_EQ(FormatDateTime(time, entry.timeLocale), dateTime.str());
            EXPECT_EQ(FormatLongDate(time, entry.timeLocale), longDate.str());
        }
    }
}

}  // namespace
