// The installation's credential key files: made on first use, kept, repaired
// where nothing is lost, and found through the environment.

#include "core/CredentialKeys.h"
#include "core/CredentialProtection.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

mode_t Mode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Restores an environment variable when the test ends.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class CredentialKeys : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tabulon-credkey-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_folder = m_root + "/config/VeltraneTabulon";
        m_private = m_folder + "/credkey.pem";
        m_public = m_folder + "/credkey.pub.pem";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // The pair works: what the private file protects, the public file reveals.
    static void ExpectMatchingPair(const CCredentialKeyTexts& texts) {
        CCredentialPrivateKey privateKey;
        CCredentialPublicKey publicKey;
        ASSERT_TRUE(privateKey.ReadPEM(texts.privatePem).IsOk());
        ASSERT_TRUE(publicKey.ReadPEM(texts.publicPem).IsOk());
        const auto stored = ProtectCredential(privateKey, "secret");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(RevealCredential(publicKey, *stored), "secret");
    }

    std::string m_root;
    std::string m_folder;
    std::string m_private;
    std::string m_public;
};

TEST_F(CredentialKeys, FirstUseMakesAPrivatePair) {
    CCredentialKeyTexts texts;
    ASSERT_TRUE(LoadCredentialKeyTexts(m_folder, texts).IsOk());
    EXPECT_EQ(Mode(m_folder), 0700u);
    EXPECT_EQ(Mode(m_private), 0600u);
    EXPECT_EQ(Mode(m_public), 0600u);
    EXPECT_EQ(ReadAll(m_private), texts.privatePem.CStr());
    EXPECT_EQ(ReadAll(m_public), texts.publicPem.CStr());
    EXPECT_EQ(texts.publicPem.Compare("-----BEGIN RSA PUBLIC KEY-----", 30), 0);
    ExpectMatchingPair(texts);
    // Nothing but the two files and the lock is left behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"credkey.lock", "credkey.pem", "credkey.pub.pem"}));

    // Later uses read the same pair.
    CCredentialKeyTexts again;
    ASSERT_TRUE(LoadCredentialKeyTexts(m_folder, again).IsOk());
    EXPECT_TRUE(again.privatePem == texts.privatePem);
    EXPECT_TRUE(again.publicPem == texts.publicPem);
}

TEST_F(CredentialKeys, MissingPublicHalfIsWrittenAgain) {
    CCredentialKeyTexts first;
    ASSERT_TRUE(LoadCredentialKeyTexts(m_folder, first).IsOk());
    fs::remove(m_public);
    CCredentialKeyTexts texts;
    ASSERT_TRUE(LoadCredentialKeyTexts(m_folder, texts).IsOk());
    EXPECT_TRUE(texts.privatePem == first.privatePem);
    EXPECT_TRUE(texts.publicPem == first.publicPem);
    EXPECT_EQ(Mode(m_public), 0600u);
}

TEST_F(CredentialKeys, MissingPrivateHalfIsNotReplaced) {
    CCredentialKeyTexts first;
    ASSERT_TRUE(LoadCredentialKeyTexts(m_folder, first).IsOk());
    fs::remove(m_private);
    CCredentialKeyTexts texts;
    texts.privatePem = "stale";
    const CStatus status = LoadCredentialKeyTexts(m_folder, texts);
    EXPECT_FALSE(status.IsOk());
    EXPECT_NE(std::string(status.Text().CStr()).find("credkey.pem is missing"), std::string::npos) << status.Text().CStr();
    EXPECT_TRUE(texts.privatePem.IsEmpty());
    EXPECT_TRUE(texts.publicPem.IsEmpty());
    EXPECT_FALSE(fs::exists(m_private));
    EXPECT_EQ(ReadAll(m_public), first.publicPem.CStr());
}

TEST_F(CredentialKeys, UnusableFolders) {
    std::ofstream(m_root + "/file") << "x";
    const struct {
        const char* name;
        std::string folder;
    } cases[] = {
        {"no folder", ""},
        {"below a file", m_root + "/file/VeltraneTabulon"},
        {"a file", m_root + "/file"},
    };
    for (const auto& c : cases) {
        CCredentialKeyTexts texts;
        const CStatus status = LoadCredentialKeyTexts(c.folder, texts);
        EXPECT_FALSE(status.IsOk()) << c.name;
        EXPECT_FALSE(status.Text().IsEmpty()) << c.name;
        EXPECT_TRUE(texts.privatePem.IsEmpty()) << c.name;
    }
}

TEST_F(CredentialKeys, ProcessesStartingTogetherShareOnePair) {
    constexpr int kCallers = 4;
    std::vector<CCredentialKeyTexts> texts(kCallers);
    std::vector<int> ok(kCallers, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kCallers; ++i) {
        threads.emplace_back([&, i] { ok[i] = LoadCredentialKeyTexts(m_folder, texts[i]).IsOk() ? 1 : 0; });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kCallers; ++i) {
        EXPECT_EQ(ok[i], 1);
        EXPECT_TRUE(texts[i].privatePem == texts[0].privatePem);
        EXPECT_TRUE(texts[i].publicPem == texts[0].publicPem);
    }
    ExpectMatchingPair(texts[0]);
}

TEST_F(CredentialKeys, FolderFromTheEnvironment) {
    const struct {
        const char* dir;
        const char* xdg;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/keys/here", "/xdg", "/home/u", "/keys/here"},
        {"", "/xdg", "/home/u", "/xdg/VeltraneTabulon"},
        {nullptr, "/xdg", "/home/u", "/xdg/VeltraneTabulon"},
        {nullptr, "relative", "/home/u", "/home/u/.config/VeltraneTabulon"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/VeltraneTabulon"},
    };
    for (const auto& c : cases) {
        ScopedEnv dir("TABULON_CREDKEY_DIR", c.dir);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(GetCredentialKeyFolder(), c.folder);
    }
}

// The process-wide texts come from TABULON_CREDKEY_DIR on first use.
TEST_F(CredentialKeys, ProcessWideTexts) {
    ScopedEnv dir("TABULON_CREDKEY_DIR", m_folder.c_str());
    const CBasicString& privatePem = GetCredentialPrivateKeyText();
    const CBasicString& publicPem = GetCredentialPublicKeyText();
    EXPECT_EQ(ReadAll(m_private), privatePem.CStr());
    EXPECT_EQ(ReadAll(m_public), publicPem.CStr());
    ExpectMatchingPair({privatePem, publicPem});
}

}  // namespace
