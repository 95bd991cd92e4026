// Turning raw statistics rows into the table rows the table renderer reads.

#include "pdf/renderers/AppIdReportRenderer.h"

#include "mp2string/mp2string.h"
#include "report/AppPropertyRows.h"
#include "report/CachedDataHelper.h"
#include "report/IPSRulesTable.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportData.h"
#include "report/ReportMessages.h"
#include "report/WireNumbers.h"
#include "transobj7/AppDB.h"
#include "transobj7/GeoCountryTable.h"
#include "transobj7/UrlCategoryTable.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace Renderers {

namespace {

// How the key field of a raw row is read: as an id to look up in one of the tables, or, for Plain,
// as text. The mode is picked once per report from its kind, so one pass reads its rows all the
// same way.
enum class EMergeMode { Application, Country, UrlCategory, AppCategory, IpsRule, Plain };

bool In(int value, std::initializer_list<int> list) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Kinds not listed here fall to Plain, where the key is printed as it stands unless Consolidate
// singles the kind out. A new kind whose key is an id therefore needs an entry here, or its table
// shows bare numbers.
EMergeMode MergeModeOf(int kind) {
    if (In(kind, {5, 6, 12, 22, 38, 39, 41, 47, 48, 50, 56, 57, 59, 62, 63})) return EMergeMode::Application;
    if (kind == 14 || kind == 15) return EMergeMode::Country;
    if (kind == 10) return EMergeMode::UrlCategory;
    if (kind == 7) return EMergeMode::AppCategory;
    if (In(kind, {24, 28, 29, 30, 31, 32})) return EMergeMode::IpsRule;
    return EMergeMode::Plain;
}

// A raw row's first three fields, viewed in place.
using RawFields = CRowFields;

// The row's text up to its first zero byte, without a copy; the row outlives
// the view.
std::string_view RowText(const CReportData::Row& row) {
    // A null row, or one of another item type, fails the cast and reads as empty text instead of
    // stopping the pass.
    const auto* statRow = dynamic_cast<const CKVFReportDataItem*>(row.get());
    return statRow != nullptr ? std::string_view(statRow->Text().CStr()) : std::string_view();
}

// A counter of a raw row: 0 when the field is missing or no number, and
// never negative (a sign would split the value-total cell at the wrong
// "-"). The row's parser has logged what did not fit already.
int64_t CounterValue(const RawFields& fields, size_t i) {
    return fields.count > i ? ParseWireCounter(fields.field[i]).value : 0;
}

// The same as the table row writes it.
std::string Counter(const RawFields& fields, size_t i) { return std::to_string(CounterValue(fields, i)); }

// The id in a key field (its leading number, 0 without one); nothing for a
// number that does not fit an id, which no table may show as another id.
std::optional<int32_t> KeyId(std::string_view key) { return ReadWireId(key, "Row id"); }

void AddTableRow(CReportData& report, int kind, const std::string& text) {
    auto row = std::make_shared<CKVFReportDataItem>();
    row->SetKind(kind);
    row->SetText(CBasicString(text.c_str()));
    report.AddItem(row);
}

// The attribute lets the compiler check arguments against the format, so texts have to be passed
// as c_str() and totals as long long to match "%lld".
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    CBasicString text(format, args);
    va_end(args);
    return text.CStr();
}

// A row text put together piece by piece, as printf would write it: numbers
// in decimal ("%d", "%lld"), texts up to their terminator ("%s"). The
// application and plain rows, one per raw row, are built this way.
void AppendPiece(std::string& out, long long value) {
    // A 64-bit number takes at most 19 digits and a sign, so 24 bytes suffice, to_chars cannot
    // fail and its end pointer is used without looking at the error code.
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}
// Gives an int its exact match; with only the long long and char overloads the call would be
// ambiguous.
void AppendPiece(std::string& out, int value) { AppendPiece(out, static_cast<long long>(value)); }
void AppendPiece(std::string& out, char c) { out += c; }
void AppendPiece(std::string& out, const std::string& text) { out += text.c_str(); }

