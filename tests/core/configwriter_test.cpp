// The configuration writer: what a Write leaves in the store, what it logs,
// and that a failure anywhere leaves the store as it was.

#include "ConfigDump.h"
#include "RegistryFixture.h"
#include "TestCredentialKey.h"
#include "core/CredentialProtection.h"
#include "core/Logger.h"
#include "core/ProgramFolders.h"
#include "core/RegistryConfigReader.h"
#include "registry/RegText.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

// RunProgram hands this environment to posix_spawn, so variables changed with setenv in the
// fixture, such as TABULON_REGISTRY and TABULON_CREDKEY_DIR, reach the tools it starts.
extern char** environ;

namespace {

using namespace regtest;
using winreg::testing::FailNext;
using winreg::testing::RegOp;

const std::string kRoot = "Software\\Veltrane\\Tabulon\\config";

std::string KeyPath(const std::string& tail) {
    return kRoot + "\\" + tail;
}

// Binary mode keeps line ends as they are, which the byte comparison with golden files needs. A
// file that cannot be opened gives an empty text instead of an error, so a missing golden file
// shows up as a failed comparison.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The mode counts only when open creates the file; an existing file is truncated and keeps its
// permissions. A failed ASSERT returns from this helper alone, so the calling test carries on with
// its next statement.
void WriteWholeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

// Runs a program without a shell; its standard output, and the exit status in `status`.
std::string RunProgram(const std::vector<std::string>& args, int& status) {
    // The child writes its standard output into this pipe and the parent collects it until end of
    // file. Standard error is not redirected, so messages of a tool stay visible in the test
    // output and do not mix with the compared text.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "<pipe failed>";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    // posix_spawn wants an array of non-const pointers that ends with a null pointer. The pointers
    // lead into the strings of `args`, which outlive the call, so nothing is copied.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end before it reads. While it holds one open, read never
    // reports end of file, and the loop below would wait forever after the child has exited.
    close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    // The output is drained before waitpid. The other order could hang: a child that fills the
    // pipe blocks in its write while the parent waits for it to exit. The loop ends on end of file
    // (0) and on an error (-1) alike.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    // A spawn that failed leaves -1, so callers that expect 0 notice it. Otherwise this is the raw
    // wait status, not the exit code: it is 0 only for a normal exit with code 0, and on Linux an
    // exit code of 1 appears as 256.
    status = -1;
    if (spawned == 0) waitpid(pid, &status, 0);
    return out;
}

// Builds an item and hands its ownership to the map. The returned pointer is borrowed and is good
// only while the map holds the item. Without `idText` the item keeps the id text it was
// constructed with, which is how the tests stand for an item that has not been saved yet.
template <typename Item>
Item* Add(ConfigItemMap<Item>& map, int32_t id, const char* description, const char* idText = nullptr) {
    auto item = std::make_unique<Item>();
    item->SetDescription(description);
    if (idText != nullptr) item->SetId(idText);
    // Taken before the move below, which leaves `item` empty.
    Item* raw = item.get();
    EXPECT_TRUE(CConfiguration::Insert(map, id, std::move(item)));
    return raw;
}

// Lists the names in the order the store enumerates them, so tests can check the order of values
// as well as their presence. A key that cannot be opened gives the single entry "<no key>", which
// keeps it apart from a key without values.
std::vector<std::string> ValueNames(const std::string& path) {
    HKEY key = nullptr;
    if (Open(path.c_str(), KEY_READ, &key) != ERROR_SUCCESS) return {"<no key>"};
    std::vector<std::string> names;
    char name[256];
    for (DWORD index = 0;; ++index) {
        // RegEnumValue overwrites the size with the length of the name it found, so it has to be
        // set to the full buffer again in each round. Left alone, a short name would make a longer
        // one after it fail and cut the list short.
        DWORD size = sizeof name;
        if (RegEnumValue(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, size);
    }
    RegCloseKey(key);
    return names;
}

// An existing key without subkeys gives an empty list, while a key that cannot be opened gives
// "<no key>". Tests that expect an empty list therefore also prove that the parent key is still
// there.
std::vector<std::string> SubKeys(const std::string& path) {
    HKEY key = nullptr;
    if (Open(path.c_str(), KEY_READ, &key) != ERROR_SUCCESS) return {"<no key>"};
    std::vector<std::string> names = Children(key);
    RegCloseKey(key);
    return names;
}

// Errors come back as text, so that one EXPECT_EQ covers both cases: "<no key>" when the key does
// not open, and "<error 2>", as the tests below expect it, when the key exists but the value does
// not.
std::string Sz(const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (Open(path.c_str(), KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
    std::string text = GetSz(key, name);
    RegCloseKey(key);
    return text;
}

// The wide return type keeps a stored 0xFFFFFFFF as 4294967295, so it cannot be mistaken for a
// negative marker such as the -1000 of a key that does not open.
long long Dword(const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (Open(path.c_str(), KEY_READ, &key) != ERROR_SUCCESS) return -1000;
    const long long value = GetDword(key, name);
    RegCloseKey(key);
    return value;
}

// The stored size in bytes of a value, or the negated error code.
long long ValueSize(const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (Open(path.c_str(), KEY_READ, &key) != ERROR_SUCCESS) return -1000;
    DWORD size = 0;
    // Without a data buffer the call reports only the size. The tests expect 2 for a stored empty
    // text, whereas a missing value (code 2) comes back as -2, so the two cannot be confused.
    const LONG code = RegQueryValueEx(key, name, nullptr, nullptr, nullptr, &size);
    RegCloseKey(key);
    return code == ERROR_SUCCESS ? static_cast<long long>(size) : -static_cast<long long>(code);
}

// The tests use this to plant keys that a Write will meet as existing ones. They rely on Create
// making the key together with the levels above it.
void SetSzAt(const std::string& path, const char* name, const char* text) {
    HKEY key = Create(path.c_str());
    EXPECT_EQ(SetSz(key, name, text), ERROR_SUCCESS);
    RegCloseKey(key);
}

void SetDwordAt(const std::string& path, const char* name, DWORD value) {
    HKEY key = Create(path.c_str());
    EXPECT_EQ(SetDword(key, name, value), ERROR_SUCCESS);
    RegCloseKey(key);
}

// One parsed line of the log. The unit is kept beside the message because some tests check which
// source file reported a failure, and the same message text can come from two of them.
struct LogLine {
    std::string unit;     // source file of the site
    std::string message;  // without the line feed

    // Lets EXPECT_EQ compare whole vectors of lines, so order, number and unit are checked in one
    // step.
    bool operator==(const LogLine&) const = default;
};

// GoogleTest finds this function by its name and argument type, and uses it to print lines
// readably when a comparison fails.
void PrintTo(const LogLine& line, std::ostream* out) {
    *out << line.unit << ": " << line.message;
}

std::vector<std::string> Messages(const std::vector<LogLine>& lines) {
    std::vector<std::string> messages;
    for (const LogLine& line : lines) messages.push_back(line.message);
    return messages;
}

// The messages of `lines` that start with `prefix`, in order.
std::vector<std::string> Starting(const std::vector<LogLine>& lines, const std::string& prefix) {
    std::vector<std::string> messages;
    for (const LogLine& line : lines) {
        // Compares at most the prefix's length from the start of the message. A message shorter
        // than the prefix compares unequal, so it needs no length check of its own.
        if (line.message.compare(0, prefix.size(), prefix) == 0) messages.push_back(line.message);
    }
    return messages;
}

// Gives each test a home folder, a key pair on disk, a log file and a store, and puts the
// environment back afterwards. Tests in the process use CRegistryConfigReader with TestKeys(),
// while the tools get the same keys and the same store through environment variables. TakeLog and
// the export helpers then show what a Write logged and what it stored.
class ConfigWriterTest : public RegistryTest {
protected:
    void SetUp() override {
        // The base class has to run first, since every path below is built on its `m_folder`.
        RegistryTest::SetUp();
        // A home of its own: the placeholder delivery's folder lies in it, and
        // the dump tool finds the test key pair there.
        m_home = m_folder + "/home";
        ASSERT_EQ(mkdir(m_home.c_str(), 0700), 0);
        const std::string keys = m_folder + "/keys";
        ASSERT_EQ(mkdir(keys.c_str(), 0700), 0);
        // The files hold the same texts that TestKeys() returns. That lets the dump tool, which
        // runs as a process of its own, reveal credentials that a reader in this process has
        // protected.
        WriteWholeFile(keys + "/credkey.pem", credtest::kTestPrivateKeyPem, 0600);
        WriteWholeFile(keys + "/credkey.pub.pem", credtest::kTestPublicKeyPem, 0600);
        SaveEnv("HOME", m_home.c_str());
        // A null value removes the variable, so a folder set in the environment of whoever runs
        // the tests cannot take the place of the home folder set above.
        SaveEnv("XDG_CONFIG_HOME", nullptr);
        SaveEnv("TABULON_CREDKEY_DIR", keys.c_str());
        m_log = m_folder + "/writer.log";
        ASSERT_TRUE(CLogger::Open(m_log.c_str()));
    }

    void TearDown() override {
        CLogger::Close();
        // Restores in reverse order of saving. If a name was saved twice, the second entry holds
        // the value set by the test and the first one the original, so the original has to be put
        // back last.
        for (auto it = m_savedEnv.rbegin(); it != m_savedEnv.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
        RegistryTest::TearDown();
    }

    void SaveEnv(const char* name, const char* value) {
        const char* old = getenv(name);
        // Copies the old value before setenv may invalidate the pointer from getenv. An absent
        // variable is kept as nullopt and not as an empty string, because TearDown must unset it
        // again instead of setting it to nothing.
        m_savedEnv.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }

    static CCredentialKeyTexts TestKeys() { return {credtest::kTestPrivateKeyPem, credtest::kTestPublicKeyPem}; }

    // Switches this process and the tools it runs to another store file.
    void UseStore(const std::string& file) {
        // The variable moves the tools to the new store and ReopenStore moves this process, so
        // both must happen together. A configuration that was read earlier stays in memory, which
        // lets a test read from one store and write into another.
        m_store = file;
        setenv("TABULON_REGISTRY", file.c_str(), 1);
        winreg::testing::ReopenStore();
    }

    void Import(const std::string& regText) {
        std::string error;
        ASSERT_EQ(winreg::ImportRegText(regText, error), ERROR_SUCCESS) << error;
    }

    // Failure tests take this text before and after a refused save and compare the two, so any key
    // or value left behind shows up without being looked for by name.
    std::string Export() {
        std::string text;
        EXPECT_EQ(winreg::ExportRegText("", text), ERROR_SUCCESS);
        return text;
    }

    // The configuration tree as an administrator exports it.
    std::string ExportWithTool() {
        // The export comes from a separate process, so it shows what has reached the store file
        // and nothing that exists only in this process's memory.
        int status = 0;
        std::string out = RunProgram({TABULON_REG_TOOL, "export", kRoot}, status);
        EXPECT_EQ(status, 0);
        return out;
    }

    // The store as the program reads it, credentials included.
    std::string DumpWithTool() {
        int status = 0;
        std::string out = RunProgram({TABULON_CONFIG_DUMP_TOOL, "--reveal-credentials"}, status);
        EXPECT_EQ(status, 0);
        return out;
    }

    // The lines logged since the last call.
    std::vector<LogLine> TakeLog() {
        // Reads the whole file again and parses only what lies behind `m_logOffset`. Calling this
        // and ignoring the result is how tests drop the lines of their preparation before the step
        // they check.
        const std::string text = ReadWholeFile(m_log);
        std::vector<LogLine> lines;
        // The limit covers a log that is shorter than the remembered offset; the loop then simply
        // finds no line.
        size_t start = std::min(m_logOffset, text.size());
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            // A last line without a line feed runs to the end of the text. `start` then becomes
            // one more than the size, which ends the loop.
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            const size_t head = line.find("] ");
            const size_t tail = line.find(")* ");
            if (head == std::string::npos || tail == std::string::npos) {
                // A line of another shape is reported under a unit of its own and not skipped, so
                // that it breaks the comparison in the test and cannot go unnoticed.
                lines.push_back({"<bad line>", line});
                continue;
            }
            // Takes the last parenthesis before ")* ", the one that opens the bracket after the
            // unit. For "[t] a.cpp(12)* done", head is 2, tail 12 and open 9: the unit is the 5
            // characters from 4, "a.cpp", and the message starts at 15 with "done".
            const size_t open = line.rfind('(', tail);
            lines.push_back({line.substr(head + 2, open - head - 2), line.substr(tail + 3)});
        }
        m_logOffset = text.size();
        return lines;
    }

    std::string m_home;
    std::string m_log;
    size_t m_logOffset = 0;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_savedEnv;
};

// The expected `LogLine::unit` values. The directory servers are written by a source file of their
// own, so their lines carry the second name, while the closing warning about an unsaved
// configuration carries the first.
constexpr const char* kReaderUnit = "RegistryConfigReader.cpp";
constexpr const char* kADServerUnit = "RegistryConfigADServer.cpp";

// ---------------------------------------------------------------------------
// Round trips against golden exports.

class ConfigWriterGoldenTest : public ConfigWriterTest, public ::testing::WithParamInterface<const char*> {
protected:
    static std::string DataFile(const std::string& name) { return std::string(TABULON_CONFIGWRITER_DATA) + "/" + name; }

    // The export with this machine's report folder replaced by a marker.
    std::string Portable(std::string text) {
        CBasicString documents;
        GetUserDocumentsFolder(documents);
        const std::string folder = documents.CStr();
        // Each round searches from the start again and ends when the folder no longer occurs. The
        // test for an empty folder is needed because an empty text is found at position 0 every
        // time, and the loop would insert the marker without end.
        for (size_t at; !folder.empty() && (at = text.find(folder)) != std::string::npos;) {
            text.replace(at, folder.size(), "<documents folder>");
        }
        return text;
    }
};

// The dump of a configuration, credentials included. A new report data item
// has an empty exclude list where one read from the store has one empty entry
// (the stored form is the same); the dump shows the read form.
std::string DumpOf(const CConfiguration& configuration) {
    // The option reveals credentials, to match the --reveal-credentials that DumpWithTool passes;
    // without it the two dumps could not be compared.
    std::string text = DumpConfiguration(configuration, {true});
    const std::string constructed = "exclude filter: \"\" []\n";
    // The replacement has an entry between the brackets and so no longer contains the searched
    // text, which is why searching from the start each time comes to an end. An exclude list that
    // belongs to a non-empty filter text does not match and stays as it is.
    for (size_t at; (at = text.find(constructed)) != std::string::npos;) {
        text.replace(at, constructed.size(), "exclude filter: \"\" [\"\"]\n");
    }
    return text;
}

// Read a fixture, Write it into an empty store: the export is the golden one.
// Then Read-Write-Read over that store changes nothing, logs nothing, and the
// program reads back what was in memory.
TEST_P(ConfigWriterGoldenTest, RoundTrip) {
    const std::string fixture = GetParam();
    // "empty" has no .reg file of its own: the reader then works on a store into which nothing was
    // imported, and the golden file shows what saving such a configuration produces.
    if (fixture != "empty") Import(ReadWholeFile(DataFile(fixture + ".reg")));

    CRegistryConfigReader reader(TestKeys());
    std::unique_ptr<CConfiguration> configuration = reader.Read();
    // The switch comes after the Read and before the Write. The Write therefore meets no existing
    // keys, and the export shows what it creates from memory alone, without names or values left
    // over from the fixture.
    UseStore(m_folder + "/written.sqlite");
    // Drops the lines logged by the Read, which are not the subject here.
    TakeLog();
    ASSERT_TRUE(reader.Write(*configuration));
    EXPECT_EQ(Messages(TakeLog()), std::vector<std::string>{}) << "an empty store: no removal, no failure";

    const std::string exported = Portable(ExportWithTool());
    const std::string goldenFile = DataFile(fixture + ".golden.reg");
    // With the variable set, to whatever value, the golden file is rewritten first, so the
    // comparison after it holds. This is the way to accept an intended change of the stored form;
    // the new file then has to be looked through by hand.
    if (getenv("TABULON_UPDATE_GOLDEN") != nullptr) WriteWholeFile(goldenFile, exported);
    EXPECT_EQ(exported, ReadWholeFile(goldenFile));

    // What was in memory after the Write is what the program reads back.
    const std::string inMemory = DumpOf(*configuration);
    // This dump goes through the tool, the key files and the store, while `inMemory` was taken
    // directly from the configuration. It was taken after the Write because a Write also gives new
    // items their id text.
    const std::string dumped = DumpWithTool();
    EXPECT_EQ(dumped, inMemory);

    // A second Read-Write over the written store: same bytes, no line logged.
    const std::string before = ExportWithTool();
    CRegistryConfigReader again(TestKeys());
    std::unique_ptr<CConfiguration> reread = again.Read();
    EXPECT_EQ(DumpOf(*reread), inMemory);
    ASSERT_TRUE(again.Write(*reread));
    EXPECT_EQ(Messages(TakeLog()), std::vector<std::string>{});
    // The exported text includes the protected credentials, so this also requires that a
    // credential which did not change is stored as the same bytes again.
    EXPECT_EQ(ExportWithTool(), before);
    EXPECT_EQ(DumpWithTool(), dumped);
}

// Each name selects the files name.reg and name.golden.reg in the data folder. Both TEST_P bodies
// run for each name, so a new fixture needs its golden file before it is added here.
INSTANTIATE_TEST_SUITE_P(Fixtures, ConfigWriterGoldenTest, ::testing::Values("empty", "full", "odd"));

// Writing back into the fixture's own store keeps every kept key's name and
// what the reader made of it.
TEST_P(ConfigWriterGoldenTest, WriteInPlaceReadsBackTheSame) {
    // Unlike RoundTrip, this test stays in the store it read from, so the Write goes through the
    // path for existing keys. The comparison is on what a reader makes of the store and not on
    // bytes, since no golden file describes this case.
    const std::string fixture = GetParam();
    if (fixture != "empty") Import(ReadWholeFile(DataFile(fixture + ".reg")));
    CRegistryConfigReader reader(TestKeys());
    std::unique_ptr<CConfiguration> configuration = reader.Read();
    ASSERT_TRUE(reader.Write(*configuration));
    CRegistryConfigReader again(TestKeys());
    EXPECT_EQ(DumpOf(*again.Read()), DumpOf(*configuration));
}

// ---------------------------------------------------------------------------
// Kept, stale and new keys.

struct KindCase {
    // The name of the kind's key below the configuration root, used for the paths and for the
    // expected log lines.
    const char* kind;
    const char* unit;
    // Adds an item to the configuration; returns it.
    std::function<CConfigItem*(CConfiguration&, int32_t, const char*)> add;
    // Whether a Write sets the id text of a newly stored item to its key name. It does so for six
    // of the kinds; for documents the id text stays empty.
    bool newKeysGetIdText;
};

// Each map holds a different item type, so a small function per kind calls Add with the right map
// and returns the common base class. That lets one test body run over all the kinds.
const KindCase kKindCases[] = {
    {"appliances", kReaderUnit,
     [](CConfiguration& c, int32_t id, const char* d) -> CConfigItem* { return Add(c.m_appliances, id, d); }, true},
    {"consolidations", kReaderUnit,
     [](CConfiguration& c, int32_t id, const char* d) -> CConfigItem* { return Add(c.m_consolidations, id, d); }, true},
    {"customizations", kReaderUnit,
     [](CConfiguration& c, int32_t id, const char* d) -> CConfigItem* { return Add(c.m_layouts, id, d); }, true},
    {"reports", kReaderUnit,
     [](CConfiguration& c, int32_t id, const char* d) -> CConfigItem* { return Add(c.m_reports, id, d); }, true},
    {"delivery", kReaderUnit,
     [](CConfiguration& c, int32_t id, const char* d) -> CConfigItem* { return Add(c.m_deliveries, id, d); }, true},
    {"adserver", kADServerUnit,
     [](CConfiguration& c, int32_t id, const char* d) -> CConfigItem* { return Add(c.m_adServers, id, d); }, true},
    {"documents", kReaderUnit,
     [](CConfiguration& c, int32_t id, const char* d) -> CConfigItem* { return Add(c.m_documents, id, d); }, false},
};

// Items 1 and 4 over keys 1, 2 and 3: key 1 is rewritten, 2 and 3 are marked
// during the enumeration and deleted after it, 4 is created.
TEST_F(ConfigWriterTest, StaleKeysGoAfterTheEnumerationAndNewOnesAreMade) {
    for (const KindCase& c : kKindCases) {
        SCOPED_TRACE(c.kind);
        const std::string kindPath = KeyPath(c.kind);
        for (const char* name : {"1", "2", "3"}) SetSzAt(kindPath + "\\" + name, "Description", "old");
        CConfiguration configuration;
        CConfigItem* kept = c.add(configuration, 1, "kept");
        // A kept item has its id text already, as it would after a Read. The item added next has
        // none, and the check at the end shows what the Write made of both.
        kept->SetId("1");
        CConfigItem* added = c.add(configuration, 4, "added");
        TakeLog();

        CRegistryConfigReader reader(TestKeys());
        ASSERT_TRUE(reader.Write(configuration));

        // The whole log is compared, so the order counts: both marks come before the first
        // deletion. Deleting during the enumeration would shift the index of the keys that follow,
        // and a key could be passed over.
        const std::vector<LogLine> expected = {
            {c.unit, "szKeyName '2' marked for removal"},
            {c.unit, "szKeyName '3' marked for removal"},
            {c.unit, "RegDeleteKey(" + kindPath + "\\2) SUCCESS"},
            {c.unit, "RegDeleteKey(" + kindPath + "\\3) SUCCESS"},
        };
        EXPECT_EQ(TakeLog(), expected);
        EXPECT_EQ(SubKeys(kindPath), (std::vector<std::string>{"1", "4"}));
        EXPECT_EQ(Sz(kindPath + "\\1", "Description"), "kept");
        EXPECT_EQ(Sz(kindPath + "\\4", "Description"), "added");
        EXPECT_STREQ(kept->GetId().CStr(), "1");
        EXPECT_STREQ(added->GetId().CStr(), c.newKeysGetIdText ? "4" : "");
        // The next round's configuration has no items of this kind. If keys 1 and 4 stayed, its
        // Write would find them stale and log two marks and two deletions more than expected.
        RegDeleteTree(HKEY_CURRENT_USER, kRoot.c_str());
    }
}

// `after` is compared in the order of enumeration and `log` with the complete list of messages, so
// an empty `log` means that the Write kept its keys without a word.
struct KeyNameCase {
    const char* title;
    std::vector<std::string> keys;  // existing layout keys
    std::vector<int32_t> ids;       // layouts of the configuration
    std::vector<std::string> after;
    std::vector<std::string> log;
    // key name -> description written into it
    std::vector<std::pair<std::string, std::string>> written;
};

TEST_F(ConfigWriterTest, KeyNamesAreReadAsIds) {
    const std::string kind = KeyPath("customizations");
    // Existing key names are turned into numbers and matched with the ids. "07" and "7" both give
    // 7: the first enumerated claims item 7 and the other finds it taken and is stale. The key
    // that is kept retains its spelling, so layout 7 is afterwards stored under "07".
    const KeyNameCase cases[] = {
        {"a name without digits is id 0 and is rewritten", {"abc"}, {0}, {"abc"}, {}, {{"abc", "layout 0"}}},
        {"a name without digits goes when there is no item 0",
         {"abc"},
         {5},
         {"5"},
         {"szKeyName 'abc' marked for removal", "RegDeleteKey(" + kind + "\\abc) SUCCESS"},
         {{"5", "layout 5"}}},
        {"of 07 and 7 the first enumerated is kept",
         {"7", "07"},
         {7},
         {"07"},
         {"szKeyName '7' marked for removal", "RegDeleteKey(" + kind + "\\7) SUCCESS"},
         {{"07", "layout 7"}}},
        {"a leading sign counts", {"-3", "+2"}, {-3, 2}, {"+2", "-3"}, {}, {{"-3", "layout -3"}, {"+2", "layout 2"}}},
    };
    for (const KeyNameCase& c : cases) {
        SCOPED_TRACE(c.title);
        // The order of creation does not decide. In the third case "7" is made before "07", yet
        // "07" is the one expected to be enumerated first and kept.
        for (const std::string& name : c.keys) SetSzAt(kind + "\\" + name, "Description", "old");
        CConfiguration configuration;
        for (int32_t id : c.ids) Add(configuration.m_layouts, id, ("layout " + std::to_string(id)).c_str());
        TakeLog();
        CRegistryConfigReader reader(TestKeys());
        ASSERT_TRUE(reader.Write(configuration));
        EXPECT_EQ(Messages(TakeLog()), c.log);
        EXPECT_EQ(SubKeys(kind), c.after);
        // The keys started with "old" as their description, so this shows that a kept key was
        // really rewritten and that the right item went into it.
        for (const auto& [name, description] : c.written) EXPECT_EQ(Sz(kind + "\\" + name, "Description"), description);
        RegDeleteTree(HKEY_CURRENT_USER, kRoot.c_str());
    }
}

// ---------------------------------------------------------------------------
// Values of each kind.

// The value names of a report data item's key, in stored order, by category.
const std::vector<std::string> kCommonReportNumbers = {
    "TopDataFilter",  "NodeType",          "TimeUnit",
    "TimeSpan",       "TimeOffset",        "ApplicationCount",
    "ProtocolCount",  "URLCount",          "UserCount",
    "TargetCount",    "UrlCatCount",       "SourceCount",
    "GeoSourceCount", "GeoDestCount",      "RiskCount",
    "CategoryCount",  "AppPropertiesCount", "FileContentCount",
    "FileContentCategoriesCount", "ReputationBotnetCount", "ReputationSpywareCount",
    "AnonymizeIP",    "Flag",              "UserAgentCount",
    "AtdCount",       "VirusCount",        "IpsCount",
};

// Puts the names in the order in which a Write stores them: the two leading values, those of the
// category, the 27 common numbers, then the section values. The shortest list has 2 + 27 = 29
// names.
std::vector<std::string> ReportValues(std::vector<std::string> categoryValues, std::vector<std::string> section) {
    std::vector<std::string> names = {"Description", "Type"};
    names.insert(names.end(), categoryValues.begin(), categoryValues.end());
    names.insert(names.end(), kCommonReportNumbers.begin(), kCommonReportNumbers.end());
    names.insert(names.end(), section.begin(), section.end());
    return names;
}

// Gives 35 names: 8 for the IPS part, then 9 for each of the three prefixes. The IPS names are
// spelled out because they do not follow the scheme of the others.
std::vector<std::string> SecurityValues() {
    std::vector<std::string> names = {"SecurityIpsDetailsBySeverity", "SecurityIpsCategories", "SecurityIpsSeverities",
                                      "SecurityIpsUsers",             "SecurityIpsDestinations",
                                      "SecurityIpsGeoDestinations",   "SecurityIpsSources",
                                      "SecurityIpsGeoSources"};
    for (const char* prefix : {"SecurityVirus", "SecurityATD", "SecurityBotnet"}) {
        for (const char* section : {"Users", "Destinations", "GeoDestinations", "Sources", "GeoSources", "Protocols",
                                    "Applications", "URLs", "UserAgents"}) {
            names.push_back(std::string(prefix) + section);
        }
    }
    return names;
}

TEST_F(ConfigWriterTest, ReportItemValuesFollowTheCategory) {
    const std::vector<std::string> allFilters = {"FilterString", "FilterExcludeString", "AdQueryFilter",
                                                 "AdQueryFilterType", "MergeMultiFilter"};
    const std::vector<std::string> someFilters = {"FilterString", "MergeMultiFilter"};
    const std::vector<std::string> vpn = {"VpnS2STunnels", "VpnS2STunnelsAvailability", "VpnC2SUsers",
                                          "VpnC2SPeerOSes", "VpnC2SPeerClients"};
    const struct {
        int32_t category;
        std::vector<std::string> names;
    } cases[] = {
        {0, ReportValues({}, {})},
        {1, ReportValues({}, {})},
        {2, ReportValues(allFilters, {})},
        {3, ReportValues(someFilters, {})},
        {4, ReportValues(someFilters, {})},
        {5, ReportValues(someFilters, {})},
        {6, ReportValues({"ReportPrepBy", "ReportPrepFor"}, {})},
        {7, ReportValues(someFilters, {})},
        {8, ReportValues({}, vpn)},
        {9, ReportValues({}, SecurityValues())},
        {10, ReportValues(someFilters, {})},
        {11, ReportValues({}, {})},
        {-1, ReportValues({}, {})},
    };
    CConfiguration configuration;
    // The offset of 100 gives each category its own id without a negative one: category -1 goes to
    // key 99 and category 9 to key 109. All items are stored by one Write, which also shows that
    // the values of one category do not spill into another item's key.
    for (const auto& c : cases) Add(configuration.m_reports, c.category + 100, "r")->SetCategory(c.category);
    CRegistryConfigReader reader(TestKeys());
    ASSERT_TRUE(reader.Write(configuration));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        EXPECT_EQ(ValueNames(KeyPath("reports\\" + std::to_string(c.category + 100))), c.names);
    }
    // 2 leading names, 27 common numbers and 35 section values make 64. The fixed number guards
    // against a name being lost from both the helper lists and the writer.
    EXPECT_EQ(ValueNames(KeyPath("reports\\109")).size(), 64u);
}

TEST_F(ConfigWriterTest, ReportItemValuesHoldTheFields) {
    // Most fields are set to values that differ from each other, so that two exchanged names in
    // the writer would show. Some are left as constructed: ApplicationCount and VpnS2STunnels are
    // expected to be 10 without being set here. NodeType is not set either; it holds the category,
    // 9 for the first item.
    CConfiguration configuration;
    CReportConfigItem* security = Add(configuration.m_reports, 1, "Security");
    security->SetCategory(9);
    security->SetType(12);
    // 65535 is the largest number that fits into 16 bits, so the check shows that it arrives
    // without being cut or turned negative.
    security->SetCount(EReportCount::Ips, 65535);
    security->SetCount(EReportCount::UserAgent, 3);
    security->SetFlag(128);
    security->SetAnonymizeIP(0);
    // Registry numbers are unsigned 32-bit values, so -1 is stored as 0xFFFFFFFF and is expected
    // in that form below.
    security->SetTopDataFilter(-1);
    CReportSectionFlags& flags = security->SectionFlags();
    flags.m_bIpsDetailsBySeverity = true;
    flags.m_nIpsGeoSources = 17;
    flags.m_virus.m_nUsers = 1;
    flags.m_atd.m_nURLs = 2;
    flags.m_botnet.m_nUserAgents = 65535;
    CReportConfigItem* user = Add(configuration.m_reports, 2, "Users");
    user->SetCategory(2);
    user->SetFilterString("bob;alice");
    user->SetFilterExcludeString("eve");
    user->SetAdQueryFilter("(cn=a*)");
    user->SetAdQueryFilterType(2);
    user->SetMergeMultiFilter(true);
    CReportConfigItem* risk = Add(configuration.m_reports, 3, "Risk");
    risk->SetCategory(6);
    risk->SetReportPrepBy("IT – Abteilung");
    // An empty text is still written. Reading it back gives "", while a value that was left out
    // would give "<error 2>".
    risk->SetReportPrepFor("");
    CReportConfigItem* vpn = Add(configuration.m_reports, 4, "VPN");
    vpn->SetCategory(8);
    vpn->SetVpnSection(EVpnSection::S2STunnelsAvailability, 0);
    vpn->SetVpnSection(EVpnSection::C2SPeerClients, 42);

    CRegistryConfigReader reader(TestKeys());
    ASSERT_TRUE(reader.Write(configuration));

    const struct {
        std::string path;
        const char* name;
        long long number;  // -1: a text
        const char* text;
    } expected[] = {
        {KeyPath("reports\\1"), "Type", 12, nullptr},
        {KeyPath("reports\\1"), "NodeType", 9, nullptr},
        {KeyPath("reports\\1"), "IpsCount", 65535, nullptr},
        {KeyPath("reports\\1"), "UserAgentCount", 3, nullptr},
        {KeyPath("reports\\1"), "Flag", 128, nullptr},
        {KeyPath("reports\\1"), "AnonymizeIP", 0, nullptr},
        {KeyPath("reports\\1"), "TopDataFilter", 0xFFFFFFFFll, nullptr},
        {KeyPath("reports\\1"), "ApplicationCount", 10, nullptr},
        {KeyPath("reports\\1"), "SecurityIpsDetailsBySeverity", 1, nullptr},
        {KeyPath("reports\\1"), "SecurityIpsCategories", 0, nullptr},
        {KeyPath("reports\\1"), "SecurityIpsGeoSources", 17, nullptr},
        {KeyPath("reports\\1"), "SecurityVirusUsers", 1, nullptr},
        {KeyPath("reports\\1"), "SecurityATDURLs", 2, nullptr},
        {KeyPath("reports\\1"), "SecurityBotnetUserAgents", 65535, nullptr},
        {KeyPath("reports\\2"), "FilterString", -1, "bob;alice"},
        {KeyPath("reports\\2"), "FilterExcludeString", -1, "eve"},
        {KeyPath("reports\\2"), "AdQueryFilter", -1, "(cn=a*)"},
        {KeyPath("reports\\2"), "AdQueryFilterType", 2, nullptr},
        {KeyPath("reports\\2"), "MergeMultiFilter", 1, nullptr},
        {KeyPath("reports\\3"), "ReportPrepBy", -1, "IT – Abteilung"},
        {KeyPath("reports\\3"), "ReportPrepFor", -1, ""},
        {KeyPath("reports\\4"), "VpnS2STunnels", 10, nullptr},
        {KeyPath("reports\\4"), "VpnS2STunnelsAvailability", 0, nullptr},
        {KeyPath("reports\\4"), "VpnC2SPeerClients", 42, nullptr},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.path + " " + e.name);
        // The text pointer decides which check applies; the -1 in the number column is there for
        // the reader of the table and is not compared.
        if (e.text != nullptr) {
            EXPECT_EQ(Sz(e.path, e.name), e.text);
        } else {
            EXPECT_EQ(Dword(e.path, e.name), e.number);
        }
    }
}

TEST_F(ConfigWriterTest, ValuesOfTheOtherKindsInStoredOrder) {
    CConfiguration configuration;
    CApplianceConfigItem* appliance = Add(configuration.m_appliances, 3, "Gateway", "3");
    appliance->SetAddress("fw.example.test");
    ASSERT_TRUE(appliance->SetUsername("admin").IsOk());
    appliance->SetType(2);
    appliance->SetConnection(2);
    // The number is 2^32 + 5. It does not fit the 32-bit value in the store, and the remaining low
    // half is 5.
    appliance->SetShortTimeout(4294967296ull + 5);
    appliance->SetLongTimeout(600);
    Add(configuration.m_appliances, 12, "Twelve", "12");
    Add(configuration.m_appliances, 5, "Five", "5");
    CConsolidationConfigItem* group = Add(configuration.m_consolidations, 2, "");
    // The members are added as 3, 12, 5, an order that is neither numeric nor that of their
    // insertion into the map. The stored "3;12;5" thus shows that the list keeps the order in
    // which members were added.
    for (int32_t id : {3, 12, 5}) group->AddAppliance(configuration.m_appliances.at(id).get());
    // The layout, the delivery and the server get no id text here, and the document refers to all
    // three. Its references can be stored only if those kinds are written first and receive their
    // id text "1" on the way, so the order of the kinds in a Write matters.
    CCustomizationConfigItem* layout = Add(configuration.m_layouts, 1, "Layout");
    layout->SetReportTitle("Title");
    layout->SetTitleImage("/t.png");
    layout->SetLogoImage("/l.png");
    layout->SetPageSize(1);
    layout->SetFontName("DejaVu Sans");
    layout->SetFontSize(12);
    layout->SetLanguage("ja");
    CDeliveryConfigItem* delivery = Add(configuration.m_deliveries, 1, "Mail");
    delivery->SetType(2);
    delivery->SetEmailSubject("Subject");
    delivery->SetSMTPServerPort(465);
    delivery->SetSMTPUseTLS(true);
    delivery->SetSMTPAnonymousAuth(false);
    CADServerConfigItem* server = Add(configuration.m_adServers, 1, "Directory");
    server->SetADServer("dc.example.test");
    server->SetADPort(636);
    CDocumentConfigItem* document = Add(configuration.m_documents, 1, "Document");
    document->SetCustomization(layout);
    document->SetADServer(server);
    document->AddDelivery(delivery);
    auto node = std::make_unique<CDocumentSourceNode>();
    node->SetConsolidation(group);
    document->AddSourceNode(std::move(node));

    CRegistryConfigReader reader(TestKeys());
    ASSERT_TRUE(reader.Write(configuration));

    const struct {
        std::string path;
        std::vector<std::string> names;
    } orders[] = {
        {KeyPath("appliances\\3"),
         {"Description", "Address", "Username", "Password", "Connection", "Type", "ShortTimeout", "LongTimeout"}},
        {KeyPath("consolidations\\2"), {"Description", "appliances"}},
        {KeyPath("customizations\\1"),
         {"Description", "ReportTitle", "TitleImage", "LogoImage", "PageSize", "FontName", "FontSize", "Language"}},
        {KeyPath("delivery\\1"),
         {"Description", "Directory", "Filename", "Sender", "Receivers", "EmailText", "EmailSubject",
          "SMTPServerAddress", "SMTPServerPort", "SMTPUseTLS", "SMTPAnonymousAuth", "SMTPUsername", "SMTPPassword",
          "Type"}},
        {KeyPath("adserver\\1"), {"Description", "ADServer", "ADPort", "Username", "Password", "UseSSL"}},
        {KeyPath("documents\\1"), {"Description", "customization", "adserver", "delivery"}},
        {KeyPath("documents\\1\\2"), {"Type"}},
    };
    // The lists are complete, so a value too many fails as well as a missing or misplaced one.
    for (const auto& o : orders) {
        SCOPED_TRACE(o.path);
        EXPECT_EQ(ValueNames(o.path), o.names);
    }

    EXPECT_EQ(Dword(KeyPath("appliances\\3"), "ShortTimeout"), 5) << "only the low 32 bits are stored";
    EXPECT_EQ(Dword(KeyPath("appliances\\3"), "LongTimeout"), 600);
    EXPECT_EQ(Dword(KeyPath("appliances\\3"), "Type"), 2);
    EXPECT_EQ(Dword(KeyPath("appliances\\3"), "Connection"), 2);
    EXPECT_EQ(Sz(KeyPath("consolidations\\2"), "appliances"), "3;12;5") << "a new group stores all its members";
    EXPECT_EQ(ValueSize(KeyPath("consolidations\\2"), "Description"), 2) << "an empty text is stored, not left out";
    EXPECT_EQ(Dword(KeyPath("customizations\\1"), "PageSize"), 1);
    EXPECT_EQ(Sz(KeyPath("customizations\\1"), "FontName"), "DejaVu Sans");
    EXPECT_EQ(Sz(KeyPath("customizations\\1"), "Language"), "ja");
    EXPECT_EQ(Sz(KeyPath("delivery\\1"), "EmailSubject"), "Subject") << "a new delivery stores its subject";
    EXPECT_EQ(Dword(KeyPath("delivery\\1"), "SMTPUseTLS"), 1);
    EXPECT_EQ(Dword(KeyPath("delivery\\1"), "SMTPAnonymousAuth"), 0);
    EXPECT_EQ(Dword(KeyPath("delivery\\1"), "SMTPServerPort"), 465);
    // The port of a directory server is stored as text, unlike the SMTP port above, which is a
    // number. Readers of the store depend on that difference.
    EXPECT_EQ(Sz(KeyPath("adserver\\1"), "ADPort"), "636");
    EXPECT_EQ(Sz(KeyPath("documents\\1"), "customization"), "1") << "new items got their id text first";
    EXPECT_EQ(Sz(KeyPath("documents\\1"), "adserver"), "1");
    EXPECT_EQ(Sz(KeyPath("documents\\1"), "delivery"), "1");
    // The node's key carries the id of its source, here group 2, and Type tells which kind of
    // source it is: 5 for a group and 1 for an appliance.
    EXPECT_EQ(Dword(KeyPath("documents\\1\\2"), "Type"), 5);

    // Kept the second time: the same texts.
    group->RemoveAppliance(configuration.m_appliances.at(12).get());
    ASSERT_TRUE(reader.Write(configuration));
    EXPECT_EQ(Sz(KeyPath("consolidations\\2"), "appliances"), "3;5");
}

// ---------------------------------------------------------------------------
// Documents and their source nodes.

class DocumentWriteTest : public ConfigWriterTest {
protected:
    void SetUp() override {
        ConfigWriterTest::SetUp();
        m_layout = Add(m_config.m_layouts, 2, "Layout", "2");
        m_server = Add(m_config.m_adServers, 3, "Server", "3");
        m_delivery = Add(m_config.m_deliveries, 4, "Delivery", "4");
        // Appliance and group share id 4 on purpose. Node keys are named by the id of the source
        // alone, so the two compete for the same key when both are sources of one document.
        m_appliance = Add(m_config.m_appliances, 4, "Appliance four", "4");
        m_group = Add(m_config.m_consolidations, 4, "Group four", "4");
        Add(m_config.m_appliances, 6, "Appliance six", "6");
        m_report = Add(m_config.m_reports, 7, "Report", "7");
        m_document = Add(m_config.m_documents, 1, "Document", "1");
    }

    // Each call uses a new reader, so nothing passes from one save to the next except `m_config`
    // and the store itself.
    bool Write() {
        CRegistryConfigReader reader(TestKeys());
        return reader.Write(m_config);
    }

    // The node only points to the appliance, which `m_config` owns. An id that is not in the map
    // makes at() throw, which ends the test with a failure.
    std::unique_ptr<CDocumentSourceNode> ApplianceNode(int32_t id) {
        auto node = std::make_unique<CDocumentSourceNode>();
        node->SetAppliance(m_config.m_appliances.at(id).get());
        return node;
    }

    const std::string m_path = KeyPath("documents\\1");
    // Owns every item that the pointers below refer to, so they hold as long as the test does not
    // remove an item from its map.
    CConfiguration m_config;
    CCustomizationConfigItem* m_layout = nullptr;
    CADServerConfigItem* m_server = nullptr;
    CDeliveryConfigItem* m_delivery = nullptr;
    CApplianceConfigItem* m_appliance = nullptr;
    CConsolidationConfigItem* m_group = nullptr;
    CReportConfigItem* m_report = nullptr;
    CDocumentConfigItem* m_document = nullptr;
};

TEST_F(DocumentWriteTest, ReferencesAreStoredAndRemovedReferencesGo) {
    m_document->SetCustomization(m_layout);
    m_document->SetADServer(m_server);
    ASSERT_TRUE(Write());
    EXPECT_EQ(Sz(m_path, "customization"), "2");
    EXPECT_EQ(Sz(m_path, "adserver"), "3");
    EXPECT_EQ(Sz(m_path, "delivery"), "<error 2>") << "a document that never had a delivery stores none";

    m_document->SetCustomization(nullptr);
    m_document->SetADServer(nullptr);
    // Adding and removing a delivery leaves the document with an empty list instead of no list at
    // all. The two are stored differently: a document that never had a list gets no value, an
    // emptied list gets an empty text.
    m_document->AddDelivery(m_delivery);
    m_document->RemoveDelivery(m_delivery);
    ASSERT_TRUE(Write());
    EXPECT_EQ(Sz(m_path, "customization"), "<error 2>") << "a removed layout does not come back on the next Read";
    EXPECT_EQ(Sz(m_path, "adserver"), "<error 2>");
    EXPECT_EQ(ValueSize(m_path, "delivery"), 2) << "all deliveries removed: an empty list";

    // Reading the store back shows the purpose of deleting the values: had the old ids stayed,
    // this Read would connect the document to layout 2 and server 3 again.
    CRegistryConfigReader reader(TestKeys());
    std::unique_ptr<CConfiguration> reread = reader.Read();
    EXPECT_EQ(reread->m_documents.at(1)->GetCustomization(), nullptr);
    EXPECT_EQ(reread->m_documents.at(1)->GetADServer(), nullptr);
}

TEST_F(DocumentWriteTest, NodeKeysFollowTheSourceList) {
    const std::string stale = m_path + "\\9";
    // Key 9 matches no source used below and key 4 matches one. As long as the document has no
    // source list both must stay; once it has one, 9 is stale and 4 is rewritten.
    SetDwordAt(stale, "Type", 1);
    SetDwordAt(m_path + "\\4", "Type", 1);

    // Without a source list the node keys are left alone.
    ASSERT_TRUE(Write());
    EXPECT_EQ(SubKeys(m_path), (std::vector<std::string>{"4", "9"}));
    TakeLog();

    // An appliance and a group with one id: the first in the list is stored.
    auto first = ApplianceNode(4);
    // The same report is added twice, and the stored list is expected to be "7;7": duplicates are
    // kept and not merged.
    first->AddReport(m_report);
    first->AddReport(m_report);
    m_document->AddSourceNode(std::move(first));
    auto second = std::make_unique<CDocumentSourceNode>();
    // This source also has id 4, but key 4 already belongs to the appliance that precedes it in
    // the list. The group is left out with a warning, and the Write still succeeds.
    second->SetConsolidation(m_group);
    m_document->AddSourceNode(std::move(second));
    m_document->AddSourceNode(ApplianceNode(6));
    m_document->AddSourceNode(std::make_unique<CDocumentSourceNode>());  // no source: left out
    ASSERT_TRUE(Write());
    // Key 4 was there and is kept, 6 is new, 9 is gone, and the node without a source has produced
    // no key.
    EXPECT_EQ(SubKeys(m_path), (std::vector<std::string>{"4", "6"}));
    EXPECT_EQ(Dword(m_path + "\\4", "Type"), 1);
    EXPECT_EQ(Sz(m_path + "\\4", "reports"), "7;7");
    EXPECT_EQ(Dword(m_path + "\\6", "Type"), 1);
    EXPECT_EQ(Sz(m_path + "\\6", "reports"), "<error 2>") << "a node without a report list stores none";
    const std::vector<LogLine> expected = {
        {kReaderUnit, "[WARNING] " + m_path +
                          ": source 'Group four' (type 5) not stored, node key '4' holds 'Appliance four' (type 1)"},
        {kReaderUnit, "szKeyName '9' marked for removal"},
        {kReaderUnit, "RegDeleteKey(" + m_path + "\\9) SUCCESS"},
    };
    EXPECT_EQ(TakeLog(), expected);

    // An empty list removes every node key.
    const CDocumentConfigItem::SourceList& nodes = *m_document->GetSourceNodes();
    while (!nodes.empty()) m_document->RemoveSourceNode(nodes.front().get());
    ASSERT_TRUE(Write());
    EXPECT_EQ(SubKeys(m_path), std::vector<std::string>{});
    // Emptying the list is not the same as having none: the first Write of this test left unknown
    // node keys alone, while this one treats each of them as stale.
    EXPECT_EQ(Starting(TakeLog(), "szKeyName"),
              (std::vector<std::string>{"szKeyName '4' marked for removal", "szKeyName '6' marked for removal"}));
}

TEST_F(DocumentWriteTest, StaleDocumentGoesWithEverythingBelowIt) {
    // Planted below a document that the configuration does not contain, down to a fourth level,
    // because a key with subkeys cannot be removed by a plain RegDeleteKey.
    SetDwordAt(KeyPath("documents\\7\\4"), "Type", 1);
    SetDwordAt(KeyPath("documents\\7\\4\\deeper\\deepest"), "x", 1);
    SetDwordAt(KeyPath("documents\\7\\5"), "Type", 5);
    SetSzAt(KeyPath("documents\\7"), "Description", "stale");
    TakeLog();
    ASSERT_TRUE(Write());
    EXPECT_EQ(SubKeys(KeyPath("documents")), std::vector<std::string>{"1"});
    // The log names only the document's key. What lay below it goes without lines of its own, and
    // the exact comparison would show any.
    EXPECT_EQ(Messages(TakeLog()), (std::vector<std::string>{"szKeyName '7' marked for removal",
                                                             "RegDeleteKey(" + KeyPath("documents") + "\\7) SUCCESS"}));
}

// ---------------------------------------------------------------------------
// Credentials.

TEST_F(ConfigWriterTest, CredentialsAreStoredProtected) {
    CConfiguration configuration;
    CApplianceConfigItem* appliance = Add(configuration.m_appliances, 1, "a");
    ASSERT_TRUE(appliance->SetPassword("secret").IsOk());
    // A long name beside the short password and the credentials left empty: all of them are
    // expected to have the same stored length, so the size of the value tells nothing about the
    // length of the credential.
    ASSERT_TRUE(appliance->SetUsername(std::string(245, 'u').c_str()).IsOk());
    CDeliveryConfigItem* delivery = Add(configuration.m_deliveries, 1, "d");
    ASSERT_TRUE(delivery->SetSMTPUsername("Jürgen").IsOk());
    CADServerConfigItem* server = Add(configuration.m_adServers, 1, "s");
    ASSERT_TRUE(server->SetPassword("secret").IsOk());
    CRegistryConfigReader reader(TestKeys());
    ASSERT_TRUE(reader.Write(configuration));

    CCredentialPublicKey publicKey;
    ASSERT_TRUE(publicKey.ReadPEM(credtest::kTestPublicKeyPem).IsOk());
    const struct {
        std::string path;
        const char* name;
        std::string credential;
    } cases[] = {
        {KeyPath("appliances\\1"), "Password", "secret"},
        {KeyPath("appliances\\1"), "Username", std::string(245, 'u')},
        {KeyPath("delivery\\1"), "SMTPUsername", "Jürgen"},
        {KeyPath("delivery\\1"), "SMTPPassword", ""},
        {KeyPath("adserver\\1"), "Password", "secret"},
        {KeyPath("adserver\\1"), "Username", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.name);
        const std::string stored = Sz(c.path, c.name);
        // 344 characters in lines of 76 make four full lines, 304 characters, and a fifth with 40.
        // The four breaks add two characters each, which gives 352 in all.
        ASSERT_EQ(stored.size(), 344u + 4 * 2) << "344 Base64 characters in five lines";
        // A full line and its break take 78 characters, so the first break is at 1 * 78 - 2 = 76
        // and the second at 154. The last line has no break after it, as the next check shows.
        for (size_t line = 1; line <= 4; ++line) EXPECT_EQ(stored.substr(line * 78 - 2, 2), "\r\n");
        EXPECT_NE(stored.back(), '\n');
        EXPECT_EQ(RevealCredential(publicKey, stored), c.credential);
    }
    // The same credential under the same key always gives this text. That is what lets exports be
    // compared as bytes, so a protection with a random part would break the golden files too.
    EXPECT_EQ(Sz(KeyPath("appliances\\1"), "Password"), credtest::kTestSecretProtected);
}

TEST_F(ConfigWriterTest, WithoutThePrivateKeyNothingIsSaved) {
    CConfiguration configuration;
    Add(configuration.m_appliances, 1, "old appliance", "1");
    Add(configuration.m_deliveries, 1, "old delivery", "1");
    Add(configuration.m_adServers, 1, "old server", "1");
    {
        CRegistryConfigReader reader(TestKeys());
        ASSERT_TRUE(reader.Write(configuration));
    }
    const std::string before = Export();
    // The changed description and the new appliance give the save something to store, so an
    // unchanged export means that the changes were held back, not that there were none.
    configuration.m_appliances.at(1)->SetDescription("changed");
    CApplianceConfigItem* added = Add(configuration.m_appliances, 2, "new");
    TakeLog();

    CRegistryConfigReader reader(CCredentialKeyTexts{"", credtest::kTestPublicKeyPem});
    EXPECT_FALSE(reader.Write(configuration));

    const std::vector<LogLine> log = TakeLog();
    std::vector<LogLine> keyLines;
    for (const LogLine& line : log) {
        // Searching backwards from position 0 can match only at the start of the message, so this
        // is a test for a prefix.
        if (line.message.rfind("creating private key FAILED", 0) == 0) keyLines.push_back(line);
    }
    // One line for the appliances, one for the deliveries, one for the servers.
    const std::string text = "creating private key FAILED, Code = 0x2 (2)";
    // Each of the three kinds that hold credentials tries the key for itself, so the first failure
    // does not stop the later ones from being tried and logged.
    EXPECT_EQ(keyLines, (std::vector<LogLine>{{kReaderUnit, text}, {kReaderUnit, text}, {kADServerUnit, text}}));
    EXPECT_EQ(log.back().message, "[WARNING] configuration not saved, the store is unchanged");
    EXPECT_EQ(Export(), before);
    // The new item must not keep the id text "2" from the failed save. A reference stored later by
    // that text would point to a key that does not exist.
    EXPECT_STREQ(added->GetId().CStr(), "") << "the id text names no key";
}

// A private key that would protect credentials nobody can reveal saves
// nothing: a damaged one is refused when loaded, and one whose protected text
// does not reveal with the public half fails the save on the first credential.
TEST_F(ConfigWriterTest, KeysThatWouldLoseCredentialsSaveNothing) {
    CConfiguration configuration;
    Add(configuration.m_appliances, 1, "old appliance", "1");
    Add(configuration.m_deliveries, 1, "old delivery", "1");
    Add(configuration.m_adServers, 1, "old server", "1");
    {
        CRegistryConfigReader reader(TestKeys());
        ASSERT_TRUE(reader.Write(configuration));
    }
    const std::string before = Export();
    ASSERT_TRUE(configuration.m_appliances.at(1)->SetPassword("new secret").IsOk());

    CCredentialKeyTexts other;
    // Both halves of the other pair are sound. The mismatch arises in the second case, which joins
    // its private half with the public half of the test pair.
    ASSERT_TRUE(GenerateCredentialKeyPair(other.privatePem, other.publicPem).IsOk());
    const struct {
        const char* name;
        CCredentialKeyTexts keys;
        std::vector<std::string> lines;  // each must be logged
    } cases[] = {
        {"damaged private key",
         {credtest::DamagedTestPrivateKeyPem().c_str(), credtest::kTestPublicKeyPem},
         {"creating private key FAILED, Code = 0x2 (2)", "[WARNING] private key refused: the RSA private key fails its check"}},
        {"private key of another pair",
         {other.privatePem, credtest::kTestPublicKeyPem},
         {"[WARNING] " + KeyPath("appliances\\1") +
          "\\Username not written: the protected credential does not reveal with the public key"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TakeLog();
        CRegistryConfigReader reader(c.keys);
        EXPECT_FALSE(reader.Write(configuration));
        const std::vector<LogLine> log = TakeLog();
        // An expected text has to be the start of some logged line, in no particular order, since
        // the line may continue with details. In the second case the failure is reported for
        // Username, because it is written before the changed Password.
        for (const std::string& expected : c.lines) {
            const bool found = std::any_of(log.begin(), log.end(), [&](const LogLine& line) {
                return line.message.rfind(expected, 0) == 0;
            });
            EXPECT_TRUE(found) << expected;
        }
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().message, "[WARNING] configuration not saved, the store is unchanged");
        EXPECT_EQ(Export(), before);
    }
}

// ---------------------------------------------------------------------------
// Failures: logged, and the whole save rolled back.

class WriteFailureTest : public ConfigWriterTest {
protected:
    // A stored configuration, then the changes of the next save: appliance 4,
    // server 4, document 5 with a node, group 2 removed, document 1 loses its server.
    void SetUp() override {
        ConfigWriterTest::SetUp();
        Add(m_config.m_appliances, 1, "Appliance", "1");
        Add(m_config.m_consolidations, 2, "Group", "2");
        Add(m_config.m_layouts, 1, "Layout", "1");
        Add(m_config.m_reports, 1, "Report", "1");
        Add(m_config.m_deliveries, 1, "Delivery", "1");
        CADServerConfigItem* server = Add(m_config.m_adServers, 1, "Server", "1");
        Add(m_config.m_documents, 1, "Document", "1")->SetADServer(server);
        {
            // This first save has to succeed, since it makes the store that each failure must
            // leave as it is. The reader is gone before the changes are prepared.
            CRegistryConfigReader reader(TestKeys());
            ASSERT_TRUE(reader.Write(m_config));
        }
        // Taken between the first save and the changes, so it is the state that a rolled-back save
        // has to leave.
        m_before = Export();

        // No id text is given to the two new items, so a text found on them after a Write was put
        // there by that Write.
        m_newAppliance = Add(m_config.m_appliances, 4, "New appliance");
        m_newServer = Add(m_config.m_adServers, 4, "New server");
        CDocumentConfigItem* document = Add(m_config.m_documents, 5, "New document");
        auto node = std::make_unique<CDocumentSourceNode>();
        node->SetAppliance(m_config.m_appliances.at(1).get());
        document->AddSourceNode(std::move(node));
        m_config.m_consolidations.erase(2);
        m_config.m_documents.at(1)->SetADServer(nullptr);
        TakeLog();
    }

    CConfiguration m_config;
    std::string m_before;
    CApplianceConfigItem* m_newAppliance = nullptr;
    CADServerConfigItem* m_newServer = nullptr;
};

TEST_F(WriteFailureTest, AnyFailureRollsEverythingBack) {
    const std::string documents = KeyPath("documents");
    // Each case makes one registry call on a matching path fail with the given code; 1016 is
    // 0x3F8, and some lines print it with a capital letter. The DeleteValue case fails on
    // `customization`, though document 1 never had a layout: a Write deletes the value of an unset
    // reference each time, and its absence is no error.
    const struct {
        const char* title;
        RegOp op;
        std::string pattern;
        LONG code;
        std::vector<LogLine> lines;  // expected in this order among the logged lines
        // Messages that must not be logged at all, for the one place where a failed creation is
        // not followed by the open line.
        std::vector<std::string> absent;
    } cases[] = {
        {"new document key: capital X, then the open line",
         RegOp::Create,
         "*\\documents\\5",
         1016,
         {{kReaderUnit, "RegCreateKeyEx(" + documents + "\\5) FAILED, Error 0x3F8 (1016)"},
          {kReaderUnit, "RegOpenKeyEx(" + documents + "\\5) FAILED, Error 0x3f8 (1016)"}},
         {}},
        {"new node key: the lower-case create line and the open line",
         RegOp::Create,
         "*\\documents\\5\\1",
         1016,
         {{kReaderUnit, "RegCreateKeyEx(" + documents + "\\5\\1) FAILED, Error 0x3f8 (1016)"},
          {kReaderUnit, "RegOpenKeyEx(" + documents + "\\5\\1) FAILED, Error 0x3f8 (1016)"}},
         {}},
        {"new appliance key",
         RegOp::Create,
         "*\\appliances\\4",
         1016,
         {{kReaderUnit, "RegCreateKeyEx(" + KeyPath("appliances\\4") + ") FAILED, Error 0x3f8 (1016)"},
          {kReaderUnit, "RegOpenKeyEx(" + KeyPath("appliances\\4") + ") FAILED, Error 0x3f8 (1016)"}},
         {}},
        {"new server key: the create line alone",
         RegOp::Create,
         "*\\adserver\\4",
         1016,
         {{kADServerUnit, "RegCreateKeyEx(" + KeyPath("adserver\\4") + ") FAILED, Error 0x3f8 (1016)"}},
         {"RegOpenKeyEx(" + KeyPath("adserver\\4") + ") FAILED, Error 0x3f8 (1016)"}},
        {"kind key not openable; the later kinds are still written",
         RegOp::Open,
         "*\\config\\appliances",
         5,
         {{kReaderUnit, "RegOpenKeyEx(" + KeyPath("appliances") + ") FAILED, Error 0x5 (5)"},
          {kReaderUnit, "szKeyName '2' marked for removal"}},
         {}},
        {"kept item key not openable",
         RegOp::Open,
         "*\\appliances\\1",
         5,
         {{kReaderUnit, "RegOpenKeyEx(" + KeyPath("appliances\\1") + ") FAILED, Error 0x5 (5)"}},
         {}},
        {"stale key not deletable",
         RegOp::DeleteKey,
         "*\\consolidations\\2",
         5,
         {{kReaderUnit, "szKeyName '2' marked for removal"},
          {kReaderUnit, "RegDeleteKey(" + KeyPath("consolidations") + "\\2) FAILED, Error 0x5 (5)"}},
         {}},
        {"a value not writable",
         RegOp::SetValue,
         "*\\delivery\\1",
         1016,
         {{kReaderUnit, "RegSetValueEx(" + KeyPath("delivery\\1") + "\\Description) FAILED, Error 0x3f8 (1016)"}},
         {}},
        {"a value not deletable",
         RegOp::DeleteValue,
         "*\\documents\\1",
         1016,
         {{kReaderUnit, "RegDeleteValue(" + documents + "\\1\\customization) FAILED, Error 0x3f8 (1016)"}},
         {}},
        {"enumeration fails",
         RegOp::EnumKey,
         "*\\config\\customizations",
         1016,
         {{kReaderUnit, "RegEnumKeyEx(" + KeyPath("customizations") + ") FAILED, Error 0x3f8 (1016)"}},
         {}},
    };
    // All cases share one store and one configuration. That works because a failed save changes
    // neither: if one of them went through, key appliances\4 would exist afterwards and the cases
    // that fail its creation would no longer reach it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        FailNext(c.op, c.pattern.c_str(), c.code);
        CRegistryConfigReader reader(TestKeys());
        EXPECT_FALSE(reader.Write(m_config));
        // Removes a fault that the save did not reach, so that it cannot strike the next case or
        // the export below.
        winreg::testing::ClearFaults();

        const std::vector<LogLine> log = TakeLog();
        // Counts how many of the expected lines were found in order; other lines may stand between
        // them. If A and B are expected and the log holds A, X, B, the count goes to 1, stays
        // there and ends at 2.
        size_t at = 0;
        for (const LogLine& line : log) {
            if (at < c.lines.size() && line == c.lines[at]) ++at;
        }
        EXPECT_EQ(at, c.lines.size()) << ::testing::PrintToString(log);
        for (const std::string& message : c.absent) {
            for (const LogLine& line : log) EXPECT_NE(line.message, message);
        }
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), (LogLine{kReaderUnit, "[WARNING] configuration not saved, the store is unchanged"}));
        EXPECT_EQ(Export(), m_before);
        // The appliances may already have been written when a later kind fails, so the id text has
        // to be taken back in memory as well as in the store.
        EXPECT_STREQ(m_newAppliance->GetId().CStr(), "");
        EXPECT_STREQ(m_newServer->GetId().CStr(), "");
    }

