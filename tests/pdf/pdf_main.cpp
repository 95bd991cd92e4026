// The PDF tests run as the program does after its start-up: the program
// folder is set and is the current directory. TABULON_TEST_PROGRAM_DIR
// names another program folder (an installed one).

#include "core/ProgramFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const char* folder = std::getenv("TABULON_TEST_PROGRAM_DIR");
    if (folder == nullptr || *folder == '\0') folder = TABULON_PROGRAM_DIR;
    SetProgramFolder(CBasicString(folder));
    if (chdir(folder) != 0) {
        std::perror(folder);
        return 1;
    }
    return RUN_ALL_TESTS();
}
