// Timers: WM_TIMER for a window, or a TIMERPROC called from DispatchMessage. A due timer is reported when the
// queue has nothing else to give, at most once however many periods passed. The clock is plat::tickCount64(),
// so an installed plat::TestClock drives the timers: advancing it wakes the threads whose timers are due.
#pragma once

#include "plat/GuiTypes.h"

#define USER_TIMER_MINIMUM 0x0000000A
#define USER_TIMER_MAXIMUM 0x7FFFFFFF

// hwnd = NULL makes a thread timer, whose id is chosen here unless idEvent names an existing one.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR idEvent);
