/*
 * Runs the VPN dialogue in a fixed order: the command level is read first, because both later
 * queries use it to choose between sending a command and only noting a kind as unsupported.
 * Collect stores the item and the report in members that the query, row and sub-report helpers
 * read, so the query steps need those members set beforehand. Reply lines become rows of a
 * sub-report, which goes to the report when its section ends. A failed level or usage query ends
 * the dialogue at once, while a failed availability query still lets the unsupported kinds be
 * added.
 */
#include "collectors/VpnDataCollector.h"

#include "core/ReportConfigItem.h"
#include "mp2string/mp2string.h"
#include "report/DataCollector.h"
#include "report/ReportData.h"
#include "report/SortedReportDataCollection.h"
#include "report/VpnTunnelAvailabilityReportDataItem.h"
#include "report/VpnUsageReportDataItem.h"
#include "report/WireNumbers.h"
#include "support/StringHelpers.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace {

constexpr int kKindTunnelAvailability = 67;

// The usage sections in the order the command asks for them.
struct UsageSection {
    int kind;
    const char* word;
    EVpnSection count;
};
// Each word is used twice: BuildAccountingInfoCommand sends it, and FindSection matches it against
// the "--" headings of the reply. A changed word must fit both.
constexpr UsageSection kUsageSections[] = {
    {70, "c2sclients", EVpnSection::C2SPeerClients},
    {69, "c2soses", EVpnSection::C2SPeerOSes},
    {68, "c2susers", EVpnSection::C2SUsers},
    {66, "s2stunnels", EVpnSection::S2STunnels},
};

