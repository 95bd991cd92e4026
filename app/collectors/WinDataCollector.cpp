/*
 * Supplies the shared steps of collecting: it turns a relative report window into calendar bounds
 * and request text, expands filters through top data and directory lookups, and turns reply lines
 * into sub-reports and rows. AddDataToCollection handles one line per call and keeps its progress
 * in arguments owned by the caller: the end flag, the current sub-report, its kind and the
 * position among the skipped columns. The bounds from ComputeTimeWindow are meant for
 * SetReportTimeRange, which stamps them on the sub-reports. Icon sprites are cut into cache files,
 * with the serial written last as the mark of completion. Directory, communication and VPN
 * failures are made into error sub-reports.
 */
#include "collectors/WinDataCollector.h"

#include "collectors/ADClient.h"
#include "collectors/ErrorSubReport.h"
#include "collectors/ReplyRowBound.h"
#include "collectors/WinVpnDataCollector.h"
#include "core/ADServerConfigItem.h"
#include "core/ApplianceConfigItem.h"
#include "core/ConsolidationConfigItem.h"
#include "core/Logger.h"
#include "core/ReportConfigItem.h"
#include "report/CachedDataHelper.h"
#include "report/ErrorReportDataItem.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportData.h"
#include "report/SortedReportDataCollection.h"
#include "support/StringHelpers.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <png++/png.hpp>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Rows of this kind trigger the additional file-details query in AddDataToCollection.
constexpr int kThreatDetectionKind = 25;
constexpr unsigned kIconSize = 16;
// Sprites larger than this are refused before decoding: an appliance's
// sprite of a few thousand icons is far below it.
constexpr uint64_t kMaxSpritePixels = uint64_t(1) << 24;
// A separate bound, because an image one pixel wide could have 16777216 rows and still meet the
// pixel limit.
constexpr uint32_t kMaxSpriteHeight = 4096;

// Indexed by the item's time unit, so the order must match the cases in ComputeTimeWindowAt.
const char* const kUnitWords[] = {"hours", "days", "weeks", "months"};

// The name becomes part of a file path, so exactly six digits are accepted: "001234" passes, while
// "1234" and "12a456" do not.
bool IsIconName(const std::string& name) {
    if (name.size() != 6) return false;
    for (const char c : name) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Width and height from a PNG's header chunk; false when it is not one.
bool PngSize(const unsigned char* png, size_t size, uint32_t& width, uint32_t& height) {
    // The 24 bytes needed are the signature (8), the chunk length (4), "IHDR" (4), the width (4)
    // and the height (4). Both numbers are big-endian: 00 00 01 40 is 320. The size test comes
    // first, so no read passes the end; the caller checks for a null pointer.
    static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 24 || std::memcmp(png, kSignature, sizeof kSignature) != 0 || std::memcmp(png + 12, "IHDR", 4) != 0) {
        return false;
    }
    width = (uint32_t(png[16]) << 24) | (uint32_t(png[17]) << 16) | (uint32_t(png[18]) << 8) | png[19];
    height = (uint32_t(png[20]) << 24) | (uint32_t(png[21]) << 16) | (uint32_t(png[22]) << 8) | png[23];
    return true;
}

// The directory server's own error sub-report, when there is a report to hold it.
void AddDirectoryServerError(CSortedReportDataCollection* report, const CADServerConfigItem& server,
                             const std::string& message) {
    // Without a report the message is only in the log, where both callers write it beforehand.
    if (report == nullptr) return;
    report->Add(MakeErrorSubReport(IntStringPair(kErrorSourceDirectoryServer, server.GetDescription().CStr()),
                                   std::make_shared<CErrorReportDataItem>(kErrorOwnMessage, message, std::string())));
}

}  // namespace

void CWinDataCollector::Log(const CBasicString& text) { LOG("%s", text.CStr()); }

