// The scheduler thread, the running of a task and its actions.
#include "Scheduler.h"
#include "TextIds.h"

#include "CatalogueFile.h"

#include "AppLog.h"
#include "AppServices.h"
#include "Helpers.h"
#include "ManagerUi.h"
#include "StopRequest.h"

#include "plat/ClockWatch.h"
#include "plat/FileTimeMath.h"
#include "plat/Gui.h"
#include "plat/LastError.h"
#include "plat/Process.h"
#include "plat/Threads.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>

#include <poll.h>
#include <unistd.h>

namespace {

// Runs the tasks of the schedule, most of them from a thread of its own. A pass of that thread
// looks for timed tasks that are due, then for tasks that wait on low speed, no transfer or
// finished downloads, and sleeps until the next pass or a wake-up. Both checks judge a snapshot of
// the list under the list's lock and hand what is due to RunTask through runWithDeferrals. RunTask
// copies what it needs under the lock and lets go of it before it asks the user or acts, so a slow
// action does not block the list.
CString loadText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

HWND mainWindow() {
    const auto services = GetAppServices();
    return services && services->mainWindow ? services->mainWindow() : nullptr;
}

// A plain cast would keep only the low 32 bits, so 4294967296 would turn into 0; here it becomes
// 4294967295.
DWORD saturate(ULONGLONG value) {
    return value > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max() : static_cast<DWORD>(value);
}

}  // namespace

// Mode 0 brings up the thread and runs the start-up tasks on the caller's thread. Mode 3 starts no
// thread and runs the tasks for "no downloading" and "all done". Other modes do nothing.
void CScheduler::Start(int mode) {
    if (mode == 0) {
        // One thread per scheduler: a second start only runs the start-up tasks again.
        if (!m_threadRunning.exchange(true)) startThread();
        runOccurrences(OCCURS_AT_START, OCCURS_AT_START);
    } else if (mode == 3) {
        runOccurrences(OCCURS_NO_DOWNLOADING, OCCURS_ALL_DONE);
    }
}

void CScheduler::startThread() {
    // Cleared before the thread exists, because ThreadProc leaves its loop as soon as it finds the
    // flag set.
    m_stopFlag = 0;
    HANDLE thread = CreateThread(nullptr, 0, &CScheduler::ThreadProc, this, 0, nullptr);
    if (thread) {
        // Closing the handle does not end the thread. It is stopped through m_stopFlag, so the
        // handle is not needed.
        CloseHandle(thread);
    } else {
        // Taken back so that a later Start(0) can try again.
        m_threadRunning = false;
        AppLog().Log(LOG_ERROR, u"Scheduler: the thread could not be started (error %u)", GetLastError());
    }
}

// Callers that want a single occurrence pass it twice. The snapshot's shared pointers keep a task
// alive even if RunTask deletes it from the list during the walk.
void CScheduler::runOccurrences(DWORD first, DWORD second) {
    for (const auto& task : snapshot()) {
        bool wanted = false;
        {
            // Held only for the look at the task: RunTask may wait for the user's answer and must
            // not do so under this lock.
            CMutexLockGuard hold(m_tasks.GetLock());
            wanted = task->IsActive() && (task->dwOccurrence == first || task->dwOccurrence == second);
        }
        if (wanted) RunTask(task);
    }
}

// On FALSE m_threadRunning stays set, so a later Start(0) does not put a second thread beside one
// that has not answered.
BOOL CScheduler::StopThread() {
    if (!m_threadRunning.load()) return TRUE;
    // Written after the flag is set: the thread either sees the flag or finds the word when it sleeps.
    if (!RequestStopAndWait(m_stopFlag, [this] { wakeAtOnce(); })) return FALSE;
    m_threadRunning = false;
    return TRUE;
}

void CScheduler::WakeThread() {
    // Every start of a queue comes here: without a task that watches the downloads a pass would find nothing.
    if (hasActiveConditionTask()) wakeAtOnce();
}

// The word stays readable until sleepUntilNextPass takes it, so a wake-up sent in the middle of a
// pass is not lost: the next poll returns at once.
void CScheduler::wakeAtOnce() {
    const uint64_t one = 1;
    if (m_wakeFd >= 0) (void)!::write(m_wakeFd, &one, sizeof one);
}

