// The main view's start-up of the data side and the Exit command: loading, saving, the bounded wait for running
// downloads and the wake-up notification.
#include "RunningVexo.h"

#include "CommandIds.h"
#include "DownloadEntry.h"
#include "DownloadGroups.h"
#include "DownloadsManager.h"
#include "DownloadOptions.h"
#include "History.h"
#include "ManagerUi.h"
#include "SaveHealth.h"
#include "ScheduleTask.h"
#include "Sites.h"
#include "vxD.h"

#include "plat/DeviceRoot.h"
#include "plat/FileFaults.h"
#include "plat/Ipc.h"
#include "plat/Module.h"
#include "plat/Registry.h"
#include "plat/Text.h"
#include "plat/Tick.h"
#include "plat/Time.h"
#include "plat/UserNotify.h"
#include "testsupport/NginxServer.h"

#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kDataFiles[] = {"grps.dat", "downloads.sav", "vxScheduler.dat", "sites.dat"};

ULONGLONG localTimeIn(int minutes) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    FILETIME time{};
    SystemTimeToFileTime(&now, &time);
    const ULONGLONG ticks = (ULONGLONG(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return ticks + ULONGLONG(minutes) * 60 * 10000000ULL;
}

void addTimedTask(CScheduler& scheduler, ULONGLONG nextRun) {
    ScheduleTask task;
    task.dwAction = TASK_START_ALL;
    task.dwOccurrence = OCCURS_ONCE;
    task.dwFlags = TASK_ACTIVE;
    task.nextRun = nextRun;
    scheduler.AddTask(task);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Archive texts may be stored one byte or two bytes a character.
bool holdsText(const std::string& bytes, const std::string& text) {
    std::string wide;
    for (char c : text) wide += std::string{c, '\0'};
    return bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos;
}

// A download of the address into "\Downloads", added to the manager and started by its queue.
CRefPtr queueDownload(const std::string& url) {
    CRefPtr download;
    CreateNewDownload(download);
    vxD* job = EntryOf(download)->GetHandle()->GetDownload<vxD>();
    EXPECT_EQ(job->SetUrl(CString(plat::fromUtf8(url).c_str()), FALSE), INET_SUCCESS);
    job->GetSource().dwAccessType = ACCESS_DIRECT;
    job->GetOptions().strLocalPath.Assign(u"\\Downloads\\");
    job->GetOptions().dwIfExists = IF_EXISTS_OVERWRITE;
    EntryOf(download)->m_dwWaiting.store(1);
    g_DownloadsManager.AddDownload(download, FALSE, FALSE);
    g_DownloadsManager.ProcessQueue();
    return download;
}

}  // namespace

class ViewLifecycle : public RunningVexo {};

TEST_F(ViewLifecycle, FirstStartWithAnEmptyDataFolderShowsNothingAndExitWritesTheDataFiles) {
    start();
    EXPECT_TRUE(plat::MessageBoxResponder::calls().empty());
    EXPECT_EQ(g_DownloadsManager.GetCount(), 0);
    exitVexo();
    for (const char* name : kDataFiles) EXPECT_TRUE(fs::exists(dataFolder() / name)) << name;
}

TEST_F(ViewLifecycle, DamagedFilesAreToldInOneMessageAndWhatWasReadIsKept) {
    fs::create_directories(dataFolder());
    {
        // A file with one task and an empty log, whose log then claims five lines it does not have.
        CScheduler scheduler;
        CEventList log;
        addTimedTask(scheduler, localTimeIn(120));
        ASSERT_TRUE(SaveSchedulerFile(scheduler, log, u"\\Program Files\\Vexo\\Data\\vxScheduler.dat"));
        std::fstream file(dataFolder() / "vxScheduler.dat", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(-4, std::ios::end);
        const char five[4] = {5, 0, 0, 0};
        file.write(five, 4);
    }
    {
        // Two sites, the file cut inside the second.
        CSiteList sites;
        for (LPCTSTR mask : {u"first.example", u"second.example"}) {
            CSiteRecord site;
            site.m_strAddressMask = mask;
            site.m_dwProtocols = kSiteHttp;
            sites.AddSite(site);
        }
        ASSERT_TRUE(sites.SaveToFile(u"\\Program Files\\Vexo\\Data\\sites.dat"));
        fs::resize_file(dataFolder() / "sites.dat", fs::file_size(dataFolder() / "sites.dat") - 10);
    }
    const std::string damagedSites = readFile(dataFolder() / "sites.dat");
    {
        // Both histories whole, then one byte more.
        CHistoryList urls(TRUE);
        CHistoryList folders;
        urls.Add(u"http://kept.example/a");
        ASSERT_TRUE(SaveHistoryFile(u"\\Program Files\\Vexo\\Data\\history.dat", urls, folders));
        std::ofstream(dataFolder() / "history.dat", std::ios::binary | std::ios::app) << 'x';
    }
    start();
    const auto calls = plat::MessageBoxResponder::calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(plat::toUtf8(calls[0].text),
              "These files of Vexo were damaged: history.dat, vxScheduler.dat, sites.dat. What could be read of them "
              "was kept, and each damaged file is kept beside it under its own name followed by .damaged (the first "
              "copy and the last four).");
    EXPECT_EQ(view->m_Scheduler.GetTaskCount(), 1);
    ASSERT_EQ(g_SiteList.GetCount(), 1);
    EXPECT_EQ(plat::toUtf8(plat::view(g_SiteList.GetSite(0)->m_strAddressMask.GetString())), "first.example");
    ASSERT_EQ(g_UrlHistory.GetCount(), 1);
    EXPECT_EQ(readFile(dataFolder() / "sites.dat.damaged"), damagedSites);
    for (const char* kept : {"vxScheduler.dat.damaged", "history.dat.damaged"}) EXPECT_TRUE(fs::exists(dataFolder() / kept));
}

// A file the disk will not give up at start is told as unreadable, not damaged, and the exit leaves it as it was.
TEST_F(ViewLifecycle, AFileThatCannotBeReadIsToldAsSuchAndTheExitLeavesItAsItWas) {
    fs::create_directories(dataFolder());
    {
        CSiteList sites;
        CSiteRecord site;
        site.m_strAddressMask = u"kept.example";
        site.m_dwProtocols = kSiteHttp;
        sites.AddSite(site);
        ASSERT_TRUE(sites.SaveToFile(u"\\Program Files\\Vexo\\Data\\sites.dat"));
    }
    const std::string before = readFile(dataFolder() / "sites.dat");
    plat::failFileCallsFromForTesting(dataFolder() / "sites.dat", plat::kFileCallRead, 0, ERROR_READ_FAULT);
    start();
    plat::stopFileFaultsForTesting();
    const auto calls = plat::MessageBoxResponder::calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(plat::toUtf8(calls[0].text),
              "These files of Vexo could not be read: sites.dat. They are left as they are, and Vexo writes none of "
              "them until it can read them: what you change in them now is not saved. Check the storage card and "
              "start Vexo again.");
    exitVexo();
    EXPECT_EQ(readFile(dataFolder() / "sites.dat"), before);
    EXPECT_FALSE(fs::exists(dataFolder() / "sites.dat.damaged"));
}

// The data folder a link the device does not follow: the start gives that reason and names no file.
TEST_F(ViewLifecycle, ADataFolderOutOfReachIsToldAtStart) {
    fs::create_directories(dataFolder().parent_path());
    fs::create_directories(root.scratch() / "elsewhere");
    fs::create_directory_symlink(root.scratch() / "elsewhere", dataFolder());
    start();
    const auto calls = plat::MessageBoxResponder::calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(plat::toUtf8(calls[0].text),
              "Vexo's data folder (\\Program Files\\Vexo\\Data) cannot be reached: it is a link to a place outside the "
              "device, or to nothing. Vexo read none of its data and writes nothing there until it is started again, "
              "so that nothing kept there is replaced: what you change now is not saved. Repair the folder and start "
              "Vexo again.");
    exitVexo();
    EXPECT_TRUE(fs::is_empty(root.scratch() / "elsewhere"));
}

TEST_F(ViewLifecycle, ASecondStartInOneProcessReachesNoViewOfTheFirst) {
    start();
    exitVexo();
    // With download records off, the next start clears them and says so to whoever listens for the manager's events.
    g_Settings.DRecords.bDRUse = 0;
    g_Settings.Save();
    start();
    ASSERT_EQ(g_Settings.DRecords.bDRUse.load(), 0u);
    EXPECT_EQ(g_DownloadsManager.GetCount(), 0);
    exitVexo();
}

// The registry's files (its database and the database's log) as they are now.
std::map<std::string, std::string> registryFiles() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(plat::runtimeFolder()))
        if (entry.path().filename().string().rfind("registry.db", 0) == 0)
            files[entry.path().filename().string()] = readFile(entry.path());
    return files;
}

