#pragma once

// CConsolidationConfigItem: a group of appliances whose data is collected and
// merged into one report section. Every member is counted once in its
// appliance's use count, for as long as the group holds it; the group's
// destructor gives those counts back.

#include "core/ApplianceConfigItem.h"
#include "core/ConfigItem.h"
#include "core/MaliciousFileRecord.h"

#include <vector>

class CConsolidationConfigItem : public CConfigItem {
public:
    CConsolidationConfigItem();
    // Same members in the same order, each counted once more; a copy of the records.
    CConsolidationConfigItem(const CConsolidationConfigItem& other);
    ~CConsolidationConfigItem();

    // Appends and counts an appliance; null adds nothing.
    void AddAppliance(CApplianceConfigItem* appliance);
    // Takes the first occurrence of `appliance` out of the members and gives
    // its count back; false when it is not a member.
    bool RemoveAppliance(CApplianceConfigItem* appliance);
    const std::vector<CApplianceConfigItem*>& GetMembers() const { return m_members; }

    // Emptied by the report job at the start of every document, filled while
    // the group's data is collected.
    MaliciousFileTable& MaliciousFiles() { return m_maliciousFiles; }
    const MaliciousFileTable& MaliciousFiles() const { return m_maliciousFiles; }

private:
    std::vector<CApplianceConfigItem*> m_members;  // not owned
    MaliciousFileTable m_maliciousFiles;
};
