#pragma once

// The report editor page's decisions: one report (a document) shown as its
// layout and Active Directory server combos, its appliance entries, the
// report data items of the selected entry and its deliveries; the Add,
// Create and Remove actions of the three lists, Copy and Paste of an entry,
// their context menus, the jump to an item's editor, the Del key and the
// report checks that Schedule and Run Now make first.
//
// Every change goes straight into the items of the configuration the main
// dialog owns and moves the use counts with it; `setModified` enables Save.
// The page holds one copied appliance entry of its own (`m_pCopiedSource`),
// which keeps the use counts of what it refers to until a new copy replaces
// it or the page goes. Window thread only.

#include "core/Configuration.h"
#include "gui/logic/MainDialogLayout.h"
#include "gui/logic/PanePorts.h"
#include "gui/logic/Ports.h"
#include "gui/logic/Services.h"
#include "gui/logic/Texts.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gui {

// Row images of the page's lists (indexes of the 16 x 16 strip).
inline constexpr int kImageEmptySource = 0;
inline constexpr int kImageApplianceSource = 39;
inline constexpr int kImageConsolidationSource = 40;
int SourceImage(const CDocumentSourceNode& node);
// -1 for a category outside 0 to 10.
int ReportDataImage(int32_t category);

// Item bitmaps of the menus.
inline constexpr int kBitmapAppliance = 166;
inline constexpr int kBitmapConsolidation = 167;
inline constexpr int kBitmapDeliveryFolder = 168;
inline constexpr int kBitmapDeliveryEmail = 169;
// 0 for a category outside 0 to 10.
int ReportDataBitmap(int32_t category);
// The fifteen menu bitmaps the page loads, in the page's order.
inline constexpr int kMenuBitmaps[15] = {166, 167, 160, 179, 165, 161, 172, 162, 164, 189, 163, 190, 171, 168, 169};

// The category of the Application Usage and Risk report.
inline constexpr int32_t kRiskReportCategory = 6;
// The entry holds a report data list of exactly one item, of category 6.
bool IsRiskReportOnly(const CDocumentSourceNode& node);

// The checks before a report is scheduled or run, in their order: the text
// of the first that fails, nullopt when the report may go on.
std::optional<ETextId> CheckReport(const CDocumentConfigItem* report);

// Where the page's controls go for a client area of `width` x `height`.
// Labels, combos, buttons and the progress bar keep their own heights.
struct ReportEditorPlacement {
    Rect content;          // group box "Content"
    Rect appliancesBand;   // band and label of the Appliances list
    Rect appliancesLabel;
    Rect appliancesAdd;
    Rect appliancesRemove;
    Rect appliances;
    Rect reportDataBand;
    Rect reportDataLabel;
    Rect reportDataAdd;
    Rect reportDataRemove;
    Rect reportData;
    Rect layoutLabel;      // top only; the label keeps its height
    Rect layoutCombo;
    Rect adServerLabel;
    Rect adServerCombo;
    Rect deliveriesBand;
    Rect deliveriesLabel;
    Rect deliveriesAdd;
    Rect deliveriesRemove;
    Rect deliveries;
    Rect schedule;
    Rect runNow;
    Rect progress;
};
struct ReportEditorOwnHeights {
    int layoutLabel = 13;
    int layoutCombo = 21;
    int adServerLabel = 13;
    int adServerCombo = 21;
    int button = 23;
    int progress = 23;
    // The wider of the two labels' own widths: the combos start right of it
    // where a quarter of the width would cut a label off.
    int labelWidth = 0;
};
// The delivery list keeps two rows of the toolkit's list where the page
// allows it.
inline constexpr int kMinDeliveryListHeight = 48;
ReportEditorPlacement PlaceReportEditor(int width, int height, const ReportEditorOwnHeights& own);

// What a menu entry does: the command ids of one menu map to an action and
// the item it acts on. The table is built with the menu, so that "Add" and
// "Change Appliance" entries never share an id, however many items there are.
enum class EEditorAction { Paste, Copy, Remove, Add, ChangeAppliance };
struct EditorCommand {
    EEditorAction action = EEditorAction::Remove;
    CConfigItem* item = nullptr;
    bool operator==(const EditorCommand&) const = default;
};
struct EditorMenu {
    MenuModel model;
    std::map<int, EditorCommand> commands;
};

// The three lists of the page.
enum class EEditorList { Appliances, ReportData, Deliveries };

// The page's controls; the list images are the lists' own.
struct ReportEditorControls {
    IComboBox& layout;
    IComboBox& adServer;
    IListView& appliances;
    IListImages& applianceImages;
    IListView& reportData;
    IListImages& reportDataImages;
    IListView& deliveries;
    IListImages& deliveryImages;
    IHeaderBand& reportDataLabel;  // "Data for Appliance:", then the entry's name
};

class CReportEditorLogic final {
public:
    // `showConfigItem` brings an item into its editor (the main dialog's
    // ShowConfigItem); `setModified` enables Save.
    CReportEditorLogic(ReportEditorControls controls, IMessageBoxes& boxes, IPopupMenus& menus, const IEnv& env,
                       std::function<void()> setModified, std::function<void(CConfigItem*)> showConfigItem);
    ~CReportEditorLogic();
    CReportEditorLogic(const CReportEditorLogic&) = delete;
    CReportEditorLogic& operator=(const CReportEditorLogic&) = delete;

