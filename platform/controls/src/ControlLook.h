// What the list, tree, tab and date controls share beyond the helpers of every control (basic/ControlSupport.h):
// font heights, frames, rows on a scroll bar, state made from the CREATESTRUCT and their notifications.
#pragma once

#include "basic/ControlSupport.h"

#include "plat/Gdi.h"
#include "plat/GdiText.h"
#include "plat/Paint.h"
#include "plat/ScrollBars.h"
#include "plat/Window.h"

#include <algorithm>
#include <memory>

namespace plat::controls {

inline int fontHeight(HFONT font) {
    const HDC dc = GetDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, fontOrSystem(font));
    TEXTMETRICW tm{};
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return tm.tmHeight;
}

// WM_COMMAND to the parent (or to `to`): the control's id and code in wParam, the control in lParam.
inline void notifyCommand(HWND control, int code, HWND to = nullptr) {
    const HWND parent = to ? to : GetParent(control);
    if (!parent) return;
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
}

// A one-pixel frame in the window-frame colour around the inside of rect.
inline void frameRect(HDC dc, const RECT& rect) {
    const HBRUSH frame = GetSysColorBrush(COLOR_WINDOWFRAME);
    const RECT sides[] = {{rect.left, rect.top, rect.right, rect.top + 1},
                          {rect.left, rect.bottom - 1, rect.right, rect.bottom},
                          {rect.left, rect.top, rect.left + 1, rect.bottom},
                          {rect.right - 1, rect.top, rect.right, rect.bottom}};
    for (const RECT& side : sides) FillRect(dc, &side, frame);
}

// The first row shown after a WM_VSCROLL request (line, page, thumb, top, bottom) on a control that scrolls by
// rows; the caller clamps it.
inline int scrolledTop(WPARAM request, int top, int pageRows, int lastTop) {
    enum { LineUp, LineDown, PageUp, PageDown, ThumbPosition, ThumbTrack, Top, Bottom };
    switch (LOWORD(request)) {
        case LineUp: return top - 1;
        case LineDown: return top + 1;
        case PageUp: return top - pageRows;
        case PageDown: return top + pageRows;
        case ThumbPosition:
        case ThumbTrack: return static_cast<short>(HIWORD(request));
        case Top: return 0;
        case Bottom: return lastTop;
    }
    return top;
}

// The window's own vertical bar (WS_VSCROLL) shows rows rows, page of them at a time, from top; redrawn only when
// something changed.
inline void showRowsOnBar(HWND hwnd, int rows, int page, int top, bool barAsNeeded = false) {
    if (!barAsNeeded && !(GetWindowLong(hwnd, GWL_STYLE) & WS_VSCROLL)) return;
    SCROLLINFO now{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(hwnd, SB_VERT, &now);
    const SCROLLINFO wanted{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, rows - 1),
                            static_cast<UINT>(page), top, 0};
    if (now.nMin != wanted.nMin || now.nMax != wanted.nMax || now.nPage != wanted.nPage || now.nPos != wanted.nPos)
        SetScrollInfo(hwnd, SB_VERT, &wanted, TRUE);
}

// The procedure of a control whose state lives in a State object: made from the window and its CREATESTRUCT at
// WM_NCCREATE, given every later message through handle(state, message, wParam, lParam), freed at WM_NCDESTROY.
template <typename State, typename Handler>
LRESULT withState(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Handler handle) {
    if (message == WM_NCCREATE) {
        auto state = std::make_unique<State>(hwnd, *reinterpret_cast<const CREATESTRUCT*>(lParam));
        SetWindowLong(hwnd, kStateSlot, reinterpret_cast<LONG_PTR>(state.release()));
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    State* state = stateOf<State>(hwnd);
    if (!state) return DefWindowProc(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLong(hwnd, kStateSlot, 0);
        delete state;
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    return handle(*state, message, wParam, lParam);
}

// Answer to WM_GETDLGCODE for controls that take the arrow keys themselves.
constexpr LRESULT kDlgCodeWantArrows = 0x0001;
constexpr LRESULT kDlgCodeWantAllKeys = 0x0004;
constexpr LRESULT kDlgCodeWantChars = 0x0080;

}  // namespace plat::controls
