/*
 * Maps three check boxes to bits 1, 2 and 4 of the item's flag, read on opening and written on OK.
 * Without an item nothing is read or written.
 */
#include "gui/logic/TrafficTypeDialog.h"

#include "gui/logic/ReportDataRows.h"

namespace gui {

void CTrafficTypeDialogLogic::OnInitDialog() {
    if (m_pItem == nullptr) return;
    const int32_t flag = m_pItem->GetFlag();
    m_controls.allowed.SetCheck((flag & 1) != 0);
    m_controls.blocked.SetCheck((flag & 2) != 0);
    m_controls.warn.SetCheck((flag & 4) != 0);
}

void CTrafficTypeDialogLogic::OnOk() {
    if (m_pItem == nullptr) return;
    // Rebuilt from zero: allowed and warn give 1 + 4 = 5.
    int32_t flag = 0;
    if (m_controls.allowed.GetCheck()) flag += 1;
    if (m_controls.blocked.GetCheck()) flag += 2;
    if (m_controls.warn.GetCheck()) flag += 4;
    m_pItem->SetFlag(flag);
}

// Describes the stored flag, so ticks show up only after OnOk.
std::string CTrafficTypeDialogLogic::GetTrafficTypeText() const {
    return m_pItem != nullptr ? TrafficTypeText(static_cast<uint32_t>(m_pItem->GetFlag())) : std::string();
}

}  // namespace gui
