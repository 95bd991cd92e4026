/*
 * Sends the finished PDF by e-mail through a separate mail program. ProcessReport writes the
 * document into a temporary folder of its own, packs the delivery settings and the file's path
 * into a job string, gives that to the program on its standard input and takes over its exit
 * status. Each step runs only when the one before it worked, and an early end after the folder was
 * made removes what exists so far.
 */
#include "report/MailDocumentDispatcher.h"

#include "report/MailJob.h"
#include "report/ReportFile.h"
#include "core/Logger.h"
#include "core/ProgramFolders.h"
#include "process/Process.h"

#include <hpdf.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kReportFileAttempts = 200;

std::string TemporaryBase() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the folder would be asked for directly under "/".
    return base != nullptr && *base != '\0' ? std::string(base) : std::string("/tmp");
}

}  // namespace

std::string BuildMailJobString(const CDeliveryConfigItem& delivery, const std::string& attachmentPath) {
    MailJobFields fields;
    fields.server = delivery.GetSMTPServerAddress().CStr();
    fields.port = delivery.GetSMTPServerPort();
    fields.useTls = delivery.GetSMTPUseTLS();
    fields.withLogin = !delivery.GetSMTPAnonymousAuth();
    // Without a login the user name and the password are not even read, and BuildMailJob leaves
    // both fields out.
    if (fields.withLogin) {
        fields.user = delivery.GetSMTPUsername().CStr();
        fields.password = delivery.GetSMTPPassword().CStr();
    }
    fields.sender = delivery.GetSender().CStr();
    fields.recipients = delivery.GetReceivers().CStr();
    fields.subject = delivery.GetEmailSubject();
    fields.body = delivery.GetEmailText().CStr();
    fields.attachment = attachmentPath;
    return BuildMailJob(fields);
}

int CreateReportFile(const std::string& folder, const std::string& stamp, std::string& path) {
    for (int n = 0; n < kReportFileAttempts; ++n) {
        std::string name = folder + "/Report" + stamp;
        if (n > 0) name += "-" + std::to_string(n);
        name += ".pdf";
        // O_EXCL makes the check for a taken name and the creation one step, so an existing file
        // is not overwritten. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            path = name;
            return fd;
        }
        // Only a taken name leads on to the next number; any other error ends the search with its
        // errno left for the caller's log.
        if (errno != EEXIST) return -1;
    }
    return -1;
}

void CMailDocumentDispatcher::ProcessReport(HPDF_Doc document) {
    if (m_pDelivery == nullptr || m_pDelivery->GetType() != kDeliveryTypeEmail || document == nullptr) return;

    std::string folderTemplate = TemporaryBase() + "/tabulon-mail-XXXXXX";
    // mkdtemp puts the real name over the six X in place, hence the writable string.
    if (mkdtemp(folderTemplate.data()) == nullptr) {
        LOG("ProcessReport: no temporary folder under '%s' for DELIVERY_TYPE=EMAIL: %m\n", TemporaryBase().c_str());
        m_nStatus = 1;
        return;
    }
    const std::string folder = folderTemplate;
    std::string path;
    const int fd = CreateReportFile(folder, FileTimeStamp(Now()), path);
    if (fd < 0) {
        // Logged before rmdir, which could change the errno that %m prints.
        LOG("ProcessReport: File '%s/Report...pdf' for DELIVERY_TYPE=EMAIL could not be created: %m\n", folder.c_str());
        rmdir(folder.c_str());
        m_nStatus = 1;
        return;
    }
    std::string failure;
    bool written = WriteReportDocument(document, fd, path, failure);
    // close can report a write that failed late. An earlier failure keeps its own text, as the
    // close error is only taken up after a good write.
    if (close(fd) != 0 && written) {
        failure = "close('" + path + "'): " + std::strerror(errno);
        written = false;
    }
    if (!written) {
        LOG("ProcessReport: File '%s' for DELIVERY_TYPE=EMAIL could not be created\n", path.c_str());
        LOG("ProcessReport: %s\n", failure.c_str());
        unlink(path.c_str());
        rmdir(folder.c_str());
        m_nStatus = 1;
        return;
    }
    LOG("Preparing email delivery...\n");
    std::string job = BuildMailJobString(*m_pDelivery, path);
    LOG("Email delivery setup finished\n");

    std::string program = m_strMailProgram;
    if (program.empty()) {
        const CBasicString own = ReadExecutableFolder();
        if (!own.IsEmpty()) program = std::string(own.CStr()) + "/maildelivery";
    }
    CChildProcess process;
    int error = 0;
    if (program.empty()) {
        LOG("ProcessReport: the mail program cannot be found: the program folder is unknown\n");
        m_nStatus = 1;
    } else if (!process.Start(program, {program}, job, error, /*captureErrors=*/true)) {
        LOG("ProcessReport: the mail program '%s' could not be started: %s\n", program.c_str(), std::strerror(error));
        m_nStatus = 1;
    } else {
        LOG("Email delivery has been initiated\n");
        // The program gets the PDF only as a path, so the file may be removed only after it has
        // ended.
        const int status = process.Wait();
        // What the mail program says (refused recipients, the server's reply
        // to a failure) belongs in the report log; it never holds credentials.
        // It still goes to our standard error, where it went before.
        for (const std::string& line : process.ErrorLines()) {
            if (line.empty()) continue;
            LOG("%s\n", line.c_str());
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        LOG("Email delivery completed with status %d\n", status);
        m_nStatus = status;
    }
    // The job string holds the SMTP password.
    job.assign(job.size(), '\0');
    // The file goes first, as rmdir removes only an empty folder.
    unlink(path.c_str());
    rmdir(folder.c_str());
}