// On flash every write wears: an Exit with no setting changed since the start leaves the registry as it was.
TEST_F(ViewLifecycle, AnExitWithNothingChangedWritesNothingToTheRegistry) {
    start();
    exitVexo();
    ResetSettings();
    g_Settings.strApplicationPath = u"\\Program Files\\Vexo";
    start();
    ASSERT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    const auto before = registryFiles();
    ASSERT_FALSE(before.empty());
    exitVexo();
    ASSERT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_TRUE(registryFiles() == before) << "the Exit wrote to the registry";
    // A setting changed while running is what the next Exit writes.
    start();
    g_Settings.Internet.dwTimeOut = 12345;
    exitVexo();
    EXPECT_EQ(ReadRegDword(u"Internet", u"dwTimeOut", 0), 12345u);
}

// The first exit turned the manager's queue pass off; the second start turns it on again, so what is queued runs.
TEST_F(ViewLifecycle, ASecondStartInOneProcessStartsAQueuedDownload) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxServer nginx;
    nginx.writeFile("small.bin", std::string(4096, 'q'));
    start();
    exitVexo();
    start();
    const CRefPtr download = queueDownload(nginx.url("/small.bin"));
    CDownloadHandle* handle = EntryOf(download)->GetHandle();
    EXPECT_TRUE(pumpUntil([&] { return handle->IsComplete() != FALSE; })) << "the queued download never started";
    exitVexo();
}

