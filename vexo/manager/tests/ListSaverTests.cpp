// The saver thread on its own: every request ends up written, gathered requests share a write, a flush
// returns only after a write that began after it, and a write that failed is tried again until it works.
#include "ListSaver.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Threads.h"

#include "testsupport/ThreadCalls.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A save that writes the number of the newest change; its next call can be held at a gate.
class GatedSave {
public:
    // The change count the caller has made so far; read by the save when it starts.
    std::atomic<int> changes{0};
    std::atomic<int> written{0};
    std::atomic<int> calls{0};
    std::atomic<pid_t> thread{0};       // the thread of the last write
    std::atomic<pid_t> firstThread{0};  // the thread of the first write

    std::function<bool()> isSaversWrite;
    std::atomic<bool> eachKnewItsWrite{true};

    BOOL operator()() {
        SetLastError(ERROR_ACCESS_DENIED);
        thread = testsupport::currentThreadId();
        pid_t none = 0;
        firstThread.compare_exchange_strong(none, thread.load());
        if (isSaversWrite && !isSaversWrite()) eachKnewItsWrite = false;
        const int taken = changes.load();
        std::unique_lock<std::mutex> hold(m_lock);
        ++calls;
        m_open.wait(hold, [&] { return !m_closed; });
        written = taken;
        return TRUE;
    }
    void Close() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_closed = true;
    }
    void Open() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_closed = false;
        }
        m_open.notify_all();
    }
    // Whether a save has started (and may be held at the gate) since `before` calls.
    bool StartedAfter(int before) { return calls.load() > before; }

private:
    std::mutex m_lock;
    std::condition_variable m_open;
    bool m_closed = false;
};

// Gathering longer than any test waits makes every write but a flushed one wait for its time.
constexpr DWORD kShortGatherMs = 20;
constexpr DWORD kEndlessGatherMs = 3600 * 1000;

TEST(ListSaver, EveryRequestIsWrittenWithoutAFlushWhateverTheSaverIsDoing) {
    struct Case {
        const char* name;
        int requestsBeforeWrite;  // requests made at once, while the saver is idle or gathering
        bool requestDuringWrite;  // one more while a write is held at the gate
        bool requestAfterWrite;   // one more once the first write ended, while the saver is on its timer
    };
    const Case cases[] = {
        {"one request to a saver that was just started", 1, false, false},
        {"a burst that lands in the gather", 5, false, false},
        {"a request while the write is under way", 1, true, false},
        {"a burst, then a request during its write", 4, true, false},
        {"a request right after a write", 1, false, true},
        {"requests during and right after a write", 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatedSave save;
        CListSaver saver;
        saver.Start([&] { return save(); }, kShortGatherMs);
        if (c.requestDuringWrite) save.Close();
        for (int i = 0; i < c.requestsBeforeWrite; ++i) {
            ++save.changes;
            saver.Request();
        }
        if (c.requestDuringWrite) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return save.StartedAfter(0); }));
            ++save.changes;
            saver.Request();
            save.Open();
        }
        if (c.requestAfterWrite) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return save.written.load() == save.changes.load(); }));
            ++save.changes;
            saver.Request();
        }
        EXPECT_TRUE(testsupport::waitUntil([&] { return save.written.load() == save.changes.load(); }));
        saver.Stop();
    }
}

TEST(ListSaver, ARequestWakesASaverAsleepWithNothingToWrite) {
    GatedSave save;
    CListSaver saver;
    saver.Start([&] { return save(); }, kShortGatherMs);
    ++save.changes;
    saver.Request();
    ASSERT_TRUE(testsupport::waitUntil([&] { return save.written.load() == 1; }));
    // Once its timer has run out with nothing to write, the saver sleeps until a request wakes it.
    ASSERT_TRUE(testsupport::waitUntilInUntimedFutexWait(save.thread.load()));
    ++save.changes;
    saver.Request();
    EXPECT_TRUE(testsupport::waitUntil([&] { return save.written.load() == 2; }));
    saver.Stop();
}

