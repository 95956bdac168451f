// The schedule wizard: whether a task runs once or repeats (on a weekday, every N minutes, on an event of the
// download manager), its confirmation countdown and what happens to it after it ran. The pages edit a copy of
// the task's timing; Finish writes the copy back into the task, under the scheduler's lock when one holds it.
#pragma once

#include "PPCWizard.h"
#include "ScheduleIds.h"
#include "ScheduleTask.h"

class CScheduler;
class CScheduleWizard;

// The fields of a task that the wizard reads and writes.
struct ScheduleTiming {
    DWORD dwOccurrence = OCCURS_ONCE;
    DWORD occurrenceData[kOccurrenceValues] = {};
    ULONGLONG nextRun = kUnsetTime;
    DWORD dwFlags = 0;
    DWORD dwCountdown = 0;

    static ScheduleTiming Of(const ScheduleTask& task);
    void WriteTo(ScheduleTask& task) const;
};

class CScheduleOccurence : public CPropertyPage {
public:
    explicit CScheduleOccurence(ScheduleTiming* task);
    int m_oneTime = 1;  // 1 one-time task, 0 recurrent

protected:
    BOOL OnInitDialog() override;
    void OnOneTime() { m_oneTime = 1; }
    void OnRecurrent() { m_oneTime = 0; }

private:
    ScheduleTiming* m_task;
    DECLARE_MESSAGE_MAP()
};

class CScheduleTimeR : public CPropertyPage {
public:
    CScheduleTimeR(ScheduleTiming* task, CScheduleWizard* wizard);
    int m_day = 0;
    int m_every = 0;
    int m_onEvent = 0;
    int m_eventOccurrence = OCCURS_AT_START;
    int m_weekday = 0;
    int m_count = 0;
    UINT m_minutes = 0;
    BOOL m_changed = FALSE;

    BOOL HasKind() const { return m_day || m_every || m_onEvent; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnDay();
    void OnEvery();
    void OnOnEvent();
    void OnEventChanged();
    void OnChanged() { m_changed = TRUE; }
    void OnTimeChanged(NMHDR*, LRESULT* result);
    void OnSize(UINT nType, int cx, int cy);

private:
    void showDetails(std::initializer_list<int> ids);
    void kindChosen();

    CScheduleWizard* m_wizard;
    DECLARE_MESSAGE_MAP()
};

class CScheduleTimeST : public CPropertyPage {
public:
    explicit CScheduleTimeST(ScheduleTiming* task);
    BOOL m_changed = FALSE;

protected:
    BOOL OnInitDialog() override;
    void OnTimeChanged(NMHDR*, LRESULT* result);
    void OnSize(UINT nType, int cx, int cy);

private:
    ScheduleTiming* m_task;
    DECLARE_MESSAGE_MAP()
};

class CScheduleConfirmation : public CPropertyPage {
public:
    explicit CScheduleConfirmation(ScheduleTiming* task);
    int m_afterExecution = 0;
    UINT m_seconds = 0;

    void FillAfterExecution(BOOL oneTime);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnSize(UINT nType, int cx, int cy);

private:
    ScheduleTiming* m_task;
    BOOL m_oneTimeList = FALSE;
    DECLARE_MESSAGE_MAP()
};

class CScheduleWizard : public CPPCWizard {
public:
    // scheduler: the scheduler that holds the task, whose lock guards its fields; null for a task of nobody's.
    CScheduleWizard(UINT titleId, int startPage, ScheduleTask* task, CWnd* pParentWnd, CScheduler* scheduler);

    BOOL IsTimeChanged() const { return m_timeR.m_changed || m_timeST.m_changed; }
    // The recurrent page tells the wizard when a kind was chosen, so Next can go on.
    void KindChosen() { UpdateButtons(); }

    CScheduleOccurence m_occurence;
    CScheduleTimeR m_timeR;
    CScheduleTimeST m_timeST;
    CScheduleConfirmation m_confirmation;

protected:
    BOOL CanGoNext() override;
    void OnOK() override;
    void OnCancel() override;
    void OnNext();
    void OnPrevious();

private:
    BOOL Finish();
    BOOL readCurrentPage();

    ScheduleTask* m_task;
    CScheduler* m_scheduler;
    ScheduleTiming m_timing;

    DECLARE_MESSAGE_MAP()
};
