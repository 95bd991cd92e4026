#include "report/PostProcessorSecurityReport.h"

#include "core/ReportConfigItem.h"
#include "report/IPSRulesTable.h"
#include "report/KVFReportDataItem.h"
#include "report/SortedReportDataCollection.h"

#include <cassert>
#include <charconv>
#include <cinttypes>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kVirusKind = 23;
constexpr int kIpsKind = 24;
constexpr int kSeveritySummaryKind = 26;
constexpr int kCategorySummaryKind = 27;
constexpr int kFirstSeverityBucket = 1;
constexpr int kLastSeverityBucket = 5;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Consumes one or more digits from `pos`; false when there is none.
bool ScanDigits(std::string_view text, size_t& pos, std::string_view& digits) {
    const size_t start = pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
    digits = text.substr(start, pos - start);
    return pos > start;
}

bool ScanBar(std::string_view text, size_t& pos) {
    if (pos >= text.size() || text[pos] != '|') return false;
    ++pos;
    return true;
}

// The string-to-long conversion of a run of decimal digits; false when the
// value is out of range.
bool ToLong(std::string_view digits, long& value) {
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
    return result.ec == std::errc() && result.ptr == digits.data() + digits.size();
}

std::shared_ptr<CReportDataItem> MakeStatisticsRow(const std::string& text) {
    auto row = std::make_shared<CKVFReportDataItem>();
    row->SetText(CBasicString(text.c_str()));
    return row;
}

using Totals = std::unordered_map<std::string, uint64_t>;

}  // namespace

CPostProcessorSecurityReport::CPostProcessorSecurityReport()
    : m_totalRowPattern(R"(\|(\d+)\|(\d+))", std::regex::ECMAScript),
      m_ruleRowPattern(R"((\d+)\|(\d+)\|(\d+))", std::regex::ECMAScript) {}

CPostProcessorSecurityReport::ERowShape CPostProcessorSecurityReport::ScanRow(std::string_view text,
                                                                              std::string_view& first,
                                                                              std::string_view& third) {
    size_t pos = 0;
    std::string_view second;
    if (!text.empty() && text[0] == '|') {
        ++pos;
        std::string_view a, b;
        if (ScanDigits(text, pos, a) && ScanBar(text, pos) && ScanDigits(text, pos, b) && pos == text.size())
            return ERowShape::Total;
        return ERowShape::Other;
    }
    if (ScanDigits(text, pos, first) && ScanBar(text, pos) && ScanDigits(text, pos, second) && ScanBar(text, pos) &&
        ScanDigits(text, pos, third) && pos == text.size())
        return ERowShape::Rule;
    return ERowShape::Other;
}

