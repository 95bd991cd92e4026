/*
 * Runs five template lists, one per entry of kKinds, and a tree that files the m_reports items
 * under category nodes. A list operation takes a kind, finds its controls through Slot and its map
 * through WithMap, and so shares one implementation across different item types. The configuration
 * owns the items, while rows and tree nodes carry raw pointers that must be renewed by a refresh
 * after an erase. Selecting a row leads to ShowKindPage, which hides the other editor pages. Lists
 * and tree should be attached before SetConfiguration, because its refresh skips controls that are
 * still null.
 */
#include "gui/logic/TemplatesLogic.h"
#include "gui/logic/InputLimits.h"

#include "gui/logic/BoxImportLogic.h"

#include <charconv>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace gui {

namespace {

// The order must follow the values of ETemplateKind, since KindInfo uses the value as an index
// without a check. The number after the pane is the lowest id, from which GetFreeId counts, so
// consolidation ids begin at 65535. The flag says whether the kind can be duplicated.
constexpr std::array<TemplateKindInfo, kTemplateKindCount> kKinds{{
    {ETemplateKind::Appliance, kConfigTypeAppliance, kPaneAppliances, 0, ETextId::HeaderAppliance,
     ETextId::NewAppliance, false, EField::ApplianceDescription},
    {ETemplateKind::Consolidation, kConfigTypeConsolidation, kPaneConsolidations, 65535,
     ETextId::HeaderConsolidation, ETextId::NewConsolidation, true, EField::ConsolidationDescription},
    {ETemplateKind::Layout, kConfigTypeCustomization, kPaneLayouts, 0, ETextId::HeaderLayout, ETextId::NewLayout,
     true, EField::LayoutDescription},
    {ETemplateKind::Delivery, kConfigTypeDelivery, kPaneDeliveries, 0, ETextId::HeaderDelivery,
     ETextId::NewDelivery, true, EField::DeliveryDescription},
    {ETemplateKind::ADServer, kConfigTypeADServer, kPaneADServers, 0, ETextId::HeaderADServer,
     ETextId::NewADServer, false, EField::ADServerDescription},
}};

// The order is the display order, and the node numbers in kPlaces index this table, so moving a
// line here means renumbering there. Category 3, for example, has node 4, which is
// NodeURLCategory.
constexpr std::array<CategoryNodeInfo, kCategoryNodeCount> kNodes{{
    {ETextId::NodePredefined, 9, 11},
    {ETextId::NodeCustom, 25, 27},
    {ETextId::NodeUserActivity, 1, 3},
    {ETextId::NodeAddressActivity, 5, 7},
    {ETextId::NodeURLCategory, 13, 15},
    {ETextId::NodeApplicationCategory, 21, 23},
    {ETextId::NodeApplicationProperty, 43, 43},
    {ETextId::NodeApplication, 17, 19},
    {ETextId::NodeVPNUsage, 33, 35},
    {ETextId::NodeSecurity, 41, 41},
}};

// By category 0 to 10: the node's display index and the item's images.
constexpr std::array<CategoryPlace, 11> kPlaces{{
    {1, 26, 28},   // 0 custom
    {0, 10, 12},   // 1 predefined
    {2, 2, 4},     // 2 user activity
    {4, 14, 16},   // 3 URL category
    {5, 22, 24},   // 4 application category
    {7, 18, 20},   // 5 application
    {0, 30, 32},   // 6 application usage and risk
    {3, 6, 8},     // 7 address activity
    {8, 34, 36},   // 8 VPN usage
    {9, 42, 42},   // 9 security
    {6, 44, 44},   // 10 application property
}};

// Indexed by pane number. The report data pane has a place here although it has no entry in
// kKinds.
constexpr std::array<ETextId, kPaneCount> kPaneTexts{ETextId::PaneAppliances, ETextId::PaneConsolidations,
                                                     ETextId::PaneReportData,  ETextId::PaneLayouts,
                                                     ETextId::PaneDeliveries,  ETextId::PaneADServers};

// Takes the base class pointer, so a derived item is converted before it becomes an integer and
// ItemOf gets back exactly the pointer that was stored.
std::intptr_t DataOf(CConfigItem* item) { return reinterpret_cast<std::intptr_t>(item); }
CConfigItem* ItemOf(std::intptr_t data) { return reinterpret_cast<CConfigItem*>(data); }

std::string Str(ETextId id) { return std::string(Text(id)); }

MenuEntry Entry(int id, ETextId text, bool grayed) {
    MenuEntry entry;
    entry.id = id;
    entry.text = Str(text);
    entry.grayed = grayed;
    return entry;
}

}  // namespace

