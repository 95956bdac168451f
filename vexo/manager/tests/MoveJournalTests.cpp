// The journal of file moves: what a start after a crash makes of a move it finds, and when a saved list lets the
// journal forget a move.
#include "MoveJournal.h"

#include "DamagedFile.h"
#include "ManagerTest.h"

#include <gtest/gtest.h>

using manager_test::ManagerTest;
using manager_test::exists;
using manager_test::utf8;
using manager_test::writeFile;

namespace {

using MoveJournalTest = ManagerTest;

TEST_F(MoveJournalTest, AStartPointsADownloadWhoseListedFileIsMissingAtWhereTheMoveLeftIt) {
    struct Case {
        const char* name;
        const char16_t* listed;  // the download's path as the list had it
        const char16_t* onDisk;  // where the file is; null for nowhere
        const char16_t* expected;
    };
    const Case cases[] = {
        {"moved, list older: the new place", u"\\Downloads\\old.bin", u"\\Downloads\\new.bin", u"\\Downloads\\new.bin"},
        {"listed new, not yet moved: the old place", u"\\Downloads\\new.bin", u"\\Downloads\\old.bin",
         u"\\Downloads\\old.bin"},
        {"listed where it is: unchanged", u"\\Downloads\\old.bin", u"\\Downloads\\old.bin", u"\\Downloads\\old.bin"},
        {"gone from both: unchanged", u"\\Downloads\\old.bin", nullptr, u"\\Downloads\\old.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(manager_test::hostPath(u"\\Downloads"));
        const CRefPtr download = addDownload();
        FakeJob::Of(download)->localPath = c.listed;
        if (c.onDisk) writeFile(c.onDisk, "data");
        CMoveJournal written;
        ASSERT_TRUE(written.Begin(EntryOf(download)->m_dwId.load(), u"\\Downloads\\old.bin", u"\\Downloads\\new.bin"));
        CMoveJournal read;
        read.Recover(DownloadSet{download});
        EXPECT_EQ(utf8(FakeJob::Of(download)->GetLocalPath()), utf8(c.expected));
    }
}

TEST_F(MoveJournalTest, AMoveIsForgottenOnlyOnceAListWrittenAfterItsEndHoldsIt) {
    CMoveJournal journal;
    ASSERT_TRUE(journal.Begin(7, u"\\Downloads\\a.bin", u"\\Downloads\\b.bin"));
    EXPECT_TRUE(exists(u"\\Data\\downloads.mov"));
    journal.Forget(journal.EndedMoves());
    EXPECT_TRUE(exists(u"\\Data\\downloads.mov")) << "a move not yet over was forgotten";
    const std::vector<ULONGLONG> coveredByAList = journal.EndedMoves();
    journal.End(7);
    journal.Forget(coveredByAList);
    EXPECT_TRUE(exists(u"\\Data\\downloads.mov")) << "forgotten by a list taken before its end";
    journal.Forget(journal.EndedMoves());
    EXPECT_FALSE(exists(u"\\Data\\downloads.mov"));
}

TEST_F(MoveJournalTest, AJournalCutShortByACrashLeavesTheDownloadWhereItsFileIs) {
    // The lone move's journal is written in place: a crash inside that write leaves any prefix of it, and the move
    // it was to announce never began.
    const CRefPtr download = addDownload();
    FakeJob::Of(download)->localPath = u"\\Downloads\\old.bin";
    writeFile(u"\\Downloads\\old.bin", "data");
    writeFile(u"\\Downloads\\new.bin", "another download's file");
    {
        CMoveJournal written;
        ASSERT_TRUE(written.Begin(EntryOf(download)->m_dwId.load(), u"\\Downloads\\old.bin", u"\\Downloads\\new.bin"));
    }
    const std::filesystem::path journal = manager_test::hostPath(u"\\Data\\downloads.mov");
    const auto whole = std::filesystem::file_size(journal);
    TakeDamagedFileNotes();  // those of earlier tests
    for (auto cut = whole; cut-- > 0;) {
        SCOPED_TRACE(cut);
        std::filesystem::resize_file(journal, cut);
        CMoveJournal read;
        read.Recover(DownloadSet{download});
        EXPECT_EQ(utf8(FakeJob::Of(download)->GetLocalPath()), "\\Downloads\\old.bin");
        EXPECT_TRUE(TakeDamagedFileNotes().empty()) << "a torn lone move is no damage";
    }
}

}  // namespace
