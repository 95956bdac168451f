// The compact mutex: one holder at a time however many threads contend, and every waiter gets its turn.
#include "CompactMutex.h"

#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

TEST(CompactMutex, ContendingThreadsEachGetTheirTurnAndNeverHoldItTogether) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 20000;
    CCompactMutex lock;
    long long total = 0;  // under lock; a lost update shows a second holder
    int holders = 0;      // under lock
    bool overlapped = false;
    auto contend = [&] {
        for (int i = 0; i < kRounds; ++i) {
            std::lock_guard hold(lock);
            overlapped |= ++holders != 1;
            total += 1;
            if (i % 64 == 0) std::this_thread::yield();  // a holder that pauses makes others sleep on the lock
            --holders;
        }
    };
    auto all = std::async(std::launch::async, [&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) threads.emplace_back(contend);
        for (std::thread& thread : threads) thread.join();
    });
    // A waiter whose wake was lost would sleep for ever.
    ASSERT_EQ(all.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(total, static_cast<long long>(kThreads) * kRounds);
}

TEST(CompactMutex, TryLockFailsWhileAnotherThreadHoldsIt) {
    CCompactMutex lock;
    ASSERT_TRUE(lock.try_lock());
    auto whileHeld = std::async(std::launch::async, [&] { return lock.try_lock(); });
    ASSERT_TRUE(testsupport::ready(whileHeld)) << "try_lock waited for the holder";
    EXPECT_FALSE(whileHeld.get());
    lock.unlock();
    auto whenFree = std::async(std::launch::async, [&] {
        const bool taken = lock.try_lock();
        if (taken) lock.unlock();
        return taken;
    });
    ASSERT_TRUE(testsupport::ready(whenFree)) << "try_lock never returned";
    EXPECT_TRUE(whenFree.get());
}
