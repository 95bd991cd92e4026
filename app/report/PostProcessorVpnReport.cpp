/*
 * Shortens the client version and operating system names in the rows of a VPN report, so that rows
 * differing only in the dropped details become one. Process picks a normalizer by the sub-report's
 * kind; each normalizer tries its plain pattern first, then its longer one. An empty result means
 * the text was not recognised, and the row keeps its name.
 */
#include "report/PostProcessorVpnReport.h"

#include "core/ReportConfigItem.h"
#include "report/SortedReportDataCollection.h"
#include "report/VpnUsageReportDataItem.h"

#include <regex>

namespace {

constexpr int kClientOsKind = 69;
constexpr int kClientVersionKind = 70;
// The patterns below are matched by a backtracking matcher whose depth grows
// with the text; version texts are short, and a longer reply text is left
// as it is rather than risk the stack.
constexpr size_t kMaxVersionText = 512;

const std::regex& ClientPattern() {
    static const std::regex pattern(R"(Veltrane\s*Waypoint\s*Agent\s*#(\d+)\s*\((\d+\.\d+)\.\d+\.\d+\)\s*)",
                                    std::regex::ECMAScript);
    return pattern;
}

const std::regex& ClientHotfixPattern() {
    static const std::regex pattern(
        R"(Veltrane\s*Waypoint\s*Agent\s*#(\d+)\s*\(Hotfix\s*#\d+\)\s*\((\d+\.\d+)\.\d+\.\d+\)\s*)",
        std::regex::ECMAScript);
    return pattern;
}

// Group 1 stops at a space or an opening bracket, so "Windows Server 2008" does not match and
// stays unchanged.
const std::regex& WindowsPattern() {
    static const std::regex pattern(
        R"(Windows\s*([^\(\s]+)(\((x64|x86|win32)\))?(\s*-\s*((Spac:.*)|(Direct virtual Adapter)))?)",
        std::regex::ECMAScript);
    return pattern;
}

const std::regex& WindowsServicePackPattern() {
    static const std::regex pattern(
        R"(Windows\s*([^\(\s]+)(\((x64|x86|win32)\))?\s*Service\s*Pack\s*(\d+)(\s*-\s*((Spac:.*)|(Direct virtual Adapter)))?)",
        std::regex::ECMAScript);
    return pattern;
}

}  // namespace

std::string NormalizeVpnClientVersion(const std::string& text) {
    if (text.size() > kMaxVersionText) return {};
    std::smatch match;
    if (std::regex_match(text, match, ClientPattern())) return "Veltrane Waypoint Agent " + match.str(2);
    if (std::regex_match(text, match, ClientHotfixPattern()))
        return "Veltrane Waypoint Agent " + match.str(2) + " - Hotfix " + match.str(1);
    return {};
}

std::string NormalizeWindowsVersion(const std::string& text) {
    if (text.size() > kMaxVersionText) return {};
    std::smatch match;
    // Group 2 keeps its brackets and is empty when absent: "Windows 7(x64) - Direct virtual
    // Adapter" gives "Windows 7(x64)".
    if (std::regex_match(text, match, WindowsPattern())) return "Windows " + match.str(1) + match.str(2);
    // Groups are numbered by their opening brackets, which makes the service pack number group 4:
    // "Windows XP Service Pack 3" gives "Windows XP SP3". Adding a group ahead of it in the
    // pattern would shift this index.
    if (std::regex_match(text, match, WindowsServicePackPattern()))
        return "Windows " + match.str(1) + match.str(2) + " SP" + match.str(4);
    return {};
}

void CPostProcessorVpnReport::Process(CSortedReportDataCollection* report) {
    if (report == nullptr) return;
    const CReportConfigItem* item = report->GetReportConfigItem();
    if (item == nullptr || item->GetType() != kReportTypeVpn) return;

    for (auto& [kind, subReport] : report->SubReports()) {
        if (subReport == nullptr || subReport->GetTypeCode() != kReportDataTypeVpn) continue;
        std::string (*normalize)(const std::string&) = nullptr;
        if (kind == kClientVersionKind)
            normalize = NormalizeVpnClientVersion;
        else if (kind == kClientOsKind)
            normalize = NormalizeWindowsVersion;
        else
            continue;
        bool renamed = false;
        for (const CReportData::Row& row : subReport->Items()) {
            auto* usage = dynamic_cast<CVpnUsageReportDataItem*>(row.get());
            if (usage == nullptr) continue;
            std::string shortName = normalize(usage->GetName());
            if (shortName.empty()) continue;
            usage->SetName(shortName);
            renamed = true;
        }
        // Merging erases rows from the list the loop above walks, so it has to wait until that
        // loop has ended.
        if (renamed) subReport->MergeEqualRows();
    }
}
