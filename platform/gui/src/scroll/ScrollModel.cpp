// Scroll bar numbers, layout, drawing and stylus handling.
#include "plat/ScrollModel.h"

#include "../look/DeviceLook.h"
#include "plat/Messages.h"
#include "plat/Rect.h"

#include <algorithm>

namespace plat {

// Does a scroll bar's arithmetic, drawing and stylus handling on a ScrollModel. layoutScroll turns
// range, page and position into rectangles, and both painting and hit testing use them, so the
// stylus hits what is drawn. A gesture runs from scrollPress through scrollRepeat or scrollDrag to
// scrollRelease, sharing the model's pen, pressedPart, trackPos and grabOffset. These return a
// ScrollReport for sendScrollReport and leave pos alone; the bar's owner changes it through apply.
// The highest position keeps the last page in view: a range of 0 to 99 with a page of 10 stops at
// 90.
int ScrollModel::highestPos() const {
    const long long top = static_cast<long long>(max) - (page > 0 ? static_cast<long long>(page) - 1 : 0);
    return static_cast<int>(std::max<long long>(min, top));
}

int ScrollModel::apply(const SCROLLINFO& info) {
    if (info.fMask & SIF_RANGE) {
        min = info.nMin;
        // A range given upside down collapses to the single position nMin.
        max = std::max(info.nMin, info.nMax);
    }
    if (info.fMask & SIF_PAGE) page = info.nPage;
    if (info.fMask & SIF_POS) pos = info.nPos;
    // Clamping waits until range, page and position are all in, so a new page can also move an old
    // position: at 90 in 0 to 99, a page raised from 10 to 20 pulls it back to 80.
    pos = std::clamp(pos, min, highestPos());
    // During a drag trackPos belongs to the stylus; an owner that sets pos in answer to
    // SB_THUMBTRACK must not shift it.
    if (!draggingThumb) trackPos = pos;
    return pos;
}

void ScrollModel::fill(SCROLLINFO& info) const {
    if (info.fMask & SIF_RANGE) {
        info.nMin = min;
        info.nMax = max;
    }
    if (info.fMask & SIF_PAGE) info.nPage = page;
    if (info.fMask & SIF_POS) info.nPos = pos;
    if (info.fMask & SIF_TRACKPOS) info.nTrackPos = trackPos;
}

namespace {

// Lengths along the bar: the whole rectangle's, and its thickness (the arrows are square).
int along(const ScrollModel& m, RECT r) { return m.vertical ? r.bottom - r.top : r.right - r.left; }
int across(const ScrollModel& m, RECT r) { return m.vertical ? r.right - r.left : r.bottom - r.top; }

// from and to are distances from the bar's top or left end; the result spans the full thickness.
RECT span(const ScrollModel& m, RECT r, int from, int to) {
    return m.vertical ? RECT{r.left, r.top + from, r.right, r.top + to} : RECT{r.left + from, r.top, r.left + to, r.bottom};
}

int coordinate(const ScrollModel& m, RECT r, POINT p) { return m.vertical ? p.y - r.top : p.x - r.left; }

}  // namespace

ScrollLayout layoutScroll(const ScrollModel& m, RECT r) {
    const int length = along(m, r);
    // A bar too short for two square arrows gives each of them half, which leaves the track at
    // most one pixel.
    const int arrow = std::min(across(m, r), length / 2);
    ScrollLayout l;
    l.lineUp = span(m, r, 0, arrow);
    l.lineDown = span(m, r, length - arrow, length);
    l.track = span(m, r, arrow, length - arrow);
    const int trackLength = length - 2 * arrow;
    const long long range = static_cast<long long>(m.max) - m.min + 1;
    // The thumb takes the page's share of the track: 200 pixels with a range of 0 to 99 and a page
    // of 10 give 20. Without a page it is square.
    int thumbLength = m.page > 0 ? static_cast<int>(trackLength * std::min<long long>(m.page, range) / range)
                                 : across(m, r);
    // The lower limit keeps the thumb big enough to grab; the track's length wins when there is no
    // room even for that.
    thumbLength = std::min(trackLength, std::max(thumbLength, look::scaled(8)));
    const int travel = m.highestPos() - m.min;
    // While dragged, the thumb follows the stylus even if the owner has not moved pos yet.
    const int shown = m.draggingThumb ? m.trackPos : m.pos;
    // Position 45 of a travel of 90, with a 20-pixel thumb on a 200-pixel track, puts the thumb
    // 180 * 45 / 90 = 90 pixels in. The product is taken in 64 bits because a wide range would
    // overflow an int.
    const int offset = travel > 0 ? static_cast<int>(static_cast<long long>(trackLength - thumbLength) *
                                                     (shown - m.min) / travel)
                                  : 0;
    l.thumb = m.canScroll() ? span(m, r, arrow + offset, arrow + offset + thumbLength) : RECT{};
    return l;
}

void paintScroll(HDC dc, const ScrollModel& m, RECT r, bool enabled) {
    const ScrollLayout l = layoutScroll(m, r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_SCROLLBAR));
    const bool active = enabled && m.canScroll();
    // An arrow is inactive with the whole bar, or on its own through disabledArrows.
    const UINT upDisabled = (!active || (m.disabledArrows & ESB_DISABLE_UP)) ? DFCS_INACTIVE : 0;
    const UINT downDisabled = (!active || (m.disabledArrows & ESB_DISABLE_DOWN)) ? DFCS_INACTIVE : 0;
    RECT up = l.lineUp, down = l.lineDown;
    DrawFrameControl(dc, &up, DFC_SCROLL, (m.vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | DFCS_FLAT | upDisabled |
                                              (m.pressedPart == SB_LINEUP ? DFCS_PUSHED : 0));
    DrawFrameControl(dc, &down, DFC_SCROLL,
                     (m.vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | DFCS_FLAT | downDisabled |
                         (m.pressedPart == SB_LINEDOWN ? DFCS_PUSHED : 0));
    if (!active || IsRectEmpty(&l.thumb)) return;
    FillRect(dc, &l.thumb, GetSysColorBrush(COLOR_BTNSHADOW));
}

namespace {

int thumbStart(const ScrollModel& m, const ScrollLayout& l, RECT r) { return m.vertical ? l.thumb.top - r.top : l.thumb.left - r.left; }

// The SB_* code of the part under a point of the bar, or -1 outside it.
int partAt(const ScrollModel& m, RECT r, POINT point) {
    if (!PtInRect(&r, point)) return -1;
    const ScrollLayout l = layoutScroll(m, r);
    const int at = coordinate(m, r, point);
    const int thumbEnd = m.vertical ? l.thumb.bottom - r.top : l.thumb.right - r.left;
    // The arrows are tested first: a point on one also lies before or after the thumb and would
    // otherwise count as a page step.
    if (PtInRect(&l.lineUp, point)) return SB_LINEUP;
    if (PtInRect(&l.lineDown, point)) return SB_LINEDOWN;
    if (at < thumbStart(m, l, r)) return SB_PAGEUP;
    if (at >= thumbEnd) return SB_PAGEDOWN;
    return SB_THUMBTRACK;
}

}  // namespace

ScrollReport scrollPress(ScrollModel& m, RECT r, POINT point) {
    ScrollReport report;
    report.position = m.pos;
    m.pen = point;
    m.draggingThumb = false;  // a drag whose release never came
    m.pressedPart = -1;
    if (!m.canScroll()) return report;
    m.pressedPart = partAt(m, r, point);
    if (m.pressedPart == SB_THUMBTRACK) {
        m.draggingThumb = true;
        m.trackPos = m.pos;
        // Remembers where inside the thumb the stylus landed, so that the first drag does not make
        // it jump. trackPos must already equal pos, because layoutScroll places the thumb by
        // trackPos once draggingThumb is set.
        m.grabOffset = coordinate(m, r, point) - thumbStart(m, layoutScroll(m, r), r);
        return report;  // nothing to report until the thumb moves
    }
    // A press outside the bar leaves -1 here, which sendScrollReport skips.
    report.codes[0] = m.pressedPart;
    return report;
}

ScrollReport scrollRepeat(const ScrollModel& m, RECT r) {
    ScrollReport report;
    report.position = m.pos;
    // The step repeats only while the pen is over the part first pressed, so paging stops when the
    // thumb arrives under it.
    if (m.repeats() && m.canScroll() && partAt(m, r, m.pen) == m.pressedPart) report.codes[0] = m.pressedPart;
    return report;
}

ScrollReport scrollDrag(ScrollModel& m, RECT r, POINT point) {
    ScrollReport report;
    // Stored even when no thumb is dragged, because scrollRepeat checks the latest point while an
    // arrow or the track is held.
    m.pen = point;
    if (!m.draggingThumb) return report;
    const ScrollLayout l = layoutScroll(m, r);
    const int trackStart = m.vertical ? l.track.top - r.top : l.track.left - r.left;
    const int trackLength = along(m, l.track);
    const int thumbLength = along(m, l.thumb);
    const int room = trackLength - thumbLength;
    const int travel = m.highestPos() - m.min;
    // Leaves before the division below when the thumb fills the track or there is nowhere to
    // scroll.
    if (room <= 0 || travel <= 0) return report;
    const int offset = std::clamp(coordinate(m, r, point) - m.grabOffset - trackStart, 0, room);
    // Adding room / 2 rounds to the nearest position: an offset of 45 with room 180 and travel 90
    // gives (4050 + 90) / 180 = 23.
    const int next = m.min + static_cast<int>((static_cast<long long>(offset) * travel + room / 2) / room);
    // Stylus moves too small to change the position send nothing.
    if (next == m.trackPos) return report;
    m.trackPos = next;
    report.codes[0] = SB_THUMBTRACK;
    report.position = next;
    return report;
}

ScrollReport scrollRelease(ScrollModel& m) {
    ScrollReport report;
    // With nothing held, a release reports nothing, so a second one sends no further SB_ENDSCROLL.
    if (m.pressedPart < 0) return report;
    if (m.draggingThumb) {
        report.codes[0] = SB_THUMBPOSITION;
        report.position = m.trackPos;
        m.draggingThumb = false;
    }
    // SB_ENDSCROLL follows SB_THUMBPOSITION after a drag and otherwise takes the first slot; the
    // codes are sent in slot order.
    report.codes[report.codes[0] < 0 ? 0 : 1] = SB_ENDSCROLL;
    m.pressedPart = -1;
    return report;
}


void sendScrollReport(HWND target, const ScrollModel& model, HWND bar, const ScrollReport& report) {
    if (!target) return;
    for (int code : report.codes) {
        if (code < 0) continue;
        // The message has only 16 bits for the position, so 70000 arrives as 4464; fill gives the
        // whole trackPos under SIF_TRACKPOS.
        const bool carriesPosition = code == SB_THUMBTRACK || code == SB_THUMBPOSITION;
        SendMessage(target, model.vertical ? WM_VSCROLL : WM_HSCROLL,
                    MAKEWPARAM(code, carriesPosition ? static_cast<WORD>(report.position) : 0),
                    reinterpret_cast<LPARAM>(bar));
    }
}

}  // namespace plat
