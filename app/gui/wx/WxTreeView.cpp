/*
 * Presents a tree control through plain handles and reports selection changes and label edits to
 * one bound listener. Two marks tell where a selection event comes from: m_fromCode is raised
 * around calls made here, m_userInput by a mouse or key event for a short while. A selection
 * change with neither mark is vetoed. SetSelected is the one place that changes m_selected and
 * notifies, whether the cause was input, code or a deletion. A label edit first asks the listener
 * for leave, is then watched for Esc and the field's limit, and ends with its text, or nothing,
 * handed to the listener.
 */
#include "gui/wx/WxTreeView.h"

#include <wx/imaglist.h>

namespace guiwx {

namespace {

// Wraps the caller's integer, because the tree stores and frees objects derived from
// wxTreeItemData. The integer itself is never interpreted or freed here.
class ItemData final : public wxTreeItemData {
public:
    explicit ItemData(std::intptr_t data) : m_data(data) {}
    std::intptr_t m_data;
};

}  // namespace

WxTreeView::WxTreeView(wxWindow* parent, wxWindowID id, long style)
    : WxWindow(new wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                              wxTR_HIDE_ROOT | wxTR_NO_LINES | wxTR_NO_BUTTONS | wxTR_FULL_ROW_HIGHLIGHT |
                                  wxTR_EDIT_LABELS | wxTR_SINGLE | style)) {
    wxTreeCtrl* tree = Widget();
    // Top-level items are children of this hidden root, which callers name as kTreeRoot and never
    // receive as a handle from the navigation methods.
    m_root = tree->AddRoot(wxString());
    // The generic tree selects an item by itself when none is selected; a
    // Win32 tree changes its selection only by input or by code.
    for (const auto& type : {wxEVT_LEFT_DOWN, wxEVT_RIGHT_DOWN, wxEVT_LEFT_DCLICK}) {
        Listen(tree, type, [this](wxMouseEvent& event) {
            m_userInput = true;
            event.Skip();
            // The mark must outlast this handler, since the tree selects the item while it
            // processes the same event further; CallAfter clears it once that is done.
            if (wxTreeCtrl* widget = Widget()) widget->CallAfter([this] { m_userInput = false; });
        });
    }
    Listen(tree, wxEVT_TREE_KEY_DOWN, [this](wxTreeEvent& event) {
        m_userInput = true;
        event.Skip();
        if (wxTreeCtrl* widget = Widget()) widget->CallAfter([this] { m_userInput = false; });
    });
    Listen(tree, wxEVT_TREE_SEL_CHANGING, [this](wxTreeEvent& event) {
        // Both conditions are needed: SelectItem works without any input, and a click works
        // without m_fromCode.
        if (m_fromCode == 0 && !m_userInput) event.Veto();
        else event.Skip();
    });
    Listen(tree, wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent& event) {
        event.Skip();
        // SelectItem reports its change itself once the tree has finished, so reporting here too
        // would come too early.
        if (m_fromCode > 0) return;
        SetSelected(FromId(event.GetItem()));
    });
    Listen(tree, wxEVT_TREE_BEGIN_LABEL_EDIT, [this](wxTreeEvent& event) {
        const gui::TreeItem item = FromId(event.GetItem());
        if (m_treeEvents != nullptr && !m_treeEvents->OnBeginLabelEdit(item)) {
            event.Veto();
            return;
        }
                // The edit control does not exist yet during this event, so the watch has to start
                // afterwards.
                if (wxTreeCtrl* widget = Widget()) widget->CallAfter([this] { WatchLabelEdit(); });
    });
    Listen(tree, wxEVT_TREE_END_LABEL_EDIT, [this](wxTreeEvent& event) {
        const gui::TreeItem item = FromId(event.GetItem());
        // Asked at every end of an edit, even when the answer is not needed, because the call also
        // removes the Esc filter.
        const bool escaped = m_labelWatch.EndedWithEscape();
        std::optional<std::string> text;
        // The listener gets no value for a cancelled edit but an empty string for a label the user
        // cleared, so it can tell the two apart.
        if (!escaped && !event.IsEditCancelled()) text = FromWx(event.GetLabel());
        // An edit that ends on the text it started with (the toolkit reports
        // it as cancelled, also when the focus went elsewhere) changes nothing.
        if (text && Valid(item) && *text == GetItemText(item)) text.reset();
                const bool accepted = m_treeEvents != nullptr ? m_treeEvents->OnEndLabelEdit(item, text) : false;
        // Without a text there is no new label to refuse. With one, the veto keeps the old label,
        // which is also the result when no listener is bound.
        if (text && !accepted) event.Veto();
    });
    Listen(tree, wxEVT_TREE_DELETE_ITEM, [this](wxTreeEvent& event) {
        event.Skip();
        // This runs even while m_fromCode is raised, so deleting the selected item from code still
        // tells the listener that nothing is selected.
        if (FromId(event.GetItem()) == m_selected) SetSelected(gui::kTreeNone);
    });
}

