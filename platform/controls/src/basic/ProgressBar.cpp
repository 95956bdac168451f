// The progress bar: a white field framed like the other controls, filled in the highlight colour up to the
// position. Positions stay within the range; stepping past the end starts again from the low end.
#include "plat/controls/ProgressBar.h"

#include "ControlSupport.h"

#include "plat/AddressMessages.h"

#include <algorithm>
#include <utility>

namespace plat::controls {
namespace {

// Keeps a range, a position and a step, and draws their ratio as a filled bar. Messages enter at
// handleMessage; position changes pass through moveTo and range changes through setRange, and both
// clamp the position and ask for a repaint. Painting works from this state and the window style
// alone.
struct ProgressState {
    int low = 0;
    int high = 100;
    int position = 0;
    int step = 10;
    HFONT font = nullptr;
};

int clampToRange(const ProgressState& s, long long position) {
    // std::clamp needs ordered bounds, so with a reversed range such as 50 to 10 every position
    // becomes 50.
    return static_cast<int>(std::clamp<long long>(position, s.low, std::max(s.low, s.high)));
}

// Moves the bar and answers the previous position, as every moving message does.
LRESULT moveTo(HWND hwnd, ProgressState& s, long long position) {
    const int previous = s.position;
    s.position = clampToRange(s, position);
    if (s.position != previous) InvalidateRect(hwnd, nullptr, FALSE);
    return previous;
}

LRESULT setRange(HWND hwnd, ProgressState& s, int low, int high) {
    // The old limits are packed into 16 bits each; PBM_GETRANGE reports them in full.
    const LRESULT previous = MAKELRESULT(s.low, s.high);
    s.low = low;
    s.high = high;
    // A position of 80 becomes 50 when the range shrinks to 0 to 50.
    s.position = clampToRange(s, s.position);
    InvalidateRect(hwnd, nullptr, FALSE);
    return previous;
}

LRESULT stepIt(HWND hwnd, ProgressState& s) {
    long long next = static_cast<long long>(s.position) + s.step;
    const long long span = static_cast<long long>(s.high) - s.low;
    // The overshoot is carried over: in 0 to 100, 95 plus 10 gives 5, and 3 minus 10 gives 93.
    // Landing exactly on the high end stays there. Adding span before the second remainder makes a
    // negative one positive, and the span test prevents division by zero.
    if (span > 0 && (next > s.high || next < s.low)) next = s.low + ((next - s.low) % span + span) % span;
    return moveTo(hwnd, s, next);
}

LRESULT getRange(const ProgressState& s, WPARAM wantLow, LPARAM out) {
    // The PBRANGE pointer may be null; the chosen limit is still returned.
    if (auto* range = reinterpret_cast<PBRANGE*>(out)) *range = {s.low, s.high};
    return wantLow ? s.low : s.high;
}

void paint(HWND hwnd, const ProgressState& s) {
    ControlPaint p(hwnd, s.font);
    RECT client = p.client();
    FillRect(p.dc(), &client, GetSysColorBrush(COLOR_WINDOWFRAME));
    const int border = scaled(1);
    RECT field = client;
    InflateRect(&field, -border, -border);
    FillRect(p.dc(), &field, GetSysColorBrush(COLOR_WINDOW));
    const long long span = static_cast<long long>(s.high) - s.low;
    // An empty or reversed range leaves the field unfilled and must not reach the divisions below.
    if (span <= 0) return;
    const long long done = static_cast<long long>(s.position) - s.low;
    RECT bar = field;
    // A vertical bar grows up from the bottom, a horizontal one from the left: position 25 of 0 to
    // 100 fills 50 pixels of a field 200 wide.
    if (GetWindowLong(hwnd, GWL_STYLE) & PBS_VERTICAL)
        bar.top = field.bottom - static_cast<int>((field.bottom - field.top) * done / span);
    else
        bar.right = field.left + static_cast<int>((field.right - field.left) * done / span);
    FillRect(p.dc(), &bar, GetSysColorBrush(COLOR_HIGHLIGHT));
}

LRESULT handleMessage(HWND hwnd, ProgressState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: paint(hwnd, state); return 0;
        // Both limits arrive as unsigned 16-bit halves here, so negative or larger limits need
        // PBM_SETRANGE32.
        case PBM_SETRANGE: return setRange(hwnd, state, LOWORD(lParam), HIWORD(lParam));
        case PBM_SETRANGE32: return setRange(hwnd, state, static_cast<int>(wParam), static_cast<int>(lParam));
        case PBM_GETRANGE: return getRange(state, wParam, lParam);
        case PBM_SETPOS: return moveTo(hwnd, state, static_cast<int>(wParam));
        // The sum is formed in 64 bits, so a large delta is clamped instead of overflowing.
        case PBM_DELTAPOS: return moveTo(hwnd, state, static_cast<long long>(state.position) + static_cast<int>(wParam));
        case PBM_GETPOS: return state.position;
        case PBM_SETSTEP: return std::exchange(state.step, static_cast<int>(wParam));
        case PBM_STEPIT: return stepIt(hwnd, state);
        default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void registerProgressBarClass() {
    registerControlClass(PROGRESS_CLASS, controlProc<ProgressState, handleMessage>, 0);
    declareAddressMessages({PBM_GETRANGE});
}

}  // namespace plat::controls
