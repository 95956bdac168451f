/*
 * Tests how CDownloadsManager takes downloads off its list: into the deleted list, out for good,
 * or not at all when the user cancels or the set is too large. The fixture gives fake jobs real
 * files on the test device and replaces the manager's dialogs with callbacks that record what was
 * asked or warned and return a preset answer. A test then calls DeleteDownloads or
 * DeleteGroupDownloads and compares the returned count, the lists, the events, the records and the
 * files left on disk. Settings stored in g_Settings are followed by LoadSettings before the
 * deletion that relies on them.
 */
#include "DownloadsManager.h"

#include "ManagerTest.h"

#include "plat/MessageBox.h"
#include "plat/Threads.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using manager_test::ManagerTest;
using manager_test::exists;
using manager_test::utf8;
using manager_test::writeFile;

namespace {

// Each test starts from a fresh fixture, so the ids the tests expect follow the order of
// addDownload: the first download has id 0, the next id 1. The two vectors collect across calls
// within one test, so a test that counts questions per case has to clear them itself.
class DeletedListTest : public ManagerTest {
protected:
    // A download whose local file exists in "\Downloads".
    CRefPtr downloadWithFile(LPCTSTR name, bool complete = false) {
        // The file is written for real because the tests check the disk after the deletion. The
        // fake job only reports this path and the complete flag, so both must be set before the
        // download is deleted.
        const CRefPtr download = addDownload();
        CString path = u"\\Downloads\\";
        path += name;
        writeFile(path, "data");
        FakeJob::Of(download)->localPath = path;
        FakeJob::Of(download)->complete = complete;
        return download;
    }

    // The delete confirmations asked so far, and the answer each gets.
    void answerDeletes(DeleteAnswer answer) {
        ManagerUi ui;
        // The answer is captured by value, so each question gets the same one until answerDeletes
        // is called again.
        ui.confirmDelete = [this, answer](LPCTSTR address) {
            std::lock_guard<std::mutex> hold(m_askedLock);
            m_asked.push_back(utf8(address));
            return answer;
        };
        ui.showWarning = [this](LPCTSTR text) {
            std::lock_guard<std::mutex> hold(m_askedLock);
            m_warnings.push_back(utf8(text));
        };
        SetManagerUi(ui);
    }

    // Ids from the front of the deleted list to its back, so a single comparison checks both
    // content and order.
    std::vector<DWORD> deletedIds() {
        std::vector<DWORD> ids;
        for (const CRefPtr& d : m_manager.GetDeletedDownloads()) ids.push_back(EntryOf(d)->m_dwId.load());
        return ids;
    }

    std::mutex m_askedLock;  // guards m_asked and m_warnings
    std::vector<std::string> m_asked;
    std::vector<std::string> m_warnings;
};

TEST_F(DeletedListTest, DeletedDownloadGoesToTheFrontOfTheDeletedList) {
    answerDeletes(DeleteAnswer{kDialogConfirmed, kDeleteFile});
    const CRefPtr older = downloadWithFile(u"older.bin");
    const CRefPtr newer = downloadWithFile(u"newer.bin");
    // Read after both downloads were added, so two deletions must bring it down by exactly 2.
    const LONG groupCount = m_groups.FindGroupById(0).As<CDownloadGroup>()->m_nDownloadCount.load();
    ASSERT_EQ(m_manager.DeleteDownloads(DownloadSet{older}, TRUE, FALSE), 1);
    ASSERT_EQ(m_manager.DeleteDownloads(DownloadSet{newer}, TRUE, FALSE), 1);
    EXPECT_EQ(m_manager.GetCount(), 0);
    // The newer download has id 1 and was deleted last, so it stands before id 0.
    EXPECT_EQ(deletedIds(), (std::vector<DWORD>{1, 0}));
    EXPECT_EQ(m_events.codesFor(EntryOf(newer)),
              (std::vector<DWORD>{MANAGER_LEAVING_LIST, MANAGER_LEFT_LIST, MANAGER_MOVED_TO_DELETED}));
    EXPECT_TRUE(exists(u"\\Downloads\\older.bin"));
    EXPECT_TRUE(m_asked.empty());
    EXPECT_EQ(m_groups.FindGroupById(0).As<CDownloadGroup>()->m_nDownloadCount.load(), groupCount - 2);
    // The job is detached from the manager and stopped, though the entry itself lives on in the
    // deleted list.
    EXPECT_EQ(FakeJob::Of(newer)->eventCallback.load(), nullptr);
    EXPECT_GE(FakeJob::Of(newer)->stops.load(), 1);
}

TEST_F(DeletedListTest, FullDeletedListPushesOutItsOldestAndDecidesAboutItsFile) {
    // Room for two: the third deletion would make the list 2, 1, 0, so id 0, the oldest, is pushed
    // out and leaves for good.
    g_Settings.Downloads.dwDMCT.store(2);
    m_manager.LoadSettings();
    answerDeletes(DeleteAnswer{kDialogConfirmed, kDeleteFile});
    const CRefPtr first = downloadWithFile(u"first.bin");
    const CRefPtr second = downloadWithFile(u"second.bin");
    const CRefPtr third = downloadWithFile(u"third.bin");
    for (const CRefPtr& d : {first, second, third}) m_manager.DeleteDownloads(DownloadSet{d}, TRUE, FALSE);
    EXPECT_EQ(deletedIds(), (std::vector<DWORD>{2, 1}));
    EXPECT_TRUE(m_events.has(MANAGER_PUSHED_OUT, EntryOf(first)));
    EXPECT_TRUE(m_events.has(MANAGER_GONE, EntryOf(first)));
    // The remembered answer is "ask": the user was asked about the oldest download's file, and agreed.
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0], "http://host.example/file.bin");
    EXPECT_FALSE(exists(u"\\Downloads\\first.bin"));
    EXPECT_TRUE(exists(u"\\Downloads\\second.bin"));
    // An incomplete download that leaves for good is recorded.
    EXPECT_EQ(m_manager.GetRecords().GetCount(), 1);
}

