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
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>

namespace {

using testfiles::ReadFile;
using testfiles::TempFolder;

// Holds bytes above 0x7f and bare line feeds, which would be damaged if the attachment travelled
// as text. Users take sizeof less 1 to leave out the terminating zero.
const char kPdfBytes[] = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n";

// `length` goes in as the size of the text and is used afterwards as the number of decoded bytes,
// so the decode must run before the string is built. The buffer is released with free, and a null
// result becomes an empty string.
std::string Base64Decoded(const std::string& text) {
    int length = static_cast<int>(text.size());
    std::unique_ptr<unsigned char, decltype(&std::free)> bytes(Base64Decode(text.c_str(), length), &std::free);
    return bytes ? std::string(reinterpret_cast<char*>(bytes.get()), length) : std::string();
}

// The header `name` as it stands in the message, folds and all (CRLF kept).
std::string RawHeader(const std::string& message, const std::string& name) {
    // The leading line feed ties the match to the start of a line, so "Subject" is not found
    // inside a longer header name. It also means that the header needs a line before it.
    const size_t at = message.find("\n" + name + ": ");
    if (at == std::string::npos) return {};
    size_t end = at + 1;
    while (true) {
        end = message.find('\n', end);
        // A line feed followed by a blank or a tab is a fold, and the header goes on; anything
        // else ends it. For "Subject: a\r\n b\r\nTo: c" the loop passes the first line feed and
        // stops at the second.
        if (end == std::string::npos || end + 1 >= message.size() || (message[end + 1] != ' ' && message[end + 1] != '\t')) break;
        ++end;
    }
    std::string header = message.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    // The cut is made before the line feed, which leaves the carriage return of the last line to
    // remove.
    if (!header.empty() && header.back() == '\r') header.pop_back();
    return header;
}

// Removes just the line breaks and keeps the blank that starts each continuation line, so "a\r\n
// b" becomes "a b".
std::string Unfolded(std::string text) {
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 2);
    return text;
}

// The Subject header, unfolded, with its encoded words decoded.
std::string DecodedSubject(const std::string& message) {
    const std::string header = RawHeader(message, "Subject");
    if (header.empty()) return {};
    // The iterators below point into `value`, so it has to be a named string that outlives the
    // loop.
    const std::string value = Unfolded(header.substr(std::strlen("Subject: ")));
    std::string decoded;
    const std::regex word("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?=");
    bool any = false;
    // Only the matches are joined, so the blanks between neighbouring encoded words vanish, as RFC
    // 2047 asks. Each word is a complete base64 text and is decoded by itself.
    for (std::sregex_iterator it(value.begin(), value.end(), word), end; it != end; ++it) {
        decoded += Base64Decoded((*it)[1]);
        any = true;
    }
    // A subject without encoded words comes back as it was sent, which the plain ASCII subject of
    // the SMTPS test relies on.
    return any ? decoded : value;
}

// The base64 body of the part that carries `filename` (as it stands in the
// Content-Disposition line).
std::string Attachment(const std::string& message, const std::string& filename) {
    const size_t at = message.find("filename=\"" + filename + "\"");
    if (at == std::string::npos) return {};
    // The first blank line after the file name ends the part's headers. If there is none, the
    // search below starts at npos and finds nothing either, so one check covers both.
    const size_t body = message.find("\r\n\r\n", at);
    // Base64 has no dash, so a line that starts with two dashes can only be the boundary.
    const size_t boundary = message.find("\r\n--", body);
    if (body == std::string::npos || boundary == std::string::npos) return {};
    return Base64Decoded(message.substr(body + 4, boundary - body - 4));
}

// Binding to port 0 lets the system choose a free port, and getsockname tells which. The socket is
// closed without ever listening, so a connection to that port is refused.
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

