/*
 * Checks the reading and writing of registry text files at three levels. Table-driven tests hand
 * strings to ParseRegText and compare the entries, or the start of the error message, with what is
 * expected, and one test sends entries through FormatRegText and back. The store tests apply such
 * texts with ImportRegText to the store the fixture provides and read the result back through
 * Open, GetSz and ExportRegText. The last test drives the command-line tool on that same store
 * file, where later rows build on what earlier rows stored. Small builder functions make the
 * expected entries.
 */
#include "RegistryFixture.h"
#include "registry/RegText.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <utility>

namespace regtest {
namespace {

using Kind = RegTextEntry::Kind;

// The other builders start from this one. It sets kind and path and leaves the remaining fields as
// RegTextEntry initialises them. The path is relative to HKEY_CURRENT_USER, so Key("") stands for
// the line [HKEY_CURRENT_USER] itself.
RegTextEntry Key(const char* path) {
    RegTextEntry e;
    e.kind = Kind::Key;
    e.path = path;
    return e;
}
// Changes just the kind of a Key entry: the line [-HKEY_CURRENT_USER\Old] is expected as path
// "Old", with the minus sign expressed by the kind alone.
RegTextEntry DeleteKey(const char* path) {
    RegTextEntry e = Key(path);
    e.kind = Kind::DeleteKey;
    return e;
}
// The text is the decoded UTF-8 value, whichever form the file used: quoted "..." and hex(1):
// lines both give an entry like this. An empty name stands for the key's default value, written as
// @ in a file.
RegTextEntry Sz(const char* path, const char* name, std::string text) {
    RegTextEntry e = Key(path);
    e.kind = Kind::SetValue;
    e.name = name;
    e.type = REG_SZ;
    e.text = std::move(text);
    return e;
}
// Takes the number itself, not its spelling: dword:a and dword:0000000a would both be expected as
// 10. The text field stays untouched.
RegTextEntry Dword(const char* path, const char* name, DWORD number) {
    RegTextEntry e = Key(path);
    e.kind = Kind::SetValue;
    e.name = name;
    e.type = REG_DWORD;
    e.number = number;
    return e;
}
// Expected for a line such as "gone"=-. It carries no type, text or number, since the line gives
// none.
RegTextEntry DeleteValue(const char* path, const char* name) {
    RegTextEntry e = Key(path);
    e.kind = Kind::DeleteValue;
    e.name = name;
    return e;
}

}  // namespace

// GoogleTest prints a value through a PrintTo found by argument-dependent lookup, and would
// otherwise show the entry as raw bytes in a failed comparison. The kind appears as its number,
// and the quotes around name and text make empty strings and trailing blanks visible.
void PrintTo(const RegTextEntry& e, std::ostream* os) {
    *os << "{" << static_cast<int>(e.kind) << " [" << e.path << "] '" << e.name << "' " << e.type << " '" << e.text
        << "' " << e.number << "}";
}

namespace {

const std::string kHead = "Windows Registry Editor Version 5.00\n\n";

// A file as Windows writes it: UTF-16LE after a byte-order mark.
std::string Utf16File(std::string_view utf8) {
    // Utf16Bytes ends its result with one more two-byte unit that does not belong in a file. It is
    // cut off here and in the overload below, so that the file ends with the last character of the
    // text.
    const std::string units = Utf16Bytes(utf8);
    return "\xFF\xFE" + units.substr(0, units.size() - 2);
}

// UTF-16 as other tools write it: either byte order, with or without a mark.
std::string Utf16File(std::string_view utf8, bool bigEndian, bool mark) {
    std::string units = Utf16Bytes(utf8);
    units.resize(units.size() - 2);
    if (bigEndian) {
        // Utf16Bytes gives little-endian units, so swapping the bytes of each pair makes them
        // big-endian: 'A' goes from 41 00 to 00 41.
        for (size_t i = 0; i + 1 < units.size(); i += 2) std::swap(units[i], units[i + 1]);
    }
    // Without a mark the parser has to find the byte order from the bytes themselves, which is
    // what the cases with mark set to false exercise.
    return (mark ? std::string(bigEndian ? "\xFE\xFF" : "\xFF\xFE") : std::string()) + units;
}

// Each case is a whole file and the entries it must give, in file order. A key line yields an
// entry of its own even when values follow it, so the expected lists name the key first and repeat
// its path in the entries of its values.
TEST(RegText, ParsesEveryForm) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<RegTextEntry> expected;
    };
    // In the hex(1) case the bytes 41 00, 0d 00, 0a 00, 42 00, 00 00 are five UTF-16LE units; the
    // closing NUL unit is not part of the text, leaving "A\r\nB", and an empty list gives an empty
    // text. In [HKEY_CURRENT_USER\a]b] the last bracket closes the line, so the key is named
    // "a]b". Root names and the word dword are matched without regard to case.
    const Case cases[] = {
        {"a dword and texts",
         kHead + "[HKEY_CURRENT_USER\\Software\\Veltrane\\Tabulon\\config]\n"
                 "\"Logging\"=dword:00000001\n"
                 "\"Description\"=\"a \\\"quoted\\\" \\\\ text\"\n"
                 "@=\"default\"\n",
         {Key("Software\\Veltrane\\Tabulon\\config"), Dword("Software\\Veltrane\\Tabulon\\config", "Logging", 1),
          Sz("Software\\Veltrane\\Tabulon\\config", "Description", "a \"quoted\" \\ text"),
          Sz("Software\\Veltrane\\Tabulon\\config", "", "default")}},
        {"REGEDIT4, CR LF lines, comments, blanks and short dwords",
         "REGEDIT4\r\n\r\n; a comment\r\n[hkey_current_user\\A]\r\n  \"n\" = dword:FFFFFFFF  \r\n\"m\"=DWORD:a\r\n",
         {Key("A"), Dword("A", "n", 0xFFFFFFFF), Dword("A", "m", 10)}},
        {"hex(1) over continuation lines, with CR LF inside the text",
         kHead + "[HKEY_CURRENT_USER\\A]\n\"p\"=hex(1):41,00,0d,00,\\\n  0a,00,42,00,00,00\n\"q\"=hex(1):\n",
         {Key("A"), Sz("A", "p", "A\r\nB"), Sz("A", "q", "")}},
        {"deletions", kHead + "[-HKEY_CURRENT_USER\\Old]\n[HKEY_CURRENT_USER\\A]\n\"gone\"=-\n",
         {DeleteKey("Old"), Key("A"), DeleteValue("A", "gone")}},
        {"values on the root and names with brackets", kHead + "[HKEY_CURRENT_USER]\n@=dword:2\n[HKEY_CURRENT_USER\\a]b]\n",
         {Key(""), Dword("", "", 2), Key("a]b")}},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + kHead + "[HKEY_CURRENT_USER\\\xC3\xA4]\n\"n\"=\"\xE6\x97\xA5\"\n",
         {Key("\xC3\xA4"), Sz("\xC3\xA4", "n", "\xE6\x97\xA5")}},
        {"nothing but the header", "REGEDIT4", {}},
        {"a text with a raw line break", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"line one\nline two\"\n\"w\"=dword:1\n",
         {Key("A"), Sz("A", "v", "line one\nline two"), Dword("A", "w", 1)}},
        {"a text over CR LF lines keeps its blanks, breaks and escapes",
         "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"a  \r\n\r\n b \\\"c\\\" \\\\\r\n\"  \r\n\"w\"=\"x\"\r\n",
         {Key("A"), Sz("A", "v", "a  \r\n\r\n b \"c\" \\\r\n"), Sz("A", "w", "x")}},
        {"a multi-line text holding what looks like key and value lines",
         kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"\n[HKEY_CURRENT_USER\\\\B]\n\\\"n\\\"=dword:1\"\n",
         {Key("A"), Sz("A", "v", "\n[HKEY_CURRENT_USER\\B]\n\"n\"=dword:1")}},
        {"a multi-line text in a UTF-16 file",
         Utf16File(kHead + "[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"one\r\n\xC3\xA9\"\r\n"),
         {Key("A"), Sz("A", "v", "one\r\n\xC3\xA9")}},
        {"UTF-16LE without a byte-order mark",
         Utf16File(kHead + "[HKEY_CURRENT_USER\\\xE6\x97\xA5]\r\n\"n\"=\"\xC3\xA9\"\r\n", false, false),
         {Key("\xE6\x97\xA5"), Sz("\xE6\x97\xA5", "n", "\xC3\xA9")}},
        {"UTF-16BE after a byte-order mark",
         Utf16File(kHead + "[HKEY_CURRENT_USER\\\xE6\x97\xA5]\r\n\"n\"=\"\xC3\xA9\"\r\n", true, true),
         {Key("\xE6\x97\xA5"), Sz("\xE6\x97\xA5", "n", "\xC3\xA9")}},
        {"UTF-16BE without a byte-order mark",
         Utf16File(kHead + "[HKEY_CURRENT_USER\\\xE6\x97\xA5]\r\n\"n\"=\"\xC3\xA9\"\r\n", true, false),
         {Key("\xE6\x97\xA5"), Sz("\xE6\x97\xA5", "n", "\xC3\xA9")}},
        {"UTF-16LE without a mark, starting with a comment",
         Utf16File("; saved by a tool\r\nREGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"w\"=dword:2\r\n", false, false),
         {Key("A"), Dword("A", "w", 2)}},
    };
    for (const Case& c : cases) {
        // Entries and error are new for each case, so nothing left over from an earlier case can
        // make a later one pass. The expectations do not stop the loop, and c.what names the
        // failing row.
        std::vector<RegTextEntry> entries;
        std::string error;
        EXPECT_TRUE(ParseRegText(c.text, entries, error)) << c.what << ": " << error;
        EXPECT_EQ(entries, c.expected) << c.what;
    }

    // As Windows writes it: UTF-16LE after a byte-order mark.
    const std::string utf16 = Utf16File(kHead + "[HKEY_CURRENT_USER\\W]\r\n\"n\"=\"\xC3\xA9\"\r\n");
    std::vector<RegTextEntry> entries;
    std::string error;
    ASSERT_TRUE(ParseRegText(utf16, entries, error)) << error;
    EXPECT_EQ(entries, (std::vector<RegTextEntry>{Key("W"), Sz("W", "n", "\xC3\xA9")}));
}

