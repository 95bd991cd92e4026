/*
 * Chooses the layout for a security sub-report and converts its raw rows into the form the tables
 * read. Render looks the kind up in kSecurityKinds, stores the translated title in the report and
 * passes caption and flags to one builder; report types and kinds it does not find go to the base
 * class. The builders call back into Consolidate before drawing, which sums all rows first and
 * then rewrites each one with its number and the totals. The report itself carries the data
 * between these steps, so its heading and rows are changed for good.
 */
#include "pdf/renderers/SecurityRenderer.h"

#include "report/IPSRulesTable.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportData.h"
#include "report/ReportMessages.h"
#include "transobj7/GeoCountryTable.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <vector>

namespace Renderers {

namespace {

// These kinds also get a wider division of the page in the table builders, because their Traffic
// column needs room.
constexpr int kSecurityTrafficKinds[] = {51, 52, 53, 54, 55, 56, 57, 58, 59};
// Exactly the kinds that kSecurityKinds gives to the User, Summary and Country builders. A new
// kind for one of those has to be entered here as well, or its rows go to the base class's
// Consolidate instead.
constexpr int kSecurityConsolidationKinds[] = {21, 15, 9,  13, 14, 11, 33, 34, 35, 36, 37, 40,
                                               42, 43, 44, 45, 46, 49, 51, 52, 53, 54, 55, 58};
// The kinds of the Country builder, all of them in the list above too. Membership makes
// Consolidate write the key as "index|name", which the country column needs; elsewhere the key
// stays plain text.
constexpr int kSecurityCountryKinds[] = {14, 37, 46, 55, 15, 35, 44, 53};

// Which table a kind is drawn as, and what it is handed.
enum class EBuilder { User, Summary, Country, Malware, Intrusions, Severity, Category, Application, Protocol, UserAgent };
// kPassed: the builder gets the call's drawTitle and consolidate; kForced:
// both true; kNone: the builder takes no flags.
enum class EFlags { Passed, Forced, None };

// One line of the dispatch table. Title and caption are message ids, not display text, because the
// locale is known only when Render translates them.
struct SecurityKind {
    int kind;
    const char* title;    // stored as the sub-report's title; null: none
    const char* caption;  // of the key column; null: none
    EBuilder builder;
    EFlags flags;
};

// Searched from the top by kind, so a kind should stand here once. The intrusion lists have no
// title because their builder receives its heading as an argument; for kind 24 the caption serves
// as that heading. The title of kind 26 is replaced again by RenderSeverityTable.
constexpr SecurityKind kSecurityKinds[] = {
    {9, MessageId("Intrusions by User"), MessageId("User"), EBuilder::User, EFlags::None},
    {11, MessageId("Intrusions by Domain"), MessageId("Domains"), EBuilder::Summary, EFlags::Passed},
    {13, MessageId("Intrusions by Source"), MessageId("Sources"), EBuilder::Summary, EFlags::Forced},
    {14, MessageId("Intrusions by Geo Source"), MessageId("Geo Sources"), EBuilder::Country, EFlags::Passed},
    {15, MessageId("Intrusions by Geo Destination"), MessageId("Geo Destinations"), EBuilder::Country,
     EFlags::Passed},
    {21, MessageId("Intrusions by Destination"), MessageId("Destinations"), EBuilder::Summary, EFlags::Forced},
    {23, MessageId("Detected Malware"), MessageId("Detected Malware"), EBuilder::Malware, EFlags::Passed},
    {24, nullptr, MessageId("Detected Intrusions"), EBuilder::Intrusions, EFlags::Passed},
    {26, MessageId("Severity"), nullptr, EBuilder::Severity, EFlags::Passed},
    // The id keeps its historical spelling; the catalogues show it right.
    {27, MessageId("Instrusions by Category"), MessageId("Category"), EBuilder::Category, EFlags::Passed},
    {28, nullptr, nullptr, EBuilder::Intrusions, EFlags::Passed},
    {29, nullptr, nullptr, EBuilder::Intrusions, EFlags::Passed},
    {30, nullptr, nullptr, EBuilder::Intrusions, EFlags::Passed},
    {31, nullptr, nullptr, EBuilder::Intrusions, EFlags::Passed},
    {32, nullptr, nullptr, EBuilder::Intrusions, EFlags::Passed},
    {33, MessageId("Malware by User"), MessageId("User"), EBuilder::User, EFlags::None},
    {34, MessageId("Malware by Destination"), MessageId("Destinations"), EBuilder::Summary, EFlags::Forced},
    {35, MessageId("Malware by Geo Destination"), MessageId("Geo Destinations"), EBuilder::Country, EFlags::Passed},
    {36, MessageId("Malware by Source"), MessageId("Sources"), EBuilder::Summary, EFlags::Forced},
    {37, MessageId("Malware by Geo Source"), MessageId("Geo Sources"), EBuilder::Country, EFlags::Passed},
    {38, MessageId("Malware by Application"), MessageId("Applications"), EBuilder::Application, EFlags::Passed},
    {39, MessageId("Malware by Protocol"), MessageId("Protocol"), EBuilder::Protocol, EFlags::Passed},
    {40, MessageId("Malware by Domain"), MessageId("Domain"), EBuilder::Summary, EFlags::Passed},
    {41, MessageId("Malware by User Agent"), MessageId("User Agents"), EBuilder::UserAgent, EFlags::Passed},
    {42, MessageId("ATD Alerts by User"), MessageId("User"), EBuilder::User, EFlags::None},
    {43, MessageId("ATD Alerts by Destination"), MessageId("Destinations"), EBuilder::Summary, EFlags::Forced},
    {44, MessageId("ATD Alerts by Geo Destination"), MessageId("Geo Destination"), EBuilder::Country,
     EFlags::Passed},
    {45, MessageId("ATD Alerts by Source"), MessageId("Sources"), EBuilder::Summary, EFlags::Forced},
    {46, MessageId("ATD Alerts by Geo Source"), MessageId("Geo Sources"), EBuilder::Country, EFlags::Passed},
    {47, MessageId("ATD Alerts by Application"), MessageId("Applications"), EBuilder::Application, EFlags::Passed},
    {48, MessageId("ATD Alerts by Protocol"), MessageId("Protocols"), EBuilder::Protocol, EFlags::Passed},
    {49, MessageId("ATD Alerts by Domain"), MessageId("Domains"), EBuilder::Summary, EFlags::Passed},
    {50, MessageId("ATD Alerts by User Agent"), MessageId("User Agents"), EBuilder::UserAgent, EFlags::Passed},
    {51, MessageId("Botnet and Spyware Alerts by User"), MessageId("User"), EBuilder::User, EFlags::None},
    {52, MessageId("Botnet and Spyware Alerts by Destination"), MessageId("Destinations"), EBuilder::Summary,
     EFlags::Forced},
    {53, MessageId("Botnet and Spyware Alerts by Geo Destination"), MessageId("Geo Destinations"),
     EBuilder::Country, EFlags::Passed},
    {54, MessageId("Botnet and Spyware Alerts by Source"), MessageId("Sources"), EBuilder::Summary, EFlags::Forced},
    {55, MessageId("Botnet and Spyware Alerts by Geo Source"), MessageId("Geo Sources"), EBuilder::Country,
     EFlags::Passed},
    {56, MessageId("Botnet and Spyware Alerts by Application"), MessageId("Applications"), EBuilder::Application,
     EFlags::Passed},
    {57, MessageId("Botnet and Spyware Alerts by Protocol"), MessageId("Protocols"), EBuilder::Protocol,
     EFlags::Passed},
    {58, MessageId("Botnet and Spyware Alerts by Domain"), MessageId("Domains"), EBuilder::Summary, EFlags::Passed},
    {59, MessageId("Botnet and Spyware Alerts by User Agent"), MessageId("User Agents"), EBuilder::UserAgent,
     EFlags::Passed},
};

// The array is taken by reference so that its length is deduced, and the lists can grow without a
// count to maintain. Order within a list does not matter.
template <size_t N>
bool Contains(const int (&kinds)[N], int kind) {
    return std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
}

// A whole field of decimal digits; false for anything else or beyond 64 bits.
bool ReadUnsigned(const std::string& field, uint64_t& value) {
    // from_chars accepts no spaces and no sign here and ignores the locale. Comparing stop with
    // the end rejects "12x", for which value has already been set to 12, so callers may use value
    // only after a true result.
    const char* end = field.data() + field.size();
    const auto [stop, error] = std::from_chars(field.data(), end, value);
    return error == std::errc() && stop == end;
}

// ';' separates the fields of a finished row, so one inside a key would push the rest into the
// wrong columns. The key "a;b" becomes "a,b".
std::string SafeField(std::string field) {
    std::replace(field.begin(), field.end(), ';', ',');
    return field;
}

// Totals stop at INT64_MAX instead of wrapping into negative shares.
int64_t AddToTotal(int64_t total, uint64_t value) {
    // Needs a total that is not negative, which holds because totals start at 0 and only grow.
    // With 5 left below INT64_MAX, a value of 7 yields INT64_MAX.
    const uint64_t room = static_cast<uint64_t>(INT64_MAX - total);
    return value >= room ? INT64_MAX : total + static_cast<int64_t>(value);
}

// Splits "key|traffic|count": true with the three fields when the row is a
// statistics row whose text is exactly three non-empty '|'-separated fields.
// Split by hand: rows reach 32 767 bytes, too deep for a backtracking matcher.
bool MatchRow(const CReportDataItem* row, std::string fields[3]) {
    // On a false result the output fields still hold what an earlier row left there, so callers
    // look at the result before reading them.
    const auto* statistics = dynamic_cast<const CKVFReportDataItem*>(row);
    if (statistics == nullptr) return false;
    const CBasicString& text = statistics->Text();
    const std::string_view view(text.CStr(), static_cast<size_t>(text.Length()));
    const size_t first = view.find('|');
    if (first == std::string_view::npos) return false;
    const size_t second = view.find('|', first + 1);
    // The second search rejects a row with a third bar, which would leave it open where the key
    // ends.
    if (second == std::string_view::npos || view.find('|', second + 1) != std::string_view::npos) return false;
    // The three tests catch an empty key, traffic and count in turn: "|10|3", "a||3" and "a|10|".
    // In "US|10|3" the bars are at 2 and 5 and all parts are filled.
    if (first == 0 || second == first + 1 || second + 1 == view.size()) return false;
    fields[0].assign(view.substr(0, first));
    fields[1].assign(view.substr(first + 1, second - first - 1));
    fields[2].assign(view.substr(second + 1));
    return true;
}

// Removes the rows of `removed` (by identity), keeping the order of the others.
void RemoveRows(CReportData& report, const std::vector<CReportData::Row>& removed) {
    if (removed.empty()) return;
    // The copied list keeps the rows alive while the report is emptied; the ones to keep are then
    // added back in their old order.
    CReportData::RowList rows = report.GetItems();
    report.Clear();
    for (CReportData::Row& row : rows) {
        if (std::find(removed.begin(), removed.end(), row) == removed.end()) report.AddItem(std::move(row));
    }
}

}  // namespace

bool IsTrafficKind(int kind) { return Contains(kSecurityTrafficKinds, kind); }
bool IsSecurityConsolidationKind(int kind) { return Contains(kSecurityConsolidationKinds, kind); }
bool IsSecurityCountryKind(int kind) { return Contains(kSecurityCountryKinds, kind); }

// Changes the report as well as drawing it: the heading is replaced, and the rows too when the
// builder consolidates. The page and the area are handed on to the builder, which moves them.
bool CSecurityReportRenderer::Render(HPDF_Doc document, HPDF_Page* page, CReportData& report, RenderArea* area,
                                     int drawTitle, bool consolidate) {
    if (report.GetTypeCode() != kReportDataTypeSecurity) {
        return CAppIdReportRenderer::Render(document, page, report, area, drawTitle, consolidate);
    }
    const auto* entry = std::find_if(std::begin(kSecurityKinds), std::end(kSecurityKinds),
                                     [&report](const SecurityKind& k) { return k.kind == report.GetKind(); });
    if (entry == std::end(kSecurityKinds)) return CAppIdReportRenderer::Render(document, page, report, area, drawTitle, consolidate);

    // Stored before the builder runs, since the builder draws the table straight away. Kinds
    // without a title leave the heading as the caller set it.
    if (entry->title != nullptr) report.SetHeading(TranslateReportMessage(entry->title, m_locale));
    const std::string caption = entry->caption != nullptr ? TranslateReportMessage(entry->caption, m_locale) : "";
    // The source and destination tables are forced: they show their title and consolidate whatever
    // the caller passed.
    const int title = entry->flags == EFlags::Forced ? 1 : drawTitle;
    const bool merge = entry->flags == EFlags::Forced ? true : consolidate;
    switch (entry->builder) {
        case EBuilder::User:
            // Takes no flags, as RenderUserTable itself fixes both the title and the
            // consolidation.
            RenderUserTable(caption, &report, document, page, area);
            break;
        case EBuilder::Summary:
            RenderSummary(caption, &report, document, page, area, 0, title, merge);
            break;
        case EBuilder::Country:
            RenderCountryTable(caption, &report, document, page, area, title, merge);
            break;
        case EBuilder::Malware:
            RenderMalware(caption, &report, document, page, area, 0, title != 0, merge);
            break;
        case EBuilder::Intrusions: {
            // Kinds 28 to 32 stand for one severity each, and subtracting 27 gives levels 1 to 5,
            // so kind 30 asks for the name of level 3.
            const std::string heading =
                report.GetKind() == 24
                    ? caption
                    : FormatReportMessage("{1} Severity Intrusions",
                                          IPSRulesTable::GetSeverityName(report.GetKind() - 27, m_locale), m_locale);
            RenderIntrusions(heading, &report, document, page, area, title != 0, merge);
            break;
        }
        case EBuilder::Severity:
            RenderSeverityTable(&report, document, page, area, title, merge);
            break;
        case EBuilder::Category:
            RenderCategoryTable(caption, &report, document, page, area, title, merge);
            break;
        case EBuilder::Application:
            RenderApplicationTable(caption, &report, document, page, area, title, merge);
            break;
        case EBuilder::Protocol:
            RenderProtocolTable(caption, &report, document, page, area, title, merge);
            break;
        case EBuilder::UserAgent:
            RenderUserAgentTable(caption, &report, document, page, area, title, merge);
            break;
    }
    return true;
}

// Works in two passes, because each finished row carries the totals of all rows and these must be
// complete before the first is written. It expects raw rows and may run only once per report: a
// converted row such as "1;a;10-40;2-8" no longer has three '|' parts, so a second run would
// remove it.
void CSecurityReportRenderer::Consolidate(CReportData* report) {
    if (report == nullptr) return;
    const int kind = report->GetKind();
    if (!IsSecurityConsolidationKind(kind)) {
        CAppIdReportRenderer::Consolidate(report);
        return;
    }

    int64_t trafficTotal = 0;
    int64_t countTotal = 0;
    // Set when the leading row is the summary or does not have the three parts; later rows of that
    // sort are left to the second pass.
    bool dropFirst = false;
    std::string fields[3];
    {
        const CReportData::RowList rows = report->GetItems();
        bool first = true;
        for (const CReportData::Row& row : rows) {
            const bool matched = MatchRow(row.get(), fields);
            if (matched && fields[0] != "Consolidated") {
                uint64_t value = 0;
                // The count decides whether a row adds anything. "a|10|x" adds to neither total,
                // while "a|x|3" adds 3 to the count total only.
                if (ReadUnsigned(fields[2], value)) {
                    countTotal = AddToTotal(countTotal, value);
                    if (ReadUnsigned(fields[1], value)) trafficTotal = AddToTotal(trafficTotal, value);
                }
            } else if (first) {
                dropFirst = true;
            }
            first = false;
        }
    }
    if (dropFirst && report->ItemCount() > 0) RemoveRows(*report, {report->Items().front()});

    const bool country = IsSecurityCountryKind(kind);
    // Rows to drop are gathered here and taken out with one call after the loop, so the report's
    // list is rebuilt once rather than for each row.
    std::vector<CReportData::Row> removed;
    int number = 0;
    for (const CReportData::Row& row : report->GetItems()) {
        if (!MatchRow(row.get(), fields) || fields[0] == "Consolidated") {
            removed.push_back(row);
            continue;
        }
        // Only rows that pass the test above take a number, so dropped rows leave no gaps in the
        // "#" column.
        ++number;
        if (country) {
            const int index = std::atoi(fields[0].c_str());
            // The key comes from the row's text, so it is checked before it is used as an index;
            // valid ones run from 0 to kT7GeoCountryCount - 1.
            if (index < 0 || index >= kT7GeoCountryCount) continue;
            // With number 1, row "5|200|3" and totals 1000 and 12 the text becomes
            // "1;5|name;200-1000;3-12", the name being that of table entry 5. The bar stays inside
            // the second field, where column format 2 splits index from name, and each
            // "value-total" pair feeds a share.
            row->SetText(CBasicString("%d;%d|%s;%s-%lld;%s-%lld", number, index, GeoCountryTable[index].name,
                                      fields[1].c_str(), static_cast<long long>(trafficTotal), fields[2].c_str(),
                                      static_cast<long long>(countTotal)));
        } else {
            // Same layout with a plain key: "a|200|3" becomes "1;a;200-1000;3-12". The strings
            // returned by SafeField live until the whole statement ends, so their c_str() pointers
            // stay valid during formatting.
            row->SetText(CBasicString("%d;%s;%s-%lld;%s-%lld", number, SafeField(fields[0]).c_str(),
                                      SafeField(fields[1]).c_str(), static_cast<long long>(trafficTotal),
                                      SafeField(fields[2]).c_str(), static_cast<long long>(countTotal)));
        }
    }
    RemoveRows(*report, removed);

    // Applied after the removals, so only rows that will be shown count towards the limit. With a
    // limit of 10 and 25 rows the first 10 remain, numbered 1 to 10, and their shares still refer
    // to all 25. A limit of 0 or less keeps everything.
    const int limit = report->GetEntryCount();
    if (limit > 0 && report->ItemCount() > static_cast<size_t>(limit)) {
        CReportData::RowList rows = report->GetItems();
        rows.resize(static_cast<size_t>(limit));
        report->Clear();
        for (CReportData::Row& row : rows) report->AddItem(std::move(row));
    }
}

std::unique_ptr<CReportRenderer> CreateSecurityRenderer() {
    return std::make_unique<CSecurityReportRenderer>();
}

}  // namespace Renderers