const TemplateKindInfo& KindInfo(ETemplateKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

// Report items are in none of the table's lines and give nullopt, which is why SelectConfigItem
// handles them before it asks here.
std::optional<ETemplateKind> KindOfTypeCode(int32_t typeCode) {
    for (const TemplateKindInfo& info : kKinds) {
        if (info.typeCode == typeCode) return info.kind;
    }
    return std::nullopt;
}

// at() throws std::out_of_range for a wrong pane; a negative number becomes a huge index and is
// caught as well.
ETextId PaneText(int pane) { return kPaneTexts.at(static_cast<std::size_t>(pane)); }

int DeliveryImage(int32_t deliveryType) { return deliveryType == 1 ? kImageDeliveryFolder : kImageDeliveryEmail; }

const std::array<CategoryNodeInfo, kCategoryNodeCount>& CategoryNodes() { return kNodes; }

// The range is checked on the signed value before the cast, so -1 and 11 both give nullopt.
std::optional<CategoryPlace> CategoryPlaceOf(int32_t category) {
    if (category < 0 || category >= static_cast<int32_t>(kPlaces.size())) return std::nullopt;
    return kPlaces[static_cast<std::size_t>(category)];
}

// Only the first "%s" is replaced and the inserted description is not searched again, so a
// description that itself contains "%s" is shown as it is.
std::string CTemplatesLogic::HeaderText(ETextId format, const std::string& description) {
    std::string text = Str(format);
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, description);
    return text;
}

CTemplatesLogic::CTemplatesLogic(IHeaderBand& header, IMessageBoxes& boxes, IPopupMenus& menus, const IEnv& env,
                                 std::function<void()> setModified)
    : m_header(header), m_boxes(boxes), m_menus(menus), m_env(env), m_setModified(std::move(setModified)) {}

// A null list is accepted and leaves the pane without one; the operations below test for it before
// they touch the list.
void CTemplatesLogic::SetListPane(ETemplateKind kind, ListPaneControls controls) {
    Slot(kind).controls = controls;
    if (controls.list != nullptr) controls.list->LimitLabelsToField(KindInfo(kind).labelField);
}

void CTemplatesLogic::SetReportDataTree(ITreeView* tree, ITemplateEditorPage* page) {
    m_pTree = tree;
    m_pReportPage = page;
    if (tree != nullptr) tree->LimitLabelsToField(EField::ReportDescription);
}

template <typename Fn>
void CTemplatesLogic::WithMap(ETemplateKind kind, Fn&& fn) const {
    // Without a configuration `fn` is not called at all, so callers preset the result they want in
    // that case. The maps differ in type, hence `fn` must compile for all five, even where a kind
    // is excluded at run time.
    if (m_pConfiguration == nullptr) return;
    CConfiguration& configuration = *m_pConfiguration;
    switch (kind) {
    case ETemplateKind::Appliance: fn(configuration.m_appliances); break;
    case ETemplateKind::Consolidation: fn(configuration.m_consolidations); break;
    case ETemplateKind::Layout: fn(configuration.m_layouts); break;
    case ETemplateKind::Delivery: fn(configuration.m_deliveries); break;
    case ETemplateKind::ADServer: fn(configuration.m_adServers); break;
    }
}

// ---- refreshes ----

template <typename Item>
void CTemplatesLogic::RefreshRows(ETemplateKind kind, const ConfigItemMap<Item>& map) {
    // The list is used without a check here; RefreshList has already ruled out null.
    const ListPaneControls& controls = Slot(kind).controls;
    IListView* list = controls.list;
    const int n = list->GetItemCount();
    int i = 0;
    for (const auto& [id, item] : map) {
        const std::string description = item->GetDescription().CStr();
        const std::intptr_t data = DataOf(item.get());
        // Existing rows are overwritten in place, item data included, because a row can stand for
        // another item after the map has changed.
        if (i < n) {
            list->SetItemText(i, 0, description);
            list->SetItemData(i, data);
        } else {
            list->InsertItem(i, description, data);
        }
        // The use count is copied as text, so a count that changes later shows only after the next
        // refresh.
        list->SetItemText(i, 1, std::to_string(item->GetUseCount()));
        // Decided at compile time, because this code is also instantiated for the item types of
        // the other lists.
        if constexpr (std::is_same_v<Item, CDeliveryConfigItem>) {
            if (controls.images != nullptr) controls.images->SetItemImage(i, DeliveryImage(item->GetType()));
        }
        ++i;
    }
    // Deletes at i each time, as the remaining rows move up: 6 rows for 4 items means deleting row
    // 4 twice.
    for (int row = i; row < n; ++row) list->DeleteItem(i);
}

