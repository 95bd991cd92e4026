/*
 * Lets a test script the answers a collector gets and read back what it asked for. The public
 * fields are filled first; AddDataToCollection then builds the text of each pass, records it and
 * gives the next reply to FileReply, which splits it into tables and files them in the report.
 * Replies are taken in request order, so the queue has to follow the passes the query builder asks
 * for. Directory lookups take a separate path: CreateDirectoryClient binds a new FakeDirectory to
 * the collector's single script, where answers and observations remain after the client is gone.
 */
#pragma once

// FakeCollector: a collector without an appliance. Its data request runs the
// real pass loop of the query builder, records every request text it would
// send and feeds canned replies ("--keyword" table headers, rows, "." at the
// end) through the real table labelling. FakeDirectory stands in for the
// directory server.

#include "core/ReportConfigItem.h"
#include "report/DataCollector.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/SortedReportDataCollection.h"

#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// What the fake directory answers, and what it was asked.
struct FakeDirectoryScript {
    HRESULT connectResult = 0;
    size_t failSearchAtPage = 0;  // 1-based page whose search fails with searchFailure; 0 none
    HRESULT searchFailure = static_cast<HRESULT>(0x8007203Au);
    std::vector<ADEntryMap> pages;  // each page but the last comes back as "page full"

    std::string connectedServer;
    int connectedPort = 0;
    std::string receivedFilter;
    // Counts first and follow-up pages alike, including a search that fails.
    int searches = 0;
    bool disconnected = false;
};

// Keeps just a reference to the script, so the script has to outlive the client.
class FakeDirectory : public IDirectoryClient {
public:
    explicit FakeDirectory(FakeDirectoryScript& script) : m_script(script) {}

    HRESULT Connect(const std::string& server, int port, const std::string&, const std::string&) override {
        m_script.connectedServer = server;
        m_script.connectedPort = port;
        return m_script.connectResult;
    }
    HRESULT FindUsers(const std::string& filter, ADEntryMap& entries) override {
        m_script.receivedFilter = filter;
        // A new search starts at the first page again, even after an earlier one was paged
        // through.
        m_page = 0;
        return Page(entries);
    }
    HRESULT ContinueSearch(ADEntryMap& entries) override {
        ++m_page;
        return Page(entries);
    }
    void Disconnect() override { m_script.disconnected = true; }

private:
    // Page numbers start at 0 here but at 1 in failSearchAtPage, hence the + 1. With two pages,
    // page 0 gives "page full" (1 < 2) and page 1 gives "no more rows". With no pages the first
    // search already ends, with no entries. The entries are cleared before the failure check, so a
    // failed page leaves nothing from the page before.
    HRESULT Page(ADEntryMap& entries) {
        ++m_script.searches;
        entries.clear();
        if (m_script.failSearchAtPage == m_page + 1) return m_script.searchFailure;
        if (m_page < m_script.pages.size()) entries = m_script.pages[m_page];
        return m_page + 1 < m_script.pages.size() ? kHrAdsPageFull : kHrAdsNoMoreRows;
    }

    FakeDirectoryScript& m_script;
    size_t m_page = 0;
};

class FakeCollector : public CDataCollector {
public:
    // Request texts, as the R-Series line would send them (query, filter, " \n").
    std::vector<std::string> requests;
    // The pass of each request.
    std::vector<int> passes;
    std::vector<std::string> logLines;
    // One canned reply per request, in order; an exhausted queue answers with no tables.
    std::deque<std::string> replies;
    // The request is still recorded before it fails, and the reply queue stays untouched.
    bool failRequests = false;
    int featureLevel = 3;
    char separator = ' ';
    const CT7AppDB* database = nullptr;
    FakeDirectoryScript directory;
    bool haveDirectory = true;

