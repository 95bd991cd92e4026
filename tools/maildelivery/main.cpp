// maildelivery: sends one report by e-mail. The job string (see MailJob.h)
// comes on standard input, never on the command line, because it carries the
// SMTP password. The exit code tells the report program what happened; on
// standard error it names every recipient the server refused and, when the
// mail was not sent, says in one line at which step and with which server
// reply. The report program copies those lines into its log: they never hold
// a credential.

#include "report/MailJob.h"
#include "MailMessage.h"
#include "SmtpTranscript.h"
#include "mp2sslio/SSLLibrary.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum ExitCode : int {
    kSent = 0,
    kBadJob = 1,
    kAttachmentUnreadable = 2,
    kConnectFailed = 3,
    kTlsFailed = 4,
    kAuthFailed = 5,
    kRecipientsRefused = 6,
    kDataRefused = 7,
    kTimedOut = 8,
    kOtherFailure = 9,
};

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kOverallTimeoutSeconds = 300;
constexpr size_t kMaxJobBytes = 1 << 20;
constexpr off_t kMaxAttachmentBytes = 512L << 20;

bool ReadAll(int fd, std::string& out, size_t limit) {
    char buffer[8192];
    while (true) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.append(buffer, static_cast<size_t>(n));
        if (out.size() > limit) return false;
    }
}

bool ReadAttachment(const std::string& path, std::string& bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    const bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxAttachmentBytes &&
                    ReadAll(fd, bytes, static_cast<size_t>(kMaxAttachmentBytes));
    close(fd);
    return ok;
}

// The conversation and when we last sent a line: a reply that never came is
// reported with the time really waited for it.
struct Conversation {
    CSmtpTranscript transcript;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastSent = start;
};

int Trace(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    Conversation& conversation = *static_cast<Conversation*>(user);
    if (type == CURLINFO_HEADER_OUT) {
        conversation.transcript.CommandSent(data, size);
        conversation.lastSent = std::chrono::steady_clock::now();
    } else if (type == CURLINFO_HEADER_IN) {
        conversation.transcript.ReplyReceived(data, size);
    }
    return 0;
}

// Whole seconds from `since` to now, rounded.
long SecondsSince(std::chrono::steady_clock::time_point since) {
    const auto elapsed = std::chrono::steady_clock::now() - since;
    return static_cast<long>(std::chrono::round<std::chrono::seconds>(elapsed).count());
}

int MapResult(CURLcode result, const CSmtpTranscript& transcript, bool loginOverPlainText) {
    if (result == CURLE_OK) return kSent;
    // A server that says it closes the connection: after the greeting that
    // is a dropped connection, whatever libcurl tried next.
    if (transcript.ClosingReply().code != 0) {
        return transcript.ClosingStep() == SmtpStep::kGreeting ? kConnectFailed : kOtherFailure;
    }
    // The message is larger than the server takes.
    if (transcript.Step() == SmtpStep::kMail && transcript.LastReply().code == 552) return kDataRefused;
    switch (result) {
        case CURLE_OPERATION_TIMEDOUT: return kTimedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT: return kConnectFailed;
        case CURLE_USE_SSL_FAILED: return loginOverPlainText ? kAuthFailed : kTlsFailed;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS: return kTlsFailed;
        case CURLE_LOGIN_DENIED: return kAuthFailed;
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING: return kOtherFailure;  // the server went away
        default: break;
    }
    switch (transcript.Step()) {
        case SmtpStep::kGreeting: return kConnectFailed;  // no greeting, or a refusing one
        case SmtpStep::kStartTls: return kTlsFailed;
        case SmtpStep::kAuth: return kAuthFailed;
        case SmtpStep::kMail:
        case SmtpStep::kRcpt: return kRecipientsRefused;
        case SmtpStep::kData:
        case SmtpStep::kEndOfData: return kDataRefused;
        default: return kOtherFailure;
    }
}

std::string Seconds(long n) { return std::to_string(n) + (n == 1 ? " second" : " seconds"); }

// The failure line's text: the step, and the server's reply when it gave one.
// `greetingWait` and `replyWait`: the seconds we waited for the greeting
// (from the start) and for the reply to the last line we sent.
std::string FailureText(CURLcode result, const CSmtpTranscript& transcript, const MailJob& job, long greetingWait,
                        long replyWait, const char* curlText) {
    if (transcript.ClosingReply().code != 0) {
        return std::string(SmtpStepName(transcript.ClosingStep())) + " failed: " +
               transcript.ClosingReply().Describe() + " (the server closed the connection)";
    }
    const SmtpReply& reply = transcript.LastReply();
    const SmtpStep step = transcript.Step();
    if (result == CURLE_OPERATION_TIMEDOUT) {
        if (!transcript.AnyReply()) {
            std::string text =
                "no greeting from " + job.server + ":" + std::to_string(job.port) + " within " + Seconds(greetingWait);
            if (job.useTls || job.port == 465) {
                text += "; implicit TLS (SMTPS) is used on port 465 only, with TLS on; other ports start in plain "
                        "text and switch to TLS with STARTTLS";
            }
            return text;
        }
        return std::string(SmtpStepName(step)) + " failed: no reply within " + Seconds(replyWait);
    }
    if (reply.code >= 400 && transcript.LastReplyStep() == step) {
        return std::string(SmtpStepName(step)) + " failed: " + reply.Describe();
    }
    if (result == CURLE_USE_SSL_FAILED) {
        return std::string("STARTTLS failed: the server does not offer STARTTLS") +
               (job.withLogin ? "; a login is never sent without TLS" : "");
    }
    if (result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_CONNECT) {
        return std::string("connect failed: ") + curlText;
    }
    switch (result) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS: return std::string("TLS failed: ") + curlText;
        default: break;
    }
    return std::string(SmtpStepName(step)) + " failed: " + curlText;
}

