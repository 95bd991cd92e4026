// The collector base's heavy paths: splitting an icon sprite of thousands of
// tiles into files, and a directory lookup of about two thousand users
// against a slapd of this process (bulk OU).

#include "collectors/ADClient.h"
#include "collectors/StubWinCollector.h"
#include "core/ADServerConfigItem.h"
#include "core/ReportConfigItem.h"
#include "ldap/SlapdPeer.h"
#include "report/CachedDataHelper.h"
#include "report/ReportCollection.h"

#include <benchmark/benchmark.h>
#include <png++/png.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using BenchCollector = StubWinCollector;

// Times two StubWinCollector calls end to end: SplitIconSprite on a generated PNG strip of 16 x 16
// tiles, and LookupDirectoryUsers against a local slapd. Each benchmark prepares its input,
// environment variables and collector before the loop, so that setup stays out of the timing, and
// a failed call marks the run as an error.
void SpriteSplit(benchmark::State& state) {
    const unsigned tiles = static_cast<unsigned>(state.range(0));
    // On tmpfs when there is one: the file system is not what is measured.
    char folder[] = "/dev/shm/tabulon-bench-XXXXXX";
    // The /tmp template is the shorter of the two, so it fits the array sized by the first; both
    // end in the six X that mkdtemp replaces.
    if (!std::filesystem::is_directory("/dev/shm")) std::strcpy(folder, "/tmp/tabulon-bench-XXXXXX");
    if (mkdtemp(folder) == nullptr) return;
    setenv("XDG_CACHE_HOME", folder, 1);
    png::image<png::rgba_pixel> sprite(16 * tiles, 16);
    for (unsigned x = 0; x < 16 * tiles; ++x) {
        // Red repeats every 256 pixels, so the strip holds 16 different tiles: tile 16 starts at x
        // = 256 and looks like tile 0.
        for (unsigned y = 0; y < 16; ++y) sprite.set_pixel(x, y, png::rgba_pixel(x & 255, y, 7, 255));
    }
    std::ostringstream bytes;
    sprite.write_stream(bytes);
    const std::string png = bytes.str();
    std::vector<std::string> names;
    char name[16];
    for (unsigned i = 0; i < tiles; ++i) {
        // Six digits keep the 4000 names distinct and equally long; tile 12 becomes 000012.
        std::snprintf(name, sizeof name, "%06u", i);
        names.emplace_back(name);
    }
    BenchCollector collector;
    for (auto _ : state) {
        const CStatus status = collector.SplitIconSprite(
            1, reinterpret_cast<const unsigned char*>(png.data()), png.size(), names);
        if (!status.IsOk()) state.SkipWithError(status.Text().CStr());
    }
    state.SetItemsProcessed(state.iterations() * tiles);
    std::filesystem::remove_all(folder);
}
BENCHMARK(SpriteSplit)->Arg(4000)->Unit(benchmark::kMillisecond);

void DirectoryUsers(benchmark::State& state) {
    const slapdpeer::Instance& server = slapdpeer::SharedSlapd("");
    setenv("TABULON_CA_FILE", server.caFile.c_str(), 1);
    CADServerConfigItem directory;
    directory.SetADServer("127.0.0.1");
    directory.SetADPort(server.ldapPort);
    (void)directory.SetUsername(slapdpeer::kBindDn);
    (void)directory.SetPassword(slapdpeer::kBindPassword);
    CReportConfigItem item;
    BenchCollector collector;
    // bulk0001 .. bulk1999
    const std::string filter = "(|(sAMAccountName=bulk0*)(sAMAccountName=bulk1*))";
    for (auto _ : state) {
        std::vector<std::string> values;
        const CStatus status = collector.LookupDirectoryUsers(values, item, nullptr, filter, directory);
        // The filter takes bulk0001 to bulk0999 and bulk1000 to bulk1999, 999 + 1000 = 1999 users.
        // Any other number means that directory and filter no longer fit this benchmark, and the
        // time would not compare.
        if (!status.IsOk() || values.size() != 1999) state.SkipWithError("lookup failed");
    }
    state.SetItemsProcessed(state.iterations() * 1999);
}
BENCHMARK(DirectoryUsers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