TEST(ListSaver, RequestsDuringTheGatherShareItsWrite) {
    GatedSave save;
    CListSaver saver;
    saver.Start([&] { return save(); }, kEndlessGatherMs);
    for (int i = 0; i < 10; ++i) {
        ++save.changes;
        saver.Request();
    }
    // The saver is gathering (or about to): only the flush ends the wait, and one write takes every change.
    EXPECT_TRUE(saver.Flush());
    EXPECT_EQ(save.calls.load(), 1);
    EXPECT_EQ(save.written.load(), 10);
    EXPECT_EQ(saver.GetWriteCount(), 1u);
    saver.Stop();
}

TEST(ListSaver, AnUrgentRequestEndsTheGatherAtOnce) {
    GatedSave save;
    CListSaver saver;
    saver.Start([&] { return save(); }, kEndlessGatherMs);
    ++save.changes;
    saver.Request();
    ++save.changes;
    saver.Request(true);
    EXPECT_TRUE(testsupport::waitUntil([&] { return save.written.load() == 2; }));
    saver.Stop();
}

// A write a confirmed change asked for at once runs in the middle of whatever else goes on; a gathered write, a
// flush's and the stop's do not: the records' flush waits for a write that ends a burst.
TEST(ListSaver, OnlyAWriteAskedForAtOnceIsKnownAsSuch) {
    enum class Write { Gathered, AskedAtOnce, Flushed, AtTheStop };
    for (const Write write : {Write::Gathered, Write::AskedAtOnce, Write::Flushed, Write::AtTheStop}) {
        SCOPED_TRACE(static_cast<int>(write));
        CListSaver saver;
        std::mutex lock;
        std::vector<bool> askedAtOnce;  // under lock, one a write
        saver.Start(
            [&] {
                std::lock_guard<std::mutex> hold(lock);
                askedAtOnce.push_back(saver.IsInWriteAskedAtOnce());
                return TRUE;
            },
            write == Write::Gathered ? kShortGatherMs : kEndlessGatherMs);
        const auto writes = [&] {
            std::lock_guard<std::mutex> hold(lock);
            return askedAtOnce.size();
        };
        switch (write) {
        case Write::Gathered: saver.Request(); break;
        case Write::AskedAtOnce: saver.Request(true); break;
        case Write::Flushed: EXPECT_TRUE(saver.Flush()); break;
        case Write::AtTheStop:
            saver.Request();
            saver.Stop();
            break;
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return writes() == 1; }));
        saver.Stop();
        std::lock_guard<std::mutex> hold(lock);
        ASSERT_EQ(askedAtOnce.size(), 1u);
        EXPECT_EQ(askedAtOnce[0], write == Write::AskedAtOnce);
        EXPECT_FALSE(saver.IsInWriteAskedAtOnce()) << "known as such outside the write";
    }
}

TEST(ListSaver, AFlushDuringAWriteWaitsForTheNextWrite) {
    GatedSave save;
    CListSaver saver;
    saver.Start([&] { return save(); }, kShortGatherMs);
    save.Close();
    saver.Request();
    ASSERT_TRUE(testsupport::waitUntil([&] { return save.StartedAfter(0); }));
    // The held write took the change count before this change: it cannot satisfy the flush.
    ++save.changes;
    const ULONGLONG requestsBefore = saver.GetRequestCount();
    int writtenAtReturn = -1;
    std::thread flusher([&] {
        EXPECT_TRUE(saver.Flush());
        writtenAtReturn = save.written.load();
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return saver.GetRequestCount() != requestsBefore; }));
    save.Open();
    flusher.join();
    EXPECT_EQ(writtenAtReturn, 1);
    saver.Stop();
}

TEST(ListSaver, AFlushWritesOnItsOwnThreadAndARequestDuringItIsWrittenAfter) {
    GatedSave save;
    CListSaver saver;
    save.isSaversWrite = [&] { return saver.IsInSaversWrite(); };
    saver.Start([&] { return save(); }, kShortGatherMs);
    save.Close();
    ++save.changes;
    pid_t flushedOn = 0;
    std::thread flusher([&] {
        flushedOn = testsupport::currentThreadId();
        SetLastError(ERROR_FILE_NOT_FOUND);
        EXPECT_TRUE(saver.Flush());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "the write's own errors stay its own";
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return save.StartedAfter(0); }));
    ++save.changes;
    saver.Request();
    save.Open();
    flusher.join();
    EXPECT_EQ(save.firstThread.load(), flushedOn);
    EXPECT_TRUE(testsupport::waitUntil([&] { return save.written.load() == save.changes.load(); }));
    saver.Stop();
    // Every write, on the flushing thread or the saver's, is known as the saver's own; nothing else is.
    EXPECT_TRUE(save.eachKnewItsWrite.load());
    EXPECT_FALSE(saver.IsInSaversWrite());
}