// The comma fold appends the pieces strictly from left to right: Join(3, ';', 40, '-', 200) gives
// "3;40-200".
template <class... Pieces>
std::string Join(const Pieces&... pieces) {
    std::string out;
    out.reserve(96);
    (AppendPiece(out, pieces), ...);
    return out;
}

// Keeps the first rows up to the report's entry count; zero or less means no limit. It has to run
// after the totals are worked out, so that the rows left still relate to the sum over the whole
// list.
void CutToRowLimit(CReportData& report) {
    const int limit = report.GetEntryCount();
    if (limit <= 0 || report.ItemCount() <= static_cast<size_t>(limit)) return;
    // Copied first because Clear empties the report's own list; the copy keeps the rows alive
    // until they are added again.
    CReportData::RowList rows = report.GetItems();
    report.Clear();
    int kept = 0;
    for (const CReportData::Row& row : rows) {
        if (kept++ >= limit) break;
        report.AddItem(row);
    }
}

// Existing means that the file opens for reading, so one that cannot be opened counts as missing.
bool FileExists(const std::string& path) { return !path.empty() && std::ifstream(path).good(); }

}  // namespace

std::string MakeKeySafe(const std::string& text) {
    std::string safe = text;
    std::replace(safe.begin(), safe.end(), ';', ',');
    return safe;
}

// The last '(' and the last ')' mark the detail: "Mail (web)" gives "Mail" and "Web". Both parts
// are trimmed, and text behind the last ')' is dropped.
std::pair<std::string, std::string> SplitNameDetail(const std::string& text) {
    const size_t open = text.rfind('(');
    const size_t close = text.rfind(')');
    // A missing bracket, brackets in the wrong order or nothing between them return the text
    // unchanged and untrimmed, with an empty detail.
    if (open == std::string::npos || close == std::string::npos || open + 1 >= text.size() || open + 1 >= close) {
        return {text, {}};
    }
    auto trim = [](std::string value) {
        const char* blanks = " \r\n\t";
        const size_t first = value.find_first_not_of(blanks);
        if (first == std::string::npos) return std::string();
        return value.substr(first, value.find_last_not_of(blanks) - first + 1);
    };
    std::string name = trim(text.substr(0, open));
    std::string detail = trim(text.substr(open + 1, close - open - 1));
    // The cast matters because toupper is undefined for negative values, which bytes above 127
    // become where char is signed. Brackets holding only blanks leave an empty detail, hence the
    // check before the first byte is written.
    if (!detail.empty()) detail[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(detail[0])));
    return {name, detail};
}

namespace {

// The walk up the parents, shared by the plain lookup and the memo, which differ only in how
// hasIcon answers. The application itself is asked first: if 30 has no icon but its parent 20 has
// one, the result is 20.
template <class HasIcon>
int ResolveIcon(const CT7AppDB* database, int id, HasIcon hasIcon) {
    if (database == nullptr) return id;
    const CT7AppRecord* record = database->AppMap().Lookup(id);
    // A broken parent chain cannot loop for long: the database refuses cycles,
    // and the walk is bounded anyway.
    for (int depth = 0; record != nullptr && depth < 64; ++depth) {
        if (hasIcon(record->m_nId)) return record->m_nId;
        record = record->m_pParent;
    }
    // An unknown id, or a chain in which no record has an icon, gives back the id that was asked
    // for.
    return id;
}

}  // namespace

// Remembers nothing: each call opens files again, one per record on the way up, so long tables go
// through CIconApplicationMemo.
int ResolveIconApplication(const CT7AppDB* database, int id, int iconsCached) {
    return ResolveIcon(database, id, [iconsCached](int record) {
        return FileExists(GetFavIconPath(static_cast<uint32_t>(record), iconsCached));
    });
}

