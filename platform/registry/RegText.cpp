/*
 * Converts between Registry Editor text and stored keys and values, with a list of RegTextEntry in
 * between. For an import, ParseRegText checks the whole text and fills the list before
 * ImportRegText replays it in order inside one CRegTransaction, so a faulty text changes nothing
 * in the store. For an export, ExportKey walks a key tree into such a list and FormatRegText
 * writes it out. Entries hold UTF-8 text and paths relative to HKEY_CURRENT_USER; the store gets
 * UTF-16 with the low byte first and an ending NUL.
 */
#include "registry/RegText.h"

#include "registry/Utf.h"

#include <cstdio>
#include <memory>

namespace winreg {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";
constexpr std::string_view kRoot = "HKEY_CURRENT_USER";

// Folds ASCII letters without regard to the locale; other UTF-8 bytes must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Dropping a '\r' at the end is what lets lines with CR LF breaks parse. The result still points
// into the same buffer, which the offsets taken in ParseRegText depend on.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool HasControl(std::string_view s) {
    for (char c : s) {
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and
        // count as below 0x20.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// A key path: names without control characters, none empty.
bool IsGoodPath(std::string_view path) {
    if (HasControl(path)) return false;
    // An empty path stands for HKEY_CURRENT_USER itself; ParseRegText refuses to delete that
    // separately.
    if (path.empty()) return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('\\', start);
        // The first test catches a leading or doubled backslash. The second catches a trailing
        // one: for "A\" the search goes on at start 2, which is the size.
        if (end == start || start == path.size()) return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ParseRegText compares against this text to tell a value that goes on over more lines from a real
// error.
constexpr std::string_view kNoClosingQuote = "missing closing '\"'";

// Reads a quoted text at the start of `s` (\\ and \" are the only escapes)
// and removes it from `s`. Without a closing quote `why` is kNoClosingQuote.
bool TakeQuoted(std::string_view& s, std::string& out, std::string& why) {
    out.clear();
    if (s.empty() || s.front() != '"') {
        why = "expected '\"'";
        return false;
    }
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            // The view moves on success alone. After a failure it still starts at the opening
            // quote, so ParseRegText can try again from there.
            s.remove_prefix(i + 1);
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) {
                why = "a backslash in quotes must be written \\\\ (or \\\" for a quote)";
                return false;
            }
            // Takes the escaped character and steps over it, so an escaped quote does not end the
            // text: "a\"b"=1 gives a"b and leaves =1.
            out += s[++i];
        } else {
            out += c;
        }
    }
    why = kNoClosingQuote;
    return false;
}

// "xx,xx,..." (whitespace allowed around the bytes) into UTF-8 text.
bool ParseHexText(std::string_view s, std::string& text, std::string& why) {
    std::string bytes;
    s = Trim(s);
    while (!s.empty()) {
        if (s.size() < 2 || HexDigit(s[0]) < 0 || HexDigit(s[1]) < 0) {
            why = "expected two hex digits per byte";
            return false;
        }
        // The bytes 41,00 become one UTF-16 unit, 0x0041, and so the text "A".
        bytes += static_cast<char>(HexDigit(s[0]) * 16 + HexDigit(s[1]));
        s = Trim(s.substr(2));
        if (s.empty()) break;
        if (s.front() != ',') {
            why = "expected ',' between bytes";
            return false;
        }
        s = Trim(s.substr(1));
        // A comma must be followed by a byte. Lists continued on the next line are already joined
        // by ParseRegText, so their line-end commas do not fail here.
        if (s.empty()) {
            why = "a byte list ends with ','";
            return false;
        }
    }
    if (bytes.size() % 2 != 0) {
        why = "hex(1) needs whole UTF-16 units (an even number of bytes)";
        return false;
    }
    text = detail::Utf16LeBytesToUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return true;
}

// Writes what TakeQuoted reads back. Control characters pass through unchanged, which is why
// FormatRegText sends texts containing them to AppendHexText.
std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