// A save on a disk that fails until told otherwise.
struct FailingSave {
    std::atomic<bool> fails{true};
    std::atomic<int> calls{0};
    std::atomic<int> changes{0};
    std::atomic<int> written{0};  // the change count of the last write that worked

    BOOL operator()() {
        ++calls;
        const int taken = changes.load();
        if (fails.load()) return FALSE;
        written = taken;
        return TRUE;
    }
};

constexpr DWORD kEndlessRetryMs = 3600 * 1000;

TEST(ListSaver, AFailedWriteIsTriedAgainWithoutAnotherChange) {
    FailingSave save;
    CListSaver saver;
    saver.SetRetryDelays(5, 20);
    saver.Start([&] { return save(); }, kShortGatherMs);
    ++save.changes;
    saver.Request();
    // Several tries fail: the saver backs off but keeps trying.
    ASSERT_TRUE(testsupport::waitUntil([&] { return save.calls.load() >= 3; }));
    EXPECT_TRUE(saver.IsFailing());
    save.fails = false;
    EXPECT_TRUE(testsupport::waitUntil([&] { return save.written.load() == 1; })) << "the failed change was dropped";
    EXPECT_FALSE(saver.IsFailing());
    saver.Stop();
}

// The wait after each failed try: twice the last up to the most, the first again once a try worked.
TEST(ListSaver, TheWaitAfterEachFailureDoublesUpToTheMost) {
    struct Case {
        DWORD first, most;
        std::vector<DWORD> waits;
    };
    const Case cases[] = {
        {1000, 4000, {1000, 2000, 4000, 4000}},
        {1000, 3000, {1000, 2000, 3000, 3000}},  // the most, though no double of the first
        {500, 500, {500, 500}},
        {4000, 1000, {4000, 4000}},  // a most below the first is the first
        {0x90000000, 0xF0000000, {0x90000000, 0xF0000000, 0xF0000000}},  // doubling past 32 bits
    };
    for (const Case& c : cases) {
        CRetryBackoff backoff(c.first, c.most);
        for (DWORD wait : c.waits) EXPECT_EQ(backoff.Failed(), wait) << c.first << " up to " << c.most;
        backoff.Worked();
        EXPECT_EQ(backoff.Failed(), c.first) << c.first << " up to " << c.most;
    }
}

// The saver's own tries wait as long as the back-off says, and a write that worked starts it again.
TEST(ListSaver, ItsTriesOnAFailingDiskWaitLongerEachTime) {
    FailingSave save;
    CListSaver saver;
    saver.SetRetryDelays(kEndlessRetryMs, 3 * kEndlessRetryMs);
    saver.Start([&] { return save(); }, kShortGatherMs);
    ++save.changes;
    saver.Request();
    const DWORD waits[] = {kEndlessRetryMs, 2 * kEndlessRetryMs, 3 * kEndlessRetryMs, 3 * kEndlessRetryMs};
    for (size_t i = 0; i < std::size(waits); ++i) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return saver.GetWriteCount() >= i + 1; })) << "try " << i + 1;
        EXPECT_EQ(saver.GetRetryWaitMs(), waits[i]) << "after try " << i + 1;
        ASSERT_EQ(save.calls.load(), static_cast<int>(i + 1)) << "a try came before its time";
        if (i + 1 < std::size(waits)) saver.RetryNow();
    }
    save.fails = false;
    saver.RetryNow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return save.written.load() == 1; }));
    EXPECT_EQ(saver.GetRetryWaitMs(), 0u);
    save.fails = true;
    ++save.changes;
    saver.Request();
    ASSERT_TRUE(testsupport::waitUntil([&] { return saver.IsFailing(); }));
    EXPECT_EQ(saver.GetRetryWaitMs(), kEndlessRetryMs);
    saver.Stop();
}