// Only the pointer is kept, so the map must outlive its use in BuildMergeFilterLists; null
// switches the filter off.
void CWinDataCollector::SetTopDataFilter(TopDataMap* topData) { m_pTopDataFilter = topData; }

std::unique_ptr<IDirectoryClient> CWinDataCollector::CreateDirectoryClient(bool useSSL) {
    return std::make_unique<CADDirectoryClient>(useSSL);
}

CStatus CWinDataCollector::LookupDirectoryUsers(std::vector<std::string>& filterValues, const CReportConfigItem& item,
                                                CSortedReportDataCollection* report, const std::string& ldapFilter,
                                                const CADServerConfigItem& server) {
    LOG("Connecting to AD Server '%s'\n", server.GetADServer().c_str());
    bool cut = false;
    const HRESULT hr = MatchActiveDirectoryUsers(server, item, ldapFilter, filterValues, &cut);
    if (!HrFailed(hr)) {
        // A cut list is still a success: the users found are used, and the notice in the report
        // tells its reader that some are missing.
        if (cut) {
            const std::string message = "The directory filter matches more than " +
                                        std::to_string(server.GetMaxUsers()) + " users (the server's MaxUsers); " +
                                        "the report covers the first " + std::to_string(server.GetMaxUsers()) +
                                        " only";
            LOG("[WARNING] AD Server '%s': %s\n", server.GetADServer().c_str(), message.c_str());
            AddDirectoryServerError(report, server, message);
        }
        return CStatus(0);
    }

    const std::string message = DirectoryErrorMessage(hr);
    LOG("AD Server error message '%s'\n", message.c_str());
    AddDirectoryServerError(report, server, message);
    // The list may have been partly filled by then; BuildMergeFilterLists clears its own after a
    // failure.
    return CStatus(2, "AD Server error message '%s'", message.c_str());
}

std::string CWinDataCollector::ComputeTimeWindow(const CReportConfigItem& item, char separator, CTime& from,
                                                 CTime& to) {
    return ComputeTimeWindowAt(item, separator, CTime::GetCurrentTime(), from, to);
}

// Both bounds are inclusive: the end is the start of the next period minus one second. On 15 May
// at 10:30, unit 1 with offset 1 and span 1 gives 14 May 00:00:00 to 14 May 23:59:59 and the text
// "days 1 1 " for a space separator.
std::string CWinDataCollector::ComputeTimeWindowAt(const CReportConfigItem& item, char separator, const CTime& now,
                                                   CTime& from, CTime& to) {
    const int unit = item.GetTimeUnit();
    const int offset = item.GetTimeOffset();
    const int span = item.GetTimeSpan();
    const struct tm local = now.GetLocalTm();
    const int year = local.tm_year + 1900;
    const int month = local.tm_mon + 1;

    // Every bound is built from calendar fields, so days stay days across a
    // daylight-saving change.
    switch (unit) {
        case 0: {
            // At 10:30, offset 2 and span 2 give 08:00:00 to 09:59:59. The hour may turn negative
            // here, which relies on CTime carrying it into the day before; the end is therefore
            // built from the fields of the resulting start.
            from = CTime(year, month, local.tm_mday, local.tm_hour - offset, 0, 0);
            const struct tm start = from.GetLocalTm();
            to = CTime(start.tm_year + 1900, start.tm_mon + 1, start.tm_mday, start.tm_hour + span, 0, 0) - 1;
            break;
        }
        case 1:
        case 2: {
            const int days = unit == 1 ? offset : 7 * offset;
            const int spanDays = unit == 1 ? span : 7 * span;
            // Weeks start on the most recent Monday (Sunday counts back six days).
            const int back = unit == 2 ? (local.tm_wday + 6) % 7 : 0;
            // On Wednesday the 15th, a week offset of 1 gives back 2 and days 7, so the window
            // starts on Monday the 6th and, with span 1, ends on Sunday the 12th at 23:59:59. A
            // day below 1 relies on CTime to carry it into the previous month.
            from = CTime(year, month, local.tm_mday - back - days, 0, 0, 0);
            const struct tm start = from.GetLocalTm();
            to = CTime(start.tm_year + 1900, start.tm_mon + 1, start.tm_mday + spanDays, 0, 0, 0) - 1;
            break;
        }
        case 3: {
            int fromYear = year;
            int fromMonth = month - offset;
            if (fromMonth <= 0) {
                // Carries the month into earlier years: March with offset 5 gives -2, so k is 1
                // and the start is October of the year before. Month 0 becomes December of the
                // previous year, and -12 December two years back.
                const int k = (-fromMonth) / 12 + 1;
                fromYear -= k;
                fromMonth += 12 * k;
            }
            from = CTime(fromYear, fromMonth, 1, 0, 0, 0);
            int toYear = fromYear;
            int toMonth = fromMonth + span;
            if (toMonth > 12) {
                // The 13 keeps December in its own year: November plus 3 is 14, which becomes
                // February of the next year, and the window ends on 31 January at 23:59:59. Month
                // 24 stays December of the next year, 25 becomes January of the year after.
                const int k = (toMonth - 13) / 12 + 1;
                toYear += k;
                toMonth -= 12 * k;
            }
            to = CTime(toYear, toMonth, 1, 0, 0, 0) - 1;
            break;
        }
        // Other units leave both bounds untouched, so the caller must not rely on them; the text
        // then says "all".
        default:
            break;
    }

    std::ostringstream text;
    // The text ends with the separator, so a caller can append the next word directly. Offset and
    // span are written unsigned, so -1 would appear as 4294967295.
    text << (unit >= 0 && unit <= 3 ? kUnitWords[unit] : "all") << separator << static_cast<uint32_t>(offset)
         << separator << static_cast<uint32_t>(span) << separator;
    return text.str();
}

