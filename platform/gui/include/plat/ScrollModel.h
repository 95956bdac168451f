// One scroll bar's numbers, its parts laid out in a rectangle, its picture, and what the stylus does on it.
// A window's own bars and the "ScrollBar" control share it.
#pragma once

#include "plat/Gdi.h"
#include "plat/ScrollBars.h"

namespace plat {

// Holding the stylus on an arrow or the track repeats its step: first after a pause, then at a steady rate.
constexpr UINT kScrollRepeatDelayMs = 400;
constexpr UINT kScrollRepeatRateMs = 100;

struct ScrollModel {
    int min = 0;
    int max = 100;
    UINT page = 0;
    int pos = 0;
    int trackPos = 0;
    UINT disabledArrows = ESB_ENABLE_BOTH;
    bool vertical = true;
    // The stylus: the part it went down on (an SB_* code, or -1), where it is now and, while the thumb is
    // dragged, the offset of the pen within the thumb.
    int pressedPart = -1;
    POINT pen{0, 0};
    bool draggingThumb = false;
    int grabOffset = 0;

    int highestPos() const;
    // Applies the fields the mask names and keeps the position within the range; returns the position.
    int apply(const SCROLLINFO& info);
    void fill(SCROLLINFO& info) const;
    bool canScroll() const { return max > min && (page == 0 || static_cast<long long>(page) <= max - min); }
    // A press on an arrow or the track repeats; a press on the thumb drags.
    bool repeats() const { return pressedPart >= 0 && !draggingThumb; }
};

// The parts of a bar laid out in r.
struct ScrollLayout {
    RECT lineUp, lineDown, track, thumb;
};
ScrollLayout layoutScroll(const ScrollModel& model, RECT r);

void paintScroll(HDC dc, const ScrollModel& model, RECT r, bool enabled);

// What the stylus does; each returns the SB_* codes to report (at most two), with the position to report.
struct ScrollReport {
    int codes[2] = {-1, -1};
    int position = 0;
};
ScrollReport scrollPress(ScrollModel& model, RECT r, POINT point);
ScrollReport scrollDrag(ScrollModel& model, RECT r, POINT point);
ScrollReport scrollRelease(ScrollModel& model);
// The pressed part's step again while the stylus still holds it (the thumb may have moved under a page press).
ScrollReport scrollRepeat(const ScrollModel& model, RECT r);
// Sends the report to target as WM_VSCROLL or WM_HSCROLL; bar is the control (null for a window's own bar).
void sendScrollReport(HWND target, const ScrollModel& model, HWND bar, const ScrollReport& report);

}  // namespace plat
