// The Templates tab's report data tree commands: create by category node,
// duplicate, delete, rename, the context menu, the keys and showing the
// selected node in the report data page.

#include "gui/logic/TemplatesLogic.h"

#include <charconv>
#include <cstring>
#include <initializer_list>

namespace gui {

namespace {

// What a new item of a category node gets.
struct NewReportSettings {
    // Categories do not follow the display order: node 3 creates category 7 and node 4 category 3,
    // so the row position picks the node and this field the stored value. The -1 of row 0 is not
    // applied, because CreateReportData turns that node away.
    int32_t category;
    int32_t type;                                  // 0: the constructor's
    // Read only when setCounts is true. The row of node 2, for example, names User: that count
    // ends at 0 and the other ten at 10.
    std::initializer_list<EReportCount> zeroCounts;  // of the eleven section counts; the others become 10
    bool setCounts;                                // false: the counts stay as constructed
    // These three are not in kSectionCounts, so the 10s and zeros leave them alone.
    bool alertsMax;                                // VirusCount, AtdCount, IpsCount 65535
};

// By category node index; "Predefined Reports" (0) takes no new items.
const NewReportSettings kNewReports[kCategoryNodeCount] = {
    {-1, 0, {}, false, false},
    {0, 0, {}, true, false},
    {2, 0, {EReportCount::User}, true, false},
    {7, 0, {EReportCount::Source}, true, false},
    {3, 0,
     {EReportCount::Application, EReportCount::Protocol, EReportCount::Target, EReportCount::UrlCat,
      EReportCount::Risk, EReportCount::Category},
     true, false},
    {4, 0, {EReportCount::Category}, true, false},
    {10, 0, {EReportCount::Category}, true, false},
    {5, 0, {EReportCount::UrlCat}, true, false},
    {8, kReportTypeVpn, {}, false, false},
    {9, kReportTypeSecurity,
     {EReportCount::Application, EReportCount::Protocol, EReportCount::URL, EReportCount::User, EReportCount::Target,
      EReportCount::UrlCat, EReportCount::Source, EReportCount::GeoSource, EReportCount::GeoDest, EReportCount::Risk,
      EReportCount::Category},
     true, true},
};

constexpr EReportCount kSectionCounts[] = {
    EReportCount::Application, EReportCount::Protocol,  EReportCount::URL,     EReportCount::User,
    EReportCount::Target,      EReportCount::UrlCat,    EReportCount::Source,  EReportCount::GeoSource,
    EReportCount::GeoDest,     EReportCount::Risk,      EReportCount::Category};

// Fills a freshly constructed item from its node's row. Whatever the row leaves out keeps the
// constructor's value, so the item must not have been edited before.
void ApplyNewSettings(const NewReportSettings& settings, CReportConfigItem& item) {
    item.SetCategory(settings.category);
    if (settings.type != 0) item.SetType(settings.type);
    if (settings.setCounts) {
        // The order matters: all eleven counts go to 10 first, then the listed ones drop to 0.
        // Swapped, the 10s would overwrite the zeros.
        for (const EReportCount count : kSectionCounts) item.SetCount(count, 10);
        for (const EReportCount count : settings.zeroCounts) item.SetCount(count, 0);
    }
    if (settings.alertsMax) {
        item.SetCount(EReportCount::Virus, 65535);
        item.SetCount(EReportCount::Atd, 65535);
        item.SetCount(EReportCount::Ips, 65535);
    }
}

MenuEntry ReportEntry(int id, ETextId text, bool grayed) {
    MenuEntry entry;
    entry.id = id;
    entry.text = std::string(Text(text));
    entry.grayed = grayed;
    return entry;
}

}  // namespace

int CTemplatesLogic::CategoryNodeIndex(TreeItem node) const {
    // Tested before the search, so that "no node" cannot match an array slot that itself holds
    // kTreeNone and pass for a category.
    if (node == kTreeNone) return -1;
    for (std::size_t i = 0; i < m_categoryNodes.size(); ++i) {
        if (m_categoryNodes[i] == node) return static_cast<int>(i);
    }
    return -1;
}

// Turns a node's item data back into the report item. Null means no tree, no node, a node without
// data or an item of another type, so callers use it as the test for "an item is selected". The
// configuration's report map owns the object; the pointer is good until the item is erased there.
CReportConfigItem* CTemplatesLogic::ReportItemOf(TreeItem node) const {
    if (m_pTree == nullptr || node == kTreeNone) return nullptr;
    auto* item = reinterpret_cast<CConfigItem*>(m_pTree->GetItemData(node));
    // The type code has to be checked before the downcast, which itself verifies nothing.
    if (item == nullptr || item->GetTypeCode() != kConfigTypeReport) return nullptr;
    return static_cast<CReportConfigItem*>(item);
}

// Counts up from 0 to the first gap in the map: with ids 0, 1 and 3 in use it returns 2. An id
// freed by a deletion is therefore handed out again. It reserves nothing, so the item must be
// inserted before the next call.
int32_t CTemplatesLogic::GetFreeReportDataId() const {
    if (m_pConfiguration == nullptr) return 0;
    const auto& reports = m_pConfiguration->m_reports;
    int32_t id = 0;
    while (reports.count(id) != 0) ++id;
    return id;
}

void CTemplatesLogic::StartReportRename(TreeItem node) {
    if (m_pTree != nullptr && node != kTreeNone) m_pTree->EditLabel(node);
}

// Shared end of create and duplicate. The item must already be in the configuration's map, since
// the node stores its bare pointer, and the caller must have checked m_pTree.
void CTemplatesLogic::AppendReportNode(CReportConfigItem* item) {
    TreeItem parent = kTreeNone;
    int image = 0;
    int selectedImage = 0;
    if (!GetCategoryNode(*item, parent, image, selectedImage)) return;
    const TreeItem node = m_pTree->InsertItem(item->GetDescription().CStr(), image, selectedImage,
                                              reinterpret_cast<std::intptr_t>(item), parent);
    if (node == kTreeNone) return;
    m_pTree->Expand(parent, true);
    // Selecting shows the item in the page; the name is typed at once.
    m_pTree->SelectItem(node);
    // The typed name arrives later in OnReportDataEndLabelEdit. Cancelling that edit does not
    // remove the item; it keeps the description it was inserted with.
    StartReportRename(node);
    if (m_setModified) m_setModified();
}

void CTemplatesLogic::CreateReportData() {
    if (m_pTree == nullptr || m_pConfiguration == nullptr) return;
    const int node = CategoryNodeIndex(m_pTree->GetSelectedItem());
    // Turns away -1 (an item node or no selection) as well as 0, which leaves 1 to 9 as the index
    // into kNewReports.
    if (node <= 0) return;
    const int32_t id = GetFreeReportDataId();
    auto item = std::make_unique<CReportConfigItem>();
    item->SetDescription(CBasicString(std::string(Text(ETextId::NewReportData)).c_str()));
    // The id is kept twice, as the map key and as decimal text in the item. DeleteReportData
    // parses the text to find the key, so both must be the same number.
    item->SetId(CBasicString("%d", id));
    ApplyNewSettings(kNewReports[node], *item);
    // Taken before the move, which empties the unique_ptr; the object itself stays at its address
    // once the map owns it.
    CReportConfigItem* raw = item.get();
    if (!CConfiguration::Insert(m_pConfiguration->m_reports, id, std::move(item))) return;
    AppendReportNode(raw);
}

void CTemplatesLogic::DuplicateReportData() {
    if (m_pTree == nullptr || m_pConfiguration == nullptr) return;
    const CReportConfigItem* source = ReportItemOf(m_pTree->GetSelectedItem());
    if (source == nullptr || source->GetCategory() == 1 || source->GetCategory() == 6) return;
    const int32_t id = GetFreeReportDataId();
    // Category, type and counts are not set here; they come with the copy constructor. Only the id
    // and the description are replaced below.
    auto copy = std::make_unique<CReportConfigItem>(*source);
    copy->SetId(CBasicString("%d", id));
    // The cut comes after the prefix is added, so the prefix counts towards the field's limit.
    copy->SetDescription(
        CutToField(EField::ReportDescription, std::string(Text(ETextId::CopyPrefix)) + source->GetDescription().CStr()).c_str());
    CReportConfigItem* raw = copy.get();
    if (!CConfiguration::Insert(m_pConfiguration->m_reports, id, std::move(copy))) return;
    AppendReportNode(raw);
}

// Asks no question itself; the Delete key's handler does that beforehand, while the context menu
// calls straight in. Every refusal returns before anything has changed.
void CTemplatesLogic::DeleteReportData() {
    if (m_pTree == nullptr || m_pConfiguration == nullptr) return;
    const CReportConfigItem* item = ReportItemOf(m_pTree->GetSelectedItem());
    if (item == nullptr || item->GetCategory() == 1 || item->GetCategory() == 6) return;
    if (item->GetUseCount() > 0) {
        m_boxes.Show({std::string(Text(ETextId::ItemStillReferenced)), std::string(Text(ETextId::Caption)),
                      EMsgButtons::Ok, EMsgIcon::Error});
        return;
    }
    // Held in a local so that the character pointer stays valid while the id is parsed.
    const CBasicString idText = item->GetId();
    const char* text = idText.CStr();
    int32_t id = 0;
    const auto [end, error] = std::from_chars(text, text + std::strlen(text), id);
    if (error != std::errc{}) return;
    auto& reports = m_pConfiguration->m_reports;
    const auto found = reports.find(id);
    // Only the selected item itself, not another one filed under its id.
    if (found == reports.end() || found->second.get() != item) return;
    // The page lets go of the item before it is destroyed.
    if (m_pReportPage != nullptr) m_pReportPage->LoadConfigItem(nullptr);
    // Destroys the item, so `item` must not be used from here on. Its node still carries the old
    // pointer until the tree is rebuilt, which is why the refresh follows directly.
    reports.erase(found);
    RefreshReportDataTree();
    // Emptied once more, because a selection change during the rebuild would load the page through
    // OnReportDataSelChanged.
    if (m_pReportPage != nullptr) m_pReportPage->LoadConfigItem(nullptr);
    if (m_setModified) m_setModified();
}

// The four entries are present in every case and differ only in being grayed. A category node
// other than the first enables Create, an item outside category 1 enables the other three, and
// empty space enables none.
MenuModel CTemplatesLogic::ReportDataContextMenu(TreeItem node) const {
    bool create = false;
    bool itemCommands = false;
    if (node != kTreeNone) {
        const int category = CategoryNodeIndex(node);
        if (category > 0) create = true;
        if (const CReportConfigItem* item = ReportItemOf(node)) itemCommands = item->GetCategory() != 1;
    }
    MenuModel menu;
    menu.entries.push_back(ReportEntry(kCmdCreate, ETextId::MenuCreate, !create));
    menu.entries.push_back(ReportEntry(kCmdDelete, ETextId::MenuDelete, !itemCommands));
    menu.entries.push_back(ReportEntry(kCmdRename, ETextId::MenuRename, !itemCommands));
    menu.entries.push_back(ReportEntry(kCmdDuplicate, ETextId::MenuDuplicate, !itemCommands));
    return menu;
}

void CTemplatesLogic::OnReportDataContextMenu(Point screenPoint) {
    if (m_pTree == nullptr) return;
    // Without a hit test every click counts as empty space, and the menu opens fully grayed.
    const TreeItem node = m_reportHitTest ? m_reportHitTest(screenPoint) : kTreeNone;
    // The commands below work on the tree's selection, not on the clicked node, so the node has to
    // be selected before the menu opens.
    if (node != kTreeNone) m_pTree->SelectItem(node);
    switch (m_menus.Track(ReportDataContextMenu(node), screenPoint)) {
    case kCmdCreate: CreateReportData(); break;
    case kCmdDelete: DeleteReportData(); break;
    case kCmdRename: StartReportRename(m_pTree->GetSelectedItem()); break;
    case kCmdDuplicate: DuplicateReportData(); break;
    default: break;
    }
}

void CTemplatesLogic::OnReportDataKeyDown(int key) {
    if (m_pTree == nullptr) return;
    const TreeItem node = m_pTree->GetSelectedItem();
    const CReportConfigItem* item = ReportItemOf(node);
    // Category nodes carry no report item, so Delete and F2 do nothing on them.
    if (item == nullptr || item->GetCategory() == 1) return;
    if (key == kKeyDelete) {
        // A referenced item is refused at once, without the question.
        if (item->GetUseCount() > 0) {
            // Called for its message: its own use count check reports the reference and leaves the
            // item in place.
            DeleteReportData();
            return;
        }
        const EMsgAnswer answer = m_boxes.Show({std::string(Text(ETextId::QuestionDeleteItem)),
                                                std::string(Text(ETextId::Caption)), EMsgButtons::YesNo,
                                                EMsgIcon::Question});
        if (answer == EMsgAnswer::Yes) DeleteReportData();
    } else if (key == kKeyF2) {
        StartReportRename(node);
    }
}

bool CTemplatesLogic::OnReportDataEndLabelEdit(TreeItem node, const std::optional<std::string>& text) {
    // No text means the edit was cancelled; label and description stay as they were.
    if (!text || m_pTree == nullptr) return false;
    m_pTree->SetItemText(node, *text);
    m_pTree->SelectItem(node);
    if (m_setModified) m_setModified();
    if (CReportConfigItem* item = ReportItemOf(node)) {
        item->SetDescription(CBasicString(text->c_str()));
        if (m_setModified) m_setModified();
        // The node was selected already: no selection change renames the header.
        if (m_pTree->GetSelectedItem() == node) ShowReportDataNode(node);
    }
    return true;
}

// Sets the header only. Loading and showing the page is left to the callers. A node without a
// report item, such as a category node, gets the overview text.
void CTemplatesLogic::ShowReportDataNode(TreeItem node) {
    CReportConfigItem* item = ReportItemOf(node);
    m_header.SetText(item != nullptr ? HeaderText(ETextId::HeaderReportData, item->GetDescription().CStr())
                                     : std::string(Text(ETextId::HeaderOverview)));
}

void CTemplatesLogic::OnReportDataSelChanged(TreeItem /*oldItem*/, TreeItem newItem) {
    if (newItem == kTreeNone) return;
    ShowReportDataNode(newItem);
    if (m_pReportPage != nullptr) {
        // Null for a category node: the page stays visible but empty.
        m_pReportPage->LoadConfigItem(ReportItemOf(newItem));
        m_pReportPage->Show(true);
    }
    for (const ListPaneControls* controls : {&Slot(ETemplateKind::Appliance).controls,
                                             &Slot(ETemplateKind::Consolidation).controls,
                                             &Slot(ETemplateKind::Layout).controls,
                                             &Slot(ETemplateKind::Delivery).controls,
                                             &Slot(ETemplateKind::ADServer).controls}) {
        if (controls->page != nullptr) controls->page->Show(false);
    }
}

void CTemplatesLogic::ShowReportDataPane() {
    // Done before the early return below, so the list kinds' pages are hidden even when the report
    // page or the tree is missing.
    for (const ETemplateKind kind : {ETemplateKind::Appliance, ETemplateKind::Consolidation, ETemplateKind::Layout,
                                     ETemplateKind::Delivery, ETemplateKind::ADServer}) {
        if (ITemplateEditorPage* page = Slot(kind).controls.page) page->Show(false);
    }
    if (m_pReportPage == nullptr || m_pTree == nullptr) return;
    if (m_pTree->GetSelectedItem() == kTreeNone) {
        const TreeItem first = m_pTree->GetRootItem();
        if (first == kTreeNone) {
            m_pReportPage->Show(true);
            return;
        }
        // Selecting loads the page through OnReportDataSelChanged.
        m_pTree->SelectItem(first);
    }
    // Needed when a node was already selected: no selection change comes then, and the header
    // would keep the previous pane's text. The page is shown with what it last loaded.
    ShowReportDataNode(m_pTree->GetSelectedItem());
    m_pReportPage->Show(true);
}

}  // namespace gui