void CWinDataCollector::SetReportTimeRange(const CReportConfigItem& item, const CTime& from, const CTime& to,
                                           CReportData& subReport) {
    // This unit has no computed bounds, so `from` and `to` are ignored and zeroed times stored.
    if (item.GetTimeUnit() == -1) {
        const struct tm zero {};
        subReport.SetTimeRange(zero, zero);
        return;
    }
    subReport.SetTimeRange(from.GetLocalTm(), to.GetLocalTm());
}

// Returns the first IPv4 address in dotted form, or an empty string on failure. The AF_INET hint
// is what makes the cast to sockaddr_in below valid.
std::string CWinDataCollector::ResolveHostToIPv4(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A host name only: the callers take a configured ":port" off first.
    const int rc = host.find(':') != std::string::npos ? EAI_NONAME : getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        LOG("gethostbyname(%s) FAILED, Error 0x%x (%d)\n", host.c_str(), static_cast<unsigned>(rc), rc);
        if (found != nullptr) freeaddrinfo(found);
        return std::string();
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    // Freed only after the conversion, because `address` points into this list.
    freeaddrinfo(found);
    return text;
}

// Returns how many filter entries the items will produce and stores the looked-up values per item.
// An item without values gets no map entry, and entries already in the map are not cleared here.
int CWinDataCollector::BuildMergeFilterLists(const CADServerConfigItem* server, CSortedReportDataCollection* report,
                                             MergeFilterMap& filterLists, DirectoryErrorMap* directoryErrors) {
    int count = 0;
    if (m_pReportConfigList == nullptr) return count;
    for (CReportConfigItem* item : *m_pReportConfigList) {
        if (item == nullptr) continue;
        const std::vector<std::string> include = item->GetFilterList();
        const bool merge = item->GetMergeMultiFilter();
        // A merging item counts once however many filters it has; otherwise three filters count as
        // 3, and no filter as 1 for the unfiltered report.
        count += include.empty() || merge ? 1 : static_cast<int>(include.size());

        std::vector<std::string> values;
        if (m_pTopDataFilter != nullptr) {
            const auto top = m_pTopDataFilter->find(item->GetId().CStr());
            if (top != m_pTopDataFilter->end()) ApplyTopDataFilter(top->second, item, values);
        }
        if (!item->GetAdQueryFilter().empty() && server != nullptr) {
            std::vector<std::string> users;
            // Collects the lookup's error apart from the report when the caller wants to know
            // which item it belongs to. Without that map the lookup writes straight to the report
            // and this stays empty.
            CSortedReportDataCollection scratch;
            if (!LookupDirectoryUsers(users, *item, directoryErrors != nullptr ? &scratch : report,
                                      item->GetAdQueryFilter(), *server)
                     .IsOk()) {
                // Names gathered before the failure are dropped, so the item is not filtered by a
                // partial list.
                users.clear();
            }
            // A lookup that succeeded can still leave a notice (the list was
            // cut at the server's limit): the group's report shows it too.
            const auto error = scratch.SubReports().find(kKindErrors);
            if (directoryErrors != nullptr && error != scratch.SubReports().end()) {
                (*directoryErrors)[item] = error->second;
                if (report != nullptr) report->Add(error->second);
            }
            // Directory users follow the top-data values; both sources feed the same list.
            values.insert(values.end(), users.begin(), users.end());
        }
        if (!values.empty()) {
            if (!merge) {
                count += static_cast<int>(values.size());
                // The looked-up values replace the unfiltered report counted above: with no filter
                // and four users the sum is 1 + 4 - 1 = 4, with two filters and four users it is
                // 6.
                if (item->GetFilterString().empty()) count -= 1;
            }
            filterLists[item] = std::move(values);
        }
    }
    return count;
}

