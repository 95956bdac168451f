// The download manager driving the engine's real downloads against nginx on loopback: the queue pass's limits
// as the downloads run, a site's connection budget counted at the server, every file byte for byte, and logs
// that say nothing of the section adds a download declined.
#include "ManagerDownloadFixture.h"

#include "AppServices.h"
#include "ManagerUi.h"
#include "Md5.h"
#include "MessagePump.h"
#include "Settings.h"
#include "vxD.h"

#include "../../core/tests/MessageWindow.h"

#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/Text.h"

#include "testsupport/FaultServer.h"
#include "testsupport/NginxServer.h"
#include "testsupport/NumberedBytes.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace manager_download_test;
using testsupport::numberedBytes;

using namespace std::chrono_literals;

std::string md5Hex(const std::string& bytes, bool capitals) {
    vexo::Md5 hasher;
    hasher.update(bytes.data(), bytes.size());
    const char* digits = capitals ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    for (uint8_t byte : hasher.finish()) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

TEST_F(ManagerDownloadTest, ThirtyQueuedDownloadsRunWithinTheProfileAndArriveWhole) {
    struct Case {
        const char* name;
        DWORD profileDownloads;
        int files;
        int expectedCeiling;
    };
    const Case cases[] = {
        {"the profile's downloads", 6, 30, 6},
        {"never more than twenty", 40, 30, kMaxRunningDownloads},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_tracker.reset();
        testsupport::NginxOptions options;
        options.rateLimitBytesPerSecond = 256 * 1024;
        testsupport::NginxServer nginx(options);
        std::vector<std::string> contents;
        std::vector<CRefPtr> downloads;
        setProfile(60, 60, c.profileDownloads);
        for (int i = 0; i < c.files; ++i) {
            const std::string name = std::string(c.profileDownloads > 20 ? "w" : "n") + std::to_string(i) + ".bin";
            contents.push_back(numberedBytes(60000 + 1000 * static_cast<size_t>(i), static_cast<uint32_t>(i + 1)));
            nginx.writeFile(name, contents.back());
            downloads.push_back(add(nginx.url("/" + name)));
        }
        m_manager.ProcessQueue();
        ASSERT_TRUE(m_tracker.waitFor([this] { return allComplete(); }, 120s));
        EXPECT_LE(m_tracker.maxRunning(), c.expectedCeiling);
        EXPECT_GE(m_tracker.maxRunning(), 2);
        for (size_t i = 0; i < downloads.size(); ++i) {
            CString path;
            EntryOf(downloads[i])->GetHandle()->GetLocalPath(path);
            EXPECT_TRUE(readHostFile(path) == contents[i]) << "file " << i;
        }
        m_manager.DeleteDownloads(m_manager.GetAllDownloads(), FALSE, FALSE);
    }
}

// Downloads that only wait for their next try hold no slot: with every slot taken by servers that fail each try,
// a good download queued behind them, on the same server and on another, still runs and arrives whole.
TEST_F(ManagerDownloadTest, DownloadsWaitingToRetryLeaveTheirSlotsToTheQueue) {
    const std::string good = numberedBytes(50000, 7);
    testsupport::FaultServer broken;
    routeBrokenAndGood(broken, good);
    testsupport::NginxServer nginx;
    nginx.writeFile("other.bin", good);
    setProfile(40, 20, 3);
    addBroken(broken);
    const CRefPtr sameServer = add(broken.url("/good.bin"));
    const CRefPtr otherServer = add(nginx.url("/other.bin"));
    m_manager.ProcessQueue();
    const auto complete = [](const CRefPtr& download) {
        CDownloadHandle* handle = EntryOf(download)->GetHandle();
        return handle->IsComplete() && !handle->IsRunning();
    };
    // The broken ones retry for ever: without the slots they leave, the good ones would never start at all.
    ASSERT_TRUE(m_tracker.waitFor([&] { return complete(sameServer) && complete(otherServer); }, 60s));
    EXPECT_TRUE(readHostFile(localPath(sameServer)) == good);
    EXPECT_TRUE(readHostFile(localPath(otherServer)) == good);
}

// The same after a restart: the list kept six broken downloads that were retrying when the program ended; the next
// run starts them again, and a good download added then still runs and arrives whole beside them.
TEST_F(ManagerDownloadTest, AfterARestartBrokenDownloadsStillLeaveTheirSlotsToTheQueue) {
    const std::string good = numberedBytes(50000, 9);
    testsupport::FaultServer broken;
    routeBrokenAndGood(broken, good);
    // Room for all six before the restart; after it, three slots for seven downloads.
    setProfile(40, 20, 20);
    const std::vector<CRefPtr> failing = addBroken(broken);
    m_manager.ProcessQueue();
    ASSERT_TRUE(m_tracker.waitFor(
        [&] {
            return std::all_of(failing.begin(), failing.end(), [](const CRefPtr& download) {
                return EntryOf(download)->GetHandle()->IsWaitingToRetry();
            });
        },
        60s));
    // The program ends: its list is written as it stands, then its downloads stop.
    ASSERT_TRUE(m_manager.SaveAll());
    m_manager.SetAutoProcessing(FALSE);
    m_manager.StopAll(FALSE);
    for (const CRefPtr& download : failing) {
        CDownloadHandle* handle = EntryOf(download)->GetHandle();
        ASSERT_TRUE(m_tracker.waitFor([handle] { return !handle->IsRunning(); }, 30s));
    }

    CDownloadsManager next;
    next.SetCatalogue(&m_sites, &m_groups);
    next.LoadSettings();
    ASSERT_TRUE(next.LoadAll());
    ASSERT_EQ(next.GetCount(), 6);
    next.GetProfiles()[next.GetTrafficMode()] = TrafficProfile{40, 20, 3, kNoTrafficLimit};
    RunTracker tracker(next);
    next.SetEventCallback(&RunTracker::receive, &tracker);
    const CRefPtr added = NewLoopbackDownload(broken.url("/good.bin"), m_groups);
    ASSERT_TRUE(added);
    next.AddDownload(added, FALSE, FALSE);
    next.ProcessQueue();
    CDownloadHandle* handle = EntryOf(added)->GetHandle();
    const bool arrived = tracker.waitFor([&] { return handle->IsComplete() && !handle->IsRunning(); }, 60s);
    int retrying = 0;
    for (const CRefPtr& download : next.GetAllDownloads())
        retrying += download != added && EntryOf(download)->GetHandle()->IsRunning();
    next.SetAutoProcessing(FALSE);
    next.StopAll(FALSE);
    for (const CRefPtr& download : next.GetAllDownloads()) {
        CDownloadHandle* stopping = EntryOf(download)->GetHandle();
        tracker.waitFor([stopping] { return !stopping->IsRunning(); }, 30s);
    }
    next.SetEventCallback(nullptr, nullptr);
    next.Shutdown();
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(readHostFile(localPath(added)) == good);
    // The broken ones were started again by the restart's queue pass, and still retry.
    EXPECT_GE(retrying, 3);
}

TEST_F(ManagerDownloadTest, SiteBudgetOfTwoConnectionsHoldsAtTheServer) {
    testsupport::NginxOptions options;
    // nginx lets each request send its first second's bytes at once: slow enough that a file's later requests
    // last seconds.
    options.rateLimitBytesPerSecond = 256 * 1024;
    testsupport::NginxServer nginx(options);
    CSiteRecord site;
    site.m_strAddressMask = u"127.0.0.1";
    site.m_dwProtocols = kSiteHttp;
    site.m_nMaxConnections = 2;
    m_sites.AddSite(site);
    setProfile(40, 20, 20);
    std::vector<std::string> contents;
    std::vector<CRefPtr> downloads;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "big" + std::to_string(i) + ".bin";
        contents.push_back(numberedBytes(1200 * 1000, static_cast<uint32_t>(100 + i)));
        nginx.writeFile(name, contents.back());
        downloads.push_back(add(nginx.url("/" + name), 8));
    }
    // Downloads the budget held back are started again by later passes.
    ASSERT_TRUE(runQueueUntilAllComplete());
    for (size_t i = 0; i < downloads.size(); ++i) {
        CString path;
        EntryOf(downloads[i])->GetHandle()->GetLocalPath(path);
        EXPECT_TRUE(readHostFile(path) == contents[i]) << "file " << i;
    }
    const auto log = nginx.accessLog();
    ASSERT_FALSE(log.empty());
    // The budget was used in full and never exceeded.
    EXPECT_EQ(maxConcurrentRequests(log), 2);
}