// One row of the table: peerOptions and cert set up the server, useTls to recipients go into the
// job, and the rest is what must come out.
struct Scenario {
    const char* name;
    std::vector<std::string> peerOptions;  // "{cert}" "{key}" stand for the server's files
    tlspeer::ServerCert cert;
    bool useTls;
    bool login;
    const char* password;
    const char* recipients;
    // In these tests 1 is a job that cannot be read, 2 the attachment, 3 no connection or a
    // refused greeting, 4 TLS, 5 the login, 6 sender or recipients refused, 7 the message refused,
    // 8 a timeout and 9 a connection closed by the server.
    int expectedExit;
    std::vector<std::string> delivered;  // recipients the server accepted; empty: nothing recorded
    std::vector<std::string> says;       // lines on standard error (after "maildelivery: "); none when empty
};

// GoogleTest finds this by argument type and prints the scenario's name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const Scenario& c, std::ostream* os) { *os << c.name; }

using tlspeer::ServerCert;
// Has to stand before kScenarios: objects of one source file are initialised in order, and the
// table copies this list while it is being built.
const std::vector<std::string> kStartTls = {"--mode", "starttls", "--cert", "{cert}", "--key", "{key}"};
// Takes `options` by value, so the shared list stays as it is for the next scenario.
std::vector<std::string> With(std::vector<std::string> options, const std::vector<std::string>& more) {
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

// Expected whenever TLS is off, there is no login and STARTTLS is offered, even if the certificate
// would have verified. With a login the certificate is checked, and this line must not appear.
const char kUncheckedTls[] =
    "TLS is off for this delivery, but the server offered STARTTLS: it is used without checking the server's "
    "certificate (protects against passive reading only)";

// The first rows also cover parsing: a trailing ';' adds no recipient, a blank after ';' is
// dropped, and the password "s3cret|x" contains the character that separates fields in a job. One
// accepted recipient is enough for exit code 0, with the refusals reported. If all are refused,
// the final line repeats the last reply. A 421 at RCPT ends the delivery with 9 even when an
// earlier recipient was accepted. At MAIL, 552 counts as a refused message (7) and 550 as a
// refused sender (6).
const Scenario kScenarios[] = {
    {"plain_anonymous", {"--mode", "plain"}, ServerCert::kLoopback, false, false, "", "a@example.org;b@example.org;",
     0, {"a@example.org", "b@example.org"}, {}},
    {"starttls_login", With(kStartTls, {"--auth", "mailer:s3cret|x"}), ServerCert::kLoopback, true, true, "s3cret|x",
     "a@example.org; b@example.org", 0, {"a@example.org", "b@example.org"}, {}},
    // A login with TLS off still goes over STARTTLS when it is offered.
    {"starttls_login_tls_off", With(kStartTls, {"--auth", "mailer:pw"}), ServerCert::kLoopback, false, true, "pw",
     "a@example.org", 0, {"a@example.org"}, {}},
    // TLS off and no login: STARTTLS is used even with a certificate nobody
    // vouches for, and the program says so.
    {"starttls_untrusted_anonymous_tls_off", kStartTls, ServerCert::kSelfSigned, false, false, "", "a@example.org", 0,
     {"a@example.org"}, {kUncheckedTls}},
    {"starttls_other_name_anonymous_tls_off", kStartTls, ServerCert::kOtherName, false, false, "", "a@example.org",
     0, {"a@example.org"}, {kUncheckedTls}},
    {"starttls_trusted_anonymous_tls_off", kStartTls, ServerCert::kLoopback, false, false, "", "a@example.org", 0,
     {"a@example.org"}, {kUncheckedTls}},
    // With a login the certificate must verify, whatever the TLS switch says.
    {"starttls_untrusted_login_tls_off", With(kStartTls, {"--auth", "mailer:pw"}), ServerCert::kSelfSigned, false,
     true, "pw", "a@example.org", 4, {}, {}},
    {"one_recipient_refused", {"--mode", "plain", "--refuse-rcpt", "b@example.org"}, ServerCert::kLoopback, false,
     false, "", "a@example.org;b@example.org", 0, {"a@example.org"},
     {"RCPT TO:<b@example.org> refused: 550 5.1.1 Mailbox unavailable"}},
    {"refused_and_greylisted",
     {"--mode", "plain", "--refuse-rcpt", "b@example.org", "--defer-rcpt", "c@example.org"}, ServerCert::kLoopback,
     false, false, "", "b@example.org;a@example.org;c@example.org", 0, {"a@example.org"},
     {"RCPT TO:<b@example.org> refused: 550 5.1.1 Mailbox unavailable",
      "RCPT TO:<c@example.org> refused: 450 4.2.0 Greylisted, try again later"}},
    {"wrong_password", With(kStartTls, {"--auth", "mailer:pw"}), ServerCert::kLoopback, true, true, "wrong",
     "a@example.org", 5, {}, {"not sent (5): AUTH failed: 535 5.7.8 Authentication credentials invalid"}},
    // No STARTTLS on offer: the login is not sent in clear.
    {"login_without_tls_refused", {"--mode", "plain", "--auth", "mailer:pw"}, ServerCert::kLoopback, false, true,
     "pw", "a@example.org", 5, {},
     {"not sent (5): STARTTLS failed: the server does not offer STARTTLS; a login is never sent without TLS"}},
    {"tls_required_not_offered", {"--mode", "plain"}, ServerCert::kLoopback, true, false, "", "a@example.org", 4, {},
     {"not sent (4): STARTTLS failed: the server does not offer STARTTLS"}},
    {"untrusted_certificate", kStartTls, ServerCert::kSelfSigned, true, false, "", "a@example.org", 4, {},
     {"not sent (4): TLS failed: "}},
    {"certificate_for_other_name", kStartTls, ServerCert::kOtherName, true, false, "", "a@example.org", 4, {}, {}},
    {"all_recipients_refused",
     {"--mode", "plain", "--refuse-rcpt", "a@example.org", "--defer-rcpt", "b@example.org"}, ServerCert::kLoopback,
     false, false, "", "a@example.org;b@example.org", 6, {},
     {"RCPT TO:<a@example.org> refused: 550 5.1.1 Mailbox unavailable",
      "RCPT TO:<b@example.org> refused: 450 4.2.0 Greylisted, try again later",
      "not sent (6): RCPT failed: 450 4.2.0 Greylisted, try again later"}},
    {"sender_refused", {"--mode", "plain", "--refuse-sender"}, ServerCert::kLoopback, false, false, "",
     "a@example.org", 6, {}, {"not sent (6): MAIL failed: 550 5.7.1 Sender refused"}},
    // A message larger than the server takes is a refused message, not a
    // refused sender.
    {"size_limit_at_mail", {"--mode", "plain", "--max-size", "1000"}, ServerCert::kLoopback, false, false, "",
     "a@example.org", 7, {}, {"not sent (7): MAIL failed: 552 Error: message size exceeds fixed maximum message size"}},
    {"data_refused", {"--mode", "plain", "--refuse-data"}, ServerCert::kLoopback, false, false, "", "a@example.org", 7,
     {}, {"not sent (7): end of data failed: 554 5.6.0 Message refused"}},
    // The server shuts down after a RCPT: its reply is what the user reads.
    {"closed_after_last_rcpt", {"--mode", "plain", "--close-at-rcpt", "b@example.org"}, ServerCert::kLoopback, false,
     false, "", "a@example.org;b@example.org", 9, {},
     {"RCPT TO:<b@example.org> refused: 421 4.3.2 Service shutting down",
      "not sent (9): RCPT failed: 421 4.3.2 Service shutting down (the server closed the connection)"}},
    {"closed_after_first_rcpt", {"--mode", "plain", "--close-at-rcpt", "a@example.org"}, ServerCert::kLoopback,
     false, false, "", "a@example.org;b@example.org", 9, {},
     {"not sent (9): RCPT failed: 421 4.3.2 Service shutting down (the server closed the connection)"}},
    {"greeting_refused", {"--mode", "greet421"}, ServerCert::kLoopback, false, false, "", "a@example.org", 3, {},
     {"not sent (3): greeting failed: 421 4.3.2 Service not available (the server closed the connection)"}},
    {"server_stalls", {"--mode", "stall"}, ServerCert::kLoopback, false, false, "", "a@example.org", 8, {},
     {"not sent (8): no greeting from 127.0.0.1:{port} within 3 seconds"}},
    // The greeting took 2 of the 3 seconds: the text gives the second really
    // waited for the EHLO reply, not the whole limit.
    {"server_stalls_after_greeting", {"--mode", "greet-then-stall", "--greeting-delay", "2"}, ServerCert::kLoopback,
     false, false, "", "a@example.org", 8, {}, {"not sent (8): EHLO failed: no reply within 1 second"}},
    // TLS on a port other than 465 means STARTTLS: an SMTPS server there
    // never greets, and the text says why.
    {"implicit_tls_server_on_other_port", {"--mode", "implicit", "--cert", "{cert}", "--key", "{key}"},
     ServerCert::kLoopback, true, false, "", "a@example.org", 8, {},
     {"not sent (8): no greeting from 127.0.0.1:{port} within 3 seconds; implicit TLS (SMTPS) is used on port 465 "
      "only, with TLS on; other ports start in plain text and switch to TLS with STARTTLS"}},
};

class MailDeliveryTest : public testing::TestWithParam<Scenario> {};

TEST_P(MailDeliveryTest, DeliversOrGivesItsExitCode) {
    const Scenario& s = GetParam();
    TempFolder work;
    const tlspeer::CertFiles& files = tlspeer::TestPki().Files(s.cert);
    std::vector<std::string> options;
    for (const std::string& option : s.peerOptions) {
        // The placeholders can be filled in only here, once the scenario's certificate is known;
        // other options pass through unchanged.
        options.push_back(option == "{cert}" ? files.cert : option == "{key}" ? files.key : option);
    }
    // Declared after `work`, so it is destroyed first and the folder still exists while the server
    // ends. The server writes what it accepts into that folder.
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
    // Long enough to be folded over many lines.
    fields.subject.clear();
    // Adds 22 sentences that differ in their week number, 18 to 39, so a lost, repeated or swapped
    // piece shows up in the comparison.
    for (int week = 18; week < 40; ++week) {
        fields.subject += "週次レポート: 東京とOsakaのファイアウォール、全アプライアンスの統計 (第" + std::to_string(week) + "週) ";
    }
    fields.body = "添付をご覧ください。\nPlease see the attachment.";
    fields.attachment = pdfPath;

    // The job goes in through standard input. The limit of 3 seconds is tied to the expected
    // texts: "within 3 seconds" repeats it, and a greeting delayed by 2 seconds leaves the "1
    // second" of the EHLO case. Changing it means changing those rows as well. The CA file is what
    // lets the loopback certificate verify.
    const testutil::ProgramResult result =
        testutil::RunProgram({TABULON_MAILDELIVERY}, {"TABULON_CA_FILE=" + tlspeer::TestPki().caFile,
                                                      "TABULON_MAILDELIVERY_TIMEOUT=3"},
                             BuildMailJob(fields));
    EXPECT_EQ(result.exitCode, s.expectedExit) << result.err;
    // Nothing the job carries is echoed.
    EXPECT_EQ(result.err.find("s3cret"), std::string::npos);
    // When the server closes the connection, the expected lines quote its last reply; this wording
    // must not turn up in any scenario.
    EXPECT_EQ(result.err.find("response reading failed"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    // A copy, because the placeholder is replaced in it; the port is known only after the server
    // has started.
    for (std::string line : s.says) {
        if (const size_t at = line.find("{port}"); at != std::string::npos) {
            line.replace(at, 6, std::to_string(peer.Port()));
        }
        // A line ending in a blank is a prefix; any other is the whole line.
        const std::string expected = "maildelivery: " + line + (line.back() == ' ' ? "" : "\n");
        // Each text may stand anywhere in the output, so other lines can come before or after it.
        // The added line feed is what makes a full line match to its end.
        EXPECT_NE(result.err.find(expected), std::string::npos) << line << "\n" << result.err;
    }
    // A delivery without anything to report must be silent. A failing scenario with an empty list
    // is held to the check below instead.
    if (s.expectedExit == 0 && s.says.empty()) { EXPECT_EQ(result.err, ""); }
    // A failure is said in exactly one line that starts the same way.
    const size_t notSent = result.err.find("maildelivery: not sent (" + std::to_string(s.expectedExit) + "): ");
    // Works in both directions: a failure must name its own exit code in the line, and a success
    // must not have such a line with 0.
    EXPECT_EQ(notSent != std::string::npos, s.expectedExit != 0) << result.err;

    // The server must not have stored a message, so there are no files for the checks below to
    // read.
    if (s.delivered.empty()) {
        EXPECT_FALSE(std::filesystem::exists(work / "1.eml"));
        return;
    }
    const std::string message = ReadFile(work / "1.eml");
    // The server numbers accepted messages from 1 and writes the sender, the recipients and the
    // message to files of the same number.
    EXPECT_EQ(ReadFile(work / "1.from"), "reports@example.org");
    std::string expectedRcpt;
    for (const std::string& r : s.delivered) expectedRcpt += (expectedRcpt.empty() ? "" : "\n") + r;
    EXPECT_EQ(ReadFile(work / "1.rcpt"), expectedRcpt);
    EXPECT_EQ(DecodedSubject(message), fields.subject);
    EXPECT_EQ(Attachment(message, "Report_2016_05_03_14_07_09.pdf"), pdf);
}

// The scenario's name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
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
    // Port 0 means that the server could not listen. In the other tests that is a failure, here it
    // is expected for an ordinary user.
    if (peer.Port() == 0) GTEST_SKIP() << "cannot listen on 127.0.0.1:465";
    const std::string pdf(kPdfBytes, sizeof kPdfBytes - 1);
    testfiles::WriteFile(work / "Report.pdf", pdf);
    MailJobFields fields;
    fields.server = "127.0.0.1";
    // Port 465 together with useTls selects TLS from the first byte; the same server mode on
    // another port ends in a timeout in the scenarios above.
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
    // The job sets no subject, so this is the default text that a message carries then.
    EXPECT_EQ(DecodedSubject(message), "Veltrane Tabulon Delivery");
    EXPECT_EQ(Attachment(message, "Report.pdf"), pdf);
}

// Sets neither TLS nor a login, which suits a server in plain mode that offers no STARTTLS. The
// callers vary the port and the attachment.
MailJobFields PlainJob(int port, const std::string& attachment) {
    MailJobFields fields;
    fields.server = "127.0.0.1";
    fields.port = port;
    fields.sender = "reports@example.org";
    fields.recipients = "a@example.org";
    fields.attachment = attachment;
    return fields;
}

// A name that is not ASCII goes out in RFC 2231 form with an ASCII fallback;
// the whole message stays 7-bit.
TEST(MailDeliveryAttachmentName, NonAsciiNameIsEncoded) {
    TempFolder work;
    smtptest::SmtpPeer peer({"--mode", "plain"}, work.Path());
    ASSERT_NE(peer.Port(), 0);
    const std::string pdf(kPdfBytes, sizeof kPdfBytes - 1);
    testfiles::WriteFile(work / "週報 Größe.pdf", pdf);
    const testutil::ProgramResult result =
        testutil::RunProgram({TABULON_MAILDELIVERY}, {}, BuildMailJob(PlainJob(peer.Port(), work / "週報 Größe.pdf")));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string message = ReadFile(work / "1.eml");
    // The loop variable must be unsigned: where char is signed, a byte above 0x7f would be
    // negative and pass the comparison.
    for (unsigned char c : message) ASSERT_LT(c, 0x80) << "8-bit byte in the message";
    // The fallback has one underscore per character, not per byte: the two Japanese characters
    // take three bytes each in UTF-8 but give "__", and so do "ö" and "ß". The blank stays.
    EXPECT_NE(message.find("name=\"__ Gr__e.pdf\""), std::string::npos) << message.substr(0, 2000);
    // The extended form percent-encodes the UTF-8 bytes: the first character is E9 80 B1, the
    // blank is 20 and "ö" is C3 B6.
    EXPECT_NE(message.find("name*=UTF-8''%E9%80%B1%E5%A0%B1%20Gr%C3%B6%C3%9Fe.pdf"), std::string::npos);
    EXPECT_NE(message.find("filename*=UTF-8''%E9%80%B1%E5%A0%B1%20Gr%C3%B6%C3%9Fe.pdf"), std::string::npos);
    // The part is looked up by its fallback name, because Attachment searches for the plain quoted
    // file name.
    EXPECT_EQ(Attachment(message, "__ Gr__e.pdf"), pdf);
}

// FIPS=enforce where no FIPS provider is installed: OpenSSL's errors and exit
// code 1 before the job is read; other values send as usual.
TEST(MailDeliveryFips, EnforceWithoutProviderEndsBeforeTheJob) {
    TempFolder work;
    smtptest::SmtpPeer peer({"--mode", "plain"}, work.Path());
    ASSERT_NE(peer.Port(), 0);
    testfiles::WriteFile(work / "r.pdf", "%PDF-1.4\n");
    struct Case {
        const char* environment;  // "FIPS=..." or "FIPS" to unset
        int exitCode;
    } cases[] = {{"FIPS=enforce", 1}, {"FIPS=off", 0}, {"FIPS=", 0}, {"FIPS", 0}};
    // One server takes all the jobs and numbers its files on, so this count is also the number of
    // the newest message.
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        const testutil::ProgramResult result =
            testutil::RunProgram({TABULON_MAILDELIVERY}, {c.environment}, BuildMailJob(PlainJob(peer.Port(), work / "r.pdf")));
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (c.exitCode == 1) {
            EXPECT_NE(result.err.find(":error:"), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("fips"), std::string::npos) << result.err;
            // The program must end before it writes a line of its own; only OpenSSL's errors may
            // be there.
            EXPECT_EQ(result.err.find("maildelivery"), std::string::npos) << result.err;
        } else {
            ++sent;
        }
        // No file may exist beyond the count: after "enforce" there is no 1.eml, after "off" there
        // is 1.eml but no 2.eml.
        EXPECT_EQ(std::filesystem::exists(work / (std::to_string(sent + 1) + ".eml")), false);
        if (sent > 0) { EXPECT_TRUE(std::filesystem::exists(work / (std::to_string(sent) + ".eml"))); }
    }
}

TEST(MailDeliveryLocalFailures, ExitCodes) {
    TempFolder work;
    testfiles::WriteFile(work / "r.pdf", "%PDF-1.4\n");
    MailJobFields fields;
    fields.server = "127.0.0.1";
    // Nothing listens here, so a job that gets as far as connecting ends with 3.
    fields.port = FreeClosedPort();
    fields.sender = "reports@example.org";
    fields.recipients = "a@example.org";
    fields.attachment = work / "r.pdf";
    // Copies of the good job with just the attachment changed. They name the same closed port but
    // must end with 2, which shows that the attachment is checked before the connection is tried.
    MailJobFields missingFile = fields;
    missingFile.attachment = work / "missing.pdf";
    MailJobFields folderAsFile = fields;
    folderAsFile.attachment = work.Path();
    // The first case passes a valid job as an argument and nothing on standard input: it must be
    // refused with 1 and not be delivered from there.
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
