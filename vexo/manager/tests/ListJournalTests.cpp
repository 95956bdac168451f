#include "ListJournal.h"

#include "DownloadsManager.h"
#include "ManagerTest.h"

#include "plat/Text.h"

#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using manager_test::hostPath;
using manager_test::ManagerTest;

namespace {

namespace fs = std::filesystem;

// A download as the tests compare it: its id and comment.
std::string describe(const DownloadSet& list) {
    std::string text;
    for (const CRefPtr& download : list) {
        const CDownloadEntry* entry = EntryOf(download);
        text += std::to_string(entry->m_dwId.load()) + ":" +
                plat::toUtf8(plat::view(const_cast<CDownloadEntry*>(entry)->GetComment().GetString())) + " ";
    }
    return text;
}

class ListJournalTest : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        m_manager.StartSaving([this] { return m_manager.SaveAll(); });
    }
    void TearDown() override {
        m_manager.StopSaving();
        ManagerTest::TearDown();
    }

    CRefPtr makeDownload(DWORD id) {
        CRefPtr download;
        CreateNewDownload(download);
        EntryOf(download)->m_dwId.store(id);
        EntryOf(download)->SetComment(plat::fromUtf8("download " + std::to_string(id)).c_str());
        FakeJob::Of(download)->setHost(u"files.example");
        return download;
    }

    void append(std::initializer_list<DWORD> ids) {
        for (DWORD id : ids) m_manager.AppendDownload(makeDownload(id));
    }

    // The list as the next start reads it.
    DownloadSet onDisk() {
        DownloadSet list;
        CListJournal journal(kDownloadListName);
        EXPECT_EQ(journal.Load(list, m_groups), kListLoaded);
        return list;
    }

    static std::string fileBytes(const char* name) { return manager_test::readFile(dataPath(name).c_str()); }
    static plat::wstring dataPath(const char* name) { return plat::fromUtf8(std::string("\\Data\\") + name); }
};

struct Step {
    const char* what;
    std::function<void(CDownloadsManager&, const std::function<CRefPtr(DWORD)>&)> change;
    bool rewritesList;  // a change no one named: the whole list is written again
};

TEST_F(ListJournalTest, EveryChangeReachesTheNextStartWithoutRewritingTheList) {
    append({1, 2, 3, 4, 5});
    ASSERT_TRUE(m_manager.FlushSaves());
    const Step steps[] = {
        {"a comment, named", [](CDownloadsManager& m, auto&) {
             EntryOf(m.GetDownload(2))->SetComment(u"changed");
             m.RequestSave(m.GetDownload(2));
         }, false},
        {"two appended", [](CDownloadsManager& m, auto& make) {
             m.AppendDownload(make(6));
             m.AppendDownload(make(7));
             m.RequestSave(m.GetDownload(0));
         }, false},
        {"one added at the top", [](CDownloadsManager& m, auto& make) { m.InsertDownloadAt(0, make(8)); }, false},
        {"one erased in the middle", [](CDownloadsManager& m, auto&) { m.EraseAt(3); }, false},
        {"the last moved before the first",
         [](CDownloadsManager& m, auto&) { m.MoveDownloads({m.GetDownload(m.GetCount() - 1)}, m.GetDownload(0), TRUE); },
         false},
        {"the first moved to the end", [](CDownloadsManager& m, auto&) { m.MoveToEnd(m.GetDownload(0)); }, false},
        {"one erased and one added in its place", [](CDownloadsManager& m, auto& make) {
             m.EraseAt(1);
             m.InsertDownloadAt(1, make(9));
         }, false},
        {"all but one erased", [](CDownloadsManager& m, auto&) {
             while (m.GetCount() > 1) m.EraseAt(0);
         }, false},
        {"a change no one named", [](CDownloadsManager& m, auto&) {
             EntryOf(m.GetDownload(0))->SetComment(u"edited by a command");
             m.RequestSave();
         }, true},
        {"appended after the rewrite", [](CDownloadsManager& m, auto& make) { m.AppendDownload(make(10)); }, false},
    };
    const std::function<CRefPtr(DWORD)> make = [this](DWORD id) { return makeDownload(id); };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::string listBefore = fileBytes("downloads.sav");
        step.change(m_manager, make);
        ASSERT_TRUE(m_manager.FlushSaves());
        EXPECT_EQ(describe(onDisk()), describe(m_manager.GetAllDownloads()));
        EXPECT_EQ(fileBytes("downloads.sav") != listBefore, step.rewritesList);
    }
}

