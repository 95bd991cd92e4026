#pragma once

// CTrafficTypeDialogLogic: the traffic types of a report data item's Flag as
// three check boxes, Allowed (1), Blocked (2) and Warn (4). OK writes Flag as
// the sum of the checked boxes, so every other bit (128, Warn-Reputation,
// included) is cleared; Cancel or Escape leaves the item as it was. Without
// an item nothing is checked or stored.

#include "core/ReportConfigItem.h"
#include "gui/logic/Ports.h"

#include <string>

namespace gui {

struct TrafficTypeControls {
    ICheck& allowed;
    ICheck& blocked;
    ICheck& warn;
};

class CTrafficTypeDialogLogic final {
public:
    CTrafficTypeDialogLogic(TrafficTypeControls controls, CReportConfigItem* item)
        : m_controls(controls), m_pItem(item) {}

    void OnInitDialog();
    // Writes Flag; the dialog then ends with OK.
    void OnOk();
    // The item's traffic text (TrafficTypeText), empty without an item.
    std::string GetTrafficTypeText() const;

private:
    TrafficTypeControls m_controls;
    CReportConfigItem* m_pItem;
};

}  // namespace gui
