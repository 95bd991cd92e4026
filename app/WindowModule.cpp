/*
 * Decides from the parsed arguments whether the run belongs to the window, and if so loads the
 * module beside the executable and passes it the same arguments.
 */
#include "WindowModule.h"

#include "core/CustomCommandLineInfo.h"
#include "core/ProgramFolders.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

bool IsWindowModeCommandLine(int argc, const char* const* argv) {
    CCustomCommandLineInfo commandLine;
    ParseCommandLine(argc, argv, commandLine);
    return commandLine.m_bConfig;
}

int RunWindowModule(int argc, char** argv) {
    // The slash in the path makes dlopen open this file instead of searching the library
    // directories.
    const std::string path = std::string(ReadExecutableFolder().CStr()) + "/" + kWindowModuleName;
    // Kept loaded until the process ends: the toolkit registers handlers at exit.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    using Entry = int (*)(int, char**);
    Entry entry = module != nullptr ? reinterpret_cast<Entry>(dlsym(module, kWindowModuleEntry)) : nullptr;
    if (entry == nullptr) {
        // After a failed load dlsym is not called, so dlerror still describes the load.
        const char* reason = dlerror();
        std::fprintf(stderr, "Veltrane Tabulon: cannot load the configuration window: %s\n",
                     reason != nullptr ? reason : path.c_str());
        return 1;
    }
    return entry(argc, argv);
}