void CScheduler::sleepUntilNextPass(plat::ClockSetWatch& clockSet) {
    // Without a wake descriptor wakeAtOnce can't cut the sleep short, so the wait is held to
    // kPassMs at most and a stop request is still noticed. poll skips an entry whose descriptor is
    // negative.
    const DWORD waitMs = m_wakeFd >= 0 ? GetPassWaitMs() : std::min(GetPassWaitMs(), kPassMs);
    pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {clockSet.fd(), POLLIN, 0}};
    ::poll(fds, 2, static_cast<int>(waitMs));
    uint64_t words = 0;
    // Takes the word out, or the next poll would return at once again. This also runs when poll
    // merely timed out, so it relies on a descriptor that does not block when empty.
    if (m_wakeFd >= 0) (void)!::read(m_wakeFd, &words, sizeof words);
    clockSet.takeClockSet();
}

DWORD WINAPI CScheduler::ThreadProc(LPVOID parameter) {
    auto* scheduler = static_cast<CScheduler*>(parameter);
    // A clock set while the thread sleeps moves every task's minute: the thread looks again at once.
    plat::ClockSetWatch clockSet;
    // The flag is looked at only between passes: a stop request waits until the running tasks, and
    // a countdown they may show, are through.
    while (scheduler->m_stopFlag.load() == 0) {
        scheduler->CheckTimedTasks();
        scheduler->CheckConditionTasks();
        scheduler->sleepUntilNextPass(clockSet);
    }
    AppLog().Log(LOG_DEBUG, u"S_M thread shutted down");
    // Clearing the flag tells the stopping thread that this thread is done with the scheduler.
    scheduler->m_stopFlag = 0;
    return 0;
}

// Due tasks run at once, except "no action" tasks, which run after them in list order, and "exit" tasks, which
// run last. due is in the order of the walk, from the last task to the first.
void CScheduler::runWithDeferrals(const TaskList& due) {
    // With the list A (no action), B (exit), C (run program), D (no action), all due, the walk
    // gives D, C, B, A. C runs at once, the queue grows from D to D, B to A, D, B, and the whole
    // order is C, A, D, B.
    std::deque<std::shared_ptr<ScheduleTask>> deferred;
    for (const auto& task : due) {
        if (task->dwAction == TASK_NO_ACTION)
            deferred.push_front(task);
        else if (task->dwAction == TASK_EXIT)
            deferred.push_back(task);
        else
            RunTask(task);
    }
    for (const auto& task : deferred) RunTask(task);
}

void CScheduler::CheckTimedTasks() {
    UpdateCurrentTime();
    TaskList due;
    const TaskList tasks = snapshot();
    {
        // One hold covers the whole walk, and the tasks run only after it ends.
        CMutexLockGuard hold(m_tasks.GetLock());
        for (auto it = tasks.rbegin(); it != tasks.rend(); ++it)
            if ((*it)->IsActive() && (*it)->IsTimed() && IsDueNow(**it)) due.push_back(*it);
    }
    runWithDeferrals(due);
}

// "No downloading" tasks are left out on purpose of this test, as the condition pass does not
// handle them either; Start(3) runs them.
bool CScheduler::hasActiveConditionTask() {
    CMutexLockGuard hold(m_tasks.GetLock());
    for (int i = 0; i < m_tasks.GetCount(); ++i) {
        const ScheduleTask& task = *m_tasks.GetAt(i)->value;
        const DWORD occurs = task.dwOccurrence;
        if (task.IsActive() && (occurs == OCCURS_LOW_SPEED || occurs == OCCURS_NO_TRANSFER || occurs == OCCURS_ALL_DONE))
            return true;
    }
    return false;
}

void CScheduler::CheckConditionTasks() {
    // Whether anything runs is a walk of the downloads: asked only while a task waits on a condition.
    m_watchingConditions = m_pDownloads && hasActiveConditionTask() && m_pDownloads->IsAnyRunning();
    if (!m_watchingConditions.load()) return;
    const ULONGLONG now = m_now.load();
    TaskList due;
    const TaskList tasks = snapshot();
    for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) {
        ULONGLONG threshold = 0;
        ULONGLONG minutes = 0;
        ULONGLONG lastRun = kUnsetTime;
        {
            // Taken anew for each task and released before the downloads are asked about their
            // speed. A continue inside the block releases it too.
            CMutexLockGuard hold(m_tasks.GetLock());
            const ScheduleTask& task = **it;
            if (!task.IsActive()) continue;
            // Low speed tasks store the speed first and the minutes second. The other two store
            // only the minutes, in the first place, and use a fixed threshold of 1.
            if (task.dwOccurrence == OCCURS_LOW_SPEED) {
                threshold = task.occurrenceData[0];
                minutes = task.occurrenceData[1];
            } else if (task.dwOccurrence == OCCURS_NO_TRANSFER || task.dwOccurrence == OCCURS_ALL_DONE) {
                threshold = 1;
                minutes = task.occurrenceData[0];
            } else {
                continue;
            }
            lastRun = task.lastRun;
        }
        const ULONGLONG period = minutes * 60;
        // Keeps a lasting condition from firing on every pass. With 5 minutes the period is 300
        // seconds: a task that ran 200 seconds ago is passed over, one that ran 300 seconds ago is
        // judged again. A task that has never run skips this test.
        if (lastRun != kUnsetTime &&
            FileTimeDiffSeconds(plat::toFileTime(now), plat::toFileTime(lastRun)) < period)
            continue;
        // The limit handed over is one above the stored value: 50 is asked as 51, and the fixed 1
        // as 2. The sums are made in 64 bits and cut to the DWORD range only here.
        if (!m_pDownloads->IsSpeedBelow(saturate(threshold + 1), saturate(period))) continue;
        due.push_back(*it);
    }
    runWithDeferrals(due);
}

