/*
 * Loads the PEM texts of the credential key pair from a folder, completes a pair that lacks files,
 * and caches the texts for the process. Writers go through LoadCredentialKeyTexts, which takes a
 * file lock and calls CompletePair when a file is missing; readers go through
 * LoadCredentialPublicKeyText, which writes nothing. The two getters at the end share one
 * ProcessKeys under a mutex and store successful loads only, so a failed load is tried again by
 * the next call.
 */
#include "core/CredentialKeys.h"

#include "folders/UserFolders.h"

#include "core/CredentialProtection.h"
#include "core/Logger.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr const char* kLockFile = "credkey.lock";
// Bounds the buffer ReadFile allocates and keeps the size well inside the int it passes on.
constexpr off_t kMaxKeyFileSize = 64 * 1024;

// Reads errno, so call it before close() or any other call that may change errno.
CStatus SystemFailure(const char* what, const std::string& path) {
    return CStatus(11, "%s %s: %s", what, path.c_str(), std::strerror(errno));
}

// Creates every missing folder of `path` with mode 0700.
CStatus MakeFolders(const std::string& path) {
    // For "/a/b/c" the parts are "/a", "/a/b" and "/a/b/c". Searching from 1 skips the root slash,
    // which would give an empty part; in the last round npos makes substr return the whole path.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return SystemFailure("cannot create", part);
        if (slash == std::string::npos) return CStatus(0);
    }
}

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

CStatus ReadFile(const std::string& path, CBasicString& text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SystemFailure("cannot open", path);
    struct stat info {};
    // fstat on the open descriptor describes the very file being read, even if a rename puts
    // another one under the path meanwhile.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxKeyFileSize) {
        close(fd);
        return CStatus(2, "%s is not a key file", path.c_str());
    }
    std::vector<char> data(static_cast<size_t>(info.st_size));
    size_t done = 0;
    // read() may deliver less than asked, so the loop runs until the size from fstat is reached;
    // an earlier end of file means the file shrank and gives code 2.
    while (done < data.size()) {
        const ssize_t n = read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            CStatus status = n < 0 ? SystemFailure("cannot read", path) : CStatus(2, "%s changed while read", path.c_str());
            close(fd);
            return status;
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    text.Assign(data.data(), 0, static_cast<int>(data.size()));
    return CStatus(0);
}

// Writes a new file 0600 beside `path` and moves it into place, so a reader
// never sees half a key.
CStatus WriteSecretFile(const std::string& path, const CBasicString& text) {
    std::string temporary = path + ".XXXXXX";
    // mkostemp replaces the six X with the name it picked, inside `temporary` itself. The file
    // lies in the target's folder, so the later rename stays on one file system and replaces the
    // target in one step.
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return SystemFailure("cannot create", temporary);
    const char* data = text.CStr();
    size_t left = static_cast<size_t>(text.Length());
    bool ok = fchmod(fd, 0600) == 0;
    while (ok && left > 0) {
        const ssize_t n = write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) {
            data += n;
            left -= static_cast<size_t>(n);
        }
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an empty or partial file.
    ok = ok && fsync(fd) == 0;
    CStatus status = ok ? CStatus(0) : SystemFailure("cannot write", temporary);
    // close() can report a late write error; it is taken over only when nothing failed before, so
    // the first reason is kept.
    if (close(fd) != 0 && ok) status = SystemFailure("cannot write", temporary);
    if (status.IsOk() && rename(temporary.c_str(), path.c_str()) != 0) status = SystemFailure("cannot create", path);
    // After a failure the file at `path` is still the old one, or still absent, and the temporary
    // is removed.
    if (!status.IsOk()) unlink(temporary.c_str());
    return status;
}

// The private key text of `path`, refused unless it passes the key check.
CStatus ReadPrivateKeyFile(const std::string& path, CBasicString& text, CCredentialPrivateKey& key) {
    CStatus status = ReadFile(path, text);
    if (!status.IsOk()) return status;
    status = key.ReadPEM(text);
    if (!status.IsOk()) {
        // A refused key text must not reach the caller, who gets the file's name and the reason
        // instead.
        text.Empty();
        return CStatus(2, "%s is refused: %s", path.c_str(), status.Text().CStr());
    }
    return CStatus(0);
}

// Makes what is missing of the pair; the caller holds the folder's lock.
CStatus CompletePair(const std::string& folder, const std::string& privatePath, const std::string& publicPath) {
    // Looked up again under the lock, because another process may have made the pair while this
    // one waited.
    const bool havePrivate = Exists(privatePath);
    const bool havePublic = Exists(publicPath);
    if (havePrivate && havePublic) return CStatus(0);
    if (havePublic) {
        return CStatus(2, "%s is missing while %s exists; remove both to make a new pair (credentials stored "
                          "with the old pair must then be entered again)",
                       privatePath.c_str(), publicPath.c_str());
    }
    CBasicString privatePem;
    CBasicString publicPem;
    if (havePrivate) {
        CCredentialPrivateKey key;
        CStatus status = ReadPrivateKeyFile(privatePath, privatePem, key);
        if (!status.IsOk()) return status;
        status = key.WritePublicPEM(publicPem);
        if (!status.IsOk()) return CStatus(2, "%s: %s", privatePath.c_str(), status.Text().CStr());
        return WriteSecretFile(publicPath, publicPem);
    }
    CStatus status = GenerateCredentialKeyPair(privatePem, publicPem);
    // The private file goes first. If the public one then fails, the next call finds the private
    // file alone and derives the rest; the opposite order could leave the public file alone, a
    // state that is refused above.
    if (status.IsOk()) status = WriteSecretFile(privatePath, privatePem);
    if (status.IsOk()) status = WriteSecretFile(publicPath, publicPem);
    if (status.IsOk()) LOG("[INFO] new credential key pair created in %s\n", folder.c_str());
    return status;
}

}  // namespace