// Takes one reply line per call. The last sub-report is still in `current` when the lines run out,
// so handing it over is left to the caller.
void CWinDataCollector::AddDataToCollection(std::string& line, bool& replyEnded, SkippedColumnIterator& skipped,
                                            int& kind, int pass, const CReportConfigItem& item,
                                            std::shared_ptr<CReportData>& current, CSortedReportDataCollection& report,
                                            bool merging, const CTime& from, const CTime& to) {
    // An empty line ends the reply just as a "." line does.
    if (line.empty()) replyEnded = true;
    if (replyEnded) {
        // After the reply: one header per table the appliance could not deliver.
        if (skipped == m_skippedColumns.end()) return;
        // The made-up heading takes the same path as a real one, but with `replyEnded` set, so a
        // new sub-report is flagged as not supported. One skipped column is handled per call, so
        // the caller has to go on calling until the iterator reaches the end.
        line = "--" + *skipped;
        ++skipped;
    }
    if (line.rfind("$.", 0) == 0) return;
    // The first character exists here: an empty line has either returned or been replaced by a
    // heading above.
    if (line[0] == '.') {
        replyEnded = true;
        return;
    }

    if (line.rfind("--", 0) == 0) {
        const std::string keyword = TableHeadingKeyword(line);
        // The entry count stays 10 unless the mapping below sets another.
        unsigned count = 10;
        kind = MapColumnToReportKind(keyword, pass, &item, &count);

        if (current) {
            LOG("AddDataToCollection: Type: %d, %zu items in ReportDataItemList\n", current->GetKind(),
                current->ItemCount());
            AddSubReport(item, report, current);
            current.reset();
        }
        // A merged report continues the table of this kind from an earlier reply. Its flags stay
        // as they were, while the time range and the preparation below are applied again.
        if (merging || item.GetMergeMultiFilter()) {
            const auto existing = report.SubReports().find(kind);
            if (existing != report.SubReports().end()) current = existing->second;
        }
        if (!current) {
            current = std::make_shared<CReportData>(item.GetType());
            current->SetNotSupported(replyEnded);
            current->SetAnonymize(item.GetAnonymizeIP() != 0);
        }
        SetReportTimeRange(item, from, to, *current);
        PrepareReportData(*current, kind, count);
        return;
    }

    // A row before the first heading belongs to no table and is dropped.
    if (!current) {
        LOG("pReportData == nullptr when trying to add data\n");
        return;
    }
    const std::string text = TrimmedWhitespace(line);
    auto row = std::make_shared<CKVFReportDataItem>();
    row->SetKind(kind);
    // Members of a group share the group's table of file details; otherwise the appliance's own is
    // used. With neither, the pointer stays null and no details are asked for.
    MaliciousFileTable* files = nullptr;
    if (m_pConsolidationConfig != nullptr && merging) {
        files = &m_pConsolidationConfig->MaliciousFiles();
    } else if (m_pApplianceConfig != nullptr) {
        files = &m_pApplianceConfig->MaliciousFiles();
    }
    if (merging) {
        // Only merging drops these rows: "0|x" is left out for kinds other than 8 and 12, and a
        // row with an empty first field for every kind. Outside a merge both are kept.
        if (text.rfind("0|", 0) == 0 && kind != 8 && kind != 12) return;
        if (!text.empty() && text[0] == '|') return;
        row->SetText(text.c_str());
        // Asked before the row is merged, while it still stands for this one reply line. The
        // result is ignored on purpose: a row without details is still reported.
        if (kind == kThreatDetectionKind && files != nullptr) (void)QueryMaliciousFileDetails(files, row.get());
        current->MergeItem(row);
        return;
    }
    row->SetText(text.c_str());
    if (kind == kThreatDetectionKind && files != nullptr) (void)QueryMaliciousFileDetails(files, row.get());
    if (item.GetMergeMultiFilter()) {
        current->MergeItem(row);
    } else {
        current->AddItem(row);
    }
}