TEST_F(ManagerDownloadTest, WrongDigestIsAMismatchAndTheFileNeverRuns) {
    testsupport::NginxServer nginx;
    const std::string tool = numberedBytes(300000, 7), other = numberedBytes(200000, 8);
    nginx.writeFile("tool.bin", tool);
    nginx.writeFile("other.bin", other);
    // The main view, which would run a file it is told to.
    std::vector<std::string> runs;
    MessageWindow view([&](UINT message, WPARAM code, LPARAM argument) {
        if (message == UM_VIEW_NOTIFY && code == NOTIFY_EXECUTE_FILE)
            runs.push_back(plat::toUtf8(plat::view(reinterpret_cast<LPCTSTR>(argument))));
        // A changed download comes with a reference for the receiver.
        if (message == UM_DOWNLOAD_CHANGED) reinterpret_cast<CDownloadEntry*>(argument)->Release();
    });
    ManagerUi ui;
    const HWND hwnd = view.hwnd();
    ui.mainView = [hwnd] { return hwnd; };
    SetManagerUi(ui);

    auto checked = [&](const std::string& name, const std::string& digest) {
        const CRefPtr download = add(nginx.url("/" + name), 4);
        DownloadOptions& options = EntryOf(download)->GetHandle()->GetDownload<vxD>()->GetOptions();
        options.bCheckHash = 1;
        options.wHashFunction = HASH_MD5;
        options.dwHashFailAction = HASH_FAIL_CONTINUE;
        options.strHashId.Assign(CString(plat::fromUtf8(digest).c_str()));
        options.dwFlags |= kOptionExecuteOnComplete | kOptionExecuteWithoutConfirm;
        return download;
    };
    const CRefPtr wrong = checked("tool.bin", md5Hex(other, false));
    const CRefPtr right = checked("other.bin", md5Hex(other, true));
    m_manager.ProcessQueue();
    ASSERT_TRUE(waitForCheckedCompletion());
    const auto wrongLines = logLines(wrong), rightLines = logLines(right);
    EXPECT_NE(std::find(wrongLines.begin(), wrongLines.end(), "Integrity Check Failed"), wrongLines.end());
    EXPECT_NE(std::find(rightLines.begin(), rightLines.end(), "Integrity Check Succeeded"), rightLines.end());
    // Only the verified file was handed to the view to run.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], plat::toUtf8(plat::view(localPath(right).GetString())));
    EXPECT_TRUE(readHostFile(localPath(wrong)) == tool);
    SetManagerUi(ManagerUi());
}

