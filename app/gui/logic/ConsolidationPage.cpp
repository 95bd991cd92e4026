/*
 * Keeps two lists of appliances, those in a consolidation group and those outside it, in step with
 * the group itself. SetConfiguration collects all appliances and must come before LoadConfigItem,
 * which splits them by membership. Add and Remove change the group first, then the page's own
 * vectors, then redraw both lists and report the modification. The vectors and the row data hold
 * plain pointers to appliances that the configuration owns.
 */
#include "gui/logic/ConsolidationPage.h"

#include "gui/logic/Texts.h"

#include <algorithm>
#include <string>
#include <utility>

namespace gui {

// The icon column is centred and both lists keep 2 pixels away from it. With a width of 400 and an
// icon of 32, the left list ends at 182, the icons span 184 to 216 and the right list starts at
// 218. With a height of 300 the add icon covers 116 to 148 and the remove icon starts at 152.
std::map<int, CtlRect> ConsolidationPageLayout(CtlSize client, const std::function<CtlSize(int id)>& sizeOf) {
    const int width = client.width;
    const int height = client.height;
    const int s = sizeOf(kGrpAdd).width;
    const int h = s / 2;
    const int labelHeight = sizeOf(kGrpAvailableLabel).height;
    const int leftEnd = width / 2 - h - 2;
    const int rightStart = width / 2 - h + s + 2;
    const int listTop = labelHeight + 2;
    std::map<int, CtlRect> rects;
    rects[kGrpAvailableLabel] = {0, 0, leftEnd, labelHeight};
    rects[kGrpMembersLabel] = {rightStart, 0, width - rightStart, sizeOf(kGrpMembersLabel).height};
    rects[kGrpAvailable] = {0, listTop, leftEnd, height - listTop};
    rects[kGrpMembers] = {rightStart, listTop, width - rightStart, height - listTop};
    rects[kGrpAdd] = {width / 2 - h, height / 2 - s - 2, s, s};
    rects[kGrpRemove] = {width / 2 - h, height / 2 + 2, s, s};
    return rects;
}

CConsolidationPageLogic::CConsolidationPageLogic(const ConsolidationPageControls& controls, IWindow& page,
                                                 IHeaderBand& header, std::function<void()> setModified)
    : m_c(controls), m_page(page), m_header(header), m_setModified(std::move(setModified)) {}

void CConsolidationPageLogic::Hide() {
    m_header.SetText(std::string(Text(ETextId::NoTemplateSelected)));
    m_page.Show(false);
}

// Only collects the appliances; the two lists change at the next LoadConfigItem. The pointers come
// from the configuration's map, so this must run again when its appliances are replaced.
void CConsolidationPageLogic::SetConfiguration(CConfiguration* configuration) {
    m_pConfiguration = configuration;
    m_all.clear();
    if (configuration == nullptr) {
        Hide();
        return;
    }
    for (const auto& [id, appliance] : configuration->m_appliances) m_all.push_back(appliance.get());
}

void CConsolidationPageLogic::LoadConfigItem(CConsolidationConfigItem* group) {
    if (group == nullptr) {
        m_pItem = nullptr;
        Hide();
        return;
    }
    m_pItem = group;
    m_group.clear();
    m_available.clear();
    const std::vector<CApplianceConfigItem*>& members = group->GetMembers();
    // Walking m_all keeps the available side in id order, while the members keep the order of the
    // group.
    for (CApplianceConfigItem* appliance : m_all) {
        if (std::find(members.begin(), members.end(), appliance) == members.end()) m_available.push_back(appliance);
    }
    m_group = members;
    Refill(m_c.available, m_available);
    Refill(m_c.members, m_group);
}

// The mark alone is not enough, as it can stay on a row that is no longer selected. Both are asked
// for, and either one missing gives null.
CApplianceConfigItem* CConsolidationPageLogic::Selected(const IListView& list) {
    if (list.GetNextSelected(-1) < 0) return nullptr;
    const int mark = list.GetSelectionMark();
    if (mark < 0) return nullptr;
    return reinterpret_cast<CApplianceConfigItem*>(list.GetItemData(mark));
}

void CConsolidationPageLogic::Add() {
    if (m_pItem == nullptr) return;
    CApplianceConfigItem* appliance = Selected(m_c.available);
    // The limit on the id list is checked before anything changes, so a refused appliance stays on
    // the left and nothing is marked modified.
    if (appliance == nullptr || !IdListTakes(&m_pItem->GetMembers(), *appliance)) return;
    m_pItem->AddAppliance(appliance);
    const auto at = std::find(m_available.begin(), m_available.end(), appliance);
    if (at != m_available.end()) m_available.erase(at);
    m_group.push_back(appliance);
    Refill(m_c.available, m_available);
    Refill(m_c.members, m_group);
    if (m_setModified) m_setModified();
}

void CConsolidationPageLogic::Remove() {
    if (m_pItem == nullptr) return;
    CApplianceConfigItem* appliance = Selected(m_c.members);
    if (appliance == nullptr) return;
    // Each occurrence holds a count of its own: a stored group may name an
    // appliance twice, and a count left behind would keep it from deletion.
    while (m_pItem->RemoveAppliance(appliance)) {
    }
    // The appliance goes to the end of the available list and returns to its place by id only when
    // a group is loaded again.
    m_available.push_back(appliance);
    // Erases every occurrence, to match the loop above that emptied the group of them.
    m_group.erase(std::remove(m_group.begin(), m_group.end(), appliance), m_group.end());
    Refill(m_c.available, m_available);
    Refill(m_c.members, m_group);
    if (m_setModified) m_setModified();
}

// Overwrites the rows that exist, inserts what is missing and deletes the surplus from the end.
// Going from three appliances to two rewrites rows 0 and 1 and deletes row 2. Text and data are
// set together, as Selected reads the appliance from the row data.
void CConsolidationPageLogic::Refill(IListView& list, const std::vector<CApplianceConfigItem*>& appliances) {
    const int count = static_cast<int>(appliances.size());
    for (int row = 0; row < count; ++row) {
        CApplianceConfigItem* appliance = appliances[static_cast<std::size_t>(row)];
        const std::string text = appliance->GetDescription().CStr();
        const auto data = reinterpret_cast<std::intptr_t>(appliance);
        if (row < list.GetItemCount()) {
            list.SetItemText(row, 0, text);
            list.SetItemData(row, data);
        } else {
            list.InsertItem(row, text, data);
        }
    }
    while (list.GetItemCount() > count) list.DeleteItem(list.GetItemCount() - 1);
}

}  // namespace gui
