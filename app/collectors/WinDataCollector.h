#pragma once

// CWinDataCollector: what both firewall collectors do the same way. It
// writes the collector's log lines, keeps the report job's top-data map,
// turns an item's LDAP filter into user names through Active Directory
// (CADClient, an error sub-report when the directory fails), computes the
// report time window of an item, parses statistics replies line by line into
// sub-reports and rows, splits the appliance's icon sprite into icon files of
// the data cache and makes the error sub-report of a failed request.
//
// It adds no data members: everything lives in CDataCollector, whose
// configuration pointers are borrowed. The R-Series and T-Series collectors
// derive from it and implement the remaining slots; slot 9 fetches the
// details of a malicious file. A collector runs on one thread.

#include "collectors/LocalTime.h"
#include "core/MaliciousFileRecord.h"
#include "report/DataCollector.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class CKVFReportDataItem;

// Report data item to its filter values, for the members of a consolidation group.
using MergeFilterMap = std::map<CReportConfigItem*, std::vector<std::string>>;
// Report data item to the error sub-report of its failed directory lookup.
using DirectoryErrorMap = std::map<CReportConfigItem*, std::shared_ptr<CReportData>>;

// The tables the appliance could not deliver, in the order the parser reports them.
using SkippedColumnIterator = std::unordered_set<std::string>::const_iterator;

class CWinDataCollector : public CDataCollector {
public:
    // Writes `text` unchanged (never as a format) as one log line.
    void Log(const CBasicString& text) override;
    void SetTopDataFilter(TopDataMap* topData) override;

    // Slot 9: puts the details of the file a threat-detection row names into
    // `table`; code 0 when the row needs nothing or its record is there.
    virtual CStatus QueryMaliciousFileDetails(MaliciousFileTable* table, CKVFReportDataItem* row) = 0;

    // Adds the sAMAccountName of every user `ldapFilter` finds on `server`
    // to `filterValues` (sorted, without repeats or excluded names; "No
    // matching User found in Active Directory" when nobody matches). On a
    // directory failure the list is left alone, `report` (when given) gets
    // an error sub-report naming the server, and the status is 2 with the
    // directory's message.
    [[nodiscard]] CStatus LookupDirectoryUsers(std::vector<std::string>& filterValues, const CReportConfigItem& item,
                                               CSortedReportDataCollection* report, const std::string& ldapFilter,
                                               const CADServerConfigItem& server);

    // The report window of `item` from the current local time: `from` and
    // `to` (inclusive) are set for units 0-3 and left alone otherwise. The
    // result is the time-range text of the statistics query:
    // unit word, separator, offset, separator, span, separator.
    std::string ComputeTimeWindow(const CReportConfigItem& item, char separator, CTime& from, CTime& to);
    // The same with a given "now".
    static std::string ComputeTimeWindowAt(const CReportConfigItem& item, char separator, const CTime& now,
                                           CTime& from, CTime& to);
    // The sub-report's from and to times: all zeros for unit -1, else the
    // local breakdowns of `from` and `to`.
    static void SetReportTimeRange(const CReportConfigItem& item, const CTime& from, const CTime& to,
                                   CReportData& subReport);

    // The dotted IPv4 text of the first address of `host`; empty when it
    // does not resolve (a text with ":port" does not).
    std::string ResolveHostToIPv4(const std::string& host);

    // The filter values of every item of the source for a consolidation
    // member: top entries, then directory users; returns the number of
    // reports the items will make. A failed directory lookup files its
    // error sub-report in `report` when given, and in `directoryErrors`
    // under the item when given.
    int BuildMergeFilterLists(const CADServerConfigItem* server, CSortedReportDataCollection* report,
                              MergeFilterMap& filterLists, DirectoryErrorMap* directoryErrors = nullptr);

    // One line of a statistics reply. The caller keeps `replyEnded`,
    // `skipped` (start: the first of SkippedColumns()), `kind` and `current`
    // across the lines of one reply, and after the end calls once more per
    // skipped keyword so that every table asked for gets a sub-report.
    void AddDataToCollection(std::string& line, bool& replyEnded, SkippedColumnIterator& skipped, int& kind,
                             int pass, const CReportConfigItem& item, std::shared_ptr<CReportData>& current,
                             CSortedReportDataCollection& report, bool merging, const CTime& from, const CTime& to);
    using CDataCollector::AddDataToCollection;

    // Stores the sprite as "icons.png" in the icon cache, writes one 16x16
    // RGBA PNG per name ("<name>.png") and then the serial into the
    // cache's version file. Names other than six digits are skipped.
    [[nodiscard]] CStatus SplitIconSprite(uint32_t serial, const unsigned char* png, size_t size,
                                          const std::vector<std::string>& names);

    // An error sub-report (type 9, kind 2) naming the appliance, holding one
    // row for the failed request.
    std::shared_ptr<CReportData> MakeCommunicationErrorReport(const std::string& reply, const CStatus& status);

    // The VPN queries of `item` into `report` over this collector's
    // connection (with no command channel every section asked for becomes a
    // not-supported sub-report); a failure also leaves an error sub-report.
    CStatus CollectVpnData(bool merging, CReportConfigItem* item, CSortedReportDataCollection* report);

protected:
    std::unique_ptr<IDirectoryClient> CreateDirectoryClient(bool useSSL) override;
};
