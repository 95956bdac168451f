// The loaders, the preview maps, the icon states and the preview-line texts of the appointment and task lists.
#include "tessera/PimLists.h"

#include "tessera/Recurrence.h"

#include "plat/FileTimeMath.h"
#include "plat/Format.h"
#include "plat/Sync.h"
#include "plat/Text.h"
#include "plat/Time.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

using namespace tessera;

namespace {

// FILETIME values count steps of 100 nanoseconds, so a second holds ten million of them.
constexpr uint64_t kSecond = 10000000ULL;
// Stands in for an upper bound that was not given; no start lies above it, so the upper test in
// LoadTaskList then passes every task.
constexpr uint64_t kLargest = ~0ULL;

// FILETIME counts from a midnight, so the remainder by a day is the time of day. The result is a
// local midnight only when t is local time.
uint64_t midnight(uint64_t t) { return t - t % kDay; }

std::u16string number(long long value) { return plat::fromUtf8(std::to_string(value)); }

// The store returns an entry for a requested property the record lacks and flags it; the value
// must not be read then.
bool has(const CEPROPVAL& v) { return !(v.wFlags & CEDB_PROPNOTFOUND); }

// Fails for a value with the top bit set, which FileTimeToSystemTime refuses; the text helpers
// then return an empty string.
bool toSystem(uint64_t t, SYSTEMTIME& st) {
    FILETIME ft = plat::toFileTime(t);
    return FileTimeToSystemTime(&ft, &st) != FALSE;
}

std::u16string timeText(uint64_t t) {
    SYSTEMTIME st{};
    WCHAR text[40] = {};
    if (!toSystem(t, st) || !GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, text, 40)) return u"";
    return text;
}

// Either flags or picture chooses the format: GetDateFormatW takes a picture only with no format
// flag, which is why the callers pass 0 or nullptr for the other one.
std::u16string dateText(uint64_t t, DWORD flags, LPCWSTR picture) {
    SYSTEMTIME st{};
    WCHAR text[100] = {};
    if (!toSystem(t, st) || !GetDateFormatW(LOCALE_USER_DEFAULT, flags, &st, picture, text, 100)) return u"";
    return text;
}

// Why a seek that found no record found none: ERROR_SUCCESS past the last record, else the store's error.
DWORD seekEnd() {
    // Must run straight after the failed seek, before another call can replace the thread's last
    // error.
    const DWORD error = GetLastError();
    return error == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : error;
}

// Walks the records in the database's sort order, each step from the one before, reading the listed properties
// of each record once; visit gets the record's id and its values. The walk ends past the last record
// (ERROR_SUCCESS) or when a seek or a read fails (its error).
template <class Visit>
DWORD walkRecords(HANDLE database, CEPROPID* ids, WORD count, Visit&& visit) {
    // CEDB_ALLOWREALLOC lets each read allocate or grow this one local block, so it starts null,
    // serves all records and is freed once after the loop.
    LPBYTE buffer = nullptr;
    DWORD size = 0;
    DWORD error = ERROR_SUCCESS;
    for (CEOID at = CeSeekDatabaseEx(database, CEDB_SEEK_BEGINNING, 0, 1, nullptr);;
         at = CeSeekDatabaseEx(database, CEDB_SEEK_CURRENT, 1, 1, nullptr)) {
        if (at == 0) {
            error = seekEnd();
            break;
        }
        WORD got = count;
        const CEOID oid = CeReadRecordPropsEx(database, CEDB_ALLOWREALLOC, &got, ids, &buffer, &size, nullptr);
        // The visitors index the values by position, so a read that returns another number of
        // entries than asked for ends the walk as invalid data.
        if (oid == 0 || got != count) {
            error = oid == 0 ? GetLastError() : DWORD(ERROR_INVALID_DATA);
            break;
        }
        // The values and the strings they point to live in the shared buffer and last only until
        // the next read, so visit has to copy what it keeps.
        visit(oid, reinterpret_cast<const CEPROPVAL*>(buffer));
    }
    LocalFree(buffer);
    return error;
}

