// The folder and e-mail dispatchers, the e-mail side against a fake mail
// program that records what it was given.

#include "../base/RunProgram.h"
#include "DeliveryFixtures.h"
#include "MountSandbox.h"
#include "report/MailJob.h"
#include "report/FileDocumentDispatcher.h"
#include "report/MailDocumentDispatcher.h"

#include <gtest/gtest.h>

#include <ostream>

#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using deliverytest::CapturedLog;
using deliverytest::FixedTime;
using deliverytest::NewMinimalPdf;
using testfiles::ReadFile;
using testfiles::ScopedEnv;
using testfiles::TempFolder;

// Owns one document and frees it on every way out of a test, including the early return of a
// failed ASSERT. It must not be copied, as both copies would free the same document.
struct PdfDoc {
    HPDF_Doc doc = NewMinimalPdf();
    ~PdfDoc() { HPDF_Free(doc); }
};

std::string SavedBytes(HPDF_Doc doc, const TempFolder& folder) {
    const std::string path = folder / "reference.pdf";
    EXPECT_EQ(HPDF_SaveToFile(doc, path.c_str()), HPDF_OK);
    return ReadFile(path);
}

// ---------------------------------------------------------------- job string

struct JobCase {
    const char* name;
    const char* server;
    int port;
    bool useTls;
    bool anonymous;
    const char* user;
    const char* password;
    const char* subject;
    const char* body;
    const char* golden;
};

// GoogleTest picks this up by argument-dependent lookup and shows the case name in its messages;
// without it the struct would be printed as raw bytes.
void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }

// An anonymous job leaves out user and pwd even when both are configured, and an empty subject is
// replaced by the default one. Encoded text gets a CR LF after each full line of 76 characters,
// which is 57 bytes in groups of three to four; a shorter last line, as in the long body, gets
// none.
const JobCase kJobCases[] = {
    {"anonymous_default_subject", "127.0.0.1", 2525, false, true, "ignored", "ignored", "", "",
     "server:VlRtZDExMjcuMC4wLjE=|port:2525|usessl:no|sender:VlRtZDFyZXBvcnRzQGV4YW1wbGUub3Jn"
     "|recipients:VlRtZDFhQGV4YW1wbGUub3JnO2JAZXhhbXBsZS5vcmc=|subject:VlRtZDFWZWx0cmFuZSBUYWJ1bG9uIERlbGl2ZXJ5"
     "|body:VlRtZDE=|attachments:VlRtZDEvdG1wL1JlcG9ydF8yMDE2XzA1XzAzXzE0XzA3XzA5LnBkZg=="},
    // Login with an empty password still carries pwd: with the prefix alone;
    // 57 encoded bytes end in a full line and its CR LF.
    {"login_empty_password_tls", "smtp.example.org", 587, true, false, "mailer", "", "週次レポート",
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
     "server:VlRtZDFzbXRwLmV4YW1wbGUub3Jn|port:587|usessl:yes|user:VlRtZDFtYWlsZXI=|pwd:VlRtZDE="
     "|sender:VlRtZDFyZXBvcnRzQGV4YW1wbGUub3Jn|recipients:VlRtZDFhQGV4YW1wbGUub3JnO2JAZXhhbXBsZS5vcmc="
     "|subject:VlRtZDHpgLHmrKHjg6zjg53jg7zjg4g="
     "|body:VlRtZDF4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4\r\n"
     "|attachments:VlRtZDEvdG1wL1JlcG9ydF8yMDE2XzA1XzAzXzE0XzA3XzA5LnBkZg=="},
    {"long_body_wraps", "127.0.0.1", 25, false, true, "", "", "Weekly",
     "Weekly report for the branch offices in Osaka and Tokyo, all appliances",
     "server:VlRtZDExMjcuMC4wLjE=|port:25|usessl:no|sender:VlRtZDFyZXBvcnRzQGV4YW1wbGUub3Jn"
     "|recipients:VlRtZDFhQGV4YW1wbGUub3JnO2JAZXhhbXBsZS5vcmc=|subject:VlRtZDFXZWVrbHk="
     "|body:VlRtZDFXZWVrbHkgcmVwb3J0IGZvciB0aGUgYnJhbmNoIG9mZmljZXMgaW4gT3Nha2EgYW5kIFRv\r\n"
     "a3lvLCBhbGwgYXBwbGlhbmNlcw=="
     "|attachments:VlRtZDEvdG1wL1JlcG9ydF8yMDE2XzA1XzAzXzE0XzA3XzA5LnBkZg=="},
};

