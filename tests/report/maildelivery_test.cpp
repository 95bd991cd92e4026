// maildelivery end to end against an SMTP server on 127.0.0.1: plain,
// STARTTLS with login, implicit TLS, and every failure's exit code.

#include "../base/RunProgram.h"
#include "report/MailJob.h"
#include "SmtpPeer.h"
#include "TestFiles.h"
#include "mp2string/Base64.h"
#include "tlspeer/TestPki.h"

#include <gtest/gtest.h>

#include <ostream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>

namespace {

using testfiles::ReadFile;
using testfiles::TempFolder;

const char kPdfBytes[] = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n";

std::string Base64Decoded(const std::string& text) {
    int length = static_cast<int>(text.size());
    std::unique_ptr<unsigned char, decltype(&std::free)> bytes(Base64Decode(text.c_str(), length), &std::free);
    return bytes ? std::string(reinterpret_cast<char*>(bytes.get()), length) : std::string();
}

// The Subject header with its encoded words decoded.
std::string DecodedSubject(const std::string& message) {
    std::smatch header;
    if (!std::regex_search(message, header, std::regex("\r?\nSubject: ([^\r\n]*)"))) return {};
    const std::string value = header[1];
    std::string decoded;
    const std::regex word("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?=");
    bool any = false;
    for (std::sregex_iterator it(value.begin(), value.end(), word), end; it != end; ++it) {
        decoded += Base64Decoded((*it)[1]);
        any = true;
    }
    return any ? decoded : value;
}

// The base64 body of the part that carries `filename`.
std::string Attachment(const std::string& message, const std::string& filename) {
    const size_t at = message.find("filename=\"" + filename + "\"");
    if (at == std::string::npos) return {};
    const size_t body = message.find("\r\n\r\n", at);
    const size_t boundary = message.find("\r\n--", body);
    if (body == std::string::npos || boundary == std::string::npos) return {};
    return Base64Decoded(message.substr(body + 4, boundary - body - 4));
}

int FreeClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

struct Scenario {
    const char* name;
    std::vector<std::string> peerOptions;  // "{cert}" "{key}" stand for the server's files
    tlspeer::ServerCert cert;
    bool useTls;
    bool login;
    const char* password;
    const char* recipients;
    int expectedExit;
    std::vector<std::string> delivered;  // recipients the server accepted; empty: nothing recorded
};

void PrintTo(const Scenario& c, std::ostream* os) { *os << c.name; }

const Scenario kScenarios[] = {
    {"plain_anonymous", {"--mode", "plain"}, tlspeer::ServerCert::kLoopback, false, false, "", "a@example.org;b@example.org;",
     0, {"a@example.org", "b@example.org"}},
    {"starttls_login", {"--mode", "starttls", "--cert", "{cert}", "--key", "{key}", "--auth", "mailer:s3cret|x"},
     tlspeer::ServerCert::kLoopback, true, true, "s3cret|x", "a@example.org; b@example.org", 0,
     {"a@example.org", "b@example.org"}},
    // A login with TLS off still goes over STARTTLS when it is offered.
    {"starttls_login_tls_off", {"--mode", "starttls", "--cert", "{cert}", "--key", "{key}", "--auth", "mailer:pw"},
     tlspeer::ServerCert::kLoopback, false, true, "pw", "a@example.org", 0, {"a@example.org"}},
    {"one_recipient_refused", {"--mode", "plain", "--refuse-rcpt", "b@example.org"}, tlspeer::ServerCert::kLoopback,
     false, false, "", "a@example.org;b@example.org", 0, {"a@example.org"}},
    {"wrong_password", {"--mode", "starttls", "--cert", "{cert}", "--key", "{key}", "--auth", "mailer:pw"},
     tlspeer::ServerCert::kLoopback, true, true, "wrong", "a@example.org", 5, {}},
    // No STARTTLS on offer: the login is not sent in clear.
    {"login_without_tls_refused", {"--mode", "plain", "--auth", "mailer:pw"}, tlspeer::ServerCert::kLoopback, false,
     true, "pw", "a@example.org", 5, {}},
    {"tls_required_not_offered", {"--mode", "plain"}, tlspeer::ServerCert::kLoopback, true, false, "", "a@example.org",
     4, {}},
    {"untrusted_certificate", {"--mode", "starttls", "--cert", "{cert}", "--key", "{key}"},
     tlspeer::ServerCert::kSelfSigned, true, false, "", "a@example.org", 4, {}},
    {"certificate_for_other_name", {"--mode", "starttls", "--cert", "{cert}", "--key", "{key}"},
     tlspeer::ServerCert::kOtherName, true, false, "", "a@example.org", 4, {}},
    {"all_recipients_refused", {"--mode", "plain", "--refuse-rcpt", "a@example.org", "--refuse-rcpt", "b@example.org"},
     tlspeer::ServerCert::kLoopback, false, false, "", "a@example.org;b@example.org", 6, {}},
    {"sender_refused", {"--mode", "plain", "--refuse-sender"}, tlspeer::ServerCert::kLoopback, false, false, "",
     "a@example.org", 6, {}},
    {"data_refused", {"--mode", "plain", "--refuse-data"}, tlspeer::ServerCert::kLoopback, false, false, "",
     "a@example.org", 7, {}},
    {"greeting_refused", {"--mode", "greet421"}, tlspeer::ServerCert::kLoopback, false, false, "", "a@example.org", 3,
     {}},
    {"server_stalls", {"--mode", "stall"}, tlspeer::ServerCert::kLoopback, false, false, "", "a@example.org", 8, {}},
};

class MailDeliveryTest : public testing::TestWithParam<Scenario> {};

TEST_P(MailDeliveryTest, DeliversOrGivesItsExitCode) {
    const Scenario& s = GetParam();
    TempFolder work;
    const tlspeer::CertFiles& files = tlspeer::TestPki().Files(s.cert);
    std::vector<std::string> options;
    for (const std::string& option : s.peerOptions) {
        options.push_back(option == "{cert}" ? files.cert : option == "{key}" ? files.key : option);
    }
    smtptest::SmtpPeer peer(options, work.Path());
    ASSERT_NE(peer.Port(), 0);

    const std::string pdfPath = work / "Report_2016_05_03_14_07_09.pdf";
    const std::string pdf(kPdfBytes, sizeof kPdfBytes - 1);
    testfiles::WriteFile(pdfPath, pdf);
    MailJobFields fields;
    fields.server = "127.0.0.1";
    fields.port = peer.Port();
    fields.useTls = s.useTls;
    fields.withLogin = s.login;
    fields.user = "mailer";
    fields.password = s.password;
    fields.sender = "reports@example.org";
    fields.recipients = s.recipients;
    fields.subject = "週次レポート: 東京とOsakaのファイアウォール、全アプライアンスの統計 (第18週)";
    fields.body = "添付をご覧ください。\nPlease see the attachment.";
    fields.attachment = pdfPath;

    const testutil::ProgramResult result =
        testutil::RunProgram({TABULON_MAILDELIVERY}, {"TABULON_CA_FILE=" + tlspeer::TestPki().caFile,
                                                      "TABULON_MAILDELIVERY_TIMEOUT=3"},
                             BuildMailJob(fields));
    EXPECT_EQ(result.exitCode, s.expectedExit) << result.err;
    // Nothing the job carries is echoed.
    EXPECT_EQ(result.err.find("s3cret"), std::string::npos);
    EXPECT_EQ(result.out, "");

    if (s.delivered.empty()) {
        EXPECT_FALSE(std::filesystem::exists(work / "1.eml"));
        return;
    }
    const std::string message = ReadFile(work / "1.eml");
    EXPECT_EQ(ReadFile(work / "1.from"), "reports@example.org");
    std::string expectedRcpt;
    for (const std::string& r : s.delivered) expectedRcpt += (expectedRcpt.empty() ? "" : "\n") + r;
    EXPECT_EQ(ReadFile(work / "1.rcpt"), expectedRcpt);
    EXPECT_EQ(DecodedSubject(message), fields.subject);
    EXPECT_EQ(Attachment(message, "Report_2016_05_03_14_07_09.pdf"), pdf);
}

INSTANTIATE_TEST_SUITE_P(Cases, MailDeliveryTest, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// Implicit TLS is chosen by the port, so this needs 465 on an address of our
// own; without the right to bind it the case is skipped.
TEST(MailDeliveryImplicitTls, SendsOverSmtps) {
    TempFolder work;
    const tlspeer::CertFiles& files = tlspeer::TestPki().loopback;
    smtptest::SmtpPeer peer({"--mode", "implicit", "--cert", files.cert, "--key", files.key, "--auth", "mailer:pw",
                             "--port", "465"},
                            work.Path());
    if (peer.Port() == 0) GTEST_SKIP() << "cannot listen on 127.0.0.1:465";
    const std::string pdf(kPdfBytes, sizeof kPdfBytes - 1);
    testfiles::WriteFile(work / "Report.pdf", pdf);
    MailJobFields fields;
    fields.server = "127.0.0.1";
    fields.port = 465;
    fields.useTls = true;
    fields.withLogin = true;
    fields.user = "mailer";
    fields.password = "pw";
    fields.sender = "reports@example.org";
    fields.recipients = "a@example.org";
    fields.attachment = work / "Report.pdf";
    const testutil::ProgramResult result = testutil::RunProgram(
        {TABULON_MAILDELIVERY}, {"TABULON_CA_FILE=" + tlspeer::TestPki().caFile}, BuildMailJob(fields));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string message = ReadFile(work / "1.eml");
    EXPECT_EQ(DecodedSubject(message), "Veltrane Tabulon Delivery");
    EXPECT_EQ(Attachment(message, "Report.pdf"), pdf);
}

TEST(MailDeliveryLocalFailures, ExitCodes) {
    TempFolder work;
    testfiles::WriteFile(work / "r.pdf", "%PDF-1.4\n");
    MailJobFields fields;
    fields.server = "127.0.0.1";
    fields.port = FreeClosedPort();
    fields.sender = "reports@example.org";
    fields.recipients = "a@example.org";
    fields.attachment = work / "r.pdf";
    MailJobFields missingFile = fields;
    missingFile.attachment = work / "missing.pdf";
    MailJobFields folderAsFile = fields;
    folderAsFile.attachment = work.Path();
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::string input;
        int expected;
    } cases[] = {
        {"job on the command line", {TABULON_MAILDELIVERY, BuildMailJob(fields)}, "", 1},
        {"bad job string", {TABULON_MAILDELIVERY}, "server:x|port:25", 1},
        {"attachment missing", {TABULON_MAILDELIVERY}, BuildMailJob(missingFile), 2},
        {"attachment is a folder", {TABULON_MAILDELIVERY}, BuildMailJob(folderAsFile), 2},
        {"connection refused", {TABULON_MAILDELIVERY}, BuildMailJob(fields), 3},
    };
    for (const Case& c : cases) {
        const testutil::ProgramResult result = testutil::RunProgram(c.argv, {}, c.input);
        EXPECT_EQ(result.exitCode, c.expected) << c.name << ": " << result.err;
    }
}

}  // namespace
