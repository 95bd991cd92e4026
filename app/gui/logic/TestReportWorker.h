#pragma once

// Run Now's work: the report job of one report, run on a worker thread as
// the unattended run does (dispatchers, the document, then the dispatchers
// let go), with the delivery result the window reports.
//
// Threads: Run and Release are the worker thread's; Result is read by the
// window thread once Run has returned (the hand-shake orders the two);
// RequestStop may come from the window thread at any time, also before Run
// started or after it ended. Release lets go of the job once the window has
// read the result.

#include "gui/logic/Ports.h"
#include "gui/logic/WorkerHandshake.h"
#include "report/PDFReportWorker.h"

#include <functional>
#include <locale>
#include <string>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace gui {

// The first status above 0, else the last one; -1 without any.
int DeliveryResult(const std::vector<int>& statuses);

// What Run Now tells after a run with `result`: the failure box above 0, the
// success box at 0, nothing below. A delivered report whose sources failed
// says so below the success text, one line per appliance with its reason in
// `locale` (the report's language), with the warning icon.
std::optional<MsgBox> RunNowResultBox(int result, const std::vector<SourceFailure>& failures = {},
                                      const std::locale& locale = std::locale::classic());

// The locale of a layout's language ("en", "ja").
using LocaleOfLanguage = std::function<std::locale(const std::string& language)>;

class CTestReportWorkerThread final : public CWorkerThread {
public:
    using JobFactory = std::function<std::unique_ptr<CPDFReportWorker>(CDocumentConfigItem* document)>;

    // `document` is borrowed (null runs nothing); the program's jobs by default.
    explicit CTestReportWorkerThread(CDocumentConfigItem* document, JobFactory createJob = CreatePDFReportWorker);
    CTestReportWorkerThread(const CTestReportWorkerThread&) = delete;
    CTestReportWorkerThread& operator=(const CTestReportWorkerThread&) = delete;

    // Worker thread: runs the job and sets the result.
    void Run() override;
    // -1 until Run set it; stays -1 for a stopped run.
    int Result() const { return m_nResult; }
    // The appliances the run could not query; read as Result is.
    const std::vector<SourceFailure>& SourceFailures() const { return m_sourceFailures; }
    // Any thread: stops the run where it stands; nothing more is delivered.
    void RequestStop() override;
    // Deletes the job and its dispatchers.
    void Release() override;

private:
    CDocumentConfigItem* m_pDocument;  // not owned
    JobFactory m_createJob;
    std::mutex m_jobMutex;
    std::unique_ptr<CPDFReportWorker> m_pJob;  // guarded by m_jobMutex against Cancel
    bool m_bCancelled = false;                 // guarded by m_jobMutex
    int m_nResult = -1;
    std::vector<SourceFailure> m_sourceFailures;
};

// Run Now for `report` once its checks passed: the hand-shake with a
// CTestReportWorkerThread, then the result's box (none after Cancel).
// `localeOf` gives the texts of the report's layout language (none: English).
void RunNow(CWorkerHandshake& handshake, IMessageBoxes& boxes, CDocumentConfigItem& report,
            const CTestReportWorkerThread::JobFactory& createJob = CreatePDFReportWorker,
            const LocaleOfLanguage& localeOf = {});

}  // namespace gui
