/*
 * Counts each reference a source node takes and returns it on replacement, removal or Release.
 * Setting one kind of source clears the other, and the destructor calls Release for nodes that
 * were not released explicitly.
 */
#include "core/DocumentSourceNode.h"

#include <algorithm>

CDocumentSourceNode::CDocumentSourceNode(const CDocumentSourceNode& other) {
    SetAppliance(other.m_pAppliance);
    // The test is needed: SetConsolidation(nullptr) would release and clear the appliance set one
    // line above.
    if (other.m_pConsolidation != nullptr) SetConsolidation(other.m_pConsolidation);
    if (other.m_reports) {
        m_reports.emplace();
        m_reports->reserve(other.m_reports->size());
        for (CReportConfigItem* report : *other.m_reports) AddReport(report);
    }
}

CDocumentSourceNode::~CDocumentSourceNode() {
    Release();
}

// Must not run after Release: the pointer stays set there, so its count would be returned twice.
void CDocumentSourceNode::SetAppliance(CApplianceConfigItem* appliance) {
    if (m_pConsolidation != nullptr) {
        ReleaseUse(m_pConsolidation);
        m_pConsolidation = nullptr;
    }
    ReleaseUse(m_pAppliance);
    m_pAppliance = appliance;
    CountUse(m_pAppliance);
}

void CDocumentSourceNode::SetConsolidation(CConsolidationConfigItem* group) {
    if (m_pAppliance != nullptr) {
        ReleaseUse(m_pAppliance);
        m_pAppliance = nullptr;
    }
    ReleaseUse(m_pConsolidation);
    m_pConsolidation = group;
    CountUse(m_pConsolidation);
}

void CDocumentSourceNode::AddReport(CReportConfigItem* report) {
    if (!m_reports) m_reports.emplace();
    if (report == nullptr) return;
    m_reports->push_back(report);
    CountUse(report);
}

bool CDocumentSourceNode::RemoveReport(CReportConfigItem* report) {
    if (!m_reports || report == nullptr) return false;
    const auto at = std::find(m_reports->begin(), m_reports->end(), report);
    if (at == m_reports->end()) return false;
    m_reports->erase(at);
    ReleaseUse(report);
    return true;
}

void CDocumentSourceNode::Release() {
    if (m_bReleased) return;
    // The flag, not the pointers, makes a second call do nothing, as both pointers stay set.
    m_bReleased = true;
    ReleaseUse(m_pAppliance);
    ReleaseUse(m_pConsolidation);
    if (m_reports) {
        for (CReportConfigItem* report : *m_reports) ReleaseUse(report);
        m_reports.reset();
    }
}