std::string GetCredentialKeyFolder() {
    // A variable that is set but empty counts as not set.
    if (const char* named = std::getenv("TABULON_CREDKEY_DIR"); named != nullptr && named[0] != '\0') return named;
    return userfolders::AppConfigFolder();
}

CStatus LoadCredentialKeyTexts(const std::string& folder, CCredentialKeyTexts& texts) {
    texts.privatePem.Empty();
    texts.publicPem.Empty();
    if (folder.empty()) return CStatus(2, "no folder for the credential key pair (HOME is not set)");
    const std::string privatePath = folder + "/" + kCredentialPrivateKeyFile;
    const std::string publicPath = folder + "/" + kCredentialPublicKeyFile;

    // With both files present no folder is made and no lock is taken.
    if (!Exists(privatePath) || !Exists(publicPath)) {
        CStatus status = MakeFolders(folder);
        if (!status.IsOk()) return status;
        const std::string lockPath = folder + "/" + kLockFile;
        // The lock has a file of its own because the key files are replaced by rename: a lock on
        // one of them would stay with the replaced file and not hold off a process opening the new
        // one.
        const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0) return SystemFailure("cannot open", lockPath);
        while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
        }
        status = CompletePair(folder, privatePath, publicPath);
        // Closing the descriptor gives up the lock, and it comes before the status test so that a
        // failure releases it too.
        close(lock);
        if (!status.IsOk()) return status;
    }

    // Both files are read into a local first, so `texts` stays empty when the second read fails
    // after the first succeeded.
    CCredentialKeyTexts read;
    CCredentialPrivateKey key;
    CStatus status = ReadPrivateKeyFile(privatePath, read.privatePem, key);
    if (status.IsOk()) status = ReadFile(publicPath, read.publicPem);
    if (!status.IsOk()) return status;
    texts.privatePem = std::move(read.privatePem);
    texts.publicPem = std::move(read.publicPem);
    return CStatus(0);
}

CStatus LoadCredentialPublicKeyText(const std::string& folder, CBasicString& text) {
    text.Empty();
    if (folder.empty()) return CStatus(2, "no folder for the credential key pair (HOME is not set)");
    const std::string privatePath = folder + "/" + kCredentialPrivateKeyFile;
    const std::string publicPath = folder + "/" + kCredentialPublicKeyFile;
    // An existing public file decides the outcome: if reading it fails, the private file is not
    // tried.
    if (Exists(publicPath)) return ReadFile(publicPath, text);
    // Code 6 is kept for "no pair at all"; GetCredentialPublicKeyText relies on it to stay silent
    // in that case.
    if (!Exists(privatePath)) return CStatus(6, "no credential key pair in %s", folder.c_str());
    // Only the private half: its public half serves, nothing is written.
    CBasicString privatePem;
    CCredentialPrivateKey key;
    CStatus status = ReadPrivateKeyFile(privatePath, privatePem, key);
    if (status.IsOk()) status = key.WritePublicPEM(text);
    if (!status.IsOk()) text.Empty();
    return status;
}

namespace {

// havePrivate implies havePublic, but a process that has only read may hold the public text alone.
// The mutex guards all the other fields.
struct ProcessKeys {
    std::mutex mutex;
    CCredentialKeyTexts texts;
    bool havePrivate = false;
    bool havePublic = false;
};

ProcessKeys& TheKeys() {
    static ProcessKeys keys;
    return keys;
}

}  // namespace

CBasicString GetCredentialPrivateKeyText() {
    ProcessKeys& keys = TheKeys();
    // Held during the file work as well, so threads arriving together wait for one load instead of
    // each starting their own.
    std::lock_guard lock(keys.mutex);
    // A reader may already have cached the public text; that is not enough here, and the load
    // below replaces both texts so that they come from the same call.
    if (!keys.havePrivate) {
        CCredentialKeyTexts texts;
        CStatus status = LoadCredentialKeyTexts(GetCredentialKeyFolder(), texts);
        if (!status.IsOk()) {
            LOG("[WARNING] credential key pair not available: %s\n", status.Text().CStr());
            return {};
        }
        keys.texts = std::move(texts);
        keys.havePrivate = true;
        keys.havePublic = true;
    }
    return keys.texts.privatePem;
}

CBasicString GetCredentialPublicKeyText() {
    ProcessKeys& keys = TheKeys();
    std::lock_guard lock(keys.mutex);
    if (!keys.havePublic) {
        CBasicString text;
        CStatus status = LoadCredentialPublicKeyText(GetCredentialKeyFolder(), text);
        if (!status.IsOk()) {
            // No pair yet is no fault: nothing was protected on this host.
            if (status.Code() != 6) LOG("[WARNING] credential public key not available: %s\n", status.Text().CStr());
            return {};
        }
        keys.texts.publicPem = std::move(text);
        keys.havePublic = true;
    }
    return keys.texts.publicPem;
}