long TimeLimit() {
    // Tests shorten the overall limit; nothing raises it.
    const char* text = std::getenv("TABULON_MAILDELIVERY_TIMEOUT");
    if (text != nullptr) {
        const long seconds = std::strtol(text, nullptr, 10);
        if (seconds >= 1 && seconds < kOverallTimeoutSeconds) return seconds;
    }
    return kOverallTimeoutSeconds;
}

int Send(const MailJob& job, const std::string& attachment) {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return kOtherFailure;

    const bool implicitTls = job.useTls && job.port == 465;
    const bool ipv6 = job.server.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + job.server + "]" : job.server;
    const std::string url = (implicitTls ? "smtps://" : "smtp://") + host + ":" + std::to_string(job.port);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // A login is never sent in clear and never over TLS that is not
    // verified: without it the mail is not sent at all. Without a login and
    // with TLS off, STARTTLS is still used where it is offered, with the
    // certificate unchecked: that guards against passive reading and is never
    // worse than the plain text the user chose.
    const bool opportunistic = !job.useTls && !job.withLogin;
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(opportunistic ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, opportunistic ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, opportunistic ? 0L : 2L);
    if (const char* caFile = std::getenv("TABULON_CA_FILE"); caFile != nullptr && *caFile != '\0') {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile);
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    const long timeLimit = TimeLimit();
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeLimit);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (job.withLogin) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, job.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, job.password.c_str());
    }
    const std::string from = "<" + job.sender + ">";
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_slist* recipients = nullptr;
    for (const std::string& recipient : job.recipients) {
        recipients = curl_slist_append(recipients, ("<" + recipient + ">").c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    // One refused recipient does not stop the others.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);

    curl_slist* headers = nullptr;
    for (const std::string& header : BuildMessageHeaders(job)) headers = curl_slist_append(headers, header.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    curl_mime* mime = curl_mime_init(curl);
    curl_mimepart* text = curl_mime_addpart(mime);
    curl_mime_data(text, job.body.data(), job.body.size());
    curl_mime_type(text, "text/plain; charset=UTF-8");
    curl_mime_encoder(text, "base64");
    curl_mimepart* file = curl_mime_addpart(mime);
    curl_mime_data(file, attachment.data(), attachment.size());
    // Our own Content-Type and Content-Disposition lines: libcurl would put a
    // non-ASCII name raw into them.
    curl_slist* fileHeaders = nullptr;
    for (const std::string& header : AttachmentHeaders(AttachmentName(job.attachment))) {
        fileHeaders = curl_slist_append(fileHeaders, header.c_str());
    }
    curl_mime_headers(file, fileHeaders, 1);
    curl_mime_encoder(file, "base64");
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);

    Conversation conversation;
    const CSmtpTranscript& transcript = conversation.transcript;
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, Trace);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &conversation);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);

    char errorText[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    conversation.start = conversation.lastSent = std::chrono::steady_clock::now();
    const CURLcode result = curl_easy_perform(curl);
    const long greetingWait = SecondsSince(conversation.start);
    const long replyWait = SecondsSince(conversation.lastSent);
    if (opportunistic && transcript.StartTlsDone()) {
        std::fprintf(stderr,
                     "maildelivery: TLS is off for this delivery, but the server offered STARTTLS: it is used "
                     "without checking the server's certificate (protects against passive reading only)\n");
    }
    // Who did not get the mail, with the server's reason; the mail still
    // counts as sent when anyone took it.
    for (const SmtpRefusal& refusal : transcript.Refusals()) {
        std::fprintf(stderr, "maildelivery: RCPT TO:%s refused: %s\n", refusal.address.c_str(),
                     refusal.reply.Describe().c_str());
    }
    const int code = MapResult(result, transcript, job.withLogin && !job.useTls);
    if (code != kSent) {
        const std::string why = FailureText(result, transcript, job, greetingWait, replyWait,
                                            errorText[0] != '\0' ? errorText : curl_easy_strerror(result));
        std::fprintf(stderr, "maildelivery: not sent (%d): %s\n", code, why.c_str());
    }
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    return code;
}

}  // namespace

int main(int argc, char**) {
    // libcurl's TLS runs on the same OpenSSL: FIPS=enforce without a FIPS
    // provider ends the program here with exit code 1, before the job is read.
    InitSSLLibrary();
    if (argc > 1) {
        std::fprintf(stderr, "maildelivery: the job string is read from standard input; no arguments are taken\n");
        return kBadJob;
    }
    std::string text;
    if (!ReadAll(STDIN_FILENO, text, kMaxJobBytes)) {
        std::fprintf(stderr, "maildelivery: cannot read the job string\n");
        return kBadJob;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    MailJob job;
    std::string reason;
    if (!ParseMailJob(text, job, reason)) {
        std::fprintf(stderr, "maildelivery: bad job string: %s\n", reason.c_str());
        return kBadJob;
    }
    std::string attachment;
    if (!ReadAttachment(job.attachment, attachment)) {
        std::fprintf(stderr, "maildelivery: attachment unreadable\n");
        return kAttachmentUnreadable;
    }
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return kOtherFailure;
    const int code = Send(job, attachment);
    curl_global_cleanup();
    return code;
}
