#pragma once

// Directory listing (CDir), file status (CFileInfo), file deletion and the
// text of the last system error.
//
// Listings come back sorted by name in byte order, so callers see the same
// order on every file system. Missing files and directories give code 6.
//
// Thread-safety: an object is used by one thread at a time; the free
// functions may be called from any thread.

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "mp2string/mp2list.h"
#include "mp2string/mp2string.h"
#include "status/Status.h"

// Kinds of CDir::ReadAll.
constexpr int kDirAllEntries = 0;
constexpr int kDirFilesOnly = 1;
constexpr int kDirDirectoriesOnly = 2;

class CDir {
public:
    // `pattern`: wildcard names to keep (null or empty: all); `excludeMask`:
    // entries whose mode has all these bits are left out (0: none).
    explicit CDir(const char* pattern = nullptr, int excludeMask = 0);
    CDir(const CDir&) = delete;
    CDir& operator=(const CDir&) = delete;
    ~CDir();

    // Starts a listing; a listing still open is closed first.
    [[nodiscard]] CStatus Open(const char* path);
    // Empties `list` and fills it with the remaining names (without the
    // directory), "." and ".." left out, sorted bytewise.
    [[nodiscard]] CStatus ReadAll(mp2list& list, int kind);
    void Close();

    // Creates every missing directory of `path` with `mode`. A file in the way
    // is never deleted, whatever `deleteFiles` says: that fails with code 2.
    [[nodiscard]] static CStatus Create(const char* path, int mode, bool deleteFiles);

private:
    CBasicString m_pattern;
    CBasicString m_path;
    int m_excludeMask;
    DIR* m_handle = nullptr;
    std::string m_pendingName;
    int m_pending = 0;
};

class CFileInfo {
public:
    CFileInfo();
    ~CFileInfo();

    // Missing file: code 6; the large-file flag always fails.
    [[nodiscard]] CStatus Get(const char* path, bool largeFile = false);
    bool IsDirectory() const;
    uint16_t Mode() const;
    int64_t ModificationTime() const;

private:
    std::unique_ptr<struct stat> m_pStat;
};

// Missing file: code 6.
[[nodiscard]] CStatus UnlinkFile(const char* path);

// The text of the calling thread's last system error (errno); at most 1024 bytes.
CBasicString LastWin32ErrorText();