// Stores the sprite, cuts its top 16 rows into squares and saves square i under names[i]. The
// serial is written only when no icon failed to be saved, so an interrupted run leaves an empty
// serial file.
CStatus CWinDataCollector::SplitIconSprite(uint32_t serial, const unsigned char* png, size_t size,
                                           const std::vector<std::string>& names) {
    const std::string folder = GetIconCacheFolder();
    const std::string spritePath = folder + "icons.png";
    const std::string serialPath = folder + IconVersionFileName();

    // Emptied first: until the icons are all written, the next run fetches them again.
    FILE* serialFile = std::fopen(serialPath.c_str(), "w");

    CStatus status(0);
    FILE* sprite = std::fopen(spritePath.c_str(), "wb");
    if (sprite == nullptr) {
        const int error = errno;
        if (serialFile != nullptr) std::fclose(serialFile);
        return CStatus(2, "Writing AppIcon File \"%s\" FAILED, Error 0x%X (%d)", spritePath.c_str(),
                       static_cast<unsigned>(error), error);
    }
    const size_t written = size == 0 ? 0 : std::fwrite(png, 1, size, sprite);
    // Saved at once, because fclose may change errno before the message is built.
    const int writeError = errno;
    if (std::fclose(sprite) != 0 || written != size) {
        const int error = written != size ? writeError : errno;
        // The failure is kept for the return value, but work goes on: the icons are cut from the
        // bytes in memory, not from this file.
        status = CStatus(2, "Writing AppIcon File \"%s\" FAILED, Error 0x%X (%d)", spritePath.c_str(),
                         static_cast<unsigned>(error), error);
    }

    uint32_t width = 0, height = 0;
    png::image<png::rgba_pixel> image;
    bool decoded = false;
    // The dimensions are checked before decoding, so an oversized image is never expanded in
    // memory. The product is taken in 64 bits: 2097152 by 2048 would wrap to 0 in 32 bits and
    // pass.
    if (png != nullptr && PngSize(png, size, width, height) && height <= kMaxSpriteHeight &&
        uint64_t(width) * height <= kMaxSpritePixels) {
        try {
            std::istringstream stream(std::string(reinterpret_cast<const char*>(png), size));
            image.read_stream(stream);
            decoded = true;
        } catch (const std::exception& error) {
            LOG("Reading AppIcon sprite FAILED: %s\n", error.what());
        }
    } else {
        LOG("Reading AppIcon sprite FAILED: not a PNG of a usable size (%zu bytes)\n", size);
    }

    bool iconsWritten = decoded;
    if (decoded && image.get_height() >= kIconSize) {
        // Stops at the last full square or the last name, whichever comes first: a sprite 40
        // pixels wide yields two icons, and the remaining 8 columns are ignored.
        for (size_t i = 0; kIconSize * (i + 1) <= image.get_width() && i < names.size(); ++i) {
            if (!IsIconName(names[i])) {
                LOG("SplitIconSprite: icon %zu has no usable name, skipped\n", i);
                // The index still advances, so the later names stay matched to their squares.
                continue;
            }
            png::image<png::rgba_pixel> icon(kIconSize, kIconSize);
            for (unsigned y = 0; y < kIconSize; ++y) {
                for (unsigned x = 0; x < kIconSize; ++x) {
                    // Pixel 5 of icon 2 comes from sprite column 16 * 2 + 5 = 37.
                    icon.set_pixel(x, y, image.get_pixel(static_cast<unsigned>(kIconSize * i + x), y));
                }
            }
            const std::string path = folder + names[i] + ".png";
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            int error = errno;
            if (file.is_open()) {
                icon.write_stream(file);
                file.close();
                error = errno;
            }
            // The stream state covers a failed open, write and close alike. One failure stops the
            // loop and keeps the serial from being written.
            if (!file) {
                iconsWritten = false;
                status = CStatus(2, "Writing AppIcon File \"%s\" FAILED, Error 0x%X (%d)", path.c_str(),
                                 static_cast<unsigned>(error), error);
                break;
            }
        }
    }

    if (serialFile != nullptr) {
        if (iconsWritten) std::fprintf(serialFile, "%" PRIu32, serial);
        std::fclose(serialFile);
    }
    // An earlier write error takes precedence over the decoding error.
    if (!decoded && status.IsOk()) status = CStatus(2, "Reading AppIcon File \"%s\" FAILED", spritePath.c_str());
    return status;
}