TEST_F(DeletedListTest, DeletingForGoodDecidesAboutTheFileByTheAnswer) {
    struct Case {
        const char* name;
        DWORD remembered;
        DWORD entryFlags;
        bool complete;
        BOOL withFiles;
        size_t expectedQuestions;
        bool expectFileKept;
    };
    // The remembered setting, the entry's flag, completion and withFiles decide together. With
    // kDeleteAsk, for example, a plain deletion asks once, while withFiles TRUE removes the file
    // with no question.
    const Case cases[] = {
        {"ask: the user is asked", kDeleteAsk, 0, false, FALSE, 1, false},
        {"keep: no question, file stays", 1, 0, false, FALSE, 0, true},
        {"any other answer keeps it too", 7, 0, false, FALSE, 0, true},
        {"delete: no question, file goes", kDeleteFile, 0, false, FALSE, 0, false},
        {"flag 0x2 deletes without a question", 1, kEntryDeleteFile, false, FALSE, 0, false},
        {"with files and ask: deleted without a question", kDeleteAsk, 0, false, TRUE, 0, false},
        {"complete, without files: file untouched", kDeleteAsk, 0, true, FALSE, 0, true},
    };
    // The cases share one manager, so questions and events are cleared in each round and records
    // are compared with the count before the deletion. The file is written again each time, as an
    // earlier case may have removed it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_Settings.Downloads.dwD.store(c.remembered);
        m_manager.LoadSettings();
        m_asked.clear();
        m_events.clear();
        answerDeletes(DeleteAnswer{kDialogConfirmed, kDeleteFile});
        const CRefPtr download = downloadWithFile(u"file.bin", c.complete);
        EntryOf(download)->SetFlags(c.entryFlags);
        const int recordsBefore = m_manager.GetRecords().GetCount();
        ASSERT_EQ(m_manager.DeleteDownloads(DownloadSet{download}, FALSE, c.withFiles), 1);
        EXPECT_EQ(m_asked.size(), c.expectedQuestions);
        EXPECT_EQ(exists(u"\\Downloads\\file.bin"), c.expectFileKept);
        EXPECT_TRUE(m_events.has(MANAGER_GONE, EntryOf(download)));
        // The event about deleting the file must come exactly when the file goes, so a kept file
        // must not announce it.
        EXPECT_EQ(m_events.has(MANAGER_DELETING_FILE, EntryOf(download)), !c.expectFileKept);
        // A completed download was recorded when it completed, never again here.
        EXPECT_EQ(m_manager.GetRecords().GetCount(), recordsBefore + (c.complete ? 0 : 1));
        EXPECT_TRUE(m_manager.GetDeletedDownloads().empty());
    }
}

TEST_F(DeletedListTest, CancelledQuestionStopsTheWalkAndTheRestStays) {
    answerDeletes(DeleteAnswer{kDialogCancelled});
    const CRefPtr a = downloadWithFile(u"a.bin");
    const CRefPtr b = downloadWithFile(u"b.bin");
    g_Settings.Downloads.dwD.store(kDeleteAsk);
    m_manager.LoadSettings();
    // The count returned is of downloads that left. Cancelling at the first question gives 0 and
    // leaves both downloads listed, not only the one asked about.
    EXPECT_EQ(m_manager.DeleteDownloads(DownloadSet{a, b}, FALSE, FALSE), 0);
    EXPECT_EQ(m_manager.GetCount(), 2);
    EXPECT_TRUE(exists(u"\\Downloads\\a.bin"));
}

