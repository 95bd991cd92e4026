// The mail program's job-string parser: any bytes on standard input.

#include "report/MailJob.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    MailJob job;
    std::string reason;
    if (ParseMailJob(text, job, reason)) {
        // A job that parses builds again into one that parses the same way.
        MailJobFields fields{job.server, job.port, job.useTls, job.withLogin, job.user, job.password, job.sender,
                             "", job.subject, job.body, job.attachment};
        for (const std::string& r : job.recipients) fields.recipients += r + ";";
        MailJob again;
        if (!ParseMailJob(BuildMailJob(fields), again, reason) || again.recipients != job.recipients ||
            again.subject != (job.subject.empty() ? std::string(kDefaultMailSubject) : job.subject) || again.attachment != job.attachment) {
            __builtin_trap();
        }
    }
    return 0;
}
