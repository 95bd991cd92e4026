/*
 * Holds one set of checks that runs against whichever combo box a Traits class makes. Each test
 * makes its own combo, drives it through the port's methods, and where a user's action is needed
 * goes through the Traits instead. Settle stands between changes made from code and the checks
 * that they notified nothing.
 */
#pragma once

// Combo boxes: entries stay in the order inserted (the logic sorts), the
// selection follows its entry, SetCurSel notifies nothing and a choice by
// the administrator notifies OnSelChange; an editable combo's text.
//
// Traits: `Make(editable)`; `Choose(combo, index)`; `Type(combo, utf8)`
// into an editable combo; `Settle()`.

#include "contracts/Recorders.h"

#include <gtest/gtest.h>

namespace contracts {

template <typename Traits>
class ComboBoxContract : public ::testing::Test {};
TYPED_TEST_SUITE_P(ComboBoxContract);

TYPED_TEST_P(ComboBoxContract, EntriesStayInTheOrderInsertedWithTheirData) {
    auto combo = TypeParam::Make(false);
    EXPECT_EQ(combo->InsertString(-1, "beta"), 0);
    EXPECT_EQ(combo->InsertString(-1, "Alpha"), 1);
    // Index 0 moves "beta" to 1 and "Alpha" to 2; index 2 then puts "日本" before "Alpha", which
    // ends at 3.
    EXPECT_EQ(combo->InsertString(0, " -- None -- "), 0);
    EXPECT_EQ(combo->InsertString(2, "日本"), 2);
    // Data is set once the order is final, so 42 belongs to "beta" and is looked for again after
    // the rows shift.
    combo->SetItemData(0, 0);
    combo->SetItemData(1, 42);
    combo->SetItemData(2, 43);
    combo->SetItemData(3, 44);
    ASSERT_EQ(combo->GetCount(), 4);
    std::vector<std::string> texts;
    for (int i = 0; i < combo->GetCount(); ++i) texts.push_back(combo->GetLBText(i));
    EXPECT_EQ(texts, (std::vector<std::string>{" -- None -- ", "beta", "日本", "Alpha"}));
    EXPECT_EQ(combo->GetItemData(3), 44);

    // The selection stays on its entry while others come and go.
    combo->SetCurSel(1);
    combo->InsertString(0, "first");
    EXPECT_EQ(combo->GetCurSel(), 2);
    EXPECT_EQ(combo->GetText(), "beta");
    EXPECT_EQ(combo->GetItemData(2), 42);
    combo->DeleteString(0);
    EXPECT_EQ(combo->GetCurSel(), 1);
    // This deletes the selected "beta" itself: the selection becomes -1 and does not pass to a
    // neighbour.
    combo->DeleteString(1);
    EXPECT_EQ(combo->GetCurSel(), -1);
    combo->ResetContent();
    EXPECT_EQ(combo->GetCount(), 0);
    EXPECT_EQ(combo->GetCurSel(), -1);
}

TYPED_TEST_P(ComboBoxContract, OnlyTheAdministratorsChoiceNotifies) {
    auto combo = TypeParam::Make(false);
    ComboRecorder recorder;
    combo->BindComboEvents(&recorder);
    // The recorder is already bound, so these inserts must not count as selection changes either.
    for (const char* text : {"daily", "weekly", "monthly"}) combo->InsertString(-1, text);
    combo->SetCurSel(1);
    combo->SetCurSel(-1);
    TypeParam::Settle();
    EXPECT_EQ(recorder.selChanges, 0);
    EXPECT_EQ(combo->GetCurSel(), -1);
    TypeParam::Choose(*combo, 2);
    EXPECT_EQ(recorder.selChanges, 1);
    EXPECT_EQ(combo->GetCurSel(), 2);
    EXPECT_EQ(combo->GetText(), "monthly");
    EXPECT_EQ(recorder.editChanges, 0);
}

TYPED_TEST_P(ComboBoxContract, AnEditableComboKeepsItsText) {
    auto combo = TypeParam::Make(true);
    ComboRecorder recorder;
    combo->BindComboEvents(&recorder);
    combo->InsertString(-1, "10");
    combo->InsertString(-1, "20");
    combo->SetText("15");
    TypeParam::Settle();
    EXPECT_EQ(combo->GetText(), "15");
    EXPECT_EQ(recorder.editChanges, 0);
    combo->SetCurSel(1);
    EXPECT_EQ(combo->GetText(), "20");
    // Typing adds to the end of the chosen "20", giving "205"; the event count is only a lower
    // bound.
    TypeParam::Type(*combo, "5");
    EXPECT_GE(recorder.editChanges, 1);
    EXPECT_EQ(combo->GetText(), "205");
    EXPECT_EQ(recorder.selChanges, 0);
}

REGISTER_TYPED_TEST_SUITE_P(ComboBoxContract, EntriesStayInTheOrderInsertedWithTheirData,
                            OnlyTheAdministratorsChoiceNotifies, AnEditableComboKeepsItsText);

}  // namespace contracts