// Turns a case into an e-mail delivery. Sender and receivers are the same for all cases, so
// changing them here means changing each golden string.
CDeliveryConfigItem MailDelivery(const JobCase& c) {
    CDeliveryConfigItem delivery;
    delivery.SetType(kDeliveryTypeEmail);
    delivery.SetSMTPServerAddress(c.server);
    delivery.SetSMTPServerPort(c.port);
    delivery.SetSMTPUseTLS(c.useTls);
    delivery.SetSMTPAnonymousAuth(c.anonymous);
    // EXPECT and not ASSERT, because ASSERT macros return without a value and this function
    // returns the delivery.
    EXPECT_TRUE(delivery.SetSMTPUsername(c.user).IsOk());
    EXPECT_TRUE(delivery.SetSMTPPassword(c.password).IsOk());
    delivery.SetSender("reports@example.org");
    delivery.SetReceivers("a@example.org;b@example.org");
    delivery.SetEmailSubject(c.subject);
    delivery.SetEmailText(c.body);
    return delivery;
}

class JobStringTest : public testing::TestWithParam<JobCase> {};

// The golden text pins the exact format, while parsing it back checks the reader. A round trip
// alone would still pass if builder and parser changed in the same way.
TEST_P(JobStringTest, MatchesGoldenAndReadsBack) {
    const JobCase& c = GetParam();
    const CDeliveryConfigItem delivery = MailDelivery(c);
    const std::string job = BuildMailJobString(delivery, "/tmp/Report_2016_05_03_14_07_09.pdf");
    EXPECT_EQ(job, c.golden);

    MailJob parsed;
    std::string reason;
    // Stops here on failure, since the fields of a job that did not parse mean nothing.
    ASSERT_TRUE(ParseMailJob(job, parsed, reason)) << reason;
    EXPECT_EQ(parsed.server, c.server);
    EXPECT_EQ(parsed.port, c.port);
    EXPECT_EQ(parsed.useTls, c.useTls);
    // The job has no flag for the login; the reader has to tell it from the presence of the user
    // and pwd fields.
    EXPECT_EQ(parsed.withLogin, !c.anonymous);
    // The default was put in when the job was built, so an empty subject does not come back as
    // empty.
    EXPECT_EQ(parsed.subject, *c.subject ? std::string(c.subject) : std::string(kDefaultMailSubject));
    // The line breaks belong to the encoding and must be gone after parsing, also for the body
    // that ends in a full line.
    EXPECT_EQ(parsed.body, c.body);
    EXPECT_EQ(parsed.recipients, (std::vector<std::string>{"a@example.org", "b@example.org"}));
}

// The generator's result becomes part of the test's name, so case names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, JobStringTest, testing::ValuesIn(kJobCases),
                         [](const testing::TestParamInfo<JobCase>& info) { return info.param.name; });

struct BadJobCase {
    const char* name;
    std::string text;
};

