#pragma once

// CFileDesc: a file descriptor. Open flags take the values of the Windows
// run-time library (below) because messages print them; they are translated
// to POSIX flags underneath. Positions are 32-bit: files beyond 2 GB are not
// supported, and the large-file flag always fails ("no LFS").
//
// Thread-safety: a file object is used by one thread at a time.

#include <cstdint>

#include "mp2iolib/Desc.h"

constexpr int kOpenReadOnly = 0x0000;
constexpr int kOpenWriteOnly = 0x0001;
constexpr int kOpenReadWrite = 0x0002;
constexpr int kOpenAppend = 0x0008;
constexpr int kOpenCreate = 0x0100;
constexpr int kOpenTruncate = 0x0200;
constexpr int kOpenExclusive = 0x0400;
constexpr int kOpenBinary = 0x8000;  // always added; no meaning on POSIX

class CFileDesc : public CSelectableDesc {
public:
    CFileDesc() = default;
    ~CFileDesc() override;

    // Clears the path, then the name.
    void Reset() override;
    int DefaultBufferSize() override { return 16384; }
    // One read; end of file is code 15 with count 0.
    [[nodiscard]] CStatus Read(void* buffer, int length, int& count, int flags) override;
    // One write; `count` may be less than `length`.
    [[nodiscard]] CStatus Write(const void* buffer, int length, int& count, int flags) override;

    // whence: SEEK_SET, SEEK_CUR or SEEK_END (0, 1, 2).
    [[nodiscard]] virtual CStatus Seek(int32_t offset, int whence);
    [[nodiscard]] virtual CStatus Seek64(int64_t offset, int whence);
    // Code 29 with position 0 at 0x7FFFFFFF or more.
    [[nodiscard]] virtual CStatus Position(int32_t& position);
    [[nodiscard]] virtual CStatus Position64(int64_t& position);
    // OpenWrite, creating missing parent directories; a file in the way of a
    // directory is never deleted: that fails with "exists and is not a directory".
    [[nodiscard]] virtual CStatus OpenWriteMakeDirs(const char* path, bool largeFile = false);
    // Write-only, create, truncate, with the library's creation mode (0644).
    [[nodiscard]] virtual CStatus OpenWrite(const char* path, bool largeFile = false);
    [[nodiscard]] virtual CStatus OpenRead(const char* path, bool largeFile = false);
    // Missing file: code 6; other failures code 2. The name ("ROFILE:",
    // "WOFILE:" or "RWFILE:" and the path) is set even when the open fails.
    [[nodiscard]] virtual CStatus Open(const char* path, int flags, int mode, bool largeFile = false);
    // A record lock from the current position to the end of the file.
    [[nodiscard]] virtual CStatus Lock(bool write, bool nonBlocking);
    [[nodiscard]] virtual CStatus Unlock();

    const CBasicString& Path() const { return m_path; }

private:
    CBasicString m_path;
    bool m_largeFile = false;
};
