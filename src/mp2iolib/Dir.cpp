/*
 * Lists and creates directories, reads file status and deletes files, turning system errors into
 * CStatus codes. A listing is a single pass: Open takes the handle and reads one entry ahead, then
 * ReadAll filters that entry and the rest, which leaves the handle at its end until Open is called
 * again. Create relies on CFileInfo to tell an existing directory from a file in the way.
 */
#include "mp2iolib/Dir.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "mp2iolib/IOSettings.h"

namespace {

// ENOTDIR counts as missing too: if a.txt is a plain file, nothing can exist at "a.txt/b".
bool IsNotFound(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

// Must be called before anything else can change errno. The GNU strerror_r may return a fixed
// string instead of filling the buffer, so the text is copied from the returned pointer.
CBasicString LastWin32ErrorText() {
    char buffer[1024];
    const char* text = strerror_r(errno, buffer, sizeof buffer);
    CBasicString result;
    result.Assign(text, 0, static_cast<int>(strnlen(text, sizeof buffer - 1)));
    return result;
}

CDir::CDir(const char* pattern, int excludeMask) : m_pattern(pattern), m_excludeMask(excludeMask) {}

CDir::~CDir() { Close(); }

// Can be repeated, since a null handle is skipped. The entry read ahead is dropped as well, or it
// would turn up in the next listing.
void CDir::Close() {
    if (m_handle != nullptr) closedir(m_handle);
    m_handle = nullptr;
    m_pending = 0;
    m_pendingName.clear();
}

CStatus CDir::Open(const char* path) {
    if (path == nullptr) return CStatus(7, "%s: open(NULL): Null pointer passed", g_ioSettings.catDir);
    Close();
    DIR* handle = opendir(path);
    if (handle == nullptr) {
        // The code and its text are taken before the pattern string is built, because an
        // allocation may change errno.
        const int error = errno;
        CBasicString text = LastWin32ErrorText();
        CBasicString pattern(path);
        pattern += "/*";
        return CStatus(IsNotFound(error) ? 6 : 2, "%s: FindFirstFile(%s): %s", g_ioSettings.catDir, pattern.CStr(),
                       text.CStr());
    }
    m_handle = handle;
    if (const dirent* entry = readdir(m_handle)) {
        // The name is copied because the next readdir may overwrite the entry.
        m_pendingName = entry->d_name;
        m_pending = 1;
    }
    m_path = path;
    return CStatus(0);
}

CStatus CDir::ReadAll(mp2list& list, int kind) {
    // Emptied before the handle check, so a failed call does not leave old names behind.
    list.RemoveAll();
    if (m_handle == nullptr) return CStatus(2, "%s: ReadAll: no directory opend", g_ioSettings.catDir);

    std::vector<std::string> names;
    auto consider = [&](const std::string& name) {
        if (name == "." || name == "..") return;
        if (!m_pattern.IsEmpty() && !WildcardMatch(name.c_str(), m_pattern.CStr())) return;
        // With no mask and no kind the name alone decides, which saves a stat per entry. A
        // dangling link is therefore kept here, but dropped below, where stat follows the link and
        // fails.
        if (m_excludeMask == 0 && kind != kDirFilesOnly && kind != kDirDirectoriesOnly) {
            names.push_back(name);
            return;
        }
        std::string full = std::string(m_path.CStr()) + "/" + name;
        struct stat info {};
        if (stat(full.c_str(), &info) != 0) return;
        const unsigned mode = info.st_mode & 0xFFFFu;
        // The entry is dropped only if all mask bits are set. With mask 0x180, mode 0x81A4 gives
        // 0x180 and is left out, while 0x8124 gives 0x100 and stays.
        if (m_excludeMask != 0 && (mode & static_cast<unsigned>(m_excludeMask)) == static_cast<unsigned>(m_excludeMask)) {
            return;
        }
        // The whole type field is compared, not one bit: a block device, 0x6000, also has the
        // 0x4000 bit set.
        const bool isDirectory = (mode & 0xF000u) == 0x4000u;
        if (kind == kDirFilesOnly && isDirectory) return;
        if (kind == kDirDirectoriesOnly && !isDirectory) return;
        names.push_back(name);
    };

    if (m_pending) {
        consider(m_pendingName);
        m_pending = 0;
        m_pendingName.clear();
    }
    while (const dirent* entry = readdir(m_handle)) consider(entry->d_name);

    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // On failure the list keeps the names added so far.
        if (list.Add(CBasicString(name.c_str())) == nullptr) {
            return CStatus(4, "%s: ReadAll: No Memory", g_ioSettings.catDir);
        }
    }
    return CStatus(0);
}

// Builds the path one part at a time, so parents exist before their children: "/a//b/" tries "/a",
// then "/a/b". Directories made before a failure remain.
CStatus CDir::Create(const char* path, int mode, bool deleteFiles) {
    if (path == nullptr) return CStatus(7, "%s: Create(NULL): Null pointer passed", g_ioSettings.catDir);
    std::string partial = path[0] == '/' ? "/" : "";
    const char* p = path;
    while (*p != '\0') {
        while (*p == '/') ++p;
        const char* end = p;
        while (*end != '\0' && *end != '/') ++end;
        // Only trailing slashes were left. An empty path or "/" thus succeeds without creating
        // anything.
        if (end == p) break;
        if (!partial.empty() && partial.back() != '/') partial += '/';
        partial.append(p, end);
        p = end;

        CFileInfo info;
        // Get follows links, so a link to a directory passes as one. If Get fails for whatever
        // reason, mkdir is tried and its error is the one reported.
        if (info.Get(partial.c_str()).IsOk()) {
            if (info.IsDirectory()) continue;
            // Never delete a user's file to make room for a directory.
            return CStatus(2,
                           deleteFiles ? "%s: Create(%s): %s exists and is not a directory"
                                       : "%s: Create(%s)e: %s exists and is not a directory",
                           g_ioSettings.catDir, path, partial.c_str());
        }
        // The process umask still removes bits from the mode.
        if (mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0) {
            const int error = errno;
            if (error == EEXIST && info.Get(partial.c_str()).IsOk() && info.IsDirectory()) continue;  // made meanwhile
            return CStatus(2, "%s: Create(%s): %s: %s", g_ioSettings.catDir, path, partial.c_str(), std::strerror(error));
        }
    }
    return CStatus(0);
}

CFileInfo::CFileInfo() = default;
CFileInfo::~CFileInfo() = default;

CStatus CFileInfo::Get(const char* path, bool largeFile) {
    if (path == nullptr) return CStatus(7, "%s: Get(NULL): Null pointer passed", g_ioSettings.catFileInfo);
    if (largeFile) return CStatus(2, "%s: Get(%s): No LFS on windows", g_ioSettings.catFileInfo, path);
    // Made once and reused by later calls. The two early returns above leave an earlier result in
    // place.
    if (!m_pStat) m_pStat = std::make_unique<struct stat>();
    if (stat(path, m_pStat.get()) != 0) {
        // Saved before the structure is cleared. Clearing it keeps Mode, IsDirectory and
        // ModificationTime from answering for the previous file.
        const int error = errno;
        *m_pStat = {};
        return CStatus(IsNotFound(error) ? 6 : 2, "%s: Get(%s): %s", g_ioSettings.catFileInfo, path,
                       std::strerror(error));
    }
    return CStatus(0);
}

bool CFileInfo::IsDirectory() const { return (Mode() & 0xF000u) == 0x4000u; }

// Gives 0 before a successful Get. The low 16 bits hold both the file type and the permissions.
uint16_t CFileInfo::Mode() const { return m_pStat ? static_cast<uint16_t>(m_pStat->st_mode) : 0; }

int64_t CFileInfo::ModificationTime() const { return m_pStat ? static_cast<int64_t>(m_pStat->st_mtime) : 0; }

// A symbolic link is removed itself, not its target; a directory is refused with code 2.
CStatus UnlinkFile(const char* path) {
    if (path == nullptr) return CStatus(7, "%s: Unlink(NULL): Null pointer passed", g_ioSettings.catFileOp);
    if (unlink(path) != 0) {
        const int error = errno;
        return CStatus(IsNotFound(error) ? 6 : 2, "%s: Unlink(%s): %s", g_ioSettings.catFileOp, path,
                       std::strerror(error));
    }
    return CStatus(0);
}
