#include "report/PostProcessorSecurityReport.h"

#include "core/ReportConfigItem.h"
#include "report/IPSRulesTable.h"
#include "report/KVFReportDataItem.h"
#include "report/SortedReportDataCollection.h"
#include "report/WireNumbers.h"

#include <algorithm>
#include <cstddef>
#include <charconv>
#include <cstring>
#include <cinttypes>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <typeinfo>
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

// Up to 18 decimal digits fit any 64-bit integer: no range check needed.
constexpr size_t kShortDigits = 18;

uint64_t ShortDigits(std::string_view digits) {
    uint64_t value = 0;
    for (const char c : digits) value = value * 10 + static_cast<uint64_t>(c - '0');
    return value;
}

// The counter of a run of decimal digits, as the statistics row reads it.
WireCounter DigitsCounter(std::string_view digits) {
    if (digits.size() <= kShortDigits) {
        return WireCounter{static_cast<int64_t>(ShortDigits(digits)), EWireNumber::kNumber};
    }
    return ParseWireCounter(digits);
}

// The string-to-long conversion of a run of decimal digits; false when the
// value is out of range.
bool ToLong(std::string_view digits, long& value) {
    if (digits.size() <= kShortDigits) {
        value = static_cast<long>(ShortDigits(digits));
        return true;
    }
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
    return result.ec == std::errc() && result.ptr == digits.data() + digits.size();
}

std::shared_ptr<CReportDataItem> MakeStatisticsRow(const std::string& text) {
    auto row = std::make_shared<CKVFReportDataItem>();
    row->SetText(CBasicString(text.c_str()));
    return row;
}

// Memory for the bucket rows of one Process call and their texts, taken in
// blocks: one allocation per few hundred rows instead of several per row.
// Every row shares the pool's ownership, so the rows and the blocks go when
// the last row goes.
class RowPool {
public:
    RowPool() = default;
    RowPool(const RowPool&) = delete;
    RowPool& operator=(const RowPool&) = delete;
    ~RowPool() {
        for (auto row = m_rows.rbegin(); row != m_rows.rend(); ++row) {
            if (*row != nullptr) (*row)->~CKVFReportDataItem();
        }
    }

    void* Take(size_t size, size_t align) {
        size_t offset = (m_used + align - 1) / align * align;
        if (m_blocks.empty() || offset + size > m_blockSize) {
            m_blockSize = std::max(kBlockSize, size);
            m_blocks.emplace_back(new std::byte[m_blockSize]);  // left uninitialised: rows are built into it
            offset = 0;
        }
        m_used = offset + size;
        return m_blocks.back().get() + offset;
    }

    // A copy of `row` in the pool, reading `text` and `name` (pool copies).
    CKVFReportDataItem* Copy(const CKVFReportDataItem& row, const char* text, const char* name) {
        void* memory = Take(sizeof(CKVFReportDataItem), alignof(CKVFReportDataItem));
        m_rows.push_back(nullptr);  // room first: the row is destroyed with the pool
        auto* copy = ::new (memory) CKVFReportDataItem(row, text, name);
        m_rows.back() = copy;
        return copy;
    }

private:
    static constexpr size_t kBlockSize = 65536;
    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    size_t m_blockSize = 0;
    size_t m_used = 0;
    std::vector<CKVFReportDataItem*> m_rows;
};

// The row of a severity bucket for the IPS row `row` with the rule-row text
// `text` ("first|second|third"): a copy of the row when it holds just what a
// new statistics row with that text would hold (the collector made it so and
// nothing changed it since), else a new row that parses the text. The copy
// saves splitting the text again for every row; its texts are read from the
// pool instead of buffers of their own.
std::shared_ptr<CReportDataItem> BucketRow(const CKVFReportDataItem& row, std::string_view text,
                                           std::string_view first, std::string_view third,
                                           std::shared_ptr<RowPool>& pool) {
    if (typeid(row) == typeid(CKVFReportDataItem) && row.GetKind() == 0 && row.GetId() == 0 &&
        row.GetNumber() == 0 && row.GetCounter3() == 0 && row.GetCounter4() == 0) {
        const std::string_view second = text.substr(first.size() + 1, text.size() - first.size() - third.size() - 2);
        const WireCounter counter1 = DigitsCounter(second);
        const WireCounter counter2 = DigitsCounter(third);
        // A counter that does not fit is logged when the text is parsed: that
        // row takes the long way.
        if (counter1.state == EWireNumber::kNumber && counter2.state == EWireNumber::kNumber &&
            row.GetCounter1() == counter1.value && row.GetCounter2() == counter2.value &&
            row.Name().Length() == static_cast<int>(first.size()) &&
            std::memcmp(row.Name().CStr(), first.data(), first.size()) == 0) {
            if (pool == nullptr) pool = std::make_shared<RowPool>();
            // The texts go into the pool as well, which the row keeps alive.
            const auto textLength = static_cast<size_t>(row.Text().Length());
            const auto nameLength = static_cast<size_t>(row.Name().Length());
            auto* texts = static_cast<char*>(pool->Take(textLength + nameLength + 2, 1));
            std::memcpy(texts, row.Text().CStr(), textLength + 1);
            std::memcpy(texts + textLength + 1, row.Name().CStr(), nameLength + 1);
            return std::shared_ptr<CReportDataItem>(pool, pool->Copy(row, texts, texts + textLength + 1));
        }
    }
    return MakeStatisticsRow(std::string(text));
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
    std::shared_ptr<RowPool> rowPool;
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
            // Nearly every row is a plain statistics row: the cast is only
            // searched for the others.
            const CReportDataItem* item = row.get();
            const auto* statistics = item != nullptr && typeid(*item) == typeid(CKVFReportDataItem)
                                         ? static_cast<const CKVFReportDataItem*>(item)
                                         : dynamic_cast<const CKVFReportDataItem*>(item);
            if (statistics == nullptr) continue;
            const CBasicString& text = statistics->Text();
            const std::string_view view(text.CStr(), static_cast<size_t>(text.Length()));
            std::string_view first, third;
            const ERowShape shape = ScanRow(view, first, third);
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
                    // Without a database the bucket would be handed the same
                    // rules table again for every row, which changes nothing.
                    if (bucket->GetApplicationDatabase() == nullptr &&
                        (database != nullptr || bucket->GetIpsRulesTable() != rules)) {
                        bucket->SetApplicationDatabase(database, databaseStamp);
                        bucket->SetIpsRulesTable(rules, rulesStamp);
                    }
                    bucket->AddItem(BucketRow(*statistics, view, first, third, rowPool));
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