// With the wake-up setting on and off; each start remakes the program's global objects, as a real start does.
class WakeUpAtExit : public RunningVexo, public ::testing::WithParamInterface<bool> {};

TEST_P(WakeUpAtExit, ArmsOneWakeUpForTheEarliestTaskOnlyWhenTheSettingIsOn) {
    {
        const bool allowed = GetParam();
        start();
        g_Settings.General.bAllowScheduledWakeup = allowed ? 1 : 0;
        const ULONGLONG earliest = localTimeIn(120);
        addTimedTask(view->m_Scheduler, localTimeIn(180));
        addTimedTask(view->m_Scheduler, earliest);
        exitVexo();

        const auto notifications = plat::listUserNotificationsForTesting();
        if (!allowed) {
            EXPECT_TRUE(notifications.empty());
            return;
        }
        ASSERT_EQ(notifications.size(), 1u);
        WCHAR program[MAX_PATH] = {};
        GetModuleFileName(nullptr, program, MAX_PATH);
        EXPECT_EQ(notifications[0].application, plat::wstring(program));
        EXPECT_TRUE(notifications[0].arguments.empty());
        FILETIME at{};
        SystemTimeToFileTime(&notifications[0].start, &at);
        const ULONGLONG ticks = (ULONGLONG(at.dwHighDateTime) << 32) | at.dwLowDateTime;
        EXPECT_LT(ticks > earliest ? ticks - earliest : earliest - ticks, 60 * 10000000ULL);
    }
}

INSTANTIATE_TEST_SUITE_P(Setting, WakeUpAtExit, ::testing::Bool());

TEST_F(ViewLifecycle, StartClearsOnlyTheFirstOwnNotification) {
    WCHAR program[MAX_PATH] = {};
    GetModuleFileName(nullptr, program, MAX_PATH);
    SYSTEMTIME soon{};
    GetLocalTime(&soon);
    soon.wYear = static_cast<WORD>(soon.wYear + 1);
    CE_NOTIFICATION_TRIGGER trigger{};
    trigger.dwSize = sizeof trigger;
    trigger.dwType = CNT_TIME;
    trigger.lpszApplication = program;
    trigger.stStartTime = soon;
    ASSERT_NE(CeSetUserNotificationEx(nullptr, &trigger, nullptr), nullptr);
    ASSERT_NE(CeSetUserNotificationEx(nullptr, &trigger, nullptr), nullptr);
    start();
    EXPECT_EQ(plat::listUserNotificationsForTesting().size(), 1u);
}

