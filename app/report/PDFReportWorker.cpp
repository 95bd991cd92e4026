/*
 * Carries one document from its sources to its deliveries. ProcessDocument lets appliances and
 * groups add their reports to one collection, post-processes and sorts them, has the PDF made and
 * gives it to the dispatchers that CreateDispatchers must have set up before. Collectors, PDF,
 * clock and mail program come in through m_seams. RequestStop may come from another thread: it
 * sets a flag that the run checks between steps and aborts the active collector under
 * m_activeMutex. Failures add up in m_failure.
 */
#include "report/PDFReportWorker.h"

#include "core/ApplianceConfigItem.h"
#include "core/ConsolidationConfigItem.h"
#include "core/Logger.h"
#include "core/ProgramFolders.h"
#include "report/DataCollector.h"
#include "report/FileDocumentDispatcher.h"
#include "report/HeadlineReportDataItem.h"
#include "report/KVFReportDataItem.h"
#include "report/MailDocumentDispatcher.h"
#include "report/PostProcessor.h"
#include "report/ReportCollection.h"

#include <hpdf.h>

#include <cstring>

namespace {

constexpr int kConfigKindAppliance = 1;
constexpr int kConfigKindConsolidation = 5;
constexpr int kConnectionNetwork = 1;

bool IsCollected(const CApplianceConfigItem& appliance) {
    return appliance.GetConnection() == kConnectionNetwork && (appliance.GetType() == 1 || appliance.GetType() == 2);
}

// Merges the top entries of one member into the item's list: a statistics
// row joins the row of the same name, other rows are left out.
void MergeTopEntries(TopEntryList& list, const TopEntryList& entries) {
    for (const auto& row : entries) {
        const auto* statistics = dynamic_cast<const CKVFReportDataItem*>(row.get());
        // This test also lets the cast below be static: rows enter the list only here, so it holds
        // nothing but statistics rows.
        if (statistics == nullptr) continue;
        const CBasicString name = statistics->GetName();
        bool merged = false;
        for (const auto& held : list) {
            const auto* heldRow = static_cast<const CKVFReportDataItem*>(held.get());
            // Unlike IsSameKey this leaves the id out, so one name under two ids joins in a single
            // row.
            if (std::strcmp(heldRow->GetName().CStr(), name.CStr()) == 0) {
                held->Merge(statistics);
                merged = true;
                break;
            }
        }
        // The list shares the row with the member's result instead of copying it; a later Merge
        // changes that same object.
        if (!merged) list.push_back(row);
    }
}

}  // namespace

CPDFReportWorker::CPDFReportWorker(CDocumentConfigItem* document, ReportJobSeams seams)
    : m_pDocument(document), m_seams(std::move(seams)) {
    if (!m_seams.clock) m_seams.clock = LocalTimeNow;
}

CPDFReportWorker::~CPDFReportWorker() = default;

void CPDFReportWorker::CreateDispatchers() {
    DeleteDispatchers();
    if (m_pDocument == nullptr) return;
    const auto* deliveries = m_pDocument->GetDeliveries();
    if (deliveries == nullptr) return;
    for (CDeliveryConfigItem* delivery : *deliveries) {
        if (delivery == nullptr) continue;
        std::unique_ptr<CDocumentDispatcher> dispatcher;
        if (delivery->GetType() == kDeliveryTypeFolder) {
            dispatcher = std::make_unique<CFileDocumentDispatcher>(delivery, m_seams.clock);
        } else if (delivery->GetType() == kDeliveryTypeEmail) {
            auto mail = std::make_unique<CMailDocumentDispatcher>(delivery, m_seams.clock);
            if (!m_seams.mailProgram.empty()) mail->SetMailProgram(m_seams.mailProgram);
            dispatcher = std::move(mail);
        }
        if (dispatcher) {
            // Deliver counts a status other than 0 as failed, so a dispatcher that returns without
            // setting one shows up as a failure with -1.
            dispatcher->SetStatus(-1);
            m_dispatchers.push_back(std::move(dispatcher));
        }
    }
}

void CPDFReportWorker::DeleteDispatchers() { m_dispatchers.clear(); }

std::unique_ptr<CDataCollector> CPDFReportWorker::NewCollector(CApplianceConfigItem& appliance) {
    // Null is the answer both for an appliance that is not collected and for a missing factory;
    // the callers then pass over it without recording a failure.
    if (!IsCollected(appliance) || !m_seams.createCollector) return nullptr;
    return m_seams.createCollector(appliance);
}