void CTemplatesLogic::RefreshList(ETemplateKind kind) {
    if (Slot(kind).controls.list == nullptr) return;
    WithMap(kind, [&](auto& map) { RefreshRows(kind, map); });
}

// Each category starts with a placeholder child and expanded. RefreshReportDataTree later drops
// the placeholders with all other nodes but carries the expanded state over.
void CTemplatesLogic::InitReportDataTree() {
    if (m_pTree == nullptr) return;
    for (std::size_t i = 0; i < kNodes.size(); ++i) {
        const CategoryNodeInfo& node = kNodes[i];
        m_categoryNodes[i] = m_pTree->InsertItem(Str(node.text), node.image, node.selectedImage, 0);
        m_pTree->InsertItem(Str(ETextId::NodePlaceHolder), 0, 0, 0, m_categoryNodes[i]);
        m_pTree->Expand(m_categoryNodes[i], true);
    }
}

// The output arguments are written only on success. Categories can share a node and still differ
// in images: 1 and 6 both go to node 0, with images 10 and 30.
bool CTemplatesLogic::GetCategoryNode(const CConfigItem& item, TreeItem& node, int& image, int& selectedImage) const {
    const auto place = CategoryPlaceOf(item.GetCategory());
    if (!place) return false;
    const TreeItem found = m_categoryNodes[static_cast<std::size_t>(place->node)];
    // Without its node the item would land at the top level.
    if (found == kTreeNone) return false;
    node = found;
    image = place->image;
    selectedImage = place->selectedImage;
    return true;
}

void CTemplatesLogic::RefreshReportDataTree() {
    if (m_pTree == nullptr || m_pConfiguration == nullptr) return;
    // The expanded states are read first, because DeleteAllItems makes the old node handles
    // useless. They are restored after the items are back in place, so that the nodes have their
    // children when they are expanded.
    std::array<bool, kCategoryNodeCount> expanded{};
    for (std::size_t i = 0; i < kNodes.size(); ++i) {
        expanded[i] = m_categoryNodes[i] != kTreeNone && m_pTree->IsExpanded(m_categoryNodes[i]);
    }
    m_pTree->DeleteAllItems();
    for (std::size_t i = 0; i < kNodes.size(); ++i) {
        m_categoryNodes[i] = m_pTree->InsertItem(Str(kNodes[i].text), kNodes[i].image, kNodes[i].selectedImage, 0);
    }
    for (const auto& [id, item] : m_pConfiguration->m_reports) {
        TreeItem node = kTreeNone;
        int image = 0;
        int selectedImage = 0;
        // An item whose category has no node is left out of the tree; it stays in the
        // configuration.
        if (!GetCategoryNode(*item, node, image, selectedImage)) continue;
        m_pTree->InsertItem(item->GetDescription().CStr(), image, selectedImage, DataOf(item.get()), node);
    }
    for (std::size_t i = 0; i < kNodes.size(); ++i) {
        if (expanded[i]) m_pTree->Expand(m_categoryNodes[i], true);
    }
}

// The pointer is kept without ownership. With null the report page is still told, but lists and
// tree keep their rows.
void CTemplatesLogic::SetConfiguration(CConfiguration* configuration) {
    m_pConfiguration = configuration;
    if (m_pReportPage != nullptr) m_pReportPage->SetConfiguration(configuration);
    if (configuration == nullptr) return;
    OnPageShown(true);
    IListView* appliances = Slot(ETemplateKind::Appliance).controls.list;
    if (appliances != nullptr && appliances->GetItemCount() > 0) {
        appliances->SetItemState(0, kListItemSelected, kListItemSelected);
        // The mark is set as well as the selection, since ItemAtMark reads only the mark.
        appliances->SetSelectionMark(0);
    }
}

