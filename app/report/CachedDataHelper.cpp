/*
 * Builds the folder paths of the per-user cache and reads and writes the small text files in it.
 * The paths are built in layers: the root, two fixed folders, then an optional sub-folder, and the
 * icon paths start from that result. A table is filled through a writer's stream and becomes
 * visible with Commit. A reader has to take the header line with ReadCacheStamp first, which
 * leaves the stream at the first data line.
 */
#include "report/CachedDataHelper.h"

#include "core/Logger.h"
#include "folders/UserFolders.h"
#include "support/StringHelpers.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr mode_t kFolderMode = 0700;

// mkdir -p for the root, whose parents may be missing on a fresh account.
bool MakeParents(const std::string& folder, int& error) {
    // The search starts at 1 to pass over the leading slash. Each prefix that ends before a slash
    // is created, so the last folder is made only when the path ends in one: "/home/u/.cache/"
    // tries "/home", "/home/u" and "/home/u/.cache".
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), kFolderMode) != 0 && errno != EEXIST) {
            error = errno;
            return false;
        }
    }
    return true;
}

}  // namespace

const std::string& CachedAppIconsFolderName() {
    static const std::string name = "CachedAppIcons";
    return name;
}

const std::string& IconVersionFileName() {
    static const std::string name = "version_appicons.txt";
    return name;
}

std::string CacheRootFolder() {
    // Relative values are ignored, as the XDG rules say.
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    if (cacheHome != nullptr && cacheHome[0] == '/') return cacheHome;
    const std::string home = userfolders::HomeFolder();
    if (home.empty()) return std::string();
    return home + "/.cache";
}

CStatus CreateCacheFolder(const std::string& path) {
    if (mkdir(path.c_str(), kFolderMode) == 0 || errno == EEXIST) return CStatus(0);
    // Copied at once, because the logging call may change errno before the status is built.
    const int error = errno;
    LOG("FAILED to Create Folder \"%s\" for commonappdata, Error 0x%X (%d)\n", path.c_str(),
        static_cast<unsigned>(error), error);
    return CStatus(2, "FAILED to Create Folder \"%s\" for commonappdata, Error 0x%X (%d)", path.c_str(),
                   static_cast<unsigned>(error), error);
}

CStatus GetCommonAppDataCacheFolder(std::string& path, const std::string& sub) {
    std::string root = CacheRootFolder();
    // An unknown root makes no system call that could set an error, so ENOENT is what gets
    // reported then.
    int error = ENOENT;
    // The added slash makes MakeParents create the root itself as well as its parents.
    if (root.empty() || !MakeParents(root + "/", error)) {
        LOG("FAILED to get Common Appdata Path (%d)\n", error);
        return CStatus(2, "Failed to get Common Appdata Path (%d)", error);
    }
    if (root.back() != '/') root += '/';

    path = root + "Veltrane/";
    CStatus status = CreateCacheFolder(path);
    if (!status.IsOk()) return status;
    path += "VeltraneTabulon/";
    status = CreateCacheFolder(path);
    if (!status.IsOk()) return status;
    if (sub.empty()) return CStatus(0);
    path += sub;
    if (path.back() != '/') path += '/';
    // Only one level is created here, so a `sub` with an inner slash needs its outer folder to
    // exist already.
    return CreateCacheFolder(path);
}

std::string GetIconCacheFolder() {
    std::string path;
    (void)GetCommonAppDataCacheFolder(path, CachedAppIconsFolderName());
    return path;
}

std::string GetIconVersionFilePath() { return GetIconCacheFolder() + IconVersionFileName(); }

uint32_t ReadCachedIconSerial() {
    std::ifstream file(GetIconVersionFilePath());
    uint32_t serial = 0;
    if (!file.is_open()) return 0;
    // The stream reads "-1" as 4294967295, which would pass for the newest
    // icon set: a damaged file must make the icons be fetched again.
    file >> std::ws;
    // The extraction also fails for a number above 32 bits, which gives 0 just as an empty file
    // does.
    if (file.peek() == '-' || !(file >> serial)) return 0;
    return serial;
}

// Six digits is a minimum width: 7 gives "000007.png", while 1234567 keeps its seven digits. The
// longest 32-bit number has ten digits, so the name fits the buffer.
std::string FavIconFileName(uint32_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "%06" PRIu32 ".png", number);
    return name;
}

bool GetCurrentFolder(std::string& folder) {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means that the path did not fit, and only then does a larger buffer help.
        // Doubling from 4096 ends with a last try at 2 MiB.
        if (errno != ERANGE || buffer.size() > (1u << 20)) return false;
        buffer.resize(buffer.size() * 2);
    }
    folder = buffer.data();
    return true;
}