void AppendHexText(std::string& out, std::string_view text) {
    std::u16string units = detail::Utf8ToUtf16(text);
    // The NUL that ends a stored text is part of the byte list: "A" is written as
    // hex(1):41,00,00,00.
    units += u'\0';
    std::string line = "hex(1):";
    char byte[4];
    for (std::size_t i = 0; i < units.size() * 2; ++i) {
        // Even positions give a unit's low byte, odd ones its high byte.
        const unsigned value = i % 2 == 0 ? units[i / 2] & 0xFF : units[i / 2] >> 8;
        std::snprintf(byte, sizeof byte, "%02x", value);
        if (i > 0) line += ',';
        // The comma is already added, so a broken line ends in a comma and a backslash. The first
        // line takes 23 bytes (7 + 23 * 3 = 76 characters before the backslash), the following
        // ones 25 (2 + 25 * 3 = 77).
        if (line.size() > 74) {
            out += line;
            out += "\\\n";
            line = "  ";
        }
        line += byte;
    }
    out += line;
}

// The root gets no trailing backslash, since ParseRegText would refuse that as an empty key name.
std::string HeaderPath(std::string_view path) {
    std::string out(kRoot);
    if (!path.empty()) {
        out += '\\';
        out += path;
    }
    return out;
}

// Converts UTF-16 (after its byte-order mark, if any) in the given byte
// order. A NUL unit stays a NUL byte, so that the line check below finds it
// instead of the text ending there. A last odd byte is left out here; the
// caller refuses such a text.
std::string FromUtf16(std::string_view text, bool bigEndian) {
    std::u16string units;
    units.reserve(text.size() / 2);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const unsigned first = static_cast<unsigned char>(text[i]);
        const unsigned second = static_cast<unsigned char>(text[i + 1]);
        // The bytes 00 41 give 0x0041 in big-endian order and 0x4100 in little-endian order.
        units += static_cast<char16_t>(bigEndian ? (first << 8) | second : first | (second << 8));
    }
    return detail::Utf16ToUtf8(units.data(), units.size());
}

enum class Encoding { Utf8, Utf16Le, Utf16Be };

// The encoding and the length of its byte-order mark. Without a mark, UTF-16
// shows in the first unit: every file starts with an ASCII character (its
// header, a comment or a line break), so one of its two bytes is zero.
Encoding DetectEncoding(std::string_view input, std::size_t& markLength) {
    markLength = 0;
    if (input.size() >= 2) {
        const auto first = static_cast<unsigned char>(input[0]);
        const auto second = static_cast<unsigned char>(input[1]);
        if (first == 0xFF && second == 0xFE) {
            markLength = 2;
            return Encoding::Utf16Le;
        }
        if (first == 0xFE && second == 0xFF) {
            markLength = 2;
            return Encoding::Utf16Be;
        }
        // A file that starts with "W" as 57 00 is little-endian, as 00 57 big-endian. Input that
        // fits neither pattern, or is shorter than two bytes, is treated as UTF-8.
        if (first != 0 && first < 0x80 && second == 0) return Encoding::Utf16Le;
        if (first == 0 && second != 0 && second < 0x80) return Encoding::Utf16Be;
    }
    if (input.substr(0, 3) == "\xEF\xBB\xBF") markLength = 3;
    return Encoding::Utf8;
}

// Closes a key when its holder goes out of scope, so the early returns on errors need no cleanup
// of their own.
struct KeyCloser {
    void operator()(HKEY__* key) const { RegCloseKey(key); }
};
using KeyHolder = std::unique_ptr<HKEY__, KeyCloser>;

