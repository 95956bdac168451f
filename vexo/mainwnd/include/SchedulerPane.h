// The Scheduler page in its two variants: the task list, where the user marks tasks and switches them on, off,
// edits or deletes them, and the schedule log. A switch button in the header and the hold menus change between
// them.
#pragma once

#include "EventList.h"
#include "RowMarks.h"
#include "RowPages.h"

#include <memory>
#include <vector>

class CScheduler;
struct ScheduleTask;

class CSchedulerPane {
public:
    CSchedulerPane();

    // The view's scheduler, set at its start-up; null: no rows.
    void SetScheduler(CScheduler* scheduler) { m_pScheduler = scheduler; }

    // A new task from the schedule wizard: re-armed from now, made active and added; the new task's index.
    int EnableTask(ScheduleTask& task);
    // The commands of the hold menu.
    void SetActive();
    void SetInactive();
    void Delete();
    void Properties();
    // The tasks carrying the page's mark, in list order.
    std::vector<std::shared_ptr<ScheduleTask>> GetMarkedTasks();

    void Layout(const RECT& page);
    void Paint(CDC* dc, const RECT& page);
    void Header(CDC* dc, const RECT& header);
    int Tap(int x, int y, UINT flags);
    void Menu(int x, int y);
    int Move(int x, int y, UINT flags);
    int Key(UINT key, UINT repeat, UINT flags);

    const CRowWalk& GetRows() const { return m_rows; }
    const RECT& GetSwitchButton() const { return m_switchButton; }

    // Set by "Show Log": the page shows the schedule log instead of the task list.
    bool ShowsLog() const { return m_bShowLog != 0; }
    void ShowLog(bool show) { m_bShowLog = show ? 1 : 0; }
    int GetFocus() const { return m_nFocus; }
    void SetFocus(int focus) { m_nFocus = focus; }
    // The lift of the stylus ends drag-marking.
    void EndDrag() { m_marks.EndDrag(); }
    bool IsDragging() const { return m_marks.IsDragging(); }
    // Tests: the marks as they are, to put rows into a state without the taps that lead there.
    CRowMarks& GetMarksForTesting() { return m_marks; }

private:
    int taskCount() const;
    void drawTask(CDC* dc, const ScheduleTask& task, const RECT& row);
    // Clears the marks and marks the focused task, under the scheduler's lock.
    void markFocusOnly();

    int m_bShowLog = 0;
    int m_nFocus = -1;
    // Marks live in the tasks; every use holds the scheduler's lock.
    CRowMarks m_marks;
    CScheduler* m_pScheduler = nullptr;  // set on the window thread before the page is shown
    RECT m_page{};
    RECT m_switchButton{};
    CRowWalk m_rows;
};

class CScheduleLogPane {
public:
    // The view's schedule log, set at its start-up; null: no rows.
    void SetEventList(CEventList* events) { m_pEvents = events; }
    // Window thread, lines were added while the log shows: the focus moves to the newest, with
    // "General.bAutoScroll" on into view.
    void FollowNewEvent();
    // Window thread, lines were added while the log does not show: it follows them when it is next laid out.
    void OnEventAdded();

    void Layout(const RECT& page);
    void Paint(CDC* dc, const RECT& page);
    void Header(CDC* dc, const RECT& header);
    int Tap(int x, int y, UINT flags);
    void Menu(int x, int y);
    int Key(UINT key, UINT repeat, UINT flags);

    const CRowWalk& GetRows() const { return m_rows; }
    const RECT& GetSwitchButton() const { return m_switchButton; }

    int GetFocus() const { return m_nFocus; }
    void SetFocus(int focus) { m_nFocus = focus; }

private:
    int eventCount() const;
    void drawEvent(CDC* dc, int index, const EventEntry& event, const RECT& row);

    int m_nFocus = -1;
    CEventList* m_pEvents = nullptr;  // set on the window thread before the page is shown
    bool m_eventAdded = false;  // since the log last showed
    RECT m_page{};
    RECT m_switchButton{};
    CRowWalk m_rows;
};

extern CSchedulerPane g_SchedulerPane;
extern CScheduleLogPane g_ScheduleLogPane;