TEST(RegText, RejectsWithTheLine) {
    struct Case {
        std::string text;
        const char* error;  // the start of the message
    };
    const Case cases[] = {
        {"", "line 1: the text is empty"},
        {"[HKEY_CURRENT_USER\\A]\n", "line 1: the first line must be"},
        {kHead + "\"v\"=dword:1\n", "line 3: a value before the first [key] line"},
        {kHead + "[HKEY_LOCAL_MACHINE\\A]\n", "line 3: only HKEY_CURRENT_USER"},
        {kHead + "[HKEY_CURRENT_USER\\A\n", "line 3: a key line must end with ']'"},
        {kHead + "[HKEY_CURRENT_USER\\A\\\\B]\n", "line 3: bad key path"},
        {kHead + "[HKEY_CURRENT_USER\\]\n", "line 3: empty key name"},
        {kHead + "[-HKEY_CURRENT_USER]\n", "line 3: HKEY_CURRENT_USER itself cannot be deleted"},
        {kHead + "[-HKEY_CURRENT_USER\\A]\n\"v\"=dword:1\n", "line 4: a value under a key that is being deleted"},
        {kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=dword:123456789\n", "line 4: dword: needs 1 to 8 hex digits"},
        {kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=dword:\n", "line 4: dword: needs 1 to 8 hex digits"},
        {kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=dword:12g4\n", "line 4: dword: needs 1 to 8 hex digits"},
        {kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"C:\\Users\"\n", "line 4: text: a backslash in quotes"},
        {kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"open\n", "line 4: text: missing closing"},
        {kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"x\" y\n", "line 4: unexpected text after the closing"},
        {kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex:00\n", "line 4: unsupported value"},
        {kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex(1):41,00,42\n", "line 4: hex(1) needs whole UTF-16 units"},
        {kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex(1):4,00\n", "line 4: expected two hex digits"},
        {kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex(1):41,00,\\", "line 4: the byte list goes on past the end"},
        {kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex(1):41,00,\n", "line 4: a byte list ends with ','"},
        {kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"dword:1\n", "line 4: expected '='"},
        {kHead + "[HKEY_CURRENT_USER\\A]\n\"v\t\"=dword:1\n", "line 4: a control character in a value name"},
        {kHead + "[HKEY_CURRENT_USER\\A]\nv=dword:1\n", "line 4: expected a [key]"},
        {kHead + "[HKEY_CURRENT_USER\\A\xC3]\n", "line 3: the text is not UTF-8"},
        {kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"a" + std::string(1, '\0') + "b\"\n", "line 4: a NUL character"},
        // The UTF-16 form must not end at the NUL and import the first half.
        {Utf16File(kHead + "[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"a" + std::string(1, '\0') + "b\"\r\n\"w\"=\"x\"\r\n"),
         "line 4: a NUL character"},
        {Utf16File(kHead + "[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"a\"\r\n\r\n; note" + std::string(1, '\0') + "\r\n"),
         "line 6: a NUL character"},
        {Utf16File(kHead + "[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"a\r\nb" + std::string(1, '\0') + "\"\r\n"),
         "line 5: a NUL character"},
        // Half a UTF-16 unit at the end: the file was cut, whatever its byte order.
        {Utf16File(kHead + "[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"a\"\r\n", false, true) + "\x22",
         "line 5: the UTF-16 text ends in half a character"},
        {Utf16File(kHead + "[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"a\"", false, false) + "\x22",
         "line 4: the UTF-16 text ends in half a character"},
        {Utf16File(kHead + "[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"a\"\r\n", true, true) + std::string(1, '\0'),
         "line 5: the UTF-16 text ends in half a character"},
        {Utf16File(kHead + "[HKEY_CURRENT_USER\\A]", true, false) + std::string(1, '\0'),
         "line 3: the UTF-16 text ends in half a character"},
        // A NUL inside the text, in the byte orders found without a mark.
        {Utf16File(kHead + "[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"a" + std::string(1, '\0') + "b\"\r\n", false, false),
         "line 4: a NUL character"},
        {Utf16File(kHead + "[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"a" + std::string(1, '\0') + "b\"\r\n", true, false),
         "line 4: a NUL character"},
        // REGEDIT4 files are often saved in a Windows code page.
        {"REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"Gr\xFC\xDF\"\r\n",
         "line 4: the text is not UTF-8; save the file as Unicode (UTF-16) or UTF-8 and import it again"},
        {"REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"ok\"\r\n; \x93\xFA\x96\x7B\r\n",
         "line 5: the text is not UTF-8; save the file as Unicode (UTF-16) or UTF-8 and import it again"},
        {kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"a\nb\" x\n",
         "line 5: unexpected text after the closing '\"' of the text begun on line 4"},
        {kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"a\n\"w\"=\"b\"\n",
         "line 5: unexpected text after the closing '\"' of the text begun on line 4"},
        {kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"a\nC:\\Users\"\n", "line 4: text: a backslash in quotes"},
        {kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"a\n\nb\n", "line 4: text: missing closing"},
    };
    for (const Case& c : cases) {
        std::vector<RegTextEntry> entries;
        std::string error;
        EXPECT_FALSE(ParseRegText(c.text, entries, error)) << c.text;
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the message begins with c.error. Otherwise rfind returns npos and the comparison
        // with 0 fails.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error;
        EXPECT_TRUE(entries.empty());
    }
}

TEST(RegText, FormatReadsBackTheSame) {
    // Covers the values that are awkward to write: the root key, a number with the top bit set,
    // quotes and backslashes, a tab, lone and paired line breaks, both deletions and non-ASCII
    // text. The last value is left without a key line of its own path on purpose.
    const std::vector<RegTextEntry> entries = {
        Key(""),
        Dword("", "Top", 3),
        Key("Software\\Veltrane\\Tabulon\\config"),
        Dword("Software\\Veltrane\\Tabulon\\config", "EnableCustomTimespans", 0x80000000),
        Sz("Software\\Veltrane\\Tabulon\\config", "", "default \"x\" \\"),
        Sz("Software\\Veltrane\\Tabulon\\config", "Password",
           "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0\r\nNTY3ODk="),
        Sz("Software\\Veltrane\\Tabulon\\config", "tab", "a\tb"),
        Sz("Software\\Veltrane\\Tabulon\\config", "lines", "one\r\ntwo\nthree\r"),
        DeleteValue("Software\\Veltrane\\Tabulon\\config", "Old"),
        DeleteKey("Software\\Stale"),
        Sz("Software\\Other", "n", "\xE6\x97\xA5\xE6\x9C\xAC"),
    };
    const std::string text = FormatRegText(entries);
    std::vector<RegTextEntry> parsed;
    std::string error;
    ASSERT_TRUE(ParseRegText(text, parsed, error)) << error << "\n" << text;
    std::vector<RegTextEntry> expected = entries;
    // The formatter has to supply the missing key line. There are 11 entries, end() - 1 is the
    // position of the last one, and inserting there puts Key("Software\\Other") directly before
    // its value, giving the 12 that parsing should return.
    expected.insert(expected.end() - 1, Key("Software\\Other"));  // a value needs its key line
    EXPECT_EQ(parsed, expected) << text;
    // The text holds a line break and is therefore written as bytes instead of in quotes. Its
    // first character 'Q' is 0x51, which as a UTF-16LE unit is 51,00.
    EXPECT_NE(text.find("\"Password\"=hex(1):51,00"), std::string::npos) << text;
    EXPECT_NE(text.find("\\\n  "), std::string::npos) << "long byte lists go on over lines";
}

using RegTextStore = RegistryTest;

// A multi-line text from another tool: imported as it stands, exported as
// hex(1), and that export imports back to the same value.
TEST_F(RegTextStore, MultiLineTextRoundTrips) {
    struct Case {
        const char* what;
        std::string file;
        std::string stored;
    };
    // The same kind of value in three encodings of the file. The stored text is expected with the
    // line breaks the file had: LF stays LF and CR LF stays CR LF, including one just before the
    // closing quote.
    const Case cases[] = {
        {"LF lines", kHead + "[HKEY_CURRENT_USER\\M]\n\"v\"=\"first\nsecond \\\"q\\\"\"\n", "first\nsecond \"q\""},
        {"CR LF lines", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\M]\r\n\"v\"=\"first\r\nsecond\r\n\"\r\n",
         "first\r\nsecond\r\n"},
        {"UTF-16", Utf16File(kHead + "[HKEY_CURRENT_USER\\M]\r\n\"v\"=\"\xE6\x97\xA5\r\n\xE6\x9C\xAC\"\r\n"),
         "\xE6\x97\xA5\r\n\xE6\x9C\xAC"},
    };
    for (const Case& c : cases) {
        std::string error;
        ASSERT_EQ(ImportRegText(c.file, error), ERROR_SUCCESS) << c.what << ": " << error;
        HKEY key = nullptr;
        ASSERT_EQ(Open("M", KEY_READ, &key), ERROR_SUCCESS);
        EXPECT_EQ(GetSz(key, "v"), c.stored) << c.what;
        RegCloseKey(key);

        std::string exported;
        ASSERT_EQ(ExportRegText("M", exported), ERROR_SUCCESS);
        EXPECT_NE(exported.find("\"v\"=hex(1):"), std::string::npos) << c.what << "\n" << exported;
        // The key is deleted between the two imports. Without this the second check would also
        // pass on the value left by the first import, even if the exported text restored nothing.
        ASSERT_EQ(ImportRegText(kHead + "[-HKEY_CURRENT_USER\\M]\n", error), ERROR_SUCCESS) << error;
        ASSERT_EQ(ImportRegText(exported, error), ERROR_SUCCESS) << c.what << ": " << error;
        ASSERT_EQ(Open("M", KEY_READ, &key), ERROR_SUCCESS);
        EXPECT_EQ(GetSz(key, "v"), c.stored) << c.what;
        RegCloseKey(key);
    }
}

TEST_F(RegTextStore, ImportThenExportRoundTrips) {
    // Written exactly as the exporter writes, because the two are compared as strings: dwords with
    // eight digits, a blank line between keys but none after the last, subkeys in text order ("10"
    // before "2"), and values in the order they were set, not sorted.
    const std::string fixture = kHead +
                                "[HKEY_CURRENT_USER\\Software\\Veltrane\\Tabulon\\config]\n"
                                "\"Logging\"=dword:00000001\n"
                                "\n"
                                "[HKEY_CURRENT_USER\\Software\\Veltrane\\Tabulon\\config\\appliances]\n"
                                "\n"
                                "[HKEY_CURRENT_USER\\Software\\Veltrane\\Tabulon\\config\\appliances\\10]\n"
                                "\"Description\"=\"ten\"\n"
                                "\"Username\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\n"
                                "\"Type\"=dword:00000002\n"
                                "\n"
                                "[HKEY_CURRENT_USER\\Software\\Veltrane\\Tabulon\\config\\appliances\\2]\n"
                                "\"Description\"=\"two\"\n";
    std::string error;
    ASSERT_EQ(ImportRegText(fixture, error), ERROR_SUCCESS) << error;
    std::string exported;
    ASSERT_EQ(ExportRegText("Software\\Veltrane\\Tabulon\\config", exported), ERROR_SUCCESS);
    EXPECT_EQ(exported, fixture);

    HKEY key = nullptr;
    ASSERT_EQ(Open("Software\\Veltrane\\Tabulon\\config\\appliances\\10", KEY_READ, &key), ERROR_SUCCESS);
    // The bytes 61,00,0d,00,0a,00,62,00,00,00 are the units a, CR, LF, b and a closing NUL, so the
    // stored text has four characters.
    EXPECT_EQ(GetSz(key, "Username"), "a\r\nb");
    RegCloseKey(key);

    // Deleting forms; what is already gone is no fault.
    ASSERT_EQ(ImportRegText(kHead + "[-HKEY_CURRENT_USER\\Software\\Veltrane\\Tabulon\\config\\appliances]\n"
                                    "[-HKEY_CURRENT_USER\\Never\\There]\n"
                                    "[HKEY_CURRENT_USER\\Software\\Veltrane\\Tabulon\\config]\n"
                                    "\"Logging\"=-\n\"Missing\"=-\n",
                            error),
              ERROR_SUCCESS)
        << error;
    // Starts the export two levels above config. The import named neither Veltrane nor Tabulon in
    // a key line, yet both exist as parents and are listed. Of config itself the bare key remains:
    // its one value and the appliances subtree, with 10 and 2 below it, are deleted.
    ASSERT_EQ(ExportRegText("Software\\Veltrane", exported), ERROR_SUCCESS);
    EXPECT_EQ(exported, kHead + "[HKEY_CURRENT_USER\\Software\\Veltrane]\n\n"
                                "[HKEY_CURRENT_USER\\Software\\Veltrane\\Tabulon]\n\n"
                                "[HKEY_CURRENT_USER\\Software\\Veltrane\\Tabulon\\config]\n");
}

TEST_F(RegTextStore, ImportIsAllOrNothing) {
    std::string error;
    // Made by an import that succeeds, so that the failing one below has something existing to
    // delete and the rollback something to restore.
    ASSERT_EQ(ImportRegText(kHead + "[HKEY_CURRENT_USER\\Keep]\n\"v\"=dword:1\n", error), ERROR_SUCCESS);
    // A parse fault anywhere: nothing is applied.
    EXPECT_EQ(ImportRegText(kHead + "[HKEY_CURRENT_USER\\New]\n\"v\"=dword:1\n\"w\"=bad\n", error),
              ERROR_INVALID_PARAMETER);
    // The key line and its first value are correct and come before the bad line, so New would
    // exist if lines were applied while they are parsed.
    EXPECT_FALSE(KeyExists("New"));
    // A store fault halfway: the first half is rolled back.
    winreg::testing::FailNext(winreg::testing::RegOp::SetValue, "Second", ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(ImportRegText(kHead + "[HKEY_CURRENT_USER\\First]\n\"v\"=dword:1\n"
                                    "[-HKEY_CURRENT_USER\\Keep]\n"
                                    "[HKEY_CURRENT_USER\\Second]\n\"v\"=dword:1\n",
                            error),
              ERROR_REGISTRY_IO_FAILED);
    // The line is counted in the imported text: header 1, blank 2, First 3, its value 4, the
    // deletion of Keep 5, Second 6 and its value 7. Error 0x3f8 is 1016, ERROR_REGISTRY_IO_FAILED.
    EXPECT_EQ(error, "line 7: writing a value of HKEY_CURRENT_USER\\Second failed, Error 0x3f8 (1016)");
    EXPECT_FALSE(KeyExists("First"));
    EXPECT_FALSE(KeyExists("Second"));
    // The deletion of Keep came before the failing write, so its presence shows that deletions are
    // rolled back as well as new keys.
    EXPECT_TRUE(KeyExists("Keep"));
}

// The tool as an administrator runs it.
TEST_F(RegTextStore, ToolSetThenExport) {
    struct Run {
        int status;
        std::string out;
    };
    // Runs one command line of the tool on the fixture's store file. popen hands it to a shell, so
    // callers put single quotes around their arguments, and 2>&1 merges error messages into out.
    auto run = [&](const std::string& args) {
        const std::string command = std::string(TABULON_REG_TOOL) + " --file '" + m_store + "' " + args + " 2>&1";
        Run result{-1, {}};
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return result;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
        // pclose returns a wait status, not the exit code, so it has to be unpacked; a tool ended
        // by a signal counts as -1, the same as one that could not be started.
        const int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    };
    struct Case {
        std::string args;
        int status;
        std::string out;
    };
    // The single quotes are for the shell, which would otherwise take the backslashes in the path
    // as escapes.
    const std::string config = "'Software\\Veltrane\\Tabulon\\config'";
    const std::string fixture = m_folder + "/in.reg";
    // The stream is a temporary that is closed at the end of the statement, so the file is
    // complete before the tool imports it.
    std::ofstream(fixture) << kHead << "[HKEY_CURRENT_USER\\Software\\Veltrane\\Tabulon\\config\\delivery\\0]\n"
                           << "\"Filename\"=\"report\"\n";
    const Case cases[] = {
        {"set " + config + " Logging dword 1", 0, ""},
        {"set 'HKCU\\Software\\Veltrane\\Tabulon\\config' EnableCustomTimespans dword 0x10", 0, ""},
        {"set " + config + " Note sz 'Gr\xC3\xBC\xC3\x9F \"x\"'", 0, ""},
        {"get " + config + " logging", 0, "1\n"},
        {"get " + config + " Note", 0, "Gr\xC3\xBC\xC3\x9F \"x\"\n"},
        {"get " + config + " Missing", 1, "tabulon-reg: Software\\Veltrane\\Tabulon\\config\\Missing: not found\n"},
        {"set " + config + " Bad dword 4294967296", 2, "tabulon-reg: '4294967296' is not a 32-bit number\n"},
        {"import '" + fixture + "'", 0, ""},
        {"export " + config, 0,
         kHead + "[HKEY_CURRENT_USER\\Software\\Veltrane\\Tabulon\\config]\n"
                 "\"Logging\"=dword:00000001\n"
                 "\"EnableCustomTimespans\"=dword:00000010\n"
                 "\"Note\"=\"Gr\xC3\xBC\xC3\x9F \\\"x\\\"\"\n\n"
                 "[HKEY_CURRENT_USER\\Software\\Veltrane\\Tabulon\\config\\delivery]\n\n"
                 "[HKEY_CURRENT_USER\\Software\\Veltrane\\Tabulon\\config\\delivery\\0]\n"
                 "\"Filename\"=\"report\"\n"},
        {"delete " + config + " Note", 0, ""},
        {"delete 'Software\\Veltrane\\Tabulon\\config\\delivery'", 0, ""},
        {"export " + config, 0,
         kHead + "[HKEY_CURRENT_USER\\Software\\Veltrane\\Tabulon\\config]\n"
                 "\"Logging\"=dword:00000001\n"
                 "\"EnableCustomTimespans\"=dword:00000010\n"},
        {"frobnicate", 2, ""},
    };
    for (const Case& c : cases) {
        const Run r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        // A row with status 2 and no text, here the unknown command, leaves the output unchecked.
        // With any other status an empty text is a demand that the tool prints nothing.
        if (c.status != 2 || !c.out.empty()) {
            EXPECT_EQ(r.out, c.out) << c.args;
        }
    }
}

}  // namespace
}  // namespace regtest
