/*
 * Splits the collected list of kind 64 in two by looking for a tag in each row's name, ignoring
 * case. Tagged rows are rewritten as new items, while the others are passed on as they are if
 * their text qualifies. The two lists then replace the entries of kinds 64 and 65, each subject to
 * its own count in the report item.
 */
#include "report/PostProcessorReputation.h"

#include "core/ReportConfigItem.h"
#include "report/KVFReportDataItem.h"
#include "report/SortedReportDataCollection.h"

#include <cctype>
#include <cstdint>
#include <memory>
#include <string>

namespace {

constexpr int kBotnetKind = 64;
constexpr int kSpywareKind = 65;

const std::string& CommandAndControlTag() {
    static const std::string tag = "(command and control)";
    return tag;
}

std::string LowerAscii(const char* text) {
    std::string lower(text);
    // The cast matters because tolower is undefined for negative char values. The length stays the
    // same, so a position found in the lowered copy also fits the original text.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The row text with the tag cut from its first field; empty fields dropped.
CBasicString BotnetText(CBasicString text) {
    text.SetDelimiter('|');
    text.SetTokenPosition(0);
    CBasicString field;
    CBasicString result;
    if (text.NextToken(field) != 0) return result;
    const size_t tag = LowerAscii(field.CStr()).find(CommandAndControlTag());
    // Cuts from the tag to the end of the field: "Abc (Command and Control)|12" becomes "Abc |12",
    // with the space before the tag kept.
    result = tag == std::string::npos ? field : field.Left(static_cast<int>(tag));
    while (text.NextToken(field) == 0) {
        result += "|";
        result += field;
    }
    return result;
}

void ReplaceList(CSortedReportDataCollection& report, const CReportData& collected,
                 const std::shared_ptr<CReportData>& list, int kind, const char* heading, int count) {
    if (count > 0) {
        list->CopyAttributes(collected);
        list->SetHeading(std::string(heading));
        list->SetKind(kind);
        list->SetEntryCount(count);
    }
    // Must come before Add, since the new list has the same kind and would be erased with the old
    // one. With a count of zero the kind is removed and nothing replaces it; with a positive count
    // even a list without rows is added.
    report.SubReports().erase(kind);
    if (count > 0) report.Add(list);
}

}  // namespace

void CPostProcessorReputation::Process(CSortedReportDataCollection* report) {
    if (report == nullptr) return;
    const CReportConfigItem* item = report->GetReportConfigItem();
    if (item == nullptr) return;
    const int botnetCount = item->GetCount(EReportCount::ReputationBotnet);
    const int spywareCount = item->GetCount(EReportCount::ReputationSpyware);
    // Widened to 64 bits so that two large counts cannot overflow the sum.
    if (static_cast<int64_t>(botnetCount) + spywareCount == 0) return;

    auto& subReports = report->SubReports();
    const auto first = subReports.lower_bound(kBotnetKind);
    if (first == subReports.end() || first->first != kBotnetKind || first->second == nullptr) return;
    // Held here: the collected list leaves the map before its fields are copied.
    const std::shared_ptr<CReportData> collected = first->second;
    auto botnet = std::make_shared<CReportData>(collected->GetTypeCode());
    auto spyware = std::make_shared<CReportData>(collected->GetTypeCode());

    for (const CReportData::Row& row : collected->Items()) {
        const auto* statistics = dynamic_cast<const CKVFReportDataItem*>(row.get());
        if (statistics == nullptr) continue;
        CBasicString text = statistics->GetText();
        text.Trim(" \t\r\n");
        if (LowerAscii(statistics->GetName().CStr()).find(CommandAndControlTag()) != std::string::npos) {
            auto entry = std::make_shared<CKVFReportDataItem>();
            entry->SetText(BotnetText(text));
            entry->SetKind(statistics->GetKind());
            botnet->AddItem(std::move(entry));
        } else if (text.Length() > 2 && text.Compare("0|", 0, 2) != 0 && text.Compare("|", 0, 1) != 0) {
            // Shares the collected row, so the trimming above affects only the test. "3|Abc" is
            // taken; "0|Abc", a text starting with "|" and one of two characters or fewer are left
            // out.
            spyware->AddItem(row);
        }
    }

    ReplaceList(*report, *collected, botnet, kBotnetKind, "Botnet Entries", botnetCount);
    ReplaceList(*report, *collected, spyware, kSpywareKind, "Spyware Entries", spywareCount);
}
