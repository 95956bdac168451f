#include "ListJournal.h"

#include "DamagedFile.h"
#include "DownloadsManager.h"
#include "ManagerTest.h"
#include "MoveJournal.h"

#include "plat/FileFaults.h"
#include "plat/Text.h"

#include "testsupport/FolderWatch.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using manager_test::hostPath;
using manager_test::ManagerTest;
using manager_test::utf8;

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
        {"the two appended erased and two others appended", [](CDownloadsManager& m, auto& make) {
             m.EraseAt(m.GetCount() - 1);
             m.EraseAt(m.GetCount() - 1);
             m.AppendDownload(make(6));
             m.AppendDownload(make(7));
         }, false},
        {"those two erased", [](CDownloadsManager& m, auto&) {
             m.EraseAt(m.GetCount() - 1);
             m.EraseAt(m.GetCount() - 1);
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

// The exit (a whole save after the saver stopped) of a program started on the files it left: each file is
// written only when what it holds changed, the downloads list and the deleted list alike.
TEST_F(ListJournalTest, TheExitWritesOnlyTheListFilesWhoseDownloadsChanged) {
    append({1, 2, 3, 4});
    ASSERT_EQ(m_manager.DeleteDownloads(DownloadSet{m_manager.GetDownload(3)}, TRUE, FALSE), 1);
    ASSERT_TRUE(m_manager.FlushSaves());
    m_manager.StopSaving();
    ASSERT_TRUE(m_manager.SaveAll());
    m_manager.Shutdown();

    using Change = std::function<void(CDownloadsManager&)>;
    struct Case {
        const char* what;
        Change change;
        std::vector<std::string> written;  // of downloads.sav and downloads.del.sav
    };
    const Case cases[] = {
        {"nothing", [](CDownloadsManager&) {}, {}},
        {"a download's comment", [](CDownloadsManager& m) {
             EntryOf(m.GetDownload(1))->SetComment(u"changed");
             m.RequestSave(m.GetDownload(1));
         }, {"downloads.sav"}},
        {"the order", [](CDownloadsManager& m) { m.MoveToEnd(m.GetDownload(0)); }, {"downloads.sav"}},
        {"a change no one named, written whole before the exit", [](CDownloadsManager& m) { m.RequestSave(); }, {}},
        {"a deleted download's comment", [](CDownloadsManager& m) {
             EntryOf(m.GetDeletedDownloads().front())->SetComment(u"changed after its delete");
         }, {"downloads.del.sav"}},
        // Written whole again by the saver as soon as it sees the file gone, so the exit finds it as it left it.
        {"the list file gone with its copy",
         [](CDownloadsManager&) {
             fs::remove(hostPath(u"\\Data\\downloads.sav"));
             fs::remove(hostPath(u"\\Data\\downloads.bak"));
         },
         {}},
        {"nothing again", [](CDownloadsManager&) {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDownloadsManager started;
        started.SetCatalogue(&m_sites, &m_groups);
        ASSERT_TRUE(started.LoadAll());
        const std::string listed = describe(started.GetAllDownloads());
        started.StartSaving([&started] { return started.SaveAll(); });
        c.change(started);
        ASSERT_TRUE(started.FlushSaves());
        started.StopSaving();
        testsupport::FolderWatch watch(hostPath(u"\\Data"));
        ASSERT_TRUE(started.SaveAll());
        std::vector<std::string> written;
        for (const std::string& name : watch.Touched())
            if ((name == "downloads.sav" || name == "downloads.del.sav") &&
                std::find(written.begin(), written.end(), name) == written.end())
                written.push_back(name);
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(describe(onDisk()), describe(started.GetAllDownloads()));
        DownloadSet listFileAlone;
        ASSERT_EQ(LoadDownloadList(listFileAlone, kDownloadListName, FALSE, kListFileSav, TRUE, m_groups), kListLoaded);
        EXPECT_EQ(describe(listFileAlone), describe(started.GetAllDownloads()));
        DownloadSet deleted;
        ASSERT_EQ(LoadDownloadList(deleted, kDeletedListName, FALSE, kListFileSav, TRUE, m_groups), kListLoaded);
        EXPECT_EQ(describe(deleted), describe(started.GetDeletedDownloads()));
        started.Shutdown();
    }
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

    // A start of the program on the files as they are: what it lists, and the files it names as damaged.
    struct Started {
        DownloadSet listed;
        std::vector<std::string> told;
    };
    Started startOnFiles() {
        CDownloadsManager started;
        started.SetCatalogue(&m_sites, &m_groups);
        started.LoadSettings();
        started.LoadAll();
        Started result{started.GetAllDownloads(), {}};
        for (const CString& name : TakeDamagedFileNotes()) result.told.push_back(utf8(name));
        started.Shutdown();
        return result;
    }

    // Another device's list file and journal, both whole: its own three downloads under the same ids, added at
    // other times, the journal holding a change of each, and the list file written whole after it. Made in the
    // data folder, which it leaves empty.
    struct OtherFiles {
        std::string list, journal, listed;
    };
    OtherFiles anotherDevicesFiles() {
        fs::remove_all(hostPath(u"\\Data"));
        fs::create_directories(hostPath(u"\\Data"));
        CDownloadsManager other;
        other.SetCatalogue(&m_sites, &m_groups);
        other.LoadSettings();
        other.StartSaving([&] { return other.SaveAll(); });
        for (DWORD id = 1; id <= 3; ++id) {
            const CRefPtr download = makeDownload(id);
            EntryOf(download)->SetComment(u"elsewhere");
            other.AppendDownload(download);
        }
        EXPECT_TRUE(other.FlushSaves());
        // Added in the same second as ours, their added times would be ours.
        for (const CRefPtr& download : other.GetAllDownloads()) {
            EntryOf(download)->m_ftAdded.fetch_add(1);
            other.RequestSave(download);
        }
        EXPECT_TRUE(other.FlushSaves());
        OtherFiles files;
        files.journal = fileBytes("downloads.jnl");
        other.StopSaving();
        EXPECT_TRUE(other.SaveAll());
        files.list = fileBytes("downloads.sav");
        files.listed = describe(other.GetAllDownloads());
        other.Shutdown();
        fs::remove_all(hostPath(u"\\Data"));
        return files;
    }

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

// What a start makes of damaged journals, as the program starts: the downloads it lists and where their files
// are, the damaged files it names to the user (one message names them all), and the copies it keeps. A torn
// end is what a kill leaves: no word, no copy. What the start took is on disk at once: the next start is silent.
TEST_F(JournalDamageTest, DamageIsKeptAsideAndToldOnceAndTheWholeChangesAfterItStillCount) {
    m_manager.Shutdown();  // lets go of the journal, as a kill would
    const std::string list = manager_test::readFile(u"\\Data\\downloads.sav");
    const std::string journal = manager_test::readFile(u"\\Data\\downloads.jnl");
    const size_t end = journal.size();
    // The first change lost, the second (2 removed, 4 added) kept.
    const std::string withoutFirst = "1:download 1 3:download 3 4:download 4 ";
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::string listed;
        std::vector<std::string> told;
        bool copyKept;           // a copy of the damaged file as it was, under its name and ".damaged"
        std::string movedFiles;  // the ids whose file the start found where their move took it
    };
    auto damagedJournal = [&](const std::function<void(std::string&)>& change) {
        return [&journal, change] {
            std::string bytes = journal;
            change(bytes);
            manager_test::writeFile(u"\\Data\\downloads.jnl", bytes);
        };
    };
    // Two moves in the journal of moves, for downloads 1 and 3, its file cut inside the second.
    auto cutMoves = [] {
        manager_test::writeFile(u"\\Downloads\\moved1.bin", "1");
        manager_test::writeFile(u"\\Downloads\\moved3.bin", "3");
        {
            CMoveJournal moves;
            ASSERT_TRUE(moves.Begin(1, u"\\Downloads\\file.bin", u"\\Downloads\\moved1.bin"));
            ASSERT_TRUE(moves.Begin(3, u"\\Downloads\\file.bin", u"\\Downloads\\moved3.bin"));
        }
        const fs::path file = hostPath(u"\\Data\\downloads.mov");
        fs::resize_file(file, fs::file_size(file) - 6);
    };
    // The first change's batch with a record no reader takes, its hash made good again.
    auto unreadableFirst = [this](std::string& bytes) {
        const size_t body = m_firstStart + 12, end = m_lastStart;
        // removed count, record count, slot, size: then the record.
        for (size_t i = body + 16; i < end - 4; ++i) bytes[i] = '\xFF';
        const uint64_t hash = HashBytes(bytes.data() + body, end - body);
        std::memcpy(bytes.data() + m_firstStart + 4, &hash, sizeof hash);
    };
    const Case cases[] = {
        {"a byte of the first change's body changed, a whole change after it",
         damagedJournal([this](std::string& bytes) { bytes[m_firstStart + 14] ^= 0x5A; }), withoutFirst,
         {"downloads.jnl"}, true, ""},
        {"the first change's length changed", damagedJournal([this](std::string& bytes) { bytes[m_firstStart + 1] ^= 0x10; }),
         withoutFirst, {"downloads.jnl"}, true, ""},
        {"the first change's hash changed", damagedJournal([this](std::string& bytes) { bytes[m_firstStart + 5] ^= 0x01; }),
         withoutFirst, {"downloads.jnl"}, true, ""},
        {"the first change's hash good and its record unreadable", damagedJournal(unreadableFirst), withoutFirst,
         {"downloads.jnl"}, true, ""},
        {"no journal at all under its name", damagedJournal([](std::string& bytes) { bytes = "not a journal"; }), m_base,
         {"downloads.jnl"}, true, ""},
        {"a folder in the journal's place",
         [] {
             fs::remove(hostPath(u"\\Data\\downloads.jnl"));
             fs::create_directories(hostPath(u"\\Data\\downloads.jnl") / "inner");
         },
         m_base, {"downloads.jnl"}, false, ""},
        {"the last change torn by a kill",
         damagedJournal([this, end](std::string& bytes) { bytes.resize(m_lastStart + (end - m_lastStart) / 2); }),
         m_beforeLast, {}, false, ""},
        {"the journal of moves cut inside its second move", cutMoves, m_afterLast, {"downloads.mov"}, true, "1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(hostPath(u"\\Data"));
        fs::remove_all(hostPath(u"\\Downloads"));
        manager_test::writeFile(u"\\Data\\downloads.sav", list);
        manager_test::writeFile(u"\\Data\\downloads.jnl", journal);
        c.damage();
        const plat::wstring damagedPath = c.copyKept ? dataPath(c.told[0].c_str()) : plat::wstring();
        const plat::wstring copyPath = damagedPath + u".damaged";
        const std::string damaged = c.copyKept ? manager_test::readFile(damagedPath.c_str()) : std::string();
        TakeDamagedFileNotes();
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(start == 1 ? "the start after the damage" : "the next start");
            const Started started = startOnFiles();
            EXPECT_EQ(describe(started.listed), c.listed);
            std::string moved;
            for (const CRefPtr& download : started.listed)
                if (FakeJob::Of(download)->localPath.Find(u"moved") >= 0)
                    moved += std::to_string(EntryOf(download)->m_dwId.load()) + " ";
            EXPECT_EQ(moved, c.movedFiles);
            EXPECT_EQ(started.told, start == 1 ? c.told : std::vector<std::string>{});
            if (c.copyKept) {
                EXPECT_TRUE(manager_test::readFile(copyPath.c_str()) == damaged) << "the copy differs";
                EXPECT_FALSE(manager_test::exists((copyPath + u"(2)").c_str()));
            }
        }
    }
}

TEST_F(JournalDamageTest, AppliesOnlyToTheListFileItContinues) {
    // A kill in the middle of a rewrite: the list file is already the ".bak", its new copy not yet in place.
    fs::rename(hostPath(u"\\Data\\downloads.sav"), hostPath(u"\\Data\\downloads.bak"));
    EXPECT_EQ(describe(onDisk()), m_afterLast);
    // A list written by a program that knows no journal (an older release) says nothing of the journal naming the
    // ".bak": it cannot be told from a damaged list. The backup and the journal are read, and it is kept and named.
    const std::string older = describe(onDisk());
    ASSERT_TRUE(SaveDownloadList(DownloadSet{makeDownload(42)}, kDownloadListName));
    const std::string written = fileBytes("downloads.sav");
    TakeDamagedFileNotes();
    EXPECT_EQ(describe(onDisk()), older);
    const std::vector<CString> told = TakeDamagedFileNotes();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(utf8(told[0]), "downloads.sav");
    EXPECT_TRUE(fileBytes("downloads.sav.damaged") == written);
}

}  // namespace

// A journal whose list file went, changed, or whose own header is damaged: every download its whole batches wrote
// is listed, both files are kept as they were, the one that changed is told once, and the next start is silent.
TEST_F(JournalDamageTest, AJournalWhoseListFileWentOrChangedOrWhoseHeaderIsDamagedGivesEveryChangeItHolds) {
    m_manager.Shutdown();
    const std::string list = manager_test::readFile(u"\\Data\\downloads.sav");
    const std::string journal = manager_test::readFile(u"\\Data\\downloads.jnl");
    const OtherFiles other = anotherDevicesFiles();
    auto changedList = [&] {
        // Download 3's comment, as the list file holds it in UTF-16.
        const std::string comment("d\0o\0w\0n\0l\0o\0a\0d\0 \0" "3", 19);
        std::string bytes = list;
        const size_t at = bytes.find(comment);
        ASSERT_NE(at, std::string::npos);
        bytes[at + comment.size() - 1] = '7';
        manager_test::writeFile(u"\\Data\\downloads.sav", bytes);
    };
    auto flippedInList = [&](size_t at) {
        return [&list, at] {
            std::string bytes = list;
            bytes[at] ^= 0x01;
            manager_test::writeFile(u"\\Data\\downloads.sav", bytes);
        };
    };
    auto changedHeader = [&](size_t at) {
        return [&journal, at] {
            std::string bytes = journal;
            bytes[at] ^= 0x01;
            manager_test::writeFile(u"\\Data\\downloads.jnl", bytes);
        };
    };
    const std::string withoutList = "1:first change 4:download 4 ";
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::string listed;
        std::vector<std::string> told;
        std::vector<const char*> copied;  // kept as they were before the start
    };
    const Case cases[] = {
        {"a byte of the list file changed", changedList, "1:first change 3:download 7 4:download 4 ",
         {"downloads.sav"}, {"downloads.sav", "downloads.jnl"}},
        {"a bit flipped in the list file's name", flippedInList(0), m_afterLast, {"downloads.sav"},
         {"downloads.sav", "downloads.jnl"}},
        // It reads as a later release's list, which is refused: only what the journal wrote is listed.
        {"a bit flipped in the list file's version", flippedInList(kListHeaderBytes - 2), withoutList,
         {"downloads.sav"}, {"downloads.sav", "downloads.jnl"}},
        {"the list file cut inside its last download",
         [&] { manager_test::writeFile(u"\\Data\\downloads.sav", list.substr(0, list.size() - 10)); }, withoutList,
         {"downloads.sav"}, {"downloads.sav", "downloads.jnl"}},
        {"the list file cut inside its header",
         [&] { manager_test::writeFile(u"\\Data\\downloads.sav", list.substr(0, 30)); }, withoutList,
         {"downloads.sav"}, {"downloads.sav", "downloads.jnl"}},
        {"the list file deleted", [] { fs::remove(hostPath(u"\\Data\\downloads.sav")); }, withoutList,
         {"downloads.sav"}, {"downloads.jnl"}},
        {"a folder in the list file's place",
         [] {
             fs::remove(hostPath(u"\\Data\\downloads.sav"));
             fs::create_directories(hostPath(u"\\Data\\downloads.sav") / "inner");
         },
         withoutList, {"downloads.sav"}, {"downloads.jnl"}},
        {"the journal's mark changed", changedHeader(0), m_afterLast, {"downloads.jnl"},
         {"downloads.sav", "downloads.jnl"}},
        {"the list length in the journal's header changed", changedHeader(9), m_afterLast, {"downloads.jnl"},
         {"downloads.sav", "downloads.jnl"}},
        {"the list hash in the journal's header changed", changedHeader(17), m_afterLast, {"downloads.jnl"},
         {"downloads.sav", "downloads.jnl"}},
        // Nothing tells which of the two came from elsewhere: the list file read whole stands, both are kept aside
        // and both named.
        {"another device's journal", [&] { manager_test::writeFile(u"\\Data\\downloads.jnl", other.journal); },
         m_base, {"downloads.sav", "downloads.jnl"}, {"downloads.sav", "downloads.jnl"}},
        {"another device's list file", [&] { manager_test::writeFile(u"\\Data\\downloads.sav", other.list); },
         other.listed, {"downloads.sav", "downloads.jnl"}, {"downloads.sav", "downloads.jnl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(hostPath(u"\\Data"));
        manager_test::writeFile(u"\\Data\\downloads.sav", list);
        manager_test::writeFile(u"\\Data\\downloads.jnl", journal);
        c.damage();
        std::vector<std::string> before;
        for (const char* name : c.copied) before.push_back(fileBytes(name));
        TakeDamagedFileNotes();
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(start == 1 ? "the start after the damage" : "the next start");
            const Started started = startOnFiles();
            EXPECT_EQ(describe(started.listed), c.listed);
            EXPECT_EQ(started.told, start == 1 ? c.told : std::vector<std::string>{});
            for (size_t i = 0; i < c.copied.size(); ++i) {
                const std::string copy = std::string(c.copied[i]) + ".damaged";
                EXPECT_TRUE(fileBytes(copy.c_str()) == before[i]) << copy << " is not the file as it was";
                EXPECT_FALSE(manager_test::exists(dataPath((copy + "(2)").c_str()).c_str())) << copy << " kept twice";
            }
        }
    }
}

// The list file or its journal deleted, replaced or changed while the program runs: the next save writes the whole
// list again, so that a kill after one more change still finds every download.
namespace {

// Puts a copy of the file in its place with the same size and times, its last byte changed when asked.
void replaceKeepingTimes(const fs::path& file, bool changeLastByte) {
    const fs::path copy = file.string() + ".copy";
    fs::copy_file(file, copy);
    if (changeLastByte) {
        std::fstream bytes(copy, std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekg(-1, std::ios::end);
        const char last = static_cast<char>(bytes.get());
        bytes.seekp(-1, std::ios::end);
        bytes.put(static_cast<char>(last ^ 0x01));
    }
    fs::last_write_time(copy, fs::last_write_time(file));
    fs::rename(copy, file);
}

}  // namespace

TEST_F(JournalDamageTest, AListFileOrJournalGoneOrChangedWhileRunningIsWrittenWholeAtTheNextSave) {
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"the list file deleted", [] { fs::remove(hostPath(u"\\Data\\downloads.sav")); }},
        {"a folder in the list file's place",
         [] {
             fs::remove(hostPath(u"\\Data\\downloads.sav"));
             fs::create_directories(hostPath(u"\\Data\\downloads.sav") / "inner");
         }},
        // A backup there: the list file's folder cannot become the backup on its way out of the list file's place.
        {"a folder in the list file's place beside a backup",
         [] {
             fs::rename(hostPath(u"\\Data\\downloads.sav"), hostPath(u"\\Data\\downloads.bak"));
             fs::create_directories(hostPath(u"\\Data\\downloads.sav") / "inner");
         }},
        {"the list file cut short", [] { fs::resize_file(hostPath(u"\\Data\\downloads.sav"), 40); }},
        {"the journal deleted", [] { fs::remove(hostPath(u"\\Data\\downloads.jnl")); }},
        // Same size and times: only which file it is tells them apart.
        {"the list file replaced by another of its size and times",
         [] { replaceKeepingTimes(hostPath(u"\\Data\\downloads.sav"), true); }},
        {"the journal replaced by a copy of itself, times kept",
         [] { replaceKeepingTimes(hostPath(u"\\Data\\downloads.jnl"), false); }},
    };
    DWORD id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(hostPath(u"\\Data"));
        fs::create_directories(hostPath(u"\\Data"));
        CDownloadsManager running;
        running.SetCatalogue(&m_sites, &m_groups);
        running.LoadSettings();
        running.StartSaving([&] { return running.SaveAll(); });
        for (int i = 0; i < 3; ++i) running.AppendDownload(makeDownload(++id));
        ASSERT_TRUE(running.FlushSaves());
        running.AppendDownload(makeDownload(++id));
        ASSERT_TRUE(running.FlushSaves());  // the list file holds three, the journal the fourth
        c.change();
        // A change of a download listed, then one more download, each saved on its own.
        EntryOf(running.GetDownload(0))->SetComment(u"changed after");
        running.RequestSave(running.GetDownload(0));
        EXPECT_TRUE(running.FlushSaves());
        running.AppendDownload(makeDownload(++id));
        EXPECT_TRUE(running.FlushSaves());
        const std::string listed = describe(running.GetAllDownloads());
        running.StopSaving();
        running.Shutdown();  // as a kill would: nothing more is written
        TakeDamagedFileNotes();
        EXPECT_EQ(describe(onDisk()), listed);
    }
}

// A whole list that cannot be written (the data folder full: here a folder holds its temporary file's name) leaves
// the journal as it was, forced to the disk: a kill while the folder is still full finds every change appended
// before.
TEST_F(ListJournalTest, AFailedWholeListWriteKeepsTheJournalAndForcesItToTheDisk) {
    CListJournal journal(u"failedfold");
    std::mutex lock;
    const std::vector<CRefPtr> list{makeDownload(1), makeDownload(2)};
    journal.SetFlushDelay(std::chrono::hours(1));
    ASSERT_TRUE(journal.Save(lock, list, false));
    EntryOf(list[1])->SetComment(u"appended");
    journal.Note(list[1]);
    ASSERT_TRUE(journal.Save(lock, list, false));
    ASSERT_TRUE(journal.HasUnflushed());

    fs::create_directories(hostPath(u"\\Data\\failedfold.sav.tmp") / "in the way");
    EXPECT_FALSE(journal.Save(lock, list, true));
    EXPECT_FALSE(journal.HasUnflushed()) << "the journal was left to the system's cache";

    DownloadSet read;
    CListJournal(u"failedfold").Load(read, m_groups);
    EXPECT_EQ(describe(read), "1:download 1 2:appended ");
}

// Whatever a save takes while the whole list cannot be written (a folder holds its temporary file's name) goes into
// the journal: the exit's own change, and a change saved after a failed whole write, when every save wants the whole
// list again. A kill before there is room finds each of them.
TEST_F(ListJournalTest, AChangeSavedWhileTheWholeListCannotBeWrittenReachesTheNextStart) {
    struct Change {
        const char* what;
        std::function<void(std::vector<CRefPtr>&, CListJournal&)> make;
    };
    const Change changes[] = {
        {"a download changed",
         [](std::vector<CRefPtr>& list, CListJournal& journal) {
             EntryOf(list[0])->SetComment(u"changed");
             journal.Note(list[0]);
         }},
        {"a download added", [this](std::vector<CRefPtr>& list, CListJournal&) { list.push_back(makeDownload(3)); }},
        {"a download removed", [](std::vector<CRefPtr>& list, CListJournal&) { list.erase(list.begin()); }},
        {"the order changed", [](std::vector<CRefPtr>& list, CListJournal&) { std::swap(list[0], list[1]); }},
    };
    int round = 0;
    for (const bool afterAFailedOne : {false, true}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.what) + (afterAFailedOne ? ", after a failed whole save" : ", at the exit"));
            const plat::wstring name = plat::fromUtf8("failing" + std::to_string(round++));
            CListJournal journal(name.c_str());
            std::mutex lock;
            std::vector<CRefPtr> list{makeDownload(1), makeDownload(2)};
            ASSERT_TRUE(journal.Save(lock, list, false));
            fs::create_directories(hostPath((u"\\Data\\" + name + u".sav.tmp").c_str()) / "in the way");
            if (afterAFailedOne) {
                EntryOf(list[1])->SetComment(u"not written whole");
                journal.Note(list[1]);
                ASSERT_FALSE(journal.Save(lock, list, true));
            }
            change.make(list, journal);
            EXPECT_FALSE(journal.Save(lock, list, !afterAFailedOne));
            EXPECT_FALSE(journal.HasUnflushed()) << "the journal was left to the system's cache";

            DownloadSet read;
            CListJournal(name.c_str()).Load(read, m_groups);
            EXPECT_EQ(describe(read), describe(list));
        }
    }
}

