#include "RetryWait.h"

#include <gtest/gtest.h>

TEST(RetryWait, StartsAtTheUsersDelayThenDoublesUpToTheCeiling) {
    struct Case {
        DWORD userDelayMs;
        LONG failedTries;
        DWORD waitMs;
    };
    const Case cases[] = {
        {5000, 1, 5000},   {5000, 2, 10000},  {5000, 3, 20000},  {5000, 4, 40000},   {5000, 5, 60000},
        {5000, 400, 60000}, {200, 1, 200},     {200, 2, 2000},    {0, 1, 0},          {0, 2, 2000},
        {0, 7, 60000},     {90000, 1, 90000}, {90000, 9, 90000}, {5000, 0x7FFFFFFF, 60000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RetryWaitMs(c.userDelayMs, c.failedTries), c.waitMs) << c.userDelayMs << " " << c.failedTries;
}
