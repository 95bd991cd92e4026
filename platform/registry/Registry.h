#pragma once

// The per-user registry (HKEY_CURRENT_USER only) with the Win32 call shapes and
// Windows error numbers, kept in one SQLite database.
//
// Store: $TABULON_REGISTRY when set, else ${XDG_CONFIG_HOME:-~/.config}/
// VeltraneTabulon/registry.sqlite. Opened on the first call; a forked child
// opens its own connection.
// - Missing (or an empty file): reads as a store without keys and creates
//   nothing; the first change creates the file (0600, and the default folder
//   0700).
// - Read-only (the file or its folder may not be written): every read works;
//   every change answers 5 and CheckStore says "the configuration store
//   <file> is read-only". Where no writer has the store open, nothing may be
//   created beside it, so the file is read as it lies; a change to the file
//   is picked up at the next call outside a CRegTransaction.
// - Unusable (a folder, a device, a file that may not be read, a file that is
//   not our store or is damaged): every call fails (5, 1009, 1016) and the
//   file is never changed; CheckStore names the file and the reason.
//
// Names: key paths use "\" between names; key and value names are UTF-8
// without control characters (else 87), match case-insensitively (ASCII
// letters) and keep the case they were created with.
// Subkeys enumerate in byte order of their upper-cased names ("10" before "2",
// "007" before "7"); values in the order they were first set.
//
// Values: only REG_SZ and REG_DWORD. REG_SZ data cross this interface as
// UTF-16LE with one terminating NUL, exactly as on Windows, so every size is
// (UTF-16 units + 1) * 2 bytes; the store keeps the text as UTF-8 up to its
// first NUL. REG_DWORD data are 4 bytes, little-endian.
//
// Handles: a handle names a key, not its place in a tree; it stays valid while
// other keys come and go, and answers ERROR_KEY_DELETED once its own key has
// been deleted (also when a key of the same name is created again).
// Access: querying needs KEY_QUERY_VALUE, enumerating KEY_ENUMERATE_SUB_KEYS
// (both in KEY_READ); setting and deleting values need KEY_SET_VALUE; creating
// and deleting subkeys need KEY_CREATE_SUB_KEY on the parent handle (both
// in KEY_WRITE). A call without its right answers 5.
//
// Atomicity: every call is atomic. Outside a CRegTransaction each change
// commits by itself; inside one, nothing is visible to other processes until
// Commit. Reading does not wait for another process's open transaction and
// never sees part of it; a Read scope keeps one view across many calls.
//
// Thread-safety: all calls may be made from any thread; they are serialised
// inside. A transaction belongs to the process: calls from other threads while
// it is open become part of it.

#include <cstdint>
#include <string>

namespace winreg {

using BYTE = std::uint8_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using REGSAM = std::uint32_t;

struct HKEY__;
using HKEY = HKEY__*;

// The one predefined root. Closing it is a no-op.
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));

// Result codes.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;   // key or value missing
constexpr LONG ERROR_ACCESS_DENIED = 5;    // right missing; key still has subkeys
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;  // empty name in a path, bad type or size
constexpr LONG ERROR_BUSY = 170;              // another process held the store too long
constexpr LONG ERROR_MORE_DATA = 234;         // buffer too small
constexpr LONG ERROR_NO_MORE_ITEMS = 259;     // enumeration index past the end
constexpr LONG ERROR_BADDB = 1009;            // the file is not a registry store
constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;
constexpr LONG ERROR_KEY_DELETED = 1018;

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens key\subKey ("" or null: the key itself) with `access`. 0, 2 when any
// name on the path is missing, 1018 when `key` was deleted.
LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result);

// Opens key\subKey, creating every missing key on the path in one step (all or
// none). `className` and `security` are not kept; `options` must be
// REG_OPTION_NON_VOLATILE. `disposition` (may be null) tells whether the last
// key was created or already there.
LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD reserved, const char* className, DWORD options,
                    REGSAM access, const void* security, HKEY* result, DWORD* disposition);

// The name of subkey number `index` into `name`, whose size in bytes (with the
// NUL) is `*nameSize`; on success `*nameSize` becomes the name's length.
// 259 past the last subkey, 234 when the name does not fit (try the next index).
// The sorted list is kept per handle and read again only after keys were
// created or deleted, so a loop over all indexes costs O(n log n).
// The remaining arguments are not kept and may be null.
LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved = nullptr,
                  char* className = nullptr, DWORD* classSize = nullptr, void* lastWriteTime = nullptr);
LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD nameSize);

// Value number `index` in first-set order, with the size and buffer rules of
// RegQueryValueEx for the data (`type`, `data`, `dataSize` may be null).
LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved, DWORD* type, BYTE* data,
                  DWORD* dataSize);

// Reads value `name` ("" or null: the default value). `*dataSize` is the
// buffer's size in bytes and becomes the value's size. With a null `data` the
// size alone is reported (0). A value larger than the buffer gives 234 with the
// buffer untouched. The type is reported, never checked: a REG_SZ read into a
// 4-byte buffer yields its first UTF-16 bytes when they fit.
LONG RegQueryValueEx(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);

// Writes value `name`. REG_SZ: UTF-16LE units up to the first NUL or `size`
// bytes (unpaired surrogates become U+FFFD); REG_DWORD: exactly 4 bytes.
// Other types give 87.
LONG RegSetValueEx(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);

// Deletes key\subKey with its values; 5 while it has subkeys, 2 when missing.
LONG RegDeleteKey(HKEY key, const char* subKey);
// Deletes key\subKey with everything below it.
LONG RegDeleteTree(HKEY key, const char* subKey);
LONG RegDeleteValue(HKEY key, const char* name);
LONG RegCloseKey(HKEY key);

enum class RegScope { Read, Write };

// One transaction on the store for the life of the object.
// Write: takes the store's write lock at once (waiting for another writer up
// to 5 s) so a whole save commits or rolls back as one. Read: a consistent
// snapshot for reading; changes made in it may fail with 170.
// Scopes nest: an inner one joins the outer one, and when an inner scope ends
// without Commit the outer Commit rolls everything back and answers 1016.
// Ending without Commit rolls back.
class CRegTransaction {
public:
    explicit CRegTransaction(RegScope scope = RegScope::Write);
    ~CRegTransaction();
    CRegTransaction(const CRegTransaction&) = delete;
    CRegTransaction& operator=(const CRegTransaction&) = delete;

    // 0 when the transaction began; otherwise calls commit one by one.
    LONG BeginResult() const { return m_begin; }
    LONG Commit();

private:
    LONG m_begin;
    bool m_open = false;
};

// Opens the store as a read (`forWriting` false) or a change would, and says
// whether that works: 0, or the code every such call would answer, with
// `problem` (may be null) set to one line naming the file and the reason
// ("the configuration store <file> cannot be read: it is a folder", "... is
// read-only"). A missing store reads as empty; checking for writing creates it.
LONG CheckStore(bool forWriting, std::string* problem);

namespace testing {

enum class RegOp { Open, Create, EnumKey, QueryValue, SetValue, DeleteKey, DeleteValue };

// The next `times` calls of `op` on a key whose path (from HKEY_CURRENT_USER,
// names as the caller wrote them) matches the shell pattern `pathPattern`
// (case-insensitive, "*" crosses "\") fail with `code` and change nothing.
void FailNext(RegOp op, const char* pathPattern, LONG code, int times = 1);
void ClearFaults();

// Closes the store and forgets every handle; the next call opens the store
// named by the environment then.
void ReopenStore();

}  // namespace testing

}  // namespace winreg