// Appends the key at `path`, then its values, then its subkeys by recursion, so a parent stands
// before its children. The first failing call ends the whole walk with its code, leaving `entries`
// partly filled; ExportRegText then formats nothing.
LONG ExportKey(HKEY key, const std::string& path, std::vector<RegTextEntry>& entries) {
    std::vector<RegTextEntry> values;
    std::vector<char> name(256);
    std::vector<BYTE> data(4096);
    for (DWORD index = 0;;) {
        // RegEnumValue overwrites both sizes, so they are set to the full buffer sizes again in
        // each round.
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        const LONG code = RegEnumValue(key, index, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize);
        if (code == ERROR_NO_MORE_ITEMS) break;
        if (code == ERROR_MORE_DATA) {
            // The call does not tell which buffer was too small: the name buffer doubles, the data
            // buffer grows to the size reported. The index stays, so the same value is read again.
            name.resize(name.size() * 2);
            if (dataSize > data.size()) data.resize(dataSize);
            continue;
        }
        if (code != ERROR_SUCCESS) return code;
        RegTextEntry entry;
        entry.kind = RegTextEntry::Kind::SetValue;
        entry.path = path;
        entry.name.assign(name.data(), nameSize);
        entry.type = type;
        if (type == REG_DWORD && dataSize == 4) {
            // The low byte comes first: 01 02 00 00 gives 0x0201, which is 513. The top byte is
            // widened before its shift so that it cannot reach the sign bit of an int.
            entry.number = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<DWORD>(data[3]) << 24);
        } else {
            entry.type = REG_SZ;
            entry.text = detail::Utf16LeBytesToUtf8(data.data(), dataSize);
        }
        values.push_back(std::move(entry));
        ++index;
    }
    // A key without values still gets its entry, so an import creates it again. The root is left
    // out when it has no values, as it needs no creating.
    if (!path.empty() || !values.empty()) {
        RegTextEntry header;
        header.path = path;
        entries.push_back(std::move(header));
        for (RegTextEntry& value : values) entries.push_back(std::move(value));
    }
    name.resize(256);
    for (DWORD index = 0;;) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        const LONG code = RegEnumKeyEx(key, index, name.data(), &nameSize);
        if (code == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (code == ERROR_MORE_DATA) {
            name.resize(name.size() * 2);
            continue;
        }
        if (code != ERROR_SUCCESS) return code;
        const std::string child(name.data(), nameSize);
        HKEY raw = nullptr;
        if (LONG open = RegOpenKeyEx(key, child.c_str(), 0, KEY_READ, &raw); open != ERROR_SUCCESS) return open;
        // Held for one round of the loop, so the subkey is closed before the next one is opened.
        KeyHolder childKey(raw);
        // A child of the root has no leading backslash; below that "Software" and "App" become
        // "Software\App".
        if (LONG sub = ExportKey(raw, path.empty() ? child : path + "\\" + child, entries); sub != ERROR_SUCCESS) {
            return sub;
        }
        ++index;
    }
}

std::string Describe(const RegTextEntry& entry, const char* what, LONG code) {
    char text[64];
    std::snprintf(text, sizeof text, " failed, Error 0x%x (%d)", static_cast<unsigned>(code), static_cast<int>(code));
    return "line " + std::to_string(entry.line) + ": " + what + " " + HeaderPath(entry.path) + text;
}

}  // namespace

