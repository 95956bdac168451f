/*
 * Checks what an entry owns, how the filters choose downloads, and how an entry's log and flags
 * behave under clearing and threads. Most tests make a download through the fixture, reach its
 * entry with EntryOf, and set the state of its FakeJob directly, so that a filter sees running or
 * complete without any transfer. Entries, groups and jobs live by reference count, so the order in
 * which references are dropped is part of what is tested. The scheduler is reached through a
 * global pointer, which the test that sets it must clear again.
 */
#include "DownloadEntry.h"

#include "FakeJob.h"
#include "ManagerTest.h"
#include "Scheduler.h"

#include <gtest/gtest.h>

#include <thread>

using manager_test::ManagerTest;

namespace {

using DownloadEntryTest = ManagerTest;

// CreateDownloadEntry makes the bare entry with no job; CreateNewDownload, used by other tests
// here, also gives it one.
TEST_F(DownloadEntryTest, NewEntryStartsEmpty) {
    CRefPtr download;
    download.CreateDownloadEntry();
    CDownloadEntry* entry = EntryOf(download);
    EXPECT_FALSE(entry->m_handle);
    EXPECT_FALSE(entry->GetGroupRef());
    EXPECT_TRUE(entry->GetComment().IsEmpty());
    EXPECT_EQ(entry->m_log.GetCount(), 0);
    EXPECT_EQ(entry->GetFlags(), 0u);
    EXPECT_EQ(entry->m_dwReserved, 0u);
    EXPECT_EQ(entry->m_dwWaiting.load(), 0u);
    EXPECT_EQ(entry->GetOwnCallback(), nullptr);
}

TEST_F(DownloadEntryTest, NewDownloadsJobIsOwnedByItsEntry) {
    CRefPtr download;
    CreateNewDownload(download);
    ASSERT_NE(EntryOf(download)->GetJob(), nullptr);
    EXPECT_EQ(FakeJob::Of(download)->owner.load(), EntryOf(download));
}

// The counter of destroyed jobs is shared by the whole process, so the test compares with the
// value it found and not with zero.
TEST_F(DownloadEntryTest, EntryGoesWithItsLastReferenceAndTakesItsJob) {
    const int before = FakeJob::destroyedCount().load();
    {
        // Dropping the first of two references must destroy nothing; the second goes at the
        // closing brace and takes entry and job with it, so the counter rises by exactly one.
        CRefPtr download;
        CreateNewDownload(download);
        CRefPtr second = download;
        download.Reset();
        EXPECT_EQ(FakeJob::destroyedCount().load(), before);
    }
    EXPECT_EQ(FakeJob::destroyedCount().load(), before + 1);
}

TEST_F(DownloadEntryTest, StateFiltersSortDownloadsByRunningAndComplete) {
    struct Case {
        const char* name;
        bool running;
        bool complete;
        BOOL passesRunning, passesCompleted, passesIdle;
    };
    // Running and completed are independent: a job that is both passes both filters. Idle needs
    // neither, so it passes only the first row.
    const Case cases[] = {
        {"stopped and incomplete", false, false, FALSE, FALSE, TRUE},
        {"running", true, false, TRUE, FALSE, FALSE},
        {"complete and not running", false, true, FALSE, TRUE, FALSE},
        {"complete while still running", true, true, TRUE, TRUE, FALSE},
    };
    CRunningFilter running;
    CCompletedFilter completed;
    CIdleFilter idle;
    CDownloadFilter all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRefPtr download;
        CreateNewDownload(download);
        FakeJob::Of(download)->running = c.running;
        FakeJob::Of(download)->complete = c.complete;
        EXPECT_EQ(running.Match(download), c.passesRunning);
        EXPECT_EQ(completed.Match(download), c.passesCompleted);
        EXPECT_EQ(idle.Match(download), c.passesIdle);
        EXPECT_TRUE(all.Match(download));
        EXPECT_FALSE(running.IsGroupFilter());
    }
}

