// The speed limit all sections of a download share, by its arithmetic on a clock the test moves: sections that
// read as fast as the limiter lets them keep together to the limit in every second, however many there are.
#include "SpeedLimiter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr DWORD kMiB = 1024 * 1024;
constexpr DWORD kNoLimit = 0xFFFFFFFFu;

// Sections reading from a server faster than any limit, from startMs for `seconds` seconds on a 1 ms clock: each
// waits what the limiter tells it, then reads its whole allowance at once. The bytes of each second.
std::vector<double> readEverySecond(CSpeedLimiter& limiter, int sections, uint64_t startMs, int seconds) {
    std::vector<double> perSecond(static_cast<size_t>(seconds), 0);
    std::vector<uint64_t> nextReadMs(static_cast<size_t>(sections), startMs);
    limiter.SetReaders(sections);
    for (uint64_t now = startMs; now < startMs + static_cast<uint64_t>(seconds) * 1000; ++now) {
        for (uint64_t& next : nextReadMs) {
            if (next > now) continue;
            if (const DWORD wait = limiter.WaitBeforeRead(now)) {
                next = now + wait;
                continue;
            }
            const DWORD bytes = limiter.ReadAllowance();
            limiter.Take(bytes, now);
            perSecond[(now - startMs) / 1000] += bytes;
            next = now + 1;
        }
    }
    return perSecond;
}

void expectWithinFivePercentEverySecond(const std::vector<double>& perSecond, DWORD limit, const std::string& label) {
    // The first second may fall short (the sections begin), never over.
    EXPECT_LE(perSecond[0], limit * 1.05) << label;
    for (size_t s = 1; s < perSecond.size(); ++s) {
        EXPECT_GE(perSecond[s], limit * 0.95) << label << ", second " << s;
        EXPECT_LE(perSecond[s], limit * 1.05) << label << ", second " << s;
    }
}

}  // namespace

TEST(SpeedLimiter, SectionsTogetherKeepTheLimitInEverySecond) {
    struct Case {
        DWORD limit;
        int sections;
    };
    const Case cases[] = {{kMiB, 1}, {kMiB, 8}, {kMiB, 16}, {256 * 1024, 8}, {20 * kMiB, 8}, {100000, 3}};
    for (const Case& c : cases) {
        CSpeedLimiter limiter;
        limiter.SetLimit(c.limit, 5000);
        const std::string label = std::to_string(c.limit) + " B/s, " + std::to_string(c.sections) + " sections";
        expectWithinFivePercentEverySecond(readEverySecond(limiter, c.sections, 5000, 6), c.limit, label);
    }
}

TEST(SpeedLimiter, AQuietSpellSavesUpNoMoreThanTheBurst) {
    CSpeedLimiter limiter;
    limiter.SetLimit(kMiB, 0);
    readEverySecond(limiter, 8, 0, 2);
    // Ten seconds without a read, then eight sections at once: the first second is still the limit's.
    expectWithinFivePercentEverySecond(readEverySecond(limiter, 8, 12000, 3), kMiB, "after a quiet spell");
}

TEST(SpeedLimiter, ANewLimitHoldsFromTheSecondAfterTheChange) {
    CSpeedLimiter limiter;
    limiter.SetLimit(4 * kMiB, 0);
    readEverySecond(limiter, 8, 0, 3);
    limiter.SetLimit(kMiB / 2, 3000);
    expectWithinFivePercentEverySecond(readEverySecond(limiter, 8, 3000, 4), kMiB / 2, "lowered");
    limiter.SetLimit(2 * kMiB, 7000);
    expectWithinFivePercentEverySecond(readEverySecond(limiter, 8, 7000, 4), 2 * kMiB, "raised");
}

TEST(SpeedLimiter, WithoutALimitNothingWaitsAndReadsAreUnbounded) {
    CSpeedLimiter limiter;
    EXPECT_FALSE(limiter.IsLimited());
    limiter.Take(1000 * kMiB, 0);
    EXPECT_EQ(limiter.WaitBeforeRead(1), 0u);
    EXPECT_EQ(limiter.ReadAllowance(), kNoLimit);
    limiter.SetLimit(kMiB, 0);
    limiter.SetLimit(kNoLimit, 10);
    limiter.Take(1000 * kMiB, 10);
    EXPECT_EQ(limiter.WaitBeforeRead(11), 0u);
}

TEST(SpeedLimiter, ADebtIsWaitedOffAtTheLimitsPace) {
    CSpeedLimiter limiter;
    limiter.SetLimit(100000, 0);
    // The burst (2,000 bytes) and 50,000 more: half a second of debt.
    limiter.Take(52000, 0);
    EXPECT_EQ(limiter.WaitBeforeRead(0), 500u);
    EXPECT_EQ(limiter.WaitBeforeRead(400), 100u);
    EXPECT_EQ(limiter.WaitBeforeRead(500), 0u);
}
