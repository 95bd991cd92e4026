// The start-up: the command line in-process, the run through the program
// itself and through startup_probe (the same start-up with a recording job),
// each with its own HOME, XDG folders and registry store, in a cron-like
// environment without a display.

#include "OtherUser.h"
#include "RegistryFixture.h"
#include "ConfigDump.h"
#include "TestCredentialKey.h"
#include "core/CustomCommandLineInfo.h"
#include "core/KVReportingApp.h"
#include "core/RegistryConfigReader.h"
#include "registry/RegText.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace regtest;

// --- the command line -------------------------------------------------------

struct CommandLineCase {
    std::vector<const char*> args;
    // Expected m_bConfig, true when an argument begins with "config" once a single leading '-' or
    // '/' is removed. Case counts, so "-Config" does not match.
    bool config;
    bool filter;
    // Stays -1 without a usable number. That value alone does not mean "no filter": "-docid:12a"
    // gives filter true and -1, which selects a document that does not exist instead of running
    // them all.
    int32_t docId;
};

// An empty number counts as 0, while a sign, a blank or a trailing letter makes it unusable.
// 2147483647 is the largest accepted value and one more is refused, but leading zeros do not count
// towards the size. With several -docid arguments the last usable one wins: 12 then 5 gives 5, 12
// then x keeps 12.
const CommandLineCase kCommandLineCases[] = {
    {{}, false, false, -1},
    {{"-config"}, true, false, -1},
    {{"-configure"}, true, false, -1},
    {{"-config:x"}, true, false, -1},
    {{"config"}, true, false, -1},
    {{"/config"}, true, false, -1},
    {{"-Config"}, false, false, -1},
    {{"-config", "-docid:12"}, true, true, 12},
    {{"docid:12"}, false, true, 12},
    {{"-docid:12"}, false, true, 12},
    {{"/docid:12"}, false, true, 12},
    {{"-docid:"}, false, true, 0},
    {{"-docid:007"}, false, true, 7},
    {{"-docid:12a"}, false, true, -1},
    {{"-docid:-3"}, false, true, -1},
    {{"-docid:+3"}, false, true, -1},
    {{"-docid: 3"}, false, true, -1},
    {{"-docid:2147483647"}, false, true, 2147483647},
    {{"-docid:2147483648"}, false, true, -1},
    {{"-docid:99999999999"}, false, true, -1},
    {{"-docid:00000000000000000012"}, false, true, 12},
    {{"-docid:12", "-docid:x"}, false, true, 12},
    {{"-docid:12", "-docid:99999999999"}, false, true, 12},
    {{"-docid:12", "-docid:5"}, false, true, 5},
    {{"-DocId:12"}, false, false, -1},
    {{"-docid12"}, false, false, -1},
    {{"--docid:12"}, false, false, -1},  // only one leading '-' is taken off
    {{"//config"}, false, false, -1},
    {{"-server:abc"}, false, false, -1},
    {{"-server:abc", "-docid:4"}, false, true, 4},
    {{"-"}, false, false, -1},
    {{""}, false, false, -1},
};

TEST(CommandLineTest, ParsesEveryCase) {
    for (const CommandLineCase& c : kCommandLineCases) {
        // The program name takes place 0, as in main. The parser is handed the whole array, so an
        // empty argument list still has a count of 1.
        std::vector<const char*> argv{"VeltraneTabulon"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const char* arg : c.args) shown += std::string(" '") + arg + "'";
        CCustomCommandLineInfo info;
        ParseCommandLine(static_cast<int>(argv.size()), argv.data(), info);
        EXPECT_EQ(info.m_bConfig, c.config) << shown;
        EXPECT_EQ(info.m_bDocFilter, c.filter) << shown;
        EXPECT_EQ(info.m_docId, c.docId) << shown;
    }
}

// --- running the programs ---------------------------------------------------

struct ProgramRun {
    int exitCode = -1;  // -1: not started, or ended by a signal
    std::string out;
    std::string err;
};

