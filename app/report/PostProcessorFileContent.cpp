/*
 * Reads each row of the file-content list as an id and two numbers split by '|', climbs from the
 * id to its top-level application in the list's own database, and adds the numbers up there. The
 * sums become rows of a new sub-report, which is added before the source list may be erased. A
 * category count of zero, a missing list or a missing database leaves the report as it was.
 */
#include "report/PostProcessorFileContent.h"

#include "core/ReportConfigItem.h"
#include "report/HeadlineReportDataItem.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportMessages.h"
#include "report/SortedReportDataCollection.h"
#include "transobj7/AppDB.h"

#include <cstdint>
#include <exception>
#include <locale>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kFileContentKind = 62;
constexpr int kFileContentCategoriesKind = 63;

struct CategoryTotals {
    uint64_t first = 0;
    int64_t second = 0;
};

// The top-level application above `record`, or null when the parent links
// run longer than the database has records (a cycle): the application is
// then as unknown as one the database lacks.
const CT7AppRecord* TopLevel(const CT7AppRecord* record, int recordCount) {
    // The step limit ends a cycle: with 2 records the loop looks at three at most, while a chain
    // without repeats needs two. A null record gives null at once.
    for (int steps = 0; record != nullptr && steps <= recordCount; ++steps) {
        if (record->m_pParent == nullptr) return record;
        record = record->m_pParent;
    }
    return nullptr;
}

}  // namespace

void CPostProcessorFileContent::Process(CSortedReportDataCollection* report) {
    if (report == nullptr) return;
    const CReportConfigItem* item = report->GetReportConfigItem();
    if (item == nullptr) return;
    if (item->GetCount(EReportCount::FileContentCategories) == 0) return;

    auto& subReports = report->SubReports();
    const auto firstList = subReports.lower_bound(kFileContentKind);
    if (firstList == subReports.end() || firstList->first != kFileContentKind || firstList->second == nullptr) return;
    const std::shared_ptr<CReportData> list = firstList->second;
    const std::shared_ptr<CT7AppDB> database = list->GetApplicationDatabase();
    if (database == nullptr) return;

    // Keyed by top-level id. If 7 and 8 both lie under 5, the rows "7|100|3" and "8|50|2" end as
    // the one row "5|150|5".
    std::map<int, CategoryTotals> totals;
    for (const CReportData::Row& row : list->Items()) {
        const auto* statistics = dynamic_cast<const CKVFReportDataItem*>(row.get());
        if (statistics == nullptr) continue;
        CBasicString text = statistics->GetText();
        text.SetDelimiter('|');
        text.SetTokenPosition(0);
        CBasicString appField, firstField("0"), secondField("0");
        if (text.NextToken(appField) != 0) continue;
        (void)text.NextToken(firstField);
        (void)text.NextToken(secondField);
        try {
            // The three fields are parsed before the totals are touched, so a row such as
            // "7|100|abc" adds neither half a sum nor an empty category.
            const int appId = std::stoi(appField.CStr(), nullptr, 10);
            const CT7AppRecord* top = TopLevel(database->AppMap().Lookup(appId), database->Count());
            if (top == nullptr) continue;
            const uint64_t first = std::stoull(firstField.CStr(), nullptr, 10);
            const int64_t second = std::stoi(secondField.CStr(), nullptr, 10);
            CategoryTotals& category = totals[top->m_nId];
            category.first += first;
            // Adding as unsigned wraps on overflow, where a signed sum would be undefined
            // behaviour. Negative values still add up correctly: 8 and -5 give 3.
            category.second = static_cast<int64_t>(static_cast<uint64_t>(category.second) + static_cast<uint64_t>(second));
        } catch (const std::exception&) {
            // A field that is no number in range: the row is left out.
        }
    }

    if (!totals.empty()) {
        auto categories = std::make_shared<CReportData>(list->GetTypeCode());
        categories->CopyAttributes(*list);
        // Kind, heading and entry count are set after CopyAttributes, so these values hold
        // whatever it copied from the source list.
        categories->SetKind(kFileContentCategoriesKind);
        categories->SetHeading(TranslateReportMessage("File Content Categories", std::locale()));
        categories->SetEntryCount(item->GetCount(EReportCount::FileContentCategories));
        bool anyOtherThanHeadline = false;
        for (const auto& [categoryId, sums] : totals) {
            auto row = std::make_shared<CKVFReportDataItem>();
            row->SetText(CBasicString("%d|%llu|%llu", categoryId, static_cast<unsigned long long>(sums.first),
                                      static_cast<unsigned long long>(sums.second)));
            anyOtherThanHeadline = true;
            categories->AddItem(std::move(row));
        }
        if (anyOtherThanHeadline) categories->Sort();
        report->Add(std::move(categories));
    }

    // Runs even when no row could be summed, so the list can go without a categories sub-report
    // taking its place.
    if (item->GetCount(EReportCount::FileContent) == 0) subReports.erase(kFileContentKind);
}
