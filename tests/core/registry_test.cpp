#include "OtherUser.h"
#include "RegistryFixture.h"
#include "registry/RegText.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace regtest {
namespace {

using winreg::testing::RegOp;

// Base tree of the code table:
//   Software\A           "Text"="abc", "Num"=7
//   Software\A\Child
//   Software\B
class WinregCodes : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        HKEY a = Create("Software\\A");
        ASSERT_EQ(SetSz(a, "Text", "abc"), ERROR_SUCCESS);
        ASSERT_EQ(SetDword(a, "Num", 7), ERROR_SUCCESS);
        RegCloseKey(a);
        RegCloseKey(Create("Software\\A\\Child"));
        RegCloseKey(Create("Software\\B"));
        ASSERT_EQ(Open("Software\\A", KEY_READ, &m_read), ERROR_SUCCESS);
        ASSERT_EQ(Open("Software\\A", KEY_READ | KEY_WRITE, &m_write), ERROR_SUCCESS);
        ASSERT_EQ(Open("Software\\A", KEY_SET_VALUE, &m_setOnly), ERROR_SUCCESS);
    }

    HKEY m_read = nullptr;
    HKEY m_write = nullptr;
    HKEY m_setOnly = nullptr;
};

TEST_F(WinregCodes, PerOperation) {
    struct Case {
        const char* what;
        std::function<LONG()> call;
        LONG expected;
    };
    HKEY h = nullptr;
    BYTE buffer[64];
    DWORD size = sizeof buffer;
    char name[64];
    DWORD nameSize = sizeof name;
    const DWORD two = 2;
    auto createUnder = [&](HKEY parent, const char* sub, DWORD options = REG_OPTION_NON_VOLATILE) {
        return RegCreateKeyEx(parent, sub, 0, nullptr, options, KEY_READ, nullptr, &h, nullptr);
    };
    auto enumAt = [&](HKEY key, DWORD index) {
        nameSize = sizeof name;
        return RegEnumKeyEx(key, index, name, &nameSize);
    };
    auto query = [&](HKEY key, const char* value) {
        size = sizeof buffer;
        return RegQueryValueEx(key, value, nullptr, nullptr, buffer, &size);
    };
    const Case cases[] = {
        {"open existing for reading", [&] { return Open("Software\\A", KEY_READ, &h); }, ERROR_SUCCESS},
        {"open existing, other case", [&] { return Open("SOFTWARE\\a\\CHILD", KEY_READ, &h); }, ERROR_SUCCESS},
        {"open with a trailing backslash", [&] { return Open("Software\\A\\", KEY_READ, &h); }, ERROR_SUCCESS},
        {"open missing leaf", [&] { return Open("Software\\A\\Nope", KEY_READ, &h); }, ERROR_FILE_NOT_FOUND},
        {"open below a missing key", [&] { return Open("Software\\Nope\\A", KEY_READ, &h); }, ERROR_FILE_NOT_FOUND},
        {"open with an empty name inside", [&] { return Open("Software\\\\A", KEY_READ, &h); },
         ERROR_INVALID_PARAMETER},
        {"open a name with a control character", [&] { return Open("Software\\A\nB", KEY_READ, &h); },
         ERROR_INVALID_PARAMETER},
        {"open relative to an open key", [&] { return Open("Child", KEY_READ, &h, m_read); }, ERROR_SUCCESS},
        {"create a new subkey through a read handle", [&] { return createUnder(m_read, "New"); },
         ERROR_ACCESS_DENIED},
        {"create an existing subkey through a read handle", [&] { return createUnder(m_read, "Child"); },
         ERROR_SUCCESS},
        {"create through a read-write handle", [&] { return createUnder(m_write, "New"); }, ERROR_SUCCESS},
        {"create a volatile key", [&] { return createUnder(m_write, "Volatile", 1); }, ERROR_INVALID_PARAMETER},
        {"set a value through a read handle", [&] { return SetDword(m_read, "Num", 1); }, ERROR_ACCESS_DENIED},
        {"set a value through a read-write handle", [&] { return SetDword(m_write, "Num", 8); }, ERROR_SUCCESS},
        {"set REG_BINARY", [&] { return RegSetValueEx(m_write, "Bin", 0, 3, buffer, 4); }, ERROR_INVALID_PARAMETER},
        {"set a REG_DWORD of 2 bytes",
         [&] { return RegSetValueEx(m_write, "Short", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 2); },
         ERROR_INVALID_PARAMETER},
        {"query an existing value", [&] { return query(m_read, "Text"); }, ERROR_SUCCESS},
        {"query a value, other case", [&] { return query(m_read, "TEXT"); }, ERROR_SUCCESS},
        {"query a missing value", [&] { return query(m_read, "Nope"); }, ERROR_FILE_NOT_FOUND},
        {"query through a set-only handle", [&] { return query(m_setOnly, "Text"); }, ERROR_ACCESS_DENIED},
        {"enumerate the first subkey", [&] { return enumAt(m_read, 0); }, ERROR_SUCCESS},
        {"enumerate past the last subkey", [&] { return enumAt(m_read, 9); }, ERROR_NO_MORE_ITEMS},
        {"enumerate through a set-only handle", [&] { return enumAt(m_setOnly, 0); }, ERROR_ACCESS_DENIED},
        {"delete a value through a read handle", [&] { return RegDeleteValue(m_read, "Text"); },
         ERROR_ACCESS_DENIED},
        {"delete a missing value", [&] { return RegDeleteValue(m_write, "Nope"); }, ERROR_FILE_NOT_FOUND},
        {"delete a key through a read handle", [&] { return RegDeleteKey(m_read, "Child"); }, ERROR_ACCESS_DENIED},
        {"delete a key that has subkeys", [&] { return RegDeleteKey(HKEY_CURRENT_USER, "Software\\A"); },
         ERROR_ACCESS_DENIED},
        {"delete a missing key", [&] { return RegDeleteKey(HKEY_CURRENT_USER, "Software\\Nope"); },
         ERROR_FILE_NOT_FOUND},
        {"delete a key without a name", [&] { return RegDeleteKey(m_write, ""); }, ERROR_INVALID_PARAMETER},
        {"delete a leaf key", [&] { return RegDeleteKey(HKEY_CURRENT_USER, "Software\\B"); }, ERROR_SUCCESS},
        {"a handle that was never opened", [&] { return query(reinterpret_cast<HKEY>(0x7770), "Text"); },
         ERROR_INVALID_HANDLE},
        {"close a key", [&] { return RegCloseKey(m_setOnly); }, ERROR_SUCCESS},
        {"close it again", [&] { return RegCloseKey(m_setOnly); }, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        h = nullptr;
        EXPECT_EQ(c.call(), c.expected) << c.what;
        if (h != nullptr) RegCloseKey(h);
    }
    EXPECT_EQ(GetDword(m_read, "Num"), 8);
    EXPECT_FALSE(KeyExists("Software\\B"));
    EXPECT_TRUE(KeyExists("Software\\A\\New"));
}

TEST_F(WinregCodes, FaultHookFailsOnceAndChangesNothing) {
    struct Case {
        const char* what;
        RegOp op;
        const char* pattern;
        LONG code;
        std::function<LONG()> call;
        std::function<bool()> unchanged;
    };
    HKEY h = nullptr;
    const Case cases[] = {
        {"open refused", RegOp::Open, "software\\a", ERROR_ACCESS_DENIED,
         [&] { return Open("Software\\A", KEY_READ, &h); }, [] { return true; }},
        {"create fails", RegOp::Create, "Software\\*\\7", ERROR_REGISTRY_IO_FAILED,
         [&] {
             return RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\C\\7", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, nullptr, &h, nullptr);
         },
         [] { return !KeyExists("Software\\C"); }},
        {"delete fails", RegOp::DeleteKey, "*\\Child", ERROR_ACCESS_DENIED,
         [&] { return RegDeleteKey(m_write, "Child"); }, [] { return KeyExists("Software\\A\\Child"); }},
        {"set fails", RegOp::SetValue, "Software\\A", ERROR_REGISTRY_IO_FAILED,
         [&] { return SetSz(m_write, "Text", "changed"); }, [&] { return GetSz(m_read, "Text") == "abc"; }},
        {"query fails", RegOp::QueryValue, "*", ERROR_MORE_DATA,
         [&] {
             DWORD value = 0;
             DWORD size = sizeof value;
             return RegQueryValueEx(m_read, "Num", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
         },
         [] { return true; }},
    };
    for (const Case& c : cases) {
        h = nullptr;
        winreg::testing::FailNext(c.op, c.pattern, c.code);
        EXPECT_EQ(c.call(), c.code) << c.what;
        EXPECT_TRUE(c.unchanged()) << c.what;
        if (h != nullptr) RegCloseKey(h);
        h = nullptr;
        // Only the next call fails.
        EXPECT_EQ(c.call(), ERROR_SUCCESS) << c.what << " (second call)";
        if (h != nullptr) RegCloseKey(h);
    }
    // A pattern that does not match leaves calls alone.
    winreg::testing::FailNext(RegOp::Open, "Other\\*", ERROR_ACCESS_DENIED);
    EXPECT_EQ(Open("Software\\A", KEY_READ, &h), ERROR_SUCCESS);
    RegCloseKey(h);
}

using WinregNames = RegistryTest;

TEST_F(WinregNames, MatchIgnoringCaseAndKeepTheirCase) {
    HKEY key = Create("Software\\MixedCase");
    DWORD disposition = 0;
    HKEY again = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\mixedcase", 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_READ, nullptr, &again, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(again);

    ASSERT_EQ(SetDword(key, "Logging", 1), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "LOGGING", 2), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(key, "logging"), 2);
    char name[32];
    DWORD nameSize = sizeof name;
    DWORD value = 0;
    DWORD size = sizeof value;
    ASSERT_EQ(RegEnumValue(key, 0, name, &nameSize, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "Logging");
    EXPECT_EQ(value, 2u);
    nameSize = sizeof name;
    EXPECT_EQ(RegEnumValue(key, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);

    HKEY software = nullptr;
    ASSERT_EQ(Open("software", KEY_READ, &software), ERROR_SUCCESS);
    EXPECT_EQ(Children(software), std::vector<std::string>{"MixedCase"});
    RegCloseKey(software);
}

using WinregEnum = RegistryTest;

TEST_F(WinregEnum, OrdinalOrderOfFoldedNames) {
    struct Case {
        std::vector<const char*> created;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"2", "10", "1"}, {"1", "10", "2"}},
        {{"7", "007", "07"}, {"007", "07", "7"}},
        {{"b", "_x", "A", "a1"}, {"A", "a1", "b", "_x"}},
        {{"Zeta", "alpha", "Beta"}, {"alpha", "Beta", "Zeta"}},
        {{"ä", "z", "Z1"}, {"z", "Z1", "ä"}},
    };
    int round = 0;
    for (const Case& c : cases) {
        const std::string parent = "Order\\" + std::to_string(round++);
        HKEY key = Create(parent.c_str());
        for (const char* name : c.created) RegCloseKey(Create(name, KEY_READ, key));
        EXPECT_EQ(Children(key), c.expected) << parent;
        RegCloseKey(key);
    }
}

TEST_F(WinregEnum, NameLongerThanTheBufferIsSkippable) {
    HKEY key = Create("Long");
    const std::string longName(300, 'n');
    RegCloseKey(Create(longName.c_str(), KEY_READ, key));
    RegCloseKey(Create("short", KEY_READ, key));
    char name[260];
    DWORD size = sizeof name;
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, &size), ERROR_MORE_DATA);
    size = sizeof name;
    ASSERT_EQ(RegEnumKeyEx(key, 1, name, &size), ERROR_SUCCESS);
    EXPECT_STREQ(name, "short");
    EXPECT_EQ(size, 5u);
    RegCloseKey(key);
}

