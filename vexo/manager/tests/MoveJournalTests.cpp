// The journal of file moves: what a start after a crash makes of a move it finds, and when a saved list lets the
// journal forget a move.
#include "MoveJournal.h"

#include "DamagedFile.h"
#include "ManagerTest.h"
#include "UnreadableFile.h"

#include "plat/FileFaults.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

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

// A journal the disk will not give up at start is told as unreadable and kept as it is: no later move replaces it
// (a move is refused instead), so the moves it names can still settle their downloads at a start that reads it.
TEST_F(MoveJournalTest, AJournalThatCannotBeReadIsToldAndNoMoveWritesOverIt) {
    const CRefPtr download = addDownload();
    FakeJob::Of(download)->localPath = u"\\Downloads\\old.bin";
    writeFile(u"\\Downloads\\new.bin", "data");
    CMoveJournal written;
    ASSERT_TRUE(written.Begin(EntryOf(download)->m_dwId.load(), u"\\Downloads\\old.bin", u"\\Downloads\\new.bin"));
    const std::string before = manager_test::readFile(u"\\Data\\downloads.mov");
    TakeDamagedFileNotes();
    TakeUnreadableFileNotes();
    plat::failFileCallsFromForTesting(manager_test::hostPath(u"\\Data\\downloads.mov"), plat::kFileCallRead, 0,
                                      ERROR_READ_FAULT);
    CMoveJournal unread;
    unread.Recover(DownloadSet{download});
    plat::stopFileFaultsForTesting();
    EXPECT_EQ(utf8(FakeJob::Of(download)->GetLocalPath()), "\\Downloads\\old.bin");
    EXPECT_TRUE(TakeDamagedFileNotes().empty());
    const std::vector<CString> told = TakeUnreadableFileNotes();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(utf8(told[0]), "downloads.mov");
    EXPECT_FALSE(unread.Begin(99, u"\\Downloads\\x.bin", u"\\Downloads\\y.bin"));
    EXPECT_EQ(manager_test::readFile(u"\\Data\\downloads.mov"), before);
    CMoveJournal read;
    read.Recover(DownloadSet{download});
    EXPECT_EQ(utf8(FakeJob::Of(download)->GetLocalPath()), "\\Downloads\\new.bin");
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

// Two downloads whose files were moved after the list was saved (each listed at "-old", its file at "-new"),
// their moves in the journal, then the journal damaged: the damaged move is lost and no other, the journal is told
// once and kept as it was under its own name, and the next start finds nothing to tell.
TEST_F(MoveJournalTest, ADamagedJournalLosesOnlyTheDamagedMoveAndIsToldOnceAndKept) {
    namespace fs = std::filesystem;
    const CRefPtr first = addDownload();
    const CRefPtr second = addDownload();
    const DWORD firstId = EntryOf(first)->m_dwId.load(), secondId = EntryOf(second)->m_dwId.load();
    const fs::path journalFile = manager_test::hostPath(u"\\Data\\downloads.mov");
    {
        CMoveJournal written;
        ASSERT_TRUE(written.Begin(firstId, u"\\Downloads\\a-old.bin", u"\\Downloads\\a-new.bin"));
        ASSERT_TRUE(written.Begin(secondId, u"\\Downloads\\b-old.bin", u"\\Downloads\\b-new.bin"));
    }
    const std::string whole = manager_test::readFile(u"\\Data\\downloads.mov");
    const size_t secondAt = whole.size() / 2 + 2;  // the moves are as long: the second's head
    // Another device's journal: moves of the same ids, between files of its own, one of them a name ours has too.
    std::string foreign;
    {
        CMoveJournal elsewhere;
        ASSERT_TRUE(elsewhere.Begin(firstId, u"\\Downloads\\theirs.bin", u"\\Downloads\\other.bin"));
        ASSERT_TRUE(elsewhere.Begin(secondId, u"\\Downloads\\theirs2.bin", u"\\Downloads\\other.bin"));
        foreign = manager_test::readFile(u"\\Data\\downloads.mov");
    }
    // As an earlier release wrote it: the count of moves, then each move's id and two counted texts.
    std::string counted;
    auto put32 = [&](DWORD value) { counted.append(reinterpret_cast<const char*>(&value), sizeof value); };
    auto putText = [&](const char16_t* text) {
        const std::u16string chars(text);
        put32(static_cast<DWORD>(chars.size()));
        counted.append(reinterpret_cast<const char*>(chars.data()), chars.size() * sizeof(char16_t));
    };
    put32(2);
    for (const auto& [id, from, to] : {std::tuple{firstId, u"\\Downloads\\a-old.bin", u"\\Downloads\\a-new.bin"},
                                       std::tuple{secondId, u"\\Downloads\\b-old.bin", u"\\Downloads\\b-new.bin"}}) {
        put32(id);
        putText(from);
        putText(to);
    }
    auto changed = [&](std::function<void(std::string&)> change) {
        return [&whole, change] {
            std::string bytes = whole;
            change(bytes);
            manager_test::writeFile(u"\\Data\\downloads.mov", bytes);
        };
    };
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::string settled;  // the downloads pointed at their moved file: "a", "b"
        bool told;
    };
    const Case cases[] = {
        {"whole", changed([](std::string&) {}), "ab", false},
        {"a bit flipped in the mark", changed([](std::string& b) { b[1] ^= 0x04; }), "ab", true},
        {"a bit flipped in the first move's path", changed([](std::string& b) { b[30] ^= 0x01; }), "b", true},
        {"a bit flipped in the second move's length", changed([&](std::string& b) { b[secondAt] ^= 0x01; }), "a",
         true},
        {"a bit flipped in the second move's hash", changed([&](std::string& b) { b[secondAt + 6] ^= 0x10; }), "a",
         true},
        {"cut inside the second move's head", changed([&](std::string& b) { b.resize(secondAt + 5); }), "a", true},
        {"cut inside the second move's body", changed([&](std::string& b) { b.resize(b.size() - 7); }), "a", true},
        {"its last byte missing", changed([](std::string& b) { b.pop_back(); }), "a", true},
        {"bytes after the last move", changed([](std::string& b) { b += "xyz"; }), "ab", true},
        {"another device's journal", [&] { manager_test::writeFile(u"\\Data\\downloads.mov", foreign); }, "", true},
        {"as an earlier release wrote it", [&] { manager_test::writeFile(u"\\Data\\downloads.mov", counted); },
         "ab", false},
        {"an earlier release's count too high", [&] {
             std::string bytes = counted;
             bytes[0] = 3;
             manager_test::writeFile(u"\\Data\\downloads.mov", bytes);
         }, "ab", true},
        {"a folder in its place", [&] { fs::create_directories(journalFile / "inner"); }, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(manager_test::hostPath(u"\\Downloads"));
        fs::remove_all(manager_test::hostPath(u"\\Data"));
        fs::create_directories(manager_test::hostPath(u"\\Data"));
        for (const char16_t* file : {u"\\Downloads\\a-new.bin", u"\\Downloads\\b-new.bin", u"\\Downloads\\other.bin"})
            writeFile(file, "data");
        c.damage();
        const bool folder = fs::is_directory(journalFile);
        const std::string damaged = folder ? std::string() : manager_test::readFile(u"\\Data\\downloads.mov");
        TakeDamagedFileNotes();
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(start == 1 ? "the start after the damage" : "the next start");
            FakeJob::Of(first)->localPath = u"\\Downloads\\a-old.bin";
            FakeJob::Of(second)->localPath = u"\\Downloads\\b-old.bin";
            CMoveJournal read;
            read.Recover(DownloadSet{first, second});
            std::string settled;
            if (utf8(FakeJob::Of(first)->GetLocalPath()) == "\\Downloads\\a-new.bin") settled += "a";
            if (utf8(FakeJob::Of(second)->GetLocalPath()) == "\\Downloads\\b-new.bin") settled += "b";
            EXPECT_EQ(settled, c.settled);
            const std::vector<CString> told = TakeDamagedFileNotes();
            if (start == 1 && c.told) {
                EXPECT_EQ(told.size(), 1u);
                if (!told.empty()) EXPECT_EQ(utf8(told[0]), "downloads.mov");
                const fs::path copy = manager_test::hostPath(u"\\Data\\downloads.mov.damaged");
                if (folder) EXPECT_TRUE(fs::is_directory(copy));
                else EXPECT_TRUE(manager_test::readFile(u"\\Data\\downloads.mov.damaged") == damaged) << "not kept";
            } else {
                EXPECT_TRUE(told.empty());
            }
            EXPECT_FALSE(exists(u"\\Data\\downloads.mov.damaged(2)"));
        }
    }
}

