/*
 * Opens, reads, writes, positions and locks a file through its descriptor. Open records the access
 * flags and the name, opens the file and hands the number to SetDescriptor. Read and Write then
 * check the descriptor first and the access flag second, and make at most one system call, so
 * short counts are left to the caller. System failures give code 2, except that a missing file on
 * open gives 6; a read that returns no bytes gives 15.
 */
#include "mp2iolib/FileDesc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mp2iolib/Dir.h"
#include "mp2iolib/IOSettings.h"

namespace {

// Read-write wins over write-only, and with neither flag the file is opened read-only. O_CLOEXEC
// keeps the descriptor from passing to programs started with exec.
int NativeOpenFlags(int flags) {
    int native = O_CLOEXEC;
    if (flags & kOpenReadWrite) {
        native |= O_RDWR;
    } else if (flags & kOpenWriteOnly) {
        native |= O_WRONLY;
    } else {
        native |= O_RDONLY;
    }
    if (flags & kOpenAppend) native |= O_APPEND;
    if (flags & kOpenCreate) native |= O_CREAT;
    if (flags & kOpenTruncate) native |= O_TRUNC;
    // O_EXCL has a defined meaning only together with O_CREAT: the open then fails if the file
    // already exists.
    if (flags & kOpenExclusive) native |= O_EXCL;
    return native;
}

bool IsNotFound(int error) { return error == ENOENT || error == ENOTDIR; }

const char* Cat() { return g_ioSettings.catFileDesc; }

}  // namespace

// A destructor has no caller to report to, so the result is dropped. Code that must know whether
// the close worked has to call Close beforehand.
CFileDesc::~CFileDesc() { (void)CDesc::Close(); }

void CFileDesc::Reset() {
    m_path.Empty();
    CSelectableDesc::Reset();
}

CStatus CFileDesc::Read(void* buffer, int length, int& count, int /*flags*/) {
    // Set first so that the caller finds 0 on every failure path.
    count = 0;
    CStatus status = CheckDescriptor();
    if (!status.IsOk()) {
        status.Add(2, "%s Read(len=%d name=%s) failed", Cat(), length, m_name.CStr());
        return status;
    }
    if (!m_readable) {
        return CStatus(2, "%s: Read(len=%d name=%s) descriptior does not allow reads", Cat(), length, m_name.CStr());
    }
    // The run-time library refuses lengths beyond INT_MAX the same way.
    const ssize_t n = length < 0 ? (errno = EINVAL, -1) : read(m_descriptor, buffer, static_cast<size_t>(length));
    if (n < 0) return CStatus(2, "%s: read(len=%d name=%s) %m", Cat(), length, m_name.CStr());
    // A result of 0 means the end of the file, but a request for 0 bytes ends here as well.
    if (n == 0) return CStatus(15);
    count = static_cast<int>(n);
    return CStatus(0);
}

CStatus CFileDesc::Write(const void* buffer, int length, int& count, int /*flags*/) {
    count = 0;
    CStatus status = CheckDescriptor();
    if (!status.IsOk()) {
        status.Add(2, "%s Write(len=%d name=%s) failed", Cat(), length, m_name.CStr());
        return status;
    }
    if (!m_writable) {
        return CStatus(2, "%s: write(len=%d name=%s) descriptior does not allow writes", Cat(), length,
                       m_name.CStr());
    }
    // Cast to size_t, a negative length would become a huge one. Setting errno by hand gives the
    // message below a matching error text.
    const ssize_t n = length < 0 ? (errno = EINVAL, -1) : write(m_descriptor, buffer, static_cast<size_t>(length));
    if (n < 0) return CStatus(2, "%s: write(len=%d name=%s) %m", Cat(), length, m_name.CStr());
    // May be less than length; the loops in CMP2DescStream send the rest. The cast cannot
    // overflow, as n is at most length.
    count = static_cast<int>(n);
    return CStatus(0);
}

CStatus CFileDesc::Seek(int32_t offset, int whence) { return Seek64(offset, whence); }

CStatus CFileDesc::Seek64(int64_t offset, int whence) {
    CStatus status = CheckDescriptor();
    if (!status.IsOk()) {
        status.Add(2, "%s seek(name=%s, offset=%lld how=%d)", Cat(), m_name.CStr(), static_cast<long long>(offset),
                   whence);
        return status;
    }
    // The run-time seek underneath takes a 32-bit offset.
    if (lseek(m_descriptor, static_cast<int32_t>(offset), whence) < 0) {
        return CStatus(2, "%s seek(name=%s, offset=%lld how=%d): %m", Cat(), m_name.CStr(),
                       static_cast<long long>(offset), whence);
    }
    return CStatus(0);
}

CStatus CFileDesc::Position64(int64_t& position) {
    CStatus status = CheckDescriptor();
    if (!status.IsOk()) {
        status.Add(2, "%s Position(name=%s) failed", Cat(), m_name.CStr());
        return status;
    }
    // Moving by 0 from the current place reports the offset without changing it. On failure the
    // caller's position is left untouched.
    const off_t where = lseek(m_descriptor, 0, SEEK_CUR);
    if (where < 0) return CStatus(2, "%s seek(name=%s): %s", Cat(), m_name.CStr(), std::strerror(errno));
    position = static_cast<int32_t>(static_cast<uint32_t>(where));
    return CStatus(0);
}

