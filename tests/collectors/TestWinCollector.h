#pragma once

// A collector base without an appliance line: the slots the appliance lines
// implement do nothing, slot 9 records what it was asked for.

#include "StubWinCollector.h"
#include "report/KVFReportDataItem.h"

#include <string>
#include <vector>

class TestWinCollector : public StubWinCollector {
public:
    struct FileQuery {
        MaliciousFileTable* table;
        std::string text;
    };
    std::vector<FileQuery> fileQueries;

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
