/*
 * Keeps a group's member list and its members' use counts in step: an entry takes one count when
 * it is added or copied and gives it back when it is removed or the group is destroyed.
 */
#include "core/ConsolidationConfigItem.h"

#include <algorithm>

CConsolidationConfigItem::CConsolidationConfigItem() : CConfigItem(kConfigTypeConsolidation) {}

CConsolidationConfigItem::CConsolidationConfigItem(const CConsolidationConfigItem& other)
    : CConfigItem(other), m_maliciousFiles(other.m_maliciousFiles) {
    m_members.reserve(other.m_members.size());
    // Copying the bare pointers would leave the new entries uncounted, yet the destructor would
    // still release them.
    for (CApplianceConfigItem* member : other.m_members) AddAppliance(member);
}

CConsolidationConfigItem::~CConsolidationConfigItem() {
    for (CApplianceConfigItem* member : m_members) ReleaseUse(member);
}

void CConsolidationConfigItem::AddAppliance(CApplianceConfigItem* appliance) {
    if (appliance == nullptr) return;
    m_members.push_back(appliance);
    CountUse(appliance);
}

bool CConsolidationConfigItem::RemoveAppliance(CApplianceConfigItem* appliance) {
    const auto at = std::find(m_members.begin(), m_members.end(), appliance);
    if (appliance == nullptr || at == m_members.end()) return false;
    m_members.erase(at);
    ReleaseUse(appliance);
    return true;
}
