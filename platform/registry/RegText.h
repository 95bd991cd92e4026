#pragma once

// The .reg text form of the store, for fixtures and administrators:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Veltrane\Tabulon\config]
//   "Logging"=dword:00000001
//   "Description"="a \"quoted\" text with a \\ backslash"
//   @="the default value"
//   "Password"=hex(1):41,00,0d,00,0a,00,00,00
//   "Old"=-
//   [-HKEY_CURRENT_USER\Software\Stale]
//
// The first line is that header or "REGEDIT4"; lines starting with ";" are
// comments; a hex(1) list (UTF-16LE bytes of a REG_SZ) may go on over lines
// ending in "\". A quoted text may hold raw line breaks, as other tools write
// multi-line values: it ends at its closing quote and keeps the breaks as they
// stand in the file (CR LF or LF). Only HKEY_CURRENT_USER, REG_SZ and
// REG_DWORD exist. The text is UTF-8 or UTF-16, little- or big-endian, with or
// without a byte-order mark (regedit writes UTF-16LE with one); a file in any
// other encoding, with a NUL character, or UTF-16 with an odd last byte, is
// refused with the line where that shows.

#include "registry/Registry.h"

#include <string>
#include <string_view>
#include <vector>

namespace winreg {

struct RegTextEntry {
    enum class Kind { Key, DeleteKey, SetValue, DeleteValue };
    Kind kind = Kind::Key;
    std::string path;  // below HKEY_CURRENT_USER, "\" between names; "" is the root
    std::string name;  // value name; "" is the default value
    DWORD type = REG_NONE;
    std::string text;  // REG_SZ, UTF-8
    DWORD number = 0;  // REG_DWORD
    int line = 0;      // line of the text it came from; not compared

    bool operator==(const RegTextEntry& other) const {
        return kind == other.kind && path == other.path && name == other.name && type == other.type &&
               text == other.text && number == other.number;
    }
};

// Parses the whole text. On the first fault: false, and `error` names the line
// and what is wrong with it.
bool ParseRegText(std::string_view text, std::vector<RegTextEntry>& entries, std::string& error);

// The text of `entries`; a value is written under the header of its key.
// Texts with control characters, line breaks among them, are written as
// hex(1): an editor or a checkout that changes line ends cannot change the
// value, and the text reads back byte for byte.
std::string FormatRegText(const std::vector<RegTextEntry>& entries);

// Parses the text and applies it in one transaction: all of it or nothing.
// A missing key or value that the text deletes is no fault.
LONG ImportRegText(std::string_view text, std::string& error);

// The text of the key `path` (below HKEY_CURRENT_USER; "" for everything) and
// of every key under it, read from one snapshot.
LONG ExportRegText(const char* path, std::string& text);

}  // namespace winreg
