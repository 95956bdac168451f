// The appointment and task lists of the Today item: the loaders that select records, the time-ordered preview
// maps, the icon states and the texts of the preview lines. CPimLists holds the volume, both databases and both
// maps behind one lock, so that a refresh on the date-and-time thread and the window thread's painting and actions
// never see a list half rebuilt. The panel turns the states and lines into elements.
#pragma once

#include "tessera/PimDatabase.h"

#include "plat/Errors.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using AppointmentPreviewMap = std::map<uint64_t, std::vector<CAppointmentRecord*>>;
using TaskPreviewMap = std::map<uint64_t, std::vector<CTaskRecord*>>;

// Rebuilds the record list with the appointments that touch the window (local times); returns the count. A
// database that is not open keeps its list and returns its count. A store that cannot be read to its end leaves
// the list empty, with readError (when given) set to why.
DWORD LoadAppointmentList(CAppointmentsDatabase& database, uint64_t windowStart, uint64_t windowEnd, BOOL expand,
                          DWORD* readError = nullptr);
// Rebuilds the task list: due on or after the lower bound (none: 0), starting by the upper bound (none: no limit),
// completed ones only with showCompleted; dropLowerBound ignores the lower bound. A failed read as above.
DWORD LoadTaskList(CTasksDatabase& database, const uint64_t* lowerBound, const uint64_t* upperBound,
                   BOOL showCompleted, BOOL dropLowerBound, DWORD* readError = nullptr);

// "Now", "<1 m", "%d m", "%d.5 h", "%d h", "Tmr" or "%d d" for a start after now (both local FILETIMEs).
std::u16string RelativeTimeText(uint64_t now, uint64_t start);

namespace tessera {

// What the panel reads from config.ini for the lists.
struct PimSettings {
    DWORD appointmentsShowDays = 0;
    DWORD tasksShowDays = 0;
    DWORD tasksShowCompleted = 1;
    DWORD tasksShowOverdue = 1;
};

// The "appointment" icon: background mode 1 (none) or 2 (tinted with tint), the children's alpha, the text.
struct AppointmentIconState {
    BYTE backgroundMode = 1;
    DWORD tint = 0;  // COLORREF with its alpha in the top byte
    BYTE childAlpha = 128;
    std::u16string text = u"0";
    DWORD startedCount = 0;
    DWORD storeError = ERROR_SUCCESS;  // why the store could not be read, when it could not: the list is empty
};

// The "task" icon: the open-task count as text, children lit (255) or dimmed (128).
struct TaskIconState {
    BYTE childAlpha = 128;
    std::u16string text = u"0";
    DWORD storeError = ERROR_SUCCESS;  // as for the appointments
};

enum class LineBackground { None, Now, Overdue };

// One line of the appointment preview: line one is the times, line two the subject.
struct AppointmentLine {
    CAppointmentRecord* record = nullptr;  // valid under the lists' lock until the next reload
    CEOID oid = 0;  // the record's full object-model id, which outlives reloads; 0 when it cannot be read
    uint64_t start = 0;  // the occurrence the line shows; the calendar opens at its day
    std::u16string lineOne;
    std::u16string lineTwo;
    LineBackground background = LineBackground::None;
};

struct TaskLine {
    CTaskRecord* record = nullptr;  // valid under the lists' lock until the next reload
    CEOID oid = 0;  // the record's full object-model id, which outlives reloads; 0 when it cannot be read
    std::u16string text;
    bool completed = false;
    bool completionKnown = false;  // false: keep the line's font and colour as they are
    LineBackground background = LineBackground::None;
};

inline constexpr size_t kMaxPreviewLines = 100;

// The first line of an appointment line for a start, its duration and the all-day flag, at a local now.
std::u16string AppointmentLineOne(uint64_t now, uint64_t start, DWORD durationMinutes, bool allDay);
// The prefix of a task line: "(!Today) ", "(Tmr) ", "(%d d) ", "(!%d d) " or none; and its background.
std::u16string TaskLinePrefix(uint64_t localNow, uint64_t due, LineBackground& background);

class CPimLists {
public:
    CPimLists() = default;
    CPimLists(const CPimLists&) = delete;
    CPimLists& operator=(const CPimLists&) = delete;

    // Mounts the volume and opens the task (selector 1) and appointment (selector 3) databases, both sending
    // notifications to the window. FALSE when the volume or a database cannot be opened; the lists stay empty.
    BOOL Open(HWND notifyWindow);
    // Closes the tasks, then the appointments, unmounts and clears both lists and both maps.
    void Close();
    // Close, then Open, in one hold of the lock: no refresh finds the lists closed in between.
    BOOL Reopen(HWND notifyWindow);

    // Hold it while reading the maps, the lines or the records they point to.
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(m_lock); }

    // The refreshes; each takes the lock. now is local time for appointments; the tasks take UTC now for their
    // window and local now for the line prefixes. Without reload the lists read nothing from the store but one
    // step, which tells whether it still reads: the appointments only lose what ended, unless the day changed or
    // the clock went back since the last reload. A store that does not read empties the list it was read for,
    // and the icon state says why.
    AppointmentIconState RefreshAppointments(BOOL reload, const PimSettings& settings, uint64_t localNow);
    TaskIconState RefreshTasks(BOOL reload, const PimSettings& settings, uint64_t utcNow, uint64_t localNow);

    // Under the lock: the maps and the preview lines made at the last refresh.
    const AppointmentPreviewMap& AppointmentPreview() const { return m_appointmentPreview; }
    const std::vector<AppointmentLine>& AppointmentLines() const { return m_appointmentLines; }
    const std::vector<TaskLine>& TaskLines() const { return m_taskLines; }

    void ClearAppointmentPreview();
    void ClearTaskPreview();

    // WM_DBNOTIFICATION: sets both refresh events whichever database changed and frees the notification.
    // Any thread may open and close the lists meanwhile: the notification is freed without their requests.
    BOOL OnDbNotification(WPARAM wParam, LPARAM lParam, HANDLE appointmentRefresh, HANDLE taskRefresh);

    CAppointmentsDatabase& Appointments() { return m_appointments; }
    CTasksDatabase& Tasks() { return m_tasks; }

private:
    BOOL OpenLocked(HWND notifyWindow);
    void CloseLocked();
    // Under the lock: reload a list and file its records in the preview map; why the store did not read, if not.
    DWORD FileAppointments(const PimSettings& settings, uint64_t localNow);
    DWORD FileTasks(const PimSettings& settings, uint64_t utcNow, uint64_t localNow);
    // Under the lock: one step into the database, which tells whether the store still reads (ERROR_SUCCESS when
    // it does, or when the database is not open); its error when not.
    static DWORD StillReads(CPimDatabase& database);
    // Under the lock: takes out of the map what ended by now, reading nothing from the store.
    void DropEndedAppointments(uint64_t localNow);
    void FillAppointmentLines(uint64_t localNow);
    void FillTaskLines(uint64_t localNow);

    std::mutex m_lock;  // guards everything below
    CPimVolume m_volume;
    CAppointmentsDatabase m_appointments;
    CTasksDatabase m_tasks;
    AppointmentPreviewMap m_appointmentPreview;
    TaskPreviewMap m_taskPreview;
    std::vector<AppointmentLine> m_appointmentLines;
    std::vector<TaskLine> m_taskLines;
    DWORD m_openTasks = 0;
    uint64_t m_appointmentsLoadedAt = 0;  // local time of the last appointment reload
};

}  // namespace tessera