TEST_F(WinregEnum, ListFollowsChangesFromThisAndOtherProcesses) {
    HKEY key = Create("Kind");
    RegCloseKey(Create("1", KEY_READ, key));
    RegCloseKey(Create("3", KEY_READ, key));
    EXPECT_EQ(Children(key), (std::vector<std::string>{"1", "3"}));

    // A change through this process.
    RegCloseKey(Create("2", KEY_READ, key));
    EXPECT_EQ(Children(key), (std::vector<std::string>{"1", "2", "3"}));
    ASSERT_EQ(RegDeleteKey(key, "1"), ERROR_SUCCESS);
    EXPECT_EQ(Children(key), (std::vector<std::string>{"2", "3"}));

    // A change committed by another process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HKEY k = nullptr;
        const bool ok = RegCreateKeyEx(HKEY_CURRENT_USER, "Kind\\0", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                                       nullptr, &k, nullptr) == ERROR_SUCCESS &&
                        RegDeleteKey(HKEY_CURRENT_USER, "Kind\\3") == ERROR_SUCCESS;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Children(key), (std::vector<std::string>{"0", "2"}));
    RegCloseKey(key);
}

using WinregValues = RegistryTest;

TEST_F(WinregValues, SizesCountUtf16Units) {
    struct Case {
        const char* what;
        std::string text;
        DWORD buffer;  // bytes
        LONG code;
        DWORD size;  // reported
    };
    const Case cases[] = {
        {"259 characters fill a 260-unit buffer", std::string(259, 'a'), 520, ERROR_SUCCESS, 520},
        {"260 characters do not", std::string(260, 'a'), 520, ERROR_MORE_DATA, 522},
        {"a 3000-character filter against 524 bytes", std::string(3000, 'x'), 524, ERROR_MORE_DATA, 6002},
        {"the same with the reported size plus 4", std::string(3000, 'x'), 6006, ERROR_SUCCESS, 6002},
        {"an empty text is 2 bytes", "", 2, ERROR_SUCCESS, 2},
        {"an empty text in no room", "", 1, ERROR_MORE_DATA, 2},
        {"two bytes of UTF-8, one unit", "\xC3\xA9", 4, ERROR_SUCCESS, 4},
        {"three bytes of UTF-8, one unit", "\xE6\x97\xA5\xE6\x9C\xAC", 6, ERROR_SUCCESS, 6},
        {"outside the BMP: two units", "\xF0\x9F\x98\x80", 6, ERROR_SUCCESS, 6},
        {"outside the BMP, one byte short", "\xF0\x9F\x98\x80", 5, ERROR_MORE_DATA, 6},
    };
    HKEY key = Create("Values");
    for (const Case& c : cases) {
        ASSERT_EQ(SetSz(key, "v", c.text), ERROR_SUCCESS) << c.what;
        std::vector<BYTE> buffer(c.buffer, 0xAB);
        DWORD size = c.buffer;
        DWORD type = 0;
        EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, &type, buffer.data(), &size), c.code) << c.what;
        EXPECT_EQ(size, c.size) << c.what;
        EXPECT_EQ(type, REG_SZ) << c.what;
        if (c.code == ERROR_SUCCESS) {
            EXPECT_EQ(detail::Utf16LeBytesToUtf8(buffer.data(), size), c.text) << c.what;
            EXPECT_EQ(buffer[size - 1], 0) << c.what;
            EXPECT_EQ(buffer[size - 2], 0) << c.what;
        } else {
            EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xAB), static_cast<long>(c.buffer))
                << c.what << ": the buffer was touched";
        }
        // A null buffer asks for the size alone.
        size = 0;
        EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS) << c.what;
        EXPECT_EQ(size, c.size) << c.what;
    }

    ASSERT_EQ(SetDword(key, "n", 0x01020304), ERROR_SUCCESS);
    BYTE small[3] = {9, 9, 9};
    DWORD size = sizeof small;
    EXPECT_EQ(RegQueryValueEx(key, "n", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(small[0], 9);
    EXPECT_EQ(GetDword(key, "n"), 0x01020304);
    RegCloseKey(key);
}

TEST_F(WinregValues, TextsAreStoredUpToTheirFirstNul) {
    struct Case {
        const char* what;
        std::u16string units;  // handed over exactly, without an added NUL
        std::string stored;
    };
    const Case cases[] = {
        {"with its NUL", std::u16string(u"abc") + u'\0', "abc"},
        {"without a NUL", u"abc", "abc"},
        {"a NUL inside ends the text", std::u16string(u"ab\0cd", 5), "ab"},
        {"a lone high surrogate", std::u16string(1, u'\xD800') + u"x", "\xEF\xBF\xBDx"},
        {"a lone low surrogate", std::u16string(1, u'\xDC00'), "\xEF\xBF\xBD"},
        {"CR LF lines stay", u"line1\r\nline2", "line1\r\nline2"},
    };
    HKEY key = Create("Texts");
    for (const Case& c : cases) {
        std::string bytes;
        for (char16_t unit : c.units) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        ASSERT_EQ(RegSetValueEx(key, "t", 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                                static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS)
            << c.what;
        EXPECT_EQ(GetSz(key, "t"), c.stored) << c.what;
    }
    RegCloseKey(key);
}

using WinregKeys = RegistryTest;

TEST_F(WinregKeys, CreateMakesEveryMissingKey) {
    const char* path = "Software\\Veltrane\\Tabulon\\config\\appliances";
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                             nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    for (const char* part : {"Software", "Software\\Veltrane", "Software\\Veltrane\\Tabulon",
                             "Software\\Veltrane\\Tabulon\\config", path}) {
        EXPECT_TRUE(KeyExists(part)) << part;
    }
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key,
                             &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);
}

TEST_F(WinregKeys, DeleteIsRefusedWhileSubkeysRemain) {
    RegCloseKey(Create("Doc\\5\\12"));
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Doc\\5"), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(KeyExists("Doc\\5\\12"));
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Doc\\5\\12"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Doc\\5"), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists("Doc\\5"));
    EXPECT_TRUE(KeyExists("Doc"));
}

