#pragma once

// Work done as a user who may read but not write what the test made. Tests
// run as root, for whom permission bits stop nothing, so a forked child drops
// to nobody (uid and gid 65534). Run as an ordinary user, the child keeps
// that user: the bits then hold for it already. The folders on the way must
// let the other user through (0755 or so).

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace othertest {

inline constexpr uid_t kNobody = 65534;

inline bool IsRoot() { return geteuid() == 0; }

// Becomes the other user; async-signal-safe, for a child before exec. False
// when the change failed.
inline bool BecomeOtherUser() {
    if (geteuid() != 0) return true;
    return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 && geteuid() == kNobody;
}

// `work()` run in a forked child as the other user; its text, or
// "<child failed ...>".
inline std::string RunAsOtherUser(const std::function<std::string()>& work) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "<child failed: pipe>";
    const pid_t child = fork();
    if (child < 0) return "<child failed: fork>";
    if (child == 0) {
        close(pipeFds[0]);
        const std::string text = BecomeOtherUser() ? work() : "<child failed: cannot become the other user>";
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(pipeFds[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "<child failed: status " + std::to_string(status) + "> " + text;
    }
    return text;
}

}  // namespace othertest
