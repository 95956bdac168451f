// What the controls share of the device look: sizes scaled from 96 dpi, the font a control draws with, and the
// notifications they send to their parent.
#pragma once

#include "plat/Gdi.h"
#include "plat/GdiText.h"
#include "plat/Paint.h"
#include "plat/ScrollBars.h"
#include "plat/Window.h"

#include <algorithm>
#include <memory>

namespace plat::controls {

// The screen's dots per inch; control metrics are designed at 96.
inline int screenDpi() {
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}
inline int scaled(int pixelsAt96) { return (pixelsAt96 * screenDpi() + 48) / 96; }

// The font given by WM_SETFONT, else the system font.
inline HFONT fontOrSystem(HFONT font) { return font ? font : reinterpret_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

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

// The state object a control keeps in the first slot of its window's extra bytes.
template <typename State>
State* stateOf(HWND hwnd) {
    return reinterpret_cast<State*>(GetWindowLong(hwnd, 0));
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

// One WM_PAINT of a control: the client area cleared to the window colour, the control's font selected and text
// drawn without background. The window system paints the frame.
class ClearedPaint {
public:
    ClearedPaint(HWND hwnd, HFONT font) : m_hwnd(hwnd), m_dc(BeginPaint(hwnd, &m_ps)) {
        GetClientRect(hwnd, &m_client);
        FillRect(m_dc, &m_client, GetSysColorBrush(COLOR_WINDOW));
        m_oldFont = SelectObject(m_dc, fontOrSystem(font));
        SetBkMode(m_dc, TRANSPARENT);
    }
    ~ClearedPaint() {
        SelectObject(m_dc, m_oldFont);
        EndPaint(m_hwnd, &m_ps);
    }
    ClearedPaint(const ClearedPaint&) = delete;
    ClearedPaint& operator=(const ClearedPaint&) = delete;

    HDC dc() const { return m_dc; }
    const RECT& client() const { return m_client; }

private:
    HWND m_hwnd;
    PAINTSTRUCT m_ps{};
    HDC m_dc;
    RECT m_client{};
    HGDIOBJ m_oldFont = nullptr;
};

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
inline void showRowsOnBar(HWND hwnd, int rows, int page, int top) {
    if (!(GetWindowLong(hwnd, GWL_STYLE) & WS_VSCROLL)) return;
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
        SetWindowLong(hwnd, 0, reinterpret_cast<LONG_PTR>(state.release()));
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    State* state = stateOf<State>(hwnd);
    if (!state) return DefWindowProc(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLong(hwnd, 0, 0);
        delete state;
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    return handle(*state, message, wParam, lParam);
}

// A control class shared by the process, with one pointer of extra bytes for its state.
inline void registerControlClass(LPCWSTR name, WNDPROC proc) {
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.lpszClassName = name;
    RegisterClass(&wc);
}

// Answer to WM_GETDLGCODE for controls that take the arrow keys themselves.
constexpr LRESULT kDlgCodeWantArrows = 0x0001;
constexpr LRESULT kDlgCodeWantAllKeys = 0x0004;
constexpr LRESULT kDlgCodeWantChars = 0x0080;

}  // namespace plat::controls