TEST(ListSaver, AFailedFlushGivesFalseAndItsChangeIsWrittenOnceTheDiskWorks) {
    FailingSave save;
    CListSaver saver;
    saver.SetRetryDelays(kEndlessRetryMs, kEndlessRetryMs);
    saver.Start([&] { return save(); }, kEndlessGatherMs);
    ++save.changes;
    EXPECT_FALSE(saver.Flush());
    EXPECT_TRUE(saver.IsFailing());
    // Another write that works (here, a second flush) takes the first change with it.
    save.fails = false;
    EXPECT_TRUE(saver.Flush());
    EXPECT_EQ(save.written.load(), 1);
    EXPECT_FALSE(saver.IsFailing());
    saver.Stop();
}

// A saver whose write of one change failed; its next try waits longer than any test.
class FailedSaverTest : public ::testing::Test {
protected:
    void SetUp() override {
        saver.SetRetryDelays(kEndlessRetryMs, kEndlessRetryMs);
        saver.Start([this] { return save(); }, kShortGatherMs);
        ++save.changes;
        saver.Request();
        ASSERT_TRUE(testsupport::waitUntil([&] { return saver.IsFailing(); }));
    }
    void TearDown() override { saver.Stop(); }

    FailingSave save;
    CListSaver saver;
};

TEST_F(FailedSaverTest, AFailedWriteIsTriedAtOnceWhenAskedRatherThanOnItsTimer) {
    // Changes made while the disk fails wait for the next try with the first one.
    ++save.changes;
    saver.Request();
    save.fails = false;
    saver.RetryNow();
    EXPECT_TRUE(testsupport::waitUntil([&] { return save.written.load() == 2; }));
}

TEST_F(FailedSaverTest, AStopOnAFailingDiskTriesOnceAndEnds) {
    const int before = save.calls.load();
    saver.Stop();
    EXPECT_EQ(save.calls.load(), before + 1);
}

}  // namespace

// No thread can be had (the system's limit): nothing throws and no change is lost. A flush writes on its caller,
// the next request starts the thread that was missing, and a stop writes what a thread never took.
TEST(ListSaver, WithoutItsThreadEveryChangeIsStillWritten) {
    enum class Then { Flush, Request, Stop };
    struct Case {
        const char* name;
        Then then;
    };
    const Case cases[] = {
        {"a flush writes on its caller", Then::Flush},
        {"the next request starts the thread", Then::Request},
        {"the stop writes what is pending", Then::Stop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatedSave save;
        CListSaver saver;
        // The start and the first request find no thread; what comes after may have one.
        plat::failThreadCreationForTesting(2);
        saver.Start([&] { return save(); }, kShortGatherMs);
        save.changes = 1;
        saver.Request();
        plat::failThreadCreationForTesting(0);
        EXPECT_EQ(save.calls.load(), 0);
        switch (c.then) {
            case Then::Flush:
                EXPECT_TRUE(saver.Flush());
                EXPECT_EQ(save.thread.load(), testsupport::currentThreadId());
                break;
            case Then::Request:
                save.changes = 2;
                saver.Request();
                EXPECT_TRUE(testsupport::waitUntil([&] { return save.written.load() == 2; }));
                EXPECT_NE(save.thread.load(), testsupport::currentThreadId());
                break;
            case Then::Stop:
                saver.Stop();
                EXPECT_EQ(save.thread.load(), testsupport::currentThreadId());
                break;
        }
        EXPECT_EQ(save.written.load(), c.then == Then::Request ? 2 : 1);
    }
}

// Looking at a thread's processor time is a system call: a write measures its work only for whoever asked.
TEST(ListSaver, AWritesProcessorTimeIsMeasuredOnlyWhenAsked) {
    for (const bool measured : {false, true}) {
        SCOPED_TRACE(measured);
        CListSaver saver;
        saver.Start(
            [] {
                // Work the thread's clock sees whatever its resolution.
                const auto begin = std::chrono::steady_clock::now();
                volatile unsigned spin = 0;
                while (std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(2)) spin = spin + 1;
                return TRUE;
            },
            kEndlessGatherMs);
        saver.MeasureWriteCpu(measured);
        ASSERT_TRUE(saver.Flush());
        EXPECT_EQ(saver.GetLastWriteCpuMs() > 0, measured);
        EXPECT_GT(saver.GetLastWriteMs(), 0);
        saver.Stop();
    }
}
