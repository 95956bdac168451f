// The download manager's and the scheduler's questions through the real view: the delete confirmation and the
// scheduler's countdown run as dialogs and act on their answers, and an exit with a question open ends.
#include "RunningVexo.h"

#include "ConfirmIds.h"
#include "DownloadEntry.h"
#include "DownloadListPane.h"
#include "DownloadsManager.h"
#include "ScheduleTask.h"
#include "vxD.h"

#include "plat/Dialogs.h"
#include "plat/Files.h"
#include "plat/Ipc.h"
#include "plat/Process.h"
#include "plat/Shell.h"
#include "plat/Text.h"
#include "plat/Time.h"
#include "testsupport/NginxServer.h"
#include "testsupport/Wait.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>

namespace {

constexpr const char16_t* kCaption = u"Confirmation Dialog";
constexpr UINT kCommandDelete = 32785;
constexpr UINT kCommandStop = 32786;

// Keeps this thread's windows answering (the scheduler sends to the view).
void pumpMessages() {
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message != WM_QUIT) ::DispatchMessage(&msg);
}

// The open confirmation dialog, waited for in real time (the test clock may stand still); null after the wait.
HWND waitForConfirmation() {
    HWND shown = nullptr;
    testsupport::waitUntil(
        [&] {
            const HWND dialog = ::FindWindow(nullptr, kCaption);
            if (dialog && ::IsWindowVisible(dialog)) shown = dialog;
            return shown != nullptr;
        },
        testsupport::kPatience, pumpMessages);
    return shown;
}

std::string messageOf(HWND dialog) {
    WCHAR text[1024] = {};
    ::GetDlgItemText(dialog, IDC_CONFIRM_MESSAGE, text, 1024);
    return plat::toUtf8(text);
}

// The text of the dialog's left soft key, "No" or its countdown.
std::string noKeyText(HWND dialog) {
    char16_t text[32] = {};
    TBBUTTONINFO info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_BYINDEX | TBIF_TEXT;
    info.pszText = text;
    info.cchText = 32;
    ::SendMessage(SHFindMenuBar(dialog), TB_GETBUTTONINFO, 0, reinterpret_cast<LPARAM>(&info));
    return plat::toUtf8(text);
}

// Plays the user on another thread while this one runs the dialog: reads its message, then answers.
std::future<std::string> answerConfirmation(UINT command) {
    return std::async(std::launch::async, [command] {
        const HWND dialog = waitForConfirmation();
        if (!dialog) return std::string("(no dialog)");
        const std::string message = messageOf(dialog);
        ::PostMessage(dialog, WM_COMMAND, command, 0);
        return message;
    });
}

// A timed task of the current minute that starts everything after a countdown.
void addCountdownTask(CScheduler& scheduler, DWORD seconds) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    now.wSecond = 0;
    now.wMilliseconds = 0;
    FILETIME minute{};
    SystemTimeToFileTime(&now, &minute);
    ScheduleTask task;
    task.dwAction = TASK_START_ALL;
    task.dwOccurrence = OCCURS_ONCE;
    task.dwFlags = TASK_ACTIVE;
    task.dwCountdown = seconds;
    task.nextRun = (ULONGLONG(minute.dwHighDateTime) << 32) | minute.dwLowDateTime;
    scheduler.AddTask(task);
}

// Early in a minute of the test's own: a task of that minute is due for the rest of it, however long the
// scheduler takes to look.
void installEarlyInAMinute() {
    plat::TestWallClock::install(SYSTEMTIME{2027, 3, 0, 9, 10, 20, 5, 0});
}

}  // namespace

class ManagerQuestions : public RunningVexo {
protected:
    void TearDown() override {
        if (plat::TestWallClock::installed()) plat::TestWallClock::uninstall();
        if (plat::TestClock::installed()) plat::TestClock::uninstall();
        g_DownloadListPane.ClearList();  // the downloads go before the program's message queues
        RunningVexo::TearDown();
    }

