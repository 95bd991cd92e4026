// tabulon-reg: reads and changes the per-user registry store from the shell,
// for administrators (switches such as "Logging" that the program only reads)
// and for test fixtures.

#include "registry/RegText.h"
#include "registry/Registry.h"
#include "registry/Utf.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace winreg;

namespace {

// Runs one command per call: main selects the store, strips the hive from the key path and passes
// the operands to one handler, whose result becomes the exit code. Handlers work below
// HKEY_CURRENT_USER or with .reg text, and close a key they opened before they report on it. The
// --file option works by setting TABULON_REGISTRY, so it has to be handled before the first
// registry call.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: tabulon-reg [--file STORE] COMMAND ...\n"
    "  get KEY NAME            print a value (a text, or a dword in decimal)\n"
    "  set KEY NAME sz TEXT    write a text value; KEY is created when missing\n"
    "  set KEY NAME dword N    write a number (decimal, or hex with 0x)\n"
    "  delete KEY [NAME]       delete the value NAME, or KEY with everything under it\n"
    "  export [KEY]            print KEY (default: all) as .reg text\n"
    "  import FILE             load .reg text from FILE (\"-\": standard input)\n"
    "KEY is a path below HKEY_CURRENT_USER, e.g. 'Software\\Veltrane\\Tabulon\\config'.\n"
    "STORE defaults to $TABULON_REGISTRY, else ~/.config/VeltraneTabulon/registry.sqlite.\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

// A failure of the store itself is told with its file and reason; `writing`
// for a change, which a read-only store refuses.
int Fail(const std::string& what, LONG code, bool writing = false) {
    std::string problem;
    // The store is checked before the code is looked at, so a broken store is not reported as a
    // missing key. The check for writing runs only after a denied change; if it succeeds too, the
    // code itself is reported.
    if (CheckStore(false, &problem) != ERROR_SUCCESS ||
        (writing && code == ERROR_ACCESS_DENIED && CheckStore(true, &problem) != ERROR_SUCCESS)) {
        std::fprintf(stderr, "tabulon-reg: %s\n", problem.c_str());
    } else if (code == ERROR_FILE_NOT_FOUND) {
        std::fprintf(stderr, "tabulon-reg: %s: not found\n", what.c_str());
    } else {
        std::fprintf(stderr, "tabulon-reg: %s: Error 0x%x (%d)\n", what.c_str(), static_cast<unsigned>(code),
                     static_cast<int>(code));
    }
    return kExitFailure;
}

// Accepts the hive in front of a path, as administrators often paste it.
std::string KeyPath(std::string_view path) {
    for (std::string_view hive : {"HKEY_CURRENT_USER", "HKCU"}) {
        // The hive counts only as a whole first component, in any letter case: "hkcu\Software"
        // becomes "Software", while "HKCUX\A" stays as it is.
        if (path.size() >= hive.size() && strncasecmp(path.data(), hive.data(), hive.size()) == 0 &&
            (path.size() == hive.size() || path[hive.size()] == '\\')) {
            // The extra 1 drops the backslash. For a bare "HKCU" it would ask for 5 of 4
            // characters, so the minimum limits it and the path becomes empty.
            path.remove_prefix(std::min(path.size(), hive.size() + 1));
            break;
        }
    }
    return std::string(path);
}

// A dword: -2147483648 to 4294967295, decimal or 0x hex.
bool ParseNumber(const char* text, DWORD& value) {
    // An empty text leaves end at the terminator, so without this test it could pass below as 0.
    if (text[0] == '\0') return false;
    // A successful strtoll does not clear errno, so an earlier error would otherwise be taken for
    // an overflow here.
    errno = 0;
    char* end = nullptr;
    const long long number = std::strtoll(text, &end, 0);
    if (errno != 0 || *end != '\0' || number < -2147483648LL || number > 4294967295LL) return false;
    // Negative numbers wrap modulo 2^32: -1 is stored as 4294967295.
    value = static_cast<DWORD>(number);
    return true;
}

int Get(const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (LONG code = RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key); code != ERROR_SUCCESS) {
        return Fail(path, code);
    }
    std::vector<BYTE> data(256);
    DWORD type = REG_NONE;
    DWORD size = static_cast<DWORD>(data.size());
    LONG code = RegQueryValueEx(key, name, nullptr, &type, data.data(), &size);
    // The first call tries 256 bytes. When the value is longer, that call has put the needed
    // length in size, and the second one reads with a buffer of that length.
    if (code == ERROR_MORE_DATA) {
        data.resize(size);
        code = RegQueryValueEx(key, name, nullptr, &type, data.data(), &size);
    }
    RegCloseKey(key);
    if (code != ERROR_SUCCESS) return Fail(path + "\\" + name, code);
    // The low byte comes first, so 2A 01 00 00 prints as 298. The top byte is widened before its
    // shift, which as an int could run into the sign bit. Other types, and a dword of another
    // size, are printed as UTF-16 text.
    if (type == REG_DWORD && size == 4) {
        const DWORD value = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<DWORD>(data[3]) << 24);
        std::printf("%u\n", static_cast<unsigned>(value));
    } else {
        std::printf("%s\n", detail::Utf16LeBytesToUtf8(data.data(), size).c_str());
    }
    return 0;
}

