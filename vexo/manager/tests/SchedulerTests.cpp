// The scheduler thread and the running of tasks: timing, order, confirmation, actions and their log lines.
#include "Scheduler.h"
#include "ManagerUi.h"

#include "CatalogueTest.h"
#include "StandInDownloads.h"

#include "AppLog.h"

#include "testsupport/Wait.h"

#include "plat/Gui.h"
#include "plat/MessageBox.h"
#include "plat/Sync.h"
#include "plat/Threads.h"
#include "plat/UserNotify.h"

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace catalogue_test;

namespace {

// The comparison lets whole vectors of lines be checked at once, order included, and the output
// operator makes a failed check readable. Level 0 goes with ordinary reports and level 1 with a
// failure, as the run-program test shows.
struct Line {
    std::string text;
    int level;
    bool operator==(const Line&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Line& l) {
    return out << "{" << l.text << ", " << l.level << "}";
}

// The text is converted and stored at once, so nothing depends on the caller's buffer after the
// callback returns.
void recordLine(LPCTSTR text, int level, void* context) {
    static_cast<std::vector<Line>*>(context)->push_back({utf8(text), level});
}

// The task pointer is not counted. Reading through it later is valid only while the task is still
// in the list or held by a shared_ptr, which matters for tasks that are deleted after their run.
struct Announcement {
    ScheduleTask* task;
    int code;
};
void recordAnnouncement(ScheduleTask* task, int code, void* context) {
    static_cast<std::vector<Announcement>*>(context)->push_back({task, code});
}

ScheduleTask timedTask(DWORD action, ULONGLONG next, DWORD occurrence = OCCURS_ONCE) {
    ScheduleTask task;
    task.dwAction = action;
    task.dwOccurrence = occurrence;
    task.nextRun = next;
    task.dwFlags = TASK_ACTIVE;
    return task;
}

// No next run is given, since these tasks wait for a condition or a start. The meaning of data
// depends on the occurrence: for low speed it is a threshold and minutes, for no transfer just
// minutes.
ScheduleTask eventTask(DWORD action, DWORD occurrence, std::initializer_list<DWORD> data = {}) {
    ScheduleTask task;
    task.dwAction = action;
    task.dwOccurrence = occurrence;
    std::copy(data.begin(), data.end(), task.occurrenceData);
    task.dwFlags = TASK_ACTIVE;
    return task;
}

// Connects the scheduler to a manager that records what it is asked to do, and to two callbacks
// that collect lines and announcements. Most tests call the passes directly on their own thread,
// which makes the results exact; the ones using Start have to wait for the thread.
class SchedulerTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        m_scheduler.SetDownloads(&m_manager);
        m_scheduler.SetTextCallback(&recordLine, &m_lines);
        m_scheduler.SetTaskCallback(&recordAnnouncement, &m_announced);
        setNow(2024, 3, 6, 12, 0);
        // The scheduler was made before the test clock: its "now" is set as loading its file would set it, so
        // that no task takes a time from the real clock.
        m_scheduler.UpdateCurrentTime();
    }
    // The codes of the announcements, and the actions of the tasks announced as run, in order.
    std::vector<DWORD> ranActions() const {
        // The action is read through the stored pointer, so this may be called only while the
        // announced tasks still exist.
        std::vector<DWORD> actions;
        for (const Announcement& a : m_announced)
            if (a.code == TASK_RAN) actions.push_back(a.task->dwAction);
        return actions;
    }
    // The task is taken by value because AddTask takes its ids over. The returned pointer is the
    // stored task itself, so a test can change it later and the scheduler sees the change.
    std::shared_ptr<ScheduleTask> add(ScheduleTask task) {
        const int index = m_scheduler.AddTask(task);
        return m_scheduler.GetTask(index);
    }

    // The scheduler holds the addresses of the manager and of both vectors. It is declared last so
    // that it is destroyed first, while they still exist.
    StandInManager m_manager;
    std::vector<Line> m_lines;
    std::vector<Announcement> m_announced;
    CScheduler m_scheduler;
};

// Only the task of the current minute may run. A stored last run shows that the first one was
// handled, and the second one, half an hour later, must still have none.
TEST_F(SchedulerTest, ThreadRunsATaskDueNowAndNotOneDueLater) {
    add(timedTask(TASK_START_ALL, localTime(2024, 3, 6, 12, 0)));
    add(timedTask(TASK_STOP_ALL, localTime(2024, 3, 6, 12, 30)));
    // A task waiting for the downloads to end: nothing runs, so it stays.
    add(eventTask(TASK_STOP_ALL, OCCURS_ALL_DONE, {1}));
    // Start(0) starts the thread. From here until StopThread returns, the task list and the
    // manager are used from two threads.
    m_scheduler.Start(0);
    // The condition pass asks whether anything runs right after the timed pass.
    ASSERT_EQ(WaitForSingleObject(m_manager.passDone(), 20000), WAIT_OBJECT_0);
    // The results are read after the thread has ended. The stop flag must be back at 0, or the
    // next Start would find an old request to stop.
    ASSERT_TRUE(m_scheduler.StopThread());
    EXPECT_EQ(m_scheduler.GetStopFlag().load(), 0);
    EXPECT_EQ(m_manager.actions(), (std::vector<std::string>{"StartAll"}));
    EXPECT_EQ(m_scheduler.GetTask(0)->lastRun, localTime(2024, 3, 6, 12, 0));
    EXPECT_EQ(m_scheduler.GetTask(1)->lastRun, kUnsetTime);
    EXPECT_TRUE(logHas("S_M thread shutted down"));
}