// The list file damaged or replaced beside a backup, at two moments: right after a whole write that changed nothing
// (the backup holds the same bytes as the list file, as an older release left them) and after changes (the backup
// is an older list). The journal's changes are never dropped without a word: the damaged list file is kept as it
// was and named, and a read that fails once is no damage at all.
TEST_F(JournalDamageTest, AListFileDamagedBesideItsBackupLosesNoJournalledChangeUntold) {
    m_manager.Shutdown();
    const std::string list = manager_test::readFile(u"\\Data\\downloads.sav");
    const std::string journal = manager_test::readFile(u"\\Data\\downloads.jnl");
    const OtherFiles other = anotherDevicesFiles();
    std::string older;
    {
        // A list of download 1 alone, as an earlier whole write left it.
        fs::create_directories(hostPath(u"\\Data"));
        ASSERT_TRUE(SaveDownloadList(DownloadSet{makeDownload(1)}, kDownloadListName));
        older = fileBytes("downloads.sav");
        fs::remove_all(hostPath(u"\\Data"));
    }
    auto flipped = [&](size_t at) {
        return [&list, at] {
            std::string bytes = list;
            bytes[at] ^= 0x04;
            manager_test::writeFile(u"\\Data\\downloads.sav", bytes);
        };
    };
    const size_t comment = list.find(std::string("d\0o\0w\0n\0l\0o\0a\0d\0 \0" "3", 19));
    ASSERT_NE(comment, std::string::npos);
    const std::string journalOverOlder = "1:first change 4:download 4 ";
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::string listedAfterSameBytes;  // the backup holds the list file's bytes
        std::string listedAfterChanges;    // the backup is the older list
        bool told;                         // downloads.sav is named, and kept as it was
        unsigned failOpen = 0;             // the first open of downloads.sav fails once
    };
    const Case cases[] = {
        {"a bit flipped in the header's spare bytes", flipped(40), m_afterLast, m_afterLast, true},
        {"a bit flipped in a download's comment", flipped(comment + 18), m_afterLast,
         "1:first change 3:download 7 4:download 4 ", true},
        // Its reader finds this damage: the older backup is read, the journal's changes taken by download.
        {"a bit flipped in the last byte", flipped(list.size() - 1), m_afterLast, journalOverOlder, true},
        {"cut inside its last download",
         [&] { manager_test::writeFile(u"\\Data\\downloads.sav", list.substr(0, list.size() - 10)); }, m_afterLast,
         journalOverOlder, true},
        {"empty", [] { manager_test::writeFile(u"\\Data\\downloads.sav", ""); }, m_afterLast, journalOverOlder, true},
        {"a folder in its place",
         [] {
             fs::remove(hostPath(u"\\Data\\downloads.sav"));
             fs::create_directories(hostPath(u"\\Data\\downloads.sav") / "inner");
         },
         m_afterLast, journalOverOlder, true},
        {"the deleted list in its place",
         [&] { manager_test::writeFile(u"\\Data\\downloads.sav", older); }, m_afterLast, journalOverOlder, true},
        {"another device's list file", [&] { manager_test::writeFile(u"\\Data\\downloads.sav", other.list); },
         m_afterLast, other.listed, true},
        {"its first open fails once", [] {}, m_afterLast, m_afterLast, false, 1},
    };
    for (const bool sameBytes : {true, false}) {
        SCOPED_TRACE(sameBytes ? "after a whole write that changed nothing" : "after changes");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            fs::remove_all(hostPath(u"\\Data"));
            manager_test::writeFile(u"\\Data\\downloads.sav", list);
            manager_test::writeFile(u"\\Data\\downloads.bak", sameBytes ? list : older);
            manager_test::writeFile(u"\\Data\\downloads.jnl", journal);
            c.damage();
            const bool folder = fs::is_directory(hostPath(u"\\Data\\downloads.sav"));
            const std::string damaged = folder ? std::string() : fileBytes("downloads.sav");
            TakeDamagedFileNotes();
            if (c.failOpen)
                plat::failFileCallForTesting(hostPath(u"\\Data\\downloads.sav"), plat::kFileCallOpen, 0,
                                             ERROR_READ_FAULT);
            const Started started = startOnFiles();
            plat::stopFileFaultsForTesting();
            EXPECT_EQ(describe(started.listed), sameBytes ? c.listedAfterSameBytes : c.listedAfterChanges);
            const std::vector<std::string> told = started.told;
            EXPECT_EQ(std::count(told.begin(), told.end(), "downloads.sav"), c.told ? 1 : 0)
                << ::testing::PrintToString(told);
            if (c.told && !folder) EXPECT_TRUE(fileBytes("downloads.sav.damaged") == damaged) << "no copy as it was";
            if (!c.told) EXPECT_TRUE(told.empty()) << ::testing::PrintToString(told);
            // What the start took is whole on disk: the next start lists the same, and says nothing.
            const Started again = startOnFiles();
            EXPECT_EQ(describe(again.listed), describe(started.listed));
            EXPECT_TRUE(again.told.empty()) << ::testing::PrintToString(again.told);
        }
    }
}