// Runs `argv` (no shell) in `cwd` with exactly `env`, collecting its output;
// `otherUser` runs it as a user who may not write what the test made.
ProgramRun RunIn(const std::vector<std::string>& args, const std::string& cwd, const std::vector<std::string>& env,
                 bool otherUser = false) {
    // Returned as it stands, with exit code -1, when a pipe cannot be made or the program cannot
    // be started.
    ProgramRun run;
    std::vector<char*> argv;
    // The pointers refer into args and env, which outlive the call. Both arrays are finished
    // before the fork, so the child has nothing to allocate, and each ends with the null pointer
    // that exec requires.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    int out[2], err[2];
    // Close-on-exec removes the original pipe ends from the started program. The copies that dup2
    // makes at 1 and 2 do not inherit the flag and stay open as its output.
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    pid_t pid = -1;
    int spawned = 0;
    if (otherUser) {
        // Only async-signal-safe calls between fork and exec.
        pid = fork();
        if (pid == 0) {
            const int in = open("/dev/null", O_RDONLY);
            // The streams and the directory are set up first and the user is changed last, so
            // these steps still run with the rights of the test itself.
            if (in < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0 || chdir(cwd.c_str()) != 0 ||
                !othertest::BecomeOtherUser()) {
                // _exit skips the exit handlers and stdio buffers the child copied from the test,
                // which would otherwise run or be written a second time. 127 is also what a shell
                // returns for a command it cannot run.
                _exit(127);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        // Brings fork into line with posix_spawn, which returns its error number: 0 means that
        // there is a child to wait for.
        spawned = pid > 0 ? 0 : errno;
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // The program path is looked up after this change of directory, so a relative args[0]
        // would be resolved against cwd. The other branch behaves the same way.
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
    }
    // The test must give up its own write ends, or read would not report the end of the output
    // after the child has ended. If nothing was started, both pipes are now at their end and the
    // loop below finishes at once.
    close(out[1]);
    close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    // Both pipes are watched together: reading one to its end first could leave the child blocked
    // on the other once that one is full. The loop ends when both are closed, or when neither has
    // had anything to report for 60 seconds.
    for (int open = 2; open > 0 && poll(fds, 2, 60000) > 0;) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips entries with a negative descriptor and sets their revents to 0, so a
                // finished pipe drops out without moving the other from its index.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Pipes are still open here only if the loop ended on its timeout or on a poll error; the
    // others were set to -1.
    for (pollfd& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    if (spawned != 0) return run;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

// A file that cannot be opened reads as an empty string, with no error. Tests that depend on a
// file being there therefore look for some expected text in it.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Replaces what the file held. The temporary stream is closed before the function returns, so a
// program started next sees the whole text.
void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

constexpr const char* kProbeThrow = "TABULON_PROBE_THROW";

// Gives each test its own home, configuration, key and trace paths below the fixture's m_folder.
// Documents and settings are put into the store from the test process, while the programs learn of
// the paths through the environment that Start builds. A test can therefore redirect a run by
// assigning m_store, m_keys or m_trace before calling Start.
class StartupRunTest : public RegistryTest {
protected:
    void SetUp() override {
        // Has to come first, because the paths below are built from the m_folder it prepares.
        RegistryTest::SetUp();
        m_home = m_folder + "/home";
        m_config = m_folder + "/config";
        m_keys = m_folder + "/keys";
        m_trace = m_folder + "/trace";
        fs::create_directories(m_home);
        // The test pair, so that no run has to make a key pair of its own.
        ASSERT_EQ(mkdir(m_keys.c_str(), 0700), 0);
        WriteFile(m_keys + "/" + kCredentialPrivateKeyFile, credtest::kTestPrivateKeyPem);
        WriteFile(m_keys + "/" + kCredentialPublicKeyFile, credtest::kTestPublicKeyPem);
        chmod((m_keys + "/" + kCredentialPrivateKeyFile).c_str(), 0600);
        chmod((m_keys + "/" + kCredentialPublicKeyFile).c_str(), 0600);
    }

    // Holds as long as no user-dirs.dirs in m_config names another documents folder.
    fs::path LogFolder() const { return fs::path(m_home) / "Documents" / kLogFolderName; }
    fs::path LogFile() const { return LogFolder() / kLogFileName; }
    fs::path BackupFile() const { return LogFolder() / (std::string(kLogFileName) + kLogBackupSuffix); }

    void ClearStore() {
        const LONG code = RegDeleteTree(HKEY_CURRENT_USER, kConfigRootKey);
        // Finding no key is accepted, since the first case of a table clears a store in which
        // nothing has been made yet.
        ASSERT_TRUE(code == ERROR_SUCCESS || code == ERROR_FILE_NOT_FOUND) << code;
    }
    // The id becomes the name of the key, so the store lists documents in text order. Only a
    // description is set; such a document has no layout.
    void AddDocument(int id, const char* description) {
        const std::string path = std::string(kConfigRootKey) + "\\" + kDocumentsKind + "\\" + std::to_string(id);
        HKEY key = Create(path.c_str());
        EXPECT_EQ(SetSz(key, "Description", description), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Without a value the root key is made without "Logging".
    void SetLogging(std::optional<DWORD> value) {
        HKEY key = Create(kConfigRootKey);
        if (value) {
            EXPECT_EQ(SetDword(key, kLoggingValue, *value), ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }

    // A cron-like environment: no display, only what the run needs.
    // An empty m_store leaves the store at its default place.
    ProgramRun Start(const std::string& program, const std::vector<std::string>& args, const std::string& cwd = "/",
                     const std::vector<std::string>& extra = {}, bool otherUser = false) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env{
            "PATH=/usr/bin:/bin",
            "HOME=" + m_home,
            "XDG_CONFIG_HOME=" + m_config,
            "TABULON_CREDKEY_DIR=" + m_keys,
            "TABULON_PROBE_TRACE=" + m_trace,
        };
        if (!m_store.empty()) env.push_back("TABULON_REGISTRY=" + m_store);
        // In a sanitizer build these options steer the started program too. They have to be copied
        // by hand because nothing else of the test's environment is passed on.
        for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(pass)) env.push_back(std::string(pass) + "=" + value);
        }
        env.insert(env.end(), extra.begin(), extra.end());
        return RunIn(argv, cwd, env, otherUser);
    }

    // Without a trace file the result is empty, which is how a test sees that no job and no window
    // was made. The "state" lines depend on the machine's folders and are left out unless asked
    // for.
    std::vector<std::string> TraceLines(bool withState = false) const {
        std::vector<std::string> lines;
        std::istringstream text(ReadFile(m_trace));
        for (std::string line; std::getline(text, line);) {
            if (withState || line.rfind("state ", 0) != 0) lines.push_back(line);
        }
        return lines;
    }

    std::string m_home;
    std::string m_config;
    std::string m_keys;
    std::string m_trace;
};

// The calls one document's run makes, in order.
std::vector<std::string> JobCalls(const std::vector<std::string>& ids) {
    std::vector<std::string> calls;
    for (const std::string& id : ids) {
        // The steps carry their own blank, so JobCalls({"3"}) gives "job 3", "create 3", "process
        // 3" and "delete 3". A document's calls are complete before those of the next begin.
        for (const char* step : {"job ", "create ", "process ", "delete "}) calls.push_back(step + id);
    }
    return calls;
}

struct SelectionCase {
    std::vector<int> stored;  // document ids in the store
    std::vector<std::string> args;
    std::vector<std::string> expected;  // trace lines
    std::string missing;                // "N" when no document N is held: exit 1 and a line
};

TEST_F(StartupRunTest, RunsTheSelectedDocumentsInAscendingOrder) {
    // Text order and numeric order differ for these ids, so a run that simply followed the
    // enumeration would give 100, 12, 3 and fail.
    const std::vector<int> three = {100, 3, 12};  // enumerated "100", "12", "3"
    // Arguments that are not understood leave the selection alone, whereas a -docid without a
    // usable number asks for document -1 and fails. "-docid:" means 0, which is missing among the
    // three but found in {0, 3}. With -config the window is opened and the filter is ignored.
    const SelectionCase cases[] = {
        {three, {}, JobCalls({"3", "12", "100"}), ""},
        {three, {"-docid:12"}, JobCalls({"12"}), ""},
        {three, {"/docid:12"}, JobCalls({"12"}), ""},
        {three, {"docid:12"}, JobCalls({"12"}), ""},
        {three, {"-docid:5"}, {}, "5"},
        {three, {"-docid:12a"}, {}, "-1"},
        {three, {"-docid:-3"}, {}, "-1"},
        {three, {"-docid:99999999999"}, {}, "-1"},
        {three, {"-docid:"}, {}, "0"},
        {three, {"-docid:12", "-docid:x"}, JobCalls({"12"}), ""},
        {three, {"-Config"}, JobCalls({"3", "12", "100"}), ""},
        {three, {"-server:abc"}, JobCalls({"3", "12", "100"}), ""},
        {three, {"-config"}, {"dialog", "modal"}, ""},
        {three, {"-config", "-docid:12"}, {"dialog", "modal"}, ""},
        {{0, 3}, {"-docid:"}, JobCalls({"0"}), ""},
        // An empty store still has its placeholder document 0.
        {{}, {}, JobCalls({"0"}), ""},
        {{}, {"-docid:"}, JobCalls({"0"}), ""},
        {{}, {"-docid:1"}, {}, "1"},
    };
    for (const SelectionCase& c : cases) {
        std::string shown = "stored";
        for (int id : c.stored) shown += " " + std::to_string(id);
        shown += ", args";
        for (const std::string& arg : c.args) shown += " '" + arg + "'";
        SCOPED_TRACE(shown);

        ClearStore();
        for (int id : c.stored) AddDocument(id, "a document");
        // The probe appends to its trace, so the lines of the previous case have to go before the
        // next run.
        fs::remove(m_trace);

        const ProgramRun run = Start(TABULON_STARTUP_PROBE, c.args);
        EXPECT_EQ(TraceLines(), c.expected);
        if (c.missing.empty()) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
        } else {
            // A schedule naming a document that is gone is a failed run, not a silent one.
            EXPECT_EQ(run.exitCode, kExitFailure);
            EXPECT_EQ(run.err, "VeltraneTabulon: no document " + c.missing + " in the configuration\n");
        }
    }
}

TEST_F(StartupRunTest, CurrentDirectoryIsTheProgramFolder) {
    AddDocument(7, "seven");
    // getcwd in the probe reports a path without symbolic links, so the expected folder is
    // resolved in the same way.
    const std::string folder = fs::canonical(TABULON_STARTUP_PROBE).parent_path().string();
    for (const std::string cwd : {"/", m_home.c_str()}) {
        fs::remove(m_trace);
        const ProgramRun run = Start(TABULON_STARTUP_PROBE, {}, cwd);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::vector<std::string> lines = TraceLines(true);
        // One document leaves job, create, state, process and delete. The probe writes the state
        // line before it records the process step, which puts it at index 2.
        ASSERT_EQ(lines.size(), 5u) << cwd;
        EXPECT_EQ(lines[2], "state cwd=" + folder + " folder=" + folder + " sigpipe=ignored") << cwd;
    }
}

struct FailureCase {
    const char* failing;
    std::vector<std::string> expected;
};

// One document's exception or reported failure (nothing made, a delivery
// failed) fails that document only: the next runs, the job still lets go of
// its dispatchers, and the exit code tells.
TEST_F(StartupRunTest, FailedDocumentDoesNotEndTheRun) {
    AddDocument(3, "three");
    AddDocument(12, "twelve");
    // A throw in create skips process but not delete. The probe records a step before it throws,
    // so the other failures leave the same trace as a good run and show only in the exit code and
    // the message.
    const FailureCase cases[] = {
        {"create:3", {"job 3", "create 3", "delete 3", "job 12", "create 12", "process 12", "delete 12"}},
        {"process:3", JobCalls({"3", "12"})},
        {"delete:3", JobCalls({"3", "12"})},
        {"process:12", JobCalls({"3", "12"})},
        {"report:3", JobCalls({"3", "12"})},
    };
    for (const bool logging : {false, true}) {
        SetLogging(logging ? 1 : 0);
        for (const FailureCase& c : cases) {
            SCOPED_TRACE(std::string(c.failing) + (logging ? ", logging" : ""));
            fs::remove(m_trace);
            const ProgramRun run = Start(TABULON_STARTUP_PROBE, {}, "/", {std::string(kProbeThrow) + "=" + c.failing});
            EXPECT_EQ(run.exitCode, kExitFailure);
            EXPECT_EQ(TraceLines(), c.expected);
            // Splits the setting at its colon: "process:12" gives the step "process" and the id
            // "12". The expected message then ends with the probe's own text, "probe process
            // failed".
            const std::string step = std::string(c.failing).substr(0, std::string(c.failing).find(':'));
            const std::string id = std::string(c.failing).substr(step.size() + 1);
            const std::string message = "report job of document " + id + " FAILED: probe " + step + " failed";
            // With logging on, the message is looked for in the log file as a warning; with
            // logging off there is no log, and standard error has to carry it.
            if (logging) {
                EXPECT_NE(ReadFile(LogFile()).find("[WARNING] " + message + "\n"), std::string::npos);
            } else {
                EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
            }
        }
    }
}

// FIPS=enforce where no FIPS provider is installed (Debian ships none): the
// program prints OpenSSL's errors and ends with 1 before doing anything else;
// any other value starts normally.
TEST_F(StartupRunTest, FipsEnforceWithoutProviderEndsBeforeAnyWork) {
    struct Case {
        const char* fips;  // nullptr: not set
        int exitCode;
    } cases[] = {{"enforce", 1}, {"Enforce", 0}, {"off", 0}, {"", 0}, {nullptr, 0}};
    // With logging on, a run that gets past its first checks leaves a log file. That makes the
    // file the sign of a normal start, and it is why the Documents folder is removed before each
    // case.
    SetLogging(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fips == nullptr ? "unset" : c.fips);
        std::error_code ignored;
        fs::remove_all(m_home + "/Documents", ignored);
        std::vector<std::string> extra;
        if (c.fips != nullptr) extra.push_back(std::string("FIPS=") + c.fips);
        // No document is stored, so -docid:0 picks the placeholder and a normal start ends with 0.
        const ProgramRun run = Start(TABULON_PROGRAM, {"-docid:0"}, "/", extra);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.exitCode == 1) {
            // OpenSSL's own error lines, naming the provider it could not load.
            EXPECT_NE(run.err.find(":error:"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("fips"), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(LogFolder()));
        } else {
            EXPECT_TRUE(fs::exists(LogFile()));
        }
    }
}

struct LoggingCase {
    const char* name;
    bool rootKey;
    // No number means that the value "Logging" is absent, which has to behave like 0.
    std::optional<DWORD> value;
    bool earlierLogs;
    bool logging;
};

TEST_F(StartupRunTest, LogIsRotatedOnlyWhenLoggingIsOn) {
    // What the program's report job logs for the document, which has no layout.
    const std::string kNotRun = "Cannot create report - no layout config set\n";
    const LoggingCase cases[] = {
        {"no root key", false, std::nullopt, true, false},
        {"no value", true, std::nullopt, true, false},
        {"zero", true, 0, true, false},
        {"zero, no earlier logs", true, 0, false, false},
        {"one", true, 1, true, true},
        {"one, no earlier logs", true, 1, false, true},
        {"any non-zero", true, 0x80000000u, true, true},
    };
    // Store and Documents folder are both reset for each case. Earlier logs are two generations
    // with different texts, so the checks can tell which file ended up where.
    for (const LoggingCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClearStore();
        if (c.rootKey) SetLogging(c.value);
        AddDocument(4, "Weekly traffic");
        std::error_code ignored;
        fs::remove_all(m_home + "/Documents", ignored);
        if (c.earlierLogs) {
            fs::create_directories(LogFolder());
            WriteFile(LogFile(), "previous run\n");
            WriteFile(BackupFile(), "run before that\n");
        }

        const ProgramRun run = Start(TABULON_PROGRAM, {});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The folder is made in every case, also with logging off; what differs is whether
        // anything in it is written or moved.
        EXPECT_TRUE(fs::is_directory(LogFolder()));
        if (c.logging) {
            const std::string log = ReadFile(LogFile());
            EXPECT_NE(log.find(kNotRun), std::string::npos) << log;
            EXPECT_EQ(log.find("previous run"), std::string::npos);
            EXPECT_EQ(log.find("run before that"), std::string::npos);
            // Lines also go to standard output.
            EXPECT_NE(run.out.find(kNotRun), std::string::npos);
            if (c.earlierLogs) {
                // The old log has taken the place of the backup, and the text "run before that" is
                // gone. One earlier generation is kept, not two.
                EXPECT_EQ(ReadFile(BackupFile()), "previous run\n");
            } else {
                EXPECT_FALSE(fs::exists(BackupFile()));
            }
        } else if (c.earlierLogs) {
            EXPECT_EQ(ReadFile(LogFile()), "previous run\n");
            EXPECT_EQ(ReadFile(BackupFile()), "run before that\n");
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_TRUE(fs::is_empty(LogFolder()));
        }
    }
}

TEST_F(StartupRunTest, LogGoesToTheUserDocumentsFolder) {
    SetLogging(1);
    fs::create_directories(m_config);
    // The program's XDG_CONFIG_HOME is m_config, so this is the user-dirs file it reads. $HOME
    // inside it stands for m_home, which makes the documents folder m_home/Dokumente.
    WriteFile(m_config + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    const ProgramRun run = Start(TABULON_PROGRAM, {});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The empty store's placeholder document went through the report job,
    // which collected its appliance and delivered a report into the same
    // Documents folder.
    const std::string log = ReadFile(fs::path(m_home) / "Dokumente" / kLogFolderName / kLogFileName);
    EXPECT_NE(log.find("==> AddCollectData"), std::string::npos) << log;
    // Searches the whole tree, as the report's own subfolder and name are of no interest here.
    // Exactly one is expected because the placeholder is the only document.
    int reports = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(m_home) / "Dokumente")) {
        if (entry.path().extension() == ".pdf") ++reports;
    }
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(fs::exists(m_home + "/Documents"));
}

// Window mode runs no document, also when the window cannot open: without a
// display it says so in one line and fails.
// The line also goes to the log when logging is on, for a run from cron
// whose standard error nobody reads.
TEST_F(StartupRunTest, MissingDocumentIsLoggedAndFails) {
    SetLogging(1);
    AddDocument(3, "three");
    const ProgramRun run = Start(TABULON_PROGRAM, {"-docid:77"});
    EXPECT_EQ(run.exitCode, kExitFailure);
    // Compared as a whole, so logging must not replace the line on standard error nor add a second
    // one to it.
    EXPECT_EQ(run.err, "VeltraneTabulon: no document 77 in the configuration\n");
    EXPECT_NE(ReadFile(LogFile()).find("[WARNING] no document 77 in the configuration\n"), std::string::npos);
}

TEST_F(StartupRunTest, WindowModeRunsNoDocument) {
    SetLogging(1);
    AddDocument(4, "Weekly traffic");
    // The document exists and is named by the filter, so the only thing that keeps it from running
    // is -config. The environment from Start has no DISPLAY, which makes opening the window fail.
    const ProgramRun run = Start(TABULON_PROGRAM, {"-config", "-docid:4"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "Veltrane Tabulon: cannot open the display\n");
    EXPECT_EQ(ReadFile(LogFile()).find("document 4"), std::string::npos);
}

// The unattended run never starts the window's toolkit: nothing of GTK's on
// standard error without a display.
TEST_F(StartupRunTest, UnattendedRunWithoutADisplayStartsNoToolkit) {
    const ProgramRun run = Start(TABULON_PROGRAM, {"-docid:0"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

// The program needs no GUI toolkit library to start: the window and its
// toolkit are the window module's, beside the program.
TEST(StartupProgram, ProgramNeedsNoToolkitLibraryAndFindsItsWindowModule) {
    std::string libraries;
    if (FILE* pipe = popen("ldd '" TABULON_PROGRAM "' 2>&1", "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) libraries += buffer;
        pclose(pipe);
    }
    // Shows that ldd really listed libraries. If it had failed, the searches for toolkit names
    // below would find nothing and pass without having checked anything.
    ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    for (const char* toolkit : {"libwx_", "libgtk", "libgdk"}) {
        EXPECT_EQ(libraries.find(toolkit), std::string::npos) << toolkit << " in\n" << libraries;
    }
    const fs::path module = fs::path(TABULON_PROGRAM).parent_path() / "VeltraneTabulon-window.so";
    EXPECT_TRUE(fs::exists(module)) << module;
}

// --- stores that are missing, unusable or read-only --------------------------

std::string Listing(const std::string& folder) {
    std::error_code error;
    // The error_code overload keeps a missing folder from throwing. "<missing>" differs from the
    // empty string that an existing but empty folder gives.
    if (!fs::is_directory(folder, error)) return "<missing>";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    // A directory is read in no particular order, so the names are sorted to make two listings
    // comparable. Each name is followed by a blank, which is why expected strings end with one.
    // Subfolders are named but not entered.
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return text;
}

const std::string kConfigKey = "Software\\Veltrane\\Tabulon\\config";

// A store that exists but cannot be used stops the run: one line naming the
// file and the reason, no document, exit 1, and the file as it was. The
// tools refuse it the same way.
TEST_F(StartupRunTest, UnusableStoreStopsTheRun) {
    // Lets the other user reach the files below this folder, so that in the last case the mode of
    // the store file is what stops the run.
    ASSERT_EQ(chmod(m_folder.c_str(), 0755), 0);
    const std::string random = m_folder + "/random.sqlite";
    {
        std::string bytes;
        // A fixed pattern rather than random data, so each run of the test sees the same file: it
        // begins 7, 138, 13. As 131 is odd, every byte value occurs, 16 times each in 4096 bytes.
        for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 131 + 7) % 256);
        WriteFile(random, bytes);
    }
    const std::string folder = m_folder + "/folder.sqlite";
    fs::create_directories(folder);
    const std::string foreign = m_folder + "/foreign.sqlite";
    {
        sqlite3* db = nullptr;
        sqlite3_open(foreign.c_str(), &db);
        // A valid SQLite file with a table of its own: being readable as a database must not be
        // enough to be accepted as a store.
        sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // Ours, but no one else's to read.
    const std::string locked = m_folder + "/locked.sqlite";
    {
        // Points the test process itself at the new path. The store is reopened so that
        // AddDocument writes there, and once more afterwards, before the file loses its
        // permissions.
        setenv("TABULON_REGISTRY", locked.c_str(), 1);
        winreg::testing::ReopenStore();
        AddDocument(3, "three");
        winreg::testing::ReopenStore();
        ASSERT_EQ(chmod(locked.c_str(), 0000), 0);
    }
    const std::string out = m_folder + "/out";
    fs::create_directories(out);
    // The other user has to be able to write the trace. Otherwise it would be empty because it
    // could not be written, and the check that no document ran would prove nothing.
    ASSERT_EQ(chmod(out.c_str(), 0777), 0);
    m_trace = out + "/trace";

    struct Case {
        const char* name;
        std::string store;
        const char* reason;
        // Needed for the mode 000 case, as root may read a file whatever its mode says.
        bool otherUser;
    };
    const Case cases[] = {
        {"random bytes", random, "it is not a configuration store", false},
        {"a folder", folder, "it is a folder", false},
        {"a device", "/dev/null", "it is not a regular file", false},
        {"another program's database", foreign, "it is not a configuration store", false},
        {"mode 000", locked, "Permission denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_store = c.store;
        const std::string before = ReadFile(c.store);
        // Taken before the four programs run and compared after them, so a journal or a
        // replacement file left beside the store would show. The trace lies in the subfolder out
        // and does not change this listing.
        const std::string listing = Listing(m_folder);
        const std::string line = "the configuration store " + c.store + " cannot be read: " + c.reason + "\n";
        fs::remove(m_trace);

        ProgramRun run = Start(TABULON_STARTUP_PROBE, {}, "/", {}, c.otherUser);
        EXPECT_EQ(run.exitCode, kExitFailure);
        EXPECT_EQ(run.err, "VeltraneTabulon: " + line);
        EXPECT_EQ(TraceLines(), std::vector<std::string>{});

        run = Start(TABULON_PROGRAM, {"-docid:3"}, "/", {}, c.otherUser);
        EXPECT_EQ(run.exitCode, kExitFailure);
        EXPECT_EQ(run.err, "VeltraneTabulon: " + line);

        run = Start(TABULON_CONFIG_DUMP_TOOL, {}, "/", {}, c.otherUser);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "tabulon-config-dump: " + line);
        EXPECT_EQ(run.out, "");

        // The same line is expected from all four programs, with only the program name in front
        // differing, so the wording and the reason must agree between them.
        run = Start(TABULON_REG_TOOL, {"get", kConfigKey, "Logging"}, "/", {}, c.otherUser);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "tabulon-reg: " + line);

        EXPECT_EQ(ReadFile(c.store), before);
        EXPECT_EQ(Listing(m_folder), listing);
    }
}

// A missing store is a first start: the placeholders run, and reading makes
// neither a store nor a key pair.
TEST_F(StartupRunTest, ReadingAMissingStoreCreatesNothing) {
    // Replaces the folder that SetUp filled by one that does not exist, so a key pair made during
    // a run could not go unnoticed.
    m_keys = m_folder + "/no-keys";
    const std::string defaultFolder = m_config + "/VeltraneTabulon";
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        int exitCode;
    };
    const Case cases[] = {
        {"unattended run", TABULON_STARTUP_PROBE, {}, 0},
        {"the program", TABULON_PROGRAM, {}, 0},
        {"dump", TABULON_CONFIG_DUMP_TOOL, {"--reveal-credentials"}, 0},
        {"get", TABULON_REG_TOOL, {"get", kConfigKey, "Logging"}, 1},
        {"export", TABULON_REG_TOOL, {"export"}, 0},
    };
    // Two rounds: a store path that is set but names no file, and an empty one, for which Start
    // leaves TABULON_REGISTRY out and the programs turn to their default place below m_config.
    for (const std::string& store : {m_folder + "/missing.sqlite", std::string()}) {
        m_store = store;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (store.empty() ? " (default place)" : ""));
            fs::remove(m_trace);
            const std::string listing = Listing(m_folder);
            const ProgramRun run = Start(c.program, c.args);
            EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
            if (c.program == TABULON_STARTUP_PROBE) { EXPECT_EQ(TraceLines(), JobCalls({"0"})); }
            if (c.exitCode == 1) { EXPECT_EQ(run.err, "tabulon-reg: " + kConfigKey + ": not found\n"); }
            // The trace lies directly in m_folder and would count as a new file in the listing.
            // What the program writes below home does not show there, because subfolders are not
            // entered.
            fs::remove(m_trace);
            EXPECT_EQ(Listing(m_folder), listing);
            EXPECT_EQ(Listing(defaultFolder), "<missing>");
            EXPECT_EQ(Listing(m_keys), "<missing>");
        }
    }
}

// A store the user may read but not write, and only the public half of the
// key pair: the run, the dump and the registry tool, as that user, read the
// whole configuration with its credentials and change nothing.
TEST_F(StartupRunTest, ReadOnlyStoreIsReadByAnotherUser) {
    ASSERT_EQ(chmod(m_folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(m_home.c_str(), 0755), 0);
    // The store gets a folder to itself, so that the listing at the end can demand that nothing
    // but the store file is in it.
    const std::string shared = m_folder + "/shared";
    fs::create_directories(shared);
    m_store = shared + "/registry.sqlite";
    setenv("TABULON_REGISTRY", m_store.c_str(), 1);
    winreg::testing::ReopenStore();
    {
        std::ifstream in(std::string(TABULON_CONFIG_FIXTURES) + "/minimal.reg", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::string error;
        ASSERT_EQ(ImportRegText(text.str(), error), ERROR_SUCCESS) << error;
    }
    std::string expected;
    {
        // The expected text is made in the test process with both halves of the key pair. The tool
        // run below has only the public half and must still print the same, credentials included.
        CRegistryConfigReader reader(CCredentialKeyTexts{credtest::kTestPrivateKeyPem, credtest::kTestPublicKeyPem});
        expected = DumpConfiguration(*reader.Read(), ConfigDumpOptions{true});
    }
    // Makes sure that the expected dump really shows a credential in the clear; if both dumps hid
    // it, their being equal would say nothing about reading credentials.
    ASSERT_NE(expected.find("secret"), std::string::npos);
    winreg::testing::ReopenStore();
    // The other user may read the file but not write it, and the 0755 on its folder keeps that
    // user from creating a journal or another file next to it.
    ASSERT_EQ(chmod(m_store.c_str(), 0644), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0755), 0);
    m_keys = m_folder + "/public-only";
    fs::create_directories(m_keys);
    WriteFile(m_keys + "/" + kCredentialPublicKeyFile, credtest::kTestPublicKeyPem);
    ASSERT_EQ(chmod(m_keys.c_str(), 0755), 0);
    const std::string out = m_folder + "/out";
    fs::create_directories(out);
    ASSERT_EQ(chmod(out.c_str(), 0777), 0);
    m_trace = out + "/trace";
    const std::string before = ReadFile(m_store);

    ProgramRun run = Start(TABULON_STARTUP_PROBE, {}, "/", {}, true);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(TraceLines(), JobCalls({"1"}));

    run = Start(TABULON_CONFIG_DUMP_TOOL, {"--reveal-credentials"}, "/", {}, true);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, expected);

    run = Start(TABULON_REG_TOOL, {"get", kConfigKey + "\\appliances\\1", "Description"}, "/", {}, true);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Head office\n");

    // The two commands that write must fail with a message saying that the store is read-only. For
    // the import, the name of the file being imported comes first.
    run = Start(TABULON_REG_TOOL, {"set", kConfigKey, "Logging", "dword", "1"}, "/", {}, true);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "tabulon-reg: the configuration store " + m_store + " is read-only\n");

    const std::string reg = out + "/add.reg";
    WriteFile(reg, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"A\"=\"b\"\n");
    run = Start(TABULON_REG_TOOL, {"import", reg}, "/", {}, true);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "tabulon-reg: " + reg + ": the configuration store " + m_store + " is read-only\n");

    EXPECT_EQ(ReadFile(m_store), before);
    // No file was added beside the store, and the key folder still holds just the public half: no
    // run made a private key to replace the missing one.
    EXPECT_EQ(Listing(shared), "registry.sqlite ");
    EXPECT_EQ(Listing(m_keys), std::string(kCredentialPublicKeyFile) + " ");
}

}  // namespace