    // A running download of a slow server: only a download with its file open is confirmed before it goes.
    CRefPtr runningDownload(testsupport::NginxServer& nginx, const std::string& address) {
        CRefPtr download;
        CreateNewDownload(download);
        vxD* job = EntryOf(download)->GetHandle()->GetDownload<vxD>();
        EXPECT_EQ(job->SetUrl(CString(plat::fromUtf8(address).c_str()), FALSE), INET_SUCCESS);
        job->GetSource().dwAccessType = ACCESS_DIRECT;
        job->GetOptions().strLocalPath.Assign(u"\\Downloads\\");
        job->GetOptions().dwIfExists = IF_EXISTS_OVERWRITE;
        EntryOf(download)->m_dwWaiting.store(1);
        view->AddDownloadToView(download);
        g_DownloadsManager.ProcessQueue();
        CDownloadHandle* handle = EntryOf(download)->GetHandle();
        EXPECT_TRUE(pumpUntil([&] { return handle->IsRunning() && handle->GetDownloadedBytes() > 0; }));
        return download;
    }

    static bool fileExists(const CString& path) { return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

    static void markOnly(const CRefPtr& download) {
        const std::vector<CRefPtr> rows = g_DownloadListPane.GetShownDownloads();
        g_DownloadListPane.ClearMarks();
        g_DownloadListPane.MarkRow(static_cast<int>(std::find(rows.begin(), rows.end(), download) - rows.begin()));
    }

    static bool listed(const CRefPtr& download) {
        for (int i = 0; i < g_DownloadsManager.GetCount(); ++i)
            if (g_DownloadsManager.GetDownload(i) == download) return true;
        return false;
    }

    // The files of the download folder, by name (its category folders left out).
    std::vector<std::string> downloadFolderFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root.device() / "Downloads"))
            if (!entry.is_directory()) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static bool cantDeleteReported() {
        CString cantDelete;
        cantDelete.LoadString(10051);
        for (const plat::MessageBoxCall& box : plat::MessageBoxResponder::calls())
            if (CString(box.text.c_str()) == cantDelete) return true;
        return false;
    }

    // The scheduler log's lines of "start everything" run.
    int startAllLines() {
        CString done;
        done.LoadString(10061);
        int lines = 0;
        EventEntry line;
        for (int i = 0; view->m_ScheduleLog.CopyAt(i, line); ++i)
            if (line.GetText() && CString(line.GetText()).Find(done) >= 0) ++lines;
        return lines;
    }
};

TEST_F(ManagerQuestions, DeleteAsksWithTheAddressWithoutLogInAndDeletesTheFileOnlyOnOk) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxOptions options;
    options.rateLimitBytesPerSecond = 32 * 1024;
    testsupport::NginxServer nginx(options);

    start();
    g_Settings.Downloads.bDBP.store(1);  // deleted downloads are not kept, so their files are at stake
    g_DownloadsManager.LoadSettings();
    struct Case {
        const char* name;
        UINT answer;
        bool deleted;
    } cases[] = {{"cancel.bin", IDCANCEL, false}, {"ok.bin", IDOK, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nginx.writeFile(c.name, std::string(8 * 1024 * 1024, 'v'));
        const std::string plain = nginx.url(std::string("/") + c.name);
        std::string withLogIn = plain;
        withLogIn.insert(withLogIn.find("://") + 3, "user:secret@");
        const std::vector<std::string> filesBefore = downloadFolderFiles();
        const CRefPtr download = runningDownload(nginx, withLogIn);
        CString path;
        EntryOf(download)->GetHandle()->GetLocalPath(path);
        ASSERT_TRUE(fileExists(path));

        markOnly(download);
        auto user = answerConfirmation(c.answer);
        view->SendMessage(WM_COMMAND, kCommandDelete, 0);
        ASSERT_TRUE(testsupport::ready(user)) << "the user never finished";
        const std::string message = user.get();
        EXPECT_EQ(message, "You are about to delete " + plain + ", tap No to cancel.");

        EXPECT_EQ(listed(download), !c.deleted);
        EXPECT_EQ(fileExists(path), !c.deleted);
        // Nothing the download made stays behind, and nothing else goes.
        if (c.deleted) {
            EXPECT_EQ(downloadFolderFiles(), filesBefore);
        }
        EXPECT_FALSE(cantDeleteReported());
    }
    exitVexo();  // stops the download left running
}