// The thread ends at once when told; a stop must hear that end whenever it falls, even before the stop's own wait.
TEST_F(SchedulerTest, EveryStopHearsTheThreadEndWhenItFalls) {
    // The same scheduler is started again in every round, so each stop must also leave it ready
    // for a new start. Many rounds make it likely that the end falls at different points of the
    // stop.
    for (int i = 0; i < 200; ++i) {
        m_scheduler.Start(0);
        ASSERT_TRUE(m_scheduler.StopThread()) << "stop " << i;
    }
}

// After a pass the thread sleeps until the minute of the earliest timed task still to run, never longer than the
// longest wait.
TEST_F(SchedulerTest, ThreadSleepsUntilTheMinuteOfTheNextTaskToRun) {
    struct Case {
        const char* what;
        DWORD occurrence;
        ULONGLONG next;
        DWORD flags;
        // When true, the last run is set equal to the next run, which is how the scheduler marks a
        // time as done.
        bool ranAtNext;
        DWORD waitMs;
    };
    const DWORD longest = CScheduler::kLongestWaitMs;
    // Now is 12:00:30. A task at 12:01 is 30 seconds away, and so is one at 12:01:45, because a
    // task is due from the start of its minute. One at 12:00:50 is due already and gives 0. Tasks
    // that will not run by time, and those far off, give the longest wait.
    const Case cases[] = {
        {"a timed task without a next run", OCCURS_ONCE, kUnsetTime, TASK_ACTIVE, false, longest},
        {"due later in this minute, not run yet", OCCURS_ONCE, localTime(2024, 3, 6, 12, 0, 50), TASK_ACTIVE, false, 0},
        {"due at the next minute", OCCURS_ONCE, localTime(2024, 3, 6, 12, 1), TASK_ACTIVE, false, 30000},
        {"late in the next minute", OCCURS_ONCE, localTime(2024, 3, 6, 12, 1, 45), TASK_ACTIVE, false, 30000},
        {"weekly, next minute", OCCURS_WEEKLY, localTime(2024, 3, 6, 12, 1), TASK_ACTIVE, false, 30000},
        {"an hour away", OCCURS_INTERVAL, localTime(2024, 3, 6, 13, 0), TASK_ACTIVE, false, longest},
        {"already run in this minute", OCCURS_ONCE, localTime(2024, 3, 6, 12, 0), TASK_ACTIVE, true, longest},
        {"its minute went by", OCCURS_ONCE, localTime(2024, 3, 6, 11, 59), TASK_ACTIVE, false, longest},
        {"inactive", OCCURS_ONCE, localTime(2024, 3, 6, 12, 1), 0, false, longest},
        {"an event task", OCCURS_AT_START, localTime(2024, 3, 6, 12, 1), TASK_ACTIVE, false, longest},
    };
    setNow(2024, 3, 6, 12, 0, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own task alone in the list, since the shortest wait of all tasks
        // wins.
        m_scheduler.RemoveAllTasks();
        auto task = add(timedTask(TASK_START_ALL, c.next, c.occurrence));
        task->dwFlags = c.flags;
        if (c.ranAtNext) task->lastRun = task->nextRun;
        EXPECT_EQ(m_scheduler.GetPassWaitMs(), c.waitMs);
    }
    // The earliest of several.
    add(timedTask(TASK_STOP_ALL, localTime(2024, 3, 6, 12, 5)));
    // This one lies in the current minute and was added last. The wait must be 0, although a later
    // task stands before it in the list.
    add(timedTask(TASK_STOP_ALL, localTime(2024, 3, 6, 12, 0, 59)));
    EXPECT_EQ(m_scheduler.GetPassWaitMs(), 0u);
}

// A task waiting on a condition is looked at each second while downloads run, and not at all while none does.
TEST_F(SchedulerTest, ConditionTasksAreWatchedEachSecondOnlyWhileDownloadsRun) {
    // The timed task is an hour away, so it cannot shorten the wait. What differs between the two
    // rounds comes from the condition task.
    add(timedTask(TASK_START_ALL, localTime(2024, 3, 6, 13, 0)));
    add(eventTask(TASK_STOP_ALL, OCCURS_NO_TRANSFER, {5}));
    for (const BOOL running : {TRUE, FALSE}) {
        m_manager.anyRunning = running;
        // The pass comes first so that the scheduler has asked the manager with the new answer in
        // place. GetPassWaitMs then gives the short step only if downloads were found running.
        m_scheduler.CheckConditionTasks();
        EXPECT_EQ(m_scheduler.GetPassWaitMs(), running ? CScheduler::kPassMs : CScheduler::kLongestWaitMs);
    }
}

