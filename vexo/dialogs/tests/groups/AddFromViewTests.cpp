// Adding downloads from the main view of a Vexo started in this process: the New command's dialog, batches with
// a scheduled start, and what the Downloads list shows afterwards.
#include "RunningVexo.h"

#include "DownloadEntry.h"
#include "DownloadGroups.h"
#include "DownloadListPane.h"
#include "DownloadsManager.h"
#include "MainView.h"
#include "ScheduleTask.h"
#include "Settings.h"
#include "vxD.h"

#include "plat/Controls.h"
#include "plat/Gui.h"
#include "plat/Dialogs.h"
#include "plat/Ipc.h"
#include "plat/Time.h"
#include "testsupport/Wait.h"

#include <future>
#include <vector>

namespace {

// CreateNewDownload fills the empty reference; the address is then set on the download reached
// through the entry's handle.
CRefPtr NewDownload(const char16_t* url) {
    CRefPtr entry;
    CreateNewDownload(entry);
    EntryOf(entry)->GetHandle()->GetDownload()->SetUrl(url, TRUE);
    // Nothing may start: the addresses lead nowhere.
    EntryOf(entry)->m_dwWaiting = 0;
    return entry;
}

// Gives a one-time task due an hour from now, with no download ids and no action set. The batch
// test expects both to be in place once the view has taken the task.
ScheduleTask NextHourTask() {
    ScheduleTask task;
    task.dwOccurrence = OCCURS_ONCE;
    FILETIME now{};
    SYSTEMTIME local{};
    GetLocalTime(&local);
    // This conversion applies no time zone, so nextRun stays in local time.
    SystemTimeToFileTime(&local, &now);
    // The two 32-bit halves are joined before the hour is added, so that a carry out of the low
    // half is not lost.
    task.nextRun = ((static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime) + 60 * kFileTimeMinute;
    return task;
}

// Keeps the order of the task's list, so comparing the result checks the order of the ids as well
// as their values.
std::vector<DWORD> idsOf(ScheduleTask& task) {
    std::vector<DWORD> ids;
    for (int i = 0; i < task.GetIds().GetCount(); ++i) ids.push_back(static_cast<DWORD>(task.GetIds().GetAt(i)->value));
    return ids;
}

class AddFromView : public RunningVexo {
protected:
    void SetUp() override {
        RunningVexo::SetUp();
        start();
    }
    void TearDown() override {
        // The program is told to exit only if there is a view, and the base class cleans up last
        // in either case.
        if (view) exitVexo();
        RunningVexo::TearDown();
    }
};

TEST_F(AddFromView, ABatchWithATaskJoinsInOrderAndOneTaskStartsExactlyIt) {
    g_Settings.Downloads.dwCurrentGroupID = 9999;
    // Counts are taken first so that downloads and tasks already present do not matter. With 3
    // downloads before, the batch must land at indexes 3 and 4.
    const int before = g_DownloadsManager.GetCount();
    const int tasksBefore = view->m_Scheduler.GetTaskCount();
    std::vector<CRefPtr> batch{NewDownload(u"http://127.0.0.1:9/a/one.zip"),
                               NewDownload(u"http://127.0.0.1:9/a/two.zip")};
    ScheduleTask task = NextHourTask();
    view->AddDownloadsToView(batch, &task);

    ASSERT_EQ(g_DownloadsManager.GetCount(), before + 2);
    // Compares the object pointers: the list must hold the very entries passed in, not copies.
    EXPECT_EQ(g_DownloadsManager.GetDownload(before).Get(), batch[0].Get());
    EXPECT_EQ(g_DownloadsManager.GetDownload(before + 1).Get(), batch[1].Get());
    EXPECT_GE(g_DownloadListPane.FindDownload(batch[0]), 0);
    EXPECT_GE(g_DownloadListPane.FindDownload(batch[1]), 0);

    ASSERT_EQ(view->m_Scheduler.GetTaskCount(), tasksBefore + 1);
    auto added = view->m_Scheduler.GetTask(tasksBefore);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->dwAction, static_cast<DWORD>(TASK_START_DOWNLOADS));
    EXPECT_TRUE(added->IsActive());
    // The whole list is compared, so a missing, extra or swapped id fails the test.
    EXPECT_EQ(idsOf(*added), (std::vector<DWORD>{EntryOf(batch[0])->m_dwId.load(), EntryOf(batch[1])->m_dwId.load()}));
}

TEST_F(AddFromView, ADownloadOfAnotherGroupIsQueuedButNotShownUnderTheFilter) {
    CRefPtr other = g_GroupStore.FindGroupById(0);
    ASSERT_TRUE(other);
    // The list is filtered to group 0 while the download is put in the group found for mp3. It
    // must then count in the manager but not be found in the pane.
    g_Settings.Downloads.dwCurrentGroupID = 0;
    CRefPtr download = NewDownload(u"http://127.0.0.1:9/a/song.mp3");
    CRefPtr audio = g_GroupStore.FindGroupForFile(u"mp3");
    ASSERT_TRUE(audio);
    EntryOf(download)->SetGroup(audio);
    const int before = g_DownloadsManager.GetCount();
    view->AddDownloadToView(download);
    EXPECT_EQ(g_DownloadsManager.GetCount(), before + 1);
    EXPECT_EQ(g_DownloadListPane.FindDownload(download), -1);
    // The settings are global and outlive this test, so the filter is put back.
    g_Settings.Downloads.dwCurrentGroupID = 9999;
}

TEST_F(AddFromView, TheNewCommandAddsWhatTheDialogConfirmsAndNothingOnCancel) {
    g_Settings.Downloads.dwCurrentGroupID = 9999;
    for (const UINT answer : {IDCANCEL, IDOK}) {
        const int before = g_DownloadsManager.GetCount();
        // CreateManualDownload does not return until its dialog closes, so the user's part has to
        // run on another thread. Setting a combo box's text from code raises no edit notification,
        // so CBN_EDITCHANGE is sent by hand. The answer is posted, which lets this thread finish
        // without waiting for the dialog to close.
        auto user = std::async(std::launch::async, [answer] {
            HWND dialog = nullptr;
            testsupport::waitUntil([&] {
                dialog = ::FindWindow(nullptr, u"Add Download");
                return dialog && ::IsWindowVisible(dialog);
            });
            if (!dialog) return false;
            ::SetDlgItemText(dialog, 1011, u"http://127.0.0.1:9/new/file.zip");
            ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(1011, CBN_EDITCHANGE),
                          reinterpret_cast<LPARAM>(::GetDlgItem(dialog, 1011)));
            ::PostMessage(dialog, WM_COMMAND, answer, 0);
            return true;
        });
        const int added = view->CreateManualDownload();
        // Checked before get(), which would otherwise block without limit if the other thread were
        // stuck.
        ASSERT_TRUE(testsupport::ready(user)) << "the user never finished";
        ASSERT_TRUE(user.get());
        EXPECT_EQ(added, answer == IDOK ? 1 : 0);
        EXPECT_EQ(g_DownloadsManager.GetCount(), before + (answer == IDOK ? 1 : 0));
        // The count taken before the command is also the index of the download it added.
        if (answer == IDOK) EXPECT_GE(g_DownloadListPane.FindDownload(g_DownloadsManager.GetDownload(before)), 0);
    }
}

}  // namespace
