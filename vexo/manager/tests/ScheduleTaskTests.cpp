// Scheduled tasks: their time arithmetic, their texts, the task list and "vxScheduler.dat".
#include "Scheduler.h"
#include "ScheduleTask.h"

#include "CatalogueTest.h"

#include "DataFile.h"

#include "plat/Files.h"

using namespace catalogue_test;

namespace {

// The numbers count days from Sunday, as the wDayOfWeek field of SYSTEMTIME does, and they are
// used directly as indexes into occurrenceData of a weekly task. Monday is slot 1, so
// weekly({kMonday}) sets the second value.
constexpr DWORD kSunday = 0, kMonday = 1, kWednesday = 3, kFriday = 5;

// Each listed weekday sets its own slot of occurrenceData to 1, and the other slots keep the
// default of a new task. An empty list gives a weekly task with no day to run on. Besides the
// date, next carries the time of day, which rearming has to keep.
ScheduleTask weekly(std::initializer_list<DWORD> weekdays, ULONGLONG next) {
    ScheduleTask task;
    task.dwOccurrence = OCCURS_WEEKLY;
    for (DWORD day : weekdays) task.occurrenceData[day] = 1;
    task.nextRun = next;
    task.dwFlags = TASK_ACTIVE;
    return task;
}

// An interval task keeps its period in minutes in the first slot, where a weekly task keeps its
// Sunday mark. The meaning of occurrenceData therefore depends on dwOccurrence, and the two must
// be set together.
ScheduleTask every(DWORD minutes, ULONGLONG next) {
    ScheduleTask task;
    task.dwOccurrence = OCCURS_INTERVAL;
    task.occurrenceData[0] = minutes;
    task.nextRun = next;
    task.dwFlags = TASK_ACTIVE;
    return task;
}

ScheduleTask once(ULONGLONG next, DWORD action = TASK_START_ALL) {
    ScheduleTask task;
    task.dwAction = action;
    task.dwOccurrence = OCCURS_ONCE;
    task.nextRun = next;
    task.dwFlags = TASK_ACTIVE;
    return task;
}

// The unset value is tested first because it is a marker and not a moment to convert. The
// conversion shifts no time zone, so a time built from local parts comes back with the same parts,
// and the expected strings in the cases can be read as local time.
std::string timeText(ULONGLONG time) {
    if (time == kUnsetTime) return "unset";
    SYSTEMTIME st{};
    const FILETIME ft = plat::toFileTime(time);
    FileTimeToSystemTime(&ft, &st);
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond);
    return text;
}

// The pointer owns nothing. A test that compares it after the task was deleted has to hold the
// task by a shared_ptr of its own.
struct Announcement {
    const ScheduleTask* task;
    int code;
};
// The context must be the address of the vector that was given to SetTaskCallback with this
// function. The cast is unchecked, so any other type there would be undefined behaviour.
void recordAnnouncement(ScheduleTask* task, int code, void* context) {
    static_cast<std::vector<Announcement>*>(context)->push_back({task, code});
}

class ScheduleTaskTest : public CatalogueTest {
protected:
    // Sets the clock and the scheduler's now to the same local time.
    void at(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second = 0) {
        // The clock has to move first, since UpdateCurrentTime makes the scheduler read it. In the
        // reverse order the scheduler would go on calculating with the previous time.
        setNow(year, month, day, hour, minute, second);
        m_scheduler.UpdateCurrentTime();
    }
    CScheduler m_scheduler;
};

