// A scheduled task's data and the texts that describe it.
#include "ScheduleTask.h"

#include "CatalogueFile.h"
#include "TextIds.h"

#include "Helpers.h"

#include "plat/FileTimeMath.h"
#include "plat/Time.h"

// Manages the optional parts of a scheduled task and turns a task into the texts shown for its
// runs, occurrence and action. FreeData drops the program, arguments and download list; GetIds
// makes an empty list again on demand. The Format functions read the task without changing it and
// give an empty string for a kind they do not handle. What occurrenceData holds depends on
// dwOccurrence: weekday flags, an interval in minutes, or a speed limit followed by minutes.
void ScheduleTask::FreeData() {
    program.reset();
    arguments.reset();
    ids.reset();
}

// The list is made on first use, so a null ids means no list yet. Code that must not create one
// tests ids itself, as the scheduler's copyIds does.
CLockedList& ScheduleTask::GetIds() {
    if (!ids) ids = std::make_unique<CLockedList>();
    return *ids;
}

namespace {

CString loadText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

// "time date", or empty for a time that is not a date.
CString formatTime(ULONGLONG time) {
    WCHAR date[kDateTimeTextChars] = {};
    WCHAR clock[kDateTimeTextChars] = {};
    FormatFileTime(plat::toFileTime(time), date, clock, FALSE);
    CString text(clock);
    text += u" ";
    text += date;
    return text;
}

}  // namespace

CString FormatTaskNextRun(const ScheduleTask& task) {
    switch (task.dwOccurrence) {
    case OCCURS_ONCE:
        // Nothing moves a one-time task's nextRun on (AdvanceNextRun handles weekly and interval
        // tasks), so once that moment is reached the text for an unset time stands in for it.
        if (LocalTimeNow() >= task.nextRun) return loadText(IDS_UNSET_TIME);
        return formatTime(task.nextRun);
    case OCCURS_WEEKLY:
    case OCCURS_INTERVAL:
        return formatTime(task.nextRun);
    default:
        return CString();
    }
}

CString FormatTaskLastRun(const ScheduleTask& task) {
    if (task.lastRun == kUnsetTime) return loadText(IDS_UNSET_TIME);
    return formatTime(task.lastRun);
}

CString FormatTaskOccurrence(const ScheduleTask& task) {
    const DWORD* data = task.occurrenceData;
    CString text;
    switch (task.dwOccurrence) {
    case OCCURS_ONCE:
        return loadText(IDS_SCHEDULE_SINGLE);
    case OCCURS_WEEKLY: {
        CString day;
        // The seven weekday names must have consecutive resource ids from IDS_SUNDAY on, in the
        // order of the flags.
        for (int weekday = 0; weekday < kOccurrenceValues; ++weekday)
            if (data[weekday]) day = loadText(IDS_SUNDAY + weekday);
        return loadText(IDS_ON) + u" " + day;
    }
    case OCCURS_INTERVAL: {
        const DWORD minutes = data[0];
        // The largest unit that divides evenly is used: 2880 gives 2 days, 120 gives 2 hours, and
        // 90 stays 90 minutes.
        if (minutes % 1440 == 0)
            text.Format(u"%d %s", static_cast<int>(minutes / 1440), loadText(IDS_DAYS));
        else if (minutes % 60 == 0)
            text.Format(u"%d %s", static_cast<int>(minutes / 60), loadText(IDS_HOURS));
        else
            text.Format(u"%d %s", static_cast<int>(minutes), loadText(IDS_MINUTES));
        return loadText(IDS_EVERY) + u" " + text;
    }
    case OCCURS_AT_START:
        return loadText(IDS_ON_APP_STARTUP);
    case OCCURS_NO_DOWNLOADING:
        return loadText(IDS_WHEN_NO_DOWNLOADING);
    case OCCURS_LOW_SPEED:
        text.Format(u"%s :%d Bps in %d Min", loadText(IDS_WHEN_LOW_SPEED), static_cast<int>(data[0]),
                    static_cast<int>(data[1]));
        return text;
    case OCCURS_NO_TRANSFER:
        text.Format(u"%s in %d Mins", loadText(IDS_WHEN_NO_TRANSFER), static_cast<int>(data[0]));
        return text;
    case OCCURS_ALL_DONE:
        return loadText(IDS_WHEN_DONE);
    default:
        return CString();
    }
}

CString FormatTaskAction(const ScheduleTask& task) {
    switch (task.dwAction) {
    case TASK_RUN_PROGRAM:
        return loadText(IDS_SCHEDULE_START) + u" " + (task.program ? *task.program : CString());
    case TASK_START_DOWNLOADS:
        return loadText(IDS_EXECUTE_DOWNLOAD);
    case TASK_STOP_DOWNLOADS:
        return loadText(IDS_SCHEDULE_STOP_DOWNLOAD);
    case TASK_START_ALL:
        return loadText(IDS_SCHEDULE_START_ALL);
    case TASK_STOP_ALL:
        return loadText(IDS_SCHEDULE_STOP_ALL);
    // The mode names need consecutive resource ids too. A value above 2 leaves the name empty, so
    // no unrelated string is loaded.
    case TASK_TRAFFIC_MODE: {
        // "Slow", "Medium", "Fast" for the modes 0 to 2.
        const CString mode = task.dwActionValue <= 2 ? loadText(IDS_MODE_SLOW + task.dwActionValue) : CString();
        return loadText(IDS_SWITCH_DOWNLOAD_MODE) + u" " + mode;
    }
    case TASK_EXIT:
        return loadText(IDS_SCHEDULE_EXIT);
    default:
        return CString();
    }
}