// A list written whole names the list its journal continued; a kill before the new journal's header leaves the old
// journal naming the ".bak", which the new list holds: nothing of it is applied twice, and nothing is told.
TEST_F(JournalDamageTest, AJournalTheListFileSaysItSupersedesIsIgnoredWithoutAWord) {
    m_manager.Shutdown();
    const std::string journal = manager_test::readFile(u"\\Data\\downloads.jnl");
    CDownloadsManager running;
    running.SetCatalogue(&m_sites, &m_groups);
    running.LoadSettings();
    running.LoadAll();
    running.StartSaving([&] { return running.SaveAll(); });
    // The new list drops download 4 again: applied to it, the old journal would bring it back.
    running.EraseAt(running.GetCount() - 1);
    ASSERT_TRUE(running.FlushSaves());
    running.StopSaving();
    ASSERT_TRUE(running.SaveAll());
    const std::string listed = describe(running.GetAllDownloads());
    running.Shutdown();
    manager_test::writeFile(u"\\Data\\downloads.jnl", journal);
    TakeDamagedFileNotes();
    const Started started = startOnFiles();
    EXPECT_EQ(describe(started.listed), listed);
    EXPECT_TRUE(started.told.empty()) << ::testing::PrintToString(started.told);
}

// A whole save with nothing changed, even one no download named, leaves the list file and its backup as they are.
TEST_F(ListJournalTest, AWholeSaveThatChangesNothingWritesNoListFile) {
    append({1, 2, 3});
    ASSERT_TRUE(m_manager.FlushSaves());
    EntryOf(m_manager.GetDownload(0))->SetComment(u"first");
    m_manager.RequestSave();
    ASSERT_TRUE(m_manager.FlushSaves());
    m_manager.StopSaving();
    ASSERT_TRUE(m_manager.SaveAll());
    m_manager.Shutdown();
    ASSERT_TRUE(manager_test::exists(u"\\Data\\downloads.bak"));
    CDownloadsManager started;
    started.SetCatalogue(&m_sites, &m_groups);
    started.LoadSettings();
    started.LoadAll();
    const fs::path sav = hostPath(u"\\Data\\downloads.sav");
    const fs::path bak = hostPath(u"\\Data\\downloads.bak");
    const std::string savBytes = fileBytes("downloads.sav"), bakBytes = fileBytes("downloads.bak");
    const auto savTime = fs::last_write_time(sav);
    started.RequestSave();  // a change no one named
    started.StartSaving([&] { return started.SaveAll(); });
    ASSERT_TRUE(started.FlushSaves());
    started.StopSaving();
    ASSERT_TRUE(started.SaveAll());
    EXPECT_TRUE(fileBytes("downloads.sav") == savBytes);
    EXPECT_TRUE(fileBytes("downloads.bak") == bakBytes) << "the backup became a copy of the list";
    EXPECT_EQ(fs::last_write_time(sav), savTime);
    // A real change is still written.
    EntryOf(started.GetDownload(1))->SetComment(u"changed");
    started.RequestSave();
    ASSERT_TRUE(started.SaveAll());
    started.Shutdown();
    EXPECT_NE(fileBytes("downloads.sav"), savBytes);
    EXPECT_EQ(describe(onDisk()), "1:first 2:changed 3:download 3 ");
}

