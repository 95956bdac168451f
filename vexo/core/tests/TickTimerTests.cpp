/*
 * Checks tick differences on a settable clock, so no test waits for real time. A timer takes its
 * stamp when it is built, so the clock is set before each construction.
 */
#include "TickTimer.h"

#include "plat/Tick.h"

#include <gtest/gtest.h>

namespace {

class TestClockScope {
public:
    TestClockScope() { plat::TestClock::install(0); }
    ~TestClockScope() { plat::TestClock::uninstall(); }
};

TEST(TickTimer, SinceGivesTheElapsedTimeAlsoAcrossTheWrap) {
    struct Case {
        uint64_t earlier;
        uint64_t later;
        DWORD expected;
    };
    const Case cases[] = {
        {1000, 1500, 500},
        {0xFFFFFFF0u, 0x1'0000'0010u, 0x20},  // the 32-bit counter wrapped from 0xFFFFFFF0 to 0x10
        {0xFFFFFFFFu, 0x1'0000'0000u, 1},
        {0x7FFFFFFFu, 0x7FFFFFFFu, 0},
    };
    TestClockScope clock;
    for (const Case& c : cases) {
        plat::TestClock::set(c.earlier);
        CTickTimer stored;
        plat::TestClock::set(c.later);
        CTickTimer now;
        // Differences count modulo 2^32: 0x10 - 0xFFFFFFF0 gives 0x20.
        EXPECT_EQ(now.Since(stored), c.expected) << std::hex << c.earlier << " -> " << c.later;
    }
}

TEST(TickTimer, RestartStampsTheCurrentTick) {
    TestClockScope clock;
    plat::TestClock::set(100);
    CTickTimer timer;
    plat::TestClock::set(350);
    EXPECT_EQ(timer.Restart(), 350u);
    CTickTimer later;
    // Zero shows that Restart stored 350; had the timer kept its first stamp of 100, this would be
    // 250.
    EXPECT_EQ(later.Since(timer), 0u);
}

}  // namespace
