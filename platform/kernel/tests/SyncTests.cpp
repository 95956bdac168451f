// Events, mutexes, semaphores, the wait functions, critical sections and interlocked operations.
#include "SyncTestSupport.h"

#include "plat/Errors.h"
#include "plat/Interlocked.h"
#include "plat/LastError.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

using synctest::createThread;
using synctest::generousMs;
using synctest::OwnedHandle;

namespace {

// Drives kernel objects, wait calls, critical sections and interlocked operations through tables
// of cases and small thread scenarios. A wait with timeout 0 probes an object's state, but a
// successful one also takes an auto-reset event, a semaphore count or a mutex, so the order of
// probes matters. Short timeouts check that nothing happens, while generousMs bounds waits that
// should succeed. Scenarios with several blocked threads share WakeCounter. Whether a mutex or
// section is held is asked from another thread, because its owner could simply enter again.
enum class EventOp { None, Set, Reset, Pulse, ModifySet, ModifyReset };

// A failed ASSERT leaves this function only, not the test that called it, and the caller goes on
// to its waits. Fatal assertions need a function that returns void, so no result is passed back.
void apply(HANDLE event, EventOp op) {
    switch (op) {
        case EventOp::None: break;
        case EventOp::Set: ASSERT_TRUE(SetEvent(event)); break;
        case EventOp::Reset: ASSERT_TRUE(ResetEvent(event)); break;
        case EventOp::Pulse: ASSERT_TRUE(PulseEvent(event)); break;
        case EventOp::ModifySet: ASSERT_TRUE(EventModify(event, EVENT_SET)); break;
        case EventOp::ModifyReset: ASSERT_TRUE(EventModify(event, EVENT_RESET)); break;
    }
}

TEST(Event, StateFollowsResetModeAndOperations) {
    struct Case {
        const char* name;
        BOOL manualReset;
        BOOL initialState;
        EventOp op;
        // The two waits are made in a row with timeout 0. For an auto-reset event set once, the
        // first takes the signal (WAIT_OBJECT_0) and the second finds it gone (WAIT_TIMEOUT); a
        // set manual-reset event gives WAIT_OBJECT_0 twice.
        DWORD firstWait;
        DWORD secondWait;
    };
    const Case cases[] = {
        {"auto, set at creation", FALSE, TRUE, EventOp::None, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {"manual, set at creation", TRUE, TRUE, EventOp::None, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {"auto, unset at creation", FALSE, FALSE, EventOp::None, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"auto, set", FALSE, FALSE, EventOp::Set, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {"manual, set", TRUE, FALSE, EventOp::Set, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {"manual, EventModify set", TRUE, FALSE, EventOp::ModifySet, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {"manual, reset", TRUE, TRUE, EventOp::Reset, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"auto, EventModify reset", FALSE, TRUE, EventOp::ModifyReset, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"manual, pulse with no waiter", TRUE, FALSE, EventOp::Pulse, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"manual, pulse of a set event", TRUE, TRUE, EventOp::Pulse, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"auto, pulse with no waiter", FALSE, FALSE, EventOp::Pulse, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedHandle event(CreateEvent(nullptr, c.manualReset, c.initialState, nullptr));
        ASSERT_NE(event, nullptr);
        // A pulse leaves the event unset whatever its state was before, so with no thread waiting
        // the pulse rows time out twice, even the one that began set.
        apply(event, c.op);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.firstWait);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
    }
}

TEST(Event, EventModifyRejectsUnknownFunction) {
    OwnedHandle event(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    SetLastError(0);
    EXPECT_FALSE(EventModify(event, 7));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

// Waiter threads count their wake-ups and report each one on a semaphore. Waiters still blocked when the test
// ends (because it failed) are let go, so a failure is reported instead of ending the run.
struct WakeCounter {
    OwnedHandle woken{CreateSemaphore(nullptr, 0, 100, nullptr)};
    OwnedHandle aboutToWait{CreateSemaphore(nullptr, 0, 100, nullptr)};
    // Manual reset, so one SetEvent in the destructor frees all the waiters that are left, not
    // just one.
    OwnedHandle quit{CreateEvent(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<int> count{0};
    std::vector<std::thread> threads;

    // The body runs before the members are destroyed, so the threads have ended before the handles
    // they use are closed. The object being waited for belongs to the test and must be declared
    // before the WakeCounter, so that it is closed after the join.
    ~WakeCounter() {
        SetEvent(quit);
        joinAll();
    }
    void startWaiters(HANDLE waitable, int n) {
        for (int i = 0; i < n; ++i) {
            threads.emplace_back([this, waitable] {
                // The object under test comes first, since the lowest signalled index wins. Waking
                // through quit gives WAIT_OBJECT_0 + 1, and that thread leaves without being
                // counted.
                HANDLE handles[] = {waitable, quit};
                ReleaseSemaphore(aboutToWait, 1, nullptr);
                if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) return;
                // Counted before it is reported: a test that has taken one post from woken can
                // rely on count including that wake-up.
                ++count;
                ReleaseSemaphore(woken, 1, nullptr);
            });
        }
    }
    // Makes it likely, not certain, that every waiter is inside its wait.
    void waitUntilAboutToWait(int n) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(WaitForSingleObject(aboutToWait, generousMs), WAIT_OBJECT_0);
    }
    void joinAll() {
        // The joinable check lets a test join early and the destructor call this again. A test
        // that calls it must have released every waiter first, because quit is not set until the
        // destructor runs.
        for (auto& t : threads)
            if (t.joinable()) t.join();
    }
};

TEST(Event, AutoResetWakesExactlyOneWaiterPerSet) {
    OwnedHandle event(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    WakeCounter waiters;
    // The test need not know whether the threads are waiting yet: a set auto-reset event stays set
    // until a wait takes it.
    waiters.startWaiters(event, 3);
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(SetEvent(event));
        ASSERT_EQ(WaitForSingleObject(waiters.woken, generousMs), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(waiters.woken, 100), WAIT_TIMEOUT) << "a second waiter woke in round " << round;
        EXPECT_EQ(waiters.count.load(), round);
    }
    waiters.joinAll();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the last wake-up must consume the signal";
}

TEST(Event, ManualResetReleasesEveryWaiterAndStaysSet) {
    OwnedHandle event(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    WakeCounter waiters;
    waiters.startWaiters(event, 3);
    ASSERT_TRUE(SetEvent(event));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(WaitForSingleObject(waiters.woken, generousMs), WAIT_OBJECT_0);
    waiters.joinAll();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
}

TEST(Event, PulseReleasesWaitingThreadsAndLeavesTheEventReset) {
    for (BOOL manualReset : {FALSE, TRUE}) {
        SCOPED_TRACE(manualReset ? "manual reset" : "auto reset");
        OwnedHandle event(CreateEvent(nullptr, manualReset, FALSE, nullptr));
        WakeCounter waiters;
        waiters.startWaiters(event, 2);
        waiters.waitUntilAboutToWait(2);
        // A pulse reaches only threads already waiting, so pulse until both were caught in their wait.
        int released = 0;
        testsupport::waitUntil(
            [&] {
                EXPECT_TRUE(PulseEvent(event));
                // Takes at most one post per pulse. If a manual-reset pulse frees both threads at
                // once, the second post is collected in the next round, whose own pulse then meets
                // no waiter.
                if (WaitForSingleObject(waiters.woken, 5) == WAIT_OBJECT_0) ++released;
                return released == 2;
            },
            std::chrono::milliseconds(generousMs));
        // Without both wake-ups joinAll would block on a thread still in its wait, so the test
        // stops here and the destructor lets that thread go.
        ASSERT_EQ(released, 2);
        waiters.joinAll();
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    }
}

TEST(Event, PulseOfAutoResetEventReleasesAtMostOneWaiter) {
    OwnedHandle event(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    WakeCounter waiters;
    waiters.startWaiters(event, 2);
    waiters.waitUntilAboutToWait(2);
    // Each pulse may find no waiter yet, but never releases more than one.
    int pulses = 0;
    testsupport::waitUntil(
        [&] {
            EXPECT_TRUE(PulseEvent(event));
            ++pulses;
            return WaitForSingleObject(waiters.woken, 5) == WAIT_OBJECT_0;
        },
        std::chrono::milliseconds(generousMs));
    // Collects late posts until 100 ms pass without one, so that count has settled before it is
    // compared with the number of pulses.
    while (WaitForSingleObject(waiters.woken, 100) == WAIT_OBJECT_0) {
    }
    EXPECT_GE(waiters.count.load(), 1);
    EXPECT_LE(waiters.count.load(), pulses);
    // A thread still waiting is freed with SetEvent, whose signal lasts until it is taken, so no
    // repeated pulses are needed. Without this joinAll could block for good.
    while (waiters.count.load() < 2) {
        ASSERT_TRUE(SetEvent(event));
        ASSERT_EQ(WaitForSingleObject(waiters.woken, generousMs), WAIT_OBJECT_0);
    }
    waiters.joinAll();
}

TEST(NamedObjects, SameNameGivesTheSameObjectUntilTheLastHandleCloses) {
    const WCHAR* name = u"sync-tests/shared-event";
    HANDLE first = CreateEvent(nullptr, TRUE, FALSE, name);
    ASSERT_NE(first, nullptr);
    // Success sets the last error too: ERROR_SUCCESS for a new object, ERROR_ALREADY_EXISTS for
    // one that was there, both with a valid handle. It has to be read before another call changes
    // it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

    HANDLE second = CreateEvent(nullptr, FALSE, TRUE, name);  // mode and state of an existing event stay
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_NE(second, first);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);

    HANDLE opened = OpenEvent(EVENT_ALL_ACCESS, FALSE, name);
    ASSERT_NE(opened, nullptr);
    ASSERT_TRUE(SetEvent(opened));
    // The event was set through opened. This wait would have used up an auto-reset signal, so the
    // success through second shows that the mode given when second was created had no effect.
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0) << "still manual reset";

    for (HANDLE h : {first, second, opened}) ASSERT_TRUE(CloseHandle(h));
    // The old event was left set, so the timeout below shows that a new object was made and not
    // the old one found again. One handle left open would have kept the old object and its name in
    // use.
    OwnedHandle fresh(CreateEvent(nullptr, FALSE, FALSE, name));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
}

TEST(NamedObjects, NamesAreCaseSensitive) {
    OwnedHandle upper(CreateEvent(nullptr, TRUE, TRUE, u"sync-tests/Case"));
    OwnedHandle lower(CreateEvent(nullptr, TRUE, FALSE, u"sync-tests/case"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(lower, 0), WAIT_TIMEOUT);
}

TEST(NamedObjects, OneNameSpaceForEveryKind) {
    enum Kind { Event, Mutex, Semaphore };
    auto create = [](Kind kind, const WCHAR* name) {
        switch (kind) {
            case Event: return CreateEvent(nullptr, FALSE, FALSE, name);
            case Mutex: return CreateMutex(nullptr, FALSE, name);
            case Semaphore: return CreateSemaphore(nullptr, 0, 1, name);
        }
        return HANDLE{};
    };
    struct Case {
        Kind holder;
        Kind other;
    };
    const Case cases[] = {{Event, Mutex}, {Mutex, Event}, {Semaphore, Event}, {Event, Semaphore}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.holder) + " then " + std::to_string(c.other));
        // Closed at the end of each round, which frees the name; otherwise the next pair would
        // meet the previous holder.
        OwnedHandle holder(create(c.holder, u"sync-tests/kinds"));
        ASSERT_NE(holder, nullptr);
        SetLastError(0);
        EXPECT_EQ(create(c.other, u"sync-tests/kinds"), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}

TEST(NamedObjects, OverLongNamesAreRefusedAndOddUnitsKeptApart) {
    using Create = HANDLE (*)(const WCHAR*);
    const std::pair<const char*, Create> creators[] = {
        {"event", [](const WCHAR* n) { return CreateEvent(nullptr, TRUE, FALSE, n); }},
        {"mutex", [](const WCHAR* n) { return CreateMutex(nullptr, FALSE, n); }},
        {"semaphore", [](const WCHAR* n) { return CreateSemaphore(nullptr, 0, 1, n); }},
    };
    const std::u16string longest(MAX_PATH, u'n');
    const std::u16string tooLong = longest + u'n';
    // Two names that differ only in a lone surrogate: a lossy conversion would make them one.
    const std::u16string loneHigh = u"sync-tests/odd\xD800";
    const std::u16string loneLow = u"sync-tests/odd\xDC00";
    // The handles made in a round are closed before the next one, because one name space serves
    // all three kinds and the same names are used again.
    for (const auto& [kind, create] : creators) {
        SCOPED_TRACE(kind);
        SetLastError(0);
        EXPECT_EQ(create(tooLong.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));

        OwnedHandle atLimit(create(longest.c_str()));
        EXPECT_NE(atLimit, nullptr);
        OwnedHandle high(create(loneHigh.c_str()));
        ASSERT_NE(high, nullptr);
        OwnedHandle low(create(loneLow.c_str()));
        ASSERT_NE(low, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "a new object, not the other one";
    }
}

TEST(NamedObjects, OpenEventFailures) {
    // Must stay open during the loop: the second case needs the name to be held by an object of
    // the wrong kind.
    OwnedHandle mutex(CreateMutex(nullptr, FALSE, u"sync-tests/a-mutex"));
    struct Case {
        const WCHAR* name;
        DWORD error;
    };
    const Case cases[] = {
        {u"sync-tests/nobody-made-this", ERROR_FILE_NOT_FOUND},
        {u"sync-tests/a-mutex", ERROR_INVALID_HANDLE},
        {nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(NamedObjects, OpeningAnExistingMutexDoesNotGrantOwnership) {
    OwnedHandle mine(CreateMutex(nullptr, TRUE, u"sync-tests/owned"));
    // Needs another thread, since the owner's own wait would succeed by recursion. The TRUE passed
    // here asks for ownership, yet the timeout and the refused release show that it was not given.
    std::thread([] {
        OwnedHandle theirs(CreateMutex(nullptr, TRUE, u"sync-tests/owned"));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        EXPECT_EQ(WaitForSingleObject(theirs, 0), WAIT_TIMEOUT);
        EXPECT_FALSE(ReleaseMutex(theirs));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    }).join();
    EXPECT_TRUE(ReleaseMutex(mine));
}

// Runs a wait on a fresh thread and returns its result.
DWORD waitOnOtherThread(HANDLE handle, DWORD milliseconds = 0) {
    DWORD result = WAIT_FAILED;
    // If the wait takes a mutex, the thread ends still holding it and leaves it abandoned, so
    // tests that expect WAIT_OBJECT_0 from here do so as their last step. The join makes result
    // readable without a lock.
    std::thread([&] { result = WaitForSingleObject(handle, milliseconds); }).join();
    return result;
}

TEST(Mutex, OwnerTakesItRecursivelyAndReleasesAsOftenAsItTook) {
    OwnedHandle mutex(CreateMutex(nullptr, FALSE, nullptr));
    // Three takes need three releases: after one and after two, other threads still time out; the
    // third frees the mutex, and a fourth is refused with ERROR_NOT_OWNER.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(ReleaseMutex(mutex));
        EXPECT_EQ(waitOnOtherThread(mutex), WAIT_TIMEOUT) << "still held after " << i + 1 << " releases";
    }
    ASSERT_TRUE(ReleaseMutex(mutex));
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_EQ(waitOnOtherThread(mutex), WAIT_OBJECT_0);
}

TEST(Mutex, InitialOwnerHoldsItAndOthersCannotReleaseIt) {
    OwnedHandle mutex(CreateMutex(nullptr, TRUE, nullptr));
    std::thread([&] {
        SetLastError(0);
        EXPECT_FALSE(ReleaseMutex(mutex));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    }).join();
    EXPECT_EQ(waitOnOtherThread(mutex), WAIT_TIMEOUT);
    ASSERT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(waitOnOtherThread(mutex), WAIT_OBJECT_0);
}

TEST(Mutex, ReleaseWakesAThreadBlockedOnIt) {
    OwnedHandle mutex(CreateMutex(nullptr, TRUE, nullptr));
    OwnedHandle waiting(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    DWORD result = WAIT_FAILED;
    std::thread waiter([&] {
        // Set just before the wait, so the main thread may release the mutex before this thread
        // blocks; the expected result is the same in both orders.
        SetEvent(waiting);
        result = WaitForSingleObject(mutex, generousMs);
        ReleaseMutex(mutex);
    });
    ASSERT_EQ(WaitForSingleObject(waiting, generousMs), WAIT_OBJECT_0);
    ASSERT_TRUE(ReleaseMutex(mutex));
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
}

// How a thread that ends while holding a mutex is started and how it ends.
enum class Ending { CreateThreadReturns, CreateThreadExitThread, StdThread };

void runOwnerToItsEnd(Ending ending, HANDLE mutex) {
    // Taken twice so that the end of the thread has to give up all levels of ownership; if it
    // dropped just one, the mutex would stay held and the observers would time out.
    auto takeTwice = [mutex] {
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    };
    if (ending == Ending::StdThread) {
        std::thread(takeTwice).join();
        return;
    }
    OwnedHandle thread(createThread([=]() -> DWORD {
        takeTwice();
        // ExitThread does not return, so the two CreateThread endings differ in whether the body
        // gets to its return.
        if (ending == Ending::CreateThreadExitThread) ExitThread(3);
        return 0;
    }));
    ASSERT_NE(thread, nullptr);
    // The handle is signalled when the thread has ended, so after this wait the mutex no longer
    // has a running owner.
    ASSERT_EQ(WaitForSingleObject(thread, generousMs), WAIT_OBJECT_0);
}

TEST(Mutex, OwnerThatEndsHoldingItLeavesItAbandonedForTheNextTaker) {
    struct Observer {
        const char* name;
        // A wait for any adds the mutex's index, 1, to WAIT_ABANDONED_0. A wait for all gives the
        // plain WAIT_ABANDONED_0, although the mutex is second there too.
        DWORD expected;
        std::function<DWORD(HANDLE mutex, HANDLE setEvent)> wait;
    };
    const Observer observers[] = {
        {"single wait", WAIT_ABANDONED, [](HANDLE m, HANDLE) { return WaitForSingleObject(m, 0); }},
        {"wait for any, mutex second", WAIT_ABANDONED_0 + 1,
         [](HANDLE m, HANDLE) {
             OwnedHandle unset(CreateEvent(nullptr, TRUE, FALSE, nullptr));
             HANDLE handles[] = {unset, m};
             return WaitForMultipleObjects(2, handles, FALSE, 0);
         }},
        {"wait for all", WAIT_ABANDONED_0,
         [](HANDLE m, HANDLE e) {
             HANDLE handles[] = {e, m};
             return WaitForMultipleObjects(2, handles, TRUE, 0);
         }},
    };
    const std::pair<Ending, const char*> endings[] = {
        {Ending::CreateThreadReturns, "CreateThread, returns"},
        {Ending::CreateThreadExitThread, "CreateThread, ExitThread"},
        {Ending::StdThread, "std::thread"},
    };
    for (const auto& [ending, endingName] : endings) {
        for (const auto& observer : observers) {
            SCOPED_TRACE(std::string(endingName) + ", " + observer.name);
            OwnedHandle mutex(CreateMutex(nullptr, FALSE, nullptr));
            OwnedHandle set(CreateEvent(nullptr, TRUE, TRUE, nullptr));
            runOwnerToItsEnd(ending, mutex);
            EXPECT_EQ(observer.wait(mutex, set), observer.expected);
            // The taker owns it once, and the abandoned state is gone.
            EXPECT_EQ(waitOnOtherThread(mutex), WAIT_TIMEOUT);
            EXPECT_TRUE(ReleaseMutex(mutex));
            // The former owner held it twice, but the taker starts with a count of one, so the
            // second release fails.
            EXPECT_FALSE(ReleaseMutex(mutex));
            EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
            EXPECT_TRUE(ReleaseMutex(mutex));
        }
    }
}

TEST(Mutex, ThreadBlockedOnItLearnsOfTheAbandonment) {
    OwnedHandle mutex(CreateMutex(nullptr, FALSE, nullptr));
    OwnedHandle held(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    OwnedHandle endOwner(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    OwnedHandle waiting(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    std::thread owner([&] {
        WaitForSingleObject(mutex, 0);
        SetEvent(held);
        // After this wait the thread returns without ReleaseMutex, which is what abandons the
        // mutex.
        WaitForSingleObject(endOwner, generousMs);
    });
    // The owner must have the mutex before the waiter starts, or the waiter could take it first
    // and see an ordinary WAIT_OBJECT_0 + 1.
    ASSERT_EQ(WaitForSingleObject(held, generousMs), WAIT_OBJECT_0);
    DWORD result = WAIT_FAILED;
    std::thread waiter([&] {
        OwnedHandle never(CreateEvent(nullptr, TRUE, FALSE, nullptr));
        HANDLE handles[] = {never, mutex};
        SetEvent(waiting);
        result = WaitForMultipleObjects(2, handles, FALSE, generousMs);
        // The abandoned result also grants ownership, so the mutex is given back before this
        // thread ends.
        if (result == WAIT_ABANDONED_0 + 1) ReleaseMutex(mutex);
    });
    ASSERT_EQ(WaitForSingleObject(waiting, generousMs), WAIT_OBJECT_0);
    SetEvent(endOwner);
    owner.join();
    waiter.join();
    EXPECT_EQ(result, WAIT_ABANDONED_0 + 1);
}

TEST(Semaphore, CreationChecksCounts) {
    struct Case {
        LONG initial;
        LONG maximum;
        bool valid;
    };
    // The maximum must be at least 1 and the initial count between 0 and the maximum, both ends
    // allowed: 2/2 is valid, 3/2 is not.
    const Case cases[] = {{0, 1, true}, {2, 2, true}, {-1, 1, false}, {3, 2, false}, {0, 0, false}, {0, -5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.initial) + "/" + std::to_string(c.maximum));
        SetLastError(0);
        OwnedHandle semaphore(CreateSemaphore(nullptr, c.initial, c.maximum, nullptr));
        EXPECT_EQ(semaphore != nullptr, c.valid);
        if (!c.valid) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }
    }
}

TEST(Semaphore, CountsReleasesAndWaits) {
    OwnedHandle semaphore(CreateSemaphore(nullptr, 1, 3, nullptr));
    LONG previous = -1;
    // previous receives the count before the release. The count goes from 1 to 2 here; a release
    // of 2 more would make 4, above the maximum of 3, and is refused whole instead of being cut to
    // 1. The next valid release takes it to 3, and three waits bring it to 0.
    ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 1);

    previous = -1;
    SetLastError(0);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 2, &previous));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 2) << "failed releases must leave the count alone";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(ReleaseSemaphore(semaphore, 3, &previous));
    EXPECT_EQ(previous, 0);
}

TEST(Semaphore, ReleaseWakesAsManyWaitersAsItPosts) {
    OwnedHandle semaphore(CreateSemaphore(nullptr, 0, 10, nullptr));
    WakeCounter waiters;
    waiters.startWaiters(semaphore, 3);
    ASSERT_TRUE(ReleaseSemaphore(semaphore, 2, nullptr));
    for (int i = 0; i < 2; ++i) ASSERT_EQ(WaitForSingleObject(waiters.woken, generousMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(waiters.woken, 100), WAIT_TIMEOUT);
    ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, nullptr));
    waiters.joinAll();
    EXPECT_EQ(waiters.count.load(), 3);
}

TEST(WaitForMultipleObjects, LowestSignalledIndexWinsAndOnlyItIsTaken) {
    struct Case {
        std::vector<int> signalled;
        DWORD expected;
    };
    const Case cases[] = {
        {{1, 3}, WAIT_OBJECT_0 + 1},
        {{3}, WAIT_OBJECT_0 + 3},
        {{0, 1, 2, 3}, WAIT_OBJECT_0},
        {{}, WAIT_TIMEOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.signalled));
        std::vector<std::unique_ptr<OwnedHandle>> events;
        std::vector<HANDLE> handles;
        for (int i = 0; i < 4; ++i) {
            // Auto-reset, so a wait that takes an event leaves a trace: for {1, 3} the wait
            // returns index 1, event 1 then times out, and event 3 is still set.
            events.push_back(std::make_unique<OwnedHandle>(CreateEvent(nullptr, FALSE, FALSE, nullptr)));
            handles.push_back(*events.back());
        }
        for (int i : c.signalled) SetEvent(handles[i]);
        EXPECT_EQ(WaitForMultipleObjects(4, handles.data(), FALSE, 0), c.expected);
        for (int i : c.signalled) {
            const bool taken = WAIT_OBJECT_0 + i == c.expected;
            EXPECT_EQ(WaitForSingleObject(handles[i], 0), taken ? WAIT_TIMEOUT : WAIT_OBJECT_0) << "event " << i;
        }
    }
}

TEST(WaitForMultipleObjects, WaitForAllTakesEverythingOrNothing) {
    OwnedHandle semaphore(CreateSemaphore(nullptr, 1, 5, nullptr));
    OwnedHandle mutex(CreateMutex(nullptr, FALSE, nullptr));
    OwnedHandle held(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    OwnedHandle letGo(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    // The mutex is held by another thread, because one owned by this thread would be granted again
    // and the wait for all would succeed.
    std::thread holder([&] {
        WaitForSingleObject(mutex, 0);
        SetEvent(held);
        WaitForSingleObject(letGo, generousMs);
        ReleaseMutex(mutex);
    });
    ASSERT_EQ(WaitForSingleObject(held, generousMs), WAIT_OBJECT_0);

    HANDLE both[] = {semaphore, mutex};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), WAIT_TIMEOUT);
    LONG previous = -1;
    // The release serves to read the count: previous is 1, so the count is now 2. The later wait
    // for all takes one, and the second release reports 1 again. Had the timed-out wait taken a
    // count, previous would be 0 here.
    ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 1) << "a wait for all that timed out must not have taken the semaphore";

    SetEvent(letGo);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, generousMs), WAIT_OBJECT_0);
    holder.join();
    ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 1) << "the wait took one of the two";
    EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST(WaitForMultipleObjects, WaitForAllCompletesWhenTheLastObjectArrives) {
    OwnedHandle first(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    OwnedHandle second(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    OwnedHandle done(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    DWORD result = WAIT_FAILED;
    std::thread waiter([&] {
        HANDLE both[] = {first, second};
        result = WaitForMultipleObjects(2, both, TRUE, generousMs);
        SetEvent(done);
    });
    SetEvent(first);
    EXPECT_EQ(WaitForSingleObject(done, 50), WAIT_TIMEOUT);
    SetEvent(second);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    // Both events are auto-reset, so the timeouts show that the completed wait took both signals.
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
}

TEST(Wait, TimesOutAfterTheGivenTime) {
    OwnedHandle event(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    OwnedHandle unset(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    OwnedHandle other(CreateEvent(nullptr, TRUE, TRUE, nullptr));
    // Each wait is held up by event, which is never set. In allOf the other handle is set, so that
    // wait has one object ready and must still run to its timeout.
    HANDLE anyOf[] = {event, unset};
    HANDLE allOf[] = {event, other};
    struct Case {
        const char* name;
        std::function<DWORD(DWORD)> wait;
    };
    const Case cases[] = {
        {"single", [&](DWORD ms) { return WaitForSingleObject(event, ms); }},
        {"any", [&](DWORD ms) { return WaitForMultipleObjects(2, anyOf, FALSE, ms); }},
        {"all", [&](DWORD ms) { return WaitForMultipleObjects(2, allOf, TRUE, ms); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.wait(0), WAIT_TIMEOUT);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.wait(40), WAIT_TIMEOUT);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    }
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_OBJECT_0) << "the timed-out wait for all took nothing";
}

TEST(Wait, BadHandlesFailWithInvalidHandle) {
    HANDLE closed = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    // A live handle to a plain KernelObject. Unlike the other cases there is an object behind it,
    // but not one that can be waited for.
    OwnedHandle notWaitable(plat::insertHandle(std::make_shared<plat::KernelObject>()));
    OwnedHandle signalled(CreateEvent(nullptr, TRUE, TRUE, nullptr));
    struct Case {
        const char* name;
        HANDLE handle;
    };
    const Case cases[] = {
        {"null", nullptr},
        {"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE},
        {"made up", reinterpret_cast<HANDLE>(0x1234)},
        {"closed", closed},
        {"not waitable", notWaitable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(c.handle, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        for (BOOL waitAll : {FALSE, TRUE}) {
            // The first handle is already set, so a wait for any could succeed at index 0; the
            // expected failure means that a bad handle later in the list still counts.
            HANDLE handles[] = {signalled, c.handle};
            SetLastError(0);
            EXPECT_EQ(WaitForMultipleObjects(2, handles, waitAll, 0), WAIT_FAILED);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        }
    }
}

TEST(Wait, HandleCountLimits) {
    std::vector<std::unique_ptr<OwnedHandle>> events;
    std::vector<HANDLE> handles;
    for (int i = 0; i < MAXIMUM_WAIT_OBJECTS + 1; ++i) {
        events.push_back(std::make_unique<OwnedHandle>(CreateEvent(nullptr, TRUE, FALSE, nullptr)));
        handles.push_back(*events.back());
    }
    // Sets the last handle inside the limit, so the wait has to look at the whole array to
    // succeed.
    SetEvent(handles[MAXIMUM_WAIT_OBJECTS - 1]);
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, handles.data(), FALSE, 0),
              WAIT_OBJECT_0 + MAXIMUM_WAIT_OBJECTS - 1);
    for (DWORD count : {0u, static_cast<DWORD>(MAXIMUM_WAIT_OBJECTS + 1)}) {
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(count, handles.data(), FALSE, 0), WAIT_FAILED) << count;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST(Wait, SameObjectTwiceIsRefusedOnlyWhenWaitingForAll) {
    // The count of 2 would be enough for both entries, so the refusal comes from the repeated
    // object and not from a lack of counts.
    OwnedHandle semaphore(CreateSemaphore(nullptr, 2, 2, nullptr));
    HANDLE twice[] = {semaphore, semaphore};
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
}

TEST(Wait, CallsOnTheWrongKindOfObjectFail) {
    OwnedHandle event(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    OwnedHandle mutex(CreateMutex(nullptr, FALSE, nullptr));
    struct Case {
        const char* name;
        std::function<BOOL()> call;
    };
    // The mutex and the event are valid handles, so in the first four cases it is the kind of
    // object that has to be checked; the last has no object at all.
    const Case cases[] = {
        {"SetEvent on a mutex", [&] { return SetEvent(mutex); }},
        {"PulseEvent on a mutex", [&] { return PulseEvent(mutex); }},
        {"ReleaseMutex on an event", [&] { return ReleaseMutex(event); }},
        {"ReleaseSemaphore on a mutex", [&] { return ReleaseSemaphore(mutex, 1, nullptr); }},
        {"SetEvent on nothing", [&] { return SetEvent(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}

// A critical section kept for the length of a test.
struct Section {
    CRITICAL_SECTION cs;
    Section() { InitializeCriticalSection(&cs); }
    ~Section() { DeleteCriticalSection(&cs); }
};

TEST(CriticalSection, KeepsThreadsOutOfEachOther) {
    Section section;
    long total = 0;  // guarded by the section only
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                EnterCriticalSection(&section.cs);
                EnterCriticalSection(&section.cs);  // recursion must not let others in
                const long seen = total;
                // Leaves the inner level only. If this freed the section, another thread could
                // change total between the read above and the write below, and its increment would
                // be lost.
                LeaveCriticalSection(&section.cs);
                total = seen + 1;
                LeaveCriticalSection(&section.cs);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(total, 80000);
}

BOOL tryEnterOnOtherThread(CRITICAL_SECTION& cs) {
    BOOL entered = FALSE;
    std::thread([&] {
        // Tried from another thread, as the holder's own attempt would succeed by recursion. A
        // successful entry is undone on the same thread, so asking leaves the section as it was.
        entered = TryEnterCriticalSection(&cs);
        if (entered) LeaveCriticalSection(&cs);
    }).join();
    return entered;
}

TEST(CriticalSection, IsFreeOnlyAfterTheLastLeave) {
    Section section;
    EnterCriticalSection(&section.cs);
    // A second level of entry by the same thread, so two leaves are needed: the other thread is
    // refused at depth 2 and at depth 1 and gets in at 0.
    EXPECT_TRUE(TryEnterCriticalSection(&section.cs));
    EXPECT_FALSE(tryEnterOnOtherThread(section.cs));
    LeaveCriticalSection(&section.cs);
    EXPECT_FALSE(tryEnterOnOtherThread(section.cs));
    LeaveCriticalSection(&section.cs);
    EXPECT_TRUE(tryEnterOnOtherThread(section.cs));
}

TEST(CriticalSection, LeaveByAThreadThatDoesNotHoldItIsIgnored) {
    Section section;
    EnterCriticalSection(&section.cs);
    // The other thread's leave must not lower the holder's depth of 1; if it did, the section
    // would be free and the check below would enter it.
    std::thread([&] { LeaveCriticalSection(&section.cs); }).join();
    EXPECT_FALSE(tryEnterOnOtherThread(section.cs));
    LeaveCriticalSection(&section.cs);
    EXPECT_TRUE(tryEnterOnOtherThread(section.cs));
}

TEST(Interlocked, ReturnValues) {
    struct Case {
        const char* name;
        LONG initial;
        std::function<LONG(LONG volatile*)> op;
        // Increment and decrement return the new value, the others the old one: exchange add of -7
        // to 5 returns 5 and leaves -2. Both compare exchanges return 5, so it is the value
        // afterwards that shows whether the swap took place: 9 when the comparand matched, 5 when
        // it did not.
        LONG result;
        LONG after;
    };
    const Case cases[] = {
        {"increment", 5, [](LONG volatile* v) { return InterlockedIncrement(v); }, 6, 6},
        {"increment wraps", 0x7FFFFFFF, [](LONG volatile* v) { return InterlockedIncrement(v); },
         static_cast<LONG>(0x80000000), static_cast<LONG>(0x80000000)},
        {"decrement to zero", 1, [](LONG volatile* v) { return InterlockedDecrement(v); }, 0, 0},
        {"exchange", 5, [](LONG volatile* v) { return InterlockedExchange(v, 9); }, 5, 9},
        {"exchange add", 5, [](LONG volatile* v) { return InterlockedExchangeAdd(v, -7); }, 5, -2},
        {"compare exchange, equal", 5, [](LONG volatile* v) { return InterlockedCompareExchange(v, 9, 5); }, 5, 9},
        {"compare exchange, differs", 5, [](LONG volatile* v) { return InterlockedCompareExchange(v, 9, 4); }, 5, 5},
        {"or", 0x0C, [](LONG volatile* v) { return InterlockedOr(v, 0x03); }, 0x0C, 0x0F},
        {"and", 0x0C, [](LONG volatile* v) { return InterlockedAnd(v, 0x06); }, 0x0C, 0x04},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LONG volatile value = c.initial;
        EXPECT_EQ(c.op(&value), c.result);
        EXPECT_EQ(value, c.after);
    }
}

TEST(Interlocked, PointerOperations) {
    int a = 0, b = 0;
    PVOID volatile slot = &a;
    // The comparand is null but slot holds &a, so nothing is stored. The return value is &a here
    // and in the successful exchange below, which is why slot is checked each time.
    EXPECT_EQ(InterlockedCompareExchangePointer(&slot, &b, nullptr), &a);
    EXPECT_EQ(slot, &a);
    EXPECT_EQ(InterlockedCompareExchangePointer(&slot, &b, &a), &a);
    EXPECT_EQ(slot, &b);
    EXPECT_EQ(InterlockedExchangePointer(&slot, nullptr), &b);
    EXPECT_EQ(slot, nullptr);
}

TEST(Interlocked, ConcurrentIncrementsEachSeeADifferentValue) {
    LONG volatile counter = 0;
    constexpr int threadCount = 4, perThread = 10000;
    // Sized before the threads start: each thread appends to its own inner vector, so they need no
    // lock and the outer vector never moves.
    std::vector<std::vector<LONG>> seen(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) seen[t].push_back(InterlockedIncrement(&counter));
        });
    }
    for (auto& t : threads) t.join();
    // A set drops duplicates, so its size reaches 4 x 10000 = 40000 only if no two increments
    // returned the same value; the final counter alone would not show that.
    std::set<LONG> all;
    for (auto& values : seen) all.insert(values.begin(), values.end());
    EXPECT_EQ(counter, threadCount * perThread);
    EXPECT_EQ(all.size(), static_cast<size_t>(threadCount * perThread));
}

}  // namespace