// The value's bytes are complete before the registry is touched, so a bad text, number or type
// name leaves no newly created key behind.
int Set(const std::string& path, const char* name, std::string_view type, const char* text) {
    std::string bytes;
    DWORD regType;
    if (type == "sz") {
        if (!detail::IsValidUtf8(text)) {
            std::fputs("tabulon-reg: the text is not UTF-8\n", stderr);
            return kExitUsage;
        }
        // Each UTF-16 unit is stored low byte first, as Get decodes it: "A" becomes 41 00.
        for (char16_t unit : detail::Utf8ToUtf16(text)) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        // The terminating zero unit is part of the stored size, so an empty text takes two bytes.
        bytes.append(2, '\0');
        regType = REG_SZ;
    } else if (type == "dword") {
        DWORD value;
        if (!ParseNumber(text, value)) {
            std::fprintf(stderr, "tabulon-reg: '%s' is not a 32-bit number\n", text);
            return kExitUsage;
        }
        // Low byte first again: 298 becomes 2A 01 00 00, which Get puts back together.
        for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
        regType = REG_DWORD;
    } else {
        return Usage();
    }
    HKEY key = nullptr;
    LONG code = RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    if (code != ERROR_SUCCESS) return Fail(path, code, true);
    code = RegSetValueEx(key, name, 0, regType, reinterpret_cast<const BYTE*>(bytes.data()),
                         static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return code == ERROR_SUCCESS ? 0 : Fail(path + "\\" + name, code, true);
}

int Delete(const std::string& path, const char* name) {
    // Without a name the whole key goes. The path is empty when the user gave only the hive, and
    // that is refused before RegDeleteTree could be given the root.
    if (name == nullptr) {
        if (path.empty()) {
            std::fputs("tabulon-reg: refusing to delete everything; name a key\n", stderr);
            return kExitUsage;
        }
        const LONG code = RegDeleteTree(HKEY_CURRENT_USER, path.c_str());
        return code == ERROR_SUCCESS ? 0 : Fail(path, code, true);
    }
    HKEY key = nullptr;
    // The key is opened, not created, so a missing key is reported by its path alone and a missing
    // value by path and name.
    LONG code = RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ | KEY_WRITE, &key);
    if (code != ERROR_SUCCESS) return Fail(path, code);
    code = RegDeleteValue(key, name);
    RegCloseKey(key);
    return code == ERROR_SUCCESS ? 0 : Fail(path + "\\" + name, code, true);
}

// An empty path stands for everything, which is what main passes when no key is given. The text is
// finished before printing starts, so a failed export writes nothing to standard output.
int Export(const std::string& path) {
    std::string text;
    if (LONG code = ExportRegText(path.c_str(), text); code != ERROR_SUCCESS) return Fail(path, code);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int Import(const char* file) {
    std::ostringstream text;
    if (std::strcmp(file, "-") == 0) {
        text << std::cin.rdbuf();
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "tabulon-reg: cannot read %s: %s\n", file, std::strerror(errno));
            return kExitFailure;
        }
        text << in.rdbuf();
    }
    std::string error;
    if (LONG code = ImportRegText(text.str(), error); code != ERROR_SUCCESS) {
        // Store problems take precedence, as in Fail. Otherwise the message from ImportRegText is
        // kept, which Fail has no way to show.
        std::string problem;
        if (CheckStore(false, &problem) != ERROR_SUCCESS ||
            (code == ERROR_ACCESS_DENIED && CheckStore(true, &problem) != ERROR_SUCCESS)) {
            error = problem;
        }
        std::fprintf(stderr, "tabulon-reg: %s: %s\n", file, error.c_str());
        return kExitFailure;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    // The option is recognised only in front of the command; further back it counts as an operand.
    if (i < argc && std::strcmp(argv[i], "--file") == 0) {
        if (i + 1 >= argc) return Usage();
        setenv("TABULON_REGISTRY", argv[i + 1], 1);
        i += 2;
    }
    if (i >= argc) return Usage();
    const std::string_view command = argv[i++];
    const int rest = argc - i;
    char** args = argv + i;

    // The operand count is part of each match, so a known command with too few or too many
    // operands falls through to the usage text.
    if (command == "get" && rest == 2) return Get(KeyPath(args[0]), args[1]);
    if (command == "set" && rest == 4) return Set(KeyPath(args[0]), args[1], args[2], args[3]);
    // A missing NAME becomes nullptr and deletes the key, whereas an empty NAME given as "" still
    // goes to RegDeleteValue.
    if (command == "delete" && (rest == 1 || rest == 2)) return Delete(KeyPath(args[0]), rest == 2 ? args[1] : nullptr);
    if (command == "export" && rest <= 1) return Export(rest == 1 ? KeyPath(args[0]) : std::string());
    if (command == "import" && rest == 1) return Import(args[0]);
    // Help that was asked for goes to standard output with code 0; Usage prints the same text to
    // standard error with code 2.
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    return Usage();
}
