#pragma once

// The data cache: what the collectors fetched from the appliances and keep
// across runs (cached application and IPS rules tables, application icons).
// It lives per user under ${XDG_CACHE_HOME:-$HOME/.cache}/Veltrane/VeltraneTabulon/,
// folders made 0700 because later runs trust what they find there. Every
// folder path returned ends in "/". No function throws.
//
// A cached table is one text file: a header line "<stamp>|<text>\n" and the
// data lines, each ending in "\n". A table is written to "<name>.tmp" and
// renamed over its name only by Commit, so an interrupted download never
// leaves a file that looks current.
//
// Called by the thread that runs a report; nothing is locked.

#include "status/Status.h"

#include <cstdint>
#include <fstream>
#include <string>

// Folder names below the cache folder.
inline constexpr const char* kCachedDBsFolder = "CachedDBs";
const std::string& CachedAppIconsFolderName();  // "CachedAppIcons"
const std::string& IconVersionFileName();       // "version_appicons.txt"

// The cache root, ${XDG_CACHE_HOME:-$HOME/.cache}; empty when no home is known.
std::string CacheRootFolder();

// Sets `path` to the cache folder, or to its sub-folder `sub` when that is not
// empty, creating every folder on the way. On failure `path` holds as much as
// was built (it is left alone when the root is unknown).
[[nodiscard]] CStatus GetCommonAppDataCacheFolder(std::string& path, const std::string& sub);
// Creates the last folder of `path` (mode 0700); an existing one is fine.
[[nodiscard]] CStatus CreateCacheFolder(const std::string& path);

// The icon cache folder, whatever the creation's status.
std::string GetIconCacheFolder();
std::string GetIconVersionFilePath();
// The serial in the icon version file; 0 when it is missing or holds no
// unsigned 32-bit number (a minus sign counts as none).
uint32_t ReadCachedIconSerial();
// An icon file, named only by its number: source not 0 the icon cache,
// 0 "FavIcons" of the current (program) folder. Empty when the current
// folder cannot be read.
std::string GetFavIconPath(uint32_t number, int source);
// The current (program) folder; false when it cannot be read.
bool GetCurrentFolder(std::string& folder);
// The two parts of that path: the folder (false when the current folder
// cannot be read) and the file name "%06u.png".
bool GetFavIconFolder(int source, std::string& folder);
std::string FavIconFileName(uint32_t number);

// A cached table being written. Its stream writes to the temporary file; the
// table appears under its name only through Commit. Destroying an uncommitted
// writer deletes the temporary file.
class CachedTableWriter {
public:
    explicit CachedTableWriter(const std::string& path);
    CachedTableWriter(CachedTableWriter&& other) noexcept;
    CachedTableWriter(const CachedTableWriter&) = delete;
    CachedTableWriter& operator=(const CachedTableWriter&) = delete;
    ~CachedTableWriter();

    std::ofstream& Stream() { return m_stream; }
    // Closes the file and renames it over the table's name; on any failure
    // the temporary file is deleted and the old table stays.
    [[nodiscard]] CStatus Commit();

private:
    std::string m_strPath;
    std::string m_strTempPath;
    std::ofstream m_stream;
    bool m_bDone = false;
};

// A cached table being read: the stream and the buffer of its header line.
struct CachedTableReader {
    std::ifstream stream;
    std::string line;
};

struct CachedTableStamp {
    std::string Text;
    uint64_t Stamp = 0;
};

CachedTableWriter OpenCacheFileForWrite(const std::string& path);
CachedTableReader OpenCacheFileForRead(const std::string& path);
// Writes the header line.
void WriteCacheStamp(std::ostream& stream, uint64_t stamp, const std::string& text);
// Writes one data line, adding "\n" when it lacks one; an empty line is not written.
void WriteCacheLine(std::ostream& stream, const std::string& line);
// The stamp and text of the header line; 0 and "" when it is not usable (no
// "|", or no unsigned number in range before it: a minus sign is none).
CachedTableStamp ReadCacheStamp(CachedTableReader& reader);
// The same for a header line already read.
CachedTableStamp ParseCacheStamp(const std::string& line);
