#pragma once

// A collector base without an appliance line: the slots the appliance lines
// implement do nothing, slot 9 records what it was asked for.

#include "collectors/WinDataCollector.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"

#include <string>
#include <vector>

class TestWinCollector : public CWinDataCollector {
public:
    struct FileQuery {
        MaliciousFileTable* table;
        std::string text;
    };
    std::vector<FileQuery> fileQueries;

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
    CStatus QueryMaliciousFileDetails(MaliciousFileTable* table, CKVFReportDataItem* row) override {
        fileQueries.push_back({table, row->GetText().CStr()});
        return CStatus(0);
    }

    // The skipped-column set, as the query builder would leave it.
    void SetSkippedColumns(const std::vector<std::string>& keywords) {
        m_skippedColumns.clear();
        for (const auto& keyword : keywords) m_skippedColumns.insert(keyword);
    }
};
