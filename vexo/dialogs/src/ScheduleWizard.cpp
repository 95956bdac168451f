// The schedule wizard: the paths through its pages and the task it writes on Finish.
#include "ScheduleWizard.h"

#include "Scheduler.h"
#include "Settings.h"

#include "plat/Controls.h"

namespace {

// These four numbers are positions in the page list, so they hold only while the constructor adds
// the pages in this same order.
constexpr int kOccurencePage = 0;
constexpr int kRecurrentPage = 1;
constexpr int kOneTimePage = 2;
constexpr int kConfirmationPage = 3;
// Minutes per entry of the unit combo: minutes, hours, days.
constexpr DWORD kUnitFactors[] = {1, 60, 1440};

// Joins the two 32-bit halves into one 64-bit count. The high half is widened before the shift,
// because a shift by 32 does not fit a DWORD; high 1 and low 5 give 4294967301.
ULONGLONG toFileTime(const SYSTEMTIME& time) {
    FILETIME fileTime{};
    ::SystemTimeToFileTime(&time, &fileTime);
    return (ULONGLONG(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
}

// Asks the picker control itself for its value, so the page's window must already exist.
SYSTEMTIME pickerTime(CWnd* page, int id) {
    SYSTEMTIME time{};
    ::SendMessage(::GetDlgItem(page->m_hWnd, id), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time));
    return time;
}

// Gives CB_ERR, which is -1, when no entry is selected; a caller has to check the range before it
// uses the result as an index.
int selection(CWnd* page, int id) { return static_cast<int>(::SendDlgItemMessage(page->m_hWnd, id, CB_GETCURSEL, 0, 0)); }

}  // namespace

// Copies the timing fields out of the task. WriteTo is the mirror image, so a field added to one
// has to be added to the other or an edit loses it.
ScheduleTiming ScheduleTiming::Of(const ScheduleTask& task) {
    ScheduleTiming timing;
    timing.dwOccurrence = task.dwOccurrence;
    std::copy(std::begin(task.occurrenceData), std::end(task.occurrenceData), timing.occurrenceData);
    timing.nextRun = task.nextRun;
    timing.dwFlags = task.dwFlags;
    timing.dwCountdown = task.dwCountdown;
    return timing;
}

void ScheduleTiming::WriteTo(ScheduleTask& task) const {
    task.dwOccurrence = dwOccurrence;
    std::copy(std::begin(occurrenceData), std::end(occurrenceData), task.occurrenceData);
    task.nextRun = nextRun;
    task.dwFlags = dwFlags;
    task.dwCountdown = dwCountdown;
}

BEGIN_MESSAGE_MAP(CScheduleWizard, CPPCWizard)
    ON_COMMAND(ID_WIZARD_NEXT, &CScheduleWizard::OnNext)
    ON_COMMAND(ID_WIZARD_PREVIOUS, &CScheduleWizard::OnPrevious)
END_MESSAGE_MAP()

CScheduleWizard::CScheduleWizard(UINT titleId, int startPage, ScheduleTask* task, CWnd* pParentWnd,
                                 CScheduler* scheduler)
    : CPPCWizard(titleId, startPage, pParentWnd),
      m_occurence(&m_timing),
      m_timeR(&m_timing, this),
      m_timeST(&m_timing),
      m_confirmation(&m_timing),
      m_task(task),
      m_scheduler(scheduler) {
    // The lock keeps the copied fields consistent with one another while the scheduler may be at
    // work. The pages received just the address of m_timing above; its contents are filled in
    // here.
    if (m_scheduler) m_scheduler->Lock();
    m_timing = ScheduleTiming::Of(*m_task);
    if (m_scheduler) m_scheduler->Unlock();
    AddPage(&m_occurence);
    AddPage(&m_timeR);
    AddPage(&m_timeST);
    AddPage(&m_confirmation);
}

// The recurrent page holds the user back until a kind of recurrence is chosen; the other pages are
// checked by their own UpdateData.
BOOL CScheduleWizard::CanGoNext() { return GetCurrentPage() != kRecurrentPage || m_timeR.HasKind(); }

BOOL CScheduleWizard::readCurrentPage() { return GetPage(GetCurrentPage())->UpdateData(TRUE); }

void CScheduleWizard::OnNext() {
    if (!CanGoNext() || !readCurrentPage()) return;
    const int current = GetCurrentPage();
    // The choices for after the run differ between one-time and recurrent tasks, so the list is
    // refilled as the first page is left. Finish later interprets the selected index by the same
    // m_oneTime.
    if (current == kOccurencePage) m_confirmation.FillAfterExecution(m_occurence.m_oneTime);
    if (current == GetPageCount() - 1) {
        m_finishing = TRUE;
        OnOK();
        return;
    }
    // A recurrent task takes pages 0, 1, 3 and a one-time task 0, 2, 3. Adding one already covers
    // 0 to 1 and 2 to 3; the two jumps are set below.
    int next = current + 1;
    if (current == kOccurencePage && m_occurence.m_oneTime) next = kOneTimePage;
    else if (current == kRecurrentPage) next = kConfirmationPage;
    ShowPage(next);
    UpdateButtons();
}

void CScheduleWizard::OnPrevious() {
    const int current = GetCurrentPage();
    if (current == kOccurencePage) {
        EndDialog(IDCANCEL);
        return;
    }
    // Going back reads the page as well, so entries are kept, and an entry that fails its check
    // holds the user here.
    if (!readCurrentPage()) return;
    // Retraces the path taken: from page 3 to 2 for a one-time task, but to 1 for a recurrent one.
    int previous = current - 1;
    if (current == kConfirmationPage && !m_occurence.m_oneTime) previous = kRecurrentPage;
    else if (current == kOneTimePage) previous = kOccurencePage;
    ShowPage(previous);
    UpdateButtons();
}

void CScheduleWizard::OnOK() {
    if (!Finish()) {
        m_finishing = FALSE;
        UpdateButtons();
        return;
    }
    EndDialog(IDOK);
}

void CScheduleWizard::OnCancel() { EndDialog(IDCANCEL); }

// Builds the new timing in the copy; the task itself changes only when every page was read.
BOOL CScheduleWizard::Finish() {
    ScheduleTiming timing = m_timing;
    if (m_occurence.m_oneTime) {
        if (!m_timeST.UpdateData(TRUE)) return FALSE;
        const SYSTEMTIME time = pickerTime(&m_timeST, IDC_TASK_TIME);
        SYSTEMTIME date = pickerTime(&m_timeST, IDC_TASK_DATE);
        // The day comes from one picker and the time of day from the other. Seconds are kept and
        // milliseconds cleared.
        date.wHour = time.wHour;
        date.wMinute = time.wMinute;
        date.wSecond = time.wSecond;
        date.wMilliseconds = 0;
        timing.dwOccurrence = OCCURS_ONCE;
        timing.nextRun = toFileTime(date);
    } else {
        // A recurrent task without a kind, or with an interval below a minute, never reaches the scheduler.
        if (!m_timeR.HasKind() || !m_timeR.UpdateData(TRUE)) {
            if (GetCurrentPage() != kRecurrentPage) {
                ShowPage(kRecurrentPage);
                UpdateButtons();
            }
            return FALSE;
        }
        const SYSTEMTIME time = pickerTime(&m_timeR, IDC_TASK_TIME);
        // The kinds are tested in the order weekly, interval, event; an event leaves nextRun as it
        // was in the copy.
        if (m_timeR.m_day) {
            timing.dwOccurrence = OCCURS_WEEKLY;
            // The seven slots are flags, one per weekday: m_weekday 3 gives 0, 0, 0, 1, 0, 0, 0.
            for (int day = 0; day < 7; ++day) timing.occurrenceData[day] = day == m_timeR.m_weekday;
            timing.nextRun = toFileTime(time);
        } else if (m_timeR.m_every) {
            const int unit = selection(&m_timeR, IDC_EVERY_UNIT);
            // No selection (-1) falls back to minutes. The interval is stored in minutes, so a
            // count of 3 with hours selected becomes 180.
            const DWORD factor = kUnitFactors[unit >= 0 && unit < 3 ? unit : 0];
            timing.dwOccurrence = OCCURS_INTERVAL;
            timing.occurrenceData[0] = DWORD(m_timeR.m_count) * factor;
            timing.nextRun = toFileTime(time);
        } else {
            timing.dwOccurrence = DWORD(m_timeR.m_eventOccurrence);
            // A low-speed event needs two values, the speed limit in slot 0 and the minutes in
            // slot 1. The two events below need no limit and keep their minutes in slot 0.
            if (timing.dwOccurrence == OCCURS_LOW_SPEED) {
                timing.occurrenceData[1] = m_timeR.m_minutes;
                timing.occurrenceData[0] = g_Settings.Internet.dwLS;
            } else if (timing.dwOccurrence == OCCURS_NO_TRANSFER || timing.dwOccurrence == OCCURS_ALL_DONE) {
                timing.occurrenceData[0] = m_timeR.m_minutes;
            }
        }
    }
    if (!m_confirmation.UpdateData(TRUE)) {
        ShowPage(kConfirmationPage);
        UpdateButtons();
        return FALSE;
    }
    timing.dwCountdown = m_confirmation.m_seconds;
    const BOOL recurrentList = !m_occurence.m_oneTime;
    // Deleting is entry 2 in the recurrent list, where entry 1 makes the task inactive, and entry
    // 1 in the one-time list.
    const int deleteIndex = recurrentList ? 2 : 1;
    if (m_confirmation.m_afterExecution == deleteIndex) {
        timing.dwFlags |= TASK_DELETE_AFTER_RUN;
    } else if (recurrentList && m_confirmation.m_afterExecution == 1) {
        timing.dwFlags = (timing.dwFlags | TASK_INACTIVE_AFTER_RUN) & ~TASK_DELETE_AFTER_RUN;
    } else {
        timing.dwFlags &= ~(TASK_DELETE_AFTER_RUN | TASK_INACTIVE_AFTER_RUN);
    }
    m_timing = timing;
    // All reading and checking is over by now, so the lock is held just for the copy and not while
    // a page is shown.
    if (m_scheduler) m_scheduler->Lock();
    m_timing.WriteTo(*m_task);
    if (m_scheduler) m_scheduler->Unlock();
    return TRUE;
}