// Every call a start makes on the data folder's files, made to fail in turn, once: the start lists what the files
// hold and names nothing as damaged.
TEST_F(JournalDamageTest, EachFileCallOfAStartFailingOnceLosesNothing) {
    m_manager.Shutdown();
    const fs::path data = hostPath(u"\\Data");
    const auto files = [&] {
        std::vector<std::pair<fs::path, std::string>> all;
        for (const auto& entry : fs::directory_iterator(data))
            if (entry.is_regular_file()) all.emplace_back(entry.path(), manager_test::readFile(
                plat::fromUtf8("\\Data\\" + entry.path().filename().string()).c_str()));
        return all;
    }();
    for (size_t call = 0;; ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        fs::remove_all(data);
        for (const auto& [path, bytes] : files)
            manager_test::writeFile(plat::fromUtf8("\\Data\\" + path.filename().string()).c_str(), bytes);
        TakeDamagedFileNotes();
        plat::failFileCallForTesting(data, plat::kFileCallAll, call, ERROR_READ_FAULT);
        const Started started = startOnFiles();
        const bool failed = plat::fileCallFailedForTesting();
        plat::stopFileFaultsForTesting();
        if (!failed) break;
        EXPECT_EQ(describe(started.listed), m_afterLast);
        EXPECT_TRUE(started.told.empty()) << ::testing::PrintToString(started.told);
        const Started again = startOnFiles();
        EXPECT_EQ(describe(again.listed), m_afterLast);
    }
}

