// The download manager with the engine's real jobs on a fresh device root, its downloads into "\Downloads\"
// from servers on loopback, and a tracker of its jobs' starts and ends to wait on.
#pragma once

#include "DownloadsManager.h"
#include "EngineJobView.h"
#include "LoopbackDownload.h"

#include "AppServices.h"
#include "ChildDevice.h"
#include "Settings.h"
#include "MessagePump.h"
#include "vxD.h"

#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/Text.h"

#include "testsupport/FaultServer.h"
#include "testsupport/NginxServer.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace manager_download_test {

using namespace std::chrono_literals;

inline bool hostFileExists(LPCTSTR devicePath) {
    std::filesystem::path host;
    return plat::mapPath(plat::view(devicePath), host) == ERROR_SUCCESS && std::filesystem::exists(host);
}

inline std::string readHostFile(LPCTSTR devicePath) {
    std::filesystem::path host;
    if (plat::mapPath(plat::view(devicePath), host) != ERROR_SUCCESS) return {};
    std::ifstream in(host, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// How many downloads the manager runs at once, counted by the manager itself whenever a job starts, and when each
// job ends. The manager's own count is what its limits are about: counting the events instead would measure how
// late they arrive.
class RunTracker {
public:
    explicit RunTracker(CDownloadsManager& manager) : m_manager(manager) {}
    static int receive(void*, DWORD code, void* context) {
        auto* self = static_cast<RunTracker*>(context);
        const int running = code == MANAGER_JOB_ACCEPTED ? self->m_manager.CountRunning() : 0;
        std::lock_guard<std::mutex> hold(self->m_lock);
        self->m_maxRunning = std::max(self->m_maxRunning, running);
        ++self->m_changes;
        self->m_changed.notify_all();
        return 1;
    }
    // Waits until done() holds, checking again whenever a job starts or ends, and at least every second. done()
    // runs without the tracker's lock: it may drive the manager, whose events come back here.
    template <class Done>
    bool waitFor(Done done, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::unique_lock<std::mutex> hold(m_lock);
            const int seen = m_changes;
            hold.unlock();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            hold.lock();
            m_changed.wait_for(hold, 1s, [&] { return m_changes != seen; });
        }
    }
    void reset() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_maxRunning = 0;
    }
    int maxRunning() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_maxRunning;
    }

private:
    CDownloadsManager& m_manager;
    std::mutex m_lock;  // guards everything below
    std::condition_variable m_changed;
    int m_maxRunning = 0;
    int m_changes = 0;
};

class ManagerDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
        InstallDownloadJobFactory();
        InstallEngineJobView();
        AppServices services;
        services.dataFilePath = [](LPCTSTR name) { return CString(u"\\Data\\") + name; };
        SetAppServices(services);
        std::filesystem::path data;
        plat::mapPath(u"\\Data", data);
        std::filesystem::create_directories(data);
        UseLoopbackDownloadSettings();
        ConnectionPreset presets[kConnectionPresetCount] = {{1, 1, 1, 1024}, {4, 2, 2, 4096}, {40, 20, 20, 0}};
        g_Settings.SetConnectionPresets(presets);
        m_groups.CreateDefaultGroups();
        m_manager.SetCatalogue(&m_sites, &m_groups);
        m_manager.LoadSettings();
        m_manager.SetEventCallback(&RunTracker::receive, &m_tracker);
    }
    void TearDown() override {
        m_manager.SetAutoProcessing(FALSE);
        m_manager.StopAll(FALSE);
        for (const CRefPtr& download : m_manager.GetAllDownloads()) {
            CDownloadHandle* handle = EntryOf(download)->GetHandle();
            m_tracker.waitFor([handle] { return !handle->IsRunning(); }, 30s);
        }
        m_manager.Shutdown();
        SetAppServices(AppServices());
    }

    void setProfile(DWORD connections, DWORD perSite, DWORD downloads) {
        m_manager.GetProfiles()[m_manager.GetTrafficMode()] = TrafficProfile{connections, perSite, downloads, kNoTrafficLimit};
    }

    // A waiting download of the address into "\Downloads\", added to the end of the list.
    CRefPtr add(const std::string& address, LONG maxSections = 1) {
        CRefPtr download = NewLoopbackDownload(address, m_groups, maxSections);
        EXPECT_TRUE(download) << address;
        if (download) m_manager.AddDownload(download, FALSE, FALSE);
        return download;
    }

    // Three paths of the server that fail every try (503, 429, 500), and /good.bin that serves good.
    static void routeBrokenAndGood(testsupport::FaultServer& server, const std::string& good) {
        for (const auto& [path, status] : {std::pair{"/busy", 503}, {"/later", 429}, {"/error", 500}})
            server.route(
                testsupport::FaultServer::Route(path, testsupport::FaultServer::Fault::Status).withStatus(status));
        server.route(testsupport::FaultServer::Route("/good.bin").withBody(good));
    }

    // Two downloads of each broken path, each trying again 3 s after a failure.
    std::vector<CRefPtr> addBroken(const testsupport::FaultServer& server) {
        std::vector<CRefPtr> added;
        for (const char* path : {"/busy", "/later", "/error", "/busy", "/later", "/error"}) {
            added.push_back(add(server.url(path)));
            EntryOf(added.back())->GetHandle()->GetDownload<vxD>()->GetOptions().dwRetryDelay = 3000;
        }
        return added;
    }

    bool allComplete() {
        for (const CRefPtr& download : m_manager.GetAllDownloads()) {
            CDownloadHandle* handle = EntryOf(download)->GetHandle();
            if (!handle->IsComplete() || handle->IsRunning()) return false;
        }
        return true;
    }

    // Queue passes, one whenever a job starts or ends, until every download is complete.
    bool runQueueUntilAllComplete() {
        m_manager.ProcessQueue();
        return m_tracker.waitFor(
            [this] {
                m_manager.ProcessQueue();
                return allComplete();
            },
            120s);
    }

    static std::vector<std::string> logLines(const CRefPtr& download) {
        std::vector<std::string> texts;
        EventEntry line;
        for (int i = 0; EntryOf(download)->m_log.CopyAt(i, line); ++i)
            texts.push_back(plat::toUtf8(plat::view(line.GetText() ? line.GetText() : u"")));
        return texts;
    }

    // Until every download is complete and the integrity checks have ended. The checks send to the view, so this
    // thread pumps while it waits.
    bool waitForCheckedCompletion() {
        const bool ended = testsupport::waitUntil(
            [this] { return allComplete() && m_manager.GetLiveThreadCount() == 0; }, 120s, DispatchPendingMessages);
        DispatchPendingMessages();
        return ended;
    }

    CString localPath(const CRefPtr& download) {
        CString path;
        EntryOf(download)->GetHandle()->GetLocalPath(path);
        return path;
    }

    // The most connections nginx was serving at the same moment. A section asks for its bytes in requests that
    // follow one another on its connection: the requests of one connection with less than kRequestGap between
    // them are one span. Two spans count as overlapping only by more than the log's millisecond rounding.
    static int maxConcurrentRequests(const std::vector<testsupport::AccessLogEntry>& log) {
        constexpr double kRequestGap = 0.02;
        std::map<uint64_t, std::vector<std::pair<double, double>>> byConnection;
        for (const auto& entry : log)
            byConnection[entry.connection].emplace_back(entry.endSeconds - entry.durationSeconds, entry.endSeconds);
        std::vector<std::pair<double, int>> edges;
        for (auto& [connection, requests] : byConnection) {
            std::sort(requests.begin(), requests.end());
            for (size_t i = 0; i < requests.size();) {
                const double first = requests[i].first;
                double last = requests[i].second;
                for (++i; i < requests.size() && requests[i].first - last < kRequestGap; ++i)
                    last = std::max(last, requests[i].second);
                const double start = first + 0.002;
                const double end = last - 0.002;
                if (end <= start) continue;
                edges.emplace_back(start, 1);
                edges.emplace_back(end, -1);
            }
        }
        std::sort(edges.begin(), edges.end());
        int current = 0, most = 0;
        for (const auto& [when, change] : edges) most = std::max(most, current += change);
        return most;
    }

    testsupport::TempDeviceRoot m_root;
    CGroupStore m_groups;
    CSiteList m_sites;
    RunTracker m_tracker{m_manager};  // outlives the manager, whose last events may still reach it
    CDownloadsManager m_manager;
};

}  // namespace manager_download_test