int CIconApplicationMemo::Resolve(const CT7AppDB* database, int id, int iconsCached) {
    // Known answers hold only for one database and one flag, so a change of either drops the ids,
    // the file checks and the folder listings together. The database is compared by address.
    if (database != m_database || iconsCached != m_iconsCached) {
        m_database = database;
        m_iconsCached = iconsCached;
        m_icons.clear();
        m_exists.clear();
        m_folders.clear();
    }
    const auto known = m_icons.find(id);
    if (known != m_icons.end()) return known->second;
    const int icon = ResolveIcon(database, id, [this, iconsCached](int record) {
        // Checks are remembered by record, apart from the answers by id, so applications that
        // share a parent cause only one check of the parent's file.
        const auto checked = m_exists.find(record);
        if (checked != m_exists.end()) return checked->second;
        const bool exists = IconFileExists(m_paths.Path(static_cast<uint32_t>(record), iconsCached));
        m_exists.emplace(record, exists);
        return exists;
    });
    // An id that found no icon is remembered too, as itself, and its chain is not walked again.
    m_icons.emplace(id, icon);
    return icon;
}

bool CIconApplicationMemo::IconFileExists(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A path without '/' names no folder that could be listed, so it is simply opened.
    if (slash == std::string::npos) return FileExists(path);
    Folder& folder = m_folders[path.substr(0, slash)];
    // Only a complete listing may rule a file out; in the other two states the file is opened.
    if (folder.state == Folder::Listed && folder.names.count(path.substr(slash + 1)) == 0) return false;
    const bool exists = FileExists(path);
    // Only failed opens in a folder not yet listed are counted. With a threshold of 32, the 32nd
    // miss triggers the listing, and later misses in that folder need no open.
    if (!exists && folder.state == Folder::Unlisted && ++folder.misses >= kListAfterMisses) {
        std::error_code error;
        // The error_code forms keep a missing or unreadable folder from throwing; an error at the
        // start or during a step ends the loop.
        for (std::filesystem::directory_iterator it(path.substr(0, slash), error), end; !error && it != end;
             it.increment(error)) {
            folder.names.insert(it->path().filename().string());
        }
        // A listing broken off halfway would make existing files look missing, so its names are
        // thrown away. Unreadable also stops further attempts: files in that folder are opened one
        // by one from then on.
        folder.state = error ? Folder::Unreadable : Folder::Listed;
        if (error) folder.names.clear();
    }
    return exists;
}

size_t CIconApplicationMemo::FolderListings() const {
    size_t listed = 0;
    for (const auto& [path, folder] : m_folders) listed += folder.state == Folder::Listed ? 1 : 0;
    return listed;
}

// Works in two passes, because each row carries the totals of the whole list. "3|40|10" and
// "5|60|30" give totals 100 and 40, and the first becomes "1;3|", the category name, then
// ";40-100;10-40". Rows without '|' are skipped in both passes.
void ConsolidateCategoryRows(CReportData* report) {
    if (report == nullptr) return;
    // This copy owns the texts that the views from RowText point into, so it has to outlive the
    // second pass, after the report has been cleared.
    const CReportData::RowList rows = report->GetItems();
    int64_t total1 = 0;
    int64_t total2 = 0;
    for (const CReportData::Row& row : rows) {
        const std::string_view text = RowText(row);
        if (text.find('|') == std::string_view::npos) continue;
        const RawFields fields(text);
        total1 = SaturatingAdd(total1, CounterValue(fields, 1));
        total2 = SaturatingAdd(total2, CounterValue(fields, 2));
    }
    report->Clear();
    int number = 0;
    for (const CReportData::Row& row : rows) {
        const std::string_view text = RowText(row);
        if (text.find('|') == std::string_view::npos) continue;
        const RawFields fields(text);
        const std::optional<int32_t> known = fields.empty() ? std::optional<int32_t>(0) : KeyId(fields.field[0]);
        // A row left out here does not use up a number, as the counter rises only when a row is
        // written.
        if (!known) continue;
        const int id = *known;
        auto item = std::make_shared<CKVFReportDataItem>();
        item->SetText(CBasicString(Format("%d;%d|%s;%s-%lld;%s-%lld", ++number, id, T7AppCategoryName(id),
                                          Counter(fields, 1).c_str(), static_cast<long long>(total1),
                                          Counter(fields, 2).c_str(), static_cast<long long>(total2))
                                       .c_str()));
        report->AddItem(item);
    }
    CutToRowLimit(*report);
}