    // Without a fault the same save goes through.
    CRegistryConfigReader reader(TestKeys());
    // The counterpart to the cases above: the same changes are stored once nothing fails, so their
    // failures came from the faults and not from the configuration. Group 2 was the only group,
    // which leaves its kind key empty but present.
    EXPECT_TRUE(reader.Write(m_config));
    EXPECT_STREQ(m_newAppliance->GetId().CStr(), "4");
    EXPECT_EQ(SubKeys(KeyPath("consolidations")), std::vector<std::string>{});
}

// A kind key that cannot be made in a new store: logged by the unit that
// writes the kind, and nothing of the save remains.
TEST_F(ConfigWriterTest, KindKeyThatCannotBeCreated) {
    const struct {
        const char* kind;
        const char* unit;
    } cases[] = {{"delivery", kReaderUnit}, {"adserver", kADServerUnit}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // A new configuration in each round, whose items have no id text from a save before. Only
        // deliveries and servers are filled, the two kinds whose key is made to fail in turn.
        CConfiguration configuration;
        Add(configuration.m_deliveries, 1, "Delivery");
        Add(configuration.m_adServers, 1, "Server");
        FailNext(RegOp::Create, ("*\\config\\" + std::string(c.kind)).c_str(), 1016);
        TakeLog();
        CRegistryConfigReader reader(TestKeys());
        EXPECT_FALSE(reader.Write(configuration));
        winreg::testing::ClearFaults();
        // The complete log: the kinds that could be written say nothing, the failing one logs the
        // creation alone, and the closing warning comes from the reader's unit whichever kind
        // failed.
        const std::vector<LogLine> expected = {
            {c.unit, "RegCreateKeyEx(" + KeyPath(c.kind) + ") FAILED, Error 0x3f8 (1016)"},
            {kReaderUnit, "[WARNING] configuration not saved, the store is unchanged"},
        };
        EXPECT_EQ(TakeLog(), expected);
        // The levels above the configuration root did not exist before, so they were made by this
        // save too and have to go with it.
        EXPECT_FALSE(KeyExists("Software")) << "nothing of the save remains";
    }
}

