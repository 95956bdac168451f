// The catalogue's data files are written when what they hold changed, and left alone when it did not.
#include "DlsSav.h"
#include "DownloadRecords.h"
#include "Scheduler.h"
#include "Sites.h"
#include "StringPairTable.h"

#include "CatalogueTest.h"

#include "testsupport/FolderWatch.h"

#include <chrono>
#include <functional>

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
        };
    }

    CGroupStore m_groups;
    DWORD m_nextId = 7;
    CStringPairTable m_table;
    CSiteList m_sites;
    CScheduler m_scheduler;
    CEventList m_log;
    CDownloadRecords m_records;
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

}  // namespace