// Cuts the line ends off the reply first. If it holds nothing else, the search returns npos, and
// npos + 1 wraps to 0, which gives an empty excerpt.
std::shared_ptr<CReportData> CWinDataCollector::MakeCommunicationErrorReport(const std::string& reply,
                                                                             const CStatus& status) {
    // A reply is shown as an escaped excerpt: a garbled one may hold control
    // and bidi characters. A failure found in a reply that was read without
    // error says so instead of "No error.".
    const std::string shown = EscapedExcerpt(reply.substr(0, reply.find_last_not_of("\r\n") + 1));
    const CStatus failed = status.Code() != 0
                               ? CStatus(status.Code(), "%s", EscapedExcerpt(status.Text().CStr(), 240).c_str())
                               : CStatus(2, "Unexpected reply from the appliance");
    LOG("Communication Error: status=%s (%d), resp=%s\n", failed.Text().CStr(), failed.Code(), shown.c_str());
    // Without an appliance item the error sub-report carries an empty source name.
    const CBasicString description =
        m_pApplianceConfig != nullptr ? m_pApplianceConfig->GetDescription() : CBasicString();
    return MakeErrorSubReport(IntStringPair(kErrorSourceAppliance, description.CStr()),
                              std::make_shared<CErrorReportDataItem>(kErrorFetchingData, failed, shown));
}

CStatus CWinDataCollector::CollectVpnData(bool merging, CReportConfigItem* item,
                                          CSortedReportDataCollection* report) {
    CWinVpnDataCollector vpn(this, ' ');
    const CStatus status = vpn.Collect(merging, item, report);
    // Sections added before the failure stay in the report beside the error. The reply is passed
    // empty because Collect returns only a status, whose text already holds a refusal's words.
    if (!status.IsOk()) report->Add(MakeCommunicationErrorReport("", status));
    return status;
}
