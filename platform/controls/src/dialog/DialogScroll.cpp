// Dialogs taller than their window, as a landscape screen makes them: the controls move up and down under a
// vertical bar, and a control that takes the focus by keys, or holds it while the dialog is resized, is brought
// into view.
#include "DialogState.h"

#include "plat/Input.h"
#include "plat/Paint.h"
#include "plat/ScrollBars.h"

#include <algorithm>

namespace plat::dialog {
namespace {

// Below the lowest control, half a line of the dialog's font (four dialog units), less than templates leave.
int gapOf(const DialogState& state) { return state.units.cy / 2; }

RECT clientRectOf(HWND dialog, HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The bottom of the lowest shown control, where it lies with the dialog not scrolled. A page (a dialog inside the
// dialog, as sheets and wizards hold them) scrolls its own controls and is left out.
int contentBottom(HWND dialog, const DialogState& state) {
    int bottom = 0;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if ((GetWindowLong(child, GWL_STYLE) & WS_VISIBLE) && !dialogState(child))
            bottom = std::max<int>(bottom, clientRectOf(dialog, child).bottom + state.scrolled);
    return bottom;
}

void moveControls(HWND dialog, int dy) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const RECT r = clientRectOf(dialog, child);
        SetWindowPos(child, nullptr, r.left, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(dialog, nullptr, TRUE);
}

// Moves the controls so that position (clamped to the bar's range) is at the client's top.
void scrollTo(HWND dialog, DialogState& state, int position) {
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(dialog, SB_VERT, &info);
    const bool shown = (GetWindowLong(dialog, GWL_STYLE) & WS_VSCROLL) != 0;
    const int last = shown ? std::max(0, info.nMax - std::max(int(info.nPage), 1) + 1) : 0;
    position = std::clamp(position, 0, last);
    if (shown) SetScrollPos(dialog, SB_VERT, position, TRUE);
    if (position == state.scrolled) return;
    moveControls(dialog, state.scrolled - position);
    state.scrolled = position;
}

int lineStep(const DialogState& state) { return std::max(1, state.units.cy); }

}  // namespace

void fitDialogScroll(HWND dialog) {
    auto state = dialogState(dialog);
    if (!state || state->fittingScroll) return;
    state->fittingScroll = true;
    RECT client;
    GetClientRect(dialog, &client);
    // Showing or hiding the bar changes the client's width and lays the dialog out again: asked until it holds.
    for (int pass = 0; pass < 2; ++pass) {
        SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE, 0, contentBottom(dialog, *state) + gapOf(*state) - 1,
                        UINT(std::max<LONG>(client.bottom, 0)), 0, 0};
        SetScrollInfo(dialog, SB_VERT, &info, TRUE);
        GetClientRect(dialog, &client);
    }
    scrollTo(dialog, *state, state->scrolled);
    state->fittingScroll = false;
    // A turn or a lower window must not leave the control the user works in under the menu bar.
    HWND focus = GetFocus();
    if (!focus || !IsChild(dialog, focus)) focus = state->focusToRestore;
    if (focus && IsChild(dialog, focus)) showDialogControl(dialog, focus);
}

void scrollDialog(HWND dialog, WPARAM request) {
    auto state = dialogState(dialog);
    if (!state) return;
    RECT client;
    GetClientRect(dialog, &client);
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(dialog, SB_VERT, &info);
    int position = state->scrolled;
    switch (LOWORD(request)) {
        case SB_LINEUP: position -= lineStep(*state); break;
        case SB_LINEDOWN: position += lineStep(*state); break;
        case SB_PAGEUP: position -= client.bottom; break;
        case SB_PAGEDOWN: position += client.bottom; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: position = info.nTrackPos; break;
        case SB_TOP: position = 0; break;
        case SB_BOTTOM: position = info.nMax; break;
        default: return;
    }
    scrollTo(dialog, *state, position);
}

void showDialogControl(HWND dialog, HWND control) {
    auto state = dialogState(dialog);
    if (!state || !(GetWindowLong(dialog, GWL_STYLE) & WS_VSCROLL)) return;
    while (control && GetParent(control) != dialog) control = GetParent(control);
    if (!control) return;
    RECT client;
    GetClientRect(dialog, &client);
    const RECT r = clientRectOf(dialog, control);
    const int gap = gapOf(*state);
    if (r.top < 0) scrollTo(dialog, *state, state->scrolled + int(r.top) - gap);
    else if (r.bottom > client.bottom) scrollTo(dialog, *state, state->scrolled + int(r.bottom - client.bottom) + gap);
}

}  // namespace plat::dialog
