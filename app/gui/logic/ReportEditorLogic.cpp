/*
 * Lays out and drives the report editor: it shows a report's source entries, the report data of
 * the marked entry and the deliveries in three lists, and turns menus, buttons and keys into
 * changes of the report. List rows and combo entries carry raw pointers to these objects, so a
 * change goes into the report first and the list is then rewritten from it. SetConfiguration fills
 * the combos and must come before LoadDocument, which selects in them. A menu is built together
 * with a map from command id to action, and the id chosen is looked up in that same map.
 */
#include "gui/logic/ReportEditorLogic.h"
#include "gui/logic/InputLimits.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <tuple>

namespace gui {

namespace {

// By category 0 to 10.
constexpr std::array<int, 11> kReportDataImages{26, 10, 2, 14, 22, 18, 30, 6, 34, 42, 44};
// Has one entry per category like the image table above, so a new category needs a number in both,
// and a place in the menu order below if it is to be offered.
constexpr std::array<int, 11> kReportDataBitmaps{165, 160, 161, 162, 164, 163, 171, 172, 190, 179, 189};
// The order of the categories in the Add menus; a separator follows each of
// them but the last when it had entries (category 6 rides with category 1).
constexpr std::array<int32_t, 10> kMenuCategoryOrder{1, 0, 2, 7, 3, 4, 10, 5, 8, 9};

// Rows and combo entries keep their object as a plain number. A null pointer becomes 0, which the
// "none" entry of the server combo relies on.
std::intptr_t DataOf(const void* item) { return reinterpret_cast<std::intptr_t>(item); }
// Undoes DataOf without any check, so the caller must know what the list holds: source nodes in
// the appliance list, configuration items in the other two. Reading a report or delivery row as
// CConfigItem relies on that base lying at the start of the object.
template <typename T>
T* As(std::intptr_t data) {
    return reinterpret_cast<T*>(data);
}

std::string Str(ETextId id) { return std::string(Text(id)); }

// Replaces the first "%s" by hand instead of using a printf call, so a percent sign inside the
// description is copied as it stands. A format without "%s" comes back unchanged.
std::string Format(ETextId format, const std::string& description) {
    std::string text = Str(format);
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, description);
    return text;
}

// Id 0 is for entries that merely tell something, such as the grayed hints; Chosen treats it as no
// choice.
MenuEntry Command(int id, const std::string& text, bool grayed, int bitmap = 0) {
    MenuEntry entry;
    entry.id = id;
    entry.text = text;
    entry.grayed = grayed;
    entry.bitmapId = bitmap;
    return entry;
}

MenuEntry Separator() {
    MenuEntry entry;
    entry.separator = true;
    return entry;
}

// Gets no command id of its own, as it merely opens its submenu. The entries are taken by value,
// so callers move their vector in and must not read it afterwards.
MenuEntry Popup(ETextId text, std::vector<MenuEntry> entries, bool grayed = false) {
    MenuEntry entry;
    entry.text = Str(text);
    entry.grayed = grayed;
    entry.submenu = std::move(entries);
    return entry;
}

// The appliance wins when it is set, otherwise the consolidation is returned, which is null for a
// node with neither. Callers have to allow for that null.
CConfigItem* SourceItem(const CDocumentSourceNode& node) {
    if (node.GetAppliance() != nullptr) return node.GetAppliance();
    return node.GetConsolidation();
}

// Copies the text, so the result stays valid when the item is renamed or removed. A null item
// gives an empty text.
std::string DescriptionOf(const CConfigItem* item) { return item != nullptr ? item->GetDescription().CStr() : ""; }

// A description as a menu entry's text: "&" marks a mnemonic there, so a
// description's own "&" ("URL Categories & Websites") is doubled.
std::string MenuText(const CConfigItem* item) {
    // "A & B" becomes "A && B", which a menu draws as a single "&". List rows and labels use
    // DescriptionOf instead, without the doubling.
    std::string text;
    for (const char c : DescriptionOf(item)) {
        if (c == '&') text += '&';
        text += c;
    }
    return text;
}

// Compares byte by byte, so in UTF-8 text the characters beyond ASCII are ordered by their bytes.
// When one text begins with the other the shorter comes first: "abc" against "ABCD" gives -1.
int CompareNoCase(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which bytes above 127 would be where char is signed.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Rewrites `list` in place: row i overwritten or inserted, surplus rows deleted.
template <typename Rows, typename Describe>
void RewriteRows(IListView& list, IListImages& images, const Rows& rows, Describe describe) {
    // The count is taken before any row is inserted, so it separates old rows, which are
    // overwritten, from new ones. Overwriting keeps the selection and scroll position that
    // clearing the list would lose, but the data of a selected row may then name another object.
    const int n = list.GetItemCount();
    int i = 0;
    for (const auto& row : rows) {
        const auto [text, image, data] = describe(row);
        if (i < n) {
            list.SetItemText(i, 0, text);
            list.SetItemData(i, data);
        } else {
            list.InsertItem(i, text, data);
        }
        images.SetItemImage(i, image);
        ++i;
    }
    // Deletes at the fixed index i because the rows below move up after a deletion. With 5 old
    // rows and 3 new ones, i is 3 and row 3 is deleted twice.
    for (int row = i; row < n; ++row) list.DeleteItem(i);
}

}  // namespace

// An entry without report data gets the empty image whatever its source is, so the image has to be
// refreshed when the first report data is added or the last removed.
int SourceImage(const CDocumentSourceNode& node) {
    const auto* reports = node.GetReports();
    if (reports == nullptr || reports->empty()) return kImageEmptySource;
    return node.GetAppliance() != nullptr ? kImageApplianceSource : kImageConsolidationSource;
}

// A category outside the table gives -1: 10 still gives 44, while 11 and negative numbers give -1.
int ReportDataImage(int32_t category) {
    if (category < 0 || category >= static_cast<int32_t>(kReportDataImages.size())) return -1;
    return kReportDataImages[static_cast<std::size_t>(category)];
}

// Unlike the image lookup, an unknown category gives 0 here, the same number that Command uses
// when no bitmap is passed.
int ReportDataBitmap(int32_t category) {
    if (category < 0 || category >= static_cast<int32_t>(kReportDataBitmaps.size())) return 0;
    return kReportDataBitmaps[static_cast<std::size_t>(category)];
}

// True for exactly one report data item of the risk category; a node with that item and a second
// one does not count. The menus and Paste use this to keep such an entry alone in its report.
bool IsRiskReportOnly(const CDocumentSourceNode& node) {
    const auto* reports = node.GetReports();
    return reports != nullptr && reports->size() == 1 && reports->front() != nullptr &&
           reports->front()->GetCategory() == kRiskReportCategory;
}

// Returns the text of the first thing that is lacking, or nullopt when the report can run. The
// order report data, layout, delivery decides which message is shown when several are absent.
std::optional<ETextId> CheckReport(const CDocumentConfigItem* report) {
    bool hasData = false;
    if (report != nullptr && report->GetSourceNodes() != nullptr) {
        for (const auto& node : *report->GetSourceNodes()) {
            const auto* reports = node->GetReports();
            // One source entry with report data is enough; other entries may be empty.
            if (reports != nullptr && !reports->empty()) hasData = true;
        }
    }
    // This also catches a null report, since hasData then stays false. The lines below may
    // therefore use the pointer without a test of their own.
    if (!hasData) return ETextId::ReportConfigurationEmpty;
    if (report->GetCustomization() == nullptr) return ETextId::ReportNoLayout;
    const auto* deliveries = report->GetDeliveries();
    if (deliveries == nullptr || deliveries->empty()) return ETextId::ReportNoDelivery;
    return std::nullopt;
}

// Works out the rectangles from the client size and the measured control heights alone and moves
// no window. The content area ends at m; layout combo, server combo, delivery band, delivery list
// and buttons follow below it, so a change to one vertical distance has to be carried into `below`
// as well.
ReportEditorPlacement PlaceReportEditor(int w, int h, const ReportEditorOwnHeights& own) {
    // The upper half, unless the controls below the middle would leave the
    // delivery list less than two rows: then the middle moves up.
    const int comboStep = std::max(44, 12 + own.layoutCombo + 4);
    // Adds up what lies between m and the bottom edge: the step to the server combo, that combo, a
    // gap of 16, the band of 20, the least list height and 38 for the button row. With m no
    // greater than h - below, the list from d + 20 to h - 38 keeps at least
    // kMinDeliveryListHeight.
    const int below = comboStep + own.adServerCombo + 16 + 20 + kMinDeliveryListHeight + 38;
    // The outer max stops m at 0 in a window too short for all this; the delivery list then gets
    // less than its least height.
    const int m = std::max(0, std::min(h / 2, h - below));
    // The combos start after a quarter of the width, or further right when the labels need it:
    // with w 400 and a label width of 120, q is 126 instead of 100. A label width of 0 leaves the
    // quarter.
    const int q = std::max(w / 4, own.labelWidth > 0 ? own.labelWidth + 6 : 0);
    const int half = w / 2;
    auto icon = [](int left, int top) { return Rect{left, top, left + 16, top + 16}; };
    ReportEditorPlacement p;
    p.content = {0, 0, w, m};
    p.appliancesBand = {6, 20, half - 4, 40};
    p.appliancesLabel = {9, 23, half - 6, 38};
    p.appliancesAdd = icon(half - 40, 22);
    p.appliancesRemove = icon(half - 22, 22);
    p.appliances = {6, 40, half - 3, m - 5};
    p.reportDataBand = {half + 5, 20, w - 7, 40};
    p.reportDataLabel = {half + 8, 23, w - 9, 38};
    p.reportDataAdd = icon(w - 43, 22);
    p.reportDataRemove = icon(w - 25, 22);
    p.reportData = {half + 5, 40, w - 6, m - 5};
    // Each label sits in the middle of its combo's height (4 pixels below
    // the top of a 21 pixel combo); a combo taller than that pushes the
    // next one down rather than overlapping it.
    const auto besideCombo = [](int comboTop, int comboHeight, int labelHeight) {
        return comboTop + (comboHeight - labelHeight) / 2;
    };
    // With a layout combo of 21 pixels the server combo starts 44 below m, as 12 + 21 + 4 is just
    // 37. A layout combo of 40 pixels raises the step to 56, which keeps 4 pixels between the two.
    const int layoutTop = m + 12;
    const int serverTop = m + comboStep;
    const int layoutLabelTop = besideCombo(layoutTop, own.layoutCombo, own.layoutLabel);
    const int serverLabelTop = besideCombo(serverTop, own.adServerCombo, own.adServerLabel);
    p.layoutLabel = {0, layoutLabelTop, q, layoutLabelTop + own.layoutLabel};
    p.layoutCombo = {q, layoutTop, w - 5, layoutTop + own.layoutCombo};
    p.adServerLabel = {0, serverLabelTop, q, serverLabelTop + own.adServerLabel};
    p.adServerCombo = {q, serverTop, w - 5, serverTop + own.adServerCombo};
    // The top of the delivery band, 16 pixels below the server combo; the band, its label, its
    // icons and the list are placed from here.
    const int d = serverTop + 16 + own.adServerCombo;
    p.deliveriesBand = {0, d, w - 1, d + 20};
    p.deliveriesLabel = {3, d + 3, w - 3, d + 18};
    p.deliveriesAdd = icon(w - 37, d + 2);
    p.deliveriesRemove = icon(w - 19, d + 2);
    p.deliveries = {0, d + 20, w, h - 38};
    p.schedule = {0, h - 1 - own.button, half - 4, h - 1};
    p.runNow = {half + 5, h - 1 - own.button, w - 1, h - 1};
    // The progress bar takes the left, top and width of the Run Now button and differs just in its
    // height, so the two share one place.
    p.progress = {half + 5, p.runNow.top, w - 1, p.runNow.top + own.progress};
    return p;
}

// Finds the place before the first entry that sorts after the text, so equal texts go behind those
// already there, and an empty combo gives 0. The combo must already be in this order, which holds
// while entries are inserted at the position returned here.
int SortedComboPosition(const IComboBox& combo, const std::string& text) {
    const int n = combo.GetCount();
    for (int i = 0; i < n; ++i) {
        if (CompareNoCase(combo.GetLBText(i), text) > 0) return i;
    }
    return n;
}

// Just stores what it is given; the controls stay untouched until SetConfiguration and
// LoadDocument run. Both callbacks may be empty functions, as they are tested before they are
// called.
CReportEditorLogic::CReportEditorLogic(ReportEditorControls controls, IMessageBoxes& boxes, IPopupMenus& menus,
                                       const IEnv& env, std::function<void()> setModified,
                                       std::function<void(CConfigItem*)> showConfigItem)
    : m_controls(controls),
      m_boxes(boxes),
      m_menus(menus),
      m_env(env),
      m_setModified(std::move(setModified)),
      m_showConfigItem(std::move(showConfigItem)) {}

// An entry still held for pasting is destroyed here and gives its reference counts back, so the
// configuration it points into must still be alive, unless SetConfiguration has dropped the copy
// before.
CReportEditorLogic::~CReportEditorLogic() = default;

// The delivery list is returned after the switch, so there is a result for a value outside the
// enumeration too.
IListView& CReportEditorLogic::List(EEditorList list) const {
    switch (list) {
    case EEditorList::Appliances: return m_controls.appliances;
    case EEditorList::ReportData: return m_controls.reportData;
    case EEditorList::Deliveries: break;
    }
    return m_controls.deliveries;
}

void CReportEditorLogic::Modified() {
    if (m_setModified) m_setModified();
}

// ---- combos, loading and the refreshes

void CReportEditorLogic::SetConfiguration(CConfiguration* configuration) {
    // Passing the same configuration again keeps the copied entry and the report shown but still
    // refills both combos. The refill selects nothing; LoadDocument does that and has to follow.
    if (configuration != m_pConfiguration) {
        // The copied entry and the report shown belong to the configuration
        // that goes: the copy gives its counts back while its items live.
        m_pCopiedSource.reset();
        LoadDocument(nullptr);
    }
    m_pConfiguration = configuration;
    IComboBox& layout = m_controls.layout;
    IComboBox& server = m_controls.adServer;
    layout.ResetContent();
    server.ResetContent();
    // Without a configuration both combos stay empty; the server combo does not even get its
    // "none" entry.
    if (configuration == nullptr) return;
    for (const auto& [id, item] : configuration->m_layouts) {
        const std::string text = item->GetDescription().CStr();
        // InsertString is given the sorted place, and its return value is the index under which
        // the item pointer is stored.
        const int at = layout.InsertString(SortedComboPosition(layout, text), text);
        layout.SetItemData(at, DataOf(item.get()));
    }
    const std::string none = Str(ETextId::NoneEntry);
    // The "none" entry is sorted in among the servers and carries 0. A report without a server is
    // found by that 0 in LoadDocument, and choosing the entry hands a null server to the report.
    server.SetItemData(server.InsertString(SortedComboPosition(server, none), none), 0);
    for (const auto& [id, item] : configuration->m_adServers) {
        const std::string text = item->GetDescription().CStr();
        const int at = server.InsertString(SortedComboPosition(server, text), text);
        server.SetItemData(at, DataOf(item.get()));
    }
}

namespace {
// The entry holding `data`; the text would mix up descriptions that differ
// only in case or where one begins with the other.
int FindByData(const IComboBox& combo, std::intptr_t data) {
    // Returns -1 when nothing matches, which the callers pass on to SetCurSel as no selection.
    for (int i = 0; i < combo.GetCount(); ++i) {
        if (combo.GetItemData(i) == data) return i;
    }
    return -1;
}
}  // namespace

// Shows another report, or empties the three lists for null while the combos and the label keep
// what they show. It can be called again for the same report and does not mark anything as
// modified.
void CReportEditorLogic::LoadDocument(CDocumentConfigItem* report) {
    // Has to be set before the refreshes below, because they read the report from this member.
    m_pDocument = report;
    if (report == nullptr) {
        m_controls.appliances.DeleteAllItems();
        m_controls.reportData.DeleteAllItems();
        m_controls.deliveries.DeleteAllItems();
        return;
    }
    m_controls.layout.SetCurSel(
        report->GetCustomization() != nullptr ? FindByData(m_controls.layout, DataOf(report->GetCustomization())) : -1);
    // A null server becomes 0 and so selects the "none" entry. The layout combo has no such entry,
    // so a report without a layout leaves it without a selection.
    m_controls.adServer.SetCurSel(FindByData(m_controls.adServer, DataOf(report->GetADServer())));
    RefreshApplianceList();
    SelectRow(m_controls.appliances, 0);
    // A row 0 that stayed selected from the report shown before notifies
    // nothing: the label names this report's first entry, or none.
    const auto* first = m_controls.appliances.GetItemCount() > 0
                            ? As<CDocumentSourceNode>(m_controls.appliances.GetItemData(0))
                            : nullptr;
    m_controls.reportDataLabel.SetText(first != nullptr
                                           ? Format(ETextId::DataForFormat, DescriptionOf(SourceItem(*first)))
                                           : Str(ETextId::LabelDataForAppliance));
    // RefreshApplianceList has already filled this list, but from the mark as it was then.
    // SelectRow may have moved the mark to row 0 since, and a row that was selected before sends
    // no notification to refill the list.
    RefreshReportDataList();
    SelectRow(m_controls.reportData, 0);
    RefreshDeliveryList();
    SelectRow(m_controls.deliveries, 0);
}

// Sets the selected state and the mark, because both are read later: HasSelection guards many
// actions, while SourceAtMark and the removals go by the mark. A row out of range, such as row 0
// of an empty list, is ignored.
void CReportEditorLogic::SelectRow(IListView& list, int row) {
    if (row < 0 || row >= list.GetItemCount()) return;
    list.SetItemState(row, kListItemSelected, kListItemSelected);
    list.SetSelectionMark(row);
}

// Rewrites the source entries from the report and then the report data of the marked one. It must
// run right after a node is removed, because until then a row still holds the pointer to it.
void CReportEditorLogic::RefreshApplianceList() {
    IListView& list = m_controls.appliances;
    const auto* sources = m_pDocument != nullptr ? m_pDocument->GetSourceNodes() : nullptr;
    if (sources == nullptr) {
        list.DeleteAllItems();
        return;
    }
    RewriteRows(list, m_controls.applianceImages, *sources, [](const std::unique_ptr<CDocumentSourceNode>& node) {
        return std::tuple{DescriptionOf(SourceItem(*node)), SourceImage(*node), DataOf(node.get())};
    });
    // A row rewritten in place stays selected without a notification: the
    // label names the entry it shows now (after a removal or a change).
    const int mark = list.GetSelectionMark();
    // The mark may lie behind the last row once rows were deleted, and a marked row need not be
    // selected, so both are tested before the label is changed.
    if (mark >= 0 && mark < list.GetItemCount() && list.GetItemState(mark, kListItemSelected) != 0) {
        if (const auto* node = As<CDocumentSourceNode>(list.GetItemData(mark))) {
            m_controls.reportDataLabel.SetText(Format(ETextId::DataForFormat, DescriptionOf(SourceItem(*node))));
        }
    }
    RefreshReportDataList();
}

// Goes by the mark and does not ask whether that row is selected, so actions that need a selection
// test HasSelection first. The node is borrowed from the report and is gone after
// RemoveSourceNode.
CDocumentSourceNode* CReportEditorLogic::SourceAtMark() const {
    const IListView& list = m_controls.appliances;
    const int mark = list.GetSelectionMark();
    if (mark < 0 || mark >= list.GetItemCount()) return nullptr;
    return As<CDocumentSourceNode>(list.GetItemData(mark));
}

// Goes by the selected state instead of the mark. The search starts after row -1, so row 0 is
// included; without a selection the result is null.
CDocumentSourceNode* CReportEditorLogic::FirstSelectedSource() const {
    const int row = m_controls.appliances.GetNextSelected(-1);
    return row >= 0 ? As<CDocumentSourceNode>(m_controls.appliances.GetItemData(row)) : nullptr;
}

// Shows the report data of the entry at the mark, rewriting the rows so that a selection in the
// list survives. No marked entry, or one without a report list, empties it.
void CReportEditorLogic::RefreshReportDataList() {
    IListView& list = m_controls.reportData;
    const CDocumentSourceNode* node = SourceAtMark();
    const auto* reports = node != nullptr ? node->GetReports() : nullptr;
    if (reports == nullptr) {
        list.DeleteAllItems();
        return;
    }
    RewriteRows(list, m_controls.reportDataImages, *reports, [](CReportConfigItem* item) {
        return std::tuple{DescriptionOf(item), ReportDataImage(item->GetCategory()), DataOf(item)};
    });
}

void CReportEditorLogic::RefreshDeliveryList() {
    IListView& list = m_controls.deliveries;
    const auto* deliveries = m_pDocument != nullptr ? m_pDocument->GetDeliveries() : nullptr;
    if (deliveries == nullptr) {
        list.DeleteAllItems();
        return;
    }
    RewriteRows(list, m_controls.deliveryImages, *deliveries, [](CDeliveryConfigItem* item) {
        // Type 1 gets image 37 and any other type 38.
        return std::tuple{DescriptionOf(item), item->GetType() == 1 ? 37 : 38, DataOf(item)};
    });
}

// Takes the row from the notification and not from the mark, since SelectRow sets the state before
// the mark and a notification sent in between would still find the old one. The caller must pass
// an existing row.
void CReportEditorLogic::ShowReportDataOf(int row) {
    const auto* node = As<CDocumentSourceNode>(m_controls.appliances.GetItemData(row));
    IListView& list = m_controls.reportData;
    // Cleared instead of rewritten: these rows belong to another entry, so a selection left from
    // the previous one would have no meaning.
    list.DeleteAllItems();
    if (node == nullptr) return;
    m_controls.reportDataLabel.SetText(Format(ETextId::DataForFormat, DescriptionOf(SourceItem(*node))));
    if (node->GetReports() == nullptr) return;
    int i = 0;
    for (CReportConfigItem* item : *node->GetReports()) {
        list.InsertItem(i, DescriptionOf(item), DataOf(item));
        m_controls.reportDataImages.SetItemImage(i, ReportDataImage(item->GetCategory()));
        ++i;
    }
}

// ---- notifications

void CReportEditorLogic::OnLayoutSelChange() {
    // Nothing to change without a report; the combo may still hold the layouts of the
    // configuration then.
    if (m_pDocument == nullptr) return;
    const int sel = m_controls.layout.GetCurSel();
    auto* layout = sel >= 0 ? As<CCustomizationConfigItem>(m_controls.layout.GetItemData(sel)) : nullptr;
    // The same layout again is released and counted again: its count stays.
    if (layout != nullptr) m_pDocument->SetCustomization(layout);
    Modified();
}

void CReportEditorLogic::OnADServerSelChange() {
    if (m_pDocument == nullptr) return;
    const int sel = m_controls.adServer.GetCurSel();
    if (sel < 0) return;
    // The "none" entry carries 0 and so arrives as a null pointer, which takes the server away
    // from the report.
    m_pDocument->SetADServer(As<CADServerConfigItem>(m_controls.adServer.GetItemData(sel)));
    Modified();
}

void CReportEditorLogic::OnApplianceItemChanged(int row, unsigned oldState, unsigned newState) {
    // Only a change of the selection matters; a row that merely takes the
    // focus must not empty the list of the selected entry.
    if (((oldState ^ newState) & kListItemSelected) == 0) return;
    // When the selection moves from one entry to another, the entry that loses it empties the list
    // and the one that gains it fills the list again through ShowReportDataOf.
    if ((newState & kListItemSelected) == 0) {
        m_controls.reportData.DeleteAllItems();
        return;
    }
    ShowReportDataOf(row);
}

// A click beside the rows comes with a row out of range and is ignored. Appliance rows hold source
// nodes, so the appliance or consolidation is taken out of the node first; the other two lists
// hold the item itself. Items of the document type are not passed on.
void CReportEditorLogic::OnDoubleClick(EEditorList which, int row) {
    IListView& list = List(which);
    if (row < 0 || row >= list.GetItemCount()) return;
    CConfigItem* item = nullptr;
    if (which == EEditorList::Appliances) {
        if (const auto* node = As<CDocumentSourceNode>(list.GetItemData(row))) item = SourceItem(*node);
    } else {
        item = As<CConfigItem>(list.GetItemData(row));
    }
    if (item == nullptr || item->GetTypeCode() == kConfigTypeDocument || !m_showConfigItem) return;
    m_showConfigItem(item);
}

void CReportEditorLogic::AskAndRemove(EEditorList list) {
    const EMsgAnswer answer =
        m_boxes.Show({Str(ETextId::QuestionDeleteItem), Str(ETextId::Caption), EMsgButtons::YesNo, EMsgIcon::Question});
    if (answer == EMsgAnswer::Yes) OnRemoveClicked(list);
}

void CReportEditorLogic::OnKeyDown(EEditorList list, int key) {
    // Asked also with no row selected; the removal then does nothing.
    if (key == kKeyDelete) AskAndRemove(list);
}

// Removes without a question; AskAndRemove puts the question first and then comes here.
void CReportEditorLogic::OnRemoveClicked(EEditorList list) {
    switch (list) {
    case EEditorList::Appliances: RemoveSource(); break;
    case EEditorList::ReportData: RemoveReportData(); break;
    case EEditorList::Deliveries: RemoveDelivery(); break;
    }
}

// ---- report checks, Schedule and Run Now

bool CReportEditorLogic::CheckReportWithMessage() {
    // Shows the message for the first failed check. A true result also means that m_pDocument is
    // not null, which OnSchedule and OnRunNow rely on when they dereference it.
    const auto failed = CheckReport(m_pDocument);
    if (!failed) return true;
    m_boxes.Show({Str(*failed), Str(ETextId::Caption), EMsgButtons::Ok, EMsgIcon::Error});
    return false;
}

void CReportEditorLogic::OnSchedule() {
    if (!CheckReportWithMessage()) return;
    // A task for a report that is not in the store would run nothing.
    if (m_unsaved && m_unsaved()) {
        // Going on needs the answer Yes, a save callback and a save that succeeds; anything else
        // ends here without scheduling. Without an m_unsaved callback the report counts as saved
        // and nothing is asked.
        const EMsgAnswer answer = m_boxes.Show({Str(ETextId::QuestionSaveBeforeSchedule), Str(ETextId::Caption),
                                                EMsgButtons::YesNo, EMsgIcon::Question});
        if (answer != EMsgAnswer::Yes || !m_save || !m_save()) return;
    }
    if (m_schedule) m_schedule(*m_pDocument);
}

// Needs the same checks as scheduling but does not ask to save: the report is handed over as it
// stands in the editor.
void CReportEditorLogic::OnRunNow() {
    if (!CheckReportWithMessage()) return;
    if (m_runNow) m_runNow(*m_pDocument);
}

// ---- what the report holds

bool CReportEditorLogic::HoldsSource(const CConfigItem* item) const {
    // Looks at the rows and not at the report, so the answer is right only after the list was
    // refreshed. The row's node is unwrapped, because the item to compare is its source.
    const IListView& list = m_controls.appliances;
    for (int row = 0; row < list.GetItemCount(); ++row) {
        const auto* node = As<CDocumentSourceNode>(list.GetItemData(row));
        if (node != nullptr && SourceItem(*node) == item) return true;
    }
    return false;
}

bool CReportEditorLogic::HoldsReportData(const CConfigItem* item) const {
    // The list shows the report data of one entry, so an item used under another source entry does
    // not count as held and can be added here too.
    const IListView& list = m_controls.reportData;
    for (int row = 0; row < list.GetItemCount(); ++row) {
        if (As<CConfigItem>(list.GetItemData(row)) == item) return true;
    }
    return false;
}

bool CReportEditorLogic::HoldsDelivery(const CConfigItem* item) const {
    // Compares pointers, so two deliveries with the same description are still told apart.
    const IListView& list = m_controls.deliveries;
    for (int row = 0; row < list.GetItemCount(); ++row) {
        if (As<CConfigItem>(list.GetItemData(row)) == item) return true;
    }
    return false;
}

// While this is true no further source can be added: both add menus show a grayed hint instead,
// and PasteSource returns early.
bool CReportEditorLogic::SingleRiskSource() const {
    const IListView& list = m_controls.appliances;
    if (list.GetItemCount() != 1) return false;
    const auto* node = As<CDocumentSourceNode>(list.GetItemData(0));
    return node != nullptr && IsRiskReportOnly(*node);
}

// A risk report has to be alone, so it is offered only while the entry shown has no report data,
// there is at most one source entry, and that source is not a consolidation. With no source entry
// at all it is offered.
bool CReportEditorLogic::RiskReportOffered() const {
    if (m_controls.reportData.GetItemCount() != 0) return false;
    const IListView& sources = m_controls.appliances;
    if (sources.GetItemCount() > 1) return false;
    if (sources.GetItemCount() == 0) return true;
    const auto* list = m_pDocument != nullptr ? m_pDocument->GetSourceNodes() : nullptr;
    if (list == nullptr || list->empty()) return true;
    const CConfigItem* first = SourceItem(*list->front());
    return first == nullptr || first->GetTypeCode() != kConfigTypeConsolidation;
}

// Numbers the appliances first and the consolidations after them in one run, before any are left
// out. With 2 appliances and 1 consolidation k is 0, 1 and 2, and a source already held leaves a
// gap without moving the numbers behind it.
std::vector<CReportEditorLogic::Candidate> CReportEditorLogic::SourceCandidates() const {
    std::vector<Candidate> candidates;
    if (m_pConfiguration == nullptr) return candidates;
    int k = 0;
    for (const auto& [id, item] : m_pConfiguration->m_appliances) candidates.push_back({item.get(), k++});
    for (const auto& [id, item] : m_pConfiguration->m_consolidations) candidates.push_back({item.get(), k++});
    return candidates;
}

// ---- menus

EditorMenu CReportEditorLogic::AddSourcePopup() const {
    // Builds the menu anew for each click, since the entries depend on what the report holds at
    // that moment.
    EditorMenu menu;
    if (SingleRiskSource()) {
        menu.model.entries.push_back(Command(0, Str(ETextId::AnotherItemHasRiskReport), true));
        return menu;
    }
    bool separated = false;
    for (const Candidate& candidate : SourceCandidates()) {
        const bool group = candidate.item->GetTypeCode() == kConfigTypeConsolidation;
        // The appliances come first in the candidates, so the separator goes in before the first
        // consolidation. It is placed before the test for held sources and so appears even if that
        // consolidation is skipped.
        if (group && !separated) {
            menu.model.entries.push_back(Separator());
            separated = true;
        }
        if (HoldsSource(candidate.item)) continue;
        // The id follows the candidate's number: with kCmdFirstItemEntry at 32775, as the change
        // numbers from 33775 imply, candidate 2 gets 32777. The map keeps the item for it.
        const int id = kCmdFirstItemEntry + candidate.k;
        menu.model.entries.push_back(Command(id, MenuText(candidate.item), false,
                                             group ? kBitmapConsolidation : kBitmapAppliance));
        menu.commands[id] = {EEditorAction::Add, candidate.item};
    }
    // Without a consolidation the loop adds no separator, so it goes at the end and the menu has
    // exactly one.
    if (!separated) menu.model.entries.push_back(Separator());
    return menu;
}

// Adds the entries and their commands to what the caller passes, so it serves both the button's
// menu and the submenu of the context menu. Command ids come from the item's key in the
// configuration, not from a counter.
void CReportEditorLogic::AppendReportDataEntries(std::vector<MenuEntry>& entries,
                                                 std::map<int, EditorCommand>& commands) const {
    if (m_pConfiguration == nullptr) return;
    const bool riskOffered = RiskReportOffered();
    // Adds the items of one category that the list does not hold yet and tells whether there were
    // any, which decides about the separator.
    auto append = [&](int32_t category) {
        bool any = false;
        for (const auto& [id, item] : m_pConfiguration->m_reports) {
            if (item->GetCategory() != category || HoldsReportData(item.get())) continue;
            const int command = kCmdFirstItemEntry + id;
            entries.push_back(Command(command, MenuText(item.get()), false, ReportDataBitmap(category)));
            commands[command] = {EEditorAction::Add, item.get()};
            any = true;
        }
        return any;
    };
    for (std::size_t i = 0; i < kMenuCategoryOrder.size(); ++i) {
        const int32_t category = kMenuCategoryOrder[i];
        const bool any = append(category);
        // The risk reports go straight behind category 1 with no separator between. Whether one
        // follows them depends on category 1's own entries, as the result of this call is not
        // used.
        if (category == 1 && riskOffered) append(kRiskReportCategory);
        if (any && i + 1 < kMenuCategoryOrder.size()) entries.push_back(Separator());
    }
}

// Returns nullopt when there is nothing to add, and the caller then opens no menu. A risk report
// standing alone gives a menu with one grayed hint instead, so the user sees the reason.
std::optional<EditorMenu> CReportEditorLogic::AddReportDataPopup() const {
    EditorMenu menu;
    const IListView& list = m_controls.reportData;
    if (list.GetItemCount() == 1) {
        const auto* item = As<CConfigItem>(list.GetItemData(0));
        if (item != nullptr && item->GetCategory() == kRiskReportCategory) {
            menu.model.entries.push_back(Command(0, Str(ETextId::OnlyOneRiskReport), true));
            return menu;
        }
    }
    AppendReportDataEntries(menu.model.entries, menu.commands);
    if (menu.commands.empty()) return std::nullopt;
    return menu;
}

void CReportEditorLogic::AppendDeliveryEntries(std::vector<MenuEntry>& entries,
                                               std::map<int, EditorCommand>& commands) const {
    if (m_pConfiguration == nullptr) return;
    // Goes over the deliveries once per type, which groups type 1 before type 2; a delivery of
    // another type is not offered. The separator depends on type 1 having entries.
    for (const int32_t type : {1, 2}) {
        bool any = false;
        for (const auto& [id, item] : m_pConfiguration->m_deliveries) {
            if (item->GetType() != type || HoldsDelivery(item.get())) continue;
            const int command = kCmdFirstItemEntry + id;
            entries.push_back(Command(command, MenuText(item.get()), false,
                                      type == 1 ? kBitmapDeliveryFolder : kBitmapDeliveryEmail));
            commands[command] = {EEditorAction::Add, item.get()};
            any = true;
        }
        if (type == 1 && any) entries.push_back(Separator());
    }
}

// Like the report data menu, nullopt stands for nothing left to add. Commands are counted rather
// than entries, because separators are entries as well.
std::optional<EditorMenu> CReportEditorLogic::AddDeliveryPopup() const {
    EditorMenu menu;
    AppendDeliveryEntries(menu.model.entries, menu.commands);
    if (menu.commands.empty()) return std::nullopt;
    return menu;
}

// Builds add, change, copy, paste and remove for the source entries. A single risk entry replaces
// both submenus by a grayed hint and also blocks Paste, while Copy and Remove stay usable on it.
EditorMenu CReportEditorLogic::ApplianceContextMenu() const {
    EditorMenu menu;
    const bool restricted = SingleRiskSource();
    const bool selected = HasSelection(m_controls.appliances);
    auto& entries = menu.model.entries;
    if (restricted) {
        entries.push_back(Command(0, Str(ETextId::AnotherItemHasRiskReport), true));
    } else {
        const std::vector<Candidate> candidates = SourceCandidates();
        const int count = static_cast<int>(candidates.size());
        // "Change Appliance" numbers from 33775 as long as the "Add" entries
        // leave room, and right after them beyond that.
        const int changeBase = std::max(kCmdFirstItemEntry + 1000, kCmdFirstItemEntry + count);
        std::vector<MenuEntry> add;
        std::vector<MenuEntry> change;
        bool separated = false;
        for (const Candidate& candidate : candidates) {
            const bool group = candidate.item->GetTypeCode() == kConfigTypeConsolidation;
            if (group && !separated) {
                add.push_back(Separator());
                separated = true;
            }
            // A source the report holds is offered neither for adding nor for changing, so the
            // entry's present source is left out as well.
            if (HoldsSource(candidate.item)) continue;
            const int bitmap = group ? kBitmapConsolidation : kBitmapAppliance;
            const std::string text = MenuText(candidate.item);
            add.push_back(Command(kCmdFirstItemEntry + candidate.k, text, false, bitmap));
            menu.commands[kCmdFirstItemEntry + candidate.k] = {EEditorAction::Add, candidate.item};
            change.push_back(Command(changeBase + candidate.k, text, false, bitmap));
            menu.commands[changeBase + candidate.k] = {EEditorAction::ChangeAppliance, candidate.item};
        }
        if (!separated) add.push_back(Separator());
        entries.push_back(Popup(ETextId::MenuAdd, std::move(add)));
        // An empty submenu cannot be opened: it is grayed like one without a row.
        const bool noChange = change.empty();
        // The emptiness has to be read before this call: the vector is moved into it, and the
        // order in which arguments are evaluated is not fixed.
        entries.push_back(Popup(ETextId::MenuChangeAppliance, std::move(change), !selected || noChange));
    }
    entries.push_back(Command(kCmdCopy, Str(ETextId::MenuCopy), !selected));
    // A copy with nothing but a risk report can go only into an empty list, since it must stay
    // alone; any other copy needs just that no such entry is there already.
    const bool canPaste = m_pCopiedSource != nullptr && !restricted &&
                          (m_controls.appliances.GetItemCount() == 0 || !IsRiskReportOnly(*m_pCopiedSource));
    entries.push_back(Command(kCmdPaste, Str(ETextId::MenuPaste), !canPaste));
    entries.push_back(Command(kCmdDelete, Str(ETextId::MenuRemove), !selected));
    // The three commands are mapped even when their entries are gray. CopySource, PasteSource and
    // RemoveSource test for themselves whether there is a selection or a copy.
    menu.commands[kCmdCopy] = {EEditorAction::Copy, nullptr};
    menu.commands[kCmdPaste] = {EEditorAction::Paste, nullptr};
    menu.commands[kCmdDelete] = {EEditorAction::Remove, nullptr};
    return menu;
}

EditorMenu CReportEditorLogic::ReportDataContextMenu() const {
    EditorMenu menu;
    const IListView& list = m_controls.reportData;
    bool addAllowed = true;
    // With exactly one row the item may be a risk report, which takes no second one beside it.
    if (list.GetItemCount() == 1) {
        const auto* item = As<CConfigItem>(list.GetItemData(0));
        addAllowed = item == nullptr || item->GetCategory() != kRiskReportCategory;
    }
    std::vector<MenuEntry> add;
    if (addAllowed) AppendReportDataEntries(add, menu.commands);
    // Unlike the button's menu this one opens even with nothing to add, because Remove is in it
    // too. The Add entry is then gray, or is replaced by the hint when a risk report is the cause.
    if (!add.empty()) {
        menu.model.entries.push_back(Popup(ETextId::MenuAdd, std::move(add)));
    } else {
        menu.model.entries.push_back(
            Command(0, Str(addAllowed ? ETextId::MenuAdd : ETextId::OnlyOneRiskReport), true));
    }
    menu.model.entries.push_back(Command(kCmdDelete, Str(ETextId::MenuRemove), !HasSelection(list)));
    menu.commands[kCmdDelete] = {EEditorAction::Remove, nullptr};
    return menu;
}

// Always has an Add and a Remove entry; Add is a submenu while there are deliveries left to offer
// and a plain gray entry otherwise.
EditorMenu CReportEditorLogic::DeliveryContextMenu() const {
    EditorMenu menu;
    std::vector<MenuEntry> add;
    AppendDeliveryEntries(add, menu.commands);
    if (!add.empty()) {
        menu.model.entries.push_back(Popup(ETextId::MenuAdd, std::move(add)));
    } else {
        menu.model.entries.push_back(Command(0, Str(ETextId::MenuAdd), true));
    }
    menu.model.entries.push_back(Command(kCmdDelete, Str(ETextId::MenuRemove), !HasSelection(m_controls.deliveries)));
    menu.commands[kCmdDelete] = {EEditorAction::Remove, nullptr};
    return menu;
}

namespace {
// Turns the id a menu gave back into its action. Id 0 or an id that is not in the map gives
// nullopt, so a dismissed menu does nothing. The command is copied out and does not depend on the
// menu's life.
std::optional<EditorCommand> Chosen(const EditorMenu& menu, int command) {
    const auto found = menu.commands.find(command);
    if (command == 0 || found == menu.commands.end()) return std::nullopt;
    return found->second;
}
}  // namespace

// Builds the menu of the list, tracks it and carries out the choice. The menu object is kept until
// the lookup, because an id has a meaning only in the map built with it: the same number can stand
// for different items in two menus.
void CReportEditorLogic::OnRightClick(EEditorList list, Point screen) {
    switch (list) {
    case EEditorList::Appliances: {
        const EditorMenu menu = ApplianceContextMenu();
        const auto chosen = Chosen(menu, m_menus.Track(menu.model, screen));
        if (!chosen) return;
        switch (chosen->action) {
        case EEditorAction::Copy: CopySource(); break;
        case EEditorAction::Paste: PasteSource(); break;
        case EEditorAction::Remove: RemoveSource(); break;
        case EEditorAction::Add: AddSource(chosen->item); break;
        case EEditorAction::ChangeAppliance: ChangeSource(chosen->item); break;
        }
        return;
    }
    case EEditorList::ReportData: {
        const EditorMenu menu = ReportDataContextMenu();
        const auto chosen = Chosen(menu, m_menus.Track(menu.model, screen));
        if (chosen && chosen->action == EEditorAction::Remove) {
            RemoveReportData();
        } else if (chosen && chosen->action == EEditorAction::Add && SourceAtMark() != nullptr) {
            AddReportDataToMark(chosen->item);
        }
        // Whatever came of it, as the window always did.
        Modified();
        return;
    }
    case EEditorList::Deliveries: {
        const EditorMenu menu = DeliveryContextMenu();
        const auto chosen = Chosen(menu, m_menus.Track(menu.model, screen));
        // RemoveDelivery and AddDeliveryItem mark the configuration modified themselves, so
        // nothing is marked here when the menu is dismissed.
        if (chosen && chosen->action == EEditorAction::Remove) RemoveDelivery();
        else if (chosen && chosen->action == EEditorAction::Add) AddDeliveryItem(chosen->item);
        return;
    }
    }
}

// The button's menus only add. Their ids are looked up like those of the context menus, and a
// choice runs the same add methods.
void CReportEditorLogic::OnAddClicked(EEditorList list, Point below) {
    switch (list) {
    case EEditorList::Appliances: {
        const EditorMenu menu = AddSourcePopup();
        const auto chosen = Chosen(menu, m_menus.Track(menu.model, below));
        if (chosen && chosen->action == EEditorAction::Add) AddSource(chosen->item);
        return;
    }
    case EEditorList::ReportData: {
        // Report data goes into a source entry, so without a selected one the user is told to
        // select it and no menu opens.
        if (!HasSelection(m_controls.appliances)) {
            m_boxes.Show({Str(ETextId::SelectApplianceFirst), Str(ETextId::Caption), EMsgButtons::Ok,
                          EMsgIcon::Information});
            return;
        }
        const auto menu = AddReportDataPopup();
        if (!menu) return;
        const auto chosen = Chosen(*menu, m_menus.Track(menu->model, below));
        if (chosen && chosen->action == EEditorAction::Add && SourceAtMark() != nullptr) {
            AddReportDataToMark(chosen->item);
            // AddReportDataToMark leaves the marking to its callers, so it has to be done here.
            Modified();
        }
        return;
    }
    case EEditorList::Deliveries: {
        const auto menu = AddDeliveryPopup();
        if (!menu) return;
        const auto chosen = Chosen(*menu, m_menus.Track(menu->model, below));
        if (chosen && chosen->action == EEditorAction::Add) AddDeliveryItem(chosen->item);
        return;
    }
    }
}

// ---- actions

void CReportEditorLogic::SelectSourceRow(const CConfigItem* item, bool fromLast) {
    // Looks for the row by its source, not by its node. When pasted entries repeat a source, the
    // direction decides: from the last row for a paste, from the first for an added source. If
    // nothing matches, the selection stays.
    IListView& list = m_controls.appliances;
    const int n = list.GetItemCount();
    for (int i = 0; i < n; ++i) {
        const int row = fromLast ? n - 1 - i : i;
        const auto* node = As<CDocumentSourceNode>(list.GetItemData(row));
        if (node != nullptr && SourceItem(*node) == item) {
            SelectRow(list, row);
            return;
        }
    }
}

// Makes a new node around the source, with no report data in it yet. The type code decides which
// setter takes the item and must match its class, because the cast is unchecked.
void CReportEditorLogic::AddSource(CConfigItem* item) {
    if (m_pDocument == nullptr || item == nullptr) return;
    auto node = std::make_unique<CDocumentSourceNode>();
    if (item->GetTypeCode() == kConfigTypeAppliance) {
        node->SetAppliance(static_cast<CApplianceConfigItem*>(item));
    } else if (item->GetTypeCode() == kConfigTypeConsolidation) {
        node->SetConsolidation(static_cast<CConsolidationConfigItem*>(item));
    }
    // The report takes over the node here. The list is refreshed before SelectSourceRow, which
    // could not find the new row otherwise.
    m_pDocument->AddSourceNode(std::move(node));
    RefreshApplianceList();
    Modified();
    SelectSourceRow(item, false);
}

// Exchanges the source inside the existing node, so the report data chosen for the entry stays
// with it. It acts on the first selected entry, which is the condition the context menu uses for
// the command.
void CReportEditorLogic::ChangeSource(CConfigItem* item) {
    CDocumentSourceNode* node = FirstSelectedSource();
    if (node == nullptr || item == nullptr) return;
    // The node moves the counts: the old source down, the new one up.
    if (item->GetTypeCode() == kConfigTypeAppliance) {
        node->SetAppliance(static_cast<CApplianceConfigItem*>(item));
    } else if (item->GetTypeCode() == kConfigTypeConsolidation) {
        node->SetConsolidation(static_cast<CConsolidationConfigItem*>(item));
    }
    RefreshApplianceList();
    Modified();
}

// Puts existing report data into the marked entry. A missing mark, another item type or a refusal
// by IdListTakes leaves everything as it is.
void CReportEditorLogic::AddReportDataToMark(CConfigItem* item) {
    CDocumentSourceNode* node = SourceAtMark();
    if (node == nullptr || item == nullptr || item->GetTypeCode() != kConfigTypeReport) return;
    if (!IdListTakes(node->GetReports(), *item)) return;
    node->AddReport(static_cast<CReportConfigItem*>(item));
    // The first report data changes the entry's image from empty to that of its source, so the
    // appliance list is rewritten as well.
    RefreshApplianceList();
    RefreshReportDataList();
}

void CReportEditorLogic::AddDeliveryItem(CConfigItem* item) {
    if (m_pDocument == nullptr || item == nullptr || item->GetTypeCode() != kConfigTypeDelivery) return;
    // A refusal returns before the report is touched, so nothing is refreshed or marked as
    // modified.
    if (!IdListTakes(m_pDocument->GetDeliveries(), *item)) return;
    m_pDocument->AddDelivery(static_cast<CDeliveryConfigItem*>(item));
    RefreshDeliveryList();
    Modified();
}

// Makes a new appliance in the configuration and a source entry for it in the report. The
// configuration owns the appliance; the node just refers to it.
void CReportEditorLogic::CreateAppliance() {
    if (m_pDocument == nullptr || m_pConfiguration == nullptr) return;
    auto& map = m_pConfiguration->m_appliances;
    const int32_t id = NextFreeId(map);
    auto item = std::make_unique<CApplianceConfigItem>();
    item->SetDescription(CBasicString(Str(ETextId::NewAppliance).c_str()));
    // The item's own id is the map key written as text, so the two have to be set from the same
    // number.
    item->SetId(CBasicString("%d", id));
    // The plain pointer is taken before the item is moved away and is used only once Insert has
    // succeeded.
    CApplianceConfigItem* raw = item.get();
    if (!CConfiguration::Insert(map, id, std::move(item))) return;
    auto node = std::make_unique<CDocumentSourceNode>();
    node->SetAppliance(raw);
    m_pDocument->AddSourceNode(std::move(node));
    RefreshApplianceList();
    Modified();
    SelectSourceRow(raw, false);
}

void CReportEditorLogic::CreateReportData() {
    CDocumentSourceNode* node = SourceAtMark();
    if (node == nullptr || m_pConfiguration == nullptr) return;
    auto& map = m_pConfiguration->m_reports;
    const int32_t id = NextFreeId(map);
    auto item = std::make_unique<CReportConfigItem>();
    item->SetDescription(CBasicString(Str(ETextId::NewReportData).c_str()));
    item->SetId(CBasicString("%d", id));
    // Asked before the insertion, so that a refusal does not leave a new item in the configuration
    // that the entry does not use.
    if (!IdListTakes(node->GetReports(), *item)) return;
    CReportConfigItem* raw = item.get();
    if (!CConfiguration::Insert(map, id, std::move(item))) return;
    node->AddReport(raw);
    RefreshReportDataList();
    Modified();
    IListView& list = m_controls.reportData;
    // The new item's row is looked up by its pointer, as the description is the same for any item
    // created this way.
    for (int row = 0; row < list.GetItemCount(); ++row) {
        if (As<CConfigItem>(list.GetItemData(row)) == raw) {
            SelectRow(list, row);
            break;
        }
    }
}

// Works like CreateReportData, but on the report itself, so it needs no source entry to be marked.
void CReportEditorLogic::CreateDelivery() {
    if (m_pDocument == nullptr || m_pConfiguration == nullptr) return;
    auto& map = m_pConfiguration->m_deliveries;
    const int32_t id = NextFreeId(map);
    auto item = std::make_unique<CDeliveryConfigItem>();
    item->SetDescription(CBasicString(Str(ETextId::NewDelivery).c_str()));
    item->SetId(CBasicString("%d", id));
    // Starts with the user's documents folder and the file name "report", so the new delivery has
    // a target before anything is typed.
    item->SetDirectory(CBasicString(m_env.DocumentsFolder().c_str()));
    item->SetFilename(CBasicString("report"));
    if (!IdListTakes(m_pDocument->GetDeliveries(), *item)) return;
    CDeliveryConfigItem* raw = item.get();
    if (!CConfiguration::Insert(map, id, std::move(item))) return;
    m_pDocument->AddDelivery(raw);
    RefreshDeliveryList();
    Modified();
    IListView& list = m_controls.deliveries;
    for (int row = 0; row < list.GetItemCount(); ++row) {
        if (As<CConfigItem>(list.GetItemData(row)) == raw) {
            SelectRow(list, row);
            break;
        }
    }
}

// Needs a selected entry as well as a valid mark, and takes the node at the mark. Without them it
// returns before anything is marked as modified, which is what a Delete key without a selection
// ends in.
void CReportEditorLogic::RemoveSource() {
    if (m_pDocument == nullptr || !HasSelection(m_controls.appliances)) return;
    CDocumentSourceNode* node = SourceAtMark();
    if (node == nullptr) return;
    // Released and destroyed: the rows must not keep pointing at it.
    m_pDocument->RemoveSourceNode(node);
    RefreshApplianceList();
    Modified();
}

void CReportEditorLogic::RemoveReportData() {
    IListView& list = m_controls.reportData;
    if (!HasSelection(m_controls.appliances) || !HasSelection(list)) return;
    CDocumentSourceNode* node = SourceAtMark();
    const int mark = list.GetSelectionMark();
    auto* item = mark >= 0 ? As<CReportConfigItem>(list.GetItemData(mark)) : nullptr;
    // Takes the item out of this entry alone; the configuration still owns it, so it can be
    // offered in the add menu again.
    if (node != nullptr && item != nullptr) node->RemoveReport(item);
    // The entry may have lost its last report data and then needs the empty image.
    RefreshApplianceList();
    RefreshReportDataList();
    Modified();
}

void CReportEditorLogic::RemoveDelivery() {
    IListView& list = m_controls.deliveries;
    if (!HasSelection(list)) return;
    const int mark = list.GetSelectionMark();
    auto* item = mark >= 0 ? As<CDeliveryConfigItem>(list.GetItemData(mark)) : nullptr;
    // The delivery leaves the report but remains in the configuration, where other reports can use
    // it.
    if (item != nullptr && m_pDocument != nullptr) m_pDocument->RemoveDelivery(item);
    RefreshDeliveryList();
    Modified();
}

// Copies the whole node, so later changes to the entry, or its removal, do not alter what is
// pasted. The copy outlasts a change to another report and is dropped when the configuration
// changes.
void CReportEditorLogic::CopySource() {
    if (!HasSelection(m_controls.appliances)) return;
    const CDocumentSourceNode* node = SourceAtMark();
    if (node == nullptr) return;
    // The copy counts its references; the one it replaces gives them back.
    m_pCopiedSource = std::make_unique<CDocumentSourceNode>(*node);
}

void CReportEditorLogic::PasteSource() {
    if (m_pCopiedSource == nullptr || m_pDocument == nullptr || SingleRiskSource()) return;
    const CConfigItem* source = SourceItem(*m_pCopiedSource);
    // Pastes a copy of the copy, so the same entry can be pasted again. The source may then stand
    // in the list more than once.
    m_pDocument->AddSourceNode(std::make_unique<CDocumentSourceNode>(*m_pCopiedSource));
    RefreshApplianceList();
    Modified();
    // Searches from the last row, so with a repeated source the lowest of its rows is selected and
    // not the first.
    SelectSourceRow(source, true);
}

}  // namespace gui
