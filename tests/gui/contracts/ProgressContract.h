#pragma once

// Progress bars: SetPos clamps to the range, StepIt adds the step and starts
// again from the minimum once that passes the maximum, each returns the
// previous position; the marquee runs apart from the position.
//
// Traits: `Make()`; `Settle()`.

#include "contracts/Recorders.h"

#include <gtest/gtest.h>

namespace contracts {

template <typename Traits>
class ProgressContract : public ::testing::Test {};
TYPED_TEST_SUITE_P(ProgressContract);

TYPED_TEST_P(ProgressContract, StepItWrapsToTheMinimumOncePastTheMaximum) {
    struct Case {
        int lower, upper, step, start;
        std::vector<int> positions;  // after each StepIt
    };
    const Case cases[] = {
        {0, 100, 5, 90, {95, 100, 0, 5}},  // Run Now's bar: the full bar starts again
        {0, 100, 30, 50, {80, 0, 30}},     // a step past the maximum does not stop at it
        {10, 20, 4, 18, {10, 14, 18, 10}},
    };
    for (const Case& c : cases) {
        auto progress = TypeParam::Make();
        progress->SetRange(c.lower, c.upper);
        progress->SetStep(c.step);
        EXPECT_EQ(progress->GetRange(), std::make_pair(c.lower, c.upper));
        progress->SetPos(c.start);
        int previous = c.start;
        for (int expected : c.positions) {
            EXPECT_EQ(progress->StepIt(), previous);
            EXPECT_EQ(progress->GetPos(), expected) << c.lower << ".." << c.upper << " step " << c.step;
            previous = expected;
        }
    }
}

TYPED_TEST_P(ProgressContract, SetPosClampsAndTheMarqueeKeepsThePosition) {
    auto progress = TypeParam::Make();
    progress->SetRange(0, 100);
    EXPECT_EQ(progress->SetPos(40), 0);
    EXPECT_EQ(progress->SetPos(150), 40);
    EXPECT_EQ(progress->GetPos(), 100);
    progress->SetPos(-5);
    EXPECT_EQ(progress->GetPos(), 0);
    EXPECT_EQ(progress->SetStep(5), 10);  // the Win32 default step

    progress->SetPos(35);
    progress->SetMarquee(true, 20);
    TypeParam::Settle();
    EXPECT_TRUE(progress->IsMarquee());
    progress->SetMarquee(false);
    EXPECT_FALSE(progress->IsMarquee());
    EXPECT_EQ(progress->GetPos(), 35);
}

REGISTER_TYPED_TEST_SUITE_P(ProgressContract, StepItWrapsToTheMinimumOncePastTheMaximum,
                            SetPosClampsAndTheMarqueeKeepsThePosition);

}  // namespace contracts
