// Messages that carry an address of the receiving process in wParam or lParam. Only that process can give a
// valid one, so the window server never delivers them from another process (WM_COPYDATA, WM_SETTEXT, WM_GETTEXT
// and WM_SETTINGCHANGE cross as copies instead). The system's own are known here; a library or a program names
// the ones it defines before its first window shows.
#pragma once

#include "plat/GuiTypes.h"

#include <initializer_list>

namespace plat {

void declareAddressMessages(std::initializer_list<UINT> messages);

// Whether a message with this lParam may carry an address of this process.
bool carriesLocalAddress(UINT message, LPARAM lParam);

}  // namespace plat
