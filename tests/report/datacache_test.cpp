/*
 * Checks the on-disk cache helpers against real folders and files under a throwaway root. The
 * fixture points XDG_CACHE_HOME below a new temporary folder, and the helpers under test work out
 * and create their paths from that variable. Tables go through a writer, stamp line first and data
 * lines after it, and appear under their final name once Commit has succeeded; a reader takes the
 * stamp first and then hands on the rest of the same stream. The variable belongs to the whole
 * process, so the fixture restores it after each test.
 */
#include "report/CachedDataHelper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps carriage returns visible to exact comparisons. A file that cannot be opened
// reads as an empty string, with no exception.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Replaces an existing file but creates no folders, so the parent must already be there.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

// Points the cache root at a fresh folder whose parents do not exist yet.
class DataCache : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/datacache_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_base = pattern;
        m_root = m_base + "/home/.cache";
        // The value is copied before setenv runs, because setenv may invalidate the pointer from
        // getenv. m_hadOld keeps "unset" apart from "set to an empty string".
        const char* old = std::getenv("XDG_CACHE_HOME");
        m_hadOld = old != nullptr;
        if (m_hadOld) m_old = old;
        setenv("XDG_CACHE_HOME", m_root.c_str(), 1);
    }
    void TearDown() override {
        if (m_hadOld) {
            setenv("XDG_CACHE_HOME", m_old.c_str(), 1);
        } else {
            unsetenv("XDG_CACHE_HOME");
        }
        std::error_code ignored;
        // Gives the owner full access to the base folder again so that remove_all can enter it.
        // Both calls take an error_code, so a failed clean-up does not throw out of TearDown.
        fs::permissions(m_base, fs::perms::owner_all, ignored);
        fs::remove_all(m_base, ignored);
    }

    std::string CacheFolder() const { return m_root + "/Veltrane/VeltraneTabulon/"; }

    std::string m_base;
    std::string m_root;
    std::string m_old;
    bool m_hadOld = false;
};

}  // namespace

TEST_F(DataCache, FolderPaths) {
    struct Case {
        const char* sub;
        const char* suffix;
    };
    // A sub-folder with or without its slash comes back with exactly one, and an empty one gives
    // the cache folder itself without a doubled slash.
    const Case cases[] = {
        {"CachedDBs", "CachedDBs/"},
        {"CachedAppIcons/", "CachedAppIcons/"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sub);
        for (int call = 0; call < 2; ++call) {  // the second call finds every folder in place
            std::string path;
            CStatus status = GetCommonAppDataCacheFolder(path, c.sub);
            EXPECT_TRUE(status.IsOk()) << status.Text().CStr();
            EXPECT_EQ(path, CacheFolder() + c.suffix);
            struct stat info {};
            ASSERT_EQ(stat(path.c_str(), &info), 0);
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            // The mask drops the file-type bits; what remains must be exactly owner-only access.
            EXPECT_EQ(info.st_mode & 0777, 0700u);
        }
    }
}

TEST_F(DataCache, RelativeCacheHomeIsIgnored) {
    setenv("XDG_CACHE_HOME", "relative/cache", 1);
    const std::string root = CacheRootFolder();
    // The fallback depends on the environment, so the test asks just for a non-empty absolute
    // path.
    EXPECT_FALSE(root.empty());
    EXPECT_EQ(root.front(), '/');
    EXPECT_NE(root, "relative/cache");
}

TEST_F(DataCache, FolderCreationFailure) {
    std::string path;
    // This successful call builds the cache folder, which WriteFile needs below.
    ASSERT_TRUE(GetCommonAppDataCacheFolder(path, "").IsOk());
    // A file where the sub-folder's parent should be.
    WriteFile(CacheFolder() + "Blocker", "x");
    // Cleared so that the last check proves the failing call itself filled in the path.
    path.clear();
    CStatus status = GetCommonAppDataCacheFolder(path, "Blocker/Inner");
    EXPECT_EQ(status.Code(), 2);
    // rfind with position 0 tests for a prefix; whatever follows the quoted folder in the message
    // is left open.
    EXPECT_EQ(std::string(status.Text().CStr()).rfind("FAILED to Create Folder \"" + CacheFolder() + "Blocker/Inner/\"", 0),
              0u)
        << status.Text().CStr();
    EXPECT_EQ(path, CacheFolder() + "Blocker/Inner/");
}

