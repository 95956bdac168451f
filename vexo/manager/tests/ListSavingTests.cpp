// The manager's saver with real downloads from nginx: the download list on disk holds a download before its file
// gets a byte, and holds it finished once the manager reports it finished, without any explicit save.
#include "DownloadListFile.h"
#include "DownloadsManager.h"
#include "EngineJobView.h"
#include "LoopbackDownload.h"

#include "AppServices.h"
#include "Settings.h"
#include "vxD.h"

#include "plat/DevicePath.h"
#include "plat/Text.h"

#include "testsupport/NginxServer.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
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

}  // namespace
