// The installation's credential key files: made on first use, kept, repaired
// where nothing is lost, and found through the environment.

#include "TestCredentialKey.h"
#include "core/CredentialKeys.h"
#include "core/CredentialProtection.h"
#include "core/Logger.h"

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

// A file that cannot be opened yields an empty string, the same as an empty file, so a comparison
// with non-empty key text fails in both cases. Binary mode keeps the bytes exactly as stored.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The mask drops the file type bits but keeps setuid, setgid and sticky along with the
// permissions, so a comparison with 0700 also fails if one of those is set. When stat fails, the
// expectation is recorded and the zeroed struct gives mode 0.
mode_t Mode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Restores an environment variable when the test ends.
class ScopedEnv {
public:
    // A null value unsets the variable while "" sets it to an empty string, and tests rely on that
    // difference. The old value is copied into a string because the pointer from getenv may not
    // survive the setenv that follows.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // The optional tells a variable that was unset before from one that was empty, so each goes
    // back to its own former state.
    ~ScopedEnv() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the callers here pass string
    // literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

class CredentialKeys : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tabulon-credkey-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why it gets the mutable buffer and why
        // m_root is taken from pattern only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        // Neither this folder nor its parent "config" is created here, so a first load has to make
        // both levels.
        m_folder = m_root + "/config/VeltraneTabulon";
        m_private = m_folder + "/credkey.pem";
        m_public = m_folder + "/credkey.pub.pem";
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed cleanup from throwing out of the test.
        fs::remove_all(m_root, ignored);
    }

    // The pair works: what the private file protects, the public file reveals.
    static void ExpectMatchingPair(const CCredentialKeyTexts& texts) {
        CCredentialPrivateKey privateKey;
        CCredentialPublicKey publicKey;
        // A failed ASSERT leaves only this helper, not the test that called it; it does keep the
        // later steps from working with a key that was not read.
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
    // The header is exactly 30 characters long, 5 dashes, 20 characters of text and 5 dashes, so
    // only the start of the key text is compared.
    EXPECT_EQ(texts.publicPem.Compare("-----BEGIN RSA PUBLIC KEY-----", 30), 0);
    ExpectMatchingPair(texts);
    // Nothing but the two files and the lock is left behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_folder)) names.push_back(entry.path().filename());
    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with the list.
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
    // Equal texts show that the public half was rebuilt from the surviving private file; a newly
    // generated pair would differ from the first one.
    EXPECT_TRUE(texts.publicPem == first.publicPem);
    EXPECT_EQ(Mode(m_public), 0600u);
}

TEST_F(CredentialKeys, MissingPrivateHalfIsNotReplaced) {
    CCredentialKeyTexts first;
    ASSERT_TRUE(LoadCredentialKeyTexts(m_folder, first).IsOk());
    fs::remove(m_private);
    CCredentialKeyTexts texts;
    // Old content in the output shows that a failed load clears it rather than leaving it
    // untouched.
    texts.privatePem = "stale";
    const CStatus status = LoadCredentialKeyTexts(m_folder, texts);
    EXPECT_FALSE(status.IsOk());
    EXPECT_NE(std::string(status.Text().CStr()).find("credkey.pem is missing"), std::string::npos) << status.Text().CStr();
    EXPECT_TRUE(texts.privatePem.IsEmpty());
    EXPECT_TRUE(texts.publicPem.IsEmpty());
    EXPECT_FALSE(fs::exists(m_private));
    // The public file must stay as it was, since it can still reveal what the lost private key
    // protected.
    EXPECT_EQ(ReadAll(m_public), first.publicPem.CStr());
}

