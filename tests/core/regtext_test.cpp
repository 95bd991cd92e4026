#include "RegistryFixture.h"
#include "registry/RegText.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>

namespace regtest {
namespace {

using Kind = RegTextEntry::Kind;

RegTextEntry Key(const char* path) {
    RegTextEntry e;
    e.kind = Kind::Key;
    e.path = path;
    return e;
}
RegTextEntry DeleteKey(const char* path) {
    RegTextEntry e = Key(path);
    e.kind = Kind::DeleteKey;
    return e;
}
RegTextEntry Sz(const char* path, const char* name, std::string text) {
    RegTextEntry e = Key(path);
    e.kind = Kind::SetValue;
    e.name = name;
    e.type = REG_SZ;
    e.text = std::move(text);
    return e;
}
RegTextEntry Dword(const char* path, const char* name, DWORD number) {
    RegTextEntry e = Key(path);
    e.kind = Kind::SetValue;
    e.name = name;
    e.type = REG_DWORD;
    e.number = number;
    return e;
}
RegTextEntry DeleteValue(const char* path, const char* name) {
    RegTextEntry e = Key(path);
    e.kind = Kind::DeleteValue;
    e.name = name;
    return e;
}

}  // namespace

void PrintTo(const RegTextEntry& e, std::ostream* os) {
    *os << "{" << static_cast<int>(e.kind) << " [" << e.path << "] '" << e.name << "' " << e.type << " '" << e.text
        << "' " << e.number << "}";
}

namespace {

const std::string kHead = "Windows Registry Editor Version 5.00\n\n";

TEST(RegText, ParsesEveryForm) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<RegTextEntry> expected;
    };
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
    };
    for (const Case& c : cases) {
        std::vector<RegTextEntry> entries;
        std::string error;
        EXPECT_TRUE(ParseRegText(c.text, entries, error)) << c.what << ": " << error;
        EXPECT_EQ(entries, c.expected) << c.what;
    }

    // As Windows writes it: UTF-16LE after a byte-order mark.
    const std::string utf8 = kHead + "[HKEY_CURRENT_USER\\W]\r\n\"n\"=\"\xC3\xA9\"\r\n";
    std::string utf16 = "\xFF\xFE";
    const std::string units = Utf16Bytes(utf8);
    utf16 += units.substr(0, units.size() - 2);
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
    };
    for (const Case& c : cases) {
        std::vector<RegTextEntry> entries;
        std::string error;
        EXPECT_FALSE(ParseRegText(c.text, entries, error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error;
        EXPECT_TRUE(entries.empty());
    }
}

TEST(RegText, FormatReadsBackTheSame) {
    const std::vector<RegTextEntry> entries = {
        Key(""),
        Dword("", "Top", 3),
        Key("Software\\Veltrane\\Tabulon\\config"),
        Dword("Software\\Veltrane\\Tabulon\\config", "EnableCustomTimespans", 0x80000000),
        Sz("Software\\Veltrane\\Tabulon\\config", "", "default \"x\" \\"),
        Sz("Software\\Veltrane\\Tabulon\\config", "Password",
           "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0\r\nNTY3ODk="),
        Sz("Software\\Veltrane\\Tabulon\\config", "tab", "a\tb"),
        DeleteValue("Software\\Veltrane\\Tabulon\\config", "Old"),
        DeleteKey("Software\\Stale"),
        Sz("Software\\Other", "n", "\xE6\x97\xA5\xE6\x9C\xAC"),
    };
    const std::string text = FormatRegText(entries);
    std::vector<RegTextEntry> parsed;
    std::string error;
    ASSERT_TRUE(ParseRegText(text, parsed, error)) << error << "\n" << text;
    std::vector<RegTextEntry> expected = entries;
    expected.insert(expected.end() - 1, Key("Software\\Other"));  // a value needs its key line
    EXPECT_EQ(parsed, expected) << text;
    EXPECT_NE(text.find("\"Password\"=hex(1):51,00"), std::string::npos) << text;
    EXPECT_NE(text.find("\\\n  "), std::string::npos) << "long byte lists go on over lines";
}

using RegTextStore = RegistryTest;

TEST_F(RegTextStore, ImportThenExportRoundTrips) {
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
    ASSERT_EQ(ExportRegText("Software\\Veltrane", exported), ERROR_SUCCESS);
    EXPECT_EQ(exported, kHead + "[HKEY_CURRENT_USER\\Software\\Veltrane]\n\n"
                                "[HKEY_CURRENT_USER\\Software\\Veltrane\\Tabulon]\n\n"
                                "[HKEY_CURRENT_USER\\Software\\Veltrane\\Tabulon\\config]\n");
}

TEST_F(RegTextStore, ImportIsAllOrNothing) {
    std::string error;
    ASSERT_EQ(ImportRegText(kHead + "[HKEY_CURRENT_USER\\Keep]\n\"v\"=dword:1\n", error), ERROR_SUCCESS);
    // A parse fault anywhere: nothing is applied.
    EXPECT_EQ(ImportRegText(kHead + "[HKEY_CURRENT_USER\\New]\n\"v\"=dword:1\n\"w\"=bad\n", error),
              ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(KeyExists("New"));
    // A store fault halfway: the first half is rolled back.
    winreg::testing::FailNext(winreg::testing::RegOp::SetValue, "Second", ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(ImportRegText(kHead + "[HKEY_CURRENT_USER\\First]\n\"v\"=dword:1\n"
                                    "[-HKEY_CURRENT_USER\\Keep]\n"
                                    "[HKEY_CURRENT_USER\\Second]\n\"v\"=dword:1\n",
                            error),
              ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(error, "line 7: writing a value of HKEY_CURRENT_USER\\Second failed, Error 0x3f8 (1016)");
    EXPECT_FALSE(KeyExists("First"));
    EXPECT_FALSE(KeyExists("Second"));
    EXPECT_TRUE(KeyExists("Keep"));
}

// The tool as an administrator runs it.
TEST_F(RegTextStore, ToolSetThenExport) {
    struct Run {
        int status;
        std::string out;
    };
    auto run = [&](const std::string& args) {
        const std::string command = std::string(TABULON_REG_TOOL) + " --file '" + m_store + "' " + args + " 2>&1";
        Run result{-1, {}};
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return result;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
        const int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    };
    struct Case {
        std::string args;
        int status;
        std::string out;
    };
    const std::string config = "'Software\\Veltrane\\Tabulon\\config'";
    const std::string fixture = m_folder + "/in.reg";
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
        if (c.status != 2 || !c.out.empty()) {
            EXPECT_EQ(r.out, c.out) << c.args;
        }
    }
}

}  // namespace
}  // namespace regtest