void WxTreeView::SetImageList(wxImageList* images) {
    if (wxTreeCtrl* tree = Widget()) tree->SetImageList(images);
}

// Rules out the empty handle, the hidden root and a widget that is gone. It cannot recognise the
// handle of an item already deleted, so callers must forget such handles.
bool WxTreeView::Valid(gui::TreeItem item) const {
    return item != gui::kTreeNone && Widget() != nullptr && item != FromId(m_root);
}

wxTreeItemId WxTreeView::ParentId(gui::TreeItem parent) const { return parent == gui::kTreeRoot ? m_root : ToId(parent); }

gui::TreeItem WxTreeView::InsertItem(const std::string& text, int image, int selectedImage, std::intptr_t data,
                                     gui::TreeItem parent, gui::TreeItem after) {
    wxTreeCtrl* tree = Widget();
    if (tree == nullptr) return gui::kTreeNone;
    const wxTreeItemId parentId = ParentId(parent);
    wxTreeItemId id;
    // Keeps a selection the tree makes during the insertion from being vetoed or reported.
    ++m_fromCode;
    if (after == gui::kTreeLast) {
        id = tree->AppendItem(parentId, ToWx(text), image, selectedImage, new ItemData(data));
    } else if (after == gui::kTreeFirst) {
        id = tree->InsertItem(parentId, 0, ToWx(text), image, selectedImage, new ItemData(data));
    } else if (tree->GetItemParent(ToId(after)) == parentId) {
        id = tree->InsertItem(parentId, ToId(after), ToWx(text), image, selectedImage, new ItemData(data));
    }
    --m_fromCode;
    return id.IsOk() ? FromId(id) : gui::kTreeNone;
}

bool WxTreeView::DeleteItem(gui::TreeItem item) {
    wxTreeCtrl* tree = Widget();
    if (tree == nullptr || !Valid(item)) return false;
    ++m_fromCode;
    tree->Delete(ToId(item));
    --m_fromCode;
    return true;
}

void WxTreeView::DeleteAllItems() {
    if (wxTreeCtrl* tree = Widget()) {
        ++m_fromCode;
        tree->DeleteChildren(m_root);
        --m_fromCode;
    }
    // If the deletions already cleared the selection, this does nothing, so the listener is not
    // told twice.
    SetSelected(gui::kTreeNone);
}

int WxTreeView::GetCount() const {
    const wxTreeCtrl* tree = Widget();
    return tree != nullptr ? static_cast<int>(tree->GetCount()) : 0;
}

void WxTreeView::SetItemText(gui::TreeItem item, const std::string& text) {
    if (Valid(item)) Widget()->SetItemText(ToId(item), ToWx(text));
}

std::string WxTreeView::GetItemText(gui::TreeItem item) const {
    return Valid(item) ? FromWx(Widget()->GetItemText(ToId(item))) : std::string();
}

void WxTreeView::SetItemData(gui::TreeItem item, std::intptr_t data) {
    if (!Valid(item)) return;
    // The tree frees an item's data only with the item, never the data it replaces.
    wxTreeItemData* old = Widget()->GetItemData(ToId(item));
    // The new data is in place before the old is freed, so the item never points at freed memory.
    Widget()->SetItemData(ToId(item), new ItemData(data));
    delete old;
}

std::intptr_t WxTreeView::GetItemData(gui::TreeItem item) const {
    if (!Valid(item)) return 0;
    // The cast relies on InsertItem and SetItemData attaching nothing but ItemData; code that
    // reaches the widget directly must keep to that.
    const auto* data = static_cast<const ItemData*>(Widget()->GetItemData(ToId(item)));
    return data != nullptr ? data->m_data : 0;
}

void WxTreeView::SetItemImage(gui::TreeItem item, int image, int selectedImage) {
    if (!Valid(item)) return;
    Widget()->SetItemImage(ToId(item), image, wxTreeItemIcon_Normal);
    Widget()->SetItemImage(ToId(item), selectedImage, wxTreeItemIcon_Selected);
}

