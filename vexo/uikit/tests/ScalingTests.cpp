// Rounding and the scaling rule at the screen densities the program meets.
#include "Scaling.h"

#include <gtest/gtest.h>

// The halves are 3 x 144 / 96 = 4.5, which gives 5, and its negative, which gives -5 and not -4.
TEST(MulDivRound, HalvesGoAwayFromZero) {
    struct Case {
        int value, multiplier, divisor, expected;
    } const cases[] = {
        {11, 96, 96, 11}, {-11, 96, 96, -11}, {3, 144, 96, 5}, {-3, 144, 96, -5}, {0, 192, 96, 0}, {11, 192, 96, 22},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDivRound(c.value, c.multiplier, c.divisor), c.expected)
            << c.value << " x " << c.multiplier << " / " << c.divisor;
}

TEST(ScaleByDpi, SizesWrittenFor96DoubleAt192) {
    EXPECT_EQ(ScaleByDpi(22, 96), 22);
    EXPECT_EQ(ScaleByDpi(22, 192), 44);
    EXPECT_EQ(ScaleByDpi(7, 192), 14);
    // 2 x 131 / 96 is about 2.73, so the result is rounded and not cut to 2.
    EXPECT_EQ(ScaleByDpi(2, 131), 3);
}
