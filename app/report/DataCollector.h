#pragma once

// CDataCollector: the interface through which the report job gets the data of
// one source from one appliance, and the model-independent parts of
// collection shared by every model line: top entries, the statistics query
// builder, the headline, table and risk-rating sub-reports and the directory
// user match.
//
// The configuration pointers and the top-data map are borrowed; the report
// job sets them after construction. A collector is used by one thread at a
// time and is deleted through this interface.

#include "mp2string/mp2string.h"
#include "report/DirectoryClient.h"
#include "report/ReportDataItem.h"
#include "status/Status.h"

#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CADServerConfigItem;
class CApplianceConfigItem;
class CConsolidationConfigItem;
class CReportCollection;
class CReportConfigItem;
class CReportData;
class CSortedReportDataCollection;
class CT7AppDB;
struct CSectionFlagSet;

// Report data item id to the merged top entries of that item.
using TopEntryList = std::list<std::shared_ptr<CReportDataItem>>;
using TopDataMap = std::unordered_map<std::string, TopEntryList>;

// Sub-report kinds that the frame sub-reports use.
inline constexpr int kKindStatus = 1;
inline constexpr int kKindErrors = 2;
inline constexpr int kKindHeadline = 3;
inline constexpr int kKindRiskRating = 4;
inline constexpr int kKindRisk = 8;
inline constexpr int kKindUsers = 9;

// The pass value that ends the pass loop of a data request.
inline constexpr int kStatPassDone = 5;

// Appended to the filter values when a directory filter matches nobody.
inline constexpr const char* kNoMatchingAdUser = "No matching User found in Active Directory";

class CDataCollector {
public:
    CDataCollector();
    CDataCollector(const CDataCollector&) = delete;
    CDataCollector& operator=(const CDataCollector&) = delete;
    virtual ~CDataCollector();

    // Slots, in their fixed order.
    virtual void AddCollectData(CReportCollection* collection) = 0;
    virtual void MergeCollectData(CReportCollection* collection, bool firstMember) = 0;
    virtual void CollectMarketingReportData(CReportCollection* collection) = 0;
    // Adds or refreshes the risk-rating sub-report (kind 4) from the risk
    // table (kind 8); nothing without a report or a risk table.
    virtual void CollectRiskRating(CSortedReportDataCollection* report);
    virtual CStatus SendCommand(const std::string& command) = 0;
    virtual CStatus ReadResponse(std::string& reply, bool longTimeout) = 0;
    virtual void Log(const CBasicString& text) = 0;
    virtual void SetTopDataFilter(TopDataMap* topData) = 0;
    virtual CStatus AddDataToCollection(bool merging, CReportConfigItem* item, const std::string& filterValue,
                                        std::shared_ptr<CSortedReportDataCollection>& report,
                                        CReportCollection* collection) = 0;

    // Top entries.
    // The busiest users of a user-activity item with a top count; empty for
    // any other item. Sends one data request through AddDataToCollection.
    TopEntryList QueryTopEntries(CReportConfigItem* item, bool merging);
    // QueryTopEntries without merging, then ApplyTopDataFilter.
    void QueryTopDataFilter(CReportConfigItem* item, std::vector<std::string>& filterValues);
    // Appends the names of the entries, less excluded ones and at most the
    // item's top count, to the filter values; an initial empty value (an
    // unfiltered request) gives way to them.
    static void ApplyTopDataFilter(const TopEntryList& entries, const CReportConfigItem* item,
                                   std::vector<std::string>& filterValues);
    // A statistics row named "#", which stands for an empty entry.
    static bool IsPlaceholderItem(const std::shared_ptr<CReportDataItem>& row);
    // The name of a statistics row; empty for rows of other classes.
    static std::string GetItemName(const std::shared_ptr<CReportDataItem>& row);

    // Statistics query builder.
    // The table part of the query for one pass: "stat2", the time range
    // (which ends with the separator), "tables" and the tables; empty when
    // no table is asked for. `pass` comes back as the pass that ran, `next`
    // as the pass for the following call (kStatPassDone when none).
    std::string BuildStatQuery(const CReportConfigItem& item, const std::string& timeRange, char separator,
                               int featureLevel, int& pass, int& next);
    // The filter clause for the same pass; empty when there is none.
    std::string BuildQueryFilter(const CReportConfigItem& item, const std::string& filterValue,
                                 const CT7AppDB* database, char separator, int featureLevel, int pass);
    // The sub-report kind of a reply table keyword in a pass, 0 when unknown.
    // With both an item and `count`, `count` receives the entries the item
    // asked for in that table.
    static int MapColumnToReportKind(const std::string& keyword, int pass, const CReportConfigItem* item,
                                     unsigned* count);
    const std::unordered_set<std::string>& SkippedColumns() const { return m_skippedColumns; }
    void ClearSkippedColumns() { m_skippedColumns.clear(); }

    // Frame sub-reports.
    // Runs the LDAP filter against the server and merges the users found into
    // the filter values (sorted, without repeats, excluded names removed).
    // The list is left alone when connecting or searching fails.
    // At most the server's MaxUsers users are taken; `cut` (when given) says
    // whether the directory held more.
    HRESULT MatchActiveDirectoryUsers(const CADServerConfigItem& server, const CReportConfigItem& item,
                                      const std::string& ldapFilter, std::vector<std::string>& filterValues,
                                      bool* cut = nullptr);
    // A new headline sub-report (type 8, kind 3) for a request with this
    // filter value.
    std::shared_ptr<CReportData> AddHeadlineItems(const CReportConfigItem& item, const std::string& filterValue);
    // Sets kind and entry count of a new table sub-report and hands it the
    // appliance's application database, IPS rules and malicious-file table.
    void PrepareReportData(CReportData& subReport, int kind, unsigned count);
    // Labels a finished table sub-report and files it in the report, unless
    // the report holds it already (a merged table reopened by the reply parser).
    void AddSubReport(const CReportConfigItem& item, CSortedReportDataCollection& report,
                      std::shared_ptr<CReportData> subReport);

    CApplianceConfigItem* m_pApplianceConfig = nullptr;              // not owned
    CConsolidationConfigItem* m_pConsolidationConfig = nullptr;      // not owned
    const std::vector<CReportConfigItem*>* m_pReportConfigList = nullptr;  // not owned

protected:
    // The directory client for MatchActiveDirectoryUsers; the model lines
    // supply the real one. Null makes the match fail as "not connected".
    virtual std::unique_ptr<IDirectoryClient> CreateDirectoryClient(bool useSSL);

    std::unordered_set<std::string> m_skippedColumns;
    TopDataMap* m_pTopDataFilter = nullptr;  // not owned

private:
    void AppendQueryColumn(std::ostringstream& stream, char separator, const char* keyword, unsigned count,
                           bool supported);
    void AppendSectionColumns(std::ostringstream& stream, char separator, const CSectionFlagSet& group,
                              bool supported);
};

// Whether `a` sorts before `b` in the user's locale, digits compared as
// numbers ("user2" before "user10"). Makes a collator per call; sorting code
// uses CLocaleCollator once for the whole sort.
bool CompareStringsLocale(const std::string& a, const std::string& b);

// A collator of the user's default locale with numeric ordering. Not
// thread-safe; make one per call site.
class CLocaleCollator {
public:
    CLocaleCollator();
    ~CLocaleCollator();
    CLocaleCollator(const CLocaleCollator&) = delete;
    CLocaleCollator& operator=(const CLocaleCollator&) = delete;
    bool Less(const std::string& a, const std::string& b) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};