// The first pass sums the counters, the second turns each raw row into table text by the report's
// mode. A case that finds nothing to show leaves the text empty and the row disappears, though its
// counters stay in the totals the other rows show.
void CAppIdReportRenderer::Consolidate(CReportData* report) {
    if (report == nullptr) return;
    const int kind = report->GetKind();
    const EMergeMode mode = MergeModeOf(kind);
    CReportData::RowList rows = report->GetItems();

    int64_t total1 = 0;
    int64_t total2 = 0;
    bool skipped = false;
    for (const CReportData::Row& row : rows) {
        const RawFields fields(RowText(row));
        // Except for kind 8, a key of exactly "0" keeps a row out of the totals: "0|500|20" adds
        // nothing. Kinds 23 to 32 also leave out rows that lack the second counter.
        const bool zeroKey = !fields.empty() && fields.field[0] == "0" && kind != 8;
        if (zeroKey || (kind >= 23 && kind <= 32 && fields.count < 3)) {
            skipped = true;
            continue;
        }
        total1 = SaturatingAdd(total1, CounterValue(fields, 1));
        total2 = SaturatingAdd(total2, CounterValue(fields, 2));
    }
    if (skipped && In(kind, {23, 25, 41, 50, 59}) && !rows.empty()) rows.pop_front();

    report->Clear();
    // The pieces of Join and the "%lld" formats need long long exactly; int64_t is plain long on
    // some platforms, which would make the AppendPiece call ambiguous.
    const long long t1 = total1;
    const long long t2 = total2;
    // Plain pointers without ownership: the report has to hold on to its database and rules table
    // during the pass. Either may be null, and the cases below allow for it.
    const CT7AppDB* database = report->GetApplicationDatabase().get();
    const IPSRulesTable* rules = report->GetIpsRulesTable().get();
    const int iconsCached = report->GetIconSerial();
    CIconApplicationMemo icons;
    AppPropertyTotals propertyTotals;
    int number = 0;

    for (const CReportData::Row& row : rows) {
        const std::string_view raw = RowText(row);
        const RawFields fields(raw);
        const std::string f1(fields.field[0]);
        const std::string counter1 = Counter(fields, 1);
        const std::string counter2 = Counter(fields, 2);
        // These point into counter1 and counter2, which must stay unchanged while the row is
        // built.
        const char* f2 = counter1.c_str();
        const char* f3 = counter2.c_str();
        if (f1 == "Consolidated") continue;
        // Here a raw row makes no table row of its own. Its counters are gathered by property, and
        // AddPropertyRows writes the rows after the loop, once all the raw rows have been seen.
        if (kind == kAppPropertyTableKind) {
            AddPropertyCounters(propertyTotals, static_cast<uint32_t>(std::atol(f1.c_str())), CounterValue(fields, 1),
                                CounterValue(fields, 2));
            continue;
        }
        std::string text;
        switch (mode) {
        case EMergeMode::Application: {
            // Without a database the key itself is shown, with neither icon nor risk: a first row
            // "7|40|10" with totals 100 and 40 becomes "1;7;40-100;10-40".
            if (database == nullptr) {
                text = Join(number + 1, ';', MakeKeySafe(f1), ';', counter1, '-', t1, ';', counter2, '-', t2);
                break;
            }
            const std::optional<int32_t> known = KeyId(f1);
            const int id = known.value_or(0);
            const CT7AppRecord* record = known ? database->AppMap().Lookup(id) : nullptr;
            const int icon = icons.Resolve(database, id, iconsCached);
            const std::string name = record != nullptr ? MakeKeySafe(record->m_strName.CStr()) : std::string();
            // Keys of these kinds may carry a detail behind the id. KeyId reads the leading number
            // and the rest follows the first '-', so "12-news-site" is id 12 with detail
            // "news-site".
            if (In(kind, {12, 22, 41, 50, 59})) {
                const size_t dash = f1.find('-');
                if (dash != std::string::npos) {
                    const std::string detail = MakeKeySafe(f1.substr(dash + 1));
                    if (record != nullptr) {
                        text = Join(number + 1, ';', icon, '|', name, '-', detail, ';', counter1, '-', t1, ';',
                                    counter2, '-', t2);
                    } else if (kind == 12) {
                        // For kind 12 the detail is shown alone when the application is unknown;
                        // the other kinds of this group drop such a row.
                        text = Join(number + 1, ';', icon, '|', detail, ';', counter1, '-', t1, ';', counter2, '-', t2);
                    }
                } else if (record != nullptr) {
                    text = Join(number + 1, ';', icon, '|', name, ';', counter1, '-', t1, ';', counter2, '-', t2);
                }
            } else if (record != nullptr) {
                // Outside security reports these two kinds get a shorter row, with the first
                // counter only and no risk cell. The cells written here have to match the columns
                // of the table that reads them.
                if ((kind == 62 || kind == 63) && report->GetTypeCode() != kReportDataTypeSecurity) {
                    text = Join(number + 1, ';', icon, '|', name, ';', counter1, '-', t1);
                } else {
                    text = Join(number + 1, ';', icon, '|', name, ';', record->m_nRisk, ';', counter1, '-', t1, ';',
                                counter2, '-', t2);
                }
            }
            break;
        }
        case EMergeMode::Country: {
            // The -1 makes a key that does not fit fail the range check, which must come before
            // the table is indexed.
            const int id = KeyId(f1).value_or(-1);
            if (id < 0 || id >= kT7GeoCountryCount) break;
            const char* name = GeoCountryTable[static_cast<size_t>(id)].name;
            if (name == nullptr || *name == '\0') break;
            text = Format("%d;%d|%s;%s-%lld;%s-%lld", number + 1, id, name, f2, t1, f3, t2);
            break;
        }
        case EMergeMode::UrlCategory: {
            const int id = KeyId(f1).value_or(-1);
            if (id < 0 || id >= kT7UrlCategoryCount || id == 98) break;
            const char* name = T7UrlCategoryTable[static_cast<size_t>(id)].name;
            // A category without a name keeps its row with an empty cell, whereas a country
            // without one is dropped.
            text = Format("%d;%s;%s-%lld;%s-%lld", number + 1, MakeKeySafe(name != nullptr ? name : "").c_str(), f2, t1,
                          f3, t2);
            break;
        }
        case EMergeMode::AppCategory: {
            const std::optional<int32_t> known = KeyId(f1);
            // Ids above 19 give no row here; ConsolidateCategoryRows has no such bound.
            if (!known || *known > 19) break;
            const int id = *known;
            text = Format("%d;%d|%s;%s-%lld;%s-%lld", number + 1, id, T7AppCategoryName(id), f2, t1, f3, t2);
            break;
        }
        case EMergeMode::IpsRule: {
            const int id = KeyId(f1).value_or(-1);
            // The sign is checked before the cast, since -1 as an unsigned number would be looked
            // up as a huge rule id.
            const IPSRulesTable::Row* rule =
                rules != nullptr && id >= 0 ? rules->FindRule(static_cast<uint32_t>(id)).second : nullptr;
            if (rule != nullptr) {
                const std::string severity = MakeKeySafe(rules->GetField(*rule, EIpsColumn::Severity));
                const std::string name = MakeKeySafe(rules->GetField(*rule, EIpsColumn::Name));
                const std::string category = MakeKeySafe(rules->GetField(*rule, EIpsColumn::Category));
                // Made safe only after formatting, so that a ';' brought in by the formatted links
                // cannot split the row either.
                const std::string links = MakeKeySafe(IPSRulesTable::FormatCveLinks(
                    IPSRulesTable::ExtractCveIds(rules->GetField(*rule, EIpsColumn::Reference))));
                text = Format("%d;%s;%s;%s;%s;%s", number + 1, severity.c_str(), name.c_str(), category.c_str(),
                              links.c_str(), f3);
            } else if (!raw.empty() && raw[0] != '|') {
                // A rule that is not found still gets a row, with its key in place of the name and
                // severity 0. Both forms write six cells, so the columns stay aligned; a row with
                // an empty key is left out.
                text = Format("%d;%s;%s;%s;%s;%s", number + 1, "0", MakeKeySafe(f1).c_str(), "---", "---", f3);
            }
            break;
        }
        case EMergeMode::Plain:
            if (kind == 23) {
                text = Format("%d;%s;%s;%s-%lld", number + 1, MakeKeySafe(f1).c_str(),
                              MakeKeySafe(TranslateMalwareName(f1)).c_str(), f3, t2);
            } else if (kind == 25) {
                // The lookup key ends at the first ';'; without one the whole field is used.
                const std::string key = f1.substr(0, f1.find(';'));
                const MaliciousFileTable* details = report->GetMaliciousFiles();
                const auto found = details != nullptr ? details->find(key) : MaliciousFileTable::const_iterator{};
                // The null check has to come first: without a table, found is a default iterator
                // that must not be compared.
                if (details != nullptr && found != details->end()) {
                    const CMaliciousFileRecord& record = found->second;
                    text = Format("%d;%d;%s;%s;%s;%s;%s-%lld", number + 1, record.m_nSeverity,
                                  MakeKeySafe(record.m_strOriginalUrl).c_str(),
                                  MakeKeySafe(record.m_strFirstOccurrence).c_str(),
                                  MakeKeySafe(record.m_strFileType).c_str(), MakeKeySafe(record.m_strOrigin).c_str(),
                                  f3, t2);
                } else {
                    // A file with no record keeps its row and counter. The message takes the cell
                    // of the first occurrence, and the placeholders keep the count at seven cells,
                    // as above.
                    text = Format("%d;%d;%s;%s;%s;%s;%s-%lld", number + 1, 0, "---",
                                  MakeKeySafe(TranslateReportMessage("Deleted ATD File", m_locale)).c_str(), "---",
                                  "---", f3, t2);
                }
            } else if (kind == 65) {
                // A first row "Mail (web)|40|10" with totals 100 and 40 becomes
                // "1;Mail;Web;40-100;10-40". Without brackets the detail cell stays empty but is
                // still written, which keeps the counters in their columns.
                const auto [name, detail] = SplitNameDetail(MakeKeySafe(f1));
                text = Format("%d;%s;%s;%s-%lld;%s-%lld", number + 1, name.c_str(), detail.c_str(), f2, t1, f3, t2);
            } else {
                text = Join(number + 1, ';', MakeKeySafe(f1), ';', counter1, '-', t1, ';', counter2, '-', t2);
            }
            break;
        }
        if (text.empty()) continue;
        // Raised only for rows really written; the cases use number + 1, so dropped rows leave no
        // gaps.
        ++number;
        AddTableRow(*report, row->GetKind(), text);
    }
    if (kind == kAppPropertyTableKind) AddPropertyRows(propertyTotals, *report);
    // Comes last so that the limit also covers the property rows; the totals in the rows kept
    // still include those cut off.
    CutToRowLimit(*report);
}

}  // namespace Renderers
