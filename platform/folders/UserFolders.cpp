/*
 * Builds user folder paths as a chain: AppConfigFolder extends ConfigHome, which asks HomeFolder
 * when XDG_CONFIG_HOME is unset or relative, and an empty result is passed up instead of a path
 * that would start at the root.
 */
#include "folders/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace userfolders {

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    struct passwd pw {};
    struct passwd* found = nullptr;
    // getpwuid_r stores the strings of pw here, so pw_dir is copied into the result first.
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

std::string ConfigHome() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

std::string AppConfigFolder() {
    const std::string config = ConfigHome();
    return config.empty() ? std::string() : config + "/VeltraneTabulon";
}

}  // namespace userfolders
