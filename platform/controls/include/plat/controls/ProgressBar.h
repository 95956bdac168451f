// The progress bar class ("msctls_progress32"): a bar filled in proportion to a position within a range.
#pragma once

#include "plat/GuiTypes.h"

#define PROGRESS_CLASS u"msctls_progress32"

#define PBS_SMOOTH 0x01
#define PBS_VERTICAL 0x04

#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)

// PBM_GETRANGE fills this when lParam points at one; wParam TRUE asks for the low end as the result.
struct PBRANGE {
    int iLow;
    int iHigh;
};
typedef PBRANGE* PPBRANGE;

namespace plat::controls {
void registerProgressBarClass();
}