void CTemplatesLogic::OnPageShown(bool shown) {
    if (!shown) return;
    RefreshApplianceList();
    RefreshConsolidationList();
    RefreshReportDataTree();
    RefreshLayoutList();
    RefreshDeliveryList();
    RefreshADServerList();
}

// ---- commands ----

int32_t CTemplatesLogic::GetFreeId(ETemplateKind kind) const {
    // Among n items at most n of the ids from base to base + n - 1 can be taken, so either the
    // loop finds a gap or base + n is free. Consolidations 65535 and 65537 give n = 2 and the
    // result 65536; with 65535 and 65536 the loop finds nothing and the result is 65537. Without a
    // configuration the result stays at base.
    const int32_t base = KindInfo(kind).lowestId;
    int32_t result = base;
    WithMap(kind, [&](const auto& map) {
        const auto n = static_cast<int32_t>(map.size());
        for (int32_t id = base; id < base + n; ++id) {
            if (map.count(id) == 0) {
                result = id;
                // Leaves the lambda only; the function goes on to return `result`.
                return;
            }
        }
        result = base + n;
    });
    return result;
}

bool CTemplatesLogic::HasSelection(ETemplateKind kind) const {
    const IListView* list = Slot(kind).controls.list;
    return list != nullptr && list->GetNextSelected(-1) >= 0;
}

// The mark may remain on a row that is no longer selected, so callers test HasSelection first. The
// type check also makes the later cast to the kind's item class valid.
CConfigItem* CTemplatesLogic::ItemAtMark(ETemplateKind kind) const {
    const IListView* list = Slot(kind).controls.list;
    if (list == nullptr) return nullptr;
    const int mark = list->GetSelectionMark();
    if (mark < 0) return nullptr;
    CConfigItem* item = ItemOf(list->GetItemData(mark));
    // Rows carry items of their list's kind only.
    return item != nullptr && item->GetTypeCode() == KindInfo(kind).typeCode ? item : nullptr;
}

// The type code is tested before each cast. Items of other types keep what their constructor set.
void CTemplatesLogic::SetNewItemDefaults(CConfigItem& item) const {
    if (item.GetTypeCode() == kConfigTypeCustomization) {
        auto& layout = static_cast<CCustomizationConfigItem&>(item);
        const std::string folder = m_env.CurrentDirectory();
        // With an empty folder the paths would point to the file system's root, so the layout's
        // own values are kept instead.
        if (!folder.empty()) {
            layout.SetDefaultLogoPath(CBasicString((folder + "/velt_logo.png").c_str()));
            layout.SetBandImagePath(CBasicString((folder + "/velt_blue.png").c_str()));
        }
    } else if (item.GetTypeCode() == kConfigTypeDelivery) {
        auto& delivery = static_cast<CDeliveryConfigItem&>(item);
        delivery.SetDirectory(CBasicString(m_env.DocumentsFolder().c_str()));
        delivery.SetFilename(CBasicString("report"));
    }
}

template <typename Item>
void CTemplatesLogic::InsertNew(ETemplateKind kind, ConfigItemMap<Item>& map, int32_t id, std::unique_ptr<Item> item) {
    IListView* list = Slot(kind).controls.list;
    // Kept because `item` is empty after the move, while the object lives on in the map.
    Item* raw = item.get();
    // If the map refuses the item, no row is added and no change is reported.
    if (!CConfiguration::Insert(map, id, std::move(item))) return;
    // The new item's place among the ids in use.
    const int position = static_cast<int>(std::distance(map.begin(), map.find(id)));
    // The row is the item's rank in the map and not its id: 65536 with only 65535 below it goes to
    // row 1.
    const int row = list->InsertItem(position, raw->GetDescription().CStr(), DataOf(raw));
    list->SetItemText(row, 1, std::to_string(raw->GetUseCount()));
    if constexpr (std::is_same_v<Item, CDeliveryConfigItem>) {
        if (IListImages* images = Slot(kind).controls.images) images->SetItemImage(row, DeliveryImage(raw->GetType()));
    }
    // Item data, count and image are in place before the row is selected, so a handler of the
    // selection finds a complete row. The label edit opened last ends in OnEndLabelEdit, which
    // stores the name.
    list->SetItemState(row, kListItemSelected, kListItemSelected);
    list->SetSelectionMark(row);
    list->EditLabel(row);
    if (m_setModified) m_setModified();
}

