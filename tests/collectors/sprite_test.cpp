// The icon sprite: split into 16x16 icon files of the data cache, names that
// are not icon numbers skipped, and the failures that leave the version file
// empty so that the next run fetches the icons again.

#include "report/CachedDataHelper.h"
#include "TestWinCollector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png++/png.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// Pixel (x, y) of the test sprites: every pixel tells where it came from.
png::rgba_pixel Pixel(unsigned x, unsigned y) {
    // Red repeats x and green repeats y, so a tile cut from the wrong column or row shows at once.
    // Pixel(17, 3) is red 17, green 3, blue 18 and alpha 238. The casts would wrap at 256, so a
    // sprite wider than that would repeat its colours; the widest one here has 96 columns.
    return png::rgba_pixel(static_cast<png::byte>(x), static_cast<png::byte>(y), static_cast<png::byte>(x ^ y),
                           static_cast<png::byte>(255 - x));
}

// Encodes the sprite to PNG in memory, so a test can hand over the bytes as a download would and
// later compare the stored file with them.
std::string SpriteBytes(unsigned width, unsigned height) {
    png::image<png::rgba_pixel> sprite(width, height);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) sprite.set_pixel(x, y, Pixel(x, y));
    }
    std::ostringstream out;
    sprite.write_stream(out);
    return out.str();
}

