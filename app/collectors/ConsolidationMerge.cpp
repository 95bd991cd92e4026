/*
 * Folds one appliance's data into the reports its consolidation group shares. It finds or creates
 * the group's member list, adds the appliance to it, then walks each report item and filter entry,
 * picks the matching report by tag, connects when needed and lets the collector add its rows. The
 * order of the document's report list matters: a run's reports lie behind its member list, and the
 * searches rely on that. A failed connection is filed in the current report and ends this member.
 */
#include "collectors/ConsolidationMerge.h"

#include "collectors/ErrorSubReport.h"
#include "collectors/WinDataCollector.h"
#include "core/ApplianceConfigItem.h"
#include "core/ConsolidationConfigItem.h"
#include "core/Logger.h"
#include "core/ReportConfigItem.h"
#include "report/ErrorReportDataItem.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/SortedReportDataCollection.h"

#include <boost/variant/get.hpp>

#include <map>
#include <string>
#include <vector>

namespace {

// Entry tags of group reports. Each starts with a control character, so no
// ordinary report (whose tag is empty) and no member-list report can match
// an item's report.
const std::string kMemberListTag = "\x01members";
// Stands in for the entry text when an item merges its entries, so all of them find the same
// report.
const std::string kMergedTag = "\x02merged";

// The occurrence number keeps equal entries apart: a filter list of "a", "a" gives tags ending in
// 0 and 1, hence two reports. Another member with the same list counts the same way and so meets
// the same two reports.
std::string EntryTag(const std::string& entry, int occurrence) {
    return "\x03" + entry + "\x1f" + std::to_string(occurrence);
}

using Report = std::shared_ptr<CSortedReportDataCollection>;

// Keeps the highest serial of the appliances that feed the report, whatever order they come in:
// serials 3, 7, 5 leave 7, provided the report began no higher.
void RaiseIconSerial(CSortedReportDataCollection& report, const CApplianceConfigItem& appliance) {
    const int serial = static_cast<int>(appliance.GetIconSerial());
    if (serial > report.GetIconSerial()) report.SetIconSerial(serial);
}

// Appends at the end of the document. Both searches in the merge depend on this: the newest member
// list is found from the back, and a run's reports are found behind it.
Report NewGroupReport(CReportCollection& collection, const CConsolidationConfigItem* group, std::string tag,
                      CReportConfigItem* item) {
    auto report = std::make_shared<CSortedReportDataCollection>();
    report->SetReportTime(collection.GetReportTime());
    report->SetReportConfigItem(item);
    report->SetConsolidation(group, std::move(tag));
    collection.Reports().push_back(report);
    return report;
}

// Whether the report already shows an error sub-report with this heading.
bool HasErrorSubReport(const CSortedReportDataCollection& report, const CReportData::Heading& heading) {
    // A report can hold several error sub-reports, one per source, so the whole range of that kind
    // is searched. Headings that are not number-and-text pairs never count as equal.
    const auto range = report.SubReports().equal_range(kKindErrors);
    for (auto it = range.first; it != range.second; ++it) {
        const auto* mine = boost::get<IntStringPair>(&it->second->GetHeading());
        const auto* theirs = boost::get<IntStringPair>(&heading);
        if (mine != nullptr && theirs != nullptr && *mine == *theirs) return true;
    }
    return false;
}

}  // namespace

