// The program's start-up with a recording report job and window, for
// startup_test. Every call is appended to the file $TABULON_PROBE_TRACE, one
// line each ("job 12", "create 12", "process 12", "delete 12", "dialog",
// "modal"), with a "state ..." line per processed document holding the current
// directory, the program folder and the SIGPIPE disposition.
// $TABULON_PROBE_THROW="<step>:<id>" (step: create, process or delete) makes
// that step of that document throw; "report:<id>" makes that document's job
// report a failure ("probe report failed") without throwing.

#include "core/KVReportingApp.h"
#include "core/ProgramFolders.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

void Trace(const std::string& line) {
    const char* path = std::getenv("TABULON_PROBE_TRACE");
    if (path == nullptr) return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

class CRecordingJob final : public CReportJob {
public:
    explicit CRecordingJob(CDocumentConfigItem* document)
        : m_id(document != nullptr ? document->GetId().CStr() : "(none)") {
        Trace("job " + m_id);
    }
    void CreateDispatchers() override { Step("create"); }
    void ProcessDocument() override {
        char cwd[4096] = "";
        if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
        struct sigaction action {};
        sigaction(SIGPIPE, nullptr, &action);
        Trace(std::string("state cwd=") + cwd + " folder=" + GetProgramFolder().CStr() +
              " sigpipe=" + (action.sa_handler == SIG_IGN ? "ignored" : "default"));
        Step("process");
    }
    void DeleteDispatchers() override { Step("delete"); }
    std::string GetFailure() const override {
        const char* fail = std::getenv("TABULON_PROBE_THROW");
        return fail != nullptr && "report:" + m_id == fail ? "probe report failed" : "";
    }

private:
    void Step(const std::string& step) {
        Trace(step + " " + m_id);
        const char* fail = std::getenv("TABULON_PROBE_THROW");
        if (fail != nullptr && step + ":" + m_id == fail) throw std::logic_error("probe " + step + " failed");
    }

    std::string m_id;
};

class CRecordingDialog final : public CMainDialog {
public:
    CRecordingDialog() { Trace("dialog"); }
    int DoModal() override {
        Trace("modal");
        return 1;
    }
};

}  // namespace

int main(int argc, char** argv) {
    return RunTabulon(
        argc, argv, [](CDocumentConfigItem* document) { return std::make_unique<CRecordingJob>(document); },
        [] { return std::make_unique<CRecordingDialog>(); });
}
