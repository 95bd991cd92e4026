/*
 * Checks a tree control made by a Traits class against one small fixed tree. The fixture builds
 * that tree before each test and binds a recorder to it. The tests then change it from code or
 * through the Traits' clicks and label edits, and compare both the tree's state and the recorded
 * events. Handles saved by the fixture name the items throughout, so the checks do not depend on
 * row positions.
 */
#pragma once

// Trees: items as handles with text, images and data, walked by parent,
// child and sibling; SelectItem notifies OnSelChanged like a click
// (TVN_SELCHANGED); label edits as in lists, and a refused begin.
//
// Traits: `Make()`; `Click(tree, item)`; `IsEditingLabel(tree)`;
// `TypeLabel(tree, utf8)`; `EndLabelEdit(tree, optional<utf8>)`; `Settle()`.

#include "contracts/Recorders.h"

#include <gtest/gtest.h>

namespace contracts {

template <typename Traits>
class TreeViewContract : public ::testing::Test {
protected:
    // Builds root A with children A1 and A2, and root B without children. Events are bound only
    // after the inserts and the expansion, so the recorder hears nothing of the building.
    void SetUp() override {
        m_control = Traits::Make();
        ITreeView& tree = *m_control;
        m_a = tree.InsertItem("Predefined Reports", 0, 1, 10);
        m_b = tree.InsertItem("Custom Reports", 2, 3, 20);
        m_a1 = tree.InsertItem("Top Applications", 4, 4, 11, m_a);
        m_a2 = tree.InsertItem("Top Users", 5, 5, 12, m_a);
        tree.Expand(m_a, true);
        tree.BindTreeEvents(&m_events);
        tree.Show(true);
        Traits::Settle();
    }
    ITreeView& Tree() { return *m_control; }
    // The type is whatever Traits::Make returns, so each Traits class decides how its control is
    // held; the tests need only that it dereferences to an ITreeView.
    decltype(Traits::Make()) m_control;
    TreeRecorder m_events;
    TreeItem m_a = 0, m_b = 0, m_a1 = 0, m_a2 = 0;
};
TYPED_TEST_SUITE_P(TreeViewContract);

using SelChange = std::pair<TreeItem, TreeItem>;

TYPED_TEST_P(TreeViewContract, ItemsKeepTheirPlaceTextImagesAndData) {
    ITreeView& tree = this->Tree();
    // kTreeFirst puts the item ahead of A1, while passing A1's handle puts the next one directly
    // after A1. The children then read first, A1, middle, A2.
    const TreeItem first = tree.InsertItem("先頭", -1, -1, 13, this->m_a, kTreeFirst);
    const TreeItem middle = tree.InsertItem("間", 6, 7, 14, this->m_a, this->m_a1);
    EXPECT_EQ(tree.InsertItem("nowhere", 0, 0, 0, this->m_b, this->m_a1), kTreeNone);  // not a child of B
    // Four items from the fixture plus two inserted; the refused insert must not add a seventh.
    EXPECT_EQ(tree.GetCount(), 6);

    EXPECT_EQ(tree.GetRootItem(), this->m_a);
    EXPECT_EQ(tree.GetNextSiblingItem(this->m_a), this->m_b);
    EXPECT_EQ(tree.GetNextSiblingItem(this->m_b), kTreeNone);
    EXPECT_EQ(tree.GetPrevSiblingItem(this->m_b), this->m_a);
    std::vector<std::string> children;
    for (TreeItem child = tree.GetChildItem(this->m_a); child != kTreeNone; child = tree.GetNextSiblingItem(child)) {
        children.push_back(tree.GetItemText(child));
        EXPECT_EQ(tree.GetParentItem(child), this->m_a);
    }
    EXPECT_EQ(children, (std::vector<std::string>{"先頭", "Top Applications", "間", "Top Users"}));
    EXPECT_EQ(tree.GetParentItem(this->m_a), kTreeNone);
    EXPECT_EQ(tree.GetChildItem(this->m_b), kTreeNone);

    EXPECT_EQ(tree.GetItemData(first), 13);
    EXPECT_EQ(tree.GetItemImage(middle), 6);
    EXPECT_EQ(tree.GetItemImage(middle, true), 7);
    tree.SetItemImage(middle, 8, 9);
    tree.SetItemData(middle, 99);
    tree.SetItemText(middle, "中");
    EXPECT_EQ(tree.GetItemImage(middle), 8);
    EXPECT_EQ(tree.GetItemImage(middle, true), 9);
    EXPECT_EQ(tree.GetItemData(middle), 99);
    EXPECT_EQ(tree.GetItemText(middle), "中");

    EXPECT_TRUE(tree.IsExpanded(this->m_a));
    tree.Expand(this->m_a, false);
    EXPECT_FALSE(tree.IsExpanded(this->m_a));
    // Selecting a hidden item opens its parent.
    tree.SelectItem(this->m_a2);
    EXPECT_TRUE(tree.IsExpanded(this->m_a));
    // Changing a label with SetItemText is not a label edit and must not be reported as one.
    EXPECT_TRUE(this->m_events.edits.empty());
}

TYPED_TEST_P(TreeViewContract, SelectingFromCodeNotifiesLikeAClick) {
    ITreeView& tree = this->Tree();
    tree.SelectItem(this->m_a1);
    // Selecting the item already selected notifies nothing, so the list below holds a single
    // change.
    tree.SelectItem(this->m_a1);
    TypeParam::Settle();
    EXPECT_EQ(this->m_events.changes, (std::vector<SelChange>{{kTreeNone, this->m_a1}}));
    EXPECT_EQ(tree.GetSelectedItem(), this->m_a1);

    TypeParam::Click(tree, this->m_b);
    EXPECT_EQ(tree.GetSelectedItem(), this->m_b);
    tree.SelectItem(kTreeNone);
    TypeParam::Settle();
    // The list was not cleared, so it shows the whole chain: each change's old item is the new
    // item of the change before it.
    EXPECT_EQ(this->m_events.changes,
              (std::vector<SelChange>{{kTreeNone, this->m_a1}, {this->m_a1, this->m_b}, {this->m_b, kTreeNone}}));
    EXPECT_EQ(tree.GetSelectedItem(), kTreeNone);
}

TYPED_TEST_P(TreeViewContract, DeletingTheSelectedItemLeavesNoSelection) {
    ITreeView& tree = this->Tree();
    tree.SelectItem(this->m_a2);
    // Drops the change made by selecting A2, so that only what the deletion causes is compared.
    this->m_events.changes.clear();
    // Deleting A takes A1 and A2 with it, bringing the count from 4 to 1. The selected A2 goes
    // along with its parent, which must give exactly one change to kTreeNone, with B not selected
    // in its place.
    EXPECT_TRUE(tree.DeleteItem(this->m_a));
    TypeParam::Settle();
    EXPECT_EQ(this->m_events.changes, (std::vector<SelChange>{{this->m_a2, kTreeNone}}));
    EXPECT_EQ(tree.GetSelectedItem(), kTreeNone);
    EXPECT_EQ(tree.GetCount(), 1);
    EXPECT_EQ(tree.GetRootItem(), this->m_b);
    tree.DeleteAllItems();
    EXPECT_EQ(tree.GetCount(), 0);
    EXPECT_EQ(tree.GetRootItem(), kTreeNone);
}

TYPED_TEST_P(TreeViewContract, LabelEditsTellCancelledFromEmptyAndMayBeRefused) {
    ITreeView& tree = this->Tree();
    // With the begin refused, the recorder still logs the request in its begun list, but no edit
    // may be running afterwards.
    this->m_events.allowEdit = false;
    tree.EditLabel(this->m_a);
    EXPECT_EQ(this->m_events.begun, (std::vector<TreeItem>{this->m_a}));
    EXPECT_FALSE(TypeParam::IsEditingLabel(tree));

    this->m_events.allowEdit = true;
    tree.EditLabel(this->m_a1);
    ASSERT_TRUE(TypeParam::IsEditingLabel(tree));
    TypeParam::EndLabelEdit(tree, std::nullopt);
    tree.EditLabel(this->m_a2);
    TypeParam::EndLabelEdit(tree, std::string());
    // Only B's edit is refused, since the two before it have already ended. Its text is still
    // reported in the edits, yet the label stays "Custom Reports"; A1 keeps its text because of
    // the cancel, and A2 accepts the empty one.
    this->m_events.accept = false;
    tree.EditLabel(this->m_b);
    TypeParam::EndLabelEdit(tree, std::string("変更"));
    using Edit = std::pair<TreeItem, std::optional<std::string>>;
    EXPECT_EQ(this->m_events.edits, (std::vector<Edit>{{this->m_a1, std::nullopt},
                                                       {this->m_a2, std::string()},
                                                       {this->m_b, std::string("変更")}}));
    EXPECT_EQ(tree.GetItemText(this->m_a1), "Top Applications");
    EXPECT_EQ(tree.GetItemText(this->m_a2), "");
    EXPECT_EQ(tree.GetItemText(this->m_b), "Custom Reports");
}

TYPED_TEST_P(TreeViewContract, LabelEditsAreHeldToTheField) {
    ITreeView& tree = this->Tree();
    tree.LimitLabelsToField(EField::ReportDescription);
    // The label is emptied first so that the edit starts with the whole limit free; text already
    // there would use up part of it.
    tree.SetItemText(this->m_a1, "");
    tree.EditLabel(this->m_a1);
    // Each of these characters is one UTF-16 unit, so the text fills the limit exactly and leaves
    // no room for the two units tried next.
    const std::string full = Japanese(kTextLimit);
    EXPECT_TRUE(TypeParam::TypeLabel(tree, full));
    EXPECT_FALSE(TypeParam::TypeLabel(tree, kOutsideBmp));
    TypeParam::EndLabelEdit(tree, full);
    EXPECT_EQ(tree.GetItemText(this->m_a1), full);
}

REGISTER_TYPED_TEST_SUITE_P(TreeViewContract, ItemsKeepTheirPlaceTextImagesAndData, SelectingFromCodeNotifiesLikeAClick,
                            DeletingTheSelectedItemLeavesNoSelection, LabelEditsTellCancelledFromEmptyAndMayBeRefused,
                            LabelEditsAreHeldToTheField);

}  // namespace contracts
