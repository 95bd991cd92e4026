// The frame that every collected report data item gets: headline, table
// labels, risk rating, and the directory users that become filter values.

#include "core/ADServerConfigItem.h"
#include "core/ApplianceConfigItem.h"
#include "core/ConsolidationConfigItem.h"
#include "core/ReportConfigItem.h"
#include "report/DataCollector.h"
#include "report/HeadlineReportDataItem.h"
#include "report/KVFReportDataItem.h"
#include "report/SortedReportDataCollection.h"
#include "report/WireNumbers.h"
#include "support/StringHelpers.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

namespace {

// Types passed to the CReportData constructor, numbered apart from the kinds: the risk rating is
// type 2 but kind 4.
constexpr int kRiskRatingType = 2;
constexpr int kHeadlineType = 8;

// The value of a decimal field; 0 when it holds no number.
long long DecimalField(const std::vector<std::string>& fields, size_t index) {
    if (index >= fields.size()) return 0;
    return LeadingInt64(fields[index]);
}

}  // namespace

// The rating is the mean risk level weighted by the first counter, or by the second when the first
// counters add up to zero. Level 2 with 30 and level 4 with 10 give (60 + 40) / 40, shown as
// "2.5". If both sums are zero the rating is 0.0, and the row is still written.
void CDataCollector::CollectRiskRating(CSortedReportDataCollection* report) {
    if (report == nullptr) return;
    auto& subReports = report->SubReports();
    auto riskTable = subReports.find(kKindRisk);
    if (riskTable == subReports.end() || !riskTable->second) return;

    // In floating point: a weighted sum of counters near INT64_MAX does not fit 64 bits.
    double s1 = 0, w1 = 0, s2 = 0, w2 = 0;
    for (const auto& row : riskTable->second->Items()) {
        const auto* statistics = dynamic_cast<const CKVFReportDataItem*>(row.get());
        if (statistics == nullptr) continue;
        std::vector<std::string> fields;
        Split(statistics->GetText().CStr(), fields, "|", true);
        const long long level = DecimalField(fields, 0);
        // A missing or non-numeric level reads as 0 and is dropped here too. Such rows must stay
        // out of the divisor as well as the weighted sum, or they would pull the mean down.
        if (level < 1 || level > 4) continue;
        // The row's parser has logged what did not fit already.
        const double c1 = static_cast<double>(fields.size() > 1 ? ParseWireCounter(fields[1]).value : 0);
        const double c2 = static_cast<double>(fields.size() > 2 ? ParseWireCounter(fields[2]).value : 0);
        s1 += c1;
        w1 += static_cast<double>(level) * c1;
        s2 += c2;
        w2 += static_cast<double>(level) * c2;
    }
    float rating = 0.0f;
    if (s1 != 0) {
        rating = static_cast<float>(w1 / s1);
    } else if (s2 != 0) {
        rating = static_cast<float>(w2 / s2);
    }

    std::shared_ptr<CReportData> ratingReport;
    auto existing = subReports.find(kKindRiskRating);
    // An existing rating is emptied and refilled, so calling this again after more rows were
    // merged does not file a second one.
    if (existing != subReports.end() && existing->second) {
        ratingReport = existing->second;
        ratingReport->Clear();
    } else {
        ratingReport = std::make_shared<CReportData>(kRiskRatingType);
        ratingReport->SetKind(kKindRiskRating);
        ratingReport->SetHeading(std::string("Risk Rating"));
        report->Add(ratingReport);
    }
    auto row = std::make_shared<CKVFReportDataItem>();
    row->SetText(CBasicString("%.1f", static_cast<double>(rating)));
    ratingReport->AddItem(row);
}

// Works in two stages: the names are collected page by page into a local list, then merged with
// the values already there and put in order. The sorting, the removal of repeats and the
// exclusions therefore also apply to values that were in the list before the call. Early returns
// after a successful connection disconnect first.
HRESULT CDataCollector::MatchActiveDirectoryUsers(const CADServerConfigItem& server, const CReportConfigItem& item,
                                                  const std::string& ldapFilter,
                                                  std::vector<std::string>& filterValues, bool* cut) {
    if (cut != nullptr) *cut = false;
    std::unique_ptr<IDirectoryClient> client = CreateDirectoryClient(server.GetUseSSL());
    if (!client) return kHrPointer;

    HRESULT hr = client->Connect(server.GetADServer(), server.GetADPort(), server.GetUsername(), server.GetPassword());
    if (HrFailed(hr)) return hr;

    // Every page is read before the list changes, so a failure halfway
    // leaves it as it was.
    std::vector<std::string> found;
    ADEntryMap entries;
    hr = client->FindUsers(ldapFilter, entries);
    while (true) {
        // A full page is the signal to ask for the next one, so it is kept apart from real
        // failures.
        if (HrFailed(hr) && hr != kHrAdsPageFull) {
            client->Disconnect();
            return hr;
        }
        // Each user costs a statistics query: past the bound the search stops.
        bool over = false;
        for (const auto& entry : entries) {
            // Tested before the name is added, so `over` means that at least one more user exists.
            // With a bound of 100 and pages of 60, the second page adds 40 names and its 41st
            // entry ends the search.
            if (found.size() >= server.GetMaxUsers()) {
                over = true;
                break;
            }
            found.push_back(entry.second.sAMAccountName);
        }
        if (!over && hr == kHrAdsPageFull && found.size() >= server.GetMaxUsers()) {
            // Exactly at the bound: one more page tells whether anyone is left out.
            const HRESULT next = client->ContinueSearch(entries);
            // If this extra page fails, the users already found are kept and the list counts as
            // complete. Setting hr afterwards keeps that failure from reaching the caller.
            over = (!HrFailed(next) || next == kHrAdsPageFull) && !entries.empty();
            hr = kHrAdsNoMoreRows;
        }
        if (over) {
            if (cut != nullptr) *cut = true;
            hr = kHrAdsNoMoreRows;
        }
        if (hr != kHrAdsPageFull) break;
        hr = client->ContinueSearch(entries);
    }

    if (found.empty()) {
        // The notice serves as a filter value in place of the missing names. Without it, an
        // initial empty value would stay in the list and request the data of all users.
        filterValues.push_back(kNoMatchingAdUser);
    } else {
        filterValues.insert(filterValues.end(), found.begin(), found.end());
    }

    CLocaleCollator collator;
    // One collator serves the whole sort, because making one per comparison would be costly.
    std::stable_sort(filterValues.begin(), filterValues.end(),
                     [&](const std::string& a, const std::string& b) { return collator.Less(a, b); });
    std::unordered_set<std::string> seen;
    // Repeats are found by exact text and not by the collator, which may rank different spellings
    // as equal. The first occurrence stays, so the sorted order is kept.
    std::erase_if(filterValues, [&](const std::string& value) { return !seen.insert(value).second; });
    // Looks at the front only and so depends on the sort above. Repeated empty values have been
    // reduced to one by now.
    if (!filterValues.empty() && filterValues.front().empty()) filterValues.erase(filterValues.begin());
    const std::vector<std::string> excludes = item.GetExcludeList();
    std::erase_if(filterValues, [&](const std::string& value) {
        return std::find(excludes.begin(), excludes.end(), value) != excludes.end();
    });

    client->Disconnect();
    return hr;
}