// A walk that did not reach the end leaves nothing of what it read.
DWORD endWalk(CPimDatabase& database, DWORD error, DWORD* readError) {
    // A partial list would look like a complete one with fewer entries, so an error drops it
    // before the count is taken.
    if (error != ERROR_SUCCESS) database.ClearRecords();
    if (readError) *readError = error;
    return database.Count();
}

// A missing property and a null string both become empty text, so callers need no test of their
// own.
std::u16string textOf(const CEPROPVAL& v) { return has(v) && v.val.lpwstr ? v.val.lpwstr : u""; }
CEOID recordIdOf(const CEPROPVAL& v) { return has(v) ? v.val.ulVal : 0; }

}  // namespace

// Fills the database's list with the appointments that touch the window, both ends included, and
// returns the count. The window is in local time. A database that is not open keeps its list and
// reports no error.
DWORD LoadAppointmentList(CAppointmentsDatabase& database, uint64_t windowStart, uint64_t windowEnd, BOOL expand,
                          DWORD* readError) {
    if (readError) *readError = ERROR_SUCCESS;
    if (!database.IsOpen()) return database.Count();
    database.ClearRecords();
    // The order here fixes the indexes v[0] to v[5] below, and the count passed to walkRecords
    // must match it.
    CEPROPID ids[] = {kPropAppointmentStart, kPropAppointmentDuration, kPropAppointmentRecurring,
                      kPropAppointmentAllDay, kPropRecordId, kPropSubject};
    const DWORD error = walkRecords(database.Handle(), ids, 6, [&](CEOID oid, const CEPROPVAL* v) {
        // Without a start or a duration the appointment cannot be placed in the window, so it is
        // left out.
        if (!has(v[0]) || !has(v[1])) return;
        AppointmentValues values;
        FILETIME local{};
        // The start is converted to local time first, because the window, the recurrence
        // arithmetic and the day boundaries of the preview are all local.
        FileTimeToLocalFileTime(&v[0].val.filetime, &local);
        values.start = plat::toU64(local);
        values.minutes = v[1].val.ulVal;
        // The object model's durations are signed: one of 2^31 minutes or more ends before it starts.
        if (static_cast<int32_t>(values.minutes) < 0) return;
        // Kept apart from the value because a record lacking the property still enters the list as
        // a single appointment, while FileAppointments leaves it out of the preview.
        values.recurringKnown = has(v[2]);
        values.recurring = values.recurringKnown && v[2].val.boolVal;
        bool keep = false;
        // With expand off, a recurring appointment is judged like a single one, by its first start
        // and end.
        if (values.recurring && expand) {
            // Reads from the record the walk stands on, so it has to happen here, before the next
            // seek moves the handle.
            values.pattern = ReadRecurrenceStream(database.Handle());
            keep = !values.pattern.empty() && ExpandRecurrence(values.pattern.data(), values.pattern.size(), windowStart,
                                                               windowEnd, values.start, values.minutes, nullptr) > 0;
        } else {
            const uint64_t end = values.start + static_cast<uint64_t>(values.minutes) * kMinute;
            // Both tests are inclusive: an appointment from 9:00 to 10:00 is kept for a window
            // that starts at 10:00.
            keep = end >= windowStart && values.start <= windowEnd;
        }
        if (!keep) return;
        values.allDay = has(v[3]) && v[3].val.boolVal;
        values.recordId = recordIdOf(v[4]);
        values.subject = textOf(v[5]);
        database.AddRecord(oid).m_values = std::move(values);
    });
    return endWalk(database, error, readError);
}