// Every call of a whole save (the exit) made to fail in turn: a save that says it held lists everything at the next
// start, and one that failed leaves the list as it was before it or as it is now, never less.
TEST_F(JournalDamageTest, EachFileCallOfAWholeSaveFailingLosesNothingUntold) {
    m_manager.Shutdown();
    const fs::path data = hostPath(u"\\Data");
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::directory_iterator(data))
        if (entry.is_regular_file())
            files.emplace_back(entry.path().filename().string(),
                               manager_test::readFile(plat::fromUtf8("\\Data\\" + entry.path().filename().string()).c_str()));
    for (size_t call = 0;; ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        fs::remove_all(data);
        for (const auto& [name, bytes] : files) manager_test::writeFile(plat::fromUtf8("\\Data\\" + name).c_str(), bytes);
        CDownloadsManager running;
        running.SetCatalogue(&m_sites, &m_groups);
        running.LoadSettings();
        ASSERT_TRUE(running.LoadAll());
        EntryOf(running.GetDownload(0))->SetComment(u"at exit");
        running.RequestSave();
        const std::string now = describe(running.GetAllDownloads());
        plat::failFileCallForTesting(data, plat::kFileCallAll, call, ERROR_DISK_FULL);
        const BOOL saved = running.SaveAll();
        const bool failed = plat::fileCallFailedForTesting();
        plat::stopFileFaultsForTesting();
        running.Shutdown();  // as a kill would
        if (!failed) {
            EXPECT_TRUE(saved);
            break;
        }
        TakeDamagedFileNotes();
        const Started started = startOnFiles();
        const std::string listed = describe(started.listed);
        if (saved) EXPECT_EQ(listed, now);
        else EXPECT_TRUE(listed == now || listed == m_afterLast) << listed;
        EXPECT_TRUE(started.told.empty()) << ::testing::PrintToString(started.told);
    }
}