TEST_F(ListJournalTest, TheExitWritesTheWholeListForReadersOfTheListFileAlone) {
    append({1, 2, 3});
    ASSERT_TRUE(m_manager.FlushSaves());
    EntryOf(m_manager.GetDownload(1))->SetComment(u"changed");
    m_manager.RequestSave(m_manager.GetDownload(1));
    m_manager.AppendDownload(makeDownload(4));
    ASSERT_TRUE(m_manager.FlushSaves());
    m_manager.StopSaving();
    ASSERT_TRUE(m_manager.SaveAll());

    DownloadSet listFileAlone;
    ASSERT_EQ(LoadDownloadList(listFileAlone, kDownloadListName, FALSE, kListFileSav, TRUE, m_groups), kListLoaded);
    EXPECT_EQ(describe(listFileAlone), describe(m_manager.GetAllDownloads()));
    EXPECT_EQ(describe(onDisk()), describe(m_manager.GetAllDownloads()));
}

// A download's start and end note it whether or not a stored field changed: only a change costs a write.
TEST_F(ListJournalTest, ADownloadNotedWithNothingNewAddsNothingAndItsNextChangeIsWritten) {
    append({1, 2});
    ASSERT_TRUE(m_manager.FlushSaves());
    const CRefPtr download = m_manager.GetDownload(1);
    // The list was written whole: the first note of the download gives the journal its record.
    m_manager.RequestSave(download);
    ASSERT_TRUE(m_manager.FlushSaves());
    struct Case {
        const char* what;
        const char* comment;  // nullptr: noted without a change
        bool written;
    };
    const Case cases[] = {
        {"noted unchanged", nullptr, false},
        {"its comment changed", "changed", true},
        {"noted unchanged again", nullptr, false},
        {"changed back to what the journal held before", "download 2", true},
        {"noted unchanged once more", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = fileBytes("downloads.jnl");
        if (c.comment) EntryOf(download)->SetComment(plat::fromUtf8(c.comment).c_str());
        m_manager.RequestSave(download);
        ASSERT_TRUE(m_manager.FlushSaves());
        EXPECT_EQ(fileBytes("downloads.jnl") != before, c.written);
        EXPECT_EQ(describe(onDisk()), describe(m_manager.GetAllDownloads()));
    }
}

// A start goes on without a write only while the disk holds the download's record as it is now.
TEST_F(ListJournalTest, AStartNeedsNoWriteOnlyWhileNoChangeOfItsDownloadWaitsForTheDisk) {
    CListJournal journal(u"startcheck");
    std::mutex lock;
    const std::vector<CRefPtr> list{makeDownload(1), makeDownload(2)};
    CDownloadEntry* entry = EntryOf(list[0]);
    EXPECT_FALSE(journal.ListsForStart(entry)) << "never written";
    ASSERT_TRUE(journal.Save(lock, list, false));
    ASSERT_TRUE(journal.ListsForStart(entry));
    struct Case {
        const char* what;
        std::function<void()> change;
        bool noWriteNeeded;  // before the next save
    };
    const Case cases[] = {
        {"its change noted", [&] { journal.Note(list[0]); }, false},
        {"another download's change noted", [&] { journal.Note(list[1]); }, true},
        {"a change no one named", [&] { journal.NoteAll(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(journal.ListsForStart(entry), c.noWriteNeeded);
        ASSERT_TRUE(journal.Save(lock, list, false));
        ASSERT_TRUE(journal.FlushToDisk(lock, list));
        EXPECT_TRUE(journal.ListsForStart(entry)) << "written since";
    }
}

// An appended record survives a kill at once, a power cut only once the journal is forced to the disk: until then
// a start whose write it is (a complete download restarted) must force it there before the file is touched.
TEST_F(ListJournalTest, AStartNeedsNoWriteOnlyOnceItsAppendedRecordIsOnTheDisk) {
    CListJournal journal(u"startflush");
    std::mutex lock;
    const std::vector<CRefPtr> list{makeDownload(1), makeDownload(2)};
    CDownloadEntry* entry = EntryOf(list[0]);
    auto save = [&](std::initializer_list<std::pair<size_t, const char*>> changes) {
        for (const auto& [at, comment] : changes) {
            if (comment) EntryOf(list[at])->SetComment(plat::fromUtf8(comment).c_str());
            journal.Note(list[at]);
        }
        return journal.Save(lock, list, false);
    };
    journal.SetFlushDelay(std::chrono::hours(1));
    ASSERT_TRUE(journal.Save(lock, list, false));
    ASSERT_TRUE(journal.ListsForStart(entry));
    struct Case {
        const char* what;
        std::function<bool()> appends;
        bool noWriteNeeded;  // while the journal waits for its flush
    };
    const Case cases[] = {
        {"its change appended", [&] { return save({{0, "a"}}); }, false},
        {"another download's change appended", [&] { return save({{1, "b"}}); }, true},
        {"noted unchanged beside another's change, after its own change",
         [&] { return save({{0, "c"}}) && save({{0, nullptr}, {1, "d"}}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.appends());
        ASSERT_TRUE(journal.HasUnflushed());
        EXPECT_EQ(journal.ListsForStart(entry), c.noWriteNeeded);
        ASSERT_TRUE(journal.FlushToDisk(lock, list));
        EXPECT_TRUE(journal.ListsForStart(entry)) << "on the disk since";
    }
}

// A batch is in the journal at once (the next start reads it, a kill loses none); it reaches the disk itself by
// the save after a burst, which appends nothing, or once the oldest has waited its delay: a queue of short
// downloads pays one flush for many batches.
TEST_F(ListJournalTest, AppendedBatchesAreFlushedByASaveThatAppendsNoneOrOnceTheOldestHasWaited) {
    CListJournal journal(u"flushcheck");
    std::mutex lock;
    const std::vector<CRefPtr> list{makeDownload(1), makeDownload(2)};
    auto change = [&](const char* comment) {
        EntryOf(list[0])->SetComment(plat::fromUtf8(comment).c_str());
        journal.Note(list[0]);
        return journal.Save(lock, list, false);
    };
    auto readBack = [&] {
        DownloadSet read;
        CListJournal(u"flushcheck").Load(read, m_groups);
        return describe(read);
    };
    journal.SetFlushDelay(std::chrono::hours(1));
    ASSERT_TRUE(journal.Save(lock, list, false));
    EXPECT_FALSE(journal.HasUnflushed()) << "the whole list is written to the disk";

    for (const char* comment : {"a", "b", "c"}) ASSERT_TRUE(change(comment));
    EXPECT_TRUE(journal.HasUnflushed()) << "each batch of a burst was flushed on its own";
    EXPECT_EQ(readBack(), describe(list));
    ASSERT_TRUE(journal.Save(lock, list, false));
    EXPECT_FALSE(journal.HasUnflushed()) << "a save that appends nothing left batches unflushed";

    ASSERT_TRUE(change("d"));
    EXPECT_TRUE(journal.HasUnflushed());
    journal.SetFlushDelay(std::chrono::milliseconds(0));  // "d" has waited it
    ASSERT_TRUE(change("e"));
    EXPECT_FALSE(journal.HasUnflushed()) << "a steady stream of changes put the flush off";
    EXPECT_EQ(readBack(), describe(list));
}

// The saver's last write of a burst appends a batch that no later change brings a save for: it still reaches the
// disk.
TEST_F(ListJournalTest, TheLastChangeOfABurstIsFlushedWithoutAnyLaterChange) {
    append({1, 2});
    ASSERT_TRUE(m_manager.FlushSaves());
    const CRefPtr download = m_manager.GetDownload(1);
    EntryOf(download)->SetComment(u"changed");
    m_manager.RequestSave(download);
    ASSERT_TRUE(m_manager.FlushSaves());
    EXPECT_TRUE(testsupport::waitUntil([&] { return !m_manager.HasUnflushedListChanges(); }));
    EXPECT_EQ(describe(onDisk()), describe(m_manager.GetAllDownloads()));
}

// The journal after a base of three and two changes: the second change's bytes are the file's last ones.
class JournalDamageTest : public ListJournalTest {
protected:
    void SetUp() override {
        ListJournalTest::SetUp();
        append({1, 2, 3});
        ASSERT_TRUE(m_manager.FlushSaves());
        m_base = describe(m_manager.GetAllDownloads());
        m_firstStart = fs::file_size(journalPath());
        EntryOf(m_manager.GetDownload(0))->SetComment(u"first change");
        m_manager.RequestSave(m_manager.GetDownload(0));
        ASSERT_TRUE(m_manager.FlushSaves());
        m_beforeLast = describe(m_manager.GetAllDownloads());
        m_lastStart = fs::file_size(journalPath());
        m_manager.EraseAt(1);
        m_manager.AppendDownload(makeDownload(4));
        ASSERT_TRUE(m_manager.FlushSaves());
        m_afterLast = describe(m_manager.GetAllDownloads());
        m_manager.StopSaving();
    }
    static fs::path journalPath() { return hostPath(u"\\Data\\downloads.jnl"); }

    std::string m_base, m_beforeLast, m_afterLast;
    uintmax_t m_firstStart = 0, m_lastStart = 0;
};

TEST_F(JournalDamageTest, ATornOrDamagedLastChangeLeavesTheChangesBeforeIt) {
    const uintmax_t end = fs::file_size(journalPath());
    ASSERT_EQ(describe(onDisk()), m_afterLast);
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"its last byte missing", [](std::string& bytes) { bytes.pop_back(); }},
        {"only its length written", [this](std::string& bytes) { bytes.resize(m_lastStart + 4); }},
        {"half of it written", [this, end](std::string& bytes) { bytes.resize(m_lastStart + (end - m_lastStart) / 2); }},
        {"a byte of its body changed", [](std::string& bytes) { bytes[bytes.size() - 3] ^= 0x5A; }},
        {"a byte of its hash changed", [this](std::string& bytes) { bytes[m_lastStart + 5] ^= 0x01; }},
    };
    const std::string whole = manager_test::readFile(u"\\Data\\downloads.jnl");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = whole;
        c.damage(bytes);
        manager_test::writeFile(u"\\Data\\downloads.jnl", bytes);
        EXPECT_EQ(describe(onDisk()), m_beforeLast);
    }
}

// Changes after a damaged one are no longer the list's: a change appended over the damage must not bring them back
// behind it.
TEST_F(JournalDamageTest, AChangeAppendedOverADamagedOneLeavesOutTheChangesThatFollowedIt) {
    m_manager.Shutdown();  // lets go of the journal, as a kill would
    std::string bytes = manager_test::readFile(u"\\Data\\downloads.jnl");
    bytes[m_firstStart + 5] ^= 0x01;  // the first change's hash
    manager_test::writeFile(u"\\Data\\downloads.jnl", bytes);
    ASSERT_EQ(describe(onDisk()), m_base);

    DownloadSet list;
    CListJournal journal(kDownloadListName);
    ASSERT_EQ(journal.Load(list, m_groups), kListLoaded);
    EntryOf(list[0])->SetComment(u"other change");  // as long as "first change": written exactly over it
    journal.Note(list[0]);
    std::mutex lock;
    ASSERT_TRUE(journal.Save(lock, list, false));
    EXPECT_EQ(fs::file_size(journalPath()), m_lastStart);
    EXPECT_EQ(describe(onDisk()), describe(list));
    journal.Forget();
}

TEST_F(JournalDamageTest, AppliesOnlyToTheListFileItContinues) {
    // A kill in the middle of a rewrite: the list file is already the ".bak", its new copy not yet in place.
    fs::rename(hostPath(u"\\Data\\downloads.sav"), hostPath(u"\\Data\\downloads.bak"));
    EXPECT_EQ(describe(onDisk()), m_afterLast);
    // A list written by a program that knows no journal (an older release) is read as it is.
    ASSERT_TRUE(SaveDownloadList(DownloadSet{makeDownload(42)}, kDownloadListName));
    EXPECT_EQ(describe(onDisk()), "42:download 42 ");
}

}  // namespace
