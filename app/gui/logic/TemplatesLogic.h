#pragma once

// The Templates tab's decisions: the lists of appliances, consolidation
// groups, layouts, deliveries and Active Directory servers kept as mirrors of
// the configuration's maps, the report data tree under its category nodes,
// and the commands on the list items (create, duplicate, delete, rename,
// context menus, keys, selection on request). The toolkit's panes forward
// their notifications here (ItemPane.h) and show what this class decides.

#include "core/Configuration.h"
#include "gui/logic/InputLimits.h"
#include "gui/logic/MainDialogLogic.h"
#include "gui/logic/PanePorts.h"
#include "gui/logic/Ports.h"
#include "gui/logic/Services.h"
#include "gui/logic/Texts.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace gui {

// The kinds shown in list panes.
enum class ETemplateKind { Appliance, Consolidation, Layout, Delivery, ADServer };
inline constexpr int kTemplateKindCount = 5;

struct TemplateKindInfo {
    ETemplateKind kind;
    int32_t typeCode;
    int paneIndex;     // position of the kind's pane in the outlook bar
    int32_t lowestId;  // new items count from here
    ETextId header;    // printf format with the Description
    ETextId newDescription;
    bool duplicate;    // offers "Duplicate"
    EField labelField; // what a label edit may hold
};

const TemplateKindInfo& KindInfo(ETemplateKind kind);
// The list kind of a type code; nullopt for documents, report data items and unknown codes.
std::optional<ETemplateKind> KindOfTypeCode(int32_t typeCode);

// The outlook bar's panes, in order.
inline constexpr int kPaneAppliances = 0;
inline constexpr int kPaneConsolidations = 1;
inline constexpr int kPaneReportData = 2;
inline constexpr int kPaneLayouts = 3;
inline constexpr int kPaneDeliveries = 4;
inline constexpr int kPaneADServers = 5;
inline constexpr int kPaneCount = 6;
// Button texts of the panes, by index.
ETextId PaneText(int pane);

// Images of the 16x16 strip.
inline constexpr int kImageDeliveryFolder = 37;
inline constexpr int kImageDeliveryEmail = 38;
int DeliveryImage(int32_t deliveryType);

// The report data tree's category nodes in display order.
struct CategoryNodeInfo {
    ETextId text;
    int image;
    int selectedImage;
};
inline constexpr int kCategoryNodeCount = 10;
const std::array<CategoryNodeInfo, kCategoryNodeCount>& CategoryNodes();

// Where a report data item of `category` hangs: the node's display index and
// the item's two images. Nullopt for a category without a node.
struct CategoryPlace {
    int node;
    int image;
    int selectedImage;
};
std::optional<CategoryPlace> CategoryPlaceOf(int32_t category);

// An editor page on the right of the tab.
class ITemplateEditorPage : public virtual IWindow {
public:
    virtual void SetConfiguration(CConfiguration* configuration) = 0;
    // Shows `item`; null leaves the page empty.
    virtual void LoadConfigItem(CConfigItem* item) = 0;
};

// What the report data pane forwards to the Templates tab (declared here so
// that the tab can take it; the pane is in ItemPane.h).
class IReportDataHandlers {
public:
    virtual void OnReportDataSelChanged(TreeItem oldItem, TreeItem newItem) = 0;
    virtual void OnReportDataContextMenu(Point screenPoint) = 0;
    virtual bool OnReportDataEndLabelEdit(TreeItem item, const std::optional<std::string>& text) = 0;
    virtual void OnReportDataKeyDown(int key) = 0;
    virtual void CreateReportData() = 0;
    virtual void DeleteReportData() = 0;
    // The pane was opened: the report data page replaces the others.
    virtual void ShowReportDataPane() = 0;

protected:
    ~IReportDataHandlers() = default;
};

// The controls of one list kind; any of them may be missing.
struct ListPaneControls {
    IListView* list = nullptr;
    IListImages* images = nullptr;  // rows with images (deliveries)
    ITemplateEditorPage* page = nullptr;
};

class CTemplatesLogic final : public ITemplatesSelection, public IReportDataHandlers {
public:
    // `setModified` marks the configuration changed (the main dialog's SetModified(true)).
    CTemplatesLogic(IHeaderBand& header, IMessageBoxes& boxes, IPopupMenus& menus, const IEnv& env,
                    std::function<void()> setModified);
    CTemplatesLogic(const CTemplatesLogic&) = delete;
    CTemplatesLogic& operator=(const CTemplatesLogic&) = delete;

    void SetOutlookBar(IOutlookBar* outlook) { m_pOutlook = outlook; }
    void SetListPane(ETemplateKind kind, ListPaneControls controls);
    void SetReportDataTree(ITreeView* tree, ITemplateEditorPage* page);

    // Builds the ten category nodes, each with a placeholder child, expanded.
    void InitReportDataTree();
    // Fills every pane and opens on the first appliance.
    void SetConfiguration(CConfiguration* configuration);
    CConfiguration* GetConfiguration() const { return m_pConfiguration; }
    // The tab page was shown (true) or hidden: shown refreshes every pane,
    // so that use counts changed elsewhere are current.
    void OnPageShown(bool shown);