TEST_F(DeletedListTest, RememberedAnswerBecomesTheRule) {
    // The answer 1 keeps the file, and the TRUE after it makes the answer remembered: one question
    // serves a and b, and c in a later call is not asked about either.
    answerDeletes(DeleteAnswer{kDialogConfirmed, 1, TRUE, FALSE});
    const CRefPtr a = downloadWithFile(u"a.bin");
    const CRefPtr b = downloadWithFile(u"b.bin");
    ASSERT_EQ(m_manager.DeleteDownloads(DownloadSet{a, b}, FALSE, FALSE), 2);
    EXPECT_EQ(m_asked.size(), 1u);
    EXPECT_TRUE(exists(u"\\Downloads\\a.bin"));
    EXPECT_TRUE(exists(u"\\Downloads\\b.bin"));
    const CRefPtr c = downloadWithFile(u"c.bin");
    ASSERT_EQ(m_manager.DeleteDownloads(DownloadSet{c}, FALSE, FALSE), 1);
    EXPECT_EQ(m_asked.size(), 1u);
}

TEST_F(DeletedListTest, CompletedDownloadsAreGoneForGoodWhenTheSettingSaysSo) {
    const CRefPtr done = downloadWithFile(u"done.bin", true);
    // The deleted list is requested with TRUE, yet a completed download skips it and its file
    // stays. The test stores no setting, so it depends on the one in force when the fixture is
    // ready.
    ASSERT_EQ(m_manager.DeleteDownloads(DownloadSet{done}, TRUE, FALSE), 1);
    EXPECT_TRUE(m_manager.GetDeletedDownloads().empty());
    EXPECT_TRUE(m_events.has(MANAGER_GONE, EntryOf(done)));
    EXPECT_FALSE(m_events.has(MANAGER_MOVED_TO_DELETED, EntryOf(done)));
    EXPECT_TRUE(exists(u"\\Downloads\\done.bin"));
}

TEST_F(DeletedListTest, TooLargeASetIsRefusedAndTheUserIsTold) {
    answerDeletes(DeleteAnswer{kDialogConfirmed, kDeleteFile});
    DownloadSet set;
    // The limit itself is already too many. A set of kMaxDeleteSet is refused whole, with nothing
    // removed, and the same set less one is accepted.
    for (int i = 0; i < kMaxDeleteSet; ++i) set.push_back(addDownload());
    EXPECT_EQ(m_manager.DeleteDownloads(set, TRUE, FALSE), 0);
    EXPECT_EQ(m_manager.GetCount(), kMaxDeleteSet);
    ASSERT_EQ(m_warnings.size(), 1u);
    EXPECT_NE(m_warnings[0].find("40 downloads cannot be deleted"), std::string::npos);

    set.pop_back();
    EXPECT_EQ(m_manager.DeleteDownloads(set, TRUE, FALSE), kMaxDeleteSet - 1);
    EXPECT_EQ(m_manager.GetCount(), 1);

    // The limit is 20 when the first download has its own callback.
    DownloadSet owned;
    for (int i = 0; i < kMaxDeleteSetWithOwnCallback; ++i) owned.push_back(addDownload());
    // Only the first entry gets a callback, which is enough to bring the lower limit into force
    // for the whole set.
    EntryOf(owned[0])->SetOwnCallback([](void*, DWORD, void*) { return 1; }, nullptr);
    EXPECT_EQ(m_manager.DeleteDownloads(owned, TRUE, FALSE), 0);
    // The warnings add up over the test: one from the first refusal and one from this.
    EXPECT_EQ(m_warnings.size(), 2u);
}

TEST_F(DeletedListTest, DeletingWithFilesRemovesExactlyThoseFiles) {
    std::vector<CRefPtr> downloads;
    for (LPCTSTR name : {u"keep1.bin", u"gone1.bin", u"keep2.bin", u"gone2.bin", u"gone3.bin"})
        downloads.push_back(downloadWithFile(name));
    writeFile(u"\\Downloads\\unrelated.bin", "x");
    writeFile(u"\\Downloads\\gone1.bin.dsc.txt", "about gone1");
    // Positions 1, 3 and 4 are mixed with the kept ones, so a walk that loses its place as the
    // list shrinks would remove a wrong file.
    const DownloadSet set{downloads[1], downloads[3], downloads[4]};
    // The description file beside gone1.bin must go with it, though no download names it.
    ASSERT_EQ(m_manager.DeleteDownloads(set, FALSE, TRUE), 3);
    for (LPCTSTR gone : {u"\\Downloads\\gone1.bin", u"\\Downloads\\gone2.bin", u"\\Downloads\\gone3.bin",
                         u"\\Downloads\\gone1.bin.dsc.txt"})
        EXPECT_FALSE(exists(gone)) << utf8(gone);
    for (LPCTSTR kept : {u"\\Downloads\\keep1.bin", u"\\Downloads\\keep2.bin", u"\\Downloads\\unrelated.bin"})
        EXPECT_TRUE(exists(kept)) << utf8(kept);
    EXPECT_EQ(m_manager.GetCount(), 2);
}