// Works in passes: decode, split into lines, check the characters, then read the entries. The
// outcome is all or nothing: on failure `entries` is empty and `error` names a line counted from
// 1.
bool ParseRegText(std::string_view input, std::vector<RegTextEntry>& entries, std::string& error) {
    entries.clear();
    error.clear();
    // For UTF-16 input the line views below point into this string, so it must live and stay
    // unchanged until the end of the function.
    std::string converted;
    std::size_t markLength = 0;
    const Encoding encoding = DetectEncoding(input, markLength);
    bool oddByte = false;
    if (encoding == Encoding::Utf8) {
        input.remove_prefix(markLength);
    } else {
        const std::string_view units = input.substr(markLength);
        oddByte = units.size() % 2 != 0;
        converted = FromUtf16(units, encoding == Encoding::Utf16Be);
        input = converted;
    }

    std::vector<std::string_view> lines;
    // Using <= gives a text that ends in a line break one last empty line, and an empty text one
    // line. So there is at least one line, which lines.size() - 1 below relies on.
    for (std::size_t start = 0; start <= input.size();) {
        const std::size_t end = input.find('\n', start);
        lines.push_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    // Takes an index from 0 and returns false, so a caller can report and leave in one statement.
    auto fail = [&](std::size_t index, const std::string& why) {
        error = "line " + std::to_string(index + 1) + ": " + why;
        entries.clear();
        return false;
    };

    // A UTF-16 text cut after half a character lost something at its end.
    if (oddByte) return fail(lines.size() - 1, "the UTF-16 text ends in half a character (an odd number of bytes)");

    // The whole text first: a file in another encoding is refused before any
    // of it is read as entries.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!detail::IsValidUtf8(lines[i])) {
            return fail(i, "the text is not UTF-8; save the file as Unicode (UTF-16) or UTF-8 and import it again");
        }
        // A stored text ends at its first NUL: one inside the text could not be kept.
        if (lines[i].find('\0') != std::string_view::npos) return fail(i, "a NUL character");
    }

    bool haveHeader = false;
    bool haveKey = false;
    // Set while the current key is a deletion: values below it would create the key again, so they
    // are refused.
    bool keyDeleted = false;
    std::string keyPath;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Multi-line texts and byte lists move i forward; this keeps the line on which the value
        // began for the messages.
        const std::size_t first = i;
        std::string_view line = Trim(lines[i]);
        if (line.empty() || line.front() == ';') continue;
        if (!haveHeader) {
            // The header must match exactly, including case. Blank lines and comments may stand
            // before it.
            if (line != kHeader && line != kOldHeader) {
                return fail(i, "the first line must be \"" + std::string(kHeader) + "\" or \"REGEDIT4\"");
            }
            haveHeader = true;
            continue;
        }

        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 2) return fail(i, "a key line must end with ']'");
            std::string_view inner = line.substr(1, line.size() - 2);
            RegTextEntry entry;
            entry.line = static_cast<int>(i + 1);
            entry.kind = RegTextEntry::Kind::Key;
            if (!inner.empty() && inner.front() == '-') {
                entry.kind = RegTextEntry::Kind::DeleteKey;
                inner.remove_prefix(1);
            }
            // Splits at the first backslash: "HKEY_CURRENT_USER\Software\App" gives the root and
            // "Software\App". Without a backslash the path is empty and means the root itself.
            const std::size_t slash = inner.find('\\');
            const std::string_view root = inner.substr(0, slash);
            if (!EqualsNoCase(root, kRoot)) return fail(i, "only HKEY_CURRENT_USER keys can be loaded");
            const std::string_view path = slash == std::string_view::npos ? std::string_view() : inner.substr(slash + 1);
            if (slash != std::string_view::npos && path.empty()) return fail(i, "empty key name");
            if (!IsGoodPath(path)) return fail(i, "bad key path (an empty name or a control character)");
            if (entry.kind == RegTextEntry::Kind::DeleteKey && path.empty()) {
                return fail(i, "HKEY_CURRENT_USER itself cannot be deleted");
            }
            entry.path = path;
            // Kept for the value lines that follow, and copied before the entry is moved into the
            // list.
            keyPath = entry.path;
            haveKey = true;
            keyDeleted = entry.kind == RegTextEntry::Kind::DeleteKey;
            entries.push_back(std::move(entry));
            continue;
        }

        if (line.front() != '"' && line.front() != '@') return fail(i, "expected a [key] or a \"name\"=value line");
        if (!haveKey) return fail(i, "a value before the first [key] line");
        if (keyDeleted) return fail(i, "a value under a key that is being deleted");
        RegTextEntry entry;
        entry.line = static_cast<int>(i + 1);
        entry.path = keyPath;
        std::string why;
        // "@" leaves the name empty, which stands for the key's default value; FormatRegText turns
        // an empty name back into "@".
        if (line.front() == '@') {
            line.remove_prefix(1);
        } else if (!TakeQuoted(line, entry.name, why)) {
            return fail(i, "value name: " + why);
        }
        if (HasControl(entry.name)) return fail(i, "a control character in a value name");
        line = Trim(line);
        if (line.empty() || line.front() != '=') return fail(i, "expected '=' after the value name");
        line = Trim(line.substr(1));

        // A bare - deletes the value; in quotes it would be a text.
        if (line == "-") {
            entry.kind = RegTextEntry::Kind::DeleteValue;
        } else if (!line.empty() && line.front() == '"') {
            entry.kind = RegTextEntry::Kind::SetValue;
            entry.type = REG_SZ;
            if (!TakeQuoted(line, entry.text, why)) {
                // A wrong escape is final; a missing closing quote alone means that the text may
                // go on in the next lines.
                if (why != kNoClosingQuote) return fail(i, "text: " + why);
                // A text with line breaks (another tool's multi-line value):
                // it goes on, breaks and all, up to its closing quote.
                const std::size_t start = static_cast<std::size_t>(line.data() - input.data());
                // Starts over at the opening quote in the untrimmed input, so blanks and '\r' at
                // the line ends inside the text are kept.
                std::string_view rest = input.substr(start);
                if (!TakeQuoted(rest, entry.text, why)) return fail(i, "text: " + why);
                const std::size_t end = input.size() - rest.size();
                while (i + 1 < lines.size() && static_cast<std::size_t>(lines[i + 1].data() - input.data()) < end) ++i;
                line = Trim(lines[i].substr(end - static_cast<std::size_t>(lines[i].data() - input.data())));
                if (!line.empty()) {
                    return fail(i, "unexpected text after the closing '\"' of the text begun on line " +
                                       std::to_string(first + 1));
                }
            } else if (!Trim(line).empty()) {
                return fail(i, "unexpected text after the closing '\"'");
            }
        } else if (StartsWithNoCase(line, "dword:")) {
            entry.kind = RegTextEntry::Kind::SetValue;
            entry.type = REG_DWORD;
            const std::string_view digits = line.substr(6);
            // Eight digits fill 32 bits, so the number below cannot overflow. "dword:1f" gives 1 *
            // 16 + 15 = 31.
            if (digits.empty() || digits.size() > 8) return fail(i, "dword: needs 1 to 8 hex digits");
            for (char c : digits) {
                const int d = HexDigit(c);
                if (d < 0) return fail(i, "dword: needs 1 to 8 hex digits");
                entry.number = entry.number * 16 + static_cast<DWORD>(d);
            }
        } else if (StartsWithNoCase(line, "hex(1):")) {
            entry.kind = RegTextEntry::Kind::SetValue;
            entry.type = REG_SZ;
            std::string bytes(line.substr(7));
            // A backslash at the end continues the list: "41,\" followed by "  00" is joined to
            // "41,00". Trimming removes the indent that AppendHexText writes.
            while (!bytes.empty() && bytes.back() == '\\') {
                bytes.pop_back();
                if (++i >= lines.size()) return fail(first, "the byte list goes on past the end of the text");
                bytes += Trim(lines[i]);
            }
            if (!ParseHexText(bytes, entry.text, why)) return fail(first, why);
        } else {
            return fail(i, "unsupported value (use \"text\", dword:, hex(1): or -)");
        }
        entries.push_back(std::move(entry));
    }
    // Reached when the text holds nothing but blank lines and comments.
    if (!haveHeader) return fail(0, "the text is empty");
    return true;
}

