// The catalogue's data files are written when what they hold changed, and left alone when it did not.
#include "DamagedFile.h"
#include "DlsSav.h"
#include "DownloadGroups.h"
#include "DownloadRecords.h"
#include "History.h"
#include "SavedDataFile.h"
#include "Scheduler.h"
#include "Sites.h"
#include "StringPairTable.h"

#include "CatalogueTest.h"

#include "plat/FileFaults.h"

#include "testsupport/FolderWatch.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <sys/stat.h>

using namespace catalogue_test;

namespace {

// What a save did to the store's own file and its temporary: the names of those touched, in order.
std::vector<std::string> touchedBySave(LPCTSTR path, const std::function<BOOL()>& save, BOOL& saved) {
    const std::filesystem::path host = hostPath(path);
    testsupport::FolderWatch watch(host.parent_path());
    saved = save();
    std::vector<std::string> ours;
    for (const std::string& name : watch.Touched())
        if (name.rfind(host.filename().string(), 0) == 0) ours.push_back(name);
    return ours;
}

struct StoreCase {
    std::string name;
    LPCTSTR path;
    std::function<BOOL()> save;
    std::vector<std::pair<std::string, std::function<void()>>> changes;
};

constexpr LPCTSTR kHistory = u"\\Data\\history.dat";

DownloadRecord record(LPCTSTR name, ULONGLONG recorded) {
    DownloadRecord made;
    made.fileName = name;
    made.address = CString(u"http://h/") + name;
    made.recorded = recorded;
    return made;
}

ScheduleTask stopAllOnce(ULONGLONG next) {
    ScheduleTask task;
    task.dwAction = TASK_STOP_ALL;
    task.dwOccurrence = OCCURS_ONCE;
    task.nextRun = next;
    task.dwFlags = TASK_ACTIVE;
    return task;
}

EventEntry logLine(LPCWSTR text) {
    EventEntry entry;
    entry.text = MakeEventText(text);
    return entry;
}

class UnchangedSaveTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        g_Settings.Sr.bKeepPassword = 1;
        g_Settings.Sr.bSavePassword = 1;
        m_groups.CreateDefaultGroups();
        CSiteRecord site;
        site.m_strAddressMask = u"a.example";
        site.m_dwProtocols = kSiteHttp;
        site.m_strUser = u"user";
        site.m_strPassword = u"secret";
        m_sites.AddSite(site);
        m_table.Add(u"a.bin", u"http://a.example/a.bin");
        m_records.InsertAt(0, record(u"first", localTime(2024, 3, 1)));
        m_urls.Add(u"http://a.example/a.bin");
        m_folders.Add(u"\\Downloads");
    }

    // Every store, each with the changes to its saved content that a save must write.
    std::vector<StoreCase> stores() {
        return {
            {"dls.sav", u"\\Data\\dls.sav", [this] { return SaveDlsSav(m_nextId, m_table); },
             {{"the next id", [this] { ++m_nextId; }},
              {"a pair added", [this] { m_table.Add(u"b.bin", u"http://a.example/b.bin"); }}}},
            {"sites", u"\\Data\\sites.dat", [this] { return m_sites.SaveToFile(); },
             {{"a site's connection limit", [this] { m_sites.GetSite(0)->m_nMaxConnections = 3; }},
              {"a site's connections in use", [this] { m_sites.GetSite(0)->m_nConnectionsInUse.store(1); }},
              {"a site's password", [this] { m_sites.GetSite(0)->m_strPassword = u"other"; }}}},
            {"scheduler", u"\\Data\\vxScheduler.dat", [this] { return SaveSchedulerFile(m_scheduler, m_log); },
             {{"a log line", [this] { m_log.AddNow(logLine(u"Started all downloads")); }},
              {"a task", [this] {
                   ScheduleTask task = stopAllOnce(localTime(2024, 3, 7, 8, 0));
                   m_scheduler.AddTask(task);
               }}}},
            {"records", u"\\Data\\dldsrecords.dat", [this] { return m_records.Save(); },
             {{"a record", [this] { m_records.InsertAt(0, record(u"second", localTime(2024, 3, 2))); }}}},
            {"history", kHistory, [this] { return SaveHistoryFile(kHistory, m_urls, m_folders); },
             {{"an address", [this] { m_urls.Add(u"http://a.example/b.bin"); }},
              {"a folder", [this] { m_folders.Add(u"\\Downloads\\B"); }}}},
        };
    }

    CGroupStore m_groups;
    DWORD m_nextId = 7;
    CStringPairTable m_table;
    CSiteList m_sites;
    CScheduler m_scheduler;
    CEventList m_log;
    CDownloadRecords m_records;
    CHistoryList m_urls{TRUE};
    CHistoryList m_folders;
};