TEST_F(DeletedListTest, FileThatCannotBeDeletedIsReportedAndTheDownloadStillGoes) {
    answerDeletes(DeleteAnswer{kDialogConfirmed, kDeleteFile});
    const CRefPtr download = addDownload();
    // A folder in place of the file: deleting it as a file fails.
    std::filesystem::create_directories(manager_test::hostPath(u"\\Downloads\\stuck.bin\\inner"));
    // The path is set by hand because downloadWithFile would write a file there.
    FakeJob::Of(download)->localPath = u"\\Downloads\\stuck.bin";
    ASSERT_EQ(m_manager.DeleteDownloads(DownloadSet{download}, FALSE, TRUE), 1);
    EXPECT_EQ(m_manager.GetCount(), 0);
    ASSERT_EQ(m_warnings.size(), 1u);
    EXPECT_EQ(m_warnings[0], "Can't delete the file");
    EXPECT_TRUE(logHas("Can't delete file"));
}

TEST_F(DeletedListTest, SecondDeletionWaitsForTheFirst) {
    // The first deletion's question is held open until the second deletion has started waiting.
    std::promise<void> questionOpen, release;
    // A shared future can be copied into the callback, which a plain future cannot.
    std::shared_future<void> released = release.get_future().share();
    ManagerUi ui;
    ui.confirmDelete = [&, released](LPCTSTR) {
        // A promise can be set only once, so this callback must run only once. The second deletion
        // goes to the deleted list and raises no question.
        questionOpen.set_value();
        released.wait();
        return DeleteAnswer{kDialogConfirmed, 1};
    };
    SetManagerUi(ui);
    const CRefPtr a = downloadWithFile(u"a.bin");
    const CRefPtr b = addDownload();
    std::thread first([&] { m_manager.DeleteDownloads(DownloadSet{a}, FALSE, FALSE); });
    // From here the first deletion is known to be inside its question, so the checks below don't
    // race with its start.
    questionOpen.get_future().wait();
    EXPECT_TRUE(m_manager.IsBusy());
    auto second = std::async(std::launch::async, [&] { return m_manager.DeleteDownloads(DownloadSet{b}, TRUE, FALSE); });
    // A timeout is the expected result. Up to the join the checks are EXPECT, because an ASSERT
    // would return and destroy a thread still joinable, which ends the program.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_EQ(m_manager.GetCount(), 2);
    // Must come before the join, since the first deletion cannot finish until its question is
    // answered.
    release.set_value();
    first.join();
    EXPECT_EQ(second.get(), 1);
    EXPECT_EQ(m_manager.GetCount(), 0);
    EXPECT_FALSE(m_manager.IsBusy());
}

TEST_F(DeletedListTest, GroupDeletionTakesTheGroupsDownloadsIntoTheDeletedList) {
    const CRefPtr audio = m_groups.FindGroupById(1);
    std::vector<CRefPtr> inAudio;
    for (int i = 0; i < 3; ++i) {
        inAudio.push_back(addDownload());
        EntryOf(inAudio.back())->SetGroup(audio);
    }
    const CRefPtr other = addDownload();
    // The download outside the group must remain, and it then moves up to index 0.
    EXPECT_TRUE(m_manager.DeleteGroupDownloads(audio.As<CDownloadGroup>(), TRUE));
    EXPECT_EQ(m_manager.GetCount(), 1);
    EXPECT_EQ(m_manager.GetDownload(0).Get(), other.Get());
    // Collected from the last download to the first, each put at the front: the first ends up first.
    EXPECT_EQ(deletedIds(), (std::vector<DWORD>{0, 1, 2}));
}

TEST_F(DeletedListTest, StoppedDownloadsLeaveOnTheirOwnThread) {
    const CRefPtr download = addDownload();
    FakeJob* job = FakeJob::Of(download);
    // The job claims to be running, so the deletion has something to stop.
    job->running = true;
    job->hasLocalFile = false;
    ASSERT_EQ(m_manager.DeleteDownloads(DownloadSet{download}, FALSE, FALSE), 1);
    // DeleteDownloads may return before the stopping thread is done, so the job is looked at only
    // after the live thread count has reached zero.
    EXPECT_TRUE(testsupport::waitUntil([&] { return m_manager.GetLiveThreadCount() == 0; }))
        << m_manager.GetLiveThreadCount() << " threads still live";
    EXPECT_FALSE(job->running.load());
    EXPECT_EQ(job->eventCallback.load(), nullptr);
}

}  // namespace