// A file that cannot be opened gives an empty string, the same as an empty file. Binary mode keeps
// the PNG bytes unchanged for the comparison.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class SpriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/tabulon-sprite-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_root = folder;
        const char* old = std::getenv("XDG_CACHE_HOME");
        m_hadCache = old != nullptr;
        // Copied into a string before setenv runs, because the pointer from getenv may no longer
        // be valid after the variable changes.
        if (m_hadCache) m_oldCache = old;
        setenv("XDG_CACHE_HOME", m_root.c_str(), 1);
        // Asked for after the variable is set, so that the cache lies below the temporary root.
        // The tests append file names directly, so the result has to end in a separator.
        m_folder = GetIconCacheFolder();
        ASSERT_FALSE(m_folder.empty());
    }
    // An unset variable and one set to an empty text are different states, so the flag decides
    // between restoring and unsetting.
    void TearDown() override {
        if (m_hadCache) {
            setenv("XDG_CACHE_HOME", m_oldCache.c_str(), 1);
        } else {
            unsetenv("XDG_CACHE_HOME");
        }
        fs::remove_all(m_root);
    }

    CStatus Split(uint32_t serial, const std::string& bytes, const std::vector<std::string>& names) {
        return m_collector.SplitIconSprite(serial, reinterpret_cast<const unsigned char*>(bytes.data()),
                                           bytes.size(), names);
    }
    // Searches from the root and not from the icon folder, so an icon written one level too high
    // turns up as "../000001.png" and fails the comparison. Directory order is unspecified, hence
    // the sort.
    std::vector<std::string> Icons() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(m_root)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name != "icons.png" && name != IconVersionFileName()) {
                names.push_back(entry.path().lexically_relative(m_folder).string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string m_root;
    std::string m_folder;
    std::string m_oldCache;
    bool m_hadCache = false;
    TestWinCollector m_collector;
};

// Whole tiles count and the rest is dropped: 40 columns hold two icons with 8 columns left over,
// so the third name gets no file. A refused name still uses up its tile, and a sprite smaller than
// one tile is a success without icons.
TEST_F(SpriteTest, SplitTable) {
    struct Case {
        const char* what;
        unsigned width, height;
        std::vector<std::string> names;
        std::vector<std::string> icons;
    } cases[] = {
        {"40x16, three names", 40, 16, {"000001", "000002", "000003"}, {"000001.png", "000002.png"}},
        {"fewer names than icons", 64, 16, {"000007"}, {"000007.png"}},
        {"taller than an icon", 32, 20, {"000001", "000002"}, {"000001.png", "000002.png"}},
        {"names that are not icon numbers", 96, 16,
         {"../000001", "000002", "a/b", "", "12345", "0000003"},
         {"000002.png"}},
        {"narrower than an icon", 15, 16, {"000001"}, {}},
        {"lower than an icon", 32, 15, {"000001"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Icons() lists what it finds below the root, so files of the case before would be counted
        // in this one.
        fs::remove_all(m_folder);
        m_folder = GetIconCacheFolder();
        const std::string sprite = SpriteBytes(c.width, c.height);
        const CStatus status = Split(4711, sprite, c.names);
        EXPECT_EQ(status.Code(), 0) << status.Text().CStr();
        EXPECT_EQ(Icons(), c.icons);
        EXPECT_EQ(ReadFile(m_folder + "icons.png"), sprite);
        // The serial is stored as plain decimal digits with no line break, also when the sprite
        // held no icon.
        EXPECT_EQ(ReadFile(GetIconVersionFilePath()), "4711");
        EXPECT_EQ(ReadCachedIconSerial(), 4711u);
        EXPECT_FALSE(fs::exists(m_root + "/Veltrane/VeltraneTabulon/000001.png"));
    }
}

TEST_F(SpriteTest, IconPixels) {
    ASSERT_EQ(Split(1, SpriteBytes(40, 16), {"000001", "000002", "000003"}).Code(), 0);
    for (unsigned i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        png::image<png::rgba_pixel> icon(m_folder + (i == 0 ? "000001.png" : "000002.png"));
        ASSERT_EQ(icon.get_width(), 16u);
        ASSERT_EQ(icon.get_height(), 16u);
        for (unsigned y = 0; y < 16; ++y) {
            for (unsigned x = 0; x < 16; ++x) {
                const png::rgba_pixel got = icon.get_pixel(x, y);
                // Icon i starts at sprite column 16 * i: pixel (3, 5) of the second icon must
                // equal sprite pixel (19, 5).
                const png::rgba_pixel want = Pixel(16 * i + x, y);
                ASSERT_TRUE(got.red == want.red && got.green == want.green && got.blue == want.blue &&
                            got.alpha == want.alpha)
                    << x << "," << y;
            }
        }
    }
}

TEST_F(SpriteTest, Failures) {
    // The sprite file cannot be created: nothing else happens.
    fs::create_directories(m_folder + "icons.png");
    // A directory in the file's place makes opening it for writing fail with EISDIR, number 21 on
    // Linux, which is the 0x15 of the message. Unlike permission bits, this also stops a root
    // user.
    CStatus status = Split(9, SpriteBytes(32, 16), {"000001", "000002"});
    EXPECT_EQ(status.Code(), 2);
    EXPECT_EQ(std::string(status.Text().CStr()),
              "Writing AppIcon File \"" + m_folder + "icons.png\" FAILED, Error 0x15 (21)");
    EXPECT_TRUE(Icons().empty());
    EXPECT_EQ(ReadFile(GetIconVersionFilePath()), "") << "emptied, so the next run fetches the icons";
    fs::remove_all(m_folder + "icons.png");

    // An icon file cannot be written.
    fs::create_directories(m_folder + "000002.png");
    status = Split(9, SpriteBytes(32, 16), {"000001", "000002"});
    EXPECT_EQ(status.Code(), 2);
    EXPECT_THAT(status.Text().CStr(), HasSubstr("Writing AppIcon File \"" + m_folder + "000002.png\" FAILED"));
    EXPECT_EQ(ReadFile(GetIconVersionFilePath()), "");
    fs::remove_all(m_folder + "000002.png");
    // The first icon was due before the blocked second one. It is removed here because the loop
    // below expects that no such file exists.
    fs::remove(m_folder + "000001.png");

    // Bytes that are not a PNG, and a PNG too large to decode.
    std::string huge = SpriteBytes(16, 16);
    // A PNG starts with an 8-byte signature, then 4 bytes of length and 4 of chunk type, so byte
    // 16 is the high byte of the big-endian width: 16 becomes 0x7F000010.
    huge[16] = 0x7F;  // width in the header: about two thousand million
    for (const std::string& bytes : {std::string("not a png at all"), std::string(), huge}) {
        SCOPED_TRACE(bytes.size());
        status = Split(9, bytes, {"000001"});
        EXPECT_EQ(status.Code(), 2);
        EXPECT_THAT(status.Text().CStr(), HasSubstr("icons.png"));
        EXPECT_EQ(ReadFile(GetIconVersionFilePath()), "");
        EXPECT_FALSE(fs::exists(m_folder + "000001.png"));
    }
}

}  // namespace