// Starts from one valid job and damages it in one respect per case, so each refusal can be traced
// to that change.
TEST(MailJobParse, RejectsMalformedJobs) {
    // Port and TLS keep their defaults, which show up in the job as "port:25" and "usessl:no"; the
    // replacements below depend on those texts.
    MailJobFields good;
    good.server = "127.0.0.1";
    good.sender = "r@example.org";
    good.recipients = "a@example.org";
    good.attachment = "/tmp/r.pdf";
    const std::string valid = BuildMailJob(good);
    // Replaces the first occurrence. If the text is not found, string::replace throws because the
    // position is npos, so a change of format cannot quietly turn a case into the valid job.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = valid;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    MailJobFields noPrefix = good;
    // Ports must lie in 1 to 65535, so 0 and 65536 are the nearest refused values. The fields come
    // in a fixed order, each at most once, and user needs its pwd. A list such as " ; ;" has no
    // recipient once blanks are dropped, and a line break in the sender would start another header
    // line in the message.
    const BadJobCase cases[] = {
        {"empty", ""},
        {"port zero", replaced("port:25", "port:0")},
        {"port too large", replaced("port:25", "port:65536")},
        {"port not decimal", replaced("port:25", "port:2x")},
        {"usessl other", replaced("usessl:no", "usessl:maybe")},
        {"missing body", replaced("|body:" + EncodeMailJobText(""), "")},
        {"order swapped", replaced("port:25|usessl:no", "usessl:no|port:25")},
        {"unknown field", valid + "|extra:" + EncodeMailJobText("")},
        {"repeated field", replaced("|body:", "|body:" + EncodeMailJobText("") + "|body:")},
        {"user without pwd", replaced("|sender:", "|user:" + EncodeMailJobText("u") + "|sender:")},
        {"wrong prefix", replaced(EncodeMailJobText("127.0.0.1"), "MTI3LjAuMC4x")},
        {"server with URL text", replaced(EncodeMailJobText("127.0.0.1"), EncodeMailJobText("evil/path?x"))},
        {"no recipient", replaced(EncodeMailJobText("a@example.org"), EncodeMailJobText(" ; ;"))},
        {"sender with line break", replaced(EncodeMailJobText("r@example.org"), EncodeMailJobText("r@x\r\nBcc: y"))},
        {"trailing bar", valid + "|"},
    };
    for (const BadJobCase& c : cases) {
        // Job and reason are new for each case, so a non-empty reason must come from this very
        // call.
        MailJob job;
        std::string reason;
        EXPECT_FALSE(ParseMailJob(c.text, job, reason)) << c.name;
        EXPECT_FALSE(reason.empty()) << c.name;
    }
    MailJob job;
    std::string reason;
    // The undamaged job has to pass; otherwise the refusals above would prove nothing.
    EXPECT_TRUE(ParseMailJob(valid, job, reason)) << reason;
}

// ---------------------------------------------------------- folder delivery

