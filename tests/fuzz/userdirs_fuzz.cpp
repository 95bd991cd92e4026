// The user-dirs.dirs reader: any text gives a usable absolute folder or none.

#include "core/ProgramFolders.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string folder;
    if (ParseUserDirsDocuments(text, "/home/u", folder)) {
        if (folder.empty() || folder.front() != '/') std::abort();
    }
    return 0;
}