// A removed item whose key holds a subkey (left by another tool or an older
// version) goes with it, and the save goes through, now and next time.
TEST_F(WriteFailureTest, StaleItemKeyWithASubkeyGoesWithIt) {
    // Extra subkeys are planted at each place where a Write removes stale keys: a plain item, a
    // directory server, a node key of a kept document and a whole stale document.
    SetDwordAt(KeyPath("appliances\\7\\extra"), "x", 1);
    SetDwordAt(KeyPath("adserver\\8\\extra\\deeper"), "x", 1);
    SetDwordAt(KeyPath("documents\\1\\9\\extra"), "x", 1);
    SetDwordAt(KeyPath("documents\\7\\1"), "Type", 1);
    // Document 1 needs a source list, otherwise its node keys would be left alone and key 9 would
    // stay.
    auto node = std::make_unique<CDocumentSourceNode>();
    node->SetAppliance(m_config.m_appliances.at(1).get());
    m_config.m_documents.at(1)->AddSourceNode(std::move(node));
    TakeLog();
    {
        CRegistryConfigReader reader(TestKeys());
        EXPECT_TRUE(reader.Write(m_config));
    }
    const std::vector<std::string> deletions = Starting(TakeLog(), "RegDeleteKey(");
    // The order shows how a Write proceeds: kind by kind, and inside the documents the node keys
    // of document 1 while that document is written, then the stale document 7 after the
    // enumeration.
    const std::vector<std::string> expected = {
        "RegDeleteKey(" + KeyPath("appliances") + "\\7) SUCCESS",
        "RegDeleteKey(" + KeyPath("consolidations") + "\\2) SUCCESS",
        "RegDeleteKey(" + KeyPath("adserver") + "\\8) SUCCESS",
        "RegDeleteKey(" + KeyPath("documents") + "\\1\\9) SUCCESS",
        "RegDeleteKey(" + KeyPath("documents") + "\\7) SUCCESS",
    };
    EXPECT_EQ(deletions, expected);
    EXPECT_EQ(SubKeys(KeyPath("appliances")), (std::vector<std::string>{"1", "4"}));
    EXPECT_EQ(SubKeys(KeyPath("adserver")), (std::vector<std::string>{"1", "4"}));
    EXPECT_EQ(SubKeys(KeyPath("documents")), (std::vector<std::string>{"1", "5"}));
    EXPECT_EQ(SubKeys(KeyPath("documents\\1")), std::vector<std::string>{"1"});

    // The next save has nothing left to remove.
    m_config.m_appliances.at(1)->SetDescription("Renamed");
    CRegistryConfigReader reader(TestKeys());
    EXPECT_TRUE(reader.Write(m_config));
    EXPECT_EQ(Starting(TakeLog(), "RegDeleteKey("), std::vector<std::string>{});
    CRegistryConfigReader again(TestKeys());
    EXPECT_STREQ(again.Read()->m_appliances.at(1)->GetDescription().CStr(), "Renamed");
}

