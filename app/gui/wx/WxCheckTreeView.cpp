/*
 * Runs a check tree on a wxTreeCtrl whose state image index is the only record of an item's check.
 * Item handles are wx item ids cast to integers, converted by ToId and FromId, and a hidden wx
 * root made in the constructor stands for kTreeRoot. Mouse clicks pass through OnBoxClicked, which
 * informs the bound listener, while the space key and SetCheck change the box silently.
 */
#include "gui/wx/WxCheckTreeView.h"

#include <wx/dcmemory.h>
#include <wx/renderer.h>

namespace guiwx {

namespace {

// The tree deletes this object together with its item, so the caller has nothing to free.
class ItemData final : public wxTreeItemData {
public:
    explicit ItemData(std::intptr_t data) : m_data(data) {}
    std::intptr_t m_data;
};

constexpr int kBoxSize = 16;

wxBitmap DrawBox(wxWindow* window, bool checked) {
    wxBitmap bitmap(kBoxSize, kBoxSize);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    wxRendererNative::Get().DrawCheckBox(window, dc, wxRect(1, 1, kBoxSize - 2, kBoxSize - 2),
                                         checked ? static_cast<int>(wxCONTROL_CHECKED) : 0);
    // The bitmap must be released from the device context before it is copied or used elsewhere.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

}  // namespace

WxCheckTreeView::WxCheckTreeView(wxWindow* parent, wxWindowID id)
    : WxWindow(new wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                              wxTR_HIDE_ROOT | wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_SINGLE | wxBORDER_SIMPLE)) {
    wxTreeCtrl* tree = Widget();
    m_root = tree->AddRoot(wxString());
    m_boxes = std::make_unique<wxImageList>(kBoxSize, kBoxSize, false, 2);
    // The order of these two calls fixes the indices: SetCheck and GetCheck rely on 0 being clear
    // and 1 checked.
    m_boxes->Add(DrawBox(tree, false));
    m_boxes->Add(DrawBox(tree, true));
    // SetStateImageList does not take ownership, which is why the list is kept in m_boxes.
    tree->SetStateImageList(m_boxes.get());
    Listen(tree, wxEVT_TREE_STATE_IMAGE_CLICK, [this](wxTreeEvent& event) { OnBoxClicked(event.GetItem()); });
    // Space toggles the selected item's box alone, as in a Win32 tree (no
    // click notification, so nothing spreads).
    Listen(tree, wxEVT_TREE_KEY_DOWN, [this](wxTreeEvent& event) {
        wxTreeCtrl* widget = Widget();
        // Other keys, and space with nothing selected, are skipped so that the tree's own key
        // handling still runs.
        if (event.GetKeyCode() != WXK_SPACE || widget == nullptr || !widget->GetSelection().IsOk()) {
            event.Skip();
            return;
        }
        const gui::TreeItem item = FromId(widget->GetSelection());
        SetCheck(item, !GetCheck(item));
    });
}

void WxCheckTreeView::OnBoxClicked(const wxTreeItemId& id) {
    if (!id.IsOk()) return;
    const gui::TreeItem item = FromId(id);
    // Read before the listener runs, because it may change this very item. If a clear item is
    // checked by the listener, was is still false and the item ends checked; reading it afterwards
    // would clear it again.
    const bool was = GetCheck(item);
    if (m_events != nullptr) m_events->OnCheckBoxClick(item);
    // As the Win32 tree after NM_CLICK: the clicked item toggles itself.
    SetCheck(item, !was);
}

gui::TreeItem WxCheckTreeView::AppendItem(gui::TreeItem parent, const std::string& text, std::intptr_t data) {
    wxTreeCtrl* tree = Widget();
    if (tree == nullptr) return gui::kTreeNone;
    const wxTreeItemId id = tree->AppendItem(parent == gui::kTreeRoot ? m_root : ToId(parent), ToWx(text), -1, -1,
                                             new ItemData(data));
    // A new wx item has no state image at all, so state 0 is set to give it a visible, clickable
    // box.
    tree->SetItemState(id, 0);
    return FromId(id);
}

void WxCheckTreeView::DeleteAllItems() {
    // Deletes below the hidden root only, so m_root stays valid for the next AppendItem.
    if (wxTreeCtrl* tree = Widget()) tree->DeleteChildren(m_root);
}

int WxCheckTreeView::GetCount() const {
    wxTreeCtrl* tree = Widget();
    // Counts all levels; the hidden root is not included.
    return tree != nullptr ? static_cast<int>(tree->GetChildrenCount(m_root, true)) : 0;
}

std::string WxCheckTreeView::GetItemText(gui::TreeItem item) const {
    wxTreeCtrl* tree = Widget();
    return tree != nullptr && item != gui::kTreeNone ? FromWx(tree->GetItemText(ToId(item))) : std::string();
}

std::intptr_t WxCheckTreeView::GetItemData(gui::TreeItem item) const {
    wxTreeCtrl* tree = Widget();
    if (tree == nullptr || item == gui::kTreeNone) return 0;
    const auto* data = static_cast<ItemData*>(tree->GetItemData(ToId(item)));
    return data != nullptr ? data->m_data : 0;
}

// Gives the first top-level item, not the hidden root, or kTreeNone when the tree is empty.
gui::TreeItem WxCheckTreeView::GetRootItem() const { return GetChildItem(FromId(m_root)); }

gui::TreeItem WxCheckTreeView::GetChildItem(gui::TreeItem item) const {
    wxTreeCtrl* tree = Widget();
    if (tree == nullptr) return gui::kTreeNone;
    wxTreeItemIdValue cookie;
    const wxTreeItemId child = tree->GetFirstChild(item == gui::kTreeRoot ? m_root : ToId(item), cookie);
    return child.IsOk() ? FromId(child) : gui::kTreeNone;
}

gui::TreeItem WxCheckTreeView::GetNextSiblingItem(gui::TreeItem item) const {
    wxTreeCtrl* tree = Widget();
    if (tree == nullptr || item == gui::kTreeNone) return gui::kTreeNone;
    const wxTreeItemId next = tree->GetNextSibling(ToId(item));
    return next.IsOk() ? FromId(next) : gui::kTreeNone;
}

void WxCheckTreeView::Expand(gui::TreeItem item, bool expand) {
    wxTreeCtrl* tree = Widget();
    if (tree == nullptr || item == gui::kTreeNone || !tree->ItemHasChildren(ToId(item))) return;
    if (expand) {
        tree->Expand(ToId(item));
    } else {
        tree->Collapse(ToId(item));
    }
}

bool WxCheckTreeView::IsExpanded(gui::TreeItem item) const {
    wxTreeCtrl* tree = Widget();
    return tree != nullptr && item != gui::kTreeNone && tree->IsExpanded(ToId(item));
}

void WxCheckTreeView::SetCheck(gui::TreeItem item, bool checked) {
    if (wxTreeCtrl* tree = Widget(); tree != nullptr && item != gui::kTreeNone) tree->SetItemState(ToId(item), checked ? 1 : 0);
}

bool WxCheckTreeView::GetCheck(gui::TreeItem item) const {
    wxTreeCtrl* tree = Widget();
    // Any state other than 1, including no state image, reads as unchecked.
    return tree != nullptr && item != gui::kTreeNone && tree->GetItemState(ToId(item)) == 1;
}

wxRect WxCheckTreeView::CheckBoxRect(gui::TreeItem item) const {
    wxTreeCtrl* tree = Widget();
    wxRect label;
    // wx gives no rectangle for an item that is not visible, and the result is then empty. For a
    // label at x 40, y 10 and height 20, the box is at x 22 (40 - 16 - 2) and y 12 (10 + 4 / 2).
    if (tree == nullptr || !tree->GetBoundingRect(ToId(item), label, true)) return wxRect();
    // The state image stands just left of the label.
    return wxRect(label.x - kBoxSize - 2, label.y + (label.height - kBoxSize) / 2, kBoxSize, kBoxSize);
}

}  // namespace guiwx