// Two seconds before a task's minute the thread sleeps those two seconds, not a minute, and runs it then.
TEST_F(SchedulerTest, ThreadRunsATaskAtTheStartOfItsMinute) {
    // Two seconds remain until 12:01:00. The first pass has to find nothing due, and the advance
    // of 2000 ms below brings the clock exactly to the start of the minute.
    setNow(2024, 3, 6, 12, 0, 58);
    add(timedTask(TASK_START_ALL, localTime(2024, 3, 6, 12, 1)));
    // This task gives the condition pass a reason to ask the manager, and that question is what
    // signals passDone.
    add(eventTask(TASK_STOP_ALL, OCCURS_ALL_DONE, {1}));
    m_scheduler.Start(0);
    ASSERT_EQ(WaitForSingleObject(m_manager.passDone(), 20000), WAIT_OBJECT_0);
    // Checked after the first pass and before the clock moves: a task may not run early, even by
    // two seconds.
    EXPECT_TRUE(m_manager.actions().empty());
    plat::TestClock::advance(2000);
    // The run takes place on the scheduler's thread, so the test has to poll for it instead of
    // checking once.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !m_manager.actions().empty(); }));
    ASSERT_TRUE(m_scheduler.StopThread());
    EXPECT_EQ(m_manager.actions(), (std::vector<std::string>{"StartAll"}));
}