// The end of a download (where its digest check starts) runs on its job thread after the download stopped
// running. Until that thread has ended the manager counts it as live, so that nobody takes the manager for idle
// before the check has begun. What the manager says is read in the job's own end event.
TEST_F(ManagerDownloadTest, AJobThreadEndingItsDownloadCountsAsLive) {
    testsupport::NginxServer nginx;
    nginx.writeFile("f.bin", numberedBytes(100000, 9));
    struct AtJobEnd {
        CDownloadsManager* manager;
        RunTracker* tracker;
        std::atomic<bool> seen{false};
        std::atomic<bool> running{true};
        std::atomic<bool> complete{false};
        std::atomic<LONG> live{0};
        static int receive(void* subject, DWORD code, void* context) {
            auto* self = static_cast<AtJobEnd*>(context);
            if (code == MANAGER_JOB_ENDED && subject) {
                CDownloadHandle* handle = static_cast<CDownloadEntry*>(subject)->GetHandle();
                self->running = handle->IsRunning();
                self->complete = handle->IsComplete();
                self->live = self->manager->GetLiveThreadCount();
                self->seen = true;
            }
            return RunTracker::receive(subject, code, self->tracker);
        }
    } atJobEnd{&m_manager, &m_tracker};
    m_manager.SetEventCallback(&AtJobEnd::receive, &atJobEnd);
    add(nginx.url("/f.bin"));
    m_manager.ProcessQueue();
    ASSERT_TRUE(m_tracker.waitFor([&] { return atJobEnd.seen.load() && allComplete(); }, 120s));
    EXPECT_TRUE(atJobEnd.complete.load());
    EXPECT_FALSE(atJobEnd.running.load());
    EXPECT_GE(atJobEnd.live.load(), 1);
    ASSERT_TRUE(m_tracker.waitFor([&] { return m_manager.GetLiveThreadCount() == 0; }, 30s));
    m_manager.SetEventCallback(&RunTracker::receive, &m_tracker);
}

