#pragma once

// Every control: showing or hiding calls OnShown, whoever asks and also when
// the state stays the same; enabling is its own state.
//
// Traits: `Make()` returns a std::unique_ptr to a control; `Settle()` lets
// the toolkit deliver what is pending.

#include "contracts/Recorders.h"

#include <gtest/gtest.h>

namespace contracts {

template <typename Traits>
class WindowContract : public ::testing::Test {};
TYPED_TEST_SUITE_P(WindowContract);

TYPED_TEST_P(WindowContract, ShowCallsOnShownEveryTimeAndEnableIsKept) {
    auto control = TypeParam::Make();
    IWindow& window = *control;
    ShownRecorder shown;
    window.BindWindowEvents(&shown);
    window.Show(true);
    window.Show(true);
    EXPECT_TRUE(window.IsVisible());
    window.Show(false);
    window.Show(false);
    TypeParam::Settle();
    EXPECT_EQ(shown.calls, (std::vector<bool>{true, true, false, false}));
    EXPECT_FALSE(window.IsVisible());

    window.Enable(false);
    EXPECT_FALSE(window.IsEnabled());
    window.Enable(true);
    EXPECT_TRUE(window.IsEnabled());
    // Hiding does not disable.
    window.Show(false);
    EXPECT_TRUE(window.IsEnabled());
}

REGISTER_TYPED_TEST_SUITE_P(WindowContract, ShowCallsOnShownEveryTimeAndEnableIsKept);

}  // namespace contracts