TEST_F(CredentialKeys, UnusableFolders) {
    // The temporary stream closes at the end of this statement, so the file is complete before any
    // case uses it. Putting a regular file in the path makes folder creation fail whatever rights
    // the test runs with.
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
    // Ints rather than bools, because vector<bool> packs its elements into shared words and
    // threads writing neighbouring ones would race.
    std::vector<int> ok(kCallers, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kCallers; ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // only its own elements of vectors that are already full size, so the results need no
        // lock.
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
    // The first usable entry wins, in the order dir, xdg, home. An empty dir counts as unset, and
    // dir is used as it stands, while the others get a subfolder. A relative xdg is passed over:
    // with dir null and xdg "relative", the result comes from home, as /home/u/.config plus the
    // subfolder.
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
    // Set before either getter is called, so that the pair is made in this test's own folder,
    // where the files can be compared.
    ScopedEnv dir("TABULON_CREDKEY_DIR", m_folder.c_str());
    const CBasicString& privatePem = GetCredentialPrivateKeyText();
    const CBasicString& publicPem = GetCredentialPublicKeyText();
    EXPECT_EQ(ReadAll(m_private), privatePem.CStr());
    EXPECT_EQ(ReadAll(m_public), publicPem.CStr());
    ExpectMatchingPair({privatePem, publicPem});
}

// Revealing needs only the public half and never makes a file.
TEST_F(CredentialKeys, ReadingNeedsOnlyThePublicHalfAndMakesNothing) {
    CCredentialKeyTexts made;
    // The pair is generated in memory and touches no file, so each case below decides for itself
    // which halves exist on disk.
    ASSERT_TRUE(GenerateCredentialKeyPair(made.privatePem, made.publicPem).IsOk());
    struct Case {
        const char* name;
        bool privateFile;
        bool publicFile;
        bool ok;
    };
    const Case cases[] = {
        {"no pair yet", false, false, false},
        {"only the public half", false, true, true},
        {"only the private half", true, false, true},
        {"both halves", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
        // With neither half wanted the folder itself stays absent, which lets the first case check
        // that reading does not create it.
        if (c.privateFile || c.publicFile) fs::create_directories(m_folder);
        if (c.privateFile) std::ofstream(m_private) << made.privatePem.CStr();
        if (c.publicFile) std::ofstream(m_public) << made.publicPem.CStr();
        const bool folderBefore = fs::exists(m_folder);

        CBasicString text("stale");
        const CStatus status = LoadCredentialPublicKeyText(m_folder, text);
        EXPECT_EQ(status.IsOk(), c.ok) << status.Text().CStr();
        if (c.ok) {
            CCredentialPrivateKey privateKey;
            CCredentialPublicKey publicKey;
            ASSERT_TRUE(privateKey.ReadPEM(made.privatePem).IsOk());
            ASSERT_TRUE(publicKey.ReadPEM(text).IsOk());
            EXPECT_EQ(RevealCredential(publicKey, *ProtectCredential(privateKey, "secret")), "secret");
        } else {
            EXPECT_TRUE(text.IsEmpty());
        }
        EXPECT_EQ(fs::exists(m_folder), folderBefore);
        EXPECT_EQ(fs::exists(m_private), c.privateFile);
        // This matters most for the private-only case: the public text is returned, yet the public
        // file must still be missing. LoadCredentialKeyTexts, in contrast, writes that file back.
        EXPECT_EQ(fs::exists(m_public), c.publicFile);
    }
}

// The pair is made once, by the first caller that protects, and that is logged once.
TEST_F(CredentialKeys, NewPairIsLoggedOnce) {
    const std::string logPath = m_root + "/test.log";
    ASSERT_TRUE(CLogger::Open(logPath.c_str()));
    CCredentialKeyTexts first;
    CCredentialKeyTexts second;
    // Both results are held until the log is closed, so a failed load cannot end the test with the
    // logger still open.
    const bool made = LoadCredentialKeyTexts(m_folder, first).IsOk();
    const bool again = LoadCredentialKeyTexts(m_folder, second).IsOk();
    CLogger::Close();
    EXPECT_TRUE(made);
    EXPECT_TRUE(again);
    const std::string log = ReadAll(logPath);
    // One newline for two loads: the first creates the pair and logs it, the second only reads it.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("* [INFO] new credential key pair created in " + m_folder + "\n"), std::string::npos) << log;
}

// A private key whose block decodes but whose numbers do not belong together
// is refused when loaded, naming its file; the public half still reveals.
TEST_F(CredentialKeys, DamagedPrivateKeyIsRefused) {
    const std::string damaged = credtest::DamagedTestPrivateKeyPem();
    // If the damaged text equalled the good key, the refusals expected below would prove nothing.
    ASSERT_NE(damaged, credtest::kTestPrivateKeyPem);
    CCredentialPrivateKey key;
    const CStatus direct = key.ReadPEM(CBasicString(damaged.c_str()));
    EXPECT_FALSE(direct.IsOk());
    EXPECT_FALSE(key.IsInitialized());
    EXPECT_NE(std::string(direct.Text().CStr()).find("fails its check"), std::string::npos) << direct.Text().CStr();

    fs::create_directories(m_folder);
    std::ofstream(m_private) << damaged;
    std::ofstream(m_public) << credtest::kTestPublicKeyPem;
    CCredentialKeyTexts texts;
    const CStatus status = LoadCredentialKeyTexts(m_folder, texts);
    EXPECT_FALSE(status.IsOk());
    // Searching backwards from position 0 can match only at the very start, so the message has to
    // begin with the full path of the private file.
    EXPECT_EQ(std::string(status.Text().CStr()).rfind(m_private + " is refused: ", 0), 0u) << status.Text().CStr();
    EXPECT_TRUE(texts.privatePem.IsEmpty());
    // The refused file is left byte for byte as it was, neither repaired nor replaced by a new
    // pair.
    EXPECT_EQ(ReadAll(m_private), damaged);

    CBasicString publicText;
    EXPECT_TRUE(LoadCredentialPublicKeyText(m_folder, publicText).IsOk());
    EXPECT_STREQ(publicText.CStr(), credtest::kTestPublicKeyPem);
}

}  // namespace