TEST_F(ViewLifecycle, ExitWaitsForARunningDownloadThenSavesInOrder) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxOptions options;
    options.rateLimitBytesPerSecond = 64 * 1024;  // long enough to be running when Exit comes
    testsupport::NginxServer nginx(options);
    nginx.writeFile("big.bin", std::string(8 * 1024 * 1024, 'v'));

    start();
    g_Settings.General.bDebug = 1;
    g_Settings.General.bGenerateLog = 1;
    const CRefPtr download = queueDownload(nginx.url("/big.bin"));
    CDownloadHandle* handle = EntryOf(download)->GetHandle();
    ASSERT_TRUE(pumpUntil([&] { return handle->IsRunning() && handle->GetDownloadedBytes() > 0; }));

    view->OnExit();
    EXPECT_FALSE(handle->IsRunning()) << "Exit returned before the download stopped";
    EXPECT_FALSE(handle->IsComplete());
    ASSERT_TRUE(pumpUntil([] { return theApp.m_pMainWnd == nullptr; }));

    const std::string log = logText();
    size_t at = 0;
    for (const char* line : {"Normal Exit...", "closing downloads", "try...", "saving all"}) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " missing or out of order in:\n" << log;
        at = found;
    }
    for (const char* name : kDataFiles) EXPECT_TRUE(fs::exists(dataFolder() / name)) << name;
    EXPECT_TRUE(holdsText(readFile(dataFolder() / "downloads.sav"), "big.bin"))
        << "the running download is in the saved list";
}

// However the program ends (its loop ended by a quit message or a close, or its frame destroyed), the data side
// ends as Exit ends it, before the view goes: the running download stops, then everything is saved.
TEST_F(ViewLifecycle, EveryEndOfTheProgramStopsTheDownloadsThenSaves) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxOptions options;
    options.rateLimitBytesPerSecond = 64 * 1024;
    testsupport::NginxServer nginx(options);
    struct Road {
        const char* name;
        std::function<void(CMainFrame&)> end;
    };
    const Road roads[] = {
        {"a quit message ends the loop", [](CMainFrame&) {
             PostQuitMessage(0);
             theApp.Run();
         }},
        {"a close ends the loop", [](CMainFrame& frame) {
             frame.PostMessage(WM_CLOSE);
             theApp.Run();
         }},
        {"the frame is destroyed", [](CMainFrame& frame) { frame.DestroyWindow(); }},
    };
    int file = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const std::string name = "big" + std::to_string(++file) + ".bin";
        nginx.writeFile(name, std::string(8 * 1024 * 1024, 'v'));
        start();
        g_Settings.General.bDebug = 1;
        g_Settings.General.bGenerateLog = 1;
        const CRefPtr download = queueDownload(nginx.url("/" + name));
        CDownloadHandle* handle = EntryOf(download)->GetHandle();
        ASSERT_TRUE(pumpUntil([&] { return handle->IsRunning() && handle->GetDownloadedBytes() > 0; }));
        const size_t logBefore = logText().size();

        road.end(*frame);
        frame = nullptr;
        view = nullptr;
        EXPECT_EQ(theApp.m_pMainWnd, nullptr) << "the frame outlived the end";
        EXPECT_FALSE(handle->IsRunning()) << "the download runs on";
        const std::string log = logText().substr(logBefore);
        const size_t stopped = log.find("closing downloads"), saving = log.find("saving all");
        EXPECT_TRUE(stopped != std::string::npos && saving != std::string::npos && stopped < saving) << log;
        EXPECT_TRUE(holdsText(readFile(dataFolder() / "downloads.sav"), name)) << "the download is not in the list";
    }
}

// A job thread ends after the exit's last look at the messages (its download stopped running before its end was
// handled) and posts the download's change with a reference for the receiver; a start task's event does the same
// through the main window. The windows go before either is handled: each reference comes back all the same, or the
// download and its job are never freed.
TEST_F(ViewLifecycle, ADownloadMessagePostedAfterTheExitsLastPumpGivesBackItsReferenceWhenTheWindowsGo) {
    struct Case {
        const char* what;
        bool toFrame;
        UINT message;
        WPARAM code;
    };
    const Case cases[] = {
        {"a change posted to the view", false, UM_DOWNLOAD_CHANGED, 0},
        {"a change posted to the frame", true, UM_DOWNLOAD_CHANGED, 0},
        {"a scheduler event posted to the frame", true, UM_VIEW_NOTIFY, NOTIFY_DOWNLOAD_EVENT},
        {"a scheduler event posted to the view", false, UM_VIEW_NOTIFY, NOTIFY_DOWNLOAD_EVENT},
    };
    start();
    std::vector<CRefPtr> downloads(std::size(cases));
    std::vector<LONG> before;
    for (CRefPtr& download : downloads) {
        CreateNewDownload(download);
        before.push_back(EntryOf(download)->GetRefCount());
    }
    view->ShutDown();
    for (size_t i = 0; i < std::size(cases); ++i) {
        CDownloadEntry* entry = EntryOf(downloads[i]);
        entry->AddRef();  // the receiver's, as the sender posts it
        const HWND window = cases[i].toFrame ? frame->m_hWnd : view->m_hWnd;
        ASSERT_TRUE(PostMessage(window, cases[i].message, cases[i].code, reinterpret_cast<LPARAM>(entry)))
            << cases[i].what;
    }
    frame->DestroyWindow();
    frame = nullptr;
    view = nullptr;
    DispatchPendingMessages();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(EntryOf(downloads[i])->GetRefCount(), before[i]) << cases[i].what << " kept its download";
}