TEST_F(UnchangedSaveTest, SaveWithoutChangeTouchesNoFileAndEachChangeIsWritten) {
    for (StoreCase& store : stores()) {
        SCOPED_TRACE(store.name);
        ASSERT_TRUE(store.save());
        for (auto& [what, change] : store.changes) {
            SCOPED_TRACE(what);
            const std::vector<BYTE> before = readBytes(store.path);
            BOOL saved = FALSE;
            EXPECT_EQ(touchedBySave(store.path, store.save, saved), std::vector<std::string>{});
            EXPECT_TRUE(saved);
            change();
            EXPECT_FALSE(touchedBySave(store.path, store.save, saved).empty());
            EXPECT_TRUE(saved);
            EXPECT_NE(readBytes(store.path), before);
        }
    }
}

// The first save after a start (the file read, not yet written in this run), as at an exit that changed nothing,
// writes no file at all, not even a temporary one; one the program's copy differs from is written.
TEST_F(UnchangedSaveTest, FirstSaveOfAFileReadUnchangedTouchesNoFile) {
    for (StoreCase& store : stores()) {
        SCOPED_TRACE(store.name);
        ASSERT_TRUE(store.save());
        ForgetSavedDataFile(store.path);  // as reading it does
        const std::filesystem::path host = hostPath(store.path);
        struct stat before{};
        ASSERT_EQ(::stat(host.c_str(), &before), 0);
        BOOL saved = FALSE;
        // Read to be compared, and nothing else: no temporary file, no new file in its place.
        for (const std::string& name : touchedBySave(store.path, store.save, saved))
            EXPECT_EQ(name, host.filename().string());
        EXPECT_TRUE(saved);
        struct stat after{};
        ASSERT_EQ(::stat(host.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        ForgetSavedDataFile(store.path);
        store.changes.front().second();
        EXPECT_FALSE(touchedBySave(store.path, store.save, saved).empty());
        EXPECT_TRUE(saved);
    }
}

TEST_F(UnchangedSaveTest, FailedSaveIsWrittenByTheNextSave) {
    for (StoreCase& store : stores()) {
        SCOPED_TRACE(store.name);
        ASSERT_TRUE(store.save());
        const std::vector<BYTE> before = readBytes(store.path);
        const std::filesystem::path blocker = hostPath((CString(store.path) + u".tmp").GetString());
        std::filesystem::create_directories(blocker);
        store.changes.front().second();
        EXPECT_FALSE(store.save());
        EXPECT_EQ(readBytes(store.path), before);
        std::filesystem::remove(blocker);
        BOOL saved = FALSE;
        EXPECT_FALSE(touchedBySave(store.path, store.save, saved).empty());
        EXPECT_TRUE(saved);
        EXPECT_NE(readBytes(store.path), before);
    }
}

// A file changed under the program to the same size is told from the saved one by its time: the next save writes
// it again though nothing changed.
TEST_F(UnchangedSaveTest, FileChangedByHandToItsOwnSizeIsWrittenByTheNextSave) {
    for (StoreCase& store : stores()) {
        SCOPED_TRACE(store.name);
        ASSERT_TRUE(store.save());
        const std::vector<BYTE> saved = readBytes(store.path);
        std::vector<BYTE> changed = saved;
        changed.back() ^= 0x01;
        const std::filesystem::path host = hostPath(store.path);
        const auto savedTime = std::filesystem::last_write_time(host);
        writeBytes(store.path, changed);
        // The clock behind file times moves in ticks: a write in the save's tick would keep its time.
        std::filesystem::last_write_time(host, savedTime + std::chrono::seconds(2));
        BOOL written = FALSE;
        EXPECT_FALSE(touchedBySave(store.path, store.save, written).empty());
        EXPECT_TRUE(written);
        EXPECT_EQ(readBytes(store.path), saved);
    }
}

// A file put in the saved one's place with the same size and times, or a link to such a file, is not the saved one:
// the next save writes the file there again.
TEST_F(UnchangedSaveTest, AFileOfTheSameSizeAndTimesPutInItsPlaceIsWrittenByTheNextSave) {
    struct Swap {
        const char* what;
        bool link;
    };
    for (const Swap swap : {Swap{"another file of its size and times", false}, Swap{"a link to such a file", true}}) {
        for (StoreCase& store : stores()) {
            SCOPED_TRACE(store.name + ", " + swap.what);
            ASSERT_TRUE(store.save());
            const std::vector<BYTE> saved = readBytes(store.path);
            const std::filesystem::path host = hostPath(store.path);
            const std::filesystem::path other = host.string() + ".other";
            std::vector<BYTE> changed = saved;
            changed.back() ^= 0x01;
            std::ofstream(other, std::ios::binary).write(reinterpret_cast<const char*>(changed.data()),
                                                         static_cast<std::streamsize>(changed.size()));
            std::filesystem::last_write_time(other, std::filesystem::last_write_time(host));
            if (swap.link) {
                std::filesystem::remove(host);
                std::filesystem::create_symlink(other.filename(), host);
            } else {
                std::filesystem::rename(other, host);
            }
            BOOL written = FALSE;
            EXPECT_FALSE(touchedBySave(store.path, store.save, written).empty());
            EXPECT_TRUE(written);
            EXPECT_FALSE(std::filesystem::is_symlink(host));
            EXPECT_EQ(readBytes(store.path), saved);
            std::filesystem::remove(other);
        }
    }
}

// In a burst (a save a download's start or end waits for), a save that would write the bytes its file last got
// takes that save's word and leaves the file alone; the save after the burst looks, and writes again a file changed
// or deleted meanwhile. New bytes are written in the burst as ever, and the records, whose journal is begun on what
// their save leaves, are looked at even then.
TEST_F(UnchangedSaveTest, ABurstsSaveTakesTheLastSavesWordAndTheSaveAfterTheBurstLooks) {
    struct Tamper {
        const char* what;
        std::function<void(LPCTSTR)> apply;
    };
    const Tamper tampers[] = {
        {"changed by hand to its own size", [](LPCTSTR path) {
             std::vector<BYTE> changed = readBytes(path);
             changed.back() ^= 0x01;
             const std::filesystem::path host = hostPath(path);
             const auto savedTime = std::filesystem::last_write_time(host);
             writeBytes(path, changed);
             std::filesystem::last_write_time(host, savedTime + std::chrono::seconds(2));
         }},
        {"deleted", [](LPCTSTR path) { std::filesystem::remove(hostPath(path)); }},
    };
    for (size_t pass = 0; pass < std::size(tampers); ++pass) {
        const Tamper& tamper = tampers[pass];
        for (StoreCase& store : stores()) {
            SCOPED_TRACE(store.name + ", " + tamper.what);
            const bool looksInBurst = store.name == "records";
            ASSERT_TRUE(store.save());
            const std::vector<BYTE> saved = readBytes(store.path);
            tamper.apply(store.path);
            BOOL written = FALSE;
            {
                CDeferredFileLooks looks;
                EXPECT_EQ(touchedBySave(store.path, store.save, written).empty(), !looksInBurst);
                EXPECT_TRUE(written);
                EXPECT_EQ(looks.Deferred(), !looksInBurst);
            }
            if (!looksInBurst) EXPECT_FALSE(touchedBySave(store.path, store.save, written).empty());
            EXPECT_TRUE(written);
            EXPECT_EQ(readBytes(store.path), saved);
            {
                CDeferredFileLooks looks;
                // Each pass a change the fixture does not hold yet.
                store.changes[pass % store.changes.size()].second();
                EXPECT_FALSE(touchedBySave(store.path, store.save, written).empty());
                EXPECT_TRUE(written);
                EXPECT_NE(readBytes(store.path), saved);
            }
        }
    }
}

TEST_F(UnchangedSaveTest, FileReadAgainIsWrittenByTheNextSaveEvenUnchanged) {
    // A damaged file kept aside is replaced by what could be read, also when that is what was last saved.
    ASSERT_TRUE(SaveDlsSav(m_nextId, m_table));
    const std::vector<BYTE> saved = readBytes(u"\\Data\\dls.sav");
    std::vector<BYTE> damaged = saved;
    damaged.push_back(0x55);
    writeBytes(u"\\Data\\dls.sav", damaged);
    CStringPairTable reread;
    DWORD id = 0;
    BOOL gotId = FALSE;
    EXPECT_FALSE(LoadDlsSav(id, gotId, reread));
    EXPECT_EQ(id, m_nextId);
    EXPECT_TRUE(exists(u"\\Data\\dls.sav.damaged"));
    EXPECT_EQ(readBytes(u"\\Data\\dls.sav"), saved);
}

TEST_F(UnchangedSaveTest, DataFolderGoneIsMadeAgainAndEveryFileInItWrittenAgain) {
    std::vector<StoreCase> all = stores();
    for (StoreCase& store : all) ASSERT_TRUE(store.save()) << store.name;
    std::filesystem::remove_all(hostPath(u"\\Data"));
    m_records.InsertAt(0, record(u"second", localTime(2024, 3, 2)));
    EXPECT_TRUE(m_records.Save());
    CDownloadRecords back;
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(back.GetCount(), 2);
    // The others did not change, yet their files went with the folder.
    for (StoreCase& store : all) {
        EXPECT_TRUE(store.save()) << store.name;
        EXPECT_TRUE(exists(store.path)) << store.name;
    }
}

// Every call the reading of each store's file makes on the data folder, made to fail in turn, once: what is read is
// what the file holds, and no file is taken for damaged.
TEST_F(UnchangedSaveTest, EachFileCallOfALoadFailingOnceLosesNothing) {
    // A sealed password is sealed anew by each save: the sites are compared without one.
    g_Settings.Sr.bSavePassword = 0;
    m_records.InsertAt(0, record(u"second", localTime(2024, 3, 2)));
    ASSERT_TRUE(m_records.SaveChanges());
    m_records.InsertAt(0, record(u"third", localTime(2024, 3, 3)));
    ASSERT_TRUE(m_records.SaveChanges());  // the file holds one record, its journal two
    ASSERT_TRUE(m_groups.Save());
    m_log.AddNow(logLine(u"Started all downloads"));
    struct Loaded {
        const char* name;
        std::function<std::vector<BYTE>(const std::function<void()>&)> load;  // read, then saved again as bytes
    };
    const LPCTSTR copy = u"\\Data\\copy.dat";
    auto savedAs = [&](const std::function<BOOL()>& save) {
        EXPECT_TRUE(save());
        std::vector<BYTE> bytes = readBytes(copy);
        std::filesystem::remove(hostPath(copy));
        ForgetSavedDataFile(copy);
        return bytes;
    };
    const Loaded stores[] = {
        {"dls.sav",
         [&](const std::function<void()>& read) {
             DWORD id = 0;
             BOOL got = FALSE;
             CStringPairTable table;
             LoadDlsSav(id, got, table);
             read();
             return savedAs([&] { return SaveDlsSav(id, table, copy); });
         }},
        {"sites",
         [&](const std::function<void()>& read) {
             CSiteList sites;
             sites.LoadFromFile(nullptr, &m_groups);
             read();
             return savedAs([&] { return sites.SaveToFile(copy); });
         }},
        {"scheduler",
         [&](const std::function<void()>& read) {
             CScheduler scheduler;
             CEventList log;
             LoadSchedulerFile(scheduler, log);
             read();
             return savedAs([&] { return SaveSchedulerFile(scheduler, log, copy); });
         }},
        {"records",
         [&](const std::function<void()>& read) {
             CDownloadRecords records;
             records.Load();
             read();
             return savedAs([&] { return records.Save(copy); });
         }},
        {"groups",
         [&](const std::function<void()>& read) {
             CGroupStore groups;
             groups.Load();
             read();
             return savedAs([&] { return groups.Save(copy); });
         }},
        {"history",
         [&](const std::function<void()>& read) {
             CHistoryList urls(TRUE), folders;
             LoadHistoryFile(kHistory, urls, folders);
             read();
             return savedAs([&] { return SaveHistoryFile(copy, urls, folders); });
         }},
    };
    ASSERT_TRUE(SaveDlsSav(m_nextId, m_table));
    ASSERT_TRUE(m_sites.SaveToFile());
    ASSERT_TRUE(SaveSchedulerFile(m_scheduler, m_log));
    ASSERT_TRUE(SaveHistoryFile(kHistory, m_urls, m_folders));
    const std::filesystem::path data = hostPath(u"\\Data");
    std::vector<std::pair<std::filesystem::path, std::vector<BYTE>>> files;
    for (const auto& entry : std::filesystem::directory_iterator(data))
        if (entry.is_regular_file() && entry.path().filename() != "Vexo2.log") {
            std::ifstream in(entry.path(), std::ios::binary);
            files.emplace_back(entry.path(), std::vector<BYTE>(std::istreambuf_iterator<char>(in), {}));
        }
    for (const Loaded& store : stores) {
        SCOPED_TRACE(store.name);
        const std::vector<BYTE> whole = store.load([] {});
        for (size_t call = 0;; ++call) {
            SCOPED_TRACE("call " + std::to_string(call));
            for (const auto& [path, bytes] : files) {
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            }
            TakeDamagedFileNotes();
            plat::failFileCallForTesting(data, plat::kFileCallOpen | plat::kFileCallRead, call, ERROR_READ_FAULT);
            bool failed = false;
            const std::vector<BYTE> read = store.load([&] {
                failed = plat::fileCallFailedForTesting();
                plat::stopFileFaultsForTesting();
            });
            if (!failed) break;
            EXPECT_EQ(read, whole);
            std::vector<std::string> told;
            for (const CString& name : TakeDamagedFileNotes()) told.push_back(utf8(name));
            EXPECT_TRUE(told.empty()) << ::testing::PrintToString(told);
        }
    }
}

// Every call a save makes on the data folder, made to fail in turn: the file is the old one or the new one, never
// anything else; a save that said it held leaves the new one; and the next save writes what failed.
TEST_F(UnchangedSaveTest, EachFileCallOfASaveFailingLeavesTheOldFileOrTheNewOne) {
    const std::filesystem::path data = hostPath(u"\\Data");
    for (StoreCase& store : stores()) {
        SCOPED_TRACE(store.name);
        ASSERT_TRUE(store.save());
        const std::vector<BYTE> old = readBytes(store.path);
        store.changes.front().second();
        ASSERT_TRUE(store.save());
        const std::vector<BYTE> changed = readBytes(store.path);
        for (size_t call = 0;; ++call) {
            SCOPED_TRACE("call " + std::to_string(call));
            writeBytes(store.path, old);
            ForgetSavedDataFile(store.path);
            plat::failFileCallForTesting(data, plat::kFileCallAll, call, ERROR_DISK_FULL);
            const BOOL saved = store.save();
            const bool failed = plat::fileCallFailedForTesting();
            plat::stopFileFaultsForTesting();
            const std::vector<BYTE> left = readBytes(store.path);
            if (!failed) {
                EXPECT_TRUE(saved);
                EXPECT_EQ(left, changed);
                break;
            }
            EXPECT_TRUE(left == old || left == changed);
            if (saved) EXPECT_EQ(left, changed);
            EXPECT_TRUE(store.save());
            EXPECT_EQ(readBytes(store.path), changed);
        }
    }
}

}  // namespace
