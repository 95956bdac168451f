// Threads: suspended start, exit codes, thread handles as waitable objects, the abandoning terminate,
// priorities, exit hooks, and a process exit with threads still running.
#include "SyncTestSupport.h"

#include "plat/Errors.h"
#include "plat/LastError.h"

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#endif
#endif
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using synctest::createThread;
using synctest::generousMs;
using synctest::OwnedHandle;

namespace {

// SuspendThread and ResumeThread otherwise return the previous suspend count, so this all-ones
// value marks a failed call. The reason is then read from GetLastError.
constexpr DWORD failedCount = 0xFFFFFFFF;

// Placed as a local in a thread function, this shows whether ending the thread runs the
// destructors of its open frames. It writes through a reference, so the flag must outlive the
// thread and is read only after waiting for the thread's handle.
struct SetFlagOnUnwind {
    bool& flag;
    ~SetFlagOnUnwind() { flag = true; }
};

// Ends the thread one call below its thread function, so the unwinding has to pass through a
// caller that still has live locals.
void exitFromDeepInside(DWORD code) {
    ExitThread(code);
}

TEST(Thread, ExitCodeComesFromTheReturnOrFromExitThread) {
    struct Case {
        const char* name;
        bool useExitThread;
        DWORD code;
    };
    // The last case nearly fills the 32 bits of the code, so a narrowed or sign-checked exit code
    // would show up.
    const Case cases[] = {
        {"returns 7", false, 7},
        {"returns 0", false, 0},
        {"ExitThread(9) from a nested call", true, 9},
        {"ExitThread(0xFFFFFFFE)", true, 0xFFFFFFFE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool unwound = false;
        OwnedHandle thread(createThread([&]() -> DWORD {
            // The guard has to exist before the ExitThread call, otherwise there would be nothing
            // on the stack to prove the unwinding.
            SetFlagOnUnwind guard{unwound};
            if (c.useExitThread) exitFromDeepInside(c.code);
            return c.code;
        }));
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(WaitForSingleObject(thread, generousMs), WAIT_OBJECT_0);
        // 12345 is none of the expected codes, so a call that reports success without writing the
        // code fails the comparison below.
        DWORD code = 12345;
        ASSERT_TRUE(GetExitCodeThread(thread, &code));
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(unwound) << "the thread's stack must be unwound";
    }
}

TEST(Thread, HandleIsUnsignalledAndStillActiveWhileTheThreadRuns) {
    // The event parks the thread until the checks of the running state are done. Without it the
    // thread could end first, and STILL_ACTIVE and WAIT_TIMEOUT would be a matter of timing.
    OwnedHandle release(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    OwnedHandle thread(createThread([&]() -> DWORD {
        WaitForSingleObject(release, generousMs);
        return 4;
    }));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    // A zero timeout only asks for the state and returns at once, which is what allows this check
    // while the thread is still parked.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    SetEvent(release);
    EXPECT_EQ(WaitForSingleObject(thread, generousMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "stays signalled";
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 4u);
}

TEST(Thread, ReportsTheIdTheThreadSeesItself) {
    // The suspended round shows that the id is handed out by the creation itself: it is compared
    // with 0 and with the caller's id before the thread function has had a chance to run.
    for (DWORD flags : {0u, static_cast<DWORD>(CREATE_SUSPENDED)}) {
        std::atomic<DWORD> seen{0};
        DWORD id = 0;
        OwnedHandle thread(createThread([&]() -> DWORD {
            seen = GetCurrentThreadId();
            return 0;
        }, flags, &id));
        EXPECT_NE(id, 0u);
        EXPECT_NE(id, GetCurrentThreadId());
        if (flags & CREATE_SUSPENDED) {
            // ResumeThread returns the count before the call, so 1 means that this call brought it
            // to 0 and started the thread.
            EXPECT_EQ(ResumeThread(thread), 1u);
        }
        ASSERT_EQ(WaitForSingleObject(thread, generousMs), WAIT_OBJECT_0);
        EXPECT_EQ(seen.load(), id);
    }
}

TEST(Thread, SuspendedThreadStartsWhenItsSuspendCountReachesZero) {
    OwnedHandle ran(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    OwnedHandle thread(createThread([&]() -> DWORD {
        SetEvent(ran);
        return 0;
    }, CREATE_SUSPENDED));
    ASSERT_NE(thread, nullptr);
    // That something does not happen can only be watched for a while: the thread gets 100 ms in
    // which it must not set the event.
    EXPECT_EQ(WaitForSingleObject(ran, 100), WAIT_TIMEOUT);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));

    // Both calls return the old count. SuspendThread finds 1 and leaves 2, the first ResumeThread
    // finds 2 and leaves 1, so the thread still must not run. The second ResumeThread finds 1,
    // leaves 0, and only then is the event set.
    EXPECT_EQ(SuspendThread(thread), 1u);
    EXPECT_EQ(ResumeThread(thread), 2u);
    EXPECT_EQ(WaitForSingleObject(ran, 50), WAIT_TIMEOUT);
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(ran, generousMs), WAIT_OBJECT_0);

    // Resuming a thread whose count is already 0 is no error: it returns 0 and changes nothing.
    EXPECT_EQ(ResumeThread(thread), 0u);
    // Once started, a thread can no longer be suspended in this layer; the count works only as a
    // gate before the start. The last error is cleared first so that an older value cannot satisfy
    // the check.
    SetLastError(0);
    EXPECT_EQ(SuspendThread(thread), failedCount);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(WaitForSingleObject(thread, generousMs), WAIT_OBJECT_0);
}

TEST(Thread, ThreadRunsOnAfterItsHandleIsClosed) {
    OwnedHandle ran(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    // A plain HANDLE instead of an OwnedHandle, because the test closes it itself and a second
    // close must not follow.
    HANDLE thread = createThread([&]() -> DWORD {
        SetEvent(ran);
        return 0;
    });
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(CloseHandle(thread));
    // With the handle gone, the event is the only sign left that the thread ran.
    EXPECT_EQ(WaitForSingleObject(ran, generousMs), WAIT_OBJECT_0);
}

TEST(Thread, WaitForAllThreadHandles) {
    std::atomic<int> finished{0};
    // The owners keep the handles open until the test ends, while the second vector holds the same
    // values side by side, as WaitForMultipleObjects wants them in one array.
    std::vector<std::unique_ptr<OwnedHandle>> threads;
    std::vector<HANDLE> handles;
    for (int i = 0; i < 4; ++i) {
        threads.push_back(std::make_unique<OwnedHandle>(createThread([&]() -> DWORD {
            ++finished;
            return 0;
        })));
        handles.push_back(*threads.back());
    }
    // TRUE asks for all four handles at once. Each thread counts itself before it returns, so the
    // counter is final as soon as this wait succeeds.
    EXPECT_EQ(WaitForMultipleObjects(4, handles.data(), TRUE, generousMs), WAIT_OBJECT_0);
    EXPECT_EQ(finished.load(), 4);
}

// Terminating another thread here does not stop it. Its handle is signalled and its exit code
// fixed at once, while the thread itself goes on until its function returns and can learn through
// currentThreadAbandoned that it was given up. The test uses a mutex held by that thread to tell
// the reported end from the real one.
TEST(TerminateThread, SignalsTheHandleAtOnceAndMarksTheThreadAbandoned) {
    OwnedHandle mutex(CreateMutex(nullptr, FALSE, nullptr));
    OwnedHandle holding(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    OwnedHandle release(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    // Both flags start as the opposite of what is expected, so a thread that never stored its
    // answer would fail the test.
    std::atomic<bool> abandonedBefore{true}, abandonedAfter{false};
    OwnedHandle thread(createThread([&]() -> DWORD {
        // Nobody owns the mutex yet, so the zero timeout is enough to take it.
        WaitForSingleObject(mutex, 0);
        abandonedBefore = plat::currentThreadAbandoned();
        SetEvent(holding);
        WaitForSingleObject(release, generousMs);
        abandonedAfter = plat::currentThreadAbandoned();
        return 0;  // ends holding the mutex
    }));
    // Terminating must wait for this event: only then does the thread own the mutex, and only then
    // has it read the flag from before the termination.
    ASSERT_EQ(WaitForSingleObject(holding, generousMs), WAIT_OBJECT_0);

    ASSERT_TRUE(TerminateThread(thread, 42));
    // The thread is still blocked on the release event at this point, so a signalled handle can
    // only come from TerminateThread.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT) << "the thread still runs and still holds the mutex";

    SetEvent(release);
    // This wait succeeds only after the thread has really ended, which also makes abandonedAfter
    // ready to read. WAIT_ABANDONED still hands over ownership, hence the ReleaseMutex that
    // follows.
    EXPECT_EQ(WaitForSingleObject(mutex, generousMs), WAIT_ABANDONED) << "abandoned once the thread really ended";
    ASSERT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(abandonedBefore.load());
    EXPECT_TRUE(abandonedAfter.load());
    // The thread function returned 0 in the meantime, yet the code given to TerminateThread has to
    // stay.
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u) << "the real end must not overwrite the code";
}

// Gets the event through the thread parameter and needs no other state, so it makes no difference
// to the test's own data whether the thread ever runs.
DWORD WINAPI setEventParameter(LPVOID event) {
    SetEvent(static_cast<HANDLE>(event));
    return 0;
}

TEST(TerminateThread, ThreadTerminatedBeforeItStartedNeverRuns) {
    OwnedHandle ran(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    OwnedHandle thread(CreateThread(nullptr, 0, setEventParameter, static_cast<HANDLE>(ran), CREATE_SUSPENDED, nullptr));
    ASSERT_TRUE(TerminateThread(thread, 5));
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    // The resume still works on the count, going from 1 to 0 and returning 1, but the start it
    // would normally release no longer takes place. The wait after it gives a wrongly started
    // thread 100 ms to show itself.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(ran, 100), WAIT_TIMEOUT);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 5u);
}

TEST(TerminateThread, OnTheCallingThreadEndsIt) {
    bool unwound = false;
    OwnedHandle thread(createThread([&]() -> DWORD {
        SetFlagOnUnwind guard{unwound};
        // Aimed at the caller, TerminateThread acts like ExitThread: the stack is unwound and the
        // call does not return. If it did, the exit code would be 1 instead of 8.
        TerminateThread(GetCurrentThread(), 8);
        return 1;
    }));
    ASSERT_EQ(WaitForSingleObject(thread, generousMs), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 8u);
    EXPECT_TRUE(unwound);
}

TEST(CurrentThread, PseudoHandleStandsForTheCallingThread) {
    // A thread cannot see its own end, so the pseudo handle is unsignalled whenever its own thread
    // looks; any longer timeout would simply be waited out.
    EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 0), WAIT_TIMEOUT);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    SetLastError(0);
    EXPECT_EQ(SuspendThread(GetCurrentThread()), failedCount);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_FALSE(plat::currentThreadAbandoned());
}

TEST(ThreadPriority, IsRememberedPerThread) {
    struct Case {
        const char* name;
        // A callable, so that one table can mix the two ways of setting a priority.
        std::function<BOOL(HANDLE)> set;
        int level;    // GetThreadPriority afterwards
        int ceLevel;  // CeGetThreadPriority afterwards
    };
    // Two scales describe one stored priority. In Windows CE numbering, level n stands at 248 + n:
    // time critical is 0 and 248, above normal 2 and 250, idle 7 and 255. A real-time value below
    // 248 has no level of its own, so 100 reads as time critical on one scale while the other
    // still returns 100.
    const Case cases[] = {
        {"idle", [](HANDLE t) { return SetThreadPriority(t, THREAD_PRIORITY_IDLE); }, THREAD_PRIORITY_IDLE, 255},
        {"time critical", [](HANDLE t) { return SetThreadPriority(t, THREAD_PRIORITY_TIME_CRITICAL); },
         THREAD_PRIORITY_TIME_CRITICAL, 248},
        {"Ce 250", [](HANDLE t) { return CeSetThreadPriority(t, 250); }, THREAD_PRIORITY_ABOVE_NORMAL, 250},
        {"Ce real-time 100", [](HANDLE t) { return CeSetThreadPriority(t, 100); }, THREAD_PRIORITY_TIME_CRITICAL,
         100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedHandle release(CreateEvent(nullptr, TRUE, FALSE, nullptr));
        // Held by the event so that its priority changes while it is running. Its own view, taken
        // through the pseudo handle, travels back as the exit code and must agree with what the
        // caller saw.
        OwnedHandle thread(createThread([&]() -> DWORD {
            WaitForSingleObject(release, generousMs);
            return static_cast<DWORD>(GetThreadPriority(GetCurrentThread()));
        }));
        EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
        ASSERT_TRUE(c.set(thread));
        EXPECT_EQ(GetThreadPriority(thread), c.level);
        EXPECT_EQ(CeGetThreadPriority(thread), c.ceLevel);
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL) << "the caller's stays";
        SetEvent(release);
        ASSERT_EQ(WaitForSingleObject(thread, generousMs), WAIT_OBJECT_0);
        DWORD seenByThread = 0;
        GetExitCodeThread(thread, &seenByThread);
        EXPECT_EQ(static_cast<int>(seenByThread), c.level);
    }
}

TEST(ThreadPriority, RejectsBadValuesAndHandles) {
    // A valid handle of the wrong kind, which has to be refused just like a null one.
    OwnedHandle event(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    struct Case {
        const char* name;
        std::function<BOOL()> call;
        DWORD error;
    };
    // 8 and -1 lie just outside the levels, 256 just above the Ce scale. The two handle cases use
    // acceptable priorities, so that only the handle can be the cause of the error.
    const Case cases[] = {
        {"level 8", [] { return SetThreadPriority(GetCurrentThread(), 8); }, ERROR_INVALID_PARAMETER},
        {"level -1", [] { return SetThreadPriority(GetCurrentThread(), -1); }, ERROR_INVALID_PARAMETER},
        {"Ce 256", [] { return CeSetThreadPriority(GetCurrentThread(), 256); }, ERROR_INVALID_PARAMETER},
        {"event handle", [&] { return SetThreadPriority(event, THREAD_PRIORITY_NORMAL); }, ERROR_INVALID_HANDLE},
        {"null handle", [] { return CeSetThreadPriority(nullptr, 251); }, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(GetThreadPriority(event), THREAD_PRIORITY_ERROR_RETURN);
    // 251 is the normal priority, 248 + 3: the refused calls on this thread have left its priority
    // as it was.
    EXPECT_EQ(CeGetThreadPriority(GetCurrentThread()), 251);
}

TEST(Thread, CallsOnBadHandlesFail) {
    OwnedHandle event(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    // Three kinds of bad handle: null, a live object that is not a thread, and a number that came
    // from no call.
    for (HANDLE bad : {HANDLE{}, static_cast<HANDLE>(event), reinterpret_cast<HANDLE>(0x4321)}) {
        DWORD code = 0;
        SetLastError(0);
        EXPECT_FALSE(GetExitCodeThread(bad, &code));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(ResumeThread(bad), failedCount);
        EXPECT_FALSE(TerminateThread(bad, 1));
    }
    // A null thread function is refused before any thread exists, and the failure is a null
    // handle.
    SetLastError(0);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Sleep, WaitsAtLeastTheGivenTime) {
    Sleep(0);
    // The steady clock is not moved when the system time is set. Only the lower bound is checked,
    // because a busy machine may wake the thread much later.
    const auto start = std::chrono::steady_clock::now();
    Sleep(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

// Ids of the threads the exit hook ran on, and whether a watched handle was already signalled then.
struct HookRecord {
    // The hook runs on whichever thread is ending, so several threads may write while a test
    // reads.
    std::mutex lock;
    std::set<DWORD> ids;  // under lock
};

// The static initialiser runs once per process, so the hook is added once however often this is
// called. The record is never deleted: threads may still end while the process exits, and the hook
// then still needs it.
HookRecord& hookRecord() {
    static HookRecord* record = [] {
        auto* r = new HookRecord;
        plat::addThreadExitHook([r] {
            std::lock_guard<std::mutex> g(r->lock);
            r->ids.insert(GetCurrentThreadId());
        });
        return r;
    }();
    return *record;
}

bool hookRanOn(DWORD id) {
    auto& record = hookRecord();
    std::lock_guard<std::mutex> g(record.lock);
    return record.ids.count(id) != 0;
}

TEST(ThreadExitHook, RunsOnEveryEndingThreadBeforeItsHandleIsSignalled) {
    // The hook has to be in place before the first thread is made, or that thread could end
    // unrecorded.
    hookRecord();
    DWORD createdId = 0;
    OwnedHandle created(createThread([]() -> DWORD { return 0; }, 0, &createdId));
    ASSERT_EQ(WaitForSingleObject(created, generousMs), WAIT_OBJECT_0);
    // Nothing is waited for between the signalled handle and this look, so the id can be present
    // only if the hook ran before the signal.
    EXPECT_TRUE(hookRanOn(createdId)) << "CreateThread thread";

    DWORD exitedId = 0;
    OwnedHandle exited(createThread([]() -> DWORD { ExitThread(1); }, 0, &exitedId));
    ASSERT_EQ(WaitForSingleObject(exited, generousMs), WAIT_OBJECT_0);
    EXPECT_TRUE(hookRanOn(exitedId)) << "thread that called ExitThread";

    DWORD stdId = 0;
    // This thread does not come from CreateThread and has no handle to wait for; join gives the
    // order instead.
    std::thread([&] { stdId = GetCurrentThreadId(); }).join();
    EXPECT_TRUE(hookRanOn(stdId)) << "std::thread";
    EXPECT_FALSE(hookRanOn(GetCurrentThreadId()));
}

TEST(ThreadExitHookDeathTest, RunsOnTheMainThreadAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const DWORD mainId = GetCurrentThreadId();
            plat::addThreadExitHook([mainId] {
                // The hook is called on other ending threads too, hence the comparison. The text
                // goes to stderr because that is where EXPECT_EXIT looks for its pattern.
                if (GetCurrentThreadId() == mainId) std::fputs("exit hook ran on the main thread\n", stderr);
            });
            std::exit(0);
        },
        testing::ExitedWithCode(0), "exit hook ran on the main thread");
}

// What the crypto library allocates on the tracked thread and has not freed yet.
std::mutex g_cryptoLock;
// Must point to a set before the three functions below are installed, since they use it without a
// check.
std::set<void*>* g_cryptoLive = nullptr;
// Each thread has its own switch, so allocations of other threads stay out of the set.
thread_local bool t_cryptoTracked = false;

// The set takes its nodes from operator new, not from this function, so inserting under the lock
// does not come back here.
void* trackedMalloc(size_t size, const char*, int) {
    void* block = std::malloc(size);
    if (block && t_cryptoTracked) {
        std::lock_guard<std::mutex> lock(g_cryptoLock);
        g_cryptoLive->insert(block);
    }
    return block;
}

// A tracked block stays tracked under its new address, whichever thread resizes it. A null old
// block makes this a plain allocation, counted only on the tracked thread. If realloc fails, the
// old block lives on and its entry stays.
void* trackedRealloc(void* old, size_t size, const char*, int) {
    void* block = std::realloc(old, size);
    if (block) {
        std::lock_guard<std::mutex> lock(g_cryptoLock);
        if ((old && g_cryptoLive->erase(old)) || (!old && t_cryptoTracked)) g_cryptoLive->insert(block);
    }
    return block;
}

void trackedFree(void* block, const char*, int) {
    if (block) {
        // The entry is removed before the memory is freed. Afterwards another thread could be
        // given the same address and insert it, and a late erase would remove that newer entry.
        std::lock_guard<std::mutex> lock(g_cryptoLock);
        g_cryptoLive->erase(block);
    }
    std::free(block);
}

// A process may end as soon as a thread it waited for is reported ended; the crypto library's state of that thread
// must be gone by then, or the leak check at exit reports it. The thread is held in the last step of its end (a
// thread key made before the library's runs its destructor first) while the waiter looks.
TEST(ThreadEndDeathTest, TheCryptoLibrarysStateOfAThreadIsFreedBeforeItsEndIsReported) {
    // The child starts the test program afresh. That matters here because OpenSSL accepts other
    // memory functions only before its first allocation.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            g_cryptoLive = new std::set<void*>;
            if (!CRYPTO_set_mem_functions(trackedMalloc, trackedRealloc, trackedFree)) _exit(2);
            static sem_t release;
            sem_init(&release, 0, 0);
            static pthread_key_t hold;
            pthread_key_create(&hold, [](void*) { sem_wait(&release); });
            // The library's shared state is made here, untracked: only the thread's own is looked at.
            ERR_raise_data(ERR_LIB_USER, 1, "%s", "the main thread's error queue");
            ERR_clear_error();
            OwnedHandle thread(createThread([]() -> DWORD {
                // A key's destructor runs only for a value that is not null; the address serves
                // merely as such a value. The destructor then blocks on the semaphore and keeps
                // the thread from finishing.
                pthread_setspecific(hold, &hold);
                t_cryptoTracked = true;
                // Raising an error makes the library create this thread's error state, with
                // tracking already switched on so that the blocks are counted.
                ERR_raise_data(ERR_LIB_USER, 1, "%s", "this thread's error queue");
                return 0;
            }));
            if (WaitForSingleObject(thread, generousMs) != WAIT_OBJECT_0) _exit(3);
            size_t live = 0;
            {
                std::lock_guard<std::mutex> lock(g_cryptoLock);
                live = g_cryptoLive->size();
            }
            std::fprintf(stderr, "%zu blocks of the ended thread still held\n", live);
            sem_post(&release);
            _exit(0);
        },
        testing::ExitedWithCode(0), "^0 blocks of the ended thread still held");
}

// The child exits with one thread blocked on a mutex the main thread owns, one that was never
// resumed, and one detached std::thread. None of them can finish by itself, and the exit must
// still deliver its own code, 3.
TEST(ProcessExitDeathTest, ThreadsStillRunningDoNotDisturbTheExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            HANDLE never = CreateEvent(nullptr, TRUE, FALSE, nullptr);
            HANDLE heldByMain = CreateMutex(nullptr, TRUE, nullptr);
            createThread([=]() -> DWORD {
                WaitForSingleObject(heldByMain, INFINITE);  // abandoned while the process exits
                return WaitForSingleObject(never, INFINITE);
            });
            createThread([=]() -> DWORD { return WaitForSingleObject(never, INFINITE); }, CREATE_SUSPENDED);
            std::thread([=] { WaitForSingleObject(never, INFINITE); }).detach();
            std::exit(3);
        },
        testing::ExitedWithCode(3), "");
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The only pointer to the block. If the leak check skips this thread's storage, the block looks
// unreachable and is reported.
thread_local int* t_onlyHere = nullptr;

// Sets the id after which this pid namespace hands out the next one.
bool setLastId(pid_t id) {
    std::FILE* file = std::fopen("/proc/sys/kernel/ns_last_pid", "w");
    if (!file) return false;
    // The text is buffered, so a refused write may show only in fclose. That is called first in
    // the return, so the file is closed whether or not fprintf succeeded.
    const bool written = std::fprintf(file, "%d", static_cast<int>(id)) > 0;
    return std::fclose(file) == 0 && written;
}

// In a pid namespace of its own: a thread of the layer ends, and a new one is given its id. 0 when the leak check
// finds no leak while the new thread keeps a block that only its thread-local storage points to.
int leakCheckWithAnEndedThreadsIdGivenAgain() {
    struct Shared {
        pid_t wanted = 0;
        HANDLE kept = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    } shared;
    HANDLE ended = CreateThread(
        nullptr, 0, [](LPVOID wanted) -> DWORD {
            *static_cast<pid_t*>(wanted) = ::gettid();
            return 0;
        }, &shared.wanted, 0, nullptr);
    if (!ended || WaitForSingleObject(ended, INFINITE) != WAIT_OBJECT_0) return 10;
    CloseHandle(ended);
    const auto run = [](LPVOID parameter) -> DWORD {
        auto& shared = *static_cast<Shared*>(parameter);
        // A thread that was given some other id leaves at once, which signals its handle and sends
        // the loop below into another attempt.
        if (::gettid() != shared.wanted) return 0;
        t_onlyHere = new int(7);
        SetEvent(shared.kept);
        WaitForSingleObject(shared.release, INFINITE);
        delete t_onlyHere;
        t_onlyHere = nullptr;
        return 1;
    };
    // The ended thread's id is free once the system has let go of the thread, a moment after its handle tells.
    HANDLE holder = nullptr;
    // Setting the last id to wanted - 1 makes wanted the next candidate. While the old thread
    // still occupies it, the kernel passes on to a later id, so the attempt is repeated.
    for (int attempt = 0; attempt < 100000 && !holder; ++attempt) {
        if (!setLastId(shared.wanted - 1)) return 11;
        HANDLE thread = CreateThread(nullptr, 0, run, &shared, 0, nullptr);
        if (!thread) return 12;
        HANDLE both[] = {thread, shared.kept};
        // Index 1 is the event, set only by a thread with the wanted id, and that thread then
        // stays blocked. Index 0 means that the thread ended without it.
        if (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) holder = thread;
        else CloseHandle(thread);
    }
    if (!holder) return 13;
    // The check must run while the holder is blocked and its pointer still set. This variant
    // returns whether it found leaks and lets the process go on.
    const int leaked = __lsan_do_recoverable_leak_check();
    SetEvent(shared.release);
    WaitForSingleObject(holder, INFINITE);
    return leaked ? 1 : 0;
}

// From a process with one thread: runs body as the first process of new user, pid and mount namespaces, with the
// process list of /proc its own (the leak check finds the threads to stop there); exits with body's result, or
// 30 and above when the namespaces cannot be had.
[[noreturn]] void runInOwnIdSpace(int (*body)()) {
    // A new user namespace can only be entered by a process with a single thread. The new pid
    // namespace applies to children and not to the caller, which is why a fork follows.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS) != 0) std::_Exit(30);
    const pid_t first = ::fork();
    if (first == 0) {
        // Makes the mounts private first, so that the new /proc does not spread to the mount
        // namespace outside.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) std::_Exit(31);
        if (::mount("proc", "/proc", "proc", 0, nullptr) != 0) std::_Exit(32);
        std::_Exit(body());
    }
    int status = 0;
    ::waitpid(first, &status, 0);
    // Passes the inner result on unchanged; 33 stands for a first process that did not exit
    // normally.
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 33);
}

// A thread of the layer given the system id of an ended one: the leak check still finds what only that thread's
// thread-local storage holds. In namespaces of the test's own, where it may choose the next id.
TEST(ThreadIdsDeathTest, TheLeakCheckSeesAThreadGivenTheIdOfAnEndedOne) {
    // Forked without a new program, so that the child has one thread and may enter namespaces of its own.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Tries the namespaces with an empty body first, so that a system that forbids them leads to a
    // skipped test and not to a failed one.
    const pid_t probe = ::fork();
    // The call never returns, so the forked copy cannot run on into the rest of the test.
    if (probe == 0) runInOwnIdSpace([] { return 0; });
    int probed = 0;
    ASSERT_EQ(::waitpid(probe, &probed, 0), probe);
    if (!WIFEXITED(probed) || WEXITSTATUS(probed) != 0)
        GTEST_SKIP() << "no namespaces of the test's own here (" << probed << ")";
    EXPECT_EXIT(runInOwnIdSpace(leakCheckWithAnEndedThreadsIdGivenAgain), ::testing::ExitedWithCode(0), "");
}
#endif
#endif

}  // namespace
