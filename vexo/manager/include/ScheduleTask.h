// One scheduled task: what it does (its action), when (its occurrence and times), what happens after it ran,
// and the texts that describe it on the Scheduler page.
#pragma once

#include "LockedList.h"

#include "plat/AfxString.h"
#include "plat/Types.h"

#include <memory>
#include <optional>

enum TaskAction : DWORD {
    TASK_RUN_PROGRAM = 0,
    TASK_START_DOWNLOADS = 1,
    TASK_STOP_DOWNLOADS = 2,
    TASK_START_ALL = 3,
    TASK_STOP_ALL = 4,
    TASK_TRAFFIC_MODE = 5,
    TASK_EXIT = 6,
    TASK_NO_ACTION = 7,
    TASK_GLOBAL_PAUSE = 8,
};

enum TaskOccurrence : DWORD {
    OCCURS_ONCE = 0,            // at the next run time
    OCCURS_WEEKLY = 1,          // on the flagged weekdays at the next run's time of day
    OCCURS_INTERVAL = 2,        // every N minutes from the next run time
    OCCURS_AT_START = 3,        // at program start
    OCCURS_NO_DOWNLOADING = 4,  // when nothing is being downloaded
    OCCURS_LOW_SPEED = 5,       // the total speed stays below a threshold for some minutes
    OCCURS_NO_TRANSFER = 6,     // no data is transferred for some minutes
    OCCURS_ALL_DONE = 7,        // as 4, and as 6 with its duration
};
// Kinds 0 to 2 run at a time; the others on an event.
constexpr DWORD kLastTimedOccurrence = OCCURS_INTERVAL;

// Task flags.
constexpr DWORD TASK_ACTIVE = 0x1;
constexpr DWORD TASK_DELETE_AFTER_RUN = 0x2;
constexpr DWORD TASK_INACTIVE_AFTER_RUN = 0x4;

// Global pause modes of action 8 (any other value toggles).
constexpr DWORD kPauseOn = 0;
constexpr DWORD kPauseOff = 1;

// Task times are FILETIME counts of local time; all ones is unset.
constexpr ULONGLONG kUnsetTime = ~0ULL;
constexpr ULONGLONG kFileTimeMs = 10000ULL;
constexpr ULONGLONG kFileTimeMinute = 600000000ULL;
constexpr ULONGLONG kFileTimeDay = 864000000000ULL;
// An interval longer than this keeps its time of day when re-armed.
constexpr DWORD kMinutesInDayLess1 = 1439;

constexpr int kOccurrenceValues = 7;
// Bytes of a task's record in "vxScheduler.dat", before its action data.
constexpr DWORD kTaskRecordBytes = 80;

struct ScheduleTask {
    ScheduleTask() = default;
    ScheduleTask(ScheduleTask&&) = default;
    ScheduleTask& operator=(ScheduleTask&&) = default;

    DWORD dwAction = TASK_RUN_PROGRAM;
    std::optional<CString> program;    // action 0; nullopt: no text
    std::optional<CString> arguments;  // action 0; nullopt: no text
    std::unique_ptr<CLockedList> ids;  // actions 1 and 2: the download ids
    DWORD dwActionValue = 0;           // action 5: the traffic mode index; action 8: the pause mode
    DWORD dwOccurrence = OCCURS_ONCE;
    // Kind 1: one flag per weekday, Sunday first; kind 2: [0] the interval in minutes; kind 5: [0] the speed
    // threshold in bytes per second, [1] the minutes; kinds 6 and 7: [0] the minutes.
    DWORD occurrenceData[kOccurrenceValues] = {};
    ULONGLONG lastRun = kUnsetTime;
    ULONGLONG nextRun = kUnsetTime;
    DWORD dwFlags = 0;
    DWORD dwCountdown = 0;  // seconds of the confirmation before the task runs; 0: none
    // The Scheduler page's selection. Kept apart from the flags so that selecting a task does not change what
    // happens after it runs; never saved.
    BOOL bSelected = FALSE;

    // Frees the program and arguments, or the id list.
    void FreeData();
    BOOL IsActive() const { return (dwFlags & TASK_ACTIVE) != 0; }
    BOOL IsTimed() const { return dwOccurrence <= kLastTimedOccurrence; }
    // The id list of actions 1 and 2, made when missing.
    CLockedList& GetIds();
};

// The Scheduler page's texts. Times are the time without seconds, a blank and the short date.
// Kind 0: "~" once the clock has reached the next run; kinds 1 and 2: the next run; others: empty.
CString FormatTaskNextRun(const ScheduleTask& task);
// "~" while the task never ran.
CString FormatTaskLastRun(const ScheduleTask& task);
CString FormatTaskOccurrence(const ScheduleTask& task);
CString FormatTaskAction(const ScheduleTask& task);