// A download deleted while its job thread is still handling its end inside the manager (it no longer counts as
// running): the manager's shutdown waits for that thread, which would otherwise go on in a manager that is gone.
TEST_F(ManagerDownloadTest, ShutdownWaitsForTheEndingJobThreadOfADeletedDownload) {
    testsupport::NginxServer nginx;
    nginx.writeFile("f.bin", numberedBytes(100000, 9));
    struct HeldAtJobEnd {
        RunTracker* tracker;
        std::mutex lock{};
        std::condition_variable changed{};
        bool inside = false;    // under lock
        bool released = false;  // under lock
        static int receive(void* subject, DWORD code, void* context) {
            auto* self = static_cast<HeldAtJobEnd*>(context);
            if (code == MANAGER_JOB_ENDED && subject) {
                std::unique_lock<std::mutex> hold(self->lock);
                self->inside = true;
                self->changed.notify_all();
                self->changed.wait(hold, [self] { return self->released; });
            }
            return RunTracker::receive(subject, code, self->tracker);
        }
        bool waitInside() {
            std::unique_lock<std::mutex> hold(lock);
            return changed.wait_for(hold, 120s, [this] { return inside; });
        }
        void release() {
            std::lock_guard<std::mutex> hold(lock);
            released = true;
            changed.notify_all();
        }
    } held{&m_tracker};
    m_manager.SetEventCallback(&HeldAtJobEnd::receive, &held);
    add(nginx.url("/f.bin"));
    m_manager.ProcessQueue();
    ASSERT_TRUE(held.waitInside());
    m_manager.DeleteDownloads(m_manager.GetAllDownloads(), FALSE, FALSE);
    auto shutdown = std::async(std::launch::async, [this] { m_manager.Shutdown(); });
    // A manager that takes the deleted download's thread for gone is shut down at once.
    EXPECT_EQ(shutdown.wait_for(2s), std::future_status::timeout) << "the shutdown left a job thread inside";
    held.release();
    ASSERT_TRUE(testsupport::ready(shutdown)) << "the shutdown never ended";
    shutdown.get();
    m_manager.SetEventCallback(&RunTracker::receive, &m_tracker);
}

TEST_F(ManagerDownloadTest, DeletingWithFilesRemovesExactlyThoseFiles) {
    testsupport::NginxServer nginx;
    std::vector<CRefPtr> downloads;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "part" + std::to_string(i) + ".bin";
        nginx.writeFile(name, numberedBytes(150000, static_cast<uint32_t>(50 + i)));
        downloads.push_back(add(nginx.url("/" + name)));
    }
    m_manager.ProcessQueue();
    ASSERT_TRUE(m_tracker.waitFor([this] { return allComplete(); }, 120s));
    std::vector<CString> paths;
    for (const CRefPtr& download : downloads) paths.push_back(localPath(download));
    ASSERT_EQ(m_manager.DeleteDownloads(DownloadSet{downloads[0], downloads[2], downloads[3]}, FALSE, TRUE), 3);
    for (int i : {0, 2, 3}) EXPECT_FALSE(hostFileExists(paths[static_cast<size_t>(i)])) << i;
    for (int i : {1, 4}) EXPECT_TRUE(hostFileExists(paths[static_cast<size_t>(i)])) << i;
    EXPECT_EQ(m_manager.GetCount(), 2);
}

