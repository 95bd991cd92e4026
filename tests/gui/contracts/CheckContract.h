#pragma once

// Check boxes and radio buttons: SetCheck notifies nothing; a click
// notifies OnClicked, toggles a check box and checks a radio button while
// clearing the others of its group.
//
// Traits: `Make()` a check box; `MakeRadioGroup(n)` a vector of n radio
// buttons of one group; `Click(check)`; `Settle()`.

#include "contracts/Recorders.h"

#include <gtest/gtest.h>

namespace contracts {

template <typename Traits>
class CheckContract : public ::testing::Test {};
TYPED_TEST_SUITE_P(CheckContract);

TYPED_TEST_P(CheckContract, ACheckBoxTogglesOnAClickOnly) {
    auto check = TypeParam::Make();
    CheckRecorder recorder;
    check->BindCheckEvents(&recorder);
    check->SetText("&Enable logging");
    EXPECT_EQ(check->GetText(), "&Enable logging");
    check->SetCheck(true);
    TypeParam::Settle();
    EXPECT_TRUE(check->GetCheck());
    EXPECT_EQ(recorder.clicks, 0);
    TypeParam::Click(*check);
    EXPECT_FALSE(check->GetCheck());
    EXPECT_EQ(recorder.clicks, 1);
}

TYPED_TEST_P(CheckContract, ARadioClickChecksItAndClearsItsGroup) {
    auto group = TypeParam::MakeRadioGroup(3);
    CheckRecorder first;
    CheckRecorder last;
    group[0]->BindCheckEvents(&first);
    group[2]->BindCheckEvents(&last);
    group[0]->SetCheck(true);
    TypeParam::Settle();
    EXPECT_EQ(first.clicks, 0);
    TypeParam::Click(*group[2]);
    EXPECT_EQ(last.clicks, 1);
    EXPECT_EQ(first.clicks, 0);
    EXPECT_FALSE(group[0]->GetCheck());
    EXPECT_FALSE(group[1]->GetCheck());
    EXPECT_TRUE(group[2]->GetCheck());
}

REGISTER_TYPED_TEST_SUITE_P(CheckContract, ACheckBoxTogglesOnAClickOnly, ARadioClickChecksItAndClearsItsGroup);

}  // namespace contracts
