/*
 * Writes configuration values and item subkeys below HKEY_CURRENT_USER. LoadWriterKeys fills the
 * key pair that Protected uses, OpenOrCreateKindKey yields an open key, and SyncItemKeys hands
 * each item's write callback an open item key, which a CValueWriter can fill. A failed value or
 * item does not stop the ones after it: CValueWriter gathers failures in m_ok and SyncItemKeys in
 * its result. Only an enumeration error ends the sync early.
 */
#include "core/RegistryKeyWriter.h"

#include "core/RegistryConfigReader.h"
#include "core/RegistryConfigValues.h"
#include "registry/Utf.h"

#include <map>

using namespace winreg;

namespace configstore {

namespace {

unsigned Hex(LONG code) {
    return static_cast<unsigned>(code);
}

}  // namespace

std::string JoinPath(std::string_view a, std::string_view b) {
    std::string path;
    path.reserve(a.size() + 1 + b.size());
    path.append(a);
    path += '\\';
    path.append(b);
    return path;
}

void LoadWriterKeys(const char* unit, const CCredentialKeyTexts& texts, CWriterKeys& keys) {
    CStatus status = keys.privateKey.ReadPEM(texts.privatePem);
    if (!status.IsOk()) {
        CONFIG_LOG(unit, "creating private key FAILED, Code = 0x%x (%d)\n", static_cast<unsigned>(status.Code()),
                   status.Code());
        // An empty PEM text gets just the line above; the reason is added when there was a text to
        // refuse.
        if (!texts.privatePem.IsEmpty()) CONFIG_LOG(unit, "[WARNING] private key refused: %s\n", status.Text().CStr());
        // The public half stays unread too, since Protected gives up before it needs that half
        // when nothing can be protected.
        return;
    }
    status = keys.publicKey.ReadPEM(texts.publicPem);
    if (!status.IsOk()) {
        CONFIG_LOG(unit, "[WARNING] the public key cannot be loaded to check protected credentials: %s\n",
                   status.Text().CStr());
    }
}

void CValueWriter::Text(const char* name, std::string_view utf8) {
    const std::u16string units = detail::Utf8ToUtf16(utf8);
    std::string bytes;
    bytes.reserve((units.size() + 1) * 2);
    // Low byte first, whatever the host's byte order: U+20AC is stored as AC 20, and with the two
    // closing zero bytes a one-unit text takes 4 bytes. An empty text still stores 2.
    for (char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    bytes.append(2, '\0');
    const LONG code = RegSetValueEx(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                                    static_cast<DWORD>(bytes.size()));
    if (code != ERROR_SUCCESS) {
        CONFIG_LOG(m_unit, "RegSetValueEx(%s\\%s) FAILED, Error 0x%x (%d)\n", m_path.c_str(), name, Hex(code), code);
        m_ok = false;
    }
}

void CValueWriter::Number(const char* name, uint32_t value) {
    // Little-endian by shifting, so 258 (0x102) becomes 02 01 00 00.
    const BYTE data[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                          static_cast<BYTE>(value >> 24)};
    const LONG code = RegSetValueEx(m_key, name, 0, REG_DWORD, data, sizeof data);
    if (code != ERROR_SUCCESS) {
        CONFIG_LOG(m_unit, "RegSetValueEx(%s\\%s) FAILED, Error 0x%x (%d)\n", m_path.c_str(), name, Hex(code), code);
        m_ok = false;
    }
}

void CValueWriter::Protected(const char* name, std::string_view utf8, const CWriterKeys& keys) {
    const std::optional<std::string> text = ProtectCredential(keys.privateKey, utf8);
    if (!text) {
        // Without a key the key line has said why; an old value must not pass
        // for the new one, so the save fails either way.
        if (keys.privateKey.IsInitialized()) {
            CONFIG_LOG(m_unit, "[WARNING] %s\\%s not written: the credential cannot be protected\n", m_path.c_str(),
                       name);
        }
        m_ok = false;
        return;
    }
    // A text that readers cannot reveal would lose the credential silently.
    const std::optional<std::string> revealed = RevealCredential(keys.publicKey, *text);
    // The round trip must give back the exact input, so a public key that does not match the
    // private one is caught before the old value is overwritten.
    if (!revealed || *revealed != utf8) {
        if (keys.publicKey.IsInitialized()) {
            CONFIG_LOG(m_unit, "[WARNING] %s\\%s not written: the protected credential does not reveal with the "
                               "public key\n",
                       m_path.c_str(), name);
        }
        m_ok = false;
        return;
    }
    Text(name, *text);
}

void CValueWriter::Remove(const char* name) {
    const LONG code = RegDeleteValue(m_key, name);
    if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND) {
        CONFIG_LOG(m_unit, "RegDeleteValue(%s\\%s) FAILED, Error 0x%x (%d)\n", m_path.c_str(), name, Hex(code), code);
        m_ok = false;
    }
}

// Only a missing key leads to creation; any other open error, such as denied access, is reported
// as it is. On true the caller owns the handle in *key and has to close it.
bool OpenOrCreateKindKey(const char* unit, const std::string& path, HKEY* key) {
    LONG code = RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, kReadWrite, key);
    if (code == ERROR_SUCCESS) return true;
    if (code == ERROR_FILE_NOT_FOUND) {
        code = RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kReadWrite,
                              nullptr, key, nullptr);
        if (code == ERROR_SUCCESS) return true;
        CONFIG_LOG(unit, "RegCreateKeyEx(%s) FAILED, Error 0x%x (%d)\n", path.c_str(), Hex(code), code);
        return false;
    }
    CONFIG_LOG(unit, "RegOpenKeyEx(%s) FAILED, Error 0x%x (%d)\n", path.c_str(), Hex(code), code);
    return false;
}