    void AddCollectData(CReportCollection* collection) override {
        collection->Reports().push_back(std::make_shared<CSortedReportDataCollection>());
    }
    // Later members add no report of their own, so a merged collection gets one report for the
    // whole group.
    void MergeCollectData(CReportCollection* collection, bool firstMember) override {
        if (firstMember) collection->Reports().push_back(std::make_shared<CSortedReportDataCollection>());
    }
    void CollectMarketingReportData(CReportCollection*) override {}
    CStatus SendCommand(const std::string&) override { return CStatus(0); }
    CStatus ReadResponse(std::string& reply, bool) override {
        reply.clear();
        return CStatus(0);
    }
    void Log(const CBasicString& text) override { logLines.emplace_back(text.CStr()); }
    void SetTopDataFilter(TopDataMap* topData) override { m_pTopDataFilter = topData; }

    // Runs passes until the query builder names no next one. A failed request ends the loop at
    // once, but tables filed by earlier passes stay in the report.
    CStatus AddDataToCollection(bool, CReportConfigItem* item, const std::string& filterValue,
                                std::shared_ptr<CSortedReportDataCollection>& report, CReportCollection*) override {
        int pass = 0;
        int next = kStatPassDone;
        do {
            // Reset on each round, so a builder that leaves next alone ends the loop instead of
            // repeating the last pass.
            next = kStatPassDone;
            const std::string query =
                BuildStatQuery(*item, TimeRange(*item), separator, featureLevel, pass, next);
            const std::string filter = BuildQueryFilter(*item, filterValue, database, separator, featureLevel, pass);
            // A pass with an empty query sends nothing and uses up no reply, yet its next pass is
            // still followed.
            if (!query.empty()) {
                requests.push_back(query + filter + " \n");
                passes.push_back(pass);
                if (failRequests) return CStatus(2, "request failed");
                std::string reply;
                if (!replies.empty()) {
                    reply = replies.front();
                    replies.pop_front();
                }
                FileReply(*item, reply, pass, *report);
            }
            pass = next;
        } while (next != kStatPassDone);
        return CStatus(0);
    }

    // Makes the directory client MatchActiveDirectoryUsers uses.
    std::unique_ptr<IDirectoryClient> CreateDirectoryClient(bool) override {
        if (!haveDirectory) return nullptr;
        return std::make_unique<FakeDirectory>(directory);
    }

private:
    // Gives the time part of the query with a separator after each field, the last one too,
    // because the builder's text continues right behind it. Unit 2, offset 3 and span 4 give
    // "weeks 3 4 "; a unit outside 0 to 3 gives "all".
    std::string TimeRange(const CReportConfigItem& item) const {
        static const char* const kUnits[] = {"hours", "days", "weeks", "months"};
        const int unit = item.GetTimeUnit();
        std::ostringstream text;
        text << (unit >= 0 && unit <= 3 ? kUnits[unit] : "all") << separator << item.GetTimeOffset() << separator
             << item.GetTimeSpan() << separator;
        return text.str();
    }

    // Reads the reply line by line. A table is filed only once its rows are complete: at the next
    // header, at the "." line or at the end of the text. Status lines starting with "+", empty
    // lines and rows before a known header are skipped.
    void FileReply(const CReportConfigItem& item, const std::string& reply, int pass,
                   CSortedReportDataCollection& report) {
        std::istringstream lines(reply);
        std::string line;
        std::shared_ptr<CReportData> table;
        const auto finish = [&] {
            if (table) AddSubReport(item, report, table);
            table.reset();
        };
        while (std::getline(lines, line)) {
            if (line.rfind("--", 0) == 0) {
                finish();
                std::string keyword = line.substr(2);
                // The cast to unsigned char matters: std::tolower is undefined for negative values
                // other than EOF.
                for (char& c : keyword) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                unsigned count = 0;
                const int kind = MapColumnToReportKind(keyword, pass, &item, &count);
                // An unknown keyword leaves table null, since finish() has just reset it, so the
                // rows below are dropped until the next header.
                if (kind == 0) continue;
                table = std::make_shared<CReportData>(item.GetType());
                PrepareReportData(*table, kind, count);
            } else if (line.rfind(".", 0) == 0) {
                break;
            } else if (table && !line.empty() && line[0] != '+') {
                auto row = std::make_shared<CKVFReportDataItem>();
                row->SetText(line.c_str());
                table->AddItem(row);
            }
        }
        finish();
    }
};
