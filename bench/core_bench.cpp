// Log sites with logging off and on, and reading and writing a configuration
// store of 5000 items per kind through the registry calls.

#include "core/Logger.h"
#include "registry/Registry.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

// Every allocation of the process is counted, to show that a site with
// logging off allocates nothing.
namespace {
// Other threads may allocate at the same time, so the count is atomic. Relaxed order is enough
// because the code only takes differences of the total and orders no other data by it.
std::atomic<long> g_allocations{0};
}  // namespace

// Array new falls back to this form by default, so it is counted too. Direct calls of malloc are
// not.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for exhausted memory here. Asking for one
    // byte instead keeps a request of size zero from throwing.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Both forms must hand the block to free, since operator new above took it from malloc. The
// compiler may call either the plain or the sized one.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace winreg;

// The process id keeps two runs at the same time apart. Within one process each call gives the
// same folder, so a user that removes it must be done before the next one starts.
std::filesystem::path ScratchFolder() {
    const std::filesystem::path shm = "/dev/shm";
    // /dev/shm is held in memory, which keeps the speed of a disk out of the figures. Where it is
    // absent, the temporary folder serves.
    const std::filesystem::path base = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
    const std::filesystem::path folder = base / ("tabulon-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

void BM_LogSiteOff(benchmark::State& state) {
    CLogger::Close();
    // Read after Close, so that whatever closing the log allocates is not charged to the log site.
    const long before = g_allocations.load();
    int i = 0;
    for (auto _ : state) {
        LOG("collecting appliance %d of %s\n", i, "the configuration");
        // Makes the compiler treat memory as read and changed here, so it can't carry stores
        // across iterations or drop them.
        benchmark::ClobberMemory();
        ++i;
    }
    // An average over the iterations: 2000 allocations in 1000 iterations would show as 2, and a
    // site that allocates nothing shows 0.
    state.counters["allocs_per_line"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_LogSiteOff);

// The echo to standard output goes to /dev/null here; the file is on tmpfs.
void BM_LogSiteOn(benchmark::State& state) {
    static std::filesystem::path folder;
    static int savedStdout = -1;
    // The library holds all threads at the start of the loop, so what thread 0 sets up here is
    // ready before another thread logs. The two statics are used by thread 0 alone.
    if (state.thread_index() == 0) {
        folder = ScratchFolder();
        // Text still buffered would otherwise be flushed after the switch and vanish into
        // /dev/null.
        std::fflush(stdout);
        savedStdout = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
        CLogger::Open((folder / "VeltraneTabulon.log").c_str());
    }
    int i = 0;
    for (auto _ : state) {
        LOG("collecting appliance %d of %s\n", i, "the configuration");
        ++i;
    }
    // The end of the loop is a barrier as well, so no thread is still logging when thread 0 closes
    // the log and counts its lines.
    if (state.thread_index() == 0) {
        CLogger::Close();
        // The buffered echo must go out while the descriptor still points to /dev/null. Flushed
        // after the dup2 below, it would land in the benchmark's own output.
        std::fflush(stdout);
        dup2(savedStdout, STDOUT_FILENO);
        close(savedStdout);
        std::ifstream log(folder / "VeltraneTabulon.log");
        long lines = 0;
        for (std::string line; std::getline(log, line);) ++lines;
        // Iterations are counted per thread: 1000 iterations on 4 threads expect 4000 lines, and a
        // file of 3990 reports 10 dropped. Counters are summed over the threads, so thread 0 alone
        // sets this one.
        const long expected = static_cast<long>(state.iterations()) * state.threads();
        state.counters["dropped"] = benchmark::Counter(static_cast<double>(expected - lines));
        std::filesystem::remove_all(folder);
    }
}
BENCHMARK(BM_LogSiteOn)->Threads(1)->Threads(4)->UseRealTime();

// A synthetic configuration: seven kinds of 5000 items, each with four texts
// and four numbers, written as one save and read back as the reader does.
constexpr int kItems = 5000;
constexpr const char* kRoot = "Software\\Veltrane\\Tabulon\\config";
// The loops and the item totals take their length from this array, so a kind added here is counted
// too: 7 kinds of 5000 make 35000 items.
constexpr const char* kKinds[] = {"appliances", "consolidations", "customizations", "reports",
                                  "delivery",   "adserver",       "documents"};
constexpr const char* kTexts[] = {"Description", "Address", "FilterString", "EmailSubject"};
constexpr const char* kNumbers[] = {"Type", "Connection", "ShortTimeout", "LongTimeout"};

// Puts a zero byte after each character, which is little-endian UTF-16 for ASCII text and for
// nothing else. The two zero bytes at the end are the terminator and count in the size: "Type"
// becomes 10 bytes.
std::string Utf16(const std::string& text) {
    std::string bytes;
    for (char c : text) {
        bytes += c;
        bytes += '\0';
    }
    bytes.append(2, '\0');
    return bytes;
}

// Owns the scratch folder and the environment variable that names the store file. Write and Read
// are static and go through the registry calls, so an instance has to be alive around them for the
// data to land in the scratch file.
class SyntheticStore {
public:
    SyntheticStore() : m_folder(ScratchFolder()) {
        // Set before the reopen, so that the store opened from then on is the one in the scratch
        // folder.
        setenv("TABULON_REGISTRY", (m_folder / "registry.sqlite").c_str(), 1);
        winreg::testing::ReopenStore();
    }
    // The store is reopened before its folder goes, the same order as in Empty.
    ~SyntheticStore() {
        winreg::testing::ReopenStore();
        unsetenv("TABULON_REGISTRY");
        std::filesystem::remove_all(m_folder);
    }

    void Empty() {
        winreg::testing::ReopenStore();
        // SQLite keeps a write-ahead log and its shared-memory index beside the database. A log
        // left behind would not belong to the new file, so all three go. Removing a file that
        // isn't there is no error, which covers the first pass.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(m_folder / (std::string("registry.sqlite") + suffix));
        }
    }

    // One save: every item key opened (created the first time) and written.
    static bool Write() {
        // One transaction spans all 35000 items. The early return below leaves it without a
        // Commit.
        CRegTransaction save;
        for (const char* kind : kKinds) {
            const std::string kindPath = std::string(kRoot) + "\\" + kind;
            for (int id = 0; id < kItems; ++id) {
                const std::string path = kindPath + "\\" + std::to_string(id);
                HKEY key = nullptr;
                // The create runs only when the open fails. A first save therefore pays for a
                // failed open and a create per item, a later one for the open alone.
                if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS &&
                    RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
                    return false;
                }
                for (const char* name : kTexts) {
                    const std::string bytes = Utf16(std::string(name) + " of item " + std::to_string(id));
                    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                                  static_cast<DWORD>(bytes.size()));
                }
                for (const char* name : kNumbers) {
                    const DWORD value = static_cast<DWORD>(id);
                    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
                }
                RegCloseKey(key);
            }
        }
        return save.Commit() == ERROR_SUCCESS;
    }

    // Reads every item as the configuration reader does; returns the count.
    static long Read() {
        CRegTransaction snapshot(RegScope::Read);
        long items = 0;
        for (const char* kind : kKinds) {
            const std::string kindPath = std::string(kRoot) + "\\" + kind;
            HKEY kindKey = nullptr;
            // A kind that can't be opened adds nothing to the count, so the caller sees a total
            // below 35000.
            if (RegOpenKeyEx(HKEY_CURRENT_USER, kindPath.c_str(), 0, KEY_READ, &kindKey) != ERROR_SUCCESS) continue;
            char name[260];
            for (DWORD index = 0;; ++index) {
                // The call takes the buffer size in and gives the name's length back through the
                // same variable. Without the reset, the length of one name would be the limit for
                // the next.
                DWORD nameSize = sizeof name;
                const LONG code = RegEnumKeyEx(kindKey, index, name, &nameSize);
                if (code == ERROR_NO_MORE_ITEMS) break;
                if (code != ERROR_SUCCESS) continue;
                const std::string path = kindPath + "\\" + name;
                HKEY item = nullptr;
                if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &item) != ERROR_SUCCESS) continue;
                char16_t text[260];
                for (const char* value : kTexts) {
                    // In bytes, not characters: 260 units of two bytes give 520. It is set again
                    // for each value because the query overwrites it.
                    DWORD size = sizeof text;
                    RegQueryValueEx(item, value, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
                }
                for (const char* value : kNumbers) {
                    DWORD number = 0;
                    DWORD size = sizeof number;
                    RegQueryValueEx(item, value, nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size);
                }
                RegCloseKey(item);
                ++items;
            }
            RegCloseKey(kindKey);
        }
        return items;
    }

