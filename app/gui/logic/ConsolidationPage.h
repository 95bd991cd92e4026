#pragma once

// The consolidation group page of the Templates tab: the appliances of the
// configuration that are not in the shown group on the left, its members on
// the right; adding and removing change the CConsolidationConfigItem at once
// (its members and the appliances' use counts). The toolkit's page calls
// Add and Remove from its two icons and from double clicks in the lists.

#include "core/Configuration.h"
#include "core/ConsolidationConfigItem.h"
#include "gui/logic/EditorPageParts.h"
#include "gui/logic/Ports.h"

#include <functional>
#include <map>
#include <vector>

namespace gui {

// The page's controls by their dialog ids.
enum EGroupCtl : int {
    kGrpAvailableLabel = 1138,
    kGrpAvailable = 1139,
    kGrpMembersLabel = 1140,
    kGrpMembers = 1141,
    kGrpAdd = 1142,
    kGrpRemove = 1143,
};

// Where every control stands in a client area of `client`: the two lists
// side by side under their labels, the add and remove icons between them,
// one above the other at the middle. `sizeOf` gives the icon's width and
// the label's height.
std::map<int, CtlRect> ConsolidationPageLayout(CtlSize client, const std::function<CtlSize(int id)>& sizeOf);

struct ConsolidationPageControls {
    IListView& available;
    IListView& members;
};

// True when the group's list of member ids, with `added` appended, stays
// within what the configuration reader reads back (a longer list would come
// back empty at the next start).
bool MemberListFits(const CConsolidationConfigItem& group, const CApplianceConfigItem& added);

class CConsolidationPageLogic {
public:
    CConsolidationPageLogic(const ConsolidationPageControls& controls, IWindow& page, IHeaderBand& header,
                            std::function<void()> setModified);
    CConsolidationPageLogic(const CConsolidationPageLogic&) = delete;
    CConsolidationPageLogic& operator=(const CConsolidationPageLogic&) = delete;

    // Keeps `configuration` and lists its appliances in ascending order of
    // id; null empties the header and hides the page.
    void SetConfiguration(CConfiguration* configuration);
    // Shows `group`; null empties the header and hides the page.
    void LoadConfigItem(CConsolidationConfigItem* group);
    CConsolidationConfigItem* Item() const { return m_pItem; }

    // Moves the selected available appliance into the group.
    void Add();
    // Takes the selected member out of the group.
    void Remove();

    const std::vector<CApplianceConfigItem*>& AvailableAppliances() const { return m_available; }
    const std::vector<CApplianceConfigItem*>& GroupAppliances() const { return m_group; }

private:
    void Hide();
    static void Refill(IListView& list, const std::vector<CApplianceConfigItem*>& appliances);
    // The appliance of the selection mark while a row is selected, or null.
    static CApplianceConfigItem* Selected(const IListView& list);

    ConsolidationPageControls m_c;
    IWindow& m_page;
    IHeaderBand& m_header;
    std::function<void()> m_setModified;
    CConfiguration* m_pConfiguration = nullptr;
    CConsolidationConfigItem* m_pItem = nullptr;
    std::vector<CApplianceConfigItem*> m_all;
    std::vector<CApplianceConfigItem*> m_group;
    std::vector<CApplianceConfigItem*> m_available;
};

}  // namespace gui