void CPDFReportWorker::RequestStop() {
    // The flag goes up before the lock is taken: a collector registered earlier is aborted below,
    // and one that comes later is turned away by SetActiveCollector. Holding the lock during the
    // abort keeps the collector from being unregistered and deleted in the middle of it.
    m_stopRequested.store(true);
    std::lock_guard lock(m_activeMutex);
    if (m_pActiveCollector != nullptr && m_seams.abortCollector) m_seams.abortCollector(*m_pActiveCollector);
}

bool CPDFReportWorker::SetActiveCollector(CDataCollector* collector) {
    std::lock_guard lock(m_activeMutex);
    // Null passes even after a stop, because the clearing at the end of a collector's work must
    // still succeed.
    if (collector != nullptr && m_stopRequested.load()) return false;
    m_pActiveCollector = collector;
    return true;
}

bool CPDFReportWorker::Stopped() {
    if (!m_stopRequested.load()) return false;
    // The run asks at several points, but the log line and the reason go in once. The text is
    // searched because m_failure may hold other reasons too.
    if (m_failure.find("stopped on request") == std::string::npos) {
        LOG("The report run was stopped on request\n");
        Fail("stopped on request");
    }
    return true;
}

namespace {

// Unmarks the job's active collector when the collector's work ends.
class CActiveCollector {
public:
    explicit CActiveCollector(std::function<void()> clear) : m_clear(std::move(clear)) {}
    ~CActiveCollector() { m_clear(); }
    CActiveCollector(const CActiveCollector&) = delete;
    CActiveCollector& operator=(const CActiveCollector&) = delete;

private:
    std::function<void()> m_clear;
};

}  // namespace

void CPDFReportWorker::CollectAppliance(CReportCollection& collection, CApplianceConfigItem& appliance,
                                        const std::vector<CReportConfigItem*>* reports) {
    std::unique_ptr<CDataCollector> collector = NewCollector(appliance);
    if (!collector || !SetActiveCollector(collector.get())) return;
    // Declared after the collector and so destroyed before it: the pointer is cleared under the
    // lock while the object still exists, also when an exception leaves the method. Reversing the
    // two would let RequestStop reach a deleted collector.
    const CActiveCollector active([this] { (void)SetActiveCollector(nullptr); });
    collection.SetReportTime(m_seams.clock());
    collection.SetApplianceType(appliance.GetType());
    // ProcessDocument takes a collection without a layout as a sign that no collector ran.
    collection.SetLayout(m_pDocument->GetCustomization());
    collection.SetDirectoryServer(m_pDocument->GetADServer());
    collector->m_pApplianceConfig = &appliance;
    collector->m_pConsolidationConfig = nullptr;
    collector->m_pReportConfigList = reports;
    collector->AddCollectData(&collection);
}

void CPDFReportWorker::CollectConsolidation(CReportCollection& collection, CConsolidationConfigItem& group,
                                            const std::vector<CReportConfigItem*>* reports) {
    TopDataMap topData;
    // Stays true until a member has really been merged, so a skipped member does not use it up.
    bool firstMember = true;
    // Two passes, because the largest entries of the group show only after the members have
    // answered. With web at 60 on one member and 50 on another and mail at 80, web leads with 110
    // although mail is the largest single entry. The first pass adds up the entries per report
    // item, the second makes the reports with these lists as a filter.
    for (int pass = 0; pass < 2; ++pass) {
        for (CApplianceConfigItem* member : group.GetMembers()) {
            if (member == nullptr) continue;
            if (Stopped()) return;
            std::unique_ptr<CDataCollector> collector = NewCollector(*member);
            if (!collector || !SetActiveCollector(collector.get())) continue;
            const CActiveCollector active([this] { (void)SetActiveCollector(nullptr); });
            collection.SetLayout(m_pDocument->GetCustomization());
            collection.SetDirectoryServer(m_pDocument->GetADServer());
            collector->m_pApplianceConfig = member;
            collector->m_pConsolidationConfig = &group;
            collector->m_pReportConfigList = reports;
            if (pass == 0) {
                if (reports == nullptr) continue;
                for (CReportConfigItem* item : *reports) {
                    if (item == nullptr) continue;
                    const TopEntryList entries = collector->QueryTopEntries(item, true);
                    // Leaving here before topData is indexed keeps items without entries out of
                    // the map, since indexing would create an empty list.
                    if (entries.empty()) continue;
                    MergeTopEntries(topData[item->GetId().CStr()], entries);
                }
            } else {
                collection.SetReportTime(m_seams.clock());
                // std::list::sort is stable: equal counters keep first-seen order.
                for (auto& [id, list] : topData) {
                    // Merging raises counters after the rows took their places, so the lists must
                    // be put in order again: 80 and 60 with 50 added to the second make 80 and
                    // 110, which the sort turns round.
                    list.sort([](const auto& a, const auto& b) { return a->GetCounter1() > b->GetCounter1(); });
                }
                collector->SetTopDataFilter(&topData);
                collector->MergeCollectData(&collection, firstMember);
                firstMember = false;
            }
        }
    }
}