    // What Schedule and Run Now do with a report that passed the checks;
    // until they are set the two buttons make the checks and stop there.
    void SetScheduleHandler(std::function<void(CDocumentConfigItem& report)> handler) {
        m_schedule = std::move(handler);
    }
    void SetRunNowHandler(std::function<void(CDocumentConfigItem& report)> handler) { m_runNow = std::move(handler); }
    // Whether the configuration has unsaved changes, and Save (true when the
    // store was written): a schedule runs the saved configuration, so
    // Schedule asks to save first.
    void SetSaveHooks(std::function<bool()> unsaved, std::function<bool()> save) {
        m_unsaved = std::move(unsaved);
        m_save = std::move(save);
    }

    // Remembers the configuration and fills both combos. Another
    // configuration (null too) first drops the copied entry and the report
    // shown; the main dialog sets null before its configuration goes.
    void SetConfiguration(CConfiguration* configuration);
    CConfiguration* GetConfiguration() const { return m_pConfiguration; }
    // Shows `report` (null: nothing to show; the lists are emptied).
    void LoadDocument(CDocumentConfigItem* report);
    CDocumentConfigItem* GetDocument() const { return m_pDocument; }

    void RefreshApplianceList();  // ends with RefreshReportDataList
    void RefreshReportDataList();
    void RefreshDeliveryList();

    // The three checks with their error box; true when the report may go on.
    bool CheckReportWithMessage();
    // "Sche&dule" and "&Run Now".
    void OnSchedule();
    void OnRunNow();

    // Notifications of the controls.
    void OnLayoutSelChange();
    void OnADServerSelChange();
    void OnApplianceItemChanged(int row, unsigned oldState, unsigned newState);
    // A double-click on `row` (-1: beside the rows).
    void OnDoubleClick(EEditorList list, int row);
    void OnKeyDown(EEditorList list, int key);
    // A right click at `screen`.
    void OnRightClick(EEditorList list, Point screen);
    // The Add icon; the popup opens at `below` (the icon's bottom-left corner).
    void OnAddClicked(EEditorList list, Point below);
    void OnRemoveClicked(EEditorList list);

    // The actions of the icons and menus.
    void CreateAppliance();
    void CreateReportData();
    void CreateDelivery();
    void RemoveSource();
    void RemoveReportData();
    void RemoveDelivery();
    void CopySource();
    void PasteSource();

    // The menus as they stand now.
    EditorMenu AddSourcePopup() const;
    std::optional<EditorMenu> AddReportDataPopup() const;  // nullopt: no popup
    std::optional<EditorMenu> AddDeliveryPopup() const;
    EditorMenu ApplianceContextMenu() const;
    EditorMenu ReportDataContextMenu() const;
    EditorMenu DeliveryContextMenu() const;

    const CDocumentSourceNode* GetCopiedSource() const { return m_pCopiedSource.get(); }

private:
    struct Candidate {
        CConfigItem* item;
        int k;  // running index over appliances, then groups
    };
    IListView& List(EEditorList list) const;
    bool HasSelection(const IListView& list) const { return list.GetNextSelected(-1) >= 0; }
    CDocumentSourceNode* SourceAtMark() const;
    CDocumentSourceNode* FirstSelectedSource() const;
    bool HoldsSource(const CConfigItem* item) const;
    bool HoldsReportData(const CConfigItem* item) const;
    bool HoldsDelivery(const CConfigItem* item) const;
    bool SingleRiskSource() const;
    bool RiskReportOffered() const;
    std::vector<Candidate> SourceCandidates() const;
    void AppendReportDataEntries(std::vector<MenuEntry>& entries, std::map<int, EditorCommand>& commands) const;
    void AppendDeliveryEntries(std::vector<MenuEntry>& entries, std::map<int, EditorCommand>& commands) const;
    void AddSource(CConfigItem* item);
    void ChangeSource(CConfigItem* item);
    void AddReportDataToMark(CConfigItem* item);
    void AddDeliveryItem(CConfigItem* item);
    void SelectSourceRow(const CConfigItem* item, bool fromLast);
    void SelectRow(IListView& list, int row);
    void ShowReportDataOf(int row);
    void Modified();
    void AskAndRemove(EEditorList list);

    ReportEditorControls m_controls;
    IMessageBoxes& m_boxes;
    IPopupMenus& m_menus;
    const IEnv& m_env;
    std::function<void()> m_setModified;
    std::function<void(CConfigItem*)> m_showConfigItem;
    std::function<void(CDocumentConfigItem&)> m_schedule;
    std::function<void(CDocumentConfigItem&)> m_runNow;
    std::function<bool()> m_unsaved;
    std::function<bool()> m_save;
    CConfiguration* m_pConfiguration = nullptr;
    CDocumentConfigItem* m_pDocument = nullptr;
    std::unique_ptr<CDocumentSourceNode> m_pCopiedSource;
};

// The smallest id from `lowest` on that no item of `map` uses.
template <typename Item>
int32_t NextFreeId(const ConfigItemMap<Item>& map, int32_t lowest = 0) {
    int32_t id = lowest;
    for (auto it = map.lower_bound(lowest); it != map.end() && it->first == id; ++it) ++id;
    return id;
}

// Combo boxes that keep their entries in the order a sorted Win32 combo
// does: by text, ignoring case. Where `text` goes among the entries.
int SortedComboPosition(const IComboBox& combo, const std::string& text);

}  // namespace gui
