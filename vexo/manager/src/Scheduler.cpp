// The task list, the time arithmetic of tasks, the task part of "vxScheduler.dat" and the wake-up request.
#include "Scheduler.h"

#include "CatalogueFile.h"

#include "AppLog.h"
#include "AppServices.h"
#include "DamagedFile.h"
#include "DataFile.h"
#include "ManagerUi.h"
#include "SavedDataFile.h"
#include "Settings.h"

#include "plat/FileTimeMath.h"
#include "plat/Files.h"
#include "plat/Gui.h"
#include "plat/LastError.h"
#include "plat/Time.h"
#include "plat/UserNotify.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Keeps the list of scheduled tasks, works out when each runs next, and stores the list in the
// scheduler file. Times are 64-bit file times in local time; IsDueNow, AdvanceNextRun and Rearm
// measure against the shared m_now, so UpdateCurrentTime has to come before them. Adding, deleting
// or changing a task ends in wakeAtOnce, because the wait worked out by GetPassWaitMs may no
// longer fit. Saving writes a fixed record for each task, followed by its texts or download ids,
// and loading reads them in the same order and rearms missed recurring tasks.
bool toSystemTime(ULONGLONG time, SYSTEMTIME& st) {
    const FILETIME ft = plat::toFileTime(time);
    return FileTimeToSystemTime(&ft, &st) != FALSE;
}

bool fromSystemTime(const SYSTEMTIME& st, ULONGLONG& time) {
    FILETIME ft{};
    if (!SystemTimeToFileTime(&st, &ft)) return false;
    time = plat::toU64(ft);
    return true;
}

// Weekly arithmetic checks this first: with no day flagged, the search loop in RearmTask would
// never end.
bool anyWeekdayFlagged(const ScheduleTask& task) {
    return std::any_of(task.occurrenceData, task.occurrenceData + kOccurrenceValues, [](DWORD f) { return f != 0; });
}

// The remainder lets callers pass a weekday plus a number of days: Friday (5) plus 4 is 9, which
// is Tuesday (2).
bool weekdayFlagged(const ScheduleTask& task, int weekday) {
    return task.occurrenceData[weekday % 7] != 0;
}

// day's date with timeOfDay's hour, minute, second and milliseconds; false when either is not a date.
bool atTimeOfDay(ULONGLONG day, ULONGLONG timeOfDay, ULONGLONG& result) {
    SYSTEMTIME date{};
    SYSTEMTIME clock{};
    if (!toSystemTime(day, date) || !toSystemTime(timeOfDay, clock)) return false;
    date.wHour = clock.wHour;
    date.wMinute = clock.wMinute;
    date.wSecond = clock.wSecond;
    date.wMilliseconds = clock.wMilliseconds;
    return fromSystemTime(date, result);
}

// Days count from Sunday as 0, as in SYSTEMTIME; a time that is not a date also gives 0.
int weekdayOf(ULONGLONG time) {
    SYSTEMTIME st{};
    return toSystemTime(time, st) ? st.wDayOfWeek : 0;
}

}  // namespace

