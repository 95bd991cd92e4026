// maildelivery: sends one report by e-mail. The job string (see MailJob.h)
// comes on standard input, never on the command line, because it carries the
// SMTP password. The exit code tells the report program what happened.

#include "report/MailJob.h"
#include "MailMessage.h"
#include "mp2sslio/SSLLibrary.h"

#include <curl/curl.h>

#include <cerrno>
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

// Which SMTP command was sent last, from curl's trace of what it wrote.
enum class Stage { kNone, kGreeting, kStartTls, kAuth, kMail, kRcpt, kData, kBody };

int Trace(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    if (type != CURLINFO_HEADER_OUT) return 0;
    Stage& stage = *static_cast<Stage*>(user);
    const std::string line(data, size < 16 ? size : 16);
    auto starts = [&](const char* word) { return line.compare(0, std::strlen(word), word) == 0; };
    if (starts("EHLO") || starts("HELO")) stage = Stage::kGreeting;
    else if (starts("STARTTLS")) stage = Stage::kStartTls;
    else if (starts("AUTH")) stage = Stage::kAuth;
    else if (starts("MAIL FROM")) stage = Stage::kMail;
    else if (starts("RCPT TO")) stage = Stage::kRcpt;
    else if (starts("DATA")) stage = Stage::kData;
    else if (stage == Stage::kData || stage == Stage::kBody) stage = Stage::kBody;
    // The AUTH line is not kept: it may carry the password.
    return 0;
}

int MapResult(CURLcode result, Stage stage, bool loginOverPlainText) {
    switch (result) {
        case CURLE_OK: return kSent;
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
    switch (stage) {
        case Stage::kNone: return kConnectFailed;  // no greeting, or a refusing one
        case Stage::kStartTls: return kTlsFailed;
        case Stage::kAuth: return kAuthFailed;
        case Stage::kMail:
        case Stage::kRcpt: return kRecipientsRefused;
        case Stage::kData:
        case Stage::kBody: return kDataRefused;
        default: return kOtherFailure;
    }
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
    // A login is never sent in clear: without TLS on the server's side the
    // mail is not sent at all.
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     static_cast<long>(job.useTls || job.withLogin ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* caFile = std::getenv("TABULON_CA_FILE"); caFile != nullptr && *caFile != '\0') {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile);
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, TimeLimit());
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
    curl_mime_type(file, "application/pdf");
    curl_mime_filename(file, AttachmentName(job.attachment).c_str());
    curl_mime_encoder(file, "base64");
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);

    Stage stage = Stage::kNone;
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, Trace);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &stage);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);

    char errorText[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode result = curl_easy_perform(curl);
    const int code = MapResult(result, stage, job.withLogin && !job.useTls);
    if (code != kSent) {
        std::fprintf(stderr, "maildelivery: not sent (%d): %s\n", code,
                     errorText[0] != '\0' ? errorText : curl_easy_strerror(result));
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
