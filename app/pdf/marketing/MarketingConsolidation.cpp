/*
 * Turns the raw '|'-separated rows of each sub-report into numbered rows with readable names, in
 * place. Each sub-report is walked twice: the first pass sums its two counters, the second builds
 * a new item from each accepted row, pairing every counter with its total. The kind of the
 * sub-report decides how the first field is read and which parser receives the finished text. The
 * sub-report is emptied between the passes, so the rows fetched before are the only source for the
 * second. The input has to be raw rows, as the finished texts are laid out differently.
 */
#include "pdf/marketing/MarketingReport.h"

#include "pdf/renderers/AppIdReportRenderer.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/WireNumbers.h"
#include "transobj7/AppDB.h"
#include "transobj7/GeoCountryTable.h"
#include "transobj7/UrlCategoryTable.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Says what the first field of a raw row stands for: an id to look up, or a name to print as it
// is. Untouched sub-reports are skipped as a whole.
enum class MergeMode { Untouched, Application, ApplicationCategory, UrlCategory, Country, Plain };

// A kind not listed here is Plain, and its first field is printed as the name. A new kind whose
// rows begin with an id therefore needs a case of its own.
MergeMode ModeOfKind(int kind) {
    switch (kind) {
    case 3:
    case 4:
        return MergeMode::Untouched;
    case 5:
    case 6:
    case 12:
        return MergeMode::Application;
    case 7:
        return MergeMode::ApplicationCategory;
    case 10:
        return MergeMode::UrlCategory;
    case 14:
    case 15:
        return MergeMode::Country;
    default:
        return MergeMode::Plain;
    }
}

// The first three '|'-separated fields of a raw row text; empty fields are
// skipped as the in-house tokenizer does.
void SplitRawRow(const std::string& text, std::string& f1, std::string& f2, std::string& f3) {
    std::vector<std::string> fields;
    size_t pos = 0;
    // "17||250|9|x" gives "17", "250" and "9": the empty field does not count, so later ones move
    // up, and the loop stops after three.
    while (pos <= text.size() && fields.size() < 3) {
        size_t bar = text.find('|', pos);
        if (bar == std::string::npos) bar = text.size();
        if (bar > pos) fields.push_back(text.substr(pos, bar - pos));
        pos = bar + 1;
    }
    // Pads a short row with empty strings, so the three reads below stay inside the vector.
    fields.resize(3);
    f1 = fields[0];
    f2 = fields[1];
    f3 = fields[2];
}

// A value of 250 in a total of 1000 becomes "250-1000". The value is passed on as its raw text.
std::string Pair(const std::string& value, int64_t total) { return value + "-" + std::to_string(total); }

}  // namespace