TEST_F(WinregKeys, DeleteTreeTakesEverythingBelow) {
    HKEY node = Create("Doc\\5\\12");
    ASSERT_EQ(SetDword(node, "Type", 1), ERROR_SUCCESS);
    RegCloseKey(node);
    RegCloseKey(Create("Doc\\5\\13"));
    RegCloseKey(Create("Doc\\6"));
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Doc\\5"), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists("Doc\\5"));
    EXPECT_TRUE(KeyExists("Doc\\6"));
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Doc\\5"), ERROR_FILE_NOT_FOUND);
    // Nothing of the deleted tree comes back with a key of the same name.
    node = Create("Doc\\5\\12");
    EXPECT_EQ(GetDword(node, "Type"), -ERROR_FILE_NOT_FOUND);
    RegCloseKey(node);
}

TEST_F(WinregKeys, HandleSurvivesSiblingDeletionNotItsOwn) {
    RegCloseKey(Create("Kind\\1"));
    HKEY second = Create("Kind\\2");
    ASSERT_EQ(SetSz(second, "Description", "two"), ERROR_SUCCESS);
    RegCloseKey(Create("Kind\\2\\node"));

    ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Kind\\1"), ERROR_SUCCESS);
    EXPECT_EQ(GetSz(second, "Description"), "two");
    EXPECT_EQ(SetSz(second, "Description", "still two"), ERROR_SUCCESS);
    EXPECT_EQ(Children(second), std::vector<std::string>{"node"});

    ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Kind\\2"), ERROR_SUCCESS);
    // A key made again under the same name is another key.
    RegCloseKey(Create("Kind\\2"));
    HKEY h = nullptr;
    char name[16];
    DWORD nameSize = sizeof name;
    struct Case {
        const char* what;
        LONG code;
    };
    const Case cases[] = {
        {"query", RegQueryValueEx(second, "Description", nullptr, nullptr, nullptr, &nameSize)},
        {"set", SetSz(second, "Description", "x")},
        {"delete value", RegDeleteValue(second, "Description")},
        {"enumerate", RegEnumKeyEx(second, 0, name, &nameSize)},
        {"open below", Open("node", KEY_READ, &h, second)},
        {"create below", RegCreateKeyEx(second, "x", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &h,
                                        nullptr)},
        {"delete below", RegDeleteKey(second, "node")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.code, ERROR_KEY_DELETED) << c.what;
    EXPECT_EQ(RegCloseKey(second), ERROR_SUCCESS);
    HKEY fresh = nullptr;
    ASSERT_EQ(Open("Kind\\2", KEY_READ, &fresh), ERROR_SUCCESS);
    EXPECT_EQ(GetSz(fresh, "Description"), "<error 2>");
    RegCloseKey(fresh);
}

using WinregTransaction = RegistryTest;

TEST_F(WinregTransaction, CommitKeepsAndEverythingElseRollsBack) {
    struct Case {
        const char* what;
        std::function<LONG()> save;  // the result of the outermost Commit, or 0 without one
        bool kept;
    };
    int round = 0;
    auto write = [&] {
        const std::string path = "Tx\\" + std::to_string(round);
        HKEY key = Create(path.c_str());
        SetDword(key, "v", 1);
        RegCloseKey(key);
    };
    const Case cases[] = {
        {"committed", [&] { CRegTransaction tx; write(); return tx.Commit(); }, true},
        {"ended without Commit", [&] { CRegTransaction tx; write(); return ERROR_SUCCESS; }, false},
        {"inner scope committed",
         [&] {
             CRegTransaction outer;
             {
                 CRegTransaction inner;
                 write();
                 EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);
             }
             return outer.Commit();
         },
         true},
        {"inner scope abandoned",
         [&] {
             CRegTransaction outer;
             {
                 CRegTransaction inner;
                 write();
             }
             const LONG code = outer.Commit();
             EXPECT_EQ(code, ERROR_REGISTRY_IO_FAILED);
             return ERROR_SUCCESS;
         },
         false},
        {"outside any scope", [&] { write(); return ERROR_SUCCESS; }, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.save(), ERROR_SUCCESS) << c.what;
        const std::string path = "Tx\\" + std::to_string(round++);
        EXPECT_EQ(KeyExists(path.c_str()), c.kept) << c.what;
    }
    // The subkey list forgets rolled-back keys.
    HKEY tx = nullptr;
    ASSERT_EQ(Open("Tx", KEY_READ, &tx), ERROR_SUCCESS);
    EXPECT_EQ(Children(tx), (std::vector<std::string>{"0", "2", "4"}));
    RegCloseKey(tx);
}

