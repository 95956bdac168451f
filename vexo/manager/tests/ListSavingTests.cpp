// The manager's saver with real downloads from nginx: the download list on disk holds a download, not complete,
// before its file gets a byte, and holds it finished once the manager reports it finished, without any explicit
// save; a start that finds it so on disk already does not wait for a write.
#include "DownloadListFile.h"
#include "DownloadRecords.h"
#include "DownloadsManager.h"
#include "EngineJobView.h"
#include "LoopbackDownload.h"
#include "MoveJournal.h"
#include "ManagerDownloadFixture.h"

#include "AppServices.h"
#include "Settings.h"
#include "vxD.h"

#include "plat/DevicePath.h"
#include "plat/Text.h"

#include "testsupport/NginxServer.h"
#include "testsupport/NumberedBytes.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;

// The downloads the list files hold now, as a later start would read them.
DownloadSet listOnDisk() {
    CGroupStore groups;
    groups.CreateDefaultGroups();
    DownloadSet list;
    CListJournal(kDownloadListName).Load(list, groups);
    return list;
}

const CDownloadEntry* findById(const DownloadSet& list, DWORD id) {
    for (const CRefPtr& download : list)
        if (EntryOf(download)->m_dwId.load() == id) return EntryOf(download);
    return nullptr;
}

// At the moment each job is let start, whether the list on disk held its download; and when the jobs ended.
class StartWatcher {
public:
    static int receive(void* subject, DWORD code, void* context) {
        auto* self = static_cast<StartWatcher*>(context);
        auto* entry = static_cast<CDownloadEntry*>(subject);
        if (code == MANAGER_JOB_ACCEPTED && entry) {
            const bool listed = findById(listOnDisk(), entry->m_dwId.load()) != nullptr;
            std::lock_guard<std::mutex> hold(self->m_lock);
            self->m_startedUnlisted = self->m_startedUnlisted || !listed;
            ++self->m_started;
        }
        if (code == MANAGER_JOB_ENDED) {
            std::lock_guard<std::mutex> hold(self->m_lock);
            ++self->m_ended;
            self->m_change.notify_all();
        }
        return 1;
    }
    bool waitForEnds(int count) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_change.wait_for(hold, 60s, [&] { return m_ended >= count; });
    }
    int started() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_started;
    }
    bool startedUnlisted() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_startedUnlisted;
    }

private:
    std::mutex m_lock;  // guards everything below
    std::condition_variable m_change;
    int m_started = 0;
    int m_ended = 0;
    bool m_startedUnlisted = false;
};

TEST(ListSaving, ADownloadIsOnDiskBeforeItsFirstByteAndFinishedOnceReportedSo) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::TempDeviceRoot root;
    InstallDownloadJobFactory();
    InstallEngineJobView();
    AppServices services;
    services.dataFilePath = [](LPCTSTR name) { return CString(u"\\Data\\") + name; };
    SetAppServices(services);
    std::filesystem::create_directories(root.device() / "Data");
    g_Settings.Mirrors.bAutoSearch.store(0);
    g_Settings.Mirrors.bSpeed.store(0);
    g_Settings.Mirrors.dwTime.store(0);
    g_Settings.Downloads.bADC.store(0);
    testsupport::NginxServer nginx;
    const std::string bytes(300000, 'v');
    for (const char* name : {"a.bin", "b.bin"}) nginx.writeFile(name, bytes);

    CGroupStore groups;
    groups.CreateDefaultGroups();
    CSiteList sites;
    StartWatcher watcher;
    {
        CDownloadsManager manager;
        manager.SetCatalogue(&sites, &groups);
        manager.LoadSettings();
        manager.SetEventCallback(&StartWatcher::receive, &watcher);
        manager.StartSaving([&manager] { return manager.SaveAll(); });
        std::vector<DWORD> ids;
        for (const char* name : {"/a.bin", "/b.bin"}) {
            const CRefPtr download = NewLoopbackDownload(nginx.url(name), groups);
            ASSERT_TRUE(download);
            ids.push_back(manager.AddDownload(download, FALSE, FALSE));
        }
        manager.ProcessQueue();
        ASSERT_TRUE(watcher.waitForEnds(2));
        EXPECT_EQ(watcher.started(), 2);
        EXPECT_FALSE(watcher.startedUnlisted()) << "a job started before the list on disk held its download";

        // Reported finished, so the disk holds both complete.
        const DownloadSet saved = listOnDisk();
        ASSERT_EQ(saved.size(), 2u);
        for (DWORD id : ids) {
            const CDownloadEntry* entry = findById(saved, id);
            ASSERT_NE(entry, nullptr);
            EXPECT_TRUE(const_cast<CDownloadEntry*>(entry)->GetHandle()->IsComplete()) << "download " << id;
        }
        manager.Shutdown();
    }
    SetAppServices(AppServices());
}

