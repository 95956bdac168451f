// A window's own scroll bars, for the window procedures that host them.
#pragma once

#include "plat/GuiTypes.h"

namespace plat::controls {

// Draws the window's bars in their strips; call it after painting the window.
void paintWindowBars(HWND hwnd);
// Stylus messages on the window's bar strips: reported to the window as WM_VSCROLL / WM_HSCROLL. True when the
// message was the bar's (it went down on a strip, or a bar is being pressed).
bool windowBarStylus(HWND hwnd, UINT message, LPARAM lParam);

}  // namespace plat::controls