bool GetFavIconFolder(int source, std::string& folder) {
    if (source != 0) {
        folder = GetIconCacheFolder();
        return true;
    }
    if (!GetCurrentFolder(folder)) return false;
    folder += "/FavIcons/";
    return true;
}

std::string GetFavIconPath(uint32_t number, int source) {
    std::string folder;
    if (!GetFavIconFolder(source, folder)) return std::string();
    return folder + FavIconFileName(number);
}

// The stream is opened from m_strTempPath, so that member must stay declared before m_stream. A
// failed open is not reported here; Commit finds it. The temporary file lies in the same folder as
// the table, which keeps the later rename within one file system.
CachedTableWriter::CachedTableWriter(const std::string& path)
    : m_strPath(path),
      m_strTempPath(path + ".tmp"),
      m_stream(m_strTempPath, std::ios::out | std::ios::binary | std::ios::trunc) {}

// The flag is copied before it is set in the source. The source's destructor then deletes nothing,
// and a Commit on it returns an error.
CachedTableWriter::CachedTableWriter(CachedTableWriter&& other) noexcept
    : m_strPath(std::move(other.m_strPath)),
      m_strTempPath(std::move(other.m_strTempPath)),
      m_stream(std::move(other.m_stream)),
      m_bDone(other.m_bDone) {
    // The temporary file now belongs to this writer alone.
    other.m_bDone = true;
}

CachedTableWriter::~CachedTableWriter() {
    if (m_bDone) return;
    if (m_stream.is_open()) m_stream.close();
    std::remove(m_strTempPath.c_str());
}

CStatus CachedTableWriter::Commit() {
    if (m_bDone) return CStatus(2, "Cache file \"%s\" was already closed", m_strPath.c_str());
    // Set before the outcome is known, because each path below deals with the temporary file
    // itself. The destructor then has nothing left to delete, and a second Commit is refused.
    m_bDone = true;
    const bool opened = m_stream.is_open();
    // Closing flushes the buffer, so a full disk may show up only now. The stream state is
    // therefore tested after the close; it also still holds the failure of an earlier write.
    if (opened) m_stream.close();
    if (!opened || m_stream.fail()) {
        std::remove(m_strTempPath.c_str());
        return CStatus(2, "Could not write cache file \"%s\"", m_strTempPath.c_str());
    }
    // On POSIX systems rename replaces an existing file in one step, so a reader opens either the
    // old table or the complete new one.
    if (std::rename(m_strTempPath.c_str(), m_strPath.c_str()) != 0) {
        const int error = errno;
        std::remove(m_strTempPath.c_str());
        return CStatus(2, "Could not rename cache file to \"%s\" (%d)", m_strPath.c_str(), error);
    }
    return CStatus(0);
}

CachedTableWriter OpenCacheFileForWrite(const std::string& path) { return CachedTableWriter(path); }

CachedTableReader OpenCacheFileForRead(const std::string& path) {
    CachedTableReader reader;
    reader.stream.open(path, std::ios::in | std::ios::binary);
    return reader;
}

void WriteCacheStamp(std::ostream& stream, uint64_t stamp, const std::string& text) {
    WriteCacheLine(stream, std::to_string(stamp) + "|" + text + "\n");
}

void WriteCacheLine(std::ostream& stream, const std::string& line) {
    // An empty line has no last character for the test below to look at.
    if (line.empty()) return;
    stream.write(line.data(), static_cast<std::streamsize>(line.size()));
    if (line.back() != '\n') stream.put('\n');
}

// Only the first bar separates, so the text may hold further bars. "17|a|b\n" gives stamp 17 and
// text "a|b".
CachedTableStamp ParseCacheStamp(const std::string& line) {
    CachedTableStamp result;
    const size_t bar = line.find('|');
    if (bar == std::string::npos) return result;
    // stoull reads "-1" as the largest stamp, which would keep a damaged
    // table current for ever: a minus sign means no stamp.
    const size_t first = line.find_first_not_of(" \t\n\v\f\r");
    // For a blank line start, `first` is npos or the bar itself, so the comparison also keeps the
    // index within the line.
    if (first < bar && line[first] == '-') return result;
    try {
        // Throws when there is no number or it exceeds 64 bits; both members then keep their
        // defaults.
        result.Stamp = std::stoull(line.substr(0, bar), nullptr, 10);
        if (bar + 1 < line.size()) {
            result.Text = line.substr(bar + 1);
            Trim(result.Text, " \r\n\t");
        }
    } catch (...) {
        // What was read before the failure stands.
    }
    return result;
}

CachedTableStamp ReadCacheStamp(CachedTableReader& reader) {
    // getline leaves the string alone when the stream never opened. Clearing it first makes a
    // missing file give stamp 0 instead of an earlier header.
    reader.line.clear();
    std::getline(reader.stream, reader.line);
    return ParseCacheStamp(reader.line);
}
