// The PDF tests run as the program does after its start-up: the program
// folder is set and is the current directory.

#include "core/ProgramFolders.h"

#include <gtest/gtest.h>

#include <unistd.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    SetProgramFolder(CBasicString(TABULON_PROGRAM_DIR));
    if (chdir(TABULON_PROGRAM_DIR) != 0) return 1;
    return RUN_ALL_TESTS();
}