void CTemplatesLogic::Create(ETemplateKind kind) {
    if (Slot(kind).controls.list == nullptr || m_pConfiguration == nullptr) return;
    const TemplateKindInfo& info = KindInfo(kind);
    const int32_t id = GetFreeId(kind);
    // The item class is derived from the map's own type, so one body creates all five kinds.
    WithMap(kind, [&](auto& map) {
        using Item = typename std::decay_t<decltype(map)>::mapped_type::element_type;
        auto item = std::make_unique<Item>();
        item->SetDescription(CBasicString(Str(info.newDescription).c_str()));
        // The id text must match the map key, because EraseItem parses it to find the entry.
        item->SetId(CBasicString("%d", id));
        // Has to happen before InsertNew, which takes the item over and opens its label for
        // editing.
        SetNewItemDefaults(*item);
        InsertNew(kind, map, id, std::move(item));
    });
}

void CTemplatesLogic::Duplicate(ETemplateKind kind) {
    const TemplateKindInfo& info = KindInfo(kind);
    // The table's flag keeps appliances and AD servers out, whatever command arrives.
    if (!info.duplicate || !HasSelection(kind)) return;
    CConfigItem* source = ItemAtMark(kind);
    if (source == nullptr) return;
    const int32_t id = GetFreeId(kind);
    WithMap(kind, [&](auto& map) {
        using Item = typename std::decay_t<decltype(map)>::mapped_type::element_type;
        // WithMap instantiates this body for each kind, so a class that cannot be copied must drop
        // out at compile time.
        if constexpr (std::is_copy_constructible_v<Item>) {
            // The copy constructor counts a group's members once more.
            auto copy = std::make_unique<Item>(static_cast<const Item&>(*source));
            // Replaces the id text taken over from the source; otherwise deleting the copy would
            // look up the source's entry.
            copy->SetId(CBasicString("%d", id));
            // The cut comes after the prefix is added, since a description that just fits its
            // field no longer does with the prefix.
            copy->SetDescription(
                CutToField(info.labelField, Str(ETextId::CopyPrefix) + source->GetDescription().CStr()).c_str());
            InsertNew(kind, map, id, std::move(copy));
        }
    });
}

template <typename Item>
bool CTemplatesLogic::EraseItem(ETemplateKind kind, ConfigItemMap<Item>& map, const CConfigItem* item) {
    // The text parsed below lies inside this copy, which must therefore outlive the parsing.
    const CBasicString idText = item->GetId();
    const char* text = idText.CStr();
    int32_t id = 0;
    const auto [end, error] = std::from_chars(text, text + std::strlen(text), id);
    // Text that does not begin with a number, or one too large for int32_t, leaves the map
    // untouched.
    if (error != std::errc{}) return false;
    const auto found = map.find(id);
    // The entry must be the selected item itself, not another item filed under its id.
    if (found == map.end() || found->second.get() != item) return false;
    // The AD server page lets go of the item before it is destroyed. Delete clears the page of the
    // other kinds once the list is refreshed.
    if (kind == ETemplateKind::ADServer) ClearEditor(kind);
    // Destroying a group gives back its members' counts.
    map.erase(found);
    return true;
}

void CTemplatesLogic::Delete(ETemplateKind kind) {
    if (!HasSelection(kind)) return;
    CConfigItem* item = ItemAtMark(kind);
    if (item == nullptr) return;
    // Other items still refer to this one, so it is refused with a message and nothing changes.
    if (item->GetUseCount() > 0) {
        m_boxes.Show({Str(ETextId::ItemStillReferenced), Str(ETextId::Caption), EMsgButtons::Ok, EMsgIcon::Error});
        return;
    }
    bool erased = false;
    // `erased` stays false when there is no configuration. After a successful erase `item` points
    // to a destroyed object and must not be used again.
    WithMap(kind, [&](auto& map) { erased = EraseItem(kind, map, item); });
    if (!erased) return;
    // The list still holds a row with the erased item's pointer, so it is renewed before anything
    // reads item data.
    RefreshList(kind);
    // The rows moved up: a row left selected would show the next item
    // without its editor, and Del would offer to delete that one.
    if (IListView* list = Slot(kind).controls.list) {
        // The search goes on from the row just cleared, so one pass reaches further selected rows
        // as well.
        for (int row = list->GetNextSelected(-1); row >= 0; row = list->GetNextSelected(row)) {
            list->SetItemState(row, 0, kListItemSelected);
        }
    }
    if (kind != ETemplateKind::ADServer) ClearEditor(kind);
    if (m_setModified) m_setModified();
}