// The thread sleeps toward a task an hour away; what changes meanwhile (the tasks, the downloads, the clock) is
// looked at at once, not after the sleep.
TEST_F(SchedulerTest, ChangesWhileTheThreadSleepsAreLookedAtAtOnce) {
    struct Case {
        const char* what;
        // The change gets both objects because it may concern the tasks, the downloads, or only
        // the clock, which needs neither. The action names what must follow, and also which task
        // ran.
        std::function<void(CScheduler&, StandInManager&)> change;
        std::string action;
    };
    const Case cases[] = {
        {"a task added for this minute",
         [](CScheduler& scheduler, StandInManager&) {
             // The time is 12:00 while the clock shows 12:00:30. The task still counts as due,
             // because its minute is not over.
             ScheduleTask task = timedTask(TASK_START_ALL, localTime(2024, 3, 6, 12, 0));
             scheduler.AddTask(task);
         },
         "StartAll"},
        {"the far task moved to this minute",
         [](CScheduler& scheduler, StandInManager&) {
             const std::shared_ptr<ScheduleTask> far = scheduler.GetTask(0);
             // The thread reads the task list at the same time, so a stored task is changed under
             // the scheduler's lock.
             scheduler.Lock();
             far->nextRun = localTime(2024, 3, 6, 12, 0);
             scheduler.Unlock();
             // The notification comes after the lock is released and after the new time is in
             // place. Changing the field alone does not tell the sleeping thread that its wait is
             // now too long.
             scheduler.NotifyTaskChanged(far.get());
         },
         "StopAll 1"},
        {"the clock set into the far task's minute",
         [](CScheduler&, StandInManager&) { setNow(2024, 3, 6, 13, 0, 10); }, "StopAll 1"},
        {"downloads started under a no-transfer task",
         [](CScheduler& scheduler, StandInManager& manager) {
             // Both answers are set before the wake, so that the pass it causes sees running
             // downloads and low speed together.
             manager.anyRunning = TRUE;
             manager.speedBelow = TRUE;
             scheduler.WakeThread();
         },
         "StopAll 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The manager is declared before the scheduler, which keeps its address, and so it
        // outlives it.
        StandInManager manager;
        CScheduler scheduler;
        scheduler.SetDownloads(&manager);
        setNow(2024, 3, 6, 12, 0, 30);
        ScheduleTask far = timedTask(TASK_STOP_ALL, localTime(2024, 3, 6, 13, 0));
        scheduler.AddTask(far);
        // With no downloads running this task does nothing in the first pass and asks for no
        // regular look. It becomes active only in the last case.
        ScheduleTask noTransfer = eventTask(TASK_STOP_ALL, OCCURS_NO_TRANSFER, {1});
        scheduler.AddTask(noTransfer);
        scheduler.Start(0);
        // The first pass is over before the change is made. It had nothing to run, so an action
        // seen afterwards comes from the change.
        ASSERT_EQ(WaitForSingleObject(manager.passDone(), 20000), WAIT_OBJECT_0);
        c.change(scheduler, manager);
        // Within the tests' patience, well below the thread's longest sleep.
        EXPECT_TRUE(testsupport::waitUntil([&] { return !manager.actions().empty(); }));
        ASSERT_TRUE(scheduler.StopThread());
        // The whole list is compared, so the action must have happened once and no other task may
        // have run along with it.
        EXPECT_EQ(manager.actions(), (std::vector<std::string>{c.action}));
    }
}

TEST_F(SchedulerTest, WakeUpNotificationIsStoredForTheEarliestNextTask) {
    const LPCTSTR program = u"\\Program Files\\Vexo\\Vexo.exe";
    // The earliest task is neither first nor last in the list, so the result shows that the times
    // are compared.
    add(timedTask(TASK_STOP_ALL, localTime(2024, 3, 6, 15, 0)));
    add(timedTask(TASK_START_ALL, localTime(2024, 3, 6, 13, 0)));
    add(timedTask(TASK_START_ALL, localTime(2024, 3, 6, 14, 0), OCCURS_INTERVAL));

    // With the setting off the call returns FALSE and stores nothing, although there are tasks it
    // could wake for.
    g_Settings.General.bAllowScheduledWakeup = 0;
    EXPECT_FALSE(ArmWakeUpNotification(m_scheduler, program));
    EXPECT_TRUE(plat::listUserNotificationsForTesting().empty());

    g_Settings.General.bAllowScheduledWakeup = 1;
    ASSERT_TRUE(ArmWakeUpNotification(m_scheduler, program));
    // A second exit replaces the first request.
    ASSERT_TRUE(ArmWakeUpNotification(m_scheduler, program));
    const auto stored = plat::listUserNotificationsForTesting();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(utf8(stored[0].application.c_str()), utf8(program));
    EXPECT_EQ(stored[0].start.wYear, 2024);
    EXPECT_EQ(stored[0].start.wMonth, 3);
    EXPECT_EQ(stored[0].start.wDay, 6);
    EXPECT_EQ(stored[0].start.wHour, 13);
    EXPECT_EQ(stored[0].start.wMinute, 0);

    ASSERT_TRUE(ClearWakeUpNotification(program));
    EXPECT_TRUE(plat::listUserNotificationsForTesting().empty());
    // The settings are global and outlive this test, so the switch is put back for the tests after
    // it.
    g_Settings.General.bAllowScheduledWakeup = 0;
}

// The minute is checked once per second, sixty times, and each task may run only at the first
// check. A run sets the last run, which stops the repeats, and gives the interval task its next
// time. Both tasks are added with 10:05 while the fixture's clock shows 12:00, and AddTask leaves
// that time as it is.
TEST_F(SchedulerTest, TaskDueAtAMinuteRunsOnceInThatMinute) {
    add(timedTask(TASK_START_ALL, localTime(2024, 3, 6, 10, 5)));
    add(timedTask(TASK_STOP_ALL, localTime(2024, 3, 6, 10, 5), OCCURS_INTERVAL))->occurrenceData[0] = 2;
    for (WORD second = 0; second < 60; ++second) {
        setNow(2024, 3, 6, 10, 5, second);
        m_scheduler.CheckTimedTasks();
    }
    // The task added last runs first, because the list is walked from its end.
    EXPECT_EQ(m_manager.actions(), (std::vector<std::string>{"StopAll 1", "StartAll"}));
    // The checks come at half past each minute. The interval task has moved from 10:05 to 10:07
    // and then to 10:09, so it runs twice in these four checks.
    for (WORD minute = 6; minute <= 9; ++minute) {
        setNow(2024, 3, 6, 10, minute, 30);
        m_scheduler.CheckTimedTasks();
    }
    // The single task never again, the two-minute task at 10:07 and 10:09.
    EXPECT_EQ(m_manager.actions(),
              (std::vector<std::string>{"StopAll 1", "StartAll", "StopAll 1", "StopAll 1"}));
    EXPECT_EQ(utf8(FormatTaskNextRun(*m_scheduler.GetTask(0))), "~");
}

// Exit must come after everything else that is due, or it would cut the other actions off. The
// list mixes the kinds and holds two of the no-action and two of the exit tasks to fix the order
// inside each group as well.
TEST_F(SchedulerTest, TasksDueInTheSameMinuteRunNoActionAndExitLast) {
    const ULONGLONG due = localTime(2024, 3, 6, 12, 0);
    add(timedTask(TASK_EXIT, due));
    add(timedTask(TASK_START_DOWNLOADS, due));
    add(timedTask(TASK_NO_ACTION, due));
    add(timedTask(TASK_EXIT, due));
    add(timedTask(TASK_STOP_ALL, due));
    add(timedTask(TASK_NO_ACTION, due));
    m_scheduler.CheckTimedTasks();
    // Others at once (walking from the last task), then no-action in list order, then exit from the last.
    EXPECT_EQ(ranActions(), (std::vector<DWORD>{TASK_STOP_ALL, TASK_START_DOWNLOADS, TASK_NO_ACTION, TASK_NO_ACTION,
                                                TASK_EXIT, TASK_EXIT}));
    // The actions alone cannot tell two tasks of the same kind apart, so the pointers are
    // compared. No-action tasks run as index 2 then 5, exit tasks as 3 then 0.
    std::vector<ScheduleTask*> noAction;
    std::vector<ScheduleTask*> exits;
    for (const Announcement& a : m_announced) {
        if (a.code != TASK_RAN) continue;
        if (a.task->dwAction == TASK_NO_ACTION) noAction.push_back(a.task);
        if (a.task->dwAction == TASK_EXIT) exits.push_back(a.task);
    }
    EXPECT_EQ(noAction, (std::vector<ScheduleTask*>{m_scheduler.GetTask(2).get(), m_scheduler.GetTask(5).get()}));
    EXPECT_EQ(exits, (std::vector<ScheduleTask*>{m_scheduler.GetTask(3).get(), m_scheduler.GetTask(0).get()}));
}

// A task with a countdown is performed only after consent: 1 from the installed prompt, or Yes
// from the message box used when there is no prompt. A cancel and an unanswered box both leave the
// action undone.
TEST_F(SchedulerTest, CountdownConfirmationDecidesWhetherTheActionRuns) {
    struct Case {
        const char* what;
        bool withPrompt;
        int answer;  // the prompt's, or the message box's (0: nobody answers it)
        bool performed;
    };
    const Case cases[] = {
        {"cancelled", true, 2, false},
        {"confirmed", true, 1, true},
        {"no prompt installed, the box answered Yes", false, IDYES, true},
        {"no prompt installed, nobody answers the box", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The responder is shared by all cases, so the recorded calls are cleared and the default
        // answers restored. Otherwise the check for exactly one box would count the boxes of
        // earlier cases.
        plat::MessageBoxResponder::answerWithDefaultButtons();
        plat::MessageBoxResponder::clearCalls();
        if (!c.withPrompt && c.answer) plat::MessageBoxResponder::queueAnswers({c.answer});
        CScheduler scheduler;
        StandInManager manager;
        scheduler.SetDownloads(&manager);
        scheduler.UpdateCurrentTime();
        std::vector<std::pair<std::string, DWORD>> asked;
        if (c.withPrompt) {
            scheduler.SetCountdownPrompt([&](LPCTSTR message, DWORD seconds) {
                asked.emplace_back(utf8(message), seconds);
                return c.answer;
            });
        }
        ScheduleTask task = timedTask(TASK_START_ALL, localTime(2024, 3, 6, 12, 0));
        task.dwCountdown = 10;
        // The delete flag makes the difference visible: a performed task leaves the list, while a
        // cancelled one must stay although it was due.
        task.dwFlags |= TASK_DELETE_AFTER_RUN;
        scheduler.AddTask(task);
        // A performed task is deleted from the list. This pointer keeps it readable for the checks
        // of its flags and times.
        std::shared_ptr<ScheduleTask> stored = scheduler.GetTask(0);
        scheduler.CheckTimedTasks();
        if (c.withPrompt) {
            // The question is "Start " followed by the action's text, and the seconds are the
            // countdown of the task.
            EXPECT_EQ(asked, (std::vector<std::pair<std::string, DWORD>>{{"Start Execute All Downloads", 10}}));
        } else {
            const auto boxes = plat::MessageBoxResponder::calls();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(utf8(boxes[0].text.c_str()), "Start Execute All Downloads");
        }
        EXPECT_EQ(manager.actions().size(), c.performed ? 1u : 0u);
        // A cancelled task is neither deleted nor deactivated, and its times have moved on.
        EXPECT_EQ(scheduler.GetTaskCount(), c.performed ? 0 : 1);
        EXPECT_EQ(stored->dwFlags, TASK_ACTIVE | TASK_DELETE_AFTER_RUN);
        // Equal times mean that this run is settled, whatever the answer was. The second check in
        // the same minute therefore performs nothing more.
        EXPECT_EQ(stored->lastRun, stored->nextRun);
        scheduler.CheckTimedTasks();
        EXPECT_EQ(manager.actions().size(), c.performed ? 1u : 0u);
    }
    plat::MessageBoxResponder::uninstall();
}

// The flags take effect after the action, so all three tasks are performed first. Then one is
// gone, one has lost its active flag but kept the flag that caused this, and the selected one goes
// on as usual.
TEST_F(SchedulerTest, AfterRunFlagsDeleteOrDeactivateAndTheSelectionMarkChangesNothing) {
    const ULONGLONG due = localTime(2024, 3, 6, 12, 0);
    ScheduleTask deleted = timedTask(TASK_STOP_ALL, due);
    deleted.dwFlags |= TASK_DELETE_AFTER_RUN;
    ScheduleTask deactivated = timedTask(TASK_STOP_ALL, due);
    deactivated.dwFlags |= TASK_INACTIVE_AFTER_RUN;
    ScheduleTask selected = timedTask(TASK_STOP_ALL, due, OCCURS_INTERVAL);
    selected.occurrenceData[0] = 60;
    selected.bSelected = TRUE;
    add(std::move(deleted));
    auto keptInactive = add(std::move(deactivated));
    auto keptSelected = add(std::move(selected));
    m_scheduler.CheckTimedTasks();
    EXPECT_EQ(m_manager.actions().size(), 3u);
    ASSERT_EQ(m_scheduler.GetTaskCount(), 2);
    // The deleted task stood first, so the others move up by one and index 0 is now the
    // deactivated task. Indexes are not stable over a run; pointers are.
    EXPECT_EQ(m_scheduler.GetTask(0), keptInactive);
    EXPECT_EQ(keptInactive->dwFlags, TASK_INACTIVE_AFTER_RUN);
    EXPECT_EQ(keptSelected->dwFlags, TASK_ACTIVE);
    // The next run is one period of 60 minutes after 12:00.
    EXPECT_EQ(keptSelected->nextRun, localTime(2024, 3, 6, 13, 0));
}

// Of the four ids, 1 is running and is left alone, 2 is idle and is started, 3 is complete, and 4
// does not exist. Only a task that recurs resets the complete one and starts it again; a single
// task passes it over. The ids are handled from the last to the first, hence "3,2".
TEST_F(SchedulerTest, StartTasksStartIdleDownloadsAndRestartCompletedOnesOnlyWhenRecurrent) {
    struct Case {
        const char* what;
        DWORD occurrence;
        std::vector<Line> lines;
        std::vector<std::string> actions;
        int resets;
    };
    const std::vector<Case> cases = {
        {"single", OCCURS_ONCE, {{"Start \"http://host/idle.bin\"", 0}}, {"StartDownloads 2"}, 0},
        {"every two minutes",
         OCCURS_INTERVAL,
         {{"Restart \"http://host/file.bin\"", 0}, {"Start \"http://host/idle.bin\"", 0}},
         {"StartDownloads 3,2"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandInManager manager;
        manager.add(1).running = true;
        manager.add(2).url = u"http://host/idle.bin";
        StandInJob& completed = manager.add(3);
        completed.complete = true;
        CScheduler scheduler;
        std::vector<Line> lines;
        scheduler.SetDownloads(&manager);
        scheduler.SetTextCallback(&recordLine, &lines);
        scheduler.UpdateCurrentTime();
        ScheduleTask task = timedTask(TASK_START_DOWNLOADS, localTime(2024, 3, 6, 12, 0), c.occurrence);
        // The value is set in both cases, but it is a period only for the interval task.
        task.occurrenceData[0] = 2;
        for (DWORD id : {1, 2, 3, 4}) task.GetIds().AddTail(id);
        scheduler.AddTask(task);
        scheduler.CheckTimedTasks();
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(manager.actions(), c.actions);
        EXPECT_EQ(completed.resets, c.resets);
        // The id of the download that no longer exists is gone from the task.
        EXPECT_EQ(scheduler.GetTask(0)->GetIds().GetCount(), 3);
    }
}

// Download 2 is idle and 9 does not exist, so only 3 and 1 are stopped, in reverse order of the
// list. The idle one stays in the task and the missing one is removed, which leaves three ids.
TEST_F(SchedulerTest, StopTasksStopRunningDownloadsOnly) {
    m_manager.add(1).running = true;
    m_manager.add(2);
    StandInJob& other = m_manager.add(3);
    other.running = true;
    other.url = u"ftp://h/x";
    ScheduleTask task = timedTask(TASK_STOP_DOWNLOADS, localTime(2024, 3, 6, 12, 0));
    for (DWORD id : {1, 9, 2, 3}) task.GetIds().AddTail(id);
    add(std::move(task));
    m_scheduler.CheckTimedTasks();
    EXPECT_EQ(m_lines, (std::vector<Line>{{"Stop Download \"ftp://h/x\"", 0},
                                          {"Stop Download \"http://host/file.bin\"", 0}}));
    EXPECT_EQ(m_manager.actions(), (std::vector<std::string>{"StopDownloads 3,1 0"}));
    EXPECT_EQ(m_scheduler.GetTask(0)->GetIds().GetCount(), 3);
}

// The list is walked from the end, so both the actions and the lines come in the reverse of the
// order of adding. The traffic value 1 goes to the manager and appears in the line as "Medium".
TEST_F(SchedulerTest, ActionsOnAllDownloadsAndTheTrafficModeSayWhatTheyDid) {
    const ULONGLONG due = localTime(2024, 3, 6, 12, 0);
    ScheduleTask medium = timedTask(TASK_TRAFFIC_MODE, due);
    medium.dwActionValue = 1;
    add(std::move(medium));
    add(timedTask(TASK_STOP_ALL, due));
    add(timedTask(TASK_START_ALL, due));
    m_scheduler.CheckTimedTasks();
    EXPECT_EQ(m_manager.actions(), (std::vector<std::string>{"StartAll", "StopAll 1", "SetTrafficMode 1"}));
    EXPECT_EQ(m_lines, (std::vector<Line>{{"Execute All Downloads", 0},
                                          {"Stop All Downloads", 0},
                                          {"Switch Download Mode Medium", 0}}));
}

// The pause is written only if it would change, so setting it on when it is on already reaches the
// manager with no action. Any mode other than on and off, here 5, switches to the opposite and
// therefore writes in both directions.
TEST_F(SchedulerTest, GlobalPauseModesSwitchOnlyWhenTheValueChanges) {
    struct Case {
        BOOL pausedBefore;
        DWORD mode;
        BOOL pausedAfter;
        bool written;
    };
    const Case cases[] = {
        {FALSE, kPauseOn, TRUE, true},  {TRUE, kPauseOn, TRUE, false},  {TRUE, kPauseOff, FALSE, true},
        {FALSE, kPauseOff, FALSE, false}, {FALSE, 5, TRUE, true},       {TRUE, 5, FALSE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pausedBefore) + " mode " + std::to_string(c.mode));
        StandInManager manager;
        manager.paused = c.pausedBefore;
        CScheduler scheduler;
        scheduler.SetDownloads(&manager);
        scheduler.UpdateCurrentTime();
        ScheduleTask task = timedTask(TASK_GLOBAL_PAUSE, localTime(2024, 3, 6, 12, 0));
        task.dwActionValue = c.mode;
        scheduler.AddTask(task);
        scheduler.CheckTimedTasks();
        EXPECT_EQ(manager.paused.load(), c.pausedAfter);
        EXPECT_EQ(manager.actions().size(), c.written ? 1u : 0u);
    }
}

TEST_F(SchedulerTest, ConditionTasksFireOnlyWhileDownloadsRunAndTheSpeedStaysLow) {
    // The period of 3 minutes reaches the manager as 180 seconds. The speed limit asked with it is
    // 2, the same as for the task that waits for the downloads to be done.
    add(eventTask(TASK_STOP_ALL, OCCURS_NO_TRANSFER, {3}));
    m_scheduler.UpdateCurrentTime();

    m_manager.anyRunning = FALSE;
    // The speed answer would allow the task, so only the missing downloads can hold it back. The
    // speed is then not even asked about.
    m_manager.speedBelow = TRUE;
    m_scheduler.CheckConditionTasks();
    EXPECT_EQ(m_manager.calls(), (std::vector<std::string>{"IsAnyRunning"}));

    m_manager.clear();
    m_manager.anyRunning = TRUE;
    m_manager.speedBelow = FALSE;
    m_scheduler.CheckConditionTasks();
    EXPECT_EQ(m_manager.calls(), (std::vector<std::string>{"IsAnyRunning", "IsSpeedBelow 2 180"}));

    m_manager.clear();
    m_manager.speedBelow = TRUE;
    m_scheduler.CheckConditionTasks();
    EXPECT_EQ(m_manager.calls(), (std::vector<std::string>{"IsAnyRunning", "IsSpeedBelow 2 180", "StopAll 1"}));
    EXPECT_EQ(m_scheduler.GetTask(0)->lastRun, localTime(2024, 3, 6, 12, 0));

    // Within its period it is not asked about again.
    m_manager.clear();
    // The task ran at 12:00:00 and its period ends at 12:03:00. One second earlier it is still
    // skipped, and at 12:03:00 exactly it is asked about and runs again.
    setNow(2024, 3, 6, 12, 2, 59);
    // The timed pass goes first because it takes over the new clock time, as the thread's own pass
    // does. The condition pass then measures the period against that time.
    m_scheduler.CheckTimedTasks();
    m_scheduler.CheckConditionTasks();
    EXPECT_EQ(m_manager.calls(), (std::vector<std::string>{"IsAnyRunning"}));

    m_manager.clear();
    setNow(2024, 3, 6, 12, 3, 0);
    m_scheduler.CheckTimedTasks();
    m_scheduler.CheckConditionTasks();
    EXPECT_EQ(m_manager.calls(), (std::vector<std::string>{"IsAnyRunning", "IsSpeedBelow 2 180", "StopAll 1"}));
}

// A threshold of 100 is asked as 101, and 5 minutes as 300 seconds. The task waiting for the end
// of downloads asks with 2 and 240. The later task asks first, and neither the inactive task nor
// the one for no downloading asks anything.
TEST_F(SchedulerTest, LowSpeedTaskAsksWithItsThresholdAndPeriod) {
    add(eventTask(TASK_START_ALL, OCCURS_LOW_SPEED, {100, 5}));
    add(eventTask(TASK_START_ALL, OCCURS_ALL_DONE, {4}));
    ScheduleTask inactive = eventTask(TASK_START_ALL, OCCURS_LOW_SPEED, {7, 7});
    inactive.dwFlags = 0;
    add(std::move(inactive));
    add(eventTask(TASK_START_ALL, OCCURS_NO_DOWNLOADING));
    m_manager.anyRunning = TRUE;
    m_scheduler.CheckConditionTasks();
    EXPECT_EQ(m_manager.calls(), (std::vector<std::string>{"IsAnyRunning", "IsSpeedBelow 2 240", "IsSpeedBelow 101 300"}));
}

// Start(3) runs the tasks for no downloading and for all done, in list order, and not the
// start-up, inactive or low-speed ones. The actions are there as soon as Start returns, without
// waiting for a thread.
TEST_F(SchedulerTest, StartModesRunTheirEventTasksOnTheCallingThread) {
    auto atStart = add(eventTask(TASK_START_ALL, OCCURS_AT_START));
    add(eventTask(TASK_STOP_ALL, OCCURS_NO_DOWNLOADING));
    add(eventTask(TASK_TRAFFIC_MODE, OCCURS_ALL_DONE));
    ScheduleTask inactive = eventTask(TASK_STOP_ALL, OCCURS_AT_START);
    inactive.dwFlags = 0;
    add(std::move(inactive));
    add(eventTask(TASK_STOP_ALL, OCCURS_LOW_SPEED, {1, 1}));

    m_scheduler.Start(3);
    EXPECT_EQ(m_manager.actions(), (std::vector<std::string>{"StopAll 1", "SetTrafficMode 0"}));
    m_manager.clear();
    m_scheduler.Start(0);
    ASSERT_TRUE(m_scheduler.StopThread());
    // The start-up task ran here, before the thread could look at anything.
    std::vector<std::string> actions = m_manager.actions();
    // The list must not be empty before its first entry is read. Only that entry is compared,
    // since the thread may have made a pass of its own before it was stopped.
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions[0], "StartAll");
    EXPECT_EQ(atStart->lastRun, m_scheduler.GetCurrentTime());
}

// ---- running programs -------------------------------------------------------------------------------------------

TEST_F(SchedulerTest, RunProgramStartsTheProgramWithItsArgumentsAndSaysSo) {
    // A program that writes the arguments it received beside itself.
    const std::filesystem::path script = hostPath(u"\\Programs\\echoargs.sh");
    // The directory has to exist before the stream can create the script in it.
    std::filesystem::create_directories(script.parent_path());
    {
        // The block closes the stream, so the script is complete on disk before it is run. The
        // script writes to args.tmp and then renames it, so args.txt appears only with its full
        // contents and the waiting test cannot read half of it.
        std::ofstream out(script);
        out << "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$d/args.tmp\"\nmv \"$d/args.tmp\" "
               "\"$d/args.txt\"\n";
    }
    // A new file has no execute permission, and without it the system would refuse to start the
    // script.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);

    ScheduleTask task = timedTask(TASK_RUN_PROGRAM, localTime(2024, 3, 6, 12, 0));
    task.program = CString(u"\\Programs\\echoargs.sh");
    // The quotes keep "two words" together as one argument. The last part begins with a semicolon,
    // which would end a command in a shell; it must arrive as plain text.
    task.arguments = CString(u"one \"two words\" ;rm");
    add(std::move(task));
    ScheduleTask missing = timedTask(TASK_RUN_PROGRAM, localTime(2024, 3, 6, 12, 0));
    missing.program = CString(u"\\Programs\\nothing.exe");
    add(std::move(missing));
    m_scheduler.CheckTimedTasks();

    // The missing program was added last and is therefore handled first. Its failure is reported
    // with level 1 and does not keep the other task from running.
    EXPECT_EQ(m_lines, (std::vector<Line>{{"Fail to open \\Programs\\nothing.exe", 1},
                                          {"\"\\Programs\\echoargs.sh\" Success", 0}}));
    const std::filesystem::path written = hostPath(u"\\Programs\\args.txt");
    // The program runs as a process of its own, so its file may appear well after the pass has
    // returned.
    ASSERT_TRUE(testsupport::waitUntil([&] { return std::filesystem::exists(written); })) << "the program never ran";
    std::ifstream in(written);
    const std::string arguments((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(arguments, "one\ntwo words\n;rm\n");
}

// ---- repaint requests for listed downloads ---------------------------------------------------------------------

class NotifyWindow {
public:
    // The window class can be registered only once under its name in a process. The static value
    // does this for the first window, and later ones use the same class.
    NotifyWindow() {
        static const ATOM registered = [] {
            WNDCLASS wc = {};
            wc.lpfnWndProc = &NotifyWindow::proc;
            wc.lpszClassName = u"CatalogueNotifyWindow";
            return RegisterClass(&wc);
        }();
        (void)registered;
        m_hwnd = CreateWindow(u"CatalogueNotifyWindow", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        // The pointer is stored after the window exists, so the messages sent during creation
        // arrive without it. That is why the procedure tests self before using it.
        SetWindowLongPtr(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~NotifyWindow() {
        // Messages still in the queue carry references to downloads. They are handled before the
        // window goes, or those references would not be given back.
        pump();
        DestroyWindow(m_hwnd);
    }
    HWND hwnd() const { return m_hwnd; }
    // Handles what is queued now and returns without waiting. It serves messages of the calling
    // thread, so it must be called on the thread that created the window.
    void pump() {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    }
    // (download, its reference count when the message arrived)
    std::vector<std::pair<CRefCounted*, LONG>> received;

private:
    static LRESULT proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<NotifyWindow*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
        if (message == UM_LOG_MESSAGE) {
            // The message passes ownership of an allocated block in lParam, so it is freed here
            // even though its contents are not used.
            free(reinterpret_cast<void*>(lParam));
            return 0;
        }
        if (self && message == UM_VIEW_NOTIFY && wParam == NOTIFY_DOWNLOAD_EVENT) {
            auto* download = reinterpret_cast<CRefCounted*>(lParam);
            // The count is taken before the release, while the posted reference is still included.
            // After Release the download may be used here only as an address to compare.
            self->received.emplace_back(download, download->GetRefCount());
            download->Release();
            return 0;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    HWND m_hwnd = nullptr;
};

// Adding and deleting a start task each post one message for every listed download that exists.
// Download 2 is not in the manager and the stop task posts nothing, so two messages are expected
// each time.
TEST_F(SchedulerTest, StartTasksPostARepaintWithAReferenceForEachListedDownload) {
    NotifyWindow window;
    // The services are copied first so that only the main window is replaced and the rest stays in
    // force.
    AppServices services = *GetAppServices();
    services.mainWindow = [&window] { return window.hwnd(); };
    SetAppServices(services);
    m_manager.add(1);
    m_manager.add(3);
    ScheduleTask task;
    task.dwAction = TASK_START_DOWNLOADS;
    for (DWORD id : {1, 2, 3}) task.GetIds().AddTail(id);
    const int index = m_scheduler.AddTask(task);
    ScheduleTask stopTask;
    stopTask.dwAction = TASK_STOP_DOWNLOADS;
    stopTask.GetIds().AddTail(1);
    m_scheduler.AddTask(stopTask);
    // The messages are only posted by AddTask. Nothing arrives in the window until the queue is
    // pumped.
    window.pump();
    ASSERT_EQ(window.received.size(), 2u);
    EXPECT_EQ(window.received[0].first, m_manager.entry(1).Get());
    EXPECT_EQ(window.received[1].first, m_manager.entry(3).Get());
    // The manager's own reference and the posted one.
    EXPECT_EQ(window.received[0].second, 2);
    EXPECT_EQ(m_manager.entry(1).Get()->GetRefCount(), 2);  // the map's and this temporary's

    // Emptied so that the next count shows the messages of the deletion alone.
    window.received.clear();
    m_scheduler.DeleteTask(m_scheduler.GetTask(index).get());
    window.pump();
    EXPECT_EQ(window.received.size(), 2u);
    // The installed function refers to the local window. It is taken out before the window is
    // destroyed at the end of the test.
    SetAppServices(AppServices());
}

}  // namespace