// The journal deleted while the program runs: the next move writes every move not yet forgotten again.
TEST_F(MoveJournalTest, AJournalDeletedWhileRunningIsWrittenWholeByTheNextMove) {
    const CRefPtr first = addDownload();
    const CRefPtr second = addDownload();
    CMoveJournal running;
    ASSERT_TRUE(running.Begin(EntryOf(first)->m_dwId.load(), u"\\Downloads\\a-old.bin", u"\\Downloads\\a-new.bin"));
    std::filesystem::remove(manager_test::hostPath(u"\\Data\\downloads.mov"));
    ASSERT_TRUE(running.Begin(EntryOf(second)->m_dwId.load(), u"\\Downloads\\b-old.bin", u"\\Downloads\\b-new.bin"));
    writeFile(u"\\Downloads\\a-new.bin", "a");
    writeFile(u"\\Downloads\\b-new.bin", "b");
    FakeJob::Of(first)->localPath = u"\\Downloads\\a-old.bin";
    FakeJob::Of(second)->localPath = u"\\Downloads\\b-old.bin";
    CMoveJournal read;
    read.Recover(DownloadSet{first, second});
    EXPECT_EQ(utf8(FakeJob::Of(first)->GetLocalPath()), "\\Downloads\\a-new.bin");
    EXPECT_EQ(utf8(FakeJob::Of(second)->GetLocalPath()), "\\Downloads\\b-new.bin");
}

}  // namespace
