/*
 * Compares byte sizes, durations, masked addresses, address detection, page counts and shortened
 * texts with expected results. The formatting tests use fixed tables first, then recompute the
 * expected text with printf and a stream over thousands of generated counts. The shortening tests
 * need a live PDF page, because a cut depends on the font and size set on that page when the text
 * is measured. One of them also saves the document and reads its text back, and the other checks
 * each cut against a plain linear search written in the test.
 */
#include "pdf/I18nHelpers.h"
#include "pdf/PdfError.h"
#include "pdf/PdfFonts.h"
#include "pdf/ValueText.h"
#include "report/IpAddress.h"

#include "../report/TestFiles.h"
#include "PdfInspect.h"
#include "TestDocument.h"

#include <hpdf_doc.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

using testing::HasSubstr;

namespace {

using pdftest::Document;

// Walks the text from lead byte to lead byte, so a cut inside a character shows up as a truncated
// last sequence. Only the structure is judged, not whether the code point is valid. An empty text
// counts as whole.
bool IsWholeUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The tests run from the largest lead value down, since 0xF0 would also pass the 0xC0
        // test. A continuation byte (0x80 to 0xBF) in lead position gets length 0 and is refused;
        // 0xE6, the first byte of "日", gives 3.
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        // This must come before the inner loop: it keeps text[i + k] within the string when the
        // last character is cut short.
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

TEST(ValueText, ByteSizes) {
    struct Case {
        int64_t bytes;
        // The number is padded to four characters, hence the leading blank in " 1.0 KB"; plain
        // byte counts are not padded.
        const char* table;  // FormatByteSize
        // Up to four significant digits without padding or trailing zeros, so 1024 bytes give "1
        // KB".
        const char* text;   // FormatByteSizeText
    };
    // The unit is chosen before rounding: 1048575 is just under one MB, so it stays in KB and
    // rounds up to 1024.0. For -1 the quotient is -1 / 2^40, about -9.095e-13, which one decimal
    // reduces to -0.0.
    const Case cases[] = {
        {0, "0 B", "0 B"},
        {500, "500 B", "500 B"},
        {1023, "1023 B", "1023 B"},
        {1024, " 1.0 KB", "1 KB"},
        {1536, " 1.5 KB", "1.5 KB"},
        {1048575, "1024.0 KB", "1024 KB"},
        {1572864, " 1.5 MB", "1.5 MB"},
        {123456789, "117.7 MB", "117.7 MB"},
        {int64_t{1} << 30, " 1.0 GB", "1 GB"},
        {int64_t{1} << 40, " 1.0 TB", "1 TB"},
        {(int64_t{1} << 40) * 1536 / 1024, " 1.5 TB", "1.5 TB"},
        // A negative count has the high bits set: shown in TB.
        {-1, "-0.0 TB", "-9.095e-13 TB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The string starts with other content to prove that the formatter replaces it instead of
        // appending.
        CBasicString table("unchanged?");
        FormatByteSize(table, c.bytes);
        EXPECT_STREQ(table.CStr(), c.table);
        std::string text;
        FormatByteSizeText(text, c.bytes);
        EXPECT_EQ(text, c.text);
    }
}

TEST(ValueText, Durations) {
    struct Case {
        uint64_t seconds;
        const char* text;
    };
    // The clock form lasts through the whole 72nd hour, so 72:59:59 still uses it and one second
    // more switches to days. The day form drops the seconds: the 9 in the last case does not
    // appear.
    const Case cases[] = {
        {0, "00:00:00"},
        {59, "00:00:59"},
        {3661, "01:01:01"},
        {90061, "25:01:01"},
        {72 * 3600, "72:00:00"},
        {72 * 3600 + 3599, "72:59:59"},
        {73 * 3600, "03d 01h 00 m"},
        {100 * 86400 + 5 * 3600 + 7 * 60 + 9, "100d 05h 07 m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        CBasicString text;
        FormatDuration(text, c.seconds);
        EXPECT_STREQ(text.CStr(), c.text);
    }
}

// The value texts are the printf and stream forms exactly, for counts
// across every unit boundary, rounding midpoints and the 64-bit limits.
TEST(ValueText, SameTextsAsPrintfAndStreams) {
    // Hand-picked edges. For instance 10189 / 1024 is about 9.9502, which becomes "10.0" with one
    // decimal but "9.95" with four significant digits.
    std::vector<int64_t> counts = {0, 1, 9, 10, 1023, 1024, 1025, 1126, 1127, 1535, 1536, 10189, 1048575, 1048576,
                                   INT64_MAX, INT64_MIN, -1, -1024};
    // Shifts stop at 62 because 2^63 does not fit in int64_t; even the largest addition below, 9.5
    // percent of 2^62, stays in range.
    for (int shift = 0; shift < 63; ++shift) {
        const int64_t power = int64_t{1} << shift;
        for (int64_t delta : {-1, 0, 1}) counts.push_back(power + delta);
        // Adds odd two-hundredths of the power: at 1024, 51 * 1 / 10 = 5 up to 51 * 19 / 10 = 96,
        // so 1029 to 1120. Powers below 20 add nothing and merely repeat themselves.
        for (int tenths = 0; tenths < 10; ++tenths) counts.push_back(power + power / 20 * (2 * tenths + 1) / 10);
    }
    // A fixed seed makes a failing count reproducible. The unsigned multiplication wraps by
    // definition, so the sequence is the same on each platform.
    uint64_t seed = 63;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // Shifting by 0 to 63 bits spreads the counts over all magnitudes; without it nearly all
        // would be in the TB range. A shift of 0 can leave the top bit set and so yields negative
        // counts too.
        counts.push_back(static_cast<int64_t>(seed >> (seed % 64)));
    }
    for (int64_t bytes : counts) {
        SCOPED_TRACE(bytes);
        // Rounding to float comes before the unit is chosen and affects it: 2^30 - 1 becomes
        // exactly 2^30 and is therefore shown as 1.0 GB.
        const float value = static_cast<float>(bytes);
        // TB is decided on the integer's bits, the smaller units on the float. So 2^40 - 1 stays
        // in GB and reads 1024.0, while a negative count, with its high bits set, goes to TB.
        const char* unit = (static_cast<uint64_t>(bytes) >> 40) != 0 ? "TB"
                           : value / 1073741824.0f >= 1                ? "GB"
                           : value / 1048576.0f >= 1                   ? "MB"
                           : value / 1024.0f >= 1                      ? "KB"
                                                                       : "B";
        const float scale = unit[0] == 'T' ? 1099511627776.0f
                            : unit[0] == 'G' ? 1073741824.0f
                            : unit[0] == 'M' ? 1048576.0f
                            : unit[0] == 'K' ? 1024.0f
                                             : 1.0f;
        char expected[64];
        std::ostringstream stream;
        // The classic locale keeps digit grouping and decimal commas of a global locale out of the
        // expected text.
        stream.imbue(std::locale::classic());
        // The exact comparison works because scale was assigned one of five literals. Bytes are
        // printed from the integer, as the float would lose digits.
        if (scale == 1.0f) {
            std::snprintf(expected, sizeof expected, "%lld B", static_cast<long long>(bytes));
            stream << bytes << " B";
        } else {
            std::snprintf(expected, sizeof expected, "%4.1f %s", static_cast<double>(value / scale), unit);
            // Without a fixed format, the precision counts significant digits, and trailing zeros
            // are dropped.
            stream.precision(4);
            stream << value / scale << ' ' << unit;
        }
        CBasicString table;
        FormatByteSize(table, bytes);
        EXPECT_STREQ(table.CStr(), expected);
        std::string text;
        FormatByteSizeText(text, bytes);
        EXPECT_EQ(text, stream.str());
    }
    // The values sit on both sides of the switch: 259199 is 71:59:59, 262799 is 72:59:59 and
    // 262800 is "03d 01h 00 m". 8639999999 gives the five-digit day count 99999d 23h 59 m.
    for (uint64_t seconds : {uint64_t{0}, uint64_t{9}, uint64_t{259199}, uint64_t{259200}, uint64_t{262799},
                             uint64_t{262800}, uint64_t{8639999999}, UINT64_MAX, UINT64_MAX / 2}) {
        SCOPED_TRACE(seconds);
        char expected[96];
        const unsigned long long hours = seconds / 3600;
        if (hours <= 72) {
            std::snprintf(expected, sizeof expected, "%02llu:%02llu:%02llu", hours,
                          static_cast<unsigned long long>((seconds % 3600) / 60),
                          static_cast<unsigned long long>(seconds % 60));
        } else {
            std::snprintf(expected, sizeof expected, "%02llud %02lluh %02llu m",
                          static_cast<unsigned long long>(seconds / 86400),
                          static_cast<unsigned long long>(seconds % 86400 / 3600),
                          static_cast<unsigned long long>(seconds % 3600 / 60));
        }
        CBasicString text;
        FormatDuration(text, seconds);
        EXPECT_STREQ(text.CStr(), expected);
    }
}

TEST(ValueText, AddressMasking) {
    const std::string hundred(100, 'a');
    struct Case {
        std::string text;
        std::string masked;
    };
    // What follows the last '.' becomes "x"; the last ':' serves where there is no '.', and a text
    // with neither is unchanged. In the second-last case the '.' is at index 100, out of reach. In
    // the last one it is at index 3, and the whole long tail goes.
    const Case cases[] = {
        {"10.1.2.3", "10.1.2.x"},
        {"fe80::1:2", "fe80::1:x"},
        {"::1", "::x"},
        {"a.b:c", "a.x"},  // a '.' wins over a later ':'
        {"hostname", "hostname"},
        {"", ""},
        // Only the first 99 bytes are looked at.
        {hundred + ".b", hundred + ".b"},
        {"1.2." + hundred, "1.2.x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CBasicString text(c.text.c_str());
        MaskAddressTail(text);
        EXPECT_EQ(std::string(text.CStr()), c.masked);
    }
}

TEST(ValueText, IpAddresses) {
    struct Case {
        const char* text;
        bool address;
    };
    // The refusals cover a missing octet, an octet above 255, a host name, an empty text and a
    // colon pair that is not a full IPv6 address.
    const Case cases[] = {
        {"10.1.2.3", true},   {"1.2.3", false},    {"::1", true},      {"fe80::1", true},
        {"example.com", false}, {"", false},       {"10.1.2.256", false}, {"1:2", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsIpAddress(c.text), c.address) << c.text;
}

TEST(ValueText, CountPagesCountsTheDocumentsPages) {
    Document document;
    // CountPages takes a page-tree node and DocumentPageCount a document; both must agree before
    // the first page and after each one added.
    EXPECT_EQ(CountPages(HPDF_Doc_GetCurrentPages(document)), 0);
    EXPECT_EQ(DocumentPageCount(document), 0);
    for (int expected = 1; expected <= 3; ++expected) {
        HPDF_AddPage(document);
        EXPECT_EQ(CountPages(HPDF_Doc_GetCurrentPages(document)), expected);
        EXPECT_EQ(DocumentPageCount(document), expected);
    }
    // Both functions accept null and report zero pages.
    EXPECT_EQ(CountPages(nullptr), 0);
    EXPECT_EQ(DocumentPageCount(nullptr), 0);
}

TEST(ValueText, PageCountOfNestedPageTrees) {
    // With a page configuration libharu hangs the pages in sub-trees of
    // eight; the root then holds page-tree nodes.
    Document document;
    // This precedes the first page because libharu takes a page configuration only while the
    // document has no pages.
    HPDF_SetPagesConfiguration(document, 8);
    for (int i = 0; i < 20; ++i) HPDF_AddPage(document);
    // Counting starts at the root, whose children are nodes here, so the count has to descend into
    // them: 8 + 8 + 4 pages.
    EXPECT_EQ(CountPages(static_cast<HPDF_Doc>(document)->root_pages), 20);
    EXPECT_EQ(DocumentPageCount(document), 20);
}

TEST(ValueText, ShorteningOnARealPage) {
    Document document;
    HPDF_Page page = HPDF_AddPage(document);
    HPDF_Font helvetica = GetPdfFont(document, "Helvetica");
    HPDF_Font gothic = GetPdfFont(document, "MS Gothic Regular");
    const std::locale& english = GetLocaleForLanguage("en");
    const std::locale& japanese = GetLocaleForLanguage("ja");
    // Measures the encoded text at size 10 and leaves that font set on the page, so code that
    // needs another font must set it again.
    auto width = [&](HPDF_Font font, const std::string& text) {
        HPDF_Page_SetFontAndSize(page, font, 10);
        return HPDF_Page_TextWidth(page, EncodeTextForFont(font, text).c_str());
    };
    const std::string kanji = "日本語日本語";
    const float oneKanji = width(gothic, "日");
    struct Case {
        const char* what;
        HPDF_Font font;
        std::string text;
        float width;
        std::string table;     // ShortenToWidth
        std::string marketing;  // ShortenTextToWidth
    };
    // Limits come from measured samples, with 0.1 added so that the sample itself lies strictly
    // below the limit. In the Japanese cases the dots take one and a half characters: 3.6 holds
    // two characters and dots, 2.6 holds one and dots, and at 2.4 the table form gives up the
    // dots.
    const Case cases[] = {
        {"fits", helvetica, "Hello world", 200, "Hello world", "Hello world"},
        {"fits with trailing blanks", helvetica, "Hello   ", width(helvetica, "Hello   "), "Hello   ", "Hello   "},
        {"three bytes get no dots", helvetica, "iii", width(helvetica, "ii") + 0.1f, "ii", "ii"},
        {"cut with dots", helvetica, "Hello wonderful world", width(helvetica, "Hello wo") + 0.1f, "Hello...",
         "Hel..."},
        {"nothing fits", helvetica, "Hello", 1, "", ""},
        {"a long text", helvetica, std::string(20000, 'a'), width(helvetica, "aaaaaaaaaa") + 0.1f, "aaaaaaaa...",
         "aaaaaaa..."},
        {"Japanese, three and a half characters", gothic, kanji, oneKanji * 3.6f, "日本...", "日..."},
        {"Japanese, two and a half characters", gothic, kanji, oneKanji * 2.6f, "日...", "日"},
        {"Japanese, too narrow for a character and the dots", gothic, kanji, oneKanji * 2.4f, "日本", "日"},
        {"Latin font, accented", helvetica, "Réunion Island", width(helvetica, "Réunion") + 0.1f, "Réuni...",
         "Réuni..."},
        {"no blank before the dots", helvetica, "Hello wonderful world", width(helvetica, "Hello w...") - 0.1f,
         "Hello...", "Hel..."},
        {"dots wider than what they replace", helvetica, "iiiiiiiiii", width(helvetica, "iiiiii") + 0.1f, "ii...",
         "iii..."},
    };
    testfiles::TempFolder folder;
    HPDF_Page_BeginText(page);
    float y = 800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The shortening measures with the page's current font, so the font has to be set before
        // the calls below.
        HPDF_Page_SetFontAndSize(page, c.font, 10);
        CBasicString table(c.text.c_str());
        ShortenToWidth(table, page, c.width);
        EXPECT_EQ(std::string(table.CStr()), c.table);
        EXPECT_LE(width(c.font, table.CStr()), c.width);
        std::string marketing = c.text;
        // The marketing form also takes a locale, matched here to the script of the text.
        ShortenTextToWidth(marketing, page, c.width, c.font == gothic ? japanese : english);
        EXPECT_EQ(marketing, c.marketing);
        EXPECT_TRUE(IsWholeUtf8(marketing));
        EXPECT_TRUE(IsWholeUtf8(table.CStr()));
        // The "nothing fits" case leaves an empty string, which has nothing to draw and uses up no
        // line on the page.
        if (!table.IsEmpty()) {
            HPDF_Page_TextOut(page, 30, y, EncodeTextForFont(c.font, table.CStr()).c_str());
            y -= 20;
        }
    }
    HPDF_Page_EndText(page);
    const std::string file = folder / "shortened.pdf";
    ASSERT_TRUE(pdfinspect::Save(document, file));
    // Reading the saved file back shows that the shortened texts survive font encoding, including
    // accents and Japanese.
    const std::string text = pdfinspect::Text(file).output;
    EXPECT_THAT(text, HasSubstr("Hello..."));
    EXPECT_THAT(text, HasSubstr("Réuni..."));
    EXPECT_THAT(text, HasSubstr("日本..."));
}

// The cut found by bisection is the one a scan from the whole text down to
// the first prefix that with its dots is narrower than the width finds, on
// texts of several scripts and every width from nothing to the whole text;
// the result always fits.
TEST(ValueText, ShorteningBisectionCutsWhereTheLinearScanCuts) {
    Document document;
    HPDF_Page page = HPDF_AddPage(document);
    const HPDF_Font fonts[] = {GetPdfFont(document, "Helvetica"), GetPdfFont(document, "MS Gothic Regular")};
    const std::string corpus[] = {
        "https://www.example.com/search?q=firewall+report&lang=en&page=12&session=0123456789abcdef",
        "cdn.example.net/assets/v2/app.bundle.min.js",
        "Réunion Island, Côte d'Ivoire, São Tomé and Príncipe",
        "日本語のアプリケーション名とカテゴリ（ストリーミング）",
        "mixed 混在 text テキスト with blanks",
        "WWWWWWWWWWiiiiiiiiii..........",
        "broken \xE3\x80 utf-8 \x80\x80 bytes \xF0\x9F end",
        "a",
    };
    // Characters drawn in a fallback face are measured in that face.
    auto measure = [&](const std::string& text) { return TextWidthUtf8(page, text); };
    auto linear = [&](const std::string& whole, float width) {
        // The longest prefix ending between characters that, with the dots,
        // is narrower than the width, measured from the full length down;
        // else the longest prefix narrower than the width.
        auto isCharacterEnd = [&](size_t length) {
            // A length is a character end when the next byte is not a continuation byte. Stray
            // continuation bytes therefore stay attached to what precedes them.
            return length == whole.size() || (static_cast<unsigned char>(whole[length]) & 0xC0) != 0x80;
        };
        for (size_t length = whole.size(); length > 0; --length) {
            // Prefix and dots are measured separately and added, and an exact fit is refused.
            // Changing either would move cuts by a character at some widths.
            if (!isCharacterEnd(length) || measure(whole.substr(0, length)) + measure("...") >= width) continue;
            std::string part = whole.substr(0, length);
            // For a part made of blanks alone, find_last_not_of returns npos; adding 1 wraps to 0
            // and the part is emptied.
            part.erase(part.find_last_not_of(' ') + 1);
            if (!part.empty()) return part + "...";
            // Shorter prefixes of an all-blank part are blank too, so the search moves on to the
            // form without dots.
            break;
        }
        for (size_t length = whole.size(); length > 0; --length) {
            if (isCharacterEnd(length) && measure(whole.substr(0, length)) < width) return whole.substr(0, length);
        }
        // Reached when not even the first character is narrower than the width, as at width 0.
        return std::string();
    };
    for (HPDF_Font font : fonts) {
        HPDF_Page_SetFontAndSize(page, font, 9);
        for (const std::string& text : corpus) {
            const float whole = TextWidthUtf8(page, text);
            // The range runs past the full width to include the case where the text is left alone.
            // Multiples of 0.75 are exact in float, so the steps do not drift.
            for (float width = 0; width <= whole + 1; width += 0.75f) {
                CBasicString shortened(text.c_str());
                ShortenToWidth(shortened, page, width);
                // The whole text may equal the width exactly, whereas a cut prefix has to be
                // strictly narrower.
                const std::string expected =
                    TextWidthUtf8(page, text) <= width ? text : linear(text, width);
                ASSERT_EQ(std::string(shortened.CStr()), expected) << text << " at " << width;
                // (Malformed bytes measure differently alone and in a run.)
                if (IsWholeUtf8(text)) { ASSERT_LE(measure(shortened.CStr()), width) << text << " at " << width; }
            }
        }
    }
}

}  // namespace