// Rearm moves a next run that has passed to a moment after now and leaves certain tasks as they
// are. The cases cover both kinds: recurrent tasks that move on, then single, future, unset,
// dayless and already run tasks whose next run must stay the same.
TEST_F(ScheduleTaskTest, RearmAfterLoadingMovesPassedTasksToTheirNextRun) {
    struct Case {
        const char* what;
        // The third value of each initializer is the weekday, which is left 0 because only year,
        // month, day, hour and minute are handed to at(). So {2024, 3, 0, 6, 12, 0, 0, 0} is 6
        // March 2024, 12:00, a Wednesday.
        SYSTEMTIME now;
        ScheduleTask task;
        std::string expected;
    };
    std::vector<Case> cases;
    // The stored run was Monday 26 February. Seen from Wednesday 6 March, the next Monday is the
    // 11th, and the missed one on the 4th is not made up for.
    cases.push_back({"weekly Monday, loaded Wednesday after its time", {2024, 3, 0, 6, 12, 0, 0, 0},
                     weekly({kMonday}, localTime(2024, 2, 26, 10, 0)), "2024-03-11 10:00:00"});
    // On Monday 4 March at 12:00 the run time of 10:00 is over, so a flagged weekday is not enough
    // for today to count and the task goes a full week ahead.
    cases.push_back({"weekly Monday, loaded Monday after its time", {2024, 3, 0, 4, 12, 0, 0, 0},
                     weekly({kMonday}, localTime(2024, 2, 26, 10, 0)), "2024-03-11 10:00:00"});
    // At 9:00 on the same Monday 10:00 is still to come, so the result is today. Together with the
    // case before, this fixes that today is chosen by its time of day.
    cases.push_back({"weekly Monday, loaded Monday before its time", {2024, 3, 0, 4, 9, 0, 0, 0},
                     weekly({kMonday}, localTime(2024, 2, 26, 10, 0)), "2024-03-04 10:00:00"});
    // From Wednesday the 6th, Friday the 8th comes before Sunday the 10th, although Sunday has the
    // lower slot. The search must go forward from today and not from slot 0.
    cases.push_back({"weekly Sunday and Friday, loaded Wednesday", {2024, 3, 0, 6, 12, 0, 0, 0},
                     weekly({kSunday, kFriday}, localTime(2024, 1, 5, 7, 30)), "2024-03-08 07:30:00"});
    // From 4 March 12:00 to 6 March 12:00 are 2880 minutes, exactly 32 periods of 90. A run
    // falling on now itself is not taken, so the result is one period later, 13:30.
    cases.push_back({"every 90 minutes, two days late", {2024, 3, 0, 6, 12, 0, 0, 0},
                     every(90, localTime(2024, 3, 4, 12, 0)), "2024-03-06 13:30:00"});
    // With a period of one day the time of day stays 08:15. On the 6th that time is over at 12:00,
    // which leaves the 7th.
    cases.push_back({"every 1440 minutes", {2024, 3, 0, 6, 12, 0, 0, 0},
                     every(1440, localTime(2024, 3, 4, 8, 15)), "2024-03-07 08:15:00"});
    // At 7:00 the time 08:15 is still ahead today, yet the expected run is on the 7th. For a
    // period of a whole day Rearm does not pick today, unlike the weekly case above where the hour
    // was still ahead.
    cases.push_back({"every 1440 minutes, time of day still ahead", {2024, 3, 0, 6, 7, 0, 0, 0},
                     every(1440, localTime(2024, 3, 4, 8, 15)), "2024-03-07 08:15:00"});
    // A single task has no later run to move to. Its passed time stays, so being late does not
    // turn into a new date.
    cases.push_back({"single task", {2024, 3, 0, 6, 12, 0, 0, 0}, once(localTime(2024, 3, 1, 8, 0)),
                     "2024-03-01 08:00:00"});
    // The next run is half an hour ahead and must not be touched, even though one period of 90
    // minutes from now would give 13:30.
    cases.push_back({"next run in the future", {2024, 3, 0, 6, 12, 0, 0, 0},
                     every(90, localTime(2024, 3, 6, 12, 30)), "2024-03-06 12:30:00"});
    // With no weekday flagged there is no day a search could end on. The task keeps its old time,
    // and the call has to return.
    cases.push_back({"weekly without weekdays", {2024, 3, 0, 6, 12, 0, 0, 0}, weekly({}, localTime(2024, 3, 1, 8, 0)),
                     "2024-03-01 08:00:00"});
    cases.push_back({"unset next run", {2024, 3, 0, 6, 12, 0, 0, 0}, every(5, kUnsetTime), "unset"});
    // A last run equal to the next run marks the task as having run for that time. Rearm then
    // leaves it alone, although it is an interval task five days behind and would move without the
    // mark.
    ScheduleTask ran = every(90, localTime(2024, 3, 1, 8, 0));
    ran.lastRun = ran.nextRun;
    cases.push_back({"already ran at its next run", {2024, 3, 0, 6, 12, 0, 0, 0}, std::move(ran),
                     "2024-03-01 08:00:00"});
    // The cases are taken by non-const reference because Rearm writes the new time into the task
    // itself.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        at(c.now.wYear, c.now.wMonth, c.now.wDay, c.now.wHour, c.now.wMinute);
        m_scheduler.Rearm(c.task);
        EXPECT_EQ(timeText(c.task.nextRun), c.expected);
    }
}