// The records file deleted while the program runs is written again by the next save of any change, not left to the
// next new record: a crash before that would find only the journal of the newest ones.
TEST_F(ListJournalTest, ARecordsFileDeletedWhileRunningIsWrittenByTheNextSave) {
    append({1});
    for (const char16_t* name : {u"a", u"b"}) {
        DownloadRecord record;
        record.fileName = name;
        record.address = CString(u"http://h/") + name;
        record.recorded = 1000;
        m_manager.GetRecords().InsertAt(0, record);
    }
    ASSERT_TRUE(m_manager.GetRecords().Save());
    const fs::path records = hostPath(u"\\Data\\dldsrecords.dat");
    ASSERT_TRUE(fs::exists(records));
    fs::remove(records);
    EntryOf(m_manager.GetDownload(0))->SetComment(u"changed");
    m_manager.RequestSave(m_manager.GetDownload(0));
    ASSERT_TRUE(m_manager.FlushSaves());
    EXPECT_TRUE(fs::exists(records));
    CDownloadRecords back;
    EXPECT_TRUE(back.Load());
    EXPECT_EQ(back.GetCount(), 2);
}

// The records' journal replaced by a copy of itself: the records added after it reach the file there, not the one
// the program had open.
TEST_F(ListJournalTest, ARecordsJournalReplacedByACopyOfItselfLosesNoLaterRecord) {
    CDownloadRecords& records = m_manager.GetRecords();
    const auto add = [&](const char16_t* name) {
        DownloadRecord record;
        record.fileName = name;
        record.address = CString(u"http://h/") + name;
        record.recorded = 1000;
        records.InsertAt(0, record);
    };
    add(u"a");
    ASSERT_TRUE(records.Save());
    add(u"b");
    ASSERT_TRUE(records.SaveChanges());
    const fs::path journal = hostPath(u"\\Data\\dldsrecords.add");
    ASSERT_TRUE(fs::exists(journal));
    replaceKeepingTimes(journal, false);
    add(u"c");
    ASSERT_TRUE(records.SaveChanges());
    CDownloadRecords back;
    EXPECT_TRUE(back.Load());
    EXPECT_EQ(back.GetCount(), 3);
}

