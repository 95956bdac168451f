// Messages that carry an address of the receiving process in wParam or lParam. Only that process can give a
// valid one, so the window server never delivers them from another process (WM_COPYDATA, WM_SETTEXT, WM_GETTEXT
// and WM_SETTINGCHANGE cross as copies instead). The same holds for the messages only this process may give: a
// window's destruction, the end of a loop, and what a program posts to itself when its own work is done. The
// system's own are known here; a library or a program names the ones it defines before its first window shows.
#pragma once

#include "plat/GuiTypes.h"

#include <initializer_list>

namespace plat {

void declareAddressMessages(std::initializer_list<UINT> messages);

// Whether a message with this lParam may carry an address of this process.
bool carriesLocalAddress(UINT message, LPARAM lParam);

// Messages a program posts only to its own windows (a worker's "done", a refusal shown after the current work):
// from another process they would announce work that never happened.
void declareOwnMessages(std::initializer_list<UINT> messages);

// Whether only this process may give the message, whatever its parameters.
bool onlyFromOwnProcess(UINT message);

}  // namespace plat
