#include "core/ProgramFolders.h"

#include "tabulon_version.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

namespace {

TEST(UserDirs, DocumentsEntry) {
    struct Case {
        const char* what;
        const char* text;
        const char* expected;  // null: no usable entry
    };
    const Case cases[] = {
        {"relative to home", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "/home/u/Docs"},
        {"absolute", "XDG_DOCUMENTS_DIR=\"/srv/papers\"\n", "/srv/papers"},
        {"as xdg-user-dirs writes it",
         "# This file is written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n",
         "/home/u/Dokumente"},
        {"blanks around '='", "  XDG_DOCUMENTS_DIR = \"$HOME/D\"", "/home/u/D"},
        {"escapes", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\" \\$x\"\n", "/home/u/My \"Docs\" $x"},
        {"trailing slashes dropped", "XDG_DOCUMENTS_DIR=\"/srv/docs//\"\n", "/srv/docs"},
        {"the home folder itself", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "/home/u"},
        {"the last entry counts", "XDG_DOCUMENTS_DIR=\"/a\"\nXDG_DOCUMENTS_DIR=\"/b\"\n", "/b"},
        {"an unusable later entry is skipped", "XDG_DOCUMENTS_DIR=\"/a\"\nXDG_DOCUMENTS_DIR=\"rel\"\n", "/a"},
        {"relative path", "XDG_DOCUMENTS_DIR=\"Documents\"\n", nullptr},
        {"$HOME without a slash", "XDG_DOCUMENTS_DIR=\"$HOME\"\n", nullptr},
        {"unquoted", "XDG_DOCUMENTS_DIR=/srv/docs\n", nullptr},
        {"unterminated", "XDG_DOCUMENTS_DIR=\"/srv/docs\n", nullptr},
        {"commented out", "# XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", nullptr},
        {"another name with the same start", "XDG_DOCUMENTS_DIRX=\"/srv\"\n", nullptr},
        {"empty", "", nullptr},
    };
    for (const Case& c : cases) {
        std::string folder = "untouched";
        const bool found = ParseUserDirsDocuments(c.text, "/home/u", folder);
        EXPECT_EQ(found, c.expected != nullptr) << c.what;
        EXPECT_EQ(folder, c.expected != nullptr ? c.expected : "untouched") << c.what;
    }
}

class DocumentsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        m_home = std::filesystem::temp_directory_path() / ("tabulon-home-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_home / ".config");
        Keep("HOME");
        Keep("XDG_CONFIG_HOME");
        setenv("HOME", m_home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
    }
    void Keep(const char* name) {
        const char* value = std::getenv(name);
        m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    static std::string Documents() {
        CBasicString folder("stale");
        GetUserDocumentsFolder(folder);
        return folder.CStr();
    }

    std::filesystem::path m_home;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(DocumentsFolder, FollowsTheXdgRules) {
    const std::string home = m_home.string();
    EXPECT_EQ(Documents(), home + "/Documents/VeltraneKVTabulon") << "no user-dirs.dirs";
    EXPECT_FALSE(std::filesystem::exists(m_home / "Documents")) << "nothing is created";

    std::ofstream(m_home / ".config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
    EXPECT_EQ(Documents(), home + "/Papers/VeltraneKVTabulon");

    // XDG_CONFIG_HOME moves the file that is read.
    std::filesystem::create_directories(m_home / "cfg");
    std::ofstream(m_home / "cfg" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"/srv/shared docs\"\n";
    setenv("XDG_CONFIG_HOME", (m_home / "cfg").c_str(), 1);
    EXPECT_EQ(Documents(), "/srv/shared docs/VeltraneKVTabulon");
    setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // not absolute: ignored
    EXPECT_EQ(Documents(), home + "/Papers/VeltraneKVTabulon");
}

TEST_F(DocumentsFolder, HomeFromThePasswordDatabase) {
    unsetenv("HOME");
    struct passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    const std::string expected = std::string(pw->pw_dir) + "/Documents/VeltraneKVTabulon";
    // The user's own user-dirs.dirs may move Documents; only the home part is certain.
    EXPECT_EQ(Documents().rfind(std::string(pw->pw_dir), 0), 0u);
    if (!std::filesystem::exists(std::string(pw->pw_dir) + "/.config/user-dirs.dirs")) {
        EXPECT_EQ(Documents(), expected);
    }
}

TEST(ProgramFolder, EmptyUntilSetThenKept) {
    EXPECT_STREQ(GetProgramFolder().CStr(), "");
    const CBasicString folder = ReadExecutableFolder();
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(std::string(folder.CStr()), exe.parent_path().string());
    EXPECT_NE(folder.CStr()[folder.Length() - 1], '/');
    SetProgramFolder(folder);
    EXPECT_STREQ(GetProgramFolder().CStr(), folder.CStr());
}

TEST(ProgramVersion, FourNumbersFromTheBuild) {
    const CBasicString version = GetProgramVersion();
    EXPECT_STREQ(version.CStr(), TABULON_VERSION_TEXT);
    EXPECT_TRUE(std::regex_match(version.CStr(), std::regex(R"((0|[1-9]\d*)(\.(0|[1-9]\d*)){3})"))) << version.CStr();
}

}  // namespace
