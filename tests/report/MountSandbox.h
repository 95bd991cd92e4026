#pragma once

// Runs a piece of a test in a child process with a mount namespace of its
// own, where a folder is a small tmpfs: read-only, or so small that it fills
// up. Root gets the namespace directly; another user through a user
// namespace where the kernel allows one. When neither works the caller skips.
//
// The child's standard output goes to a file the parent reads; what the
// child finds it writes into files outside the mount, because the mount is
// gone when the child ends.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace mountsandbox {

inline constexpr int kCannotMount = 77;

struct Result {
    bool mounted = false;  // false: no namespace or no mount here; skip
    int exitCode = -1;     // the body's result
    std::string out;       // the child's standard output
};

namespace detail {

inline bool WriteText(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

inline bool EnterMountNamespace() {
    if (unshare(CLONE_NEWNS) == 0) return true;
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // Our own ids inside, as they are outside: files keep their owner.
    WriteText("/proc/self/setgroups", "deny");
    return WriteText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") &&
           WriteText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
}

}  // namespace detail

// The names in `folder`, sorted, one a line; `except` left out.
inline std::string Listing(const std::string& folder, const std::string& except = "") {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name != except) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    return text;
}

namespace detail {

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace detail

// Mounts a tmpfs with `options` ("ro", "size=64k", ...) on the existing folder
// `mountPoint` in a child of its own and runs `body` there; its return value
// is the child's exit code. `outFile` receives the child's standard output.
// With empty `options` the body runs in a child without any mount.
inline Result RunWithTmpfs(const std::string& mountPoint, const std::string& options, const std::string& outFile,
                           const std::function<int()>& body) {
    std::fflush(stdout);
    std::fflush(stderr);
    Result result;
    const pid_t child = fork();
    if (child < 0) return result;
    if (child == 0) {
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out >= 0) dup2(out, STDOUT_FILENO);
        if (!options.empty()) {
            if (!detail::EnterMountNamespace()) _exit(kCannotMount);
            if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(kCannotMount);
            unsigned long flags = MS_NOSUID | MS_NODEV;
            std::string data = options;
            if (options == "ro" || options.rfind("ro,", 0) == 0) {
                flags |= MS_RDONLY;
                data = options.size() > 2 ? options.substr(3) : "";
            }
            if (mount("tmpfs", mountPoint.c_str(), "tmpfs", flags, data.c_str()) != 0) _exit(kCannotMount);
        }
        const int code = body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(code);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.out = detail::ReadAll(outFile);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotMount) return result;
    result.mounted = true;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Fills the file system holding `folder` with the file `name` until no byte
// is left. True when it is full.
inline bool Fill(const std::string& folder, const std::string& name) {
    const int fd = open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string block(4096, 'x');
    bool full = false;
    for (;;) {
        const ssize_t n = write(fd, block.data(), block.size());
        if (n < 0 && errno == ENOSPC) {
            full = true;
            break;
        }
        if (n <= 0) break;
    }
    // Partial blocks: fill to the last byte.
    while (full && write(fd, "x", 1) == 1) {
    }
    close(fd);
    return full;
}

}  // namespace mountsandbox