// The view's one-second timer runs while something downloads and stops once nothing does: an idle view sleeps.
// The Home page's status header (large-row mode) shows no speed once the last download stopped.
TEST_F(ViewLifecycle, SpeedsAreRefreshedEachSecondOnlyWhileADownloadRuns) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxOptions options;
    options.rateLimitBytesPerSecond = 64 * 1024;
    testsupport::NginxServer nginx(options);
    nginx.writeFile("big.bin", std::string(8 * 1024 * 1024, 'v'));

    start();
    ASSERT_TRUE(pumpUntil([&] { return !view->IsRefreshingSpeeds() && repaintDone(); }))
        << "an idle view keeps its timer";
    const RECT header = view->m_PageHost.GetHeaderRect();
    view->m_PageHost.OnTap((header.left + header.right) / 2, (header.top + header.bottom) / 2, 0);
    ASSERT_TRUE(view->m_PageHost.IsLargeRowMode());
    const CRefPtr download = queueDownload(nginx.url("/big.bin"));
    CDownloadHandle* handle = EntryOf(download)->GetHandle();
    ASSERT_TRUE(pumpUntil([&] { return view->IsRefreshingSpeeds() && view->m_nTotalSpeed > 0; }))
        << "the speed of a running download is not shown";
    handle->Stop();
    ASSERT_TRUE(pumpUntil([&] { return !handle->IsRunning() && !view->IsRefreshingSpeeds() && repaintDone(); }));
    EXPECT_EQ(view->m_nTotalSpeed, 0);
    const plat::gfx::Surface shown = screenOf(view->m_hWnd);
    const plat::gfx::Surface whole = wholeNewPaint(view->m_hWnd);
    EXPECT_TRUE(samePixels(shown, whole)) << "the status header still shows a speed";
    exitVexo();
}

TEST_F(ViewLifecycle, AFailedSaveIsLoggedReportedAndKeepsTheOtherFiles) {
    start();
    g_Settings.General.bGenerateLog = 1;
    // Nothing can be renamed over a folder.
    fs::create_directories(dataFolder() / "sites.dat" / "in the way");
    EXPECT_FALSE(view->SaveAll());
    EXPECT_NE(logText().find("Saving the sites data failed"), std::string::npos);
    for (const char* name : {"grps.dat", "downloads.sav", "vxScheduler.dat"})
        EXPECT_TRUE(fs::exists(dataFolder() / name)) << name;
    EXPECT_TRUE(fs::is_directory(dataFolder() / "sites.dat"));
}

TEST_F(ViewLifecycle, AnAddedDownloadIsSavedAtOnceAndAnExitThatCannotSaveSaysSo) {
    start();
    g_Settings.General.bGenerateLog = 1;
    CRefPtr download;
    CreateNewDownload(download);
    vxD* job = EntryOf(download)->GetHandle()->GetDownload<vxD>();
    ASSERT_EQ(job->SetUrl(u"http://127.0.0.1:9/kept-report.bin", FALSE), INET_SUCCESS);
    g_DownloadsManager.AddDownload(download, FALSE, FALSE);
    // Written by the saver, long before any exit or auto-save: in the list file or in the journal that continues it.
    ASSERT_TRUE(pumpUntil([&] {
        return holdsText(readFile(dataFolder() / "downloads.sav") + readFile(dataFolder() / "downloads.jnl"),
                         "kept-report.bin");
    }));

    // The disk refuses every later write of the list: a folder holds the temporary file's name. A change makes the
    // exit write the list whole (an exit with nothing changed writes nothing).
    fs::create_directories(dataFolder() / "downloads.sav.tmp" / "in the way");
    EntryOf(download)->SetComment(u"changed before the exit");
    g_DownloadsManager.RequestSave(download);
    exitVexo();
    const auto calls = plat::MessageBoxResponder::calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(plat::toUtf8(calls[0].text).find("could not be saved"), std::string::npos);
    EXPECT_NE(logText().find("Saving the downloads data failed"), std::string::npos);

    fs::remove_all(dataFolder() / "downloads.sav.tmp");
    start();
    ASSERT_EQ(g_DownloadsManager.GetCount(), 1);
    CString address;
    EntryOf(g_DownloadsManager.GetDownload(0))->GetHandle()->GetUrl(address, FALSE);
    EXPECT_EQ(plat::toUtf8(address.GetString()), "http://127.0.0.1:9/kept-report.bin");
    exitVexo();
}