// Fills the database's list with the tasks inside the bounds and returns the count. A null bound
// is open, and dropLowerBound opens the lower one even when it is given.
DWORD LoadTaskList(CTasksDatabase& database, const uint64_t* lowerBound, const uint64_t* upperBound,
                   BOOL showCompleted, BOOL dropLowerBound, DWORD* readError) {
    if (readError) *readError = ERROR_SUCCESS;
    if (!database.IsOpen()) return database.Count();
    database.ClearRecords();
    const uint64_t lower = lowerBound && !dropLowerBound ? *lowerBound : 0;
    const uint64_t upper = upperBound ? *upperBound : kLargest;
    CEPROPID ids[] = {kPropTaskStartDate, kPropTaskDueDate, kPropTaskDateCompleted, kPropRecordId, kPropSubject};
    const DWORD error = walkRecords(database.Handle(), ids, 5, [&](CEOID oid, const CEPROPVAL* v) {
        const uint64_t start = has(v[0]) ? plat::toU64(v[0].val.filetime) : kNoDate;
        const uint64_t due = has(v[1]) ? plat::toU64(v[1].val.filetime) : kNoDate;
        const uint64_t completed = has(v[2]) ? plat::toU64(v[2].val.filetime) : kNoDate;
        // The lower bound looks at the due date, the upper one at the start date; the due date
        // replaces the start only when there is none. With an upper bound 7 days ahead, a task
        // starting tomorrow and due in 30 days is kept. A task with neither date passes the upper
        // test.
        bool keep = due >= lower && (start <= upper || (start == kNoDate && (due <= upper || due == kNoDate)));
        if (!showCompleted && completed < kNoDate) keep = false;
        if (!keep) return;
        TaskValues values;
        values.dueKnown = has(v[1]);
        values.due = due;
        values.completionKnown = has(v[2]);
        // The property can be present and still hold kNoDate, which marks an open task. A record
        // without the property is neither known nor completed, and FileTasks does not count it as
        // open.
        values.completed = values.completionKnown && completed != kNoDate;
        values.recordId = recordIdOf(v[3]);
        values.subject = textOf(v[4]);
        database.AddRecord(oid).m_values = std::move(values);
    });
    return endWalk(database, error, readError);
}

// Gives the time left in the largest fitting unit, going from seconds to minutes, hours and
// calendar days; a start at or before now is "Now".
std::u16string RelativeTimeText(uint64_t now, uint64_t start) {
    if (start <= now) return u"Now";
    const uint64_t s = (start - now) / kSecond;
    if (s < 60) return u"<1 m";
    const uint64_t m = s / 60;
    // The minutes begun are counted, so 90 seconds give m = 1 and the text "2 m", and 59 full
    // minutes give "60 m".
    if (m < 60) return number(static_cast<long long>(m + 1)) + u" m";
    if (m / 60 < 24) {
        const double h = static_cast<double>(m) / 60.0;
        const double whole = std::floor(h);
        // Hours go up to the next half: 60 to 90 minutes read "1.5 h", 91 to 119 minutes read "2
        // h".
        if (h - whole > 0.5) return number(static_cast<long long>(whole) + 1) + u" h";
        return number(static_cast<long long>(whole)) + u".5 h";
    }
    // From 24 hours on, midnights are counted instead of hours: Monday 23:00 to Wednesday 01:00 is
    // 26 hours but "2 d". The distance is at least one day here, so the result is never 0.
    const uint64_t days = (midnight(start) - midnight(now)) / kDay;
    return days == 1 ? u"Tmr" : number(static_cast<long long>(days)) + u" d";
}

