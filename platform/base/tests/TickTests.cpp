// GetTickCount and the test clock that stands in for the real one.
#include "plat/Tick.h"

#include "testsupport/ThreadCalls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

// Installs the test clock for one test and always takes it away again.
class TestClockScope {
public:
    explicit TestClockScope(uint64_t startMs) { plat::TestClock::install(startMs); }
    ~TestClockScope() { plat::TestClock::uninstall(); }
};

TEST(TickCount, WrapsAfter32BitsWhileElapsedTimeStaysRight) {
    TestClockScope clock(0xFFFFFFF0u);
    DWORD start = GetTickCount();
    EXPECT_EQ(start, 0xFFFFFFF0u);
    plat::TestClock::advance(0x20);
    EXPECT_EQ(GetTickCount(), 0x10u);
    EXPECT_EQ(static_cast<DWORD>(GetTickCount() - start), 0x20u);
    EXPECT_EQ(plat::tickCount64(), 0x100000010u);
    plat::TestClock::set(5);
    EXPECT_EQ(GetTickCount(), 5u);
}

TEST(TickCount, RealClockResumesWhenTheTestClockGoes) {
    {
        TestClockScope clock(7);
        EXPECT_TRUE(plat::TestClock::installed());
    }
    EXPECT_FALSE(plat::TestClock::installed());
    uint64_t first = plat::tickCount64();
    uint64_t second = plat::tickCount64();
    EXPECT_LE(first, second);
    EXPECT_NE(first, 7u);
}

TEST(TickCount, ListenersHearEveryChangeUntilRemoved) {
    TestClockScope clock(0);
    int calls = 0;
    int id = plat::TestClock::addListener([&] { ++calls; });
    plat::TestClock::advance(10);
    plat::TestClock::set(50);
    EXPECT_EQ(calls, 2);
    plat::TestClock::removeListener(id);
    plat::TestClock::advance(10);
    EXPECT_EQ(calls, 2);
}

TEST(TickCount, ListenerMayRemoveItselfWhileCalled) {
    TestClockScope clock(0);
    int calls = 0;
    int id = 0;
    id = plat::TestClock::addListener([&] {
        ++calls;
        plat::TestClock::removeListener(id);
    });
    plat::TestClock::advance(1);
    plat::TestClock::advance(1);
    EXPECT_EQ(calls, 1);
}

// A listener being called on one thread must not outlive removeListener on another: its owner frees it next.
TEST(TickCount, RemoveListenerWaitsForACallInProgress) {
    TestClockScope clock(0);
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finished{false};
    std::atomic<bool> armed{true};
    int id = plat::TestClock::addListener([&] {
        if (!armed.exchange(false)) return;
        entered.set_value();
        released.wait();
        finished = true;
    });
    std::thread advancer([] { plat::TestClock::advance(1); });
    entered.get_future().wait();

    std::atomic<bool> removed{false};
    std::atomic<pid_t> removerId{0};
    std::thread remover([&] {
        removerId = testsupport::currentThreadId();
        plat::TestClock::removeListener(id);
        removed = true;
        EXPECT_TRUE(finished.load());
    });
    // The remover either returns early or goes to sleep waiting for the call to end; only then is the listener let go.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        if (removed) return true;
        const testsupport::ThreadCall call = testsupport::currentCallOf(removerId.load());
        return removerId.load() != 0 && call.number == SYS_futex && call.args[3] == 0;
    }));
    EXPECT_FALSE(removed.load());
    release.set_value();
    remover.join();
    advancer.join();
    EXPECT_TRUE(removed.load());
}

}  // namespace