void CPostProcessorSecurityReport::Process(CSortedReportDataCollection* report) {
    if (report == nullptr) return;
    const CReportConfigItem* item = report->GetReportConfigItem();
    if (item == nullptr) return;

    const CReportSectionFlags& flags = item->SectionFlags();
    const bool isSecurity = item->GetType() == kReportTypeSecurity;
    const bool bySeverity = flags.m_bIpsDetailsBySeverity;

    // A key entered without a bucket stays null: the severity is known but
    // has no sub-report of its own.
    std::unordered_map<std::string, std::shared_ptr<CReportData>> buckets;
    if (isSecurity && bySeverity) {
        for (int s = kFirstSeverityBucket; s <= kLastSeverityBucket; ++s) {
            auto bucket = std::make_shared<CReportData>(kReportDataTypeSecurity);
            bucket->SetKind(kCategorySummaryKind + s);
            buckets[std::to_string(s)] = std::move(bucket);
        }
    }

    Totals severityTotals;
    Totals categoryTotals;
    std::string lastTotalRow;
    bool notSupported = false;
    std::shared_ptr<CT7AppDB> database;
    int64_t databaseStamp = 0;
    std::shared_ptr<IPSRulesTable> rules;
    int64_t rulesStamp = 0;

    // What a severity or category text of the current rules table leads to,
    // looked up by text on its first use only: the bucket and the totals.
    // Each map gets its keys in the same order as with a lookup per row.
    struct SeverityUse {
        bool resolved = false;
        CReportData* bucket = nullptr;
        uint64_t* total = nullptr;
    };
    std::vector<SeverityUse> severityUses;
    std::vector<uint64_t*> categoryUses;
    const IPSRulesTable* usesOf = nullptr;

    auto& subReports = report->SubReports();
    for (auto range = subReports.equal_range(kIpsKind); range.first != range.second; ++range.first) {
        const std::shared_ptr<CReportData>& ips = range.first->second;
        if (ips == nullptr || ips->GetTypeCode() != kReportDataTypeSecurity) continue;
        database = ips->GetApplicationDatabase();
        databaseStamp = ips->GetApplicationDatabaseTimeStamp();
        rules = ips->GetIpsRulesTable();
        rulesStamp = ips->GetIpsRulesTimeStamp();
        if (ips->IsNotSupported()) notSupported = true;
        if (rules.get() != usesOf) {
            usesOf = rules.get();
            severityUses.assign(rules != nullptr ? rules->RuleTextCount() : 0, SeverityUse{});
            categoryUses.assign(severityUses.size(), nullptr);
        }

        for (const CReportData::Row& row : ips->Items()) {
            const auto* statistics = dynamic_cast<const CKVFReportDataItem*>(row.get());
            if (statistics == nullptr) continue;
            const CBasicString& text = statistics->Text();
            const std::string_view view(text.CStr(), static_cast<size_t>(text.Length()));
            std::string_view first, third;
            const ERowShape shape = ScanRow(view, first, third);
            assert(std::regex_match(view.begin(), view.end(), m_ruleRowPattern) == (shape == ERowShape::Rule));
            assert(std::regex_match(view.begin(), view.end(), m_totalRowPattern) == (shape == ERowShape::Total));
            if (shape == ERowShape::Total) {
                lastTotalRow.assign(view);
                continue;
            }
            if (shape != ERowShape::Rule) continue;
            // Digits only, so a failed conversion means out of range: the row
            // is dropped.
            long ruleId = 0;
            long amount = 0;
            if (!ToLong(first, ruleId) || !ToLong(third, amount)) continue;
            if (rules == nullptr) continue;
            try {
                // An id beyond the table's id range names no rule.
                if (ruleId > static_cast<long>(std::numeric_limits<uint32_t>::max())) continue;
                const IPSRulesTable::RuleEntry* rule = rules->FindRuleEntry(static_cast<uint32_t>(ruleId));
                if (rule == nullptr) continue;
                SeverityUse& use = severityUses[rule->severity];
                const std::string& severity = rules->RuleText(rule->severity);
                if (!use.resolved) {
                    // Without buckets no lookup can find one.
                    if (!buckets.empty()) use.bucket = buckets[severity].get();
                    if (use.bucket == nullptr && bySeverity && !buckets.empty()) {
                        int d = severity.empty() ? 1 : severity[0] - '0';
                        if (d < kFirstSeverityBucket) d = kFirstSeverityBucket;
                        if (d > kLastSeverityBucket) d = kLastSeverityBucket;
                        use.bucket = buckets[std::to_string(d)].get();
                    }
                    use.resolved = true;
                }
                if (CReportData* bucket = use.bucket; bucket != nullptr) {
                    if (bucket->GetApplicationDatabase() == nullptr) {
                        bucket->SetApplicationDatabase(database, databaseStamp);
                        bucket->SetIpsRulesTable(rules, rulesStamp);
                    }
                    bucket->AddItem(MakeStatisticsRow(std::string(view)));
                }
                if (use.total == nullptr) use.total = &severityTotals[severity];
                *use.total += static_cast<uint64_t>(amount);
                uint64_t*& categoryTotal = categoryUses[rule->category];
                if (categoryTotal == nullptr) categoryTotal = &categoryTotals[rules->RuleText(rule->category)];
                *categoryTotal += static_cast<uint64_t>(amount);
            } catch (const std::exception&) {
                // No memory for the row: the row is dropped and the others
                // still count.
            }
        }
    }

    auto addSummary = [&](int kind, const char* heading, const Totals& totals) {
        auto summary = std::make_shared<CReportData>(kReportDataTypeSecurity);
        summary->SetKind(kind);
        summary->SetNotSupported(notSupported);
        summary->SetApplicationDatabase(database, databaseStamp);
        summary->SetIpsRulesTable(rules, rulesStamp);
        if (!lastTotalRow.empty() && !totals.empty()) summary->AddItem(MakeStatisticsRow(lastTotalRow));
        for (const auto& [key, total] : totals) {
            std::string text = key;
            text += '|';
            text += std::to_string(total);
            summary->AddItem(MakeStatisticsRow(text));
        }
        summary->SetHeading(std::string(heading));
        report->Add(std::move(summary));
    };
    if (flags.m_bIpsCategories) addSummary(kCategorySummaryKind, "Category", categoryTotals);
    if (flags.m_bIpsSeverities) addSummary(kSeveritySummaryKind, "Severity", severityTotals);

    for (auto& [severity, bucket] : buckets) {
        if (bucket == nullptr) continue;
        bucket->SetNotSupported(notSupported);
        report->Add(bucket);
    }

    if (item->GetCount(EReportCount::Ips) == 0) subReports.erase(kIpsKind);
    if (item->GetCount(EReportCount::Virus) == 0) subReports.erase(kVirusKind);
}