namespace tessera {

// Joins the relative time, the time span and the day. At 9:50 an appointment of 30 minutes at
// 10:00 gives "11 m | 10:00-10:30 (Today)" where the locale uses a 24-hour clock. One that began
// on an earlier day shows its weekday and date.
std::u16string AppointmentLineOne(uint64_t now, uint64_t start, DWORD durationMinutes, bool allDay) {
    const uint64_t end = start + static_cast<uint64_t>(durationMinutes) * kMinute;
    std::u16string line = start < now ? u"Now" : RelativeTimeText(now, start);
    line += u" | ";
    line += allDay ? u"All Day" : timeText(start) + u"-" + timeText(end);
    const uint64_t today = midnight(now);
    if (midnight(start) == today) line += u" (Today)";
    else if (midnight(start) == today + kDay) line += u" (Tomorrow)";
    else line += u" (" + dateText(start, 0, u"ddd") + u" " + dateText(start, DATE_SHORTDATE, nullptr) + u")";
    return line;
}

// Returns the text placed before a task's subject and sets the background that goes with it. Three
// days past due gives "(!3 d) " with Overdue, two days ahead gives "(2 d) " with None.
std::u16string TaskLinePrefix(uint64_t localNow, uint64_t due, LineBackground& background) {
    background = LineBackground::None;
    const uint64_t today = midnight(localNow);
    // Tested before any day arithmetic, since kNoDate is a marker and not a day.
    if (due == kNoDate) return u"";
    const uint64_t dueDay = midnight(due);
    if (dueDay == today) {
        background = LineBackground::Now;
        return u"(!Today) ";
    }
    if (dueDay == today + kDay) return u"(Tmr) ";
    // The comparison comes first because the values are unsigned; each of the two subtractions
    // below runs only in the direction that cannot wrap.
    if (dueDay > today) return u"(" + number(static_cast<long long>((dueDay - today) / kDay)) + u" d) ";
    background = LineBackground::Overdue;
    return u"(!" + number(static_cast<long long>((today - dueDay) / kDay)) + u" d) ";
}

// The public methods take m_lock and the Locked ones expect it held. The mutex is not recursive,
// so code under the lock must not call a public method that locks.
BOOL CPimLists::Open(HWND notifyWindow) {
    std::lock_guard<std::mutex> g(m_lock);
    return OpenLocked(notifyWindow);
}

void CPimLists::Close() {
    std::lock_guard<std::mutex> g(m_lock);
    CloseLocked();
}

// Closing and opening happen under one lock, so no refresh on another thread runs between them.
BOOL CPimLists::Reopen(HWND notifyWindow) {
    std::lock_guard<std::mutex> g(m_lock);
    CloseLocked();
    return OpenLocked(notifyWindow);
}

// Opens only what is not open yet, so it can be called again after a partial failure. The
// appointments are tried even when the tasks fail, and what did open stays open although the
// result is FALSE.
BOOL CPimLists::OpenLocked(HWND notifyWindow) {
    if (!m_volume.IsMounted() && !m_volume.Mount()) return FALSE;
    BOOL tasks = m_tasks.IsOpen() || m_tasks.Open(m_volume, 1, notifyWindow);
    BOOL appointments = m_appointments.IsOpen() || m_appointments.Open(m_volume, 3, notifyWindow);
    return tasks && appointments;
}

void CPimLists::CloseLocked() {
    // The previews and lines hold pointers to the records, so they go before the records do. The
    // volume is unmounted last, once both databases on it are closed.
    m_appointmentPreview.clear();
    m_taskPreview.clear();
    m_appointmentLines.clear();
    m_taskLines.clear();
    m_tasks.Close();
    m_appointments.Close();
    m_tasks.ClearRecords();
    m_appointments.ClearRecords();
    m_openTasks = 0;
    m_volume.Unmount();
}

// Empties the preview but keeps the loaded records; a refresh that does not reload finds nothing
// to show afterwards.
void CPimLists::ClearAppointmentPreview() {
    std::lock_guard<std::mutex> g(m_lock);
    m_appointmentPreview.clear();
    m_appointmentLines.clear();
}

// The open-task count stays, so the icon keeps its number while the preview is empty.
void CPimLists::ClearTaskPreview() {
    std::lock_guard<std::mutex> g(m_lock);
    m_taskPreview.clear();
    m_taskLines.clear();
}

// Brings the preview up to date, by a reload or by dropping what has ended, and derives the icon
// from it. The lines are rebuilt on each path, as their relative times change with now.
AppointmentIconState CPimLists::RefreshAppointments(BOOL reload, const PimSettings& settings, uint64_t now) {
    std::lock_guard<std::mutex> g(m_lock);
    AppointmentIconState icon;
    // Each minute only what ended leaves the preview; a new day, or a clock set back, reloads the window.
    if (reload || midnight(now) != midnight(m_appointmentsLoadedAt) || now < m_appointmentsLoadedAt) {
        icon.storeError = FileAppointments(settings, now);
    } else {
        DropEndedAppointments(now);
        icon.storeError = StillReads(m_appointments);
    }
    if (icon.storeError != ERROR_SUCCESS) {
        // The preview points into these records, so both are emptied together;
        // FillAppointmentLines then clears the lines, which point there too.
        m_appointments.ClearRecords();
        m_appointmentPreview.clear();
    }

    if (m_appointmentPreview.empty()) {
        FillAppointmentLines(now);
        return icon;
    }
    icon.childAlpha = 255;
    const uint64_t* next = nullptr;
    // The map is ordered by start, so the walk counts what has started and stops at the first
    // later start, which is the next appointment.
    for (const auto& [start, records] : m_appointmentPreview) {
        if (start > now) {
            next = &start;
            break;
        }
        icon.startedCount += static_cast<DWORD>(records.size());
    }
    if (icon.startedCount) {
        // One started appointment gives v = 96 and the tint 0xC0006060; two or more give 192 and
        // 0xC000C0C0.
        const DWORD v = 96 * std::min<DWORD>(icon.startedCount, 2);
        icon.tint = 0xC0000000u | v << 8 | v;
        icon.backgroundMode = 2;
    }
    icon.text = next ? RelativeTimeText(now, *next) : u"Now";
    FillAppointmentLines(now);
    return icon;
}

// Reloads the list and files its records by start time. A recurring record is filed once for each
// occurrence in the window.
DWORD CPimLists::FileAppointments(const PimSettings& settings, uint64_t now) {
    const uint64_t nowMinute = now - now % kMinute;
    // The window runs whole days from the current minute, not from midnight: with 7 days at 10:15
    // it ends at 10:15 a week later.
    const uint64_t windowEnd = nowMinute + static_cast<uint64_t>(settings.appointmentsShowDays) * kDay;
    // Emptied before the load, which clears the records these pointers refer to.
    m_appointmentPreview.clear();
    m_appointmentLines.clear();
    DWORD readError = ERROR_SUCCESS;
    LoadAppointmentList(m_appointments, now, windowEnd, TRUE, &readError);
    // RefreshAppointments compares against this to notice a new day or a clock set back.
    m_appointmentsLoadedAt = now;
    std::vector<uint64_t> occurrences;
    for (DWORD i = 0; i < m_appointments.Count(); ++i) {
        CAppointmentRecord* record = m_appointments.Record(i);
        const AppointmentValues& values = record->m_values;
        if (!values.recurringKnown) continue;
        if (!values.recurring) {
            m_appointmentPreview[values.start].push_back(record);
            continue;
        }
        // ExpandRecurrence appends to the list, so the previous record's occurrences have to go
        // first.
        occurrences.clear();
        ExpandRecurrence(values.pattern.data(), values.pattern.size(), nowMinute, windowEnd, values.start,
                         values.minutes, &occurrences);
        // A series gets no more entries than there are days shown. With 7 days, one that repeats
        // every 30 minutes files 7 occurrences and cannot crowd out the rest.
        if (occurrences.size() > settings.appointmentsShowDays) occurrences.resize(settings.appointmentsShowDays);
        for (uint64_t start : occurrences) {
            record->m_occurrence = 1;
            record->m_occurrenceStart = start;
            // The same record can stand under several starts, so the map key, not the record,
            // tells which occurrence a line shows.
            m_appointmentPreview[start].push_back(record);
        }
    }
    return readError;
}

void CPimLists::DropEndedAppointments(uint64_t now) {
    // A reload files occurrences that run into the current minute, and other appointments that run into now.
    const uint64_t nowMinute = now - now % kMinute;
    // Starts after now cannot have ended, so the ordered walk stops there.
    for (auto at = m_appointmentPreview.begin(); at != m_appointmentPreview.end() && at->first <= now;) {
        const uint64_t start = at->first;
        std::erase_if(at->second, [&](const CAppointmentRecord* record) {
            const uint64_t end = start + static_cast<uint64_t>(record->m_values.minutes) * kMinute;
            // The test is strict, matching the loader's inclusive one. At 10:15:30 a single
            // appointment that ended at 10:15:00 goes, while a recurring one stays until 10:16.
            return end < (record->m_values.recurring ? nowMinute : now);
        });
        at = at->second.empty() ? m_appointmentPreview.erase(at) : std::next(at);
    }
}

// Without a reload the held tasks are kept and only their prefixes are worked out again, so "(Tmr)
// " turns into "(!Today) " after midnight.
TaskIconState CPimLists::RefreshTasks(BOOL reload, const PimSettings& settings, uint64_t utcNow, uint64_t localNow) {
    std::lock_guard<std::mutex> g(m_lock);
    TaskIconState icon;
    icon.storeError = reload ? FileTasks(settings, utcNow, localNow) : StillReads(m_tasks);
    if (icon.storeError != ERROR_SUCCESS) {
        m_tasks.ClearRecords();
        m_taskPreview.clear();
        m_openTasks = 0;
    }
    icon.text = number(m_openTasks);
    icon.childAlpha = m_openTasks ? 255 : 128;
    FillTaskLines(localNow);
    return icon;
}

DWORD CPimLists::FileTasks(const PimSettings& settings, uint64_t utcNow, uint64_t localNow) {
    m_taskPreview.clear();
    m_taskLines.clear();
    const uint64_t upper = utcNow + static_cast<uint64_t>(settings.tasksShowDays) * kDay;
    // Overdue tasks are those due before today; with "Tasks_ShowOverdue" 0 they are left out.
    const uint64_t today = midnight(localNow);
    DWORD readError = ERROR_SUCCESS;
    // With 0 days shown there is no upper bound at all. The overdue setting goes in as
    // dropLowerBound: when it is on, tasks due before today pass.
    LoadTaskList(m_tasks, &today, settings.tasksShowDays ? &upper : nullptr, settings.tasksShowCompleted,
                 settings.tasksShowOverdue, &readError);
    m_openTasks = 0;
    for (DWORD i = 0; i < m_tasks.Count(); ++i) {
        CTaskRecord* record = m_tasks.Record(i);
        const TaskValues& values = record->m_values;
        // Counts all open tasks loaded, also those without a due date, which the preview leaves
        // out.
        if (values.completionKnown && !values.completed) ++m_openTasks;
        if (values.dueKnown) m_taskPreview[values.due].push_back(record);
    }
    return readError;
}

// Probes the store with one seek to the first record. An empty database and one that is not open
// both count as no error.
DWORD CPimLists::StillReads(CPimDatabase& database) {
    if (!database.IsOpen() || CeSeekDatabaseEx(database.Handle(), CEDB_SEEK_BEGINNING, 0, 1, nullptr) != 0)
        return ERROR_SUCCESS;
    return seekEnd();
}

void CPimLists::FillAppointmentLines(uint64_t now) {
    m_appointmentLines.clear();
    for (const auto& [start, records] : m_appointmentPreview)
        for (CAppointmentRecord* record : records) {
            // The map is walked in order of start, so the limit keeps the earliest entries.
            if (m_appointmentLines.size() == kMaxPreviewLines) return;
            const AppointmentValues& values = record->m_values;
            AppointmentLine line;
            line.record = record;
            line.oid = values.recordId;
            line.start = start;
            line.lineOne = AppointmentLineOne(now, start, values.minutes, values.allDay);
            line.lineTwo = values.subject;
            line.background = start < now ? LineBackground::Now : LineBackground::None;
            m_appointmentLines.push_back(std::move(line));
        }
}

void CPimLists::FillTaskLines(uint64_t localNow) {
    m_taskLines.clear();
    for (const auto& [due, records] : m_taskPreview)
        for (CTaskRecord* record : records) {
            if (m_taskLines.size() == kMaxPreviewLines) return;
            const TaskValues& values = record->m_values;
            TaskLine line;
            line.record = record;
            line.oid = values.recordId;
            line.completionKnown = values.completionKnown;
            line.completed = values.completed;
            // The call also sets line.background through its reference parameter.
            line.text = TaskLinePrefix(localNow, due, line.background) + values.subject;
            m_taskLines.push_back(std::move(line));
        }
}

// Wakes both lists whichever database changed; DateTimeWatchThread waits on these events and does
// the reloading.
BOOL CPimLists::OnDbNotification(WPARAM, LPARAM lParam, HANDLE appointmentRefresh, HANDLE taskRefresh) {
    if (appointmentRefresh) SetEvent(appointmentRefresh);
    if (taskRefresh) SetEvent(taskRefresh);
    // Freed once. The lists may be opening or closing on another thread: no request of theirs is read, and no lock
    // is taken, so a refresh on the date-and-time thread does not hold the window up.
    return CeFreeNotification(nullptr, reinterpret_cast<CENOTIFICATION*>(lParam));
}

}  // namespace tessera