private:
    std::filesystem::path m_folder;
};

// The first save of a new store: every key is created.
void BM_StoreCreate(benchmark::State& state) {
    SyntheticStore store;
    for (auto _ : state) {
        // Deleting the old files is kept out of the time, which covers the save alone.
        state.PauseTiming();
        store.Empty();
        state.ResumeTiming();
        if (!SyntheticStore::Write()) state.SkipWithError("the save failed");
    }
    state.SetItemsProcessed(state.iterations() * kItems * static_cast<long>(std::size(kKinds)));
}
BENCHMARK(BM_StoreCreate)->Unit(benchmark::kMillisecond);

// A later save: every key exists and its values are written over.
void BM_StoreRewrite(benchmark::State& state) {
    SyntheticStore store;
    // This untimed save creates the keys, so each timed one finds them. If it fails, the loop
    // below doesn't run.
    if (!SyntheticStore::Write()) state.SkipWithError("the save failed");
    for (auto _ : state) {
        if (!SyntheticStore::Write()) state.SkipWithError("the save failed");
    }
    state.SetItemsProcessed(state.iterations() * kItems * static_cast<long>(std::size(kKinds)));
}
BENCHMARK(BM_StoreRewrite)->Unit(benchmark::kMillisecond);

void BM_StoreRead(benchmark::State& state) {
    SyntheticStore store;
    if (!SyntheticStore::Write()) state.SkipWithError("the save failed");
    for (auto _ : state) {
        // The comparison turns a read that skipped items into an error, where it would otherwise
        // pass for a fast one.
        if (SyntheticStore::Read() != kItems * static_cast<long>(std::size(kKinds))) {
            state.SkipWithError("items missing");
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems * static_cast<long>(std::size(kKinds)));
}
BENCHMARK(BM_StoreRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