CStatus CFileDesc::Position(int32_t& position) {
    int64_t position64 = 0;
    // If this fails, position64 is still 0, so the caller gets position 0 along with the failing
    // status.
    CStatus status = Position64(position64);
    if (position64 >= 0x7FFFFFFF) {
        position = 0;
        return CStatus(29);
    }
    position = static_cast<int32_t>(position64);
    return status;
}

// Tries the plain open first, so the usual case costs no directory checks. After any failure
// except a null path, the parent directories are created and the open is tried once more.
CStatus CFileDesc::OpenWriteMakeDirs(const char* path, bool largeFile) {
    CStatus status = OpenWrite(path, largeFile);
    if (status.IsOk() || path == nullptr) return status;
    int slash = -1;
    // Searches backwards for the last separator and stops before index 0, because the root needs
    // no creating. For "logs/2/x.txt" slash is 6 and the directory is "logs/2"; for "/x" nothing
    // is created.
    for (int i = static_cast<int>(std::strlen(path)) - 1; i >= 1; --i) {
        if (path[i] == '/' || path[i] == '\\') {
            slash = i;
            break;
        }
    }
    if (slash > 0) {
        CBasicString directory;
        directory.Assign(path, 0, slash);
        // Passing true deletes nothing; in Create it only selects the wording of an error message.
        // If creation fails, its status replaces that of the first open.
        CStatus created = CDir::Create(directory.CStr(), 0775, true);
        if (!created.IsOk()) return created;
    }
    return OpenWrite(path, false);
}

// An existing file is emptied. The create mode applies only to a new file and is reduced by the
// umask.
CStatus CFileDesc::OpenWrite(const char* path, bool largeFile) {
    return Open(path, kOpenWriteOnly | kOpenCreate | kOpenTruncate, g_ioSettings.createMode, largeFile);
}

CStatus CFileDesc::OpenRead(const char* path, bool largeFile) { return Open(path, kOpenReadOnly, 0, largeFile); }

CStatus CFileDesc::Open(const char* path, int flags, int mode, bool largeFile) {
    if (path == nullptr) return CStatus(7, "%s: open(NULL): Null pointer passed", Cat());
    m_largeFile = largeFile;
    if (flags & kOpenReadWrite) {
        m_readable = m_writable = 1;
        SetName("RWFILE:%s", path);
    } else if (flags & kOpenWriteOnly) {
        m_readable = 0;
        m_writable = 1;
        SetName("WOFILE:%s", path);
    } else {
        m_readable = 1;
        m_writable = 0;
        SetName("ROFILE:%s", path);
    }
    // Placed after SetName so that the message can show the name.
    if (largeFile) return CStatus(2, "%s: open(name=%s) no LFS on windows", Cat(), m_name.CStr());

    // NativeOpenFlags ignores this flag, so it shows only in the flags number of the message
    // below.
    flags |= kOpenBinary;
    const int descriptor = open(path, NativeOpenFlags(flags), static_cast<mode_t>(mode));
    if (descriptor < 0) {
        // Both the code and the %m text depend on errno, so no other call may come between open
        // and this line.
        return CStatus(IsNotFound(errno) ? 6 : 2, "%s: open(name=%s flags=%d mode=0%03o) %m", Cat(), m_name.CStr(),
                       flags, mode);
    }
    // A number is not accepted over one already set, so an open file must be closed before the
    // object is used again. On failure the new descriptor still belongs to this method.
    CStatus status = SetDescriptor(descriptor);
    if (!status.IsOk()) {
        close(descriptor);  // never leave a half-open file behind
        status.Add(2, "%s: open(name=%s) can't set file descriptor", Cat(), m_name.CStr());
        return status;
    }
    m_path = path;
    return CStatus(0);
}

// Locks from the current position onwards, so bytes before it stay unlocked; seek to 0 first to
// cover the whole file. These locks belong to the process, and closing any of its descriptors for
// the file releases them. A write lock needs a descriptor open for writing, a read lock one open
// for reading.
CStatus CFileDesc::Lock(bool write, bool nonBlocking) {
    CStatus status = CheckDescriptor();
    if (!status.IsOk()) {
        status.Add(2, "%s Lock(name=%s) failed", Cat(), m_name.CStr());
        return status;
    }
    struct flock lock {};
    lock.l_type = write ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_CUR;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end of the file, however far it grows
    // F_SETLKW waits until the lock is free, while F_SETLK fails at once with code 2.
    if (fcntl(m_descriptor, nonBlocking ? F_SETLK : F_SETLKW, &lock) != 0) {
        return CStatus(2, "%s Lock(name=%s): %s ", Cat(), m_name.CStr(), std::strerror(errno));
    }
    return CStatus(0);
}

// Releases from the current position to the end, so the position must not be past the place where
// Lock was called. Locked at 100 and unlocked at 150, bytes 100 to 149 stay locked.
CStatus CFileDesc::Unlock() {
    CStatus status = CheckDescriptor();
    if (!status.IsOk()) {
        status.Add(2, "%s Unlock(name=%s) failed", Cat(), m_name.CStr());
        return status;
    }
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_CUR;
    lock.l_start = 0;
    lock.l_len = 0;
    // Releasing has nothing to wait for, so the non-waiting command is enough.
    if (fcntl(m_descriptor, F_SETLK, &lock) != 0) {
        return CStatus(2, "%s Unlock(name=%s): %s ", Cat(), m_name.CStr(), std::strerror(errno));
    }
    return CStatus(0);
}