// The parent writes one transaction in two halves; a reader in another
// process looks in between and after.
TEST_F(WinregTransaction, ReaderInAnotherProcessNeverSeesHalf) {
    HKEY key = Create("Config");
    ASSERT_EQ(SetDword(key, "A", 0), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "B", 0), ERROR_SUCCESS);

    int toChild[2];
    int toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Reads A, B and the item keys in one snapshot: "A B items".
        auto look = [] {
            CRegTransaction snapshot(RegScope::Read);
            HKEY k = nullptr;
            if (RegOpenKeyEx(HKEY_CURRENT_USER, "Config", 0, KEY_READ, &k) != ERROR_SUCCESS) return std::string("?");
            std::string seen = std::to_string(GetDword(k, "A")) + " " + std::to_string(GetDword(k, "B")) + " " +
                               std::to_string(Children(k).size());
            RegCloseKey(k);
            return seen;
        };
        char go;
        int failures = 0;
        if (read(toChild[0], &go, 1) != 1) _exit(10);
        failures += look() != "0 0 0";  // first half written, not committed
        if (write(toParent[1], "r", 1) != 1) _exit(11);
        if (read(toChild[0], &go, 1) != 1) _exit(12);
        failures += look() != "1 1 1";  // committed
        // Many saves while reading: never a mixture.
        if (write(toParent[1], "r", 1) != 1) _exit(13);
        int reads = 0;
        for (;;) {
            const std::string seen = look();
            int a = -1, b = -2;
            unsigned items = 0;
            if (std::sscanf(seen.c_str(), "%d %d %u", &a, &b, &items) != 3 || a != b ||
                items != static_cast<unsigned>(a)) {
                ++failures;
            }
            ++reads;
            if (a == 50) break;
        }
        _exit(failures == 0 && reads > 0 ? 0 : 1);
    }

    auto save = [&](int value, bool pauseHalfway) {
        CRegTransaction tx;
        EXPECT_EQ(tx.BeginResult(), ERROR_SUCCESS);
        EXPECT_EQ(SetDword(key, "A", static_cast<DWORD>(value)), ERROR_SUCCESS);
        RegCloseKey(Create(std::to_string(value).c_str(), KEY_READ, key));
        if (pauseHalfway) {
            char done;
            EXPECT_EQ(write(toChild[1], "g", 1), 1);
            EXPECT_EQ(read(toParent[0], &done, 1), 1);
        }
        EXPECT_EQ(SetDword(key, "B", static_cast<DWORD>(value)), ERROR_SUCCESS);
        EXPECT_EQ(tx.Commit(), ERROR_SUCCESS);
    };
    save(1, true);
    char done;
    ASSERT_EQ(write(toChild[1], "g", 1), 1);
    ASSERT_EQ(read(toParent[0], &done, 1), 1);
    for (int value = 2; value <= 50; ++value) save(value, false);

    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the reader saw part of a save";
    RegCloseKey(key);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

