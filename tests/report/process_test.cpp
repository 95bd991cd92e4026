// The child-process layer against a small fake program.

#include "TestFiles.h"
#include "process/Process.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct ProcessCase {
    const char* name;
    const char* exitSetting;  // FAKE_MAIL_EXIT
    bool skipInput;           // the program ends without reading its input
    size_t inputSize;
    int expectedStatus;
};

void PrintTo(const ProcessCase& c, std::ostream* os) { *os << c.name; }

const ProcessCase kProcessCases[] = {
    {"exit0", "0", false, 10, 0},
    {"exit3", "3", false, 10, 3},
    {"exit255", "255", false, 10, 255},
    {"killed", "KILL", false, 10, 128 + SIGKILL},
    // Far more than a pipe holds, to a program that never reads it: the
    // caller must neither block nor die of SIGPIPE.
    {"unread_input", "4", true, 4 << 20, 4},
};

class ProcessTest : public testing::TestWithParam<ProcessCase> {};

TEST_P(ProcessTest, StatusAndInput) {
    const ProcessCase& c = GetParam();
    testfiles::TempFolder folder;
    const std::string record = folder / "record";
    testfiles::ScopedEnv recordEnv("FAKE_MAIL_RECORD", record);
    testfiles::ScopedEnv exitEnv("FAKE_MAIL_EXIT", c.exitSetting);
    testfiles::ScopedEnv noStdinEnv("FAKE_MAIL_NO_STDIN", c.skipInput ? "1" : "0");
    const std::string input(c.inputSize, 'a');
    CChildProcess process;
    int error = -1;
    ASSERT_TRUE(process.Start(TABULON_FAKE_MAIL, {TABULON_FAKE_MAIL, "x|y", "$(touch /nonexistent)"}, input, error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(process.Wait(), c.expectedStatus);
    if (!c.skipInput) {
        // Three argv entries passed through untouched by any shell.
        EXPECT_EQ(testfiles::ReadFile(record), "argc=3\n" + input);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessTest, testing::ValuesIn(kProcessCases),
                         [](const testing::TestParamInfo<ProcessCase>& info) { return info.param.name; });

// The captured standard error comes back line by line, also while a large
// input is still being written and when the program writes more than is kept.
TEST(ProcessErrorCapture, CollectsLinesWhileFeedingInput) {
    struct Case {
        const char* name;
        const char* text;
        const char* extraBytes;
        size_t inputSize;
        std::vector<std::string> lines;
    };
    const std::string kept(CChildProcess::kMaxErrorOutput - 4, 'e');
    const Case cases[] = {
        {"two lines", "maildelivery: one\nmaildelivery: two\n", "0", 10, {"maildelivery: one", "maildelivery: two"}},
        {"last line without its end", "a\nb", "0", 10, {"a", "b"}},
        {"nothing", "", "0", 10, {}},
        // 1 MiB of errors before a 4 MiB input is read: neither side may block.
        {"more than is kept", "x\ny\n", "1048576", 4 << 20, {"x", "y", kept}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::TempFolder folder;
        testfiles::ScopedEnv recordEnv("FAKE_MAIL_RECORD", folder / "record");
        testfiles::ScopedEnv exitEnv("FAKE_MAIL_EXIT", "0");
        testfiles::ScopedEnv textEnv("FAKE_MAIL_STDERR", c.text);
        testfiles::ScopedEnv bytesEnv("FAKE_MAIL_STDERR_BYTES", c.extraBytes);
        const std::string input(c.inputSize, 'a');
        CChildProcess process;
        int error = -1;
        ASSERT_TRUE(process.Start(TABULON_FAKE_MAIL, {TABULON_FAKE_MAIL}, input, error, true));
        EXPECT_EQ(process.Wait(), 0);
        EXPECT_EQ(process.ErrorLines(), c.lines);
        EXPECT_EQ(testfiles::ReadFile(folder / "record"), "argc=1\n" + input);
    }
}

// The captured standard output comes back byte for byte while the input is
// still being written, beside a captured standard error, and says when it was
// cut at its limit.
TEST(ProcessOutputCapture, KeepsBytesWhileFeedingInput) {
    struct Case {
        const char* name;
        std::string input;
        bool captureErrors;
        std::string expectedOutput;
        bool truncated;
    };
    const std::string binary("a\0b\r\nc\xff no end", 14);
    // More than a pipe holds both ways at once: neither side may block.
    const std::string large(3 << 20, 'x');
    const std::string tooLarge(CChildProcess::kMaxOutput + 4096, 'y');
    const Case cases[] = {
        {"bytes without a last line end", binary, false, binary, false},
        {"large input echoed", large, true, large, false},
        {"more than is kept", tooLarge, false, tooLarge.substr(0, CChildProcess::kMaxOutput), true},
        {"nothing", "", true, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CChildProcess process;
        int error = -1;
        ASSERT_TRUE(process.Start("/bin/sh", {"sh", "-c", "cat; echo done >&2"}, c.input, error, c.captureErrors,
                                  true));
        EXPECT_EQ(process.Wait(), 0);
        EXPECT_EQ(process.Output().size(), c.expectedOutput.size());
        EXPECT_TRUE(process.Output() == c.expectedOutput);
        EXPECT_EQ(process.OutputTruncated(), c.truncated);
        if (c.captureErrors) {
            EXPECT_EQ(process.ErrorLines(), std::vector<std::string>{"done"});
        }
    }
}

struct StartFailureCase {
    const char* name;
    std::string path;
    int expectedError;
};

TEST(ProcessStart, RefusesWhatCannotRun) {
    testfiles::TempFolder folder;
    testfiles::WriteFile(folder / "plain.txt", "not a program");
    const StartFailureCase cases[] = {
        {"missing", folder / "missing", ENOENT},
        {"relative path is not searched", "fake_maildelivery", EINVAL},
        {"not executable", folder / "plain.txt", EACCES},
        {"empty", "", EINVAL},
    };
    for (const StartFailureCase& c : cases) {
        CChildProcess process;
        int error = 0;
        EXPECT_FALSE(process.Start(c.path, {c.path}, "", error)) << c.name;
        EXPECT_EQ(error, c.expectedError) << c.name;
        EXPECT_EQ(process.Wait(), 1) << c.name;
    }
}

}  // namespace