struct FileCase {
    const char* name;
    // When set, the delivery names no directory and the dispatcher has to find the folder under
    // the user's Documents itself.
    bool useDocumentsFolder;
    const char* filename;
    const char* expectedName;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// The file name is the configured name followed directly by the time stamp, whose own leading
// underscore separates the two. An empty name therefore gives a file that starts with that
// underscore.
const FileCase kFileCases[] = {
    {"named", false, "Weekly", "Weekly_2016_05_03_14_07_09.pdf"},
    {"empty_name", false, "", "_2016_05_03_14_07_09.pdf"},
    {"documents_folder", true, "Weekly", "Weekly_2016_05_03_14_07_09.pdf"},
};

class FileDispatcherTest : public testing::TestWithParam<FileCase> {};

TEST_P(FileDispatcherTest, WritesStampedPdf) {
    const FileCase& c = GetParam();
    TempFolder home;
    std::string folder = home / "out";
    // Optional, so that the environment changes just for the case that needs it and stays changed
    // until the end of the test.
    std::optional<ScopedEnv> homeEnv, configEnv;
    if (c.useDocumentsFolder) {
        homeEnv.emplace("HOME", home.Path());
        // Moved along with HOME, so that the folder settings of the machine running the test do
        // not decide where Documents lies.
        configEnv.emplace("XDG_CONFIG_HOME", home / "config");
        folder = home / "Documents/VeltraneKVTabulon";
    }
    // The folder is made beforehand in each case, because the file to be replaced has to be put
    // into it.
    std::filesystem::create_directories(folder);
    // A file of the same name is replaced.
    testfiles::WriteFile(folder + "/" + c.expectedName, "old");

    CDeliveryConfigItem delivery;
    delivery.SetType(kDeliveryTypeFolder);
    delivery.SetDirectory(c.useDocumentsFolder ? "" : folder.c_str());
    delivery.SetFilename(c.filename);
    // FixedTime stands in for the clock, which makes the stamp in the expected name predictable.
    CFileDocumentDispatcher dispatcher(&delivery, FixedTime);
    PdfDoc pdf;
    dispatcher.ProcessReport(pdf.doc);
    EXPECT_EQ(dispatcher.GetStatus(), 0);

    const std::string path = folder + "/" + c.expectedName;
    // pdfinfo has to accept the result as a PDF, which the three bytes of "old" could not pass, so
    // this also shows that the earlier content was replaced.
    const testutil::ProgramResult info = testutil::RunProgram({"/usr/bin/pdfinfo", path});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Pages:"), std::string::npos);
    EXPECT_EQ(std::filesystem::directory_iterator(folder)->path().filename(), c.expectedName);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileDispatcherTest, testing::ValuesIn(kFileCases),
                         [](const testing::TestParamInfo<FileCase>& info) { return info.param.name; });

// A folder that refuses the report: status 1, the delivery's line and the
// reason (operation, file, strerror) in the log, nothing of the PDF library on
// standard output, and nothing left in the folder: no half-written report,
// no temporary file. Read-only and full folders are small tmpfs mounts in a
// mount namespace of the test's own.
struct FolderFailureCase {
    const char* name;
    const char* tmpfs;      // mount options; "" none
    bool missing;           // the folder does not exist
    bool fill;              // the file system is filled up first
    bool nameIsFolder;      // a folder holds the report's name
    const char* operation;  // the step that failed
    const char* reason;     // strerror
};

void PrintTo(const FolderFailureCase& c, std::ostream* os) { *os << c.name; }

// The report is written under a temporary name and then renamed, so each obstacle stops a
// different step. A missing or read-only folder already refuses the temporary file, a full file
// system refuses its data, and a folder holding the final name is noticed only at the rename.
const FolderFailureCase kFolderFailureCases[] = {
    {"missing_folder", "", true, false, false, "open", "No such file or directory"},
    {"read_only_folder", "ro", false, false, false, "open", "Read-only file system"},
    {"full_file_system", "size=256k", false, true, false, "write", "No space left on device"},
    {"name_taken_by_a_folder", "", false, false, true, "rename", "Is a directory"},
};

class FolderFailureTest : public testing::TestWithParam<FolderFailureCase> {};

// The dispatcher runs inside the sandbox and its status comes back as the exit code. What it left
// in the folder is carried out in a file, because a tmpfs mounted there is not visible from
// outside.
TEST_P(FolderFailureTest, FailsWholeWithItsReason) {
    const FolderFailureCase& c = GetParam();
    TempFolder work;
    const std::string folder = work / "out";
    if (!c.missing) std::filesystem::create_directory(folder);
    const std::string target = folder + "/Weekly_2016_05_03_14_07_09.pdf";
    CapturedLog log;
    CDeliveryConfigItem delivery;
    delivery.SetType(kDeliveryTypeFolder);
    delivery.SetDirectory(folder.c_str());
    delivery.SetFilename("Weekly");

    const mountsandbox::Result run =
        mountsandbox::RunWithTmpfs(folder, c.tmpfs, work / "stdout", [&] {
            // 90 differs from the expected status 1, so a file system that could not be filled
            // fails the test instead of passing for a failed delivery.
            if (c.fill && !mountsandbox::Fill(folder, "filler")) return 90;
            if (c.nameIsFolder) std::filesystem::create_directory(target);
            CFileDocumentDispatcher dispatcher(&delivery, FixedTime);
            PdfDoc pdf;
            dispatcher.ProcessReport(pdf.doc);
            // The listing goes to the work folder, outside the mount and therefore still readable
            // afterwards. The filler is named so that it can be left out.
            testfiles::WriteFile(work / "listing", mountsandbox::Listing(folder, "filler"));
            return dispatcher.GetStatus();
        });
    // Not every system lets a test create such mounts, so their absence skips the case instead of
    // failing it.
    if (!run.mounted) GTEST_SKIP() << "no mount namespace with a tmpfs here";
    EXPECT_EQ(run.exitCode, 1);

    const std::string text = log.Text();
    EXPECT_NE(text.find("ProcessReport: File '" + target + "' for DELIVERY_TYPE=FILE could not be created\n"),
              std::string::npos)
        << text;
    // The temporary file is hidden, carries the report's name plus six random characters, and lies
    // in the target folder itself, which keeps the final rename within one file system. The
    // optional last group allows for a rename message, which also names the destination.
    const std::regex reason("ProcessReport: " + std::string(c.operation) + "\\('" + folder +
                            "/\\.Weekly_2016_05_03_14_07_09\\.pdf\\.[A-Za-z0-9]{6}\\.tmp'\\): " + c.reason +
                            "( \\(to '[^']+'\\))?\n");
    EXPECT_TRUE(std::regex_search(text, reason)) << text;
    // run.out is what reached standard output inside the sandbox; the PDF library's own error text
    // must not be in it.
    EXPECT_EQ(run.out.find("error_no"), std::string::npos) << run.out;
    // Only what was there before.
    EXPECT_EQ(ReadFile(work / "listing"), c.nameIsFolder ? "Weekly_2016_05_03_14_07_09.pdf\n" : "");
    // The dispatcher reports a missing folder and does not create it.
    if (c.missing) { EXPECT_FALSE(std::filesystem::exists(folder)); }
    // The folder that holds the report's name must survive, with nothing moved into it.
    if (c.nameIsFolder) { EXPECT_TRUE(std::filesystem::is_empty(target)); }
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderFailureTest, testing::ValuesIn(kFolderFailureCases),
                         [](const testing::TestParamInfo<FolderFailureCase>& info) { return info.param.name; });

// A status of -1 means that no delivery was attempted, as opposed to 1 for one that failed. Both a
// type that is not a folder delivery and a null delivery end this way, without a crash and without
// a file.
TEST(FileDispatcher, UnusableDeliveryLeavesStatus) {
    TempFolder folder;
    CDeliveryConfigItem delivery;
    delivery.SetType(0);
    delivery.SetDirectory(folder.Path().c_str());
    CFileDocumentDispatcher typeZero(&delivery, FixedTime);
    CFileDocumentDispatcher noDelivery(nullptr, FixedTime);
    PdfDoc pdf;
    typeZero.ProcessReport(pdf.doc);
    noDelivery.ProcessReport(pdf.doc);
    EXPECT_EQ(typeZero.GetStatus(), -1);
    EXPECT_EQ(noDelivery.GetStatus(), -1);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

// ----------------------------------------------------------- e-mail delivery

struct MailCase {
    const char* name;
    // What the fake mail program is told to do at its end: exit with this number, or die from a
    // signal for "KILL".
    const char* fakeExit;
    int expectedStatus;
};

void PrintTo(const MailCase& c, std::ostream* os) { *os << c.name; }

// An exit code is passed on unchanged. Death by a signal becomes 128 plus its number, as in a
// shell, so SIGKILL (9) gives 137.
const MailCase kMailCases[] = {
    {"sent", "0", 0},
    {"program_failed", "3", 3},
    {"killed", "KILL", 128 + 9},
};

class MailDispatcherTest : public testing::TestWithParam<MailCase> {};

TEST_P(MailDispatcherTest, HandsJobToMailProgram) {
    const MailCase& c = GetParam();
    TempFolder work;
    // Kept apart from the work folder so that just the dispatcher writes here and the folder can
    // be expected to be empty at the end.
    TempFolder tmp;
    ScopedEnv tmpEnv("TMPDIR", tmp.Path());
    // The fake program is reached through its environment, because it gets no arguments; these
    // variables tell it where to leave its findings and how to end.
    ScopedEnv recordEnv("FAKE_MAIL_RECORD", work / "record");
    ScopedEnv copyEnv("FAKE_MAIL_COPY", work / "copy");
    ScopedEnv exitEnv("FAKE_MAIL_EXIT", c.fakeExit);
    // Two lines, so that the test notices if only the first or the last one gets into the log.
    const std::string kSaid[] = {"maildelivery: RCPT TO:<b@example.org> refused: 550 5.1.1 Mailbox unavailable",
                                 "maildelivery: RCPT TO:<c@example.org> refused: 450 4.2.0 Greylisted"};
    ScopedEnv stderrEnv("FAKE_MAIL_STDERR", kSaid[0] + "\n" + kSaid[1] + "\n");
    CapturedLog log;

    // The case with a login is used because its job contains a pwd field; with an anonymous one
    // the last check on the log would pass whatever was logged.
    CDeliveryConfigItem delivery = MailDelivery(kJobCases[1]);
    CMailDocumentDispatcher dispatcher(&delivery, FixedTime);
    dispatcher.SetMailProgram(TABULON_FAKE_MAIL);
    PdfDoc pdf;
    dispatcher.ProcessReport(pdf.doc);
    EXPECT_EQ(dispatcher.GetStatus(), c.expectedStatus);

    // No arguments beyond the program's name; the job comes on standard input.
    const std::string record = ReadFile(work / "record");
    // A fatal check, because the next line cuts off exactly these seven characters to get at the
    // job.
    ASSERT_EQ(record.rfind("argc=1\n", 0), 0u);
    const std::string job = record.substr(7);
    MailJob parsed;
    std::string reason;
    ASSERT_TRUE(ParseMailJob(job, parsed, reason)) << reason;
    // The report lies in a folder of its own with a random name, directly under TMPDIR, and keeps
    // a readable file name for the attachment.
    EXPECT_TRUE(std::regex_match(parsed.attachment,
                                 std::regex(tmp.Path() + "/tabulon-mail-[A-Za-z0-9]{6}/Report_2016_05_03_14_07_09\\.pdf")))
        << parsed.attachment;
    // The random path is the one part that cannot be predicted, so it is taken from the parsed job
    // and the whole text is then compared with a freshly built one.
    EXPECT_EQ(job, BuildMailJobString(delivery, parsed.attachment));

    // The file existed while the program ran and held the document.
    EXPECT_EQ(ReadFile(work / "copy"), SavedBytes(pdf.doc, work));
    // Afterwards neither the file nor its folder is left.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));

    const std::string text = log.Text();
    // These lines are expected whatever the outcome: a failed or killed program is also logged as
    // initiated and completed, with its status telling the difference.
    EXPECT_NE(text.find("Preparing email delivery...\n"), std::string::npos);
    EXPECT_NE(text.find("Email delivery has been initiated\n"), std::string::npos);
    EXPECT_NE(text.find("Email delivery completed with status " + std::to_string(c.expectedStatus) + "\n"),
              std::string::npos);
    // What the mail program said is copied into the log, line by line.
    for (const std::string& said : kSaid) EXPECT_NE(text.find(said + "\n"), std::string::npos) << text;
    // The password's encoded field never reaches the log.
    EXPECT_EQ(text.find("pwd:"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, MailDispatcherTest, testing::ValuesIn(kMailCases),
                         [](const testing::TestParamInfo<MailCase>& info) { return info.param.name; });

// A program that cannot be started counts as status 1 with a log line of its own, and the report
// prepared for it must be removed all the same.
TEST(MailDispatcher, MissingProgramIsFailureWithLogLine) {
    TempFolder tmp;
    ScopedEnv tmpEnv("TMPDIR", tmp.Path());
    CapturedLog log;
    CDeliveryConfigItem delivery = MailDelivery(kJobCases[0]);
    CMailDocumentDispatcher dispatcher(&delivery, FixedTime);
    // The path lies in a new, empty folder where nothing creates it, so starting it is bound to
    // fail.
    dispatcher.SetMailProgram(tmp / "no-such-program");
    PdfDoc pdf;
    dispatcher.ProcessReport(pdf.doc);
    EXPECT_EQ(dispatcher.GetStatus(), 1);
    EXPECT_NE(log.Text().find("could not be started"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
}

TEST(MailDispatcher, MissingTemporaryFolderIsFailureWithLogLine) {
    TempFolder work;
    // This folder is never created. The dispatcher has to report that instead of turning to some
    // other place for the report.
    ScopedEnv tmpEnv("TMPDIR", work / "gone");
    CapturedLog log;
    CDeliveryConfigItem delivery = MailDelivery(kJobCases[0]);
    CMailDocumentDispatcher dispatcher(&delivery, FixedTime);
    dispatcher.SetMailProgram(TABULON_FAKE_MAIL);
    PdfDoc pdf;
    dispatcher.ProcessReport(pdf.doc);
    EXPECT_EQ(dispatcher.GetStatus(), 1);
    EXPECT_NE(log.Text().find("no temporary folder"), std::string::npos);
}

// All mail settings are usable and just the type differs, so the type alone must stop the
// delivery: the status stays -1 and nothing remains in the temporary folder.
TEST(MailDispatcher, OtherDeliveryTypeIsNotRun) {
    TempFolder tmp;
    ScopedEnv tmpEnv("TMPDIR", tmp.Path());
    CDeliveryConfigItem delivery = MailDelivery(kJobCases[0]);
    delivery.SetType(kDeliveryTypeFolder);
    CMailDocumentDispatcher dispatcher(&delivery, FixedTime);
    dispatcher.SetMailProgram(TABULON_FAKE_MAIL);
    PdfDoc pdf;
    dispatcher.ProcessReport(pdf.doc);
    EXPECT_EQ(dispatcher.GetStatus(), -1);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
}

struct ReportFileCase {
    const char* name;
    int taken;  // names already there: Report<stamp>.pdf, then -1, -2, ...
    const char* expected;  // null: no name left
};

void PrintTo(const ReportFileCase& c, std::ostream* os) { *os << c.name; }

// There are 200 possible names for one second, the plain one and -1 to -199. With one taken the
// result is -1, with 199 taken just -199 is left, and with 200 the search gives up.
const ReportFileCase kReportFileCases[] = {
    {"free", 0, "Report_2016_05_03_14_07_09.pdf"},
    {"second_in_same_second", 1, "Report_2016_05_03_14_07_09-1.pdf"},
    {"last_name", 199, "Report_2016_05_03_14_07_09-199.pdf"},
    {"all_taken", 200, nullptr},
};

class ReportFileTest : public testing::TestWithParam<ReportFileCase> {};

TEST_P(ReportFileTest, NeverReusesATakenName) {
    const ReportFileCase& c = GetParam();
    TempFolder folder;
    const std::string stamp = FileTimeStamp(FixedTime());
    // Occupies the names in the order in which they are tried, starting with the one without a
    // number.
    for (int n = 0; n < c.taken; ++n) {
        const std::string name = folder / ("Report" + stamp + (n > 0 ? "-" + std::to_string(n) : "") + ".pdf");
        if (n == 0) {
            // A link planted under the first name is not followed.
            ASSERT_EQ(symlink((folder / "target").c_str(), name.c_str()), 0);
        } else {
            testfiles::WriteFile(name, "taken");
        }
    }
    std::string path;
    // On success the caller gets an open descriptor, which it must close, and the chosen path
    // through the last argument; -1 means that no name was free.
    const int fd = CreateReportFile(folder.Path(), stamp, path);
    // The link points to a file that does not exist, so opening through it would have created that
    // file. A dangling link thus has to count as a taken name.
    EXPECT_FALSE(std::filesystem::exists(folder / "target"));
    // With no file created there is nothing more to inspect, so the case ends here.
    if (c.expected == nullptr) {
        EXPECT_EQ(fd, -1);
        return;
    }
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(path, folder / c.expected);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The report must be readable and writable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportFileTest, testing::ValuesIn(kReportFileCases),
                         [](const testing::TestParamInfo<ReportFileCase>& info) { return info.param.name; });

}  // namespace
