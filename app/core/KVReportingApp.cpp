#include "core/KVReportingApp.h"

#include "core/Logger.h"
#include "core/ProgramFolders.h"
#include "core/RegistryConfigReader.h"
#include "core/RegistryConfigValues.h"

#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

const CKVVersion kFirmwareVersion(6, 1, 0, 0);

namespace {

// Where no en_US locale is installed the C locale stays, whose time names are
// the same English ones.
void SetTimeLocale() {
    for (const char* name : {"en_US.UTF-8", "en_US.utf8", "en_US"}) {
        if (std::setlocale(LC_TIME, name) != nullptr) return;
    }
}

}  // namespace

CKVReportingApp::CKVReportingApp(ReportJobFactory createJob, MainDialogFactory createDialog)
    : m_createJob(std::move(createJob)), m_createDialog(std::move(createDialog)) {}

template <typename Step>
bool CKVReportingApp::Guard(const char* what, Step&& step) {
    const char* reason = "unknown exception";
    std::string text;
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        text = e.what();
        reason = text.c_str();
    } catch (...) {
    }
    m_exitCode = kExitFailure;
    if (CLogger::IsEnabled()) {
        LOG("[WARNING] %s FAILED: %s\n", what, reason);
    } else {
        std::fprintf(stderr, "VeltraneTabulon: %s FAILED: %s\n", what, reason);
    }
    return false;
}

bool CKVReportingApp::InitInstance(int argc, const char* const* argv) {
    // Common controls, rich edit, COM, control containment, the shell manager
    // and the settings key have nothing to start on this platform.
    CCustomCommandLineInfo commandLine;
    ParseCommandLine(argc, argv, commandLine);

    OpenLog();
    EnterProgramFolder();
    // Sockets need no start-up here; a write to a peer that has closed must
    // fail with EPIPE instead of ending the unattended run.
    std::signal(SIGPIPE, SIG_IGN);
    SetTimeLocale();

    if (commandLine.m_bConfig) {
        RunWindow();
    } else {
        RunUnattended(commandLine);
    }

    CLogger::Close();
    return false;
}

void CKVReportingApp::OpenLog() {
    CBasicString folder;
    GetUserDocumentsFolder(folder);
    // Without a Documents folder the log would land in "/": no log then.
    if (folder.IsEmpty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(folder.CStr(), ignored);

    int32_t logging = 0;
    {
        configstore::CRegKey key;
        if (key.Open(kConfigRootKey) == winreg::ERROR_SUCCESS) {
            configstore::QueryNumber(key.Get(), kLoggingValue, logging);
        }
    }
    if (logging == 0) return;

    const std::string path = std::string(folder.CStr()) + "/" + kLogFileName;
    const std::string backup = path + kLogBackupSuffix;
    std::remove(backup.c_str());
    std::rename(path.c_str(), backup.c_str());
    CLogger::Open(path.c_str());
}

void CKVReportingApp::EnterProgramFolder() {
    const CBasicString folder = ReadExecutableFolder();
    SetProgramFolder(folder);
    // Icons, catalogues and the application-id copy are found relative to it.
    if (!folder.IsEmpty() && chdir(folder.CStr()) != 0) {
        LOG("[WARNING] chdir(%s) FAILED: %m\n", folder.CStr());
    }
}

void CKVReportingApp::RunWindow() {
    Guard("configuration window", [this] {
        if (std::unique_ptr<CMainDialog> dialog = m_createDialog ? m_createDialog() : nullptr) {
            if (dialog->DoModal() < 0) m_exitCode = kExitFailure;
        }
    });
}

void CKVReportingApp::RunUnattended(const CCustomCommandLineInfo& commandLine) {
    std::unique_ptr<CRegistryConfigReader> reader;
    std::unique_ptr<CConfiguration> configuration;
    std::string storeProblem;
    const bool read = Guard("reading the configuration", [&] {
        reader = std::make_unique<CRegistryConfigReader>();
        try {
            configuration = reader->Read();
        } catch (const CConfigStoreError& e) {
            storeProblem = e.what();
        }
    });
    if (!storeProblem.empty()) {
        // Placeholders would pass for the configuration: no document runs.
        m_exitCode = kExitFailure;
        std::fprintf(stderr, "VeltraneTabulon: %s\n", storeProblem.c_str());
        LOG("[WARNING] %s\n", storeProblem.c_str());
        return;
    }
    if (!read || configuration == nullptr) return;
    bool ran = false;
    for (const auto& [id, document] : configuration->m_documents) {
        if (commandLine.m_bDocFilter && id != commandLine.m_docId) continue;
        RunDocument(document.get());
        ran = true;
    }
    if (commandLine.m_bDocFilter && !ran) {
        // A schedule left behind by a document that was never saved or was
        // deleted would otherwise end silently without a report.
        m_exitCode = kExitFailure;
        std::fprintf(stderr, "VeltraneTabulon: no document %d in the configuration\n", commandLine.m_docId);
        LOG("[WARNING] no document %d in the configuration\n", commandLine.m_docId);
    }
    configuration.reset();
    reader.reset();
}

void CKVReportingApp::RunDocument(CDocumentConfigItem* document) {
    const std::string what =
        std::string("report job of document ") + (document != nullptr ? document->GetId().CStr() : "(none)");
    std::unique_ptr<CReportJob> job;
    Guard(what.c_str(), [&] {
        if (m_createJob) job = m_createJob(document);
        if (job == nullptr) throw std::logic_error("no report job");
        if (document != nullptr) job->CreateDispatchers();
        job->ProcessDocument();
        // Nothing made or a delivery failed: a scheduler must see it.
        if (std::string failure = job->GetFailure(); !failure.empty()) throw std::runtime_error(failure);
    });
    // Also after a failure, so that the job lets go of its dispatchers.
    if (job != nullptr) Guard(what.c_str(), [&] { job->DeleteDispatchers(); });
}

int RunTabulon(int argc, const char* const* argv, ReportJobFactory createJob, MainDialogFactory createDialog) {
    CKVReportingApp app(std::move(createJob), std::move(createDialog));
    (void)app.InitInstance(argc, argv);
    return app.GetExitCode();
}