TEST_F(ManagerDownloadTest, FinishedMetalinkDocumentIsReplacedByTheFileItNames) {
    testsupport::NginxServer nginx;
    const std::string image = numberedBytes(250000, 77);
    nginx.writeFile("pub/image.bin", image);
    // The first address names a folder and is refused; the second is taken; the third becomes a mirror.
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metalink version=\"3.0\">"
        "<description>Disk image</description><files><file name=\"../image.bin\"><verification>"
        "<hash type=\"md5\">" + md5Hex(image, false) + "</hash></verification><resources>"
        "<url type=\"ftp\">ftp://127.0.0.1:1/pub/</url>"
        "<url type=\"http\">" + nginx.url("/pub/image.bin") + "</url>"
        "<url type=\"http\">" + nginx.url("/mirror/image.bin") + "</url>"
        "</resources></file></files></metalink>\n";
    nginx.writeFile("list.metalink", document);
    const CRefPtr download = add(nginx.url("/list.metalink"));
    m_manager.ProcessQueue();
    // The document completes, then the file it names: two jobs end.
    ASSERT_TRUE(m_tracker.waitFor(
        [&] {
            CDownloadHandle* handle = EntryOf(download)->GetHandle();
            CString path;
            handle->GetLocalPath(path);
            return handle->IsComplete() && !handle->IsRunning() && path == CString(u"\\Downloads\\image.bin");
        },
        120s));
    EXPECT_TRUE(readHostFile(u"\\Downloads\\image.bin") == image);
    EXPECT_FALSE(hostFileExists(u"\\Downloads\\list.metalink"));
    vxD* job = EntryOf(download)->GetHandle()->GetDownload<vxD>();
    EXPECT_EQ(job->GetEngine()->GetMirrorCount(), 1);
    EXPECT_EQ(job->GetOptions().wHashFunction, HASH_MD5);
    EXPECT_EQ(plat::toUtf8(job->GetOptions().strHashId.ToCString().str()), md5Hex(image, false));
    EXPECT_EQ(plat::toUtf8(EntryOf(download)->GetComment().str()), "Disk image");
}

namespace {

std::string metalinkNaming(const std::string& name, const std::string& address) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metalink version=\"3.0\"><files><file name=\"" + name +
           "\"><resources><url type=\"http\">" + address + "</url></resources></file></files></metalink>\n";
}

}  // namespace

