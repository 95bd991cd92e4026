/*
 * Answers questions about the user, the machine and the program's folders through POSIX calls, the
 * environment and /proc, with nullopt or an empty string where such a lookup fails.
 */
#include "gui/logic/Services.h"

#include "core/ProgramFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace gui {

std::optional<std::string> CSystemEnv::UserName() const {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A return of 0 with a null result means that the user has no entry. The strings of `entry`
    // lie in `buffer`, so the name is copied out before returning.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0') {
        return std::string(found->pw_name);
    }
    return std::nullopt;
}

std::optional<std::string> CSystemEnv::Domain() const {
    if (const char* domain = std::getenv("USERDOMAIN"); domain != nullptr && domain[0] != '\0') return std::string(domain);
    // The zeroed extra byte ends the name even if gethostname cuts it.
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return std::nullopt;
    std::string name(host);
    return name.substr(0, name.find('.'));
}

std::string CSystemEnv::ProgramPath() const {
    std::vector<char> buffer(PATH_MAX);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink adds no terminator and cuts silently, so a completely filled buffer counts as
    // failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::string CSystemEnv::CurrentDirectory() const {
    std::vector<char> buffer(PATH_MAX);
    return getcwd(buffer.data(), buffer.size()) != nullptr ? std::string(buffer.data()) : std::string();
}

std::string CSystemEnv::DocumentsFolder() const {
    CBasicString folder;
    GetUserDocumentsFolder(folder);
    return std::string(folder.CStr(), static_cast<std::size_t>(folder.Length()));
}

}  // namespace gui
