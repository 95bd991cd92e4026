#pragma once

// Where a user's files live on Linux, the stand-in for the shell's known
// folders. Thread-safe; reads the environment and the password database only.

#include <string>

namespace userfolders {

// $HOME when it is absolute, else the password database's home; empty when neither is known.
std::string HomeFolder();

// ${XDG_CONFIG_HOME:-$HOME/.config}; empty when no home is known.
std::string ConfigHome();

// The program's own configuration folder: ConfigHome() + "/VeltraneTabulon"; empty when no home is known.
std::string AppConfigFolder();

}  // namespace userfolders