using WinregStore = RegistryTest;

TEST_F(WinregStore, DefaultPlaceIsPrivate) {
    unsetenv("TABULON_REGISTRY");
    const std::string config = m_folder + "/home/.config";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    winreg::testing::ReopenStore();
    const mode_t previous = umask(0);
    HKEY key = Create("Software");
    umask(previous);
    RegCloseKey(key);
    unsetenv("XDG_CONFIG_HOME");

    struct stat folder {};
    struct stat file {};
    ASSERT_EQ(stat((config + "/VeltraneTabulon").c_str(), &folder), 0);
    ASSERT_EQ(stat((config + "/VeltraneTabulon/registry.sqlite").c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(file.st_mode & 07777, 0600u);
}

TEST_F(WinregStore, ForeignFilesAreRefused) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        LONG code;
    };
    const Case cases[] = {
        {"a text file", [](const std::string& p) { std::ofstream(p) << "not a database, just some text\n"; },
         ERROR_BADDB},
        {"another program's database",
         [](const std::string& p) {
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         },
         ERROR_BADDB},
        {"an empty file", [](const std::string& p) { std::ofstream{p}; }, ERROR_SUCCESS},
    };
    int round = 0;
    for (const Case& c : cases) {
        const std::string path = m_folder + "/store" + std::to_string(round++);
        c.make(path);
        setenv("TABULON_REGISTRY", path.c_str(), 1);
        winreg::testing::ReopenStore();
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                                 nullptr, &key, nullptr),
                  c.code)
            << c.what;
        if (c.code == ERROR_SUCCESS) RegCloseKey(key);
    }
    // The refused database was left as it was.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((m_folder + "/store1").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "SELECT x FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_NE(sqlite3_exec(db, "SELECT id FROM keys", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The names in `folder`, sorted; "<missing>" when it is not there.