// RearmTask differs from Rearm in what it keeps: the date of the old next run is dropped, only the
// time of day counts, and the search starts today. The stored dates are all 1 January 2020 to show
// that they play no part. The test sets no time itself, so its dates rest on the clock the base
// fixture leaves.
TEST_F(ScheduleTaskTest, RearmTaskStartsFromTodayAtTheTimeOfDayAndAnnounces) {
    struct Case {
        const char* what;
        ScheduleTask task;
        std::string expected;
    };
    std::vector<Case> cases;
    // Now is Wednesday 2024-03-06 12:00.
    cases.push_back({"weekly, today flagged, time ahead", weekly({kMonday, kWednesday}, localTime(2020, 1, 1, 18, 0)),
                     "2024-03-06 18:00:00"});
    // Wednesday is not flagged, so the time being ahead today does not help, and the first Monday
    // after it is the 11th.
    cases.push_back({"weekly, today not flagged", weekly({kMonday}, localTime(2020, 1, 1, 18, 0)),
                     "2024-03-11 18:00:00"});
    // Today is the only flagged day and 9:00 is over, so the search has to go all the way round
    // the week, from the 6th to the 13th.
    cases.push_back({"weekly, today flagged, time passed", weekly({kWednesday}, localTime(2020, 1, 1, 9, 0)),
                     "2024-03-13 09:00:00"});
    // The period of 60 minutes is not added here. The start time moves by a day to 9:00 tomorrow,
    // instead of going to 13:00 today as stepping by the period would.
    cases.push_back({"interval, time passed", every(60, localTime(2020, 1, 1, 9, 0)), "2024-03-07 09:00:00"});
    cases.push_back({"interval, time ahead", every(60, localTime(2020, 1, 1, 15, 0)), "2024-03-06 15:00:00"});
    // A time equal to now counts as passed. The first run is therefore strictly later than now,
    // here by a whole day.
    cases.push_back({"interval, this very second", every(60, localTime(2020, 1, 1, 12, 0)), "2024-03-07 12:00:00"});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The vector is new in each round, so the callback is set again with its address. Starting
        // empty also lets the size check mean one announcement for this one call.
        std::vector<Announcement> announced;
        m_scheduler.SetTaskCallback(&recordAnnouncement, &announced);
        m_scheduler.RearmTask(c.task);
        EXPECT_EQ(timeText(c.task.nextRun), c.expected);
        ASSERT_EQ(announced.size(), 1u);
        EXPECT_EQ(announced[0].code, TASK_CHANGED);
    }
}

// Now is 12:00. The tasks at 12:00:50, 12:10 and 12:30 all come before the expected 13:00, and
// each is passed over for its own reason: too close, waiting for an event instead of a time, and
// inactive. The task at 15:00 is valid but later.
TEST_F(ScheduleTaskTest, NextWakeTimeIsTheEarliestActiveTimedTaskAfterTheNextMinute) {
    at(2024, 3, 6, 12, 0);
    ScheduleTask inOneHour = once(localTime(2024, 3, 6, 13, 0));
    ScheduleTask inThreeHours = every(60, localTime(2024, 3, 6, 15, 0));
    ScheduleTask inactive = once(localTime(2024, 3, 6, 12, 30));
    inactive.dwFlags = 0;
    ScheduleTask withinAMinute = once(localTime(2024, 3, 6, 12, 0, 50));
    ScheduleTask eventTask = once(localTime(2024, 3, 6, 12, 10));
    eventTask.dwOccurrence = OCCURS_LOW_SPEED;
    // The list holds pointers because AddTask changes its argument by taking over the id list. A
    // list of tasks would hold const copies.
    for (ScheduleTask* task : {&inOneHour, &inThreeHours, &inactive, &withinAMinute, &eventTask})
        m_scheduler.AddTask(*task);
    SYSTEMTIME wake{};
    ASSERT_TRUE(m_scheduler.GetNextWakeTime(wake));
    EXPECT_EQ(wake.wHour, 13);
    EXPECT_EQ(wake.wMinute, 0);
    EXPECT_EQ(wake.wDay, 6);

    // Without tasks the call reports FALSE, and the caller must not use the time structure as a
    // result.
    CScheduler empty;
    EXPECT_FALSE(empty.GetNextWakeTime(wake));
}

