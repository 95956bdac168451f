/*
 * Drives CMutexLock and CCritSec with real threads: one holder at a time, nested holds, releases
 * by a thread that holds nothing, and what a window thread still does while it waits for the lock.
 * Events put the threads in a known order, so that the lock is already taken when the thread under
 * test asks for it. Bodies that could wait forever run through finishesWithin, which turns a
 * deadlock into a failed test. The last test shortens the wait step and reads the log file to see
 * a long wait reported.
 */
#include "CritSec.h"
#include "LockedList.h"
#include "LogFileReader.h"
#include "MessageWindow.h"
#include "MutexLock.h"

#include "plat/Gui.h"
#include "plat/Input.h"
#include "plat/Sync.h"
#include "plat/Threads.h"

#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

// A manual-reset event of the layer, for ordering threads.
class Event {
public:
    // Created unset and manual-reset: once set it stays set, so a wait that begins after set()
    // returns at once and no signal is lost.
    Event() : m_handle(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() { CloseHandle(m_handle); }
    void set() { SetEvent(m_handle); }
    // False means the time ran out. The tests use a short wait of 200 ms to show that a thread is
    // still shut out, and the long default where the signal has to come.
    bool wait(DWORD ms = 30000) { return WaitForSingleObject(m_handle, ms) == WAIT_OBJECT_0; }

private:
    HANDLE m_handle;
};

// Runs body on a thread of its own and reports whether it ended within the (generous) limit.
bool finishesWithin(std::function<void()> body, std::chrono::seconds limit = std::chrono::seconds(30)) {
    // The promise is shared because the detached thread can outlive this call after a timeout and
    // still has to find it alive when body ends.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([body, done] {
        body();
        done->set_value();
    }).detach();
    // A future taken from a promise does not block in its destructor, as one from std::async
    // would, so a timeout really does return to the test.
    return finished.wait_for(limit) == std::future_status::ready;
}

TEST(MutexLock, KeepsThreadsOutOfEachOthersWay) {
    CMutexLock lock;
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0};
    // A plain int, so that a gap in the exclusion can show as lost increments: 4 threads times
    // 2000 rounds must give exactly 8000.
    int counter = 0;  // under lock
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                lock.Lock();
                // exchange returns the previous value; true means that another thread was between
                // Lock and Unlock at the same moment.
                if (inside.exchange(true)) overlaps.fetch_add(1);
                ++counter;
                inside.store(false);
                lock.Unlock();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(counter, 8000);
    EXPECT_EQ(lock.GetLockCount(), 0);
}

TEST(MutexLock, OwnerLocksAgainAndReleasesWithTheLastUnlock) {
    CMutexLock lock;
    lock.Lock();
    lock.Lock();
    EXPECT_EQ(lock.GetLockCount(), 2);
    Event entered;
    std::thread other([&] {
        lock.Lock();
        entered.set();
        lock.Unlock();
    });
    // Takes the count from 2 to 1, so the other thread must stay outside until the second Unlock
    // brings it to 0.
    lock.Unlock();
    EXPECT_FALSE(entered.wait(200)) << "one Unlock of two let another thread in";
    lock.Unlock();
    EXPECT_TRUE(entered.wait());
    other.join();
}

TEST(MutexLock, UnlockByAThreadThatDoesNotHoldItIsIgnored) {
    // A stranger's unlock that did count would leave the lock held by nobody's count: the test would hang.
    ASSERT_TRUE(finishesWithin([] {
        CMutexLock lock;
        lock.Lock();
        // Joined at once, so the stranger's Unlock is over before the count is read; it must still
        // be the owner's 1.
        std::thread([&] { lock.Unlock(); }).join();
        EXPECT_EQ(lock.GetLockCount(), 1);
        Event entered;
        std::thread other([&] {
            lock.Lock();
            entered.set();
            lock.Unlock();
        });
        EXPECT_FALSE(entered.wait(200)) << "a stranger's Unlock released the owner's hold";
        lock.Unlock();
        EXPECT_TRUE(entered.wait());
        other.join();
    }));
}