TEST_F(DownloadEntryTest, GroupFilterPassesItsGroupOnly) {
    CRefPtr seven;
    seven.CreateGroup();
    seven.As<CDownloadGroup>()->m_dwId = 7;
    CGroupFilter filter;
    EXPECT_TRUE(filter.IsGroupFilter());

    CRefPtr inSeven, inOther;
    CreateNewDownload(inSeven);
    CreateNewDownload(inOther);
    EntryOf(inSeven)->SetGroup(seven);
    EntryOf(inOther)->SetGroup(m_groups.FindGroupById(0));

    // A filter without a group (the group was deleted) shows nothing rather than everything.
    EXPECT_FALSE(filter.Match(inSeven));
    EXPECT_FALSE(filter.Match(inOther));

    // The group now has three references: the local one, the one in the entry of inSeven, and the
    // filter's.
    filter.SetGroup(seven);
    EXPECT_TRUE(filter.Match(inSeven));
    EXPECT_FALSE(filter.Match(inOther));
    // The filter holds its own reference.
    EXPECT_EQ(seven.Get()->GetRefCount(), 3);
}

TEST_F(DownloadEntryTest, ScheduledFilterAsksTheMainViewsScheduler) {
    CRefPtr download;
    CreateNewDownload(download);
    EntryOf(download)->m_dwId.store(12);
    CScheduledFilter filter;
    EXPECT_FALSE(filter.Match(download));  // no scheduler yet

    CScheduler scheduler;
    ScheduleTask task;
    task.dwAction = TASK_START_DOWNLOADS;
    task.GetIds().AddTail(12);
    task.dwFlags = TASK_ACTIVE;
    task.dwOccurrence = OCCURS_WEEKLY;
    scheduler.AddTask(task);
    g_pMainScheduler.store(&scheduler);
    EXPECT_TRUE(filter.Match(download));
    // The task lists id 12 only, so the same download stops matching once its id is 13.
    EntryOf(download)->m_dwId.store(13);
    EXPECT_FALSE(filter.Match(download));
    // The scheduler is a local object, so the global pointer must be cleared before it goes out of
    // scope, or later tests would follow a dangling pointer.
    g_pMainScheduler.store(nullptr);
}

TEST_F(DownloadEntryTest, ClearedLogCountsItsNewLinesFromZero) {
    CRefPtr download;
    download.CreateDownloadEntry();
    CEventEntryList& log = EntryOf(download)->m_log;
    for (LPCTSTR text : {u"one", u"two", u"three"}) {
        EventEntry line;
        line.text = MakeEventText(text);
        log.AddTail(line);
    }
    // A copy taken before the clear keeps its text.
    EventEntry kept;
    ASSERT_TRUE(log.CopyAt(1, kept));

    ClearDownloadLog(log);
    EXPECT_EQ(log.GetCount(), 0);
    EXPECT_EQ(log.GetAt(0), nullptr);
    EXPECT_EQ(manager_test::utf8(kept.GetText()), "two");

    EventEntry again;
    again.text = MakeEventText(u"four");
    log.AddTail(again);
    EventEntry first;
    ASSERT_TRUE(log.CopyAt(0, first));
    EXPECT_EQ(manager_test::utf8(first.GetText()), "four");
}

TEST_F(DownloadEntryTest, FlagsSetFromManyThreadsAreAllKept) {
    CRefPtr download;
    download.CreateDownloadEntry();
    CDownloadEntry* entry = EntryOf(download);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([entry, t] {
            for (int i = 0; i < 2000; ++i) {
                // Thread t sets bit t + 8 and clears bit t, so thread 0 sets 0x100 and clears 0x1.
                // The low bits are clear from the start, so the clearing only adds competing
                // writes to the same word. An update that was not atomic could write back an old
                // value and lose another thread's bit; with none lost, bits 8 to 15 give 0xFF00.
                entry->SetFlags(1u << (t + 8));
                entry->ClearFlags(1u << t);
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(entry->GetFlags(), 0xFF00u);
}

}  // namespace