TEST_F(ManagerQuestions, DeletingAStoppedPartialDownloadAsksAndDeletesItsFile) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxOptions options;
    options.rateLimitBytesPerSecond = 32 * 1024;
    testsupport::NginxServer nginx(options);
    nginx.writeFile("part.bin", std::string(8 * 1024 * 1024, 'v'));

    start();
    g_Settings.Downloads.bDBP.store(1);
    g_DownloadsManager.LoadSettings();
    const CRefPtr download = runningDownload(nginx, nginx.url("/part.bin"));
    CDownloadHandle* handle = EntryOf(download)->GetHandle();
    CString path;
    handle->GetLocalPath(path);
    markOnly(download);
    view->SendMessage(WM_COMMAND, kCommandStop, 0);
    ASSERT_TRUE(pumpUntil([&] { return !handle->IsRunning(); }));
    ASSERT_TRUE(fileExists(path));
    EXPECT_TRUE(handle->HasLocalFile());

    markOnly(download);
    auto user = answerConfirmation(IDOK);
    view->SendMessage(WM_COMMAND, kCommandDelete, 0);
    ASSERT_TRUE(testsupport::ready(user)) << "the user never finished";
    EXPECT_NE(user.get(), "(no dialog)");
    EXPECT_FALSE(listed(download));
    EXPECT_EQ(downloadFolderFiles(), std::vector<std::string>{});  // the partial file and anything beside it
    EXPECT_FALSE(cantDeleteReported());
    exitVexo();
}

TEST_F(ManagerQuestions, ScheduledCountdownThatRunsOutAnswersNo) {
    start();
    plat::TestClock::install(1000000);
    installEarlyInAMinute();
    // Two due tasks ask one after the other: the first is left to run out, the second is answered Yes.
    addCountdownTask(view->m_Scheduler, 5);
    addCountdownTask(view->m_Scheduler, 5);

    const HWND timedOut = waitForConfirmation();
    ASSERT_NE(timedOut, nullptr);
    EXPECT_EQ(messageOf(timedOut).rfind("Start ", 0), 0u) << messageOf(timedOut);
    // A second at a time, each tick seen on the key before the next.
    for (int left = 5; left > 1; --left) {
        EXPECT_EQ(noKeyText(timedOut), "No (" + std::to_string(left) + ")");
        plat::TestClock::advance(1000);
        const std::string next = "No (" + std::to_string(left - 1) + ")";
        testsupport::waitUntil([&] { return !::IsWindow(timedOut) || noKeyText(timedOut) == next; },
                               testsupport::kPatience, pumpMessages);
    }
    ASSERT_TRUE(::IsWindow(timedOut)) << "ended before its five seconds";
    plat::TestClock::advance(1000);

    testsupport::waitUntil([&] { return !::IsWindow(timedOut); }, testsupport::kPatience, pumpMessages);
    ASSERT_FALSE(::IsWindow(timedOut)) << "the countdown did not end";
    const HWND confirmed = waitForConfirmation();
    ASSERT_NE(confirmed, nullptr);
    ::PostMessage(confirmed, WM_COMMAND, IDOK, 0);
    plat::TestClock::uninstall();

    ASSERT_TRUE(pumpUntil([&] { return startAllLines() > 0; }));
    EXPECT_EQ(startAllLines(), 1) << "the task whose countdown ran out ran too";
}

