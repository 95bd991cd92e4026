/*
 * Events from the list and tree controls enter here and leave as calls on the owner, or go nowhere
 * when there is no owner to take them. The list pane finds its item kind through Target() for what
 * it forwards; the tree pane tests its handler pointer instead. Showing a list pane drives the
 * editor indirectly: OnShown selects a row, the list reports that through OnItemChanged, and the
 * owner then shows the item.
 */
#include "gui/logic/ItemPane.h"

#include "core/ConfigItem.h"

#include <algorithm>

namespace gui {

CListPaneLogic::CListPaneLogic(CTemplatesLogic* owner, int32_t typeCode, IListView& list)
    : m_pOwner(owner), m_nKind(typeCode), m_list(list) {
    m_list.BindListEvents(this);
}

// The null test comes first, so callers may use m_pOwner unchecked once a kind comes back.
std::optional<ETemplateKind> CListPaneLogic::Target() const {
    if (m_pOwner == nullptr) return std::nullopt;
    return KindOfTypeCode(m_nKind);
}

void CListPaneLogic::OnItemChanged(int row, unsigned oldState, unsigned newState) {
    if (const auto kind = Target()) m_pOwner->OnItemChanged(*kind, row, oldState, newState);
}

bool CListPaneLogic::OnEndLabelEdit(int row, const std::optional<std::string>& text) {
    const auto kind = Target();
    return kind && m_pOwner->OnEndLabelEdit(*kind, row, text);
}

void CListPaneLogic::OnKeyDown(int key) {
    if (const auto kind = Target()) m_pOwner->OnKeyDown(*kind, key);
}

void CListPaneLogic::OnRightClick(Point screenPoint) {
    if (const auto kind = Target()) m_pOwner->OnContextMenu(*kind, screenPoint);
}

void CListPaneLogic::OnCreateClicked() {
    if (const auto kind = Target()) m_pOwner->Create(*kind);
}

void CListPaneLogic::OnDeleteClicked() {
    if (const auto kind = Target()) m_pOwner->Delete(*kind);
}

void CListPaneLogic::OnShown(bool shown) {
    const int count = m_list.GetItemCount();
    if (count == 0) {
        // Nothing to show: the page of the pane opened before must not stay
        // on screen and take typing.
        if (shown && m_pOwner != nullptr && Target()) m_pOwner->ShowNoItem();
        return;
    }
    // The empty list has returned above, so count - 1 is never below 0 here. Example: a saved row
    // 4 with 3 items left is clamped to row 2.
    if (shown) {
        // The remembered row may have been deleted since.
        m_nSavedSel = std::clamp(m_nSavedSel, 0, count - 1);
        // Selecting the row shows its item in the editor (OnItemChanged).
        m_list.SetItemState(m_nSavedSel, kListItemSelected, kListItemSelected);
        m_list.SetSelectionMark(m_nSavedSel);
        return;
    }
    const int selected = m_list.GetNextSelected(-1);
    // With nothing selected the row saved earlier stays, so a second hide does not lose it.
    if (selected < 0) return;
    const int mark = m_list.GetSelectionMark();
    m_nSavedSel = mark >= 0 ? mark : selected;
    m_list.SetItemState(selected, 0, kListItemSelected);
}

CTreePaneLogic::CTreePaneLogic(IReportDataHandlers* handlers, ITreeView& tree) : m_pOwner(handlers), m_tree(tree) {
    m_tree.BindTreeEvents(this);
}

void CTreePaneLogic::OnSelChanged(TreeItem oldItem, TreeItem newItem) {
    if (m_pOwner != nullptr) m_pOwner->OnReportDataSelChanged(oldItem, newItem);
}

bool CTreePaneLogic::OnBeginLabelEdit(TreeItem item) {
    if (m_pOwner == nullptr) return false;
    // The item data is a CConfigItem pointer, or zero for a node that has no report; the null test
    // must therefore come before the category is read.
    const auto* report = reinterpret_cast<const CConfigItem*>(m_tree.GetItemData(item));
    return report != nullptr && report->GetCategory() != 1;
}

bool CTreePaneLogic::OnEndLabelEdit(TreeItem item, const std::optional<std::string>& text) {
    return m_pOwner != nullptr && m_pOwner->OnReportDataEndLabelEdit(item, text);
}

void CTreePaneLogic::OnShown(bool shown) {
    // Hiding, or showing an empty tree, calls nothing on the owner.
    if (shown && m_pOwner != nullptr && m_tree.GetCount() > 0) m_pOwner->ShowReportDataPane();
}

void CTreePaneLogic::OnKeyDown(int key) {
    if (m_pOwner != nullptr) m_pOwner->OnReportDataKeyDown(key);
}

void CTreePaneLogic::OnRightClick(Point screenPoint) {
    if (m_pOwner != nullptr) m_pOwner->OnReportDataContextMenu(screenPoint);
}

void CTreePaneLogic::OnCreateClicked() {
    if (m_pOwner != nullptr) m_pOwner->CreateReportData();
}

void CTreePaneLogic::OnDeleteClicked() {
    if (m_pOwner != nullptr) m_pOwner->DeleteReportData();
}

}  // namespace gui