std::string Listing(const std::string& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return "<missing>";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return text;
}

// Every kind of read on the store, as one line of codes.
std::string ReadCodes() {
    std::string text;
    HKEY key = nullptr;
    text += "open " + std::to_string(Open("Software", KEY_READ, &key));
    if (key != nullptr) RegCloseKey(key);
    HKEY root = nullptr;
    text += ", root " + std::to_string(Open("", KEY_READ, &root));
    char name[64];
    DWORD size = sizeof name;
    text += ", enum " + std::to_string(RegEnumKeyEx(root, 0, name, &size));
    text += ", query " + std::to_string(RegQueryValueEx(root, "Logging", nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(root);
    std::string exported;
    text += ", export " + std::to_string(ExportRegText("", exported));
    {
        CRegTransaction view(RegScope::Read);
        text += ", view " + std::to_string(view.BeginResult());
    }
    std::string problem;
    text += ", check " + std::to_string(CheckStore(false, &problem)) + problem;
    return text;
}

// A missing store reads as empty and nothing is created; the first change
// creates it.
TEST_F(WinregStore, ReadingAMissingStoreCreatesNothing) {
    const std::string config = m_folder + "/home/.config";
    const std::string defaultFolder = config + "/VeltraneTabulon";
    const std::string emptyFile = m_folder + "/empty.sqlite";
    const struct {
        const char* name;
        std::string store;  // "" for the default place
        std::string file;
    } cases[] = {
        {"default place", "", defaultFolder + "/registry.sqlite"},
        {"named file", m_folder + "/named.sqlite", m_folder + "/named.sqlite"},
        {"empty file", emptyFile, emptyFile},
    };
    std::ofstream{emptyFile};
    const std::string kReads = "open 2, root 0, enum 259, query 2, export 0, view 0, check 0";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.store.empty()) {
            unsetenv("TABULON_REGISTRY");
        } else {
            setenv("TABULON_REGISTRY", c.store.c_str(), 1);
        }
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        winreg::testing::ReopenStore();
        const std::string before = Listing(m_folder);
        const std::string defaultBefore = Listing(defaultFolder);

        EXPECT_EQ(ReadCodes(), kReads);
        HKEY root = nullptr;
        ASSERT_EQ(Open("", KEY_READ | KEY_WRITE, &root), ERROR_SUCCESS);
        EXPECT_EQ(RegDeleteValue(root, "Logging"), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software"), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software"), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(Listing(m_folder), before);
        EXPECT_EQ(Listing(defaultFolder), defaultBefore);
        if (c.file == emptyFile) { EXPECT_EQ(FileBytes(emptyFile), ""); }

        // A change made through a handle taken before the file existed.
        EXPECT_EQ(SetDword(root, "Logging", 1), ERROR_SUCCESS);
        RegCloseKey(root);
        RegCloseKey(Create("Software\\Veltrane"));
        struct stat info {};
        ASSERT_EQ(stat(c.file.c_str(), &info), 0);
        if (c.file != emptyFile) { EXPECT_EQ(info.st_mode & 07777, 0600u); }
        EXPECT_TRUE(KeyExists("Software\\Veltrane"));
        winreg::testing::ReopenStore();
        EXPECT_TRUE(KeyExists("Software\\Veltrane"));
        EXPECT_EQ(GetDword(HKEY_CURRENT_USER, "Logging"), 1);
    }
    unsetenv("XDG_CONFIG_HOME");
}