// Metalink documents that lead back to one before them end the download with their reason after the first repeat,
// instead of being fetched again and again.
TEST_F(ManagerDownloadTest, AMetalinkThatLeadsBackToItselfFailsAtTheFirstRepeat) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> documents;  // path, the path its document names
    };
    const Case cases[] = {
        {"itself", {{"/self.metalink", "/self.metalink"}}},
        {"through another", {{"/a.metalink", "/b.metalink"}, {"/b.metalink", "/a.metalink"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::FaultServer server;
        for (const auto& [path, target] : c.documents)
            server.route(testsupport::FaultServer::Route(path).withBody(
                metalinkNaming(target.substr(1), server.url(target))));
        const CRefPtr download = add(server.url(c.documents.front().first));
        m_manager.ProcessQueue();
        CDownloadHandle* handle = EntryOf(download)->GetHandle();
        ASSERT_TRUE(m_tracker.waitFor(
            [&] { return !handle->IsRunning() && handle->GetLastFailure() == INET_METALINK_LOOP; }, 60s))
            << server.requests().size() << " requests";
        EXPECT_EQ(server.requests().size(), c.documents.size());
        EXPECT_FALSE(handle->IsComplete());
        // The row shows no size: the last document's is not the file's.
        EXPECT_EQ(handle->GetKnownTotalSize(), ~0ULL);
        EXPECT_EQ(handle->GetDownloadedBytes(), 0u);
        ASSERT_EQ(m_manager.DeleteDownloads(DownloadSet{download}, FALSE, TRUE), 1);
    }
}

// A metalink's digest is checked against the finished file; a file that does not match fails the check with its
// reason instead of passing as complete.
TEST_F(ManagerDownloadTest, AMetalinksDigestIsCheckedAgainstTheFinishedFile) {
    testsupport::NginxServer nginx;
    const std::string image = numberedBytes(120000, 79);
    nginx.writeFile("image.bin", image);
    struct Case {
        const char* name;
        std::string hash;  // the document's <hash> element
        const char* line;
        const char* skipped = "";  // the line that says a digest was left out
    };
    const Case cases[] = {
        {"matching md5", "<hash type=\"md5\">" + md5Hex(image, true) + "</hash>", "Integrity Check Succeeded"},
        {"another file's md5", "<hash type=\"md5\">" + md5Hex("other", false) + "</hash>", "Integrity Check Failed"},
        // A malformed stronger digest is left out, and the weaker one is checked.
        {"a sha-256 one digit short beside a matching md5",
         "<hash type=\"sha-256\">" + std::string(63, 'a') + "</hash><hash type=\"md5\">" + md5Hex(image, false) +
             "</hash>",
         "Integrity Check Succeeded", "The metalink's sha-256 digest is malformed: not used"},
        {"a sha-256 that is no hex beside a matching md5",
         "<hash type=\"sha-256\">" + std::string(64, 'z') + "</hash><hash type=\"md5\">" + md5Hex(image, false) +
             "</hash>",
         "Integrity Check Succeeded", "The metalink's sha-256 digest is malformed: not used"},
        {"only a digest of an unknown type", "<hash type=\"whirlpool\">" + std::string(128, 'a') + "</hash>",
         "Integrity not checked: the metalink gives no digest of a known type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string document =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metalink version=\"3.0\"><files><file name=\"image.bin\">"
            "<verification>" + c.hash + "</verification><resources><url type=\"http\">" + nginx.url("/image.bin") +
            "</url></resources></file></files></metalink>\n";
        nginx.writeFile("list.metalink", document);
        const CRefPtr download = add(nginx.url("/list.metalink"));
        EntryOf(download)->GetHandle()->GetDownload<vxD>()->GetOptions().dwHashFailAction = HASH_FAIL_CONTINUE;
        m_manager.ProcessQueue();
        ASSERT_TRUE(m_tracker.waitFor([&] { return localPath(download) == CString(u"\\Downloads\\image.bin"); }, 60s));
        ASSERT_TRUE(waitForCheckedCompletion());
        const std::vector<std::string> lines = logLines(download);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
        if (*c.skipped) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.skipped), lines.end());
        }
        // The detail's mark of a file nothing could check goes with the log's line.
        const bool unchecked = std::string(c.line).rfind("Integrity not checked", 0) == 0;
        EXPECT_EQ(EntryOf(download)->HasFlag(kEntryDigestNotChecked), unchecked);
        ASSERT_EQ(m_manager.DeleteDownloads(DownloadSet{download}, FALSE, TRUE), 1);
    }
}

// A finished download's log says nothing of the section adds the download declined on its way.
TEST_F(ManagerDownloadTest, AFinishedDownloadsLogHasNoCancelledLine) {
    testsupport::NginxOptions options;
    options.rateLimitBytesPerSecond = 2 * 1024 * 1024;
    testsupport::NginxServer nginx(options);
    setProfile(40, 20, 20);
    std::vector<CRefPtr> downloads;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "sections" + std::to_string(i) + ".bin";
        nginx.writeFile(name, numberedBytes(1500 * 1000, static_cast<uint32_t>(200 + i)));
        downloads.push_back(add(nginx.url("/" + name), 8));
    }
    ASSERT_TRUE(runQueueUntilAllComplete());
    for (const CRefPtr& download : downloads) {
        CEventEntryList& log = EntryOf(download)->m_log;
        log.Lock();
        for (int i = 0; i < log.GetCount(); ++i) {
            const LPCWSTR text = log.GetAt(i)->value.GetText();
            EXPECT_FALSE(text && CString(text) == u"Cancelled") << "line " << i << " of " << log.GetCount();
        }
        log.Unlock();
    }
}

}  // namespace