// An exit whose save fails asks whether to try again, naming the data folder: answered "Retry" once there is room,
// the whole list is written; answered "Cancel", Vexo exits and what the journal already held is still listed, and
// so is what the exit's own save could put there (the records of the downloads it stopped, as they are now).
TEST_F(ViewLifecycle, AnExitThatCannotSaveOffersToTryAgainAndNeverUndoesWhatWasWritten) {
    for (const bool retry : {true, false}) {
        SCOPED_TRACE(retry ? "answered Retry after making room" : "answered Cancel");
        fs::remove_all(dataFolder());
        start();
        const CRefPtr first = queueDownload("http://127.0.0.1:9/first.bin");
        ASSERT_TRUE(g_DownloadsManager.FlushSaves());
        // The whole list can no longer be written: a folder holds its temporary file's name.
        const fs::path blocked = dataFolder() / "downloads.sav.tmp";
        fs::create_directories(blocked / "in the way");
        queueDownload("http://127.0.0.1:9/appended.bin");  // appended to the journal
        ASSERT_TRUE(pumpUntil([&] { return holdsText(readFile(dataFolder() / "downloads.jnl"), "appended.bin"); }));
        // A change no one named needs the whole list, which cannot be written.
        EntryOf(first)->SetComment(u"changed while full");
        g_DownloadsManager.RequestSave();
        ASSERT_TRUE(pumpUntil([] { return IsSaveBehind(kSavedDownloads); }));

        std::vector<std::string> asked;
        plat::MessageBoxResponder::install([&](const plat::MessageBoxCall& call) {
            if ((call.type & 0xFu) != MB_RETRYCANCEL) return plat::messageBoxDefaultButton(call.type);
            asked.push_back(plat::toUtf8(call.text));
            if (!retry) return IDCANCEL;
            fs::remove_all(blocked);
            return IDRETRY;
        });
        exitVexo();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].find("Vexo's data folder (\\Program Files\\Vexo\\Data) cannot be written"),
                  std::string::npos)
            << asked[0];
        fs::remove_all(blocked);

        start();
        std::string listed;
        for (int i = 0; i < g_DownloadsManager.GetCount(); ++i) {
            CString address;
            EntryOf(g_DownloadsManager.GetDownload(i))->GetHandle()->GetUrl(address, FALSE);
            listed += plat::toUtf8(address.GetString()) + " ";
        }
        EXPECT_EQ(listed, "http://127.0.0.1:9/first.bin http://127.0.0.1:9/appended.bin ");
        const CString comment = EntryOf(g_DownloadsManager.GetDownload(0))->GetComment();
        EXPECT_EQ(plat::toUtf8(comment.GetString()), "changed while full");
        exitVexo();
    }
}

