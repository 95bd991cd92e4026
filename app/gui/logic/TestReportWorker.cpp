/*
 * Runs one report job on a worker thread and turns its outcome into a message box. RunNow passes
 * the worker to the hand-shake, copies result and failures out of it in the callback, and builds
 * the box from those copies. Run creates the job under m_jobMutex but works on it unlocked, so
 * that RequestStop can reach it meanwhile. Release takes the job away again under the same mutex.
 */
#include "gui/logic/TestReportWorker.h"

#include "gui/logic/Texts.h"

#include "core/CustomizationConfigItem.h"
#include "report/ReportMessages.h"

namespace gui {

int DeliveryResult(const std::vector<int>& statuses) {
    int result = -1;
    // Statuses {0, 5, 0} give 5, {0, 0} give 0, and an empty list keeps the -1 that shows no box.
    for (int status : statuses) {
        result = status;
        if (status > 0) break;
    }
    return result;
}

std::optional<MsgBox> RunNowResultBox(int result, const std::vector<SourceFailure>& failures,
                                      const std::locale& locale) {
    if (result < 0) return std::nullopt;
    const bool failed = result > 0;
    MsgBox box{std::string(Text(failed ? ETextId::RunNowFailed : ETextId::RunNowSucceeded)),
               std::string(Text(ETextId::Caption)), EMsgButtons::Ok, failed ? EMsgIcon::Error : EMsgIcon::Information};
    // A delivered PDF of error pages is no success to keep quiet about.
    if (!failed && !failures.empty()) {
        box.text += "\n\n" + TranslateReportMessage(kRunNowSourcesFailed, locale);
        for (const SourceFailure& failure : failures) {
            // A failure without an error still gets its line, with nothing after the colon.
            box.text += "\n" + failure.appliance + ": " + (failure.error ? ErrorRowText(*failure.error, locale) : "");
        }
        box.icon = EMsgIcon::Warning;
    }
    return box;
}

CTestReportWorkerThread::CTestReportWorkerThread(CDocumentConfigItem* document, JobFactory createJob)
    : m_pDocument(document), m_createJob(std::move(createJob)) {}

void CTestReportWorkerThread::Run() {
    if (m_pDocument == nullptr || !m_createJob) return;
    CPDFReportWorker* job = nullptr;
    {
        // Check and creation share one lock: a stop request either comes first and prevents the
        // job, or finds m_pJob set and is passed on to it.
        std::lock_guard lock(m_jobMutex);
        if (m_bCancelled) return;
        m_pJob = m_createJob(m_pDocument);
        // The raw pointer lets the long run go on without the mutex; holding it would block
        // RequestStop until the document was finished.
        job = m_pJob.get();
    }
    if (job == nullptr) return;
    job->CreateDispatchers();
    job->ProcessDocument();
    // A stopped run reports nothing, whatever a dispatcher did before.
    if (job->IsStopRequested()) return;
    std::vector<int> statuses;
    for (const auto& dispatcher : job->Dispatchers()) statuses.push_back(dispatcher->GetStatus());
    m_sourceFailures = job->SourceFailures();
    m_nResult = DeliveryResult(statuses);
}

void CTestReportWorkerThread::RequestStop() {
    std::lock_guard lock(m_jobMutex);
    m_bCancelled = true;
    if (m_pJob) m_pJob->RequestStop();
}

void CTestReportWorkerThread::Release() {
    std::unique_ptr<CPDFReportWorker> job;
    {
        // Only the move is locked. A RequestStop after it finds m_pJob null and merely sets the
        // flag.
        std::lock_guard lock(m_jobMutex);
        job = std::move(m_pJob);
    }
    if (job) job->DeleteDispatchers();
}

void RunNow(CWorkerHandshake& handshake, IMessageBoxes& boxes, CDocumentConfigItem& report,
            const CTestReportWorkerThread::JobFactory& createJob, const LocaleOfLanguage& localeOf) {
    auto worker = std::make_shared<CTestReportWorkerThread>(&report, createJob);
    int result = -1;
    std::vector<SourceFailure> failures;
    if (handshake.Run(worker, [&] {
            result = worker->Result();
            failures = worker->SourceFailures();
        }) != EHandshakeEnd::Done) {
        // Any end other than Done shows no box here.
        return;
    }
    const CCustomizationConfigItem* layout = report.GetCustomization();
    const std::locale locale =
        localeOf && layout != nullptr ? localeOf(layout->GetLanguage()) : std::locale::classic();
    if (const std::optional<MsgBox> box = RunNowResultBox(result, failures, locale)) boxes.Show(*box);
}

}  // namespace gui