    // In-place refreshes: rows overwritten from the top in ascending id
    // order, missing rows appended, surplus rows deleted.
    void RefreshList(ETemplateKind kind);
    void RefreshApplianceList() { RefreshList(ETemplateKind::Appliance); }
    void RefreshConsolidationList() { RefreshList(ETemplateKind::Consolidation); }
    void RefreshLayoutList() { RefreshList(ETemplateKind::Layout); }
    void RefreshDeliveryList() { RefreshList(ETemplateKind::Delivery); }
    void RefreshADServerList() { RefreshList(ETemplateKind::ADServer); }
    // Rebuilds the tree; each category node keeps its expansion. The
    // selection is not kept.
    void RefreshReportDataTree();
    // The node of a report data item's category (none: not shown) and the item's images.
    bool GetCategoryNode(const CConfigItem& item, TreeItem& node, int& image, int& selectedImage) const;
    TreeItem CategoryNodeItem(int index) const { return m_categoryNodes.at(static_cast<std::size_t>(index)); }

    // The smallest id not below the kind's lowest id that no item of the kind uses.
    int32_t GetFreeId(ETemplateKind kind) const;

    // Commands.
    void Create(ETemplateKind kind);
    // Layouts, consolidation groups and deliveries only.
    void Duplicate(ETemplateKind kind);
    // Without a question; refused while the item is referenced.
    void Delete(ETemplateKind kind);
    // No item shown: every editor page lets go of its item and hides, and
    // the header says so (a pane opened without rows).
    void ShowNoItem();

    // Notifications of a kind's list.
    bool OnEndLabelEdit(ETemplateKind kind, int row, const std::optional<std::string>& text);
    void OnKeyDown(ETemplateKind kind, int key);
    void OnItemChanged(ETemplateKind kind, int row, unsigned oldState, unsigned newState);
    // A right click; `screenPoint` is where the menu opens.
    void OnContextMenu(ETemplateKind kind, Point screenPoint);
    // The context menu as it stands now.
    MenuModel ContextMenu(ETemplateKind kind) const;

    // Runs the appliance import dialog on the configuration; true when it
    // ended with OK.
    using ImportRunner = std::function<bool(CConfiguration&)>;
    void SetImportRunner(ImportRunner runner) { m_importRunner = std::move(runner); }
    // The import command of the appliance and Active Directory server lists.
    void Import();

    // Opens the item's pane and selects it there; documents and items not
    // in their list change nothing.
    void SelectConfigItem(CConfigItem& item) override;

    static std::string HeaderText(ETextId format, const std::string& description);

    // Report data tree commands. `hitTest` finds the node under a screen
    // point (kTreeNone: empty space).
    void SetReportDataHitTest(std::function<TreeItem(Point)> hitTest) { m_reportHitTest = std::move(hitTest); }
    void OnReportDataSelChanged(TreeItem oldItem, TreeItem newItem) override;
    void OnReportDataContextMenu(Point screenPoint) override;
    bool OnReportDataEndLabelEdit(TreeItem item, const std::optional<std::string>& text) override;
    void OnReportDataKeyDown(int key) override;
    void CreateReportData() override;
    void DuplicateReportData();
    void DeleteReportData() override;
    void ShowReportDataPane() override;
    // The smallest report data id not below 0 that no item uses.
    int32_t GetFreeReportDataId() const;
    // The context menu for a right click on `node` (kTreeNone: empty space).
    MenuModel ReportDataContextMenu(TreeItem node) const;
    // The display index of a category node; -1 for any other node.
    int CategoryNodeIndex(TreeItem node) const;
    // Marks the configuration changed, for the report data page's rows.
    void NotifyModified() {
        if (m_setModified) m_setModified();
    }

private:
    struct KindSlot {
        ListPaneControls controls;
    };
    template <typename Fn>
    void WithMap(ETemplateKind kind, Fn&& fn) const;
    template <typename Item>
    void RefreshRows(ETemplateKind kind, const ConfigItemMap<Item>& map);
    template <typename Item>
    void InsertNew(ETemplateKind kind, ConfigItemMap<Item>& map, int32_t id, std::unique_ptr<Item> item);
    template <typename Item>
    bool EraseItem(ETemplateKind kind, ConfigItemMap<Item>& map, const CConfigItem* item);
    void SetNewItemDefaults(CConfigItem& item) const;
    CConfigItem* ItemAtMark(ETemplateKind kind) const;
    bool HasSelection(ETemplateKind kind) const;
    void ClearEditor(ETemplateKind kind);
    void StartRename(ETemplateKind kind);
    void ShowKindPage(ETemplateKind kind, CConfigItem* item);
    KindSlot& Slot(ETemplateKind kind) { return m_slots[static_cast<std::size_t>(kind)]; }
    const KindSlot& Slot(ETemplateKind kind) const { return m_slots[static_cast<std::size_t>(kind)]; }

    IHeaderBand& m_header;
    IMessageBoxes& m_boxes;
    IPopupMenus& m_menus;
    const IEnv& m_env;
    std::function<void()> m_setModified;
    IOutlookBar* m_pOutlook = nullptr;
    std::array<KindSlot, kTemplateKindCount> m_slots{};
    ITreeView* m_pTree = nullptr;
    ITemplateEditorPage* m_pReportPage = nullptr;
    std::array<TreeItem, kCategoryNodeCount> m_categoryNodes{};
    CConfiguration* m_pConfiguration = nullptr;
    ImportRunner m_importRunner;
    // Report data tree.
    CReportConfigItem* ReportItemOf(TreeItem node) const;
    void ShowReportDataNode(TreeItem node);
    void StartReportRename(TreeItem node);
    void AppendReportNode(CReportConfigItem* item);
    std::function<TreeItem(Point)> m_reportHitTest;
};

}  // namespace gui
