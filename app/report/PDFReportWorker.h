#pragma once

// CPDFReportWorker: runs one document from configuration to delivered PDF:
// one dispatcher per delivery, one collector per appliance source (two
// passes over the members of a consolidation group, top entries first),
// the post-processors, row sorting, joining of repeated headline-only
// reports, the PDF assembly and every dispatcher in turn. Collection failures
// are error rows inside the report; the job itself never stops on them. A
// collection without reports gives no PDF. Each delivery succeeds or fails on
// its own; the job has failed when its sources gave no reports, the PDF could
// not be made, or a delivery failed.
//
// Call CreateDispatchers, ProcessDocument, read the statuses, then
// DeleteDispatchers. The job owns its dispatchers, and during
// ProcessDocument the collection, the post-processors, one collector at a
// time and the PDF document; the document and the configuration are
// borrowed. Runs entirely on the calling thread.
//
// The parts that other areas supply come in as seams, so that tests can fix
// them: the collector of an appliance's model line, the post-processors, the
// PDF assembly and the clock.
//
// RequestStop is the one call another thread may make while ProcessDocument
// runs: the collector in use is aborted, no further source is collected, and
// nothing is built or delivered; dispatchers that did not run keep status -1.

#include "core/ReportJob.h"
#include "report/DocumentDispatcher.h"
#include "report/SourceFailures.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CApplianceConfigItem;
class CConsolidationConfigItem;
class CDataCollector;
class CDocumentSourceNode;
class CPostProcessor;
class CReportCollection;
class CReportConfigItem;

struct ReportJobSeams {
    // A new collector for the appliance's model line (its `Type`), or null
    // when there is none; asked only for appliances on the network with
    // type 1 or 2.
    std::function<std::unique_ptr<CDataCollector>(CApplianceConfigItem& appliance)> createCollector;
    // The post-processors in the order they run.
    std::function<std::vector<std::unique_ptr<CPostProcessor>>()> createPostProcessors;
    // The finished PDF document of the collection, which the caller frees, or
    // null when none could be made.
    std::function<HPDF_Doc(CReportCollection* collection, const char* author)> createPdfDocument;
    ReportClock clock = LocalTimeNow;
    // For tests: the mail program the e-mail dispatchers start.
    std::string mailProgram;
    // Aborts a collector while another thread works with it (its connection
    // is shut, so what it waits for fails at once); called by RequestStop.
    std::function<void(CDataCollector& collector)> abortCollector;
};

class CPDFReportWorker : public CReportJob {
public:
    using DispatcherList = std::list<std::unique_ptr<CDocumentDispatcher>>;

    explicit CPDFReportWorker(CDocumentConfigItem* document, ReportJobSeams seams = {});
    ~CPDFReportWorker() override;

    void CreateDispatchers() override;
    void ProcessDocument() override;
    void DeleteDispatchers() override;
    // Why the last ProcessDocument failed: the sources gave no reports, the
    // PDF could not be made, or a delivery's status is not 0; empty when it
    // did not (a document without layout or deliveries has not failed).
    std::string GetFailure() const override { return m_failure; }

    const DispatcherList& Dispatchers() const { return m_dispatchers; }
    // The appliances the last ProcessDocument could not query (their error
    // pages are in the report, which may still have been delivered).
    const std::vector<SourceFailure>& SourceFailures() const { return m_sourceFailures; }

    // Any thread: stops the run as said above. Stays in force for the job.
    void RequestStop();
    bool IsStopRequested() const { return m_stopRequested.load(); }

private:
    // Marks `collector` as the one RequestStop aborts (null: none); false,
    // and nothing marked, once a stop was requested.
    bool SetActiveCollector(CDataCollector* collector);
    bool Stopped();

    using ReportIterator = std::list<std::shared_ptr<class CSortedReportDataCollection>>::iterator;

    void CollectAppliance(CReportCollection& collection, CApplianceConfigItem& appliance,
                          const std::vector<CReportConfigItem*>* reports);
    void CollectConsolidation(CReportCollection& collection, CConsolidationConfigItem& group,
                              const std::vector<CReportConfigItem*>* reports);
    std::unique_ptr<CDataCollector> NewCollector(CApplianceConfigItem& appliance);
    void PostProcess(CReportCollection& collection);
    static void MergeRepeatedHeadlineReport(ReportIterator& position, CReportCollection& collection);
    void Deliver(CDocumentDispatcher& dispatcher, HPDF_Doc document);
    void Fail(const std::string& reason);

    CDocumentConfigItem* m_pDocument;  // not owned
    ReportJobSeams m_seams;
    DispatcherList m_dispatchers;
    std::string m_failure;
    std::vector<SourceFailure> m_sourceFailures;
    std::atomic<bool> m_stopRequested{false};
    std::mutex m_activeMutex;
    CDataCollector* m_pActiveCollector = nullptr;  // not owned; guarded by m_activeMutex
};

// The job the program's unattended run and Run Now use.
// The PDF assembly of the program's jobs. app/report cannot reach the PDF
// code, so the program installs it once, before any job runs.
using PdfAssembly = std::function<HPDF_Doc(CReportCollection* collection, const char* author)>;
void SetPdfAssembly(PdfAssembly assembly);

std::unique_ptr<CReportJob> CreatePDFReportJob(CDocumentConfigItem* document);
// The same job as its class, for callers that read its dispatchers or stop it.
std::unique_ptr<CPDFReportWorker> CreatePDFReportWorker(CDocumentConfigItem* document);

// The collectors CreatePDFReportJob's jobs use. The program installs the
// model lines' factory once at start, before any job runs; until then jobs
// collect nothing and say so.
using CollectorFactory = std::function<std::unique_ptr<CDataCollector>(CApplianceConfigItem& appliance)>;
void SetPDFReportCollectorFactory(CollectorFactory factory);
// How those collectors are aborted from another thread; installed with the factory.
using CollectorAbort = std::function<void(CDataCollector& collector)>;
void SetPDFReportCollectorAbort(CollectorAbort abort);
