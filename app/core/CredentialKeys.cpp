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
constexpr off_t kMaxKeyFileSize = 64 * 1024;

CStatus SystemFailure(const char* what, const std::string& path) {
    return CStatus(11, "%s %s: %s", what, path.c_str(), std::strerror(errno));
}

// Creates every missing folder of `path` with mode 0700.
CStatus MakeFolders(const std::string& path) {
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
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxKeyFileSize) {
        close(fd);
        return CStatus(2, "%s is not a key file", path.c_str());
    }
    std::vector<char> data(static_cast<size_t>(info.st_size));
    size_t done = 0;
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
    ok = ok && fsync(fd) == 0;
    CStatus status = ok ? CStatus(0) : SystemFailure("cannot write", temporary);
    if (close(fd) != 0 && ok) status = SystemFailure("cannot write", temporary);
    if (status.IsOk() && rename(temporary.c_str(), path.c_str()) != 0) status = SystemFailure("cannot create", path);
    if (!status.IsOk()) unlink(temporary.c_str());
    return status;
}

// Makes what is missing of the pair; the caller holds the folder's lock.
CStatus CompletePair(const std::string& privatePath, const std::string& publicPath) {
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
        CStatus status = ReadFile(privatePath, privatePem);
        if (!status.IsOk()) return status;
        CCredentialPrivateKey key;
        status = key.ReadPEM(privatePem);
        if (status.IsOk()) status = key.WritePublicPEM(publicPem);
        if (!status.IsOk()) return CStatus(2, "%s: %s", privatePath.c_str(), status.Text().CStr());
        return WriteSecretFile(publicPath, publicPem);
    }
    CStatus status = GenerateCredentialKeyPair(privatePem, publicPem);
    if (status.IsOk()) status = WriteSecretFile(privatePath, privatePem);
    if (status.IsOk()) status = WriteSecretFile(publicPath, publicPem);
    return status;
}

}  // namespace

std::string GetCredentialKeyFolder() {
    if (const char* named = std::getenv("TABULON_CREDKEY_DIR"); named != nullptr && named[0] != '\0') return named;
    return userfolders::AppConfigFolder();
}

CStatus LoadCredentialKeyTexts(const std::string& folder, CCredentialKeyTexts& texts) {
    texts.privatePem.Empty();
    texts.publicPem.Empty();
    if (folder.empty()) return CStatus(2, "no folder for the credential key pair (HOME is not set)");
    const std::string privatePath = folder + "/" + kCredentialPrivateKeyFile;
    const std::string publicPath = folder + "/" + kCredentialPublicKeyFile;

    if (!Exists(privatePath) || !Exists(publicPath)) {
        CStatus status = MakeFolders(folder);
        if (!status.IsOk()) return status;
        const std::string lockPath = folder + "/" + kLockFile;
        const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0) return SystemFailure("cannot open", lockPath);
        while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
        }
        status = CompletePair(privatePath, publicPath);
        close(lock);
        if (!status.IsOk()) return status;
    }

    CCredentialKeyTexts read;
    CStatus status = ReadFile(privatePath, read.privatePem);
    if (status.IsOk()) status = ReadFile(publicPath, read.publicPem);
    if (!status.IsOk()) return status;
    texts.privatePem = std::move(read.privatePem);
    texts.publicPem = std::move(read.publicPem);
    return CStatus(0);
}

namespace {

const CCredentialKeyTexts& ProcessTexts() {
    static CCredentialKeyTexts texts;
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string folder = GetCredentialKeyFolder();
        CStatus status = LoadCredentialKeyTexts(folder, texts);
        if (!status.IsOk()) LOG("[WARNING] credential key pair not available: %s\n", status.Text().CStr());
    });
    return texts;
}

}  // namespace

const CBasicString& GetCredentialPrivateKeyText() {
    return ProcessTexts().privatePem;
}

const CBasicString& GetCredentialPublicKeyText() {
    return ProcessTexts().publicPem;
}
