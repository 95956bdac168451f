// The job loop's wake-up: a waiter whose longest wait is an hour returns as soon as it is woken, whether the
// wake came before or during its wait, and a waiter for a condition returns once the change that makes it true
// is announced; a wait is not ended by the wakes of other signals.
#include "WakeSignal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

namespace {

constexpr DWORD kHourMs = 3600000;
// Far below the hour the waits could last: a wait still running after this missed its wake.
constexpr auto kWokenWithin = std::chrono::seconds(20);

}  // namespace

TEST(WakeSignal, AWaitEndsAtTheWakeWhetherItCameBeforeOrDuring) {
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "woken before the wait" : "woken during the wait");
        CWakeSignal signal;
        std::promise<void> waiting;
        if (before) signal.Notify();
        auto waiter = std::async(std::launch::async, [&] {
            waiting.set_value();
            signal.Wait(kHourMs);
        });
        waiting.get_future().wait();
        if (!before) signal.Notify();
        ASSERT_EQ(waiter.wait_for(kWokenWithin), std::future_status::ready);
    }
}

TEST(WakeSignal, AWakeIsSpentByTheWaitThatSawIt) {
    CWakeSignal signal;
    signal.Notify();
    signal.Wait(kHourMs);
    // Nothing new: this wait lasts its whole (short) limit instead of returning for the old wake.
    const auto started = std::chrono::steady_clock::now();
    signal.Wait(50);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
}

TEST(WakeSignal, AConditionWaitEndsWhenTheChangeIsAnnounced) {
    CWakeSignal signal;
    std::atomic<int> workers{3};
    auto waiter = std::async(std::launch::async, [&] { signal.WaitUntil([&] { return workers == 0; }, kHourMs); });
    for (int i = 0; i < 3; ++i) signal.NotifyAfter([&] { --workers; });
    ASSERT_EQ(waiter.wait_for(kWokenWithin), std::future_status::ready);
}

// Signals share their locks: however many others are woken meanwhile, a wait on one lasts its whole limit.
TEST(WakeSignal, WakesOfOtherSignalsDoNotEndAWait) {
    constexpr int kOthers = 200;  // more than the signals that could each have a lock of their own
    std::vector<std::unique_ptr<CWakeSignal>> others;
    for (int i = 0; i < kOthers; ++i) others.push_back(std::make_unique<CWakeSignal>());
    CWakeSignal signal;
    std::atomic<bool> waited{false};
    const auto started = std::chrono::steady_clock::now();
    auto waiter = std::async(std::launch::async, [&] {
        signal.Wait(100);
        waited = true;
    });
    while (!waited)
        for (auto& other : others) other->Notify();
    waiter.get();
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
}