// Works in three passes: rewrite and note, delete, create. With items 2, 5 and 9 and subkeys for 5
// and 7, key 5 is rewritten, 7 is deleted, and 2 and 9 are created in that order.
bool SyncItemKeys(HKEY parent, const std::string& parentPath, const std::vector<KeySyncItem>& items,
                  const KeySyncOptions& options, const std::function<LONG(HKEY, const char*)>& removeKey) {
    const char* unit = options.unit;
    bool ok = true;

    // What is left after the enumeration has no key yet.
    std::map<int32_t, const KeySyncItem*> pending;
    // emplace keeps the first item should an id occur twice. The map holds pointers into items,
    // which must stay unchanged during the call.
    for (const KeySyncItem& item : items) pending.emplace(item.id, &item);

    // Kept keys are rewritten while enumerating; stale ones are only noted, so
    // the indexes stay valid until the enumeration is over.
    std::vector<std::string> stale;
    char name[kKeyNameBytes];
    for (DWORD index = 0;; ++index) {
        // RegEnumKeyEx takes the buffer size in and gives the name length out, so it is reset on
        // every pass.
        DWORD size = sizeof name;
        LONG code = RegEnumKeyEx(parent, index, name, &size);
        if (code == ERROR_NO_MORE_ITEMS) break;
        if (code == ERROR_MORE_DATA) continue;  // a name this system never makes: not ours to touch
        if (code != ERROR_SUCCESS) {
            CONFIG_LOG(unit, "RegEnumKeyEx(%s) FAILED, Error 0x%x (%d)\n", parentPath.c_str(), Hex(code), code);
            // Without a full listing nothing is deleted or created; keys rewritten so far keep
            // their new values unless the caller rolls back.
            return false;
        }
        // An entry leaves pending once met, so a second subkey whose name parses to the same id
        // counts as stale.
        const auto found = pending.find(ParseConfigId(name));
        if (found == pending.end()) {
            stale.emplace_back(name, size);
            CONFIG_LOG(unit, "szKeyName '%s' marked for removal\n", name);
            continue;
        }
        const std::string path = JoinPath(parentPath, std::string_view(name, size));
        HKEY key = nullptr;
        code = RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, kReadWrite, &key);
        if (code == ERROR_SUCCESS) {
            if (!found->second->write(key, path, false)) ok = false;
            // The handle belongs to this loop; write must neither close nor keep it.
            RegCloseKey(key);
        } else {
            CONFIG_LOG(unit, "RegOpenKeyEx(%s) FAILED, Error 0x%x (%d)\n", path.c_str(), Hex(code), code);
            ok = false;
        }
        // Erased even after a failed open or write, so the last pass does not take the item for a
        // new one.
        pending.erase(found);
    }

    for (const std::string& staleName : stale) {
        const LONG code = removeKey(parent, staleName.c_str());
        if (code == ERROR_SUCCESS) {
            CONFIG_LOG(unit, "RegDeleteKey(%s\\%s) SUCCESS\n", parentPath.c_str(), staleName.c_str());
        } else {
            CONFIG_LOG(unit, "RegDeleteKey(%s\\%s) FAILED, Error 0x%x (%d)\n", parentPath.c_str(), staleName.c_str(),
                       Hex(code), code);
            ok = false;
        }
    }

    for (const auto& [id, item] : pending) {
        const std::string path = JoinPath(parentPath, std::to_string(id));
        HKEY key = nullptr;
        // A key that turns out to exist is used as it is, and write is still told it is new.
        LONG code = RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, kReadWrite, &key);
        if (code == ERROR_FILE_NOT_FOUND) {
            code = RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kReadWrite,
                                  nullptr, &key, nullptr);
            if (code != ERROR_SUCCESS) {
                if (options.capitalCreateLine) {
                    CONFIG_LOG(unit, "RegCreateKeyEx(%s) FAILED, Error 0x%X (%d)\n", path.c_str(), Hex(code), code);
                } else {
                    CONFIG_LOG(unit, "RegCreateKeyEx(%s) FAILED, Error 0x%x (%d)\n", path.c_str(), Hex(code), code);
                }
                if (options.openLineAfterCreate) {
                    CONFIG_LOG(unit, "RegOpenKeyEx(%s) FAILED, Error 0x%x (%d)\n", path.c_str(), Hex(code), code);
                }
                ok = false;
                continue;
            }
        } else if (code != ERROR_SUCCESS) {
            CONFIG_LOG(unit, "RegOpenKeyEx(%s) FAILED, Error 0x%x (%d)\n", path.c_str(), Hex(code), code);
            ok = false;
            continue;
        }
        if (!item->write(key, path, true)) ok = false;
        RegCloseKey(key);
    }
    return ok;
}

}  // namespace configstore