// AddTask returns the index of the new task and announces nothing. The four tasks differ in
// action, in order and in number of ids, so that each lookup below can match only for the right
// reason.
TEST_F(ScheduleTaskTest, AddAndDeleteTasksAndFindThemByTheirDownloads) {
    std::vector<Announcement> announced;
    m_scheduler.SetTaskCallback(&recordAnnouncement, &announced);
    auto idTask = [](DWORD action, std::initializer_list<DWORD> ids) {
        ScheduleTask task;
        task.dwAction = action;
        for (DWORD id : ids) task.GetIds().AddTail(id);
        // This is an arbitrary last run. The stored task must show it as unset again, since an
        // added task has not run yet.
        task.lastRun = 123;
        return task;
    };
    ScheduleTask a = idTask(TASK_START_DOWNLOADS, {1, 2});
    ScheduleTask b = idTask(TASK_START_DOWNLOADS, {2, 1});
    ScheduleTask c = idTask(TASK_STOP_DOWNLOADS, {1, 2});
    ScheduleTask d = idTask(TASK_START_DOWNLOADS, {1, 2, 3});
    EXPECT_EQ(m_scheduler.AddTask(a), 0);
    EXPECT_EQ(m_scheduler.AddTask(b), 1);
    EXPECT_EQ(m_scheduler.AddTask(c), 2);
    EXPECT_EQ(m_scheduler.AddTask(d), 3);
    EXPECT_EQ(m_scheduler.GetTask(0)->lastRun, kUnsetTime);
    EXPECT_EQ(m_scheduler.GetTask(0)->GetIds().GetCount(), 2);
    EXPECT_FALSE(a.ids);  // the stored task took the list over

    // Tasks 0 and 1 both hold the downloads 1 and 2, in different order. The later one is
    // returned, so the order of the ids does not matter and the search favours the end of the
    // list. TRUE asks for start tasks, FALSE for stop tasks.
    EXPECT_EQ(m_scheduler.FindTaskForDownloads({1, 2}, TRUE), m_scheduler.GetTask(1));
    EXPECT_EQ(m_scheduler.FindTaskForDownloads({2, 1}, FALSE), m_scheduler.GetTask(2));
    EXPECT_EQ(m_scheduler.FindTaskForDownloads({3, 2, 1}, TRUE), m_scheduler.GetTask(3));
    // The ids must match as a whole set. Download 1 alone is only part of several tasks, and {1,
    // 4} has the right count but one wrong id.
    EXPECT_EQ(m_scheduler.FindTaskForDownloads({1}, TRUE), nullptr);
    EXPECT_EQ(m_scheduler.FindTaskForDownloads({1, 4}, TRUE), nullptr);

    // This reference keeps the task alive after its deletion, which makes the pointer still valid
    // for the calls and comparisons below.
    std::shared_ptr<ScheduleTask> second = m_scheduler.GetTask(1);
    EXPECT_EQ(m_scheduler.FindTaskIndex(second.get()), 1);
    // The first deletion returns 0. The second finds no such task, returns -1 and adds no
    // announcement, which is why the vector holds exactly one entry at the end.
    EXPECT_EQ(m_scheduler.DeleteTask(second.get()), 0);
    EXPECT_EQ(m_scheduler.DeleteTask(second.get()), -1);
    EXPECT_EQ(m_scheduler.FindTaskIndex(second.get()), -1);
    EXPECT_EQ(m_scheduler.GetTaskCount(), 3);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].task, second.get());
    EXPECT_EQ(announced[0].code, TASK_DELETED);
    // Whoever still holds the deleted task can read it.
    EXPECT_EQ(second->GetIds().GetCount(), 2);
}