void MergeConsolidationMember(CWinDataCollector& collector, CReportCollection* collection, bool firstMember,
                              const MergeMemberOps& ops) {
    LOG("==> MergeCollectData\n");
    CApplianceConfigItem* appliance = collector.m_pApplianceConfig;
    if (appliance == nullptr) {
        LOG("m_pApplianceConfig == nullptr\n");
        LOG("<== MergeCollectData\n");
        return;
    }
    if (collection == nullptr) {
        LOG("<== MergeCollectData\n");
        return;
    }
    // With nothing to report on, the document gets an invalid-configuration report in place of
    // group reports, and no connection is tried.
    const std::vector<CReportConfigItem*>* items = collector.m_pReportConfigList;
    if (items == nullptr || items->empty()) {
        LOG("m_pReportConfigList == nullptr\n");
        RaiseIconSerial(*AddInvalidConfigurationReport(*collection, appliance->GetDescription().CStr()), *appliance);
        LOG("<== MergeCollectData\n");
        return;
    }
    const CConsolidationConfigItem* group = collector.m_pConsolidationConfig;
    const std::string description = appliance->GetDescription().CStr();

    MergeFilterMap plan;
    DirectoryErrorMap directoryErrors;
    (void)collector.BuildMergeFilterLists(collection->GetDirectoryServer(), nullptr, plan, &directoryErrors);

    // The member list opens this run of the group: the last one of the group
    // in the document, unless this member starts the run.
    auto& reports = collection->Reports();
    // Staying at the end means that no run was found. A first member keeps it there on purpose, so
    // a group that appears twice in the document gets a fresh member list the second time.
    auto groupStart = reports.end();
    if (!firstMember) {
        for (auto it = reports.end(); it != reports.begin();) {
            --it;
            if ((*it)->GetConsolidation() == group && (*it)->GetReportConfigItem() == nullptr &&
                (*it)->GetConsolidationEntry() == kMemberListTag) {
                groupStart = it;
                break;
            }
        }
    }
    Report memberList;
    // A later member also lands here when its group has no member list yet, for example because
    // the first member returned before creating one.
    if (groupStart == reports.end()) {
        memberList = NewGroupReport(*collection, group, kMemberListTag, nullptr);
        groupStart = std::prev(reports.end());
    } else {
        memberList = *groupStart;
    }
    // The group's report for an item and entry, created when missing.
    auto selectReport = [&](CReportConfigItem* item, const std::string& tag) {
        // Starting behind this run's member list keeps out reports of the same group and item from
        // an earlier run. Group, item and tag must all agree.
        for (auto it = std::next(groupStart); it != reports.end(); ++it) {
            if ((*it)->GetConsolidation() == group && (*it)->GetReportConfigItem() == item &&
                (*it)->GetConsolidationEntry() == tag) {
                return *it;
            }
        }
        return NewGroupReport(*collection, group, tag, item);
    };

    // Runs before the icon serials are read below, since it fetches the appliance's icons.
    if (ops.prepare) ops.prepare();

    // The member is listed before any connection is tried, so an appliance that can't be reached
    // still appears in the list.
    auto members = memberList->SubReports().find(kKindStatus);
    auto memberRow = std::make_shared<CKVFReportDataItem>();
    memberRow->SetText(CBasicString("member=%s (%s)", description.c_str(), appliance->GetAddress().CStr()));
    if (members == memberList->SubReports().end()) {
        auto list = std::make_shared<CReportData>(kReportDataTypeStatus);
        list->SetKind(kKindStatus);
        list->SetHeading(group != nullptr ? std::string(group->GetDescription().CStr())
                                          : std::string("Data Consolidation Group"));
        list->AddItem(memberRow);
        memberList->Add(list);
    } else {
        members->second->AddItem(memberRow);
    }
    RaiseIconSerial(*memberList, *appliance);

    for (CReportConfigItem* item : *items) {
        if (item == nullptr) continue;
        const bool mergeEntries = item->GetMergeMultiFilter();
        std::vector<std::string> entries = item->GetFilterList();
        const auto names = plan.find(item);
        if (names != plan.end()) {
            entries.insert(entries.end(), names->second.begin(), names->second.end());
            // An empty first entry is dropped once the plan has names for the item: a filter list
            // of "" with planned names "a" and "b" becomes "a", "b". Without a plan entry the
            // empty one stays and gets its own pass.
            if (!entries.empty() && entries.front().empty()) entries.erase(entries.begin());
        }
        std::shared_ptr<CReportData> directoryError;
        if (const auto error = directoryErrors.find(item); error != directoryErrors.end()) {
            directoryError = error->second;
        }

        // Counts equal entries within one item; starting afresh for each item keeps the tags the
        // same from member to member.
        std::map<std::string, int> seen;
        for (const std::string& entry : entries) {
            const std::string tag = mergeEntries ? kMergedTag : EntryTag(entry, seen[entry]++);
            Report report = selectReport(item, tag);
            RaiseIconSerial(*report, *appliance);
            report->SetReportConfigItem(item);
            // A failed directory lookup shows in the item's first report, once for the group.
            if (directoryError) {
                // The check spares the report a second copy when an earlier member filed the same
                // error. The pointer is cleared either way, so the item's further entries don't
                // show it.
                if (!HasErrorSubReport(*report, directoryError->GetHeading())) report->Add(directoryError);
                directoryError.reset();
            }

            // Opened at the item's first entry and kept for its other entries. The type passed on
            // is the item's, which is why the connection is closed again after each item.
            if (!ops.connected()) {
                const CStatus connected = ops.connect(item->GetType());
                if (!connected.IsOk()) {
                    auto row = std::make_shared<CErrorReportDataItem>(kErrorConnectionFailed, connected, "");
                    const IntStringPair source(kErrorSourceAppliance, description);
                    const auto range = report->SubReports().equal_range(kKindErrors);
                    std::shared_ptr<CReportData> errors;
                    for (auto it = range.first; it != range.second; ++it) {
                        // Connection errors are grouped by appliance: a sub-report already headed
                        // with this description takes the new row, otherwise one is created.
                        const auto* heading = boost::get<IntStringPair>(&it->second->GetHeading());
                        if (heading != nullptr && *heading == source) errors = it->second;
                    }
                    if (!errors) {
                        errors = MakeErrorSubReport(source);
                        report->Add(errors);
                    }
                    errors->AddItem(row);
                    LOG("<== MergeCollectData FAILED, Error 0x%x (%s)\n", connected.Code(), connected.Text().CStr());
                    // Leaves the whole member, not just this item. Rows merged so far stay, and
                    // the remaining items get nothing from this appliance.
                    return;
                }
            }
            // Headline rows are added once per report. In a merged report they therefore come from
            // the first entry of the first member to get this far.
            if (report->SubReports().count(kKindHeadline) == 0) report->Add(collector.AddHeadlineItems(*item, entry));

            // Starts as success, so an item whose type matches no branch below, or a VPN item
            // without a handler, still goes on to the risk rating.
            CStatus result(0);
            const int type = item->GetType();
            if (type == kReportTypeAppId || type == kReportTypeSecurity) {
                Report target = report;
                result = collector.AddDataToCollection(true, item, entry, target, nullptr);
            } else if (type == kReportTypeVpn && ops.vpn) {
                // The handler takes the pointer by reference. Handing it a copy keeps `report` on
                // the selected report for the rating below.
                Report target = report;
                result = ops.vpn(*item, target);
            }
            // A failed request has filed its error in the report; the rating waits for data.
            if (result.IsOk()) collector.CollectRiskRating(report.get());
        }
        if (ops.connected()) ops.disconnect();
    }
    LOG("<== MergeCollectData\n");
}