// Unloads and hides the page of each list kind. The report page is only hidden and keeps its item.
void CTemplatesLogic::ShowNoItem() {
    for (const TemplateKindInfo& info : kKinds) {
        if (ITemplateEditorPage* page = Slot(info.kind).controls.page) {
            page->LoadConfigItem(nullptr);
            page->Show(false);
        }
    }
    if (m_pReportPage != nullptr) m_pReportPage->Show(false);
    m_header.SetText(Str(ETextId::NoTemplateSelected));
}

void CTemplatesLogic::ClearEditor(ETemplateKind kind) {
    m_header.SetText(Str(ETextId::NoTemplateSelected));
    if (ITemplateEditorPage* page = Slot(kind).controls.page) {
        page->LoadConfigItem(nullptr);
        page->Show(false);
    }
}

// The other pages are hidden before this one is shown, so two editors do not stand over each
// other. The header is set even if the kind has no page.
void CTemplatesLogic::ShowKindPage(ETemplateKind kind, CConfigItem* item) {
    m_header.SetText(HeaderText(KindInfo(kind).header, item->GetDescription().CStr()));
    for (const TemplateKindInfo& other : kKinds) {
        if (other.kind == kind) continue;
        if (ITemplateEditorPage* page = Slot(other.kind).controls.page) page->Show(false);
    }
    if (m_pReportPage != nullptr) m_pReportPage->Show(false);
    ITemplateEditorPage* page = Slot(kind).controls.page;
    if (page == nullptr) return;
    // A consolidation page is shown first, then given the configuration and last the item; the
    // other pages load their item while still hidden.
    if (kind == ETemplateKind::Consolidation) {
        page->Show(true);
        page->SetConfiguration(m_pConfiguration);
        page->LoadConfigItem(item);
    } else {
        page->LoadConfigItem(item);
        page->Show(true);
    }
}

void CTemplatesLogic::StartRename(ETemplateKind kind) {
    // HasSelection is also false for a null list, so the pointer can be used below.
    if (!HasSelection(kind)) return;
    IListView* list = Slot(kind).controls.list;
    const int mark = list->GetSelectionMark();
    if (mark >= 0) list->EditLabel(mark);
}

// ---- notifications ----

bool CTemplatesLogic::OnEndLabelEdit(ETemplateKind kind, int row, const std::optional<std::string>& text) {
    IListView* list = Slot(kind).controls.list;
    // No text means there is no new name; false is returned and the item keeps its description.
    if (!text || list == nullptr) return false;
    CConfigItem* item = ItemOf(list->GetItemData(row));
    if (item == nullptr) return false;
    list->SetItemText(row, 0, *text);
    item->SetDescription(CBasicString(text->c_str()));
    m_header.SetText(HeaderText(KindInfo(kind).header, *text));
    // Writes the rows anew from the items, so the list shows the description as the item now holds
    // it.
    RefreshList(kind);
    if (m_setModified) m_setModified();
    return true;
}

// Without a selection no key does anything, so the question about deleting appears only when there
// is an item to delete.
void CTemplatesLogic::OnKeyDown(ETemplateKind kind, int key) {
    if (!HasSelection(kind)) return;
    if (key == kKeyDelete) {
        CConfigItem* item = ItemAtMark(kind);
        if (item == nullptr) return;
        // A referenced item is refused at once, without the question.
        if (item->GetUseCount() > 0) {
            Delete(kind);
            return;
        }
        const EMsgAnswer answer = m_boxes.Show(
            {Str(ETextId::QuestionDeleteItem), Str(ETextId::Caption), EMsgButtons::YesNo, EMsgIcon::Question});
        if (answer == EMsgAnswer::Yes) Delete(kind);
    } else if (key == kKeyF2) {
        StartRename(kind);
    }
}