// A save a download's start or end waits for leaves the id file, unchanged, to the saver's own save after it: that
// one writes it again when it went meanwhile.
TEST_F(ListJournalTest, AFlushLeavesAnUnchangedIdFileToTheSaversSaveAfterItWhichWritesItAgainIfItWent) {
    append({1});
    ASSERT_TRUE(m_manager.FlushSaves());
    const std::string ids = fileBytes("dls.sav");
    ASSERT_FALSE(ids.empty());
    fs::remove(hostPath(u"\\Data\\dls.sav"));
    ASSERT_TRUE(m_manager.FlushSaves());
    m_manager.StopSaving();  // writes what is still asked for
    EXPECT_EQ(fileBytes("dls.sav"), ids);
}

// The data folder a symbolic link to a folder elsewhere (a card, a larger disk): it is the data folder, nothing in
// it is damaged, and what a run adds is saved there.
TEST_F(JournalDamageTest, ADataFolderThatIsALinkToAnotherFolderIsReadAndWritten) {
    m_manager.Shutdown();
    const fs::path data = hostPath(u"\\Data");
    const fs::path elsewhere = data.parent_path() / "elsewhere";
    fs::rename(data, elsewhere);
    fs::create_directory_symlink(elsewhere, data);
    TakeDamagedFileNotes();
    const Started started = startOnFiles();
    EXPECT_EQ(describe(started.listed), m_afterLast);
    EXPECT_TRUE(started.told.empty()) << ::testing::PrintToString(started.told);
    {
        CDownloadsManager running;
        running.SetCatalogue(&m_sites, &m_groups);
        running.LoadSettings();
        ASSERT_TRUE(running.LoadAll());
        running.AppendDownload(makeDownload(9));
        EXPECT_TRUE(running.SaveAll());
        running.Shutdown();
    }
    EXPECT_EQ(describe(startOnFiles().listed), m_afterLast + "9:download 9 ");
    EXPECT_TRUE(fs::is_symlink(data));
}
