// The Today item's actions on its lists and its launchers of the device's programs: the calendar at a day, the
// task views, the clock, mail and messaging, the call log; deleting an appointment or a task and marking a task,
// through an object-model session; and switching the item off.
#pragma once

#include "tessera/PimLists.h"

#include <functional>
#include <string>

namespace tessera {

// ShellExecuteEx "open" without error UI; nothing is reported to the user on failure.
BOOL ShellOpen(LPCWSTR file, LPCWSTR parameters);

// The day (local time) the calendar opens at for a mode: 0 today, 1 the earliest listed appointment, 2 the first
// one after now, 3 the selected line's occurrence (its start, or null when no line is selected). False only for
// mode 3 without a selected line; other modes start nothing and answer true. Takes the lists' lock itself.
BOOL OpenCalendarDay(CPimLists& lists, int mode, const uint64_t* selectedStart, uint64_t localNow);
std::u16string CalendarParameters(uint64_t localDay);

void OpenTasksView();  // "\windows\poutlook.exe" "tasks"
void OpenTaskList();   // "\windows\tasks.lnk"
void OpenClock();
void OpenMail();
// The MMS service when there are MMS and no SMS, else the SMS service.
void OpenMessaging(DWORD smsCount, DWORD mmsCount);
// Brings the call log forward, starting "\Windows\cprog.exe" first when its window is not there.
void OpenCallLog();

// Asks the user a question (text, caption; MB_YESNO | MB_ICONWARNING) and answers IDYES, IDNO or 0 on failure.
// The panel sets its prompt flag around it, hands the Today selection back and refocuses the item.
using AskUser = std::function<int(const std::u16string& text, const std::u16string& caption)>;

// The record is named by its full object-model id (a preview line's oid), never by a place in the lists, so a
// reload of the lists while the question is up changes nothing; no lock is held or needed. An id the object model
// cannot find (0, or a record deleted meanwhile) asks nothing and changes nothing.
//
// Asks "Delete the appointment '%s'" (tasks: "Delete the task '%s'") with the item's subject and deletes it only
// on Yes. True when the item was deleted (the panel then reloads the list).
BOOL DeleteAppointment(CEOID oid, const AskUser& ask);
BOOL DeleteTask(CEOID oid, const AskUser& ask);

// Flips the task's completion and saves it; with warn, asks "Do you want to mark '%s' as %s?" first and flips only
// on Yes. True when the completion changed (the panel then reloads the task list).
BOOL ToggleTaskComplete(CEOID oid, BOOL warn, const AskUser& ask);

// Sets "enabled" 0 under HKEY_LOCAL_MACHINE "\Software\Microsoft\Today\Items\Tessera" and tells every top-level
// window that the Today items changed (WM_WININICHANGE 0xF2), without waiting on any of them.
void DisableTodayItem();

}  // namespace tessera