int WxTreeView::GetItemImage(gui::TreeItem item, bool selected) const {
    if (!Valid(item)) return -1;
    return Widget()->GetItemImage(ToId(item), selected ? wxTreeItemIcon_Selected : wxTreeItemIcon_Normal);
}

// Gives the first top-level item, not the hidden root; the others follow through
// GetNextSiblingItem.
gui::TreeItem WxTreeView::GetRootItem() const {
    const wxTreeCtrl* tree = Widget();
    if (tree == nullptr) return gui::kTreeNone;
    wxTreeItemIdValue cookie;
    const wxTreeItemId first = tree->GetFirstChild(m_root, cookie);
    return first.IsOk() ? FromId(first) : gui::kTreeNone;
}

gui::TreeItem WxTreeView::GetChildItem(gui::TreeItem item) const {
    if (!Valid(item)) return gui::kTreeNone;
    wxTreeItemIdValue cookie;
    const wxTreeItemId child = Widget()->GetFirstChild(ToId(item), cookie);
    return child.IsOk() ? FromId(child) : gui::kTreeNone;
}

gui::TreeItem WxTreeView::GetNextSiblingItem(gui::TreeItem item) const {
    if (!Valid(item)) return gui::kTreeNone;
    const wxTreeItemId next = Widget()->GetNextSibling(ToId(item));
    return next.IsOk() ? FromId(next) : gui::kTreeNone;
}

gui::TreeItem WxTreeView::GetPrevSiblingItem(gui::TreeItem item) const {
    if (!Valid(item)) return gui::kTreeNone;
    const wxTreeItemId previous = Widget()->GetPrevSibling(ToId(item));
    return previous.IsOk() ? FromId(previous) : gui::kTreeNone;
}

gui::TreeItem WxTreeView::GetParentItem(gui::TreeItem item) const {
    if (!Valid(item)) return gui::kTreeNone;
    const wxTreeItemId parent = Widget()->GetItemParent(ToId(item));
    // A top-level item reports no parent, which hides the root from callers that walk upwards.
    return parent.IsOk() && parent != m_root ? FromId(parent) : gui::kTreeNone;
}

void WxTreeView::SelectItem(gui::TreeItem item) {
    wxTreeCtrl* tree = Widget();
    // kTreeNone is a valid request here and clears the selection; other handles that fail the
    // check leave it as it was.
    if (tree == nullptr || (item != gui::kTreeNone && !Valid(item))) return;
    ++m_fromCode;
    if (item == gui::kTreeNone) {
        tree->UnselectAll();
    } else {
        tree->SelectItem(ToId(item));
        tree->EnsureVisible(ToId(item));  // opens the parents, as TVM_SELECTITEM does
    }
    --m_fromCode;
    // Reported after the tree has settled and the counter is back down: going from A to B gives
    // one OnSelChanged(A, B), and selecting B again gives none.
    SetSelected(item);
}

void WxTreeView::SetSelected(gui::TreeItem item) {
    const gui::TreeItem old = m_selected;
    if (old == item) return;
    // Stored before the call, so a listener that asks GetSelectedItem already sees the new item.
    m_selected = item;
    if (m_treeEvents != nullptr) m_treeEvents->OnSelChanged(old, item);
}

void WxTreeView::Expand(gui::TreeItem item, bool expand) {
    if (!Valid(item)) return;
    if (expand) Widget()->Expand(ToId(item));
    else Widget()->Collapse(ToId(item));
}

bool WxTreeView::IsExpanded(gui::TreeItem item) const { return Valid(item) && Widget()->IsExpanded(ToId(item)); }

void WxTreeView::EditLabel(gui::TreeItem item) {
    if (!Valid(item)) return;
        Widget()->SetFocus();
    // The watch starts at once when the edit control is returned. The call deferred by the begin
    // handler then finds the edit marked and leaves it alone.
    if (Widget()->EditLabel(ToId(item)) != nullptr) WatchLabelEdit();
}

void WxTreeView::WatchLabelEdit() {
    wxTreeCtrl* tree = Widget();
    wxTextCtrl* edit = tree != nullptr ? tree->GetEditControl() : nullptr;
    // A second Start on the same edit would bind another limit handler and replace the Esc watch,
    // losing a key it had already seen.
    if (edit != nullptr && edit->GetClientData() == nullptr) m_labelWatch.Start(edit, m_labelField);
}

}  // namespace guiwx
