/*
 * Renders a report collection as plain text, one line for each row, so that tests can compare
 * whole collections as strings. The walk goes from the collection to its reports, their
 * sub-reports and then the rows, with deeper levels indented further below the report lines. Small
 * formatters for text, times, ids and statuses give every level the same notation. Absent objects
 * are printed as markers and not left out, so a lost object shows up as a difference.
 */
#include "ReportDump.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "core/ADServerConfigItem.h"
#include "core/CustomizationConfigItem.h"
#include "core/ReportConfigItem.h"
#include "report/ErrorReportDataItem.h"
#include "report/HeadlineReportDataItem.h"
#include "report/IPSRulesTable.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/VpnTunnelAvailabilityReportDataItem.h"
#include "report/VpnUsageReportDataItem.h"
#include "transobj7/AppDB.h"

namespace {

std::string Quote(const std::string& text) {
    std::string out = "\"";
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and pass
    // the test for control characters below. As it is, they are copied unchanged, which keeps
    // UTF-8 text readable.
    for (const unsigned char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    // Four characters and the terminator fit here; byte 0x1B, for example, becomes
                    // \x1B.
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// The explicit std::string selects the overload above.
std::string Quote(const CBasicString& text) { return Quote(std::string(text.CStr())); }

std::string Time(const struct tm& time) {
    // A zeroed tm would otherwise print as 1900-01-00 00:00:00. A real date has a day of at least
    // 1, so it cannot be mistaken for an unset time.
    const bool unset = time.tm_year == 0 && time.tm_mon == 0 && time.tm_mday == 0 && time.tm_hour == 0 &&
                       time.tm_min == 0 && time.tm_sec == 0;
    if (unset) return "0000-00-00 00:00:00";
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.tm_year + 1900, time.tm_mon + 1,
                  time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
    return text;
}

template <typename Item>
std::string ItemId(const Item* item) {
    // The dash for null is unquoted, which keeps it distinct from an item whose id is "-".
    return item == nullptr ? std::string("-") : Quote(item->GetId());
}

std::string Counters(const CReportDataItem& row) {
    std::ostringstream out;
    out << "kind=" << row.GetKind() << " counters=[" << row.GetCounter1() << "," << row.GetCounter2() << ","
        << row.GetCounter3() << "," << row.GetCounter4() << "]";
    return out.str();
}

std::string Status(const CStatus& status) { return std::to_string(status.Code()) + " " + Quote(status.Text()); }

// Finds the concrete row class by trying casts in turn; the first match decides the format. If one
// of these classes were derived from another, the derived one would have to be tested first. A
// class without a branch falls through to "row ?", which still shows kind and counters, so a new
// row class needs a branch here before its own fields appear in a dump.
std::string Row(const CReportDataItem& row) {
    std::ostringstream out;
    if (const auto* stat = dynamic_cast<const CKVFReportDataItem*>(&row)) {
        out << "row stat " << Counters(row) << " name=" << Quote(stat->GetName()) << " id=" << stat->GetId()
            << " number=" << stat->GetNumber() << " ip=" << stat->IsNameIpAddress() << " text=" << Quote(stat->GetText());
    } else if (const auto* error = dynamic_cast<const CErrorReportDataItem*>(&row)) {
        out << "row error " << Counters(row) << " category=" << error->GetCategory()
            << " status=" << Status(error->GetStatus()) << " text=" << Quote(error->GetText())
            << " second=" << Quote(error->GetSecondText());
    } else if (const auto* headline = dynamic_cast<const CHeadlineReportDataItem*>(&row)) {
        out << "row headline " << Counters(row) << " empty=" << headline->IsEmpty() << " content=";
        // The pointer form of boost::get returns null when the variant holds something else. The
        // reference form further down throws instead, so it is used only after the int has been
        // ruled out.
        if (const int* category = boost::get<int>(&headline->GetContent())) {
            out << "category " << *category;
        } else {
            const auto& pair = boost::get<IntStringPair>(headline->GetContent());
            out << "role " << pair.m_nNumber << " " << Quote(pair.m_strText);
        }
    } else if (const auto* usage = dynamic_cast<const CVpnUsageReportDataItem*>(&row)) {
        out << "row vpn-usage " << Counters(row) << " name=" << Quote(usage->GetName())
            << " duration=" << usage->GetDuration() << " traffic=[" << usage->GetTrafficPart1() << ","
            << usage->GetTrafficPart2() << "]";
    } else if (const auto* tunnel = dynamic_cast<const CVpnTunnelAvailabilityReportDataItem*>(&row)) {
        char availability[32];
        // Three fixed decimals hide tiny floating-point differences and keep the width steady: 0.5
        // prints as 0.500.
        std::snprintf(availability, sizeof availability, "%.3f", static_cast<double>(tunnel->GetAvailability()));
        out << "row vpn-tunnel " << Counters(row) << " name=" << Quote(tunnel->GetName())
            << " availability=" << availability;
    } else {
        out << "row ? " << Counters(row);
    }
    return out.str();
}

// A plain text heading starts with a quote and a numbered one with the word source, so the two
// forms stay distinguishable: number 3 with text Edge gives source 3 "Edge".
std::string Heading(const CReportData::Heading& heading) {
    if (const auto* text = boost::get<std::string>(&heading)) return Quote(*text);
    const auto& pair = boost::get<IntStringPair>(heading);
    return "source " + std::to_string(pair.m_nNumber) + " " + Quote(pair.m_strText);
}

void DumpSubReport(const CReportData& sub, std::ostringstream& out) {
    out << "  sub kind=" << sub.GetKind() << " type=" << sub.GetTypeCode() << " heading=" << Heading(sub.GetHeading())
        << " second=" << Quote(sub.GetSecondText()) << "\n";
    // For the malicious files only presence is printed, since a pointer value would differ between
    // runs; a change in their contents does not alter the dump.
    out << "    from=" << Time(sub.GetFromTime()) << " to=" << Time(sub.GetToTime())
        << " anonymize=" << sub.GetAnonymize() << " entries=" << sub.GetEntryCount()
        << " icons=" << sub.GetIconSerial() << " notSupported=" << sub.IsNotSupported()
        << " maliciousFiles=" << (sub.GetMaliciousFiles() != nullptr ? "set" : "-") << "\n";
    out << "    appdb=";
    // The database is summarised as entry count, an @ and its time stamp, and the rules table
    // below likewise. Different contents with equal count and stamp therefore give the same dump.
    if (sub.GetApplicationDatabase()) {
        out << sub.GetApplicationDatabase()->Count() << "@" << sub.GetApplicationDatabaseTimeStamp();
    } else {
        out << "-";
    }
    out << " ipsrules=";
    if (sub.GetIpsRulesTable()) {
        out << sub.GetIpsRulesTable()->RowCount() << "@" << sub.GetIpsRulesTimeStamp();
    } else {
        out << "-";
    }
    out << " rows=" << sub.ItemCount() << "\n";
    for (const CReportData::Row& row : sub.Items()) {
        // A null row still gets its line, so the number of lines matches the rows= value above.
        out << "    " << (row ? Row(*row) : std::string("row null")) << "\n";
    }
}

}  // namespace

// Golden files hold this text character for character, so a changed label, order or space here
// means rewriting them.
std::string DumpReportCollection(const CReportCollection& collection) {
    std::ostringstream out;
    out << "collection time=" << Time(collection.GetReportTime())
        << " risk=" << collection.GetApplicationRiskReport() << " applianceType=" << collection.GetApplianceType()
        << " layout=" << ItemId(collection.GetLayout()) << " directory=" << ItemId(collection.GetDirectoryServer())
        << "\n";
    out << "  preparedBy=" << Quote(collection.GetPreparedBy()) << " preparedFor=" << Quote(collection.GetPreparedFor())
        << " reports=" << collection.Reports().size() << "\n";
    int number = 0;
    for (const auto& report : collection.Reports()) {
        // Counted before the null check, so the number is the report's position from 1 even when
        // earlier entries are null.
        ++number;
        if (!report) {
            out << "report " << number << " null\n";
            continue;
        }
        out << "report " << number << " time=" << Time(report->GetReportTime()) << " icons=" << report->GetIconSerial()
            << " item=" << ItemId(report->GetReportConfigItem()) << " first=" << Quote(report->GetFirstText())
            << " second=" << Quote(report->GetSecondText()) << " subs=" << report->SubReports().size() << "\n";
        // Sub-reports appear in the container's own order. The map key is printed only for a null
        // entry; otherwise the kind comes from the sub-report itself.
        for (const auto& [kind, sub] : report->SubReports()) {
            if (sub) {
                DumpSubReport(*sub, out);
            } else {
                out << "  sub kind=" << kind << " null\n";
            }
        }
    }
    return out.str();
}
