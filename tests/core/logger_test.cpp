#include "core/Logger.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// The prefix of a line from this file, as a pattern.
const std::string kPrefix = R"(\[T\d+: (0[1-9]|1[0-2])/(0[1-9]|[12]\d|3[01]) @ ([01]\d|2[0-3]):[0-5]\d:[0-5]\d\.\d{3}\] )";

class Logger : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = std::filesystem::temp_directory_path() / ("tabulon-log-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
        m_path = (m_folder / "VeltraneTabulon.log").string();
    }
    void TearDown() override {
        CLogger::Close();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Opens the log with the standard output muted, so thousands of echoed
    // lines do not flood the test output.
    void OpenQuiet() {
        std::fflush(stdout);
        m_savedStdout = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
        ASSERT_TRUE(CLogger::Open(m_path.c_str()));
    }
    void CloseQuiet() {
        CLogger::Close();
        std::fflush(stdout);
        dup2(m_savedStdout, STDOUT_FILENO);
        close(m_savedStdout);
    }

    std::string LogText() const {
        std::ifstream in(m_path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path m_folder;
    std::string m_path;
    int m_savedStdout = -1;
};

TEST_F(Logger, LineIsPrefixAndMessage) {
    ASSERT_TRUE(CLogger::Open(m_path.c_str()));
    EXPECT_EQ(CLogger::IsEnabled(), 1);
    const int line = __LINE__ + 1;
    LOG("==> Read %s %d %zu\n", "appliances", -3, static_cast<std::size_t>(42));
    CLogger::Close();
    const std::regex pattern(kPrefix + "logger_test\\.cpp\\(" + std::to_string(line) +
                             "\\)\\* ==> Read appliances -3 42\n");
    const std::string text = LogText();
    EXPECT_TRUE(std::regex_match(text, pattern)) << text;
    // The thread id is the kernel's id of the logging thread.
    EXPECT_NE(text.find("[T" + std::to_string(gettid()) + ": "), std::string::npos) << text;
}

TEST_F(Logger, MessagesOfEveryLengthAreWhole) {
    ASSERT_TRUE(CLogger::Open(m_path.c_str()));
    const std::size_t lengths[] = {0, 1, 510, 511, 512, 513, 1023, 1024, 2000, 5000};
    for (std::size_t length : lengths) {
        std::string body(length, 'x');
        if (length > 0) body.back() = 'E';
        LOG("%s\n", body.c_str());
    }
    CLogger::Close();
    std::istringstream lines(LogText());
    std::string line;
    for (std::size_t length : lengths) {
        ASSERT_TRUE(std::getline(lines, line)) << length;
        const std::size_t star = line.find(")* ");
        ASSERT_NE(star, std::string::npos);
        EXPECT_EQ(line.size() - star - 3, length);
        if (length > 0) {
            EXPECT_EQ(line.back(), 'E');
        }
    }
    EXPECT_FALSE(std::getline(lines, line));
}

TEST_F(Logger, ErrorMarker) {
    struct Case {
        const char* format;
        const char* errorText;
        const char* expected;
    };
    const Case cases[] = {
        {"open failed: %m\n", "No such file or directory", "open failed: No such file or directory\n"},
        {"%m%m", "E", "EE"},
        {"100%% sure, %%m stays", "E", "100%% sure, %%m stays"},
        {"%%%m", "E", "%%E"},
        {"%m", "50% off", "50%% off"},
        {"%d items %s", "E", "%d items %s"},
        {"ends with %", "E", "ends with %"},
    };
    for (const Case& c : cases) {
        std::string out;
        CLogger::ReplaceErrorMarker(c.format, c.errorText, out);
        EXPECT_EQ(out, c.expected) << c.format;
    }

    // At a site: the error of the failed call, and errno unchanged afterwards.
    ASSERT_TRUE(CLogger::Open(m_path.c_str()));
    ASSERT_EQ(open((m_folder / "missing" / "file").c_str(), O_RDONLY), -1);
    ASSERT_EQ(errno, ENOENT);
    LOG("open failed: %m, %d%%m\n", 7);
    EXPECT_EQ(errno, ENOENT);
    CLogger::Close();
    const std::string text = LogText();
    EXPECT_NE(text.find("* open failed: No such file or directory, 7%m\n"), std::string::npos) << text;
}

TEST_F(Logger, SourceNameWithoutFolders) {
    struct Case {
        const char* file;
        const char* name;
    };
    const Case cases[] = {
        {"/work/main/app/core/RegistryConfigReader.cpp", "RegistryConfigReader.cpp"},
        {"C:\\src\\app\\PDFReportWorker.cpp", "PDFReportWorker.cpp"},
        {"C:HTTPSConnection.cpp", "HTTPSConnection.cpp"},
        {"I18nHelpers.cpp", "I18nHelpers.cpp"},
        {"dir/noext", "noext"},
    };
    ASSERT_TRUE(CLogger::Open(m_path.c_str()));
    for (const Case& c : cases) {
        EXPECT_STREQ(CLogger::BaseName(c.file), c.name);
        CLogger::LogSite(c.file, 12, "x\n");
    }
    CLogger::Close();
    std::istringstream lines(LogText());
    std::string line;
    for (const Case& c : cases) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_TRUE(std::regex_match(line, std::regex(kPrefix + std::string(c.name) + "\\(12\\)\\* x"))) << line;
    }
}

TEST_F(Logger, MessageWithoutLineFeedJoinsTheNext) {
    ASSERT_TRUE(CLogger::Open(m_path.c_str()));
    LOG("first ");
    LOG("second\n");
    CLogger::Close();
    const std::string text = LogText();
    EXPECT_TRUE(std::regex_match(text, std::regex(kPrefix + R"(logger_test\.cpp\(\d+\)\* first )" + kPrefix +
                                                  R"(logger_test\.cpp\(\d+\)\* second\n)")))
        << text;
}

TEST_F(Logger, OffMeansNoFileAndNoFormatting) {
    int evaluated = 0;
    auto count = [&] { return ++evaluated; };
    LOG("before any Open %d\n", count());  // no logger at all yet
    EXPECT_EQ(CLogger::IsEnabled(), 0);

    ASSERT_TRUE(CLogger::Open(m_path.c_str()));
    LOG("on %d\n", count());
    CLogger::Close();
    LOG("after Close %d\n", count());
    EXPECT_EQ(evaluated, 1);
    const std::string text = LogText();
    EXPECT_NE(text.find("* on 1\n"), std::string::npos);
    EXPECT_EQ(text.find("after Close"), std::string::npos);

    // A log file that cannot be created leaves logging off.
    const std::string unreachable = (m_folder / "no" / "such" / "folder.log").string();
    EXPECT_FALSE(CLogger::Open(unreachable.c_str()));
    EXPECT_EQ(CLogger::IsEnabled(), 0);
    LOG("still off %d\n", count());
    EXPECT_EQ(evaluated, 1);
    EXPECT_FALSE(std::filesystem::exists(unreachable));
}

TEST_F(Logger, OpenStartsAFreshFile) {
    std::ofstream(m_path) << "an old log line\n";
    ASSERT_TRUE(CLogger::Open(m_path.c_str()));
    LOG("new\n");
    // Opening again replaces the file; the earlier handle is not leaked open.
    ASSERT_TRUE(CLogger::Open(m_path.c_str()));
    LOG("newer\n");
    CLogger::Close();
    const std::string text = LogText();
    EXPECT_EQ(text.find("old"), std::string::npos) << text;
    EXPECT_TRUE(std::regex_match(text, std::regex(kPrefix + R"(logger_test\.cpp\(\d+\)\* newer\n)"))) << text;
}

TEST_F(Logger, LinesAlsoGoToStandardOutput) {
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(CLogger::Open(m_path.c_str()));
    LOG("echo %s\n", "this");
    CLogger::Close();
    std::fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(out, std::regex(kPrefix + R"(logger_test\.cpp\(\d+\)\* echo this\n)"))) << out;
}