// A file that cannot be written (a folder holds its name, as a full disk refuses it) is told once, tried again
// without any further change, and told again once it is written: by the saver's thread (sites) and by the window
// thread (groups) alike.
TEST_F(ViewLifecycle, AFailedSaveIsToldOnceTriedAgainAndToldWhenItWorks) {
    struct Case {
        const char* file;
        const char* told;
        bool triesOnTheSaver;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"sites.dat", "(sites.dat)", true,
         [] {
             CSiteRecord site;
             site.m_strAddressMask.Format(u"site%d.example", g_SiteList.GetCount());
             site.m_dwProtocols = kSiteHttp;
             g_SiteList.AddSite(site);
             g_DownloadsManager.RequestSave();
         }},
        {"grps.dat", "(grps.dat)", false,
         [] {
             CRefPtr group;
             group.CreateGroup();
             group.As<CDownloadGroup>()->m_strName = u"Podcasts";
             g_GroupStore.AddGroup(group, CRefPtr(), FALSE);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        start();
        ASSERT_TRUE(view->SaveAll()) << "an earlier test's failure still counts";
        plat::MessageBoxResponder::clearCalls();
        const fs::path blocked = dataFolder() / c.file;
        fs::remove_all(blocked);
        fs::create_directories(blocked / "in the way");
        c.change();
        ASSERT_TRUE(pumpUntil([] { return plat::MessageBoxResponder::calls().size() == 1; }));
        EXPECT_NE(plat::toUtf8(plat::MessageBoxResponder::calls()[0].text).find(std::string("save its data ") + c.told),
                  std::string::npos)
            << plat::toUtf8(plat::MessageBoxResponder::calls()[0].text);
        // Another change while the file is still refused, and a try of it: no more words (the next is the last).
        const ULONGLONG writes = g_DownloadsManager.Saver().GetWriteCount();
        c.change();
        if (c.triesOnTheSaver) {
            ASSERT_TRUE(pumpUntil([&] { return g_DownloadsManager.Saver().GetWriteCount() > writes; }));
        }
        fs::remove_all(blocked);
        ASSERT_TRUE(pumpUntil([] { return plat::MessageBoxResponder::calls().size() == 2; }))
            << "the file was not tried again";
        EXPECT_EQ(plat::toUtf8(plat::MessageBoxResponder::calls()[1].text), "Vexo's data is saved again.");
        EXPECT_TRUE(fs::is_regular_file(blocked));
        exitVexo();
    }
}

// A file behind is tried again 1 s after the user was told, then 2 s later, then 4 s later (the layer's test clock
// drives the timer): the room that came back 6.999 s in is used at 7 s, not before.
TEST_F(ViewLifecycle, AFileBehindIsTriedAgainAfterOneThenTwoThenFourSeconds) {
    start();
    ASSERT_TRUE(view->SaveAll());
    plat::TestClock::install(1000000);
    const fs::path blocked = dataFolder() / "grps.dat";
    fs::remove_all(blocked);
    fs::create_directories(blocked / "in the way");
    CRefPtr group;
    group.CreateGroup();
    group.As<CDownloadGroup>()->m_strName = u"Podcasts";
    g_GroupStore.AddGroup(group, CRefPtr(), FALSE);
    ASSERT_TRUE(pumpUntil([] { return plat::MessageBoxResponder::calls().size() == 1; })) << "not told";
    auto pumpAWhile = [] { pumpUntil([] { return false; }, 300); };
    auto written = [&] { return fs::is_regular_file(blocked); };
    // The tries at 1 s and 3 s find the folder still in the way.
    for (int ms : {1000, 2000}) {
        plat::TestClock::advance(static_cast<uint64_t>(ms));
        pumpAWhile();
    }
    plat::TestClock::advance(3999);
    fs::remove_all(blocked);
    pumpAWhile();
    EXPECT_FALSE(written()) << "tried before 4 s had passed since the last try";
    plat::TestClock::advance(1);
    EXPECT_TRUE(pumpUntil(written)) << "not tried 4 s after the last try";
    plat::TestClock::uninstall();
    exitVexo();
}

TEST_F(ViewLifecycle, AGroupAddedOnTheWindowThreadIsWrittenThereWithoutAnExit) {
    start();
    CRefPtr group;
    group.CreateGroup();
    group.As<CDownloadGroup>()->m_strName = u"Podcasts";
    g_GroupStore.AddGroup(group, CRefPtr(), FALSE);
    // The saver's thread never walks the group tree; the window thread writes it once it has nothing more to do.
    ASSERT_TRUE(pumpUntil([&] { return holdsText(readFile(dataFolder() / "grps.dat"), "Podcasts"); }));
    exitVexo();
}

// A box about saving that comes while the Add Download dialog is up (another file's save failed, or all are saved
// again) does not open over the dialog, where it would take the keys meant for the dialog and be answered unseen: it
// opens once the dialog is closed, before a hand-over that waited meanwhile, or that came as the dialog closed, opens
// its own dialog.
TEST_F(ViewLifecycle, ABoxAboutSavingWaitsForTheAddDownloadDialog) {
    enum class Opened { ByAHandOver, ByTheNewCommand };
    struct Case {
        const char* what;
        Opened opened;
        bool toldBefore;  // the groups were behind and the user told before the dialog opened; now they are saved
        bool anotherHandOver;
        bool cameAsItCloses;  // a hand-over right behind the close, before the dialog's end has posted anything
        const char* box;
    };
    const Case cases[] = {
        {"a failed save, a hand-over's dialog", Opened::ByAHandOver, false, false, false, "save its data (grps.dat)"},
        {"a failed save, the New command's dialog", Opened::ByTheNewCommand, false, false, false,
         "save its data (grps.dat)"},
        {"saved again, a hand-over's dialog", Opened::ByAHandOver, true, false, false, "Vexo's data is saved again."},
        {"a failed save, a hand-over waiting behind the dialog", Opened::ByAHandOver, false, true, false,
         "save its data (grps.dat)"},
        {"a failed save, a hand-over right behind the dialog's close", Opened::ByAHandOver, false, false, true,
         "save its data (grps.dat)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        ASSERT_TRUE(view->SaveAll()) << "an earlier case's failure still counts";
        plat::MessageBoxResponder::clearCalls();
        // No retry timer runs meanwhile: the saves below are the only ones.
        plat::TestClock::install(1000000);
        const fs::path groups = dataFolder() / "grps.dat";
        if (c.toldBefore) {
            fs::remove_all(groups);
            fs::create_directories(groups / "in the way");
            ASSERT_FALSE(view->SaveAll());
            ASSERT_TRUE(pumpUntil([] { return plat::MessageBoxResponder::calls().size() == 1; })) << "not told";
            fs::remove_all(groups);
        }
        std::mutex lock;
        std::vector<std::string> seen;
        auto note = [&](const std::string& what) {
            std::lock_guard<std::mutex> hold(lock);
            seen.push_back(what);
        };
        plat::MessageBoxResponder::clearCalls();
        plat::MessageBoxResponder::install([&](const plat::MessageBoxCall& call) {
            const std::string text = plat::toUtf8(call.text);
            note(std::string(::FindWindow(nullptr, u"Add Download") ? "over the dialog: " : "box: ") +
                 (text.find(c.box) != std::string::npos ? c.box : text));
            return plat::messageBoxDefaultButton(call.type);
        });
        const int dialogs = c.anotherHandOver || c.cameAsItCloses ? 2 : 1;
        const HWND viewWindow = view->m_hWnd;
        // The user cancels each dialog once it shows.
        auto user = std::async(std::launch::async, [&] {
            for (int i = 0; i < dialogs; ++i) {
                HWND dialog = nullptr;
                if (!testsupport::waitUntil([&] {
                        dialog = ::FindWindow(nullptr, u"Add Download");
                        return dialog && ::IsWindowVisible(dialog);
                    }))
                    return false;
                note("dialog");
                ::PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
                if (i == 0 && c.cameAsItCloses) ::PostMessage(viewWindow, UM_VIEW_NOTIFY, NOTIFY_NEW_DOWNLOAD, 0);
                if (!testsupport::waitUntil([&] { return !::IsWindow(dialog); })) return false;
            }
            return true;
        });
        // The dialog opens first; the save's word is posted while it is being made, so the dialog's own loop
        // takes it.
        if (c.opened == Opened::ByAHandOver) view->PostMessage(UM_VIEW_NOTIFY, NOTIFY_NEW_DOWNLOAD, 0);
        else view->PostMessage(WM_COMMAND, ID_NEW_DOWNLOAD, 0);
        if (!c.toldBefore) {
            fs::remove_all(groups);
            fs::create_directories(groups / "in the way");
        }
        EXPECT_EQ(view->SaveAll(), c.toldBefore);
        if (c.anotherHandOver) view->PostMessage(UM_VIEW_NOTIFY, NOTIFY_NEW_DOWNLOAD, 0);
        ASSERT_TRUE(pumpUntil([&] { return user.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
            << "the user never finished";
        EXPECT_TRUE(user.get()) << "a dialog never showed or never closed";
        pumpUntil([&] { return plat::MessageBoxResponder::calls().size() == 1; });
        std::vector<std::string> expected = {"dialog", std::string("box: ") + c.box};
        if (dialogs == 2) expected.push_back("dialog");
        EXPECT_EQ(seen, expected);
        plat::TestClock::uninstall();
        plat::MessageBoxResponder::install([](const plat::MessageBoxCall& call) {
            return plat::messageBoxDefaultButton(call.type);
        });
        fs::remove_all(groups);
        exitVexo();
    }
}