// A store that exists but cannot be used fails every call with its file and
// reason, and is left exactly as it was.
TEST_F(WinregStore, UnusableStoresFailAndStayUnchanged) {
    const std::string folderStore = m_folder + "/a-folder";
    ASSERT_EQ(mkdir(folderStore.c_str(), 0700), 0);
    const std::string randomBytes = m_folder + "/random";
    {
        std::string bytes;
        for (int i = 0; i < 8192; ++i) bytes += static_cast<char>((i * 7919 + 13) % 251);
        std::ofstream(randomBytes, std::ios::binary) << bytes;
    }
    const std::string foreign = m_folder + "/foreign";
    {
        sqlite3* db = nullptr;
        sqlite3_open(foreign.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const std::string damaged = m_folder + "/damaged";
    {
        setenv("TABULON_REGISTRY", damaged.c_str(), 1);
        winreg::testing::ReopenStore();
        for (int i = 0; i < 200; ++i) RegCloseKey(Create(("Software\\K" + std::to_string(i)).c_str()));
        winreg::testing::ReopenStore();
        std::string bytes = FileBytes(damaged);
        ASSERT_GT(bytes.size(), 8192u);
        for (std::size_t i = 4096; i < 8192; ++i) bytes[i] = static_cast<char>(0xA5);
        std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
    }
    const struct {
        const char* name;
        std::string path;
        LONG code;
        const char* reason;
    } cases[] = {
        {"random bytes", randomBytes, ERROR_BADDB, "it is not a configuration store"},
        {"another program's database", foreign, ERROR_BADDB, "it is not a configuration store"},
        {"a damaged store", damaged, ERROR_BADDB, "damaged"},
        {"a folder", folderStore, ERROR_ACCESS_DENIED, "it is a folder"},
        {"a device", "/dev/null", ERROR_BADDB, "it is not a regular file"},
        {"below a file", randomBytes + "/registry.sqlite", ERROR_REGISTRY_IO_FAILED, "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("TABULON_REGISTRY", c.path.c_str(), 1);
        winreg::testing::ReopenStore();
        const std::string before = FileBytes(c.path);
        const std::string listing = Listing(m_folder);

        std::string problem;
        EXPECT_EQ(CheckStore(false, &problem), c.code);
        EXPECT_EQ(problem.rfind("the configuration store " + c.path + " cannot be read: ", 0), 0u) << problem;
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
        EXPECT_EQ(CheckStore(true, &problem), c.code);
        HKEY key = nullptr;
        EXPECT_EQ(Open("Software", KEY_READ, &key), c.code);
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                 nullptr, &key, nullptr),
                  c.code);
        EXPECT_EQ(SetDword(HKEY_CURRENT_USER, "Logging", 1), c.code);
        std::string exported;
        EXPECT_EQ(ExportRegText("", exported), c.code);
        winreg::testing::ReopenStore();
        EXPECT_EQ(FileBytes(c.path), before);
        EXPECT_EQ(Listing(m_folder), listing);
    }
}

// A store the user may read but not write, read by that user: every read
// works, every change is refused as read-only, and nothing appears beside
// the store.
TEST_F(WinregStore, ReadOnlyStoreReadsAsAnotherUser) {
    ASSERT_EQ(chmod(m_folder.c_str(), 0755), 0);
    struct Case {
        const char* name;
        mode_t file;
        mode_t folder;
        bool folderOfTheReader;  // the reader owns the folder (and may write it)
        bool writerOpen;         // a writer holds a change not yet folded into the file
    };
    const Case cases[] = {
        {"file 0644, folder 0755", 0644, 0755, false, false},
        {"file 0444, folder 0555", 0444, 0555, false, false},
        {"file 0444 in the reader's own folder", 0444, 0700, true, false},
        {"file 0644 with a writer at work", 0644, 0755, false, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = m_folder + "/ro" + std::to_string(round++);
        const std::string store = folder + "/registry.sqlite";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        setenv("TABULON_REGISTRY", store.c_str(), 1);
        winreg::testing::ReopenStore();
        HKEY key = Create("Software\\Veltrane");
        ASSERT_EQ(SetSz(key, "Name", "stored"), ERROR_SUCCESS);
        RegCloseKey(key);
        ASSERT_EQ(chmod(store.c_str(), c.file), 0);
        winreg::testing::ReopenStore();
        if (c.writerOpen) {
            // This process keeps the store open; the change stays in its log.
            key = Create("Software\\Veltrane");
            ASSERT_EQ(SetSz(key, "Name", "changed while open"), ERROR_SUCCESS);
            RegCloseKey(key);
        }
        if (c.folderOfTheReader && othertest::IsRoot()) {
            ASSERT_EQ(chown(folder.c_str(), othertest::kNobody, othertest::kNobody), 0);
        }
        ASSERT_EQ(chmod(folder.c_str(), c.folder), 0);
        const std::string before = FileBytes(store);
        const std::string listing = Listing(folder);

        const std::string seen = othertest::RunAsOtherUser([] {
            std::string text;
            HKEY read = nullptr;
            text += "open " + std::to_string(Open("Software\\Veltrane", KEY_READ | KEY_WRITE, &read));
            text += ", name " + GetSz(read, "Name");
            text += ", set " + std::to_string(SetSz(read, "Name", "mine"));
            text += ", delete " + std::to_string(RegDeleteValue(read, "Name"));
            RegCloseKey(read);
            HKEY created = nullptr;
            text += ", create " + std::to_string(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\New", 0, nullptr,
                                                                REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                                                                &created, nullptr));
            std::string problem;
            text += ", check " + std::to_string(CheckStore(false, &problem));
            text += ", write " + std::to_string(CheckStore(true, &problem)) + " " + problem;
            return text;
        });
        const std::string value = c.writerOpen ? "changed while open" : "stored";
        EXPECT_EQ(seen, "open 0, name " + value + ", set 5, delete 5, create 5, check 0, write 5 the configuration store " +
                            store + " is read-only");
        winreg::testing::ReopenStore();
        ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
        if (!c.writerOpen) {
            EXPECT_EQ(FileBytes(store), before);
            EXPECT_EQ(Listing(folder), listing);
        }
    }
}

}  // namespace
}  // namespace regtest
