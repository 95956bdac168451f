// Timers driven by the test clock and by the real clock.
#include "GuiTestSupport.h"

#include "plat/Tick.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace guitest;

namespace {

// Fixture whose timers run on the test clock: time stands still between calls to advance, so a
// test decides to the millisecond when a timer falls due. The window lives on the test's own
// thread, and takeTimers both lists and dispatches, so a timer it returns has also reached the
// script.
class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the window and its timers exist, so that due times are counted on this
        // clock.
        plat::TestClock::install(1'000'000);
        hwnd = makeWindow(&script, WS_POPUP, 0, 0, 10, 10);
    }
    void TearDown() override {
        DestroyWindow(hwnd);
        // Clears what the test left in this thread's queue while the test clock is still in place;
        // the next test runs on the same thread.
        pumpPending();
        plat::TestClock::uninstall();
    }
    // The WM_TIMER ids the queue gives now, each dispatched.
    std::vector<WPARAM> takeTimers() {
        std::vector<WPARAM> ids;
        MSG msg;
        // The filter leaves other messages queued. The loop ends because a timer just taken is not
        // due again until the clock moves.
        while (PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
            ids.push_back(msg.wParam);
            DispatchMessage(&msg);
        }
        return ids;
    }

    Script script;
    HWND hwnd = nullptr;
};

TEST_F(TimerTest, FiresWhenTheTestClockReachesItOnceHoweverManyPeriodsPassed) {
    ASSERT_EQ(SetTimer(hwnd, 1, 1000, nullptr), 1u);
    EXPECT_TRUE(takeTimers().empty());
    plat::TestClock::advance(999);
    EXPECT_TRUE(takeTimers().empty());
    plat::TestClock::advance(1);
    EXPECT_EQ(takeTimers(), (std::vector<WPARAM>{1}));
    EXPECT_EQ(script.of(WM_TIMER).size(), 1u);
    plat::TestClock::advance(5500);
    EXPECT_EQ(takeTimers(), (std::vector<WPARAM>{1})) << "missed periods are not made up";
    // The last WM_TIMER was taken 6500 ms after the start, so the next is due at 7500, not at
    // 7000; this step only reaches 7499.
    plat::TestClock::advance(999);
    EXPECT_TRUE(takeTimers().empty()) << "the next period starts when the last WM_TIMER was taken";
    plat::TestClock::advance(1);
    EXPECT_EQ(takeTimers(), (std::vector<WPARAM>{1}));
}

TEST_F(TimerTest, AKilledTimerNeverFires) {
    SetTimer(hwnd, 1, 100, nullptr);
    SetTimer(hwnd, 2, 100, nullptr);
    // Both timers are due from here on, but neither message has been taken, so the kill must also
    // withdraw one that is already due.
    plat::TestClock::advance(100);
    EXPECT_TRUE(KillTimer(hwnd, 1));
    EXPECT_EQ(takeTimers(), (std::vector<WPARAM>{2}));
    plat::TestClock::advance(10'000);
    EXPECT_EQ(takeTimers(), (std::vector<WPARAM>{2}));
    EXPECT_FALSE(KillTimer(hwnd, 1));
}

TEST_F(TimerTest, SettingAnExistingTimerAgainRestartsIt) {
    SetTimer(hwnd, 7, 1000, nullptr);
    plat::TestClock::advance(900);
    // Moves the due time from 1000 to 1900; the next step stops at 1800.
    SetTimer(hwnd, 7, 1000, nullptr);
    plat::TestClock::advance(900);
    EXPECT_TRUE(takeTimers().empty());
    plat::TestClock::advance(100);
    EXPECT_EQ(takeTimers(), (std::vector<WPARAM>{7}));
}

TEST_F(TimerTest, TimersComeOnlyWhenNothingElseWaits) {
    SetTimer(hwnd, 1, 10, nullptr);
    plat::TestClock::advance(10);
    // Posted after the timer fell due, so the order below shows priority, not arrival.
    PostMessage(hwnd, WM_APP, 0, 0);
    InvalidateRect(hwnd, nullptr, FALSE);  // hidden: nothing to paint
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP));
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
}

std::atomic<int> g_callbackCount{0};
std::atomic<UINT_PTR> g_callbackId{0};
void countingTimerProc(HWND, UINT message, UINT_PTR id, DWORD) {
    if (message == WM_TIMER) ++g_callbackCount;
    g_callbackId = id;
}

TEST_F(TimerTest, ACallbackTimerIsCalledFromDispatchUnlessKilledFirst) {
    g_callbackCount = 0;
    // Without a window the id passed in is ignored; the returned one is needed to kill the timer.
    const UINT_PTR id = SetTimer(nullptr, 0, 50, countingTimerProc);
    ASSERT_NE(id, 0u);
    plat::TestClock::advance(50);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.hwnd, nullptr);
    DispatchMessage(&msg);
    EXPECT_EQ(g_callbackCount.load(), 1);
    EXPECT_EQ(g_callbackId.load(), id);

    plat::TestClock::advance(50);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    // The message is already out of the queue, so only a check at dispatch can stop the call.
    KillTimer(nullptr, id);
    DispatchMessage(&msg);
    EXPECT_EQ(g_callbackCount.load(), 1) << "a WM_TIMER taken before the kill does not call a killed timer";
}

TEST_F(TimerTest, AdvancingTheClockWakesAThreadBlockedInGetMessage) {
    std::promise<UINT_PTR> fired;
    auto firedFuture = fired.get_future();
    Script workerScript;
    std::atomic<bool> once{false};
    workerScript.onMessage = [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        // The timer repeats, and setting a promise twice throws, so only the first message sets
        // it.
        if (m == WM_TIMER && !once.exchange(true)) fired.set_value(w);
        return std::nullopt;
    };
    // The timer has to be set before the clock is advanced below; set later, it would be due
    // another 60,000 ms on.
    LoopThread loop([&] {
        HWND worker = makeWindow(&workerScript, WS_POPUP, 0, 0, 10, 10);
        SetTimer(worker, 3, 60'000, nullptr);
    });
    plat::TestClock::advance(60'000);
    ASSERT_TRUE(ready(firedFuture));
    EXPECT_EQ(firedFuture.get(), 3u);
}

// Uses no fixture, so no test clock is installed here and GetMessage really blocks for about 20
// ms.
TEST(RealClockTimer, WakesAWaitingThreadWhenDue) {
    Script script;
    HWND hwnd = makeWindow(&script, WS_POPUP, 0, 0, 10, 10);
    SetTimer(hwnd, 5, 20, nullptr);
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, hwnd, WM_TIMER, WM_TIMER));
    EXPECT_EQ(msg.wParam, 5u);
    KillTimer(hwnd, 5);
    DestroyWindow(hwnd);
}

}  // namespace
