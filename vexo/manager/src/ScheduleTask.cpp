// A scheduled task's data and the texts that describe it.
#include "ScheduleTask.h"

#include "CatalogueFile.h"

#include "Helpers.h"

#include "plat/FileTimeMath.h"
#include "plat/Time.h"

void ScheduleTask::FreeData() {
    program.reset();
    arguments.reset();
    ids.reset();
}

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

constexpr UINT kTextUnsetTime = 6264;
constexpr UINT kTextSunday = 6225;

}  // namespace

CString FormatTaskNextRun(const ScheduleTask& task) {
    switch (task.dwOccurrence) {
    case OCCURS_ONCE:
        if (LocalTimeNow() >= task.nextRun) return loadText(kTextUnsetTime);
        return formatTime(task.nextRun);
    case OCCURS_WEEKLY:
    case OCCURS_INTERVAL:
        return formatTime(task.nextRun);
    default:
        return CString();
    }
}

CString FormatTaskLastRun(const ScheduleTask& task) {
    if (task.lastRun == kUnsetTime) return loadText(kTextUnsetTime);
    return formatTime(task.lastRun);
}

CString FormatTaskOccurrence(const ScheduleTask& task) {
    const DWORD* data = task.occurrenceData;
    CString text;
    switch (task.dwOccurrence) {
    case OCCURS_ONCE:
        return loadText(10064);
    case OCCURS_WEEKLY: {
        CString day;
        for (int weekday = 0; weekday < kOccurrenceValues; ++weekday)
            if (data[weekday]) day = loadText(kTextSunday + weekday);
        return loadText(6262) + u" " + day;
    }
    case OCCURS_INTERVAL: {
        const DWORD minutes = data[0];
        if (minutes % 1440 == 0)
            text.Format(u"%d %s", static_cast<int>(minutes / 1440), loadText(6234));
        else if (minutes % 60 == 0)
            text.Format(u"%d %s", static_cast<int>(minutes / 60), loadText(6233));
        else
            text.Format(u"%d %s", static_cast<int>(minutes), loadText(6232));
        return loadText(6263) + u" " + text;
    }
    case OCCURS_AT_START:
        return loadText(6235);
    case OCCURS_NO_DOWNLOADING:
        return loadText(6257);
    case OCCURS_LOW_SPEED:
        text.Format(u"%s :%d Bps in %d Min", loadText(6258), static_cast<int>(data[0]), static_cast<int>(data[1]));
        return text;
    case OCCURS_NO_TRANSFER:
        text.Format(u"%s in %d Mins", loadText(6259), static_cast<int>(data[0]));
        return text;
    case OCCURS_ALL_DONE:
        return loadText(6260);
    default:
        return CString();
    }
}

CString FormatTaskAction(const ScheduleTask& task) {
    switch (task.dwAction) {
    case TASK_RUN_PROGRAM:
        return loadText(10058) + u" " + (task.program ? *task.program : CString());
    case TASK_START_DOWNLOADS:
        return loadText(10027);
    case TASK_STOP_DOWNLOADS:
        return loadText(10060);
    case TASK_START_ALL:
        return loadText(10061);
    case TASK_STOP_ALL:
        return loadText(10062);
    case TASK_TRAFFIC_MODE: {
        // "Slow", "Medium", "Fast" for the modes 0 to 2.
        const CString mode = task.dwActionValue <= 2 ? loadText(6253 + task.dwActionValue) : CString();
        return loadText(6256) + u" " + mode;
    }
    case TASK_EXIT:
        return loadText(10063);
    default:
        return CString();
    }
}