// Looks at the new state alone, so another notification for a row that is already selected loads
// its page again.
void CTemplatesLogic::OnItemChanged(ETemplateKind kind, int row, unsigned /*oldState*/, unsigned newState) {
    if ((newState & kListItemSelected) == 0) return;
    IListView* list = Slot(kind).controls.list;
    if (list == nullptr) return;
    CConfigItem* item = ItemOf(list->GetItemData(row));
    if (item != nullptr) ShowKindPage(kind, item);
}

MenuModel CTemplatesLogic::ContextMenu(ETemplateKind kind) const {
    const bool none = !HasSelection(kind);
    MenuModel menu;
    menu.entries.push_back(Entry(kCmdCreate, ETextId::MenuCreate, false));
    menu.entries.push_back(Entry(kCmdDelete, ETextId::MenuDelete, none));
    menu.entries.push_back(Entry(kCmdRename, ETextId::MenuRename, none));
    // Kinds that cannot be duplicated lack the entry altogether instead of showing it grayed.
    // Appliances thus get create, delete, rename, a separator and import; layouts get the four
    // commands.
    if (KindInfo(kind).duplicate) menu.entries.push_back(Entry(kCmdDuplicate, ETextId::MenuDuplicate, none));
    if (kind == ETemplateKind::Appliance) {
        MenuEntry separator;
        separator.separator = true;
        menu.entries.push_back(separator);
        menu.entries.push_back(Entry(kCmdImport, ETextId::MenuImport, false));
    }
    return menu;
}

// Track's result is the chosen command's id, and a value without a case here does nothing.
// Deleting from the menu asks no question, unlike the Delete key.
void CTemplatesLogic::OnContextMenu(ETemplateKind kind, Point screenPoint) {
    switch (m_menus.Track(ContextMenu(kind), screenPoint)) {
    case kCmdCreate: Create(kind); break;
    case kCmdDelete: Delete(kind); break;
    case kCmdRename: StartRename(kind); break;
    case kCmdDuplicate: Duplicate(kind); break;
    case kCmdImport:
        if (kind == ETemplateKind::Appliance || kind == ETemplateKind::ADServer) Import();
        break;
    default: break;
    }
}

void CTemplatesLogic::Import() {
    // An empty std::function would throw when called, so import does nothing until a runner has
    // been set.
    if (!m_importRunner || m_pConfiguration == nullptr) return;
    // A false result ends here, with no change reported and no refresh.
    if (!m_importRunner(*m_pConfiguration)) return;
    if (m_setModified) m_setModified();
    RefreshApplianceList();
}

// Finds the item by its address, not by its text, so two items with the same description are told
// apart. Reports are sought in the tree and the other types in their kind's list; an item that is
// not shown leaves the selection as it was.
void CTemplatesLogic::SelectConfigItem(CConfigItem& item) {
    const int32_t type = item.GetTypeCode();
    if (type == kConfigTypeReport) {
        if (m_pTree == nullptr) return;
        if (m_pOutlook != nullptr) m_pOutlook->SetActivePane(kPaneReportData);
        TreeItem node = kTreeNone;
        int image = 0;
        int selectedImage = 0;
        if (!GetCategoryNode(item, node, image, selectedImage)) return;
        // Only the children of the item's own category are searched, because RefreshReportDataTree
        // files it nowhere else.
        for (TreeItem child = m_pTree->GetChildItem(node); child != kTreeNone; child = m_pTree->GetNextSiblingItem(child)) {
            if (ItemOf(m_pTree->GetItemData(child)) == &item) {
                m_pTree->SetFocus();
                m_pTree->SelectItem(child);
                return;
            }
        }
        return;
    }
    const auto kind = KindOfTypeCode(type);
    if (!kind) return;
    IListView* list = Slot(*kind).controls.list;
    if (list == nullptr) return;
    for (int row = 0; row < list->GetItemCount(); ++row) {
        if (ItemOf(list->GetItemData(row)) != &item) continue;
        // The pane changes only once the row is found, whereas a report's pane is activated before
        // the search.
        if (m_pOutlook != nullptr) m_pOutlook->SetActivePane(KindInfo(*kind).paneIndex);
        list->SetItemState(row, kListItemSelected, kListItemSelected);
        // The mark follows the selection so that delete, rename and duplicate act on this same
        // row.
        list->SetSelectionMark(row);
        return;
    }
}

}  // namespace gui
