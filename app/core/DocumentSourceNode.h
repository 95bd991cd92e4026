#pragma once

// CDocumentSourceNode: one source of a document: an appliance or a
// consolidation group (never both) and the report data items collected from
// it. Each reference is counted once in the referred item.
//
// Release gives every count back; a released node is only destroyed
// afterwards. A node destroyed without Release gives its counts back itself,
// so each count is returned exactly once either way.

#include "core/ApplianceConfigItem.h"
#include "core/ConsolidationConfigItem.h"
#include "core/ReportConfigItem.h"

#include <optional>
#include <vector>

class CDocumentSourceNode {
public:
    CDocumentSourceNode() = default;
    // Same source and report data items, each counted once more; the list
    // exists in the copy when it exists in the original.
    CDocumentSourceNode(const CDocumentSourceNode& other);
    CDocumentSourceNode& operator=(const CDocumentSourceNode&) = delete;
    ~CDocumentSourceNode();

    // Makes this an appliance source: a group is released and cleared, the
    // old appliance released, the new one (or none) set and counted.
    void SetAppliance(CApplianceConfigItem* appliance);
    // The mirror image for a consolidation group.
    void SetConsolidation(CConsolidationConfigItem* group);
    CApplianceConfigItem* GetAppliance() const { return m_pAppliance; }
    CConsolidationConfigItem* GetConsolidation() const { return m_pConsolidation; }

    // Creates the list when missing; appends and counts a report data item
    // (null adds nothing).
    void AddReport(CReportConfigItem* report);
    // Takes the first occurrence out of the list and gives its count back;
    // false when it is not there.
    bool RemoveReport(CReportConfigItem* report);
    // Null until the first AddReport.
    const std::vector<CReportConfigItem*>* GetReports() const { return m_reports ? &*m_reports : nullptr; }

    // Gives back the counts of the source and every report data item and
    // frees the list; the references themselves stay set.
    void Release();

private:
    CApplianceConfigItem* m_pAppliance = nullptr;        // not owned
    CConsolidationConfigItem* m_pConsolidation = nullptr;  // not owned
    std::optional<std::vector<CReportConfigItem*>> m_reports;  // not owned
    bool m_bReleased = false;
};