TEST_F(DataCache, HeaderLines) {
    struct Case {
        const char* name;
        std::string line;
        uint64_t stamp;
        const char* text;
    };
    // The stamp ends at the first bar, so "5|a|b" gives 5 and "a|b". 18446744073709551615 is
    // 2^64-1, the largest accepted value; one more gives 0 and empty text, as the other damaged
    // headers do.
    const Case cases[] = {
        {"largest stamp", "18446744073709551615|10.0.0.1\n", 18446744073709551615ull, "10.0.0.1"},
        {"zero and bar alone", "0|\n", 0, ""},
        {"blanks and carriage return", "12|  10.0.0.1 \r\n", 12, "10.0.0.1"},
        {"no bar", "12 10.0.0.1\n", 0, ""},
        {"stamp not a number", "x|a\n", 0, ""},
        {"stamp out of range", "18446744073709551616|a\n", 0, ""},
        {"text holds a bar", "5|a|b\n", 5, "a|b"},
        {"leading blanks before the stamp", "  7|host\n", 7, "host"},
        {"empty file", "", 0, ""},
        // A minus sign is no stamp: read as the largest one it would keep a
        // damaged table current for ever.
        {"negative stamp", "-1|10.0.0.1\n", 0, ""},
        {"negative stamp after blanks", " \t-5|10.0.0.1\n", 0, ""},
        {"plus sign", "+3|host\n", 3, "host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_base + "/table.csv";
        // A data line follows each header, so a case with an empty header has "data" as its first
        // line, which holds no bar.
        WriteFile(path, c.line + "data\n");
        CachedTableReader reader = OpenCacheFileForRead(path);
        const CachedTableStamp stamp = ReadCacheStamp(reader);
        EXPECT_EQ(stamp.Stamp, c.stamp);
        EXPECT_EQ(stamp.Text, c.text);
    }
}

// A missing file gives the same zero stamp and empty text as a damaged header, so callers can
// treat both as "nothing cached".
TEST_F(DataCache, MissingFileReadsAsNothing) {
    CachedTableReader reader = OpenCacheFileForRead(m_base + "/missing.csv");
    const CachedTableStamp stamp = ReadCacheStamp(reader);
    EXPECT_EQ(stamp.Stamp, 0u);
    EXPECT_EQ(stamp.Text, "");
}

TEST_F(DataCache, WriteAndReadBack) {
    std::string folder;
    ASSERT_TRUE(GetCommonAppDataCacheFolder(folder, kCachedDBsFolder).IsOk());
    const std::string path = folder + "AppDB_3.csv";
    {
        CachedTableWriter writer = OpenCacheFileForWrite(path);
        WriteCacheStamp(writer.Stream(), 18446744073709551615ull, "10.0.0.1");
        // A newline is added just where the line lacks one: "1|web\n" stays as it is, "2|mail"
        // gains one, "3|dns\r" ends in CR LF, and an empty line writes nothing at all.
        WriteCacheLine(writer.Stream(), "1|web\n");
        WriteCacheLine(writer.Stream(), "");
        WriteCacheLine(writer.Stream(), "2|mail");
        WriteCacheLine(writer.Stream(), "3|dns\r");
        ASSERT_TRUE(writer.Commit().IsOk());
    }
    EXPECT_EQ(ReadFile(path), "18446744073709551615|10.0.0.1\n1|web\n2|mail\n3|dns\r\n");
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    CachedTableReader reader = OpenCacheFileForRead(path);
    const CachedTableStamp stamp = ReadCacheStamp(reader);
    EXPECT_EQ(stamp.Stamp, 18446744073709551615ull);
    EXPECT_EQ(stamp.Text, "10.0.0.1");
    std::string line;
    // ReadCacheStamp has consumed exactly the header line, so the next getline yields the first
    // row.
    ASSERT_TRUE(std::getline(reader.stream, line));
    EXPECT_EQ(line, "1|web");
}

TEST_F(DataCache, AbortedWriteLeavesNoFile) {
    const std::string path = m_base + "/IpsRulesDB_1.csv";
    {
        // The writer leaves its scope without Commit, which must discard the temporary file and
        // leave the final name untouched.
        CachedTableWriter writer = OpenCacheFileForWrite(path);
        WriteCacheStamp(writer.Stream(), 99, "10.0.0.1");
        WriteCacheLine(writer.Stream(), "1|partial");
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    // An aborted rewrite keeps the previous table.
    WriteFile(path, "5|10.0.0.1\nold\n");
    {
        CachedTableWriter writer = OpenCacheFileForWrite(path);
        WriteCacheStamp(writer.Stream(), 99, "10.0.0.1");
    }
    EXPECT_EQ(ReadFile(path), "5|10.0.0.1\nold\n");
}

// Opening a table in a folder that does not exist raises nothing at once; the writes in between
// are tolerated and the failure comes out of Commit as code 2.
TEST_F(DataCache, UnwritableFolderFailsCommit) {
    const std::string path = m_base + "/nowhere/AppDB_1.csv";
    CachedTableWriter writer = OpenCacheFileForWrite(path);
    WriteCacheStamp(writer.Stream(), 1, "a");
    EXPECT_EQ(writer.Commit().Code(), 2);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(DataCache, IconPaths) {
    EXPECT_EQ(GetIconCacheFolder(), CacheFolder() + "CachedAppIcons/");
    EXPECT_EQ(GetIconVersionFilePath(), CacheFolder() + "CachedAppIcons/version_appicons.txt");
    // Ids are padded to six digits, and longer ones are kept whole. A second argument of 1 selects
    // the cache folder, 0 a FavIcons folder under the working directory.
    EXPECT_EQ(GetFavIconPath(42, 1), CacheFolder() + "CachedAppIcons/000042.png");
    EXPECT_EQ(GetFavIconPath(4294967295u, 1), CacheFolder() + "CachedAppIcons/4294967295.png");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(GetFavIconPath(42, 0), std::string(cwd) + "/FavIcons/000042.png");
}

TEST_F(DataCache, IconSerial) {
    struct Case {
        const char* name;
        const char* content;  // null: no file
        uint32_t serial;
    };
    // Leading blanks and line breaks are skipped. Text without a usable number gives 0, and "-1"
    // must not wrap round to the largest 32-bit value.
    const Case cases[] = {
        {"missing", nullptr, 0},
        {"empty", "", 0},
        {"number", "17\n", 17},
        {"not a number", "abc", 0},
        {"blanks first", " \n 42", 42},
        {"negative", "-1\n", 0},
        {"negative after blanks", "  -17", 0},
        {"beyond 32 bits", "4294967296", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = GetIconVersionFilePath();
        // Removes the previous case's file, since the null case relies on there being none.
        std::remove(path.c_str());
        if (c.content != nullptr) WriteFile(path, c.content);
        EXPECT_EQ(ReadCachedIconSerial(), c.serial);
    }
}