// The saver's writes wait while the gate is closed, as a write that the disk holds up would.
class SaveGate {
public:
    void close() { set(false); }
    void open() { set(true); }
    void pass() {
        std::unique_lock<std::mutex> hold(m_lock);
        m_change.wait(hold, [&] { return m_open; });
    }

private:
    void set(bool open) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = open;
        m_change.notify_all();
    }
    std::mutex m_lock;  // guards m_open
    std::condition_variable m_change;
    bool m_open = true;
};

// The size of the file at the device path; 0 when there is none (the path may still name only the folder).
ULONGLONG hostFileBytes(LPCTSTR devicePath) {
    std::filesystem::path host;
    std::error_code error;
    if (plat::mapPath(plat::view(devicePath), host) != ERROR_SUCCESS || !std::filesystem::is_regular_file(host, error))
        return 0;
    const auto size = std::filesystem::file_size(host, error);
    return error ? 0 : size;
}

// The list on disk, and the download's file, at the moment its job was let start: what a kill then would find.
struct AtStart {
    bool listed = false;
    bool complete = false;
    ULONGLONG listedBytes = 0;
    ULONGLONG fileBytes = 0;
    CString listedPath;
    CString livePath;
    bool unflushed = false;  // the list's files held changes not yet forced to the disk
};

class StartRecorder {
public:
    static int receive(void* subject, DWORD code, void* context) {
        auto* self = static_cast<StartRecorder*>(context);
        auto* entry = static_cast<CDownloadEntry*>(subject);
        if (code != MANAGER_JOB_ACCEPTED || !entry) return 1;
        AtStart seen;
        const DownloadSet saved = listOnDisk();
        if (const CDownloadEntry* listed = findById(saved, entry->m_dwId.load())) {
            CDownloadHandle* handle = const_cast<CDownloadEntry*>(listed)->GetHandle();
            seen.listed = true;
            seen.complete = handle->IsComplete();
            seen.listedBytes = handle->GetDownloadedBytes();
            handle->GetLocalPath(seen.listedPath);
            seen.fileBytes = hostFileBytes(seen.listedPath);
        }
        entry->GetHandle()->GetLocalPath(seen.livePath);
        seen.unflushed = self->m_manager->HasUnflushedListChanges();
        std::lock_guard<std::mutex> hold(self->m_lock);
        self->m_seen = seen;
        self->m_change.notify_all();
        return 1;
    }
    std::optional<AtStart> waitForStart() {
        std::unique_lock<std::mutex> hold(m_lock);
        m_change.wait_for(hold, testsupport::kPatience, [&] { return m_seen.has_value(); });
        return std::exchange(m_seen, std::nullopt);
    }
    void watch(CDownloadsManager& manager) { m_manager = &manager; }

private:
    std::mutex m_lock;  // guards m_seen
    std::condition_variable m_change;
    std::optional<AtStart> m_seen;
    CDownloadsManager* m_manager = nullptr;
};