bool CScheduler::confirmCountdown(const CString& message, DWORD seconds) {
    // The two ways differ: with m_prompt every answer but a cancel lets the task run, while the
    // message box below needs an express confirmation.
    if (m_prompt) return m_prompt(message, seconds) != kDialogCancelled;
    // Without the countdown dialog the question goes to a message box, as the manager's confirmations do; a box
    // that nobody answers says No.
    ConfirmationRequest request;
    request.message = message;
    request.countdownSeconds = static_cast<int>(seconds);
    request.endMeansCancel = TRUE;
    return AskConfirmation(request).result == kDialogConfirmed;
}

void CScheduler::RunTask(const std::shared_ptr<ScheduleTask>& task) {
    DWORD countdown = 0;
    DWORD action = 0;
    DWORD actionValue = 0;
    CString actionText;
    {
        CMutexLockGuard hold(m_tasks.GetLock());
        // Asked again because the task may have been switched off since it was judged, for
        // instance while an earlier task of the same pass waited for an answer.
        if (!task->IsActive()) return;
        if (task->IsTimed()) {
            // The planned time is recorded, not the actual one, and the next run is set before the
            // countdown and the action. A task whose countdown is cancelled has therefore still
            // used up this run.
            task->lastRun = task->nextRun;
            AdvanceNextRun(*task);
        } else {
            task->lastRun = m_now.load();
        }
        // Copied so that the countdown text and the chosen action stay the same even if the task
        // is edited while the user is asked.
        countdown = task->dwCountdown;
        action = task->dwAction;
        actionValue = task->dwActionValue;
        actionText = FormatTaskAction(*task);
    }
    NotifyTaskChanged(task.get());

    if (countdown != 0) {
        CString message;
        message.Format(loadText(IDS_START_PROMPT), actionText);
        // A cancel leaves before the after-run flags are read, so a task meant to be deleted or
        // switched off after its run stays as it is.
        if (!confirmCountdown(message, countdown)) return;
    }

    // Sent before the action. For "no action" and "exit" tasks this is all that happens here,
    // since performAction has no case for them.
    announceTask(task.get(), TASK_RAN);
    performAction(*task, action, actionValue, actionText);

    DWORD flags = 0;
    {
        CMutexLockGuard hold(m_tasks.GetLock());
        // Read after the action, so a change made meanwhile counts. If both flags are set,
        // deletion wins.
        flags = task->dwFlags;
    }
    if (flags & TASK_DELETE_AFTER_RUN) {
        DeleteTask(task.get());
    } else if (flags & TASK_INACTIVE_AFTER_RUN) {
        {
            CMutexLockGuard hold(m_tasks.GetLock());
            task->dwFlags &= ~TASK_ACTIVE;
        }
        NotifyTaskChanged(task.get());
    }
}

void CScheduler::performAction(ScheduleTask& task, DWORD action, DWORD actionValue, const CString& actionText) {
    switch (action) {
    case TASK_RUN_PROGRAM:
        RunProgram(task);
        break;
    case TASK_START_DOWNLOADS:
        StartTaskDownloads(task);
        break;
    case TASK_STOP_DOWNLOADS:
        StopTaskDownloads(task);
        break;
    case TASK_START_ALL:
        if (m_pDownloads) m_pDownloads->StartAll();
        say(loadText(IDS_SCHEDULE_START_ALL), SCHEDULE_DONE);
        break;
    case TASK_STOP_ALL:
        if (m_pDownloads) m_pDownloads->StopAll(TRUE);
        say(loadText(IDS_SCHEDULE_STOP_ALL), SCHEDULE_DONE);
        break;
    case TASK_TRAFFIC_MODE:
        if (m_pDownloads) m_pDownloads->SetTrafficMode(actionValue);
        say(actionText, SCHEDULE_DONE);
        break;
    case TASK_GLOBAL_PAUSE:
        setGlobalPause(actionValue);
        say(actionText, SCHEDULE_DONE);
        break;
    default:
        break;
    }
}

