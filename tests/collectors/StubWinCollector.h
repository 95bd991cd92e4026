#pragma once

// A collector base without an appliance line, for tests, fuzz targets and
// benchmarks of what the base does itself: every slot an appliance line
// implements does nothing and succeeds, a read gives an empty reply. Derive
// and override the slot a test is about.

#include "collectors/WinDataCollector.h"
#include "report/ReportCollection.h"

#include <memory>
#include <string>

class StubWinCollector : public CWinDataCollector {
public:
    void AddCollectData(CReportCollection*) override {}
    void MergeCollectData(CReportCollection*, bool) override {}
    void CollectMarketingReportData(CReportCollection*) override {}
    CStatus SendCommand(const std::string&) override { return CStatus(0); }
    CStatus ReadResponse(std::string& reply, bool) override {
        reply.clear();
        return CStatus(0);
    }
    CStatus AddDataToCollection(bool, CReportConfigItem*, const std::string&,
                                std::shared_ptr<CSortedReportDataCollection>&, CReportCollection*) override {
        return CStatus(0);
    }
    using CWinDataCollector::AddDataToCollection;
    CStatus QueryMaliciousFileDetails(MaliciousFileTable*, CKVFReportDataItem*) override { return CStatus(0); }
};