class StartSavingTest : public manager_download_test::ManagerDownloadTest {
protected:
    void SetUp() override {
        ManagerDownloadTest::SetUp();
        if (IsSkipped()) return;
        m_starts.watch(m_manager);
        m_manager.SetEventCallback(&StartRecorder::receive, &m_starts);
        m_manager.StartSaving([this] {
            m_gate.pass();
            return m_manager.SaveAll();
        });
    }
    void TearDown() override {
        m_gate.open();
        ManagerDownloadTest::TearDown();
    }

    enum class Prepared { Added, Queued, Finished, Stopped };
    // The download brought to the state, its changes on the disk unless it was only added.
    bool prepare(const CRefPtr& download, Prepared prepared) {
        if (prepared == Prepared::Added) return true;
        CDownloadHandle* handle = EntryOf(download)->GetHandle();
        if (prepared != Prepared::Queued) {
            DownloadSet set{download};
            m_manager.StartDownloads(set);
            if (!m_starts.waitForStart()) return false;
            if (prepared == Prepared::Stopped) {
                if (!testsupport::waitUntil([&] { return handle->GetDownloadedBytes() > 0; })) return false;
                m_manager.StopDownloads(set, TRUE);
            }
            if (!endsWholly(download)) return false;
            if (handle->IsComplete() != (prepared == Prepared::Finished)) return false;
        }
        return m_manager.FlushSavesToDisk() != FALSE;
    }

    // Until the job's thread has returned from its end: the manager notes the end and passes its queue after the
    // download stops running, which would start the next case's download or note this one after its flush.
    static bool endsWholly(const CRefPtr& download) {
        IManagedJob* job = EntryOf(download)->GetManagedJob();
        return testsupport::waitUntil(
            [&] { return !EntryOf(download)->GetHandle()->IsRunning() && !job->HasJobThread(); });
    }

    SaveGate m_gate;
    StartRecorder m_starts;
};

TEST_F(StartSavingTest, AStartWaitsForAWriteOnlyWhenTheListOnDiskDoesNotHoldItsDownloadIncompleteAndWhole) {
    testsupport::NginxOptions options;
    options.extraServerConfig = "location /slow/ { limit_rate 100k; }";
    testsupport::NginxServer nginx(options);
    nginx.writeFile("small.bin", testsupport::numberedBytes(20000, 1));
    nginx.writeFile("slow/large.bin", testsupport::numberedBytes(3000000, 2));

    struct Case {
        const char* what;
        const char* file;
        Prepared prepared;
        bool restart;             // from the first byte, as the Restart command does
        bool startsWithoutWrite;  // the job goes on while the saver cannot write
        LPCTSTR renamed = nullptr;  // a new path the program gave it (a metalink's file name, a move mended)
    };
    const Case cases[] = {
        {"just added, its write still pending", "/small.bin", Prepared::Added, false, false},
        {"queued, listed on disk", "/small.bin", Prepared::Queued, false, true},
        {"stopped with bytes, resumed", "/slow/large.bin", Prepared::Stopped, false, true},
        {"finished, restarted", "/small.bin", Prepared::Finished, true, false},
        {"stopped with bytes, restarted", "/slow/large.bin", Prepared::Stopped, true, false},
        {"queued, given a new path by the program", "/small.bin", Prepared::Queued, false, false,
         u"\\Downloads\\renamed.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CRefPtr download = add(nginx.url(c.file));
        ASSERT_TRUE(prepare(download, c.prepared));
        if (c.renamed) EntryOf(download)->GetManagedJob()->SetLocalPath(c.renamed);
        const ULONGLONG writesBefore = m_manager.Saver().GetWriteCount();
        if (c.startsWithoutWrite) m_gate.close();
        if (c.restart) {
            EntryOf(download)->GetHandle()->Restart();
        } else {
            DownloadSet set{download};
            m_manager.StartDownloads(set);
        }
        const std::optional<AtStart> seen = m_starts.waitForStart();
        ASSERT_TRUE(seen) << "the job was never let start";
        if (c.startsWithoutWrite) EXPECT_EQ(m_manager.Saver().GetWriteCount(), writesBefore);
        else EXPECT_FALSE(seen->unflushed) << "a start went on before its write reached the disk";
        m_gate.open();
        EXPECT_TRUE(seen->listed);
        EXPECT_FALSE(seen->complete);
        EXPECT_LE(seen->listedBytes, seen->fileBytes) << "listed with bytes its file does not hold";
        EXPECT_EQ(plat::toUtf8(seen->listedPath.GetString()), plat::toUtf8(seen->livePath.GetString()));

        DownloadSet set{download};
        m_manager.StopDownloads(set, TRUE);
        ASSERT_TRUE(endsWholly(download));
    }
}

class DiskFlushTest : public manager_download_test::ManagerDownloadTest {
protected:
    void SetUp() override {
        ManagerDownloadTest::SetUp();
        if (IsSkipped()) return;
        m_manager.StartSaving([this] { return m_manager.SaveAll(); });
    }
    static int recordsOnDisk() {
        CDownloadRecords back;
        back.Load();
        return back.GetCount();
    }
};

// The last download of a burst adds a record and a batch of the list that no later change brings a save for: they
// still reach the disk.
TEST_F(DiskFlushTest, AFinishedDownloadsRecordAndListAreFlushedWithoutAnyLaterChange) {
    testsupport::NginxServer nginx;
    nginx.writeFile("one.bin", testsupport::numberedBytes(20000, 1));
    const CRefPtr download = add(nginx.url("/one.bin"));
    DownloadSet set{download};
    m_manager.StartDownloads(set);
    CDownloadHandle* handle = EntryOf(download)->GetHandle();
    ASSERT_TRUE(testsupport::waitUntil([&] { return handle->IsComplete() && !handle->IsRunning(); }));
    ASSERT_TRUE(testsupport::waitUntil([] { return recordsOnDisk() == 1; }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !m_manager.GetRecords().HasUnflushedChanges(); }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !m_manager.HasUnflushedListChanges(); }));
}