// Writes a text that ParseRegText can read, with line breaks as '\n'. Values are placed under the
// last key line if it fits, so a list need not contain a Key entry for them.
std::string FormatRegText(const std::vector<RegTextEntry>& entries) {
    std::string out(kHeader);
    out += '\n';
    bool underKey = false;
    std::string keyPath;
    for (const RegTextEntry& entry : entries) {
        switch (entry.kind) {
            case RegTextEntry::Kind::Key:
            case RegTextEntry::Kind::DeleteKey:
                out += entry.kind == RegTextEntry::Kind::Key ? "\n[" : "\n[-";
                out += HeaderPath(entry.path);
                out += "]\n";
                // After a deletion no key counts as open, so a value with the same path gets a key
                // line of its own; ParseRegText would refuse it under the deleted one.
                underKey = entry.kind == RegTextEntry::Kind::Key;
                keyPath = entry.path;
                // Goes on with the next entry of the outer loop, past the value code below the
                // switch.
                continue;
            case RegTextEntry::Kind::SetValue:
            case RegTextEntry::Kind::DeleteValue:
                break;
        }
        if (!underKey || keyPath != entry.path) {
            out += "\n[" + HeaderPath(entry.path) + "]\n";
            underKey = true;
            keyPath = entry.path;
        }
        out += entry.name.empty() ? std::string("@") : Quote(entry.name);
        out += '=';
        if (entry.kind == RegTextEntry::Kind::DeleteValue) {
            out += '-';
        } else if (entry.type == REG_DWORD) {
            char number[16];
            // Pads to eight digits: 31 is written as dword:0000001f.
            std::snprintf(number, sizeof number, "dword:%08x", static_cast<unsigned>(entry.number));
            out += number;
        } else if (HasControl(entry.text)) {
            AppendHexText(out, entry.text);
        } else {
            out += Quote(entry.text);
        }
        out += '\n';
    }
    return out;
}