// Joins a report to the one before it when both consist of one headline sub-report with the same
// first row. The position is the caller's own: it comes back on the joined report, so that the
// caller's increment goes on with the next one.
void CPDFReportWorker::MergeRepeatedHeadlineReport(ReportIterator& position, CReportCollection& collection) {
    auto& reports = collection.Reports();
    if (position == reports.begin()) return;
    const auto previous = std::prev(position);
    const auto& currentSubs = (*position)->SubReports();
    const auto& previousSubs = (*previous)->SubReports();
    if (currentSubs.size() != 1 || previousSubs.size() != 1) return;
    const auto& current = currentSubs.begin()->second;
    const auto& before = previousSubs.begin()->second;
    if (current->GetKind() != kKindHeadline || before->GetKind() != kKindHeadline) return;
    if (current->ItemCount() == 0 || before->ItemCount() == 0) return;
    const auto& firstBefore = before->Items().front();
    const auto& firstCurrent = current->Items().front();
    if (dynamic_cast<const CHeadlineReportDataItem*>(firstBefore.get()) == nullptr ||
        !firstBefore->IsSameKey(firstCurrent.get())) {
        return;
    }
    // The row list is held apart from the report that is erased below. std::next leaves out the
    // first row, the headline that the report before already has.
    const CReportData::RowList rows = current->GetItems();
    for (auto row = std::next(rows.begin()); row != rows.end(); ++row) before->AddItem(*row);
    // Erasing makes position invalid, so previous takes its place. Of three reports with the same
    // headline the third is then compared with the joined first one, and they end up as one.
    reports.erase(position);
    position = previous;
}

void CPDFReportWorker::PostProcess(CReportCollection& collection) {
    std::vector<std::unique_ptr<CPostProcessor>> postProcessors;
    if (m_seams.createPostProcessors) postProcessors = m_seams.createPostProcessors();
    auto& reports = collection.Reports();
    for (auto position = reports.begin(); position != reports.end(); ++position) {
        for (const auto& postProcessor : postProcessors) postProcessor->Process(position->get());
        for (auto& [kind, subReport] : (*position)->SubReports()) {
            // A sub-report of nothing but headlines keeps its rows in the order they came; an
            // empty one counts as such too.
            bool onlyHeadlines = true;
            for (const auto& row : subReport->Items()) {
                if (row->GetKind() != kKindHeadline) {
                    onlyHeadlines = false;
                    break;
                }
            }
            if (!onlyHeadlines) subReport->Sort();
        }
        if ((*position)->SubReports().size() == 1) MergeRepeatedHeadlineReport(position, collection);
    }
}

void CPDFReportWorker::ProcessDocument() {
    // Both are cleared so that a second run reports only its own failures. The stop flag is not
    // touched here, so a stop requested before the run begins still ends it.
    m_failure.clear();
    m_sourceFailures.clear();
    if (m_pDocument == nullptr) return;
    auto collection = std::make_unique<CReportCollection>();
    collection->SetDocumentName(m_pDocument->GetDescription().CStr());
    const auto* sources = m_pDocument->GetSourceNodes();

    // Emptied before any collection, so the tables hold only what this run finds.
    if (sources != nullptr) {
        for (const auto& node : *sources) {
            if (node->GetAppliance() != nullptr) node->GetAppliance()->MaliciousFiles().clear();
            if (node->GetConsolidation() != nullptr) node->GetConsolidation()->MaliciousFiles().clear();
        }
        for (const auto& node : *sources) {
            if (Stopped()) break;
            CApplianceConfigItem* appliance = node->GetAppliance();
            CConsolidationConfigItem* group = node->GetConsolidation();
            // When a node has both, the appliance decides. A node with neither gets kind 0 and is
            // passed over.
            const int kind = appliance != nullptr ? appliance->GetTypeCode()
                             : group != nullptr   ? group->GetTypeCode()
                                                  : 0;
            if (kind == kConfigKindAppliance && appliance != nullptr) {
                CollectAppliance(*collection, *appliance, node->GetReports());
            } else if (kind == kConfigKindConsolidation && group != nullptr) {
                CollectConsolidation(*collection, *group, node->GetReports());
            }
        }
    }

    // A stopped run builds and delivers nothing.
    if (Stopped()) return;
    PostProcess(*collection);
    m_sourceFailures = FindSourceFailures(*collection);

    std::unique_ptr<_HPDF_Doc_Rec, decltype(&HPDF_Free)> document(nullptr, &HPDF_Free);
    if (collection->GetLayout() == nullptr) {
        // No collector ran (or the document has no layout): nothing was
        // asked of this document, as for the store's placeholder document.
        LOG("Cannot create report - no layout config set\n");
    } else if (collection->Reports().empty()) {
        // A PDF without pages is refused by viewers: nothing is delivered.
        LOG("Cannot create report - the document's sources gave no reports\n");
        Fail("no reports collected");
    } else if (m_seams.createPdfDocument) {
        const std::string author = std::string("Veltrane Tabulon ") + GetProgramVersion().CStr();
        document.reset(m_seams.createPdfDocument(collection.get(), author.c_str()));
        if (!document) Fail("the PDF document could not be made");
    }
    if (document) {
        for (const auto& dispatcher : m_dispatchers) {
            if (Stopped()) return;
            Deliver(*dispatcher, document.get());
        }
        if (m_dispatchers.empty()) LOG("Cannot create report - no delivery set\n");
    }
}