// The removal of a stale document when its key cannot be walked.
TEST_F(WriteFailureTest, StaleDocumentThatCannotBeOpened) {
    const std::string documents = KeyPath("documents");
    const struct {
        LONG openCode;
        std::vector<std::string> lines;
    } cases[] = {
        {2, {"Key '7'not found", "RegDeleteKey(" + documents + "\\7) FAILED, Error 0x2 (2)"}},
        {5, {"Error opening key '7'", "RegDeleteKey(" + documents + "\\7) FAILED, Error 0x5 (5)"}},
    };
    SetDwordAt(KeyPath("documents\\7\\1"), "Type", 1);
    // Taken after document 7 was planted, so a save that fails must leave the stale document in
    // place as well.
    const std::string before = Export();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.openCode);
        TakeLog();
        // The fault on the deletion keeps the removal from succeeding, and the one on the open
        // decides the first message. In the first case the deletion line is expected to carry code
        // 2, that of the failed open, although this fault is armed with 5. In the second case both
        // codes are 5.
        FailNext(RegOp::DeleteKey, "*\\documents\\7", 5);
        FailNext(RegOp::Open, "*\\documents\\7", c.openCode);
        CRegistryConfigReader reader(TestKeys());
        EXPECT_FALSE(reader.Write(m_config));
        winreg::testing::ClearFaults();
        std::vector<std::string> lines;
        for (const std::string& message : Messages(TakeLog())) {
            // The save logs other changes too, such as the removal of group 2. Only lines that
            // name key 7 are kept, either quoted or as the end of a path in parentheses.
            if (message.find("'7'") != std::string::npos || message.find("\\7)") != std::string::npos) {
                lines.push_back(message);
            }
        }
        // Exactly three lines in this order: the mark, the reason why the key could not be walked,
        // and the failed deletion.
        EXPECT_EQ(lines, (std::vector<std::string>{"szKeyName '7' marked for removal", c.lines[0], c.lines[1]}));
        EXPECT_EQ(Export(), before);
    }
}

}  // namespace