// applicationIds is optional. When given, it receives the application id of each new item that was
// found in the database, keyed by the item's address, so an entry is useful only while that item
// lives. A null collection does nothing.
void ConsolidateMarketingData(const CReportCollection* collection, MarketingApplicationIds* applicationIds) {
    if (collection == nullptr) return;
    Renderers::CIconApplicationMemo icons;
    for (const auto& report : collection->Reports()) {
        if (!report) continue;
        for (auto& [kind, subReport] : report->SubReports()) {
            if (!subReport) continue;
            const MergeMode mode = ModeOfKind(subReport->GetKind());
            if (mode == MergeMode::Untouched) continue;
            // This has to be a copy: Clear() below empties the sub-report, and the second pass
            // still needs the old rows.
            const auto rows = subReport->GetItems();
            int64_t total1 = 0;
            int64_t total2 = 0;
            for (const auto& row : rows) {
                const auto* kvf = dynamic_cast<const CKVFReportDataItem*>(row.get());
                if (kvf == nullptr) continue;
                std::string f1, f2, f3;
                SplitRawRow(kvf->GetText().CStr(), f1, f2, f3);
                // A row whose first field is exactly "0" stays out of the totals, except in kind
                // 8.
                if (f1 == "0" && subReport->GetKind() != 8) continue;
                // Rows that the second pass drops, such as those with an unknown id, are counted
                // here, so the shares shown can add up to less than the whole.
                total1 = SaturatingAdd(total1, LeadingInt64(f2));
                total2 = SaturatingAdd(total2, LeadingInt64(f3));
            }
            subReport->Clear();
            const auto& database = subReport->GetApplicationDatabase();
            // Counts only the rows that are added. Each "continue" in the switch below goes on
            // with the next row and skips the increment, so the numbering has no gaps.
            int number = 1;
            for (const auto& row : rows) {
                const auto* kvf = dynamic_cast<const CKVFReportDataItem*>(row.get());
                if (kvf == nullptr) continue;
                std::string f1, f2, f3;
                SplitRawRow(kvf->GetText().CStr(), f1, f2, f3);
                const std::string counters = Pair(f2, total1) + ";" + Pair(f3, total2);
                auto item = std::make_shared<CKVFReportDataItem>();
                std::string text;
                switch (mode) {
                case MergeMode::Application: {
                    // Without a database there is no name to look up, so the raw first field is
                    // shown, and the row gets neither a kind nor an entry in applicationIds.
                    if (!database) {
                        text = std::to_string(number) + ";" + f1 + ";" + counters;
                        item->ParseNumberNameValues(CBasicString(text.c_str()));
                        break;
                    }
                    // atoi stops at the first character that is not a digit, so a kind 12 field
                    // such as "109-DE" still gives 109.
                    const int id = std::atoi(f1.c_str());
                    const CT7AppRecord* record = database->AppMap().Lookup(id);
                    if (record == nullptr) continue;
                    const std::string name = record->m_strName.CStr();
                    // The icon is the application's own or its nearest ancestor's.
                    const int icon =
                        icons.Resolve(database.get(), id, subReport->GetIconSerial());
                    const std::string head = std::to_string(number) + ";" + std::to_string(icon) + "|";
                    if (subReport->GetKind() == 12) {
                        // For "109-DE" the detail is "DE" and the row shows the application's name
                        // followed by "-DE". A detail shorter than two characters is left out.
                        const size_t dash = f1.find('-');
                        const std::string detail = dash == std::string::npos ? std::string() : f1.substr(dash + 1);
                        if (detail.size() >= 2) {
                            text = head + name + "-" + detail + ";" + counters;
                        } else {
                            text = head + name + ";" + counters;
                        }
                        item->ParseIdNameValues2(CBasicString(text.c_str()));
                    } else {
                        // These kinds carry the application's risk between the name and the
                        // counters, which is why they go to a different parser than kind 12.
                        text = head + name + ";" + std::to_string(record->m_nRisk) + ";" + counters;
                        item->ParseIdNameNumberRanges(CBasicString(text.c_str()));
                    }
                    item->SetKind(subReport->GetKind());
                    if (applicationIds != nullptr) (*applicationIds)[item.get()] = id;
                    break;
                }
                case MergeMode::ApplicationCategory: {
                    const int id = std::atoi(f1.c_str());
                    if (id < 1 || id > 19) continue;
                    text = std::to_string(number) + ";" + std::to_string(id) + "|" + T7AppCategoryName(id) + ";" +
                           counters;
                    item->ParseIdNameValues(CBasicString(text.c_str()));
                    break;
                }
                case MergeMode::UrlCategory: {
                    const int id = std::atoi(f1.c_str());
                    // The range check also protects the table access below, which uses the id as
                    // its index.
                    if (id < 0 || id > 99 || id == 98) continue;
                    text = std::to_string(number) + ";" + T7UrlCategoryTable[static_cast<size_t>(id)].name + ";" +
                           counters;
                    item->ParseNumberNameValues(CBasicString(text.c_str()));
                    break;
                }
                case MergeMode::Country: {
                    const int id = std::atoi(f1.c_str());
                    if (id < 0 || id >= kT7GeoCountryCount) continue;
                    const char* name = GeoCountryTable[static_cast<size_t>(id)].name;
                    // Table entries without a name give no row.
                    if (name == nullptr || name[0] == '\0') continue;
                    text = std::to_string(number) + ";" + std::to_string(id) + "|" + name + ";" + counters;
                    item->ParseIdNameValues2(CBasicString(text.c_str()));
                    break;
                }
                case MergeMode::Plain:
                    // This row is not listed, though the first pass has added its counters to the
                    // totals.
                    if (f1 == "Consolidated") continue;
                    text = std::to_string(number) + ";" + f1 + ";" + counters;
                    item->ParseNumberNameValues(CBasicString(text.c_str()));
                    break;
                // Not reached, because such sub-reports are skipped before their rows are read;
                // the case completes the switch.
                case MergeMode::Untouched:
                    break;
                }
                ++number;
                subReport->AddItem(item);
            }
        }
    }
}
