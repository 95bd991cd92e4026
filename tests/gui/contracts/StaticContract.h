#pragma once

// Static texts keep their text and text colour; header bands their text
// (their colours are fixed).
//
// Traits: `Make()`; `Settle()`. StaticContract's control is an IStatic,
// HeaderBandContract's an IHeaderBand.

#include "contracts/Recorders.h"

#include <gtest/gtest.h>

namespace contracts {

template <typename Traits>
class StaticContract : public ::testing::Test {};
TYPED_TEST_SUITE_P(StaticContract);

TYPED_TEST_P(StaticContract, KeepsTextAndColour) {
    auto label = TypeParam::Make();
    label->SetText("接続に成功しました");
    label->SetTextColour(Rgb{0, 130, 0});
    TypeParam::Settle();
    EXPECT_EQ(label->GetText(), "接続に成功しました");
    EXPECT_EQ(label->GetTextColour(), (Rgb{0, 130, 0}));
    label->SetTextColour(Rgb{130, 0, 0});
    EXPECT_EQ(label->GetTextColour(), (Rgb{130, 0, 0}));
}

REGISTER_TYPED_TEST_SUITE_P(StaticContract, KeepsTextAndColour);

template <typename Traits>
class HeaderBandContract : public ::testing::Test {};
TYPED_TEST_SUITE_P(HeaderBandContract);

TYPED_TEST_P(HeaderBandContract, KeepsItsText) {
    auto band = TypeParam::Make();
    band->SetText("Report Data \"日次\":");
    TypeParam::Settle();
    EXPECT_EQ(band->GetText(), "Report Data \"日次\":");
}

REGISTER_TYPED_TEST_SUITE_P(HeaderBandContract, KeepsItsText);

}  // namespace contracts