TEST(CritSec, KeepsThreadsOutOfEachOthersWayAndCountsItsHolderEntries) {
    CCritSec section;
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0};
    int counter = 0;  // under section
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                section.Enter();
                section.Enter();  // the holder enters again without waiting for itself
                if (inside.exchange(true)) overlaps.fetch_add(1);
                ++counter;
                inside.store(false);
                // Two Leaves pay back the two Enters. With one fewer the section would stay held
                // and the other threads would never get in.
                section.Leave();
                section.Leave();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(counter, 8000);
}

TEST(CritSec, LeaveByAThreadThatDoesNotHoldItIsIgnoredAndTheHoldersLastLeaveFreesIt) {
    ASSERT_TRUE(finishesWithin([] {
        CCritSec section;
        section.Enter();
        section.Enter();
        // The stranger's Leave comes while the holder has two entries; the two waits below show
        // that neither of them was used up by it.
        std::thread([&] { section.Leave(); }).join();
        Event entered;
        std::thread other([&] {
            section.Enter();
            entered.set();
            section.Leave();
        });
        EXPECT_FALSE(entered.wait(200)) << "a stranger's Leave let another thread in";
        section.Leave();
        EXPECT_FALSE(entered.wait(200)) << "one Leave of two let another thread in";
        section.Leave();
        EXPECT_TRUE(entered.wait());
        other.join();
    }));
}

TEST(MutexLock, LockLeftByAnEndedThreadIsTakenOver) {
    CMutexLock lock;
    // The thread ends without an Unlock, so no owner is left to release the lock; the next Lock
    // has to succeed instead of waiting for good.
    std::thread([&] { lock.Lock(); }).join();
    ASSERT_TRUE(finishesWithin([&] {
        lock.Lock();
        lock.Unlock();
    }));
}

TEST(MutexLock, WaitingWindowThreadAnswersAWorkerThatSendsWhileHoldingTheLock) {
    ASSERT_TRUE(finishesWithin([] {
        CMutexLock lock;
        // Needs no atomic: the window belongs to the thread that created it, so its callback runs
        // on the same thread that reads the flag.
        bool answered = false;
        MessageWindow window([&](UINT message, WPARAM, LPARAM) { answered = message == WM_USER + 1; });
        Event workerHolds;
        std::thread worker([&] {
            lock.Lock();
            workerHolds.set();
            // SendMessage to another thread's window returns only when that thread has handled the
            // message. That thread is inside lock.Lock(), so if the wait did not serve sent
            // messages, each would wait for the other.
            SendMessage(window.hwnd(), WM_USER + 1, 0, 0);
            lock.Unlock();
        });
        // Without this the window thread could take the lock first and never wait at all.
        workerHolds.wait();
        lock.Lock();
        EXPECT_TRUE(answered);
        lock.Unlock();
        worker.join();
    }));
}

TEST(MutexLock, PostedMessagesAreDispatchedWhileWaiting) {
    ASSERT_TRUE(finishesWithin([] {
        CMutexLock lock;
        Event handled;
        MessageWindow window([&](UINT message, WPARAM, LPARAM) {
            if (message == WM_USER + 2) handled.set();
        });
        Event workerHolds;
        std::thread worker([&] {
            lock.Lock();
            workerHolds.set();
            // PostMessage returns at once, so it is the wait on handled below that keeps the lock
            // taken until the post is dispatched.
            PostMessage(window.hwnd(), WM_USER + 2, 0, 0);
            handled.wait();  // released only once the waiting thread handled the post
            lock.Unlock();
        });
        workerHolds.wait();
        lock.Lock();
        lock.Unlock();
        worker.join();
    }));
}

