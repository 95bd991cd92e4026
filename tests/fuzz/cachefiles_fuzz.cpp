// The data cache's files are read back by later runs: anything that can write
// to the cache folder decides what they hold. The header line of a cached
// table and the icon version file are read from disk as the collectors read
// them, and must give what a strict reading of the text gives: a stamp or a
// serial only for a whole unsigned decimal number in range, else 0 (so the
// appliance's copy is fetched again).
//
// First byte: even = a cached table, odd = the icon version file.

#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "report/CachedDataHelper.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Leading white space, an optional "+", then decimal digits up to the first
// other character; false without digits or beyond `max`.
bool StrictNumber(const std::string& text, uint64_t max, uint64_t& value) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    if (i >= text.size() || std::isdigit(static_cast<unsigned char>(text[i])) == 0) return false;
    value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        if (value > (max - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

std::string Trimmed(std::string text) {
    const char* blanks = " \r\n\t";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string g_tablePath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/cachefiles_fuzz.XXXXXX";
    Check(mkdtemp(pattern) != nullptr);
    setenv("XDG_CACHE_HOME", pattern, 1);
    static const std::string root = pattern;
    std::atexit([] { std::filesystem::remove_all(root); });
    std::string folder;
    Check(GetCommonAppDataCacheFolder(folder, kCachedDBsFolder).IsOk());
    g_tablePath = folder + "AppDB_1.csv";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64 * 1024) return 0;
    const bool icons = (data[0] & 1) != 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string path = icons ? GetIconVersionFilePath() : g_tablePath;
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << bytes;
        Check(file.good());
    }

    if (icons) {
        uint64_t expected = 0;
        if (!StrictNumber(bytes, UINT32_MAX, expected)) expected = 0;
        Check(ReadCachedIconSerial() == expected);
        return 0;
    }

    CachedTableReader reader = OpenCacheFileForRead(path);
    const CachedTableStamp stamp = ReadCacheStamp(reader);
    const std::string header = bytes.substr(0, bytes.find('\n'));
    Check(reader.line == header);
    const size_t bar = header.find('|');
    uint64_t expected = 0;
    if (bar == std::string::npos || !StrictNumber(header.substr(0, bar), UINT64_MAX, expected)) {
        Check(stamp.Stamp == 0 && stamp.Text.empty());
    } else {
        Check(stamp.Stamp == expected);
        Check(stamp.Text == Trimmed(header.substr(bar + 1)));
    }
    // The data lines follow on the same stream.
    std::string line;
    size_t lines = 0;
    while (std::getline(reader.stream, line)) ++lines;
    Check(lines <= bytes.size());
    return 0;
}