TEST_F(ManagerQuestions, ExitWithAQuestionOpenCancelsItAndEnds) {
    start();
    g_Settings.General.bDebug = 1;
    g_Settings.General.bGenerateLog = 1;
    installEarlyInAMinute();
    addCountdownTask(view->m_Scheduler, 600);
    ASSERT_NE(waitForConfirmation(), nullptr);

    exitVexo();
    EXPECT_EQ(::FindWindow(nullptr, kCaption), nullptr);
    EXPECT_NE(logText().find("S_M thread shutted down"), std::string::npos) << "the scheduler was left asking";
    }

// A finished download whose own options ask to run it: the countdown asks first, Yes starts the program that
// opens the file, Cancel starts nothing.
TEST_F(ManagerQuestions, AFinishedDownloadAskedToRunIsRunOnYesOnly) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxServer nginx;
    start();
    g_Settings.Downloads.dwTEOC.store(600);  // the user answers long before the countdown ends
    // The stand-in for the program that opens text files writes down what it was given.
    const std::filesystem::path viewer = root.device() / "Windows" / "viewer";
    const std::filesystem::path opened = root.device() / "opened.txt";
    std::filesystem::create_directories(viewer.parent_path());
    std::ofstream(viewer) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << "'\n";
    std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);
    plat::setShellAssociation(u".txt", u"\\Windows\\viewer");
    std::vector<plat::LaunchRequest> launches;
    plat::setShellExecuteRecorder([&](const plat::LaunchRequest& request) {
        launches.push_back(request);
        return false;  // recorded, and started as well
    });

    struct Case {
        const char* name;
        UINT answer;
        bool run;
    } cases[] = {{"cancel.txt", IDCANCEL, false}, {"yes.txt", IDOK, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nginx.writeFile(c.name, "text");
        CRefPtr download;
        CreateNewDownload(download);
        vxD* job = EntryOf(download)->GetHandle()->GetDownload<vxD>();
        ASSERT_EQ(job->SetUrl(CString(plat::fromUtf8(nginx.url(std::string("/") + c.name)).c_str()), FALSE),
                  INET_SUCCESS);
        job->GetSource().dwAccessType = ACCESS_DIRECT;
        job->GetOptions().strLocalPath.Assign(u"\\Downloads\\");
        job->GetOptions().dwFlags |= kOptionExecuteOnComplete;
        EntryOf(download)->m_dwWaiting.store(1);
        const LONG threadsBefore = g_DownloadsManager.GetLiveThreadCount();  // the monitor's
        auto user = answerConfirmation(c.answer);
        view->AddDownloadToView(download);
        g_DownloadsManager.ProcessQueue();
        // The download and its end run on their own threads; this one keeps the view answering meanwhile.
        ASSERT_TRUE(pumpUntil([&] { return user.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              120000));
        EXPECT_EQ(user.get(), std::string("\"") + c.name + "\" has been scheduled to launch.\nTap Cancel to abort.");
        // The question came from the thread that runs the file; once it has ended, whatever it did is done.
        ASSERT_TRUE(pumpUntil([&] { return g_DownloadsManager.GetLiveThreadCount() == threadsBefore; }, 120000));
        const std::string path = std::string("\\Downloads\\") + c.name;
        if (c.run) {
            ASSERT_EQ(launches.size(), 1u);
            EXPECT_EQ(plat::toUtf8(launches[0].file), path);
            // The program writes while this thread waits: what it wrote is read until it is all there.
            auto written = [&] {
                std::ifstream in(opened);
                return std::string(std::istreambuf_iterator<char>(in), {});
            };
            EXPECT_TRUE(pumpUntil([&] { return written() == path; }, 60000)) << written();
        } else {
            EXPECT_TRUE(launches.empty());
        }
    }
    plat::setShellExecuteRecorder(nullptr);
    plat::resetShellAssociations();
    exitVexo();
}