// A key typed while the thread waits (a dialog being made waits for a lock) is left for the loop that runs once the
// wait is over, where the window that then has the focus takes it.
TEST(MutexLock, KeysTypedWhileWaitingStayForTheThreadsLoop) {
    ASSERT_TRUE(finishesWithin([] {
        CMutexLock lock;
        Event handled;
        MessageWindow window([&](UINT message, WPARAM, LPARAM) {
            if (message == WM_USER + 4) handled.set();
        });
        // Injected keys go to the window with the focus, so this one must have it before the keys
        // are typed.
        ASSERT_TRUE(SetForegroundWindow(window.hwnd()));
        SetFocus(window.hwnd());
        Event workerHolds;
        std::thread worker([&] {
            lock.Lock();
            workerHolds.set();
            PostMessage(window.hwnd(), WM_USER + 4, 0, 0);
            handled.wait();
            lock.Unlock();
        });
        workerHolds.wait();
        // Typed while the worker holds the lock, so both key messages are there during the wait
        // that dispatches WM_USER + 4.
        plat::injectKeyDown(VK_RETURN);
        plat::injectKeyUp(VK_RETURN);
        lock.Lock();
        lock.Unlock();
        worker.join();
        MSG msg;
        ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) << "the key was taken by the wait";
        EXPECT_EQ(msg.wParam, static_cast<WPARAM>(VK_RETURN));
        EXPECT_EQ(msg.hwnd, window.hwnd());
    }));
}

TEST(MutexLock, QuitMessageSeenWhileWaitingStaysForTheThreadsLoop) {
    ASSERT_TRUE(finishesWithin([] {
        CMutexLock lock;
        Event handled;
        MessageWindow window([&](UINT message, WPARAM, LPARAM) {
            if (message == WM_USER + 3) handled.set();
        });
        Event workerHolds;
        std::thread worker([&] {
            lock.Lock();
            workerHolds.set();
            PostMessage(window.hwnd(), WM_USER + 3, 0, 0);
            handled.wait();
            lock.Unlock();
        });
        workerHolds.wait();
        // The quit is pending before the wait starts. A wait that removed it and went on would
        // leave the thread's own loop without its reason to end.
        PostQuitMessage(5);
        lock.Lock();
        lock.Unlock();
        worker.join();
        MSG msg;
        ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
        // WM_QUIT carries the exit code given to PostQuitMessage in wParam, so the 5 must survive
        // the wait too.
        EXPECT_EQ(msg.wParam, 5u);
    }));
}

TEST(MutexLock, LongWaitIsReportedOnceAndNeverEntersWithoutOwnership) {
    // Steps of 1 ms bring the 200th step in a fifth of a second; the wait itself is the same.
    struct ShortSteps {
        ShortSteps() { CMutexLock::SetWaitStepForTesting(1); }
        // The step is shared by the whole class; the destructor puts it back even when an
        // assertion leaves the test early.
        ~ShortSteps() { CMutexLock::SetWaitStepForTesting(0); }
    } shortSteps;
    testsupport::TempDeviceRoot root;
    LogSwitches switches;
    switches.bGenerateLog = true;
    FileLogFixture log(switches);
    CMutexLock lock;
    Event release;
    Event holding;
    std::thread holder([&] {
        lock.Lock();
        holding.set();
        release.wait(60000);
        lock.Unlock();
    });
    holding.wait();
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        lock.Lock();
        entered.store(true);
        lock.Unlock();
    });
    // The report comes after 200 steps; the waiter must still be outside then.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return countOccurrences(readUtf16(logFilePath(root)), u"still waiting") > 0; }, std::chrono::seconds(40)));
    // Checked before release is set, while the holder still has the lock: reporting the long wait
    // must not let the waiter in.
    EXPECT_FALSE(entered.load());
    release.set();
    holder.join();
    waiter.join();
    EXPECT_TRUE(entered.load());
    // Counted after the waiter has ended, so a second report from any later step would be seen
    // here.
    EXPECT_EQ(countOccurrences(readUtf16(logFilePath(root)), u"still waiting"), 1u);
}

}  // namespace
