#pragma once

// CKVReportingApp: the program from start to end. InitInstance prepares the
// process (log folder and log file, program folder as current directory,
// SIGPIPE ignored, English time names), then either runs the configuration
// window (command line "config...") or, by default, runs every document of the
// stored configuration, or only the one named by "docid:", through the report
// job in ascending order of id; then it closes the log.
//
// Logging: the folder "VeltraneKVTabulon" in the user's Documents folder is
// always made; when the store's "Logging" value is non-zero the previous
// "VeltraneTabulon.log" becomes "VeltraneTabulon.log.bak" (replacing the
// older one) and a new log is started. Without a Documents folder there is no
// log.
//
// Exit code: 0, or 1 when reading the configuration or the window threw, or
// the job of any document threw or failed (it made no report, or one of its
// deliveries failed, the mail program's exit code included), or "docid:"
// named a document the configuration does not hold ("no document N in the
// configuration" on standard error and in the log). Such a failure
// is logged (or written to standard error when logging is off) and the run
// goes on with the next document. A store that exists but cannot be used is
// one line on standard error (and in the log when it is on), and no document
// runs.
//
// Runs on the main thread only, once per process.

#include "core/CustomCommandLineInfo.h"
#include "core/MainDialog.h"
#include "core/ReportJob.h"
#include "support/KVVersion.h"

#include <cstdint>

// The firmware version that the statistics queries compare an appliance's
// known firmware version with.
extern const CKVVersion kFirmwareVersion;

inline constexpr const char* kLogFolderName = "VeltraneKVTabulon";
inline constexpr const char* kLogFileName = "VeltraneTabulon.log";
inline constexpr const char* kLogBackupSuffix = ".bak";
inline constexpr const char* kLoggingValue = "Logging";

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

class CKVReportingApp {
public:
    CKVReportingApp(ReportJobFactory createJob, MainDialogFactory createDialog);
    CKVReportingApp(const CKVReportingApp&) = delete;
    CKVReportingApp& operator=(const CKVReportingApp&) = delete;

    // The whole run (see above); always false, as the process then ends.
    bool InitInstance(int argc, const char* const* argv);

    int GetExitCode() const { return m_exitCode; }

private:
    void OpenLog();
    void EnterProgramFolder();
    void RunWindow();
    void RunUnattended(const CCustomCommandLineInfo& commandLine);
    void RunDocument(CDocumentConfigItem* document);
    // Runs `step`; an exception is reported with `what` and sets the exit code.
    template <typename Step>
    bool Guard(const char* what, Step&& step);

    ReportJobFactory m_createJob;
    MainDialogFactory m_createDialog;
    int m_exitCode = kExitSuccess;
};

// main(): the application with these factories; the process's exit code.
int RunTabulon(int argc, const char* const* argv, ReportJobFactory createJob, MainDialogFactory createDialog);