void CPDFReportWorker::Deliver(CDocumentDispatcher& dispatcher, HPDF_Doc document) {
    // One delivery's failure is its own: the others still run.
    const std::string id = dispatcher.GetDelivery() != nullptr ? dispatcher.GetDelivery()->GetId().CStr() : "";
    try {
        dispatcher.ProcessReport(document);
    } catch (const std::exception& error) {
        LOG("ProcessReport of delivery %s FAILED: %s\n", id.c_str(), error.what());
        dispatcher.SetStatus(1);
    } catch (...) {
        LOG("ProcessReport of delivery %s FAILED: unknown exception\n", id.c_str());
        dispatcher.SetStatus(1);
    }
    // libharu keeps an error in the document and refuses later calls until it is reset, which
    // would fail the next delivery of the same document.
    HPDF_ResetError(document);
    if (dispatcher.GetStatus() != 0) {
        Fail("delivery " + id + " failed with status " + std::to_string(dispatcher.GetStatus()));
    }
}

void CPDFReportWorker::Fail(const std::string& reason) {
    m_failure += (m_failure.empty() ? "" : "; ") + reason;
}

namespace {

CollectorFactory& CollectorFactoryHolder() {
    static CollectorFactory factory;
    return factory;
}

PdfAssembly& InstalledPdfAssembly() {
    static PdfAssembly assembly;
    return assembly;
}

CollectorAbort& CollectorAbortHolder() {
    static CollectorAbort abort;
    return abort;
}

}  // namespace

void SetPDFReportCollectorFactory(CollectorFactory factory) { CollectorFactoryHolder() = std::move(factory); }

void SetPDFReportCollectorAbort(CollectorAbort abort) { CollectorAbortHolder() = std::move(abort); }

void SetPdfAssembly(PdfAssembly assembly) { InstalledPdfAssembly() = std::move(assembly); }

std::unique_ptr<CReportJob> CreatePDFReportJob(CDocumentConfigItem* document) {
    return CreatePDFReportWorker(document);
}

std::unique_ptr<CPDFReportWorker> CreatePDFReportWorker(CDocumentConfigItem* document) {
    // The model lines' collectors and the PDF assembly join through these
    // seams as they are built; until then a job collects nothing and says
    // so instead of delivering an empty report.
    ReportJobSeams seams;
    // The factory is looked up at each call, so one installed after the worker was made still
    // takes effect.
    seams.createCollector = [](CApplianceConfigItem& appliance) -> std::unique_ptr<CDataCollector> {
        if (CollectorFactoryHolder()) return CollectorFactoryHolder()(appliance);
        LOG("[WARNING] no collector is available yet for appliance %s '%s' (type %d)\n", appliance.GetId().CStr(),
            appliance.GetDescription().CStr(), static_cast<int>(appliance.GetType()));
        return nullptr;
    };
    seams.abortCollector = [](CDataCollector& collector) {
        // With no abort installed a stop only raises the flag, and the run ends at its next check.
        if (CollectorAbortHolder()) CollectorAbortHolder()(collector);
    };
    seams.createPostProcessors = CreatePostProcessors;
    // The assembly is copied now, unlike the factory: a later SetPdfAssembly reaches only workers
    // made after it.
    if (InstalledPdfAssembly()) {
        seams.createPdfDocument = InstalledPdfAssembly();
    } else {
        seams.createPdfDocument = [](CReportCollection*, const char*) -> HPDF_Doc {
            LOG("[WARNING] the PDF report is not available yet: nothing delivered\n");
            return nullptr;
        };
    }
    return std::make_unique<CPDFReportWorker>(document, std::move(seams));
}
