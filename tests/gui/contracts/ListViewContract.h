#pragma once

// Lists: a selection mark apart from the selection, OnItemChanged for states
// set from code as for clicks (the row losing a state told first), a
// cancelled label edit apart from an empty one, label edits held to a field.
//
// Traits: `Make()`; `Click(list, row)`; `TypeLabel(list, utf8)` types into
// the running label edit and returns whether its text changed;
// `EndLabelEdit(list, optional<utf8>)` ends it with Esc (nullopt) or with
// the text and Enter; `Settle()`.

#include "contracts/Recorders.h"

#include <gtest/gtest.h>

namespace contracts {

template <typename Traits>
class ListViewContract : public ::testing::Test {
protected:
    void SetUp() override {
        m_control = Traits::Make();
        for (int row = 0; row < 3; ++row) m_control->InsertItem(row, "item " + std::to_string(row), 100 + row);
        m_control->BindListEvents(&m_events);
        m_control->Show(true);
        Traits::Settle();
    }
    IListView& List() { return *m_control; }
    decltype(Traits::Make()) m_control;
    ListRecorder m_events;
};
TYPED_TEST_SUITE_P(ListViewContract);

using Change = std::tuple<int, unsigned, unsigned>;

TYPED_TEST_P(ListViewContract, SelectingFromCodeNotifiesAndLeavesTheSelectionMark) {
    IListView& list = this->List();
    list.SetSelectionMark(2);
    list.SetItemState(1, kListItemSelected, kListItemSelected);
    TypeParam::Settle();
    EXPECT_EQ(this->m_events.changes, (std::vector<Change>{{1, 0u, kListItemSelected}}));
    EXPECT_EQ(list.GetSelectionMark(), 2);
    EXPECT_EQ(list.GetNextSelected(-1), 1);
    EXPECT_EQ(list.GetNextSelected(1), -1);

    // A new selection first takes the old one away (single selection).
    this->m_events.changes.clear();
    list.SetItemState(0, kListItemSelected, kListItemSelected);
    TypeParam::Settle();
    EXPECT_EQ(this->m_events.changes, (std::vector<Change>{{1, kListItemSelected, 0u}, {0, 0u, kListItemSelected}}));
    // Setting the state it already has notifies nothing.
    this->m_events.changes.clear();
    list.SetItemState(0, kListItemSelected, kListItemSelected);
    TypeParam::Settle();
    EXPECT_TRUE(this->m_events.changes.empty());
    // Rows inserted above move the mark with its row.
    list.InsertItem(0, "new", 7);
    EXPECT_EQ(list.GetSelectionMark(), 3);
    EXPECT_EQ(list.GetItemData(3), 102);
}

TYPED_TEST_P(ListViewContract, AClickSelectsAndMovesTheMark) {
    IListView& list = this->List();
    list.SetItemState(0, kListItemSelected, kListItemSelected);
    this->m_events.changes.clear();
    TypeParam::Click(list, 2);
    EXPECT_EQ(list.GetSelectionMark(), 2);
    EXPECT_EQ(list.GetNextSelected(-1), 2);
    EXPECT_NE(list.GetItemState(2, kListItemFocused), 0u);
    // Row 0 is told it lost the selection before row 2 is told it has it.
    const auto& changes = this->m_events.changes;
    const auto lost = std::find_if(changes.begin(), changes.end(), [](const Change& c) {
        return std::get<0>(c) == 0 && (std::get<1>(c) & kListItemSelected) != 0 && (std::get<2>(c) & kListItemSelected) == 0;
    });
    const auto gained = std::find_if(changes.begin(), changes.end(), [](const Change& c) {
        return std::get<0>(c) == 2 && (std::get<1>(c) & kListItemSelected) == 0 && (std::get<2>(c) & kListItemSelected) != 0;
    });
    ASSERT_NE(lost, changes.end());
    ASSERT_NE(gained, changes.end());
    EXPECT_LT(lost - changes.begin(), gained - changes.begin());
}

TYPED_TEST_P(ListViewContract, ACancelledLabelEditDiffersFromAnEmptyOne) {
    IListView& list = this->List();
    list.EditLabel(1);
    TypeParam::EndLabelEdit(list, std::nullopt);
    list.EditLabel(2);
    TypeParam::EndLabelEdit(list, std::string());
    ASSERT_EQ(this->m_events.edits.size(), 2u);
    EXPECT_EQ(this->m_events.edits[0], (std::pair<int, std::optional<std::string>>{1, std::nullopt}));
    EXPECT_EQ(this->m_events.edits[1], (std::pair<int, std::optional<std::string>>{2, std::string()}));
    EXPECT_EQ(list.GetItemText(1, 0), "item 1");
    EXPECT_EQ(list.GetItemText(2, 0), "");

    // A refused text leaves the label as it was.
    this->m_events.accept = false;
    list.EditLabel(0);
    TypeParam::EndLabelEdit(list, std::string("設定"));
    EXPECT_EQ(list.GetItemText(0, 0), "item 0");
    EXPECT_EQ(list.GetItemData(0), 100);
    this->m_events.accept = true;
    list.EditLabel(0);
    TypeParam::EndLabelEdit(list, std::string("設定"));
    EXPECT_EQ(list.GetItemText(0, 0), "設定");
}

TYPED_TEST_P(ListViewContract, LabelEditsAreHeldToTheField) {
    IListView& list = this->List();
    list.LimitLabelsToField(EField::ApplianceDescription);
    list.SetItemText(0, 0, "");
    list.EditLabel(0);
    const std::string full = Japanese(kTextLimit - 2) + kOutsideBmp;
    EXPECT_TRUE(TypeParam::TypeLabel(list, full));
    EXPECT_FALSE(TypeParam::TypeLabel(list, "x"));
    EXPECT_FALSE(TypeParam::TypeLabel(list, "\n"));
    TypeParam::EndLabelEdit(list, full);
    ASSERT_EQ(this->m_events.edits.size(), 1u);
    EXPECT_EQ(this->m_events.edits[0].second, full);
    EXPECT_EQ(list.GetItemText(0, 0), full);
}

REGISTER_TYPED_TEST_SUITE_P(ListViewContract, SelectingFromCodeNotifiesAndLeavesTheSelectionMark,
                            AClickSelectsAndMovesTheMark, ACancelledLabelEditDiffersFromAnEmptyOne,
                            LabelEditsAreHeldToTheField);

}  // namespace contracts