// The first row carries the category and is always present; the text row follows only when there
// is a text.
std::shared_ptr<CReportData> CDataCollector::AddHeadlineItems(const CReportConfigItem& item,
                                                              const std::string& filterValue) {
    auto headline = std::make_shared<CReportData>(kHeadlineType);
    headline->SetKind(kKindHeadline);

    const int32_t nodeType = item.GetCategory();
    std::string text;
    switch (nodeType) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 7:
        case 8:
        case 10:
            // With one report per filter value, the value tells the reports apart. A merged report
            // covers several values, so it shows the item's description instead, as does a request
            // without a filter.
            text = (!filterValue.empty() && !item.GetMergeMultiFilter()) ? filterValue
                                                                          : std::string(item.GetDescription().CStr());
            break;
        case 6:
            // This category gets no text, so its headline consists of the category row alone.
            break;
        default:
            text = item.GetDescription().CStr();
            break;
    }

    auto category = std::make_shared<CHeadlineReportDataItem>(nodeType);
    category->SetCounter1(0);
    category->SetCounter2(0);
    headline->AddItem(category);
    if (!text.empty()) headline->AddItem(std::make_shared<CHeadlineReportDataItem>(text, kHeadlineText));
    return headline;
}

// The application database and the IPS rules come from the appliance even when a group is set;
// only the malicious files prefer the group. Without either configuration just the kind and the
// count are set.
void CDataCollector::PrepareReportData(CReportData& subReport, int kind, unsigned count) {
    subReport.SetKind(kind);
    subReport.SetEntryCount(static_cast<int>(count));
    if (m_pApplianceConfig != nullptr) {
        subReport.SetApplicationDatabase(m_pApplianceConfig->GetApplicationDatabase(),
                                         static_cast<int64_t>(m_pApplianceConfig->GetApplicationDatabaseTimeStamp()));
        subReport.SetIpsRulesTable(m_pApplianceConfig->GetIpsRulesTable(),
                                   static_cast<int64_t>(m_pApplianceConfig->GetIpsRulesTimeStamp()));
    }
    // The group's table takes precedence when both configurations are set. It is passed by
    // address, not as a copy made here.
    if (m_pConsolidationConfig != nullptr) {
        subReport.SetMaliciousFiles(&m_pConsolidationConfig->MaliciousFiles());
    } else if (m_pApplianceConfig != nullptr) {
        subReport.SetMaliciousFiles(&m_pApplianceConfig->MaliciousFiles());
    }
}

void CDataCollector::AddSubReport(const CReportConfigItem& item, CSortedReportDataCollection& report,
                                  std::shared_ptr<CReportData> subReport) {
    if (!subReport) return;
    if (!report.GetConsolidationEntry().empty()) {
        // A group's table holds the rows of every member: it names the group,
        // as its member list does, never the member that filed it last.
        const CConsolidationConfigItem* group = report.GetConsolidation();
        // A report can name a group entry without holding the group's configuration, so a fixed
        // heading stands in for the description.
        subReport->SetHeading(group != nullptr ? std::string(group->GetDescription().CStr())
                                               : std::string("Data Consolidation Group"));
    } else {
        const CBasicString address = m_pApplianceConfig != nullptr ? m_pApplianceConfig->GetAddress() : CBasicString();
        subReport->SetHeading(std::string(CBasicString("Appliance %s", address.CStr()).CStr()));
    }
    subReport->SetSecondText(std::string(CBasicString("Report Type: %s", item.GetDataSourceName().c_str()).CStr()));
    // A merged table reopened from the report is filed there already.
    const auto [first, last] = report.SubReports().equal_range(subReport->GetKind());
    for (auto filed = first; filed != last; ++filed) {
        if (filed->second == subReport) return;
    }
    report.Add(std::move(subReport));
}