void CScheduler::setGlobalPause(DWORD mode) {
    if (!m_pDownloads) return;
    const BOOL paused = m_pDownloads->GetGlobalPause();
    // A mode that is neither on nor off switches to the opposite of the present state. If the
    // pause is already as wanted, nothing is called.
    BOOL wanted = !paused;
    if (mode == kPauseOn) wanted = TRUE;
    if (mode == kPauseOff) wanted = FALSE;
    if (wanted != paused) m_pDownloads->SetGlobalPause(wanted);
}

void CScheduler::RunProgram(ScheduleTask& task) {
    CString program;
    std::optional<CString> arguments;
    {
        CMutexLockGuard hold(m_tasks.GetLock());
        if (task.program) program = *task.program;
        // The local copies must live until ShellExecuteEx returns, because info only points into
        // their text. Absent arguments are passed as null.
        arguments = task.arguments;
    }
    SHELLEXECUTEINFO info = {};
    info.cbSize = sizeof info;
    info.hwnd = mainWindow();
    info.lpVerb = u"open";
    info.lpFile = program;
    info.lpParameters = arguments ? arguments->GetString() : nullptr;
    info.nShow = SW_SHOWNORMAL;
    CString line;
    if (ShellExecuteEx(&info)) {
        line.Format(u"\"%s\" %s", program, loadText(IDS_SUCCESS));
        say(line, SCHEDULE_DONE);
    } else {
        line.Format(u"%s %s", loadText(IDS_FAIL_TO_OPEN), program);
        say(line, SCHEDULE_FAILED);
    }
}

void CScheduler::StartTaskDownloads(ScheduleTask& task) {
    if (!m_pDownloads) return;
    DWORD occurrence = 0;
    {
        CMutexLockGuard hold(m_tasks.GetLock());
        occurrence = task.dwOccurrence;
    }
    // The walk goes over a copy, so removeId can take an id out of the task without upsetting the
    // iterators.
    const std::vector<DWORD> ids = copyIds(task);
    std::vector<CRefPtr> collected;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        CRefPtr download = m_pDownloads->FindById(*it);
        CDownloadHandle* handle = download ? m_pDownloads->GetHandle(download) : nullptr;
        if (!download) {
            // The download no longer exists, so its id is dropped from the task and later runs do
            // not look for it again.
            removeId(task, *it);
            continue;
        }
        if (!handle || handle->IsRunning()) continue;
        bool restarted = false;
        if (handle->IsComplete()) {
            // A finished download is fetched anew only by weekly and interval tasks; for other
            // occurrences it stays finished.
            if (occurrence != OCCURS_WEEKLY && occurrence != OCCURS_INTERVAL) continue;
            handle->Reset();
            restarted = true;
        }
        CString address;
        handle->GetUrl(address, FALSE);
        CString line;
        line.Format(u"%s \"%s\"", loadText(restarted ? IDS_SCHEDULE_RESTART : IDS_SCHEDULE_START), address);
        say(line, SCHEDULE_DONE);
        collected.push_back(download);
    }
    // Started in one call, with the last id of the task first.
    if (!collected.empty()) m_pDownloads->StartDownloads(collected);
}

// Works like StartTaskDownloads, including the removal of ids whose download is gone, but collects
// only downloads that are running.
void CScheduler::StopTaskDownloads(ScheduleTask& task) {
    if (!m_pDownloads) return;
    const std::vector<DWORD> ids = copyIds(task);
    std::vector<CRefPtr> collected;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        CRefPtr download = m_pDownloads->FindById(*it);
        if (!download) {
            removeId(task, *it);
            continue;
        }
        CDownloadHandle* handle = m_pDownloads->GetHandle(download);
        if (!handle || !handle->IsRunning()) continue;
        CString address;
        handle->GetUrl(address, FALSE);
        CString line;
        line.Format(u"%s \"%s\"", loadText(IDS_SCHEDULE_STOP_DOWNLOAD), address);
        say(line, SCHEDULE_DONE);
        collected.push_back(download);
    }
    if (!collected.empty()) m_pDownloads->StopDownloads(collected, FALSE);
}
