// What the main panel needs of the appointment and task side: the status watcher threads, the databases with
// their change notifications, the first display of every value, the preview lists and the item actions. The
// panel holds one provider and calls it at the points of its start-up, teardown, input and commands; until the
// databases are there, the empty provider runs the panel with empty lists.
#pragma once

#include "plat/Threads.h"
#include "plat/Types.h"

#include <functional>
#include <memory>

class CTodayPanel;

class ITodayPanelData {
public:
    virtual ~ITodayPanelData() = default;

    // Starts the status watcher threads (phone, clock, alarm, power, date and time), before the panel's settings
    // watcher, and the window's memory poll timer. They serve the panel's refresh events and change elements only
    // under LockElements().
    virtual void StartWorkers(CTodayPanel& panel) = 0;
    // Ends the watcher threads and waits for them, and stops the poll timer; the panel calls it before it closes
    // its events.
    virtual void StopWorkers(CTodayPanel& panel) = 0;
    // The memory poll timer's tick, on the window's thread: program memory and storage shown again.
    virtual void PollMemory(CTodayPanel&) {}
    // Mounts the volume and opens the Tasks, then the Appointments database, their change notifications going to
    // the panel's window.
    virtual void OpenDatabases(CTodayPanel& panel) = 0;
    // Closes the Tasks, then the Appointments database and unmounts the volume; harmless when nothing is open.
    virtual void CloseDatabases(CTodayPanel& panel) = 0;
    virtual void OnDbNotification(CTodayPanel& panel, WPARAM wParam, LPARAM lParam) = 0;
    // Clock, alarm, message counters, battery, program memory and storage card, each shown with redraw.
    virtual void ShowFirstValues(CTodayPanel& panel) = 0;
    // Empties both preview lists (their items are the provider's).
    virtual void ClearPreviews(CTodayPanel& panel) = 0;

    // The action of the selected element, as it stands now: reads the selection (and the line it shows) under the
    // element lock, which the caller may hold, and returns what to do, or nothing. The caller runs it with no lock
    // held, since it may ask the user or start a program.
    virtual std::function<void()> ActionForSelection(CTodayPanel& panel) = 0;
    // The context menu's commands; each reads the selection under the element lock and lets it go before it asks.
    virtual void OpenCalendarDay(CTodayPanel& panel, int mode) = 0;
    virtual void DeleteAppointment(CTodayPanel& panel) = 0;
    virtual void DeleteTask(CTodayPanel& panel) = 0;
    virtual void ToggleTaskComplete(CTodayPanel& panel) = 0;
    virtual void ShellOpen(LPCWSTR program, LPCWSTR parameters) = 0;
    // Switches the Today item off for the Today screen's next reload of its items.
    virtual void DisableTodayItem() = 0;
};

// The provider the item's panel uses.
std::unique_ptr<ITodayPanelData> CreateTodayPanelData();