// Non-blocking, so reading the descriptor with no wake-up pending returns at once; close-on-exec,
// so programs started by exec do not inherit it.
CScheduler::CScheduler() : m_now(LocalTimeNow()), m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// The thread is stopped before the tasks are dropped and the descriptor is closed, so that neither
// goes while a pass may still use it.
CScheduler::~CScheduler() {
    StopThread();
    RemoveAllTasks();
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

void CScheduler::SetTaskCallback(SchedulerTaskFunc callback, void* context) {
    m_pfnTask = callback;
    m_pTaskContext = context;
}

void CScheduler::SetTextCallback(SchedulerTextFunc callback, void* context) {
    m_pfnText = callback;
    m_pTextContext = context;
}

void CScheduler::SetDownloads(ISchedulerDownloads* downloads) {
    m_pDownloads = downloads;
}

void CScheduler::SetCountdownPrompt(CountdownPrompt prompt) {
    m_prompt = std::move(prompt);
}

void CScheduler::announceTask(ScheduleTask* task, int code) {
    if (m_pfnTask) m_pfnTask(task, code, m_pTaskContext);
}

void CScheduler::say(LPCTSTR text, int level) {
    if (m_pfnText) m_pfnText(text, level, m_pTextContext);
}

void CScheduler::UpdateCurrentTime() {
    m_now = LocalTimeNow();
}

// The caller shares ownership, so the task stays valid even if it is deleted from the list
// meanwhile.
std::shared_ptr<ScheduleTask> CScheduler::GetTask(int index) {
    CMutexLockGuard hold(m_tasks.GetLock());
    auto* node = m_tasks.GetAt(index);
    return node ? node->value : nullptr;
}

// Copies the owners under the lock. The caller can then walk the tasks without holding it, and a
// task removed meanwhile stays alive until the copy goes.
CScheduler::TaskList CScheduler::snapshot() {
    CMutexLockGuard hold(m_tasks.GetLock());
    TaskList tasks;
    for (int i = 0; i < m_tasks.GetCount(); ++i) tasks.push_back(m_tasks.GetAt(i)->value);
    return tasks;
}

// Compares addresses, not contents. The index holds only while the list is unchanged, so
// DeleteTask calls this with the lock already held; the lock must therefore let its own thread
// take it again.
int CScheduler::FindTaskIndex(const ScheduleTask* task) {
    CMutexLockGuard hold(m_tasks.GetLock());
    for (int i = m_tasks.GetCount() - 1; i >= 0; --i)
        if (m_tasks.GetAt(i)->value.get() == task) return i;
    return -1;
}

// Moves the contents out of the caller's task, which must not be used as a task afterwards. The
// index returned is the one at the time of adding; a later deletion can shift it.
int CScheduler::AddTask(ScheduleTask& task) {
    auto stored = std::make_shared<ScheduleTask>(std::move(task));
    int index = 0;
    {
        CMutexLockGuard hold(m_tasks.GetLock());
        // A copied lastRun equal to nextRun would make IsDueNow take the run as already done.
        stored->lastRun = kUnsetTime;
        m_tasks.AddTail(stored);
        index = m_tasks.GetCount() - 1;
    }
    if (stored->dwAction == TASK_START_DOWNLOADS) NotifyTaskDownloads(stored.get());
    wakeAtOnce();
    return index;
}

int CScheduler::DeleteTask(const ScheduleTask* task) {
    // Keeps the task alive after RemoveAt, for the notification that follows outside the lock.
    std::shared_ptr<ScheduleTask> removed;
    {
        CMutexLockGuard hold(m_tasks.GetLock());
        const int index = FindTaskIndex(task);
        if (index < 0) return -1;
        removed = m_tasks.GetAt(index)->value;
        // Announced while the task is still in the list, so the callback can look up its index.
        // The callback runs with the list's lock held.
        announceTask(removed.get(), TASK_DELETED);
        m_tasks.RemoveAt(index);
    }
    if (removed->dwAction == TASK_START_DOWNLOADS) NotifyTaskDownloads(removed.get());
    wakeAtOnce();
    return 0;
}

// To be called after a task's fields were edited in place; it changes nothing in the task itself.
void CScheduler::NotifyTaskChanged(ScheduleTask* task) {
    if (task->dwAction == TASK_START_DOWNLOADS) NotifyTaskDownloads(task);
    announceTask(task, TASK_CHANGED);
    wakeAtOnce();
}

// Takes the list's lock before the ids' lock, as removeId does; the opposite order elsewhere could
// deadlock. A task without a list gives an empty result, and no list is created for it.
std::vector<DWORD> CScheduler::copyIds(ScheduleTask& task) {
    std::vector<DWORD> ids;
    CMutexLockGuard hold(m_tasks.GetLock());
    if (!task.ids) return ids;
    CMutexLockGuard holdIds(task.ids->GetLock());
    for (int i = 0; i < task.ids->GetCount(); ++i) ids.push_back(static_cast<DWORD>(task.ids->GetAt(i)->value));
    return ids;
}

// Removes one entry, the last that matches; an id that is not listed changes nothing.
void CScheduler::removeId(ScheduleTask& task, DWORD id) {
    CMutexLockGuard hold(m_tasks.GetLock());
    if (!task.ids) return;
    CMutexLockGuard holdIds(task.ids->GetLock());
    for (int i = task.ids->GetCount() - 1; i >= 0; --i) {
        if (task.ids->GetAt(i)->value == id) {
            task.ids->RemoveAt(i);
            return;
        }
    }
}

// Works on a copy of the ids, so no lock taken here is held while downloads are looked up and
// messages posted. Ids without a download are skipped, and without a main window nothing is sent.
void CScheduler::NotifyTaskDownloads(ScheduleTask* task) {
    if (!m_pDownloads) return;
    const auto services = GetAppServices();
    HWND window = services && services->mainWindow ? services->mainWindow() : nullptr;
    if (!window) return;
    for (DWORD id : copyIds(*task)) {
        CRefPtr download = m_pDownloads->FindById(id);
        if (!download) continue;
        // The posted reference belongs to the receiver; a post that fails gives it back here.
        download.Get()->AddRef();
        if (!PostMessage(window, UM_VIEW_NOTIFY, NOTIFY_DOWNLOAD_EVENT, reinterpret_cast<LPARAM>(download.Get())))
            download.Get()->Release();
    }
}

// The order of the ids does not matter but the number does: 3, 5 matches a task listing 5, 3 but
// not one listing 3, 5, 9. The search runs from the end, so the last matching task in the list
// wins.
std::shared_ptr<ScheduleTask> CScheduler::FindTaskForDownloads(const std::vector<DWORD>& ids, BOOL start) {
    const DWORD action = start ? TASK_START_DOWNLOADS : TASK_STOP_DOWNLOADS;
    CMutexLockGuard hold(m_tasks.GetLock());
    for (int i = m_tasks.GetCount() - 1; i >= 0; --i) {
        const std::shared_ptr<ScheduleTask>& task = m_tasks.GetAt(i)->value;
        if (task->dwAction != action) continue;
        const std::vector<DWORD> listed = copyIds(*task);
        if (listed.size() != ids.size()) continue;
        const bool all = std::all_of(ids.begin(), ids.end(), [&](DWORD id) {
            return std::find(listed.begin(), listed.end(), id) != listed.end();
        });
        if (all) return task;
    }
    return nullptr;
}

// A one-time task counts only while its nextRun is still ahead; other active start tasks count
// whatever their time. The comparison uses m_now as last updated, not the clock.
BOOL CScheduler::IsDownloadScheduled(DWORD id) {
    const ULONGLONG now = m_now.load();
    for (const auto& task : snapshot()) {
        bool pending = false;
        {
            CMutexLockGuard hold(m_tasks.GetLock());
            pending = task->IsActive() && task->dwAction == TASK_START_DOWNLOADS &&
                      (task->dwOccurrence != OCCURS_ONCE || (task->nextRun != kUnsetTime && task->nextRun > now));
        }
        if (!pending) continue;
        const std::vector<DWORD> listed = copyIds(*task);
        if (std::find(listed.begin(), listed.end(), id) != listed.end()) return TRUE;
    }
    return FALSE;
}

// Compares whole minutes: a task set for 10:15:20 is due from 10:15:00 until 10:16:00. A lastRun
// equal to nextRun marks that run as done, so further passes in the same minute do not repeat it.
BOOL CScheduler::IsDueNow(const ScheduleTask& task) {
    return m_now.load() / kFileTimeMinute == task.nextRun / kFileTimeMinute && task.lastRun != task.nextRun;
}

void CScheduler::AdvanceNextRun(ScheduleTask& task) {
    if (task.nextRun == kUnsetTime) return;
    if (task.dwOccurrence == OCCURS_WEEKLY) {
        if (!anyWeekdayFlagged(task)) return;
        const int today = weekdayOf(m_now.load());
        // Steps count from today, so nextRun must carry today's date on entry. On a Wednesday (3)
        // with Monday and Friday flagged, step 2 reaches 5 and adds two days; with only Wednesday
        // flagged, step 7 adds a week.
        for (int step = 1; step <= 7; ++step) {
            task.nextRun += kFileTimeDay;
            if (weekdayFlagged(task, today + step)) break;
        }
    } else if (task.dwOccurrence == OCCURS_INTERVAL) {
        // The product needs 64 bits: a day's 1440 minutes are 864,000,000,000 units of 100 ns.
        task.nextRun += static_cast<ULONGLONG>(task.occurrenceData[0]) * kFileTimeMinute;
    }
}

// Moves a recurring task whose time went by without a run to its next time. Tasks still ahead, and
// those whose nextRun equals lastRun, are left alone.
void CScheduler::Rearm(ScheduleTask& task) {
    const ULONGLONG now = m_now.load();
    if (task.dwOccurrence != OCCURS_WEEKLY && task.dwOccurrence != OCCURS_INTERVAL) return;
    if (task.dwOccurrence == OCCURS_WEEKLY && !anyWeekdayFlagged(task)) return;
    if (!(now > task.nextRun && task.nextRun != task.lastRun)) return;
    // Weekly tasks and long intervals keep their time of day; shorter intervals count from now. A
    // 30-minute task rearmed at 10:07 runs at 10:37, while a 2880-minute task set for 08:00 runs
    // at 08:00 two days from today.
    const bool keepTimeOfDay =
        task.dwOccurrence == OCCURS_WEEKLY || task.occurrenceData[0] > kMinutesInDayLess1;
    ULONGLONG base = now;
    if (keepTimeOfDay && !atTimeOfDay(now, task.nextRun, base)) return;
    // A weekly task whose time of day is still ahead today runs today, as a newly enabled one would.
    if (task.dwOccurrence == OCCURS_WEEKLY && now < base && weekdayFlagged(task, weekdayOf(now))) {
        task.nextRun = base;
        return;
    }
    // The base has to be in place first, since AdvanceNextRun adds to nextRun.
    task.nextRun = base;
    AdvanceNextRun(task);
}

// Unlike Rearm, this sets the time afresh even if it was not missed. An interval task gets the
// next occurrence of its time of day, whatever its interval: 09:00 seen at 10:00 becomes tomorrow
// 09:00. If nextRun is not a date, nothing changes and nobody is notified.
void CScheduler::RearmTask(ScheduleTask& task) {
    if (task.dwOccurrence != OCCURS_WEEKLY && task.dwOccurrence != OCCURS_INTERVAL) return;
    UpdateCurrentTime();
    const ULONGLONG now = m_now.load();
    ULONGLONG next = 0;
    if (task.dwOccurrence == OCCURS_WEEKLY && !anyWeekdayFlagged(task)) return;
    if (!atTimeOfDay(now, task.nextRun, next)) return;
    if (task.dwOccurrence == OCCURS_WEEKLY) {
        if (!(now < next && weekdayFlagged(task, weekdayOf(now)))) {
            // Today is ruled out here, so at least one day is added. A flagged day exists, so the
            // loop ends within seven steps.
            do {
                next += kFileTimeDay;
            } while (!weekdayFlagged(task, weekdayOf(next)));
        }
    } else if (now >= next) {
        next += kFileTimeDay;
    }
    task.nextRun = next;
    NotifyTaskChanged(&task);
}

BOOL CScheduler::GetNextWakeTime(SYSTEMTIME& time) {
    UpdateCurrentTime();
    // Only tasks more than a minute ahead count: at 10:00:00 one set for 10:01:00 is passed over.
    const ULONGLONG after = m_now.load() + kFileTimeMinute;
    // Doubles as the mark for none found, which needs kUnsetTime to be above any real time for
    // std::min to work.
    ULONGLONG earliest = kUnsetTime;
    CMutexLockGuard hold(m_tasks.GetLock());
    for (int i = m_tasks.GetCount() - 1; i >= 0; --i) {
        const ScheduleTask& task = *m_tasks.GetAt(i)->value;
        if (task.IsActive() && task.IsTimed() && task.nextRun != kUnsetTime && task.nextRun > after)
            earliest = std::min(earliest, task.nextRun);
    }
    return earliest != kUnsetTime && toSystemTime(earliest, time);
}

DWORD CScheduler::GetPassWaitMs() {
    // Conditions have no start time to wait for, so while they are watched the passes come at a
    // fixed interval.
    if (m_watchingConditions.load()) return kPassMs;
    const ULONGLONG now = LocalTimeNow();
    ULONGLONG wait = static_cast<ULONGLONG>(kLongestWaitMs) * kFileTimeMs;
    CMutexLockGuard hold(m_tasks.GetLock());
    for (int i = m_tasks.GetCount() - 1; i >= 0; --i) {
        const ScheduleTask& task = *m_tasks.GetAt(i)->value;
        if (!task.IsActive() || !task.IsTimed() || task.nextRun == kUnsetTime || task.lastRun == task.nextRun)
            continue;
        // A minute gone by without the task comes no more; a task of this minute runs at the next pass.
        const ULONGLONG minute = task.nextRun / kFileTimeMinute;
        if (minute < now / kFileTimeMinute) continue;
        const ULONGLONG start = minute * kFileTimeMinute;
        // Waits for the start of the task's minute, matching IsDueNow: at 10:14:30 a task set for
        // 10:15:20 gives 30 seconds, and at 10:15:05 it gives 0.
        wait = std::min(wait, start > now ? start - now : 0);
    }
    // Rounded up, so the pass does not wake just before the minute: 2.5 ms left becomes 3 ms.
    return static_cast<DWORD>((wait + kFileTimeMs - 1) / kFileTimeMs);
}

// Drops the list's share of each task without announcing it; a task held elsewhere lives on.
void CScheduler::RemoveAllTasks() {
    CMutexLockGuard hold(m_tasks.GetLock());
    for (int i = m_tasks.GetCount() - 1; i >= 0; --i) m_tasks.RemoveAt(i);
}

// ---- the task part of "vxScheduler.dat" --------------------------------------------------------------------------

namespace {

// The offsets are the file's layout and must match unpackTask. Clearing the record first gives the
// unused bytes, such as 8 to 23, a fixed value, so equal tasks give equal bytes.
void packTask(const ScheduleTask& task, BYTE (&record)[kTaskRecordBytes]) {
    std::memset(record, 0, sizeof record);
    // Other actions store 0, so a value left in the task from another action does not reach the
    // file.
    const DWORD actionValue =
        task.dwAction == TASK_TRAFFIC_MODE || task.dwAction == TASK_GLOBAL_PAUSE ? task.dwActionValue : 0;
    std::memcpy(record + 0, &task.dwAction, 4);
    std::memcpy(record + 4, &actionValue, 4);
    std::memcpy(record + 24, &task.dwOccurrence, 4);
    std::memcpy(record + 28, task.occurrenceData, sizeof task.occurrenceData);
    std::memcpy(record + 56, &task.lastRun, 8);
    std::memcpy(record + 64, &task.nextRun, 8);
    std::memcpy(record + 72, &task.dwFlags, 4);
    std::memcpy(record + 76, &task.dwCountdown, 4);
}

void unpackTask(const BYTE (&record)[kTaskRecordBytes], ScheduleTask& task) {
    std::memcpy(&task.dwAction, record + 0, 4);
    std::memcpy(&task.dwActionValue, record + 4, 4);
    std::memcpy(&task.dwOccurrence, record + 24, 4);
    std::memcpy(task.occurrenceData, record + 28, sizeof task.occurrenceData);
    std::memcpy(&task.lastRun, record + 56, 8);
    std::memcpy(&task.nextRun, record + 64, 8);
    std::memcpy(&task.dwFlags, record + 72, 4);
    std::memcpy(&task.dwCountdown, record + 76, 4);
}

// An absent text is written as a null string, which readOptionalText turns back into an unset
// optional and not an empty text.
BOOL appendOptionalText(std::vector<BYTE>& out, const std::optional<CString>& text) {
    return text ? AppendLenCString(out, *text) : AppendLenString(out, nullptr);
}

BOOL readOptionalText(std::optional<CString>& text, HANDLE file) {
    LPWSTR read = nullptr;
    if (!ReadLenStringAlloc(&read, file)) return FALSE;
    if (read) text = CString(read);
    free(read);
    return TRUE;
}

// The action in the record decides what follows it. This must agree with Save, or each later task
// would be read from the wrong place.
BOOL readTask(HANDLE file, ScheduleTask& task) {
    BYTE record[kTaskRecordBytes];
    if (!ReadExact(file, record, sizeof record)) return FALSE;
    unpackTask(record, task);
    switch (task.dwAction) {
    case TASK_RUN_PROGRAM:
        return readOptionalText(task.program, file) && readOptionalText(task.arguments, file);
    case TASK_START_DOWNLOADS:
    case TASK_STOP_DOWNLOADS:
        return task.GetIds().Read(file);
    default:
        return TRUE;
    }
}

}  // namespace

// Holds the lock throughout, so the count written matches the records after it. On failure out
// keeps a partial result, which the caller must discard.
BOOL CScheduler::Save(std::vector<BYTE>& out) {
    CMutexLockGuard hold(m_tasks.GetLock());
    const int count = m_tasks.GetCount();
    AppendU32(out, static_cast<DWORD>(count));
    for (int i = 0; i < count; ++i) {
        ScheduleTask& task = *m_tasks.GetAt(i)->value;
        BYTE record[kTaskRecordBytes];
        packTask(task, record);
        AppendBytes(out, record, sizeof record);
        BOOL written = TRUE;
        if (task.dwAction == TASK_RUN_PROGRAM)
            written = appendOptionalText(out, task.program) && appendOptionalText(out, task.arguments);
        else if (task.dwAction == TASK_START_DOWNLOADS || task.dwAction == TASK_STOP_DOWNLOADS)
            written = task.GetIds().AppendTo(out);
        if (!written) return FALSE;
    }
    return TRUE;
}

// The old list goes first, so it is lost even when the file turns out damaged. Tasks are added
// without callbacks or a wake-up.
BOOL CScheduler::Load(HANDLE file) {
    RemoveAllTasks();
    DWORD count = 0;
    if (!ReadU32(file, count)) {
        AppLog().Log(LOG_ERROR, u"Scheduler: the number of tasks is missing");
        return FALSE;
    }
    // Rearm compares against m_now, which may be stale by now.
    UpdateCurrentTime();
    // Each task takes at least its record in the file, so the count costs reading, not memory.
    for (DWORD i = 0; i < count; ++i) {
        ScheduleTask task;
        if (!readTask(file, task)) {
            AppLog().Log(LOG_ERROR, u"Scheduler: task %u of %u is damaged or cut short; the tasks before it stay",
                         i + 1, count);
            return FALSE;
        }
        Rearm(task);
        m_tasks.AddTail(std::make_shared<ScheduleTask>(std::move(task)));
    }
    return TRUE;
}

// ---- the main view's file steps ---------------------------------------------------------------------------------

int LoadSchedulerFile(CScheduler& scheduler, CEventList& log, LPCTSTR path) {
    const CString source = path ? CString(path) : CatalogueFilePath(kSchedulerFileName);
    if (!CatalogueFileExists(source)) return SCHEDULER_FILE_MISSING;
    int result = SCHEDULER_FILE_LOADED;
    // The result is set afresh inside the reader, so an earlier call's failure cannot outlast a
    // later call that succeeds.
    const CatalogueRead read = ReadCatalogueFile(source, 0, [&](HANDLE file) {
        result = SCHEDULER_FILE_LOADED;
        if (!scheduler.Load(file)) {
            result = SCHEDULER_TASKS_FAILED;
        } else if (!log.Read(file)) {
            result = SCHEDULER_LOG_FAILED;
        } else if (!IsAtEndOfFile(file)) {
            AppLog().Log(LOG_ERROR, u"Scheduler: bytes follow the schedule log in %s", source);
            result = SCHEDULER_LOG_FAILED;
        }
        return result == SCHEDULER_FILE_LOADED;
    });
    // A file that could not be read says nothing about its content, so it is not handled as
    // damaged and not saved over here.
    if (read == CatalogueRead::NotOpened || read == CatalogueRead::Unreadable) return SCHEDULER_TASKS_FAILED;
    // What was loaded before the damage is still in the scheduler and the log, and the step passed
    // here saves it to the same path.
    if (result != SCHEDULER_FILE_LOADED)
        KeepDamagedFile(source, [&] { return SaveSchedulerFile(scheduler, log, source); });
    return result;
}

// Tasks and log are built up in memory first, so a failure there leaves the file untouched. The
// tasks come before the log, as the loader expects.
BOOL SaveSchedulerFile(CScheduler& scheduler, CEventList& log, LPCTSTR path) {
    const CString target = path ? CString(path) : CatalogueFilePath(kSchedulerFileName);
    std::vector<BYTE> bytes;
    if (!scheduler.Save(bytes) || !log.AppendTo(bytes)) {
        AppLog().Log(LOG_ERROR, u"Scheduler: a task or log line cannot be stored; the old file %s stays", target);
        return FALSE;
    }
    return SaveDataFileIfChanged(u"Scheduler", target, std::move(bytes), FILE_ATTRIBUTE_HIDDEN);
}

// FALSE also means that wake-ups are switched off or no task is far enough ahead; only a failed
// system call is logged.
BOOL ArmWakeUpNotification(CScheduler& scheduler, LPCTSTR program) {
    if (!g_Settings.General.bAllowScheduledWakeup.load()) return FALSE;
    SYSTEMTIME wake{};
    if (!scheduler.GetNextWakeTime(wake)) return FALSE;
    if (!CeRunAppAtTime(program, &wake)) {
        // Taken before logging, which could itself change the last error.
        const DWORD error = GetLastError();
        AppLog().Log(LOG_ERROR, u"Scheduler: the wake-up notification could not be set (error %u)", error);
        return FALSE;
    }
    return TRUE;
}

// A null time cancels the program's pending request.
BOOL ClearWakeUpNotification(LPCTSTR program) {
    return CeRunAppAtTime(program, nullptr);
}