// The match is exact. Null for an unknown heading makes the caller drop the rows below it.
const UsageSection* FindSection(const std::string& word) {
    for (const UsageSection& section : kUsageSections) {
        if (word == section.word) return &section;
    }
    return nullptr;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Strips a whole run of line-end characters, so "- no\r\n" becomes "- no"; a text of line ends
// alone becomes empty.
std::string WithoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

CVpnDataCollector::CVpnDataCollector(CDataCollector* collector, char separator)
    : m_pDataCollector(collector), m_separator(separator) {
    // The forwarding methods below dereference the pointer without a test, so null has to be
    // refused here.
    if (collector == nullptr) throw std::invalid_argument("pDataCollector must not be null");
}

CVpnDataCollector::~CVpnDataCollector() = default;

CStatus CVpnDataCollector::SendCommand(const std::string& command) { return m_pDataCollector->SendCommand(command); }

CStatus CVpnDataCollector::ReadResponse(std::string& reply, bool longTimeout) {
    return m_pDataCollector->ReadResponse(reply, longTimeout);
}

void CVpnDataCollector::LogText(const std::string& text) { m_pDataCollector->Log(CBasicString(text.c_str())); }

CStatus CVpnDataCollector::Collect(bool merging, CReportConfigItem* item, CSortedReportDataCollection* report) {
    m_pConfigItem = item;
    m_pReportDataCollection = report;
    if (item == nullptr || report == nullptr) {
        throw std::invalid_argument("pConfigItem == nullptr || m_pReportDataCollection == nullptr");
    }
    // Cleared so that a second Collect call does not report the kinds of the first again.
    m_unsupportedKinds.clear();
    CStatus status = QueryCommandLevel();
    if (!status.IsOk()) return status;
    const std::string timeRange = GetQueryTimeRange(*item);
    status = QueryVpnUsageData(timeRange, merging);
    if (!status.IsOk()) return status;
    status = QueryTunnelAvailability(timeRange, merging);
    // Reached even when the availability query failed; its status is returned afterwards. At level
    // 0 with all five counts set, the list holds 70, 69, 68, 66 and 67, and each gets a
    // sub-report.
    for (const int kind : m_unsupportedKinds) AddSubReport(GetSubReport(merging, kind, true, 10));
    return status;
}

CStatus CVpnDataCollector::QueryCommandLevel() {
    // Reset first, so a failed request leaves level 0 and not the level of an earlier call.
    m_nCommandLevel = 0;
    CStatus status = SendCommand("getcommandlevel\n");
    if (!status.IsOk()) return status;
    std::string line;
    status = ReadResponse(line, false);
    // The number after "+"; anything else is level 0.
    if (status.IsOk() && line.size() > 1 && line[0] == '+') {
        m_nCommandLevel = LeadingInt32(line.substr(1)).value_or(0);
    }
    // A refusal such as "- unknown command" was still read without error, so the status is OK and
    // the dialogue goes on at level 0.
    return status;
}

std::string CVpnDataCollector::BuildAccountingInfoCommand(const std::string& timeRange) {
    std::string command = std::string("getaccountinginfo") + m_separator + timeRange;
    bool any = false;
    for (const UsageSection& section : kUsageSections) {
        const int32_t count = m_pConfigItem->GetVpnSection(section.count);
        if (count == 0) continue;
        // Tested after the count, so a section nobody asked for is not listed as unsupported.
        if (m_nCommandLevel < 1) {
            m_unsupportedKinds.push_back(section.kind);
            continue;
        }
        command += m_separator;
        command += section.word;
        command += m_separator;
        // The count goes out unsigned: -1 would be sent as 4294967295. QueryVpnUsageData passes
        // the same unsigned value to GetSubReport.
        command += std::to_string(static_cast<uint32_t>(count));
        any = true;
    }
    return any ? command : std::string();
}

CStatus CVpnDataCollector::QueryVpnUsageData(const std::string& timeRange, bool merging) {
    const std::string command = BuildAccountingInfoCommand(timeRange);
    // Nothing to ask is a success; otherwise Collect would stop before the availability query.
    if (command.empty()) return CStatus(0);
    CStatus status = SendCommand(command + "\n");
    if (!status.IsOk()) return status;
    std::string line;
    status = ReadResponse(line, true);
    if (!status.IsOk()) return status;
    // A refusal becomes code 2 with the appliance's own words. They pass through "%s", so a
    // percent sign in the reply is not read as a format.
    if (line.size() < 2 || line[0] != '+') return CStatus(2, "%s", WithoutLineEnd(line).c_str());

    std::vector<std::string> lines;
    status = ReadMultiLineResponse(lines);
    const UsageSection* section = nullptr;
    std::shared_ptr<CReportData> current;
    for (const std::string& text : lines) {
        // A heading closes the section before it and opens the next: "--c2susers" leads to kind
        // 68. A bare "--" is too short to be a heading and is treated as a row.
        if (text.size() > 2 && StartsWith(text, "--")) {
            if (current) AddSubReport(std::move(current));
            current.reset();
            section = FindSection(text.substr(2));
            if (section != nullptr) {
                const auto count = static_cast<uint32_t>(m_pConfigItem->GetVpnSection(section->count));
                current = GetSubReport(merging, section->kind, false, count);
            }
            continue;
        }
        // Rows before the first heading or below an unknown one have no sub-report and are
        // dropped.
        if (current) AddRow<CVpnUsageReportDataItem>(*current, text, merging);
    }
    // No heading follows the last section, so it is handed over here.
    if (current) AddSubReport(std::move(current));
    return status;
}

CStatus CVpnDataCollector::QueryTunnelAvailability(const std::string& timeRange, bool merging) {
    const int32_t limit = m_pConfigItem->GetVpnSection(EVpnSection::S2STunnelsAvailability);
    if (limit == 0) return CStatus(0);
    if (m_nCommandLevel < 1) {
        m_unsupportedKinds.push_back(kKindTunnelAvailability);
        return CStatus(0);
    }
    // The time range already ends with the separator, so "limit" follows directly: with a space,
    // "days 1 1 " and limit 10 this gives "gets2savailability days 1 1 limit 10".
    const std::string command = "gets2savailability" + std::string(1, m_separator) + timeRange + "limit" +
                                m_separator + std::to_string(static_cast<uint32_t>(limit)) + "\n";
    CStatus status = SendCommand(command);
    if (!status.IsOk()) {
        LogText(CBasicString("FAILED, Code = 0x%x (%d)\n", status.Code(), status.Code()).CStr());
        return status;
    }
    std::string line;
    status = ReadResponse(line, true);
    if (!status.IsOk()) {
        LogText(CBasicString("Response: FAILED, Code = 0x%x (%d)\n", status.Code(), status.Code()).CStr());
        return status;
    }
    if (line.size() < 2 || line[0] != '+') {
        const std::string text = WithoutLineEnd(line);
        LogText(CBasicString("Error: %s\n", text.c_str()).CStr());
        return CStatus(2, "%s", text.c_str());
    }
    std::vector<std::string> lines;
    status = ReadMultiLineResponse(lines);
    // This reply has no headings, so the sub-report is made up front and is added even when it
    // gets no rows.
    std::shared_ptr<CReportData> subReport =
        GetSubReport(merging, kKindTunnelAvailability, false, static_cast<uint32_t>(limit));
    for (const std::string& text : lines) AddRow<CVpnTunnelAvailabilityReportDataItem>(*subReport, text, merging);
    AddSubReport(std::move(subReport));
    return status;
}

template <class Row>
void CVpnDataCollector::AddRow(CReportData& subReport, const std::string& line, bool merging) {
    std::shared_ptr<Row> row;
    try {
        // The row class parses in its constructor and throws on a bad line; catching that here
        // costs one row, not the whole reply.
        row = std::make_shared<Row>(line);
    } catch (const std::exception& error) {
        LogText(CBasicString("Invalid data format in QueryVpnUsageData '%s'", error.what()).CStr());
        return;
    }
    // The same condition as in GetSubReport: where a sub-report may already hold rows from an
    // earlier reply, new rows must be merged into them.
    if (merging || m_pConfigItem->GetMergeMultiFilter()) {
        subReport.MergeItem(std::move(row));
    } else {
        subReport.AddItem(std::move(row));
    }
}

CStatus CVpnDataCollector::ReadMultiLineResponse(std::vector<std::string>& lines) {
    std::string line;
    for (;;) {
        const CStatus status = ReadResponse(line, false);
        if (!status.IsOk()) return status;
        // Trimmed before the comparison, so ".\r\n" also ends the list.
        const std::string text = TrimmedWhitespace(line);
        if (text == ".") break;
        lines.push_back(text);
    }
    // One more line follows the "."; it must be read even when the rows are not wanted, or the
    // next command would receive it as its reply.
    const CStatus status = ReadResponse(line, false);
    if (!status.IsOk() || line.size() < 4 || !StartsWith(line, "+ ok")) lines.clear();
    return status;
}

// When merging, looks for a sub-report of this kind already in the report and continues it. The
// not-supported and anonymize flags are set only on a new one, while the time range and the
// preparation are applied to both.
std::shared_ptr<CReportData> CVpnDataCollector::GetSubReport(bool merging, int kind, bool notSupported,
                                                             unsigned count) {
    std::shared_ptr<CReportData> subReport;
    if (merging || m_pConfigItem->GetMergeMultiFilter()) {
        const auto found = m_pReportDataCollection->SubReports().find(kind);
        if (found != m_pReportDataCollection->SubReports().end()) subReport = found->second;
    }
    if (!subReport) {
        subReport = std::make_shared<CReportData>(m_pConfigItem->GetType());
        subReport->SetNotSupported(notSupported);
        subReport->SetAnonymize(m_pConfigItem->GetAnonymizeIP() != 0);
    }
    SetReportTimeRange(*m_pConfigItem, *subReport);
    m_pDataCollector->PrepareReportData(*subReport, kind, count);
    return subReport;
}

void CVpnDataCollector::AddSubReport(std::shared_ptr<CReportData> subReport) {
    m_pDataCollector->AddSubReport(*m_pConfigItem, *m_pReportDataCollection, std::move(subReport));
}
