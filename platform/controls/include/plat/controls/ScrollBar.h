// The "ScrollBar" window class (SBS_HORZ, SBS_VERT): a bar of its own, reporting the stylus to its parent. The
// scroll calls (SetScrollInfo ...) and a window's own bars belong to the window system.
#pragma once

#include "plat/ScrollBars.h"

#define WC_SCROLLBAR u"ScrollBar"

#define SBS_HORZ 0x0000L
#define SBS_VERT 0x0001L

namespace plat::controls {
void registerScrollBarClass();
}