TEST_F(Logger, SiteDropsItsLineWhenTheLockIsHeldTooLong) {
    ASSERT_TRUE(CLogger::Open(m_path.c_str()));
    std::atomic<bool> held{false};
    std::thread holder([&] {
        std::lock_guard lock(CLogger::Get()->Lock());
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    while (!held) std::this_thread::yield();
    std::thread site([] { LOG("dropped\n"); });
    site.join();
    holder.join();
    LOG("kept\n");
    CLogger::Close();
    const std::string text = LogText();
    EXPECT_EQ(text.find("dropped"), std::string::npos) << text;
    EXPECT_NE(text.find("* kept\n"), std::string::npos) << text;
}

TEST_F(Logger, ThreadsWriteWholeLines) {
    constexpr int kThreads = 4;
    constexpr int kLines = 1000;
    OpenQuiet();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) LOG("thread %d line %d of %s\n", t, i, "a somewhat longer message text");
        });
    }
    for (std::thread& t : threads) t.join();
    CloseQuiet();

    const std::regex pattern(kPrefix + R"(logger_test\.cpp\(\d+\)\* thread (\d) line (\d+) of a somewhat longer message text)");
    std::istringstream lines(LogText());
    std::string line;
    std::vector<int> last(kThreads, -1);
    int count = 0;
    while (std::getline(lines, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, pattern)) << line;
        const int t = std::stoi(m[4]);
        // Each thread's lines keep their order.
        const int number = std::stoi(m[5]);
        EXPECT_GT(number, last[t]) << line;
        last[t] = number;
        ++count;
    }
    // A site drops its line when another holds the lock for over 50 ms, which
    // a descheduled writer on a loaded machine can; never more than a few.
    EXPECT_LE(count, kThreads * kLines);
    EXPECT_GE(count, kThreads * kLines * 95 / 100);
}

}  // namespace