// A download counts as scheduled when an active start task lists it and will still run. A passed
// time rules out a single task but not a weekly one, which comes round again, and a start-up task
// needs no time at all.
TEST_F(ScheduleTaskTest, DownloadIsScheduledByAnActiveStartTaskThatStillRuns) {
    at(2024, 3, 6, 12, 0);
    struct Case {
        const char* what;
        DWORD action;
        DWORD occurrence;
        DWORD flags;
        ULONGLONG next;
        BOOL scheduled;
    };
    const Case cases[] = {
        {"single, later today", TASK_START_DOWNLOADS, OCCURS_ONCE, TASK_ACTIVE, localTime(2024, 3, 6, 13, 0), TRUE},
        {"single, passed", TASK_START_DOWNLOADS, OCCURS_ONCE, TASK_ACTIVE, localTime(2024, 3, 6, 11, 0), FALSE},
        {"single, unset", TASK_START_DOWNLOADS, OCCURS_ONCE, TASK_ACTIVE, kUnsetTime, FALSE},
        {"weekly, passed", TASK_START_DOWNLOADS, OCCURS_WEEKLY, TASK_ACTIVE, localTime(2024, 3, 6, 11, 0), TRUE},
        {"at start", TASK_START_DOWNLOADS, OCCURS_AT_START, TASK_ACTIVE, kUnsetTime, TRUE},
        {"inactive", TASK_START_DOWNLOADS, OCCURS_WEEKLY, 0, localTime(2024, 3, 7, 11, 0), FALSE},
        {"stop task", TASK_STOP_DOWNLOADS, OCCURS_WEEKLY, TASK_ACTIVE, localTime(2024, 3, 7, 11, 0), FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new scheduler for each case keeps the tasks of earlier cases from answering for this
        // one. It takes the time set by at() above through UpdateCurrentTime.
        CScheduler scheduler;
        scheduler.UpdateCurrentTime();
        ScheduleTask task;
        task.dwAction = c.action;
        task.dwOccurrence = c.occurrence;
        task.dwFlags = c.flags;
        task.nextRun = c.next;
        task.GetIds().AddTail(7);
        scheduler.AddTask(task);
        EXPECT_EQ(scheduler.IsDownloadScheduled(7), c.scheduled);
        // Download 8 is in no task, so it must be reported as not scheduled even where 7 is.
        EXPECT_FALSE(scheduler.IsDownloadScheduled(8));
    }
}

// An interval is shown in the largest unit that divides it: 120 minutes are 2 hours, 2880 are 2
// days, but 90 stay minutes. Times use the 12-hour clock, so 0:30 becomes 12:30 AM. A single time
// already passed is shown as "~", and tasks waiting for an event have an empty next run.
TEST_F(ScheduleTaskTest, TextsDescribeOccurrencesActionsAndTimes) {
    at(2024, 3, 6, 12, 0);
    struct Case {
        ScheduleTask task;
        std::string occurrence;
        std::string action;
        std::string nextRun;
    };
    std::vector<Case> cases;
    auto make = [](DWORD occurrence, std::initializer_list<DWORD> data, DWORD action = TASK_START_ALL,
                   ULONGLONG next = kUnsetTime) {
        ScheduleTask task;
        task.dwOccurrence = occurrence;
        // The values go to the front of occurrenceData without a length check, so data may hold no
        // more values than that array.
        std::copy(data.begin(), data.end(), task.occurrenceData);
        task.dwAction = action;
        task.nextRun = next;
        return task;
    };
    cases.push_back({make(OCCURS_INTERVAL, {120}, TASK_START_DOWNLOADS, localTime(2024, 3, 6, 14, 5)),
                     "Every 2 Hours", "Execute Download", "2:05 PM 3/6/2024"});
    cases.push_back({make(OCCURS_INTERVAL, {2880}, TASK_STOP_DOWNLOADS, localTime(2024, 12, 24, 0, 30)),
                     "Every 2 Days", "Stop Download", "12:30 AM 12/24/2024"});
    // The word "unset" as the expected next run means that the text is not compared for this case.
    // It is not a text that the formatting returns.
    cases.push_back({make(OCCURS_INTERVAL, {90}), "Every 90 Minutes", "Execute All Downloads", "unset"});
    // Monday and Friday are both flagged, but the text names only Friday, the last one.
    cases.push_back({make(OCCURS_WEEKLY, {0, 1, 0, 0, 0, 1, 0}, TASK_STOP_ALL), "On Friday", "Stop All Downloads",
                     "unset"});
    cases.push_back({make(OCCURS_ONCE, {}, TASK_TRAFFIC_MODE, localTime(2024, 3, 6, 11, 0)), "Single",
                     "Switch Download Mode Slow", "~"});
    cases.push_back({make(OCCURS_ONCE, {}, TASK_EXIT, localTime(2024, 3, 6, 12, 1)), "Single", "Exit",
                     "12:01 PM 3/6/2024"});
    cases.push_back({make(OCCURS_AT_START, {}, TASK_GLOBAL_PAUSE), "App. startup", "", ""});
    cases.push_back({make(OCCURS_NO_DOWNLOADING, {}, TASK_NO_ACTION), "When No Downloading", "", ""});
    cases.push_back({make(OCCURS_LOW_SPEED, {100, 5}), "When Low Speed :100 Bps in 5 Min", "Execute All Downloads",
                     ""});
    cases.push_back({make(OCCURS_NO_TRANSFER, {3}), "When No Transfer in 3 Mins", "Execute All Downloads", ""});
    cases.push_back({make(OCCURS_ALL_DONE, {}), "When Done", "Execute All Downloads", ""});
    ScheduleTask program = make(OCCURS_ONCE, {}, TASK_RUN_PROGRAM, localTime(2024, 3, 7, 9, 0));
    program.program = CString(u"\\Windows\\app.exe");
    cases.push_back({std::move(program), "Single", "Start \\Windows\\app.exe", "9:00 AM 3/7/2024"});
    ScheduleTask fast = make(OCCURS_ONCE, {}, TASK_TRAFFIC_MODE, localTime(2024, 3, 7, 9, 0));
    // The action value selects the mode named in the text. Left at its default it gave "Slow" in
    // the case above, and 2 gives "Fast".
    fast.dwActionValue = 2;
    cases.push_back({std::move(fast), "Single", "Switch Download Mode Fast", "9:00 AM 3/7/2024"});
    for (Case& c : cases) {
        SCOPED_TRACE(c.occurrence + " / " + c.action);
        EXPECT_EQ(utf8(FormatTaskOccurrence(c.task)), c.occurrence);
        EXPECT_EQ(utf8(FormatTaskAction(c.task)), c.action);
        if (c.nextRun != "unset") {
            EXPECT_EQ(utf8(FormatTaskNextRun(c.task)), c.nextRun);
        }
    }
    // The next run alone does not make a last run. The text stays "~" until lastRun itself is set.
    ScheduleTask ran = once(localTime(2024, 3, 6, 11, 0));
    EXPECT_EQ(utf8(FormatTaskLastRun(ran)), "~");
    ran.lastRun = localTime(2024, 3, 6, 11, 0);
    EXPECT_EQ(utf8(FormatTaskLastRun(ran)), "11:00 AM 3/6/2024");
}

// ---- "vxScheduler.dat" ------------------------------------------------------------------------------------------

class SchedulerFileTest : public ScheduleTaskTest {
protected:
    void SetUp() override {
        ScheduleTaskTest::SetUp();
        at(2024, 3, 6, 12, 0);
    }
    // Builds the fixed-size part of a saved task: action, action value, four zero words,
    // occurrence, all occurrence values, the two times, flags and countdown. Values not given are
    // zero. Texts or ids that belong to some actions follow this block and are added by the
    // caller.
    static std::vector<BYTE> record(DWORD action, DWORD actionValue, DWORD occurrence,
                                    std::initializer_list<DWORD> data, ULONGLONG last, ULONGLONG next, DWORD flags,
                                    DWORD countdown) {
        Bytes bytes;
        bytes.u32(action).u32(actionValue).u32(0).u32(0).u32(0).u32(0).u32(occurrence);
        DWORD values[kOccurrenceValues] = {};
        std::copy(data.begin(), data.end(), values);
        for (DWORD v : values) bytes.u32(v);
        bytes.u64(last).u64(next).u32(flags).u32(countdown);
        return bytes.get();
    }
};

// The file is compared byte by byte with a layout built by hand and then read back. The four tasks
// cover the variants: texts after the record, ids after the record, and nothing after it. A change
// of the layout would have to be made in record() and here too, and would make older files
// unreadable.
TEST_F(SchedulerFileTest, TasksAreSavedInTheirLayoutAndReadBack) {
    // The time lies after the fixture's now, so that loading does not rearm the tasks and they
    // come back with the time that was saved.
    const ULONGLONG later = localTime(2024, 3, 7, 8, 0);
    ScheduleTask program = once(later, TASK_RUN_PROGRAM);
    program.program = CString(u"\\Windows\\app.exe");
    program.dwCountdown = 10;
    ScheduleTask downloads = every(30, later);
    downloads.dwAction = TASK_START_DOWNLOADS;
    downloads.GetIds().AddTail(5);
    downloads.GetIds().AddTail(9);
    downloads.dwFlags = TASK_ACTIVE | TASK_DELETE_AFTER_RUN;
    // The selection mark is set only to show that it is not saved: the task read back has it off.
    downloads.bSelected = TRUE;
    ScheduleTask mode = weekly({kMonday, kFriday}, later);
    mode.dwAction = TASK_TRAFFIC_MODE;
    mode.dwActionValue = 2;
    ScheduleTask stopAll = once(later, TASK_STOP_ALL);
    stopAll.dwActionValue = 77;  // not significant for this action
    for (ScheduleTask* task : {&program, &downloads, &mode, &stopAll}) m_scheduler.AddTask(*task);

    CEventList log;
    EventEntry line;
    line.text = MakeEventText(u"ran");
    log.GetEntries().AddTail(line);
    ASSERT_TRUE(SaveSchedulerFile(m_scheduler, log));
    EXPECT_TRUE(GetFileAttributes(u"\\Data\\vxScheduler.dat") & FILE_ATTRIBUTE_HIDDEN);

    Bytes expected;
    // The file starts with the number of tasks. The records follow in list order without any
    // separator, so each must be read to its exact length.
    expected.u32(4);
    auto add = [&expected](const std::vector<BYTE>& bytes) { expected.raw(bytes.data(), bytes.size()); };
    add(record(TASK_RUN_PROGRAM, 0, OCCURS_ONCE, {}, kUnsetTime, later, TASK_ACTIVE, 10));
    // The program and the arguments follow the record. The missing arguments are written as a null
    // text, which is read back as no value and not as an empty one.
    expected.text(u"\\Windows\\app.exe").text(nullptr);
    add(record(TASK_START_DOWNLOADS, 0, OCCURS_INTERVAL, {30}, kUnsetTime, later, TASK_ACTIVE | TASK_DELETE_AFTER_RUN,
               0));
    // A task with downloads is followed by the number of ids and then the ids in their order.
    expected.u32(2).u32(5).u32(9);
    add(record(TASK_TRAFFIC_MODE, 2, OCCURS_WEEKLY, {0, 1, 0, 0, 0, 1, 0}, kUnsetTime, later, TASK_ACTIVE, 0));
    add(record(TASK_STOP_ALL, 0, OCCURS_ONCE, {}, kUnsetTime, later, TASK_ACTIVE, 0));
    // The log comes last and has its own count. Its one line has only a text, so the fields before
    // the text are zero.
    expected.u32(1).u32(0).u32(0).u32(0).u64(0).u32(0).text(u"ran");
    EXPECT_EQ(readBytes(u"\\Data\\vxScheduler.dat"), expected.get());

    CScheduler back;
    CEventList backLog;
    ASSERT_EQ(LoadSchedulerFile(back, backLog), SCHEDULER_FILE_LOADED);
    ASSERT_EQ(back.GetTaskCount(), 4);
    EXPECT_EQ(utf8(*back.GetTask(0)->program), "\\Windows\\app.exe");
    EXPECT_FALSE(back.GetTask(0)->arguments.has_value());
    EXPECT_EQ(back.GetTask(0)->dwCountdown, 10u);
    EXPECT_EQ(back.GetTask(1)->GetIds().GetCount(), 2);
    EXPECT_EQ(back.GetTask(1)->GetIds().GetAt(1)->value, 9u);
    EXPECT_EQ(back.GetTask(1)->dwFlags, TASK_ACTIVE | TASK_DELETE_AFTER_RUN);
    EXPECT_FALSE(back.GetTask(1)->bSelected);
    EXPECT_EQ(back.GetTask(2)->dwActionValue, 2u);
    EXPECT_EQ(back.GetTask(2)->nextRun, later);
    EXPECT_EQ(backLog.GetCount(), 1);
}

TEST_F(SchedulerFileTest, LoadingRearmsPassedTasks) {
    // The temporary vector from record() lives until the end of this whole expression, so the
    // pointer from data() is valid while raw() copies. The record must be kTaskRecordBytes long,
    // since that many bytes are taken. The old time is 32 periods back, so loading has to give
    // 13:30.
    writeBytes(u"\\Data\\vxScheduler.dat",
               Bytes()
                   .u32(1)
                   .raw(record(TASK_START_ALL, 0, OCCURS_INTERVAL, {90}, kUnsetTime, localTime(2024, 3, 4, 12, 0),
                               TASK_ACTIVE, 0)
                            .data(),
                        kTaskRecordBytes)
                   .u32(0)
                   .get());
    CScheduler scheduler;
    CEventList log;
    ASSERT_EQ(LoadSchedulerFile(scheduler, log), SCHEDULER_FILE_LOADED);
    EXPECT_EQ(timeText(scheduler.GetTask(0)->nextRun), "2024-03-06 13:30:00");
}

// Tasks read completely before the damage are kept and the broken one is dropped. The result tells
// whether the tasks or the log failed.
TEST_F(SchedulerFileTest, DamagedFilesKeepTheTasksReadAndSayWhichPartFailed) {
    const std::vector<BYTE> first = record(TASK_START_ALL, 0, OCCURS_ONCE, {}, kUnsetTime, kUnsetTime, 0, 0);
    // This action needs an id count after its record, and the program action needs texts. The
    // first record needs nothing more, so it can stand as a good task before the damage.
    const std::vector<BYTE> ids = record(TASK_STOP_DOWNLOADS, 0, OCCURS_ONCE, {}, kUnsetTime, kUnsetTime, 0, 0);
    const std::vector<BYTE> program = record(TASK_RUN_PROGRAM, 0, OCCURS_ONCE, {}, kUnsetTime, kUnsetTime, 0, 0);
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        int result;
        int tasks;
        int lines;
    };
    auto join = [](std::initializer_list<std::vector<BYTE>> parts) {
        Bytes b;
        for (const auto& p : parts) b.raw(p.data(), p.size());
        return b.get();
    };
    // Two bytes cannot hold the four-byte count. The id count 0x80000000 is negative as a signed
    // number, and 100001 goes beyond the limit for a text. With 0xFFFFFFFF announced and one
    // record present, the one is still read and kept. When the tasks are complete but the log is
    // absent or cut, only the log is reported.
    const std::vector<Case> cases = {
        {"no count", Bytes().u16(0).get(), SCHEDULER_TASKS_FAILED, 0, 0},
        {"cut in the second record", join({Bytes().u32(2).get(), first, std::vector<BYTE>(ids.begin(), ids.begin() + 40)}),
         SCHEDULER_TASKS_FAILED, 1, 0},
        {"negative id count", join({Bytes().u32(2).get(), first, ids, Bytes().u32(0x80000000u).get()}),
         SCHEDULER_TASKS_FAILED, 1, 0},
        {"ids cut short", join({Bytes().u32(1).get(), ids, Bytes().u32(3).u32(1).get()}), SCHEDULER_TASKS_FAILED, 0,
         0},
        {"program text above the limit", join({Bytes().u32(1).get(), program, Bytes().u32(100001).get()}),
         SCHEDULER_TASKS_FAILED, 0, 0},
        {"huge task count", join({Bytes().u32(0xFFFFFFFFu).get(), first}), SCHEDULER_TASKS_FAILED, 1, 0},
        {"log missing", join({Bytes().u32(1).get(), first}), SCHEDULER_LOG_FAILED, 1, 0},
        {"log cut", join({Bytes().u32(1).get(), first, Bytes().u32(1).u32(0).u32(0).get()}), SCHEDULER_LOG_FAILED, 1,
         0},
        {"whole", join({Bytes().u32(1).get(), first, Bytes().u32(0).get()}), SCHEDULER_FILE_LOADED, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(u"\\Data\\vxScheduler.dat", c.bytes);
        CScheduler scheduler;
        CEventList log;
        // An old line is put in first to show what loading does to the log. After a failure in the
        // tasks it must still be there, giving a count of 1; once the log part is reached it must
        // be gone, even if that part then fails.
        EventEntry stale;
        log.GetEntries().AddTail(stale);
        EXPECT_EQ(LoadSchedulerFile(scheduler, log), c.result);
        EXPECT_EQ(scheduler.GetTaskCount(), c.tasks);
        // The log is not read after the tasks failed.
        EXPECT_EQ(log.GetCount(), c.result == SCHEDULER_TASKS_FAILED ? 1 : c.lines);
    }
    // The message counts from one, so the record after the good first one is task 2 of 2.
    EXPECT_TRUE(logHas("Scheduler: task 2 of 2 is damaged or cut short"));
    CScheduler scheduler;
    CEventList log;
    std::filesystem::remove(hostPath(u"\\Data\\vxScheduler.dat"));
    EXPECT_EQ(LoadSchedulerFile(scheduler, log), SCHEDULER_FILE_MISSING);
}

TEST_F(SchedulerFileTest, FailedSaveKeepsTheOldFile) {
    ScheduleTask task = once(localTime(2024, 3, 7, 8, 0));
    m_scheduler.AddTask(task);
    CEventList log;
    ASSERT_TRUE(SaveSchedulerFile(m_scheduler, log));
    const std::vector<BYTE> before = readBytes(u"\\Data\\vxScheduler.dat");
    // A directory under the name of the temporary file makes creating that file fail. Saving must
    // go through this file first, because only then is the old one still whole when the new one
    // cannot be written.
    std::filesystem::create_directories(hostPath(u"\\Data\\vxScheduler.dat.tmp"));
    ScheduleTask another = once(localTime(2024, 3, 8, 8, 0));
    // The second task makes the contents differ. Without it a save that wrongly went through would
    // leave the same bytes and the comparison would prove nothing.
    m_scheduler.AddTask(another);
    EXPECT_FALSE(SaveSchedulerFile(m_scheduler, log));
    EXPECT_EQ(readBytes(u"\\Data\\vxScheduler.dat"), before);
    EXPECT_TRUE(logHas("Scheduler: cannot create"));
}

}  // namespace
