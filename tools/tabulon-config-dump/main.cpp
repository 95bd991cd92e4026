// tabulon-config-dump: reads the configuration store as the program does and
// prints it canonically (ConfigDump.h), for developers and round-trip tests.

#include "ConfigDump.h"
#include "core/RegistryConfigReader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the command line into dump options, reads the whole configuration once and writes its text
// to standard output. The store is chosen through the environment, so the arguments have to be
// handled before the reader is built. Wrong usage ends with 2, a store error or a failed flush
// with 1.
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: tabulon-config-dump [--file STORE] [--reveal-credentials]\n"
    "  --file STORE           read STORE instead of $TABULON_REGISTRY or the user's store\n"
    "  --reveal-credentials   print user names and passwords instead of whether they are set\n"
    "Credentials are revealed with the key pair in $TABULON_CREDKEY_DIR, else ~/.config/VeltraneTabulon.\n";

}  // namespace

int main(int argc, char** argv) {
    ConfigDumpOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc) {
            // The final 1 lets STORE replace a value already in the environment. A trailing --file
            // without a value matches neither option and ends in the usage text.
            setenv("TABULON_REGISTRY", argv[++i], 1);
        } else if (std::strcmp(argv[i], "--reveal-credentials") == 0) {
            options.revealCredentials = true;
        } else {
            std::fputs(kUsage, stderr);
            return kExitUsage;
        }
    }
    CRegistryConfigReader reader;
    std::unique_ptr<CConfiguration> configuration;
    try {
        configuration = reader.Read();
    } catch (const CConfigStoreError& e) {
        std::fprintf(stderr, "tabulon-config-dump: %s\n", e.what());
        return 1;
    }
    const std::string text = DumpConfiguration(*configuration, options);
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Buffered output can fail as late as the flush, so its result decides the exit code.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
