#pragma once

// Collection of one member of a consolidation group, the same for every
// model line: the first member creates the group's reports (the member list,
// then one report per report data item and filter entry, or one per item
// when it merges its entries), every later member merges its rows into them.
//
// Reports are found by what they are, not where they lie: each group report
// is tagged with the group and its entry, and a later member looks for the
// report of its item and entry after the group's member-list report, so a
// member that fails early or plans fewer reports never writes into another
// source's report; a report the first member did not create is created then.
//
// The model line supplies its own connection handling through MergeMemberOps.
// Runs on the report job's thread; the collector and the collection are
// borrowed.

#include "status/Status.h"

#include <functional>
#include <memory>

class CReportCollection;
class CReportConfigItem;
class CSortedReportDataCollection;
class CWinDataCollector;

struct MergeMemberOps {
    // Fetches the appliance's databases and icons into its item; failures
    // are ignored.
    std::function<void()> prepare;
    // Whether a connection is open.
    std::function<bool()> connected;
    // Opens the connection for a report type; a failure ends the member.
    std::function<CStatus(int reportType)> connect;
    std::function<void()> disconnect;
    // The VPN statistics of an item, merged into the report; unset: a VPN
    // item sends no request.
    std::function<CStatus(CReportConfigItem& item, std::shared_ptr<CSortedReportDataCollection>& report)> vpn;
};

// Collects and merges one member; `firstMember` starts a new set of group reports.
void MergeConsolidationMember(CWinDataCollector& collector, CReportCollection* collection, bool firstMember,
                              const MergeMemberOps& ops);
