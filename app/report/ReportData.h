#pragma once

// CReportData: one sub-report, a table or block of a report section. It
// holds its rows, the heading and labels the renderer prints, the period the
// data covers, and the application database and IPS rules table that name
// the rows' applications and rules.
//
// The type code chooses the renderer; the kind names the table within its
// report and orders the report's sub-reports. Rows, the database and the
// table are shared; the malicious-file table is borrowed from the source's
// configuration item.
//
// MergeItem finds the first row with the new row's key through a hash index,
// so merging n rows costs O(n). The index is only a cache: rows appended with
// AddItem join it at the next MergeItem, and it is rebuilt after any
// operation that hands out, reorders or removes rows. A key changed through a
// row pointer kept from before the last MergeItem is not seen until the rows
// are read again (GetItems or Items).
//
// Used by one report job's thread at a time; nothing is locked.

#include "core/MaliciousFileRecord.h"
#include "report/IntStringPair.h"
#include "report/ReportDataItem.h"

#include <boost/variant.hpp>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <list>
#include <locale>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CT7AppDB;
class IPSRulesTable;

// Sub-report type codes: which renderer draws a sub-report. Statistics
// sub-reports take their report data item's type.
enum EReportDataType : int {
    kReportDataTypeNone = 0,
    kReportDataTypeStatus = 1,
    kReportDataTypeAppId = 2,
    kReportDataTypeFirewallHistory = 4,
    kReportDataTypeRequestList = 6,
    kReportDataTypeHeadline = 8,
    kReportDataTypeErrors = 9,
    kReportDataTypeApplicationRisk = 10,
    kReportDataTypeVpn = 11,
    kReportDataTypeSecurity = 12,
};

// Error sources named in the heading of an error sub-report.
enum EErrorSource : int {
    kErrorSourceNone = 0,
    kErrorSourceAppliance = 1,
    kErrorSourceDirectoryServer = 2,
};

class CReportData {
public:
    using Row = std::shared_ptr<CReportDataItem>;
    using RowList = std::list<Row>;
    // A text, or for error sub-reports the pair (error source, name).
    using Heading = boost::variant<std::string, IntStringPair>;

    explicit CReportData(int typeCode);
    CReportData(const CReportData&) = delete;
    CReportData& operator=(const CReportData&) = delete;

    // Appends the row; a null row is ignored.
    void AddItem(Row row);
    // Merges the row into the first row whose IsSameKey holds for it, or
    // appends it when there is none; a null row is ignored.
    void MergeItem(Row row);
    void Clear();
    // A copy of the row list; the rows themselves are shared.
    RowList GetItems() const;
    // The rows without a copy.
    const RowList& Items() const;
    size_t ItemCount() const { return m_items.size(); }
    // Stable: a row goes before another when its IsLess says so.
    void Sort();
    // Merges every later row with an earlier row's key into that earlier row
    // and drops it; when anything was merged and a row other than a headline
    // is left, sorts.
    void MergeEqualRows();

    // Every field of `other` except its rows.
    void CopyAttributes(const CReportData& other);

    // Keeps the larger: takes `database` with its stamp when none is held or
    // the held one has fewer applications; a null database changes nothing.
    void SetApplicationDatabase(std::shared_ptr<CT7AppDB> database, int64_t timeStamp);
    const std::shared_ptr<CT7AppDB>& GetApplicationDatabase() const { return m_pApplicationDatabase; }
    int64_t GetApplicationDatabaseTimeStamp() const { return m_nApplicationDatabaseTimeStamp; }
    // The same rule, by the number of rows.
    void SetIpsRulesTable(std::shared_ptr<IPSRulesTable> table, int64_t timeStamp);
    const std::shared_ptr<IPSRulesTable>& GetIpsRulesTable() const { return m_pIpsRulesTable; }
    int64_t GetIpsRulesTimeStamp() const { return m_nIpsRulesTimeStamp; }

    int GetTypeCode() const { return m_nTypeCode; }
    void SetTypeCode(int typeCode) { m_nTypeCode = typeCode; }
    int GetKind() const { return m_nKind; }
    void SetKind(int kind) { m_nKind = kind; }
    const Heading& GetHeading() const { return m_heading; }
    void SetHeading(const std::string& text) { m_heading = text; }
    void SetHeading(const IntStringPair& source) { m_heading = source; }
    // A second line under the heading; on a status sub-report the appliance's address.
    const std::string& GetSecondText() const { return m_strSecondText; }
    void SetSecondText(const std::string& text) { m_strSecondText = text; }
    const struct tm& GetFromTime() const { return m_fromTime; }
    const struct tm& GetToTime() const { return m_toTime; }
    void SetTimeRange(const struct tm& from, const struct tm& to) {
        m_fromTime = from;
        m_toTime = to;
    }
    bool GetAnonymize() const { return m_bAnonymize; }
    void SetAnonymize(bool anonymize) { m_bAnonymize = anonymize; }
    int GetEntryCount() const { return m_nEntryCount; }
    void SetEntryCount(int count) { m_nEntryCount = count; }
    int GetIconSerial() const { return m_nIconSerial; }
    void SetIconSerial(int serial) { m_nIconSerial = serial; }
    bool IsNotSupported() const { return m_bNotSupported; }
    void SetNotSupported(bool notSupported) { m_bNotSupported = notSupported; }
    MaliciousFileTable* GetMaliciousFiles() const { return m_pMaliciousFiles; }
    void SetMaliciousFiles(MaliciousFileTable* table) { m_pMaliciousFiles = table; }

private:
    // The rows of one key hash, in row order; most hashes have one row, which
    // then costs no allocation of its own.
    struct Bucket {
        CReportDataItem* first = nullptr;
        std::vector<CReportDataItem*> more;
    };
    struct KeyIndex {
        std::unordered_map<std::size_t, Bucket> buckets;
        size_t indexedRows = 0;   // the first rows of the list that are indexed
        size_t unhashedRows = 0;  // indexed rows whose class gives no hash
        bool valid = false;
    };
    void InvalidateIndex() const { m_index.valid = false; }
    void UpdateIndex();
    void IndexRow(CReportDataItem* row);
    void MergeEqualRowsOneByOne(bool& merged);

    int m_nTypeCode;
    int m_nKind = 0;
    Heading m_heading;
    std::string m_strSecondText;
    struct tm m_fromTime {};
    struct tm m_toTime {};
    bool m_bAnonymize = false;
    int m_nEntryCount = 0;
    RowList m_items;
    std::shared_ptr<CT7AppDB> m_pApplicationDatabase;
    int64_t m_nApplicationDatabaseTimeStamp = 0;
    std::shared_ptr<IPSRulesTable> m_pIpsRulesTable;
    int64_t m_nIpsRulesTimeStamp = 0;
    int m_nIconSerial = 0;
    bool m_bNotSupported = false;
    MaliciousFileTable* m_pMaliciousFiles = nullptr;  // not owned
    mutable KeyIndex m_index;
};

// The text of the sub-report's heading in the locale's language: a text
// heading as it is; an error source (0 none, 1 appliance, 2 directory server)
// as the translated message with the source's name; any other source gives
// the empty text.
std::string FormatHeadlineContent(const CReportData& report, const std::locale& locale);
