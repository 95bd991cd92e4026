/*
 * Turns a finished PDF document into a file by copying libharu's memory stream to a descriptor in
 * 64 KiB pieces. Saving opens a temporary file beside the target, fills and syncs it, closes it
 * and renames it, and each step runs only if those before it succeeded, apart from the close.
 * Every failure ends as text in the caller's `failure`. Library errors are cleared from the
 * document, because the same document can go out in a further delivery.
 */
#include "report/ReportFile.h"

#include <hpdf.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kTemporaryNameAttempts = 100;

// `error` is passed in as a value, so the text is built from the errno of the failed call.
std::string Failure(const char* operation, const std::string& path, int error) {
    return std::string(operation) + "('" + path + "'): " + std::strerror(error);
}

// For a library error that did not reach a throwing handler.
std::string LibraryFailure(HPDF_Doc document, const char* what) {
    char text[96];
    std::snprintf(text, sizeof text, "the PDF library %s (error 0x%04X, detail %d)", what,
                  static_cast<unsigned>(HPDF_GetError(document)), static_cast<int>(HPDF_GetErrorDetail(document)));
    return text;
}

// write() may take only part of the data, so the loop goes on from `done`. A call interrupted by a
// signal is repeated, and other errors leave errno for the caller.
bool WriteAll(int fd, const HPDF_BYTE* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// "<folder>/.<name>.<six letters>.tmp", created with O_EXCL; -1 with errno set.
int CreateTemporaryFile(const std::string& path, std::string& temporary) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    // The distribution includes its upper bound and sizeof counts the closing NUL: 62 letters give
    // a sizeof of 63 and a highest index of 61.
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::string suffix(6, 'x');
        for (char& c : suffix) c = kLetters[pick(device)];
        temporary = folder + "/." + name + "." + suffix + ".tmp";
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // Only a name that is already taken is worth another try. A missing folder or a refused
        // permission would fail the same way each time.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// The rename itself reaches the disk; a folder that cannot be synced (some
// file systems refuse) leaves the file whole all the same.
void SyncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    // For "/r.pdf" the part before the slash is empty, which stands for the root folder.
    const int fd = open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

}  // namespace

bool WriteReportDocument(HPDF_Doc document, int fd, const std::string& path, std::string& failure) {
    try {
        if (HPDF_SaveToStream(document) != HPDF_OK) {
            failure = LibraryFailure(document, "could not write the document");
            HPDF_ResetError(document);
            return false;
        }
        // A document saved before (another delivery) reads from its start.
        HPDF_ResetStream(document);
        std::vector<HPDF_BYTE> buffer(64 * 1024);
        while (true) {
            HPDF_UINT32 size = static_cast<HPDF_UINT32>(buffer.size());
            const HPDF_STATUS status = HPDF_ReadFromStream(document, buffer.data(), &size);
            if (status != HPDF_OK && status != HPDF_STREAM_EOF) {
                failure = LibraryFailure(document, "could not read back the document");
                HPDF_ResetError(document);
                return false;
            }
            // The bytes are written before the status is tested for the end, since the read that
            // reports the end may still have delivered some.
            if (!WriteAll(fd, buffer.data(), size)) {
                failure = Failure("write", path, errno);
                return false;
            }
            if (status == HPDF_STREAM_EOF) break;
        }
    } catch (const std::exception& error) {
        // The document's error handler throws; the document stays usable
        // for the other deliveries once its error is reset.
        HPDF_ResetError(document);
        failure = error.what();
        return false;
    }
    HPDF_ResetError(document);
    return true;
}

bool SaveReportDocumentAs(HPDF_Doc document, const std::string& path, std::string& failure) {
    std::string temporary;
    const int fd = CreateTemporaryFile(path, temporary);
    if (fd < 0) {
        failure = Failure("open", temporary, errno);
        return false;
    }
    bool saved = WriteReportDocument(document, fd, temporary, failure);
    if (saved && fsync(fd) != 0) {
        failure = Failure("fsync", temporary, errno);
        saved = false;
    }
    // close() stands first in the condition so that the descriptor is released after a failure
    // too; its own error counts only if nothing failed earlier.
    if (close(fd) != 0 && saved) {
        failure = Failure("close", temporary, errno);
        saved = false;
    }
    // The data is synced before the rename, so the final name never points to content that has not
    // been flushed.
    if (saved && rename(temporary.c_str(), path.c_str()) != 0) {
        failure = Failure("rename", temporary, errno) + " (to '" + path + "')";
        saved = false;
    }
    if (!saved) {
        unlink(temporary.c_str());
        return false;
    }
    SyncFolderOf(path);
    return true;
}