using PathSavingTest = manager_download_test::ManagerDownloadTest;

// A move cut short by a crash is mended as the list is read: the next save writes the mended path, whatever else
// it holds, for that save lets the journal of moves forget the move.
TEST_F(PathSavingTest, APathMendedFromTheJournalOfMovesIsWrittenByTheNextSave) {
    const CRefPtr moved = add("http://127.0.0.1:1/moved.bin");
    const CRefPtr other = add("http://127.0.0.1:1/other.bin");
    EntryOf(moved)->GetManagedJob()->SetLocalPath(u"\\Downloads\\old.bin");
    m_manager.StartSaving([this] { return m_manager.SaveAll(); });
    ASSERT_TRUE(m_manager.FlushSaves());
    m_manager.StopSaving();
    // The file went to its new name; the program died before the list said so.
    const DWORD movedId = EntryOf(moved)->m_dwId.load();
    ASSERT_TRUE(CMoveJournal().Begin(movedId, u"\\Downloads\\old.bin", u"\\Downloads\\new.bin"));
    std::filesystem::path host;
    ASSERT_EQ(plat::mapPath(u"\\Downloads\\new.bin", host), ERROR_SUCCESS);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host) << "data";

    CDownloadsManager loaded;
    loaded.SetCatalogue(&m_sites, &m_groups);
    ASSERT_TRUE(loaded.LoadAll());
    loaded.StartSaving([&loaded] { return loaded.SaveAll(); });
    for (const CRefPtr& download : loaded.GetAllDownloads())
        if (EntryOf(download)->m_dwId.load() == EntryOf(other)->m_dwId.load()) loaded.RequestSave(download);
    EXPECT_TRUE(loaded.FlushSaves());
    loaded.StopSaving();
    loaded.Shutdown();

    const DownloadSet saved = listOnDisk();
    const CDownloadEntry* entry = findById(saved, movedId);
    ASSERT_NE(entry, nullptr);
    CString path;
    const_cast<CDownloadEntry*>(entry)->GetHandle()->GetLocalPath(path);
    EXPECT_EQ(plat::toUtf8(path.GetString()), "\\Downloads\\new.bin");
}

}  // namespace