LONG ImportRegText(std::string_view text, std::string& error) {
    std::vector<RegTextEntry> entries;
    // Parsing comes before the lock, so a bad text does not hold up other users of the store;
    // `error` is already filled.
    if (!ParseRegText(text, entries, error)) return ERROR_INVALID_PARAMETER;
    // Spans all the entries. The error returns below leave before Commit is reached.
    CRegTransaction transaction;
    if (LONG code = transaction.BeginResult(); code != ERROR_SUCCESS) {
        error = "cannot lock the store, Error " + std::to_string(code);
        return code;
    }
    for (const RegTextEntry& entry : entries) {
        if (entry.kind == RegTextEntry::Kind::DeleteKey) {
            const LONG code = RegDeleteTree(HKEY_CURRENT_USER, entry.path.c_str());
            // A key that is already gone counts as deleted, so the same text can be imported
            // twice.
            if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND) {
                error = Describe(entry, "deleting", code);
                return code;
            }
            continue;
        }
        HKEY raw = nullptr;
        // Deleting a value opens the key without creating it, or the deletion would leave a new
        // empty key behind. Key and SetValue entries create the key when it is missing.
        LONG code = entry.kind == RegTextEntry::Kind::DeleteValue
                        ? RegOpenKeyEx(HKEY_CURRENT_USER, entry.path.c_str(), 0, KEY_READ | KEY_WRITE, &raw)
                        : RegCreateKeyEx(HKEY_CURRENT_USER, entry.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_READ | KEY_WRITE, nullptr, &raw, nullptr);
        // Without the key there is no value to delete.
        if (code == ERROR_FILE_NOT_FOUND && entry.kind == RegTextEntry::Kind::DeleteValue) continue;
        if (code != ERROR_SUCCESS) {
            error = Describe(entry, "opening", code);
            return code;
        }
        // Closes the key at the end of this round, so no key from the loop is open at Commit.
        KeyHolder key(raw);
        if (entry.kind == RegTextEntry::Kind::DeleteValue) {
            code = RegDeleteValue(raw, entry.name.c_str());
            if (code == ERROR_FILE_NOT_FOUND) code = ERROR_SUCCESS;
        } else if (entry.kind == RegTextEntry::Kind::SetValue && entry.type == REG_DWORD) {
            // Stores the low byte first whatever the byte order of the machine, as ExportKey reads
            // it: 513 (0x0201) becomes 01 02 00 00.
            const BYTE bytes[4] = {static_cast<BYTE>(entry.number), static_cast<BYTE>(entry.number >> 8),
                                   static_cast<BYTE>(entry.number >> 16), static_cast<BYTE>(entry.number >> 24)};
            code = RegSetValueEx(raw, entry.name.c_str(), 0, REG_DWORD, bytes, 4);
        } else if (entry.kind == RegTextEntry::Kind::SetValue) {
            std::u16string units = detail::Utf8ToUtf16(entry.text);
            std::string bytes;
            for (char16_t unit : units) {
                bytes += static_cast<char>(unit & 0xFF);
                bytes += static_cast<char>(unit >> 8);
            }
            // The ending NUL unit is part of the stored size: "A" is stored as 41 00 00 00, four
            // bytes.
            bytes.append(2, '\0');
            code = RegSetValueEx(raw, entry.name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size()));
        }
        // A plain Key entry gets here with the success code of its creation, having nothing to
        // write.
        if (code != ERROR_SUCCESS) {
            error = Describe(entry, "writing a value of", code);
            return code;
        }
    }
    if (LONG code = transaction.Commit(); code != ERROR_SUCCESS) {
        error = "saving failed, Error " + std::to_string(code);
        return code;
    }
    return ERROR_SUCCESS;
}

// Exports the key at `path` with everything below it; a null path gives an empty start path, the
// root. On failure `text` stays empty.
LONG ExportRegText(const char* path, std::string& text) {
    text.clear();
    // Declared before the key holder, so it is destroyed after the key is closed and covers the
    // whole walk.
    CRegTransaction snapshot(RegScope::Read);
    HKEY raw = nullptr;
    if (LONG code = RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &raw); code != ERROR_SUCCESS) return code;
    KeyHolder key(raw);
    // Trailing backslashes are cut, or "Software\" would give child paths with a doubled
    // backslash, which IsGoodPath refuses on import.
    std::string start = path != nullptr ? path : "";
    while (!start.empty() && start.back() == '\\') start.pop_back();
    std::vector<RegTextEntry> entries;
    if (LONG code = ExportKey(raw, start, entries); code != ERROR_SUCCESS) return code;
    text = FormatRegText(entries);
    return ERROR_SUCCESS;
}

}  // namespace winreg
